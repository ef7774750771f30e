// Island surface graphs.
#pragma once

constexpr int NO_GRAPH = 254;

extern int graphsEnabled;
extern int floodGraphId;

// Empties the table of island surface graphs.
void initGraphs();
