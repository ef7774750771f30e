// The island drop: when an island piece goes, its rock, its surface cells and
// what stands on its footprint go with it, on every machine.
#pragma once
#include <cstddef>
#include <cstdint>

#include "net/zacket/zacketTypes.h"

constexpr int ISLAND_DROP_LENGTH = 20;
constexpr uint32_t pfQUIET_DROP = 0x1000;  // no shrapnel, no sound

// Squids the last drop counted, by kind.
struct IslandDropCounts {
    int noIsland = 0, island = 0, islandStalag = 0;
};
extern IslandDropCounts lastIslandDrop;

void islandDrop(float x, float y, uint32_t popFlags, int owner);
void buildIslandDropZacket(float x, float y, uint32_t popFlags, int owner, uint8_t* out);
void handleIslandDrop(int linkId, const uint8_t* zacket, size_t size);
void removeStrayNoIslands();
void registerIslandDropZacket();
