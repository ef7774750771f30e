// The heap of the C-style modules (regular expressions, sockets, lists,
// images, the picture writer).
#pragma once
#include <cstddef>

void* memAlloc(size_t size);
void memFree(void* p);
void* memRealloc(void* p, size_t size);

// Empty hooks: after some allocations, and once per main-loop pass.
void noteAllocation();
void debugCheckpoint();
