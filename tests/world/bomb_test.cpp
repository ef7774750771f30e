// Bombs: the heal, paralysis, invisibility, explosion and treason on their
// targets, the five-second fuse, the end of the timed effects, the target
// collection, the battery meltdown, and the zackets a hostile peer could send.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "defenceFixture.h"
#include "net/zacket/zacket.h"
#include "net/zacket/ztrans.h"
#include "shell/byteorder.h"

namespace {

// The tests reach a bomb's effect in three ways. Most lay a bomb with `bombAt` and pass its
// targets straight to `applyBombList`, which skips the fuse; one uses `placeBomb` and waits for
// the fuse; the rest build zackets byte by byte and call the handlers directly, with the link
// number standing for the sender.
class BombTest : public DefenceTest {};

// A bomb of the type lying at (x, y), dropped by no carrier.
MainSquid* bombAt(DefenceTest*, int type, float x, float y, int owner)
{
    // Unlike `placeBomb`, this charges nobody and starts no fuse, so the bomb lies there until a
    // test applies it. The owner is set before the pop, so the bomb never stands on the board
    // without one.
    MainSquid* b = static_cast<MainSquid*>(createSquid(type, ALLOC_SERVER));
    b->setPlayerId(owner);
    b->popAt(x, y, pfFIRST_POP);
    return b;
}

// The zacket's size follows from the sids really given, while `count` is written as told, so a
// test can make the two disagree. A count of 5 with one sid gives a zacket of `header` + 2 bytes
// that claims five entries.
std::vector<uint8_t> sidListZacket(int type, int header, int countAt, int countWidth, int64_t count,
                                   const std::vector<int>& sids)
{
    // The bytes start at zero, so header fields that a caller does not fill in read as 0.
    std::vector<uint8_t> z(header + 2 * sids.size());
    Zacket::initHeader(type, (int)z.size(), 1, 0, z.data());
    // The cast keeps the bit pattern: -1 goes out as four bytes of 0xFF, just as a peer could send
    // it.
    if (countWidth == 4)
        put32(z.data() + countAt, (uint32_t)count);
    else
        put16(z.data() + countAt, (uint32_t)count);
    for (size_t i = 0; i < sids.size(); ++i)
        put16(z.data() + header + 2 * i, (uint32_t)sids[i]);
    return z;
}

}  // namespace

// ------------------------------------------------------------ kinds

TEST_F(BombTest, HealRaisesHitPointsHalfwayToTheMaximumAndClearsTheSpellFlags)
{
    struct Case {
        // The result is (hp + max) / 2 in whole numbers, rounded down: (99 + 100) / 2 = 99, (1 +
        // 4) / 2 = 2 and (0 + 101) / 2 = 50. At full points nothing changes.
        int hp, max, expected;
    } cases[] = {{10, 100, 55}, {99, 100, 99}, {100, 100, 100}, {1, 4, 2}, {0, 101, 50}};
    for (const Case& c : cases) {
        // The maximum belongs to the type, not to the walker, so it is set before the walker of
        // this round is made.
        getType(TYPE_SUN_WALKER)->maxHitPoints = c.max;
        MainSquid* w = make(TYPE_SUN_WALKER, 20.5f, 20.5f, 2);
        w->setHitPoints(c.hp);
        w->displayFlags |= DF_PARALYSED | DF_INVISIBLE;
        MainSquid* b = bombAt(this, TYPE_BOMB_HEAL, 20.5f, 20.5f, 1);
        int list[] = {w->getSid()};
        // Applying the list also uses up the bomb, which is why each round lays a new one.
        applyBombList(b->getSid(), list, 1);
        EXPECT_EQ(w->hitPoints, c.expected) << c.hp << "/" << c.max;
        EXPECT_EQ(w->displayFlags & (DF_PARALYSED | DF_INVISIBLE), 0);
        EXPECT_FALSE(alive(b->getSid()));
        w->destroy(0);
    }
    // A target without hit points keeps them and still loses the flags.
    getType(TYPE_ALTAR)->typeFlags = 0;
    MainSquid* a = make(TYPE_ALTAR, 30.5f, 30.5f, 2);
    a->setHitPoints(7);
    a->displayFlags |= DF_INVISIBLE;
    MainSquid* b = bombAt(this, TYPE_BOMB_HEAL, 30.5f, 30.5f, 1);
    int list[] = {a->getSid()};
    applyBombList(b->getSid(), list, 1);
    EXPECT_EQ(a->hitPoints, 7);
    EXPECT_EQ(a->displayFlags & DF_INVISIBLE, 0);
}

TEST_F(BombTest, ExplosionHurtsEveryAffectedOwnerButSparesAnAlliedPriestAndTheCarrier)
{
    // Players 1 and 2 are allied both ways and player 3 with neither. The fixture's `TearDown`
    // clears these two entries again.
    allianceMatrix[1][2] = allianceMatrix[2][1] = 1;
    MainSquid* own = make(TYPE_SUN_CANNON, 40.5f, 40.5f, 1);
    MainSquid* enemy = make(TYPE_SUN_WALKER, 41.5f, 40.5f, 3);
    MainSquid* alliedPriest = make(TYPE_PRIEST, 40.5f, 41.5f, 2);
    MainSquid* enemyPriest = make(TYPE_PRIEST, 41.5f, 41.5f, 3);
    MainSquid* carrier = make(TYPE_WIND_WALKER, 39.5f, 40.5f, 1);
    MainSquid* outpost = make(TYPE_OUTPOST, 39.5f, 39.5f, 3);  // no genus the explosion affects
    MainSquid* b = bombAt(this, TYPE_BOMB_EXPLODE_SMALL, 40.5f, 40.5f, 1);
    // The bomb's q holds the sid of its carrier; this is how the explosion knows which walker to
    // spare.
    b->setQ(carrier->getSid());
    int found[MAX_BOMB_TARGETS];
    int n = static_cast<Bomb*>(b)->collectTargets(found, MAX_BOMB_TARGETS);
    std::vector<int> got(found, found + n);
    // The allied priest and the carrier are collected too. They are spared later, when
    // `applyBombList` deals the damage, so being on the list does not mean being hurt.
    for (MainSquid* s : {own, enemy, alliedPriest, enemyPriest, carrier})
        EXPECT_NE(std::find(got.begin(), got.end(), s->getSid()), got.end()) << s->getType();
    EXPECT_EQ(std::find(got.begin(), got.end(), outpost->getSid()), got.end());

    int priestHp = alliedPriest->hitPoints, carrierHp = carrier->hitPoints;
    // The small explosion deals 1000. That kills the cannon and the walker outright and leaves the
    // enemy priest 1000 of 2000, while the bomb owner's own cannon gets no mercy.
    applyBombList(b->getSid(), found, n);
    EXPECT_FALSE(alive(own->getSid()));    // 300 hit points, 1000 damage
    EXPECT_FALSE(alive(enemy->getSid()));  // 400
    EXPECT_EQ(alliedPriest->hitPoints, priestHp);
    EXPECT_EQ(enemyPriest->hitPoints, 2000 - 1000);
    EXPECT_EQ(carrier->hitPoints, carrierHp);
    EXPECT_EQ(outpost->hitPoints, 500);
}

TEST_F(BombTest, TargetsLieWithinTheRadiusPlusHalfTheFootprintAndNeverUnderClientSids)
{
    MainSquid* b = bombAt(this, TYPE_BOMB_EXPLODE_SMALL, 60.0f, 60.0f, 1);
    // The centre is (59.5, 59.5), the radius 3; a 1-cell walker reaches
    // 3.5 from its top-left corner (its position less 0.5).
    struct Case {
        float x, y;
        bool inside;
    } cases[] = {{63.0f, 60.0f, true}, {64.1f, 60.0f, false}, {60.0f, 56.5f, true}, {60.0f, 55.9f, false},
                 {62.4f, 62.4f, true}, {62.6f, 62.6f, false}};
    // Filled in the order of `cases`, so that index i means the same walker in both lists below.
    std::vector<int> sids;
    for (const Case& c : cases)
        sids.push_back(make(TYPE_SUN_WALKER, c.x, c.y, 2)->getSid());
    // This walker stands right on the bomb, so its position cannot be what keeps it off the list,
    // only its client sid. Client sids are local to one machine and would mean nothing to the
    // others.
    MainSquid* local = static_cast<MainSquid*>(createSquid(TYPE_SUN_WALKER, ALLOC_CLIENT));
    local->setHitPoints(400);
    local->popAt(60.0f, 60.0f, pfFIRST_POP);
    int found[MAX_BOMB_TARGETS];
    int n = static_cast<Bomb*>(b)->collectTargets(found, MAX_BOMB_TARGETS);
    std::vector<int> got(found, found + n);
    for (size_t i = 0; i < sids.size(); ++i)
        EXPECT_EQ(std::find(got.begin(), got.end(), sids[i]) != got.end(), cases[i].inside)
            << cases[i].x << "," << cases[i].y;
    EXPECT_EQ(std::find(got.begin(), got.end(), local->getSid()), got.end());
}

TEST_F(BombTest, TreasonTurnsForeignPiecesButNeverAPriestOrAPieceAlreadyOwned)
{
    MainSquid* foreign = make(TYPE_SUN_CANNON, 70.5f, 70.5f, 2);
    MainSquid* own = make(TYPE_SUN_CANNON, 71.5f, 70.5f, 1);
    MainSquid* priest = make(TYPE_PRIEST, 70.5f, 71.5f, 2);
    Bomb* b = static_cast<Bomb*>(bombAt(this, TYPE_BOMB_TREASON, 70.5f, 70.5f, 1));
    // `affects` already turns down the bomb owner's pieces and all priests, so unlike with the
    // explosion they never get onto the collected list.
    EXPECT_TRUE(b->affects(foreign->getSid()));
    EXPECT_FALSE(b->affects(own->getSid()));
    EXPECT_FALSE(b->affects(priest->getSid()));
    int found[MAX_BOMB_TARGETS];
    int n = b->collectTargets(found, MAX_BOMB_TARGETS);
    applyBombList(b->getSid(), found, n);
    EXPECT_EQ(foreign->getPlayerId(), 1);
    EXPECT_EQ(priest->getPlayerId(), 2);
    // The change of owner must also leave a line in the trace.
    EXPECT_NE(traced().find("Set type"), std::string::npos);
}

// ------------------------------------------------------------ fuse and timers

TEST_F(BombTest, FuseSetsTheBombOffFiveSecondsAfterTheNotice)
{
    MainSquid* w = make(TYPE_SUN_WALKER, 80.5f, 80.5f, 2);
    w->setHitPoints(100);
    // The full path of a dropped bomb: `placeBomb` takes the price from the owner, here player 2,
    // and sets the fuse going. The last argument is 0 because nobody carries it.
    int sid = placeBomb(TYPE_BOMB_HEAL, 80.5f, 80.5f, 2, 0);
    ASSERT_NE(sid, 0);
    double start = frameGameTime;
    // The owner is not the local player: that machine pays at the notice.
    EXPECT_FLOAT_EQ(getMoney(2), 1000.0f - 50.0f);
    EXPECT_FLOAT_EQ(getMoney(1), 1000.0f);
    // Frames of a millisecond: the timer's calls come on time.
    while (alive(sid) && frameGameTime - start < 10.0) {
        // The step is far finer than the fixture's usual 1/64 s, so the measured fuse is hardly
        // blurred by the frame length. The 10 s limit ends the loop if the bomb never goes off.
        frameGameTime += 0.001;
        Kernel::runAll();
    }
    double fuse = frameGameTime - start;
    // The fuse may run up to 0.2 s late but never short. The walker then stands at (100 + 400) / 2
    // = 250, which shows that the bomb took effect and did not just vanish.
    EXPECT_GT(fuse, 5.0);
    EXPECT_LE(fuse, 5.2);
    EXPECT_EQ(w->hitPoints, (100 + 400) / 2);
}

TEST_F(BombTest, InvisibilityAndParalysisWearOffEvenWhenTheFirstTargetDies)
{
    struct Case {
        int bomb;
        uint8_t flag;
        double seconds;
    } cases[] = {{TYPE_BOMB_INVISIBLE, DF_INVISIBLE, 40.0}, {TYPE_BOMB_PARALYZE, DF_PARALYSED, 120.0}};
    for (const Case& c : cases) {
        MainSquid* first = make(TYPE_SUN_WALKER, 90.5f, 90.5f, 2);
        MainSquid* second = make(TYPE_SUN_WALKER, 91.5f, 90.5f, 2);
        MainSquid* b = bombAt(this, c.bomb, 90.5f, 90.5f, 1);
        int found[MAX_BOMB_TARGETS];
        int n = static_cast<Bomb*>(b)->collectTargets(found, MAX_BOMB_TARGETS);
        // Exactly two: a walker left over from the previous case would make it three, so both are
        // destroyed before a round ends.
        ASSERT_EQ(n, 2);
        applyBombList(b->getSid(), found, n);
        EXPECT_TRUE(first->displayFlags & c.flag);
        EXPECT_TRUE(second->displayFlags & c.flag);
        // The first target dies while the effect is running. The timer must go on for the rest of
        // the list, or the second walker would keep its flag for good.
        first->destroy(0);
        // The flag is checked 1 s before the end and 0.5 s after it: at 39 and 40.5 s for
        // invisibility, at 119 and 120.5 s for paralysis.
        run(c.seconds - 1.0);
        EXPECT_TRUE(second->displayFlags & c.flag) << c.bomb;
        run(1.5);
        EXPECT_FALSE(second->displayFlags & c.flag) << c.bomb;
        // The kernel must hold no effect timer once the flag is gone, whichever targets died on
        // the way.
        for (BaseProcess* p : Kernel::processes)
            EXPECT_EQ(dynamic_cast<BombEffectTimerProcess*>(p), nullptr) << "the timer ends with the effect";
        second->destroy(0);
    }
}

// ------------------------------------------------------------ meltdown

TEST_F(BombTest, MeltdownBurnsEnemiesAroundTheBatteryAndRemovesIt)
{
    // The enemy and the friendly cannon both stand close to the battery, so only ownership can
    // explain why one burns and the other does not. The far walker, ten cells off, marks the limit
    // of the fire.
    MainSquid* battery = make(TYPE_WIND_BATTERY, 100.0f, 100.0f, 1);
    MainSquid* enemy = make(TYPE_SUN_WALKER, 101.5f, 100.5f, 2);
    MainSquid* friendCannon = make(TYPE_SUN_CANNON, 98.5f, 99.5f, 1);
    MainSquid* far = make(TYPE_SUN_WALKER, 110.5f, 100.5f, 2);
    uint8_t z[MELTDOWN_REQUEST_LENGTH];
    Zacket::initHeader(ZMeltdownRequest, MELTDOWN_REQUEST_LENGTH, 1, 0, z);
    // The battery's sid is the only field after the four header bytes.
    put16(z + 4, (uint32_t)battery->getSid());
    // The link matches the battery's owner, as the request needs. No frame is run afterwards, so
    // the damage and the battery's removal must both happen inside the call.
    handleMeltdownRequest(1, z, sizeof z);
    EXPECT_FALSE(alive(battery->getSid()));
    EXPECT_EQ(enemy->hitPoints, 400 - WHIRLIGIG_DAMAGE);
    EXPECT_EQ(friendCannon->hitPoints, 300);
    EXPECT_EQ(far->hitPoints, 400);
    EXPECT_EQ(errorLines(), 0u);
}

TEST_F(BombTest, MeltdownRequestsThatBreakARuleAreDroppedWithOneErrorLine)
{
    MainSquid* mine = make(TYPE_RAIN_BATTERY, 120.0f, 120.0f, 1);
    MainSquid* theirs = make(TYPE_RAIN_BATTERY, 130.0f, 120.0f, 2);
    MainSquid* cannon = make(TYPE_SUN_CANNON, 140.5f, 120.5f, 1);
    MainSquid* weak = make(TYPE_THUNDER_BATTERY, 150.0f, 120.0f, 1);
    weak->setHitPoints(100);  // exactly half of 200
    // This enemy stands next to `mine`, so a request wrongly accepted for that battery would show
    // in its hit points.
    MainSquid* near = make(TYPE_SUN_WALKER, 121.5f, 120.5f, 2);
    // Each case breaks one rule. `mine` is a battery that player 1 could melt down, so with links
    // 2 and -1 only the sender is at fault.
    struct Case {
        int sid, link;
        const char* why;
    } cases[] = {{theirs->getSid(), 1, "another player's battery"},
                 {mine->getSid(), 2, "a battery of another link's player"},
                 {cannon->getSid(), 1, "a piece that is no battery"},
                 {weak->getSid(), 1, "a battery at half its hit points"},
                 {0, 1, "sid 0"},
                 {31999, 1, "a free slot"},
                 {mine->getSid(), -1, "a link without a player"}};
    for (const Case& c : cases) {
        // Cleared for each case, so that exactly one error line can be asked for every time.
        clearTrace();
        uint8_t z[MELTDOWN_REQUEST_LENGTH];
        Zacket::initHeader(ZMeltdownRequest, MELTDOWN_REQUEST_LENGTH, 1, 0, z);
        put16(z + 4, (uint32_t)c.sid);
        handleMeltdownRequest(c.link, z, sizeof z);
        EXPECT_EQ(errorLines(), 1u) << c.why;
        EXPECT_NE(traced().find("ERROR in handleMeltdownRequest"), std::string::npos) << c.why;
    }
    for (MainSquid* s : {mine, theirs, cannon, weak})
        EXPECT_TRUE(alive(s->getSid()));
    EXPECT_EQ(near->hitPoints, 400);
    // One hit point above half is enough.
    clearTrace();
    // The test is strict: 100 of 200 was refused above, and 101 passes.
    weak->setHitPoints(101);
    uint8_t z[MELTDOWN_REQUEST_LENGTH];
    Zacket::initHeader(ZMeltdownRequest, MELTDOWN_REQUEST_LENGTH, 1, 0, z);
    put16(z + 4, (uint32_t)weak->getSid());
    handleMeltdownRequest(1, z, sizeof z);
    EXPECT_FALSE(alive(weak->getSid()));
    EXPECT_EQ(errorLines(), 0u);
}

// ------------------------------------------------------------ hostile zackets

TEST_F(BombTest, ListZacketsWithCountsPastTheirLengthOrFromTheWrongSenderAreDropped)
{
    // A client machine: the lists come only from the game server's link.
    MainSquid* w = make(TYPE_SUN_WALKER, 150.5f, 150.5f, 2);
    w->setHitPoints(10);
    MainSquid* b = bombAt(this, TYPE_BOMB_HEAL, 150.5f, 150.5f, 1);
    server = boss = 0;
    int t = w->getSid();
    int bs = b->getSid();
    // Layout: the bomb's sid at byte 4, a four-byte count at byte 6, then two bytes for each sid.
    // Only the count is varied, so the bomb named is real in every case.
    auto bombList = [&](int64_t count, std::vector<int> sids) {
        auto z = sidListZacket(ZBombList, BOMB_LIST_HEADER, 6, 4, count, sids);
        put16(z.data() + 4, (uint32_t)bs);
        return z;
    };
    // The fire is centred on the walker itself and the count sits at byte 16, so an accepted
    // zacket would have its target right at hand.
    auto fire = [&](int64_t count, std::vector<int> sids) {
        auto z = sidListZacket(ZWhirligigFire, WHIRLIGIG_FIRE_HEADER, 16, 4, count, sids);
        float x = 150.5f, y = 150.5f;
        putFloat(z.data() + 4, x);
        putFloat(z.data() + 8, y);
        z[12] = 4;
        z[13] = 1;
        return z;
    };
    // The first three list cases claim more sids than they carry. A count of 2^31-1 is the hard
    // one: doubled to get a byte length, it no longer fits in 32 signed bits. The two cases from a
    // player's link have a true count of 1, so only the sender is wrong.
    struct Case {
        const char* what;
        void (*handler)(int, const uint8_t*, size_t);
        std::vector<uint8_t> z;
        int link;
    } cases[] = {
        {"list count past the zacket", handleBombList, bombList(5, {t}), GAME_SERVER_ID},
        {"list count of -1", handleBombList, bombList(-1, {t}), GAME_SERVER_ID},
        {"list count of 2^31-1", handleBombList, bombList(0x7FFFFFFF, {t}), GAME_SERVER_ID},
        {"list from a player's link", handleBombList, bombList(1, {t}), 3},
        {"fire count past the zacket", handleWhirligigFire, fire(3, {t}), GAME_SERVER_ID},
        {"fire count of -1", handleWhirligigFire, fire(-1, {t}), GAME_SERVER_ID},
        {"fire from a player's link", handleWhirligigFire, fire(1, {t}), 2},
    };
    for (const Case& c : cases) {
        clearTrace();
        c.handler(c.link, c.z.data(), c.z.size());
        EXPECT_EQ(errorLines(), 1u) << c.what;
        // The hit points tell both ways: a heal would raise them above 10 and a fire would lower
        // them.
        EXPECT_EQ(w->hitPoints, 10) << c.what;
        EXPECT_TRUE(alive(bs)) << c.what;
    }
    // A zacket shorter than its header says.
    clearTrace();
    auto z = bombList(1, {t});
    // The header still states the full length, but the last sid has lost its second byte.
    handleBombList(GAME_SERVER_ID, z.data(), z.size() - 1);
    EXPECT_EQ(errorLines(), 1u);
    // The same list, whole and from the game server, heals.
    clearTrace();
    // The counterpart to all the cases above: the same bytes, complete and from the right link, do
    // work, so the earlier drops were not caused by a badly built list.
    handleBombList(GAME_SERVER_ID, z.data(), z.size());
    EXPECT_EQ(errorLines(), 0u);
    EXPECT_EQ(w->hitPoints, (10 + 400) / 2);
}

TEST_F(BombTest, BombNoticesListsAndDissolvesFromAClientReachingTheServerAreDropped)
{
    MainSquid* w = make(TYPE_SUN_WALKER, 160.5f, 160.5f, 2);
    w->setHitPoints(10);
    MainSquid* b = bombAt(this, TYPE_BOMB_HEAL, 160.5f, 160.5f, 1);
    MainSquid* p1 = make(TYPE_RAIN_FENCE, 158.0f, 158.0f, 1);
    MainSquid* p2 = make(TYPE_RAIN_FENCE, 158.0f, 162.0f, 1);
    int bs = b->getSid();
    // All four zackets are well formed and name living pieces, so the only reason to drop them is
    // that they come from link 2.
    std::vector<uint8_t> notice(BOMB_NOTICE_LENGTH);
    Zacket::initHeader(ZBombNotice, BOMB_NOTICE_LENGTH, 1, 0, notice.data());
    put16(notice.data() + 4, (uint32_t)bs);
    auto list = sidListZacket(ZBombList, BOMB_LIST_HEADER, 6, 4, 1, {w->getSid()});
    put16(list.data() + 4, (uint32_t)bs);
    std::vector<uint8_t> dissolve(DISSOLVE_LENGTH);
    Zacket::initHeader(ZDissolve, DISSOLVE_LENGTH, 1, 0, dissolve.data());
    put16(dissolve.data() + 4, (uint32_t)w->getSid());
    put16(dissolve.data() + 6, (uint32_t)p1->getSid());
    put16(dissolve.data() + 8, (uint32_t)p2->getSid());
    // Here the count is only two bytes wide, at byte 16, and the effect flags follow it at byte
    // 18.
    auto blast = sidListZacket(ZBombBlast, BOMB_BLAST_HEADER, 16, 2, 1, {w->getSid()});
    put32(blast.data() + 18, BOMB_EFFECT_PARALYSED);
    struct Case {
        const char* what;
        void (*handler)(int, const uint8_t*, size_t);
        const std::vector<uint8_t>& z;
    } cases[] = {{"notice", handleBombNotice, notice},
                 {"list", handleBombList, list},
                 {"dissolve", handleDissolve, dissolve},
                 {"blast", handleBombBlast, blast}};
    for (const Case& c : cases) {
        clearTrace();
        // Assertions are gathered separately from error lines, so both records are cleared before
        // each handler runs.
        reports().clear();
        c.handler(2, c.z.data(), c.z.size());
        EXPECT_EQ(errorLines(), 1u) << c.what;
        EXPECT_TRUE(reports().empty()) << c.what << ": what a peer sends raises no assertion";
    }
    EXPECT_TRUE(alive(bs));
    EXPECT_EQ(w->hitPoints, 10);
    EXPECT_TRUE(alive(w->getSid()));
    // A lit fuse, a running dissolve or an effect timer would each add a process, so a bare count
    // is enough to catch any of them.
    EXPECT_EQ(Kernel::countProcesses() - 2, 0);  // only the two rain fences' scans
    // Asked of the bomb itself as well, since the notice is the zacket that would have lit its
    // fuse.
    EXPECT_FALSE(static_cast<Bomb*>(b)->fuseRunning());
}
