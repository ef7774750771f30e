// The construction effect: a piece being built appears pixel by pixel
// from the bottom of its picture, each pixel flickering through a ramp
// before it settles on its true colour; the share shown follows the
// piece's hit points.
#pragma once
#include "display/Particle.h"

struct BuildPixel {
    uint8_t state = 0;   // 0 waiting, 1 settling
    uint8_t colour = 0;  // the pixel's true colour
    float timer = 0;     // tenths
    uint8_t* display = nullptr;
};

class BuildSystem : public ParticleSystemBase {
public:
    BuildSystem(int sid, float timerMinimum, float timerMaximum);
    ~BuildSystem() override;

    void run() override;
    void draw(int screenX, int screenY) override;
    // The mask pixels right of, left of and above a display pixel become
    // waiting records.
    virtual void spreadFrom(int pixel);

    void makeWaiting(int pixel);
    static ColorList& colours();

    int32_t capacity = 0, count = 0;
    BuildPixel* records = nullptr;
    FrameTimer timer;
    ColorList* colorList = nullptr;
    uint8_t* mask = nullptr;
    uint8_t* displayBuffer = nullptr;
    int32_t width = 0, height = 0, hotX = 0, hotY = 0;
    int32_t limit = 0;
    float timerMinimum = 0, timerMaximum = 0;
    int32_t taken = 0;
    int32_t total = 0;
    int32_t buildStarted = 0;
    int32_t active = 0;  // settling records at the front

private:
    void setUp(int sid);
};

// The slow (no build duration) and the quick variant.
void spawnBuildEffect(int sid);
void spawnQuickBuildEffect(int sid);
