/*
 * Lays out the game's root screen: three bars divide it into the play area, the panels on the left
 * and the chat window at the bottom. When a bar is pushed to a new place it reports this to the
 * root, which recomputes the play area, and then fits the gumps attached to it; an attached bar
 * does the same in turn. The play area is kept in shared globals, which the hit tests and the
 * sound functions read. Mode changes and chat commands work by moving the bars. The last functions
 * install the screen as the root gump, either carrying over the old root's other children or
 * starting afresh.
 */
#include "screens/ubergump.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/VeltType.h"
#include "display/Renderer.h"
#include "display/Screen.h"
#include "display/palette.h"
#include "display/pointers.h"
#include "gumps/FrameGump.h"
#include "gumps/ShapeGump.h"
#include "net/state.h"
#include "screens/CombatGump.h"
#include "screens/battleStatus.h"
#include "screens/chatgump.h"
#include "screens/commandTable.h"
#include "screens/minimap.h"
#include "shell/BaseFile.h"
#include "shell/InputQueue.h"
#include "shell/xlat.h"
#include "shell/trace.h"
#include "gumps/MenuGump.h"

// The same area as playArea, stored as edges and then as position and size. The right and bottom
// edges lie just outside the area.
PlayArea playAreaRect = {0, 0, 640, 480, 0, 0, 640, 480};
int swapLeftRightSpeakers = 0;

// The source values: barMoved changes these, and publishPlayArea derives the rectangles from them.
// A change must be followed by that call or the copies go stale.
int playX = 0, playY = 0, playWidth = 640, playHeight = 480;
PlayRect playArea = {0, 0, 640, 480};
PlayRectF playAreaF = {0, 0, 640, 480};
PlayRect lowerLeftPanel = {0, 400, 80, 480};
// Height of the chat bar before it was hidden, used to bring it back to the same place.
int savedChatBarY = 0;
// Read by the UberGump constructor, so it has to be set before the screen is built; an empty name
// gives no background.
char backgroundName[80] = "";
int secondTextureFrame = 0;

namespace {

int screenW() { return drawWidth > 0 ? drawWidth : 640; }
int screenH() { return drawHeight > 0 ? drawHeight : 480; }

bool isCommandEvent(uint32_t event, CommandId id) { return (event & EVENT_CODE_MASK) == (id & EVENT_CODE_MASK); }

void publishPlayArea()
{
    playArea = PlayRect{playX, playY, playX + playWidth, playY + playHeight};
    playAreaF = PlayRectF{(float)playArea.left, (float)playArea.top, (float)playArea.right, (float)playArea.bottom};
    playAreaRect = PlayArea{playArea.left, playArea.top, playArea.right, playArea.bottom,
                            playX, playY, playWidth, playHeight};
}

}  // namespace

// ------------------------------------------------------------ play area

// The renderer and the tests read playAreaRect, which the root
// screen keeps equal to playArea.
int isInPlayArea(int x, int y)
{
    const PlayArea& pa = playAreaRect;
    return x >= pa.x0 && x < pa.x1 && y >= pa.y0 && y < pa.y1;
}

// Allows 40 pixels at the sides and 30 above and below, edges included: the default area accepts x
// from -40 to 680 and y from -30 to 510.
int isNearPlayArea(int x, int y)
{
    const PlayArea& pa = playAreaRect;
    return x >= pa.x0 - 40 && x <= pa.x1 + 40 && y >= pa.y0 - 30 &&
           y <= pa.y1 + 30;
}

// Tests for overlap, not for full containment, after moving each edge of the area inwards by m.
// With m = 10 the default area runs from 10 to 630 across, so a rectangle from 0 to 10 merely
// touches it and fails, while one from 0 to 11 passes in x. Reversed rectangles and a margin that
// uses up the area give 0.
int isRectInPlayArea(int x0, int y0, int x1, int y1, int m)
{
    const PlayArea& pa = playAreaRect;
    int left = pa.x0 + m, right = pa.x1 - m;
    int top = pa.y0 + m, bottom = pa.y1 - m;
    if (right < left || bottom < top)
        return 0;
    if (x1 < x0 || y1 < y0)
        return 0;
    if (x1 <= left || x0 >= right || y1 <= top || y0 >= bottom)
        return 0;
    return 1;
}

static long long clampSound(long long v) { return v < -10000 ? -10000 : v > 10000 ? 10000 : v; }

// Pan grows with the square of the distance from the middle, so it changes little near the centre.
// In the default area half the width is 320; x = 480 is 160 off centre and gives 160 * 160 * 10000
// / 102400 = 2500, and x = 640 gives the full 10000. The height plays no part.
int soundPanFor(int x, int)
{
    const PlayArea& pa = playAreaRect;
    long long a = (pa.x1 - pa.x0) / 2;
    // An area less than two pixels wide has a half width of 0, which would be divided by below.
    if (a <= 0)
        return 0;
    long long c = x - a - pa.x0;
    if (swapLeftRightSpeakers)
        c = -c;
    long long pan = c * c * 10000 / (a * a);
    // Squaring loses the side, so the sign is put back here; left is negative unless the speakers
    // are swapped.
    return (int)clampSound(c < 0 ? -pan : pan);
}

// Zero in the middle of the area and falling with the squared distance. Both axes are measured
// against half the width: in the default area (640, 240) gives -1000 and the corner (640, 480)
// gives -1562. Far points stop at -10000.
int soundVolumeFor(int x, int y)
{
    const PlayArea& pa = playAreaRect;
    long long a = (pa.x1 - pa.x0) / 2;
    if (a <= 0)
        return 0;
    long long c = x - a - pa.x0;
    long long e = y + (pa.y0 - pa.y1) / 2 - pa.y0;
    return (int)clampSound((c * c + e * e) * -1000 / (a * a));
}

// ------------------------------------------------------------ edge bars

EdgeBarGump::EdgeBarGump(int flags_, float w, float h, uint32_t style, int texType, int texFrame)
    : FrameGump(w, h, style, GF_SHOWN | GF_CLICKS | GF_NO_CLAMP | GF_NO_FULL_REDRAW, texType, texFrame),
      edgeFlags(flags_)
{
    setDialog(1);
}

// Takes the first free slot, marked by serial 0. The serial is stored instead of the pointer, so a
// gump that has died since is simply not found by placeSlaves. Slaves are placed in the order in
// which they were attached.
void EdgeBarGump::attach(Gump* slave, int placement)
{
    int i = 0;
    while (i < MAX_SLAVE && slaves[i].serial)
        ++i;
    QM_ASSERT(i<MAX_SLAVE);
    if (i >= MAX_SLAVE || !slave)
        return;
    slaves[i] = Slave{slave->serial, placement};
    slave->flags |= GF_NO_FULL_REDRAW;
}

// Moves the bar and everything that depends on it. A hidden bar takes its new position but neither
// reports it nor places its slaves, so it must be shown before it is moved.
void EdgeBarGump::push(float px, float py, Gump* newParent, int pushFlags)
{
    Gump::killExclusive();
    // Read before the base push replaces y; placeSlaves needs the difference for slaves that shift
    // or grow with the bar.
    float oldY = y;
    Gump::push(px, py, newParent, pushFlags);
    if (!(flags & GF_SHOWN))
        return;
    if (edgeFlags & EB_STRETCH_RIGHT)
        setSize((float)screenW() - x, height);
    // The report goes out before the slaves are placed, so the root has already published the new
    // play area when they are laid out.
    bubbleEvent(Cmd::WhammyBarMove, serial, 0);
    placeSlaves(oldY);
}

// Takes each living slave out of the tree, works out its rectangle from the placement flags and
// pushes it back under the same parent. The flags are applied in a fixed order, so a later one can
// override the position or size set by an earlier one.
void EdgeBarGump::placeSlaves(float oldY)
{
    for (const Slave& s : slaves) {
        if (!s.serial)
            continue;
        Gump* g = Gump::bySerial(s.serial);
        if (!g || g->isDead())
            continue;
        Gump* p = g->parent;
        if (!g->isVoid())
            g->unlink();
        float sx = g->x, sy = g->y, sw = g->width, sh = g->height;
        int f = s.placement;
        // The right edge meets the bar: a slave at x = 0 with the bar at 80 becomes 80 wide.
        if (f & SLAVE_END_AT_BAR_X)
            sw = x - sx;
        if (f & SLAVE_END_AT_BAR_Y) {
            // A slave that follows the bar keeps its height, unless SLAVE_HEIGHT_FIRST asks for it
            // to be computed from the top as it was before the shift.
            if (!(f & SLAVE_FOLLOW_Y) || (f & SLAVE_HEIGHT_FIRST))
                sh = y - sy;
            if (f & SLAVE_FOLLOW_Y)
                sy += y - oldY;
        }
        if (f & SLAVE_RIGHT_OF_BAR) {
            sx = x + width;
            sw = (float)screenW() - sx;
        }
        if (f & SLAVE_BELOW_BAR) {
            sy = y + height;
            // Either the height changes by the distance the bar moved, or the slave fills the rest
            // of the screen: with the bar at 384, 5 high, on a 480 screen it starts at 389 and is
            // 91 high.
            if (f & SLAVE_GROW_Y)
                sh += y - oldY;
            else
                sh = (float)screenH() - sy;
        }
        g->setSize(sw, sh);
        // If the slave is itself a bar, this push runs EdgeBarGump::push and places that bar's own
        // slaves as well.
        g->push(sx, sy, p ? p : parent, 0);
    }
}

void EdgeBarGump::endDrag()
{
    flags &= ~GF_MOUSE_MOVE;
    if (Gump::mouseCapture == this)
        Gump::mouseCapture = nullptr;
}

// A left press inside a draggable bar starts a drag and the release ends it. A release without a
// drag goes on to the frame.
int EdgeBarGump::handleEvent(uint32_t event, intptr_t ex, intptr_t ey)
{
    uint32_t code = event & EVENT_CODE_MASK;
    if (code == EVENT_LEFT_BUTTON) {
        if (event & EVENT_RELEASE) {
            if (dragging()) {
                endDrag();
                return 1;
            }
        } else if (edgeFlags & (EB_DRAG_X | EB_DRAG_Y)) {
            GumpRect r = screenRect();
            if (ex >= r.x1 && ex < r.x2 && ey >= r.y1 && ey < r.y2) {
                // The bar is just a few pixels thick, so the mouse is captured to keep the moves
                // coming when the pointer leaves it.
                captureMouse();
                flags |= GF_MOUSE_MOVE;
                return 1;
            }
        }
    }
    if (isCommandEvent(event, Cmd::CursorOver)) {
        // The vertical direction is tested first, as in mouseMove, so the pointer shape agrees
        // with the way the bar will move.
        if (edgeFlags & EB_DRAG_Y) {
            setMousePointer(5);
            return 1;
        }
        if (edgeFlags & EB_DRAG_X) {
            setMousePointer(4);
            return 1;
        }
    }
    return FrameGump::handleEvent(event, ex, ey);
}

void EdgeBarGump::mouseMove(uint32_t event, int mx, int my)
{
    if (!dragging())
        return FrameGump::mouseMove(event, mx, my);
    if (!noMenuOpen())
        return;
    if (edgeFlags & EB_DRAG_Y) {
        // The offset of 2 keeps the pointer on the middle row of a 5-pixel bar. With minY = 25, a
        // pointer at 10 gives 8, which is raised to 25.
        int ny = my - 2;
        if (edgeFlags & EB_LIMIT_Y)
            ny = ny < minY ? minY : ny > maxY ? maxY : ny;
        moveTo(x, (float)ny, nullptr);
    } else if (edgeFlags & EB_DRAG_X) {
        int nx = mx - 2;
        if (edgeFlags & EB_LIMIT_X)
            nx = nx < minX ? minX : nx > maxX ? maxX : nx;
        moveTo((float)nx, y, nullptr);
    }
}

// ------------------------------------------------------------ the root screen

static void addPanel(UberGump* u, Gump* g)
{
    g->flags |= GF_NO_CLAMP;
    g->push(0, 0, u, 0);
}

UberGump::UberGump() : Gump(GK_PLAIN, 0, 0, GF_SHOWN | GF_COMMANDS)
{
    int w = screenW(), h = screenH();
    defaultTextureType = TYPE_FORT_GUMP;
    defaultTextureFrame = 0;
    secondTextureFrame = 2;

    leftBar = new EdgeBarGump(0, 5, (float)h, 0x3400000, TYPE_FORT_GUMP, 1);
    leftBar->push(80, 0, this, 0);
    panelBar = new EdgeBarGump(0, 80, 5, 0x2A00000, TYPE_FORT_GUMP, 1);
    panelBar->push(0, 400, this, 0);
    chatBar = new EdgeBarGump(EB_DRAG_Y | EB_STRETCH_RIGHT, (float)w, 5, 0x2A00000, TYPE_FORT_GUMP, 0);
    chatBar->push(85, (float)(h - 96), this, 0);

    minimap = new MinimapGump();
    addPanel(this, minimap);
    productionWindow = new ProductionWindow();
    addPanel(this, productionWindow);
    battleStatusWindow = createBattleStatusWindow((float)screenW(), (float)screenH());
    addPanel(this, battleStatusWindow);
    chatWindow = new ChatGump();
    chatWindow->setLookMessage("%s", translate("Chat Window"));
    chatWindow->setHelpName("%s", "chatView");
    addPanel(this, chatWindow);

    // The left bar also controls the other two bars, and they are attached before the panels. The
    // minimap hangs on two bars: the left one sets its width, the panel bar its top and height.
    leftBar->attach(panelBar, SLAVE_END_AT_BAR_X);
    leftBar->attach(chatBar, SLAVE_RIGHT_OF_BAR);
    leftBar->attach(minimap, SLAVE_END_AT_BAR_X);
    leftBar->attach(productionWindow, SLAVE_END_AT_BAR_X);
    leftBar->attach(battleStatusWindow, SLAVE_END_AT_BAR_X);
    leftBar->attach(chatWindow, SLAVE_RIGHT_OF_BAR);
    panelBar->attach(minimap, SLAVE_BELOW_BAR);
    panelBar->attach(productionWindow, SLAVE_END_AT_BAR_Y);
    panelBar->attach(battleStatusWindow, SLAVE_END_AT_BAR_Y);
    chatBar->attach(chatWindow, SLAVE_BELOW_BAR);

    // The limits hold for dragging. Moves made by the code may go past them: modeChange puts the
    // left bar at 170, and hiding the chat bar sends it to the bottom of the screen.
    leftBar->edgeFlags |= EB_LIMIT_X;
    leftBar->minX = 60;
    leftBar->maxX = 130;
    panelBar->edgeFlags |= EB_LIMIT_Y;
    panelBar->minY = h - 123;
    panelBar->maxY = h;
    chatBar->edgeFlags |= EB_LIMIT_Y;
    chatBar->minY = 25;
    chatBar->maxY = h - 25;

    Gump::flushKillList();
    for (EdgeBarGump* bar : {leftBar, panelBar, chatBar}) {
        // The earlier pushes ran before anything was attached, so each bar is moved to its own
        // position once more to place its slaves.
        bar->moveTo(bar->x, bar->y, nullptr);
        Gump::flushKillList();
    }

    if (backgroundName[0]) {
        BackgroundGump* bg = new BackgroundGump(backgroundName);
        background = bg;
        bg->push(0, 0, this, 0);
        // These three names are plain pictures. Another name also loads a palette if its file
        // exists ("abc" looks for d\abc.col) and makes the background modal with a command of its
        // own.
        if (strcasecmp(backgroundName, "defeat") && strcasecmp(backgroundName, "titleMenu") &&
            strcasecmp(backgroundName, "victory")) {
            char palette[96];
            snprintf(palette, sizeof palette, "d\\%s.col", backgroundName);
            if (whereIsFile(palette) != FILE_MISSING)
                loadPalette(palette, 1);
            bg->setCommand(Cmd::GoMultiplayer, 0, 0);
            bg->setModal(1);
            bg->setDepth(-100);
        }
    }
}

UberGump::~UberGump() {}

// Updates the play area from the bar that moved. With the left bar at 80 and 5 wide the area
// starts at 85 and is 555 wide on a 640 screen; the top of the chat bar is its height. The null
// tests matter because the first bars report while the constructor has yet to make the others.
void UberGump::barMoved(int barSerial)
{
    int w = screenW(), h = screenH();
    if (leftBar && barSerial == leftBar->serial) {
        playX = (int)(leftBar->x + leftBar->width);
        playWidth = w - playX;
        markScreenRectDirty(0, 0, playX + 1, h, 0);
        markScreenRectDirty(playX, playY, playWidth, h - playY, 0);
    } else if (chatBar && barSerial == chatBar->serial) {
        playHeight = (int)chatBar->y;
        // With the chat bar at the bottom edge there is nothing below it to redraw.
        if (playHeight < h)
            markScreenRectDirty(0, playHeight, w, h - playHeight, 0);
    }
    publishPlayArea();
    if (panelBar)
        lowerLeftPanel = PlayRect{0, (int)panelBar->y, (int)panelBar->width, h};
}

// Modes 1 and 3 show the minimap and production window, mode 4 the battle status in their place;
// another mode leaves the panels as they are. Gumps are shown before the bars move, because a
// hidden bar places no slaves.
void UberGump::modeChange(int mode)
{
    int h = screenH();
    if (mode == 1 || mode == 3) {
        setShown(leftBar, true);
        setShown(panelBar, true);
        setShown(minimap, true);
        setShown(productionWindow, true);
        setShown(battleStatusWindow, false);
        // At minus its own width the bar lies just off the screen, so playX becomes 0 and the play
        // area takes the full width.
        if (leftBar)
            leftBar->moveTo((mode == 3 || noProducerNeeded) ? 80.0f : -leftBar->width, leftBar->y, nullptr);
        if (panelBar)
            panelBar->moveTo(panelBar->x, (float)(h - 80), nullptr);
    } else if (mode == 4) {
        setShown(battleStatusWindow, true);
        setShown(minimap, false);
        setShown(productionWindow, false);
        if (leftBar)
            leftBar->moveTo(170, leftBar->y, nullptr);
        // The battle status window ends at the panel bar, so moving that bar to the bottom gives
        // it the whole height.
        if (panelBar)
            panelBar->moveTo(panelBar->x, (float)h, nullptr);
    }
    // Moving the bar to where it already is makes it stretch and place the chat window again.
    if (chatBar)
        chatBar->moveTo(chatBar->x, chatBar->y, nullptr);
    requestFullRedraw();
}

int UberGump::handleEvent(uint32_t event, intptr_t p1, intptr_t p2)
{
    int h = screenH();
    if (isCommandEvent(event, Cmd::ToggleBottomGump)) {
        if (chatBar) {
            bool above = chatBar->y < (float)h;
            // A p2 of 0 hides the chat bar, 2 toggles it, and other values show it.
            bool hide = p2 == 0 || (p2 == 2 && above);
            if (hide) {
                // The height is saved while the bar is still visible; a second hide must not
                // overwrite it with the bottom edge.
                if (above) {
                    savedChatBarY = (int)chatBar->y;
                    showChatInput(0);
                    chatBar->moveTo(chatBar->x, (float)h, nullptr);
                }
            } else if (!above) {
                chatBar->moveTo(chatBar->x, (float)savedChatBarY, nullptr);
            }
        }
        return Gump::handleEvent(event, p1, p2);
    }
    if (isCommandEvent(event, Cmd::WhammyBarMove) || isCommandEvent(event, Cmd::ToggleTradeGump)) {
        for (EdgeBarGump* bar : {leftBar, panelBar, chatBar})
            if (bar && bar->serial == (int)p1) {
                barMoved((int)p1);
                return 1;
            }
        return Gump::handleEvent(event, p1, p2);
    }
    if (isCommandEvent(event, Cmd::ModeChange)) {
        modeChange((int)p1);
        return 0;
    }
    if (isCommandEvent(event, Cmd::RequestGumpHeight)) {
        // p2 is the height wanted below the bar, and 5 is the bar itself: 91 on a 480 screen puts
        // it at 384.
        if (chatBar)
            chatBar->moveTo(chatBar->x, (float)(h - (int)p2 - 5), nullptr);
        return 1;
    }
    return Gump::handleEvent(event, p1, p2);
}

// Null when there is no root or the root is another kind of gump, so callers must test the result.
UberGump* uberGump() { return dynamic_cast<UberGump*>(ROOT_PARENT); }

static void installRoot(UberGump* u)
{
    // If the gump already holds a table slot, that slot is given up and uncounted, since it is
    // counted again below as the root.
    if (u->id > 0 && u->id < MAX_GUMPS && Gump::gumpTable[u->id] == u) {
        Gump::gumpTable[u->id] = nullptr;
        --Gump::numGumps;
    }
    // The root is never pushed under a parent, so its void flag is cleared by hand.
    u->flags &= ~GF_VOID;
    Gump::setRoot(u);
    ++Gump::numGumps;
}

void initUberGump()
{
    // The old root's children are taken off first (in their order, so that
    // pushing them back keeps it) and put under the new root once it is the
    // root, so that they keep their own depths.
    static Gump* moved[MAX_GUMPS];
    int count = 0;
    if (Gump* old = ROOT_PARENT) {
        // An old root screen keeps its own bars and panels: they die with it.
        UberGump* oldScreen = dynamic_cast<UberGump*>(old);
        auto ownPanel = [oldScreen](Gump* g) {
            if (!oldScreen)
                return false;
            for (Gump* p : {(Gump*)oldScreen->leftBar, (Gump*)oldScreen->panelBar, (Gump*)oldScreen->chatBar,
                            oldScreen->minimap, oldScreen->productionWindow, oldScreen->chatWindow,
                            oldScreen->battleStatusWindow, oldScreen->background})
                if (p == g)
                    return true;
            return false;
        };
        Gump* last = old->firstChild;
        while (last && last->next)
            last = last->next;
        for (Gump* c = last; c;) {
            // The neighbour is fetched before the unlink, which takes the gump out of the list
            // being walked.
            Gump* p = c->prev;
            if (!c->isDead() && !ownPanel(c) && count < MAX_GUMPS) {
                c->unlink();
                // The old root goes before the gump is pushed again: nothing
                // may reach it through the gump meanwhile.
                c->parent = nullptr;
                moved[count++] = c;
            }
            c = p;
        }
    }
    UberGump* u = new UberGump();
    installRoot(u);
    for (int i = 0; i < count; ++i)
        moved[i]->push(moved[i]->x, moved[i]->y, u, 0);
}

// Unlike initUberGump this carries nothing over. The kill list is flushed before the new screen is
// made, so the old root is gone by then, and table slot 0 is emptied for the new one.
void rebuildUberGump()
{
    if (Gump* old = ROOT_PARENT)
        old->kill();
    Gump::flushKillList();
    Gump::gumpTable[0] = nullptr;
    installRoot(new UberGump());
}

void uberGumpResetHook() {}
void contactListHookA() {}
void contactListHookB() {}
