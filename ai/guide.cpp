#include "ai/guide.h"

int missionMode = 0;

void runGuide() {}
void guideFrameEnd() {}

