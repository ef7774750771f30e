// Lightning: a branching bolt that grows from one point to another over a
// tenth of a second, jitters and fades.
#pragma once
#include <string>

#include "display/Particle.h"

class LightningSystem;

struct Bolt {
    float startX = 0, startY = 0, endX = 0, endY = 0;  // absolute pixels
    float dx = 0, dy = 0;                               // start - end
    float length = 0;
    float angle = 0;  // stepping by (-cos, +sin) moves towards the end
    float segmentLife = 2.0f;
    float nextStep = 0.15f, step = 0.15f;  // fractions of the length
    float progress = 0;
    Particle* tip = nullptr;
    int done = 0;
    LightningSystem* owner = nullptr;
};

class LightningSystem : public ParticleSystem {
public:
    enum { POOL_SIZE = 120 };
    // Particles: x, y, vx = width, vy = jitter scale, life, link = the
    // point its segment starts at.
    LightningSystem(int attachSid, float x0, float y0, float x1, float y1, const char* sound, float duration);
    ~LightningSystem() override;

    void run() override;
    void draw(int screenX, int screenY) override;

    // The bolt grows to progress t (at most 1); c is the sub-step's time.
    void grow(float t, float c);
    Particle* addSegment(Particle* from, float angle, float length, float width, float c);

    int32_t firstLive = 0;
    Bolt* bolt = nullptr;
    float jitter = 0;
    const char* sound = nullptr;  // null, or soundText

private:
    std::string soundText;  // the caller's name may not outlive the call
};

// A bolt from squid fromSid to squid toSid (nothing when toSid is free or
// dead), with the sound (may be null).
void spawnLightning(int fromSid, int toSid, const char* soundName);
void spawnZap(int fromSid, int toSid);
// A bolt between two screen points, attached to squid sid; a duration of
// 0 keeps the segment life of 2.0 tenths.
void spawnZapBetween(int sid, int x0, int y0, int x1, int y1, float duration);
