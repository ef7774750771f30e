// Smoke rising from a point of a squid, and the fading trails (fiery tail,
// streak) that follow a moving squid.
#pragma once
#include "display/Particle.h"

class SmokeSystem : public ParticleSystem {
public:
    enum { POOL_SIZE = 200 };
    SmokeSystem(int sid, int dx, int dy, int puffs, float period);

    void run() override;
    void draw(int screenX, int screenY) override;
    void emit(float x, float y, float life);

    float windX = 0, windY = 0;
    int32_t xOffset = 0, yOffset = 0;
    int32_t puffs = 8;  // -1: forever, on a timer
    float life = 100;
    float baseSpeed = -1.0f;
    float spread = 9.0f;
    float period = 5.0f;
    float jitter = 0.5f;
    double nextEmission = 0;

    static ColorList& colours();
};

// The two trails: a fan of lines from recent positions to the squid.
class TrailSystem : public ParticleSystem {
public:
    enum { POOL_SIZE = 120 };
    TrailSystem(int sid, int processType, ColorList* colours, float life, int offset, int zOrder);

    void run() override;
    void draw(int screenX, int screenY) override;

    ColorList* colorList = nullptr;
    float particleLife = 0;
    int32_t offset = 0;

private:
    void emitAround(float x, float y);
};

class FieryTailSystem : public TrailSystem {
public:
    explicit FieryTailSystem(int sid);
    static ColorList& colours();
};

class StreakSystem : public TrailSystem {
public:
    explicit StreakSystem(int sid);
    static ColorList& colours();
};

void spawnSmoke(int sid, int dx = 0, int dy = 0);
void spawnSmokeWith(int sid, int dx, int dy, int puffs, float period);
// At the effect anchor of the squid's current frame: 10 puffs, period 3.
void spawnSmokeAtSquid(int sid);

void registerTrailFactories();
