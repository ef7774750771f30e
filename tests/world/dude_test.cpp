// Dudes: the door points they walk to, the limit of thirty, leaving a
// residence for the mana producers, running out of a wreck into the nearest
// residence, fleeing a blast, and sinking or burning where the ground fails.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../core/squidFixture.h"
#include "core/Kernel.h"
#include "core/Player.h"
#include "core/SquidFinder.h"
#include "core/forms.h"
#include "core/path.h"
#include "core/pathprocess.h"
#include "core/regular.h"
#include "core/spot.h"
#include "shell/FullTime.h"
#include "world/Damageable.h"
#include "world/Mana.h"
#include "world/dude.h"
#include "world/islandList.h"

namespace {

// Tests dudes on a square island with path finding replaced by simple hooks. SetUp installs the
// real dude code over type records made here, and residences reach that code through two hooks
// that read a list which make() fills. Tests create dudes or let buildings release them, then
// advance the clock and kernel together with frame() or runUntil() and look at task, process and
// position. The hooks, the ground array and the dude list are global, so TearDown resets them
// before the base fixture goes.
constexpr int ISLE = 140;

// Static because the hook lambdas capture nothing and must reach the list without a fixture
// object. It outlives each test, so SetUp empties it.
std::vector<int>& residences()
{
    static std::vector<int> list;
    return list;
}

class DudeTest : public SquidWorldTest {
protected:
    void SetUp() override
    {
        SquidWorldTest::SetUp();
        createPlayers();
        Kernel::reset();
        frameGameTime = 500.0;
        pauseCount = 0;
        inFortMode = 0;
        dudeList.clear();
        clearManaSources();
        residences().clear();
        // Both hooks are saved before they are replaced, and TearDown puts them back.
        savedCount = residenceCountHook;
        savedAt = residenceAtHook;
        residenceCountHook = [] { return (int)residences().size(); };
        residenceAtHook = [](int i) { return residences()[(size_t)i]; };
        pathWorld = PathWorldServices();
        // Every cell reports graph 1, and two cells with non-zero graphs connect, so the path
        // search finds any two cells joined. A dude's failure to arrive then has another cause
        // than the graph.
        pathGraphAtHook = [](float, float) { return 1; };
        pathCellsConnectHook = [](int a, int b, int) { return a && b ? 1 : 0; };
        installDudes();
        VeltType& d = defineType(TYPE_DUDE, gGUY, 1, 1);
        // Eight sequences 'A' to 'H' of two frames take indexes 0 to 15, and 'I' takes the last,
        // 16. For s = 3, 'D' starts at frame 6 and owns 6 and 7.
        d.numFrames = 17;
        d.frames = new FrameDescriptor[17]();
        for (int i = 0; i < NUM_SEQUENCES; ++i)
            d.firstFrame[i] = -1;
        for (int s = 0; s < 8; ++s) {
            d.firstFrame[s] = s * 2;
            d.frameCount[s] = 2;
            d.frames[s * 2].sequence = d.frames[s * 2 + 1].sequence = (char)('A' + s);
        }
        d.firstFrame['I' - 'A'] = 16;
        d.frameCount['I' - 'A'] = 1;
        d.frames[16].sequence = 'I';
        d.speed = 4.0f;
        d.turningSpeed = 720.0f;
        d.typeFlags = TYPE_FLAG_HAS_HIT_POINTS;
        d.maxHitPoints = 10;
        // Dudes get their registered factory, fetched after installDudes() has run, while the
        // other types here use plain squidFactory instances.
        d.factory = registeredTypeFactory(TYPE_DUDE);
        defineType(ISLE, gISLAND, 1, 1).factory = &squidFactory<MainSquid>;
        piece(TYPE_RESIDENCE, gRESIDENCE, 2, 2);
        piece(TYPE_SUN_FACTORY, gFACTORY, 3, 3);
        piece(TYPE_GEYSER, gGEYSER, 1, 1);
        piece(TYPE_SUN_ARCHER, gEMPLACEMENT, 3, 3);
        piece(TYPE_OUTPOST, 0, 1, 1);
        // Island ground from (40, 40) to (80, 80).
        for (int y = 40; y <= 80; ++y)
            for (int x = 40; x <= 80; ++x) {
                // Ground needs both an island squid on the cell and its entry in spot, which is
                // indexed y * 256 + x: cell (50, 60) is entry 15410. Both ends count, so the
                // island is 41 cells on a side.
                Squid* s = createSquid(ISLE, ALLOC_SERVER);
                static_cast<MainSquid*>(s)->popAt((float)x, (float)y, 0);
                spot[y * 256 + x] = SPOT_ISLAND;
            }
    }
    void TearDown() override
    {
        // Processes are killed while the squids and lists they may refer to still exist.
        Kernel::killAll();
        Kernel::reset();
        dudeList.clear();
        clearManaSources();
        residenceCountHook = savedCount;
        residenceAtHook = savedAt;
        pathGraphAtHook = nullptr;
        pathCellsConnectHook = nullptr;
        clearSpotArray();
        inFortMode = 0;
        SquidWorldTest::TearDown();
    }
    static void piece(int type, uint32_t genus, int fx, int fy)
    {
        VeltType& t = defineType(type, genus, fx, fy);
        t.typeFlags = TYPE_FLAG_HAS_HIT_POINTS;
        t.maxHitPoints = 500;
        t.factory = &squidFactory<Damageable>;
    }
    // Makes a piece and, for a residence, enters it in the list behind the hooks. Nothing takes it
    // out again when the piece is destroyed, so a test that destroys a residence would have to do
    // so itself.
    MainSquid* make(int type, float x, float y, int owner)
    {
        MainSquid* s = static_cast<MainSquid*>(createSquid(type, ALLOC_SERVER));
        s->setPlayerId(owner);
        s->popAt(x, y, 0);
        if (type == TYPE_RESIDENCE)
            residences().push_back(s->getSid());
        return s;
    }
    void frame(double seconds)
    {
        frameGameTime += seconds;
        ++frameCounter;
        Kernel::runAll();
    }
    static constexpr double FRAME = 1.0 / 32;  // sums of frames stay exact
    template <class F>
    bool runUntil(F done, double seconds, double step = FRAME)
    {
        // The condition is tested before each step and once more after the last, so a state
        // reached in the final frame still counts. It runs on every pass, so it may also gather
        // observations.
        for (double t = 0; t < seconds; t += step) {
            if (done())
                return true;
            frame(step);
        }
        return done();
    }
    // The test for a positive sid comes first, so the 0 that createDude() returns on failure reads
    // as not alive without touching the list.
    static bool alive(int sid) { return sid > 0 && !squidAt(sid)->isFree() && !squidAt(sid)->isDead(); }
    static int taskOf(int sid) { return squidAt(sid)->getQ(); }
    static bool walking(int sid) { return findProcess(sid, dudeProcessType, 0, 0) != 0; }

    int (*savedCount)() = nullptr;
    int (*savedAt)(int) = nullptr;
};

TEST_F(DudeTest, DoorPointsFollowTheGenusOfTheBuilding)
{
    // In each case x is cut to a whole cell after half the footprint width is taken off, then 0.5
    // is added. The y starts from the bottom edge less the footprint height, plus an offset set by
    // the genus: none for residence and factory, +1 for geyser and emplacement, -0.5 otherwise.
    struct Case {
        int type;
        float x, y, doorX, doorY;
    } cases[] = {
        {TYPE_RESIDENCE, 50.3f, 60.0f, 49.5f, 58.0f},     // trunc(50.3 - 1) + 0.5, y - 2
        {TYPE_GEYSER, 45.0f, 45.0f, 44.5f, 45.0f},        // y - 1, then + 1
        {TYPE_SUN_ARCHER, 60.7f, 70.0f, 59.5f, 68.0f},    // trunc(59.2) + 0.5, y - 3 + 1
        {TYPE_SUN_FACTORY, 66.0f, 66.0f, 64.5f, 63.0f},   // trunc(64.5) + 0.5, y - 3
        {TYPE_OUTPOST, 55.0f, 55.0f, 54.5f, 53.5f},       // any other piece: y - 1 - 0.5
    };
    for (const Case& c : cases) {
        MainSquid* s = make(c.type, c.x, c.y, 1);
        BoardCoord d = dudeDoorPoint(s->getSid());
        EXPECT_FLOAT_EQ(d.x, c.doorX) << c.type;
        EXPECT_FLOAT_EQ(d.y, c.doorY) << c.type;
    }
}

TEST_F(DudeTest, AtMostThirtyDudesLiveAndNoneIsSaved)
{
    std::vector<int> made;
    // Ten to a row from (45, 45), so the last, i = 30, would stand at (45, 48). That is on the
    // island, so its refusal is due to the count and not to the ground.
    for (int i = 0; i < 31; ++i)
        made.push_back(createDude(45.0f + (float)(i % 10), 45.0f + (float)(i / 10), 1));
    for (int i = 0; i < 30; ++i) {
        ASSERT_NE(made[(size_t)i], 0) << i;
        EXPECT_TRUE(isClientSid(made[(size_t)i]));
        EXPECT_EQ(taskOf(made[(size_t)i]), DUDE_TEND_MANA_PRODUCERS);
        EXPECT_EQ(mainSquidAt(made[(size_t)i])->frame, 16);  // the idle picture
        EXPECT_FALSE(squidAt(made[(size_t)i])->isSaveable());
    }
    EXPECT_EQ(made[30], 0);
    EXPECT_EQ(liveDudeCount(), 30);
    // The place is free at once, without a kernel run: 29 are left, one more may be made, and the
    // next is refused again.
    squidAt(made[3])->destroy(0);
    EXPECT_EQ(liveDudeCount(), 29);
    EXPECT_NE(createDude(70, 70, 1), 0);
    EXPECT_EQ(createDude(71, 70, 1), 0);
}

TEST_F(DudeTest, ResidencesSendOutOneDudePerManaProducerUpToThirty)
{
    MainSquid* home = make(TYPE_RESIDENCE, 50, 50, 1);
    std::vector<MainSquid*> producers;
    for (int i = 0; i < 3; ++i) {
        producers.push_back(make(TYPE_SUN_FACTORY, 60.0f + (float)i * 5, 70, 1));
        addManaSource(producers.back()->getSid());
    }
    // Only in a fort.
    dudeLeavesResidence(home->getSid());
    EXPECT_EQ(liveDudeCount(), 0);
    inFortMode = 1;
    // Five calls against three producers: the last two find each producer already served and send
    // nobody.
    for (int i = 0; i < 5; ++i)
        dudeLeavesResidence(home->getSid());
    ASSERT_EQ(liveDudeCount(), 3);
    // Each walks to the next producer's door and stays there.
    frame(FRAME);
    // Copied, since dudeList is a live list, and its order is needed later to pair each dude with
    // a producer.
    std::vector<int> dudes(dudeList.begin(), dudeList.end());
    for (int d : dudes) {
        EXPECT_EQ(taskOf(d), DUDE_GO_HOME);
        EXPECT_TRUE(walking(d));
    }
    ASSERT_TRUE(runUntil(
        [&] {
            for (int d : dudes)
                if (walking(d))
                    return false;
            return true;
        },
        20.0));
    for (size_t i = 0; i < dudes.size(); ++i) {
        ASSERT_TRUE(alive(dudes[i]));
        // The i-th dude belongs to the i-th producer added. The walk aims at the door rounded up
        // to a cell, so one cell of tolerance is allowed around that.
        BoardCoord door = dudeDoorPoint(producers[i]->getSid());
        EXPECT_NEAR(mainSquidAt(dudes[i])->x, std::ceil(door.x), 1.0f) << i;
        EXPECT_NEAR(mainSquidAt(dudes[i])->y, std::ceil(door.y), 1.0f) << i;
    }

    // With producers enough, thirty leave and no more.
    for (int i = 0; i < 40; ++i)
        addManaSource(make(TYPE_OUTPOST, 45.0f + (float)(i % 20), 75.0f + (float)(i / 20), 1)->getSid());
    for (int i = 0; i < 40; ++i)
        dudeLeavesResidence(home->getSid());
    EXPECT_EQ(liveDudeCount(), 30);
}

TEST_F(DudeTest, WreckDudesRunIntoTheOwnersNearestResidence)
{
    MainSquid* mine = make(TYPE_RESIDENCE, 70, 50, 1);
    make(TYPE_RESIDENCE, 56, 66, 2);  // nearer, but another player's
    MainSquid* wreck = make(TYPE_SUN_FACTORY, 58, 64, 1);
    int wreckSid = wreck->getSid();
    wreck->destroy(DESTROY_BY_DAMAGE);
    // A wreck lets its dudes out inside destroy(), so they can be counted before any frame runs.
    ASSERT_EQ(liveDudeCount(), 5);
    std::vector<int> dudes(dudeList.begin(), dudeList.end());
    for (int d : dudes) {
        MainSquid* m = mainSquidAt(d);
        EXPECT_EQ(taskOf(d), DUDE_GO_TO);
        EXPECT_EQ(m->getPlayerId(), 1);
        // Inside the wreck's footprint, at least 0.1 from its edges.
        EXPECT_GT(m->x, 58 - 3 + 0.09f);
        EXPECT_LT(m->x, 58 - 0.09f);
        EXPECT_GT(m->y, 64 - 3 + 0.09f);
        EXPECT_LT(m->y, 64 - 0.09f);
    }
    (void)wreckSid;
    // They leave one after the other and vanish into my residence.
    BoardCoord door = dudeDoorPoint(mine->getSid());
    bool sawNearDoor = false;
    // The condition also notes any dude seen at the door. That must happen while it is alive, as
    // it vanishes on entering the residence.
    ASSERT_TRUE(runUntil(
        [&] {
            for (int d : dudes)
                if (alive(d) && std::fabs(mainSquidAt(d)->x - std::ceil(door.x)) <= 1 &&
                    std::fabs(mainSquidAt(d)->y - std::ceil(door.y)) <= 1)
                    sawNearDoor = true;
            return liveDudeCount() == 0;
        },
        30.0));
    EXPECT_TRUE(sawNearDoor);

    // More than twenty alive: a wreck lets out half.
    for (int i = 0; i < 21; ++i)
        createDude(45.0f + (float)i, 45.0f, 1);
    // With 21 alive the usual five are halved and rounded down to two. A salvaged factory lets
    // dudes out just as one destroyed by damage does.
    make(TYPE_SUN_FACTORY, 66, 66, 1)->destroy(DESTROY_SALVAGED);
    EXPECT_EQ(liveDudeCount(), 21 + 2);
    // Destroyed for another reason, it lets out none.
    make(TYPE_SUN_FACTORY, 72, 72, 1)->destroy(0);
    EXPECT_EQ(liveDudeCount(), 23);
}

TEST_F(DudeTest, DudesNearABlastFleeBurningToTheirResidenceAtDoubleSpeed)
{
    MainSquid* home = make(TYPE_RESIDENCE, 75, 75, 1);
    // The blast comes at (49.5, 50): this dude is half a cell away, the far one 7.5 cells. The
    // third stands less than two cells off but is already bleeding, which a blast must not
    // interrupt.
    int nearDude = createDude(50, 50, 1);
    int farDude = createDude(57, 50, 1);
    int sinking = createDude(51, 51, 1);
    setDudeTask(sinking, DUDE_BLEED, 10.0f);
    float speed = typeOf(TYPE_DUDE).speed;
    dudesFleeBlast(49.5f, 50.0f);
    // The speed lives in the type record that all dudes share. It must read as before once the
    // call returns, or every later walk would be fast too.
    EXPECT_EQ(typeOf(TYPE_DUDE).speed, speed);
    EXPECT_EQ(taskOf(nearDude), DUDE_FLEE);
    EXPECT_NE(findProcess(nearDude, burningSystemProcessType, 0, 0), 0);
    ASSERT_TRUE(walking(nearDude));
    EXPECT_EQ(taskOf(farDude), DUDE_TEND_MANA_PRODUCERS);
    EXPECT_FALSE(walking(farDude));
    EXPECT_EQ(taskOf(sinking), DUDE_BLEED);
    EXPECT_EQ(findProcess(sinking, burningSystemProcessType, 0, 0), 0);
    // At double speed the 25 cells' walk takes about half as long.
    int form = findProcess(nearDude, dudeProcessType, 0, 0);
    // The path holds a time for each vertex, so last minus first is the planned length of the walk
    // and no frames need to run.
    PathProcess* p = dynamic_cast<PathProcess*>(processFormAt(form)->getProcess());
    ASSERT_NE(p, nullptr);
    double duration = p->path.t[p->path.nVert - 1] - p->path.t[0];
    BoardCoord door = dudeDoorPoint(home->getSid());
    double cells = BoardCoord{50, 50}.octileDistance(std::ceil(door.x), std::ceil(door.y));
    // The walk leads from (50, 50) to the rounded door at (75, 73). Twice the speed would give a
    // factor of 0.5; 0.75 leaves room for a path longer than the straight octile distance and
    // still fails at normal speed.
    EXPECT_LT(duration, cells / speed * 0.75);
    // A second blast does not restart a dude already fleeing.
    RegularProcess* timer = findRegularProcessMasked(nearDude, DUDE_TASK_MASK, DUDE_TASK_BASE);
    ASSERT_NE(timer, nullptr);
    frame(FRAME);
    // Read after a frame has run, so that a restarted timer would show up as a changed count.
    int calls = timer->count;
    dudesFleeBlast(49.5f, 50.0f);
    EXPECT_EQ(timer->count, calls);
}

TEST_F(DudeTest, ADudeWhoseGroundIsGoneSinksAHundredStepsAndVanishes)
{
    // Off the island: no ground under (30, 30).
    int d = createDude(30, 30, 1);
    setDudeTask(d, DUDE_GO_TO, 0.0f);
    MainSquid* m = mainSquidAt(d);
    // Holds each new value of y once, as several frames may pass between two steps. The first
    // entry is the start, so after step n the list has n + 2 entries.
    std::vector<float> ys{m->y};
    int zAt = -1;
    int steps = 0;
    while (alive(d) && steps < 400) {
        frame(FRAME);
        ++steps;
        if (!alive(d))
            break;
        if (m->y != ys.back())
            ys.push_back(m->y);
        // Size minus 2 turns the list length into the number of the latest step, so zAt is the
        // step at which z first read 20.
        if (zAt < 0 && m->z == 20)
            zAt = (int)ys.size() - 2;
    }
    EXPECT_FALSE(alive(d));
    ASSERT_EQ(ys.size(), 102u);  // the start and steps 0..100
    // Step n moves the dude down by (n / 2 + 1) / 16: 0.0625 at step 0 and 3.1875 at step 100.
    for (size_t n = 0; n + 1 < ys.size(); ++n)
        ASSERT_NEAR(ys[n + 1] - ys[n], ((float)n * 0.5f + 1.0f) / 16.0f, 1e-3f) << n;
    EXPECT_EQ(zAt, 10);
}

TEST_F(DudeTest, ADudeOnABlockedCellBurnsElevenTimesAndVanishes)
{
    // The bit is added to the cell's value, so it stays island ground and the dude burns instead
    // of sinking.
    spot[50 * 256 + 50] |= SPOT_BLOCKED;
    int d = createDude(50, 50, 1);
    setDudeTask(d, DUDE_GO_TO, 0.0f);
    double start = frameGameTime;
    // Steps of 1/128 s keep the frame rounding of eleven burns, 0.2 s apart, within the tolerance
    // of 0.1 s around 2.2 s.
    frame(1.0 / 128);
    EXPECT_EQ(taskOf(d), DUDE_RUN_BURNING);
    ASSERT_TRUE(runUntil([&] { return !alive(d); }, 5.0, 1.0 / 128));
    EXPECT_NEAR(frameGameTime - start, 11 * 0.2, 0.1);
}

TEST_F(DudeTest, ADudeWithNowhereToGoGivesUp)
{
    // No residence: GO_TO tries five times, two seconds apart.
    int lost = createDude(50, 50, 1);
    setDudeTask(lost, DUDE_GO_TO, 0.0f);
    double start = frameGameTime;
    ASSERT_TRUE(runUntil([&] { return !alive(lost); }, 15.0));
    // Five tries of two seconds make 10 s; two frames, 0.0625 s, are allowed for the step in which
    // each falls due.
    EXPECT_NEAR(frameGameTime - start, 5 * 2.0, 2 * FRAME);
    // No producer: a GO_HOME dude turns to GO_TO at once.
    int idle = createDude(52, 50, 1);
    setDudeTask(idle, DUDE_GO_HOME, 0.0f);
    frame(FRAME);
    EXPECT_EQ(taskOf(idle), DUDE_GO_TO);
}

}  // namespace
