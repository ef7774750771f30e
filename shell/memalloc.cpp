/*
 * Forwards straight to the C heap, so the malloc, realloc and free rules apply.
 */
#include "shell/memalloc.h"

#include <cstdlib>

void* memAlloc(size_t size) { return malloc(size); }
void memFree(void* p) { free(p); }
void* memRealloc(void* p, size_t size) { return realloc(p, size); }
void noteAllocation() {}
void debugCheckpoint() {}
