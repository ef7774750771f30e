// The guide's cost per frame while a lesson runs with its computer
// opponent: the watch pass (event pages of every player, the step and "@"
// pages, the clock) and the lesson's checker, against a 13.3 ms frame.
#include <benchmark/benchmark.h>

#include "bench/benchState.h"
#include "bench/brainBoard.h"
#include "ai/aiParams.h"
#include "ai/guide.h"
#include "ai/tutorialMission.h"
#include "core/Kernel.h"
#include "core/Player.h"
#include "core/squid.h"
#include "shell/FullTime.h"
#include "shell/config.h"
#include "world/priest.h"

namespace {

void BM_GuideFrameDuringALesson(benchmark::State& state)
{
    KeepProgramFlags keep;
    // A squid world of its own: no player squid an earlier board left.
    Kernel::killAll();
    initSquidWorld(NUM_SQUIDS);
    theConfiguration.clear();
    theConfiguration.appendText("missionSpec = \"/nonexistent/{local.1}.txt\"\r\n");
    createPlayers();
    setMyPlayerId(1, 1);
    playerIdKnown = 1;
    for (int n = 1; n <= 2; ++n) {
        getPlayer(n)->flags |= PF_EVER_LOGGED_IN;
        PlayerBattleState[n] = PBS_IN_PLAY;
    }
    getPlayer(2)->flags |= PF_IS_AI;
    // The opponent starts without technology, whatever squid world and
    // type table an earlier benchmark left: the guide's pass never reads it.
    AiParams opponent;
    opponent.tech[0] = 0;
    createAi(2, opponent);
    brainBoard::startLessonAtStepB(1);
    for (auto _ : state)
        runGuide();
    theGuide.stop();
    destroyAllAi();
    for (int n = 1; n <= 2; ++n)
        getPlayer(n)->flags = 0;
    playerIdKnown = 0;
    theConfiguration.clear();
    Kernel::killAll();
    initSquidWorld(NUM_SQUIDS);
}
BENCHMARK(BM_GuideFrameDuringALesson);

}  // namespace
