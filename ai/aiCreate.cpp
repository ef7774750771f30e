// Making, tuning and removing computer players, and their commands.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ai/Ai.h"
#include "core/Player.h"
#include "core/Squid.h"
#include "core/VeltType.h"
#include "core/forms.h"
#include "core/money.h"
#include "display/colorTables.h"
#include "net/state.h"
#include "shell/ConfigInterface.h"
#include "shell/trace.h"
#include "world/islandList.h"
#include "world/priest.h"
#include "world/worldServices.h"

// Sets up, tunes and removes the brains of computer players and carries out the commands that do
// so. createAi checks the slot, builds the brain, attaches it to its Player, makes sure a player
// squid exists, grants technology and only then derives the brain's plans from what was learned.
// The Player holds the one pointer through which getAi finds a brain and destroyAi deletes it.
extern int aiDemonstration;

Ai::Ai(int id, const AiParams& p) : params(p), playerId(id)
{
    money = params.startMoney;
    drySpots.playerId = id;
    planner.owner = id;
    planner.drawRate = params.bridgeDrawRate;
    planner.stockTarget = params.maxInHand;
    resetJob();
    Player* pl = getPlayer(id);
    // A player without a start island gets the one its priest stands on; with no priest, or a
    // priest on no island, it stays without.
    if (pl && pl->startIsland == NO_START_ISLAND) {
        int priest = findPriestOfPlayer(id);
        if (priest) {
            Squid* s = squidAt(priest);
            int island = islandList.islandAt(BoardCoord{s->x, s->y});
            if (island != NO_ISLAND && islandList.exists(island)) {
                // The island's ground first: its residences take their
                // player from it.
                islandList.fillOwner((int)std::ceil(s->x), (int)std::ceil(s->y), id);
                islandList.setOwner(island, id);
                pl->startIsland = island;
            }
        }
    }
    if (typeTable)
        for (int t = FIRST_WORLD_TYPE; t < NUM_TYPES; ++t) {
            const VeltType& vt = typeTable[t];
            // The first world type of these genera with this exact name is kept; fakeDrySpotType
            // stays 0 when there is none.
            if ((vt.genus & (gEMPLACEMENT | gBATTERY_GROUP)) && strcmp(vt.name, "ss") == 0) {
                fakeDrySpotType = t;
                break;
            }
        }
    if (!params.has(FOCUS_ON_THINGS_THAT_ATTACK_BUILDINGS)) {
        // A capacity of 0 makes each add fail, so both lists stay empty without a parameter test
        // wherever something is added.
        hated.capacity = 0;
        hatedMore.capacity = 0;
    }
    // One bit per player id, with the brain's own always set: player 3 with no allies gets 8.
    setAllianceMask(id, params.allyList | (1 << id));
    int me = playerIdKnown ? myPlayerId() : 0;
    // When the brain counts the local player as an ally, the local player is allied in return.
    if (me > 0 && me != id && (params.allyList & (1 << me)))
        if (Player* local = getPlayer(me))
            local->allyWith(id);
}

Ai::~Ai() = default;

Ai* getAi(int playerId)
{
    if (inMetamapMode || playerId < 1 || playerId >= END_REAL_PLAYERS)
        return nullptr;
    Player* p = getPlayer(playerId);
    return p ? p->brain : nullptr;
}

// The technology the brain's player learned: which carriers it may launch,
// its most expensive piece and the factories it should build.
static void planFromTechnology(Ai* ai)
{
    int ps = ai->playerSquid();
    // The plans are rebuilt from zero, while unitTypes and maxManaLength are not reset and can
    // only grow here.
    ai->maxLearnedCost = 0;
    ai->plannedFactoryCount = 0;
    ai->factoryType = 0;
    for (int& m : ai->elementMarks)
        m = 0;
    int learned[4] = {}, learnedBatteries[4] = {};
    for (int n = 0;; ++n) {
        int c = findContained(ps, CFF_LEARNED, 0, n);
        if (!c)
            break;
        ContentForm* cf = contentFormAt(c);
        if (!cf)
            continue;
        int t = cf->getContentType();
        if (t <= 0 || t >= NUM_TYPES)
            continue;
        const VeltType& vt = typeOf(t);
        if ((vt.genus & gCARRIER) && !ai->unitTypes.contains(t))
            ai->unitTypes.add(t);
        // Bounded by the size of the field, so the count stops at its end even without a
        // terminator.
        int manaLen = (int)strnlen(vt.mana, sizeof vt.mana);
        if (manaLen > ai->maxManaLength)
            ai->maxManaLength = manaLen;
        if ((int)vt.cost > ai->maxLearnedCost)
            ai->maxLearnedCost = (int)vt.cost;
        // This type counts for the carriers, mana length and highest cost above, but not for the
        // factory plan.
        if (t == TYPE_SUN_WALKER)
            continue;
        int e = vt.theme;
        if (e < 0 || e > 3)
            continue;
        learned[e] += 1;
        if (vt.genus & gBATTERY_GROUP) {
            learnedBatteries[e] += 1;
            // The element of the first learned battery is taken; 3 stands for not yet chosen.
            if (ai->myElement == 3)
                ai->myElement = e;
        }
        // Plans a factory at the first, fifth, ninth piece of an element and so on, up to six in
        // all. Five pieces of one element give two factories.
        if (learned[e] % 4 == 1 && ai->plannedFactoryCount < 6) {
            ai->plannedFactoryElements[ai->plannedFactoryCount++] = e;
            int f = factoryTypeOfElement(e);
            // Keeps the most expensive of the planned factory types.
            if (f > 0 && (ai->factoryType == 0 || typeOf(ai->factoryType).cost < typeOf(f).cost))
                ai->factoryType = f;
        }
    }
    int single = 0;
    for (int e = 0; e < 4; ++e) {
        // Applies to an element whose only learned piece is a battery. The first such element has
        // its planned factory changed to element 3 and is marked 2; later ones lose theirs and are
        // marked 1. With elements 0 and 2 in this position, a plan of 0, 1, 2, 1 becomes 3, 1, 1.
        if (!(learned[e] == 1 && learnedBatteries[e] == 1))
            continue;
        // Stays -1 when the plan was already full as this element came up; then only the mark is
        // set.
        int at = -1;
        for (int i = 0; i < ai->plannedFactoryCount; ++i)
            if (ai->plannedFactoryElements[i] == e) {
                at = i;
                break;
            }
        if (single++ % 4 == 0) {
            if (at >= 0)
                ai->plannedFactoryElements[at] = 3;
            ai->elementMarks[e] = 2;
        } else {
            if (at >= 0) {
                for (int i = at; i + 1 < ai->plannedFactoryCount; ++i)
                    ai->plannedFactoryElements[i] = ai->plannedFactoryElements[i + 1];
                --ai->plannedFactoryCount;
            }
            ai->elementMarks[e] = 1;
        }
    }
}

Ai* createAi(int playerId, const AiParams& params)
{
    Player* p = getPlayer(playerId);
    if (!p || playerId < 1 || playerId >= END_REAL_PLAYERS || inMetamapMode)
        return nullptr;
    // The colour slot 1..8 the settings ask for; the island pieces the
    // player owns show it at once.
    if (params.color >= 1 && params.color <= 8)
        setPlayerColourSlot(playerId, params.color);
    // A second call for the same player changes at most the colour; the existing brain keeps its
    // parameters.
    if (p->brain)
        return p->brain;
    // Such a player gets no brain at all: the vortex of its start island is destroyed and the
    // answer is null.
    if (params.noTemple) {
        int island = p->startIsland;
        if (island != NO_START_ISLAND && islandList.exists(island)) {
            int v = islandList.getVortexSid(island);
            if (v > 0 && v < numSquids && !squidAt(v)->isFree())
                squidAt(v)->destroy(0x400000);
        }
        return nullptr;
    }
    Ai* ai = new Ai(playerId, params);
    p->attachBrain(ai);
    if (inSingle) {
        if (params.name[0])
            snprintf(p->name, sizeof p->name, "%s", params.name);
        else
            configString("defaultAiName", p->name);
        p->name[sizeof p->name - 1] = 0;
    }
    // Learned technology is held as contents of the player squid, so the squid must exist before
    // anything is granted or planned.
    if (!p->playerSquidSid) {
        createPlayerSquid(playerId);
    }
    if (p->playerSquidSid) {
        // Granting comes first because planFromTechnology reads the learned contents.
        if (params.tech[0])
            grantTechnologyList(playerId, params.tech);
        planFromTechnology(ai);
    }
    return ai;
}

void destroyAi(int playerId)
{
    Player* p = getPlayer(playerId);
    if (!p || !p->brain)
        return;
    delete p->brain;
    // Cleared so that getAi answers null and a later createAi can attach a new brain.
    p->brain = nullptr;
}

void destroyAllAi()
{
    for (int i = 1; i < END_REAL_PLAYERS; ++i)
        destroyAi(i);
}

// ------------------------------------------------------------ commands

// The local player's own and the neutral pieces that stand away from its
// start island go to the new companion.
static void handOverOutlyingPiecesForAi(int player)
{
    int me = myPlayerId();
    Player* mine = getPlayer(me);
    if (!mine || mine->startIsland == NO_START_ISLAND)
        return;
    for (int sid = 1; sid < numSquids; ++sid) {
        Squid* s = squidAt(sid);
        if (s->isFree() || s->isDead() || s->isForm() || s->isContained() || s->getType() < TYPE_DUDE)
            continue;
        // Islands and geysers are left with their present owner.
        if (s->getGenus() & (gISLAND | gGEYSER))
            continue;
        if (s->playerId != me && s->playerId != 0)
            continue;
        if (islandList.islandAt(BoardCoord{s->x, s->y}) == mine->startIsland)
            continue;
        static_cast<MainSquid*>(s)->setPlayerId(player);
    }
}

void commandMakeAi(int n)
{
    if (!inBattleMode)
        return;
    AiParams params;
    // Outside single play the defaults are replaced. A bridgeDrawRate of 0 removes the wait
    // between bridge draws.
    if (!inSingle) {
        params.bridgeDrawRate = 0;
        params.stuffRefreshRate = 1.0f;
        params.timeBetweenMoves = 2.0f;
        params.geyserAttachments = 3;
        params.collectors = 6;
    }
    // Player 0 asks for a companion in the slot after the local player's, which must exist and
    // have no brain yet.
    if (n == 0) {
        int m = myPlayerId() + 1;
        if (m < 1 || m >= END_REAL_PLAYERS)
            return;
        if (Player* p = getPlayer(m); !p || p->brain)
            return;
        // Done before createAi, so the constructor's search for a priest already sees the new
        // owner's pieces.
        handOverOutlyingPiecesForAi(m);
        createAi(m, params);
        for (int sid = 1; sid < numSquids; ++sid) {
            Squid* s = squidAt(sid);
            // Buried pieces are removed for all owners, not just the companion.
            if (!s->isFree() && !s->isDead() && !s->isForm() && (s->getGenus() & gBURIED))
                s->destroy(0);
        }
        return;
    }
    if (n < 1 || n >= END_REAL_PLAYERS)
        return;
    // For a named player no technology is granted here, and the brain starts with as much money as
    // the local player has.
    params.tech[0] = 0;
    params.startMoney = playerIdKnown ? (int)getMoney(myPlayerId()) : 0;
    createAi(n, params);
}

void commandAiParamSet(intptr_t param2)
{
    // Bits 0 to 2 hold the player, bits 4 to 11 the kind and bits 16 upward the value. 0x50023
    // means player 3, kind 2, value 5.
    int player = (int)(param2 & 7);
    int kind = (int)((param2 >> 4) & 0xFF);
    int value = (int)(param2 >> 16);
    Ai* ai = player ? getAi(player) : nullptr;
    if (!ai)
        return;
    switch (kind) {
    case 0:
        ai->params.bridgeDrawRate = (float)value;
        // The planner keeps its own copy of the rate, taken in the constructor, so both must
        // change together.
        ai->planner.drawRate = (float)value;
        break;
    case 1: ai->params.timeBetweenMoves = (float)value; break;
    case 2: ai->params.geyserAttachments = value; break;
    case 3: ai->params.collectors = value; break;
    case 4: ai->params.moneyRechargeRate = value; break;
    default: break;
    }
}

void commandBrainCrankMoney()
{
    for (int i = 1; i < END_REAL_PLAYERS; ++i)
        if (Ai* ai = getAi(i))
            ai->money = 30000;
}

void commandToggleReporting(int player)
{
    if (Ai* ai = getAi(player))
        ai->reporting = !ai->reporting;
}

// The parameter selects a channel by number (0..6), never an address.
void commandToggleDebug(int channel)
{
    if (channel < 0 || channel >= AI_LOG_CHANNELS)
        return;
    // A value other than 29 becomes 29, so the channel ends on one of the two whatever it held.
    aiLogChannels[channel] = aiLogChannels[channel] == 29 ? 99 : 29;
}
