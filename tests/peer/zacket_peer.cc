// The other end of the network tests: a separate process that speaks
// zackets through the game's own link layer on 127.0.0.1.
//
//   zacket_peer echo-tcp        listens; every test zacket goes back on its link
//   zacket_peer echo-udp        the same over datagrams, back to the sender
//   zacket_peer drip PORT       connects; each stdin line "N" sends the next N
//                               bytes of three 12-byte zackets, answering "sent"
//   zacket_peer half PORT       connects, sends half a zacket and exits
//   zacket_peer burst PORT N    connects buffered, writes N zackets, one flush
//   zacket_peer clock BEHIND LAG  listens as a game server whose game time runs
//                               BEHIND seconds behind its real time, answers
//                               clock pings with lag pattern LAG (0 none);
//                               each stdin line "time" answers "time T"
//
// The listening modes print "port N" first.  Every mode ends when its
// standard input closes, and after 60 seconds at the latest.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net/state.h"
#include "net/zacket/netclock.h"
#include "net/zacket/transceiver.h"
#include "net/zacket/zacket.h"
#include "net/zacket/ztrans.h"
#include "shell/FullTime.h"
#include "shell/byteorder.h"
#include "shell/trace.h"

namespace {

constexpr int FIXED_TYPE = 66;
constexpr int VARIABLE_TYPE = 85;

auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);

bool timeLeft() { return std::chrono::steady_clock::now() < deadline; }

// A line from standard input when one is waiting; "" when none; false at
// the end of the input.
bool readLine(std::string& line)
{
    line.clear();
    pollfd p{0, POLLIN, 0};
    // A millisecond's wait keeps the loop from holding a core.
    if (poll(&p, 1, 1) <= 0)
        return true;
    char c;
    while (true) {
        ssize_t n = read(0, &c, 1);
        if (n <= 0)
            return false;
        if (c == '\n')
            return true;
        line += c;
    }
}

void echo(int, Transceiver* link, const uint8_t* z, size_t)
{
    if (link->socket.isDatagram())
        link->writeTo(z, link->peer);
    else
        link->write(z);
}

constexpr int END_LINKS = 9;

void promotePending(int& nextId)
{
    for (int i = 1; i < zaMAX_PENDING && nextId < END_LINKS; ++i) {
        if (Transceiver* t = getPendingLink(-i)) {
            removePendingLink(-i);
            setTransceiver(nextId++, t);
            t->setBuffered(1);
        }
    }
}
std::vector<uint8_t> stream()
{
    std::vector<uint8_t> s;
    for (uint32_t tag = 1; tag <= 3; ++tag) {
        uint8_t z[12];
        Zacket::initHeader(FIXED_TYPE, 12, 1, 0, z);
        put32(z + 4, tag);
        put32(z + 8, ~tag);
        s.insert(s.end(), z, z + 12);
    }
    return s;
}

int connectRaw(NetSocket& s, int port)
{
    NetAddress a;
    a.parse("tcp,127.0.0.1:0,cn", port);
    return s.open(a);
}

}  // namespace

int main(int argc, char** argv)
{
    traceStream = stderr;
    FullTime::calibrate();
    allocZacketTables();
    registerZacketTypes();
    initTransceivers();
    registerZacketHandler(FIXED_TYPE, 1, &echo);
    registerZacketHandler(VARIABLE_TYPE, 1, &echo);
    server = 1;
    std::string mode = argc > 1 ? argv[1] : "";
    int port = argc > 2 ? atoi(argv[2]) : 0;
    std::string line;

    if (mode == "echo-tcp") {
        ListeningTransceiver listener("tcp,127.0.0.1:0,sn", 0, LINK_BUFFER);
        if (!listener.socket.isOpen())
            return 2;
        printf("port %d\n", listener.socket.address.port());
        fflush(stdout);
        int nextId = 1;
        while (timeLeft() && readLine(line)) {
            frameRealTime = FullTime::realTime();
            listener.receive();
            promotePending(nextId);
            tickTransceivers();
            flushTransceivers();
        }
        resetTransceiversForTest();
        return 0;
    }
    if (mode == "clock") {
        ListeningTransceiver listener("tcp,127.0.0.1:0,sn", 0, LINK_BUFFER);
        if (!listener.socket.isOpen())
            return 2;
        pausedOffset = argc > 2 ? atof(argv[2]) : 0.0;
        setLagPattern(argc > 3 ? atoi(argv[3]) : 0);
        netClockServe();
        printf("port %d\n", listener.socket.address.port());
        fflush(stdout);
        int nextId = 1;
        while (timeLeft() && readLine(line)) {
            frameRealTime = FullTime::realTime();
            listener.receive();
            promotePending(nextId);
            tickTransceivers();
            flushTransceivers();
            if (line == "time") {
                printf("time %.6f\n", FullTime::gameTime());
                fflush(stdout);
            }
        }
        resetTransceiversForTest();
        return 0;
    }
    if (mode == "echo-udp") {
        Transceiver* link = new Transceiver(0, "udp,127.0.0.1:0,s", SERVER_LINK_BUFFER);
        if (!link->socket.isOpen())
            return 2;
        setTransceiver(LAN_SEARCH_UDP_ID, link);
        printf("port %d\n", link->socket.address.port());
        fflush(stdout);
        while (timeLeft() && readLine(line)) {
            frameRealTime = FullTime::realTime();
            tickTransceivers();
        }
        resetTransceiversForTest();
        return 0;
    }
    if (mode == "drip") {
        NetSocket s;
        if (!connectRaw(s, port))
            return 2;
        std::vector<uint8_t> bytes = stream();
        size_t at = 0;
        while (timeLeft() && readLine(line)) {
            if (line.empty())
                continue;
            size_t n = (size_t)atoi(line.c_str());
            if (at + n > bytes.size())
                n = bytes.size() - at;
            if (n && s.send(bytes.data() + at, (int)n, 1) != (int)n)
                return 3;
            at += n;
            printf("sent %zu\n", at);
            fflush(stdout);
        }
        return 0;
    }
    if (mode == "half") {
        NetSocket s;
        if (!connectRaw(s, port))
            return 2;
        std::vector<uint8_t> bytes = stream();
        s.send(bytes.data(), 6, 1);
        s.close();
        return 0;
    }
    if (mode == "burst") {
        int count = argc > 3 ? atoi(argv[3]) : 1;
        char text[64];
        snprintf(text, sizeof text, "tcp,127.0.0.1:%d", port);
        if (!connectTransceiver(GAME_SERVER_ID, text, port, nullptr))
            return 2;
        Transceiver* link = getTransceiver(GAME_SERVER_ID);
        while (timeLeft() && link->socket.isConnected() == 0) {
        }
        link->receive();  // the connect completes
        for (int i = 0; i < count; ++i) {
            uint8_t z[12];
            Zacket::initHeader(FIXED_TYPE, 12, 1, 0, z);
            put32(z + 4, (uint32_t)i);
            put32(z + 8, ~(uint32_t)i);
            link->write(z);
        }
        link->flush();
        printf("flushed %d\n", link->bufferedBytes());
        fflush(stdout);
        while (timeLeft() && readLine(line)) {
        }
        resetTransceiversForTest();
        return 0;
    }
    fprintf(stderr, "usage: zacket_peer echo-tcp|echo-udp|drip PORT|half PORT|burst PORT N|clock BEHIND LAG\n");
    return 1;
}
