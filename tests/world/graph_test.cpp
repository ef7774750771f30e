// Surface graphs: join, merge and split as pieces come and go, the rebuild,
// a randomised board checked against a rebuild and an independent
// connectivity count, a board of 1,000 separate parts, and the path finder
// on the real graphs.
#include "world/graph.h"

#include <numeric>
#include <random>

#include "core/Player.h"
#include "core/SquidFinder.h"
#include "core/path.h"
#include "floodFixture.h"
#include "groundFixture.h"
#include "shell/options.h"
#include "world/connection.h"
#include "world/graphLookup.h"

namespace {

class GraphTest : public GroundTest {
protected:
    void SetUp() override
    {
        GroundTest::SetUp();
        // a gun of 3 by 3 blocks its inner cell
        giveLetterFrames(defineType(TYPE_SUN_CANNON, gEMPLACEMENT, 3, 3));
        giveLetterFrames(defineType(TYPE_WIND_VORTEX, gVORTEX, 1, 1));
    }
    // A row of pieces from x0 to x1 on row y, open east and west.
    static std::vector<int> row(int type, int x0, int x1, int y)
    {
        std::vector<int> sids;
        for (int x = x0; x <= x1; ++x)
            sids.push_back(put(type, x, y, 'K'));
        return sids;
    }
    // Labels every surface by connectivity over neighbouring cells, asked of
    // the connector rules cell pair by cell pair (union-find); -1 for none.
    static std::map<int, int> oracleGroups()
    {
        std::map<int, int> sidsAt;
        std::vector<int> parent(NUM_SQUIDS);
        std::iota(parent.begin(), parent.end(), 0);
        auto find = [&](int a) {
            while (parent[a] != a)
                a = parent[a] = parent[parent[a]];
            return a;
        };
        std::map<int, int> surfaces = surfaceGraphs();
        for (const auto& [sid, g] : surfaces) {
            MainSquid* m = mainSquidAt(sid);
            if (spotAtPoint(m->x, m->y) & SPOT_BLOCKED)
                continue;
            for (int d = 0; d < 8; d += 2) {  // graphs join along sides only
                int other = sidAtCell((int)m->x + dirDX[d], (int)m->y + dirDY[d]);
                if (!other || !surfaces.count(other))
                    continue;
                MainSquid* o = mainSquidAt(other);
                if (spotAtPoint(o->x, o->y) & SPOT_BLOCKED)
                    continue;
                if (connectorsMatch(m->getType(), m->frame, o->getType(), o->frame, d))
                    parent[find(sid)] = find(other);
            }
        }
        std::map<int, int> out;
        for (const auto& [sid, g] : surfaces) {
            MainSquid* m = mainSquidAt(sid);
            out[sid] = (spotAtPoint(m->x, m->y) & SPOT_BLOCKED) ? NO_GRAPH : find(sid);
        }
        return out;
    }
};

TEST_F(GraphTest, RecordsAndLookups)
{
    resetGraphs();
    EXPECT_EQ(newGraph(), 1);
    EXPECT_EQ(newGraph(), 2);
    EXPECT_EQ(countGraphsInUse(), 3);  // record 0 is always in use
    freeGraph(1);
    EXPECT_EQ(newGraph(), 1);
    freeGraph(NO_GRAPH);
    EXPECT_TRUE(reports().empty());
    freeGraph(251);
    EXPECT_TRUE(reported("graphNum >=0 && graphNum < MAX_GRAPHS"));
    EXPECT_EQ(graphRecord(NO_GRAPH), nullptr);

    int sid = put(TYPE_ISLE, 50, 60, 'A');
    int g = graphOf(sid);
    EXPECT_NE(g, NO_GRAPH);
    EXPECT_EQ(graphIdAt(50.0f, 60.0f), g);
    EXPECT_EQ(graphIdAt(49.2f, 59.5f), g);  // rounded up to the cell
    EXPECT_EQ(graphIdAt(51.0f, 60.0f), NO_GRAPH);
    EXPECT_EQ(graphIdAt(-0.5f, 60.0f), NO_GRAPH);
    EXPECT_EQ(graphIdAt(50.0f, 300.0f), NO_GRAPH);
    EXPECT_EQ(graphAt(50.0f, 60.0f), graphRecord(g));
    EXPECT_EQ(graphAt(51.0f, 60.0f), nullptr);
    EXPECT_EQ(graphIdOfSquid(0), 0);
    EXPECT_EQ(graphIdOfSquid(sid), g);
    EXPECT_EQ(graphOfSquid(sid), graphRecord(g));
    int vortex = put(TYPE_WIND_VORTEX, 50, 60, 'P');  // not a surface: the graph under it
    EXPECT_EQ(graphIdOfSquid(vortex), g);
    graphsEnabled = 0;
    EXPECT_EQ(graphIdAt(50.0f, 60.0f), NO_GRAPH);
    EXPECT_EQ(graphIdOfSquid(sid), NO_GRAPH);
    graphsEnabled = 1;

    clearTrace();
    graphRecord(g)->dump();
    EXPECT_NE(traced().find("graph index: " + std::to_string(g) + " numSurface: 1 inUse: 1"), std::string::npos);
    Graph* r = graphRecord(g);
    r->removeSurface();
    EXPECT_EQ(r->inUse, 0);  // emptied and cleared
}

TEST_F(GraphTest, NewSurfaceJoinsTheBiggestNeighbourGraph)
{
    std::vector<int> ten = row(TYPE_BRIDGE, 10, 19, 20);
    std::vector<int> three = row(TYPE_BRIDGE, 21, 23, 20);
    int big = graphOf(ten[0]), small = graphOf(three[0]);
    ASSERT_NE(big, small);
    EXPECT_EQ(graphRecord(big)->numSurface, 10);
    EXPECT_EQ(graphRecord(small)->numSurface, 3);
    int between = put(TYPE_BRIDGE, 20, 20, 'K');
    for (int sid : three)
        EXPECT_EQ(graphOf(sid), big);
    EXPECT_EQ(graphOf(between), big);
    EXPECT_EQ(graphRecord(big)->numSurface, 14);
    EXPECT_EQ(graphRecord(small)->inUse, 0);
    EXPECT_EQ(newGraph(), small);  // the freed record is handed out again

    // a piece whose letters do not open towards its neighbours starts a graph of its own
    int closed = put(TYPE_BRIDGE, 10, 21, 'K');
    EXPECT_NE(graphOf(closed), big);
    // diagonal neighbours never join: the ring around a piece leaves out its corners
    int a = put(TYPE_ISLE, 40, 40, 'A', 'A'), b = put(TYPE_ISLE, 41, 41, 'A', 'A');
    EXPECT_NE(graphOf(a), graphOf(b));
    // a bridge reaches into island ground whatever its letters
    int ground = put(TYPE_ISLE, 24, 20, 'P');
    EXPECT_EQ(graphOf(ground), big);
    EXPECT_TRUE(countsMatch(surfaceGraphs()));
    EXPECT_TRUE(reports().empty());
}

TEST_F(GraphTest, RemovingTheMiddleOfThreeSplitsTheGraph)
{
    std::vector<int> line = row(TYPE_BRIDGE, 30, 32, 25);
    int g = graphOf(line[0]);
    removePiece(line[1]);
    int left = graphOf(line[0]), right = graphOf(line[2]);
    EXPECT_NE(left, right);
    EXPECT_TRUE(left == g || right == g) << left << " " << right << " old " << g;
    EXPECT_TRUE(countsMatch(surfaceGraphs()));
    EXPECT_EQ(graphRecord(left)->numSurface, 1);
    EXPECT_EQ(graphRecord(right)->numSurface, 1);

    // removing an end leaves the rest together
    std::vector<int> more = row(TYPE_BRIDGE, 40, 44, 25);
    removePiece(more[0]);
    for (int i = 2; i < 5; ++i)
        EXPECT_EQ(graphOf(more[i]), graphOf(more[1]));
    EXPECT_TRUE(countsMatch(surfaceGraphs()));

    // a removed piece with ground on four sides: the four arms become four graphs
    int centre = put(TYPE_ISLE, 60, 60, 'A');
    int arms[4] = {put(TYPE_ISLE, 60, 59, 'L'), put(TYPE_ISLE, 61, 60, 'M'), put(TYPE_ISLE, 60, 61, 'N'),
                   put(TYPE_ISLE, 59, 60, 'O')};
    for (int arm : arms)
        EXPECT_EQ(graphOf(arm), graphOf(centre));
    removePiece(centre);
    std::set<int> graphs;
    for (int arm : arms)
        graphs.insert(graphOf(arm));
    EXPECT_EQ(graphs.size(), 4u);
    EXPECT_TRUE(countsMatch(surfaceGraphs()));
    EXPECT_TRUE(reports().empty());
}

TEST_F(GraphTest, ASurfaceOffTheBoardKeepsNoOldNumberThroughARebuild)
{
    // the lifted piece's old number is one the rebuild hands to the other row
    std::vector<int> other = row(TYPE_BRIDGE, 30, 33, 40);
    std::vector<int> line = row(TYPE_BRIDGE, 30, 34, 25);
    MainSquid* lifted = mainSquidAt(line[4]);
    lifted->unpop(0);
    rebuildGraphs(true);
    EXPECT_EQ(lifted->getGraphNumber(), NO_GRAPH);
    // put back, it joins its old neighbours and every count stays exact
    lifted->pop(pfFIRST_POP | pfDONT_TRANSMIT);
    EXPECT_EQ(graphOf(line[4]), graphOf(line[0]));
    EXPECT_NE(graphOf(line[0]), graphOf(other[0]));
    EXPECT_TRUE(countsMatch(surfaceGraphs()));
    EXPECT_EQ(graphRecord(graphOf(line[0]))->numSurface, 5);
    EXPECT_EQ(graphRecord(graphOf(other[0]))->numSurface, 4);
    EXPECT_TRUE(reports().empty());
}

TEST_F(GraphTest, BlockedCellsStayOutOfEveryGraph)
{
    // a 3 by 3 block of ground under a gun whose inner cell is blocked
    for (int y = 10; y <= 12; ++y)
        for (int x = 10; x <= 12; ++x)
            put(TYPE_ISLE, x, y, 'A');
    int inner = sidAtCell(11, 11);
    int g = graphOf(inner);
    EXPECT_EQ(graphRecord(g)->numSurface, 9);
    int gun = put(TYPE_SUN_CANNON, 12, 12, 'P');
    ASSERT_TRUE(spotAt(11, 11) & SPOT_BLOCKED);
    EXPECT_EQ(graphOf(inner), NO_GRAPH);  // cleared under the new piece
    EXPECT_EQ(graphRecord(g)->numSurface, 8);

    // a surface popped onto the blocked cell is left out by every rebuild
    int late = put(TYPE_BRIDGE, 11, 11, 'A');
    for (bool clearAll : {true, false, true}) {
        rebuildGraphs(clearAll);
        EXPECT_EQ(graphOf(inner), NO_GRAPH) << clearAll;
        EXPECT_EQ(graphOf(late), NO_GRAPH) << clearAll;
        std::set<int> ring;
        for (int y = 10; y <= 12; ++y)
            for (int x = 10; x <= 12; ++x)
                if (x != 11 || y != 11)
                    ring.insert(graphOf(sidAtCell(x, y)));
        EXPECT_EQ(ring.size(), 1u);
        EXPECT_NE(*ring.begin(), NO_GRAPH);
    }
    std::map<int, int> now = surfaceGraphs();
    EXPECT_TRUE(countsMatch(now));
    EXPECT_TRUE(samePartition(now, oracleGroups()));
    for (const auto& [sid, g] : now) {
        int mine[64];
        int n = surfaceNeighbours(sid, mine, 64);
        std::vector<int> ring;
        for (NeighborFinder f(sid, NF_RING); f.sid; f.next())
            ring.push_back(f.sid);
        EXPECT_EQ(std::vector<int>(mine, mine + n), ring) << "sid " << sid;
    }

    // when the gun goes, the ground under it rejoins: the cleared tiles come
    // back and the ones still in the graph are not counted twice
    removePiece(late);
    removePiece(gun);
    EXPECT_FALSE(spotAt(11, 11) & SPOT_BLOCKED);
    EXPECT_EQ(graphOf(inner), graphOf(sidAtCell(10, 10)));
    now = surfaceGraphs();
    EXPECT_TRUE(countsMatch(now));
    EXPECT_EQ(graphRecord(graphOf(inner))->numSurface, 9);
    EXPECT_TRUE(reports().empty());
}

TEST_F(GraphTest, IncrementalGraphsEqualAFullRebuild)
{
    constexpr int X0 = 40, Y0 = 40, SIZE = 14;
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        std::vector<int> pieces;
        for (int step = 1; step <= 700; ++step) {
            bool add = pieces.empty() || rng() % 100 < 62;
            if (add) {
                int x = X0 + (int)(rng() % SIZE), y = Y0 + (int)(rng() % SIZE);
                if (sidAtCell(x, y))
                    continue;
                int type = rng() % 3 ? TYPE_ISLE : TYPE_BRIDGE;
                char letter = connectivityLetter((int)(rng() % 16));
                if (rng() % 3 == 0)
                    letter = 'A';
                char orientation = rng() % 4 == 0 ? 'A' : 'P';
                pieces.push_back(put(type, x, y, letter, orientation));
            } else {
                size_t i = rng() % pieces.size();
                removePiece(pieces[i]);
                pieces.erase(pieces.begin() + (long)i);
            }
            if (step % 50)
                continue;
            std::map<int, int> incremental = surfaceGraphs();
            // the graphs' own neighbour walk finds what the ring finder finds
            for (const auto& [sid, g] : incremental) {
                int mine[64];
                int n = surfaceNeighbours(sid, mine, 64);
                std::vector<int> ring;
                for (NeighborFinder f(sid, NF_RING); f.sid; f.next())
                    ring.push_back(f.sid);
                ASSERT_EQ(std::vector<int>(mine, mine + n), ring) << "sid " << sid << " step " << step;
            }
            ASSERT_TRUE(countsMatch(incremental)) << "step " << step;
            ASSERT_TRUE(samePartition(incremental, oracleGroups())) << "step " << step;
            rebuildGraphs(true);
            std::map<int, int> rebuilt = surfaceGraphs();
            ASSERT_TRUE(samePartition(incremental, rebuilt)) << "step " << step;
            ASSERT_TRUE(countsMatch(rebuilt)) << "step " << step;
        }
        for (int sid : pieces)
            removePiece(sid);
        EXPECT_TRUE(surfaceGraphs().empty());
    }
    EXPECT_TRUE(reports().empty());
}

TEST_F(GraphTest, AThousandSeparatePartsRebuildWithoutEndlessRecursion)
{
    // 1,000 single tiles that touch nothing, popped while graphs are off
    graphsEnabled = 0;
    std::vector<int> parts;
    for (int i = 0; i < 1000; ++i)
        parts.push_back(put(TYPE_ISLE, 5 + (i % 40) * 6, 5 + (i / 40) * 9, 'P'));
    for (int sid : parts)
        mainSquidAt(sid)->setGraphNumber(NO_GRAPH);
    graphsEnabled = 1;
    clearTrace();
    rebuildGraphs(true);
    auto tally = [&](int* inGraphs) {
        std::set<int> seen;
        int none = 0;
        for (int sid : parts) {
            int g = graphOf(sid);
            if (g == NO_GRAPH) {
                ++none;
                continue;
            }
            EXPECT_TRUE(seen.insert(g).second) << "graph " << g << " holds two separate parts";
            EXPECT_EQ(graphRecord(g)->numSurface, 1);
        }
        *inGraphs = (int)seen.size();
        return none;
    };
    int inGraphs = 0;
    // every id but record 0 and the scratch record holds one part; the rest wait in no graph
    EXPECT_EQ(tally(&inGraphs), 1000 - (MAX_GRAPHS - 2));
    EXPECT_EQ(inGraphs, MAX_GRAPHS - 2);
    EXPECT_NE(traced().find("rebuildGraphs: no graph left for 751 surfaces"), std::string::npos);
    EXPECT_TRUE(reports().empty());

    // new parts on a full table: each one rebuilds once and then gets the freed id
    for (int i = 0; i < 5; ++i) {
        int sid = put(TYPE_ISLE, 250, 5 + i * 9, 'P');
        parts.push_back(sid);
        EXPECT_NE(graphOf(sid), NO_GRAPH);
    }
    tally(&inGraphs);
    EXPECT_EQ(countGraphsInUse(), MAX_GRAPHS);
    // a graph that loses its last part frees its id again
    int g = graphOf(parts.back());
    removePiece(parts.back());
    parts.pop_back();
    EXPECT_EQ(graphRecord(g)->numSurface, 0);
    EXPECT_TRUE(reports().empty());
}

TEST_F(GraphTest, GraphsOfTheFloodFixtureAreItsConnectedPieces)
{
    std::vector<FloodGrid> grids = floodFixture();
    ASSERT_FALSE(grids.empty());
    const FloodGrid& g = grids[0];
    std::map<int, int> expected;
    for (int y = 0; y < g.size; ++y)
        for (int x = 0; x < g.size; ++x)
            if (g.letters[(size_t)y][(size_t)x] != '.') {
                int sid = put(TYPE_ISLE, g.originX + x, g.originY + y, g.letters[(size_t)y][(size_t)x]);
                expected[sid] = g.expected[(size_t)y][(size_t)x];
            }
    std::map<int, int> incremental = surfaceGraphs();
    EXPECT_TRUE(samePartition(incremental, expected));
    EXPECT_TRUE(countsMatch(incremental));
    rebuildGraphs(true);
    EXPECT_TRUE(samePartition(surfaceGraphs(), expected));
    EXPECT_TRUE(reports().empty());
}

TEST_F(GraphTest, PathFinderWalksTheRealGraphs)
{
    // two 4 by 4 islands and a bridge of three pieces between them
    auto island = [](int x0, int y0) {
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                int m = (y > 0 ? 1 : 0) | (x < 3 ? 2 : 0) | (y < 3 ? 4 : 0) | (x > 0 ? 8 : 0);
                put(TYPE_ISLE, x0 + x, y0 + y, connectivityLetter(m));
            }
    };
    island(20, 20);
    island(27, 20);
    std::vector<int> bridge = row(TYPE_BRIDGE, 24, 26, 21);
    EXPECT_EQ(graphIdAt(20.0f, 20.0f), graphIdAt(30.0f, 23.0f));
    Path path;
    EXPECT_EQ(bexGo(&path, 20.0f, 20.0f, 30.0f, 23.0f, 0, 0), 1);
    ASSERT_GT(path.nVert, 1);
    EXPECT_EQ(path.v[path.nVert - 1].x, 30.0f);
    EXPECT_EQ(path.v[path.nVert - 1].y, 23.0f);
    bool crossed = false;
    for (int i = 0; i < path.nVert; ++i)
        crossed |= path.v[i].y == 21.0f && path.v[i].x >= 23.0f && path.v[i].x <= 27.0f;
    EXPECT_TRUE(crossed);

    // without the bridge the islands are two graphs and no path joins them
    removePiece(bridge[1]);
    EXPECT_NE(graphIdAt(20.0f, 20.0f), graphIdAt(30.0f, 23.0f));
    path.clear();
    EXPECT_EQ(bexGo(&path, 20.0f, 20.0f, 30.0f, 23.0f, 0, 0), 0);
    EXPECT_FALSE(sameGraphAt(20.0f, 20.0f, 30.0f, 23.0f));
}

TEST_F(GraphTest, BuildingNeedsAProducerOnTheSameGraph)
{
    createPlayers();
    // my two tiles, a neutral bridge and player 2's tile in one graph
    int mine = put(TYPE_ISLE, 70, 70, 'O', 'P', 1);
    int next = put(TYPE_ISLE, 71, 70, 'K', 'P', 1);
    put(TYPE_BRIDGE, 72, 70, 'K');
    int theirs = put(TYPE_ISLE, 73, 70, 'M', 'P', 2);
    int far = put(TYPE_ISLE, 90, 70, 'P', 'P', 1);
    int neutral = put(TYPE_ISLE, 74, 72, 'P', 'P', 0);
    ASSERT_EQ(graphOf(theirs), graphOf(mine));
    EXPECT_EQ(graphAllowsBuild(mine, 0), 1);
    EXPECT_EQ(graphAllowsBuild(mine, 1), 0);  // no producer yet
    int vortex = put(TYPE_WIND_VORTEX, 70, 70, 'P', 'P', 1);
    addProducer(1, vortex);
    EXPECT_EQ(graphAllowsBuild(next, 1), 1);
    EXPECT_EQ(graphAllowsBuild(far, 1), 0);      // another graph
    EXPECT_EQ(graphAllowsBuild(neutral, 1), 0);  // nobody's, but no producer there
    struct Case {
        int superAlly, allied, onEnemyBridge, editor, expected;
    } cases[] = {
        {0, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {1, 0, 0, 0, 0}, {1, 1, 0, 0, 1}, {0, 0, 1, 0, 1}, {0, 0, 0, 1, 1},
    };
    for (const Case& c : cases) {
        superAlly = c.superAlly;
        allianceMatrix[2][1] = c.allied;
        buildOnEnemyBridge = c.onEnemyBridge;
        inEditorMode = c.editor;
        EXPECT_EQ(graphAllowsBuild(theirs, 1), c.expected)
            << c.superAlly << c.allied << c.onEnemyBridge << c.editor;
    }
    superAlly = 1;
    allianceMatrix[2][1] = 0;
    buildOnEnemyBridge = 0;
    inEditorMode = 0;
    graphsEnabled = 0;
    EXPECT_EQ(graphAllowsBuild(next, 1), 0);
    graphsEnabled = 1;
    removeProducer(1, vortex);
}

}  // namespace
