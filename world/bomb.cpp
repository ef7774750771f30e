/*
 * Takes a bomb from placement to detonation, applies each kind's effect, and runs the whirligig
 * fire of a battery meltdown on the same target search. The boss places the bomb and broadcasts a
 * notice that starts the fuse, a regular timer. When the fuse runs out the boss alone searches for
 * targets, broadcasts the list and applies it; clients apply the list they receive and do not
 * search. Invisibility and paralysis are lifted later by a timer process, which clients start from
 * a zacket of their own. The handlers check a zacket's length, link and contents before acting on
 * it.
 */
#include "world/bomb.h"
#include "ai/Ai.h"
#include "world/bridge.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/Kernel.h"
#include "core/Player.h"
#include "core/SquidFinder.h"
#include "core/VeltType.h"
#include "core/money.h"
#include "core/playerMessages.h"
#include "core/forms.h"
#include "core/regular.h"
#include "display/effectsSquids.h"
#include "display/sound.h"
#include "gumps/MenuGump.h"
#include "net/state.h"
#include "net/zacket/zacket.h"
#include "net/zacket/ztrans.h"
#include "screens/UserInput.h"
#include "screens/commandTable.h"
#include "shell/FullTime.h"
#include "shell/byteorder.h"
#include "shell/trace.h"
#include "shell/xlat.h"
#include "world/fence.h"
#include "world/nugget.h"
#include "world/unitOrders.h"


namespace {

// Commands are compared on their low 26 bits only, so whatever the higher bits of an event carry
// is ignored.
constexpr uint32_t COMMAND_BITS = 0x3FFFFFF;
constexpr uint32_t gWALKER_BIT = 0x10000;
constexpr uint32_t gBALLOON_BIT = 0x20000;
constexpr uint32_t gISLAND_3X3_BIT = 0x1000000;
constexpr uint32_t gDAIS_BIT = 0x400000;
constexpr uint32_t HEAL_MASK = 0x81574204;
constexpr uint32_t INVISIBLE_MASK = 0x1570004;
constexpr uint32_t PARALYZE_MASK = 0x170000;
constexpr uint32_t TREASON_MASK = 0x10170004;

void putF32(uint8_t* p, float f) { putFloat(p, f); }
float getF32(const uint8_t* p)
{
    uint32_t u = get32(p);
    float f;
    // Copies the bit pattern; a cast would convert the integer's value instead.
    memcpy(&f, &u, 4);
    return f;
}
void putF64(uint8_t* p, double d)
{
    uint64_t u;
    memcpy(&u, &d, 8);
    put64(p, u);
}
double getF64(const uint8_t* p)
{
    uint64_t u = get64(p);
    double d;
    memcpy(&d, &u, 8);
    return d;
}

void dropZacket(const char* handler, const char* why, int link)
{
    trace(TRACE_ERROR, "ERROR in %s: %s (link %d)\n", handler, why, link);
}

// Rejects freed slots, dying squids and forms. The effects call it again after steps that may have
// removed the target, so a sid is not followed to a piece that is gone.
bool live(int sid)
{
    if (sid <= 0 || !isValidSid(sid))
        return false;
    Squid* s = squidAt(sid);
    return !s->isFree() && !s->isDead() && !s->isForm();
}

// Player numbers outside the matrix are allied with nobody, which keeps the lookup in bounds. A
// player is allied with himself whatever the matrix holds, and that includes player 0.
bool allied(int a, int b)
{
    if (a < 0 || b < 0 || a >= MAX_PLAYERS || b >= MAX_PLAYERS)
        return false;
    return a == b || allianceMatrix[a][b] != 0;
}

bool isPriest(MainSquid* t) { return (t->getGenus() & gPRIEST) != 0; }

// A priest is taken off and put back, anything else redrawn.
void refresh(MainSquid* t)
{
    if (isPriest(t)) {
        t->unpop(0);
        t->pop(pfDONT_TRANSMIT);
    } else {
        t->registerDisplay();
    }
}

// The middle of the cell a point falls in, with a whole coordinate taken as the far edge of its
// cell: 4.2 rounds up to 5 and gives 4.5, while 4.0 stays 4 and gives 3.5.
BoardCoord clampedCentre(float x, float y)
{
    BoardCoord c{x, y};
    c.ceil();
    c.x -= 0.5f;
    c.y -= 0.5f;
    c.clampToBoard();
    return c;
}

float distance(BoardCoord a, BoardCoord b) { return std::hypot(a.x - b.x, a.y - b.y); }

bool bridgeIsHard(int sid) { return isBridgeHard(sid); }

// A bridge in reach: destroyed near the middle, cut back at the edge.
void hitBridge(MainSquid* t, BoardCoord c, int r)
{
    // With radius 4 and a bridge 3 cells wide the limit is 4 + 1.5 - 1 = 4.5: a bridge at distance
    // 4 is destroyed, one at 5 is cut. The cut is made on the server only.
    float d = distance(c, t->getTopLeft());
    if (d <= (float)r + (float)t->getVeltType().footX / 2.0f - 1.0f)
        t->destroy(BOMB_KILL_FLAGS);
    else if (server)
        cutBridgeNow(t->getSid(), c.x, c.y);
}

// The targets a finder meets that pass a test, at most capacity.
template <class Test>
int collect(BoardCoord c, float r, bool withIslands, int* list, int capacity, Test test)
{
    // The finder walks a square around the centre, clamped so that it asks for no cell off the
    // board; the distance test below then trims the square to a circle.
    BoardCoord lo{c.x - r, c.y - r}, hi{c.x + r, c.y + r};
    lo.clampToBoard();
    hi.clampToBoard();
    SquidFinder f;
    f.skipLevel0 = withIslands ? 0 : 1;
    int n = 0;
    for (f.init((int)std::floor(lo.x), (int)std::floor(lo.y), (int)std::ceil(hi.x), (int)std::ceil(hi.y));
         f.sid && n < capacity; f.next()) {
        int sid = f.sid;
        if (isClientSid(sid) || !live(sid))
            continue;
        MainSquid* s = mainSquidAt(sid);
        if (s->isAbstract())
            continue;
        // The distance runs to the target's top-left corner, and half its footprint is added to
        // the reach: radius 4 takes in a piece 3 cells wide up to 5.5 away.
        if (distance(c, s->getTopLeft()) > r + (float)s->getVeltType().footX / 2.0f)
            continue;
        // A sid met a second time is passed over, since a repeat in the list would apply the bomb
        // to that piece twice.
        bool seen = false;
        for (int i = 0; i < n && !seen; ++i)
            seen = list[i] == sid;
        if (!seen && test(sid))
            list[n++] = sid;
    }
    return n;
}

}  // namespace

// ------------------------------------------------------------ Bomb

int Bomb::getRadius() { return (int)std::trunc(getVeltType().range); }
int Bomb::reserved2() { return 0; }
// The base bomb picks no target and does nothing to one. The kinds override the pair: affects
// decides during the boss's search, applyTo acts wherever the list is applied.
bool Bomb::affects(int) { return false; }
void Bomb::applyTo(int) {}

BoardCoord Bomb::centre() const { return clampedCentre(x, y); }

bool Bomb::alliedWith(int player) const { return allied(playerId, player); }

// The fuse has no flag of its own: a running regular timer for event 0 means the bomb is lit. That
// also disables the menu items and blocks the obelisk command.
bool Bomb::fuseRunning() { return findRegularProcess(getSid(), 0) != nullptr; }

// Without boss this reports an assertion and finds nothing. The capacity is cut to
// MAX_BOMB_TARGETS, the size of the lists and zacket buffers the targets go into.
int Bomb::collectTargets(int* list, int capacity)
{
    if (!boss) {
        assertFailed("boss", __FILE__, __LINE__);
        return 0;
    }
    capacity = std::min(capacity, MAX_BOMB_TARGETS);
    return collect(centre(), (float)getRadius(), true, list, capacity, [this](int sid) { return affects(sid); });
}

// The fuse tick, for event 0 only. The first tick throws flares at the carrier and sets the type's
// first frame, later ticks step the animation, and returning lastValue keeps the period as it was.
float Bomb::regularUpdate(int event, int count, float lastValue)
{
    if (event != 0)
        return MainSquid::regularUpdate(event, count, lastValue);
    if (count == 0) {
        if (getQ() && live(getQ()))
            spawnFlares(getQ(), 6, 10);
        const VeltType& t = getVeltType();
        int first = t.firstFrame[0];
        setFrame(first < 0 ? 0 : first, 0);
    } else {
        stepFrame(1, 0);
    }
    // Elapsed time is ticks times period and must pass the limit, not just reach it: with a period
    // of 0.5 and a fuse of 3 seconds, count 6 gives 3.0 and waits, count 7 goes off. Clients keep
    // animating until the list arrives.
    if (boss && (double)count * (double)lastValue > BOMB_FUSE_SECONDS) {
        detonateBomb(getSid());
        return 0.0f;
    }
    return lastValue;
}

int Bomb::handleCommand(uint32_t event, intptr_t param1, intptr_t param2)
{
    if ((event & COMMAND_BITS) != (Cmd::TurnToObelisk & COMMAND_BITS))
        return MainSquid::handleCommand(event, param1, param2);
    if (fuseRunning())
        return 1;
    // Sid and type are read before changeType turns this squid into another type. The buried piece
    // keeps the former type in its q, which held the carrier while it was a bomb.
    int sid = getSid();
    int former = getType();
    unpop(0);
    MainSquid* m = static_cast<MainSquid*>(changeType(TYPE_BURIED));
    if (!m)
        m = mainSquidAt(sid);
    m->frame = 0;
    m->setQ(former);
    m->pop(0);
    return 1;
}

void Bomb::buildMenu()
{
    bool idle = !fuseRunning();
    if (inEditorMode)
        addMenuItem(translate("Turn To Obelisk!"), Cmd::TurnToObelisk, getSid(), 1, idle);
    else
        addMenuItem(translate("Detonate!"), Cmd::DetonateBomb, getSid(), playerId == myPlayerId(), idle);
    MainSquid::buildMenu();
}

int Bomb::onClick(uint32_t event)
{
    if (!isAbstract())
        selectSquid(getSid(), 0, 1);
    return MainSquid::onClick(event);
}

// ------------------------------------------------------------ the kinds

bool explodingBombAffects(int sid)
{
    if (!live(sid))
        return false;
    MainSquid* t = mainSquidAt(sid);
    uint32_t g = t->getGenus();
    // Bridges are judged by hardness alone; the hit point test applies to the other genera.
    if (g & gBRIDGE)
        return !bridgeIsHard(sid);
    return t->hasHitPoints() &&
           (g & (gALTAR | gEMPLACEMENT | gBALLOON_BIT | gWALKER_BIT | gFACTORY | gVORTEX)) != 0;
}

bool ExplodingBomb::affects(int sid) { return explodingBombAffects(sid); }

// The carrier, whose sid is in q, is left out. Bridges are destroyed or cut instead of losing hit
// points, and allied priests are spared, but other allied pieces are damaged like enemy ones.
void ExplodingBomb::applyTo(int sid)
{
    if (sid == getQ() || !live(sid))
        return;
    MainSquid* t = mainSquidAt(sid);
    if (t->getGenus() & gBRIDGE) {
        hitBridge(t, centre(), getRadius());
        return;
    }
    if (isPriest(t) && alliedWith(t->getPlayerId()))
        return;
    // Read before the damage, which the piece may not survive, so that the blast still has its
    // place.
    BoardCoord tl = t->getTopLeft();
    t->takeDamage(EXPLODING_BOMB_DAMAGE, playerId, getSid());
    spawnBlastAt(tl.x, tl.y);
}

// applyBombList ends by destroying the bomb, and the blast at the bomb's own centre comes from
// here. A bomb on the board that is destroyed in some other way shows it too.
void ExplodingBomb::onDestroy(uint32_t flags)
{
    if (!isAbstract() && !isAstral()) {
        BoardCoord c = centre();
        spawnBlastAt(c.x, c.y);
    }
    MainSquid::onDestroy(flags);
}

bool HealBomb::affects(int sid) { return live(sid) && (mainSquidAt(sid)->getGenus() & HEAL_MASK); }

void HealBomb::applyTo(int sid)
{
    if (sid == getQ() || !live(sid))
        return;
    MainSquid* t = mainSquidAt(sid);
    // Restores half of what is missing: 20 of 100 becomes 60, and a second bomb makes it 80. The
    // division rounds down, so 99 of 100 stays at 99.
    if (t->hasHitPoints())
        t->setHitPoints((t->hitPoints + t->getMaxHitPoints()) / 2);
    t->displayFlags &= (uint8_t)~(DF_PARALYSED | DF_INVISIBLE);
    // ParalyzeBomb unlinks a fence post, so it is linked again once the flag is cleared.
    linkFencePost(sid);
    if (!live(sid))
        return;
    refresh(t);
    if (!(t->getGenus() & (gBRIDGE | gISLAND_3X3_BIT)))
        spawnDebris(sid, 1, 3, TYPE_FLARE, 4);
}

bool InvisibleBomb::affects(int sid)
{
    if (!live(sid))
        return false;
    int type = squidAt(sid)->getType();
    return (mainSquidAt(sid)->getGenus() & INVISIBLE_MASK) || type == TYPE_ALTAR || type == TYPE_OUTPOST;
}

void InvisibleBomb::applyTo(int sid)
{
    if (sid == getQ() || !live(sid))
        return;
    MainSquid* t = mainSquidAt(sid);
    t->displayFlags |= DF_INVISIBLE;
    t->registerDisplay();
    if (t->getGenus() & (gBRIDGE | gISLAND_3X3_BIT))
        spawnDebris(sid, 1, 1, TYPE_FLARE, 2);
}

bool ParalyzeBomb::affects(int sid) { return live(sid) && (mainSquidAt(sid)->getGenus() & PARALYZE_MASK); }

void ParalyzeBomb::applyTo(int sid)
{
    if (sid == getQ() || !live(sid))
        return;
    MainSquid* t = mainSquidAt(sid);
    // Allied priests are spared; other allied pieces are paralysed along with the enemy's.
    if (isPriest(t) && alliedWith(t->getPlayerId()))
        return;
    // The flag stays until the effect timer or a heal bomb clears it, and a fence post stays
    // unlinked until then.
    t->displayFlags |= DF_PARALYSED;
    refresh(t);
    unlinkFencePost(sid);
    if (live(sid))
        spawnDebris(sid, 1, 3, TYPE_FLARE, 3);
}

bool HardenerBomb::affects(int sid) { return live(sid) && (mainSquidAt(sid)->getGenus() & gBRIDGE); }

void HardenerBomb::applyTo(int sid)
{
    if (sid == getQ() || !live(sid))
        return;
    MainSquid* t = mainSquidAt(sid);
    // Looks for the frame that matches the bridge's present sequence letter. When there is none,
    // -1 leaves the bridge as it is, though the flares still show.
    int f = t->getVeltType().pickFrame(t->getFrameSequence(), 'P', 0x40);
    if (f != -1)
        t->setFrame(f, 0);
    spawnFlares(sid, 1, 2);
}

bool TreasonBomb::affects(int sid)
{
    if (!live(sid))
        return false;
    MainSquid* t = mainSquidAt(sid);
    // Only the bomb owner's own pieces and priests are exempt; alliances are not consulted, so an
    // ally's piece can be taken over.
    if (t->getPlayerId() == playerId || isPriest(t))
        return false;
    int type = t->getType();
    return (type == TYPE_NO_ISLAND && t->getFrameSequence() == 'H') || type == TYPE_EMPTY_GEYSER ||
           (t->getGenus() & TREASON_MASK);
}

void TreasonBomb::applyTo(int sid)
{
    if (sid == getQ() || !live(sid))
        return;
    MainSquid* t = mainSquidAt(sid);
    // The position is copied now because the island, geyser and connector searches below start
    // from it after the ownership change.
    float tx = t->x, ty = t->y;
    int owner = playerId;
    trace(4, "Set %s at (%d,%d) from %d to %d\n", t->getVeltType().name, (int)tx, (int)ty, t->getPlayerId(), owner);
    // The links made under the old owner are cut before the owner changes, and new ones are made
    // after it. The piece is checked in between because its sid may no longer be live.
    unlinkFencePost(sid);
    if (!live(sid))
        return;
    t->setPlayerId(owner);
    t->registerDisplay();
    linkFencePost(sid);
    uint32_t g = t->getGenus();
    int type = t->getType();
    // Ownership must agree through the stack on a cell: taking a geyser or an emplacement also
    // takes the island it stands on.
    if (g & (gGEYSER | gEMPLACEMENT)) {
        if (int isle = findTypeAt(tx, ty, TYPE_NO_ISLAND)) {
            trace(4, "A - Also setting noIsland under it.\n");
            MainSquid* n = mainSquidAt(isle);
            if (n->getFrameSequence() != 'H')
                assertFailed("anIsle.getOrientation() == 'H'", __FILE__, __LINE__);
            claimIslandUnder(n->x, n->y, owner);
        }
    }
    // The same rule from below: when the target is an island or a geyser, geysers and emplacements
    // on that cell go to the new owner with it.
    if (type == TYPE_NO_ISLAND || type == TYPE_EMPTY_GEYSER || (g & gGEYSER)) {
        if (type == TYPE_NO_ISLAND && t->getFrameSequence() != 'H')
            assertFailed("s.getOrientation() == 'H'", __FILE__, __LINE__);
        trace(4, "B - Also setting noIsland under it.\n");
        claimIslandUnder(tx, ty, owner);
        int cx = (int)std::floor(tx), cy = (int)std::floor(ty);
        SquidFinder f;
        for (f.init(cx, cy, cx, cy); f.sid; f.next())
            if (live(f.sid) && (mainSquidAt(f.sid)->getGenus() & (gGEYSER | gEMPLACEMENT))) {
                mainSquidAt(f.sid)->setPlayerId(owner);
                mainSquidAt(f.sid)->registerDisplay();
            }
    }
    // A captured bridge takes along the connectors next to it. Steps of 2 visit directions 0, 2, 4
    // and 6, the four axis neighbours, and leave out the diagonals.
    if (g & gBRIDGE) {
        for (int dir = 0; dir < 8; dir += 2) {
            int cx = (int)std::trunc(tx + (float)dirDX[dir]), cy = (int)std::trunc(ty + (float)dirDY[dir]);
            SquidFinder f;
            for (f.init(cx, cy, cx, cy); f.sid; f.next())
                if (live(f.sid) && squidAt(f.sid)->getType() == TYPE_BRIDGE_CONNECTOR) {
                    mainSquidAt(f.sid)->setPlayerId(owner);
                    mainSquidAt(f.sid)->registerDisplay();
                }
        }
    }
    if (live(sid))
        spawnDebris(sid, 1, 3, TYPE_FLARE, 3);
}

// ------------------------------------------------------------ the effect timer

void endBombEffect(int sid, int kind)
{
    if (!live(sid))
        return;
    MainSquid* t = mainSquidAt(sid);
    // Acts only where the flag is still set, so a target that a heal bomb has already restored is
    // not redrawn or linked a second time.
    if ((kind & BOMB_EFFECT_INVISIBLE) && (t->displayFlags & DF_INVISIBLE)) {
        t->displayFlags &= (uint8_t)~DF_INVISIBLE;
        t->registerDisplay();
    }
    if ((kind & BOMB_EFFECT_PARALYSED) && (t->displayFlags & DF_PARALYSED)) {
        t->displayFlags &= (uint8_t)~DF_PARALYSED;
        refresh(t);
        linkFencePost(sid);
    }
}

// Writes the ZBombBlast zacket that handleBombBlast reads, so the offsets in the two must change
// together: end time at 8, count at 16, kind at 18, then two bytes for each sid. Three targets add
// 6 bytes to the header.
int BombEffectTimerProcess::pack(uint8_t* z, int, int)
{
    int n = std::clamp(numSids, 0, MAX_BOMB_TARGETS);
    int length = BOMB_BLAST_HEADER + 2 * n;
    Zacket::initHeader(ZBombBlast, length, 1, 0, z);
    put16(z + 4, (unsigned)formSid);
    put16(z + 6, (unsigned)attachToSid);
    putF64(z + 8, endTime);
    put16(z + 16, (unsigned)n);
    put32(z + 18, (uint32_t)kind);
    for (int i = 0; i < n; ++i)
        put16(z + BOMB_BLAST_HEADER + 2 * i, (unsigned)sids[i]);
    return length;
}

void BombEffectTimerProcess::run()
{
    // Compares against game time instead of counting ticks, so machines given the same end time
    // lift the effect at the same game time.
    if (endTime > frameGameTime)
        return;
    for (int i = 0; i < numSids; ++i)
        endBombEffect(sids[i], kind);
    kill(0);
}

// Takes a copy of the list, so callers can pass a local array. If the kernel refuses the process
// it is deleted here and null is returned.
BombEffectTimerProcess* startBombEffectTimer(const int* list, int n, double endTime, int kind)
{
    auto* p = new BombEffectTimerProcess;
    p->numSids = std::clamp(n, 0, MAX_BOMB_TARGETS);
    for (int i = 0; i < p->numSids; ++i)
        p->sids[i] = list[i];
    p->endTime = endTime;
    p->kind = kind;
    if (!Kernel::registerProcess(p)) {
        delete p;
        return nullptr;
    }
    return p;
}

// ------------------------------------------------------------ announcement, fuse, detonation

int placeBomb(int type, float x, float y, int owner, int carrierSid)
{
    // The range is tested before typeOf looks the type up. Callers without boss, types that are
    // not bombs and failed creations all get 0.
    if (!boss || type < FIRST_WORLD_TYPE || type >= NUM_TYPES || !(typeOf(type).genus & gBOMB))
        return 0;
    Squid* s = createSquid(type, ALLOC_SERVER);
    if (!s)
        return 0;
    MainSquid* b = static_cast<MainSquid*>(s);
    b->setPlayerId(owner);
    b->setQ(carrierSid);
    b->popAt(x, y, 0);
    int sid = b->getSid();
    uint8_t z[BOMB_NOTICE_LENGTH];
    Zacket::initHeader(ZBombNotice, BOMB_NOTICE_LENGTH, 1, 0, z);
    put16(z + 4, (unsigned)sid);
    // The clients are told first, then this machine runs the same bombNotice itself, since the
    // zacket handler turns notices away on the server.
    broadcastZacket(z);
    bombNotice(sid);
    return sid;
}

void bombNotice(int sid)
{
    if (!isValidSid(sid))
        return;
    Squid* s = squidAt(sid);
    if (s->isFree() || s->isDead() || s->isForm())
        return;
    MainSquid* b = mainSquidAt(sid);
    int owner = b->getPlayerId();
    // The price is taken only from other players' accounts as this machine keeps them; the local
    // player's money is not touched here. The fraction of the cost is dropped, so 150.5 takes 150.
    if (owner != myPlayerId() && owner > 0 && owner < MAX_PLAYERS) {
        int price = (int)b->getVeltType().cost;
        setMoney(owner, getMoney(owner) - (float)price);
        addAiMoney(owner, -price);
        if (damageableServices.refreshVormPowerDisplay)
            damageableServices.refreshVormPowerDisplay();
    }
    if (!(b->getGenus() & gBOMB)) {
        assertFailed("bomb.getGenus() & gBOMB", __FILE__, __LINE__);
        return;
    }
    // A second notice for a lit bomb must not start another fuse.
    if (!findRegularProcess(sid, 0))
        startRegularTimer(sid, 0, BOMB_FUSE_PERIOD, true);
}

// Fixes the target list once for all machines: the boss collects it, broadcasts it, and then
// applies the very same list. The broadcast goes out before anything is applied, while the bomb
// and its targets still exist here.
void detonateBomb(int sid)
{
    if (!boss || !live(sid) || !(squidAt(sid)->getGenus() & gBOMB))
        return;
    Bomb* b = static_cast<Bomb*>(mainSquidAt(sid));
    int list[MAX_BOMB_TARGETS];
    int n = b->collectTargets(list, MAX_BOMB_TARGETS);
    uint8_t z[BOMB_LIST_HEADER + 2 * MAX_BOMB_TARGETS];
    Zacket::initHeader(ZBombList, BOMB_LIST_HEADER + 2 * n, 1, 0, z);
    put16(z + 4, (unsigned)sid);
    put32(z + 6, (uint32_t)n);
    for (int i = 0; i < n; ++i)
        put16(z + BOMB_LIST_HEADER + 2 * i, (unsigned)list[i]);
    broadcastZacket(z);
    applyBombList(sid, list, n);
}

void applyBombList(int bombSid, const int* sids, int n)
{
    if (!live(bombSid) || !(squidAt(bombSid)->getGenus() & gBOMB))
        return;
    Bomb* b = static_cast<Bomb*>(mainSquidAt(bombSid));
    int type = b->getType();
    int carrier = b->getQ();
    // The carrier may have been lost while the fuse burned. Only if it still exists and is not
    // void are its drop timers cleared and the bomb's cost, without its fraction, added to the
    // geyser budget.
    if (carrier && isValidSid(carrier) && !squidAt(carrier)->isFree() && !squidAt(carrier)->isDead() &&
        !squidAt(carrier)->isVoid()) {
        clearDropTimers(carrier);
        addGeyserBudget((int)std::trunc(b->getVeltType().cost));
    }
    int applied[MAX_BOMB_TARGETS];
    int count = 0;
    n = std::clamp(n, 0, MAX_BOMB_TARGETS);
    for (int i = 0; i < n; ++i) {
        int sid = sids[i];
        // An earlier hit in this loop may have destroyed a later target, so each sid is tested
        // when its turn comes.
        if (!live(sid))
            continue;
        b->applyTo(sid);
        // Applying the effect can take the bomb itself away, and b must not be used after that.
        if (!live(bombSid))
            return;
        applied[count++] = sid;
    }
    // The boss starts its timer directly and sends the packed copy, from which clients start
    // theirs with the same end time. The other kinds have no timed effect, and an empty list needs
    // no timer.
    if (boss && (type == TYPE_BOMB_INVISIBLE || type == TYPE_BOMB_PARALYZE) && count > 0) {
        bool invisible = type == TYPE_BOMB_INVISIBLE;
        BombEffectTimerProcess* p =
            startBombEffectTimer(applied, count, frameGameTime + (invisible ? INVISIBILITY_SECONDS : PARALYSIS_SECONDS),
                                 invisible ? BOMB_EFFECT_INVISIBLE : BOMB_EFFECT_PARALYSED);
        if (p) {
            static uint8_t z[BOMB_BLAST_HEADER + 2 * MAX_BOMB_TARGETS];
            p->pack(z, 1, 1);
            broadcastZacket(z);
        }
    }
    if (Sound* fire = b->getVeltType().sounds[SND_FIRE])
        playSoundEntry(fire, 0, 0, 0, 1, 0);
    // Comes last because the type, the sound and the virtual calls above still need the bomb.
    b->destroy(BOMB_KILL_FLAGS);
}

// ------------------------------------------------------------ whirligig fire

int collectInRadius(float x, float y, int radius, int* list, int capacity)
{
    if (!boss) {
        assertFailed("boss", __FILE__, __LINE__);
        return 0;
    }
    // Uses the target rule of the exploding bombs, so a whirligig fire reaches the same kinds of
    // pieces.
    capacity = std::min(capacity, MAX_BOMB_TARGETS);
    return collect(BoardCoord{x, y}, (float)radius, true, list, capacity, explodingBombAffects);
}

void whirligigHit(float cx, float cy, int radius, int owner, int sid, int sourceSid)
{
    if (!live(sid))
        return;
    MainSquid* t = mainSquidAt(sid);
    BoardCoord c{cx, cy};
    // Bridges are tested before the alliance, so the fire breaks the owner's and his allies'
    // bridges as well; other allied pieces are passed over.
    if (t->getGenus() & gBRIDGE) {
        hitBridge(t, c, radius);
        return;
    }
    if (allied(owner, t->getPlayerId()))
        return;
    BoardCoord tl = t->getTopLeft();
    t->takeDamage(WHIRLIGIG_DAMAGE, owner, sourceSid);
    spawnBlastAt(tl.x, tl.y);
}

void whirligigFire(float x, float y, int radius, int owner, int pieceSid, const int* sids, int n)
{
    BoardCoord c = clampedCentre(x, y);
    float r = (float)radius;
    // Three animations mark the edge of the fire: with the centre at (10.5, 10.5) and radius 4
    // they stand at (6.5, 6.5), (14.5, 10.5) and (10.5, 14.5), each clamped to the board.
    const BoardCoord points[3] = {{c.x - r, c.y - r}, {c.x + r, c.y}, {c.x, c.y + r}};
    for (BoardCoord p : points) {
        p.clampToBoard();
        spawnAnimAt(p.x, p.y, 1, 0.04f);
    }
    playSound("whirligigFire-1000.wav", 0, 0, 0, 0, 0);
    n = std::clamp(n, 0, MAX_BOMB_TARGETS);
    for (int i = 0; i < n; ++i)
        whirligigHit(c.x, c.y, radius, owner, sids[i], pieceSid);
}

// Collects, broadcasts and applies in the same order as detonateBomb. The corner and the owner are
// read first because both the zacket and the local fire need them.
void meltdown(int sid)
{
    if (!boss || !live(sid))
        return;
    MainSquid* p = mainSquidAt(sid);
    BoardCoord tl = p->getTopLeft();
    int list[MAX_BOMB_TARGETS];
    int n = collectInRadius(tl.x, tl.y, WHIRLIGIG_RADIUS, list, MAX_BOMB_TARGETS);
    int owner = p->getPlayerId();
    uint8_t z[WHIRLIGIG_FIRE_HEADER + 2 * MAX_BOMB_TARGETS];
    Zacket::initHeader(ZWhirligigFire, WHIRLIGIG_FIRE_HEADER + 2 * n, 1, 0, z);
    putF32(z + 4, tl.x);
    putF32(z + 8, tl.y);
    // Radius and owner travel as one byte each; handleWhirligigFire checks their ranges on
    // arrival.
    z[12] = (uint8_t)WHIRLIGIG_RADIUS;
    z[13] = (uint8_t)owner;
    put16(z + 14, (unsigned)sid);
    put32(z + 16, (uint32_t)n);
    for (int i = 0; i < n; ++i)
        put16(z + WHIRLIGIG_FIRE_HEADER + 2 * i, (unsigned)list[i]);
    broadcastZacket(z);
    whirligigFire(tl.x, tl.y, WHIRLIGIG_RADIUS, owner, sid, list, n);
    // The fire may already have taken the piece, so it is destroyed only if it is still live.
    if (live(sid))
        p->destroy(0);
}

void sendMeltdownRequest(int sid)
{
    uint8_t z[MELTDOWN_REQUEST_LENGTH];
    Zacket::initHeader(ZMeltdownRequest, MELTDOWN_REQUEST_LENGTH, 1, 0, z);
    put16(z + 4, (unsigned)sid);
    // On the server the request goes straight to the handler, so the host's own meltdown passes
    // the same tests as a client's.
    if (holdsServerRole())
        handleMeltdownRequest(GAME_SERVER_ID, z, sizeof z);
    else
        sendZacket(GAME_SERVER_ID, z);
}

// ------------------------------------------------------------ handlers

namespace {

// A zacket the game server sends: it must come on the game server's link
// to a machine that is not the game server.
bool fromServer(const char* name, int linkId)
{
    if (holdsServerRole()) {
        dropZacket(name, "meant for the clients", linkId);
        return false;
    }
    if (linkId != GAME_SERVER_ID) {
        dropZacket(name, "not from the game server", linkId);
        return false;
    }
    return true;
}

// Length and count of a zacket with a list of sids after its header.
bool readSidList(const char* name, int linkId, const uint8_t* z, size_t size, int header, int countAt, int countWidth,
                 int* sids, int* n)
{
    // The length written in the zacket must equal the bytes received, and the header must be whole
    // before the count inside it is read.
    if (!z || size < (size_t)header || (size_t)Zacket::length(z) != size) {
        dropZacket(name, "bad length", linkId);
        return false;
    }
    // A four-byte count is read as signed, so a huge value turns negative and is refused. The
    // count must also fill the zacket exactly: after a 10-byte header, three sids need 16 bytes.
    // The limit protects the caller's array, which holds MAX_BOMB_TARGETS entries.
    int64_t count = countWidth == 4 ? (int64_t)(int32_t)get32(z + countAt) : (int64_t)get16(z + countAt);
    if (count < 0 || count > MAX_BOMB_TARGETS || (size_t)header + 2 * (size_t)count != size) {
        dropZacket(name, "count does not fit the zacket", linkId);
        return false;
    }
    for (int i = 0; i < count; ++i) {
        sids[i] = get16(z + header + 2 * i);
        // One sid outside the range drops the whole zacket, so no part of a list is ever applied.
        if (sids[i] <= 0 || sids[i] >= numSquids) {
            dropZacket(name, "sid outside the squid list", linkId);
            return false;
        }
    }
    *n = (int)count;
    return true;
}

bool bombSidOk(const char* name, int linkId, int sid)
{
    if (sid <= 0 || sid >= numSquids) {
        dropZacket(name, "sid outside the squid list", linkId);
        return false;
    }
    return true;
}

}  // namespace

void handleBombNotice(int linkId, const uint8_t* z, size_t size)
{
    const char* name = "handleBombNotice";
    if (!z || size != (size_t)BOMB_NOTICE_LENGTH || Zacket::length(z) != BOMB_NOTICE_LENGTH) {
        dropZacket(name, "bad length", linkId);
        return;
    }
    if (!fromServer(name, linkId))
        return;
    int sid = get16(z + 4);
    if (!bombSidOk(name, linkId, sid))
        return;
    Squid* s = squidAt(sid);
    // A bomb that is already gone is passed over without a trace message; only a live squid that
    // is not a bomb is reported.
    if (s->isFree() || s->isDead())
        return;
    if (s->isForm() || !(s->getGenus() & gBOMB)) {
        dropZacket(name, "not a bomb", linkId);
        return;
    }
    bombNotice(sid);
}

void handleBombList(int linkId, const uint8_t* z, size_t size)
{
    const char* name = "handleBombList";
    int sids[MAX_BOMB_TARGETS];
    int n = 0;
    if (!readSidList(name, linkId, z, size, BOMB_LIST_HEADER, 6, 4, sids, &n))
        return;
    if (!fromServer(name, linkId))
        return;
    int sid = get16(z + 4);
    if (!bombSidOk(name, linkId, sid))
        return;
    Squid* s = squidAt(sid);
    if (s->isFree() || s->isDead())
        return;
    if (s->isForm() || !(s->getGenus() & gBOMB)) {
        dropZacket(name, "not a bomb", linkId);
        return;
    }
    applyBombList(sid, sids, n);
}

void handleBombBlast(int linkId, const uint8_t* z, size_t size)
{
    const char* name = "handleBombBlast";
    int sids[MAX_BOMB_TARGETS];
    int n = 0;
    if (!readSidList(name, linkId, z, size, BOMB_BLAST_HEADER, 16, 2, sids, &n))
        return;
    // A client's blast reaching the server is only dropped: what a peer
    // sends never raises an assertion report.
    if (holdsServerRole()) {
        dropZacket(name, "meant for the clients", linkId);
        return;
    }
    if (!fromServer(name, linkId))
        return;
    double end = getF64(z + 8);
    int kind = (int)(int32_t)get32(z + 18);
    // An infinite end time would never be reached, and NaN fails every comparison, which would end
    // the effect on the first run. The kind must have at least one of the two effect bits and no
    // others.
    if (!std::isfinite(end) || (kind & ~(BOMB_EFFECT_INVISIBLE | BOMB_EFFECT_PARALYSED)) || !kind) {
        dropZacket(name, "end time or kind out of range", linkId);
        return;
    }
    startBombEffectTimer(sids, n, end, kind);
}

void handleMeltdownRequest(int linkId, const uint8_t* z, size_t size)
{
    const char* name = "handleMeltdownRequest";
    if (!z || size != (size_t)MELTDOWN_REQUEST_LENGTH || Zacket::length(z) != MELTDOWN_REQUEST_LENGTH) {
        dropZacket(name, "bad length", linkId);
        return;
    }
    if (!holdsServerRole()) {
        dropZacket(name, "meant for the game server", linkId);
        return;
    }
    // The sender is taken from the link, not from the zacket, so a client cannot name another
    // player.
    int sender = playerOfLink(linkId);
    if (sender == 0) {
        dropZacket(name, "no player on this link", linkId);
        return;
    }
    int sid = get16(z + 4);
    if (!bombSidOk(name, linkId, sid))
        return;
    Squid* s = squidAt(sid);
    if (s->isFree() || s->isForm()) {
        dropZacket(name, "no such piece", linkId);
        return;
    }
    // The battery may have died while the request was on its way, so this case is not reported.
    if (s->isDead())
        return;
    MainSquid* p = mainSquidAt(sid);
    if (p->getGroup() != grBATTERY) {
        dropZacket(name, "not a battery", linkId);
        return;
    }
    if (p->getPlayerId() != sender) {
        dropZacket(name, "not the sender's battery", linkId);
        return;
    }
    // Repeats the menu's test, because the battery may have been hit since the menu was built: 101
    // of 200 passes, 100 does not.
    if (!(p->hitPoints > p->getMaxHitPoints() / 2)) {
        dropZacket(name, "the battery is at half its hit points or below", linkId);
        return;
    }
    meltdown(sid);
}

void handleWhirligigFire(int linkId, const uint8_t* z, size_t size)
{
    const char* name = "handleWhirligigFire";
    int sids[MAX_BOMB_TARGETS];
    int n = 0;
    if (!readSidList(name, linkId, z, size, WHIRLIGIG_FIRE_HEADER, 16, 4, sids, &n))
        return;
    if (!fromServer(name, linkId))
        return;
    float x = getF32(z + 4), y = getF32(z + 8);
    int radius = z[12], owner = z[13], sid = get16(z + 14);
    // Radius and owner are unsigned bytes, so only their upper limits need a test. The piece's sid
    // is not checked, as it is only handed on as the source of the damage.
    if (!std::isfinite(x) || !std::isfinite(y) || owner >= MAX_PLAYERS || radius > 16) {
        dropZacket(name, "point, radius or owner out of range", linkId);
        return;
    }
    whirligigFire(x, y, radius, owner, sid, sids, n);
}

// ------------------------------------------------------------ start-up

void registerBombFactories()
{
    // The four exploding types share one class and differ through their type's data, such as the
    // range that getRadius reads.
    static const struct {
        int type;
        TypeFactory factory;
    } kinds[] = {
        {TYPE_BOMB_EXPLODE_SMALL, &squidFactory<ExplodingBomb>},
        {TYPE_BOMB_EXPLODE_MEDIUM, &squidFactory<ExplodingBomb>},
        {TYPE_BOMB_EXPLODE_LARGE, &squidFactory<ExplodingBomb>},
        {TYPE_BOMB_SPECIAL_ONE, &squidFactory<ExplodingBomb>},
        {TYPE_BOMB_HEAL, &squidFactory<HealBomb>},
        {TYPE_BOMB_INVISIBLE, &squidFactory<InvisibleBomb>},
        {TYPE_BOMB_PARALYZE, &squidFactory<ParalyzeBomb>},
        {TYPE_BOMB_HARDENER, &squidFactory<HardenerBomb>},
        {TYPE_BOMB_TREASON, &squidFactory<TreasonBomb>},
    };
    for (const auto& k : kinds)
        registerTypeFactory(k.type, k.factory);
}

void installBombs()
{
    registerZacketHandler(ZBombNotice, 1, handleBombNotice);
    registerZacketHandler(ZBombList, 1, handleBombList);
    registerZacketHandler(ZBombBlast, 1, handleBombBlast);
    registerZacketHandler(ZMeltdownRequest, 1, handleMeltdownRequest);
    registerZacketHandler(ZWhirligigFire, 1, handleWhirligigFire);
}
