// The vortex: the temple that binds an island to its owner, the drop-off of
// the owner's carriers and a mana source; through it a player ascends his
// island off the board (back into his fort) or descends to the fort view.
// Beside it: the temple list and the ascension zacket.
#pragma once
#include <cstddef>
#include <cstdint>

#include "net/zacket/zacketTypes.h"
#include "shell/GrowList.h"
#include "world/ChunkMap.h"
#include "world/Damageable.h"

// The ascension state held in the vortex's q word.
enum {
    VORTEX_IDLE = 0,
    VORTEX_ASCEND_REQUESTED = 1,
    VORTEX_COUNTDOWN = 2,
    VORTEX_ASCENDED = 3,
    VORTEX_DESCENDING = 4,
};

// Timed events of the vortex.
enum {
    VORTEX_ANIM_EVENT = 1,
    VORTEX_COUNTDOWN_EVENT = 3,
    VORTEX_DESCENT_EVENT = 4,
};

// The pop flag of an abstract pop while the vortex is being built.
constexpr uint32_t pfVORTEX_ABSTRACT_POP = 2;

// Countdown calls (one second apart) before the removal is sent: on the
// authoritative machine and elsewhere.
constexpr int ASCEND_WAITS_BOSS = 3;
constexpr int ASCEND_WAITS_OTHERS = 23;
// One-second waits before a descent shows the fort view.
constexpr int DESCENT_WAITS = 5;

constexpr int ASCEND_ISLAND_LENGTH = 8;
constexpr int ASCEND_ISLAND_VERSION = 1;

// Every vortex on the board that is neither abstract nor astral (20 at most).
constexpr int TEMPLE_LIST_CAPACITY = 20;
extern RegisteredGrowList templeList;

class Vortex : public Damageable {
public:
    void onDestroy(uint32_t flags) override;
    float regularUpdate(int event, int callCount, float lastValue) override;
    int handleCommand(uint32_t event, intptr_t param1, intptr_t param2) override;
    void setPlayerId(int newPlayerId) override;
    int takeDamage(int amount, int attackerPlayer, int attackerSid) override;
    bool inManaRange(float x0, float y0, float x1, float y1, float cx, float cy, float squaredRadius,
                     uint32_t genus) override;
    void buildMenu() override;

    // The island under the vortex.
    int islandId() const;

protected:
    // The common part of the classes' postPop: answers Damageable's answer.
    uint32_t commonPostPop(uint32_t popFlags);
    // The class's first-pop frame and animation period.
    uint32_t finishPostPop(uint32_t popFlags, int sequence, float period);
    // The ascension overlay drawn over the vortex while q is not idle.
    void drawAscendOverlay(int screenX, int screenY, bool withSound);
    // Marks the turning middle dirty, or all of it while ascending.
    void markDirty(int left, int top, int right, int bottom);
};

class RainVortex : public Vortex {
public:
    uint32_t postPop(uint32_t popFlags) override;
    void registerDisplayDirty() override;
    void drawOverdraw(int screenX, int screenY) override;
};

class WindVortex : public Vortex {
public:
    uint32_t postPop(uint32_t popFlags) override;
    void registerDisplayDirty() override;
    void drawOverdraw(int screenX, int screenY) override;
};

class ThunderVortex : public Vortex {
public:
    uint32_t postPop(uint32_t popFlags) override;
    void registerDisplayDirty() override;
    void drawOverdraw(int screenX, int screenY) override;
};

static_assert(sizeof(Vortex) == SQUID_SLOT_SIZE);

Squid* createWindVortex(int sid, int param);
Squid* createRainVortex(int sid, int param);
Squid* createThunderVortex(int sid, int param);

// The vortex of a live squid of the vortex genus, or null.
Vortex* vortexAt(int sid);

// Binds a vortex to an island (0 releases it) and tells the screens.
void setIslandVortex(int islandId, int sid);
// The owner's priest stands on the vortex's island.
bool priestIsOnIslandOf(int vortexSid, int owner);

// The ascension zacket: a request (client to the game server, forwarded to
// the other players) or a removal (broadcast by the countdown).
void handleAscendIsland(int from, const uint8_t* zacket, size_t size);
// Lifts an ascended island and everything on it off the board.
void ascendIsland(int vortexSid, int islandId);
// The fort's territories (TERRITORY_COUNT) after its island `terr` came
// home: a home island clears every home flag and adds nothing; another is
// kept as built, extras not placed, in the first free slot (nowhere when
// none is free).
void recordAscendedTerritory(Terr& terr, Terr* list);

// Empties the temple list (a game reset also does).
void resetVortices();
// Start-up: the ascension zacket's handler.
void installVortices();
