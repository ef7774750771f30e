// Missions under the guide: the launch from a mission file and its fort,
// the lookups, the phases run once a frame, the mission commands and the
// Mission section of the player file.
#include <string>
#include <vector>

#include "ai/guide.h"
#include "ai/mission.h"
#include "ai/normalMission.h"
#include "ai/tutorialMission.h"
#include "core/memstream.h"
#include "tests/screens/pageFixture.h"

namespace {

std::vector<std::string>& missionLog()
{
    static std::vector<std::string> log;
    return log;
}

// A mission that writes down every handler it runs and advances from the
// phases its test names.
struct RecordingMission : Mission {
    explicit RecordingMission(unsigned advancing = 0x3F) : advancing(advancing) {}
    ~RecordingMission() override { missionLog().push_back("deleted"); }
    void run(int n)
    {
        missionLog().push_back("phase" + std::to_string(n));
        if (advancing & (1u << n))
            flags |= MISSION_ADVANCE;
    }
    void phase0() override { run(0); }
    void phase1() override { run(1); }
    void phase2() override { run(2); }
    void phase3() override { run(3); }
    void phase4() override { run(4); }
    void phase5() override { run(5); }
    void end() override { missionLog().push_back("end"); }
    void whileHeld() override { missionLog().push_back("held"); }
    unsigned advancing;
};

Mission* makeRecording() { return new RecordingMission(0); }
struct Registration {
    Registration() { registerMissionType("Recording", makeRecording); }
} registration;

class MissionTest : public PageTest {
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        theConfiguration.appendText(("fortSpec = \"" + dir.path + "/{local.1}.frt\"").c_str());
        missionLog().clear();
        theGuide.stop();
    }
    void TearDown() override
    {
        theGuide.stop();
        inSingle = 0;  // a mission sets it; the world reset of a mode switch clears it
        missionLog().clear();
        PageTest::TearDown();
    }
    void spec(const std::string& name, const std::string& text) { dir.write(name + ".txt", text); }
    void fort(const std::string& name) { dir.write(name + ".frt", "fort"); }
    // Starts a recording mission under the guide.
    RecordingMission* startRecording(unsigned advancing)
    {
        auto* m = new RecordingMission(advancing);
        Configuration* data = new Configuration("mission");
        data->appendText("title = \"Recorded\"\r\n");
        m->setData(data);
        theGuide.mission = m;
        theGuide.missionName = "Recorded";
        return m;
    }
    static InputEvent command(uint32_t id, intptr_t p1, intptr_t p2)
    {
        InputEvent e;
        e.code = id;
        e.param1 = p1;
        e.param2 = p2;
        return e;
    }
};

}  // namespace

TEST_F(MissionTest, TheLaunchFindsTheTypeTheMissionFileAndTheFort)
{
    spec("Alpha", "missionType = \"normal\"\r\ntitle = \"First\"\r\n");
    fort("Alpha");
    spec("Gamma", "missionType = \"Normal\"\r\n");
    fort("Beta");
    spec("NoType", "title = \"Untyped\"\r\n");
    fort("NoType");
    spec("Broken", std::string("missionType = \"Normal\"\r\nti\0tle", 30));
    fort("Broken");
    writeTellFile(defaultPages() + "GammaMissing = \"Gamma has no fort ({param.1}).\"\r\n"
                                   "MissingMission = \"Cannot start {param.1}.\"\r\n");
    struct Case {
        const char* text;
        bool launches;
        const char* page;   // the page told on failure
        const char* trace;  // a trace line that must be written
    } cases[] = {
        {"Alpha", true, nullptr, "Launching mission \"Alpha\""},
        {"Gamma(loadFort=Beta)", true, nullptr, nullptr},  // the fort of the assignment
        {"Gamma", false, "GammaMissing", "ERROR in launchMission: no fort"},
        {"NoType", false, "MissingMission", nullptr},
        {"Broken", false, "MissingMission", "is damaged"},
        {"Nowhere", false, "MissingMission", "no mission file"},
    };
    for (const Case& c : cases) {
        TraceCapture trace;
        Mission* m = launchMission(c.text);
        EXPECT_EQ(m != nullptr, c.launches) << c.text;
        if (m) {
            EXPECT_TRUE(dynamic_cast<NormalMission*>(m)) << c.text;
            EXPECT_EQ(std::string(m->name), std::string(c.text).substr(0, std::string(c.text).find('(')));
            EXPECT_EQ(inMission, 1);
            delete m;
        } else {
            EXPECT_STREQ(lastPageName(), c.page) << c.text;
        }
        if (c.trace) {
            EXPECT_NE(trace.text().find(c.trace), std::string::npos) << c.text << "\n" << trace.text();
        }
        freeAllGumps();
    }
    EXPECT_EQ(inMission, 0);
}

TEST_F(MissionTest, LookupsListsAndTheInMissionFlag)
{
    auto* m = new Mission;
    char flag[8];
    theConfiguration.get("global.inMission", flag, sizeof flag);
    EXPECT_STREQ(flag, "1");
    EXPECT_EQ(inMission, 1);
    EXPECT_EQ(inSingle, 1);
    Configuration* data = new Configuration("mission");
    data->appendText("list = \"one;two;three\"\r\nword = \"here\"\r\n");
    m->setData(data);
    EXPECT_STREQ(m->lookup("word"), "here");
    EXPECT_STREQ(m->lookup("absent"), "");
    EXPECT_STREQ(m->lookupDefault("absent", "7"), "7");
    EXPECT_STREQ(m->lookupDefault("word", "7"), "here");
    EXPECT_STREQ(m->lookupItem("list", 0), "one");
    EXPECT_STREQ(m->lookupItem("list", 2), "three");
    EXPECT_STREQ(m->lookupItem("list", 5), "");
    EXPECT_EQ(m->lastValue, "");

    // A load resumes in phase 3 whatever was saved.
    MemStream s(64);
    m->phase = 5;
    m->flags = MISSION_ADVANCE;
    m->save(s);
    s.pos = 0;
    m->load(s);
    EXPECT_EQ(m->phase, 3);
    EXPECT_EQ(m->flags, 0);
    delete m;
    theConfiguration.get("global.inMission", flag, sizeof flag);
    EXPECT_STREQ(flag, "0");
    EXPECT_EQ(inMission, 0);
    inSingle = 0;
}

TEST_F(MissionTest, PhasesChainWithinAFrameAndStayWhereTheyDoNotAdvance)
{
    startRecording(0x3F);
    runGuide();
    EXPECT_EQ(missionLog(), (std::vector<std::string>{"phase0"}));
    missionLog().clear();
    // Each handler advances at once: the rest runs in one frame, and phase 6
    // ends and deletes the mission in that frame too.
    runGuide();
    EXPECT_EQ(missionLog(),
              (std::vector<std::string>{"phase1", "phase2", "phase3", "phase4", "phase5", "end", "deleted"}));
    EXPECT_EQ(theGuide.mission, nullptr);
    EXPECT_EQ(theGuide.missionName, "");

    missionLog().clear();
    startRecording(0x1);  // advances only from phase 0
    runGuide();
    runGuide();  // phase 1 runs, and once more in the pass that finds it unchanged
    runGuide();
    EXPECT_EQ(missionLog(), (std::vector<std::string>{"phase0", "phase1", "phase1", "phase1"}));
    ASSERT_NE(theGuide.mission, nullptr);
    EXPECT_EQ(theGuide.mission->phase, 1);

    // MISSION_DONE: deleted at the next run without a handler.
    missionLog().clear();
    theGuide.mission->flags |= MISSION_DONE;
    runGuide();
    EXPECT_EQ(missionLog(), (std::vector<std::string>{"deleted"}));
    EXPECT_EQ(theGuide.mission, nullptr);
}

TEST_F(MissionTest, AHeldGameRunsWhileHeldInsteadOfThePhase)
{
    startRecording(0x3F);
    int serial = tell("Info");  // a dialog: a modal gump
    ASSERT_NE(dialogOf(serial), nullptr);
    runGuide();
    runGuide();
    requestState(S_FORT_BLANK);  // a state change pending
    freeAllGumps();
    runGuide();
    requestState(0);
    runGuide();
    EXPECT_EQ(missionLog(), (std::vector<std::string>{"held", "held", "held", "phase0"}));
}

TEST_F(MissionTest, TheMissionCommands)
{
    spec("Alpha", "missionType = \"Recording\"\r\nfork2 = \"Beta\"\r\ntitle = \"A\"\r\n");
    fort("Alpha");
    spec("Beta", "missionType = \"Recording\"\r\ntitle = \"B\"\r\n");
    fort("Beta");
    writeTellFile(defaultPages() + "ABORT = \"Leave the mission?\"\r\n");

    // A number is never a mission text: nothing starts, nothing crashes.
    {
        TraceCapture trace;
        EXPECT_TRUE(theGuide.handleEvent(command(Cmd::MissionBegin, 0, 12345)));
        EXPECT_EQ(theGuide.mission, nullptr);
        EXPECT_NE(trace.text().find("ERROR in Guide::handleEvent"), std::string::npos);
    }
    intptr_t alpha = keepCommandString("Alpha");
    EXPECT_TRUE(theGuide.handleEvent(command(Cmd::MissionBegin, alpha, alpha)));
    ASSERT_NE(theGuide.mission, nullptr);
    EXPECT_STREQ(theGuide.title(), "A");

    // Restart keeps the demo and test-battle marks.
    theGuide.setDemo(1);
    theGuide.setTestBattle(1);
    // A fresh mission, not the old one carried on (the allocator may give
    // it the old one's address, so the phase tells them apart).
    theGuide.mission->phase = 3;
    EXPECT_TRUE(theGuide.handleEvent(command(Cmd::MissionRestart, 0, 0)));
    ASSERT_NE(theGuide.mission, nullptr);
    EXPECT_EQ(theGuide.mission->phase, 0);
    EXPECT_TRUE(theGuide.isDemo());
    EXPECT_TRUE(theGuide.isTestBattle());

    // Review runs phase 0 again.
    missionLog().clear();
    theGuide.mission->phase = 4;
    EXPECT_TRUE(theGuide.handleEvent(command(Cmd::MissionReview, 0, 0)));
    EXPECT_EQ(missionLog(), (std::vector<std::string>{"phase0"}));
    EXPECT_EQ(theGuide.mission->phase, 4);

    // Abort: 0 asks with the page, 1 leaves the battle.
    EXPECT_TRUE(theGuide.handleEvent(command(Cmd::MissionAbort, 0, 0)));
    EXPECT_STREQ(lastPageName(), "ABORT");
    freeAllGumps();
    inputQueue.clear();
    EXPECT_TRUE(theGuide.handleEvent(command(Cmd::MissionAbort, 1, 1)));
    std::vector<InputEvent> posted = drain();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].code & EVENT_CODE_MASK, Cmd::LeaveBattle & EVENT_CODE_MASK);
    EXPECT_EQ(posted[0].param1, 2);
    EXPECT_EQ(posted[0].param2, 2);

    // Fork 2 ends this mission and starts the one its key names.
    missionLog().clear();
    EXPECT_TRUE(theGuide.handleEvent(command(Cmd::MissionFork, 2, 2)));
    ASSERT_NE(theGuide.mission, nullptr);
    EXPECT_STREQ(theGuide.mission->name, "Beta");
    EXPECT_EQ(missionLog(), (std::vector<std::string>{"end", "deleted"}));

    // End: ended and gone; without a mission the commands do nothing.
    EXPECT_TRUE(theGuide.handleEvent(command(Cmd::MissionEnd, 0, 0)));
    EXPECT_EQ(theGuide.mission, nullptr);
    EXPECT_TRUE(theGuide.handleEvent(command(Cmd::MissionEnd, 0, 0)));
    EXPECT_TRUE(theGuide.handleEvent(command(Cmd::MissionReview, 0, 0)));
    EXPECT_FALSE(theGuide.handleEvent(command(Cmd::Tell, 0, keepCommandString("Info"))));
    EXPECT_STREQ(theGuide.title(), "");
}

TEST_F(MissionTest, ThePlayerFileSectionResumesInPhaseThree)
{
    spec("Alpha", "missionType = \"Recording\"\r\n");
    fort("Alpha");
    spec("Beta", "missionType = \"Recording\"\r\n");
    fort("Beta");
    theGuide.start("Alpha");
    ASSERT_NE(theGuide.mission, nullptr);
    theGuide.mission->phase = 4;
    theGuide.mission->flags = MISSION_ADVANCE;
    MemStream saved(64);
    theGuide.save(saved);
    ASSERT_EQ(saved.end, 2 + 5 + 8);  // the 16-bit length, the name, phase and flags

    // The same name (letter case ignored): nothing changes.
    Mission* running = theGuide.mission;
    MemStream same(64);
    same.writeString("ALPHA");
    same.writeI32(1);
    same.writeI32(0);
    same.pos = 0;
    theGuide.load(same);
    EXPECT_EQ(theGuide.mission, running);
    EXPECT_EQ(running->phase, 4);

    // Another name: the running mission ends first, the new one resumes in 3.
    MemStream other(64);
    other.writeString("Beta");
    other.writeI32(5);
    other.writeI32(MISSION_DONE);
    other.pos = 0;
    missionLog().clear();
    theGuide.load(other);
    EXPECT_EQ(missionLog(), (std::vector<std::string>{"end", "deleted"}));
    ASSERT_NE(theGuide.mission, nullptr);
    EXPECT_STREQ(theGuide.mission->name, "Beta");
    EXPECT_EQ(theGuide.mission->phase, 3);
    EXPECT_EQ(theGuide.mission->flags, 0);

    // A section cut short is refused with a trace; the mission stays.
    TraceCapture trace;
    MemStream cut(64);
    cut.writeU16(200);
    cut.pos = 0;
    theGuide.load(cut);
    EXPECT_STREQ(theGuide.mission->name, "Beta");
    EXPECT_NE(trace.text().find("ERROR in Guide::load"), std::string::npos);

    // No mission: nothing is written.
    theGuide.stop();
    MemStream empty(16);
    theGuide.save(empty);
    EXPECT_EQ(empty.end, 0);
}
