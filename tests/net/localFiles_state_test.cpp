// The battle state file: its 944-byte layout, what reading it restores,
// which files it refuses (and leaves on disk), the rejoin offer by the
// file's age, and the choice of the next game server.
#include "localFiles_fixture.h"

#include "core/deck.h"

#include "../screens/pageFixture.h"

namespace {

// Three players of a network battle, me the third; player 2 held the
// game-server role.
void seatThreePlayers()
{
    seat(2, 7002, "Hosta", "10.0.0.2", PF_LOGGED_IN | PF_EVER_LOGGED_IN | 0x8);
    seat(3, 7003, "Thirza", "10.0.0.3", PF_LOGGED_IN | PF_EVER_LOGGED_IN | PF_READY);
    seat(5, 7005, "Quinn", "10.0.0.5", PF_LOGGED_IN | PF_EVER_LOGGED_IN);
}

}  // namespace

TEST_F(LocalFilesTest, TheStateFileHoldsTheBattleAtItsOffsets)
{
    snprintf(curFort, sizeof curFort, "%s", "Castle");
    seatThreePlayers();
    players[3].coreData.gamesPlayed = 12;
    players[3].coreData.rank = 4;
    players[3].coreData.techBits = 0xA5A5F00Du;
    setMyPlayerId(3, 3);
    playerIdKnown = 1;
    setMoney(3, 4321.7f);
    geyserTimers.gemAdditionsLeft = 6;
    battleAward = 117;
    clockOffsetMs = -2500;

    int32_t before = calendarNow();
    saveStateFile();
    std::string f = TestDir::readFile(statePath());
    ASSERT_EQ(f.size(), 944u);
    EXPECT_EQ(u32At(f, 0), 655422u);
    EXPECT_EQ(f.substr(4, 7), std::string("Castle\0", 7));
    EXPECT_EQ(f.find_first_not_of('\0', 10), 260u) << "the name is zero-padded to 256 bytes";
    EXPECT_EQ(u32At(f, 260), 3u);
    EXPECT_GE((int32_t)u32At(f, 264), before);
    EXPECT_LE((int32_t)u32At(f, 264), calendarNow());
    EXPECT_EQ(u32At(f, 268), 4321u);
    // Player 3's record: the third of eight 82-byte records from 272.
    size_t r = 272 + 2 * 82;
    EXPECT_EQ(u32At(f, r), 3u);
    EXPECT_EQ(u32At(f, r + 4), 7003u);
    EXPECT_EQ(f.substr(r + 8, 7), std::string("Thirza\0", 7));
    EXPECT_EQ(f.substr(r + 38, 9), std::string("10.0.0.3\0", 9));
    EXPECT_EQ(u32At(f, r + 68), (uint32_t)(PF_LOGGED_IN | PF_EVER_LOGGED_IN | PF_READY));
    EXPECT_EQ((uint8_t)f[r + 72], 12);
    EXPECT_EQ((uint8_t)f[r + 76], 4);
    EXPECT_EQ(u32At(f, r + 78), 0xA5A5F00Du);
    EXPECT_EQ(u32At(f, 272 + 7 * 82), 8u);
    EXPECT_EQ(u32At(f, 928), 6u);
    EXPECT_EQ(u32At(f, 932), 117u);
    EXPECT_EQ((int32_t)u32At(f, 936), -2500);
    EXPECT_EQ(u32At(f, 940), 0u);

    // Nothing is written in a battle against computer players only.
    removeFile(statePath().c_str());
    inSingle = 1;
    saveStateFile();
    EXPECT_EQ(whereIsFile(statePath().c_str()), FILE_MISSING);
}

TEST_F(LocalFilesTest, ReadingTheStateFileRestoresThePlayersAndTheBattle)
{
    snprintf(curFort, sizeof curFort, "%s", "Castle");
    seatThreePlayers();
    players[5].coreData.gamesCompleted = 3;
    setMyPlayerId(5, 5);
    mySubId = 7005;
    snprintf(myName, sizeof myName, "%s", "Quinn");
    geyserTimers.gemAdditionsLeft = 2;
    battleAward = 9;
    clockOffsetMs = 750;
    saveStateFile();
    std::string written = TestDir::readFile(statePath());

    // Another run: an empty table and other values everywhere.
    createPlayers();
    curFort[0] = 0;
    geyserTimers.gemAdditionsLeft = 0;
    battleAward = clockOffsetMs = 0;
    mySubId = -1;
    myName[0] = 0;

    int savedAt = readStateFile();
    EXPECT_EQ(savedAt, (int32_t)u32At(written, 264));
    EXPECT_STREQ(pendingName, "Castle");
    EXPECT_STREQ(players[3].name, "Thirza");
    EXPECT_STREQ(players[3].address, "10.0.0.3");
    EXPECT_EQ(players[3].subId, 7003);
    EXPECT_EQ(players[3].flags, PF_LOGGED_IN | PF_EVER_LOGGED_IN) << "the ready mark is not restored";
    EXPECT_EQ(players[2].flags, PF_LOGGED_IN | PF_EVER_LOGGED_IN | 0x8);
    EXPECT_EQ(players[5].coreData.gamesCompleted, 3);
    EXPECT_EQ(cachedCoreData[5].subId, 7005);
    EXPECT_EQ(cachedCoreData[5].coreData.gamesCompleted, 3);
    EXPECT_EQ(geyserTimers.gemAdditionsLeft, 2);
    EXPECT_EQ(battleAward, 9);
    EXPECT_EQ(clockOffsetMs, 750);
    EXPECT_EQ(stateOldPlayerId(), 5);
    EXPECT_EQ(stateOldSubId(), 7005);
    EXPECT_STREQ(stateOldHandle(), "Quinn");
    EXPECT_EQ(mySubId, -1) << "reading remembers the old identity, it does not take it";

    // Written again from what was read (in the pending fort, ready marks
    // given again), the file is the same but for its time.
    snprintf(curFort, sizeof curFort, "%s", pendingName);
    players[3].flags |= PF_READY;
    saveStateFile();
    std::string again = TestDir::readFile(statePath());
    ASSERT_EQ(again.size(), 944u);
    putU32(again, 264, u32At(written, 264));
    EXPECT_EQ(again, written);
}

// Only a battle that really ran, with the login wait over, is worth a rejoin.
TEST_F(LocalFilesTest, TheStateFileOffersARejoinOnlyForARunningBattleOfTwoOrMore)
{
    struct Case {
        const char* what;
        int flags3, flags5;
        bool timerRunning;
        bool offered;
    } cases[] = {
        {"two logged in", PF_LOGGED_IN, PF_LOGGED_IN, false, true},
        {"the login timer ran", PF_LOGGED_IN, PF_LOGGED_IN, true, false},
        {"only one logged in", PF_LOGGED_IN, PF_EVER_LOGGED_IN, false, false},
        {"one of two never serves", PF_LOGGED_IN, PF_LOGGED_IN | 0x200, false, false},
    };
    for (const Case& c : cases) {
        createPlayers();
        seat(3, 3, "A", "", c.flags3);
        seat(5, 5, "B", "", c.flags5);
        stopLoginStatusTimer();
        if (c.timerRunning)
            loginStatusWindow(1);
        saveStateFile();
        stopLoginStatusTimer();
        EXPECT_EQ(readStateFile() != 0, c.offered) << c.what;
    }
}

TEST_F(LocalFilesTest, ADamagedOrForeignStateFileIsRefusedAndLeftOnDisk)
{
    snprintf(curFort, sizeof curFort, "%s", "Castle");
    seat(3, 3, "A", "", PF_LOGGED_IN);
    seat(5, 5, "B", "", PF_LOGGED_IN);
    saveStateFile();
    const std::string good = TestDir::readFile(statePath());
    ASSERT_EQ(good.size(), 944u);

    struct Case {
        const char* what;
        std::string bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"truncated", good.substr(0, 943)});
    cases.push_back({"empty", std::string()});
    cases.push_back({"too long", good + std::string(4, '\0')});
    std::string other = good;
    putU32(other, 0, (10u << 16) + 61u);
    cases.push_back({"another version", other});
    std::string dotted = good;
    memcpy(&dotted[4], "..\\x", 4);
    cases.push_back({"a fort name with a dot", dotted});
    std::string unterminated = good;
    memset(&unterminated[4], 'a', 256);
    cases.push_back({"an unterminated fort name", unterminated});
    std::string record = good;
    putU32(record, 272 + 82, 6);
    cases.push_back({"a record of the wrong player", record});
    std::string me = good;
    putU32(me, 260, 0x40000000u);
    cases.push_back({"my player id out of range", me});

    for (const Case& c : cases) {
        dir.write("d/!state.dat", c.bytes);
        pendingName[0] = 0;
        battleAward = 55;
        size_t mark = traced().size();
        EXPECT_EQ(readStateFile(), 0) << c.what;
        EXPECT_EQ(pendingName[0], 0) << c.what;
        EXPECT_EQ(battleAward, 55) << c.what << ": nothing is taken from a refused file";
        EXPECT_NE(traced().find("ERROR in readStateFile", mark), std::string::npos) << c.what;
        EXPECT_EQ(TestDir::readFile(statePath()), c.bytes) << c.what << ": the file stays as it was";
        EXPECT_EQ(access(statePath().c_str(), F_OK), 0) << c.what;
    }
}

// The successor is the first player after the old server who is logged in
// and may serve; a restart starts from the old server and passes over my
// own old seat.
TEST_F(LocalFilesTest, TheNextGameServerIsChosenFromThePlayersInTurn)
{
    struct Case {
        const char* what;
        int restart;
        int me;
        int hostFlags;  // the old server's flags now
        int expected;
    } cases[] = {
        {"the one after the old server", 0, 5, PF_EVER_LOGGED_IN | PF_DISCONNECTED | 0x8, 3},
        {"the old server still logged in is passed over", 0, 5, PF_LOGGED_IN | 0x8, 3},
        {"a restart starts at the old server", 1, 5, PF_LOGGED_IN | 0x8, 2},
        {"a restart passes over my old seat", 1, 3, PF_EVER_LOGGED_IN | 0x8, 5},
        {"no old server", 0, 5, PF_LOGGED_IN, -1},
    };
    for (const Case& c : cases) {
        createPlayers();
        seatThreePlayers();
        players[2].flags = c.hostFlags;
        setMyPlayerId(c.me, c.me);
        mySubId = 7000 + c.me;
        saveStateFile();  // remembers my old seat
        EXPECT_EQ(chooseNewServer(c.restart), c.expected) << c.what;
    }

    // The wrap-around: after player 8 comes player 1; a player that never
    // serves is passed over.
    createPlayers();
    seat(7, 77, "Host", "h", PF_EVER_LOGGED_IN | 0x8);
    seat(8, 88, "NoServe", "n", PF_LOGGED_IN | 0x200);
    seat(1, 11, "First", "f", PF_LOGGED_IN);
    mySubId = 88;
    EXPECT_EQ(chooseNewServer(0), 1);
    // Two hosts: the old server is not known.
    players[1].flags |= 0x8;
    EXPECT_EQ(chooseNewServer(0), -1);
    // Alone after the loss: I take over when I am the one left.
    createPlayers();
    seat(4, 44, "Host", "h", PF_EVER_LOGGED_IN | 0x8);
    seat(6, 66, "Me", "m", PF_LOGGED_IN);
    mySubId = 66;
    EXPECT_EQ(chooseNewServer(0), 6);
    mySubId = 67;
    EXPECT_EQ(chooseNewServer(0), 6) << "the one left is the next server either way";
}

// As player 5, I rejoin player 3's machine under my old identity, with the
// money of the last save.
TEST_F(LocalFilesTest, LosingTheServerRejoinsTheSuccessor)
{
    seatThreePlayers();
    players[2].flags = PF_EVER_LOGGED_IN | PF_DISCONNECTED | 0x8;
    setMyPlayerId(5, 5);
    playerIdKnown = 1;
    mySubId = 7005;
    snprintf(myName, sizeof myName, "%s", "Quinn");
    setMoney(5, 812.0f);
    gameServerPort = 7123;
    saveStateFile();
    // What the file says wins over what the table says now.
    createPlayers();
    mySubId = 1;
    myName[0] = 0;
    setMoney(5, 0);
    size_t mark = traced().size();

    reconnectAfterServerLoss(0);
    EXPECT_EQ(battleOver, 1);
    EXPECT_EQ(reqState.state, S_BATT_INIT);
    EXPECT_STREQ(reqState.gameServerAddress, "10.0.0.3");
    EXPECT_EQ(reqState.gameServerPort, 7123);
    EXPECT_EQ(reqState.reconnecting, 1);
    EXPECT_EQ(reqState.restoreMoney, 812);
    EXPECT_EQ(mySubId, 7005);
    EXPECT_STREQ(myName, "Quinn");
    EXPECT_NE(traced().find("Server down, reconnecting to new server Thirza\n", mark), std::string::npos);
}

// As player 3, I am the successor: I take the server role myself instead of
// joining anyone.
TEST_F(LocalFilesTest, TheSuccessorTakesOverInsteadOfRejoining)
{
    seatThreePlayers();
    players[2].flags = PF_EVER_LOGGED_IN | PF_DISCONNECTED | 0x8;
    setMyPlayerId(3, 3);
    mySubId = 7003;
    saveStateFile();
    size_t mark = traced().size();
    ASSERT_EQ(chooseNewServer(0), 3);
    reconnectAfterServerLoss(0);
    EXPECT_NE(reqState.state, S_BATT_INIT);
    EXPECT_EQ(traced().find("reconnecting to new server", mark), std::string::npos);
    EXPECT_EQ(mySubId, 7003);
}

TEST_F(LocalFilesTest, WithNoOldServerTheAwardIsDroppedAndNobodyIsJoined)
{
    seat(3, 3, "A", "a", PF_LOGGED_IN);
    seat(5, 5, "B", "b", PF_LOGGED_IN);
    battleAward = 40;
    reconnectAfterServerLoss(0);
    EXPECT_EQ(battleAward, 0);
    EXPECT_NE(reqState.state, S_BATT_INIT);
}

// ---------------------------------------------------------------- the rejoin offer

namespace {

class StateOfferTest : public OnlineTest<PageTest> {
protected:
    void SetUp() override
    {
        OnlineTest::SetUp();
        dir.mkdirs("d");
        enterHome(dir.path);
        createPlayers();
    }
    // A state file of a two-player battle saved `minutesAgo` minutes ago.
    void writeStateFile(double minutesAgo)
    {
        players[3].flags = players[5].flags = PF_LOGGED_IN;
        players[3].subId = 3;
        players[5].subId = 5;
        saveStateFile();
        std::string f = TestDir::readFile(dir / "d/!state.dat");
        ASSERT_EQ(f.size(), 944u);
        int32_t at = (int32_t)(plat::calendarSeconds() - CLOCK_EPOCH_SECONDS) - (int32_t)(minutesAgo * 60);
        for (int i = 0; i < 4; ++i)
            f[264 + i] = (char)(uint8_t)((uint32_t)at >> (8 * i));
        dir.write("d/!state.dat", f);
    }
};

}  // namespace

TEST_F(StateOfferTest, ABattleLeftTenMinutesAgoIsOfferedFiftyIsNot)
{
    writeStateFile(10);
    ASSERT_EQ(offerStateReconnect(), 1);
    DialogGump* d = dialogOf(messageBoxSerial);
    ASSERT_NE(d, nullptr);
    EXPECT_NE(bodyText(d).find("A battle was started 10.0 minutes ago, but was not cleanly exited.  Attempt to "
                               "reconnect?"),
              std::string::npos)
        << bodyText(d);
    EXPECT_EQ(captions(d), (std::vector<std::string>{"Yes", "No"}));
    EXPECT_EQ(d->buttons[0].command, Cmd::StateReconnect);
    EXPECT_EQ(d->buttons[1].command, Cmd::DelStateFile);
    closeMessageBox();
    Gump::flushKillList();

    for (double minutes : {50.0, 45.0, -3.0}) {
        writeStateFile(minutes);
        EXPECT_EQ(offerStateReconnect(), 0) << minutes;
        EXPECT_EQ(dialogOf(messageBoxSerial), nullptr) << minutes;
    }
    // No file: no offer.
    removeFile((dir / "d/!state.dat").c_str());
    EXPECT_EQ(offerStateReconnect(), 0);
}

// A rank change in a network battle writes the state file at once, so a
// rejoin keeps the new rank; outside a battle nothing is written.
TEST_F(LocalFilesTest, ARankChangeInABattleSavesTheStateFile)
{
    snprintf(curFort, sizeof curFort, "%s", "Castle");
    seatThreePlayers();
    setMyPlayerId(3, 3);
    playerIdKnown = 1;
    coreDataKnown = 1;
    players[3].coreData.rank = 2;
    deleteStateFile();
    rankUp(false);
    EXPECT_TRUE(TestDir::readFile(statePath()).empty()) << "outside a battle";
    inBattleMode = 1;
    rankUp(false);
    inBattleMode = 0;
    std::string f = TestDir::readFile(statePath());
    ASSERT_EQ(f.size(), 944u);
    // Player 3's record: the rank byte of its core data (record + 72 + 4).
    EXPECT_EQ((uint8_t)f[272 + 2 * 82 + 72 + 4], 4);
    deleteStateFile();
    coreDataKnown = 0;
}
