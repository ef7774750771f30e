// The renderer fixture with an empty kernel, the particle services
// installed and a game clock that the test advances frame by frame.
#pragma once
#include "core/Kernel.h"
#include "display/Particle.h"
#include "shell/FullTime.h"
#include "tests/display/rendererFixture.h"

class ParticleTest : public RendererTest {
protected:
    void SetUp() override
    {
        Kernel::killAll();
        RendererTest::SetUp();
        initParticleSystems();
        frameGameTime = 100.0;
        frameCounter = 0;
    }
    void TearDown() override
    {
        Kernel::killAll();
        RendererTest::TearDown();
    }
    // One pass of the main loop's simulation: the clock moves on by
    // seconds and the kernel runs every process once.
    void frame(double seconds)
    {
        frameGameTime += seconds;
        ++frameCounter;
        Kernel::runAll();
    }
    static bool alive(const BaseProcess* p) { return p && Kernel::pidOf(p) != 0; }
    bool dirtyCovers(int x0, int y0, int x1, int y1) const
    {
        for (int i = 0; i < r->dirtyCount; ++i) {
            const ScreenRect& d = r->dirtyRects[i];
            if (d.x0 <= x0 && d.y0 <= y0 && d.x1 >= x1 && d.y1 >= y1)
                return true;
        }
        return false;
    }
    int countDrawn(uint8_t colour) const
    {
        int n = 0;
        for (uint8_t p : pixels())
            n += p == colour;
        return n;
    }
};
