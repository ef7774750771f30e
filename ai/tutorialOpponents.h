// The computer-played opponents of a tutorial lesson or demo, made from the
// mission's "ai%s..." keys for every player that owns a priest.
#pragma once

#include "ai/aiParams.h"

class TutorialMission;

// The settings of player n: the defaults, the general keys, then the keys
// with the player's number.
AiParams tutorialOpponentParams(TutorialMission& mission, int player);

void createTutorialOpponents(TutorialMission& mission);
void destroyTutorialOpponents();
