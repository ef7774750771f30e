// The computer players' piece placement: choosing a job from the teleport
// supplies, scanning the board a slice at a time, valuing the places, laying
// the piece through the construction road, and the dry spots.
#include <cmath>
#include <cstdlib>

#include "ai/Ai.h"
#include "core/Player.h"
#include "core/Squid.h"
#include "core/SquidHash.h"
#include "core/VeltType.h"
#include "core/forms.h"
#include "core/spot.h"
#include "display/sound.h"
#include "net/state.h"
#include "shell/FullTime.h"
#include "shell/random.h"
#include "world/GunProcess.h"
#include "world/Mana.h"
#include "world/blocker.h"
#include "world/construction.h"
#include "world/graph.h"

extern int aiDemonstration;

namespace {

constexpr int SCAN_LO = 10, SCAN_HI = 246;
constexpr int SUPPLY_RECHARGING = 0x100;

float generatorCells() { return std::sqrt(generatorRangeSq); }

// Ids kept in lists can outlive their squid, so they are looked up here on use. Free, dead and
// form entries give null, which leaves the cast to MainSquid valid.
MainSquid* live(int sid)
{
    if (sid <= 0 || sid >= numSquids)
        return nullptr;
    Squid* s = squidAt(sid);
    if (s->isFree() || s->isDead() || s->isForm())
        return nullptr;
    return static_cast<MainSquid*>(s);
}

// chooseJob tries these types at rotations 0, 2, 4 and 6 before it moves to the next supply; other
// types get rotation 0 alone.
bool isTwoCellCanonType(int t)
{
    return t == TYPE_RAIN_CANNON || t == TYPE_THUNDER_CANNON || t == TYPE_WIND_ARCHER || t == TYPE_WIND_BLOCKER;
}

// (x, y) is the footprint's highest cell on both axes: a type 2 wide at x = 50 covers 49 and 50. A
// size of 0 counts as 1, and a cell off the board fails the test.
bool footprintAllSurface(int type, int x, int y)
{
    const VeltType& t = typeOf(type);
    int w = t.footX > 0 ? t.footX : 1, d = t.footY > 0 ? t.footY : 1;
    for (int cy = y - d + 1; cy <= y; ++cy)
        for (int cx = x - w + 1; cx <= x; ++cx) {
            if (cx < 0 || cy < 0 || cx >= SPOT_SIZE || cy >= SPOT_SIZE)
                return false;
            if ((spotAt(cx, cy) & 0x3F) != SPOT_ISLAND)
                return false;
        }
    return true;
}

int supplyContent(int ps, int type) { return findContained(ps, CFF_TELEPORT, type, 0); }

bool supplyRecharging(int content)
{
    ContentForm* cf = contentFormAt(content);
    return cf && (cf->getListFlags() & SUPPLY_RECHARGING);
}

}  // namespace

// Teleport supplies that were used recharge after the brain's refresh
// period; the planner waits while the flag is set.
static void rechargeSupplies(Ai* ai)
{
    int ps = ai->playerSquid();
    for (int n = 0;; ++n) {
        int c = findContained(ps, CFF_TELEPORT, 0, n);
        if (!c)
            break;
        ContentForm* cf = contentFormAt(c);
        if (cf && (cf->getListFlags() & SUPPLY_RECHARGING) && cf->isDue())
            cf->setListFlags(cf->getListFlags() & ~SUPPLY_RECHARGING);
    }
}

// Rotation 6 is the last one, so chooseJob moves on to the next supply, and jobDone makes
// buildPieces call it. Old choices stay in the array, but with jobType 0 they can't be repeated.
void Ai::resetJob()
{
    jobType = 0;
    jobRotation = 6;
    jobDone = true;
    laid = false;
    lastTarget = concentrateTarget = 0;
    scanComplete = false;
}

// ------------------------------------------------------------ dry spots

int DrySpotList::add(float x, float y, int type)
{
    // Returns 1 only for a new entry, so callers log a spot once. A full list turns new spots
    // away, and duplicates are matched by exact coordinates whatever their type.
    if (count >= capacity)
        return 0;
    for (int i = 0; i < count; ++i)
        if (entries[i].x == x && entries[i].y == y)
            return 0;
    entries[count++] = DrySpot{x, y, type};
    return 1;
}

// Shifting keeps the order of arrival, so index 0 stays the oldest entry, the one buildPieces
// drops when the list is full.
void DrySpotList::remove(int index)
{
    if (index < 0 || index >= count)
        return;
    for (int i = index; i + 1 < count; ++i)
        entries[i] = entries[i + 1];
    --count;
}

// Tests one entry per call in rotation. A spot that mana now covers is removed and its type
// returned; otherwise the answer is 0.
int DrySpotList::checkNext()
{
    if (count == 0)
        return 0;
    cursor = (cursor + 1) % count;
    DrySpot e = entries[cursor];
    ManaString m;
    if (e.type > 0 && e.type < NUM_TYPES && m.coversType(e.x, e.y, e.type, playerId)) {
        remove(cursor);
        return e.type;
    }
    return 0;
}

// The score is 1000 less the distance along x plus y: a spot 6 and 4 cells away scores 990. Spots
// 1000 or more away score nothing, one less than a cell away is skipped, and index gets -1 when
// none qualifies.
int Ai::nearestDrySpotScore(float x, float y, int* index)
{
    int best = 0;
    if (index)
        *index = -1;
    for (int i = 0; i < drySpots.count; ++i) {
        int d = (int)(std::fabs(drySpots.entries[i].x - x) + std::fabs(drySpots.entries[i].y - y));
        if (d == 0)
            continue;
        if (1000 - d > best) {
            best = 1000 - d;
            if (index)
                *index = i;
        }
    }
    return best;
}

// ------------------------------------------------------------ values

int Ai::targetValue(int sid)
{
    // The parts add up: 10, or 5 for a blocker, then bonuses for what the target is, its hpPerSec
    // and its place in the hate lists. A plain target of the chosen enemy that is in hated is
    // worth 110 plus hpPerSec; another player's gets half of that.
    MainSquid* s = live(sid);
    aiCheck(sid != 0, "sid");
    if (!s)
        return 0;
    uint32_t g = s->getGenus();
    int base = (g & gBLOCKER_GROUP) ? 5 : 10;
    if (g & gPRIEST)
        base += enemyVortex ? 5 : 200;
    if (g & gVORTEX)
        base += 6;
    if (s->getGroup() == 6)
        base += 7;
    if (s->getType() == TYPE_ALTAR)
        base += 8;
    if (g & gCARRIER) {
        for (int n = 0;; ++n) {
            int c = findContained(sid, 0x20, 0, n);
            if (!c)
                break;
            ContentForm* cf = contentFormAt(c);
            if (cf && cf->getContentType() > 0 && cf->getContentType() < NUM_TYPES &&
                (typeOf(cf->getContentType()).genus & gPRIEST)) {
                base += 400;
                break;
            }
        }
    }
    int value = (int)(base + s->getVeltType().getHpPerSec());
    if (hated.contains(sid))
        value += 100;
    if (hatedMore.contains(sid))
        value += 100;
    if (sid == concentrateTarget && s->hitPoints * 2 >= s->getMaxHitPoints())
        value += 50;
    if (s->playerId != enemyPlayerId)
        value /= 2;
    return value;
}

int Ai::evaluateGun(int type, float x, float y, int rotation, int& target)
{
    target = findTarget(x, y, type, rotation, playerId);
    return target ? targetValue(target) : 0;
}

// Sums the values of up to 30 guns, so a place that affects several can beat one that affects a
// single rich one. The target is the most valuable gun; best starts at -1 so that a gun worth 0
// still becomes one.
int Ai::evaluateBlocker(int type, float x, float y, int rotation, int& target)
{
    int guns[30];
    int n = collectGunsToRetarget(playerId, x, y, guns, 30);
    int sum = 0, best = -1;
    target = 0;
    for (int i = 0; i < n; ++i) {
        int s = targetValue(guns[i]);
        if (type == TYPE_WIND_BLOCKER && !windBlockerLineTest(x - 1, y - 1, rotation, guns[i]))
            s = 0;
        sum += s;
        if (s > best) {
            best = s;
            target = guns[i];
        }
    }
    return sum;
}

int Ai::evaluateBattery(float x, float y)
{
    int best = nearestDrySpotScore(x, y, nullptr);
    // The nearest dry spot must lie within twice the generator range: with a range of 10 cells the
    // score must exceed 980, so the distance is under 20.
    if (best <= 1000 - 2 * (int)generatorCells())
        return 0;
    ManaString m;
    int n = m.gather(x, y, TYPE_SUN_ARCHER, playerId, -1);
    // A count of 0, or one that reaches maxManaLength, makes the place worthless. Otherwise the
    // score is shared out: 990 with n = 2 gives 330, which favours places with a low count.
    if (n > 0 && n < maxManaLength)
        return best / (n + 1);
    return 0;
}

// ------------------------------------------------------------ jobs and scans

void Ai::chooseJob()
{
    // Either keeps the last job with its leftover choices or takes the next supply, then restarts
    // the scan. jobType 0 with jobDone set means no job, and the next buildPieces call chooses
    // again.
    scanX = scanY = 10;
    scanComplete = false;
    int ps = playerSquid();
    int supplies = countContained(ps, CFF_TELEPORT, 0);
    // Also protects the modulo by supplies below.
    if (supplies <= 0) {
        jobType = 0;
        jobDone = true;
        return;
    }
    bool repeat = false;
    if (params.has(REPEAT_SUCCESSFUL_DROPS)) {
        int r = (int)randomInt(100);
        if (laid && jobType) {
            // A piece that was laid is repeated 80 times in 100 when its target is hated, 30 in
            // 100 when nothing is hated, and otherwise not at all.
            if (hated.contains(lastTarget)) {
                repeat = r < 80;
                if (repeat)
                    log(29, "I hated the last one...");
            } else {
                repeat = hated.empty() && r < 30;
            }
        }
    }
    // A blocker in the supplies ends the repeat so the loop below can reach it; without one the
    // wish is dropped, or that loop would search in vain.
    if (blockersWanted && jobType && !(typeOf(jobType).genus & gBLOCKER_GROUP)) {
        if (findContainedGenus(ps, CFF_TELEPORT, gBLOCKER_GROUP, 0))
            repeat = false;
        else
            blockersWanted = false;
    }
    if (repeat) {
        // The board may have changed since the scan, so places no longer free are removed. k
        // stands still then, because the next entry has moved into its slot.
        for (int k = 0; k < totalChoices;) {
            if (!typeOf(jobType).canPlaceAt(0, choices[k].x, choices[k].y, 0, playerId, 1)) {
                for (int i = k; i + 1 < totalChoices; ++i)
                    choices[i] = choices[i + 1];
                --totalChoices;
            } else {
                ++k;
            }
        }
        log(aiLogChannels[AI_LOG_BUILD], "That worked. Lets try it again!");
    } else {
        for (int attempt = 0; attempt < supplies + 2; ++attempt) {
            if (jobType && isTwoCellCanonType(jobType) && jobRotation < 6) {
                jobRotation += 2;
            } else {
                supplyIndex = (supplyIndex + 1) % supplies;
                int c = findContained(ps, CFF_TELEPORT, 0, supplyIndex);
                ContentForm* cf = contentFormAt(c);
                jobType = cf ? cf->getContentType() : 0;
                jobRotation = 0;
            }
            if (!blockersWanted)
                break;
            if (jobType > 0 && jobType < NUM_TYPES && (typeOf(jobType).genus & gBLOCKER_GROUP))
                break;
        }
        blockersWanted = false;
        totalChoices = 0;
    }
    // After a repeat the old score stays, so the new scan only admits places at least as good as
    // those kept.
    if (totalChoices == 0)
        bestScore = 0;
    // Remembered from before the scan: with choices carried over, buildPieces may lay at once,
    // while without any it waits for the full scan.
    noChoices = totalChoices <= 0;
    jobDone = false;
    laid = false;
    lastTarget = 0;
    if (jobType <= 0 || jobType >= NUM_TYPES || (typeOf(jobType).genus & gCARRIER) ||
        ((typeOf(jobType).genus & gBATTERY_GROUP) && nextBatteryTime > frameGameTime)) {
        jobType = 0;
        jobDone = true;
        return;
    }
    log(aiLogChannels[AI_LOG_BUILD], "Scanning %s at rotation %d.\n", typeOf(jobType).name, jobRotation);
}

// Resumes where the last call stopped. Returns 1 when the budget runs out and 0 when the board is
// finished; best and the choices carry over between calls.
int Ai::scanStep(int type, int rotation, int& best)
{
    const VeltType& vt = typeOf(type);
    // A cell costs 1 when empty, 6 when occupied, 16 on allied island ground where the type may
    // stand, and 125 more for an evaluated place. Eight evaluated island cells at 141 each use up
    // 1000; a battery gets through four.
    int budget = (vt.genus & gBATTERY_GROUP) ? 500 : 1000;
    while (budget > 0) {
        budget -= 1;
        if (++scanX >= SCAN_HI) {
            scanX = SCAN_LO;
            if (++scanY >= SCAN_HI) {
                scanY = SCAN_LO;
                return 0;
            }
        }
        int x = scanX, y = scanY;
        MainSquid* s = live(sidAtCell(x, y));
        if (!s)
            continue;
        budget -= 5;
        bool candidate = false;
        float px = 0, py = 0;
        if (s->getType() == TYPE_BRIDGE) {
            int seq = s->getFrameSequence();
            // Three cells in a row beyond this one must have a spot value of 0; the first side
            // that passes is used.
            auto empty3 = [&](int dx, int dy) {
                for (int k = 1; k <= 3; ++k)
                    if (spotAt(x + dx * k, y + dy * k) != 0)
                        return false;
                return true;
            };
            // A piece's position is its highest cell, so for a 3 by 3 piece y - 1 and y + 3 both
            // touch the bridge cell, and x plus 0 to 2 keeps it in line. Sequence K does the same
            // with the axes swapped.
            if (seq == 'J') {
                if (empty3(0, -1)) {
                    candidate = true;
                    px = (float)(x + (int)randomInt(3));
                    py = (float)(y - 1);
                } else if (empty3(0, 1)) {
                    candidate = true;
                    px = (float)(x + (int)randomInt(3));
                    py = (float)(y + 3);
                }
            } else if (seq == 'K') {
                if (empty3(-1, 0)) {
                    candidate = true;
                    px = (float)(x - 1);
                    py = (float)(y + (int)randomInt(3));
                } else if (empty3(1, 0)) {
                    candidate = true;
                    px = (float)(x + 3);
                    py = (float)(y + (int)randomInt(3));
                }
            }
        } else if ((vt.genus & (gBLOCKER_GROUP | gEMPLACEMENT | gBATTERY_GROUP)) && allFactoriesBuilt) {
            if ((spotAt(x, y) & 0x3F) == SPOT_ISLAND && allianceMatrix[playerId][s->playerId]) {
                budget -= 10;
                if (s->playerId == playerId && footprintAllSurface(type, x, y)) {
                    candidate = true;
                    px = (float)x;
                    py = (float)y;
                }
            }
        }
        if (!candidate || !vt.canPlaceAt(0, px, py, 0, playerId, 1))
            continue;
        int target = 0, c = 0;
        if (vt.genus & gBATTERY_GROUP)
            c = evaluateBattery(px, py);
        else if (vt.genus & gBLOCKER_GROUP)
            c = evaluateBlocker(type, px, py, rotation, target);
        else if (vt.group == 0 || vt.group == 1)
            c = evaluateGun(type, px, py, rotation, target);
        else if (vt.group == 3) {
            target = findAviaryTarget(px, py, type, playerId);
            c = target ? targetValue(target) : 0;
        } else if (vt.group != 6)
            log(29, "I don't know how to make evaluations for %s\n", vt.name);
        // best starts at 0, so a place worth nothing is never kept. Equal places are gathered too,
        // and buildPieces picks among them at random.
        if (c > best || (c > 0 && c == best)) {
            ManaString m;
            // Only a place with mana cover becomes a choice. One without is noted as a dry spot
            // and leaves best alone, so it cannot push out lesser places that are covered.
            if (m.coversType(px, py, type, playerId)) {
                if (c > best) {
                    choices[0] = AiChoice{px, py, target};
                    totalChoices = 1;
                    best = c;
                } else if (totalChoices < 30) {
                    choices[totalChoices++] = AiChoice{px, py, target};
                } else {
                    choices[randomInt(30)] = AiChoice{px, py, target};
                }
            } else if (drySpots.add(px, py, type)) {
                log(aiLogChannels[AI_LOG_DRY_SPOT], "Dry Spot at (%d,%d)\n", (int)px, (int)py);
            }
        }
        budget -= 125;
    }
    return 1;
}

// ------------------------------------------------------------ laying

bool Ai::layPiece(int type, float x, float y, int canon, int rotation)
{
    // Charges the brain, turns the supply into a recharging one and places or requests the piece.
    // The return value means on the server that the piece stands, but elsewhere only that a
    // request could be made.
    aiCheck(type > 0 && type < NUM_TYPES, "typeNum > 0 && typeNum < numTypes");
    if (type <= 0 || type >= NUM_TYPES)
        return false;
    const VeltType& vt = typeOf(type);
    int ps = playerSquid();
    // The construction road charges a player that is neither this machine's
    // own nor in a single-player game (and tells the brain through
    // addAiMoney): the brain then pays once, there.
    bool roadCharges = !inSingle && !isLocal() && vt.cost != 0;
    int cost = (int)vt.cost;
    auto charge = [&] {
        if (roadCharges)
            return;
        money -= cost;
        if (aiDemonstration && money < 1190)
            money = 1190;
    };
    int supply = supplyContent(ps, type);
    if (supply) {
        // The used entry is replaced by a fresh one with the recharging flag. Its deadline is in
        // tenths of the rate's unit: a rate of 6 gives 60.
        squidAt(supply)->destroy(0);
        int c = addContent(ps, type, 1, CFF_TELEPORT | SUPPLY_RECHARGING, isClientSid(ps) ? (uint32_t)pfCLIENT_POP : 0u, 0);
        if (ContentForm* cf = contentFormAt(c))
            cf->setDeadline((int)std::lround(params.stuffRefreshRate * 10));
        charge();
    } else {
        aiCheck(!(vt.genus & (gEMPLACEMENT | gCARRIER)), "!( ::getType(type)->genus & (gEMPLACEMENT|gCARRIER) )");
        if (vt.genus & (gVORTEX | gFACTORY))
            charge();
    }
    // Raised only around the placing calls, so a return added between here and the reset would
    // leave it up.
    aiPlacing = 1;
    // On the server the piece stands or is refused now; elsewhere the
    // request is on its way.
    bool laid = false;
    if (boss) {
        laid = placePiece(type, x, y, playerId, canon, rotation, 0, 0, 0);
    } else {
        int holder = addContent(ps, type, 1, CFF_TELEPORT | SUPPLY_RECHARGING, isClientSid(ps) ? (uint32_t)pfCLIENT_POP : 0u, 0);
        if (holder)
            placeHeldPiece(holder, x, y, canon, rotation);
        laid = holder != 0;
    }
    aiPlacing = 0;
    // These waits start even when the piece was refused.
    if (vt.genus & gBATTERY_GROUP)
        nextBatteryTime = frameGameTime + 20;
    if (vt.genus & (gVORTEX | gFACTORY))
        nextBuildingTime = frameGameTime + 20;
    return laid;
}

void Ai::layPieceLogged(int type, float x, float y, int canon, int rotation)
{
    layPiece(type, x, y, canon, rotation);
    logAction(aiLogChannels[AI_LOG_LAY_PIECE], "Lay %s at (%d,%d)", typeOf(type).name, (int)x, (int)y);
    if (isLocal())
        playSound("droppiece.wav");
}

// With home at 20 to 40 and the enemy at 100 to 140 along x, midX is 300 / 4 = 75, halfway between
// the centres. Points 0 to 3 pair such a midpoint with a home edge, points 4 to 7 are the middles
// of the home edges, and k wraps at 8.
BoardCoord Ai::encirclePoint(int k) const
{
    const AiRect& H = homeRect;
    const AiRect& E = enemyRect;
    float midX = (E.left + E.right + H.left + H.right) / 4;
    float midY = (E.top + E.bottom + H.top + H.bottom) / 4;
    float hx = (H.left + H.right) / 2, hy = (H.top + H.bottom) / 2;
    const BoardCoord points[8] = {{midX, H.top}, {midX, H.bottom}, {H.left, midY}, {H.right, midY},
                                  {hx, H.top},   {hx, H.bottom},   {H.left, hy},   {H.right, hy}};
    return points[k & 7];
}

// The point serves twice: bridges are sent there, and as a dry spot it draws batteries, since
// evaluateBattery scores by nearness to such spots.
void Ai::encircle()
{
    if (!params.has(ENCIRCLE_ENEMY_ISLAND))
        return;
    BoardCoord p = encirclePoint((int)randomInt(8));
    sendBridgeHere = p;
    drySpots.add(p.x, p.y, fakeDrySpotType);
}

// Starts halfway between the points and walks out at right angles to both sides until four free
// cells in a row are found. From (50, 50) to (70, 50) over open sky it starts at (60, 50) and
// returns (60, 54). Answers AI_NONE when the points coincide or both walks leave the scan area
// first.
BoardCoord Ai::openSkyPoint(BoardCoord from, BoardCoord to)
{
    float dx = to.x - from.x, dy = to.y - from.y;
    float d = std::sqrt(dx * dx + dy * dy);
    if (!(d > 0))
        return BoardCoord{AI_NONE, AI_NONE};
    float ux = dx / d, uy = dy / d;
    BoardCoord a{(from.x + to.x) / 2, (from.y + to.y) / 2}, b = a;
    int emptyA = 0, emptyB = 0;
    auto inside = [](const BoardCoord& p) {
        return p.x >= SCAN_LO && p.x < SCAN_HI && p.y >= SCAN_LO && p.y < SCAN_HI;
    };
    auto look = [](const BoardCoord& p, int& counter) {
        int cx = (int)(p.x + 0.9999f), cy = (int)(p.y + 0.9999f);
        bool free = cx < 0 || cy < 0 || cx >= SPOT_SIZE || cy >= SPOT_SIZE || sidAtCell(cx, cy) == 0;
        // An occupied cell starts the count again; cells off the board count as free.
        counter = free ? counter + 1 : 0;
    };
    for (int pass = 0; pass < 1024; ++pass) {
        bool movedA = false, movedB = false;
        if (inside(a)) {
            a.x += -uy;
            a.y += ux;
            look(a, emptyA);
            movedA = true;
        }
        if (inside(b)) {
            b.x += uy;
            b.y += -ux;
            look(b, emptyB);
            movedB = true;
        }
        if (emptyA >= 4)
            return a;
        if (emptyB >= 4)
            return b;
        if (!movedA && !movedB)
            break;
    }
    return BoardCoord{AI_NONE, AI_NONE};
}

void Ai::buildPieces()
{
    // One planner step: choose a job when the last is done, scan a slice, and lay at most one
    // piece when the conditions allow. Recharging runs first, so a supply that has just come due
    // can be used in this call.
    rechargeSupplies(this);
    int ps = playerSquid();
    if (jobType && !supplyContent(ps, jobType))
        log(aiLogChannels[AI_LOG_BUILD], "Lost ability to build %s\n", typeOf(jobType).name);
    if (jobType == 0 || jobDone) {
        chooseJob();
        if (jobType == 0)
            return;
    }
    if (!scanComplete && scanStep(jobType, jobRotation, bestScore) == 0) {
        scanComplete = true;
        log(aiLogChannels[AI_LOG_BUILD], "Drop Scan Complete %s Rot=%d.\n", typeOf(jobType).name, jobRotation);
    }
    int supply = supplyContent(ps, jobType);
    // Any of these leaves the job in place, and an unfinished scan goes on at the next call.
    if (frameGameTime < nextMoveTime || frameGameTime < daisPause || money < 1200 || (noChoices && !scanComplete) ||
        !supply || supplyRecharging(supply) || search.running() || buildSite.isValid())
        return;
    if (!scanComplete)
        log(aiLogChannels[AI_LOG_BUILD], "Building with scan only partly done.\n");
    const VeltType& vt = typeOf(jobType);
    // No place was found, so a spot is invented that can draw later batteries or bridges outward.
    if (totalChoices <= 0) {
        if ((vt.genus & gBATTERY_GROUP) && fakeDrySpotType) {
            if (drySpots.count >= drySpots.capacity)
                drySpots.remove(0);
            if (!batteries.empty()) {
                int bestB = -1, bestI = -1, best = 0;
                for (int i = 0; i < batteries.count; ++i) {
                    MainSquid* b = live(batteries[i]);
                    if (!b)
                        continue;
                    BoardCoord tl = b->getTopLeft();
                    int idx = -1;
                    int sc = nearestDrySpotScore(tl.x, tl.y, &idx);
                    if (sc > best) {
                        best = sc;
                        bestB = i;
                        bestI = idx;
                    }
                }
                if (best > 0 && bestI >= 0) {
                    BoardCoord tl = live(batteries[bestB])->getTopLeft();
                    BoardCoord P = openSkyPoint(
                        tl, BoardCoord{drySpots.entries[bestI].x - 1, drySpots.entries[bestI].y - 1});
                    if (P.isValid()) {
                        float dd = std::sqrt((P.x - tl.x) * (P.x - tl.x) + (P.y - tl.y) * (P.y - tl.y));
                        // A point too near the battery gains little: with a range of 10 cells,
                        // anything within 7 is discarded.
                        if (dd <= 0.7f * generatorCells()) {
                            log(aiLogChannels[AI_LOG_DRY_SPOT], "Fake Discarded at (%d,%d)\n", (int)P.x, (int)P.y);
                        } else if (drySpots.add(P.x, P.y, fakeDrySpotType)) {
                            sendBridgeHere = P;
                            if (goal == GOAL_HOOKUP)
                                resetBridgeJob();
                            log(aiLogChannels[AI_LOG_DRY_SPOT], "Added fake dry spot at (%d,%d)\n", (int)P.x,
                                (int)P.y);
                        }
                    }
                }
                if (!sendBridgeHere.isValid())
                    encircle();
            } else if (MainSquid* v = live(myVortex)) {
                if (drySpots.add(v->x, v->y, fakeDrySpotType))
                    log(aiLogChannels[AI_LOG_DRY_SPOT], "Added fake dry spot at (%d,%d)\n", (int)v->x, (int)v->y);
            }
        } else if (params.has(ENCIRCLE_ENEMY_ISLAND) && homeRect.isSet() && enemyRect.isSet()) {
            BoardCoord p = encirclePoint((int)randomInt(8));
            sendBridgeHere = p;
            drySpots.add(p.x, p.y, fakeDrySpotType);
        }
    } else if (money < (int)vt.cost) {
        log(aiLogChannels[AI_LOG_BUILD], "Can't afford %s\n", vt.name);
    } else {
        laid = false;
        lastTarget = 0;
        // Places are tried in random order and tested again, since the board can change between
        // the scan and now. Bad ones are dropped until one piece is laid.
        while (totalChoices > 0) {
            int k = (int)randomInt((uint32_t)totalChoices);
            AiChoice c = choices[k];
            bool ok = vt.canPlaceAt(0, c.x, c.y, 0, playerId, 1);
            if (ok) {
                log(aiLogChannels[AI_LOG_BUILD], "Laying %s at (%d,%d)\n", vt.name, (int)c.x, (int)c.y);
                if (MainSquid* t = live(c.target))
                    log(aiLogChannels[AI_LOG_BUILD], "My target is the %d/%s at (%d,%d)\n", t->getType(),
                        t->getVeltType().name, (int)t->x, (int)t->y);
                layPiece(jobType, c.x, c.y, 0, jobRotation);
                logAction(aiLogChannels[AI_LOG_LAY_PIECE], "Lay %s at (%d,%d)", vt.name, (int)c.x, (int)c.y);
                if (isLocal())
                    playSound("droppiece.wav");
                ++laidPieces;
                // chooseJob reads laid and lastTarget to decide on a repeat.
                laid = true;
                lastTarget = c.target;
                if (params.has(CONCENTRATE_FIRE))
                    concentrateTarget = c.target;
            } else {
                log(aiLogChannels[AI_LOG_BUILD], "Bad choice %s at (%d,%d)\n", vt.name, (int)c.x, (int)c.y);
            }
            aiCheck(totalChoices > 0, "totalChoices > 0");
            // The used place goes too, so a repeat starts from the others.
            for (int i = k; i + 1 < totalChoices; ++i)
                choices[i] = choices[i + 1];
            --totalChoices;
            if (ok)
                break;
        }
    }
    // Reached whether or not a piece was laid, so the next call chooses again.
    jobDone = true;
}
