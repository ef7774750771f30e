// Computer players in a battle with a human on another machine: this
// process holds the game-server role (its own player logs in over the
// in-process link) and runs two brains for seats 3 and 4; the human is a
// client peer that logs in over TCP on 127.0.0.1 and takes the board. The
// brains play through the ordinary construction road, so the client sees
// their pieces only through the ordinary zackets; at the end its board
// equals the server's by hash and holds every brain's pieces.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../peer/boardHash.h"
#include "../world/terrainFixture.h"
#include "ai/Ai.h"
#include "core/Kernel.h"
#include "core/Player.h"
#include "core/SquidFinder.h"
#include "core/VeltType.h"
#include "core/forms.h"
#include "core/money.h"
#include "core/placement.h"
#include "core/template.h"
#include "display/music.h"
#include "game/zacketHandlers.h"
#include "net/serverboard.h"
#include "net/zacket/netclock.h"
#include "net/zacket/transceiver.h"
#include "net/zacket/zacket.h"
#include "net/zacket/ztrans.h"
#include "peerProcess.h"
#include "screens/cursor.h"
#include "serverLinks.h"
#include "serverPeerTalk.h"
#include "game/ClientDebug.h"
#include "shell/FullTime.h"
#include "shell/config.h"
#include "shell/random.h"
#include "world/CanonDecoder.h"
#include "world/Damageable.h"
#include "world/carrier.h"
#include "world/construction.h"
#include "world/dais.h"
#include "world/factory.h"
#include "world/gem.h"
#include "world/graph.h"
#include "world/islandList.h"
#include "world/nugget.h"
#include "world/priest.h"
#include "world/unitOrders.h"
#include "world/vortex.h"
#include "world/worldServices.h"

namespace {

// SetUp makes this process a listening game server, and the test then goes through fixed stages:
// the host logs in, the computer seats are filled, the peer joins, and both boards must hash alike
// before a brain exists. From then on the brains act from the beforeKernel hook while pump waits
// for a condition. The squids each brain owned at its creation are kept in a snapshot, so that
// later counts cover new pieces alone. The brains are destroyed before the final comparison,
// because two boards can be compared reliably only once they have stopped changing.
constexpr int HOST_SUB = 2301, PEER_SUB = 2302;
constexpr int BRAINS[] = {3, 4};

class AiPlayersProcessTest : public TerrainTest, protected ServerPeerTalk {
protected:
    void SetUp() override
    {
        TerrainTest::SetUp();
        graphsEnabled = 1;
        FullTime::calibrate();
        FullTime::frameStep();
        theConfiguration.clear();
        theConfiguration.appendText("simulconnect = 0");
        allocZacketTables();
        registerZacketTypes();
        initTransceivers();
        createPlayers();
        resetPriests();
        Kernel::reset();
        // The factories and the service tables below are process-wide, so they are copied before
        // the install calls and put back in TearDown. Saving them after those calls would keep
        // this test's versions for the tests that follow.
        for (int t = 0; t < NUM_TYPES; ++t)
            savedFactories[t] = registeredTypeFactory(t);
        savedSquids = squidServices;
        savedDamage = damageableServices;
        savedServices = playerServices;
        savedForms = formServices;
        savedTheme = musicTheme;
        installWorldServices();
        installDamageable();
        installGeysers();
        installCarriers();
        installPriestsAndAltars();
        installVortices();
        installFactories();
        installUnitOrders();
        registerServerBoardHandlers();
        setZacketHandler(ZTerminated, &playerLinkEnded);
        netClockServe();
        // These notices have nowhere to be shown in this test, so they are replaced with functions
        // that do nothing.
        playerServices.setStatusNotice = [](int, int, int, int) {};
        playerServices.tell = [](const char*) {};
        playerServices.refreshVormPowerDisplay = [] {};
        // Forms read and change the same account that getMoney and setMoney use, so there is no
        // second balance to drift apart.
        formServices.money = [](int p) { return (double)getMoney(p); };
        formServices.addMoney = [](int p, double amount) { setMoney(p, getMoney(p) + (float)amount); };
        resetLoginCounters();
        inBattleMode = 1;
        inSingle = 0;
        server = boss = 1;
        randomState = 4242;  // the brains' own draws, fixed for the test
        mySubId = HOST_SUB;
        snprintf(myName, sizeof myName, "Host");
        struct Seat {
            int id, sub;
            const char* name;
            const char* address;
        } seats[] = {{1, HOST_SUB, "Host", ""}, {2, PEER_SUB, "Peer", "127.0.0.1"}};
        // Seats 1 and 2 are described before anyone logs in. Seats 3 and 4 stay untouched here and
        // are filled by seatComputerPlayer once the host is ready.
        for (const Seat& s : seats) {
            players[s.id].subId = s.sub;
            snprintf(players[s.id].name, sizeof players[s.id].name, "%s", s.name);
            snprintf(players[s.id].address, sizeof players[s.id].address, "%s", s.address);
        }
        homeCanon = canonOfSize(2, 2);
        // A negative canon means no 2 by 2 island shape was found, and every fort in the test is
        // built on this shape.
        ASSERT_GE(homeCanon, 0);
        battleCentralIsland = terr(canonOfSize(3, 3), 0, 0, 88);
        Template& mine = templates[1];
        mine.create("hostfort", 1);
        mine.writeSubscriber(HOST_SUB, "Host");
        Terr list[TERRITORY_COUNT];
        list[0] = terr(homeCanon, 0, 0, 55, 1 | 2 | 4);
        mine.writeTerritory(list);
        // The host starts without a known player number, since it has to go through the login like
        // any other player.
        setMyPlayerId(0, 1);
        playerIdKnown = 0;
        // Port 0 lets the system choose a free port, so parallel runs do not collide. The chosen
        // number is read back below and handed to the peer on its command line.
        listener = new ListeningTransceiver("tcp,127.0.0.1:0,sn", 0, LINK_BUFFER);
        ASSERT_TRUE(listener->socket.isOpen());
        port = listener->socket.address.port();
    }

    void TearDown() override
    {
        // Checked first, so that it reports on the test itself and not on the dismantling below.
        EXPECT_EQ(assertReports(), "");
        destroyAllAi();
        // The peer is null when the test failed before starting it.
        if (peer)
            peer->stop();
        peer.reset();
        releaseTransceiver(listener);
        resetTransceiversForTest();
        closeAllTemplates();
        Kernel::killAll();
        resetCarriers();
        resetGeyserState();
        resetPriests();
        resetFactories();
        netClockStop();
        // Puts back the type factories that SetUp copied, undoing what the install calls
        // registered.
        for (int t = 0; t < NUM_TYPES; ++t)
            registerTypeFactory(t, savedFactories[t]);
        canonPlacementCells = nullptr;
        graphIdAtHook = nullptr;
        placementServices = PlacementServices();
        templateServices = TemplateServices();
        debugServices.dumpGraph = nullptr;
        gemServices = GemServices();
        cursorServices = CursorServices();
        squidServices = savedSquids;
        damageableServices = savedDamage;
        playerServices = savedServices;
        formServices = savedForms;
        musicTheme = savedTheme;
        for (int i = 0; i < MAX_PLAYERS; ++i)
            setMoney(i, 0);
        createPlayers();
        resetLoginCounters();
        setMyPlayerId(0, 0);
        playerIdKnown = 0;
        mySubId = 0;
        myName[0] = 0;
        allocZacketTables();
        registerZacketTypes();
        theConfiguration.clear();
        TerrainTest::TearDown();
    }

    // The brains run just before the kernel's sweep, as in the game's loop.
    void beforeKernel() override { runAiPlayers(); }

    // A computer player's seat as the login gives a human's: its fort in
    // the login order (so the client builds the same island from it), its
    // home island, its priest and its temple.
    void seatComputerPlayer(int p)
    {
        Player& pl = players[p];
        // Gives 10003 and 10004 for the two brains, well apart from the subscriber numbers of the
        // host and the peer.
        pl.subId = 10000 + p;
        snprintf(pl.name, sizeof pl.name, "Brain%d", p);
        Template& t = templates[p];
        char name[16];
        snprintf(name, sizeof name, "brainfort%d", p);
        t.create(name, p);
        t.writeSubscriber(pl.subId, pl.name);
        Terr list[TERRITORY_COUNT];
        list[0] = terr(homeCanon, 0, 0, 60 + p, 1 | 2 | 4);
        t.writeTerritory(list);
        // The count is read before this seat is flagged as logged in and the logins are recounted,
        // so the seat takes its place after those already there.
        pl.loginOrder = loginCount();
        pl.predictableCount = predictableCount;
        pl.flags |= PF_EVER_LOGGED_IN;
        recountLogins();
        createPlayerSquid(p);
        makeBattleIsland(p);
        // The island has to exist before its rectangle can be looked up, and the priest and temple
        // are both placed inside that rectangle.
        ASSERT_NE(pl.startIsland, NO_START_ISLAND) << "player " << p << " has no island";
        rebuildGraphs(false);
        BoardRect r = islandList.rect(pl.startIsland);
        // The priest is placed first and the temple second; the search for the temple's spot
        // therefore runs with the priest already on the board.
        for (int type : {(int)TYPE_PRIEST, (int)TYPE_WIND_VORTEX}) {
            BoardCoord at = placeOn(r, type, p);
            ASSERT_TRUE(at.isValid()) << "no place for type " << type << " of player " << p;
            MainSquid* m = static_cast<MainSquid*>(createSquid(type, ALLOC_SERVER));
            ASSERT_NE(m, nullptr);
            m->playerId = (uint8_t)p;
            if (type == TYPE_PRIEST)
                m->setQ(p);  // a priest's owner lives in its q word in a battle
            m->hitPoints = (int16_t)m->getMaxHitPoints();
            m->popAt(at.x, at.y, pfFIRST_POP);
            // The island is told which vortex is its own, by sid, once the vortex stands on the
            // board.
            if (type == TYPE_WIND_VORTEX)
                setIslandVortex(pl.startIsland, m->getSid());
        }
        // Rebuilt a second time because the priest and the temple have been added since the first
        // rebuild.
        rebuildGraphs(false);
        setMoney(p, 6500);
    }

    static BoardCoord placeOn(const BoardRect& r, int type, int player)
    {
        // Searches outward from the middle in growing squares, up to 19 cells away. For a
        // rectangle from 10 to 21 the centre column is 15, and d = 1 tries columns 14 to 16. Inner
        // cells are tried again at each size, but they have already been refused, so the first hit
        // lies on the newest ring.
        float cx = (r.x0 + r.x1) / 2, cy = (r.y0 + r.y1) / 2;
        for (int d = 0; d < 20; ++d)
            for (int y = (int)cy - d; y <= (int)cy + d; ++y)
                for (int x = (int)cx - d; x <= (int)cx + d; ++x)
                    if (typeOf(type).canPlaceAt(0, (float)x, (float)y, 0, player, 0))
                        return BoardCoord{(float)x, (float)y};
        // An invalid coordinate means that no cell took the piece; the caller checks for it before
        // creating the squid.
        return BoardCoord{-1, -1};
    }

    // Sids of the live squids of a player on this board, by genus.
    static std::set<int> squidsOf(int player, uint32_t genus = ~0u)
    {
        std::set<int> sids;
        // Sids below the server's range are passed over, so the result holds squids the server
        // numbered.
        for (int sid = FIRST_SERVER_SID; sid < numSquids; ++sid) {
            Squid* s = squidAt(sid);
            // Forms and contained squids are left out along with free and dead ones. The default
            // mask accepts any genus bit, though a squid with no genus bits at all would not
            // match.
            if (!s->isFree() && !s->isDead() && !s->isForm() && !s->isContained() && s->playerId == player &&
                (s->getGenus() & genus))
                sids.insert(sid);
        }
        return sids;
    }

    // What a brain laid: the player's squids that were not there before.
    int laidBy(int player, uint32_t genus = ~0u) const
    {
        // Counts what stands now and is absent from the snapshot. With 2 squids before and 7 now,
        // of which those 2 survive, the answer is 5. A piece that was laid and then died is not
        // counted, so the number can fall.
        int n = 0;
        for (int sid : squidsOf(player, genus))
            n += !before[player].count(sid);
        return n;
    }

    // The same in a board text (the peer's or ours).
    int laidIn(const std::string& board, int player) const
    {
        int n = 0;
        std::istringstream in(board);
        for (std::string e; in >> e;) {
            // Each word of the board text is one squid with six fields separated by colons. The
            // fourth is read as text of at most 63 characters, which leaves room for the
            // terminator. A word that does not yield all six fields is skipped, so stray words do
            // no harm.
            int sid, type, flags, owner, island;
            char where[64];
            if (sscanf(e.c_str(), "%d:%d:%d:%63[^:]:%d:%d", &sid, &type, &flags, where, &owner, &island) == 6 &&
                owner == player && !(flags & (SF_DEAD | SF_CONTAINED)) && !before[player].count(sid))
                ++n;
        }
        return n;
    }

    static std::string myHash()
    {
        // The text has the same form as the peer's answer to "hash", so the two can be compared
        // word by word without parsing the number.
        int n = 0;
        uint64_t h = sharedBoardHash(&n);
        char text[64];
        snprintf(text, sizeof text, "hash %016llx %d", (unsigned long long)h, n);
        return text;
    }

    // Indexed by player and filled just before that player's brain is created. While a set is
    // empty, laidBy counts everything the player owns.
    std::set<int> before[MAX_PLAYERS];
    TypeFactory savedFactories[NUM_TYPES] = {};
    SquidServices savedSquids;
    DamageableServices savedDamage;
    PlayerServices savedServices;
    FormServices savedForms;
    int savedTheme = 0;
    int port = 0;
    int homeCanon = -1;
};

TEST_F(AiPlayersProcessTest, TheClientSeesBothComputerPlayersPiecesAndEndsWithTheServersBoard)
{
    startLocalLoopback();
    sendLoginRequest();
    // The host must be ready before the computer seats are filled, because their login order is
    // taken from the number of logins so far.
    ASSERT_TRUE(pump([] { return (players[1].flags & PF_READY) != 0; }));
    for (int p : BRAINS)
        seatComputerPlayer(p);
    // A failed ASSERT inside seatComputerPlayer leaves only that function, so the test has to look
    // for the failure itself and stop here.
    if (HasFatalFailure())
        return;
    setMoney(2, 1000);

    peer = std::make_unique<PeerProcess>();
    // The peer starts after both computer seats are complete, so their forts and login order are
    // already settled when it logs in.
    ASSERT_TRUE(peer->start({QM_ZACKET_PEER, "client", std::to_string(port), std::to_string(PEER_SUB), "Peer",
                             std::to_string(homeCanon)}));
    peer->writeLine("world");
    peer->writeLine("units");
    ASSERT_TRUE(pump([&] {
        // Looks through all the lines received so far for one that begins with "hash ", which
        // shows that the peer has come far enough to describe its board.
        for (const std::string& l : lines)
            if (l.rfind("hash ", 0) == 0)
                return true;
        return false;
    }, 60.0)) << printed();
    ASSERT_FALSE(ask("clock", "clock").empty());
    ASSERT_FALSE(ask("classes", "classes").empty());
    ASSERT_FALSE(ask("run", "running").empty());
    // This is the baseline: if the boards already differed here, a difference at the end would say
    // nothing about the brains.
    ASSERT_EQ(ask("hash", "hash "), words(myHash())) << "the boards differ before the brains play";

    // The brains: pieces and bridges only, at a brisk pace; the priest
    // stays home and no carrier is launched, so the board is still once
    // they stop.
    AiParams params;
    params.bridgeDrawRate = 0;
    params.timeBetweenMoves = 0.5f;
    params.collectors = 0;
    snprintf(params.tech, sizeof params.tech, "windBattery;sunCannon;sunBlocker;sunArcher;windArcher");
    for (const char* off : {"USE_PRIEST_TO_COLLECT", "BUILD_DAIS", "CAPTURE_ENEMY_PRIEST", "SACRIFICE_ENEMY_PRIEST"})
        params.setAbility(off, 0);
    for (int p : BRAINS) {
        // Taken before createAi, so the priest and temple placed with the seat do not count as
        // pieces the brain laid.
        before[p] = squidsOf(p);
        Ai* ai = createAi(p, params);
        ASSERT_NE(ai, nullptr);
        EXPECT_TRUE(getPlayer(p)->flags & PF_IS_AI);
    }
    // Each brain needs at least one bridge and at least one piece that is not a bridge. A brain
    // with 5 new squids, all bridges, has 5 - 5 = 0 others, so the wait goes on.
    auto played = [&] {
        for (int p : BRAINS)
            if (laidBy(p, gBRIDGE) < 1 || laidBy(p) - laidBy(p, gBRIDGE) < 1)
                return false;
        return true;
    };
    ASSERT_TRUE(pump(played, 90.0)) << "brain 3 laid " << laidBy(3) << ", brain 4 laid " << laidBy(4);
    // The brain keeps its own money figure, which must agree with the player's account after all
    // it has spent. This has to be read while the brains still exist.
    for (int p : BRAINS)
        EXPECT_EQ((float)getAi(p)->money, getMoney(p)) << "brain " << p << " and its Vorm Power";
    // Without brains no new pieces are ordered, which lets the two boards settle; otherwise the
    // hashes could keep differing for as long as play went on.
    destroyAllAi();

    // The last zackets arrive and the pieces under construction finish on
    // both machines; then the client holds the server's board.
    std::vector<std::string> theirs;
    // Both hashes are taken afresh on every try, since either board may still be changing. The
    // last answer counts, and after 60 seconds the test goes on to print the difference.
    bool same = pump([&] {
        theirs = ask("hash", "hash ");
        return theirs == words(myHash());
    }, 60.0);
    std::vector<std::string> board = ask("board", "board");
    std::string boardText;
    // Word 0 is the reply's own tag, so the squids start at word 1. An empty reply gives an empty
    // text, and the counts below then fail.
    for (size_t i = 1; i < board.size(); ++i)
        boardText += " " + board[i];
    EXPECT_TRUE(same) << boardDifference(sharedBoardText(), boardText);
    for (int p : BRAINS) {
        // Equal hashes alone would not prove that the brains' work arrived, so the client's text
        // must hold at least 3 new pieces for each of them.
        EXPECT_GE(laidIn(boardText, p), 3) << "the client lacks the pieces of brain " << p;
        // Both sides are counted from text by the same function. Comparing with laidBy would mix
        // two different filters, as that one also leaves out forms.
        EXPECT_EQ(laidIn(boardText, p), laidIn(sharedBoardText(), p)) << p;
    }
    // The trace must hold no error report; on failure only its first 3000 characters are printed.
    EXPECT_EQ(traced().find("ERROR in "), std::string::npos) << traced().substr(0, 3000);
}

}  // namespace
