// Dudes: the little workers that give a fort life.  They leave residences to
// tend the mana producers, run out of wrecks to the nearest residence, flee
// from blasts, burn on blocked ground and sink off an island whose ground
// vanished.  Every machine runs its own under client sids; they are never
// sent or saved and change nothing in the game.
#pragma once
#include <cstdint>

#include "core/Squid.h"
#include "shell/GrowList.h"

// The task numbers (the q word and the task timer's parameter).
enum DudeTask {
    DUDE_TEND_MANA_PRODUCERS = 20737,
    DUDE_GO_HOME = 20738,
    DUDE_GO_TO = 20739,
    DUDE_FALL = 20740,
    DUDE_BLEED = 20741,
    DUDE_RUN_BURNING = 20742,
    DUDE_FLEE = 20743,
};
constexpr int DUDE_TASK_MASK = 0xFFF0;
constexpr int DUDE_TASK_BASE = 0x5100;
constexpr int MAX_DUDES = 30;
// The first value of a new task timer (seconds).
constexpr float DUDE_TASK_FIRST_VALUE = 5.0f;
// Dudes within this many cells of a blast flee.
constexpr int DUDE_FLEE_RADIUS = 4;

class Dude : public MainSquid {
public:
    void postDestroy(uint32_t popFlags) override;
    uint32_t postPop(uint32_t popFlags) override;
    int checkPathHalt() override;
    int pathFinished(int pickupSid, int dropSid) override;
    float regularUpdate(int task, int callCount, float lastValue) override;
    bool isSaveable() override { return false; }
    void debugDump() override;

    // The task starts bleeding at once: the dude sinks off the island.
    void startBleeding();
    // One step of the sinking: the answer is the next delay.
    float bleedStep(int callCount);
};
static_assert(sizeof(Dude) == SQUID_SLOT_SIZE);

// The sids of the live dudes (at most 30).
extern RegisteredGrowList dudeList;
int liveDudeCount();

// The name of a task in the squid dump ("" for the flight from a blast).
const char* dudeTaskName(int task);
// The point a dude walks to at a squid.
BoardCoord dudeDoorPoint(int sid);

// A new dude of the owner at (x, y); 0 when 30 live.
int createDude(float x, float y, int owner);
// Gives a dude its task, due after delay seconds.
void setDudeTask(int sid, int task, float delay);
// Walks a dude to a point (at double speed when fast); false when no walk
// could start.
bool dudeWalkTo(int sid, float x, float y, int fast);
// The residence's dude goes out to a mana producer (fort mode).
void dudeLeavesResidence(int residenceSid);
// The i-th dude running out of a wreck, and the i-th arriving at a piece.
void releaseDudesRunning(int sid, int i);
void releaseDudesArriving(int sid, int i);
// The dudes near a blast run for the nearest residence, burning.
void dudesFleeBlast(float x, float y);

// Start-up: the dude class.
void installDudes();
