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
//   zacket_peer login PORT SUBID HANDLE CANON  connects to a game server and logs in
//                               with a small fort; prints "got T" for every
//                               zacket of type T it receives ("got 40 A" for a
//                               login reply with accepted A, "got 42 P" for the
//                               fort of player P) and "closed" when the link ends
//   zacket_peer rejoin PORT SUBID  the same with a ZReconnect instead
//   zacket_peer client PORT SUBID HANDLE CANON  logs in like "login" but is a
//                               whole client: it loads the data set from "d",
//                               builds the forts and takes the board; after
//                               the ready marks it prints "hash H N" (the
//                               shared board, N squids); each stdin line
//                               "hash" prints it again; other lines are the
//                               commands of peerCommands.h ("unknown W" for a
//                               word no handler knows)
//
// The listening modes print "port N" first.  Every mode runs until it is
// told to stop: the line "stop", or its standard input closing (as it does
// when the test ends the peer or the test process dies; the peer is also
// killed with its parent).  It keeps no time limit of its own, so a
// scenario may take as long as the test lets it.
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/memstream.h"
#include "core/template.h"
#include "boardHash.h"
#include "game/zacketHandlers.h"
#include "peerCommands.h"
#include "core/Player.h"
#include "core/VeltType.h"
#include "core/squid.h"
#include "net/ClientBoard.h"
#include "net/serverboard.h"
#include "net/state.h"
#include "net/zacket/netclock.h"
#include "net/zacket/transceiver.h"
#include "net/zacket/zacket.h"
#include "net/zacket/ztrans.h"
#include "shell/FullTime.h"
#include "shell/byteorder.h"
#include "shell/config.h"
#include "shell/options.h"
#include "shell/trace.h"
#include "world/worldServices.h"

namespace {

constexpr int FIXED_TYPE = 66;
constexpr int VARIABLE_TYPE = 85;

// A line from standard input when one is waiting; "" when none; false at
// the end of the input or on the line "stop".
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
            return line != "stop";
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

// The game server's side of the conversation: every zacket is printed.
void printReceived(int, Transceiver*, const uint8_t* z, size_t size)
{
    int type = Zacket::type(z);
    if (type == 40 && size >= 10)
        printf("got 40 %d\n", z[9]);
    else if (type == 42 && size >= 8)
        printf("got 42 %u\n", get32(z + 4));
    else
        printf("got %d\n", type);
    fflush(stdout);
}

std::vector<uint8_t> myFort;

// A whole client prints what it receives and then handles it.
ZacketTypeEntry realHandlers[maxZacketType + 1];
bool readyCame = false;
void printAndHandle(int linkId, Transceiver* link, const uint8_t* z, size_t size)
{
    printReceived(linkId, link, z, size);
    int type = Zacket::type(z);
    if (realHandlers[type].linkHandler)
        realHandlers[type].linkHandler(linkId, link, z, size);
    else if (realHandlers[type].handler)
        realHandlers[type].handler(linkId, z, size);
    if (type == 110)
        readyCame = true;
    // Once its player id is known the client's own fort file stands in its
    // slot, as a game's does: the fort it logged in with.
    if (type == 41 && myPlayerId() > 0 && !templates[myPlayerId()].isOpen() && !myFort.empty()) {
        templates[myPlayerId()].create("peerfort", 1);
        templates[myPlayerId()].loadImage(myFort.data(), (int)myFort.size());
    }
}

void printHash()
{
    int n = 0;
    uint64_t h = sharedBoardHash(&n);
    printf("hash %016llx %d\n", (unsigned long long)h, n);
    fflush(stdout);
}

bool linkEnded = false;
void ended(int, Transceiver*, const uint8_t*, size_t) { linkEnded = true; }

// A fort of one home territory, as a player file image.
std::vector<uint8_t> fortImage(int subId, const char* handle, int canon)
{
    Template t;
    t.create("peerfort", 1);
    t.writeSubscriber(subId, handle);
    Terr list[TERRITORY_COUNT];
    list[0].bytes[0] = (uint8_t)canon;
    list[0].bytes[1] = 1 | 2 | 4;
    list[0].bytes[3] = (uint8_t)(37 + subId % 100);
    t.writeTerritory(list);
    MemStream out;
    t.serialize(out);
    t.close();
    return std::vector<uint8_t>(out.buf, out.buf + out.end);
}

std::vector<uint8_t> loginZacket(int subId, const char* handle, int canon)
{
    std::vector<uint8_t> fort = fortImage(subId, handle, canon);
    int len = (int)strlen(handle) + 1;
    int length = 17 + len + (int)fort.size();
    std::vector<uint8_t> z((size_t)length, 0xFF);
    Zacket::initHeader(39, length, 1, 0, z.data());
    put32(z.data() + 8, (uint32_t)subId);
    z[12] = (uint8_t)len;
    put32(z.data() + 13, (uint32_t)fort.size());
    memcpy(z.data() + 17, handle, (size_t)len);
    memcpy(z.data() + 17 + len, fort.data(), fort.size());
    return z;
}

std::vector<uint8_t> rejoinZacket(int subId)
{
    std::vector<uint8_t> z(8);
    Zacket::initHeader(99, 8, 1, 0, z.data());
    put32(z.data() + 4, (uint32_t)subId);
    return z;
}

// Opens the link to the game server on `port` with `first` as its opening
// zacket and runs it until the input ends; `eachLine` (may be null) sees every
// input line once the links have run, and "closed" is printed once when the
// link ends.
int talkToServer(int port, const std::vector<uint8_t>& first, void (*eachLine)(const std::string&))
{
    setZacketHandler(ZTerminated, &ended);
    if (!connectTransceiver(GAME_SERVER_ID, "tcp,127.0.0.1", port, first.data()))
        return 2;
    std::string line;
    bool told = false;
    while (readLine(line)) {
        // A step of the test's clock moves the clock before the links are
        // read: what the game server sent for that step is handled at it.
        if (eachLine && line.rfind("tick ", 0) == 0) {
            eachLine(line);
            line.clear();
        }
        frameRealTime = FullTime::realTime();
        if (!peer::linksOnStepsOnly) {
            tickTransceivers();
            flushTransceivers();
        }
        if (eachLine)
            eachLine(line);
        if (linkEnded && !told) {
            printf("closed\n");
            fflush(stdout);
            told = true;
        }
    }
    resetTransceiversForTest();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // Ends with the test that started it, even when that test is killed.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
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
        while (readLine(line)) {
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
        while (readLine(line)) {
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
        while (readLine(line)) {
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
        while (readLine(line)) {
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
        // The connect to a listening port on this machine completes at once
        // or is refused; a bound keeps a refused one from spinning forever.
        auto connectEnd = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (link->socket.isConnected() == 0 && std::chrono::steady_clock::now() < connectEnd) {
            pollfd none{-1, 0, 0};
            poll(&none, 0, 1);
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
        while (readLine(line)) {
        }
        resetTransceiversForTest();
        return 0;
    }
    if (mode == "client") {
        int subId = argc > 3 ? atoi(argv[3]) : 0;
        const char* handle = argc > 4 ? argv[4] : "peer";
        throwExceptionOnAssert = 0;
        tracelevel = TRACE_ERROR;  // only what went wrong reaches the test's log
        theConfiguration.appendText("boardHashTrace = 0");
        if (!loadTypesFrom("d", false))
            return 3;
        initSquidWorld(NUM_SQUIDS);
        createPlayers();
        installWorldServices();
        playerServices.setStatusNotice = [](int, int, int, int) {};
        playerServices.tell = [](const char*) {};
        playerServices.refreshVormPowerDisplay = [] {};
        registerClientBoardHandlers();
        registerServerBoardHandlers();
        server = boss = 0;
        inBattleMode = 1;
        // The options of the test's game server.
        archipelago = 0;
        mySubId = subId;
        snprintf(myName, sizeof myName, "%s", handle);
        for (int t = FIRST_MESSAGE_ZACKET; t <= maxZacketType; ++t) {
            realHandlers[t] = zacketTypes[t];
            if (zacketTypeInfo(t))
                setZacketHandler(t, &printAndHandle);
        }
        int canon = argc > 5 ? atoi(argv[5]) : 0;
        myFort = fortImage(subId, handle, canon);
        return talkToServer(port, loginZacket(subId, handle, canon), [](const std::string& line) {
            for (auto& pass : peer::everyPass())
                pass();
            // A ready mark and a command line in the same pass: both are answered.
            if (readyCame) {
                readyCame = false;
                printHash();
            }
            if (line == "hash") {
                printHash();
            } else if (!line.empty() && !peer::runCommand(line)) {
                printf("unknown %s\n", line.c_str());
                fflush(stdout);
            }
        });
    }
    if (mode == "login" || mode == "rejoin") {
        server = 0;
        int subId = argc > 3 ? atoi(argv[3]) : 0;
        const char* handle = argc > 4 ? argv[4] : "peer";
        int count = 0;
        const ZacketTypeInfo* table = zacketCatalogue(&count);
        for (int i = 0; i < count; ++i)
            if (table[i].type >= FIRST_MESSAGE_ZACKET)
                setZacketHandler(table[i].type, &printReceived);
        return talkToServer(
            port, mode == "login" ? loginZacket(subId, handle, argc > 5 ? atoi(argv[5]) : 0) : rejoinZacket(subId),
            nullptr);
    }
    fprintf(stderr, "usage: zacket_peer echo-tcp|echo-udp|drip PORT|half PORT|burst PORT N|clock BEHIND LAG|"
                    "login PORT SUBID HANDLE CANON|rejoin PORT SUBID\n");
    return 1;
}
