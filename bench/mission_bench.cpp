// A lesson's frame on a real board: the player's home island and its
// neighbour's, with vortices, priests and geysers, the neighbour played by
// its computer player while the guide watches the lesson (event pages of
// every player, the step and "@" pages, the clock, the lesson's checker).
// The guide's share of the frame is measured alone, the opponent's brain
// and the world's processes running around it; the whole frame beside it.
// Both against the 13.3 ms frame.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench/benchState.h"
#include "eightPlayerBoard.h"
#include "ai/Ai.h"
#include "ai/aiParams.h"
#include "ai/guide.h"
#include "ai/tutorialMission.h"
#include "core/Kernel.h"
#include "core/Player.h"
#include "core/VeltType.h"
#include "core/squid.h"
#include "core/template.h"
#include "net/state.h"
#include "shell/FullTime.h"
#include "shell/config.h"
#include "shell/random.h"
#include "shell/trace.h"
#include "world/islandList.h"
#include "world/graph.h"
#include "world/nugget.h"
#include "world/vortex.h"

extern void (*assertDialogHook)(const char* caption, const char* message, const char* report);

namespace {

constexpr int OPPONENT = 2;

// The board of two players (the others of the shared board logged out), the
// opponent's brain, and lesson 3 running at its step B (join the
// neighbour's island) with its pages ready.
bool buildLessonBoard()
{
    assertDialogHook = [](const char*, const char*, const char*) {};
    throwExceptionOnAssert = 0;
    if (!loadTypesFrom(benchDataDir(), false))
        return false;
    static FILE* devNull = fopen("/dev/null", "w");
    traceStream = devNull;
    if (!buildEightPlayerBoard(false))
        return false;
    for (int p = 1; p <= 2; ++p) {
        if (islandList.getVortexSid(getPlayer(p)->startIsland) != 0)
            continue;
        BoardCoord v = placeOn(islandList.rect(getPlayer(p)->startIsland), TYPE_WIND_VORTEX, p);
        if (v.x < 0)
            continue;
        MainSquid* vortex = static_cast<MainSquid*>(createSquid(TYPE_WIND_VORTEX, ALLOC_SERVER));
        vortex->playerId = (uint8_t)p;
        vortex->popAt(v.x, v.y, pfFIRST_POP);
        setIslandVortex(getPlayer(p)->startIsland, vortex->getSid());
    }
    for (int p = 3; p <= 8; ++p)
        getPlayer(p)->flags &= ~(PF_LOGGED_IN | PF_EVER_LOGGED_IN);
    SeededRandom rng;
    rng.seed = 4242;
    BoardRect field;
    field.set(20, 20, 236, 236);
    placeGeysersIn(6, rng, field, true, false, true);
    rebuildGraphs(false);
    getPlayer(OPPONENT)->flags |= PF_IS_AI;
    AiParams params;
    params.timeBetweenMoves = 0.5f;
    createAi(OPPONENT, params);

    auto* lesson = new TutorialMission;
    Configuration* data = new Configuration("mission");
    data->appendText("tutorialNumber = \"3\"\r\n[@30]\r\n@30 = \"Later.\"\r\n");
    lesson->setData(data);
    lesson->phase = 4;
    lesson->started = 1;
    lesson->stepCountdown = 0;
    lesson->buildTellAtList();
    lesson->startTime = FullTime::gameTime();
    theGuide.mission = lesson;
    currentTutorial = 3;
    tutorialStep = 'B';
    return true;
}

void tearDownLessonBoard()
{
    theGuide.stop();
    currentTutorial = 0;
    tutorialStep = 0;
    getPlayer(OPPONENT)->flags &= ~PF_IS_AI;
    tearDownEightPlayerBoard();
}

// The frame of the world around the guide: the clock, the opponent's
// brain and the processes.
void worldFrame()
{
    frameGameTime += 1.0 / 30;
    frameRealTime = FullTime::realTime();
    runAiPlayers();
    Kernel::runAll();
}

// The guide's pass alone, each frame after the opponent's brain and the
// world's processes (half a minute of play first).
void BM_LessonGuideBesideItsOpponent(benchmark::State& state)
{
    KeepProgramFlags keep;
    if (!buildLessonBoard()) {
        state.SkipWithError("no board");
        tearDownEightPlayerBoard();
        return;
    }
    for (int i = 0; i < 30 * 30; ++i) {
        worldFrame();
        runGuide();
    }
    for (auto _ : state) {
        state.PauseTiming();
        worldFrame();
        state.ResumeTiming();
        runGuide();
    }
    Ai* ai = getAi(OPPONENT);
    state.counters["opponentPieces"] = ai ? ai->laidPieces : 0;
    state.counters["opponentBridges"] = ai ? ai->laidBridges : 0;
    tearDownLessonBoard();
}
BENCHMARK(BM_LessonGuideBesideItsOpponent)->Unit(benchmark::kMicrosecond);

// The lesson's whole frame: the opponent's brain, the world's processes
// and the guide.
void BM_LessonFrameWithItsOpponent(benchmark::State& state)
{
    KeepProgramFlags keep;
    if (!buildLessonBoard()) {
        state.SkipWithError("no board");
        tearDownEightPlayerBoard();
        return;
    }
    for (int i = 0; i < 30 * 30; ++i) {
        worldFrame();
        runGuide();
    }
    for (auto _ : state) {
        worldFrame();
        runGuide();
    }
    tearDownLessonBoard();
}
BENCHMARK(BM_LessonFrameWithItsOpponent)->Unit(benchmark::kMicrosecond);

}  // namespace
