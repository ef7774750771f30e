// Aviaries: the fort pieces that breed flyers.  Each aviary runs one aviary
// process, made on the game server when the aviary first enters the world:
// it animates the aviary, makes the flyer on the server and hands it its
// flyer process, and waits or rebuilds when the flyer is lost.  The state
// reaches the other machines in the aviary process-data zackets; they
// animate the aviary from it.
#pragma once
#include <cstdint>

#include "core/ProcessData.h"
#include "world/Damageable.h"

// The states of the aviary cycles.
enum AviaryState {
    AVS_START = 1,
    AVS_BUILD = 2,     // sun and rain: the flyer takes shape; wind: spin-up
    AVS_PAUSE = 3,     // sun: after a launch
    AVS_CLOSE = 4,     // sun
    AVS_IDLE = 5,
    AVS_LAUNCH = 6,
    AVS_SPIN_DOWN = 7, // wind
    AVS_SWING = 8,     // sun: swinging open before a build
    AVS_DOCKED = 9,    // sun: the flyer rests
    AVS_REBUILD = 10,  // rain: waiting to rebuild a lost flyer
};

constexpr double AVIARY_FRAME_STEP = 0.2;
constexpr double AVIARY_LAUNCH_PAUSE = 3.0;
constexpr double WIND_AVIARY_REST = 26.0;
constexpr float WIND_WHEEL_DELAY_CAP = 0.3f;

class SunAviary : public Damageable {
public:
    uint32_t postPop(uint32_t popFlags) override;
    void watchedEvent(int watchedSid, int dependFormSid) override;
    int getDisplayFrame() override;
    void drawOverdraw(int screenX, int screenY) override;
};
class RainAviary : public Damageable {
public:
    uint32_t postPop(uint32_t popFlags) override;
    void watchedEvent(int watchedSid, int dependFormSid) override;
};
class WindAviary : public Damageable {
public:
    uint32_t postPop(uint32_t popFlags) override;
    void watchedEvent(int watchedSid, int dependFormSid) override;
};
static_assert(sizeof(SunAviary) == SQUID_SLOT_SIZE && sizeof(RainAviary) == SQUID_SLOT_SIZE &&
              sizeof(WindAviary) == SQUID_SLOT_SIZE);

// What the three processes share: the aviary, the pause rule and sending.
class AviaryProcess : public DataProcess {
public:
    // Nothing moves while the aviary is paralysed or a fort is edited.
    bool standsStill() const;
    MainSquid* aviary() const;
    // Sends the dirty fields to every client (server only).
    void transmitData();
    // Shows a frame on the aviary.
    void showFrame(int frame);
    // The new flyer of a type for the aviary on the server: its frame and
    // owner, the links between the two, popped at (x, y).  0 when none.
    int makeFlyer(int flyerType, int frame, float x, float y);
};

class SunAviaryProcess : public AviaryProcess {
public:
    SunAviaryProcess();
    ProcessData& processData() override { return data; }
    void run() override;
    SunAviaryProcessData data;
    int swingCount = 0;
};

class RainAviaryProcess : public AviaryProcess {
public:
    RainAviaryProcess();
    ProcessData& processData() override { return data; }
    void run() override;
    RainAviaryProcessData data;
};

class WindAviaryProcess : public AviaryProcess {
public:
    WindAviaryProcess();
    ProcessData& processData() override { return data; }
    void run() override;
    void onKill(uint32_t popFlags) override;
    WindAviaryProcessData data;
};

// The aviary process of an aviary, null without one.
AviaryProcess* aviaryProcessOf(int aviarySid);
// The state of an aviary's process, 0 without one.
int aviaryStateOf(int aviarySid);

// Start-up: the aviary classes and the zackets' process creators.
void installAviaries();
