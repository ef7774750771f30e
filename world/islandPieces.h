// The squids that carry a piece built in open sky: the 3 by 3 block of
// no-island cells, the island marker over it (which holds the block's
// owner) and the stalactite hanging below.
#pragma once
#include <cstdint>

#include "core/Squid.h"

class IslandPiece : public MainSquid {
public:
    // A real pop hangs the stalactite below the island.
    uint32_t postPop(uint32_t popFlags) override;
};

class IslandStalag : public MainSquid {
public:
    // The stalactite shows its owner's colour slot.
    void setPlayerId(int newPlayerId) override;
};

class NoIsland : public MainSquid {
public:
    // A real pop: while loading, the frame from the neighbours; the
    // north-west cell makes the island, the south-east cell hands the block
    // to the owner of the piece on it.
    uint32_t postPop(uint32_t popFlags) override;
    // The walkers on the cell fall.
    void postDestroy(uint32_t popFlags) override;
};
static_assert(sizeof(IslandPiece) == SQUID_SLOT_SIZE && sizeof(IslandStalag) == SQUID_SLOT_SIZE &&
              sizeof(NoIsland) == SQUID_SLOT_SIZE);

// The sequence letter a loaded no-island cell takes from the letters of the
// no-island cells west and north of it (0: none there).
char noIslandLetterFrom(char west, char north);

void registerIslandPieceFactories();
