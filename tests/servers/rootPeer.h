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
#include <string>
#include <vector>

extern char** environ;

namespace rootpeer {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

inline Clock::time_point after(double seconds)
{
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

inline int msLeft(Clock::time_point end)
{
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return ms < 0 ? 0 : (int)ms;
}

inline uint32_t le16(const uint8_t* p) { return (uint32_t)p[0] | ((uint32_t)p[1] << 8); }
inline uint32_t le32(const uint8_t* p) { return le16(p) | (le16(p + 2) << 16); }
inline void set16(uint8_t* p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
inline void set32(uint8_t* p, uint32_t v)
{
    set16(p, v & 0xFFFF);
    set16(p + 2, v >> 16);
}

// A zacket of `length` zero bytes with its header (version 1).
inline Bytes zacket(int type, size_t length)
{
    Bytes z(length, 0);
    z[0] = 1;
    z[1] = (uint8_t)type;
    set16(z.data() + 2, (uint32_t)length);
    return z;
}

// The server program, started with its own home and working directory.
// Its output goes to a file there (a pipe that nobody reads while a test
// sends could fill up and hold the server).
class RootProcess {
public:
    ~RootProcess() { stop(); }

    bool start(const std::vector<std::string>& args, const std::string& home)
    {
        logPath = home + "/quellmar-root.out";
        int out = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (out < 0)
            return false;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out, 1);
        posix_spawn_file_actions_adddup2(&fa, out, 2);
        posix_spawn_file_actions_addchdir_np(&fa, home.c_str());
        std::vector<std::string> envText;
        for (char** e = environ; *e; ++e)
            if (strncmp(*e, "HOME=", 5) != 0)
                envText.push_back(*e);
        envText.push_back("HOME=" + home);
        std::vector<char*> envp;
        for (std::string& e : envText)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> all = {QM_ROOT_SERVER};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&fa);
        ::close(out);
        if (rc != 0) {
            pid = -1;
            return false;
        }
        std::string line;
        if (!waitForLine("port ", 20, &line) || line.rfind("port ", 0) != 0)
            return false;
        port = atoi(line.c_str() + 5);
        return port > 0;
    }

    // Reads what the server printed until a line containing `text` shows
    // (searching from the line after the last one found), at most `seconds`.
    bool waitForLine(const std::string& text, double seconds, std::string* found = nullptr)
    {
        auto end = after(seconds);
        for (;;) {
            size_t from = searched;
            size_t nl;
            while ((nl = log.find('\n', from)) != std::string::npos) {
                std::string line = log.substr(from, nl - from);
                from = nl + 1;
                if (line.find(text) != std::string::npos) {
                    searched = from;
                    if (found)
                        *found = line;
                    return true;
                }
            }
            if (Clock::now() > end)
                return false;
            if (!readOutput()) {
                pollfd none{-1, 0, 0};
                poll(&none, 0, 5);
            }
        }
    }

    // Every line printed so far.
    const std::string& allOutput()
    {
        readOutput();
        return log;
    }

    int countOf(const std::string& text)
    {
        const std::string& all = allOutput();
        int n = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            ++n;
        return n;
    }

    // SIGTERM, then its exit status (-1 when it had to be killed or died of
    // a signal); once stopped, the same status again.
    int stop(double seconds = 20)
    {
        int status = lastStatus;
        if (pid > 0) {
            kill(pid, SIGTERM);
            auto end = after(seconds);
            int raw = 0;
            pid_t r;
            while ((r = waitpid(pid, &raw, WNOHANG)) == 0) {
                if (Clock::now() > end) {
                    kill(pid, SIGKILL);
                    waitpid(pid, &raw, 0);
                    raw = -1;
                    break;
                }
                pollfd none{-1, 0, 0};
                poll(&none, 0, 5);
            }
            status = (r > 0 && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -1;
            lastStatus = status;
            pid = -1;
        }
        return status;
    }

    pid_t pid = -1;
    int port = 0;

private:
    // Appends what the file holds beyond what was read; false when nothing new.
    bool readOutput()
    {
        int fd = open(logPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        bool got = false;
        char chunk[8192];
        ssize_t n;
        while ((n = pread(fd, chunk, sizeof chunk, (off_t)log.size())) > 0) {
            log.append(chunk, (size_t)n);
            got = true;
        }
        ::close(fd);
        return got;
    }

    std::string logPath;
    int lastStatus = -1;
    std::string log;
    size_t searched = 0;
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

// ---- the zackets a client sends -----------------------------------------

inline Bytes rootRequest(int numFriends, const std::vector<uint32_t>& keys)
{
    Bytes z = zacket(22, 14 + 4 * keys.size());
    z[5] = (uint8_t)numFriends;
    for (size_t i = 0; i < keys.size(); ++i)
        set32(z.data() + 14 + 4 * i, keys[i]);
    return z;
}

// nameLen is the count field; the name bytes follow as given (a text's
// zero must be part of them).
inline Bytes chalLogin(const Bytes& nameBytes, int nameLen)
{
    Bytes z = zacket(28, 46 + nameBytes.size());
    set16(z.data() + 4, 10);
    set16(z.data() + 6, 62);
    set16(z.data() + 8, 62);
    set32(z.data() + 11, 0xFFFFFFFF);
    z[19] = 1;
    z[20] = 5;  // a territory entry: island 5, valid
    z[21] = 0x3;
    z[23] = 77;
    z[45] = (uint8_t)nameLen;
    memcpy(z.data() + 46, nameBytes.data(), nameBytes.size());
    return z;
}

inline Bytes chalLogin(const std::string& name)
{
    Bytes bytes(name.begin(), name.end());
    bytes.push_back(0);
    return chalLogin(bytes, (int)bytes.size());
}

inline Bytes playerMove(float x, float y, int battle, int seat)
{
    Bytes z = zacket(30, 14);
    uint32_t bits;
    memcpy(&bits, &x, 4);
    set32(z.data() + 4, bits);
    memcpy(&bits, &y, 4);
    set32(z.data() + 8, bits);
    z[12] = (uint8_t)battle;
    z[13] = (uint8_t)seat;
    return z;
}

// A chat line from `sender` (as the zacket claims) to the listed ids.
inline Bytes chat(uint32_t sender, const std::string& name, const std::string& text,
                  const std::vector<uint32_t>& to)
{
    size_t nameLen = name.size() + 1, bufferLen = text.size() + 1;
    Bytes z = zacket(65, 15 + nameLen + bufferLen + 4 * to.size());
    z[0] = 3;
    z[5] = 1;
    set32(z.data() + 6, sender);
    set16(z.data() + 10, (uint32_t)nameLen);
    set16(z.data() + 12, (uint32_t)bufferLen);
    z[14] = (uint8_t)to.size();
    memcpy(z.data() + 15, name.c_str(), nameLen);
    memcpy(z.data() + 15 + nameLen, text.c_str(), bufferLen);
    for (size_t i = 0; i < to.size(); ++i)
        set32(z.data() + 15 + nameLen + bufferLen + 4 * i, to[i]);
    return z;
}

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
