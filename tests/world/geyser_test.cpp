// Geysers and gems: seeded placement, the lone-island and empty-geyser
// rules, ground under a geyser over open sky, the gem timers and chances,
// and the mining and pick-up notices from the network.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <tuple>
#include <vector>

#include "core/Kernel.h"
#include "core/Player.h"
#include "core/SquidFinder.h"
#include "core/deck.h"
#include "core/forms.h"
#include "core/spot.h"
#include "display/effectsSquids.h"
#include "groundFixture.h"
#include "net/zacket/zacket.h"
#include "screens/commandTable.h"
#include "net/zacket/ztrans.h"
#include "shell/ConfigInterface.h"
#include "shell/FullTime.h"
#include "shell/byteorder.h"
#include "shell/random.h"
#include "world/gem.h"
#include "world/nugget.h"

namespace {

// The generator's own step, written out again: a zero state first becomes
// 0x0BAD0BAD; state = state * 65539 + 3; the value is state >> 16.
uint32_t lcgStep(uint32_t& s)
{
    // A state of 0 is replaced before the step, so a run seeded with 0 gives the same values as
    // one seeded with 0x0BAD0BAD.
    if (s == 0)
        s = 0x0BAD0BAD;
    // The product wraps modulo 2^32, as unsigned arithmetic does. From state 1234 the step gives
    // 80875129, whose upper half is 1234; the next step gives 7407. The state is updated in place,
    // so the caller can compare it with the tested generator's seed.
    s = s * 65539u + 3u;
    return s >> 16;
}

// Start areas in chunks, by player.
BoardRect chunkAreas[MAX_PLAYERS];
// Stands in for the start-area service. A false return leaves *out untouched, so a caller must
// check the result before it reads the rectangle.
bool testStartChunkArea(int player, int, BoardRect* out)
{
    // The range test comes first because player indexes chunkAreas directly.
    if (player < 0 || player >= MAX_PLAYERS || !chunkAreas[player].hasArea())
        return false;
    *out = chunkAreas[player];
    return true;
}

// One entry per gem, not per call: a request for two gems at one moment leaves two entries with
// the same time and rectangle.
std::vector<std::pair<float, BoardRect>> buriedCalls;
void recordBuried(const BoardRect& r, int count)
{
    for (int i = 0; i < count; ++i)
        buriedCalls.push_back({(float)frameGameTime, r});
}

// Fixture with a fixed clock, a small set of types and service hooks that point at the recorders
// above. Tests seat players and lay the battle island themselves, then drive placement, timers or
// notice handlers and read the result back from the squid list.
class GeyserTest : public GroundTest {
protected:
    void SetUp() override
    {
        GroundTest::SetUp();
        createPlayers();
        resetGeyserState();
        // Default services drop a hook such as recordBuried; the no-op send then lets a test
        // trigger notices without a network.
        gemServices = GemServices();
        squidServices.send = [](int, const uint8_t*) {};
        savedTime = frameGameTime;
        // Tests state absolute times, so the clock starts at a known 1000 s; the former value goes
        // back in TearDown.
        frameGameTime = 1000.0;
        // The areas are globals and would otherwise carry seats from one test into the next.
        for (BoardRect& r : chunkAreas)
            r.set(0, 0, 0, 0);
        playerServices.startChunkArea = testStartChunkArea;
        buriedCalls.clear();

        VeltType& g = defineType(TYPE_GEYSER, gGEYSER, 3, 3);
        // A fresh geyser takes its amount from this cost, so tests expect 2000 where they set no
        // amount of their own.
        g.cost = 2000;
        g.numFrames = 8;
        g.factory = &Geyser::create;
        defineType(TYPE_EMPTY_GEYSER, 0, 3, 3);
        defineType(TYPE_NO_ISLAND, gISLAND, 1, 1);
        VeltType& n = defineType(TYPE_NUGGET, gNUGGET, 1, 1);
        // One mined nugget takes 100 from a geyser; the mining test's step from 2000 to 1900 rests
        // on this cost.
        n.cost = 100;
        n.factory = &Nugget::create;
        VeltType& b = defineType(TYPE_BURIED, gBURIED, 1, 1);
        b.factory = &Buried::create;
        defineType(TYPE_SUN_WALKER, gWALKER, 1, 1);
        // Spells of the levels 1..5 (stored as the file's level - 1).
        for (int i = 0; i < 5; ++i) {
            VeltType& s = defineType(TYPE_BOMB_EXPLODE_SMALL + i, gBOMB, 1, 1);
            s.level = i;
        }
        // Territory canons: frames of every connector letter.
        VeltType& canon = defineType(TYPE_PUZZLE_PIECE, 0, 1, 1);
        // The type holds its frames as a new[] array, so the old one is released with delete[] and
        // the replacement allocated the same way. The sequences are computed from the frames and
        // so must follow once they are filled in.
        delete[] canon.frames;
        canon.numFrames = 16;
        canon.frames = new FrameDescriptor[16];
        for (int m = 0; m < 16; ++m)
            canon.frames[m] = {connectivityLetter(m), 'P', 1, 0};
        canon.computeSequences();
        // A level-1 piece that is no spell.
        defineType(TYPE_SUN_ARCHER, gEMPLACEMENT, 1, 1).level = 0;
    }
    // Also called in the middle of some tests, followed by SetUp, to get a clean board. Both must
    // therefore leave a state from which the other can run again.
    void TearDown() override
    {
        configSetInt("predictableGeysers", 0);
        resetGeyserState();
        gemServices = GemServices();
        // The hooks go back to null so that nothing after this test calls into its functions.
        playerServices.startChunkArea = nullptr;
        deckDrawRandom = nullptr;
        loginTimerRunningHook = nullptr;
        inSingle = 0;
        inBattleMode = 0;
        frameGameTime = savedTime;
        Kernel::killAll();  // deletes them: a reset would only forget them
        Kernel::reset();
        GroundTest::TearDown();
    }

    // Player p in a battle, logged in, with a start area of chunks.
    static void seatPlayer(int p, float cx0, float cy0, float cx1, float cy1)
    {
        // Call this after SetUp, which clears the areas. The rectangle is in chunks, not cells,
        // and the start island number equals the player number.
        Player* pl = getPlayer(p);
        pl->subId = 100 + p;
        pl->flags |= PF_LOGGED_IN | PF_EVER_LOGGED_IN;
        pl->startIsland = p;
        chunkAreas[p].set(cx0, cy0, cx1, cy1);
    }
    // Island 0 (the battle island) with territory canon 5 (3 by 2 chunks).
    static void battleIsland(int cx, int cy)
    {
        // The battle island must have number 0, so this has to be the first island added after a
        // reset. A failed ASSERT leaves just this helper; the test itself goes on.
        int id = islandList.add(0, 0);
        ASSERT_EQ(id, 0);
        ChunkCell& c = worldChunkMap.get(cx, cy);
        c.islandId = 0;
        // The third byte packs the chunk position, x in the low four bits and y in the high four:
        // (6, 5) becomes 0x56. Both coordinates must lie in 0 to 15.
        c.terr.bytes[0] = 5;
        c.terr.bytes[1] = 1;
        c.terr.bytes[2] = (uint8_t)(cx | (cy << 4));
    }
    static std::vector<int> liveOfType(int type)
    {
        // Starts at 1 because sid 0 stands for no squid. Results come in rising sid order, which
        // the layout comparison depends on.
        std::vector<int> out;
        for (int sid = 1; sid < numSquids; ++sid) {
            Squid* s = squidAt(sid);
            if (!s->isFree() && !s->isDead() && !s->isVoid() && s->getType() == type)
                out.push_back(sid);
        }
        return out;
    }
    static std::vector<std::tuple<int, float, float>> layout()
    {
        // Geysers come first, then ground pieces, each group by sid. Two layouts are equal only if
        // the positions match exactly and the pieces were allocated in the same order.
        std::vector<std::tuple<int, float, float>> out;
        for (int type : {(int)TYPE_GEYSER, (int)TYPE_NO_ISLAND})
            for (int sid : liveOfType(type))
                out.push_back({type, squidAt(sid)->x, squidAt(sid)->y});
        return out;
    }
    static int makeAt(int type, float x, float y, int q = -1)
    {
        MainSquid* m = static_cast<MainSquid*>(createSquid(type, ALLOC_SERVER));
        // The amount is set before the pop because popping may act on it: a gem decides there
        // whether to keep its spell. A q of -1 leaves the squid's own value.
        if (q >= 0)
            m->setQ(q);
        m->popAt(x, y, 0);
        return m->getSid();
    }
    static void fillZacket(uint8_t* z, int type, int length)
    {
        // Writes just the header; callers put their fields from byte 4 on.
        Zacket::initHeader(type, length, 1, 0, z);
    }

    double savedTime = 0;
};

}  // namespace

TEST_F(GeyserTest, PredictableGeysersGiveTheSameLayoutTwice)
{
    // Holds the whole setup, so both runs start from the same settings, island and seats.
    auto build = [this] {
        configSetInt("predictableGeysers", 1);
        inBattleMode = 1;
        battleIsland(7, 7);
        seatPlayer(2, 1, 1, 3, 3);
        seatPlayer(4, 11, 11, 13, 13);
        placeGeysers();
        auto l = layout();
        // Player 2 gets three geysers, player 4 four, each in its start area.
        int inArea[MAX_PLAYERS] = {};
        // Areas are half-open: a geyser on x1 or y1 counts as outside.
        for (int sid : liveOfType(TYPE_GEYSER))
            for (int p : {2, 4}) {
                BoardRect a = getPlayer(p)->startArea();
                Squid* s = squidAt(sid);
                if (s->x >= a.x0 && s->x < a.x1 && s->y >= a.y0 && s->y < a.y1)
                    ++inArea[p];
            }
        EXPECT_EQ(inArea[2], 3);
        EXPECT_EQ(inArea[4], 4);
        return l;
    };
    auto first = build();
    // Clears the board and the geyser state between the runs; without it the second layout would
    // include the first run's pieces.
    TearDown();
    SetUp();
    auto second = build();
    // (12 - 2) * 2 = 20 field geysers: the half that needs ground finds none
    // over open sky; the other half stands on noIsland pieces.
    EXPECT_EQ(liveOfType(TYPE_GEYSER).size(), 3u + 4u + 10u);
    EXPECT_EQ(first, second);
}

TEST_F(GeyserTest, DrawsYBeforeXAndPutsGroundUnderASkyGeyser)
{
    BoardRect rect;
    rect.set(40, 60, 90, 90);  // 50 wide, 30 high
    uint32_t oracle = 1234;
    float ex = 0, ey = 0;
    // The oracle repeats the search by hand. The footprint reaches two cells left and up, so a
    // draw too near those edges is tried again; the modulo already keeps the other edges. Seed
    // 1234 draws 1234 % 30 = 4, then 7407 % 50 = 7, giving (47, 64), which fits at once.
    do {
        ey = 60.0f + (float)(lcgStep(oracle) % 30);
        ex = 40.0f + (float)(lcgStep(oracle) % 50);
    } while (ex - 2 < 40 || ey - 2 < 60);
    SeededRandom rng;
    rng.seed = 1234;
    placeGeysersIn(1, rng, rect, false, false, true);
    auto geysers = liveOfType(TYPE_GEYSER);
    ASSERT_EQ(geysers.size(), 1u);
    EXPECT_EQ(squidAt(geysers[0])->x, ex);
    EXPECT_EQ(squidAt(geysers[0])->y, ey);
    // Equal seeds show that placement used two draws per try and nothing more, for instance none
    // for the ground pieces.
    EXPECT_EQ(rng.seed, oracle);
    // The sky ground covers the geyser's 3 by 3 footprint ending at its cell,
    // so that a bridge at any side joins it.
    for (int dy = -2; dy <= 0; ++dy)
        for (int dx = -2; dx <= 0; ++dx)
            EXPECT_NE(findTypeAt(ex + (float)dx, ey + (float)dy, TYPE_NO_ISLAND), 0) << dx << "," << dy;
    // Nine is exactly the 3 by 3 footprint, so no ground is laid beyond it.
    EXPECT_EQ(liveOfType(TYPE_NO_ISLAND).size(), 9u);
    EXPECT_EQ(squidAt(geysers[0])->getQ(), 2000);
    EXPECT_EQ(geyserList.size(), 1);
}

TEST_F(GeyserTest, HundredFailedTriesEndThePlacement)
{
    BoardRect rect;
    rect.set(10, 10, 60, 60);
    SeededRandom rng;
    rng.seed = 77;
    // A known budget shows that failed tries cost nothing: the same 5000 must come back.
    geyserTimers.budget = 5000;
    // Open sky everywhere, and sky is not allowed.
    int budget = placeGeysersIn(3, rng, rect, false, true, false);
    uint32_t oracle = 77;
    // Three geysers were asked for, yet 200 draws are expected, not 600: the first geyser that
    // finds no place ends the whole call.
    for (int i = 0; i < 200; ++i)
        lcgStep(oracle);
    EXPECT_EQ(rng.seed, oracle) << "one hundred tries of two draws, then no more geysers";
    EXPECT_TRUE(liveOfType(TYPE_GEYSER).empty());
    EXPECT_EQ(budget, 5000);
}

TEST_F(GeyserTest, LoneIslandIsRefusedButAnEmptyGeyserIsTaken)
{
    struct Case {
        const char* letters;
        bool emptyGeyser;
        bool placed;
    } cases[] = {
        {"FBICANGDH", false, false},
        {"AAAAAAAAA", false, true},
        {"FBICANGDH", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.letters + std::string(c.emptyGeyser ? " with an empty geyser" : ""));
        // Each case needs an empty board, since a geyser or tile left by the one before would
        // change the outcome.
        TearDown();
        SetUp();
        // The letters run down the columns: i / 3 moves x and i % 3 moves y, so the sixth letter,
        // i = 5, lands on (21, 22).
        for (int i = 0; i < 9; ++i)
            put(TYPE_ISLE, 20 + i / 3, 20 + i % 3, c.letters[i]);
        ASSERT_EQ(spotAt(21, 21) & 0x3F, SPOT_ISLAND);
        // Put on the one cell where a geyser fits, so the placement has to meet it.
        int empty = c.emptyGeyser ? makeAt(TYPE_EMPTY_GEYSER, 22, 22) : 0;
        BoardRect rect;
        rect.set(20, 20, 23, 23);  // only (22, 22) keeps its block inside
        SeededRandom rng;
        rng.seed = 5;
        geyserTimers.budget = 2500;
        placeGeysersIn(1, rng, rect, false, true, false);
        auto geysers = liveOfType(TYPE_GEYSER);
        ASSERT_EQ(geysers.size(), c.placed ? 1u : 0u);
        if (!c.placed)
            continue;
        EXPECT_EQ(squidAt(geysers[0])->x, 22.0f);
        EXPECT_EQ(squidAt(geysers[0])->y, 22.0f);
        EXPECT_TRUE(liveOfType(TYPE_NO_ISLAND).empty()) << "island ground needs no noIsland";
        // The placed geyser's 2000 comes off the budget: 2500 - 2000 = 500.
        EXPECT_EQ(geyserTimers.budget, 500);
        if (empty) {
            EXPECT_TRUE(squidAt(empty)->isFree() || squidAt(empty)->isDead());
        }
    }
}

TEST_F(GeyserTest, AnimationDelayFollowsTheAmount)
{
    int sid = makeAt(TYPE_GEYSER, 30, 30);
    Geyser* g = static_cast<Geyser*>(mainSquidAt(sid));
    // The returned delay is shorter for a full geyser: 0.07 s at 2000 against 0.19 s at 0.
    EXPECT_NEAR(g->regularUpdate(0, 1, 0.1f), 0.07f, 1e-6);
    g->setQ(0);
    EXPECT_NEAR(g->regularUpdate(0, 2, 0.1f), 0.19f, 1e-6);
}

TEST_F(GeyserTest, NuggetOpensRestsAndCloses)
{
    VeltType& n = *getType(TYPE_NUGGET);
    // Four frames of letter 'A' followed by one 'B', which ends the sequence, so opening must stop
    // at frame 3 and not run on to 4.
    delete[] n.frames;
    n.numFrames = 5;
    n.frames = new FrameDescriptor[5];
    for (int i = 0; i < 4; ++i)
        n.frames[i] = {'A', 'P', (uint8_t)i, 0};
    n.frames[4] = {'B', 'P', 0, 0};
    n.computeSequences();
    int sid = makeAt(TYPE_NUGGET, 20, 20);
    mainSquidAt(sid)->setFrame(0, 0);
    // Frame by frame every 0.1 s up to the last of 'A', a rest of 2 to 7
    // whole seconds, then down to frame 0.
    std::vector<std::pair<double, int>> changes;
    // No frame is -1, so the starting frame is recorded as changes[0] and indexes 1 to 3 are the
    // opening steps.
    int last = -1;
    for (frameGameTime = 1000.0; frameGameTime < 1020.0; frameGameTime += 0.01) {
        Kernel::runAll();
        int f = squidAt(sid)->frame;
        if (f != last)
            changes.push_back({frameGameTime, f});
        last = f;
    }
    // One cycle reads 0, 1, 2, 3, 2, 1, 0; an eighth change shows that the nugget opens again.
    ASSERT_GE(changes.size(), 8u);
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(changes[i].second, i);
    EXPECT_NEAR(changes[2].first - changes[1].first, 0.1, 0.015);
    EXPECT_EQ(changes[4].second, 2) << "closing starts after the rest";
    double rest = changes[4].first - changes[3].first;
    EXPECT_GE(rest, 2.0);
    // The margin over 7 s covers the frame delay and the 0.01 s step of the clock loop.
    EXPECT_LT(rest, 7.2);
    EXPECT_EQ(changes[6].second, 0);
}

TEST_F(GeyserTest, GemKeepsItsStoredSpellOnlyWhenLoaded)
{
    struct Case {
        int boss, load, q;
        bool keeps;
    } cases[] = {
        {1, 1, TYPE_BOMB_HEAL, true},   // read with a fort
        {1, 0, 0, false},               // a new gem on the game server
        {0, 0, TYPE_BOMB_HEAL, true},   // a client hears of q with the state
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.boss * 10 + c.load);
        // Made by hand instead of through makeAt, because the role and load flags must be in place
        // before the amount is set and the gem is popped.
        MainSquid* m = static_cast<MainSquid*>(createSquid(TYPE_BURIED, ALLOC_SERVER));
        boss = c.boss;
        server = c.boss;
        duringLoad = c.load;
        m->setQ(c.q);
        m->popAt(12, 12, pfDONT_TRANSMIT);
        if (c.keeps) {
            EXPECT_EQ(m->getQ(), c.q);
        } else {
            int t = m->getQ();
            // Accepts the spells of levels 1 to 4, those a gem may hold; the fifth defined spell
            // is too high.
            EXPECT_TRUE(t >= TYPE_BOMB_EXPLODE_SMALL && t < TYPE_BOMB_EXPLODE_SMALL + 4) << t;
        }
        m->destroy(pfDONT_TRANSMIT);
    }
    // Back to the game server's role outside a load, so the changed globals do not outlast the
    // cases.
    boss = server = 1;
    duringLoad = 0;
}

TEST_F(GeyserTest, GemsComeAtThreeHundredSecondsThenEveryTwenty)
{
    inBattleMode = 1;
    battleIsland(6, 5);
    seatPlayer(1, 1, 1, 2, 2);
    seatPlayer(3, 12, 12, 13, 13);
    noMoreGeysers = 1;
    gemServices.addBuriedRandom = recordBuried;
    scheduleGeyserRefill();  // at 1000 s: 3 + 2 players = 5 gems
    // Steps of 0.5 are exact in binary, so the clock hits 1300 and the later times without drift
    // and they can be compared for equality. Running on to 1600 would reveal a sixth gem at 1400.
    for (frameGameTime = 1000.0; frameGameTime < 1600.0; frameGameTime += 0.5)
        updateGeysers();
    std::vector<float> times;
    for (const auto& c : buriedCalls)
        times.push_back(c.first);
    EXPECT_EQ(times, (std::vector<float>{1300, 1320, 1340, 1360, 1380}));
    ASSERT_FALSE(buriedCalls.empty());
    // Around the battle island's territory: 16 cells left and above, 32
    // right and below.
    BoardRect r = buriedCalls[0].second;
    // With 16 cells to a chunk, the 3 by 2 territory at chunk (6, 5) gives x from 80 to 176 and y
    // from 64 to 144.
    EXPECT_EQ(r.x0, 6 * 16 - 16.0f);
    EXPECT_EQ(r.y0, 5 * 16 - 16.0f);
    EXPECT_EQ(r.x1, (6 + 3) * 16 + 32.0f);
    EXPECT_EQ(r.y1, (5 + 2) * 16 + 32.0f);

    // No gems in single-player games.
    buriedCalls.clear();
    inSingle = 1;
    reburyGem();
    EXPECT_TRUE(buriedCalls.empty());
}

TEST_F(GeyserTest, GemChancesFollowTheSpellLevels)
{
    // Static, so the lambda can use it without a capture. The fixed seed gives the same draws, and
    // so the same chi, on each run.
    static std::mt19937 uniform(20261219);
    deckDrawRandom = [](int total) { return (int)(uniform() % (uint32_t)total); };
    const int draws = 100000;
    int counts[NUM_TYPES] = {};
    for (int i = 0; i < draws; ++i)
        ++counts[pickGemType()];
    // The weights add up to 200, so 100000 draws should give about 10000, 15000, 25000 and 50000.
    const double weights[4] = {20, 30, 50, 100};
    double chi = 0;
    for (int i = 0; i < 4; ++i) {
        double expected = draws * weights[i] / 200.0;
        double d = counts[TYPE_BOMB_EXPLODE_SMALL + i] - expected;
        chi += d * d / expected;
    }
    EXPECT_EQ(counts[TYPE_BOMB_EXPLODE_SMALL + 4], 0) << "a level-5 spell is never a gem";
    // This type has a gem's level but not the spell genus, so level alone must not qualify it.
    EXPECT_EQ(counts[TYPE_SUN_ARCHER], 0);
    // The chi-square bound with 3 degrees of freedom at p = 0.999, from its
    // distribution function erf(sqrt(x/2)) - sqrt(2x/pi) exp(-x/2).
    auto cdf = [](double x) { return std::erf(std::sqrt(x / 2)) - std::sqrt(2 * x / M_PI) * std::exp(-x / 2); };
    // Bisection for the bound: the distribution function rises with x, so the half that holds
    // 0.999 is kept. A hundred halvings of 0 to 100 reach the precision of a double.
    double lo = 0, hi = 100;
    for (int i = 0; i < 100; ++i) {
        double mid = (lo + hi) / 2;
        (cdf(mid) < 0.999 ? lo : hi) = mid;
    }
    EXPECT_NEAR(lo, 16.27, 0.01);
    EXPECT_LT(chi, lo);
}

TEST_F(GeyserTest, MiningNoticeActsOnlyFromTheGameServer)
{
    int geyser = makeAt(TYPE_GEYSER, 30, 30);
    int walker = makeAt(TYPE_SUN_WALKER, 40, 40);
    uint8_t z[8];
    struct Case {
        const char* what;
        // length is what the header claims and size what the handler is told it received; the two
        // differ in the "short" case.
        int boss, link, sid, length, size;
        int qBefore, qAfter;
        bool dropped;
    } cases[] = {
        {"a client's copy at the server", 1, 3, geyser, 6, 6, 2000, 2000, true},
        {"a peer's copy at a client", 0, 3, geyser, 6, 6, 2000, 2000, true},
        {"no such geyser", 0, GAME_SERVER_ID, 31000, 6, 6, 2000, 2000, true},
        {"a sid beyond the list", 0, GAME_SERVER_ID, 65535, 6, 6, 2000, 2000, true},
        {"not a geyser", 0, GAME_SERVER_ID, walker, 6, 6, 2000, 2000, true},
        {"short", 0, GAME_SERVER_ID, geyser, 6, 5, 2000, 2000, true},
        {"long", 0, GAME_SERVER_ID, geyser, 7, 7, 2000, 2000, true},
        {"the server's notice", 0, GAME_SERVER_ID, geyser, 6, 6, 2000, 1900, false},
        {"more than the geyser holds", 0, GAME_SERVER_ID, geyser, 6, 6, 50, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boss = server = c.boss;
        // Reset for each case, so a notice that was applied cannot affect the next expectation.
        mainSquidAt(geyser)->setQ(c.qBefore);
        fillZacket(z, ZGeyserMined, c.length);
        put16(z + 4, (unsigned)c.sid);
        clearTrace();
        handleGeyserMined(c.link, z, (size_t)c.size);
        // The last case is logged as an error although it is applied: 100 is taken from 50, and
        // the amount stops at 0 instead of going negative.
        EXPECT_EQ(traced().find("ERROR in handleGeyserMined") != std::string::npos, c.dropped || c.qBefore < 100)
            << traced();
        EXPECT_EQ(squidAt(geyser)->getQ(), c.qAfter);
        EXPECT_FALSE(squidAt(geyser)->isFree()) << "only the game server removes a geyser";
    }
    // On the game server the last nugget's worth removes the geyser and
    // leaves an empty one.
    boss = server = 1;
    // Less than one nugget's worth, so this single notice uses the geyser up.
    mainSquidAt(geyser)->setQ(30);
    sendGeyserMined(geyser);
    EXPECT_TRUE(squidAt(geyser)->isFree() || squidAt(geyser)->isDead());
    EXPECT_NE(findTypeAt(30, 30, TYPE_EMPTY_GEYSER), 0);
    // The removed geyser must leave the list too, not just the board.
    EXPECT_EQ(geyserList.size(), 0);
}

TEST_F(GeyserTest, TheftNoticeActsOnlyFromTheGameServer)
{
    defineType(TYPE_RAIN_WALKER, gWALKER, 1, 1);
    // Victim and thief share a cell, so distance is no reason for a notice to be dropped.
    int victim = makeAt(TYPE_SUN_WALKER, 40, 40);
    int thief = makeAt(TYPE_RAIN_WALKER, 40, 40);
    int nugget = addContent(victim, TYPE_NUGGET, 1, 0x20, 0, 0);
    ASSERT_NE(nugget, 0);
    uint8_t z[8];
    struct Case {
        const char* what;
        int link, thief, content, size;
    } cases[] = {
        {"a client's copy", 4, thief, nugget, 8},
        {"no such rain walker", GAME_SERVER_ID, victim, nugget, 8},
        {"a free thief", GAME_SERVER_ID, 30997, nugget, 8},
        {"cargo that is not carried", GAME_SERVER_ID, thief, victim, 8},
        {"a sid beyond the list", GAME_SERVER_ID, thief, 65535, 8},
        {"short", GAME_SERVER_ID, thief, nugget, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fillZacket(z, ZCrabSteal, 8);
        // The thief's sid sits at byte 4 and the cargo's at byte 6, which makes the notice 8 bytes
        // long.
        put16(z + 4, (unsigned)c.thief);
        put16(z + 6, (unsigned)c.content);
        clearTrace();
        handleCrabSteal(c.link, z, (size_t)c.size);
        EXPECT_NE(traced().find("ERROR in handleCrabSteal"), std::string::npos);
        // A dropped notice must leave the nugget with its carrier, which also keeps the starting
        // state the same for the cases that follow.
        EXPECT_EQ(squidAt(nugget)->getParentSid(), victim);
    }
    fillZacket(z, ZCrabSteal, 8);
    put16(z + 4, (unsigned)thief);
    put16(z + 6, (unsigned)nugget);
    clearTrace();
    handleCrabSteal(GAME_SERVER_ID, z, sizeof z);
    EXPECT_EQ(squidAt(nugget)->getParentSid(), thief) << traced();
    // Checks the other side of the move: the nugget is no longer found among the victim's
    // contents.
    EXPECT_EQ(findContained(victim, 0, TYPE_NUGGET, 0), 0);
}

TEST_F(GeyserTest, EdgeFarmStaysNeutralAndGemTurnsIntoItsSpellInTheEditor)
{
    defineType(TYPE_EDGE_FARM, gEDGEFARM, 1, 1).factory = &EdgeFarm::create;
    MainSquid* farm = static_cast<MainSquid*>(createSquid(TYPE_EDGE_FARM, ALLOC_CLIENT));
    farm->popAt(50, 50, pfDONT_TRANSMIT);
    // The farm takes no owner: the id stays 0 after a request for player 3.
    farm->setPlayerId(3);
    EXPECT_EQ(farm->playerId, 0);
    EXPECT_FALSE(farm->isSaveable());

    getType(TYPE_BOMB_HEAL)->defaultFrame = 0;
    // On the game server a gem keeps its given spell only during a load; otherwise the pop would
    // draw one at random and the type expected below would not be certain.
    duringLoad = 1;
    int gem = makeAt(TYPE_BURIED, 44, 44, TYPE_BOMB_HEAL);
    duringLoad = 0;
    EXPECT_EQ(mainSquidAt(gem)->handleCommand(Cmd::TurnToObelisk, gem, 0), 1);
    // The same sid now has the spell's type: the gem is changed in place, not replaced by a new
    // squid, and it stays on the board.
    EXPECT_EQ(squidAt(gem)->getType(), TYPE_BOMB_HEAL);
    EXPECT_FALSE(squidAt(gem)->isVoid());
}
