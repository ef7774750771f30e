// The flames of a piece below half its hit points: a particle effect on the
// squid's picture, more flame bands the worse it is hurt.  Local to each
// machine; it has no influence on the game.
#pragma once
#include <cstdint>

#include "display/Particle.h"

class BurningSystem : public ParticleSystem {
public:
    enum { POOL_SIZE = 150 };
    explicit BurningSystem(int sid);
    ~BurningSystem() override;

    void step() override;
    void draw(int screenX, int screenY) override;

    // The flame bands to light for the squid's hit points (see wantedBands).
    void adjustToDamage();

    int32_t burningSid = 0;
    // The squid's frame as a byte mask (0xFF transparent).
    uint8_t* mask = nullptr;
    int32_t w = 0, h = 0, ox = 0, oy = 0;
    uint8_t* bands = nullptr;  // (w + h) / 5 flags
    int32_t bandCount = 0;
    int32_t litCount = 0;
    int32_t phase = 0;
    bool paused = false;

    static ColorList& colours();
    // Tag of the source particles (flames carry none).
    static uint8_t sourceTag;

private:
    void setUp();
    void lightBands(int wanted);
    void putOutOneBand();
    bool opaque(int x, int y) const;
    void addSource(int x, int y);
};

// Bands wanted for hp of maximum m on a picture w by h (guy: always 1).
int wantedBands(int hp, int maxHp, int w, int h, bool guy);

// Attaches a new burning effect to the squid (null when none could be made).
BurningSystem* startBurning(int sid);
void registerBurningFactory();
