// Path processes: move one squid (the mover) along a timed Path, frame by
// frame. The boss machine plans every path and sends it in a path zacket;
// clients rebuild it and replay it on their own clock.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/BaseProcess.h"
#include "core/path.h"
#include "net/zacket/zacketTypes.h"

class MainSquid;
class VeltType;

constexpr int PATH_ZACKET_VERSION = 1;
constexpr int PATH_ZACKET_HEADER_LENGTH = 24;
// A received path whose start time lies further than this from the game
// time (seconds, either way) is dropped: no path lasts that long.
constexpr double PATH_MAX_START_SKEW = 3600.0;
// The trace channel of the path zacket's vertices and node bytes.
constexpr int TRACE_PATH_NODES = 99;
// The parameter of the regular process that reports an arrival to the
// squid a mover was sent to visit.
constexpr int PATH_VISIT_PARAM = 0x56495354;

class PathProcess : public BaseProcess {
public:
    ~PathProcess() override = default;
    int pack(uint8_t* buffer, int withParent, int full) override;
    void onKill(uint32_t popFlags) override;
    void run() override;

    // Added operations, in slot order.
    virtual int plan(int moverSid, float destX, float destY, float startX, float startY);
    virtual void finish();
    virtual int halt();
    virtual void attach(int moverSid, int formSid, uint32_t popFlags) = 0;
    virtual void startTimes(const VeltType* ts);

    // The process type of this kind.
    virtual int kindProcessType() const = 0;

    Path path;
    double nextRunTime = 0;
    int currentPathVert = 0;
    float currentAngle = 0;
    int finishing = 0;
    int pickupSid = 0;
    int dropSid = 0;
    int visitSid = 0;
    int sideTargetSid = 0;
    int sideIndex = 0;
    // Steps aside in a row that led to this path (the carriers' work loop).
    int stepAsideCount = 0;

    // One interpolation step at now: position, angle and whether the path
    // is over.
    bool interpolate(double now, BoardCoord& pos, float& angle);

protected:
    MainSquid* mover() const;
    // The kind's frame update after the interpolation; oldAngle is
    // currentAngle as it stood before it.
    virtual void moveMover(const BoardCoord& pos, float angle, float oldAngle);
    // Walker, foot and bulf runs wait while the mover falls.
    virtual bool waitsForFall() const { return false; }
    // Walker and foot runs end when the mover leaves walkable ground.
    virtual bool keepsToGround() const { return false; }
    // Whether the mover's position or frame moved.
    void repop(const BoardCoord& pos, int frame, uint32_t popFlags);
    // Passed the current frame's foot point on the way to pos.
    bool passedFootPoint(const BoardCoord& pos) const;
};

// The process type of the path kind that moves a mover type; 0 (with an
// assertion report) for any other type.
int pathProcessTypeFor(int typeNum);
// The movers restricted to axis moves.
bool isWalkingUnitType(int typeNum);
// A new, unregistered process of a path kind; null for another type.
PathProcess* createPathProcess(int processType);

PathProcess* startPathProcess(int moverSid, float destX, float destY, int keepStart, int visitSid,
                              int sideTargetSid, int sideIndex);
PathProcess* startPathToSquid(int moverSid, int targetSid, int keepStart, int visitSid);

// The path zacket's receiving handler (clients), and its registration.
void receivePathZacket(int linkId, const uint8_t* zacket, size_t size);
void registerPathZacket();

// Services of the game world that path processes call. Null: nothing
// happens (no fall, no new targets, no side points).
struct PathWorldServices {
    bool (*unitFalling)(int moverSid) = nullptr;
    int (*chooseDropTarget)(int moverSid) = nullptr;
    int (*choosePickupTarget)(int moverSid) = nullptr;
    void (*headForDropTarget)(int moverSid, int targetSid) = nullptr;
    void (*headForPickupTarget)(int moverSid, int targetSid) = nullptr;
    void (*notePathReceived)(int moverSid) = nullptr;
    // A side (0..3) of a squid's footprint; false when there is none.
    bool (*sidePoint)(int sid, int side, BoardCoord* out) = nullptr;
    void (*priestArrived)(int altarSid, int priestSid) = nullptr;
    void (*collapseAt)(float x, float y, int typeNum) = nullptr;
    // The anchor offset of a frame in cells (null: 0, 0).
    void (*frameFootOffset)(int typeNum, int frame, float* dx, float* dy) = nullptr;
};
extern PathWorldServices pathWorld;
// The genus bits of the squids that make a blocked cell collapse under a
// mover that finishes there (set by the game world; 0 none).
extern uint32_t pathCollapseGenusMask;
