/*
 * Shows topics from one HTML help file in a modal window, with a piece's picture and data beside
 * the text where there are any. showQuickHelp finds or makes the window; openTopic works out the
 * piece type and records the history, and showTopic runs HelpConverter over the whole file to cut
 * out the one topic. The file's text, the history and the return command are shared by all the
 * code here: closing the window clears the last two, while the text stays loaded until
 * forgetHelpFile. dumpPieceList uses the same path to write every piece's help to one page.
 */
#include "screens/quickHelp.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/VeltType.h"
#include "display/Renderer.h"
#include "display/palette.h"
#include "gumps/ButtonGump.h"
#include "gumps/FrameGump.h"
#include "gumps/Link.h"
#include "gumps/ShapeGump.h"
#include "gumps/StyleText.h"
#include "net/state.h"
#include "screens/DialogGump.h"
#include "screens/commandTable.h"
#include "screens/commands.h"
#include "screens/titleScreen.h"
#include "screens/ubergump.h"
#include "screens/ui.h"
#include "shell/BaseFile.h"
#include "shell/ConfigInterface.h"
#include "shell/InputQueue.h"
#include "shell/textutil.h"
#include "shell/trace.h"
#include "shell/xlat.h"
#include "world/Mana.h"

// The serial of the open help window, 0 when there is none.
int quickHelpSerial = 0;

namespace {

constexpr float WINDOW_W = 450, WINDOW_H = 350;
constexpr float PICTURE_W = 157, PICTURE_H = 126;
constexpr int WINDOW_DEPTH = 76;
constexpr int INFO_FONT = 5;
constexpr size_t TOPIC_BUFFER = 8192;
constexpr size_t RETURN_TEXT_SIZE = 80;

std::string helpText;
bool helpLoaded = false;
// The last entry is the topic now shown, so going back means dropping it and taking the one
// before.
std::vector<std::string> history;  // newest last
// What Back posts once no earlier topic is left, together with returnText.
uint32_t returnCommand = 0;
char returnText[RETURN_TEXT_SIZE] = "";

bool isCommand(uint32_t event, uint32_t command)
{
    return (event & EVENT_COMMAND) && (event & EVENT_CODE_MASK) == (command & EVENT_CODE_MASK);
}

void loadHelpFile()
{
    // A failed load leaves helpLoaded false, so the next call tries again; until then topics show
    // as having no help.
    if (helpLoaded)
        return;
    char name[512] = "";
    configString("Quick Help Spec", name);
    long size = 0;
    uint8_t* bytes = name[0] ? loadWholeFile(name, true, &size, 2) : nullptr;
    if (!bytes) {
        trace(9, "Failed to load help file \"%s\"\n", name);
        helpText.clear();
        return;
    }
    helpText.assign(reinterpret_cast<const char*>(bytes), (size_t)size);
    delete[] bytes;
    // A zero inside the file ends it.
    helpText.resize(strlen(helpText.c_str()));
    helpText += "\n";
    helpLoaded = true;
}

bool endsWithNoCase(const std::string& s, const char* tail)
{
    size_t n = strlen(tail);
    // The length test keeps the pointer from starting before the text.
    return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, tail) == 0;
}

TextButtonGump* makeButton(const char* caption)
{
    auto* b = new TextButtonGump(0, 0, caption, 0, nullptr);
    b->flags |= GF_SHOWN;
    b->fitToCaption();
    return b;
}

void place(Gump* child, float x, float y, Gump* parent)
{
    // Lets layout run again and again: a child already in the tree is taken out before it is
    // pushed anew.
    if (!child->isVoid())
        child->unlink();
    child->push(x, y, parent, PUSH_NO_ADJUST);
}

}  // namespace

const std::string& helpFile()
{
    loadHelpFile();
    return helpText;
}

void forgetHelpFile()
{
    // The next helpFile call or new window reads the file again.
    helpText.clear();
    helpLoaded = false;
}

// ---------------------------------------------------------------------------
// History and the return command

void setQuickHelpTopic(uint32_t command, const char* text)
{
    returnCommand = command;
    // Longer texts are cut to 79 characters; null becomes an empty text, which turns the return
    // command off.
    snprintf(returnText, sizeof returnText, "%s", text ? text : "");
}

void pushHelpHistory(const char* text)
{
    if (!text)
        return;
    // Opening the newest topic again adds nothing, whatever its case. This keeps Back working:
    // with A, B in the list, popHelpHistory drops B and returns A, and showing A must not add it
    // twice.
    if (!history.empty() && strcasecmp(history.back().c_str(), text) == 0)
        return;
    history.push_back(text);
}

const char* popHelpHistory()
{
    if (history.empty())
        return nullptr;
    history.pop_back();
    // The pointer belongs to the history and is good until the list next changes, so callers copy
    // the text before opening it. Null means there was no earlier topic.
    return history.empty() ? nullptr : history.back().c_str();
}

void clearHelpHistory()
{
    history.clear();
    returnCommand = 0;
    returnText[0] = 0;
}

int helpHistorySize() { return (int)history.size(); }

// ---------------------------------------------------------------------------
// The piece information block

std::string pieceInformation(int typeNum)
{
    // Type 0 and numbers past the table give an empty block, as does a missing type table.
    const VeltType* t = typeTable && typeNum > 0 && typeNum < NUM_TYPES ? getType(typeNum) : nullptr;
    if (!t)
        return std::string();
    char line[8][256];
    // A bomb without a damage figure shows "special" and one without a mana cost "n/a", where
    // other pieces show "n/a" and "None".
    bool bomb = (t->genus & gBOMB) != 0;
    snprintf(line[0], sizeof line[0], translate("<h2>%s</h2>"), htmlQuote(t->getDescription()).c_str());
    if (t->theme >= 0 && t->theme <= 3)
        snprintf(line[1], sizeof line[1], translate("Alignment: <c>%s</c>"), elementName(t->theme));
    else
        snprintf(line[1], sizeof line[1], "%s", translate("Alignment: <c>None</c>"));
    // A piece without a class keeps an empty row, since the line break is added at the end for
    // every row after the heading.
    if (t->className[0])
        snprintf(line[2], sizeof line[2], translate("Class: <c>%s</c>"), configTextN(translate(t->className), 80));
    else
        line[2][0] = 0;
    if ((t->typeFlags & TYPE_FLAG_HAS_HIT_POINTS) && t->getMaxHitPoints() != 0)
        snprintf(line[3], sizeof line[3], translate("Hits: <c>%d</c>"), t->getMaxHitPoints());
    else
        snprintf(line[3], sizeof line[3], "%s", translate("Hits: <c>Invulnerable</c>"));
    if (t->range != 0)
        snprintf(line[4], sizeof line[4], translate("Range: <c>%d</c>"), (int)t->range);
    else
        snprintf(line[4], sizeof line[4], "%s", translate("Range: <c>n/a</c>"));
    if (t->damageEffect != 0)
        snprintf(line[5], sizeof line[5], translate("Damage: <c>%d</c>"), (int)t->damageEffect);
    else
        snprintf(line[5], sizeof line[5], "%s", bomb ? translate("Damage: <c>special</c>") : translate("Damage: <c>n/a</c>"));
    if (t->cost != 0)
        snprintf(line[6], sizeof line[6], translate("Cost in Vorm Power: <c>%d</c>~[IfortGump.3]"), (int)t->cost);
    else
        snprintf(line[6], sizeof line[6], "%s", translate("Cost in Vorm Power: <c>n/a</c>"));
    // The configuration may rename the resource; "Mana" is used when it gives nothing.
    const char* influence = configText("influence");
    if (!influence || !*influence)
        influence = "Mana";
    if (t->mana[0]) {
        // Upper case is made in a copy, because the type table's entry must not change.
        ManaString m;
        m.copy(t->mana);
        m.toUpper(m.length());
        snprintf(line[7], sizeof line[7], translate("%s to Build: <c>%s</c>"), influence, m.format(0));
    } else {
        snprintf(line[7], sizeof line[7], translate("%s to Build: <c>%s</c>"), influence,
                 bomb ? translate("n/a") : translate("None"));
    }
    // Big enough for the longest case: 8 lines of 255 characters and 7 breaks of 4 come to 2068
    // plus the final zero.
    char out[2200];
    snprintf(out, sizeof out, "%s%s<br>%s<br>%s<br>%s<br>%s<br>%s<br>%s<br>", line[0], line[1], line[2], line[3],
             line[4], line[5], line[6], line[7]);
    return out;
}

// ---------------------------------------------------------------------------
// The converter

HelpConverter::HelpConverter(const char* topicName, int typeNum, StyleTextGump* info, std::string* dumpTo)
    : topic(topicName ? topicName : ""), type(typeNum), infoGump(info), dump(dumpTo)
{
    // Output starts switched off, so everything before the wanted topic is skipped; onTagChar
    // turns it on.
    enabled = 0;
}

void HelpConverter::onTagChar()
{
    // An empty topic matches nothing. Without this test the comparison of zero characters below
    // would accept the first name in the file.
    if (finished || topic.empty())
        return;
    const char* s = src;
    // The info tag is replaced by the piece's data, but just inside the topic and for a known
    // type. s[-1] checks that the word opens the tag, while "name" below may stand further along
    // in it.
    if (inTopic && type && s[-1] == '<' && strncasecmp(s, "info", 4) == 0) {
        infoMarkup = pieceInformation(type);
        if (infoGump) {
            char converted[4096];
            // A separate converter with its own buffer, because this one is in the middle of
            // writing the topic's text.
            HtmlConverter c;
            c.setInput(infoMarkup.c_str());
            c.setOutput(converted, sizeof converted, nullptr, 0);
            c.convert();
            infoGump->addMarkup(converted);
        }
        if (dump)
            *dump += infoMarkup;
        return;
    }
    if (strncasecmp(s, "name", 4) != 0)
        return;
    // Moves on to the opening quote of the name's value; a name without a quoted value is passed
    // over.
    const char* q = s + 4;
    while (*q && *q != '"' && *q != '>')
        ++q;
    if (*q != '"')
        return;
    // Compares as many characters as the topic has, ignoring case, so the topic "introHelp" also
    // matches a name such as "introHelpMore".
    if (strncasecmp(q + 1, topic.c_str(), topic.size()) != 0)
        return;
    enabled = 1;
    linkBalance = 1;
    inTopic = true;
    emit("~5~w");
}

void HelpConverter::onClosingTag()
{
    if (!inTopic)
        return;
    // src is at the '/' of "</": the character before the '<'.
    const char* before = src - 2;
    // A topic ends at a closing tag that starts a line. In "some text</b>" the character before
    // the tag is a letter and the topic goes on; a "</a>" on a line of its own ends it. finished
    // then keeps later names from starting it again.
    if (*before == '\n' || *before == '\r') {
        inTopic = false;
        finished = true;
        enabled = 0;
    }
}

void HelpConverter::onTagEnd()
{
    if (!dump || !inTopic)
        return;
    // Copies the text after this tag together with the next tag: from "Hits<br>more" it takes
    // "Hits<br>", and the end of that tag brings the rest.
    const char* s = src + 1;
    const char* end = strchr(s, '>');
    if (!end)
        end = s + strlen(s) - 1;
    dump->append(s, (size_t)(end - s + 1));
}

// ---------------------------------------------------------------------------
// The window

QuickHelpGump::QuickHelpGump() : Gump(GK_PLAIN, 0, 0, GF_SHOWN)
{
    // The text must be there before the first showTopic, which reads helpText directly.
    loadHelpFile();
    flags |= GF_COMMANDS;
    setSize(WINDOW_W * scale, WINDOW_H * scale);
    background = new CornerFrameGump(WINDOW_W, WINDOW_H);
    background->flags |= GF_SHOWN;
    pictureFrame = new FrameGump(PICTURE_W, PICTURE_H, FS_EDGES, GF_SHOWN, defaultTextureType, defaultTextureFrame);
    uint32_t grey = findNearestColor(55, 51, 54);
    textFrame = new FrameGump(100, 100, FS_EDGES | FS_FILLED, GF_SHOWN, defaultTextureType, defaultTextureFrame);
    // The colour shares a word with the style flags, so just the colour bits are replaced.
    textFrame->frameStyle = (textFrame->frameStyle & ~FS_COLOUR_MASK) | (grey & FS_COLOUR_MASK);
    innerFrame = new FrameGump(96, 96, FS_FILLED, GF_SHOWN, defaultTextureType, defaultTextureFrame);
    innerFrame->frameStyle = (innerFrame->frameStyle & ~FS_COLOUR_MASK) | (grey & FS_COLOUR_MASK);
    topicText = new HtmlGump();
    okButton = makeButton(translate("OK"));
    okButton->setSize(okButton->baseWidth * 1.2f, okButton->baseHeight);
    backButton = makeButton(translate("Back"));
    // Remembers the page of the open dialog, so that Back from the first topic returns to it.
    if (isDialogOpen())
        setQuickHelpTopic(Cmd::Tell, lastPageName());
    quickHelpSerial = serial;
}

QuickHelpGump::~QuickHelpGump()
{
    clearHelpHistory();
    // Cleared only if it still names this window, as a newer one may have stored its own serial.
    if (quickHelpSerial == serial)
        quickHelpSerial = 0;
}

void QuickHelpGump::push(float px, float py, Gump* p, int pushFlags)
{
    Gump::push(px, py, p, pushFlags);
    layout();
}

void QuickHelpGump::layout()
{
    place(background, 0, 0, this);
    background->setSize(WINDOW_W, WINDOW_H);
    // The picture and its frame come and go together. Without a picture the frame is taken out of
    // the tree but kept for the next topic.
    if (picture) {
        place(pictureFrame, 15, 17, this);
        place(picture, 2, 2, pictureFrame);
        picture->setSize(PICTURE_W - 4, PICTURE_H - 4);
    } else if (!pictureFrame->isVoid()) {
        pictureFrame->unlink();
    }
    // Both buttons get the wider caption's width, so the pair stays even in any language.
    float bw = okButton->baseWidth > backButton->baseWidth ? okButton->baseWidth : backButton->baseWidth;
    float bh = okButton->baseHeight;
    okButton->setSize(bw, bh);
    backButton->setSize(bw, bh);
    // Centres two buttons and a gap of 10: with a width of 60 they start at (450 - 130) / 2 = 160
    // and 230.
    float bx = (WINDOW_W - (2 * bw + 10)) / 2;
    float by = WINDOW_H - 10 - bh;
    place(backButton, bx, by, this);
    place(okButton, bx + bw + 10, by, this);
    float tw = WINDOW_W - 30;
    // The text's lower edge is the same either way. With buttons 20 high it is 157 from 153 down,
    // or 293 from 17 down, both ending at 310, 10 above the buttons.
    float th = picture ? WINDOW_H - bh - 173 : WINDOW_H - bh - 37;
    textFrame->setSize(tw, th);
    place(textFrame, 17, picture ? 153 : 17, this);
    innerFrame->setSize(tw - 4, th - 4);
    place(innerFrame, 2, 2, textFrame);
    topicText->setSize(tw - 4, th - 4);
    place(topicText, 0, 0, innerFrame);
    if (info) {
        info->setSize(WINDOW_W - 197, PICTURE_H);
        place(info, 182, 15, this);
        // The empty pane is hidden for topics that have no piece data.
        if (infoMarkup.empty())
            info->flags &= ~GF_SHOWN;
        else
            info->flags |= GF_SHOWN;
    }
    invalidate();
}

void QuickHelpGump::openTopic(int type, const char* text)
{
    std::string given = text ? text : "";
    if (type == 0 && !given.empty()) {
        // Finds the piece a topic is about from its name. "dragonHelp" loses its ending and is
        // looked up as "dragon", "sundragon" and "winddragon"; the first type found supplies the
        // picture and data. "Type" is taken off before "Help", and a name that is nothing but an
        // ending is not looked up.
        std::string rest = given;
        if (rest.size() >= 4 && endsWithNoCase(rest, "type"))
            rest.resize(rest.size() - 4);
        if (rest.size() >= 4 && endsWithNoCase(rest, "help"))
            rest.resize(rest.size() - 4);
        if (given.size() >= 4 && !rest.empty()) {
            for (const char* prefix : {"", "sun", "wind"}) {
                int t = findTypeNum((std::string(prefix) + rest).c_str());
                if (t > 0) {
                    type = t;
                    break;
                }
            }
        }
    }
    // The name is stored as given, not shortened. The default topic goes in as an empty text.
    pushHelpHistory(given.c_str());
    showTopic(type, given.empty() ? nullptr : given.c_str());
    if (!isVoid()) {
        // Pushing the window again at its old place makes layout run for the new picture and data.
        // Position and parent are saved before unlink takes it out of the tree.
        float px = x, py = y;
        Gump* p = parent;
        unlink();
        push(px, py, p, PUSH_NO_ADJUST);
    }
}

void QuickHelpGump::showTopic(int type, const char* text)
{
    std::string topic = text ? text : "";
    // Battle mode is tested before meta-map mode, so it wins if both are set.
    if (type == 0 && topic.empty())
        topic = inBattleMode ? "pyrosphereHelp" : inMetamapMode ? "challengeHelp" : "introHelp";
    if (picture) {
        picture->kill();
        picture = nullptr;
    }
    if (info)
        info->kill();
    // A fresh pane per topic, since the converter adds to its text and old data would stay above
    // the new.
    info = new StyleTextGump(WINDOW_W - 197, PICTURE_H, INFO_FONT, (int)themeColors[4]);
    info->push(182, 15, this, PUSH_NO_ADJUST);
    infoMarkup.clear();

    HelpConverter c(topic.c_str(), type, info, dump);
    // The whole file goes through the converter each time; the topic's part is all that reaches
    // topicText.
    c.setInput(helpText.c_str());
    c.setOutput(topicText->markup, sizeof topicText->markup, topicText->targets, sizeof topicText->targets);
    c.convert();
    infoMarkup = c.infoMarkup;
    // Static and shared: each call overwrites it, so shownMarkup takes a copy below.
    static char expanded[TOPIC_BUFFER];
    configTextInto(expanded, topicText->markup, (int)sizeof expanded);
    const char* shown = expanded;
    bool empty = true;
    // A topic of nothing but blanks and line ends counts as missing. The cast keeps characters
    // above 127 from reaching isspace as negative values.
    for (const char* p = expanded; *p; ++p)
        if (!isspace((unsigned char)*p))
            empty = false;
    if (empty)
        shown = translate("No help information available");
    const VeltType* t = type > 0 && type < NUM_TYPES && typeTable ? getType(type) : nullptr;
    if (t && t->helpFrame != -1 && type != TYPE_BATTLE_ISLAND && type != TYPE_CHALLENGE_ISLAND) {
        // Made here but not yet in the tree; layout places it in the frame and sizes it.
        picture = new ShapeGump(type, t->helpFrame, 8);
        picture->flags |= GF_SHOWN;
    }
    shownMarkup = shown;
    topicText->setMarkup(shownMarkup.c_str());
    if (topicText->textPane)
        topicText->textPane->flags |= GF_SHOWN;
    // The converter wrote the link targets into topicText's own buffer; the length used is how far
    // it advanced, or 0 if it had none. linkTarget needs them when a link is clicked.
    topicText->linkTargets = c.targetStart;
    topicText->linkTargetsUsed = c.targetStart ? (size_t)(c.target - c.targetStart) : 0;
    trace(TRACE_GENERAL, "Quick help shows \"%s\"\n", topic.c_str());
}

int QuickHelpGump::handleEvent(uint32_t event, intptr_t ex, intptr_t ey)
{
    uint32_t code = event & EVENT_CODE_MASK;
    if (code == EVENT_LEFT_BUTTON && !(event & EVENT_RELEASE)) {
        GumpPoint a = absolutePosition();
        // A press outside the window closes it and is used up, so it does not reach what lies
        // beneath.
        if (ex < a.x || ey < a.y || ex >= a.x + width || ey >= a.y + height) {
            kill();
            return 1;
        }
    }
    if (isCommand(event, Cmd::Help) || isCommand(event, Cmd::ForceHelp)) {
        // The topic: 0 the default, 1..255 a piece type, else a kept text.
        if (ey == 0) {
            openTopic(0, nullptr);
        } else if (ey > 0 && ey <= 255) {
            // Given a type, openTopic skips its search by name. An unknown number leaves the name
            // empty, which ends in the text for missing help.
            const VeltType* t = typeTable && ey < NUM_TYPES ? getType((int)ey) : nullptr;
            std::string name = t ? std::string(t->name) + translate("Type") : std::string();
            openTopic((int)ey, name.c_str());
        } else if (const char* text = commandText(ey)) {
            openTopic(0, text);
        } else {
            trace(TRACE_ERROR, "ERROR in QuickHelpGump: a help topic that is neither a type nor a text\n");
        }
        return 1;
    }
    if (isCommand(event, Cmd::STGTextLeftClicked)) {
        if (const char* link = topicText ? topicText->linkTarget((int)ey) : nullptr) {
            // Copied first, because following the link may fill this window with another topic.
            std::string target = link;
            openLink(target.c_str());
        }
        return 1;
    }
    if (isCommand(event, Cmd::ButtonPress)) {
        if (okButton && ex == okButton->serial) {
            kill();
            return 1;
        }
        if (backButton && ex == backButton->serial) {
            if (!history.empty()) {
                if (const char* previous = popHelpHistory()) {
                    std::string target = previous;
                    openLink(target.c_str());
                    return 1;
                }
                // Copied before kill, since the destructor clears both through clearHelpHistory.
                uint32_t command = returnCommand;
                std::string text = returnText;
                kill();
                if (command && !text.empty()) {
                    // The posted command is handled later, when this local text is gone, so a kept
                    // number for the text is sent in its place.
                    intptr_t kept = keepCommandString(text.c_str());
                    postInputEvent(command, kept, kept);
                }
                return 1;
            }
            kill();
            return 1;
        }
    }
    // Key presses: no command or release flag, the low 16 bits zero, and the key's code in bits 16
    // to 23. 0x21 and 0x22 scroll by the height of the text, 0x26 and 0x28 by 10; other keys go to
    // the base class.
    if (!(event & (EVENT_COMMAND | EVENT_RELEASE)) && (event & 0xFFFF) == 0 && topicText && topicText->textPane) {
        int vk = (int)((event >> 16) & 0xFF);
        int page = (int)topicText->height;
        if (vk == 0x21)
            topicText->textPane->scrollBy(-page);
        else if (vk == 0x22)
            topicText->textPane->scrollBy(page);
        else if (vk == 0x26)
            topicText->textPane->scrollBy(-10);
        else if (vk == 0x28)
            topicText->textPane->scrollBy(10);
        else
            return Gump::handleEvent(event, ex, ey);
        return 1;
    }
    return Gump::handleEvent(event, ex, ey);
}

// ---------------------------------------------------------------------------

QuickHelpGump* showQuickHelp(const char* topic, int force, int type)
{
    Gump::killExclusive();
    Gump* existing = quickHelpSerial ? Gump::bySerial(quickHelpSerial) : nullptr;
    auto* window = dynamic_cast<QuickHelpGump*>(existing);
    Gump* title = titleScreenSerial ? Gump::bySerial(titleScreenSerial) : nullptr;
    // Another modal window keeps the help from opening, except the title screen. The caller then
    // gets the help window already there, or null.
    if (Gump::modalTop && Gump::modalTop != window && Gump::modalTop != title)
        return window;
    if (!ROOT_PARENT)
        return nullptr;
    if (!window) {
        window = new QuickHelpGump();
        float left = (float)playX + ((float)playWidth - window->baseWidth) / 2;
        // Rounded down to a whole pixel.
        window->push((float)(int)left, 40, ROOT_PARENT, 0);
        window->shiftDepth(window->depth - WINDOW_DEPTH);
    }
    window->setModal(1);
    uint32_t command = force ? Cmd::ForceHelp : Cmd::Help;
    // A topic text is opened directly, so force and type matter just without one. Then force picks
    // the command, and handleEvent treats both commands alike.
    if (topic)
        window->openTopic(0, topic);
    else
        window->handleEvent(command, 0, type);
    return window;
}

void dumpPieceList()
{
    QuickHelpGump* window = showQuickHelp(nullptr, 1);
    if (!window)
        return;
    std::string page = "<html>";
    // The window writes into this local string while the loop runs, so dump must be null again
    // before the function returns.
    window->dump = &page;
    for (int t = 0; t < NUM_TYPES && typeTable; ++t) {
        if (typeTable[t].genus == 0)
            continue;
        std::string name = std::string(typeTable[t].name) + "Type";
        // Calls showTopic and not openTopic, so the pieces stay out of the history and no layout
        // is done.
        window->showTopic(t, name.c_str());
        page += "<p>";
        // Each topic kills the previous picture and data pane; flushing here keeps them from
        // piling up over the whole table.
        Gump::flushKillList();
    }
    page += "</html>";
    window->dump = nullptr;
    if (!saveWholeFile("QuellmarPieceList.html", page.data(), page.size()))
        trace(TRACE_ERROR, "ERROR in dumpPieceList: QuellmarPieceList.html could not be written\n");
    window->kill();
    tell("pieceDump");
}
