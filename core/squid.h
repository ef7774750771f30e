// The object model's board side: the squid list and its classes, the squid
// hash with the sid grid, the spot array and board geometry.
#pragma once
#include "core/BoardCoord.h"
#include "core/Squid.h"
#include "core/SquidHash.h"
#include "core/geometry.h"
#include "core/spot.h"

// The start-up steps "init squid list", "init squid xy hash", "init spot
// array" (count 32000) and the game reset (count 0).
void initSquidWorld(int count);
