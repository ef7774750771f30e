/*
 * Runs the priest unit: healing, wandering, falling, praying, its force field, and the record of
 * whether each player's priest is in play, held or gone. Popping a priest for the first time lists
 * it and starts its heal timer; after that regularUpdate drives it by timed events. Changes of
 * condition pass through postPop, so setHitPoints and shouldHalt unpop and pop the priest again to
 * bring field and fall up to date. The list and PlayerBattleState are shared by the lookup and
 * notice functions. The last part evens out the priests on the local player's islands at game
 * start.
 */
#include "world/priest.h"
#include "ai/Ai.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/Kernel.h"
#include "core/Player.h"
#include "core/PlayerRef.h"
#include "core/SquidFinder.h"
#include "core/Squid.h"
#include "core/forms.h"
#include "core/money.h"
#include "core/pathprocess.h"
#include "core/playerMessages.h"
#include "core/regular.h"
#include "core/spot.h"
#include "core/template.h"
#include "display/music.h"
#include "gumps/MenuGump.h"
#include "net/ClientBoard.h"
#include "net/state.h"
#include "net/zacket/zacket.h"
#include "net/zacket/ztrans.h"
#include "screens/commandTable.h"
#include "screens/ui.h"
#include "shell/ConfigInterface.h"
#include "shell/options.h"
#include "shell/FullTime.h"
#include "shell/byteorder.h"
#include "shell/random.h"
#include "shell/trace.h"
#include "shell/xlat.h"
#include "world/addRandom.h"
#include "world/dais.h"
#include "world/islandList.h"
#include "world/technology.h"
#include "world/worldServices.h"

// Indexed by player id; updatePlayerPriestState fills entries 1 to 8. It is a cached answer, so it
// must be refreshed after a priest changes hands.
int PlayerBattleState[10];
double nextPriestWarnTime[10];

namespace {

// Only the first numPriests entries count. They stay packed and in order of arrival, so
// findPriestOfPlayer answers a player's earliest listed live priest.
int priestSids[PRIEST_LIST_CAPACITY];
int numPriests = 0;

bool onTheBoard(const Squid* s) { return !s->isAbstract() && !s->isAstral(); }

bool liveSid(int sid) { return isValidSid(sid) && !squidAt(sid)->isFree() && !squidAt(sid)->isDead(); }

// Forms are turned away as well as dead or free slots, because priestAtSid casts to Priest on the
// strength of this test alone.
bool isPriestSquid(int sid)
{
    return liveSid(sid) && !squidAt(sid)->isForm() && (squidAt(sid)->getGenus() & gPRIEST);
}

Priest* priestAtSid(int sid) { return isPriestSquid(sid) ? static_cast<Priest*>(mainSquidAt(sid)) : nullptr; }

void playAt(const char* sound, float x, float y)
{
    if (squidServices.playSoundAt)
        squidServices.playSoundAt(sound, x, y);
}

void showPage(const char* page)
{
    if (squidServices.tell)
        squidServices.tell(page);
    else
        tell(page);
}

void killTimer(int sid, int event)
{
    if (RegularProcess* p = findRegularProcess(sid, event))
        p->kill(0);
}

bool noIslandSupportUnder(const MainSquid* m)
{
    // Adding 0.9999 before truncating rounds a fractional position up to the next cell: 12.3 gives
    // 13, while 12.0 stays 12. The fall event and the re-seating in shouldHalt round the same way,
    // so they look at the same cell.
    int cx = (int)(m->x + 0.9999f), cy = (int)(m->y + 0.9999f);
    // Beyond the 256 by 256 board there is nothing to stand on, and spotAt is not asked.
    if (cx < 0 || cy < 0 || cx > 255 || cy > 255)
        return true;
    // Either of the two bits in the mask is enough to count as support.
    return (spotAt(cx, cy) & 6) == 0;
}

bool holdsPathProcess(int sid)
{
    int cursor = 1;
    // Path processes are typed by the kind of unit, so the search covers that one process type and
    // picks out the process whose parent is this sid. A unit type without a path type has none.
    int pt = pathProcessTypeFor(squidAt(sid)->getType());
    if (!pt)
        return false;
    while (true) {
        int pid = Kernel::findNextOfType(pt, cursor);
        if (pid < 0)
            return false;
        BaseProcess* p = Kernel::getProcess(pid);
        if (p && p->getParent() == sid)
            return true;
    }
}

void killPathProcess(int sid)
{
    int cursor = 1;
    int pt = pathProcessTypeFor(squidAt(sid)->getType());
    if (!pt)
        return;
    while (true) {
        int pid = Kernel::findNextOfType(pt, cursor);
        if (pid < 0)
            return;
        BaseProcess* p = Kernel::getProcess(pid);
        // The walk goes on after a hit, so every path process of this parent is killed and not
        // just the first.
        if (p && p->getParent() == sid)
            p->kill(0);
    }
}

void dropZacket(const char* handler, const char* why, int link)
{
    trace(TRACE_ERROR, "ERROR in %s: %s (link %d)\n", handler, why, link);
}

}  // namespace

// ------------------------------------------------------------ the list

int priestCount() { return numPriests; }
int priestAt(int index) { return index >= 0 && index < numPriests ? priestSids[index] : 0; }

void addToPriestList(int sid)
{
    // Adding a sid twice changes nothing; when the list is full the new sid is left out without
    // notice.
    for (int i = 0; i < numPriests; ++i)
        if (priestSids[i] == sid)
            return;
    if (numPriests < PRIEST_LIST_CAPACITY)
        priestSids[numPriests++] = sid;
}

void removeFromPriestList(int sid)
{
    for (int i = 0; i < numPriests; ++i)
        if (priestSids[i] == sid) {
            // Closing the gap keeps the order. Removing index 1 of 4 moves the two entries behind
            // it down by one.
            memmove(priestSids + i, priestSids + i + 1, sizeof(int) * (size_t)(numPriests - i - 1));
            --numPriests;
            return;
        }
}

void resetPlayerBattleState(int playerId)
{
    if (playerId >= 0 && playerId < 10)
        PlayerBattleState[playerId] = PBS_IN_PLAY;
}

// Forgets the list without touching the squids themselves; a warn time of 0 lets the next notice
// through at once.
void resetPriests()
{
    numPriests = 0;
    for (int p = 0; p < 10; ++p) {
        resetPlayerBattleState(p);
        nextPriestWarnTime[p] = 0;
    }
}

Squid* createPriest(int sid, int) { return installClass<Priest>(sid); }

// ------------------------------------------------------------ tests

bool Priest::isWounded() const { return hitPoints < getMaxHitPoints() / 2; }

bool isPriestWounded(int sid)
{
    Priest* p = priestAtSid(sid);
    return p && p->isWounded();
}

// A wounded priest can be taken anywhere. An unwounded one can be taken only where nothing
// supports it, and then not while it is paralysed.
bool isPriestCapturable(int sid)
{
    Priest* p = priestAtSid(sid);
    if (!p)
        return false;
    if (p->isWounded())
        return true;
    return noIslandSupportUnder(p) && !(p->displayFlags & DF_PARALYSED);
}

// Wider than capturable: a paralysed priest counts here even when it is healthy and on firm
// ground, so it gets a force field too.
bool Priest::isIncapacitated() const { return (displayFlags & DF_PARALYSED) || isPriestCapturable(getSid()); }

// Sequences 10 to 14 are the ones setPriestSequence selects with k from 0 to 4. The state is read
// back from the displayed frame, so setting another frame ends the immobility.
bool Priest::isImmobile() const
{
    int s = getSequenceIndex();
    return s >= 10 && s <= 14;
}
bool isPriestImmobile(int sid)
{
    Priest* p = priestAtSid(sid);
    return p && p->isImmobile();
}
bool Priest::isFalling() const { return getSequenceIndex() == 9; }
bool Priest::isPraying() const { return findRegularProcess(getSid(), PRIEST_PRAY_EVENT) != nullptr; }
bool Priest::isNeutralIdle() const { return duringLoad <= 0 && playerId == INVALID_PLAYER_ID && !inSingle; }
bool Priest::shouldWander() const { return boss && isNeutralIdle() && !isWounded(); }

float Priest::healPeriod() const
{
    // One heal step gives a sixth of the type's maximum, and the period shrinks as this priest's
    // own maximum grows, so healing from nothing takes about 50 time units for any maximum. With a
    // type maximum of 60, a priest of 60 gets 10 points every 8.3 and one of 120 gets 10 every
    // 4.2.
    int typeMax = typeOf(TYPE_PRIEST).maxHitPoints;
    int mine = getMaxHitPoints();
    if (mine <= 0)
        return 50.0f;
    float period = (float)((typeMax / 6) * 50.0) / (float)mine;
    // A type maximum below 6 makes the integer division 0; the fallback keeps the timer from
    // getting a zero period.
    return period > 0 ? period : 50.0f;
}

void Priest::showDefaultFrame() { setFrame(getVeltType().defaultFrame, 0); }

void setPriestSequence(int sid, int k)
{
    if (Priest* p = priestAtSid(sid))
        p->setFrame(firstFrameOfSequence(p->getType(), 10 + k), 0);
}

void startPriestBeam(int sid, int k)
{
    if (!priestAtSid(sid))
        return;
    // The sequence has to be set before the timer runs, since the beam event stops itself when the
    // priest is not immobile.
    setPriestSequence(sid, k);
    // A running beam timer is kept, so changing the sequence midway does not start a second one.
    if (!findRegularProcess(sid, PRIEST_BEAM_EVENT))
        startRegularTimer(sid, PRIEST_BEAM_EVENT, 0.01f, true);
}

void Priest::endBeam()
{
    // Without this test a priest that is walking or falling would have its frame overwritten.
    if (!isImmobile())
        return;
    killTimer(getSid(), PRIEST_BEAM_EVENT);
    setFrame(firstFrameOfSequence(typeNum, 'E' - 'A'), 0);
}

// ------------------------------------------------------------ force field

namespace {
// Accepts a squid by answering its sid and rejects it with 0. Type, owner and not being dead must
// all match.
class OwnedTypeFinder : public SquidFinder {
public:
    int typeNum = 0, owner = 0;
    int filter(int sid) override
    {
        Squid* s = squidAt(sid);
        return s->getType() == typeNum && !s->isDead() && mainSquidAt(sid)->getPlayerId() == owner ? sid : 0;
    }
};
}  // namespace

int Priest::findForceField()
{
    OwnedTypeFinder f;
    f.typeNum = TYPE_FORCE_FIELD;
    f.owner = playerId;
    // Looks only at the priest's own cell, where makeForceField puts the field. The owner is part
    // of the match, so the field has to be removed before the priest's position or owner changes.
    int cx = (int)x, cy = (int)y;
    return f.init(cx, cy, cx, cy);
}

void Priest::makeForceField()
{
    // Makes repeated calls harmless: postPop, fall and the fall event may all ask for the field,
    // and one is enough.
    if (findForceField())
        return;
    Squid* s = createSquid(TYPE_FORCE_FIELD, ALLOC_CLIENT);
    if (!s)
        return;
    MainSquid* f = mainSquidAt(s->getSid());
    f->setPlayerId(playerId);
    // Made from the client allocation and popped without transmission; removeForceField destroys
    // it without transmission as well.
    f->popAt(x, y, pfFIRST_POP | pfDONT_TRANSMIT);
    // Bit 0x80 of q marks the local player's own priest, so only its owner hears this, and not
    // while a board is loading.
    if (squidServices.playSoundAt && q & 0x80 && duringLoad == 0)
        playAt("ourPriestImmobile.wav", x, y);
}

void Priest::removeForceField()
{
    if (int f = findForceField())
        mainSquidAt(f)->destroy(pfDONT_TRANSMIT);
}

// ------------------------------------------------------------ slots

void Priest::onDestroy(uint32_t popFlags)
{
    // Done before the base class runs, while position and owner can still find the field.
    if (onTheBoard(this)) {
        removeFromPriestList(getSid());
        removeForceField();
    }
    Carrier::onDestroy(popFlags);
}

uint32_t Priest::postPop(uint32_t popFlags)
{
    if (onTheBoard(this) && (popFlags & pfFIRST_POP)) {
        addToPriestList(getSid());
        // The timer may already exist, for instance on a priest popped again, and a second one
        // would double the healing.
        if (!findRegularProcess(getSid(), PRIEST_HEAL_EVENT))
            startRegularTimer(getSid(), PRIEST_HEAL_EVENT, healPeriod(), false);
        // The low seven bits of q name the player the priest belongs to. The player counts as in
        // play again only when that home and the present owner agree.
        int home = q & 0x7F;
        if (home == playerId && home > 0 && home < 10)
            PlayerBattleState[home] = PBS_IN_PLAY;
    }
    uint32_t r = Carrier::postPop(popFlags);
    // Runs on every pop, not just the first, which is how a priest that was wounded, healed or
    // moved gains or loses its field.
    if (onTheBoard(this)) {
        if (isIncapacitated()) {
            // The fall timer starts only once: not while the falling sequence shows, and not while
            // a fall event is pending.
            if (!(popFlags & pfDESTROY_GRAPH) && noIslandSupportUnder(this) && !isFalling() &&
                !findRegularProcess(getSid(), PRIEST_FALL_EVENT))
                startRegularTimer(getSid(), PRIEST_FALL_EVENT, 0.01f, true);
            makeForceField();
            // A captive-to-be stands still in its field.
            if (!isImmobile() && !isFalling())
                setFrame(firstFrameOfSequence(typeNum, 10), 0);
        } else {
            removeForceField();
        }
    }
    return r;
}

void Priest::pathStarted()
{
    // Walking breaks off beam and prayer. The timers go first so that neither sets a frame over
    // the default one.
    killTimer(getSid(), PRIEST_BEAM_EVENT);
    killTimer(getSid(), PRIEST_PRAY_EVENT);
    showDefaultFrame();
}

int Priest::pathFinished(int pickupSid, int dropSid)
{
    // A hurt neutral priest that reaches a vortex of its own side goes inside: it is added as
    // content with its q, so its home player is kept, and the squid on the board is destroyed. The
    // caller must not touch it after pathALREADY_DEAD.
    if (boss && hitPoints < getMaxHitPoints() && isNeutralIdle()) {
        int vortex = islandList.vortexSidAt(x, y);
        if (vortex && liveSid(vortex) && mainSquidAt(vortex)->getPlayerId() == playerId) {
            BoardRect r = mainSquidAt(vortex)->getFootprintRect();
            // The footprint is widened by one cell on each side, so standing next to the vortex is
            // enough.
            if (x >= r.x0 - 1 && x <= r.x1 + 1 && y >= r.y0 - 1 && y <= r.y1 + 1) {
                addContent(vortex, typeNum, q, 0x20, pfSERVER_POP, 1);
                destroy(0);
                return pathALREADY_DEAD;
            }
        }
    }
    // The answer of wander is not needed here; if no new path started, the next heal event tries
    // again.
    if (shouldWander()) {
        wander();
        return pathALREADY_DEAD;
    }
    return Carrier::pathFinished(pickupSid, dropSid);
}

int Priest::fall()
{
    if (isFalling() || findRegularProcess(getSid(), PRIEST_FALL_EVENT))
        return 1;
    // The field goes up at once, without waiting for the first fall event.
    makeForceField();
    startRegularTimer(getSid(), PRIEST_FALL_EVENT, 0.01f, true);
    playAt("priestFall.wav", x, y);
    return 1;
}


int Priest::shouldHalt()
{
    if (!inBattleMode)
        return Carrier::shouldHalt();
    bool support = !noIslandSupportUnder(this);
    // On firm ground the base class decides, except for a wounded priest on the boss, which has to
    // stop.
    if (support && !(isWounded() && boss))
        return Carrier::shouldHalt();
    if (boss) {
        // Popping again on a whole cell makes postPop run at the stopping place, so the field and,
        // without support, the fall begin there.
        unpop(0);
        x = std::floor(x + 0.9999f);
        y = std::floor(y + 0.9999f);
        popAt(x, y, 0);
    }
    return haltYES;
}

void centerViewOnPlayerPriest(int playerId)
{
    int sid = findPriestOrHolder(playerId);
    if (sid)
        centerViewOnSquid(sid);
}

bool Priest::wander()
{
    int vortex = islandList.vortexSidAt(x, y);
    // Being hurt comes first: the priest heads for its own side's vortex, and pathFinished takes
    // it in on arrival.
    if (vortex && liveSid(vortex) && hitPoints < getMaxHitPoints() && mainSquidAt(vortex)->getPlayerId() == playerId) {
        VeltType& t = typeTable[typeNum];
        float speed = t.speed;
        // The speed belongs to the type and is shared by all its units. It is doubled only around
        // the call that starts this path and must be restored before anything else reads it.
        t.speed = speed * 2;
        PathProcess* p = startPathToSquid(getSid(), vortex, 0, 0);
        t.speed = speed;
        if (p)
            return true;
    }
    int island = islandList.islandAt(BoardCoord{x, y});
    if (island == NO_ISLAND)
        return false;
    // A bounded number of tries: where no point is reachable the priest
    // waits for its next tick instead of trying for ever.
    for (int i = 0; i < WANDER_TRIES_PER_CALL; ++i) {
        float tx = x + randomFloat(-20, 20), ty = y + randomFloat(-20, 20);
        // Targets lie within 20 cells in each direction, but only those on the same island count,
        // so a wandering priest does not set out for another one.
        if (islandList.islandAt(BoardCoord{tx, ty}) != island)
            continue;
        if (startPathProcess(getSid(), tx, ty, 0, 0, 0, 0))
            return true;
    }
    return false;
}

void Priest::setPlayerId(int a)
{
    // While a battle board loads, the given player becomes both home and owner; 0 is ignored,
    // which leaves what was loaded.
    if (inBattleMode && duringLoad > 0) {
        if (a != 0) {
            q = (uint16_t)((q & ~0x7F) | (a & 0x7F));
            Unit::setPlayerId(a);
        }
    } else if (inBattleMode) {
        // During battle the argument is disregarded and the owner comes from the home bits. With a
        // home of 3, a call with 5 still gives owner 3.
        Unit::setPlayerId(q & 0x7F);
    } else if (a != 0) {
        q = (uint16_t)((q & ~0x7F) | (a & 0x7F));
        Unit::setPlayerId(a);
    }
    // Refreshes the own-priest mark, comparing with the template slot in fort mode and with the
    // player id in battle. Loading outside battle leaves the stored mark alone.
    if (!(duringLoad > 0 && !inBattleMode)) {
        bool mine = (inFortMode && playerId == myTemplateSlot) || (inBattleMode && playerId == myPlayerId());
        q = (uint16_t)(mine ? (q | 0x80) : (q & ~0x80));
    }
}

void Priest::makeNeutral()
{
    // Clears home and own-priest mark together and keeps the high byte. Unit's setter is called
    // directly because the one above would read or rewrite the home bits.
    q = (uint16_t)(q & ~0xFF);
    Unit::setPlayerId(INVALID_PLAYER_ID);
}

void Priest::setHitPoints(int n)
{
    // Only crossing the half-way mark needs more than storing the number, so the state is taken
    // before and compared after.
    bool was = isWounded();
    int old = hitPoints;
    hitPoints = (int16_t)n;
    // A priest that is not on the board yet (being made) just takes them.
    if (was == isWounded() || isVoid() || isFree() || isContained())
        return;
    int half = getMaxHitPoints() / 2;
    if (boss) {
        Player* owner = getPlayer(playerId);
        if (was && (!owner || owner->firstTempleSid == 0)) {
            // Without a temple a wounded priest never heals above half.
            hitPoints = (int16_t)old;
            return;
        }
        // Crossing the mark changes whether the priest is incapacitated, and the new pop lets
        // postPop add or remove the field. A newly wounded priest is also moved to a whole cell.
        unpop(0);
        if (isWounded()) {
            x = std::floor(x + 0.9999f);
            y = std::floor(y + 0.9999f);
        } else if (isImmobile() && !isPraying()) {
            setFrame(getVeltType().defaultFrame, 0);
        }
        popAt(x, y, 0);
    } else {
        // Other machines stop at the edge of the old state. With a maximum of 100, a wounded
        // priest stays at 49 and a sound one at 50, so they do not cross the mark on their own
        // count.
        hitPoints = (int16_t)(was ? half - 1 : half);
    }
}

int Priest::takeDamage(int amount, int attackerPlayer, int attackerSid)
{
    if (isDead())
        return 1;
    if (squidServices.noDamage && squidServices.noDamage())
        amount = 0;
    // Any hit breaks off prayer and beam, even one whose amount was set to 0.
    if (isPraying() || isImmobile()) {
        killTimer(getSid(), PRIEST_BEAM_EVENT);
        killTimer(getSid(), PRIEST_PRAY_EVENT);
        showDefaultFrame();
    }
    scaleDamageByRank(amount, attackerPlayer, playerId);
    int n = hitPoints - amount;
    // Damage leaves at least 1 point: a priest is worn down until it can be captured, not killed
    // here.
    setHitPoints(n < 1 ? 1 : n);
    aiAttacked(playerId, getSid(), attackerSid);
    updateBurning();
    if (boss && hitPoints == 1) {
        // Whatever watches the priest lets go of it.
        FormIterator it;
        for (it.first(getSid()); it.sid; it.next()) {
            int f = it.sid;
            DependForm* d = dependFormAt(f);
            if (!d)
                continue;
            // The watcher is read before the form is told, and the form is checked for life
            // afterwards, in case the call destroyed it.
            int watcher = d->getWatcherSid();
            squidAt(f)->containerDestroyed(getSid());
            if (liveSid(f) && hasDependency(getSid(), watcher))
                removeDependency(watcher, getSid(), 0);
        }
        return 0;
    }
    return 1;
}

int Priest::handleCommand(uint32_t event, intptr_t param1, intptr_t param2)
{
    if (event == Cmd::Pray) {
        if (isPraying() || isImmobile())
            return 1;
        uint8_t z[PRIEST_COMMAND_LENGTH];
        Zacket::initHeader(ZPriestCommand, PRIEST_COMMAND_LENGTH, PRIEST_ZACKET_VERSION, 0, z);
        put16(z + 4, (uint32_t)getSid());
        // The machine with the server role goes straight to the handler, while others send the
        // request and start nothing until the server's broadcast comes back.
        if (holdsServerRole())
            handleStartPrayer(GAME_SERVER_ID, z, sizeof z);
        else
            sendZacket(GAME_SERVER_ID, z);
        return 1;
    }
    return Carrier::handleCommand(event, param1, param2);
}

void Priest::handleStartPrayer(int link, const uint8_t* z, size_t size)
{
    static const char* const H = "handleStartPrayer";
    // Both the received size and the length inside the zacket must fit before the sid is read from
    // it.
    if (size != PRIEST_COMMAND_LENGTH || Zacket::length(z) != PRIEST_COMMAND_LENGTH) {
        dropZacket(H, "wrong length", link);
        return;
    }
    int sid = (int)get16(z + 4);
    if (!isValidSid(sid)) {
        dropZacket(H, "sid outside the squid list", link);
        return;
    }
    Squid* s = squidAt(sid);
    if (s->isFree() || s->isDead())
        return;
    if (s->isForm() || !(s->getGenus() & gPRIEST)) {
        dropZacket(H, "not a priest", link);
        return;
    }
    Priest* p = static_cast<Priest*>(mainSquidAt(sid));
    // The handler serves two steps. The server checks that the request comes from the priest's
    // owner; other machines accept the notice only from the game server.
    if (holdsServerRole()) {
        // Only the owner's own priest prays.
        if (playerOfLink(link) == 0 || playerOfLink(link) != p->getPlayerId()) {
            dropZacket(H, "not the sender's priest", link);
            return;
        }
    } else if (link != GAME_SERVER_ID) {
        dropZacket(H, "not from the game server", link);
        return;
    }
    // A second request during a prayer is ignored, so it cannot restart the count.
    if (p->isPraying() || p->isImmobile())
        return;
    if (boss) {
        // The path must end first, because the pray event gives up as soon as it finds one. The
        // same zacket then goes out as the notice.
        killPathProcess(sid);
        broadcastZacket(z);
    }
    startRegularTimer(sid, PRIEST_PRAY_EVENT, 1.0f, true);
    startPriestBeam(sid, 4);
}

float Priest::regularUpdate(int event, int callCount, float lastValue)
{
    // The answer is the delay until the next call, and 0 ends the event.
    switch (event) {
    case PRIEST_DESTROY_EVENT:
        if (callCount == 0)
            return 3.0f;
        destroy(DESTROY_BY_DAMAGE);
        return 0;
    case PRIEST_HEAL_EVENT: {
        int max = getMaxHitPoints();
        if (hitPoints < max) {
            // The step is capped at the maximum: with a type maximum of 60, a priest at 55 of 60
            // gets 60 and not 65. setHitPoints may still refuse to lift a wounded priest over the
            // half-way mark.
            int n = hitPoints + typeOf(TYPE_PRIEST).maxHitPoints / 6;
            setHitPoints(n > max ? max : n);
            registerDisplay();
            updateBurning();
        }
        // A neutral priest already under way is left to finish its path.
        if (shouldWander() && !holdsPathProcess(getSid()))
            wander();
        return lastValue > 0 ? lastValue : healPeriod();
    }
    case PRIEST_FALL_EVENT: {
        if (isIncapacitated())
            makeForceField();
        if (isFalling())
            stepFrame(1, 0);
        else
            setFrame(firstFrameOfSequence(typeNum, 9), 0);
        int cx = (int)(x + 0.9999f), cy = (int)(y + 0.9999f);
        if (cx < 0 || cy < 0 || cx > 255 || cy > 255)
            return 0.1f;
        bool ground = false;
        SquidFinder f;
        // Looks for an island or bridge squid in the cell and stops when the finder leaves level
        // 0. Until one is found, the fall goes on a frame every 0.1.
        for (int s = f.init(cx, cy, cx, cy); s && f.level == 0; s = f.next())
            if (squidAt(s)->getGenus() & (gISLAND | gBRIDGE))
                ground = true;
        if (!ground)
            return 0.1f;
        setFrame(firstFrameOfSequence(typeNum, 'E' - 'A'), 0);
        // A priest that landed wounded or paralysed keeps its field.
        if (!isIncapacitated())
            removeForceField();
        return 0;
    }
    case PRIEST_BEAM_EVENT: {
        if (!isImmobile())
            return 0;
        int first = firstFrameOfSequence(typeNum, getSequenceIndex());
        int len = getSequenceLength(getSid());
        int next = frame + 1;
        // The first four frames are a lead-in shown once. With first 200 and length 20, frame 219
        // is followed by 204; a sequence of four frames or fewer starts over from its beginning.
        if (next >= first + len)
            next = first + 4 < first + len ? first + 4 : first;
        setFrame(next, 0);
        if (next == first + 14 && !isPraying())
            playAt("beamOver03.wav", x, y);
        return 0.08f;
    }
    case PRIEST_PRAY_EVENT:
        if (isIncapacitated() || holdsPathProcess(getSid()))
            return 0;
        // callCount starts at 0, so the prayer is fulfilled on call number PRAYER_CALLS.
        if (callCount + 1 >= PRAYER_CALLS) {
            // Only the boss hands out the bomb, and a priest already holding one gets no second.
            // Another load is destroyed first to make way for it.
            if (boss && !findContainedType(getSid(), 0, TYPE_BOMB_SPECIAL_ONE, 0)) {
                if (int load = findContained(getSid(), 1, 0, 0))
                    squidAt(load)->destroy(0);
                addContent(getSid(), TYPE_BOMB_SPECIAL_ONE, 0, 1, pfSERVER_POP, 1);
            }
            // endBeam acts only while an immobile sequence shows, so it must come before the
            // default frame is set.
            endBeam();
            showDefaultFrame();
            return 0;
        }
        return 1.0f;
    default:
        return Carrier::regularUpdate(event, callCount, lastValue);
    }
}

// ------------------------------------------------------------ players

int findPriestOfPlayer(int playerId)
{
    for (int i = 0; i < numPriests; ++i) {
        int sid = priestSids[i];
        if (liveSid(sid) && mainSquidAt(sid)->getPlayerId() == playerId)
            return sid;
    }
    return 0;
}

int findPriestOrHolder(int playerId)
{
    // A priest standing on the board is preferred, then a carrier with the player's priest inside,
    // and last an altar with the player's number that stands on a dais. 0 means there is none.
    if (int p = findPriestOfPlayer(playerId))
        return p;
    int altar = 0;
    for (int sid = 1; sid < numSquids; ++sid) {
        Squid* s = squidAt(sid);
        if (s->isFree() || s->isDead() || s->isForm())
            continue;
        if (s->getGenus() & gCARRIER) {
            // A carrier may hold several priests, so they are counted through until none is left.
            // The home bits decide, not the carrier's owner.
            for (int n = 0;; ++n) {
                int c = findContained(sid, 0x20, TYPE_PRIEST, n);
                if (!c)
                    break;
                if ((squidAt(c)->getQ() & 0x7F) == playerId)
                    return sid;
            }
        }
        if (s->getType() == TYPE_ALTAR && s->getQ() == playerId && daisUnder(sid))
            altar = sid;
    }
    return altar;
}

void updatePlayerPriestState(int playerId)
{
    if (playerId < 1 || playerId > 8)
        return;
    // Finding the priest itself means in play; finding a carrier or altar means held.
    int found = findPriestOrHolder(playerId);
    if (!found)
        PlayerBattleState[playerId] = PBS_OUT;
    else if (squidAt(found)->getType() == TYPE_PRIEST)
        PlayerBattleState[playerId] = PBS_IN_PLAY;
    else
        PlayerBattleState[playerId] = PBS_HELD;
}

void updateAllPlayerPriestStates()
{
    for (int p = 1; p <= 8; ++p)
        updatePlayerPriestState(p);
}

namespace {
bool takesPart(int p)
{
    Player* pl = getPlayer(p);
    return pl && (pl->flags & (PF_EVER_LOGGED_IN | PF_IS_AI));
}
}  // namespace

bool isPlayerInPlay(int p) { return p >= 1 && p <= 8 && takesPart(p) && PlayerBattleState[p] == PBS_IN_PLAY; }
// Numbers outside 1 to 8 and players who take no part count as out, so this is not simply the
// opposite of isPlayerInPlay: a held priest makes both false.
bool isPlayerOut(int p)
{
    if (p < 1 || p > 8 || !takesPart(p))
        return true;
    return PlayerBattleState[p] == PBS_OUT;
}
bool isPlayerPriestHeld(int p)
{
    if (p < 1 || p > 8)
        return true;
    if (!takesPart(p))
        return false;
    return PlayerBattleState[p] == PBS_HELD;
}

// ------------------------------------------------------------ notices

int formatPriestNotice(char* out, const char* page, int priestOwner, const char* holderName, const char* ownerName)
{
    // out needs room for NOTICE_TEXT_MAX + 1 bytes. snprintf answers the length the full text
    // would have had, so the result is cut back to what was really written.
    int n = snprintf(out, NOTICE_TEXT_MAX + 1, "%s(%d,%s,%s)", page, priestOwner, holderName, ownerName);
    if (n < 0) {
        out[0] = 0;
        return 0;
    }
    return n > NOTICE_TEXT_MAX ? NOTICE_TEXT_MAX : n;
}

void warnPriestTaken(int holderSid, int priestOwner)
{
    // Comes before the early returns, so the state is brought up to date even when no notice is
    // shown.
    updatePlayerPriestState(priestOwner);
    if (!isValidSid(holderSid) || squidAt(holderSid)->isFree())
        return;
    int holderOwner = mainSquidAt(holderSid)->getPlayerId();
    if (holderOwner == myPlayerId())
        return;
    const char* sound = nullptr;
    const char* page;
    if (priestOwner != 0 && priestOwner == myPlayerId()) {
        sound = "ourPriestCaptured.wav";
        page = "WarnYourPriestTaken";
    } else if (priestOwner != 0) {
        sound = "enemyPriestCaptured.wav";
        page = "WarnPriestTaken";
    } else {
        page = "WarnNeutralPriestTaken";
    }
    if (sound)
        playAt(sound, mainSquidAt(holderSid)->x, mainSquidAt(holderSid)->y);
    // Neutral priests and owners outside the table share slot 0.
    int slot = priestOwner >= 0 && priestOwner < 10 ? priestOwner : 0;
    if (frameRealTime >= nextPriestWarnTime[slot]) {
        char holderName[PLAYER_REF_NAME_LEN], ownerName[PLAYER_REF_NAME_LEN];
        nameOfPlayer(holderName, holderOwner);
        nameOfPlayer(ownerName, priestOwner);
        char text[NOTICE_TEXT_MAX + 1];
        formatPriestNotice(text, page, priestOwner, holderName, ownerName);
        showPage(text);
    }
    // Set on every call, shown or not, so a run of captures stays quiet until a full interval has
    // passed without one. The sound is not held back.
    nextPriestWarnTime[slot] = frameRealTime + PRIEST_WARN_INTERVAL;
}

void sacrificePriest(int priestSid, int daisSid)
{
    if (!isPriestSquid(priestSid))
        return;
    // (findContained answers the content's sid; its Type form the type.)
    while (int nugget = findContained(priestSid, 0, TYPE_NUGGET, 0)) {
        // A nugget that is dead but still found inside would otherwise keep the loop going for
        // ever.
        if (squidAt(nugget)->isDead())
            break;
        squidAt(nugget)->destroy(0);
    }
    if (Dais* d = daisAtSid(daisSid))
        d->sacrificeStep(priestSid, 1);
    if (mainSquidAt(priestSid)->getPlayerId() == myPlayerId())
        playSong("sacrifice.mus");
}

void registerPriestZackets()
{
    registerZacketHandler(ZPriestCommand, PRIEST_ZACKET_VERSION, &Priest::handleStartPrayer);
}

// ------------------------------------------------------------ game-start priests

void learnStartTechnologies()
{
    if (inSingle)
        return;
    learnTechnologyQuietly(TYPE_SUN_WALKER);
    learnTechnologyQuietly(TYPE_SUN_ARCHER);
    learnTechnologyQuietly(TYPE_SUN_CANNON);
    // The double remainder keeps the element within 0 to 2 for negative numbers too: 5 gives 2,
    // and -1 also gives 2.
    learnTechnologyQuietly(batteryTypeOfElement(((mySubId % 3) + 3) % 3));
}

// Leaves one priest of the local player on each of the fort's islands. A marked priest is kept;
// failing that, the first one found is taken over, and an empty island gets a new one. The others
// turn neutral.
void prepareMyIslands()
{
    learnStartTechnologies();
    if (inEditorMode || inSingle || myTemplateSlot < 0 || myTemplateSlot >= TEMPLATE_SLOTS)
        return;
    Template& mine = templates[myTemplateSlot];
    if (!mine.isOpen() || mine.state()[TS_MISSION_FORT])
        return;
    Terr list[TERRITORY_COUNT];
    if (!mine.readTerritory(list))
        return;
    int me = myPlayerId();
    int neutralised = 0;
    for (int n = 0; n < TERRITORY_COUNT; ++n) {
        if (!list[n].exists())
            continue;
        int island = islandList.findTerritory(me, n);
        if (island == NO_ISLAND)
            continue;
        // The priests that stand on this island.
        int found[TERRITORY_COUNT];
        int count = 0;
        bool keptMine = false;
        for (int i = 0; i < priestCount() && count < TERRITORY_COUNT; ++i) {
            int sid = priestAt(i);
            if (!sid || !isValidSid(sid) || squidAt(sid)->isFree())
                continue;
            MainSquid* p = mainSquidAt(sid);
            if (islandList.islandIdAtCell((int)p->x, (int)p->y) != island)
                continue;
            // Only the first marked priest is kept; later ones are collected like strangers and
            // made neutral.
            if (!keptMine && (p->getQ() & 0x80)) {
                keptMine = true;
                continue;
            }
            found[count++] = sid;
        }
        int first = 0;
        if (!keptMine && count > 0) {
            mainSquidAt(found[0])->setPlayerId(me);
            first = 1;
        } else if (!keptMine) {
            BoardRect r = islandList.rect(island);
            placePriest((int)r.x0, (int)r.y0, (int)r.x1, (int)r.y1, island);
        }
        for (int i = first; i < count; ++i) {
            if (Priest* p = priestAtSid(found[i])) {
                p->makeNeutral();
                ++neutralised;
            }
        }
    }
    if (neutralised > 0) {
        char text[64];
        snprintf(text, sizeof text, translate("%d Priest%s"), neutralised, neutralised == 1 ? "" : "s");
        configSetString("global.priests", text);
    }
}

// Placing may leave an island of the local player with one priest too many, so the islands are
// evened out again afterwards.
void addRandomPriestOnIsland(int islandId)
{
    if (!islandList.exists(islandId))
        return;
    BoardRect r = islandList.rect(islandId);
    placePriest((int)r.x0, (int)r.y0, (int)r.x1, (int)r.y1, islandId);
    prepareMyIslands();
}
