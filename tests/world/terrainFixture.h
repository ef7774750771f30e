// A squid world over the generated type table, with the island list, the
// chunk map and the terrain state emptied, and the trace captured.
#pragma once
#include "core/Kernel.h"
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ai/guide.h"
#include "core/Player.h"
#include "core/Squid.h"
#include "core/SquidHash.h"
#include "core/squid.h"
#include "core/VeltType.h"
#include "net/state.h"
#include "shell/options.h"
#include "shell/trace.h"
#include "world/CanonDecoder.h"
#include "world/Mana.h"
#include "world/bridge.h"
#include "world/factory.h"
#include "world/ChunkMap.h"
#include "world/graph.h"
#include "world/islandList.h"
#include "world/terrainBuilder.h"

extern void (*assertDialogHook)(const char* caption, const char* message, const char* report);

// Loads the type table once for the suite, while the world, mode flags, trace and assert hooks are
// set up anew for each test. Tests run as the game server unless they change server and boss
// themselves.
class TerrainTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        auto oldHook = assertDialogHook;
        int oldThrow = throwExceptionOnAssert;
        // Asserts raised while the data loads are swallowed here, and both settings are put back
        // afterwards. A failed load shows in SetUp, which checks the result.
        assertDialogHook = [](const char*, const char*, const char*) {};
        throwExceptionOnAssert = 0;
        loaded = loadTypesFrom(QM_BUILD_DIR "/d", false);
        assertDialogHook = oldHook;
        throwExceptionOnAssert = oldThrow;
    }
    static void TearDownTestSuite() { freeTypes(); }

    void SetUp() override
    {
        ASSERT_TRUE(loaded);
        server = boss = 1;
        inFortMode = inBattleMode = inMetamapMode = inEditorMode = inSingle = 0;
        sendingBoard = duringLoad = 0;
        inMission = missionMode = 0;
        savedArchipelago = archipelago;
        savedNoDeath = noIslandDeath;
        archipelago = 0;
        noIslandDeath = 0;
        archipelagoPercent = 0;
        savedGraphs = graphsEnabled;
        graphsEnabled = 0;
        // The players outlive a test, so they are created only if no earlier test has done it.
        if (!players)
            createPlayers();
        // Runs before the trace and the assert hook are captured, so that nothing the reset
        // reports is counted against the test.
        resetWorld();
        captured = open_memstream(&captureText, &captureSize);
        traceStream = captured;
        assertReports().clear();
        oldAssert = assertDialogHook;
        assertDialogHook = [](const char*, const char*, const char* r) { assertReports() += r ? r : ""; };
        oldThrow = throwExceptionOnAssert;
        throwExceptionOnAssert = 0;
    }
    void TearDown() override
    {
        // The trace is detached before its stream is closed, because the resetWorld below may
        // still write to it. The text buffer belongs to the caller of open_memstream and may be
        // freed only after fclose.
        traceStream = nullptr;
        fclose(captured);
        free(captureText);
        assertDialogHook = oldAssert;
        throwExceptionOnAssert = oldThrow;
        archipelago = savedArchipelago;
        noIslandDeath = savedNoDeath;
        archipelagoPercent = 0;
        graphsEnabled = savedGraphs;
        server = boss = 0;
        inBattleMode = inFortMode = 0;
        resetWorld();
    }

    static void resetWorld()
    {
        // Static, so only the first reset of the program passes NUM_SQUIDS; later ones pass 0.
        static bool allocated = false;
        // Processes a test started (a player squid's timer, a path) go
        // with the board.
        Kernel::killAll();
        initSquidWorld(allocated ? 0 : NUM_SQUIDS);
        allocated = true;
        islandList.reset();
        worldChunkMap = ChunkMap();
        resetTerrainState();
        // The lists that name squids of the board go with it.
        clearManaSources();
        residenceList.clear();
        resetFactories();
    }

    std::string traced()
    {
        // A memory stream brings its buffer pointer and size up to date only on a flush or close.
        // The text returned is everything since SetUp.
        fflush(captured);
        return std::string(captureText, captureSize);
    }
    // Kept in a function-local static so that the assert hook, which can't capture the test
    // object, can append to it.
    static std::string& assertReports()
    {
        static std::string s;
        return s;
    }

    // The puzzle-piece canon of the size with every cell filled; -1 when none.
    static int canonOfSize(int w, int h)
    {
        for (int c = 0; c < TERRITORY_CANONS; ++c) {
            Terr t;
            t.bytes[0] = (uint8_t)c;
            int cw = 0, ch = 0;
            terrSize(t, &cw, &ch);
            // The size alone is only the extent of the piece. The cell count rules out shapes with
            // gaps: a 3 x 2 match must have 6 cells.
            if (cw == w && ch == h && terrCellCount(t) == w * h)
                return c;
        }
        return -1;
    }

    // A territory record: canon, flags, chunk position and tag.
    static Terr terr(int canon, int x, int y, int tag, int flags = 1)
    {
        Terr t;
        t.bytes[0] = (uint8_t)canon;
        t.bytes[1] = (uint8_t)flags;
        // The chunk position shares one byte, x in the low half and y in the high half: x = 3, y =
        // 2 gives 0x23. Only 0 to 15 fit, so 17 would wrap to 1.
        t.bytes[2] = (uint8_t)((x & 15) | ((y & 15) << 4));
        t.bytes[3] = (uint8_t)tag;
        return t;
    }

    // What every machine must agree on: each live squid's sid, type,
    // position, owner and island (frames may come from the global generator).
    static uint64_t boardHash(int* count = nullptr)
    {
        uint64_t h = 1469598103934665603ull;
        auto mix = [&](uint64_t v) {
            // Feeds the value in byte by byte with shifts, low byte first, so the byte order of
            // the machine plays no part.
            for (int i = 0; i < 8; ++i) {
                h ^= (v >> (8 * i)) & 0xFF;
                h *= 1099511628211ull;
            }
        };
        int n = 0;
        for (int sid = 1; sid < numSquids; ++sid) {
            Squid* s = squidAt(sid);
            if (s->isFree() || s->isForm())
                continue;
            ++n;
            mix((uint64_t)sid);
            mix((uint64_t)s->getType());
            // Positions count in sixteenths of a cell with the rest cut off: 10.3 becomes 164. The
            // step through a signed integer is needed because a negative float has no defined
            // conversion to an unsigned one.
            mix((uint64_t)(int64_t)(s->x * 16.0f));
            mix((uint64_t)(int64_t)(s->y * 16.0f));
            mix((uint64_t)s->playerId);
            mix((uint64_t)s->islandId);
        }
        if (count)
            *count = n;
        return h;
    }

    static bool loaded;
    FILE* captured = nullptr;
    char* captureText = nullptr;
    size_t captureSize = 0;
    int savedArchipelago = 0, savedNoDeath = 0, savedGraphs = 0;
    void (*oldAssert)(const char*, const char*, const char*) = nullptr;
    int oldThrow = 0;
};
// The inline definition lets several test files include this header without a duplicate symbol.
inline bool TerrainTest::loaded = false;
