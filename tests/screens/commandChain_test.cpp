// Commands of the chain that reach the game world, the network and the
// player file: what each one does, and what a bad parameter does (nothing,
// or a trace line, never a crash).
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Player.h"
#include "core/deck.h"
#include "core/money.h"
#include "net/state.h"
#include "net/zacket/zacket.h"
#include "net/zacket/ztrans.h"
#include "shell/ConfigInterface.h"
#include "shell/trace.h"
#include "tests/screens/inputFixture.h"
#include "world/construction.h"
#include "world/dais.h"

namespace {

std::vector<std::vector<uint8_t>>& sentZackets()
{
    static std::vector<std::vector<uint8_t>> s;
    return s;
}

class CommandChainTest : public InputTest {
protected:
    void SetUp() override
    {
        InputTest::SetUp();
        sentZackets().clear();
        constructionSendHook = [](int link, const uint8_t* z) {
            std::vector<uint8_t> bytes(z, z + (z[2] | (z[3] << 8)));
            bytes.insert(bytes.begin(), (uint8_t)link);
            sentZackets().push_back(bytes);
        };
        traceFile = tmpfile();
        savedTrace = traceStream;
        traceStream = traceFile;
    }
    void TearDown() override
    {
        constructionSendHook = nullptr;
        traceStream = savedTrace;
        if (traceFile)
            fclose(traceFile);
        server = boss = 0;
        inBattleMode = inEditorMode = 0;
        InputTest::TearDown();
    }
    void run(CommandId c, intptr_t p2)
    {
        postCommand(c, p2, p2);
        processUserInput();
    }
    std::string traced()
    {
        fflush(traceFile);
        rewind(traceFile);
        std::string out;
        char buf[512];
        while (fgets(buf, sizeof buf, traceFile))
            out += buf;
        return out;
    }
    FILE* traceFile = nullptr;
    FILE* savedTrace = nullptr;
};

}  // namespace

// Mended: Stall never sleeps longer than its limit, and a huge parameter
// cannot wrap the milliseconds into a short or a negative sleep.
TEST(StallCommand, SleepIsBoundedAndNeverWraps)
{
    struct Case {
        intptr_t seconds;
        uint32_t ms;
    } cases[] = {
        {0, 0},
        {-3, 0},
        {INT_MIN, 0},
        {2, 2000},
        {STALL_LIMIT_SECONDS, (uint32_t)STALL_LIMIT_SECONDS * 1000u},
        {STALL_LIMIT_SECONDS + 1, (uint32_t)STALL_LIMIT_SECONDS * 1000u},
        {4294968, (uint32_t)STALL_LIMIT_SECONDS * 1000u},  // * 1000 wraps a u32 to 704
        {INT_MAX, (uint32_t)STALL_LIMIT_SECONDS * 1000u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stallMilliseconds(c.seconds), c.ms) << c.seconds;
    EXPECT_LE(STALL_LIMIT_SECONDS, 60);
}

// SendBucks to a logged-in human charges here and asks the game server to
// credit the gift; a player who is neither a computer player nor logged in
// gets nothing.
TEST_F(CommandChainTest, SendBucksToAHumanGoesToTheGameServer)
{
    server = boss = 0;  // a client: the gift goes to the game server
    players[2].flags = PF_LOGGED_IN;
    players[3].flags = 0;
    setMoney(1, 2500.0f);
    run(Cmd::SendBucks, 3);
    EXPECT_EQ(getMoney(1), 2500.0f);
    EXPECT_TRUE(sentZackets().empty());
    run(Cmd::SendBucks, 2);
    EXPECT_EQ(getMoney(1), 1500.0f);
    ASSERT_EQ(sentZackets().size(), 1u);
    const std::vector<uint8_t>& z = sentZackets()[0];
    ASSERT_EQ(z.size(), 1u + SEND_BUCKS_LENGTH);
    EXPECT_EQ(z[0], GAME_SERVER_ID);
    EXPECT_EQ(Zacket::type(z.data() + 1), ZSendBucks);
    EXPECT_EQ(z[1 + 4], 2);  // recipient
    EXPECT_EQ(z[1 + 5], 1);  // sender
    EXPECT_EQ(z[1 + 6], 0);  // not a refund
    EXPECT_EQ(z[1 + 7] | (z[1 + 8] << 8) | (z[1 + 9] << 16) | (z[1 + 10] << 24), 1000);
    players[2].flags = 0;
}

// The full deck: every piece in the deck and no producer needed.
TEST_F(CommandChainTest, GetFullDeckFillsTheDeckAndDropsTheProducerRule)
{
    fullDeck = 0;
    noProducerNeeded = 0;
    run(Cmd::GetFullDeck, 0);
    EXPECT_EQ(fullDeck, 1);
    EXPECT_EQ(noProducerNeeded, 1);
    fullDeck = 0;
    noProducerNeeded = 0;
}

// ChangePal stores the palette key of the mode it is given in.
TEST_F(CommandChainTest, ChangePalStoresTheKeyOfTheMode)
{
    struct Case {
        int battle, meta;
        const char* key;
        int value;
    } cases[] = {{1, 0, "battlePal", 3}, {0, 1, "chalPal", 4}, {0, 0, "fortPal", 5}};
    for (const Case& c : cases) {
        // The key is the next test's again afterwards.
        char saved[256] = "";
        configString(c.key, saved);
        inBattleMode = c.battle;
        inMetamapMode = c.meta;
        run(Cmd::ChangePal, c.value);
        EXPECT_EQ(configInt(c.key), c.value) << c.key;
        inBattleMode = inMetamapMode = 0;
        configSetString(c.key, saved);
        initGamePalette(c.key);
    }
}

// Requests that need a dais or edit mode refuse with a trace line instead of
// an assertion when the condition does not hold; with a dais the request is
// sent to the game server.
TEST_F(CommandChainTest, AltarRequestsNeedTheirDaisAndFortTypeNeedsEditMode)
{
    int savedDais = activeDaisSid;
    activeDaisSid = 0;
    run(Cmd::RequestTechnology, TYPE_SUN_CANNON);
    run(Cmd::RequestVormpower, 0);
    EXPECT_NE(traced().find("ERROR in commandAltarRequest"), std::string::npos);
    inEditorMode = 0;
    run(Cmd::SetFortType, 1);
    EXPECT_NE(traced().find("ERROR in commandSetFortType"), std::string::npos);

    activeDaisSid = savedDais;
}

// LeaveBattle writes the progress record by the battle counters' rule: a
// leave after the opening period counts a retreat; 2 (back to the fort
// without leaving) and 3 count nothing.
TEST_F(CommandChainTest, LeaveBattleCountsTheRetreat)
{
    struct Case {
        intptr_t how;
        int retreats;
    } cases[] = {{1, 1}, {9, 1}, {2, 0}, {3, 0}};
    for (const Case& c : cases) {
        inBattleMode = 1;
        inSingle = 0;
        playerIdKnown = 1;
        coreDataKnown = 1;
        earlyCaptureTimer = 0;
        CoreData* cd = myCoreData();
        ASSERT_NE(cd, nullptr);
        cd->gamesCompleted = 5;
        run(Cmd::LeaveBattle, c.how);
        EXPECT_EQ(cd->gamesCompleted, 5 + c.retreats) << "LeaveBattle " << c.how;
        reqState.state = S_INVALID;
        battleOutcome = 0;
        leftBattle = 0;
        inBattleMode = 0;
        coreDataKnown = 0;
    }
}

// The commands the chain takes on from the table (each does its own thing
// above or in the world tests); the ones whose provider is still missing
// are posted without effect.
TEST_F(CommandChainTest, TheWorldsCommandsAreHandled)
{
    for (CommandId c : {Cmd::DigUp, Cmd::AddRandom, Cmd::GetTechnology, Cmd::URL, Cmd::URLAlias, Cmd::ViewPriest,
                        Cmd::ShowTechnology, Cmd::RequestTechnology, Cmd::RequestVormpower, Cmd::UpgradeAltar,
                        Cmd::CheatCapturePriest, Cmd::CheatAllTechnology, Cmd::CheatGetCoolFort,
                        Cmd::CreateInitialGeysers, Cmd::CreateRandomGuns, Cmd::ChangePal, Cmd::StartSmoke,
                        Cmd::Lightning, Cmd::Capture, Cmd::GetFullDeck, Cmd::LeaveCheater, Cmd::SetFortType})
        EXPECT_TRUE(chainHandles(c)) << c;
    // Bad parameters: sids and types out of range do nothing.
    for (intptr_t bad : {(intptr_t)-1, (intptr_t)0, (intptr_t)70000}) {
        run(Cmd::DigUp, bad);
        run(Cmd::StartSmoke, bad);
        run(Cmd::ViewPriest, bad);
        run(Cmd::AddRandom, bad);
        run(Cmd::GetTechnology, bad);
    }
}
