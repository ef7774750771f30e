/*
 * Carries the one piece that hangs on the mouse pointer, from pick-up to drop or cancel. All state
 * sits in theCursor: the sid of the content form the piece came from, the ghost squids that
 * picture it on the board, and the last placement verdict. Pointer moves and a timed update re-run
 * evaluateCursorPlacement and rebuild the ghost through a hide and show pair, whose nesting is
 * counted in suspend. Dropping hands the content to a gump, to the board or to a placement
 * service; cancelling puts it back. Both paths end in forgetHolder, which clears the ghost and
 * displays.
 */
#include "screens/cursor.h"
#include "ai/Ai.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/Player.h"
#include "core/SquidFinder.h"
#include "core/Squid.h"
#include "core/forms.h"
#include "core/money.h"
#include "display/Font.h"
#include "display/Renderer.h"
#include "display/palette.h"
#include "display/pointers.h"
#include "display/Screen.h"
#include "display/sound.h"
#include "gumps/Gump.h"
#include "core/placement.h"
#include "core/regular.h"
#include "net/localFiles.h"
#include "net/state.h"
#include "screens/CombatGump.h"
#include "world/CanonDecoder.h"
#include "world/graph.h"
#include "screens/UserInput.h"
#include "screens/commands.h"
#include "shell/ConfigInterface.h"
#include "shell/FullTime.h"
#include "shell/options.h"
#include "shell/random.h"
#include "world/recorder.h"
#include "shell/trace.h"
#include "shell/xlat.h"
#include "world/bridge.h"
#include "world/Mana.h"
#include "world/manaDisplay.h"

// The piece is held while holder is nonzero, and visible only while suspend is 0 as well.
CursorState theCursor;
CursorServices cursorServices;

// Indexed directly by the result of cursorMessageIndex, so the order is tied to the CURSOR_MSG_
// constants; measureTexts reads all the entries.
const char* const cursorMessages[5] = {
    "Priest can't get here.",
    "Must be placed over constructing artifact",
    "Cannot place here",
    "Energy not satisfied",
    "Only on Controlled Island",
};

namespace {

// Looks the holder up afresh on each call, because its sid may have been freed or may now name a
// squid of another type. Callers must handle null.
ContentForm* holderForm()
{
    int h = theCursor.holder;
    if (!isValidSid(h))
        return nullptr;
    Squid* s = squidAt(h);
    if (s->isFree() || s->getType() != TYPE_CONTENT_FORM)
        return nullptr;
    return static_cast<ContentForm*>(s);
}

// Answers 0 both when the holder is gone and when it lies in no container. For a piece lifted by
// moveBoardPiece the container is the lifted board piece itself.
int containerOfHolder()
{
    ContentForm* c = holderForm();
    return c && c->isContained() ? c->getParentSid() : 0;
}

void playNamed(const char* name)
{
    if (soundStarted())
        playSound(name);
}

bool isBridgeType(int type) { return type == TYPE_BRIDGE; }

// The cells of the held piece at its board position.
int cursorCells(CanonCell* cells, int max)
{
    int n = 0;
    // The hook may be unset; that and an empty answer both fall through to the single cell below,
    // so callers get at least one cell and need room for it.
    if (canonPlacementCells)
        n = canonPlacementCells(theCursor.type, theCursor.boardX, theCursor.boardY, theCursor.canon,
                                theCursor.rotation, cells, max);
    if (n <= 0) {
        // Without a canon table the piece is its one cell.
        cells[0] = {(int)theCursor.boardX, (int)theCursor.boardY, theCursor.type, theCursor.canon};
        n = 1;
    }
    return n;
}

// Skips ghosts that were already freed and zeroes each slot, so a repeated call does nothing.
void destroyGhost()
{
    for (int i = 0; i < theCursor.numSids; ++i) {
        int sid = theCursor.sids[i];
        if (isValidSid(sid) && !squidAt(sid)->isFree())
            squidAt(sid)->destroy(pfCLIENT_POP);
        theCursor.sids[i] = 0;
    }
    theCursor.numSids = 0;
}

// Reads the ghost's present position and box, so it must run before either is changed or
// destroyed; otherwise the old picture stays on the screen.
void markGhostDirty()
{
    for (int i = 0; i < theCursor.numSids; ++i) {
        Squid* s = squidAt(theCursor.sids[i]);
        if (s && !s->isFree())
            markFrameDirtyUnclipped(s->getType(), s->frame, s->x, s->y, 0);
    }
    // The box of the ghost's texts: letters above, the message, the price below.
    if (theCursor.numSids > 0) {
        ScreenPoint o = boardToScreen(theCursor.boardX, theCursor.boardY);
        // The message is centred on the box and may be wider than it, so half its width is added
        // on both sides.
        int x0 = o.x + theCursor.boxX0 - theCursor.messageWidth / 2, x1 = o.x + theCursor.boxX1 + theCursor.messageWidth / 2;
        int y0 = o.y + theCursor.boxY0 - 2, y1 = o.y + theCursor.boxY1 + theCursor.priceHeight + 4;
        markScreenRectDirty(x0, y0, x1 - x0, y1 - y0, 0);
    }
}

// Fills slot number used, keeping the squid there if its type matches and replacing it otherwise.
// If creation fails, used does not advance and the next cell tries the same slot.
void addGhostSquid(int type, int frame, float x, float y, int& used)
{
    QM_ASSERT(used < MAX_CURSOR_SIDS);
    if (used >= MAX_CURSOR_SIDS)
        return;
    Squid* s = nullptr;
    if (used < theCursor.numSids && isValidSid(theCursor.sids[used]) && !squidAt(theCursor.sids[used])->isFree() &&
        squidAt(theCursor.sids[used])->getType() == type)
        s = squidAt(theCursor.sids[used]);
    if (!s) {
        s = createSquid(type, ALLOC_CLIENT);
        if (!s)
            return;
        if (used < theCursor.numSids && isValidSid(theCursor.sids[used]) && !squidAt(theCursor.sids[used])->isFree())
            squidAt(theCursor.sids[used])->destroy(pfCLIENT_POP);
        theCursor.sids[used] = s->getSid();
    }
    s->displayFlags |= DF_ASTRAL;
    s->frame = (uint8_t)frame;
    s->q = (uint16_t)theCursor.canon;
    s->playerId = (uint8_t)myPlayerId();
    if (typeOf(type).typeFlags & TYPE_FLAG_HAS_HIT_POINTS)
        s->hitPoints = 0;
    s->x = x;
    s->y = y;
    // Screen units are 16 by 11 per cell, rounded to the nearest: x 3.25 gives 52 and y 2.5 gives
    // 27.5, stored as 28.
    s->screenX = (uint16_t)(int)(x * 16 + 0.5f);
    s->screenY = (uint16_t)(int)(y * 11 + 0.5f);
    ++used;
}

// A bridge cell's ghost: the picture the holder's value asks for (1
// cracked, 3 hard) and the connectors the cell would make.
void addBridgeGhostParts(int sid, int& used)
{
    ContentForm* held = isValidSid(theCursor.holder) ? contentFormAt(theCursor.holder) : nullptr;
    int value = held ? held->getValue() : 0;
    MainSquid* m = mainSquidAt(sid);
    const VeltType& t = m->getVeltType();
    if ((value == 1 || value == 3) && t.frames && m->frame < t.numFrames) {
        // The cracked picture is sought first at the same variant plus 10, the hard one at the
        // same variant. If that is missing, a frame of the same sequence and orientation with the
        // flag will do; failing that too, the plain frame stays.
        int f = t.findFrameWithFlags(t.frames[m->frame].sequence, t.frames[m->frame].orientation,
                                     t.frames[m->frame].variant + (value == 1 ? 10 : 0), value == 1 ? FF_CRACKED : FF_HARD);
        if (f < 0)
            f = t.pickFrame(t.frames[m->frame].sequence, t.frames[m->frame].orientation, value == 1 ? FF_CRACKED : FF_HARD);
        if (f >= 0)
            m->frame = (uint8_t)f;
    }
    int connectors[NUM_CONNECTORS];
    // The connectors are real squids that connectBridge made. Each must either enter the sid list,
    // so that destroyGhost finds it later, or be destroyed here.
    int k = connectBridge(sid, connectors, NUM_CONNECTORS);
    for (int j = 0; j < k; ++j) {
        if (used < MAX_CURSOR_SIDS - 1)
            theCursor.sids[used++] = connectors[j];
        else
            squidAt(connectors[j])->destroy(pfCLIENT_POP);
    }
}

// Rebuilds the ghost slot by slot, reusing squids where it can. One slot of the array stays
// unused, which keeps numSids below MAX_CURSOR_SIDS.
void buildGhost()
{
    CanonCell cells[MAX_CURSOR_SIDS];
    int n = cursorCells(cells, MAX_CURSOR_SIDS - 1);
    int used = 0;
    bool bridge = isBridgeType(theCursor.type);
    if (bridge)
        destroyGhost();  // the connectors change with every cell
    for (int i = 0; i < n && used < MAX_CURSOR_SIDS - 1; ++i) {
        addGhostSquid(cells[i].typeNum, cells[i].frame, (float)cells[i].x, (float)cells[i].y, used);
        if (bridge && used > 0 && cells[i].typeNum == TYPE_BRIDGE)
            addBridgeGhostParts(theCursor.sids[used - 1], used);
    }
    // The island and its stalag are added only as a pair, so both must fit. Whether they are drawn
    // is decided later, in collectCursorDrawItems.
    if ((typeOf(theCursor.type).typeFlags & TYPE_FLAG_CREATES_ISLAND) && used + 2 < MAX_CURSOR_SIDS) {
        addGhostSquid(TYPE_ISLAND, 0, theCursor.boardX, theCursor.boardY, used);
        addGhostSquid(TYPE_ISLAND_STALAG, 8, theCursor.boardX, theCursor.boardY, used);
    }
    // A ghost with fewer squids than the last one leaves old entries behind. They must go before
    // numSids shrinks, since nothing looks past that count.
    for (int i = used; i < theCursor.numSids; ++i)
        if (isValidSid(theCursor.sids[i]) && !squidAt(theCursor.sids[i])->isFree())
            squidAt(theCursor.sids[i])->destroy(pfCLIENT_POP);
    theCursor.numSids = used;
    QM_ASSERT(theCursor.numSids < MAX_CURSOR_SIDS);
}

// Takes the widest and the tallest of the translated messages, not the current one, so the dirty
// area covers whichever message is showing.
void measureTexts()
{
    TextContext context;
    theCursor.messageWidth = theCursor.messageHeight = 0;
    for (const char* m : cursorMessages) {
        int w = 0, h = 0;
        textExtent(translate(m), &w, &h, context);
        if (w > theCursor.messageWidth)
            theCursor.messageWidth = w;
        if (h > theCursor.messageHeight)
            theCursor.messageHeight = h;
    }
    snprintf(theCursor.priceText, sizeof theCursor.priceText, "%d", (int)typeOf(theCursor.type).cost);
    textExtent(theCursor.priceText, &theCursor.priceWidth, &theCursor.priceHeight, context);
}

// Measures the ghost in pixels relative to the screen point of its board position. It needs the
// letters already set and the ghost squids in place, so it runs again after each buildGhost.
void computeGhostBox()
{
    const VeltType& t = typeOf(theCursor.type);
    // Starts from the footprint alone: a 2 by 2 piece begins with the box -32, -22 to 0, 0, which
    // the pictures can only enlarge.
    int x0 = -16 * t.footX, y0 = -11 * t.footY, x1 = 0, y1 = 0;
    for (int i = 0; i < theCursor.numSids; ++i) {
        Squid* s = squidAt(theCursor.sids[i]);
        if (!s || s->isFree())
            continue;
        // The frame's rectangle relative to the board position's screen point.
        ScreenRect r = frameScreenRect(s->getType(), s->frame, s->x, s->y);
        if (r.x1 <= r.x0 || r.y1 <= r.y0)
            continue;
        ScreenPoint o = boardToScreen(theCursor.boardX, theCursor.boardY);
        r.x0 -= o.x; r.x1 -= o.x; r.y0 -= o.y; r.y1 -= o.y;
        if (r.x0 < x0) x0 = r.x0;
        if (r.y0 < y0) y0 = r.y0;
        if (r.x1 > x1) x1 = r.x1;
        if (r.y1 > y1) y1 = r.y1;
    }
    if (isBridgeType(theCursor.type)) {
        x0 -= 16; y0 -= 11; x1 += 16; y1 += 11;
    } else {
        x0 -= 16;
        // Each mana letter takes a 16 pixel row above the picture, so three letters raise the top
        // by 48. drawCursorPiece places the letters downwards from this top.
        y0 -= 16 * (int)strlen(theCursor.letters);
        // The price is drawn 2 pixels under the box, so for these pieces it starts at least 32
        // pixels below the position.
        if ((t.typeFlags & TYPE_FLAG_CREATES_ISLAND) && y1 < 30)
            y1 = 30;
    }
    theCursor.boxX0 = x0; theCursor.boxY0 = y0; theCursor.boxX1 = x1; theCursor.boxY1 = y1;
}

// The gump (the root child or one of its descendants) that takes the piece.
Gump* askCareAboutCursor(Gump* g)
{
    if (!g || g->isDead())
        return nullptr;
    // A gump is asked before its children, and the first one to accept ends the search. A dead
    // gump is skipped together with its descendants.
    if (g->handleEvent(Cmd::CareAboutCursor, theCursor.holder, theCursor.type))
        return g;
    for (Gump* c = g->firstChild; c; c = c->next)
        if (Gump* found = askCareAboutCursor(c))
            return found;
    return nullptr;
}

// The colour is looked up on the first call and kept from then on.
uint32_t normalColour()
{
    static uint32_t c = findNearestColor(230, 230, 230);
    return c;
}

uint32_t warningColour()
{
    static uint32_t c = findNearestColor(230, 30, 30);
    return c;
}

}  // namespace

// ---------------------------------------------------------------------------

bool isCursorActive() { return theCursor.holder != 0 && theCursor.suspend == 0; }
// Stays true while the piece is hidden, unlike isCursorActive.
bool cursorHoldsPiece() { return theCursor.holder != 0; }

// Recomputes the verdict for the current position and changes neither the position nor the ghost.
// Callers that want the new verdict shown must hide and show the piece themselves.
void evaluateCursorPlacement()
{
    CursorState& c = theCursor;
    if (!c.holder)
        return;
    int me = myPlayerId();
    c.letters[0] = 0;
    {
        ManaString mana;
        c.manaOk = mana.coversType(c.boardX, c.boardY, c.type, me) != 0;
        snprintf(c.letters, sizeof c.letters, "%s", mana.text());
    }
    // Comes after the letters are written, because their number sets the height of the box.
    computeGhostBox();
    Gump* previousGump = c.gumpUnder;
    c.gumpUnder = ROOT_PARENT ? Gump::rootChildAt(c.screenX, c.screenY) : nullptr;
    c.cursorLegalGump = nullptr;
    if (c.gumpUnder) {
        // Over a gump the board rules do not count: the piece is illegal unless some gump in that
        // tree takes it, and then energy no longer matters. islandOk is set so that no island
        // warning is left over from the board.
        c.placeOk = 0;
        c.islandOk = 1;
        c.legal = 0;
        if (Gump* g = askCareAboutCursor(c.gumpUnder)) {
            c.cursorLegalGump = g;
            QM_ASSERT(c.cursorLegalGump->anchorSid);
            c.placeOk = c.manaOk = c.legal = 1;
        }
    } else {
        // Tests the whole cell nearest to the position, for example 4.6 becomes 5. dropCursorPiece
        // rounds the same way, so the cell tested is the cell used.
        c.placeOk = typeOf(c.type).canPlaceAt(c.canon, std::round(c.boardX), std::round(c.boardY), c.rotation, me, 1);
        // The reason the test left behind: a centre held by a foreign piece.
        c.islandOk = c.placeOk ? 1 : !placementBlockedByOwner;
        c.legal = c.manaOk && c.placeOk;
    }
    c.reachOk = 1;
    // Reach needs just one cell of the piece over an island or bridge in the same graph as the
    // container. Without a live container the graph is NO_GRAPH and the test fails.
    if ((c.flags & CURSOR_REACH_SOURCE) && !c.gumpUnder) {
        c.reachOk = 0;
        // The container (a priest, a carrier) is no surface: its graph is
        // the one under its position.
        int containerSid = containerOfHolder();
        Squid* container = isValidSid(containerSid) ? squidAt(containerSid) : nullptr;
        int graph = container && !container->isFree() ? graphIdOfSquid(containerSid) : NO_GRAPH;
        CanonCell cells[MAX_CURSOR_SIDS];
        int n = cursorCells(cells, MAX_CURSOR_SIDS);
        for (int i = 0; i < n && !c.reachOk && graph != NO_GRAPH; ++i) {
            int under = findGenusAt((float)cells[i].x, (float)cells[i].y, gISLAND | gBRIDGE);
            if (under && graphIdOfSquid(under) == graph)
                c.reachOk = 1;
        }
        c.legal = c.legal && c.reachOk;
        // Clearing placeOk too gives an unreachable piece the warning outline.
        c.placeOk = c.placeOk && c.reachOk;
    }
    // The display process hides over a gump and shows again off it.
    if (c.manaShown && (previousGump != nullptr) != (c.gumpUnder != nullptr)) {
        c.manaHidden = c.gumpUnder != nullptr;
        if (c.numSids > 0)
            notifySelectionDisplays(c.sids[0], DISPLAY_NOTE_HIDE, c.manaHidden);
    }
}

// Picks one message by priority. Over a gump or out of reach there is none; a general refusal
// comes first if cursorShowCannotPlace is set, then missing energy, then the foreign island.
int cursorMessageIndex()
{
    const CursorState& c = theCursor;
    if (c.gumpUnder)
        return CURSOR_MSG_NONE;
    if ((c.flags & CURSOR_REACH_SOURCE) && !c.reachOk)
        return CURSOR_MSG_NONE;
    if (!c.placeOk && cursorShowCannotPlace)
        return CURSOR_MSG_CANNOT_PLACE;
    if (!c.manaOk)
        return CURSOR_MSG_ENERGY;
    if (!c.placeOk && !c.islandOk)
        return CURSOR_MSG_CONTROLLED_ISLAND;
    return CURSOR_MSG_NONE;
}

// Calls nest, and only the first one does any work. A positive keepPointer leaves the mouse
// pointer alone, zero restores pointer 1, and a negative value also destroys the ghost.
void hideCursorPiece(int keepPointer)
{
    CursorState& c = theCursor;
    if (c.suspend++ != 0)
        return;
    // Must come before destroyGhost, which empties the list this reads.
    markGhostDirty();
    if ((c.flags & CURSOR_REBUILD_ON_HIDE) || keepPointer < 0)
        destroyGhost();
    if (keepPointer <= 0)
        setMousePointer(1);
}

// Undoes one hide; the piece returns only when the count reaches 0. The ghost is then brought up
// to the current position and rotation, so changes made while hidden need no redraw of their own.
void showCursorPiece()
{
    CursorState& c = theCursor;
    if (c.suspend > 0)
        --c.suspend;
    if (c.suspend != 0 || !c.holder)
        return;
    evaluateCursorPlacement();
    buildGhost();
    computeGhostBox();
    markGhostDirty();
    setMousePointer(c.cursorLegalGump ? 3 : 2);
}

// Moves the piece so that the picture of its first ghost squid is centred on the pointer, not its
// board anchor. Without a held piece the position is not even recorded.
void cursorFollowPointer(int screenX, int screenY)
{
    CursorState& c = theCursor;
    if (!c.holder)
        return;
    c.screenX = screenX;
    c.screenY = screenY;
    int hx = 0, hy = 0, fw = 16, fh = 11;
    if (c.numSids > 0) {
        Squid* s = squidAt(c.sids[0]);
        ScreenRect r = frameScreenRect(s->getType(), s->frame, s->x, s->y);
        ScreenPoint anchor = boardToScreen(s->x, s->y);
        if (r.x1 > r.x0 && r.y1 > r.y0) {
            hx = anchor.x - r.x0;
            hy = anchor.y - r.y0;
            fw = r.x1 - r.x0;
            fh = r.y1 - r.y0;
        } else {
            fw = fh = 0;  // no picture
        }
    }
    // With a 32 by 44 picture whose anchor lies 24 right and 40 down from its corner, a pointer at
    // 200, 100 gives the point 192, 107. The last terms take off one cell of 16 by 11.
    int px = screenX + hx - fw / 2 - 16;
    int py = screenY + hy - fh / 2 - 11;
    BoardCoord b = screenToBoard(px, py);
    if (cursorSnapToGrid) {
        b.x = std::floor(b.x);
        b.y = std::floor(b.y);
    }
    // The ghost is rebuilt only when the board position changes. If the piece is hidden, just the
    // position is stored and the next show uses it.
    if (b.x != c.boardX || b.y != c.boardY) {
        bool shown = c.suspend == 0;
        if (shown)
            hideCursorPiece(1);
        c.boardX = b.x;
        c.boardY = b.y;
        if (shown)
            showCursorPiece();
    }
}

// Takes over a content form as the held piece. The form stays in its container, marked
// CONTENT_HELD, until it is dropped or put back.
void pickUpPiece(int holderSid, int cursorFlags)
{
    CursorState& c = theCursor;
    // Puts back any earlier piece first, which also ends its displays; the assertion after it
    // relies on that.
    cancelCursorPiece();
    QM_ASSERT(!c.manaShown);
    Gump::killExclusive();
    if (!isValidSid(holderSid) || squidAt(holderSid)->getType() != TYPE_CONTENT_FORM)
        return;
    ContentForm* h = static_cast<ContentForm*>(squidAt(holderSid));
    c.holder = holderSid;
    c.type = h->getContentType();
    c.canon = h->getQ();
    c.rotation = 0;
    // Kept without CONTENT_HELD, so a cancel can restore the flags exactly; the drop code also
    // reads the origin of the piece from this copy.
    c.savedListFlags = h->getListFlags();
    h->setListFlags(c.savedListFlags | CONTENT_HELD);
    if (int container = containerOfHolder())
        squidAt(container)->contentChanged(holderSid, 0);
    // A bridge ghost depends on its neighbours, so it is thrown away at each hide.
    c.flags = cursorFlags | (isBridgeType(c.type) ? CURSOR_REBUILD_ON_HIDE : 0);
    // Counts as one hide, which the showCursorPiece call below takes back to 0; that call is what
    // builds the first ghost.
    c.suspend = 1;
    c.gumpUnder = nullptr;
    c.cursorLegalGump = nullptr;
    if (inputPass.pointerX >= 0) {
        c.screenX = inputPass.pointerX;
        c.screenY = inputPass.pointerY;
    }
    showCursorPiece();
    const VeltType& t = typeOf(c.type);
    if (c.numSids > 0 && ((t.typeFlags & TYPE_FLAG_VORTEX) || (t.genus & 0x800))) {
        newManaDisplayProcess(c.sids[0], 0);
        c.manaShown = 1;
    } else if (c.numSids > 0 && showsRangeDisplay(c.type)) {
        newRangeDisplayProcess(c.sids[0], 0);
        c.manaShown = 1;
    }
    evaluateCursorPlacement();
    measureTexts();
    // Centring needs the size of the ghost's picture, so it can only happen once the ghost exists.
    if (inputPass.pointerX >= 0)
        cursorFollowPointer(inputPass.pointerX, inputPass.pointerY);
}

// Takes a piece off the board and wraps it in a temporary content form held by the piece itself.
// CONTENT_EDIT_MOVE makes a later drop or cancel pop the same squid again instead of making a new
// one.
void moveBoardPiece(int sid, int cursorFlags)
{
    MainSquid* s = mainSquidAt(sid);
    if (!s || s->isFree() || s->isForm())
        return;
    s->unpop(0);
    int content = addContent(sid, s->getType(), s->getQ(), CONTENT_EDIT_MOVE, pfCLIENT_POP, 0);
    if (content)
        pickUpPiece(content, cursorFlags | CURSOR_DESTROY_ON_PUT_BACK);
}

// The displays are found through the first ghost squid, so this must run before destroyGhost.
static void endDisplays()
{
    CursorState& c = theCursor;
    if (c.manaShown && c.numSids > 0)
        endSelectionDisplays(c.sids[0]);
    c.manaShown = c.manaHidden = 0;
}

// The cursor's own destruction of its holder is no loss of the piece from
// outside: it does not put the piece back.
static int destroyingOwnHolder = 0;
static void destroyOwnHolder(ContentForm* h)
{
    ++destroyingOwnHolder;
    h->destroy(pfCLIENT_POP);
    --destroyingOwnHolder;
}

// Clears the cursor without touching the content form; the caller must already have restored,
// moved or destroyed it.
static void forgetHolder()
{
    CursorState& c = theCursor;
    endDisplays();
    destroyGhost();
    c.holder = 0;
    c.suspend = 1;
    c.gumpUnder = c.cursorLegalGump = nullptr;
}

// Puts the piece back where it came from. If the form has vanished, only the cursor's own state is
// cleared.
void cancelCursorPiece()
{
    CursorState& c = theCursor;
    if (!c.holder)
        return;
    setCursorMode(CURSOR_NORMAL);
    hideCursorPiece(0);
    if (ContentForm* h = holderForm()) {
        h->setListFlags(c.savedListFlags);
        // Read before the form is destroyed, since the container is found through it.
        int container = containerOfHolder();
        if (c.savedListFlags & CONTENT_EDIT_MOVE) {
            // The lifted piece kept its old coordinates, so it returns to the same place.
            if (MainSquid* lifted = mainSquidAt(container))
                lifted->popAt(lifted->x, lifted->y, pfCLIENT_POP);
        }
        if (c.flags & CURSOR_DESTROY_ON_PUT_BACK)
            destroyOwnHolder(h);
        else if (container)
            squidAt(container)->contentChanged(c.holder, 0);
    }
    forgetHolder();
}

void cancelCursorIfHolding(int sid)
{
    // The test of sid against 0 matters: containerOfHolder answers 0 for no container, and sid 0
    // would then match it.
    if (!destroyingOwnHolder && theCursor.holder && sid && (sid == theCursor.holder || sid == containerOfHolder()))
        cancelCursorPiece();
}

RegularProcess* startProductTimer(int contentSid)
{
    if (!contentFormAt(contentSid))
        return nullptr;
    int speed = configInt("gameSpeed");
    // Fort mode makes the first interval almost nothing. Elsewhere a gameSpeed of 2 or more gives
    // 1, 1 gives 5, and lower values give 10.
    float first = inFortMode ? 0.0001f : speed >= 2 ? 1.0f : speed == 1 ? 5.0f : 10.0f;
    return new RegularProcess(0, contentSid, first);
}

// Refills the container that a teleport piece was taken from. A bridge gets a freshly picked
// canon, keeps its value and is not marked held.
int addDroppedContent(int type, int listFlags, int containerSid, int value)
{
    if (isBridgeType(type)) {
        int canon = weightedCanonPick(randomInt(10000));
        return addContent(containerSid, type, canon, listFlags & ~CONTENT_HELD, pfCLIENT_POP, value);
    }
    // The value counts down with each refill and stops at 0: 2, 1, 0, 0.
    int newValue = value > 0 ? value - 1 : 0;
    // With useProductTimers set, the content goes in unheld and no timer starts here; otherwise it
    // goes in marked CONTENT_HELD and gets a timer.
    if (useProductTimers)
        return addContent(containerSid, type, 0, listFlags & ~CONTENT_HELD, pfCLIENT_POP, newValue);
    int sid = addContent(containerSid, type, 0, listFlags | CONTENT_HELD, pfCLIENT_POP, newValue);
    if (sid)
        startProductTimer(sid);
    return sid;
}

void rotateCursorPiece(int delta)
{
    CursorState& c = theCursor;
    if (!c.holder)
        return;
    hideCursorPiece(1);
    // The second modulo keeps the result within 0 to 7 for negative turns: from 0 with delta -1,
    // the remainder -1 becomes 7.
    c.rotation = ((c.rotation + delta) % 8 + 8) % 8;
    playNamed("rotatepiece.wav");
    showCursorPiece();
    const VeltType& t = typeOf(c.type);
    if (c.manaShown && c.numSids > 0 && (t.group == grCANNON || c.type == TYPE_WIND_ARCHER))
        newRangeDisplayProcess(c.sids[0], 0);
}

// Ends in one of three ways: into a gump, as a move of a lifted piece, or as a new placement. An
// illegal position returns early and leaves the piece on the pointer.
void dropCursorPiece()
{
    CursorState& c = theCursor;
    if (!isCursorActive())
        return;
    // The stored verdict may be up to 0.2 seconds old, so it is renewed before it is acted on.
    evaluateCursorPlacement();
    if (!c.legal)
        return;
    float x = std::round(c.boardX), y = std::round(c.boardY);
    setCursorMode(CURSOR_NORMAL);
    playNamed("droppiece.wav");
    ContentForm* h = holderForm();
    if (!h) {
        forgetHolder();
        return;
    }
    if (Gump* g = c.cursorLegalGump) {
        int mask = g->handleEvent(Cmd::QueryViewMask, c.holder, 0);
        // A shared flag means the gump's view already covers the piece, so the drop is treated as
        // putting it back.
        if (mask & c.savedListFlags) {
            cancelCursorPiece();
            return;
        }
        // The old container must be read before popInto, which gives the form a new one.
        int oldContainer = containerOfHolder();
        int editMove = c.savedListFlags & CONTENT_EDIT_MOVE;
        int teleport = c.savedListFlags & CFF_TELEPORT;
        hideCursorPiece(0);
        h->unpop(0);
        // The mask replaces the old flags, the held mark among them.
        h->setListFlags(mask);
        h->popInto(g->anchorSid, pfCLIENT_POP);
        g->handleEvent(Cmd::NotifyPostDrop, c.holder, c.holder);
        if (editMove) {
            // The piece now lives on as content in the gump, so the squid lifted from the board is
            // removed.
            if (Squid* lifted = squidAt(oldContainer))
                lifted->destroy(pfCLIENT_POP);
        } else if (teleport && oldContainer) {
            addDroppedContent(c.type, c.savedListFlags, oldContainer, h->getValue());
        }
        forgetHolder();
        return;
    }
    // Moving a lifted piece pops the same squid at the new cell. It returns before the placement
    // record, the service call and the charge.
    if (c.savedListFlags & CONTENT_EDIT_MOVE) {
        int lifted = containerOfHolder();
        hideCursorPiece(0);
        if (MainSquid* s = mainSquidAt(lifted))
            s->popAt(x, y, pfCLIENT_POP);
        destroyOwnHolder(h);
        forgetHolder();
        return;
    }
    recordPlacement(typeOf(c.type).name, x, y, c.canon, c.rotation);
    hideCursorPiece(0);
    int holder = c.holder;
    if (cursorServices.placeHeldPiece)
        cursorServices.placeHeldPiece(holder, x, y, c.canon, c.rotation);
    if (c.flags & CURSOR_CHARGE) {
        int me = myPlayerId();
        float cost = typeOf(c.type).cost;
        float now = getMoney(me);
        // With 500 in hand and a cost of 120 the player keeps 380; fort and editor mode reset the
        // sum to UNLIMITED_MONEY instead. The AI money is reduced in both cases.
        setMoney(me, (inFortMode || inEditorMode) ? UNLIMITED_MONEY : now - cost);
        addAiMoney(me, -cost);
        refreshVormPowerDisplay();
        // The amount floats up from the ghost.
        ScreenPoint at = boardToScreen(x, y);
        showMoneyText(-(int)cost, at.x, at.y, 0);
        if (inBattleMode && !inSingle)
            saveStateFile();
    }
    selectSquid(0, 0, 1);
    forgetHolder();
}

// Keeps a visible piece current when the pointer rests, since the board can change beneath it. It
// has two timers, 0.2 seconds for the verdict and 0.5 for the blink.
void updateCursor()
{
    CursorState& c = theCursor;
    if (!isCursorActive())
        return;
    double now = frameRealTime;
    if (c.screenX != c.lastScreenX || c.screenY != c.lastScreenY) {
        // A pointer move turns the blinking letters on and restarts their half second, so they
        // stay visible while the piece is moving.
        c.blink = 1;
        c.nextBlink = now + 0.5;
        c.lastScreenX = c.screenX;
        c.lastScreenY = c.screenY;
    }
    if (now >= c.nextEvaluate) {
        c.nextEvaluate = now + 0.2;
        int before[5] = {c.legal, c.placeOk, c.manaOk, c.reachOk, c.islandOk};
        evaluateCursorPlacement();
        int after[5] = {c.legal, c.placeOk, c.manaOk, c.reachOk, c.islandOk};
        // The ghost is rebuilt only if one of the five results differs.
        if (memcmp(before, after, sizeof before) != 0) {
            hideCursorPiece(1);
            showCursorPiece();
        }
    }
    if (now >= c.nextBlink) {
        c.nextBlink = now + 0.5;
        markGhostDirty();
        c.blink = !c.blink;
    }
}

// Only clears the flags, so endDisplays will not try to end a display that is no longer there.
void forgetCursorManaProcess() { theCursor.manaShown = theCursor.manaHidden = 0; }

// ---------------------------------------------------------------------------
// Drawing

int collectCursorDrawItems(float x0, float y0, float x1, float y1, DrawItem* items, int capacity)
{
    CursorState& c = theCursor;
    if (!isCursorActive())
        return 0;
    int n = 0;
    // Each squid yields two items, the piece and its overlay, so both must fit.
    for (int i = 0; i < c.numSids && n + 2 <= capacity; ++i) {
        Squid* s = squidAt(c.sids[i]);
        if (!s || s->isFree())
            continue;
        // The margin of 8 cells keeps pieces whose position is outside the area but whose picture
        // may reach into it.
        if (s->x < x0 - 8 || s->x > x1 + 8 || s->y < y0 - 8 || s->y > y1 + 8)
            continue;
        bool islandGhost = s->getType() == TYPE_ISLAND || s->getType() == TYPE_ISLAND_STALAG;
        // The island ghost shows only where the piece may stand and no island is there yet.
        if (islandGhost && (!c.placeOk || findGenusAt(c.boardX, c.boardY, gISLAND)))
            continue;
        int depth;
        if (islandGhost)
            depth = 20;
        else if (c.type == TYPE_DAIS)
            depth = -20;
        else if (isBridgeType(c.type))
            depth = -1;
        else if (c.gumpUnder)
            depth = c.gumpUnder->depth - 9;
        else
            depth = typeOf(s->getType()).zorder;
        items[n].x = s->x;
        items[n].y = s->y;
        items[n].object = s;
        items[n].zOrder = (int16_t)depth;
        items[n].kind = DI_CURSOR;
        items[n].flags = 0;
        ++n;
        // The overlay is a copy one step lower in zOrder; flag 2 is how drawCursorPiece tells the
        // two apart.
        items[n] = items[n - 1];
        items[n].zOrder = (int16_t)(depth - 1);
        items[n].flags = 2;
        ++n;
    }
    return n;
}

void drawCursorPiece(const DrawItem& item)
{
    CursorState& c = theCursor;
    Squid* s = static_cast<Squid*>(item.object);
    if (!s || s->isFree())
        return;
    if (!(item.flags & 2)) {
        // The footprint outline, over the board, for pieces that stand on it.
        int t = s->getType();
        if (!c.gumpUnder && !(s->getGenus() & gFLYER) && t != TYPE_BRIDGE && t != TYPE_BRIDGE_CONNECTOR &&
            t != TYPE_ISLAND && t != TYPE_ISLAND_STALAG) {
            const VeltType& vt = typeOf(t);
            ScreenPoint p = boardToScreen(s->x, s->y);
            // A footprint of 0 counts as one cell. A 2 by 1 piece gives w 32 and h 11, so the
            // outline runs from 16 left to 16 right of the point and 11 down.
            int w = 16 * (vt.footX > 0 ? vt.footX : 1), h = 11 * (vt.footY > 0 ? vt.footY : 1);
            drawRectOutline(p.x - w + 16, p.y - h + 11, p.x + 16, p.y + 11, c.placeOk ? normalColour() : warningColour());
        }
        // The item is copied because its kind must change for drawSquidItem to draw it as an
        // ordinary squid.
        DrawItem piece = item;
        piece.kind = DI_SQUID;
        drawSquidItem(piece);
        return;
    }
    // The overlay: once, with the first ghost squid.
    if (s->getSid() != c.sids[0] || c.gumpUnder)
        return;
    ScreenPoint origin = boardToScreen(c.boardX, c.boardY);
    TextContext context;
    context.colour = (int)normalColour();
    context.flags = TEXT_DROP_SHADOW;
    context.shadowColour = (int)findNearestColor(0, 0, 0);
    context.shadowDx = context.shadowDy = 1;
    int len = (int)strlen(c.letters);
    // Goes from the last letter upwards: of three letters the last stands 32 pixels below the box
    // top and the first at the top, so they read downwards.
    for (int i = 0; i < len; ++i) {
        char letter[2] = {c.letters[len - 1 - i], 0};
        bool lower = letter[0] >= 'a' && letter[0] <= 'z';
        // Lower-case letters are left out during the off half of the blink; the others stay.
        if (lower && !c.blink)
            continue;
        drawText(letter, origin.x - 8, origin.y + c.boxY0 + 16 * (len - 1 - i), context);
    }
    int message = cursorMessageIndex();
    int cx = origin.x + (c.boxX0 + c.boxX1) / 2;
    int cy = origin.y + (c.boxY0 + c.boxY1) / 2;
    if (message != CURSOR_MSG_NONE) {
        const char* text = translate(cursorMessages[message]);
        int w = 0, h = 0;
        textExtent(text, &w, &h, context);
        drawText(text, cx - w / 2, cy - h / 2, context);
    }
    if (c.flags & CURSOR_CHARGE)
        drawText(c.priceText, cx - c.priceWidth / 2, origin.y + c.boxY1 + 2, context);
}

// The renderer reaches the held piece through these four pointers, so they must be set before it
// can draw or hide the piece.
void installCursorHooks()
{
    rendererServices.collectCursorDrawItems = collectCursorDrawItems;
    rendererServices.drawCursorPiece = drawCursorPiece;
    rendererServices.hideCursorPiece = hideCursorPiece;
    rendererServices.showCursorPiece = showCursorPiece;
}
