// Random bytes from a lobby client into the root server, in one process
// over the zlocal loop-back.
//
// Input: byte 0 bit 0 logs the fuzzed client in first (a valid ZChalLogin),
// bit 1 seats a second, logged-in client in room 1 (so that room requests
// and relays have somebody to reach), bit 2 asks the server to start a
// battle of two; then chunks, each a 16-bit little-endian length (up to
// 4095) and its bytes, written on the fuzzed client's stream one after the
// other with a server pass after each.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_common.h"
#include "net/zacket/transceiver.h"
#include "net/zacket/zacket.h"
#include "servers/RootServer.h"
#include "shell/FullTime.h"
#include "shell/byteorder.h"
#include "shell/trace.h"

// The server is a program of its own; its code is built into this target.
#include "servers/RootServer.cpp"

namespace {

constexpr int PORT = 7161;

std::vector<uint8_t> login(const char* name)
{
    size_t nameLen = strlen(name) + 1;
    std::vector<uint8_t> z(46 + nameLen, 0);
    Zacket::initHeader(ZChalLogin, (int)z.size(), 1, 0, z.data());
    put16(z.data() + 4, 10);
    put16(z.data() + 6, 62);
    put16(z.data() + 8, 62);
    put32(z.data() + 11, 0xFFFFFFFF);
    z[45] = (uint8_t)nameLen;
    memcpy(z.data() + 46, name, nameLen);
    return z;
}

std::vector<uint8_t> seat(int battle, int seatNumber)
{
    std::vector<uint8_t> z(14, 0);
    Zacket::initHeader(ZChalPlayerMove, 14, 1, 0, z.data());
    z[12] = (uint8_t)battle;
    z[13] = (uint8_t)seatNumber;
    return z;
}

// A client end: raw bytes out, whatever comes back read and dropped.
struct Client {
    NetSocket socket;
    bool open(rootsrv::Server& server)
    {
        NetAddress a;
        a.parse("zlocal,*:0,c", PORT);
        if (!socket.open(a))
            return false;
        server.step(0);
        return socket.isConnected() > 0;
    }
    void send(const uint8_t* data, size_t length) { socket.send(data, (int)length, 1); }
    void drain()
    {
        uint8_t buffer[4096];
        while (socket.recv(buffer, sizeof buffer, 1) > 0) {
        }
    }
};

void setUp()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    fuzzQuietTrace();
    tracelevel = getenv("QM_FUZZ_TRACE") ? 29 : 0;
    throwExceptionOnAssert = 1;
    FullTime::calibrate();
    rootsrv::registerServerHandlers();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    setUp();
    if (size < 1)
        return 0;
    rootsrv::Options options;
    options.protocol = "zlocal";
    options.port = PORT;
    options.battleSize = (data[0] & 4) ? 2 : 0;
    {
        rootsrv::Server server(options);
        rootsrv::theServer = &server;
        if (server.open()) {
            Client fuzzed, other;
            if (fuzzed.open(server) && other.open(server)) {
                if (data[0] & 2) {
                    std::vector<uint8_t> z = login("other");
                    other.send(z.data(), z.size());
                    server.step(0);
                    z = seat(1, 0);
                    other.send(z.data(), z.size());
                    server.step(0);
                }
                if (data[0] & 1) {
                    std::vector<uint8_t> z = login("fuzzed");
                    fuzzed.send(z.data(), z.size());
                    server.step(0);
                }
                size_t at = 1;
                while (at + 2 <= size) {
                    size_t n = (data[at] | (data[at + 1] << 8)) & 0xFFF;
                    at += 2;
                    if (n > size - at)
                        n = size - at;
                    fuzzed.send(data + at, n);
                    at += n;
                    server.step(0);
                    fuzzed.drain();
                    other.drain();
                }
                server.step(0);
            }
        }
        server.close();
        rootsrv::theServer = nullptr;
    }
    return 0;
}
