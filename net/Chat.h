// The chat system: a typed line, with or without a list of recipients
// before a colon, becomes one chat zacket (type 65) to the machine that
// relays chat for the current mode; the game server relays it to each
// recipient, and every recipient shows it in the chat window.  Also the
// other online start-up services.
//
// ZChat after the 4-byte header (whose version byte is the chat format):
//   4 unused, 5 encoding (low 4 bits 1 = plain text; bit 7 with sender 0 =
//   a news item), 6-9 sender u32, 10-11 nameLen i16, 12-13 bufferLen i16,
//   14 addrLen u8, 15 name, then text, then addrLen u32 recipients.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "net/zacket/zacketTypes.h"

constexpr int CHAT_FORMAT_VERSION = 3;
constexpr int CHAT_HEADER_LENGTH = 15;
constexpr int CHAT_LINE_LEN = 2048;
constexpr int CHAT_PREFIX_LEN = 16;
constexpr int CHAT_HEAD_LEN = 84;
constexpr int CHAT_TOKEN_LEN = 40;
enum { CHAT_ENCODING_PLAIN = 1, CHAT_ENCODING_NEWS = 0x80 };

// Group bits of the contact flags that a group name stands for.
enum { CHAT_GROUP_BATTLE = 8, CHAT_GROUP_EVERYONE = 32, CHAT_GROUP_ALLIES = 64 };
constexpr int CHAT_GROUP_BITS = 7;
// The untranslated group name of a contact-flag bit ("" for the bits that
// never match).
const char* chatGroupName(int bit);

class ChatSystem {
public:
    ChatSystem();
    ~ChatSystem();
    ChatSystem(const ChatSystem&) = delete;
    ChatSystem& operator=(const ChatSystem&) = delete;

    void parseLine(const char* text);
    void sendTyped(const char* text);
    void setPrefix(const char* text);
    void setHead(const char* text);

    // The recipient list of the current line.
    void clear();
    void addRecipient(int id);
    bool hasRecipient(int id) const;
    int firstOtherRecipient(int id) const;

    int count = 0;
    int capacity = 0;
    int* recipients = nullptr;
    int isPrivate = 0;
    int groupMask = 0;
    char prefix[CHAT_PREFIX_LEN] = {};
    char head[CHAT_HEAD_LEN] = {};
    char line[CHAT_LINE_LEN] = {};
    // The zacket the last line went out as (tests and the news of the
    // local machine read it).
    std::vector<uint8_t> lastSent;
};
extern ChatSystem* theChatSystem;

void createChatSystem();
void destroyChatSystem();
// Removes every '~' and digit '0'..'6' pair, also pairs the removal forms.
void stripColourCodes(char* text);
int isChatRecipientList(const char* text, int length);
void sendChatToChannel(const char* prefix, const char* line);
void updateMyChatIcon();

// The relay of a chat zacket on the game-server machine: for every
// distinct recipient the link it goes to (0: this machine's own player)
// and the copy that names only that recipient, the sender stamped.
struct ChatDelivery {
    int link = 0;
    std::vector<uint8_t> zacket;
};
std::vector<ChatDelivery> planChatRelay(const uint8_t* zacket, size_t size, uint32_t sender);
// The zacket handler (type 65), on every machine.
void handleChat(int linkId, const uint8_t* zacket, size_t size);
// Registers the chat zacket's handler.
void registerChatHandlers();

// The other online start-up services.
void startChatSystem();
void loadContactList();
void startRootServerList();
void showGreeting();
