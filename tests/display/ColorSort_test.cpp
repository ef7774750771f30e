/*
 * Checks how RGB colours are turned into colour records and how a ramp of palette colours is
 * picked between two of them. The record tests compare the conversion with reference rows read
 * from a file and with plain greys. The ramp tests load the game palette first, because the
 * brute-force search that predicts the ends of the ramp reads the shared palette records, and then
 * look at the entries the constructor leaves behind.
 */
#include "display/ColorSort.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "display/palette.h"
#include "tests/display/colourFixture.h"

TEST(ColourRecords, AgreeWithColorsysReference)
{
    std::ifstream in(QM_TEST_DATA_DIR "/display/hsl_colorsys.txt");
    ASSERT_TRUE(in.good());
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream s(line);
        int r, g, b;
        double h, l, sat;
        s >> r >> g >> b >> h >> l >> sat;
        ColourRecord c = makeColourRecord(r, g, b, 7);
        SCOPED_TRACE(line);
        EXPECT_NEAR(c.hue, h, 1e-9);
        EXPECT_NEAR(c.lightness, l, 1e-9);
        EXPECT_NEAR(c.saturation, sat, 1e-9);
        EXPECT_DOUBLE_EQ(c.r, r / 255.0);
        EXPECT_EQ(c.index, 7);
        ++rows;
    }
    // Fails a reference file that is empty or cut short, which would otherwise pass with hardly a
    // row compared.
    EXPECT_GT(rows, 40);
}

TEST(ColourRecords, GreysHaveNoHueAndNoSaturation)
{
    for (int v : {0, 1, 128, 254, 255}) {
        ColourRecord c = makeColourRecord(v, v, v, 0);
        // A hue of 0 is a real one, red, so greys are marked with -1 instead.
        EXPECT_EQ(c.hue, -1.0);
        EXPECT_EQ(c.saturation, 0.0);
        EXPECT_DOUBLE_EQ(c.lightness, v / 255.0);
    }
}

namespace {

int nearestPaletteColour(double r, double g, double b)
{
    double best = 1e9;
    int at = -1;
    for (int i = 0; i < 256; ++i) {
        const ColourRecord& c = paletteColourRecords[i];
        double d = (c.r - r) * (c.r - r) + (c.g - g) * (c.g - g) + (c.b - b) * (c.b - b);
        // Strictly less, so of two equally near colours the lower index is kept.
        if (d < best) {
            best = d;
            at = i;
        }
    }
    return at;
}

}  // namespace

TEST(ColourRamp, RunsFromNearPToExactlyQAlongTheAxis)
{
    loadGamePaletteForTest();
    ColorSort ramp(55 / 255.0, 55 / 255.0, 55 / 255.0, 1, 0, 0, 10, 2.4);
    const int q = nearestPaletteColour(1, 0, 0);
    EXPECT_EQ(ramp.q, q);
    EXPECT_EQ(ramp.p, nearestPaletteColour(55 / 255.0, 55 / 255.0, 55 / 255.0));
    ASSERT_GE(ramp.chosenCount, 2);
    ASSERT_LE(ramp.chosenCount, 10);
    // The chosen run is ordered along the axis and ends in q.
    for (int i = 1; i < ramp.chosenCount; ++i)
        EXPECT_LE(ramp.entries[i - 1].t, ramp.entries[i].t);
    EXPECT_EQ(ramp.rampColour(ramp.chosenCount - 1), q);
    // Every chosen colour is one of the 24 cylinder colours.
    for (int i = 0; i < ramp.chosenCount; ++i) {
        EXPECT_TRUE(ramp.entries[i].chosen);
        EXPECT_LT(ramp.entries[i].key, fitThresh);
    }
    // Unchosen cylinder colours fill the tail when fewer were chosen.
    for (int i = ramp.chosenCount; i < 10; ++i)
        EXPECT_FALSE(ramp.entries[i].chosen);
    std::set<int> distinct;
    for (int i = 0; i < 10; ++i)
        distinct.insert(ramp.entries[i].c.index);
    // Of the ten entries at most one may repeat a colour.
    EXPECT_GE(distinct.size(), 9u);
}

TEST(ColourRamp, SamplePointsSharingAColourChooseItOnce)
{
    loadGamePaletteForTest();
    // A ramp of more points than there are colours near a short axis.
    ColorSort ramp(0.5, 0.5, 0.5, 0.52, 0.5, 0.5, 16, 1.0);
    int chosen = 0;
    for (const ColorSort::Entry& e : ramp.entries)
        chosen += e.chosen != 0;
    // The axis is only 0.02 long, about 5 of 255 levels, for 16 points, so several points land on
    // one colour. Such a colour sets one flag however often it is picked, and a chosenCount that
    // counted it twice would differ from the flags here.
    EXPECT_EQ(chosen, ramp.chosenCount);
    EXPECT_LE(ramp.chosenCount, 16);
    EXPECT_EQ(ramp.rampColour(ramp.chosenCount - 1), ramp.q);
}
