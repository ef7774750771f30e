/*
 * Wraps IPv4 BSD sockets in calls that answer with small integers and keep the cause of a failure
 * in a per-thread error slot. Socket calls pass network-order addresses straight into a
 * sockaddr_in, and results such as "would wait" or an interrupted call are turned into 0 so that a
 * caller can poll. Name look-ups can block inside the resolver, so they run on detached threads
 * that share a record with the caller, who gives up after a time limit. Forward look-ups also go
 * through a process-wide cache with its own lock.
 */
#include "platform/pnet.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace plat {

namespace {

// Each thread has its own slot, so netLastError must be asked on the thread whose call failed.
// Success does not clear it.
thread_local int lastError = 0;

// Must run straight after the failing call, before anything else can change errno.
int fail()
{
    lastError = errno;
    return 0;
}

sockaddr_in inetAddress(uint32_t hostNet, uint16_t portNet)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = hostNet;
    a.sin_port = portNet;
    return a;
}

// A look-up that may outlive its caller's patience: the thread keeps the
// shared record alive and fills it in whenever the resolver answers.
struct LookupJob {
    // Guards the fields below while the look-up thread may still write them.
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    uint32_t address = 0;
    std::string name;
};

// Answers the finished job, or null on time-out or when no thread could be started. The work may
// still be running after the caller has returned, so it must own everything it uses: capture by
// value, not by reference.
template <class Work>
std::shared_ptr<LookupJob> runBounded(Work work, int timeoutMs)
{
    auto job = std::make_shared<LookupJob>();
    try {
        std::thread([job, work] {
            // The work fills a local record, so the lock is not held during the slow resolver call
            // and the waiting caller can time out.
            LookupJob result;
            work(result);
            std::lock_guard<std::mutex> hold(job->lock);
            job->address = result.address;
            job->name = result.name;
            job->finished = true;
            job->done.notify_all();
        }).detach();
    } catch (...) {
        return nullptr;
    }
    std::unique_lock<std::mutex> hold(job->lock);
    // The predicate covers an answer that came before the wait began as well as spurious wake-ups.
    // A negative time-out counts as 0.
    job->done.wait_for(hold, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs),
                       [&] { return job->finished; });
    if (!job->finished)
        return nullptr;
    // The caller may read the job without the lock: the thread writes nothing more once finished
    // is set.
    return job;
}

// Held only around accesses to the map, not during a look-up, so a slow name does not hold up the
// others.
std::mutex cacheLock;
std::map<std::string, uint32_t>& nameCache()
{
    static std::map<std::string, uint32_t> cache;
    return cache;
}

}  // namespace

int netOpen(NetKind kind)
{
    int type = kind == NET_STREAM ? SOCK_STREAM : SOCK_DGRAM;
    int s = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (s < 0)
        lastError = errno;
    return s;
}

void netClose(int handle)
{
    // Negative handles are ignored, so the -1 of a failed netOpen can be passed in.
    if (handle >= 0 && close(handle) != 0)
        lastError = errno;
}

int netLastError() { return lastError; }

int netSetOption(int handle, NetOption option, int on)
{
    int value = on ? 1 : 0;
    // Stays -1 for an option the switch does not know, which then answers 0.
    int r = -1;
    switch (option) {
    case NET_REUSEADDR:
        r = setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &value, sizeof value);
        break;
    case NET_BROADCAST:
        r = setsockopt(handle, SOL_SOCKET, SO_BROADCAST, &value, sizeof value);
        break;
    case NET_NODELAY:
        r = setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value);
        break;
    }
    return r == 0 ? 1 : fail();
}

int netSetNonBlocking(int handle, int on)
{
    // The old flags are read first so that only O_NONBLOCK changes and the others survive.
    int flags = fcntl(handle, F_GETFL, 0);
    if (flags < 0)
        return fail();
    flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return fcntl(handle, F_SETFL, flags) == 0 ? 1 : fail();
}

int netBind(int handle, uint32_t hostNet, uint16_t portNet)
{
    sockaddr_in a = inetAddress(hostNet, portNet);
    return bind(handle, (sockaddr*)&a, sizeof a) == 0 ? 1 : fail();
}

int netListen(int handle, int backlog) { return listen(handle, backlog) == 0 ? 1 : fail(); }

// netOpen makes blocking sockets, so netSetNonBlocking has to come first for a connect to be left
// under way. The 0 answer stores its errno in lastError too.
int netConnect(int handle, uint32_t hostNet, uint16_t portNet)
{
    sockaddr_in a = inetAddress(hostNet, portNet);
    if (connect(handle, (sockaddr*)&a, sizeof a) == 0)
        return 1;
    lastError = errno;
    return (errno == EINPROGRESS || errno == EWOULDBLOCK || errno == EALREADY) ? 0 : -1;
}

int netConnectState(int handle)
{
    pollfd p{handle, POLLOUT, 0};
    int n = poll(&p, 1, 0);
    if (n < 0) {
        lastError = errno;
        return errno == EINTR ? 0 : -1;
    }
    if (n == 0)
        return 0;
    int error = 0;
    socklen_t len = sizeof error;
    // Reading SO_ERROR also clears it, so the cause is saved in lastError here. A refused connect
    // gives ECONNREFUSED and answers -1 before the POLLOUT test is reached.
    if (getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &len) != 0) {
        lastError = errno;
        return -1;
    }
    if (error != 0) {
        lastError = error;
        return -1;
    }
    // Catches states without a pending error, such as a stream socket on which no connect was ever
    // started, which Linux reports as POLLHUP.
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL))
        return -1;
    return (p.revents & POLLOUT) ? 1 : 0;
}

int netAccept(int handle, uint32_t* fromHost, uint16_t* fromPort)
{
    // A blocking listener must not wait: look first.
    pollfd p{handle, POLLIN, 0};
    int ready = poll(&p, 1, 0);
    if (ready < 0) {
        lastError = errno;
        return errno == EINTR ? 0 : -1;
    }
    if (ready == 0)
        return 0;
    if (p.revents & (POLLERR | POLLNVAL))
        return -1;
    sockaddr_in a{};
    socklen_t len = sizeof a;
    // Linux does not pass the listener's flags on to the new socket, so both are asked for here.
    int s = accept4(handle, (sockaddr*)&a, &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (s < 0) {
        lastError = errno;
        // The waiting peer can vanish between the poll and the accept; that counts as nobody
        // waiting, not as a broken listener.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED)
            return 0;
        return -1;
    }
    if (fromHost)
        *fromHost = a.sin_addr.s_addr;
    if (fromPort)
        *fromPort = a.sin_port;
    return s;
}

// May take fewer bytes than offered: if 1000 are passed and 400 is answered, the caller must send
// again from offset 400.
int netSend(int handle, const void* data, size_t length)
{
    ssize_t n = send(handle, data, length, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n >= 0)
        return (int)n;
    lastError = errno;
    return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? 0 : -1;
}

int netRecv(int handle, void* buffer, size_t size)
{
    // A zero-size recv on a stream answers 0, which would be taken for a closed peer below.
    if (size == 0)
        return 0;
    ssize_t n = recv(handle, buffer, size, MSG_DONTWAIT);
    if (n > 0)
        return (int)n;
    if (n == 0) {
        // Error 0 together with -1 tells an orderly close from a real failure.
        lastError = 0;
        return -1;  // the peer has closed
    }
    lastError = errno;
    return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? 0 : -1;
}

int netSendTo(int handle, const void* data, size_t length, uint32_t hostNet, uint16_t portNet)
{
    sockaddr_in a = inetAddress(hostNet, portNet);
    ssize_t n = sendto(handle, data, length, MSG_DONTWAIT | MSG_NOSIGNAL, (sockaddr*)&a, sizeof a);
    if (n >= 0)
        return (int)n;
    lastError = errno;
    return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? 0 : -1;
}

// The answer can exceed size: a 600-byte datagram read into 512 bytes answers 600 with only 512
// stored, so compare it with size before using it as a length.
int netRecvFrom(int handle, void* buffer, size_t size, uint32_t* fromHost, uint16_t* fromPort)
{
    sockaddr_in a{};
    socklen_t len = sizeof a;
    // MSG_TRUNC: the datagram's real size, so an oversized one shows as such.
    ssize_t n = recvfrom(handle, buffer, size, MSG_DONTWAIT | MSG_TRUNC, (sockaddr*)&a, &len);
    if (n < 0) {
        lastError = errno;
        // A refused earlier datagram (ICMP) reports here; it is no failure of
        // this socket.
        return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNREFUSED) ? 0 : -1;
    }
    if (fromHost)
        *fromHost = a.sin_addr.s_addr;
    if (fromPort)
        *fromPort = a.sin_port;
    return (int)n;
}

int netLocalAddress(int handle, uint32_t* hostNet, uint16_t* portNet)
{
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (getsockname(handle, (sockaddr*)&a, &len) != 0 || a.sin_family != AF_INET)
        return fail();
    *hostNet = a.sin_addr.s_addr;
    *portNet = a.sin_port;
    return 1;
}

int netPeerAddress(int handle, uint32_t* hostNet, uint16_t* portNet)
{
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (getpeername(handle, (sockaddr*)&a, &len) != 0 || a.sin_family != AF_INET)
        return fail();
    *hostNet = a.sin_addr.s_addr;
    *portNet = a.sin_port;
    return 1;
}

// inet_pton wants all four decimal parts, so "10.1" is not accepted here and netLookupName hands
// it to the resolver.
int netParseDottedQuad(const char* text, uint32_t* hostNet)
{
    in_addr a{};
    if (!text || inet_pton(AF_INET, text, &a) != 1)
        return 0;
    *hostNet = a.s_addr;
    return 1;
}

uint32_t netLookupName(const char* name, int timeoutMs)
{
    if (!name || !name[0])
        return 0;
    uint32_t quad = 0;
    if (netParseDottedQuad(name, &quad))
        return quad;
    std::string key(name);
    {
        std::lock_guard<std::mutex> hold(cacheLock);
        auto it = nameCache().find(key);
        if (it != nameCache().end())
            return it->second;
    }
    auto job = runBounded(
        [key](LookupJob& out) {
            addrinfo hints{};
            hints.ai_family = AF_INET;
            addrinfo* list = nullptr;
            if (getaddrinfo(key.c_str(), nullptr, &hints, &list) == 0 && list) {
                for (addrinfo* a = list; a; a = a->ai_next) {
                    if (a->ai_family == AF_INET) {
                        out.address = ((sockaddr_in*)a->ai_addr)->sin_addr.s_addr;
                        break;
                    }
                }
                freeaddrinfo(list);
            }
        },
        timeoutMs);
    // No job means time-out or no thread, and counts as unknown. That 0 is cached as well, so
    // later calls for the name answer 0 at once; an answer arriving late goes only into the
    // abandoned job.
    uint32_t address = job ? job->address : 0;
    std::lock_guard<std::mutex> hold(cacheLock);
    nameCache()[key] = address;
    return address;
}

int netReverseLookup(uint32_t hostNet, char* buffer, size_t size, int timeoutMs)
{
    auto job = runBounded(
        [hostNet](LookupJob& out) {
            sockaddr_in a = inetAddress(hostNet, 0);
            char host[NI_MAXHOST];
            // NI_NAMEREQD makes an address without a name fail instead of coming back as digits.
            if (getnameinfo((sockaddr*)&a, sizeof a, host, sizeof host, nullptr, 0, NI_NAMEREQD) == 0)
                out.name = host;
        },
        timeoutMs);
    if (!job || job->name.empty())
        return -1;
    // Copied only when the name and its terminator fit: 9 characters need a size of 10. The length
    // is answered either way, so a result not below size means that nothing was written.
    if (buffer && size > job->name.size())
        memcpy(buffer, job->name.c_str(), job->name.size() + 1);
    return (int)job->name.size();
}

int netHostName(char* buffer, size_t size)
{
    if (!buffer || size == 0 || gethostname(buffer, size) != 0)
        return 0;
    // A name cut to fit may come back without a terminator.
    buffer[size - 1] = 0;
    return 1;
}

int netWaitReadable(const int* handles, int count, int timeoutMs)
{
    std::vector<pollfd> fds;
    fds.reserve((size_t)(count > 0 ? count : 0));
    for (int i = 0; i < count; ++i)
        if (handles[i] >= 0)
            fds.push_back(pollfd{handles[i], POLLIN, 0});
    // With no usable handle this simply sleeps for timeoutMs; a negative timeoutMs sets no limit.
    int r = poll(fds.data(), (nfds_t)fds.size(), timeoutMs);
    return r > 0 ? r : 0;
}

}  // namespace plat
