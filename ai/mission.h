// Missions: scripted games played by an object of a registered mission type.
// A mission reads its mission file (the configuration "mission") with the
// prefix "mission.", runs through its phases 0 to 5 under the guide and is
// deleted by the guide when it is done.
#pragma once
#include <cstdint>
#include <string>

#include "shell/InputQueue.h"

// Whether an event is the command (compared by the low 26 bits of its word).
inline bool eventIs(const InputEvent& e, uint32_t command)
{
    return (e.code & EVENT_CODE_MASK) == (command & EVENT_CODE_MASK);
}

class Configuration;
class MemStream;

enum : int {
    MISSION_ADVANCE = 0x1,  // go to the next phase at the next run
    MISSION_DONE = 0x8,     // the guide deletes the mission at its next run
};

class Mission {
public:
    Mission();
    virtual ~Mission();
    Mission(const Mission&) = delete;
    Mission& operator=(const Mission&) = delete;

    virtual void phase0() { flags |= MISSION_ADVANCE; }
    virtual void phase1() { flags |= MISSION_ADVANCE; }
    virtual void phase2() { flags |= MISSION_ADVANCE; }
    virtual void phase3() { flags |= MISSION_ADVANCE; }
    virtual void phase4() { flags |= MISSION_ADVANCE; }
    virtual void phase5() { flags |= MISSION_ADVANCE; }
    virtual void end() {}
    // Called each frame instead of the phase handler while the game is held.
    virtual void whileHeld() {}
    virtual bool handleEvent(const InputEvent& e);
    virtual void pause() {}

    void setData(Configuration* missionFile);
    Configuration* getData() const { return data; }
    void advance();
    // The value of "mission.<key>", empty when missing; also the last value.
    const char* lookup(const char* key);
    const char* lookupDefault(const char* key, const char* defaultText);
    // Item n (from 0) of the ';' list of the key; empty past its end.
    const char* lookupItem(const char* key, int n);
    int tellSection(const char* page);
    void applyTechAllowed() { applyTypeList("techAllowed"); }
    // The "techAllowed" rules applied to another key ("tech" of a normal mission).
    void applyTypeList(const char* key);
    void save(MemStream& s) const;
    void load(MemStream& s);

    char name[80] = {};
    int flags = 0;
    int phase = 0;
    int testBattle = 0;
    int demo = 0;
    std::string lastValue;

protected:
    Configuration* data = nullptr;
};

using MissionFactory = Mission* (*)();
constexpr int MAX_MISSION_TYPES = 30;
struct MissionTypeEntry {
    const char* name;
    MissionFactory factory;
};
extern MissionTypeEntry missionTypes[MAX_MISSION_TYPES];
extern int totalMissionTypes;
void registerMissionType(const char* name, MissionFactory factory);

// Creates the mission a text names ("Name" or "Name(key=value;...)"), or
// shows the mission's Missing page and answers null.
Mission* launchMission(const char* missionText);

// Whether the battle a mission starts has its board up: the battle runs,
// the local player is known and no state change is pending. A mission
// applies its money, deadline and criteria to that board.
bool missionBattleRunning();

// Options of the running mission that other modules read.
extern int denySalvage;
extern int denyAscend;
