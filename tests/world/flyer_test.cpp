// Flyers: target choice and formation, the attack, the kinds' lives, the sun
// flyer's bomb and its docking, and the flyer process-data zacket.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "flyerFixture.h"
#include "shell/byteorder.h"

namespace {

// Follows flyers through choosing a target, attacking, running out of time, docking and being
// copied to a peer. Most tests place a flyer without an aviary, step the clock and compare the
// state of its process with positions and hit points on the board. Times are checked to within a
// frame or two, since a process can notice a due time only when a frame runs. The docking tests
// start from an aviary instead and wait for it to launch its flyer. The last test turns the world
// from server to peer halfway, so that a process must come from a received zacket.
class FlyerTest : public FlyerWorldTest {
protected:
    // A flyer of player 1 made as a piece on its own (no aviary).
    MainSquid* flyer(int type, float x, float y, int owner = 1) { return make(type, x, y, owner); }
    FlyerProcess* processOf(MainSquid* f) { return flyerProcessOf(f->getSid()); }
    static BoardCoord at(MainSquid* s) { return BoardCoord{s->x, s->y}; }
};

constexpr float EPS = 0.01f;

// ------------------------------------------------------------ targets

TEST_F(FlyerTest, LargeTargetTakesThreeFlyersInFormationAndNoFourth)
{
    MainSquid* big = make(TYPE_SUN_FACTORY, 120, 120, 2);
    // The flyers are about 5, 5, 4.5 and 8.5 cells from the factory's centre, which makes the last
    // one the flyer that has to give way.
    MainSquid* f[4] = {flyer(TYPE_RAIN_FLYER, 117, 116), flyer(TYPE_RAIN_FLYER, 123, 116),
                       flyer(TYPE_RAIN_FLYER, 118, 124), flyer(TYPE_RAIN_FLYER, 114, 126)};
    for (MainSquid* m : f)
        ASSERT_NE(processOf(m), nullptr);
    // 200 frames are 6.25 s, enough for the flyers to choose, fly in and settle in their places.
    for (int i = 0; i < 200; ++i)
        frame(FRAME);
    // The attack point of a rain flyer is one cell right of the target's
    // top-left corner (its footprint centre less half its size).
    BoardCoord tl{120 - 1.5f, 120 - 1.5f};
    BoardCoord attack{tl.x + 1.0f, tl.y};
    const BoardCoord offsets[3] = {{0, -1}, {-1, 1}, {1, 1}};
    std::set<int> places;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(processOf(f[i])->getTargetSid(), big->getSid()) << i;
        // Which flyer gets which place is not laid down, so the expected position comes from the
        // index found here. Place 0, for instance, is (119.5, 118.5) plus (0, -1), or (119.5,
        // 117.5).
        int k = formationIndex(big->getSid(), f[i]->getSid());
        ASSERT_GE(k, 0);
        ASSERT_LT(k, 3);
        places.insert(k);
        EXPECT_NEAR(f[i]->x, attack.x + offsets[k].x, EPS) << i;
        EXPECT_NEAR(f[i]->y, attack.y + offsets[k].y, EPS) << i;
    }
    EXPECT_EQ(places.size(), 3u);
    // The farthest flyer finds the three slots taken.
    EXPECT_EQ(processOf(f[3])->getTargetSid(), 0);
    EXPECT_EQ(formationSlots(big->getSid()), 3);
    EXPECT_LT(big->hitPoints, 30000);
}

TEST_F(FlyerTest, OneCellTargetKeepsOnlyTheNearerFlyer)
{
    MainSquid* small = make(TYPE_OUTPOST, 120, 120, 2);
    // The farther flyer is made first, so it chooses first.
    MainSquid* far = flyer(TYPE_RAIN_FLYER, 114, 120);
    MainSquid* nearer = flyer(TYPE_RAIN_FLYER, 118, 121);
    // In the first frame both flyers may pick the target, as neither sees a closer rival when it
    // chooses. Only in the next frame does the farther one count one closer flyer, against a
    // single slot, and let go.
    frame(FRAME);
    EXPECT_EQ(processOf(far)->getTargetSid(), small->getSid());
    EXPECT_EQ(processOf(nearer)->getTargetSid(), small->getSid());
    EXPECT_EQ(countCloserFlyers(small->getSid(), far->getSid()), 1);
    EXPECT_EQ(countCloserFlyers(small->getSid(), nearer->getSid()), 0);
    frame(FRAME);
    EXPECT_EQ(processOf(far)->getTargetSid(), 0);
    EXPECT_EQ(processOf(nearer)->getTargetSid(), small->getSid());
    EXPECT_EQ(formationSlots(small->getSid()), 1);
    EXPECT_EQ(formationOffset(small->getSid(), nearer->getSid()).x, 0.0f);
}

TEST_F(FlyerTest, TargetChoiceFollowsTheKindsRules)
{
    struct Case {
        int flyerType, targetType, owner;
        bool chosen;
    } cases[] = {
        {TYPE_SUN_FLYER, TYPE_OUTPOST, 2, true},     {TYPE_SUN_FLYER, TYPE_PRIEST, 2, false},
        {TYPE_SUN_FLYER, TYPE_WIND_WALKER, 2, false}, {TYPE_RAIN_FLYER, TYPE_WIND_WALKER, 2, true},
        {TYPE_RAIN_FLYER, TYPE_PRIEST, 2, true},     {TYPE_RAIN_FLYER, TYPE_RAIN_BALLOON, 2, false},
        {TYPE_RAIN_FLYER, TYPE_SUN_FLYER, 2, false}, {TYPE_RAIN_FLYER, TYPE_OUTPOST, 1, false},
        {TYPE_WIND_FLYER, TYPE_OUTPOST, 2, true},
    };
    for (const Case& c : cases) {
        // Each row starts on an empty board; pieces from an earlier row could otherwise be chosen
        // as targets or take up slots.
        Kernel::killAll();
        initSquidWorld(0);
        MainSquid* f = flyer(c.flyerType, 120, 120);
        FlyerProcess* p = processOf(f);
        // The fallback makes a wind process and so suits the wind row; it runs only if placing the
        // flyer gave it no process.
        if (!p)
            p = makeFlyerProcess(FLYER_WIND, f->getSid(), 0, 4.0f, WIND_ATTACK_DISTANCE);
        ASSERT_NE(p, nullptr);
        // Where the kind's attack point would put the target in reach.
        BoardCoord ao = static_cast<Flyer*>(f)->attackOffset();
        // Taking the offset away and adding (2, 1) puts the attack point roughly 2.2 cells from
        // the flyer, well within its range of 8. A refusal then comes from the kind's rules and
        // not from distance.
        MainSquid* t = make(c.targetType, 120 - ao.x + 2, 120 - ao.y + 1, c.owner);
        // The search is called directly, so the result does not depend on when the flyer would
        // next look.
        p->findTarget();
        EXPECT_EQ(p->getTargetSid() == t->getSid(), c.chosen) << c.flyerType << " " << c.targetType << " " << c.owner;
    }
}

TEST_F(FlyerTest, WithoutTargetAFlyerHoversAndLooksAgainFiveSecondsLater)
{
    MainSquid* f = flyer(TYPE_RAIN_FLYER, 120, 120);
    // The flyer's first look has to find an empty board, so the target is made after this frame
    // and can be noticed only at the next look.
    frame(FRAME);
    FlyerProcess* p = processOf(f);
    EXPECT_EQ(p->getTargetSid(), 0);
    double looked = frameGameTime;
    MainSquid* t = make(TYPE_OUTPOST, 123, 121, 2);
    while (frameGameTime < looked + 4.9) {
        frame(FRAME);
        ASSERT_EQ(p->getTargetSid(), 0);
        ASSERT_NEAR(f->x, 120, EPS);
        ASSERT_NEAR(f->y, 120, EPS);
    }
    // The loop above stops 0.1 s short of the five seconds, and the 0.3 s here reaches past them.
    // The two checks that follow narrow the moment to two frames, 0.0625 s.
    ASSERT_TRUE(runUntil([&] { return p->getTargetSid() == t->getSid(); }, 0.3));
    EXPECT_GE(frameGameTime, looked + 5.0);
    EXPECT_LT(frameGameTime, looked + 5.0 + 2 * FRAME);
    EXPECT_GT(sentOfType(57), 0);
}

// ------------------------------------------------------------ the kinds

TEST_F(FlyerTest, RainFlyerLivesSixtySecondsRenewedByAKill)
{
    // This one stands far outside the range of the prey near (120, 120), so it shows the life span
    // without a kill.
    MainSquid* lone = flyer(TYPE_RAIN_FLYER, 60, 60);
    MainSquid* hunter = flyer(TYPE_RAIN_FLYER, 120, 120);
    double born = frameGameTime;
    frame(FRAME);
    // The hunter's prey appears after half a minute and dies at once.
    while (frameGameTime < born + 30)
        frame(0.5);
    MainSquid* prey = make(TYPE_OUTPOST, 122, 121, 2);
    prey->setHitPoints(1);
    int preySid = prey->getSid();
    FlyerProcess* p = processOf(hunter);
    // Makes the next look due at once; otherwise the hunter could go on hovering for up to five
    // seconds before it saw the prey.
    p->retargetTime = 0;
    ASSERT_TRUE(runUntil([&] { return !alive(preySid); }, 10.0));
    double killed = frameGameTime;
    int loneSid = lone->getSid(), hunterSid = hunter->getSid();
    ASSERT_TRUE(runUntil([&] { return !alive(loneSid); }, 40.0));
    // Both flyers were born together, so the hunter would end here too if its kill, a little after
    // 30 s, had not started a new 60 s.
    EXPECT_NEAR(frameGameTime, born + 60.0, 2 * FRAME);
    EXPECT_TRUE(alive(hunterSid));
    ASSERT_TRUE(runUntil([&] { return !alive(hunterSid); }, 70.0));
    EXPECT_NEAR(frameGameTime, killed + 60.0, 2 * FRAME);
}

TEST_F(FlyerTest, WindFlyerHurtsEnemiesBeneathItFourTimesASecondAndEndsAfterTwentySeconds)
{
    // A one-cell piece at (121, 121) has its middle at (120.5, 120.5), exactly where the wind
    // flyer is placed.
    MainSquid* enemy = make(TYPE_OUTPOST, 121, 121, 2);
    MainSquid* own = make(TYPE_OUTPOST, 141, 141, 1);
    MainSquid* over = flyer(TYPE_WIND_FLYER, 120.5f, 120.5f);
    MainSquid* overOwn = flyer(TYPE_WIND_FLYER, 140.5f, 140.5f);
    int overSid = over->getSid(), ownSid = overOwn->getSid();
    double born = frameGameTime;
    // The first attack comes with the first pass, then every 0.25 s.
    for (int i = 0; i < 32; ++i)
        frame(FRAME);
    // A tick takes 5 hit points: 20 a second from the type, over 0.25 s. One second holds four
    // ticks, or five when the ticks at both its ends count.
    int ticks = (30000 - enemy->hitPoints) / 5;
    EXPECT_EQ((30000 - enemy->hitPoints) % 5, 0);
    EXPECT_GE(ticks, 4);
    EXPECT_LE(ticks, 5);
    EXPECT_EQ(own->hitPoints, 30000);
    ASSERT_TRUE(runUntil([&] { return !alive(overSid); }, 25.0));
    EXPECT_NEAR(frameGameTime, born + 20.0, 2 * FRAME);
    EXPECT_FALSE(alive(ownSid));
    // Over the whole life this makes 20 s * 4 ticks = 80 ticks, or 400 hit points, with no extra
    // tick at the end.
    EXPECT_EQ(30000 - enemy->hitPoints, 80 * 5);
}

TEST_F(FlyerTest, ShadowFollowsAndDiesWithItsFlyer)
{
    MainSquid* f = flyer(TYPE_SUN_FLYER, 100, 100);
    int shadow = static_cast<Flyer*>(f)->shadowSid();
    ASSERT_TRUE(alive(shadow));
    MainSquid* s = mainSquidAt(shadow);
    EXPECT_TRUE(s->isAstral());
    // The shadow gets a client sid although this world is the server, since each side draws its
    // own.
    EXPECT_TRUE(isClientSid(shadow));
    // The sun flyer has 28 frames, and the shadow's pictures follow them in the same order, so the
    // two stay in step by a constant difference.
    EXPECT_EQ(s->frame, f->frame + 28);
    EXPECT_NEAR(s->x, 100 - 0.6f, EPS);
    EXPECT_NEAR(s->y, 100 + 3.5f, EPS);
    // The shadow is only a picture: no process of its own.
    EXPECT_EQ(flyerProcessOf(shadow), nullptr);
    f->destroy(0);
    EXPECT_FALSE(alive(shadow));
}

// ------------------------------------------------------------ the sun bomb

TEST_F(FlyerTest, SunBombFallsBurstsThroughEveryFrameAndEnds)
{
    // Sequence A (falling) holds frames 0..1, sequence B (burst) 2..9.
    EXPECT_FALSE(sunFlyerBombBurstEnded(8));
    EXPECT_FALSE(sunFlyerBombBurstEnded(9));
    EXPECT_TRUE(sunFlyerBombBurstEnded(10));

    MainSquid* prey = make(TYPE_SUN_FACTORY, 120, 126, 2);
    MainSquid* f = flyer(TYPE_SUN_FLYER, 119, 121);
    SunFlyerProcess* p = dynamic_cast<SunFlyerProcess*>(processOf(f));
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(runUntil([&] { return p->attacking; }, 10.0));
    double attackFrom = frameGameTime;
    ASSERT_TRUE(runUntil([&] { return p->bombSid != 0; }, 3.0));
    // The bomb falls two seconds after the attack begins, not at its first frame.
    EXPECT_NEAR(frameGameTime - attackFrom, 2.0, 2 * FRAME);
    int bomb = p->bombSid;
    EXPECT_TRUE(isClientSid(bomb));
    EXPECT_TRUE(mainSquidAt(bomb)->isAstral());
    // Taken at the moment of the drop, as the fall is measured from the height where the flyer
    // rested then.
    float dropY = p->restPoint.y;
    std::vector<int> frames;
    float lowest = 0;
    // The limit of 200 frames, 6.25 s, keeps the loop finite if the bomb never ends.
    while (alive(bomb) && frames.size() < 200) {
        frame(FRAME);
        // The frame just run may have ended the bomb, so its slot is read only after asking again.
        if (alive(bomb)) {
            frames.push_back(mainSquidAt(bomb)->frame);
            lowest = std::fmax(lowest, mainSquidAt(bomb)->y);
        }
    }
    EXPECT_FALSE(alive(bomb));
    // The flyer may already have dropped another bomb, so the check rules out the old sid and does
    // not ask for 0.
    EXPECT_EQ(p->bombSid == bomb, false);
    // It fell to 4 cells below the flyer, then showed the burst to its end.
    EXPECT_GT(lowest, dropY + 3.9f);
    EXPECT_LT(lowest, dropY + 4.5f);
    // A burst frame can show for several steps; the set drops the repeats, and what counts is that
    // none of 2..9 was skipped.
    std::set<int> burst(frames.begin(), frames.end());
    for (int k = 2; k <= 9; ++k)
        EXPECT_TRUE(burst.count(k)) << k;
    EXPECT_LT(prey->hitPoints, 30000);
    (void)dropY;
}

// ------------------------------------------------------------ docking

TEST_F(FlyerTest, SunFlyerFliesHomeDocksAtFrame27AndSetsOutAgain)
{
    MainSquid* aviary = make(TYPE_SUN_AVIARY, 120, 120, 1);
    ASSERT_NE(aviaryProcessOf(aviary->getSid()), nullptr);
    // The aviary keeps its flyer's sid in Q, which is 0 until the launch, so both the value and
    // the piece behind it are checked.
    ASSERT_TRUE(runUntil([&] { return aviary->getQ() != 0 && alive(aviary->getQ()); }, 15.0));
    int flyerSid = aviary->getQ();
    MainSquid* f = mainSquidAt(flyerSid);
    EXPECT_EQ(f->getType(), TYPE_SUN_FLYER);
    EXPECT_NEAR(f->x, 120.45f, EPS);
    EXPECT_NEAR(f->y, 117.0f, EPS);
    FlyerProcess* p = processOf(f);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getHomeSid(), aviary->getSid());
    EXPECT_EQ(flyerHomeOf(flyerSid), aviary->getSid());
    EXPECT_EQ(aviary->frame, SUN_AVIARY_EMPTY_FRAME);
    // The aviary has to finish its launch and come to rest before the flyer is called back.
    ASSERT_TRUE(runUntil([&] { return aviaryStateOf(aviary->getSid()) == AVS_IDLE; }, 10.0));

    // Hunting time is over: home.
    p->data.setReturnTime(frameGameTime);
    frame(FRAME);
    // Home is handled as a target: the flyer goes there with the same target sid and formation it
    // uses for an attack.
    EXPECT_EQ(p->getTargetSid(), aviary->getSid());
    ASSERT_TRUE(runUntil([&] { return p->docked; }, 20.0));
    EXPECT_EQ(aviaryStateOf(aviary->getSid()), AVS_DOCKED);
    EXPECT_EQ(f->frame, SUN_FLYER_DOCKED_FRAME);
    // The dock point, in the first place of the formation around the aviary.
    BoardCoord dock{120 - 1.5f + 2.0f, 120 - 1.5f - 2.5f - 1.0f};
    EXPECT_LT(at(f).distanceTo(dock.x, dock.y), 1.0f);
    // A further frame must leave the picture alone, so a docked flyer does not go on animating.
    frame(FRAME);
    EXPECT_EQ(f->frame, SUN_FLYER_DOCKED_FRAME);

    // The aviary swings, rests, and the flyer leaves with a new hunting time.
    ASSERT_TRUE(runUntil([&] { return !p->docked; }, 20.0));
    EXPECT_EQ(aviaryStateOf(aviary->getSid()), AVS_IDLE);
    EXPECT_EQ(p->getTargetSid(), 0);
    // The 60 s count from the moment of leaving, not from the landing.
    EXPECT_NEAR(p->data.getReturnTime(), frameGameTime + 60.0, 0.1);
    EXPECT_TRUE(alive(flyerSid));
}

TEST_F(FlyerTest, SunFlyerWhoseAviaryIsGoneCrashesOnTheWayHome)
{
    MainSquid* aviary = make(TYPE_SUN_AVIARY, 120, 120, 1);
    ASSERT_TRUE(runUntil([&] { return aviary->getQ() != 0 && alive(aviary->getQ()); }, 15.0));
    int flyerSid = aviary->getQ();
    FlyerProcess* p = flyerProcessOf(flyerSid);
    ASSERT_NE(p, nullptr);
    // The aviary itself still stands and the flyer still names it as home. What is cut is the
    // aviary's side of the bond, and that is enough to make the flyer crash in the next frame.
    aviary->setQ(0);  // the aviary holds another flyer now
    p->data.setReturnTime(frameGameTime);
    frame(FRAME);
    EXPECT_FALSE(alive(flyerSid));
    EXPECT_TRUE(reports().empty());
}

// ------------------------------------------------------------ zacket 57

TEST_F(FlyerTest, FlyerProcessStateRoundTripsAndPeersPickTheKindByElement)
{
    MainSquid* t = make(TYPE_OUTPOST, 123, 121, 2);
    MainSquid* f = flyer(TYPE_SUN_FLYER, 120, 120);
    FlyerProcess* p = processOf(f);
    ASSERT_NE(p, nullptr);
    // The form's arrival sent the whole state.
    ASSERT_EQ(sentOfType(57), 1);
    // A copy is kept because the frames below add to the list.
    std::vector<uint8_t> full = sentZackets().back();
    EXPECT_EQ(full[8], 0xFF);
    EXPECT_EQ((int)full.size(), baseFlyerProcessDataLayout.baseLength());
    // The sum is 45 bytes: nine ahead of the fields, the last of them being the mask at index 8,
    // and then the fields at full width.
    EXPECT_EQ(full.size(), 9u + 4 + 2 + 2 + 4 + 4 + 4 + 8 + 8);
    EXPECT_EQ(get32(full.data() + 9), (uint32_t)f->getSid());
    frame(FRAME);
    ASSERT_EQ(p->getTargetSid(), t->getSid());
    std::vector<uint8_t> update;
    // The list holds other types too, so the loop runs to its end and keeps the latest one of type
    // 57.
    for (const auto& z : sentZackets())
        if (z[1] == 57)
            update = z;
    ASSERT_EQ(sentOfType(57), 2);
    // Bit 0 goes with the flyer's sid, which a full state carries and an update leaves out; 0x04
    // marks the target, which has just changed.
    EXPECT_EQ(update[8] & 1, 0);
    EXPECT_TRUE(update[8] & 0x04);

    BaseFlyerProcessData copy;
    EXPECT_EQ(copy.read(full.data()), (uint32_t)f->getSid());
    // An update is read over the full state. Fields whose bits are clear keep their earlier
    // values, so speed, home and return time below still come from the first zacket.
    copy.read(update.data());
    EXPECT_EQ(copy.getTargetSid(), t->getSid());
    EXPECT_EQ(copy.getHomeSid(), 0);
    EXPECT_EQ(copy.getSpeed(), 4.0f);
    EXPECT_EQ(copy.getAttackDistance(), SUN_ATTACK_DISTANCE);
    EXPECT_EQ(copy.getReserved(), 0u);
    EXPECT_NEAR(copy.getReturnTime(), frameGameTime + 60.0, 0.1);

    // A peer makes the kind its element names.
    struct Case {
        int type;
        FlyerKind kind;
    } cases[] = {{TYPE_RAIN_FLYER, FLYER_RAIN}, {TYPE_WIND_FLYER, FLYER_WIND}, {TYPE_SUN_FLYER, FLYER_SUN}};
    // From here on the world is a peer: placing a flyer gives it no process, and one appears only
    // when the zacket arrives.
    server = boss = 0;
    int form = 9100;
    for (const Case& c : cases) {
        // The form number also spreads the flyers out: 9100, 9101 and 9102 give y 80, 82 and 84.
        MainSquid* g = make(c.type, 80.0f, 80.0f + (float)(form % 50) * 2.0f, 1);
        ASSERT_EQ(processOf(g), nullptr);
        BaseFlyerProcessData d;
        d.setHomeSid(0);
        d.setTargetSid(0);
        d.setSpeed(3.5f);
        d.setAttackDistance(0.5f);
        d.setReserved(0);
        d.setLastUpdateTime(frameGameTime);
        d.setReturnTime(0);
        uint8_t z[64];
        // The first zacket carries the flyer's sid and the whole state; the peer takes the kind
        // from that piece's type, as nothing in the data names it.
        int n = d.write(z, form, (uint32_t)g->getSid(), 1);
        receiveBaseFlyerProcessData(GAME_SERVER_ID, z, (size_t)n);
        FlyerProcess* q = processOf(g);
        ASSERT_NE(q, nullptr) << c.type;
        EXPECT_EQ(q->kind(), c.kind);
        EXPECT_EQ(q->formSid, form);
        EXPECT_EQ(q->data.getSpeed(), 3.5f);
        // An update moves its target.
        d.setTargetSid((uint16_t)t->getSid());
        // The updates are written with sid 0, so the peer has to find the process by its form
        // number.
        n = d.write(z, form, 0, 0);
        receiveBaseFlyerProcessData(GAME_SERVER_ID, z, (size_t)n);
        EXPECT_EQ(q->getTargetSid(), t->getSid());
        // Sids that name nothing here, and a speed below 0, are traced and
        // cleared before the flyer steps.
        clearTrace();
        d.setTargetSid(31999);
        d.setHomeSid(65535);
        d.setSpeed(-2.0f);
        n = d.write(z, form, 0, 0);
        receiveBaseFlyerProcessData(GAME_SERVER_ID, z, (size_t)n);
        EXPECT_EQ(q->getTargetSid(), 0);
        EXPECT_EQ(q->getHomeSid(), 0);
        EXPECT_EQ(q->data.getSpeed(), 0.0f);
        EXPECT_NE(traced().find("ERROR in _p_baseflyerprocessdata"), std::string::npos);
        // Steps the flyer once with the cleared fields; the check for reports after the loop
        // covers this frame.
        frame(FRAME);
        // A new number for each kind, so that an update cannot reach the process made in an
        // earlier turn.
        ++form;
    }
    EXPECT_TRUE(reports().empty());
}

}  // namespace
