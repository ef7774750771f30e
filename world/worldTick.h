// The per-frame services of the game world that the main loop runs.
#pragma once
#include <cstdint>

#include "world/bridge.h"

void updateGeysers();
void updateBridges();
void wobbleVortices();
// The per-frame battle end step (checkBattleEnd) under the main loop's name.
void checkDais();
void checkBattleEnd();
int isOneSideLeft();
int isDrawAgreed(int strict);
int isBattleDecided();

// 1 victory, 2 defeat, 5 draw; 0 during play.
extern int battleOutcome;
inline int& battleResult = battleOutcome;
// Frames the check has waited past its entry conditions.
extern int8_t battleEndDelay;
// Set while no battle is in its running phase.
extern int battleOver;


// The vortex wobble that wobbleVortices relaxes and stirs.
extern float vortexWobble[2];
extern float vortexWobbleAngle;
// The horizontal wind that pushes smoke and flames (the first wobble
// component, relaxed and stirred once a frame).
inline float& windGust = vortexWobble[0];
