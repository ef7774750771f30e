// Heartbeats of a running battle on a hand-driven clock: when they go out,
// when a silent peer gets a notice, and when a client gives its game
// server up; and the battle counters of the core data.
#include <algorithm>
#include <memory>

#include "localFiles_fixture.h"
#include "tests/support/fakeClock.h"

namespace {

class HeartbeatTest : public LocalFilesTest {
protected:
    std::unique_ptr<FakeClock> clock;

    void SetUp() override
    {
        LocalFilesTest::SetUp();
        clock = std::make_unique<FakeClock>(1000.0);
        FullTime::frameStep();
        initTransceivers();
        curState.state = S_BATT_RUNNING;
        allowReconnectToggle = 6;
    }
    void TearDown() override
    {
        resetTransceiversForTest();
        allowReconnectToggle = 6;
        clock.reset();
        LocalFilesTest::TearDown();
    }
    // One frame after `seconds` more.
    void frame(double seconds = 0)
    {
        clock->advance(seconds);
        FullTime::frameStep();
        battleTimers();
    }
    int heartbeatsSentTo(int link) const
    {
        int n = 0;
        for (const SentZacket& z : sent())
            n += z.link == link && z.bytes.size() == 5 && z.bytes[1] == 100;
        return n;
    }
    bool shown(int kind, int playerId) const
    {
        for (const Notice& n : notices())
            if (n.kind == kind && n.playerId == playerId && n.show)
                return true;
        return false;
    }
    // I am player 5 in a battle that player 2 serves; player 3 is next.
    void joinAsClient()
    {
        server = boss = 0;
        seat(2, 7002, "Hosta", "10.0.0.2", PF_LOGGED_IN | PF_EVER_LOGGED_IN | 0x8);
        seat(3, 7003, "Thirza", "10.0.0.3", PF_LOGGED_IN | PF_EVER_LOGGED_IN);
        seat(5, 7005, "Quinn", "10.0.0.5", PF_LOGGED_IN | PF_EVER_LOGGED_IN);
        setMyPlayerId(5, 5);
        mySubId = 7005;
        startLocalLoopback();
        ASSERT_TRUE(isTransceiverOpen(GAME_SERVER_ID));
    }
};

}  // namespace

TEST_F(HeartbeatTest, OnlyLinkIdsZeroToTwentyOneKeepAHeartbeat)
{
    for (int id : {-1, -31, 22, 1000})
        handleHeartbeat(id);
    for (int id = 0; id < HEARTBEAT_RECORDS; ++id)
        EXPECT_FALSE(lastHeartbeat(id, nullptr, nullptr)) << id;
    clock->advance(2.7);
    FullTime::frameStep();
    handleHeartbeat(0);
    handleHeartbeat(21);
    int seconds = 0, frameNo = -1;
    ASSERT_TRUE(lastHeartbeat(21, &seconds, &frameNo));
    EXPECT_EQ(seconds, 1002);
    EXPECT_EQ(frameNo, frameCounter);
    EXPECT_TRUE(lastHeartbeat(0, nullptr, nullptr));
    clearHeartbeat(21);
    EXPECT_FALSE(lastHeartbeat(21, nullptr, nullptr));
    clearAllHeartbeats();
    EXPECT_FALSE(lastHeartbeat(0, nullptr, nullptr));
}

// A client sends every 10 s, the game server every 3 s; outside the running
// battle the next one is always a second away.
TEST_F(HeartbeatTest, HeartbeatsGoOutAtTheirPeriods)
{
    joinAsClient();
    frame();
    EXPECT_EQ(heartbeatsSentTo(GAME_SERVER_ID), 1);
    frame(9.9);
    EXPECT_EQ(heartbeatsSentTo(GAME_SERVER_ID), 1);
    frame(0.1);
    EXPECT_EQ(heartbeatsSentTo(GAME_SERVER_ID), 2);

    sent().clear();
    resetTransceiversForTest();
    server = boss = 1;
    curState.state = S_BATT_REPLY;
    for (int i = 0; i < 5; ++i)
        frame(0.5);
    EXPECT_EQ(heartbeatsSentTo(-1), 0);
    curState.state = S_BATT_RUNNING;
    frame(0.5);
    EXPECT_EQ(heartbeatsSentTo(-1), 0) << "due a second after the battle began";
    frame(0.5);
    EXPECT_EQ(heartbeatsSentTo(-1), 1);
    frame(2.9);
    EXPECT_EQ(heartbeatsSentTo(-1), 1);
    frame(0.1);
    EXPECT_EQ(heartbeatsSentTo(-1), 2);
}

// The client's notice after 8 s of silence; with link 9 still open the
// rejoin waits for more than 20 s and 21 frames, whichever comes last.
TEST_F(HeartbeatTest, ASilentServerIsNoticedThenGivenUp)
{
    struct Case {
        const char* what;
        double seconds;  // of silence, reached in the third frame after the heartbeat
        int frames;      // drawn since the heartbeat in all
        bool rejoined;
    } cases[] = {
        {"20 s and plenty of frames", 20.9, 40, false},
        {"21 s but 3 frames", 21.0, 3, false},
        {"21 s and 20 frames", 21.0, 20, false},
        {"21 s and 21 frames", 21.0, 21, true},
    };
    for (const Case& c : cases) {
        createPlayers();
        resetTransceiversForTest();
        initTransceivers();
        reqState = StateRecord();
        notices().clear();
        battleOver = 0;
        joinAsClient();
        handleHeartbeat(GAME_SERVER_ID);
        EXPECT_TRUE(std::find(notices().begin(), notices().end(), Notice{1, 0, 0, 0}) != notices().end())
            << "a heartbeat takes the server's notice away";
        frame(8.0);
        EXPECT_FALSE(shown(1, 0)) << c.what << ": 8 s is not yet silence";
        frame(1.0);
        EXPECT_TRUE(shown(1, 0)) << c.what;
        frame(c.seconds - 9.0);
        for (int i = 3; i < c.frames; ++i)
            frame();
        EXPECT_EQ(reqState.state == S_BATT_INIT, c.rejoined) << c.what;
        if (c.rejoined) {
            EXPECT_STREQ(reqState.gameServerAddress, "10.0.0.3");
            EXPECT_EQ(players[2].flags & (PF_LOGGED_IN | PF_DISCONNECTED), PF_DISCONNECTED);
            EXPECT_FALSE(isTransceiverOpen(GAME_SERVER_ID));
        }
    }
}

TEST_F(HeartbeatTest, AClosedServerLinkIsGivenUpAtOnceOnlyAfterAHeartbeat)
{
    joinAsClient();
    closeTransceiver(GAME_SERVER_ID);
    frame(30);
    EXPECT_EQ(reqState.state, S_INVALID) << "no heartbeat ever came";
    handleHeartbeat(GAME_SERVER_ID);
    allowReconnectToggle = 0;
    frame(1);
    EXPECT_EQ(reqState.state, S_INVALID) << "rejoining is switched off";
    allowReconnectToggle = 6;
    frame(0.1);
    EXPECT_EQ(reqState.state, S_BATT_INIT);

    // While rejoining, the silence is not the old server's.
    reqState = StateRecord();
    notices().clear();
    battleOver = 0;
    handleHeartbeat(GAME_SERVER_ID);
    reconnectingToNewServer = 1;
    frame(40);
    EXPECT_FALSE(shown(1, 0));
    EXPECT_EQ(reqState.state, S_INVALID);
}

// The game server notices every logged-in player silent for more than 15 s
// (never itself, never one that sent nothing); a heartbeat takes it away.
TEST_F(HeartbeatTest, TheServerNoticesSilentPlayers)
{
    server = boss = 1;
    setMyPlayerId(1, 1);
    seat(1, 11, "Me", "", PF_LOGGED_IN);
    seat(2, 12, "Two", "", PF_LOGGED_IN);
    seat(3, 13, "Three", "", PF_LOGGED_IN);
    seat(4, 14, "Quiet", "", PF_LOGGED_IN);
    seat(6, 16, "Gone", "", PF_EVER_LOGGED_IN);
    for (int id : {1, 2, 3, 6})
        handleHeartbeat(id);
    EXPECT_TRUE(std::find(notices().begin(), notices().end(), Notice{2, 2, 0, 0}) != notices().end());
    frame(10);
    handleHeartbeat(3);
    frame(5);
    EXPECT_TRUE(notices().empty() || !shown(2, 2)) << "15 s is not yet silence";
    frame(1);
    EXPECT_TRUE(shown(2, 2));
    EXPECT_FALSE(shown(2, 3));
    EXPECT_FALSE(shown(2, 1)) << "never the server itself";
    EXPECT_FALSE(shown(2, 4)) << "nothing came from it yet";
    EXPECT_FALSE(shown(2, 6)) << "no longer present";
}

// The counters stay between 0 and 32700; a start shows "Game started!" and
// is saved with the fort.
TEST_F(HeartbeatTest, TheBattleCountersStayInTheirBounds)
{
    struct Case {
        int played, completed;
        int playedAfterStart, playedAfterUndo, completedAfterRetreat;
    } cases[] = {
        {0, 0, 1, 0, 1},
        {5, 2, 6, 5, 3},
        {32699, 32699, 32700, 32699, 32700},
        {32700, 32700, 32700, 32699, 32700},
        {0, 40000, 1, 0, 32700},
    };
    inBattleMode = 1;
    setMyPlayerId(1, 1);
    Template& t = templates[1];
    t.create((dir / "Keep.qf").c_str(), 0);
    coreDataKnown = 1;
    for (const Case& c : cases) {
        CoreData* cd = myCoreData();
        cd->gamesPlayed = (uint16_t)c.played;
        cd->gamesCompleted = (uint16_t)c.completed;
        notices().clear();
        countBattleStart();
        EXPECT_EQ(cd->gamesPlayed, c.playedAfterStart) << c.played;
        EXPECT_TRUE(shown(9, 1));
        undoBattleStart();
        EXPECT_EQ(cd->gamesPlayed, c.playedAfterUndo) << c.played;
        countRetreat();
        EXPECT_EQ(cd->gamesCompleted, c.completedAfterRetreat) << c.completed;
        EXPECT_TRUE(shown(10, 1));
    }
    // A zero count is not taken below zero.
    myCoreData()->gamesPlayed = 0;
    undoBattleStart();
    EXPECT_EQ(myCoreData()->gamesPlayed, 0);
    // The last start is in the fort's file.
    myCoreData()->gamesPlayed = 41;
    countBattleStart();
    t.close();
    Template& u = templates[1];
    u.open((dir / "Keep.qf").c_str());
    ASSERT_TRUE(u.isOpen());
    myCoreData()->gamesPlayed = 0;
    u.readCoreData(0);
    EXPECT_EQ(myCoreData()->gamesPlayed, 42);
}

// In battle mode the state file is written every 10 s of real time.
TEST_F(HeartbeatTest, TheStateFileIsWrittenEveryTenSeconds)
{
    const std::string path = statePath();
    setNextStateSave(0);
    stateFileTimer();
    EXPECT_EQ(access(path.c_str(), F_OK), -1) << "only in battle mode";
    inBattleMode = 1;
    seat(3, 3, "A", "", PF_LOGGED_IN);
    stateFileTimer();
    EXPECT_EQ(TestDir::readFile(path).size(), 944u);
    removeFile(path.c_str());
    clock->advance(9.9);
    stateFileTimer();
    EXPECT_EQ(access(path.c_str(), F_OK), -1);
    clock->advance(0.1);
    stateFileTimer();
    EXPECT_EQ(access(path.c_str(), F_OK), 0);
    setNextStateSave(0);
}

// Leaving a network battle: in the opening period the start is taken back,
// later a retreat is counted; leaving for the fort (2, 3) or a game against
// computer players only counts nothing.
TEST_F(HeartbeatTest, LeavingABattleTakesTheStartBackOrCountsARetreat)
{
    struct Case {
        const char* what;
        int param;
        int single;
        double captureEndsIn;  // seconds from now; 0: no opening period
        int played, completed;
    } cases[] = {
        {"in the opening period", 1, 0, 30, 4, 2},
        {"after it", 1, 0, 0, 5, 3},
        {"after it, by running out", 9, 0, -1, 5, 3},
        {"back to the fort", 2, 0, 0, 5, 2},
        {"for the lobby", 3, 0, 30, 5, 2},
        {"against computer players", 1, 1, 30, 5, 2},
    };
    setMyPlayerId(1, 1);
    coreDataKnown = 1;
    for (const Case& c : cases) {
        inBattleMode = 1;
        inSingle = c.single;
        myCoreData()->gamesPlayed = 5;
        myCoreData()->gamesCompleted = 2;
        earlyCaptureTimer = c.captureEndsIn == 0 ? 0 : FullTime::realTime() + c.captureEndsIn;
        countBattleLeave(c.param);
        EXPECT_EQ(myCoreData()->gamesPlayed, c.played) << c.what;
        EXPECT_EQ(myCoreData()->gamesCompleted, c.completed) << c.what;
    }
    earlyCaptureTimer = 0;
    inSingle = 0;
}
