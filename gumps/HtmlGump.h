// Pages in a small HTML-like language: HtmlConverter turns a page into "~"
// mark-up and collects its link targets; HtmlGump shows a converted page in a
// scrolling styled-text pane.
#pragma once
#include <cstddef>
#include <string>

#include "gumps/Gump.h"

class StyleTextGump;

// The "ba" tag writes the root screen's background picture name,
// backgroundName (screens/ubergump.h).

class HtmlConverter {
public:
    HtmlConverter() = default;
    virtual ~HtmlConverter() = default;

    // Hooks for a converter that picks part of a text; they may read the
    // source cursor and change `enabled` and `linkBalance`.
    virtual void onTagChar() {}
    virtual void onClosingTag() {}
    virtual void onTagEnd() {}

    void setOutput(char* buffer, size_t size, char* targetBuffer, size_t targetSize);
    void setInput(const char* text) { src = text; }
    bool hasOutput() const { return out != nullptr; }
    void convert();

    // The link target of a link tag that convert wrote (null for none or a
    // tag outside the target buffer).
    const char* linkTarget(int tag) const;

    const char* src = nullptr;
    char* out = nullptr;
    size_t outSize = 0;
    char* target = nullptr;
    size_t targetSize = 0;
    char* outStart = nullptr;
    char* targetStart = nullptr;
    int enabled = 1;
    int conditionDepth = 0;
    int insideTag = 0;
    int linkBalance = 0;
    int afterBlock = 0;
    // Off for pages that came from elsewhere: their "$" tags run nothing and
    // their "ba" tags leave the background picture alone.
    int allowCommands = 1;

protected:
    void handleTag(const char* name, bool closing);
    void emit(const char* text);
    void emitChar(char c);
    void emitLink(const char* tag);
    void emitLinkEnd();
    void condition(const char* name, bool closing);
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
    void placeText(int left);
    // The target of a link tag of the shown page, or null.
    const char* linkTarget(int tag) const;

    StyleTextGump* textPane = nullptr;
    char markup[8192];
    char targets[8192];
    // Where the link targets of the shown page are (the converter's buffer).
    const char* linkTargets = nullptr;
    size_t linkTargetsUsed = 0;
};

// Text from elsewhere (names, chat, page parameters) made safe to put into a
// page: it shows as written and adds no tags or mark-up.
std::string htmlQuote(const char* text);
