/*
 * Finds squids by board place. A hash search begins in init, which walks to the first match, and
 * next resumes from the stored cell and chain; both pass squids whose footprint meets the box to
 * the virtual filter, and sid becomes 0 at the end. Options such as lastLevel, skipLevel0 and
 * withHeight must therefore be set before init. The neighbour search reuses that walk with its own
 * filter or, with NF_RING, reads the sid grid cell by cell around a footprint. The functions after
 * the classes run short-lived finders, or iterate a squid's contents and forms, to look up, count,
 * destroy or kill.
 */
#include "core/SquidFinder.h"

#include <cmath>

#include "core/BaseProcess.h"
#include "core/Squid.h"
#include "core/SquidHash.h"
#include "core/forms.h"
#include "core/spot.h"
#include "net/state.h"
#include "shell/trace.h"
#include "world/worldServices.h"

namespace {

// The line is a parameter so that the report names the failed check, not this helper. Callers are
// written to carry on afterwards with their own fallback.
void report(const char* text, int line) { assertFailed(text, __FILE__, line); }

int clampCell(int v, int hi) { return v < 0 ? 0 : (v > hi ? hi : v); }

}  // namespace

// ------------------------------------------------------------ SquidFinder

void SquidFinder::setLevelBox(int l)
{
    // Board cells become hash cells by integer division, which relies on init having clamped the
    // box to the board. With a cell size of 8, x0 = 10 and x1 = 20 give columns 1 to 3, the last
    // being the extra one. The cap at n - 1 keeps that extra cell inside the level's array.
    int size = SquidHash::levelCellSize[l];
    int n = HASH_BOARD_CELLS / size;
    colFrom = std::min(x0 / size, n - 1);
    rowFrom = std::min(y0 / size, n - 1);
    // One cell further right and down: a squid's position is the far
    // corner of its footprint, which extends up and to the left.
    colTo = std::min(x1 / size + 1, n - 1);
    rowTo = std::min(y1 / size + 1, n - 1);
    col = colFrom;
    row = rowFrom;
}

int SquidFinder::init(int ax0, int ay0, int ax1, int ay1)
{
    // The -1 marker must be replaced before the clamp, which would turn it into cell 0. The
    // substituted value lies one past the board and is clamped to the last cell.
    if (ax1 == -1)
        ax1 = HASH_BOARD_CELLS;
    if (ay1 == -1)
        ay1 = HASH_BOARD_CELLS;
    x0 = clampCell(ax0, HASH_BOARD_CELLS - 1);
    y0 = clampCell(ay0, HASH_BOARD_CELLS - 1);
    x1 = clampCell(ax1, HASH_BOARD_CELLS - 1);
    y1 = clampCell(ay1, HASH_BOARD_CELLS - 1);
    // A lastLevel out of range means every level. Keeping it below HASH_LEVEL_COUNT also makes
    // that count usable as the finished mark, since walk stops once level exceeds lastLevel.
    if (lastLevel < 0 || lastLevel >= HASH_LEVEL_COUNT)
        lastLevel = HASH_LEVEL_COUNT - 1;
    level = skipLevel0 ? 1 : 0;
    sid = 0;
    if (level > lastLevel || !squidHash.levelArray(level)) {
        level = HASH_LEVEL_COUNT;
        nextSid = 0;
        return 0;
    }
    setLevelBox(level);
    nextSid = *squidHash.cellAt(col, row, level);
    return walk();
}

int SquidFinder::next() { return walk(); }

int SquidFinder::walk()
{
    // Each squid taken from a chain uses up one unit, so a chain that loops back on itself cannot
    // hold a single call longer than numSquids steps.
    int guard = numSquids;
    for (;;) {
        // Moves on to the next non-empty cell: columns first, then rows, then levels. A new level
        // has its own cell size, so its box is computed afresh before its first cell is read.
        // After the end, level stays above lastLevel and further calls keep answering 0.
        while (!nextSid) {
            if (level > lastLevel) {
                sid = 0;
                return 0;
            }
            if (++col > colTo) {
                col = colFrom;
                if (++row > rowTo) {
                    if (++level > lastLevel) {
                        sid = 0;
                        return 0;
                    }
                    setLevelBox(level);
                }
            }
            nextSid = *squidHash.cellAt(col, row, level);
        }
        if (guard-- <= 0 || !isValidSid(nextSid)) {
            // A broken chain ends the walk rather than running forever.
            report("chain of the squid hash", __LINE__);
            nextSid = 0;
            level = HASH_LEVEL_COUNT;
            sid = 0;
            return 0;
        }
        int current = nextSid;
        Squid* s = squidAt(current);
        // The link is read before the filter runs, so the walk no longer depends on the current
        // squid's link once that squid has been returned.
        nextSid = s->getNext();
        if (s->isAstral())
            continue;
        BoardCoord pos = {s->x, s->y};
        if (!pos.isValid())
            report("pos.isValid()", __LINE__);
        int footX = 1, footY = 1;
        // Hash cells are coarser than the search box, so the footprint is tested exactly. It spans
        // m - footX + 1 to m: a squid at x = 12 with width 3 covers 10 to 12 and meets a box of 8
        // to 10, but not one of 7 to 9.
        s->getVeltType().getFootprint(&footX, &footY, withHeight != 0);
        int m = (int)std::floor(s->x);
        int k = (int)std::floor(s->y);
        if (!(m >= x0 && m - footX + 1 <= x1 && k >= y0 && k - footY + 1 <= y1))
            continue;
        // Set before the filter is asked, so a filter can read it; a rejected squid's value is
        // overwritten by the next candidate or by 0 at the end.
        sid = current;
        int answer = filter(current);
        if (answer)
            return answer;
    }
}

// ------------------------------------------------------------ NeighborFinder

NeighborFinder::NeighborFinder(int s, int f) : flags(f)
{
    if (!isValidSid(s)) {
        report("s.isValid()", __LINE__);
        ended = true;
        return;
    }
    MainSquid* m = mainSquidAt(s);
    // The reference fields must be filled before start, because start already searches for the
    // first neighbour and filter reads them. As this runs inside the constructor, a filter
    // overridden in a further derived class would not be called for that first result.
    refType = m->getType();
    refFrame = m->frame;
    refRect = m->getFootprintRect();
    refTopLeft = m->getTopLeft();
    start();
}

NeighborFinder::NeighborFinder(float x, float y, int typeNum, int frame, int f) : flags(f)
{
    const VeltType& t = typeOf(typeNum);
    refType = typeNum;
    refFrame = frame;
    // The position is the far corner, so x = 12 with width 3 gives a rectangle from 10 to 12. The
    // point below lies half a footprint back, here at 10.5, and is what filter aims its direction
    // at.
    refRect.set(x - (float)t.footX + 1.0f, y - (float)t.footY + 1.0f, x, y);
    refTopLeft = BoardCoord{x - (float)t.footX / 2.0f, y - (float)t.footY / 2.0f};
    start();
}

void NeighborFinder::start()
{
    sid = 0;
    nextSid = 0;
    level = HASH_LEVEL_COUNT;
    int rx0 = (int)refRect.x0, ry0 = (int)refRect.y0;
    int rx1 = (int)refRect.x1, ry1 = (int)refRect.y1;
    if (spotFlagsAndInRect(rx0, ry0, rx1, ry1) & SPOT_BLOCKED) {
        ended = true;  // a footprint blocked in every cell has no neighbours
        return;
    }
    ringX0 = rx0 - 1;
    ringY0 = ry0 - 1;
    ringX1 = rx1 + 1;
    ringY1 = ry1 + 1;
    // The cursor starts on the first corner and ringNext steps before it looks, so that corner is
    // never examined.
    if (flags & NF_RING) {
        ringX = ringX0;
        ringY = ringY0;
        ringNext();
        return;
    }
    skipLevel0 = 0;
    init(ringX0, ringY0, ringX1, ringY1);
}

int NeighborFinder::next()
{
    if (ended) {
        sid = 0;
        return 0;
    }
    return (flags & NF_RING) ? ringNext() : SquidFinder::next();
}

bool NeighborFinder::wasReturned(int candidateSid) const
{
    for (int i = 0; i < returnedCount; ++i)
        if (returned[i] == candidateSid)
            return true;
    return false;
}

// Rows are scanned from ringX0 to ringX1, but the first and last rows leave out their corners,
// which touch the footprint only diagonally. For a footprint on cells 10 to 11 both ways the ring
// is 9 to 12: rows 9 and 12 visit columns 10 and 11, rows 10 and 11 visit 9 to 12.
int NeighborFinder::ringNext()
{
    for (;;) {
        if (ended || returnedCount >= NEIGHBOR_LIST_SIZE) {
            // With the list full a repeat could not be told apart: stop.
            ended = true;
            sid = 0;
            return 0;
        }
        ++ringX;
        bool edgeRow = ringY == ringY0 || ringY == ringY1;
        if ((edgeRow && ringX >= ringX1) || (!edgeRow && ringX > ringX1)) {
            if (ringY == ringY1) {
                ended = true;
                sid = 0;
                return 0;
            }
            ++ringY;
            ringX = ringY == ringY1 ? ringX0 + 1 : ringX0;
            if (ringY == ringY1 && ringX >= ringX1) {
                ended = true;
                sid = 0;
                return 0;
            }
        }
        int candidate = sidAtCell(ringX, ringY);
        if (!candidate || !isValidSid(candidate))
            continue;
        // Middle rows also cross the footprint itself, so a squid positioned inside the reference
        // rectangle, including the reference squid, is dropped here.
        Squid* s = squidAt(candidate);
        if (s->x >= refRect.x0 && s->x <= refRect.x1 && s->y >= refRect.y0 && s->y <= refRect.y1)
            continue;
        // A wide squid can fill several ring cells and must be answered once. Only accepted squids
        // are remembered; a rejected one is simply filtered again.
        if (wasReturned(candidate))
            continue;
        int answer = filter(candidate);
        if (!answer)
            continue;
        returned[returnedCount++] = (uint16_t)candidate;
        sid = candidate;
        return answer;
    }
}

// Cheap tests come first, and forms are turned away before the squid is treated as a MainSquid.
// Without NF_NOT_ONLY_SURFACES only surface types pass.
int NeighborFinder::filter(int candidateSid)
{
    Squid* s = squidAt(candidateSid);
    if (s->isFree() || s->isForm())
        return 0;
    MainSquid* m = mainSquidAt(candidateSid);
    if (!(flags & NF_NOT_ONLY_SURFACES) && !(m->getTypeFlags() & TYPE_FLAG_SURFACE))
        return 0;
    // The hash walk's box includes the ring's corners and the footprint itself, so side contact
    // has to be checked. The ring scan has already excluded both.
    if (!(flags & NF_RING)) {
        BoardRect r = m->getFootprintRect();
        if (!r.isSideAdjacent(refRect.x0, refRect.y0, refRect.x1, refRect.y1))
            return 0;
    }
    // The direction runs from the candidate towards the reference, matching the argument order of
    // connectorsJoin: candidate first, reference second.
    if (!(flags & NF_NO_CONNECTOR_TEST)) {
        BoardCoord from = m->getTopLeft();
        Direction d = from.directionTo(refTopLeft.x, refTopLeft.y, 0);
        if (!connectorsJoin(m->getType(), m->frame, refType, refFrame, d))
            return 0;
    }
    if (m->isDead())
        return 0;
    if ((flags & NF_REJECT_ABSTRACT) && m->isAbstract())
        return 0;
    if (spotAtPoint(m->x, m->y) & SPOT_BLOCKED)
        return 0;
    return 1;
}

// ------------------------------------------------------------ helpers

namespace {

class TypeFinder : public SquidFinder {
public:
    explicit TypeFinder(int t) : typeNum(t) {}
    int filter(int s) override { return squidAt(s)->getType() == typeNum; }
    int typeNum;
};

class GenusFinder : public SquidFinder {
public:
    explicit GenusFinder(uint32_t g) : genus(g) {}
    int filter(int s) override { return (squidAt(s)->getGenus() & genus) != 0; }
    uint32_t genus;
};

int cellOf(float v) { return (int)std::floor(v); }

bool canTouch(int sid)
{
    // A client leaves the game server's squids to the game server.
    return server || ::isClientSid(sid);
}

}  // namespace

int findTypeAt(float x, float y, int typeNum)
{
    TypeFinder f(typeNum);
    // Island and bridge pieces are on level 0, so the coarser levels need no visit.
    if (typeOf(typeNum).genus & (gISLAND | gBRIDGE))
        f.lastLevel = 0;
    int cx = cellOf(x), cy = cellOf(y);
    f.init(cx, cy, cx, cy);
    return f.sid;
}

int findGenusAt(float x, float y, uint32_t genusMask)
{
    GenusFinder f(genusMask);
    if (genusMask & (gISLAND | gBRIDGE))
        f.lastLevel = 0;
    int cx = cellOf(x), cy = cellOf(y);
    f.init(cx, cy, cx, cy);
    return f.sid;
}

// With radius 2, the point (10.3, 7.0) rounds up to (11, 7) and the box covers columns 9 to 13 and
// rows 5 to 9. The answer is the first match in hash order, not the nearest.
int findGenusNear(float x, float y, int radius, uint32_t genusMask)
{
    GenusFinder f(genusMask);
    int cx = (int)std::ceil(x), cy = (int)std::ceil(y);
    f.init(cx - radius, cy - radius, cx + radius, cy + radius);
    return f.sid;
}

int findTypeNear(float x, float y, int radius, int typeNum)
{
    TypeFinder f(typeNum);
    int cx = (int)std::ceil(x), cy = (int)std::ceil(y);
    f.init(cx - radius, cy - radius, cx + radius, cy + radius);
    return f.sid;
}

int findContent(int sid, int contentType, int n, int destroyIt)
{
    if (!isValidSid(sid))
        return 0;
    ContentIterator it;
    for (it.first(sid); it.sid; it.next()) {
        // The short circuit lets n fall only on contents of the right type, so n = 2 passes over
        // two matches and takes the third.
        if (it.getContent()->getContentType() != contentType || n-- != 0)
            continue;
        if (!destroyIt)
            return it.sid;
        // At most one content is destroyed, and the function returns without advancing the
        // iterator past it. The answer is 0 whether or not this machine was allowed to destroy it.
        if (canTouch(it.sid))
            squidAt(it.sid)->destroy(0);
        return 0;
    }
    return 0;
}

int findProcess(int sid, int processType, int n, int killIt)
{
    if (!isValidSid(sid))
        return 0;
    FormIterator it;
    for (it.first(sid); it.sid; it.next()) {
        Squid* s = squidAt(it.sid);
        // Dead forms are ruled out before n is counted down, so they do not shift the numbering of
        // the live ones.
        if (s->getType() != processType || s->isDead() || n-- != 0)
            continue;
        if (!killIt)
            return it.sid;
        if (canTouch(it.sid))
            s->destroy(0);
        return 0;
    }
    return 0;
}

void killProcesses(int sid, int processType)
{
    if (!isValidSid(sid))
        return;
    FormIterator it;
    for (it.first(sid); it.sid; it.next()) {
        if (!it.isProcess())
            continue;
        ProcessForm* f = it.getProcessForm();
        if (processType != 0 && f->getType() != processType)
            continue;
        // A form may have no process object; it is then left alone.
        if (BaseProcess* p = f->getProcess())
            p->kill(pfDONT_TRANSMIT);
    }
}

int (*canonPlacementCells)(int typeNum, float x, float y, int canonIndex, int rotation, CanonCell* out,
                           int max) = nullptr;

namespace {

class PredictedFinder : public SquidFinder {
public:
    explicit PredictedFinder(int t) : typeNum(t) {}
    int filter(int s) override
    {
        Squid* q = squidAt(s);
        // While boss is zero the type is not compared, so any abstract client squid on the cell
        // matches.
        return q->isAbstract() && q->isClientSid() && (!boss || q->getType() == typeNum);
    }
    int typeNum;
};

}  // namespace

void removePredictedPieces(int typeNum, float x, float y, int canonIndex, int rotation, int owner)
{
    if (!canonPlacementCells)
        return;
    constexpr int MAX_CELLS = 256;
    CanonCell cells[MAX_CELLS];
    int count = canonPlacementCells(typeNum, x, y, canonIndex, rotation, cells, MAX_CELLS);
    // The callback's count is capped as well, so the loop stays inside the array whatever it
    // answers.
    if (count > MAX_CELLS)
        count = MAX_CELLS;
    for (int i = 0; i < count; ++i) {
        const CanonCell& c = cells[i];
        PredictedFinder f(c.typeNum);
        f.init(c.x, c.y, c.x, c.y);
        if (!f.sid)
            continue;
        MainSquid* m = mainSquidAt(f.sid);
        bool sameFrame = m->frame == c.frame;
        // Bridge frames count as equal when they belong to the same frame sequence, even if their
        // numbers differ.
        if (m->getType() == TYPE_BRIDGE) {
            const VeltType& t = m->getVeltType();
            sameFrame = t.getFrameSequence(m->frame) == t.getFrameSequence(c.frame);
        }
        // The graph work is skipped only when both frame and owner agree with the confirmed
        // placement; otherwise the piece is destroyed with no flags.
        bool passGraph = sameFrame && m->getPlayerId() == owner;
        m->destroy(passGraph ? (uint32_t)pfSKIP_GRAPHS : 0u);
    }
}

int collectBridgeNeighbors(int sid, int* list, int capacity)
{
    if (!isValidSid(sid) || squidAt(sid)->isFree() || !(squidAt(sid)->getGenus() & gBRIDGE))
        return 0;
    // The constructor has already found the first neighbour, so the loop tests sid before calling
    // next. With NF_RING alone, only surfaces whose connectors join are counted.
    NeighborFinder f(sid, NF_RING);
    int count = 0;
    for (; f.sid; f.next()) {
        // Counting goes on past capacity: three neighbours with capacity 2 store two sids and
        // return 3, so callers must bound their reading of list. A null list only counts.
        if (list && count < capacity)
            list[count] = f.sid;
        ++count;
    }
    return count;
}
