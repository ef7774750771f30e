// The placement test.
#include "core/placement.h"

#include <algorithm>
#include <cstring>

#include "core/Player.h"
#include "core/Squid.h"
#include "core/SquidFinder.h"
#include "core/SquidHash.h"
#include "core/VeltType.h"
#include "core/spot.h"
#include "net/state.h"
#include "shell/options.h"
#include "shell/trace.h"
#include "world/islandList.h"
#include "world/worldServices.h"

// Indexed [row][column], relative to the origin below, with 1 for a cell that refuses the piece.
// canPlaceAt rewrites it just for the local player's tests, and a return before the cells are
// gathered leaves the previous marks standing.
uint8_t placementPreview[PREVIEW_SIZE][PREVIEW_SIZE];
int placementPreviewOriginX = 0, placementPreviewOriginY = 0;
// Cleared at the start of every canPlaceAt and set again by the centre test near its end, so an
// earlier refusal leaves it 0.
int placementBlockedByOwner = 0;
PlacementServices placementServices;

namespace {

constexpr int MAX_CANON_CELLS = 64;
constexpr uint8_t SPOT_DROP_BLOCKED = 0x10;
constexpr uint32_t gBRIDGE_RIDERS = gPRIEST | gNUGGET | gBOMB;           // 0x208100
constexpr uint32_t gSTARTS_CONNECTED = gGEYSER | gPRIEST | gBURIED;      // 0x10202000
constexpr uint32_t gCENTRE_CHECKED = gWALKER | gBALLOON | gFACTORY;      // 0x34000
constexpr uint32_t gNOT_BLOCKED_BY_OWNER = gVORTEX | gFACTORY;           // 0x4200
constexpr uint32_t gIGNORES_CENTRE_OWNER = gPRIEST | gBURIED | gNUGGET;  // 0x20A000

// Reports a failed condition and hands it back; the caller carries on unless it tests the result.
bool check(bool ok, const char* text)
{
    if (!ok)
        assertFailed(text, "placement", __LINE__);
    return ok;
}

bool validPlayer(int id) { return id >= 0 && id < MAX_PLAYERS; }

// Another player counts as a friend only with superAlly on.
bool isAlly(int owner, int playerId)
{
    // Both ids are range-checked before they index the matrix, because an unowned squid carries
    // INVALID_PLAYER_ID.
    return superAlly && validPlayer(owner) && validPlayer(playerId) && allianceMatrix[owner][playerId] != 0;
}

bool connectedToPlayer(int sid, int playerId)
{
    if (placementServices.connectedToPlayer)
        return placementServices.connectedToPlayer(sid, playerId);
    // Without the service, plain ownership stands in for connection.
    return squidAt(sid)->playerId == playerId;
}

int islandIdOf(int sid)
{
    if (placementServices.islandIdOf)
        return placementServices.islandIdOf(sid);
    // Without the service, the island is looked up at the footprint's high x, high y corner.
    BoardRect r = mainSquidAt(sid)->getFootprintRect();
    return islandIdAtCell((int)r.x1, (int)r.y1);
}

void markPreview(int cellX, int cellY)
{
    // Cells outside the preview window are dropped, so callers may pass board cells without
    // clipping them.
    int i = cellX - placementPreviewOriginX, j = cellY - placementPreviewOriginY;
    if (i >= 0 && i < PREVIEW_SIZE && j >= 0 && j < PREVIEW_SIZE)
        placementPreview[j][i] = 1;
}

struct Placer {
    const VeltType& type;
    int playerId;
    bool local;
};

// The preview marks of the cells of the canon's rectangle that cannot hold
// the piece.
void fillPreview(const Placer& p, int x0, int y0, int x1, int y1)
{
    // Clears the whole grid, so this has to run before canPlaceAt's cell loop adds its sharing
    // conflicts.
    memset(placementPreview, 0, sizeof placementPreview);
    placementPreviewOriginX = x0;
    placementPreviewOriginY = y0;
    for (int cy = y0; cy <= y1; ++cy)
        for (int cx = x0; cx <= x1; ++cx) {
            bool mark = (spotAt(cx, cy) & SPOT_DROP_BLOCKED) != 0;
            int sid = sidAtCell(cx, cy);
            if (!sid || !isValidSid(sid)) {
                mark = true;
            } else if (!inEditorMode) {
                Squid* s = squidAt(sid);
                int owner = s->playerId;
                if ((typeOf(s->getType()).genus & gISLAND) && owner != INVALID_PLAYER_ID && owner != p.playerId &&
                    !isAlly(owner, p.playerId))
                    mark = true;
            }
            if (mark)
                markPreview(cx, cy);
        }
}

}  // namespace

// Whether this type may share cells with a squid of the other type already there. The rules run in
// order and the first match decides; no match means 0. The relation is directional, with this as
// the arriving piece. A nonzero strict withdraws the allowances for balloons and carriers.
int VeltType::canCoexistWith(int otherTypeNum, int strict) const
{
    uint32_t a = genus;
    uint32_t b = typeOf(otherTypeNum).genus;
    if (!strict && (a & gBALLOON))
        return 1;
    if (b & gNOT_REAL)
        return 1;
    // The cliff fringe that hangs in the sky under an island's edge is
    // drawn there, nothing stands on it: it never keeps a piece out.
    if (b & gFRINGE)
        return 1;
    if (b & (gBALLOON | gFLYER))
        return 1;
    if ((a & gBRIDGE) && (b & (gPRIEST | gNUGGET)))
        return 1;
    if ((b & gISLAND) && !(typeFlags & TYPE_FLAG_SURFACE))
        return 1;
    if ((b & (gCARRIER | gBRIDGE | gISLAND)) && (a & gBRIDGE_RIDERS))
        return 1;
    // Settles the matter for building types either way, so the carrier allowance below is not
    // reached for them.
    if (a & buildingGenusMask)
        return (b & (gPRIEST | gWALKER)) ? 1 : 0;
    if (!strict && (a & gCARRIER))
        return 1;
    return 0;
}

// Returns 1 if the piece may stand at x, y, else 0. Each canon cell is tested for sharing, surface
// and connection, with the results gathered in flags across all cells; then the centre's owner is
// judged. A sharing conflict returns at once, while the other conditions are weighed together at
// the end.
int VeltType::canPlaceAt(int canonIndex, float x, float y, int rotation, int playerId, int strict) const
{
    placementBlockedByOwner = 0;
    if ((placementServices.hackmover && placementServices.hackmover()) || (genus & gNOT_REAL))
        return 1;
    const int typeNum = getTypeNum();

    // The picture must fit inside the board.
    int left = 0, top = 0, right = 0, bottom = 0;
    // The larger of height / 11 and width / 16, truncated: a shape 64 wide and 33 high gives 4 and
    // 3, so margin 4, and x and y must lie in 4..252.
    int margin = 0;
    if (placementServices.pieceShapeBounds &&
        placementServices.pieceShapeBounds(typeNum, canonIndex, rotation, &left, &top, &right, &bottom))
        margin = (int)std::max((float)(bottom - top) / 11.0f, (float)(right - left) / 16.0f);
    if (!(margin <= x && x <= 256 - margin && margin <= y && y <= 256 - margin))
        return 0;

    CanonCell cells[MAX_CANON_CELLS];
    int n = 0;
    if (canonPlacementCells) {
        n = canonPlacementCells(typeNum, x, y, canonIndex, rotation, cells, MAX_CANON_CELLS);
        // Keeps a count beyond the buffer, or a negative one, from driving the loops below outside
        // cells.
        n = std::clamp(n, 0, MAX_CANON_CELLS);
    } else {
        // Adding 0.9999 before truncating rounds up: 5.0 stays 5, 5.25 becomes 6.
        cells[0] = CanonCell{(int)(x + 0.9999f), (int)(y + 0.9999f), typeNum, defaultFrame};
        n = 1;
    }
    const int fx = std::max(footX, 1), fy = std::max(footY, 1);

    Placer p{*this, playerId, playerId == myPlayerId()};
    if (p.local && n > 0) {
        int x0 = cells[0].x, y0 = cells[0].y, x1 = cells[0].x, y1 = cells[0].y;
        for (int i = 1; i < n; ++i) {
            x0 = std::min(x0, cells[i].x);
            y0 = std::min(y0, cells[i].y);
            x1 = std::max(x1, cells[i].x);
            y1 = std::max(y1, cells[i].y);
        }
        // A cell names the high corner of its footprint, so the low edge is widened: cell x 10
        // with fx 3 covers 8 to 10.
        fillPreview(p, x0 + 1 - fx, y0 + 1 - fy, x1, y1);
    } else if (p.local) {
        memset(placementPreview, 0, sizeof placementPreview);
    }

    // Bridges start unconnected whatever their group. For the rest of the test one connected cell
    // is enough for the whole canon, since the flag is not reset per cell.
    int connected = ((group == NO_GROUP || (genus & gSTARTS_CONNECTED)) && !(genus & gBRIDGE)) ? 1 : 0;
    int oneIsland = 1;
    int overVoid = 1;
    int onBridge = 0;
    const uint32_t surfaceMask = typeFlags & (TYPE_FLAG_MAY_DROP_ON_ISLE | TYPE_FLAG_MAY_DROP_ON_RIM);
    uint8_t islandGrid[ISLAND_GRID_SIZE][ISLAND_GRID_SIZE];

    for (int c = 0; c < n; ++c) {
        const int cx = cells[c].x, cy = cells[c].y;
        const int bx = cx + 1 - fx, by = cy + 1 - fy;
        // Refilled for every cell, so the one-island rule holds within a cell's footprint and two
        // cells may lie on different islands. The vortex test later reads the last cell's grid.
        memset(islandGrid, NO_ISLAND, sizeof islandGrid);

        SquidFinder finder;
        for (finder.init(bx, by, cx, cy); finder.sid; finder.next()) {
            const int sid = finder.sid;
            MainSquid* s = mainSquidAt(sid);
            const int otherType = s->getType();
            const uint32_t otherGenus = typeOf(otherType).genus;
            const BoardRect r = s->getFootprintRect();
            const int sx0 = (int)r.x0, sy0 = (int)r.y0, sx1 = (int)r.x1, sy1 = (int)r.y1;

            // The server leaves the clients' own predictions out of the sharing rule.
            bool skipSharing = server && isClientSid(sid);
            if (!skipSharing && !canCoexistWith(otherType, strict)) {
                if (p.local)
                    for (int yy = std::max(sy0, by); yy <= std::min(sy1, cy); ++yy)
                        for (int xx = std::max(sx0, bx); xx <= std::min(sx1, cx); ++xx)
                            markPreview(xx, yy);
                // An abstract squid marks the preview but refuses the piece only under strict.
                if (!s->isAbstract() || strict)
                    return 0;
            }
            if ((otherGenus & gBRIDGE) && (genus & gBRIDGE_RIDERS) && !s->isAbstract()) {
                check(footX == footY, "footX == footY == 1");
                onBridge = 1;
            }
            if (otherGenus & gISLAND) {
                // TYPE_NO_ISLAND has the island genus yet still counts as void.
                if (otherType != TYPE_NO_ISLAND)
                    overVoid = 0;
                bool rim = (s->getFrameFlags() & FF_RIM) != 0;
                // Rim and inner ground each need their own flag. A type with neither finds no
                // usable ground, and the grid stays NO_ISLAND.
                bool usable = ((surfaceMask & TYPE_FLAG_MAY_DROP_ON_RIM) && rim) ||
                              ((surfaceMask & TYPE_FLAG_MAY_DROP_ON_ISLE) && !rim);
                if (usable) {
                    int id = islandIdOf(sid);
                    for (int yy = sy0; yy <= sy1; ++yy)
                        for (int xx = sx0; xx <= sx1; ++xx) {
                            // An island piece may reach beyond this footprint, so cells outside
                            // the grid are skipped. With bx 8, board cell 10 lands in column 2.
                            int gx = xx - bx, gy = yy - by;
                            if (gx >= 0 && gx < 8 && gy >= 0 && gy < 8)
                                islandGrid[gy][gx] = (uint8_t)id;
                        }
                    if (!connected && connectedToPlayer(sid, playerId))
                        connected = 1;
                }
            }
        }

        // Tested first because a grid full of NO_ISLAND would otherwise pass as uniform.
        if (islandGrid[0][0] == NO_ISLAND) {
            oneIsland = 0;
        } else {
            for (int gy = 0; gy < std::min(fy, 8); ++gy)
                for (int gx = 0; gx < std::min(fx, 8); ++gx)
                    if (islandGrid[gy][gx] != islandGrid[0][0])
                        oneIsland = 0;
        }

        // The ground gave no connection, so the neighbours are asked. A neighbour must have an
        // acceptable owner and also be connected to the player.
        if (!connected) {
            NeighborFinder around((float)cx, (float)cy, typeNum, cells[c].frame, NF_RING | NF_NO_CONNECTOR_TEST);
            for (; around.sid; around.next()) {
                int owner = squidAt(around.sid)->playerId;
                bool counts = inEditorMode || owner == playerId || isAlly(owner, playerId) || buildOnEnemyBridge;
                if (counts && connectedToPlayer(around.sid, playerId)) {
                    connected = 1;
                    break;
                }
            }
        }
    }

    int surfaceOk = (genus & gBRIDGE) || ((typeFlags & TYPE_FLAG_CREATES_ISLAND) && overVoid) || oneIsland || onBridge;
    // An island-creating piece must lie wholly over void or wholly on one island. A bridge can
    // still make surfaceOk true here, so connected is cleared to refuse the mix.
    if ((typeFlags & TYPE_FLAG_CREATES_ISLAND) && !overVoid && !oneIsland)
        connected = 0;

    // A piece that walks, floats or produces needs a friendly surface under its centre.
    const int centreX = (int)(x + 0.9999f), centreY = (int)(y + 0.9999f);
    // With margin 0, x may be as high as 256, so the centre is range-checked before the lookup.
    const bool centreOnBoard = centreX >= 0 && centreX < SPOT_SIZE && centreY >= 0 && centreY < SPOT_SIZE;
    const int centreSid = centreOnBoard ? sidAtCell(centreX, centreY) : 0;
    const bool centreValid = centreSid && isValidSid(centreSid);
    bool blockedByOwner = false;
    if ((genus & gCENTRE_CHECKED) && !(genus & gPRIEST)) {
        if (!centreValid) {
            blockedByOwner = true;
        } else {
            int owner = squidAt(centreSid)->playerId;
            // Unowned ground accepts a factory; other checked types need their own or an ally's
            // ground, or the editor.
            if ((genus & gFACTORY) && owner == INVALID_PLAYER_ID)
                blockedByOwner = false;
            else
                blockedByOwner = !(inEditorMode || owner == playerId || isAlly(owner, playerId));
        }
        // The genus exception silences just the reported flag; the local blockedByOwner still
        // refuses the piece.
        placementBlockedByOwner = (genus & gNOT_BLOCKED_BY_OWNER) ? 0 : (blockedByOwner ? 1 : 0);
    }

    // One vortex per island.
    if ((genus & gVORTEX) && oneIsland && n > 0 && islandGrid[0][0] < MAX_ISLANDS &&
        islandList.getVortexSid(islandGrid[0][0]) != 0)
        surfaceOk = 0;

    // A priest that got past the board edge and sharing tests needs neither connection nor
    // surface.
    if (genus & gPRIEST)
        return 1;
    bool blockedByEnemy = false;
    // Unowned ground does not block here. The matrix is read directly, so superAlly plays no part.
    if (!(genus & gBRIDGE) && centreValid && !(genus & gIGNORES_CENTRE_OWNER)) {
        int owner = squidAt(centreSid)->playerId;
        if (owner != INVALID_PLAYER_ID && validPlayer(owner) && validPlayer(playerId) &&
            allianceMatrix[owner][playerId] == 0)
            blockedByEnemy = true;
    }
    return (connected && surfaceOk && !blockedByOwner && !blockedByEnemy) ? 1 : 0;
}

// Tries whole-cell offsets across the footprint, y fastest, and writes the first that fits: for 2
// by 2, (0,0), (0,1), (1,0), (1,1). If none fits, out gets invalidCoord. The returned pointer is
// out either way, so callers must compare the coordinate. The preview and owner flag reflect the
// last canPlaceAt call made.
BoardCoord* VeltType::findPlaceInFootprint(BoardCoord* out, int canonIndex, float x, float y, int rotation,
                                           int playerId) const
{
    for (int i = 0; i < footX; ++i)
        for (int j = 0; j < footY; ++j)
            if (canPlaceAt(canonIndex, x + (float)i, y + (float)j, rotation, playerId, 0)) {
                *out = BoardCoord{x + (float)i, y + (float)j};
                return out;
            }
    *out = invalidCoord;
    return out;
}
