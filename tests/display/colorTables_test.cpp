/*
 * Checks how palette indexes are turned into other indexes: the per-type tables for player slots,
 * the general transform tables, and the cache file that stores the latter. The fixture loads and
 * analyses the game palette, then puts the shared globals back to a known state, because the
 * builders write their results into globals that outlive a test. Tests then call a builder and
 * read those globals directly. Trace output goes to memory and the cache path points into a test
 * directory, so messages and file bytes can both be inspected.
 */
#include "display/colorTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "display/ColorSort.h"
#include "display/palette.h"
#include "shell/options.h"
#include "shell/trace.h"
#include "tests/display/colourFixture.h"
#include "tests/shell/fileTestUtil.h"

namespace {

struct ColourTables : ::testing::Test {
    TestDir dir;
    char* text = nullptr;
    size_t size = 0;
    FILE* capture = nullptr;
    void SetUp() override
    {
        loadGamePaletteForTest();
        // text and size are filled in by the stream itself, and are only up to date after a flush
        // or close.
        capture = open_memstream(&text, &size);
        traceStream = capture;
        // Tables left by an earlier test would make the checks for absent tables fail, so every
        // type starts without one.
        for (int t = 0; t < NUM_TYPES; ++t)
            freeTypeRemapTables(t);
        colourTablesBuilt = 0;
        useBannersState = 1;
        buildOnEnemyBridge = 0;
        resetPlayerColourSlots();
        colorCachePath = dir / "!color.dat";
    }
    void TearDown() override
    {
        // Detached before the close, so that the table freeing below cannot trace into a closed
        // stream.
        traceStream = nullptr;
        fclose(capture);
        // The memory stream allocates its buffer with malloc and leaves it to the caller, who may
        // free it only after fclose has finished with it.
        free(text);
        colorCachePath.clear();
        for (int t = 0; t < NUM_TYPES; ++t)
            freeTypeRemapTables(t);
    }
    std::string traced()
    {
        fflush(capture);
        return std::string(text, size);
    }
    std::vector<uint8_t> cacheBytes()
    {
        std::vector<uint8_t> b;
        FILE* f = fopen(colorCachePath.c_str(), "rb");
        // A missing cache gives an empty vector, so the callers' size assertion reports it.
        if (!f)
            return b;
        // An int, not a byte: a stored 255 must stay distinct from EOF, or reading would stop at
        // the first one.
        int c;
        while ((c = fgetc(f)) != EOF)
            b.push_back((uint8_t)c);
        fclose(f);
        return b;
    }
    void writeCache(const std::vector<uint8_t>& b)
    {
        FILE* f = fopen(colorCachePath.c_str(), "wb");
        // In a helper a failed ASSERT returns from the helper only; the calling test is marked
        // failed but runs on.
        ASSERT_TRUE(f);
        fwrite(b.data(), 1, b.size(), f);
        fclose(f);
    }
};

}  // namespace

TEST_F(ColourTables, PlayerRangeRemapsFollowTheShadeRamps)
{
    buildAllTypeRemaps();
    const uint8_t* priest3 = typeRemapTable(TYPE_PRIEST, 3);
    ASSERT_TRUE(priest3);
    // Both stretches of the player range begin their ramp at shade 0: 245 counts downwards, so 238
    // is shade 7, while 230 is shade 0 again and gives the same 195 as 245. Indexes outside the
    // range, such as 100 and 246, map to themselves.
    EXPECT_EQ(priest3[245], 195);
    EXPECT_EQ(priest3[238], 15);
    EXPECT_EQ(priest3[230], 195);
    EXPECT_EQ(priest3[100], 100);
    EXPECT_EQ(priest3[246], 246);
    // Slot 0 keeps the picture's own colours, so its table is the identity.
    const uint8_t* priest0 = typeRemapTable(TYPE_PRIEST, 0);
    for (int c = 0; c < 256; ++c)
        EXPECT_EQ(priest0[c], c);
    const uint8_t* bridge2 = typeRemapTable(TYPE_BRIDGE, 2);
    const uint8_t* bridge7 = typeRemapTable(TYPE_BRIDGE, 7);
    const uint8_t* connector2 = typeRemapTable(TYPE_BRIDGE_CONNECTOR, 2);
    for (int c = 238; c <= 245; ++c) {
        // A bridge paints 238 to 245 in one flat colour, whereas its connector follows the ramp:
        // 245 gives shade 0, 240 gives shade 5. Slot 2 has the fixed colour 204 and slot 7 takes
        // shade 3 of its own ramp.
        EXPECT_EQ(bridge2[c], 204);
        EXPECT_EQ(bridge7[c], playerShadeRamps[7][3]);
        EXPECT_EQ(connector2[c], playerShadeRamps[2][245 - c]);
    }
    EXPECT_EQ(bridge2[230], playerShadeRamps[2][0]);
    for (int t : {TYPE_ALTAR, TYPE_BULF, TYPE_SUN_WALKER, TYPE_RAIN_WALKER, TYPE_SUN_FLYER, TYPE_RAIN_BALLOON,
                  TYPE_RAIN_FLYER, TYPE_OUTPOST, TYPE_SUN_BALLOON, TYPE_WIND_BALLOON, TYPE_WIND_WALKER})
        EXPECT_TRUE(TypeRemapTables[t]) << t;
    EXPECT_FALSE(TypeRemapTables[TYPE_SUN_ARCHER]);
}

TEST_F(ColourTables, LightnessRemapsPickTheNearestShadeOfEachSlot)
{
    buildAllTypeRemaps();
    // The oracle works from the palette's own bytes: lightness is the mean
    // of the largest and the smallest component; of the eight shades the
    // first with the smallest distance wins.
    auto lightness = [](int colour) {
        const RgbQuad& q = currentPalette[colour];
        int hi = std::max({q.rgbRed, q.rgbGreen, q.rgbBlue});
        int lo = std::min({q.rgbRed, q.rgbGreen, q.rgbBlue});
        // Halving the sum and scaling 0..255 to 0..1 are one division by 2 * 255. Components 200
        // and 55 give 255 / 510 = 0.5.
        return (hi + lo) / 510.0;
    };
    auto nearest = [&](int slot, double l) {
        double distance[8];
        for (int k = 0; k < 8; ++k)
            distance[k] = std::fabs(lightness(playerShadeRamps[slot][k]) - l);
        // min_element returns the first of equal minima, which is the tie rule wanted here;
        // subtracting the array start turns its pointer into a shade number.
        return playerShadeRamps[slot][std::min_element(distance, distance + 8) - distance];
    };
    for (int s = 1; s <= 8; ++s) {
        // The wind balloon aims 0.15 darker than the source colour. The wind walker uses no
        // offset, and 217, right beside a remapped index, must stay as it is.
        EXPECT_EQ(typeRemapTable(TYPE_WIND_BALLOON, s)[87], nearest(s, lightness(87) - 0.15));
        EXPECT_EQ(typeRemapTable(TYPE_WIND_WALKER, s)[218], nearest(s, lightness(218)));
        EXPECT_EQ(typeRemapTable(TYPE_WIND_WALKER, s)[217], 217);
    }
    // Banners off: the isle takes its per-slot offsets.
    setUseBanners(0);
    // Indexed by slot. Entry 0 only keeps the numbering straight, since the loop starts at slot 1.
    const double isle[9] = {0, -0.1, -0.17, 0.15, 0, 0, 0.05, -0.2, 0};
    for (int s = 1; s <= 8; ++s) {
        EXPECT_EQ(typeRemapTable(TYPE_ISLE, s)[50], nearest(s, lightness(50) + isle[s]));
        EXPECT_EQ(typeRemapTable(TYPE_ISLAND, s)[50], nearest(s, lightness(50)));
    }
    // Turning banners on again must drop both tables, not just stop using them.
    setUseBanners(1);
    EXPECT_FALSE(TypeRemapTables[TYPE_ISLE]);
    EXPECT_FALSE(TypeRemapTables[TYPE_ISLAND]);
    // Indexes 3 and 200 are listed as exceptions and must survive in every slot, while the
    // unlisted 10 moves to the nearest shade.
    static const int except[] = {3, 200, 255};
    buildTypeRemapAll(TYPE_DUDE, 0.0, except);
    for (int s = 0; s <= 8; ++s) {
        EXPECT_EQ(typeRemapTable(TYPE_DUDE, s)[3], 3);
        EXPECT_EQ(typeRemapTable(TYPE_DUDE, s)[200], 200);
    }
    EXPECT_EQ(typeRemapTable(TYPE_DUDE, 4)[10], nearest(4, lightness(10)));
}

TEST_F(ColourTables, BannersAndEnemyBridgesChangeWhichTypesHaveTables)
{
    setUseBanners(0);  // before the tables exist: nothing
    EXPECT_EQ(useBannersState, 1);
    // Set before the build, which then leaves out the bridge and its connector but still makes the
    // priest's table.
    buildOnEnemyBridge = 1;
    buildAllTypeRemaps();
    EXPECT_FALSE(TypeRemapTables[TYPE_BRIDGE]);
    EXPECT_FALSE(TypeRemapTables[TYPE_BRIDGE_CONNECTOR]);
    EXPECT_TRUE(TypeRemapTables[TYPE_PRIEST]);
    // The same call as above takes effect now that the tables have been built.
    setUseBanners(0);
    EXPECT_EQ(useBannersState, 0);
    EXPECT_TRUE(TypeRemapTables[TYPE_ISLE]);
    EXPECT_FALSE(TypeRemapTables[TYPE_SUN_FACTORY]);
}

TEST_F(ColourTables, TransformTablesKeepTheirFixedColours)
{
    buildColourTables();
    for (int c = 0; c < 256; ++c) {
        EXPECT_FALSE(isPlayerRangeColour(translucentTable[c])) << c;
        EXPECT_EQ(identityTable[c], c);
        EXPECT_EQ(blackTable[c], 0);
        EXPECT_EQ(flatTable[c], colorRed);
        const ColourRecord& k = paletteColourRecords[c];
        const ColourRecord& sh = paletteColourRecords[shadowTable[c]];
        // The indexes left out here are the ones a shadow does not change; the loops below check
        // them for exact equality. The 0.05 allows for a result that is slightly lighter than its
        // source.
        if (!(c >= 228 && c <= 245) && c < 254) {
            EXPECT_LE(sh.lightness, k.lightness + 0.05) << c;  // a shadow never lightens
        }
    }
    for (int c = 228; c <= 245; ++c) {
        EXPECT_EQ(shadowTable[c], c);
        EXPECT_EQ(lightTable[c], c);
    }
    for (int c : {254, 255}) {
        EXPECT_EQ(shadowTable[c], c);
        EXPECT_EQ(lightTable[c], c);
        EXPECT_EQ(dimTable[c], c);
    }
    // The player range is 229 to 245 inclusive. Index 228 is also kept by the shadow and light
    // tables, yet it is not a player colour.
    EXPECT_TRUE(isPlayerRangeColour(229));
    EXPECT_TRUE(isPlayerRangeColour(245));
    EXPECT_FALSE(isPlayerRangeColour(228));
    EXPECT_FALSE(isPlayerRangeColour(246));
}

TEST_F(ColourTables, TheCacheIsWrittenOnceAndTrustedWhenSound)
{
    initColorTables();
    std::vector<uint8_t> b = cacheBytes();
    // Nine tables of 256 bytes follow one another without a header, so table n starts at n * 256.
    ASSERT_EQ(b.size(), 2304u);
    EXPECT_EQ(0, memcmp(b.data(), redTable, 256));
    EXPECT_EQ(0, memcmp(b.data() + 256, shadowTable, 256));
    EXPECT_EQ(0, memcmp(b.data() + 3 * 256, translucentTable, 256));
    EXPECT_EQ(0, memcmp(b.data() + 4 * 256, identityTable, 256));
    EXPECT_EQ(0, memcmp(b.data() + 8 * 256, dimTable, 256));
    // A sound cache is read as it is, not recomputed.
    memset(b.data(), 7, 256);
    writeCache(b);
    // A second call reads the file again although the tables are already built. The sevens could
    // not come from a recomputation, so finding them proves the read.
    initColorTables();
    EXPECT_EQ(redTable[0], 7);
    EXPECT_EQ(redTable[255], 7);
}

TEST_F(ColourTables, AShortOrDamagedCacheIsRebuilt)
{
    // Built directly, without the cache, to give a reference for the red table.
    buildColourTables();
    std::vector<uint8_t> good(redTable, redTable + 256);
    // Each case breaks either the length or one byte in a table whose content can be checked.
    // Offset 4 * 256 + 9, for example, is entry 9 of the identity table, which must hold 9 and
    // gets 1.
    struct Case {
        const char* what;
        size_t size;
        int at;       // byte to spoil, -1 none
        uint8_t value;
    } cases[] = {
        {"empty", 0, -1, 0},
        {"short", 2303, -1, 0},
        {"long", 2305, -1, 0},
        {"identity spoilt", 2304, 4 * 256 + 9, 1},
        {"player colour in the translucent table", 2304, 3 * 256 + 17, 230},
        {"black not black", 2304, 5 * 256 + 3, 9},
        {"shadow moves colour 255", 2304, 256 + 255, 4},
        {"flat colour of another palette", 2304, 6 * 256, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Leaves a sound file for this round: the first call creates it, later ones find the file
        // rebuilt by the round before.
        initColorTables();
        std::vector<uint8_t> b = cacheBytes();
        ASSERT_EQ(b.size(), 2304u);
        memset(b.data(), 7, 256);  // marks the red table: a rebuild replaces it
        // Cuts the file or pads it with zeros; the single-byte cases keep all 2304 bytes, so only
        // their content can give them away.
        b.resize(k.size, 0);
        if (k.at >= 0)
            b[(size_t)k.at] = k.value;
        writeCache(b);
        initColorTables();
        EXPECT_EQ(0, memcmp(redTable, good.data(), 256));
        // The rebuild must also replace the file on disk, or the next start would meet the same
        // damage.
        std::vector<uint8_t> after = cacheBytes();
        ASSERT_EQ(after.size(), 2304u);
        EXPECT_EQ(0, memcmp(after.data(), good.data(), 256));
    }
    EXPECT_NE(traced().find("!color.dat"), std::string::npos);
}

TEST_F(ColourTables, ACacheThatCannotBeWrittenIsTracedAndSkipped)
{
    // The parent directory does not exist, so opening the file for writing fails.
    colorCachePath = dir / "missing-dir/!color.dat";
    initColorTables();
    EXPECT_NE(traced().find("Unable to write"), std::string::npos);
    // A failed write costs only the cache: the tables in memory must be complete and usable.
    EXPECT_TRUE(colourTablesBuilt);
    EXPECT_EQ(flatTable[0], colorRed);
    EXPECT_EQ(identityTable[200], 200);
    EXPECT_FALSE(isPlayerRangeColour(translucentTable[231]));
}
