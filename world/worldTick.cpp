#include "world/worldTick.h"


int battleResult = 0;
float vortexWobble[2];
float vortexWobbleAngle = 0;

void updateGeysers() {}
void updateBridges() {}
void resetBridgeSweep() {}

void wobbleVortices()
{
    vortexWobble[0] *= 0.9f;
    vortexWobble[1] *= 0.9f;
}

void checkDais() {}
int isBattleDecided() { return 0; }
