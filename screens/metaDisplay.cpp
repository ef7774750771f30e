/*
 * Keeps the lobby's map on the board: one squid per player island, battle room and challenge area,
 * with text labels anchored to the islands and areas. The arrival functions create squids from the
 * lobby records, layoutZoneRings places everything and rebuilds the areas, and updateMetaDisplay
 * projects it all again while the camera moves. Projection stores a scale and a hidden bit inside
 * the squid, which drawing, hit tests and clicks read back. The arrays here are indexed by lobby
 * id and hold squid and gump numbers, so a number is checked for being alive before use.
 */
#include "screens/metaDisplay.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/Kernel.h"
#include "core/deck.h"
#include "platform/pwindow.h"
#include "screens/ubergump.h"
#include "shell/ConfigInterface.h"
#include "shell/memalloc.h"
#include "display/palette.h"
#include <string>
#include "core/Player.h"
#include "core/SquidFinder.h"
#include "core/VeltType.h"
#include "core/forms.h"
#include "core/pathprocess.h"
#include "core/regular.h"
#include "display/Font.h"
#include "display/Image.h"
#include "display/Renderer.h"
#include "display/Screen.h"
#include "display/VFXDraw.h"
#include "display/animator3d.h"
#include "display/effectsSquids.h"
#include "display/shape.h"
#include "display/sound.h"
#include "display/soundProcess.h"
#include "gumps/Gump.h"
#include "gumps/MenuGump.h"
#include "gumps/StyleText.h"
#include "net/ClientBoard.h"
#include "net/challenge.h"
#include "net/connect.h"
#include "net/state.h"
#include "screens/DialogGump.h"
#include "screens/chatgump.h"
#include "screens/commandTable.h"
#include "screens/menus.h"
#include "screens/playerInfo.h"
#include "screens/ui.h"
#include "shell/InputQueue.h"
#include "shell/options.h"
#include "shell/random.h"
#include "shell/trace.h"
#include "shell/xlat.h"
#include "world/ChunkMap.h"
#include "world/islandbuilder.h"

namespace {

// Stacking on the board: player islands are put at z 0 by refreshMetaPlayer, rooms at 10 and
// challenge areas at 20.
constexpr int zoBATTLE = 10;
constexpr int zoCHALRING = 20;
constexpr uint8_t META_BIT = 0x2;  // bit 1 of the second flag byte
constexpr float AREA_INTERVAL = 0.15f;
constexpr int LABEL_DEPTH = 19;

// What the display holds for one lobby player, at the index of the player's id. The picture
// belongs to this entry, not to the squid, so drawing finds it through the squid's playerId.
struct MetaPlayer {
    int sid = 0;
    Image image;
    int labelSerial = 0;
    char description[120] = {};
};
// One challenge area on the rings. x and y are its place before projection, kept so that
// updateMetaDisplay can project again from the same point; the squid's own x and y hold the
// projected place and would drift if reused. The two labels are the status text and the area id.
struct MetaArea {
    int sid = 0;
    int labelSerials[2] = {};
    float x = 0, y = 0;
};

MetaPlayer metaPlayers[CL_NUM_CHAL_PLAYERS];
int battleSids[CL_NUM_CHAL_BATTLES];
MetaArea metaAreas[MAX_CHAL_AREAS];
// Projected scale of something at height 4 under a fresh camera; 0 until ensureReferenceScale has
// run. Areas are divided by it in parallax mode so that they count as scale 1 at rest.
float referenceScale = 0;
// The value of myRecordArrivals the view was last centred for, so that a repeated layout does not
// pull the view back while the player scrolls.
int centredArrivals = 0;
// My record arrived: the camera comes down onto my island at the next
// layout, once my player id is known.
int cameraRiseDue = 0;
// Set once my own lobby record has arrived: from then on every arrival is
// announced and greeted.
int arrivalsAnnounced = 0;

// The number is tested before squidAt is called. Entries in the arrays can outlast their squid, so
// stored numbers go through this test before use.
bool liveSid(int sid)
{
    if (!isValidSid(sid))
        return false;
    Squid* s = squidAt(sid);
    return !s->isFree() && !s->isDead();
}

// While an animator process runs on an island it moves the island itself, so the placing code
// leaves such a squid alone; placing it too would fight the animation.
bool underAnimation(int sid) { return findProcess(sid, islandAnimatorProcessType, 0, 0) != 0; }

// Null for id 0, an id past the end, a record not valid, or no lobby state at all, so callers need
// only this one test before using the record.
ChalPlayer* playerRecord(int pId)
{
    if (!CS || pId <= 0 || pId >= CL_NUM_CHAL_PLAYERS || !CS->chalPlayer[pId].isValid())
        return nullptr;
    return &CS->chalPlayer[pId];
}

ChalBattle* battleRecord(int bId)
{
    if (!CS || bId <= 0 || bId >= CL_NUM_CHAL_BATTLES || !CS->chalBattle[bId].isValid())
        return nullptr;
    return &CS->chalBattle[bId];
}

bool connected() { return inMetamapMode && chalConnected; }

// Packs the scale as 16.16 fixed point into two fields: the low 16 bits go to islandId, the next
// 14 to hitPoints, and bit 14 of hitPoints is the hidden flag. A scale of 1.5 is 0x18000, so
// islandId becomes 0x8000 and hitPoints 1. The clamp to 16383 keeps the whole part out of the flag
// bit. These fields therefore carry no other meaning on a meta squid.
void setScale(Squid* s, float scale, bool hidden)
{
    int32_t fixed = (int32_t)std::fmin(std::fmax(scale, 0.0f) * 65536.0f, 16383.0f * 65536.0f);
    s->islandId = (uint16_t)(fixed & 0xFFFF);
    uint16_t hp = (uint16_t)((fixed >> 16) & 0x3FFF);
    if (hidden)
        hp |= 0x4000;
    s->hitPoints = (int16_t)hp;
}

void showGump(Gump* g, bool show)
{
    if (show)
        g->flags |= GF_SHOWN;
    else
        g->flags &= ~GF_SHOWN;
}

// Puts the squid on the board at a point (taking it off first).
void placeAt(MainSquid* s, BoardCoord at)
{
    // A squid already in the world has to come off at its old place before it is put on at the new
    // one.
    if (s->isInWorld())
        s->unpop(0);
    s->popAt(at.x, at.y, 0);
}

// A room fits only when neither end of its version range differs from ours on the wrong side: if
// ours were 5, a room of 5 to 5 passes, while 4 to 5 or 5 to 6 does not.
bool incompatible(const ChalBattle& b)
{
    return b.maxVersion > META_MINOR_VERSION || b.minVersion < META_MINOR_VERSION;
}

bool roomEmpty(const ChalBattle& b)
{
    for (uint32_t id : b.playerIds)
        if (id)
            return false;
    return true;
}

const ShapeTable* typeShapes(int type)
{
    const VeltType& t = typeOf(type);
    return t.shapeTable;
}

// The seat's anchor in pixels on the room island's frames.
bool seatAnchor(int seat, int* ax, int* ay)
{
    // Seat number to frame of the room's shape table; that frame's anchor is where the seat lies.
    // Seat 0 reads frame 4, seat 1 frame 0. anchorIndex holds the same table for choosing the seat
    // markers, so the two must be changed together.
    static const int anchors[MAX_PLAYER_PER_BATTLE] = {4, 0, 6, 2, 7, 3, 5, 1};
    const ShapeTable* st = typeShapes(TYPE_BATTLE_ISLAND);
    if (!st || seat < 0 || seat >= MAX_PLAYER_PER_BATTLE || anchors[seat] >= shapeTableCount(st))
        return false;
    *ax = frameAnchorX(st, anchors[seat]);
    *ay = frameAnchorY(st, anchors[seat]);
    return true;
}

// Does no range check: the seat must be 0 to MAX_PLAYER_PER_BATTLE - 1, as in the loop of
// drawOverdraw.
int anchorIndex(int seat)
{
    static const int anchors[MAX_PLAYER_PER_BATTLE] = {4, 0, 6, 2, 7, 3, 5, 1};
    return anchors[seat];
}

int myAreaIndex()
{
    if (!myChalAreaKey)
        return 0;
    for (int i = 1; i < MAX_CHAL_AREAS; ++i)
        if (chalAreas[i].inUse && chalAreas[i].id == myChalAreaKey)
            return i;
    return 0;
}

int labelFont() { return 0; }

// Null when there is no label or its gump has died since; the serial may still be stored then.
Gump* labelOf(int pId)
{
    if (pId <= 0 || pId >= CL_NUM_CHAL_PLAYERS || !metaPlayers[pId].labelSerial)
        return nullptr;
    Gump* g = Gump::bySerial(metaPlayers[pId].labelSerial);
    return g && !g->isDead() ? g : nullptr;
}

// The picture's text: a player's name is shown, never read as mark-up.
std::string shownText(const char* text)
{
    std::string out;
    // A tilde starts mark-up, and two in a row stand for a plain one, so the name "a~b" goes out
    // as "a~~b" and cannot change the style of the label or menu title.
    for (const char* c = text; *c; ++c)
        out += *c == '~' ? std::string("~~") : std::string(1, *c);
    return out;
}

// Writes the label text as mark-up, with the name made harmless by shownText but the icons left
// active. The level keeps only its low 8 bits, so a sum of 260 shows as 4, and each rank adds 10,
// so rank 3 shows as +30%. Text beyond the buffer is cut; without a valid record the old text
// stays.
void buildDescription(int pId)
{
    ChalPlayer* p = playerRecord(pId);
    if (!p)
        return;
    const CoreData& core = p->coreData;
    int rank = core.rank;
    int level = techLevelSum(core) & 0xFF;
    char rankText[256] = "";
    rankIconText(rankText, rank);
    snprintf(metaPlayers[pId].description, sizeof metaPlayers[pId].description,
             translate("%s\n%s%s%sLevel %d +%d%%\n"), shownText(p->name).c_str(),
             (p->flags & CPF_FAILED_DIAGS) ? "~[IfortGump.L1]" : "", "", rankText, level, rank * 10);
}

// The screen rectangle a meta squid covers as drawn at scale 1: the fort
// picture ends at the island's point, a frame sits as the renderer puts it.
struct DrawnRect {
    int left = 0, top = 0, width = 0, height = 0;
};

DrawnRect drawnRect(const MainSquid* s)
{
    DrawnRect r;
    const VeltType& t = typeOf(s->typeNum);
    ScreenPoint p = boardToScreen(s->x, s->y);
    // Only an island with a picture is measured this way; one without falls through to the frame
    // of its type, as drawOverdraw does.
    if (s->typeNum == TYPE_PLAYER_ISLAND && chalPlayerPicture(s->playerId)) {
        int pId = s->playerId;
        {
            r.width = metaPlayers[pId].image.width;
            // The picture is drawn squashed to 11/16 of its height, so the rectangle must shrink
            // alike: 160 rows cover 110 pixels. drawOverdraw applies the same ratio.
            r.height = metaPlayers[pId].image.height * 11 / 16;
        }
        r.left = p.x - r.width;
        r.top = p.y - r.height;
        return r;
    }
    const ShapeTable* st = t.shapeTable;
    // A frame number past the table gives an empty rectangle, which no click can hit and
    // roomSeatAt refuses to divide by.
    if (!st || s->frame >= shapeTableCount(st))
        return r;
    r.width = frameWidth(st, s->frame);
    r.height = frameHeight(st, s->frame);
    r.left = p.x - t.hotSpotX - frameHotX(st, s->frame);
    r.top = p.y - t.hotSpotY - frameHotY(st, s->frame);
    return r;
}

// The rectangle widened by the scale: around its centre, or toward the
// upper left for a fort picture (which ends at the island's point).
DrawnRect scaledRect(const MainSquid* s)
{
    DrawnRect r = drawnRect(s);
    float scale = metaSquidScale(s);
    // Scales up to 1 keep the full rectangle, which covers the smaller drawing. At 1.5 a width of
    // 100 becomes 150: a frame moves 25 to the left, a fort picture 50, since its right edge stays
    // put.
    if (scale > 1.0f) {
        int w = (int)std::ceil((float)r.width * scale), h = (int)std::ceil((float)r.height * scale);
        if (s->typeNum == TYPE_PLAYER_ISLAND) {
            r.left -= w - r.width;
            r.top -= h - r.height;
        } else {
            r.left -= (w - r.width) / 2;
            r.top -= (h - r.height) / 2;
        }
        r.width = w;
        r.height = h;
    }
    return r;
}

}  // namespace

// ---------------------------------------------------------------- classes

float metaSquidScale(const Squid* s)
{
    uint32_t fixed = ((uint32_t)((uint16_t)s->hitPoints & 0x3FFF) << 16) | s->islandId;
    return fixed == 0 ? 1.0f : (float)fixed / 65536.0f;
}

bool metaSquidHidden(const Squid* s) { return ((uint16_t)s->hitPoints & 0x4000) != 0; }

void MetaSquid::watchedEvent(int, int) {}
void ChalAreaSquid::watchedEvent(int, int) {}

// The frame is not handed out here; both classes draw themselves in drawOverdraw, which the
// factories switch on with DF_OVERDRAW.
int MetaSquid::getDisplayFrame() { return -1; }
int ChalAreaSquid::getDisplayFrame() { return -1; }

void MetaSquid::registerDisplay()
{
    DrawnRect r = scaledRect(this);
    // Two pixels are added on each side around the scaled rectangle, so that rounding in the
    // scaled drawing leaves no stray edge behind.
    markScreenRectDirty(r.left - 2, r.top - 2, r.width + 4, r.height + 4, 0);
    // a room's texts reach beyond its frame
    if (typeNum == TYPE_BATTLE_ISLAND) {
        ScreenPoint p = boardToScreen(x, y);
        markScreenRectDirty(p.x - 160, p.y - 24, 320, 48, 0);
    }
    forEachGumpOf(getSid(), [](Gump* g) { g->invalidate(); });
}

// Tests the rectangle at scale 1, whatever the scale is now. That is enough because onClick turns
// down a squid at another scale.
bool MetaSquid::hitTest(int sx, int sy)
{
    if (metaSquidHidden(this))
        return false;
    DrawnRect r = drawnRect(this);
    return sx >= r.left && sy >= r.top && sx < r.left + r.width && sy < r.top + r.height;
}

bool ChalAreaSquid::hitTest(int sx, int sy)
{
    if (metaSquidHidden(this))
        return false;
    DrawnRect r = drawnRect(this);
    return sx >= r.left && sy >= r.top && sx < r.left + r.width && sy < r.top + r.height;
}

void MetaSquid::drawOverdraw(int dx, int dy)
{
    if (metaSquidHidden(this))
        return;
    const VeltType& t = getVeltType();
    // dx and dy are the drawing corner without the type's hot spot; adding hotSpotX and hotSpotY
    // gives the island's point, where the fort picture and the room text are placed.
    int sx = dx, sy = dy;
    float scale = metaSquidScale(this);
    int32_t fixed = (int32_t)(scale * 65536.0f);
    if (typeNum == TYPE_PLAYER_ISLAND) {
        int pId = playerId;
        if (pId <= 0 || pId >= CL_NUM_CHAL_PLAYERS)
            return;
        const Image& im = metaPlayers[pId].image;
        if (!im.shape) {
            // No fort picture (a territory that builds none): the type's
            // own island frame stands in.
            const ShapeTable* st = t.shapeTable;
            if (st && frame < shapeTableCount(st))
                drawShapeScaled(st, frame, dx, dy, 0, fixed, fixed);
            return;
        }
        // Only the vertical scale takes the 11/16. The product is formed in 64 bits because a
        // large fixed scale times 11 would overflow 32.
        drawShapeScaled(reinterpret_cast<const ShapeTable*>(im.shape), 0, dx + t.hotSpotX, dy + t.hotSpotY, 0,
                        fixed, (int32_t)((int64_t)fixed * 11 / 16));
        return;
    }
    const ShapeTable* st = t.shapeTable;
    if (!st)
        return;
    if (frame < shapeTableCount(st))
        drawShapeScaled(st, frame, sx, sy, 0, fixed, fixed);
    ChalBattle* b = battleRecord(playerId);
    if (!b || roomEmpty(*b))
        return;
    // Text is not scaled, so it is left out while the room is drawn clearly smaller or larger than
    // natural size. The seat markers below do scale and are still drawn.
    int out = (scale < 0.9f || scale > 1.1f);
    if (!out) {
        const char* text = incompatible(*b) ? translate("Incompatible") : b->description;
        int font = incompatible(*b) ? 0 : 6;
        if (text[0]) {
            int w = 0, h = 0;
            textExtentInFont(text, &w, &h, font);
            int cx = dx + t.hotSpotX, cy = dy + t.hotSpotY;
            drawTextInFont(text, cx - w / 2, cy - h / 2, font, 0);
        }
    }
    for (int seat = 0; seat < MAX_PLAYER_PER_BATTLE; ++seat) {
        if (!b->playerIds[seat])
            continue;
        int ax, ay;
        // Markers follow baseFrame in the order of the anchor frames, not of the seats: seat 0
        // uses baseFrame + 4. A marker past the table is skipped.
        int marker = t.baseFrame + anchorIndex(seat);
        if (t.baseFrame < 0 || marker >= shapeTableCount(st) || !seatAnchor(seat, &ax, &ay))
            continue;
        drawShapeScaled(st, marker, sx + (int)((float)ax * scale), sy + (int)((float)ay * scale), 0, fixed, fixed);
    }
}

// Finds the free seat under a screen point by cutting the room's rectangle into three by three
// cells. In a room 90 wide, 70 pixels from the left is 3 * 70 / 90 = column 2; in the top row that
// is seat 7. Points outside are pulled to the nearest edge cell. Gives -1 for the centre, a taken
// seat or an incompatible room.
int roomSeatAt(int bId, int sx, int sy)
{
    ChalBattle* b = battleRecord(bId);
    int sid = chalBattleSquid(bId);
    if (!b || !liveSid(sid))
        return -1;
    DrawnRect r = drawnRect(mainSquidAt(sid));
    if (r.width <= 0 || r.height <= 0)
        return -1;
    int col = 3 * (sx - r.left) / r.width, row = 3 * (sy - r.top) / r.height;
    col = col < 0 ? 0 : col > 2 ? 2 : col;
    row = row < 0 ? 0 : row > 2 ? 2 : row;
    static const int grid[3][3] = {{4, 1, 7}, {2, -1, 3}, {6, 0, 5}};
    int seat = grid[row][col];
    if (seat < 0 || incompatible(*b) || b->playerIds[seat])
        return -1;
    return seat;
}

int MetaSquid::onClick(uint32_t event)
{
    // Works only at exactly natural size, so islands still zooming or seen from afar do not react.
    if (metaSquidScale(this) != 1.0f)
        return 0;
    int sx = 0, sy = 0;
    plat::getCursorPos(&sx, &sy);
    if (typeNum == TYPE_PLAYER_ISLAND) {
        showChalPlayerMenu(playerId, sx, sy);
        return 1;
    }
    ChalBattle* b = battleRecord(playerId);
    if (!b)
        return 1;
    int bId = playerId;
    ChalPlayer* me = playerRecord(myPlayerId());
    // A right press opens the room's menu; other events go on to choose a seat. Only the battle
    // master of this very room is offered the change of description.
    if ((event & EVENT_RIGHT_BUTTON) && !(event & EVENT_RELEASE)) {
        if (!beginMenu())
            return 1;
        addMenuTitle(getVeltType().description);
        QM_ASSERT(helpWord);
        addMenuItem(helpWord ? helpWord : "Help", Cmd::ForceHelp, typeNum);
        if (me && me->battle == (uint32_t)bId && (me->flags & CPF_MASTER))
            addMenuItem(translate("Change Description..."), Cmd::BattleDesc, keepCommandString(b->description));
        showMenuForSquid(getSid(), 0, 0);
        return 1;
    }
    int seat = roomSeatAt(bId, sx, sy);
    if (seat < 0)
        return 1;
    // The seat is in the low byte and the room above it: seat 3 of room 5 is 3 + 5 * 256 = 1283.
    // Whoever unpacks the join command or the page's argument depends on this layout.
    int packed = seat | bId << 8;
    // Someone already sitting in another room is asked first, since joining means leaving that
    // one. Changing seats within the same room goes straight through.
    if (me && me->battle && me->battle != (uint32_t)bId) {
        char page[64];
        snprintf(page, sizeof page, "QueryLeaveJoinChalBattle(%d)", packed);
        tell(page);
    } else {
        postCommand(Cmd::ChalSailJoinBattle, packed, packed);
    }
    return 1;
}

// Steps the ring animation by one frame and wraps at the end; the test of n keeps a type without
// frames from dividing by zero. lastValue is handed back unchanged.
float ChalAreaSquid::regularUpdate(int, int, float lastValue)
{
    int n = getNumFrames();
    if (n > 0)
        setFrame((frame + 1) % n, 0);
    return lastValue;
}

void ChalAreaSquid::registerDisplay()
{
    z = zoCHALRING;
    DrawnRect r = scaledRect(this);
    markScreenRectDirty(r.left - 2, r.top - 2, r.width + 4, r.height + 4, 0);
    forEachGumpOf(getSid(), [](Gump* g) { g->invalidate(); });
}

void ChalAreaSquid::drawOverdraw(int dx, int dy)
{
    if (metaSquidHidden(this))
        return;
    const VeltType& t = getVeltType();
    const ShapeTable* st = t.shapeTable;
    if (!st || frame >= shapeTableCount(st))
        return;
    int32_t fixed = (int32_t)(metaSquidScale(this) * 65536.0f);
    drawShapeScaled(st, frame, dx, dy, 0, fixed, fixed);
}

int ChalAreaSquid::onClick(uint32_t)
{
    if (metaSquidScale(this) != 1.0f)
        return 0;
    // playerId holds the index into chalAreas, which may have been given up since the squid was
    // made, hence the inUse test. The title and the command use the area's id instead of this
    // index.
    int area = playerId;
    if (area <= 0 || area >= MAX_CHAL_AREAS || !chalAreas[area].inUse)
        return 1;
    int key = chalAreas[area].id;
    if (!beginMenu())
        return 1;
    char title[64];
    snprintf(title, sizeof title, translate("Challenge Area (id %d)\n"), key);
    addMenuTitle(title);
    addMenuText(translate("~yNum Players:~.%d\n"), (int)chalAreas[area].data[0]);
    addMenuItem(translate("Decend to this Level"), Cmd::QueryDecendToChalLevel, key);
    QM_ASSERT(helpWord);
    addMenuItem(helpWord ? helpWord : "Help", Cmd::ForceHelp, typeNum);
    showMenuForSquid(getSid(), 0, 0);
    return 1;
}

namespace {

Squid* metaFactory(int sid, int)
{
    Squid* s = installClass<MetaSquid>(sid);
    s->displayFlags |= DF_OVERDRAW;
    return s;
}

Squid* areaFactory(int sid, int)
{
    Squid* s = installClass<ChalAreaSquid>(sid);
    s->displayFlags |= DF_OVERDRAW;
    return s;
}

}  // namespace

// Player islands and rooms share one class and are told apart by typeNum; areas have their own.
// This has to run before such squids are created for them to get these classes.
void registerMetaSquidFactories()
{
    registerTypeFactory(TYPE_PLAYER_ISLAND, &metaFactory);
    registerTypeFactory(TYPE_BATTLE_ISLAND, &metaFactory);
    registerTypeFactory(TYPE_CHALLENGE_ISLAND, &areaFactory);
}

// ---------------------------------------------------------------- projection

BoardCoord projectMetaSquid(MainSquid* s, float x, float y, float height, int* out, int divide)
{
    Camera3D::Projection p = camera3d.project(x, y, height);
    float scale = p.scale;
    // With a reference of 0.5, an area projected at 0.5 comes out as 1.0 and so can be clicked and
    // labelled. Outside parallax mode the raw scale stands.
    if (divide && (screenModeFlags & SM_PARALLAX) && referenceScale > 0)
        scale /= referenceScale;
    // A scale that is no finite number is stored as 0, which metaSquidScale reads as 1.0; the test
    // for out below lets 0 pass for the same reason.
    if (!std::isfinite(scale))
        scale = 0;
    if (s)
        setScale(s, scale, p.behind != 0);
    if (out)
        *out = p.behind || (scale != 0 && (scale < 0.9f || scale > 1.1f));
    BoardCoord at = p.point;
    // Falls back to the unprojected point, so that no infinite or undefined coordinate reaches the
    // board.
    if (!std::isfinite(at.x) || !std::isfinite(at.y))
        at = BoardCoord{x, y};
    return at;
}

namespace {

// Computed once and kept. The height of 4 matches the one given to areas in parallax mode. If the
// projection is unusable the reference becomes 1, so the division stays harmless and the work is
// not repeated.
void ensureReferenceScale()
{
    if (referenceScale > 0)
        return;
    Camera3D fresh(3.14159265f / 4.0f);
    Camera3D::Projection p = fresh.project(0, 0, 4.0f);
    QM_ASSERT(!p.behind && "!clipped");
    referenceScale = p.behind || !(p.scale > 0) ? 1.0f : p.scale;
}

// Re-projects a player's label and shows it by the out flag.
void pushLabel(int pId, int out, bool reposition)
{
    Gump* g = labelOf(pId);
    if (!g)
        return;
    int sid = metaPlayers[pId].sid;
    // The offsets are read before unlink, so that a label that only changes visibility goes back
    // where it was.
    float lx = g->x, ly = g->y;
    if (reposition) {
        ChalPlayer* p = playerRecord(pId);
        int W = metaPlayers[pId].image.width, H = metaPlayers[pId].image.height;
        int w = (int)g->width, h = (int)g->height;
        int seat = p && p->battle ? (int)p->slot : -1;
        // Offsets count from the island's point, the lower right corner of the picture, and push
        // the label to the side the seat faces. For seat 0, a picture 100 wide and a label 60 wide
        // give -50 - 30 = -80: the label spans -80 to -20, centred under the picture. A player in
        // no room gets the label in the middle.
        switch (seat) {
        case 0: lx = -W / 2 - w / 2; ly = 0; break;
        case 1: lx = -W / 2 - w / 2; ly = -H - h; break;
        case 2: lx = -W - w; ly = -H; break;
        case 3: lx = 0; ly = -H; break;
        case 4: lx = -w; ly = -H - h; break;
        case 5: lx = -W; ly = 0; break;
        case 6: lx = -w; ly = 0; break;
        case 7: lx = -W; ly = -H - h; break;
        default: lx = -W / 2 - w / 2; ly = -H / 2 - h / 2; break;
        }
    }
    g->unlink();
    showGump(g, !out);
    g->anchorSid = sid;
    g->push(lx, ly, ROOT_PARENT, PUSH_NO_ADJUST);
    g->setDepth(LABEL_DEPTH);
}

// Answers from the scale stored in the squid, so it also works when an animation kept the caller
// from projecting anew.
int outOf(int sid)
{
    Squid* s = squidAt(sid);
    float scale = metaSquidScale(s);
    return metaSquidHidden(s) || scale < 0.9f || scale > 1.1f;
}

}  // namespace

void updateMetaDisplay()
{
    if (!connected() || !CS)
        return;
    ensureReferenceScale();
    // The frame after the camera stopped places everything once more at
    // its resting projection.
    static int wasAnimating = 0;
    // True for one call only, when the camera was moving last time and no longer is. Without this
    // last pass the islands would keep the projection from just before the camera's final
    // position.
    bool settling = wasAnimating && !camera3d.animating;
    wasAnimating = camera3d.animating;
    static int tracedX = -1, tracedY = -1;
    if (boardView.scrollPosPixX != tracedX || boardView.scrollPosPixY != tracedY) {
        tracedX = boardView.scrollPosPixX;
        tracedY = boardView.scrollPosPixY;
        traceMetaPlaces();
    }
    // In parallax mode places depend on the scroll position, so they are worked out on each call
    // even with the camera still.
    bool moving = camera3d.animating || settling || (screenModeFlags & SM_PARALLAX);
    if (!moving)
        return;
    if (screenModeFlags & SM_BACK_BUFFER_DIB)
        requestFullRedraw();
    for (int pId = 1; pId < CL_NUM_CHAL_PLAYERS; ++pId) {
        ChalPlayer* p = playerRecord(pId);
        int sid = metaPlayers[pId].sid;
        if (!p || !liveSid(sid) || underAnimation(sid))
            continue;
        MainSquid* s = mainSquidAt(sid);
        bool onBoard = s->isInWorld();
        // An island that was off the board is projected but stays off; only one taken off here is
        // put back.
        if (onBoard)
            s->unpop(0);
        s->playerId = (uint8_t)pId;
        int out = 0;
        BoardCoord at = projectMetaSquid(s, p->x, p->y, 0, &out, 0);
        if (onBoard)
            s->popAt(at.x, at.y, 0);
        pushLabel(pId, out, false);
    }
    for (int bId = 1; bId < CL_NUM_CHAL_BATTLES; ++bId) {
        ChalBattle* b = battleRecord(bId);
        int sid = battleSids[bId];
        if (!b || !liveSid(sid) || underAnimation(sid))
            continue;
        MainSquid* s = mainSquidAt(sid);
        s->playerId = (uint8_t)bId;
        int out = 0;
        placeAt(s, projectMetaSquid(s, b->x, b->y, 0, &out, 0));
    }
    int mine = myAreaIndex();
    for (int a = 1; a < MAX_CHAL_AREAS; ++a) {
        int sid = metaAreas[a].sid;
        if (!chalAreas[a].inUse || a == mine || !liveSid(sid))
            continue;
        MainSquid* s = mainSquidAt(sid);
        s->playerId = (uint8_t)a;
        int out = 0;
        // Height and the divide argument must match those in layoutZoneRings, or areas would jump
        // between a layout and the next update.
        float h = (screenModeFlags & SM_PARALLAX) ? 4.0f : 0.0f;
        placeAt(s, projectMetaSquid(s, metaAreas[a].x, metaAreas[a].y, h, &out, 1));
        forEachGumpOf(sid, [out](Gump* g) { setShown(g, !out); });
    }
    if (settling) {
        trace(TRACE_GENERAL, "meta camera at rest\n");
        traceMetaPlaces();
    }
}

// Brings one player's island and label in line with the lobby record; flags choose place, label
// text and label position. It needs an existing squid of the right type and makes none. The text
// depends on the record's flags and battle, so it must be refreshed after those change.
void refreshMetaPlayer(int pId, int flags)
{
    if (!connected())
        return;
    ChalPlayer* p = playerRecord(pId);
    if (!p)
        return;
    int sid = metaPlayers[pId].sid;
    if (!liveSid(sid) || squidAt(sid)->getType() != TYPE_PLAYER_ISLAND)
        return;
    MainSquid* s = mainSquidAt(sid);
    if ((flags & RMP_PLACE) && !underAnimation(sid)) {
        s->playerId = (uint8_t)pId;
        s->z = 0;
        int out = 0;
        placeAt(s, projectMetaSquid(s, p->x, p->y, 0, &out, 0));
    }
    Gump* g = labelOf(pId);
    if (!g)
        return;
    QM_ASSERT(g->anchorSid == sid && "c->gumpHandle == tg->uniqueHandle");
    if (flags & RMP_LABEL_TEXT) {
        StyleTextGump* label = static_cast<StyleTextGump*>(g);
        std::string text;
        if (p->flags & 0x1000)
            text += "BETA:";
        buildDescription(pId);
        text += metaPlayers[pId].description;
        if ((p->flags & CPF_MASTER) && p->battle)
            text += translate("BATTLEMASTER\n");
        // The old text is cleared because addMarkup adds to what is there. fitToText has to come
        // before pushLabel, which computes the offset from the label's new size.
        label->setText("");
        // My own label stands out once the lobby runs.
        label->textContext.colour = pId == myPlayerId() && chalConnected ? colorYellow : colorWhite;
        label->addMarkup(text.c_str());
        label->fitToText(1, 1);
    }
    // New text changes the label's size, so it forces a new offset even when only the text was
    // asked for.
    pushLabel(pId, outOf(sid), (flags & (RMP_LABEL_POSITION | RMP_LABEL_TEXT)) != 0);
}

void placeChalBattleSquid(int bId)
{
    ChalBattle* b = battleRecord(bId);
    if (!b)
        return;
    int sid = battleSids[bId];
    if (!liveSid(sid) || underAnimation(sid))
        return;
    MainSquid* s = mainSquidAt(sid);
    s->playerId = (uint8_t)bId;
    s->z = zoBATTLE;
    int out = 0;
    placeAt(s, projectMetaSquid(s, b->x, b->y, 0, &out, 0));
    s->registerDisplay();
}

// Lays out the whole map. Areas are removed first and made anew with their labels, while players
// and rooms keep their squids and are only placed again. Areas in use, except mine, are then
// spread over the rings in index order, outer ring first with the default radii.
void layoutZoneRings()
{
    if (!connected() || !CS)
        return;
    ensureReferenceScale();
    for (int a = 1; a < MAX_CHAL_AREAS; ++a)
        removeChalAreaSquid(a);
    for (int pId = 1; pId < CL_NUM_CHAL_PLAYERS; ++pId)
        refreshMetaPlayer(pId, RMP_ALL);
    for (int bId = 1; bId < CL_NUM_CHAL_BATTLES; ++bId)
        placeChalBattleSquid(bId);

    int mine = myAreaIndex();
    int inUse = 0;
    for (int a = 1; a < MAX_CHAL_AREAS; ++a)
        if (chalAreas[a].inUse && a != mine)
            ++inUse;
    int remaining = inUse;
    const ShapeTable* st = typeShapes(TYPE_CHALLENGE_ISLAND);
    int size = 1;
    if (st && shapeTableCount(st) > 0) {
        // The frame size in board units, at 16 pixels across and 11 down to a unit; the larger of
        // the two counts as the island's diameter.
        int byHeight = frameHeight(st, 0) / 11, byWidth = frameWidth(st, 0) / 16;
        size = byHeight > byWidth ? byHeight : byWidth;
    }
    bool parallax = (screenModeFlags & SM_PARALLAX) != 0;
    float centreX, centreY, radius[CL_NUM_ZONE_RINGS];
    int capacity[CL_NUM_ZONE_RINGS];
    // A ring holds as many areas as fit around it without touching; a
    // radius no larger than an island holds one.
    auto ringCapacity = [&](float r, int left) {
        // Islands of size 4 on a radius of 22 give asin(4 / 22) = 0.183, and pi / 0.183 leaves
        // room for 17. The result is limited to the areas still left, so the spacing fits the
        // number really placed. A zero or negative radius ends up at 1 instead of reaching asin.
        float ratio = (float)size / r;
        int n = ratio >= 1.0f || !(ratio > 0) ? 1 : (int)(3.14159265f / std::asin(ratio));
        if (n < 1)
            n = 1;
        return n < left ? n : left;
    };
    if (CS->serverLayout) {
        centreX = CS->ringCentreX;
        centreY = CS->ringCentreY;
        for (int i = 0; i < CL_NUM_ZONE_RINGS; ++i) {
            float r = CS->ringRadius[i];
            capacity[i] = ringCapacity(r, remaining);
            remaining -= capacity[i];
            // The capacity uses the plain radius; only the distance is stretched in parallax mode,
            // 22 becoming 60, to make up for the areas' height in the projection.
            radius[i] = parallax ? r * 60.0f / 22.0f : r;
        }
    } else {
        BoardCoord v = screenToBoard(playAreaCentreX(), playAreaCentreY());
        centreX = v.x;
        centreY = v.y;
        // Each ring has its own radius: the second sits inside the first.
        const float defaults[CL_NUM_ZONE_RINGS] = {22.0f, 14.0f};
        for (int i = 0; i < CL_NUM_ZONE_RINGS; ++i) {
            // With 20 areas of size 4, the first ring takes 17 and the second the remaining 3,
            // although 10 would fit there.
            capacity[i] = ringCapacity(defaults[i], remaining);
            remaining -= capacity[i];
            radius[i] = parallax ? defaults[i] * 60.0f / 22.0f : defaults[i];
        }
    }
    int ring = 0, k = 0;
    for (int a = 1; a < MAX_CHAL_AREAS; ++a) {
        if (!chalAreas[a].inUse || a == mine)
            continue;
        // A ring with capacity 0 is passed over here, which also keeps the division by capacity
        // below from meeting a zero.
        while (ring < CL_NUM_ZONE_RINGS && k >= capacity[ring]) {
            ++ring;
            k = 0;
        }
        if (ring >= CL_NUM_ZONE_RINGS) {
            trace(TRACE_GENERAL, "challenge area %d does not fit on the rings\n", chalAreas[a].id);
            continue;
        }
        MetaArea& m = metaAreas[a];
        MainSquid* s = nullptr;
        if (!liveSid(m.sid)) {
            Squid* made = createSquid(TYPE_CHALLENGE_ISLAND, ALLOC_CLIENT);
            // Without a squid the loop stops, and the areas after this one stay off the map until
            // the next layout.
            if (!made)
                break;
            m.sid = made->getSid();
            m.labelSerials[0] = m.labelSerials[1] = 0;
            s = mainSquidAt(m.sid);
            int n = s->getNumFrames();
            s->frame = (uint8_t)(n > 0 ? (int)randomInt((uint32_t)n) : 0);
            s->islandId = 0;
            new RegularProcess(0, m.sid, AREA_INTERVAL);
        } else {
            s = mainSquidAt(m.sid);
            if (s->isInWorld())
                s->unpop(0);
        }
        s->playerId = (uint8_t)a;
        s->q = (uint16_t)chalAreas[a].id;
        // Equal steps around the ring, starting at the right: with a capacity of 4, the area at k
        // = 1 sits at a quarter turn, at centreX and centreY + radius.
        double angle = 2.0 * 3.14159265358979 * k / capacity[ring];
        m.x = centreX + radius[ring] * (float)std::cos(angle);
        m.y = centreY + radius[ring] * (float)std::sin(angle);
        int out = 0;
        BoardCoord at = projectMetaSquid(s, m.x, m.y, parallax ? 4.0f : 0.0f, &out, 1);
        s->popAt(at.x, at.y, 0);
        // Labels are made only for areas near natural size. updateMetaDisplay shows and hides
        // existing ones but creates none, so an area skipped here stays without text until another
        // layout.
        if (!out && ROOT_PARENT) {
            char text[64];
            if (chalAreas[a].data[0] < 1)
                snprintf(text, sizeof text, "%s", translate("Empty"));
            else
                snprintf(text, sizeof text, translate("Players:%d  Avg Level:%d"), (int)chalAreas[a].data[0],
                         (int)chalAreas[a].data[1]);
            char key[16];
            snprintf(key, sizeof key, "%d", chalAreas[a].id);
            const char* texts[2] = {text, key};
            for (int i = 0; i < 2; ++i) {
                Gump* g = m.labelSerials[i] ? Gump::bySerial(m.labelSerials[i]) : nullptr;
                StyleTextGump* label = nullptr;
                if (!g) {
                    label = new StyleTextGump(200, 14, labelFont(), colorWhite);
                    label->flags |= GF_SHOWN;
                    label->anchorToSquid(m.sid);
                    m.labelSerials[i] = label->serial;
                } else {
                    label = static_cast<StyleTextGump*>(g);
                    label->unlink();
                }
                label->setText(texts[i]);
                label->fitToText(0, 0);
                // Both labels are centred across the area's point; the status text starts 10
                // pixels below it, the id sits right on it.
                float lx = -label->width / 2, ly = i == 0 ? 10.0f : -label->height / 2;
                label->push(lx, ly, ROOT_PARENT, PUSH_NO_ADJUST);
                label->setDepth(LABEL_DEPTH);
            }
        }
        ++k;
    }
    if (myRecordArrivals != centredArrivals) {
        centredArrivals = myRecordArrivals;
        // My island's resting place, wherever an animation has it now.
        if (ChalPlayer* me = playerRecord(myPlayerId()))
            centerViewOn(me->x, me->y);
        else
            centerViewOnHome();
    }
    // The request stays pending until my island exists, so a layout that comes too early does not
    // lose the camera move.
    if (cameraRiseDue && myMetaPlayerSquid()) {
        cameraRiseDue = 0;
        startCameraMove(-12, 0);
    }
    traceMetaPlaces();
}

// The rectangles are those at scale 1, the same ones the hit tests use, so a traced point is a
// valid place to click once an island is at natural size.
void traceMetaPlaces()
{
    // Where the islands are on the screen now, for whoever reads the trace.
    for (int bId = 1; bId < CL_NUM_CHAL_BATTLES; ++bId)
        if (battleRecord(bId) && liveSid(battleSids[bId])) {
            DrawnRect r = drawnRect(mainSquidAt(battleSids[bId]));
            trace(TRACE_GENERAL, "meta room %d on screen %d %d %d %d\n", bId, r.left, r.top, r.width, r.height);
        }
    for (int pId = 1; pId < CL_NUM_CHAL_PLAYERS; ++pId)
        if (playerRecord(pId) && liveSid(metaPlayers[pId].sid)) {
            DrawnRect r = drawnRect(mainSquidAt(metaPlayers[pId].sid));
            trace(TRACE_GENERAL, "meta island %d on screen %d %d %d %d\n", pId, r.left, r.top, r.width, r.height);
        }
}

void explodeSlot(int bId, int seat)
{
    ChalBattle* b = battleRecord(bId);
    if (!b)
        return;
    if (seat < 0 || seat >= MAX_PLAYER_PER_BATTLE) {
        QM_ASSERT(!"slot >= 0 && slot < MAX_PLAYER_PER_BATTLE");
        return;
    }
    // The blast is the room island's: none while the island is not shown.
    if (!liveSid(battleSids[bId]))
        return;
    // If the seat's anchor cannot be read, both stay 0 and the blast goes off at the room's own
    // point.
    int ax = 0, ay = 0;
    seatAnchor(seat, &ax, &ay);
    // Anchors are in pixels and the board in units of 16 by 11: an anchor of 32, 22 lies 2 units
    // right and 2 down.
    float x = b->x + (float)ax / 16.0f, y = b->y + (float)ay / 11.0f;
    spawnBlastAt(x, y);
    if (soundStarted())
        playSoundAt(x, y, "explodeSlot.wav");
}

// ---------------------------------------------------------------- removal

void removeChalPlayerSquid(int pId)
{
    if (pId < 0 || pId >= CL_NUM_CHAL_PLAYERS)
        return;
    MetaPlayer& m = metaPlayers[pId];
    if (Gump* g = labelOf(pId))
        g->kill();
    m.labelSerial = 0;
    if (liveSid(m.sid) && squidAt(m.sid)->getType() == TYPE_PLAYER_ISLAND)
        squidAt(m.sid)->destroy(0);
    m.sid = 0;
    m.image.free();
}

void removeChalBattleSquid(int bId)
{
    if (bId < 0 || bId >= CL_NUM_CHAL_BATTLES)
        return;
    int sid = battleSids[bId];
    if (liveSid(sid) && squidAt(sid)->getType() == TYPE_BATTLE_ISLAND)
        squidAt(sid)->destroy(0);
    battleSids[bId] = 0;
}

void removeChalAreaSquid(int a)
{
    if (a < 0 || a >= MAX_CHAL_AREAS)
        return;
    MetaArea& m = metaAreas[a];
    for (int& serial : m.labelSerials) {
        if (Gump* g = serial ? Gump::bySerial(serial) : nullptr)
            g->kill();
        serial = 0;
    }
    if (liveSid(m.sid) && squidAt(m.sid)->getType() == TYPE_CHALLENGE_ISLAND)
        squidAt(m.sid)->destroy(0);
    m.sid = 0;
}

// Resets the arrival flags too, so that in the next lobby the players already present come in
// silently again. The loops begin at 0 because the remove functions accept that slot.
void removeAllMetaSquids()
{
    cameraRiseDue = 0;
    arrivalsAnnounced = 0;
    for (int a = 0; a < MAX_CHAL_AREAS; ++a)
        removeChalAreaSquid(a);
    for (int p = 0; p < CL_NUM_CHAL_PLAYERS; ++p)
        removeChalPlayerSquid(p);
    for (int b = 0; b < CL_NUM_CHAL_BATTLES; ++b)
        removeChalBattleSquid(b);
}

int chalPlayerSquid(int pId) { return pId > 0 && pId < CL_NUM_CHAL_PLAYERS ? metaPlayers[pId].sid : 0; }
int chalBattleSquid(int bId) { return bId > 0 && bId < CL_NUM_CHAL_BATTLES ? battleSids[bId] : 0; }
int chalAreaSquid(int a) { return a > 0 && a < MAX_CHAL_AREAS ? metaAreas[a].sid : 0; }

// Gives the place on the ring before projection. On false, x and y are left untouched.
bool chalAreaPosition(int a, float* x, float* y)
{
    if (a <= 0 || a >= MAX_CHAL_AREAS || !metaAreas[a].sid)
        return false;
    *x = metaAreas[a].x;
    *y = metaAreas[a].y;
    return true;
}

Gump* chalPlayerLabel(int pId) { return labelOf(pId); }

// Null means there is no picture to draw or measure, and drawnRect then uses the type's frame.
const Image* chalPlayerPicture(int pId)
{
    return pId > 0 && pId < CL_NUM_CHAL_PLAYERS && metaPlayers[pId].image.shape ? &metaPlayers[pId].image : nullptr;
}

void chalPlayerPictureSize(int pId, int* width, int* height)
{
    *width = *height = 0;
    if (pId > 0 && pId < CL_NUM_CHAL_PLAYERS && metaPlayers[pId].image.shape) {
        *width = metaPlayers[pId].image.width;
        *height = metaPlayers[pId].image.height;
    }
}

// 0 until the lobby is connected and my record is valid, which is what the pending camera move
// waits for.
int myMetaPlayerSquid()
{
    if (!chalConnected)
        return 0;
    int me = myPlayerId();
    return playerRecord(me) ? chalPlayerSquid(me) : 0;
}

Gump* sendFortChangedToGumps() { return Gump::dispatchToTree(Cmd::FortChanged, 0, 0, 1); }

void showChalPlayerMenu(int pId, int screenX, int screenY)
{
    ChalPlayer* p = playerRecord(pId);
    if (!p)
        return;
    if (pId != myPlayerId()) {
        // The player menu comes back built and closed (it also serves as a
        // submenu): it is shown here itself.
        if (MenuGump* m = showPlayerMenu((int)p->subId))
            m->push((float)screenX, (float)screenY, ROOT_PARENT, 0);
        return;
    }
    if (!beginMenu())
        return;
    char title[120];
    snprintf(title, sizeof title, translate("Player %s\n"), shownText(p->name).c_str());
    addMenuTitle(title);
    if (p->battle)
        addMenuItem(translate("Leave this Battle"), Cmd::MoveIsland, 0);
    addMenuItem(translate("View your Player Info"), Cmd::ViewPlayer, (intptr_t)p->subId);
    showMenuForSquid(metaPlayers[pId].sid, 0, 0);
}

// ---------------------------------------------------------------- the lobby's steps

static void arriveOnDisplay(int pId, bool animate, bool mine);

void metaPlayerArrived(int pId, bool animate, bool mine)
{
    ChalPlayer* p = playerRecord(pId);
    if (!p)
        return;
    // Players who were here before me arrive silently; once I am in, each
    // newcomer is announced (an old "has disconnected" goes) and greeted.
    bool announce = mine || arrivalsAnnounced;
    if (announce) {
        arrivalsAnnounced = 1;
        setStatusNotice(NOTICE_PLAYER_DISCONNECTED, pId, 0, 0);
        setStatusNotice(NOTICE_PLAYER_PRESENT, pId, 1, 0);
    }
    arriveOnDisplay(pId, animate, mine);
    // The greeting follows the attempt to show the island and is sent even if no squid could be
    // made.
    if (announce)
        sendMonitorMessage(p->name);
}

// Builds the player's island, picture and empty label. The record must be valid, as
// metaPlayerArrived has checked. Whatever the slot held goes first, so a second arrival replaces
// the island instead of doubling it. The text comes later, from refreshMetaPlayer with
// RMP_LABEL_TEXT.
static void arriveOnDisplay(int pId, bool animate, bool mine)
{
    ChalPlayer* p = playerRecord(pId);
    removeChalPlayerSquid(pId);
    MetaPlayer& m = metaPlayers[pId];
    if (!typeTable || numSquids <= 0)
        return;
    Terr terr;
    memcpy(terr.bytes, p->territory, sizeof terr.bytes);
    TerrainImage picture;
    if (terr.exists())
        picture = makeTerritoryImage(terr);
    if (picture.pixels && picture.width > 0 && picture.height > 0) {
        size_t n = (size_t)picture.width * (size_t)picture.height;
        // The image gets its own memAlloc copy because the territory picture's pixels are released
        // with delete[] right below.
        uint8_t* bits = static_cast<uint8_t*>(memAlloc(n));
        memcpy(bits, picture.pixels, n);
        m.image.setBits(bits, picture.width, picture.height, 1);
    }
    delete[] picture.pixels;
    Squid* made = createSquid(TYPE_PLAYER_ISLAND, ALLOC_CLIENT);
    if (!made)
        return;
    m.sid = made->getSid();
    MainSquid* s = mainSquidAt(m.sid);
    s->playerId = (uint8_t)pId;
    s->q = (uint16_t)pId;
    // Zero in both fields reads as scale 1 and not hidden, which holds until the first projection.
    s->islandId = 0;
    s->hitPoints = 0;
    s->popAt(p->x, p->y, 0);

    if (ROOT_PARENT) {
        StyleTextGump* label = new StyleTextGump(200, 40, labelFont(), colorWhite);
        label->flags |= GF_SHOWN;
        label->anchorToSquid(m.sid);
        m.labelSerial = label->serial;
        label->push(0, 0, ROOT_PARENT, PUSH_NO_ADJUST);
        label->setDepth(LABEL_DEPTH);
    }

    if (animate)
        animateIslandRise(m.sid, 0);
    if (mine) {
        // Only noted here; layoutZoneRings starts the camera move once the island can be found.
        cameraRiseDue = 1;
        if (!configInt("noShowChalIntro"))
            tell("ChalIntro(1)");
    }
    trace(TRACE_GENERAL, "meta island of lobby player %d (%s)\n", pId, p->name);
}

// Frees the slot at once while the squid lives on under its animation. With sid cleared, a
// newcomer given the same id does not destroy the departing island.
void metaPlayerLeaving(int pId, bool flyAway)
{
    if (pId <= 0 || pId >= CL_NUM_CHAL_PLAYERS)
        return;
    MetaPlayer& m = metaPlayers[pId];
    if (Gump* g = labelOf(pId))
        g->kill();
    m.labelSerial = 0;
    if (liveSid(m.sid) && squidAt(m.sid)->getType() == TYPE_PLAYER_ISLAND) {
        if (flyAway)
            animateIslandRiseAway(m.sid);
        else
            animateIslandAway(m.sid);
    }
    m.sid = 0;
    m.image.free();
}

void metaPlayerMoved(int pId)
{
    ChalPlayer* p = playerRecord(pId);
    if (!p)
        return;
    int sid = metaPlayers[pId].sid;
    if (!liveSid(sid))
        return;
    if (p->battle) {
        float x, y;
        // The seat's place depends on the picture size and is written into the lobby record,
        // because later projections start from the record. If no place is found, the record keeps
        // its old one.
        if (seatPosition((int)p->battle, (int)p->slot, metaPlayers[pId].image.width,
                         metaPlayers[pId].image.height, &x, &y)) {
            p->x = x;
            p->y = y;
        }
    }
    MainSquid* s = mainSquidAt(sid);
    // Already standing there means no animation, so repeated messages do not start needless moves.
    if (s->x != p->x || s->y != p->y)
        animateIslandMove(IslandMove{sid, p->x, p->y});
}

// Replaces any island the room already had, then shows it at the record's place. The z is passed
// to the animation as well, so the room keeps its layer while it rises.
void metaBattleArrived(int bId, bool animate)
{
    ChalBattle* b = battleRecord(bId);
    if (!b)
        return;
    removeChalBattleSquid(bId);
    if (!typeTable || numSquids <= 0)
        return;
    Squid* made = createSquid(TYPE_BATTLE_ISLAND, ALLOC_CLIENT);
    if (!made)
        return;
    battleSids[bId] = made->getSid();
    MainSquid* s = mainSquidAt(battleSids[bId]);
    s->playerId = (uint8_t)bId;
    s->q = (uint16_t)bId;
    s->islandId = 0;
    s->hitPoints = 0;
    s->z = zoBATTLE;
    s->popAt(b->x, b->y, 0);
    if (animate)
        animateIslandRise(battleSids[bId], zoBATTLE);
}

void metaBattleLeaving(int bId)
{
    if (bId <= 0 || bId >= CL_NUM_CHAL_BATTLES)
        return;
    int sid = battleSids[bId];
    if (liveSid(sid) && squidAt(sid)->getType() == TYPE_BATTLE_ISLAND)
        animateIslandAway(sid);
    // Cleared even when nothing was animated, so chalBattleSquid no longer offers the old number
    // and clicks find no seat.
    battleSids[bId] = 0;
}

int inMetaMapArea(int x, int y) { return inMetamapMode && isInPlayArea(x, y); }
