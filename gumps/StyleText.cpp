/*
 * Keeps styled text as hard lines in a LineBuffer, wraps copies of them into rows for the pane's
 * width and draws the rows that fall inside the scroll window; a label skips all of that and draws
 * one unwrapped row. Text enters a pane through its add methods, which store items and set dirty
 * flags without wrapping. Layout runs later, when drawing, hit testing or fitting needs the rows.
 * Scrolling is deferred too: a request waits in vscrollRequest until applyScrollRequest clamps it
 * against the row heights, so layout has to come first.
 */
#include "gumps/StyleText.h"

#include <cstring>

#include "display/palette.h"
#include "display/pointers.h"
#include "gumps/Markup.h"
#include "screens/commandTable.h"
#include "shell/InputQueue.h"
#include "shell/trace.h"

StyleTextScrollHooks styleTextScrollHooks;

// ---- LineBuffer -------------------------------------------------------------------

LineBuffer::LineBuffer(int maxLines) : max_lines(maxLines)
{
    if (max_lines <= 0)
        assertFailed("_max_lines > 0", __FILE__, __LINE__);
    if (max_lines < 2)
        max_lines = 2;   // one completed line and the open one
    line = new ItemList[size_t(max_lines)];
    // The embedded node is the sentinel of a circular list. An empty list points at itself, so
    // linking and walking rows need no null checks.
    soft.next = soft.prev = &soft;
}

LineBuffer::~LineBuffer()
{
    clearSoftLines();
    delete[] line;
}

// Destroys the rows but not the sentinel, then links it back to itself. Pointers returned by
// StyleTextGump::itemAt lead into these rows, so they must not be kept across a wrap.
void LineBuffer::clearSoftLines()
{
    SoftLine* s = soft.next;
    while (s != &soft) {
        SoftLine* n = s->next;
        delete s;
        s = n;
    }
    soft.next = soft.prev = &soft;
    softCount = 0;
}

SoftLine* LineBuffer::newSoftLine()
{
    auto* s = new SoftLine;
    SoftLine* last = soft.prev;
    // The position is fixed here from the previous row's height, so wrap has to finish one row
    // before it opens the next. After rows 12 and 20 high, the third starts at 32.
    s->y = last != &soft ? last->y + last->height : 0;
    s->prev = last;
    s->next = &soft;
    last->next = s;
    soft.prev = s;
    ++softCount;
    return s;
}

void LineBuffer::removeLine(int index)
{
    if (!(index >= 0 && index < max_lines - 1)) {
        assertFailed("index >= 0 && index < max_lines-1", __FILE__, __LINE__);
        return;
    }
    if (!(index < line_count)) {
        assertFailed("index < line_count", __FILE__, __LINE__);
        return;
    }
    line[index].clear();
    // With three finished lines and index 1, slot 2 moves to 1 and open slot 3 moves to 2.
    // Clearing each source head leaves every item chain with a single owner.
    for (int i = index; i < line_count; ++i) {
        line[i].head = line[i + 1].head;   // the open line moves up too
        line[i + 1].head = nullptr;
    }
    --line_count;
    dirty = 1;
}

// Takes ownership of the item. It joins the open line and does not end it; only a newline in
// addText does that.
void LineBuffer::addItem(MarkupItem* item)
{
    line[line_count].append(item);
    dirty = 1;
}

void LineBuffer::addText(const char* text, const TextContext& context, int length, int linkTag)
{
    if (!text)
        return;
    // A negative length means the whole string. Otherwise strnlen stops at an early terminator, so
    // the pieces cut below stay inside the text.
    size_t n = length < 0 ? strlen(text) : strnlen(text, size_t(length));
    size_t start = 0;
    for (size_t i = 0; i < n; ++i) {
        if (text[i] != '\n')
            continue;
        // The open line must keep a slot after the increment below. With 128 slots and line_count
        // at 127, dropping the oldest line gives 126, and closing the open line brings it back to
        // 127.
        if (max_lines - line_count == 1)
            removeLine(0);
        // A blank line still gets an empty run, which lets wrap take a height from it. "a\n\nb"
        // closes "a" and an empty line and leaves "b" open.
        line[line_count].append(new TextItem(text + start, context, int(i - start), linkTag));
        ++line_count;
        start = i + 1;
    }
    if (start < n)
        line[line_count].append(new TextItem(text + start, context, int(n - start), linkTag));
    dirty = 1;
}

void LineBuffer::addPicture(int type, int frame, int linkTag, int fitWidth, int fitHeight)
{
    auto* p = new PictureItem(type, frame, linkTag);
    if (fitWidth > 0 || fitHeight > 0)
        p->scaleToFit(fitWidth, fitHeight);
    addItem(p);
}

void LineBuffer::setText(const char* text, const TextContext& context, int length, int linkTag)
{
    while (line_count > 0)
        removeLine(0);
    addText(text, context, length, linkTag);
}

// Hands the item to the row, which grows to the tallest item and adds up the widths.
static void joinLine(SoftLine* s, MarkupItem* item, int w, int h)
{
    s->items.append(item);
    if (h > s->height)
        s->height = h;
    s->width += w;
}

// Rebuilds all rows from the hard lines. Items are cloned or cut into new pieces, so the hard
// lines stay intact and can be wrapped again at another width.
void LineBuffer::wrap(int width)
{
    if (width <= 0)
        return;
    clearSoftLines();
    // Rows are made for finished lines only; text on the open line gets its row after a newline
    // closes it.
    for (int i = 0; i < line_count; ++i) {
        SoftLine* s = newSoftLine();
        for (const MarkupItem* m = line[i].head; m; m = m->next) {
            int w, h;
            m->getSize(&w, &h);
            if (!m->isText()) {
                // The comparison is strict: in a pane 100 wide, a 40-wide picture after 60 pixels
                // of content moves down. A picture too wide for the pane stays on an empty row,
                // since a new one would not help.
                if (!(s->width + w < width || noWrap) && s->items.head)
                    s = newSoftLine();
                joinLine(s, m->clone(), w, h);
                continue;
            }
            const auto* run = static_cast<const TextItem*>(m);
            const char* text = run->text ? run->text : "";
            int n = int(strlen(text));
            if (n == 0 || s->width + w < width || noWrap) {
                joinLine(s, m->clone(), w, h);
                continue;
            }
            int p = 0;
            while (p < n) {
                const char* rest = text + p;
                int restLen = n - p;
                int t = 0;
                bool full = false;
                int firstWordEnd = -1;
                // Tries one more word each round, always measuring from the start of the rest. If
                // each character were 10 wide and the pane 80, "one two three" would accept "one"
                // at 30 and "one two" at 70 and stop at 130, so t is 8 and "three" goes to the
                // next row. The space at a break stays with the upper row.
                while (t < restLen) {
                    const char* sp = static_cast<const char*>(memchr(rest + t, ' ', size_t(restLen - t)));
                    int s_at = sp ? int(sp - rest) : restLen;
                    if (firstWordEnd < 0)
                        firstWordEnd = s_at;
                    int pw;
                    textExtent(rest, &pw, nullptr, run->context, s_at);
                    if (s->width + pw >= width) {
                        full = true;
                        break;
                    }
                    t = s_at < restLen ? s_at + 1 : restLen;
                }
                if (full && t == 0) {
                    // Not even the first word fits behind what the row already holds, so the same
                    // text is tried again on a fresh row. There the width is 0, which sends a word
                    // that is still too long on to the next step and keeps the loop from repeating
                    // forever.
                    if (s->width > 0) {
                        s = newSoftLine();
                        continue;
                    }
                    t = firstWordEnd < restLen ? firstWordEnd + 1 : restLen;   // overflows alone
                    if (t <= 0)
                        t = 1;
                }
                // Each piece carries the run's style and link tag, so a link broken over several
                // rows can be clicked on each of them.
                auto* piece = new TextItem(rest, run->context, t, run->linkTag);
                int pw, ph;
                piece->getSize(&pw, &ph);
                joinLine(s, piece, pw, ph);
                p += t;
                // No row is opened once the run is used up, because the next item of the same hard
                // line may still fit here.
                if (full && p < n)
                    s = newSoftLine();
            }
        }
    }
    dirty = 0;
}

int LineBuffer::textHeight() const
{
    const SoftLine* last = soft.prev;
    return last != &soft ? last->y + last->height : 0;
}

int LineBuffer::widestLine() const
{
    int w = 0;
    for (const SoftLine* s = soft.next; s != &soft; s = s->next)
        if (s->width > w)
            w = s->width;
    return w;
}

// ---- StyleTextGump ----------------------------------------------------------------

StyleTextGump::StyleTextGump(float w, float h, int font, int colour)
    : Gump(GK_STYLE_TEXT, w, h, GF_CLIP_DRAW | GF_COMMANDS | GF_CLICKS)
{
    textContext = TextContext();
    textContext.font = font;
    textContext.colour = colour;
    textContext.shadowDx = 1;
    textContext.shadowDy = 1;
    setDialog(1);
    if (styleTextScrollHooks.makeBar) {
        scrollBar = styleTextScrollHooks.makeBar(STG_BAR_WIDTH, 100, colorTan, colorBlack);
        if (scrollBar) {
            // The bar starts hidden with a provisional height; push gives it the pane's height and
            // decides whether it shows.
            scrollBar->flags &= ~GF_SHOWN;
            scrollBar->push(w - STG_BAR_WIDTH, 0, this, PUSH_NO_ADJUST);
        }
    }
    buff = new LineBuffer(STG_LINES);
    if (!buff)
        assertFailed("buff != NULL", __FILE__, __LINE__);
    ownsBuffer = 1;
    layoutFlags = STG_LAYOUT_DIRTY | STG_LEFT_LINKS | STG_RIGHT_LINKS;
    scrollToEnd();
}

StyleTextGump::~StyleTextGump()
{
    if (ownsBuffer)
        delete buff;
    buff = nullptr;
}

void StyleTextGump::setText(const char* text, int tag)
{
    buff->setText(text, textContext, -1, tag);
    layoutFlags |= STG_LAYOUT_DIRTY;
    invalidate();
}

void StyleTextGump::addText(const char* text, int length, int tag)
{
    addStyledText(text, textContext, length, tag);
}

void StyleTextGump::addStyledText(const char* text, const TextContext& context, int length, int tag)
{
    if (!text) {
        assertFailed("text != NULL", __FILE__, __LINE__);
        return;
    }
    buff->addText(text, context, length, tag);
    layoutFlags |= STG_LAYOUT_DIRTY;
    invalidate();
}

void StyleTextGump::addPicture(int type, int frame, int tag, int fitW, int fitH)
{
    // In this mode a picture over 12 pixels high, or one without a readable frame, is dropped. The
    // rest ignore the caller's box: 12 over a height of at most 12 is never below 1, so scaleToFit
    // leaves them at full size.
    if (smallPicturesOnly) {
        PictureItem probe(type, frame, tag);
        FrameHeader h;
        if (!probe.getFrameHeader(&h) || h.height > 12)
            return;
        fitW = 99999;
        fitH = 12;
    }
    buff->addPicture(type, frame, tag, fitW, fitH);
    layoutFlags |= STG_LAYOUT_DIRTY;
    invalidate();
}

namespace {
// Passes what the markup scanner finds on to the pane's own add methods, so newlines, line
// dropping and dirty flags work as for plain text.
class PaneSink : public MarkupSink {
public:
    explicit PaneSink(StyleTextGump* g) : gump(g) {}
    void addRun(const char* text, int length, const TextContext& style, int tag) override
    {
        gump->addStyledText(text, style, length, tag);
    }
    void addPicture(int type, int frame, int fit, int, int tag) override
    {
        if (fit)
            gump->addPicture(type, frame, tag, MARKUP_ICON_WIDTH, MARKUP_ICON_HEIGHT);
        else
            gump->addPicture(type, frame, tag, 0, 0);
    }
    StyleTextGump* gump;
};
}  // namespace

void StyleTextGump::addMarkup(const char* text)
{
    if (!text) {
        assertFailed("text != NULL", __FILE__, __LINE__);
        return;
    }
    PaneSink sink(this);
    // The scanner works on the pane's own linkTag, so the tag one call leaves there is what the
    // next call begins with.
    scanMarkup(text, textContext, &linkTag, MARKUP_PANE, sink);
}

void StyleTextGump::layout()
{
    // Two flags are needed because the buffer can change without the pane, while a new width or
    // font concerns the pane alone. Either one forces a wrap.
    if (!(layoutFlags & STG_LAYOUT_DIRTY) && !buff->dirty)
        return;
    float w = baseWidth;
    // The bar covers the right edge, so text in a pane 200 wide wraps at 191 while the bar is on.
    if (layoutFlags & STG_BAR_SHOWN)
        w -= STG_BAR_WIDTH;
    buff->wrap(int(w));
    buff->dirty = 0;
    layoutWidth = baseWidth;
    layoutFlags &= ~STG_LAYOUT_DIRTY;
}

// Turns the pending request into scrollY and needs rows that are up to date. With 300 pixels of
// text in a view of 100, the end request and a request for 250 both give 200. With 60 pixels of
// text the end works out at -40 and is raised to 0.
void StyleTextGump::applyScrollRequest()
{
    if (vscrollRequest == STG_SCROLL_NONE)
        return;
    int text = buff->textHeight();
    int view = viewHeight();
    int p = vscrollRequest;
    if (p == STG_SCROLL_END) {
        p = text - view;
    } else if (p < 0) {
        assertFailed("vscrollRequest >= 0", __FILE__, __LINE__);
        p = 0;
    }
    if (p + view > text)
        p = text - view;
    if (p < 0)
        p = 0;
    scrollY = p;
    vscrollRequest = STG_SCROLL_NONE;
    if (scrollBar && styleTextScrollHooks.setBar) {
        styleTextScrollHooks.setBar(scrollBar, 0, text, view, p);
        // The position is read back so that pane and bar agree even if the bar settles on another
        // value.
        if (styleTextScrollHooks.barValue)
            scrollY = styleTextScrollHooks.barValue(scrollBar);
    }
}

void StyleTextGump::push(float px, float py, Gump* newParent, int pushFlags)
{
    // The bar is placed again on each push, since the pane may have changed size. It shows only
    // when both the bar flag and the scrollable flag are set.
    if (scrollBar) {
        scrollBar->x = baseWidth - STG_BAR_WIDTH;
        scrollBar->y = 0;
        scrollBar->setSize(STG_BAR_WIDTH, baseHeight);
        if ((layoutFlags & STG_BAR_SHOWN) && (layoutFlags & STG_SCROLLABLE))
            scrollBar->flags |= GF_SHOWN;
        else
            scrollBar->flags &= ~GF_SHOWN;
    }
    // Requesting the current offset makes the next draw clamp it again, in case the view or the
    // text height has changed.
    if (vscrollRequest == STG_SCROLL_NONE)
        vscrollRequest = scrollY;
    if (layoutWidth != baseWidth)
        layoutFlags |= STG_LAYOUT_DIRTY;
    Gump::push(px, py, newParent, pushFlags);
}

void StyleTextGump::draw()
{
    layout();
    applyScrollRequest();
    GumpRect r = screenRect();
    int view = viewHeight();
    const SoftLine* s = buff->soft.next;
    // A row is skipped only when it lies wholly above the window. With scrollY 30, a row at 24
    // that is 12 high is still drawn, starting 6 pixels above the pane.
    while (s != &buff->soft && s->y + s->height <= scrollY)
        s = s->next;
    for (; s != &buff->soft; s = s->next) {
        int row = s->y - scrollY;
        if (row >= view)
            break;
        s->items.drawRow(r.x1, r.y1 + row, nullptr);
    }
}

void StyleTextGump::fitHeight()
{
    layout();
    setSize(baseWidth, float(buff->textHeight() + 1));
}

// Wraps at a width few texts reach, so each finished line normally forms one row and the widest
// one sets the pane's width.
void StyleTextGump::fitToText(int padX, int padY)
{
    buff->wrap(10000);
    layoutWidth = 10000;
    // The extra pixel is there because wrap wants content strictly narrower than the pane: text
    // 100 wide needs 101 to stay on one row.
    int w = buff->widestLine() + padX + ((layoutFlags & STG_BAR_SHOWN) ? STG_BAR_WIDTH : 0) + 1;
    setSize(float(w), float(buff->textHeight() + padY));
    layoutFlags |= STG_LAYOUT_DIRTY;   // wrap again at the new width when drawn
}

void StyleTextGump::showScrollBar(int on)
{
    if (on)
        layoutFlags |= STG_BAR_SHOWN | STG_SCROLLABLE;
    else
        layoutFlags &= ~STG_BAR_SHOWN;
    layoutFlags |= STG_LAYOUT_DIRTY;
    // Bar visibility is settled in push, so a pane already in the tree is taken out and pushed
    // back at the same place. One outside the tree picks the change up when it is pushed. Turning
    // the bar off leaves the pane scrollable.
    if (!isVoid() && parent) {
        Gump* p = parent;
        float px = x, py = y;
        unlink();
        push(px, py, p, PUSH_NO_ADJUST);
    }
}

void StyleTextGump::setScrollable(int on)
{
    if (on) {
        layoutFlags |= STG_SCROLLABLE;
    } else {
        layoutFlags &= ~STG_SCROLLABLE;
        if (layoutFlags & STG_BAR_SHOWN)
            showScrollBar(0);
    }
}

void StyleTextGump::setWordWrap(int on)
{
    // The setting lives in the buffer, so it leaves with the buffer when setLineBuffer swaps in
    // another.
    buff->noWrap = !on;
    buff->dirty = 1;
}

void StyleTextGump::scrollTo(int pixels)
{
    // Negative numbers are reserved for the "none" and "end" requests, so an offset must not go
    // below 0. The upper limit is applied at the next draw.
    vscrollRequest = pixels < 0 ? 0 : pixels;
    invalidate();
}

void StyleTextGump::scrollBy(int pixels)
{
    int p = scrollY + pixels;
    scrollTo(p < 0 ? 0 : p);
}

void StyleTextGump::scrollToEnd()
{
    // The end is worked out when the request is applied, so text added before then is included.
    vscrollRequest = STG_SCROLL_END;
    invalidate();
}

void StyleTextGump::scrollToEndKeeping(int) { scrollToEnd(); }

int StyleTextGump::isScrolledToEnd()
{
    // Being within 10 pixels of the end counts: with 300 of text and a view of 100, 190 passes and
    // 189 does not. The height comes from the last wrap, so text added since then is not counted.
    return scrollY >= buff->textHeight() - viewHeight() - 10;
}

int StyleTextGump::lastVisibleLine()
{
    layout();
    applyScrollRequest();
    int above = 0, inside = 0, view = viewHeight();
    for (const SoftLine* s = buff->soft.next; s != &buff->soft; s = s->next) {
        if (s->y + s->height <= scrollY)
            ++above;
        else if (s->y >= scrollY && s->y + s->height <= scrollY + view)
            ++inside;
    }
    int n = above + inside - 1;
    // With no rows the sum is -1, which is reported as 0.
    return n < 0 ? 0 : n;
}

void StyleTextGump::setLineBuffer(LineBuffer* buffer, int owned)
{
    if (!buffer) {
        assertFailed("buffer != NULL", __FILE__, __LINE__);
        return;
    }
    // Passing the current buffer again changes only who owns it; going on would delete the buffer
    // about to be used.
    if (buffer == buff) {
        ownsBuffer = owned;
        return;
    }
    // A buffer that is not owned is left alone here and in the destructor, so its owner must keep
    // it alive as long as the pane uses it.
    if (ownsBuffer)
        delete buff;
    buff = buffer;
    ownsBuffer = owned;
    buff->dirty = 1;
    layoutFlags |= STG_LAYOUT_DIRTY;
    invalidate();
}

void StyleTextGump::setIgnoreClicks(int on)
{
    if (on)
        flags &= ~GF_CLICKS;
    else
        flags |= GF_CLICKS;
}

MarkupItem* StyleTextGump::itemAt(int sx, int sy)
{
    GumpRect r = screenRect();
    if (sx < r.x1 || sx >= r.x2 || sy < r.y1 || sy >= r.y2)
        return nullptr;
    layout();
    applyScrollRequest();
    int lx = sx - r.x1, ly = sy - r.y1;
    for (const SoftLine* s = buff->soft.next; s != &buff->soft; s = s->next) {
        int row = s->y - scrollY;
        if (ly < row || ly >= row + s->height)
            continue;
        if (lx >= s->width)
            return nullptr;
        int right = 0;
        for (MarkupItem* m = s->items.head; m; m = m->next) {
            int w, h;
            m->getSize(&w, &h);
            right += w;
            // An item answers only in the lowest h pixels of its row: in a row 20 high, one 12
            // high is hit from offset 8 down.
            if (right > lx && row + s->height - h <= ly)
                return m;
        }
        return nullptr;
    }
    return nullptr;
}

static bool isCommand(uint32_t code, CommandId cmd) { return code == (uint32_t(cmd) & EVENT_CODE_MASK); }

int StyleTextGump::handleEvent(uint32_t event, intptr_t ex, intptr_t ey)
{
    uint32_t code = event & EVENT_CODE_MASK;
    bool release = event & EVENT_RELEASE;
    if (isCommand(code, Cmd::SGValChanged)) {
        // The first argument is the sender's serial, which tells this pane's bar from any other.
        if (scrollBar && ex == scrollBar->serial) {
            if (styleTextScrollHooks.barValue)
                scrollTo(styleTextScrollHooks.barValue(scrollBar));
            return 1;
        }
        assertFailed("false", __FILE__, __LINE__);
        return 0;
    }
    if (isCommand(code, Cmd::SGChangeRequest) && scrollBar && ex == scrollBar->serial) {
        switch (ey) {
        case 1: scrollBy(5); break;
        case 2: scrollBy(-5); break;
        case 3: scrollBy(viewHeight()); break;
        case 4: scrollBy(-viewHeight()); break;
        default: break;
        }
        return 1;
    }
    // The row widths were measured with the old font, so the text has to be wrapped again.
    if (isCommand(code, Cmd::ChangeFontFace)) {
        layoutFlags |= STG_LAYOUT_DIRTY;
        invalidate();
        return 0;
    }
    if (isCommand(code, Cmd::CursorOver)) {
        MarkupItem* m = itemAt(int(ex), int(ey));
        if ((layoutFlags & STG_LEFT_LINKS) && m && m->linkTag > 0)
            setMousePointer(16);
        else if ((layoutFlags & STG_SCROLLABLE) && buff->textHeight() > viewHeight())
            setMousePointer(15);
        else
            setMousePointer(1);
        return 1;
    }
    if (code == EVENT_LEFT_BUTTON) {
        if (layoutFlags & STG_LEFT_LINKS) {
            MarkupItem* m = itemAt(int(ex), int(ey));
            // Any nonzero tag is a link for clicks, while the pointer above changes only for
            // positive ones.
            if (m && m->linkTag != 0) {
                // The link is reported on the press; its release is consumed without a second
                // report. The tag is read before the call, so a handler may replace the text.
                if (!release)
                    bubbleEvent(Cmd::STGTextLeftClicked, serial, m->linkTag);
                return 1;
            }
        }
        if (!release) {
            // A press away from a link starts a drag, and mouseMove measures its distance from
            // pressY.
            flags |= GF_MOUSE_MOVE;
            pressY = int(ey);
            captureMouse();
        } else {
            flags &= ~GF_MOUSE_MOVE;
        }
        return 1;
    }
    // Unlike the left button, this reports any item, so plain text arrives with tag 0.
    if (code == EVENT_RIGHT_BUTTON && (layoutFlags & STG_RIGHT_LINKS) && !release) {
        MarkupItem* m = itemAt(int(ex), int(ey));
        if (m) {
            bubbleEvent(Cmd::STGTextRightClicked, serial, m->linkTag);
            return 1;
        }
        return 0;
    }
    return Gump::handleEvent(event, ex, ey);
}

void StyleTextGump::mouseMove(uint32_t, int, int my)
{
    if ((layoutFlags & STG_SCROLLABLE) && my != pressY) {
        // The text follows the pointer: moving up from 100 to 90 scrolls forward by 10. Updating
        // pressY makes the next move count only its own distance.
        scrollBy(pressY - my);
        pressY = my;
    }
}

// ---- StyleLabelGump -----------------------------------------------------------------

StyleLabelGump::StyleLabelGump(float w, float h, int font, int colour) : Gump(GK_STYLE_LABEL, w, h, GF_CLIP_DRAW)
{
    textContext = TextContext();
    textContext.font = font;
    textContext.colour = colour;
    textContext.shadowDx = 1;
    textContext.shadowDy = 1;
}

StyleLabelGump::~StyleLabelGump() { runs.clear(); }

void StyleLabelGump::addText(const char* text, const TextContext& context, int length)
{
    // Tested before the null check, so a null text with length 0 is accepted quietly.
    if (length == 0)
        return;
    if (!text) {
        assertFailed("text != NULL", __FILE__, __LINE__);
        return;
    }
    runs.append(new TextItem(text, context, length, 0));
}

void StyleLabelGump::addTextDefault(const char* text, int length) { addText(text, textContext, length); }

void StyleLabelGump::addPicture(int type, int frame) { runs.append(new PictureItem(type, frame, 0)); }

void StyleLabelGump::addMarkup(const char* text)
{
    if (!text) {
        assertFailed("text != NULL", __FILE__, __LINE__);
        return;
    }
    // Parsed into a temporary list and then spliced over; appendList empties that list, so the
    // items keep one owner.
    ItemList parsed;
    parseMarkup(text, textContext, parsed);
    runs.appendList(parsed);
    invalidate();
}

void StyleLabelGump::clear()
{
    runs.clear();
    invalidate();
}

void StyleLabelGump::fitSize(int padX, int padY)
{
    int w, h;
    // The measured height allows for items aligned on a common baseline, so it can exceed the
    // tallest item.
    runs.measureRow(&w, &h);
    setSize(float(w + padX), float(h + padY));
}

void StyleLabelGump::draw()
{
    GumpRect r = screenRect();
    runs.drawRow(r.x1, r.y1, nullptr);
}
