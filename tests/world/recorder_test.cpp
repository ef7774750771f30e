/*
 * Tests for the build recorder and its playback, run on real files in a temporary directory. The
 * recording half drives the recorder by setting the game clock by hand and then compares the whole
 * text of the file. The playback half writes such a text itself, binds a playback process to a
 * squid and steps the kernel, with the clock deciding which event is due. What playback emits ends
 * up in two file-level lists, one filled by the send hook and one by the listener, and both are
 * emptied before each test.
 */
#include "world/recorder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../core/processFixture.h"
#include "core/BoardCoord.h"
#include "core/Player.h"
#include "core/VeltType.h"
#include "net/zacket/zacket.h"
#include "shell/BaseFile.h"
#include "shell/FullTime.h"

namespace {

// These lists live at file level because the send hook is a plain function without captures and
// the listener is handed over to the playback process.
std::vector<std::vector<uint8_t>> sent;
std::vector<std::pair<std::string, int>> selected;

class RecordingListener : public ReplayListener {
public:
    void replayLabel(const char* label, int sid) override { selected.emplace_back(label, sid); }
};

// Puts the four bytes together low byte first and copies the bits into a float. The zacket's
// floats start at odd offsets such as 5 and 9, so reading them through a float pointer would break
// the alignment rules.
float getFloat(const uint8_t* p)
{
    uint32_t v = (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
    float f;
    memcpy(&f, &v, 4);
    return f;
}

class RecorderTest : public ProcessTest {
protected:
    void SetUp() override
    {
        ProcessTest::SetUp();
        // The base path must point at the test's own directory before anything is recorded: names
        // such as d\3.rec are looked up below it, and the d directory is made right after.
        setBasePath1(dir.c_str());
        ASSERT_EQ(mkdir((dir + "/d").c_str(), 0755), 0);
        sent.clear();
        selected.clear();
        recorderSendHook = [](int link, const uint8_t* z) {
            EXPECT_EQ(link, 9);
            // Copies the bytes, since the pointer is only known to be good during the call; the
            // zacket's own length field says how many.
            sent.emplace_back(z, z + Zacket::length(z));
        };
        // Sets the board edge that the playback test relies on: its piece at x = 300 lies outside.
        boardSize = 256;
        recording = replaying = 0;
    }
    void TearDown() override
    {
        // The recorder goes first, while the directory and base path it was working with are still
        // in place.
        destroyBuildRecorder();
        recorderSendHook = nullptr;
        ProcessTest::TearDown();
        setBasePath1("");
    }
    std::string path(int n) const { return dir + "/d/" + std::to_string(n) + ".rec"; }
    // The stream is a temporary, so the file is flushed and closed at the end of the statement and
    // can be read at once.
    void writeFile(int n, const std::string& text) const { std::ofstream(path(n)) << text; }
    std::string readFile(int n) const
    {
        std::ifstream in(path(n));
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // A playback process over recording n, bound to the kernel.
    BuildPlaybackProcess* play(int n)
    {
        // The squid with sid 50 has to exist before init ties the process to that sid.
        fakes::makeSquid(50);
        auto* p = new BuildPlaybackProcess(path(n).c_str(), new RecordingListener);
        // Starts the interval clock now, so the first event's delta counts from the call to play.
        p->lastPlayedTime = frameGameTime;
        p->init(buildPlaybackProcessType, 50, 0, 0x10);
        return p;
    }
};

TEST_F(RecorderTest, RecordsPiecesAndLabelsIntoTheNextFreeFile)
{
    // Two empty files take the numbers 0 and 1, which leaves 2 as the first free one.
    writeFile(0, "");
    writeFile(1, "");
    BuildRecorder* r = createBuildRecorder();
    EXPECT_EQ(createBuildRecorder(), r);
    frameGameTime = 10.0;
    r->startRecording();
    EXPECT_EQ(recording, 1);
    frameGameTime = 12.5;
    r->addEvent("tower", 30.5f, 40.25f, 3, 2);
    frameGameTime = 13.0;
    r->addLabel("first wall");  // a blank ends the label
    frameGameTime = 14.0;
    // The interval runs from the last piece, not from the label: 14.0 - 12.5 = 1.5. The name is
    // cut to 19 characters.
    r->addEvent("averyveryverylongtypename", 1, 2, -1, 0);
    r->stopRecording();
    EXPECT_EQ(recording, 0);
    EXPECT_EQ(readFile(2),
              "tower (30.500000, 40.250000) canon=3 rotation=2 delta=2.500000\n"
              "RLfirst (-10000.000000, -10000.000000) canon=-1 rotation=-1 delta=0.000000\n"
              "averyveryverylongty (1.000000, 2.000000) canon=-1 rotation=0 delta=1.500000\n");
    // Closed: further events are not written anywhere.
    r->addEvent("tower", 1, 1, 0, 0);
    EXPECT_EQ(whereIsFile("d\\3.rec"), FILE_MISSING);
}

// The reader wants every field, nothing after the delta, finite numbers that fit a float, integers
// that fit an int and a name of 1 to 19 characters. The name in the table with 20 characters is
// one too long, while a line ending in \r\n is accepted.
TEST_F(RecorderTest, ParsesLinesWithinBounds)
{
    struct Case {
        const char* line;
        bool ok;
    } cases[] = {
        {"tower (30.5, 40.25) canon=3 rotation=2 delta=2.5\n", true},
        {"RLx (-10000.000000, -10000.000000) canon=-1 rotation=-1 delta=0.000000\r\n", true},
        {"tower (30.5, 40.25) canon=3 rotation=2\n", false},
        {"tower (30.5, 40.25) canon=3 rotation=2 delta=2.5 junk\n", false},
        {"tower (nan, 40.25) canon=3 rotation=2 delta=2.5\n", false},
        {"tower (1e300, 40.25) canon=3 rotation=2 delta=2.5\n", false},
        {"tower (1, 2) canon=99999999999 rotation=2 delta=2.5\n", false},
        {"twentycharacternames (1, 2) canon=1 rotation=2 delta=2.5\n", false},
        {"", false},
        {"(1, 2) canon=1 rotation=2 delta=2.5\n", false},
    };
    for (const Case& c : cases) {
        BuildEvent e;
        EXPECT_EQ(parseBuildEvent(c.line, &e), c.ok) << c.line;
    }
    BuildEvent e;
    ASSERT_TRUE(parseBuildEvent(cases[0].line, &e));
    EXPECT_STREQ(e.name, "tower");
    EXPECT_FLOAT_EQ(e.x, 30.5f);
    EXPECT_FLOAT_EQ(e.y, 40.25f);
    EXPECT_EQ(e.canon, 3);
    EXPECT_EQ(e.rotation, 2);
    EXPECT_FLOAT_EQ(e.delta, 2.5f);
}

TEST_F(RecorderTest, PlaybackSendsRequestsAtTheRecordedIntervalsAndSkipsLabels)
{
    ASSERT_TRUE(loadTypesFrom(QM_BUILD_DIR "/d", false));
    const int altar = findTypeNum("altar");
    ASSERT_GT(altar, 0);
    writeFile(0, "altar (30.5, 40.25) canon=3 rotation=2 delta=1.0\n"
                 "RLgate (-10000.0, -10000.0) canon=-1 rotation=-1 delta=0.0\n"
                 "altar (300.0, 4.0) canon=0 rotation=0 delta=0.0\n"
                 "altar (5.0, 6.0) canon=258 rotation=1 delta=0.5\n");
    // The clock stands at 100.0 here. The first piece wants more than 1.0 s, so it is still held
    // at 100.5 and goes out at 101.1.
    BuildPlaybackProcess* p = play(0);
    ASSERT_EQ(p->numEvents, 4);
    EXPECT_EQ(replaying, 1);
    EXPECT_EQ(replayNextIsLabel(), 0);
    frameGameTime = 100.5;
    Kernel::runAll();
    EXPECT_EQ(p->nextIndex, 0);  // 0.5 s is not more than the first delta
    frameGameTime = 101.1;
    Kernel::runAll();
    EXPECT_EQ(p->nextIndex, 1);
    EXPECT_EQ(replayNextIsLabel(), 1);
    // A finished placement hands the listener the new sid with the text of the label that comes
    // next in the recording, without its RL prefix.
    replayPlacementDone(77);
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0].first, "gate");
    EXPECT_EQ(selected[0].second, 77);
    frameGameTime = 101.2;
    Kernel::runAll();  // the label
    Kernel::runAll();  // delta 0 is not more than 0: waits
    frameGameTime = 101.3;
    Kernel::runAll();  // the piece outside the board is passed over
    EXPECT_EQ(p->nextIndex, 3);
    replayPlacementDone(78);
    // The next event is now a piece, so the placement is reported with an empty label.
    EXPECT_EQ(selected.back().first, "");
    frameGameTime = 102.0;
    Kernel::runAll();
    EXPECT_EQ(p->nextIndex, 4);
    Kernel::runAll();  // the end: the process is gone
    EXPECT_EQ(replaying, 0);
    EXPECT_EQ(buildPlayback, nullptr);
    EXPECT_EQ(Kernel::countProcesses(), 0);
    // Of the four events only the first and the last reach the network: the label and the piece
    // outside the board send nothing.
    ASSERT_EQ(sent.size(), 2u);
    const uint8_t* z = sent[0].data();
    EXPECT_EQ(Zacket::type(z), 62);
    EXPECT_EQ(Zacket::length(z), 25);
    EXPECT_EQ(z[4], altar);
    EXPECT_FLOAT_EQ(getFloat(z + 5), 30.5f);
    EXPECT_FLOAT_EQ(getFloat(z + 9), 40.25f);
    // The canon takes two bytes, low byte first. The second zacket shows that the high one is
    // used: 258 is 2 + 1 * 256.
    EXPECT_EQ(z[13] | (z[14] << 8), 3);
    EXPECT_EQ(z[15], 2);
    z = sent[1].data();
    EXPECT_EQ(z[13] | (z[14] << 8), 258);
    EXPECT_EQ(z[15], 1);
    freeTypes();
}

TEST_F(RecorderTest, MalformedAndOverlongRecordingsStopReading)
{
    // The first bad line ends the reading, so the good line behind it is not loaded either, and a
    // process without events ends on its first run.
    writeFile(0, "garbage line\ntower (1, 2) canon=0 rotation=0 delta=0\n");
    BuildPlaybackProcess* p = play(0);
    EXPECT_EQ(p->numEvents, 0);
    Kernel::runAll();
    EXPECT_EQ(Kernel::countProcesses(), 0);
    EXPECT_EQ(replaying, 0);

    // All 200 events of a full recording play; more are ignored.
    std::string full;
    for (int i = 0; i < 200; ++i)
        full += "tower (" + std::to_string(i % 200 + 1) + ", 2) canon=0 rotation=0 delta=0\n";
    writeFile(1, full + "tower (9, 9) canon=0 rotation=0 delta=0\n");
    p = play(1);
    EXPECT_EQ(p->numEvents, 200);
    EXPECT_FLOAT_EQ(p->events[199].x, 200.0f);
    EXPECT_TRUE(fakes::asserts.empty());

    // A line longer than the reader's buffer is refused, not split.
    writeFile(2, "tower (1, 2) canon=0 rotation=0 delta=0\n" + std::string(400, 'x') + "\n");
    // The process over file 1 has not played its events yet and must go before another one is
    // started.
    Kernel::killAll();
    p = play(2);
    EXPECT_EQ(p->numEvents, 1);
}

TEST_F(RecorderTest, StartPlaybackTakesTheNewestRecording)
{
    createPlayers();
    fakes::makeSquid(60);
    getPlayer(myPlayerId())->playerSquidSid = 60;
    startBuildPlayback();  // no recording: nothing
    EXPECT_EQ(buildPlayback, nullptr);
    writeFile(0, "tower (1, 2) canon=0 rotation=0 delta=0\n");
    // The two files differ in their number of events, so a count of 2 tells that the highest
    // number was picked.
    writeFile(1, "tower (1, 2) canon=0 rotation=0 delta=0\ntower (1, 2) canon=0 rotation=0 delta=0\n");
    startBuildPlayback();
    ASSERT_NE(buildPlayback, nullptr);
    EXPECT_EQ(buildPlayback->numEvents, 2);
    EXPECT_EQ(Kernel::countProcesses(), 1);
}

}  // namespace
