// Damageable pieces: the home-island warning, rank scaling, the blast of a
// destroyed gun, the spiral that puts a freed priest down, salvage and spoils,
// the flames of a hurt piece and the destroy requests from the network.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ai/mission.h"
#include "../core/squidFixture.h"
#include "core/Kernel.h"
#include "core/SquidFinder.h"
#include "net/zacket/ztrans.h"
#include "core/Player.h"
#include "core/money.h"
#include "core/spot.h"
#include "net/zacket/zacket.h"
#include "platform/ptime.h"
#include "shell/FullTime.h"
#include "shell/byteorder.h"
#include "world/Damageable.h"
#include "screens/commandTable.h"
#include "screens/commands.h"
#include "shell/InputQueue.h"
#include "screens/ubergump.h"
#include "world/burning.h"
#include "world/worldTick.h"
#include "world/unit.h"

namespace {

constexpr int GUN = TYPE_SUN_CANNON;
constexpr int WALLTYPE = TYPE_SUN_FACTORY;
constexpr int PRIEST = TYPE_PRIEST;
constexpr int ISLAND = TYPE_ISLAND;

// Clock value that fakeTick hands out once a test installs it with plat::setTickSource. It is
// static, so it keeps its last value between tests, and a test must set it before the first timed
// call.
uint32_t fakeMs = 0;
uint32_t fakeTick() { return fakeMs; }

// World shared by every test here. The costs and hit points set in SetUp are the numbers behind
// the expected values further down, so changing one means reworking the tables that use it.
class DamageableTest : public SquidWorldTest {
protected:
    void SetUp() override
    {
        SquidWorldTest::SetUp();
        createPlayers();
        resetDamageableState();
        spillMask = 0x40480002;
        // Fresh service hooks for each test, so that a hook set by one test cannot act in the
        // next.
        damageableServices = DamageableServices();
        // Packets are swallowed, but refunds go to the real refundPiece, which is how salvage and
        // spoils show up in getMoney.
        squidServices.send = [](int, const uint8_t*) {};
        squidServices.refundPiece = refundPiece;
        for (int p = 0; p < MAX_PLAYERS; ++p)
            setMoney(p, 0);
        VeltType& g = defineType(GUN, gEMPLACEMENT, 1, 1);
        g.group = grCANNON;
        g.typeFlags = TYPE_FLAG_HAS_HIT_POINTS;
        g.maxHitPoints = 201;
        // Salvage and spoils both start from this 200: a quarter is the 50 refunded to the owner,
        // and twice 200 is the 400 shared out for a level 1 gun.
        g.cost = 200;
        g.factory = &squidFactory<Unit>;
        VeltType& w = defineType(WALLTYPE, gFACTORY, 1, 1);
        w.group = grMISC;
        w.typeFlags = TYPE_FLAG_HAS_HIT_POINTS;
        // A round thousand lets a test read damage as 1000 - hitPoints and puts the half-way mark,
        // used by burning and by battle salvage, at exactly 500.
        w.maxHitPoints = 1000;
        w.cost = 100;
        w.factory = &squidFactory<Damageable>;
        VeltType& p = defineType(PRIEST, gPRIEST, 1, 1);
        p.typeFlags = TYPE_FLAG_HAS_HIT_POINTS;
        p.maxHitPoints = 100;
        p.factory = &squidFactory<Unit>;
        VeltType& i = defineType(ISLAND, gISLAND, 1, 1);
        i.factory = &squidFactory<Damageable>;
        defineType(TYPE_NUGGET, gNUGGET, 1, 1).cost = 100;
        getType(TYPE_NUGGET)->factory = &squidFactory<Damageable>;
    }
    void TearDown() override
    {
        // Drops a fake clock that a test may have installed, even when the test stopped early on a
        // failed ASSERT.
        plat::setTickSource(nullptr);
        inBattleMode = inFortMode = 0;
        damageableServices = DamageableServices();
        Kernel::killAll();  // deletes them: a reset would only forget them
        Kernel::reset();
        SquidWorldTest::TearDown();
    }

    // Creates a piece through its type's factory, so the type must already be defined with a
    // factory that yields a MainSquid; the cast is not checked. The owner is set before popAt, so
    // the piece already belongs to its player when it is placed.
    MainSquid* make(int type, float x, float y, int owner)
    {
        MainSquid* s = static_cast<MainSquid*>(createSquid(type, ALLOC_SERVER));
        s->setPlayerId(owner);
        s->popAt(x, y, 0);
        return s;
    }
    // Runs the kernel until no process is due (the blast events are due at once).
    void runFrames(int n)
    {
        for (int i = 0; i < n; ++i)
            Kernel::runAll();
    }
};

}  // namespace

TEST_F(DamageableTest, HomeIslandWarningSoundsOnceUnderASteadyAttack)
{
    setMyPlayerId(1, 1);
    squidServices.localPlayerId = [] { return 1; };
    // Matches the islandId given to the isle below, which makes it player 1's home. The wall
    // stands on the same cell as the isle, and it is the wall that gets hit.
    getPlayer(1)->startIsland = 7;
    MainSquid* isle = make(ISLAND, 20, 20, 1);
    isle->islandId = 7;
    ASSERT_TRUE(isle->isIslandPiece());
    MainSquid* wall = make(WALLTYPE, 20, 20, 1);
    plat::setTickSource(fakeTick);
    // The hit at 11000 comes 10 s after the first warning and stays silent. The one at 42000 comes
    // 31 s after the previous hit and 41 s after the last warning, and sounds again; 50000 is only
    // 8 s later.
    struct Step {
        uint32_t ms;
        int sounded;
    } steps[] = {{1000, 1}, {11000, 1}, {42000, 2}, {50000, 2}};
    // The counter is global and may not start at zero, so only the difference from here is
    // compared.
    int before = islandWarningsSounded;
    for (const Step& s : steps) {
        fakeMs = s.ms;
        wall->takeDamage(1, 2, 0);
        EXPECT_EQ(islandWarningsSounded - before, s.sounded) << s.ms;
    }
    // A piece of another player's island never warns.
    getPlayer(1)->startIsland = 8;
    // 150 s after the last hit, so the silence must come from the island no longer matching, not
    // from the pause between warnings.
    fakeMs = 200000;
    wall->takeDamage(1, 2, 0);
    EXPECT_EQ(islandWarningsSounded - before, 2);
}

TEST_F(DamageableTest, RankScalingDoublesDownwardsAndHalvesUpwards)
{
    // The rows fit a factor of 1 + gap / 20 with the gap capped at 20. A higher attacker
    // multiplies: gap 10 gives 100 x 1.5 = 150. A higher victim divides: 100 / 1.5 = 66.7, cut to
    // 66. Small amounts can stay as they are: 7 x 1.05 = 7.35, cut to 7.
    struct Case {
        int attackerRank, victimRank, amount, want;
    } cases[] = {
        {0, 0, 100, 100}, {20, 0, 100, 200}, {40, 0, 100, 200}, {10, 0, 100, 150},
        {0, 20, 100, 50}, {0, 40, 100, 50},  {0, 10, 100, 66},  {1, 0, 7, 7},
    };
    for (const Case& c : cases) {
        getPlayer(1)->coreData.rank = (uint8_t)c.attackerRank;
        getPlayer(2)->coreData.rank = (uint8_t)c.victimRank;
        // scaleDamageByRank changes its first argument in place, so each call needs a fresh copy
        // of the amount.
        int a = c.amount;
        scaleDamageByRank(a, 1, 2);
        EXPECT_EQ(a, c.want) << c.attackerRank << " vs " << c.victimRank;
        a = c.amount;
        // Attacker 0 stands for no player, so no rank applies and the amount stays whole whatever
        // the victim's rank.
        scaleDamageByRank(a, 0, 2);
        EXPECT_EQ(a, c.amount);
    }
    missionMode = 1;
    int a = 100;
    // A gap of 30 would double the damage to 200 outside a mission; mission mode has to leave it
    // at 100.
    getPlayer(1)->coreData.rank = 30;
    getPlayer(2)->coreData.rank = 0;
    scaleDamageByRank(a, 1, 2);
    EXPECT_EQ(a, 100);
}

TEST_F(DamageableTest, DestroyedGunHurtsItsBoxInBattlesOnly)
{
    // The blast needs three things together: battle mode, DESTROY_BY_DAMAGE and no
    // DESTROY_NO_BLAST. Each zero row breaks just one of them.
    struct Case {
        int battle;
        uint32_t flags;
        int hurt;
    } cases[] = {
        {1, DESTROY_BY_DAMAGE, 101},
        {1, DESTROY_SALVAGED, 0},
        {1, DESTROY_BY_DAMAGE | DESTROY_NO_BLAST, 0},
        {0, DESTROY_BY_DAMAGE, 0},
    };
    for (const Case& c : cases) {
        inBattleMode = c.battle;
        MainSquid* gun = make(GUN, 50, 50, 1);
        // Inside the box (radius 1 around the cell) and just outside it.
        MainSquid* near = make(WALLTYPE, 51, 51, 2);
        MainSquid* far = make(WALLTYPE, 53, 50, 2);
        gun->destroy(c.flags);
        // destroy() only queues the blast, so the kernel has to run before the hit points are
        // read.
        runFrames(3);
        EXPECT_EQ(1000 - near->hitPoints, c.hurt) << c.battle << " " << std::hex << c.flags;
        EXPECT_EQ(far->hitPoints, 1000);
        // Flags 0 lack DESTROY_BY_DAMAGE, so clearing the walls sets off nothing, and the next
        // case starts with new walls at full hit points on the same cells.
        near->destroy(0);
        far->destroy(0);
        runFrames(1);
    }
}

TEST_F(DamageableTest, VortexBlastIsFourHundred)
{
    inBattleMode = 1;
    VeltType& v = defineType(TYPE_WIND_VORTEX, gVORTEX, 1, 1);
    v.typeFlags = TYPE_FLAG_HAS_HIT_POINTS;
    // Only ten hit points, yet the neighbour loses 1000 - 600 = 400, so the blast does not follow
    // the vortex's own strength.
    v.maxHitPoints = 10;
    v.factory = &squidFactory<Damageable>;
    MainSquid* vortex = make(TYPE_WIND_VORTEX, 30, 30, 1);
    MainSquid* near = make(WALLTYPE, 31, 30, 2);
    vortex->destroy(DESTROY_BY_DAMAGE);
    runFrames(3);
    EXPECT_EQ(near->hitPoints, 600);
}

// The spiral written out independently: legs 1, 1, 2, 2, ..., 11, 11 turning
// clockwise from north, the start cell first.
static std::vector<std::pair<int, int>> spiralCells(int cx, int cy)
{
    std::vector<std::pair<int, int>> out;
    // y grows southwards, so north is -1. From (100, 100) the list begins (100,100), (100,99),
    // (101,99), (101,100), (101,101), (100,101).
    const int dx[4] = {0, 1, 0, -1}, dy[4] = {-1, 0, 1, 0};
    int x = cx, y = cy, heading = 0;
    for (int leg = 1; leg <= 11; ++leg)
        for (int twice = 0; twice < 2; ++twice) {
            // The cell is stored before the step, which puts the start cell first and leaves out
            // the cell reached by the very last step. That gives 2 x (1 + 2 + ... + 11) = 132
            // cells.
            for (int s = 0; s < leg; ++s) {
                out.push_back({x, y});
                x += dx[heading];
                y += dy[heading];
            }
            heading = (heading + 1) % 4;
        }
    return out;
}

TEST_F(DamageableTest, FreedPriestTakesTheFirstFreeCellOfTheSpiral)
{
    std::vector<std::pair<int, int>> order = spiralCells(100, 100);
    ASSERT_EQ(order.size(), 132u);
    // No cell may appear twice; otherwise blocking the first k entries could also block entry k,
    // which the loop below expects to be free.
    std::set<std::pair<int, int>> distinct(order.begin(), order.end());
    ASSERT_EQ(distinct.size(), 132u);
    // 0 is the start cell itself and 131 the last cell of the spiral, so both ends of the search
    // are covered.
    for (int k : {0, 1, 5, 40, 131}) {
        clearSpotArray();
        for (int i = 0; i < k; ++i)
            spot[order[i].second * SPOT_SIZE + order[i].first] = 0x10;
        // The high bit travels with the player number: playerId comes out as plain 3, while q
        // keeps the full 0x83.
        int sid = placeOnFreeCellNear(100, 100, PRIEST, 0x80 | 3);
        ASSERT_NE(sid, 0) << k;
        MainSquid* p = mainSquidAt(sid);
        EXPECT_EQ((int)p->x, order[k].first) << k;
        EXPECT_EQ((int)p->y, order[k].second) << k;
        EXPECT_EQ(p->playerId, 3);
        EXPECT_EQ(p->q, 0x83);
        p->destroy(0);
    }
    // Every cell of the spiral blocked: the priest is lost.
    clearSpotArray();
    for (auto [x, y] : order)
        spot[y * SPOT_SIZE + x] = 0x10;
    EXPECT_EQ(placeOnFreeCellNear(100, 100, PRIEST, 3), 0);
    // At the board's corner only cells 1..254 qualify.
    clearSpotArray();
    // The start cell (0, 0) and the spiral's negative cells lie outside the allowed range, so the
    // search has to pass over them without giving up.
    int sid = placeOnFreeCellNear(0, 0, PRIEST, 3);
    ASSERT_NE(sid, 0);
    EXPECT_GE(mainSquidAt(sid)->x, 1.0f);
    EXPECT_GE(mainSquidAt(sid)->y, 1.0f);
    clearSpotArray();
}

// The Salvage command of a menu reaches the salvage of its squid: with the
// mission denying salvage the local player's piece stays and "DenySalvage"
// is told; a nugget is never denied.
TEST_F(DamageableTest, TheSalvageCommandReachesTheSalvageOfItsSquid)
{
    // Static so that the lambda below can reach it without a capture. It therefore outlives the
    // test body and is cleared before use.
    static std::vector<std::string> told;
    told.clear();
    squidServices.tell = [](const char* page) { told.push_back(page ? page : ""); };
    denySalvage = 1;
    setMyPlayerId(1, 1);
    MainSquid* wall = make(WALLTYPE, 30, 30, 1);
    InputEvent e;
    e.code = Cmd::Salvage;
    // param2 carries the sid of the piece the command is meant for.
    e.param2 = wall->getSid();
    // A refused salvage still counts as handled, so the return value cannot tell refusal from
    // success; the told list and isDead do that.
    EXPECT_EQ(dispatchCommand(e), CHAIN_HANDLED);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], "DenySalvage");
    EXPECT_FALSE(wall->isDead());
    MainSquid* nugget = make(TYPE_NUGGET, 34, 30, 1);
    e.param2 = nugget->getSid();
    EXPECT_EQ(dispatchCommand(e), CHAIN_HANDLED);
    EXPECT_EQ(told.size(), 1u) << "a nugget goes to the game server whatever the mission says";
    // The hook and the mission flag are global, so both are put back by hand.
    squidServices.tell = nullptr;
    denySalvage = 0;
}

TEST_F(DamageableTest, SalvageValuesFollowLevelHitPointsAndMode)
{
    MainSquid* wall = make(WALLTYPE, 10, 10, 1);  // cost 100, 1000 hit points
    // Each row is cost x (level + 1) / 4 x hit points / 1000, cut to a whole number: level 0 at
    // 490 gives 25 x 0.49 = 12.25, so 12. In battle a piece below half its hit points is worth
    // nothing, while exactly 500 still pays 12.
    struct Case {
        int battle, hp, level, want;
    } cases[] = {
        {0, 1000, 0, 25}, {0, 1000, 1, 50}, {0, 490, 0, 12}, {1, 490, 0, 0}, {1, 500, 0, 12}, {1, 1000, 2, 75},
    };
    for (const Case& c : cases) {
        inBattleMode = c.battle;
        wall->hitPoints = (int16_t)c.hp;
        EXPECT_EQ(salvageValue(wall->getSid(), WALLTYPE, c.level), c.want) << c.battle << " " << c.hp;
    }
    // A nugget is worth its whole cost; the growing rain blocker nothing.
    EXPECT_EQ(salvageValue(0, TYPE_NUGGET, 0), 100);
    EXPECT_EQ(salvageValue(0, TYPE_GROWING_RAIN_BLOCKER, 3), 0);
}

TEST_F(DamageableTest, SpoilsPayTheKillerTheSalvagePercentage)
{
    inBattleMode = 1;
    // The level 1 gun is worth 400. The killer gets percent of it and the rest goes to
    // salvageRemainder, so paid and kept add up to 400 in every row.
    struct Case {
        int percent, paid, kept;
    } cases[] = {{50, 200, 200}, {0, 0, 400}, {100, 400, 0}};
    for (const Case& c : cases) {
        salvagePercent = c.percent;
        // Reset for each case so that the remainder compared below comes from this gun alone.
        salvageRemainder = 0;
        setMoney(1, 0);
        MainSquid* gun = make(GUN, 60, 60, 2);
        gun->setLevel(1);  // (1 + 1) x 200
        // A single hit by player 1, far above the gun's hit points, so player 1 is both attacker
        // and killer of player 2's gun.
        gun->takeDamage(1000, 1, 0);
        EXPECT_TRUE(squidAt(gun->getSid())->isFree() || gun->isDead());
        EXPECT_EQ(getMoney(1), (float)c.paid) << c.percent;
        EXPECT_EQ(salvageRemainder, c.kept) << c.percent;
        runFrames(2);
    }
    // In fort mode a refund leaves the money at the unlimited amount.
    inBattleMode = 0;
    inFortMode = 1;
    // Starts from an ordinary sum to show that the refund replaces the amount in fort mode and
    // does not add to it.
    setMoney(1, 5000);
    MainSquid* gun = make(GUN, 60, 60, 1);
    refundPiece(gun->getSid(), 1, 1);
    EXPECT_EQ(getMoney(1), UNLIMITED_MONEY);
}

TEST_F(DamageableTest, FlameBandsFollowTheDamage)
{
    // At exactly half the hit points one band is wanted, rising to 6 at zero. Small pictures hold
    // fewer: 5 x 5 allows (5 + 5) / 5 = 2. A 1 x 1 picture comes to 0 by that sum but still gets
    // one, and guy keeps the count at 1 even with 10 of 100 left.
    struct Case {
        int hp, max, w, h;
        bool guy;
        int want;
    } cases[] = {
        {50, 100, 32, 32, false, 1}, {0, 100, 32, 32, false, 6},  {25, 100, 32, 32, false, 4},
        {0, 100, 5, 5, false, 2},    {0, 100, 1, 1, false, 1},    {10, 100, 32, 32, true, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wantedBands(c.hp, c.max, c.w, c.h, c.guy), c.want) << c.hp << " " << c.w;
}

TEST_F(DamageableTest, FlamesSitOnOpaquePixelsOfPicturesOfEverySize)
{
    MainSquid* wall = make(WALLTYPE, 10, 10, 1);
    wall->hitPoints = 0;
    for (int size : {1, 2, 3, 4, 7, 16, 33, 64}) {
        for (int pattern = 0; pattern < 3; ++pattern) {
            BurningSystem* b = new BurningSystem(wall->getSid());
            ASSERT_TRUE(b->isRunning());
            // Size, mask and bands are filled in by hand, so the test decides the picture.
            // bandCount has to agree with w and h, and mask must hold w x h bytes.
            b->w = b->h = size;
            b->mask = new uint8_t[(size_t)size * size];
            // 0xFF marks a transparent pixel. Pattern 0 is fully opaque, pattern 1 fully
            // transparent and pattern 2 has every third pixel transparent. With pattern 1 no
            // particle may be alive at all, since wherever it sat the check below would fail.
            for (int i = 0; i < size * size; ++i)
                b->mask[i] = pattern == 0 ? 3 : pattern == 1 ? 0xFF : (i % 3 ? 3 : 0xFF);
            b->bandCount = (size + size) / 5;
            // Sizes 1 and 2 give a bandCount of 0, because 2 / 5 and 4 / 5 are cut to 0, so at
            // least one element is allocated. The trailing () zeroes the array.
            b->bands = new uint8_t[(size_t)std::max(b->bandCount, 1)]();
            for (int step = 0; step < 4; ++step)
                b->adjustToDamage();
            for (int i = 0; i < b->pool.totalParticles; ++i) {
                const Particle& p = b->pool.particles[i];
                // Slots without life left hold no flame, and their positions mean nothing.
                if (p.life > 0) {
                    int x = (int)p.x, y = (int)p.y;
                    ASSERT_TRUE(x >= 0 && x < size && y >= 0 && y < size) << size;
                    EXPECT_NE(b->mask[y * size + x], 0xFF) << size;
                }
            }
            EXPECT_LE(b->litCount, std::max(1, (size + size) / 5));
            // Healing puts the bands out one per step without a report.
            wall->hitPoints = 600;
            // Forgets what lighting the bands may have traced, so that the check covers only the
            // healing at 600 of 1000.
            clearTrace();
            for (int step = 0; step < 20; ++step)
                b->adjustToDamage();
            EXPECT_FALSE(reported("rowTaken[killRow] == 1")) << size;
            // The same wall serves every size and pattern, so it goes back to fully damaged before
            // the next system is made.
            wall->hitPoints = 0;
            b->kill(0);
        }
    }
}

TEST_F(DamageableTest, BurningStartsBelowHalfAndStopsAtHalf)
{
    // Set for this test only; the fixture defines the wall type without a damage effect.
    getType(WALLTYPE)->damageEffect = 1;
    MainSquid* wall = make(WALLTYPE, 10, 10, 1);
    int sid = wall->getSid();
    // Attacker 0 keeps rank scaling out of it, so the wall lands on exactly 500 of 1000.
    wall->takeDamage(500, 0, 0);
    EXPECT_EQ(findProcess(sid, burningSystemProcessType, 0, 0), 0);  // exactly half: no flames
    wall->takeDamage(1, 0, 0);
    EXPECT_NE(findProcess(sid, burningSystemProcessType, 0, 0), 0);
    wall->hitPoints = 500;
    // Writing hitPoints directly bypasses takeDamage, so the burning state has to be brought up to
    // date by an explicit call.
    static_cast<Damageable*>(wall)->updateBurning();
    runFrames(1);
    EXPECT_EQ(findProcess(sid, burningSystemProcessType, 0, 0), 0);
}

namespace {

// Builds an 8-byte request: header first, sid at offset 4, flags at offset 6. Only the upper 16
// bits of flags are sent, so a flag in the lower half would be lost. length is merely what the
// header claims; the buffer stays 8 bytes, which lets a caller make the two disagree.
std::vector<uint8_t> destroyRequest(int sid, uint32_t flags, int length = DESTROY_REQUEST_LENGTH)
{
    std::vector<uint8_t> z(8, 0);
    Zacket::initHeader(ZDestroyRequest, length, 1, 0, z.data());
    put16(z.data() + 4, (uint32_t)sid);
    put16(z.data() + 6, flags >> 16);
    return z;
}

}  // namespace

TEST_F(DamageableTest, HostileDestroyRequestsAreDroppedWithAnError)
{
    inBattleMode = 1;
    MainSquid* mine = make(GUN, 40, 40, 2);
    MainSquid* theirs = make(GUN, 44, 40, 3);
    int mineSid = mine->getSid(), theirsSid = theirs->getSid();
    // All requests arrive from player 2. size is the byte count handed to the handler, separate
    // from the length in the header: "short" passes 6 of the 8 bytes, and "length field" claims 9
    // while 8 arrive.
    struct Case {
        const char* what;
        std::vector<uint8_t> z;
        size_t size;
    } cases[] = {
        {"free sid", destroyRequest(4000, DESTROY_SALVAGED), 8},
        {"sid past the list", destroyRequest(32500, DESTROY_SALVAGED), 8},
        {"sid 0", destroyRequest(0, DESTROY_SALVAGED), 8},
        {"another player's piece", destroyRequest(theirsSid, DESTROY_SALVAGED), 8},
        {"a killer named by the client", destroyRequest(mineSid, DESTROY_BY_DAMAGE | flagsForKiller(2)), 8},
        {"short", destroyRequest(mineSid, DESTROY_SALVAGED), 6},
        {"length field", destroyRequest(mineSid, DESTROY_SALVAGED, 9), 8},
    };
    for (const Case& c : cases) {
        // Without this the error text of the previous case would satisfy the check for this one.
        clearTrace();
        setMoney(2, 0);
        handleDestroyRequest(2, c.z.data(), c.size);
        EXPECT_NE(traced().find("ERROR in handleDestroyRequest"), std::string::npos) << c.what;
        EXPECT_FALSE(mine->isDead()) << c.what;
        EXPECT_FALSE(theirs->isDead()) << c.what;
        EXPECT_EQ(getMoney(2), 0.0f) << c.what;
    }
    // On a client the request is never obeyed.
    boss = server = 0;
    clearTrace();
    std::vector<uint8_t> z = destroyRequest(mineSid, DESTROY_SALVAGED);
    handleDestroyRequest(2, z.data(), z.size());
    EXPECT_NE(traced().find("ERROR in handleDestroyRequest"), std::string::npos);
    EXPECT_FALSE(mine->isDead());
    boss = server = 1;
    // The owner's own salvage is obeyed and refunds the salvage value.
    clearTrace();
    handleDestroyRequest(2, z.data(), z.size());
    EXPECT_EQ(traced().find("ERROR in"), std::string::npos);
    // Looked up by sid and not through mine, because the slot may already have been freed.
    EXPECT_TRUE(squidAt(mineSid)->isFree() || squidAt(mineSid)->isDead());
    EXPECT_EQ(getMoney(2), 50.0f);  // a quarter of 200
}

TEST_F(DamageableTest, DestroyOrdersComeOnlyFromTheGameServer)
{
    MainSquid* piece = make(GUN, 40, 40, 2);
    int sid = piece->getSid();
    // The same bytes are delivered three times; only the sender and the role of this machine
    // change.
    uint8_t z[DESTROY_PIECE_LENGTH];
    Zacket::initHeader(ZDestroyPiece, DESTROY_PIECE_LENGTH, 1, 0, z);
    put16(z + 4, (uint32_t)sid);
    // A client takes the order only from the game server's link.
    boss = server = 0;
    clearTrace();
    handleDestroyPiece(3, z, sizeof z);
    EXPECT_NE(traced().find("ERROR in handleDestroyPiece"), std::string::npos);
    EXPECT_FALSE(piece->isDead());
    // On the server another player may not have it destroyed.
    boss = server = 1;
    clearTrace();
    handleDestroyPiece(3, z, sizeof z);
    EXPECT_NE(traced().find("ERROR in handleDestroyPiece"), std::string::npos);
    EXPECT_FALSE(piece->isDead());
    boss = server = 0;
    // Player id and role now fit together: a client hearing from the game server, so the order is
    // carried out.
    handleDestroyPiece(GAME_SERVER_ID, z, sizeof z);
    EXPECT_TRUE(squidAt(sid)->isFree() || squidAt(sid)->isDead());
    boss = server = 1;
}

TEST_F(DamageableTest, PlacementTextGivesPositionTypeRotationAndPlayer)
{
    // In the type column -2 stands for GUN and is translated in the comparison, while -1 is the
    // parser's own answer for a missing or unknown name. Rotation and player fall back to 0 when
    // the text leaves them out, and the opening bracket is optional.
    struct Case {
        const char* text;
        int x, y, type, rotation, player;
    } cases[] = {
        {"(12x 34) sunCannon/2 # 3", 12, 34, -2, 2, 3},
        {" 5 x 6 ) nugget", 5, 6, TYPE_NUGGET, 0, 0},
        {"(7x8) nosuchtype#1", 7, 8, -1, 0, 1},
        {"", 0, 0, -1, 0, 0},
    };
    // The parser finds a type by its name, so the names have to be in place before the first text
    // is read.
    snprintf(getType(GUN)->name, sizeof getType(GUN)->name, "sunCannon");
    snprintf(getType(TYPE_NUGGET)->name, sizeof getType(TYPE_NUGGET)->name, "nugget");
    for (const Case& c : cases) {
        // Left unset on purpose of the check: parsePlacementText has to fill all five, even for an
        // empty text.
        int x, y, t, r, p;
        parsePlacementText(c.text, x, y, t, r, p);
        EXPECT_EQ(x, c.x) << c.text;
        EXPECT_EQ(y, c.y) << c.text;
        EXPECT_EQ(t, c.type == -2 ? GUN : c.type) << c.text;
        EXPECT_EQ(r, c.rotation) << c.text;
        EXPECT_EQ(p, c.player) << c.text;
    }
    createAtCommand("(12x 34) sunCannon # 3");
    int sid = findTypeAt(12, 34, GUN);
    ASSERT_NE(sid, 0);
    EXPECT_EQ(mainSquidAt(sid)->playerId, 3);
    EXPECT_EQ(mainSquidAt(sid)->hitPoints, 201);
    destroyAtCommand("(12x 34) sunCannon # 2");  // another owner: stays
    EXPECT_NE(findTypeAt(12, 34, GUN), 0);
    destroyAtCommand("(12x 34) sunCannon # 3");
    EXPECT_EQ(findTypeAt(12, 34, GUN), 0);
}

TEST_F(DamageableTest, FlamesRiseTwoPixelsATenthAndDriftWithTheWind)
{
    PlayArea saved = playAreaRect;
    // Wide enough to contain the wall wherever it is drawn. The old rectangle is put back at the
    // end.
    playAreaRect = PlayArea{-100000, -100000, 100000, 100000, 0, 0, 200000, 200000};
    MainSquid* wall = make(WALLTYPE, 10, 10, 1);
    wall->hitPoints = 0;
    BurningSystem* b = new BurningSystem(wall->getSid());
    b->w = b->h = 16;
    b->mask = new uint8_t[16 * 16];
    // Any value but 0xFF counts as opaque, so flames may start anywhere in the picture.
    memset(b->mask, 5, 16 * 16);
    b->bandCount = 32 / 5;
    b->bands = new uint8_t[(size_t)b->bandCount]();
    b->phase = 2;
    b->timer.start();
    windGust = 0.5f;
    frameGameTime = 100.0;
    // Sets the timer level with the game clock, so that the first step covers 0.1 and not all the
    // time up to 100.
    b->timer.last = frameGameTime;
    // Light the bands, then keep stepping until flames exist.
    for (int i = 0; i < 50; ++i) {
        frameGameTime += 0.1;
        b->step();
    }
    // A copy by value, because the next step moves the particles in place.
    std::vector<Particle> before(b->pool.particles, b->pool.particles + b->pool.totalParticles);
    frameGameTime += 0.1;  // one tenth
    b->step();
    int checked = 0;
    for (int i = 0; i < (int)before.size(); ++i) {
        const Particle& a = before[(size_t)i];
        const Particle& n = b->pool.particles[i];
        // Skips slots that were empty before, the particles that carry the source tag, and flames
        // that died during the step; none of these can show a plain rise.
        if (!(a.life > 0) || a.colour == &BurningSystem::sourceTag || !(n.life > 0))
            continue;
        // y grows downwards, so rising is negative. The gust of 0.5 is added once per tenth to the
        // sideways speed, not to the position.
        EXPECT_NEAR(n.y - a.y, -2.0f, 0.01f);
        EXPECT_NEAR(n.vx - a.vx, 0.5f, 0.01f);
        ++checked;
    }
    // Guards against a loop that skipped every slot and so compared nothing.
    EXPECT_GT(checked, 0);
    windGust = 0;
    b->kill(0);
    playAreaRect = saved;
}
