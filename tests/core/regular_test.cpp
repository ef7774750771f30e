/*
 * Exercises processes that call a squid's update function at intervals the function itself
 * chooses. A test places a parent squid, installs the function in fakes::update, creates the
 * process and then steps frames with Kernel::runAll(), moving frameGameTime by hand. The answer
 * steers what follows: zero ends the process, a negative value asks again next frame, and a
 * positive one is the wait until the next call. Later tests cover the shared kind, whose state is
 * packed into a zacket and re-created from it, and the frame timer.
 */
#include <cmath>
#include <cstring>

#include "core/regular.h"
#include "net/zacket/zacket.h"
#include "processFixture.h"

namespace {

using RegularTest = ProcessTest;

// Lies above the first numbers of both sid counters, so forms created in these tests do not land
// on it.
constexpr int PARENT = 7000;

// The state is static because fakes::update is a plain function pointer and cannot carry any of
// its own.
struct Calls {
    static inline int n = 0;
    static inline std::vector<int> counts;
    static inline float answer = 0;
};

float answerFixed(int, int, int count, float)
{
    Calls::n++;
    Calls::counts.push_back(count);
    return Calls::answer;
}

// Resets the counters as well, because statics keep their values from one test to the next. Call
// it before the first runAll().
void startCalls(float answer)
{
    Calls::n = 0;
    Calls::counts.clear();
    Calls::answer = answer;
    fakes::update = answerFixed;
}

// The form number shows that a plain regular process takes a client sid, from 5 up to below 6000.
// Ending the process also frees its form slot.
TEST_F(RegularTest, ZeroEndsTheProcessInTheFrameAfterCreation)
{
    fakes::makeSquid(PARENT);
    startCalls(0.0f);
    RegularProcess* p = new RegularProcess(3, PARENT, 1.0f);
    int form = p->formSid;
    EXPECT_TRUE(form > 4 && form < 6000);
    EXPECT_EQ(fakes::slots[form].type, regularProcessType);
    EXPECT_EQ(fakes::slots[form].parent, PARENT);
    Kernel::runAll();
    EXPECT_EQ(Calls::n, 1);
    EXPECT_EQ(Kernel::countProcesses(), 0);
    EXPECT_TRUE(fakes::slots[form].flags & 1);
}

// With no attachForm service the process gets no form and formSid stays 0, so there is no squid to
// destroy and the kernel has to remove the process itself.
TEST_F(RegularTest, WithoutASquidListTheKernelDeletesDirectly)
{
    processSquidServices = ProcessSquidServices{};
    processSquidServices.regularUpdate = fakes::regularUpdate;
    startCalls(0.0f);
    RegularProcess* p = new RegularProcess(0, PARENT, 1.0f);
    EXPECT_EQ(p->formSid, 0);
    Kernel::runAll();
    EXPECT_EQ(Kernel::countProcesses(), 0);
    EXPECT_TRUE(fakes::asserts.empty());
}

// A negative answer changes neither count nor lastValue: the function sees count 0 each time, and
// the interval stays at the 1.0 given at creation.
TEST_F(RegularTest, NegativeAnswerAsksAgainEveryFrame)
{
    fakes::makeSquid(PARENT);
    startCalls(-1.0f);
    RegularProcess* p = new RegularProcess(0, PARENT, 1.0f);
    for (int i = 0; i < 3; ++i) {
        frameGameTime += 0.05;
        Kernel::runAll();
    }
    EXPECT_EQ(Calls::counts, (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(p->count, 0);
    EXPECT_EQ(p->lastValue, 1.0f);
}

// The first call comes at time 100, so an answer of 2 sets the next one for 102. At 101.9 nothing
// happens; at exactly 102.0 the call is due. count goes up after each positive answer, so the
// function sees 0 and then 1.
TEST_F(RegularTest, PositiveAnswerIsTheNextInterval)
{
    fakes::makeSquid(PARENT);
    startCalls(2.0f);
    RegularProcess* p = new RegularProcess(0, PARENT, 1.0f);
    Kernel::runAll();  // due at once
    EXPECT_EQ(p->count, 1);
    EXPECT_DOUBLE_EQ(p->nextTime, 102.0);
    frameGameTime = 101.9;
    Kernel::runAll();
    EXPECT_EQ(Calls::n, 1);
    frameGameTime = 102.0;
    Kernel::runAll();
    EXPECT_EQ(Calls::counts, (std::vector<int>{0, 1}));
    EXPECT_EQ(p->lastValue, 2.0f);
}

// A void or dead parent only suspends the calls; the process itself stays registered.
TEST_F(RegularTest, ParentStateStopsTheCalls)
{
    fakes::makeSquid(PARENT);
    startCalls(1.0f);
    new RegularProcess(0, PARENT, 1.0f);
    fakes::slots[PARENT].flags = 4;  // void
    Kernel::runAll();
    fakes::slots[PARENT].flags = 2;  // dead
    Kernel::runAll();
    EXPECT_EQ(Calls::n, 0);
    EXPECT_EQ(Kernel::countProcesses(), 1);
}

// The answer asks for 10 seconds, yet a parent of the geyser type is called again after 0.1.
// OtherKindsWaitTheWholeInterval takes the same steps with type 90 and gets one call.
TEST_F(RegularTest, GeyserNeverWaitsLong)
{
    fakes::makeSquid(PARENT, 100);
    startCalls(10.0f);
    new RegularProcess(0, PARENT, 1.0f);
    Kernel::runAll();
    frameGameTime += 0.1;
    Kernel::runAll();
    EXPECT_EQ(Calls::n, 2);
}

TEST_F(RegularTest, OtherKindsWaitTheWholeInterval)
{
    fakes::makeSquid(PARENT, 90);
    startCalls(10.0f);
    new RegularProcess(0, PARENT, 1.0f);
    Kernel::runAll();
    frameGameTime += 0.1;
    Kernel::runAll();
    EXPECT_EQ(Calls::n, 1);
}

// The process is the parent's first form, so head leads to it. The positive answer comes after the
// process is gone and must not schedule it again.
float destroyOwnForm(int sid, int, int, float)
{
    // The squid destroys the process's form from inside the call.
    fakes::destroy(fakes::slots[sid].head, 0);
    return 1.0f;
}

TEST_F(RegularTest, CallThatDestroysTheProcess)
{
    fakes::makeSquid(PARENT);
    fakes::update = destroyOwnForm;
    new RegularProcess(0, PARENT, 1.0f);
    Kernel::runAll();
    EXPECT_EQ(Kernel::countProcesses(), 0);
}

// pack() writes nothing unless sendingBoard is set. The 28 bytes hold the length at 2, the parent
// at 6, the next time at 8, the parameter at 16, the last value at 20 and the count at 24.
TEST_F(RegularTest, SharedStateIsSentOnlyWithTheBoard)
{
    fakes::makeSquid(PARENT);
    SharedRegularProcess* p = new SharedRegularProcess(-5, PARENT, 1.5f);
    EXPECT_EQ(fakes::slots[p->formSid].type, sharedRegularProcessType);
    p->nextTime = 123.25;
    p->count = 7;
    uint8_t buf[64];
    EXPECT_EQ(p->pack(buf, 1, 1), 0);
    sendingBoard = 1;
    ASSERT_EQ(p->pack(buf, 1, 1), 28);
    const uint8_t head[] = {1, 126, 28, 0};
    EXPECT_EQ(memcmp(buf, head, 4), 0);
    EXPECT_EQ(buf[6] | buf[7] << 8, PARENT);
    double t;
    memcpy(&t, buf + 8, 8);
    EXPECT_EQ(t, 123.25);
    // The top byte is widened to unsigned before the shift, as 0xFF shifted by 24 does not fit an
    // int. FB FF FF FF then reads back as -5.
    EXPECT_EQ((int32_t)(buf[16] | buf[17] << 8 | buf[18] << 16 | (uint32_t)buf[19] << 24), -5);
    float v;
    memcpy(&v, buf + 20, 4);
    EXPECT_EQ(v, 1.5f);
    EXPECT_EQ(buf[24], 7);

    // A client re-creates it from the zacket.
    Kernel::killAll();
    receiveSharedRegularProcess(1, buf, 28);
    ASSERT_EQ(Kernel::countProcesses(), 1);
    // Relies on the re-created process getting pid 1 once killAll has emptied the kernel.
    auto* q = dynamic_cast<SharedRegularProcess*>(Kernel::getProcess(1));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->attachToSid, PARENT);
    EXPECT_EQ(q->nextTime, 123.25);
    EXPECT_EQ(q->param, -5);
    EXPECT_EQ(q->lastValue, 1.5f);
    EXPECT_EQ(q->count, 7);
    EXPECT_EQ(q->getProcessType(), sharedRegularProcessType);
}

// Each case alters one part of a good zacket. The parent must be a live world squid inside the
// list: 7002 is free, 7001 hangs on another squid, and 65535 lies beyond the 14000 slots. The
// floating-point fields must be finite.
TEST_F(RegularTest, BadStateZacketsAreDropped)
{
    fakes::makeSquid(PARENT);
    fakes::slots[PARENT + 1] = fakes::Slot{0, 20, 0, PARENT, 0};  // a form
    sendingBoard = 1;
    SharedRegularProcess* p = new SharedRegularProcess(0, PARENT, 1.0f);
    uint8_t good[28];
    ASSERT_EQ(p->pack(good, 1, 1), 28);
    Kernel::killAll();

    struct Case {
        const char* name;
        void (*spoil)(uint8_t* z, size_t& size);
    };
    const Case cases[] = {
        {"short", [](uint8_t*, size_t& size) { size = 27; }},
        {"wrong length", [](uint8_t* z, size_t&) { z[2] = 40; }},
        {"free sid", [](uint8_t* z, size_t&) { z[6] = (PARENT + 2) & 0xFF; z[7] = (PARENT + 2) >> 8; }},
        {"form sid", [](uint8_t* z, size_t&) { z[6] = (PARENT + 1) & 0xFF; z[7] = (PARENT + 1) >> 8; }},
        {"sid outside the list", [](uint8_t* z, size_t&) { z[6] = 0xFF; z[7] = 0xFF; }},
        {"sid 0", [](uint8_t* z, size_t&) { z[6] = 0; z[7] = 0; }},
        {"not a number", [](uint8_t* z, size_t&) { float n = NAN; memcpy(z + 20, &n, 4); }},
        {"infinite time", [](uint8_t* z, size_t&) { double n = INFINITY; memcpy(z + 8, &n, 8); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t z[28];
        memcpy(z, good, 28);
        size_t size = 28;
        c.spoil(z, size);
        receiveSharedRegularProcess(1, z, size);
        EXPECT_EQ(Kernel::countProcesses(), 0);
    }
    // A game server never takes it.
    server = 1;
    receiveSharedRegularProcess(1, good, 28);
    EXPECT_EQ(Kernel::countProcesses(), 0);
    EXPECT_TRUE(fakes::asserts.empty());
}

// Deltas count tenths of a second. Of the 1.2 seconds that pass, a clamp of 5 takes 0.5, moves
// last to 100.5 and returns 0 because time is left over; the next call takes the remaining 7 and
// returns 1.
TEST_F(RegularTest, FrameTimer)
{
    FrameTimer t;
    t.start();
    frameGameTime += 1.2;
    EXPECT_EQ(t.updateClamped(5), 0);
    EXPECT_FLOAT_EQ(t.delta, 5.0f);
    EXPECT_DOUBLE_EQ(t.last, 100.5);
    EXPECT_EQ(t.updateClamped(10), 1);
    EXPECT_FLOAT_EQ(t.delta, 7.0f);
    EXPECT_DOUBLE_EQ(t.last, frameGameTime);
    processSquidServices.viewZoom = [] { return 0.5f; };
    frameGameTime += 0.4;
    t.update();
    EXPECT_FLOAT_EQ(t.delta, 4.0f);
    EXPECT_FLOAT_EQ(t.scaledDelta, 2.0f);
    // Adds up the unscaled deltas, 5 + 7 + 4; the zoom of 0.5 affects scaledDelta alone.
    EXPECT_FLOAT_EQ((float)t.accumulated, 16.0f);
}

}  // namespace
