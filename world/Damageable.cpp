/*
 * Carries a piece with hit points from its first damage to its removal, and handles the money and
 * messages around that. A hit passes through takeDamage, which also starts or stops the fire. On
 * destruction onDestroy plays the effects and spills the contents, then postDestroy releases
 * dudes, drops islands, queues blasts for the neighbours and cracks bridges. A salvage goes from
 * the menu or salvageSquid as a request to the game server, whose handler refunds the owner before
 * it destroys the piece. installDamageable resets the state and registers the handlers.
 */
#include "world/Damageable.h"
#include "ai/Ai.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ai/mission.h"
#include "ai/guide.h"
#include "core/Player.h"
#include "core/SquidFinder.h"
#include "core/SquidHash.h"
#include "core/VeltType.h"
#include "core/forms.h"
#include "core/geometry.h"
#include "core/money.h"
#include "core/playerMessages.h"
#include "core/regular.h"
#include "core/spot.h"
#include "display/Renderer.h"
#include "display/VFXDraw.h"
#include "display/shape.h"
#include "display/effectsShrapnel.h"
#include "display/effectsSquids.h"
#include "display/sound.h"
#include "gumps/MenuGump.h"
#include "net/state.h"
#include "net/zacket/zacket.h"
#include "net/zacket/ztrans.h"
#include "screens/commandTable.h"
#include "shell/ConfigInterface.h"
#include "shell/FullTime.h"
#include "shell/byteorder.h"
#include "shell/trace.h"
#include "shell/xlat.h"
#include "world/bridge.h"
#include "world/burning.h"
#include "world/dude.h"
#include "world/worldServices.h"
#include "world/unit.h"

// Hooks into other parts of the program. A hook may be null, so each call here tests it first.
DamageableServices damageableServices;

// Used for refunds of pieces that were not salvaged; a salvage takes its quarter from salvageValue
// instead.
int salvagePercent = 25;
// Running total of piece value that was not paid back: a piece worth 400 with a refund of 100 adds
// 300.
int salvageRemainder = 0;
int islandWarningsSounded = 0;
uint32_t spillMask = 0x40480002;  // island, edgefarm, dais, residence

namespace {

// Real time at which the home-island warning may sound again.
double nextIslandWarning = 0;

constexpr uint32_t ALTAR_OR_DAIS = gALTAR | gDAIS;

// The sid is checked before squidAt is called, so callers may pass 0 or a stale number.
bool liveSquid(int sid)
{
    if (sid <= 0 || !isValidSid(sid))
        return false;
    const Squid* s = squidAt(sid);
    return !s->isFree() && !s->isDead();
}

bool liveMainSquid(int sid) { return liveSquid(sid) && !squidAt(sid)->isForm(); }

// The sid-grid squid at the cell a position rounds up into; 0 off the board.
int gridSquidAt(float x, float y)
{
    // Adding 0.9999 and truncating rounds up but leaves whole numbers alone: 12.0 gives cell 12,
    // 12.3 gives cell 13.
    int cx = (int)(x + 0.9999f), cy = (int)(y + 0.9999f);
    if (cx < 0 || cx > 255 || cy < 0 || cy > 255)
        return 0;
    return sidAtCell(cx, cy);
}

int spotFlagsAt(int cx, int cy)
{
    if (cx < 0 || cx > 255 || cy < 0 || cy > 255 || !spot)
        return 0;
    return spotAt(cx, cy);
}

// A mask of two bits; callers accept a cell when either one is set.
constexpr int SPOT_WALKABLE = 6;
constexpr int SPOT_PLACE_BLOCKED = 0x10;

bool isLocalPlayer(int player) { return player != 0 && player == myPlayerId(); }

int rankOf(int player)
{
    const Player* p = getPlayer(player);
    return p ? p->coreData.rank : 0;
}

// Cost of a piece for salvage and refunds: the altar and the dais count one
// level less.
int valueLevel(int typeNum, int level)
{
    if (typeNum == TYPE_ALTAR || typeNum == TYPE_DAIS)
        return level - 1;
    return level;
}

// The record of a world type, null outside the table or before it is loaded.
const VeltType* worldType(int typeNum)
{
    if (typeNum < FIRST_WORLD_TYPE || typeNum >= NUM_TYPES || !typeTable)
        return nullptr;
    return &typeTable[typeNum];
}

float typeCost(int typeNum)
{
    const VeltType* t = worldType(typeNum);
    return t ? t->cost : 0.0f;
}

// Finds the squids in a cell box around a centre for the blast and bridges.
class BoxFinder : public SquidFinder {
public:
    int filter(int candidate) override { return liveSquid(candidate) ? candidate : 0; }
};

void playAt(const char* name, float x, float y) { playSoundAt(x, y, name, 0); }

}  // namespace

void resetDamageableState()
{
    salvagePercent = 25;
    salvageRemainder = 0;
    nextIslandWarning = 0;
}

// ------------------------------------------------------------ rank rule

void scaleDamageByRank(int& amount, int attackerPlayer, int victimPlayer)
{
    // Missions and hits without a player on both sides keep the plain amount.
    if (missionMode || attackerPlayer == 0 || victimPlayer == 0)
        return;
    int a = rankOf(attackerPlayer);
    int v = rankOf(victimPlayer);
    // Each rank of difference counts one twentieth, up to 20 ranks. A hit of 100 from rank 10 on
    // rank 5 becomes 100 * 25 / 20 = 125, and the reverse becomes 100 * 20 / 25 = 80. The extremes
    // are double and half.
    if (v < a)
        amount = amount * (20 + std::min(a - v, 20)) / 20;
    else if (a < v)
        amount = amount * 20 / (20 + std::min(v - a, 20));
}

// ------------------------------------------------------------ taking damage

int Damageable::takeDamage(int amount, int attackerPlayer, int attackerSid)
{
    if (!hasHitPoints())
        return 0;
    // The warning is for the local player only, and only when the piece hit stands on that
    // player's own start island.
    if (isLocalPlayer(playerId)) {
        int under = gridSquidAt(x, y);
        const Player* owner = getPlayer(playerId);
        if (under && owner && squidAt(under)->isIslandPiece() && squidAt(under)->getIslandId() == owner->startIsland) {
            double now = FullTime::realTime();
            if (now >= nextIslandWarning) {
                ++islandWarningsSounded;
                playSound("islandUnderAttack.wav");
            }
            // The pause is renewed by every such hit, silent ones too. Under steady attack the
            // sound plays once and returns only after 30 seconds without a hit.
            nextIslandWarning = now + 30.0;
        }
    }
    if (isSelected())
        registerDisplay();
    int r = MainSquid::takeDamage(amount, attackerPlayer, attackerSid);
    if (r)
        updateBurning();
    return r;
}

// Brings the fire in line with the hit points in both directions: at half or above it is put out,
// below half it is lit.
void Damageable::updateBurning()
{
    if (isFree() || getVeltType().damageEffect == 0)
        return;
    // Integer half of the maximum: 75 hit points give 150 / 4 = 37, so the piece burns from 36
    // downwards.
    int half = (2 * getMaxHitPoints()) / 4;
    int sid = getSid();
    int burning = findProcess(sid, burningSystemProcessType, 0, 0);
    if (hitPoints >= half) {
        if (burning)
            squidAt(burning)->destroy(0);
        return;
    }
    // One burning process per piece is enough, and this return also keeps the hurt sound from
    // repeating with every further hit.
    if (burning)
        return;
    if (typeNum == TYPE_BULF)
        playAt("bulfHurt.wav", x, y);
    startBurning(sid);
}

int Damageable::setSelected(int on)
{
    registerDisplay();
    return MainSquid::setSelected(on);
}

// ------------------------------------------------------------ destruction

int placeOnFreeCellNear(float x, float y, int typeNum, int q)
{
    int owner = q & 0x7F;
    BoardCoord c{x, y};
    c.ceil();
    int cx = (int)c.x, cy = (int)c.y;
    int heading = 0;
    int legLength = 1;
    // Leg lengths k / 2 run 1, 1, 2, 2 up to 11, 11, which makes 132 cells. Each cell is tested
    // before the step, so the starting cell comes first. Parts of the spiral off the board are
    // walked but not tested.
    for (int k = 2; k < 24;) {
        for (int step = 0; step < legLength; ++step) {
            bool inside = 0 < cx && cx < 255 && 0 < cy && cy < 255;
            if (inside) {
                int f = spotFlagsAt(cx, cy);
                bool ok = f == 0;
                // A cell with no flags is taken at once. One with flags needs the blocking bit
                // clear and the consent of the type's own placement test.
                if (!ok && !(f & SPOT_PLACE_BLOCKED) && worldType(typeNum))
                    ok = worldType(typeNum)->canPlaceAt(0, (float)cx, (float)cy, 0, owner, 0) != 0;
                if (ok) {
                    Squid* s = createSquid(typeNum, ALLOC_SERVER);
                    if (!s)
                        return 0;
                    MainSquid* m = static_cast<MainSquid*>(s);
                    m->setQ(q);
                    // Owner and q are set before popAt so that the piece already has them when it
                    // enters the board.
                    m->setPlayerId(owner);
                    m->popAt((float)cx, (float)cy, 0);
                    if ((m->getGenus() & gCARRIER) && damageableServices.carrierCheckFooting)
                        damageableServices.carrierCheckFooting(m->getSid());
                    return m->getSid();
                }
            }
            cx += dirDX[heading];
            cy += dirDY[heading];
        }
        heading = (heading + 2) % 8;
        ++k;
        legLength = k / 2;
    }
    return 0;
}

// Effects and contents are dealt with before the base method runs, while the piece still has its
// position and its list of contents.
void Damageable::onDestroy(uint32_t flags)
{
    int sid = getSid();
    if (!isAbstract() && !isAstral()) {
        if (flags & DESTROY_SALVAGED) {
            spawnShrapnelLowGravity(sid);
            playAt("collapse.wav", x, y);
        }
        if (flags & DESTROY_BY_DAMAGE) {
            spawnShrapnel(sid);
            playAt("explosion.wav", x, y);
        }
        int cx = (int)(x + 0.9999f), cy = (int)(y + 0.9999f);
        if (spotFlagsAt(cx, cy) & SPOT_WALKABLE) {
            ContentIterator it;
            for (it.first(sid); it.sid; it.next())
                if (it.getContent()->getContentType() == TYPE_PRIEST)
                    playSound("priestFree.wav");
        }
        // Only the boss machine creates the spilled pieces.
        if (boss && !(flags & DESTROY_KEEP_CONTENTS)) {
            const VeltType& t = getVeltType();
            // A piece one cell wide spills on its own cell, a wider one on the top left cell of
            // its footprint.
            BoardCoord d = t.footX == 1 ? BoardCoord{x, y} : getTopLeft();
            d.ceil();
            BoardCoord priestAt{x, y};
            if ((getGenus() & ALTAR_OR_DAIS)) {
                priestAt = getTopLeft();
                priestAt.x += 0.5f;
                priestAt.y += 0.5f;
            }
            ContentIterator it;
            for (it.first(sid); it.sid; it.next()) {
                ContentForm* c = it.getContent();
                int kind = c->getContentType();
                if (!(c->getListFlags() & 0x20) || !worldType(kind))
                    continue;
                uint32_t genus = worldType(kind)->genus;
                // Outside battle mode only contents whose genus is in spillMask come out.
                if (!inBattleMode && !(genus & spillMask))
                    continue;
                int contentQ = c->q;
                // Priests search the surroundings for a free cell. Other contents get the one cell
                // d, and if it is not walkable or is blocked, nothing is created for them.
                if (genus & gPRIEST) {
                    placeOnFreeCellNear(priestAt.x, priestAt.y, kind, contentQ);
                    continue;
                }
                int f = spotFlagsAt((int)d.x, (int)d.y);
                if ((f & SPOT_WALKABLE) && !(f & SPOT_PLACE_BLOCKED)) {
                    Squid* s = createSquid(kind, ALLOC_SERVER);
                    if (!s)
                        continue;
                    MainSquid* m = static_cast<MainSquid*>(s);
                    m->setQ(contentQ);
                    m->popAt(d.x, d.y, 0);
                }
            }
        }
    }
    MainSquid::onDestroy(flags);
}

// Decides how many dudes run out of a destroyed piece. The tests are ordered so that later ones
// override earlier ones: genus first, then the exceptions by type, then the crowd limit.
void releaseDudes(int sid, uint32_t genus)
{
    if (sid <= 0 || !isValidSid(sid) || squidAt(sid)->isFree() || squidAt(sid)->isForm())
        return;
    MainSquid* s = mainSquidAt(sid);
    if (s->isAbstract())
        return;
    if (!(genus & (gFLYER | gEMPLACEMENT | gWALKER | gBALLOON | gFACTORY | gVORTEX)))
        return;
    int n = 1;
    if (genus & (gFACTORY | gVORTEX))
        n = 5;
    if (genus & gBALLOON)
        n = 2;
    int t = s->typeNum;
    if (t == TYPE_SUN_WALKER || t == TYPE_RAIN_WALKER || t == TYPE_RAIN_FLYER || t == TYPE_WIND_FLYER)
        n = 0;
    if (t == TYPE_BULF)
        n = 3;
    // With more than 20 dudes alive the number is halved by integer division, so 5 becomes 2 and 1
    // becomes 0.
    if (liveDudeCount() > 20)
        n /= 2;
    for (int i = 0; i < n; ++i)
        releaseDudesRunning(sid, i);
}

void Damageable::postDestroy(uint32_t flags)
{
    int sid = getSid();
    uint32_t genus = getGenus();
    if (flags & (DESTROY_BY_DAMAGE | DESTROY_SALVAGED))
        releaseDudes(sid, genus);
    bool shown = !isAbstract() && !isAstral();
    const VeltType& t = getVeltType();
    // An island is dropped only where a three by three island piece lies at this position. Geysers
    // never drop one, and a rain blocker does so only when salvaged.
    if (shown && (t.typeFlags & TYPE_FLAG_CREATES_ISLAND) && findGenusAt(x, y, gISLAND_THREE_BY_THREE) &&
        !(genus & gGEYSER) && ((flags & DESTROY_SALVAGED) || typeNum != TYPE_RAIN_BLOCKER) &&
        damageableServices.dropIsland)
        damageableServices.dropIsland(x, y, flags, playerId);
    if (inBattleMode && hasHitPoints() && shown) {
        BoardCoord c = getTopLeft();
        c.ceil();
        int ccx = (int)c.x, ccy = (int)c.y;
        if (!(flags & DESTROY_SALVAGED) && (getGroup() == grARCHER || getGroup() == grCANNON || (genus & gVORTEX))) {
            // Half the maximum plus one, so a piece with 100 hit points deals 51. A vortex deals a
            // fixed 400.
            int amount = (genus & gVORTEX) ? 400 : getMaxHitPoints() / 2 + 1;
            if (!(flags & DESTROY_NO_BLAST)) {
                // The reach grows with the footprint: width 1 gives a box of 1 cell each way,
                // width 3 gives 2.
                int r = t.footX / 2 + 1;
                BoxFinder f;
                f.skipLevel0 = 1;
                // Killer and amount share one integer, killer in the high half. regularUpdate
                // splits them again, so the amount must stay below 65536.
                int param = (killerOfFlags(flags) << 16) + amount;
                for (f.init(ccx - r, ccy - r, ccx + r, ccy + r); f.sid; f.next()) {
                    if (squidAt(f.sid)->isForm())
                        continue;
                    MainSquid* m = mainSquidAt(f.sid);
                    if (!m->hasHitPoints() || m->isDead() || m->isAbstract())
                        continue;
                    // The hit is queued as an event rather than dealt here, so no neighbour takes
                    // damage while the finder is still walking the box.
                    RegularProcess* p = new RegularProcess(BLAST_HIT_EVENT, f.sid, 0.0f);
                    p->count = param;
                }
            }
        }
        // Losing any ground piece, even by salvage, strains bridges within 2 cells of its rounded
        // top left corner.
        if (!(genus & (gFLYER | gWALKER | gBALLOON))) {
            BoxFinder f;
            for (f.init(ccx - 2, ccy - 2, ccx + 2, ccy + 2); f.sid; f.next()) {
                if (squidAt(f.sid)->isForm() || !(squidAt(f.sid)->getGenus() & gBRIDGE))
                    continue;
                int b = f.sid;
                bool cracked = isBridgeCracked(b);
                bool crumbling = findRegularProcess(b, CRUMBLE_EVENT) != nullptr;
                // An uncracked or already crumbling bridge goes to crackBridge unless it is hard.
                // One that is cracked but not crumbling is destroyed outright, and only by the
                // boss.
                if (!cracked || crumbling) {
                    if (!isBridgeHard(b))
                        crackBridge(b);
                } else if (boss) {
                    squidAt(b)->destroy(0);
                }
            }
        }
    }
    MainSquid::postDestroy(flags);
}

// ------------------------------------------------------------ timed events

float Damageable::regularUpdate(int event, int param, float lastValue)
{
    // The delivery of a blast queued by postDestroy. The high half of param is the killer, so the
    // damage is credited to that player.
    if (event == BLAST_HIT_EVENT) {
        spawnBlastAt(x, y);
        int r = takeDamage(param & 0xFFFF, param >> 16, 0);
        if (r)
            return 0;
        return (getGenus() & gPRIEST) ? 0.0f : -1.0f;
    }
    if (event == RESTART_CONSTRUCTION_EVENT) {
        // The check for a running construction process keeps a repeated event from starting a
        // second one.
        if (isAbstract() && !findProcess(getSid(), constructionProcessType, 0, 0) &&
            damageableServices.startConstruction)
            damageableServices.startConstruction(getSid(), 0.0f);
        return 0;
    }
    return Squid::regularUpdate(event, param, lastValue);
}

// ------------------------------------------------------------ entering the board

void claimIslandUnder(float x, float y, int owner)
{
    int under = gridSquidAt(x, y);
    if (!under || squidAt(under)->getType() != TYPE_NO_ISLAND)
        return;
    int tx = (int)x, ty = (int)y;
    char report[512];
    size_t used = 0;
    bool missing = false;
    // Text that would not fit together with its final zero is left out whole, so the report stays
    // terminated.
    auto add = [&](const char* text) {
        size_t n = strlen(text);
        if (used + n < sizeof report) {
            memcpy(report + used, text, n);
            used += n;
        }
        report[used] = 0;
    };
    report[0] = 0;
    // The position is the high corner of the block: x = 10 covers columns 8 to 10.
    for (int i = tx - 2; i <= tx; ++i)
        for (int j = ty - 2; j <= ty; ++j) {
            int s = (i >= 0 && i <= 255 && j >= 0 && j <= 255) ? sidAtCell(i, j) : 0;
            if (!s || squidAt(s)->isFree() || squidAt(s)->isForm()) {
                // In the report '-' is a cell without a piece, 'X' a no-island cell, and a number
                // in brackets the type of another piece.
                add("-");
                missing = true;
                continue;
            }
            MainSquid* m = mainSquidAt(s);
            if (m->typeNum == TYPE_NO_ISLAND) {
                add("X");
            } else {
                char n[16];
                snprintf(n, sizeof n, "[%d]", m->typeNum);
                add(n);
            }
            m->setPlayerId(owner);
            m->registerDisplay();
        }
    int island = findTypeAt(x, y, TYPE_ISLAND);
    int stalag = findTypeAt(x, y, TYPE_ISLAND_STALAG);
    for (int s : {island, stalag})
        if (s) {
            mainSquidAt(s)->setPlayerId(owner);
            mainSquidAt(s)->registerDisplay();
        }
    if (!island) {
        add(" (No islandSid) ");
        missing = true;
    }
    if (!stalag) {
        add(" (No islandStalagSid) ");
        missing = true;
    }
    // A gap leads only to the report and the assertion; whatever was found has already changed
    // owner.
    if (missing) {
        int t = damageableServices.typeBeingReplicated ? damageableServices.typeBeingReplicated() : 0;
        if (t) {
            char n[32];
            snprintf(n, sizeof n, " TypeWas %d", t);
            add(n);
        }
        setAssertExtraInfo(report);
        assertFailed("0", __FILE__, __LINE__);
    }
}

uint32_t Damageable::postPop(uint32_t popFlags)
{
    // The claim is made only while loading, and not for geysers or for abstract or astral pieces.
    if (duringLoad > 0 && typeNum != TYPE_GEYSER && !isAbstract() && !isAstral() &&
        (getTypeFlags() & TYPE_FLAG_CREATES_ISLAND))
        claimIslandUnder(x, y, playerId);
    return MainSquid::postPop(popFlags);
}

// ------------------------------------------------------------ salvage and spoils

int salvageValue(int sid, int typeNum, int level)
{
    if (typeNum == TYPE_GROWING_RAIN_BLOCKER)
        return 0;
    float c = typeCost(typeNum);
    int l = valueLevel(typeNum, level);
    float v = l < 0 ? 0.0f : (float)(l + 1) * c;
    if (typeNum != TYPE_NUGGET)
        v *= 0.25f;
    if (liveMainSquid(sid)) {
        MainSquid* s = mainSquidAt(sid);
        if (s->hasHitPoints()) {
            int maxHp = s->getMaxHitPoints();
            // In battle a piece below half strength brings nothing: with a maximum of 50, 24 hit
            // points give 0 while 25 still give half.
            if (inBattleMode && maxHp / 2 > s->hitPoints)
                v = 0;
            else if (maxHp > 0)
                v = v * (float)s->hitPoints / (float)maxHp;
        }
    }
    return (int)v;
}

// Must run before the piece is destroyed, because level, type and hit points are read from the
// live squid.
void refundPiece(int sid, int player, int salvaged)
{
    if (!isValidSid(sid) || squidAt(sid)->isFree() || squidAt(sid)->isForm())
        return;
    MainSquid* s = mainSquidAt(sid);
    int type = s->typeNum;
    if (type == TYPE_ALTAR)
        return;
    if (type == TYPE_RAIN_BLOCKER && !salvaged)
        return;
    int level = s->getLevel();
    int l = valueLevel(type, level);
    // A growing rain blocker is priced as a finished one. Its salvageValue is 0, so a salvage
    // moves the full price into salvageRemainder.
    float cost = typeCost(type == TYPE_GROWING_RAIN_BLOCKER ? (int)TYPE_RAIN_BLOCKER : type);
    int value = l < 0 ? 0 : (int)((float)(l + 1) * cost);
    if (value == 0)
        return;
    int refund = salvaged ? salvageValue(sid, type, level) : value * salvagePercent / 100;
    if (player == 0)
        refund = 0;
    if (player != 0) {
        float m = getMoney(player);
        float amount = (float)refund;
        // In fort and editor mode the payment is whatever brings the player back up to
        // UNLIMITED_MONEY, while the remainder below still uses the normal refund.
        if (inFortMode || inEditorMode)
            amount = UNLIMITED_MONEY - m;
        setMoney(player, m + amount);
        addAiMoney(player, (int)amount);
        if (damageableServices.refreshVormPowerDisplay)
            damageableServices.refreshVormPowerDisplay();
    }
    salvageRemainder += value - refund;
}

static bool missionDeniesSalvage()
{
    return denySalvage != 0;
}

// Only asks for the salvage: the piece stays until the game server has handled the request.
void salvageSquid(int sid)
{
    // Clicking an altar salvages the dais beneath it, which takes a second pass. The guard bounds
    // these passes, and a missing dais gives sid 0 and ends the loop.
    int guard = 4;
    while (guard-- > 0) {
        if (!liveSquid(sid))
            return;
        Squid* s = squidAt(sid);
        if (s->getType() == TYPE_ALTAR) {
            MainSquid* m = mainSquidAt(sid);
            sid = findTypeAt(m->x, m->y, TYPE_DAIS);
            continue;
        }
        // A form has no owner here, so its kind is that of its content and the mission's ban on
        // salvage does not stop it.
        int kind = s->isForm() ? (s->getType() == TYPE_CONTENT_FORM ? contentFormAt(sid)->getContentType() : 0)
                               : s->getType();
        int owner = s->isForm() ? 0 : mainSquidAt(sid)->playerId;
        if (isLocalPlayer(owner) && missionDeniesSalvage() && kind != TYPE_NUGGET) {
            if (squidServices.tell)
                squidServices.tell("DenySalvage");
            return;
        }
        sendDestroyRequest(sid, DESTROY_SALVAGED);
        return;
    }
}

void addSalvageMenuItem(int sid, int typeNum, int level)
{
    if (!liveMainSquid(sid) || !isLocalPlayer(mainSquidAt(sid)->playerId))
        return;
    if (!worldType(typeNum) || typeNum == TYPE_NUGGET || inEditorMode)
        return;
    const VeltType& t = *worldType(typeNum);
    // Pieces that cost nothing get no salvage item, except a vortex and a growing rain blocker.
    if (!((t.genus & gVORTEX) || typeNum == TYPE_GROWING_RAIN_BLOCKER || t.cost != 0))
        return;
    int v = salvageValue(sid, typeNum, level);
    char text[256];
    if (v < 0)
        snprintf(text, sizeof text, translate("Salvage costs %d~[IfortGump.3]"), -v);
    else
        snprintf(text, sizeof text, translate("Salvage gains %d~[IfortGump.3]"), v);
    if (currentMenuItemCount() > 0)
        addMenuSeparator();
    if (missionDeniesSalvage()) {
        addMenuItem(text, Cmd::Tell, keepCommandString("DenySalvage"));
        return;
    }
    // The vortex and factory items open a message and cannot carry a sid, so it is left in the
    // configuration for them. Other pieces pass it with the command.
    char sidText[16];
    snprintf(sidText, sizeof sidText, "%d", sid);
    configSetString("global.salvageSid", sidText);
    if (t.genus & gVORTEX)
        addMenuItem(text, Cmd::Tell, keepCommandString("SalvageVortex"));
    else if (t.genus & gFACTORY)
        addMenuItem(text, Cmd::Tell, keepCommandString("SalvageInf"));
    else
        addMenuItem(text, Cmd::Salvage, sid);
}

void Damageable::buildMenu()
{
    if (isLocalPlayer(playerId))
        addSalvageMenuItem(getSid(), typeNum, getLevel());
    MainSquid::buildMenu();
}

// ------------------------------------------------------------ developer commands

namespace {

// Skips blanks, then reads up to (not including) the stop character; the
// cursor moves past the stop when it was found.
void readToken(const char*& p, char stop, char* out, size_t room)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    size_t n = 0;
    while (*p && *p != stop && *p != '\n' && *p != '\r') {
        if (n + 1 < room)
            out[n++] = *p;
        ++p;
    }
    while (n > 0 && (out[n - 1] == ' ' || out[n - 1] == '\t'))
        --n;
    out[n] = 0;
    if (*p == stop)
        ++p;
}

int toNumber(const char* s) { return (int)strtol(s, nullptr, 10); }

}  // namespace

// Reads text such as "(12x34) name/2 #3" as x 12, y 34, the type called name, rotation 2 and
// player 3. Any text returns true: missing numbers become 0 and an unknown type -1, so callers
// must check the ranges.
bool parsePlacementText(const char* text, int& x, int& y, int& typeNum, int& rotation, int& player)
{
    x = y = rotation = player = 0;
    typeNum = -1;
    if (!text)
        return false;
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p == '(')
        ++p;
    char a[64], b[64], c[128], d[64];
    readToken(p, 'x', a, sizeof a);
    readToken(p, ')', b, sizeof b);
    readToken(p, '#', c, sizeof c);
    readToken(p, '\n', d, sizeof d);
    x = toNumber(a);
    y = toNumber(b);
    char* slash = strchr(c, '/');
    if (slash) {
        *slash = 0;
        rotation = toNumber(slash + 1);
        size_t n = strlen(c);
        while (n > 0 && (c[n - 1] == ' ' || c[n - 1] == '\t'))
            c[--n] = 0;
    }
    typeNum = c[0] ? findTypeNum(c) : -1;
    player = toNumber(d);
    return true;
}

void createAtCommand(const char* text)
{
    if (!boss)
        return;
    int x, y, typeNum, rotation, player;
    parsePlacementText(text, x, y, typeNum, rotation, player);
    if (x <= 0 || y <= 0 || x > 255 || y > 255 || !worldType(typeNum))
        return;
    if (player < 0 || player >= MAX_PLAYERS)
        return;
    Squid* s = createSquid(typeNum, ALLOC_SERVER);
    if (!s)
        return;
    MainSquid* m = static_cast<MainSquid*>(s);
    // Without a player in the text, the new piece joins the owner of whatever occupies the cell.
    if (player == 0) {
        int under = sidAtCell(x, y);
        if (under && !squidAt(under)->isFree() && !squidAt(under)->isForm())
            player = mainSquidAt(under)->playerId;
    }
    m->setPlayerId(player);
    if (m->hasHitPoints())
        m->setHitPoints(m->getMaxHitPoints());
    // The rotation counts quarter turns and is doubled into an even direction, so 3 becomes
    // direction 6.
    if (isTwoCellCanonType(typeNum))
        m->frame = (uint8_t)frameForDirection(typeNum, (rotation & 3) * 2);
    m->popAt((float)x, (float)y, 0);
}

void destroyAtCommand(const char* text)
{
    if (!boss)
        return;
    int x, y, typeNum, rotation, player;
    parsePlacementText(text, x, y, typeNum, rotation, player);
    if (x <= 0 || y <= 0 || typeNum <= 0 || x > 255 || y > 255)
        return;
    BoxFinder f;
    // The box is a single cell. A player of 0 in the text matches pieces of every owner.
    for (f.init(x, y, x, y); f.sid; f.next()) {
        Squid* s = squidAt(f.sid);
        if (s->isForm() || s->getType() != typeNum || !(s->getGenus() & 0x7C77EF00u))
            continue;
        if (player != 0 && mainSquidAt(f.sid)->playerId != player)
            continue;
        // The flag keeps a destroyed archer, cannon or vortex from hurting its neighbours.
        s->destroy(DESTROY_NO_BLAST);
    }
}

// ------------------------------------------------------------ drawing

void drawTypeFrame(int screenX, int screenY, int typeNum, int frame)
{
    if (typeNum < 0 || typeNum >= NUM_TYPES || !typeTable)
        return;
    const VeltType& t = typeTable[typeNum];
    if (!t.shapeTable || frame < 0 || frame >= t.numFrames)
        return;
    int32_t zoom = boardView.zoom;
    // Zoom is 16.16 fixed point, so 0x10000 is full size and needs no scaling.
    if (zoom == 0x10000) {
        drawShape(t.shapeTable, frame, screenX, screenY);
        return;
    }
    int hx = frameHotX(t.shapeTable, frame), hy = frameHotY(t.shapeTable, frame);
    float z = (float)zoom / 65536.0f;
    // The hot spot has to shrink with the picture to stay on the same board point: at half zoom a
    // hot x of 20 moves the drawing 10 pixels left.
    drawShapeScaled(t.shapeTable, frame, screenX - (int)((float)hx * z), screenY - (int)((float)hy * z), 0, zoom,
                    zoom);
}

// ------------------------------------------------------------ zackets

void sendDestroyRequest(int sid, uint32_t destroyFlags)
{
    uint8_t z[DESTROY_REQUEST_LENGTH];
    Zacket::initHeader(ZDestroyRequest, DESTROY_REQUEST_LENGTH, 1, 0, z);
    put16(z + 4, (unsigned)sid);
    // Only the upper 16 bits of the flags travel; handleDestroyRequest shifts them back into
    // place.
    put16(z + 6, (unsigned)(destroyFlags >> 16));
    sendZacket(GAME_SERVER_ID, z);
}

void sendDestroyPiece(int sid)
{
    uint8_t z[DESTROY_PIECE_LENGTH];
    Zacket::initHeader(ZDestroyPiece, DESTROY_PIECE_LENGTH, 1, 0, z);
    put16(z + 4, (unsigned)sid);
    sendZacket(GAME_SERVER_ID, z);
}

namespace {

void dropZacket(const char* handler, const char* why, int link)
{
    trace(TRACE_ERROR, "ERROR in %s: %s (link %d)\n", handler, why, link);
}

// A piece named by a received sid: in the slot range, live and on the board.
MainSquid* receivedPiece(const char* handler, int link, int sid)
{
    // The sid comes from a message, so its range is tested before it is used to reach a squid.
    if (sid <= 0 || sid >= numSquids) {
        dropZacket(handler, "sid outside the squid list", link);
        return nullptr;
    }
    Squid* s = squidAt(sid);
    if (s->isFree() || s->isDead() || s->isForm()) {
        dropZacket(handler, "no such piece", link);
        return nullptr;
    }
    return mainSquidAt(sid);
}

}  // namespace

// Only the machine of the game server acts; it acts for the player of the
// link and only on that player's own pieces, with no killer of the client's
// choosing: a salvage pays the owner, a plain destroy pays nobody.
void handleDestroyRequest(int linkId, const uint8_t* z, size_t size)
{
    const char* name = "handleDestroyRequest";
    // Both the received size and the length written in the header must match before any field is
    // read.
    if (!z || size < (size_t)DESTROY_REQUEST_LENGTH || Zacket::length(z) != DESTROY_REQUEST_LENGTH) {
        dropZacket(name, "bad length", linkId);
        return;
    }
    if (!boss) {
        dropZacket(name, "not the game server", linkId);
        return;
    }
    MainSquid* s = receivedPiece(name, linkId, get16(z + 4));
    if (!s)
        return;
    int sender = playerOfLink(linkId);
    if (sender == 0 || s->playerId != sender) {
        dropZacket(name, "not the sender's piece", linkId);
        return;
    }
    uint32_t flags = (uint32_t)get16(z + 6) << 16;
    uint32_t allowed = DESTROY_SALVAGED | DESTROY_NO_BLAST;
    // A single flag outside the permitted two rejects the whole request rather than being masked
    // away.
    if (flags & ~allowed) {
        dropZacket(name, "destroy flags a client may not ask for", linkId);
        return;
    }
    // The refund comes first because refundPiece ignores a squid that is already free.
    if (flags & DESTROY_SALVAGED)
        refundPiece(s->getSid(), sender, 1);
    s->destroy(flags);
}

void handleDestroyPiece(int linkId, const uint8_t* z, size_t size)
{
    const char* name = "handleDestroyPiece";
    if (!z || size < (size_t)DESTROY_PIECE_LENGTH || Zacket::length(z) != DESTROY_PIECE_LENGTH) {
        dropZacket(name, "bad length", linkId);
        return;
    }
    MainSquid* s = receivedPiece(name, linkId, get16(z + 4));
    if (!s)
        return;
    // A destroy order is the game server's to give; on the server itself
    // a player may only have its own pieces destroyed.
    if (holdsServerRole()) {
        int sender = playerOfLink(linkId);
        if (sender == 0 || s->playerId != sender) {
            dropZacket(name, "not the sender's piece", linkId);
            return;
        }
    } else if (linkId != GAME_SERVER_ID) {
        dropZacket(name, "not from the game server", linkId);
        return;
    }
    // Flags of 0 mean no shrapnel, no released dudes and no refund, but the contents still spill
    // on the boss machine.
    s->destroy(0);
}

void registerDamageZackets()
{
    registerZacketHandler(ZDestroyPiece, 1, handleDestroyPiece);
    registerZacketHandler(ZDestroyRequest, 1, handleDestroyRequest);
}

void installDamageable()
{
    resetDamageableState();
    registerPieceFactories();
    registerBurningFactory();
    registerDamageZackets();
    // Lets the general squid code pay refunds through this function without depending on this
    // module.
    squidServices.refundPiece = refundPiece;
}
