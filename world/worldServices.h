// Board, island and piece services of the game world that the foundation
// reads.  Those whose own code does not exist yet answer "nothing there".
#pragma once
#include <cstdint>

#include "world/ChunkMap.h"
#include "world/graph.h"

int isTypeAllowed(int type);
int isTwoCellCanonType(int type);
// The battery type of an element (element modulo 3: wind, rain, thunder).
int batteryTypeOfElement(int element);
// The island id of the island piece in a cell of the sid grid (NO_ISLAND none).
int islandIdAtCell(int x, int y);
int altarUnder(int sid);
void learnTechnologyQuietly(int type);
void refundTypeCost(int type, int playerId);
void makeDudesReact(float x, float y);
// The path finder's and the neighbour finder's names of the connector rules.
int cellsConnect(int sidA, int sidB, int direction);
int connectorsJoin(int typeA, int frameA, int typeB, int frameB, int direction);
int priestReadyForSacrifice(int playerId);
void incTypeCount(int type);
void decTypeCount(int type);
void incMyTypeCounts(int type);
void decMyTypeCount(int type);
int typeCount(int type);

// Installs the world's providers in the hooks of the foundation (start-up).
void installWorldServices();
