// A fresh gump tree (root 640 x 480) over a fresh squid world, with a
// recording gump class and a renderer whose dirty list can be read.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/Renderer.h"
#include "display/Screen.h"
#include "core/forms.h"
#include "gumps/Gump.h"
#include "shell/InputQueue.h"
#include "shell/options.h"
#include "screens/ubergump.h"
#include "tests/core/squidFixture.h"

constexpr int GUMP_HOLDER = 130;  // a world type for squids that hold gumps

struct GumpLog {
    std::vector<std::string> lines;
    int deleted = 0;
};
inline GumpLog& gumpLog()
{
    static GumpLog log;
    return log;
}

// Records what it is offered and answers `consume` to handleEvent.
class RecordingGump : public Gump {
public:
    RecordingGump(const char* name, float w, float h, uint32_t f) : Gump(0, w, h, f | GF_SHOWN), name(name) {}
    ~RecordingGump() override { ++gumpLog().deleted; }
    int handleEvent(uint32_t event, intptr_t ex, intptr_t ey) override
    {
        gumpLog().lines.push_back(name + " handle");
        if (killOnEvent)
            kill();
        if (consume)
            return 1;
        return Gump::handleEvent(event, ex, ey);
    }
    void draw() override { gumpLog().lines.push_back(name + " draw"); }
    void idle() override { gumpLog().lines.push_back(name + " idle"); }

    std::string name;
    int consume = 1;
    bool killOnEvent = false;
};

class GumpTest : public SquidWorldTest {
protected:
    void SetUp() override
    {
        SquidWorldTest::SetUp();
        // Gumps another test left behind go first, so that the counts
        // they keep (open menus and the like) start from nothing.
        freeAllGumps();
        gumpLog() = GumpLog();
        gumpServices = GumpServices();
        formServices = FormServices();
        playAreaRect = PlayArea{0, 0, 640, 400, 0, 0, 640, 400};
        drawWidth = 640;
        drawHeight = 480;
        delete theRenderer;
        theRenderer = nullptr;
        createRenderer();
        theRenderer->dirtyCount = 0;
        fullRedraw = 0;
        Gump::nextSerial = 1011;
        initGumps();
        root = ROOT_PARENT;
    }
    void TearDown() override
    {
        freeAllGumps();
        delete theRenderer;
        theRenderer = nullptr;
        rendererServices = RendererServices();
        gumpServices = GumpServices();
        formServices = FormServices();
        gumpOwnsScreenHook = nullptr;
        SquidWorldTest::TearDown();
    }

    RecordingGump* make(const char* name, float w, float h, uint32_t f = 0)
    {
        return new RecordingGump(name, w, h, f);
    }
    RecordingGump* pushed(const char* name, float gx, float gy, float w, float h, uint32_t f = 0,
                          Gump* under = nullptr)
    {
        RecordingGump* g = make(name, w, h, f);
        g->push(gx, gy, under ? under : root, 0);
        return g;
    }
    std::vector<std::string>& lines() { return gumpLog().lines; }

    Gump* root = nullptr;
};
