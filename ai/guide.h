// The mission guide and the computer players, as the main loop sees them.
// The guide is the single runner of missions: it holds the running mission,
// runs its phases once a frame, gets the first look at every input event,
// carries out the mission commands and keeps the mission in the player file.
#pragma once
#include <string>

#include "shell/InputQueue.h"
#include "shell/program.h"

class Mission;
class MemStream;

extern int missionMode;

struct Guide {
    std::string missionName;
    Mission* mission = nullptr;

    void run();
    bool handleEvent(const InputEvent& e);
    void start(const char* missionText);
    void destroyMission();
    void stop();
    void restart();
    void fork(int n);
    const char* title();
    void setTestBattle(int flag);
    bool isTestBattle() const;
    void setDemo(int flag);
    bool isDemo() const;
    void pauseMission();
    void save(MemStream& s) const;
    void load(MemStream& s);
    static void fillLoginFlags(uint8_t* record);
};
extern Guide theGuide;

// The start-up step: the finished missions recorded in the forts' player
// files become the pages' keys (loadFinishedMissions).
void initGuide();
void loadFinishedMissions();
// A mission played to its end: its result goes into the player file of its
// fort ("loadFort", else the mission's name) and, when won, into the key
// that opens the next one. Test battles and demos are not recorded.
void recordMissionResult(Mission& m, bool won);
void runGuide();
void guideFrameEnd();
void runAiPlayers();
bool guideIsDemo();
bool guideIsTestBattle();
const char* guideTitle();
// Starts a demo mission under the guide (the StartDemo command).
void startDemoMission(const char* missionText);
