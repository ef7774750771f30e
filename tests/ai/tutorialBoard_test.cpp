// The tutorial's checkers over a real battle board: the work a step does
// on the board when its objective is met.
#include "ai/tutorialMission.h"
#include "aiBoardFixture.h"
#include "net/state.h"
#include "shell/FullTime.h"
#include "shell/config.h"
#include "tests/support/runningMission.h"

namespace {

class TutorialBoardTest : public AiBoardTest {
protected:
    void SetUp() override
    {
        AiBoardTest::SetUp();
        // The pages the passes ask for are not in this test's data.
        theConfiguration.clear();
        theConfiguration.appendText("missionSpec = \"/nonexistent/{local.1}.txt\"");
    }
    void TearDown() override
    {
        theConfiguration.clear();
        while (FullTime::isPaused())
            FullTime::unpause();
        clearTypeCounts();
        AiBoardTest::TearDown();
    }
    static int geysers()
    {
        int n = 0;
        for (int sid = 1; sid < numSquids; ++sid) {
            Squid* s = squidAt(sid);
            if (!s->isFree() && !s->isDead() && s->getType() == TYPE_GEYSER)
                ++n;
        }
        return n;
    }
};

}  // namespace

TEST_F(TutorialBoardTest, LessonOneGivesThePlayersTheirGeysersOnceWhileAPageHoldsTheClock)
{
    buildBoard(2, 0);
    playerIdKnown = 1;
    ASSERT_EQ(geysers(), 0);
    RunningMission running("", new TutorialMission);
    auto* m = dynamic_cast<TutorialMission*>(theGuide.mission);
    m->started = 1;
    m->startTime = FullTime::gameTime();
    currentTutorial = 1;
    tutorialStep = 'C';
    m->stepCountdown = 0;
    for (int i = 0; i < 19; ++i)
        incMyTypeCounts(TYPE_BRIDGE);
    ASSERT_EQ(myBuiltCountByGenus(typeOf(TYPE_BRIDGE).genus), 19);

    // The nineteenth bridge is met while a page holds the clock: the passes
    // go on, the step waits, and the geysers come once.
    FullTime::pause();
    m->watch(InputEvent());
    int placed = geysers();
    EXPECT_GT(placed, 0) << "the players' geysers";
    for (int i = 0; i < 5; ++i)
        m->watch(InputEvent());
    EXPECT_EQ(tutorialStep, 'C');
    EXPECT_EQ(geysers(), placed) << "no more geysers on the passes while the clock is held";
    FullTime::unpause();
    m->watch(InputEvent());
    EXPECT_EQ(tutorialStep, 'D');
    m->stepCountdown = 0;
    m->watch(InputEvent());
    EXPECT_EQ(geysers(), placed);
}
