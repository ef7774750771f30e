// Batteries: mana sources.  Every place within a battery's generator range
// counts one unit of its element for its owner; the owner can melt a
// battery down, which sets off a whirligig fire around it.
#pragma once
#include <cstdint>

#include "world/unit.h"

class Battery : public Unit {
public:
    uint32_t postPop(uint32_t popFlags) override;
    void onDestroy(uint32_t popFlags) override;
    int handleCommand(uint32_t event, intptr_t param1, intptr_t param2) override;
    bool isNearPlacement(float x0, float y0, float x1, float y1, float cx, float cy, float squaredRadius,
                         uint32_t genus) override;
    void buildMenu() override;

    // The point the range is measured from: the position less half the
    // footprint.
    BoardCoord rangePoint() const;
};
static_assert(sizeof(Battery) == SQUID_SLOT_SIZE);

// Whether "Meltdown!" is enabled for a battery: above half its hit points.
bool meltdownAllowed(int hitPoints, int maxHitPoints);

void registerBatteryFactories();
