// The kernel: the one table of live processes.  It hands out pids, runs
// every process once a frame in pid order, deletes processes when their
// forms die and answers lookups by pid and by process type.
#pragma once

class BaseProcess;

namespace Kernel {

constexpr int MAX_PROCESSES = 4000;  // pids 1..3999; pid 0 is never handed out

// A null entry is a free pid.
extern BaseProcess* processes[MAX_PROCESSES];

void reset();
// Answers the lowest free pid, or the process's pid when it is already
// registered.  With every pid taken the summary file is written, the
// assertion raised and the process refused (answer 0).
int registerProcess(BaseProcess* process);
// Deletes the process of a pid and frees the pid.
void unregisterProcess(int pid);
void killAll();
// Runs every live process once, in pid order.
void runAll();
BaseProcess* getProcess(int pid);
// The pid of a registered process, 0 when it is not in the table.
int pidOf(const BaseProcess* process);
// The next pid at or after cursor whose process has the type; the cursor
// moves past it.  -1 (cursor 4000) when there is none.  Start with 1.
int findNextOfType(int processType, int& cursor);
int countProcesses();
// Writes "procSumm.txt" in the current directory: one line per process.
void dumpSummary();

}  // namespace Kernel
