/*
 * Runs path processes in the kernel and watches what they do to their movers. Unless a test sets
 * boss and server to 0, starting a path searches a route, creates a process and, for most movers,
 * sends a path zacket that the fixture catches in sent(). With both flags at 0 the test plays a
 * client and feeds hand-built zackets to receivePathZacket, which rebuilds the path or drops it.
 * Time stands still until a test raises frameGameTime, and Kernel::runAll must follow before a
 * mover reacts. The movers' answers and call counters are file globals that SetUp puts back.
 */
#include "core/pathprocess.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/Kernel.h"
#include "core/SquidFinder.h"
#include "core/forms.h"
#include "core/Player.h"
#include "core/money.h"
#include "core/regular.h"
#include "core/squid.h"
#include "net/zacket/zacket.h"
#include "shell/FullTime.h"
#include "squidFixture.h"

namespace {

constexpr int ISLE = 140;  // a one-cell island piece of the test board

// The type's factory creates the movers, so tests steer and observe them through these globals
// instead of through members.
int haltAnswer = haltNO;
int finishAnswer = pathKILL;
int finishedCalls = 0;
int startedCalls = 0;

// Reads its answers afresh at each call, so a test can change haltAnswer or finishAnswer while a
// path is under way.
class TestMover : public MainSquid {
public:
    int shouldHalt() override { return haltAnswer; }
    int pathFinished(int, int) override
    {
        ++finishedCalls;
        return finishAnswer;
    }
    void pathStarted() override { ++startedCalls; }
};

// Held in a function so that the send lambda, which captures nothing, can reach it. The list
// outlives a test and has to be cleared in SetUp.
std::vector<std::vector<uint8_t>>& sent()
{
    static std::vector<std::vector<uint8_t>> list;
    return list;
}

class PathProcessTest : public SquidWorldTest {
protected:
    void SetUp() override
    {
        SquidWorldTest::SetUp();
        Kernel::reset();
        throwExceptionOnAssert = 0;
        sent().clear();
        haltAnswer = haltNO;
        finishAnswer = pathKILL;
        finishedCalls = startedCalls = 0;
        // Fresh services drop a side point function that an earlier test may have installed.
        pathWorld = PathWorldServices();
        // The bytes are copied out, as many as the header's length says, so that a test can read
        // them after the call has returned. Other zacket types are passed over.
        squidServices.send = [](int, const uint8_t* z) {
            if (Zacket::type(z) == ZPathUpdate)
                sent().emplace_back(z, z + Zacket::length(z));
        };
        pathGraphAtHook = [](float, float) { return 1; };
        pathCellsConnectHook = [](int a, int b, int) { return a && b ? 1 : 0; };
        frameGameTime = 1000.0;
        defineType(ISLE, gISLAND, 1, 1);
        for (int t : {TYPE_WIND_WALKER, TYPE_SUN_BALLOON, TYPE_MANABOLT}) {
            // The three types differ in their group but share speed 10 and turning speed 90. The
            // times and distances expected below rest on these numbers: one frame of 0.05 s is
            // half a cell.
            VeltType& v = defineType(t, t == TYPE_WIND_WALKER ? gWALKER : (t == TYPE_SUN_BALLOON ? gBALLOON : gFLYER), 1, 1);
            v.factory = &squidFactory<TestMover>;
            v.numFrames = 40;
            v.speed = 10.0f;
            v.turningSpeed = 90.0f;
        }
        initForms();
        // assertion reports write their page into the current directory
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        oldDir = cwd;
        const char* base = getenv("QM_TEST_TMP");
        std::string root = base && *base ? base : "/tmp";
        ASSERT_EQ(system(("mkdir -p '" + root + "'").c_str()), 0);
        std::string tmpl = root + "/pathprocXXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back(0);
        ASSERT_NE(mkdtemp(buf.data()), nullptr);
        dir = buf.data();
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }
    void TearDown() override
    {
        // Same order as in the path finder's fixture: leave the directory first, then delete it.
        EXPECT_EQ(chdir(oldDir.c_str()), 0);
        EXPECT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
        Kernel::killAll();
        pathGraphAtHook = nullptr;
        pathCellsConnectHook = nullptr;
        pathWorld = PathWorldServices();
        SquidWorldTest::TearDown();
    }
    // Creates a real island squid for each cell, since the walker tests use the world's own grid.
    // The spot is written by hand as well, because walkability is read from there.
    static void floor(int x0, int y0, int x1, int y1)
    {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                MainSquid* s = static_cast<MainSquid*>(createSquid(ISLE, ALLOC_SERVER));
                s->popAt((float)x, (float)y, 0);
                spot[y * 256 + x] = SPOT_ISLAND;
            }
    }
    static MainSquid* make(int type, float x, float y)
    {
        MainSquid* s = static_cast<MainSquid*>(createSquid(type, ALLOC_SERVER));
        s->popAt(x, y, 0);
        return s;
    }
    // Gives null both when no such process is registered and when the one found is not a
    // PathProcess, so one comparison covers either case.
    static PathProcess* processOn(int sid, int processType)
    {
        int form = findProcess(sid, processType, 0, 0);
        return form ? dynamic_cast<PathProcess*>(processFormAt(form)->getProcess()) : nullptr;
    }
    // Advances the clock in steps of 0.05 s and runs the kernel after each. Rounding in the sum
    // can add a step, so callers should compare positions with ranges and not with exact values.
    static void runFor(double seconds)
    {
        for (double t = 0; t < seconds; t += 0.05) {
            frameGameTime += 0.05;
            Kernel::runAll();
        }
    }
    // A path zacket as the boss sends it.
    static std::vector<uint8_t> zacket(int form, int moverSid, int x, int y, double start,
                                       std::vector<uint8_t> nodes)
    {
        // The fixed part is 24 bytes: form sid at 4, mover sid at 6, node count at 13, start cell
        // at 15, start time at 17, side target at 21 and side index at 23, with two-byte fields
        // low byte first. The side fields stay zero here and tests fill them in themselves. The
        // nodes follow from byte 24.
        std::vector<uint8_t> z(24 + nodes.size(), 0);
        Zacket::initHeader(ZPathUpdate, (int)z.size(), PATH_ZACKET_VERSION, 0, z.data());
        z[4] = (uint8_t)form;
        z[5] = (uint8_t)(form >> 8);
        z[6] = (uint8_t)moverSid;
        z[7] = (uint8_t)(moverSid >> 8);
        z[13] = (uint8_t)nodes.size();
        z[14] = (uint8_t)(nodes.size() >> 8);
        z[15] = (uint8_t)x;
        z[16] = (uint8_t)y;
        // The start time travels in eighths of a second, so finer fractions are lost: 990.0
        // becomes 7920, sent as F0 1E 00 00. The cast to unsigned below lets a negative time be
        // shifted byte by byte.
        int32_t eighths = (int32_t)(start * 8);
        for (int i = 0; i < 4; ++i)
            z[17 + i] = (uint8_t)((uint32_t)eighths >> (8 * i));
        if (!nodes.empty())
            memcpy(z.data() + 24, nodes.data(), nodes.size());
        return z;
    }
    std::string dir;
    std::string oldDir;
};

TEST_F(PathProcessTest, WalkerWalksItsPathAndFinishes)
{
    floor(10, 10, 50, 10);
    MainSquid* m = make(TYPE_WIND_WALKER, 10, 10);
    int sid = m->getSid();
    PathProcess* p = startPathProcess(sid, 50, 10, 0, 0, 0, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(processOn(sid, simpleWalkerProcessType), p);
    EXPECT_EQ(startedCalls, 1);
    ASSERT_EQ(p->path.nVert, 2);
    // 40 cells at speed 10 take 4 s from the start at 1000, with no turn to add.
    EXPECT_DOUBLE_EQ(p->path.t[1], 1004.0);

    // sent to the clients as two moves east of 31 and 9 cells
    ASSERT_EQ(sent().size(), 1u);
    const std::vector<uint8_t>& z = sent()[0];
    ASSERT_EQ(z.size(), 26u);
    EXPECT_EQ(z[13] | (z[14] << 8), 2);
    // A walker node is one byte, with the length in the upper five bits and the direction in the
    // lower three. 31 is the longest run that fits, so 40 cells need two nodes.
    EXPECT_EQ(z[24], (31 << 3) | 2);
    EXPECT_EQ(z[25], (9 << 3) | 2);
    EXPECT_EQ(z[15], 10);
    EXPECT_EQ(z[6] | (z[7] << 8), sid);

    runFor(2.0);
    // Two seconds cover about 20 cells, so the walker should be near x 30.
    EXPECT_GT(m->x, 25.0f);
    EXPECT_LT(m->x, 35.0f);
    EXPECT_EQ(finishedCalls, 0);
    // Together with the first two seconds this goes past the arrival time of 4 s. The mover must
    // then stand exactly on the last vertex, and since it answered pathKILL its process is gone.
    runFor(2.5);
    EXPECT_EQ(finishedCalls, 1);
    EXPECT_FLOAT_EQ(m->x, 50.0f);
    EXPECT_EQ(processOn(sid, simpleWalkerProcessType), nullptr);
    EXPECT_TRUE(reports().empty());
}

TEST_F(PathProcessTest, OwnCellGivesOneVertexAndFinishesNextFrame)
{
    floor(10, 10, 12, 10);
    MainSquid* m = make(TYPE_WIND_WALKER, 11, 10);
    // With this answer the process is kept after the path is over, unlike with the default
    // pathKILL.
    finishAnswer = pathLINGER;
    PathProcess* p = startPathProcess(m->getSid(), 11, 10, 0, 0, 0, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->path.nVert, 1);
    frameGameTime += 0.05;
    Kernel::runAll();
    EXPECT_EQ(finishedCalls, 1);
    // lingering: the process stays and keeps finding its path over
    EXPECT_EQ(processOn(m->getSid(), simpleWalkerProcessType), p);
    EXPECT_EQ(p->finishing, 0);
}

TEST_F(PathProcessTest, NoRouteGivesNoProcess)
{
    // The two floors leave a gap from x 13 to 19. The failed start must also leave nothing behind
    // in the kernel.
    floor(10, 10, 12, 10);
    floor(20, 10, 22, 10);
    MainSquid* m = make(TYPE_WIND_WALKER, 10, 10);
    EXPECT_EQ(startPathProcess(m->getSid(), 21, 10, 0, 0, 0, 0), nullptr);
    EXPECT_EQ(Kernel::countProcesses(), 0);
}

TEST_F(PathProcessTest, HaltStopsTheMover)
{
    floor(10, 10, 30, 10);
    MainSquid* m = make(TYPE_WIND_WALKER, 10, 10);
    // a paralysed mover's "no" counts as "yes"
    ASSERT_NE(startPathProcess(m->getSid(), 30, 10, 0, 0, 0, 0), nullptr);
    // haltAnswer is still haltNO here, so the flag alone brings the stop. A halted path doesn't
    // count as finished, hence no call of pathFinished.
    m->displayFlags |= DF_PARALYSED;
    runFor(0.2);
    EXPECT_EQ(processOn(m->getSid(), simpleWalkerProcessType), nullptr);
    EXPECT_EQ(finishedCalls, 0);
    // The flag is cleared so that the second half tests haltYES by itself.
    m->displayFlags &= (uint8_t)~DF_PARALYSED;

    ASSERT_NE(startPathProcess(m->getSid(), 30, 10, 0, 0, 0, 0), nullptr);
    haltAnswer = haltYES;
    runFor(0.2);
    EXPECT_EQ(processOn(m->getSid(), simpleWalkerProcessType), nullptr);
}

TEST_F(PathProcessTest, NewPathReplacesTheOldOneAndKeepsCarrierTargets)
{
    floor(10, 10, 30, 10);
    MainSquid* m = make(TYPE_WIND_WALKER, 10, 10);
    PathProcess* first = startPathProcess(m->getSid(), 30, 10, 0, 0, 0, 0);
    ASSERT_NE(first, nullptr);
    // Set by hand to see it carried over. After the second start the kernel holds one process, so
    // the first pointer must no longer be used.
    first->pickupSid = 77;
    PathProcess* second = startPathProcess(m->getSid(), 20, 10, 0, 0, 0, 0);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->pickupSid, 77);
    EXPECT_EQ(Kernel::countProcesses(), 1);
}

TEST_F(PathProcessTest, BalloonFlightSendsVertexNodes)
{
    MainSquid* b = make(TYPE_SUN_BALLOON, 10, 40);
    b->setGraphNumber(44);  // already at cruise height
    PathProcess* p = startPathProcess(b->getSid(), 30, 40, 0, 0, 0, 0);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->path.nVert, 3);
    ASSERT_EQ(sent().size(), 1u);
    // Flyer nodes are pairs of x and y. The start vertex travels in the header, which leaves two
    // of the three vertices, or four bytes. The first pair is (30,36): the target's x, with y 40
    // shifted north by 4 cells for height 44.
    EXPECT_EQ(sent()[0][13], 4);
    EXPECT_EQ(sent()[0][24], 30);
    EXPECT_EQ(sent()[0][25], 36);
}

TEST_F(PathProcessTest, ClientRebuildsAWalkerPath)
{
    floor(10, 10, 50, 10);
    MainSquid* m = make(TYPE_WIND_WALKER, 10, 10);
    // With both flags at 0 this machine acts as a client, which takes paths from zackets.
    boss = 0;
    server = 0;
    // east 40 cells, then a turn south 3 cells; started 10 s ago
    std::vector<uint8_t> z = zacket(7000, m->getSid(), 10, 10, 990.0, {(31 << 3) | 2, (9 << 3) | 2, (3 << 3) | 4});
    receivePathZacket(3, z.data(), z.size());
    PathProcess* p = processOn(m->getSid(), simpleWalkerProcessType);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getForm(), 7000);
    // The two eastward nodes merge into one leg of 40 cells. The vertices are the start, (50,10)
    // facing east, (50,10) again facing south and (50,13).
    ASSERT_EQ(p->path.nVert, 4);
    EXPECT_FLOAT_EQ(p->path.v[1].x, 50.0f);
    EXPECT_EQ(p->path.dir[1], 2);
    EXPECT_EQ(p->path.dir[2], 4);
    EXPECT_FLOAT_EQ(p->path.v[3].y, 13.0f);
    EXPECT_DOUBLE_EQ(p->path.t[0], 990.0);
    // the old timetable makes the mover jump ahead
    frameGameTime += 0.01;
    // The clock isn't advanced between the two runs, so the distance covered comes from the old
    // start time and not from time passing here.
    Kernel::runAll();
    Kernel::runAll();
    EXPECT_GT(m->x, 15.0f);

    // the same form sid again: reported and ignored
    clearTrace();
    receivePathZacket(3, z.data(), z.size());
    EXPECT_NE(traced().find("Receiving an invalid update for a path process"), std::string::npos);
    EXPECT_EQ(Kernel::countProcesses(), 1);
}

TEST_F(PathProcessTest, BadZacketsAreDropped)
{
    floor(10, 10, 20, 10);
    MainSquid* walker = make(TYPE_WIND_WALKER, 10, 10);
    MainSquid* balloon = make(TYPE_SUN_BALLOON, 12, 12);
    boss = 0;
    server = 0;
    int w = walker->getSid();
    // Each case spoils one thing in a zacket. The walker that leaves the board starts at x 250 and
    // would go 31 cells east, to 281, beyond the last column 255. The three flyer bytes can't be
    // split into pairs.
    struct Case {
        const char* what;
        std::vector<uint8_t> z;
        size_t cut;  // bytes taken off the end of what arrives
    } cases[] = {
        {"short", zacket(7001, w, 10, 10, 1000, {}), 5},
        {"node count beyond the zacket", [&] {
             auto z = zacket(7001, w, 10, 10, 1000, {(3 << 3) | 2});
             // One node is present but nine are announced.
             z[13] = 9;
             return z;
         }(), 0},
        {"negative node count", [&] {
             auto z = zacket(7001, w, 10, 10, 1000, {(3 << 3) | 2});
             // Turns the two count bytes into 0x8001, which is negative as a signed 16-bit number.
             z[14] = 0x80;
             return z;
         }(), 0},
        {"length beyond what arrived", zacket(7001, w, 10, 10, 1000, {(3 << 3) | 2, (3 << 3) | 2}), 1},
        {"mover sid out of range", zacket(7001, 40000, 10, 10, 1000, {}), 0},
        {"mover sid free", zacket(7001, 9000, 10, 10, 1000, {}), 0},
        {"form sid out of range", zacket(33000, w, 10, 10, 1000, {}), 0},
        {"form sid in the client range", zacket(100, w, 10, 10, 1000, {(3 << 3) | 2}), 0},
        {"walker leaves the board", zacket(7001, w, 250, 10, 1000, {(31 << 3) | 2}), 0},
        {"odd flyer node count", zacket(7001, balloon->getSid(), 12, 12, 1000, {20, 20, 30}), 0},
        {"not a mover", zacket(7001, 6000 + 1, 10, 10, 1000, {}), 0},
        // received times are checked: a balloon path started ~86 million s ago
        {"start time far in the past", zacket(7001, balloon->getSid(), 12, 12, -86000000.0, {20, 20}), 0},
        {"start time far ahead", zacket(7001, balloon->getSid(), 12, 12, 1000 + 2 * PATH_MAX_START_SKEW, {20, 20}), 0},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so that the error of an earlier one can't satisfy the check.
        clearTrace();
        receivePathZacket(3, c.z.data(), c.z.size() - c.cut);
        EXPECT_NE(traced().find("ERROR in "), std::string::npos) << c.what;
        EXPECT_EQ(Kernel::countProcesses(), 0) << c.what;
    }
    // Bad input from the net is to be traced and dropped, without a failed assertion in the
    // receiving code.
    EXPECT_TRUE(reports().empty());

    // meant for clients: the boss drops it
    boss = 1;
    clearTrace();
    auto z = zacket(7001, w, 10, 10, 1000, {(3 << 3) | 2});
    receivePathZacket(3, z.data(), z.size());
    EXPECT_NE(traced().find("ERROR in "), std::string::npos);
    EXPECT_EQ(Kernel::countProcesses(), 0);
}

// A balloon path that started long ago (inside the accepted skew) is taken;
// its leg times are far in the past, and the altitude the balloon gets from
// them stays a board height.
TEST_F(PathProcessTest, OldBalloonPathKeepsItsAltitudeInRange)
{
    MainSquid* balloon = make(TYPE_SUN_BALLOON, 12, 12);
    boss = 0;
    server = 0;
    // The start lies one second inside the accepted skew, and the two nodes are the points (12,13)
    // and (40,40).
    auto z = zacket(7001, balloon->getSid(), 12, 12, 1000 - PATH_MAX_START_SKEW + 1, {12, 13, 40, 40});
    receivePathZacket(3, z.data(), z.size());
    ASSERT_NE(processOn(balloon->getSid(), balloonProcessType), nullptr);
    // The balloon outlives its process, so its height can be read in every round even if the path
    // ends in between.
    for (int i = 0; i < 5; ++i) {
        frameGameTime += 0.05;
        Kernel::runAll();
        EXPECT_GE(balloon->getGraphNumber(), 0);
        EXPECT_LE(balloon->getGraphNumber(), 255);
    }
}

TEST_F(PathProcessTest, KindsOfMoverTypes)
{
    EXPECT_EQ(pathProcessTypeFor(TYPE_SUN_WALKER), wormProcessType);
    EXPECT_EQ(pathProcessTypeFor(TYPE_WIND_WALKER), simpleWalkerProcessType);
    EXPECT_EQ(pathProcessTypeFor(TYPE_SUN_BALLOON), balloonProcessType);
    EXPECT_EQ(pathProcessTypeFor(TYPE_MANABOLT), simpleFlyProcessType);
    EXPECT_EQ(pathProcessTypeFor(TYPE_PRIEST), priestProcessType);
    EXPECT_TRUE(reports().empty());
    // An island is no mover: the answer is 0 and an assertion is reported. The check just above
    // makes sure that this report doesn't stem from the known types.
    EXPECT_EQ(pathProcessTypeFor(ISLE), 0);
    EXPECT_TRUE(reported("0"));
    EXPECT_TRUE(isWalkingUnitType(TYPE_BULF));
    EXPECT_FALSE(isWalkingUnitType(TYPE_DUDE));
}

}  // namespace

namespace {

constexpr int DAIS = 141;


TEST_F(PathProcessTest, ArrivalIsReportedToTheVisitedSquid)
{
    defineType(DAIS, gDAIS, 1, 1);
    floor(10, 10, 20, 10);
    MainSquid* m = make(TYPE_WIND_WALKER, 10, 10);
    int dais = make(DAIS, 21, 10)->getSid();
    ASSERT_NE(startPathProcess(m->getSid(), 20, 10, 0, dais, 0, 0), nullptr);
    // Stops in the very frame of arrival, so that frameGameTime is still the time from which the
    // visit was scheduled. Ten cells take about a second and the limit of 100 rounds is 5 s.
    for (int i = 0; i < 100 && finishedCalls == 0; ++i) {
        frameGameTime += 0.05;
        Kernel::runAll();
    }
    EXPECT_EQ(finishedCalls, 1);
    // The arrival shows up as a regular process on the visited squid, due one second later.
    RegularProcess* r = findRegularProcess(dais, PATH_VISIT_PARAM);
    ASSERT_NE(r, nullptr);
    EXPECT_DOUBLE_EQ(r->nextTime, frameGameTime + 1.0);

    // an abstract placeholder out of reach is given up when the mover stops,
    // and its owner (of another machine) gets the whole price back
    createPlayers();
    setMyPlayerId(1, 1);
    boss = 1;
    // The fraction tells a truncated refund from a full one: 400 + 150 gives 550, while the
    // untruncated cost would give 550.75 and a second refund 700.
    getType(DAIS)->cost = 150.75f;
    setMoney(2, 400);
    // Far from the mover's goal at (10,10), so the walk can't end beside it.
    MainSquid* placeholder = make(DAIS, 40, 40);
    placeholder->setPlayerId(2);
    placeholder->displayFlags |= DF_ABSTRACT;
    ASSERT_NE(startPathProcess(m->getSid(), 10, 10, 0, placeholder->getSid(), 0, 0), nullptr);
    runFor(1.5);
    EXPECT_TRUE(placeholder->isDead() || placeholder->isFree());
    EXPECT_FLOAT_EQ(getMoney(2), 550.0f) << "the cost, truncated, once";
}

TEST_F(PathProcessTest, KeepStartUsesTheExactPosition)
{
    floor(10, 10, 20, 10);
    MainSquid* m = make(TYPE_WIND_WALKER, 9.6f, 10);
    // The fourth argument, 1, keeps the mover's own x of 9.6 as the first vertex; the path finder
    // alone would take it up to 10. The end stays on a whole cell.
    PathProcess* p = startPathProcess(m->getSid(), 20, 10, 1, 0, 0, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_FLOAT_EQ(p->path.v[0].x, 9.6f);
    EXPECT_FLOAT_EQ(p->path.v[1].x, 20.0f);
}

TEST_F(PathProcessTest, WindWalkerFramesFollowItsHeading)
{
    floor(10, 10, 20, 10);
    MainSquid* m = make(TYPE_WIND_WALKER, 10, 10);
    ASSERT_NE(startPathProcess(m->getSid(), 20, 10, 0, 0, 0, 0), nullptr);
    // Six frames cover three cells, so the walker is on its eastward leg throughout. Its picture
    // may change, but only within the four frames of that heading.
    for (int i = 0; i < 6; ++i) {
        frameGameTime += 0.05;
        Kernel::runAll();
        EXPECT_GE(m->frame, 12);  // east
        EXPECT_LE(m->frame, 15);
    }
}

TEST_F(PathProcessTest, WalkerLeavingWalkableGroundStops)
{
    floor(10, 10, 20, 10);
    MainSquid* m = make(TYPE_WIND_WALKER, 10, 10);
    ASSERT_NE(startPathProcess(m->getSid(), 20, 10, 0, 0, 0, 0), nullptr);
    // Done after the start, so the route already leads over this cell. The process has to look at
    // the ground while walking, and it ends without calling pathFinished.
    spot[10 * 256 + 13] = 0;  // the ground ahead falls away
    runFor(1.5);
    EXPECT_EQ(processOn(m->getSid(), simpleWalkerProcessType), nullptr);
    EXPECT_EQ(finishedCalls, 0);
    EXPECT_LT(m->x, 14.0f);
}

TEST_F(PathProcessTest, BalloonRisesOnItsFirstLeg)
{
    MainSquid* b = make(TYPE_SUN_BALLOON, 10, 40);
    PathProcess* p = startPathProcess(b->getSid(), 30, 40, 0, 0, 0, 0);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->path.nVert, 4);  // up, across, down
    // The climb to height 44 is 4 cells long and takes 0.4 s at speed 10. After 0.25 s the balloon
    // is therefore still on its first leg, a little over halfway up.
    runFor(0.25);
    EXPECT_GT(b->getGraphNumber(), 10);
    EXPECT_LT(b->getGraphNumber(), 44);
    runFor(4.0);
    EXPECT_EQ(finishedCalls, 1);
    // The last leg brings the balloon down again, so a height near the ground shows that all three
    // legs were flown.
    EXPECT_LT(b->getGraphNumber(), 10);
}

TEST_F(PathProcessTest, SideTargetFixesTheEndsOfAReceivedPath)
{
    floor(10, 10, 50, 10);
    MainSquid* m = make(TYPE_WIND_WALKER, 10, 10);
    MainSquid* target = make(DAIS, 52, 10);
    // Side 1 yields a point near the start and any other side one near the end, so the path shows
    // which side was asked for at which end.
    pathWorld.sidePoint = [](int, int side, BoardCoord* out) {
        *out = side == 1 ? BoardCoord{10.5f, 10.0f} : BoardCoord{50.5f, 10.5f};
        return true;
    };
    boss = 0;
    server = 0;
    std::vector<uint8_t> z = zacket(7002, m->getSid(), 10, 10, 1000, {(31 << 3) | 2, (9 << 3) | 2});
    z[21] = (uint8_t)target->getSid();
    // With side index 2 the first vertex comes from side 1, one less than the index, and the last
    // from another side. Both replace the whole cells that the nodes alone would give.
    z[22] = (uint8_t)(target->getSid() >> 8);
    z[23] = 2;
    receivePathZacket(3, z.data(), z.size());
    PathProcess* p = processOn(m->getSid(), simpleWalkerProcessType);
    ASSERT_NE(p, nullptr);
    EXPECT_FLOAT_EQ(p->path.v[0].x, 10.5f);
    EXPECT_FLOAT_EQ(p->path.v[p->path.nVert - 1].x, 50.5f);
    EXPECT_FLOAT_EQ(p->path.v[p->path.nVert - 1].y, 10.5f);
}

// Side index 4 asks for side point 3 for the first vertex and for no side
// point beyond the footprint's four.
TEST_F(PathProcessTest, SideIndexFourAsksOnlyForSidesZeroToThree)
{
    floor(10, 10, 50, 10);
    MainSquid* m = make(TYPE_WIND_WALKER, 10, 10);
    MainSquid* target = make(DAIS, 52, 10);
    // Static because the lambda captures nothing. It survives the test body and is therefore
    // cleared before use.
    static std::vector<int> asked;
    asked.clear();
    pathWorld.sidePoint = [](int, int side, BoardCoord* out) {
        asked.push_back(side);
        *out = BoardCoord{10.5f, 10.0f};
        // Refuses sides outside the footprint's four, though the list above would still record
        // such a question.
        return side >= 0 && side <= 3;
    };
    boss = 0;
    server = 0;
    std::vector<uint8_t> z = zacket(7002, m->getSid(), 10, 10, 1000, {(31 << 3) | 2, (9 << 3) | 2});
    z[21] = (uint8_t)target->getSid();
    z[22] = (uint8_t)(target->getSid() >> 8);
    z[23] = 4;
    receivePathZacket(3, z.data(), z.size());
    // Exactly one question: 4 - 1 for the first vertex. The last vertex would need side 4 and is
    // left as the nodes give it.
    EXPECT_EQ(asked, std::vector<int>({3}));
    ASSERT_NE(processOn(m->getSid(), simpleWalkerProcessType), nullptr);
}

TEST_F(PathProcessTest, PathToASquidEndsBesideIt)
{
    floor(10, 10, 30, 12);
    MainSquid* m = make(TYPE_WIND_WALKER, 10, 11);
    MainSquid* target = make(DAIS, 25, 11);
    PathProcess* p = startPathToSquid(m->getSid(), target->getSid(), 0, 0);
    ASSERT_NE(p, nullptr);
    const BoardCoord& end = p->path.v[p->path.nVert - 1];
    // 1.5 admits the eight cells around the target, the diagonal ones being about 1.41 away, and
    // rules out a stop two cells off.
    EXPECT_LE(end.distanceTo(25, 11), 1.5f);
}

}  // namespace

namespace {

TEST_F(PathProcessTest, DudeStepsThroughTheSequenceOfItsHeading)
{
    VeltType& dude = defineType(TYPE_DUDE, gGUY, 1, 1);
    dude.factory = &squidFactory<TestMover>;
    dude.numFrames = 32;
    dude.speed = 5.0f;
    dude.turningSpeed = 180.0f;
    // Eight sequences of four frames in the order of the directions. East is direction 2, so its
    // frames are 8 to 11.
    for (int d = 0; d < 8; ++d) {
        dude.firstFrame[d] = d * 4;
        dude.frameCount[d] = 4;
    }
    floor(10, 10, 20, 10);
    MainSquid* m = make(TYPE_DUDE, 10, 10);
    ASSERT_NE(startPathProcess(m->getSid(), 20, 10, 0, 0, 0, 0), nullptr);
    // the dude's process stays on this machine: its form is a client sid
    EXPECT_TRUE(isClientSid(findProcess(m->getSid(), dudeProcessType, 0, 0)));
    EXPECT_TRUE(sent().empty());
    std::vector<int> frames;
    for (int i = 0; i < 8; ++i) {
        frameGameTime += 0.05;
        Kernel::runAll();
        frames.push_back(m->frame);
    }
    for (int f : frames) {
        EXPECT_GE(f, 8);  // sequence C: east
        EXPECT_LT(f, 12);
    }
    // The range check alone would pass with a frozen picture; this one requires the animation to
    // move on.
    EXPECT_NE(frames[2], frames[3]);
    EXPECT_TRUE(reports().empty());
}

TEST_F(PathProcessTest, RandomZacketsNeverHurt)
{
    floor(10, 10, 20, 10);
    MainSquid* walker = make(TYPE_WIND_WALKER, 10, 10);
    MainSquid* balloon = make(TYPE_SUN_BALLOON, 12, 12);
    boss = 0;
    server = 0;
    // A fixed seed and a generator of its own make each run send the same bytes, so a failure can
    // be repeated.
    uint32_t seed = 12345;
    int created = 0;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        // Takes the byte from the higher bits, since the low bits of such a generator repeat after
        // a short period.
        return (seed >> 16) & 0xFF;
    };
    for (int round = 0; round < 3000; ++round) {
        // Sizes run from 0 to 63, so empty zackets and ones shorter than the 24-byte fixed part
        // come up too.
        size_t size = next() % 64;
        std::vector<uint8_t> z(size);
        for (uint8_t& b : z)
            b = (uint8_t)next();
        if (size >= 24) {
            // mostly well-formed headers, so that the nodes are reached
            int nodes = (int)size - 24;
            z[2] = (uint8_t)size;
            z[3] = 0;
            z[13] = (uint8_t)nodes;
            z[14] = 0;
            // Takes turns between walker and balloon, so that both node formats are read: single
            // bytes and pairs.
            int mover = (round & 1) ? walker->getSid() : balloon->getSid();
            z[6] = (uint8_t)mover;
            z[7] = (uint8_t)(mover >> 8);
            // 200 form sids for 3000 rounds, so the same ones come back again and again.
            z[4] = (uint8_t)(7100 + round % 200);
            z[5] = (uint8_t)((7100 + round % 200) >> 8);
            if (round % 4 != 3) {
                // mostly start times near the game time, so that paths are taken
                int32_t eighths = (int32_t)(frameGameTime * 8) - (int32_t)next();
                for (int i = 0; i < 4; ++i)
                    z[17 + i] = (uint8_t)((uint32_t)eighths >> (8 * i));
            }
        }
        int before = Kernel::countProcesses();
        receivePathZacket(3, z.data(), z.size());
        // Counts rounds that leave more processes than before. A path that merely replaces another
        // is not counted.
        created += Kernel::countProcesses() > before;
        frameGameTime += 0.05;
        Kernel::runAll();
    }
    // Without this the test would also pass if every zacket were dropped at the header.
    EXPECT_GT(created, 0);
    for (const std::string& r : reports())
        ADD_FAILURE() << r;
}

}  // namespace

namespace {

// Collects the sound names for a lambda without captures, in the same way as sent(), and is
// cleared by the test that uses it.
std::vector<std::string>& sounds()
{
    static std::vector<std::string> list;
    return list;
}

TEST_F(PathProcessTest, BulfTurnsThenWalksWithItsFootsteps)
{
    VeltType& bulf = defineType(TYPE_BULF, gWALKER, 1, 1);
    bulf.factory = &squidFactory<TestMover>;
    bulf.numFrames = 48;
    bulf.speed = 2.0f;
    bulf.turningSpeed = 90.0f;
    // Six sequences of eight frames: sequence 1, frames 8 to 15, is the eastward walk, and
    // sequence 4 starts at frame 32 with the clockwise turn.
    for (int seq = 0; seq < 6; ++seq) {
        bulf.firstFrame[seq] = seq * 8;
        bulf.frameCount[seq] = 8;
    }
    sounds().clear();
    squidServices.playSoundAt = [](const char* name, float, float) { sounds().push_back(name); };
    floor(10, 10, 20, 10);
    MainSquid* m = make(TYPE_BULF, 10, 10);
    PathProcess* p = startPathProcess(m->getSid(), 20, 10, 0, 0, 0, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->path.dir[0], DIR_EAST);
    frameGameTime += 0.05;
    Kernel::runAll();
    EXPECT_EQ(m->frame, 32 + 2);  // turning clockwise to 90 degrees
    std::vector<int> walking;
    // Twelve frames are 0.6 s, about 1.2 cells at speed 2, so the eastward walk doesn't end within
    // the loop.
    for (int i = 0; i < 12; ++i) {
        frameGameTime += 0.05;
        Kernel::runAll();
        walking.push_back(m->frame);
    }
    // the first step still compares with the angle from before the start
    EXPECT_EQ(walking[0], 34);
    for (size_t i = 1; i < walking.size(); ++i) {
        EXPECT_GE(walking[i], 8);  // the eastward sequence
        EXPECT_LT(walking[i], 16);
    }
    bool footstep = false;
    // Accepts "bulfWalk", a digit from 1 to 5 and four more characters, 13 in all. The length is
    // tested first, so s[8] exists when it is read.
    for (const std::string& s : sounds())
        footstep |= s.size() == 13 && s.rfind("bulfWalk", 0) == 0 && s[8] >= '1' && s[8] <= '5';
    EXPECT_TRUE(footstep);
    EXPECT_TRUE(reports().empty());
}

}  // namespace
