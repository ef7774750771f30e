// The canon decoder: every canon at every rotation against placements
// turned independently (numpy's rot90, fixture), the iterator's edge cases
// and the weighted pick.
#include "world/CanonDecoder.h"

#include <fstream>
#include <sstream>
#include <string>

#include "groundFixture.h"
#include "shell/trace.h"
#include "world/worldServices.h"

// Turns the cells a canon iterator yields into text and compares them with rows stored on disk.
// The comparison runs through placedRows twice: over invented types with a regular frame table,
// and over the type files, loaded once for their suite. The remaining tests drive the iterator
// directly at its limits and check the weighted pick over one full cycle. Assertion reports count
// as results too, so the data set suite swaps in the hook declared here to collect them and puts
// the old one back afterwards.
extern void (*assertDialogHook)(const char* caption, const char* message, const char* report);

namespace {

// Variants 0 to 10 for each letter. placedRows writes a variant as one character counted from '0',
// so variant 10 would appear as ':'.
constexpr int VARIANTS = 11;

// One fixture line. In rows, '/' separates board rows and a space separates cells. The iterator
// takes twice quarterTurns as its rotation.
struct Placement {
    std::string table;
    int index, quarterTurns, width, height;
    std::string rows;
};

// A file that cannot be opened gives an empty list rather than an error; the size check in
// EveryCanonTurnsAsTheFixture turns that into a failure.
std::vector<Placement> fixturePlacements()
{
    std::vector<Placement> out;
    std::ifstream in(QM_TEST_DATA_DIR "/world/canon_rotations.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream s(line);
        Placement p;
        s >> p.table >> p.index >> p.quarterTurns >> p.width >> p.height;
        // The cells are separated by spaces, so the rest of the line is read whole; std::ws first
        // drops the gap after the height, which would otherwise lead the text.
        std::getline(s >> std::ws, p.rows);
        out.push_back(p);
    }
    return out;
}

int typeOfTable(const std::string& table)
{
    if (table == "territory")
        return TYPE_PUZZLE_PIECE;
    if (table == "bridge")
        return TYPE_BRIDGE;
    if (table == "island")
        return TYPE_ISLAND;
    if (table == "noIsland")
        return TYPE_NO_ISLAND;
    return TYPE_RAIN_CANNON;
}

// The cells the iterator yields, as the fixture writes them; "" when they
// do not come row by row, left to right.
std::string placedRows(int type, int canon, int rot, float ox, float oy, int* w, int* h)
{
    CanonIterator it;
    it.begin(type, canon, rot, ox, oy, false);
    *w = it.width;
    *h = it.height;
    // Cells the iterator skips keep the three dots, as wide as the letter, sequence and variant of
    // a filled cell.
    std::vector<std::string> cells((size_t)(it.width * it.height), "...");
    int last = -1;
    const VeltType& t = typeOf(type);
    for (; it.remaining; it.next()) {
        int dx = (int)(it.x - ox), dy = (int)(it.y - oy);
        int at = dy * it.width + dx;
        // The range test also guards the write into cells below. Since the position must grow
        // strictly, a repeated cell fails just like one out of order: in a grid 3 wide, offset
        // (1,1) is position 4, and the next cell must be 5 or more.
        if (dx < 0 || dy < 0 || dx >= it.width || dy >= it.height || at <= last)
            return "";
        last = at;
        const FrameDescriptor& f = t.frames[it.frame];
        std::string token;
        token += it.letter < 0 ? '-' : (char)('a' + it.letter);
        token += f.sequence;
        token += (char)('0' + f.variant);
        cells[(size_t)at] = token;
        EXPECT_EQ(it.getFrameSequence(), f.sequence);
    }
    std::string rows;
    for (int y = 0; y < *h; ++y) {
        if (y)
            rows += '/';
        for (int x = 0; x < *w; ++x) {
            if (x)
                rows += ' ';
            rows += cells[(size_t)(y * *w + x)];
        }
    }
    return rows;
}

class CanonTest : public GroundTest {
protected:
    void SetUp() override
    {
        GroundTest::SetUp();
        for (int type : {(int)TYPE_PUZZLE_PIECE, (int)TYPE_BRIDGE, (int)TYPE_ISLAND, (int)TYPE_NO_ISLAND,
                         (int)TYPE_RAIN_CANNON, (int)TYPE_WIND_ARCHER}) {
            VeltType& t = defineType(type, type == TYPE_BRIDGE ? (uint32_t)gBRIDGE : 0u, 1, 1);
            // The table is replaced whole, so the old array is released first and numFrames must
            // match the new length. A frame's index is mask * 11 + variant, so mask 5 with variant
            // 2 is frame 57.
            delete[] t.frames;
            t.numFrames = 16 * VARIANTS;
            t.frames = new FrameDescriptor[16 * VARIANTS];
            for (int m = 0; m < 16; ++m)
                for (int v = 0; v < VARIANTS; ++v)
                    t.frames[m * VARIANTS + v] = {connectivityLetter(m), 'P', (uint8_t)v, 0};
            t.computeSequences();
        }
    }
};

TEST_F(CanonTest, EveryCanonTurnsAsTheFixture)
{
    std::vector<Placement> fixture = fixturePlacements();
    // 98 canons at four turns make 392 placements. Without this check a missing or shortened file
    // would pass by looping over too little.
    ASSERT_EQ(fixture.size(), (size_t)((68 + 26 + 2 + 1 + 1) * 4));
    for (const Placement& p : fixture) {
        int w = 0, h = 0;
        std::string rows = placedRows(typeOfTable(p.table), p.index, p.quarterTurns * 2, 30.0f, 40.0f, &w, &h);
        EXPECT_EQ(rows, p.rows) << p.table << " " << p.index << " turned " << p.quarterTurns;
        EXPECT_EQ(w, p.width) << p.table << " " << p.index;
        EXPECT_EQ(h, p.height) << p.table << " " << p.index;
    }
    EXPECT_TRUE(reports().empty());
}

TEST_F(CanonTest, OneCellCanonsAndTheTwoCellFacings)
{
    // Indexed by quarter turn: rotation 4 is entry 2, 'N'.
    const char facing[4] = {'L', 'M', 'N', 'O'};
    for (int type : {(int)TYPE_RAIN_CANNON, (int)TYPE_WIND_ARCHER}) {
        for (int rot = 0; rot < 8; rot += 2) {
            CanonIterator it;
            it.begin(type, 0, rot, 12.0f, 7.0f, false);
            ASSERT_TRUE(it.remaining);
            EXPECT_EQ(it.x, 12.0f);
            EXPECT_EQ(it.y, 7.0f);
            const FrameDescriptor& f = typeOf(type).frames[it.frame];
            EXPECT_EQ(f.sequence, facing[rot / 2]);
            EXPECT_EQ(f.orientation, 'P');
            EXPECT_EQ(f.variant, 0);
            it.next();
            EXPECT_FALSE(it.remaining);
        }
    }
    EXPECT_TRUE(reports().empty());
}

TEST_F(CanonTest, OddRotationAndTypesWithoutCanon)
{
    // an odd rotation is reported and taken as rot / 2 rounded down
    CanonIterator it;
    // 3 / 2 is 1, so the result matches rotation 2, whose letter is 'M'.
    it.begin(TYPE_RAIN_CANNON, 0, 3, 5.0f, 5.0f, false);
    EXPECT_TRUE(reported("(_rot&1) == 0"));
    EXPECT_EQ(typeOf(TYPE_RAIN_CANNON).frames[it.frame].sequence, 'M');

    // one cell with the default frame, or the index as the frame on request
    clearTrace();
    VeltType& gun = defineType(TYPE_SUN_CANNON, gEMPLACEMENT, 2, 2);
    giveLetterFrames(gun);
    gun.defaultFrame = 5;
    int cells = 0;
    // For this type neither index 9 nor rotation 4 changes the outcome: the default frame is used.
    for (it.begin(TYPE_SUN_CANNON, 9, 4, 20.0f, 21.0f, false); it.remaining; it.next()) {
        ++cells;
        EXPECT_EQ(it.frame, 5);
        // In ASCII, -97 is 0 - 'a'. placedRows shows any negative letter as '-'.
        EXPECT_EQ(it.letter, -97);
        EXPECT_EQ(it.x, 20.0f);
    }
    EXPECT_EQ(cells, 1);
    it.begin(TYPE_SUN_CANNON, 9, 0, 20.0f, 21.0f, true);
    EXPECT_EQ(it.frame, 9);
    EXPECT_TRUE(reports().empty());
    // A requested frame beyond the table is reported, and the default frame 5 takes its place.
    it.begin(TYPE_SUN_CANNON, 40, 0, 20.0f, 21.0f, true);
    EXPECT_TRUE(reported("0 <= frame && frame < ::getType(type)->numFrames"));
    EXPECT_EQ(it.frame, 5);

    // the footprint helpers of the current cell
    BoardCoord tl = it.topLeft();
    // The position is the lower right cell of the 2 by 2 footprint: 20 - 2 + 1 = 19 and 21 - 2 + 1
    // = 20.
    EXPECT_EQ(tl.x, 19.0f);
    EXPECT_EQ(tl.y, 20.0f);
    BoardRect b = it.bounds();
    EXPECT_EQ(b.x0, 19.0f);
    EXPECT_EQ(b.y0, 20.0f);
    EXPECT_EQ(b.x1, 20.0f);
    EXPECT_EQ(b.y1, 21.0f);
    int x0, y0, x1, y1;
    it.chunkRect(&x0, &y0, &x1, &y1);
    EXPECT_EQ(x1, 20);
    EXPECT_EQ(y1, 21);
    // The bounds include both ends, 19 to 20, whereas this rectangle starts one lower, so here x1
    // - x0 is the width, 2.
    EXPECT_EQ(x0, 18);
    EXPECT_EQ(y0, 19);
    // near the board's edge the bounds are clamped
    it.begin(TYPE_SUN_CANNON, 0, 0, 0.5f, 300.0f, false);
    b = it.bounds();
    // Unclamped, the left edge would be 0.5 - 1 = -0.5 and the bottom edge 300.
    EXPECT_EQ(b.x0, 1.0f);
    EXPECT_EQ(b.y1, 255.0f);

    // a canon number that names no canon gives no cells, without an assertion
    clearTrace();
    // 26 is the first number past the last bridge canon, as 68 below is for the puzzle pieces.
    for (int bad : {-1, 26, 1000}) {
        it.begin(TYPE_BRIDGE, bad, 0, 10.0f, 10.0f, false);
        EXPECT_FALSE(it.remaining) << bad;
    }
    it.begin(TYPE_PUZZLE_PIECE, 68, 0, 10.0f, 10.0f, false);
    EXPECT_FALSE(it.remaining);
    EXPECT_TRUE(reports().empty());
}

TEST_F(CanonTest, WeightedPickTakesTheFirstRunningTotalAtLeastTheDraw)
{
    // The running totals start 0, 30, 40, 44, so a draw of 30 still gives canon 1 and 31 gives
    // canon 2. Draws wrap at the sum, 306: 643 - 612 = 31, again canon 2.
    struct Case {
        int r, expected;
    } cases[] = {{0, 0}, {1, 1}, {30, 1}, {31, 2}, {40, 2}, {41, 3}, {305, 25}, {306, 0}, {307, 1}, {612 + 31, 2}};
    for (const Case& c : cases)
        EXPECT_EQ(weightedCanonPick(c.r), c.expected) << c.r;

    // over one whole cycle each canon is picked as often as its weight, but
    // canon 0 only for 0 and the last one once less (its total is the sum,
    // which the draw never reaches), canons 11 and 12 never
    const int weights[BRIDGE_CANONS] = {0, 30, 10, 4, 50, 10, 10, 20, 40, 4, 4, 0, 0,
                                        2, 2,  8,  2, 2, 2,  20, 20, 40, 10, 10, 1, 5};
    int total = 0;
    for (int w : weights)
        total += w;
    ASSERT_EQ(total, 306);
    // The extra slot counts picks one past the last canon, which must stay at zero.
    int picks[BRIDGE_CANONS + 1] = {};
    for (int r = 0; r < total; ++r)
        ++picks[weightedCanonPick(r)];
    for (int i = 0; i < BRIDGE_CANONS; ++i)
        EXPECT_EQ(picks[i], i == 0 ? 1 : i == BRIDGE_CANONS - 1 ? weights[i] - 1 : weights[i]) << "canon " << i;
    EXPECT_EQ(picks[BRIDGE_CANONS], 0);
    int count = 0;
    for (int i = 0; i < BRIDGE_CANONS; ++i)
        EXPECT_EQ(canonTableOf(TYPE_BRIDGE, &count)[i].weight, weights[i]);
    EXPECT_EQ(count, BRIDGE_CANONS);
}

// The generated data set carries a frame for every cell of every canon.
class CanonDataSet : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        auto old = assertDialogHook;
        // The hook is a plain function pointer, so the lambda cannot capture anything and reaches
        // the text through the static accessor.
        assertDialogHook = [](const char*, const char*, const char* report) { problems() += report; };
        loaded() = loadTypesFrom(QM_BUILD_DIR "/d", false);
        assertDialogHook = old;
    }
    static void TearDownTestSuite() { freeTypes(); }
    static bool& loaded()
    {
        static bool value = false;
        return value;
    }
    static std::string& problems()
    {
        static std::string text;
        return text;
    }
};

TEST_F(CanonDataSet, EveryCanonDecodesAgainstTheTypeFiles)
{
    // This stands before the hook is swapped, because a failed ASSERT leaves the test at once and
    // would skip the restore.
    ASSERT_TRUE(loaded());
    auto old = assertDialogHook;
    assertDialogHook = [](const char*, const char*, const char* report) { problems() += report; };
    std::vector<Placement> fixture = fixturePlacements();
    for (const Placement& p : fixture) {
        int w = 0, h = 0;
        std::string rows = placedRows(typeOfTable(p.table), p.index, p.quarterTurns * 2, 30.0f, 40.0f, &w, &h);
        // the type files may number variants differently only where the canon says so
        EXPECT_EQ(rows, p.rows) << p.table << " " << p.index << " turned " << p.quarterTurns;
    }
    for (int type : {(int)TYPE_THUNDER_CANNON, (int)TYPE_WIND_ARCHER, (int)TYPE_WIND_BLOCKER})
        for (int rot = 0; rot < 8; rot += 2) {
            int w = 0, h = 0;
            // The returned rows are ignored; what counts here is the assertions raised while
            // decoding and the sequence check inside placedRows.
            placedRows(type, 0, rot, 30.0f, 40.0f, &w, &h);
        }
    assertDialogHook = old;
    // The text is not cleared after loading, so an assertion raised while the type files were read
    // fails here as well.
    EXPECT_EQ(problems(), "");
}

}  // namespace
