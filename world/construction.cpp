/*
 * Carries a placement from the player's cursor to the other machines, then builds the piece up
 * over time; it also moves money between players and lets carriers set down their load. A
 * placement first appears as provisional pieces with client sids and goes out as a request. The
 * game server checks it, creates the squids and announces their sids, and the announced pieces
 * replace the provisional ones. A ConstructionProcess then raises the hit points until the server
 * pops the finished piece. A machine that holds the server role calls the request handlers
 * directly, so its own player passes through the same code.
 */
#include "world/construction.h"
#include "ai/Ai.h"

#include "net/battleOptions.h"

#include <cmath>
#include <cstring>

#include "core/Kernel.h"
#include "core/Player.h"
#include "core/Squid.h"
#include "core/SquidFinder.h"
#include "core/SquidHash.h"
#include "core/VeltType.h"
#include "core/deck.h"
#include "core/forms.h"
#include "core/money.h"
#include "core/pathprocess.h"
#include "core/playerMessages.h"
#include "core/spot.h"
#include "display/sound.h"
#include "net/ClientBoard.h"
#include "net/state.h"
#include "net/zacket/zacket.h"
#include "net/zacket/ztrans.h"
#include "screens/cursor.h"
#include "screens/ui.h"
#include "shell/FullTime.h"
#include "shell/byteorder.h"
#include "shell/options.h"
#include "shell/trace.h"
#include "world/CanonDecoder.h"
#include "world/Damageable.h"
#include "world/Mana.h"
#include "world/IslandDropper.h"
#include "world/bomb.h"
#include "world/carrier.h"
#include "world/recorder.h"
#include "world/unitOrders.h"

// While nonzero, applyPiecePlaced starts the delivery effect for the local player's pieces too,
// which it otherwise leaves to predictAndRequest.
int aiPlacing = 0;
// Newest place first; -10000 lies off the board and marks an entry not filled yet.
BoardCoord lastBuildPlaces[5] = {{-10000, -10000}, {-10000, -10000}, {-10000, -10000}, {-10000, -10000},
                                 {-10000, -10000}};
int lastBuildIndex = 0;
// When set, these two hooks take the zackets in place of the network.
void (*constructionSendHook)(int link, const uint8_t* zacket) = nullptr;
void (*constructionBroadcastHook)(const uint8_t* zacket) = nullptr;

namespace {

constexpr int NOISLAND_ORIGIN_Q = 1492;
// Fails the board test in reportBuildCheat, so a report made with it sends no refusal and no
// refund.
constexpr float NO_PLACE = -10000.0f;

void send(int link, const uint8_t* z)
{
    if (constructionSendHook)
        constructionSendHook(link, z);
    else
        sendZacket(link, z);
}

void broadcast(const uint8_t* z)
{
    if (constructionBroadcastHook)
        constructionBroadcastHook(z);
    else
        broadcastZacket(z);
}

// Only writes the trace; the caller has to return by itself.
void drop(const char* handler, const char* why, int link)
{
    trace(TRACE_ERROR, "ERROR in %s: %s (link %d)\n", handler, why, link);
}

float getF32(const uint8_t* p)
{
    uint32_t v = get32(p);
    float f;
    memcpy(&f, &v, 4);
    return f;
}
void putF32(uint8_t* p, float f)
{
    uint32_t v;
    memcpy(&v, &f, 4);
    put32(p, v);
}
double getF64(const uint8_t* p)
{
    uint64_t v = get64(p);
    double d;
    memcpy(&d, &v, 8);
    return d;
}
void putF64(uint8_t* p, double d)
{
    uint64_t v;
    memcpy(&v, &d, 8);
    put64(p, v);
}

// Both ends are excluded: 0 and 256 are refused, 0.5 and 255.5 pass. NaN and the infinities from a
// zacket fail the isfinite test.
bool onBoard(float v) { return std::isfinite(v) && v > 0.0f && v < 256.0f; }
bool isPlayer(int p) { return p >= 1 && p <= 8; }
bool isLocal(int player) { return player == myPlayerId(); }

// Money in the rules of every change: fort and edit mode keep it unlimited.
void changeMoney(int player, float delta)
{
    // The sum is not compared with zero here; callers that must refuse an unpaid price look at
    // getMoney first. The AI's count gets whole units only, so a delta of -12.75 reaches it as
    // -12.
    float m = getMoney(player) + delta;
    if (inFortMode || inEditorMode)
        m = UNLIMITED_MONEY;
    setMoney(player, m);
    addAiMoney(player, (int)delta);
    playerRefreshVormPower();
}

struct Cell {
    float x, y;
    int frame;
    int sequence;
};

int walkCanon(int type, float x, float y, int canon, int rotation, Cell* out)
{
    // Cells come out in the iterator's order, and callers pair cell k with sid k, so every machine
    // has to walk the same type, place, canon and rotation. Masking with 6 keeps the rotation to
    // 0, 2, 4 or 6, and the walk stops when the caller's array is full.
    int n = 0;
    CanonIterator it;
    for (it.begin(type, canon, rotation & 6, x, y, false); it.remaining && n < MAX_CANON_CELLS; it.next())
        out[n++] = Cell{it.x, it.y, it.frame < 0 ? typeOf(type).defaultFrame : it.frame, it.getFrameSequence()};
    return n;
}

MainSquid* livePiece(int sid)
{
    // Answers null for a sid out of range and for a free, dead or form squid. A piece still under
    // construction counts as live, so callers that care test underConstruction as well.
    if (sid <= 0 || sid >= numSquids)
        return nullptr;
    Squid* s = squidAt(sid);
    if (s->isFree() || s->isDead() || s->isForm())
        return nullptr;
    return mainSquidAt(sid);
}

bool underConstruction(const Squid* s) { return s->displayFlags & DF_ABSTRACT; }

// The part of a piece announcement every machine applies.
void applyPiecePlaced(int type, float x, float y, int canon, int rotation, int owner, int flags, int extra,
                      double startTime, int count, const int* sids)
{
    // The predictions go before the announced pieces appear, so the piece does not stand there
    // twice on the machine that asked for it.
    removePredictedPieces(type, x, y, canon, rotation, owner);
    const VeltType& t = typeOf(type);
    bool whole = flags & PLACED_WHOLE;
    // A whole piece arrives finished. Otherwise anything with hit points is built up, and so is
    // the dais, which is named because it may lack that flag.
    bool building = ((t.typeFlags & TYPE_FLAG_HAS_HIT_POINTS) || type == TYPE_DAIS) && !whole;
    bool delivered = (t.typeFlags & TYPE_FLAG_NEEDS_PRODUCER) && !whole;
    if (isLocal(owner) && t.group != NO_GROUP) {
        // Shifts the list by one from the back, so that no entry is overwritten before it is
        // copied; the oldest place falls out.
        for (int i = 4; i > 0; --i)
            lastBuildPlaces[i] = lastBuildPlaces[i - 1];
        lastBuildPlaces[0] = BoardCoord{x, y};
        lastBuildIndex = 0;
    }
    realizePlacedPieces(type, x, y, canon, rotation, owner, count, sids, building, extra);
    // Everything below needs sids[0], so an announcement without sids ends here.
    if (!building || count <= 0)
        return;
    if (delivered) {
        // The local player's delivery already started in predictAndRequest; a second start would
        // send two effects to the same piece.
        if (!isLocal(owner) || aiPlacing)
            startDelivery(owner, sids[0], startTime);
    } else if (boss) {
        // The priest who walks to a vortex, factory or dais is not on the
        // board yet: until it is, such a piece is built where it stands.
        startConstruction(sids[0], 0);
    }
}

// Removes the provisional pieces that a refused placement left.
// Credits a refund or gift on this machine.
void credit(int player, float amount) { changeMoney(player, amount); }

}  // namespace

// ------------------------------------------------------------ checks

bool validPlacementArgs(int type, int canon, int rotation)
{
    // The type is tested first because it indexes the tables below. A type without a canon table
    // has just canon 0, and the rotation must be 0, 2, 4 or 6.
    if (!typeTable || type < FIRST_WORLD_TYPE || type >= NUM_TYPES)
        return false;
    if (rotation < 0 || rotation > 6 || (rotation & 1))
        return false;
    int count = 0;
    const Canon* table = canonTableOf(type, &count);
    if (!table)
        return canon == 0;
    return canon >= 0 && canon < count;
}

// Answers from the most direct source to the loosest: deck, technology, pieces open to everyone,
// and last a guess from the price when the player's deck is not known here. An empty deck of a
// remote player counts as unknown, while the local player's deck is always taken as it is.
bool playerMayBuild(int player, int type)
{
    Player* p = getPlayer(player);
    if (!p)
        return false;
    Deck* d = getDeck(player);
    if (d && d->contains(type))
        return true;
    const VeltType& t = typeOf(type);
    if (t.techBit >= 0 && getTechBit(p->coreData, t.techBit))
        return true;
    // Bridge pieces come from the bridge grid every player holds; they cost
    // nothing, and the placement test still asks for the player's own ground
    // and a producer that reaches it.
    if ((t.genus & gBRIDGE) && type == TYPE_BRIDGE)
        return true;
    // Temples, the dais and outposts are no pieces of a deck: every priest
    // offers them in its Construct menu, and the priest builds them.
    if ((t.genus & (gVORTEX | gDAIS)) || type == TYPE_OUTPOST)
        return true;
    // A player of another machine logs in with a fort image that carries no
    // deck: there only its technologies can be judged.  A type that needs
    // none is open to it when it has a price: what costs nothing (islands,
    // residences, priests, effects) is the game's own to place.
    bool deckKnown = isLocal(player) || (d && d->totalEntries > 0);
    return !deckKnown && t.techBit < 0 && t.cost > 0;
}

// ------------------------------------------------------------ client side

void predictAndRequest(int type, float x, float y, int canon, int rotation, int extra)
{
    // Shows the piece at once and only then asks for it. The squids made here have client sids and
    // stand as under construction until the server's announcement or refusal removes them. Nothing
    // is charged here, since realizePlacedPieces charges only for other players' pieces.
    if (!validPlacementArgs(type, canon, rotation) || !onBoard(x) || !onBoard(y))
        return;
    const VeltType& t = typeOf(type);
    int me = myPlayerId();
    Cell cells[MAX_CANON_CELLS];
    int n = walkCanon(type, x, y, canon, rotation, cells);
    int sids[MAX_CANON_CELLS] = {};
    int made = 0;
    for (int k = 0; k < n; ++k) {
        Squid* s = createSquid(type, ALLOC_CLIENT);
        // When no more squids can be had, fewer pieces are shown but the request still goes out in
        // full.
        if (!s)
            break;
        sids[made++] = s->getSid();
    }
    // Adding 0.9999 before the cut rounds up to the next cell: 10.0 stays 10 and 10.5 becomes 11.
    // Without ground there, a sky piece is predicted under the building, as placePiece does on the
    // server.
    if ((t.typeFlags & TYPE_FLAG_CREATES_ISLAND) && !(spotAt((int)(x + 0.9999f), (int)(y + 0.9999f)) & SPOT_ISLAND)) {
        const VeltType& island = typeOf(TYPE_ISLAND);
        // Shifts the origin by the island's own footprint: with a footX of 3, x = 10 gives 8.
        float nx = x + 1 - island.footX, ny = y + 1 - island.footY;
        Cell sky[MAX_CANON_CELLS];
        int m = walkCanon(TYPE_NO_ISLAND, nx, ny, 0, 0, sky);
        int skySids[MAX_CANON_CELLS] = {};
        int got = 0;
        for (int k = 0; k < m; ++k)
            if (Squid* s = createSquid(TYPE_NO_ISLAND, ALLOC_CLIENT))
                skySids[got++] = s->getSid();
        realizePlacedPieces(TYPE_NO_ISLAND, nx, ny, 0, 0, me, got, skySids, true, 0);
    }
    realizePlacedPieces(type, x, y, canon, rotation, me, made, sids, true, extra);
    if ((t.typeFlags & TYPE_FLAG_NEEDS_PRODUCER) && made > 0)
        startDelivery(me, sids[0], 0);
    uint8_t z[BUILD_REQUEST_LENGTH];
    memset(z, 0, sizeof z);
    Zacket::initHeader(ZBuildRequest, BUILD_REQUEST_LENGTH, 1, 0, z);
    z[4] = (uint8_t)type;
    putF32(z + 5, x);
    putF32(z + 9, y);
    put16(z + 13, (uint32_t)canon);
    z[15] = (uint8_t)rotation;
    z[16] = (uint8_t)extra;
    // With the server role the request takes no network trip but meets the same checks as one from
    // another machine.
    if (holdsServerRole())
        handleBuildRequest(GAME_SERVER_ID, z, sizeof z);
    else
        send(GAME_SERVER_ID, z);
}

void placeHeldPiece(int holderSid, float x, float y, int canon, int rotation)
{
    if (holderSid <= 0 || holderSid >= numSquids || squidAt(holderSid)->isFree() ||
        squidAt(holderSid)->getType() != TYPE_CONTENT_FORM)
        return;
    ContentForm* holder = static_cast<ContentForm*>(squidAt(holderSid));
    // Everything needed from the holder is read before destroy, after which the form must not be
    // used.
    int type = holder->getContentType();
    int value = holder->getValue();
    int listFlags = holder->getListFlags();
    int container = holder->isContained() ? holder->getParentSid() : 0;
    holder->destroy(0);
    // A supply that never runs dry gets the dropped piece back at once.
    if ((listFlags & CFF_TELEPORT) && container)
        addDroppedContent(type, listFlags, container, value);
    predictAndRequest(type, x, y, canon, rotation, value);
}

void handlePiecePlaced(int linkId, const uint8_t* z, size_t size)
{
    const char* name = "handlePiecePlaced";
    if (!z || size < (size_t)PIECE_PLACED_FIXED_LENGTH) {
        drop(name, "short", linkId);
        return;
    }
    int count = z[26];
    // The length has to fit the sid count exactly, two bytes for each sid after the fixed part,
    // and the count has to fit the local array before any sid is read.
    if (count == 255 || Zacket::length(z) != PIECE_PLACED_FIXED_LENGTH + 2 * count ||
        size < (size_t)(PIECE_PLACED_FIXED_LENGTH + 2 * count) || count >= MAX_SIDS) {
        drop(name, "bad length or sid count", linkId);
        return;
    }
    if (holdsServerRole() || linkId != GAME_SERVER_ID) {
        drop(name, "a placement comes only from the game server", linkId);
        return;
    }
    int type = z[4], canon = z[13], rotation = z[14], owner = z[15], flags = z[16], extra = z[17];
    float x = getF32(z + 5), y = getF32(z + 9);
    double startTime = getF64(z + 18);
    if (!validPlacementArgs(type, canon, rotation) || !isPlayer(owner) || !onBoard(x) || !onBoard(y) ||
        !std::isfinite(startTime)) {
        drop(name, "type, canon, rotation, owner or place out of range", linkId);
        return;
    }
    int sids[MAX_SIDS] = {};
    for (int k = 0; k < count; ++k) {
        sids[k] = (int)get16(z + 27 + 2 * k);
        // Every sid is checked before anything is applied, so a bad one leaves no half-placed
        // piece. The sid must be free here, because takeSquid will claim that same number.
        if (sids[k] < FIRST_SERVER_SID || sids[k] >= numSquids || !squidAt(sids[k])->isFree()) {
            drop(name, "a sid outside the server range or in use", linkId);
            return;
        }
    }
    applyPiecePlaced(type, x, y, canon, rotation, owner, flags, extra, startTime, count, sids);
}

// ------------------------------------------------------------ game server

void handleBuildRequest(int linkId, const uint8_t* z, size_t size)
{
    const char* name = "handleBuildRequest";
    if (!z || size < (size_t)BUILD_REQUEST_LENGTH || Zacket::length(z) != BUILD_REQUEST_LENGTH) {
        drop(name, "bad length", linkId);
        return;
    }
    if (!boss) {
        drop(name, "not the game server", linkId);
        return;
    }
    // The player comes from the link, not from the zacket, so a request cannot be made in another
    // player's name.
    int sender = playerOfLink(linkId);
    if (!isPlayer(sender)) {
        drop(name, "no player on this link", linkId);
        return;
    }
    int type = z[4];
    float x = getF32(z + 5), y = getF32(z + 9);
    int canon = (int)get16(z + 13), rotation = z[15], extra = z[16];
    if (!validPlacementArgs(type, canon, rotation)) {
        drop(name, "type, canon or rotation out of range", linkId);
        return;
    }
    if (!onBoard(x) || !onBoard(y)) {
        drop(name, "place off the board", linkId);
        return;
    }
    // From here on a refusal answers the sender with a refund and the removal of the provisional
    // pieces. The malformed requests above are only traced, as their fields cannot be relied on.
    if (!inSingle && isUnitExcluded(globalBattleOptions, type)) {
        drop(name, "a type excluded from this battle", linkId);
        refuseBuild(type, sender, x, y, canon, rotation);
        return;
    }
    if (!inSingle && !playerMayBuild(sender, type)) {
        drop(name, "a type outside the player's deck and technologies", linkId);
        refuseBuild(type, sender, x, y, canon, rotation);
        return;
    }
    // The server's own player is left out, since its price was paid at the cursor. For the others
    // the server's count of their money decides, and reportBuildCheat sends the refusal.
    if (!inSingle && !isLocal(sender) && typeOf(type).cost > getMoney(sender)) {
        drop(name, "a price the player cannot pay", linkId);
        reportBuildCheat(type, sender, x, y, canon, rotation);
        return;
    }
    // The sender's cursor asked the same: a request whose mana the sender's
    // sources do not reach is refused and refunded like any bad place.
    if (!inSingle && !ManaString().coversType(x, y, type, sender)) {
        drop(name, "Energy not satisfied", linkId);
        refuseBuild(type, sender, x, y, canon, rotation);
        return;
    }
    // A refusal the sender's cursor could not foresee (the board of the
    // game server differs, or no producer's ground reaches the place) is
    // said in the trace, as every other refusal is.
    if (!placePiece(type, x, y, sender, canon, rotation, 0, 0.0, extra)) {
        drop(name, "no room for the piece there, or no producer of the player reaches it", linkId);
        refuseBuild(type, sender, x, y, canon, rotation);
    }
}

bool placePiece(int type, float x, float y, int player, int canon, int rotation, int flags, double startTime,
                int extra)
{
    if (!validPlacementArgs(type, canon, rotation) || !onBoard(x) || !onBoard(y))
        return false;
    // In fort mode the piece goes to the local player whoever was named, and this has to come
    // before the player is tested.
    if (inFortMode)
        player = myPlayerId();
    if (!isPlayer(player))
        return false;
    const VeltType& t = typeOf(type);
    // The owner pays once, when the pieces are realized: a build the owner's
    // money does not cover is refused before anything is created.
    if (!inSingle && !isLocal(player) && t.cost != 0 && t.cost > getMoney(player))
        return false;
    if (!t.canPlaceAt(canon, x, y, rotation, player, 0))
        return false;
    Cell cells[MAX_CANON_CELLS];
    int n = walkCanon(type, x, y, canon, rotation, cells);
    // Looks for pieces still under construction in the footprint, on top of what canPlaceAt
    // decided. One of them blocks the placement unless it has the same type, owner and exact
    // position; sky pieces are passed over, as they are the ground being made for a building.
    for (int k = 0; k < n; ++k) {
        BoardRect r;
        t.getFootprintRect(&r, cells[k].x, cells[k].y, 0);
        SquidFinder f;
        for (f.init((int)r.x0, (int)r.y0, (int)std::ceil(r.x1), (int)std::ceil(r.y1)); f.sid; f.next()) {
            Squid* s = squidAt(f.sid);
            if (s->isFree() || s->isDead() || !underConstruction(s) || s->getType() == TYPE_NO_ISLAND)
                continue;
            if (s->getType() != type || s->playerId != player || s->x != cells[k].x || s->y != cells[k].y)
                return false;
        }
    }
    // Units are moved out before the piece is realized, while the placement can still fail below.
    if (t.genus & pushAsideGenus)
        pushUnitsAside(x, y, type);
    bool skyPlaced = false;
    if (t.typeFlags & TYPE_FLAG_CREATES_ISLAND) {
        BoardRect r;
        t.getFootprintRect(&r, x, y, 0);
        int under = sidAtCell((int)(x + 0.9999f), (int)(y + 0.9999f));
        bool noGround = (spotFlagsAndInRect((int)r.x0, (int)r.y0, (int)std::ceil(r.x1), (int)std::ceil(r.y1)) &
                         SPOT_ISLAND) == 0;
        // The sky piece is announced before the building, so that the ground is there when the
        // building arrives. It is also needed where the ground under the building is itself
        // unfinished.
        if (noGround || (under && underConstruction(squidAt(under)))) {
            const VeltType& island = typeOf(TYPE_ISLAND);
            skyPlaced = broadcastPlacedPiece(TYPE_NO_ISLAND, x + 1 - island.footX, y + 1 - island.footY, player, 0,
                                             0, 0, 0.0, 0);
        }
    }
    if (broadcastPlacedPiece(type, x, y, player, canon, rotation, flags, startTime, extra))
        return true;
    // The sky piece is already out on the clients when the building fails, so the island is
    // dropped there quietly to finish it off.
    if ((t.typeFlags & TYPE_FLAG_CREATES_ISLAND) && skyPlaced)
        islandDrop(x, y, pfQUIET_DROP, player);
    return false;
}

bool broadcastPlacedPiece(int type, float x, float y, int player, int canon, int rotation, int flags,
                          double startTime, int extra)
{
    const VeltType& t = typeOf(type);
    // Tested before any squid is created, so a refusal here leaves nothing to clean up. Whole
    // pieces, such as a carrier's load, need no producer.
    if ((t.typeFlags & TYPE_FLAG_NEEDS_PRODUCER) && !(flags & PLACED_WHOLE) && !noProducerNeeded &&
        !findProducerFor(player, type, x, y))
        return false;
    Cell cells[MAX_CANON_CELLS];
    int n = walkCanon(type, x, y, canon, rotation, cells);
    int sids[MAX_SIDS] = {};
    int count = 0;
    for (int k = 0; k < n; ++k) {
        Squid* s = createSquid(type, ALLOC_SERVER);
        if (!s)
            break;
        sids[count++] = s->getSid();
        // Stops when the sid array is full; the next write would go past its end.
        if (!(count < MAX_SIDS)) {
            assertFailed("sidCount < MAX_SIDS", __FILE__, __LINE__);
            break;
        }
    }
    if (count == 0)
        return false;
    uint8_t z[PIECE_PLACED_FIXED_LENGTH + 2 * MAX_SIDS];
    int length = PIECE_PLACED_FIXED_LENGTH + 2 * count;
    Zacket::initHeader(ZPiecePlaced, length, 1, length, z);
    z[4] = (uint8_t)type;
    putF32(z + 5, x);
    putF32(z + 9, y);
    z[13] = (uint8_t)canon;
    z[14] = (uint8_t)rotation;
    z[15] = (uint8_t)player;
    z[16] = (uint8_t)flags;
    z[17] = (uint8_t)extra;
    putF64(z + 18, startTime);
    z[26] = (uint8_t)count;
    for (int k = 0; k < count; ++k)
        put16(z + 27 + 2 * k, (uint32_t)sids[k]);
    // Announced before it is applied here: applying may start a build whose state goes to the
    // clients, and handleConstructionState drops a state whose piece it does not know.
    broadcast(z);
    applyPiecePlaced(type, x, y, canon, rotation, player, flags, extra, startTime, count, sids);
    // A replayed recording waits for this placement.
    if (replaying && count > 0)
        replayPlacementDone(sids[0]);
    return true;
}

// ------------------------------------------------------------ shared steps

void realizePlacedPieces(int type, float x, float y, int canon, int rotation, int owner, int count,
                         const int* sids, bool building, int extra)
{
    if (owner == GAME_SERVER_ID) {
        assertFailed("playerId != GAME_SERVER_ID", __FILE__, __LINE__);
        return;
    }
    const VeltType& t = typeOf(type);
    // The local player paid at the cursor, so just the other players are charged. Either branch
    // takes the price: on a client that finds the money short, reportBuildCheat makes the charge
    // itself.
    if (!isLocal(owner) && !inSingle && isPlayer(owner) && t.cost != 0) {
        if (!boss && t.cost > getMoney(owner))
            reportBuildCheat(type, owner, x, y, canon, rotation);
        else
            changeMoney(owner, -t.cost);
    }
    Cell cells[MAX_CANON_CELLS];
    int n = walkCanon(type, x, y, canon, rotation, cells);
    for (int k = 0; k < n && k < count; ++k) {
        int sid = sids[k];
        // The server and the owner of a provisional piece created their squids beforehand. A
        // client that gets an announcement takes the squid under the server's number instead.
        Squid* s = (server || isClientSid(sid)) ? squidAt(sid) : takeSquid(type, sid);
        if (!s || !s->isVoid()) {
            assertFailed("isVoid()", __FILE__, __LINE__);
            continue;
        }
        MainSquid* m = static_cast<MainSquid*>(s);
        if (building)
            m->displayFlags |= DF_ABSTRACT;
        else
            m->displayFlags &= (uint8_t)~DF_ABSTRACT;
        // A piece being built starts at 0 hit points and is raised by ConstructionProcess::run; a
        // whole one starts full.
        if (t.typeFlags & TYPE_FLAG_HAS_HIT_POINTS)
            m->setHitPoints(building ? 0 : m->getMaxHitPoints());
        int frame = cells[k].frame;
        if (type == TYPE_BRIDGE && t.frames && frame >= 0 && frame < t.numFrames) {
            // Picks a bridge frame with the same two connector letters whose flag bits 0x60 match
            // the extra value: 1 asks for 0x20, 3 for 0x40, anything else for 0. The letters must
            // not change, or the bridge would connect on other sides. If no frame fits, the
            // canon's frame stays.
            int want = extra == 1 ? 0x20 : extra == 3 ? 0x40 : 0;
            char seq = t.frames[frame].sequence, ori = t.frames[frame].orientation;
            for (int f = 0; f < t.numFrames; ++f)
                if (t.frames[f].sequence == seq && t.frames[f].orientation == ori &&
                    (t.frames[f].flags & 0x60) == want) {
                    frame = f;
                    break;
                }
        }
        m->frame = (uint8_t)(frame < 0 ? 0 : frame);
        int q = canon;
        if (type == TYPE_NO_ISLAND && cells[k].x == x && cells[k].y == y)
            q = NOISLAND_ORIGIN_Q;
        if (type == TYPE_BRIDGE) {
            // Bits 3 to 6 of q hold the level. With canon 5 and extra 1 the level is 4, so q
            // becomes 5 | 32 = 37.
            int level = (extra == 1 || cells[k].sequence > 'K') ? 4 : 0;
            q = (q & ~0x78) | (level << 3);
        }
        m->setQ(q);
        m->setPlayerId(owner);
        // The pop comes last, when owner, frame, q and hit points are all set.
        m->popAt(cells[k].x, cells[k].y, building ? 2u : (uint32_t)(pfFIRST_POP | pfDONT_TRANSMIT));
    }
}

// Gives back whole units only, so a cost of 12.75 refunds 12. The charged argument tells whether
// this machine took the price: if so, its own count is put right first, and then the player's
// machine is told to credit itself.
void refundBuildCost(int type, int player, bool charged)
{
    int cost = (int)std::trunc(typeOf(type).cost);
    if (!isPlayer(player))
        return;
    bool localHere = isLocal(player) && playerIdKnown;
    // Only a charge this machine made is given back on this machine.
    if (charged && !localHere)
        credit(player, (float)cost);
    if (cost <= 0)
        return;
    uint8_t z[SEND_BUCKS_LENGTH];
    Zacket::initHeader(ZSendBucks, SEND_BUCKS_LENGTH, 1, 0, z);
    z[4] = (uint8_t)player;
    z[5] = (uint8_t)player;
    // Marked as a refund, so that the recipient's handleSendBucks credits the amount without
    // taking it from a sender.
    z[6] = 1;
    put32(z + 7, (uint32_t)cost);
    if (isLocal(player) && holdsServerRole())
        credit(player, (float)cost);  // the loop-back link of this machine's own player
    else
        send(player, z);
}

void refuseBuild(int type, int player, float x, float y, int canon, int rotation)
{
    // The refused request was never charged here; the sender paid at its
    // cursor and gets that back.
    refundBuildCost(type, player, false);
    uint8_t z[BUILD_REFUSED_LENGTH];
    Zacket::initHeader(ZBuildRefused, BUILD_REFUSED_LENGTH, 1, 0, z);
    putF32(z + 4, x);
    putF32(z + 8, y);
    z[12] = (uint8_t)type;
    z[13] = (uint8_t)canon;
    z[14] = (uint8_t)rotation;
    if (isLocal(player) && holdsServerRole())
        removeRefusedPieces(type, x, y, canon, rotation);
    else
        send(player, z);
}

void reportBuildCheat(int type, int player, float x, float y, int canon, int rotation)
{
    Player* p = getPlayer(player);
    if (!p)
        return;
    // Read before the mark is set, so the other players hear of it just once.
    bool first = !p->isCheater();
    p->setCheater(true);
    char page[80];
    if (boss) {
        if (first) {
            snprintf(page, sizeof page, "ClientCheated(%s)", p->name);
            sendTellToOthers(player, page);
        }
        sendTell(player, "ServerThinksYouCheated");
        // A call made with NO_PLACE, or for a money transfer, ends here without a refusal; a real
        // place gets the refund and the removal of its provisional pieces.
        if (x > 0 && x < 256 && y > 0 && y < 256)
            refuseBuild(type, player, x, y, canon, rotation);
    } else {
        // Takes the price that realizePlacedPieces left to this call, so the count of that
        // player's money follows the server's.
        changeMoney(player, -typeOf(type).cost);
        if (first) {
            snprintf(page, sizeof page, "ServerCheated(%s)", p->name);
            playerTell(page);
        }
    }
}

// ------------------------------------------------------------ money between players

void sendBucks(int recipient, int amount)
{
    int me = myPlayerId();
    if (!isPlayer(recipient) || amount <= 0 || recipient == me)
        return;
    // The sender's own count is lowered here and skipped in handleSendBucks, which takes from a
    // sender only on other machines.
    changeMoney(me, -(float)amount);
    uint8_t z[SEND_BUCKS_LENGTH];
    Zacket::initHeader(ZSendBucks, SEND_BUCKS_LENGTH, 1, 0, z);
    z[4] = (uint8_t)recipient;
    z[5] = (uint8_t)me;
    z[6] = 0;
    put32(z + 7, (uint32_t)amount);
    if (holdsServerRole())
        handleSendBucks(GAME_SERVER_ID, z, sizeof z);
    else
        send(GAME_SERVER_ID, z);
}

void handleSendBucks(int linkId, const uint8_t* z, size_t size)
{
    const char* name = "handleSendBucks";
    if (!z || size < (size_t)SEND_BUCKS_LENGTH || Zacket::length(z) != SEND_BUCKS_LENGTH) {
        drop(name, "bad length", linkId);
        return;
    }
    int recipient = z[4], sender = z[5], refund = z[6];
    // Read as signed, so anything above 2147483647 turns negative and is refused below.
    int amount = (int32_t)get32(z + 7);
    if (!isPlayer(recipient) || !isPlayer(sender) || amount < 0 || refund > 1) {
        drop(name, "player, flag or amount out of range", linkId);
        return;
    }
    int me = myPlayerId();
    if (holdsServerRole()) {
        int from = playerOfLink(linkId);
        if (from == 0 || from != sender) {
            drop(name, "the sender is not the player of the link", linkId);
            return;
        }
        if (refund) {
            drop(name, "a refund is the game server's to give", linkId);
            return;
        }
        // The server's own player was already debited in sendBucks, so comparing its remaining
        // money would refuse a transfer it could pay.
        if (sender != me && (float)amount > getMoney(sender)) {
            reportBuildCheat(0, sender, NO_PLACE, NO_PLACE, 0, 0);
            return;
        }
    } else if (linkId != GAME_SERVER_ID) {
        drop(name, "money comes only through the game server", linkId);
        return;
    }
    // When player 2 sends 100 to player 3, machine 2 debited itself in sendBucks and now only
    // credits 3; the server and the others do both. All counts of the two players then agree.
    if (!refund && sender != me)
        changeMoney(sender, -(float)amount);
    credit(recipient, (float)amount);
    if (recipient == me && !refund)
        playerStatusNotice(4, recipient, 1, sender);
    // Passed on after the checks, so the clients see only transfers the server accepted.
    if (holdsServerRole())
        broadcast(z);
}

// ------------------------------------------------------------ carrier drop

void handleCarrierDrop(int linkId, const uint8_t* z, size_t size)
{
    const char* name = "handleCarrierDrop";
    if (!z || size < (size_t)CARRIER_DROP_LENGTH || Zacket::length(z) != CARRIER_DROP_LENGTH) {
        drop(name, "bad length", linkId);
        return;
    }
    if (!server) {
        drop(name, "not the game server", linkId);
        return;
    }
    int sender = playerOfLink(linkId);
    MainSquid* carrier = livePiece((int)get16(z + 4));
    int contentSid = (int)get16(z + 6);
    // The carrier has to belong to the player of the link, and the content has to sit directly
    // inside that carrier; otherwise a player could drop another's load.
    if (!carrier || !isPlayer(sender) || carrier->playerId != sender) {
        drop(name, "not a carrier of the sender", linkId);
        return;
    }
    if (contentSid <= 0 || contentSid >= numSquids) {
        drop(name, "content sid outside the squid list", linkId);
        return;
    }
    Squid* c = squidAt(contentSid);
    if (c->isFree() || c->isDead() || c->isVoid() || c->getType() != TYPE_CONTENT_FORM || !c->isContained() ||
        c->getParentSid() != carrier->getSid()) {
        drop(name, "the content is not inside the carrier", linkId);
        return;
    }
    ContentForm* content = static_cast<ContentForm*>(c);
    int type = content->getContentType();
    if (type < FIRST_WORLD_TYPE || type >= NUM_TYPES) {
        drop(name, "the content is a form or process type", linkId);
        return;
    }
    float x = carrier->x, y = carrier->y;
    // The point starts at the carrier's own position and is moved by carrierDropPoint; when it
    // finds none, the load stays aboard.
    if (!carrierDropPoint(carrier->getSid(), type, &x, &y))
        return;
    if (!onBoard(x) || !onBoard(y))
        return;
    x = std::trunc(x);
    y = std::trunc(y);
    if (typeOf(type).genus & gBOMB) {
        int owner = carrier->playerId;
        if (owner != myPlayerId() && typeOf(type).cost > getMoney(owner))
            reportBuildCheat(type, owner, NO_PLACE, NO_PLACE, 0, 0);
        int csid = carrier->getSid();
        // The walk is stopped before the drop timer starts, then the carrier is taken off and put
        // back on the board before the bomb is placed.
        if (int pathType = pathProcessTypeFor(carrier->getType()))
            killProcesses(csid, pathType);
        startDropTimer(csid, 5.0f);
        carrier->unpop(0);
        carrier->pop(0);
        placeBomb(type, x, y, owner, csid);
        return;
    }
    int canon = content->getQ();
    // A q that is no canon of this type falls back to the first canon instead of failing the drop.
    if (!validPlacementArgs(type, canon, 0))
        canon = 0;
    // The load is destroyed only after the piece stands, so a refused drop leaves it in the
    // carrier.
    if (placePiece(type, x, y, carrier->playerId, canon, 0, PLACED_WHOLE, 0.0, 0))
        content->destroy(0);
}

// ------------------------------------------------------------ build process

ConstructionProcess* constructionOf(int sid)
{
    // Goes from the piece to its form squid and from there to the process; null at any step means
    // that no build is running.
    int form = findProcess(sid, constructionProcessType, 0, 0);
    if (!form || !processSquidServices.formPid)
        return nullptr;
    return dynamic_cast<ConstructionProcess*>(Kernel::getProcess(processSquidServices.formPid(form)));
}

int ConstructionProcess::pack(uint8_t* z, int withParent, int full)
{
    // The mask tells which fields follow byte 9: 1 the piece, 2 the start, 4 the end, 8 the spare
    // byte. A new end alone takes 9 + 8 = 17 bytes, a full state 30. Without the parent, bit 1 is
    // cleared even in a full state.
    uint8_t mask = full ? 0xFF : dirty;
    if (!withParent)
        mask &= (uint8_t)~1;
    int p = 9;
    if (mask & 1) {
        put32(z + p, (uint32_t)attachToSid);
        p += 4;
    }
    if (mask & 2) {
        putF64(z + p, startTime);
        p += 8;
    }
    if (mask & 4) {
        putF64(z + p, endTime);
        p += 8;
    }
    if (mask & 8)
        z[p++] = spare;
    // The header is written last, because the length is known only after the fields.
    Zacket::initHeader(ZConstructionProcessData, p, 1, 0, z);
    put32(z + 4, (uint32_t)formSid);
    z[8] = mask;
    return p;
}

void ConstructionProcess::transmitState()
{
    // Clients hold copies and send nothing. A dirty value of 0xFF stands for the full state with
    // the piece's sid, anything less for an update.
    if (!boss || !dirty)
        return;
    uint8_t z[CONSTRUCTION_STATE_MAX_LENGTH];
    pack(z, dirty == 0xFF, dirty == 0xFF);
    broadcast(z);
    dirty = 0;
}

void ConstructionProcess::run()
{
    MainSquid* m = livePiece(attachToSid);
    if (!m) {
        kill(0);
        return;
    }
    int maxHp = m->getMaxHitPoints();
    double span = endTime - startTime;
    double now = frameGameTime;
    // Hit points grow evenly with game time: 200 at most, started at 10 s and ending at 20 s,
    // gives 60 at 13 s. A span of zero or less counts as finished, which also avoids the division.
    int target = span > 0 ? (int)std::trunc(maxHp * (now - startTime) / span) : maxHp;
    if (quickBuild || (quickVortex && (m->getGenus() & gVORTEX)))
        target = maxHp;
    // Game time may lie before the start or past the end, so the value is held between 0 and the
    // maximum.
    target = target < 0 ? 0 : target > maxHp ? maxHp : target;
    m->setHitPoints(target);
    m->registerDisplayDirty();
    // The server ends the build at full hit points. A client waits until the piece is no longer
    // marked as under construction.
    if (!underConstruction(m) || (boss && target >= maxHp))
        kill(0);
}

void ConstructionProcess::onKill(uint32_t)
{
    MainSquid* m = livePiece(attachToSid);
    if (!m)
        return;
    int sid = m->getSid();
    if (isLocal(m->playerId) && !isClientSid(sid))
        playSoundAt(m->x, m->y, "buildDone.wav");
    // Tested before the setHitPoints at the end, which would otherwise make the condition hold for
    // a build that was cut short.
    if (boss && sid >= FIRST_SERVER_SID && m->hitPoints == m->getMaxHitPoints() && underConstruction(m)) {
        float x = m->x, y = m->y;
        // The piece is taken off and popped again without the construction mark, so it comes back
        // as a finished one. Its position is kept in x and y across the unpop.
        m->unpop(pfDONT_TRANSMIT);
        m->displayFlags &= (uint8_t)~DF_ABSTRACT;
        m->popAt(x, y, pfFIRST_POP | pfSERVER_POP);
        if (m->getGenus() & pushAsideGenus)
            pushUnitsAside(x, y, m->getType());
    }
    if (!m->isDead() && !m->isFree() && m->getType() != TYPE_DAIS)
        m->setHitPoints(m->getMaxHitPoints());
}

void startConstruction(int sid, double seconds)
{
    if (!livePiece(sid))
        return;
    ConstructionProcess* p = new ConstructionProcess;
    // Set before init, because the form's first pop sends the state and has to name the piece.
    p->dirty = 0xFF;
    p->startTime = frameGameTime;
    // Zero asks for the default duration; applyPiecePlaced relies on this for pieces that get no
    // delivery.
    if (seconds == 0)
        seconds = DEFAULT_BUILD_SECONDS;
    p->endTime = p->startTime + seconds;
    // The game server's form takes a sid of the replicated range, since its
    // state goes to every client under that sid; a client's own build (a
    // delivery) stays in the client range.
    uint32_t popFlags = boss ? 0u : (uint32_t)pfCLIENT_POP;
    if (!p->init(constructionProcessType, sid, 0, popFlags)) {
        return;
    }
    // The form's first pop on the game server sent the full state to the
    // clients: a second full state would name the piece again.
    p->dirty = 0;
    if (seconds > 1.0)
        playSoundAt(mainSquidAt(sid)->x, mainSquidAt(sid)->y, "vellBuild.wav");
}

void extendConstruction(int formSid, int)
{
    if (formSid <= 0 || formSid >= numSquids || !processSquidServices.formPid)
        return;
    auto* p = dynamic_cast<ConstructionProcess*>(Kernel::getProcess(processSquidServices.formPid(formSid)));
    if (!p)
        return;
    // The end is counted from now while the start stays, so progress is measured anew: 10 s after
    // the start, the built share becomes 10 / (10 + DEFAULT_BUILD_SECONDS).
    p->endTime = frameGameTime + DEFAULT_BUILD_SECONDS;
    // Only the end time goes out, to clients that already know the form.
    p->dirty |= 4;
    p->transmitState();
}

void handleConstructionState(int linkId, const uint8_t* z, size_t size)
{
    const char* name = "handleConstructionState";
    if (!z || size < 9 || (size_t)Zacket::length(z) > size) {
        drop(name, "short", linkId);
        return;
    }
    if (holdsServerRole() || linkId != GAME_SERVER_ID) {
        drop(name, "build state comes only from the game server", linkId);
        return;
    }
    int formSid = (int)get32(z + 4);
    uint8_t mask = z[8];
    // Checked before the fields are read, so the offsets below stay inside the zacket.
    if (Zacket::length(z) != constructionStateLength(mask)) {
        drop(name, "length does not match the mask", linkId);
        return;
    }
    if (formSid < FIRST_SERVER_SID || formSid >= numSquids) {
        drop(name, "form sid outside the replicated range", linkId);
        return;
    }
    int p = 9;
    int attach = 0;
    double start = 0, end = 0;
    int spare = -1;
    if (mask & 1) {
        attach = (int)get32(z + p);
        p += 4;
    }
    if (mask & 2) {
        start = getF64(z + p);
        p += 8;
    }
    if (mask & 4) {
        end = getF64(z + p);
        p += 8;
    }
    if (mask & 8)
        spare = z[p];
    if (!std::isfinite(start) || !std::isfinite(end)) {
        drop(name, "time not finite", linkId);
        return;
    }
    Squid* form = squidAt(formSid);
    // A free form sid means a build that is new here, and it needs the full state because the
    // piece and both times are missing. The piece has to be announced already.
    if (form->isFree()) {
        if (mask != 0xFF) {
            drop(name, "a new build must come as a full state", linkId);
            return;
        }
        if (!livePiece(attach)) {
            drop(name, "no such piece", linkId);
            return;
        }
        ConstructionProcess* c = new ConstructionProcess;
        c->startTime = start;
        c->endTime = end;
        c->spare = (uint8_t)spare;
        c->dirty = 0;
        // Takes the server's form sid, so that later updates find this process.
        c->init(constructionProcessType, attach, formSid, pfCLIENT_POP);
        return;
    }
    // A known form keeps its piece. A second full state carries this bit and is dropped, which is
    // why startConstruction clears dirty after init.
    if (mask & 1) {
        drop(name, "an update names no piece", linkId);
        return;
    }
    auto* c = processSquidServices.formPid
                  ? dynamic_cast<ConstructionProcess*>(Kernel::getProcess(processSquidServices.formPid(formSid)))
                  : nullptr;
    if (!c) {
        drop(name, "no build under that form", linkId);
        return;
    }
    if (mask & 2)
        c->startTime = start;
    if (mask & 4)
        c->endTime = end;
    if (mask & 8)
        c->spare = (uint8_t)spare;
}

int constructionStateLength(int mask)
{
    // Has to match the fields pack writes: mask 4 gives 17 and mask 0xFF gives 30, as the higher
    // bits add nothing.
    return 9 + ((mask & 1) ? 4 : 0) + ((mask & 2) ? 8 : 0) + ((mask & 4) ? 8 : 0) + ((mask & 8) ? 1 : 0);
}

bool constructionStateFits(const uint8_t* z, size_t size)
{
    return z && size >= 9 && (size_t)Zacket::length(z) == size && Zacket::length(z) == constructionStateLength(z[8]);
}

// ------------------------------------------------------------ delivery and units

double startDelivery(int player, int sid, double)
{
    // Sends an effect from the producer's edge to the piece; when it arrives,
    // TeleportEffect::pathFinished starts the build. Without a live piece, a producer, a free
    // squid or a path, no effect remains and the answer is plain 5.0; otherwise it is the game
    // time plus 5.
    MainSquid* piece = livePiece(sid);
    if (!piece)
        return 5.0;
    int producer = findProducerFor(player, piece->getType(), piece->x, piece->y);
    MainSquid* from = livePiece(producer);
    if (!from)
        return 5.0;
    BoardRect r = piece->getFootprintRect();
    // The middle of the footprint's first row: corners at x 10 and 12 give 11. The effect looks
    // for the piece in the cell where it stops, so the target has to lie within the footprint.
    BoardCoord target{std::round((r.x0 + r.x1) / 2), std::round(r.y0)};
    BoardRect pr = from->getFootprintRect();
    uint32_t rule = (from->getGenus() & 0x50444200u) ? (0x50444200u | 1u) : 1u;
    BoardCoord start = pr.edgePointToward(target, (int)rule);
    // Made in the client range on every machine that shows the delivery, so it needs no
    // announcement.
    MainSquid* effect = static_cast<MainSquid*>(createSquid(TYPE_TELEPORT_EFFECT, ALLOC_CLIENT));
    if (!effect)
        return 5.0;
    effect->setPlayerId(player);
    effect->popAt(start.x, start.y, pfCLIENT_POP);
    if (!startPathProcess(effect->getSid(), target.x, target.y, 0, 0, 0, 0)) {
        effect->destroy(pfCLIENT_POP);
        return 5.0;
    }
    return frameGameTime + 5.0;
}

namespace {

bool isStandableCell(int x, int y)
{
    int f = spotAt(x, y);
    // Needs at least one of the bits 2 and 4, and bit 0x10 must be clear.
    return (f & (2 | 4)) && !(f & 0x10);
}

class TeleportEffect : public MainSquid {
public:
    int pathFinished(int, int) override
    {
        int cx = (int)(x + 0.9999f), cy = (int)(y + 0.9999f);
        bool built = false, provisional = false;
        int found[32];
        int n = 0;
        SquidFinder f;
        // The sids are collected first, because startConstruction adds squids while the finder
        // would still be walking the cell.
        for (f.init(cx, cy, cx, cy); f.sid && n < 32; f.next())
            found[n++] = f.sid;
        for (int i = 0; i < n; ++i) {
            Squid* s = squidAt(found[i]);
            if (s->isFree() || s->isDead() || !underConstruction(s) ||
                !(s->getTypeFlags() & TYPE_FLAG_NEEDS_PRODUCER))
                continue;
            // A provisional piece cannot be built: its final sid comes with the server's
            // announcement.
            if (::isClientSid(found[i])) {
                provisional = true;
                continue;
            }
            startConstruction(found[i], DELIVERY_BUILD_SECONDS);
            built = true;
        }
        // Ends when a build was started or nothing here is waited for. With only a provisional
        // piece in the cell the effect lingers until the server has answered.
        if (built || !provisional) {
            destroy(pfCLIENT_POP);
            return pathALREADY_DEAD;
        }
        return pathLINGER;
    }
    bool isSaveable() override { return false; }
};
// Squids live in slots of one size, so this class cannot take fields of its own.
static_assert(sizeof(TeleportEffect) == SQUID_SLOT_SIZE);

}  // namespace

void pushUnitsAside(float x, float y, int type)
{
    const VeltType& t = typeOf(type);
    BoardRect r;
    t.getFootprintRect(&r, x, y, 0);
    // A footprint of at least 3 by 3 loses one cell on each side, so units on its rim stay: x from
    // 10 to 12 leaves just 11.
    if (r.x1 - r.x0 + 1 >= 3 && r.y1 - r.y0 + 1 >= 3) {
        r.x0 += 1;
        r.y0 += 1;
        r.x1 -= 1;
        r.y1 -= 1;
    }
    // Collected before the first move, since popping a unit elsewhere changes what the finder
    // walks over. At most 64 units are moved.
    int units[64];
    int n = 0;
    SquidFinder f;
    for (f.init((int)r.x0, (int)r.y0, (int)std::ceil(r.x1), (int)std::ceil(r.y1)); f.sid && n < 64; f.next())
        if (!squidAt(f.sid)->isFree() && (squidAt(f.sid)->getGenus() & (gWALKER | gPRIEST)))
            units[n++] = f.sid;
    int tx = (int)std::trunc(x), ty = (int)std::trunc(y);
    for (int i = 0; i < n; ++i) {
        MainSquid* u = livePiece(units[i]);
        if (!u)
            continue;
        int fx = -1, fy = -1;
        if (u->getType() == TYPE_PRIEST) {
            // A priest is first offered the cell before the middle of the piece: with a footX of 3
            // at (20, 30) that is (19, 31).
            int px = (int)std::trunc(x + (1 - t.footX) / 2.0f), py = (int)std::trunc(y + 1);
            if (isStandableCell(px, py))
                fx = px, fy = py;
        }
        // A negative fx means that no cell is found yet, and it ends all four loops at the first
        // hit. For a footX of 3 at (20, 30) the search takes rows 31 and 32 from column 20 down to
        // 17, then columns 21 and 22 from row 30 backwards.
        for (int row = ty + 1; fx < 0 && row <= ty + 2; ++row)
            for (int col = tx; fx < 0 && col >= tx - t.footX; --col)
                if (isStandableCell(col, row))
                    fx = col, fy = row;
        for (int col = tx + 1; fx < 0 && col <= tx + 2; ++col)
            for (int row = ty; fx < 0 && row >= ty - t.footY; --row)
                if (isStandableCell(col, row))
                    fx = col, fy = row;
        // With no free cell nearby the unit stays where it is.
        if (fx < 0)
            continue;
        killProcesses(u->getSid(), 0);
        u->unpop(pfDONT_TRANSMIT);
        u->popAt((float)fx, (float)fy, pfDONT_TRANSMIT);
    }
}

// ------------------------------------------------------------ start-up

void registerConstructionZackets()
{
    registerZacketHandler(ZBuildRequest, 1, handleBuildRequest);
    registerZacketHandler(ZPiecePlaced, 1, handlePiecePlaced);
    registerZacketHandler(ZCarrierDrop, 1, handleCarrierDrop);
    registerZacketHandler(ZSendBucks, 1, handleSendBucks);
    // The build state varies in length with its mask, so it registers a check of its own; the
    // other handlers test their lengths themselves.
    registerZacketHandler(ZConstructionProcessData, 1, handleConstructionState, constructionStateFits);
}

void installConstruction()
{
    // Has to run before the first placement: besides the handlers it registers the effect's
    // factory, which startDelivery needs in order to create a TeleportEffect with its own
    // pathFinished.
    registerConstructionZackets();
    registerTypeFactory(TYPE_TELEPORT_EFFECT, squidFactory<TeleportEffect>);
    damageableServices.startConstruction = [](int sid, float seconds) { startConstruction(sid, seconds); };
    // The piece cursor drops onto the board through the build request.
    cursorServices.placeHeldPiece = placeHeldPiece;
}
