/*
 * Keeps connected surfaces labelled with a shared graph number, so that asking whether two places
 * are joined is a comparison of numbers. The number lives in each surface, while the graphs table
 * holds the use mark and surface count of each id. Adding a surface merges the graphs it touches
 * into the biggest, and removing one floods the separated parts into new ids. When the ids run
 * out, newGraph rebuilds the whole table, so numbers read before such a call may be stale
 * afterwards. initGraphs has to run first, as it resets the table and connects these functions to
 * squidServices.
 */
#include "world/graph.h"

#include <vector>

#include "core/Player.h"
#include "core/Squid.h"
#include "core/SquidFinder.h"
#include "core/SquidHash.h"
#include "core/spot.h"
#include "net/state.h"
#include "shell/options.h"
#include "shell/trace.h"
#include "world/connection.h"
#include "world/graphLookup.h"

// When this is 0, adding and removing do nothing and lookups by position give NO_GRAPH.
int graphsEnabled = 1;
// The target id of the latest flood; it may be NO_GRAPH.
int floodGraphId = NO_GRAPH;

namespace {

constexpr int MAX_CONNECTIONS = 64;
constexpr uint16_t NEVER_FREE = 32253;

Graph graphs[GRAPH_RECORDS];
std::vector<uint16_t> floodStack;
// Set while rebuildGraphs runs: newGraph then never starts another one.
bool rebuilding = false;
// Raised by every full rebuild, so a caller can tell that one ran under it.
unsigned rebuildCount = 0;

bool validGraph(int g) { return g >= 0 && g < MAX_GRAPHS; }

bool onBoard(const Squid* s) { return s->x > 0.0f && s->x < 256.0f && s->y > 0.0f && s->y < 256.0f; }

bool isSurface(const Squid* s) { return (s->getTypeFlags() & TYPE_FLAG_SURFACE) != 0; }

// A squid standing on the board: not free, dead, void or contained.
bool onTheBoard(const Squid* s) { return !s->isFree() && !s->isDead() && !s->isVoid() && !s->isContained(); }

bool onBlockedCell(const Squid* s) { return (spotAtPoint(s->x, s->y) & SPOT_BLOCKED) != 0; }

int firstFreeGraph()
{
    for (int i = 0; i < MAX_GRAPHS; ++i)
        if (!graphs[i].inUse) {
            // Cleared before it is marked, so a new graph starts without an old count.
            graphs[i].clear();
            graphs[i].inUse = 1;
            return i;
        }
    return NO_GRAPH;
}

void traceGraphsInUse() { trace(TRACE_GRAPHS, "%d graphs in use\n", countGraphsInUse()); }

// Gives a squid graph a, moving its count from its old graph.
void moveInto(MainSquid* m, int a)
{
    int old = m->getGraphNumber();
    if (old == a)
        return;
    // The test keeps the count from going below 0. A graph emptied here stays marked in use;
    // releasing it is left to the caller.
    if (validGraph(old) && graphs[old].numSurface > 0)
        --graphs[old].numSurface;
    if (validGraph(a))
        ++graphs[a].numSurface;
    m->setGraphNumber(a);
}

bool sameSquidPlace(const Squid* a, const Squid* b) { return a->x == b->x && a->y == b->y; }

// The surfaces that join a squid's graph: those on the ring of cells around
// its footprint (the corners left out) whose connectors meet its own, that
// are neither dead nor on a blocked cell.  A one-cell piece on a whole cell
// has just its four side cells to look at; any other piece asks the finder.
// Squids already in graph `skip` are of no interest to a flood into it.
template <class Visit>
void forEachNeighbour(int sid, Visit visit, int skip = -1)
{
    MainSquid* m = mainSquidAt(sid);
    const VeltType& t = m->getVeltType();
    int cx = (int)m->x, cy = (int)m->y;
    // The limits 1 to 255 keep the four side cells within 0 to 256. A fractional position goes to
    // the finder, since its footprint does not line up with single cells.
    bool oneCell = t.footX == 1 && t.footY == 1 && (float)cx == m->x && (float)cy == m->y && cx >= 1 && cy >= 1 &&
                   cx <= 255 && cy <= 255;
    if (!oneCell) {
        for (NeighborFinder f(sid, NF_RING); f.sid; f.next())
            visit(f.sid);
        return;
    }
    if (spotAt(cx, cy) & SPOT_BLOCKED)
        return;
    static constexpr int sides[4][2] = {{0, -1}, {-1, 0}, {1, 0}, {0, 1}};  // the finder's ring order
    const BoardCoord ref = m->getTopLeft();
    int found[4];
    int n = 0;
    for (const auto& side : sides) {
        int c = sidAtCell(cx + side[0], cy + side[1]);
        if (!c || !isValidSid(c))
            continue;
        Squid* q = squidAt(c);
        // Leaves out the piece itself and anything else at exactly its position.
        if (sameSquidPlace(q, m))
            continue;
        // A larger neighbour can fill more than one side cell, but must be visited once only.
        bool repeat = false;
        for (int i = 0; i < n; ++i)
            repeat |= found[i] == c;
        // skip is applied only on this one-cell path, so a visitor that depends on it must test
        // the graph number itself.
        if (repeat || q->isFree() || q->isForm() || !isSurface(q) ||
            static_cast<MainSquid*>(q)->getGraphNumber() == skip)
            continue;
        // The direction runs from the neighbour to this piece, matching the argument order of
        // connectorsMatch, where the neighbour comes first.
        Direction d = static_cast<MainSquid*>(q)->getTopLeft().directionTo(ref.x, ref.y, 0);
        if (!connectorsMatch(q->getType(), q->frame, m->getType(), m->frame, d) || q->isDead() || onBlockedCell(q))
            continue;
        found[n++] = c;
        visit(c);
    }
}

// One pass of the rebuild; false when a partial rebuild ran out of ids.
bool rebuildPass(bool clearAll)
{
    if (clearAll)
        resetGraphs();
    // s is a temporary graph for the surfaces still to be placed. If A and B are joined and C
    // stands apart, a cleared table gives s = 1 and all three enter it; A's flood takes A and B to
    // 2, C goes to 3, and 1 is released.
    int s = newGraph();
    if (s == NO_GRAPH)
        return false;
    for (int sid = 2; sid < numSquids; ++sid) {
        Squid* q = squidAt(sid);
        if (q->isFree() || q->isForm() || !isSurface(q))
            continue;
        MainSquid* m = static_cast<MainSquid*>(q);
        if (!clearAll && m->getGraphNumber() != NO_GRAPH)
            continue;
        if (!onTheBoard(q) || onBlockedCell(q)) {
            // a cleared table leaves no old number standing
            if (clearAll)
                m->setGraphNumber(NO_GRAPH);
            continue;
        }
        // Set directly instead of through moveInto: after a reset the old number is stale, and if
        // it happened to equal s, moveInto would return without counting the surface.
        m->setGraphNumber(s);
        ++graphs[s].numSurface;
    }
    int leftOut = 0;
    for (int sid = 2; sid < numSquids; ++sid) {
        Squid* q = squidAt(sid);
        // Surfaces reached by an earlier flood have left s and are passed over, so each connected
        // part takes one id.
        if (!onTheBoard(q) || !isSurface(q) || static_cast<MainSquid*>(q)->getGraphNumber() != s)
            continue;
        int g = newGraph();
        if (g == NO_GRAPH) {
            if (!clearAll) {
                // The surfaces still numbered s are put right by the full pass that rebuildGraphs
                // runs after this failure.
                graphs[s].clear();
                return false;
            }
            // Flooding into NO_GRAPH takes the part out of s, whose record is cleared below and
            // may be handed out again.
            leftOut += floodGraph(sid, NO_GRAPH);
            continue;
        }
        floodGraph(sid, g);
    }
    graphs[s].clear();
    if (leftOut)
        trace(TRACE_ERROR, "rebuildGraphs: no graph left for %d surfaces\n", leftOut);
    return true;
}

}  // namespace

void Graph::removeSurface()
{
    // The id becomes free as soon as its last surface leaves.
    if (inUse && numSurface > 0 && --numSurface == 0)
        clear();
}

void Graph::dump() const
{
    // The index comes from the record's address, so this works only for records inside the graphs
    // table.
    int index = (int)(this - graphs);
    trace(TRACE_GENERAL, "graph index: %d numSurface: %d inUse: %d\n", index, numSurface, inUse);
}

void initGraphs()
{
    floodStack.reserve(FLOOD_STACK_SIZE);
    resetGraphs();
    squidServices.addSurfaceToGraphs = addSurfaceToGraphs;
    squidServices.removeSurfaceFromGraphs = removeSurfaceFromGraphs;
    squidServices.refreshGraphsOver = clearGraphsUnder;
    squidServices.releaseGraphNumber = freeGraph;
}

void resetGraphs()
{
    for (Graph& g : graphs)
        g.clear();
    // These marks must follow the clearing loop. They keep id 0 and the NO_GRAPH record from being
    // handed out as new graphs.
    graphs[0].inUse = 1;  // the first new graph is 1
    graphs[NO_GRAPH].numSurface = NEVER_FREE;
    graphs[NO_GRAPH].inUse = NEVER_FREE;
}

int newGraph()
{
    int g = firstFreeGraph();
    if (g != NO_GRAPH || rebuilding)
        return g;
    // Renumbers every surface on the board, so callers holding a graph number compare rebuildCount
    // before and after the call.
    rebuildGraphs(true);
    g = firstFreeGraph();
    if (g == NO_GRAPH)
        assertFailed("false", __FILE__, __LINE__);
    return g;
}

void freeGraph(int graphNum)
{
    if (graphNum == NO_GRAPH)
        return;
    if (!validGraph(graphNum)) {
        assertFailed("graphNum >=0 && graphNum < MAX_GRAPHS", __FILE__, __LINE__);
        return;
    }
    // Only the record is cleared; surfaces that still carry this number are not touched.
    graphs[graphNum].clear();
}

void releaseGraphNumber(int graphNum) { freeGraph(graphNum); }

int countGraphsInUse()
{
    int n = 0;
    for (int i = 0; i < MAX_GRAPHS; ++i)
        if (graphs[i].inUse)
            ++n;
    return n;
}

Graph* graphRecord(int graphNum) { return validGraph(graphNum) ? &graphs[graphNum] : nullptr; }

int graphIdAt(float x, float y)
{
    // Written as a negated range test so that a NaN coordinate is turned away too.
    if (!graphsEnabled || !(x >= 0.0f && y >= 0.0f && x < 256.0f && y < 256.0f))
        return NO_GRAPH;
    // Rounds up to the cell: x = 3.0 looks in cell 3, x = 3.2 in cell 4.
    int sid = sidAtCell((int)(x + 0.9999f), (int)(y + 0.9999f));
    if (!sid || !isValidSid(sid))
        return NO_GRAPH;
    return mainSquidAt(sid)->getGraphNumber();
}

int graphIdOfSquid(int sid)
{
    if (sid == 0)
        return 0;
    if (!isValidSid(sid))
        return NO_GRAPH;
    MainSquid* m = mainSquidAt(sid);
    // A surface answers with its own number, any other squid with the number found at its
    // position.
    if (isSurface(m))
        return graphsEnabled ? m->getGraphNumber() : NO_GRAPH;
    return graphIdAt(m->x, m->y);
}

Graph* graphAt(float x, float y) { return graphRecord(graphIdAt(x, y)); }

Graph* graphOfSquid(int sid) { return graphRecord(graphIdOfSquid(sid)); }

int floodGraph(int sid, int a)
{
    // Depth-first fill with an explicit stack, returning how many surfaces changed graph. A start
    // already in graph a moves nothing and gives 0. The stack is shared, so a flood must not be
    // started from inside another.
    int count = 0;
    floodGraphId = a;
    floodStack.clear();
    floodStack.push_back((uint16_t)sid);
    while (!floodStack.empty()) {
        int s = floodStack.back();
        floodStack.pop_back();
        if (!isValidSid(s))
            continue;
        MainSquid* m = mainSquidAt(s);
        // A surface can be pushed by several neighbours before its turn comes; this test lets it
        // move and count only once.
        if (m->getGraphNumber() == a)
            continue;
        moveInto(m, a);
        ++count;
        forEachNeighbour(
            s,
            [a](int n) {
                if (mainSquidAt(n)->getGraphNumber() != a)
                    floodStack.push_back((uint16_t)n);
            },
            a);
    }
    traceGraphsInUse();
    return count;
}

void addSurfaceToGraphs(int sid)
{
    if (!graphsEnabled || !isValidSid(sid))
        return;
    MainSquid* m = mainSquidAt(sid);
    if (!onBoard(m) || m->isFree() || m->isDead() || m->isVoid())
        return;
    int kept[MAX_CONNECTIONS];
    int keptGraph[MAX_CONNECTIONS];
    int n = 0;
    int biggest = -1;
    forEachNeighbour(sid, [&](int neighbour) {
        int g = mainSquidAt(neighbour)->getGraphNumber();
        if (g == NO_GRAPH || n >= MAX_CONNECTIONS)
            return;
        // One neighbour per graph is enough, since a flood from it reaches the rest of that graph.
        for (int i = 0; i < n; ++i)
            if (keptGraph[i] == g)
                return;
        if (!validGraph(g)) {
            assertFailed("biggestConnection >= 0 && biggestConnection < MAX_GRAPHS", __FILE__, __LINE__);
            return;
        }
        kept[n] = neighbour;
        keptGraph[n] = g;
        // The biggest graph keeps its number so that fewer surfaces are renumbered. Between graph
        // 3 with 40 surfaces and graph 7 with 5, the new piece joins 3, the five are flooded into
        // 3, and 7 is cleared. On a tie the first one found wins.
        if (biggest < 0 || graphs[g].numSurface > graphs[biggest].numSurface)
            biggest = g;
        ++n;
    }, NO_GRAPH);
    if (n > 0) {
        graphs[biggest].inUse = 1;
        moveInto(m, biggest);
        for (int i = 0; i < n; ++i) {
            // Read again because an earlier flood in this loop may have brought this neighbour
            // into the biggest graph already.
            int old = mainSquidAt(kept[i])->getGraphNumber();
            if (old == biggest)
                continue;
            floodGraph(kept[i], biggest);
            if (validGraph(old))
                graphs[old].clear();
        }
    } else {
        unsigned rebuilds = rebuildCount;
        int g = newGraph();
        if (rebuilds != rebuildCount && validGraph(m->getGraphNumber())) {
            // the table was full: the rebuild has placed this surface already
            freeGraph(g);
        } else if (g != NO_GRAPH) {
            if (!graphs[g].inUse)
                assertFailed("g->inUse == true", __FILE__, __LINE__);
            // The flood starts at the new piece and also takes in neighbours that had no graph.
            floodGraph(sid, g);
        }
    }
    traceGraphsInUse();
}

void removeSurfaceFromGraphs(const SurfaceRecord& removed)
{
    if (!graphsEnabled)
        return;
    // The graph is found through the cell, so a cell that leads to no squid ends the call before
    // anything is split.
    int g = graphIdAt(removed.x, removed.y);
    if (!validGraph(g) || !graphs[g].inUse)
        return;
    int found[MAX_CONNECTIONS];
    int n = 0;
    for (NeighborFinder f(removed.x, removed.y, removed.typeNum, removed.frame, NF_RING); f.sid; f.next()) {
        if (n >= MAX_CONNECTIONS) {
            assertFailed("numConnections < MAX_CONNECTIONS", __FILE__, __LINE__);
            break;
        }
        found[n++] = f.sid;
    }
    unsigned rebuilds = rebuildCount;
    for (int i = 0; i < n; ++i) {
        if (!found[i]) {
            assertFailed("floodSid != 0", __FILE__, __LINE__);
            continue;
        }
        // Neighbours that an earlier flood reached are still joined to that part and need no id of
        // their own. With neighbours A, B and C, where A and B connect elsewhere, A's flood takes
        // B along, B is skipped here, and C keeps g.
        if (mainSquidAt(found[i])->getGraphNumber() != g)
            continue;
        bool last = true;
        for (int j = i + 1; j < n && last; ++j)
            last = mainSquidAt(found[j])->getGraphNumber() != g;
        if (last)
            break;  // the last part left keeps g
        int fresh = newGraph();
        if (rebuilds != rebuildCount) {
            freeGraph(fresh);
            return;  // a full rebuild has placed every surface already
        }
        if (fresh != NO_GRAPH)
            floodGraph(found[i], fresh);
    }
    int drop = removed.typeNum == TYPE_FAKE_THREE_BY_THREE_SURFACE ? 9 : 1;
    // Stops at 0, because the unsigned 16-bit count would otherwise wrap: 12 less 9 leaves 3, 5
    // less 9 leaves 0.
    graphs[g].numSurface = (uint16_t)(graphs[g].numSurface > drop ? graphs[g].numSurface - drop : 0);
}

void clearGraphsUnder(int sid)
{
    if (!graphsEnabled || !isValidSid(sid))
        return;
    BoardRect r = mainSquidAt(sid)->getFootprintRect();
    SquidFinder f;
    // The far edges are rounded up so that partly covered cells are searched: an edge at 5.2
    // becomes 6, one at 5.0 stays 5.
    for (f.init((int)r.x0, (int)r.y0, (int)(r.x1 + 0.9999f), (int)(r.y1 + 0.9999f)); f.sid; f.next()) {
        MainSquid* m = mainSquidAt(f.sid);
        // Surfaces whose cell is not blocked keep their graph.
        if (!isSurface(m) || !onBlockedCell(m))
            continue;
        int g = m->getGraphNumber();
        if (g != NO_GRAPH) {
            if (validGraph(g))
                graphs[g].removeSurface();
            m->setGraphNumber(NO_GRAPH);
        }
    }
}

void rebuildGraphs(bool clearAll)
{
    // Only the outermost call lowers the flag, so a nested rebuild cannot let newGraph start
    // another one too early.
    bool outer = !rebuilding;
    rebuilding = true;
    // A partial rebuild that runs out of ids starts again from a cleared
    // table; the cleared one always ends, leaving the parts it has no id
    // for in no graph.
    if (!rebuildPass(clearAll))
        rebuildPass(true);
    // Raised after a partial rebuild as well as a full one.
    ++rebuildCount;
    if (outer)
        rebuilding = false;
}

int surfaceNeighbours(int sid, int* out, int max)
{
    int n = 0;
    if (isValidSid(sid) && !squidAt(sid)->isFree())
        forEachNeighbour(sid, [&](int neighbour) {
            // Neighbours beyond max are dropped, so the result is the number stored, not the
            // number found.
            if (n < max)
                out[n++] = neighbour;
        });
    return n;
}

int graphAllowsBuild(int sid, int playerId)
{
    if (!graphsEnabled || !isValidSid(sid))
        return 0;
    // Player 0 may build on any valid squid, without the owner and producer tests.
    if (playerId == 0)
        return 1;
    MainSquid* m = mainSquidAt(sid);
    int owner = m->getPlayerId();
    if (!inEditorMode && owner != playerId && owner != 0) {
        // The ids are compared with MAX_PLAYERS before they index allianceMatrix. Alliance counts
        // only while superAlly is set.
        bool ally = superAlly && owner < MAX_PLAYERS && playerId > 0 && playerId < MAX_PLAYERS &&
                    allianceMatrix[owner][playerId] != 0;
        if (!ally && !buildOnEnemyBridge)
            return 0;
    }
    // Passing the owner test is not enough: the player also needs a producer for this type at this
    // place.
    return findProducerFor(playerId, m->getType(), m->x, m->y) != 0;
}
