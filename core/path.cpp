#include "core/path.h"

#include <cmath>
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

struct SearchState {
    int16_t grid[GRID * GRID];
    uint8_t queue[QUEUE_CELLS * 2];
};
std::unique_ptr<SearchState> state;

int graphAt(float x, float y) { return pathGraphAtHook ? pathGraphAtHook(x, y) : graphIdAt(x, y); }

inline int connects(int sidA, int sidB, int direction)
{
    return pathCellsConnectHook ? pathCellsConnectHook(sidA, sidB, direction)
                                : cellsConnect(sidA, sidB, direction);
}

inline int gridSid(int x, int y) { return sidGrid ? sidGrid[y * GRID + x] : 0; }

inline bool besideBuilding(int sid)
{
    return isValidSid(sid) && (squidAt(sid)->getQ() & 6) == 2;
}

// Labels the cells from the destination outwards until the mover's cell
// is reached; false when it cannot be.
bool flood(int dx, int dy, int sx, int sy)
{
    int16_t* grid = state->grid;
    uint8_t* queue = state->queue;
    memset(grid, 0, sizeof state->grid);
    int readPos = 0;
    int writePos = 0;
    int queued = 0;
    grid[dy * GRID + dx] = 1;
    queue[0] = (uint8_t)dx;
    queue[1] = (uint8_t)dy;
    writePos = 1;
    queued = 1;
    while (queued > 0) {
        int cx = queue[readPos * 2];
        int cy = queue[readPos * 2 + 1];
        readPos = (readPos + 1) % QUEUE_CELLS;
        --queued;
        int cSid = gridSid(cx, cy);
        if (cSid == 0)
            return false;
        if (cx == sx && cy == sy)
            return true;
        int16_t label = grid[cy * GRID + cx];
        if (label >= MAX_LABEL)
            continue;
        for (int k = 0; k < 4; ++k) {
            int d = searchOrder[k];
            int nx = cx + stepDX[d];
            int ny = cy + stepDY[d];
            if (nx < 0 || ny < 0 || nx >= GRID || ny >= GRID)
                continue;
            int cell = ny * GRID + nx;
            if (grid[cell] != 0)
                continue;
            uint8_t f = spot[cell];
            if ((f & SPOT_WALKABLE_MASK) == 0 || (f & SPOT_BLOCKED))
                continue;
            int nextSid = sidGrid[cell];
            if (nextSid == 0) {
                PATH_CHECK(nextSid, "nextSid");
                continue;
            }
            if (!connects(cSid, nextSid, d))
                continue;
            if (queued >= QUEUE_CELLS) {
                // A wider front than the ring holds: give up rather than
                // overwrite cells not yet read.
                trace(TRACE_GENERAL, "bexGo: flood queue full\n");
                return false;
            }
            grid[cell] = (int16_t)(label + 1);
            queue[writePos * 2] = (uint8_t)nx;
            queue[writePos * 2 + 1] = (uint8_t)ny;
            writePos = (writePos + 1) % QUEUE_CELLS;
            ++queued;
        }
    }
    return false;
}

// Walks from the mover's cell down the labels to the destination, taking
// diagonals where both axis cells beside them lie on shortest routes.
void backTrace(Path* path, int sx, int sy, int ox, int oy, bool axisOnly)
{
    const int16_t* grid = state->grid;
    int nDirs = axisOnly ? 4 : 8;
    int mx = sx;
    int my = sy;
    int d = grid[my * GRID + mx];
    if (d == 1) {
        path->append((float)sx, (float)sy, 0);
        return;
    }
    int accept1 = d - 1;
    int accept2 = (!axisOnly && d - 1 > 1) ? d - 2 : -1;
    int h = -1;
    for (;;) {
        int cSid = gridSid(mx, my);
        int bits = 0;
        int bestValue = 9999;
        int best = -1;
        for (int k = 0; k < nDirs; ++k) {
            int dir = searchOrder[k];
            int nx = mx + stepDX[dir];
            int ny = my + stepDY[dir];
            if (nx < 0 || ny < 0 || nx >= GRID || ny >= GRID)
                continue;
            int label = grid[ny * GRID + nx];
            if (label == 0 || (label != accept1 && label != accept2))
                continue;
            int nextSid = gridSid(nx, ny);
            if (nextSid == 0) {
                PATH_CHECK(nextSid, "nextSid");
                continue;
            }
            bool diagonal = (dir & 1) != 0;
            if (diagonal && (bits & requiredAxisBits[dir]) != requiredAxisBits[dir])
                continue;
            if (!connects(cSid, nextSid, dir))
                continue;
            bits |= 1 << dir;
            int score = diagonal ? (dir == h ? 0 : 5) : (dir == h ? 10 : 15);
            if (besideBuilding(nextSid))
                score += 30;
            if (score < bestValue) {
                bestValue = score;
                best = dir;
            }
        }
        if (bestValue == 9999) {
            PATH_CHECK(bestValue != 9999, "bestValue != 9999");
            break;
        }
        int g = best;
        if (g != h) {
            if (h != -1)
                path->append((float)mx, (float)my, h);
            path->append((float)mx, (float)my, g);
            h = g;
        }
        mx += stepDX[g];
        my += stepDY[g];
        int u = grid[my * GRID + mx];
        if (u < 2)
            break;
        accept1 = u - 1;
        accept2 = (!axisOnly && u - 1 > 1) ? u - 2 : -1;
    }
    path->append((float)mx, (float)my, h < 0 ? 0 : h);
    PATH_CHECK(mx == ox && my == oy, "mx == sx && my == sy");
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

    double started = FullTime::realTime();
    bool found = flood(dx, dy, sx, sy);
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
