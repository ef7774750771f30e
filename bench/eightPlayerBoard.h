// The board the busy benchmarks share: 8 logged-in players, each with a
// fort of one 2 × 2 home territory, its home island, 6,500 Vorm Power and
// its priest, on a fresh squid world with the world's classes installed.
#pragma once
#include "core/BoardCoord.h"

struct BoardRect;

// The data set the benchmarks read (QM_DATA_DIR, else "d").
const char* benchDataDir();
// The territory canon of a w × h block of whole cells; -1 when none.
int canonOfSize(int w, int h);
// The free cell nearest the rectangle's middle where the type can stand.
BoardCoord placeOn(const BoardRect& r, int type, int player);
// Builds the board on the loaded types (the guns' classes too when asked);
// false when an island could not be made.
bool buildEightPlayerBoard(bool withGuns);
// Forgets every squid class a board installed: a benchmark after it makes
// plain squids again, as at start-up.
void clearWorldClasses();
// Takes the board away again: brains, processes, squids, islands, forts,
// the world's classes and the battle flags, as a fresh program has them.
void tearDownEightPlayerBoard();
