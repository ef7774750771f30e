// One frame of the kernel sweep over a full table of regular processes.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/benchState.h"
#include "core/Kernel.h"
#include "core/regular.h"
#include "shell/FullTime.h"

namespace {

struct Slot {
    int flags = 0;
    int type = 90;
    int head = 1;
};
std::vector<Slot> slots(14000);
int nextForm = 5;
float answer = -1.0f;

void install()
{
    processSquidServices = ProcessSquidServices{};
    processSquidServices.flags = [](int sid) { return sid > 0 && sid < 14000 ? slots[sid].flags : -1; };
    processSquidServices.typeNum = [](int sid) { return sid > 0 && sid < 14000 ? slots[sid].type : 0; };
    processSquidServices.head = [](int sid) { return sid > 0 && sid < 14000 ? slots[sid].head : 0; };
    processSquidServices.attachForm = [](int type, int, int, int, uint32_t) {
        slots[nextForm].type = type;
        return nextForm++;
    };
    processSquidServices.regularUpdate = [](int, int, int, float) { return answer; };
    processSquidServices.typeName = [](int t) { return t == 90 ? "tower" : "process"; };
}

// Every process is due and calls its parent each frame (the parent asks to
// be called again).
void BM_KernelFrameAllDue(benchmark::State& state)
{
    KeepProgramFlags keep;
    install();
    Kernel::reset();
    nextForm = 5;
    answer = -1.0f;
    frameGameTime = 10.0;
    for (int i = 1; i < Kernel::MAX_PROCESSES; ++i)
        new RegularProcess(i, 6000 + i, 1.0f);
    for (auto _ : state)
        Kernel::runAll();
    state.SetItemsProcessed(state.iterations() * Kernel::countProcesses());
    Kernel::killAll();
}
BENCHMARK(BM_KernelFrameAllDue);

// The processes wait: each frame only checks their parents and times.
void BM_KernelFrameWaiting(benchmark::State& state)
{
    KeepProgramFlags keep;
    install();
    Kernel::reset();
    nextForm = 5;
    answer = 1000.0f;
    frameGameTime = 10.0;
    for (int i = 1; i < Kernel::MAX_PROCESSES; ++i)
        new RegularProcess(i, 6000 + i, 1.0f);
    Kernel::runAll();
    for (auto _ : state)
        Kernel::runAll();
    state.SetItemsProcessed(state.iterations() * Kernel::countProcesses());
    Kernel::killAll();
}
BENCHMARK(BM_KernelFrameWaiting);

// Registration of the lowest free pid with the table three-quarters full.
void BM_KernelRegister(benchmark::State& state)
{
    install();
    Kernel::reset();
    static BaseProcess dummy[3000];
    for (BaseProcess& p : dummy)
        Kernel::registerProcess(&p);
    BaseProcess extra;
    for (auto _ : state) {
        int pid = Kernel::registerProcess(&extra);
        benchmark::DoNotOptimize(pid);
        Kernel::processes[pid] = nullptr;
    }
    Kernel::reset();
}
BENCHMARK(BM_KernelRegister);

}  // namespace
