#include "core/path.h"

#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstring>
#include <memory>

#include "core/Squid.h"
#include "core/SquidHash.h"
#include "core/spot.h"
#include "shell/FullTime.h"
#include "shell/trace.h"
#include "world/graph.h"
#include "world/worldServices.h"

int pathDisplayOn = 0;
int (*pathGraphAtHook)(float x, float y) = nullptr;
int (*pathCellsConnectHook)(int sidA, int sidB, int direction) = nullptr;

#define PATH_CHECK(cond, text) ((cond) ? (void)0 : assertFailed(text, __FILE__, __LINE__))

namespace {

constexpr int GRID = 256;
constexpr int QUEUE_CELLS = 16384;
constexpr int16_t MAX_LABEL = 32767;

// The order in which every step tries the directions: axis moves first.
constexpr int searchOrder[8] = {0, 2, 4, 6, 1, 3, 5, 7};
constexpr int stepDX[8] = {0, 1, 1, 1, 0, -1, -1, -1};
constexpr int stepDY[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
// The axis directions (as bits 1 << direction) a diagonal cuts between.
constexpr int requiredAxisBits[8] = {0, 5, 0, 20, 0, 80, 0, 65};

// The world's connector answers of one search. Between two pieces the
// answer depends only on their types and current frames and the direction
// (the letters of those frames and the genus of those types), so it is kept
// by those and asked once per search for each combination met.
struct KindMemo {
    enum { SLOTS = 1024 };
    uint64_t key[SLOTS];  // 0: empty (a key has its top bit set)
    bool answer[SLOTS];
    void reset() { memset(key, 0, sizeof key); }
    bool ask(int sidA, int sidB, int direction)
    {
        if (!isValidSid(sidA) || !isValidSid(sidB))
            return cellsConnect(sidA, sidB, direction) != 0;
        const Squid* a = squidAt(sidA);
        const Squid* b = squidAt(sidB);
        const uint64_t k = (1ull << 63) | (uint64_t)(uint16_t)a->getType() << 35 | (uint64_t)a->frame << 27 |
                           (uint64_t)(uint16_t)b->getType() << 11 | (uint64_t)b->frame << 3 | (uint64_t)(direction & 7);
        const unsigned slot = unsigned((k * 0x9E3779B97F4A7C15ull) >> 54);
        if (key[slot] != k) {
            key[slot] = k;
            answer[slot] = cellsConnect(sidA, sidB, direction) != 0;
        }
        return answer[slot];
    }
};

// The connector test of one search: the hook (a test's stand-in) when one
// is set, else the world's test; one piece over both cells always connects,
// so that case needs no call.
struct Connector {
    int (*hook)(int, int, int) = nullptr;
    KindMemo* world = nullptr;
    void reset(KindMemo* memo)
    {
        hook = pathCellsConnectHook;
        world = memo;
        if (!hook)
            world->reset();
    }
    int ask(int sidA, int sidB, int direction) const
    {
        if (hook)
            return hook(sidA, sidB, direction);
        if (sidA == sidB && sidA != 0)
            return 1;
        if (sidA == 0 || sidB == 0)
            return cellsConnect(sidA, sidB, direction);
        return world->ask(sidA, sidB, direction) ? 1 : 0;
    }
};

inline bool besideBuilding(int sid)
{
    return isValidSid(sid) && (squidAt(sid)->getQ() & 6) == 2;
}

// besideBuilding of the squids met by one back-trace.
struct BesideCache {
    enum { SLOTS = 256 };
    int32_t sid[SLOTS];
    bool answer[SLOTS];
    void reset()
    {
        for (int32_t& s : sid)
            s = -1;
    }
    bool ask(int s)
    {
        unsigned slot = unsigned(s) & (SLOTS - 1);
        if (sid[slot] != s) {
            sid[slot] = s;
            answer[slot] = besideBuilding(s);
        }
        return answer[slot];
    }
};

struct SearchState {
    int16_t grid[GRID * GRID];
    // Every cell enters the queue at most once, so the queue is a straight
    // array; at most QUEUE_CELLS of them may wait at one time.
    uint16_t queue[GRID * GRID];
    Connector connect;
    KindMemo kinds;
    BesideCache beside;
};
std::unique_ptr<SearchState> state;

int graphAt(float x, float y) { return pathGraphAtHook ? pathGraphAtHook(x, y) : graphIdAt(x, y); }

// The ground marks of flood: -1 where a mover cannot enter (not walkable,
// or blocked), -2 where it could but no squid stands, 0 elsewhere.
void markGround(int16_t* grid, const uint8_t* flags, const uint16_t* sids)
{
    int i = 0;
#if defined(__SSE2__)
    const __m128i walkable = _mm_set1_epi8((char)SPOT_WALKABLE_MASK);
    const __m128i blocked = _mm_set1_epi8((char)SPOT_BLOCKED);
    const __m128i zero = _mm_setzero_si128();
    const __m128i minusTwo = _mm_set1_epi16(-2);
    for (; i + 16 <= GRID * GRID; i += 16) {
        __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(flags + i));
        __m128i noWay = _mm_or_si128(_mm_cmpeq_epi8(_mm_and_si128(f, walkable), zero),
                                     _mm_cmpeq_epi8(_mm_and_si128(f, blocked), blocked));
        __m128i s0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sids + i));
        __m128i s1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sids + i + 8));
        __m128i lo = _mm_or_si128(_mm_unpacklo_epi8(noWay, noWay), _mm_and_si128(_mm_cmpeq_epi16(s0, zero), minusTwo));
        __m128i hi = _mm_or_si128(_mm_unpackhi_epi8(noWay, noWay), _mm_and_si128(_mm_cmpeq_epi16(s1, zero), minusTwo));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(grid + i), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(grid + i + 8), hi);
    }
#endif
    for (; i < GRID * GRID; ++i) {
        const uint8_t f = flags[i];
        const bool enterable = (f & SPOT_WALKABLE_MASK) != 0 && (f & SPOT_BLOCKED) == 0;
        grid[i] = (int16_t)(enterable ? (sids[i] != 0 ? 0 : -2) : -1);
    }
}

// The connector test of the flood: the hook when withHook, else the
// world's test (one piece over both cells always connects).
template <bool withHook>
inline bool floodConnects(const Connector& connect, int sidA, int sidB, int direction)
{
    if constexpr (withHook)
        return connect.hook(sidA, sidB, direction) != 0;
    else
        return sidA == sidB || connect.world->ask(sidA, sidB, direction);
}

// Labels the cells from the destination outwards until the mover's cell
// is reached; false when it cannot be.
template <bool withHook>
bool floodWith(int dx, int dy, int sx, int sy)
{
    int16_t* grid = state->grid;
    uint16_t* queue = state->queue;
    const uint16_t* sids = sidGrid;
    const uint8_t* flags = spot;
    const Connector& connect = state->connect;
    // The ground of this search in the label grid itself: cells a mover
    // cannot enter are -1, enterable cells without a squid -2 (reported
    // when reached), so one test per neighbour finds a free cell. The marks
    // are taken out again before anyone reads the labels.
    markGround(grid, flags, sids);
    const int start = sy * GRID + sx;
    int head = 0;
    int tail = 0;
    const int goal = dy * GRID + dx;
    grid[goal] = 1;
    queue[tail++] = (uint16_t)goal;
    // Only the destination can enter the queue without a squid (the other
    // cells without one are marked).
    if (sids[goal] == 0)
        return false;
    // One neighbour of the cell being spread from; false when the queue
    // cannot take it.
    auto visit = [&](int cell, int cSid, int direction, int16_t next) {
        const int16_t mark = grid[cell];
        if (mark != 0) {
            if (mark == -2)
                PATH_CHECK(0, "nextSid");
            return true;
        }
        if (!floodConnects<withHook>(connect, cSid, sids[cell], direction))
            return true;
        if (tail - head >= QUEUE_CELLS)
            return false;
        grid[cell] = next;
        queue[tail++] = (uint16_t)cell;
        return true;
    };
    while (head < tail) {
        const int c = queue[head++];
        if (c == start)
            return true;
        const int16_t label = grid[c];
        if (label >= MAX_LABEL)
            continue;
        const int cSid = sids[c];
        const int16_t next = (int16_t)(label + 1);
        const int cx = c & (GRID - 1), cy = c >> 8;
        // The axis directions in search order: N, E, S, W.
        bool room;
        if ((unsigned)(cx - 1) < GRID - 2 && (unsigned)(cy - 1) < GRID - 2) {
            room = visit(c - GRID, cSid, 0, next) && visit(c + 1, cSid, 2, next) &&
                   visit(c + GRID, cSid, 4, next) && visit(c - 1, cSid, 6, next);
        } else {
            room = (cy == 0 || visit(c - GRID, cSid, 0, next)) && (cx == GRID - 1 || visit(c + 1, cSid, 2, next)) &&
                   (cy == GRID - 1 || visit(c + GRID, cSid, 4, next)) && (cx == 0 || visit(c - 1, cSid, 6, next));
        }
        if (!room) {
            // A wider front than the queue holds: give up.
            trace(TRACE_GENERAL, "bexGo: flood queue full\n");
            return false;
        }
    }
    return false;
}

bool flood(int dx, int dy, int sx, int sy)
{
    return state->connect.hook ? floodWith<true>(dx, dy, sx, sy) : floodWith<false>(dx, dy, sx, sy);
}

// Walks from the mover's cell down the labels to the destination, taking
// diagonals where both axis cells beside them lie on shortest routes.
template <bool axisOnly>
void backTraceIn(Path* path, int sx, int sy, int ox, int oy)
{
    const int16_t* grid = state->grid;
    const uint16_t* sids = sidGrid;
    const Connector& cache = state->connect;
    BesideCache& beside = state->beside;
    // The directions as cell steps, indexed by direction.
    static constexpr int stepOf[8] = {-GRID, -GRID + 1, 1, GRID + 1, GRID, GRID - 1, -1, -GRID - 1};
    constexpr int nDirs = axisOnly ? 4 : 8;
    int c = sy * GRID + sx;
    int d = grid[c];
    if (d == 1) {
        path->append((float)sx, (float)sy, 0);
        return;
    }
    int accept1 = d - 1;
    int accept2 = (!axisOnly && d - 1 > 1) ? d - 2 : -1;
    int h = -1;
    int cSid = sids[c];
    for (;;) {
        // Axis moves only: going on along the axis it came is the lowest
        // score an axis step can have (10), so it settles the step when that
        // cell has the next label, connects and is no surface beside a
        // building (or is the only candidate); the others cannot win. Only
        // that cell is read first; the others when the answer needs them.
        if (axisOnly && h >= 0) {
            const int cx = c & (GRID - 1), cy = c >> 8;
            const bool onBoard = h == 0 ? cy > 0 : h == 2 ? cx < GRID - 1 : h == 4 ? cy < GRID - 1 : cx > 0;
            const int cell = c + stepOf[h];
            if (onBoard && grid[cell] == accept1) {
                const int nextSid = sids[cell];
                if (nextSid != 0 && cache.ask(cSid, nextSid, h)) {
                    bool take = true;
                    if (beside.ask(nextSid)) {
                        // Beside a building it wins only without another
                        // candidate.
                        const int dirs[3] = {(h + 2) & 7, (h + 4) & 7, (h + 6) & 7};
                        for (int dir : dirs) {
                            const bool in = dir == 0   ? cy > 0
                                            : dir == 2 ? cx < GRID - 1
                                            : dir == 4 ? cy < GRID - 1
                                                       : cx > 0;
                            if (in && grid[c + stepOf[dir]] == accept1)
                                take = false;
                        }
                    }
                    if (take) {
                        c = cell;
                        cSid = nextSid;
                        if (accept1 < 2)
                            break;
                        accept1 -= 1;
                        continue;
                    }
                }
            }
        }
        const int cx = c & (GRID - 1), cy = c >> 8;
        // Directions whose neighbour lies on the board, as bits by direction.
        const unsigned n = cy > 0 ? 1u : 0u, e = cx < GRID - 1 ? 4u : 0u, so = cy < GRID - 1 ? 16u : 0u,
                       w = cx > 0 ? 64u : 0u;
        const unsigned inside = n | e | so | w | ((n && e) ? 2u : 0u) | ((so && e) ? 8u : 0u) |
                                ((so && w) ? 32u : 0u) | ((n && w) ? 128u : 0u);
        // The neighbours with an accepted label, as bits in search order,
        // gathered without a branch per direction (a neighbour off the
        // board reads the cell's own label, which is never accepted).
        unsigned candidates = 0;
        int cellOf[8], labelOf[8];
        for (int k = 0; k < nDirs; ++k) {
            const int dir = searchOrder[k];
            const int cell = (inside >> dir & 1) ? c + stepOf[dir] : c;
            const int label = grid[cell];
            cellOf[k] = cell;
            labelOf[k] = label;
            candidates |= unsigned(label != 0 && (label == accept1 || label == accept2)) << k;
        }
        // With a single candidate the scores compare nothing.
        const bool several = (candidates & (candidates - 1)) != 0;
        int bits = 0;
        int bestValue = 9999;
        int best = -1;
        int bestK = 0;
        int bestSid = 0;
        for (; candidates; candidates &= candidates - 1) {
            const int k = __builtin_ctz(candidates);
            const int dir = k < 4 ? 2 * k : 2 * k - 7;  // searchOrder[k]
            const int cell = cellOf[k];
            const int nextSid = sids[cell];
            if (nextSid == 0) {
                PATH_CHECK(nextSid, "nextSid");
                continue;
            }
            const bool diagonal = (dir & 1) != 0;
            if (diagonal && (bits & requiredAxisBits[dir]) != requiredAxisBits[dir])
                continue;
            if (!cache.ask(cSid, nextSid, dir))
                continue;
            bits |= 1 << dir;
            int score = diagonal ? (dir == h ? 0 : 5) : (dir == h ? 10 : 15);
            if (several && beside.ask(nextSid))
                score += 30;
            if (score < bestValue) {
                bestValue = score;
                best = dir;
                bestK = k;
                bestSid = nextSid;
            }
        }
        if (bestValue == 9999) {
            PATH_CHECK(bestValue != 9999, "bestValue != 9999");
            break;
        }
        const int g = best;
        if (g != h) {
            if (h != -1)
                path->append((float)cx, (float)cy, h);
            path->append((float)cx, (float)cy, g);
            h = g;
        }
        c = cellOf[bestK];
        cSid = bestSid;
        const int u = labelOf[bestK];
        if (u < 2)
            break;
        accept1 = u - 1;
        accept2 = (!axisOnly && u - 1 > 1) ? u - 2 : -1;
    }
    path->append((float)(c & (GRID - 1)), (float)(c >> 8), h < 0 ? 0 : h);
    PATH_CHECK((c & (GRID - 1)) == ox && (c >> 8) == oy, "mx == sx && my == sy");
}

void backTrace(Path* path, int sx, int sy, int ox, int oy, bool axisOnly)
{
    if (axisOnly)
        backTraceIn<true>(path, sx, sy, ox, oy);
    else
        backTraceIn<false>(path, sx, sy, ox, oy);
}

}  // namespace

void Path::append(const BoardCoord& p, int direction)
{
    if (nVert < 0 || nVert >= MAX_PATH_LENGTH) {
        QM_ASSERT(nVert < MAX_PATH_LENGTH);
        return;
    }
    v[nVert] = p;
    t[nVert] = 0;
    dir[nVert] = direction;
    ++nVert;
    if (nVert == MAX_PATH_LENGTH)
        QM_ASSERT(nVert < MAX_PATH_LENGTH);
}

int pathTurnDegrees(int fromDir, int toDir)
{
    int cw = ((toDir - fromDir) % 8 + 8) % 8;
    int ccw = ((fromDir - toDir) % 8 + 8) % 8;
    return (cw < ccw ? cw : ccw) * 45;
}

void Path::computeTimes(double startTime, float speed, float turningSpeed, int startDirection)
{
    if (nVert <= 0)
        return;
    double now = frameGameTime;
    t[0] = startTime < now - 2.0 ? startTime : now;
    dir[0] = startDirection;
    for (int i = 1; i < nVert && i < MAX_PATH_LENGTH; ++i) {
        double dist = v[i - 1].distanceTo(v[i].x, v[i].y);
        double turn = pathTurnDegrees(dir[i - 1], dir[i]);
        t[i] = t[i - 1] + (speed != 0 ? dist / speed : 0.0) + (turningSpeed != 0 ? turn / turningSpeed : 0.0);
    }
}

int bexGo(Path* path, float fromX, float fromY, float toX, float toY, int flags, int moverSid)
{
    int g = graphAt(toX, toY);
    if (g == NO_GRAPH || graphAt(fromX, fromY) != g)
        return 0;
    if (!path) {
        if (pathDisplayOn)
            assertFailed("path", __FILE__, __LINE__);
        return 1;
    }
    PATH_CHECK((uint32_t)path->nVert != 0xDDDDDDDDu, "(*pInt) != 0xDDDDDDDD");
    BoardCoord from{fromX, fromY};
    BoardCoord to{toX, toY};
    from.ceil();
    to.ceil();
    int sx = (int)from.x;
    int sy = (int)from.y;
    int dx = (int)to.x;
    int dy = (int)to.y;
    if (!spot || !sidGrid)
        return 0;
    if (sx < 0 || sy < 0 || sx >= GRID || sy >= GRID || dx < 0 || dy < 0 || dx >= GRID || dy >= GRID)
        return 0;
    if ((spot[sy * GRID + sx] & SPOT_WALKABLE_MASK) == 0)
        return 0;
    if (!state)
        state = std::make_unique<SearchState>();
    state->connect.reset(&state->kinds);
    state->beside.reset();

    double started = FullTime::realTime();
    bool found = flood(dx, dy, sx, sy);
    for (int16_t& label : state->grid)  // the ground marks come out
        label = label < 0 ? 0 : label;
    if (found)
        backTrace(path, sx, sy, dx, dy, (flags & PATH_AXIS_ONLY) != 0);
    double seconds = FullTime::elapsed(FullTime::realTime(), started);
    if (seconds > 0.1) {
        const char* name = isValidSid(moverSid) ? typeOf(squidAt(moverSid)->getType()).name : "";
        trace(TRACE_GENERAL, "%s bexGo took %02.2f seconds. (%d,%d) => (%d,%d)\n", name, seconds, dx, dy,
              sx, sy);
    }
    return found ? 1 : 0;
}

void makeStraightPath(Path* path, const BoardCoord& from, const BoardCoord& to, int cruiseHeight,
                      int currentHeight)
{
    path->append(from, 0);
    if (currentHeight < cruiseHeight - 1)
        path->append(from.x, from.y - (float)(cruiseHeight - currentHeight) / 11.0f, 0);
    if (cruiseHeight != 0)
        path->append(to.x, to.y - (float)cruiseHeight / 11.0f, 0);
    path->append(to, from.directionTo(to.x, to.y, 0));
}

bool sameGraphAt(float x1, float y1, float x2, float y2) { return graphAt(x1, y1) == graphAt(x2, y2); }

int sameSearchDistance(int x, int y, int dir)
{
    PATH_CHECK(x >= 0 && y >= 0 && x <= 256 && y <= 256, "x>=0 && y>=0 && x<=256 && y<=256");
    PATH_CHECK(dir >= 0 && dir < 8, "dir >= 0 && dir < 8");
    if (!state || dir < 0 || dir >= 8 || x < 0 || y < 0 || x >= GRID || y >= GRID)
        return 0;
    int nx = x + stepDX[dir];
    int ny = y + stepDY[dir];
    if (nx < 0 || ny < 0 || nx >= GRID || ny >= GRID)
        return 0;
    return state->grid[y * GRID + x] == state->grid[ny * GRID + nx];
}

const int16_t* pathDistanceGrid() { return state ? state->grid : nullptr; }
