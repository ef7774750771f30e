// The mission guide and the computer players, as the main loop sees them.
// The guide is the single runner of missions: it holds the running mission,
// runs its phases once a frame, gets the first look at every input event,
// carries out the mission commands and keeps the mission in the player file.
#pragma once
#include <string>

#include "shell/InputQueue.h"

class Mission;
class MemStream;

extern int missionMode;
extern int inMission;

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

void initGuide();
void runGuide();
void guideFrameEnd();
void runAiPlayers();
bool guideIsDemo();
bool guideIsTestBattle();
const char* guideTitle();
// Starts a demo mission under the guide (the StartDemo command).
void startDemoMission(const char* missionText);
