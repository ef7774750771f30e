// The priest's build entries: their texts and prices, which pieces are
// offered and enabled by technology, temple and altar, and what choosing one
// does (the piece on the cursor, or a page saying why not).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/money.h"
#include "gumps/MenuGump.h"
#include "net/battleOptions.h"
#include "priestFixture.h"
#include "screens/buildMenu.h"
#include "screens/commandTable.h"
#include "screens/cursor.h"
#include "screens/ui.h"
#include "shell/config.h"
#include "world/worldServices.h"

namespace {

// Builds the priest's menu or calls buildFortPiece directly, then checks the resulting items, the
// cursor and the last page shown. SetUp adds priced and themed types to those of the base fixture,
// gives player 1 limited money and no temple, and places one priest for that player. Each test
// then changes technology, temple, altar or mode and builds a new menu, since a menu shows the
// state at the time it was built. Most of that state is global, so TearDown puts back the options
// and core data and resets the mode, money and cursor.
class PriestMenuTest : public PriestWorldTest {
protected:
    void SetUp() override
    {
        PriestWorldTest::SetUp();
        freeAllGumps();  // what an earlier test left
        initGumps();
        // Descriptions are read through the configuration.
        theConfiguration.clear();
        theConfiguration.appendText("menuTest = 1\r\n");
        // Copied before a test can exclude a type, which writes into these options.
        memcpy(savedOptions, globalBattleOptions, sizeof savedOptions);
        setAllTypesAllowed(1);
        savedCoreData = _myCoreData;
        core = CoreData();
        // Tests set the altar level through core. The pointer must be put back in TearDown,
        // because core goes away with the fixture.
        _myCoreData = &core;
        inEditorMode = 0;
        struct Piece {
            int type;
            const char* name;
            float cost;
            int theme;
            uint32_t genus;
        } pieces[] = {
            {TYPE_WIND_VORTEX, "Wind Temple", 0, THEME_WIND, gVORTEX},
            {TYPE_RAIN_VORTEX, "Rain Temple", 0, THEME_RAIN, gVORTEX},
            {TYPE_THUNDER_VORTEX, "Thunder Temple", 0, THEME_THUNDER, gVORTEX},
            {TYPE_SUN_FACTORY, "Sun Workshop", 300, THEME_SUN, gFACTORY},
            {TYPE_WIND_FACTORY, "Wind Workshop", 450.75f, THEME_WIND, gFACTORY},
            {TYPE_RAIN_FACTORY, "Rain Workshop", 300, THEME_RAIN, gFACTORY},
            {TYPE_THUNDER_FACTORY, "Thunder Workshop", 2000, THEME_THUNDER, gFACTORY},
            {TYPE_OUTPOST, "Outpost", 250, THEME_NONE, 0},
            {TYPE_WIND_ARCHER, "Wind Archer", 100, THEME_WIND, gEMPLACEMENT},
            {TYPE_RAIN_BATTERY, "Rain Battery", 100, THEME_RAIN, gBATTERY_GROUP},
        };
        for (const Piece& p : pieces) {
            VeltType& t = defineType(p.type, p.genus, 1, 1);
            snprintf(t.description, sizeof t.description, "%s", p.name);
            t.cost = p.cost;
            // The theme links a workshop to learned pieces: a wind archer enables the wind
            // workshop.
            t.theme = p.theme;
        }
        VeltType& dais = *getType(TYPE_DAIS);
        // The text has no level in it; the menu code adds that, as in "Build Level 3 Altar".
        snprintf(dais.description, sizeof dais.description, "Altar");
        dais.cost = 1000;
        // Enough for the workshops at 300 and 450.75, but not for the altar at 1000 or the
        // workshop at 2000, so both price colours occur.
        setMoney(1, 500);
        getPlayer(1)->setTempleSids(0, 0);
        // The factory must be in place before createPlayerSquid makes a squid of this type.
        defineType(TYPE_PLAYER, 0, 1, 1).factory = &squidFactory<PlayerSquid>;
        getPlayer(1)->playerSquidSid = createPlayerSquid(1);
        priest = makePriest(20, 20, 1);
    }
    void TearDown() override
    {
        // Cancelled before the cursor state is overwritten, since the plain reset would only
        // forget the piece.
        cancelCursorPiece();
        theCursor = CursorState();
        freeAllGumps();
        theConfiguration.clear();
        memcpy(globalBattleOptions, savedOptions, sizeof savedOptions);
        setAllTypesAllowed(1);
        _myCoreData = savedCoreData;
        inEditorMode = 0;
        setMoney(1, 0);
        PriestWorldTest::TearDown();
    }
    // The priest's context menu as built now.
    MenuGump* priestMenu()
    {
        beginMenu();
        priest->buildMenu();
        return endMenu();
    }
    // A menu item keeps 39 characters of its text (its mark-up runs hold it all).
    static std::string kept(const std::string& text) { return text.substr(0, MENU_ITEM_TEXT_LEN - 1); }
    // Both sides are compared in cut form. The price still counts: in "Build Thunder Workshop for
    // ~r2000" it ends at character 33, within the 39 kept. A null menu or an unknown text gives
    // -1.
    static int find(MenuGump* m, const std::string& text)
    {
        for (int i = 0; m && i < m->numItems; ++i)
            if (kept(text) == m->items[i].text)
                return i;
        return -1;
    }
    // Null means that the entry is missing or that its child is no menu, so tests use it to show
    // that a submenu is not offered.
    static MenuGump* submenu(MenuGump* m, const std::string& text)
    {
        int i = find(m, text);
        return i < 0 ? nullptr : dynamic_cast<MenuGump*>(m->itemChild(i));
    }
    // A missing entry (-1) counts as not enabled, so the result of find can be passed straight in.
    // Where greyed and absent must be told apart, check the index first, as is done for the temple
    // entry.
    static bool enabled(MenuGump* m, int i) { return i >= 0 && !(m->items[i].flags & MF_DISABLED); }

    Priest* priest = nullptr;
    uint8_t savedOptions[BATTLE_OPTIONS_SIZE] = {};
    CoreData core;
    CoreData* savedCoreData = nullptr;
};

TEST_F(PriestMenuTest, EntriesShowThePriceInRedOnlyWhenItCannotBePaid)
{
    // The entry names the next level, so 2 here gives "Level 3" in the case below.
    core.altarLevel = 2;
    // Excluding a type greys its entry, while setTypeAllowed with 0, used further down, removes
    // the entry.
    excludeType(globalBattleOptions, TYPE_RAIN_FACTORY);
    struct Case {
        int type, disabled;
        const char* text;
        bool enabled;
    } cases[] = {
        {TYPE_SUN_FACTORY, 0, "Build Sun Workshop for 300~[IfortGump.3]", true},
        {TYPE_WIND_FACTORY, 0, "Build Wind Workshop for 450~[IfortGump.3]", true},  // truncated
        {TYPE_THUNDER_FACTORY, 0, "Build Thunder Workshop for ~r2000~[IfortGump.3]", true},  // red, still enabled
        {TYPE_WIND_VORTEX, 0, "Build Wind Temple", true},  // no price at cost 0
        {TYPE_WIND_VORTEX, 1, "Build Wind Temple", false},
        {TYPE_DAIS, 0, "Build Level 3 Altar for ~r1000~[IfortGump.3]", true},
        {TYPE_RAIN_FACTORY, 0, "Build Rain Workshop for 300~[IfortGump.3]", false},  // excluded: listed, greyed
    };
    for (const Case& c : cases) {
        beginMenu();
        addBuildMenuItem(c.type, c.disabled, priest->getSid());
        MenuGump* m = endMenu();
        ASSERT_EQ(m->numItems, 1) << c.text;
        EXPECT_EQ(m->items[0].text, kept(c.text));
        char full[256];
        // The item keeps only the cut text, so the full one is asked for separately. The third
        // argument says whether the price can be paid, taken here from the red mark in the
        // expected text.
        buildMenuItemText(c.type, strstr(c.text, "~r") ? 0 : 1, full, sizeof full);
        EXPECT_STREQ(full, c.text);
        EXPECT_EQ(enabled(m, 0), c.enabled) << c.text;
        EXPECT_EQ(m->items[0].command, (uint32_t)Cmd::BuildFortPiece);
        // The type sits above bit 16 and the sid in the low 16 bits: type 5 with sid 7 would give
        // 0x50007.
        EXPECT_EQ(m->items[0].value, ((intptr_t)c.type << 16) | priest->getSid());
        m->kill();
    }
    // In edit mode every price can be paid; a type the game does not allow
    // is not listed at all.
    inEditorMode = 1;
    beginMenu();
    addBuildMenuItem(TYPE_THUNDER_FACTORY, 0, priest->getSid());
    // Two entries are requested but one item is expected, because the outpost is switched off
    // before its request.
    setTypeAllowed(TYPE_OUTPOST, 0);
    addBuildMenuItem(TYPE_OUTPOST, 0, priest->getSid());
    MenuGump* m = endMenu();
    ASSERT_EQ(m->numItems, 1);
    EXPECT_EQ(m->items[0].text, kept("Build Thunder Workshop for 2000~[IfortGump.3]"));
}

TEST_F(PriestMenuTest, WorkshopsAreEnabledByTheKnowledgeOfTheirElement)
{
    struct Case {
        int learned;  // 0: nothing
        bool sun, wind, rain, thunder;
    } cases[] = {
        {0, false, false, false, false},
        {TYPE_WIND_ARCHER, false, true, false, false},
        {TYPE_RAIN_BATTERY, false, false, false, false},  // a battery is no knowledge of its element
        {TECH_TYPE, true, false, false, false},            // the fixture's sun cannon
    };
    // Without this theme, learning the cannon would not count as knowledge of the sun.
    getType(TECH_TYPE)->theme = THEME_SUN;
    for (const Case& c : cases) {
        // Knowledge adds up. Without clearing, the wind archer of the second case would still
        // enable the wind workshop in the third.
        clearTechnology(1);
        if (c.learned)
            learnTechnologyFor(1, c.learned);
        MenuGump* menu = priestMenu();
        MenuGump* construct = submenu(menu, "Construct~.");
        ASSERT_NE(construct, nullptr) << c.learned;
        // This holds with nothing learned too: the submenu stays open to the player and only its
        // workshops are greyed.
        EXPECT_TRUE(enabled(menu, find(menu, "Construct~.")));
        MenuGump* shops = submenu(construct, "Workshop");
        ASSERT_NE(shops, nullptr);
        // All four are listed in each case, whatever was learned.
        ASSERT_EQ(shops->numItems, 4);
        EXPECT_EQ(enabled(shops, find(shops, "Build Sun Workshop for 300~[IfortGump.3]")), c.sun) << c.learned;
        EXPECT_EQ(enabled(shops, find(shops, "Build Wind Workshop for 450~[IfortGump.3]")), c.wind) << c.learned;
        EXPECT_EQ(enabled(shops, find(shops, "Build Rain Workshop for 300~[IfortGump.3]")), c.rain) << c.learned;
        // The red price does not grey this entry; it is greyed because no case teaches a thunder
        // piece.
        EXPECT_EQ(enabled(shops, find(shops, "Build Thunder Workshop for ~r2000~[IfortGump.3]")), c.thunder)
            << c.learned;
        menu->kill();
        // Empties the kill list before the next case builds its menu.
        Gump::flushKillList();
    }
}

TEST_F(PriestMenuTest, TheConstructMenuOffersTemplesOutpostAndAltarByTheRules)
{
    MenuGump* menu = priestMenu();
    MenuGump* construct = submenu(menu, "Construct~.");
    ASSERT_NE(construct, nullptr);
    MenuGump* temples = submenu(construct, "Temple");
    ASSERT_NE(temples, nullptr);
    EXPECT_EQ(temples->numItems, 3);
    EXPECT_GE(find(construct, "Build Outpost for 250~[IfortGump.3]"), 0);
    // Enabled although 500 does not cover the price: a price that is too high only turns red, and
    // the refusal comes when the entry is chosen.
    EXPECT_TRUE(enabled(construct, find(construct, "Build Level 1 Altar for ~r1000~[IfortGump.3]")));
    EXPECT_GE(find(menu, "Pray~."), 0);
    EXPECT_GE(find(menu, "View Learned Knowledge"), 0);

    // A temple built: the temples are greyed; single play: no outpost, no
    // prayer; outside a battle: no workshops.
    getPlayer(1)->setTempleSids(priest->getSid(), 0);
    // The altar entry, enabled above while this was 0, is expected to be greyed below.
    getPlayer(1)->firstAltarSid = priest->getSid();
    inSingle = 1;
    inBattleMode = 0;
    menu = priestMenu();
    construct = submenu(menu, "Construct~.");
    ASSERT_NE(construct, nullptr);
    // The greyed entry carries "~x" before its name, so a search for plain "Temple" would not find
    // it.
    int t = find(construct, "~xTemple");
    ASSERT_GE(t, 0);
    EXPECT_FALSE(enabled(construct, t));
    EXPECT_EQ(find(construct, "Build Outpost for 250~[IfortGump.3]"), -1);
    EXPECT_EQ(submenu(construct, "Workshop"), nullptr);
    EXPECT_FALSE(enabled(construct, find(construct, "Build Level 1 Altar for ~r1000~[IfortGump.3]")));
    EXPECT_EQ(find(menu, "Pray~."), -1);
    getPlayer(1)->firstAltarSid = 0;
    inSingle = 0;

    // Someone else's priest offers none of it.
    Priest* other = makePriest(30, 30, 2);
    // Built by hand, because priestMenu asks the fixture's own priest.
    beginMenu();
    other->buildMenu();
    MenuGump* theirs = endMenu();
    EXPECT_EQ(find(theirs, "Construct~."), -1);
}

TEST_F(PriestMenuTest, ChoosingAnEntryPutsThePieceOnTheCursorOrSaysWhyNot)
{
    getType(TECH_TYPE)->theme = THEME_SUN;
    int sid = priest->getSid();
    struct Case {
        int type;
        int learned;
        bool edit;
        const char* page;  // null: picked up
    } cases[] = {
        {TYPE_SUN_FACTORY, 0, false, "NoTechTheme"},
        {TYPE_THUNDER_FACTORY, TYPE_WIND_ARCHER, false, "NoTechTheme"},  // knowledge of another element
        {TYPE_SUN_FACTORY, TECH_TYPE, false, nullptr},
        {TYPE_DAIS, 0, false, "BuildNoBucks"},
        {TYPE_DAIS, 0, true, nullptr},           // edit mode: neither check
        {TYPE_SUN_FACTORY, 0, true, nullptr},
        {TYPE_WIND_VORTEX, 0, false, nullptr},   // costs nothing
    };
    // Lowered from 2000 to below the player's 500, so that money cannot be the reason for the
    // refusal and the page must come from the missing knowledge.
    getType(TYPE_THUNDER_FACTORY)->cost = 10;
    for (const Case& c : cases) {
        cancelCursorPiece();
        clearTechnology(1);
        if (c.learned)
            learnTechnologyFor(1, c.learned);
        inEditorMode = c.edit ? 1 : 0;
        // The first two cases expect the same page; without another one in between, the second
        // could pass on the page left by the first.
        tell("BLANKER");  // any other page name first
        buildFortPiece(c.type, sid);
        // A picked-up piece is a squid contained in the priest, and its sid is what the cursor
        // holds. A refusal must leave neither behind.
        int content = findContained(sid, 0x20, c.type, 0);
        if (c.page) {
            EXPECT_STREQ(lastPageName(), c.page) << c.type;
            EXPECT_EQ(content, 0) << c.type;
            EXPECT_EQ(theCursor.holder, 0) << c.type;
            continue;
        }
        ASSERT_NE(content, 0) << c.type;
        EXPECT_EQ(theCursor.holder, content);
        EXPECT_EQ(theCursor.type, c.type);
        // Bits 0x100, 0x40 and 0x20 must all be set; other flags are not checked.
        EXPECT_EQ(theCursor.flags & 0x160, 0x160);
        // Put back, the content is gone again.
        cancelCursorPiece();
        Gump::flushKillList();
    }
    inEditorMode = 0;
    // Bad parameters from a command: nothing happens.
    cancelCursorPiece();
    // The type is tried at 0 and past the table, then the sid in the same way. The sid calls use
    // the wind temple because it is free and needs no knowledge, so neither of those checks can be
    // what stops them.
    buildFortPiece(0, sid);
    buildFortPiece(NUM_TYPES + 5, sid);
    buildFortPiece(TYPE_WIND_VORTEX, 0);
    buildFortPiece(TYPE_WIND_VORTEX, NUM_SQUIDS + 3);
    EXPECT_EQ(theCursor.holder, 0);
}

}  // namespace
