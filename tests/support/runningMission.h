// A plain mission with a mission text of the test's own, held by the
// guide for the scope of a test and gone with it.
#pragma once
#include "ai/guide.h"
#include "ai/mission.h"
#include "net/state.h"
#include "shell/config.h"

struct RunningMission {
    explicit RunningMission(const char* missionText, Mission* mission = nullptr)
    {
        theGuide.stop();
        Mission* m = mission ? mission : new Mission;
        Configuration* data = new Configuration("mission");
        data->appendText(missionText);
        m->setData(data);
        theGuide.mission = m;
        theGuide.missionName = "TestMission";
    }
    ~RunningMission()
    {
        theGuide.stop();
        inSingle = 0;  // set by the mission; the game's world reset clears it
    }
    Mission* operator->() const { return theGuide.mission; }
    RunningMission(const RunningMission&) = delete;
    RunningMission& operator=(const RunningMission&) = delete;
};
