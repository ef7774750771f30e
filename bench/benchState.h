// What the whole program shares and a benchmark may change for its board:
// the mode and role flags, the trace level and stream, the assertion switch
// and hook, the base paths, the board view, the screen mode flags, the
// frame rate, the renderer and the frame clocks.  A benchmark keeps them as
// it found them and gives them back when it ends, so that none runs under
// what the one before it left.  The window is only watched: one left open
// cannot be given back.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "display/Renderer.h"

struct ProgramFlags {
    std::vector<int> values;
    std::string base1, base2;
    ViewRecord view;
    uint32_t screenMode = 0;
    Renderer* renderer = nullptr;
    double gameTime = 0, realTime = 0;
    int32_t frames = 0;
    FILE* traceTo = nullptr;
    void (*assertHook)(const char*, const char*, const char*) = nullptr;
    // Only watched: a window left open cannot be given back.
    const void* window = nullptr;

    static ProgramFlags now();
    void restore() const;
    // "inBattleMode 0 -> 1, server 0 -> 1" for each flag that differs from
    // `was`; empty when none does.
    std::string changesSince(const ProgramFlags& was) const;
};

// Declared first in a benchmark that sets any of the flags above: its
// destructor puts them back however the benchmark ends.
class KeepProgramFlags {
public:
    KeepProgramFlags() : saved(ProgramFlags::now()) {}
    ~KeepProgramFlags() { saved.restore(); }
    KeepProgramFlags(const KeepProgramFlags&) = delete;
    KeepProgramFlags& operator=(const KeepProgramFlags&) = delete;

private:
    ProgramFlags saved;
};
