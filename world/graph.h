// Island surface graphs: every connected piece of walkable ground (island
// tiles, bridges, the noIsland surface and the other surface types) is a
// graph with a small number kept in each surface squid.  Two points are
// reachable on foot only when their surfaces carry the same number.  Graphs
// follow the board incrementally: a new surface joins or merges the graphs
// around it, a removed one may split its graph.
#pragma once
#include <cstdint>

struct SurfaceRecord;

constexpr int MAX_GRAPHS = 251;  // ids 0..250 can be handed out
constexpr int NO_GRAPH = 254;    // in no graph
constexpr int GRAPH_RECORDS = 255;
constexpr int FLOOD_STACK_SIZE = 4096;  // the flood stack's first size; it grows
constexpr int TRACE_GRAPHS = 32;

struct Graph {
    uint16_t numSurface;
    uint16_t inUse;
    uint16_t unused;
    void clear() { numSurface = inUse = unused = 0; }
    // One surface fewer; an emptied graph is cleared.
    void removeSurface();
    void dump() const;
};

// Graphs are on while this is set (every frame); lookups answer 254 while off.
extern int graphsEnabled;
// The graph a flood is filling (the developer overlay marks it).
extern int floodGraphId;

// Start-up: the records, reset, and the world's graph services installed.
void initGraphs();
void resetGraphs();
// A free graph id, cleared and in use; NO_GRAPH when none is left even
// after a full rebuild.
int newGraph();
void freeGraph(int graphNum);
int countGraphsInUse();
// The record of an id, or null for NO_GRAPH and ids out of range.
Graph* graphRecord(int graphNum);

int graphIdAt(float x, float y);
int graphIdOfSquid(int sid);

void addSurfaceToGraphs(int sid);
// Moves the squid and every surface connected to it into graph a; answers
// the number moved.
int floodGraph(int sid, int a);
void removeSurfaceFromGraphs(const SurfaceRecord& removed);
// Surfaces on blocked cells under a new piece leave their graphs.
void clearGraphsUnder(int sid);
void rebuildGraphs(bool clearAll);
// May the player build the squid's type at its place (a producer of the
// player on the same graph)?
int graphAllowsBuild(int sid, int playerId);

// The surfaces that join a squid's graph (at most max of them, in the order
// of the ring around its footprint); answers their number.
int surfaceNeighbours(int sid, int* out, int max);

// freeGraph under the name the squid hooks know it by.
void releaseGraphNumber(int graphNum);
