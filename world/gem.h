// Buried gems: glinting spots on the islands that hide a spell, dug up by
// carriers or turned back into their spell in the fort editor.  Also the
// small classes of the trees and of the edge farms the terrain builder
// plants on island edges.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/BoardCoord.h"
#include "world/Damageable.h"

class Buried : public MainSquid {
public:
    void onDestroy(uint32_t popFlags) override;
    uint32_t postPop(uint32_t popFlags) override;
    float regularUpdate(int param, int callCount, float lastValue) override;
    int handleCommand(uint32_t event, intptr_t param1, intptr_t param2) override;
    void buildMenu() override;

    // The squid that replaces the gem: its spell, put where the gem lay.
    static int digUp(int buriedSid);
    static Squid* create(int sid, int typeNum);
};
static_assert(sizeof(Buried) == SQUID_SLOT_SIZE);

class Tree : public Damageable {
public:
    int handleCommand(uint32_t event, intptr_t param1, intptr_t param2) override;
    void buildMenu() override;

    static Squid* create(int sid, int typeNum);
};
static_assert(sizeof(Tree) == SQUID_SLOT_SIZE);

class EdgeFarm : public Tree {
public:
    bool isSaveable() override;
    void setPlayerId(int newPlayerId) override;
    void popAt(float x, float y, uint32_t popFlags) override;

    static Squid* create(int sid, int typeNum);
};
static_assert(sizeof(EdgeFarm) == SQUID_SLOT_SIZE);

// The chance of a spell of a level (the type file's level, 1..4) to be
// hidden in a gem; 0 for any other level.
int gemChanceOfLevel(int fileLevel);
// A spell type drawn by the gem chances.
int pickGemType();
// One new gem near the battle island.
void reburyGem();

// Providers of other topics that the gem code calls once they exist.
struct GemServices {
    // Scatters gems at random places of islands in the rectangle.
    void (*addBuriedRandom)(const BoardRect& rect, int count) = nullptr;
};
extern GemServices gemServices;
