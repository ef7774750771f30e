// Gun animations: the turning of the sun cannon and the wind archer, and
// each gun kind's firing frames with its sounds and the frame that releases
// the shot.  Every machine runs its own, under client sids, from the state
// of its gun process, and tells that process when it is done.
#pragma once
#include <cstdint>
#include <memory>

#include "core/BoardCoord.h"
#include "core/ProcessData.h"

class GunAnimProcess : public DataProcess {
public:
    explicit GunAnimProcess(bool fireFamily);
    ProcessData& processData() override { return *data; }
    void run() override;

    // Added operations.
    virtual float missileSpeed();
    virtual int missileType() { return TYPE_BLANK_MISSILE; }
    virtual int trailProcessType() { return 0; }
    virtual float turnStepTime();
    virtual float fireStepTime();
    virtual int nextTurnFrame(int frame, int quarter);
    int gunFormSid() const { return data->getGunFormSid(); }
    void setGunFormSid(int sid) { data->setGunFormSid((uint16_t)sid); }
    void setTarget(int sid) { data->setTarget((uint16_t)sid); }
    int getTargetSid() const { return data->getTarget(); }
    double nextTime() const { return data->getNextTime(); }
    void setNextTime(double t) { data->setNextTime(t); }
    virtual int nextFireFrame(int frame);

    // The step of the kind, once per kernel pass.
    virtual void step() = 0;

    void start(int gunFormSid, int target, int processType);
    void finish(int state, int code);
    void setGunFrame(int frame);
    bool shoot();
    int gunSid() const { return attachToSid; }

    // Made from a peer's zacket: its broken invariants are traced.
    bool received = false;
    void brokenInvariant(const char* text, int line);

    // The target as last seen.
    BoardCoord targetPos{INVALID_COORD_VALUE, INVALID_COORD_VALUE};
    BoardCoord targetTopLeft{INVALID_COORD_VALUE, INVALID_COORD_VALUE};

protected:
    // Refreshes the target's place; false when the target is gone.
    bool refreshTarget();
    std::unique_ptr<GunAnimProcessData> data;
};

class SunCannonRotate : public GunAnimProcess {
public:
    SunCannonRotate() : GunAnimProcess(false) {}
    float turnStepTime() override { return 0.2f; }
    int nextTurnFrame(int frame, int quarter) override;
    void step() override;
};
class WindArcherRotate : public GunAnimProcess {
public:
    WindArcherRotate() : GunAnimProcess(false) {}
    float turnStepTime() override { return 0.1f; }
    void step() override;
};

// The frame-firing kinds share one step.
class FrameFireAnim : public GunAnimProcess {
public:
    FrameFireAnim() : GunAnimProcess(true) {}
    void step() override;
};
class SunCannonFire : public FrameFireAnim {
public:
    float missileSpeed() override { return 20; }
    int trailProcessType() override { return fieryTailSystemProcessType; }
    float fireStepTime() override { return 0.07f; }
    int nextFireFrame(int frame) override;
};
class ThunderCannonFire : public FrameFireAnim {
public:
    float missileSpeed() override { return 20; }
    int missileType() override { return TYPE_THUNDER_CANNON_MISSILE; }
    float fireStepTime() override { return 0.5f; }
    int nextFireFrame(int frame) override;
};
class RainCannonFire : public FrameFireAnim {
public:
    RainCannonFire();
    float missileSpeed() override { return 20; }
    int missileType() override { return TYPE_RAIN_CANNON_MISSILE; }
    float fireStepTime() override { return 0.08f; }
    int nextFireFrame(int frame) override;
    bool burst = true;
    double burstTimer = 0;
};
class ThunderArcherFire : public FrameFireAnim {
public:
    float fireStepTime() override { return 0.3f; }
    int nextFireFrame(int frame) override { return frame | 0x4000 | 0x8000; }
};
class WindArcherFire : public GunAnimProcess {
public:
    WindArcherFire() : GunAnimProcess(true) {}
    float missileSpeed() override { return 35; }
    int missileType() override { return TYPE_BOLT; }
    float fireStepTime() override { return 0.2f; }
    void step() override;
};
class SunArcherFire : public GunAnimProcess {
public:
    explicit SunArcherFire(int gunSid);
    float missileSpeed() override { return 35; }
    int missileType() override { return TYPE_SUN_DISC; }
    void step() override;
    float angle = 0;
    float angularSpeed = 180;
    float angularAccel = 180;
    bool sprung = false;
    bool released = false;
    static constexpr float initAngularAccel = 180;
};

// Starts a turn (kind 2) or fire (kind 5) animation for the gun of a gun
// process form; answers the new animation's form sid (0 none).
int startGunAnim(int kind, int gunFormSid, int target);

// The sun cannon's turn table: the next frame toward a quarter (north 0,
// east 1, south 2, west 3) from frames 0..23, -1 when it faces it.
int sunCannonTurnEntry(int quarter, int frame);
// Whether a sun cannon frame faces a direction (0, 2, 4, 6).
bool sunCannonFrameFaces(int frame, int dir);
// The wind archer's facing angles (20 facings).
float windArcherAngle(int facing);
// The facing nearest a compass bearing.
int windArcherFacingFor(float bearing);
// One facing step from current toward wanted out of n, the shorter way.
int windArcherStep(int current, int wanted, int n);

void installGunAnims();
