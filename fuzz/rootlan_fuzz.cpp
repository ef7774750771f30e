// Random datagrams into the LAN role of the root server, over a real UDP
// socket on 127.0.0.1; afterwards the LAN search must still be answered.
//
// Input: chunks, each an 8-bit length (0..255) and its bytes, each sent as
// one datagram with a server pass after it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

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

constexpr int PORT = 7162;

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
    rootsrv::Options options;
    options.protocol = "zlocal";
    options.port = PORT;
    options.bindHost = "127.0.0.1";
    options.lan = true;
    options.lanPort = 0;
    rootsrv::Server server(options);
    rootsrv::theServer = &server;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && server.open()) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons((uint16_t)server.lanPort());
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        auto sendOne = [&](const uint8_t* bytes, size_t n) {
            sendto(fd, bytes, n, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            server.step(0);
            uint8_t sink[512];
            while (recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
            }
        };
        for (size_t at = 0; at < size;) {
            size_t n = data[at++];
            if (n > size - at)
                n = size - at;
            sendOne(data + at, n);
            at += n;
        }
        // The search is still answered.
        uint8_t query[12] = {};
        Zacket::initHeader(ZLanQuery, 12, 1, 0, query);
        sendto(fd, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        bool answered = false;
        for (int pass = 0; pass < 200 && !answered; ++pass) {
            server.step(5);
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 0) == 1) {
                uint8_t reply[64];
                ssize_t n = recv(fd, reply, sizeof reply, 0);
                answered = n == 12 && reply[1] == ZLanQuery && get32(reply + 4) == 1;
            }
        }
        if (!answered)
            abort();
    }
    if (fd >= 0)
        close(fd);
    server.close();
    rootsrv::theServer = nullptr;
    return 0;
}
