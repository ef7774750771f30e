#include "world/unitOrders.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/BaseProcess.h"
#include "core/Kernel.h"
#include "core/Player.h"
#include "core/SquidFinder.h"
#include "core/SquidHash.h"
#include "core/forms.h"
#include "core/money.h"
#include "core/path.h"
#include "core/pathprocess.h"
#include "core/playerMessages.h"
#include "core/regular.h"
#include "core/spot.h"
#include "display/Renderer.h"
#include "display/pointers.h"
#include "display/soundProcess.h"
#include "gumps/MenuGump.h"
#include "net/state.h"
#include "net/zacket/zacket.h"
#include "net/zacket/ztrans.h"
#include "screens/CombatGump.h"
#include "screens/UserInput.h"
#include "screens/commandTable.h"
#include "screens/ui.h"
#include "core/debugState.h"
#include "shell/FullTime.h"
#include "shell/byteorder.h"
#include "shell/options.h"
#include "shell/random.h"
#include "shell/trace.h"
#include "shell/xlat.h"
#include "world/carrier.h"
#include "world/carrierWork.h"
#include "world/construction.h"
#include "world/dais.h"
#include "world/priest.h"

int lastClickMeaning = CLICK_NOTHING;
int pendingSacrificeDais = 0;

namespace {

constexpr int SPOT_DROP_OFF_GROUND = 8;
constexpr float SHOW_CARGO_PERIOD = 0.2f;
constexpr float SHOW_CARGO_SPAN = 1.5f;
// The dais the last meaning 17 was computed for.
int sacrificeDaisOfMeaning = 0;

bool liveSquid(int sid)
{
    if (!isValidSid(sid))
        return false;
    Squid* s = squidAt(sid);
    return !s->isFree() && !s->isDead();
}

bool livePiece(int sid) { return liveSquid(sid) && !squidAt(sid)->isForm(); }

int localPlayerId() { return inFortMode ? myTemplateSlot : myPlayerId(); }

bool isLocalUnit(const Squid* s) { return s->playerId != 0 && s->playerId == localPlayerId(); }

int spotOfPoint(float x, float y) { return spotAt((int)std::floor(x), (int)std::floor(y)); }

void dropZacket(const char* why, int link)
{
    trace(TRACE_ERROR, "ERROR in handleMoveUnit: %s (link %d)\n", why, link);
}

float getFloat(const uint8_t* p)
{
    uint32_t bits = get32(p);
    float f;
    memcpy(&f, &bits, 4);
    return f;
}

void deselect() { selectSquid(0, 0, 1); }

// A small local process that destroys a cargo icon when its time is up.
class IconLifetime : public BaseProcess {
public:
    IconLifetime(int iconSid, double endTime) : endTime(endTime)
    {
        init(soundProcessType, iconSid, 0, pfCLIENT_POP | pfDONT_TRANSMIT);
    }
    void run() override
    {
        if (frameGameTime < endTime)
            return;
        // Destroying the icon ends this process with it.
        if (liveSquid(attachToSid))
            squidAt(attachToSid)->destroy(0x400000);
        else
            kill(0);
    }

private:
    double endTime;
};

void showCargoIcon(MainSquid* unit, ContentForm* c, float dy, float period)
{
    int type = c->getContentType();
    MainSquid* icon = static_cast<MainSquid*>(createSquid(type, ALLOC_CLIENT));
    if (!icon)
        return;
    icon->frame = (uint8_t)typeOf(type).defaultFrame;
    icon->z = (uint8_t)(unit->z > 0 ? unit->z - 1 : 0);
    icon->displayFlags |= DF_ASTRAL;
    icon->q = (uint16_t)c->getQ();
    icon->playerId = unit->playerId;
    BoardCoord at{unit->x, unit->y - dy};
    at.clampToBoard();
    icon->popAt(at.x, at.y, pfCLIENT_POP | pfDONT_TRANSMIT);
    IconLifetime* p = new IconLifetime(icon->getSid(), frameGameTime + period);
    if (!Kernel::pidOf(p))
        delete p;
}

bool isCargoShown(int type)
{
    return type >= FIRST_WORLD_TYPE && type < NUM_TYPES && (typeOf(type).genus & (gPRIEST | gNUGGET | gBOMB));
}

void sendOrRun(const uint8_t* z, size_t size, void (*handler)(int, const uint8_t*, size_t))
{
    if (holdsServerRole())
        handler(GAME_SERVER_ID, z, size);
    else
        sendZacket(GAME_SERVER_ID, z);
}

}  // namespace

// ------------------------------------------------------------ click meaning

int clickMeaning(int unitSid, BoardCoord& p)
{
    Carrier* u = carrierAt(unitSid);
    if (!u || u->isIncapacitated())
        return lastClickMeaning = CLICK_NOTHING;
    bool hasCargo = findContained(unitSid, CFF_CARGO, 0, 0) != 0;
    BoardCoord own{u->x, u->y};
    own.ceil();
    if (p.x > own.x - 0.999f && p.x <= own.x && p.y > own.y - 0.999f && p.y <= own.y) {
        if (hasCargo)
            return CLICK_NOTHING;
        Carrier::PickUpCandidate here = u->findPickUpCandidate(u->x, u->y);
        if (here.sid && sameGraphAt(u->x, u->y, squidAt(here.sid)->x, squidAt(here.sid)->y))
            return CLICK_PICK_UP_HERE;
        return CLICK_NOTHING;
    }
    // Off the board (the pointer beyond its edge) nothing can be found.
    if (!(p.x >= 0.0f && p.y >= 0.0f && p.x < 256.0f && p.y < 256.0f))
        return (u->getGenus() & gBALLOON) ? CLICK_MOVE : (lastClickMeaning = CLICK_NOTHING);
    Carrier::PickUpCandidate c = u->findPickUpCandidate(p.x, p.y);
    if (u->getGenus() & gBALLOON) {
        if (c.sid && (c.isBuried || !hasCargo))
            return CLICK_GO_AND_PICK_UP;
        if ((spotOfPoint(p.x, p.y) & SPOT_ISLAND) && findTypeAt(p.x, p.y, TYPE_GEYSER))
            return CLICK_GO_TO_TARGET;
        if ((spotOfPoint(p.x, p.y) & SPOT_DROP_OFF_GROUND) && findDropOffAt(p.x, p.y, 0))
            return CLICK_GO_TO_TARGET;
        if (int dais = findGenusAt(p.x, p.y, gDAIS)) {
            p = daisDropPoint(dais);
            return CLICK_GO_TO_TARGET;
        }
        return CLICK_MOVE;
    }
    if (!c.sid) {
        int dais = findGenusAt(p.x, p.y, gDAIS);
        Dais* d = dais ? daisAtSid(dais) : nullptr;
        if (u->getType() == TYPE_PRIEST && d && d->canSacrifice(unitSid)) {
            p = BoardCoord{d->x, d->y};
            sacrificeDaisOfMeaning = dais;
            return lastClickMeaning = CLICK_SACRIFICE;
        }
        if (sameGraphAt(u->x, u->y, p.x, p.y)) {
            if (dais)
                p = daisDropPoint(dais);
            return lastClickMeaning = dais ? CLICK_GO_TO_TARGET : CLICK_MOVE;
        }
        int geyser = findTypeAt(p.x, p.y, TYPE_GEYSER);
        if (geyser && (spotOfPoint(p.x, p.y) & SPOT_ISLAND) && canMineGeyser(unitSid, geyser)) {
            p = BoardCoord{squidAt(geyser)->x, squidAt(geyser)->y};
            return lastClickMeaning = CLICK_GO_TO_TARGET;
        }
        int dropOff = findDropOffAt(p.x, p.y, 0);
        if (dropOff && (spotOfPoint(p.x, p.y) & SPOT_DROP_OFF_GROUND)) {
            p = BoardCoord{squidAt(dropOff)->x, squidAt(dropOff)->y};
            return lastClickMeaning = CLICK_GO_TO_TARGET;
        }
        return lastClickMeaning = CLICK_NOTHING;
    }
    Squid* item = squidAt(c.sid);
    if ((c.isBuried || !hasCargo) && sameGraphAt(u->x, u->y, item->x, item->y))
        return lastClickMeaning = CLICK_GO_AND_PICK_UP;
    return lastClickMeaning;
}

void setUnitCommandCursor(int sid, float x, float y, int forceMove)
{
    if (sid == 0)
        return;
    if (debugCursor) {
        static int colour = 0;
        colour = (colour + 1) & 0xFF;
        debugMarkTile(x, y, colour);
    }
    BoardCoord p{x, y};
    int pointer = forceMove || hasMultiSelection() ? CLICK_MOVE : clickMeaning(sid, p);
    setMousePointer(pointer);
}

void commandSelectedUnit(int sid, float x, float y)
{
    BoardCoord p{x, y};
    p.ceil();
    if (sid == 0) {
        setCursorMode(CURSOR_NORMAL);
        return;
    }
    Carrier* u = carrierAt(sid);
    if (!u || u->isAbstract())
        return;
    if (u->getGenus() & gBALLOON) {
        p.x = p.x < BALLOON_MIN_X ? BALLOON_MIN_X : p.x;
        p.y = p.y < BALLOON_MIN_Y ? BALLOON_MIN_Y : p.y;
    }
    int m = clickMeaning(sid, p);
    switch (m) {
    case CLICK_GO_TO_TARGET:
    case CLICK_GO_AND_PICK_UP:
    case CLICK_MOVE:
        if (isLocalUnit(u))
            playMoveSound(sid, -1);
        u->requestMove(p.x, p.y, 0);
        break;
    case CLICK_NOTHING: deselect(); break;
    case CLICK_PICK_UP_HERE:
        u->requestPickUp();
        deselect();
        break;
    case CLICK_SACRIFICE: {
        int dais = sacrificeDaisOfMeaning;
        Dais* d = daisAtSid(dais);
        if (!d || !d->canSacrifice(sid))
            break;
        if (isEarlyCapture()) {
            if (isLocalUnit(u))
                tell("EarlySacrifice");
            else
                sendTell(u->getPlayerId(), "EarlySacrifice");
            break;
        }
        u->requestMove(p.x, p.y, 1);
        if (isLocalUnit(u))
            playMoveSound(sid, -1);
        pendingSacrificeDais = dais;
        break;
    }
    default: break;
    }
}

void playMoveSound(int sid, int)
{
    if (!livePiece(sid))
        return;
    Squid* s = squidAt(sid);
    int type = s->getType();
    if (typeSoundedThisFrame(type))
        return;
    markTypeSounded(type);
    static const char* const priest[] = {"priestMove1.wav", "priestMove3.wav"};
    static const char* const golem[] = {"golemMove1.wav", "golemMove2.wav", "golemMove4.wav", "golemMove5.wav"};
    const char* name = typeOf(type).soundNames[SND_MOVE];
    if (type == TYPE_PRIEST)
        name = priest[randomRange(0, 2)];
    else if (type == TYPE_SUN_WALKER)
        name = golem[randomRange(0, 4)];
    if (name && *name && squidServices.playSoundAt)
        squidServices.playSoundAt(name, s->x, s->y);
}

// ------------------------------------------------------------ orders

void Carrier::requestMove(float tx, float ty, int flag)
{
    if (getSelectedSid() == getSid())
        deselect();
    if (!(getGenus() & gBALLOON) && !sameGraphAt(x, y, tx, ty))
        return;
    uint8_t z[MOVE_UNIT_LENGTH];
    Zacket::initHeader(ZMoveUnit, MOVE_UNIT_LENGTH, 1, 0, z);
    put16(z + 4, (uint32_t)getSid());
    putFloat(z + 6, tx);
    putFloat(z + 10, ty);
    put32(z + 14, flag ? 1u : 0u);
    sendOrRun(z, sizeof z, handleMoveUnit);
}

void handleMoveUnit(int linkId, const uint8_t* z, size_t size)
{
    if (!z || size < (size_t)MOVE_UNIT_LENGTH || Zacket::length(z) != MOVE_UNIT_LENGTH) {
        dropZacket("bad length", linkId);
        return;
    }
    if (!holdsServerRole()) {
        dropZacket("meant for the game server", linkId);
        return;
    }
    int sender = playerOfLink(linkId);
    if (sender == 0) {
        dropZacket("no player on this link", linkId);
        return;
    }
    int sid = (int)get16(z + 4);
    float tx = getFloat(z + 6), ty = getFloat(z + 10);
    int flag = get32(z + 14) != 0;
    if (!std::isfinite(tx) || !std::isfinite(ty)) {
        dropZacket("target is not a finite number", linkId);
        return;
    }
    if (tx < 0.0f || ty < 0.0f || tx > (float)boardSize || ty > (float)boardSize) {
        dropZacket("target off the board", linkId);
        return;
    }
    if (!isValidSid(sid)) {
        dropZacket("sid outside the squid list", linkId);
        return;
    }
    if (!livePiece(sid))
        return;  // gone since the order
    Carrier* u = carrierAt(sid);
    if (!u) {
        dropZacket("not a carrier", linkId);
        return;
    }
    // The game server's own link also speaks for the computer players it runs.
    bool computerHere = linkId == GAME_SERVER_ID && unitOfComputerPlayer(sid);
    if (u->getPlayerId() != sender && !inFortMode && !computerHere) {
        dropZacket("not the sender's unit", linkId);
        return;
    }
    if (unitFallTimer(sid) || unitHasDropTimer(sid))
        return;
    bool candidate = u->findPickUpCandidate(tx, ty).sid != 0;
    if (!candidate) {
        if (int dropOff = findDropOffAt(tx, ty, 0)) {
            startPathToSquid(sid, dropOff, 0, 0);
            return;
        }
        if (int geyser = findGenusAt(tx, ty, gGEYSER)) {
            if (goToGeyser(sid, geyser)) {
                setPathTargets(sid, geyser, 0);
                return;
            }
            if (!unitOfComputerPlayer(sid))
                return;
        } else if (int dais = findGenusAt(tx, ty, gDAIS)) {
            Dais* d = daisAtSid(dais);
            if (flag && u->getType() == TYPE_PRIEST && d && d->canSacrifice(sid)) {
                sacrificePriest(sid, dais);
                return;
            }
        }
    }
    if (PathProcess* p = startPathProcess(sid, tx, ty, 0, 0, 0, 0)) {
        p->stepAsideCount = 0;
        p->pickupSid = 0;
        p->dropSid = 0;
    }
}

void Carrier::unloadContent(int content)
{
    int sid = getSid();
    if (!content) {
        ContentIterator it;
        for (it.first(sid); it.sid; it.next()) {
            int c = it.sid;
            int type = it.getContent()->getContentType();
            if (type >= FIRST_WORLD_TYPE && type < NUM_TYPES && !(typeOf(type).genus & gBOMB)) {
                content = c;
                break;
            }
        }
        if (!content)
            return;
    }
    ContentForm* c = contentFormAt(content);
    if (!c || c->getParentSid() != sid)
        return;
    int type = c->getContentType();
    if (c->getListFlags() & CFF_CAST) {
        if (isIncapacitated())
            return;
        int me = localPlayerId();
        float cost = typeOf(type).cost;
        float before = getMoney(me);
        if (!inEditorMode && before < cost)
            return;
        setMoney(me, (inFortMode || inEditorMode) ? UNLIMITED_MONEY : before - cost);
        refreshVormPowerDisplay();
        ScreenPoint at = boardToScreen(x, y);
        showMoneyText(-(int)cost, at.x, at.y, sid);
        startDropTimer(sid, CAST_PAUSE);
        FormIterator it;
        for (it.first(sid); it.sid; it.next())
            if (ProcessForm* pf = it.getProcessForm())
                if (pf->getProcessType() == rangeDisplayProcessType)
                    if (BaseProcess* p = pf->getProcess())
                        p->notify(3, 0, 0);
        deselect();
    }
    uint8_t z[CARRIER_DROP_LENGTH];
    Zacket::initHeader(ZCarrierDrop, CARRIER_DROP_LENGTH, 1, 0, z);
    put16(z + 4, (uint32_t)sid);
    put16(z + 6, (uint32_t)content);
    sendOrRun(z, sizeof z, handleCarrierDrop);
}

void unloadFirstContent(int sid)
{
    if (Carrier* c = carrierAt(sid))
        c->unloadContent(0);
}

int Carrier::handleCommand(uint32_t event, intptr_t param1, intptr_t param2)
{
    if (isLocalUnit(this)) {
        if (event == Cmd::MoveCarrier) {
            selectSquid(getSid(), 0, 1);
            return 1;
        }
        if (event == Cmd::CarrierDrop) {
            unloadContent((int)(((uintptr_t)param2 >> 16) & 0xFFFF));
            return 1;
        }
        if (event == Cmd::CarrierPickUp) {
            requestPickUp();
            return 1;
        }
    }
    return Unit::handleCommand(event, param1, param2);
}

// ------------------------------------------------------------ the unit's menu

void Carrier::buildMenu()
{
    int sid = getSid();
    bool mine = isLocalUnit(this);
    float money = getMoney(localPlayerId());
    if (getGenus() & gPRIEST)
        addPriestStatusLine(sid);
    ContentIterator it;
    for (it.first(sid); it.sid; it.next()) {
        int content = it.sid;
        ContentForm* c = it.getContent();
        int type = c->getContentType();
        if (type < FIRST_WORLD_TYPE || type >= NUM_TYPES)
            continue;
        const VeltType& t = typeOf(type);
        const char* name = t.getDescription();
        BoardCoord d = dropPointFor(type);
        bool dropValid = d.x > 0 && d.x < 256 && d.y > 0 && d.y < 256;
        bool cast = (c->getListFlags() & CFF_CAST) != 0;
        bool affordable = inEditorMode || t.cost <= money;
        char status[96] = "";
        if (isIncapacitated()) {
            snprintf(status, sizeof status, "%s", translate("~r~E(Not while paralyzed)"));
            dropValid = false;
        } else if ((getGenus() & gBALLOON) && hasPathProcess(sid)) {
            snprintf(status, sizeof status, "%s", translate("~r~E(Not while flying)"));
            dropValid = false;
        } else if (cast) {
            snprintf(status, sizeof status, translate("for %s%d~[IfortGump.3]"), affordable ? "" : "~r~E",
                     (int)t.cost);
        }
        char text[256];
        if (cast) {
            if (!mine)
                continue;
            snprintf(text, sizeof text, translate("%sCast~. ~i%s~.~[I%d.*] %s"), affordable ? "" : "~r~E", name,
                     type, status);
            bool enabled = !isIncapacitated() && affordable && !unitHasDropTimer(sid);
            addMenuItem(text, Cmd::CarrierDrop, (intptr_t)(sid | (content << 16)), 1, enabled ? 1 : 0);
            snprintf(text, sizeof text, translate("About %s"), name);
            addMenuItem(text, Cmd::ForceHelp, type);
        } else {
            addMenuText(translate("Carrying: ~i%s~.\n"), name);
            if (mine) {
                snprintf(text, sizeof text, translate("%sDrop~. ~i%s~. %s"), dropValid ? "" : "~r~E", name, status);
                addMenuItem(text, Cmd::CarrierDrop, sid, 1, (!isIncapacitated() && dropValid) ? 1 : 0);
            }
        }
    }
    Unit::buildMenu();
}

void openUnitMenu(int sid)
{
    if (!livePiece(sid) || !currentMenu())
        return;
    MainSquid* m = mainSquidAt(sid);
    ScreenPoint at = boardToScreen(m->x, m->y);
    float sx = (float)at.x, sy = (float)at.y;
    int spell = findContained(sid, CFF_CAST, 0, 0);
    ContentForm* c = spell ? contentFormAt(spell) : nullptr;
    if (c) {
        int type = c->getContentType();
        float r = (typeOf(type).getRange() + 1.0f) * 16.0f;
        float w = currentMenu()->width;
        float screenWidth = 640.0f;
        float pastRight = sx + r + w - screenWidth;
        float pastLeft = -(sx - w - r);
        sx = pastRight > pastLeft ? sx - w - r : sx + r;
    }
    showMenuForSquid(sid, sx, sy);
}

void addPriestStatusLine(int sid)
{
    if (!isPriestCapturable(sid))
        return;
    Player* owner = getPlayer(squidAt(sid)->playerId);
    bool connected = inSingle || (owner && (owner->flags & PF_LOGGED_IN));
    addMenuText("%s", translate(connected ? "~yCapturable!~.\n" : "~yNot Connected!~.\n"));
}

// ------------------------------------------------------------ unit events

void scheduleShowCargo(int sid)
{
    if (duringLoad > 0 || !livePiece(sid))
        return;
    Squid* s = squidAt(sid);
    if (s->isAbstract() || s->isAstral() || s->isForm())
        return;
    if (RegularProcess* r = findRegularProcess(sid, SHOW_CARGO_EVENT)) {
        r->count = 0;
        return;
    }
    RegularProcess* r = new RegularProcess(SHOW_CARGO_EVENT, sid, SHOW_CARGO_PERIOD);
    if (!Kernel::pidOf(r))
        delete r;
}

float showCargoStep(int sid, int n, float t)
{
    if (t <= 0)
        t = SHOW_CARGO_PERIOD;
    if ((float)n > SHOW_CARGO_SPAN / t || !livePiece(sid))
        return 0;
    MainSquid* unit = mainSquidAt(sid);
    bool found = false;
    for (int pass = 0; pass < 2; ++pass) {
        int content = findContained(sid, pass == 0 ? CFF_CARGO : CFF_CAST, 0, 0);
        ContentForm* c = content ? contentFormAt(content) : nullptr;
        if (!c)
            continue;
        if (!isCargoShown(c->getContentType()))
            return 0;
        found = true;
        if ((pass == 0) == ((n & 1) == 1))
            showCargoIcon(unit, c, pass == 0 ? 0.8f : 1.2f, t);
    }
    if (!found)
        return 0;
    unit->registerDisplay();
    return t;
}

float crackedBridgeStep(int sid, float t)
{
    if (boss && livePiece(sid) && !hasPathProcess(sid)) {
        MainSquid* m = mainSquidAt(sid);
        int ground = sidAtCell((int)std::trunc(m->x + 0.9999f), (int)std::trunc(m->y + 0.9999f));
        if (livePiece(ground) && (squidAt(ground)->getGenus() & gBRIDGE) && (mainSquidAt(ground)->getFrameFlags() & 0x20))
            stepAside(sid, 1.0f, STEP_RANDOM);
    }
    return t > 0 ? t : 1.0f;
}

float dropPauseStep(int n, float t) { return n == 0 ? t : 0.0f; }

void startDropTimer(int sid, float period)
{
    if (!livePiece(sid))
        return;
    SharedRegularProcess* r = new SharedRegularProcess(DROP_PAUSE_EVENT, sid, period);
    if (!Kernel::pidOf(r))
        delete r;
}

bool unitHasDropTimer(int sid) { return livePiece(sid) && findRegularProcess(sid, DROP_PAUSE_EVENT) != nullptr; }

void clearDropTimers(int sid)
{
    for (int guard = 0; guard < 64; ++guard) {
        RegularProcess* r = findRegularProcess(sid, DROP_PAUSE_EVENT);
        if (!r)
            return;
        r->kill(0);
    }
}

void installUnitOrders()
{
    registerZacketHandler(ZMoveUnit, 1, handleMoveUnit);
    inputServices.setUnitCommandCursor = setUnitCommandCursor;
    inputServices.commandSelectedUnit = commandSelectedUnit;
    inputServices.showCargoSoon = scheduleShowCargo;
    inputServices.setDownTimerRunning = [](int sid) { return unitHasDropTimer(sid) ? 1 : 0; };
}
