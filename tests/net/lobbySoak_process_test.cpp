// quellmar-root under a hostile peer while real players use it: a thousand
// connections opened and dropped and five hundred broken datagrams on its
// LAN port, and two real copies of the game logging in and starting a
// battle in the middle of it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "net/state.h"
#include "onlineCopies.h"
#include "tests/support/gameCopy.h"

namespace {

long residentKb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return atol(line.c_str() + 6);
    return -1;
}

sockaddr_in loopback(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A free port for the host's battle outside the range the kernel hands to
// outgoing connections.  A port of that range (what a bind to port 0 gives)
// may be the source port of one of the flood's connections, or of another
// test's, and after the close it stays in TIME_WAIT for a minute, while
// nobody can listen on it: the host would then have no battle to serve.
int battlePortNoConnectionCanHold()
{
    int low = 32768;
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    range >> low;
    if (low <= 12000)
        return freeLoopbackPort();
    std::mt19937 random(std::random_device{}());
    for (int attempt = 0; attempt < 200; ++attempt) {
        int port = 10000 + (int)(random() % (uint32_t)(low - 10000));
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            continue;
        int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons((uint16_t)port);
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        bool free = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(fd);
        if (free)
            return port;
    }
    return freeLoopbackPort();
}

// One LAN search: true when the server answered it with its TCP port.
bool lanSearchAnswered(int lanPort, int tcpPort)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    uint8_t query[12] = {1, 102, 12, 0};
    sockaddr_in to = loopback(lanPort);
    sendto(fd, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    bool answered = false;
    pollfd p{fd, POLLIN, 0};
    uint8_t reply[64];
    while (!answered && poll(&p, 1, 5000) == 1) {
        ssize_t n = recv(fd, reply, sizeof reply, 0);
        uint32_t port = (uint32_t)reply[8] | ((uint32_t)reply[9] << 8);
        answered = n == 12 && reply[1] == 102 && reply[4] == 1 && port == (uint32_t)tcpPort;
    }
    close(fd);
    return answered;
}

// The hostile peer: connections that come and go (some send a few random
// bytes first) and datagrams that claim more than they hold.
void attack(int tcpPort, int lanPort, std::atomic<bool>* stop, std::atomic<int>* connections,
            std::atomic<int>* datagrams)
{
    std::mt19937 random(20261227);
    int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in tcpTo = loopback(tcpPort), lanTo = loopback(lanPort);
    while (!*stop && (*connections < 1000 || *datagrams < 500)) {
        if (*connections < 1000) {
            int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&tcpTo), sizeof tcpTo) == 0) {
                if (random() % 2) {
                    uint8_t noise[32];
                    for (uint8_t& b : noise)
                        b = (uint8_t)random();
                    send(fd, noise, 1 + random() % sizeof noise, MSG_NOSIGNAL);
                }
                ++*connections;
            }
            if (fd >= 0)
                close(fd);
        }
        if (*datagrams < 500 && udp >= 0) {
            uint8_t bad[12] = {0, 4, 12, 0, 1, 102, (uint8_t)(13 + random() % 200), 0};
            sendto(udp, bad, sizeof bad, 0, reinterpret_cast<sockaddr*>(&lanTo), sizeof lanTo);
            ++*datagrams;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (udp >= 0)
        close(udp);
}

TEST(LobbySoakProcess, PlayersStartABattleWhileAHostilePeerFloodsTheServer)
{
    GameCopy root(gamecopy::rootProgram());
    if (!gamecopy::programExists(root.program()))
        GTEST_SKIP() << "quellmar-root is not built";
    // Freed memory goes back to the allocator at once, so that the
    // server's size tells what it still holds.
    std::string asan = getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "";
    root.setEnvironment("ASAN_OPTIONS=" + asan + (asan.empty() ? "" : ":") + "quarantine_size_mb=0");
    int battlePort = battlePortNoConnectionCanHold();
    int rootPort = 0, lanPort = 0;
    ASSERT_TRUE(online::startRootServer(root,
                                        {"lan", "--lan-port", "0", "--bind", "127.0.0.1", "--port", "0", "--battle",
                                         "2", "--battle-port", std::to_string(battlePort)},
                                        &rootPort, &lanPort))
        << root.text();
    ASSERT_TRUE(lanSearchAnswered(lanPort, rootPort));
    // The allocator's own pools fill on a first round of connections; what
    // the server holds is measured from there.
    for (int i = 0; i < 300; ++i) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to = loopback(rootPort);
        if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0)
            send(fd, "x", 1, MSG_NOSIGNAL);
        if (fd >= 0)
            close(fd);
    }
    ASSERT_TRUE(lanSearchAnswered(lanPort, rootPort));
    long before = residentKb(root.pid());
    ASSERT_GT(before, 0);

    std::atomic<bool> stop{false};
    std::atomic<int> connections{0}, datagrams{0};
    std::thread peer(attack, rootPort, lanPort, &stop, &connections, &datagrams);
    // The players come once the flood is under way.
    ASSERT_TRUE(gamecopy::waitUntil([&] { return connections > 100; }, gamecopy::defaultDeadline));

    GameCopy host, joiner;
    for (auto [copy, name] : {std::pair{&host, "Kestrel"}, std::pair{&joiner, "Merlin"}}) {
        online::goOnline(*copy, name, battlePort);
        online::useRootServer(*copy, rootPort);
    }
    ASSERT_TRUE(host.start());
    ASSERT_TRUE(host.waitForText("Received ZChalLoginReply, code=1")) << host.text();
    ASSERT_TRUE(joiner.start());
    ASSERT_TRUE(joiner.waitForText("S_BATT_RUNNING")) << joiner.text() << root.text();
    ASSERT_TRUE(host.waitForText("S_BATT_RUNNING")) << host.text();

    ASSERT_TRUE(gamecopy::waitUntil([&] { return connections >= 1000 && datagrams >= 500; },
                                    gamecopy::defaultDeadline));
    stop = true;
    peer.join();
    EXPECT_TRUE(lanSearchAnswered(lanPort, rootPort)) << "the LAN search is answered after the flood";
    // Every hostile connection has gone: the server holds no more than it
    // did (give it the login time to close the last of them).
    long after = 0;
    EXPECT_TRUE(gamecopy::waitUntil(
        [&] {
            after = residentKb(root.pid());
            return after > 0 && after - before < 10 * 1024;
        },
        gamecopy::defaultDeadline))
        << before << " kB before, " << after << " kB after";

    EXPECT_EQ(joiner.stop(), 0);
    EXPECT_EQ(host.stop(), 0);
    EXPECT_EQ(root.stop(), 0);
}

}  // namespace
