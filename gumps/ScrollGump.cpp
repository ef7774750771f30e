/*
 * Implements a scroll bar made of two arrow buttons and a track that draws its own knob. The bar
 * holds the range, length and value, and push turns them into knob pixels, so a changed value
 * reaches the screen by pushing the bar again. Arrow presses and track clicks bubble up to the
 * bar, which passes them to its owner under its own serial. A step the owner does not handle is
 * carried out by the bar, whereas a page is left to the owner. Dragging goes from the track
 * straight to the bar's drag, and paging and dragging act on vertical bars.
 */
#include "gumps/ScrollGump.h"

#include "display/VFXDraw.h"
#include "screens/commandTable.h"
#include "shell/InputQueue.h"
#include "shell/trace.h"

static constexpr uint32_t TRACK_FRAME = FS_TEXTURED | FS_EDGES | FS_SWAP_BEVELS | FS_LIGHTEN;
static constexpr uint32_t KNOB_FRAME = FS_TEXTURED | FS_EDGES;
static constexpr int BUTTON_TEXTURE_FRAME = 1;

static TextContext arrowContext(uint32_t colour)
{
    TextContext c;
    c.colour = (int32_t)colour;
    return c;
}

// ------------------------------------------------------------ arrows

ScrollArrowGump::ScrollArrowGump(float side, int dir, uint32_t colour)
    : TextButtonGump(side, side, nullptr, 0, nullptr), direction(dir)
{
    kind = GK_SCROLL_ARROW;
    buttonFlags |= BMF_KEEP_POPUPS;
    textContext = arrowContext(colour);
    // The three styles share one colour, so the triangle looks the same whichever of them is in
    // force.
    normalStyle = downStyle = disabledStyle = textContext;
}

void ScrollArrowGump::draw()
{
    TextButtonGump::draw();
    GumpRect r = screenRect();
    // The triangle fills the button less a 2-pixel margin (last pixels inclusive).
    int x1 = r.x1 + 2, y1 = r.y1 + 2, x2 = r.x2 - 3, y2 = r.y2 - 3;
    // Middle of the inclusive edges, where the tip goes: a 20-pixel button at 0 has edges 2 and 17
    // and its tip at 9.
    int cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
    uint32_t c = (uint32_t)textContext.colour;
    switch (direction) {
    case ARROW_UP:
        drawLine(x1, y2, x2, y2, c);
        drawLine(x1, y2, cx, y1, c);
        drawLine(cx, y1, x2, y2, c);
        break;
    case ARROW_DOWN:
        drawLine(x1, y1, x2, y1, c);
        drawLine(x1, y1, cx, y2, c);
        drawLine(cx, y2, x2, y1, c);
        break;
    case ARROW_RIGHT:
        drawLine(x1, y1, x1, y2, c);
        drawLine(x1, y1, x2, cy, c);
        drawLine(x2, cy, x1, y2, c);
        break;
    // Stands for ARROW_LEFT, and also catches a direction outside the enum.
    default:
        drawLine(x2, y1, x2, y2, c);
        drawLine(x2, y1, x1, cy, c);
        drawLine(x1, cy, x2, y2, c);
        break;
    }
}

// ------------------------------------------------------------ the track

ScrollTrackGump::ScrollTrackGump(float w, float h, int a, int b)
    : FrameGump(w, h, TRACK_FRAME, GF_SHOWN | GF_CLICKS, defaultTextureType, BUTTON_TEXTURE_FRAME), word1(a),
      word2(b)
{
    kind = GK_SCROLL_TRACK;
}

ScrollGump* ScrollTrackGump::bar() { return static_cast<ScrollGump*>(parent); }

int ScrollTrackGump::handleEvent(uint32_t event, intptr_t ex, intptr_t ey)
{
    if ((event & EVENT_CODE_MASK) != EVENT_LEFT_BUTTON || !bar())
        return FrameGump::handleEvent(event, ex, ey);
    if (bar()->horizontal)
        return 1;
    if (event & EVENT_RELEASE) {
        flags &= ~GF_MOUSE_MOVE;
        return 1;
    }
    // The event carries a screen position, while the knob edges are relative to the track. A hit
    // on either edge counts as the knob.
    int d = (int)ey - absolutePosition().y;
    if (knobY1 <= d && d <= knobY2) {
        // Remembers where the drag began; mouseMove works with differences from here. The capture
        // keeps moves coming when the pointer leaves the track.
        lastDrag = (int)ey;
        flags |= GF_MOUSE_MOVE;
        captureMouse();
    }
    // A click above or below the knob asks for a page and moves nothing itself. The request
    // carries the track's serial, by which the bar recognises it.
    if (d < knobY1)
        bubbleEvent(Cmd::SGChangeRequest, serial, SG_PAGE_BACK);
    else if (d > knobY2)
        bubbleEvent(Cmd::SGChangeRequest, serial, SG_PAGE_FORWARD);
    return 1;
}

void ScrollTrackGump::mouseMove(uint32_t, int, int my)
{
    // Ends a drag whose release never arrived here.
    if (!leftButtonHeld()) {
        flags &= ~GF_MOUSE_MOVE;
        return;
    }
    if (my == lastDrag || !bar())
        return;
    ScrollGump* b = bar();
    // The bar recomputes the knob inside drag, so the next difference is added to the knob's new
    // place. The change is reported even when rounding leaves the value as it was.
    b->drag(my - lastDrag);
    lastDrag = my;
    bubbleEvent(Cmd::SGValChanged, b->serial, 0);
}

void ScrollTrackGump::draw()
{
    FrameGump::draw();
    GumpPoint a = absolutePosition();
    drawFrame(a.x + knobX1, a.y + knobY1, a.x + knobX2, a.y + knobY2, KNOB_FRAME, textureType, textureFrame);
}

// ------------------------------------------------------------ the bar

ScrollGump::ScrollGump(float w, float h, int ignoredWord, uint32_t colour)
    : Gump(GK_SCROLL, w ? w : 40, h ? h : 40, GF_SHOWN | GF_CLICKS)
{
    // The longer side decides the direction, and a square bar is vertical. In the layout t is the
    // thickness, also the side of each arrow, and L the full length.
    horizontal = baseHeight < baseWidth ? 1 : 0;
    float t = horizontal ? baseHeight : baseWidth;
    float L = horizontal ? baseWidth : baseHeight;
    backArrow = new ScrollArrowGump(t, horizontal ? ARROW_LEFT : ARROW_UP, colour);
    forwardArrow = new ScrollArrowGump(t, horizontal ? ARROW_RIGHT : ARROW_DOWN, colour);
    track = horizontal ? new ScrollTrackGump(L - 2 * t, t, ignoredWord, (int)colour)
                       : new ScrollTrackGump(t, L - 2 * t, ignoredWord, (int)colour);
    backArrow->push(0, 0, this, 0);
    if (horizontal) {
        forwardArrow->push(L - t, 0, this, 0);
        track->push(t, 0, this, 0);
    } else {
        forwardArrow->push(0, L - t, this, 0);
        track->push(0, t, this, 0);
    }
    // The order matters: each setter clamps against what the one before it set.
    setRange(0, 100);
    setLength(10);
    setValue(50);
}

void ScrollGump::setRange(int a, int b)
{
    // Accepts the ends in either order and widens an empty range, so 5 and 5 become 5 to 6. push
    // divides by the span and relies on it not being zero.
    val_min = a < b ? a : b;
    val_max = a == b ? val_min + 1 : (a < b ? b : a);
    // Fits the length, and through it the value, to the new range. A length cut down by a small
    // range stays cut when the range grows again.
    setLength(val_length);
}

void ScrollGump::setLength(int n)
{
    int span = val_max - val_min;
    // A negative length would let the value run past the top of the range.
    val_length = n < 0 ? 0 : n < span ? n : span;
    setValue(value);
}

void ScrollGump::setValue(int v)
{
    QM_ASSERT(val_min < val_max);
    QM_ASSERT(val_length <= val_max - val_min);
    if (v < val_min)
        v = val_min;
    // The value marks the start of the visible part, so with a range of 0 to 100 and a length of
    // 10 the highest value is 90.
    if (v + val_length > val_max)
        v = val_max - val_length;
    value = v;
    if (isVoid()) {
        invalidate();
        return;
    }
    // Knob positions are computed in push alone, so a linked bar is taken out and pushed again at
    // the same place under the same parent.
    unlink();
    push(x, y, parent, 0);
}

void ScrollGump::drag(int d)
{
    if (horizontal)
        return;
    int trackLength = (int)height - 2 * (int)width;
    if (trackLength <= 0)
        return;  // no room for a knob to move in
    // Converts the knob's new top edge to a value, with 64 bits so the product cannot overflow.
    // With a track of 200, a range of 0 to 100 and the knob at 101, dragging 10 down gives 111 *
    // 100 / 200 = 55.
    setValue(val_min + (int)((int64_t)(d + track->knobY1) * (val_max - val_min) / trackLength));
}

void ScrollGump::push(float px, float py, Gump* p, int pushFlags)
{
    Gump::push(px, py, p, pushFlags);
    float t = horizontal ? baseHeight : baseWidth;
    float L = horizontal ? baseWidth : baseHeight;
    // The parts are still linked from the constructor or the last push, and must come out before
    // they are resized and pushed again.
    for (Gump* g : {(Gump*)backArrow, (Gump*)forwardArrow, (Gump*)track})
        if (!g->isVoid())
            g->unlink();
    backArrow->setSize(t, t);
    forwardArrow->setSize(t, t);
    if (horizontal)
        track->setSize(L - 2 * t, t);
    else
        track->setSize(t, L - 2 * t);
    backArrow->push(0, 0, this, 0);
    if (horizontal) {
        forwardArrow->push(L - t, 0, this, 0);
        track->push(t, 0, this, 0);
    } else {
        forwardArrow->push(0, L - t, this, 0);
        track->push(0, t, this, 0);
    }

    int span = val_max - val_min;
    int T = (int)(L - 2 * t);
    // E is the knob's start and K its length in pixels. A bar 20 wide and 240 high leaves T = 200;
    // value 50 and length 10 of 100 give E = 100 and K = 20, so the knob runs from 101 to 119.
    int E = (int)((int64_t)T * (value - val_min) / span), K = (int)((int64_t)T * val_length / span);
    if (horizontal) {
        track->knobX1 = E + 1;
        track->knobX2 = E + K - 1;
        track->knobY1 = 1;
        track->knobY2 = (int)track->height - 1;
    } else {
        track->knobY1 = E + 1;
        track->knobY2 = E + K - 1;
        track->knobX1 = 1;
        track->knobX2 = (int)track->width - 1;
    }
}

int ScrollGump::handleEvent(uint32_t event, intptr_t ex, intptr_t ey)
{
    uint32_t code = event & EVENT_CODE_MASK;
    int old = value;
    if ((code == Cmd::ButtonPress || code == Cmd::ButtonRepeat) && ex != track->serial) {
        if (ex == backArrow->serial) {
            // The owner is asked first. If nobody handles the request, the bar takes the step
            // itself, and setValue keeps it in range.
            if (!bubbleEvent(Cmd::SGChangeRequest, serial, SG_STEP_BACK))
                setValue(value - step);
        } else if (ex == forwardArrow->serial) {
            if (!bubbleEvent(Cmd::SGChangeRequest, serial, SG_STEP_FORWARD))
                setValue(value + step);
        }
        if (value != old)
            bubbleEvent(Cmd::SGValChanged, serial, 0);
    } else if (code == Cmd::SGChangeRequest && ex == track->serial) {
        // Passes the page code on with the bar's serial in place of the track's. The value changes
        // just if a handler calls setValue meanwhile, which the comparison with old detects.
        bubbleEvent(Cmd::SGChangeRequest, serial, ey);
        if (value != old)
            bubbleEvent(Cmd::SGValChanged, serial, 0);
    }
    return 0;
}
