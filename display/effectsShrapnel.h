// Effects that take a squid's picture apart pixel by pixel: flying
// shrapnel (three variants) and the dissolve of a rain fence into its two
// posts; and the shape buffer both start from.
#pragma once
#include "display/Particle.h"

// A new buffer (delete[] by the caller) of width x height palette indices,
// 255 transparent, holding the squid's current picture with its hot spot
// at (hotX, hotY); 8 x 8 transparent with hot spot (4, 4) when the squid
// has no picture.
uint8_t* shapeToBuffer(int sid, int* width, int* height, int* hotX, int* hotY);

// 0..32767, the effects' own generator (independent of the game's).
int effectRand();
void seedEffectRand(uint32_t seed);

class FlyingShrapnelSystem : public PlaceholderParticleSystem {
public:
    FlyingShrapnelSystem(int sid, int variant);
    ~FlyingShrapnelSystem() override;

    void run() override;
    void draw(int screenX, int screenY) override;
    // Makes the clump that starts at (column, row); the variant decides its
    // velocity and life.
    virtual void emitAt(uint8_t* source, uint8_t* copy, int left, int top, int column, int row, int width,
                        int height);

    uint8_t* buffer = nullptr;
    int32_t width = 0, height = 0, hotX = 0, hotY = 0;
    float gravity = 0;
    int32_t variant = 0;

protected:
    // The block of columns from (column, row) rightwards and rows downwards,
    // each pixel not yet taken becoming a particle.
    void coverBlock(int left, int top, int column, int row, float vx, float vy, float life);
    uint8_t* marks = nullptr;  // during set-up: the copy that marks taken pixels
};

class DissolveSystem : public PlaceholderParticleSystem {
public:
    DissolveSystem(int sid, int postSid, int otherPostSid, int horizontal);
    ~DissolveSystem() override;

    void run() override;
    void draw(int screenX, int screenY) override;

    uint8_t* buffer = nullptr;
    int32_t width = 0, height = 0, hotX = 0, hotY = 0;
    int32_t particleCount = 0;
    int32_t dissolveStarted = 0;
};

void spawnShrapnel(int sid);
void spawnShrapnelLowGravity(int sid);
void spawnShrapnelMidGravity(int sid);
// The caller plays "dissolve.wav" and destroys the squid right after.
void spawnDissolve(int sid, int postSid, int otherPostSid, int horizontal);
