/*
 * Keeps a byte of flags for each board cell, backed by a counter per cell and bit so that
 * overlapping pieces can come and go independently. Adding and removing flags update the counters
 * and the byte together, while the queries read the byte alone. initSpotArray allocates both
 * arrays; before that, queries return their empty answers and changes are ignored.
 */
#include "core/spot.h"

#include <cmath>
#include <cstring>

#include "shell/trace.h"

uint8_t* spot = nullptr;

namespace {

constexpr int CELLS = SPOT_SIZE * SPOT_SIZE;

// Per cell and flag bit: how many pieces standing on the cell contribute
// the bit. The byte in spot is the set of bits whose count is non-zero.
uint16_t (*spotCounts)[8] = nullptr;

int clampSpot(int v)
{
    if (v < 1)
        return 1;
    if (v > 255)
        return 255;
    return v;
}

}  // namespace

void initSpotArray()
{
    // A second call asserts and then just clears the existing arrays, so pointers to spot stay
    // valid.
    if (spot) {
        assertFailed("!spot", __FILE__, __LINE__);
        clearSpotArray();
        return;
    }
    spot = new uint8_t[CELLS];
    spotCounts = new uint16_t[CELLS][8];
    clearSpotArray();
}

void clearSpotArray()
{
    if (!spot)
        return;
    memset(spot, 0, CELLS);
    memset(spotCounts, 0, sizeof(uint16_t) * 8 * CELLS);
}

int spotAt(int x, int y)
{
    if (!spot || x < 0 || y < 0 || x >= SPOT_SIZE || y >= SPOT_SIZE)
        return 0;
    return spot[y * SPOT_SIZE + x];
}

int spotAtPoint(float x, float y)
{
    // Truncation after adding 0.9999 rounds up: 3.0 stays 3 and 3.2 becomes 4.
    return spotAt((int)(x + 0.9999f), (int)(y + 0.9999f));
}

int spotFlagsInRect(int x0, int y0, int x1, int y1)
{
    // Clamping moves outside corners onto the edge: x from 300 to 310 reads column 255. Row 0 and
    // column 0 are not covered.
    x0 = clampSpot(x0);
    y0 = clampSpot(y0);
    x1 = clampSpot(x1);
    y1 = clampSpot(y1);
    if (y1 < y0 || !spot)
        return 0;
    int result = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            result |= spot[y * SPOT_SIZE + x];
    return result;
}

int spotFlagsAndInRect(int x0, int y0, int x1, int y1)
{
    x0 = clampSpot(x0);
    y0 = clampSpot(y0);
    x1 = clampSpot(x1);
    y1 = clampSpot(y1);
    // With x1 < x0 the loop reads no cell, which gives 0xFFFF as well.
    if (y1 < y0 || !spot)
        return 0xFFFF;
    int result = 0xFFFF;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            result &= spot[y * SPOT_SIZE + x];
    return result;
}

void addSpotFlags(int x, int y, int flags)
{
    if (!spot || x < 0 || y < 0 || x >= SPOT_SIZE || y >= SPOT_SIZE || !(flags & 0xFF))
        return;
    int cell = y * SPOT_SIZE + x;
    for (int bit = 0; bit < 8; ++bit)
        if (flags & (1 << bit))
            ++spotCounts[cell][bit];
    spot[cell] |= (uint8_t)flags;
}

void removeSpotFlags(int x, int y, int flags)
{
    if (!spot || x < 0 || y < 0 || x >= SPOT_SIZE || y >= SPOT_SIZE)
        return;
    int cell = y * SPOT_SIZE + x;
    for (int bit = 0; bit < 8; ++bit) {
        if (!(flags & (1 << bit)))
            continue;
        // Stopping at zero keeps an unmatched removal from wrapping the counter to 65535.
        if (spotCounts[cell][bit] > 0)
            --spotCounts[cell][bit];
        // With two bridge pieces on a cell, the first removal leaves a count of 1 and the bit
        // stays; the second clears it.
        if (spotCounts[cell][bit] == 0)
            spot[cell] &= (uint8_t)~(1 << bit);
    }
}
