// Shape drawing speed (plain, remapped, shaded) and the cost of presenting
// a whole frame, each beside a memcpy of the same number of bytes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "display/Screen.h"
#include "display/palette.h"
#include "display/raster.h"
#include "platform/pvideo.h"
#include "platform/pwindow.h"

namespace {

// A 96x96 picture like the game's pieces: a transparent margin, long runs
// and literal stretches.
struct SampleShape {
    // The encoded shape as raw bytes. get() hands out a pointer into this vector, so it must not
    // be resized once a caller holds that pointer.
    std::vector<uint8_t> table;
    int opaque = 0;
    // Paints a disc of radius 46 around (48, 48) into a plain picture, then encodes it into table.
    SampleShape()
    {
        const int w = 96, h = 96;
        std::vector<uint8_t> px(size_t(w) * h, 0);
        std::mt19937 rng(4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int dx = x - 48, dy = y - 48;
                // Cells outside the disc keep the value 0 and form the margin. In row 48, x = 2 is
                // still inside (46 * 46 is not greater than the limit) while x = 1 is skipped.
                if (dx * dx + dy * dy > 46 * 46)
                    continue;
                // The picture is split into blocks of 12 x 10 cells. A third of them get random
                // bytes from 1 to 250, which give the literal stretches; the others get 40 + y /
                // 8, which is constant along a row and gives the runs. Neither choice yields 0, so
                // every cell counted in opaque really is drawn.
                px[size_t(y) * w + x] = (x / 12 + y / 10) % 3 == 0 ? uint8_t(1 + rng() % 250) : uint8_t(40 + y / 8);
                ++opaque;
            }
        // The first call has no output buffer and only returns the size; the second writes the
        // bytes. Both must get the same arguments, or the table would not fit what is written.
        int32_t size = shapeEncodeWindow(px.data(), w - 1, h - 1, 0, 0, w - 1, h - 1, 0, 48, 48, nullptr);
        table.resize(size_t(size));
        shapeEncodeWindow(px.data(), w - 1, h - 1, 0, 0, w - 1, h - 1, 0, 48, 48, table.data());
    }
    const ShapeTable* get() const { return reinterpret_cast<const ShapeTable*>(table.data()); }
};
const SampleShape& sample()
{
    // Built on first use and then shared, so all the drawing benchmarks work on the same picture.
    static SampleShape s;
    return s;
}

// A 640 x 480 drawing target whose members point at each other: win at the pixels of px, pane at
// win. They must stay declared in this order, because each initialiser uses the member before it.
// A copied Frame would still draw into the original's pixels.
struct Frame {
    std::vector<uint8_t> px = std::vector<uint8_t>(640 * 480, 7);
    RasterWindow win{px.data(), 639, 479, 1, 1};
    RasterPane pane{&win, 0, 0, 639, 479};
};

template <class F>
void drawLoop(benchmark::State& state, F draw)
{
    Frame f;
    const SampleShape& s = sample();
    int i = 0;
    for (auto _ : state) {
        // x runs from 60 to 459 and y from 60 to 359. That leaves room for the 96 x 96 picture
        // inside the pane whether the position means its corner or its middle, so clipping doesn't
        // enter the timing.
        draw(f.pane, s.get(), 60 + (i % 400), 60 + (i % 300));
        ++i;
        // Makes the compiler assume the pixels are read, so it can't drop the drawing.
        benchmark::ClobberMemory();
    }
    // Only opaque cells count as work done; the margin would otherwise inflate the rate.
    state.SetItemsProcessed(state.iterations() * s.opaque);
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(state.iterations()) * s.opaque / 1e6, benchmark::Counter::kIsRate);
}

void BM_ShapePlain(benchmark::State& state)
{
    drawLoop(state, [](RasterPane p, const ShapeTable* t, int x, int y) { rasterShape(p, t, 0, x, y); });
}
BENCHMARK(BM_ShapePlain);

void BM_ShapeRemapped(benchmark::State& state)
{
    uint8_t remap[256];
    for (int i = 0; i < 256; ++i) remap[i] = uint8_t(255 - i);
    // The table is set once before the loop, so the timing covers the draws and not the set-up.
    rasterSetRemapTable(remap);
    drawLoop(state, [](RasterPane p, const ShapeTable* t, int x, int y) { rasterShapeRemapped(p, t, 0, x, y); });
}
BENCHMARK(BM_ShapeRemapped);

void BM_ShapeShaded(benchmark::State& state)
{
    static uint8_t shade[256];
    // One byte for each cell of the 96 x 96 sample; a larger sample would need a larger buffer.
    static uint8_t work[96 * 96];
    for (int i = 0; i < 256; ++i) shade[i] = uint8_t(i / 2);
    drawLoop(state, [](RasterPane p, const ShapeTable* t, int x, int y) {
        rasterShapeShaded(p, t, 0, x, y, work, 0, 65536, 65536, 0, shade);
    });
}
BENCHMARK(BM_ShapeShaded);

// The same bytes as one shape draw, copied row by row.
void BM_MemcpyShapeBytes(benchmark::State& state)
{
    Frame f;
    std::vector<uint8_t> src(96 * 96, 3);
    const int opaque = sample().opaque;
    for (auto _ : state) {
        // Counts down the bytes still to copy, a row of 96 at a time, with a shorter last row: 200
        // bytes would go as 96, 96 and 8.
        int left = opaque;
        for (int y = 0; left > 0; ++y, left -= 96)
            std::memcpy(f.px.data() + size_t(60 + y) * 640 + 60, src.data() + size_t(y) * 96, size_t(std::min(left, 96)));
        benchmark::ClobberMemory();
    }
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(state.iterations()) * opaque / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MemcpyShapeBytes);

intptr_t benchProc(plat::Window* w, uint32_t m, uintptr_t wp, intptr_t lp) { return plat::defWindowProc(w, m, wp, lp); }

// The window and the video service it opens are its own: both are gone
// again when it ends, or every later present (the renderer's among them)
// would go to a window.
void BM_PresentFullScreen(benchmark::State& state)
{
    // The offscreen driver is chosen only when the environment names neither a video driver nor a
    // display, and the variable is removed again only if it was set here.
    bool setDriver = !std::getenv("SDL_VIDEODRIVER") && !std::getenv("DISPLAY");
    if (setDriver)
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
    plat::Window* window = plat::mainWindowHandle();
    bool own = window == nullptr;
    struct Release {
        bool own, setDriver;
        // A reference, because the window is created after this object. A copy would still hold
        // null when the destructor comes to free the window.
        plat::Window*& window;
        ~Release()
        {
            // This also runs on the early returns below. The screen is closed while its window
            // still exists, and the window is freed before the video service shuts down.
            closeScreen();
            if (own) {
                plat::freeWindow(window);
                plat::shutdownVideo();
            }
            if (setDriver)
                unsetenv("SDL_VIDEODRIVER");
        }
    } release{own, setDriver, window};
    if (!plat::initVideo()) {
        state.SkipWithError("no video");
        return;
    }
    if (!window)
        window = plat::createWindow("bench", 640, 480, benchProc);
    initScreen();
    initDibSurface();
    if (setScreenMode(SM_BACK_BUFFER_DIB | SM_CLOUDS) != 1) {
        state.SkipWithError("no screen mode");
        return;
    }
    lockScreen();
    // The picture is written once, between lock and unlock, so the loop times presenting alone.
    for (int i = 0; i < 640 * 480; ++i)
        drawBits[i] = uint8_t(i * 13);
    unlockScreen();
    for (auto _ : state)
        presentScreen();
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(state.iterations()) * 640 * 480 / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PresentFullScreen)->Unit(benchmark::kMicrosecond);

void BM_MemcpyFrame(benchmark::State& state)
{
    std::vector<uint8_t> a(640 * 480, 1), b(640 * 480);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::ClobberMemory();
    }
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(state.iterations()) * 640 * 480 / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
