/*
 * Keeps menus as gumps with a fixed array of items, measures them, draws them and turns a press
 * into a posted command or an opened child menu. addItem fills the array and layout derives the
 * row heights, the common item width and the full size that itemAt, draw and push work from. A
 * press goes through mouseMove, which sets the highlighted item, and handleEvent then acts on that
 * item. A child menu opens collapsed and idle brings it to full size. The free functions build
 * menus on a stack: a begin call puts one on top, the add calls change the top one, and a show
 * call or endMenu takes it off.
 */
#include "gumps/MenuGump.h"

#include <string>

#include "display/Screen.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/VeltType.h"
#include "display/Renderer.h"
#include "display/VFXDraw.h"
#include "display/colorTables.h"
#include "display/palette.h"
#include "display/shape.h"
#include "gumps/Markup.h"
#include "gumps/StyleText.h"
#include "gumps/markupItems.h"
#include "screens/commandTable.h"
#include "shell/InputQueue.h"
#include "shell/trace.h"

// Raised in init and lowered in the destructor, so each constructor has to run init exactly once
// for noMenuOpen to be right.
int MenuGump::liveMenus = 0;

enum : uint32_t {
    MENU_FRAME_STYLE = FS_TEXTURED | FS_EDGES,  // 0x3e00000
    BUTTON_TEXTURE_FRAME = 1,
};

static const char* const CHILD_MARK = " >";

static void playMenuSound(const char* name)
{
    gumpServices.playSound(name);
}

// The root's size, or the screen's while the root has none.
static int screenW()
{
    // A root without a width falls through to the draw surface, and 640 stands in when that has no
    // width either, so the clamping in push has a positive size to work with.
    if (ROOT_PARENT && ROOT_PARENT->width > 0)
        return (int)ROOT_PARENT->width;
    return drawWidth > 0 ? drawWidth : 640;
}
static int screenH()
{
    if (ROOT_PARENT && ROOT_PARENT->height > 0)
        return (int)ROOT_PARENT->height;
    return drawHeight > 0 ? drawHeight : 480;
}

// ------------------------------------------------------------ MenuGump

MenuGump::MenuGump(uint32_t mf)
    : FrameGump(0, 0, MENU_FRAME_STYLE, GF_SHOWN | GF_CLICKS, defaultTextureType, BUTTON_TEXTURE_FRAME)
{
    init(mf);
    layout();
}

// Entries are read in order. A text entry becomes an item; a child entry adds no item but hangs
// its gump on the item added last. If a conditional text entry is left out, the child entry after
// it would land on the item before, so both need the same condition.
MenuGump::MenuGump(std::initializer_list<MenuEntry> entries, uint32_t mf)
    : FrameGump(0, 0, MENU_FRAME_STYLE, GF_SHOWN | GF_CLICKS, defaultTextureType, BUTTON_TEXTURE_FRAME)
{
    init(mf);
    for (const MenuEntry& e : entries) {
        uint32_t f = e.itemFlags;
        if ((f & MF_CONDITION) && !e.condition)
            continue;
        if (f & MF_MENU_ITEM)
            QM_ASSERT(!(f & MF_MENU));
        if (f & MF_MENU) {
            QM_ASSERT(!(f & MF_MENU_ITEM));
            // A child entry with no gump, or one that comes before the first item, is dropped.
            if (!e.child || (f & MF_MENU_ITEM) || numItems == 0)
                continue;
            MenuItem& it = items[numItems - 1];
            // A child that is not yet in the gump tree is hidden and put under this menu at 0, 0;
            // handleEvent gives it its real place when the item is picked.
            if (e.child->isVoid()) {
                e.child->flags &= ~GF_SHOWN;
                e.child->push(0, 0, this, 0);
            }
            // The link is an id with a serial rather than a pointer, so a child that dies by
            // itself leaves nothing dangling; itemChild checks both.
            it.childId = e.child->id;
            it.childSerial = e.child->serial;
            it.flags |= MF_HAS_CHILD;
            continue;
        }
        addItem(e.text, f & ~(MF_CONDITION | MF_MENU), e.command, e.value, nullptr);
        QM_ASSERT(numItems < MAX_MENU_ITEMS);
    }
    layout();
}

// Shared part of both constructors. It has to run before any addItem, since the text context set
// here is used to measure items and to parse their mark-up.
void MenuGump::init(uint32_t mf)
{
    kind = GK_MENU;
    menuFlags = mf;
    depth = zoMENUGUMP;
    flags |= GF_CHILDREN_OUTSIDE | GF_MOUSE_MOVE;
    textContext = TextContext();
    textContext.flags = TEXT_DROP_SHADOW;
    textContext.font = 0;
    textContext.colour = (int32_t)colorPureWhite;
    textContext.shadowColour = (int32_t)colorDarkBrown;
    textContext.shadowDx = 1;
    textContext.shadowDy = 0;
    ++liveMenus;
    // Only a fancy menu that is not horizontal gets a title. The text pane sits inside the corner
    // frame and the frame is a child of the menu, placed above and to the left of it.
    // PUSH_NO_ADJUST keeps that negative position as given.
    if ((menuFlags & MF_FANCY) && !(menuFlags & MF_HORZ)) {
        CornerFrameGump* frame = new CornerFrameGump(0, 0);
        frame->relDepth = 1;
        titleFrame = frame;
        titleGump = new StyleTextGump(0, 0, 0, textContext.colour);
        // A text pane is made hidden: the title is shown with its frame.
        titleGump->flags |= GF_SHOWN;
        titleGump->relDepth = -1;
        titleGump->push(16, 16, titleFrame, 0);
        titleFrame->push(-16, -32, this, PUSH_NO_ADJUST);
        frameStyle |= FS_SWAP_BEVELS;
    }
}

// The run lists are owned by the items through raw pointers and are freed here. A copied MenuItem
// would share its list, so items must not be copied while runs is set.
MenuGump::~MenuGump()
{
    --liveMenus;
    for (int i = 0; i < numItems; ++i)
        if (items[i].runs) {
            delete items[i].runs;
            items[i].runs = nullptr;
        }
}

// Gives null for a bad index, an item without a child, a dead child, or an id that now belongs to
// a gump with another serial. Callers can therefore use the result without further checks on its
// identity.
Gump* MenuGump::itemChild(int index) const
{
    if (index < 0 || index >= numItems || !items[index].childId)
        return nullptr;
    Gump* g = Gump::byId(items[index].childId);
    if (!g || g->serial != items[index].childSerial || g->isDead())
        return nullptr;
    return g;
}

// Appends one item and lays the menu out again. Once the array is full, further items are ignored.
// A child that is not dynamic is hidden, put under this menu if it has no place yet, and marked
// with MF_HAS_CHILD; a dynamic one is made at pick time.
void MenuGump::addItem(const char* s, uint32_t f, uint32_t command, intptr_t value, Gump* child)
{
    if (numItems >= MAX_MENU_ITEMS)
        return;
    if (f & MF_SEPARATOR) {
        QM_ASSERT(!child);
        QM_ASSERT(!s || !(*s));
        // A separator is skipped at the top of the menu and directly after another separator, so
        // callers may add one between groups that can turn out empty.
        if (numItems == 0 || (items[numItems - 1].flags & MF_SEPARATOR))
            return;
    }
    MenuItem& it = items[numItems];
    it = MenuItem();
    if (f & MF_HAS_COMMAND)
        it.command = command;
    if (f & MF_HAS_VALUE)
        it.value = value;
    if (child) {
        it.childId = child->id;
        it.childSerial = child->serial;
        if (!(f & MF_DYNAMIC_CHILD)) {
            if (child->isVoid()) {
                child->flags &= ~GF_SHOWN;
                child->push(0, 0, this, 0);
            }
            f |= MF_HAS_CHILD;
        }
    }
    it.flags = f | MF_MENU_ITEM;
    if (f & MF_MARKUP) {
        char buf[300];
        // drawRow takes no text context, so the look of a disabled mark-up item has to be put into
        // the text itself, ahead of the caller's codes. The runs are parsed from this buffer and
        // not from it.text, so they can be longer than the item's text field.
        snprintf(buf, sizeof buf, "%s%s", (f & MF_DISABLED) ? "~*~x" : "", s ? s : "");
        TextContext c = textContext;
        c.font = 0;
        it.runs = new ItemList;
        parseMarkup(buf, c, *it.runs);
    }
    // Text longer than MENU_ITEM_TEXT_LEN - 1 characters, that is 39, is cut here; for a plain
    // item this is also what is measured and drawn.
    if (s)
        snprintf(it.text, sizeof it.text, "%s", s);
    ++numItems;
    QM_ASSERT(numItems <= MAX_MENU_ITEMS);
    layout();
}

// Gives the bare size without padding or child mark. layout uses it for the item sizes and draw
// uses it to find where the child mark goes, so it must follow the same font and style as
// drawItemText.
void MenuGump::measureItem(const MenuItem& item, int* w, int* h)
{
    *w = *h = 0;
    if (item.runs) {
        item.runs->measureRow(w, h);
        return;
    }
    TextContext c = textContext;
    if (item.flags & MF_ITALIC)
        c.style = FONT_STYLE_ITALIC;
    measureText(item.text, w, h, &c);
}

// Recomputes everything that depends on the items or the title, and must run after either changes.
// Items share the widest width. In a column with texts 50 and 30 wide, itemWidth is 50 + 15 + 15 =
// 80 and the heights add up; in a bar with three items the widest of which is 40, it is 40 + 4 + 4
// = 48, the full width is 144 and the tallest item gives the height.
void MenuGump::layout()
{
    padLeft = padRight = (menuFlags & MF_VERT) ? 15.0f : 4.0f;
    if (menuFlags & MF_COMPACT)
        padLeft = padRight = 3.0f;
    padTop = padBottom = 1.0f;

    int markW = 0, markH = 0;
    measureText(CHILD_MARK, &markW, &markH);
    bool column = (menuFlags & MF_VERT) && !(menuFlags & MF_HORZ);
    bool row = (menuFlags & MF_HORZ) && !(menuFlags & MF_VERT);
    itemWidth = 0;
    for (int i = 0; i < numItems; ++i) {
        int w = 0, h = 0;
        measureItem(items[i], &w, &h);
        // Room for the mark that draw puts behind the text of an item with a child.
        if (column && (items[i].flags & (MF_HAS_CHILD | MF_DYNAMIC_CHILD)))
            w += markW;
        float bw = (float)w + padLeft + padRight, bh = (float)h + padTop + padBottom;
        if (bw > itemWidth)
            itemWidth = bw;
        itemHeight[i] = bh;
    }
    // The title pane is fitted to its text first, because its width can widen the menu and its
    // height is read by placeTitleFrame through the setters below.
    if ((menuFlags & MF_FANCY) && titleGump) {
        titleGump->scrollTo(0);
        titleGump->fitToText(0, 0);
        if (titleGump->baseWidth > itemWidth)
            itemWidth = titleGump->baseWidth;
    }
    if (column) {
        fullWidth = itemWidth;
        fullHeight = 0;
        for (int i = 0; i < numItems; ++i) {
            itemY[i] = fullHeight;
            fullHeight += itemHeight[i];
        }
    } else if (row) {
        fullWidth = (float)numItems * itemWidth;
        fullHeight = 0;
        for (int i = 0; i < numItems; ++i)
            if (itemHeight[i] > fullHeight)
                fullHeight = itemHeight[i];
    }
    setWidth(fullWidth);
    setHeight(fullHeight);
}

// Wraps the frame round title and menu with a margin of 16. With a title 20 high and a menu 100
// high, the frame starts at -52 and is 168 high, so it ends at 116, 16 below the menu; the title,
// 16 down inside it, covers -36 to -16.
void MenuGump::placeTitleFrame()
{
    if (!(menuFlags & MF_FANCY) || !titleFrame)
        return;
    float th = titleGump ? titleGump->height : 0;
    bool linked = !titleFrame->isVoid();
    if (linked)
        titleFrame->unlink();
    titleFrame->setSize(baseWidth + 32, th + baseHeight + 48);
    titleFrame->push(-16, -th - 32, this, PUSH_NO_ADJUST);
}

// baseWidth holds the unscaled size and width the scaled one. Both setters place the title frame
// again, as its size follows the menu's.
void MenuGump::setWidth(float w)
{
    baseWidth = w;
    width = w * scale;
    placeTitleFrame();
}

void MenuGump::setHeight(float h)
{
    baseHeight = h;
    height = h * scale;
    placeTitleFrame();
}

// The title frame reaches beyond the menu's own rectangle, so it is marked for redrawing
// separately.
void MenuGump::invalidate()
{
    Gump::invalidate();
    if (titleFrame)
        titleFrame->invalidate();
}

// Takes the menu out and puts it back at the same place. The push runs the screen clamping again,
// which matters when the menu has grown since it was shown. Position and parent are read before
// unlink.
void MenuGump::refresh()
{
    if (isVoid())
        return;
    float px = x, py = y;
    Gump* p = parent;
    unlink();
    push(px, py, p, 0);
}

// Moves the wanted position so that the menu stays on the screen, then hands it to the base with
// PUSH_NO_ADJUST so that it is not adjusted a second time. A null parent means the present one.
void MenuGump::push(float px, float py, Gump* newParent, int pushFlags)
{
    Gump* p = newParent ? newParent : parent;
    // A menu directly under the root is marked exclusive; a command pick ends with killExclusive
    // in handleEvent.
    if (p == ROOT_PARENT)
        flags |= GF_EXCLUSIVE;
    if (p && !(pushFlags & PUSH_NO_ADJUST) && !(flags & GF_NO_CLAMP)) {
        GumpPoint a = p->absolutePosition();
        float ax = (float)a.x, ay = (float)a.y;
        float sw = (float)screenW(), sh = (float)screenH();
        // The clamping is done on the frame's position and then converted back to the menu's. With
        // a screen 800 wide, a menu 100 wide and its frame 132 wide at -16, a push at 750 puts the
        // frame at 734; it is moved to 668 and the menu to 684. Left and top are checked last, so
        // they win when the frame is larger than the screen.
        if ((menuFlags & MF_FANCY) && titleFrame) {
            // Keep the whole framed title on the screen.
            float fx = px + ax + titleFrame->x, fy = py + ay + titleFrame->y;
            float fw = titleFrame->width, fh = titleFrame->height;
            if (fx > sw - fw)
                fx = sw - fw;
            if (fy > sh - fh)
                fy = sh - fh;
            if (fx < 0)
                fx = 0;
            if (fy < 0)
                fy = 0;
            px = fx - titleFrame->x - ax;
            py = fy - titleFrame->y - ay;
        } else {
            // The same without a frame: a menu 100 wide pushed at 750 on an 800 wide screen goes
            // to 700.
            if (px + ax > sw - width)
                px = sw - width - ax;
            if (py + ay > sh - height)
                py = sh - height - ay;
        }
    }
    Gump::push(px, py, newParent, pushFlags | PUSH_NO_ADJUST);
}

void MenuGump::showForSquid(int sid, float sx, float sy, Gump* p, int pushFlags)
{
    attachToSquid(sid);
    push(sx, sy, p, pushFlags);
}

// ---- highlighting

bool MenuGump::childMenuContains(int sx, int sy) const
{
    // Open child menus can cover this menu or lie outside it. The search goes on into a child's
    // own children even when the point misses the child, since those may lie elsewhere.
    for (Gump* c = firstChild; c; c = c->next) {
        if (c->kind != GK_MENU || !c->isShown() || c->isDead())
            continue;
        GumpRect r = c->screenRect();
        if (r.x1 <= sx && sx < r.x2 && r.y1 <= sy && sy < r.y2)
            return true;
        if (static_cast<const MenuGump*>(c)->childMenuContains(sx, sy))
            return true;
    }
    return false;
}

// Turns a local point into an item index. The caller has already checked that the point is inside
// the menu, so a column point below the last row counts as the last item. In a bar with items 48
// wide, x = 100 gives 100 / 48 = 2, held to the last index.
int MenuGump::itemAt(float lx, float ly) const
{
    if (numItems <= 0)
        return -1;
    if (menuFlags & MF_COMPACT)
        return 0;
    if ((menuFlags & MF_VERT) && !(menuFlags & MF_HORZ)) {
        for (int i = 0; i < numItems; ++i)
            if (itemY[i] <= ly && ly < itemY[i] + itemHeight[i])
                return i;
        return numItems - 1;
    }
    if (itemWidth <= 0)
        return -1;
    int i = (int)(lx / itemWidth);
    return i < 0 ? 0 : i >= numItems ? numItems - 1 : i;
}

// Accepts -1, so mouseMove can pass its old and new index without testing them.
void MenuGump::invalidateItem(int index)
{
    if (index < 0 || index >= numItems || !isVisible())
        return;
    GumpRect r = localRectToScreen(0, itemY[index], width, itemY[index] + itemHeight[index]);
    markScreenRectDirty(r.x1, r.y1, r.x2 - r.x1, r.y2 - r.y1, 0);
}

// Finds the item under the pointer and moves the highlight to it. Points outside, or covered by an
// open child menu, select nothing, and a disabled item clears the highlight without taking it.
// handleEvent relies on this: highlighted >= 0 means an enabled item.
void MenuGump::mouseMove(uint32_t event, int sx, int sy)
{
    GumpLocal l = screenToLocal(sx, sy);
    int sel = -1;
    if (!(event & EVENT_OUTSIDE) && l.x >= 0 && l.y >= 0 && l.x < width && l.y < height &&
        !childMenuContains(sx, sy))
        sel = itemAt(l.x, l.y);
    if (sel == highlighted)
        return;
    int old = highlighted;
    if (old >= 0 && old < numItems)
        items[old].flags &= ~MF_HIGHLIGHT;
    highlighted = -1;
    if (sel >= 0 && !(items[sel].flags & MF_DISABLED)) {
        items[sel].flags |= MF_HIGHLIGHT;
        highlighted = sel;
    }
    if (highlighted == old)
        return;
    // A column redraws just the two rows that changed; other menus are redrawn whole.
    if ((menuFlags & MF_VERT) && !(menuFlags & MF_HORZ)) {
        invalidateItem(old);
        invalidateItem(highlighted);
    } else {
        invalidate();
    }
}

void MenuGump::clearHighlights()
{
    for (int i = 0; i < numItems; ++i)
        items[i].flags &= ~MF_HIGHLIGHT;
    if (highlighted >= 0)
        invalidate();
    highlighted = -1;
}

// Works from the innermost menus outwards, so no grandchild stays shown under a hidden child.
// Ordinary children are hidden and keep their link for the next pick, while dynamic ones are
// killed and their link is cleared, as are links whose gump is gone.
void MenuGump::closeChildren()
{
    for (int i = 0; i < numItems; ++i) {
        MenuItem& it = items[i];
        if (!it.childId)
            continue;
        Gump* c = itemChild(i);
        if (!c) {
            it.childId = it.childSerial = 0;
            continue;
        }
        if (c->isShown()) {
            if (c->kind == GK_MENU) {
                MenuGump* m = static_cast<MenuGump*>(c);
                m->closeChildren();
                m->clearHighlights();
            }
            c->invalidate();
            c->flags &= ~GF_SHOWN;
        }
        if (it.flags & MF_DYNAMIC_CHILD) {
            c->kill();
            it.childId = it.childSerial = 0;
        }
    }
}

// ---- picking

int MenuGump::handleEvent(uint32_t event, intptr_t ex, intptr_t ey)
{
    uint32_t code = event & EVENT_CODE_MASK;
    bool press = (code == EVENT_LEFT_BUTTON || code == EVENT_RIGHT_BUTTON) && !(event & EVENT_RELEASE) &&
                 !(event & EVENT_COMMAND);
    // Only a press of the left or right button picks an item; releases, commands and other events
    // go to the frame's handler.
    if (!press)
        return FrameGump::handleEvent(event, ex, ey);
    if (unfolding)
        return 0;

    // Brings the highlight up to date with the press itself, which may come without a move before
    // it.
    mouseMove(event, (int)ex, (int)ey);
    // Reached by a press on a disabled item as well as by one that misses the items; both count as
    // a miss for MF_CLOSE_ON_MISS.
    if (highlighted < 0) {
        if (menuFlags & MF_CLOSE_ON_MISS)
            kill();
        return 1;
    }
    int index = highlighted;
    MenuItem& it = items[index];
    // The flags are copied because the steps below change the item's highlight flag and its child
    // link.
    uint32_t f = it.flags;
    bool hasCommand = f & MF_HAS_COMMAND;
    if (hasCommand) {
        postCommand(it.command, id, secondParam(it));
        playMenuSound("openSubGump.wav");
    }

    // Open children go before a new one is shown, so at most one branch stays open. An item that
    // leads to a child keeps its highlight while the child is up.
    closeChildren();
    if (!(f & MF_KEEP_OPEN) && !(f & (MF_HAS_CHILD | MF_DYNAMIC_CHILD)))
        clearHighlights();

    // closeChildren has just cleared the link of a dynamic item, so a new gump is asked for on
    // each pick. The request goes to this menu's own handleEvent; without a usable reply the pick
    // goes on as for an item that has no child.
    if ((f & MF_DYNAMIC_CHILD) && !itemChild(index)) {
        // The gump comes back as its table id (0: none).
        int childId = handleEvent(Cmd::CreateDynamicChildMenu, serial, secondParam(it));
        Gump* c = childId > 0 ? Gump::byId(childId) : nullptr;
        if (c && c != this && !c->isDead()) {
            if (!c->isVoid())
                c->unlink();
            c->flags &= ~GF_SHOWN;
            c->push(0, 0, this, 0);
            it.childId = c->id;
            it.childSerial = c->serial;
        }
    }

    Gump* child = itemChild(index);
    if (child) {
        bool row = (menuFlags & MF_HORZ) && !(menuFlags & MF_VERT);
        // The child opens below its item in a bar and to the right of its item in a column. The
        // push comes before the size is collapsed, so that the clamping in push sees the real
        // size.
        child->unlink();
        child->flags |= GF_SHOWN;
        if (row)
            child->push((float)index * itemWidth, height, this, 0);
        else
            child->push(width, itemY[index], this, 0);
        child->shiftDepth(-1);
        if (child->kind == GK_MENU) {
            MenuGump* m = static_cast<MenuGump*>(child);
            // One dimension is set to 0 and idle restores it. While unfolding is set, the child
            // takes no presses.
            if (row)
                m->height = 0;
            else
                m->width = 0;
            m->unfolding = 1;
            m->setIdle(1);
        }
        playMenuSound("openGump.wav");
        invalidate();
    } else if (!(f & MF_KEEP_OPEN)) {
        // A final pick folds up the whole cascade: the walk climbs through the parent menus and
        // stops at one with MF_CHAIN_TOP, such as a menu bar, or at the last menu before another
        // kind of gump.
        MenuGump* m = this;
        while (m->parent && m->parent->kind == GK_MENU && !(m->menuFlags & MF_CHAIN_TOP))
            m = static_cast<MenuGump*>(m->parent);
        m->closeChildren();
        m->clearHighlights();
    }

    if ((menuFlags & MF_CLOSE_ON_PICK) && hasCommand) {
        // Parent and serial are saved before kill. The ancestors are then told in turn, nearest
        // first, until one returns nonzero.
        Gump* up = parent;
        int s = serial;
        kill();
        for (Gump* g = up; g; g = g->parent)
            if (g->handleEvent(Cmd::MenuJustClosed, s, s))
                break;
    }
    if (hasCommand)
        Gump::killExclusive();
    return 1;
}

// Completes the opening that handleEvent began: the menu is taken out, given its full size and
// pushed again at the same place, which also clamps it to the screen.
void MenuGump::idle()
{
    if (!unfolding)
        return;
    if (width >= fullWidth && height >= fullHeight) {
        unfolding = 0;
        return;
    }
    if (isVoid())
        return;
    float px = x, py = y;
    unlink();
    if (width < fullWidth)
        width = fullWidth;
    if (height < fullHeight)
        height = fullHeight;
    push(px, py, nullptr, 0);
    // Drawn at full size from this frame on: a press on it is taken, not
    // lost in the one frame before the next idle pass would notice.
    unfolding = 0;
}

// ---- drawing

void MenuGump::drawItemText(const MenuItem& item, int tx, int ty, const TextContext& c)
{
    // Mark-up runs carry their own styles and are drawn at absolute positions, so c has no effect
    // on them; plain text is drawn at the local position with c.
    if (item.runs) {
        GumpPoint a = absolutePosition();
        item.runs->drawRow(a.x + tx, a.y + ty, nullptr);
        return;
    }
    drawTextAt(item.text, tx, ty, &c);
}

// Returns -1 when the type table is not loaded or the type is not found; otherwise type is a valid
// index for getType.
static int checkMarkFrame(int* type)
{
    *type = typeTable ? findTypeNum("fortGump") : 0;
    if (*type <= 0 || *type >= NUM_TYPES)
        return -1;
    // The check boxes are sequence 'F'; the plain mark follows them.
    return getType(*type)->firstFrame['F' - 'A'] + 2;
}

void MenuGump::draw()
{
    GumpRect r = screenRect();
    // The clip keeps item text inside the menu's present rectangle while it is smaller than the
    // full size.
    ClipGuard clip(r.x1, r.y1, r.x2, r.y2, 1);
    FrameGump::draw();
    bool column = (menuFlags & MF_VERT) && !(menuFlags & MF_HORZ);
    bool row = (menuFlags & MF_HORZ) && !(menuFlags & MF_VERT);
    // During unfolding the text is shifted back by the part still folded away. With a full width
    // of 80 and a width of 0, the shift is 80 and column text starts at 15 - 80 = -65.
    int shiftX = unfolding ? (int)(fullWidth - width) : 0;
    int shiftY = unfolding ? (int)(fullHeight - height) : 0;
    int markW = 0, markH = 0;
    measureText(CHILD_MARK, &markW, &markH);
    for (int i = 0; i < numItems; ++i) {
        const MenuItem& it = items[i];
        float bx = row ? (float)i * itemWidth : 0, by = column ? itemY[i] : 0;
        float bw = row ? itemWidth : width, bh = itemHeight[i];
        if ((it.flags & MF_HIGHLIGHT) && !(it.flags & MF_SEPARATOR)) {
            // A compact menu counts as a single target, so its highlight covers the whole gump;
            // otherwise it is set 2 pixels inside the item.
            GumpRect b = (menuFlags & MF_COMPACT) ? localRectToScreen(2, 2, width - 2, height - 2)
                                                   : localRectToScreen(bx + 2, by + 2, bx + bw - 2, by + bh - 2);
            drawTexture(b.x1, b.y1, b.x2, b.y2, frameStyle | FS_DARKEN, textureType, textureFrame);
        }
        TextContext c = textContext;
        if (it.flags & MF_ITALIC)
            c.style = FONT_STYLE_ITALIC;
        if (it.flags & MF_DISABLED) {
            c.flags &= ~TEXT_DROP_SHADOW;
            c.colour = (int32_t)colorDarkBrown;
        }
        if (column) {
            if (it.flags & MF_SEPARATOR) {
                int mid = (int)(by + bh / 2);
                GumpRect s = localRectToScreen(2, (float)mid, width - 2, (float)mid + 1);
                // A dark line with a light one a pixel below it gives the look of a groove.
                drawTexture(s.x1, s.y1, s.x2, s.y2, frameStyle | FS_DARKEN, textureType, textureFrame);
                drawTexture(s.x1, s.y1 + 1, s.x2, s.y2 + 1, frameStyle | FS_LIGHTEN, textureType, textureFrame);
                continue;
            }
            if (it.flags & MF_CHECKED) {
                int type = 0, frame = checkMarkFrame(&type);
                const ShapeTable* t = frame >= 0 ? getType(type)->shapeTable : nullptr;
                if (t && frame < shapeTableCount(t)) {
                    GumpPoint a = absolutePosition();
                    // The mark goes into the left padding: with padLeft 15, x is 15 / 4 + 5 =
                    // 8.75, cut to 8.
                    drawShape(t, frame, a.x + (int)(padLeft / 4 + 5), a.y + (int)(by + padTop + 7));
                }
            }
            int tx = (int)padLeft - shiftX, ty = (int)(by + padTop) - shiftY;
            drawItemText(it, tx, ty, c);
            if (it.flags & (MF_HAS_CHILD | MF_DYNAMIC_CHILD)) {
                int w = 0, h = 0;
                measureItem(it, &w, &h);
                drawTextAt(CHILD_MARK, tx + w, ty, &c);
            }
        } else if (row) {
            drawItemText(it, (int)(bx + padLeft) - shiftX, (int)padTop - shiftY, c);
        }
    }
}

// ------------------------------------------------------------ the building stack

static MenuGump* theMenu[MAX_CONTROLLED_MENUS];
// Index of the top menu, with 0 for an empty stack. Slot 0 stays unused, so MAX_CONTROLLED_MENUS =
// 20 allows 19 nested menus.
static int menuIndex = 0;

static MenuGump* pushMenu(uint32_t mf)
{
    ++menuIndex;
    QM_ASSERT(menuIndex > 0 && menuIndex < MAX_CONTROLLED_MENUS);
    // On a full stack the index is put back and null is returned, which leaves the menu below as
    // the current one.
    if (menuIndex <= 0 || menuIndex >= MAX_CONTROLLED_MENUS) {
        --menuIndex;
        return nullptr;
    }
    MenuGump* m = new MenuGump(mf);
    theMenu[menuIndex] = m;
    return m;
}

// Takes the menu off the stack without deleting it. It lives on in the gump tree or in the hands
// of the caller of endMenu.
static MenuGump* popMenu()
{
    QM_ASSERT(menuIndex >= 0);
    if (menuIndex <= 0)
        return nullptr;
    MenuGump* m = theMenu[menuIndex];
    theMenu[menuIndex--] = nullptr;
    return m;
}

MenuGump* currentMenu() { return menuIndex > 0 ? theMenu[menuIndex] : nullptr; }

MenuGump* beginMenu() { return pushMenu(MF_FANCY | MF_CLOSE_ON_PICK | MF_VERT); }

MenuGump* beginPopupMenu(uint32_t frameBits)
{
    MenuGump* m = pushMenu(MF_CLOSE_ON_PICK | MF_VERT);
    if (m) {
        m->setIdle(1);
        m->frameStyle |= frameBits;
    }
    return m;
}

// Without MF_CLOSE_ON_PICK the bar stays after a command, and MF_CHAIN_TOP makes it the place
// where folding up a cascade stops.
MenuGump* beginMenuBar()
{
    MenuGump* m = pushMenu(MF_HORZ | MF_CHAIN_TOP);
    if (m)
        m->setIdle(1);
    return m;
}

void addMenuCheckItem(int checked, const char* text, uint32_t command, intptr_t param, int show, int enabled)
{
    MenuGump* m = currentMenu();
    if (!show || !m)
        return;
    // MF_HAS_VALUE is set even for a param of 0; without it the command would carry the item's
    // flags instead. A command of 0 leaves out MF_HAS_COMMAND, so picking such an item posts
    // nothing and does not close a popup.
    uint32_t f = MF_MARKUP | MF_HAS_VALUE;
    if (command)
        f |= MF_HAS_COMMAND;
    if (!enabled)
        f |= MF_DISABLED;
    if (checked)
        f |= MF_CHECKED;
    m->addItem(text, f, command, param, nullptr);
}

void addMenuItem(const char* text, uint32_t command, intptr_t param, int show, int enabled)
{
    addMenuCheckItem(0, text, command, param, show, enabled);
}

// In a fancy menu the text goes to the title pane; elsewhere it becomes a disabled item, which
// cannot be highlighted or picked. "Orders\n" turns into "~3Orders~." and, for the pane, gets its
// line end back behind the codes.
void addMenuTitle(const char* text)
{
    MenuGump* m = currentMenu();
    if (!m)
        return;
    char buf[300];
    std::string line = text ? text : "";
    // A title given with its line end keeps one line end, after the style ends.
    bool ended = !line.empty() && line.back() == '\n';
    if (ended)
        line.pop_back();
    snprintf(buf, sizeof buf, "~3%s~.", line.c_str());
    if ((m->menuFlags & MF_FANCY) && (m->titleGump != nullptr)) {
        // A pane shows only completed lines.
        strncat(buf, "\n", sizeof buf - strlen(buf) - 1);
        m->titleGump->addMarkup(buf);
        // The title may have become wider or higher, so menu and frame are measured again; addItem
        // in the other branch does this itself.
        m->layout();
    } else {
        m->addItem(buf, MF_MARKUP | MF_DISABLED, 0, 0, nullptr);
    }
}

// Formats into 256 bytes, cutting longer text, and adds the result as a title. Any '~' in the
// formatted text is read as mark-up.
void addMenuText(const char* format, ...)
{
    char buf[256];
    va_list ap;
    va_start(ap, format);
    vsnprintf(buf, sizeof buf, format ? format : "", ap);
    va_end(ap);
    addMenuTitle(buf);
}

// The child has to be complete and off the stack by now, as with the menu returned by endMenu;
// otherwise it would itself be the current menu. A null child gives an item that opens nothing.
void addMenuSubmenu(const char* text, Gump* child, int enabled, int checked)
{
    MenuGump* m = currentMenu();
    if (!m)
        return;
    uint32_t f = 0;
    if (text && strchr(text, '~'))
        f |= MF_MARKUP;
    if (checked)
        f |= MF_CHECKED;
    if (!enabled)
        f |= MF_DISABLED;
    m->addItem(text, f, 0, 0, child);
}

void addMenuSeparator()
{
    if (MenuGump* m = currentMenu())
        m->addItem(nullptr, MF_SEPARATOR, 0, 0, nullptr);
}

void showMenuAt(float sx, float sy, Gump* parent)
{
    MenuGump* m = currentMenu();
    if (!m)
        return;
    // The menu is in the gump tree before it leaves the stack, so the next add call works on the
    // enclosing menu, if there is one.
    m->push(sx, sy, parent ? parent : ROOT_PARENT, 0);
    popMenu();
}

void showMenuForSquid(int sid, float sx, float sy)
{
    MenuGump* m = currentMenu();
    QM_ASSERT(theMenu[menuIndex]);
    if (!m)
        return;
    m->showForSquid(sid, sx, sy, ROOT_PARENT, 0);
    popMenu();
}

MenuGump* endMenu() { return popMenu(); }

int currentMenuItemCount()
{
    MenuGump* m = currentMenu();
    QM_ASSERT(theMenu[menuIndex]);
    return m ? m->numItems : 0;
}

int noMenuOpen() { return MenuGump::liveMenus == 0 ? 1 : 0; }

void showHelpMenu(const char* title, const char* itemText, uint32_t command, const char* topic, int hx, int hy)
{
    // When no popup could be made, the function stops here, as the add calls would otherwise
    // change whichever menu is current.
    if (!beginPopupMenu(0))
        return;
    addMenuTitle(title);
    // The topic goes as a kept text: a command parameter never carries an address.
    addMenuItem(itemText, command, keepCommandString(topic), 1, 1);
    showMenuAt((float)hx, (float)hy, ROOT_PARENT);
}

// Only forgets the pointers; menus still on the stack are not deleted.
void initMenus()
{
    for (MenuGump*& m : theMenu)
        m = nullptr;
    menuIndex = 0;
}
