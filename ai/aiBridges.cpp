// The computer players' bridges: the stock of bridge contents, the bridge
// work of each goal and the planner that finds, over several frames, the
// placement that brings an open bridge end nearest to a target.
#include <cmath>
#include <cstdlib>

#include "ai/Ai.h"
#include "core/Player.h"
#include "core/Squid.h"
#include "core/SquidFinder.h"
#include "core/SquidHash.h"
#include "core/VeltType.h"
#include "core/forms.h"
#include "core/spot.h"
#include "display/sound.h"
#include "shell/FullTime.h"
#include "shell/random.h"
#include "world/CanonDecoder.h"
#include "world/graph.h"

namespace {

// Extends a computer player's bridges toward a target, a little on each call. buildBridges
// refreshes the stock of bridge contents and hands over to the work of the current goal, which
// picks a head cell on the player's own graph and passes it to the planner. The planner collects
// open ends in a spiral around the head, tries the stocked canons against them at four rotations
// and keeps the best placement. layPlannedBridge places it and pays from the stock, and in
// bridgeTo the far end of the laid bridge becomes the next head. Planner state survives between
// calls, so a target that changes in the middle of a plan counts only for the next one.
constexpr int SCAN_LO = 10, SCAN_HI = 246;
constexpr int BRIDGE_STOCK_FLAGS = 0x40;
constexpr int STOCK_LOCKED = 0x100;
// Directions run clockwise from north, with y growing downward. The even ones are the four sides,
// which is why loops step by 2, and (d + 4) % 8 is the opposite direction.
const int DX[8] = {0, 1, 1, 1, 0, -1, -1, -1};
const int DY[8] = {-1, -1, 0, 1, 1, 1, 0, -1};

// The side bits (north 1, east 2, south 4, west 8) of a connector letter.
int sidesOfLetter(int letter)
{
    // Indexed from 'A'. For example 'J' is entry 9, 0x5, north and south, and 'K' is entry 10,
    // 0xA, east and west.
    static const int bits[16] = {0xF, 0x7, 0xE, 0xD, 0xB, 0x6, 0xC, 0x9, 0x3, 0x5, 0xA, 0x4, 0x8, 0x1, 0x2, 0x0};
    if (letter < 'A' || letter > 'P')
        return 0;
    return bits[letter - 'A'];
}
// Expects an even direction; whatever is not 0, 2 or 4 counts as west.
int sideBit(int dir) { return dir == 0 ? 1 : dir == 2 ? 2 : dir == 4 ? 4 : 8; }

// Open sky a bridge may cover: no ground in the spot grid and nothing the
// placement test would keep a bridge from sharing the cell with (an edge
// farm on an island's rim marks no ground, yet a bridge cannot cover it).
bool emptyCell(int x, int y)
{
    // Cells off the grid count as open sky, so neighbour tests at the rim need no bounds check of
    // their own.
    if (x < 0 || y < 0 || x >= SPOT_SIZE || y >= SPOT_SIZE)
        return true;
    if (spotAt(x, y) != 0)
        return false;
    const VeltType& bridge = typeOf(TYPE_BRIDGE);
    SquidFinder f;
    for (f.init(x, y, x, y); f.sid; f.next()) {
        Squid* s = squidAt(f.sid);
        // Squids in these states do not block a bridge, so only the remaining ones are asked about
        // coexistence.
        if (s->isFree() || s->isDead() || s->isForm() || s->isContained() || s->isAbstract())
            continue;
        if (!bridge.canCoexistWith(s->getType(), 0))
            return false;
    }
    return true;
}

// Answers the live squid the spot grid records for a cell, or null. Forms are refused before the
// cast, so callers may use the result as a MainSquid.
MainSquid* cellSquid(int x, int y)
{
    if (x < 0 || y < 0 || x >= SPOT_SIZE || y >= SPOT_SIZE)
        return nullptr;
    int sid = sidAtCell(x, y);
    if (sid <= 0 || sid >= numSquids)
        return nullptr;
    Squid* s = squidAt(sid);
    if (s->isFree() || s->isDead() || s->isForm())
        return nullptr;
    return static_cast<MainSquid*>(s);
}

// The letter reads in opposite ways: on a bridge its sides are the open ones, on other pieces the
// closed ones. A bridge with 'J' is open to north and south, while another piece with 'J' is open
// to east and west.
bool openToward(MainSquid* s, int dir)
{
    int letter = s->getFrameSequence();
    bool has = sidesOfLetter(letter) & sideBit(dir);
    return s->getType() == TYPE_BRIDGE ? has : !has;
}

bool anyEmptyNeighbour(int x, int y)
{
    for (int d = 0; d < 8; d += 2)
        if (emptyCell(x + DX[d], y + DY[d]))
            return true;
    return false;
}

// Answers the sid of the owner's piece on this graph that borders open sky, else 0. It does not
// ask whether the piece opens toward that sky, so callers pair it with hasOpenSide.
int isEdgeCell(int x, int y, int graph, int owner)
{
    MainSquid* s = cellSquid(x, y);
    if (!s || s->getGraphNumber() != graph || s->playerId != owner)
        return 0;
    return anyEmptyNeighbour(x, y) ? s->getSid() : 0;
}

int hasOpenSide(int x, int y)
{
    MainSquid* s = cellSquid(x, y);
    if (!s)
        return 0;
    // Sky and opening must lie on the same side; a piece that opens only toward a filled neighbour
    // does not qualify.
    for (int d = 0; d < 8; d += 2)
        if (emptyCell(x + DX[d], y + DY[d]) && openToward(s, d))
            return s->getSid();
    return 0;
}

bool isAreaEmpty(int x0, int y0, int x1, int y1)
{
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (!emptyCell(x, y))
                return false;
    return true;
}

// An unset head holds AI_NONE, which is negative and fails here, so this also serves as the test
// for whether a head or a plan exists.
bool onBoardPoint(float x, float y) { return x > 0 && x < boardSize && y > 0 && y < boardSize; }

}  // namespace

// ------------------------------------------------------------ shapes

bool BridgeShape::build(int canon, int rotation)
{
    for (auto& row : grid)
        for (char& c : row)
            c = 0;
    endCount = 0;
    CanonIterator it;
    // Decoding from (1, 1) leaves an empty border in the 8 by 8 grid, so the neighbour lookups
    // below stay inside it for cells 1 to 6.
    it.begin(TYPE_BRIDGE, canon, rotation, 1, 1, false);
    bool ok = true;
    while (it.remaining) {
        int x = (int)std::floor(it.x), y = (int)std::floor(it.y);
        if (!(x > 0 && x < 7)) {
            aiCheck(false, "x > 0 && x<MAX_BRIDGE_XLEN-1");
            ok = false;
        } else if (!(y > 0 && y < 7)) {
            aiCheck(false, "y > 0 && y<MAX_BRIDGE_YLEN-1");
            ok = false;
        } else {
            grid[y][x] = (char)it.getFrameSequence();
        }
        it.next();
    }
    // A shape that leaves cells 1 to 6 gets no ends, and evaluate passes over it.
    if (!ok)
        return false;
    for (int y = 1; y < 7; ++y)
        for (int x = 1; x < 7; ++x) {
            char c = grid[y][x];
            // Only the straight letters give ends: 'J' to north and south, 'K' to east and west,
            // each where the next cell of the shape is empty. A lone 'J' therefore yields two
            // ends, with directions 0 and 4.
            if (c == 'J') {
                if (!grid[y - 1][x] && endCount < 16)
                    ends[endCount++] = {x, y, 0};
                if (!grid[y + 1][x] && endCount < 16)
                    ends[endCount++] = {x, y, 4};
            } else if (c == 'K') {
                if (!grid[y][x + 1] && endCount < 16)
                    ends[endCount++] = {x, y, 2};
                if (!grid[y][x - 1] && endCount < 16)
                    ends[endCount++] = {x, y, 6};
            }
        }
    return true;
}

// ------------------------------------------------------------ stock

int BridgePlanner::countStock(int playerSquid)
{
    stockCount = 0;
    int total = 0;
    for (int n = 0;; ++n) {
        int c = findContained(playerSquid, BRIDGE_STOCK_FLAGS, TYPE_BRIDGE, n);
        if (!c)
            break;
        // Locked contents count in the total, which limits drawing, but they never enter stock,
        // from which the planner chooses.
        ++total;
        ContentForm* cf = contentFormAt(c);
        if (cf && !(cf->getListFlags() & STOCK_LOCKED) && stockCount < 8)
            stock[stockCount++] = cf->getValue();
    }
    return total;
}

void BridgePlanner::drawIfDue(int playerSquid, bool ignoreTime)
{
    // Without a first temple the player draws no bridges.
    Player* p = getPlayer(owner);
    if (!p || !p->firstTempleSid || !playerSquid)
        return;
    if (countStock(playerSquid) >= stockTarget)
        return;
    if (!ignoreTime && frameGameTime < nextDrawTime)
        return;
    int canon = weightedCanonPick((int)randomInt(10000));
    // Draws 0, 4, 8 and so on give canon 0, so one draw in four is fixed whatever the weighted
    // pick said.
    if (draws % 4 == 0)
        canon = 0;
    draws += 1;
    addContent(playerSquid, TYPE_BRIDGE, 1, BRIDGE_STOCK_FLAGS, isClientSid(playerSquid) ? (uint32_t)pfCLIENT_POP : 0u, canon);
    // Recounted so that the new content is in stock for the planner within the same call.
    countStock(playerSquid);
    nextDrawTime = frameGameTime + drawRate;
}

void BridgePlanner::consume(int playerSquid, int canon)
{
    for (int n = 0;; ++n) {
        int c = findContained(playerSquid, BRIDGE_STOCK_FLAGS, TYPE_BRIDGE, n);
        if (!c)
            break;
        ContentForm* cf = contentFormAt(c);
        if (cf && !(cf->getListFlags() & STOCK_LOCKED) && cf->getValue() == canon) {
            // Only the first unlocked match is destroyed; further copies of the same canon stay in
            // stock.
            squidAt(c)->destroy(0);
            break;
        }
    }
    // Laying a bridge restarts the wait for the next draw. With a drawRate of 0 the drawIfDue that
    // follows a lay can refill at once.
    nextDrawTime = frameGameTime + drawRate;
}

// ------------------------------------------------------------ planner

void BridgePlanner::begin(float sx, float sy, float tx, float ty)
{
    // The start is rounded up and the target cut down to whole cells. Both are fixed here for the
    // whole plan.
    startX = (int)std::ceil(sx);
    startY = (int)std::ceil(sy);
    targetX = (int)tx;
    targetY = (int)ty;
    candidateCount = 0;
    spiralX = startX;
    spiralY = startY;
    spiralDir = 0;
    // These values make the spiral legs 1, 1, 2, 2, 3, 3 cells long and so on: each finished leg
    // adds one to legCounter, and the next length is half of it, rounded down.
    legCounter = 2;
    stepsLeft = 1;
    // An unset new head marks that nothing was found yet. bestX and bestY keep their old values,
    // so the head is what tells whether a placement is valid.
    newHeadX = newHeadY = AI_NONE;
    bestScore = 65536;
    evalRotation = 0;
    // Stock is tried from the last entry down. An empty stock gives -1, which evaluate handles.
    evalStock = stockCount - 1;
    evalCandidate = 0;
    state = 2;
}

int BridgePlanner::spiralSlice()
{
    int budget = 24;
    // The search ends near the board's margin, after the leg with counter 23, or, once the counter
    // reaches 8, as soon as three candidates are known. A close start with enough open ends thus
    // ends early.
    while (spiralX > SCAN_LO && spiralX < SCAN_HI && spiralY > SCAN_LO && spiralY < SCAN_HI && legCounter <= 23 &&
           !(legCounter > 7 && candidateCount > 2)) {
        // At most 24 cells are visited per call. The position lives in the planner, so the next
        // call goes on from the same cell.
        if (budget-- <= 0)
            return 0;
        if (stepsLeft > 0) {
            MainSquid* s = cellSquid(spiralX, spiralY);
            if (s && s->getGraphNumber() == graph && s->playerId == owner && anyEmptyNeighbour(spiralX, spiralY))
                for (int d = 0; d < 8 && candidateCount < 6; d += 2)
                    if (openToward(s, d) && emptyCell(spiralX + DX[d], spiralY + DY[d]))
                        candidates[candidateCount++] = {spiralX, spiralY, d};
            spiralX += DX[spiralDir];
            spiralY += DY[spiralDir];
            --stepsLeft;
        }
        if (stepsLeft <= 0) {
            // Turns clockwise by a quarter at the end of each leg.
            spiralDir = (spiralDir + 2) % 8;
            legCounter += 1;
            stepsLeft = legCounter / 2;
        }
    }
    return 1;
}

int BridgePlanner::evaluate()
{
    // A trial is one canon at one rotation against one candidate. Candidates change fastest, then
    // stock, then rotation, and the three indices persist so the next call resumes where this one
    // stopped.
    int trials = 8;
    BridgeShape shape;
    while (evalRotation <= 6) {
        // With nothing to combine, the rotations run out without using trials, so the evaluation
        // ends in this call with no plan.
        if (evalStock < 0 || candidateCount == 0) {
            evalRotation += 2;
            evalStock = stockCount - 1;
            evalCandidate = 0;
            continue;
        }
        if (trials-- <= 0)
            return 0;
        int canon = stock[evalStock];
        const Candidate& cand = candidates[evalCandidate];
        if (shape.build(canon, evalRotation)) {
            for (int e = 0; e < shape.endCount; ++e) {
                const BridgeShape::End& end = shape.ends[e];
                // Two ends join only when they face each other: a candidate open to the east (2)
                // needs a shape end that faces west (6).
                if (end.dir != (cand.dir + 4) % 8)
                    continue;
                // The origin that puts this end on the cell next to the candidate. For a candidate
                // at (50, 60) facing east and an end at (1, 3), the origin is (51, 58), and the
                // end lands on (51, 60).
                int ox = DX[cand.dir] + cand.x - end.x + 1;
                int oy = DY[cand.dir] + cand.y - end.y + 1;
                bool free = true;
                for (int y = 1; y < 7 && free; ++y)
                    for (int x = 1; x < 7 && free; ++x)
                        if (shape.grid[y][x] && !emptyCell(ox + x - 1, oy + y - 1))
                            free = false;
                if (!free)
                    continue;
                // Starts above the scores a usable end can have, so a shape left with no usable
                // far end is recognised below.
                int score = 65536 + 1;
                float hx = AI_NONE, hy = AI_NONE;
                for (int f = 0; f < shape.endCount; ++f) {
                    // The end that joins the candidate is used up, so the next head must come from
                    // another one.
                    if (f == e)
                        continue;
                    const BridgeShape::End& other = shape.ends[f];
                    int bx = other.x - 1 + ox, by = other.y - 1 + oy;
                    int tx = targetX - bx, ty = targetY - by;
                    int m = std::abs(tx) + std::abs(ty);
                    int w = -1;
                    // The wanted direction follows the longer distance, except that a horizontal
                    // distance of exactly 2 takes precedence. When both distances are equal no
                    // direction is wanted, w stays -1 and each end takes the branch for a wrong
                    // direction.
                    if (std::abs(tx) != std::abs(ty)) {
                        if (std::abs(ty) < std::abs(tx) || std::abs(tx) == 2)
                            w = tx > 0 ? 2 : 6;
                        else
                            w = ty > 0 ? 4 : 0;
                    }
                    if (other.dir != w) {
                        // An end that faces away from the wanted direction is ruled out, as is a
                        // wrongly facing end with a distance of 2 on either axis. Other wrong
                        // directions cost 4 more, with a minimum of 6. With the target 9 east and
                        // 3 south, an end facing east scores 12, one facing north 16, and one
                        // facing west drops out.
                        if ((w >= 0 && other.dir == (w + 4) % 8) || std::abs(tx) == 2 || std::abs(ty) == 2)
                            m = 65536;
                        else
                            m = m + 4 > 6 ? m + 4 : 6;
                    }
                    if (m < score && m < 65536) {
                        score = m;
                        hx = (float)bx;
                        hy = (float)by;
                    }
                }
                if (score > 65536 - 1)
                    continue;
                // Equal scores replace the best one about half of the time, so the same board can
                // lead to different bridges.
                if (score < bestScore || (score == bestScore && randomInt(100) <= 49)) {
                    bestScore = score;
                    bestX = ox;
                    bestY = oy;
                    bestCanon = canon;
                    bestRotation = evalRotation;
                    newHeadX = hx;
                    newHeadY = hy;
                }
            }
        }
        if (++evalCandidate >= candidateCount) {
            evalCandidate = 0;
            if (--evalStock < 0) {
                evalStock = stockCount - 1;
                evalRotation += 2;
            }
        }
    }
    // Answers 1 even when nothing fitted; newHeadX then still holds AI_NONE.
    return 1;
}

// Runs one state per call: wait for stock, begin, search, evaluate, wait for full stock, hand out
// the result. The head is written only in the last state.
int BridgePlanner::step(float& hx, float& hy, float tx, float ty)
{
    switch (state) {
    case 0:
        // Planning starts one bridge short of the target, while the result is held back until
        // stock is full. With a target of 4, planning begins at 3 and the plan is released at 4.
        if (stockCount >= stockTarget - 1)
            state = 1;
        return 0;
    case 1: begin(hx, hy, tx, ty); return 0;
    case 2:
        if (spiralSlice())
            state = 3;
        return 0;
    case 3:
        if (evaluate())
            state = 4;
        return 0;
    case 4:
        if (stockCount >= stockTarget)
            state = 5;
        return 0;
    default:
        // Back to the start before handing out the head, which is AI_NONE when no placement was
        // found.
        state = 0;
        hx = newHeadX;
        hy = newHeadY;
        return 1;
    }
}

// ------------------------------------------------------------ the brain's bridge work

void Ai::resetBridgeJob()
{
    // Clears the brain's side of the job only; the planner's state is left as it is.
    headX = headY = AI_NONE;
    destSid = 0;
    attemptCounter = 1;
    refusedBridges = 0;
}

bool Ai::layPlannedBridge()
{
    // Without this test a fruitless plan would lay the placement left over from an earlier one.
    if (!onBoardPoint(planner.newHeadX, planner.newHeadY))
        return false;
    // A bridge the construction road refuses is neither laid nor paid from
    // the stock.
    if (!layPiece(TYPE_BRIDGE, (float)planner.bestX, (float)planner.bestY, planner.bestCanon, planner.bestRotation))
        return false;
    logAction(aiLogChannels[AI_LOG_LAY_PIECE], "Lay %s at (%d,%d)", typeOf(TYPE_BRIDGE).name, planner.bestX,
              planner.bestY);
    if (isLocal())
        playSound("droppiece.wav");
    ++laidBridges;
    int ps = playerSquid();
    // The used canon leaves the stock first, then the recount and the draw see the reduced stock.
    planner.consume(ps, planner.bestCanon);
    planner.countStock(ps);
    planner.drawIfDue(ps);
    return true;
}

int Ai::bridgeTo(float x, float y)
{
    // Without a head, the scan takes the player's edge cell with an open side that is nearest to
    // the target by horizontal plus vertical distance; on a tie the first one found stays. It
    // answers 1 even when no cell qualifies, and a later call scans again.
    if (!onBoardPoint(headX, headY)) {
        int best = 65536;
        for (int cx = SCAN_LO; cx < SCAN_HI; ++cx)
            for (int cy = SCAN_LO; cy < SCAN_HI; ++cy) {
                if (!isEdgeCell(cx, cy, myGraph, playerId) || !hasOpenSide(cx, cy))
                    continue;
                int d = std::abs(cx - (int)x) + std::abs(cy - (int)y);
                if (d < best) {
                    best = d;
                    headX = (float)cx;
                    headY = (float)cy;
                }
            }
        return 1;
    }
    // The planner gets copies, so a refused bridge leaves the real head where it was for another
    // plan.
    float hx = headX, hy = headY;
    if (planner.step(hx, hy, x, y)) {
        // The head moves on after a lay, and it is also given up when the planner found nothing,
        // since hx is then off the board. A valid plan that was refused keeps the head until the
        // third refusal in a row.
        if (layPlannedBridge() || !onBoardPoint(hx, hy)) {
            refusedBridges = 0;
            headX = hx;
            headY = hy;
        } else if (++refusedBridges >= 3) {
            // The line cannot go on from this head: it times out below.
            refusedBridges = 0;
            headX = headY = AI_NONE;
        }
    }
    if (onBoardPoint(headX, headY)) {
        attemptCounter = 1;
        return 1;
    }
    // Reached only when the head was lost in this call. With the counter at 1 this answers 0 at
    // once, which tells the caller to give up the target.
    if (attemptCounter-- <= 1) {
        log(aiLogChannels[AI_LOG_BRIDGE], "Bridge timeout\n");
        attemptCounter = 1;
        return 0;
    }
    return 1;
}

// Answers the start while planning goes on and the plan's new head once it ends, so callers detect
// the end by comparing. The new head is AI_NONE when nothing fitted.
BoardCoord Ai::bridgeFromTo(BoardCoord start, BoardCoord target)
{
    if (planner.state == 1) {
        planner.begin(start.x, start.y, target.x, target.y);
        return start;
    }
    // Handled before step, whose last state would reset the planner and hand out the head without
    // laying anything.
    if (planner.state == 5) {
        planner.state = 0;
        layPlannedBridge();
        return BoardCoord{planner.newHeadX, planner.newHeadY};
    }
    float hx = start.x, hy = start.y;
    planner.step(hx, hy, target.x, target.y);
    return start;
}

void Ai::buildBridges()
{
    if (!myVortex || myGraph == NO_GRAPH || !params.has(BUILD_BRIDGES))
        return;
    int ps = playerSquid();
    planner.countStock(ps);
    planner.drawIfDue(ps);
    switch (goal) {
    case GOAL_PLAYER: {
        if (frameGameTime < nextMoveTime)
            break;
        // The destination holds only while it is a live vortex on another graph. Otherwise the
        // enemy vortex is taken and the head cleared, so bridging starts from a fresh scan on a
        // later call.
        Squid* d = (destSid > 0 && destSid < numSquids) ? squidAt(destSid) : nullptr;
        if (d && !d->isFree() && !d->isDead() && (d->getGenus() & gVORTEX) &&
            graphIdOfSquid(destSid) != myGraph) {
            BoardCoord tl = static_cast<MainSquid*>(d)->getTopLeft();
            bridgeTo(std::ceil(tl.x), std::ceil(tl.y));
        } else {
            destSid = enemyVortex;
            headX = headY = AI_NONE;
        }
        break;
    }
    case GOAL_GEYSER: connectGeysers(); break;
    case GOAL_ATTACK: attack(); break;
    case GOAL_HOOKUP: {
        if (frameGameTime < nextLayTime)
            break;
        aiCheck(sendBridgeHere.isValid(), "sendBridgeHere.isValid()");
        int h = (int)sendBridgeHere.x, l = (int)sendBridgeHere.y;
        // The request ends when the 3 by 3 cells around the point are no longer all open sky, or
        // when bridgeTo gives up.
        if (!isAreaEmpty(h - 1, l - 1, h + 1, l + 1) || !bridgeTo(sendBridgeHere.x, sendBridgeHere.y))
            sendBridgeHere = BoardCoord{AI_NONE, AI_NONE};
        break;
    }
    default: break;
    }
}

void Ai::recheckConnectedGeysers()
{
    // Runs backwards because removeAt shifts the later entries down.
    for (int i = connectedGeysers.count - 1; i >= 0; --i) {
        int g = connectedGeysers[i];
        Squid* s = squidAt(g);
        bool valid = s && !s->isFree() && (s->getGenus() & gGEYSER);
        aiCheck(valid, "s.isValid() && (s.getGenus()&gGEYSER)");
        if (!valid || geyserGraph(g) != myGraph) {
            connectedGeysers.removeAt(i);
            yetToConnect.addUnique(g);
            log(aiLogChannels[AI_LOG_GEYSER], "Put disconnectd geyser %d back into yetToConnect list.\n", g);
        }
    }
}

void Ai::connectGeysers()
{
    if (frameGameTime < nextMoveTime || !myVortex || myGraph == NO_GRAPH)
        return;
    Squid* d = (destSid > 0 && destSid < numSquids) ? squidAt(destSid) : nullptr;
    bool live = d && !d->isFree() && !d->isDead() && (d->getGenus() & gGEYSER);
    bool reached = false;
    // Sharing a graph is not enough: one of the player's own straight bridge pieces must also
    // touch the geyser's 3 by 3 block. For a geyser at (50, 60) that is a 'J' in row 57 or 61, or
    // a 'K' in column 47 or 51, next to the block.
    if (live && geyserGraph(destSid) == myGraph) {
        int x = (int)d->x, y = (int)d->y;
        auto bridgeLetter = [&](int cx, int cy) {
            MainSquid* s = cellSquid(cx, cy);
            return s && s->getType() == TYPE_BRIDGE && s->playerId == playerId ? s->getFrameSequence() : 0;
        };
        for (int cx = x - 2; cx <= x && !reached; ++cx)
            reached = bridgeLetter(cx, y - 3) == 'J' || bridgeLetter(cx, y + 1) == 'J';
        for (int cy = y - 2; cy <= y && !reached; ++cy)
            reached = bridgeLetter(x - 3, cy) == 'K' || bridgeLetter(x + 1, cy) == 'K';
        if (reached) {
            yetToConnect.remove(destSid);
            connectedGeysers.addUnique(destSid);
        }
    }
    if (!givenUpGeysers.empty() && frameGameTime >= geyserRetryTime) {
        // Given-up geysers return one at a time, the oldest first. The wait is 40 when no other
        // geyser is left to try and 120 otherwise.
        geyserRetryTime = frameGameTime + (yetToConnect.empty() ? 40 : 120);
        int g = givenUpGeysers[0];
        givenUpGeysers.removeAt(0);
        yetToConnect.addUnique(g);
        log(aiLogChannels[AI_LOG_GEYSER], "Put given-up-on geyser %d back into the yetToConnect list.\n", g);
    }
    if (!live || reached) {
        recheckConnectedGeysers();
        BoardCoord home = homePoint();
        // Distances are squared, so the limit of 65536 leaves out a geyser 256 or more cells from
        // home. With none chosen destSid stays 0.
        float best = 65536;
        destSid = 0;
        for (int i = 0; i < yetToConnect.count; ++i) {
            Squid* g = squidAt(yetToConnect[i]);
            float dd = (g->x - home.x) * (g->x - home.x) + (g->y - home.y) * (g->y - home.y);
            if (dd < best) {
                best = dd;
                destSid = yetToConnect[i];
            }
        }
        if (destSid)
            log(aiLogChannels[AI_LOG_GEYSER], "Trying geyser %d.\n", destSid);
        // Dropping the head makes bridgeTo look for the edge cell nearest to the new geyser.
        headX = headY = AI_NONE;
        return;
    }
    BoardCoord tl = static_cast<MainSquid*>(d)->getTopLeft();
    if (!bridgeTo(std::ceil(tl.x), std::ceil(tl.y))) {
        givenUpGeysers.addUnique(destSid);
        yetToConnect.remove(destSid);
        // Taken after the removal, so the wait depends on whether other geysers remain.
        geyserRetryTime = frameGameTime + (yetToConnect.empty() ? 40 : 120);
        log(aiLogChannels[AI_LOG_GEYSER], "Gave up on geyser %d.\n", destSid);
        destSid = 0;
        headX = headY = AI_NONE;
        attemptCounter = 1;
    }
}

void Ai::attack()
{
    if (frameGameTime < nextLayTime || !myVortex || myGraph == NO_GRAPH || !enemyVortex || attackCredits < 1)
        return;
    // A head counts only while a plan built from it is under way, that is from state 2 on.
    bool haveStart = onBoardPoint(headX, headY) && planner.state >= 2;
    int sx = (int)headX, sy = (int)headY;
    if (!haveStart) {
        if (planner.state != 0 && planner.state != 1) {
            planner.state = 0;
        }
        // One choice more than there are emplacements; the extra one means the home area. With
        // three emplacements home comes up about one time in four, with none always.
        int k = (int)randomInt((uint32_t)recentEmplacements.count + 1);
        bool found = false;
        if (k < recentEmplacements.count) {
            Squid* e = squidAt(recentEmplacements[k]);
            int x = (int)e->x, y = (int)e->y;
            int l = x - 3, t = y - 3, r = x + 3, b = y + 3;
            if (l > 5 && t > 5 && r < 251 && b < 251) {
                // Twenty random cells are tried instead of a full scan; when none fits, a later
                // call tries again.
                for (int i = 0; i < 20 && !found; ++i) {
                    int cx = randomRange(l, r), cy = randomRange(t, b);
                    if (isEdgeCell(cx, cy, myGraph, playerId) && hasOpenSide(cx, cy)) {
                        sx = cx;
                        sy = cy;
                        found = true;
                    }
                }
            } else {
                // An emplacement this close to the margin is dropped from the list, so it is not
                // picked again.
                recentEmplacements.removeAt(k);
            }
        } else if (homeRect.isSet()) {
            for (int i = 0; i < 20 && !found; ++i) {
                int cx = (int)homeRect.left + (int)randomInt((uint32_t)std::max(1, (int)homeRect.width()));
                int cy = (int)homeRect.top + (int)randomInt((uint32_t)std::max(1, (int)homeRect.height()));
                if (isEdgeCell(cx, cy, myGraph, playerId) && hasOpenSide(cx, cy)) {
                    sx = cx;
                    sy = cy;
                    found = true;
                }
            }
        }
        if (!found)
            return;
        if (planner.state == 0 && planner.stockCount < planner.stockTarget - 1)
            return;
        // Forcing state 1 makes bridgeFromTo begin with this start and target in the same call.
        planner.state = 1;
        // The target is a random point within 8 cells of the start on each axis, so these bridges
        // spread around it and do not head for the enemy.
        BoardCoord target{(float)(sx + randomRange(-8, 8)), (float)(sy + randomRange(-8, 8))};
        bridgeFromTo(BoardCoord{(float)sx, (float)sy}, target);
        headX = (float)sx;
        headY = (float)sy;
        return;
    }
    BoardCoord start{headX, headY};
    BoardCoord p = bridgeFromTo(start, BoardCoord{(float)planner.targetX, (float)planner.targetY});
    // A changed point means the plan has ended. That uses one credit, and clearing the head makes
    // the next bridge choose a new start.
    if (!p.equals(start)) {
        attackCredits -= 1;
        headX = headY = AI_NONE;
    }
}
