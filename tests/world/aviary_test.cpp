// Aviaries: the three cycles on the game clock, making and launching their
// flyers, rebuilding lost ones, the fort-mode rule, the aviary process-data
// zackets and what a peer does with bad copies of them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "flyerFixture.h"
#include "shell/byteorder.h"
#include "world/GunProcess.h"

namespace {

class AviaryTest : public FlyerWorldTest {
protected:
    // Records each state an aviary enters with the game time it entered.
    struct Step {
        int state;
        double at;
    };
    // Frames of 1/128 s: a step due every 0.2 s is seen at most a frame late.
    std::vector<Step> runStates(int aviarySid, double seconds, int stopAt = -1)
    {
        std::vector<Step> steps;
        for (double t = 0; t < seconds; t += 1.0 / 128) {
            int s = aviaryStateOf(aviarySid);
            if (steps.empty() || steps.back().state != s)
                steps.push_back({s, frameGameTime});
            if (s == stopAt)
                break;
            frame(1.0 / 128);
        }
        return steps;
    }
    static std::string names(const std::vector<Step>& steps)
    {
        std::string out;
        for (const Step& s : steps)
            out += std::to_string(s.state) + " ";
        return out;
    }
    static double lasted(const std::vector<Step>& steps, int state)
    {
        for (size_t i = 0; i + 1 < steps.size(); ++i)
            if (steps[i].state == state)
                return steps[i + 1].at - steps[i].at;
        return -1;
    }
    static int countLive(int type)
    {
        int n = 0;
        for (int sid = FIRST_SERVER_SID; sid < numSquids; ++sid) {
            Squid* s = squidAt(sid);
            n += !s->isFree() && !s->isDead() && s->getType() == type;
        }
        return n;
    }
};

// ------------------------------------------------------------ the cycles

TEST_F(AviaryTest, SunAviarySwingsBuildsLaunchesAndCloses)
{
    MainSquid* a = make(TYPE_SUN_AVIARY, 120, 120, 1);
    std::vector<Step> steps = runStates(a->getSid(), 30.0, AVS_IDLE);
    ASSERT_EQ(names(steps), "1 8 2 6 3 4 5 ");
    // Ten half swings between frames 27 and 30, 0.2 s a step.
    EXPECT_NEAR(lasted(steps, AVS_SWING), 6.0, 0.5);
    // Frames 11 to 26: 15 steps.
    EXPECT_NEAR(lasted(steps, AVS_BUILD), 15 * 0.2, 0.2);
    EXPECT_NEAR(lasted(steps, AVS_PAUSE), 3.0, 0.05);
    // From the empty frame 10 down to 0: the first step is due at once.
    EXPECT_NEAR(lasted(steps, AVS_CLOSE), 9 * 0.2, 0.1);
    EXPECT_EQ(a->frame, 0);
    int flyer = a->getQ();
    ASSERT_TRUE(alive(flyer));
    EXPECT_EQ(squidAt(flyer)->getType(), TYPE_SUN_FLYER);
    EXPECT_EQ(mainSquidAt(flyer)->getPlayerId(), 1);
    EXPECT_EQ(flyerHomeOf(flyer), a->getSid());
    EXPECT_EQ(countLive(TYPE_SUN_FLYER), 1);
    EXPECT_TRUE(reports().empty());
}

TEST_F(AviaryTest, SunAviaryShowsItsBasePictureWhileTheFlyerIsBuilt)
{
    MainSquid* a = make(TYPE_SUN_AVIARY, 120, 120, 1);
    struct Case {
        int frame, display;
    } cases[] = {{0, -1}, {10, -1}, {11, 2}, {19, 10}, {20, 10}, {26, 10}, {27, -1}, {30, -1}};
    for (const Case& c : cases) {
        a->frame = (uint8_t)c.frame;
        EXPECT_EQ(a->getDisplayFrame(), c.display) << c.frame;
    }
    a->displayFlags |= DF_ASTRAL;
    a->frame = 15;
    EXPECT_EQ(a->getDisplayFrame(), 15);
    a->displayFlags &= ~DF_ASTRAL;
}

TEST_F(AviaryTest, LosingTheSunFlyerWhileClosingSwingsAgainAndBuildsANewOne)
{
    MainSquid* a = make(TYPE_SUN_AVIARY, 120, 120, 1);
    runStates(a->getSid(), 30.0, AVS_CLOSE);
    ASSERT_EQ(aviaryStateOf(a->getSid()), AVS_CLOSE);
    int first = a->getQ();
    squidAt(first)->destroy(DESTROY_BY_DAMAGE);
    EXPECT_EQ(aviaryStateOf(a->getSid()), AVS_SWING);
    EXPECT_EQ(a->frame, 27);
    std::vector<Step> steps = runStates(a->getSid(), 30.0, AVS_PAUSE);
    EXPECT_EQ(names(steps), "8 2 6 3 ");
    EXPECT_TRUE(alive(a->getQ()));
    EXPECT_NE(a->getQ(), first);
    EXPECT_EQ(countLive(TYPE_SUN_FLYER), 1);
}

TEST_F(AviaryTest, RainAviaryBuildsLaunchesAndRebuildsAWholeNumberOfSecondsAfterALoss)
{
    MainSquid* a = make(TYPE_RAIN_AVIARY, 120, 120, 1);
    std::vector<Step> steps = runStates(a->getSid(), 10.0, AVS_IDLE);
    ASSERT_EQ(names(steps), "1 2 6 5 ");
    // Frames 0 to 12, the first step due at once.
    EXPECT_NEAR(lasted(steps, AVS_BUILD), 11 * 0.2, 0.1);
    EXPECT_EQ(a->frame, 0);
    int flyer = a->getQ();
    ASSERT_TRUE(alive(flyer));
    EXPECT_NEAR(mainSquidAt(flyer)->x, 119.5f, 0.01f);
    EXPECT_NEAR(mainSquidAt(flyer)->y, 118.0f, 0.01f);
    EXPECT_EQ(flyerHomeOf(flyer), a->getSid());

    for (int loss = 0; loss < 6; ++loss) {
        int f = a->getQ();
        ASSERT_TRUE(alive(f));
        double lostAt = frameGameTime;
        squidAt(f)->destroy(DESTROY_BY_DAMAGE);
        ASSERT_EQ(aviaryStateOf(a->getSid()), AVS_REBUILD);
        double wait = static_cast<RainAviaryProcess*>(aviaryProcessOf(a->getSid()))->data.getDueTime() - lostAt;
        EXPECT_EQ(wait, std::floor(wait));
        EXPECT_GE(wait, 10.0);
        EXPECT_LE(wait, 14.0);
        steps = runStates(a->getSid(), 20.0, AVS_IDLE);
        EXPECT_EQ(names(steps), "10 2 6 5 ");
        EXPECT_NE(a->getQ(), f);
    }
}

TEST_F(AviaryTest, WindAviaryMakesRaisesAndLaunchesOneFlyerPerCycle)
{
    MainSquid* a = make(TYPE_WIND_AVIARY, 120, 120, 1);
    WindAviaryProcess* p = static_cast<WindAviaryProcess*>(aviaryProcessOf(a->getSid()));
    ASSERT_NE(p, nullptr);
    frame(FRAME);
    double start = p->data.getCycleStart();
    ASSERT_EQ(aviaryStateOf(a->getSid()), AVS_BUILD);
    // Nothing waits before 4 s; then a flyer at frame 13 without a process.
    ASSERT_TRUE(runUntil([&] { return p->data.getFlyerSid() != 0; }, 5.0));
    EXPECT_GT(frameGameTime - start, 4.0);
    EXPECT_LT(frameGameTime - start, 4.0 + 2 * FRAME);
    int w = (int)p->data.getFlyerSid();
    EXPECT_EQ(mainSquidAt(w)->frame, 13);
    EXPECT_EQ(flyerProcessOf(w), nullptr);
    EXPECT_NEAR(mainSquidAt(w)->x, 118.6f, 0.01f);
    EXPECT_EQ(a->getQ(), w);
    // It rises out of the aviary, then the launch step gives it its process.
    int highest = 0;
    while (aviaryStateOf(a->getSid()) == AVS_BUILD && frameGameTime - start < 7.0) {
        frame(FRAME);
        if (alive(w))
            highest = std::max(highest, (int)mainSquidAt(w)->frame);
    }
    ASSERT_EQ(aviaryStateOf(a->getSid()), AVS_SPIN_DOWN);
    double launched = p->data.getCycleStart();
    EXPECT_GT(launched - start, 6.0);
    EXPECT_GE(highest, 21);
    FlyerProcess* fp = flyerProcessOf(w);
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(fp->kind(), FLYER_WIND);
    EXPECT_EQ(fp->getHomeSid(), a->getSid());
    // The launch step makes no second flyer: the next waits for the next
    // spin-up.
    EXPECT_EQ(p->data.getFlyerSid(), 0u);
    EXPECT_EQ(countLive(TYPE_WIND_FLYER), 1);

    std::vector<Step> steps = runStates(a->getSid(), 40.0, AVS_BUILD);
    EXPECT_EQ(names(steps), "7 5 1 2 ");
    // The wheel slows until its delay reaches 0.3 s: t * t * 0.05.
    EXPECT_NEAR(lasted(steps, AVS_SPIN_DOWN), std::sqrt(0.3 / 0.05), 0.35);
    EXPECT_NEAR(steps.back().at - launched, 26.0, 0.05);
    // The first flyer's 20 s are over before the next is made.
    EXPECT_FALSE(alive(w));
    EXPECT_TRUE(runUntil([&] { return p->data.getFlyerSid() != 0; }, 5.0));
    EXPECT_EQ(countLive(TYPE_WIND_FLYER), 1);
}

TEST_F(AviaryTest, InFortModeOnlySunAviariesBreedUnlessFriendsMayBeShot)
{
    struct Case {
        int type;
        int fort, friends;
        bool breeds;
    } cases[] = {
        {TYPE_SUN_AVIARY, 1, 0, true},  {TYPE_RAIN_AVIARY, 1, 0, false}, {TYPE_WIND_AVIARY, 1, 0, false},
        {TYPE_RAIN_AVIARY, 1, 1, true}, {TYPE_WIND_AVIARY, 1, 1, true},  {TYPE_WIND_AVIARY, 0, 0, true},
    };
    float x = 20;
    for (const Case& c : cases) {
        inFortMode = c.fort;
        shootMyFriends = c.friends;
        MainSquid* a = make(c.type, x, 20, 1);
        x += 5;
        EXPECT_EQ(aviaryProcessOf(a->getSid()) != nullptr, c.breeds) << c.type << " " << c.fort << c.friends;
    }
    // An aviary in an edited fort stands still.
    inFortMode = 0;
    shootMyFriends = 0;
    MainSquid* a = make(TYPE_RAIN_AVIARY, 120, 120, 1);
    inEditorMode = 1;
    for (int i = 0; i < 60; ++i)
        frame(FRAME);
    EXPECT_EQ(aviaryStateOf(a->getSid()), AVS_START);
    inEditorMode = 0;
    frame(FRAME);
    EXPECT_EQ(aviaryStateOf(a->getSid()), AVS_BUILD);
}

TEST_F(AviaryTest, AviaryTargetQuerySkipsWalkersThatADeathWatchObserves)
{
    // The computer players' query: the nearest enemy piece, no flyers,
    // balloons, or (for the sun aviary) walkers.
    MainSquid* walker = make(TYPE_WIND_WALKER, 122, 121, 2);
    MainSquid* outpost = make(TYPE_OUTPOST, 126, 121, 2);
    make(TYPE_RAIN_BALLOON, 121, 121, 2);
    EXPECT_EQ(findAviaryTarget(120, 120, TYPE_RAIN_AVIARY, 1), walker->getSid());
    EXPECT_EQ(findAviaryTarget(120, 120, TYPE_SUN_AVIARY, 1), outpost->getSid());
    // A walker some process already watches for its death is left out.
    MainSquid* hunter = make(TYPE_RAIN_FLYER, 130, 130, 1);
    ASSERT_NE(addProcessDependency(walker->getSid(), flyerProcessOf(hunter->getSid())), 0);
    EXPECT_EQ(findAviaryTarget(120, 120, TYPE_RAIN_AVIARY, 1), outpost->getSid());
    // Not so for other pieces.
    ASSERT_NE(addProcessDependency(outpost->getSid(), flyerProcessOf(hunter->getSid())), 0);
    EXPECT_EQ(findAviaryTarget(120, 120, TYPE_RAIN_AVIARY, 1), outpost->getSid());
}

// ------------------------------------------------------------ zackets

TEST_F(AviaryTest, AviaryStatesRoundTripAndAClientFollowsThem)
{
    struct Case {
        int type, zacket;
        const ProcessDataLayout* layout;
        void (*receive)(int, const uint8_t*, size_t);
    } cases[] = {{TYPE_SUN_AVIARY, 56, &sunAviaryProcessDataLayout, receiveSunAviaryProcessData},
                 {TYPE_RAIN_AVIARY, 115, &rainAviaryProcessDataLayout, receiveRainAviaryProcessData},
                 {TYPE_WIND_AVIARY, 116, &windAviaryProcessDataLayout, receiveWindAviaryProcessData}};
    float x = 40;
    for (const Case& c : cases) {
        sentZackets().clear();
        server = boss = 1;
        MainSquid* a = make(c.type, x, 40, 1);
        x += 10;
        ASSERT_EQ(sentOfType(c.zacket), 1) << c.type;
        std::vector<uint8_t> full;
        for (const auto& z : sentZackets())
            if (z[1] == c.zacket)
                full = z;
        EXPECT_EQ(full[8], 0xFF);
        EXPECT_EQ((int)full.size(), c.layout->baseLength());
        AviaryProcess* serverSide = aviaryProcessOf(a->getSid());
        ASSERT_NE(serverSide, nullptr);
        int form = serverSide->formSid;

        // The same board seen by a client: the server's process leaves, the
        // received state makes the client's.
        serverSide->kill(0);
        ASSERT_EQ(aviaryProcessOf(a->getSid()), nullptr);
        server = boss = 0;
        c.receive(GAME_SERVER_ID, full.data(), full.size());
        AviaryProcess* mine = aviaryProcessOf(a->getSid());
        ASSERT_NE(mine, nullptr) << c.type;
        EXPECT_EQ(mine->formSid, form);
        EXPECT_EQ(aviaryStateOf(a->getSid()), AVS_START);
        // An update of the state alone.
        uint8_t z[64];
        z[0] = 1;
        z[1] = (uint8_t)c.zacket;
        put16(z + 2, 13);
        put32(z + 4, (uint32_t)form);
        z[8] = 0x04;
        put32(z + 9, AVS_IDLE);
        c.receive(GAME_SERVER_ID, z, 13);
        EXPECT_EQ(aviaryStateOf(a->getSid()), AVS_IDLE);
    }
    // A client does not launch: its sun aviary waits in state 6 for the
    // server's word, its rain aviary moves on by itself.
    for (int type : {TYPE_SUN_AVIARY, TYPE_RAIN_AVIARY}) {
        server = boss = 1;
        MainSquid* a = make(type, x, 60, 1);
        x += 10;
        AviaryProcessData& d = static_cast<AviaryProcessData&>(aviaryProcessOf(a->getSid())->processData());
        server = boss = 0;
        d.setAviaryState(AVS_LAUNCH);
        for (int i = 0; i < 10; ++i)
            frame(FRAME);
        EXPECT_EQ(aviaryStateOf(a->getSid()), type == TYPE_SUN_AVIARY ? AVS_LAUNCH : AVS_IDLE);
        EXPECT_EQ(a->getQ(), 0);
    }
    EXPECT_TRUE(reports().empty());
}

TEST_F(FlyerWorldTest, HostileProcessDataIsDroppedWithATraceLine)
{
    server = boss = 0;
    MainSquid* flyer = make(TYPE_RAIN_FLYER, 100, 100, 1);
    MainSquid* aviary = make(TYPE_WIND_AVIARY, 110, 110, 1);
    struct Kind {
        const ProcessDataLayout* layout;
        void (*receive)(int, const uint8_t*, size_t);
        int parent;
        int floatOffset;  // a float field of the full state
        const char* module;
    } kinds[] = {
        {&baseFlyerProcessDataLayout, receiveBaseFlyerProcessData, flyer->getSid(), 9 + 4 + 2 + 2, "_p_baseflyerprocessdata"},
        {&windAviaryProcessDataLayout, receiveWindAviaryProcessData, aviary->getSid(), 9 + 4, "_p_windaviaryprocessdata"},
        {&sunAviaryProcessDataLayout, receiveSunAviaryProcessData, aviary->getSid(), 9 + 4, "_p_sunaviaryprocessdata"},
        {&rainAviaryProcessDataLayout, receiveRainAviaryProcessData, aviary->getSid(), 9 + 4, "_p_rainaviaryprocessdata"},
    };
    constexpr int FORM = 9500;
    for (const Kind& k : kinds) {
        int n = k.layout->baseLength();
        std::vector<uint8_t> full((size_t)n, 0);
        full[0] = 1;
        full[1] = (uint8_t)k.layout->zacketType;
        put16(full.data() + 2, (uint16_t)n);
        put32(full.data() + 4, FORM);
        full[8] = 0xFF;
        put32(full.data() + 9, (uint32_t)k.parent);
        struct Bad {
            const char* what;
            std::vector<uint8_t> z;
            int server;
        };
        std::vector<Bad> bad;
        // An update (no parent, one field) for a form that is not here.
        {
            std::vector<uint8_t> u(full.begin(), full.begin() + 9);
            u[8] = 0x04;
            int len = k.layout->lengthFor(0x04);
            u.resize((size_t)len, 0);
            put16(u.data() + 2, (uint16_t)len);
            bad.push_back({"partial mask", u, 0});
        }
        {
            std::vector<uint8_t> z = full;
            put32(z.data() + 4, 70000);
            bad.push_back({"form out of range", z, 0});
        }
        {
            std::vector<uint8_t> z = full;
            put32(z.data() + 9, 70000);
            bad.push_back({"parent out of range", z, 0});
        }
        {
            std::vector<uint8_t> z = full;
            uint64_t inf;
            double v = INFINITY;
            memcpy(&inf, &v, 8);
            if (k.layout == &baseFlyerProcessDataLayout) {
                float nf = NAN;
                uint32_t b;
                memcpy(&b, &nf, 4);
                put32(z.data() + k.floatOffset, b);
            } else {
                put64(z.data() + k.floatOffset, inf);
            }
            bad.push_back({"not finite", z, 0});
        }
        {
            std::vector<uint8_t> z = full;
            z[8] = 0x7F;  // the mask says less than the length holds
            bad.push_back({"mask and length differ", z, 0});
        }
        bad.push_back({"from a client", full, 1});
        for (const Bad& b : bad) {
            clearTrace();
            server = boss = b.server;
            int before = Kernel::countProcesses();
            k.receive(1, b.z.data(), b.z.size());
            server = boss = 0;
            EXPECT_EQ(Kernel::countProcesses(), before) << k.module << ": " << b.what;
            EXPECT_NE(traced().find(std::string("ERROR in ") + k.module), std::string::npos) << k.module << ": " << b.what;
        }
    }
    // A good full state is taken once; a second full state for the live
    // form is dropped.
    {
        const Kind& k = kinds[1];
        int n = k.layout->baseLength();
        std::vector<uint8_t> full((size_t)n, 0);
        full[0] = 1;
        full[1] = (uint8_t)k.layout->zacketType;
        put16(full.data() + 2, (uint16_t)n);
        put32(full.data() + 4, FORM);
        full[8] = 0xFF;
        put32(full.data() + 9, (uint32_t)k.parent);
        k.receive(GAME_SERVER_ID, full.data(), full.size());
        ASSERT_NE(aviaryProcessOf(aviary->getSid()), nullptr);
        clearTrace();
        int before = Kernel::countProcesses();
        k.receive(GAME_SERVER_ID, full.data(), full.size());
        EXPECT_EQ(Kernel::countProcesses(), before);
        EXPECT_NE(traced().find("ERROR in _p_windaviaryprocessdata"), std::string::npos);
        // A rain aviary's record for the wind aviary's form is refused too.
        clearTrace();
        std::vector<uint8_t> z(full.begin(), full.begin() + 9);
        z[1] = 115;
        z[8] = 0x04;
        z.resize(13, 0);
        put16(z.data() + 2, 13);
        put32(z.data() + 9, AVS_IDLE);
        receiveRainAviaryProcessData(GAME_SERVER_ID, z.data(), z.size());
        EXPECT_NE(traced().find("ERROR in _p_rainaviaryprocessdata"), std::string::npos);
        EXPECT_EQ(aviaryStateOf(aviary->getSid()), 0);
    }
    EXPECT_TRUE(reports().empty());
}

}  // namespace
