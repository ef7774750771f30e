// The tutorial mission's watcher: the step pages after their deadline and
// countdown, the clock it holds and releases, the "@" pages in the order of
// their sections, the event pages shown once and the lesson checkers that
// react to events.
#include <string>

#include "ai/guide.h"
#include "ai/tutorialMission.h"
#include "core/Player.h"
#include "core/VeltType.h"
#include "core/memstream.h"
#include "core/money.h"
#include "net/battleOptions.h"
#include "tests/screens/pageFixture.h"
#include "tests/support/runningMission.h"
#include "world/priest.h"

namespace {

class TutorialTest : public PageTest {
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        createPlayers();
        setMyPlayerId(1, 1);
        playerIdKnown = 1;
        getPlayer(1)->flags |= PF_EVER_LOGGED_IN;
        for (int& s : PlayerBattleState)
            s = PBS_IN_PLAY;
        advance(1);
    }
    void TearDown() override
    {
        theGuide.stop();
        inSingle = 0;  // a mission sets it; the world reset of a mode switch clears it
        while (FullTime::isPaused())
            FullTime::unpause();
        getPlayer(1)->flags = 0;
        getPlayer(1)->firstTempleSid = 0;
        getPlayer(2)->flags = 0;
        playerIdKnown = 0;
        resetGlobalBattleOptions();
        PageTest::TearDown();
    }
    // A started lesson over the pages of the test.
    TutorialMission* lesson(RunningMission& running)
    {
        auto* m = dynamic_cast<TutorialMission*>(theGuide.mission);
        m->started = 1;
        m->startTime = FullTime::gameTime();
        return m;
    }
    static InputEvent event(uint32_t code, intptr_t p1 = 0, intptr_t p2 = 0)
    {
        InputEvent e;
        e.code = code;
        e.param1 = p1;
        e.param2 = p2;
        return e;
    }
    static void passes(TutorialMission* m, int n)
    {
        for (int i = 0; i < n; ++i)
            m->watch(InputEvent());
    }
};

}  // namespace

TEST_F(TutorialTest, AStepPageWaitsForItsDeadlineAndTenQuietPasses)
{
    RunningMission running("A. = \"First step.\"\r\nB. = \"Second step.\"\r\n", new TutorialMission);
    TutorialMission* m = lesson(running);
    EXPECT_EQ(tutorialStep, 'A');
    EXPECT_EQ(tutorialHoldFire, 1);
    passes(m, 5);
    EXPECT_EQ(tutorialHoldFire, 0) << "the first watch pass lets the guns fire";
    // A modal gump puts the count back to ten.
    tell("Info");
    passes(m, 1);
    EXPECT_EQ(m->stepCountdown, 10);
    freeAllGumps();
    passes(m, 9);
    EXPECT_EQ(m->stepCountdown, 1);
    EXPECT_FALSE(FullTime::isPaused());
    passes(m, 1);
    EXPECT_STREQ(lastPageName(), "A.");
    EXPECT_TRUE(FullTime::isPaused()) << "a page holds the clock";
    EXPECT_EQ(m->clockHeld, 1);

    // The clock comes back after seven quiet passes, not six.
    passes(m, 3);  // the page is still open
    freeAllGumps();
    passes(m, 6);
    EXPECT_TRUE(FullTime::isPaused());
    passes(m, 1);
    EXPECT_FALSE(FullTime::isPaused());
    EXPECT_EQ(m->clockHeld, 0);

    // The next step: nothing counts before its half-second deadline, and a
    // hold pushes the deadline on.
    EXPECT_TRUE(m->handleEvent(event(Cmd::MissionNextStage)));
    EXPECT_EQ(tutorialStep, 'B');
    passes(m, 20);
    EXPECT_EQ(m->stepCountdown, 10);
    advance(0.4);
    m->whileHeld();
    advance(0.4);
    passes(m, 20);
    EXPECT_EQ(m->stepCountdown, 10) << "the hold moved the deadline";
    advance(0.2);
    passes(m, 10);
    EXPECT_STREQ(lastPageName(), "B.");
}

TEST_F(TutorialTest, TheMissionReleasesOnlyItsOwnPause)
{
    RunningMission running("", new TutorialMission);
    TutorialMission* m = lesson(running);
    FullTime::pause();  // somebody else's
    m->pause();
    EXPECT_EQ(pauseCount, 2);
    m->pause();
    EXPECT_EQ(pauseCount, 2) << "the mission holds the clock once";
    m->stepCountdown = 0;
    passes(m, 7);
    EXPECT_EQ(pauseCount, 1);
    EXPECT_EQ(m->clockHeld, 0);
}

TEST_F(TutorialTest, TimedPagesComeInTheOrderOfTheirSections)
{
    RunningMission running("[@30]\r\n@30 = \"Thirty.\"\r\n[@10]\r\n@10 = \"Ten.\"\r\n[@45]\r\n@45 = \"Late.\"\r\n",
                           new TutorialMission);
    TutorialMission* m = lesson(running);
    m->buildTellAtList();
    EXPECT_STREQ(m->lookup("tellAtList"), "@30;@10;@45;");
    EXPECT_EQ(m->tellAtTime, 30);
    m->stepCountdown = 0;  // no step page in the way
    advance(29);
    passes(m, 1);
    EXPECT_EQ(m->tellAtIndex, 0);
    advance(2);
    passes(m, 1);
    EXPECT_STREQ(lastPageName(), "@30");
    // Ten seconds are long past: the next quiet pass shows it.
    passes(m, 1);
    EXPECT_EQ(m->tellAtIndex, 1) << "not while the page is open";
    freeAllGumps();
    passes(m, 1);
    EXPECT_STREQ(lastPageName(), "@10");
    freeAllGumps();
    // MissionNextTellAt takes the next entry at once.
    EXPECT_TRUE(m->handleEvent(event(Cmd::MissionNextTellAt)));
    EXPECT_STREQ(lastPageName(), "@45");
    EXPECT_EQ(m->tellAtTime, 0);
}

TEST_F(TutorialTest, EventPagesShowOnceAndWaitForModalGumps)
{
    RunningMission running("ai1TempleDead = \"Your temple has fallen.\"\r\n"
                           "Demoai1TempleDead = \"A temple has fallen.\"\r\n",
                           new TutorialMission);
    TutorialMission* m = lesson(running);
    m->stepCountdown = 0;
    // The player had a home piece and an enemy in play; now the piece is
    // gone and the enemy is out.
    getPlayer(1)->firstTempleSid = 7;  // no piece there: the home piece is missing
    getPlayer(2)->flags |= PF_IS_AI;
    passes(m, 1);
    freeAllGumps();
    for (int& mark : m->playerPageMarks[1])
        mark = 0;
    m->teamPageMarks[1] = 0;
    PlayerBattleState[2] = PBS_OUT;
    tell("Info");
    passes(m, 1);
    EXPECT_EQ(m->playerPageMarks[1][0], 0) << "waits while a modal gump is open";
    freeAllGumps();
    passes(m, 1);
    EXPECT_STREQ(lastPageName(), "ai1TempleDead");
    EXPECT_EQ(m->playerPageMarks[1][0], 1);
    EXPECT_EQ(m->playerPageMarks[1][1], 0) << "the page just shown is modal: the next one waits";
    freeAllGumps();
    passes(m, 1);
    EXPECT_EQ(m->playerPageMarks[1][1], 1) << "a missing page still sets its mark";
    EXPECT_EQ(m->teamPageMarks[1], 1) << "no bad player is left";
    tell("Info");
    freeAllGumps();
    passes(m, 5);
    EXPECT_STREQ(lastPageName(), "Info") << "shown once per mission";

    // A demo prefixes the names.
    RunningMission demo("Demoai1TempleDead = \"A temple has fallen.\"\r\n", new TutorialMission);
    TutorialMission* d = lesson(demo);
    d->demo = 1;
    passes(d, 1);
    EXPECT_STREQ(lastPageName(), "Demoai1TempleDead");
}

TEST_F(TutorialTest, TemplePagesWaitForAHomePieceAndTeamPagesForAPlayerOfTheSide)
{
    RunningMission running("ai1TempleDead = \"Your temple has fallen.\"\r\n"
                           "ai1TempleHalfDead = \"Your temple is hurt.\"\r\n"
                           "BadTeamDead = \"No enemy is left.\"\r\n",
                           new TutorialMission);
    TutorialMission* m = lesson(running);
    m->stepCountdown = 0;
    // A fort without a vortex and no enemy: nothing was lost or beaten.
    passes(m, 5);
    EXPECT_EQ(m->playerPageMarks[1][0], 0);
    EXPECT_EQ(m->playerPageMarks[1][1], 0);
    EXPECT_EQ(m->teamPageMarks[1], 0);
    EXPECT_FALSE(isDialogOpen()) << lastPageName();

    // The enemy comes into play and goes out: its side is beaten.
    getPlayer(2)->flags |= PF_IS_AI;
    passes(m, 1);
    EXPECT_EQ(m->teamPageMarks[1], 0);
    PlayerBattleState[2] = PBS_OUT;
    passes(m, 1);
    EXPECT_STREQ(lastPageName(), "BadTeamDead");
    freeAllGumps();

    // A home piece recorded and then gone: both temple pages, once each.
    getPlayer(1)->firstTempleSid = 7;
    passes(m, 1);
    EXPECT_STREQ(lastPageName(), "ai1TempleDead");
    freeAllGumps();
    getPlayer(1)->firstTempleSid = 0;  // the piece's death clears the record
    passes(m, 1);
    EXPECT_STREQ(lastPageName(), "ai1TempleHalfDead");
    freeAllGumps();
    passes(m, 3);
    EXPECT_FALSE(isDialogOpen()) << lastPageName();
}

TEST_F(TutorialTest, TheCheckersReactToTheirEvents)
{
    struct Case {
        int lesson;
        char step;
        InputEvent e;
        char after;
        bool consumed;
    } cases[] = {
        {1, 'A', event(Cmd::ViewHome), 'B', false},
        {1, 'A', event(Cmd::CanonGumpSelected), 'A', true},
        {1, 'A', event(0), 'A', false},
        {3, 'A', event(Cmd::VormCrystalEaten), 'B', false},
        {3, 'A', event(0), 'A', false},  // the phase-4 pass never stands for the event
        {4, 'G', event(Cmd::PriestDropOnAltar), 'H', false},
        {4, 'H', event(Cmd::SacrificeDone), 'I', false},
        {4, 'H', event(Cmd::PriestDropOnAltar), 'H', false},
        {5, 'A', event(Cmd::MissileHitTarget, TYPE_THUNDER_CANNON_MISSILE, TYPE_SUN_BLOCKER), 'B', false},
        {5, 'A', event(Cmd::MissileHitTarget, TYPE_SUN_CANNON, TYPE_SUN_BLOCKER), 'A', false},
        {5, 'F', event(Cmd::SacrificeDone), 'G', false},
        {6, 'B', event(Cmd::VormCrystalEaten), 'C', false},
        {7, 'A', event(Cmd::ViewHome), 'A', false},  // no checker past lesson 6
    };
    for (const Case& c : cases) {
        RunningMission running("", new TutorialMission);
        TutorialMission* m = lesson(running);
        currentTutorial = c.lesson;
        tutorialStep = c.step;
        m->stepCountdown = 0;
        EXPECT_EQ(m->handleEvent(c.e), c.consumed) << c.lesson << c.step;
        EXPECT_EQ(tutorialStep, c.after) << c.lesson << c.step;
        // A paused clock keeps the step; an objective met meanwhile moves
        // it on at the first pass after the clock runs again.
        tutorialStep = c.step;
        m->stepCountdown = 0;
        FullTime::pause();
        m->handleEvent(c.e);
        m->watch(InputEvent());
        EXPECT_EQ(tutorialStep, c.step) << c.lesson << c.step;
        FullTime::unpause();
        m->watch(InputEvent());
        EXPECT_EQ(tutorialStep, c.after) << c.lesson << c.step << " after the clock runs again";
        tutorialStep = c.step;
        m->stepCountdown = 0;
        // A demo runs no checker.
        m->demo = 1;
        m->handleEvent(c.e);
        EXPECT_EQ(tutorialStep, c.step) << c.lesson << c.step;
        freeAllGumps();
    }
    EXPECT_EQ(currentTutorial, 0) << "the mission clears its lesson";
    EXPECT_EQ(globalBattleOptions[BO_UNIT_RATE], 2) << "lessons 3, 5 and 6 hold the unit rate";
}

// The last step of every lesson met ends the lesson as won: the mission's
// result flags are set, the guide moves it to phase 5 in the next frame,
// "Success" shows and holds the clock, and once the page is closed the
// mission ends, so the player file no longer holds a running mission. A
// step before the last, or a demo, goes on as before.
TEST_F(TutorialTest, TheLastStepMetShowsTheSuccessPageAndEndsTheLesson)
{
    // The last step of each lesson's table: A to F, H, G, H, F, E.
    const char lastOf[7] = {0, 'F', 'H', 'G', 'H', 'F', 'E'};
    struct Case {
        int lesson;
        int stepsBeforeLast;
        int isDemo;
        bool won;
    } cases[] = {
        {1, 0, 0, true},  {2, 0, 0, true}, {3, 0, 0, true}, {4, 0, 0, true}, {5, 0, 0, true},
        {6, 0, 0, true},  {1, 1, 0, false}, {4, 1, 0, false}, {3, 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "lesson " << c.lesson << " before last " << c.stepsBeforeLast
                                          << " demo " << c.isDemo);
        RunningMission running("Success = \"Well done.\"\r\nFailure = \"Not this time.\"\r\n", new TutorialMission);
        TutorialMission* m = lesson(running);
        m->phase = 4;
        m->demo = c.isDemo;
        currentTutorial = c.lesson;
        tutorialStep = (char)(lastOf[c.lesson] - c.stepsBeforeLast);
        m->stepCountdown = 0;
        EXPECT_TRUE(m->handleEvent(event(Cmd::MissionNextStage)));
        EXPECT_EQ(tutorialStep, lastOf[c.lesson] - c.stepsBeforeLast + 1);
        EXPECT_EQ((m->flags & 0x4) != 0, c.won);
        runGuide();
        if (!c.won) {
            EXPECT_EQ(m->phase, 4);
            EXPECT_FALSE(isDialogOpen()) << lastPageName();
            continue;
        }
        ASSERT_EQ(theGuide.mission, m);
        EXPECT_EQ(m->phase, 5);
        EXPECT_STREQ(lastPageName(), "Success");
        EXPECT_TRUE(FullTime::isPaused()) << "the page holds the clock";
        runGuide();
        EXPECT_EQ(theGuide.mission, m) << "the mission stays while its page is open";
        freeAllGumps();
        runGuide();
        EXPECT_EQ(theGuide.mission, nullptr) << "the page closed ends the lesson";
        EXPECT_EQ(currentTutorial, 0);
        MemStream saved(64);
        theGuide.save(saved);
        EXPECT_EQ(saved.pos, 0) << "no running mission to write into the player file";
        while (FullTime::isPaused())
            FullTime::unpause();
    }
}

// Lesson 1's last step through its own checker: 600 Vorm Power held.
TEST_F(TutorialTest, LessonOneWonOnItsMoneyStep)
{
    RunningMission running("Success = \"Well done.\"\r\n", new TutorialMission);
    TutorialMission* m = lesson(running);
    m->phase = 4;
    currentTutorial = 1;
    tutorialStep = 'F';
    m->stepCountdown = 0;
    setMoney(1, 599);
    runGuide();
    EXPECT_EQ(tutorialStep, 'F');
    EXPECT_EQ(m->phase, 4);
    setMoney(1, 600);
    runGuide();
    EXPECT_EQ(tutorialStep, 'G');
    runGuide();
    EXPECT_STREQ(lastPageName(), "Success");
    EXPECT_EQ(m->phase, 5);
    setMoney(1, 0);
}
