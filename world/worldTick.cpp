#include "world/worldTick.h"

#include <cmath>

#include "core/Player.h"
#include "shell/random.h"


int battleResult = 0;
float vortexWobble[2];
float vortexWobbleAngle = 0;

void updateBridges() {}
void resetBridgeSweep() {}

void wobbleVortices()
{
    vortexWobble[0] *= 0.9f;
    vortexWobble[1] *= 0.9f;
    // One frame in ten the wobble gets a push.
    if (randomInt(100) < 10) {
        vortexWobble[0] += randomFloat(-0.06f, 0.06f);
        vortexWobbleAngle = std::atan2(vortexWobble[1], vortexWobble[0]);
    }
}

void checkDais()
{
    // The temple and altar sids of every player must match their copies.
    checkPlayerSids();
}
int isBattleDecided() { return 0; }
