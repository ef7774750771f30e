/*
 * Holds the built-in canons, grids of cells for territory, bridge and island types, and walks one
 * of them cell by cell at a quarter turn, giving a frame and a board position for each filled
 * cell. begin finds the canon through canonTableOf, picks the starting corner and calls next, so
 * the first cell is ready when it returns. Callers read the fields and call next until remaining
 * is false; next has decodeFrame turn a packed cell into a frame. The tables are built once, on
 * first use, and weightedCanonPick draws a bridge canon from the weights stored in them.
 */
#include "world/CanonDecoder.h"

#include <cmath>
#include <cstring>

#include "core/Squid.h"
#include "core/SquidFinder.h"
#include "shell/trace.h"
#include "world/ChunkMap.h"
#include "world/worldServices.h"

namespace {

// Packs the cell letter into the top byte, the connector into bits 8 to 15 and the variation, as a
// digit character, into the low byte: ('a', 'P', 1) gives 0x61005031. decodeFrame unpacks the same
// layout, so the two must change together.
constexpr uint32_t cellOf(char letter, char connector, int variation)
{
    return ((uint32_t)(uint8_t)letter << 24) | ((uint32_t)(uint8_t)connector << 8) | (uint32_t)('0' + variation);
}
constexpr uint32_t EMPTY_CELL = ((uint32_t)'.' << 8) | '0';

// Cells as text: two characters per cell (connector letter and variation
// digit, ".." empty), cells separated by blanks, rows by " / ".
Canon parseCells(int weight, int width, int height, const char* text)
{
    // The zeroed canon leaves cells past the end of the text at 0, which is not EMPTY_CELL, so a
    // text has to spell out all width * height cells.
    Canon c{};
    c.weight = weight;
    c.width = width;
    c.height = height;
    int n = 0;
    for (const char* p = text; *p && n < CANON_MAX_CELLS;) {
        // Separators are only skipped, and rows come from the width alone. In "J1 .. / B1 K1 / J1
        // .." with width 2, K1 is cell 3, that is column 1 of row 1.
        if (*p == ' ' || *p == '/') {
            ++p;
            continue;
        }
        if (p[0] == '.') {
            c.cells[n++] = EMPTY_CELL;
            p += 2;
            continue;
        }
        c.cells[n++] = cellOf(0, p[0], p[1] - '0');
        p += 2;
    }
    return c;
}

// A territory shape of '#' and '.', rows separated by '/': every filled cell
// is 'P' variation 1 with the letter 'a' + its index in the table.
Canon parseShape(int width, int height, const char* text)
{
    Canon c{};
    c.weight = 1;
    c.width = width;
    c.height = height;
    int n = 0;
    for (const char* p = text; *p && n < CANON_MAX_CELLS; ++p) {
        if (*p == '/')
            continue;
        // The index counts empty cells too: "##/.#/.#" gives its filled cells the letters a, b, d
        // and f.
        c.cells[n] = *p == '#' ? cellOf((char)('a' + n), 'P', 1) : EMPTY_CELL;
        ++n;
    }
    return c;
}

struct Tables {
    Canon territory[TERRITORY_CANONS];
    Canon bridge[BRIDGE_CANONS];
    Canon island[2];
    Canon noIsland[1];
    Canon twoCell[1];
};

// The static is filled on the first call and stays for the life of the program, so pointers into
// it remain valid.
const Tables& tables()
{
    static const Tables t = [] {
        Tables k{};
        // The place in the list is the canon number. Numbers can come from files or peers, so
        // reordering entries would change what an existing number means.
        static const struct {
            int weight, w, h;
            const char* cells;
        } bridges[BRIDGE_CANONS] = {
            {0, 1, 1, "J1"},
            {30, 1, 2, "J1 / J2"},
            {10, 1, 3, "J1 / J1 / J1"},
            {4, 1, 4, "J1 / J1 / J1 / J1"},
            {50, 2, 3, "J1 .. / B1 K1 / J1 .."},
            {10, 2, 4, "J1 .. / B1 K1 / J1 .. / J1 .."},
            {10, 2, 4, "J1 .. / J1 .. / B1 K1 / J1 .."},
            {20, 3, 3, "J1 .. .. / B1 K1 K1 / J1 .. .."},
            {40, 2, 3, "J1 .. / B2 K1 / J1 .."},
            {4, 2, 3, "J1 .. / J1 .. / I1 K2"},
            {4, 2, 3, ".. J1 / .. J1 / K2 H1"},
            {0, 3, 2, "K1 G1 .. / .. I1 K2"},
            {0, 4, 2, "K1 G1 .. .. / .. I1 K2 K1"},
            {2, 2, 4, "J1 .. / J1 .. / J2 .. / I1 K1"},
            {2, 2, 4, ".. J1 / .. J2 / .. J1 / K1 H1"},
            {8, 2, 2, "K2 G1 / .. J1"},
            {2, 3, 3, ".. F1 K1 / .. J1 .. / K1 H1 .."},
            {2, 3, 3, "K1 G1 .. / .. J1 .. / .. I1 K1"},
            {2, 3, 4, ".. F1 K1 / .. J1 .. / .. J1 .. / K1 H1 .."},
            {20, 3, 3, "J1 .. .. / I1 C1 K1 / .. J1 .."},
            {20, 3, 3, "J1 .. .. / I1 C2 K1 / .. J1 .."},
            {40, 3, 3, ".. .. J1 / K1 C1 H1 / .. J1 .."},
            {10, 3, 4, ".. .. J1 / K1 C2 H1 / .. J2 .. / .. J1 .."},
            {10, 3, 4, "J1 .. .. / J1 .. .. / I1 C1 K1 / .. J1 .."},
            {1, 2, 3, "F1 K1 / J1 .. / I1 K1"},
            {5, 3, 3, ".. F1 K1 / K1 D1 .. / .. I1 K1"},
        };
        for (int i = 0; i < BRIDGE_CANONS; ++i)
            k.bridge[i] = parseCells(bridges[i].weight, bridges[i].w, bridges[i].h, bridges[i].cells);

        static const struct {
            int w, h;
            const char* cells;
        } connected[21] = {
            {3, 3, ".. L1 .. / F1 A1 G1 / I1 N1 H1"},
            {3, 3, "F1 G1 .. / B1 A1 G1 / I1 N1 H1"},
            {3, 3, "F1 C1 G1 / B1 A1 D1 / I1 N1 H1"},
            {2, 2, "O1 G1 / .. N1"},
            {3, 1, "O1 K1 M1"},
            {3, 2, "O1 K1 G1 / .. .. N1"},
            {3, 2, "O1 C1 M1 / .. N1 .."},
            {2, 2, "F1 G1 / I1 H1"},
            {3, 2, "O1 G1 .. / .. I1 M1"},
            {3, 2, "O1 C1 G1 / .. I1 H1"},
            {3, 2, "F1 K1 G1 / N1 .. N1"},
            {3, 3, ".. L1 .. / O1 A1 M1 / .. N1 .."},
            {3, 3, "L1 .. .. / I1 G1 .. / .. I1 M1"},
            {3, 3, "F1 K1 G1 / J1 .. J1 / I1 K1 H1"},
            {3, 3, ".. L1 .. / O1 A1 G1 / .. I1 H1"},
            {3, 3, ".. .. L1 / O1 C1 D1 / .. I1 H1"},
            {3, 2, "O1 C1 G1 / .. I1 H1"},
            {3, 3, "F1 K1 G1 / N1 .. J1 / .. .. N1"},
            {3, 2, ".. F1 M1 / O1 H1 .."},
            {3, 3, "L1 .. .. / B1 K1 G1 / N1 .. N1"},
            {3, 3, ".. L1 .. / F1 E1 G1 / N1 .. N1"},
        };
        // These take the first 21 territory numbers. With no cell letter stored, decodeFrame
        // reports letter as 0 - 'a' = -97 for them.
        for (int i = 0; i < 21; ++i) {
            k.territory[i] = parseCells(1, connected[i].w, connected[i].h, connected[i].cells);
            // connected shapes carry no cell letters
        }
        static const struct {
            int w, h;
            const char* shape;
        } plain[TERRITORY_CANONS - 21] = {
            {4, 1, "####"},          {2, 3, "##/.#/.#"},       {2, 3, ".#/##/.#"},       {3, 2, "##./.##"},
            {2, 2, "##/##"},         {5, 1, "#####"},          {4, 2, "####/...#"},      {4, 2, "####/..#."},
            {3, 2, "###/.##"},       {3, 2, "###/#.#"},        {3, 3, "#../###/..#"},    {3, 3, ".#./##./.##"},
            {3, 3, "..#/###/..#"},   {4, 2, "###./..##"},      {3, 3, ".#./###/.#."},    {3, 3, "#../##./.##"},
            {6, 1, "######"},        {5, 2, "#####/....#"},    {5, 2, "#####/...#."},    {5, 2, "#####/..#.."},
            {5, 2, "####./...##"},   {4, 3, "####/...#/...#"}, {4, 2, "####/..##"},      {4, 2, "####/.#.#"},
            {4, 2, "####/#..#"},     {4, 3, "#.../####/...#"}, {4, 3, ".#../####/...#"}, {4, 3, "..#./####/..#."},
            {4, 3, "...#/####/..#."}, {4, 3, "####/..#./..#."}, {4, 2, "####/.##."},     {3, 2, "###/###"},
            {3, 3, "#../###/.##"},   {3, 3, ".#./###/.##"},    {3, 3, "..#/###/.##"},    {4, 2, "###./.###"},
            {3, 3, "#../##./###"},   {3, 3, "###/#.#/..#"},    {4, 2, ".###/##.#"},      {3, 3, "#../###/#.#"},
            {3, 3, ".#./###/#.#"},   {4, 3, "..##/..#./###."}, {4, 3, "###./..##/..#."}, {4, 3, "...#/####/...#"},
            {4, 3, ".#../###./..##"}, {4, 3, "##../.###/...#"}, {4, 3, "##../.##./..##"},
        };
        // Plain shapes follow the connected ones, so canon 21 is plain[0], the row of four.
        for (int i = 21; i < TERRITORY_CANONS; ++i)
            k.territory[i] = parseShape(plain[i - 21].w, plain[i - 21].h, plain[i - 21].shape);
        k.island[0] = parseCells(1, 1, 1, "P1");
        k.island[1] = parseCells(1, 1, 1, "P3");
        k.noIsland[0] = parseCells(1, 3, 3, "F1 C1 G1 / B1 A1 D1 / I1 E1 H1");
        k.twoCell[0] = parseCells(1, 1, 1, "L0");
        return k;
    }();
    return t;
}

// Counts a footprint of zero or less as one cell, so that chunkRect still covers an area.
int footOf(int v) { return v > 0 ? v : 1; }

}  // namespace

// Returns a pointer into the shared tables, which the caller must not free, or null with a count
// of 0 for a type that has no canons. count may be null.
const Canon* canonTableOf(int typeNum, int* count)
{
    const Tables& t = tables();
    int n = 0;
    const Canon* table = nullptr;
    if (typeNum == TYPE_PUZZLE_PIECE) {
        table = t.territory;
        n = TERRITORY_CANONS;
    } else if (typeNum == TYPE_BRIDGE) {
        table = t.bridge;
        n = BRIDGE_CANONS;
    } else if (typeNum == TYPE_ISLAND) {
        table = t.island;
        n = 2;
    } else if (typeNum == TYPE_NO_ISLAND) {
        table = t.noIsland;
        n = 1;
    } else if (isTwoCellCanonType(typeNum)) {
        table = t.twoCell;
        n = 1;
    }
    if (count)
        *count = n;
    return table;
}

// rot counts eighths of a turn and must be even; rot 6 gives three quarter turns, and 8 wraps
// round to none. A type without a table is walked as a single cell whose frame comes from the
// index or the type's default.
void CanonIterator::begin(int aType, int aCanonIndex, int rot, float ox, float oy, bool indexIsFrame)
{
    if (rot & 1)
        assertFailed("(_rot&1) == 0", __FILE__, __LINE__);
    type = aType;
    canonIndex = aCanonIndex;
    quarterTurns = (rot >> 1) & 3;
    originX = ox;
    originY = oy;
    canonIndexIsFrame = indexIsFrame;
    int count = 0;
    const Canon* table = canonTableOf(type, &count);
    canon = nullptr;
    if (table) {
        if (canonIndex >= 0 && canonIndex < count) {
            canon = &table[canonIndex];
        } else {
            // a canon number from a file or a peer that names no canon
            trace(TRACE_ERROR, "Canon %d of type %d does not exist\n", canonIndex, type);
            // The iterator is left finished, so a loop on remaining runs zero times. x and y are
            // not set here, so remaining has to be tested before they are read.
            remaining = false;
            width = height = innerSize = outerSize = 0;
            frame = -1;
            return;
        }
    }
    int w = canon ? canon->width : 1, h = canon ? canon->height : 1;
    // Picks the canon cell that becomes the top left one after turning. A canon 3 wide and 2 high,
    // turned once, starts at column 0, row 1 and is read up each column: (0,1), (0,0), (1,1),
    // (1,0) and so on.
    switch (quarterTurns) {
    case 0: col = 0; row = 0; break;
    case 1: col = 0; row = h - 1; break;
    case 2: col = w - 1; row = h - 1; break;
    default: col = w - 1; row = 0; break;
    }
    bool turned = quarterTurns & 1;
    innerSize = turned ? h : w;
    outerSize = turned ? w : h;
    width = innerSize;
    height = outerSize;
    inner = outer = 0;
    // Must be set before next, which returns at once when remaining is false. A canon with no
    // filled cell ends up finished here.
    remaining = true;
    next();
}

// Answers -1 for an empty cell, which next takes as the sign to go on. Without a canon, the index
// itself is the frame when canonIndexIsFrame is set.
int CanonIterator::decodeFrame()
{
    letter = -97;
    const VeltType& t = typeOf(type);
    if (!canon) {
        if (canonIndexIsFrame) {
            if (0 <= canonIndex && canonIndex < t.numFrames)
                return canonIndex;
            assertFailed("0 <= frame && frame < ::getType(type)->numFrames", __FILE__, __LINE__);
        }
        return t.defaultFrame;
    }
    uint32_t cell = canon->cells[col + row * canon->width];
    int num = (int)(cell >> 24);
    int orientation = (int)((cell >> 8) & 0xFF);
    int variation = (int)(cell & 0xFF) - '0';
    if (!(num == 0 || ('a' <= num && num <= 'z')))
        assertFailed("num==0 || ('a' <= num && num <= 'z')", __FILE__, __LINE__);
    // The empty mark has to be caught before the range check, since '.' is not a connector from
    // 'A' to 'P'.
    if (orientation == '.')
        return -1;
    if (!('A' <= orientation && orientation <= 'P'))
        assertFailed("'A' <= orientation && orientation <= 'P'", __FILE__, __LINE__);
    if (!(0 <= variation && variation <= 10))
        assertFailed("0 <= variation && variation <= 10", __FILE__, __LINE__);
    letter = num - 'a';
    // Turning the cell's position is not enough: the connector letter is turned as well, so that
    // its joined sides still face the same neighbours.
    return t.findFrame(rotateConnectivityLetter(orientation, quarterTurns), 'P', variation);
}

// col and row move through the canon as stored, while inner and outer count cells in the turned
// picture and give the position. Empty cells are passed over, so "##/.#/.#" unturned yields
// offsets (0,0), (1,0), (1,1) and (1,2).
void CanonIterator::next()
{
    static constexpr int innerStep[4][2] = {{1, 0}, {0, -1}, {-1, 0}, {0, 1}};
    static constexpr int outerStep[4][2] = {{0, 1}, {1, 0}, {0, -1}, {-1, 0}};
    if (!remaining)
        return;
    bool turned = quarterTurns & 1;
    // the axis an inner run moves along wraps by the inner size, the other
    // by the outer size
    int colMod = turned ? outerSize : innerSize;
    int rowMod = turned ? innerSize : outerSize;
    do {
        // After a full run the inner axis has wrapped back to its start, so only the outer step is
        // needed to reach the next run.
        if (inner == innerSize) {
            col = (col + outerStep[quarterTurns][0] + colMod) % colMod;
            row = (row + outerStep[quarterTurns][1] + rowMod) % rowMod;
            if (++outer >= outerSize) {
                remaining = false;
                frame = -1;
                return;
            }
            inner = 0;
        }
        frame = decodeFrame();
        x = originX + (float)inner;
        y = originY + (float)outer;
        // Adding the modulus first keeps the value from going negative, as % would keep the minus
        // sign: row 0 stepping by -1 in a height of 2 gives (0 - 1 + 2) % 2 = 1.
        col = (col + innerStep[quarterTurns][0] + colMod) % colMod;
        row = (row + innerStep[quarterTurns][1] + rowMod) % rowMod;
        ++inner;
    } while (frame == -1);
}

// Treats x and y as the centre of the footprint and steps back by half of it each way.
BoardCoord CanonIterator::topLeft() const
{
    const VeltType& t = typeOf(type);
    return BoardCoord{x - (float)t.footX / 2.0f, y - (float)t.footY / 2.0f};
}

BoardRect CanonIterator::bounds() const
{
    const VeltType& t = typeOf(type);
    BoardCoord a{x, y};
    // A footprint wider than one cell puts this corner before a, and one of zero puts it after,
    // hence the sorting below. With x = 10 and footX = 3 the range is 8 to 10.
    BoardCoord b{x + 1.0f - (float)t.footX, y + 1.0f - (float)t.footY};
    BoardCoord lo{std::fmin(a.x, b.x), std::fmin(a.y, b.y)};
    BoardCoord hi{std::fmax(a.x, b.x), std::fmax(a.y, b.y)};
    lo.clampToBoard();
    hi.clampToBoard();
    BoardRect r;
    r.set(lo.x, lo.y, hi.x, hi.y);
    return r;
}

// The rectangle ends at the current cell, cut to whole numbers, and reaches back by the turned
// canon's size times the footprint: x = 10.5 with innerSize 3 and footX 0 gives 7 to 10.
void CanonIterator::chunkRect(int* x0, int* y0, int* x1, int* y1) const
{
    const VeltType& t = typeOf(type);
    *x1 = (int)x;
    *y1 = (int)y;
    *x0 = *x1 - innerSize * footOf(t.footX);
    *y0 = *y1 - outerSize * footOf(t.footY);
}

int CanonIterator::getFrameSequence() const
{
    const VeltType& t = typeOf(type);
    // Also covers the frame of -1 left when the walk has ended, which would otherwise index before
    // the table.
    if (frame < 0 || frame >= t.numFrames || !t.frames)
        return 0;
    return t.frames[frame].sequence;
}

int weightedCanonPick(int r)
{
    static const int total = [] {
        int sum = 0;
        for (int i = 0; i < BRIDGE_CANONS; ++i)
            sum += tables().bridge[i].weight;
        return sum;
    }();
    int s = r % total;
    // The remainder keeps the sign of r, so a negative r is moved up into 0 to total - 1.
    if (s < 0)
        s += total;
    int running = 0;
    for (int i = 0; i < BRIDGE_CANONS; ++i) {
        running += tables().bridge[i].weight;
        // The first canon whose running sum reaches s is taken. For s = 35 the sums go 0, 30, 40,
        // so canon 2 is picked.
        if (running >= s)
            return i;
    }
    return BRIDGE_CANONS;
}
