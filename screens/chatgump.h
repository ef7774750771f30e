// The chat window at the bottom of the root screen: a scrolling pane over a
// ring of 128 lines (chat and the trace lines sent to chat), a command line
// for typing (hidden until asked for), the chat ignore list, the address
// part of the typed line, the news time and the chat log.
#pragma once
#include <cstddef>
#include <cstdint>

#include "gumps/EditGump.h"
#include "gumps/Gump.h"

class StyleTextGump;
class LineBuffer;

constexpr int CHAT_RING_LINES = 128;
constexpr int CHAT_INPUT_MAX = 80;  // 79 characters and the end
constexpr int CHAT_ADDRESS_LEN = 128;
constexpr int CHAT_PRINT_LEN = 1024;
constexpr int CHAT_CANDIDATES = 128;
constexpr int CHAT_CANDIDATE_LEN = 127;
enum { CHAT_STYLE_TRACE = 0, CHAT_STYLE_CHAT = 5 };

// The edit field of the chat window with Tab completion.
class CommandLineGump : public EditGump {
public:
    // word (null on a later Tab), its length, backward -> the replacement or null
    using Completion = const char* (*)(const char* word, int length, int backward);
    using Accept = void (*)(const char* text);

    CommandLineGump(float width, float height, int font, uint32_t colour);
    int handleEvent(uint32_t event, intptr_t x, intptr_t y) override;

    Completion completion = nullptr;
    Accept accept = nullptr;
    int freshTab = 1;
    int wordStart = 0;
    int lastLength = 0;
};

class ChatGump : public Gump {
public:
    ChatGump();
    ~ChatGump() override;
    void push(float x, float y, Gump* parent, int pushFlags) override;
    void draw() override;
    int handleEvent(uint32_t event, intptr_t x, intptr_t y) override;

    // Shows an incoming chat zacket (checked by the registry) that came from
    // the link at senderAddress; works without a window too (log, news).
    static void receive(const uint8_t* zacket, size_t size, const char* senderAddress);
    void clear();
    void layoutChildren();
    // The command line's text after Enter: parsed and sent, the address
    // part put back.
    void enterLine(const char* text);
    // Adds (add 1) or removes a name in the address part of the line.
    void editAddress(const char* name, int add);

    StyleTextGump* pane = nullptr;
    CommandLineGump* commandLine = nullptr;
    char addressPart[CHAT_ADDRESS_LEN] = {};
    int lineHeight = 12;
    int inputShown = 0;
};
extern ChatGump* theChatGump;

void createChatGump();
void chatPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
void chatPrintStyled(int style, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The chat line ring (also when no window exists).
LineBuffer& chatLineBuffer();
void openChatLog(const char* fileName);
void closeChatLog();
void showChatInput(int show);
void toggleChatInput();
int isChatInputVisible();
void toggleChatBottomBar();
void showChatBottomBar();
void setBattleChannel(int inRoom);
void refreshBattleContacts();
// "~[Iicon.C%d]" and "~[Iicon.B%d]" for a rank level; answers buffer.
char* rankIconText(char* buffer, int level);
void chatTo(int subId);

// The ignore list.
void ignoreChat(int subId);
void unignoreChat(int subId);
int isChatIgnored(int subId);
void clearChatIgnoreList();
// By player id, through the player's subscriber id.
bool isPlayerChatBlocked(int playerId);

int loadNewsTime();
void saveNewsTime();
extern int chatNewsTime;

// The command line's name completion (Part of the Tab handling).
const char* completeChatName(const char* word, int length, int backward);
// Received text made plain: mark-up codes removed, control characters
// turned into blanks.
void plainChatText(const char* in, size_t length, char* out, size_t size);
