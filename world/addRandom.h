// Random placement: single squids (residences, priests, buried gems, edge
// farms, factories) at random legal points of an island.  Where every machine
// must agree the generator is seeded from the island's tag.
#pragma once
#include <cstdint>

#include "core/BoardCoord.h"
#include "shell/random.h"

// When set, every squid placed at random gets this owner (0 = none).
extern int addRandomOwner;

// The sid of the last squid placed, 0 when none was.
int AddRandom(SeededRandom& rng, int x0, int y0, int x1, int y1, int islandId, int count, int type, bool anyIsland);
// The sid placed (1 for an inner corner in edge-farm mode), 0 on failure.
int placeRandomSquid(SeededRandom& rng, int type, float x, float y, int islandId, bool edgeFarmMode,
                     bool anyIsland);
bool isInnerCorner(int x, int y);
void plantEdgeFarms(int x0, int y0, int x1, int y1, int islandId, int cellCount);
int addRandomAnywhere(int type, int count);
void addBuriedRandom(int x0, int y0, int x1, int y1, int count);
void addBuriedRandomRect(const BoardRect& rect, int count);
// Places a residence for a player who has none; gives up after a bounded
// number of tries with a trace line.
constexpr int ENSURE_RESIDENCE_TRIES = 20;
void ensureResidence(int playerId);
// The priest of an island, at a spot where a sun archer (or walker) fits.
int placePriest(int x0, int y0, int x1, int y1, int islandId);
// The tag that seeds an island's placements.
int islandTag(int islandId);
