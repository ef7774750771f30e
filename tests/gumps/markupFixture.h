// Fonts with fixed metrics (every glyph 6 pixels wide, height 14, ascent
// 11) and a small type table with one picture type, for the styled-text
// tests.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/VeltType.h"
#include "display/Font.h"
#include "gumps/Markup.h"
#include "gumps/markupItems.h"

constexpr int ICON_TYPE = 5;

struct FrameSpec {
    int width, height, hotX, hotY;
};

// A shape table of empty shapes, each after a frame header.
inline std::vector<uint8_t> makeFrameTable(const std::vector<FrameSpec>& frames)
{
    int n = int(frames.size());
    int head = SHAPE_TABLE_HEAD + n * SHAPE_ENTRY_SIZE;
    int each = FRAME_HEADER_SIZE + SHAPE_HEADER_SIZE;
    std::vector<uint8_t> bytes(size_t(head + n * each), 0);
    shapeWriteU32(&bytes[0], SHAPE_TABLE_MARK);
    shapeWriteU32(&bytes[4], uint32_t(n));
    for (int i = 0; i < n; ++i) {
        int at = head + i * each;
        shapeWriteU32(&bytes[size_t(SHAPE_TABLE_HEAD + i * SHAPE_ENTRY_SIZE)], uint32_t(at + FRAME_HEADER_SIZE));
        FrameHeader h;
        h.width = int16_t(frames[size_t(i)].width);
        h.height = int16_t(frames[size_t(i)].height);
        h.hotX = int16_t(frames[size_t(i)].hotX);
        h.hotY = int16_t(frames[size_t(i)].hotY);
        writeFrameHeader(&bytes[size_t(at)], h);
        uint8_t* s = &bytes[size_t(at + FRAME_HEADER_SIZE)];
        shapeWriteU32(s + 8, 0);   // x0 0, x1 -1: no pixels
        shapeWriteU32(s + 16, uint32_t(-1));
        shapeWriteU32(s + 20, uint32_t(-1));
    }
    return bytes;
}

class MarkupFonts {
public:
    MarkupFonts()
    {
        for (int s = 0; s < FONT_NUM_STYLES; ++s)
            for (int f = 0; f < FT_NUM_FONTS; ++f) {
                saved[s][f] = new FontData(fontData[s][f]);
                FontData& d = fontData[s][f];
                d.height = 14;
                d.ascent = 11;
                for (int c = 0; c < FONT_CHARSET_LEN; ++c)
                    d.advance[c] = 6;
            }
    }
    ~MarkupFonts()
    {
        for (int s = 0; s < FONT_NUM_STYLES; ++s)
            for (int f = 0; f < FT_NUM_FONTS; ++f) {
                fontData[s][f] = *saved[s][f];
                delete saved[s][f];
            }
    }
    FontData* saved[FONT_NUM_STYLES][FT_NUM_FONTS];
};

// Type ICON_TYPE is "icon": frames 130x60 (hot 10,20), 40x30, 20x10,
// 8x8, 50x50; sequences A (0..1), B (2), C (3..4); no gump frame, default
// frame 1.
class MarkupTypes {
public:
    MarkupTypes()
    {
        initEmptyTypeTable();
        table = makeFrameTable({{130, 60, 10, 20}, {40, 30, 0, 0}, {20, 10, 0, 5}, {8, 8, 0, 0}, {50, 50, 0, 0}});
        VeltType& t = typeTable[ICON_TYPE];
        strcpy(t.name, "icon");
        t.shapeTable = reinterpret_cast<const ShapeTable*>(table.data());
        t.numFrames = 5;
        t.gumpFrame = -1;
        t.defaultFrame = 1;
        t.sequenceCount = 3;
        t.firstFrame[0] = 0;
        t.firstFrame[1] = 2;
        t.firstFrame[2] = 3;
    }
    ~MarkupTypes()
    {
        typeTable[ICON_TYPE].shapeTable = nullptr;
        freeTypes();
        freeMarkupPatterns();
    }
    std::vector<uint8_t> table;
};

// The runs of a row as "text|text|<pic type:frame>".
inline std::string describeRow(const ItemList& list)
{
    std::string out;
    for (const MarkupItem* m = list.head; m; m = m->next) {
        if (!out.empty() || m != list.head)
            out += '|';
        if (m->isText()) {
            out += static_cast<const TextItem*>(m)->text;
        } else {
            auto* p = static_cast<const PictureItem*>(m);
            out += "<" + std::to_string(p->type) + ":" + std::to_string(p->frame) + ">";
        }
    }
    return out;
}
