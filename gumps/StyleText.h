// Styled text: a scrolling, word-wrapped pane with a rolling line history
// (StyleTextGump) and a single row of styled runs (StyleLabelGump).
#pragma once
#include <cstdint>

#include "gumps/Gump.h"
#include "gumps/markupItems.h"

// A display row made by wrapping; owns copies of the hard line's items.
struct SoftLine {
    ItemList items;
    int32_t height = 0;
    int32_t width = 0;
    int32_t y = 0;
    SoftLine* next = nullptr;
    SoftLine* prev = nullptr;
};

// The text store of a pane: max_lines hard-line slots (line[line_count] is
// the open line that still receives text) and the soft lines of the last
// wrap.
class LineBuffer {
public:
    explicit LineBuffer(int maxLines);
    ~LineBuffer();
    LineBuffer(const LineBuffer&) = delete;
    LineBuffer& operator=(const LineBuffer&) = delete;

    void addText(const char* text, const TextContext& context, int length, int linkTag);
    void addPicture(int type, int frame, int linkTag, int fitWidth, int fitHeight);
    void addItem(MarkupItem* item);
    void setText(const char* text, const TextContext& context, int length, int linkTag);
    void removeLine(int index);
    void wrap(int width);
    int textHeight() const;
    int widestLine() const;
    void clearSoftLines();

    int32_t max_lines;
    int32_t line_count = 0;
    ItemList* line = nullptr;
    SoftLine soft;
    int32_t softCount = 0;
    int32_t dirty = 1;
    int32_t noWrap = 0;

private:
    SoftLine* newSoftLine();
};

// The vertical scroll bar of a pane, made by the module that owns scroll
// bars; without it a pane scrolls without a bar.
struct StyleTextScrollHooks {
    // A hidden vertical bar of the given size and colours.
    Gump* (*makeBar)(float width, float height, uint32_t colour, uint32_t background) = nullptr;
    // Range min..max, page length and position.
    void (*setBar)(Gump* bar, int min, int max, int page, int position) = nullptr;
    int (*barValue)(Gump* bar) = nullptr;
};
extern StyleTextScrollHooks styleTextScrollHooks;

enum {
    STG_LAYOUT_DIRTY = 1,
    STG_BAR_SHOWN = 2,
    STG_SCROLLABLE = 4,
    STG_LEFT_LINKS = 8,
    STG_RIGHT_LINKS = 0x10,
    STG_LINES = 128,
    STG_SCROLL_NONE = -1,
    STG_SCROLL_END = -2,
};

constexpr int STG_BAR_WIDTH = 9;

class StyleTextGump : public Gump {
public:
    StyleTextGump(float width, float height, int font, int colour);
    ~StyleTextGump() override;

    void push(float x, float y, Gump* parent, int pushFlags) override;
    void draw() override;
    int handleEvent(uint32_t event, intptr_t x, intptr_t y) override;
    void mouseMove(uint32_t event, int x, int y) override;

    void setText(const char* text, int linkTag = 0);
    void addText(const char* text, int length = -1, int linkTag = 0);
    void addStyledText(const char* text, const TextContext& context, int length = -1, int linkTag = 0);
    void addMarkup(const char* text);
    void addPicture(int type, int frame, int linkTag, int fitWidth, int fitHeight);
    void fitHeight();
    void fitToText(int padX, int padY);
    void showScrollBar(int on);
    void setScrollable(int on);
    void setWordWrap(int on);
    void scrollTo(int pixels);
    void scrollBy(int pixels);
    void scrollToEnd();
    void scrollToEndKeeping(int line);
    int isScrolledToEnd();
    int lastVisibleLine();
    void setLineBuffer(LineBuffer* buffer, int owned);
    void setIgnoreClicks(int on);

    void layout();
    void applyScrollRequest();
    // The item under a screen point, or null.
    MarkupItem* itemAt(int x, int y);
    int viewHeight() const { return int(baseHeight); }

    Gump* scrollBar = nullptr;
    LineBuffer* buff = nullptr;
    int32_t ownsBuffer = 0;
    int32_t scrollY = 0;
    int32_t vscrollRequest = STG_SCROLL_NONE;
    float layoutWidth = -1;
    int32_t pressY = 0;
    int32_t linkTag = 0;
    int32_t layoutFlags = 0;
    int32_t smallPicturesOnly = 0;
};

class StyleLabelGump : public Gump {
public:
    StyleLabelGump(float width, float height, int font, int colour);
    ~StyleLabelGump() override;

    void draw() override;
    void addText(const char* text, const TextContext& context, int length = -1);
    void addTextDefault(const char* text, int length = -1);
    void addPicture(int type, int frame);
    void addMarkup(const char* text);
    void clear();
    void fitSize(int padX, int padY);

    ItemList runs;
};
