/*
 * Builds menus through the global functions and through MenuGump itself, then checks their layout,
 * their place on the screen and what presses do to them. The global functions work on a stack:
 * beginning a menu makes it current, items go to the current one, and ending or showing it takes
 * it off again. A picked command goes into the global input queue, while the owner hears of the
 * closing directly. Sizes are compared with rows measured in the menu's own text style.
 */
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gumps/Markup.h"
#include "gumps/MenuGump.h"
#include "gumps/StyleText.h"
#include "gumps/markupItems.h"
#include "screens/commandTable.h"
#include "tests/gumps/gumpFixture.h"

namespace {

// The names of the sounds played. A function static, because the hook that fills it captures
// nothing; SetUp() empties it.
std::vector<std::string>& heard()
{
    static std::vector<std::string> list;
    return list;
}

// Remembers the commands that reach it.
class ListenerGump : public Gump {
public:
    ListenerGump() : Gump(0, 640, 480, GF_SHOWN) {}
    int handleEvent(uint32_t event, intptr_t p1, intptr_t p2) override
    {
        if (event & EVENT_COMMAND)
            got.push_back({event, p1, p2});
        return 0;
    }
    struct Got {
        uint32_t event;
        intptr_t p1, p2;
    };
    std::vector<Got> got;
};

// Builds a fresh child menu whenever one is asked for.
class DynamicMenu : public MenuGump {
public:
    DynamicMenu() : MenuGump(MF_VERT | MF_CLOSE_ON_PICK) {}
    int handleEvent(uint32_t event, intptr_t p1, intptr_t p2) override
    {
        if (event == Cmd::CreateDynamicChildMenu) {
            asked.push_back(p2);
            EXPECT_EQ(p1, serial);
            MenuGump* m = new MenuGump(MF_VERT);
            m->addItem("Inner", MF_MARKUP, 0, 0, nullptr);
            made.push_back(m);
            // The answer is the new menu's id, by which the asking menu finds its child. The value
            // of the opened item came in as p2.
            return m->id;
        }
        return MenuGump::handleEvent(event, p1, p2);
    }
    std::vector<intptr_t> asked;
    std::vector<MenuGump*> made;
};

}  // namespace

class MenuTest : public GumpTest {
protected:
    void SetUp() override
    {
        GumpTest::SetUp();
        initMenus();
        heard().clear();
        // Picks are posted to this global queue, so leftovers would be read as the present test's
        // events.
        inputQueue.clear();
        gumpServices.playSound = [](const char* name) { heard().push_back(name); };
    }
    void TearDown() override
    {
        freeAllGumps();
        initMenus();
        GumpTest::TearDown();
    }
    // The size of a mark-up row in a menu's text style.
    static int rowWidth(const MenuGump* m, const char* text, int* height = nullptr)
    {
        ItemList list;
        parseMarkup(text, m->textContext, list);
        int w = 0, h = 0;
        list.measureRow(&w, &h);
        if (height)
            *height = h;
        return w;
    }
    // Sends a press at a screen position through the general dispatch, with no release after it.
    static void click(float x, float y) { Gump::dispatchEvent(EVENT_LEFT_BUTTON, (intptr_t)x, (intptr_t)y, 0); }
};

TEST_F(MenuTest, BuildingKeepsShownItemsAndOneSeparatorBetweenThem)
{
    addMenuItem("Nothing", Cmd::ButtonPress, 1);  // no menu is being built
    EXPECT_EQ(currentMenu(), nullptr);

    MenuGump* m = beginPopupMenu(0x40000);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->menuFlags, 0x280000u);
    // The argument joins the standard frame bits: 0x3e00000 and 0x40000 give 0x3e40000.
    EXPECT_EQ(m->frameStyle, 0x3e40000u);
    EXPECT_TRUE(m->flags & GF_IDLE);
    EXPECT_EQ(m->depth, zoMENUGUMP);
    addMenuSeparator();  // not as the first item
    addMenuItem("Open", Cmd::ButtonPress, 7);
    addMenuItem("Hidden", Cmd::ButtonPress, 8, 0);
    addMenuSeparator();
    addMenuSeparator();
    // The last two arguments stand for shown and enabled, so this item is kept but greyed. Of the
    // calls so far the leading separator, the hidden item and the repeated separator leave
    // nothing, which puts Lock at index 2.
    addMenuCheckItem(1, "Lock", Cmd::ButtonPress, 9, 1, 0);
    addMenuItem("Label", 0, 0);
    ASSERT_EQ(currentMenuItemCount(), 4);
    EXPECT_EQ(m->items[0].flags, MF_MENU_ITEM | MF_MARKUP | MF_HAS_VALUE | MF_HAS_COMMAND);
    EXPECT_EQ(m->items[0].value, 7);
    EXPECT_EQ(m->items[1].flags, MF_MENU_ITEM | MF_SEPARATOR);
    EXPECT_EQ(m->items[2].flags, MF_MENU_ITEM | MF_MARKUP | MF_HAS_VALUE | MF_HAS_COMMAND | MF_DISABLED | MF_CHECKED);
    EXPECT_STREQ(m->items[2].text, "Lock");
    EXPECT_NE(m->items[2].runs, nullptr);
    EXPECT_FALSE(m->items[3].flags & MF_HAS_COMMAND);

    // A column: 15 on each side, 1 above and below every item.
    int h = 0, widest = 0;
    // Lock is measured with the codes that go before its text for drawing, though the stored text
    // stays plain. The height kept is that of the last row measured.
    for (const char* s : {"Open", "~*~xLock", "Label"})
        widest = std::max(widest, rowWidth(m, s, &h));
    ASSERT_GT(h, 0);
    EXPECT_FLOAT_EQ(m->itemHeight[0], (float)h + 2);
    EXPECT_FLOAT_EQ(m->itemWidth, (float)widest + 30);
    EXPECT_FLOAT_EQ(m->width, m->itemWidth);
    EXPECT_FLOAT_EQ(m->itemY[1], (float)h + 2);
    EXPECT_FLOAT_EQ(m->itemY[2], m->itemY[1] + m->itemHeight[1]);
    EXPECT_FLOAT_EQ(m->height, m->itemY[3] + (float)h + 2);

    EXPECT_EQ(endMenu(), m);
    EXPECT_EQ(currentMenu(), nullptr);
    // Ending a menu only takes it off the stack. This one was never shown, yet it still counts as
    // a menu and is left for TearDown() to free.
    EXPECT_TRUE(m->isVoid());
    EXPECT_EQ(noMenuOpen(), 0);
}

TEST_F(MenuTest, TheConstructorListTakesConditionsAndChildren)
{
    MenuGump* child = new MenuGump(MF_VERT);
    // The fields are text, child, flags, command, value and condition. The second entry has
    // condition 0 and is dropped. The MF_MENU entry makes no item of its own but hangs its child
    // on the item before it, which is index 1 by then.
    MenuGump& m = *new MenuGump({{"One", nullptr, MF_MENU_ITEM | MF_HAS_COMMAND | MF_HAS_VALUE, Cmd::ButtonPress, 3},
                {"Gone", nullptr, MF_MENU_ITEM | MF_CONDITION, 0, 0, 0},
                {"Two", nullptr, MF_MENU_ITEM | MF_CONDITION, 0, 0, 1},
                {nullptr, child, MF_MENU}},
               MF_VERT);
    ASSERT_EQ(m.numItems, 2);
    EXPECT_STREQ(m.items[0].text, "One");
    EXPECT_EQ(m.items[0].command, Cmd::ButtonPress);
    EXPECT_TRUE(m.items[1].flags & MF_HAS_CHILD);
    EXPECT_EQ(m.itemChild(1), child);
    EXPECT_EQ(child->parent, &m);
    EXPECT_FALSE(child->isShown());
    EXPECT_EQ(MenuGump::liveMenus, 2);
}

TEST_F(MenuTest, PopupsStayOnTheScreenAtTheRightAndBottomOnly)
{
    beginPopupMenu();
    addMenuItem("Open", Cmd::ButtonPress, 7);
    addMenuItem("Close", Cmd::ButtonPress, 8);
    MenuGump* m = currentMenu();
    showMenuAt(630, 475, nullptr);
    EXPECT_EQ(m->parent, root);
    EXPECT_TRUE(m->flags & GF_EXCLUSIVE);
    // Asked for 630, 475, the menu moves left and up just until its far corner meets 640, 480. The
    // popup at 3, 4 below fits and stays where it was asked for.
    EXPECT_FLOAT_EQ(m->x, 640 - m->width);
    EXPECT_FLOAT_EQ(m->y, 480 - m->height);
    EXPECT_EQ(currentMenu(), nullptr);

    beginPopupMenu();
    addMenuItem("Open", Cmd::ButtonPress, 7);
    MenuGump* n = currentMenu();
    showMenuAt(3, 4, nullptr);
    EXPECT_FLOAT_EQ(n->x, 3);
    EXPECT_FLOAT_EQ(n->y, 4);
    // A killed gump is deleted only by flushKillList(), so the old popup can still be asked here.
    EXPECT_TRUE(m->isDead());  // one exclusive popup at a time
}

TEST_F(MenuTest, PickingPostsTheCommandAndClosesThePopup)
{
    ListenerGump* owner = new ListenerGump();
    owner->push(0, 0, root, 0);
    beginPopupMenu();
    addMenuTitle("Dock");
    addMenuItem("Open", Cmd::ButtonPress, 7);
    addMenuItem("Locked", Cmd::ButtonPress, 9, 1, 0);
    MenuGump* m = currentMenu();
    showMenuAt(100, 100, owner);
    ASSERT_EQ(m->numItems, 3);
    EXPECT_TRUE(m->items[0].flags & MF_DISABLED);
    EXPECT_STREQ(m->items[0].text, "~3Dock~.");

    // The title and a greyed item take the click and do nothing.
    click(105, 105);
    click(105, 100 + m->itemY[2] + 5);
    EXPECT_FALSE(m->isDead());
    EXPECT_EQ(m->highlighted, -1);
    EXPECT_TRUE(inputQueue.isEmpty());
    m->mouseMove(0, 105, (int)(100 + m->itemY[2] + 5));
    EXPECT_EQ(m->highlighted, -1);
    m->mouseMove(0, 105, (int)(100 + m->itemY[1] + 5));
    EXPECT_EQ(m->highlighted, 1);
    EXPECT_TRUE(m->items[1].flags & MF_HIGHLIGHT);
    m->mouseMove(EVENT_OUTSIDE, 105, (int)(100 + m->itemY[1] + 5));
    EXPECT_EQ(m->highlighted, -1);

    click(105, 100 + m->itemY[1] + 5);
    // The command goes into the queue with the menu's id and the item's value, while the owner
    // gets only the closing, with the menu's serial. The single sound also proves that the two
    // clicks without effect were silent.
    InputEvent e = nextInputEvent(0);
    EXPECT_EQ(e.code, Cmd::ButtonPress);
    EXPECT_EQ(e.param1, m->id);
    EXPECT_EQ(e.param2, 7);
    EXPECT_EQ(heard(), (std::vector<std::string>{"openSubGump.wav"}));
    EXPECT_TRUE(m->isDead());
    ASSERT_EQ(owner->got.size(), 1u);
    EXPECT_EQ(owner->got[0].event, Cmd::MenuJustClosed);
    EXPECT_EQ(owner->got[0].p1, m->serial);
    EXPECT_EQ(owner->got[0].p2, m->serial);

    // A killed menu is still a menu until the next frame deletes it.
    EXPECT_EQ(noMenuOpen(), 0);
    Gump::flushKillList();
    EXPECT_EQ(noMenuOpen(), 1);
}

TEST_F(MenuTest, AMissClosesOnlyMenusThatAskForIt)
{
    MenuGump* m = new MenuGump({{"A", nullptr, MF_MENU_ITEM | MF_DISABLED}}, MF_VERT | MF_CLOSE_ON_MISS);
    m->push(10, 10, root, 0);
    // Only a press counts as a miss. If a release did too, letting go of the button that opened a
    // menu would close it.
    EXPECT_EQ(m->handleEvent(EVENT_LEFT_BUTTON | EVENT_RELEASE, 12, 12), 0);
    EXPECT_FALSE(m->isDead());
    EXPECT_EQ(m->handleEvent(EVENT_RIGHT_BUTTON, 12, 12), 1);
    EXPECT_TRUE(m->isDead());
}

TEST_F(MenuTest, ASubmenuOfTheBarGrowsDownwardOverTwoFrames)
{
    MenuGump* bar = beginMenuBar();
    MenuGump* sub = beginPopupMenu();
    // The submenu is begun on top of the bar, so items go to it until endMenu() makes the bar
    // current again. Only then can the bar take it as a child.
    addMenuItem("Save", Cmd::ButtonPress, 1);
    addMenuItem("Quit", Cmd::ButtonPress, 2);
    EXPECT_EQ(endMenu(), sub);
    addMenuSubmenu("~nGame", sub);
    addMenuSubmenu("~IEdit", nullptr);
    ASSERT_EQ(currentMenu(), bar);
    EXPECT_TRUE(bar->items[1].flags & MF_MARKUP);
    showMenuAt(0, 0, nullptr);
    EXPECT_EQ(sub->parent, bar);
    EXPECT_FALSE(sub->isShown());
    // A row: every item as wide as the widest, 4 on each side.
    int h1 = 0, h2 = 0;
    // The two labels carry different style codes and may differ in height, so both heights are
    // kept and the larger one sets the row.
    int widest = std::max(rowWidth(bar, "~nGame", &h1), rowWidth(bar, "~IEdit", &h2));
    EXPECT_FLOAT_EQ(bar->itemWidth, (float)widest + 8);
    EXPECT_FLOAT_EQ(bar->width, 2 * bar->itemWidth);
    EXPECT_FLOAT_EQ(bar->height, (float)std::max(h1, h2) + 2);

    click(5, 5);
    EXPECT_TRUE(sub->isShown());
    EXPECT_FLOAT_EQ(sub->x, 0);
    EXPECT_FLOAT_EQ(sub->y, bar->height);
    EXPECT_LT(sub->depth, bar->depth);
    // The width is full from the start and only the height grows, from 0. The position is relative
    // to the bar, so 0 and the bar's height put the submenu right under the first item.
    EXPECT_EQ(sub->unfolding, 1);
    EXPECT_FLOAT_EQ(sub->width, sub->fullWidth);
    EXPECT_FLOAT_EQ(sub->height, 0);
    EXPECT_EQ(heard(), (std::vector<std::string>{"openGump.wav"}));
    EXPECT_EQ(sub->handleEvent(EVENT_LEFT_BUTTON, 5, 15), 0);  // not while unfolding
    Gump::runIdleGumps();
    EXPECT_FLOAT_EQ(sub->height, sub->fullHeight);
    // At full size it is drawn whole, so the unfolding is over: the next
    // press is taken (on a loaded machine a player's click may come in the
    // very next frame, before another idle pass; the click below is one).
    EXPECT_EQ(sub->unfolding, 0);

    // The pointer over the open child highlights nothing in the bar.
    bar->mouseMove(0, 5, 5);
    EXPECT_EQ(bar->highlighted, 0);
    bar->mouseMove(0, 5, (int)bar->height + 3);
    EXPECT_EQ(bar->highlighted, -1);

    // The bar sits at 0, 0, so its height plus the item's offset is already a screen position. The
    // press lands 5 pixels into the second item, whose value is 2.
    click(5, bar->height + sub->itemY[1] + 5);
    InputEvent e = nextInputEvent(0);
    EXPECT_EQ(e.code, Cmd::ButtonPress);
    EXPECT_EQ(e.param1, sub->id);
    EXPECT_EQ(e.param2, 2);
    EXPECT_TRUE(sub->isDead());
    EXPECT_TRUE(bar->isDead());  // the bar was an exclusive popup of the root
}

TEST_F(MenuTest, ReopeningAnItemReplacesItsDynamicChild)
{
    DynamicMenu* m = new DynamicMenu();
    m->addItem("More", MF_MARKUP | MF_DYNAMIC_CHILD | MF_HAS_VALUE, 0, 5, nullptr);
    m->addItem("Other", MF_MARKUP | MF_KEEP_OPEN, 0, 0, nullptr);
    m->push(50, 50, root, 0);
    click(55, 55);
    ASSERT_EQ(m->made.size(), 1u);
    EXPECT_EQ(m->asked, (std::vector<intptr_t>{5}));
    MenuGump* first = m->made[0];
    EXPECT_EQ(m->itemChild(0), first);
    EXPECT_EQ(first->parent, m);
    EXPECT_TRUE(first->isShown());
    // The child of a vertical menu opens at its right edge, level with the top of the item, here
    // 0.
    EXPECT_FLOAT_EQ(first->x, m->width);
    EXPECT_FLOAT_EQ(first->y, 0);
    EXPECT_FALSE(m->isDead());
    // A menu takes no press while it unfolds, so the child is given idle passes to reach full size
    // before the next click.
    Gump::runIdleGumps();
    Gump::runIdleGumps();

    click(55, 55);
    ASSERT_EQ(m->made.size(), 2u);
    EXPECT_TRUE(first->isDead());
    EXPECT_EQ(m->itemChild(0), m->made[1]);

    // An item without a child closes the open ones.
    click(55, 50 + m->itemY[1] + 3);
    // MF_KEEP_OPEN on this item outweighs the menu's MF_CLOSE_ON_PICK, so the child closes but the
    // menu itself stays.
    EXPECT_TRUE(m->made[1]->isDead());
    EXPECT_EQ(m->itemChild(0), nullptr);
    EXPECT_FALSE(m->isDead());
}

TEST_F(MenuTest, AFancyMenuFramesItsTitleAndKeepsTheFrameOnTheScreen)
{
    MenuGump* m = beginMenu();
    ASSERT_NE(m->titleGump, nullptr);
    EXPECT_EQ(m->menuFlags, 0xa80000u);
    EXPECT_TRUE(m->frameStyle & FS_SWAP_BEVELS);
    addMenuTitle("A much longer title line than any item");
    addMenuItem("Go", Cmd::ButtonPress, 1);
    EXPECT_EQ(m->numItems, 1);
    float th = m->titleGump->height;
    ASSERT_GT(th, 0);
    EXPECT_FLOAT_EQ(m->width, std::max(m->titleGump->baseWidth, (float)rowWidth(m, "Go") + 30));
    EXPECT_FLOAT_EQ(m->titleFrame->width, m->width + 32);
    // The frame leaves 16 pixels above the title, 16 between title and menu and 16 below, 48 in
    // all, and 16 on either side. The menu keeps its own top at 0, so the frame starts 16 + th +
    // 16 above it.
    EXPECT_FLOAT_EQ(m->titleFrame->height, th + m->height + 48);
    EXPECT_FLOAT_EQ(m->titleFrame->x, -16);
    EXPECT_FLOAT_EQ(m->titleFrame->y, -th - 32);
    EXPECT_EQ(m->titleGump->parent, m->titleFrame);
    EXPECT_TRUE(m->titleGump->flags & GF_SHOWN) << "the title is drawn";
    // A title line given with its line end is one line, not two.
    MenuGump* n = beginMenu();
    addMenuTitle("One line");
    float oneLine = n->titleGump->height;
    endMenu();
    MenuGump* o = beginMenu();
    addMenuTitle("One line\n");
    EXPECT_FLOAT_EQ(o->titleGump->height, oneLine);
    endMenu();
    n->kill();
    o->kill();
    // The two short menus were begun on top of the long one and ended again, so the long one is
    // current and is the one shown.
    showMenuAt(0, 0, nullptr);
    // Asked for 0, 0, the menu gives way until the corner of its frame lands there: 16 - 16 = 0
    // across and th + 32 - (th + 32) = 0 down.
    EXPECT_FLOAT_EQ(m->x, 16);
    EXPECT_FLOAT_EQ(m->y, th + 32);
    EXPECT_GT(m->titleFrame->depth, m->depth);
}

TEST_F(MenuTest, TheHelpPopupIsAMenu)
{
    // The word is released with free(), so its replacement has to come from strdup() and not from
    // new.
    free(helpWord);
    helpWord = strdup("Help");
    Gump* g = new Gump(0, 50, 50, GF_SHOWN | GF_CLICKS);
    g->push(0, 0, root, 0);
    g->setHelpName("Dock");
    EXPECT_EQ(noMenuOpen(), 1);
    Gump::dispatchEvent(EVENT_RIGHT_BUTTON, 10, 12, 0);
    EXPECT_EQ(noMenuOpen(), 0);
    MenuGump* m = nullptr;
    // The press returns no pointer to the popup, so it is looked up among the root's children by
    // kind.
    for (Gump* c = root->firstChild; c; c = c->next)
        if (c->kind == GK_MENU)
            m = static_cast<MenuGump*>(c);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(currentMenu(), nullptr);
    ASSERT_EQ(m->numItems, 2);
    EXPECT_EQ(m->items[1].command, Cmd::ForceHelp);
    // The item's value is not the text itself; commandStringText() turns it back into the string
    // to compare.
    EXPECT_STREQ(commandStringText(m->items[1].value), "DockHelp");
    EXPECT_FLOAT_EQ(m->x, 10);
    EXPECT_FLOAT_EQ(m->y, 12);
}

TEST_F(MenuTest, ItemsAndNestedMenusHaveLimits)
{
    MenuGump* m = beginPopupMenu();
    // Items past the limit are dropped and the earlier ones stay untouched, so index 39 still
    // holds the value 39.
    for (int i = 0; i < 45; ++i)
        addMenuItem("x", Cmd::ButtonPress, i);
    EXPECT_EQ(m->numItems, MAX_MENU_ITEMS);
    EXPECT_EQ(m->items[39].value, 39);
    // Together with the first menu this makes 19 on the stack. One more is refused with a report
    // and a null and leaves the current menu alone, so 19 calls of endMenu() succeed and the next
    // gives null.
    for (int i = 1; i < 19; ++i)
        ASSERT_NE(beginPopupMenu(), nullptr);
    // The report is looked up by the text of the failed condition, so rewording that condition
    // breaks this check and the one below.
    EXPECT_FALSE(reported("menuIndex > 0 && menuIndex < MAX_CONTROLLED_MENUS"));
    MenuGump* top = currentMenu();
    EXPECT_EQ(beginPopupMenu(), nullptr);
    EXPECT_TRUE(reported("menuIndex > 0 && menuIndex < MAX_CONTROLLED_MENUS"));
    EXPECT_EQ(currentMenu(), top);
    for (int i = 0; i < 19; ++i)
        EXPECT_NE(endMenu(), nullptr);
    EXPECT_EQ(endMenu(), nullptr);
}

TEST_F(MenuTest, ASquidsMenuIsTiedToTheSquid)
{
    defineType(GUMP_HOLDER, 0, 1, 1);
    Squid* s = createSquid(GUMP_HOLDER, ALLOC_CLIENT);
    ASSERT_NE(s, nullptr);
    MenuGump* m = beginPopupMenu();
    addMenuItem("Salvage", Cmd::ButtonPress, 4);
    // The menu becomes an ordinary child of the root at the given point. Its tie to the squid is
    // trackerSid, which is checked only for being set.
    showMenuForSquid(s->getSid(), 200, 150);
    EXPECT_EQ(currentMenu(), nullptr);
    EXPECT_EQ(m->parent, root);
    EXPECT_NE(m->trackerSid, 0);
    EXPECT_FLOAT_EQ(m->x, 200);
    EXPECT_FLOAT_EQ(m->y, 150);
}
