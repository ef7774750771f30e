/*
 * Holds at most one running mission and moves it along from two sides: a per-frame step that runs
 * its phases, and input events that start, restart, fork or end it. Launching sets the mission
 * pointer, its text and missionMode together, and destroyMission clears them together, so the
 * three must change as a set. The mission's own end handler is a separate call that has to come
 * before the deletion. The last part turns won missions into configuration keys, both from a
 * start-up scan of the fort files and as soon as a new result is recorded.
 */
#include "ai/guide.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <vector>

#include "ai/mission.h"
#include "core/fortPieces.h"
#include "core/fortSpec.h"
#include "core/template.h"
#include "core/memstream.h"
#include "net/state.h"
#include "screens/commands.h"
#include "screens/ui.h"
#include "shell/ConfigInterface.h"
#include "shell/filefinder.h"
#include "shell/trace.h"

int missionMode = 0;
Guide theGuide;

// ---------------------------------------------------------------------------
// Running the mission

void Guide::run()
{
    // One frame may cross several phases: the loop repeats as long as the phase number changed.
    // With the default handlers, phase 0 only sets MISSION_ADVANCE and the loop breaks; the next
    // frame then goes from 1 through 5 to 6 and ends the mission.
    while (mission) {
        int before = mission->phase;
        // A mission marked done is deleted without a call to its end handler.
        if (mission->flags & MISSION_DONE) {
            stop();
            return;
        }
        if (isStateRequested() || !noModalGump()) {
            mission->whileHeld();
        } else {
            if (mission->flags & MISSION_ADVANCE)
                mission->advance();
            switch (mission->phase) {
            case 0: mission->phase0(); break;
            case 1: mission->phase1(); break;
            case 2: mission->phase2(); break;
            case 3: mission->phase3(); break;
            case 4: mission->phase4(); break;
            case 5: mission->phase5(); break;
            default:
                mission->end();
                destroyMission();
                return;
            }
        }
        // The handler may have destroyed the mission, so the pointer is tested before the phase is
        // read.
        if (!mission || mission->phase == 6 || mission->phase == before)
            break;
    }
    // A mission whose phase became 6 ends in the same frame.
    if (mission && mission->phase >= 6 && !(isStateRequested() || !noModalGump())) {
        mission->end();
        destroyMission();
    }
}

void Guide::start(const char* missionText)
{
    // The old mission must be gone before the launch: its destructor sets "global.inMission" to
    // "0", which would undo the "1" set by the new mission's constructor.
    if (mission) {
        mission->end();
        destroyMission();
    }
    missionName = missionText ? missionText : "";
    mission = launchMission(missionName.c_str());
    missionMode = mission != nullptr;
}

void Guide::destroyMission()
{
    delete mission;
    mission = nullptr;
    missionName.clear();
    missionMode = 0;
}

void Guide::stop()
{
    if (mission)
        destroyMission();
}

// Launches the same text again, arguments included, without calling the end handler. A new mission
// starts with testBattle and demo at 0, so both are carried across by hand.
void Guide::restart()
{
    if (!mission)
        return;
    int wasTest = mission->testBattle, wasDemo = mission->demo;
    // A copy is needed because destroyMission clears missionName.
    std::string name = missionName;
    destroyMission();
    start(name.c_str());
    if (!mission) {
        trace(TRACE_ERROR, "ERROR in Guide::restart: \"%s\" did not launch again\n", name.c_str());
        return;
    }
    setTestBattle(wasTest);
    mission->demo = wasDemo;
}

void Guide::fork(int n)
{
    if (!mission)
        return;
    char key[32];
    snprintf(key, sizeof key, "fork%d", n);
    // The key is read and copied first, as the configuration and the lookup buffer die with the
    // mission; fork(2) reads "mission.fork2". The running mission ends even when the key has no
    // value.
    std::string next = mission->lookup(key);
    mission->end();
    destroyMission();
    start(next.c_str());
}

// The text lives in the mission's lookup buffer, so it holds only until the next lookup or the
// mission's deletion.
const char* Guide::title()
{
    return mission ? mission->lookup("title") : "";
}

void Guide::setTestBattle(int flag)
{
    QM_ASSERT(mission);
    if (mission)
        mission->testBattle = flag;
}

bool Guide::isTestBattle() const { return mission && mission->testBattle; }

void Guide::setDemo(int flag)
{
    if (mission)
        mission->demo = flag;
}

bool Guide::isDemo() const { return mission && mission->demo; }

void Guide::pauseMission()
{
    if (mission)
        mission->pause();
}

// ---------------------------------------------------------------------------
// The mission commands

bool Guide::handleEvent(const InputEvent& e)
{
    // Plain input goes straight to the mission. Below, the guide's own commands answer true even
    // with no mission running, and the remaining ones fall through to the mission, which handles
    // Tell and MissionAdvance.
    if (!(e.code & EVENT_COMMAND))
        return mission ? mission->handleEvent(e) : false;
    if (eventIs(e, Cmd::MissionBegin)) {
        // The mission text travels as a checked text parameter; a number is
        // never taken for one.
        const char* text = commandText(e.param2);
        if (!text) {
            trace(TRACE_ERROR, "ERROR in Guide::handleEvent: MissionBegin without a mission name\n");
            return true;
        }
        std::string copy = text;
        start(copy.c_str());
        return true;
    }
    if (eventIs(e, Cmd::MissionAbort)) {
        // A nonzero parameter leaves the battle; zero only shows the "ABORT" page and the mission
        // goes on.
        if (e.param2)
            postCommand(Cmd::LeaveBattle, 2, 2);
        else
            tell("ABORT");
        return true;
    }
    if (eventIs(e, Cmd::MissionRestart)) {
        restart();
        return true;
    }
    if (eventIs(e, Cmd::MissionFork)) {
        fork((int)e.param2);
        return true;
    }
    if (eventIs(e, Cmd::MissionEnd)) {
        if (mission) {
            mission->end();
            destroyMission();
        }
        return true;
    }
    if (eventIs(e, Cmd::MissionReview)) {
        // Runs the phase 0 handler again from whatever phase the mission is in; the phase number
        // is not set back.
        if (mission)
            mission->phase0();
        return true;
    }
    return mission ? mission->handleEvent(e) : false;
}

// ---------------------------------------------------------------------------
// The player file

void Guide::save(MemStream& s) const
{
    if (!mission)
        return;
    // The name comes first because load needs it to create the mission before that mission can
    // read its own part.
    s.writeString(missionName.c_str());
    mission->save(s);
}

void Guide::load(MemStream& s)
{
    char name[256];
    s.readString(name, sizeof name);
    if (s.overrun || !name[0]) {
        if (s.overrun)
            trace(TRACE_ERROR, "ERROR in Guide::load: the Mission section is cut short\n");
        return;
    }
    // The same mission is already running, so it keeps its present phase and the rest of the
    // section stays unread. The compared text includes arguments, so "Camp" and "Camp(a=1)" count
    // as different.
    if (mission && strcasecmp(missionName.c_str(), name) == 0)
        return;
    if (mission) {
        mission->end();
        destroyMission();
    }
    missionName = name;
    mission = launchMission(name);
    missionMode = mission != nullptr;
    if (mission)
        mission->load(s);
}

// The record needs at least four bytes. Byte 2 and the upper seven bits of byte 1 keep their
// values.
void Guide::fillLoginFlags(uint8_t* record)
{
    record[0] = 4;
    record[1] &= ~1u;
    record[3] = 130;
}

// ---------------------------------------------------------------------------
// Finished missions: their results stay in the player files of their forts;
// the pages read a won mission as the key "global.won" and its name ("1"),
// so the Campaign page opens the mission after it.

namespace {

// Accepts only ASCII letters and digits, so "Camp2" gives "global.wonCamp2". snprintf returns the
// length it needed, so a key that would be cut off is refused; a 128-byte buffer takes names of up
// to 117 characters.
bool wonKey(const char* name, char* key, size_t size)
{
    if (!name || !*name)
        return false;
    for (const char* c = name; *c; ++c)
        if (!((*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9')))
            return false;
    return snprintf(key, size, "global.won%s", name) < (int)size;
}

// Only adds keys: a lost mission sets nothing and does not clear an earlier win.
void noteFinished(const std::vector<FinishedMission>& list)
{
    char key[128];
    for (const FinishedMission& m : list)
        if (m.result == MISSION_RESULT_WON && wonKey(m.name.c_str(), key, sizeof key))
            configSetString(key, "1");
}

}  // namespace

void loadFinishedMissions()
{
    char pattern[256];
    // The star takes the place of a fort name, which makes the fort path a search pattern. If none
    // is left in the result, there is nothing to search for.
    snprintf(pattern, sizeof pattern, "%s", configText("fortSpec", "*"));
    if (!strchr(pattern, '*'))
        return;
    // Kept here and put back after the loop, so that loading the fort files leaves this global as
    // it was.
    int keptVersion = pieceRecordVersion;
    FileFinder finder;
    for (int ok = finder.find(pattern); ok; ok = finder.next()) {
        const char* base = finder.current();
        for (const char* c = base; *c; ++c)
            if (*c == '\\' || *c == '/')
                base = c + 1;
        std::string fort = base;
        // Cuts at the first dot, so "Camp.old.x" becomes "Camp". Without a dot, find gives npos
        // and the minimum keeps the whole name.
        fort.resize(std::min(fort.find('.'), fort.size()));
        if (fort.empty() || fort.size() >= FORT_NAME_SIZE)
            continue;
        TemplateFile file(fortFileName(fort.c_str()));
        if (!file.load())
            continue;
        if (DataSection* s = file.findSection("Mission"))
            noteFinished(readFinishedMissions(*s, file._fileName));
    }
    pieceRecordVersion = keptVersion;
}

void recordMissionResult(Mission& m, bool won)
{
    if (m.testBattle || m.demo || !m.name[0])
        return;
    std::string fort = m.lookup("loadFort");
    if (fort.empty())
        fort = m.name;
    // The start-up scan cuts names at slashes and at the first dot, so a fort name holding either
    // could not be found again under that name.
    if (fort.size() >= FORT_NAME_SIZE || fort.find_first_of("./\\") != std::string::npos) {
        trace(TRACE_ERROR, "ERROR in recordMissionResult: \"%s\" is not a fort name\n", fort.c_str());
        return;
    }
    char file[FORT_NAME_SIZE];
    snprintf(file, sizeof file, "%s", fortFileName(fort.c_str()));
    // If the file does not take the result, no key is set either, so the keys do not run ahead of
    // the player files.
    if (!recordFinishedMission(file, m.name, won))
        return;
    trace(TRACE_GENERAL, "Mission %s recorded as %s in %s\n", m.name, won ? "won" : "lost", file);
    // A list of one goes through noteFinished, so the key follows the same rules as at start-up.
    std::vector<FinishedMission> one;
    addFinishedMission(one, m.name, won);
    noteFinished(one);
}

// ---------------------------------------------------------------------------
// What the rest of the game calls

void initGuide() { loadFinishedMissions(); }
void runGuide() { theGuide.run(); }
void guideFrameEnd() {}
bool guideIsDemo() { return theGuide.isDemo(); }
bool guideIsTestBattle() { return theGuide.isTestBattle(); }
const char* guideTitle() { return theGuide.title(); }

void startDemoMission(const char* missionText)
{
    theGuide.start(missionText);
    // Set after the launch because a new mission starts with demo at 0. It comes before the first
    // phase runs, and does nothing if the launch failed.
    theGuide.setDemo(1);
}
