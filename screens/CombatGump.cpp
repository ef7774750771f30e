/*
 * Builds the side panel from which the player takes pieces, together with its money readout and
 * short notices. A SlotGridGump walks the content forms of the squid it tracks and makes one
 * CombatGump for each form matching its mask. A click on a cell bubbles up as a command with the
 * form's sid and the cell's serial, and ProductionWindow checks it and picks the piece up.
 * ProductionWindow::idle draws, ages and refills the stock, then has the affected grids rebuilt.
 * Rebuilding replaces the cells, so code should keep serials or sids rather than cell pointers.
 */
#include "screens/CombatGump.h"
#include "screens/cursor.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/Player.h"
#include "core/VeltType.h"
#include "core/deck.h"
#include "core/forms.h"
#include "core/money.h"
#include "display/Renderer.h"
#include "display/Screen.h"
#include "display/palette.h"
#include "display/shape.h"
#include "display/sound.h"
#include "gumps/FrameGump.h"
#include "gumps/MenuGump.h"
#include "gumps/ShapeGump.h"
#include "net/state.h"
#include "screens/commandTable.h"
#include "shell/ConfigInterface.h"
#include "shell/FullTime.h"
#include "shell/InputQueue.h"
#include "shell/options.h"
#include "shell/random.h"
#include "shell/trace.h"
#include "shell/xlat.h"
#include "world/CanonDecoder.h"
#include "world/Damageable.h"
#include "world/Mana.h"
#include "world/worldServices.h"

ProductionWindow* theProductionWindow = nullptr;
// Read when a ProductionWindow is constructed: 2 gives room for 2 * 2 + 2 = 6 bridge pieces. A
// later change does not reach a window that already exists.
int bridgeSupplyCount = 2;
// Counts bridge pieces drawn since combatGumpInit; the fifth-draw rule in ProductionWindow::idle
// depends on it.
int bridgeDrawCount = 0;
// Nonzero lets bridge pieces come without waiting for nextBridgeTime.
int noBridgeWait = 0;

namespace {

// The MoneyGump constructed last; the free refresh and flash functions reach the readout through
// it.
MoneyGump* theMoneyGump = nullptr;

int screenH() { return drawHeight > 0 ? drawHeight : 480; }
// Bits outside the event code are masked off on both sides, so flags such as the release bit do
// not prevent a match.
bool isCommandEvent(uint32_t event, CommandId id) { return (event & EVENT_CODE_MASK) == (id & EVENT_CODE_MASK); }
bool cursorBusy() { return isCursorActive(); }

void playUiSound(const char* name)
{
    if (soundStarted())
        playSound(name);
}

// Gives a table only when both type and frame are in range, so callers can use the frame without
// further tests. Type 0 counts as no type.
const ShapeTable* shapesOf(int type, int frame)
{
    if (!typeTable || type <= 0 || type >= NUM_TYPES)
        return nullptr;
    const ShapeTable* t = getType(type)->shapeTable;
    if (!t || frame < 0 || frame >= shapeTableCount(t))
        return nullptr;
    return t;
}

bool hasGumpFrame(const VeltType& t) { return t.gumpFrame > 0; }

// A fort and the editor count as having a home. Elsewhere the player's start island must lie from
// 0 up to, but not including, NO_ISLAND.
bool playerHasHome(int playerId)
{
    if (inFortMode || inEditorMode)
        return true;
    Player* p = getPlayer(playerId);
    return p && p->startIsland >= 0 && p->startIsland < NO_ISLAND;
}

}  // namespace

// ------------------------------------------------------------ shapes

GumpRect pieceShapeBounds(int type, int canon, int rotation, int* hotX, int* hotY, int frameGiven)
{
    // The bounds are relative to the piece's origin and may start below zero. They stay all zero
    // when no frame can be found.
    GumpRect r{0, 0, 0, 0};
    // The first frame has to replace the zero rectangle; joining with it would stretch the bounds
    // to the origin.
    bool any = false;
    CanonIterator it;
    // The mask drops the lowest bit, so only even rotations reach the iterator: 5 becomes 4.
    for (it.begin(type, canon, rotation & 6, 0, 0, frameGiven != 0); it.remaining; it.next()) {
        const ShapeTable* t = shapesOf(type, it.frame);
        if (!t)
            continue;
        const VeltType* vt = getType(type);
        // One cell step is 16 pixels across and 11 down. floor rounds negative offsets downwards
        // too, where a plain cast would pull them towards zero.
        int x0 = (int)std::floor(it.x * 16) + frameHotX(t, it.frame) - vt->hotSpotX;
        int y0 = (int)std::floor(it.y * 11) + frameHotY(t, it.frame) - vt->hotSpotY;
        GumpRect c{x0, y0, x0 + frameWidth(t, it.frame), y0 + frameHeight(t, it.frame)};
        if (!any) {
            r = c;
            any = true;
        } else {
            r.x1 = std::min(r.x1, c.x1);
            r.y1 = std::min(r.y1, c.y1);
            r.x2 = std::max(r.x2, c.x2);
            r.y2 = std::max(r.y2, c.y2);
        }
    }
    // The distance from the corner of the bounds to the origin: a left edge at -8 gives 8.
    if (hotX)
        *hotX = -r.x1;
    if (hotY)
        *hotY = -r.y1;
    return r;
}

// ------------------------------------------------------------ combat gump

CombatGump::CombatGump(float w, float h, int sid)
    : Gump(GK_PLAIN, w, h, GF_SHOWN | GF_CLICKS | GF_COMMANDS | GF_LOOK_TEXT), contentSid(sid), cellSize(w)
{
    ContentForm* c = contentFormAt(sid);
    if (c && (c->getListFlags() & CFF_ARRIVED)) {
        // Four steps, 0.1 of game time apart: hidden, shown, hidden, then shown for good.
        flashCount = 4;
        nextFlash = frameGameTime + 0.1;
        setIdle(1);
    }
}

CombatGump::~CombatGump() {}

void CombatGump::push(float px, float py, Gump* p, int pushFlags)
{
    Gump::push(px, py, p, pushFlags);
    // A push builds the cell's contents anew, so shapes from an earlier push go first. The early
    // returns below therefore leave an empty cell, not an outdated one.
    killChildren();
    QM_ASSERT(isSidRobust( contentSid ));
    ContentForm* c = contentFormAt(contentSid);
    if (!c || c->isFree())
        return;
    int type = c->getContentType();
    if (type <= 0 || type >= NUM_TYPES || !typeTable)
        return;
    const VeltType& vt = typeOf(type);
    // Pieces of several cells show their canon; a one-cell piece shows its
    // type's gump frame when it has one.
    bool canonPiece = (vt.genus & gBRIDGE) || isTwoCellCanonType(type);
    bool frameGiven = !canonPiece && hasGumpFrame(vt);
    // The number passed as canon has two readings, told apart by frameGiven: the type's gump
    // frame, or a canon, which is the form's own for canon pieces and 0 for the rest.
    int canon = frameGiven ? vt.gumpFrame : canonPiece ? c->getQ() : 0;
    GumpRect b = pieceShapeBounds(type, canon, 0, nullptr, nullptr, frameGiven);
    float bw = (float)(b.x2 - b.x1), bh = (float)(b.y2 - b.y1);
    // A positive override is used as it stands. Otherwise the piece is shrunk to leave two pixels
    // on each side, and never enlarged: 72 pixels in a cell 40 wide give 72 / 36 = 2, so the scale
    // is 0.5 if the height needs no more.
    float s = scaleOverride;
    if (s <= 0) {
        // The lower limit of 1 keeps the divisor positive in cells of four pixels or less.
        float rw = bw / std::max(1.0f, width - 4), rh = bh / std::max(1.0f, height - 4);
        float m = std::max(rw, rh);
        s = m > 1 ? 1 / m : 1;
    }
    fittedScale = s;
    // Centres the bounds, not the origin. With width 40, scale 1 and bounds from -8 to 24, the
    // origin goes to 4 + 8 = 12 and the piece covers 4 to 36.
    float ox = (width - bw * s) / 2 - (float)b.x1 * s;
    float oy = (height - bh * s) / 2 - (float)b.y1 * s;

    int flags = 0;
    // Being held wins over being too dear, so a piece on the cursor is darkened even when it
    // cannot be paid for.
    if (c->getListFlags() & CFF_HELD)
        flags = SGF_DARKENED;
    else if ((c->getListFlags() & 0x418) && !c->isAffordable())
        flags = SGF_REDDENED;
    CanonIterator it;
    ShapeGump* last = nullptr;
    for (it.begin(type, canon, 0, 0, 0, frameGiven); it.remaining; it.next()) {
        ShapeGump* g = new ShapeGump(type, it.frame, flags);
        g->scale = s;
        g->setSize(g->baseWidth, g->baseHeight);
        g->flags |= GF_NO_CLAMP;
        g->push(ox + std::floor(it.x * 16) * s, oy + std::floor(it.y * 11) * s, this, 0);
        last = g;
    }
    // last tells that at least one shape was made; a piece without shapes gets no count either.
    if (useProductTimers && last && (c->getListFlags() & CFF_TELEPORT)) {
        StyleLabelGump* l = new StyleLabelGump(0, 0, 0, 0);
        l->flags |= GF_SHOWN;
        char text[32];
        snprintf(text, sizeof text, "~w~E%d", c->getValue());
        l->addMarkup(text);
        // The label must have its size before the push, which places it by its width and height in
        // the lower right corner.
        l->fitSize(0, 0);
        l->push(width - l->width, height - l->height, this, 0);
    }
}

void CombatGump::draw()
{
    if (!highlighted)
        return;
    GumpRect r = screenRect();
    // The right and bottom of the rectangle are exclusive, hence the -1 for the outline.
    drawRectOutline(r.x1, r.y1, r.x2 - 1, r.y2 - 1, colorYellow);
}

void CombatGump::idle()
{
    if (flashCount <= 0) {
        setIdle(0);
        return;
    }
    if (frameGameTime < nextFlash)
        return;
    nextFlash = frameGameTime + 0.1;
    // The last step forces the cell visible and clears CFF_ARRIVED. Until then a grid rebuild
    // makes a new cell that sees the flag and starts the flash again.
    if (--flashCount <= 0) {
        flags |= GF_SHOWN;
        if (ContentForm* c = contentFormAt(contentSid))
            c->setListFlags(c->getListFlags() & ~CFF_ARRIVED);
        setIdle(0);
    } else {
        flags ^= GF_SHOWN;
    }
    invalidate();
}

int CombatGump::handleEvent(uint32_t event, intptr_t ex, intptr_t ey)
{
    uint32_t code = event & EVENT_CODE_MASK;
    bool press = !(event & EVENT_RELEASE);
    if ((code == EVENT_LEFT_BUTTON || code == EVENT_RIGHT_BUTTON) && press) {
        GumpRect r = screenRect();
        if (!(ex >= r.x1 && ex < r.x2 && ey >= r.y1 && ey < r.y2))
            return 0;
        if (cursorBusy() || FullTime::isPaused())
            return 0;
        // The serial goes along so that the receiver can look the cell up instead of holding a
        // pointer. The press counts as handled whatever the parents answer.
        if (code == EVENT_LEFT_BUTTON)
            return bubbleEvent(Cmd::CanonGumpSelected, contentSid, serial) ? 1 : 1;
        // The menu opens only when no parent takes the right click for itself.
        if (bubbleEvent(Cmd::CanonGumpRightSelected, contentSid, serial))
            return 1;
        ContentForm* c = contentFormAt(contentSid);
        if (!c)
            return 1;
        int type = c->getContentType();
        const VeltType& vt = typeOf(type);
        beginMenu();
        addMenuText(translate("Cost: ~i%d~[IfortGump.3]~.\n"), (int)vt.cost);
        if (!c->isAffordable())
            addMenuText("%s", translate("~r~ENeed more Vorm Power to Build!\n"));
        if (!inEditorMode && (c->getListFlags() & 0x20)) {
            // A quarter of the cost comes back, cut to a whole number: 50 gives 12.5, shown as 12.
            // A nugget returns its full cost, an altar or dais nothing.
            float amount = (type == TYPE_ALTAR || type == TYPE_DAIS) ? 0 : vt.cost;
            if (type != TYPE_NUGGET)
                amount *= 0.25f;
            char text[96];
            snprintf(text, sizeof text, translate("Salvage for %d~[IfortGump.3]"), (int)amount);
            addMenuItem(text, Cmd::Salvage, contentSid);
        }
        addMenuItem(helpWord ? helpWord : "Help", Cmd::ForceHelp, type);
        showMenuAt((float)ex, (float)ey, ROOT_PARENT);
        playUiSound("opengump.wav");
        return 1;
    }
    return Gump::handleEvent(event, ex, ey);
}

// ------------------------------------------------------------ slot grid

GridShape slotGridShape(int slots, float width, float height, int minColumns, int minRows, bool fixed)
{
    // A fixed grid ignores the number of pieces and its own proportions.
    if (fixed)
        return GridShape{minColumns, minRows};
    // Aims at roughly square cells. A grid 40 x 250 with 20 pieces gives 0.16 * 4.47 = 0.7, which
    // the next test raises to one column.
    int cols = height > 0 ? (int)std::floor(width / height * std::sqrt((float)slots)) : 1;
    if (cols < 1)
        cols = 1;
    // In a tall narrow grid that rule keeps one column however many pieces
    // come (a full deck in the production window: cells of five pixels).
    // More columns are taken when they give every piece a larger square.
    if (height > 0 && width > 0 && slots > 1) {
        // The side of the square a piece gets with c columns, with the rows rounded up. For 20
        // pieces in 40 x 250, one column gives 12.5, two give 20 and three give 13.3, so two are
        // taken.
        auto cellOf = [&](int c) {
            int r = (slots + c - 1) / c;
            return std::min(width / (float)c, height / (float)r);
        };
        // The small margin keeps the lower column count when two choices are practically equal.
        int best = cols;
        for (int c = cols + 1; c <= slots; ++c)
            if (cellOf(c) > cellOf(best) + 0.001f)
                best = c;
        cols = best;
    }
    // Whole rows first, one more below if pieces are left over: 7 pieces in 2 columns give 3, then
    // 4. With no pieces there is still one row.
    int rows = slots / cols;
    if (rows < 1)
        rows = 1;
    if (cols * rows < slots)
        ++rows;
    // The minimums apply only to a grid of a single column or row. They stop a few pieces from
    // being spread over the whole length: 3 pieces in one column with minRows 6 still get six
    // rows.
    if (cols == 1 && rows < minRows)
        rows = minRows;
    if (rows == 1 && cols < minColumns)
        cols = minColumns;
    return GridShape{cols, rows};
}

// The mask serves both purposes at first: viewMask picks the forms shown, dropMask the held pieces
// accepted.
SlotGridGump::SlotGridGump(int columns, int rows, int mask)
    : Gump(GK_PLAIN, 0, 0, GF_SHOWN | GF_CLICKS | GF_COMMANDS), minColumns(columns), minRows(rows), viewMask(mask),
      dropMask(mask)
{
    QM_ASSERT(columns != 0 && "_numSlotsX != 0");
    // The column count is a divisor when cells are placed, so it may not be zero.
    if (minColumns == 0)
        minColumns = 1;
}

SlotGridGump::~SlotGridGump() {}

void SlotGridGump::track(int sid)
{
    trackedSid = sid;
    // The squid a piece dropped on the grid goes into (the cursor's
    // container window).
    anchorSid = sid;
    // Pushing is what lays the cells out, so a grid already in place is unlinked and pushed again.
    // Parent and position are read before the unlink. A grid not yet in place only records the sid
    // and is filled at its first push.
    if (!isVoid()) {
        Gump* p = parent;
        float px = x, py = y;
        unlink();
        push(px, py, p, 0);
    }
}

// Despite the name, the grid stays open: this is the common rebuild used by relayout, idle and
// ProductionWindow. The caller passes the sid already tracked; track is the way to change it.
void SlotGridGump::close(int sid)
{
    QM_ASSERT(sid == trackedSid && "sid == parentSid");
    if (!isVoid()) {
        Gump* p = parent;
        float px = x, py = y;
        unlink();
        push(px, py, p, 0);
    }
}

void SlotGridGump::relayout(int columns, int rows)
{
    minColumns = columns > 0 ? columns : 1;
    minRows = rows;
    close(trackedSid);
}

void SlotGridGump::push(float px, float py, Gump* p, int pushFlags)
{
    Gump::push(px, py, p, pushFlags);
    killChildren();
    // The highest order counts, not the number of forms: pieces with orders 0 and 5 need six
    // slots. Gaps thus stay open and the other pieces keep their places.
    int slots = 0;
    if (trackedSid && isSidRobust(trackedSid)) {
        ContentIterator it;
        for (it.first(trackedSid); it.sid; it.next())
            if (ContentForm* c = it.getContent(); c && (c->getListFlags() & viewMask))
                slots = std::max(slots, c->getOrder() + 1);
    }
    shape = slotGridShape(slots, width, height, minColumns, minRows, fixedGrid);
    if (!trackedSid || !isSidRobust(trackedSid))
        return;
    // Cells are spaced by the full share of width and height but are squares of the smaller one. A
    // 40 x 54 grid with 2 columns and 3 rows has steps of 20 and 18 and cells of 18.
    float cw = width / (float)shape.columns, ch = height / (float)shape.rows;
    float cell = std::min(cw, ch);
    ContentIterator it;
    for (it.first(trackedSid); it.sid; it.next()) {
        ContentForm* c = it.getContent();
        if (!c || !(c->getListFlags() & viewMask))
            continue;
        int slot = c->getOrder();
        CombatGump* g = new CombatGump(cell, cell, it.sid);
        // Must be set before the push, which works out the scale.
        g->scaleOverride = cellScale;
        // Slots run along the rows: with those steps, slot 5 lies in column 1, row 2, at (20, 36).
        g->push((float)(slot % shape.columns) * cw, (float)(slot / shape.columns) * ch, this, 0);
    }
}

// The rebuild waits for the next idle, so several changes in between cost one rebuild.
void SlotGridGump::requestLayout()
{
    layoutPending = true;
    setIdle(1);
}

void SlotGridGump::idle()
{
    setIdle(0);
    if (!layoutPending)
        return;
    // Cleared before the rebuild, as idling is switched off above it, so a request made during the
    // rebuild is kept for another round.
    layoutPending = false;
    close(trackedSid);
}

int SlotGridGump::handleEvent(uint32_t event, intptr_t ex, intptr_t ey)
{
    if (isCommandEvent(event, Cmd::ContentsChanged)) {
        // ex carries the sid of the changed form. Forms this grid does not show are left to others
        // by answering 0.
        ContentForm* c = contentFormAt((int)ex);
        if (c && (c->getListFlags() & viewMask)) {
            bubbleEvent(event, ex, ey);
            requestLayout();
            return 1;
        }
        return 0;
    }
    if (isCommandEvent(event, Cmd::CareAboutCursor)) {
        GumpRect r = screenRect();
        bool inside = ex >= r.x1 && ex < r.x2 && ey >= r.y1 && ey < r.y2;
        // The cursor's saved flags tell which supply the held piece came from; with no piece held,
        // 0 matches no mask.
        int held = cursorHoldsPiece() ? theCursor.savedListFlags : 0;
        return inside && anchorSid && (held & dropMask) ? 1 : 0;
    }
    // The mask itself is the answer, not a yes or no.
    if (isCommandEvent(event, Cmd::QueryViewMask))
        return viewMask;
    if (isCommandEvent(event, Cmd::NotifyPostDrop))
        return bubbleEvent(event, ex, ey);
    if ((event & EVENT_CODE_MASK) == EVENT_LEFT_BUTTON && !(event & EVENT_RELEASE)) {
        GumpRect r = screenRect();
        if (ex >= r.x1 && ex < r.x2 && ey >= r.y1 && ey < r.y2 && cursorBusy()) {
            // A left press on the grid with a busy cursor puts the piece back and does not go on
            // to the base class.
            cancelCursorPiece();
            return 1;
        }
    }
    return Gump::handleEvent(event, ex, ey);
}

// ------------------------------------------------------------ money

int moneyDisplayStep(int shown, int target)
{
    // From 0 towards 345 the display goes to 100, then by tens to 320, then by ones. Each step is
    // smaller than or equal to the distance left, so the target is not overshot in either
    // direction.
    int d = target - shown;
    int a = d < 0 ? -d : d;
    int step = a > 300 ? 100 : a > 30 ? 10 : a > 0 ? 1 : 0;
    return shown + (d < 0 ? -step : step);
}

MoneyGump::MoneyGump() : StyleLabelGump(40, 20, 0, 0)
{
    flags |= GF_SHOWN;
    setLookMessage("%s", translate("Vorm Power Available"));
    setHelpName("%s", "moneyGump");
    setIdle(1);
    theMoneyGump = this;
}

MoneyGump::~MoneyGump()
{
    // A newer readout may have taken the pointer over; it must not be cleared then.
    if (theMoneyGump == this)
        theMoneyGump = nullptr;
}

void MoneyGump::refresh()
{
    clear();
    // The text is already cleared, so in the editor, in the blank half of a flash or before the
    // first reading nothing is shown.
    if (!inEditorMode && !blank && shownValue >= 0) {
        // Up to 1000 the letter is r, from 1001 to 2000 y, above that w.
        char colour = shownValue <= 1000 ? 'r' : shownValue > 2000 ? 'w' : 'y';
        char text[64];
        snprintf(text, sizeof text, "~3~E~%c%d~[I%d.3]", colour, shownValue, (int)TYPE_FORT_GUMP);
        addMarkup(text);
        fitSize(2, 0);
    }
    invalidate();
}

void MoneyGump::flash()
{
    // Ten steps, blank whenever the remaining count is odd: it starts with a blank at 9 and ends
    // visible at 0.
    flashCount = 10;
    nextFlashTime = frameGameTime + 0.15;
}

void MoneyGump::idle()
{
    int target = (int)getMoney(myPlayerId());
    // The first reading and all readings in a fort jump straight to the amount; otherwise the
    // display walks there one step per idle.
    int next = inFortMode || shownValue < 0 ? target : moneyDisplayStep(shownValue, target);
    bool changed = next != shownValue;
    shownValue = next;
    if (flashCount > 0 && frameGameTime >= nextFlashTime) {
        --flashCount;
        nextFlashTime = frameGameTime + 0.15;
        blank = (flashCount & 1) != 0;
        changed = true;
    }
    if (changed)
        refresh();
}

FloatingAmountGump::FloatingAmountGump(int amount) : StyleLabelGump(0, 0, 0, 0)
{
    flags |= GF_SHOWN;
    char text[64];
    snprintf(text, sizeof text, "~3~E~y%d~[IfortGump.3]", amount);
    addMarkup(text);
    fitSize(0, 0);
    depth = -40;
    flags |= GF_OWN_DEPTH;
    // Taken here so that the first idle measures the time since creation.
    lastTime = frameGameTime;
    setIdle(1);
}

void FloatingAmountGump::idle()
{
    float dt = (float)(frameGameTime - lastTime);
    lastTime = frameGameTime;
    Gump* p = parent;
    // This move still uses the speed from before the acceleration below.
    float ny = y + speed;
    speed += acceleration * dt;
    // Once the text has left the screen at the top or bottom it is removed, and must not be moved
    // after that.
    if (ny + height < 0 || ny > (float)screenH()) {
        kill();
        return;
    }
    moveTo(x, ny, p);
}

void showMoneyText(int amount, int sx, int sy, int sid)
{
    if (!ROOT_PARENT)
        return;
    FloatingAmountGump* g = new FloatingAmountGump(amount);
    g->push((float)sx, (float)sy, ROOT_PARENT, 0);
    // Sid 0 leaves the text free of any squid.
    if (sid)
        g->anchorToSquid(sid);
}

void refreshVormPowerDisplay()
{
    if (!theMoneyGump)
        return;
    // The depth is put back after the text is rebuilt, so the readout keeps its place among the
    // gumps.
    int d = theMoneyGump->depth;
    theMoneyGump->refresh();
    theMoneyGump->setDepth(d);
}

void flashVormPowerDisplay()
{
    if (theMoneyGump)
        theMoneyGump->flash();
}

void notifyContentsChanged(int sid, intptr_t a, intptr_t b)
{
    for (int i = 1; i < MAX_GUMPS; ++i) {
        // The cast gives null for empty entries and other kinds of gump. With a equal to 0 no
        // single form is named and the grid is rebuilt regardless; otherwise a is a form's sid and
        // the grid checks it against its mask.
        SlotGridGump* g = dynamic_cast<SlotGridGump*>(Gump::gumpTable[i]);
        if (g && !g->isDead() && g->trackedSid == sid && a == 0)
            g->requestLayout();
        else if (g && !g->isDead() && g->trackedSid == sid)
            g->handleEvent(Cmd::ContentsChanged, a, b);
    }
}

// ------------------------------------------------------------ notices

namespace {

class CellNotice : public StyleLabelGump {
public:
    CellNotice() : StyleLabelGump(0, 0, 0, 0)
    {
        flags |= GF_SHOWN;
        // The notice removes itself after 2 units of game time.
        endTime = frameGameTime + 2.0;
        depth = zoLOOKGUMP;
        flags |= GF_OWN_DEPTH;
        setIdle(1);
    }
    void idle() override
    {
        if (frameGameTime >= endTime)
            kill();
    }
    double endTime;
};

}  // namespace

void showTextAtCell(const char* markup, int sx, int sy)
{
    if (!ROOT_PARENT)
        return;
    CellNotice* g = new CellNotice();
    g->addMarkup(translate(markup));
    g->fitSize(4, 2);
    g->push((float)sx, (float)sy, ROOT_PARENT, 0);
}

// ------------------------------------------------------------ production window

void restockTeleportSupply()
{
    // Works in three passes: forms the deck no longer supports are removed, missing ones are
    // added, and the remaining set is numbered afresh.
    int me = myPlayerSid();
    if (!me)
        return;
    Deck* deck = myDeck();
    bool home = playerHasHome(myPlayerId());
    ContentIterator it;
    for (it.first(me); it.sid; it.next()) {
        ContentForm* c = it.getContent();
        if (!c || !(c->getListFlags() & CFF_TELEPORT))
            continue;
        int type = c->getContentType();
        bool bridge = typeOf(type).genus & gBRIDGE;
        const DeckEntry* e = deck ? deck->findEntry(type) : nullptr;
        // Bridges depend on the home alone. Other types go when the deck has no entry for them, or
        // has none remaining while noProducerNeeded is off. Without a deck, all types other than
        // bridges go.
        bool drop = bridge ? !home : (!e || (e->numRemaining == 0 && !noProducerNeeded));
        if (drop) {
            // The cursor lets go of the piece before its form is destroyed.
            if (c->getListFlags() & CFF_HELD)
                cancelCursorPiece();
            c->destroy(0);
        }
    }
    if (!deck)
        return;
    int slot = 0;
    for (int i = 0; i < deck->totalEntries; ++i) {
        int type = deck->entry[i].type;
        if (!type || deck->entry[i].power < 0)
            continue;
        // A form already in the supply stays, and with it its value.
        if (findContainedType(me, CFF_TELEPORT, type, 0))
            continue;
        int sid = addContent(me, type, 0, CFF_TELEPORT, pfCLIENT_POP, 3);  // q: canon 0
        // Only provisional, since slot counts just the added forms; the last loop gives the final
        // order.
        if (ContentForm* c = contentFormAt(sid))
            c->setOrder(slot);
        ++slot;
    }
    // Slots follow the deck's order.
    int order = 0;
    // Kept and new forms are numbered together from 0 without gaps, so the grid gets exactly as
    // many slots as there are forms.
    for (it.first(me); it.sid; it.next())
        if (ContentForm* c = it.getContent(); c && (c->getListFlags() & CFF_TELEPORT))
            c->setOrder(order++);
}

ProductionWindow::ProductionWindow() : Gump(GK_PLAIN, 40, (float)screenH(), GF_SHOWN | GF_COMMANDS)
{
    theProductionWindow = this;
    bridgeCapacity = 2 * bridgeSupplyCount + 2;

    header = new FrameGump(40, 23, FS_TEXTURED | FS_EDGES, GF_SHOWN, TYPE_FORT_GUMP, 2);
    header->push(0, 0, this, 0);
    money = new MoneyGump();
    money->relDepth = -4;  // in front of the header bar
    money->push(0, 2, this, 0);

    // With a capacity of 6 this is 3 rows of 18 plus 4, that is 58; the grid of 54 sits two pixels
    // lower inside it.
    bridgeFrame = new FrameGump(40, (float)(bridgeCapacity / 2 * 18 + 4), FS_TEXTURED | FS_EDGES, GF_SHOWN,
                                TYPE_FORT_GUMP, 0);
    bridgeFrame->push(0, 24, this, 0);
    bridgeGrid = new SlotGridGump(2, bridgeCapacity / 2, CFF_BRIDGE_SUPPLY);
    // Bridge slots keep fixed places, and the set scale draws the pieces at one size instead of
    // fitting each to its cell.
    bridgeGrid->fixedGrid = true;
    bridgeGrid->cellScale = 0.63f;
    bridgeGrid->setSize(40, (float)(bridgeCapacity / 2 * 18));
    bridgeGrid->setLookMessage("%s", translate("Production Window"));
    bridgeGrid->setHelpName("%s", "teleportView");
    bridgeGrid->push(0, 26, this, 0);

    float ty = bridgeFrame->y + bridgeFrame->height;
    // The height of 250 is provisional; push stretches frame and grid to the window's end.
    teleportFrame = new FrameGump(40, 250, FS_TEXTURED | FS_EDGES, GF_SHOWN, TYPE_FORT_GUMP, 0);
    teleportFrame->push(0, ty, this, 0);
    teleportGrid = new SlotGridGump(1, 6, CFF_TELEPORT);
    teleportGrid->setSize(40, 250);
    teleportGrid->setLookMessage("%s", translate("Production Window"));
    teleportGrid->setHelpName("%s", "teleportView");
    teleportGrid->push(0, ty + 2, this, 0);

    scroll = new Gump(GK_PLAIN, 40, 0, GF_SHOWN);
    scroll->push(0, 21, this, 0);
    setIdle(1);
}

ProductionWindow::~ProductionWindow()
{
    if (theProductionWindow == this)
        theProductionWindow = nullptr;
    delete[] refillTimes;
}

void ProductionWindow::push(float px, float py, Gump* p, int pushFlags)
{
    Gump::push(px, py, p, pushFlags);
    float w = width;
    // Runs on each push, so the parts follow a change of the window's width.
    for (Gump* g : {header, (Gump*)bridgeFrame, (Gump*)teleportFrame}) {
        if (g && !g->isDead()) {
            g->setSize(w, g->height);
            g->invalidate();
        }
    }
    if (teleportFrame && teleportGrid) {
        // Whatever lies below the frame's top: in a window 480 high with the frame at 82, the
        // frame gets 398 and the grid 394.
        float h = height - teleportFrame->y;
        teleportFrame->setSize(w, h > 0 ? h : 0);
        float gh = h - 4;
        Gump* gp = teleportGrid->parent;
        float gx = teleportGrid->x, gy = teleportGrid->y;
        if (!teleportGrid->isVoid())
            teleportGrid->unlink();
        // The size has to be set between unlink and push, because the push lays the cells out from
        // it.
        teleportGrid->setSize(w, gh > 0 ? gh : 0);
        teleportGrid->push(gx, gy, gp ? gp : this, 0);
    }
    if (bridgeGrid) {
        Gump* gp = bridgeGrid->parent;
        float gx = bridgeGrid->x, gy = bridgeGrid->y;
        if (!bridgeGrid->isVoid())
            bridgeGrid->unlink();
        bridgeGrid->setSize(w, bridgeGrid->height);
        bridgeGrid->push(gx, gy, gp ? gp : this, 0);
    }
    if (money && !money->isVoid()) {
        money->unlink();
        money->push(0, 2, this, 0);  // on top
    }
}

void ProductionWindow::followPlayerSquid()
{
    int me = myPlayerSid();
    // track rebuilds the grid, so it is called only when the squid really changed.
    if (bridgeGrid && bridgeGrid->trackedSid != me)
        bridgeGrid->track(me);
    if (teleportGrid && teleportGrid->trackedSid != me)
        teleportGrid->track(me);
}

int ProductionWindow::handleEvent(uint32_t event, intptr_t p1, intptr_t p2)
{
    int me = myPlayerSid();
    if (isCommandEvent(event, Cmd::SelectBridge)) {
        int sid = 0;
        // p1 is a slot number, not a sid. The loop ends with sid 0 when no bridge piece has that
        // order, and then nothing is picked up.
        for (int n = 0; (sid = findContained(me, CFF_BRIDGE_SUPPLY, 0, n)) != 0; ++n)
            if (ContentForm* c = contentFormAt(sid); c && c->getOrder() == (int)p1)
                break;
        if (sid) {
            pickUpPiece(sid, 0);
            playUiSound("getPiece.wav");
        }
        return 1;
    }
    if (isCommandEvent(event, Cmd::CanonGumpSelected)) {
        ContentForm* c = contentFormAt((int)p1);
        // The click is used up without effect when the form is gone, is already held, or the
        // cursor is busy.
        if (!c || (c->getListFlags() & CFF_HELD) || cursorBusy())
            return 1;
        bool teleport = c->getListFlags() & CFF_TELEPORT;
        // The cell may have been replaced since the click; notices then appear at the origin.
        Gump* cell = Gump::bySerial((int)p2);
        GumpPoint at = cell ? cell->absolutePosition() : GumpPoint{0, 0};
        // Price and count are tested for teleport pieces only; bridge pieces can be taken at any
        // amount of money.
        if (teleport && !c->isAffordable()) {
            flashVormPowerDisplay();
            showTextAtCell("~0~w~ENot enough Vorm Power to build this", at.x, at.y);
            return 1;
        }
        if (teleport && useProductTimers && c->getValue() == 0) {
            showTextAtCell("~0~w~ENone in inventory", at.x, at.y);
            return 1;
        }
        if (typeOf(c->getContentType()).genus != 0) {
            pickUpPiece((int)p1, teleport ? 0x41 : 1);
            playUiSound("getPiece.wav");
        }
        return 1;
    }
    if (isCommandEvent(event, Cmd::FlushStuffGump)) {
        destroyContentsWithFlags(me, CFF_TELEPORT);
        return 1;
    }
    if (isCommandEvent(event, Cmd::ModeChange)) {
        if (inFortMode || inBattleMode) {
            followPlayerSquid();
            if (p1 == 1)
                restockTeleportSupply();
        }
        // Answers 0 so that the mode change does not count as used up here.
        return 0;
    }
    if ((event & EVENT_CODE_MASK) == EVENT_RIGHT_BUTTON && FullTime::isPaused())
        return 0;
    return Gump::handleEvent(event, p1, p2);
}

// The order matters: the deck and the tracked squid are brought up to date first, then the stock
// is changed, and the grids are rebuilt at most once each at the end.
void ProductionWindow::idle()
{
    if (!(inFortMode || inBattleMode || inMetamapMode))
        return;
    int me = myPlayerSid();
    if (!inMetamapMode && !me)
        return;
    int myId = myPlayerId();
    double now = frameGameTime;

    // Static, so it is shared by successive windows: a new window does not rebuild the deck unless
    // the count has moved on.
    static int lastDeckChange = -1;
    // Decks exist in a fort and a battle only; the meta map keeps the
    // request for the next fort.
    if (deckChangeCount != lastDeckChange && (inFortMode || inBattleMode)) {
        rebuildDeck(myId);
        restockTeleportSupply();
        lastDeckChange = deckChangeCount;
    }
    if (!inEditorMode)
        followPlayerSquid();
    bool home = playerHasHome(myId);
    // Acts only on the step from having a home to having none, and removes the bridge supply then.
    if (!inEditorMode && hadHome && !home)
        destroyContentsWithFlags(me, CFF_BRIDGE_SUPPLY);
    hadHome = home;

    bool bridgesChanged = false, teleportsChanged = false;
    Player* p = getPlayer(myId);
    bool ai = p && (p->flags & PF_IS_AI);
    if (me && !ai && (home || inEditorMode) && (noBridgeWait || now >= nextBridgeTime)) {
        // The next time is set even when the supply is full, so a slot freed later may wait for
        // the rest of the interval.
        nextBridgeTime = now + bridgeDrawRate;
        int have = countContained(me, CFF_BRIDGE_SUPPLY, 0);
        if (have < bridgeCapacity) {
            int canon;
            int fixedCanon = configInt("alwaysUseBridgeCanon");
            bool zeroPresent = false;
            for (int n = 0, sid; (sid = findContained(me, CFF_BRIDGE_SUPPLY, 0, n)) != 0; ++n)
                if (ContentForm* c = contentFormAt(sid); c && c->getQ() == 0)
                    zeroPresent = true;
            // A nonzero setting decides the canon. Otherwise draws 0, 5, 10 and so on give canon 0
            // unless one is already in the supply, and the rest are picked by weight.
            if (fixedCanon)
                canon = fixedCanon;
            else if (bridgeDrawCount % 5 == 0 && !zeroPresent)
                canon = 0;
            else
                canon = weightedCanonPick((int)randomInt(10000));
            ++bridgeDrawCount;
            // The first free slot.
            int slot = 0;
            // Looks for the lowest order no piece holds: with 0, 1 and 3 taken, the new piece goes
            // to 2. The capacity test above leaves at least one free.
            for (; slot < bridgeCapacity; ++slot) {
                bool taken = false;
                for (int n = 0, sid; (sid = findContained(me, CFF_BRIDGE_SUPPLY, 0, n)) != 0; ++n)
                    if (ContentForm* c = contentFormAt(sid); c && c->getOrder() == slot)
                        taken = true;
                if (!taken)
                    break;
            }
            int sid = addContent(me, TYPE_BRIDGE, canon, CFF_BRIDGE_SUPPLY, pfCLIENT_POP, 0);
            if (ContentForm* c = contentFormAt(sid)) {
                c->setQ(canon);
                c->setOrder(slot);
                c->setDeadline(60);
            }
            bridgesChanged = true;
        }
    }
    if (me && !inEditorMode) {
        for (int n = 0, sid; (sid = findContained(me, CFF_BRIDGE_SUPPLY, 0, n)) != 0; ++n) {
            ContentForm* c = contentFormAt(sid);
            // A held piece does not age; it is looked at again once it is put back.
            if (!c || (c->getListFlags() & CFF_HELD) || !c->isDue())
                continue;
            int v = c->getValue();
            if (v == 0) {
                // The value is the piece's age: 0 goes to 1 and, after a further deadline, to 2,
                // where it stays. With simpleBridgeReplace it goes from 0 to 2 at once.
                c->setValue(configInt("simpleBridgeReplace") ? 2 : 1);
                c->setDeadline(60);
                bridgesChanged = true;
            } else if (v == 1) {
                c->setValue(2);
                bridgesChanged = true;
            }
        }
    }
    if (me && useProductTimers) {
        if (!refillTimes) {
            // Allocated on first use and freed by the destructor. The zeros make the first refill
            // of a type due at once.
            refillTimes = new double[MAX_TYPES];
            for (int i = 0; i < MAX_TYPES; ++i)
                refillTimes[i] = 0;
        }
        int speed = configInt("gameSpeed");
        double wait = speed >= 2 ? 8 : speed == 1 ? 15 : 30;
        ContentIterator it;
        for (it.first(me); it.sid; it.next()) {
            ContentForm* c = it.getContent();
            if (!c || !(c->getListFlags() & CFF_TELEPORT))
                continue;
            int type = c->getContentType();
            if (!isTypeAllowed(type)) {
                c->destroy(0);
                teleportsChanged = true;
                continue;
            }
            if (type < 0 || type >= MAX_TYPES || now < refillTimes[type])
                continue;
            int v = c->getValue() + 1;
            // A limit of 0 or less means none, apart from the ceiling of 255 below.
            if (inventoryLimit > 0 && v > inventoryLimit)
                v = inventoryLimit;
            if (v > 255)
                v = 255;
            if (v != c->getValue()) {
                c->setValue(v);
                teleportsChanged = true;
            }
            // The wait starts again even when the count was already at its limit. In the editor
            // there is no wait.
            refillTimes[type] = inEditorMode ? now : now + wait;
        }
    }
    float m = getMoney(myId);
    // A negative lastMoney means there is no earlier reading to compare with.
    if (me && lastMoney >= 0 && m != lastMoney) {
        ContentIterator it;
        for (it.first(me); it.sid; it.next())
            if (ContentForm* c = it.getContent(); c && (c->getListFlags() & CFF_TELEPORT)) {
                float cost = typeOf(c->getContentType()).cost;
                // Only crossing a price matters: at cost 300, going from 290 to 310 rebuilds the
                // grid, from 290 to 295 does not.
                if ((lastMoney < cost) != (m < cost))
                    teleportsChanged = true;
            }
    }
    lastMoney = m;
    if (teleportsChanged && teleportGrid)
        teleportGrid->close(teleportGrid->trackedSid);
    if (bridgesChanged && bridgeGrid)
        bridgeGrid->close(bridgeGrid->trackedSid);
}

// Resets the draw count and installs the hooks through which the contents read a player's money
// and the damage code refreshes the readout.
void combatGumpInit()
{
    bridgeDrawCount = 0;
    // The contents ask the players' Vorm Power to tell what is affordable.
    formServices.money = [](int playerId) { return (double)getMoney(playerId); };
    damageableServices.refreshVormPowerDisplay = refreshVormPowerDisplay;
}
