// HTML-like pages: the converter that turns page text with tags in angle
// brackets into "~" mark-up (collecting the targets of its links in a second
// buffer), the gump that shows a converted page, and the opening of links.
#pragma once
#include <cstddef>
#include <cstdint>

#include "gumps/Gump.h"

class StyleTextGump;

enum { HTML_BUFFER_SIZE = 8192, BACKGROUND_NAME_LEN = 80 };

// The background picture the root screen shows; the "ba" tag sets it.
extern char backgroundPictureName[BACKGROUND_NAME_LEN];

class HtmlConverter {
public:
    HtmlConverter() = default;
    virtual ~HtmlConverter() = default;

    // Hooks of a derived converter; they do nothing here.
    virtual void onTagChar() {}
    virtual void onClosingTag() {}
    virtual void onTagEnd() {}

    void setOutput(char* buffer, size_t size, char* targetBuffer, size_t targetSize);
    void setInput(const char* text) { source = text; }
    bool hasOutput() const { return output != nullptr; }
    void convert();

    // The target text of a link tag made by this converter (the tag is the
    // target's offset in the link-target buffer plus 1), or null.
    const char* linkTarget(intptr_t tag) const;

    // ---- fields, in their order
    const char* source = nullptr;
    char* output = nullptr;
    size_t outputSize = 0;
    char* targetCursor = nullptr;
    size_t targetSize = 0;
    char* outputStart = nullptr;
    int32_t enabled = 1;
    int32_t conditionDepth = 0;
    int32_t insideTag = 0;
    int32_t linkBalance = 0;
    int32_t afterBlock = 0;
    // Whether the tags that act run: "<$Command;argument>" posts its command
    // and "<ba=...>" sets the background picture. Pages asked for by another
    // machine are converted with it off.
    int32_t actionsAllowed = 1;

protected:
    void emit(const char* text);
    void emitChar(char c);
    void handleTag(const char* name, bool closing);
    void emitLink(const char* tag);
    void condition(const char* tag);
    size_t outputUsed() const { return (size_t)(output - outputStart); }

    char* targetStart = nullptr;
};

class HtmlGump : public Gump {
public:
    HtmlGump();
    ~HtmlGump() override;

    void push(float x, float y, Gump* parent, int pushFlags) override;
    virtual HtmlGump* self() { return this; }

    void setHtml(const char* text);
    void convertWith(HtmlConverter& converter);
    void setMarkup(const char* markup);
    void closeText();
    void placeText(float left);
    // The target of a link tag of the shown page, or null.
    const char* linkTarget(intptr_t tag) const;

    StyleTextGump* text = nullptr;
    char markupBuffer[HTML_BUFFER_SIZE];
    char linkBuffer[HTML_BUFFER_SIZE];
};

// Opens a link: "cmd:" runs the rest as a command string, "#topic" or a text
// without a scheme opens that help topic, any other scheme goes to the
// desktop's opener.
void openLink(const char* link);

// The help window, until the quick help exists; null: the topic is traced.
extern void (*showQuickHelpHook)(const char* topic);
