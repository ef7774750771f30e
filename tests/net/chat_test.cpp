// The chat system: the line parser, the composed line, the relay of the
// game server, the dot-command interpreter, the chat log, the contact list
// and the handling of chat zackets that do not hold what they claim.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "gumps/StyleText.h"
#include "net/Chat.h"
#include "net/contacts.h"
#include "net/dotCommands.h"
#include "net/state.h"
#include "net/zacket/zacket.h"
#include "screens/chatgump.h"
#include "shell/byteorder.h"
#include "shell/trace.h"
#include "tests/core/playerFixture.h"
#include "tests/support/ownConfiguration.h"

namespace {

// A chat zacket as a peer might build it, lengths as given.
std::vector<uint8_t> chatZacket(const std::string& name, const std::string& text, std::vector<uint32_t> to,
                                uint32_t sender = 5, int encoding = 1, int version = 3)
{
    // Both lengths count the closing zero. With name "bob", text "bob> hi" and one recipient the
    // zacket takes 15 fixed bytes, 4 for the name, 8 for the text and 4 for the id: 31 bytes.
    size_t nameLen = name.size() + 1, bufferLen = text.size() + 1;
    std::vector<uint8_t> z(15 + nameLen + bufferLen + 4 * to.size(), 0);
    Zacket::initHeader(65, (int)z.size(), version, 5, z.data());
    z[5] = (uint8_t)encoding;
    put32(z.data() + 6, sender);
    put16(z.data() + 10, (uint16_t)nameLen);
    put16(z.data() + 12, (uint16_t)bufferLen);
    // The recipient count is a single byte, so a test may name at most 255 recipients before it
    // wraps.
    z[14] = (uint8_t)to.size();
    memcpy(z.data() + 15, name.c_str(), nameLen);
    memcpy(z.data() + 15 + nameLen, text.c_str(), bufferLen);
    for (size_t i = 0; i < to.size(); ++i)
        put32(z.data() + 15 + nameLen + bufferLen + 4 * i, to[i]);
    return z;
}

// Finds the text by stepping over the 15 fixed bytes and the name, whose length stands at offset
// 10, and reads up to the text's zero. The zacket must be whole and not empty, which is why
// callers check a composed one first.
std::string textOf(const std::vector<uint8_t>& z)
{
    int nameLen = (int16_t)get16(z.data() + 10);
    return reinterpret_cast<const char*>(z.data() + 15 + nameLen);
}

// The ids lie behind both variable fields, so both lengths are needed to find them. Byte 14 says
// how many there are, and the order in the zacket is kept.
std::vector<uint32_t> recipientsOf(const std::vector<uint8_t>& z)
{
    int nameLen = (int16_t)get16(z.data() + 10), bufferLen = (int16_t)get16(z.data() + 12);
    std::vector<uint32_t> out;
    for (int i = 0; i < z[14]; ++i)
        out.push_back(get32(z.data() + 15 + nameLen + bufferLen + 4 * i));
    return out;
}

// Every text item of the chat ring, one string per hard line.
std::vector<std::string> ringLines()
{
    std::vector<std::string> out;
    LineBuffer& ring = chatLineBuffer();
    for (int i = 0; i <= ring.line_count; ++i) {
        std::string line;
        for (MarkupItem* item = ring.line[i].head; item; item = item->next)
            if (const TextItem* t = dynamic_cast<const TextItem*>(item))
                line.append(t->text ? t->text : "");
        // Lines without text are left out, so that a ring just emptied by clearRing gives an empty
        // list.
        if (!line.empty())
            out.push_back(line);
    }
    return out;
}

// Virtual keys travel in the upper 16 bits of an event code and typed characters in the lower
// ones, so Home (0x24) becomes 0x240000 and cannot be taken for the character with code 0x24.
uint32_t keyCode16(int vk) { return (uint32_t)vk << 16; }

class ChatTest : public PlayerTest {
protected:
    void SetUp() override
    {
        PlayerTest::SetUp();
        theContactList.zero();
        clearChatIgnoreList();
        resetDotCommandsForTest();
        createChatSystem();
        // A prefix another test stored in the configuration is not ours.
        theChatSystem->setPrefix(nullptr);
        theChatSystem->setHead("");
        registerChatHandlers();
        if (theChatGump)
            theChatGump->clear();
        clearRing();
        inBattleMode = 1;
        inFortMode = inMetamapMode = 0;
        // This machine is a client here, which is what makes handleChat refuse a player's link in
        // the test of damaged zackets.
        server = 0;
        mySubId = 100;
        strcpy(myName, "Ada");
        setMyPlayerId(1, 1);
        players[1].subId = 100;
        strcpy(players[1].name, "Ada");
        players[2].subId = 200;
        strcpy(players[2].name, "bob");
        players[3].subId = 300;
        strcpy(players[3].name, "ann");
        players[4].subId = 400;
        strcpy(players[4].name, "cy");
        // Bob alone gets the battle-room bit and cy alone the ally bit, so "BATTLE:" reaches only
        // bob and "allies:" only cy.
        addContact(200, "bob", (int)CONTACT_IN_BATTLE | (int)CONTACT_BATTLE_ROOM);
        addContact(300, "ann", CONTACT_IN_BATTLE);
        addContact(400, "cy", CONTACT_IN_BATTLE | CONTACT_ALLY);
        // Opened near the end of the set-up, so the captured trace starts without the messages of
        // the steps above.
        captured = open_memstream(&traceText, &traceSize);
        traceStream = captured;
        sendDebugToChat = 0;
    }
    void TearDown() override
    {
        // The trace is detached before its stream is closed; a later message would otherwise be
        // written to a closed stream.
        traceStream = nullptr;
        fclose(captured);
        // The buffer of open_memstream belongs to the caller, and it may be freed only after
        // fclose, which can still move it.
        free(traceText);
        sendDebugToChat = 1;
        // The news dialogs a test opened go with it.
        for (int i = 0; i < 8 && Gump::modalTop; ++i) {
            // Each dialog is killed and flushed before modalTop is read again. The bound of eight
            // turns ends the loop even if some modal gump stays on top.
            Gump::modalTop->kill();
            Gump::flushKillList();
        }
        destroyChatSystem();
        resetDotCommandsForTest();
        theContactList.zero();
        clearChatIgnoreList();
        clearRing();
        inBattleMode = 0;
        server = 0;
        mySubId = -1;
        myName[0] = 0;
        PlayerTest::TearDown();
    }
    static void clearRing()
    {
        LineBuffer& ring = chatLineBuffer();
        while (ring.line_count > 0)
            ring.removeLine(0);
        ring.line[0].clear();
    }
    // The text pointer and size are brought up to date only by a flush or a close. The stream
    // stays open, so each call returns everything traced since the set-up.
    std::string traced()
    {
        fflush(captured);
        return std::string(traceText, traceSize);
    }
    // Parses and "sends" a line: with no link the zacket is kept in lastSent.
    std::vector<uint8_t> say(const char* typed)
    {
        // Without this, a line that sends nothing, such as a dot command, would return the zacket
        // of the line before it.
        theChatSystem->lastSent.clear();
        theChatSystem->parseLine(typed);
        return theChatSystem->lastSent;
    }

    FILE* captured = nullptr;
    char* traceText = nullptr;
    size_t traceSize = 0;
    // News items keep their time and show their dialog through the
    // configuration.
    OwnConfiguration config;
};

// Names before a colon are recipients only if all of them are known: "bob zed: hi" holds a
// stranger, so the whole text goes to everyone. With several names the line shows just the first,
// and a group name shows none.
TEST_F(ChatTest, ParserTable)
{
    struct Case {
        const char* typed;
        const char* line;
        std::vector<uint32_t> to;
    } cases[] = {
        {"bob ann: hi", "Ada (to bob)> hi", {200, 300, 100}},
        {"  BOB:  hi there", "Ada (to bob)> hi there", {200, 100}},
        {"BATTLE: gather", "Ada> gather", {200, 100}},
        {"allies: help", "Ada> help", {400, 100}},
        {"hello all", "Ada> hello all", {200, 300, 400, 100}},
        {"zed: are you there", "Ada> zed: are you there", {200, 300, 400, 100}},
        {"bob zed: hi", "Ada> bob zed: hi", {200, 300, 400, 100}},
        {"!waves", "Ada waves", {200, 300, 400, 100}},
        {"bob: !waves", "Ada waves", {200, 100}},
        {"~1red ~7stays ~~12", "Ada> red ~7stays ", {200, 300, 400, 100}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> z = say(c.typed);
        // Stops the test here if nothing was sent, since the readers below would index an empty
        // vector.
        ASSERT_FALSE(z.empty()) << c.typed;
        EXPECT_EQ(textOf(z), c.line) << c.typed;
        EXPECT_EQ(recipientsOf(z), c.to) << c.typed;
        EXPECT_EQ(get32(z.data() + 6), 100u);
        EXPECT_EQ(Zacket::version(z.data()), 3);
        EXPECT_EQ(z[5], 1);
        EXPECT_TRUE(validateZacket(z.data(), z.size())) << c.typed;
    }
}

TEST_F(ChatTest, ColourCodesOfThePrefixVanishAndTheNamelessHaveAName)
{
    // The code ~2 is dropped while the markup ~[x] stays. The prefix goes into the composed text
    // only; the name field at offset 15 holds the bare name.
    theChatSystem->setPrefix("~2~[x]");
    myName[0] = 0;
    std::vector<uint8_t> z = say("hi");
    EXPECT_EQ(textOf(z), "~[x]++Nameless++> hi");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(z.data() + 15)), "++Nameless++");
    // Twenty characters go in, and the ten digits with a to e remain.
    theChatSystem->setPrefix("0123456789abcdefghij");
    EXPECT_STREQ(theChatSystem->prefix, "0123456789abcde") << "at most 15 characters";
}

TEST_F(ChatTest, TheGameServerSendsOneZacketPerRecipientStampedFromTheLink)
{
    // Sent by player 2's link, claiming to come from player 3, naming
    // bob twice, ann, cy, me, and nobody known.
    std::vector<uint8_t> z = chatZacket("ann", "ann> forged", {300, 400, 100, 400, 9999}, 300);
    std::vector<ChatDelivery> plan = planChatRelay(z.data(), z.size(), 200);
    // Five ids give three deliveries: 400 is named twice but served once, and 9999 belongs to no
    // player. The plan is indexed below, so a wrong size must stop the test.
    ASSERT_EQ(plan.size(), 3u);
    std::vector<int> links;
    for (const ChatDelivery& d : plan) {
        links.push_back(d.link);
        EXPECT_EQ(d.zacket[14], 1) << "one recipient each";
        EXPECT_EQ(get32(d.zacket.data() + 6), 200u) << "the sender is the link's player";
        // The header's length has to be written anew for each copy, because a copy keeps just one
        // of the five recipient ids.
        EXPECT_EQ((size_t)Zacket::length(d.zacket.data()), d.zacket.size());
        EXPECT_TRUE(validateZacket(d.zacket.data(), d.zacket.size()));
    }
    EXPECT_EQ(links, std::vector<int>({3, 4, 0})) << "ann's link, cy's link, and this machine";
    EXPECT_EQ(recipientsOf(plan[0].zacket), std::vector<uint32_t>({300}));
    EXPECT_EQ(recipientsOf(plan[2].zacket), std::vector<uint32_t>({100}));
    std::vector<uint8_t> nobody = chatZacket("ann", "ann> to nobody", {}, 300);
    EXPECT_TRUE(planChatRelay(nobody.data(), nobody.size(), 200).empty()) << "no recipient, nothing to send";
}

TEST_F(ChatTest, DotCommandsChainAndTheRestIsSaid)
{
    // Static, because the handlers below are lambdas without captures and could not reach an
    // ordinary local. It outlives the test, so it is emptied first in case the test is repeated.
    static std::vector<std::string> ran;
    ran.clear();
    ASSERT_EQ(registerDotCommand("desc", [](const char* a) { ran.push_back(std::string("desc:") + a); return 0; }), 1);
    ASSERT_EQ(registerDotCommand("clear", [](const char* a) { ran.push_back(std::string("clear:") + a); return 0; }), 1);
    // A result other than 0 is an error code; it appears in hexadecimal in the chat ring further
    // down.
    ASSERT_EQ(registerDotCommand("fail", [](const char*) { return 0x2a; }), 1);

    // The semicolon separates two commands. A handler gets all that follows its name, the blank
    // included, hence "desc: Come along", and an empty text when nothing follows. No zacket is
    // sent.
    EXPECT_TRUE(say(".desc Come along;.clear").empty());
    EXPECT_EQ(ran, std::vector<std::string>({"desc: Come along", "clear:"}));

    ran.clear();
    EXPECT_TRUE(say("   .DESC x").empty()) << "blanks before and capitals";
    EXPECT_EQ(ran, std::vector<std::string>({"desc: x"}));

    std::vector<uint8_t> z = say(".nosuch thing");
    EXPECT_EQ(textOf(z), "Ada> .nosuch thing") << "an unknown command is said, dot included";

    ran.clear();
    // What is left after a command is handled like a typed line of its own; as it does not begin
    // with a dot, it is sent as chat without the semicolon.
    z = say(".clear;and then talk");
    EXPECT_EQ(ran, std::vector<std::string>({"clear:"}));
    EXPECT_EQ(textOf(z), "Ada> and then talk");

    say(".fail");
    std::vector<std::string> lines = ringLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Error in command \".fail\": code == 2a");

    // After a reset just "say" is registered. The same name is offered 70 times, which shows that
    // duplicates are accepted and that only a full table refuses.
    resetDotCommandsForTest();
    int accepted = 0;
    for (int i = 0; i < 70; ++i)
        accepted += registerDotCommand("n", [](const char*) { return 0; });
    EXPECT_EQ(accepted, MAX_DOT_COMMANDS - 1) << "\"say\" holds the first entry";
    // The lookup ignores case and returns the index of the entry.
    EXPECT_EQ(findDotCommand("SAY"), 0);
}

TEST_F(ChatTest, TheFormatCommandSetsThePrefixOrRefusesIt)
{
    // The colour code ~5 is dropped, and the 13 characters left fit into the 15 of the prefix.
    say(".format ~5~b~[Iicon.B1]");
    EXPECT_STREQ(theChatSystem->prefix, "~b~[Iicon.B1]");
    // A refused format leaves the earlier prefix in place. The message quotes the argument with
    // its leading blank.
    say(".format plain");
    EXPECT_STREQ(theChatSystem->prefix, "~b~[Iicon.B1]");
    EXPECT_NE(traced().find("Illegal format \" plain\""), std::string::npos);
}

TEST_F(ChatTest, TabCompletionOffersGroupsThenContactsAndWrapsOnce)
{
    // Groups first, then contacts, forward; the end wraps to the start.
    std::vector<std::string> forward;
    // A text starts a new series and a null pointer goes on with the last one. There are six
    // candidates, so calls seven and eight return the first two again; the limit of eight is
    // needed because the series does not end.
    const char* r = completeChatName("", 0, 0);
    for (int i = 0; r && i < 8; ++i) {
        forward.push_back(r);
        r = completeChatName(nullptr, 0, 0);
    }
    EXPECT_EQ(forward, std::vector<std::string>({"BATTLE", "EVERYONE", "ALLIES", "bob", "ann", "cy", "BATTLE",
                                                 "EVERYONE"}));
    // Backward from the start wraps to the last one.
    EXPECT_STREQ(completeChatName("a", 1, 1), "ann");
    EXPECT_STREQ(completeChatName(nullptr, 3, 1), "ALLIES");
    EXPECT_STREQ(completeChatName(nullptr, 6, 1), "ann") << "past the start once, round to the end";
    EXPECT_EQ(completeChatName("zz", 2, 0), nullptr) << "no candidate: nothing, and no endless search";
}

TEST_F(ChatTest, TheCommandLineCompletesOnlyTheWordAtTheEnd)
{
    auto* line = new CommandLineGump(200, 16, 0, 5);
    line->completion = completeChatName;
    line->push(0, 0, ROOT_PARENT, PUSH_NO_ADJUST);
    // Sends each character as an event of its own. The cast to unsigned char keeps characters
    // above 127 from being sign-extended into the bits that hold virtual keys.
    auto typeText = [&](const char* text) {
        for (const char* p = text; *p; ++p)
            line->handleEvent((uint32_t)(unsigned char)*p, 0, 0);
    };
    auto text = [&] {
        char t[CHAT_INPUT_MAX + 1];
        line->getText(t, sizeof t);
        return std::string(t);
    };
    // Only the "b" is completed and "cy " stays as typed. BATTLE and bob fit, so the third Tab is
    // back at BATTLE. Code 9 is the Tab character.
    typeText("cy b");
    line->handleEvent(9, 0, 0);
    EXPECT_EQ(text(), "cy BATTLE");
    line->handleEvent(9, 0, 0);
    EXPECT_EQ(text(), "cy bob") << "a second Tab goes on to the next candidate";
    line->handleEvent(keyCode16(0x10), 0, 0);  // Shift alone keeps the series
    line->handleEvent(9, 0, 0);
    EXPECT_EQ(text(), "cy BATTLE") << "wrapped once round";

    line->setText("bob: hello a");
    line->handleEvent(keyCode16(0x24), 0, 0);  // Home
    line->handleEvent(9, 0, 0);
    EXPECT_EQ(text(), "bob: hello a") << "Tab in the middle does nothing";
    line->handleEvent(keyCode16(0x23), 0, 0);  // End
    line->handleEvent(9, 0, 0);
    EXPECT_EQ(text(), "bob: hello ALLIES");

    line->setText("");
    std::string many(100, 'x');
    typeText(many.c_str());
    EXPECT_EQ(text().size(), (size_t)CHAT_INPUT_MAX - 1) << "the 80th character is refused";
    line->kill();
    Gump::flushKillList();
}

TEST_F(ChatTest, TheChatLogStartsWithTheDateAsCtimeWritesIt)
{
    char dir[] = "/tmp/qm-chatlog-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/chat.log";
    // The header is written in some second between the two readings. Each second of that span is
    // tried below, so the test still passes if the clock moves on while the log is opened.
    time_t before = time(nullptr);
    openChatLog(path.c_str());
    time_t after = time(nullptr);
    chatPrint("one %d\n", 1);
    closeChatLog();
    openChatLog(path.c_str());  // appends
    closeChatLog();
    openChatLog("");            // leaves logging off
    chatPrint("not logged\n");

    FILE* f = fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::string text;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, f))
        text += buffer;
    fclose(f);
    // The files go before the checks, so a failing check leaves nothing behind in the temporary
    // directory.
    unlink(path.c_str());
    rmdir(dir);
    // The header must stand at the very start of the file. ctime ends its text with a newline,
    // which puts the second row of dashes on its own line.
    bool matched = false;
    for (time_t t = before; t <= after; ++t)
        matched = matched || text.rfind(std::string("\n---------------------------\nLog ") + ctime(&t) +
                                            "---------------------------\none 1\n",
                                        0) == 0;
    EXPECT_TRUE(matched) << text;
    EXPECT_EQ(text.find("not logged"), std::string::npos);
    size_t second = text.find("Log ", text.find("one 1"));
    EXPECT_NE(second, std::string::npos) << "the second opening appends its own header";
}

// Markup and colour codes from a sender are removed, so neither link nor picture reaches the ring,
// while $tell and braces stay as plain characters. Line breaks become blanks, so one message
// cannot pass for two lines.
TEST_F(ChatTest, ReceivedLinesAreShownAsPlainTextAndIgnoredSendersVanish)
{
    struct Case {
        std::string text;
        std::string shown;
    } cases[] = {
        {"bob> ~[T1]link~[Itype.3] ~rred", "bob> link red"},
        {"bob> $tell(Quit) {global.x}", "bob> $tell(Quit) {global.x}"},
        {"bob> one\nsecond\rline", "bob> one second line"},
    };
    for (const Case& c : cases) {
        clearRing();
        std::vector<uint8_t> z = chatZacket("bob", c.text, {100}, 200);
        ChatGump::receive(z.data(), z.size(), "1.2.3.4");
        std::vector<std::string> lines = ringLines();
        ASSERT_EQ(lines.size(), 1u) << c.text;
        EXPECT_EQ(lines[0], c.shown);
    }
    clearRing();
    ignoreChat(200);
    std::vector<uint8_t> z = chatZacket("bob", "bob> muted", {100}, 200);
    ChatGump::receive(z.data(), z.size(), "1.2.3.4");
    EXPECT_TRUE(ringLines().empty());
    // The ignore list holds subscriber ids and this call takes a player number: player 2 is
    // subscriber 200.
    EXPECT_TRUE(isPlayerChatBlocked(2));
    unignoreChat(200);
    ChatGump::receive(z.data(), z.size(), "1.2.3.4");
    EXPECT_EQ(ringLines().size(), 1u);
}

TEST_F(ChatTest, HostileChatZacketsAreDroppedBeforeAnyHandler)
{
    registerChatHandlers();
    // The base of all the cases: name 4 bytes, text 8, one recipient, 31 bytes in all. Each case
    // overwrites only the counts, and the bytes stay as they are.
    std::vector<uint8_t> good = chatZacket("bob", "bob> hi", {100}, 200);
    ASSERT_TRUE(validateZacket(good.data(), good.size()));
    struct Case {
        const char* what;
        int nameLen, bufferLen, addrLen;
    } cases[] = {
        {"name past the end", 200, 8, 1},
        {"text past the end", 4, 900, 1},
        {"negative name", -4, 8, 1},
        {"negative text", 4, -8, 1},
        {"more recipients than bytes", 4, 8, 9},
        {"fewer bytes than the counts", 3, 8, 1},
    };
    // The counts must match the length exactly. Nine recipients would need 63 bytes; in the last
    // case the counts add up to 30, which leaves one byte over, and that is refused too. A length
    // of -4 is stored as 0xFFFC and has to be read as signed.
    for (const Case& c : cases) {
        std::vector<uint8_t> z = good;
        put16(z.data() + 10, (uint16_t)c.nameLen);
        put16(z.data() + 12, (uint16_t)c.bufferLen);
        z[14] = (uint8_t)c.addrLen;
        EXPECT_FALSE(validateZacket(z.data(), z.size())) << c.what;
    }
    // A text whose last byte is no zero ends at the zacket's end.
    std::vector<uint8_t> open = good;
    // Offset 26 is the text's closing zero. The recipient id follows directly, so a reader that
    // looked for a zero would run on into it.
    open[15 + 4 + 7] = 'X';
    clearRing();
    ChatGump::receive(open.data(), open.size(), "1.2.3.4");
    std::vector<std::string> lines = ringLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "bob> hiX");

    // Newer formats and other encodings are logged and dropped.
    clearRing();
    std::vector<uint8_t> newer = chatZacket("bob", "bob> v4", {100}, 200, 1, 4);
    ChatGump::receive(newer.data(), newer.size(), "1.2.3.4");
    std::vector<uint8_t> wide = chatZacket("bob", "bob> wide", {100}, 200, 2);
    ChatGump::receive(wide.data(), wide.size(), "1.2.3.4");
    EXPECT_TRUE(ringLines().empty());
    EXPECT_NE(traced().find("Received new format chat packet."), std::string::npos);
    EXPECT_NE(traced().find("Received non-ASCII chat packet."), std::string::npos);

    // A client takes chat only from its relays.
    handleChat(3, good.data(), good.size());
    // The zacket is a good one; it is refused because link 3 is a player's link and this machine
    // is not the server.
    EXPECT_TRUE(ringLines().empty());
    EXPECT_NE(traced().find("ERROR in handleChat"), std::string::npos);
}

TEST_F(ChatTest, NewsItemsAreShownOnceAndAShortStampIsNoStamp)
{
    chatNewsTime = 0;
    // Two 32-bit words; the news time is taken from the second, 5000.
    std::string stamp(8, '\0');
    put32(reinterpret_cast<uint8_t*>(stamp.data()), 1);
    put32(reinterpret_cast<uint8_t*>(stamp.data()) + 4, 5000);
    // chatZacket adds a zero to the name, so it is given one letter fewer and the raw bytes are
    // then laid over the field. Passing the stamp itself would make the field nine bytes long
    // instead of eight.
    auto news = [&](const std::string& name) {
        // The name field carries raw bytes here.
        std::vector<uint8_t> z = chatZacket(std::string(name.size() ? name.size() - 1 : 0, 'n'), "News ~rtext", {100},
                                            0, 0x81);
        if (!name.empty())
            memcpy(z.data() + 15, name.data(), name.size());
        return z;
    };
    std::vector<uint8_t> z = news(stamp);
    ChatGump::receive(z.data(), z.size(), "1.2.3.4");
    EXPECT_EQ(chatNewsTime, 5000);
    ChatGump::receive(z.data(), z.size(), "1.2.3.4");
    EXPECT_EQ(chatNewsTime, 5000);
    // Four name bytes: too short to hold a stamp, so it is no stamp.
    std::vector<uint8_t> shortName = news(std::string("\x01\x00\x00\x00", 4));
    ChatGump::receive(shortName.data(), shortName.size(), "1.2.3.4");
    EXPECT_EQ(chatNewsTime, 5000);
    // The time is kept in the configuration: a restart reads it back.
    chatNewsTime = 0;
    EXPECT_EQ(loadNewsTime(), 5000);
    chatNewsTime = 0;
}

// ------------------------------------------------------------ contacts

class ContactListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        theContactList.zero();
        // addContact refuses this id, as it is my own.
        mySubId = 77;
        char d[] = "/tmp/qm-contacts-XXXXXX";
        ASSERT_NE(mkdtemp(d), nullptr);
        dir = d;
    }
    void TearDown() override
    {
        // rmdir removes only an empty directory, so the file goes first. In tests that saved
        // nothing the unlink just fails.
        unlink((dir + "/!contacts.dat").c_str());
        rmdir(dir.c_str());
        theContactList.zero();
        mySubId = -1;
    }
    std::string dir;
};

TEST_F(ContactListTest, AddRenamesKeepsBitsAndRefusesMeAndTheHundredAndFirst)
{
    EXPECT_EQ(addContact(77, "me", 32), -1);
    int i = addContact(5, "Kit", CONTACT_BATTLE_ROOM);
    ASSERT_GE(i, 0);
    // A known id keeps its place in the list: the name is replaced and the new flags are added to
    // the old ones.
    EXPECT_EQ(addContact(5, "Kat", CONTACT_ALLY), i);
    EXPECT_STREQ(theContactList.records[i].name, "Kat");
    EXPECT_EQ(theContactList.records[i].flags, (int)CONTACT_BATTLE_ROOM | (int)CONTACT_ALLY);
    // Without a name the entry is called "Unknown" with the id as eight hexadecimal digits.
    int j = addContact(0x1234, nullptr, 32);
    EXPECT_STREQ(theContactList.records[j].name, "Unknown00001234");
    int k = addContact(-1, "Anon", CONTACT_FROM_FILE | 32);
    EXPECT_EQ(theContactList.records[k].flags, 32) << "no 0x10 without an id";
    EXPECT_STREQ(theContactList.records[addContact(9, "a.b~c", 0)].name, "abc");

    // Four contacts are in the list already, so 96 of these hundred ids fill it and the last four
    // are refused.
    for (int id = 100; id < 200; ++id)
        addContact(id, "x", 0);
    // A refused contact must not change a single byte of the list, so the whole list is compared.
    Contact before[MAX_CONTACTS];
    memcpy(before, theContactList.records, sizeof before);
    EXPECT_EQ(addContact(999, "full", 0), -1);
    EXPECT_EQ(memcmp(before, theContactList.records, sizeof before), 0);

    clearContactFlag(5, CONTACT_ALLY);
    EXPECT_EQ(theContactList.records[i].flags, CONTACT_BATTLE_ROOM);
    removeContact(5);
    EXPECT_FALSE(contactAt(i, nullptr, nullptr));
    clearAllContacts();
    for (int n = 0; n < MAX_CONTACTS; ++n)
        EXPECT_FALSE(contactAt(n, nullptr, nullptr));
}

TEST_F(ContactListTest, TheFileRoundTripsAFullListIncluded)
{
    std::string path = dir + "/!contacts.dat";
    for (int n = 0; n < MAX_CONTACTS; ++n)
        addContact(1000 + n, ("P" + std::to_string(n)).c_str(), n % 2 ? 32 : 64);
    ASSERT_TRUE(saveContactsTo(path.c_str()));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // One hundred records of 48 bytes, with no header.
    EXPECT_EQ(st.st_size, 4800);
    // The layout: name 40 bytes, flags, 3 bytes, id little-endian.
    FILE* f = fopen(path.c_str(), "rb");
    uint8_t record[48];
    ASSERT_EQ(fread(record, 1, 48, f), 48u);
    fclose(f);
    EXPECT_STREQ(reinterpret_cast<char*>(record), "P0");
    EXPECT_EQ(record[40], 64);
    EXPECT_EQ(get32(record + 44), 1000u);

    // Emptied first, so that what is checked below can only come from the file.
    theContactList.zero();
    ASSERT_TRUE(loadContactsFrom(path.c_str()));
    for (int n = 0; n < MAX_CONTACTS; ++n) {
        EXPECT_EQ(theContactList.records[n].id, 1000 + n);
        EXPECT_EQ(std::string(theContactList.records[n].name), "P" + std::to_string(n));
    }

    // A shorter file fills what it holds; a longer one is read as far as
    // the list goes.
    theContactList.zero();
    addContact(3, "Three", 8);
    ASSERT_TRUE(saveContactsTo(path.c_str()));
    // One whole record and 20 bytes of the second: the partial record is not taken, and its place
    // stays empty.
    ASSERT_EQ(truncate(path.c_str(), 48 + 20), 0);
    ASSERT_TRUE(loadContactsFrom(path.c_str()));
    EXPECT_EQ(theContactList.records[0].id, 3);
    EXPECT_EQ(theContactList.records[1].id, 0);
    // truncate fills the added bytes with zeros, which gives 101 records, one more than the list
    // can hold.
    ASSERT_EQ(truncate(path.c_str(), 4800 + 48), 0);
    ASSERT_TRUE(loadContactsFrom(path.c_str()));
    EXPECT_EQ(theContactList.records[0].id, 3);
    EXPECT_FALSE(loadContactsFrom((dir + "/missing.dat").c_str()));
}

}  // namespace

namespace {

// Ranks come in 7 majors of 5 minors: levels 0..34.  Below the first
// major there is only the bar; past the last level the marks stay.
TEST(ChatRankIcon, CrestAndBarOfTheRankLevelCappedToTheLastRank)
{
    // The major is level / 5 and the minor level % 5; the crest number is the major less one.
    // Level 13 has major 2 and minor 3, so it shows C1 and B3. Levels below 0 count as 0, and 99
    // counts as 34.
    struct Case {
        int level;
        const char* marks;
    } cases[] = {
        {-3, "~[Iicon.B0]"},
        {0, "~[Iicon.B0]"},
        {4, "~[Iicon.B4]"},
        {5, "~[Iicon.C0]~[Iicon.B0]"},
        {13, "~[Iicon.C1]~[Iicon.B3]"},
        {34, "~[Iicon.C5]~[Iicon.B4]"},
        {99, "~[Iicon.C5]~[Iicon.B4]"},
    };
    for (const Case& c : cases) {
        char buffer[256];
        EXPECT_STREQ(rankIconText(buffer, c.level), c.marks) << "level " << c.level;
    }
}

}  // namespace
