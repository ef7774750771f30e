// The meta map's perspective: one camera, a point-mass mover that steers a
// 3D position toward a target in 1/30 s steps, and the two processes built
// on it - the island animator (islands rise, sink, drop and glide) and the
// camera animator (the view moves in height, and the clouds with it).
#pragma once
#include <cstdint>
#include <functional>

#include "core/BaseProcess.h"
#include "core/BoardCoord.h"
#include "display/Image.h"

class Gump;

// Calls f with every gump that a gump form inside the squid names (its
// label, its notices).
void forEachGumpOf(int sid, const std::function<void(Gump*)>& f);

class Camera3D {
public:
    explicit Camera3D(float angle);
    // The cloud parallax divisor for the camera height.
    int scaleForZ() const;
    struct Projection {
        BoardCoord point;
        int behind;
        float scale;
    };
    Projection project(float x, float y, float height) const;
    void setHeight(float h) { z = h; }
    void setAngle(float a);

    float k = 0;
    float c = 0;
    float z = 0;
    int32_t animating = 0;
};
extern Camera3D camera3d;

// Mover flags.
enum : int32_t {
    MOVE_XY = 0x4,
    MOVE_Z = 0x8,
    MOVE_FOLLOW_CAMERA = 0x10,
    MOVE_Z_ARRIVED = 1 << 29,
    MOVE_XY_ARRIVED = 1 << 30,
};

struct Mover3D {
    Mover3D();
    void setPosition(float x, float y, float z);
    void setTarget(float x, float y, float z, int32_t flags);
    void getPosition(float* x, float* y, float* z) const;
    bool arrived() const;
    // Steps the mover up to now; answers whether at least one step ran.
    bool update();

    float targetX = 0, targetY = 0, targetZ = 0;
    float x = 0, y = 0, z = 0;
    int32_t flags = MOVE_Z_ARRIVED | MOVE_XY_ARRIVED;
    float thrust = 16.0f;
    float maxSpeed = 8.0f;
    float mass = 4.0f;
    float thrustInUse = 0;
    float drag = 8.0f;
    float ax = 0, ay = 0, az = 0;
    float vx = 0, vy = 0, vz = 0;
    float zRate = 0.5f;
    double lastTime = 0;
    int32_t steps = 0;
};

// Island animator flag bits.
enum { ANIM_AWAY = 1, ANIM_BEHIND = 2, ANIM_SCALED = 4 };

class IslandAnimator : public BaseProcess {
public:
    IslandAnimator(int sid, float startZ, int away);
    ~IslandAnimator() override;
    int start() override;
    void run() override;
    void setAway(int on);

    Mover3D mover;
    int32_t endZOrder = 0;
    int32_t animFlags = 0;
    Image picture;
};

class CameraAnimator : public BaseProcess {
public:
    CameraAnimator(int attachSid, float fromZ, float toZ);
    ~CameraAnimator() override;
    void run() override;

    Mover3D mover;
};

IslandAnimator* findOrCreateIslandAnimator(int sid, float startZ, int away);
void animateIslandAway(int sid);
void animateIslandRiseAway(int sid);
void animateIslandDescend(int sid, int followCamera, int zOrder);
void animateIslandRise(int sid, int zOrder);
struct IslandMove {
    int sid;
    float x, y;
};
void animateIslandMove(const IslandMove& move);
void startCameraMove(float fromZ, float toZ);
void cameraDown();

