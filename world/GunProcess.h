// Guns: the archers and cannons, the process that drives each of them
// (search, turn, fire, reload) and the target search with its per-kind
// rules.  The game server decides the targets; the other machines follow
// the states it sends in the gun process-data zacket and animate locally.
#pragma once
#include <cstdint>

#include "core/ProcessData.h"
#include "world/unit.h"

// States of the firing cycle.
enum GunState {
    GS_START = 0,
    GS_SEARCH = 1,
    GS_AIM = 2,
    GS_TURNING = 3,
    GS_READY = 4,
    GS_FIRE = 5,
    GS_FIRING = 6,
    GS_RELOAD = 7,
};

// Request kinds of startGunAnim.
enum { GUN_ANIM_TURN = 2, GUN_ANIM_FIRE = 5 };

class GunProcess : public DataProcess, public ProcessDataListener {
public:
    // A process for a gun on this machine (the server's own guns).
    explicit GunProcess(int gunSid);
    // A process with default data, for a full state received from the
    // server (the reader fills the fields).
    GunProcess();
    ~GunProcess() override;

    ProcessData& processData() override { return data; }
    int start() override;
    void run() override;
    void notify(int kind, int param, int code) override;

    // Called by the record before (before = 1) and after a received update.
    void dataChanged(int mask, int before) override { onDataChanged(mask, before); }
    void onDataChanged(int mask, int before);
    // Brings a received state and group back inside the cycle's values.
    void keepDataSound();
    // The step after a shot: keep the target or drop it, then reload.
    void afterShot();

    void setTarget(int sid);
    void clearTarget(int resetState);

    int getTarget() const { return data.getTarget(); }
    int getState() const { return data.getState(); }
    double getNextTime() const { return data.getNextTime(); }
    void setState(int s);
    void setNextTime(double t) { data.setNextTime(t); }
    // Sends the dirty fields to every client.
    void transmitData();

    GunProcessData data;
};

// The gun process of a gun, null when it has none.
GunProcess* gunProcessOf(int gunSid);
// The gun process behind a process form, null when the form holds none.
GunProcess* gunProcessOfForm(int formSid);

// ------------------------------------------------------------ targeting

// The pixel pair of a frame of a type: its anchor point, relative to its
// hot spot (0, 0 without shapes).
void framePixelPair(int typeNum, int frame, int* px, int* py);
// Whether two players are allied (a player is allied with itself).
bool playersAllied(int a, int b);

int findTarget(float x, float y, int typeNum, int dir, int owner);
bool isValidTarget(float x, float y, float tlx, float tly, int typeNum, int dir, int owner, int sid);
// isValidTarget from a gun on the board, at its place, facing and owner.
bool isValidTargetFrom(int gunSid, int sid);
// The lane a cannon covers toward a direction, for the gun of the sid;
// empty (width 0) when the cannon may not fire that way.
BoardRect fireLane(int gunSid, int dir);
int findArcherTarget(int gunSid);
int findCannonTarget(int gunSid);
int findAviaryTarget(float x, float y, int typeNum, int owner);
// The archer metric: squared distance from (x, y) to where the line from
// the target's footprint centre toward it leaves the footprint.
float archerMetric(float x, float y, int targetSid);
// Guns whose fire a new wall draws: at most capacity sids into list;
// answers the count.
int collectGunsToRetarget(int owner, float x, float y, int* list, int capacity);
void retargetOnWall(int wallSid);

// ------------------------------------------------------------ gun squids

class Cannon : public Unit {
public:
    uint32_t postPop(uint32_t popFlags) override;
};
class ThunderCannon : public Cannon {
public:
    int getDisplayFrame() override;
    void drawOverdraw(int screenX, int screenY) override;
};
class WindArcher : public Unit {
public:
    uint32_t postPop(uint32_t popFlags) override;
    float getFacingAngle() override;
};
class ThunderArcher : public Unit {
public:
    uint32_t postPop(uint32_t popFlags) override;
};
class SunArcher : public Unit {
public:
    uint32_t postPop(uint32_t popFlags) override;
    void drawOverdraw(int screenX, int screenY) override;
    BoardCoord getPosition() override;
};
static_assert(sizeof(SunArcher) == SQUID_SLOT_SIZE && sizeof(ThunderCannon) == SQUID_SLOT_SIZE);

// The factories of the gun types (the overdraw flag where the kind draws
// extras) and of the gun process type; the zacket creators.
Squid* createCannon(int sid, int);
Squid* createThunderCannon(int sid, int);
Squid* createWindArcher(int sid, int);
Squid* createThunderArcher(int sid, int);
Squid* createSunArcher(int sid, int);
// Start-up: the process factories and the zacket creators.
void installGuns();

