// Bridges: the one-cell pieces that join islands, their connectors to the
// island pieces they touch, the claim of a neutral island by a player's
// bridge, cracking, repair and hardening, the cut back to an end piece when
// an island piece beside it vanishes, and the support sweep of the game
// server that lowers and finally drops a network that hangs free.  Beside
// them: the residences and their list.
#pragma once
#include <cstdint>

#include "core/Squid.h"
#include "shell/GrowList.h"

// Support levels in bits 3..6 of a bridge's q.
constexpr int BRIDGE_CRACK_LEVEL = 5;     // falling below it shows the cracked picture
constexpr int BRIDGE_MOVE_OFF_LEVEL = 5;  // at or below, priests and rain walkers walk off
constexpr int BRIDGE_WEAK_LEVEL = 7;      // the first level of a free-hanging bridge
constexpr int BRIDGE_CRACKED_SET = 4;     // what cracking sets
constexpr double BRIDGE_SWEEP_PERIOD = 10.0;
constexpr int BRIDGE_SWEEP_FIRST = 6000;
constexpr int BRIDGE_SWEEP_END = 14000;
constexpr int BRIDGE_NETWORK_CAPACITY = 100;
constexpr int BRIDGE_RING_MAX = 10;
constexpr int RESIDENCE_LIST_CAPACITY = 50;

// Timed events of a bridge.
constexpr int BRIDGE_DESTROY_EVENT = 9873;
constexpr int BRIDGE_CUT_EVENT = 9874;

// The destroy flag of a straight piece that runs out of support.
constexpr uint32_t BRIDGE_STRAIGHT_FALL = 0x2000000;

class Bridge : public MainSquid {
public:
    void destroy(uint32_t popFlags) override;
    void onDestroy(uint32_t popFlags) override;
    void postDestroy(uint32_t popFlags) override;
    uint32_t postPop(uint32_t popFlags) override;
    float regularUpdate(int event, int callCount, float lastValue) override;
    int getDisplayFrame() override;
    void drawOverdraw(int screenX, int screenY) override;

    int supportLevel() const { return (q >> 3) & 0xF; }
    void setSupportLevel(int level) { q = (uint16_t)((q & ~0x78u) | ((unsigned)(level & 0xF) << 3)); }
};
static_assert(sizeof(Bridge) == SQUID_SLOT_SIZE);

class Residence : public MainSquid {
public:
    void postDestroy(uint32_t popFlags) override;
    uint32_t postPop(uint32_t popFlags) override;
    float regularUpdate(int event, int callCount, float lastValue) override;
};
static_assert(sizeof(Residence) == SQUID_SLOT_SIZE);

Squid* createBridge(int sid, int param);
Squid* createResidence(int sid, int param);

// Every residence, vortex and outpost on the board (50 at most).
extern RegisteredGrowList residenceList;

// The connection mask of a bridge shape letter (1 north, 2 east, 4 south,
// 8 west); -1 for a letter that is no shape.
int bridgeMaskOfLetter(int letter);
int bridgeLetterOfMask(int mask);

// The bridge of a live squid of the bridge type, or null.
Bridge* bridgeAt(int sid);

int crackBridge(int sid);
void repairBridge(int sid);
void hardenBridge(int sid);
void setAllBridges(int mode);
void cycleBridgeState(int sid);
bool isBridgeCracked(int sid);
bool isBridgeHard(int sid);
bool isBridgeWeakened(int sid);
bool isCrackedBridgeAt(float x, float y);
bool isBridgeCutScheduled(int sid);

// Connects a bridge (or an island piece) with its neighbours: connectors and
// the claim of neutral islands.  With a list the connectors are only placed
// and their sids appended (for the cursor's preview); answers their number.
int connectBridge(int sid, int* list, int capacity);

void cutBridgeNow(int sid, float x, float y);
void scheduleBridgeCut(int sid, float x, float y);

// Lowers the support of a bridge by `amount` (negative raises it).
void lowerSupport(int sid, int amount);

void resetBridgeSweep();
void bridgeSweep();
// The developer console: another sweep period in seconds (0 or less: the default).
void setBridgeSweepPeriod(float seconds);

// Start-up and every game reset: the lists and the sweep.
void resetBridges();
