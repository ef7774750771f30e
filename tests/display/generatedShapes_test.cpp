// Every frame of the generated shape database (written with the segments
// cut for drawing) draws, plain, remapped and shaded, exactly the pixels its
// rows decode to.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "core/VeltType.h"
#include "display/raster.h"
#include "display/shape.h"
#include "shell/trace.h"

TEST(GeneratedShapes, EveryFrameDrawsItsDecodedPixels)
{
    // Loading may trace, so its output goes to a temporary file. The old stream is put back before
    // the sink closes and before the assertion, which could leave the test early.
    FILE* sink = std::tmpfile();
    FILE* old = traceStream;
    traceStream = sink;
    bool loaded = loadTypesFrom(QM_BUILD_DIR "/d", false);
    traceStream = old;
    std::fclose(sink);
    ASSERT_TRUE(loaded);
    uint8_t remap[256], shade[256];
    for (int i = 0; i < 256; ++i) {
        // Since 37 is odd, this gives 256 different values, as does the XOR below, so a wrong
        // index cannot pass for the right one.
        remap[i] = uint8_t(i * 37 + 11);
        shade[i] = uint8_t(i ^ 0xA5);
    }
    rasterSetRemapTable(remap);
    int frames = 0;
    for (int n = FIRST_WORLD_TYPE; n < NUM_TYPES; ++n) {
        const VeltType* t = getType(n);
        for (int f = 0; f < t->shapeCount(); ++f) {
            ShapeView s = shapeView(t->shapeTable, f);
            if (s.empty())
                continue;
            const int w = s.width(), h = s.height();
            // The decoded frame over a background of index 0 (the
            // generator's transparent index, never drawn).
            std::vector<uint8_t> want(size_t(w) * h, 0);
            shapeDecodeInto(s, want.data(), w);
            std::vector<uint8_t> background(size_t(w) * h);
            // The row number is added so that neighbouring rows differ and a pixel taken from the
            // wrong place shows up.
            for (size_t i = 0; i < background.size(); ++i)
                background[i] = uint8_t(i * 13 + i / w);
            std::vector<uint8_t> work(size_t(w) * h);
            for (int mode = 0; mode < 3; ++mode) {
                std::vector<uint8_t> px = background;
                // Window and pane take their last valid coordinates, hence the minus one. Drawing
                // at -x0, -y0 puts the frame's top left corner on pixel 0.
                RasterWindow win{px.data(), w - 1, h - 1, 1, 1};
                RasterPane pane{&win, 0, 0, w - 1, h - 1};
                if (mode == 0)
                    rasterShape(pane, t->shapeTable, f, -s.x0, -s.y0);
                else if (mode == 1)
                    rasterShapeRemapped(pane, t->shapeTable, f, -s.x0, -s.y0);
                else
                    rasterShapeShaded(pane, t->shapeTable, f, -s.x0, -s.y0, work.data(), 0, 65536, 65536, 0, shade);
                for (size_t i = 0; i < px.size(); ++i) {
                    uint8_t p = want[i], bg = background[i];
                    // Index 0 leaves the background. Otherwise p = 5 gives 5 when plain and 5 * 37
                    // + 11 = 196 when remapped; shading ignores p and translates the background
                    // pixel.
                    uint8_t expect = !p ? bg : mode == 0 ? p : mode == 1 ? remap[p] : shade[bg];
                    ASSERT_EQ(px[i], expect) << t->name << " frame " << f << " mode " << mode << " pixel " << i;
                }
            }
            ++frames;
        }
    }
    freeTypes();
    // Keeps the test from passing on a database with few or no frames.
    EXPECT_GT(frames, 500);
}
