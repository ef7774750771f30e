// Building a battle board (terrain, archipelago, random placement) and
// placing 100 pieces through the whole request path in one process, each
// beside the 13.3 ms of a frame at 75 frames per second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/benchState.h"
#include "ai/guide.h"
#include "core/Kernel.h"
#include "core/Player.h"
#include "core/deck.h"
#include "core/money.h"
#include "core/squid.h"
#include "net/state.h"
#include "net/zacket/zacket.h"
#include "shell/FullTime.h"
#include "shell/byteorder.h"
#include "shell/options.h"
#include "shell/trace.h"
#include "world/CanonDecoder.h"
#include "world/construction.h"
#include "world/islandList.h"
#include "world/islandbuilder.h"
#include "world/worldServices.h"

namespace {

// Each benchmark calls prepare to load the types and renew the shared world state, times its work
// between two steady_clock readings, and hands the summed milliseconds to report. The two battle
// board benchmarks share buildBattleBoard and differ only in the archipelago flag. The request
// benchmark lays one island and encodes its packets once, then replays the same packets in each
// iteration. Squids, islands, players and flags are globals, so a completed run clears the board
// and sets server and boss back to 0.
constexpr double FRAME_BUDGET_MS = 1000.0 / 75.0;

const char* dataDir()
{
    // An unset or an empty QM_DATA_DIR falls back to the relative directory "d", which depends on
    // the working directory.
    const char* d = std::getenv("QM_DATA_DIR");
    return d && *d ? d : "d";
}

void report(benchmark::State& state, double totalMs)
{
    // The total is summed by hand, so it leaves out setup inside the loop. A total of 40 ms over 2
    // iterations gives run_ms 20 and budget_pct 150.
    double perRun = totalMs / (double)state.iterations();
    state.counters["run_ms"] = perRun;
    state.counters["budget_ms"] = FRAME_BUDGET_MS;
    state.counters["budget_pct"] = 100.0 * perRun / FRAME_BUDGET_MS;
}

bool prepare(benchmark::State& state)
{
    throwExceptionOnAssert = 0;
    // Other benchmarks of this program replace the type table: load ours each time.
    if (!loadTypesFrom(dataDir(), false)) {
        state.SkipWithError("no data set (set QM_DATA_DIR)");
        // On false both callers return before their timing loop, as SkipWithError requires of code
        // that has nothing to measure.
        return false;
    }
    // Processes left by an earlier benchmark go first, before the squids they may refer to are set
    // up anew.
    Kernel::killAll();
    initSquidWorld(NUM_SQUIDS);
    createPlayers();
    installWorldServices();
    server = boss = 1;
    inMission = inSingle = inFortMode = inEditorMode = inBattleMode = 0;
    return true;
}

void resetBoard()
{
    // The builder works on these globals, so they are cleared together; otherwise the next board
    // would be built over the islands and terrain of the last one.
    Kernel::killAll();
    initSquidWorld(0);
    islandList.reset();
    worldChunkMap = ChunkMap();
    resetTerrainState();
}

// The puzzle-piece canon of the size (every cell filled).
int canonOfSize(int w, int h)
{
    for (int c = 0; c < TERRITORY_CANONS; ++c) {
        Terr t;
        t.bytes[0] = (uint8_t)c;
        int cw = 0, ch = 0;
        terrSize(t, &cw, &ch);
        // The cell count rules out pieces that have the right bounding box but gaps in it: a 3 by
        // 3 piece must have all 9 cells.
        if (cw == w && ch == h && terrCellCount(t) == w * h)
            return c;
    }
    // 0 is also a valid canon number, so a caller cannot tell "none found" from a match at canon
    // 0.
    return 0;
}

void buildBattleBoard(benchmark::State& state, bool archipelagoOn)
{
    KeepProgramFlags keep;
    if (!prepare(state))
        return;
    // Only this setting is saved by hand and restored; the percentage and the battle flag simply
    // go back to 0.
    int saved = archipelago;
    archipelago = archipelagoOn;
    archipelagoPercent = 25;
    inBattleMode = 1;
    Terr terr;
    terr.bytes[0] = (uint8_t)canonOfSize(3, 3);
    terr.bytes[1] = 1;
    terr.bytes[3] = 88;
    double total = 0;
    int islands = 0, squids = 0;
    for (auto _ : state) {
        // Clearing comes before the clock is read, so run_ms leaves it out. The library's own time
        // column is not paused here and includes it.
        resetBoard();
        auto t0 = std::chrono::steady_clock::now();
        IslandBuilder b;
        b.buildBattleIsland(terr);
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        // Overwritten in each iteration, so the counters describe the last board built.
        islands = islandList.getTotal();
        squids = predictableCount;
    }
    report(state, total);
    state.counters["islands"] = islands;
    state.counters["tiles"] = squids;
    archipelago = saved;
    archipelagoPercent = 0;
    inBattleMode = 0;
    server = boss = 0;
    resetBoard();
}

void BM_BuildArchipelagoBattleBoard(benchmark::State& state) { buildBattleBoard(state, true); }
BENCHMARK(BM_BuildArchipelagoBattleBoard)->Unit(benchmark::kMillisecond);

void BM_BuildNeutralBattleIsland(benchmark::State& state) { buildBattleBoard(state, false); }
BENCHMARK(BM_BuildNeutralBattleIsland)->Unit(benchmark::kMillisecond);

// 100 build requests of one client, each checked, placed under server sids,
// announced, realized, charged and given its build process.
void BM_Place100PiecesThroughTheRequestPath(benchmark::State& state)
{
    KeepProgramFlags keep;
    if (!prepare(state))
        return;
    resetBoard();
    setMyPlayerId(1, 1);
    IslandBuilder b;
    // The island, the deck entry, the money and the requests all use player 2 and must be changed
    // together.
    b.setPlayer(2);
    b.cRect = {1, 1, 15, 15};
    Terr terr;
    terr.bytes[0] = (uint8_t)canonOfSize(3, 3);
    terr.bytes[1] = 1;
    terr.bytes[2] = 0x33;
    terr.bytes[3] = 40;
    b.buildTerritory(terr, 0, false);
    b.build(NO_ISLAND);
    getDeck(2)->addEntry(TYPE_SUN_FLYER, 1);
    // Empty hooks drop the messages, so the path up to the hook is timed but no delivery.
    constructionSendHook = [](int, const uint8_t*) {};
    constructionBroadcastHook = [](const uint8_t*) {};
    BoardRect r = islandList.rect(0);
    std::vector<std::vector<uint8_t>> requests;
    // Candidates start two cells inside the island and lie two apart: with x0 at 10, x runs 12,
    // 14, 16. The spots are tested before a flyer stands on the board, so the spacing has to keep
    // the pieces clear of each other.
    for (int y = (int)r.y0 + 2; y < r.y1 - 2 && requests.size() < 100; y += 2)
        for (int x = (int)r.x0 + 2; x < r.x1 - 2 && requests.size() < 100; x += 2)
            if (typeOf(TYPE_SUN_FLYER).canPlaceAt(0, (float)x, (float)y, 0, 2, 0)) {
                std::vector<uint8_t> z(BUILD_REQUEST_LENGTH, 0);
                Zacket::initHeader(ZBuildRequest, BUILD_REQUEST_LENGTH, 1, 0, z.data());
                z[4] = TYPE_SUN_FLYER;
                float fx = (float)x, fy = (float)y;
                // The floats start at the odd offsets 5 and 9, so they are copied bytewise rather
                // than stored through a float pointer.
                memcpy(&z[5], &fx, 4);
                memcpy(&z[9], &fy, 4);
                requests.push_back(z);
            }
    // us_per_piece divides by a fixed 100, so a shorter list would distort it.
    if (requests.size() < 100) {
        state.SkipWithError("not 100 places for a flyer");
        return;
    }
    double total = 0;
    int placedCount = 0;
    for (auto _ : state) {
        // Each iteration charges the player again, so the money is refilled before the clock
        // starts.
        setMoney(2, 1e6f);
        int before = 0;
        for (int sid = FIRST_SERVER_SID; sid < FIRST_PREDICTABLE_SID; ++sid)
            before += !squidAt(sid)->isFree();
        auto t0 = std::chrono::steady_clock::now();
        for (const auto& z : requests)
            handleBuildRequest(2, z.data(), z.size());
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        state.PauseTiming();
        placedCount = 0;
        // The build processes end before the flyers they belong to are destroyed.
        Kernel::killAll();
        for (int sid = FIRST_SERVER_SID; sid < FIRST_PREDICTABLE_SID; ++sid) {
            Squid* s = squidAt(sid);
            // Counts what was really placed, so a refused request shows as fewer than 100, and
            // empties the spots for the next replay.
            if (!s->isFree() && !s->isForm() && s->getType() == TYPE_SUN_FLYER) {
                ++placedCount;
                s->destroy(pfDONT_TRANSMIT | pfNO_REFUND);
            }
        }
        benchmark::DoNotOptimize(before);
        state.ResumeTiming();
    }
    report(state, total);
    state.counters["placed"] = placedCount;
    // Milliseconds to microseconds, shared among 100 pieces: 5 ms per run is 50 us per piece.
    state.counters["us_per_piece"] = 1000.0 * total / (double)state.iterations() / 100.0;
    constructionSendHook = nullptr;
    constructionBroadcastHook = nullptr;
    *getDeck(2) = Deck();
    server = boss = 0;
    resetBoard();
}
BENCHMARK(BM_Place100PiecesThroughTheRequestPath)->Unit(benchmark::kMillisecond);

}  // namespace
