// The Quick Help window: help topics from the help file (an HTML-like
// text), a piece type's picture and information worked out from the type
// table, links to further topics, a history that "Back" walks, and the piece
// list written as a page (CreateHelpList).
#pragma once
#include <cstdint>
#include <string>

#include "gumps/Gump.h"
#include "gumps/HtmlGump.h"

class CornerFrameGump;
class FrameGump;
class ShapeGump;
class StyleTextGump;
class TextButtonGump;

extern int quickHelpSerial;

class QuickHelpGump : public Gump {
public:
    QuickHelpGump();
    ~QuickHelpGump() override;
    void push(float x, float y, Gump* parent, int pushFlags) override;
    int handleEvent(uint32_t event, intptr_t x, intptr_t y) override;

    void openTopic(int type, const char* text);
    void showTopic(int type, const char* text);

    CornerFrameGump* background = nullptr;
    FrameGump* pictureFrame = nullptr;
    FrameGump* textFrame = nullptr;
    FrameGump* innerFrame = nullptr;
    HtmlGump* topicText = nullptr;
    StyleTextGump* info = nullptr;
    ShapeGump* picture = nullptr;
    TextButtonGump* okButton = nullptr;
    TextButtonGump* backButton = nullptr;
    // Set only while the piece list is written.
    std::string* dump = nullptr;
    // The piece information block last made (mark-up), for tests.
    std::string infoMarkup;
    // The topic's mark-up as shown.
    std::string shownMarkup;

private:
    void layout();
};

// The help file's converter: it copies the topic that starts at the anchor
// whose name begins with the topic name, and puts a piece's information
// block where the topic has an "info" tag.
class HelpConverter : public HtmlConverter {
public:
    HelpConverter(const char* topic, int type, StyleTextGump* info, std::string* dump);
    void onTagChar() override;
    void onClosingTag() override;
    void onTagEnd() override;

    std::string topic;
    int type = 0;
    StyleTextGump* infoGump = nullptr;
    std::string* dump = nullptr;
    std::string infoMarkup;
    const char* textStart = nullptr;
    bool inTopic = false;
    bool finished = false;
};

// Opens (or reuses) the window and shows a topic: a topic name, or the
// piece type `type` (1..255) when the text is null. Null when another modal
// gump is in the way.
QuickHelpGump* showQuickHelp(const char* topic, int force, int type = 0);
void setQuickHelpTopic(uint32_t command, const char* text);
void pushHelpHistory(const char* text);
// Removes the newest entry and answers the one now newest (or null).
const char* popHelpHistory();
void clearHelpHistory();
int helpHistorySize();
// Writes "QuellmarPieceList.html" and tells "pieceDump".
void dumpPieceList();
// The piece information block of a type, as the help file's "info" tag puts it.
std::string pieceInformation(int type);
// The loaded help file (empty when it could not be read).
const std::string& helpFile();
void forgetHelpFile();
