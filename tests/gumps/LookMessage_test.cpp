#include <cstring>
#include <string>

#include "core/Squid.h"
#include "gumps/LookMessage.h"
#include "tests/gumps/gumpFixture.h"

TEST_F(GumpTest, LookMessagesReplaceEachOther)
{
    LookGump* first = showNoneInInventory(50, 50, nullptr);
    EXPECT_EQ(first->kind, GK_LOOK);
    EXPECT_EQ(first->depth, zoLOOKGUMP);
    EXPECT_STREQ(first->text, "~0~w~ENone in inventory");
    EXPECT_EQ(first->y, 70);
    EXPECT_GT(first->width, 0);
    LookGump* second = showNotEnoughPower(60, 60, nullptr);
    EXPECT_TRUE(first->isDead());
    EXPECT_FALSE(second->isDead());
    EXPECT_EQ(lastLookMessage, second->serial);
}

TEST_F(GumpTest, LookMessageExpires)
{
    LookGump* g = showNoneInInventory(50, 50, nullptr);
    g->idle();
    EXPECT_FALSE(g->isDead());
    g->expiryTime = 0;
    g->idle();
    EXPECT_TRUE(g->isDead());
}

TEST_F(GumpTest, LeavingTheOwnerRemovesItsMessage)
{
    Gump* button = pushed("button", 100, 100, 40, 20);
    LookGump* g = showNoneInInventory(100, 100, button);
    EXPECT_EQ(g->owner, button);
    Gump::broadcastMouseMove(0, 110, 110);
    EXPECT_FALSE(g->isDead());
    Gump::broadcastMouseMove(0, 300, 300);
    EXPECT_TRUE(g->isDead());
}

TEST_F(GumpTest, LookMessageOverAnObjectGoesWithIt)
{
    defineType(GUMP_HOLDER, 0, 1, 1);
    MainSquid* s = static_cast<MainSquid*>(createSquid(GUMP_HOLDER, ALLOC_CLIENT));
    ASSERT_NE(s, nullptr);
    s->x = 10;
    s->y = 10;
    LookGump* g = showLookAtSquid(s->getSid(), "Battle is full");
    EXPECT_STREQ(g->text, "~0~w~EBattle is full");
    EXPECT_EQ(g->x, 160);
    EXPECT_EQ(g->y, 110);
    s->destroy(0);
    EXPECT_TRUE(g->isDead());
}

TEST_F(GumpTest, ShowLookMessageHandsTextPointAndGumpToTheDisplay)
{
    struct Shown {
        std::string text;
        int x = 0, y = 0;
        Gump* gump = nullptr;
        int calls = 0;
    };
    static Shown shown;
    shown = Shown();
    gumpServices.lookDisplay = [](const char* text, int x, int y, Gump* gump) {
        shown = Shown{text, x, y, gump, shown.calls + 1};
        return 7;
    };
    Gump* g = pushed("g", 0, 0, 10, 10);
    EXPECT_EQ(g->showLookMessage(0, 3, 4), 0) << "without a look message the display is not asked";
    EXPECT_EQ(shown.calls, 0);
    g->setLookMessage("hello");
    EXPECT_EQ(g->showLookMessage(0, 3, 4), 7) << "the display's answer is the answer";
    EXPECT_EQ(shown.calls, 1);
    EXPECT_EQ(shown.text, "hello");
    EXPECT_EQ(shown.x, 3);
    EXPECT_EQ(shown.y, 4);
    EXPECT_EQ(shown.gump, g);

    // The game's own display shows nothing: no gump is made, nothing is
    // drawn, and the call answers 0.
    lookInit();
    ASSERT_NE(gumpServices.lookDisplay, nullptr);
    int serial = Gump::nextSerial;
    theRenderer->dirtyCount = 0;
    fullRedraw = 0;
    EXPECT_EQ(g->showLookMessage(0, 3, 4), 0);
    EXPECT_EQ(Gump::nextSerial, serial);
    EXPECT_EQ(theRenderer->dirtyCount, 0);
    EXPECT_EQ(fullRedraw, 0);
    EXPECT_EQ(shown.calls, 1);
}
