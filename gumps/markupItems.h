// The items of a row of styled text: text runs, each in one TextContext,
// and pictures, each one frame of an object type's shapes. Items in a row
// stand on a common baseline: a run's is its font's ascent below its top, a
// picture's is its hot spot.
#pragma once
#include <cstdint>

#include "display/Font.h"
#include "display/shape.h"

class MarkupItem {
public:
    MarkupItem() = default;
    MarkupItem(const MarkupItem&) = delete;
    MarkupItem& operator=(const MarkupItem&) = delete;

    virtual ~MarkupItem() = default;
    virtual void getMetrics(int* height, int* ascent) const;
    virtual void getSize(int* width, int* height) const;
    // Draws with the top-left at (x, y); a style override (may be null)
    // replaces the run's TextContext but keeps its font.
    virtual void draw(int x, int y, const TextContext* styleOverride) const;
    virtual MarkupItem* clone() const;
    virtual int isText() const;

    MarkupItem* next = nullptr;
    int32_t linkTag = -1;
};

class TextItem : public MarkupItem {
public:
    // length -1: up to the NUL; otherwise exactly length characters.
    TextItem(const char* text, const TextContext& context, int length, int linkTag);
    ~TextItem() override;
    void getMetrics(int* height, int* ascent) const override;
    void getSize(int* width, int* height) const override;
    void draw(int x, int y, const TextContext* styleOverride) const override;
    MarkupItem* clone() const override;
    int isText() const override { return 1; }

    char* text = nullptr;
    TextContext context;
};

class PictureItem : public MarkupItem {
public:
    PictureItem(int type, int frame, int linkTag);
    // Copies the frame's header with the type's hot-foot offset taken off
    // the hot spot; false (and nothing written) when there is no such frame.
    bool getFrameHeader(FrameHeader* out) const;
    void getMetrics(int* height, int* ascent) const override;
    void getSize(int* width, int* height) const override;
    void draw(int x, int y, const TextContext* styleOverride) const override;
    MarkupItem* clone() const override;
    int isText() const override { return 0; }
    // Shrinks (never enlarges) the picture into the box.
    void scaleToFit(int maxWidth, int maxHeight);
    void setDarken(int flag) { darken = uint8_t(flag ? 1 : 0); }

    int32_t type;
    int32_t frame;
    float scale = 1.0f;
    uint8_t darken = 0;
};

// The head of a row; owns its items.
class ItemList {
public:
    ItemList() = default;
    ~ItemList() { clear(); }
    ItemList(const ItemList&) = delete;
    ItemList& operator=(const ItemList&) = delete;

    void append(MarkupItem* item);
    void appendList(ItemList& other);
    void clear();
    bool empty() const { return head == nullptr; }
    int count() const;

    void measureRow(int* width, int* height) const;
    // Draws the row with its top-left at (x, y); answers the largest item
    // height.
    int drawRow(int x, int y, const TextContext* styleOverride) const;

    MarkupItem* head = nullptr;
};
