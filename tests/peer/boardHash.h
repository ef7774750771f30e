// The part of the board every machine of a battle must agree on: each live
// world squid under a server or predictable sid, with its type, position,
// owner and island.  Client sids (player squids, effects, shadows) differ by
// design, and so does a flyer's island field (it names the flyer's shadow).
//
// The hash is the game's own (sharedBoardHash, the one its "board hash"
// trace line shows): a test and the peer compare what the game computes,
// and no second function of that name exists to be linked in its place.
#pragma once
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <string>
#include <vector>

#include "core/Squid.h"
#include "net/serverboard.h"

// The same fields as text, one entry per squid ("sid:type:flags:where:
// owner:island", where = parent sid or x,y times 16), for a test to show
// where two boards part.
inline std::string sharedBoardText()
{
    std::string out;
    for (int sid = FIRST_SERVER_SID; sid < numSquids; ++sid) {
        Squid* s = squidAt(sid);
        if (s->isFree() || s->isForm())
            continue;
        char entry[128];
        int t = s->getType();
        bool flyer = t == TYPE_RAIN_FLYER || t == TYPE_WIND_FLYER || t == TYPE_SUN_FLYER;
        int island = flyer ? 0 : s->islandId;
        if (s->isContained())
            snprintf(entry, sizeof entry, " %d:%d:%d:in%d:%d:%d", sid, s->getType(), s->flags & (SF_DEAD | SF_CONTAINED),
                     s->getParentSid(), s->playerId, island);
        else
            snprintf(entry, sizeof entry, " %d:%d:%d:%lld,%lld:%d:%d", sid, s->getType(),
                     s->flags & (SF_DEAD | SF_CONTAINED), (long long)(s->x * 16.0f), (long long)(s->y * 16.0f),
                     s->playerId, island);
        out += entry;
    }
    return out;
}

// The entries of two board texts that differ, at most `limit` of each.
inline std::string boardDifference(const std::string& mine, const std::string& theirs, int limit = 12)
{
    auto split = [](const std::string& t) {
        std::vector<std::string> v;
        size_t at = 0;
        while ((at = t.find_first_not_of(' ', at)) != std::string::npos) {
            size_t end = t.find(' ', at);
            v.push_back(t.substr(at, end == std::string::npos ? std::string::npos : end - at));
            at = end;
        }
        return v;
    };
    std::vector<std::string> a = split(mine), b = split(theirs);
    std::string out = "here:";
    int n = 0;
    for (const std::string& e : a)
        if (std::find(b.begin(), b.end(), e) == b.end() && n++ < limit)
            out += " " + e;
    out += "\nthere:";
    n = 0;
    for (const std::string& e : b)
        if (std::find(a.begin(), a.end(), e) == a.end() && n++ < limit)
            out += " " + e;
    return out;
}
