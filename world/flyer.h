// Flyers: the rain, wind and sun flyers that aviaries breed, the sun
// flyer's bomb picture, and the flyer process that steers each flyer.  The
// game server chooses the targets, flies the flyer to an attack point beside
// its target (up to three flyers in formation around a large target) and
// decides the hits; its process state reaches the other machines in the
// flyer process-data zacket, and they move the flyer from the same numbers.
#pragma once
#include <cstdint>

#include "core/ProcessData.h"
#include "world/unit.h"

enum FlyerKind { FLYER_RAIN = 0, FLYER_WIND = 1, FLYER_SUN = 2 };

// Attack distances of the kinds.
constexpr float RAIN_ATTACK_DISTANCE = 0.5f;
constexpr float WIND_ATTACK_DISTANCE = 0.5f;
constexpr float SUN_ATTACK_DISTANCE = 0.6f;
// A flyer without a target looks for one this often (seconds).
constexpr double FLYER_RETARGET_PERIOD = 5.0;
// Rain flyers live this long, renewed by every kill.
constexpr double RAIN_FLYER_LIFE = 60.0;
// The wind flyer's attack tick and the number of ticks it lives.
constexpr float WIND_FLYER_ATTACK_TIME = 0.25f;
constexpr int WIND_FLYER_ATTACKS = 80;
// The sun flyer hunts this long before it flies home to rest.
constexpr double SUN_FLYER_RETURN_DELAY = 60.0;
// The frame a docked sun flyer shows.
constexpr int SUN_FLYER_DOCKED_FRAME = 27;
// The frame a sun aviary shows while its flyer is out.
constexpr int SUN_AVIARY_EMPTY_FRAME = 10;

// The offsets of the first three flyers that attack one large target.
extern const BoardCoord formationOffsets[3];

class Flyer : public Unit {
public:
    void onDestroy(uint32_t popFlags) override;

    // Added operations, in slot order.
    // Where the shadow squid stands relative to the flyer.
    virtual BoardCoord shadowOffset();
    // From a target's top-left corner to the point the flyer attacks from.
    virtual BoardCoord attackOffset();
    // From its aviary's top-left corner to the point where it docks.
    virtual BoardCoord homeOffset();
    // After a move that changed the whole-cell part of the position.
    virtual void cellChanged() {}

    // The shadow squid's sid (kept in the island-id field), 0 without one.
    int shadowSid() const { return islandId; }
    // A shadow is an astral copy of the flyer's type showing a shadow frame.
    bool isShadow() const { return isAstral() || frame >= getNumFrames(); }

protected:
    // What every kind does on a pop after its own part: the shadow and the
    // shot timer, then Damageable's pop.
    uint32_t flyerPostPop(uint32_t popFlags);
};

class RainFlyer : public Flyer {
public:
    uint32_t postPop(uint32_t popFlags) override;
    void hitTarget(int targetSid, int amount) override;
    BoardCoord shadowOffset() override { return BoardCoord{0.5f, 0.5f}; }
    BoardCoord attackOffset() override { return BoardCoord{1.0f, 0.0f}; }
    BoardCoord homeOffset() override { return BoardCoord{1.0f, 0.0f}; }
};

class WindFlyer : public Flyer {
public:
    uint32_t postPop(uint32_t popFlags) override;
    float regularUpdate(int event, int count, float period) override;
};

class SunFlyer : public Flyer {
public:
    uint32_t postPop(uint32_t popFlags) override;
    BoardCoord shadowOffset() override { return BoardCoord{-0.6f, 3.5f}; }
    BoardCoord attackOffset() override { return BoardCoord{2.0f, -4.0f}; }
    BoardCoord homeOffset() override { return BoardCoord{2.0f, -2.5f}; }
};

// The falling and bursting bomb picture of a sun flyer: drawn through a
// translucent table; the flyer's process moves and animates it.
class SunFlyerBomb : public MainSquid {
public:
    void drawOverdraw(int screenX, int screenY) override;
};

static_assert(sizeof(RainFlyer) == SQUID_SLOT_SIZE && sizeof(WindFlyer) == SQUID_SLOT_SIZE &&
              sizeof(SunFlyer) == SQUID_SLOT_SIZE && sizeof(SunFlyerBomb) == SQUID_SLOT_SIZE);

// ------------------------------------------------------------ the process

class FlyerProcess : public DataProcess, public ProcessDataListener {
public:
    FlyerProcess();
    ~FlyerProcess() override;

    ProcessData& processData() override { return data; }
    int start() override;
    void run() override;
    void notify(int event, int a, int b) override;
    void onKill(uint32_t popFlags) override;
    // After a received update: sids that name no live piece and a speed
    // below 0 are traced and cleared, never asserted.
    void dataChanged(int mask, int before) override;

    // The kind's own operations.
    virtual FlyerKind kind() const = 0;
    virtual void initKind();
    virtual int nextFrame() = 0;
    virtual double returnDelay() = 0;
    virtual void findTarget();
    virtual void crash();

    // Boss: forgets the target and tells the peers.
    void dropFlyerTarget();
    // Sends the dirty fields to every client (server only).
    void transmitData();

    int getHomeSid() const { return data.getHomeSid(); }
    int getTargetSid() const { return data.getTargetSid(); }
    Flyer* flyer() const;

    BaseFlyerProcessData data;
    bool initialised = false;
    bool attacking = false;
    bool docked = false;
    double retargetTime = 0;

protected:
    // The movement, attack and target upkeep every kind shares.
    void commonRun();
};

class RainFlyerProcess : public FlyerProcess {
public:
    FlyerKind kind() const override { return FLYER_RAIN; }
    void run() override;
    void initKind() override;
    int nextFrame() override;
    double returnDelay() override { return 1.0e7; }

    double nextFrameTime = 0;
    double endOfLife = 0;  // 0 until the kind's init
};

class WindFlyerProcess : public FlyerProcess {
public:
    FlyerKind kind() const override { return FLYER_WIND; }
    void initKind() override;
    int nextFrame() override;
    double returnDelay() override { return 25.0; }

    double nextFrameTime = 0;
};

class SunFlyerProcess : public FlyerProcess {
public:
    FlyerKind kind() const override { return FLYER_SUN; }
    void run() override;
    void notify(int event, int a, int b) override;
    void onKill(uint32_t popFlags) override;
    void initKind() override;
    int nextFrame() override;
    double returnDelay() override { return SUN_FLYER_RETURN_DELAY; }

    // Destroys the bomb picture when there is one.
    void removeBomb();
    // One step of the bomb in flight and of the flyer's climb back.
    void stepBomb();

    int bombSid = 0;
    double dropTime = 0;
    double bombFrameTime = 0;
    double bombTime = 0;  // 0 = not armed
    BoardCoord restPoint{-10000.0f, -10000.0f};
};

// A new process of a kind for a flyer on the game server: the fields set,
// every field dirty, registered with the kernel (its form's arrival sends
// the full state).  Null when this machine is not the server or the kernel
// refused it.
FlyerProcess* makeFlyerProcess(FlyerKind kind, int flyerSid, int homeSid, float speed, float attackDistance);
// The flyer process of a flyer, null without one.
FlyerProcess* flyerProcessOf(int flyerSid);

// The aviary of a flyer: 0 for a free or dead flyer or one without a process.
int flyerHomeOf(int flyerSid);
// Makes an aviary the home of the flyer it holds.
void setFlyerHome(int flyerSid, int aviarySid);
// The aviary that launches a flyer names itself here just before the
// flyer's first pop; the flyer's pop takes it (and clears it).
void setLaunchingAviary(int aviarySid);

// Formation: how many flyers may attack a target, this flyer's place among
// them, its offset, and how many other flyers on the target are nearer.
int formationSlots(int targetSid);
int formationIndex(int targetSid, int flyerSid);
BoardCoord formationOffset(int targetSid, int flyerSid);
int countCloserFlyers(int targetSid, int flyerSid);

// The frame the sun flyer's wing beat shows at a time.
int sunFlyerWingFrame(int formSid, double now, int sequenceLength);
// Whether a bomb frame that has just advanced ends the burst: every frame
// of the bomb's second sequence has been shown.
bool sunFlyerBombBurstEnded(int frame);

// Start-up: the flyer and bomb classes and the zacket's process creator.
void installFlyers();
