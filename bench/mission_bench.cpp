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
#include "bench/brainBoard.h"
#include "ai/aiParams.h"
#include "net/state.h"

namespace {

using brainBoard::brainsFrame;

constexpr int OPPONENT = 2;

// The board of two players (the others of the shared board logged out), the
// opponent's brain, and lesson 3 running at its step B (join the
// neighbour's island) with its pages ready.
bool buildLessonBoard()
{
    if (!brainBoard::buildQuietBoard())
        return false;
    for (int p = 1; p <= 2; ++p)
        brainBoard::giveHomeVortex(p);
    for (int p = 3; p <= 8; ++p)
        getPlayer(p)->flags &= ~(PF_LOGGED_IN | PF_EVER_LOGGED_IN);
    brainBoard::layGeysers(6);
    getPlayer(OPPONENT)->flags |= PF_IS_AI;
    AiParams params;
    params.timeBetweenMoves = 0.5f;
    createAi(OPPONENT, params);
    brainBoard::startLessonAtStepB(3);
    return true;
}

// The board built and half a minute of the lesson played on it; false
// (the benchmark skipped, the board taken away) when it cannot be built.
bool lessonPlayedHalfAMinute(benchmark::State& state)
{
    if (!buildLessonBoard()) {
        state.SkipWithError("no board");
        tearDownEightPlayerBoard();
        return false;
    }
    for (int i = 0; i < 30 * 30; ++i) {
        brainsFrame();
        runGuide();
    }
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

// The guide's pass alone, each frame after the opponent's brain and the
// world's processes (half a minute of play first).
void BM_LessonGuideBesideItsOpponent(benchmark::State& state)
{
    KeepProgramFlags keep;
    if (!lessonPlayedHalfAMinute(state))
        return;
    for (auto _ : state) {
        state.PauseTiming();
        brainsFrame();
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
    if (!lessonPlayedHalfAMinute(state))
        return;
    for (auto _ : state) {
        brainsFrame();
        runGuide();
    }
    tearDownLessonBoard();
}
BENCHMARK(BM_LessonFrameWithItsOpponent)->Unit(benchmark::kMicrosecond);

}  // namespace
