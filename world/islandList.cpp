/*
 * Keeps the table of islands for the current board and answers who holds them, where they lie and
 * which territory they came from. A lookup by place goes from a cell to the squid on it and uses
 * that squid's island id as the table index, guarded by exists(). Numbering loose ground and
 * repainting its player share one walk over connected tiles. Setting an owner also gives
 * residences the player of the ground beneath them, so the rectangle and the ground must be up to
 * date first.
 */
#include "world/islandList.h"

#include <vector>

#include "core/Player.h"
#include "core/Squid.h"
#include "core/SquidHash.h"
#include "display/Renderer.h"
#include "net/state.h"
#include "shell/trace.h"
#include "world/bridge.h"

IslandList islandList;

namespace {

constexpr float NO_RECT = -10000.0f;
constexpr int GRID = 256;

// The island tile at a cell, or null.
Squid* isleTileAt(int x, int y)
{
    if (x < 0 || y < 0 || x >= GRID || y >= GRID)
        return nullptr;
    int sid = sidAtCell(x, y);
    if (!sid || !isValidSid(sid))
        return nullptr;
    Squid* s = squidAt(sid);
    return s->typeNum == TYPE_ISLE && !s->isFree() ? s : nullptr;
}

int tileMask(const Squid* s) { return connectivityMask(s->getVeltType().getFrameSequence(s->frame)); }

// The walk over connected island tiles from (x, y): a tile whose value
// already is v stops it; every other tile is given v and the walk goes on
// through the sides its connectivity letter opens.  An explicit stack keeps
// the depth off the call stack.  Answers the box of the tiles visited.
template <class Get, class Set>
ChunkRect walkTiles(int x, int y, int v, Get get, Set set)
{
    // Static so its memory is reused; each Get/Set pair has a stack of its own. The set callback
    // must not start a walk of the same kind, which would clear the cells still pending here.
    static std::vector<uint32_t> stack;
    stack.clear();
    // An inverted box, so the first tile visited sets all four edges. It is returned as it is when
    // the start holds no island tile or already has v.
    ChunkRect r{GRID + 1, GRID + 1, -1, -1};
    stack.push_back((uint32_t)(y * GRID + x));
    while (!stack.empty()) {
        uint32_t cell = stack.back();
        stack.pop_back();
        int cx = (int)(cell % GRID), cy = (int)(cell / GRID);
        Squid* s = isleTileAt(cx, cy);
        // A cell can be pushed by several neighbours and is dropped here the second time. Set must
        // make get answer v, or two linked tiles would push each other forever.
        if (!s || get(s) == v)
            continue;
        set(s, v);
        if (cx < r.x0)
            r.x0 = cx;
        if (cy < r.y0)
            r.y0 = cy;
        if (cx > r.x1)
            r.x1 = cx;
        if (cy > r.y1)
            r.y1 = cy;
        // Bit 8 opens x - 1, 4 opens y + 1, 2 opens x + 1 and 1 opens y - 1. The edge tests are
        // needed because cells are flat numbers: from x 255, y 3 (cell 1023) one more would be x
        // 0, y 4.
        int mask = tileMask(s);
        if ((mask & 8) && cx > 0)
            stack.push_back(cell - 1);
        if ((mask & 4) && cy < GRID - 1)
            stack.push_back(cell + GRID);
        if ((mask & 2) && cx < GRID - 1)
            stack.push_back(cell + 1);
        if ((mask & 1) && cy > 0)
            stack.push_back(cell - GRID);
    }
    requestFullRedraw();
    return r;
}

}  // namespace

void IslandEntry::reset()
{
    vortexSid = 0;
    inUse = 0;
    owner = 0;
    territory = -1;
    fortOwner = 0;
    x0 = y0 = x1 = y1 = NO_RECT;
}

void IslandList::reset()
{
    for (IslandEntry& e : entries)
        e.reset();
    totalIslandIds = 0;
}

bool IslandList::exists(int islandId) const
{
    // An id below the total may still be gone, since remove() clears the entry without lowering
    // the total.
    return islandId >= 0 && islandId < totalIslandIds && islandId < MAX_ISLANDS && entries[islandId].inUse;
}

int IslandList::add(int owner, int territory)
{
    if (totalIslandIds >= MAX_ISLANDS) {
        trace(TRACE_ERROR, "IslandList::add: all %d island ids are taken, island refused\n", MAX_ISLANDS);
        return NO_ISLAND;
    }
    int id = totalIslandIds++;
    IslandEntry& e = entries[id];
    e.reset();
    e.inUse = 1;
    e.owner = owner;
    // Stays with the player the island was added for; setOwner changes only owner, so a conquered
    // island still knows whose fort it came from.
    e.fortOwner = (int8_t)owner;
    e.territory = (int8_t)territory;
    return id;
}

void IslandList::remove(int islandId)
{
    if (exists(islandId))
        entries[islandId].reset();
}

BoardRect IslandList::rect(int islandId) const
{
    BoardRect r;
    if (!exists(islandId)) {
        assertFailed("exists( islandId )", __FILE__, __LINE__);
        r.setInvalid();
        return r;
    }
    const IslandEntry& e = entries[islandId];
    r.set(e.x0, e.y0, e.x1, e.y1);
    return r;
}

void IslandList::setRect(int islandId, float x0, float y0, float x1, float y1)
{
    if (!exists(islandId))
        return;
    IslandEntry& e = entries[islandId];
    e.x0 = x0;
    e.y0 = y0;
    e.x1 = x1;
    e.y1 = y1;
}

int IslandList::getVortexSid(int islandId) const { return exists(islandId) ? entries[islandId].vortexSid : 0; }

void IslandList::setVortexSid(int islandId, int sid)
{
    if (exists(islandId))
        entries[islandId].vortexSid = sid;
}

int IslandList::vortexSidAt(float x, float y) const
{
    // Rounds up to the cell: 4.0 stays 4, while 4.2 becomes 5.1999 and is cut to 5.
    return getVortexSid(islandIdAtCell((int)(x + 0.9999f), (int)(y + 0.9999f)));
}

int IslandList::ownerOf(int islandId) const { return exists(islandId) ? entries[islandId].owner : 0; }

void IslandList::setOwner(int islandId, int playerId)
{
    if (!exists(islandId) || (inFortMode && !inEditorMode))
        return;
    requestFullRedraw();
    IslandEntry& e = entries[islandId];
    e.owner = playerId;
    // The owner is already stored, so a failure here only skips the residences. Each edge must lie
    // strictly between 0 and 256: a rectangle starting at 0 fails, and so does one still at
    // NO_RECT.
    bool valid = e.x0 > 0 && e.x0 < GRID && e.y0 > 0 && e.y0 < GRID && e.x1 > 0 && e.x1 < GRID && e.y1 > 0 &&
                 e.y1 < GRID && e.x0 <= e.x1 && e.y0 <= e.y1;
    if (!valid)
        assertFailed("bcr.isValid()", __FILE__, __LINE__);
    // A vortex on the residence list decides its island's owner itself (its
    // setPlayerId sets the island's): it does not follow the ground here.
    // Any other nested call leaves the residences alone.
    static int residenceDepth = 0;
    int residences = residenceDepth ? 0 : residenceList.size();
    ++residenceDepth;
    for (int i = 0; valid && i < residences; ++i) {
        int sid = residenceList[i];
        if (!isValidSid(sid) || squidAt(sid)->isFree())
            continue;
        MainSquid* r = mainSquidAt(sid);
        if (r->isForm() || (r->getGenus() & gVORTEX))
            continue;
        if (r->x < e.x0 || r->x > e.x1 || r->y < e.y0 || r->y > e.y1)
            continue;
        // The residence takes the player of the ground it stands on, not the argument, because the
        // rectangle of one island can cover ground of another. The tiles must therefore be
        // repainted before this call.
        int under = sidAtCell((int)(r->x + 0.9999f), (int)(r->y + 0.9999f));
        if (under && isValidSid(under))
            r->setPlayerId(squidAt(under)->playerId);
    }
    --residenceDepth;
    if (playerId != 0) {
        Player* p = getPlayer(playerId);
        if (p && p->startIsland == NO_ISLAND)
            p->startIsland = islandId;
    }
}

bool IslandList::isTerritoryOf(int islandId, int playerId, int n) const
{
    if (!exists(islandId))
        return false;
    const IslandEntry& e = entries[islandId];
    // In the editor and in single play playerId is ignored: any island with an owner matches on
    // its territory alone.
    if (inEditorMode || inSingle)
        return e.owner != 0 && e.territory == n;
    return e.fortOwner == playerId && e.territory == n;
}

int IslandList::findTerritory(int playerId, int n) const
{
    for (int id = 0; id < totalIslandIds; ++id) {
        if (!exists(id))
            continue;
        const IslandEntry& e = entries[id];
        if (e.territory != n)
            continue;
        // In fort mode a neutral island counts too. Elsewhere the player must have brought the
        // island and still hold it: with fort owner 2 and owner 1 it is found for neither player.
        if (inFortMode ? (e.owner == playerId || e.owner == 0) : (e.fortOwner == playerId && e.owner == playerId))
            return id;
    }
    return NO_ISLAND;
}

int IslandList::findByTerritory(int n) const
{
    for (int id = 0; id < totalIslandIds; ++id)
        if (exists(id) && entries[id].territory == n)
            return id;
    return NO_ISLAND;
}

int IslandList::countOwnedBy(int playerId) const
{
    int n = 0;
    for (int id = 0; id < totalIslandIds; ++id)
        if (exists(id) && entries[id].owner == playerId)
            ++n;
    return n;
}

int IslandList::countOwnedByOthers(int playerId) const
{
    int n = 0;
    for (int id = 0; id < totalIslandIds; ++id)
        if (exists(id) && entries[id].owner != 0 && entries[id].owner != playerId)
            ++n;
    return n;
}

int IslandList::islandIdAtCell(int x, int y) const
{
    if (x < 0 || y < 0 || x >= GRID || y >= GRID)
        return NO_ISLAND;
    int sid = sidAtCell(x, y);
    if (!sid || !isValidSid(sid))
        return NO_ISLAND;
    return squidAt(sid)->getIslandId();
}

int IslandList::islandAt(const BoardCoord& p) const
{
    BoardCoord c = p;
    c.ceil();
    return islandIdAtCell((int)c.x, (int)c.y);
}

int IslandList::territoryAt(int x, int y) const
{
    if (!inFortMode)
        assertFailed("inFortMode", __FILE__, __LINE__);
    int id = islandIdAtCell(x, y);
    if (!exists(id)) {
        assertFailed("exists(islandId)", __FILE__, __LINE__);
        return -1;
    }
    return entries[id].territory;
}

int IslandList::territoryAt(const BoardCoord& p) const
{
    return territoryAt((int)(p.x + 0.9999f), (int)(p.y + 0.9999f));
}

int IslandList::floodFillIslands()
{
    int count = 0;
    for (int y = 0; y < GRID; ++y)
        for (int x = 0; x < GRID; ++x) {
            Squid* s = isleTileAt(x, y);
            if (!s || s->getIslandId() != 0)
                continue;
            int id = add(0, -1);
            if (id == 0) {
                // 0 marks a tile not yet given an island: a fill with it would
                // stop at once and leave an empty island behind
                remove(0);
                id = add(0, -1);
            }
            if (id == NO_ISLAND)
                return count;  // the table is full: the rest stay at id 0
            ChunkRect r = walkTiles(
                x, y, id, [](Squid* t) { return t->getIslandId(); }, [](Squid* t, int v) { t->setIslandId(v); });
            // The edges are the outermost tiles themselves, so a lone tile at (40, 12) gives x0 =
            // x1 = 40 and y0 = y1 = 12.
            setRect(id, (float)r.x0, (float)r.y0, (float)r.x1, (float)r.y1);
            ++count;
        }
    return count;
}

void IslandList::fillOwner(int x, int y, int playerId)
{
    // Tiles the player already holds act as walls: starting on one changes nothing, and ground
    // reached only through them keeps its old player.
    walkTiles(
        x, y, playerId, [](Squid* t) { return (int)t->playerId; },
        [](Squid* t, int v) { static_cast<MainSquid*>(t)->setPlayerId(v); });
}

int islePlayerAt(const BoardCoord& p)
{
    BoardCoord c = p;
    c.ceil();
    Squid* s = isleTileAt((int)c.x, (int)c.y);
    return s ? s->playerId : 0;
}

int islandIdAtCell(int x, int y) { return islandList.islandIdAtCell(x, y); }
