// A running quellmar-root for a test, and a small client that speaks to it
// in raw bytes over 127.0.0.1 (its own framing code, so that it does not
// share the zacket layer it tests).
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <string>
#include <optional>
#include <regex>
#include <vector>

#include "../support/gameCopy.h"
#include "rootZackets.h"

namespace rootpeer {

using Clock = std::chrono::steady_clock;

inline Clock::time_point after(double seconds)
{
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

inline int msLeft(Clock::time_point end)
{
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return ms < 0 ? 0 : (int)ms;
}

// The server program as a GameCopy (its own home, which is its HOME and
// working directory; output captured), with the port it chose read from its
// first line.  Waits look for a line containing a text, each from after the
// line the last wait found.
class RootProcess {
public:
    const std::string& home() const { return copy.home(); }
    // A file of the server's home d/, written before the start.
    void writeDataFile(const std::string& path, const std::string& text) { copy.writeDataFile(path, text); }

    bool start(const std::vector<std::string>& args)
    {
        copy.setArguments(args);
        if (!copy.start())
            return false;
        std::vector<std::string> groups;
        if (!copy.waitForLine(std::regex("^port ([0-9]+)$"), std::chrono::seconds(30), 0, &groups))
            return false;
        port = atoi(groups[1].c_str());
        return port > 0;
    }

    bool waitForLine(const std::string& text, double seconds, std::string* found = nullptr)
    {
        auto limit = std::chrono::milliseconds((long)(seconds * 1000));
        if (!copy.waitForText(text, limit, searched))
            return false;
        std::string all = copy.text();
        size_t at = all.find(text, searched);
        if (at == std::string::npos)
            return false;
        size_t lineStart = all.rfind('\n', at);
        lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
        size_t lineEnd = all.find('\n', at);
        if (lineEnd == std::string::npos)
            lineEnd = all.size();
        if (found)
            *found = all.substr(lineStart, lineEnd - lineStart);
        searched = lineEnd;
        return true;
    }

    std::string allOutput() { return copy.text(); }

    int countOf(const std::string& text)
    {
        std::string all = copy.text();
        int n = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            ++n;
        return n;
    }

    // SIGTERM, then its exit code (128 + a signal that ended it); once
    // stopped, the same code again.
    int stop()
    {
        if (!stopped) {
            code = copy.stop(std::chrono::seconds(30));
            stopped = true;
        }
        return code;
    }

    // The same with another signal (SIGINT: Ctrl-C).
    int stopWith(int sig)
    {
        if (!stopped) {
            copy.signal(sig);
            std::optional<int> end = copy.waitForExit(std::chrono::seconds(30));
            code = end ? *end : copy.stop();
            stopped = true;
        }
        return code;
    }

    int port = 0;

private:
    GameCopy copy{gamecopy::rootProgram(), GameCopy::DataSet::Empty};
    size_t searched = 0;
    bool stopped = false;
    int code = -1;
};

// One TCP connection to the server, in raw bytes.
class RawClient {
public:
    ~RawClient() { close(); }

    bool connectTo(int port)
    {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons((uint16_t)port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }

    // The same from another loopback address (127.0.0.N), as a second
    // machine would connect.
    bool connectFrom(const char* fromHost, int port)
    {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        sockaddr_in from{};
        from.sin_family = AF_INET;
        if (inet_pton(AF_INET, fromHost, &from.sin_addr) != 1 ||
            bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0)
            return false;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons((uint16_t)port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }

    void close()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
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
        return true;
    }

    // The next zacket of `type` (bundles unpacked), at most `seconds`;
    // empty when none came.  Zackets of other types are kept in `seen`.
    Bytes waitFor(int type, double seconds = 10)
    {
        auto end = after(seconds);
        for (;;) {
            while (!queue.empty()) {
                Bytes z = queue.front();
                queue.pop_front();
                seen.push_back(z);
                if (z[1] == type)
                    return z;
            }
            if (!readMore(end))
                return {};
        }
    }

    // Whether none of `types` arrives before the answer to a version query
    // sent now. The server handles a link's zackets in order and writes to
    // each link in order, so whatever it sent for what came before arrives
    // before that answer: the check proves an absence without a pause.
    // False as well when no answer came within `seconds`.
    bool noneBeforeFence(std::initializer_list<int> types, double seconds = 10)
    {
        Bytes q = zacket(11, 12);
        set16(q.data() + 4, 10);
        set16(q.data() + 6, 62);
        if (!send(q))
            return false;
        auto end = after(seconds);
        for (;;) {
            while (!queue.empty()) {
                Bytes z = queue.front();
                queue.pop_front();
                seen.push_back(z);
                for (int t : types)
                    if (z[1] == t)
                        return false;
                if (z[1] == 12)
                    return true;
            }
            if (!readMore(end))
                return false;
        }
    }

    // Whether the server closed the connection within `seconds`.
    bool closedWithin(double seconds)
    {
        auto end = after(seconds);
        while (!peerClosed && readMore(end)) {
        }
        return peerClosed;
    }

    std::vector<Bytes> seen;
    bool peerClosed = false;
    size_t largestFrame = 0;  // the longest zacket or bundle read

private:
    bool readMore(Clock::time_point end)
    {
        pollfd p{fd, POLLIN, 0};
        if (fd < 0 || poll(&p, 1, msLeft(end)) <= 0)
            return false;
        uint8_t chunk[8192];
        ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
            peerClosed = true;
            return false;
        }
        stream.insert(stream.end(), chunk, chunk + n);
        while (stream.size() >= 4) {
            size_t len = le16(stream.data() + 2);
            if (len < 4 || stream.size() < len)
                break;
            Bytes z(stream.begin(), stream.begin() + (long)len);
            if (len > largestFrame)
                largestFrame = len;
            stream.erase(stream.begin(), stream.begin() + (long)len);
            if (z[1] == 4) {  // a bundle: its inner zackets in order
                for (size_t at = 4; at + 4 <= z.size();) {
                    size_t inner = le16(z.data() + at + 2);
                    if (inner < 4 || at + inner > z.size())
                        break;
                    queue.emplace_back(z.begin() + (long)at, z.begin() + (long)(at + inner));
                    at += inner;
                }
            } else {
                queue.push_back(z);
            }
        }
        return true;
    }

    int fd = -1;
    Bytes stream;
    std::deque<Bytes> queue;
};

// A lobby client that logged in: its subscriber id and lobby id.
struct LobbyLogin {
    int code = 0;
    uint32_t subId = 0;
    int lobbyId = 0;
};

// Logs in and waits for the reply and, when accepted, the own record.
inline LobbyLogin logIn(RawClient& c, const std::string& name)
{
    LobbyLogin r;
    if (!c.send(chalLogin(name)))
        return r;
    Bytes reply = c.waitFor(29);
    if (reply.size() != 13)
        return r;
    r.code = reply[12];
    r.subId = le32(reply.data() + 8);
    if (r.code != 1)
        return r;
    for (;;) {
        Bytes add = c.waitFor(32);
        if (add.empty())
            return r;
        if (le32(add.data() + 5) == r.subId) {
            r.lobbyId = add[4];
            return r;
        }
    }
}

}  // namespace rootpeer
