// The finished missions of a player file: kept in its Mission section after
// the running mission, read back from files written before they existed,
// and never taken from a damaged list.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "ai/guide.h"
#include "core/template.h"
#include "net/state.h"
#include "playerFileFixture.h"
#include "shell/options.h"
#include "tests/shell/fileTestUtil.h"

namespace {

// The bytes of one list entry: a 16-bit length, the name, the result.
std::string entry(const std::string& name, int result)
{
    // The length is written low byte first with a high byte of 0, so names here must stay below
    // 256 characters. The entry for "A" with result 1 is the bytes 1, 0, 'A', 1.
    return std::string(1, (char)name.size()) + std::string(1, '\0') + name + std::string(1, (char)result);
}

// An empty name is just its 16-bit length of 0. The explicit count of 2 is needed, because a
// string built from the literal alone would stop at the first zero byte.
const std::string NO_RUNNING_MISSION("\0\0", 2);

// Writes a player file with chosen Mission bytes, lets the code under test change it, and reads
// the section back from disk. The tests can so compare exact bytes as well as the parsed list.
class FinishedMissionsTest : public PlayerFileTest {
protected:
    FinishedMissionsTest() : PlayerFileTest("fort.frt") {}
    // A player file whose Mission section holds these bytes.
    void writeFile(const std::string& missionBytes)
    {
        Template t;
        t.create(file.c_str(), 0);
        t.writeSubscriber(7, "Keeper");
        DataSection* s = t.tm->createSection("Mission");
        s->write(missionBytes.data(), (int)missionBytes.size());
        t.save();
        t.close();
    }
    // The Mission section of the file on disk, read by a slot of its own.
    std::string missionBytes()
    {
        Template t;
        t.open(file.c_str());
        EXPECT_TRUE(t.isOpen());
        DataSection* s = t.isOpen() ? t.tm->findSection("Mission") : nullptr;
        // Built with its length, since the section contains zero bytes. A missing section and one
        // without a buffer both come out as an empty string.
        std::string out = s && s->buf ? std::string((char*)s->buf, (size_t)s->end) : "";
        t.close();
        return out;
    }
    std::vector<FinishedMission> finished()
    {
        std::string bytes = missionBytes();
        // One byte more than needed, so that an empty section still asks for a stream of a size
        // above 0.
        MemStream s((int)bytes.size() + 1);
        s.write(bytes.data(), (int)bytes.size());
        return readFinishedMissions(s, file.c_str());
    }
};

}  // namespace

TEST_F(FinishedMissionsTest, AFileWrittenBeforeTheListLoadsWithNoneAndKeepsItsRunningMission)
{
    // A running mission as the guide writes it: its name, then phase 4 and
    // flags 1 as two 32-bit integers.
    const std::string running = std::string("\x07\0Lesson3", 9) + std::string("\x04\0\0\0\x01\0\0\0", 8);
    // The old section is either 17 bytes of running mission or nothing at all.
    for (const std::string& old : {running, std::string()}) {
        SCOPED_TRACE(old.size());
        writeFile(old);
        EXPECT_TRUE(finished().empty());
        ASSERT_TRUE(recordFinishedMission(file.c_str(), "Foothold", true));
        // The list follows directly after the running mission: a count byte, then the entries.
        // Where the section was empty, the two bytes for "no mission" have to be put in first, or
        // the count would be read as part of a name.
        EXPECT_EQ(missionBytes(), (old.empty() ? NO_RUNNING_MISSION : old) + "\x01" + entry("Foothold", 1));
        std::vector<FinishedMission> list = finished();
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].name, "Foothold");
        EXPECT_EQ(list[0].result, MISSION_RESULT_WON);
    }
    // With no mission running, the guide reads the empty name and resumes
    // nothing.
    std::string bytes = missionBytes();
    MemStream s((int)bytes.size() + 1);
    s.write(bytes.data(), (int)bytes.size());
    // The guide reads from the current position, so the stream is rewound after the write.
    s.pos = 0;
    theGuide.load(s);
    EXPECT_EQ(theGuide.mission, nullptr);
    EXPECT_EQ(traced().find("ERROR"), std::string::npos) << traced();
    EXPECT_TRUE(reports().empty());
}

// Result 1 is a win and 2 a loss. A win replaces a loss, but a later loss does not replace a win.
// Names match without regard to case, so "FOOTHOLD" adds no third entry and the first spelling
// stays.
TEST_F(FinishedMissionsTest, EachMissionKeepsOneResultAndAWinStaysWon)
{
    struct Step {
        const char* mission;
        bool won;
    };
    struct Case {
        std::vector<Step> steps;
        int count;
        std::string list;  // the entries after the count byte
    } cases[] = {
        {{{"Watchfire", false}}, 1, entry("Watchfire", 2)},
        {{{"Watchfire", false}, {"Watchfire", true}}, 1, entry("Watchfire", 1)},
        {{{"Foothold", true}, {"Foothold", false}}, 1, entry("Foothold", 1)},
        {{{"Foothold", true}, {"Watchfire", false}, {"FOOTHOLD", false}}, 2,
         entry("Foothold", 1) + entry("Watchfire", 2)},
    };
    for (const Case& c : cases) {
        // Makes the file anew, so a case does not inherit the results of the one before.
        writeFile("");
        for (const Step& s : c.steps)
            ASSERT_TRUE(recordFinishedMission(file.c_str(), s.mission, s.won));
        std::string expected = NO_RUNNING_MISSION + std::string(1, (char)c.count) + c.list;
        EXPECT_EQ(missionBytes(), expected) << c.steps.size() << " " << c.steps[0].mission;
    }
    // Reads what the last case left: one win and one loss.
    std::vector<FinishedMission> list = finished();
    EXPECT_EQ(finishedMissionResult(list, "foothold"), MISSION_RESULT_WON);
    EXPECT_EQ(finishedMissionResult(list, "Watchfire"), MISSION_RESULT_LOST);
    // 0 means that the mission is not in the list.
    EXPECT_EQ(finishedMissionResult(list, "Skyforge"), 0);
}

TEST_F(FinishedMissionsTest, AnOpenSlotOfTheFileKeepsTheListThroughItsOwnSaves)
{
    writeFile("");
    Template& t = templates[2];
    t.open(file.c_str());
    ASSERT_TRUE(t.isOpen());
    // The file is open in a slot while the result is recorded. The slot must learn of the new
    // entry too, or its own save below would write the section back without it.
    ASSERT_TRUE(recordFinishedMission(file.c_str(), "Foothold", true));
    // The slot writes its Mission section again (no mission runs) and saves.
    t.writeMission();
    t.save();
    t.close();
    EXPECT_EQ(missionBytes(), NO_RUNNING_MISSION + "\x01" + entry("Foothold", 1));
}

TEST_F(FinishedMissionsTest, ADamagedListIsTracedAndTheFileIsLeftAsItIs)
{
    struct Case {
        const char* what;
        std::string bytes;
        // How many entries the reader still returns. Whole entries before the damage are kept, so
        // a count of 2 with one entry present gives 1.
        size_t readable;
    } cases[] = {
        {"running name cut", std::string("\x05\0AB", 4), 0},
        {"running phase missing", std::string("\x01\0A\0\0\0", 6), 0},
        {"count past the end", NO_RUNNING_MISSION + "\x02" + entry("A", 1), 1},
        {"empty name", NO_RUNNING_MISSION + "\x01" + entry("", 1), 0},
        {"unknown result", NO_RUNNING_MISSION + "\x01" + entry("A", 7), 0},
        {"bytes after the list", NO_RUNNING_MISSION + "\x01" + entry("A", 1) + "\xff", 1},
        {"name too long", NO_RUNNING_MISSION + "\x01" + entry(std::string(80, 'n'), 1), 0},
        {"name with a zero", NO_RUNNING_MISSION + "\x01" + entry(std::string("A\0B", 3), 1), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(c.bytes);
        // The trace grows from case to case; searching from this mark keeps an earlier case's
        // error from passing for this one's.
        size_t mark = traced().size();
        EXPECT_EQ(finished().size(), c.readable);
        EXPECT_NE(traced().find("ERROR in readFinishedMissions", mark), std::string::npos);
        std::string before = dir.read("fort.frt");
        // Recording is stricter than reading: it refuses a damaged list even when some entries
        // could be read, since rewriting it would lose the rest.
        EXPECT_FALSE(recordFinishedMission(file.c_str(), "Foothold", true));
        // Compares the whole file, not just the Mission section.
        EXPECT_EQ(dir.read("fort.frt"), before);
    }
    // Damaged data is an expected input: it is traced as an error but raises no assertion report.
    EXPECT_TRUE(reports().empty());
}

TEST_F(FinishedMissionsTest, AMissingOrUnreadableFileIsNotMade)
{
    EXPECT_FALSE(recordFinishedMission(file.c_str(), "Foothold", true));
    // A failed recording must not leave a new file behind.
    EXPECT_NE(access(file.c_str(), F_OK), 0);
    EXPECT_NE(traced().find("ERROR in recordFinishedMission: no player file"), std::string::npos) << traced();
    dir.write("fort.frt", "not a fort");
    EXPECT_FALSE(recordFinishedMission(file.c_str(), "Foothold", true));
    // A file that is no player file is refused and keeps its contents.
    EXPECT_EQ(dir.read("fort.frt"), "not a fort");
    EXPECT_TRUE(reports().empty());
}
