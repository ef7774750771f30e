// The login status window: each player's progress, the countdown, the
// Start and Abort offers, and how the wait ends on the game server and on a
// client, on a clock driven by hand.
#include "../screens/pageFixture.h"
#include "core/playerMessages.h"
#include "net/localFiles.h"
#include "net/loginStatus.h"
#include "net/zacket/ztrans.h"
#include "onlineFixture.h"
#include "shell/BaseFile.h"

namespace {

struct Broadcast {
    std::vector<uint8_t> bytes;
};

class LoginWindowTest : public OnlineTest<PageTest> {
protected:
    void SetUp() override
    {
        OnlineTest::SetUp();
        dir.mkdirs("d");
        enterHome(dir.path);
        theConfiguration.appendText("loginTimeout = 60");
        createPlayers();
        broadcasts().clear();
        playerBroadcastHook = [](const uint8_t* z) { broadcasts().push_back({{z, z + Zacket::length(z)}}); };
        playerSendHook = [](int, const uint8_t*) {};
        playerServices = PlayerServices();
        playerServices.setStatusNotice = [](int, int, int, int) {};
        initTransceivers();
        advance(0);
    }
    void TearDown() override
    {
        resetTransceiversForTest();  // while the hooks still record
        playerBroadcastHook = nullptr;
        playerSendHook = nullptr;
        playerServices = PlayerServices();
        OnlineTest::TearDown();
    }
    static std::vector<Broadcast>& broadcasts()
    {
        static std::vector<Broadcast> list;
        return list;
    }
    static void seat(int id, int subId, const char* name, int flags)
    {
        players[id].subId = subId;
        snprintf(players[id].name, sizeof players[id].name, "%s", name);
        players[id].flags = flags;
    }
    std::string windowText() { return bodyText(dialogOf(messageBoxSerial)); }
    bool readyFlagsStarted() const
    {
        for (const Broadcast& b : broadcasts())
            if (b.bytes.size() == 8 && b.bytes[1] == 110 && b.bytes[4] == 0 && b.bytes[5] == 0 && b.bytes[6] == 0 &&
                b.bytes[7] == 0x80)
                return true;
        return false;
    }
};

constexpr int IN = PF_LOGGED_IN | PF_EVER_LOGGED_IN;

}  // namespace

TEST_F(LoginWindowTest, EachPlayerShowsHowFarItsLoginHasCome)
{
    server = boss = 0;
    startLocalLoopback();
    seat(1, 101, "Ready", IN | PF_READY);
    seat(2, 102, "Moving", IN);
    seat(3, 103, "Lost", PF_EVER_LOGGED_IN | PF_DISCONNECTED);
    seat(4, 104, "Between", PF_EVER_LOGGED_IN);
    seat(5, 105, "Waiting", 0);
    seat(6, 0, "NoSeat", IN);
    TraceCapture trace;
    loginStatusWindow(1);
    EXPECT_NE(trace.text().find("login status timer start\n"), std::string::npos);
    EXPECT_TRUE(isLoginStatusTimerRunning());
    // Readings half a second off the whole seconds: the countdown truncates.
    advance(0.5);
    int serial = loginStatusWindow(0);
    ASSERT_NE(serial, 0);
    std::string text = windowText();
    EXPECT_NE(text.find("Starting Game"), std::string::npos) << text;
    size_t at = 0;
    for (const char* line : {"Ready: Ready", "Moving: Transferring", "Lost: Disconnected", "Between: Pending",
                             "Waiting: Connecting"}) {
        size_t found = text.find(line, at);
        EXPECT_NE(found, std::string::npos) << line << " in " << text;
        if (found != std::string::npos)
            at = found;
    }
    EXPECT_EQ(text.find("NoSeat"), std::string::npos);
    EXPECT_NE(text.find("Time Remaining: 59"), std::string::npos) << text;
    EXPECT_TRUE(captions(dialogOf(serial)).empty());

    advance(25.0);
    loginStatusWindow(0);
    EXPECT_NE(windowText().find("Time Remaining: 34"), std::string::npos) << windowText();

    // Past the deadline a client waits on, with the offer to abort.
    advance(40);
    loginStatusWindow(0);
    EXPECT_NE(windowText().find("Time Remaining: 0"), std::string::npos);
    EXPECT_NE(windowText().find("There may be Internet traffic"), std::string::npos);
    ASSERT_EQ(captions(dialogOf(messageBoxSerial)), (std::vector<std::string>{"Abort"}));
    EXPECT_EQ(dialogOf(messageBoxSerial)->buttons[0].command, Cmd::LeaveBattle);
    EXPECT_EQ(battleOutcome, 0);

    // The server's link closing ends the wait.
    closeTransceiver(GAME_SERVER_ID);
    loginStatusWindow(0);
    EXPECT_EQ(battleOutcome, 4);
    EXPECT_EQ(battleOver, 1);
    EXPECT_FALSE(isLoginStatusTimerRunning());
    Gump::flushKillList();
    EXPECT_EQ(dialogOf(serial), nullptr);
}

// With one of three players never connecting, the game server offers Start
// from 11 s into the wait and starts by itself after 60 s.
TEST_F(LoginWindowTest, TheServerOffersStartThenStartsAlone)
{
    server = 1;
    boss = 0;
    setMyPlayerId(1, 1);
    seat(1, 101, "Me", IN | PF_READY);
    seat(2, 102, "Friend", IN | PF_READY);
    seat(3, 103, "Absent", 0);
    players[3].flags = 0;
    loginStatusWindow(1);
    loginStatusWindow(0);
    EXPECT_NE(windowText().find("Becoming Server"), std::string::npos) << windowText();
    advance(9.5);
    loginStatusWindow(0);
    EXPECT_TRUE(captions(dialogOf(messageBoxSerial)).empty()) << "9.5 s into the wait";
    advance(1.0);
    loginStatusWindow(0);
    ASSERT_EQ(captions(dialogOf(messageBoxSerial)), (std::vector<std::string>{"Start"}));
    EXPECT_EQ(dialogOf(messageBoxSerial)->buttons[0].command, Cmd::ServerForceBattleStart);
    EXPECT_NE(windowText().find("Some players are not connected"), std::string::npos);
    EXPECT_FALSE(readyFlagsStarted());

    advance(49.0);
    loginStatusWindow(0);
    EXPECT_FALSE(readyFlagsStarted()) << "59.5 s";
    int serial = messageBoxSerial;
    advance(0.5);
    loginStatusWindow(0);
    EXPECT_TRUE(readyFlagsStarted());
    EXPECT_FALSE(isLoginStatusTimerRunning());
    EXPECT_EQ(battleOver, 0);
    EXPECT_EQ(players[3].subId, INVALID_SUBSCRIBER_ID) << "the player who never came loses its seat";
    EXPECT_EQ(players[2].subId, 102);
    Gump::flushKillList();
    EXPECT_EQ(dialogOf(serial), nullptr);
    EXPECT_EQ(TestDir::readFile(dir / "d/!state.dat").size(), 944u) << "the state file is written at the start";
}

TEST_F(LoginWindowTest, TheServerStartsAtOnceWhenAllAreReadyAndAbortsWhenAlone)
{
    server = 1;
    boss = 0;
    setMyPlayerId(1, 1);
    seat(1, 101, "Me", IN | PF_READY);
    seat(2, 102, "Friend", IN | PF_READY);
    seat(3, 103, "Dropped", PF_EVER_LOGGED_IN | PF_DISCONNECTED);
    loginStatusWindow(1);
    loginStatusWindow(0);
    EXPECT_TRUE(readyFlagsStarted());
    EXPECT_FALSE(isLoginStatusTimerRunning());

    // Alone at the deadline: nobody to play with.
    broadcasts().clear();
    createPlayers();
    seat(1, 101, "Me", IN | PF_READY);
    seat(2, 102, "Late", PF_EVER_LOGGED_IN);
    loginStatusWindow(1);
    advance(60);
    loginStatusWindow(0);
    EXPECT_FALSE(readyFlagsStarted());
    EXPECT_EQ(battleOutcome, 4);
    EXPECT_FALSE(isLoginStatusTimerRunning());

    // A server that took the battle over starts even alone.
    battleOutcome = 0;
    reconnectingToNewServer = 1;
    loginStatusWindow(1);
    advance(60);
    loginStatusWindow(0);
    EXPECT_TRUE(readyFlagsStarted());
    EXPECT_EQ(battleOutcome, 0);
}

// A client starts when the server's ready mask arrives; that counts a battle.
TEST_F(LoginWindowTest, AClientStartsWhenThePhaseIsMarkedComplete)
{
    server = boss = 0;
    startLocalLoopback();
    setMyPlayerId(2, 2);
    coreDataKnown = 1;
    myCoreData()->gamesPlayed = 4;
    seat(2, 102, "Me", IN);
    loginStatusWindow(1);
    loginStatusWindow(0);
    int serial = messageBoxSerial;
    ASSERT_NE(dialogOf(serial), nullptr);
    markLoginPhaseComplete();
    battleOver = 1;
    loginStatusWindow(0);
    EXPECT_FALSE(isLoginStatusTimerRunning());
    EXPECT_EQ(battleOver, 0);
    EXPECT_EQ(myCoreData()->gamesPlayed, 5);
    EXPECT_EQ(isLoginPhaseComplete(), 0);
    Gump::flushKillList();
    EXPECT_EQ(dialogOf(serial), nullptr);
    // Once over, the window stays shut, and a later ready mask (they go on
    // arriving) neither counts another battle nor, with the server's link
    // gone, leaves the battle.
    EXPECT_EQ(loginStatusWindow(0), 0);
    markLoginPhaseComplete();
    closeTransceiver(GAME_SERVER_ID);
    EXPECT_EQ(loginStatusWindow(0), 0);
    EXPECT_EQ(myCoreData()->gamesPlayed, 5);
    EXPECT_EQ(battleOutcome, 0);
    EXPECT_EQ(battleOver, 0);
    startLocalLoopback();

    // A rejoin after a server loss is not another battle.
    reconnectingToNewServer = 1;
    loginStatusWindow(1);
    markLoginPhaseComplete();
    loginStatusWindow(0);
    EXPECT_EQ(myCoreData()->gamesPlayed, 5);
}

TEST_F(LoginWindowTest, TheTransferMessageNamesWhatIsTransferred)
{
    struct Case {
        int single, rejoining;
        const char* text;
    } cases[] = {
        {1, 0, "Starting Mission..."},
        {0, 1, "Reconnecting to new Game Server. Transferring."},
        {0, 0, "Connected to server  - Transferring."},
    };
    for (const Case& c : cases) {
        inSingle = c.single;
        reconnectingToNewServer = c.rejoining;
        showTransferMessage();
        EXPECT_NE(windowText().find(c.text), std::string::npos) << windowText();
        closeMessageBox();
        Gump::flushKillList();
    }
}
