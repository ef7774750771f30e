#include "world/graph.h"

int graphsEnabled = 1;
int floodGraphId = NO_GRAPH;

void initGraphs() {}
