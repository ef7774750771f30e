/*
 * Keeps one count per piece type in a fixed table that is searched in order. Lookups by type go
 * through findBadge, while lookups by position check the index and trace an error when it is
 * outside the table.
 */
#include "screens/badges.h"

#include "core/Squid.h"
#include "core/VeltType.h"
#include "shell/trace.h"

namespace {

struct Badge {
    int type;
    int count;
};

// In this fixed order; the last record stands for no type.
Badge badges[MAX_BADGES] = {
    {TYPE_SUN_ARCHER, 0},      {TYPE_SUN_AVIARY, 0},     {TYPE_SUN_FLYER, 0},
    {TYPE_SUN_BLOCKER, 0},     {TYPE_SUN_CANNON, 0},     {TYPE_SUN_BALLOON, 0},
    {TYPE_SUN_FENCE, 0},       {TYPE_SUN_WALKER, 0},     {TYPE_WIND_ARCHER, 0},
    {TYPE_WIND_AVIARY, 0},     {TYPE_WIND_FLYER, 0},     {TYPE_WIND_BATTERY, 0},
    {TYPE_WIND_BLOCKER, 0},    {TYPE_WIND_BALLOON, 0},   {TYPE_WIND_WALKER, 0},
    {TYPE_THUNDER_ARCHER, 0},  {TYPE_THUNDER_BATTERY, 0}, {TYPE_THUNDER_BLOCKER, 0},
    {TYPE_THUNDER_CANNON, 0},  {TYPE_BULF, 0},           {TYPE_RAIN_AVIARY, 0},
    {TYPE_RAIN_FLYER, 0},      {TYPE_RAIN_BATTERY, 0},   {TYPE_RAIN_BLOCKER, 0},
    {TYPE_RAIN_CANNON, 0},     {TYPE_RAIN_BALLOON, 0},   {TYPE_RAIN_FENCE, 0},
    {TYPE_NONE, 0},
};

// MAX_BADGES itself is already outside: 27 is the last valid index.
bool validIndex(int index) { return index >= 0 && index < MAX_BADGES; }

}  // namespace

int findBadge(int type)
{
    // The last record holds TYPE_NONE, so without this test a search for no type would find it and
    // could give it a count.
    if (type <= TYPE_NONE)
        return -1;
    for (int i = 0; i < MAX_BADGES; ++i)
        if (badges[i].type == type)
            return i;
    return -1;
}

int badgeType(int index)
{
    if (!validIndex(index)) {
        trace(TRACE_ERROR, "ERROR in badgeType: badge %d outside the table\n", index);
        return TYPE_NONE;
    }
    return badges[index].type;
}

int badgeIconFrame(int index)
{
    if (!validIndex(index)) {
        trace(TRACE_ERROR, "ERROR in badgeIconFrame: badge %d outside the table\n", index);
        return -1;
    }
    int type = badges[index].type;
    // The range is checked before typeOf, so a record without a world type, such as the last one,
    // does not reach the type table.
    if (type < FIRST_WORLD_TYPE || type >= NUM_TYPES)
        return -1;
    const VeltType& t = typeOf(type);
    return t.gumpFrame != -1 ? t.gumpFrame : t.helpFrame;
}

int badgeCount(int type)
{
    int i = findBadge(type);
    return i < 0 ? 0 : badges[i].count;
}

void setBadgeCount(int type, int count)
{
    int i = findBadge(type);
    if (i < 0)
        return;
    // A count out of range is refused, not clamped: setting 256 over 12 leaves 12.
    if (count < 0 || count > 255) {
        trace(TRACE_ERROR, "ERROR in setBadgeCount: count %d of type %d outside 0..255\n", count, type);
        return;
    }
    badges[i].count = count;
}

void resetBadgeCounts()
{
    for (Badge& b : badges)
        b.count = 0;
}
