/*
 * Builds the settings of computer players from a mission's text keys and creates an AI for the
 * players that own a priest. createTutorialOpponents goes through the player numbers and gets each
 * one's settings from tutorialOpponentParams, which runs applyKeys twice over the same AiParams so
 * that the second pass can override the first. The priests must already be on the board at that
 * point, since a player without one is passed over.
 */
#include "ai/tutorialOpponents.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ai/aiParams.h"
#include "ai/tutorialMission.h"
#include "core/Player.h"
#include <strings.h>
#include "world/priest.h"

namespace {

// The colour names of "ai%sColor", by index; 0 ("none") changes nothing.
const char* const colourNames[] = {"none", "blue", "red", "white", "green", "purple", "yellow", "lightblue", "orange"};

// Letter case is ignored, so "Red" gives 2; a name outside the table gives -1.
int colourIndex(const char* name)
{
    for (int i = 0; i < (int)(sizeof colourNames / sizeof colourNames[0]); ++i)
        if (strcasecmp(colourNames[i], name) == 0)
            return i;
    return -1;
}

// The keys "ai<suffix>..." of the mission applied to the settings; a key
// without a value changes nothing.
void applyKeys(TutorialMission& m, const char* suffix, AiParams& p)
{
    // Suffix "3" with field "Tech" makes "ai3Tech"; the general pass has no suffix and makes
    // "aiTech".
    auto key = [suffix](const char* field) { return std::string("ai") + suffix + field; };
    auto value = [&](const char* field) -> std::string { return m.lookup(key(field).c_str()); };
    std::string v;
    if (!(v = value("Name")).empty())
        snprintf(p.name, sizeof p.name, "%s", v.c_str());
    if (!(v = value("Tech")).empty())
        snprintf(p.tech, sizeof p.tech, "%s", v.c_str());
    if (!(v = value("BridgeDrawRate")).empty())
        p.bridgeDrawRate = (float)atof(v.c_str());
    if (!(v = value("StuffRefreshRate")).empty())
        p.stuffRefreshRate = (float)atof(v.c_str());
    if (!(v = value("TimeBetweenMoves")).empty())
        p.timeBetweenMoves = (float)atof(v.c_str());
    struct IntKey {
        const char* field;
        int* target;
    } ints[] = {
        {"StartMoney", &p.startMoney}, {"GeyserAttachments", &p.geyserAttachments}, {"MaxInHand", &p.maxInHand},
        {"Collectors", &p.collectors}, {"Enemy", &p.enemy},                         {"NoTemple", &p.noTemple},
        {"Off", &p.off},
    };
    // Text that does not start with a number is stored as 0, because atoi gives 0 for it.
    for (const IntKey& k : ints)
        if (!(v = value(k.field)).empty())
            *k.target = atoi(v.c_str());
    if (!(v = value("Color")).empty()) {
        int c = colourIndex(v.c_str());
        // Both "none" (0) and an unknown name (-1) fail here and leave the earlier colour in
        // place.
        if (c > 0)
            p.color = c;
    }
    if (!value("AllyList").empty())
        for (int i = 0; i < 10; ++i) {
            int k = atoi(m.lookupItem(key("AllyList").c_str(), i));
            // Zero, which atoi also gives for text without a number, is dropped, and the upper
            // bound keeps the shift inside a positive int. Item 3 sets bit 3, value 8. Bits are
            // only added, so a player's own list extends the general one.
            if (k > 0 && k < 31)
                p.allyList |= 1 << k;
        }
    if (!value("Ability").empty())
        for (int i = 0; i < 10; ++i) {
            std::string item = m.lookupItem(key("Ability").c_str(), i);
            if (item.empty())
                continue;
            // A leading '!' switches the ability off, which lets a numbered key cancel one that
            // the general key switched on.
            if (item[0] == '!')
                p.setAbility(item.c_str() + 1, 0);
            else
                p.setAbility(item.c_str(), 1);
        }
}

}  // namespace

AiParams tutorialOpponentParams(TutorialMission& mission, int player)
{
    AiParams params;
    applyKeys(mission, "", params);
    char suffix[4];
    snprintf(suffix, sizeof suffix, "%d", player);
    applyKeys(mission, suffix, params);
    return params;
}

void createTutorialOpponents(TutorialMission& mission)
{
    int me = myPlayerId();
    for (int n = 1; n <= 8; ++n) {
        // In a demo the local player is played by the computer too.
        if (n == me && !mission.demo)
            continue;
        if (!findPriestOfPlayer(n))
            continue;
        createAi(n, tutorialOpponentParams(mission, n));
    }
}

void destroyTutorialOpponents() { destroyAllAi(); }
