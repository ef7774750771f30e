// The input pass with a full queue (39 events: the ring holds one less than
// its 40 slots) and 30 selected units, against the frame budget of 1/30 s.
#include <benchmark/benchmark.h>

#include "bench/benchState.h"
#include "core/Kernel.h"
#include "core/Player.h"
#include "core/squid.h"
#include "display/Renderer.h"
#include "display/Screen.h"
#include "gumps/Gump.h"
#include "net/state.h"
#include "screens/UserInput.h"
#include "screens/commands.h"
#include "shell/FullTime.h"

namespace {

constexpr int BENCH_UNIT = TYPE_SUN_WALKER;
// The sids of the units made by setUp, kept for the selection that is rebuilt before each pass.
int units[MAX_MULTI_SELECTION];

// Answers any sampled code as released, with the pointer at the same 320, 200 as the queued button
// release.
InputEvent benchSample(uint32_t code)
{
    InputEvent e;
    e.code = code | EVENT_RELEASE;
    e.param1 = 320;
    e.param2 = 200;
    return e;
}

void setUp()
{
    Kernel::killAll();
    server = 1;
    boss = 1;
    initEmptyTypeTable();
    VeltType& unit = *getType(BENCH_UNIT);
    unit.footX = unit.footY = 1;
    unit.numFrames = 1;
    unit.genus = gWALKER;
    getType(TYPE_PLAYER)->numFrames = 1;
    squidFrameExtentHook = [](int, int) { return 1.0f; };
    squidServices.send = [](int, const uint8_t*) {};
    squidServices.squidHitTest = [](int, int, int) { return true; };
    initSquidWorld(NUM_SQUIDS);
    createPlayers();
    setMyPlayerId(1, 1);
    drawWidth = 640;
    drawHeight = 480;
    delete theRenderer;
    createRenderer();
    initGumps();
    inputServices.sampleInput = benchSample;
    for (int i = 0; i < MAX_MULTI_SELECTION; ++i) {
        MainSquid* s = static_cast<MainSquid*>(createSquid(BENCH_UNIT, ALLOC_SERVER));
        // Rows of six from cell 20, 20: unit 7 stands at 21, 21.
        s->popAt(20.0f + (float)(i % 6), 20.0f + (float)(i / 6), pfDONT_TRANSMIT);
        s->playerId = 1;
        units[i] = s->getSid();
    }
}

void queueFrame()
{
    // Keys, characters, clicks on the board and commands of the chain.
    for (int i = 0; i < InputQueue::SLOTS - 1; ++i) {
        // With 39 events, cases 0 to 2 come seven times and the others six, so F2 is pressed an
        // even number of times.
        switch (i % 6) {
        case 0: pushInputEvent('5', 0, 0); break;
        // The 1000 matches the scroll set in BM_InputPassFullQueue and must change with it; x
        // comes to 320 - 1000 + 5 = -675.
        case 1: pushInputEvent(EVENT_LEFT_BUTTON | EVENT_SHIFT, 20 * 16 - 1000 + 5, 20 * 11 - 1000 + 5); break;
        case 2: pushInputEvent(EVENT_LEFT_BUTTON | EVENT_RELEASE, 320, 200); break;
        case 3: postCommand(Cmd::DoNothing, 0, 0); break;
        case 4: pushInputEvent(0x710000, 0, 0); break;  // F2 twice: hidden and shown
        default: postCommand(Cmd::TellTip, 3, 3); break;
        }
    }
}

}  // namespace

static void BM_InputPassFullQueue(benchmark::State& state)
{
    // Must precede setUp, which overwrites globals such as server and boss; the runner ends with
    // status 1 when a benchmark leaves the program's flags changed.
    KeepProgramFlags keep;
    setUp();
    theRenderer->setScrollPixels(1000, 1000);
    for (auto _ : state) {
        // Selecting and queueing are set-up for each pass, so they stay outside the measured time.
        state.PauseTiming();
        selectSquid(units[0], 0, 1);
        // Starts at 1 because units[0] is already selected and a toggle would take it out again.
        for (int i = 1; i < MAX_MULTI_SELECTION; ++i)
            toggleMultiSelection(units[i], 1);
        queueFrame();
        state.ResumeTiming();
        benchmark::DoNotOptimize(processUserInput());
    }
}
BENCHMARK(BM_InputPassFullQueue)->Unit(benchmark::kMicrosecond);
