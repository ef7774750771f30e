// The mission guide and the computer players, as the main loop sees them.
#pragma once

extern int missionMode;
extern int inMission;

void runGuide();
void guideFrameEnd();
void runAiPlayers();
