// A computer player's brain: attached to one player slot of a battle, it
// reads the board each frame and plays through the same operations a
// human's commands use.
#pragma once
#include "ai/aiParams.h"

class Ai {
public:
    Ai(int playerId, const AiParams& params);
    ~Ai();
    Ai(const Ai&) = delete;
    Ai& operator=(const Ai&) = delete;

    AiParams params;
    bool initialised = false;
    bool firstScanDone = false;
    int playerId = 0;
};

// The brain of a player, or null (meta map, ids below 1, no brain).
Ai* getAi(int playerId);
