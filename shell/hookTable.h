// Every replaceable service of the program in one list: the hook structs and
// the single hooks.  The game installs each one at start-up; those whose
// provider is not written yet are named, with the subsystem that will
// provide them, in the pending table of hookTable.cpp, and nowhere else.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

struct HookSet {
    const char* name;
    void* base;   // the struct or the single hook
    size_t size;  // a whole number of function pointers
};

struct PendingHook {
    const char* set;       // a HookSet name
    size_t offset;         // of the field inside the set (0 for a single hook)
    const char* field;
    const char* provider;  // the subsystem that will provide it
};

const std::vector<HookSet>& hookSets();
const std::vector<PendingHook>& pendingHooks();

// "set.field" (or "set+offset" when the field has no name here) of every
// hook that is null and not pending.
std::vector<std::string> unsetHooks();
// The pending hooks that something has set after all: the table no longer
// tells the truth about them.
std::vector<std::string> pendingHooksThatAreSet();
// The provider named for a pending hook, or null when it is not pending.
const char* pendingProvider(const char* set, size_t offset);
