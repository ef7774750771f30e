// The whole board sent to a client that logs in: 7,800 server squids (nearly all the server sids)
// through one buffered loopback TCP link, read back by the other end.
// Reports the time of one board, its bytes per squid and how many bundles
// (socket sends) it took; and, for one frame of 200 squid updates, the
// sends of the link in that frame (one bundle).
#include <benchmark/benchmark.h>

#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "bench/benchState.h"
#include "core/Kernel.h"
#include "core/Player.h"
#include "core/squid.h"
#include "game/zacketHandlers.h"
#include "net/serverboard.h"
#include "net/state.h"
#include "net/zacket/transceiver.h"
#include "net/zacket/zacket.h"
#include "net/zacket/ztrans.h"
#include "shell/byteorder.h"
#include "shell/trace.h"
#include "world/worldServices.h"

namespace {

constexpr int BOARD_SQUIDS = 7800;  // of the 8,000 server sids
constexpr int FRAME_UPDATES = 200;
constexpr int SENTINEL_TYPE = 66;  // 12 bytes, never part of a board
constexpr int PLAYER = 3;

const char* dataDir()
{
    const char* d = std::getenv("QM_DATA_DIR");
    return d && *d ? d : "d";
}

// The client end reads raw bytes on its own thread, as the client's machine
// takes them while the server writes: each outer zacket is one send's bundle.
struct Reader {
    NetSocket socket;
    std::vector<uint8_t> pending;
    long bytes = 0;
    long bundles = 0;
    long zackets = 0;

    // Reads until the sentinel zacket came; false when the link failed.
    bool drain()
    {
        uint8_t chunk[65536];
        for (;;) {
            int n = socket.recv(chunk, sizeof chunk, 1);
            if (n < 0)
                return false;
            if (n == 0) {
                pollfd p{socket.handle, POLLIN, 0};
                poll(&p, 1, 5);
                continue;
            }
            pending.insert(pending.end(), chunk, chunk + n);
            size_t at = 0;
            bool done = false;
            while (pending.size() - at >= 4) {
                int length = Zacket::length(pending.data() + at);
                if (length < 4 || pending.size() - at < (size_t)length)
                    break;
                const uint8_t* z = pending.data() + at;
                bytes += length;
                if (Zacket::type(z) == ZBundle) {
                    ++bundles;
                    for (int in = 4; in + 4 <= length;) {
                        int inner = Zacket::length(z + in);
                        if (inner < 4)
                            break;
                        if (Zacket::type(z + in) == SENTINEL_TYPE)
                            done = true;
                        else
                            ++zackets;
                        in += inner;
                    }
                } else if (Zacket::type(z) == SENTINEL_TYPE) {
                    done = true;
                }
                at += (size_t)length;
            }
            pending.erase(pending.begin(), pending.begin() + (long)at);
            if (done)
                return true;
        }
    }
};

struct Board {
    NetSocket listener;
    Reader reader;
    Transceiver* link = nullptr;

    bool open(benchmark::State& state)
    {
        throwExceptionOnAssert = 0;
        tracelevel = 0;
        if (!loadTypesFrom(dataDir(), false)) {
            state.SkipWithError("no data set (set QM_DATA_DIR)");
            return false;
        }
        Kernel::killAll();
        initSquidWorld(NUM_SQUIDS);
        createPlayers();
        installWorldServices();
        allocZacketTables();
        registerZacketTypes();
        initTransceivers();
        server = boss = 1;
        inBattleMode = 1;
        setMyPlayerId(1, 1);
        NetAddress a;
        a.parse("tcp,127.0.0.1:0,sn");
        if (!listener.open(a))
            return false;
        NetAddress c;
        c.parse("tcp,127.0.0.1:0,cnb", listener.address.port());
        if (!reader.socket.open(c))
            return false;
        while (listener.accept() == 0) {
        }
        link = new Transceiver(PLAYER, listener, LINK_BUFFER);
        link->setBuffered(1);
        setTransceiver(PLAYER, link);
        players[PLAYER].flags |= PF_LOGGED_IN;
        while (reader.socket.isConnected() == 0) {
        }
        link->receive();  // the link sees its connect complete
        // Half surfaces, half pieces, every one on its own cell.
        int sid = 0;
        for (int i = 0; i < BOARD_SQUIDS; ++i) {
            int type = (i & 1) ? TYPE_FLAG : TYPE_ISLAND;
            MainSquid* m = static_cast<MainSquid*>(createSquid(type, ALLOC_SERVER));
            if (!m)
                break;
            m->setPlayerId(1 + i % 4);
            m->popAt((float)(20 + (i % 200)) + ((i & 2) ? 0.5f : 0.0f), (float)(20 + i / 200),
                     pfFIRST_POP | pfDONT_TRANSMIT);
            sid = m->getSid();
        }
        return sid != 0;
    }
    void sentinel()
    {
        uint8_t z[12] = {};
        Zacket::initHeader(SENTINEL_TYPE, 12, 1, 0, z);
        link->write(z);
        while (link->bufferedBytes() > ZACKET_HEADER_LENGTH && link->flush()) {
        }
    }
    // Runs one send with the reader on its thread; false when the link failed.
    template <class Send>
    bool exchange(Send send)
    {
        reader.bytes = reader.bundles = reader.zackets = 0;
        bool ok = true;
        std::thread t([&] { ok = reader.drain(); });
        send();
        sentinel();
        t.join();
        return ok && (link->flags & TF_TERMINATED) == 0;
    }
    ~Board()
    {
        resetTransceiversForTest();
        players[PLAYER].flags = 0;
        server = boss = 0;
        inBattleMode = 0;
        initSquidWorld(0);
    }
};

void BM_SendBoardTo(benchmark::State& state)
{
    KeepProgramFlags keep;
    Board board;
    if (!board.open(state))
        return;
    long bytes = 0, bundles = 0, zackets = 0, squids = 0;
    for (auto _ : state) {
        if (!board.exchange([] { sendBoardTo(PLAYER); })) {
            state.SkipWithError("the link failed");
            return;
        }
        bytes += board.reader.bytes;
        bundles += board.reader.bundles;
        zackets += board.reader.zackets;
        squids += lastBoardSquids;
    }
    double n = (double)state.iterations();
    state.counters["squids"] = (double)squids / n;
    state.counters["bytes"] = (double)bytes / n;
    state.counters["bytes_per_squid"] = squids ? (double)bytes / (double)squids : 0;
    state.counters["zackets"] = (double)zackets / n;
    state.counters["sends"] = (double)bundles / n;
    state.SetItemsProcessed((int64_t)squids);
}
BENCHMARK(BM_SendBoardTo)->Unit(benchmark::kMillisecond);

// One frame: 200 squids change and go to the link; the frame's flush sends
// them together.
void BM_SendsPerLinkPerFrame(benchmark::State& state)
{
    KeepProgramFlags keep;
    Board board;
    if (!board.open(state))
        return;
    long bundles = 0, bytes = 0;
    for (auto _ : state) {
        if (!board.exchange([] {
                for (int i = 0; i < FRAME_UPDATES; ++i)
                    squidAt(FIRST_SERVER_SID + i)->transmit(PLAYER, 0, 0);
            })) {
            state.SkipWithError("the link failed");
            return;
        }
        bundles += board.reader.bundles;
        bytes += board.reader.bytes;
    }
    double n = (double)state.iterations();
    state.counters["sends_per_frame"] = (double)bundles / n;
    state.counters["bytes_per_update"] = (double)bytes / n / FRAME_UPDATES;
}
BENCHMARK(BM_SendsPerLinkPerFrame);

}  // namespace
