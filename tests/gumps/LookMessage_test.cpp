#include <SDL2/SDL.h>

#include <cstring>
#include <string>

#include "platform/pinput.h"
#include "platform/ptime.h"
#include "platform/pwindow.h"
#include "screens/UserInput.h"
#include "game/ClientMain.h"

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
    lastLookMessage = 0;
    Gump* g = pushed("g", 0, 0, 10, 10);
    EXPECT_EQ(g->showLookMessage(0, 3, 4), 0) << "without a look message the display is not asked";
    EXPECT_EQ(lastLookMessage, 0);
    g->setLookMessage("hello");
    EXPECT_EQ(g->showLookMessage(0, 3, 4), 1) << "the display's answer is the answer";
    ASSERT_NE(lastLookMessage, 0);
    auto* look = static_cast<LookGump*>(Gump::bySerial(lastLookMessage));
    ASSERT_NE(look, nullptr);
    EXPECT_NE(strstr(look->text, "hello"), nullptr);
    EXPECT_EQ(look->owner, g);
    // At the point, the owner's gap below it.
    EXPECT_FLOAT_EQ(look->x, 3);
    EXPECT_GT(look->y, 4);
}

namespace {
uint32_t fakeTicks = 100000;
uint32_t fakeTickSource() { return fakeTicks; }

void movePointer(int x, int y)
{
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    plat::translateEvent(&e, nullptr);
    plat::Msg m;
    while (plat::peekMessage(m)) {
    }
}
}  // namespace

// The input pass shows a gump's look text once the pointer has rested on it
// for half a second, next to the pointer, until the pointer leaves the gump.
TEST_F(GumpTest, ARestingPointerShowsTheLookTextOfTheGumpUnderIt)
{
    plat::setTickSource(fakeTickSource);
    Gump* g = pushed("g", 100, 100, 40, 20);
    g->flags |= GF_LOOK_TEXT;
    g->setLookMessage("Vorm Power");
    // The pass forgets any resting place an earlier pass saw.
    int savedActive = appActive;
    appActive = 1;  // the pointer is over the active window
    movePointer(50, 50);
    processUserInput();
    // Serials start afresh in every test: the last message is forgotten.
    lastLookMessage = 0;
    int before = lastLookMessage;
    movePointer(110, 105);
    processUserInput();
    fakeTicks += 400;
    processUserInput();
    EXPECT_EQ(lastLookMessage, before) << "not yet half a second";
    fakeTicks += 200;
    processUserInput();
    ASSERT_NE(lastLookMessage, before);
    auto* look = static_cast<LookGump*>(Gump::bySerial(lastLookMessage));
    ASSERT_NE(look, nullptr);
    EXPECT_NE(strstr(look->text, "Vorm Power"), nullptr);
    EXPECT_EQ(look->owner, g);
    // Shown once for a resting place; leaving the gump closes it.
    int shown = lastLookMessage;
    fakeTicks += 1000;
    processUserInput();
    EXPECT_EQ(lastLookMessage, shown);
    movePointer(300, 300);
    processUserInput();
    EXPECT_TRUE(look->isDead());
    plat::setTickSource(nullptr);
    appActive = savedActive;
}
