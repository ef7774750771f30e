/*
 * Runs the units that walk or float over the islands and carry cargo: picking up, dropping,
 * stealing, falling and the shadows of balloons. A pick-up starts in requestPickUp(), which takes
 * the item directly on the game server or sends a zacket; handleCarrierPickUp() checks it there,
 * and both end in carrierTakeItem(). A unit without ground under it goes from checkFooting() to
 * fall(), whose timer drives the steps in regularUpdate() until the boss destroys it. Changes such
 * as thefts and freed priests are made where boss is set, while the fall is animated locally.
 * installCarriers() must run to connect these functions to the path, zacket and damage code.
 */
#include "world/carrier.h"

#include <cmath>
#include <cstdio>

#include "ai/tutorialMission.h"
#include "core/Kernel.h"
#include "core/Player.h"
#include "core/SquidFinder.h"
#include "core/forms.h"
#include "core/pathprocess.h"
#include "core/playerMessages.h"
#include "core/regular.h"
#include "core/spot.h"
#include "display/Renderer.h"
#include "display/effectsLightning.h"
#include "display/sound.h"
#include "display/soundProcess.h"
#include "net/state.h"
#include "net/zacket/zacket.h"
#include "net/zacket/ztrans.h"
#include "screens/UserInput.h"
#include "screens/commandTable.h"
#include "shell/ConfigInterface.h"
#include "shell/FullTime.h"
#include "shell/byteorder.h"
#include "shell/random.h"
#include "shell/trace.h"
#include "world/Damageable.h"
#include "world/carrierWork.h"
#include "world/construction.h"
#include "world/gem.h"
#include "world/graph.h"
#include "world/nugget.h"
#include "world/priest.h"
#include "world/unitOrders.h"

namespace {

// Shared by the rain walkers together, not kept per unit; it runs 0 to 3 and round again.
int rainWalkerHaltCounter = 0;

bool liveSquid(int sid)
{
    if (!isValidSid(sid))
        return false;
    Squid* s = squidAt(sid);
    return !s->isFree() && !s->isDead();
}

bool livePiece(int sid) { return liveSquid(sid) && !squidAt(sid)->isForm(); }

// Rounds up, but forgives a tiny excess: 3.2 gives 4, while 3.00005 still gives 3, so rounding
// errors do not push a unit into the next cell.
int cellUp(float v) { return (int)std::trunc(v + 0.9999f); }

void playAt(const char* name, float x, float y)
{
    if (!name || !*name)
        return;
    if (squidServices.playSoundAt)
        squidServices.playSoundAt(name, x, y);
    else
        playSoundAt(x, y, name);
}

// Equal numbers count as allied before the range test, so this also holds for 0 with 0. Numbers
// outside the matrix are allied with nobody else.
bool allied(int a, int b)
{
    if (a == b)
        return true;
    if (a < 0 || b < 0 || a >= MAX_PLAYERS || b >= MAX_PLAYERS)
        return false;
    return allianceMatrix[a][b] != 0;
}

int localPlayerId() { return inFortMode ? myTemplateSlot : myPlayerId(); }

bool takingOverBoard() { return curState.state == S_BATT_SERVER_TAKEOVER; }

void dropZacket(const char* handler, const char* why, int link)
{
    trace(TRACE_ERROR, "ERROR in %s: %s (link %d)\n", handler, why, link);
}

// A small local process that ends a sound process of the unit once the
// real time has come.
class SoundEnd : public BaseProcess {
public:
    SoundEnd(int sid, double endTime, int soundForm) : endTime(endTime), soundForm(soundForm)
    {
        init(soundProcessType, sid, 0, pfCLIENT_POP | pfDONT_TRANSMIT);
    }
    void run() override
    {
        // Measured in real time, not game time, so the sound ends on schedule whatever the game
        // clock does.
        if (frameRealTime < endTime)
            return;
        if (liveSquid(soundForm))
            squidAt(soundForm)->destroy(0);
        kill(0);
    }

private:
    double endTime;
    int soundForm;
};

void endSoundLater(int sid, double endTime, int soundForm)
{
    // A process without a pid was not taken on by the kernel, so it has to be freed here. The same
    // pattern is used for the sound and fall processes below.
    SoundEnd* p = new SoundEnd(sid, endTime, soundForm);
    if (!Kernel::pidOf(p))
        delete p;
}

// Whether a squid stands in the unit's own cell (its position rounded down),
// where the unit can reach it.
bool inOwnCell(const MainSquid* unit, int sid)
{
    // Items are looked up in the cell rounded down, whereas the ground under a unit is looked up
    // with cellUp(); the two must not be mixed.
    int cx = (int)std::floor(unit->x), cy = (int)std::floor(unit->y);
    SquidFinder f;
    for (f.init(cx, cy, cx, cy); f.sid; f.next())
        if (f.sid == sid)
            return true;
    return false;
}

// The priest's own player in bits 0..6 of a captured priest's q.
int priestHome(int contentSid) { return squidAt(contentSid)->getQ() & 0x7F; }

}  // namespace

// ------------------------------------------------------------ type tests

Carrier* carrierAt(int sid)
{
    if (!livePiece(sid))
        return nullptr;
    // Null also covers a live piece of another class, so callers can use this as their type test.
    return dynamic_cast<Carrier*>(squidAt(sid));
}

bool isGroundUnitType(int t)
{
    return t == TYPE_PRIEST || t == TYPE_WIND_WALKER || t == TYPE_RAIN_WALKER || t == TYPE_BULF;
}

bool isPriestOrRainWalker(int t) { return t == TYPE_PRIEST || t == TYPE_RAIN_WALKER; }

// ------------------------------------------------------------ path targets

PathProcess* Carrier::getPathProcess()
{
    int form = hasPathProcess(getSid());
    if (!form)
        return nullptr;
    ProcessForm* f = processFormAt(form);
    return f ? dynamic_cast<PathProcess*>(f->getProcess()) : nullptr;
}

// Answers the sid of the form that wraps the path process, not a plain yes or no; 0 means there is
// none or the type cannot have one.
int hasPathProcess(int sid)
{
    if (!livePiece(sid))
        return 0;
    int t = squidAt(sid)->getType();
    if (!(typeOf(t).genus & (gCARRIER | gPRIEST)))
        return 0;
    return findProcess(sid, pathProcessTypeFor(t), 0, 0);
}

namespace {
PathProcess* pathProcessOf(int sid)
{
    int form = hasPathProcess(sid);
    ProcessForm* f = form ? processFormAt(form) : nullptr;
    return f ? dynamic_cast<PathProcess*>(f->getProcess()) : nullptr;
}
}  // namespace

// Both targets are set to 0 when the unit has no path process, so the caller need not preset them.
void getPathTargets(int sid, int* geyserTarget, int* dropTarget)
{
    PathProcess* p = pathProcessOf(sid);
    *geyserTarget = p ? p->pickupSid : 0;
    *dropTarget = p ? p->dropSid : 0;
}

void setPathTargets(int sid, int geyserTarget, int dropTarget)
{
    if (PathProcess* p = pathProcessOf(sid)) {
        p->pickupSid = geyserTarget;
        p->dropSid = dropTarget;
    }
}

int stepAsideCountOf(int sid)
{
    PathProcess* p = pathProcessOf(sid);
    return p ? p->stepAsideCount : 0;
}

// ------------------------------------------------------------ the class

bool Carrier::isIncapacitated() const
{
    return (displayFlags & DF_PARALYSED) || isPriestCapturable(getSid());
}

void Carrier::onDestroy(uint32_t popFlags)
{
    Unit::onDestroy(popFlags);
    // A spell held at death would take its gem out of the game, so the boss buries the gem again.
    // The search comes after Unit::onDestroy() and so relies on the contents still being there.
    if (boss && findContained(getSid(), CFF_CAST, 0, 0))
        reburyGem();
}

uint32_t Carrier::postPop(uint32_t popFlags)
{
    // The steps of a fall pop the unit again and come through here; fall() then finds its timer
    // running and leaves it alone.
    if (!boss && !(popFlags & pfFIRST_POP))
        checkFooting();
    return Unit::postPop(popFlags);
}

void Carrier::contentChanged(int contentSid, int how)
{
    Unit::contentChanged(contentSid, how);
    // Contents also change while a board is loaded or taken over, and those changes must make no
    // sound or lightning.
    if (duringLoad > 0 || takingOverBoard() || !isValidSid(contentSid))
        return;
    ContentForm* c = contentFormAt(contentSid);
    if (!c)
        return;
    int type = c->getContentType();
    // The type indexes the type table, so it is checked first.
    if (type < FIRST_WORLD_TYPE || type >= NUM_TYPES)
        return;
    const VeltType& ct = typeOf(type);
    bool live = !c->isDead() && !c->isFree();
    bool mine = playerId != 0 && playerId == localPlayerId();
    if (live && (ct.genus & gBOMB)) {
        ScreenPoint to = boardToScreen(getTopLeft().x, getTopLeft().y);
        spawnZapBetween(getSid(), to.x, 0, to.x, to.y, 5.0f);
        playAt("thunderCrack.wav", x, y);
        if (mine && ct.sounds[SND_ACTIVE]) {
            SoundProcess* s = new SoundProcess(getSid(), ct.sounds[SND_ACTIVE], nullptr, SP_POSITIONAL);
            // Once the kernel has the process, its sound is cut after 1.5 seconds of real time.
            if (!Kernel::pidOf(s))
                delete s;
            else
                endSoundLater(getSid(), frameRealTime + 1.5, s->getForm());
        }
    } else if (mine && live && type == TYPE_PRIEST && (how & 1)) {
        playAt(getVeltType().soundNames[SND_PICKUP], x, y);
    }
    if (live && (how & 1) && c->getListFlags() != 0 && (ct.genus & (gPRIEST | gNUGGET | gBOMB)))
        scheduleShowCargo(getSid());
    // Bit 1 of how goes with content coming in, bit 2 with content going out. A dais or a rain
    // walker on the spot suggests the priest was delivered or stolen, so the sound of a freed
    // priest is left out.
    if ((how & 2) && type == TYPE_PRIEST && !findGenusAt(x, y, gDAIS) && !findTypeAt(x, y, TYPE_RAIN_WALKER))
        playAt("priestFree.wav", x, y);
}

int Carrier::shouldHalt()
{
    // On the boss, fall() has already killed the path process, so the walk must not go on as if
    // the unit had just paused.
    if (checkFooting())
        return haltALREADY_DEAD;
    int cx = (int)std::floor(x), cy = (int)std::floor(y);
    SquidFinder f;
    for (f.init(cx, cy, cx, cy); f.sid; f.next()) {
        if (f.sid == getSid() || squidAt(f.sid)->getType() != TYPE_RAIN_WALKER)
            continue;
        // The roles are turned round here: the other unit is the thief, and this unit may be the
        // one robbed as it walks through the cell.
        if (rainWalkerSteal(f.sid))
            return haltALREADY_DEAD;
    }
    return haltNO;
}

int Carrier::pathFinished(int geyserTarget, int dropTarget)
{
    return carrierWalkStep(this, geyserTarget, dropTarget);
}

void Carrier::pathPlanned(float px, float py, BaseProcess* process)
{
    PathProcess* p = dynamic_cast<PathProcess*>(process);
    if (!p)
        return;
    int cx = cellUp(px), cy = cellUp(py);
    SquidFinder f;
    // When the path ends in a geyser's cell, that geyser becomes the pick-up target; should
    // several stand there, the last one found stays.
    for (f.init(cx, cy, cx, cy); f.sid; f.next())
        if (squidAt(f.sid)->getGenus() & gGEYSER)
            p->pickupSid = f.sid;
}

float Carrier::regularUpdate(int event, int callCount, float lastValue)
{
    switch (event) {
    case SHOW_CARGO_EVENT: return showCargoStep(getSid(), callCount, lastValue);
    case CRACKED_BRIDGE_EVENT: return crackedBridgeStep(getSid(), lastValue);
    case DROP_PAUSE_EVENT: return dropPauseStep(callCount, lastValue);
    case UNIT_FALL_EVENT: {
        // Away from the boss the timer idles at one-second intervals, as the destruction is the
        // boss's to make. On the boss a carried priest has to be freed before destroy(), since it
        // is held by the unit. The negative answer ends the timer.
        if (callCount > FALL_STEPS) {
            if (!boss)
                return 1.0f;
            releaseCarriedPriest(getSid());
            destroy(0);
            return -1.0f;
        }
        if (callCount == 10)
            z = 20;
        // The steps grow longer as the fall goes on: call 0 moves the unit 0.0625 of a cell, call
        // 10 moves it 6 * 0.0625 = 0.375. The row is held at 254 to stay on the board.
        float ny = y + (0.5f * (float)callCount + 1.0f) * 0.0625f;
        if (ny > 254.0f)
            ny = 254.0f;
        float nx = x;
        unpop(0);
        // Not transmitted, because the other machines run this timer themselves.
        popAt(nx, ny, pfDONT_TRANSMIT);
        return FALL_STEP_PERIOD;
    }
    default: return Unit::regularUpdate(event, callCount, lastValue);
    }
}

int Carrier::onClick(uint32_t event)
{
    if (!isAbstract())
        selectSquid(getSid(), 0, 0);
    return Unit::onClick(event);
}

// Answers 0 when the unit stands firm or the question does not apply to it, and nonzero once it is
// falling. Balloons, flyers and priests are exempt, as are units that are contained, void,
// abstract or astral.
int Carrier::checkFooting()
{
    if (isFree() || isDead() || isVoid() || isContained() || isAbstract() || isAstral())
        return 0;
    if (getGenus() & (gBALLOON | gFLYER | gPRIEST))
        return 0;
    if (spotAt(cellUp(x), cellUp(y)) & (SPOT_ISLAND | SPOT_BRIDGE))
        return 0;
    return fall();
}

int Carrier::fall()
{
    int sid = getSid();
    // A fall already under way is left as it is, so repeated calls do not start it over.
    if (unitFallTimer(sid))
        return 1;
    if (boss)
        killProcesses(sid, pathProcessTypeFor(typeNum));
    // Killing the path process may have had side effects on the unit, so it is checked again
    // before use.
    if (!liveSquid(sid))
        return 1;
    if (isSelected() || getSelectedSid() == sid)
        selectSquid(0, 0, 1);
    if (int c = findContained(sid, 0, TYPE_PRIEST, 0)) {
        if (Player* p = getPlayer(priestHome(c))) {
            BoardCoord at{x, y};
            at.ceil();
            // The position must be noted before releaseCarriedPriest(), which reads it back to
            // place the freed priest. It is stored on machines other than the boss too.
            p->priestPos = at;
        }
        if (boss)
            releaseCarriedPriest(sid);
    }
    // The mask ignores the low four bits, so one search covers a band of 16 event numbers. A timer
    // found there is turned into the fall timer, with its count back at 0, instead of running
    // beside a second one.
    if (RegularProcess* r = findRegularProcessMasked(sid, ~0xF, FALL_EVENT_BAND_FIRST)) {
        r->param = UNIT_FALL_EVENT;
        r->count = 0;
        r->nextTime = frameGameTime;
        return 1;
    }
    RegularProcess* r = new RegularProcess(UNIT_FALL_EVENT, sid, 5.0f);
    if (!Kernel::pidOf(r))
        delete r;
    else
        r->nextTime = frameGameTime;
    return 1;
}

RegularProcess* unitFallTimer(int sid)
{
    if (!livePiece(sid) || !(squidAt(sid)->getGenus() & gWALKER))
        return nullptr;
    return findRegularProcess(sid, UNIT_FALL_EVENT);
}

// Installed as the path code's notePathReceived, so a unit that receives a path stops falling on
// this machine. The kill stays local.
void stopFall(int sid)
{
    if (RegularProcess* r = unitFallTimer(sid))
        r->kill(pfDONT_TRANSMIT);
}

// ------------------------------------------------------------ cargo rules

bool Carrier::mayPickUp(int sid)
{
    if (!livePiece(sid) || sid == getSid())
        return false;
    Squid* s = squidAt(sid);
    if (s->isContained() || s->isVoid())
        return false;
    uint32_t g = s->getGenus();
    if (!(g & PICK_UP_GENUS))
        return false;
    if (g & (gBURIED | gNUGGET))
        return true;
    // A priest: the owner's own is never cargo.
    if (s->playerId != 0 && s->playerId == playerId)
        return false;
    if ((getGenus() & gPRIEST) && !configInt("priestPickupPriest"))
        return false;
    if (isPriestCapturable(sid))
        return true;
    return inMission && allowAnyCapture && allied(playerId, s->playerId);
}

Carrier::PickUpCandidate Carrier::findPickUpCandidate(float px, float py)
{
    // Written as a negated test so that a NaN coordinate is refused as well.
    if (!(px >= 0.0f && py >= 0.0f && px < 256.0f && py < 256.0f))
        return {0, 0};
    int cx = (int)std::floor(px), cy = (int)std::floor(py);
    SquidFinder f;
    for (f.init(cx, cy, cx, cy); f.sid; f.next())
        if (mayPickUp(f.sid))
            return {f.sid, (squidAt(f.sid)->getGenus() & gBURIED) ? 1 : 0};
    return {0, 0};
}

BoardCoord Carrier::dropPointFor(int type)
{
    if (type < FIRST_WORLD_TYPE || type >= NUM_TYPES)
        return invalidCoord;
    const VeltType& t = typeOf(type);
    // A bomb goes to the unit's top left cell, without a test of whether the place is free.
    if (t.genus & gBOMB) {
        BoardCoord p = getTopLeft();
        p.ceil();
        return p;
    }
    BoardCoord p{x, y};
    p.ceil();
    if (t.canPlaceAt(0, p.x, p.y, 0, playerId, 0))
        return p;
    // When the unit's own cell is refused, its neighbours are tried with the even directions
    // first, then the odd ones.
    static const int order[8] = {0, 2, 4, 6, 1, 3, 5, 7};
    for (int d : order) {
        BoardCoord found;
        t.findPlaceInFootprint(&found, 0, p.x + (float)dirDX[d], p.y + (float)dirDY[d], 0, playerId);
        // Rejects the answer of a search that found nothing as well as places off the board.
        if (found.x > 0 && found.x < 256 && found.y > 0 && found.y < 256)
            return found;
    }
    return invalidCoord;
}

void Carrier::requestPickUp()
{
    PickUpCandidate c = findPickUpCandidate(x, y);
    if (!c.sid)
        return;
    uint8_t z[CARRIER_PICK_UP_LENGTH];
    Zacket::initHeader(ZCarrierPickUp, CARRIER_PICK_UP_LENGTH, 1, 0, z);
    put16(z + 4, (uint32_t)getSid());
    put16(z + 6, (uint32_t)c.sid);
    // The type goes along so that the server can tell when the sid has meanwhile come to mean
    // something else.
    z[8] = (uint8_t)squidAt(c.sid)->getType();
    // The server needs no zacket to itself, so it takes the item straight away.
    if (holdsServerRole())
        carrierTakeItem(getSid(), c.sid);
    else
        sendZacket(GAME_SERVER_ID, z);
}

// False means there is no room to set the content down. For a holder that is not a carrier the
// answer is true with px and py untouched, so the caller must have filled them with the holder's
// own position.
bool carrierDropPoint(int carrierSid, int contentType, float* px, float* py)
{
    Carrier* c = carrierAt(carrierSid);
    if (!c)
        return true;  // another holder sets down in its own cell
    BoardCoord p = c->dropPointFor(contentType);
    if (p.equals(invalidCoord))
        return false;
    *px = p.x;
    *py = p.y;
    return true;
}

void dropSpell(int sid)
{
    int spell = findContained(sid, CFF_CAST, 0, 0);
    if (!spell)
        return;
    // Read before the destroy below, after which the content can no longer be asked.
    int type = contentFormAt(spell) ? contentFormAt(spell)->getContentType() : 0;
    squidAt(spell)->destroy(0);
    if (type != TYPE_BOMB_SPECIAL_ONE)
        reburyGem();
}

// Turns a piece on the board into content of the carrier: dig it up if buried, drop a spell
// already held if the item is a bomb, add the content, move over what the item itself contained,
// then destroy the piece. Expects the caller to have checked that the pick-up is allowed.
void carrierTakeItem(int carrierSid, int itemSid)
{
    if (!livePiece(carrierSid) || !livePiece(itemSid))
        return;
    if (squidAt(itemSid)->getType() == TYPE_BURIED) {
        // Digging up replaces the buried piece by what lay in it, so the sid changes here.
        itemSid = Buried::digUp(itemSid);
        if (!livePiece(itemSid))
            return;
    }
    if (squidServices.postCommand)
        squidServices.postCommand(Cmd::CarrierAboutToPickup, itemSid, carrierSid);
    // The command just posted can run other code, which may have removed either piece.
    if (!livePiece(carrierSid) || !livePiece(itemSid))
        return;
    Squid* item = squidAt(itemSid);
    uint32_t g = item->getGenus();
    if (g & (gBOMB | gBURIED))
        dropSpell(carrierSid);
    // Marked dead while the content is added, so that code run by addContent() does not find the
    // same thing both on the board and in the unit. The mark has to come off again before the end,
    // or livePiece() would refuse the item and it would stay on the board.
    item->flags |= SF_DEAD;
    int content = addContent(carrierSid, item->getType(), item->getQ(), (g & gBOMB) ? CFF_CAST : CFF_CARGO, 0, 0);
    item->flags &= (uint8_t)~SF_DEAD;
    if (content) {
        ContentIterator it;
        for (it.first(itemSid); it.sid; it.next()) {
            int c = it.sid;
            // What the item held moves into the new content before the item is destroyed, so it
            // does not go down with it.
            squidAt(c)->unpop(0);
            squidAt(c)->popInto(content, 0);
        }
    }
    if (livePiece(itemSid))
        item->destroy(0);
}

void handleCarrierPickUp(int linkId, const uint8_t* z, size_t size)
{
    const char* name = "handleCarrierPickUp";
    // The length is settled before a field is read; the bytes used run from 4 to 8.
    if (!z || size < (size_t)CARRIER_PICK_UP_LENGTH || Zacket::length(z) != CARRIER_PICK_UP_LENGTH) {
        dropZacket(name, "bad length", linkId);
        return;
    }
    if (!holdsServerRole()) {
        dropZacket(name, "not the game server", linkId);
        return;
    }
    int sender = playerOfLink(linkId);
    if (sender == 0) {
        dropZacket(name, "no player on this link", linkId);
        return;
    }
    int carrierSid = (int)get16(z + 4), itemSid = (int)get16(z + 6), itemType = z[8];
    if (!isValidSid(carrierSid) || !isValidSid(itemSid)) {
        dropZacket(name, "sid outside the squid list", linkId);
        return;
    }
    // No error is traced here, since a request can be overtaken by events on its way.
    if (!livePiece(carrierSid) || !livePiece(itemSid) || squidAt(itemSid)->getType() != itemType)
        return;  // gone or changed since the request
    Carrier* c = carrierAt(carrierSid);
    if (!c) {
        dropZacket(name, "not a carrier", linkId);
        return;
    }
    // The game server's own link also speaks for the computer players it runs.
    bool computerHere = linkId == GAME_SERVER_ID && unitOfComputerPlayer(carrierSid);
    if (c->getPlayerId() != sender && !inFortMode && !computerHere) {
        dropZacket(name, "not the sender's unit", linkId);
        return;
    }
    // The requester's own check is repeated against the server's board, which may have changed,
    // and the item must lie in the unit's cell.
    if (!c->mayPickUp(itemSid) || !inOwnCell(c, itemSid)) {
        dropZacket(name, "the item is out of the unit's reach", linkId);
        return;
    }
    carrierTakeItem(carrierSid, itemSid);
}

// ------------------------------------------------------------ captured priests

void releaseCarriedPriest(int sid)
{
    if (!boss || !livePiece(sid))
        return;
    int c = findContained(sid, 0, TYPE_PRIEST, 0);
    if (!c)
        return;
    int q = squidAt(c)->getQ();
    Player* home = getPlayer(q & 0x7F);
    BoardCoord at = home ? home->priestPos : invalidCoord;
    // Cells count from 1 to boardSize. A missing home player gives invalidCoord and ends here too,
    // with the priest still held.
    bool valid = at.x >= 1 && at.x <= (float)boardSize && at.y >= 1 && at.y <= (float)boardSize;
    if (!valid) {
        assertFailed("priestPos.isValid()", __FILE__, __LINE__);
        return;
    }
    MainSquid* priest = static_cast<MainSquid*>(createSquid(TYPE_PRIEST, ALLOC_SERVER));
    if (!priest)
        return;
    // The q carries the number of the home player, so the new priest still belongs to the same
    // one, although playerId is 0.
    priest->q = (uint16_t)q;
    priest->playerId = 0;
    priest->hitPoints = (int16_t)priest->getMaxHitPoints();
    priest->popAt(at.x, at.y, pfFIRST_POP);
    if (Carrier* freed = dynamic_cast<Carrier*>(priest))
        freed->fall();
    if (liveSquid(c))
        squidAt(c)->destroy(0);
}

// ------------------------------------------------------------ rain walkers

int rainWalkerSteal(int sid)
{
    if (!boss || !livePiece(sid) || squidAt(sid)->getType() != TYPE_RAIN_WALKER)
        return 0;
    if (findContained(sid, CFF_CARGO, 0, 0))
        return 0;
    Squid* thief = squidAt(sid);
    int cx = (int)std::floor(thief->x), cy = (int)std::floor(thief->y);
    SquidFinder f;
    for (f.init(cx, cy, cx, cy); f.sid; f.next()) {
        Squid* v = squidAt(f.sid);
        if (f.sid == sid || !(v->getGenus() & (gWALKER | gPRIEST)) || allied(thief->playerId, v->playerId))
            continue;
        int cargo = findContained(f.sid, CFF_CARGO, 0, 0);
        if (!cargo)
            continue;
        ContentForm* cf = contentFormAt(cargo);
        // A thief does not steal its own player's priest.
        if (!cf || (cf->getContentType() == TYPE_PRIEST && priestHome(cargo) == thief->playerId))
            continue;
        // Noted beforehand, because the handler below moves the cargo out of the victim.
        bool nugget = cf->getContentType() == TYPE_NUGGET;
        uint8_t z[CRAB_STEAL_LENGTH];
        Zacket::initHeader(ZCrabSteal, CRAB_STEAL_LENGTH, 1, 0, z);
        put16(z + 4, (uint32_t)sid);
        put16(z + 6, (uint32_t)cargo);
        // The theft is carried out here through the same handler and zacket that the other
        // machines receive, so they all apply the same change.
        handleCrabSteal(GAME_SERVER_ID, z, sizeof z);
        broadcastZacket(z);
        if (nugget)
            returnToDropOff(sid);
        return 1;
    }
    return 0;
}

uint32_t RainWalker::postPop(uint32_t popFlags)
{
    // A timer that already exists is kept, so a unit does not end up with two.
    if ((popFlags & pfFIRST_POP) && !isAbstract() && !isAstral() && !findRegularProcess(getSid(), CRACKED_BRIDGE_EVENT))
        startRegularTimer(getSid(), CRACKED_BRIDGE_EVENT, 1.0f, false);
    return Carrier::postPop(popFlags);
}

int RainWalker::shouldHalt()
{
    // Calls are counted over the rain walkers together: on count 0 this one looks for someone to
    // rob, on 1, 2 and 3 the usual checks of footing and of being robbed are made.
    int turn = rainWalkerHaltCounter;
    rainWalkerHaltCounter = (rainWalkerHaltCounter + 1) & 3;
    if (turn != 0)
        return Carrier::shouldHalt();
    if (!boss || findContained(getSid(), CFF_CARGO, 0, 0))
        return haltNO;
    return rainWalkerSteal(getSid()) ? haltALREADY_DEAD : haltNO;
}

void resetCarriers() { rainWalkerHaltCounter = 0; }

// Sends a unit to the nearest surface piece of its own graph that is not a cracking bridge,
// searching 5 cells to each side. Without such a piece it stays where it is.
void moveOffCrackedBridge(int sid)
{
    if (!boss || !livePiece(sid))
        return;
    MainSquid* m = mainSquidAt(sid);
    int g = graphIdOfSquid(sid);
    if (g == NO_GRAPH)
        return;
    int cx = cellUp(m->x), cy = cellUp(m->y);
    float best = 100.0f;
    BoardCoord target = invalidCoord;
    SquidFinder f;
    for (f.init(cx - 5, cy - 5, cx + 5, cy + 5); f.sid; f.next()) {
        MainSquid* s = mainSquidAt(f.sid);
        if (!(s->getTypeFlags() & TYPE_FLAG_SURFACE) || graphIdOfSquid(f.sid) != g)
            continue;
        if ((s->getGenus() & gBRIDGE) && (s->getFrameFlags() & 0x20))
            continue;  // cracking
        float d = BoardCoord{m->x, m->y}.distanceTo(s->x, s->y);
        // Pieces nearer than one cell are passed over, since they include the one under the unit.
        if (d >= 1.0f && d < best) {
            best = d;
            target = BoardCoord{s->x, s->y};
        }
    }
    if (!target.equals(invalidCoord))
        startPathProcess(sid, target.x, target.y, 0, 0, 0, 0);
}

// ------------------------------------------------------------ balloons

void Balloon::onDestroy(uint32_t popFlags)
{
    int shadow = shadowSid();
    // The type is compared because the sid may by now belong to another squid.
    if (shadow && liveSquid(shadow) && squidAt(shadow)->getType() == typeNum) {
        // The link is cut first, so that code run by the destroy below does not follow it to a
        // dying shadow.
        islandId = 0;
        squidAt(shadow)->destroy(pfDONT_TRANSMIT | pfNO_REFUND);
    }
    Carrier::onDestroy(popFlags);
}

// A shadow's frame is numFrames or more, so shadows are not saved; the balloon makes a new one at
// its first pop.
bool Balloon::isSaveable() { return frame < getNumFrames(); }

uint32_t Balloon::postPop(uint32_t popFlags)
{
    const VeltType& t = getVeltType();
    int shadow = shadowSid();
    bool haveShadow = shadow && liveSquid(shadow) && squidAt(shadow)->getType() == typeNum && shadow != getSid();
    // The frame test keeps a shadow from making a shadow of its own. The frame is stored in one
    // byte, so the sum must stay below 256; with 8 frames, balloon frame 3 goes with shadow frame
    // 11.
    if ((popFlags & pfFIRST_POP) && !haveShadow && frame < t.numFrames && (t.typeFlags & TYPE_FLAG_FLYER_SHADOW) &&
        frame + t.numFrames < 256) {
        if (MainSquid* s = static_cast<MainSquid*>(createSquid(typeNum, ALLOC_CLIENT))) {
            s->displayFlags |= DF_ASTRAL;
            s->frame = (uint8_t)(frame + t.numFrames);
            s->playerId = playerId;
            // islandId serves a balloon as the link to its shadow, and is set before the shadow is
            // popped.
            islandId = (uint16_t)s->getSid();
            s->popAt(x, y, pfCLIENT_POP | pfDONT_TRANSMIT);
            haveShadow = liveSquid(islandId);
        }
    }
    if (haveShadow) {
        MainSquid* s = mainSquidAt(shadowSid());
        int h = getGraphNumber();
        // The shadow follows at each pop of the balloon: taken off the board, given the matching
        // frame and visibility, and popped again at its new place.
        s->unpop(0);
        if (frame + t.numFrames < 256)
            s->frame = (uint8_t)(frame + t.numFrames);
        s->z = 230;
        s->displayFlags = (uint8_t)((s->displayFlags & ~DF_INVISIBLE) | (displayFlags & DF_INVISIBLE));
        z = 226;
        if (h == 0) {
            z = (spotAtPoint(x, y) & 0x10) ? 235 : 236;
            s->z = 236;
        }
        // The higher the balloon, the further off its shadow: h = 22 puts it 1.1 cells across and
        // 1.7 down, h = 0 leaves just the fixed 0.1 and -0.3.
        s->popAt(x + (float)h / 22.0f + 0.1f, y + (float)h / 11.0f - 0.3f, pfCLIENT_POP | pfDONT_TRANSMIT);
    }
    return Carrier::postPop(popFlags);
}

uint32_t RainBalloon::postPop(uint32_t popFlags)
{
    // The frame test leaves shadows without a timer; they take their frame from the balloon in
    // Balloon::postPop().
    if ((popFlags & pfFIRST_POP) && frame < getNumFrames() && !findRegularProcess(getSid(), RAIN_BALLOON_ANIM_EVENT))
        startRegularTimer(getSid(), RAIN_BALLOON_ANIM_EVENT, 0.1f, false);
    return Balloon::postPop(popFlags);
}

float RainBalloon::regularUpdate(int event, int callCount, float lastValue)
{
    if (event == RAIN_BALLOON_ANIM_EVENT) {
        stepFrame(1, 0);
        // Answers the same period again, or 0.1 when there is no earlier one, so the animation
        // keeps running.
        return lastValue > 0 ? lastValue : 0.1f;
    }
    return Carrier::regularUpdate(event, callCount, lastValue);
}

// ------------------------------------------------------------ start-up

void registerCarrierFactories()
{
    for (int t : {(int)TYPE_SUN_WALKER, (int)TYPE_WIND_WALKER, (int)TYPE_BULF})
        registerTypeFactory(t, &squidFactory<Carrier>);
    registerTypeFactory(TYPE_RAIN_WALKER, &squidFactory<RainWalker>);
    registerTypeFactory(TYPE_SUN_BALLOON, &squidFactory<Balloon>);
    registerTypeFactory(TYPE_WIND_BALLOON, &squidFactory<Balloon>);
    registerTypeFactory(TYPE_RAIN_BALLOON, &squidFactory<RainBalloon>);
}

// The path and damage code reach the carriers through these function pointers and so need not know
// the class.
void installCarriers()
{
    resetCarriers();
    registerZacketHandler(ZCarrierPickUp, 1, handleCarrierPickUp);
    pathWorld.unitFalling = [](int sid) { return unitFallTimer(sid) != nullptr; };
    pathWorld.chooseDropTarget = nearestDropOff;
    pathWorld.choosePickupTarget = nearestGeyser;
    pathWorld.headForDropTarget = [](int sid, int target) { goToDropOff(sid, target); };
    pathWorld.headForPickupTarget = [](int sid, int target) { goToGeyser(sid, target); };
    pathWorld.notePathReceived = stopFall;
    damageableServices.carrierCheckFooting = [](int sid) {
        if (Carrier* c = carrierAt(sid))
            c->checkFooting();
    };
    squidServices.showCarrierMenu = openUnitMenu;
    installUnitOrders();
}
