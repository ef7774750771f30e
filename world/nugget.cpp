/*
 * Runs the geysers and nuggets of a game: their animation, the placing and refilling of geysers,
 * and mining. installGeysers() resets the shared state and registers the zacket handlers,
 * placeGeysers() fills the field, and updateGeysers() reburies gems and adds neutral geysers as
 * time passes. Placement ends in placeGeysersIn(), which draws random points, tests the cells and
 * lowers the budget in geyserTimers. The boss decides on placement and mining, and the other
 * machines act on its zackets. The size of geyserList helps decide when another neutral geyser is
 * due.
 */
#include "world/nugget.h"
#include "ai/Ai.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string_view>

#include "ai/guide.h"
#include "core/Player.h"
#include "core/SquidFinder.h"
#include "core/SquidHash.h"
#include "core/forms.h"
#include "core/pathprocess.h"
#include "core/regular.h"
#include "core/spot.h"
#include "display/VFXDraw.h"
#include "display/colorTables.h"
#include "display/effectsSquids.h"
#include "display/shape.h"
#include "display/sound.h"
#include "gumps/MenuGump.h"
#include "net/state.h"
#include "net/zacket/zacket.h"
#include "net/zacket/ztrans.h"
#include "shell/ConfigInterface.h"
#include "shell/FullTime.h"
#include "shell/byteorder.h"
#include "shell/textutil.h"
#include "shell/trace.h"
#include "shell/xlat.h"
#include "world/IslandDropper.h"
#include "world/ChunkMap.h"
#include "world/gem.h"
#include "world/islandList.h"
#include "world/unitOrders.h"

RegisteredGrowList geyserList(MAX_GEYSERS);
GeyserTimers geyserTimers;
int noMoreGeysers = 0;

namespace {

bool singlePlayer() { return inSingle != 0; }

bool onTheBoard(Squid* s) { return !s->isAbstract() && !s->isAstral(); }

// A regular process whose first call comes after the delay.
void startRegular(int sid, int param, float delay)
{
    RegularProcess* p = new RegularProcess(param, sid, delay);
    p->nextTime = frameGameTime + delay;
}

int geyserCost() { return (int)typeOf(TYPE_GEYSER).cost; }

// The player slots 1..8 that hold a player in a battle.
int occupiedPlayerSlots()
{
    int n = 0;
    for (int p = 1; p < MAX_PLAYERS; ++p) {
        Player* pl = getPlayer(p);
        if (pl && (pl->subId != INVALID_SUBSCRIBER_ID || (pl->flags & PF_IS_AI)))
            ++n;
    }
    return n;
}

// (12 - players) * players in a battle, else 0: the number of neutral
// geysers a battle starts with.
int activePlayerScore()
{
    if (!inBattleMode)
        return 0;
    // Two players give 20, four give 32 and six give 36; with eight it falls back to 32.
    int n = occupiedPlayerSlots();
    return (12 - n) * n;
}

int battlePlayerCountPlus3() { return inBattleMode ? occupiedPlayerSlots() + 3 : 3; }

bool contains(const BoardRect& r, float px, float py) { return px >= r.x0 && py >= r.y0 && px < r.x1 && py < r.y1; }

bool demoMission() { return guideIsDemo(); }

void dropZacket(const char* handler, const char* why, int link)
{
    trace(TRACE_ERROR, "ERROR in %s: %s (link %d)\n", handler, why, link);
}

}  // namespace

// ------------------------------------------------------------ Geyser

Squid* Geyser::create(int sid, int) { return installClass<Geyser>(sid); }

void Geyser::onDestroy(uint32_t popFlags)
{
    if (onTheBoard(this)) {
        aiGeyserChanged(getSid(), 0);
        // Repeats until remove() fails, so no duplicate of the sid stays behind.
        while (geyserList.remove(getSid())) {
        }
    }
    Damageable::onDestroy(popFlags);
}

void Geyser::postDestroy(uint32_t popFlags)
{
    if (inEditorMode && onTheBoard(this))
        islandDrop(x, y, popFlags, playerId);
    Damageable::postDestroy(popFlags);
}

uint32_t Geyser::postPop(uint32_t popFlags)
{
    // Restricted to the first pop, so that popping a geyser again neither lists it twice nor
    // refills its q.
    if ((popFlags & pfFIRST_POP) && onTheBoard(this)) {
        // A full list leaves the geyser unlisted but otherwise working; updateGeysers() then does
        // not count it.
        if (geyserList.size() < MAX_GEYSERS)
            geyserList.add(getSid());
        aiGeyserChanged(getSid(), 1);
        setQ(std::clamp(geyserCost(), 0, 0xFFFF));
        startRegular(getSid(), 0, 0.1f);
        // The island and its stalag under a geyser show no owner.
        BoardRect r = getFootprintRect();
        // One island squid can turn up in several footprint cells; the set makes sure it is popped
        // again just once.
        std::set<int> done;
        for (int cx = (int)r.x0; cx < (int)std::ceil(r.x1); ++cx)
            for (int cy = (int)r.y0; cy < (int)std::ceil(r.y1); ++cy)
                for (int type : {(int)TYPE_ISLAND, (int)TYPE_ISLAND_STALAG}) {
                    int sid = findTypeAt((float)cx, (float)cy, type);
                    if (!sid || !done.insert(sid).second)
                        continue;
                    MainSquid* m = mainSquidAt(sid);
                    if (m->isVoid() || m->isContained())
                        continue;
                    m->unpop(pfDONT_TRANSMIT);
                    m->frame = 8;
                    m->pop(pfDONT_TRANSMIT);
                }
    }
    return Damageable::postPop(popFlags);
}

float Geyser::regularUpdate(int param, int callCount, float lastValue)
{
    if (param == 0) {
        stepFrame(1, 0);
        int cost = geyserCost();
        float full = cost > 0 ? (float)getQ() / (float)cost : 0.0f;
        // The fuller the geyser, the faster it animates: 0.07 seconds between frames at full q,
        // 0.13 at half and 0.19 when empty. The 0.03 floor matters only if q exceeds the cost by a
        // third.
        return std::max(0.03f, 0.19f - 0.12f * full);
    }
    return Damageable::regularUpdate(param, callCount, lastValue);
}

void Geyser::buildMenu()
{
    addMenuText(translate("Vorm Power: ~i%d~.\n"), getQ());
    Damageable::buildMenu();
}

// ------------------------------------------------------------ Nugget

Squid* Nugget::create(int sid, int) { return installClass<Nugget>(sid); }

void Nugget::onDestroy(uint32_t popFlags) { Damageable::onDestroy(popFlags); }

uint32_t Nugget::postPop(uint32_t popFlags)
{
    // The random delay keeps nuggets popped together from opening in step, and the search prevents
    // a second opening process.
    if ((popFlags & pfFIRST_POP) && !findRegularProcess(getSid(), NUGGET_OPEN))
        startRegular(getSid(), NUGGET_OPEN, randomFloat(0.0f, 0.3f));
    return Damageable::postPop(popFlags);
}

// Opening and closing are separate processes that hand over to each other: each steps the frame at
// 0.1 second intervals, and at its last frame starts the other with a random delay and returns 0.
// With five open frames the hand-over to closing comes at frame 4.
float Nugget::regularUpdate(int param, int callCount, float lastValue)
{
    const VeltType& t = getVeltType();
    int openFrames = t.frameCount['A' - 'A'];
    switch (param) {
    case NUGGET_OPEN:
        if ((int)frame >= openFrames - 1) {
            startRegular(getSid(), NUGGET_CLOSE, (float)randomRange(2, 8));
            return 0;
        }
        setFrame(frame + 1, 0);
        registerDisplay();
        return 0.1f;
    case NUGGET_CLOSE:
        if (frame > 0) {
            setFrame(frame - 1, 0);
            registerDisplay();
            return 0.1f;
        }
        startRegular(getSid(), NUGGET_OPEN, (float)randomRange(2, 8));
        return 0;
    case NUGGET_VANISH:
        destroy(pfKILLED_BY_DAMAGE);
        return 0;
    default:
        return Damageable::regularUpdate(param, callCount, lastValue);
    }
}

// ------------------------------------------------------------ GeyserBrightener

Squid* GeyserBrightener::create(int sid, int) { return installClass<GeyserBrightener>(sid); }

bool GeyserBrightener::isSaveable() { return false; }

void GeyserBrightener::drawOverdraw(int sx, int sy)
{
    const ShapeTable* st = getVeltType().shapeTable;
    if (!st || frame >= shapeTableCount(st))
        return;
    drawShapeShaded(st, frame, sx, sy, lightTable);
}

// ------------------------------------------------------------ placement

SeededRandom geyserRandom(uint32_t seed)
{
    SeededRandom r;
    // With predictableGeysers at 1, a caller starts again from its fixed seed, so a repeated call
    // draws the same points; otherwise the clock decides.
    if (configIntEquals("predictableGeysers", 1))
        r.seed = seed;
    else
        r.seedFromClock();
    return r;
}

// Places up to count geysers, each 3 by 3 cells with p as the cell of highest coordinates, and
// answers the remaining budget, not the number placed. A new place must lie on ground or sky as
// allowed, all nine cells alike; a geyser that finds no place in GEYSER_TRIES attempts ends the
// call. An invalid rect, fort mode or a machine that is not the boss places nothing.
int placeGeysersIn(int count, SeededRandom& rng, const BoardRect& rect, bool avoidHomes, bool allowGround,
                   bool allowSky)
{
    // Cleared before the early returns, so that a call that places nothing does not leave old sids
    // counted.
    geyserTimers.lastPlacedCount = 0;
    if (!boss || inFortMode)
        return geyserTimers.budget;
    if (rect.isInvalid()) {
        assertFailed("bcr.isValid()", __FILE__, __LINE__);
        return geyserTimers.budget;
    }
    BoardRect homes[MAX_PLAYERS];
    int homeCount = 0;
    if (avoidHomes)
        for (int p = 1; p < MAX_PLAYERS; ++p) {
            Player* pl = getPlayer(p);
            if (!pl || !(pl->flags & PF_LOGGED_IN) || !(pl->flags & (PF_EVER_LOGGED_IN | PF_IS_AI)) ||
                pl->startIsland == NO_START_ISLAND)
                continue;
            BoardRect a = pl->startArea();
            a.set(a.x0 - HOME_EXCLUSION_MARGIN, a.y0 - HOME_EXCLUSION_MARGIN, a.x1 + HOME_EXCLUSION_MARGIN,
                  a.y1 + HOME_EXCLUSION_MARGIN);
            homes[homeCount++] = a;
        }
    for (int g = 0; g < count; ++g) {
        bool placed = false;
        for (int attempt = 0; attempt < GEYSER_TRIES && !placed; ++attempt) {
            BoardCoord p = rect.randomPoint(rng);
            // Points snap to whole cells, so the footprint is exact: p (20, 30) covers 18 to 20 by
            // 28 to 30.
            p.x = (float)roundFloat(p.x);
            p.y = (float)roundFloat(p.y);
            bool excluded = false;
            for (int h = 0; h < homeCount; ++h)
                if (contains(homes[h], p.x, p.y))
                    excluded = true;
            if (excluded || !contains(rect, p.x - 2, p.y - 2))
                continue;
            int emptySid = 0;
            bool fail = false;
            int firstK = -1;
            char letters[10];
            int letterCount = 0;
            for (int cx = (int)std::trunc(p.x - 2); cx <= (int)p.x && !fail && !emptySid; ++cx)
                for (int cy = (int)std::trunc(p.y - 2); cy <= (int)p.y && !fail && !emptySid; ++cy) {
                    // An empty geyser met under the footprint ends the scan: its place is reused,
                    // so the remaining cells need no test.
                    int e = findTypeAt((float)cx, (float)cy, TYPE_EMPTY_GEYSER);
                    if (e) {
                        emptySid = e;
                        break;
                    }
                    int k = spotAt(cx, cy) & 0x3F;
                    // After masking, a cell may be plain ground (SPOT_ISLAND) or open sky (0). Any
                    // other bit fails, and so does a cell unlike the first, since a geyser may not
                    // straddle an edge.
                    if ((k & ~SPOT_ISLAND) || (k == SPOT_ISLAND && !allowGround) || (k == 0 && !allowSky) ||
                        (firstK >= 0 && k != firstK)) {
                        fail = true;
                        break;
                    }
                    if (firstK < 0)
                        firstK = k;
                    int tile = sidAtCell(cx, cy);
                    // At most nine cells are scanned, so nine letters and the closing zero fit the
                    // array. They are gathered column by column, and the comparison with
                    // LONE_ISLAND_LETTERS depends on that order.
                    if (tile && squidAt(tile)->getType() == TYPE_ISLE && letterCount < 9)
                        letters[letterCount++] = mainSquidAt(tile)->getFrameSequence();
                }
            if (fail)
                continue;
            letters[letterCount] = 0;
            if (!emptySid && std::string_view(letters) == LONE_ISLAND_LETTERS)
                continue;
            if (emptySid) {
                MainSquid* e = mainSquidAt(emptySid);
                // The position is copied before the destroy, and the new geyser takes exactly this
                // place instead of the random one.
                p = BoardCoord{e->x, e->y};
                e->destroy(DESTROY_NO_BLAST);
            }
            // A geyser in the sky stands on a block of sky ground that covers
            // its whole footprint, so that a bridge reaching any of its sides
            // joins it.
            if (!(spotAt((int)std::trunc(p.x + 0.9999f), (int)std::trunc(p.y + 0.9999f)) & SPOT_ISLAND))
                for (int cy = (int)std::trunc(p.y - 2); cy <= (int)p.y; ++cy)
                    for (int cx = (int)std::trunc(p.x - 2); cx <= (int)p.x; ++cx) {
                        if (sidAtCell(cx, cy))
                            continue;
                        MainSquid* ground = static_cast<MainSquid*>(createSquid(TYPE_NO_ISLAND, ALLOC_SERVER));
                        if (!ground)
                            break;
                        // The game server's pop tells every machine.
                        ground->popAt((float)cx, (float)cy, 0);
                    }
            MainSquid* geyser = static_cast<MainSquid*>(createSquid(TYPE_GEYSER, ALLOC_SERVER));
            // Without a free squid slot the whole call stops; geysers placed before it stay.
            if (!geyser)
                return geyserTimers.budget;
            geyser->popAt(p.x, p.y, 0);
            if (geyserTimers.lastPlacedCount < 5)
                geyserTimers.lastPlaced[geyserTimers.lastPlacedCount++] = geyser->getSid();
            // Floored at zero, since geysers are placed here whether or not the budget covers
            // them.
            geyserTimers.budget = std::max(0, geyserTimers.budget - geyserCost());
            placed = true;
        }
        if (!placed)
            break;  // no room: the remaining geysers of this call are given up
    }
    return geyserTimers.budget;
}

BoardRect geyserFieldRect()
{
    BoardRect r;
    if (!islandList.exists(0)) {
        r.setInvalid();
        return r;
    }
    ChunkRect c = worldChunkMap.islandBounds(0);
    // Chunks are 16 cells wide: a bound of 2 to 10 chunks becomes 32 to 160 cells.
    r.set((float)c.x0 * 16, (float)c.y0 * 16, (float)c.x1 * 16, (float)c.y1 * 16);
    if (singlePlayer()) {
        if (islandList.exists(1)) {
            ChunkRect d = worldChunkMap.islandBounds(1);
            r.set(std::min(r.x0, (float)d.x0 * 16), std::min(r.y0, (float)d.y0 * 16),
                  std::max(r.x1, (float)d.x1 * 16), std::max(r.y1, (float)d.y1 * 16));
        }
    } else {
        const int margin = 2;
        // The field reaches past the island by one chunk on the low sides and two on the high
        // sides, so 32 to 160 becomes 16 to 192.
        r.set(r.x0 - 16.0f * (margin - 1), r.y0 - 16.0f * (margin - 1), r.x1 + 16.0f * margin,
              r.y1 + 16.0f * margin);
    }
    return r;
}

void placeGeysersInField(int count, bool avoidHomes, bool allowGround, bool allowSky)
{
    SeededRandom rng = geyserRandom(BATTLE_GEYSER_SEED);
    BoardRect field = geyserFieldRect();
    if (field.isInvalid())
        return;
    placeGeysersIn(count, rng, field, avoidHomes, allowGround, allowSky);
}

void placePlayerGeysers()
{
    SeededRandom rng = geyserRandom(BATTLE_GEYSER_SEED);
    for (int p = 1; p < MAX_PLAYERS; ++p) {
        Player* pl = getPlayer(p);
        if (!pl || !(pl->flags & (PF_EVER_LOGGED_IN | PF_IS_AI)) || pl->startIsland == NO_START_ISLAND)
            continue;
        BoardRect area = pl->startArea();
        if (!area.hasArea())
            continue;
        // Homes get sky geysers only, three for slots 1 to 3 and four for later slots. Homes are
        // not avoided here, as the home is the very rect to fill.
        placeGeysersIn(p <= 3 ? 3 : 4, rng, area, false, false, true);
    }
}

void placeGeysers()
{
    placePlayerGeysers();
    SeededRandom rng = geyserRandom(BATTLE_GEYSER_SEED);
    BoardRect field = geyserFieldRect();
    if (field.isInvalid())
        return;
    int n = activePlayerScore();
    bool demo = demoMission();
    // Four players make n = 32, split 16 and 16; five make 35, split 17 and 18. The first part
    // goes on the ground, or in the sky in the demo mission, and the second in the sky. The
    // generator runs on between the two calls, so the second does not start over from the seed.
    placeGeysersIn(n / 2, rng, field, true, !demo, demo);
    placeGeysersIn(n - n / 2, rng, field, true, false, true);
}

void scheduleGeyserRefill()
{
    geyserTimers.gemAdditionsLeft = battlePlayerCountPlus3();
    geyserTimers.nextGemTime = frameGameTime + FIRST_GEM_DELAY;
}

void updateGeysers()
{
    if (loginTimerRunningHook && loginTimerRunningHook())
        return;
    double now = frameGameTime;
    // What refunds kept back of the pieces taken out of play comes back as
    // neutral geysers.
    if (salvageRemainder > 0) {
        addGeyserBudget(salvageRemainder);
        salvageRemainder = 0;
    }
    if (geyserTimers.gemAdditionsLeft > 0 && geyserTimers.nextGemTime != 0 && now >= geyserTimers.nextGemTime) {
        if (boss)
            reburyGem();
        // Counted down on any machine, though only the boss reburies a gem.
        --geyserTimers.gemAdditionsLeft;
        geyserTimers.nextGemTime = now + NEXT_GEM_DELAY;
    }
    if (noMoreGeysers || now < geyserTimers.nextNeutralCheck)
        return;
    // Set before the boss test, so a check that places nothing also waits 30 or 60 seconds for the
    // next.
    geyserTimers.nextNeutralCheck = now + (singlePlayer() ? 30.0 : 60.0);
    if (!boss || !allPlayersEverLoggedIn())
        return;
    SeededRandom rng = geyserRandom(NEUTRAL_GEYSER_SEED);
    // Adds one geyser at most per check, when the budget exceeds its cost or too few are listed:
    // with four players the limit is 32 / 3 = 10, so nine or fewer.
    if (geyserTimers.budget > geyserCost() || geyserList.size() < activePlayerScore() / 3) {
        BoardRect field = geyserFieldRect();
        if (!field.isInvalid())
            placeGeysersIn(1, rng, field, false, true, true);
    }
}

void addGeyserBudget(int amount)
{
    // Summed in 64 bits, so that a large amount cannot overflow int before the clamp; a negative
    // result becomes 0.
    long long b = (long long)geyserTimers.budget + amount;
    geyserTimers.budget = (int)std::clamp(b, 0LL, (long long)INT32_MAX);
}

void resetGeyserState()
{
    geyserList.clear();
    geyserTimers = GeyserTimers();
    noMoreGeysers = 0;
}

// ------------------------------------------------------------ mining

void mineGeyser(int geyserSid)
{
    Squid* g = squidAt(geyserSid);
    if (g->isFree())
        return;
    char name[32];
    snprintf(name, sizeof name, "geyserMined%d.wav", randomRange(1000, 7000) / 1000);
    playSoundAt(g->x, g->y, name);
    int cost = (int)std::trunc(typeOf(TYPE_NUGGET).cost);
    // A geyser holding 500 with a nugget cost of 200 keeps 300. A negative cost counts as 0, so
    // mining cannot add q.
    int left = (int)g->getQ() - std::max(cost, 0);
    if (left < 0) {
        // The nugget costs more than is left: the geyser is empty.
        trace(TRACE_ERROR, "ERROR in handleGeyserMined: geyser %d held %d, less than a nugget (%d); emptied\n",
              geyserSid, (int)g->getQ(), cost);
        left = 0;
    }
    g->setQ(left);
    // Only the boss destroys the geyser and pops the empty one in its place, and the latter only
    // where no isle lies. The position is read before the destroy.
    if (boss && left == 0) {
        float gx = g->x, gy = g->y;
        g->destroy(0x1000);
        if (!isIsleAt(gx, gy)) {
            MainSquid* e = static_cast<MainSquid*>(createSquid(TYPE_EMPTY_GEYSER, ALLOC_SERVER));
            if (e)
                e->popAt(gx, gy, 0);
        }
    }
}

void sendGeyserMined(int geyserSid)
{
    if (!boss)
        return;
    uint8_t z[GEYSER_MINED_LENGTH];
    Zacket::initHeader(ZGeyserMined, GEYSER_MINED_LENGTH, 1, 0, z);
    put16(z + 4, (unsigned)geyserSid);
    broadcastZacket(z);
    mineGeyser(geyserSid);
}

// Every machine acts on the game server's notice; nobody else may send it.
void handleGeyserMined(int linkId, const uint8_t* z, size_t size)
{
    const char* name = "handleGeyserMined";
    // The size is checked before the header's own length is read, so a short buffer is not read
    // past its end.
    if (!z || size < (size_t)GEYSER_MINED_LENGTH || Zacket::length(z) != GEYSER_MINED_LENGTH) {
        dropZacket(name, "bad length", linkId);
        return;
    }
    if (linkId != GAME_SERVER_ID) {
        dropZacket(name, "not from the game server", linkId);
        return;
    }
    int sid = get16(z + 4);
    // The bounds come first because the sid from the zacket is used to look up the squid.
    if (sid <= 0 || sid >= numSquids) {
        dropZacket(name, "sid outside the squid list", linkId);
        return;
    }
    Squid* g = squidAt(sid);
    if (g->isFree() || g->isDead() || g->isForm() || !(g->getGenus() & gGEYSER)) {
        dropZacket(name, "no such geyser", linkId);
        return;
    }
    mineGeyser(sid);
}

// Every machine acts on the game server's notice; nobody else may send it.
void handleCrabSteal(int linkId, const uint8_t* z, size_t size)
{
    const char* name = "handleCrabSteal";
    if (!z || size < (size_t)CRAB_STEAL_LENGTH || Zacket::length(z) != CRAB_STEAL_LENGTH) {
        dropZacket(name, "bad length", linkId);
        return;
    }
    if (linkId != GAME_SERVER_ID) {
        dropZacket(name, "not from the game server", linkId);
        return;
    }
    int thiefSid = get16(z + 4), contentSid = get16(z + 6);
    if (thiefSid <= 0 || thiefSid >= numSquids || contentSid <= 0 || contentSid >= numSquids) {
        dropZacket(name, "sid outside the squid list", linkId);
        return;
    }
    Squid* thief = squidAt(thiefSid);
    Squid* content = squidAt(contentSid);
    if (thief->isFree() || thief->isDead() || thief->getType() != TYPE_RAIN_WALKER) {
        dropZacket(name, "no such rain walker", linkId);
        return;
    }
    // Cargo must be a content form inside something, since its parent sid names the unit being
    // robbed.
    if (content->isFree() || content->isDead() || content->getType() != TYPE_CONTENT_FORM || !content->isContained()) {
        dropZacket(name, "no such cargo", linkId);
        return;
    }
    int robbedSid = content->getParentSid();
    if (robbedSid == thiefSid || !isValidSid(robbedSid) || squidAt(robbedSid)->isFree()) {
        dropZacket(name, "no unit to rob", linkId);
        return;
    }
    int pathType = pathProcessTypeFor(squidAt(robbedSid)->getType());
    // The robbed unit's path process ends before the cargo leaves; type 0 means it has none.
    if (pathType)
        killProcesses(robbedSid, pathType);
    // The cargo leaves its old holder before it is popped into the thief, so it is not held by
    // both.
    content->unpop(0);
    content->popInto(thiefSid, 0);
    scheduleShowCargo(thiefSid);
    playSoundAt(thief->x, thief->y, "crabSteal.wav");
}

void installGeysers()
{
    resetGeyserState();
    registerZacketHandler(ZGeyserMined, 1, handleGeyserMined);
    registerZacketHandler(ZCrabSteal, 1, handleCrabSteal);
}
