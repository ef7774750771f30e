// What the benchmarks of the computer players and of the lessons share: the
// busy board built on the data set's types with the trace silenced and
// assertions let pass, a vortex on a player's home island, geysers laid
// from a fixed seed, the frame of the world around the guide (the clock,
// the brains, the processes), and a lesson running at its step B with its
// pages ready.
#pragma once

#include <cstdio>
#include <string>

#include "eightPlayerBoard.h"
#include "ai/Ai.h"
#include "ai/guide.h"
#include "ai/tutorialMission.h"
#include "core/Kernel.h"
#include "core/Player.h"
#include "core/VeltType.h"
#include "core/squid.h"
#include "core/template.h"
#include "shell/FullTime.h"
#include "shell/config.h"
#include "shell/random.h"
#include "shell/trace.h"
#include "world/graph.h"
#include "world/islandList.h"
#include "world/nugget.h"
#include "world/vortex.h"

extern void (*assertDialogHook)(const char* caption, const char* message, const char* report);

namespace brainBoard {

// The eight players' board on the data set's types, the trace gone to
// /dev/null and assertions passed over; false when either fails.
inline bool buildQuietBoard()
{
    assertDialogHook = [](const char*, const char*, const char*) {};
    throwExceptionOnAssert = 0;
    if (!loadTypesFrom(benchDataDir(), false))
        return false;
    static FILE* devNull = fopen("/dev/null", "w");
    traceStream = devNull;
    return buildEightPlayerBoard(false);
}

// A vortex on the player's start island, unless the island has one (a
// start island that has one keeps it) or no spot takes it; whether one was
// placed.
inline bool giveHomeVortex(int p)
{
    if (islandList.getVortexSid(getPlayer(p)->startIsland) != 0)
        return false;
    BoardCoord v = placeOn(islandList.rect(getPlayer(p)->startIsland), TYPE_WIND_VORTEX, p);
    if (v.x < 0)
        return false;
    MainSquid* vortex = static_cast<MainSquid*>(createSquid(TYPE_WIND_VORTEX, ALLOC_SERVER));
    vortex->playerId = (uint8_t)p;
    vortex->popAt(v.x, v.y, pfFIRST_POP);
    setIslandVortex(getPlayer(p)->startIsland, vortex->getSid());
    return true;
}

// The geysers laid over the board's field from the same seed every run,
// and the graphs rebuilt over them.
inline void layGeysers(int count)
{
    SeededRandom rng;
    rng.seed = 4242;
    BoardRect field;
    field.set(20, 20, 236, 236);
    placeGeysersIn(count, rng, field, true, false, true);
    rebuildGraphs(false);
}

// A frame of the world: the clock, the brains and the processes.
inline void brainsFrame()
{
    frameGameTime += 1.0 / 30;
    frameRealTime = FullTime::realTime();
    runAiPlayers();
    Kernel::runAll();
}

// The lesson of the number running under the guide at its step B, its
// pages ready (one "@" page of its own).
inline void startLessonAtStepB(int number)
{
    auto* lesson = new TutorialMission;
    Configuration* data = new Configuration("mission");
    std::string text = "tutorialNumber = \"" + std::to_string(number) + "\"\r\n[@30]\r\n@30 = \"Later.\"\r\n";
    data->appendText(text.c_str());
    lesson->setData(data);
    lesson->phase = 4;
    lesson->started = 1;
    lesson->stepCountdown = 0;
    lesson->buildTellAtList();
    lesson->startTime = FullTime::gameTime();
    theGuide.mission = lesson;
    currentTutorial = number;
    tutorialStep = 'B';
}

}  // namespace brainBoard
