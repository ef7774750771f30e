// The selection displays of the mana sources and the guns: the ring of
// floating mana icons around a battery or vortex (ManaSquid particles that
// show the generator's reach), and the range markers of a gun, fence, aviary
// or bomb.  Both hide over a gump, show again off it, and end three seconds
// after they are told to.
#pragma once
#include <cstdint>

#include "core/BaseProcess.h"
#include "core/Squid.h"
#include "world/Mana.h"

// The floating letter icon (type mana).  q 1: a display particle, drawn
// with its shadow ten pixels right and down.
class ManaSquid : public MainSquid {
public:
    void registerDisplay() override;
    void drawOverdraw(int screenX, int screenY) override;
};
static_assert(sizeof(ManaSquid) == SQUID_SLOT_SIZE);

// Notifications of both displays: NOTE_HIDE with a value hides (non-zero)
// or shows (0) the particles, NOTE_STOP marks a stop; any other ends the
// display three seconds later.
enum { DISPLAY_NOTE_HIDE = 1, DISPLAY_NOTE_STOP = 3, DISPLAY_NOTE_END = 4 };
constexpr double DISPLAY_END_DELAY = 3.0;
constexpr int MANA_RING_PARTICLES = 8;
constexpr int RANGE_MAX_PARTICLES = 64;

class SelectionDisplay : public BaseProcess {
public:
    void notify(int event, int a, int b) override;
    void onKill(uint32_t popFlags) override;
    bool hidden = false;
    bool stopMark = false;
    double endTime = 0;  // 0 none

protected:
    // A client particle of the type, astral, off the board until placed.
    int makeParticle(int type, int frame, int q);
    // Puts particle i at (x, y) (or takes it off when off the board).
    void place(int i, float x, float y);
    // False when a particle was freed or destroyed.
    bool particlesLive() const;
    int particles[RANGE_MAX_PARTICLES] = {};
    int count = 0;
};

class ManaDisplayProcess : public SelectionDisplay {
public:
    int start() override;
    void run() override;
    ManaRing ring;
};

class RangeDisplayProcess : public SelectionDisplay {
public:
    int start() override;
    void run() override;
    double startTime = 0;
    float range = 0;
    bool lines = false;
    int perLine = 0;
};

// Attach the displays to a squid (client processes); answer the process.
BaseProcess* newManaDisplayProcess(int sid, int param);
BaseProcess* newRangeDisplayProcess(int sid, int param);
// Tells every display process of the squid (notify event, value).
void notifySelectionDisplays(int sid, int event, int value);
// The displays of the squid end three seconds from now.
void endSelectionDisplays(int sid);

void registerManaDisplayFactories();
