// The altar: the dais that a priest builds, the altar that stands on it,
// the runes of the ceremony, the force field of an immobile priest, the
// sacrifice ceremony with its rewards, and the dais process with its
// process-data zacket.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/BaseProcess.h"
#include "net/zacket/zacketTypes.h"
#include "world/Damageable.h"

// The first frame of dais levels 1, 2 and 3, and the frame bands of the
// burnt rungs.
extern const int levelFirstFrame[3];
extern const int bandOffset[6];
constexpr int DAIS_BAND_FRAMES = 11;

// Timed events.
enum {
    ALTAR_STRUGGLE_STEP_EVENT = 20,
    ALTAR_STRUGGLE_EVENT = 21,
    ALTAR_STRUGGLE_BACK_EVENT = 22,
    ALTAR_IDLE_EVENT = 23,
    ALTAR_BURN_EVENT = 24,
    RUNE_BUILD_EVENT = 771,
    RUNE_DONE_EVENT = 772,
    DAIS_BAND_EVENT = 773,
    DAIS_UPGRADE_EVENT = 774,
    DAIS_RUNG_EVENT = 775,
};

// Rung k: its sound and the sound's length.
struct Rung {
    const char* sound;
    float seconds;
};
extern const Rung rungs[5];

constexpr float SACRIFICE_VORM_POWER = 5000.0f;
constexpr float FORT_MODE_MONEY = 194162.0f;
constexpr int MAX_RUNG_ATTEMPTS = 3;

class Dais : public Damageable {
public:
    void onDestroy(uint32_t popFlags) override;
    void postDestroy(uint32_t popFlags) override;
    uint32_t postPop(uint32_t popFlags) override;
    void contentChanged(int contentSid, int how) override;
    float regularUpdate(int event, int callCount, float lastValue) override;
    int getLevel() override;

    // 0..5 for a frame (-1: the current one).
    int numBridgesMissing(int f = -1);
    int findOfficiant();
    int altarSid();
    int captiveSid();
    int rewardSid();
    // The type of the chosen reward, 0 when none.
    int rewardType();
    bool canSacrifice(int priestSid);
    void sacrificeStep(int priestSid, int walkFlag);
    void burnRung(int priestSid, int flag);
    void onRuneComplete(int runeSid);
    void startBurn();
    void startUpgradeAnimation();
    float upgradeStep();
    void sacrificeComplete();
    void createRune();
    BoardCoord runePosition(int k);
    BoardCoord rungPosition(int k);
    BoardCoord dropPoint();
    float runeBuildTime();
    void releaseCaptive();
};
static_assert(sizeof(Dais) == SQUID_SLOT_SIZE);

class Altar : public Damageable {
public:
    void onDestroy(uint32_t popFlags) override;
    uint32_t postPop(uint32_t popFlags) override;
    float regularUpdate(int event, int callCount, float lastValue) override;
    int getLevel() override;
    int takeDamage(int amount, int attackerPlayer, int attackerSid) override;
    void releaseAlliedCaptive();
};

class Rune : public MainSquid {
public:
    uint32_t postPop(uint32_t popFlags) override;
    float regularUpdate(int event, int callCount, float lastValue) override;
};

class ForceField : public MainSquid {};

Squid* createDais(int sid, int param);
Squid* createDaisExtraFrames(int sid, int param);
Squid* createAltar(int sid, int param);
Squid* createRune(int sid, int param);
Squid* createForceField(int sid, int param);

// The dais of a sid, null for anything else.
Dais* daisAtSid(int sid);
int altarUnder(int sid);
int daisUnder(int sid);
// Where a carrier sets a captive down on a dais; invalidCoord for a sid
// that is no dais.
BoardCoord daisDropPoint(int sid);
bool isAtDaisDropPoint(int daisSid, float x, float y);
bool daisHoldsCaptiveOf(int playerId, int daisSid);
bool isPriestSacrificing(int playerId);
bool isEarlyCapture();

// Real-time end of the opening period without sacrifices (0: none).
extern double earlyCaptureTimer;
// The dais whose sacrifice menu is open.
extern int activeDaisSid;

void applyAltarReward(int rewardType, int playerId);
void saveAltarProgress();

constexpr int ALTAR_REQUEST_LENGTH = 10;
constexpr int ALTAR_ZACKET_VERSION = 1;
void sendAltarRequest(int daisSid, int rewardType);
void handleAltarRequest(int linkId, const uint8_t* zacket, size_t size);

// A replicated process whose only state is an end time (one second ahead
// when it is made).  The game server's form sends the full state when it is
// attached; a new end time set there goes to the clients as an update.
class DaisProcess : public BaseProcess {
public:
    DaisProcess();
    double endTime = 0;
    int pack(uint8_t* buffer, int withParent, int full) override;
    void setEndTime(double t);
};
// The receive check of zacket 106: its length is the one its mask gives.
bool daisProcessDataFits(const uint8_t* zacket, size_t size);
void receiveDaisProcessData(int linkId, const uint8_t* zacket, size_t size);

void registerDaisZackets();
// Start-up: the classes of the priest, dais, altar, rune and force field
// types are in the factory table; this binds the zackets and the services
// that the player table calls.
void installPriestsAndAltars();
