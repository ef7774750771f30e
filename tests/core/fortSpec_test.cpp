/*
 * Checks how a fort's name becomes file paths, a window title, files on disk and remembered
 * configuration keys. The fixture loads a small configuration whose path patterns point into its
 * own directory; the tests then call the naming functions and compare the results with that
 * directory, curFort, templates[1] and the keys. That state is global, so each test starts from
 * the values set in SetUp. Tests that rename or refuse a name first call openFort, which gives
 * setCurFort an open template with a saved file to start from.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "tests/support/runningMission.h"
#include "ai/guide.h"
#include "core/fortSpec.h"
#include "core/template.h"
#include "net/state.h"
#include "playerFixture.h"
#include "shell/ConfigInterface.h"
#include "shell/config.h"
#include "shell/options.h"
#include "tests/shell/fileTestUtil.h"

namespace {

class FortSpecTest : public PlayerTest {
protected:
    TestDir dir;

    void SetUp() override
    {
        PlayerTest::SetUp();
        clearAllTemplates();
        templateServices = TemplateServices();
        initFortNames();
        fortListDirty = 0;
        readOnlyForts = 0;
        missionMode = inMission = 0;
        theConfiguration.clear();
        // The placeholders are filled per call: with curFort "Keep" and number 3, BattleFortSpec
        // gives battle/Keep.3.frt under the directory. The fortSpec pattern must stay in step with
        // path() below, which builds the same string by hand.
        std::string cfg = "fortSpec = \"" + dir.path + "/{local.1}.frt\"\r\n"
                          "BattleFortSpec = \"" + dir.path + "/battle/{local.1}.{local.2}.frt\"\r\n"
                          "ArchiveFortSpec = \"" + dir.path + "/archive/{local.1}.{local.2}.old\"\r\n"
                          "newFort = \"MyFortress\"\r\n"
                          "blankWindowName = \"Q\"\r\n"
                          "EditorWindowName = \"Edit {local.1}\"\r\n"
                          "demoWindowName = \"Demo {local.1}\"\r\n"
                          "testBattleWindowName = \"Test {local.1}\"\r\n"
                          "missionWindowName = \"Mission {local.1}\"\r\n"
                          "windowName = \"Q - {local.1}\"\r\n"
                          "readonly = \"(ro)\"\r\n"
                          "lastMultiplayerFort = \"\"\r\n"
                          "lastEditFort = \"\"\r\n";
        theConfiguration.appendText(cfg.c_str());
    }
    void TearDown() override
    {
        closeAllTemplates();
        templateServices = TemplateServices();
        initFortNames();
        theConfiguration.clear();
        // SetUp of this class leaves these two modes alone, so a test that switches one on relies
        // on this line to undo it.
        inFortMode = inEditorMode = 0;
        missionMode = inMission = 0;
        readOnlyForts = 0;
        PlayerTest::TearDown();
    }
    std::string path(const char* fort) { return dir.path + "/" + fort + ".frt"; }
    bool exists(const char* fort) { return access(path(fort).c_str(), F_OK) == 0; }
    // The buffer starts out empty, so a lookup that writes nothing reads as "".
    std::string key(const char* k)
    {
        char out[512] = "";
        theConfiguration.get(k, out, sizeof out);
        return out;
    }
    // The local slot holds the fort of that name, saved once.
    void openFort(const char* name)
    {
        // curFort is set directly, not through setCurFort, so opening a fort here causes no rename
        // and touches no last-fort key.
        snprintf(curFort, sizeof curFort, "%s", name);
        templates[1].create(path(name).c_str(), 0);
        templates[1].writeSubscriber(7, name);
        templates[1].save();
    }
};

TEST_F(FortSpecTest, FileNamesComeFromTheTemplates)
{
    snprintf(curFort, sizeof curFort, "Keep");
    EXPECT_EQ(std::string(fortFileName("Other")), path("Other"));
    EXPECT_EQ(std::string(curFortFileName()), path("Keep"));
    EXPECT_EQ(std::string(battleFortFileName(3)), dir.path + "/battle/Keep.3.frt");
    EXPECT_EQ(std::string(archiveFortFileName(12)), dir.path + "/archive/Keep.12.old");
    EXPECT_FALSE(isNewFort());
    snprintf(curFort, sizeof curFort, "myfortress");
    // The comparison with the newFort key ignores case: "myfortress" matches "MyFortress".
    EXPECT_TRUE(isNewFort());
}

TEST_F(FortSpecTest, TheWindowTitleFollowsTheModeAndTheFort)
{
    RunningMission mission("title = \"Isle of Gales\"\r\n");
    // The rows pin the precedence: no fort name beats every mode, then the editor, then a mission,
    // and last the plain windowName. Kind 1 marks the mission as a demo, 2 as a test battle, and 0
    // as neither.
    struct Case {
        const char* fort;
        int editor, mission, kind, readOnly;
        const char* title;
    } cases[] = {
        {"", 0, 0, 0, 0, "Q"},
        {"", 1, 1, 1, 0, "Q"},  // without a fort, in every mode
        {"Aerie", 1, 0, 0, 0, "Edit Aerie"},
        {"Aerie", 0, 1, 0, 0, "Mission Isle of Gales"},
        {"Aerie", 0, 1, 1, 0, "Demo Isle of Gales"},
        {"Aerie", 0, 1, 2, 0, "Test Isle of Gales"},
        {"Aerie", 0, 0, 0, 0, "Q - Aerie"},
        {"Aerie", 0, 0, 0, 1, "(ro) Q - Aerie"},
    };
    for (const Case& c : cases) {
        snprintf(curFort, sizeof curFort, "%s", c.fort);
        inEditorMode = c.editor;
        missionMode = c.mission;
        mission->demo = c.kind == 1;
        mission->testBattle = c.kind == 2;
        // The template is opened afresh for each row, under Aerie even when curFort is empty,
        // because the read-only prefix is taken from its flag.
        templates[1].create(path("Aerie").c_str(), 1);
        templates[1].readOnly = c.readOnly;
        updateWindowTitle();
        EXPECT_STREQ(currentWindowTitle(), c.title) << c.fort << c.editor << c.mission << c.kind;
        templates[1].close();
    }
}

TEST_F(FortSpecTest, RenamingMovesTheFileAndDeletesTheOldOneOnlyOnceTheNewIsWhole)
{
    openFort("Alpha");
    ASSERT_TRUE(exists("Alpha"));
    EXPECT_TRUE(setCurFort("Beta"));
    EXPECT_STREQ(curFort, "Beta");
    EXPECT_TRUE(exists("Beta"));
    EXPECT_FALSE(exists("Alpha"));
    EXPECT_TRUE(templates[1].isCalled(path("Beta").c_str()));
    EXPECT_EQ(fortListDirty, 1);
    // No updateWindowTitle call stands here: setCurFort refreshes the title itself.
    EXPECT_STREQ(currentWindowTitle(), "Q - Beta");

    // Only the letter case changes: saved under the new name (which finds
    // the file already there: names match without regard to case), and
    // nothing is deleted.
    EXPECT_TRUE(setCurFort("BETA"));
    EXPECT_TRUE(templates[1].isCalled(path("BETA").c_str()));
    EXPECT_TRUE(exists("Beta") || exists("BETA"));
    // The file may carry either spelling after the case change, so the reads below use the one
    // found on disk.
    const char* kept = exists("BETA") ? "BETA.frt" : "Beta.frt";

    // The new file cannot be written (a folder stands in its way): the old
    // file stays.
    ASSERT_EQ(mkdir(path("Gamma").c_str(), 0700), 0);
    std::string before = dir.read(kept);
    // The result is true although the save fails, so true means the name was accepted, not that a
    // file exists under it.
    EXPECT_TRUE(setCurFort("Gamma"));
    EXPECT_EQ(dir.read(kept), before);
    EXPECT_NE(traced().find("is kept"), std::string::npos);

    // With "readOnlyForts" nothing is written, so nothing is deleted.
    readOnlyForts = 1;
    EXPECT_TRUE(setCurFort("Delta"));
    EXPECT_FALSE(exists("Delta"));
    EXPECT_EQ(dir.read(kept), before);
    EXPECT_TRUE(reports().empty());
}

TEST_F(FortSpecTest, AReadOnlyFortGetsAWritableCopyAndKeepsItsFile)
{
    openFort("Stone");
    // Only the flag of the open template is set; the file itself stays writable.
    templates[1].readOnly = 1;
    EXPECT_TRUE(setCurFort("Copy"));
    EXPECT_TRUE(exists("Stone"));
    EXPECT_TRUE(exists("Copy"));
    EXPECT_EQ(templates[1].readOnly, 0);
}

TEST_F(FortSpecTest, BadNamesAreRefusedBeforeTheyBecomePaths)
{
    openFort("Safe");
    // Each name would bend the path built from fortSpec; "../up", for example, would lead out of
    // the directory. A refusal leaves curFort as it was, so the loop needs no reopening.
    for (const char* bad : {"a.b", "../up", "x/y", "x\\y", ""}) {
        EXPECT_FALSE(setCurFort(bad)) << bad;
        EXPECT_STREQ(curFort, "Safe");
    }
    EXPECT_TRUE(exists("Safe"));
    EXPECT_NE(traced().find("is not a fort name"), std::string::npos);
    EXPECT_TRUE(reports().empty());
}

TEST_F(FortSpecTest, TheLastFortKeysAndMissionForts)
{
    inFortMode = 1;
    openFort("Camp");
    EXPECT_TRUE(setCurFort("Camp2"));
    EXPECT_EQ(key("lastMultiplayerFort"), "Camp2");

    setMissionFort(1);
    // Read after setMissionFort, so the comparison below covers only what isMissionFort does to
    // the file.
    std::string saved = dir.read("Camp2.frt");
    EXPECT_EQ(isMissionFort("Camp2"), 1);
    EXPECT_EQ(dir.read("Camp2.frt"), saved);  // neither changed nor saved
    EXPECT_EQ(isMissionFort("NoSuchFort"), 0);
    EXPECT_TRUE(reports().empty()) << "a fort without a file is asked for without an assertion";
    EXPECT_TRUE(setCurFort("Camp3"));
    // The mission mark outlives the rename to Camp3, which is why the key still names Camp2.
    EXPECT_EQ(key("lastMultiplayerFort"), "Camp2");  // a mission fort leaves it

    // inFortMode is still 1 here, so the editor decides which key is written, and the mission mark
    // does not hold back lastEditFort.
    inEditorMode = 1;
    EXPECT_TRUE(setCurFort("Draft"));
    EXPECT_EQ(key("lastEditFort"), "Draft");
    EXPECT_EQ(key("lastMultiplayerFort"), "Camp2");
}

}  // namespace
