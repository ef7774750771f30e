// A 640 x 480 back-buffer screen with the game palette, the colour tables,
// the generated type table, a fresh squid world and a fresh renderer.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Kernel.h"
#include "core/squid.h"
#include "display/Renderer.h"
#include "display/Screen.h"
#include "display/colorTables.h"
#include "net/state.h"
#include "screens/ubergump.h"
#include "shell/trace.h"
#include "tests/display/colourFixture.h"

class RendererTest : public ::testing::Test {
protected:
    // The generated types load once per suite (their tests only read them)
    // and go with the suite, so that no other suite finds them.
    static void SetUpTestSuite()
    {
        assertDialogHook = captureReport;
        typesLoaded() = loadTypesFrom(QM_BUILD_DIR "/d", false);
        assertDialogHook = nullptr;
    }
    static void TearDownTestSuite()
    {
        freeTypes();
        typesLoaded() = false;
    }

    void SetUp() override
    {
        ASSERT_TRUE(typesLoaded());
        assertDialogHook = captureReport;
        reports().clear();
        server = boss = 1;
        inMetamapMode = inBattleMode = inFortMode = inEditorMode = 0;
        squidServices = SquidServices();
        rendererServices = RendererServices();
        playAreaRect = PlayArea{0, 0, 640, 480, 0, 0, 640, 480};
        hideBuildings = hideTiles = showDirtyRects = 0;
        sortDrawList = 1;
        dirtyNoMerge = 0;
        initScreen();
        initDibSurface();
        ASSERT_EQ(setScreenMode(SM_BACK_BUFFER_DIB), 1);
        loadGamePaletteForTest();
        buildColourTables();
        buildAllTypeRemaps();
        // The renderer's squids are plain ones, whichever piece classes an
        // earlier test registered: a priest of the world's class would raise
        // its force field over a board without islands.
        for (int t = FIRST_WORLD_TYPE; t < NUM_TYPES; ++t) {
            savedFactories[t] = typeTable[t].factory;
            typeTable[t].factory = nullptr;
        }
        static bool allocated = false;
        initSquidWorld(allocated ? 0 : NUM_SQUIDS);
        allocated = true;
        delete theRenderer;
        createRenderer();
        r = theRenderer;
        fullRedraw = 0;
        r->dirtyCount = 0;
    }
    void TearDown() override
    {
        // A player squid of the local player starts its regular process as
        // it pops: it goes with the test's squids.
        Kernel::killAll();
        for (int t = FIRST_WORLD_TYPE; t < NUM_TYPES; ++t)
            typeTable[t].factory = savedFactories[t];
        delete theRenderer;
        closeScreen();
        squidServices = SquidServices();
        rendererServices = RendererServices();
        assertDialogHook = nullptr;
    }

    TypeFactory savedFactories[NUM_TYPES] = {};
    static bool& typesLoaded()
    {
        static bool loaded = false;
        return loaded;
    }
    static std::vector<std::string>& reports()
    {
        static std::vector<std::string> list;
        return list;
    }
    static void captureReport(const char*, const char*, const char* report) { reports().push_back(report); }

    MainSquid* make(int type, float x, float y, uint8_t displayFlags = 0)
    {
        MainSquid* s = static_cast<MainSquid*>(createSquid(type, ALLOC_CLIENT));
        if (!s)
            return nullptr;
        s->displayFlags = (uint8_t)(s->displayFlags | displayFlags);
        s->popAt(x, y, pfDONT_TRANSMIT);
        return s;
    }
    std::vector<uint8_t> pixels() const
    {
        const uint8_t* p = drawSurf->pixels();
        return std::vector<uint8_t>(p, p + 640 * 480);
    }
    uint8_t pixel(int x, int y) const { return drawSurf->pixels()[y * drawSurf->desc.lPitch + x]; }

    Renderer* r = nullptr;
};
