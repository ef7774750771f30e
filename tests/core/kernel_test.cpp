/*
 * Checks the kernel's process table: how pids are given out, how a sweep copes with changes made
 * while it runs, the search by type, and the refusals when the table is full or a pid is free.
 * Probes enter themselves in the table when constructed and log their ids in one shared list, so a
 * test that reads the list clears it before each sweep. Ids are chosen by the tests and are not
 * pids.
 */
#include <fstream>

#include "core/regular.h"
#include "processFixture.h"
#include "tests/support/privateWorkingDir.h"

namespace {

// A process that records its runs and may act on the kernel while it runs.
struct Probe : BaseProcess {
    static inline std::vector<int> ran;
    int id;
    int (*action)(Probe*) = nullptr;
    explicit Probe(int id_, int attach = 0) : id(id_)
    {
        // With a squid to attach to, the probe goes through init and gets type 20; without one it
        // is registered bare and is listed as type0 with sid 0.
        if (attach)
            init(20, attach, 0, 0x10);
        else
            Kernel::registerProcess(this);
    }
    void run() override
    {
        // The id is logged before the action, so a probe that unregisters itself still shows.
        // Nothing touches the probe after the action returns.
        ran.push_back(id);
        if (action)
            action(this);
    }
};

using KernelTest = ProcessTest;

TEST_F(KernelTest, LowestFreePidAndReRegistration)
{
    Probe* a = new Probe(1);
    Probe* b = new Probe(2);
    Probe* c = new Probe(3);
    EXPECT_EQ(Kernel::pidOf(a), 1);
    EXPECT_EQ(Kernel::pidOf(c), 3);
    // This frees the middle pid, which the next process must take instead of 4. Registering c a
    // second time then returns its old pid and adds no entry.
    Kernel::unregisterProcess(2);
    EXPECT_EQ(Kernel::getProcess(2), nullptr);
    Probe* d = new Probe(4);
    EXPECT_EQ(Kernel::pidOf(d), 2);
    EXPECT_EQ(Kernel::registerProcess(c), 3);
    EXPECT_EQ(Kernel::countProcesses(), 3);
    (void)b;
}

TEST_F(KernelTest, SweepRunsInPidOrderAndSeesChangesAtOnce)
{
    Probe::ran.clear();
    // It is static because an action is a plain function pointer, so its lambda cannot capture a
    // local.
    static Probe* victim = nullptr;
    new Probe(1);
    Probe* killer = new Probe(2);
    Probe* self = new Probe(3);
    victim = new Probe(4);
    Probe* spawner = new Probe(5);
    killer->action = [](Probe* me) {
        Kernel::unregisterProcess(Kernel::pidOf(victim));
        // The action is dropped after one use; otherwise the second sweep would try to unregister
        // the victim again.
        me->action = nullptr;
        return 0;
    };
    self->action = [](Probe* me) { Kernel::unregisterProcess(Kernel::pidOf(me)); return 0; };
    // New processes take the freed pids 3 and 4 (lower: they run from the
    // next sweep), then pid 6 (higher: it runs in this sweep).
    spawner->action = [](Probe* me) {
        new Probe(6);
        new Probe(7);
        new Probe(8);
        me->action = nullptr;
        return 0;
    };
    Kernel::runAll();
    // Probe 4 is gone before its turn, and of the new ones only 8, at pid 6, lies ahead of the
    // sweep. The next sweep goes by pid, so probes 6 and 7 at pids 3 and 4 run before probe 5.
    EXPECT_EQ(Probe::ran, (std::vector<int>{1, 2, 3, 5, 8}));
    EXPECT_EQ(Kernel::countProcesses(), 6);
    Probe::ran.clear();
    Kernel::runAll();
    EXPECT_EQ(Probe::ran, (std::vector<int>{1, 2, 6, 7, 5, 8}));
}

TEST_F(KernelTest, FindNextOfType)
{
    fakes::makeSquid(7000);
    new Probe(1, 7000);                         // type 20
    new RegularProcess(0, 7000, 1.0f);          // type 46
    new Probe(3, 7000);
    int cursor = 1;
    std::vector<int> found;
    // The search moves the cursor just past each hit, so repeating the call walks the table; a
    // miss leaves it at the table size.
    for (int pid; (pid = Kernel::findNextOfType(20, cursor)) != -1;)
        found.push_back(pid);
    EXPECT_EQ(found, (std::vector<int>{1, 3}));
    EXPECT_EQ(cursor, Kernel::MAX_PROCESSES);
    // The search does not wrap round: from the end of the table it misses the type 46 process at
    // pid 2.
    cursor = 4000;
    EXPECT_EQ(Kernel::findNextOfType(46, cursor), -1);
    cursor = 1;
    EXPECT_EQ(Kernel::findNextOfType(46, cursor), 2);
    EXPECT_EQ(cursor, 3);
}

TEST_F(KernelTest, FullTableRefusesAndDumpsSummary)
{
    PrivateWorkingDir cwd;  // the summary is written beside the program
    ASSERT_FALSE(cwd.path.empty());
    fakes::makeSquid(7000);
    new RegularProcess(0, 7000, 1.0f);
    // Pid 0 is never given out, so 4000 slots hold 3999 processes.
    for (int i = 2; i < Kernel::MAX_PROCESSES; ++i)
        new Probe(i);
    ASSERT_EQ(Kernel::countProcesses(), 3999);
    BaseProcess* first = Kernel::getProcess(1);
    // It can live on the stack because the full table refuses it and keeps no pointer to it.
    Probe extra(9999);
    EXPECT_EQ(Kernel::pidOf(&extra), 0);
    EXPECT_EQ(Kernel::processes[0], nullptr);
    EXPECT_EQ(Kernel::getProcess(1), first);
    EXPECT_EQ(Kernel::countProcesses(), 3999);
    EXPECT_TRUE(asserted("firstSlot != 0"));
    EXPECT_TRUE(asserted("Out of processes. A process count trace has been dumped\nto procSumm.txt."));

    std::ifstream in("procSumm.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 3999u);
    EXPECT_EQ(lines[0], "pType=regularProcessType sid=7000, attachToType=tower");
    EXPECT_EQ(lines[1], "pType=type0 sid=0, attachToType=NULL");
}

TEST_F(KernelTest, UnregisteringAFreePidAsserts)
{
    // A free pid and one outside the table end in the same assertion, one report each.
    Kernel::unregisterProcess(17);
    Kernel::unregisterProcess(-3);
    EXPECT_TRUE(asserted("processes[pid] != NULL"));
    EXPECT_EQ(fakes::asserts.size(), 2u);
}

TEST_F(KernelTest, KillAllEmptiesTheTable)
{
    for (int i = 1; i <= 10; ++i)
        new Probe(i);
    Kernel::killAll();
    EXPECT_EQ(Kernel::countProcesses(), 0);
}

}  // namespace
