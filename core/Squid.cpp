/*
 * Keeps the game's squids in one block of equal slots, where a squid's sid is its slot index, and
 * runs their life from allocation to release. createSquid takes a sid from a free list, puts the
 * type's class into the slot and calls init; takeSquid does the like for a sid chosen by the
 * server. destroy runs the hooks, the contents, the network notice and the removal from the board
 * in a fixed order before freeSid recycles the slot. MainSquid adds owner, damage, graphs, counts
 * and menus, reaching the rest of the game mostly through optional squidServices callbacks.
 */
#include "core/Squid.h"
#include "ai/Ai.h"
#include "core/PlayerRef.h"
#include "gumps/MenuGump.h"
#include "screens/menus.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "ai/guide.h"
#include "core/SquidHash.h"
#include "core/forms.h"
#include "display/shape.h"
#include "core/spot.h"
#include "net/ClientBoard.h"
#include "net/state.h"
#include "net/zacket/zacket.h"
#include "net/zacket/ztrans.h"
#include "screens/commandTable.h"
#include "shell/ConfigInterface.h"
#include "shell/options.h"
#include "shell/textutil.h"
#include "shell/trace.h"
#include "shell/xlat.h"
#include "world/Mana.h"
#include "world/graph.h"

namespace {

constexpr int TRACE_SQUID_DESTROY = 39;
constexpr int PLAYER_INVALID = 0;
constexpr int PLAYER_FIRST_REAL = 1;
// An exclusive bound: outside the metamap the accepted owners are 0 for nobody and 1 to 8.
constexpr int PLAYER_MAX = 9;
constexpr int CHAL_PLAYERS = 40;
constexpr int FREED_HISTORY = 20;
// Keeps the low 26 bits of an event, so commands are compared without the bits above them.
constexpr uint32_t COMMAND_MASK = 0x3FFFFFF;

// The slots: numSquids records of SQUID_SLOT_SIZE bytes, 8-aligned.
unsigned char* storage = nullptr;

// The two free lists: the first free sid of each and its last (sentinel)
// slot, never handed out.
int clientHead = 0;
int clientTail = 0;
int serverHead = 0;
int serverTail = 0;

// Group 0 holds client sids and group 1 the others; the newest entry is at index 0.
FreedSid freedHistory[2][FREED_HISTORY];

// Carries the killer from takeDamage to writeSmallState, which runs inside the destroy call that
// takeDamage makes.
int pendingKillSid = 0;
int pendingKillPlayer = 0;

// Does no range check; squidAt is the bounded way to a slot.
unsigned char* slotBytes(int sid) { return storage + (size_t)sid * SQUID_SLOT_SIZE; }

// Fills a slot with zero bytes and puts the plain Squid class in it, so a
// free slot is still an object that answers its operations harmlessly.
void clearSlot(int sid)
{
    // The bytes are cleared again after construction, because the constructor may have given
    // fields other values. The first pointer-sized word is spared: it holds the virtual table
    // pointer, without which the slot's virtual calls would fail.
    unsigned char* p = slotBytes(sid);
    memset(p, 0, SQUID_SLOT_SIZE);
    new (p) Squid;
    memset(p + sizeof(void*), 0, SQUID_SLOT_SIZE - sizeof(void*));
}

void report(const char* text, int line) { assertFailed(text, __FILE__, line); }
// A failed check only reports. Where going on would do harm, the code calls report itself and then
// returns.
#define SQ_CHECK(cond, text) ((cond) ? (void)0 : report(text, __LINE__))

int localPlayer() { return squidServices.localPlayerId ? squidServices.localPlayerId() : 0; }

void put16(uint8_t* b, int off, unsigned v)
{
    b[off] = (uint8_t)(v & 0xFF);
    b[off + 1] = (uint8_t)((v >> 8) & 0xFF);
}

void putF32(uint8_t* b, int off, float f)
{
    uint32_t v;
    memcpy(&v, &f, 4);
    b[off] = (uint8_t)(v & 0xFF);
    b[off + 1] = (uint8_t)((v >> 8) & 0xFF);
    b[off + 2] = (uint8_t)((v >> 16) & 0xFF);
    b[off + 3] = (uint8_t)((v >> 24) & 0xFF);
}

// A type without a factory, or whose factory answers null, becomes a plain MainSquid, so callers
// don't have to test the result.
Squid* runFactory(int sid, int typeNum)
{
    TypeFactory f = typeOf(typeNum).factory;
    Squid* s = f ? f(sid, 0) : nullptr;
    if (!s)
        s = installClass<MainSquid>(sid);
    return s;
}

// Equal ends mean only the sentinel is left. It has to stay, because freeSid links the next freed
// slot behind it.
bool exhausted(int head, int tail) { return head == tail; }

// Frees up to 50 bridges to refill the free lists when the sids run out. Destroyed squids return
// to the lists through freeSid, so the caller has to test the lists again afterwards.
int destroyBridges()
{
    int first = 2;
    while (first < numSquids && squidAt(first)->isFree())
        ++first;
    int killed = 0;
    for (int sid = first; sid < numSquids && killed < 50; ++sid) {
        Squid* s = squidAt(sid);
        if (s->isFree() || s->isDead() || s->typeNum != TYPE_BRIDGE)
            continue;
        s->destroy(0);
        ++killed;
    }
    return killed;
}

void exhaustionReport(const char* extra)
{
    if (squidServices.dumpSquids)
        squidServices.dumpSquids();
    if (squidServices.setAssertExtraInfo)
        squidServices.setAssertExtraInfo(extra);
    report("0", __LINE__);
}

}  // namespace

// ------------------------------------------------------------ type facts

uint32_t typeFlagPlacementInfluence = 0;
SquidServices squidServices;
BoardCoord lastLossPlace = {INVALID_COORD_VALUE, INVALID_COORD_VALUE};
int quietSquidDump = 0;

// An index outside the table, or a missing table, answers one shared blank type, so callers can
// read its members without a null test.
const VeltType& typeOf(int typeNum)
{
    static const VeltType none;
    if (!typeTable || typeNum < 0 || typeNum >= NUM_TYPES)
        return none;
    return typeTable[typeNum];
}

float (*squidFrameExtentHook)(int typeNum, int frame) = nullptr;

float frameExtentOf(int typeNum, int frame)
{
    if (squidFrameExtentHook)
        return squidFrameExtentHook(typeNum, frame);
    return shapeFrameExtent(typeNum, frame);
}

// Answers the larger of the frame's two sides in cells, so a frame 2 wide and 3 high gives 3. A
// missing shape table or a bad frame number counts as one cell.
float shapeFrameExtent(int typeNum, int frame)
{
    const VeltType& t = typeOf(typeNum);
    if (!t.shapeTable || frame < 0 || frame >= t.shapeCount())
        return 1.0f;
    float w = frameCellsWide(t.shapeTable, frame);
    float h = frameCellsHigh(t.shapeTable, frame);
    return w > h ? w : h;
}

// Changes the class of a live slot while keeping its data. The constructor's field values are
// overwritten by the saved bytes and only the new virtual table pointer remains, so starting
// values belong in init. A class installed this way has to fit into SQUID_SLOT_SIZE.
Squid* installSquidClass(int sid, Squid* (*construct)(void* slot))
{
    unsigned char* p = slotBytes(sid);
    unsigned char saved[SQUID_SLOT_SIZE];
    memcpy(saved, p, SQUID_SLOT_SIZE);
    Squid* s = construct(p);
    // The fields of the slot are the object's fields: they outlive the class.
    memcpy(p + sizeof(void*), saved + sizeof(void*), SQUID_SLOT_SIZE - sizeof(void*));
    return s;
}

// ------------------------------------------------------------ the list

int numSquids = 0;
// Starts at 1 because slot FIRST_PREDICTABLE_SID serves as the head of its range and isn't handed
// out; the first sid given is the one after it.
int predictableCount = 1;
// These counters check that overriding hooks reach the Squid base version, which lowers the count
// that the caller raised.
int curDestroy = 0;
int curPostDestroy = 0;
int curPostPop = 0;

// A sid out of range leads to slot 0 instead of foreign memory, so a non-null answer doesn't prove
// the sid was good; isValidSid does that. The storage must have been allocated.
Squid* squidAt(int sid)
{
    if (sid < 0 || sid >= numSquids)
        sid = 0;
    return reinterpret_cast<Squid*>(slotBytes(sid));
}

MainSquid* mainSquidAt(int sid) { return static_cast<MainSquid*>(squidAt(sid)); }

bool isValidSid(int sid) { return sid >= 1 && sid < numSquids; }
int clientFreeHead() { return clientHead; }
int serverFreeHead() { return serverHead; }

// Resets the whole list: a positive count allocates new storage, while 0 or less clears and
// relinks the storage that is there. Pointers to squids from before a reallocation are no longer
// valid.
void initSquidList(int count)
{
    if (!typeTable || !typeTable[TYPE_PARTICLE_PLACE_HOLDER].factory)
        registerTypeFactory(TYPE_PARTICLE_PLACE_HOLDER, &squidFactory<ParticlePlaceHolder>);
    // The form classes and the squid side of the process base.
    initForms();
    if (count > 0) {
        // The smallest list covers the client and server ranges plus the head of the predictable
        // range and one slot to hand out there.
        if (count < FIRST_PREDICTABLE_SID + 2)
            count = FIRST_PREDICTABLE_SID + 2;
        if (storage)
            ::operator delete[](storage, std::align_val_t(8));
        storage = static_cast<unsigned char*>(::operator new[]((size_t)count * SQUID_SLOT_SIZE, std::align_val_t(8)));
        numSquids = count;
    }
    if (!storage)
        return;
    for (int sid = 0; sid < numSquids; ++sid)
        clearSlot(sid);
    // Slots 0 and 1 aren't marked free and belong to no list. Sid 0 serves as the end mark of
    // chains.
    for (int sid = 2; sid < numSquids; ++sid)
        squidAt(sid)->flags = SF_FREE;
    // The modulo turns the last slot's link into 0: for FIRST_SERVER_SID - 1 the successor equals
    // FIRST_SERVER_SID, whose remainder is 0.
    for (int sid = FIRST_CLIENT_SID; sid < FIRST_SERVER_SID; ++sid)
        squidAt(sid)->setNext((sid + 1) % FIRST_SERVER_SID);
    clientHead = FIRST_CLIENT_SID;
    clientTail = FIRST_SERVER_SID - 1;
    for (int sid = FIRST_SERVER_SID; sid < FIRST_PREDICTABLE_SID; ++sid)
        squidAt(sid)->setNext((sid + 1) % FIRST_PREDICTABLE_SID);
    serverHead = FIRST_SERVER_SID;
    serverTail = FIRST_PREDICTABLE_SID - 1;
    SQ_CHECK(squidAt(serverTail)->getNext() == 0, "serverFreeTail->getNext() == 0");
    for (int sid = FIRST_PREDICTABLE_SID; sid < numSquids; ++sid)
        squidAt(sid)->setNext((sid + 1) % numSquids);
    predictableCount = 1;
    pendingKillSid = pendingKillPlayer = 0;
    clearFreedSids();
    invalidCoord = BoardCoord{INVALID_COORD_VALUE, INVALID_COORD_VALUE};
}

// Hands out a sid whose slot is cleared and marked void, meaning not yet placed on the board.
// Without the client or predictable flag it uses the server list. An answer of 0 means nothing was
// available.
int allocSid(int allocFlags)
{
    if (!storage)
        return 0;
    if (allocFlags & ALLOC_PREDICTABLE) {
        Squid* predictableHead = squidAt(FIRST_PREDICTABLE_SID);
        SQ_CHECK(predictableHead->isFree(), "predictableHead->isFree()");
        // Predictable sids are given out in rising order by a counter, not from a list, so
        // machines making the same calls get the same sids.
        int sid = FIRST_PREDICTABLE_SID + predictableCount;
        if (!(sid < numSquids)) {
            // A full range hands out nothing rather than a slot past the end.
            report("sid < numSquids", __LINE__);
            return 0;
        }
        Squid* me = squidAt(sid);
        if (!me->isFree()) {
            report("me->isFree()", __LINE__);
            return 0;
        }
        if (server) {
            SQ_CHECK(me->getNext() == sid + 1 || sid + 1 == numSquids, "me->getNext() == sid+1");
            if (sid + 1 < numSquids) {
                Squid* checkMe = squidAt(sid + 1);
                SQ_CHECK(checkMe->isFree(), "checkMe->isFree()");
            }
            // The link must be copied before clearSlot wipes it.
            predictableHead->next = me->next;
        }
        clearSlot(sid);
        me->flags = SF_VOID;
        ++predictableCount;
        return sid;
    }

    bool client = allocFlags & ALLOC_CLIENT;
    if (!client)
        SQ_CHECK(server, "server");
    int* head = client ? &clientHead : &serverHead;
    int* tail = client ? &clientTail : &serverTail;
    // The boss machine makes room by sacrificing bridges, and the test is repeated below because
    // there may have been none to destroy.
    if (exhausted(*head, *tail)) {
        if (client)
            exhaustionReport("alCLIENT: Send in \\Quellmar\\squids.txt with this bug!!");
        if (boss) {
            destroyBridges();
            if (squidServices.tell)
                squidServices.tell("BridgesKilled");
        } else {
            exhaustionReport("!Server: Send in \\Quellmar\\squids.txt with this bug!");
        }
        if (exhausted(*head, *tail)) {
            // Handing out the sentinel would let a later free corrupt a
            // live squid: the list is full and nothing is handed out.
            report("free list exhausted", __LINE__);
            return 0;
        }
    }
    int sid = *head;
    Squid* p = squidAt(sid);
    SQ_CHECK(p->isFree(), "p->isFree()");
    SQ_CHECK(sid != *tail, "p != *freeTail");
    *head = p->next;
    // The list head moved on in the line before; clearing first would have lost the link to the
    // next free slot.
    clearSlot(sid);
    p->flags = SF_VOID;
    return sid;
}

// Returns a void squid's slot. Freed sids join the tail while allocation takes from the head, so a
// sid is reused as late as possible. Linking a new slot behind the sentinel makes that new slot
// the sentinel and the old one available.
void freeSid(int sid)
{
    if (!isValidSid(sid)) {
        report("isValid()", __LINE__);
        return;
    }
    Squid* p = squidAt(sid);
    SQ_CHECK(p->isVoid(), "p->isVoid()");
    // Freeing a slot twice would link it into the list a second time and could close the chain
    // into a loop.
    if (p->isFree()) {
        report("!p->isFree()", __LINE__);
        return;
    }
    int typeNum = p->typeNum;
    recordFreedSid(sid, typeNum);
    clearSlot(sid);
    // The type is put back after the clearing, so a free slot still tells what it last held.
    p->typeNum = (uint8_t)typeNum;
    if (!server && sid >= FIRST_SERVER_SID) {
        // Clients never chain server or predictable sids.
    } else if (isClientSid(sid)) {
        squidAt(clientTail)->setNext(sid);
        clientTail = sid;
        p->next = 0;
    } else if (sid >= FIRST_SERVER_SID && sid < FIRST_PREDICTABLE_SID) {
        squidAt(serverTail)->setNext(sid);
        serverTail = sid;
        p->next = 0;
    }
    p->flags = SF_FREE | SF_DEAD;
}

// Relinks the server range from the free flags alone, in rising sid order. The last free slot
// becomes the sentinel, so a single free slot still counts as exhausted. With none free, the old
// ends stay as they are.
void rebuildServerFreeList()
{
    SQ_CHECK(server, "server");
    int firstFree = 0;
    int last = 0;
    for (int sid = FIRST_SERVER_SID; sid < FIRST_PREDICTABLE_SID && sid < numSquids; ++sid) {
        if (!squidAt(sid)->isFree())
            continue;
        if (!firstFree)
            firstFree = sid;
        else
            squidAt(last)->setNext(sid);
        last = sid;
    }
    if (!firstFree) {
        report("firstFree", __LINE__);
        return;
    }
    serverHead = firstFree;
    serverTail = last;
    squidAt(last)->next = 0;
}

Squid* createSquid(int typeNum, int allocFlags)
{
    if (typeNum < 0 || typeNum >= NUM_TYPES) {
        report("typeNum < MAX_TYPES", __LINE__);
        return nullptr;
    }
    int sid = allocSid(allocFlags);
    if (!sid)
        return nullptr;
    if (allocFlags & ALLOC_PREDICTABLE)
        SQ_CHECK(sid >= FIRST_PREDICTABLE_SID, "sid >= FIRST_PREDICTABLE_SID");
    else
        SQ_CHECK(sid < FIRST_PREDICTABLE_SID, "sid < FIRST_PREDICTABLE_SID");
    // The class is installed and the type number set before init, because init is virtual and
    // looks up facts of the type. The new squid stays void until something pops it.
    Squid* s = runFactory(sid, typeNum);
    s->typeNum = (uint8_t)typeNum;
    s->init();
    return s;
}

// Puts a squid at a sid the server has chosen, so no free list is consulted. An occupied slot is
// taken off the board with unpop and then replaced, without running the destroy hooks.
Squid* takeSquid(int typeNum, int sid)
{
    if (!(FIRST_SERVER_SID <= sid && sid < numSquids) || typeNum < 0 || typeNum >= NUM_TYPES) {
        report("(FIRST_SERVER_SID <= sid && sid < numSquids)", __LINE__);
        return nullptr;
    }
    Squid* s = squidAt(sid);
    if (!s->isFree()) {
        if (s->typeNum != typeNum) {
            trace(TRACE_GENERAL, "Invalid take. Server type %s, client type %s", typeOf(typeNum).name,
                  typeOf(s->typeNum).name);
            report("0", __LINE__);
        }
        s->unpop(0);
    }
    s->flags &= (uint8_t)~(SF_FREE | SF_DEAD);
    s = runFactory(sid, typeNum);
    s->flags |= SF_VOID;
    s->typeNum = (uint8_t)typeNum;
    s->initTaken();
    return s;
}

void recordFreedSid(int sid, int typeNum)
{
    FreedSid* h = freedHistory[isClientSid(sid) ? 0 : 1];
    // Shifts the entries down by one; the oldest of the 20 falls off the end. The regions overlap,
    // so memcpy wouldn't do.
    memmove(h + 1, h, sizeof(FreedSid) * (FREED_HISTORY - 1));
    h[0].sid = (uint16_t)sid;
    h[0].typeNum = (uint8_t)typeNum;
}

void clearFreedSids() { memset(freedHistory, 0, sizeof freedHistory); }

const FreedSid* freedSids(int group) { return freedHistory[group ? 1 : 0]; }

// Hands over the killer once and then forgets it, so a later squid that reuses the sid doesn't
// inherit the kill.
int takeKillCode(int sid)
{
    if (sid && sid == pendingKillSid) {
        int code = pendingKillPlayer;
        pendingKillSid = pendingKillPlayer = 0;
        return code;
    }
    return 0;
}

// Answers 0 to 7, or 8 when there is no battle, no player or no valid slot. Without the service,
// player 3 gets index 2.
int playerColorIndex(int playerId)
{
    if (!inBattleMode || playerId <= 0)
        return 8;
    int slot = squidServices.playerColorSlot ? squidServices.playerColorSlot(playerId) : playerId - 1;
    return slot >= 0 && slot < 8 ? slot : 8;
}

// ------------------------------------------------------------ Squid

int Squid::getSid() const
{
    // The sid isn't stored but computed from the address: a squid five slots into the storage is
    // sid 5. This holds only for objects inside the storage, so a copy elsewhere has no meaningful
    // sid.
    return (int)((reinterpret_cast<const unsigned char*>(this) - storage) / (ptrdiff_t)SQUID_SLOT_SIZE);
}

bool Squid::isValid() const
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(this);
    return storage && p >= slotBytes(1) && p < slotBytes(numSquids);
}

bool Squid::isClientSid() const { return ::isClientSid(getSid()); }

void Squid::setNext(int n)
{
    // A slot linked to itself would make a walk along the chain endless.
    SQ_CHECK(n != getSid(), "n != getSid()");
    next = (uint16_t)n;
}

void Squid::setIslandId(int id)
{
    uint32_t g = getGenus();
    if ((g & (gISLAND | gISLAND_THREE_BY_THREE)) && !(g & gBRIDGE))
        islandId = (uint16_t)id;
}

int Squid::getIslandId() const
{
    uint32_t g = getGenus();
    if ((g & (gISLAND | gISLAND_THREE_BY_THREE)) && !(g & gBRIDGE))
        return islandId;
    // Answered for bridges and for squids that aren't island parts.
    return 127;
}

bool Squid::isIslandPiece() const
{
    uint32_t g = getGenus();
    return (g & gISLAND) && !(g & gISLAND_THREE_BY_THREE);
}

int Squid::getParentSid() const { return containerLink[0]; }
int Squid::getPrevSid() const { return containerLink[1]; }
void Squid::setParentSid(int sid) { containerLink[0] = (uint16_t)sid; }
void Squid::setPrevSid(int sid) { containerLink[1] = (uint16_t)sid; }

// Ends a squid's life in a fixed order: own hook, contents, network notice, selection, board, last
// hook, slot. Once it has run to the end the slot belongs to a free list, so callers must not go
// on using the pointer.
void Squid::destroy(uint32_t popFlags)
{
    if (isDead())
        return;
    // The mark is set before any hook runs, so a hook that calls destroy on the same squid returns
    // at once.
    flags |= SF_DEAD;
    if (isFree())
        return;
    int sid = getSid();
    // A server flags its own client sids so that they aren't announced. A client goes no further
    // with a server squid unless pfSERVER_POP is given: the squid is marked dead but keeps its
    // slot.
    if (server) {
        if (isClientSid())
            popFlags |= pfCLIENT_POP;
    } else if (!(popFlags & pfSERVER_POP) && !isClientSid()) {
        // The game server's word about this squid is still to come.
        return;
    }
    trace(TRACE_SQUID_DESTROY, "destroying %s %d\n", getVeltType().name, sid);

    int baseDestroy = curDestroy;
    ++curDestroy;
    onDestroy(popFlags);
    // A mismatch shows that an override of onDestroy didn't call its base, or called it twice. The
    // count is repaired so later squids aren't blamed as well.
    if (baseDestroy != curDestroy) {
        report("baseDestroy == curDestroy", __LINE__);
        curDestroy = baseDestroy;
    }

    // Limits the walk to the number of slots, so a damaged chain that loops can't hang the game.
    int guard = numSquids;
    for (int c = head; c && guard-- > 0;) {
        Squid* s = squidAt(c);
        if (s->isFree()) {
            report("!s.isFree()", __LINE__);
            break;
        }
        SQ_CHECK(s->isContained() || s->isForm(), "s.isContained() || s.isForm()");
        // The successor is read first, because destroying the content frees its slot and freeSid
        // then uses the same link for the free list.
        int after = s->next;
        s->containerDestroyed(sid);
        // The content isn't announced separately; the container's own notice covers it.
        if (!s->isFree())
            s->destroy(popFlags | pfDONT_TRANSMIT);
        c = after;
    }
    // Destroying the contents may have freed this squid too; going on would free the slot twice.
    if (isFree())
        return;

    // Sent while the sid is still in use, since writeSmallState reads it and collects the killer
    // recorded for it.
    if (!(popFlags & (pfCLIENT_POP | pfDONT_TRANSMIT)) && server && !isClientSid())
        transmit(-1, -2, popFlags | pfSERVER_POP);
    if (squidServices.getSelectedSid && squidServices.getSelectedSid() == sid && squidServices.clearSelection)
        squidServices.clearSelection();
    if (!isVoid())
        unpop(0);

    // Works like the onDestroy count. The hook runs after the squid left the board but before its
    // slot is cleared, so its fields can still be read.
    int basePostDestroy = curPostDestroy;
    ++curPostDestroy;
    postDestroy(popFlags);
    if (curPostDestroy != basePostDestroy) {
        report("curPostDestroy == basePostDestroy", __LINE__);
        curPostDestroy = basePostDestroy;
    }
    freeSid(sid);
}

void Squid::onDestroy(uint32_t) { --curDestroy; }
void Squid::postDestroy(uint32_t) { --curPostDestroy; }
void Squid::containerDestroyed(int) {}

uint32_t Squid::postPop(uint32_t)
{
    --curPostPop;
    return 0;
}

void Squid::contentChanged(int, int) {}
void Squid::init() {}
void Squid::initTaken() {}

// A contained squid contributes 4 and a free one 2, so both together give 6; any other squid
// answers pfFIRST_POP.
uint32_t Squid::firstPopFlags()
{
    if (isFree() || isContained())
        return (isContained() ? 4u : 0u) + (isFree() ? 2u : 0u);
    return pfFIRST_POP;
}

void Squid::watchedEvent(int, int) {}
int Squid::shouldHalt() { return haltNO; }
int Squid::pathFinished(int, int) { return pathKILL; }
void Squid::pathStarted() {}
void Squid::pathPlanned(float, float, BaseProcess*) {}
void Squid::unpop(uint32_t) {}
void Squid::pop(uint32_t) {}
void Squid::popInto(int, uint32_t) {}
int Squid::writeState(uint8_t*) { return 0; }

int Squid::writeSmallState(uint8_t* buffer, int, uint32_t popFlags)
{
    SQ_CHECK(!isClientSid(), "!isClientSid()");
    int sid = getSid();
    Zacket::initHeader(ZSquidSmallState, SQUID_SMALL_STATE_LENGTH, SQUID_ZACKET_VERSION, 0, buffer);
    put16(buffer, 4, (unsigned)sid);
    // The upper twelve bits of popFlags move to bits 4 to 15 and the killer takes the low four.
    // Flags of 0x00100000 with killer 3 give 0x0013.
    unsigned word = ((popFlags >> 16) & 0xFFF0u) | ((unsigned)takeKillCode(sid) & 0xFu);
    put16(buffer, 6, word);
    return SQUID_SMALL_STATE_LENGTH;
}

float Squid::regularUpdate(int, int, float lastValue) { return lastValue; }
bool Squid::isSaveable() { return !(getTypeFlags() & TYPE_FLAG_DONT_SAVE); }
void Squid::reserved() {}
const char* Squid::getDescription() { return typeTable ? getVeltType().getDescription() : ""; }

// Answers 1 when the command was handled and 0 otherwise. After DestroyPiece the slot may already
// be free, so the caller shouldn't use the squid further.
int Squid::handleCommand(uint32_t event, intptr_t, intptr_t)
{
    uint32_t code = event & COMMAND_MASK;
    if (code == (Cmd::DestroyPiece & COMMAND_MASK)) {
        destroy(0);
        return 1;
    }
    if (code == (Cmd::DumpSquid & COMMAND_MASK)) {
        debugDump();
        return 1;
    }
    return 0;
}

void Squid::debugDump()
{
    char nextText[32] = "";
    char headText[32] = "";
    if (!quietSquidDump) {
        if (next)
            snprintf(nextText, sizeof nextText, "next=~y%04d~n ", next);
        if (head)
            snprintf(headText, sizeof headText, "head=~y%04d~n ", head);
    }
    trace(TRACE_GENERAL, "~1~y%04d~n Base type=%d%s%-.20s%s %s%s%s%s%s%s\n", getSid(), typeNum, "/~y",
          getVeltType().name, "~n", nextText, headText, isFree() ? "~rFREE~n " : "", isDead() ? "~rDEAD~n " : "",
          isVoid() ? "~rVOID~n " : "", isContained() ? "CONTAINED " : "");
}

void Squid::transmit(int destination, int mode, uint32_t popFlags)
{
    // Client sids have meaning only on their own machine, so a server sends them only while it is
    // sending a whole board.
    if (server && isClientSid() && !sendingBoard) {
        report("!isClientSid()", __LINE__);
        return;
    }
    static uint8_t transmitBuffer[TRANSMIT_BUFFER_SIZE];
    // Mode -2 selects the small destroy notice, any other the full state. The buffer is static and
    // overwritten by the next call, so its bytes have to be sent before then.
    int transmitSize = mode == -2 ? writeSmallState(transmitBuffer, destination, popFlags) : writeState(transmitBuffer);
    if (!(transmitSize < TRANSMIT_BUFFER_SIZE)) {
        report("transmitSize < TRANSMIT_BUFFER_SIZE", __LINE__);
        return;
    }
    // The plain Squid class writes no state and answers 0, so nothing is sent for it.
    if (transmitSize <= 0)
        return;
    if (squidServices.send)
        squidServices.send(destination, transmitBuffer);
    else if (destination == -1)
        broadcastZacket(transmitBuffer);
    else
        sendZacket(destination, transmitBuffer);
}

Squid* Squid::placeClass() { return runFactory(getSid(), typeNum); }

// Turns the squid into another type in its own slot and keeps its fields. It should be void and
// both types need equal footprints, as nothing here updates the board. Callers should go on with
// the returned pointer, which has the new class.
Squid* Squid::changeType(int newType)
{
    SQ_CHECK(isVoid(), "isVoid()");
    SQ_CHECK(typeOf(typeNum).footX == typeOf(newType).footX,
             "::getType(typeNum)->footX == ::getType(newType)->footX");
    SQ_CHECK(typeOf(typeNum).footY == typeOf(newType).footY,
             "::getType(typeNum)->footY == ::getType(newType)->footY");
    typeNum = (uint8_t)newType;
    return placeClass();
}

// ------------------------------------------------------------ MainSquid

bool MainSquid::hasHitPoints() const
{
    // A dais has hit points only while abstract, and getMaxHitPoints then uses the altar's maximum
    // for it.
    if (getGenus() & gDAIS)
        return isAbstract();
    return getTypeFlags() & TYPE_FLAG_HAS_HIT_POINTS;
}

int MainSquid::getMaxHitPoints() const
{
    if (getGenus() & gDAIS)
        return isAbstract() ? typeOf(TYPE_ALTAR).getMaxHitPoints() : 0;
    return getVeltType().getMaxHitPoints();
}

// The position is the bottom right cell and both corners are inclusive: with footX 3 and x 10 the
// columns run from 8 to 10. Corners are clamped, so the rectangle stays on the board.
BoardRect MainSquid::getFootprintRect() const
{
    const VeltType& t = getVeltType();
    BoardCoord a = {x - (float)t.footX + 1.0f, y - (float)t.footY + 1.0f};
    BoardCoord b = {x, y};
    a.clampToBoard();
    b.clampToBoard();
    BoardRect r;
    r.set(a.x, a.y, b.x, b.y);
    return r;
}

// Goes back half the foot from the position, unlike getFootprintRect: x 10 with footX 3 gives 8.5.
BoardCoord MainSquid::getTopLeft() const
{
    const VeltType& t = getVeltType();
    return BoardCoord{x - (float)t.footX / 2.0f, y - (float)t.footY / 2.0f};
}

char MainSquid::getFrameSequence() const
{
    SQ_CHECK(!isForm(), "!isForm()");
    const VeltType& t = getVeltType();
    int letter = t.frames ? t.getFrameSequence(frame) : 0;
    return letter ? (char)letter : 'A';
}

int MainSquid::getFrameFlags() const
{
    const VeltType& t = getVeltType();
    if (!t.frames || frame >= t.numFrames)
        return 0;
    return t.frames[frame].flags;
}

bool MainSquid::hasLevel() const { return true; }

void MainSquid::setRemoteDisplayFlags(int newFlags)
{
    // Selection and overdraw belong to the local screen, so those two bits are kept and the others
    // come from the remote value.
    displayFlags = (uint8_t)((newFlags & ~(DF_SELECTED | DF_OVERDRAW)) | (displayFlags & (DF_SELECTED | DF_OVERDRAW)));
}

// An empty container counts as true. A free or dead entry in the chain answers false.
bool MainSquid::holdsOnlyForms() const
{
    if (isForm() || isFree() || isVoid())
        return false;
    int guard = numSquids;
    for (int c = head; c && guard-- > 0; c = squidAt(c)->next) {
        Squid* s = squidAt(c);
        if (s->isFree() || s->isDead() || !s->isForm())
            return false;
    }
    return true;
}

void MainSquid::init()
{
    z = (uint8_t)getVeltType().zorder;
    // Only the server sets owner and hit points here; a client's squid keeps the cleared values
    // until something else fills them.
    if (server) {
        playerId = 0;
        if (hasHitPoints())
            hitPoints = (int16_t)getMaxHitPoints();
    }
    SQ_CHECK(!isForm(), "!isForm()");
    SQ_CHECK(!isContained(), "!isContained()");
}

void MainSquid::initTaken() { z = (uint8_t)getVeltType().zorder; }

// Withdraws what postPop registered: mana source, producer, counts, influence and graphs. It runs
// while the squid is still on the board, so position and owner are still valid.
void MainSquid::onDestroy(uint32_t popFlags)
{
    SQ_CHECK(!isForm(), "!isForm()");
    int sid = getSid();
    uint32_t genus = getGenus();
    uint32_t typeFlags = getTypeFlags();
    bool shown = !isAbstract() && !isAstral();

    // The place of a selected squid that is abstract or astral is remembered, and postPop offers
    // the next newly popped squid the chance to be selected again there.
    if (squidServices.getSelectedSid && squidServices.getSelectedSid() == sid) {
        if (!shown && squidServices.rememberSelectionPlace)
            squidServices.rememberSelectionPlace(x, y, typeNum);
        if (squidServices.clearSelection)
            squidServices.clearSelection();
    }

    if ((typeFlags & TYPE_FLAG_SURFACE) && !isAstral() && graphsEnabled) {
        // When the whole graph goes, releasing its number is enough; removing the surfaces one by
        // one would be wasted work.
        if (popFlags & pfDESTROY_GRAPH) {
            if (squidServices.releaseGraphNumber)
                squidServices.releaseGraphNumber(graphNumber);
        } else if (!(popFlags & pfSKIP_GRAPHS)) {
            // A no-island squid leaves the graphs only if its frame sequence is 'H', and it is
            // then reported as the fake three by three surface, not under its own type.
            bool leaves = typeNum != TYPE_NO_ISLAND || getFrameSequence() == 'H';
            if (leaves && squidServices.removeSurfaceFromGraphs) {
                SurfaceRecord r;
                r.x = x;
                r.y = y;
                r.typeNum = typeNum == TYPE_NO_ISLAND ? (int)TYPE_FAKE_THREE_BY_THREE_SURFACE : (int)typeNum;
                r.facing = 0;
                r.playerId = playerId;
                r.frame = frame;
                r.topLeft = getTopLeft();
                squidServices.removeSurfaceFromGraphs(r);
            }
        }
    }

    if (typeFlags & TYPE_FLAG_MANA_SOURCE)
        removeManaSource(sid);
    if (!inMetamapMode) {
        bool producer = genus & (gFACTORY | gVORTEX);
        if (producer && squidServices.removeProducer)
            squidServices.removeProducer(playerId, sid);
        if (shown) {
            // The killer's number travels in four bits of popFlags, where takeDamage put it, and
            // the service learns from it who caused the loss.
            if (!(popFlags & pfNO_REFUND) && squidServices.refundPiece)
                squidServices.refundPiece(sid, (int)((popFlags >> PF_KILLER_SHIFT) & 0xF), 0);
            bool mine = playerId != 0 && playerId == localPlayer();
            if (squidServices.decTypeCount)
                squidServices.decTypeCount(typeNum);
            if (mine && squidServices.decMyTypeCount)
                squidServices.decMyTypeCount(typeNum);
            // The loss sound is meant for own pieces that have a group. It stays silent for
            // priests, for removals without refund or with the whole graph, in fort mode and while
            // loading.
            if (mine && hasGroup() && typeNum != TYPE_PRIEST && !(popFlags & pfNO_REFUND) &&
                !(popFlags & pfDESTROY_GRAPH) && !inFortMode && !duringLoad) {
                if (squidServices.playSoundAt)
                    squidServices.playSoundAt("unitLost.wav", x, y);
                lastLossPlace = BoardCoord{x, y};
            }
            if (typeFlagPlacementInfluence && (typeFlags & typeFlagPlacementInfluence) &&
                squidServices.removePlacementInfluence)
                squidServices.removePlacementInfluence(sid);
            // The counterpart of the +1 in postPop; both depend on the same shown condition, so
            // the two stay balanced.
            aiPieceChanged(playerId, sid, -1);
            if (producer && squidServices.removeProducerSid)
                squidServices.removeProducerSid(sid);
        }
    }
    // The base call lowers curDestroy; without it destroy would report a mismatch.
    Squid::onDestroy(popFlags);
}

// Once a blocking or side marking squid is gone, the surfaces under its footprint are added to the
// graphs again, so ways it closed can open. This has to wait until the squid is off the board.
void MainSquid::postDestroy(uint32_t popFlags)
{
    if (graphsEnabled && !isAstral() && !(popFlags & pfDESTROY_GRAPH) &&
        (getGenus() & (gSIDE_MARKING | gBLOCKING)) && squidServices.addSurfaceToGraphs) {
        BoardRect r = getFootprintRect();
        // Both ends are inclusive, so a footprint of 3 by 2 visits six cells.
        for (int cy = (int)r.y0; cy <= (int)r.y1; ++cy)
            for (int cx = (int)r.x0; cx <= (int)r.x1; ++cx) {
                int s = sidAtCell(cx, cy);
                if (s && s != getSid() && !squidAt(s)->isFree() && (squidAt(s)->getTypeFlags() & TYPE_FLAG_SURFACE))
                    squidServices.addSurfaceToGraphs(s);
            }
    }
    Squid::postDestroy(popFlags);
}

// Registers a squid that has just been placed. Graph updates may follow a later pop as well, while
// counts, mana, producers and influence are tied to pfFIRST_POP, so moving a piece doesn't count
// it twice.
uint32_t MainSquid::postPop(uint32_t popFlags)
{
    uint32_t genus = getGenus();
    uint32_t typeFlags = getTypeFlags();
    bool surface = typeFlags & TYPE_FLAG_SURFACE;
    int sid = getSid();
    if (!inMetamapMode) {
        bool skipGraphs = popFlags & pfSKIP_GRAPHS;
        if (graphsEnabled && (genus & (gSIDE_MARKING | gBLOCKING)) && (popFlags & 3) && !skipGraphs &&
            squidServices.refreshGraphsOver)
            squidServices.refreshGraphsOver(sid);
        if (graphsEnabled && (popFlags & (1 | 2 | 0x200)) && !skipGraphs && surface) {
            SQ_CHECK(!(popFlags & pfDESTROY_GRAPH), "!(popFlags&pfDESTROY_GRAPH)");
            if (squidServices.addSurfaceToGraphs)
                squidServices.addSurfaceToGraphs(sid);
        }
        // With the graphs skipped there is no number yet, so the field is marked as having none.
        if (surface && (popFlags & pfFIRST_POP) && skipGraphs)
            graphNumber = NO_GRAPH;
        if ((popFlags & pfFIRST_POP) && !isAbstract() && !isAstral()) {
            if (typeFlagPlacementInfluence && (typeFlags & typeFlagPlacementInfluence) &&
                squidServices.addPlacementInfluence)
                squidServices.addPlacementInfluence(sid);
            if (typeFlags & TYPE_FLAG_MANA_SOURCE)
                addManaSource(sid);
            if (genus & (gFACTORY | gVORTEX)) {
                if (squidServices.addProducer)
                    squidServices.addProducer(playerId, sid);
                if (squidServices.addProducerSid)
                    squidServices.addProducerSid(sid);
            }
            aiPieceChanged(playerId, sid, +1);
            if (squidServices.incTypeCount)
                squidServices.incTypeCount(typeNum);
            if (playerId != 0 && playerId == localPlayer() && squidServices.incMyTypeCounts)
                squidServices.incMyTypeCounts(typeNum);
            if (squidServices.reselectAtRememberedPlace)
                squidServices.reselectAtRememberedPlace();
        }
    }
    Squid::postPop(popFlags);
    // For abstract and astral squids the low byte of the genus is replaced by the display flags:
    // genus 0x1234 with flags 0x05 answers 0x1205.
    if (isAbstract() || isAstral())
        return (genus & ~0xFFu) | displayFlags;
    return genus;
}

int MainSquid::writeState(uint8_t* buffer)
{
    uint8_t record[SQUID_STATE_LENGTH];
    Zacket::initHeader(ZSquidState, SQUID_STATE_LENGTH, SQUID_ZACKET_VERSION, 0, record);
    put16(record, 4, (unsigned)getSid());
    // A contained squid has a parent and a previous sid instead of an x; the two 16-bit links fill
    // the same four bytes at offset 6, and the reader tells the cases apart by the flags.
    if (isContained()) {
        put16(record, 6, containerLink[0]);
        put16(record, 8, containerLink[1]);
    } else {
        putF32(record, 6, x);
    }
    putF32(record, 10, y);
    put16(record, 14, q);
    record[16] = typeNum;
    record[17] = flags;
    record[18] = playerId;
    put16(record, 19, (uint16_t)hitPoints);
    record[21] = z;
    record[22] = frame;
    record[23] = displayFlags;
    // The record is built in a local array first, because compression writes its own form into the
    // caller's buffer and answers its own length.
    if (cs)
        return compressedUpdateSquid(buffer, record);
    memcpy(buffer, record, SQUID_STATE_LENGTH);
    return SQUID_STATE_LENGTH;
}

int MainSquid::handleCommand(uint32_t event, intptr_t param1, intptr_t param2)
{
    uint32_t code = event & COMMAND_MASK;
    if (code == (Cmd::MakeMine & COMMAND_MASK)) {
        setPlayerId(localPlayer());
        return 1;
    }
    if (code == (Cmd::InflictDamage & COMMAND_MASK)) {
        // Takes away all but one point: with 40 hit points the damage is 39. Attacker 0 keeps the
        // rank scaling out of it.
        takeDamage(hitPoints - 1, 0, 0);
        return 1;
    }
    return Squid::handleCommand(event, param1, param2);
}

void MainSquid::debugDump()
{
    Squid::debugDump();
    char frameText[32] = "";
    char hpText[32] = "";
    char graphText[32] = "";
    char parentText[64] = "";
    char islandText[32] = "";
    if (!quietSquidDump)
        snprintf(frameText, sizeof frameText, "fram=%d ", frame);
    if (hasHitPoints())
        snprintf(hpText, sizeof hpText, "HP=%d ", hitPoints);
    if (getTypeFlags() & TYPE_FLAG_SURFACE)
        snprintf(graphText, sizeof graphText, "GrNum=%d ", graphNumber);
    if (isContained())
        snprintf(parentText, sizeof parentText, "(parent=~y%04d~n prev=~y%04d~n) ", getParentSid(), getPrevSid());
    if (isIslandPiece())
        snprintf(islandText, sizeof islandText, "islandId=%d ", islandId);
    trace(TRACE_GENERAL,
          "~1     Main( %2.5f %2.5f) hl=%d q=%d r=%d z=%d %splId=%d %s%s\n     Main %s%s%s%s%s%s%s%s%sgenus=%X\n",
          isContained() ? 0.0 : (double)x, (double)y, hashLevel, q, islandId, z, frameText, playerId, hpText,
          graphText, isAstral() ? "~rAstral~n " : "", isAbstract() ? "~rAbstract~n " : "",
          (displayFlags & DF_OVERDRAW) ? "OvDraw " : "", isSelected() ? "Selected " : "",
          (displayFlags & DF_INVISIBLE) ? "Invisible" : "", (displayFlags & DF_PARALYSED) ? "Paralyzed" : "",
          isInWorld() ? "InWorld " : "~r!InWorld~n", parentText, islandText, getGenus());
}

void MainSquid::setPlayerId(int newPlayerId)
{
    if (inMetamapMode)
        SQ_CHECK(0 < newPlayerId && newPlayerId < CHAL_PLAYERS, "0 < newPlayerId && newPlayerId < CL_NUM_CHAL_PLAYERS");
    else
        SQ_CHECK(newPlayerId == PLAYER_INVALID || (PLAYER_FIRST_REAL <= newPlayerId && newPlayerId < PLAYER_MAX),
                 "newPlayerId == INVALID_PLAYER_ID ||( FIRST_REAL_PLAYER <= newPlayerId && newPlayerId < MAX_PLAYERS)");
    // The owner is stored in one byte, so a number that doesn't fit is refused instead of being
    // cut to another player.
    if (newPlayerId < 0 || newPlayerId > 255)
        return;
    // A producer is listed under its owner, so it has to be removed with the old number before the
    // change and added with the new one after it. A void or astral squid isn't added back.
    bool producer = (inFortMode || inBattleMode) && (getGenus() & (gFACTORY | gVORTEX));
    if (producer && squidServices.removeProducer)
        squidServices.removeProducer(playerId, getSid());
    playerId = (uint8_t)newPlayerId;
    if (producer && !isVoid() && !isAstral() && squidServices.addProducer)
        squidServices.addProducer(playerId, getSid());
}

int MainSquid::getDisplayFrame() { return getVeltType().baseFrame; }

// Answers all the former display flags, not just whether the squid was selected.
int MainSquid::setSelected(int on)
{
    int old = displayFlags;
    if (on)
        displayFlags |= DF_SELECTED;
    else
        displayFlags &= (uint8_t)~DF_SELECTED;
    return old;
}

int MainSquid::getLevel() { return hasLevel() ? (flags & SF_LEVEL_MASK) >> SF_LEVEL_SHIFT : 0; }

void MainSquid::setLevel(int n)
{
    SQ_CHECK(hasLevel(), "hasLevel()");
    // The level shares the flags byte with the state bits and has room for 0 to 7; a larger value
    // would spill out of its field.
    if (!(0 <= n && n < 8)) {
        report("0 <= n && n < 8", __LINE__);
        return;
    }
    flags = (uint8_t)((flags & ~SF_LEVEL_MASK) | (n << SF_LEVEL_SHIFT));
}

void MainSquid::registerDisplay()
{
    if (squidServices.registerSquidDisplay)
        squidServices.registerSquidDisplay(getSid(), 0);
}

void MainSquid::registerDisplayDirty()
{
    if (squidServices.registerSquidDisplay)
        squidServices.registerSquidDisplay(getSid(), 1);
}

void MainSquid::popAtHotspot(int otherSid, const uint8_t* frameHeader, uint32_t popFlags)
{
    Squid* other = squidAt(otherSid);
    int dx = 0, dy = 0;
    if (squidServices.effectAnchor)
        squidServices.effectAnchor(otherSid, frameHeader, &dx, &dy);
    // The anchor offset is scaled to board units: a dx of 8 moves half a unit across and a dy of
    // 11 moves one unit down.
    popAt(other->x + (float)dx / 16.0f, other->y + (float)dy / 11.0f, popFlags);
}

// Answers 0 only when the squid was destroyed by this hit, and the caller must then drop its
// pointer. It answers 1 in the other cases, even for a squid that was already free or dead.
int MainSquid::takeDamage(int amount, int attackerPlayer, int attackerSid)
{
    if (isFree() || isDead())
        return 1;
    if (squidServices.noDamage && squidServices.noDamage())
        amount = 0;
    if (isAbstract() || isAstral() || isImmuneTo(attackerSid))
        return 1;
    int a = attackerPlayer;
    int b = playerId;
    // Scales damage between players by rank, with the difference capped at 20, so it at most
    // doubles or halves. With ranks 15 and 5, 10 points become 10 * 30 / 20 = 15; the other way
    // round they become 10 * 20 / 30 = 6.
    if (a && b && !missionMode && squidServices.playerRank) {
        int ra = squidServices.playerRank(a);
        int rb = squidServices.playerRank(b);
        if (ra > rb)
            amount = amount * ((ra - rb < 20 ? ra - rb : 20) + 20) / 20;
        else if (ra < rb)
            amount = amount * 20 / ((rb - ra < 20 ? rb - ra : 20) + 20);
    }
    int hp = hitPoints - amount;
    if (hp <= 0) {
        if (server) {
            // The killer must be noted before destroy, which sends the notice that carries it.
            pendingKillSid = getSid();
            pendingKillPlayer = attackerPlayer;
            uint32_t pf = ((uint32_t)(attackerPlayer & 0xF) << PF_KILLER_SHIFT) | pfKILLED_BY_DAMAGE;
            if (attackerSid && isValidSid(attackerSid) && (squidAt(attackerSid)->getGenus() & gBOMB))
                pf |= pfKILLED_BY_BOMB;
            destroy(pf);
            return 0;
        }
        // A client doesn't decide a death: it holds the squid at one point until the server
        // speaks.
        hp = 1;
    }
    // A negative amount adds hit points, and a sum above 32767 would turn negative in the 16-bit
    // field.
    if (hp > 32767)
        hp = 32767;
    hitPoints = (int16_t)hp;
    aiAttacked(playerId, getSid(), attackerSid);
    return 1;
}

bool MainSquid::isImmuneTo(int) { return false; }
bool MainSquid::isNearPlacement(float, float, float, float, float, float, float, uint32_t) { return false; }
bool MainSquid::inManaRange(float, float, float, float, float, float, float, uint32_t) { return false; }
void MainSquid::drawOverdraw(int, int) {}

void MainSquid::buildMenu()
{
    // Adds items to the menu that onClick has begun; without the service there is nothing to add
    // to.
    if (!squidServices.addMenuItem)
        return;
    int sid = getSid();
    if (inEditorMode)
        squidServices.addMenuItem(translate("Destroy"), Cmd::DestroyPiece, sid);
    squidServices.addMenuItem(translate("Help"), Cmd::ForceHelp, typeNum);
    // A developer's item: only in the editor with the cheat mode on.
    if (inEditorMode && cheat)
        squidServices.addMenuItem(translate("CHEAT Set Owner"), Cmd::Tell, keepCommandString("SetOwner"));
    // The owner's player menu as the submenu "Player".
    if (playerId)
        if (MenuGump* owner = showPlayerMenu(subIdOfPlayer(playerId)))
            addMenuSubmenu(translate("Player"), owner);
}

int MainSquid::onClick(uint32_t event)
{
    if (isAbstract())
        return 0;
    if ((getGenus() & gDAIS) && squidServices.daisStandIn) {
        int standIn = squidServices.daisStandIn(getSid());
        if (isValidSid(standIn) && standIn != getSid())
            return mainSquidAt(standIn)->onClick(event);
    }
    const VeltType& t = getVeltType();
    if (squidServices.beginMenu)
        squidServices.beginMenu(getDescription());
    char info[1200];
    info[0] = 0;
    size_t used = 0;
    auto add = [&](const char* format, const char* a, const char* b) {
        // snprintf answers the length the text would have needed, so used can pass the buffer's
        // size after a cut. The test then stops further additions, and the remaining size can't
        // wrap below zero.
        if (used < sizeof info)
            used += (size_t)snprintf(info + used, sizeof info - used, format, a, b);
    };
    uint32_t genus = t.genus;
    bool hasClass = t.className[0] != 0;
    if (hasClass && (genus & (gALTAR | gEMPLACEMENT | gBALLOON | gWALKER | gFACTORY))) {
        // An altar is shown one level lower than stored, but not below 0: a stored 3 appears as 2.
        int level = getLevel() - (typeNum == TYPE_ALTAR ? 1 : 0);
        add(translate(" Level %s"), romanNumeral(level < 0 ? 0 : level), "");
    }
    const char* relation = "Owner";
    int me = localPlayer();
    // Nuggets are described as nobody's, whatever owner they carry.
    bool owned = playerId && typeNum != TYPE_NUGGET;
    if (owned && playerId != me)
        relation = squidServices.allianceOf && squidServices.allianceOf(me, playerId) ? "Ally" : "Enemy";
    const char* owner = owned && squidServices.playerName ? squidServices.playerName(playerId) : "";
    add(translate("\n%s: ~i%s~."), translate(relation), owned ? owner : translate("Nobody"));
    if (hasClass) {
        add(translate("\nAlignment: ~i%s~."), t.theme > 3 ? translate("None") : elementName(t.theme), "");
        char classText[1025];
        const char* text = configText(t.className);
        snprintf(classText, sizeof classText, "%s", text ? text : "");
        add(translate("\nClass: ~i%s~."), classText, "");
    }
    char icon[64];
    if (displayFlags & DF_INVISIBLE) {
        snprintf(icon, sizeof icon, "~y~[I%d.*]%s~.\n", squidServices.stateIcon ? squidServices.stateIcon(0) : 0,
                 translate("Invisible!"));
        add("%s%s", icon, "");
    }
    if (displayFlags & DF_PARALYSED) {
        snprintf(icon, sizeof icon, "~y~[I%d.*]%s~.\n", squidServices.stateIcon ? squidServices.stateIcon(1) : 0,
                 translate("Paralyzed!"));
        add("%s%s", icon, "");
    }
    // The description goes in before buildMenu adds the items, and the menu is shown only after
    // both.
    if (squidServices.addMenuText)
        squidServices.addMenuText(info);
    buildMenu();
    if ((genus & (gWALKER | gBALLOON | gBOMB)) && squidServices.showCarrierMenu)
        squidServices.showCarrierMenu(getSid());
    else if (squidServices.showMenuForSquid)
        squidServices.showMenuForSquid(getSid(), event);
    return 1;
}

bool MainSquid::hitTest(int sx, int sy)
{
    return squidServices.squidHitTest ? squidServices.squidHitTest(getSid(), sx, sy) : false;
}

// Any watched event ends the placeholder, whichever squid or event it concerns.
void ParticlePlaceHolder::watchedEvent(int, int) { destroy(0); }
