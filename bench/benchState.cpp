/*
 * Takes a snapshot of the program's shared globals, puts one back, and describes in words how two
 * of them differ. The FLAGS table drives the integer part: now() stores the values in table order,
 * and restore() and changesSince() read them by position. The other globals are handled one by
 * one, so a new one needs its own line in each of the three methods. Both readers need snapshots
 * filled by now(), because a default-constructed one has an empty values vector and indexing it
 * would run out of range.
 */
#include "bench/benchState.h"

#include <cstddef>

#include "display/Screen.h"
#include "net/state.h"
#include "platform/pwindow.h"
#include "shell/BaseFile.h"
#include "shell/FullTime.h"
#include "shell/options.h"
#include "shell/trace.h"

namespace {

// Holds the address of the global, so one table serves for both reading and writing it.
struct Flag {
    const char* name;
    int* value;
};

// An int global added here is saved, restored and compared with no other change; the name is the
// one that changesSince() prints.
const Flag FLAGS[] = {
    {"server", &server},
    {"boss", &boss},
    {"inFortMode", &inFortMode},
    {"inBattleMode", &inBattleMode},
    {"inMetamapMode", &inMetamapMode},
    {"inEditorMode", &inEditorMode},
    {"noProducerNeeded", &noProducerNeeded},
    {"inSingle", &inSingle},
    {"inMission", &inMission},
    {"battleOver", &battleOver},
    {"sendingBoard", &sendingBoard},
    {"duringLoad", &duringLoad},
    {"curState.state", &curState.state},
    {"tracelevel", &tracelevel},
    {"throwExceptionOnAssert", &throwExceptionOnAssert},
    {"maxFPS", &maxFPS},
};

// Constructing a std::string from a null pointer is undefined, so a null path is kept as empty
// text.
std::string text(const char* s) { return s ? s : ""; }

}  // namespace

ProgramFlags ProgramFlags::now()
{
    ProgramFlags f;
    for (const Flag& flag : FLAGS)
        f.values.push_back(*flag.value);
    f.base1 = text(getBasePath());
    f.base2 = text(getBasePath2());
    f.view = boardView;
    f.screenMode = screenModeFlags;
    f.renderer = theRenderer;
    f.window = plat::mainWindowHandle();
    f.gameTime = frameGameTime;
    f.realTime = frameRealTime;
    f.frames = frameCounter;
    f.traceTo = traceStream;
    f.assertHook = assertDialogHook;
    return f;
}

void ProgramFlags::restore() const
{
    size_t i = 0;
    for (const Flag& flag : FLAGS)
        *flag.value = values[i++];
    // The setter runs only when the path differs from the saved one, so an unchanged path is not
    // set again.
    if (text(getBasePath()) != base1)
        setBasePath1(base1.c_str());
    if (text(getBasePath2()) != base2)
        setBasePath2(base2.c_str());
    boardView = view;
    screenModeFlags = screenMode;
    theRenderer = renderer;
    frameGameTime = gameTime;
    frameRealTime = realTime;
    frameCounter = frames;
    traceStream = traceTo;
    assertDialogHook = assertHook;
}

std::string ProgramFlags::changesSince(const ProgramFlags& was) const
{
    std::string out;
    // The separator goes in front of every entry but the first, so the list has no trailing comma.
    auto add = [&](const std::string& s) { out += (out.empty() ? "" : ", ") + s; };
    size_t i = 0;
    for (const Flag& flag : FLAGS) {
        if (values[i] != was.values[i])
            add(std::string(flag.name) + " " + std::to_string(was.values[i]) + " -> " + std::to_string(values[i]));
        ++i;
    }
    if (base1 != was.base1)
        add("base path \"" + was.base1 + "\" -> \"" + base1 + "\"");
    if (base2 != was.base2)
        add("second base path \"" + was.base2 + "\" -> \"" + base2 + "\"");
    // Only these view fields are compared, while restore() copies the whole record.
    if (view.scrollX != was.view.scrollX || view.scrollY != was.view.scrollY || view.zoom != was.view.zoom ||
        view.scrollPosPixX != was.view.scrollPosPixX || view.scrollPosPixY != was.view.scrollPosPixY ||
        view.tileW != was.view.tileW || view.tileH != was.view.tileH)
        add("board view scrolled or zoomed");
    if (screenMode != was.screenMode)
        add("screen mode flags " + std::to_string(was.screenMode) + " -> " + std::to_string(screenMode));
    if (renderer != was.renderer)
        add(std::string("the renderer ") + (renderer ? "made" : "gone") + " and not given back");
    // The clocks are compared exactly, so even one frame's step is reported.
    if (gameTime != was.gameTime || realTime != was.realTime || frames != was.frames)
        add("the frame clocks moved on");
    if (traceTo != was.traceTo)
        add("the trace stream changed");
    if (assertHook != was.assertHook)
        add("the assertion hook changed");
    if (window != was.window)
        add(std::string("the window ") + (window ? "opened" : "closed") + " and left so");
    return out;
}
