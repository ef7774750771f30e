// The Options menu: which entries each mode offers, what its switches assign
// and which volume level is checked.
#include <string>

#include "display/Screen.h"
#include "screens/commands.h"
#include "screens/menus.h"
#include "tests/screens/pageFixture.h"

namespace {

// Builds the Options menu under chosen global state and inspects its items without drawing or
// clicking. Each test sets the mode globals or configuration keys first, since the menu is built
// from them, then calls buildOptionsMenu and looks entries up by command and parameter through
// find. The fixture clears the modes around each test and puts the screen flags back, so no test
// inherits another's mode.
class OptionsMenuTest : public PageTest {
protected:
    void SetUp() override
    {
        // The base set-up runs first, so the flags saved next are those it leaves; TearDown undoes
        // this in reverse order.
        PageTest::SetUp();
        savedFlags = screenModeFlags;
        inBattleMode = inEditorMode = inSingle = 0;
    }
    void TearDown() override
    {
        screenModeFlags = savedFlags;
        inBattleMode = inEditorMode = inSingle = 0;
        PageTest::TearDown();
    }
    // The item with this command and text (or number) parameter, or null.
    static const MenuItem* find(const MenuGump* m, uint32_t command, const char* text, intptr_t number = 0)
    {
        for (int i = 0; i < m->numItems; ++i) {
            const MenuItem& it = m->items[i];
            if (it.command != command)
                continue;
            // An item without command text gives null here and must not reach the std::string
            // constructor.
            const char* t = commandText(it.value);
            if (text ? (t && std::string(t) == text) : it.value == number)
                return &it;
        }
        return nullptr;
    }
    uint32_t savedFlags = 0;
};

TEST_F(OptionsMenuTest, EachModeOffersItsEntries)
{
    // Battle alone offers the snap entry but no pause; battle with single, or the editor alone,
    // offers both.
    struct Case {
        uint32_t screen;
        int battle, editor, single;
        bool fullScreenEntry, adjustEntries, snapEntry, pauseEntry;
    } cases[] = {
        {0, 0, 0, 0, true, false, false, false},
        {SM_DIRECT_DRAW, 0, 0, 0, false, true, false, false},
        {0, 1, 0, 0, true, false, true, false},
        {0, 1, 0, 1, true, false, true, true},
        {0, 0, 1, 0, true, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.screen << c.battle << c.editor << c.single);
        screenModeFlags = c.screen;
        inBattleMode = c.battle;
        inEditorMode = c.editor;
        inSingle = c.single;
        MenuGump* m = buildOptionsMenu();
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(find(m, Cmd::Tell, "DirectDrawManager") != nullptr, c.fullScreenEntry);
        EXPECT_EQ(find(m, Cmd::Tell, "AdjustDirectDraw") != nullptr, c.adjustEntries);
        EXPECT_EQ(find(m, Cmd::ScreenModeAbsChange, nullptr, 10) != nullptr, c.adjustEntries);
        // The switch's text depends on the key's present value, which this test doesn't set, so
        // either form counts.
        bool snap = find(m, Cmd::Config, "cursorSnapToGrid=1") || find(m, Cmd::Config, "cursorSnapToGrid=0");
        EXPECT_EQ(snap, c.snapEntry);
        EXPECT_EQ(find(m, Cmd::Pause, nullptr, 0) != nullptr, c.pauseEntry);
        // Killed and flushed per case, so the next menu is built with no earlier one left over.
        m->kill();
        Gump::flushKillList();
    }
}

// A switch assigns the opposite of the key's value and is checked while the
// key is on; the volume submenus check the current level.
TEST_F(OptionsMenuTest, SwitchesAssignTheOppositeAndTheVolumeLevelIsChecked)
{
    theConfiguration.set("sound", "1");
    theConfiguration.set("autoDemo", "0");
    theConfiguration.set("soundVolume", "3");
    theConfiguration.set("musicVolume", "5");
    MenuGump* m = buildOptionsMenu();
    ASSERT_NE(m, nullptr);
    const MenuItem* sound = find(m, Cmd::Config, "sound=0");
    ASSERT_NE(sound, nullptr);
    EXPECT_TRUE(sound->flags & MF_CHECKED);
    const MenuItem* demo = find(m, Cmd::Config, "autoDemo=1");
    ASSERT_NE(demo, nullptr);
    EXPECT_FALSE(demo->flags & MF_CHECKED);

    // The two levels differ, so a submenu reading the other's key would fail.
    struct Volume {
        uint32_t command;
        int level;
    } volumes[] = {{Cmd::ChangeSoundVolume, 3}, {Cmd::ChangeMusicVolume, 5}};
    for (const Volume& v : volumes) {
        const MenuGump* sub = nullptr;
        for (int i = 0; i < m->numItems && !sub; ++i) {
            auto* child = dynamic_cast<const MenuGump*>(m->itemChild(i));
            // A submenu is recognised by its first item's command; numItems is tested before
            // items[0] is read.
            if (child && child->numItems && child->items[0].command == v.command)
                sub = child;
        }
        ASSERT_NE(sub, nullptr);
        ASSERT_EQ(sub->numItems, 5);
        for (int level = 1; level <= 5; ++level) {
            const MenuItem* it = find(sub, v.command, nullptr, level);
            ASSERT_NE(it, nullptr) << level;
            // Checks both ways: for sound, level 3 must be checked and 1, 2, 4 and 5 must not.
            EXPECT_EQ((it->flags & MF_CHECKED) != 0, level == v.level) << level;
        }
    }
    m->kill();
}

}  // namespace
