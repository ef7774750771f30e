// The client state machine on a world of recorders: the screens, the world
// resets and the fort builder only write into a log, while the links are
// the real link table's (in-process zlocal links) and the clock is a fake.
#include <gtest/gtest.h>

#include "core/deck.h"
#include "core/fortSpec.h"
#include "core/template.h"

#include <string>
#include <vector>

#include "core/Player.h"
#include "core/Squid.h"
#include "core/squid.h"
#include "display/Renderer.h"
#include "display/soundProcess.h"
#include "net/battleOptions.h"
#include "net/loginStatus.h"
#include "net/zacket/netclock.h"
#include "shell/FullTime.h"
#include "world/Damageable.h"
#include "net/serverboard.h"
#include "net/state.h"
#include "net/zacket/ztrans.h"
#include "netFixture.h"
#include "onlineFixture.h"
#include "screens/commands.h"
#include "screens/ubergump.h"
#include "shell/ConfigInterface.h"
#include "shell/config.h"
#include "shell/options.h"
#include "tests/support/fakeClock.h"

namespace {

std::vector<std::string>& serviceLog()
{
    static std::vector<std::string> log;
    return log;
}

int& openDialog()
{
    static int serial = 0;
    return serial;
}

int& moviePlaying()
{
    static int playing = 0;
    return playing;
}

void note(const std::string& what) { serviceLog().push_back(what); }

void installRecorders()
{
    stateServices.message = [](const char* t) { note(std::string("message:") + t); };
    stateServices.closeMessage = [] { note("closeMessage"); };
    stateServices.tell = [](const char* page) {
        note(std::string("tell:") + page);
        return openDialog() = 77;
    };
    stateServices.dialogShown = [](int serial) { return serial != 0 && serial == openDialog() ? 1 : 0; };
    stateServices.palette = [](const char* key) { note(std::string("palette:") + key); };
    stateServices.music = [](const char* song) { note(std::string("music:") + song); };
    stateServices.splash = [] { note("splash"); };
    stateServices.playMovie = [](const char* name) {
        note(std::string("movie:") + name);
        moviePlaying() = 1;
        return 1;
    };
    stateServices.moviePlaying = [] { return moviePlaying(); };
    stateServices.modeChange = [](int mode) { note("modeChange:" + std::to_string(mode)); };
    stateServices.chatBar = [](int show) { note("chatBar:" + std::to_string(show)); };
    stateServices.command = [](uint32_t, intptr_t, intptr_t) { note("command"); };
    stateServices.resetWorld = [] { note("resetWorld"); };
    stateServices.buildFort = [](int state) { note("buildFort:" + std::string(stateName(state))); };
    stateServices.startProgram = [](const char* path, const char* arg) {
        note(std::string("start:") + path + " " + arg);
        return 0;
    };
    stateServices.multiplayerOptions = [] { note("multiplayerOptions"); };
}

class StateTest : public OnlineTest<NetTest> {
protected:
    void SetUp() override
    {
        OnlineTest::SetUp();
        clock = new FakeClock(1000.0);
        serviceLog().clear();
        openDialog() = 0;
        moviePlaying() = 0;
        installRecorders();
        theConfiguration.clear();
        theConfiguration.set("intro", "1");
        theConfiguration.set("WelcomeGiven", "1");
        savedLan = useIPAsLanProtocol;
        // The entries reset the view of the renderer when there is one; the
        // renderer other tests set up stays as they left it.
        savedRenderer = theRenderer;
        theRenderer = nullptr;
        savedSpill = spillMask;
        savedAmbient = nextAmbientTime;
        if (!players)
            createPlayers();
        // A player squid another test left in the table is not ours.
        for (int id = 0; id < MAX_PLAYERS; ++id)
            players[id].playerSquidSid = 0;
        setMyPlayerId(0, 0);
    }
    void TearDown() override
    {
        useIPAsLanProtocol = savedLan;
        theRenderer = savedRenderer;
        spillMask = savedSpill;
        nextAmbientTime = savedAmbient;
        backgroundName[0] = 0;
        netClockStop();
        setMyPlayerId(0, 0);
        delete clock;
        OnlineTest::TearDown();
    }

    // My fort is open (in memory, never saved), as start-up leaves it
    // before the lobby or a battle is entered: the entries that read it
    // create no fort of their own.
    static void openMyFortAsStartUpDoes()
    {
        snprintf(curFort, sizeof curFort, "StateFort");
        templates[1].create("StateFort", 1);
    }

    // Enters a state as a zacket handler does.
    static void enter(int state)
    {
        nextState.state = state;
        stateUpdate();
    }
    static bool logged(const std::string& what)
    {
        for (const std::string& s : serviceLog())
            if (s == what)
                return true;
        return false;
    }
    static int countLogged(const std::string& what)
    {
        int n = 0;
        for (const std::string& s : serviceLog())
            n += s == what;
        return n;
    }

    // A zlocal listener on a port of its own, and a link of the table that
    // connects to it (accepted, or left waiting when `accept` is false).
    int listen()
    {
        static int nextPort = 41000;
        int port = nextPort++;
        listener = new ListeningTransceiver("zlocal,*:0,s", port, 4096);
        listeners.push_back(listener);
        return port;
    }
    void openLink(int id, bool accept = true)
    {
        int port = listen();
        char text[64];
        snprintf(text, sizeof text, "zlocal,*:%d,c", port);
        auto* link = new Transceiver(id, text, 4096);
        setTransceiver(id, link);
        if (accept) {
            listener->receive();
            link->receive();
        }
    }
    void TearDownListeners()
    {
        for (ListeningTransceiver* l : listeners)
            releaseTransceiver(l);
        listeners.clear();
    }

    FakeClock* clock = nullptr;
    int savedLan = 0;
    Renderer* savedRenderer = nullptr;
    uint32_t savedSpill = 0;
    double savedAmbient = 0;
    ListeningTransceiver* listener = nullptr;
    std::vector<ListeningTransceiver*> listeners;

public:
    ~StateTest() override { TearDownListeners(); }
};

// Entry actions that only move the machine: what each chains (the state in
// force after the update) and what it asks for the next frame.
TEST_F(StateTest, EntryActionsChainAndRequestAsTheirStatesSay)
{
    struct Case {
        int state;
        int endsIn;     // curState after the update
        int requested;  // reqState afterwards
        const char* shown;
    } cases[] = {
        {S_BATT_LOGIN_DENIED, S_BATT_LOGIN_DENIED, S_FORT_BLANK, "message:Login to server denied."},
        {S_BATT_RECONNECT_REPLY, S_BATT_RUNNING, S_INVALID, nullptr},
        {S_BATT_RECONNECT_DENIED, S_BATT_RECONNECT_DENIED, S_FORT_BLANK, nullptr},
        {S_META_UNCONNECTED, S_META_UNCONNECTED, S_FORT_BLANK, "message:Failed to connect."},
        {S_META_ROOT_REPLY, S_META_CHAL_CONNECT, S_META_CHAL_AWAITING_CONNECT, "message:Contacting Challenge Server."},
        {S_META_CHAL_MOVE_REPLY, S_META_CHAL_CONNECTED_MONITOR, S_FORT_BLANK,
         "message:Challenge Server connection lost."},
        {S_BATT_RUNNING, S_BATT_RUNNING, S_INVALID, nullptr},
        {S_FORT_RUNNING, S_FORT_RUNNING, S_INVALID, nullptr},
        {S_VERSION_DIFF, S_VERSION_DIFF, S_INVALID, nullptr},
        {S_GAME_INTRO_DONE, S_FORT_BLANK, S_FORT_RUNNING, "tell:Blank"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(stateName(c.state));
        serviceLog().clear();
        nextState.reconnecting = 1;
        reqState.reconnecting = 1;
        enter(c.state);
        EXPECT_EQ(curState.state, c.endsIn);
        EXPECT_EQ(reqState.state, c.requested);
        EXPECT_EQ(pendState.state, S_INVALID);
        EXPECT_EQ(nextState.state, S_INVALID);
        if (c.shown) {
            EXPECT_TRUE(logged(c.shown)) << testing::PrintToString(serviceLog());
        }
        if (c.state == S_BATT_LOGIN_DENIED) {
            EXPECT_EQ(reqState.reconnecting, 0);
        }
        reqState.state = S_INVALID;
        resetTransceiversForTest();
        online::clearFlags();
    }
    EXPECT_TRUE(assertions().empty()) << testing::PrintToString(assertions());
}

TEST_F(StateTest, StatesOutsideTheMachineAndTheNeverEnteredOneFailTheirAssertion)
{
    for (int state : {(int)S_FORT_CHECK_STATE, (int)NUM_CLIENT_STATES, -1}) {
        assertions().clear();
        enter(state);
        ASSERT_EQ(assertions().size(), 1u) << state;
        EXPECT_NE(assertions()[0].find("'0'"), std::string::npos) << assertions()[0];
    }
    // A second chain while one is pending.
    assertions().clear();
    setPendState(S_FORT_BLANK);
    setPendState(S_FORT_RUNNING);
    ASSERT_EQ(assertions().size(), 1u);
    EXPECT_NE(assertions()[0].find("pendState.state == S_INVALID"), std::string::npos);
    pendState.state = S_INVALID;
}

// The login reply enters S_BATT_REPLY from the handler; S_BATT_RUNNING
// follows within the same update.
TEST_F(StateTest, ALoginReplyRunsTheReplyAndTheRunningStateInOneUpdate)
{
    openMyFortAsStartUpDoes();
    openLink(GAME_SERVER_ID);
    inBattleMode = 1;
    connectDeadline = 1005.0;
    enter(S_BATT_REPLY);
    EXPECT_EQ(curState.state, S_BATT_RUNNING);
    EXPECT_EQ(prevState.state, S_BATT_REPLY);
    EXPECT_EQ(connectDeadline, 0);
    EXPECT_TRUE(logged("closeMessage"));
    EXPECT_TRUE(logged("modeChange:3"));
    EXPECT_EQ(reqState.state, S_INVALID);
}

// Without its game server the battle does not start running only to drop
// the request for the fort in the same update.
TEST_F(StateTest, AReplyWithoutTheGameServerLinkGoesBackToTheFort)
{
    openMyFortAsStartUpDoes();
    inBattleMode = 1;
    battleAward = 90;
    enter(S_BATT_REPLY);
    EXPECT_EQ(curState.state, S_BATT_REPLY);
    EXPECT_EQ(reqState.state, S_FORT_BLANK);
    EXPECT_EQ(battleAward, 0);
}

TEST_F(StateTest, TheLastRequestOfAFrameWins)
{
    requestFortBlank();
    requestFortMetaInit();
    EXPECT_EQ(isStateRequested(), 1);
    pumpState();
    EXPECT_EQ(curState.state, S_FORT_META_INIT);
    EXPECT_EQ(countLogged("resetWorld"), 1) << "only one mode switch runs";
    EXPECT_FALSE(logged("buildFort:S_FORT_BLANK"));
    EXPECT_TRUE(logged("buildFort:S_FORT_META_INIT"));
    // Without a result the multiplayer options open.
    EXPECT_TRUE(logged("multiplayerOptions"));
    // Nothing requested: the pump enters nothing.
    serviceLog().clear();
    pumpState();
    EXPECT_TRUE(serviceLog().empty());
}

TEST_F(StateTest, RequestsWriteTheirStateAndParameters)
{
    requestGameStartup();
    EXPECT_EQ(reqState.state, S_GAME_STARTUP);
    EXPECT_EQ(reqState.playIntro, 0);
    requestPlayIntro();
    EXPECT_EQ(reqState.state, S_GAME_INIT);
    EXPECT_EQ(reqState.playIntro, 1);
    requestRootConnect();
    EXPECT_EQ(reqState.state, S_META_ROOT_CONNECT);
    requestFortInit();
    EXPECT_EQ(reqState.state, S_FORT_INIT);
    inFortMode = 1;
    theConfiguration.set("curServer", "-1");
    requestMetaInit(0);
    EXPECT_EQ(reqState.state, S_META_INIT);
    EXPECT_EQ(reqState.serverNum, -1);
}

// Start-up: the title pictures, then the blank fort; on the very first run
// ("intro" 0) the introduction plays first and the fort follows it.
TEST_F(StateTest, StartUpRunsIntoTheBlankFortAndTheFirstRunPlaysTheIntroFirst)
{
    theConfiguration.set("introMovie", "d/intro.avi");
    theConfiguration.set("intro", "0");
    requestGameStartup();
    pumpState();
    EXPECT_TRUE(logged("splash"));
    EXPECT_TRUE(logged("movie:d/intro.avi"));
    EXPECT_EQ(curState.state, S_GAME_INTRO);
    EXPECT_EQ(configInt("intro"), 1);
    EXPECT_EQ(inFortMode, 1);
    EXPECT_EQ(reqState.state, S_GAME_INTRO) << "the intro polls once a frame";
    pumpState();
    EXPECT_EQ(curState.state, S_GAME_INTRO);
    moviePlaying() = 0;
    pumpState();
    EXPECT_EQ(curState.state, S_FORT_BLANK);
    EXPECT_EQ(reqState.state, S_FORT_RUNNING);
    EXPECT_TRUE(logged("tell:Blank"));
    EXPECT_TRUE(logged("palette:fortPal"));
    EXPECT_TRUE(logged("music:ser22.mus"));
    // The fort mode's links: link 9 runs to this machine's own listener.
    EXPECT_EQ(isTransceiverOpen(GAME_SERVER_ID), 1);
    EXPECT_NE(listeningZLocalLink(), nullptr);
    EXPECT_EQ(server, 1);
    EXPECT_EQ(boss, 1);
    EXPECT_EQ(inEditorMode, 0);
    EXPECT_EQ(myPlayerId(), 1);
    pumpState();
    EXPECT_EQ(curState.state, S_FORT_RUNNING);
    EXPECT_EQ(prevState.state, S_FORT_BLANK);
    EXPECT_FALSE(isStateRequested());
}

// Without a movie to play the first run does not ask for the introduction
// again and again within one update.
TEST_F(StateTest, AFirstRunWithoutAnIntroMovieGoesOnToTheFort)
{
    theConfiguration.set("intro", "0");
    enter(S_FORT_BLANK);
    EXPECT_EQ(curState.state, S_FORT_BLANK);
    EXPECT_EQ(prevState.state, S_GAME_INTRO_DONE);
    EXPECT_EQ(reqState.state, S_FORT_RUNNING);
    EXPECT_EQ(configInt("intro"), 1);
    EXPECT_EQ(countLogged("resetWorld"), 2) << "the intro's mode switch and the fort's";
}

TEST_F(StateTest, FortEntriesSetTheirModesAndPagesByKind)
{
    struct Case {
        int state;
        int outcome;
        int editMode;
        const char* page;
        const char* background;
    } cases[] = {
        {S_FORT_INIT, 0, 1, nullptr, ""},
        {S_FORT_CREATE, 0, 1, nullptr, ""},
        {S_FORT_BLANK, 1, 0, "tell:Blank", "victory"},
        {S_FORT_META_INIT, 2, 0, "tell:BattleOver2", "defeat"},
        {S_FORT_META_INIT, 3, 0, "tell:BattleOver3", "titleMenu"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(stateName(c.state));
        serviceLog().clear();
        battleOutcome = c.outcome;
        enter(c.state);
        EXPECT_EQ(inFortMode, 1);
        EXPECT_EQ(inEditorMode, c.editMode);
        EXPECT_EQ(inSingle, c.editMode);
        EXPECT_EQ(noProducerNeeded, c.editMode);
        EXPECT_EQ(fullDeck, c.editMode) << "the editor offers and keeps every piece";
        EXPECT_EQ(battleOutcome, 0);
        EXPECT_STREQ(backgroundName, c.background);
        EXPECT_EQ(isTransceiverOpen(GAME_SERVER_ID), 1);
        if (c.page) {
            EXPECT_TRUE(logged(c.page)) << testing::PrintToString(serviceLog());
        }
        EXPECT_EQ(reqState.state, c.state == S_FORT_META_INIT ? S_INVALID : S_FORT_RUNNING);
        EXPECT_EQ(countLogged("modeChange:1"), 2);
        reqState.state = S_INVALID;
    }
    EXPECT_TRUE(assertions().empty()) << testing::PrintToString(assertions());
}

// leaveMode closes exactly its set of links.
TEST_F(StateTest, LeavingAModeClosesExactlyItsLinks)
{
    struct Case {
        int keepBattleLinks;
        int hosting;
        std::vector<int> kept;
    } cases[] = {
        {0, 0, {}},
        {1, 0, {9, 12, 13}},
        {1, 1, {1, 2, 3, 4, 5, 6, 7, 8, 12, 13}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keepBattleLinks * 10 + c.hosting);
        server = 1;
        for (int id = 1; id <= 13; ++id)
            openLink(id, false);
        hostingFromList = c.hosting;
        leaveMode(c.keepBattleLinks);
        std::vector<int> left;
        for (int id = 1; id <= 13; ++id)
            if (getTransceiver(id))
                left.push_back(id);
        EXPECT_EQ(left, c.kept);
        EXPECT_EQ(hostingFromList, 0);
        EXPECT_EQ(server, 0);
        EXPECT_EQ(battleOver, 1);
        EXPECT_EQ(countLogged("resetWorld"), 1);
        serviceLog().clear();
        resetTransceiversForTest();
    }
}

TEST_F(StateTest, LeavingAModeClearsTheModesAndLeavesTheLobbysPlayerIdAlone)
{
    inMission = 1;
    inBattleMode = inEditorMode = reconnectingToNewServer = fullDeck = 1;
    connectDeadline = 1030.0;
    leaveMode(0);
    EXPECT_EQ(inBattleMode, 0);
    EXPECT_EQ(inEditorMode, 0);
    EXPECT_EQ(fullDeck, 0);
    EXPECT_EQ(reconnectingToNewServer, 0);
    EXPECT_EQ(inSingle, 1) << "a mission stays single-player";
    EXPECT_EQ(connectDeadline, 0);
    EXPECT_EQ(myPlayerId(), 1);

    // In the lobby the mode switch does not make me player 1.
    setMyPlayerId(5, 1);
    curState.state = S_META_CHAL_CONNECTED_MONITOR;
    leaveMode(0);
    EXPECT_EQ(myPlayerId(), 5);

    // Two mode flags at once are a broken invariant.
    inFortMode = inBattleMode = 1;
    leaveMode(0);
    ASSERT_EQ(assertions().size(), 1u);
    EXPECT_NE(assertions()[0].find("inMetamapMode"), std::string::npos);
}

TEST_F(StateTest, LeaveBattleGoesToTheFortOrTheMultiplayerScreenWithItsResult)
{
    struct Case {
        int battle, single, outcome;
        int requested, outcomeAfter;
    } cases[] = {
        {1, 1, 0, S_FORT_BLANK, 0},
        {1, 0, 0, S_FORT_META_INIT, 3},
        {1, 0, 1, S_FORT_META_INIT, 1},
        {0, 0, 2, S_FORT_BLANK, 2},
    };
    for (const Case& c : cases) {
        inBattleMode = c.battle;
        inSingle = c.single;
        battleOutcome = c.outcome;
        nextState.reconnecting = pendState.reconnecting = reqState.reconnecting = 1;
        leaveBattle();
        EXPECT_EQ(reqState.state, c.requested);
        EXPECT_EQ(battleOutcome, c.outcomeAfter);
        EXPECT_EQ(leftBattle, 1);
        EXPECT_EQ(nextState.reconnecting + pendState.reconnecting + reqState.reconnecting, 0);
    }
}

// The commands of pages and menus that change the mode ask for their state.
TEST_F(StateTest, ModeCommandsRequestTheirStates)
{
    struct Case {
        uint32_t command;
        intptr_t param2;
        int battle;
        int requested;
    } cases[] = {
        {Cmd::ViewFort, 0, 0, S_FORT_INIT},
        {Cmd::PlayIntro, 0, 0, S_GAME_INIT},
        {Cmd::SaveGoMain, 0, 0, S_FORT_BLANK},
        {Cmd::LeaveBattle, 2, 1, S_FORT_BLANK},
        {Cmd::LeaveBattle, 1, 1, S_FORT_META_INIT},
        {Cmd::LeaveBattle, 3, 1, S_FORT_META_INIT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.command << " " << c.param2);
        inBattleMode = c.battle;
        InputEvent e;
        e.code = c.command;
        e.param2 = c.param2;
        EXPECT_EQ(dispatchCommand(e), CHAIN_HANDLED);
        EXPECT_EQ(reqState.state, c.requested);
        reqState.state = S_INVALID;
        battleOutcome = 0;
    }
}

// S_BATT_CONNECT starts the 30 s deadline once; S_BATT_AWAITING_CONNECT
// counts it down while the connect is pending and gives up at its end.
TEST_F(StateTest, TheConnectDeadlineEndsAPendingConnectAfterThirtySeconds)
{
    int port = listen();  // never accepts
    snprintf(nextState.gameServerAddress, sizeof nextState.gameServerAddress, "zlocal,*");
    nextState.gameServerPort = port;
    battleAward = 90;
    enter(S_BATT_CONNECT);
    EXPECT_EQ(connectDeadline, 1030.0);
    EXPECT_TRUE(logged("message:Connecting to Game Server "));
    ASSERT_EQ(reqState.state, S_BATT_AWAITING_CONNECT);
    ASSERT_EQ(isTransceiverOpen(GAME_SERVER_ID), 1);
    ASSERT_EQ(isTransceiverConnected(GAME_SERVER_ID), 0);
    pumpState();
    EXPECT_TRUE(logged("message:Connecting to Game Server  - Countdown 30."));
    clock->advance(29.9);
    pumpState();
    EXPECT_EQ(reqState.state, S_BATT_AWAITING_CONNECT);
    EXPECT_EQ(battleAward, 90);
    clock->advance(0.1);
    pumpState();
    EXPECT_EQ(reqState.state, S_FORT_BLANK);
    EXPECT_EQ(battleAward, 0);
}

TEST_F(StateTest, AConnectedGameServerGetsTheLoginAndAFailedOneIsTriedAgain)
{
    openMyFortAsStartUpDoes();
    inBattleMode = 1;  // a battle's connect runs in battle mode
    openLink(GAME_SERVER_ID);
    connectDeadline = 1030.0;
    enter(S_BATT_AWAITING_CONNECT);
    EXPECT_EQ(curState.state, S_BATT_AWAITING_REPLY);
    EXPECT_EQ(reqState.state, S_BATT_AWAITING_REPLY) << "the reply wait watches link 9";

    // A link that failed is closed and the connect starts again.
    resetTransceiversForTest();
    reqState.state = S_INVALID;
    snprintf(nextState.gameServerAddress, sizeof nextState.gameServerAddress, "zlocal,*");
    nextState.gameServerPort = listen();
    enter(S_BATT_AWAITING_CONNECT);
    EXPECT_EQ(curState.state, S_BATT_CONNECT);
    EXPECT_EQ(reqState.state, S_BATT_AWAITING_CONNECT);
    EXPECT_EQ(isTransceiverOpen(GAME_SERVER_ID), 1);
}

// A host that closes the link on the login (it had not taken up its
// battle yet) is connected to again while the connect window runs; after
// it the wait ends as a lost connection.
TEST_F(StateTest, ALoginLinkClosedBeforeTheReplyIsConnectedAgainWithinTheConnectWindow)
{
    struct Case {
        double deadline;  // the connect window's end; the clock stands at 1000
        int requested;
    } cases[] = {{1030.0, S_BATT_CONNECT}, {1000.0, S_FORT_BLANK}, {0.0, S_FORT_BLANK}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deadline);
        openLink(GAME_SERVER_ID);
        connectDeadline = c.deadline;
        battleAward = 90;
        enter(S_BATT_AWAITING_REPLY);
        EXPECT_EQ(reqState.state, S_BATT_AWAITING_REPLY);
        closeTransceiver(GAME_SERVER_ID);
        pumpState();
        EXPECT_EQ(reqState.state, c.requested);
        EXPECT_EQ(battleAward, c.requested == S_BATT_CONNECT ? 90 : 0);
        reqState.state = S_INVALID;
        connectDeadline = 0;
        resetTransceiversForTest();
    }
}

// Every state that waits for the network has a way out when its link goes.
TEST_F(StateTest, EveryWaitingStateLeavesWhenItsLinkDrops)
{
    struct Case {
        int state;
        int link;
        int failure;  // requested after the drop (after its chain, if any)
    } cases[] = {
        {S_BATT_AWAITING_REPLY, GAME_SERVER_ID, S_FORT_BLANK},
        {S_BATT_AWAITING_RECONNECT_REPLY, GAME_SERVER_ID, S_FORT_BLANK},
        {S_META_ROOT_AWAITING_CONNECT, ROOT_SERVER_ID, S_FORT_BLANK},
        {S_META_ROOT_AWAITING_REPLY, ROOT_SERVER_ID, S_META_UNCONNECTED},
        {S_META_CHAL_AWAITING_CONNECT, CHALLENGE_SERVER_ID, S_META_AWAITING_LAUNCH_SERVER},
        {S_META_CHAL_AWAITING_REPLY, CHALLENGE_SERVER_ID, S_FORT_BLANK},
        {S_META_CHAL_AWAITING_MOVE_REPLY, CHALLENGE_SERVER_ID, S_FORT_BLANK},
        {S_META_CHAL_CONNECTED_MONITOR, CHALLENGE_SERVER_ID, S_FORT_BLANK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(stateName(c.state));
        openLink(c.link, c.state != S_META_ROOT_AWAITING_CONNECT && c.state != S_META_CHAL_AWAITING_CONNECT);
        enter(c.state);
        if (c.state == S_META_CHAL_CONNECTED_MONITOR)
            EXPECT_EQ(reqState.state, S_INVALID) << "the lobby's steady state is entered once";
        else
            EXPECT_EQ(reqState.state, c.state) << "polls while its link is up";
        EXPECT_EQ(isTransceiverOpen(c.link), 1);
        closeTransceiver(c.link);
        pumpState();
        EXPECT_EQ(reqState.state, c.failure);
        reqState.state = S_INVALID;
        resetTransceiversForTest();
        online::clearFlags();
    }
}

// The wait for a local server launched by this machine ends with the
// failure notice once the connect deadline passes.
TEST_F(StateTest, TheWaitForALaunchedLocalServerEndsAtTheConnectDeadline)
{
    useIPAsLanProtocol = 1;
    enter(S_META_AWAITING_LAUNCH_SERVER);
    EXPECT_EQ(connectDeadline, 1030.0);
    int guard = 0;
    while (reqState.state != S_FORT_BLANK && guard++ < 200) {
        clock->advance(0.5);
        pumpState();
    }
    EXPECT_EQ(reqState.state, S_FORT_BLANK);
    EXPECT_EQ(curState.state, S_META_UNCONNECTED);
    EXPECT_EQ(prevState.state, S_META_AWAITING_LAUNCH_SERVER);
    EXPECT_TRUE(logged("message:Root Server login failure."));
    EXPECT_GE(guard, 59);
    EXPECT_EQ(connectDeadline, 0);
}

// Mended: a server that neither accepts nor refuses the connect is given up
// at the connect time-out: the root server, and a local server the LAN
// search found.
TEST_F(StateTest, APendingConnectToALobbyServerEndsAtTheConnectTimeOut)
{
    struct Case {
        int state;
        int link;
    } cases[] = {
        {S_META_ROOT_AWAITING_CONNECT, ROOT_SERVER_ID},
        {S_META_CHAL_AWAITING_CONNECT, CHALLENGE_SERVER_ID},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(stateName(c.state));
        useIPAsLanProtocol = 1;
        openLink(c.link, false);
        if (c.link == CHALLENGE_SERVER_ID)
            connectDeadline = FullTime::realTime() + CONNECT_SECONDS;  // as the found server's connect sets it
        enter(c.state);
        EXPECT_EQ(reqState.state, c.state);
        int guard = 0;
        while (reqState.state == c.state && guard++ < 400) {
            clock->advance(0.25);
            pumpState();
        }
        EXPECT_NE(reqState.state, c.state);
        EXPECT_GE(guard, 4 * CONNECT_SECONDS - 2);
        EXPECT_LE(guard, 4 * CONNECT_SECONDS + 2);
        // The challenge link's failure goes on through the local server's
        // wait, whose deadline has passed too.
        for (int extra = 0; extra < 3 && curState.state != S_META_UNCONNECTED; ++extra)
            pumpState();
        EXPECT_EQ(curState.state, S_META_UNCONNECTED);
        EXPECT_TRUE(logged("message:Root Server login failure."));
        EXPECT_EQ(isTransceiverOpen(c.link), 0);
        reqState.state = S_INVALID;
        connectDeadline = rootConnectDeadline = 0;
        resetTransceiversForTest();
        online::clearFlags();
    }
}

TEST_F(StateTest, TheLanSearchQueriesAgainAndLaunchesAServerWhenNoneAnswered)
{
    useIPAsLanProtocol = 1;
    theConfiguration.set("rootServerExe", "no-such-root-server");
    enter(S_META_FIND_SERVER);
    EXPECT_TRUE(logged("message:Searching for local IP server."));
    EXPECT_TRUE(logged("palette:chalPal"));
    EXPECT_EQ(curState.state, S_META_AWAITING_FIND_SERVER);
    EXPECT_EQ(lanSearchEnd, 1005.0);
    EXPECT_GE(lanQueryTime, 1000.5);
    EXPECT_LT(lanQueryTime, 1000.6);
    clock->advance(4.9);
    pumpState();
    EXPECT_EQ(curState.state, S_META_AWAITING_FIND_SERVER);
    EXPECT_GT(lanQueryTime, 1005.0) << "a new query went out";
    clock->advance(0.1);
    pumpState();
    EXPECT_EQ(curState.state, S_META_LAUNCH_SERVER);
    EXPECT_TRUE(logged("message:Becoming local IP server."));
    // No server program to start: the search begins again.
    EXPECT_EQ(reqState.state, S_META_FIND_SERVER);
}

TEST_F(StateTest, MetaInitChoosesTheLanSearchTheRootServerOrTheDescent)
{
    openMyFortAsStartUpDoes();
    struct Case {
        int serverNum, descending;
        int chained;
    } cases[] = {
        {-1, 0, S_META_AWAITING_FIND_SERVER},
        {0, 0, S_META_ROOT_CONNECT},
        {0, 1, S_META_CHAL_CONNECT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chained);
        nextState.serverNum = c.serverNum;
        nextState.descending = c.descending;
        enter(S_META_INIT);
        EXPECT_EQ(curState.state, c.chained);
        EXPECT_EQ(curState.descending, 0);
        EXPECT_EQ(inMetamapMode, 1);
        EXPECT_EQ(server, 0);
        EXPECT_TRUE(logged("modeChange:4"));
        EXPECT_EQ(getTransceiver(GAME_SERVER_ID), nullptr) << "the meta world has no game server link";
        resetTransceiversForTest();
        online::clearFlags();
        reqState.state = S_INVALID;
    }
}

TEST_F(StateTest, ADeniedChallengeLoginWaitsForItsPageThenFails)
{
    nextState.chalLoginCode = 5;
    enter(S_META_CHAL_REPLY);
    EXPECT_TRUE(logged("tell:CSLServerFull"));
    EXPECT_EQ(curState.state, S_META_CHAL_LOGIN_DENIED);
    EXPECT_EQ(curState.deniedDialog, 77);
    EXPECT_EQ(reqState.state, S_META_CHAL_LOGIN_DENIED);
    pumpState();
    EXPECT_EQ(curState.state, S_META_CHAL_LOGIN_DENIED);
    openDialog() = 0;  // the page was closed
    pumpState();
    EXPECT_EQ(curState.state, S_META_UNCONNECTED);
    EXPECT_EQ(reqState.state, S_FORT_BLANK);

    // Accepted: the lobby is connected and watched.
    online::clearStateRecords();
    openLink(CHALLENGE_SERVER_ID);
    nextState.chalLoginCode = 1;
    nextState.chalAreaKey = 12;
    enter(S_META_CHAL_REPLY);
    EXPECT_EQ(curState.state, S_META_CHAL_CONNECTED);
    EXPECT_EQ(myChalAreaKey, 12);
    EXPECT_EQ(chalConnected, 1);
    EXPECT_EQ(reqState.state, S_META_CHAL_CONNECTED_MONITOR);
    EXPECT_NE(listeningZLocalLink(), nullptr) << "the lobby serves for battles";
}

TEST_F(StateTest, BattleInitEntersBattleModeAndConnects)
{
    int port = listen();
    snprintf(nextState.gameServerAddress, sizeof nextState.gameServerAddress, "zlocal,*");
    nextState.gameServerPort = port;
    inFortMode = 1;
    openLink(GAME_SERVER_ID, false);
    openLink(3, false);
    enter(S_BATT_INIT);
    EXPECT_EQ(inBattleMode, 1);
    EXPECT_EQ(inFortMode, 0);
    EXPECT_EQ(curState.state, S_BATT_CONNECT);
    EXPECT_EQ(reqState.state, S_BATT_AWAITING_CONNECT);
    EXPECT_EQ(getTransceiver(3), nullptr) << "entering a battle closes the player links";
    EXPECT_EQ(isTransceiverOpen(GAME_SERVER_ID), 1);
    EXPECT_TRUE(logged("modeChange:2"));
    EXPECT_TRUE(logged("palette:battlePal"));
    EXPECT_TRUE(logged("message:Connecting to Game Server. "));
    EXPECT_EQ(connectDeadline, 1030.0);
}

TEST_F(StateTest, AServerTakeoverServesItselfOverTheLocalLoopback)
{
    inBattleMode = 1;
    getPlayer(2)->subId = 44;
    getPlayer(2)->flags = PF_EVER_LOGGED_IN | 0x8;
    getPlayer(2)->loginOrder = 0;
    getPlayer(5)->subId = 45;
    getPlayer(5)->flags = PF_EVER_LOGGED_IN | PF_LOGGED_IN;
    getPlayer(5)->loginOrder = 1;
    resetLoginCounters();
    // As a client this machine took the old server's first sids.
    initSquidWorld(NUM_SQUIDS);
    takeSquid(TYPE_PARTICLE_PLACE_HOLDER, FIRST_SERVER_SID);
    takeSquid(TYPE_PARTICLE_PLACE_HOLDER, FIRST_SERVER_SID + 1);
    enter(S_BATT_SERVER_TAKEOVER);
    // The new server hands out only sids that are free.
    EXPECT_EQ(allocSid(ALLOC_SERVER), FIRST_SERVER_SID + 2);
    initSquidWorld(0);
    EXPECT_EQ(curState.state, S_BATT_AWAITING_RECONNECT_REPLY);
    EXPECT_EQ(server, 1);
    EXPECT_EQ(reconnectingToNewServer, 1);
    EXPECT_EQ(isTransceiverOpen(GAME_SERVER_ID), 1);
    EXPECT_NE(listeningZLocalLink(), nullptr);
    EXPECT_EQ(getPlayer(2)->flags, PF_EVER_LOGGED_IN | PF_DISCONNECTED);
    EXPECT_EQ(reqState.state, S_BATT_AWAITING_RECONNECT_REPLY);
    // Whoever rejoins first gets the forts of both earlier logins.
    EXPECT_EQ(loginCount(), 2);
    for (int id : {2, 5}) {
        getPlayer(id)->subId = 0;
        getPlayer(id)->flags = 0;
        getPlayer(id)->loginOrder = 0;
    }
    resetLoginCounters();
}

}  // namespace

// The lobby's steady state is entered once and then watched from the pump:
// entering it every frame flooded the trace and the chat pane.
TEST_F(StateTest, TheLobbyMonitorIsEnteredOnceAndStillWatchesItsLink)
{
    openLink(CHALLENGE_SERVER_ID);
    enter(S_META_CHAL_CONNECTED);
    EXPECT_EQ(reqState.state, S_META_CHAL_CONNECTED_MONITOR);
    for (int frame = 0; frame < 5; ++frame) {
        pumpState();
        EXPECT_EQ(curState.state, S_META_CHAL_CONNECTED_MONITOR);
        EXPECT_EQ(prevState.state, S_META_CHAL_CONNECTED) << "not re-entered at frame " << frame;
        EXPECT_EQ(reqState.state, S_INVALID);
    }
    closeTransceiver(CHALLENGE_SERVER_ID);
    pumpState();
    EXPECT_EQ(reqState.state, S_FORT_BLANK) << "a lost link still leaves the lobby";
    reqState.state = S_INVALID;
    resetTransceiversForTest();
    online::clearFlags();
}
