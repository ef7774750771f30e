// Bombs: the one-shot spells a carrier casts onto the board.  The game
// server places the bomb and announces it; every machine runs its fuse; five
// seconds later the server lists what the bomb reaches and every machine
// applies the bomb's kind to each target.  Invisibility and paralysis wear
// off by a timer.  The same module holds the whirligig fire of a battery's
// meltdown.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/BaseProcess.h"
#include "core/BoardCoord.h"
#include "net/zacket/zacketTypes.h"
#include "world/Damageable.h"

constexpr int BOMB_NOTICE_LENGTH = 6;
constexpr int BOMB_LIST_HEADER = 10;
constexpr int WHIRLIGIG_FIRE_HEADER = 20;
constexpr int MELTDOWN_REQUEST_LENGTH = 6;
constexpr int BOMB_BLAST_HEADER = 22;

constexpr int MAX_BOMB_TARGETS = 100;
constexpr double BOMB_FUSE_SECONDS = 5.0;
constexpr float BOMB_FUSE_PERIOD = 0.1f;
constexpr double INVISIBILITY_SECONDS = 40.0;
constexpr double PARALYSIS_SECONDS = 120.0;
constexpr int WHIRLIGIG_RADIUS = 4;
constexpr int WHIRLIGIG_DAMAGE = 100;
constexpr int EXPLODING_BOMB_DAMAGE = 1000;
// Destroyed by damage, server pop, not transmitted.
constexpr uint32_t BOMB_KILL_FLAGS = 0x100048;

// Kinds of the effect timer.
enum { BOMB_EFFECT_INVISIBLE = 1, BOMB_EFFECT_PARALYSED = 2 };

class Bomb : public MainSquid {
public:
    float regularUpdate(int event, int count, float lastValue) override;
    int handleCommand(uint32_t event, intptr_t param1, intptr_t param2) override;
    void buildMenu() override;
    int onClick(uint32_t event) override;

    virtual int getRadius();
    virtual int reserved2();
    virtual bool affects(int sid);
    virtual void applyTo(int sid);

    // The middle of the bomb's cell, clamped into the board.
    BoardCoord centre() const;
    // The targets in reach (server); answers how many went into list.
    int collectTargets(int* list, int capacity);
    bool fuseRunning();
    bool alliedWith(int player) const;
};
static_assert(sizeof(Bomb) == SQUID_SLOT_SIZE);

class ExplodingBomb : public Bomb {
public:
    void onDestroy(uint32_t flags) override;
    bool affects(int sid) override;
    void applyTo(int sid) override;
};
class HealBomb : public Bomb {
public:
    bool affects(int sid) override;
    void applyTo(int sid) override;
};
class InvisibleBomb : public Bomb {
public:
    bool affects(int sid) override;
    void applyTo(int sid) override;
};
class ParalyzeBomb : public Bomb {
public:
    bool affects(int sid) override;
    void applyTo(int sid) override;
};
class HardenerBomb : public Bomb {
public:
    bool affects(int sid) override;
    void applyTo(int sid) override;
};
class TreasonBomb : public Bomb {
public:
    bool affects(int sid) override;
    void applyTo(int sid) override;
};

// The exploding kind's test, shared with the whirligig fire.
bool explodingBombAffects(int sid);

// Ends invisibility or paralysis on its targets when its time is up.  It
// hangs on no squid: a kernel process of its own that lives exactly as long
// as the effect (the targets may die in between; the rest still recover).
class BombEffectTimerProcess : public BaseProcess {
public:
    int pack(uint8_t* buffer, int withParent, int full) override;
    void run() override;

    int sids[MAX_BOMB_TARGETS] = {};
    int numSids = 0;
    double endTime = 0;
    int kind = 0;
};
// Registers a timer with the kernel; null when the kernel is full.
BombEffectTimerProcess* startBombEffectTimer(const int* sids, int n, double endTime, int kind);
// Restores the flags the kind set on one squid (every machine).
void endBombEffect(int sid, int kind);

// Server: a carrier's bomb is placed at (x, y) and announced; answers its sid.
int placeBomb(int type, float x, float y, int owner, int carrierSid);
// Every machine: a placed bomb is charged and fused.
void bombNotice(int bombSid);
// Server: the bomb goes off (targets listed, sent and applied).
void detonateBomb(int bombSid);
// Every machine: the listed targets take the bomb's effect; the bomb goes.
void applyBombList(int bombSid, const int* sids, int n);

// Server: the targets of a whirligig fire.
int collectInRadius(float x, float y, int radius, int* list, int capacity);
void whirligigHit(float cx, float cy, int radius, int owner, int sid, int sourceSid);
// Every machine: the fire and its hits.
void whirligigFire(float x, float y, int radius, int owner, int pieceSid, const int* sids, int n);
// Server: a battery of the player melts down (every check made by the caller).
void meltdown(int pieceSid);
// Client side of the battery's menu: the request to the game server.
void sendMeltdownRequest(int pieceSid);

void handleBombNotice(int linkId, const uint8_t* zacket, size_t size);
void handleBombList(int linkId, const uint8_t* zacket, size_t size);
void handleBombBlast(int linkId, const uint8_t* zacket, size_t size);
void handleMeltdownRequest(int linkId, const uint8_t* zacket, size_t size);
void handleWhirligigFire(int linkId, const uint8_t* zacket, size_t size);

// The piece factories of the bomb kinds and the zacket handlers.
void registerBombFactories();
void installBombs();
