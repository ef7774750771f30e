// Workshops and outposts: the production slots a workshop offers for the
// technologies its owner has learned, research put into those slots, the
// upgrade to the next level with its ghost picture, the upgrade zacket the
// game server decides, and the majority claim of an island by its outposts
// and temples.
#pragma once
#include <cstddef>
#include <cstdint>

#include "net/zacket/zacketTypes.h"
#include "shell/GrowList.h"
#include "world/Damageable.h"

// Timed events of a workshop.
enum {
    FACTORY_ANIM_EVENT = 1,
    FACTORY_RANDOM_FRAME_EVENT = 2,
    FACTORY_UPGRADE_EVENT = 3,
    FACTORY_UPGRADE_MARK_EVENT = 4,
};

constexpr int FACTORY_MAX_LEVEL = 2;
constexpr float FACTORY_UPGRADE_SECONDS = 15.0f;
constexpr float FACTORY_UPGRADE_MARK_SECONDS = 20.0f;
constexpr int RESEARCH_LIST_FLAG = 0x10;

constexpr int UPGRADE_REQUEST_LENGTH = 16;
constexpr int UPGRADE_REQUEST_VERSION = 1;

constexpr int OUTPOST_LIST_CAPACITY = 100;
extern RegisteredGrowList outpostList;

class Factory : public Damageable {
public:
    uint32_t postPop(uint32_t popFlags) override;
    void contentChanged(int contentSid, int how) override;
    void watchedEvent(int watchedSid, int dependFormSid) override;
    float regularUpdate(int event, int callCount, float lastValue) override;
    const char* getDescription() override;
    int handleCommand(uint32_t event, intptr_t param1, intptr_t param2) override;
    void setPlayerId(int newPlayerId) override;
    int getDisplayFrame() override;
    void drawOverdraw(int screenX, int screenY) override;
    void buildMenu() override;

    virtual int productionSlots();
    virtual int currentFrame();

    int nextLevel() { return getLevel() + 1 > FACTORY_MAX_LEVEL ? FACTORY_MAX_LEVEL : getLevel() + 1; }
    // The slots not yet holding a technology in production.
    int slotsRemaining();
    // An upgrade is under way: a ghost picture or an upgrade timer.
    bool isUpgrading();
    void startUpgrade();
    void finishUpgrade();
    // Puts a technology into production (a client content replaced by the
    // game server's); answers the content's sid, 0 when none was added.
    int addResearch(int type, uint32_t popFlags);
    bool isOutpost() const;
};
static_assert(sizeof(Factory) == SQUID_SLOT_SIZE);

class Outpost : public Factory {
public:
    void onDestroy(uint32_t flags) override;
    uint32_t postPop(uint32_t popFlags) override;
};
static_assert(sizeof(Outpost) == SQUID_SLOT_SIZE);

Squid* createFactory(int sid, int param);
Squid* createOutpost(int sid, int param);

// The workshop (or outpost) of a live squid, or null.
Factory* factoryAt(int sid);

// The seconds an upgrade of a workshop type takes.
float upgradeSecondsOf(int typeNum);

// Gives the island under (x, y) to the player with the most outposts and
// temples on it (nobody on a tie).
void claimIslandByMajority(float x, float y);

void buildUpgradeRequest(uint8_t* z, int workshopSid, int researchType, int upgrade, double time);
void handleUpgradeRequest(int link, const uint8_t* zacket, size_t size);

void resetFactories();
// Start-up: the zacket's handler.
void installFactories();
