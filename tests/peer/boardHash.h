// The part of the board every machine of a battle must agree on: each live
// world squid under a server or predictable sid, with its type, position,
// owner and island.  Client sids (player squids, effects, shadows) differ by
// design.
#pragma once
#include <cstdint>

#include "core/Squid.h"

inline uint64_t sharedBoardHash(int* count = nullptr)
{
    uint64_t h = 1469598103934665603ull;
    auto mix = [&](uint64_t v) {
        for (int i = 0; i < 8; ++i) {
            h ^= (v >> (8 * i)) & 0xFF;
            h *= 1099511628211ull;
        }
    };
    int n = 0;
    for (int sid = FIRST_SERVER_SID; sid < numSquids; ++sid) {
        Squid* s = squidAt(sid);
        if (s->isFree() || s->isForm())
            continue;
        ++n;
        mix((uint64_t)sid);
        mix((uint64_t)s->getType());
        mix((uint64_t)(s->flags & (SF_DEAD | SF_CONTAINED)));
        if (s->isContained())
            mix((uint64_t)s->getParentSid());
        else {
            mix((uint64_t)(int64_t)(s->x * 16.0f));
            mix((uint64_t)(int64_t)(s->y * 16.0f));
        }
        mix((uint64_t)s->playerId);
        // A flyer's island-id field names its shadow, a picture each machine
        // makes for itself.
        int t = s->getType();
        bool flyer = t == TYPE_RAIN_FLYER || t == TYPE_WIND_FLYER || t == TYPE_SUN_FLYER;
        mix((uint64_t)(flyer ? 0 : s->islandId));
    }
    if (count)
        *count = n;
    return h;
}
