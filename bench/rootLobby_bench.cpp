// quellmar-root under load on loopback: a full lobby of 39 players moving
// about and asking for seats while 1,000 more logins come and go, each
// refused as the lobby is full or taking the place a leaving player freed.
// Figures: the time from a lobby request to its answer (the player's own
// update, or a notice), the time of a login, and the server's memory.  The
// server is the built program beside this one (build/servers/); the run is
// bounded in count (39 + 1,000 connections) and in time (10 s a wait).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "tests/servers/rootZackets.h"

// A single thread plays every client against a server run as a child process. Client::send stamps
// the time of a request, settle polls the sockets and calls read, read cuts the byte stream into
// zackets, take picks out those that count as an answer, and answer stores the time taken. The
// benchmark body gathers those times after settle returns and turns them into percentiles. The
// server must be up and its port known before a client connects, and it outlives the clients
// because it is declared before them.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using rootpeer::Bytes;
using rootpeer::le16;
using rootpeer::le32;
constexpr int LOBBY = 39;
constexpr int COMERS = 1000;
constexpr double WAIT_SECONDS = 10;

// One lobby client: its socket, what it read, the request it waits on.
struct Client {
    int fd = -1;
    Bytes stream;
    // Bytes 8 to 11 of the login answer. Zero means not known yet, and take then accepts no type
    // 32 zacket as this client's own.
    uint32_t subId = 0;
    int lobbyId = 0;
    int loginCode = -1;
    bool waiting = false;
    Clock::time_point sentAt;
    double answeredIn = 0;  // seconds, of the last answered request

    ~Client()
    {
        if (fd >= 0)
            close(fd);
    }
    // The connect itself blocks; only afterwards is the socket made non-blocking, which read needs
    // to stop when the data runs out. On failure the descriptor stays in fd for the destructor to
    // close.
    bool connectTo(int port)
    {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons((uint16_t)port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int one = 1;
        // Without this the kernel may hold back a small request until earlier data is
        // acknowledged, and that delay would count as server time.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            return false;
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        return true;
    }
    bool send(const Bytes& z)
    {
        size_t at = 0;
        while (at < z.size()) {
            ssize_t n = ::send(fd, z.data() + at, z.size() - at, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            at += (size_t)n;
        }
        // The clock starts once the last byte is handed to the kernel. A second request before the
        // answer would overwrite this start, so callers leave waiting clients alone.
        sentAt = Clock::now();
        waiting = true;
        return true;
    }
    // Expects a whole zacket of at least 4 bytes, which read checks; the lengths tested here cover
    // the higher offsets.
    void take(const uint8_t* z, size_t len)
    {
        int type = z[1];
        if (type == 29 && len == 13) {
            subId = le32(z + 8);
            loginCode = z[12];
            // A refusal ends the wait at once. With code 1 the wait goes on until the type 32
            // zacket carrying this subId, so an admitted login is timed up to the player's first
            // own update.
            if (loginCode != 1)
                answer();
        } else if (type == 32 && len >= 53 && subId && le32(z + 5) == subId) {
            lobbyId = z[4];
            answer();
        } else if ((type == 34 && len == 17 && lobbyId && z[4] == lobbyId) || type == 37) {
            answer();
        }
    }
    void answer()
    {
        // Zackets also reach players who asked for nothing; these must not replace the time of the
        // last real answer.
        if (!waiting)
            return;
        waiting = false;
        answeredIn = std::chrono::duration<double>(Clock::now() - sentAt).count();
    }
    // Reads what has come; false when the server closed the link.
    bool read()
    {
        uint8_t chunk[16384];
        for (;;) {
            ssize_t n = recv(fd, chunk, sizeof chunk, 0);
            if (n == 0)
                return false;
            if (n < 0)
                return true;
            stream.insert(stream.end(), chunk, chunk + n);
            size_t at = 0;
            // The length at offset 2 includes the 4-byte header. With 10 bytes held, a zacket of 6
            // is taken and at becomes 6; if the next header says 13, the 4 bytes left wait for the
            // next recv. A length under 4 stops the walk, as 0 would never advance it.
            while (stream.size() - at >= 4) {
                size_t len = le16(stream.data() + at + 2);
                if (len < 4 || stream.size() - at < len)
                    break;
                const uint8_t* z = stream.data() + at;
                if (z[1] == 4) {
                    // Type 4 wraps other zackets, each with its own header. One of 34 bytes
                    // holding 13 and 17 yields them at offsets 4 and 17, then ends at 34.
                    for (size_t in = 4; in + 4 <= len;) {
                        size_t inner = le16(z + in + 2);
                        if (inner < 4 || in + inner > len)
                            break;
                        take(z + in, inner);
                        in += inner;
                    }
                } else {
                    take(z, len);
                }
                at += len;
            }
            // Erased once after the walk, since z points into the stream until then.
            stream.erase(stream.begin(), stream.begin() + (long)at);
        }
    }
};

// Reads every client until none waits or the time is up.
bool settle(std::vector<Client*> clients)
{
    auto end = Clock::now() + std::chrono::duration<double>(WAIT_SECONDS);
    for (;;) {
        std::vector<pollfd> fds;
        bool anyWaiting = false;
        for (Client* c : clients) {
            // Idle clients are polled too, so that what the server sends them is read and does not
            // pile up in their sockets. The order matches clients, index for index.
            fds.push_back(pollfd{c->fd, POLLIN, 0});
            anyWaiting = anyWaiting || c->waiting;
        }
        if (!anyWaiting)
            return true;
        int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        // The test for zero comes first because poll takes a negative timeout as no limit. A poll
        // that merely times out returns 0, and the next round ends here.
        if (left <= 0 || poll(fds.data(), fds.size(), left) < 0)
            return false;
        for (size_t i = 0; i < fds.size(); ++i)
            if (fds[i].revents)
                clients[i]->read();
    }
}

std::string serverProgram()
{
    char self[4096];
    // readlink adds no terminator, so one byte is kept for it.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return "";
    self[n] = 0;
    std::string dir(self);
    dir = dir.substr(0, dir.rfind('/'));  // build/bench
    dir = dir.substr(0, dir.rfind('/'));  // build
    return dir + "/servers/quellmar-root";
}

// Finds the line starting with key and reads the number after it: "VmRSS:", a tab and "5120 kB"
// give 5120. Answers -1 if the process or the line is not there.
long statusKb(pid_t pid, const char* key)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::atol(line.c_str() + strlen(key) + 1);
    return -1;
}

// The server in a home of its own, its port read from its output.
struct Server {
    pid_t pid = -1;
    int port = 0;
    std::string home;
    bool start()
    {
        char dir[] = "/tmp/qmRootBenchXXXXXX";
        if (!mkdtemp(dir))
            return false;
        // Set before the later steps, so the destructor removes the directory even when the start
        // fails halfway.
        home = dir;
        mkdir((home + "/d").c_str(), 0755);
        // Its output goes to a file (a pipe nobody reads would fill and
        // stop it); the port is read back from there.
        std::string outPath = home + "/out.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addchdir_np(&actions, home.c_str());
        std::string program = serverProgram(), homeVar = "HOME=" + home;
        std::vector<char*> argv = {program.data(), (char*)"--bind", (char*)"127.0.0.1", (char*)"--port",
                                   (char*)"0", nullptr};
        // The child gets HOME and nothing else, so the caller's environment cannot change the run.
        std::vector<char*> env = {homeVar.data(), nullptr};
        int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), env.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            // A failed spawn leaves pid unspecified, and the destructor signals any pid above 0.
            pid = -1;
            return false;
        }
        auto end = Clock::now() + std::chrono::duration<double>(WAIT_SECONDS);
        while (Clock::now() < end) {
            std::ifstream in(outPath);
            std::string line;
            while (std::getline(in, line))
                if (line.rfind("port ", 0) == 0 && !in.eof()) {
                    port = std::atoi(line.c_str() + 5);
                    return port > 0;
                }
            usleep(20000);
        }
        return false;
    }
    ~Server()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            int status;
            // Waits for the exit before the directory is removed, so the server is no longer
            // writing there.
            waitpid(pid, &status, 0);
        }
        if (!home.empty())
            std::system(("rm -rf '" + home + "'").c_str());
    }
};

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, (size_t)(p * (double)v.size()))];
}

void BM_RootLobbyUnderLoad(benchmark::State& state)
{
    struct stat st;
    if (stat(serverProgram().c_str(), &st) != 0) {
        state.SkipWithError("quellmar-root is not built");
        return;
    }
    for (auto _ : state) {
        Server server;
        if (!server.start()) {
            state.SkipWithError("quellmar-root did not start");
            return;
        }
        std::vector<std::unique_ptr<Client>> lobby;
        std::vector<double> requests, logins;
        int refused = 0, admitted = 0;
        // Logs one client in and waits for the answer while also reading the lobby. Null means no
        // connection or no answer in time; a refused login still returns a client, told apart by
        // loginCode.
        auto enter = [&](const std::string& name) -> std::unique_ptr<Client> {
            auto c = std::make_unique<Client>();
            if (!c->connectTo(server.port) || !c->send(rootpeer::chalLogin(name)))
                return nullptr;
            std::vector<Client*> all = {c.get()};
            for (auto& l : lobby)
                all.push_back(l.get());
            if (!settle(all))
                return nullptr;
            logins.push_back(c->answeredIn);
            return c;
        };
        for (int i = 0; i < LOBBY; ++i) {
            auto c = enter("player" + std::to_string(i));
            if (!c || c->loginCode != 1) {
                state.SkipWithError("the lobby did not fill");
                return;
            }
            lobby.push_back(std::move(c));
        }
        std::mt19937 random(48);
        for (int comer = 0; comer < COMERS; ++comer) {
            // Every tenth comer finds a place a player just left.
            if (comer % 10 == 0) {
                size_t gone = random() % lobby.size();
                // Destroying the client closes its socket. The server may handle the next login
                // before it notices, so the outcome is taken from loginCode, not assumed.
                lobby.erase(lobby.begin() + (long)gone);
            }
            auto c = enter("comer" + std::to_string(comer));
            if (!c) {
                state.SkipWithError("a login had no answer");
                return;
            }
            if (c->loginCode == 1) {
                ++admitted;
                lobby.push_back(std::move(c));
            } else {
                ++refused;
            }
            // A few players move or ask for a seat of a room.
            std::vector<Client*> all;
            for (auto& l : lobby)
                all.push_back(l.get());
            for (int k = 0; k < 4; ++k) {
                Client* p = all[random() % all.size()];
                if (p->waiting)
                    continue;
                // One request in three sends a position, x 60 to 99 and y 50 to 79; the others
                // send zeros there with 1 to 4 and 0 to 7 behind.
                int what = (int)(random() % 3);
                if (what == 0)
                    p->send(
                        rootpeer::playerMove(60.0f + (float)(random() % 40), 50.0f + (float)(random() % 30), 0, 0));
                else
                    p->send(rootpeer::playerMove(0, 0, 1 + (int)(random() % 4), (int)(random() % 8)));
            }
            if (!settle(all)) {
                state.SkipWithError("a lobby request had no answer");
                return;
            }
            for (Client* p : all)
                if (p->answeredIn > 0) {
                    requests.push_back(p->answeredIn);
                    p->answeredIn = 0;
                }
        }
        state.counters["request_mean_ms"] =
            1000.0 * std::accumulate(requests.begin(), requests.end(), 0.0) / (double)std::max<size_t>(1, requests.size());
        state.counters["request_p50_ms"] = 1000.0 * percentile(requests, 0.5);
        state.counters["request_p99_ms"] = 1000.0 * percentile(requests, 0.99);
        state.counters["request_max_ms"] = 1000.0 * percentile(requests, 1.0);
        state.counters["requests"] = (double)requests.size();
        state.counters["login_p50_ms"] = 1000.0 * percentile(logins, 0.5);
        state.counters["login_p99_ms"] = 1000.0 * percentile(logins, 0.99);
        state.counters["logins_refused"] = refused;
        state.counters["logins_admitted"] = admitted;
        // Read while the server still runs with its lobby connected; after this scope the process
        // is gone.
        state.counters["server_rss_kb"] = (double)statusKb(server.pid, "VmRSS:");
        state.counters["server_peak_rss_kb"] = (double)statusKb(server.pid, "VmHWM:");
    }
}
// One iteration is the whole scenario, and each would overwrite the counters. Real time is used
// because much of the run is spent waiting on another process.
BENCHMARK(BM_RootLobbyUnderLoad)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
