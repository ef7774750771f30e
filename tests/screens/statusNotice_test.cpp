/*
 * Drives the status notices through setStatusNotice and reads them back from the gumps whose
 * serials sit in statusNoticeSerials. The third argument turns a notice on or off, and the kind
 * with the two other numbers tells one notice from another. Expiry needs two steps: advance()
 * moves the clock, then runIdleGumps() lets the gumps act on it. The lobby tests reuse the same
 * readers but go in through metaPlayerArrived, checking both the notices and the chat lines that
 * an arrival causes.
 */
#include "tests/screens/pageFixture.h"
#include "net/Chat.h"
#include "net/challenge.h"
#include "screens/metaDisplay.h"
#include "shell/config.h"
#include "shell/options.h"

namespace {

class NoticeTest : public PageTest {
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        createPlayers();
        strcpy(players[2].name, "Ada");
        // If names were read as markup, "~r" would be taken as a colour and vanish from the text.
        strcpy(players[3].name, "Bo~r");
    }
    // Null for an empty slot, a serial that finds no gump, a dead gump or one of another type. A
    // killed notice therefore counts as gone even before flushKillList(). The slot must be below
    // STATUS_NOTICE_SLOTS.
    StatusNoticeGump* notice(int slot)
    {
        Gump* g = statusNoticeSerials[slot] ? Gump::bySerial(statusNoticeSerials[slot]) : nullptr;
        return g && !g->isDead() ? dynamic_cast<StatusNoticeGump*>(g) : nullptr;
    }
    // Joins the text runs and skips the other markup items, so expectations hold the words alone.
    // The notice must not be null.
    static std::string textOf(StatusNoticeGump* n)
    {
        std::string out;
        for (const MarkupItem* m = n->runs.head; m; m = m->next)
            if (m->isText())
                out += static_cast<const TextItem*>(m)->text;
        return out;
    }
    int liveNotices()
    {
        int n = 0;
        for (int i = 0; i < STATUS_NOTICE_SLOTS; ++i)
            n += notice(i) != nullptr;
        return n;
    }
};

}  // namespace

TEST_F(NoticeTest, TextsPlacesAndKeys)
{
    setStatusNotice(NOTICE_ALLIANCE_MADE, 2, 1, 3);
    setStatusNotice(NOTICE_PLAYER_DISCONNECTED, 2, 1, 0);
    setStatusNotice(NOTICE_PLAYER_DISCONNECTED, 2, 1, 0);  // the same key: still one
    // ASSERT, because the lines below dereference both notices.
    ASSERT_NE(notice(0), nullptr);
    ASSERT_NE(notice(1), nullptr);
    EXPECT_EQ(notice(2), nullptr);
    // Names are shown as typed: "~r" stays two characters.
    EXPECT_EQ(textOf(notice(0)), "Ada and Bo~r are now Allies");
    EXPECT_EQ(textOf(notice(1)), "Ada has disconnected");
    // Down from the top right corner, one 12-pixel row a slot.
    EXPECT_EQ((int)notice(1)->x, drawWidth - (int)notice(1)->width);
    EXPECT_EQ((int)notice(1)->y, 12);
    EXPECT_EQ((int)notice(0)->y, 0);

    setStatusNotice(NOTICE_SERVER_NOT_RESPONDING, 0, 0, 0);  // not shown: nothing
    EXPECT_EQ(liveNotices(), 2);
    // Same kind and numbers as the first call, now with 0. Slot 0 empties at once, with no idle
    // pass or flush, and the notice in slot 1 keeps its slot.
    setStatusNotice(NOTICE_ALLIANCE_MADE, 2, 0, 3);
    EXPECT_EQ(notice(0), nullptr);
    EXPECT_EQ(statusNoticeSerials[0], 0);
    EXPECT_EQ(liveNotices(), 1);
}

TEST_F(NoticeTest, TimedNoticesExpireOnTheClockAndTheOldestGoesFirst)
{
    setStatusNotice(NOTICE_PLAYER_PRESENT, 2, 1, 0);
    advance(4);
    setStatusNotice(NOTICE_PLAYER_PRESENT, 3, 1, 0);
    setStatusNotice(NOTICE_GAME_PAUSED, 0, 1, 0);  // never expires
    // The clock is at 4 + 5.9 = 9.9 s, so the first notice is just short of its 10 s and the
    // second is 5.9 s old.
    advance(5.9);
    Gump::runIdleGumps();
    EXPECT_EQ(liveNotices(), 3);
    advance(0.2);
    Gump::runIdleGumps();
    Gump::flushKillList();
    EXPECT_EQ(notice(0), nullptr);  // the oldest, 10 s after it came
    EXPECT_NE(notice(1), nullptr);
    // Its slot is free again and the next notice takes it.
    setStatusNotice(NOTICE_DRAW_OFFERED, 2, 1, 0);
    ASSERT_NE(notice(0), nullptr);
    EXPECT_EQ(notice(0)->kind, NOTICE_DRAW_OFFERED);
    // Now 14.1 s: the notice from 4 s is 10.1 s old and goes, while the draw offer has had only 4
    // s.
    advance(4);
    Gump::runIdleGumps();
    Gump::flushKillList();
    EXPECT_EQ(notice(1), nullptr);
    EXPECT_NE(notice(2), nullptr);  // paused stays until removed
    // Long enough to end the draw offer too, which is why removing the pause below leaves none.
    advance(100);
    Gump::runIdleGumps();
    Gump::flushKillList();
    EXPECT_NE(notice(2), nullptr);
    setStatusNotice(NOTICE_GAME_PAUSED, 0, 0, 0);
    EXPECT_EQ(liveNotices(), 0);
}

TEST_F(NoticeTest, TwentySlotsAndSinglePlayerShowsOnlyThePause)
{
    // More notices than slots. Player 1 comes up at i = 0, 8, 16 and 24, told apart only by the
    // last number.
    for (int i = 0; i < 25; ++i)
        setStatusNotice(NOTICE_PLAYER_PRESENT, 1 + i % 8, 1, i);
    EXPECT_EQ(liveNotices(), STATUS_NOTICE_SLOTS);
    // Matches only i = 0. That one notice goes, which shows that the first arrivals kept their
    // slots and the surplus was dropped.
    setStatusNotice(NOTICE_PLAYER_PRESENT, 1, 0, 0);
    EXPECT_EQ(liveNotices(), STATUS_NOTICE_SLOTS - 1);
    freeAllGumps();
    freeAllGumps();  // what an earlier test left
    initGumps();

    inSingle = 1;
    setStatusNotice(NOTICE_PLAYER_DISCONNECTED, 2, 1, 0);
    setStatusNotice(NOTICE_GAME_STARTED, 0, 1, 0);
    EXPECT_EQ(liveNotices(), 0);
    setStatusNotice(NOTICE_GAME_PAUSED, 0, 1, 0);
    EXPECT_EQ(liveNotices(), 1);
    // A global that outlives the test. The EXPECTs above do not stop the body on failure, so this
    // line is still reached.
    inSingle = 0;
}

namespace {

class LobbyArrivalTest : public NoticeTest {
protected:
    void SetUp() override
    {
        NoticeTest::SetUp();
        // Made once and then reused: TearDown resets the client but does not delete it.
        if (!CS)
            createChallengeClient();
        CS->reset();
        removeAllMetaSquids();
        inMetamapMode = 1;
        createChatSystem();
        theConfiguration.set("monitorMessage", "welcome");
    }
    void TearDown() override
    {
        removeAllMetaSquids();
        CS->reset();
        inMetamapMode = 0;
        monitor = 0;
        destroyChatSystem();
        NoticeTest::TearDown();
    }
    // The record is filled in first because metaPlayerArrived gets only the player number. For pId
    // 4 the subId is 604.
    void arrive(int pId, const char* name, bool mine)
    {
        ChalPlayer& p = CS->chalPlayer[pId];
        p = ChalPlayer{};
        p.id = (uint32_t)pId;
        p.subId = (uint32_t)(600 + pId);
        p.flags = CPF_VALID;
        snprintf(p.name, sizeof p.name, "%s", name);
        metaPlayerArrived(pId, false, mine);
        // A chat line counts as new when the sent bytes differ from those last seen, so each call
        // adds at most one line.
        if (theChatSystem->lastSent != seen) {
            seen = theChatSystem->lastSent;
            chat.push_back(theChatSystem->line);
        }
    }
    // Empty when the player has no such notice, which is how a silent arrival is checked.
    std::string presentText(int pId)
    {
        for (int i = 0; i < STATUS_NOTICE_SLOTS; ++i)
            if (StatusNoticeGump* n = notice(i))
                if (n->kind == NOTICE_PLAYER_PRESENT && n->playerId == pId)
                    return textOf(n);
        return "";
    }
    std::vector<uint8_t> seen;
    std::vector<std::string> chat;
};

}  // namespace

TEST_F(LobbyArrivalTest, ArrivalsAreAnnouncedAndGreetedOnlyOnceMyOwnRecordIsIn)
{
    monitor = 1;
    arrive(4, "Early", false);
    EXPECT_EQ(liveNotices(), 0) << "the lobby as I found it is not news";
    EXPECT_TRUE(chat.empty());

    // My own record opens the announcements: it gets a notice and sends the first chat line.
    arrive(7, "Me", true);
    EXPECT_EQ(presentText(7), "Me is present");
    ASSERT_EQ(chat.size(), 1u);

    // A newcomer who had gone a moment ago: the old notice goes.
    setStatusNotice(NOTICE_PLAYER_DISCONNECTED, 9, 1, 0);
    CS->chalPlayer[9].flags = CPF_VALID;
    snprintf(CS->chalPlayer[9].name, sizeof CS->chalPlayer[9].name, "La~rte");
    EXPECT_EQ(liveNotices(), 2);
    arrive(9, "La~rte", false);
    EXPECT_EQ(presentText(9), "La~rte is present") << "the name shows as typed";
    // Still two, but another pair: "Me" and the newcomer, whose disconnect notice has gone.
    EXPECT_EQ(liveNotices(), 2);
    for (int i = 0; i < STATUS_NOTICE_SLOTS; ++i) {
        if (StatusNoticeGump* n = notice(i)) {
            EXPECT_NE(n->kind, NOTICE_PLAYER_DISCONNECTED);
        }
    }
    ASSERT_EQ(chat.size(), 2u);
    EXPECT_NE(chat[1].find("welcome"), std::string::npos) << chat[1];

    // Without the option nobody is greeted, but arrivals are still shown.
    monitor = 0;
    arrive(11, "Quiet", false);
    EXPECT_EQ(presentText(11), "Quiet is present");
    EXPECT_EQ(chat.size(), 2u);

    // Leaving the lobby forgets it: the next lobby starts silent again.
    removeAllMetaSquids();
    // No record of mine has come since the squids were removed, so this arrival is treated like
    // "Early" above.
    arrive(12, "Again", false);
    EXPECT_EQ(presentText(12), "");
}
