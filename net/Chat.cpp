/*
 * Turns a typed line into a recipient list and one chat zacket, and sorts incoming chat by the
 * link it came from. parseLine fills recipients, groupMask and isPrivate and then hands the
 * message on; sendTyped reads that same state together with prefix and head, so the list must be
 * in place before it runs. On the game server handleChat lets planChatRelay split a zacket into
 * one copy per recipient, while on a client it passes the zacket to the chat window. The object
 * behind theChatSystem comes from createChatSystem and carries its state from line to line.
 */
#include "net/Chat.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/Player.h"
#include "core/PlayerRef.h"
#include "net/contacts.h"
#include "net/dotCommands.h"
#include "net/state.h"
#include "net/zacket/zacket.h"
#include "net/zacket/ztrans.h"
#include "screens/chatgump.h"
#include "shell/ConfigInterface.h"
#include "shell/config.h"
#include "shell/byteorder.h"
#include "shell/regexp.h"
#include "shell/trace.h"
#include "shell/xlat.h"

// Null before createChatSystem and after destroyChatSystem, so the free functions here test it
// before use.
ChatSystem* theChatSystem = nullptr;

namespace {

// Indexed by bit number: entry 3 is BATTLE because 1 << 3 is CHAT_GROUP_BATTLE (8), and 5 and 6
// give 32 and 64 the same way. The one entry past CHAT_GROUP_BITS lets chatGroupName accept that
// index too.
const char* const chatGroupTable[CHAT_GROUP_BITS + 1] = {"", "", "", "BATTLE", "", "EVERYONE", "ALLIES", ""};

const char* myHandle() { return myName[0] ? myName : "++Nameless++"; }

// The modes are tested in this order, so fort mode wins when several flags are set. 0 means there
// is no link, and sendTyped then shows the line locally.
int transceiverForMode()
{
    if (inFortMode)
        return 1;
    if (inMetamapMode)
        return CHALLENGE_SERVER_ID;
    if (inBattleMode)
        return GAME_SERVER_ID;
    return 0;
}

// The group bit a token names, or -1.
int groupBitOf(const char* token)
{
    // Empty table entries are skipped, otherwise an empty token could match one. The comparison
    // uses the translated name and ignores case.
    for (int bit = 0; bit < CHAT_GROUP_BITS; ++bit)
        if (chatGroupTable[bit][0] && strcasecmp(token, translate(chatGroupTable[bit])) == 0)
            return bit;
    return -1;
}

// A token counts as a player only when it resolves to a nonzero subscriber id, since 0 stands for
// nobody in the recipient list. subId may be null when only the answer matters.
bool isPlayerName(const char* token, int* subId)
{
    PlayerRef ref(2);
    ref.setName(token);
    if (!ref.resolve() || !ref.subId)
        return false;
    if (subId)
        *subId = ref.subId;
    return true;
}

// Handler of the "format" dot command. It takes the first run of '~' groups found in the argument,
// so "~b~i hello" yields "~b~i", and drops the colour pairs from it. What is stored in the
// configuration is the prefix as setPrefix cut it, so the next start gets the same text.
int dotFormat(const char* argument)
{
    static Regexp pattern("(~[^~\r\t\n ]+)+");
    if (!argument || !pattern.match(argument)) {
        trace(TRACE_GENERAL, "Illegal format \"%s\"\n", argument ? argument : "");
        return 0;
    }
    char text[CHAT_LINE_LEN];
    pattern.getMatch(0, text, sizeof text - 1);
    stripColourCodes(text);
    if (theChatSystem)
        theChatSystem->setPrefix(text);
    if (theConfiguration.isValid())
        configSetString("chatFormat", theChatSystem ? theChatSystem->prefix : text);
    return 0;
}

}  // namespace

const char* chatGroupName(int bit) { return bit >= 0 && bit <= CHAT_GROUP_BITS ? chatGroupTable[bit] : ""; }

// Works in place, since the write position never passes the read position. Passes repeat until one
// removes nothing: "~~01" becomes "~1" after the first pass and empty after the second.
void stripColourCodes(char* text)
{
    if (!text)
        return;
    bool removed = true;
    while (removed) {
        removed = false;
        size_t out = 0;
        for (size_t i = 0; text[i]; ++i) {
            if (text[i] == '~' && text[i + 1] >= '0' && text[i + 1] <= '6') {
                ++i;
                removed = true;
                continue;
            }
            text[out++] = text[i];
        }
        text[out] = 0;
    }
}

// ------------------------------------------------------------ the object

ChatSystem::ChatSystem()
{
    capacity = 32;
    recipients = static_cast<int*>(calloc((size_t)capacity, sizeof(int)));
    QM_ASSERT(recipients != nullptr);
}

ChatSystem::~ChatSystem() { free(recipients); }

// Leaves groupMask alone; parseLine sets that itself after each call.
void ChatSystem::clear()
{
    count = 0;
    isPrivate = 0;
}

// Keeps the list free of duplicates, so a contact found both by name and by group gets one entry.
// The array grows by 32; when realloc fails the old block stays in use and the id is not added.
void ChatSystem::addRecipient(int id)
{
    if (hasRecipient(id))
        return;
    if (count == capacity) {
        int* grown = static_cast<int*>(realloc(recipients, sizeof(int) * (size_t)(capacity + 32)));
        QM_ASSERT(grown != nullptr);
        if (!grown)
            return;
        recipients = grown;
        capacity += 32;
    }
    recipients[count++] = id;
}

bool ChatSystem::hasRecipient(int id) const
{
    for (int i = 0; i < count; ++i)
        if (recipients[i] == id)
            return true;
    return false;
}

// Answers 0 when the list is empty or holds only id.
int ChatSystem::firstOtherRecipient(int id) const
{
    for (int i = 0; i < count; ++i)
        if (recipients[i] != id)
            return recipients[i];
    return 0;
}

namespace {
// Copies text into a field, cut to the field's length with its zero.
void copyCut(char* field, size_t size, const char* text)
{
    // At most size - 1 characters are taken, so a prefix keeps 15 and a head 83. Null text empties
    // the field.
    size_t n = text ? strnlen(text, size - 1) : 0;
    if (n)
        memcpy(field, text, n);
    field[n] = 0;
}
}  // namespace

void ChatSystem::setPrefix(const char* text) { copyCut(prefix, sizeof prefix, text); }

void ChatSystem::setHead(const char* text) { copyCut(head, sizeof head, text); }

// Splits at the first colon. "Bob: hi" sends "hi" privately if Bob is a player, "BATTLE: go" goes
// to the contacts with that flag, and "hello" goes to everyone. If one word before the colon is
// neither player nor group, as in "note this: hi", the whole line is said to everyone.
void ChatSystem::parseLine(const char* text)
{
    static Regexp linePattern("^[\r\n\t ]*([^:]*)($|:[\r\n\t ]*(.*))");
    static Regexp tokenPattern("^[\r\n\t ]*([^\r\n\t ]+)(.*)");
    clear();
    groupMask = 0;
    if (!text)
        text = "";
    static char message[CHAT_LINE_LEN];
    message[0] = 0;
    if (!linePattern.match(text)) {
        snprintf(message, sizeof message, "%s", text);
        groupMask = CHAT_GROUP_EVERYONE;
    } else if (linePattern.getMatch(3, message, CHAT_LINE_LEN - 1)) {
        isPrivate = 1;
        char names[CHAT_LINE_LEN];
        linePattern.getMatch(1, names, CHAT_LINE_LEN - 1);
        const char* rest = names;
        char token[CHAT_TOKEN_LEN + 1];
        char tail[CHAT_LINE_LEN];
        while (tokenPattern.match(rest)) {
            tokenPattern.getMatch(1, token, CHAT_TOKEN_LEN);
            tokenPattern.getMatch(2, tail, CHAT_LINE_LEN - 1);
            int subId = 0;
            int bit = -1;
            // Player names are tried first, so a player who bears a group's name wins over the
            // group.
            if (isPlayerName(token, &subId)) {
                addRecipient(subId);
            } else if ((bit = groupBitOf(token)) >= 0) {
                groupMask |= 1 << bit;
                // One group name makes the line public for good, as isPrivate is set only before
                // the loop. Players named beside the group stay recipients.
                isPrivate = 0;
            } else {
                // Not a recipient list after all: the whole line is said.
                snprintf(message, sizeof message, "%.2047s", text);
                // Drops the players already gathered from the words before the unknown one.
                clear();
                groupMask = CHAT_GROUP_EVERYONE;
                break;
            }
            snprintf(names, sizeof names, "%s", tail);
            rest = names;
        }
    } else {
        linePattern.getMatch(1, message, CHAT_LINE_LEN - 1);
        groupMask = CHAT_GROUP_EVERYONE;
    }
    // A contact matches when it shares at least one bit with the mask. Records with id 0 are
    // passed over.
    if (groupMask) {
        for (int i = 0; i < MAX_CONTACTS; ++i) {
            const Contact& c = theContactList.records[i];
            if (c.id != 0 && (c.flags & groupMask))
                addRecipient(c.id);
        }
    }
    if (message[0])
        runDotCommands(message);
    else
        showChatInput(0);
}

// Composes the line with one of three openings: for Ann, "!waves" gives "Ann waves", a private
// "hi" gives "Ann (to Bob)> hi" and a public one "Ann> hi". The '!' is tested first, so a private
// line of that form does not name its recipient.
void ChatSystem::sendTyped(const char* text)
{
    if (!text || !text[0])
        return;
    const char* name = myHandle();
    char intro[CHAT_LINE_LEN];
    if (text[0] == '!') {
        snprintf(intro, sizeof intro, "%s ", name);
        ++text;
    } else if (isPrivate) {
        char other[PLAYER_REF_NAME_LEN] = "";
        int otherId = firstOtherRecipient(mySubId);
        PlayerRef ref(2);
        ref.subId = otherId;
        if (otherId && ref.resolve())
            snprintf(other, sizeof other, "%s", ref.name);
        snprintf(intro, sizeof intro, "%s (to %s)> ", name, other);
    } else {
        snprintf(intro, sizeof intro, "%s> ", name);
    }
    // Colour pairs are stripped after joining, which also catches pairs formed where two parts
    // meet.
    std::string composed = std::string(head) + prefix + intro + text;
    snprintf(line, sizeof line, "%.*s", (int)sizeof line - 1, composed.c_str());
    stripColourCodes(line);

    // The sender joins the list so that the relay brings the line back to this machine's own
    // window.
    addRecipient(mySubId);
    size_t nameLen = strlen(name) + 1;
    size_t bufferLen = strlen(line) + 1;
    int addrLen = count > 255 ? 255 : count;
    // With name "Ann" (4 bytes with its zero), line "Ann> hi" (8) and two recipients this is 15 +
    // 4 + 8 + 8 = 35. The address count is one byte, hence the cut at 255.
    size_t total = CHAT_HEADER_LENGTH + nameLen + bufferLen + 4 * (size_t)addrLen;
    if (total > 65535)
        return;
    lastSent.assign(total, 0);
    // z points into lastSent, so that vector must not be resized before the zacket is handed on.
    uint8_t* z = lastSent.data();
    Zacket::initHeader(ZChat, (int)total, CHAT_FORMAT_VERSION, 5, z);
    z[5] = CHAT_ENCODING_PLAIN;
    put32(z + 6, (uint32_t)mySubId);
    put16(z + 10, (uint16_t)nameLen);
    put16(z + 12, (uint16_t)bufferLen);
    z[14] = (uint8_t)addrLen;
    memcpy(z + 15, name, nameLen);
    memcpy(z + 15 + nameLen, line, bufferLen);
    for (int i = 0; i < addrLen; ++i)
        put32(z + 15 + nameLen + bufferLen + 4 * (size_t)i, (uint32_t)recipients[i]);

    int link = transceiverForMode();
    if (!link) {
        trace(TRACE_ERROR, "ERROR: No transceiver on which to chat!\n");
        ChatGump::receive(z, total, "0.0.0.0");
        return;
    }
    sendZacket(link, z);
}

// ------------------------------------------------------------ services

void createChatSystem()
{
    if (theChatSystem)
        return;
    theChatSystem = new ChatSystem();
    registerDotCommand("format", dotFormat);
    char value[512] = "";
    bool stored = theConfiguration.isValid() && configString("chatFormat", value);
    theChatSystem->setPrefix(stored ? value : "");
}

void destroyChatSystem()
{
    delete theChatSystem;
    theChatSystem = nullptr;
}

// Answers 1 only when the text holds at least one word and each word is a player or a group. It
// uses the same word pattern as parseLine, so both agree on where a name ends. The text needs no
// NUL within length.
int isChatRecipientList(const char* text, int length)
{
    if (!theChatSystem || !text || length <= 0)
        return 0;
    static Regexp tokenPattern("^[\r\n\t ]*([^\r\n\t ]+)(.*)");
    std::string names(text, strnlen(text, (size_t)length));
    int found = 0;
    while (tokenPattern.match(names.c_str())) {
        char token[CHAT_TOKEN_LEN + 1];
        char tail[CHAT_LINE_LEN];
        tokenPattern.getMatch(1, token, CHAT_TOKEN_LEN);
        tokenPattern.getMatch(2, tail, CHAT_LINE_LEN - 1);
        if (!isPlayerName(token, nullptr) && groupBitOf(token) < 0)
            return 0;
        found = 1;
        names = tail;
    }
    return found;
}

// The other prefix holds only while parseLine runs. The raw bytes are saved and put back, so the
// user's own prefix is unchanged afterwards.
void sendChatToChannel(const char* prefix, const char* line)
{
    if (!theChatSystem)
        return;
    char saved[CHAT_PREFIX_LEN];
    memcpy(saved, theChatSystem->prefix, sizeof saved);
    theChatSystem->setPrefix(prefix);
    theChatSystem->parseLine(line);
    memcpy(theChatSystem->prefix, saved, sizeof saved);
}

void updateMyChatIcon()
{
    if (!theChatSystem || !theChatGump || !coreDataKnown)
        return;
    CoreData* cd = myCoreData();
    char text[256];
    rankIconText(text, cd ? cd->rank : 0);
    theChatSystem->setHead(text);
}

// ------------------------------------------------------------ the relay

std::vector<ChatDelivery> planChatRelay(const uint8_t* z, size_t size, uint32_t sender)
{
    std::vector<ChatDelivery> out;
    if (size < CHAT_HEADER_LENGTH)
        return out;
    // Both lengths are signed on the wire, so 0x8000 and above turn negative and the zacket is
    // refused.
    int nameLen = (int16_t)get16(z + 10);
    int bufferLen = (int16_t)get16(z + 12);
    int addrLen = z[14];
    if (nameLen < 0 || bufferLen < 0)
        return out;
    size_t listAt = CHAT_HEADER_LENGTH + (size_t)nameLen + (size_t)bufferLen;
    // The parts must fill the zacket exactly: lengths 4 and 8 with two recipients put the list at
    // 27 and need a size of 35.
    if (listAt + 4 * (size_t)addrLen != size || addrLen == 0)
        return out;
    // One template serves all deliveries: everything up to the list plus a single recipient slot,
    // 31 bytes in that example. Only the slot changes inside the loop. The sender field is
    // overwritten, so the id in the received zacket does not count.
    std::vector<uint8_t> copy(z, z + listAt + 4);
    put32(copy.data() + 6, sender);
    copy[14] = 1;
    Zacket::setLength(copy.data(), (int)copy.size());
    std::vector<uint32_t> done;
    for (int i = 0; i < addrLen; ++i) {
        uint32_t to = get32(z + listAt + 4 * (size_t)i);
        bool seen = false;
        for (uint32_t d : done)
            seen = seen || d == to;
        if (seen || to == 0)
            continue;
        // Noted before the lookup, so a repeated id is passed over even when it led to no
        // delivery.
        done.push_back(to);
        ChatDelivery d;
        if ((int)to == mySubId) {
            d.link = 0;
        } else {
            Player* p = playerBySubscriber((int)to);
            if (!p)
                continue;
            d.link = p->getPlayerId();
            if (d.link < FIRST_REAL_PLAYER || d.link >= END_REAL_PLAYERS)
                continue;
        }
        put32(copy.data() + listAt, to);
        d.zacket = copy;
        out.push_back(std::move(d));
    }
    return out;
}

void handleChat(int linkId, const uint8_t* z, size_t size)
{
    if (server && linkId >= FIRST_REAL_PLAYER && linkId < END_REAL_PLAYERS) {
        // From one of this game server's players: the sender is that link's.
        Player* from = getPlayer(linkId);
        if (!from || !from->subId) {
            trace(TRACE_ERROR, "ERROR in handleChat: link %d has no player\n", linkId);
            return;
        }
        uint32_t sender = (uint32_t)from->subId;
        // A line of this machine's own player reaches it through its own
        // loop-back link.
        for (const ChatDelivery& d : planChatRelay(z, size, sender)) {
            if (d.link == 0)
                ChatGump::receive(d.zacket.data(), d.zacket.size(), transceiverAddressText(linkId));
            else if (isTransceiverOpen(d.link))
                sendZacket(d.link, d.zacket.data());
        }
        return;
    }
    // The plan is used here only to pick out the copy for this machine's player; deliveries to
    // other links are ignored.
    if (server && linkId == GAME_SERVER_ID) {
        // Fort mode: this machine's own server handed the line back.
        for (const ChatDelivery& d : planChatRelay(z, size, (uint32_t)mySubId))
            if (d.link == 0)
                ChatGump::receive(d.zacket.data(), d.zacket.size(), "127.0.0.1");
        return;
    }
    if (linkId == GAME_SERVER_ID || linkId == CHALLENGE_SERVER_ID) {
        // The relays stamp the sender; what they send is shown here.
        ChatGump::receive(z, size, transceiverAddressText(linkId));
        return;
    }
    trace(TRACE_ERROR, "ERROR in handleChat: chat from link %d is not relayed here\n", linkId);
}

void registerChatHandlers() { setZacketHandler(ZChat, handleChat); }

// ------------------------------------------------------------ start-up

void startChatSystem()
{
    createChatSystem();
    registerChatHandlers();
}

void loadContactList() { loadContacts(); }
void startRootServerList() {}
void showGreeting()
{
    // Once per run: the text of "greeting", when set, and an empty line.
    static bool shown = false;
    if (shown)
        return;
    // Set before the text is looked up, so a first call without a greeting also uses up the one
    // showing.
    shown = true;
    const char* greeting = configText("greeting");
    if (!greeting || !greeting[0])
        return;
    chatPrint("%s\n", greeting);
    chatPrint("\n");
}
