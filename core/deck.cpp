// The piece deck, the producer sid list and the rank step.
#include "core/deck.h"
#include "screens/menus.h"
#include "world/Mana.h"

#include <cstdio>

#include "ai/guide.h"
#include "core/Player.h"
#include "core/Squid.h"
#include "core/SquidFinder.h"
#include "core/VeltType.h"
#include "core/forms.h"
#include "core/template.h"
#include "net/localFiles.h"
#include "net/state.h"
#include "shell/ConfigInterface.h"
#include "shell/random.h"
#include "shell/trace.h"
#include "world/worldServices.h"
#include "net/Chat.h"
#include "screens/chatgump.h"

// Keeps a weighted list of piece types per player, draws from it by chance, and rebuilds it from
// the squids that produce. Producer sids are added and removed through service hooks; rebuildDeck
// marks a player's entries removed, raises a type for each producer the player owns, then drops
// what stayed marked. An entry's power holds its state: above 0 it can be drawn, 0 is listed but
// unavailable, below 0 awaits removal by compact. Drawing needs an open deck. The rank step and
// the recount of learned technology work on the local player's core data instead.
int fullDeck = 0;
// Goes up even when a removal found nothing, so a new value means the producer list may differ,
// not that it does.
int deckChangeCount = 0;
RegisteredGrowList producerSids(PRODUCER_SID_CAPACITY);
// The generator is local and seeded anew on each call, so no state carries over from one draw to
// the next.
int clockDeckDraw(int totalChance)
{
    SeededRandom random;
    random.seedFromClock();
    return random.range(totalChance);
}

// Replaces clockDeckDraw when set. Its result should lie in 0..totalChance-1: a negative value
// picks the first available entry with no regard to the weights, and one of totalChance or more
// picks nothing.
int (*deckDrawRandom)(int totalChance) = nullptr;

namespace {

// Hands the condition back so that a caller can report a failure and still leave early.
bool check(bool ok, const char* text)
{
    if (!ok)
        assertFailed(text, "deck", __LINE__);
    return ok;
}

}  // namespace

// ------------------------------------------------------------ the record

Deck::Deck() : entry(), totalEntries(0), totalChance(0), draws(0), seed(0), flags(0) {}

// The entry array keeps its old contents; only the first totalEntries records count as live.
void Deck::clearCounts()
{
    totalEntries = 0;
    totalChance = 0;
    draws = 0;
}

// Entries stay findable with their chance and timesDrawn, so a type raised again before compact
// keeps both.
void Deck::markAllRemoved()
{
    for (int i = 0; i < totalEntries; ++i)
        entry[i].power = -1;
    totalChance = 0;
}

// A seed of 0 asks for a random one.
void Deck::open(int newSeed)
{
    seed = newSeed != 0 ? newSeed : (int)randomInt(10000);
    flags |= DECK_OPEN;
}

void Deck::close() { flags &= ~DECK_OPEN; }

void Deck::addEntry(int type, int chance) { addEntryFull(type, chance, 1, 255); }

// Refuses a type already listed, even one marked removed, and leaves the deck unchanged on any
// failure.
void Deck::addEntryFull(int type, int chance, int power, int numRemaining)
{
    for (int i = 0; i < totalEntries; ++i)
        if (!check(entry[i].type != type, "entry[i].type != type"))
            return;
    if (!check(totalEntries < MAX_ENTRIES, "totalEntries < MAX_ENTRIES"))
        return;
    DeckEntry e;
    e.type = (uint8_t)type;
    e.chance = (uint8_t)chance;
    e.power = (int8_t)power;
    e.numRemaining = (uint8_t)numRemaining;
    e.timesDrawn = 0;
    // The fields are narrower than the arguments, so each is read back and compared: a chance of
    // 300 would be stored as 44 and is refused. Every field is tested before leaving, so all
    // misfits are reported.
    bool fits = check(e.type == type, "type==_type");
    fits = check(e.chance == chance, "chance==_chance") && fits;
    fits = check(e.power == power, "power==_power") && fits;
    fits = check(e.numRemaining == numRemaining, "numRemaining==_numRemaining") && fits;
    if (!fits)
        return;
    entry[totalEntries++] = e;
    totalChance += chance;
}

// A type not yet listed enters with chance 1 and power 1, whatever increment says. totalChance is
// not adjusted when an existing entry becomes available again; rebuildDeck sums it afresh
// afterwards.
void Deck::raise(int type, bool increment)
{
    DeckEntry* e = findEntry(type);
    if (!e) {
        addEntry(type, 1);
        return;
    }
    // Lifting the mark first makes the first raise give 1: -1 becomes 0, then 1, and a second
    // raise gives 2.
    if (e->power < 0)
        e->power = 0;
    if (increment && e->power < 127)
        ++e->power;
}

// Moves the kept entries forward in place, in their old order: powers 1, -1, 0 become 1, 0.
// Pointers from findEntry may then refer to another type.
void Deck::compact()
{
    int kept = 0;
    for (int i = 0; i < totalEntries; ++i)
        if (entry[i].power >= 0)
            entry[kept++] = entry[i];
    totalEntries = kept;
}

const DeckEntry* Deck::findEntry(int type) const
{
    for (int i = 0; i < totalEntries; ++i)
        if (entry[i].type == type)
            return &entry[i];
    return nullptr;
}

DeckEntry* Deck::findEntry(int type) { return const_cast<DeckEntry*>(static_cast<const Deck*>(this)->findEntry(type)); }

bool Deck::contains(int type) const { return findEntry(type) != nullptr; }

bool Deck::isAvailable(int type) const
{
    const DeckEntry* e = findEntry(type);
    return e && e->power > 0;
}

int Deck::chanceOf(int type) const
{
    const DeckEntry* e = findEntry(type);
    return e && e->power > 0 ? e->chance : 0;
}

// Gives 0 both for a missing type and for a listed one without power, and a negative value for one
// marked removed.
int Deck::powerOf(int type) const
{
    const DeckEntry* e = findEntry(type);
    return e ? e->power : 0;
}

void Deck::setChance(int type, int chance)
{
    DeckEntry* e = findEntry(type);
    if (!e) {
        check(false, "0");
        return;
    }
    if (!check(e->power != 0, "entry[i].power"))
        return;
    if (!check((uint8_t)chance == chance, "chance==_chance"))
        return;
    // Adjusts the running total by the difference, so a change from 2 to 5 adds 3.
    totalChance += chance - e->chance;
    e->chance = (uint8_t)chance;
}

int Deck::sumChances() const
{
    int sum = 0;
    for (int i = 0; i < totalEntries; ++i)
        if (entry[i].power > 0)
            sum += entry[i].chance;
    return sum;
}

// With nothing to draw, or a closed deck, the type is 0 (TYPE_NONE) and the hint 0. Either output
// pointer may be null.
void Deck::draw(int* outType, int* outHint)
{
    int type = 0;
    int hint = 0;
    if (check(isOpen(), "isOpen()")) {
        int sum = sumChances();
        // The stored total can drift from the available entries, for instance when one is added
        // with power 0, so it is corrected before it bounds the random number.
        if (sum != totalChance) {
            trace(TRACE_GENERAL, "Deck chance mismatch. %d!=%d\n", totalChance, sum);
            totalChance = sum;
        }
        int r = 0;
        if (totalChance > 0) {
            r = deckDrawRandom ? deckDrawRandom(totalChance) : clockDeckDraw(totalChance);
        }
        for (int i = 0; i < totalEntries; ++i) {
            DeckEntry& e = entry[i];
            if (e.power <= 0)
                continue;
            // Each entry covers a stretch as wide as its chance. With chances 2 and 3 and r = 3,
            // the first leaves 1 and the second leaves -2, so the second is drawn. An entry with
            // chance 0 can't take r below 0 and is passed over.
            r -= e.chance;
            if (r < 0) {
                type = e.type;
                ++e.timesDrawn;
                ++draws;
                hint = isTwoCellCanonType(type) ? 0 : -1;
                break;
            }
        }
    }
    if (outType)
        *outType = type;
    if (outHint)
        *outHint = hint;
}

// ------------------------------------------------------------ players' decks

void freeDeck(Deck* deck) { delete deck; }

static bool fullDeckSwitch() { return fullDeck != 0; }

void installDeckServices()
{
    playerServices.fullDeck = fullDeckSwitch;
    squidServices.addProducerSid = addProducerSid;
    squidServices.removeProducerSid = removeProducerSid;
}

// The deck is made on first use and kept in the player record; null comes back only when there is
// no such player.
Deck* getDeck(int playerId)
{
    Player* p = getPlayer(playerId);
    if (!p)
        return nullptr;
    if (!p->deck) {
        p->deck = new Deck;
        if (!playerServices.fullDeck)
            playerServices.fullDeck = fullDeckSwitch;
    }
    return p->deck;
}

Deck* myDeck() { return getDeck(myTemplateSlot); }

bool myDeckHas(int type)
{
    Deck* d = myDeck();
    return d && d->contains(type);
}

void fillDeck(Deck* deck)
{
    if (!deck)
        return;
    deck->clearCounts();
    for (int i = 0; i < NUM_TYPES; ++i) {
        const VeltType& t = typeOf(i);
        bool wanted = t.group != NO_GROUP || (t.genus & gBOMB) || i == TYPE_NUGGET || i == TYPE_GEYSER;
        // Testing for room here ends the filling quietly instead of failing the check in
        // addEntryFull for each further type.
        if (wanted && deck->totalEntries < Deck::MAX_ENTRIES)
            deck->addEntry(i, (int)randomInt(5));
    }
}

void getFullDeck()
{
    fullDeck = 1;
    fillDeck(myDeck());
    deckChangeCount = 1;
}

Deck* rebuildDeck(int playerId)
{
    Deck* d = getDeck(playerId);
    check(inFortMode || inBattleMode, "inFortMode || inBattleMode");
    if (!d)
        return nullptr;
    // Outside missions a full deck stays as fillDeck made it; a rebuild would cut it down to what
    // the producers give.
    if (fullDeck && !inMission)
        return d;
    d->markAllRemoved();
    if (configInt("getTeleportTechFree") != 0)
        d->raise(TYPE_MOG, true);
    for (int sid : producerSids) {
        if (!isValidSid(sid))
            continue;
        Squid* s = squidAt(sid);
        if (s->playerId != playerId || s->getType() < FIRST_WORLD_TYPE)
            continue;
        const VeltType& t = typeOf(s->getType());
        // A vortex adds power to the sun walker, if that type is allowed, rather than going
        // through addProductionToDeck.
        if (t.genus & gVORTEX) {
            if (isTypeAllowed(TYPE_SUN_WALKER))
                d->raise(TYPE_SUN_WALKER, true);
        } else {
            addProductionToDeck(sid, d);
        }
    }
    // Must follow all the raises, since entries still marked are dropped here; the total is then
    // summed over what remains.
    d->compact();
    d->totalChance = d->sumChances();
    return d;
}

// ------------------------------------------------------------ producers

void addProducerSid(int sid)
{
    producerSids.add(sid);
    ++deckChangeCount;
}

void removeProducerSid(int sid)
{
    // Repeats until the list reports no match, so a sid listed more than once goes completely.
    while (producerSids.remove(sid)) {
    }
    ++deckChangeCount;
}

void deckGameReset()
{
    fullDeck = 0;
    clearProducerSids();
}

void clearProducerSids()
{
    producerSids.clear();
    ++deckChangeCount;
}

// ------------------------------------------------------------ rank

void rankUp(bool quiet)
{
    CoreData* cd = myCoreData();
    if (!cd)
        return;
    int rank = cd->rank + 1;
    if (rank > maxRankLevel())
        rank = maxRankLevel();
    // The rank is stored in one byte, so it is capped at 255 even if maxRankLevel is higher.
    if (rank > 255)
        rank = 255;
    cd->rank = (uint8_t)rank;
    updateMyChatIcon();
    if (quiet)
        return;
    int sid = myPlayerSid();
    // Old learned and producing contents go before the starting technologies are learned below.
    // This also happens when the rank was already at its maximum.
    if (sid && isValidSid(sid))
        destroyContentsWithFlags(sid, CFF_LEARNED | CFF_PRODUCES);
    learnTechnologyQuietly(TYPE_SUN_WALKER);
    learnTechnologyQuietly(TYPE_SUN_ARCHER);
    learnTechnologyQuietly(TYPE_SUN_CANNON);
    // The double remainder keeps the element in 0..2 for a negative mySubId too: -1 gives 2, and 4
    // gives 1.
    learnTechnologyQuietly(batteryTypeOfElement(((mySubId % 3) + 3) % 3));
    char icon[256];
    rankIconText(icon, cd->rank);
    char page[300];
    snprintf(page, sizeof page, "NewRank(%s)", icon);
    playerTell(page);
    saveMyTemplate();
    // The battle state file keeps the new rank for a rejoin.
    if (inBattleMode)
        saveStateFile();
}

namespace {

class DaisFinder : public SquidFinder {
public:
    int owner = 0;
    int filter(int candidateSid) override
    {
        Squid* s = squidAt(candidateSid);
        return s->getType() == TYPE_DAIS && s->playerId == owner && !s->isDead();
    }
};

}  // namespace

void recountDeck()
{
    CoreData* cd = myCoreData();
    if (!cd)
        return;
    // The bits are rebuilt from nothing, so without a valid player squid they stay 0.
    cd->techBits = 0;
    int sid = myPlayerSid();
    if (sid && isValidSid(sid)) {
        for (int n = 0;; ++n) {
            int content = findContained(sid, CFF_LEARNED, 0, n);
            if (!content)
                break;
            ContentForm* c = contentFormAt(content);
            int bit = c ? typeOf(c->getContentType()).techBit : -1;
            if (bit >= 0 && bit < 32)
                setTechBit(*cd, bit, 1);
        }
    }
    int best = 0;
    DaisFinder f;
    // Set before init, because the loop reads the first match straight after it and filter
    // compares against owner.
    f.owner = myPlayerId();
    for (f.init(0, 0, -1, -1); f.sid; f.next()) {
        int level = mainSquidAt(f.sid)->getLevel();
        if (level > best)
            best = level;
    }
    if (best == 0)
        best = 1;
    // Only ever raises the stored level, which is one below the best dais: a best of 3 turns 1
    // into 2 but leaves 4 alone. With no dais best is 1, which raises nothing.
    if (cd->altarLevel < best - 1)
        cd->altarLevel = (uint8_t)(best - 1);
}
