/*
 * Manages the fixed table of player records, with their alliances, producers, learned types and
 * core data. createPlayers must run first; until then players is null and getPlayer answers null.
 * A record refers to its forms by sid only: a PlayerSquid writes its sid into the record when
 * popped and takes it out when destroyed, and learned types are contents of that squid, so nothing
 * can be learned without it. Core data comes in through cachedCoreData and reaches the record in
 * applyCachedCoreData, while _myCoreData leads to the local player's copy.
 */
#include "core/Player.h"
#include "ai/aiParams.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "ai/guide.h"
#include "core/SquidFinder.h"
#include "core/VeltType.h"
#include "core/deck.h"
#include "core/forms.h"
#include "core/playerMessages.h"
#include "core/regular.h"
#include "net/state.h"
#include "net/zacket/ztrans.h"
#include "screens/CombatGump.h"
#include "screens/UserInput.h"
#include "shell/textutil.h"
#include "shell/trace.h"
#include "shell/xlat.h"
#include "shell/xlatfmt.h"
#include "world/worldServices.h"
#include "world/factory.h"
#include "net/contacts.h"

PlayerServices playerServices;

void playerTell(const char* page)
{
    if (playerServices.tell)
        playerServices.tell(page);
    else
        tell(page);
}

void playerTellNaming(const char* page, const char* const* texts, int count)
{
    if (playerServices.tellNaming)
        playerServices.tellNaming(page, texts, count);
    else
        tellNaming(page, texts, count);
}

void playerStatusNotice(int kind, int playerId, int show, int otherPlayerId)
{
    if (playerServices.setStatusNotice)
        playerServices.setStatusNotice(kind, playerId, show, otherPlayerId);
    else
        setStatusNotice(kind, playerId, show, otherPlayerId);
}

void playerRefreshVormPower()
{
    if (playerServices.refreshVormPowerDisplay)
        playerServices.refreshVormPowerDisplay();
    else
        refreshVormPowerDisplay();
}

Player* players = nullptr;
// Starts at 1 before any id is known, so playerIdKnown has to be tested before the value is relied
// on.
static int myPlayerIdValue = 1;
int myTemplateSlot = 1;
int playerIdKnown = 0;
int mySubId = -1;
char myName[MY_NAME_LEN] = "";
int coreDataKnown = 0;
CoreData* _myCoreData = nullptr;
CoreData lastKnownCoreData;
CachedCoreData cachedCoreData[MAX_PLAYERS];
// Row a, column b is 1 when a counts b as an ally. The rows repeat the bits of each allianceMask
// and need not agree with one another.
int allianceMatrix[MAX_PLAYERS][MAX_PLAYERS];
int nextLoginOrder = 0;
int lastLoginPlayerId = 0;

namespace {

// Reports a broken precondition under this module's name; answers the test.
bool check(bool ok, const char* text)
{
    if (!ok)
        assertFailed(text, "Player", __LINE__);
    return ok;
}

bool isRealPlayer(int id) { return id >= FIRST_REAL_PLAYER && id < END_REAL_PLAYERS; }

void copyText(char* dest, size_t size, const char* src)
{
    snprintf(dest, size, "%s", src ? src : "");
}

// A content of typeNum with any of the list flags in mask, inside sid.
bool holdsContent(int sid, int typeNum, int mask)
{
    return sid && isValidSid(sid) && findContained(sid, mask, typeNum, 0) != 0;
}

}  // namespace

// ------------------------------------------------------------ core data

void CoreData::clear() { *this = CoreData(); }

// Fills 10 bytes, the low byte of each number first, whatever the byte order of the machine: 300
// games played are stored as 44 and 1. read takes the same layout back.
void CoreData::write(uint8_t* out) const
{
    out[0] = (uint8_t)gamesPlayed;
    out[1] = (uint8_t)(gamesPlayed >> 8);
    out[2] = (uint8_t)gamesCompleted;
    out[3] = (uint8_t)(gamesCompleted >> 8);
    out[4] = rank;
    out[5] = altarLevel;
    for (int i = 0; i < 4; ++i)
        out[6 + i] = (uint8_t)(techBits >> (8 * i));
}

void CoreData::read(const uint8_t* in)
{
    gamesPlayed = (uint16_t)(in[0] | (in[1] << 8));
    gamesCompleted = (uint16_t)(in[2] | (in[3] << 8));
    rank = in[4];
    altarLevel = in[5];
    techBits = 0;
    for (int i = 0; i < 4; ++i)
        techBits |= (uint32_t)in[6 + i] << (8 * i);
}

// A whole percentage, rounded down: 7 of 9 games give 77. No games played counts as 100, which
// also avoids the division by zero.
int CoreData::reliability() const
{
    if (gamesPlayed == 0)
        return 100;
    int r = gamesCompleted * 100 / gamesPlayed;
    return r < 0 ? 0 : (r > 100 ? 100 : r);
}

int getTechBit(const CoreData& cd, int techBitIndex)
{
    if (!check(techBitIndex >= 0 && techBitIndex < 32, "techBitIndex >= 0 && techBitIndex < 32"))
        return 0;
    return (cd.techBits >> techBitIndex) & 1;
}

void setTechBit(CoreData& cd, int techBitIndex, int value)
{
    if (!check(techBitIndex >= 0 && techBitIndex < 32, "techBitIndex >= 0 && techBitIndex < 32"))
        return;
    check(value == 0 || value == 1, "value == 0 || value == 1");
    if (value)
        cd.techBits |= 1u << techBitIndex;
    else
        cd.techBits &= ~(1u << techBitIndex);
}

int techLevelSum(const CoreData& cd)
{
    int sum = cd.altarLevel;
    if (!typeTable)
        return sum;
    for (int bit = 0; bit < 32; ++bit) {
        if (!(cd.techBits & (1u << bit)))
            continue;
        // The first type with the bit stands for it, so types that share a bit count once. With
        // altar level 2 and one held bit whose type has level 3, the sum is 2 + 4 = 6.
        for (int t = 0; t < NUM_TYPES; ++t)
            if (typeTable[t].techBit == bit) {
                sum += typeTable[t].level + 1;
                break;
            }
    }
    return sum;
}

// ------------------------------------------------------------ records

Player::Player() : producers(PRODUCER_CAPACITY)
{
    memset(name, 0, sizeof name);
    subId = 0;
    memset(address, 0, sizeof address);
    flags = allianceMask = loginOrder = predictableCount = 0;
    deck = nullptr;
    startIsland = NO_START_ISLAND;
    firstTempleSid = debugFirstTempleSid = inProcessTempleSid = debugInProcessTempleSid = 0;
    firstAltarSid = debugFirstAltarSid = inProcessAltarSid = debugInProcessAltarSid = 0;
    playerSquidSid = 0;
    pendingSacrifice = 0;
    reserved[0] = reserved[1] = 0;
    priestPos = BoardCoord{0, 0};
    brain = nullptr;
}

Player::~Player()
{
    freeDeck(deck);
    deck = nullptr;
}

Player* getPlayer(int id)
{
    if (!players || id < 0 || id >= MAX_PLAYERS)
        return nullptr;
    return &players[id];
}

int Player::getPlayerId() const
{
    check(!inMetamapMode, "!inMetamapMode");
    // The id is not stored: it is the record's distance from the table's start, so only a record
    // inside the table has one.
    int id = players ? (int)(this - players) : 0;
    check(getPlayer(id) == this, "getPlayer(playerId) == this");
    return id;
}

void Player::attachBrain(Ai* ai)
{
    check(!brain, "!brain");
    flags |= PF_IS_AI;
    brain = ai;
    // The slot needs a subscriber id other than 0 to count as taken in the player loops and
    // counts. Adding the player id keeps those of computer players apart; an id above 0 is kept.
    if (subId <= 0) {
        subId = AI_SUBSCRIBER_BASE + getPlayerId();
        memset(address, 0, sizeof address);
    }
}

// Turns chunks of 16 cells into cells and widens them by 4 on each side: chunks 2 to 3 become 28
// to 52. Without a hook, or when it answers false, the rectangle is all zeros and has no area.
BoardRect Player::startArea() const
{
    check(flags & (PF_EVER_LOGGED_IN | PF_IS_AI), "flags & (PF_EVER_LOGGED_IN|PF_IS_AI)");
    BoardRect r;
    r.set(0, 0, 0, 0);
    BoardRect chunks;
    if (!playerServices.startChunkArea || !playerServices.startChunkArea(getPlayerId(), startIsland, &chunks))
        return r;
    r.set(chunks.x0 * 16 - 4, chunks.y0 * 16 - 4, chunks.x1 * 16 + 4, chunks.y1 * 16 + 4);
    return r;
}

// The sids are held twice, and both copies must be written together here: checkPlayerSids compares
// them and so notices a write that went past this setter.
void Player::setTempleSids(int first, int inProcess)
{
    firstTempleSid = debugFirstTempleSid = first;
    inProcessTempleSid = debugInProcessTempleSid = inProcess;
}

void Player::setAltarSids(int first, int inProcess)
{
    firstAltarSid = debugFirstAltarSid = first;
    inProcessAltarSid = debugInProcessAltarSid = inProcess;
}

void checkPlayerSids()
{
    for (int i = 0; players && i < MAX_PLAYERS; ++i) {
        const Player* p = &players[i];
        check(p->firstTempleSid == p->debugFirstTempleSid, "p->firstTempleSid == p->debugFirstTempleSid");
        check(p->inProcessTempleSid == p->debugInProcessTempleSid,
              "p->inProcessTempleSid == p->debugInProcessTempleSid");
        check(p->firstAltarSid == p->debugFirstAltarSid, "p->firstAltarSid == p->debugFirstAltarSid");
        check(p->inProcessAltarSid == p->debugInProcessAltarSid,
              "p->inProcessAltarSid == p->debugInProcessAltarSid");
    }
}

// Gives the squid code its way into the player table through function pointers, and registers the
// factory that makes a TYPE_PLAYER form a PlayerSquid. allianceOf and playerRank answer 0 for an
// id outside the table.
static void installPlayerHooks()
{
    registerTypeFactory(TYPE_PLAYER, &squidFactory<PlayerSquid>);
    squidServices.addProducer = [](int id, int sid) { addProducer(id, sid); };
    squidServices.removeProducer = removeProducer;
    squidServices.localPlayerId = myPlayerId;
    squidServices.playerName = playerName;
    squidServices.allianceOf = [](int a, int b) -> int {
        return a >= 0 && a < MAX_PLAYERS && b >= 0 && b < MAX_PLAYERS ? allianceMatrix[a][b] : 0;
    };
    squidServices.playerRank = [](int id) -> int {
        const Player* p = getPlayer(id);
        return p ? p->coreData.rank : 0;
    };
    registerPlayerZackets();
}

// The table keeps its place for the whole run, so that pointers into it
// (the local core data) stay valid across a game reset.
alignas(Player) static unsigned char playerStorage[sizeof(Player) * MAX_PLAYERS];

void createPlayers()
{
    // The AIs go while the records still stand. The storage is static, so the destructors are
    // called by hand before new records are built in the same place.
    if (players)
        destroyAllAi();
    if (players)
        for (int i = 0; i < MAX_PLAYERS; ++i)
            players[i].~Player();
    players = reinterpret_cast<Player*>(playerStorage);
    for (int i = 0; i < MAX_PLAYERS; ++i)
        new (&players[i]) Player();
    // Needs a loop of its own: once the local id is known, setAllianceMask reads the names and
    // subscriber ids of other records, so all of them must be built.
    for (int i = 0; i < MAX_PLAYERS; ++i)
        setAllianceMask(i, 1 << i);
    nextLoginOrder = 0;
    lastLoginPlayerId = 0;
    installPlayerHooks();
}

// Drops the squid sid, producers and deck of each player but keeps names, subscriber ids, flags
// and core data.
void clearPlayersForGame()
{
    clearAllianceRequests();
    for (int i = 0; players && i < MAX_PLAYERS; ++i) {
        Player& p = players[i];
        p.playerSquidSid = 0;
        p.producers.clear();
        freeDeck(p.deck);
        p.deck = nullptr;
    }
}

int myPlayerId() { return myPlayerIdValue; }

// Selects whose core data myCoreData answers: the live record, or lastKnownCoreData in metamap
// mode and for an id without a record. The data does not count as known yet; applyCachedCoreData
// raises coreDataKnown.
void setMyPlayerId(int id, int templateSlot)
{
    myPlayerIdValue = id;
    myTemplateSlot = templateSlot;
    if (id != 0) {
        playerIdKnown = 1;
        Player* p = getPlayer(id);
        _myCoreData = inMetamapMode || !p ? &lastKnownCoreData : &p->coreData;
    } else {
        // The live data is saved before the pointer is dropped, so it outlasts the record; the
        // test leaves out copying the saved data onto itself.
        if (_myCoreData && _myCoreData != &lastKnownCoreData)
            lastKnownCoreData = *_myCoreData;
        _myCoreData = nullptr;
        coreDataKnown = 0;
    }
}

CoreData* myCoreData()
{
    check(_myCoreData != nullptr, "_myCoreData");
    check(coreDataKnown, "coreDataKnown");
    if (inMetamapMode)
        check(_myCoreData == &lastKnownCoreData, "_myCoreData == &lastKnownCoreData");
    return _myCoreData;
}

CoreData* myCachedCoreData()
{
    int id = myPlayerIdValue;
    if (id < 0 || id >= MAX_PLAYERS)
        id = 0;
    return &cachedCoreData[id].coreData;
}

Player* playerBySubscriber(int subId)
{
    check(subId != INVALID_SUBSCRIBER_ID, "subId != INVALID_SUBSCRIBER_ID");
    for (int i = FIRST_REAL_PLAYER; players && i < END_REAL_PLAYERS; ++i)
        if (players[i].subId == subId)
            return &players[i];
    return nullptr;
}

const char* playerName(int id)
{
    if (!isRealPlayer(id) || !players)
        return "";
    return players[id].name;
}

bool isPlayerLoggedIn(int id) { return isRealPlayer(id) && players && (players[id].flags & PF_LOGGED_IN); }

// Slots without a subscriber id are passed over and computer players count as logged in, so with
// no slot taken the answer is true.
bool allPlayersEverLoggedIn()
{
    for (int i = FIRST_REAL_PLAYER; players && i < END_REAL_PLAYERS; ++i)
        if (players[i].subId && !(players[i].flags & (PF_EVER_LOGGED_IN | PF_IS_AI)))
            return false;
    return true;
}

bool allPlayersConnectedOrAI()
{
    for (int i = FIRST_REAL_PLAYER; players && i < END_REAL_PLAYERS; ++i)
        if (players[i].subId && !(players[i].flags & (PF_LOGGED_IN | PF_IS_AI)))
            return false;
    return true;
}

int myPlayerSid()
{
    if (!playerIdKnown)
        return 0;
    const Player* p = getPlayer(myPlayerIdValue);
    return p ? p->playerSquidSid : 0;
}

int playerSid(int id)
{
    check(playerIdKnown, "playerIdKnown");
    const Player* p = getPlayer(id);
    return p ? p->playerSquidSid : 0;
}

int createPlayerSquid(int id)
{
    check(playerIdKnown, "playerIdKnown");
    // Each id gets a cell of its own: the squid of player 3 stands at (13, 1).
    float x = (float)(id + 10), y = 1.0f;
    if (!check(!findTypeAt(x, y, TYPE_PLAYER), "!findSquid(bc,playerType)"))
        return 0;
    Squid* s = createSquid(TYPE_PLAYER, ALLOC_CLIENT);
    if (!s)
        return 0;
    MainSquid* m = static_cast<MainSquid*>(s);
    // The id goes in before the pop, as PlayerSquid::postPop uses it to find the record that
    // receives the sid.
    m->setPlayerId(id);
    m->frame = 0;
    m->popAt(x, y, pfCLIENT_POP);
    return m->getSid();
}

// ------------------------------------------------------------ counts

namespace {
template <class Test>
int countAssigned(Test test)
{
    int n = 0;
    for (int i = FIRST_REAL_PLAYER; players && i < END_REAL_PLAYERS; ++i)
        if (players[i].subId && test(players[i].flags))
            ++n;
    return n;
}
}  // namespace

int countAssignedPlayers() { return countAssigned([](int) { return true; }); }
int countUnconnectedPlayers() { return countAssigned([](int f) { return !(f & PF_EVER_LOGGED_IN); }); }
int countEverLoggedInPlayers() { return countAssigned([](int f) { return (f & PF_EVER_LOGGED_IN) != 0; }); }
int countConnectedPlayers()
{
    return countAssigned([](int f) { return (f & (PF_EVER_LOGGED_IN | PF_LOGGED_IN)) == (PF_EVER_LOGGED_IN | PF_LOGGED_IN); });
}
int countReadyPlayers()
{
    const int all = PF_EVER_LOGGED_IN | PF_LOGGED_IN | PF_READY;
    return countAssigned([all](int f) { return (f & all) == all; });
}
int countDisconnectedPlayers()
{
    return countAssigned([](int f) { return (f & PF_EVER_LOGGED_IN) && (f & PF_DISCONNECTED); });
}
// Pending means logged in once, but now neither logged in nor marked as disconnected.
int countPendingPlayers()
{
    return countAssigned([](int f) { return (f & PF_EVER_LOGGED_IN) && !(f & (PF_LOGGED_IN | PF_DISCONNECTED)); });
}

// ------------------------------------------------------------ alliances

void setAllianceMask(int id, int mask)
{
    if (id < 0 || id >= MAX_PLAYERS || !players)
        return;
    // The player's own bit is forced on. For id 2 and mask 2 the result is 6, so row 2 of the
    // matrix has ones in columns 1 and 2.
    mask |= 1 << id;
    players[id].allianceMask = mask;
    for (int b = 0; b < MAX_PLAYERS; ++b)
        allianceMatrix[id][b] = (mask >> b) & 1;
    if (!playerIdKnown)
        return;
    int me = myPlayerIdValue;
    if (me < 0 || me >= MAX_PLAYERS)
        return;
    clearContactFlag(0, CONTACT_ALLY);
    // An ally contact needs both rows: an offer that the other side has not returned adds nothing.
    for (int j = 0; j < MAX_PLAYERS; ++j)
        if (allianceMatrix[me][j] && allianceMatrix[j][me])
            addContact(players[j].subId, players[j].name, CONTACT_ALLY);
}

void Player::allyWith(int other)
{
    if (other < 0 || other >= MAX_PLAYERS)
        return;
    allianceMask |= 1 << other;
    allianceMatrix[getPlayerId()][other] = 1;
    sendAllianceMask();
}

void Player::breakAllianceWith(int other)
{
    if (other < 0 || other >= MAX_PLAYERS)
        return;
    allianceMask &= ~(1 << other);
    allianceMatrix[getPlayerId()][other] = 0;
    sendAllianceMask();
}

bool Player::isAlliedWith(int other) const
{
    return other >= 0 && other < MAX_PLAYERS && ((allianceMask >> other) & 1);
}

// The mark shares a word with the alliance bits, so setAllianceMask, which replaces the whole
// word, keeps it only when the new mask carries it.
void Player::setCheater(bool on)
{
    if (on)
        allianceMask |= CHEATER_BIT;
    else
        allianceMask &= ~CHEATER_BIT;
}

bool Player::isCheater() const { return (allianceMask & CHEATER_BIT) != 0; }

// ------------------------------------------------------------ producers

int addProducer(int id, int sid)
{
    Player* p = getPlayer(id);
    if (id == 0 || !p)
        return sid;
    p->producers.add(sid);
    return sid;
}

void removeProducer(int id, int sid)
{
    Player* p = getPlayer(id);
    if (id == 0 || !p)
        return;
    // Removes until nothing is found, in case the list holds the sid more than once.
    while (p->producers.remove(sid)) {
    }
}

// Dead sids and squids of other players are passed over, and 0 means that none was left. On equal
// distances the earlier sid wins. The start value lies far beyond any distance on the 256-cell
// board, whose diagonal is about 362.
int nearestSquidOfPlayer(float x, float y, const int* sids, int count, int id)
{
    int best = 0;
    float bestDistance = 9999.0f;
    for (int i = 0; i < count; ++i) {
        int sid = sids[i];
        if (!isValidSid(sid))
            continue;
        const Squid* s = squidAt(sid);
        if (s->playerId != id)
            continue;
        float dx = s->x - x, dy = s->y - y;
        float d = std::sqrt(dx * dx + dy * dy);
        if (d < bestDistance) {
            bestDistance = d;
            best = sid;
        }
    }
    return best;
}

// Collects the player's producers, and then outposts, that lie on the graph of the point (x, y),
// and answers the nearest. A producer counts when it produces typeNum; for island and bridge
// types, or with a full deck, any producer does.
int findProducerFor(int id, int typeNum, float x, float y)
{
    Player* p = getPlayer(id);
    if (!p)
        return 0;
    auto graphOf = [](int sid) {
        return playerServices.graphIdOfSquid ? playerServices.graphIdOfSquid(sid) : graphIdOfSquid(sid);
    };
    int g = playerServices.graphIdAt ? playerServices.graphIdAt(x, y) : graphIdAt(x, y);
    if (g == 254)
        return 0;
    int candidates[MAX_TYPE_LIST];
    int n = 0;
    bool someHolds = false;
    bool surfaceType = (typeOf(typeNum).genus & (gISLAND | gBRIDGE)) != 0;
    bool full = playerServices.fullDeck && playerServices.fullDeck();
    for (int sid : p->producers) {
        bool holds = holdsContent(sid, typeNum, CFF_PRODUCES);
        // Noted before the graph test: a producer on another graph cannot serve the point itself,
        // but it lets the player's outposts on this graph do so.
        if (holds)
            someHolds = true;
        bool counts = surfaceType || holds || full;
        if (counts && n < MAX_TYPE_LIST && graphOf(sid) == g)
            candidates[n++] = sid;
    }
    if (n > 0 || someHolds) {
        for (int i = 0; i < outpostList.size() && n < MAX_TYPE_LIST; ++i) {
            int sid = outpostList[i];
            if (isValidSid(sid) && squidAt(sid)->playerId == id && graphOf(sid) == g)
                candidates[n++] = sid;
        }
    }
    if (n == 0)
        return 0;
    if (n == 1)
        return candidates[0];
    return nearestSquidOfPlayer(x, y, candidates, n, id);
}

bool playerHasProducerOf(int id, int typeNum)
{
    const Player* p = getPlayer(id);
    if (p)
        for (int sid : p->producers)
            if (holdsContent(sid, typeNum, CFF_PRODUCES))
                return true;
    check(false, "0");
    return false;
}

static int playerSquidOf(int id)
{
    const Player* p = getPlayer(id);
    return p ? p->playerSquidSid : 0;
}

bool hasLearned(int id, int typeNum)
{
    if (!check(typeNum > 0 && typeNum < NUM_TYPES, "typeNum > 0 && typeNum < numTypes"))
        return false;
    return holdsContent(playerSquidOf(id), typeNum, CFF_LEARNED);
}

// Adds without a look at what is there; learnTechnologyFor tests first, so a type is not entered
// twice. Without a valid player squid nothing happens.
static void addLearnedContent(int id, int typeNum)
{
    int sid = playerSquidOf(id);
    if (sid && isValidSid(sid))
        addContent(sid, typeNum, 0, CFF_LEARNED, pfCLIENT_POP, 0);
}

void learnTechnologyFor(int id, int typeNum)
{
    if (!check(typeNum > 0 && typeNum < NUM_TYPES, "typeNum > 0 && typeNum < numTypes"))
        return;
    if (!hasLearned(id, typeNum))
        addLearnedContent(id, typeNum);
}

void clearTechnology(int id)
{
    int sid = playerSquidOf(id);
    if (!sid || !isValidSid(sid))
        return;
    // The search starts over after each destroy, as the contents have changed; the loop relies on
    // a destroyed content no longer being found.
    for (int content; (content = findContained(sid, CFF_LEARNED, 0, 0)) != 0;)
        squidAt(content)->destroy(0);
}

// Splits the text at semicolons and adds each type once, up to MAX_TYPE_LIST; an empty item ends
// the list, so "A;;B" gives only A. An unknown name raises the assertion and is passed over, and
// the items after it still count.
void parseTypeList(GrowList& list, const char* listText)
{
    const char* item = listText ? listText : "";
    while (*item) {
        const char* end = strchr(item, ';');
        size_t length = end ? (size_t)(end - item) : strlen(item);
        if (length == 0)
            break;
        char name[64];
        copyText(name, length + 1 < sizeof name ? length + 1 : sizeof name, item);
        if (strcmp(name, "all") == 0) {
            for (int t = 0; t < NUM_TYPES; ++t)
                if (typeOf(t).group != NO_GROUP && !list.contains(t) && list.size() < MAX_TYPE_LIST)
                    list.append(t);
        } else {
            int typeNum = findTypeNum(name);
            if (check(typeNum > 0, "typeNum > 0") && !list.contains(typeNum) && list.size() < MAX_TYPE_LIST)
                list.append(typeNum);
        }
        if (!end)
            break;
        item = end + 1;
    }
}

void grantTechnologyList(int id, const char* listText)
{
    GrowList list(MAX_TYPE_LIST);
    parseTypeList(list, listText);
    for (int t : list)
        learnTechnologyFor(id, t);
}

// ------------------------------------------------------------ cached core data

bool cachedCoreDataHasTech(int id, int typeNum)
{
    // Player 0 and types without a tech bit are never held back.
    if (id == 0)
        return true;
    int bit = typeOf(typeNum).techBit;
    if (bit == -1)
        return true;
    if (!check(id > INVALID_PLAYER_ID && id < MAX_PLAYERS, "playerId > INVALID_PLAYER_ID && playerId < MAX_PLAYERS"))
        return false;
    check(cachedCoreData[id].subId != 0, "cachedCoreData[playerId].subId != 0");
    if (bit < 0 || bit >= 32)
        return false;
    return getTechBit(cachedCoreData[id].coreData, bit) != 0;
}

int grantCachedTech(int id, int typeNum)
{
    int bit = typeOf(typeNum).techBit;
    if (bit < 0 || bit >= 32 || id < 0 || id >= MAX_PLAYERS)
        return -1;
    setTechBit(cachedCoreData[id].coreData, bit, 1);
    return bit;
}

void setCachedCoreData(int id, int subId, const CoreData& cd)
{
    if (id < 0 || id >= MAX_PLAYERS)
        return;
    cachedCoreData[id].subId = subId;
    cachedCoreData[id].coreData = cd;
}

void cacheBattleCoreData()
{
    if (missionMode || !playerIdKnown || !playerServices.lobbyPlayerAt)
        return;
    LobbyPlayerView me;
    if (!playerServices.lobbyPlayerAt(myPlayerIdValue, &me) || me.battleId == 0)
        return;
    for (int i = 0; i < 40; ++i) {
        LobbyPlayerView v;
        if (!playerServices.lobbyPlayerAt(i, &v) || !(v.flags & 1) || v.battleId != me.battleId)
            continue;
        // Battle slots count from 0 and player ids from 1, so slot 2 fills the cache entry of
        // player 3.
        if (v.battleSlot >= 0 && v.battleSlot + 1 < MAX_PLAYERS)
            setCachedCoreData(v.battleSlot + 1, v.subId, v.coreData);
    }
}

void applyCachedCoreData(int id)
{
    Player* p = getPlayer(id);
    if (missionMode || !p)
        return;
    // Noted before the copy overwrites it: a resumed battle keeps the altar level it already had
    // instead of the cached one.
    int old = p->coreData.altarLevel;
    if (playerIdKnown && id != myPlayerIdValue) {
        p->coreData = cachedCoreData[id].coreData;
    } else {
        // The local player's data, or anyone's while the local id is unknown, also makes core data
        // known and points _myCoreData at the live record.
        coreDataKnown = 1;
        p->coreData = cachedCoreData[id].coreData;
        Player* me = getPlayer(myPlayerIdValue);
        if (me)
            _myCoreData = &me->coreData;
    }
    if (battleResumed)
        p->coreData.altarLevel = (uint8_t)old;
}

// ------------------------------------------------------------ set-up and altar

void setDefaultPlayers()
{
    if (!players)
        return;
    copyText(players[1].name, sizeof players[1].name, translate("Human Player"));
    copyText(myName, sizeof myName, translate("Player"));
    for (int id = 2; id < END_REAL_PLAYERS; ++id) {
        Player& p = players[id];
        // The squid has to exist before the learned types are added below, since they are placed
        // inside it. The flags then let the computer players pass as connected in the counts.
        createPlayerSquid(id);
        p.subId = id;
        char text[30];
        xlatSprintf(text, sizeof text, translate("Computer #%d"), id - 1);
        copyText(p.name, sizeof p.name, text);
        p.flags &= ~PF_DISCONNECTED;
        p.flags |= PF_LOGGED_IN | PF_EVER_LOGGED_IN;
        for (int t = 0; t < NUM_TYPES; ++t)
            if (typeOf(t).group != NO_GROUP && typeOf(t).theme != THEME_NONE)
                addLearnedContent(id, t);
    }
    if (playerServices.cleanNoIslandPieces)
        playerServices.cleanNoIslandPieces();
}

// Carries out a sacrifice noted in the record. It waits there until the local id is known, a
// battle runs and the player squid exists, and is cleared at the end so that it takes effect once.
void applyPendingSacrifice()
{
    if (!playerIdKnown || !inBattleMode)
        return;
    Player* me = getPlayer(myPlayerIdValue);
    if (!me || me->pendingSacrifice == 0 || !me->playerSquidSid)
        return;
    int v = me->pendingSacrifice;
    CoreData& cd = me->coreData;
    bool reward = false;
    if (v == 2 || v == 3) {
        // Values 2 and 3 stand for altar levels 1 and 2, and a level never drops here: 3 raises
        // level 1 to 2, while 2 leaves level 2 alone without a message.
        int level = v - 1 > cd.altarLevel ? v - 1 : cd.altarLevel;
        if (level > cd.altarLevel) {
            cd.altarLevel = (uint8_t)level;
            playerTell("AltarUpgrade");
        }
    } else if (v == TYPE_ICON) {
        cd.altarLevel = 0;
        // The altar level is reset first because techLevelSum starts from it; the sum compared
        // with 43 is thus that of the tech bits alone.
        reward = (techLevelSum(cd) & 0xFF) == 43;
    } else if (v == TYPE_NUGGET) {
        cd.altarLevel = 0;
    } else {
        reward = v > 0 && v < NUM_TYPES && !hasLearned(myPlayerIdValue, v);
    }
    if (reward) {
        if (playerServices.altarReward)
            playerServices.altarReward(v, myPlayerIdValue);
        if (playerServices.altarRewardDone)
            playerServices.altarRewardDone(myPlayerIdValue);
    }
    me->pendingSacrifice = 0;
}

// ------------------------------------------------------------ the player squid

void PlayerSquid::onDestroy(uint32_t popFlags)
{
    Player* owner = getPlayer(playerId);
    // If another squid has been recorded for the player since, its sid must stay.
    if (owner && owner->playerSquidSid == getSid())
        owner->playerSquidSid = 0;
    MainSquid::onDestroy(popFlags);
    if (owner) {
        owner->flags &= ~PF_LOGGED_IN;
        owner->flags |= PF_DISCONNECTED;
    }
}

uint32_t PlayerSquid::postPop(uint32_t popFlags)
{
    Player* owner = getPlayer(playerId);
    // The sid is recorded at every pop, but the process below starts only at the first one, for
    // the local player outside fort mode.
    if (owner)
        owner->playerSquidSid = getSid();
    if ((popFlags & pfFIRST_POP) && !inFortMode && playerId == myPlayerIdValue)
        new RegularProcess(1, getSid(), 5.0f);
    return MainSquid::postPop(popFlags);
}

void PlayerSquid::contentChanged(int contentSid, int how)
{
    notifyContentsChanged(getSid(), contentSid, how);
}

// With param 1 it answers lastValue until battle mode is on, then starts a second process with
// param 2 and answers 0. With param 2 it calls markDeparted if the battle still runs. The first
// call, with callCount 0, and squids of other players do no work.
float PlayerSquid::regularUpdate(int param, int callCount, float lastValue)
{
    if (callCount == 0 || playerId != myPlayerIdValue)
        return lastValue;
    if (param == 1) {
        trace(TRACE_GENERAL, "SORE LOSER TEST: ");
        if (inBattleMode) {
            trace(TRACE_GENERAL, "STARTING.\n");
            new RegularProcess(2, getSid(), 60.0f);
            return 0;
        }
        trace(TRACE_GENERAL, "NOT STARTING YET.\n");
        return lastValue;
    }
    if (param == 2) {
        if (inBattleMode && playerServices.markDeparted)
            playerServices.markDeparted();
        return 0;
    }
    check(false, "0");
    return 0;
}

void PlayerSquid::debugPrint()
{
    const Player* owner = getPlayer(playerId);
    trace(TRACE_GENERAL, "~1    Player #%d  ", (int)playerId);
    if (!owner)
        return;
    trace(TRACE_GENERAL, "~1    subId=%d ip=%s, %s, Ally=%d\nmySid=%d\n", owner->subId, owner->address,
          (owner->flags & PF_LOGGED_IN) ? "logged in" : "logged out", owner->allianceMask, owner->playerSquidSid);
}
