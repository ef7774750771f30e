// The root screen's backgrounds are in the data set, full screen, and drawn
// in the fort palette the game loads at start-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gumps/ShapeGump.h"
#include "shell/ConfigInterface.h"
#include "shell/config.h"

namespace {

struct Lum {
    double mean = 0;
    int lo = 1000, hi = -1;
};

}  // namespace

TEST(BackgroundData, TitleVictoryAndDefeatAreFullScreenInTheFortPalette)
{
    theConfiguration.clear();
    ASSERT_TRUE(theConfiguration.loadFile((std::string(QM_BUILD_DIR) + "/d/setup.cfg").c_str()));
    // The palette in force behind these pictures: the fort palette.
    std::string palName = configText("fortPal");
    std::string palFile = configText("GamePalSpec", palName.c_str());
    std::vector<uint8_t> col(776);
    FILE* f = fopen(palFile.c_str(), "rb");
    ASSERT_NE(f, nullptr) << palFile;
    ASSERT_EQ(fread(col.data(), 1, col.size(), f), col.size());
    fclose(f);
    ASSERT_EQ(memcmp(col.data(), "QMPAL256", 8), 0);
    auto luminance = [&](uint8_t i) {
        const uint8_t* c = &col[8 + 3 * i];
        return (c[0] * 30 + c[1] * 59 + c[2] * 11) / 100;
    };
    // Luminance over a rectangle of a picture.
    auto measure = [&](const uint8_t* px, int x0, int y0, int x1, int y1) {
        Lum l;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                int v = luminance(px[y * 640 + x]);
                l.mean += v;
                l.lo = std::min(l.lo, v);
                l.hi = std::max(l.hi, v);
            }
        l.mean /= double(x1 - x0) * (y1 - y0);
        return l;
    };

    double whole[3] = {};
    const char* names[3] = {"titleMenu", "victory", "defeat"};
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(names[n]);
        BackgroundGump g(names[n]);
        ASSERT_NE(g.picture, nullptr) << configText("BackgroundGifSpec", names[n]);
        ASSERT_EQ(g.width, 640);
        ASSERT_EQ(g.height, 480);
        // The player colour / cloud shades are recoloured at run time and 255
        // is a hole: a background that used them would change with the
        // players' colours.
        int reserved = 0, distinct = 0;
        bool seen[256] = {};
        for (int i = 0; i < 640 * 480; ++i) {
            uint8_t v = g.picture[i];
            reserved += (v >= 228 && v <= 245) || v == 255;
            distinct += !seen[v];
            seen[v] = true;
        }
        EXPECT_EQ(reserved, 0);
        EXPECT_GT(distinct, 24);  // a picture, not a fill
        whole[n] = measure(g.picture, 0, 0, 640, 480).mean;
        if (n == 0) {
            // The title buttons (y 190 and 213) and the dialogs sit in the
            // middle: nothing there but open sky.
            Lum band = measure(g.picture, 200, 170, 440, 250);
            EXPECT_LT(band.hi - band.lo, 70) << band.lo << ".." << band.hi;
        }
    }
    EXPECT_GT(whole[1], whole[2] + 60);  // a bright victory, a dark defeat
    EXPECT_GT(whole[0], whole[2] + 60);
    theConfiguration.clear();
}
