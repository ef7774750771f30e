// Fences: posts that work in pairs.  Sun fence posts of one owner in line
// within reach are joined by a row of shield segments and by invisible fence
// marks that stop every enemy shot crossing the line.  Rain fence pairs
// dissolve the enemies between them; thunder fence pairs zap them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/BoardCoord.h"
#include "net/zacket/zacketTypes.h"
#include "world/unit.h"

constexpr int DISSOLVE_LENGTH = 11;
constexpr int MAX_DISSOLVE_VICTIMS = 40;
constexpr int MAX_FENCE_SEGMENTS = 100;
constexpr int FENCE_GLOW_EVENT = 1;
constexpr float SUN_FENCE_PERIOD = 0.1f;
constexpr float RAIN_FENCE_PERIOD = 0.3f;
constexpr float THUNDER_FENCE_PERIOD = 1.0f;
constexpr float FENCE_GLOW_PERIOD = 0.2f;

class SunFence : public Unit {
public:
    void onDestroy(uint32_t flags) override;
    uint32_t postPop(uint32_t popFlags) override;
    float regularUpdate(int event, int count, float lastValue) override;

    int findNeighbourPost(int dir);
    void linkPosts();
    void unlinkPosts();
    void dropLinks();
};
static_assert(sizeof(SunFence) == SQUID_SLOT_SIZE);

class FenceShield : public MainSquid {};

class FenceMark : public MainSquid {
public:
    int writeState(uint8_t* buffer) override;
    bool isSaveable() override;
    void drawOverdraw(int screenX, int screenY) override;

    int firstPost() const { return q; }
    int secondPost() const { return ((hitPoints & 0xFF) << 8) | graphNumber; }
    // Where the line between the mark's posts stops a shot, or invalidCoord.
    BoardCoord crossing(int gunSid, int targetSid);
};
static_assert(sizeof(FenceMark) == SQUID_SLOT_SIZE);

class RainFence : public Unit {
public:
    uint32_t postPop(uint32_t popFlags) override;
    float regularUpdate(int event, int count, float lastValue) override;
    void fenceScan();
    void dissolveAlong(int partnerSid, int east);
};
static_assert(sizeof(RainFence) == SQUID_SLOT_SIZE);

class ThunderFence : public Unit {
public:
    uint32_t postPop(uint32_t popFlags) override;
    float regularUpdate(int event, int count, float lastValue) override;
    void fenceScan(float period);
    void zapAlong(int partnerSid, int damage);
};
static_assert(sizeof(ThunderFence) == SQUID_SLOT_SIZE);

// The partners of a rain or thunder post to the east and south (0 none).
void findFencePartners(MainSquid* post, int* east, int* south);

// A sun fence post links or unlinks; nothing for any other squid.
void linkFencePost(int sid);
void unlinkFencePost(int sid);

void buildFenceSegments(float x1, float y1, float x2, float y2, bool create);
void placeFenceMarks(int postSid, int otherSid);
void removeFenceMarks(int postSid, int otherSid);

// Where the nearest fence stops a shot of the gun at the target, or
// invalidCoord.
BoardCoord fenceStopPoint(int gunSid, int targetSid);

// Every machine: a victim between two rain fence posts dissolves.
void dissolveVictim(int victimSid, int postSid, int partnerSid, int east);
void handleDissolve(int linkId, const uint8_t* zacket, size_t size);

void registerFenceFactories();
void installFences();
