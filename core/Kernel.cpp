/*
 * Keeps live processes in a table whose index is the pid, and owns them: unregisterProcess
 * deletes, and killAll goes through it. A new process enters by registerProcess, runAll then calls
 * its run once a sweep, and findNextOfType and the other lookups scan the same table. Entries may
 * come and go while a sweep runs, so loops read the table anew at each step.
 */
#include "core/Kernel.h"

#include <cstdio>

#include "core/BaseProcess.h"
#include "shell/trace.h"

namespace Kernel {

BaseProcess* processes[MAX_PROCESSES];

void reset()
{
    // Only forgets the entries; killAll is the call that deletes the processes.
    for (BaseProcess*& p : processes)
        p = nullptr;
}

int registerProcess(BaseProcess* process)
{
    // The scan goes on past the first free pid, because the process may already be registered
    // under a higher one; 0 means that none is free.
    int firstSlot = 0;
    for (int pid = 1; pid < MAX_PROCESSES; ++pid) {
        if (processes[pid] == process)
            return pid;
        if (!firstSlot && !processes[pid])
            firstSlot = pid;
    }
    if (firstSlot == 0) {
        dumpSummary();
        setAssertExtraInfo("Out of processes. A process count trace has been dumped\n"
                           "to procSumm.txt.  Please deliver this file with the bug report.\n");
        QM_ASSERT(firstSlot != 0);
        // Nothing is overwritten: the process is refused.
        return 0;
    }
    processes[firstSlot] = process;
    return firstSlot;
}

void unregisterProcess(int pid)
{
    if (pid < 0 || pid >= MAX_PROCESSES || !processes[pid]) {
        assertFailed("processes[pid] != NULL", __FILE__, __LINE__);
        return;
    }
    BaseProcess* p = processes[pid];
    // The entry is cleared before the delete, so a lookup made from the destructor no longer finds
    // the dying process.
    processes[pid] = nullptr;
    delete p;
}

void killAll()
{
    for (int pid = 1; pid < MAX_PROCESSES; ++pid)
        if (processes[pid])
            unregisterProcess(pid);
}

void runAll()
{
    // The entry is read afresh for every pid: a process registered during
    // the sweep under a higher pid runs in this sweep, one deleted before
    // its turn does not.
    for (int pid = 1; pid < MAX_PROCESSES; ++pid)
        if (BaseProcess* p = processes[pid])
            p->run();
}

BaseProcess* getProcess(int pid) { return pid >= 0 && pid < MAX_PROCESSES ? processes[pid] : nullptr; }

int pidOf(const BaseProcess* process)
{
    if (!process)
        return 0;
    for (int pid = 1; pid < MAX_PROCESSES; ++pid)
        if (processes[pid] == process)
            return pid;
    return 0;
}

// A match at pid 7 leaves the cursor at 8, so calling again with the same cursor visits the
// matches in turn until -1.
int findNextOfType(int processType, int& cursor)
{
    if (cursor >= MAX_PROCESSES)
        return -1;
    for (int pid = cursor < 0 ? 0 : cursor; pid < MAX_PROCESSES; ++pid) {
        BaseProcess* p = processes[pid];
        if (p && p->getProcessType() == processType) {
            cursor = pid + 1;
            return pid;
        }
    }
    cursor = MAX_PROCESSES;
    return -1;
}

int countProcesses()
{
    int n = 0;
    for (BaseProcess* p : processes)
        if (p)
            ++n;
    return n;
}

void dumpSummary()
{
    FILE* f = fopen("procSumm.txt", "wb");
    if (!f) {
        trace(TRACE_ERROR, "unable to write procSumm.txt\n");
        return;
    }
    for (int pid = 1; pid < MAX_PROCESSES; ++pid) {
        BaseProcess* p = processes[pid];
        if (!p)
            continue;
        const char* pType = processSquids::typeName(p->getProcessType());
        int parent = p->attachToSid;
        // A parent that is no longer valid is written as sid 0, and its type is not asked for.
        if (parent != 0 && processSquids::isValid(parent))
            fprintf(f, "pType=%s sid=%d, attachToType=%s\n", pType, parent,
                    processSquids::typeName(processSquids::typeOf(parent)));
        else
            fprintf(f, "pType=%s sid=0, attachToType=NULL\n", pType);
    }
    fclose(f);
}

}  // namespace Kernel
