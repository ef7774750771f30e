/*
 * Implements the text runs and pictures that make up styled text, and the list that owns them.
 * Items report size and ascent, and a row is measured or drawn in two passes: the first finds the
 * greatest ascent, the second places each item so that the baselines meet. Lists are singly linked
 * through the items themselves, so an item can be in one list at a time.
 */
#include "gumps/markupItems.h"

#include <cstdlib>
#include <cstring>

#include "core/VeltType.h"
#include "display/VFXDraw.h"
#include "display/colorTables.h"
#include "shell/trace.h"

// ---- MarkupItem ---------------------------------------------------------------

void MarkupItem::getMetrics(int* height, int* ascent) const
{
    if (height)
        *height = 0;
    if (ascent)
        *ascent = 0;
}

void MarkupItem::getSize(int* width, int* height) const
{
    if (width)
        *width = 0;
    if (height)
        *height = 0;
}

void MarkupItem::draw(int, int, const TextContext*) const {}

// ItemList::append ignores null, so an item type that does not override this disappears when its
// line is wrapped.
MarkupItem* MarkupItem::clone() const { return nullptr; }

int MarkupItem::isText() const { return 0; }

// ---- TextItem -------------------------------------------------------------------

TextItem::TextItem(const char* source, const TextContext& style, int length, int tag) : context(style)
{
    linkTag = tag;
    size_t n = 0;
    // A length of 0 or more is copied as given, without looking for an earlier terminator, so the
    // source must hold that many characters. LineBuffer::addText limits its length before it gets
    // here.
    if (source)
        n = length < 0 ? strlen(source) : size_t(length);
    text = static_cast<char*>(malloc(n + 1));
    if (!text) {
        assertFailed("text != NULL", __FILE__, __LINE__);
        return;
    }
    if (n)
        memcpy(text, source, n);
    text[n] = 0;
}

TextItem::~TextItem() { free(text); }

// Style and font index the fontData table directly, so values out of range fall back to the normal
// style and to font 0.
static int clampedStyle(const TextContext& c)
{
    return c.style >= 0 && c.style < FONT_NUM_STYLES ? c.style : FONT_STYLE_NORMAL;
}
static int clampedFont(const TextContext& c) { return c.font >= 0 && c.font < FT_NUM_FONTS ? c.font : 0; }

void TextItem::getMetrics(int* height, int* ascent) const
{
    const FontData& data = fontData[clampedStyle(context)][clampedFont(context)];
    if (height)
        *height = data.height;
    if (ascent)
        *ascent = data.ascent;
}

void TextItem::getSize(int* width, int* height) const
{
    textExtent(text ? text : "", width, height, context);
}

void TextItem::draw(int x, int y, const TextContext* styleOverride) const
{
    if (!text)
        return;
    if (styleOverride) {
        TextContext c = *styleOverride;
        // The item keeps its own font under an override, because the row was laid out with that
        // font's widths and ascent.
        c.font = context.font;
        drawText(text, x, y, c);
    } else {
        drawText(text, x, y, context);
    }
}

MarkupItem* TextItem::clone() const { return new TextItem(text, context, -1, linkTag); }

// ---- PictureItem ----------------------------------------------------------------

PictureItem::PictureItem(int t, int f, int tag) : type(t), frame(f) { linkTag = tag; }

// Returns null unless both the type and the frame can be looked up. Type 0 is refused, and the
// frame has to be within both the type's own count and the shape table's.
static const VeltType* pictureType(int type, int frame)
{
    if (!typeTable || type < 1 || type >= NUM_TYPES)
        return nullptr;
    const VeltType* vt = &typeTable[type];
    if (!vt->shapeTable || frame < 0 || frame >= vt->numFrames || frame >= vt->shapeCount())
        return nullptr;
    return vt;
}

bool PictureItem::getFrameHeader(FrameHeader* out) const
{
    const VeltType* vt = pictureType(type, frame);
    if (!vt)
        return false;
    *out = readFrameHeader(vt->shapeTable, frame);
    // The type's hot spot is subtracted, so metrics and drawing work from the same corrected
    // point.
    out->hotX = int16_t(out->hotX - vt->hotSpotX);
    out->hotY = int16_t(out->hotY - vt->hotSpotY);
    return true;
}

// Full size skips the float conversion. Other scales round toward zero: 25 at 0.5 gives 12.
static int scaled(int v, float s) { return s == 1.0f ? v : int(float(v) * s); }

void PictureItem::getMetrics(int* height, int* ascent) const
{
    FrameHeader h;
    bool ok = getFrameHeader(&h);
    if (height)
        *height = ok ? scaled(h.height, scale) : 0;
    // The hot spot's row acts as the picture's baseline when it is lined up with text.
    if (ascent)
        *ascent = ok ? scaled(h.hotY, scale) : 0;
}

void PictureItem::getSize(int* width, int* height) const
{
    FrameHeader h;
    bool ok = getFrameHeader(&h);
    if (width)
        *width = ok ? scaled(h.width, scale) : 0;
    if (height)
        *height = ok ? scaled(h.height, scale) : 0;
}

void PictureItem::draw(int x, int y, const TextContext*) const
{
    FrameHeader h;
    if (!getFrameHeader(&h))
        return;
    // Indexing without a check is valid here because getFrameHeader succeeded, which means
    // pictureType accepted this type and frame.
    const ShapeTable* table = typeTable[type].shapeTable;
    if (darken)
        setShapeRemapTable(shadowTable);
    if (scale == 1.0f) {
        if (darken)
            drawShapeRemapped(table, frame, x + h.hotX, y + h.hotY);
        else
            drawShape(table, frame, x + h.hotX, y + h.hotY);
        return;
    }
    // The scaled draw calls take 16.16 fixed point, so 0.5 becomes 32768.
    int32_t s = int32_t(scale * 65536.0f);
    int px = int(float(x) + float(h.hotX) * scale);
    int py = int(float(y) + float(h.hotY) * scale);
    if (darken)
        drawShapeScaledRemapped(table, frame, px, py, 0, s, s);
    else
        drawShapeScaled(table, frame, px, py, 0, s, s);
}

MarkupItem* PictureItem::clone() const
{
    auto* p = new PictureItem(type, frame, linkTag);
    // The constructor does not take scale or darken, so without these copies a wrapped picture
    // would return to full size.
    p->scale = scale;
    p->darken = darken;
    return p;
}

void PictureItem::scaleToFit(int maxWidth, int maxHeight)
{
    FrameHeader h;
    if (!getFrameHeader(&h) || h.width <= 0 || h.height <= 0)
        return;
    float sy = float(maxHeight) / float(h.height);
    float sx = float(maxWidth) / float(h.width);
    // The smaller ratio keeps the proportions and fits both sides: 64 by 32 in a box of 32 by 32
    // gives 0.5. Pictures are never enlarged, as a ratio of 1 or more leaves the scale alone.
    float s = sy < sx ? sy : sx;
    if (s < 1.0f)
        scale = s;
}

// ---- ItemList ---------------------------------------------------------------------

void ItemList::append(MarkupItem* item)
{
    if (!item)
        return;
    // The old link is dropped, so the item must not still belong to another list. Reaching the
    // tail takes a walk over the whole list.
    item->next = nullptr;
    MarkupItem** at = &head;
    while (*at)
        at = &(*at)->next;
    *at = item;
}

void ItemList::appendList(ItemList& other)
{
    // Appending a list to itself would link its tail to its own head and then lose the head.
    if (&other == this || !other.head)
        return;
    MarkupItem** at = &head;
    while (*at)
        at = &(*at)->next;
    *at = other.head;
    other.head = nullptr;
}

void ItemList::clear()
{
    while (head) {
        MarkupItem* n = head->next;
        delete head;
        head = n;
    }
}

int ItemList::count() const
{
    int n = 0;
    for (const MarkupItem* m = head; m; m = m->next)
        ++n;
    return n;
}

void ItemList::measureRow(int* width, int* height) const
{
    int a = 0;
    for (const MarkupItem* m = head; m; m = m->next) {
        int h, asc;
        m->getMetrics(&h, &asc);
        if (asc > a)
            a = asc;
    }
    int w = 0, tall = 0;
    for (const MarkupItem* m = head; m; m = m->next) {
        int iw, ih, mh, asc;
        m->getSize(&iw, &ih);
        m->getMetrics(&mh, &asc);
        w += iw;
        // Each item hangs down from the shared baseline. Text with ascent 10 and height 14 beside
        // a picture with ascent 20 and height 20 reaches 20 + 14 - 10 = 24, more than either item
        // alone.
        if (a + ih - asc > tall)
            tall = a + ih - asc;
    }
    if (width)
        *width = w;
    if (height)
        *height = tall;
}

int ItemList::drawRow(int x, int y, const TextContext* styleOverride) const
{
    int e = 0;
    for (const MarkupItem* m = head; m; m = m->next) {
        int h, asc;
        m->getMetrics(&h, &asc);
        if (asc > e)
            e = asc;
    }
    int tallest = 0;
    for (const MarkupItem* m = head; m; m = m->next) {
        int h, asc, w, ih;
        m->getMetrics(&h, &asc);
        m->getSize(&w, &ih);
        // Items with less ascent start lower: with a greatest ascent of 20, text with ascent 10 is
        // drawn 10 pixels below y.
        m->draw(x, y + e - asc, styleOverride);
        x += w;
        if (ih > tallest)
            tallest = ih;
    }
    // This is the tallest single item, which can be less than the row height measureRow reports.
    return tallest;
}
