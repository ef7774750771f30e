// Process and machine services.
#pragma once
#include <cstdint>
#include <string>

namespace plat {

// The directory holding the running executable, with a trailing '/'.
std::string executableDirectory();
// The user's home directory ($HOME, else the password entry, else /tmp).
std::string userHomeDirectory();
// The program's own folder in the user's home directory (created on demand).
std::string programStateDirectory();

// Bytes of memory still free for the program (available RAM plus free swap).
uint64_t freeVirtualMemory();

// Scheduling priority of the calling thread: 0 normal, 1 above normal, 2
// time-critical.  Raising it needs privileges; failures leave it unchanged.
bool setThreadPriority(int level);
int getThreadPriority();

// An exclusive lock named after `name`, held for the life of the process.
// Answers true when this process holds it, false when another copy does.
bool acquireInstanceLock(const char* name);
// Answers true when some process holds the lock named after `name`.
bool instanceLockHeld(const char* name);

// Probes of other programs by their window title: a program that would own
// a window of that title holds the instance lock named after the title for
// as long as it runs (holdProgramTitle); isProgramRunning tests that lock.
bool holdProgramTitle(const char* windowTitle);
bool isProgramRunning(const char* windowTitle);

// The language of the user's locale as a two-letter code ("de", "en", ...).
std::string userLanguageCode();

// SIGINT, SIGTERM and SIGHUP ask the program to close, as its close button
// does: the first is kept until takeCloseSignal answers it once; a second
// one ends the process at once.
void installCloseSignals();
bool takeCloseSignal();

}  // namespace plat
