/*
 * Keeps the tree of gumps that makes up the interface: it links them under parents, places and
 * stacks them, lists them for the renderer and routes input to them. A gump starts void, meaning
 * unlinked; push links it in, unlink takes it out, and kill unlinks it and queues it, so that it
 * is deleted only when flushKillList runs. The shared lists hold raw pointers, so kill and the
 * destructor both have to take a gump off them. A smaller depth is nearer the front. initGumps has
 * to run first, since it empties the tables and makes the gump that takes slot 0, the root.
 */
#include "gumps/Gump.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/Squid.h"
#include "core/forms.h"
#include "display/Renderer.h"
#include "display/Screen.h"
#include "display/pointers.h"
#include "display/sound.h"
#include "gumps/LookMessage.h"
#include "gumps/MenuGump.h"
#include "screens/commandTable.h"
#include "shell/InputQueue.h"
#include "shell/options.h"
#include "shell/trace.h"
#include "shell/xlatfmt.h"

GumpServices gumpServices;

// Does nothing until sound has started, so callers need no check of their own.
void playInterfaceSound(const char* name)
{
    if (soundStarted())
        playSound(name);
}

// Indexed by gump id, with the root in slot 0. A gump holds its slot until it is deleted, not just
// until it is killed, so a walk over the table can meet dead gumps.
Gump* Gump::gumpTable[MAX_GUMPS];
int Gump::numGumps = 0;
// Killed gumps waiting for flushKillList. An entry turns null if its gump is destroyed before the
// flush.
Gump* Gump::killList[MAX_KILL_GUMPS];
int Gump::gumpKillListCount = 0;
// Entries are nulled in place, so this list and dialogList can have holes and walks must skip
// them.
Gump* Gump::idleList[MAX_IDLING_GUMPS];
Gump* Gump::dialogList[MAX_DIALOG_GUMPS];
// Kept without gaps, newest last. modalTop repeats the last entry, or is null when the stack is
// empty.
Gump* Gump::modalStack[MAX_MODAL_GUMPS];
int Gump::modalCount = 0;
Gump* Gump::modalTop = nullptr;
// While set, dispatchEvent offers events to this gump alone.
Gump* Gump::mouseCapture = nullptr;
Gump* Gump::screenOwner = nullptr;
// Counts up for each gump made, whereas table ids are handed out again once a gump is deleted.
int Gump::nextSerial = 1011;

// The topic of the help popup; the menu item keeps pointing at it.
static char helpTopic[80];

enum { TRACE_DIALOGS = 19 };

// The screen the root's children live on: the root's own size, or the
// screen's while the root has none (the root screen is made 0 by 0).
static int screenWidthNow()
{
    if (ROOT_PARENT && ROOT_PARENT->width > 0)
        return (int)ROOT_PARENT->width;
    // 640, like 480 below, is used only when neither the root nor the display has a size.
    return drawWidth > 0 ? drawWidth : 640;
}
static int screenHeightNow()
{
    if (ROOT_PARENT && ROOT_PARENT->height > 0)
        return (int)ROOT_PARENT->height;
    return drawHeight > 0 ? drawHeight : 480;
}

// Right and bottom are exclusive: a rectangle from 10 to 20 holds 10 but not 20, so two gumps side
// by side never both claim a pixel.
static bool pointIn(const GumpRect& r, intptr_t x, intptr_t y)
{
    return r.x1 <= x && x < r.x2 && r.y1 <= y && y < r.y2;
}

// ------------------------------------------------------------ life cycle

Gump::Gump(int kind_, float w, float h, uint32_t flags_)
    : flags(flags_ | GF_VOID), kind(kind_), serial(nextSerial++), baseWidth(w), baseHeight(h), width(w), height(h)
{
    textContext.shadowDx = 1;
    textContext.shadowDy = 1;
    // Stays -1 for an unlisted gump, which byId and bySerial therefore cannot find.
    id = -1;
    if (!(flags & GF_UNLISTED)) {
        // Takes the lowest free slot, so the first listed gump made after the table is emptied
        // gets slot 0 and becomes the root.
        for (int i = 0; i < MAX_GUMPS; ++i)
            if (!gumpTable[i]) {
                gumpTable[i] = this;
                id = i;
                ++numGumps;
                break;
            }
        QM_ASSERT(Gump::numGumps < MAX_GUMPS);
    }
}

Gump::~Gump()
{
    free(lookMessage);
    free(helpName);
    lookMessage = helpName = nullptr;
    // Entries are nulled, not closed up, so a loop that is running over one of these lists keeps
    // its place.
    for (Gump*& g : dialogList)
        if (g == this)
            g = nullptr;
    for (Gump*& g : idleList)
        if (g == this)
            g = nullptr;
    for (int i = 0; i < gumpKillListCount; ++i)
        if (killList[i] == this)
            killList[i] = nullptr;
    // A gump that goes without having been killed leaves nothing behind.
    if (id >= 0 && id < MAX_GUMPS && gumpTable[id] == this) {
        // deleteGump has already emptied the slot for gumps that come through it, so the count
        // goes down only once.
        gumpTable[id] = nullptr;
        --numGumps;
    }
    if (mouseCapture == this)
        mouseCapture = nullptr;
    if (screenOwner == this)
        screenOwner = nullptr;
    // This stack must stay gapless, so the entries above move down and modalTop is worked out
    // again.
    for (int i = 0; i < modalCount; ++i)
        if (modalStack[i] == this) {
            for (int j = i; j + 1 < modalCount; ++j)
                modalStack[j] = modalStack[j + 1];
            modalStack[--modalCount] = nullptr;
            modalTop = modalCount ? modalStack[modalCount - 1] : nullptr;
            break;
        }
    if (!(flags & GF_VOID))
        unlinkFromParent();
}

// Takes a gump and everything under it off the tree and the shared lists. The object itself lives
// on until the flush, which is what lets a gump kill itself from its own handler, as mouseMove
// does.
void Gump::kill()
{
    // A second kill must not queue the gump again, or the flush would meet it twice.
    if (flags & GF_DEAD)
        return;
    // Children unlink themselves here and are queued ahead of this gump, so the flush finds it
    // childless and deletes nothing twice.
    killChildren();
    if (flags & GF_IDLE)
        setIdle(0);
    if (flags & GF_DIALOG)
        setDialog(0);
    if (flags & GF_TRACKED) {
        // Cleared before the form is destroyed: GF_DEAD is not set yet, so a nested kill would
        // otherwise reach the form again.
        flags &= ~GF_TRACKED;
        // The sid may by now be invalid or belong to something else, so the form is destroyed only
        // if it still carries this gump's id.
        GumpForm* form = isValidSid(trackerSid) ? gumpFormAt(trackerSid) : nullptr;
        if (form && !form->isFree() && form->getGumpId() == id)
            form->destroy(0);
        trackerSid = 0;
    }
    if (!(flags & GF_VOID))
        unlink();
    QM_ASSERT(gumpKillListCount < MAX_GUMPS);
    if (gumpKillListCount < MAX_KILL_GUMPS)
        killList[gumpKillListCount++] = this;
    if (mouseCapture == this)
        mouseCapture = nullptr;
    if (screenOwner == this)
        screenOwner = nullptr;
    for (int i = 0; i < modalCount; ++i)
        if (modalStack[i] == this) {
            setModal(0);
            break;
        }
    flags |= GF_DEAD;
}

void Gump::killChildren()
{
    Gump* c = firstChild;
    while (c) {
        // Read before the kill, because unlinking c clears its next pointer.
        Gump* n = c->next;
        c->kill();
        c = n;
    }
}

// The base version ignores the reason.
void Gump::close(int) { kill(); }

// Deletes the subtree from the leaves up. Each child is cut out of the list and marked void first,
// so its destructor does not try to unlink it again.
void Gump::deleteGump(Gump* g)
{
    while (Gump* c = g->firstChild) {
        g->firstChild = c->next;
        if (c->next)
            c->next->prev = nullptr;
        c->next = c->prev = nullptr;
        c->flags |= GF_VOID;
        deleteGump(c);
    }
    // Emptying the slot here makes the destructor's own test fail, which keeps numGumps right.
    if (!(g->flags & GF_UNLISTED) && g->id >= 0 && g->id < MAX_GUMPS && gumpTable[g->id] == g) {
        gumpTable[g->id] = nullptr;
        --numGumps;
        QM_ASSERT(Gump::numGumps >= 0);
    }
    g->flags = (g->flags & ~GF_DEAD) | GF_DELETING;
    delete g;
}

// Really frees the killed gumps, so it must not run while a method of a queued gump is still on
// the call stack.
void Gump::flushKillList()
{
    // The count is read afresh on each pass, so gumps queued by a destructor during the loop are
    // deleted in the same flush.
    for (int i = 0; i < gumpKillListCount; ++i) {
        Gump* g = killList[i];
        if (!g)
            continue;
        QM_ASSERT(g->flags & GF_DEAD);
        if (!(g->flags & GF_DEAD)) {
            killList[i] = nullptr;  // a live gump stays in the tree
            continue;
        }
        deleteGump(g);
    }
    memset(killList, 0, sizeof killList);
    gumpKillListCount = 0;
}

void Gump::runIdleGumps()
{
    // Each slot is read just before its call, so an idle handler may take gumps off the list. One
    // added to a later slot gets its turn in this same pass.
    for (int i = 0; i < MAX_IDLING_GUMPS; ++i)
        if (Gump* g = idleList[i])
            g->idle();
}

// ------------------------------------------------------------ the tree

void Gump::unlinkFromParent()
{
    // Without a prev this gump heads its parent's list, so firstChild has to move on instead. Only
    // the root has neither a prev nor a parent.
    if (prev)
        prev->next = next;
    else if (parent)
        parent->firstChild = next;
    else
        QM_ASSERT(id == 0);
    if (next)
        next->prev = prev;
    next = prev = nullptr;
}

void Gump::unlink()
{
    if (flags & GF_VOID) {
        trace(TRACE_GENERAL, "Error: a gump was already void when pushed!\n");
        return;
    }
    flags |= GF_VOID;
    unlinkFromParent();
    // The parent pointer is left set, so the place the gump has just left can still be worked out
    // and marked for redrawing, and refresh can push it back.
    invalidate();
}

// Links a void gump at the head of its parent's list; a null newParent keeps the parent it already
// has. The position is relative to the parent, or to the squid's screen point for an anchored
// gump.
void Gump::push(float px, float py, Gump* newParent, int pushFlags)
{
    QM_ASSERT(flags & GF_VOID);
    if (!(flags & GF_VOID))
        return;  // linking it twice would tie the list in a loop
    if (newParent)
        parent = newParent;
    QM_ASSERT(parent);
    if (!parent)
        return;
    // Without a root screen the root slot can hold the gump itself (the
    // first gump made takes it): a gump under itself would make every walk
    // up its parents endless, so it stays off the screen.
    if (parent == this) {
        trace(TRACE_ERROR, "ERROR in Gump::push: gump %d cannot be its own parent\n", serial);
        parent = nullptr;
        return;
    }
    flags &= ~GF_VOID;
    // Puts a child 3 in front of its parent: under a parent at 100 it gets 97, or 90 with a
    // relDepth of -10. Root children and GF_OWN_DEPTH gumps keep the depth they have.
    if (parent != ROOT_PARENT && !(flags & GF_OWN_DEPTH))
        depth = relDepth ? parent->depth + relDepth : parent->depth - 3;
    // Only one exclusive gump may live under a parent. This runs before the new one is linked, so
    // the walk cannot kill it too.
    if (flags & GF_EXCLUSIVE) {
        Gump* c = parent->firstChild;
        while (c) {
            Gump* n = c->next;
            if (c->flags & GF_EXCLUSIVE)
                c->kill();
            c = n;
        }
    }
    // The newest child heads the list, so it is offered events first and wins picks between equal
    // depths.
    next = parent->firstChild;
    prev = nullptr;
    if (next)
        next->prev = this;
    parent->firstChild = this;

    if (!(pushFlags & PUSH_NO_ADJUST) && !(flags & GF_NO_CLAMP)) {
        GumpPoint a{0, 0};
        bool anchored = flags & GF_ANCHORED;
        if (anchored) {
            // The clamp works in screen coordinates, so the anchor is added before it and taken
            // off after. With the anchor at 600, an offset of 20 and a width of 100 on a 640
            // screen, 620 is clamped to 540 and stored as -60.
            a = anchorPoint(anchorSid);
            px += a.x;
            py += a.y;
        }
        // On a 640 screen a gump 200 wide asked to sit at 500 lands at 440. The test against 0
        // comes last, so a gump wider than the screen starts at its left edge.
        if (parent == ROOT_PARENT) {
            float sw = (float)screenWidthNow(), sh = (float)screenHeightNow();
            if (px > sw - width)
                px = sw - width;
            if (py > sh - height)
                py = sh - height;
            if (px < 0)
                px = 0;
            if (py < 0)
                py = 0;
        }
        if (anchored) {
            px -= a.x;
            py -= a.y;
        }
    }
    // Set before aligning, because alignedPosition returns these values for an axis without an
    // alignment flag.
    x = px;
    y = py;
    if (pushFlags & PUSH_ALIGN) {
        GumpLocal p = alignedPosition();
        x = p.x;
        y = p.y;
    }
    invalidate();

    // Aligned children depend on this gump's size, and those with a relDepth on its depth, so both
    // are placed again. The next pointer is saved first; the pushed child goes to the head of the
    // list, so the walk does not meet it again.
    Gump* c = firstChild;
    while (c) {
        Gump* n = c->next;
        if (c->alignFlags || c->relDepth) {
            c->unlink();
            if (c->relDepth)
                c->depth = depth + c->relDepth;
            GumpLocal p = c->alignedPosition();
            c->push(p.x, p.y, nullptr, 0);
        }
        c = n;
    }
}

void Gump::moveTo(float px, float py, Gump* newParent)
{
    // The position names a point inside the gump: with an offset of 10, 5, moving to 100, 50 puts
    // the corner at 90, 45, before any clamping.
    if (flags & GF_OFFSET) {
        px -= offsetX;
        py -= offsetY;
    }
    // push refuses a gump that is still linked.
    if (!(flags & GF_VOID))
        unlink();
    push(px, py, newParent, 0);
}

void Gump::placeRelative(Gump* reference, float px, float py, int placeFlags, Gump* newParent)
{
    if (!(flags & GF_VOID))
        unlink();
    if (reference) {
        // Coordinates are already relative to the parent, so its own position is added only for
        // another reference. Beside a sibling at 50 that is 100 wide, PLACE_RIGHT with px 5 gives
        // 155.
        if (reference != parent) {
            px += reference->x;
            py += reference->y;
        }
        if (placeFlags & PLACE_RIGHT)
            px += reference->width;
        if (placeFlags & PLACE_BELOW)
            py += reference->height;
    }
    push(px, py, newParent, 0);
}

// Pushing again at the same position clamps it anew, recomputes the depth, places dependent
// children again and moves the gump to the head of its siblings.
void Gump::refresh()
{
    if (!(flags & GF_VOID))
        unlink();
    push(x, y, parent, 0);
}

// The base size is unscaled: 100 at a scale of 1.5 gives a width of 150. Nothing is marked dirty
// and aligned children stay put until the next push or refresh.
void Gump::setSize(float w, float h)
{
    baseWidth = w;
    baseHeight = h;
    width = w * scale;
    height = h * scale;
}

// Also resizes the gump when it is to fill its parent, so calling it is more than a query.
GumpLocal Gump::alignedPosition()
{
    float W, H;
    if (parent == ROOT_PARENT || !parent) {
        W = (float)screenWidthNow();
        H = (float)screenHeightNow();
    } else {
        W = parent->baseWidth;
        H = parent->baseHeight;
    }
    GumpLocal p{x, y};
    // Stretching comes before the placing below, which needs the final base size.
    if (alignFlags & GFA_PARENT_WIDTH) {
        baseWidth = W;
        width = scale * W;
    }
    if (alignFlags & GFA_PARENT_HEIGHT) {
        baseHeight = H;
        height = scale * H;
    }
    // In a parent 640 wide, a gump 200 wide is centred at 220 and right-aligned at 440. Later
    // flags override earlier ones: an edge beats centring, and centring on the play area beats
    // both.
    if (alignFlags & GFA_CENTER_X)
        p.x = (W - baseWidth) * 0.5f;
    if (alignFlags & GFA_CENTER_Y)
        p.y = (H - baseHeight) * 0.5f;
    if (alignFlags & GFA_RIGHT)
        p.x = W - baseWidth;
    if (alignFlags & GFA_BOTTOM)
        p.y = H - baseHeight;
    QM_ASSERT((alignFlags & (GFA_SLAVE_CENTER_MAP_X|GFA_SLAVE_CENTER_MAP_Y)) ? (parent == ROOT_PARENT) : true);
    if (alignFlags & GFA_SLAVE_CENTER_MAP_X)
        p.x = (float)playAreaCentreX() - baseWidth * 0.5f;
    if (alignFlags & GFA_SLAVE_CENTER_MAP_Y)
        p.y = (float)playAreaCentreY() - baseHeight * 0.5f;
    return p;
}

// A single hidden ancestor hides the gump. GF_VOID is not looked at, so a gump that has just been
// unlinked still counts as visible to invalidate.
bool Gump::isVisible() const
{
    for (const Gump* g = this; g; g = g->parent)
        if (!(g->flags & GF_SHOWN))
            return false;
    return true;
}

Gump* Gump::childBySerial(int s)
{
    for (Gump* c = firstChild; c; c = c->next)
        if (c->serial == s)
            return c;
    return nullptr;
}

// ------------------------------------------------------------ positions

GumpPoint Gump::anchorPoint(int sid)
{
    // An invalid or freed squid gives 0, 0, so the gump's offset then counts from the screen's
    // corner.
    if (!isValidSid(sid))
        return GumpPoint{0, 0};
    Squid* s = squidAt(sid);
    if (s->isFree())
        return GumpPoint{0, 0};
    ScreenPoint p = boardToScreen(s->x, s->y);
    return GumpPoint{p.x, p.y};
}

GumpPoint Gump::absolutePosition()
{
    if (flags & GF_ANCHORED) {
        if (parent)
            QM_ASSERT(parent == ROOT_PARENT);
        GumpPoint a = anchorPoint(anchorSid);
        return GumpPoint{a.x + (int)x, a.y + (int)y};
    }
    float ax = x, ay = y;
    for (Gump* g = parent; g; g = g->parent) {
        // The position of an anchored ancestor is an offset from its squid, so the squid's screen
        // point has to be added as well.
        if ((g->flags & GF_ANCHORED) && g->parent == ROOT_PARENT) {
            GumpPoint a = anchorPoint(g->anchorSid);
            ax += (float)(a.x + (int)g->x);
            ay += (float)(a.y + (int)g->y);
        } else {
            ax += g->x;
            ay += g->y;
        }
    }
    // Cut to whole pixels only at the end, so fractions of plain ancestors add up: 10.5 and 20.5
    // make 31, not 30.
    lastScreenX = (int)ax;
    lastScreenY = (int)ay;
    return GumpPoint{lastScreenX, lastScreenY};
}

GumpRect Gump::screenRect()
{
    GumpPoint a = absolutePosition();
    // The edge is cut after adding: a gump at 10 with a width of 20.7 ends at 30, exclusive.
    return GumpRect{a.x, a.y, (int)((float)a.x + width), (int)((float)a.y + height)};
}

GumpRect Gump::localRectToScreen(float left, float top, float right, float bottom)
{
    GumpPoint a = absolutePosition();
    return GumpRect{(int)(left + (float)a.x), (int)(top + (float)a.y), (int)(right + (float)a.x),
                    (int)(bottom + (float)a.y)};
}

GumpLocal Gump::screenToLocal(int sx, int sy)
{
    float lx = (float)sx, ly = (float)sy;
    for (Gump* g = this; g; g = g->parent) {
        // An anchor is already a screen point and such a gump lies directly under the root, so the
        // walk can end here.
        if ((g->flags & GF_ANCHORED) && g->parent && g->parent == ROOT_PARENT) {
            GumpPoint a = anchorPoint(g->anchorSid);
            lx -= (float)a.x + g->x;
            ly -= (float)a.y + g->y;
            break;
        }
        lx -= g->x;
        ly -= g->y;
    }
    return GumpLocal{lx, ly};
}

// moveTo takes this offset off the position it is given; push does not look at it.
void Gump::setOffset(float ox, float oy)
{
    offsetX = ox;
    offsetY = oy;
    flags |= GF_OFFSET;
}

// The rectangle is in the coordinates mouseMove receives and does not follow the gump. One flag
// makes broadcastMouseMove call the gump, the other makes it die once the mouse is outside.
void Gump::setTrackRect(float x1, float y1, float x2, float y2)
{
    trackX1 = x1;
    trackY1 = y1;
    trackX2 = x2;
    trackY2 = y2;
    flags |= GF_MOUSE_MOVE | GF_AUTO_CLOSE;
}

// ------------------------------------------------------------ drawing

void setShown(Gump* g, bool on)
{
    if (!g)
        return;
    if (on)
        g->flags |= GF_SHOWN;
    else
        g->flags &= ~GF_SHOWN;
    g->invalidate();
}

void Gump::invalidate()
{
    if (!isVisible())
        return;
    GumpRect r = screenRect();
    markScreenRectDirty(r.x1, r.y1, r.x2 - r.x1, r.y2 - r.y1, 0);
}

void Gump::invalidateInView()
{
    if (!isVisible())
        return;
    GumpRect r = screenRect();
    // This call takes two corners, while markScreenRectDirty in invalidate takes a corner and a
    // size.
    markRectDirtyInView(r.x1, r.y1, r.x2, r.y2, 0);
}

void Gump::draw() {}

void Gump::invalidateAll()
{
    if (!ROOT_PARENT)
        return;
    for (Gump* c = ROOT_PARENT->firstChild; c; c = c->next)
        if ((c->flags & GF_SHOWN) && !(c->flags & GF_DEAD))
            c->invalidateTree();
}

// Children normally lie inside their parent, so marking the parent covers them; only
// GF_CHILDREN_OUTSIDE calls for a visit to each.
void Gump::invalidateTree()
{
    if (!(flags & (GF_NO_FULL_REDRAW | GF_ANCHORED)))
        invalidate();
    if (flags & GF_CHILDREN_OUTSIDE)
        for (Gump* c = firstChild; c; c = c->next)
            if (c->flags & GF_SHOWN)
                c->invalidateTree();
}

// Appends g, its later siblings and all their shown descendants that meet the rectangle, parents
// before children. Nothing is sorted; each item carries its depth.
static void collectFrom(Gump* g, int x1, int y1, int x2, int y2, DrawItem* items, int capacity, int& count)
{
    for (; g; g = g->next) {
        if (!(g->flags & GF_SHOWN) || (g->flags & GF_DEAD))
            continue;
        GumpRect r = g->screenRect();
        // The strict tests leave out empty gumps and those that merely touch the edge.
        bool overlaps = r.x2 > r.x1 && r.y2 > r.y1 && r.x1 < x2 && x1 < r.x2 && r.y1 < y2 && y1 < r.y2;
        if (overlaps) {
            // Items beyond the capacity are dropped, so the returned count never exceeds the
            // buffer.
            if (count < capacity)
                items[count++] = DrawItem{g->x, g->y, g, (int16_t)g->depth, DI_GUMP, 0};
        } else if (!(g->flags & GF_CHILDREN_OUTSIDE)) {
            continue;
        }
        collectFrom(g->firstChild, x1, y1, x2, y2, items, capacity, count);
    }
}

int Gump::collectDrawItems(int x1, int y1, int x2, int y2, DrawItem* items, int capacity)
{
    // With a screen owner the walk starts at that gump, leaving out the siblings linked ahead of
    // it.
    Gump* start = screenOwner ? screenOwner : (ROOT_PARENT ? ROOT_PARENT->firstChild : nullptr);
    int count = 0;
    if (items && capacity > 0)
        collectFrom(start, x1, y1, x2, y2, items, capacity, count);
    return count;
}

void Gump::drawGump(Gump* g)
{
    if (!g)
        return;
    if (g->flags & GF_CLIP_DRAW) {
        GumpRect r = g->screenRect();
        // Narrows the clip for this draw call only; the guard's destructor puts the old one back
        // at the end of the block.
        ClipGuard guard(r.x1, r.y1, r.x2, r.y2, 1);
        g->draw();
    } else {
        g->draw();
    }
}

ClipGuard::ClipGuard(int x1, int y1, int x2, int y2, int intersect)
{
    old_[0] = clipRect.x0;
    old_[1] = clipRect.y0;
    old_[2] = clipRect.x1;
    old_[3] = clipRect.y1;
    // Clamping to the old clip means a nested guard can only narrow it: within 0 to 320, a request
    // for 300 to 400 becomes 300 to 320. Without intersect the rectangle is set as given and may
    // be wider.
    if (intersect) {
        auto clampTo = [](int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); };
        x1 = clampTo(x1, old_[0], old_[2]);
        x2 = clampTo(x2, old_[0], old_[2]);
        y1 = clampTo(y1, old_[1], old_[3]);
        y2 = clampTo(y2, old_[1], old_[3]);
    }
    setClipRect(x1, y1, x2, y2);
}

ClipGuard::~ClipGuard() { setClipRect(old_[0], old_[1], old_[2], old_[3]); }

void Gump::measureText(const char* text, int* w, int* h, const TextContext* context, int)
{
    textExtent(text, w, h, context ? *context : textContext);
}

// The position is relative to the gump, and a null context means its own textContext.
void Gump::drawTextAt(const char* text, int tx, int ty, const TextContext* context)
{
    GumpPoint a = absolutePosition();
    drawText(text, a.x + tx, a.y + ty, context ? *context : textContext);
}

// ------------------------------------------------------------ texts

void Gump::setStringField(char*& field, const char* text)
{
    // The old text is freed before the copy is made, so the new text must not point into the
    // field. It must not be null either, as strdup needs a string.
    free(field);
    field = strdup(text);
}

// A null format or an empty result clears the message.
void Gump::setLookMessage(const char* format, ...)
{
    char text[100];
    va_list ap;
    va_start(ap, format);
    xlatVsprintf(text, sizeof text, format ? xlatText(format) : "", ap);
    va_end(ap);
    if (text[0]) {
        // A message has to be cleared before another is set.
        QM_ASSERT(!lookMessage);
        setStringField(lookMessage, text);
        flags |= GF_LOOK_TEXT;
    } else {
        free(lookMessage);
        lookMessage = nullptr;
        flags &= ~GF_LOOK_TEXT;
    }
}

void Gump::setHelpName(const char* format, ...)
{
    char text[100];
    va_list ap;
    va_start(ap, format);
    xlatVsprintf(text, sizeof text, format ? xlatText(format) : "", ap);
    va_end(ap);
    if (text[0]) {
        QM_ASSERT(!helpName);
        setStringField(helpName, text);
        // Lets acceptsEvent pass mouse buttons inside the gump on to handleEvent, which opens the
        // help menu. Clearing the name leaves this flag set.
        flags |= GF_CLICKS;
    } else {
        free(helpName);
        helpName = nullptr;
    }
}

// ------------------------------------------------------------ depth and lists

void Gump::shiftDepth(int d)
{
    // Moves the whole subtree by the same amount, so the layering within it is kept.
    depth += d;
    for (Gump* c = firstChild; c; c = c->next)
        c->shiftDepth(d);
}

// Puts the whole subtree on one depth, which loses the layering between parents and children.
void Gump::setDepth(int d)
{
    depth = d;
    for (Gump* c = firstChild; c; c = c->next)
        c->setDepth(d);
}

void Gump::setIdle(int on)
{
    // Both sides become 0 or 1 before they are compared. Returning when nothing changes keeps a
    // gump from taking two slots.
    if (!!on == !!(flags & GF_IDLE))
        return;
    int i = 0;
    if (on) {
        while (i < MAX_IDLING_GUMPS && idleList[i])
            ++i;
        QM_ASSERT(i<MAX_IDLING_GUMPS);
        // With the list full the flag stays off, so GF_IDLE means the gump really has a slot.
        if (i < MAX_IDLING_GUMPS) {
            idleList[i] = this;
            flags |= GF_IDLE;
        }
    } else {
        while (i < MAX_IDLING_GUMPS && idleList[i] != this)
            ++i;
        QM_ASSERT(i<MAX_IDLING_GUMPS);
        if (i < MAX_IDLING_GUMPS)
            idleList[i] = nullptr;
        flags &= ~GF_IDLE;
    }
}

void Gump::setDialog(int on)
{
    if (on) {
        int found = -1, free = -1;
        // The scan runs to the end, as a gump already listed may sit behind a free slot. The last
        // free slot wins, so the first dialog goes at the end of the list.
        for (int i = 0; i < MAX_DIALOG_GUMPS; ++i) {
            if (dialogList[i] == this)
                found = i;
            else if (!dialogList[i])
                free = i;
        }
        QM_ASSERT(found==-1 && free!=-1);
        if (found == -1 && free != -1) {
            dialogList[free] = this;
            flags |= GF_DIALOG;
        }
    } else {
        for (Gump*& g : dialogList)
            if (g == this)
                g = nullptr;
        flags &= ~GF_DIALOG;
    }
}

void Gump::setModal(int on)
{
    int at = -1;
    for (int i = 0; i < modalCount; ++i)
        if (modalStack[i] == this)
            at = i;
    if (on) {
        if (modalCount >= MAX_MODAL_GUMPS) {
            trace(TRACE_DIALOGS, "Dialog gump list overflow.\n");
            return;
        }
        // A gump already on the stack keeps its place.
        if (at < 0) {
            Gump* below = modalCount ? modalStack[modalCount - 1] : nullptr;
            modalStack[modalCount++] = this;
            modalTop = this;
            if (below) {
                Gump* g = frontmost(below);
                QM_ASSERT(g);
                // Brings the subtree 3 in front of everything in the modal below: if the frontmost
                // there is at 50 and this gump at 97, the shift is -50 and it ends at 47.
                if (g)
                    shiftDepth(g->depth - 3 - depth);
            }
        }
    } else if (at >= 0) {
        // The gump may leave from the middle of the stack, so those above it move down.
        for (int j = at; j + 1 < modalCount; ++j)
            modalStack[j] = modalStack[j + 1];
        modalStack[--modalCount] = nullptr;
        modalTop = modalCount ? modalStack[modalCount - 1] : nullptr;
    }
    refreshMousePointer();
}

void Gump::setScreenOwner(int on)
{
    if (on && !screenOwner)
        screenOwner = this;
    else
        screenOwner = nullptr;
}

Gump* Gump::getScreenOwner() { return screenOwner; }

// A capture already held is not taken over. It ends when its gump handles an event in
// dispatchEvent, is killed or is destroyed.
void Gump::captureMouse()
{
    if (!mouseCapture)
        mouseCapture = this;
}

// ------------------------------------------------------------ lookups

Gump* Gump::byId(int gid)
{
    QM_ASSERT(gid >= 0 && gid < MAX_GUMPS);
    if (gid < 0 || gid >= MAX_GUMPS)
        return nullptr;
    // Can be null for a free slot, or a killed gump that still awaits the flush.
    return gumpTable[gid];
}

Gump* Gump::bySerial(int s)
{
    // Starting at 1 leaves out the root. Gumps that are not linked at the moment are found too.
    for (int i = 1; i < MAX_GUMPS; ++i) {
        Gump* g = gumpTable[i];
        if (g && g->serial == s && !(g->flags & GF_DEAD))
            return g;
    }
    return nullptr;
}

Gump* Gump::rootChildBySerial(int s)
{
    if (!ROOT_PARENT)
        return nullptr;
    for (Gump* c = ROOT_PARENT->firstChild; c; c = c->next)
        if (c->serial == s && !(c->flags & GF_DEAD))
            return c;
    return nullptr;
}

Gump* Gump::rootChildAt(int px, int py)
{
    if (!ROOT_PARENT)
        return nullptr;
    Gump* best = nullptr;
    // Also a limit: a gump at depth 1000 or more is never picked. On equal depths the first in the
    // list wins, which is the one pushed last.
    int bestDepth = 1000;
    for (Gump* c = ROOT_PARENT->firstChild; c; c = c->next) {
        if (!(c->flags & GF_SHOWN) || (c->flags & GF_DEAD))
            continue;
        if (pointIn(c->screenRect(), px, py) && c->depth < bestDepth) {
            best = c;
            bestDepth = c->depth;
        }
    }
    return best;
}

static void searchAt(Gump* g, int px, int py, uint32_t mask, Gump*& best, int& bestDepth)
{
    for (Gump* c = g->firstChild; c; c = c->next) {
        if (!(c->flags & GF_SHOWN) || (c->flags & (GF_VOID | GF_DEAD)))
            continue;
        bool inside = pointIn(c->screenRect(), px, py);
        // A miss rules out the children as well, unless they may lie outside their parent.
        if (!inside && !(c->flags & GF_CHILDREN_OUTSIDE))
            continue;
        // The mask decides only whether c itself can be the result; its children are searched
        // either way.
        if (inside && c->depth < bestDepth && (!mask || (c->flags & mask))) {
            best = c;
            bestDepth = c->depth;
        }
        searchAt(c, px, py, mask, best, bestDepth);
    }
}

// Returns the frontmost shown gump at the point that has at least one of the mask bits, or any
// gump for a mask of 0. The root itself is never the result.
Gump* Gump::gumpAt(int px, int py, uint32_t mask)
{
    Gump* best = nullptr;
    int bestDepth = 10000;
    if (ROOT_PARENT)
        searchAt(ROOT_PARENT, px, py, mask, best, bestDepth);
    return best;
}

Gump* Gump::frontmost(Gump* g)
{
    if (!g)
        return nullptr;
    Gump* best = nullptr;
    for (Gump* c = g->firstChild; c; c = c->next) {
        if (!(c->flags & GF_SHOWN) || (c->flags & (GF_VOID | GF_DEAD)))
            continue;
        // Never null here, since frontmost returns at least the gump it is given.
        Gump* f = frontmost(c);
        if (!best || f->depth < best->depth)
            best = f;
    }
    // On a tie the child wins, as g has to be strictly nearer the front.
    if (!best || g->depth < best->depth)
        best = g;
    return best;
}

void Gump::killExclusive()
{
    if (!ROOT_PARENT)
        return;
    Gump* c = ROOT_PARENT->firstChild;
    while (c) {
        Gump* n = c->next;
        if ((c->flags & GF_EXCLUSIVE) && !(c->flags & GF_DEAD))
            c->kill();
        c = n;
    }
}

int Gump::anyExclusive()
{
    if (!ROOT_PARENT)
        return 0;
    for (Gump* c = ROOT_PARENT->firstChild; c; c = c->next)
        if (c->flags & GF_EXCLUSIVE)
            return 1;
    return 0;
}

// Spares the root and looks at each gump by itself: other kinds die even under a spared parent,
// and a gump of kind k dies along with a killed one above it.
void Gump::killAllButKind(int k)
{
    for (int i = 1; i < MAX_GUMPS; ++i) {
        Gump* g = gumpTable[i];
        if (g && !(g->flags & GF_DEAD) && g->kind != k)
            g->kill();
    }
}

void Gump::setRoot(Gump* g)
{
    Gump* old = ROOT_PARENT;
    if (old && old != g)
        old->kill();
    // Runs while the old root still owns slot 0, so its slot and its count are given up together.
    // It deletes every queued gump, not only the old root's.
    flushKillList();
    gumpTable[0] = g;
    if (g)
        g->id = 0;
}

// initGumps hands this to formServices, so that form code can close a gump knowing just its id.
void closeGumpById(int gid, int reason)
{
    Gump* g = Gump::byId(gid);
    QM_ASSERT(g);
    if (g)
        g->close(reason);
}

// ------------------------------------------------------------ squids

void Gump::attachToSquid(int sid)
{
    // Places a client-side form carrying this gump's id on the squid. trackerSid is kept so that
    // kill can destroy the form along with the gump.
    if (!sid)
        return;
    Squid* s = createSquid(gumpFormType, ALLOC_CLIENT);
    if (!s)
        return;
    GumpForm* form = gumpFormAt(s->getSid());
    if (!form)
        return;
    form->setGumpId(id);
    form->moveTo(sid, pfCLIENT_POP);
    anchorSid = sid;
    trackerSid = s->getSid();
    flags |= GF_TRACKED;
}

// From here on x and y are offsets from the squid's screen point. Such a gump has to lie directly
// under the root, as absolutePosition asserts.
void Gump::anchorToSquid(int sid)
{
    attachToSquid(sid);
    flags |= GF_ANCHORED;
}

// ------------------------------------------------------------ events

void Gump::idle() {}

void Gump::mouseMove(uint32_t, int mx, int my)
{
    if ((flags & GF_AUTO_CLOSE) &&
        !(trackX1 <= (float)mx && (float)mx < trackX2 && trackY1 <= (float)my && (float)my < trackY2))
        kill();
}

int Gump::showLookMessage(uint32_t, int mx, int my)
{
    if (lookMessage)
        return lookDisplay(lookMessage, mx, my, this);
    return 0;
}

static bool isButtonEvent(uint32_t event)
{
    uint32_t code = event & EVENT_CODE_MASK;
    return code == EVENT_LEFT_BUTTON || code == EVENT_RIGHT_BUTTON;
}

int Gump::acceptsEvent(uint32_t event, intptr_t ex, intptr_t ey)
{
    // The top modal gump accepts everything, even clicks outside its rectangle.
    if (this == modalTop)
        return 1;
    bool button = isButtonEvent(event);
    // For a button event the position alone decides; the key and command flags play no part.
    if (button && (flags & GF_CLICKS))
        return pointIn(screenRect(), ex, ey) ? 1 : 0;
    bool command = event & EVENT_COMMAND;
    if ((flags & GF_KEYS) && !command && !button)
        return 1;
    if ((flags & GF_COMMANDS) && command)
        return 1;
    return 0;
}

int Gump::handleEvent(uint32_t event, intptr_t ex, intptr_t ey)
{
    // Pressing the right button on a gump with a help name opens the help menu. The name is cut to
    // 75 characters, which with the four of "Help" and the terminator fills the 80 of helpTopic.
    if ((event & EVENT_CODE_MASK) == EVENT_RIGHT_BUTTON && !(event & EVENT_RELEASE) && helpName) {
        // The name is cut so that the topic keeps its "Help".
        snprintf(helpTopic, sizeof helpTopic, "%.*sHelp", (int)sizeof helpTopic - 5, helpName);
        const char* title = lookMessage ? lookMessage : helpName;
        showHelpMenu(title, helpWord ? helpWord : "", Cmd::ForceHelp, helpTopic, (int)ex, (int)ey);
        gumpServices.playSound("opengump.wav");
        return 1;
    }
    return 0;
}

// Hands an event up the ancestors without asking acceptsEvent, until one of them returns nonzero.
int Gump::bubbleEvent(uint32_t event, intptr_t ex, intptr_t ey)
{
    for (Gump* g = parent; g; g = g->parent)
        if (int r = g->handleEvent(event, ex, ey))
            return r;
    return 0;
}

// Children are offered the event before their parent, and newer siblings before older ones.
// Returns the gump that handled it, or null.
static Gump* offerEvent(Gump* g, uint32_t event, intptr_t ex, intptr_t ey, int includeHidden)
{
    Gump* c = g->firstChild;
    while (c) {
        Gump* n = c->next;
        if (!(c->flags & GF_DEAD) && ((c->flags & GF_SHOWN) || includeHidden))
            if (Gump* r = offerEvent(c, event, ex, ey, includeHidden))
                return r;
        // A handler may kill gumps. A dead sibling has been unlinked and leads nowhere, so the
        // walk over this level ends there. Its memory is still valid, because deletion waits for
        // the flush.
        c = (n && !(n->flags & GF_DEAD)) ? n : nullptr;
    }
    // Accepting is not enough: if the handler returns 0, the event goes on to the next gump.
    if (g->acceptsEvent(event, ex, ey) && g->handleEvent(event, ex, ey))
        return g;
    return nullptr;
}

Gump* Gump::dispatchEvent(uint32_t event, intptr_t ex, intptr_t ey, int includeHidden)
{
    // The capturing gump gets the event without acceptsEvent being asked, and no other gump sees
    // it even if it goes unhandled.
    if (Gump* c = mouseCapture) {
        if (c->handleEvent(event, ex, ey)) {
            // The handler may have ended the capture itself, and another gump may hold it by now,
            // so only c's own capture is released.
            if (mouseCapture == c)
                mouseCapture = nullptr;
            return c;
        }
        return nullptr;
    }
    // While a modal gump is up, only it and its descendants can receive events.
    Gump* start = modalCount ? modalTop : ROOT_PARENT;
    if (!start)
        return nullptr;
    return offerEvent(start, event, ex, ey, includeHidden);
}

// Starts at the root whatever the mouse capture or modal stack holds.
Gump* Gump::dispatchToTree(uint32_t event, intptr_t ex, intptr_t ey, int includeHidden)
{
    return ROOT_PARENT ? offerEvent(ROOT_PARENT, event, ex, ey, includeHidden) : nullptr;
}

int Gump::sendCursorOver(uint32_t event, int mx, int my)
{
    for (Gump* g : dialogList) {
        if (!g || (g->flags & GF_DEAD) || !g->isVisible())
            continue;
        if (!pointIn(g->screenRect(), mx, my))
            continue;
        // The dialog must itself be the frontmost gump at the point; one covered there, even by
        // its own child, gets nothing.
        if (gumpAt(mx, my, 0) != g)
            continue;
        return g->handleEvent(event, mx, my);
    }
    return 0;
}

void Gump::broadcastMouseMove(uint32_t event, int mx, int my)
{
    // Walks the table and not the tree, since a handler may kill its gump and unlink it; the slots
    // stay filled until the flush.
    for (int i = 1; i < MAX_GUMPS; ++i) {
        Gump* g = gumpTable[i];
        if (g && (g->flags & GF_SHOWN) && (g->flags & GF_MOUSE_MOVE) && !(g->flags & GF_DEAD))
            g->mouseMove(event, mx, my);
    }
}

// ------------------------------------------------------------ start-up

void initGumps()
{
    // The tables are emptied without deleting anything, so earlier gumps must be gone before this
    // runs.
    for (int i = 0; i < MAX_GUMPS; ++i)
        Gump::gumpTable[i] = nullptr;
    Gump::numGumps = 0;
    memset(Gump::killList, 0, sizeof Gump::killList);
    Gump::gumpKillListCount = 0;
    memset(Gump::idleList, 0, sizeof Gump::idleList);
    memset(Gump::dialogList, 0, sizeof Gump::dialogList);
    memset(Gump::modalStack, 0, sizeof Gump::modalStack);
    Gump::modalCount = 0;
    Gump::modalTop = nullptr;
    Gump::mouseCapture = nullptr;
    Gump::screenOwner = nullptr;
    int w = drawWidth > 0 ? drawWidth : 640;
    int h = drawHeight > 0 ? drawHeight : 480;
    // The pointer need not be kept: the table is empty, so the constructor puts this gump in slot
    // 0 as the root.
    new Gump(GK_PLAIN, (float)w, (float)h, GF_SHOWN);

    // The renderer and the form code reach gumps through these hooks.
    rendererServices.collectGumpItems = Gump::collectDrawItems;
    rendererServices.drawGump = [](void* g) { Gump::drawGump(static_cast<Gump*>(g)); };
    rendererServices.invalidateAllGumps = Gump::invalidateAll;
    gumpOwnsScreenHook = []() { return Gump::getScreenOwner() ? 1 : 0; };
    formServices.closeGumpById = closeGumpById;
}

void freeAllGumps()
{
    // Goes backwards so that the root is reached last. kill only queues the gumps; the flush below
    // deletes them.
    for (int i = MAX_GUMPS - 1; i >= 0; --i)
        if (Gump* g = Gump::gumpTable[i])
            g->kill();
    Gump::flushKillList();
    for (int i = 0; i < MAX_GUMPS; ++i)
        Gump::gumpTable[i] = nullptr;
    Gump::numGumps = 0;
}

void initGumpTables() { initGumps(); }

namespace GumpTables {
void flushKillList() { Gump::flushKillList(); }
void runIdleGumps() { Gump::runIdleGumps(); }
}  // namespace GumpTables
