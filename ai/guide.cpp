#include "ai/guide.h"

int missionMode = 0;
int inMission = 0;

void runGuide() {}
void guideFrameEnd() {}
void runAiPlayers() {}
