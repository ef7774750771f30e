// The per-frame services of the game world that the main loop runs.
#pragma once

void updateGeysers();
void updateBridges();
void resetBridgeSweep();
void wobbleVortices();
void checkDais();
int isBattleDecided();

// 0 during play, 2 when the local player is out, 1 (victory) or 5 at the
// other endings.
extern int battleResult;

// The vortex wobble that wobbleVortices relaxes and stirs.
extern float vortexWobble[2];
extern float vortexWobbleAngle;
// The horizontal wind that pushes smoke and flames (the first wobble
// component, relaxed and stirred once a frame).
inline float& windGust = vortexWobble[0];
