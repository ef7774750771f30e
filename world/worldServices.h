// Board, island and piece services of the game world that the foundation
// reads.  Those whose own code does not exist yet answer "nothing there".
#pragma once
#include <cstdint>

#include "world/ChunkMap.h"
#include "world/graph.h"

int isTwoCellCanonType(int type);
// The island id of the island piece in a cell of the sid grid (NO_ISLAND none).
int islandIdAtCell(int x, int y);
int altarUnder(int sid);
#include "world/technology.h"
void refundTypeCost(int type, int playerId);
void makeDudesReact(float x, float y);
// The path finder's and the neighbour finder's names of the connector rules.
int cellsConnect(int sidA, int sidB, int direction);
int connectorsJoin(int typeA, int frameA, int typeB, int frameB, int direction);
int priestReadyForSacrifice(int playerId);

// Per-type tables: the types allowed in this battle or mission and the
// pieces of each type in the world (the local player's now, the local
// player's put into the world this game, everybody's now).
void setAllTypesAllowed(int allowed);
void setTypeAllowed(int type, int allowed);
int isTypeAllowed(int type);
void clearTypeCounts();
int myTypeCount(int type);
int myTypeBuiltCount(int type);
int typeCount(int type);
int myBuiltCountByGenus(uint32_t genusMask);
void incMyTypeCounts(int type);
void incTypeCount(int type);
void decMyTypeCount(int type);
void decMyTypeBuiltCount(int type);
void decTypeCount(int type);
// The factory (0..3 only), vortex and battery (element mod 3; sun as
// wind) types of an element.
int factoryTypeOfElement(int element);
int vortexTypeOfElement(int element);
int batteryTypeOfElement(int element);

// Installs the world's providers in the hooks of the foundation (start-up).
void installWorldServices();
