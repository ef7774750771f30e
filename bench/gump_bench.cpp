// The gump tables at their busiest: a full table of gumps in a wide tree,
// searched for a click, gathered for drawing and flushed after a kill.
#include <benchmark/benchmark.h>

#include "display/Renderer.h"
#include "gumps/Gump.h"
#include "shell/InputQueue.h"

namespace {

// 900 gumps: 30 panels of 29 buttons each under the root.
void buildTree()
{
    initGumps();
    for (int p = 0; p < 30; ++p) {
        Gump* panel = new Gump(0, 100, 100, GF_SHOWN);
        panel->push((float)(p % 6) * 100, (float)(p / 6) * 90, ROOT_PARENT, PUSH_NO_ADJUST);
        for (int b = 0; b < 29; ++b) {
            Gump* button = new Gump(0, 10, 10, GF_SHOWN | GF_CLICKS);
            button->push((float)(b % 9) * 11, (float)(b / 9) * 11, panel, 0);
        }
    }
}

void BM_DispatchMissedClick(benchmark::State& state)
{
    buildTree();
    for (auto _ : state)
        benchmark::DoNotOptimize(Gump::dispatchEvent(EVENT_LEFT_BUTTON, 639, 479, 0));
    freeAllGumps();
}
BENCHMARK(BM_DispatchMissedClick);

void BM_CollectFullScreen(benchmark::State& state)
{
    buildTree();
    static DrawItem items[DRAW_LIST_SIZE];
    for (auto _ : state)
        benchmark::DoNotOptimize(Gump::collectDrawItems(0, 0, 640, 480, items, DRAW_LIST_SIZE));
    freeAllGumps();
}
BENCHMARK(BM_CollectFullScreen);

void BM_GumpAt(benchmark::State& state)
{
    buildTree();
    for (auto _ : state)
        benchmark::DoNotOptimize(Gump::gumpAt(305, 205, 0));
    freeAllGumps();
}
BENCHMARK(BM_GumpAt);

void BM_KillAndFlushTree(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        buildTree();
        state.ResumeTiming();
        Gump* c = ROOT_PARENT->getFirstChild();
        while (c) {
            Gump* n = c->getNext();
            c->kill();
            c = n;
        }
        Gump::flushKillList();
        state.PauseTiming();
        freeAllGumps();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_KillAndFlushTree);

}  // namespace
