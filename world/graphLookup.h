// The graph records under a board point and of a squid (null for none).
// Apart from graph.h: the path finder keeps a helper of the same name.
#pragma once

#include "world/graph.h"

Graph* graphAt(float x, float y);
Graph* graphOfSquid(int sid);
