// The text-entry field: editable lines with a selection, a blinking cursor,
// keyboard editing and the clipboard, kept in a growable text buffer.
#pragma once
#include <cstddef>
#include <cstdint>

#include "gumps/FrameGump.h"

class ScrollGump;

// A growable, always terminated text with a selection and a lazily rebuilt
// index of line starts.
class TextBuffer {
public:
    explicit TextBuffer(int initialSize = 0);
    virtual ~TextBuffer();
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;

    // The heap the text and the index live in.
    virtual void* allocate(size_t size);
    virtual void release(void* block);
    virtual void* reallocate(void* block, size_t size);

    void setSelection(int a, int b);
    // Replaces the selection; the cursor ends after the new text.  0 when
    // the text could not grow (nothing is changed then).
    int replaceSelection(const char* text);
    void cut();
    void copy();
    void paste(const char* illegalChars);
    void clear();
    int setText(const char* text);
    // -1 when the text and its terminator do not fit in size bytes.
    int getText(char* dst, int size) const;
    int getLineCount();
    // Copies line i (with its line feed); selOut gets the selection clipped
    // to the line in line offsets, or (-1, -1).  -1 when out of range or the
    // line does not fit.
    int getLine(int i, char* dst, int size, int* selOut);
    // The length of line i with its line feed (-1 outside the lines).
    int lineLength(int i);

    int* lineStarts = nullptr;
    int lineCapacity = 0;
    int lineCount = 1;
    int indexDirty = 1;
    int selStart = 0, selEnd = 0;
    int length = 0;
    int capacity = 0;
    char* text = nullptr;

private:
    void rebuildIndex();
};

// Where the buffer's clipboard operations go (the desktop clipboard unless
// replaced).
struct TextClipboard {
    void (*paste)(char* buffer, int size);
    void (*copy)(const char* text, int length);
};
extern TextClipboard textClipboard;


class EditGump : public FrameGump {
public:
    EditGump(float width, float height, const char* initialText, int font, uint32_t frameStyle, uint32_t colour);
    ~EditGump() override;

    void push(float x, float y, Gump* parent, int pushFlags) override;
    int handleEvent(uint32_t event, intptr_t x, intptr_t y) override;
    void idle() override;
    void draw() override;

    void setIllegalChars(const char* chars);
    void setShowScrollBar(int on);
    void setBuffer(TextBuffer* buffer, int owns);
    void scrollTo(int line);
    void scrollBy(int dLine, int dh);
    void scrollToEnd();
    void setText(const char* text);
    int insertText(const char* text);
    int appendText(const char* text, int keepSelection);
    int getText(char* dst, int size);

    // The number of whole lines the field shows.
    int visibleLines();
    int lineHeight();

    ScrollGump* vScroll = nullptr;
    ScrollGump* hScroll = nullptr;
    TextBuffer* buffer = nullptr;
    int ownsBuffer = 1;
    double blinkTime = 0;
    int blinkCount = 0;
    int readOnly = 0;
    int anchor = 0, caret = 0;
    int firstLine = 0;
    int hScrollPos = 0;
    int showScrollBar = 0;
    int forwardKeys = 0;
    int enterInsertsNewline = 1;
    int reportModify = 0;
    int addressHighlight = 0;
    int maxLength = 0;
    char* illegalChars = nullptr;

private:
    int handleKey(uint32_t event);
    void drawLine(const char* line, int len, const int* sel, int y, int h);
};
