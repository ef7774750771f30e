// Particle effects: the process base that every effect derives from, the
// registry of live systems that the renderer scans, particle pools and
// colour ramps.
//
// Positions are absolute board pixels (cells x 16 across, x 11 down); the
// screen position is that minus the renderer's scroll position. Times are
// tenths of a second of game time. Effects are local to each machine: they
// take client sids and are never sent or saved.
#pragma once
#include <cstdint>

#include "core/BaseProcess.h"

struct DrawItem;
class ColorSort;

// No effect is made while the kernel holds more processes than this.
constexpr int MAX_EFFECT_PROCESSES = 3000;

struct Particle {
    float x = 0, y = 0;    // absolute pixels
    float vx = 0, vy = 0;  // pixels per tenth of a second (kinds may use them otherwise)
    float life = 0;        // alive while above 0
    union {                // the kind's own word
        uint8_t* colour;
        Particle* link;
    };
    Particle() : colour(nullptr) {}
};

struct ParticlePool {
    int32_t maxParticles = 0;
    int32_t totalParticles = 0;  // handed out so far
    Particle* particles = nullptr;

    ParticlePool() = default;
    ~ParticlePool() { delete[] particles; }
    ParticlePool(const ParticlePool&) = delete;
    ParticlePool& operator=(const ParticlePool&) = delete;

    // A new array of n zeroed particles (n below 0 counts as 0).
    void reserve(int n);
    // Zeroes every particle and hands them out again from the first.
    void clear();
    // The next particle not yet handed out, or null.
    Particle* next();
    // As next; once all are handed out, the first dead one (null: none).
    Particle* nextOrReuse();
};

// A colour ramp: a list of palette indices.
struct ColorList {
    int32_t count = 0;
    uint8_t* colors = nullptr;

    ColorList() = default;
    explicit ColorList(int n);
    ~ColorList() { delete[] colors; }
    ColorList(const ColorList&) = delete;
    ColorList& operator=(const ColorList&) = delete;

    // a, a + 1, ..., b.
    void setRange(int a, int b);
    // The ramps of the sorts one after the other (second and third may be
    // null); they must fill the list exactly.
    void merge(const ColorSort* first, const ColorSort* second, const ColorSort* third);
    // The colour at trunc(min(v, max) * count / max), kept in the list.
    int pick(float v, float max) const;
};

// The ramp of two ColorSort ramps (components 0..255, fit threshold 2.4):
// p to q in n1 colours, then q to r in n2. Built over the current palette.
void buildTwoRampList(ColorList& list, int pr, int pg, int pb, int qr, int qg, int qb, int n1, int rr, int rg, int rb,
                      int n2);

class ParticleSystemBase : public BaseProcess {
public:
    ParticleSystemBase(int attachSid, int processType);
    ~ParticleSystemBase() override;

    void onKill(uint32_t popFlags) override;
    void run() override;
    // The attached squid's screen point.
    virtual void draw(int screenX, int screenY) {}
    virtual void step() {}

    // x0, y0, x1, y1 in board units.
    void screenBox(float out[4]) const;
    void setScreenBox(float x0, float y0, float x1, float y1);
    // The box at a point (x0 = x1, y0 = y1), marking both dirty.
    void setScreenBoxAt(float x, float y) { setScreenBox(x, y, x, y); }
    // Whether the kernel took the process.
    bool isRunning() const;

    float box[4] = {0, 0, 0, 0};  // absolute pixels
    int32_t index = -1;
    int32_t zOrder = 0;
};

class ParticleSystem : public ParticleSystemBase {
public:
    ParticleSystem(int attachSid, int processType) : ParticleSystemBase(attachSid, processType) {}

    ParticlePool pool;
    FrameTimer timer;
    int32_t started = 0;
};

// An effect that carries its own placeholder squid, so the squid it copies
// may be destroyed at once.
class PlaceholderParticleSystem : public ParticleSystem {
public:
    PlaceholderParticleSystem(float x, float y, int processType);
    PlaceholderParticleSystem(int sid, int processType);

private:
    void attachAt(float x, float y, int watchSid, int processType);
};

// The registry: a null entry is free; it never shrinks.
extern ParticleSystemBase** systems;
extern int32_t totalSystemsAllocated;

// The renderer's collector and drawer of DI_PARTICLES items.
int findParticleSystemsInRect(float x0, float y0, float x1, float y1, DrawItem* items, int maximum);
void drawParticleSystem(ParticleSystemBase* system);
// Converts the two absolute-pixel corners to the screen (the first corner
// in place) and asks whether that rectangle lies inside the play area
// shrunk by margin.
int isBoxOnScreen(float* corner, float x1, float y1, int margin);

// Whether a new effect may be made now (the kernel's process count).
bool effectsRoomForMore();
// Deletes a system that the kernel refused; answers it otherwise.
template <class T>
T* keepIfRunning(T* system)
{
    if (system && !system->isRunning()) {
        delete system;
        return nullptr;
    }
    return system;
}

// The effect's screen rectangle of an absolute-pixel box, grown by one
// pixel on every side, is marked dirty.
void markParticleBoxDirty(const float box[4]);

// Installs the collector and drawer in the renderer's services and the
// factories of the effect process types and effect squid classes; called
// once at start-up, before the types are loaded.
void initParticleSystems();
