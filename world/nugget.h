// Geysers, the sources of Vorm Power on a battle board, and the nuggets
// carriers take from them; the brightener drawn over geysers.  The game
// server places the geysers: each player's own around its home island, the
// neutral ones in the field around the battle island, and later further
// neutral ones from the budget of Vorm Power taken out of play.  It also
// drops buried gems near the battle island while a battle runs.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/BoardCoord.h"
#include "net/zacket/zacketTypes.h"
#include "shell/GrowList.h"
#include "shell/random.h"
#include "world/Damageable.h"

class Geyser : public Damageable {
public:
    void onDestroy(uint32_t popFlags) override;
    void postDestroy(uint32_t popFlags) override;
    uint32_t postPop(uint32_t popFlags) override;
    float regularUpdate(int param, int callCount, float lastValue) override;
    void buildMenu() override;

    static Squid* create(int sid, int typeNum);
};
static_assert(sizeof(Geyser) == SQUID_SLOT_SIZE);

class Nugget : public Damageable {
public:
    void onDestroy(uint32_t popFlags) override;
    uint32_t postPop(uint32_t popFlags) override;
    float regularUpdate(int param, int callCount, float lastValue) override;

    static Squid* create(int sid, int typeNum);
};
static_assert(sizeof(Nugget) == SQUID_SLOT_SIZE);

class GeyserBrightener : public MainSquid {
public:
    bool isSaveable() override;
    void drawOverdraw(int screenX, int screenY) override;

    static Squid* create(int sid, int typeNum);
};
static_assert(sizeof(GeyserBrightener) == SQUID_SLOT_SIZE);

// Nugget regular-process params: close, open, vanish.
enum { NUGGET_CLOSE = 0, NUGGET_OPEN = 1, NUGGET_VANISH = 2 };

// The geysers on the board in the order they came, at most 100.
constexpr int MAX_GEYSERS = 100;
extern RegisteredGrowList geyserList;

// Seeds of the battle-start placement and of the periodic neutral geyser.
constexpr uint32_t BATTLE_GEYSER_SEED = 4077;
constexpr uint32_t NEUTRAL_GEYSER_SEED = 48879;
constexpr int GEYSER_TRIES = 100;
constexpr float HOME_EXCLUSION_MARGIN = 12.0f;
// The letters of a lone 3 by 3 island, in the order the placement reads them.
constexpr const char* LONE_ISLAND_LETTERS = "FBICANGDH";
constexpr double FIRST_GEM_DELAY = 300.0;
constexpr double NEXT_GEM_DELAY = 20.0;

// The timer state of the geysers (cleared with every game reset).
struct GeyserTimers {
    int gemAdditionsLeft = 0;
    double nextGemTime = 0;  // 0: none scheduled
    double nextNeutralCheck = 0;
    int budget = 0;  // Vorm Power, never below 0
    int lastPlaced[5] = {};
    int lastPlacedCount = 0;
};
extern GeyserTimers geyserTimers;
// Set by the tutorial when its "moreGeysers" setting is 0 or absent.
extern int noMoreGeysers;

// Places up to count geysers in the rectangle; answers the budget afterwards.
int placeGeysersIn(int count, SeededRandom& rng, const BoardRect& rect, bool avoidHomes, bool allowGround,
                   bool allowSky);
BoardRect geyserFieldRect();
void placeGeysersInField(int count, bool avoidHomes, bool allowGround, bool allowSky);
void placePlayerGeysers();
void placeGeysers();
void scheduleGeyserRefill();
void updateGeysers();
void addGeyserBudget(int amount);
void resetGeyserState();

// A generator from the seed, or from the clock unless "predictableGeysers"
// is 1.
SeededRandom geyserRandom(uint32_t seed);

// Mining: the geyser gives one nugget's worth (every machine runs it; the
// game server destroys an emptied geyser and leaves an emptyGeyser).
void mineGeyser(int geyserSid);
// The game server's mining: broadcast the notice and act on it locally.
void sendGeyserMined(int geyserSid);
constexpr int GEYSER_MINED_LENGTH = 6;
void handleGeyserMined(int linkId, const uint8_t* zacket, size_t size);

// The rain walker's theft (the game server's notice to every machine): the
// content moves from the robbed unit into the thief.
constexpr int CRAB_STEAL_LENGTH = 8;
void handleCrabSteal(int linkId, const uint8_t* zacket, size_t size);


// Start-up: the timer state and the mining and theft zackets (the factories are in the
// piece table of unit.cpp).
void installGeysers();
