/*
 * Edits text in a field that works on a TextBuffer and draws its lines, selection and blinking
 * caret. Keys enter through handleEvent, handleKey turns them into selection changes and calls to
 * replaceSelection, and the field is then invalidated. replaceSelection rewrites the bytes and
 * marks the line index dirty; the index is rebuilt when scrollTo or draw next asks about lines.
 * The caret is an empty selection in the buffer, while anchor and caret in the gump record which
 * end of a Shift selection moves. scrollTo keeps firstLine and the vertical scroll bar in step.
 */
#include "gumps/EditGump.h"

#include "net/Chat.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "display/Screen.h"
#include "display/palette.h"
#include "gumps/ScrollGump.h"
#include "platform/pinput.h"
#include "screens/commandTable.h"
#include "shell/FullTime.h"
#include "shell/trace.h"
#include "shell/winUtil.h"

TextClipboard textClipboard = {pasteFromClipboard, copyToClipboard};

namespace {

constexpr int TEXT_GRANULE = 1024;
constexpr int INDEX_GRANULE = 128;
constexpr int DEFAULT_TEXT_SIZE = 2048;
constexpr int PASTE_SIZE = 256;
constexpr int DRAW_LINE_SIZE = 1024;
constexpr double BLINK_SECONDS = 0.5;
#ifndef FALSE
#define FALSE 0
#endif

int clampInt(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Keys without a character sit in the upper 16 bits so that they cannot clash with character
// codes: key 0x2E becomes 0x2E0000, while the character 0x2E stays 0x2E.
uint32_t keyCode(int vk) { return (uint32_t)vk << 16; }

}  // namespace

// ------------------------------------------------------------ TextBuffer

TextBuffer::TextBuffer(int initialSize)
{
    int size = initialSize > 0 ? initialSize : DEFAULT_TEXT_SIZE;
    text = static_cast<char*>(allocate((size_t)size));
    capacity = text ? size : 0;
    if (text)
        text[0] = 0;
    lineStarts = static_cast<int*>(allocate(sizeof(int) * INDEX_GRANULE));
    lineCapacity = lineStarts ? INDEX_GRANULE : 0;
}

TextBuffer::~TextBuffer()
{
    // The virtual heap is gone by now: the blocks came from malloc in the
    // base class, and derived buffers free their own before this runs.
    free(text);
    free(lineStarts);
}

void* TextBuffer::allocate(size_t size) { return malloc(size); }
void TextBuffer::release(void* block) { free(block); }
void* TextBuffer::reallocate(void* block, size_t size) { return realloc(block, size); }

// Accepts the ends in either order and clamps them to the text, so callers may pass a start of -1
// or length + 1 and get the nearest valid position.
void TextBuffer::setSelection(int a, int b)
{
    if (b < a) {
        int t = a;
        a = b;
        b = t;
    }
    selStart = clampInt(a, 0, length);
    selEnd = clampInt(b, 0, length);
}

// Shifts the tail to fit the new text, then copies that text into the gap. In "hello" with 1 to 3
// selected, inserting "XYZW" moves "lo" from 3 to 5 and gives "hXYZWlo", with the cursor at 5.
// Null counts as empty text and so deletes the selection. The input must not point into this
// buffer, whose bytes may move before the copy.
int TextBuffer::replaceSelection(const char* in)
{
    if (!in)
        in = "";
    int n = (int)strlen(in);
    int s = selEnd - selStart;
    if (n > s) {
        int newLength = length + n - s;
        if (newLength + 1 > capacity) {
            // Rounds up to whole granules, terminator included: a new length of 2100 needs 2101
            // bytes and gets 3072.
            int want = (newLength + 1 + TEXT_GRANULE - 1) / TEXT_GRANULE * TEXT_GRANULE;
            char* grown = static_cast<char*>(reallocate(text, (size_t)want));
            if (!grown)
                return 0;
            text = grown;
            capacity = want;
        }
        memmove(text + selEnd + (n - s), text + selEnd, (size_t)(length - selEnd));
    } else if (n < s) {
        memmove(text + selStart + n, text + selEnd, (size_t)(length - selEnd));
    }
    memcpy(text + selStart, in, (size_t)n);
    length += n - s;
    selStart = selEnd = selStart + n;
    // The moves above leave the old terminator behind, so it is written again at the new end.
    text[length] = 0;
    indexDirty = 1;
    return 1;
}

void TextBuffer::cut()
{
    // Without a selection the whole text is cut. It has to be selected first, because
    // replaceSelection removes just what is selected; copy takes the whole text without touching
    // the selection.
    if (selStart == selEnd)
        setSelection(0, length);
    copy();
    replaceSelection("");
}

void TextBuffer::copy()
{
    if (length == 0)
        return;
    if (selStart == selEnd)
        textClipboard.copy(text, length);
    else
        textClipboard.copy(text + selStart, selEnd - selStart);
}

void TextBuffer::paste(const char* illegal)
{
    char pasted[PASTE_SIZE];
    pasted[0] = 0;
    // The buffer starts out empty in case the clipboard function writes nothing, and its last byte
    // is forced to zero afterwards, so at most 255 characters are pasted.
    textClipboard.paste(pasted, PASTE_SIZE);
    pasted[PASTE_SIZE - 1] = 0;
    if (illegal && *illegal) {
        // Filters in place: out can only trail p, so no unread character is overwritten.
        char* out = pasted;
        for (const char* p = pasted; *p; ++p)
            if (!strchr(illegal, *p))
                *out++ = *p;
        *out = 0;
    }
    // An empty clipboard, or one with nothing but illegal characters, leaves the selected text
    // alone instead of deleting it.
    if (pasted[0])
        replaceSelection(pasted);
}

void TextBuffer::clear()
{
    length = 0;
    if (text)
        text[0] = 0;
    selStart = selEnd = 0;
    indexDirty = 1;
}

int TextBuffer::setText(const char* in)
{
    clear();
    return replaceSelection(in);
}

int TextBuffer::getText(char* dst, int size) const
{
    if (!dst || size < length + 1)
        return -1;
    memcpy(dst, text, (size_t)length + 1);
    return length;
}

// Stores the start of each line plus a closing entry equal to the length, so that a line's length
// is the difference of two neighbours. "ab\ncd" gives 0, 3, 5: two lines of 3 and 2 characters,
// the first counting its line feed. Empty text still has one line, and text ending in a line feed
// has an empty last line.
void TextBuffer::rebuildIndex()
{
    if (!indexDirty)
        return;
    lineStarts[0] = 0;
    lineCount = 1;
    for (int i = 0; i < length; ++i) {
        if (text[i] != '\n')
            continue;
        // One entry for the new start and one for the closing length.
        if (lineCount + 2 > lineCapacity) {
            int grownCapacity = lineCapacity + INDEX_GRANULE;
            int* grown = static_cast<int*>(allocate(sizeof(int) * (size_t)grownCapacity));
            if (!grown)
                break;  // the rest of the text counts as part of the last line
            memcpy(grown, lineStarts, sizeof(int) * (size_t)lineCapacity);
            release(lineStarts);
            lineStarts = grown;
            lineCapacity = grownCapacity;
        }
        lineStarts[lineCount++] = i + 1;
    }
    lineStarts[lineCount] = length;
    indexDirty = 0;
}

int TextBuffer::getLineCount()
{
    rebuildIndex();
    return lineCount;
}

int TextBuffer::lineLength(int i)
{
    rebuildIndex();
    if (i < 0 || i >= lineCount)
        return -1;
    return lineStarts[i + 1] - lineStarts[i];
}

int TextBuffer::getLine(int i, char* dst, int size, int* selOut)
{
    rebuildIndex();
    if (i < 0 || i >= lineCount)
        return -1;
    int lineStart = lineStarts[i];
    int lineEnd = lineStarts[i + 1];
    int lineLength = lineEnd - lineStart;
    if (!dst || size < lineLength + 1)
        return -1;
    memcpy(dst, text + lineStart, (size_t)lineLength);
    dst[lineLength] = 0;
    if (selOut) {
        if (selStart >= length || (selStart < lineEnd && selEnd >= lineStart)) {
            selOut[0] = selStart > lineStart ? selStart - lineStart : 0;
            selOut[1] = selEnd < lineEnd ? selEnd - lineStart : lineLength;
        } else {
            selOut[0] = selOut[1] = -1;
        }
    }
    return lineLength;
}

// ------------------------------------------------------------ EditGump

EditGump::EditGump(float w, float h, const char* initialText, int font, uint32_t style, uint32_t colour)
    : FrameGump(0, 0, style, GF_SHOWN, 0, 0)
{
    kind = GK_EDIT;
    flags |= GF_KEYS | GF_CLIP_DRAW;
    setSize(w, h);
    textContext = TextContext();
    textContext.font = font;
    textContext.colour = (int32_t)colour;
    textContext.shadowDx = 1;
    textContext.shadowDy = 1;
    // The buffer must exist before scrollTo is called below, which asks it for the line count.
    buffer = new TextBuffer(0);
    QM_ASSERT(buffer != NULL);
    ownsBuffer = 1;
    blinkTime = FullTime::realTime() + BLINK_SECONDS;
    setIdle(1);
    buffer->setText(initialText);
    vScroll = new ScrollGump(10, 100, 0, colorBlack);
    hScroll = new ScrollGump(100, 10, 0, colorBlack);
    vScroll->flags &= ~GF_SHOWN;
    hScroll->flags &= ~GF_SHOWN;
    vScroll->push(baseWidth - vScroll->baseWidth, 0, this, PUSH_NO_ADJUST);
    hScroll->push(0, baseHeight - hScroll->baseHeight, this, PUSH_NO_ADJUST);
    scrollTo(0);
    if (initialText) {
        anchor = 0;
        caret = buffer->length;
        // Initial text starts out fully selected, so the first character typed replaces it.
        buffer->setSelection(0, buffer->length);
    }
}

EditGump::~EditGump()
{
    if (ownsBuffer)
        delete buffer;
    buffer = nullptr;
    free(illegalChars);
    illegalChars = nullptr;
}

// Keeps a private copy, freed here on the next call or in the destructor; null lifts the
// restriction. Line feeds are dropped from the list, so pasted text keeps its line breaks.
void EditGump::setIllegalChars(const char* chars)
{
    free(illegalChars);
    illegalChars = nullptr;
    if (!chars)
        return;
    illegalChars = strdup(chars);
    QM_ASSERT(illegalChars != NULL);
    if (!illegalChars)
        return;
    char* out = illegalChars;
    for (const char* p = illegalChars; *p; ++p)
        if (*p != '\n')
            *out++ = *p;
    *out = 0;
}

void EditGump::setShowScrollBar(int on)
{
    showScrollBar = on;
    // The setting reaches the scroll bar in push, so a gump already in place is taken out and
    // pushed again. Parent and position are saved before unlink to put it back where it was.
    if (!(flags & GF_VOID) && parent) {
        Gump* p = parent;
        float px = x, py = y;
        unlink();
        push(px, py, p, 0);
    }
}

// Lays the bars out again for the field's present size: vertical along the right edge, horizontal
// along the bottom and kept hidden. The closing scrollTo fits firstLine to the number of lines
// that now show.
void EditGump::push(float px, float py, Gump* newParent, int pushFlags)
{
    FrameGump::push(px, py, newParent, pushFlags);
    if (vScroll) {
        if (!(vScroll->flags & GF_VOID))
            vScroll->unlink();
        vScroll->setSize(vScroll->baseWidth, baseHeight);
        if (showScrollBar)
            vScroll->flags |= GF_SHOWN;
        else
            vScroll->flags &= ~GF_SHOWN;
        vScroll->push(baseWidth - vScroll->baseWidth, 0, this, PUSH_NO_ADJUST);
    }
    if (hScroll) {
        if (!(hScroll->flags & GF_VOID))
            hScroll->unlink();
        hScroll->setSize(baseWidth, hScroll->baseHeight);
        hScroll->flags &= ~GF_SHOWN;
        hScroll->push(0, baseHeight - hScroll->baseHeight, this, PUSH_NO_ADJUST);
    }
    scrollTo(firstLine);
}

// A non-zero owns hands the buffer over, to be deleted by the destructor or by a later setBuffer;
// with 0 the caller keeps it and it must outlive its use here. Passing the current buffer again
// changes just the ownership.
void EditGump::setBuffer(TextBuffer* b, int owns)
{
    QM_ASSERT(b != NULL);
    if (!b)
        return;
    if (ownsBuffer && b != buffer)
        delete buffer;
    buffer = b;
    ownsBuffer = owns;
    invalidate();
}

int EditGump::lineHeight()
{
    int w = 0, h = 0;
    measureText("M", &w, &h);
    // Never below 1, because visibleLines and draw divide by it.
    return h > 0 ? h : 1;
}

int EditGump::visibleLines() { return (int)height / lineHeight(); }

void EditGump::scrollTo(int line)
{
    int count = buffer->getLineCount();
    line = clampInt(line, 0, count - 1);
    int page = visibleLines();
    // With 4 whole lines visible, a text of up to 5 lines stays at the top, while 6 lines can
    // scroll.
    if (count - 1 <= page) {
        line = 0;  // everything fits: nothing to scroll
    } else if (vScroll) {
        vScroll->setRange(0, count - 1);
        vScroll->setLength(page);
        vScroll->setValue(line);
        // The bar has the last word: its value is read back in case it settled on a different
        // line.
        line = vScroll->value;
    }
    firstLine = line;
    invalidate();
}

void EditGump::scrollBy(int dLine, int) { scrollTo(firstLine + dLine); }

void EditGump::scrollToEnd() { scrollTo(buffer->getLineCount() - visibleLines() - 1); }

void EditGump::setText(const char* t)
{
    buffer->setText(t);
    invalidate();
}

int EditGump::insertText(const char* t)
{
    int r = buffer->replaceSelection(t);
    invalidate();
    return r;
}

int EditGump::appendText(const char* t, int keepSelection)
{
    int oldStart = buffer->selStart, oldEnd = buffer->selEnd;
    // One past the end is clamped to the end. The saved offsets remain valid afterwards, since
    // text is added behind them.
    buffer->setSelection(buffer->length + 1, buffer->length + 1);
    int r = buffer->replaceSelection(t);
    if (keepSelection)
        buffer->setSelection(oldStart, oldEnd);
    invalidate();
    return r;
}

int EditGump::getText(char* dst, int size) { return buffer->getText(dst, size); }

// Returns 1 for a key that was handled, 0 for one the field does not take, and -1 for one
// swallowed without effect; handleEvent treats the three differently.
int EditGump::handleKey(uint32_t event)
{
    TextBuffer& b = *buffer;
    uint32_t code = event & EVENT_CODE_MASK;
    bool shift = event & EVENT_SHIFT;
    bool ctrl = event & EVENT_CTRL;
    // Shift movements extend the keyboard selection from its anchor.
    auto extend = [&](int newCaret) {
        if (b.selStart == b.selEnd)
            anchor = caret = b.selStart;
        caret = clampInt(newCaret, 0, b.length);
        b.setSelection(anchor, caret);
    };
    // With nothing selected, one neighbouring character is selected first. At the start of the
    // text, backspace asks for -1 to 0, which is clamped to an empty selection, so nothing is
    // removed.
    auto deleteOrRemove = [&](int dir) {
        if (b.selStart == b.selEnd) {
            if (dir < 0)
                b.setSelection(b.selStart - 1, b.selStart);
            else
                b.setSelection(b.selEnd, b.selEnd + 1);
        }
        b.replaceSelection("");
    };

    if (code == 8) {
        if (ctrl)
            b.clear();
        else
            deleteOrRemove(-1);
        return 1;
    }
    if (code == 13) {
        if (enterInsertsNewline)
            b.replaceSelection("\n");
        // EGReturn goes out whether or not a line feed was inserted.
        bubbleEvent(Cmd::EGReturn, serial, 0);
        return 1;
    }
    if (code >= 32 && code <= 255) {
        // The limit includes the terminator: with maxLength 10, typing stops at 9 characters. 0
        // means no limit.
        if (maxLength > 0 && b.length + 1 >= maxLength)
            return -1;  // consumed, nothing done
        if (illegalChars && strchr(illegalChars, (int)code))
            return 0;
        char one[2] = {(char)code, 0};
        b.replaceSelection(one);
        return 1;
    }
    if (code == keyCode(plat::VK_END)) {
        if (shift)
            extend(b.length + 1);
        else
            b.setSelection(b.length, b.length);
        return 1;
    }
    if (code == keyCode(plat::VK_HOME)) {
        if (shift)
            extend(0);
        else
            b.setSelection(0, 0);
        return 1;
    }
    if (code == keyCode(plat::VK_LEFT)) {
        if (shift) {
            // The caret is refreshed here because the argument of extend is worked out before
            // extend can do it.
            if (b.selStart == b.selEnd)
                anchor = caret = b.selStart;
            extend(caret - 1);
        } else {
            b.setSelection(b.selStart - 1, b.selStart - 1);
        }
        return 1;
    }
    if (code == keyCode(plat::VK_RIGHT)) {
        if (shift) {
            if (b.selStart == b.selEnd)
                anchor = caret = b.selStart;
            extend(caret + 1);
        } else {
            b.setSelection(b.selEnd + 1, b.selEnd + 1);
        }
        return 1;
    }
    if (code == keyCode(plat::VK_INSERT)) {
        if (ctrl)
            b.copy();
        else if (shift)
            b.paste(illegalChars);
        return 1;
    }
    if (code == keyCode(plat::VK_DELETE)) {
        if (shift)
            b.cut();
        else
            deleteOrRemove(1);
        return 1;
    }
    return 0;
}

int EditGump::handleEvent(uint32_t event, intptr_t ex, intptr_t ey)
{
    if (event == Cmd::SGValChanged) {
        // Scroll bars report their serial; the value is theirs to read.
        if (vScroll && ex == vScroll->serial)
            scrollTo(vScroll->value);
        else if (hScroll && ex == hScroll->serial)
            hScrollPos = hScroll->value;
        else
            QM_ASSERT(FALSE);
        return 1;
    }
    uint32_t code = event & EVENT_CODE_MASK;
    // Key releases, mouse buttons and commands are left to the base class, as is all input to a
    // read-only field.
    if ((event & EVENT_COMMAND) || (event & EVENT_RELEASE) || code == EVENT_LEFT_BUTTON ||
        code == EVENT_RIGHT_BUTTON || readOnly)
        return Gump::handleEvent(event, ex, ey);
    int r = handleKey(event);
    if (r < 0)
        return 1;
    if (r == 0)
        return 0;
    // EGModify follows any handled key, including one that merely moved the caret.
    if (reportModify)
        bubbleEvent(Cmd::EGModify, 0, 0);
    invalidate();
    if (forwardKeys)
        bubbleEvent(event, ex, ey);
    return 1;
}

void EditGump::idle()
{
    if ((flags & GF_DEAD) || readOnly)
        return;
    double now = FullTime::realTime();
    // blinkCount flips between odd and even about every half second, and drawLine shows the caret
    // while it is odd.
    if (now >= blinkTime) {
        ++blinkCount;
        invalidate();
        blinkTime = now + BLINK_SECONDS;
    }
}

void EditGump::drawLine(const char* line, int len, const int* sel, int ly, int h)
{
    GumpPoint a = absolutePosition();
    int lx = a.x;
    int ty = a.y + ly;
    auto extent = [&](const char* t, int n) {
        int w = 0, hh = 0;
        if (n > 0)
            textExtent(t, &w, &hh, textContext, n);
        return w;
    };
    bool onLine = sel[0] >= 0 && sel[0] <= sel[1] && sel[1] <= len;
    if (!onLine || sel[0] == sel[1]) {
        const char* colon = addressHighlight ? strchr(line, ':') : nullptr;
        if (colon && isChatRecipientList(line, (int)(colon - line))) {
            // The coloured prefix includes the colon: for "ab: hi" it is 3 characters long, and
            // the rest starts at their measured width.
            int prefix = (int)(colon - line) + 1;
            TextContext yellow = textContext;
            yellow.colour = (int32_t)colorYellow;
            drawText(line, lx, ty, yellow, prefix);
            drawText(line + prefix, lx + extent(line, prefix), ty, textContext);
        } else {
            drawText(line, lx, ty, textContext);
        }
        if (onLine && (blinkCount & 1) && !readOnly) {
            int cx = lx + extent(line, sel[0]);
            fillRect(cx, ty, cx + 1, ty + h, (uint32_t)textContext.colour);
        }
        return;
    }
    // Draws up to three pieces: for a selection of 2 to 5 in 8 characters, 2 plain, 3 inverted and
    // 3 plain. The bar in the text colour must be filled before the inverted text goes on top.
    int before = extent(line, sel[0]);
    int selected = extent(line + sel[0], sel[1] - sel[0]);
    if (sel[0] > 0)
        drawText(line, lx, ty, textContext, sel[0]);
    fillRect(lx + before, ty, lx + before + selected, ty + h, (uint32_t)textContext.colour);
    TextContext inverted = textContext;
    inverted.colour = (int32_t)(frameStyle & FS_COLOUR_MASK);
    drawText(line + sel[0], lx + before, ty, inverted, sel[1] - sel[0]);
    if (sel[1] < len)
        drawText(line + sel[1], lx + before + selected, ty, textContext);
}

void EditGump::draw()
{
    FrameGump::draw();
    int h = lineHeight();
    // Rounds up so that a partly visible last line is drawn too: height 50 with lines of 12 gives
    // 5, where visibleLines gives 4.
    int visible = (int)height / h + ((int)height % h ? 1 : 0);
    int count = buffer->getLineCount();
    // A typed line may be longer than the usual buffer: it grows to fit.
    std::vector<char> lineBuffer(DRAW_LINE_SIZE);
    int ly = 0;
    for (int i = firstLine; i < count && i < firstLine + visible; ++i) {
        int sel[2] = {-1, -1};
        int need = buffer->lineLength(i) + 2;
        if (need > (int)lineBuffer.size())
            lineBuffer.resize((size_t)need);
        // Fetched after the resize, which may move the storage.
        char* line = lineBuffer.data();
        int len = buffer->getLine(i, line, (int)lineBuffer.size(), sel);
        QM_ASSERT(len != -1);
        if (len == -1)
            break;
        // The line feed becomes a space instead of being removed, so len and the selection offsets
        // still match, and a selected line feed shows as a highlighted space.
        if (len > 0 && line[len - 1] == '\n')
            line[len - 1] = ' ';
        if (len == 0) {
            line[0] = ' ';
            line[1] = 0;
            len = 1;
        }
        drawLine(line, len, sel, ly, h);
        ly += h;
    }
}
