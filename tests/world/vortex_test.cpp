// The vortex on small islands: binding its island and becoming the owner's
// temple, the newest vortex of an island, its animation, its mana reach,
// a vortex under construction, the ascension (priest check, countdown on
// the game server and on a client, the removal of the island and of what
// stands on it, a mission, refused requests) and the descent.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "carrierFixture.h"
#include "core/forms.h"
#include "core/template.h"
#include "screens/commandTable.h"
#include "shell/ConfigInterface.h"
#include "shell/config.h"
#include "world/Mana.h"
#include "world/vortex.h"
#include "world/bridge.h"

namespace {

// Adds the three vortex types to the carrier world and catches what vortices send to the outside:
// pages shown to the player and commands posted to the shell. Player 1 is the local player and
// player 2, named Opal, the opponent.
class VortexTest : public CarrierWorldTest {
protected:
    void SetUp() override
    {
        CarrierWorldTest::SetUp();
        const struct {
            int type;
            TypeFactory factory;
        } kinds[] = {{TYPE_WIND_VORTEX, &createWindVortex},
                     {TYPE_RAIN_VORTEX, &createRainVortex},
                     {TYPE_THUNDER_VORTEX, &createThunderVortex}};
        for (const auto& k : kinds) {
            VeltType& t = defineType(k.type, gVORTEX, 3, 3);
            t.factory = k.factory;
            t.typeFlags = TYPE_FLAG_HAS_HIT_POINTS;
            t.maxHitPoints = 100;
            // The sequences lie one after another in the frame table: A covers frames 0 to 3, B 4
            // to 7 and C 8 to 10. The animation test depends on these starts.
            frames(t, {{'A', 4}, {'B', 4}, {'C', 3}});
        }
        installVortices();
        pages().clear();
        commands().clear();
        squidServices.tell = [](const char* page) { pages().push_back(page); };
        squidServices.postCommand = [](uint32_t id, intptr_t p1, intptr_t) { commands().push_back({id, p1}); };
        // The reach test overwrites this global, so the value is kept for clearOwnState.
        savedRange = generatorRangeSq;
        strcpy(getPlayer(2)->name, "Opal");
    }
    // Puts back the globals and configuration texts that tests here set directly or through a
    // vortex. A new test that changes another global must restore it here or at its own end, as
    // the descent test does with curServer.
    void clearOwnState() override
    {
        CarrierWorldTest::clearOwnState();
        resetVortices();
        generatorRangeSq = savedRange;
        inMission = 0;
        configSetString("global.param1", "");
        configSetString("global.subject", "");
    }

    // A function-local static, since the service hooks are plain functions and can't reach the
    // fixture. SetUp empties it, so pages never carry over to the next test.
    static std::vector<std::string>& pages()
    {
        static std::vector<std::string> list;
        return list;
    }
    struct Posted {
        uint32_t id;
        intptr_t param;
    };
    static std::vector<Posted>& commands()
    {
        static std::vector<Posted> list;
        return list;
    }

    // A w x h island of unowned tiles in the island list (with the
    // territory given) and in the chunk map.
    static int land(int x0, int y0, int w, int h, int territory = -1)
    {
        int id = islandList.add(0, territory);
        // With id 0 the island could not be told from tiles that have none, so that entry is given
        // back and another id is taken.
        if (id == 0) {  // tiles not yet given an island hold 0
            islandList.remove(0);
            id = islandList.add(0, territory);
        }
        island(x0, y0, w, h, 0);
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x)
                squidAt(sidAtCell(x, y))->setIslandId(id);
        // The far corner is inclusive: a 10 x 10 island at (18, 18) ends at (27, 27).
        islandList.setRect(id, (float)x0, (float)y0, (float)(x0 + w - 1), (float)(y0 + h - 1));
        // Each chunk the island touches gets its id, at 16 cells to a chunk: cells 18 to 27 lie in
        // chunk 1, cells 50 to 59 in chunk 3. Two islands in the same chunk would overwrite each
        // other's entry, so tests place them far enough apart.
        for (int cy = y0 / 16; cy <= (y0 + h - 1) / 16; ++cy)
            for (int cx = x0 / 16; cx <= (x0 + w - 1) / 16; ++cx)
                worldChunkMap.get(cx, cy).islandId = (int8_t)id;
        return id;
    }
    static int vortex(int type, float x, float y, int owner) { return make(type, x, y, owner)->getSid(); }
    // A destroyed squid may be marked dead before its slot is freed, so either state counts as
    // gone.
    static bool gone(int sid) { return squidAt(sid)->isFree() || squidAt(sid)->isDead(); }
    // Builds the request by hand: after the four header bytes come the island in byte 4, the sid
    // in bytes 5 and 6, and in byte 7 a 0 to start the ascent or a 1 to remove the island.
    static std::vector<uint8_t> ascendZacket(int island, int sid, int remove)
    {
        std::vector<uint8_t> z(ASCEND_ISLAND_LENGTH, 0);
        Zacket::initHeader(ZAscendIsland, ASCEND_ISLAND_LENGTH, ASCEND_ISLAND_VERSION, 0, z.data());
        z[4] = (uint8_t)island;
        put16(z.data() + 5, (uint32_t)sid);
        z[7] = (uint8_t)remove;
        return z;
    }
    // Passes the true size of the buffer beside the bytes, which lets a test hand in a zacket
    // shorter than its header claims.
    static void receive(int link, const std::vector<uint8_t>& z) { handleAscendIsland(link, z.data(), z.size()); }
    static std::string config(const char* key)
    {
        char buffer[512] = {};
        globalConfiguration.get(key, buffer, sizeof buffer);
        return buffer;
    }

    float savedRange = 0;
};

// Follows the temple field through its life: set by the player's first vortex, left alone by the
// second, moved when the vortex changes hands and cleared when it is destroyed.
TEST_F(VortexTest, TheFirstVortexOfAPlayerBindsItsIslandAndBecomesTheTemple)
{
    int a = land(18, 18, 10, 10), b = land(50, 18, 10, 10);
    Player* p = getPlayer(1);
    int first = vortex(TYPE_WIND_VORTEX, 22, 22, 1);
    EXPECT_EQ(islandList.getVortexSid(a), first);
    EXPECT_EQ(islandList.ownerOf(a), 1);
    EXPECT_EQ(p->firstTempleSid, first);
    EXPECT_EQ(p->debugFirstTempleSid, first);
    EXPECT_TRUE(templeList.contains(first));
    EXPECT_NE(findContainedType(first, 0x10, TYPE_SUN_WALKER, 0), 0) << "every temple produces sun walkers";

    // A later vortex binds its own island and leaves the temple as it is.
    int second = vortex(TYPE_RAIN_VORTEX, 54, 22, 1);
    EXPECT_EQ(islandList.getVortexSid(b), second);
    EXPECT_EQ(islandList.ownerOf(b), 1);
    EXPECT_EQ(p->firstTempleSid, first);

    // Giving the temple away moves the temple field with it.
    mainSquidAt(first)->setPlayerId(2);
    EXPECT_EQ(islandList.ownerOf(a), 2);
    EXPECT_EQ(getPlayer(2)->firstTempleSid, first);
    EXPECT_EQ(p->firstTempleSid, 0);
    // Goes back to player 1, so that the destruction below has to clear that player's fields.
    mainSquidAt(first)->setPlayerId(1);

    // Destroying the temple releases its island and clears the field.
    squidAt(first)->destroy(pfDONT_TRANSMIT);
    EXPECT_EQ(islandList.getVortexSid(a), 0);
    EXPECT_EQ(islandList.ownerOf(a), 0);
    EXPECT_EQ(p->firstTempleSid, 0);
    EXPECT_EQ(p->debugFirstTempleSid, 0);
    EXPECT_FALSE(templeList.contains(first));
    // The second vortex stays in the temple list even though no player field names it as first
    // temple.
    EXPECT_TRUE(templeList.contains(second));
    EXPECT_TRUE(reports().empty()) << reports()[0];
}

TEST_F(VortexTest, TheNewestVortexOfAnIslandDestroysTheOlderOne)
{
    int a = land(18, 18, 10, 10);
    int older = vortex(TYPE_WIND_VORTEX, 22, 22, 1);
    // Popped directly, without the placement check that would have refused it. This is the path on
    // which the island already has a vortex, and it raises the assert checked next.
    int newer = vortex(TYPE_THUNDER_VORTEX, 26, 26, 2);
    EXPECT_TRUE(reported("islandList.getVortexSid( islandId ) == 0"));
    EXPECT_TRUE(gone(older));
    // The older one's end leaves the island with the newer one and its owner.
    EXPECT_EQ(islandList.getVortexSid(a), newer);
    EXPECT_EQ(islandList.ownerOf(a), 2);
    EXPECT_EQ(getPlayer(1)->firstTempleSid, 0);
    EXPECT_EQ(getPlayer(2)->firstTempleSid, newer);
    EXPECT_EQ(templeList.size(), 1);
}

TEST_F(VortexTest, ASecondVortexOnAnIslandIsRefusedAtPlacement)
{
    land(18, 18, 10, 10);
    land(50, 18, 10, 10);
    // The vortex types stand on island ground, as the data set's do.
    getType(TYPE_RAIN_VORTEX)->typeFlags |= TYPE_FLAG_MAY_DROP_ON_ISLE | TYPE_FLAG_MAY_DROP_ON_RIM;
    const VeltType& rain = typeOf(TYPE_RAIN_VORTEX);
    // Checks first that the spot itself is fine, so the refusals below can only come from the
    // vortex.
    ASSERT_EQ(rain.canPlaceAt(0, 24, 24, 0, 1, 0), 1) << "an island without a vortex takes one";
    int first = vortex(TYPE_WIND_VORTEX, 22, 22, 1);
    ASSERT_FALSE(gone(first));
    // The refusal does not depend on whose vortex stands there: the owner and the other player
    // both get 0.
    for (int player : {1, 2}) {
        SCOPED_TRACE(player);
        EXPECT_EQ(rain.canPlaceAt(0, 24, 24, 0, player, 0), 0);
        EXPECT_EQ(rain.canPlaceAt(0, 26, 26, 0, player, 1), 0);
    }
    EXPECT_EQ(rain.canPlaceAt(0, 54, 22, 0, 1, 0), 1) << "the other island is still free";
    // Once the vortex is gone its island takes a new one.
    squidAt(first)->destroy(pfDONT_TRANSMIT);
    EXPECT_EQ(rain.canPlaceAt(0, 24, 24, 0, 1, 0), 1);
    EXPECT_TRUE(reports().empty());
}

TEST_F(VortexTest, EachKindStartsOnItsFrameAndTurnsAtItsPeriod)
{
    land(18, 18, 30, 10);
    const struct {
        int type;
        int firstFrame;  // 'A' starts at 0, 'B' at 4
        double period;
    } kinds[] = {{TYPE_WIND_VORTEX, 0, 0.08}, {TYPE_RAIN_VORTEX, 4, 0.08}, {TYPE_THUNDER_VORTEX, 4, 0.1}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.type);
        MainSquid* v = mainSquidAt(vortex(k.type, 22, 22, 1));
        EXPECT_EQ(v->frame, k.firstFrame);
        EXPECT_TRUE(v->displayFlags & DF_OVERDRAW);
        // The checks sit on both sides of the period: two frames before it the picture is
        // unchanged, and after three more, one frame past it, exactly one step has been made. The
        // margin is there because time advances in whole frames.
        runFor(k.period - 2 * FRAME);
        EXPECT_EQ(v->frame, k.firstFrame);
        runFor(3 * FRAME);
        EXPECT_EQ(v->frame, k.firstFrame + 1);
        // The sequence wraps within itself.
        EXPECT_TRUE(runUntil([&] { return v->frame == k.firstFrame; }, 1.0));
        runFor(1.0);
        // After another second the frame may be any of the four, but must not have run into the
        // neighbouring sequence.
        EXPECT_GE(v->frame, k.firstFrame);
        EXPECT_LT(v->frame, k.firstFrame + 4);
        // Frees the island, since the next kind is placed on the same cell.
        v->destroy(pfDONT_TRANSMIT);
    }
}

// Distances are compared as squares. At range 22 the diagonal offset of 15.6 gives 2 * 243.36 =
// 486.72, more than 484, so it is out. At range 30 an offset of 21.2 gives 898.88, less than 900,
// so it is in. An offset of 14.1 at range 14 fails with r2 = 0 and passes with r2 = 4, which shows
// that r2 extends the reach.
TEST_F(VortexTest, APlaceIsInManaReachWithinTheGeneratorRangeOfTheFootprintMiddle)
{
    land(18, 18, 20, 20);
    Vortex* v = vortexAt(vortex(TYPE_WIND_VORTEX, 30, 30, 1));
    ASSERT_NE(v, nullptr);
    // The 3 x 3 footprint ends at (30, 30): its middle is (28.5, 28.5).
    const struct {
        float range, cx, cy, r2;
        bool in;
    } cases[] = {
        {14, 28.5f + 13.9f, 28.5f, 0, true},    {14, 28.5f + 14.1f, 28.5f, 0, false},
        {14, 28.5f, 28.5f - 14.1f, 4, true},    {22, 28.5f + 21.9f, 28.5f, 0, true},
        {22, 28.5f + 15.6f, 28.5f + 15.6f, 0, false}, {30, 28.5f + 21.2f, 28.5f + 21.2f, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.range << " " << c.cx << "," << c.cy);
        // The global holds the squared range, so the table's plain range is squared here.
        generatorRangeSq = c.range * c.range;
        EXPECT_EQ(v->inManaRange(0, 0, 0, 0, c.cx, c.cy, c.r2, 0), c.in);
    }
}

TEST_F(VortexTest, AVortexUnderConstructionHoldsTheInProcessFieldAndTakesNoDamage)
{
    int a = land(18, 18, 10, 10);
    // Made step by step instead of through the helper, because the abstract flag and the owner
    // have to be set before popAt, which decides between the in-process field and the temple
    // field.
    MainSquid* v = static_cast<MainSquid*>(createSquid(TYPE_RAIN_VORTEX, ALLOC_SERVER));
    v->playerId = 1;
    v->hitPoints = 40;
    v->displayFlags |= DF_ABSTRACT;
    v->popAt(22, 22, pfFIRST_POP | pfVORTEX_ABSTRACT_POP);
    int sid = v->getSid();
    EXPECT_EQ(getPlayer(1)->inProcessTempleSid, sid);
    EXPECT_EQ(getPlayer(1)->debugInProcessTempleSid, sid);
    EXPECT_EQ(getPlayer(1)->firstTempleSid, 0);
    // Until it is finished the vortex neither binds the island nor counts as a temple.
    EXPECT_EQ(islandList.getVortexSid(a), 0);
    EXPECT_FALSE(templeList.contains(sid));
    // The call returns 1, yet the hit points stay at 40.
    EXPECT_EQ(v->takeDamage(30, 2, 0), 1);
    EXPECT_EQ(v->hitPoints, 40);
    v->destroy(pfDONT_TRANSMIT);
    // Destroying the unfinished vortex clears the in-process fields again, so the player is not
    // left with the sid of a freed squid.
    EXPECT_EQ(getPlayer(1)->inProcessTempleSid, 0);
    EXPECT_EQ(getPlayer(1)->debugInProcessTempleSid, 0);
}

TEST_F(VortexTest, AscendWantsThePriestOnTheIslandUnlessThePageSkipsTheCheck)
{
    land(18, 18, 10, 10);
    land(50, 18, 10, 10);
    int sid = vortex(TYPE_WIND_VORTEX, 22, 22, 1);
    Vortex* v = vortexAt(sid);
    makeSquid(TYPE_PRIEST, 54, 22, 1, 1, false);  // on the other island
    // Switched only after the squids exist, since the board is built in the role of game server.
    server = boss = 0;                             // a client asks its game server

    // The command counts as handled and returns 1, although the vortex stays idle and only a page
    // is shown.
    EXPECT_EQ(v->handleCommand(Cmd::Ascend, 0, 0), 1);
    EXPECT_EQ(v->getQ(), VORTEX_IDLE);
    ASSERT_EQ(pages(), std::vector<std::string>{"PriestOffIsland"});
    // The parameter is the sid with bit 16 set. Sids stay below 65536, so the bit can't clash with
    // them; it is what tells the vortex to skip the priest check.
    EXPECT_EQ(config("global.param1"), std::to_string(sid + 65536));

    // The page posts the command again with that parameter.
    EXPECT_EQ(v->handleCommand(Cmd::Ascend, 0, (intptr_t)std::stoi(config("global.param1"))), 1);
    EXPECT_EQ(v->getQ(), VORTEX_ASCEND_REQUESTED);
    EXPECT_EQ(soundCount("preparingAscend.wav"), 1);
    // No second request while one is under way.
    v->handleCommand(Cmd::Ascend, 0, 0x10000);
    EXPECT_EQ(soundCount("preparingAscend.wav"), 1);

    // On the priest's island the check passes at once; the game server's
    // own player starts the countdown on his own machine.
    server = boss = 1;
    pages().clear();
    // Placed on the second island, where the priest stands.
    Vortex* home = vortexAt(vortex(TYPE_RAIN_VORTEX, 56, 24, 1));
    EXPECT_EQ(home->handleCommand(Cmd::Ascend, 0, 0), 1);
    EXPECT_EQ(home->getQ(), VORTEX_ASCEND_REQUESTED);
    EXPECT_TRUE(pages().empty());
    // The countdown is already running although no zacket was received, unlike on the client,
    // where the vortex has only asked.
    EXPECT_NE(findRegularProcess(home->getSid(), VORTEX_COUNTDOWN_EVENT), nullptr);
}

// The game server counts 3 s; a client counts 23 s, cut short by the game
// server's removal.
class AscendTest : public VortexTest, public testing::WithParamInterface<bool> {};

TEST_P(AscendTest, TheIslandAscendsAfterTheCountdownWithEverythingOnIt)
{
    bool onServer = GetParam();
    {
        int a = land(18, 18, 10, 10), b = land(50, 18, 10, 10);
        int sid = vortex(TYPE_WIND_VORTEX, 22, 22, 2);
        int other = vortex(TYPE_RAIN_VORTEX, 54, 22, 1);
        int walker = makeCarrier(TYPE_WIND_WALKER, 25, 25, 2)->getSid();
        // This tile is in the island's last column. The first bridge touches it at x = 28 and must
        // go with the island; the bridge at x = 40 touches neither island and must stay.
        int tile = sidAtCell(27, 20);
        int bridge = put(TYPE_BRIDGE, 28, 20, connectivityLetter(10));
        int farBridge = put(TYPE_BRIDGE, 40, 20, connectivityLetter(10));

        // The board is built as the game server would; then this machine
        // takes its side.
        server = boss = onServer ? 1 : 0;
        // The same zacket comes from different sides: the game server gets it from the owner,
        // player 2, and a client gets it from the game server.
        receive(onServer ? 2 : GAME_SERVER_ID, ascendZacket(a, sid, 0));
        EXPECT_EQ(pages(), std::vector<std::string>{"WarnAscend"});
        // The page names the leaving player through this configuration text.
        EXPECT_EQ(config("global.subject"), "Opal");
        EXPECT_EQ(soundCount("enemyIslandPreparing.wav"), 1);
        // Stops just short of the 3 s, and the 0.2 s below carry the clock past them.
        runFor(2.9);
        EXPECT_EQ(vortexAt(sid)->getQ(), VORTEX_COUNTDOWN);
        EXPECT_TRUE(islandList.exists(a));
        runFor(0.2);
        if (!onServer) {
            EXPECT_TRUE(islandList.exists(a));
            // By now 8.1 s have passed. The client must not remove the island on the game server's
            // schedule; it waits for the removal zacket or for its own longer countdown.
            runFor(5);
            EXPECT_TRUE(islandList.exists(a));
            receive(GAME_SERVER_ID, ascendZacket(a, sid, 1));
        }
        EXPECT_FALSE(islandList.exists(a));
        EXPECT_NE(traced().find("Player Opal is leaving!\n"), std::string::npos);
        EXPECT_NE(traced().find("Removing isle " + std::to_string(a) + "\n"), std::string::npos);
        for (int s : {sid, walker, tile, bridge})
            EXPECT_TRUE(gone(s)) << s;
        EXPECT_EQ(getPlayer(2)->firstTempleSid, 0);
        EXPECT_FALSE(templeList.contains(sid));
        // The rest of the board stays.
        EXPECT_TRUE(islandList.exists(b));
        EXPECT_EQ(islandList.getVortexSid(b), other);
        EXPECT_FALSE(gone(farBridge));
        EXPECT_FALSE(gone(sidAtCell(52, 20)));
        // Nothing more happens once it is gone.
        runFor(25);
        EXPECT_EQ(islandList.getVortexSid(b), other);
        EXPECT_TRUE(reports().empty()) << reports()[0];
    }
}

INSTANTIATE_TEST_SUITE_P(OnBothSides, AscendTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "GameServer" : "Client"; });

TEST_F(VortexTest, InAMissionTheCountdownEndsWithoutRemovingTheIsland)
{
    int a = land(18, 18, 10, 10);
    int sid = vortex(TYPE_WIND_VORTEX, 22, 22, 2);
    inMission = 1;
    receive(2, ascendZacket(a, sid, 0));
    // Well past the 3 s of the game server. The countdown process ends by itself, while the island
    // and the vortex stay.
    runFor(5);
    EXPECT_TRUE(islandList.exists(a));
    EXPECT_FALSE(gone(sid));
    EXPECT_EQ(findRegularProcess(sid, VORTEX_COUNTDOWN_EVENT), nullptr);
}

// Every case breaks one condition of a valid request, which must come from the vortex's owner, ask
// for a start and not a removal, name the vortex's own island, name a vortex that exists and be
// complete. Each must leave an error in the trace and start no countdown.
TEST_F(VortexTest, TheGameServerDropsRequestsThatAreNotTheSendersOwn)
{
    int a = land(18, 18, 10, 10), b = land(50, 18, 10, 10);
    int sid = vortex(TYPE_WIND_VORTEX, 22, 22, 2);
    int walker = makeCarrier(TYPE_WIND_WALKER, 25, 25, 2)->getSid();
    std::vector<uint8_t> shortOne = ascendZacket(a, sid, 0);
    // One byte too few, while the header still gives the full length.
    shortOne.pop_back();
    const struct {
        const char* what;
        int link;
        std::vector<uint8_t> z;
    } cases[] = {
        {"another player's vortex", 1, ascendZacket(a, sid, 0)},
        {"a removal from a player", 2, ascendZacket(a, sid, 1)},
        {"the wrong island", 2, ascendZacket(b, sid, 0)},
        {"not a vortex", 2, ascendZacket(a, walker, 0)},
        {"a sid outside the list", 2, ascendZacket(a, 0xFFFF, 0)},
        {"short", 2, shortOne},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the error of an earlier case would satisfy the check for the next one.
        clearTrace();
        receive(c.link, c.z);
        EXPECT_NE(traced().find("ERROR in handleAscendIsland"), std::string::npos);
        EXPECT_EQ(findRegularProcess(sid, VORTEX_COUNTDOWN_EVENT), nullptr);
    }
    // Longer than a countdown, so a request that was traced as an error but still acted on would
    // have removed the island by now.
    runFor(4);
    EXPECT_TRUE(islandList.exists(a));
    EXPECT_TRUE(reports().empty());
}

TEST_F(VortexTest, ARepeatedRequestStartsNoSecondCountdown)
{
    int a = land(18, 18, 10, 10);
    int sid = vortex(TYPE_WIND_VORTEX, 22, 22, 2);
    EXPECT_TRUE(residenceList.contains(sid));
    receive(2, ascendZacket(a, sid, 0));
    // Repeats the request once in the same instant and once in the middle of the countdown.
    for (double wait : {0.0, 1.5}) {
        SCOPED_TRACE(wait);
        runFor(wait);
        clearTrace();
        receive(2, ascendZacket(a, sid, 0));
        EXPECT_NE(traced().find("ERROR in handleAscendIsland: a countdown already runs"), std::string::npos);
    }
    runFor(4);
    EXPECT_FALSE(islandList.exists(a));
    // The vortex was in this list at the start; removing the island has to take it out, or the
    // list would keep the sid of a freed squid.
    EXPECT_FALSE(residenceList.contains(sid));
}

TEST_F(VortexTest, DescendShowsTheFortViewAfterFiveSeconds)
{
    land(18, 18, 10, 10, 7);
    configSetInt("curServer", 3);
    Vortex* v = vortexAt(vortex(TYPE_WIND_VORTEX, 22, 22, 1));
    EXPECT_EQ(v->handleCommand(Cmd::Descend, 0, 0), 1);
    // One frame is run before the state is checked.
    runFor(FRAME);
    EXPECT_EQ(v->getQ(), VORTEX_DESCENDING);
    // Together with the frame above this stays just under 5 s, and the next 0.2 s pass it.
    runFor(4.9);
    EXPECT_TRUE(commands().empty());
    runFor(0.2);
    ASSERT_EQ(commands().size(), 1u);
    EXPECT_EQ(commands()[0].id, Cmd::ViewMeta);
    // The command carries the island's territory in the low 16 bits and the current server above
    // them: 7 + 3 * 65536 = 196615.
    EXPECT_EQ(commands()[0].param, 7 | (3 << 16));
    EXPECT_EQ(v->getQ(), VORTEX_IDLE);
    // clearOwnState does not cover this setting, so the test resets it.
    configSetInt("curServer", 0);
}

}  // namespace

namespace {

TEST_F(VortexTest, AscendingMyLastIslandTakesMeBackToTheFort)
{
    int a = land(18, 18, 10, 10), b = land(50, 18, 10, 10);
    int kept = vortex(TYPE_RAIN_VORTEX, 54, 22, 1);
    int first = vortex(TYPE_WIND_VORTEX, 22, 22, 1);
    // The request state is a global shared with other tests, so it is put back at the end.
    int savedState = reqState.state;
    reqState.state = S_BATT_RUNNING;
    // Calls the removal directly, without request or countdown. The first call leaves player 1 one
    // island and must not change the state; the second takes the last one and switches to
    // S_FORT_INIT.
    ascendIsland(first, a);
    EXPECT_FALSE(islandList.exists(a));
    EXPECT_EQ(reqState.state, S_BATT_RUNNING) << "an island of mine is left";
    ascendIsland(kept, b);
    EXPECT_EQ(islandList.countOwnedBy(1), 0);
    EXPECT_EQ(reqState.state, S_FORT_INIT);
    reqState.state = savedState;
    EXPECT_TRUE(reports().empty()) << reports()[0];
}

// In the flags, 4 marks the home island and 1 an occupied slot. Ascending a home island clears the
// 4 there and in every list entry, so 13 becomes 9, and stores nothing. Another island comes out
// with flags 3 and is copied to the first slot without a 1; with 3 slots taken that is slot 3. If
// the list is full, the flags still change but the list does not.
TEST(AscendedTerritory, HomeClearsEveryHomeFlagAnOtherIslandTakesTheFirstFreeSlot)
{
    auto terr = [](int shape, int flags) {
        Terr t;
        t.bytes[0] = (uint8_t)shape;
        t.bytes[1] = (uint8_t)flags;
        return t;
    };
    const struct {
        const char* what;
        Terr ascended;
        int taken;           // slots 0 .. taken-1 exist (flags 1 | 4 on slot 0)
        int slot;            // where the island lands, -1 nowhere
        int storedFlags;     // its flags there and in the chunk map
    } cases[] = {
        {"home island", terr(5, 1 | 4 | 8), 3, -1, 1 | 8},
        {"another island", terr(6, 1 | 8), 3, 3, 1 | 2},
        {"all slots taken", terr(7, 1), TERRITORY_COUNT, -1, 1 | 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Terr list[TERRITORY_COUNT];
        for (int n = 0; n < c.taken; ++n)
            list[n] = terr(10 + n, n == 0 ? 1 | 4 : 1);
        // A copy from before the call, against which each slot is compared, so changes to slots
        // that should be left alone are noticed too.
        Terr before[TERRITORY_COUNT];
        std::copy(list, list + TERRITORY_COUNT, before);
        Terr t = c.ascended;
        recordAscendedTerritory(t, list);
        EXPECT_EQ(t.bytes[1], c.storedFlags);
        for (int n = 0; n < TERRITORY_COUNT; ++n) {
            // The expected slot is the old one, unless the island landed there or a home island
            // ascended, which takes the home flag from each entry.
            Terr want = before[n];
            if (n == c.slot)
                want = t;
            else if (c.ascended.bytes[1] & 4)
                want.bytes[1] &= (uint8_t)~4;
            // Compares all TERR_SIZE bytes. The explicit length is needed because a record may
            // contain zero bytes, which would otherwise end the string.
            EXPECT_EQ(std::string((char*)list[n].bytes, TERR_SIZE), std::string((char*)want.bytes, TERR_SIZE))
                << "slot " << n;
        }
    }
}

}  // namespace
