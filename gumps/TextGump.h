// A fixed pane of text lines written by line and column, each line in its
// own colour.
#pragma once
#include "gumps/FrameGump.h"

enum : int {
    FF_SAMPLE_WIDTH = 0x8,  // the width comes from a sample text
    FF_PANE = 0x10,
    FF_OWNS_BUFFER = 0x20,
};

constexpr int TEXT_PANE_MAX_LINES = 30;

class TextGump : public FrameGump {
public:
    TextGump(int formatFlags, int widthChars, int lineCount, int font, const char* sample, uint32_t frameStyle,
             uint32_t colour);
    ~TextGump() override;

    void draw() override;
    void setText(int column, int line, const char* text);
    void printf(int column, int line, const char* format, ...);
    void clear();

    int lineHeight = 0;
    int lineLength = 0;
    char* lines[TEXT_PANE_MAX_LINES] = {};
    uint8_t lineColours[TEXT_PANE_MAX_LINES] = {};
    char* buffer = nullptr;
    int formatFlags = 0;

private:
    void invalidateLine(int line);
};
