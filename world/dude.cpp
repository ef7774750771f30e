/*
 * Each dude is driven by one repeating timer. setDudeTask writes the task into both the timer's
 * parameter and the squid's q word, and regularUpdate performs one step of it and answers the
 * delay to the next. Walks run in a separate path process, which checkPathHalt and pathFinished
 * answer, so a dude can end through its timer or its path. New dudes come from residences, wrecks
 * and arriving pieces, with dudeList capping how many live. Pops and destroys here carry
 * pfDONT_TRANSMIT, which keeps dudes local. installDudes has to run first, so that TYPE_DUDE slots
 * are made as Dude objects.
 */
#include "world/dude.h"

#include <cmath>

#include "core/Kernel.h"
#include "core/Player.h"
#include "core/SquidFinder.h"
#include "core/forms.h"
#include "core/pathprocess.h"
#include "core/regular.h"
#include "core/spot.h"
#include "net/state.h"
#include "shell/FullTime.h"
#include "shell/random.h"
#include "shell/trace.h"
#include "world/Damageable.h"
#include "world/Mana.h"
#include "world/burning.h"
#include "world/islandList.h"

RegisteredGrowList dudeList(MAX_DUDES);

namespace {

void report(const char* text, int line) { assertFailed(text, "Dude.cpp", line); }

// The running index into the mana producers that dudes walk to.
int nextProducer = 0;

// The range test comes first because callers pass on the 0 of a failed createDude, which must end
// here and not reach squidAt.
bool liveDude(int sid)
{
    if (sid <= 0 || sid >= numSquids)
        return false;
    Squid* s = squidAt(sid);
    return !s->isFree() && !s->isDead() && s->getType() == TYPE_DUDE;
}

// Unlike liveDude this takes any type but refuses forms, so a caller may go on to use mainSquidAt
// on the sid.
bool liveWorldSquid(int sid)
{
    if (sid <= 0 || sid >= numSquids)
        return false;
    Squid* s = squidAt(sid);
    return !s->isFree() && !s->isDead() && !s->isForm();
}

Dude* dudeAt(int sid) { return static_cast<Dude*>(mainSquidAt(sid)); }

// Whether the cell under a point holds island or bridge ground, and whether
// it is blocked.
int cellUnder(float x, float y) { return spotAt((int)(x + 0.9999f), (int)(y + 0.9999f)); }

// Goes from the dude's process form to its pid and then to the process. The cast gives null when
// that process is no PathProcess, so callers read null as not walking.
PathProcess* dudePath(int sid)
{
    int form = findProcess(sid, dudeProcessType, 0, 0);
    if (!form)
        return nullptr;
    int pid = processSquidServices.formPid ? processSquidServices.formPid(form) : 0;
    return dynamic_cast<PathProcess*>(Kernel::getProcess(pid));
}

// The nearest residence of the owner, 0 without one.
int nearestResidence(float x, float y, int owner)
{
    int n = residenceCountHook && residenceAtHook ? residenceCountHook() : 0;
    if (n <= 0)
        return 0;
    int sids[64];
    int count = 0;
    // Dead residences are left out before the distance search, and at most 64 are considered
    // because the array holds no more.
    for (int i = 0; i < n && count < 64; ++i) {
        int s = residenceAtHook(i);
        if (liveWorldSquid(s))
            sids[count++] = s;
    }
    return nearestSquidOfPlayer(x, y, sids, count, owner);
}

// The next mana producer in the running order, 0 when there is none.
int takeNextProducer()
{
    // All dudes share the running index, so successive calls spread them over the producers. With
    // three producers and nextProducer at 2, index 2 is tried and the next call starts at 0. Dead
    // producers are skipped, and one full round without a live one gives 0.
    int n = manaSourceCount();
    for (int tries = 0; tries < n; ++tries) {
        int i = nextProducer % n;
        nextProducer = (nextProducer + 1) % n;
        int s = manaSourceAt(i);
        if (liveWorldSquid(s))
            return s;
    }
    return 0;
}

bool walkToDoor(int dudeSid, int targetSid, int fast)
{
    if (!liveWorldSquid(targetSid))
        return false;
    BoardCoord d = dudeDoorPoint(targetSid);
    return dudeWalkTo(dudeSid, d.x, d.y, fast);
}

void showWalkingIfIdle(Dude* d)
{
    // A dude that starts to move leaves the idle sequence 'I' for the first frame of sequence 'A',
    // if the type has one. In any other sequence it keeps its frame.
    if (d->getFrameSequence() == 'I') {
        int f = d->getVeltType().firstFrame[0];
        if (f >= 0)
            d->setFrame(f, 0);
    }
}

// The tasks run from 0x5101 to 0x5107 and all give 0x5100 under the mask 0xFFF0, so this finds the
// timer whichever task it holds. A new task number must stay within that band.
RegularProcess* taskTimer(int sid) { return findRegularProcessMasked(sid, DUDE_TASK_MASK, DUDE_TASK_BASE); }

}  // namespace

int liveDudeCount() { return dudeList.size(); }

const char* dudeTaskName(int task)
{
    switch (task) {
    case DUDE_TEND_MANA_PRODUCERS:
        return "TEND_MANA_PRODUCERS";
    case DUDE_GO_HOME:
        return "GO_HOME";
    case DUDE_GO_TO:
        return "GO_TO";
    case DUDE_FALL:
        return "FALL";
    case DUDE_BLEED:
        return "BLEED";
    case DUDE_RUN_BURNING:
        return "RunBurning";
    case DUDE_FLEE:
        return "FLEE_BLAST";
    default:
        return "";
    }
}

BoardCoord dudeDoorPoint(int sid)
{
    if (!sid || !isValidSid(sid) || squidAt(sid)->isFree() || squidAt(sid)->isForm()) {
        report("sid", __LINE__);
        return BoardCoord{0.0f, 0.0f};
    }
    MainSquid* s = mainSquidAt(sid);
    const VeltType& t = s->getVeltType();
    // The x is the middle of a cell: at x 10 with footX 3, 8.5 is cut to 8 and becomes 8.5. The y
    // starts one footprint depth above the squid: y 20 with footY 2 gives 18, which becomes 19 for
    // a geyser or emplacement and 17.5 for a genus outside the list.
    BoardCoord p{std::trunc(s->x - (float)t.footX * 0.5f) + 0.5f, s->y - (float)t.footY};
    uint32_t genus = t.genus;
    if (genus & (gRESIDENCE | gGEYSER | gDAIS | gEMPLACEMENT | gFACTORY | gVORTEX)) {
        if (genus & (gGEYSER | gEMPLACEMENT))
            p.y += 1.0f;
    } else {
        p.y -= 0.5f;
    }
    return p;
}

int createDude(float x, float y, int owner)
{
    // A full list or a point off the board gives 0, which setDudeTask ignores, so callers can
    // chain the two without a test.
    if (dudeList.size() >= MAX_DUDES)
        return 0;
    if (!BoardCoord{x, y}.isValid())
        return 0;
    Squid* s = createSquid(TYPE_DUDE, ALLOC_CLIENT);
    if (!s)
        return 0;
    MainSquid* d = static_cast<MainSquid*>(s);
    d->frame = 0;
    d->playerId = (uint8_t)owner;
    d->popAt(x, y, pfCLIENT_POP | pfDONT_TRANSMIT);
    return d->getSid();
}

void setDudeTask(int sid, int task, float delay)
{
    if (!liveDude(sid))
        return;
    Squid* d = squidAt(sid);
    RegularProcess* p = taskTimer(sid);
    if (!p) {
        p = new RegularProcess(task, sid, DUDE_TASK_FIRST_VALUE);
        // A pid of 0 means the kernel did not take the process, so it still belongs to this
        // function and is deleted here.
        if (Kernel::pidOf(p) == 0) {
            delete p;
            return;
        }
    }
    // Sinking is final: whatever task is asked for, a bleeding dude keeps DUDE_BLEED.
    if (d->getQ() == DUDE_BLEED)
        task = DUDE_BLEED;
    p->param = task;
    // The count restarts because the tasks treat call 0 as their beginning and measure their
    // lifetime in calls.
    p->count = 0;
    p->nextTime = frameGameTime + delay;
    d->setQ(task);
}

bool dudeWalkTo(int sid, float x, float y, int fast)
{
    if (!liveDude(sid))
        return false;
    BoardCoord cell{x, y};
    cell.ceil();
    // A walk that already ends in the wanted cell is left running. Both ends are rounded up to
    // whole cells first, so 4.2 and 4.9 count as the same target. Any other walk is killed before
    // the new one starts.
    if (PathProcess* p = dudePath(sid)) {
        if (p->path.isValid()) {
            BoardCoord end = p->path.v[p->path.nVert - 1];
            end.ceil();
            if (end.equals(cell))
                return true;
        }
        p->kill(0);
    }
    PathProcess* started = nullptr;
    VeltType* t = getType(TYPE_DUDE);
    if (fast && t) {
        // The speed belongs to the type and is shared by all dudes, so it is doubled only while
        // the path is being started and put back at once.
        float speed = t->speed;
        t->speed = speed * 2.0f;
        started = startPathProcess(sid, x, y, 0, 0, 0, 0);
        t->speed = speed;
    } else {
        started = startPathProcess(sid, x, y, 0, 0, 0, 0);
    }
    if (!started || !liveDude(sid))
        return false;
    showWalkingIfIdle(dudeAt(sid));
    return true;
}

void dudeLeavesResidence(int residenceSid)
{
    if (!inFortMode || !liveWorldSquid(residenceSid))
        return;
    // The fort keeps no more dudes than it has mana producers, even when MAX_DUDES would allow
    // more.
    if (dudeList.size() >= manaSourceCount())
        return;
    BoardCoord d = dudeDoorPoint(residenceSid);
    int sid = createDude(d.x, d.y, mainSquidAt(residenceSid)->getPlayerId());
    setDudeTask(sid, DUDE_GO_HOME, 0.0f);
}

void releaseDudesRunning(int sid, int i)
{
    // The wreck is being destroyed while its dudes run out: only a free
    // slot has nothing to release.
    if (!sid || !isValidSid(sid) || squidAt(sid)->isFree() || squidAt(sid)->isForm())
        return;
    MainSquid* s = mainSquidAt(sid);
    const VeltType& t = s->getVeltType();
    float fx = (float)t.footX, fy = (float)t.footY;
    // A squid's footprint reaches from its position towards smaller x and y, so the random offset
    // is subtracted. With footX 2 the dude appears 0.1 to 1.9 cells to the left, inside the wreck.
    float x = s->x - (fx > 0.2f ? randomFloat(0.1f, fx - 0.1f) : 0.0f);
    float y = s->y - (fy > 0.2f ? randomFloat(0.1f, fy - 0.1f) : 0.0f);
    int d = createDude(x, y, s->getPlayerId());
    setDudeTask(d, DUDE_GO_TO, (float)i * 0.1f);
}

void releaseDudesArriving(int sid, int i)
{
    if (!sid || !isValidSid(sid) || squidAt(sid)->isFree() || squidAt(sid)->isForm())
        return;
    MainSquid* s = mainSquidAt(sid);
    BoardCoord p = dudeDoorPoint(sid);
    int d = createDude(p.x, p.y, s->getPlayerId());
    // The delay grows by 0.7 seconds per dude, so number 2 starts after 1.4 seconds and they don't
    // walk on top of one another.
    setDudeTask(d, DUDE_FALL, (float)i * 0.7f);
}

void dudesFleeBlast(float x, float y)
{
    // The search box is centred on the rounded-up cell: a blast at (10.5, 7) gives (10, 6), and
    // radius 4 covers x 6 to 14 and y 2 to 10.
    BoardCoord c{x - 1.0f, y - 1.0f};
    c.ceil();
    int r = DUDE_FLEE_RADIUS;
    int list[MAX_DUDES];
    int n = 0;
    SquidFinder f;
    for (f.init((int)c.x - r, (int)c.y - r, (int)c.x + r, (int)c.y + r); f.sid && n < MAX_DUDES; f.next()) {
        Squid* s = squidAt(f.sid);
        if (s->isForm() || s->isDead() || !(s->getGenus() & gGUY) || s->getType() != TYPE_DUDE)
            continue;
        if (s->getQ() == DUDE_FLEE || s->getQ() == DUDE_BLEED)
            continue;
        list[n++] = f.sid;
    }
    // The sids were gathered first because tasks, fires and walks change the board, which would
    // disturb a finder still running over it. Each dude is tested again since an earlier turn may
    // have ended it.
    for (int i = 0; i < n; ++i) {
        int sid = list[i];
        if (!liveDude(sid))
            continue;
        setDudeTask(sid, DUDE_FLEE, 0.0f);
        if (!findProcess(sid, burningSystemProcessType, 0, 0))
            startBurning(sid);
        MainSquid* d = mainSquidAt(sid);
        int home = nearestResidence(d->x, d->y, d->getPlayerId());
        if (home)
            walkToDoor(sid, home, 1);
    }
}

// ------------------------------------------------------------ Dude

uint32_t Dude::postPop(uint32_t popFlags)
{
    uint32_t r = MainSquid::postPop(popFlags);
    // Only a first pop of a real piece sets the starting task and joins the list. The steps that
    // unpop a dude and pop it elsewhere pass no pfFIRST_POP, so its task survives the move.
    if ((popFlags & pfFIRST_POP) && !isAbstract() && !isAstral() && !isFree()) {
        setQ(DUDE_TEND_MANA_PRODUCERS);
        dudeList.addUnique(getSid());
        int f = getVeltType().firstFrame['I' - 'A'];
        if (f >= 0 && getVeltType().frameCount['I' - 'A'] > 0)
            setFrame(f, 0);
    }
    return r;
}

void Dude::postDestroy(uint32_t popFlags)
{
    if (!isAbstract() && !isAstral())
        dudeList.remove(getSid());
    MainSquid::postDestroy(popFlags);
}

int Dude::pathFinished(int, int)
{
    if (isDead() || isFree())
        return pathALREADY_DEAD;
    // A dude that reached a mana producer stays there, and its timer picks the next errand. With
    // any other task the end of the walk is the end of the dude, as when it vanishes at a
    // residence door.
    if (getQ() == DUDE_GO_HOME)
        return pathKILL;
    destroy(pfCLIENT_POP | pfDONT_TRANSMIT);
    return pathALREADY_DEAD;
}

void Dude::startBleeding()
{
    setDudeTask(getSid(), DUDE_BLEED, 0.0f);
    findProcess(getSid(), dudeProcessType, 0, 1);
}

int Dude::checkPathHalt()
{
    if (isDead())
        return haltALREADY_DEAD;
    // haltALREADY_DEAD is also the answer for a dude that still lives but sinks or burns: the walk
    // must not go on, and the task timer takes over from it.
    if (getQ() == DUDE_BLEED)
        return haltALREADY_DEAD;
    int cell = cellUnder(x, y);
    if (!(cell & SPOT_WALKABLE_MASK)) {
        startBleeding();
        return haltALREADY_DEAD;
    }
    if (cell & SPOT_BLOCKED) {
        setDudeTask(getSid(), DUDE_RUN_BURNING, 0.0f);
        return haltALREADY_DEAD;
    }
    return haltNO;
}

float Dude::bleedStep(int n)
{
    if (isDead())
        return 0.0f;
    // Calls 0 to 100 sink the dude at 0.05 seconds each, about five seconds in all, and the next
    // call removes it.
    if (n > 100) {
        destroy(pfCLIENT_POP | pfDONT_TRANSMIT);
        return -1.0f;
    }
    if (n == 10)
        z = 20;
    showWalkingIfIdle(this);
    const VeltType& t = getVeltType();
    int seq = getSequenceIndex();
    int nf = frame;
    if (seq >= 0 && seq < NUM_SEQUENCES && t.frameCount[seq] > 0 && t.firstFrame[seq] >= 0)
        nf = t.firstFrame[seq] + (int)randomInt((uint32_t)t.frameCount[seq]);
    // The fall speeds up with each step: call 0 moves the dude 0.0625 cells and call 10 moves it
    // 0.375. The limit of 254 bounds y on a long fall.
    float ny = std::fmin(y + ((float)n * 0.5f + 1.0f) * 0.0625f, 254.0f);
    float nx = x;
    unpop(0);
    frame = (uint8_t)nf;
    popAt(nx, ny, pfDONT_TRANSMIT);
    return 0.05f;
}

float Dude::regularUpdate(int task, int callCount, float lastValue)
{
    if (task == BLAST_HIT_EVENT)
        return 0.0f;
    if (isFree() || task < DUDE_TASK_BASE || task > DUDE_TASK_BASE + 0xF)
        return MainSquid::regularUpdate(task, callCount, lastValue);
    int sid = getSid();

    // The ground under the dude: gone, it sinks; blocked, it burns.
    if (task != DUDE_BLEED && !isDead()) {
        // The q word can say DUDE_BLEED while this call still carries the older task, and the
        // sinking wins.
        if (getQ() == DUDE_BLEED)
            return bleedStep(callCount);
        int cell = cellUnder(x, y);
        if (!(cell & SPOT_WALKABLE_MASK)) {
            startBleeding();
            return bleedStep(0);
        }
        if ((cell & SPOT_BLOCKED) && task != DUDE_RUN_BURNING) {
            findProcess(sid, dudeProcessType, 0, 1);
            setDudeTask(sid, DUDE_RUN_BURNING, 0.0f);
            // The current call is turned into the first step of the burning, so the switch below
            // doesn't run the old task once more.
            task = DUDE_RUN_BURNING;
            callCount = 0;
        }
    }

    // While a walk is under way the timer only waits. Fleeing and burning are exempt because they
    // count their calls to know when to end.
    if (task != DUDE_FLEE && task != DUDE_RUN_BURNING && callCount != 0 && dudePath(sid))
        return lastValue;
    setQ(task);
    switch (task) {
    case DUDE_GO_HOME: {
        // The first call goes to a producer whenever one can be reached. Later calls do so nine
        // times in ten, and otherwise the dude turns for the nearest residence.
        if (callCount == 0 || randomInt(100) > 9) {
            int p = takeNextProducer();
            if (p && walkToDoor(sid, p, 0))
                return 10.0f;
        }
        setDudeTask(sid, DUDE_GO_TO, 0.0f);
        return 0.1f;
    }
    case DUDE_GO_TO: {
        // Calls 0 to 4 look for a residence, two seconds apart while no walk starts. A dude still
        // without a path after that is removed.
        if (callCount > 4) {
            destroy(pfCLIENT_POP | pfDONT_TRANSMIT);
            return -1.0f;
        }
        int home = nearestResidence(x, y, playerId);
        return home && walkToDoor(sid, home, 0) ? 10.0f : 2.0f;
    }
    case DUDE_FALL: {
        if (callCount == 0) {
            int home = nearestResidence(x, y, playerId);
            bool walked = false;
            if (home) {
                // The dude was made at the door of the piece it should reach. That point is
                // remembered, the dude is moved to the nearest residence's door, and it walks back
                // from there. Without a residence or a path it is removed.
                float backX = x, backY = y;
                BoardCoord door = dudeDoorPoint(home);
                unpop(0);
                popAt(door.x, door.y, pfDONT_TRANSMIT);
                walked = dudeWalkTo(sid, backX, backY, 0);
            }
            if (!walked && liveDude(sid)) {
                destroy(pfCLIENT_POP | pfDONT_TRANSMIT);
                return -1.0f;
            }
        }
        return 1.0f;
    }
    case DUDE_BLEED:
        return bleedStep(callCount);
    case DUDE_RUN_BURNING:
        // Calls 0 to 10 wait 0.2 seconds each, so a burning dude lasts about 2.2 seconds.
        if (callCount < 11)
            return 0.2f;
        destroy(pfCLIENT_POP | pfDONT_TRANSMIT);
        return -1.0f;
    case DUDE_FLEE:
        if (callCount > 10) {
            destroy(pfCLIENT_POP | pfDONT_TRANSMIT);
            return -1.0f;
        }
        // A fleeing dude whose path has ended or never started runs on to a producer at double
        // speed, and with none in reach it turns to the nearest residence.
        if (!dudePath(sid)) {
            int p = takeNextProducer();
            if (!(p && walkToDoor(sid, p, 1)))
                setDudeTask(sid, DUDE_GO_TO, 0.0f);
        }
        return 0.2f;
    default:
        return 0.0f;
    }
}

void Dude::debugDump()
{
    MainSquid::debugDump();
    trace(TRACE_GENERAL, "~1~y     Task \"%s\"\n", dudeTaskName(getQ()));
}

void installDudes()
{
    registerTypeFactory(TYPE_DUDE, &squidFactory<Dude>);
    nextProducer = 0;
}
