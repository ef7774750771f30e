// The priest: each player's most important unit.  It walks, heals, prays
// for the devastation spell, turns immobile inside a force field when it is
// wounded below half or stands over open sky, and can then be captured and
// sacrificed at an enemy altar.  Beside it: the priest list, the battle state
// of every player and the capture notices.
#pragma once
#include <cstddef>
#include <cstdint>

#include "net/zacket/zacketTypes.h"
#include "world/carrier.h"

// Timed events of the priest.
enum {
    PRIEST_DESTROY_EVENT = 601,
    PRIEST_HEAL_EVENT = 602,
    PRIEST_FALL_EVENT = 603,
    PRIEST_BEAM_EVENT = 604,
    PRIEST_PRAY_EVENT = 605,
};
// Calls of the prayer timer until the spell comes.
constexpr int PRAYER_CALLS = 60;
// Seconds between two capture notices about the same priest owner.
constexpr double PRIEST_WARN_INTERVAL = 20.0;
// Random targets a wandering priest tries in one call; it tries again at the
// next healing tick when none was reachable.
constexpr int WANDER_TRIES_PER_CALL = 16;
// The longest capture notice text.
constexpr int NOTICE_TEXT_MAX = 250;

constexpr int PRIEST_COMMAND_LENGTH = 6;
constexpr int PRIEST_ZACKET_VERSION = 1;

class Priest : public Carrier {
public:
    void onDestroy(uint32_t popFlags) override;
    uint32_t postPop(uint32_t popFlags) override;
    float regularUpdate(int event, int callCount, float lastValue) override;
    int handleCommand(uint32_t event, intptr_t param1, intptr_t param2) override;
    // The local player's own priest offers its build, prayer and knowledge
    // entries before the carrier's.
    void buildMenu() override;
    void setPlayerId(int newPlayerId) override;
    // No owner and no home player: setPlayerId keeps an owner it is asked
    // to drop, so a priest that is given up goes through here.
    void makeNeutral();
    int takeDamage(int amount, int attackerPlayer, int attackerSid) override;
    void pathStarted() override;
    int pathFinished(int pickupSid, int dropSid) override;
    // The ground under the priest vanished (or it was set free).
    int fall() override;
    // Asked before each step of a walk: in a battle a wounded priest, or
    // one over open sky, stops (re-popped on whole cells by the boss).
    int shouldHalt() override;

    bool isWounded() const;
    bool isIncapacitated() const;
    bool isImmobile() const;
    bool isFalling() const;
    bool isPraying() const;
    bool isNeutralIdle() const;
    bool shouldWander() const;
    // Hit points through the half threshold rules (see the source).
    void setHitPoints(int n);
    // Picks a target and starts a path; false when none started this call.
    bool wander();
    void showDefaultFrame();
    void endBeam();
    int findForceField();
    void makeForceField();
    void removeForceField();
    // The healing period in seconds.
    float healPeriod() const;

    static void handleStartPrayer(int linkId, const uint8_t* zacket, size_t size);
};
static_assert(sizeof(Priest) == SQUID_SLOT_SIZE);

Squid* createPriest(int sid, int param);

// The priest list (16 sids at most).
constexpr int PRIEST_LIST_CAPACITY = 16;
int priestCount();
int priestAt(int index);
void addToPriestList(int sid);
void removeFromPriestList(int sid);

// Per player: 0 in play, 1 its priest is held, 2 out.
enum { PBS_IN_PLAY = 0, PBS_HELD = 1, PBS_OUT = 2 };
extern int PlayerBattleState[10];
extern double nextPriestWarnTime[10];
void resetPlayerBattleState(int playerId);
// Empties the list and the battle states (a game reset).
void resetPriests();

bool isPriestWounded(int sid);
bool isPriestCapturable(int sid);
bool isPriestImmobile(int sid);
void setPriestSequence(int sid, int k);
void startPriestBeam(int sid, int k);
int findPriestOfPlayer(int playerId);
int findPriestOrHolder(int playerId);
// Centres the view on the player's priest or on what holds it.
void centerViewOnPlayerPriest(int playerId);
void updatePlayerPriestState(int playerId);
void updateAllPlayerPriestStates();
bool isPlayerInPlay(int p);
bool isPlayerOut(int p);
bool isPlayerPriestHeld(int p);
void warnPriestTaken(int holderSid, int priestOwner);
// Formats a capture notice into out (NOTICE_TEXT_MAX + 1 bytes), cut at the
// limit; answers the length written.
int formatPriestNotice(char* out, const char* page, int priestOwner, const char* holderName,
                       const char* ownerName);
void sacrificePriest(int priestSid, int daisSid);

// The game-start priests of my fort: every territory island of mine gets
// one priest of mine (an own one stays, a found one is given to me, else one
// is placed at random); the other priests on it turn neutral.
void prepareMyIslands();
// What every player knows when a game starts outside single-player games:
// the sun walker, archer and cannon and the battery of my element.
void learnStartTechnologies();
// Places a priest at random on the island, then prepares my islands.
void addRandomPriestOnIsland(int islandId);

// Whether the local player has learned a type of the element (THEME_*)
// whose genus lacks the battery-group bit.
bool hasTechnologyOfTheme(int element);

// Binds the prayer zacket to its handler.
void registerPriestZackets();
