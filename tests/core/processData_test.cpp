// Process-data records: their zacket layouts, and creation or update of the
// process on the receiving machine.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/ProcessData.h"
#include "processFixture.h"

namespace {

// Builds expected zacket bytes from int literals, so values such as 0xFF need no cast at the call;
// each int is narrowed to its low byte.
std::vector<uint8_t> bytes(std::initializer_list<int> list)
{
    std::vector<uint8_t> v;
    for (int b : list)
        v.push_back((uint8_t)b);
    return v;
}

// Appends value lowest byte first, the order the zackets use: le(want, 1234, 4) adds D2 04 00 00,
// since 1234 is 0x04D2. width must not pass 8, as shifting a 64-bit value by 64 or more is
// undefined.
void le(std::vector<uint8_t>& v, uint64_t value, int width)
{
    for (int i = 0; i < width; ++i)
        v.push_back((uint8_t)(value >> (8 * i)));
}

// Gives the raw bits of a double to pass to le(), which takes integers. memcpy keeps the
// representation, where a cast would turn 2.5 into 2.
uint64_t bitsOf(double d)
{
    uint64_t v;
    memcpy(&v, &d, 8);
    return v;
}

// Smallest concrete process around one record. processData() must return a reference to the
// member, not to a copy, because the tests read data directly to see what a receive call stored.
template <class Record>
class TestProcess : public DataProcess {
public:
    Record data;
    ProcessData& processData() override { return data; }
};

// Keeps the (mask, before) pairs in the order they arrive. homeSeen is overwritten by each call,
// so it ends with what the last call saw. data must be set before the first call, because
// dataChanged reads through it.
struct Notes : ProcessDataListener {
    std::vector<std::pair<int, int>> calls;
    uint16_t homeSeen = 0;
    BaseFlyerProcessData* data = nullptr;
    void dataChanged(int mask, int before) override
    {
        calls.push_back({mask, before});
        homeSeen = data->getHomeSid();
    }
};

// Theme given to the latest baseFlyer creator call; -1 means there was none since SetUp.
int lastTheme = -1;
// The creators capture nothing, so a test hands over its listener through this global. It must be
// set before the zacket is received, because the flyer is created inside that call. Null gives a
// flyer without a listener.
Notes* flyerNotes = nullptr;

class ProcessDataTest : public ProcessTest {
protected:
    void SetUp() override
    {
        // The base class goes first: it replaces processSquidServices as a whole, which would wipe
        // a formPid set earlier.
        ProcessTest::SetUp();
        processSquidServices.formPid = [](int sid) { return fakes::slots[sid].pid; };
        // Starts from defaults and installs creators for three kinds only.
        // BadZacketsAreDroppedWithATrace relies on the wind aviary having none.
        processDataCreators = ProcessDataCreators{};
        processDataCreators.sunAviary = [](int, int) -> DataProcess* {
            return new TestProcess<SunAviaryProcessData>;
        };
        processDataCreators.baseFlyer = [](int, int theme) -> DataProcess* {
            lastTheme = theme;
            auto* p = new TestProcess<BaseFlyerProcessData>;
            // Listener and back pointer are both in place before the process is returned, so the
            // first dataChanged call already finds data set.
            if (flyerNotes) {
                p->data.listener = flyerNotes;
                flyerNotes->data = &p->data;
            }
            return p;
        };
        processDataCreators.rotateAnim = [](int, int) -> DataProcess* {
            return new TestProcess<RotateAnimProcessData>;
        };
        lastTheme = -1;
        flyerNotes = nullptr;
        // The stream allocates and grows text by itself; text and textSize are current only after
        // a flush or a close.
        captured = open_memstream(&text, &textSize);
        traceStream = captured;
    }
    void TearDown() override
    {
        // Tracing is detached before the stream closes, so nothing traced while the base class
        // kills the processes can reach a closed FILE.
        traceStream = nullptr;
        fclose(captured);
        // The buffer is the caller's to free, but fclose may still flush into it and move it, so
        // it is freed only afterwards.
        free(text);
        processDataCreators = ProcessDataCreators{};
        ProcessTest::TearDown();
    }
    // Returns the whole trace since SetUp, flushed first so that pointer and size are up to date.
    // To look at one step alone, note the size before it and search from there.
    std::string traced()
    {
        fflush(captured);
        return std::string(text, textSize);
    }
    template <class P>
    P* processOfForm(int sid)
    {
        // The cast gives null both when the slot's pid has no process and when the process is of
        // another class, so one null check covers both.
        return dynamic_cast<P*>(Kernel::getProcess(fakes::slots[sid].pid));
    }

    FILE* captured = nullptr;
    char* text = nullptr;
    size_t textSize = 0;
};

}  // namespace

// The base length is a nine-byte header (leading byte, type, two-byte length, four-byte sid,
// mask), a four-byte parent and the fields. A sun aviary gives 9 + 4 + 8 + 4 = 25, a base flyer 9
// + 4 + 2 + 2 + 4 + 4 + 4 + 8 + 8 = 45.
TEST(ProcessDataLayouts, BaseLengthsOfTheSixKinds)
{
    struct Case {
        const ProcessDataLayout& layout;
        int type;
        int length;
    } cases[] = {
        {baseFlyerProcessDataLayout, 57, 45},  {sunAviaryProcessDataLayout, 56, 25},
        {windAviaryProcessDataLayout, 116, 45}, {rainAviaryProcessDataLayout, 115, 25},
        {rotateAnimProcessDataLayout, 60, 25}, {fireAnimProcessDataLayout, 59, 25},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.layout.zacketType, c.type) << c.layout.module;
        EXPECT_EQ(c.layout.baseLength(), c.length) << c.layout.module;
        EXPECT_EQ(c.layout.version, 1);
    }
}

// Comparing with bytes built by hand catches a layout change that a round trip would miss, because
// there write and read would change together. The sid 6001 is 0x1771 and so appears as 71 17 00
// 00; mask 0xFF marks a full state with a parent.
TEST(ProcessDataWrite, FullSunAviaryStateMatchesTheFixture)
{
    SunAviaryProcessData d;
    d.setDueTime(2.5);
    d.setAviaryState(9);
    uint8_t buf[64];
    ASSERT_EQ(d.write(buf, 6001, 1234, 1), 25);
    std::vector<uint8_t> want = bytes({1, 56, 25, 0, 0x71, 0x17, 0, 0, 0xFF});
    le(want, 1234, 4);
    le(want, bitsOf(2.5), 8);
    le(want, 9, 4);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 25), want);
    // Writing clears the dirty bits, so the next update carries only what is set after this point.
    EXPECT_EQ(d.mask, 0);
}

// Resetting the mask by hand makes both sids count as already sent. Only the time, bit 0x08, is
// dirty again, so the length is 9 + 8 = 17, and the length bytes shrink with it.
TEST(ProcessDataWrite, UpdateOfOneRotateFieldMatchesTheFixture)
{
    RotateAnimProcessData d;
    d.setGunFormSid(7000);
    d.setTarget(7001);
    d.mask = 0;
    d.setNextTime(-0.75);
    uint8_t buf[64];
    ASSERT_EQ(d.write(buf, 6500, 0, 0), 17);
    std::vector<uint8_t> want = bytes({1, 60, 17, 0, 0x64, 0x19, 0, 0, 0x08});
    le(want, bitsOf(-0.75), 8);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 17), want);
}

// Bit 0 of the mask stands for the parent word. With parent 0 a full state drops that bit, turning
// 0xFF into 0xFE, and the length falls from 25 to 21.
TEST(ProcessDataWrite, CleanRecordWithoutParentIsTheBareHeader)
{
    FireAnimProcessData d;
    uint8_t buf[64];
    ASSERT_EQ(d.write(buf, 6002, 0, 0), 9);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 9), bytes({1, 59, 9, 0, 0x72, 0x17, 0, 0, 0}));
    // A full state without a parent carries no parent word, and says so.
    ASSERT_EQ(d.write(buf, 6002, 0, 1), 21);
    EXPECT_EQ(buf[8], 0xFE);
    const char* why = nullptr;
    EXPECT_TRUE(checkProcessDataZacket(fireAnimProcessDataLayout, buf, 21, &why)) << why;
}

// Some values fill their fields: 65535 takes both bytes of a sid, and 0xDEADBEEF sets the top bit
// of four. Floating-point values are compared exactly, even 0.6f and 0.08, because their bits are
// copied and not rounded.
TEST(ProcessDataWrite, EveryLayoutRoundTripsFieldForField)
{
    BaseFlyerProcessData f;
    f.setHomeSid(6010);
    f.setTargetSid(65535);
    f.setSpeed(1.75f);
    f.setAttackDistance(0.6f);
    f.setReserved(0xDEADBEEF);
    f.setLastUpdateTime(4095.875);
    f.setReturnTime(1e300);
    WindAviaryProcessData w;
    w.setDueTime(12.0);
    w.setAviaryState(2);
    w.setSpinFrameTime(0.08);
    w.setCycleStart(-3.0);
    w.setFlyerSid(6011);
    RainAviaryProcessData r;
    r.setDueTime(15.0);
    r.setAviaryState(10);
    FireAnimProcessData fa;
    fa.setGunFormSid(6020);
    fa.setTarget(6021);
    fa.setNextTime(7.125);

    uint8_t buf[64];
    int n = f.write(buf, 6100, 6200, 1);
    BaseFlyerProcessData f2;
    // The check comes before read(), which is given no size and so cannot tell a short buffer from
    // a whole one.
    ASSERT_TRUE(checkProcessDataZacket(baseFlyerProcessDataLayout, buf, (size_t)n, nullptr));
    // read() returns the parent word, or 0 when the zacket carries none, as in the update further
    // down.
    EXPECT_EQ(f2.read(buf), 6200u);
    EXPECT_EQ(f2.getHomeSid(), 6010);
    EXPECT_EQ(f2.getTargetSid(), 65535);
    EXPECT_EQ(f2.getSpeed(), 1.75f);
    EXPECT_EQ(f2.getAttackDistance(), 0.6f);
    EXPECT_EQ(f2.getReserved(), 0xDEADBEEFu);
    EXPECT_EQ(f2.getLastUpdateTime(), 4095.875);
    EXPECT_EQ(f2.getReturnTime(), 1e300);

    n = w.write(buf, 6101, 6201, 1);
    EXPECT_EQ(n, 45);
    WindAviaryProcessData w2;
    EXPECT_EQ(w2.read(buf), 6201u);
    EXPECT_EQ(w2.getDueTime(), 12.0);
    EXPECT_EQ(w2.getAviaryState(), 2u);
    EXPECT_EQ(w2.getSpinFrameTime(), 0.08);
    EXPECT_EQ(w2.getCycleStart(), -3.0);
    EXPECT_EQ(w2.getFlyerSid(), 6011u);

    n = r.write(buf, 6102, 6202, 1);
    RainAviaryProcessData r2;
    r2.read(buf);
    EXPECT_EQ(r2.getDueTime(), 15.0);
    EXPECT_EQ(r2.getAviaryState(), 10u);

    n = fa.write(buf, 6103, 6203, 1);
    FireAnimProcessData fa2;
    fa2.read(buf);
    EXPECT_EQ(fa2.getGunFormSid(), 6020);
    EXPECT_EQ(fa2.getTarget(), 6021);
    EXPECT_EQ(fa2.getNextTime(), 7.125);

    // An update carries only the dirty fields and leaves the others alone.
    w.setAviaryState(5);
    w.setFlyerSid(6012);
    n = w.write(buf, 6101, 0, 0);
    EXPECT_EQ(n, 9 + 4 + 4);
    // 99.0 differs from the 12.0 that w still holds, so a read that touched a field outside the
    // mask would show.
    w2.setDueTime(99.0);
    EXPECT_EQ(w2.read(buf), 0u);
    EXPECT_EQ(w2.getAviaryState(), 5u);
    EXPECT_EQ(w2.getFlyerSid(), 6012u);
    EXPECT_EQ(w2.getDueTime(), 99.0);
}

// The check ties together the received size, the type, the declared length and the mask. The
// buffer may be longer than the declared length but not shorter: a declared 25 fails with 24
// bytes, while a declared 17 passes with 25.
TEST(ProcessDataCheck, RejectsShortWrongAndInconsistentZackets)
{
    SunAviaryProcessData d;
    uint8_t good[64];
    int n = d.write(good, 6001, 6500, 1);
    ASSERT_EQ(n, 25);
    EXPECT_TRUE(checkProcessDataZacket(sunAviaryProcessDataLayout, good, 25, nullptr));
    EXPECT_FALSE(checkProcessDataZacket(sunAviaryProcessDataLayout, good, 8, nullptr));
    EXPECT_FALSE(checkProcessDataZacket(sunAviaryProcessDataLayout, good, 24, nullptr));
    EXPECT_FALSE(checkProcessDataZacket(rainAviaryProcessDataLayout, good, 25, nullptr));
    uint8_t bad[64];
    memcpy(bad, good, 25);
    bad[8] = 0x02;  // says one field, holds the length of all
    EXPECT_FALSE(checkProcessDataZacket(sunAviaryProcessDataLayout, bad, 25, nullptr));
    bad[2] = 17;  // now consistent: 9 + 8
    EXPECT_TRUE(checkProcessDataZacket(sunAviaryProcessDataLayout, bad, 25, nullptr));
    // Numbers that are not finite never reach a record.
    SunAviaryProcessData notANumber;
    notANumber.setDueTime(std::nan(""));
    notANumber.write(bad, 6001, 6500, 1);
    EXPECT_FALSE(checkProcessDataZacket(sunAviaryProcessDataLayout, bad, 25, nullptr));
    BaseFlyerProcessData f;
    // Only the speed is dirty, so this covers a float in a partial update, where the case above
    // covers a double in a full state.
    f.setSpeed(INFINITY);
    int len = f.write(bad, 6001, 0, 0);
    EXPECT_FALSE(checkProcessDataZacket(baseFlyerProcessDataLayout, bad, (size_t)len, nullptr));
}

// The sender's form sid is kept: the zacket names 6001, and the process must be attached under
// that number rather than the next free one. The parent 6500 has to be live before the zacket
// arrives.
TEST_F(ProcessDataTest, FullStateCreatesTheProcessUnderTheSendersForm)
{
    fakes::makeSquid(6500, TYPE_SUN_AVIARY);
    SunAviaryProcessData d;
    d.setDueTime(3.0);
    d.setAviaryState(8);
    uint8_t buf[64];
    int n = d.write(buf, 6001, 6500, 1);
    receiveSunAviaryProcessData(1, buf, (size_t)n);
    auto* p = processOfForm<TestProcess<SunAviaryProcessData>>(6001);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->formSid, 6001);
    EXPECT_EQ(p->attachToSid, 6500);
    EXPECT_EQ(fakes::slots[6001].type, sunAviaryProcessType);
    EXPECT_EQ(p->data.getDueTime(), 3.0);
    EXPECT_EQ(p->data.getAviaryState(), 8u);

    // Then updates land in the same process.
    d.setAviaryState(9);
    // Neither full nor with a parent, this is 9 + 4 = 13 bytes holding the state alone, which is
    // why the due time stays 3.0.
    n = d.write(buf, 6001, 0, 0);
    receiveSunAviaryProcessData(1, buf, (size_t)n);
    EXPECT_EQ(Kernel::countProcesses(), 1);
    EXPECT_EQ(p->data.getAviaryState(), 9u);
    EXPECT_EQ(p->data.getDueTime(), 3.0);
}

// The zacket has no theme; the creator gets the theme of the parent's type, so the type table must
// be filled before the receive call.
TEST_F(ProcessDataTest, FlyerFollowsTheParentsThemeAndHearsEachChange)
{
    initEmptyTypeTable();
    getType(TYPE_RAIN_FLYER)->theme = THEME_RAIN;
    fakes::makeSquid(6600, TYPE_RAIN_FLYER);
    Notes notes;
    flyerNotes = &notes;
    BaseFlyerProcessData d;
    d.setHomeSid(6601);
    uint8_t buf[64];
    int n = d.write(buf, 6002, 6600, 1);
    receiveBaseFlyerProcessData(1, buf, (size_t)n);
    EXPECT_EQ(lastTheme, THEME_RAIN);
    ASSERT_EQ(notes.calls.size(), 2u);
    // Both calls carry the full mask. The one with before = 1 comes ahead of the one with before =
    // 0, and by the second the fields are stored.
    EXPECT_EQ(notes.calls[0], std::make_pair(0xFF, 1));
    EXPECT_EQ(notes.calls[1], std::make_pair(0xFF, 0));
    EXPECT_EQ(notes.homeSeen, 6601);  // the last call sees the stored fields
}

// Each case spoils a fresh copy of one good zacket, so a failure points at a single rule. The sid
// bytes FF FF 01 make 131071, far past the 14000 slots, and 0x40 in the parent's third byte adds
// 4194304 to 6500.
TEST_F(ProcessDataTest, BadZacketsAreDroppedWithATrace)
{
    fakes::makeSquid(6500, TYPE_SUN_AVIARY);
    SunAviaryProcessData d;
    d.setDueTime(1.0);
    d.setAviaryState(1);
    uint8_t full[64];
    int n = d.write(full, 6001, 6500, 1);
    struct Case {
        const char* name;
        void (*edit)(uint8_t*, int&);
    } cases[] = {
        {"truncated", [](uint8_t*, int& size) { size = 20; }},
        {"header only", [](uint8_t*, int& size) { size = 5; }},
        {"sid past the list", [](uint8_t* z, int&) { z[4] = 0xFF; z[5] = 0xFF; z[6] = 1; }},
        {"client sid", [](uint8_t* z, int&) { z[4] = 7; z[5] = 0; }},
        {"no live parent", [](uint8_t* z, int&) { z[9] = 0x65; z[10] = 0x19; }},  // 6501, free
        {"parent out of range", [](uint8_t* z, int&) { z[11] = 0x40; }},
        {"partial record for a new form", [](uint8_t* z, int& size) {
             z[8] = 0x03;  // extra + due time: consistent, but not the full state
             z[2] = 21;
             size = 21;
         }},
    };
    for (const Case& c : cases) {
        uint8_t z[64];
        memcpy(z, full, (size_t)n);
        int size = n;
        c.edit(z, size);
        // The trace accumulates over the cases, so the search below starts at the old end;
        // otherwise the first case's error would satisfy the later ones.
        size_t before = traced().size();
        receiveSunAviaryProcessData(1, z, (size_t)size);
        EXPECT_EQ(Kernel::countProcesses(), 0) << c.name;
        EXPECT_NE(traced().find("ERROR in ", before), std::string::npos) << c.name;
    }
    // A kind whose class nobody installed is dropped too.
    WindAviaryProcessData w;
    n = w.write(full, 6003, 6500, 1);
    receiveWindAviaryProcessData(1, full, (size_t)n);
    EXPECT_EQ(Kernel::countProcesses(), 0);
    // And the game server takes none of them.
    server = 1;
    n = d.write(full, 6001, 6500, 1);
    receiveSunAviaryProcessData(1, full, (size_t)n);
    EXPECT_EQ(Kernel::countProcesses(), 0);
    // Bad input is reported through the trace only and must not raise an assertion.
    EXPECT_TRUE(fakes::asserts.empty());
}

// An update needs a form whose process is alive and of the zacket's own kind. Slot 6002 is made to
// look like a sun aviary form, but its pid 77 belongs to no process.
TEST_F(ProcessDataTest, UpdatesForMissingOrForeignProcessesAreDropped)
{
    fakes::makeSquid(6500, TYPE_SUN_AVIARY);
    SunAviaryProcessData d;
    d.setDueTime(1.0);
    uint8_t buf[64];
    int n = d.write(buf, 6001, 6500, 1);
    receiveSunAviaryProcessData(1, buf, (size_t)n);
    ASSERT_EQ(Kernel::countProcesses(), 1);
    auto* p = processOfForm<TestProcess<SunAviaryProcessData>>(6001);
    ASSERT_NE(p, nullptr);

    // A second full state for the live form is refused, not re-created.
    d.setDueTime(2.0);
    // Due time 2.0 is the marker here: reading 1.0 afterwards shows that the refused state did not
    // overwrite the live record either.
    n = d.write(buf, 6001, 6500, 1);
    receiveSunAviaryProcessData(1, buf, (size_t)n);
    EXPECT_EQ(Kernel::countProcesses(), 1);
    EXPECT_EQ(p->data.getDueTime(), 1.0);

    // A rotate update naming the aviary's form does not touch it.
    RotateAnimProcessData r;
    r.setNextTime(5.0);
    n = r.write(buf, 6001, 0, 0);
    receiveRotateAnimProcessData(1, buf, (size_t)n);
    EXPECT_EQ(p->data.getDueTime(), 1.0);

    // An update for a form whose process is gone is dropped.
    fakes::slots[6002] = fakes::Slot{8, sunAviaryProcessType, 0, 6500, 77};
    d.setDueTime(3.0);
    n = d.write(buf, 6002, 0, 0);
    receiveSunAviaryProcessData(1, buf, (size_t)n);
    EXPECT_EQ(p->data.getDueTime(), 1.0);
    EXPECT_NE(traced().find("ERROR in _p_sunaviaryprocessdata"), std::string::npos);
}

// The second argument of pack() asks for the parent and the third for the full state, which brings
// the parent with it.
TEST_F(ProcessDataTest, PackCarriesTheParentOnlyWhenAsked)
{
    fakes::makeSquid(6500, TYPE_WIND_AVIARY);
    auto* p = new TestProcess<RotateAnimProcessData>;
    ASSERT_EQ(p->init(rotateAnimProcessType, 6500, 0, 0), 0);
    // The form takes its number from the server range, which the fixture starts at 6000.
    ASSERT_GE(p->formSid, 6000);
    p->data.setTarget(6501);
    uint8_t buf[64];
    EXPECT_EQ(p->pack(buf, 0, 0), 9 + 2);
    // The first pack left nothing dirty, so this is the header and the parent alone, 9 + 4.
    EXPECT_EQ(p->pack(buf, 1, 0), 13);
    EXPECT_EQ(p->pack(buf, 0, 1), 25);
    EXPECT_EQ(buf[9] | (buf[10] << 8), 6500);
}
