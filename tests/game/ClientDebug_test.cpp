/*
 * Feeds text lines to the debug console and checks what they leave behind: trace output, global
 * switches, a queued input event, squids and players. The fixture sets up a small world with three
 * squid types and puts recorders in place of the debug services, so type dumps and sent zackets
 * land in two shared vectors. Console text and debug state also travel as zackets; the tests build
 * them, damage them or hand them over on different links, then look at whether the switches moved.
 * The switches are globals, so the fixture resets them around the tests.
 */
#include "game/ClientDebug.h"
#include "net/zacket/ztrans.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../core/squidFixture.h"
#include "core/Player.h"
#include "net/zacket/zacket.h"
#include "screens/commandTable.h"
#include "shell/InputQueue.h"
#include "shell/options.h"

namespace {

constexpr int BOX = 100;
constexpr int ITEM = 101;
constexpr int CONTENT = 40;

// Goes straight into the container's contents when popped into it. It derives from Squid and not
// from MainSquid, so it must not be created through make(), which casts to MainSquid.
struct Content : Squid {
    void popInto(int containerSid, uint32_t popFlags) override { containerInsert(containerSid, popFlags); }
};

// Both recorders live outside the fixture because the service lambdas capture nothing. SetUp
// empties them, or one test would see the calls of the one before.
std::vector<int> dumpTypeCalls;
std::vector<std::pair<int, std::vector<uint8_t>>> sentZackets;

class ConsoleTest : public SquidWorldTest {
protected:
    void SetUp() override
    {
        SquidWorldTest::SetUp();
        defineType(BOX, 0, 1, 1);
        // Four frames let the "c" command be tried with a frame that exists (2) and one that does
        // not (9).
        defineType(ITEM, 0, 1, 1).numFrames = 4;
        registerTypeFactory(BOX, &squidFactory<MainSquid>);
        registerTypeFactory(ITEM, &squidFactory<MainSquid>);
        registerTypeFactory(CONTENT, &squidFactory<Content>);
        debugServices = DebugServices{};
        dumpTypeCalls.clear();
        sentZackets.clear();
        // The offset tells the two hooks apart in one list: "DTS 1" is recorded as 101, "dumptype
        // 77" as plain 77.
        debugServices.dumpTypes = [](int detailed) { dumpTypeCalls.push_back(100 + detailed); };
        debugServices.dumpType = [](int type) { dumpTypeCalls.push_back(type); };
        // Copies as many bytes as the zacket's own header gives for its length, so a test can read
        // them after the sender's buffer is gone.
        debugServices.send = [](int player, const uint8_t* z) {
            sentZackets.emplace_back(player, std::vector<uint8_t>(z, z + Zacket::length(z)));
        };
        generatorTimer = hackmover = noDamageDebug = shootMyFriends = fillMyTank = 0;
        combatGumpCols = combatGumpRows = 0;
        inputQueue.clear();
    }
    void TearDown() override
    {
        // The switches the console commands turn on stay a test's own: a
        // later test's guns would shoot their own side.
        generatorTimer = hackmover = noDamageDebug = shootMyFriends = fillMyTank = 0;
        // SetUp does not clear this one, so a test relies on the previous TearDown for it.
        quickBuild = 0;
        combatGumpCols = combatGumpRows = 0;
        debugServices = DebugServices{};
        SquidWorldTest::TearDown();
    }
    MainSquid* make(int type, float x, float y)
    {
        MainSquid* s = static_cast<MainSquid*>(createSquid(type, ALLOC_SERVER));
        s->popAt(x, y, 0);
        return s;
    }
    static int countOf(const std::string& text, const std::string& what)
    {
        int n = 0;
        // The search resumes one character after each hit, so overlapping matches count too: "aa"
        // is found twice in "aaa".
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
};

TEST_F(ConsoleTest, HelpAndQuestionMarkTraceTheSameLines)
{
    consoleCommand("help");
    std::string help = traced();
    clearTrace();
    consoleCommand("?");
    EXPECT_EQ(traced(), help);
    EXPECT_EQ(countOf(help, "\n"), 31);
    EXPECT_NE(help.find("getPriest(gp) - sticks a enemy priest next to your priest\n"), std::string::npos);
}

TEST_F(ConsoleTest, TypeDumpsAndTheUnknownShortForm)
{
    consoleCommand("DTS 1");
    consoleCommand("dumptype 77");
    consoleCommand("dt 5");
    consoleCommand("nosuchcommand 1 2");
    // The exact list shows that "dt 5" reached neither hook, and the empty trace that both it and
    // the unknown command pass without a message.
    EXPECT_EQ(dumpTypeCalls, (std::vector<int>{101, 77}));
    EXPECT_EQ(traced(), "");
}

TEST_F(ConsoleTest, CombatGumpSizeIsLimitedAndPosted)
{
    // Starts at 1 so that a command which clears the timer can be told from one that leaves it
    // alone.
    generatorTimer = 1;
    consoleCommand("cr 5 20");
    EXPECT_EQ(combatGumpCols, 3);
    EXPECT_EQ(combatGumpRows, 16);
    EXPECT_EQ(generatorTimer, 0);
    InputEvent e = nextInputEvent(0);
    // The event carries the limited size, 3 and 16, not the typed 5 and 20.
    EXPECT_EQ(e.code, (Cmd::ChangeCR & 0x100FFFFu) | (uint32_t)EVENT_COMMAND);
    EXPECT_EQ(e.param1, 3);
    EXPECT_EQ(e.param2, 16);

    generatorTimer = 1;
    // With one number missing the given one is dropped as well: the 2 becomes 3 columns.
    consoleCommand("cr 2");  // without both: 3 and 10
    EXPECT_EQ(combatGumpCols, 3);
    EXPECT_EQ(combatGumpRows, 10);
    generatorTimer = 1;
    consoleCommand("cr 1 8");
    EXPECT_EQ(generatorTimer, 1);
}

TEST_F(ConsoleTest, SwitchesAndBadArguments)
{
    // The whole trace is compared, so extra output fails a case too. The refusals come in two
    // spellings, with and without the full stop, and the table keeps them apart. Covered are
    // missing arguments ("gt"), text where a number belongs ("ht x"), a negative amount ("fmt -1")
    // and characters trailing a number ("stl 3;rm").
    struct Case {
        const char* text;
        const char* trace;
    } cases[] = {
        {"shm 7", "hackmover now 1\n"},
        {"fmt -1", "bad command\n"},
        {"gt", "bad command\n"},
        {"ht x", "bad command\n"},
        {"sct", "bad command.\n"},
        {"c 101", "bad command.\n"},
        {"slhp 99999", "bad command.\n"},
        {"stl 3;rm", "bad command.\n"},
    };
    for (const Case& c : cases) {
        clearTrace();
        consoleCommand(c.text);
        EXPECT_EQ(traced(), c.trace) << c.text;
    }
    consoleCommand("smf");
    EXPECT_EQ(shootMyFriends, 1);
    consoleCommand("fmt 250");
    EXPECT_EQ(fillMyTank, 250);
    consoleCommand("qb");
    EXPECT_EQ(quickBuild, 1);
    quickBuild = 0;
}

TEST_F(ConsoleTest, DumpTreeIndentsContentsAndEndsOnlyContainers)
{
    MainSquid* box = make(BOX, 30, 40);
    Squid* item = createSquid(CONTENT, ALLOC_SERVER);
    item->popInto(box->getSid(), pfDONT_TRANSMIT);
    Squid* second = createSquid(CONTENT, ALLOC_SERVER);
    second->popInto(box->getSid(), pfDONT_TRANSMIT);
    clearTrace();
    // A squid that is no container gets no closing END line, even while it lies inside one.
    dumpSquidTree(item->getSid());
    EXPECT_EQ(traced().find("END"), std::string::npos);
    clearTrace();
    dumpSquidTree(box->getSid());
    char end[32];
    // The sid is padded to four digits, so sid 57 would close with "END 0057".
    snprintf(end, sizeof end, "END %04d\n", box->getSid());
    EXPECT_NE(traced().find(end), std::string::npos);
    // The indent is a global: left above 0, it would carry over into whatever is traced next.
    EXPECT_EQ(traceIndent, 0);
    EXPECT_TRUE(reports().empty());
    clearTrace();
    // Sid 0 stands for no squid and prints nothing, while a free slot is reported by its number.
    dumpSquidTree(0);
    EXPECT_EQ(traced(), "");
    dumpSquidTree(9000);
    EXPECT_EQ(traced(), "sid 9000 is free\n");
}

TEST_F(ConsoleTest, GameCommandsActOnlyOnTheServer)
{
    MainSquid* s = make(ITEM, 30, 40);
    int sid = s->getSid();
    server = 0;
    clearTrace();
    consoleCommand(("so " + std::to_string(sid) + " 3").c_str());
    // Without the server role the owner change is only requested, so the squid itself keeps owner
    // 0.
    EXPECT_EQ(s->getPlayerId(), 0);
    EXPECT_NE(traced().find("requested owner on " + std::to_string(sid) + " set to 3\n"), std::string::npos);
    consoleCommand(("de " + std::to_string(sid)).c_str());
    EXPECT_FALSE(squidAt(sid)->isFree());
    // The head of the server's free list serves as the witness: creating a server squid takes a
    // slot from that list, so an unchanged head means that neither command created one.
    int before = serverFreeHead();
    consoleCommand("c 101 2");
    consoleCommand("sct 101");
    EXPECT_EQ(serverFreeHead(), before);

    server = 1;
    consoleCommand(("so " + std::to_string(sid) + " 3").c_str());
    EXPECT_EQ(s->getPlayerId(), 3);
    consoleCommand(("so " + std::to_string(sid) + " 99").c_str());
    // Player 99 is refused and the owner set by the line before stays.
    EXPECT_EQ(s->getPlayerId(), 3);
    consoleCommand("c 101 2");
    EXPECT_NE(serverFreeHead(), before);
    consoleCommand("c 101 9");  // no such frame
    consoleCommand(("de " + std::to_string(sid)).c_str());
    // Either state will do, since a deleted squid may be marked dead before its slot is freed.
    EXPECT_TRUE(squidAt(sid)->isFree() || squidAt(sid)->isDead());
}

// A free slot holds no squid: "setowner 3001 2" tests that before it takes
// the slot as one, and so do the other commands that name a squid.
TEST_F(ConsoleTest, CommandsOnAFreeSlotAreRefused)
{
    ASSERT_TRUE(squidAt(3001)->isFree());
    // Each line has all its arguments, so the refusal comes from the free slot and not from a
    // missing number.
    for (const char* line : {"setowner 3001 2", "so 3001 2", "slhp 3001 5"}) {
        clearTrace();
        consoleCommand(line);
        EXPECT_TRUE(squidAt(3001)->isFree()) << line;
        EXPECT_NE(traced().find("bad command"), std::string::npos) << line << ": " << traced();
    }
    EXPECT_TRUE(reports().empty());
}

// Returns the zacket trimmed to the length the builder reports. That is 0 for text that does not
// fit, which gives an empty vector.
std::vector<uint8_t> consoleZacket(const char* text)
{
    std::vector<uint8_t> z(600);
    int n = buildConsoleZacket(text, z.data(), z.size());
    z.resize((size_t)n);
    return z;
}

TEST_F(ConsoleTest, ConsoleZacketsAreCheckedBeforeTheyRun)
{
    std::vector<uint8_t> good = consoleZacket("shm 1");
    // Eight bytes precede the text, then come the five characters of "shm 1" and their terminating
    // zero: 8 + 5 + 1 = 14. The byte offsets changed below depend on this layout, with the zero at
    // index 13.
    ASSERT_EQ(good.size(), 14u);
    std::vector<std::vector<uint8_t>> bad;
    bad.push_back({good.begin(), good.begin() + 6});  // shorter than its fields
    std::vector<uint8_t> b = good;
    b[4] = 200;  // text longer than the zacket
    bad.push_back(b);
    b = good;
    b[4] = 0;  // no text at all
    bad.push_back(b);
    b = good;
    b[13] = 'x';  // not ended
    bad.push_back(b);
    b = good;
    b[2] = 40;  // header longer than what arrived
    bad.push_back(b);
    for (const auto& z : bad) {
        clearTrace();
        handleConsoleText(3, z.data(), z.size());
        EXPECT_EQ(hackmover, 0);
        EXPECT_NE(traced().find("ERROR in handleConsoleText"), std::string::npos);
    }
    handleConsoleText(GAME_SERVER_ID, good.data(), good.size());
    EXPECT_EQ(hackmover, 1);
    // The buffer still has only the 14 bytes of the damaged copy, so 600 characters cannot fit and
    // the builder reports 0.
    EXPECT_EQ(buildConsoleZacket(std::string(600, 'a').c_str(), b.data(), b.size()), 0);
}

TEST_F(ConsoleTest, OnTheServerOnlyTheOwnLinkGivesConsoleCommands)
{
    std::vector<uint8_t> z = consoleZacket("shm 1");
    int wasServer = server;
    server = 1;
    clearTrace();
    // The same bytes are used for both calls, so the link number alone decides between refusal and
    // execution.
    handleConsoleText(3, z.data(), z.size());  // another player's link
    EXPECT_EQ(hackmover, 0);
    EXPECT_NE(traced().find("ERROR in handleConsoleText"), std::string::npos);
    handleConsoleText(GAME_SERVER_ID, z.data(), z.size());
    EXPECT_EQ(hackmover, 1);
    server = wasServer;
}

// On a machine without the game-server role too, console text and debug
// state act only from the machine's own link.
TEST_F(ConsoleTest, OnAClientOnlyTheOwnLinkGivesConsoleTextAndDebugState)
{
    int wasServer = server;
    server = 0;
    std::vector<uint8_t> z = consoleZacket("shm 1");
    clearTrace();
    handleConsoleText(3, z.data(), z.size());
    EXPECT_EQ(hackmover, 0);
    EXPECT_NE(traced().find("ERROR in handleConsoleText"), std::string::npos);
    handleConsoleText(GAME_SERVER_ID, z.data(), z.size());
    EXPECT_EQ(hackmover, 1);

    fillMyTank = 500;
    sendDebugState(4);
    ASSERT_EQ(sentZackets.size(), 1u);
    std::vector<uint8_t> state = sentZackets[0].second;
    // Cleared after the state was packed, so a later 500 can only have come out of the zacket.
    fillMyTank = 0;
    clearTrace();
    handleCheatSwitches(5, state.data(), state.size());
    EXPECT_EQ(fillMyTank, 0);
    EXPECT_NE(traced().find("ERROR in handleCheatSwitches"), std::string::npos);
    handleCheatSwitches(GAME_SERVER_ID, state.data(), state.size());
    EXPECT_EQ(fillMyTank, 500);
    server = wasServer;
}

// "setally" makes an alliance and "clrally" breaks it.
TEST_F(ConsoleTest, SetAllyMakesAndClrAllyBreaks)
{
    createPlayers();
    consoleCommand("setally 2 3");
    // Stops the test here if the player is missing, before the lines below dereference the
    // pointer.
    ASSERT_NE(getPlayer(2), nullptr);
    // The mask has one bit per player number, so an alliance with player 3 is bit 3, value 8.
    EXPECT_TRUE(getPlayer(2)->allianceMask & (1 << 3));
    consoleCommand("clrally 2 3");
    EXPECT_FALSE(getPlayer(2)->allianceMask & (1 << 3));
    consoleCommand("sally 2 4");
    consoleCommand("cally 2 4");
    EXPECT_FALSE(getPlayer(2)->allianceMask & (1 << 4));
}

TEST_F(ConsoleTest, DebugStateTravelsToTheClients)
{
    generatorTimer = 1;
    hackmover = 1;
    noDamageDebug = 1;
    shootMyFriends = 1;
    fillMyTank = 500;
    combatGumpCols = 2;
    combatGumpRows = 7;
    sendDebugState(4);
    ASSERT_EQ(sentZackets.size(), 1u);
    EXPECT_EQ(sentZackets[0].first, 4);
    std::vector<uint8_t> z = sentZackets[0].second;
    ASSERT_EQ(z.size(), 32u);
    EXPECT_EQ(Zacket::type(z.data()), 50);
    // The amount is stored low byte first: 500 is 244 + 1 * 256, so byte 20 holds 244 and byte 21
    // holds 1. A value above 255 makes the check cover both bytes.
    EXPECT_EQ(z[20] | (z[21] << 8), 500);

    generatorTimer = hackmover = noDamageDebug = shootMyFriends = fillMyTank = 0;
    combatGumpCols = combatGumpRows = 0;
    server = 1;
    handleCheatSwitches(4, z.data(), z.size());  // from a client: dropped
    EXPECT_EQ(fillMyTank, 0);
    server = 0;
    // The header still says 32 bytes but only 20 are handed over, ending just before the amount at
    // byte 20. The zacket is dropped whole, and the same link is then accepted at full length.
    handleCheatSwitches(9, z.data(), 20);  // short
    EXPECT_EQ(fillMyTank, 0);
    handleCheatSwitches(9, z.data(), z.size());
    EXPECT_EQ(generatorTimer, 1);
    EXPECT_EQ(fillMyTank, 500);
    EXPECT_EQ(combatGumpCols, 2);
    EXPECT_EQ(combatGumpRows, 7);
}

}  // namespace
