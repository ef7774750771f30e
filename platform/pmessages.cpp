/*
 * Carries pairs of 32-bit values between processes through Unix datagram sockets. An open port is
 * a socket file in a directory chosen by the message name, so the directory itself is the list of
 * listeners, and a broadcast walks it. A table keyed by message number ties ports to the window:
 * listening fills it, polling empties the waiting datagrams into the main window's queue, and
 * broadcasting takes the name from it. Receiving does not block, so messages arrive only as often
 * as polling is called.
 */
#include "platform/pmessages.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "platform/psystem.h"
#include "platform/pwindow.h"

namespace plat {

// Owns both the descriptor and the socket file at path; closeMessagePort gives up the two
// together.
struct MessagePort {
    int fd = -1;
    std::string name;
    std::string path;
};

namespace {

constexpr size_t DATAGRAM_SIZE = 8;

// Replaced characters include '/' and '.', so a name stays one path component: "My Msg/1" gives
// "My_Msg_1".
std::string safeName(const char* name)
{
    std::string safe;
    for (const char* p = name; *p; ++p)
        safe += (isalnum((unsigned char)*p) || *p == '-' || *p == '_') ? *p : '_';
    return safe;
}

// The directory must be ours alone: a real directory (no link), owned by
// this user, open to nobody else.
bool privateDirectory(const std::string& dir)
{
    // The result is ignored because the directory may already exist; lstat below decides, and does
    // not follow a link.
    mkdir(dir.c_str(), 0700);
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
        return false;
    // Wider permissions are narrowed rather than refused: 0755 & 077 is 055, so the mode is set to
    // 0700.
    if (st.st_mode & 077)
        return chmod(dir.c_str(), 0700) == 0;
    return true;
}

bool fillAddress(sockaddr_un& addr, const std::string& path)
{
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // The terminating zero must fit too, so a path as long as sun_path is already refused.
    if (path.size() >= sizeof addr.sun_path)
        return false;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

std::vector<MessagePort*>& openPorts()
{
    static std::vector<MessagePort*> ports;
    return ports;
}

void closeAllAtExit()
{
    // Works on a copy, since closeMessagePort erases from the original list.
    std::vector<MessagePort*> ports = openPorts();
    for (MessagePort* p : ports)
        closeMessagePort(p);
}

// The port may be null while the name stays, so broadcasting still works after listening has
// stopped.
struct Listening {
    MessagePort* port = nullptr;
    std::string name;
};
std::map<uint32_t, Listening>& listening()
{
    static std::map<uint32_t, Listening> table;
    return table;
}

}  // namespace

std::string messagePortDirectory(const char* name)
{
    return programStateDirectory() + "/messages-" + safeName(name ? name : "");
}

MessagePort* openMessagePort(const char* name)
{
    if (!name)
        return nullptr;
    std::string dir = messagePortDirectory(name);
    if (!privateDirectory(dir))
        return nullptr;
    static int serial = 0;
    // The process number separates processes and the serial separates ports within one, as in
    // 1234-0.sock and 1234-1.sock.
    std::string path = dir + "/" + std::to_string((long)getpid()) + "-" + std::to_string(serial++) + ".sock";
    sockaddr_un addr;
    if (!fillAddress(addr, path))
        return nullptr;
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    // bind fails on an existing path, such as one left by an ended process that had the same
    // number.
    unlink(path.c_str());
    if (bind(fd, (sockaddr*)&addr, sizeof addr) != 0) {
        close(fd);
        return nullptr;
    }
    chmod(path.c_str(), 0600);
    MessagePort* port = new MessagePort{fd, name, path};
    // The call to openPorts builds the static vector before atexit registers the handler, so at
    // exit the handler runs before the vector is destroyed.
    if (openPorts().empty())
        atexit(closeAllAtExit);
    openPorts().push_back(port);
    return port;
}

void closeMessagePort(MessagePort* port)
{
    if (!port)
        return;
    auto& ports = openPorts();
    for (size_t i = 0; i < ports.size(); ++i)
        if (ports[i] == port) {
            ports.erase(ports.begin() + (long)i);
            break;
        }
    // Without this, polling would read through a deleted port.
    for (auto& [number, entry] : listening())
        if (entry.port == port)
            entry.port = nullptr;
    close(port->fd);
    unlink(port->path.c_str());
    delete port;
}

bool receivePortMessage(MessagePort* port, uint32_t* wParam, uint32_t* lParam)
{
    if (!port)
        return false;
    for (;;) {
        // Larger than a valid datagram on purpose: a 20-byte one reports 20 and is dropped, where
        // an 8-byte buffer would cut it to a valid-looking 8.
        uint8_t buf[64];
        ssize_t n = recv(port->fd, buf, sizeof buf, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if ((size_t)n != DATAGRAM_SIZE)
            continue;  // not one of ours: dropped
        *wParam = (uint32_t)buf[0] | (uint32_t)buf[1] << 8 | (uint32_t)buf[2] << 16 | (uint32_t)buf[3] << 24;
        *lParam = (uint32_t)buf[4] | (uint32_t)buf[5] << 8 | (uint32_t)buf[6] << 16 | (uint32_t)buf[7] << 24;
        return true;
    }
}

int broadcastPortMessage(MessagePort* from, const char* name, uint32_t wParam, uint32_t lParam)
{
    if (!name)
        return 0;
    std::string dir = messagePortDirectory(name);
    if (!privateDirectory(dir))
        return 0;
    DIR* d = opendir(dir.c_str());
    if (!d)
        return 0;
    uint8_t buf[DATAGRAM_SIZE];
    for (int i = 0; i < 4; ++i) {
        // Low byte first, matching receivePortMessage: 0x11223344 is sent as 44 33 22 11.
        buf[i] = (uint8_t)(wParam >> (8 * i));
        buf[4 + i] = (uint8_t)(lParam >> (8 * i));
    }
    int sock = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int reached = 0;
    // Without a socket the loop ends at once and the answer is 0.
    while (dirent* e = sock >= 0 ? readdir(d) : nullptr) {
        size_t len = strlen(e->d_name);
        if (len < 6 || strcmp(e->d_name + len - 5, ".sock") != 0)
            continue;
        std::string path = dir + "/" + e->d_name;
        // Leaves out only the sender's own port; other ports of the same process still receive.
        if (from && path == from->path)
            continue;
        sockaddr_un addr;
        if (!fillAddress(addr, path))
            continue;
        // A full receiver is skipped instead of waited for, and the count means datagrams queued,
        // not messages handled.
        if (sendto(sock, buf, sizeof buf, MSG_DONTWAIT | MSG_NOSIGNAL, (sockaddr*)&addr, sizeof addr) ==
            (ssize_t)sizeof buf) {
            ++reached;
        } else if (errno == ECONNREFUSED) {
            // Nobody listens there any more: the copy ended without tidying.
            struct stat st;
            if (lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
                unlink(path.c_str());
        }
    }
    if (sock >= 0)
        close(sock);
    closedir(d);
    return reached;
}

void listenForRegisteredMessage(const char* name, uint32_t number)
{
    Listening& entry = listening()[number];
    entry.name = name ? name : "";
    // Registering the same number again keeps the port already open.
    if (!entry.port)
        entry.port = openMessagePort(name);
}

void pollRegisteredMessages()
{
    for (auto& [number, entry] : listening()) {
        uint32_t w, l;
        while (entry.port && receivePortMessage(entry.port, &w, &l))
            postMessage(mainWindowHandle(), number, w, (intptr_t)l);
    }
}

void stopListeningForRegisteredMessages()
{
    for (auto& [number, entry] : listening())
        if (MessagePort* port = entry.port)
            closeMessagePort(port);  // clears entry.port
}

int broadcastRegisteredMessage(uint32_t number, uintptr_t wParam, intptr_t lParam)
{
    auto it = listening().find(number);
    if (it == listening().end())
        return 0;
    // Passing the own port keeps the sender from hearing itself; both parameters are cut to their
    // low 32 bits.
    return broadcastPortMessage(it->second.port, it->second.name.c_str(), (uint32_t)wParam, (uint32_t)lParam);
}

}  // namespace plat
