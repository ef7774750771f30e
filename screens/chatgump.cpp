/*
 * Keeps the chat's lines in one shared ring and shows them in a pane above a command line. A typed
 * line goes to the chat system's parser, and its recipients are put back into the command line for
 * the next message. Received packets are checked and stripped to plain text, then join the ring or
 * open a news dialog. The ring, the log, the ignore list and the wish for an input line live
 * outside the window, so printing and settings work while no ChatGump exists.
 */
#include "screens/chatgump.h"

#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "core/Player.h"
#include "core/PlayerRef.h"
#include "display/Screen.h"
#include "display/palette.h"
#include "display/sound.h"
#include "gumps/StyleText.h"
#include "net/Chat.h"
#include "net/challenge.h"
#include "net/contacts.h"
#include "net/dotCommands.h"
#include "net/rootServers.h"
#include "net/state.h"
#include "net/zacket/ztrans.h"
#include "net/zacket/zacket.h"
#include "screens/commandTable.h"
#include "screens/menus.h"
#include "screens/ui.h"
#include "shell/ConfigInterface.h"
#include "shell/config.h"
#include "shell/InputQueue.h"
#include "shell/byteorder.h"
#include "shell/trace.h"
#include "shell/xlat.h"
#include "shell/xlatfmt.h"

ChatGump* theChatGump = nullptr;

namespace {

// Trace lines show in the chat's plain style.
constexpr int TRACE_CHAT_STYLE = 0;

// The line is passed as an argument, so percent signs in a trace are printed and not read as
// formats.
void printTraceLine(const char* line) { chatPrintStyled(TRACE_CHAT_STYLE, "%s", line); }

}  // namespace
int chatNewsTime = 0;

namespace {

FILE* chatLog = nullptr;
// A slot holding 0 is free. The list is allocated at the first ignored player, and its capacity is
// 0 until then.
int* ignoreList = nullptr;
int ignoreCapacity = 0;
// Remembers the last showChatInput request, so that a window created later starts in the same
// state.
bool inputWanted = false;

enum { REMOVE_FROM = 0, ADD_TO = 1 };

bool isCommand(uint32_t event, uint32_t command)
{
    return (event & EVENT_COMMAND) && (event & EVENT_CODE_MASK) == (command & EVENT_CODE_MASK);
}

TextContext styleContext(int style)
{
    TextContext c;
    c.font = 0;
    c.colour = (int32_t)(style == CHAT_STYLE_CHAT ? colorPaleYellow : colorWhite);
    c.shadowDx = 1;
    c.shadowDy = 1;
    return c;
}

// Every line that enters the ring also goes to the log.
void appendToChat(int style, const char* text)
{
    if (!text || !text[0])
        return;
    chatLineBuffer().addText(text, styleContext(style), -1, 0);
    if (chatLog) {
        fputs(text, chatLog);
        // Flushed after each text, so the log on disk is current even if the program stops
        // abruptly.
        fflush(chatLog);
    }
    if (theChatGump && theChatGump->pane) {
        StyleTextGump* pane = theChatGump->pane;
        // The pane follows new text just when it already stood at its end; a player reading older
        // lines is not pulled away. The question is asked before the layout is marked dirty.
        bool atEnd = pane->isScrolledToEnd();
        pane->layoutFlags |= STG_LAYOUT_DIRTY;
        if (atEnd)
            pane->scrollToEnd();
        pane->invalidate();
    }
}

int clearCommand(const char*)
{
    if (theChatGump)
        theChatGump->clear();
    return 0;
}

int quitCommand(const char*)
{
    postCommand(Cmd::RequestQuitApp, 0, 0);
    return 0;
}

// The configuration key is made from the server's name, so each server has its own news time. A
// server called "a.b" gives "a_bNewsTime".
std::string newsTimeKey()
{
    std::string key = rootServerName();
    for (char& c : key)
        if (c == '.')
            c = '_';
    return key + "NewsTime";
}

// Keys without a character carry their code in the high word, so 0x21 arrives as 0x210000. Tab and
// Enter are also tested as the plain characters 9 and 13.
uint32_t keyCode(int vk) { return (uint32_t)vk << 16; }

}  // namespace

LineBuffer& chatLineBuffer()
{
    // Made at the first call and kept until the program ends, so lines printed before the window
    // exists are there when it opens, and they outlive it.
    static LineBuffer ring(CHAT_RING_LINES);
    return ring;
}

// ------------------------------------------------------------ plain text

void plainChatText(const char* in, size_t length, char* out, size_t size)
{
    if (!out || size == 0)
        return;
    size_t o = 0;
    for (size_t i = 0; i < length && in[i] && o + 1 < size; ++i) {
        unsigned char c = (unsigned char)in[i];
        if (c == '~') {
            // A code, a picture or a link tag: shown as nothing.
            if (i + 1 < length && in[i + 1] == '[') {
                // An unclosed tag runs to the end of the input, so everything after it is dropped.
                size_t j = i + 2;
                while (j < length && in[j] && in[j] != ']')
                    ++j;
                i = j;
            } else if (i + 1 < length && in[i + 1]) {
                ++i;
            }
            continue;
        }
        // Control characters, line breaks included, become spaces, so one message cannot spread
        // over several lines. Bytes from 128 up are kept.
        out[o++] = c < 32 || c == 127 ? ' ' : (char)c;
    }
    out[o] = 0;
}

// ------------------------------------------------------------ command line

CommandLineGump::CommandLineGump(float w, float h, int font, uint32_t colour) : EditGump(w, h, "", font, 0, colour)
{
    enterInsertsNewline = 0;
    // Matches the buffers of CHAT_INPUT_MAX + 1 bytes into which the line is read.
    maxLength = CHAT_INPUT_MAX;
    addressHighlight = 1;
    reportModify = 1;
}

int CommandLineGump::handleEvent(uint32_t event, intptr_t ex, intptr_t ey)
{
    uint32_t code = event & EVENT_CODE_MASK;
    bool other = (event & EVENT_COMMAND) || (event & EVENT_RELEASE) || code == EVENT_LEFT_BUTTON ||
                 code == EVENT_RIGHT_BUTTON;
    if (!other && isShown()) {
        if (code == 9) {
            TextBuffer& b = *buffer;
            // Completion works just at the end of the line with nothing selected. The Tab is
            // consumed either way and does not reach the editor.
            if (!completion || b.selStart != b.length || b.selEnd != b.length)
                return 1;
            const char* result = nullptr;
            if (freshTab) {
                // The word begins after the last space or colon: in "BATTLE:gr" it starts at 7 and
                // is "gr".
                int start = b.length;
                while (start > 0 && b.text[start - 1] != ' ' && b.text[start - 1] != ':')
                    --start;
                std::string word(b.text + start, (size_t)(b.length - start));
                result = completion(word.c_str(), (int)word.size(), (event & EVENT_SHIFT) != 0);
                if (result) {
                    wordStart = start;
                }
            } else {
                // A null word asks for the next match of the letters first typed, not of the name
                // now standing in the line.
                result = completion(nullptr, lastLength, (event & EVENT_SHIFT) != 0);
            }
            if (result) {
                std::string replacement = result;
                // From wordStart to the end covers the typed letters at the first Tab and the
                // previous completion at later ones, so matches replace each other.
                b.setSelection(wordStart, b.length);
                b.replaceSelection(replacement.c_str());
                lastLength = (int)replacement.size();
                freshTab = 0;
                invalidate();
            }
            return 1;
        }
        if (code == 13) {
            if (accept) {
                char text[CHAT_INPUT_MAX + 1];
                if (getText(text, sizeof text) < 0)
                    text[0] = 0;
                accept(text);
            }
            freshTab = 1;
        } else if (code != keyCode(0x10) && code != keyCode(0x09)) {
            freshTab = 1;
        }
    }
    return EditGump::handleEvent(event, ex, ey);
}

// ------------------------------------------------------------ the window

ChatGump::ChatGump() : Gump(GK_PLAIN, 200, 100, GF_SHOWN | GF_COMMANDS | GF_KEYS)
{
    // The dot commands are registered once per run, however many windows are made.
    static bool registered = false;
    if (!registered) {
        registered = true;
        registerDotCommand("clear", clearCommand);
        registerDotCommand("quit", quitCommand);
    }
    int w = 0, h = 0;
    measureText("M", &w, &h);
    lineHeight = h > 0 ? h : 12;
    pane = new StyleTextGump(200, 100, 0, (int)colorWhite);
    pane->flags |= GF_SHOWN;
    pane->setLineBuffer(&chatLineBuffer(), 0);
    pane->setScrollable(1);
    pane->setWordWrap(1);
    pane->push(0, 0, this, PUSH_NO_ADJUST);
    commandLine = new CommandLineGump(200, (float)(lineHeight + 4), 0, colorWhite);
    commandLine->completion = completeChatName;
    commandLine->flags &= ~GF_SHOWN;
    commandLine->push(0, 0, this, PUSH_NO_ADJUST);
    inputShown = inputWanted || inMetamapMode;
    theChatGump = this;
    setTraceChatPrinter(printTraceLine);
    layoutChildren();
    pane->scrollToEnd();
}

ChatGump::~ChatGump()
{
    // A window that is no longer the current one must not clear the pointer or take the trace
    // printer from its successor.
    if (theChatGump == this) {
        theChatGump = nullptr;
        setTraceChatPrinter(nullptr);
    }
}

void createChatGump()
{
    // The pointer is not lost: the constructor stores the new window in theChatGump.
    if (!theChatGump)
        new ChatGump();
}

// Splits the window between pane and command line. With a height of 100 and a line height of 12,
// the input takes 16 and the pane 84; with the input hidden, the pane gets all 100. Both children
// are pushed again at their new places, and the pane ends up scrolled to its end.
void ChatGump::layoutChildren()
{
    // The base size stands in while the window has no size of its own.
    float w = width > 0 ? width : baseWidth;
    float h = height > 0 ? height : baseHeight;
    float lineH = (float)(lineHeight + 4);
    float paneH = inputShown ? h - lineH : h;
    if (paneH < 1)
        paneH = 1;
    if (pane) {
        pane->setSize(w, paneH);
        if (!pane->isVoid())
            pane->unlink();
        pane->push(0, 0, this, PUSH_NO_ADJUST);
        pane->layoutFlags |= STG_LAYOUT_DIRTY;
        pane->scrollToEnd();
    }
    if (commandLine) {
        if (inputShown)
            commandLine->flags |= GF_SHOWN;
        else
            commandLine->flags &= ~GF_SHOWN;
        commandLine->setSize(w, lineH);
        if (!commandLine->isVoid())
            commandLine->unlink();
        commandLine->push(0, paneH, this, PUSH_NO_ADJUST);
    }
    invalidate();
}

void ChatGump::push(float px, float py, Gump* newParent, int pushFlags)
{
    Gump::push(px, py, newParent, pushFlags);
    layoutChildren();
}

void ChatGump::draw()
{
    GumpRect r = screenRect();
    if (r.x2 > r.x1 && r.y2 > r.y1)
        fillRect(r.x1, r.y1, r.x2, r.y2, colorCharcoal);
}

void ChatGump::clear()
{
    LineBuffer& ring = chatLineBuffer();
    while (ring.line_count > 0)
        ring.removeLine(0);
    // The loop stops at a count of 0, so the text in the first slot has to be emptied separately.
    // The log file keeps what was cleared here.
    ring.line[0].clear();
    ring.dirty = 1;
    if (pane) {
        pane->layoutFlags |= STG_LAYOUT_DIRTY;
        pane->scrollToEnd();
        pane->invalidate();
    }
}

int ChatGump::handleEvent(uint32_t event, intptr_t ex, intptr_t ey)
{
    if (isCommand(event, Cmd::EGReturn) && commandLine && ex == commandLine->serial) {
        char text[CHAT_INPUT_MAX + 1];
        if (commandLine->getText(text, sizeof text) < 0)
            text[0] = 0;
        // The text is copied and the line emptied before enterLine, because enterLine may write
        // the recipients back into it.
        commandLine->setText("");
        enterLine(text);
        return 1;
    }
    if (isCommand(event, Cmd::EGModify)) {
        showChatBottomBar();
        return 1;
    }
    if (isCommand(event, Cmd::LanguageChanged)) {
        layoutChildren();
        return 0;
    }
    if (!(event & EVENT_COMMAND) && !(event & EVENT_RELEASE) && pane && isVisible()) {
        uint32_t code = event & EVENT_CODE_MASK;
        // A page is the height of the whole window, including the part under the command line.
        int page = (int)height;
        if (code == keyCode(0x21)) {
            pane->scrollBy(-page);
            return 1;
        }
        if (code == keyCode(0x22)) {
            pane->scrollBy(page);
            return 1;
        }
        if (inputShown) {
            // Up/Down and Home/End belong to the pane only while typing is
            // off: the command line edits with Home and End.
        } else if (code == keyCode(0x26)) {
            pane->scrollBy(-5 * lineHeight);
            return 1;
        } else if (code == keyCode(0x28)) {
            pane->scrollBy(5 * lineHeight);
            return 1;
        } else if (code == keyCode(0x24)) {
            pane->scrollTo(0);
            return 1;
        } else if (code == keyCode(0x23)) {
            pane->scrollToEnd();
            return 1;
        }
        // Other presses end here while the window is visible and do not reach Gump::handleEvent.
        return 0;
    }
    return Gump::handleEvent(event, ex, ey);
}

// Hands the line to the chat system, then keeps its recipients: after "red blue: hi" the command
// line holds "red blue: ". A colon in ordinary text does not count unless isChatRecipientList
// accepts the part before it.
void ChatGump::enterLine(const char* text)
{
    std::string line = text ? text : "";
    if (theChatSystem)
        theChatSystem->parseLine(line.c_str());
    // Cleared first, so a line sent without recipients also ends the remembered address.
    addressPart[0] = 0;
    size_t colon = line.find(':');
    if (colon != std::string::npos && colon + 1 < sizeof addressPart &&
        isChatRecipientList(line.c_str(), (int)colon))
        snprintf(addressPart, sizeof addressPart, "%.*s ", (int)(colon + 1), line.c_str());
    if (commandLine && addressPart[0]) {
        commandLine->setText(addressPart);
        // The caret goes to the end with nothing selected, which is where typing goes on and where
        // Tab completion works.
        commandLine->buffer->setSelection(commandLine->buffer->length, commandLine->buffer->length);
    }
}

// Adds a name to the recipients or removes one, and leaves the message being typed intact. Adding
// "blue" to "red:hi" gives "red blue: hi". Adding a name already there or removing one that is not
// changes no name, though the spacing after the colon is made uniform.
void ChatGump::editAddress(const char* name, int op)
{
    QM_ASSERT(op == REMOVE_FROM || op == ADD_TO);
    if (!commandLine || !name || !name[0])
        return;
    char text[CHAT_INPUT_MAX + 1];
    if (commandLine->getText(text, sizeof text) < 0)
        text[0] = 0;
    std::string line = text;
    std::string names, message = line;
    size_t colon = line.find(':');
    // If the part before the colon is not a recipient list, the whole line counts as message and
    // the names start empty.
    if (colon != std::string::npos && isChatRecipientList(line.c_str(), (int)colon)) {
        names = line.substr(0, colon);
        message = line.substr(colon + 1);
        size_t start = message.find_first_not_of(' ');
        message = start == std::string::npos ? "" : message.substr(start);
    }
    // The names as words.
    auto findWord = [&](const std::string& word) -> size_t {
        size_t at = 0;
        while ((at = names.find(word, at)) != std::string::npos) {
            // A match has to be bounded by spaces or the ends of the list, so "red" is not found
            // inside "redder".
            bool startOk = at == 0 || names[at - 1] == ' ';
            bool endOk = at + word.size() == names.size() || names[at + word.size()] == ' ';
            if (startOk && endOk && strncasecmp(names.c_str() + at, word.c_str(), word.size()) == 0)
                return at;
            at += 1;
        }
        return std::string::npos;
    };
    size_t at = findWord(name);
    if (op == ADD_TO && at == std::string::npos) {
        while (!names.empty() && names.back() == ' ')
            names.pop_back();
        if (!names.empty())
            names += ' ';
        names += name;
    } else if (op == REMOVE_FROM && at != std::string::npos) {
        // The spaces after the name go with it: removing "blue" from "red blue green" erases 4 to
        // 9 and leaves "red green". The loop below trims the space left when the last name goes.
        size_t end = at + strlen(name);
        while (end < names.size() && names[end] == ' ')
            ++end;
        names.erase(at, end - at);
        while (!names.empty() && names.back() == ' ')
            names.pop_back();
    }
    std::string result = names.empty() ? message : names + ": " + message;
    commandLine->setText(result.c_str());
    commandLine->buffer->setSelection(commandLine->buffer->length, commandLine->buffer->length);
    // showChatInput puts this back into the command line when the input is hidden.
    snprintf(addressPart, sizeof addressPart, "%s", names.empty() ? "" : (names + ": ").c_str());
}

// ------------------------------------------------------------ receiving

void ChatGump::receive(const uint8_t* z, size_t size, const char* senderAddress)
{
    (void)senderAddress;
    if (!z || size < 15 || (size_t)Zacket::length(z) != size)
        return;
    if (Zacket::version(z) >= 4) {
        trace(TRACE_GENERAL, "Received new format chat packet.\n");
        return;
    }
    int encoding = z[5];
    if ((encoding & 0x0F) != 1) {
        trace(TRACE_GENERAL, "Received non-ASCII chat packet.\n");
        return;
    }
    // The lengths are read as signed 16-bit values, so negative ones can be refused. The sum is at
    // most 15 + 2 * 32767 and cannot overflow an int.
    int nameLen = (int16_t)get16(z + 10);
    int bufferLen = (int16_t)get16(z + 12);
    if (nameLen < 0 || bufferLen < 0 || (size_t)(15 + nameLen + bufferLen) > size) {
        trace(TRACE_ERROR, "ERROR in ChatGump::receive: the lengths do not fit the zacket\n");
        return;
    }
    uint32_t sender = get32(z + 6);
    // The text ends within its own field, whatever its last byte says.
    const char* raw = reinterpret_cast<const char*>(z + 15 + nameLen);
    std::string shown(CHAT_LINE_LEN + 2, '\0');
    plainChatText(raw, (size_t)bufferLen, shown.data(), CHAT_LINE_LEN);
    // Cuts the string at its terminator, so the line break appended below lands directly after the
    // text.
    shown.resize(strlen(shown.c_str()));

    // News needs both the high bit of the encoding byte and sender 0; with one of them alone the
    // packet is ordinary chat.
    bool news = (encoding & 0x80) && sender == 0;
    if (!news) {
        // Tested before the sound and the ring, so an ignored player is neither heard, shown nor
        // logged.
        if (isChatIgnored((int)sender))
            return;
        if (sender != (uint32_t)mySubId && !inMetamapMode && soundStarted())
            playSound("newChatMessage.wav");
        shown += '\n';
        appendToChat(CHAT_STYLE_CHAT, shown.c_str());
        showChatBottomBar();
        return;
    }
    // A news item may carry a time stamp in its name field: the value 1, then the stamp, 4 bytes
    // each, hence the minimum of 8. Items no newer than the last one seen are skipped; an item
    // without a stamp is shown each time it arrives.
    if (nameLen >= 8 && get32(z + 15) == 1) {
        int stamp = (int)get32(z + 19);
        if (stamp <= chatNewsTime)
            return;
        chatNewsTime = stamp;
        saveNewsTime();
    }
    // A news item is shown as it reads: no mark-up, tag or directive.
    // One news dialog at a time: a flood of items replaces it rather than
    // filling the dialog table.
    static int newsDialogSerial = 0;
    // The serial is kept instead of a pointer because the player may have closed the dialog in the
    // meantime.
    if (Gump* old = newsDialogSerial ? Gump::bySerial(newsDialogSerial) : nullptr)
        if (!old->isDead())
            old->kill();
    showPlainDialog(shown.c_str(), 400, 30);
    newsDialogSerial = lastDialogSerial;
}

// ------------------------------------------------------------ printing

void chatPrint(const char* format, ...)
{
    if (!format)
        return;
    char text[CHAT_PRINT_LEN];
    va_list args;
    va_start(args, format);
    xlatVsprintf(text, sizeof text, format, args);
    va_end(args);
    appendToChat(CHAT_STYLE_TRACE, text);
}

void chatPrintStyled(int style, const char* format, ...)
{
    if (!format)
        return;
    char text[CHAT_PRINT_LEN];
    va_list args;
    va_start(args, format);
    xlatVsprintf(text, sizeof text, format, args);
    va_end(args);
    appendToChat(style, text);
}

void openChatLog(const char* fileName)
{
    // The old log is closed first, so an empty or null name simply stops logging.
    closeChatLog();
    if (!fileName || !fileName[0])
        return;
    chatLog = fopen(fileName, "a");
    if (!chatLog)
        return;
    fseek(chatLog, 0, SEEK_END);
    time_t now = time(nullptr);
    char date[32];
    ctime_r(&now, date);
    // The date from ctime_r already ends in a line break, so the format has none after it.
    fprintf(chatLog, "\n---------------------------\nLog %s---------------------------\n", date);
    fflush(chatLog);
}

void closeChatLog()
{
    if (chatLog)
        fclose(chatLog);
    chatLog = nullptr;
}

// ------------------------------------------------------------ input line

void showChatInput(int show)
{
    inputWanted = show != 0;
    if (!theChatGump)
        return;
    int on = show || inMetamapMode;
    theChatGump->inputShown = on;
    theChatGump->layoutChildren();
    // Hiding the input discards the half-typed message but keeps its recipients.
    if (!on && theChatGump->commandLine)
        theChatGump->commandLine->setText(theChatGump->addressPart);
}

void toggleChatInput() { showChatInput(!isChatInputVisible()); }

int isChatInputVisible()
{
    // Reads the command line's flag and not inputWanted, so the answer is also right where the
    // meta screen forces the input on.
    return theChatGump && theChatGump->commandLine && (theChatGump->commandLine->flags & GF_SHOWN) ? 1 : 0;
}

void toggleChatBottomBar()
{
    if (theChatGump)
        theChatGump->bubbleEvent(Cmd::ToggleBottomGump, 0, 2);
}

void showChatBottomBar()
{
    if (theChatGump)
        theChatGump->bubbleEvent(Cmd::ToggleBottomGump, 0, 1);
}

// Entering a room adds the battle group to the recipients unless the player is the master; leaving
// removes it for both. Repeated calls do not add it twice, because editAddress looks for the name
// first.
void setBattleChannel(int inRoom)
{
    const char* battle = translate("BATTLE");
    bool master = false;
    if (CS)
        if (ChalPlayer* me = CS->findChalPlayer(mySubId))
            master = (me->flags & CPF_MASTER) != 0;
    if (theChatGump) {
        if (inRoom && !master)
            theChatGump->editAddress(battle, ADD_TO);
        else if (!inRoom)
            theChatGump->editAddress(battle, REMOVE_FROM);
    }
    refreshBattleContacts();
}

void refreshBattleContacts()
{
    // Cleared before the tests, so the early returns for a closed link or a player without a room
    // do not skip it.
    clearContactFlag(0, CONTACT_BATTLE_ROOM);
    if (!CS || !isTransceiverOpen(CHALLENGE_SERVER_ID))
        return;
    ChalPlayer* me = CS->findChalPlayer(mySubId);
    if (!me || me->battle <= 0 || me->battle >= (uint32_t)CL_NUM_CHAL_BATTLES)
        return;
    for (uint32_t id : CS->chalBattle[me->battle].playerIds) {
        // An empty seat holds 0, and the id is range-checked before it indexes the player table.
        if (id == 0 || id >= (uint32_t)CL_NUM_CHAL_PLAYERS || !CS->chalPlayer[id].isValid())
            continue;
        addContact((int)CS->chalPlayer[id].subId, CS->chalPlayer[id].name, CONTACT_BATTLE_ROOM);
    }
}

// The rank marks of a level (buffer of 256): the major rank's crest, once
// there is one, then the minor rank's bar.
char* rankIconText(char* buffer, int level)
{
    buffer[0] = 0;
    int minor = maxMinor();
    // Without minor ranks the divisions below would be by zero, so the text stays empty.
    if (minor <= 0)
        return buffer;
    if (level < 0)
        level = 0;
    if (level > maxRankLevel())
        level = maxRankLevel();
    int at = 0;
    if (level / minor >= 1)
        at = snprintf(buffer, 256, "~[Iicon.C%d]", level / minor - 1);
    snprintf(buffer + at, 256 - at, "~[Iicon.B%d]", level % minor);
    return buffer;
}

void chatTo(int subId)
{
    PlayerRef ref(2);
    ref.subId = subId;
    // Recipients are written as names, so a player whose name cannot be found cannot be addressed.
    if (!ref.resolve() || !ref.name[0]) {
        trace(19, "Could not lookup a name for subId == %d\n", subId);
        return;
    }
    if (theChatGump) {
        showChatInput(1);
        theChatGump->editAddress(ref.name, ADD_TO);
    }
}

// ------------------------------------------------------------ ignore list

void ignoreChat(int subId)
{
    QM_ASSERT(subId != 0);
    // 0 marks a free slot and cannot be stored. Refusing duplicates keeps one slot per player.
    if (subId == 0 || isChatIgnored(subId))
        return;
    if (!ignoreList) {
        ignoreCapacity = 32;
        ignoreList = static_cast<int*>(calloc((size_t)ignoreCapacity, sizeof(int)));
        QM_ASSERT(ignoreList != nullptr);
        if (!ignoreList)
            return;
    }
    int freeIndex = -1;
    for (int i = 0; i < ignoreCapacity && freeIndex < 0; ++i)
        if (ignoreList[i] == 0)
            freeIndex = i;
    if (freeIndex < 0) {
        // The result goes to its own variable, so the old list stays in use if the memory cannot
        // be had.
        int* grown = static_cast<int*>(realloc(ignoreList, sizeof(int) * (size_t)(ignoreCapacity + 32)));
        QM_ASSERT(grown != nullptr);
        if (!grown)
            return;
        // realloc leaves the added part undefined, and it must be 0 to count as free. Growing from
        // 32 to 64 puts the new entry at index 32.
        memset(grown + ignoreCapacity, 0, sizeof(int) * 32);
        ignoreList = grown;
        freeIndex = ignoreCapacity;
        ignoreCapacity += 32;
    }
    QM_ASSERT(freeIndex != -1);
    ignoreList[freeIndex] = subId;
}

void unignoreChat(int subId)
{
    // An id of 0 ends the loop at once, and so does the capacity of 0 before the list exists, so a
    // null list is not read.
    for (int i = 0; i < ignoreCapacity && subId; ++i)
        if (ignoreList[i] == subId)
            ignoreList[i] = 0;
}

int isChatIgnored(int subId)
{
    for (int i = 0; i < ignoreCapacity && subId; ++i)
        if (ignoreList[i] == subId)
            return 1;
    return 0;
}

void clearChatIgnoreList()
{
    free(ignoreList);
    ignoreList = nullptr;
    // The capacity must fall to 0 together with the pointer, because the loops over the list test
    // nothing else.
    ignoreCapacity = 0;
}

bool isPlayerChatBlocked(int playerId)
{
    Player* p = getPlayer(playerId);
    // A player without a subId counts as not blocked.
    return p && p->subId && isChatIgnored(p->subId);
}

// ------------------------------------------------------------ news time

int loadNewsTime()
{
    std::string key = newsTimeKey();
    // Without a valid configuration the time is 0, so news with a positive stamp counts as new.
    chatNewsTime = theConfiguration.isValid() ? configInt(key.c_str()) : 0;
    return chatNewsTime;
}

void saveNewsTime()
{
    std::string key = newsTimeKey();
    char assignment[256];
    snprintf(assignment, sizeof assignment, "%s=\"%d\"", key.c_str(), chatNewsTime);
    if (theConfiguration.isValid())
        configAssign(assignment);
}

// ------------------------------------------------------------ completion

const char* completeChatName(const char* word, int length, int backward)
{
    static char candidates[CHAT_CANDIDATES][CHAT_CANDIDATE_LEN + 1];
    static int candidateCount = 0;
    static int last = -1;
    static char typed[CHAT_CANDIDATE_LEN + 1];
    (void)length;
    if (word) {
        QM_ASSERT(length < CHAT_CANDIDATE_LEN);
        candidateCount = 0;
        // Group names are entered before contacts, so a forward search offers them first, and they
        // keep their places if the table fills up.
        for (int bit = 0; bit < CHAT_GROUP_BITS && candidateCount < CHAT_CANDIDATES; ++bit)
            if (chatGroupName(bit)[0])
                snprintf(candidates[candidateCount++], CHAT_CANDIDATE_LEN + 1, "%s", translate(chatGroupName(bit)));
        for (int i = 0; i < MAX_CONTACTS && candidateCount < CHAT_CANDIDATES; ++i) {
            int id = 0;
            const char* name = nullptr;
            if (contactAt(i, &id, &name) && name && name[0])
                snprintf(candidates[candidateCount++], CHAT_CANDIDATE_LEN + 1, "%s", name);
        }
        snprintf(typed, sizeof typed, "%.*s", length < CHAT_CANDIDATE_LEN ? length : CHAT_CANDIDATE_LEN, word);
        last = -1;
    }
    if (candidateCount == 0)
        return nullptr;
    size_t n = strlen(typed);
    int step = backward ? -1 : 1;
    // A new search starts just outside the table, after the end when going backward and before the
    // start when going forward, so the first step lands on a candidate.
    int at = last < 0 ? (backward ? candidateCount : -1) : last;
    bool wrapped = false;
    for (;;) {
        at += step;
        if (at < 0 || at >= candidateCount) {
            // Passing the end a second time means that no candidate matches, which is what ends
            // the loop in that case.
            if (wrapped)
                return nullptr;
            wrapped = true;
            at = backward ? candidateCount - 1 : 0;
        }
        if (strncasecmp(candidates[at], typed, n) == 0) {
            last = at;
            return candidates[at];
        }
        if (at == last && wrapped)
            return nullptr;
    }
}
