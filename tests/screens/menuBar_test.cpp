// The menu bar and its menus: what each mode offers (entries, ticks,
// enabled state), one bar at a time, the player's menu, the fort list and
// the purge of archived forts, and that every command a menu or page of the
// data set posts is taken by somebody.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/Player.h"
#include "core/money.h"
#include "net/battleOptions.h"
#include "screens/commands.h"
#include "screens/menus.h"
#include "shell/BaseFile.h"
#include "tests/screens/pageFixture.h"

namespace {

// One item as "text|command|flags": flags c checked, x disabled, > submenu.
std::string snapshotItem(const MenuItem& it)
{
    // A separator returns early, so its text, command and value never enter the snapshot and the
    // expected lists can write a plain "-".
    if (it.flags & MF_SEPARATOR)
        return "-";
    std::string s = it.text;
    s += "|";
    // The name comes from a reverse lookup: the table ends at a null name, an entry's id is a
    // pointer that may be null, and command 0 counts as no command. The bar's own entries match
    // nothing here, which is why "Game||>" is empty between its bars.
    for (const CommandEntry* e = commandTable; e->name; ++e)
        if (e->id && *e->id == it.command && it.command)
            s += e->name;
    // A value that stands for a text is shown as that text, as in "Config,useBanners=0"; otherwise
    // the number is printed, as in "RequestQuitApp,0". The number is left out when the item has no
    // command.
    if (const char* t = commandText(it.value))
        s += std::string(",") + t;
    else if (it.command)
        s += "," + std::to_string((long)it.value);
    s += "|";
    // The letters are added in a fixed order, so a ticked and disabled item reads "cx" and never
    // "xc".
    if (it.flags & MF_CHECKED)
        s += "c";
    if (it.flags & MF_DISABLED)
        s += "x";
    if (it.flags & (MF_HAS_CHILD | MF_DYNAMIC_CHILD))
        s += ">";
    return s;
}

// Tests existence only (F_OK), so a file that cannot be read still counts as there.
bool fileExistsAt(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// A null menu gives an empty vector, so a builder that returns nothing shows up as a failed
// comparison instead of a crash.
std::vector<std::string> snapshot(MenuGump* m)
{
    std::vector<std::string> out;
    for (int i = 0; m && i < m->numItems; ++i)
        out.push_back(snapshotItem(m->items[i]));
    return out;
}

// Fixture for tests that work on global state: mode flags, players, alliances, the fort list and
// the base paths. SetUp puts these in a known state and TearDown undoes what the tests change, so
// the tests do not depend on their order.
class MenuBarTest : public PageTest {
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        resetModes();
        createPlayers();
        // The expected View menus are written for this setting: with banners on, the ownership
        // entry is ticked and posts "useBanners=0".
        theConfiguration.appendText("useBanners = \"1\"");
        theConfiguration.appendText("helpWord = \"Help\"");
        // Kept as string copies, because some tests point both base paths at their temporary
        // directory and TearDown has to put the old ones back.
        savedBase1 = getBasePath();
        savedBase2 = getBasePath2();
    }
    void TearDown() override
    {
        closeMenuBar();
        resetModes();
        // Ids run from 1 to MAX_PLAYERS - 1, and an id without a player is skipped. Clearing
        // subId, flags and name keeps a player set up by one test out of the player lists of the
        // next.
        for (int id = 1; id < MAX_PLAYERS; ++id)
            if (Player* p = getPlayer(id)) {
                p->subId = 0;
                p->flags = 0;
                p->name[0] = 0;
            }
        memset(allianceMatrix, 0, sizeof allianceMatrix);
        clearFortList();
        setBasePath1(savedBase1.c_str());
        setBasePath2(savedBase2.c_str());
        PageTest::TearDown();
    }
    std::string savedBase1, savedBase2;
    // Also called between the rows of the table tests, since a flag left over from one row would
    // add or remove entries in the next. A new mode flag that affects the menus belongs here too.
    static void resetModes()
    {
        inFortMode = inBattleMode = inMetamapMode = inEditorMode = inSingle = inMission = 0;
        userCheat = 0;
    }
    // Builds a menu, copies its entries into strings and kills it, so the result outlives the
    // gump. The snapshot has to come before the kill because it reads the menu's items.
    std::vector<std::string> built(MenuGump* (*build)())
    {
        MenuGump* m = build();
        std::vector<std::string> s = snapshot(m);
        if (m)
            m->kill();
        // Flushed after each build, so killed menus do not pile up while a test walks through its
        // modes.
        Gump::flushKillList();
        return s;
    }
};

}  // namespace

// Each row sets the mode flags and compares both menus entry by entry, so the order, separators,
// posted values and ticks are all pinned. Changing a menu's wording or order means changing the
// rows here.
TEST_F(MenuBarTest, TheGameAndViewMenusOfEachMode)
{
    struct Case {
        const char* mode;
        int fort, battle, meta, edit, single;
        std::vector<std::string> game, view;
    } cases[] = {
        {"fort", 1, 0, 0, 0, 0,
         {"Quit Game|RequestQuitApp,0|"},
         {"Hide buildings - ~iF2~.|ToggleHideBuildings,0|", "Hide/Show chat - ~iF3~.|ToggleBottomGump,2|",
          "View Home Temple - ~iF4~.|ViewHome,0|", "View Your Priest - ~iF5~.|ViewPriest,1|",
          "View Knowledge - ~iF6~.|ShowTechnology,0|", "Hide Island Ownership - ~iF7~.|Config,useBanners=0|c",
          "View Player List - ~iF9~.|ShowPlayerList,1|"}},
        {"edit", 1, 0, 0, 1, 1,
         {"Test Battle|TestBattle,0|", "-", "Main Menu|Tell,LeaveEditMode|", "-", "Quit Game|RequestQuitApp,0|"},
         {"Hide buildings - ~iF2~.|ToggleHideBuildings,0|", "View Home Temple - ~iF4~.|ViewHome,0|",
          "View Your Priest - ~iF5~.|ViewPriest,1|", "Hide Island Ownership - ~iF7~.|Config,useBanners=0|c",
          "View Player List - ~iF9~.|ShowPlayerList,1|"}},
        {"single", 0, 1, 0, 0, 1,
         {"Review Mission Objectives - ~iF8~.|MissionReview,0|", "-", "Restart Mission|MissionRestart,0|",
          "Leave Mission|MissionAbort,0|", "-", "Quit Game|RequestQuitApp,0|"},
         {"Hide buildings - ~iF2~.|ToggleHideBuildings,0|", "View Home Temple - ~iF4~.|ViewHome,0|",
          "View Your Priest - ~iF5~.|ViewPriest,1|", "View Knowledge - ~iF6~.|ShowTechnology,0|",
          "Hide Island Ownership - ~iF7~.|Config,useBanners=0|c",
          "Review Mission Objectives - ~iF8~.|MissionReview,0|", "View Player List - ~iF9~.|ShowPlayerList,1|"}},
        {"battle", 0, 1, 0, 0, 0,
         {"Leave Battle Honorably|Tell,LeaveNormal|", "Declare a Draw|DeclareDraw,0|cx", "-",
          "Quit Game|RequestQuitApp,0|"},
         {"Hide buildings - ~iF2~.|ToggleHideBuildings,0|", "Hide/Show chat - ~iF3~.|ToggleBottomGump,2|",
          "View Home Temple - ~iF4~.|ViewHome,0|", "View Your Priest - ~iF5~.|ViewPriest,1|",
          "View Knowledge - ~iF6~.|ShowTechnology,0|", "Hide Island Ownership - ~iF7~.|Config,useBanners=0|c",
          "View Player List - ~iF9~.|ShowPlayerList,1|"}},
        {"meta", 0, 0, 1, 0, 0,
         {"Main Menu|LeaveBattle,1|", "-", "Quit Game|RequestQuitApp,0|"},
         {"Hide/Show chat - ~iF3~.|ToggleBottomGump,2|", "Refresh Zones|MetaRefresh,0|"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        inFortMode = c.fort;
        inBattleMode = c.battle;
        inMetamapMode = c.meta;
        inEditorMode = c.edit;
        // A single player row outside the editor is a mission, so both flags are set. The edit row
        // has single = 1 and edit = 1: this line gives 0 to both, then the next step sets inSingle
        // alone, leaving the editor without a mission.
        inSingle = inMission = c.single && !c.edit;
        if (c.edit)
            inSingle = 1;
        setMyPlayerId(1, 1);
        // Set for every row, but it shows only in the battle row, where "Declare a Draw" comes out
        // ticked and disabled ("cx").
        getPlayer(1)->flags = PF_DRAW_OFFERED;
        EXPECT_EQ(built(buildGameMenu), c.game);
        EXPECT_EQ(built(buildViewMenu), c.view);
        resetModes();
    }
}

// The rows differ in which menus the bar holds: Edit appears with the editor flag, Players with
// the battle flag. Cheat appears in the row that has battle, single and cheat together.
TEST_F(MenuBarTest, TheBarHoldsTheMenusOfTheModeAndOnlyOneIsOpen)
{
    struct Case {
        int edit, battle, single, cheat;
        std::vector<std::string> entries;
    } cases[] = {
        {0, 0, 0, 0, {"Game||>", "View||>", "Options||>", "Help||>"}},
        {1, 0, 1, 0, {"Game||>", "Edit||>", "View||>", "Options||>", "Help||>"}},
        {0, 1, 0, 0, {"Game||>", "View||>", "Options||>", "Players||>", "Help||>"}},
        {0, 1, 1, 1, {"Game||>", "View||>", "Options||>", "Players||>", "Help||>", "Cheat||>"}},
        {0, 0, 0, 1, {"Game||>", "View||>", "Options||>", "Help||>"}},  // cheat mode alone: no Cheat
    };
    for (const Case& c : cases) {
        // The four flags are printed side by side, so a failure in the cheat battle row is
        // labelled "0111".
        SCOPED_TRACE(testing::Message() << c.edit << c.battle << c.single << c.cheat);
        inEditorMode = c.edit;
        inBattleMode = c.battle;
        inSingle = c.single;
        userCheat = c.cheat ? userCheatAccessCode : 0;
        openMenuBar();
        // The serial is kept rather than a pointer, because the first bar is dead after the second
        // opening and only a lookup by serial can still be asked about it.
        int first = menuBarSerial;
        ASSERT_TRUE(menuBarOpen());
        auto* bar = dynamic_cast<MenuGump*>(Gump::bySerial(menuBarSerial));
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(snapshot(bar), c.entries);
        // Opening again kills the open bar first.
        openMenuBar();
        EXPECT_NE(menuBarSerial, first);
        // The old serial must already find nothing here, before this test itself flushes the kill
        // list.
        EXPECT_EQ(Gump::bySerial(first), nullptr);
        closeMenuBar();
        EXPECT_FALSE(menuBarOpen());
        Gump::flushKillList();
        resetModes();
    }
}

TEST_F(MenuBarTest, ThePlayersMenuAndAPlayersOwnMenuInABattle)
{
    inBattleMode = 1;
    setMyPlayerId(1, 1);
    Player* me = getPlayer(1);
    Player* other = getPlayer(2);
    // The subId (501, 502) differs from the player id (1, 2) on purpose of the checks below:
    // showPlayerMenu is called with 502, while the items it builds post player id 2.
    me->subId = 501;
    snprintf(me->name, sizeof me->name, "Me");
    me->flags = PF_LOGGED_IN;
    other->subId = 502;
    snprintf(other->name, sizeof other->name, "Ra~rven");
    other->flags = PF_LOGGED_IN;
    allianceMatrix[2][1] = 1;  // one way: 2 holds 1 as ally
    setMoney(1, 500.0f);

    MenuGump* menu = showPlayerMenu(502);
    ASSERT_NE(menu, nullptr);
    std::vector<std::string> items = snapshot(menu);
    // The title holds the name as text: its '~' is doubled.
    ASSERT_NE(menu->titleGump, nullptr);
    // The entries are searched for anywhere in the menu, so this test pins their text, command and
    // flags but not their place or the other items.
    bool find = false, send = false, request = false;
    for (const std::string& s : items) {
        find = find || s == "Find Priest!|ViewPriest,2|x";  // no priest on this board: out
        send = send || s == "Send ~r1000~[IfortGump.3]|SendBucks,2|";  // red but enabled below 1000
        request = request || s == "Request Alliance|RequestAlliance,2|";
    }
    EXPECT_TRUE(find);
    EXPECT_TRUE(send);
    EXPECT_TRUE(request);
    menu->kill();
    // Allied: the break item, enabled by the battle option.
    allianceMatrix[1][2] = 1;
    // With the option at 0 the break item is still listed but disabled, hence the "x" in the text
    // looked for below.
    globalBattleOptions[BO_BREAKABLE_ALLIANCES] = 0;
    menu = showPlayerMenu(502);
    bool breakDisabled = false;
    for (const std::string& s : snapshot(menu))
        breakDisabled = breakDisabled || s == "Break Alliance|BreakAlliance,2|x";
    EXPECT_TRUE(breakDisabled);
    menu->kill();
    EXPECT_EQ(showPlayerMenu(999), nullptr) << "not a player of this game";

    // The two entries answer to the two players given a subId and PF_LOGGED_IN above.
    MenuGump* list = buildPlayersMenu(false);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->numItems, 2);
    EXPECT_TRUE(list->items[1].flags & MF_CHECKED);
    list->kill();
    // inBattleMode is still 1 here, so the null result shows that the metamap flag wins over the
    // battle flag.
    inMetamapMode = 1;
    EXPECT_EQ(buildPlayersMenu(false), nullptr);
    // The fixture's TearDown does not touch the battle options, so the test restores the one it
    // changed.
    resetGlobalBattleOptions();
    Gump::flushKillList();
}

// Seven major ranks of five steps make 35 levels; counted from 0, the highest is 7 * 5 - 1 = 34.
TEST_F(MenuBarTest, TheRankStopsAtSevenMajorRanksOfFiveSteps)
{
    EXPECT_EQ(maxMinor(), 5);
    EXPECT_EQ(majorRankCount(), 7);
    EXPECT_EQ(maxRankLevel(), 34);
}

TEST_F(MenuBarTest, AFortListHoldsAtMostFiftyFortsWithTheirFlags)
{
    // Both base paths point at the test's own directory, so forts lying in the real data
    // directories cannot enter the counts.
    setBasePath1(dir.path.c_str());
    setBasePath2(dir.path.c_str());
    theConfiguration.appendText("fortSpec = \"forts/{local.1}.frt\"");
    // Sixty files that are no forts: each fails to open (kind 0).
    for (int i = 0; i < 60; ++i)
        dir.write("forts/Fort" + std::to_string(100 + i) + ".frt", "not a fort");
    clearFortList();
    fortListDirty = 1;
    // Sixty files match the pattern, yet the returned count stops at FORT_LIST_MAX.
    EXPECT_EQ(buildFortList(0), FORT_LIST_MAX);
    for (int i = 0; i < fortListCount(); ++i)
        EXPECT_EQ(fortListFlags(i) & FORT_OPEN_FAILED, FORT_OPEN_FAILED) << fortListName(i);
    EXPECT_EQ(buildFortList(2), 0) << "no edited forts among them";
    // The entries: red names, ReadFort with the name, the current one checked.
    buildFortList(0);
    // Entry 3 becomes the current fort, so below it must carry the tick while its neighbour, entry
    // 4, must not.
    snprintf(curFort, sizeof curFort, "%s", fortListName(3));
    // The entries go into the menu begun here, and endMenu hands it over, so addFortListEntry has
    // to be called between the two.
    beginPopupMenu(0);
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(addFortListEntry(i));
    // The first index past the end is refused and adds nothing, which the count of ten below
    // confirms.
    EXPECT_FALSE(addFortListEntry(FORT_LIST_MAX));
    MenuGump* m = endMenu();
    ASSERT_EQ(m->numItems, 10);
    EXPECT_EQ(std::string(m->items[3].text), std::string("~r") + fortListName(3));
    EXPECT_TRUE(m->items[3].flags & MF_CHECKED);
    EXPECT_FALSE(m->items[4].flags & MF_CHECKED);
    EXPECT_EQ(m->items[3].command, Cmd::ReadFort);
    EXPECT_STREQ(commandText(m->items[3].value), fortListName(3));
    m->kill();
    // curFort is global and not cleared by TearDown, so it is emptied by hand.
    curFort[0] = 0;
}

TEST_F(MenuBarTest, APurgePatternThatWouldMatchEveryFileIsRefused)
{
    struct Case {
        const char* pattern;
        bool safe;
    } cases[] = {{"", false}, {"*", false}, {"*.*", false}, {"d/forts/archive/*", false},
                 {"d/forts/archive/*.*.old", true}, {"*.old", true}};
    for (const Case& c : cases)
        EXPECT_EQ(isPurgePatternSafe(c.pattern), c.safe) << c.pattern;

    // The purge really deletes files, so the base paths must lead to the temporary directory
    // before it is called.
    setBasePath1(dir.path.c_str());
    setBasePath2(dir.path.c_str());
    dir.write("archive/Home.1.old", "x");
    dir.write("archive/Home.frt", "keep");
    // "Home.1.old" fits this form with "Home" and "1" in the two fields and is deleted; "Home.frt"
    // lacks the ".old" ending and stays.
    theConfiguration.appendText("ArchiveFortSpec = \"archive/{local.1}.{local.2}.old\"");
    purgeArchivedForts();
    EXPECT_FALSE(fileExistsAt(dir.path + "/archive/Home.1.old"));
    EXPECT_TRUE(fileExistsAt(dir.path + "/archive/Home.frt"));
    // The spec now ends in a bare star, one of the refused forms. The purge must leave the file
    // alone and report an error, and the capture is created before the call so that it sees the
    // message.
    theConfiguration.set("ArchiveFortSpec", "archive/*");
    TraceCapture trace;
    purgeArchivedForts();
    EXPECT_TRUE(fileExistsAt(dir.path + "/archive/Home.frt"));
    EXPECT_NE(trace.text().find("ERROR in purgeArchivedForts"), std::string::npos);
}

// Every command that a page of the data set or a menu of the bar posts is
// taken by the command chain, by a gump that listens for it, or is one that
// no handler takes by design.
TEST_F(MenuBarTest, EveryCommandAPageOrMenuPostsHasATaker)
{
    // Names from the pages and from the menus are gathered in one set, so a command posted in many
    // places is checked once.
    std::set<std::string> used;
    std::ifstream in(std::string(QM_BUILD_DIR) + "/d/missions/tell.txt");
    // Without this check a missing file would add no names, and the pages would pass untested.
    ASSERT_TRUE(in.good());
    std::string line;
    // Captures the word after the first comma of a directive: "$Button=Quit,RequestQuitApp" gives
    // "RequestQuitApp". A line may hold several directives, so the loop below walks through all
    // matches.
    std::regex directive(R"(\$(?:Button|ButtonInstant|Menu|Timeout|OnExit)=[^,]*,([A-Za-z]+))");
    while (std::getline(in, line))
        for (auto it = std::sregex_iterator(line.begin(), line.end(), directive); it != std::sregex_iterator(); ++it)
            used.insert((*it)[1]);
    std::vector<MenuGump* (*)()> builders = {buildGameMenu, buildEditMenu, buildViewMenu, buildOptionsMenu};
    // Mode 0 leaves every flag clear; 1, 2 and 3 stand for editor, battle and metamap. A builder
    // may return null in some mode, which the loops below allow for.
    for (int mode = 0; mode < 4; ++mode) {
        resetModes();
        inEditorMode = mode == 1;
        inBattleMode = mode == 2;
        inMetamapMode = mode == 3;
        for (auto build : builders) {
            MenuGump* m = build();
            for (int i = 0; m && i < m->numItems; ++i)
                for (const CommandEntry* e = commandTable; e->name; ++e)
                    if (e->id && *e->id == m->items[i].command && m->items[i].command)
                        used.insert(e->name);
            if (m)
                m->kill();
        }
    }
    resetModes();
    Gump::flushKillList();
    // Taken by gumps (the dialogs and options screens) or by other modules'
    // handlers that are not in this chain (the mission guide takes the
    // Mission commands before the chain), or by nobody by design.
    const std::set<std::string> elsewhere = {
        "DoNothing",     "TestBattle",      "MissionReview",  "MissionRestart", "MissionAbort",
        "MissionBegin",  "MissionFork",     "MissionEnd",
        "ToggleBottomGump", "BadgeSelect",  "Capture",        "Ascend",
        "ChalSailPos",   "Salvage",         "SetOwner",       "UpdateMultiplayerOptions"};
    for (const std::string& name : used) {
        // The 64-bit result keeps a negative answer for an unknown name apart from ids that use
        // all 32 bits; the id is cast down only after that check.
        int64_t id = findCommandId(name.c_str());
        ASSERT_GE(id, 0) << name;
        bool squidAimed = ((uint32_t)id & EVENT_SQUID_COMMAND) != 0;  // the squid of param2 takes it
        EXPECT_TRUE(chainHandles((uint32_t)id) || squidAimed || elsewhere.count(name)) << name << " has no handler";
    }
}
