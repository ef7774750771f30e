/*
 * Runs push buttons from press to release, with captions, shapes or pictures as their faces, and
 * groups them into radio sets. A press captures the mouse and starts idling; mouseMove() then
 * keeps pressed in step with the pointer, idle() sends repeats, and the release decides whether
 * ButtonPress bubbles up with the button's serial. A radio group catches that event, clears the
 * sibling buttons and passes it on. repeatStart is shared: it times the flashing, and a press
 * reuses it for the repeat delay.
 */
#include "gumps/ButtonGump.h"

#include <cstring>

#include "core/VeltType.h"
#include "display/Screen.h"
#include "display/VFXDraw.h"
#include "display/palette.h"
#include "display/shape.h"
#include "gumps/FrameGump.h"
#include "gumps/ShapeGump.h"
#include "screens/commandTable.h"
#include "shell/FullTime.h"
#include "shell/InputQueue.h"
#include "shell/trace.h"

static int askLeftButtonHeld()
{
    return (getInputState(EVENT_LEFT_BUTTON).code & EVENT_RELEASE) ? 0 : 1;
}

// Held as a pointer so that the source of the button state can be replaced; mouseMove() calls
// through it.
int (*leftButtonHeld)() = askLeftButtonHeld;

// Seconds: a held button waits 0.4 before its first repeat, then repeats at most every 0.05, about
// 20 times a second.
static constexpr double REPEAT_DELAY = 0.4;
static constexpr double REPEAT_INTERVAL = 0.05;
static constexpr double FLASH_INTERVAL = 1.0;

static constexpr uint32_t RAISED_FRAME = FS_TEXTURED | FS_EDGES;
static constexpr uint32_t SUNKEN_FRAME = FS_TEXTURED | FS_EDGES | FS_SWAP_BEVELS;
static constexpr int BUTTON_TEXTURE_FRAME = 1;

// ------------------------------------------------------------ ButtonGump

ButtonGump::ButtonGump(float w, float h, int flags_) : Gump(GK_BUTTON, w, h, GF_SHOWN), buttonFlags(flags_)
{
    flags |= GF_CLICKS | GF_COMMANDS;
    setSize(w, h);
}

void ButtonGump::setEnabled(int on)
{
    if (on)
        buttonFlags &= ~BMF_DISABLED;
    else
        buttonFlags |= BMF_DISABLED;
    invalidate();
}

void ButtonGump::setChecked(int on)
{
    checked = on;
    invalidate();
}

void ButtonGump::setPressed(int on)
{
    pressed = on;
    invalidate();
}

// Flashing is driven by idle(), so idling must be on for as long as the flag is set.
void ButtonGump::setFlashing(int on)
{
    if (on) {
        buttonFlags |= BMF_FLASHING;
        setIdle(1);
    } else {
        buttonFlags &= ~BMF_FLASHING;
        // A held button keeps idling for its repeat.
        if (!(flags & GF_MOUSE_MOVE))
            setIdle(0);
    }
}

void ButtonGump::setLit(int on) { lit = on; }

// The right and bottom edges are outside: a button 40 wide accepts x from 0 to 39.
bool ButtonGump::containsScreenPoint(intptr_t sx, intptr_t sy)
{
    GumpLocal l = screenToLocal((int)sx, (int)sy);
    return 0 <= l.x && l.x < width && 0 <= l.y && l.y < height;
}

// The serial tells listeners which button sent the command; the state travels in the second
// argument.
void ButtonGump::report(uint32_t command, int state) { bubbleEvent(command, serial, state); }

// A disabled button returns 0 for every event. Otherwise 1 means the event was used here, and what
// is not used goes on to Gump.
int ButtonGump::handleEvent(uint32_t event, intptr_t ex, intptr_t ey)
{
    if (buttonFlags & BMF_DISABLED)
        return 0;
    uint32_t code = event & EVENT_CODE_MASK;
    bool release = event & EVENT_RELEASE;

    // The command names its target by serial in ex and carries the new state in ey. It is reported
    // like a click, so listeners react the same way, and then still goes to Gump.
    if (code == Cmd::SetButtonState && ex == serial) {
        setChecked((int)ey);
        invalidate();
        report(Cmd::ButtonPress, checked);
        return Gump::handleEvent(event, ex, ey);
    }
    // A button with a helpName leaves the right press to Gump.
    if (code == EVENT_RIGHT_BUTTON && !release && !helpName) {
        if (!(buttonFlags & BMF_KEEP_POPUPS))
            killExclusive();
        report(Cmd::ButtonRightPress, checked);
        return 1;
    }
    if (code == EVENT_LEFT_BUTTON && !release) {
        if (!(buttonFlags & BMF_KEEP_POPUPS))
            killExclusive();
        // Instant buttons act on the press and ignore the release. Without BMF_TOGGLE, one that is
        // already checked reports nothing until something else unchecks it.
        if (buttonFlags & BMF_INSTANT) {
            if (buttonFlags & BMF_TOGGLE) {
                setChecked(!checked);
                report(Cmd::ButtonPress, checked);
            } else if (!checked) {
                setChecked(1);
                report(Cmd::ButtonPress, checked);
            }
        } else {
            // Both times must pass before a repeat, so the longer delay rules the first one:
            // pressed at 10.0, the button first repeats at 10.4, although repeatNext is 10.05.
            repeatStart = frameRealTime + REPEAT_DELAY;
            repeatNext = frameRealTime + REPEAT_INTERVAL;
            captureMouse();
            flags |= GF_MOUSE_MOVE;
            setIdle(1);
            setPressed(1);
        }
        gumpServices.playSound("button.wav");
        invalidate();
        return 1;
    }
    // The report must come before setPressed(0), since a plain button reports only while still
    // pressed. A toggle does not test pressed, because mouseMove() may have set it to 0 inside a
    // checked toggle.
    if (code == EVENT_LEFT_BUTTON && release && !(buttonFlags & BMF_INSTANT)) {
        bool inside = containsScreenPoint(ex, ey);
        if (inside) {
            if (buttonFlags & BMF_TOGGLE) {
                setChecked(!checked);
                report(Cmd::ButtonPress, checked);
            } else if (pressed) {
                report(Cmd::ButtonPress, checked);
            }
        }
        flags &= ~GF_MOUSE_MOVE;
        // A flashing button keeps idling, or its flashing would stop with the release.
        if (!(buttonFlags & BMF_FLASHING))
            setIdle(0);
        setPressed(0);
        if (inside)
            invalidate();
        return 1;
    }
    return Gump::handleEvent(event, ex, ey);
}

// Follows the pointer while the button is held: dragging off a plain button releases it visually
// and cancels the click, dragging back presses it again.
void ButtonGump::mouseMove(uint32_t, int mx, int my)
{
    QM_ASSERT(!(buttonFlags & BMF_INSTANT));
    if (buttonFlags & BMF_INSTANT)
        return;
    // If the release was missed, this ends the tracking.
    if (!leftButtonHeld())
        flags &= ~GF_MOUSE_MOVE;
    bool inside = containsScreenPoint(mx, my);
    int wanted;
    // For a toggle this is the checked value that a release at this point would leave: with
    // checked 1, 0 inside and 1 outside.
    if (buttonFlags & BMF_TOGGLE)
        wanted = inside ? !checked : checked;
    else
        wanted = inside ? 1 : 0;
    if (wanted != pressed) {
        setPressed(wanted);
        // Each change restarts the delay, so coming back onto the button does not repeat at once.
        repeatStart = frameRealTime + REPEAT_DELAY;
        repeatNext = frameRealTime + REPEAT_INTERVAL;
        invalidate();
    }
}

void ButtonGump::idle()
{
    double now = frameRealTime;
    if (buttonFlags & BMF_FLASHING) {
        // A button that is down needs no more attention drawn to it, so flashing ends here.
        if (checked || pressed) {
            setFlashing(0);
        } else if (now >= repeatStart) {
            setLit(!lit);
            repeatStart = now + FLASH_INTERVAL;
        }
    }
    if (pressed && !(buttonFlags & BMF_INSTANT) && now >= repeatStart && now >= repeatNext) {
        report(Cmd::ButtonRepeat, 1);
        // Counted from now, not from the planned time, so a slow frame gives one repeat and not a
        // burst.
        repeatNext = now + REPEAT_INTERVAL;
    }
}

// ------------------------------------------------------------ TextButtonGump

TextButtonGump::TextButtonGump(float w, float h, const char* text, int, const TextContext* context)
    : ButtonGump(w, h, 0)
{
    kind = GK_TEXT_BUTTON;
    if (context) {
        textContext = *context;
    } else {
        textContext = TextContext();
        textContext.shadowDx = 1;
        textContext.shadowDy = 1;
    }
    if (text) {
        // A longer text is cut to fit; strncpy writes no terminator in that case, so the next line
        // sets one.
        strncpy(caption, text, sizeof caption - 1);
        caption[sizeof caption - 1] = 0;
    }

    // The styles start as copies of textContext, so they keep its other settings while flags and
    // colours are replaced.
    normalStyle = textContext;
    normalStyle.flags = TEXT_DROP_SHADOW;
    normalStyle.colour = (int32_t)colorWhite;
    normalStyle.shadowColour = (int32_t)colorBlack;
    normalStyle.shadowDx = 1;
    normalStyle.shadowDy = 1;
    downStyle = normalStyle;
    disabledStyle = textContext;
    disabledStyle.flags = 0;
    disabledStyle.colour = (int32_t)colorBlack;

    // The face is two pixels smaller each way and sits at (1, 1), which leaves a one-pixel border
    // for the outline that draw() paints.
    face = new FrameGump(w - 2, h - 2, RAISED_FRAME, GF_SHOWN, defaultTextureType, BUTTON_TEXTURE_FRAME);
    face->relDepth = 1;
    face->push(1, 1, this, 0);
}

// Leaves 6 pixels on each side and 3 above and below: a caption of 50 by 12 gives a button of 62
// by 18.
void TextButtonGump::fitToCaption()
{
    measureText(caption, &captionWidth, &captionHeight);
    setSize((float)(captionWidth + 12), (float)(captionHeight + 6));
}

// The size may have changed since construction, for instance through fitToCaption(), so the face
// is taken out, fitted again and put back before the button itself is placed.
void TextButtonGump::push(float px, float py, Gump* p, int pushFlags)
{
    if (!face->isVoid())
        face->unlink();
    face->setSize(baseWidth - 2, baseHeight - 2);
    face->push(1, 1, this, 0);
    ButtonGump::push(px, py, p, pushFlags);
}

// The bevels change only when the combined state does. A pressed button that becomes checked stays
// down, so its face is not redrawn.
void TextButtonGump::followDownState(int wasDown)
{
    int down = checked || pressed;
    if (down == wasDown)
        return;
    if (down)
        face->frameStyle |= FS_SWAP_BEVELS;
    else
        face->frameStyle &= ~FS_SWAP_BEVELS;
    face->invalidate();
}

void TextButtonGump::setChecked(int on)
{
    // Must be read before the base call changes the state.
    int wasDown = checked || pressed;
    ButtonGump::setChecked(on);
    followDownState(wasDown);
}

void TextButtonGump::setPressed(int on)
{
    int wasDown = checked || pressed;
    ButtonGump::setPressed(on);
    followDownState(wasDown);
}

void TextButtonGump::draw()
{
    GumpRect r = screenRect();
    int down = (checked || pressed) ? 1 : 0;
    if (!(buttonFlags & BMF_NO_OUTLINE)) {
        // The lines stop short of the corners, which makes the outline look rounded. For a
        // rectangle from (0, 0) to (60, 20), the top line runs from x 1 to 58 and the remaining
        // inside is (1, 1) to (59, 18).
        drawLine(r.x1 + 1, r.y1, r.x2 - 2, r.y1, colorCharcoal);
        drawLine(r.x1 + 1, r.y2 - 2, r.x2 - 2, r.y2 - 2, colorCharcoal);
        drawLine(r.x1, r.y1 + 1, r.x1, r.y2 - 3, colorCharcoal);
        drawLine(r.x2 - 1, r.y1 + 1, r.x2 - 1, r.y2 - 3, colorCharcoal);
        r = GumpRect{r.x1 + 1, r.y1 + 1, r.x2 - 1, r.y2 - 2};
    }
    if (!caption[0])
        return;
    // Disabled wins over down, so a checked but disabled button shows the disabled style.
    const TextContext* style = (buttonFlags & BMF_DISABLED) ? &disabledStyle : down ? &downStyle : &normalStyle;
    measureText(caption, &captionWidth, &captionHeight, style);
    int innerWidth = r.x2 - r.x1, innerHeight = r.y2 - r.y1;
    // A button that is down moves its caption one pixel right and down. With an inside width of 58
    // and a caption of 40, x is 11 when up and 12 when down.
    drawTextAt(caption, down + (innerWidth - captionWidth) / 2 + 2, down + (innerHeight - captionHeight) / 2 + 1,
               style);
}

// ------------------------------------------------------------ ShapeButtonGump

ShapeButtonGump::ShapeButtonGump(int typeNum, int first) : ButtonGump(0, 0, 0), firstFrame(first)
{
    kind = GK_SHAPE_BUTTON;
    face = new ShapeGump(typeNum, first, 0);
    face->push(0, 0, this, 0);
    // The base was built with size 0; the button takes its real size from the shape.
    setSize(face->baseWidth, face->baseHeight);
}

void ShapeButtonGump::push(float px, float py, Gump* p, int pushFlags)
{
    ButtonGump::push(px, py, p, pushFlags);
    if (!face->isVoid())
        face->unlink();
    // Centres the face, since the button may have been given another size than its shape.
    face->push((baseWidth - face->width) / 2, (baseHeight - face->height) / 2, this, 0);
}

// Picks the face from the state: with firstFrame 10, it is 10 at rest, 12 when only lit and 13
// when checked or pressed. The face is redrawn only if the frame differs.
void ShapeButtonGump::chooseFrame()
{
    int frame = firstFrame;
    if (lit || checked || pressed)
        frame += 2;
    if (checked || pressed)
        frame += 1;
    if (frame != face->frame) {
        face->setFrame(face->typeNum, frame, face->drawFlags);
        face->invalidate();
    }
}

void ShapeButtonGump::setEnabled(int on)
{
    ButtonGump::setEnabled(on);
    chooseFrame();
}

void ShapeButtonGump::setChecked(int on)
{
    ButtonGump::setChecked(on);
    chooseFrame();
}

void ShapeButtonGump::setPressed(int on)
{
    ButtonGump::setPressed(on);
    chooseFrame();
}

// The base only stores the value, so the face must be chosen again for a flash to show.
void ShapeButtonGump::setLit(int on)
{
    ButtonGump::setLit(on);
    chooseFrame();
}

// ------------------------------------------------------------ PictureButtonGump

PictureButtonGump::PictureButtonGump(float w, float h) : ButtonGump(w, h, 0) {}

void PictureButtonGump::draw()
{
    GumpRect r = screenRect();
    drawFrame(r.x1, r.y1, r.x2, r.y2, SUNKEN_FRAME, defaultTextureType, defaultTextureFrame);
    // The two pixels left on each side keep the frame's bevel visible around the fill.
    int x1 = r.x1 + 2, y1 = r.y1 + 2, x2 = r.x2 - 2, y2 = r.y2 - 2;
    fillRect(x1, y1, x2, y2, fillColour);
    // The mark shows only while the button is down and needs the type table; without it just the
    // coloured field is drawn.
    if (!(checked || pressed) || !typeTable)
        return;
    int type = findTypeNum("fortGump");
    if (type <= 0 || type >= NUM_TYPES)
        return;
    const VeltType* vt = getType(type);
    const ShapeTable* t = vt->shapeTable;
    int frame = vt->gumpFrame + (alternateMark ? 7 : 6);
    if (!t || frame < 0 || frame >= shapeTableCount(t))
        return;
    int fw = frameWidth(t, frame), fh = frameHeight(t, frame);
    // Centres the frame: between 10 and 50, one 20 wide starts at 20. The hot spot is then added
    // because the shape is placed by that point, not by its corner.
    int left = x1 + (x2 - x1 - fw) / 2, top = y1 + (y2 - y1 - fh) / 2;
    drawShape(t, frame, left + frameHotX(t, frame), top + frameHotY(t, frame));
}

// ------------------------------------------------------------ RadioGroupGump

RadioGroupGump::RadioGroupGump() : Gump(GK_RADIO_GROUP, 0, 0, GF_SHOWN | GF_COMMANDS | GF_CHILDREN_OUTSIDE) {}

// Only a ButtonPress whose serial belongs to a child is handled here. The siblings are cleared
// before the event moves on, so listeners find the group already settled. The setters send no
// events, so clearing cannot lead back here.
int RadioGroupGump::handleEvent(uint32_t event, intptr_t ex, intptr_t ey)
{
    if ((event & EVENT_CODE_MASK) == Cmd::ButtonPress && childBySerial((int)ex)) {
        for (Gump* c = firstChild; c; c = c->next) {
            if (c->serial != ex)
                if (ButtonGump* b = dynamic_cast<ButtonGump*>(c)) {
                    b->setChecked(0);
                    b->setPressed(0);
                }
            c->invalidate();
        }
        bubbleEvent(event, ex, ey);
        return 1;
    }
    return Gump::handleEvent(event, ex, ey);
}

// Sets the choice from code without sending an event. An unknown serial leaves the group as it
// was, and state 0 unchecks every button.
void RadioGroupGump::select(int s, int state)
{
    if (!childBySerial(s))
        return;
    for (Gump* c = firstChild; c; c = c->next) {
        if (ButtonGump* b = dynamic_cast<ButtonGump*>(c))
            b->setChecked(c->serial == s ? state : 0);
        c->invalidate();
    }
}

// Answers 1 only if flashing was started by this call; a button that is down or already flashing
// is left alone.
int flashButtonById(int id)
{
    if (id < 0 || id >= MAX_GUMPS)
        return 0;
    // The cast also gives null for an empty slot or a gump that is not a button.
    ButtonGump* b = dynamic_cast<ButtonGump*>(Gump::gumpTable[id]);
    if (!b || b->isDead() || b->checked || b->pressed || (b->buttonFlags & BMF_FLASHING))
        return 0;
    b->setFlashing(1);
    return 1;
}
