/*
 * Shows a fixed grid of text lines over a frame, each line in its own colour. The constructor
 * sizes the pane and cuts one zeroed block into equal lines; setText and printf write into them by
 * column and mark only the touched line for redrawing. Slots without storage stay null, and the
 * other methods skip them, so a pane whose allocation failed still draws its frame.
 */
#include "gumps/TextGump.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "display/Renderer.h"
#include "shell/trace.h"
#include "shell/xlatfmt.h"

TextGump::TextGump(int ff, int widthChars, int lineCount, int font, const char* sample, uint32_t style,
                   uint32_t colour)
    : FrameGump(0, 0, style, GF_SHOWN, 0, 0), formatFlags(ff)
{
    kind = GK_TEXT;
    textContext = TextContext();
    textContext.font = font;
    textContext.colour = (int32_t)colour;
    textContext.shadowDx = 1;
    textContext.shadowDy = 1;
    memset(lineColours, (int)(colour & 0xFF), sizeof lineColours);
    int w = 0, h = 0;
    measureText("A", &w, &h);
    lineHeight = h;
    QM_ASSERT(formatFlags & FF_PANE);
    if (!(formatFlags & FF_PANE))
        return;
    float paneWidth = 0;
    if (formatFlags & FF_SAMPLE_WIDTH) {
        QM_ASSERT(sample);
        if (!sample)
            sample = "";
        int sw = 0, sh = 0;
        measureText(sample, &sw, &sh);
        paneWidth = (float)sw;
        // lineLength includes the terminator. A sample of 10 characters gives 11, while a
        // widthChars of 20 gives 20, which holds 19 characters.
        lineLength = (int)strlen(sample) + 1;
    } else {
        QM_ASSERT(!sample);
        paneWidth = (float)(widthChars * w);
        lineLength = widthChars;
    }
    // The line table has room for a fixed number of lines.
    if (lineCount > TEXT_PANE_MAX_LINES)
        lineCount = TEXT_PANE_MAX_LINES;
    if (lineCount < 0)
        lineCount = 0;
    setSize(paneWidth, (float)(lineCount * lineHeight));
    if (lineLength <= 0 || lineCount == 0)
        return;
    buffer = static_cast<char*>(calloc((size_t)lineCount, (size_t)lineLength));
    if (!buffer)
        return;
    // Set only once the block exists; the destructor frees the buffer on this flag alone.
    formatFlags |= FF_OWNS_BUFFER;
    for (int i = 0; i < lineCount; ++i)
        lines[i] = buffer + (size_t)i * (size_t)lineLength;
}

TextGump::~TextGump()
{
    if (formatFlags & FF_OWNS_BUFFER)
        free(buffer);
    buffer = nullptr;
}

void TextGump::invalidateLine(int line)
{
    if (!isShown() || isVoid())
        return;
    GumpRect r = screenRect();
    markScreenRectDirty(r.x1, r.y1 + line * lineHeight, r.x2 - r.x1, lineHeight, 0);
}

void TextGump::setText(int column, int line, const char* text)
{
    if (line < 0 || line >= TEXT_PANE_MAX_LINES || !lines[line])
        return;
    if (column < 0 || column >= lineLength)
        return;
    char* l = lines[line];
    // Terminators before the column become spaces, or the new text would lie behind the end of the
    // string. Writing "xy" at column 5 of "ab" gives "ab", three spaces and "xy".
    for (int i = 0; i < column; ++i)
        if (l[i] == 0)
            l[i] = ' ';
    if (!text)
        text = "";
    int room = lineLength - 1 - column;
    int n = (int)strlen(text);
    if (n > room)
        n = room;
    // What lies past the new text stays, unless the line ended inside it.
    int oldEnd = (int)strnlen(l, (size_t)lineLength);
    memcpy(l + column, text, (size_t)n);
    if (oldEnd <= column + n)
        l[column + n] = 0;
    l[lineLength - 1] = 0;
    invalidateLine(line);
}

void TextGump::printf(int column, int line, const char* format, ...)
{
    QM_ASSERT(formatFlags & FF_PANE);
    // Formatted text is limited to 255 characters, and setText then cuts it to the line.
    char text[256];
    va_list args;
    va_start(args, format);
    xlatVsprintf(text, sizeof text, format, args);
    va_end(args);
    text[sizeof text - 1] = 0;
    setText(column, line, text);
}

void TextGump::clear()
{
    for (int i = 0; i < TEXT_PANE_MAX_LINES; ++i) {
        if (!lines[i])
            continue;
        memset(lines[i], 0, (size_t)lineLength);
        invalidateLine(i);
    }
}

void TextGump::draw()
{
    FrameGump::draw();
    for (int i = 0; i < TEXT_PANE_MAX_LINES; ++i) {
        if (!lines[i] || !lines[i][0])
            continue;
        TextContext style = textContext;
        style.colour = lineColours[i];
        drawTextAt(lines[i], 0, i * lineHeight, &style);
    }
}
