// The player's own fort file: opened, created and replaced when invalid;
// the subscriber identity and its two option spellings; territory entries.
#include "localFiles_fixture.h"

#include "shell/ConfigInterface.h"

namespace {

class FortFileTest : public LocalFilesTest {
protected:
    void SetUp() override
    {
        LocalFilesTest::SetUp();
        inFortMode = 1;
        setMyPlayerId(1, 1);
    }
    std::string fortPath(const char* name) const { return dir / (std::string(name) + ".qf"); }

    // A valid fort file with a subscriber record, written through a spare slot.
    void writeFort(const char* name, int subId, const char* handle)
    {
        Template& t = templates[4];
        t.create(fortPath(name).c_str(), 0);
        t.writeSubscriber(subId, handle);
        Terr list[TERRITORY_COUNT];
        t.writeTerritory(list);
        t.save();
        t.close();
    }
    static Terr entry(int n)
    {
        Terr list[TERRITORY_COUNT];
        EXPECT_TRUE(templates[1].readTerritory(list));
        return list[n];
    }
};

}  // namespace

TEST_F(FortFileTest, AMissingFortIsCreatedWithItsFirstTerritory)
{
    snprintf(curFort, sizeof curFort, "%s", "Keep");
    mySubId = 5;
    int created = 0;
    openFortFile(&created);
    EXPECT_EQ(created, 1);
    ASSERT_TRUE(templates[1].isOpen());
    EXPECT_EQ(access(fortPath("Keep").c_str(), F_OK), 0);
    EXPECT_STREQ(myName, "Unnamed");
    EXPECT_STREQ(configText("fort.mySubHandle"), "Unnamed");
    EXPECT_TRUE(templates[1].state()[TS_FLAGS] & TSF_NEW);
    EXPECT_EQ(templates[1].state()[TS_MISSION_FORT], 0);
    Terr first = entry(0);
    EXPECT_EQ(first.bytes[0], 7);
    EXPECT_EQ(first.bytes[1], 1);
    EXPECT_EQ(first.bytes[2], 17);
    EXPECT_GE(first.bytes[3], 1);
    EXPECT_LE(first.bytes[3], 254);
    EXPECT_FALSE(entry(1).exists());
    EXPECT_NE(fortRandomId, 0);
    EXPECT_FLOAT_EQ(getMoney(1), UNLIMITED_MONEY);

    // Read back from disk: the new subscriber id and handle are in the file.
    int id = 0;
    char handle[64] = "";
    templates[1].close();
    templates[1].open(fortPath("Keep").c_str());
    ASSERT_TRUE(templates[1].readSubscriber(&id, handle, sizeof handle));
    EXPECT_STREQ(handle, "Unnamed");
    EXPECT_EQ(id, mySubId);
    EXPECT_GT(id, 64) << "a new fort draws a subscriber id";
    EXPECT_EQ(configInt("registerdSubId"), id);
}

TEST_F(FortFileTest, AnExistingFortGivesItsSubscriberAndIsNotRecreated)
{
    writeFort("Keep", 4242, "Brannoc");
    std::string before = TestDir::readFile(fortPath("Keep"));
    snprintf(curFort, sizeof curFort, "%s", "Keep");
    int created = 7;
    openFortFile(&created);
    EXPECT_EQ(created, 0);
    EXPECT_EQ(mySubId, 4242);
    EXPECT_STREQ(myName, "Brannoc");
    EXPECT_STREQ(configText("fort.mySubHandle"), "Brannoc");
    EXPECT_TRUE(templates[1].state()[TS_FLAGS] & TSF_NEW) << "the open fort is marked and saved";
    EXPECT_NE(TestDir::readFile(fortPath("Keep")), before);
}

// Reopened during a battle, a fort that holds no id (or another one) leaves
// the identity the lobby gave me for that battle; outside a battle, and in
// a battle whose id is not known yet, the fort's own identity is taken.
TEST_F(FortFileTest, InABattleTheLobbysIdentityOutlastsAReopenedFort)
{
    struct Case {
        int battle, knownId, fortId;
        int wantId;
        const char* wantName;
    };
    const Case cases[] = {
        {1, 1002, -1, 1002, "Merlin"},
        {1, 1002, 4242, 1002, "Merlin"},
        {1, -1, 4242, 4242, "Brannoc"},
        {0, 1002, -1, -1, "Brannoc"},
    };
    for (const Case& c : cases) {
        closeAllTemplates();
        writeFort("Keep", c.fortId, "Brannoc");
        snprintf(curFort, sizeof curFort, "%s", "Keep");
        inFortMode = !c.battle;
        inBattleMode = c.battle;
        mySubId = c.knownId;
        snprintf(myName, sizeof myName, "%s", "Merlin");
        openFortFile(nullptr);
        EXPECT_TRUE(templates[1].isOpen());
        EXPECT_EQ(mySubId, c.wantId) << c.battle << " " << c.knownId << " " << c.fortId;
        EXPECT_STREQ(myName, c.wantName) << c.battle << " " << c.knownId << " " << c.fortId;
    }
    mySubId = -1;
    myName[0] = 0;
}

// An unreadable fort is replaced by the new fort; only the new fort's own
// file is ever deleted.
TEST_F(FortFileTest, AnInvalidFortIsReplacedButOnlyTheNewFortFileIsDeleted)
{
    const std::string junk = "not a player file at all";
    dir.write("Keep.qf", junk);
    writeFort("NewFort", 99, "Spare");
    snprintf(curFort, sizeof curFort, "%s", "Keep");
    size_t mark = traced().size();
    int created = 0;
    openFortFile(&created);
    EXPECT_NE(traced().find("Game file was invalid.\n", mark), std::string::npos);
    EXPECT_EQ(traced().find("Killing game file.\n", mark), std::string::npos);
    EXPECT_EQ(TestDir::readFile(fortPath("Keep")), junk) << "the bad file is left as it was";
    EXPECT_STREQ(curFort, "NewFort");
    EXPECT_EQ(created, 0);
    EXPECT_EQ(mySubId, 99);
    templates[1].close();

    // The new fort's own file, when bad, goes and a fresh one is made.
    dir.write("NewFort.qf", junk);
    mark = traced().size();
    openFortFile(&created);
    EXPECT_NE(traced().find("Killing game file.\n", mark), std::string::npos);
    EXPECT_EQ(created, 1);
    EXPECT_TRUE(templates[1].isOpen());
    EXPECT_NE(TestDir::readFile(fortPath("NewFort")), junk);
    EXPECT_EQ(TestDir::readFile(fortPath("Keep")), junk);
}

// The id is read under the key this program writes and under the spelling
// the setup program leaves; a new one is drawn only when neither is there.
TEST_F(FortFileTest, TheRegisteredSubscriberIdIsReadUnderEitherSpelling)
{
    struct Case {
        const char* options;
        int expectedId;  // taken by applyRegisteredSubId; -1 nothing
        bool drawn;      // ensureSubscriberId drew a new id
    } cases[] = {
        {"", -1, true},
        {"registerdSubId = \"777\"", 777, false},
        {"registeredSubId = \"778\"", 778, false},
        {"registeredSubId = \"-1\"", -1, false},
        {"registeredSubId = \"seven\"", -1, true},
    };
    for (const Case& c : cases) {
        theConfiguration.clear();
        theConfiguration.appendText(("fortSpec = \"" + dir.path + "/{local.1}.qf\"").c_str());
        if (c.options[0])
            theConfiguration.appendText(c.options);
        mySubId = -1;
        ensureSubscriberId();
        EXPECT_EQ(mySubId != -1, c.drawn) << c.options;
        int drawn = mySubId;
        if (c.drawn) {
            EXPECT_EQ(configInt("registerdSubId"), drawn) << c.options;
        }

        writeFort("Keep", 5, "Old");
        snprintf(curFort, sizeof curFort, "%s", "Keep");
        templates[1].close();
        openFortFile(nullptr);
        applyRegisteredSubId();
        int id = 0;
        char handle[64] = "";
        ASSERT_TRUE(templates[1].readSubscriber(&id, handle, sizeof handle));
        // A drawn id was written to the options, so it is the registered one now.
        EXPECT_EQ(id, c.drawn ? drawn : c.expectedId == -1 ? 5 : c.expectedId) << c.options;
        EXPECT_STREQ(handle, "Old");
        templates[1].close();
    }
}

TEST_F(FortFileTest, TheHandleChangesOnlyWithAnOpenFortInFortMode)
{
    writeFort("Keep", 12, "Old");
    snprintf(curFort, sizeof curFort, "%s", "Keep");
    EXPECT_EQ(setMyHandle("Early"), 0) << "no fort file open";
    openFortFile(nullptr);
    inFortMode = 0;
    EXPECT_EQ(setMyHandle("Battle"), 0);
    inFortMode = 1;
    EXPECT_EQ(setMyHandle("Newname"), 1);
    EXPECT_STREQ(myName, "Newname");
    templates[1].close();
    templates[1].open(fortPath("Keep").c_str());
    int id = 0;
    char handle[64] = "";
    ASSERT_TRUE(templates[1].readSubscriber(&id, handle, sizeof handle));
    EXPECT_EQ(id, 12);
    EXPECT_STREQ(handle, "Newname");
}

TEST_F(FortFileTest, TerritoryAtStakeIsRecoveredAndEntriesAreAdded)
{
    snprintf(curFort, sizeof curFort, "%s", "Keep");
    openFortFile(nullptr);
    Terr list[TERRITORY_COUNT];
    ASSERT_TRUE(templates[1].readTerritory(list));
    list[0].bytes[1] |= 4;
    list[3].bytes[0] = 9;
    list[3].bytes[1] = 1 | 4 | 8;
    templates[1].writeTerritory(list);
    templates[1].state()[TS_FLAGS] |= TSF_DEPARTED;
    size_t mark = traced().size();
    recoverTerritory();
    std::string t = traced().substr(mark);
    size_t count = 0;
    for (size_t at = t.find("Territory recovered from Battle!\n"); at != std::string::npos;
         at = t.find("Territory recovered from Battle!\n", at + 1))
        ++count;
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(entry(0).bytes[1], 1);
    EXPECT_EQ(entry(3).bytes[1], 1 | 8);
    EXPECT_FALSE(templates[1].state()[TS_FLAGS] & TSF_DEPARTED);

    int changed = 0;
    static int* changes = nullptr;
    changes = &changed;
    sendFortChangedToGumpsHook = [] { ++*changes; };
    addTerritory(13);
    sendFortChangedToGumpsHook = nullptr;
    Terr added = entry(1);
    EXPECT_EQ(added.bytes[0] & 0x3F, 13);
    EXPECT_EQ(added.bytes[1], 1 | 2);
    EXPECT_GE(added.bytes[3], 1);
    EXPECT_LE(added.bytes[3], 254);
    EXPECT_EQ(changed, 1);

    // A full list takes no more.
    for (int i = 0; i < 30; ++i)
        addTerritory(-1);
    ASSERT_TRUE(templates[1].readTerritory(list));
    for (const Terr& e : list) {
        EXPECT_TRUE(e.exists());
        EXPECT_GE(e.bytes[0] & 0x3F, 1);
        EXPECT_LE(e.bytes[0] & 0x3F, 20);
    }
}
