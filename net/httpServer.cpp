/*
 * Serves the files below one root directory over HTTP, without threads: the caller runs
 * pollHttpServer repeatedly, and each call moves every connection it visits a little further. A
 * connection reads until its request line is complete, gets an answer prepared by answer, sends
 * it, and then drains until the peer closes. One request is answered per connection. Sockets do
 * not block, and limits on bytes and time keep a poll short. The MIME table is shared by all
 * servers and is consulted when an answer is prepared, so it should be loaded before polling
 * begins.
 */
#include "net/httpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

#include "platform/pnet.h"
#include "shell/FullTime.h"
#include "shell/trace.h"

namespace {

// ------------------------------------------------------------ the MIME table

constexpr int MAX_MIME_TYPES = 128;
constexpr int MIME_TYPE_LEN = 40;  // 39 characters and the end
constexpr int MAX_MIME_EXTENSIONS = 256;
constexpr int MIME_EXTENSION_LEN = 20;
constexpr int MIME_LINE_LEN = 160;

char mimeTypes[MAX_MIME_TYPES][MIME_TYPE_LEN];
int mimeTypeCount = 0;
// One file extension, without its dot; type is an index into mimeTypes, so several extensions can
// share one type.
struct MimeExtension {
    char text[MIME_EXTENSION_LEN];
    int type;
};
MimeExtension mimeExtensions[MAX_MIME_EXTENSIONS];
int mimeExtensionCount = 0;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// ------------------------------------------------------------ the server

constexpr size_t REQUEST_BUFFER = 2047;
// At this count a poll accepts no more; further peers wait in the listen queue until a connection
// closes.
constexpr int MAX_CONNECTIONS = 256;
constexpr int MAX_ACCEPTS_PER_POLL = 64;
constexpr size_t SEND_CHUNK = 16384;
// What one poll moves at most, over all connections.
constexpr size_t BYTES_PER_POLL = 256u << 10;
// A connection that moves nothing for this long is closed.
constexpr double IDLE_SECONDS = 10.0;
// Past this share of a frame a poll leaves the other connections for the next.
constexpr double SECONDS_PER_POLL = 0.001;
// Counted from the start of the drain, because drain does not renew lastActive; a peer that keeps
// sending cannot extend it.
constexpr double DRAIN_SECONDS = 1.0;

// Draining: the answer is sent and our side shut; what the peer still sends
// is read and dropped until it closes, so that closing does not reset the
// connection before the peer has read the answer.
enum class Phase { Reading, Sending, Draining };

// Owns its socket and its file, with -1 for none; closeConnection must release both before the
// object is deleted. The two sent counters let an answer resume in a later poll exactly where the
// socket stopped taking bytes.
struct Connection {
    int socket = -1;
    Phase phase = Phase::Reading;
    char request[REQUEST_BUFFER + 1] = {};
    size_t have = 0;
    std::string head;  // status line and headers still to send
    size_t headSent = 0;
    int file = -1;
    off_t fileSize = 0, fileSent = 0;
    double lastActive = 0;
};

const char* const STATUS_400 = "HTTP/1.0 400 Bad Request\r\n";
const char* const STATUS_404 = "HTTP/1.0 404 Not Found\r\n";
const char* const STATUS_500 = "HTTP/1.0 500 Internal Server Error\r\n";
const char* const STATUS_501 = "HTTP/1.0 501 Not Implemented\r\n";

// True when a segment between slashes or backslashes consists of dots alone: "/a/../b" and "/..."
// are caught, "/a..b" is not. Empty segments, as in "//", pass.
bool hasDotSegment(const char* url)
{
    const char* p = url;
    while (true) {
        const char* end = p;
        while (*end && *end != '/' && *end != '\\')
            ++end;
        if (end > p) {
            bool dots = true;
            for (const char* q = p; q < end; ++q)
                if (*q != '.')
                    dots = false;
            if (dots)
                return true;
        }
        if (!*end)
            return false;
        p = end + 1;
    }
}

long openat2Call(int dir, const char* path, open_how* how)
{
#ifdef SYS_openat2
    return syscall(SYS_openat2, dir, path, how, sizeof *how);
#else
    // Reported as a kernel without the call would, so that openBeneathRoot takes its fallback.
    errno = ENOSYS;
    return -1;
#endif
}

}  // namespace

// rootFd is the directory that names are resolved against, and rootReal serves the fallback and
// the trace. The server owns the connections and both descriptors until stopHttpServer.
struct HttpServer {
    int listenSocket = -1;
    int rootFd = -1;
    std::string rootReal;  // the root's real path, for the fallback check
    int port = 0;
    std::vector<Connection*> connections;
    size_t nextConnection = 0;  // where the next poll begins
};

namespace {

// Opens a file beneath the server's root: the relative path may not climb
// out of it, neither by ".." nor by an absolute symbolic link nor by a link
// that leads elsewhere.  -1 when it cannot be opened there.
int openBeneathRoot(HttpServer* s, const std::string& relative)
{
    // Zeroed because openat2 rejects a nonzero mode when no file is created. O_NONBLOCK keeps the
    // open from waiting on a FIFO; answer then turns it away as no regular file.
    open_how how = {};
    how.flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    long fd = openat2Call(s->rootFd, relative.c_str(), &how);
    // Only a missing system call leads to the fallback. Any other error, such as a path that
    // leaves the root, is final.
    if (fd >= 0 || errno != ENOSYS)
        return (int)fd;
    // No openat2: resolve the name and check that it stays beneath the root.
    std::string full = s->rootReal + "/" + relative;
    char real[PATH_MAX];
    if (!realpath(full.c_str(), real))
        return -1;
    size_t n = s->rootReal.size();
    // The character after the prefix must end the name or the directory: with root "/srv/www", the
    // path "/srv/www2/a" shares the prefix but has '2' there and is refused.
    if (strncmp(real, s->rootReal.c_str(), n) != 0 || (real[n] != '/' && real[n] != 0))
        return -1;
    return open(real, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
}

// No file is attached, so sendAnswer is finished as soon as the head is out.
void answerStatus(Connection* c, const char* status)
{
    c->head = status;
    c->headSent = 0;
    c->phase = Phase::Sending;
}

// The answer to the request line in c->request[0..length).
void answer(HttpServer* s, Connection* c, size_t length)
{
    std::string line(c->request, length);
    line = line.c_str();  // a NUL byte ends the line
    // The line splits at its first two blanks into method, URL and version. With one blank there
    // is no version, as in the old form "GET /path".
    size_t blank1 = line.find(' ');
    size_t blank2 = blank1 == std::string::npos ? std::string::npos : line.find(' ', blank1 + 1);
    std::string method = line.substr(0, blank1);
    bool isGet = strcasecmp(method.c_str(), "GET") == 0;
    int major = 0, minor = 9;
    bool versioned = false;
    if (blank2 != std::string::npos) {
        char rest;
        // Two converted numbers are enough; the %c may take a character after them without
        // spoiling the match.
        versioned = sscanf(line.c_str() + blank2 + 1, "HTTP/%d.%d%c", &major, &minor, &rest) >= 2;
    }
    if (!versioned) {
        if (!isGet || blank1 == std::string::npos)
            return answerStatus(c, STATUS_400);
        // A partial match such as "HTTP/1" has already stored a major number, so both are set
        // back.
        major = 0;
        minor = 9;
    }
    if (major >= 2)
        return answerStatus(c, STATUS_501);
    if (strcasecmp(method.c_str(), "HEAD") == 0 || strcasecmp(method.c_str(), "POST") == 0)
        return answerStatus(c, STATUS_501);
    if (!isGet)
        return answerStatus(c, STATUS_400);
    // blank1 is set here: a version requires blank2, and the form without a version was refused
    // above if blank1 was absent.
    std::string url = blank2 == std::string::npos ? line.substr(blank1 + 1)
                                                  : line.substr(blank1 + 1, blank2 - blank1 - 1);
    if (url.empty() || url[0] != '/')
        return answerStatus(c, STATUS_400);
    // Checked on the whole URL, before the query is cut off, so a dot segment after '?' is refused
    // as well.
    if (hasDotSegment(url.c_str()))
        return answerStatus(c, STATUS_400);
    size_t cut = url.find_first_of(";?");
    std::string path = url.substr(0, cut);
    // Done after the dot check, which splits at both kinds of slash, so no new segments appear
    // here.
    for (char& ch : path)
        if (ch == '\\')
            ch = '/';
    // The URL began with '/', so path has at least one character and back() is valid.
    if (path.back() == '/')
        path += "index.html";
    // The leading slashes must go, because openat2 with RESOLVE_BENEATH refuses an absolute path:
    // "//docs/a.html" becomes "docs/a.html".
    size_t first = path.find_first_not_of('/');
    std::string relative = first == std::string::npos ? "" : path.substr(first);
    if (relative.empty() || relative.size() >= PATH_MAX)
        return answerStatus(c, STATUS_404);
    int fd = openBeneathRoot(s, relative);
    struct stat st = {};
    // A directory can be opened for reading too, so the type is checked on the open descriptor;
    // testing the name instead could look at another file.
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0)
            close(fd);
        return answerStatus(c, STATUS_404);
    }
    c->file = fd;
    // The size is fixed here and announced as Content-Length; sendAnswer stops at it even if the
    // file grows meanwhile.
    c->fileSize = st.st_size;
    c->fileSent = 0;
    char head[256];
    snprintf(head, sizeof head, "HTTP/1.0 200 OK\r\nContent-Length: %lld\r\nContent-Type: %s\r\n\r\n",
             (long long)st.st_size, mimeTypeOf(path.c_str()));
    c->head = head;
    c->headSent = 0;
    c->phase = Phase::Sending;
}

void closeConnection(Connection* c)
{
    if (c->file >= 0)
        close(c->file);
    c->file = -1;
    if (c->socket >= 0)
        plat::netClose(c->socket);
    c->socket = -1;
}

// Reads what has arrived; false when the connection is to be closed.
bool readRequest(HttpServer* s, Connection* c, double now)
{
    while (c->have < REQUEST_BUFFER) {
        int n = plat::netRecv(c->socket, c->request + c->have, REQUEST_BUFFER - c->have);
        if (n < 0)
            return false;  // read error or closed before a whole line: no answer
        if (n == 0)
            break;
        c->lastActive = now;
        // Starts one byte back, since a CR may have ended the previous read: with 10 bytes held
        // and the CR at index 9, the search resumes at 9 and finds the pair.
        size_t from = c->have ? c->have - 1 : 0;
        c->have += (size_t)n;
        c->request[c->have] = 0;
        for (size_t i = from; i + 1 < c->have; ++i)
            if (c->request[i] == '\r' && c->request[i + 1] == '\n') {
                // Only the request line matters. Header lines after it are not interpreted, and
                // those still arriving are dropped while draining.
                answer(s, c, i);
                return true;
            }
    }
    // The buffer is full without a line end, so the line can never be completed.
    if (c->have >= REQUEST_BUFFER)
        answerStatus(c, STATUS_500);
    return true;
}

// Sends what the budget allows; false when the answer is complete or the
// peer is gone.
bool sendAnswer(Connection* c, size_t* budget, double now)
{
    while (c->headSent < c->head.size()) {
        int n = plat::netSend(c->socket, c->head.data() + c->headSent, c->head.size() - c->headSent);
        if (n < 0)
            return false;
        // The socket takes nothing more for now; true keeps the connection for the next poll.
        if (n == 0)
            return true;
        c->headSent += (size_t)n;
        c->lastActive = now;
    }
    if (c->file < 0)
        return false;
    char chunk[SEND_CHUNK];
    while (c->fileSent < c->fileSize && *budget > 0) {
        // The smallest of chunk, rest of the file and budget: with 20000 bytes left and a budget
        // of 5000, 5000 are read.
        size_t want = (size_t)std::min<off_t>((off_t)sizeof chunk, c->fileSize - c->fileSent);
        want = std::min(want, *budget);
        // Reads at fileSent rather than at a file position, so bytes the socket did not take are
        // simply read again: if 16384 are read and 6000 sent, the next read starts 6000 further
        // on.
        ssize_t got = pread(c->file, chunk, want, c->fileSent);
        if (got <= 0)
            return false;  // the file shrank or cannot be read: end the answer
        int n = plat::netSend(c->socket, chunk, (size_t)got);
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        c->fileSent += n;
        *budget -= std::min(*budget, (size_t)n);
        c->lastActive = now;
    }
    // False here means complete, which holds at once for an empty file. If the budget ran out
    // first, the result is true and the next poll goes on.
    return c->fileSent < c->fileSize;
}

// Reads and drops what the peer still sends; false once it has closed.
// The time since the drain began bounds it.
bool drain(Connection* c)
{
    char scrap[4096];
    // At most four reads, 16 KB, per poll, so a peer that floods the socket cannot hold up the
    // others.
    for (int i = 0; i < 4; ++i) {
        int n = plat::netRecv(c->socket, scrap, sizeof scrap);
        if (n < 0)
            return false;
        if (n == 0)
            return true;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------

void clearMimeTable()
{
    // Both counts go back together, because each extension refers to a type by index.
    mimeTypeCount = 0;
    mimeExtensionCount = 0;
}

// Each line holds a type and then its extensions, as in "text/html html htm"; blank lines and
// those starting with '#' are skipped. Returns 1 once the file could be opened, even if it yields
// no entries, and the previous table is gone in either case.
int loadMimeTable(const char* path)
{
    clearMimeTable();
    if (!path || !*path)
        return 0;
    FILE* f = fopen(path, "r");
    if (!f)
        return 0;
    char line[MIME_LINE_LEN];
    while (fgets(line, sizeof line, f)) {
        size_t len = strlen(line);
        // A longer line is read in pieces of 159 characters: drop the rest.
        if (len == sizeof line - 1 && line[len - 1] != '\n') {
            int ch;
            while ((ch = fgetc(f)) != EOF && ch != '\n') {
            }
        }
        char* p = line;
        while (isBlank(*p))
            ++p;
        if (!*p || *p == '#')
            continue;
        char* word = p;
        while (*p && !isBlank(*p))
            ++p;
        if (mimeTypeCount >= MAX_MIME_TYPES)
            continue;
        size_t wordLen = (size_t)(p - word);
        // A type too long to store is skipped with its extensions rather than cut.
        if (wordLen >= MIME_TYPE_LEN)
            continue;
        int type = mimeTypeCount++;
        memcpy(mimeTypes[type], word, wordLen);
        mimeTypes[type][wordLen] = 0;
        while (*p) {
            while (isBlank(*p))
                ++p;
            char* ext = p;
            while (*p && !isBlank(*p))
                ++p;
            size_t extLen = (size_t)(p - ext);
            // Length 0 arises from blanks at the end of the line; p is then at the end and the
            // loop stops.
            if (extLen == 0 || extLen >= MIME_EXTENSION_LEN || mimeExtensionCount >= MAX_MIME_EXTENSIONS)
                continue;
            MimeExtension& e = mimeExtensions[mimeExtensionCount++];
            memcpy(e.text, ext, extLen);
            e.text[extLen] = 0;
            e.type = type;
        }
    }
    fclose(f);
    return 1;
}

const char* mimeTypeOf(const char* path)
{
    const char* dot = path ? strrchr(path, '.') : nullptr;
    const char* slash = path ? strrchr(path, '/') : nullptr;
    // The last dot belongs to a directory, as in "/v1.2/readme", so the file has no extension.
    if (!dot || (slash && slash > dot))
        return "application/octet-stream";
    const char* ext = dot + 1;
    // The first match wins, so the earlier line of the table decides when an extension is listed
    // twice.
    for (int i = 0; i < mimeExtensionCount; ++i)
        if (strcasecmp(mimeExtensions[i].text, ext) == 0)
            return mimeTypes[mimeExtensions[i].type];
    // Reached only when the table has no entry; it covers "htm" and "html" even with no table
    // loaded.
    if (strncasecmp(ext, "htm", 3) == 0)
        return "text/html";
    return "application/octet-stream";
}

HttpServer* startHttpServer(int port, const char* root, const char* address)
{
    if (!root || !*root) {
        trace(TRACE_GENERAL, "HTTP server: no httpRootPath set; not serving\n");
        return nullptr;
    }
    if (port < 0 || port > 65535) {
        trace(TRACE_GENERAL, "HTTP server: port %d outside 0..65535\n", port);
        return nullptr;
    }
    uint32_t host = 0;
    // Without an address only this machine can reach the server.
    const char* where = address && *address ? address : "127.0.0.1";
    if (!plat::netParseDottedQuad(where, &host)) {
        trace(TRACE_GENERAL, "HTTP server: address \"%s\" is no dotted quad\n", where);
        return nullptr;
    }
    int rootFd = open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    char real[PATH_MAX];
    if (rootFd < 0 || !realpath(root, real)) {
        if (rootFd >= 0)
            close(rootFd);
        trace(TRACE_GENERAL, "HTTP server: root \"%s\" is no directory\n", root);
        return nullptr;
    }
    int sock = plat::netOpen(plat::NET_STREAM);
    // The steps run in order and stop at the first failure. The address reuse must be set before
    // the bind, or a quick restart could fail while old connections linger.
    bool ok = sock >= 0 && plat::netSetOption(sock, plat::NET_REUSEADDR, 1) &&
              plat::netSetNonBlocking(sock, 1) && plat::netBind(sock, host, htons((uint16_t)port)) &&
              plat::netListen(sock, 256);
    if (!ok) {
        trace(TRACE_GENERAL, "HTTP server: cannot listen on %s:%d\n", where, port);
        if (sock >= 0)
            plat::netClose(sock);
        close(rootFd);
        return nullptr;
    }
    HttpServer* s = new HttpServer;
    s->listenSocket = sock;
    s->rootFd = rootFd;
    s->rootReal = real;
    if (s->rootReal.size() > 1 && s->rootReal.back() == '/')
        s->rootReal.pop_back();
    uint32_t boundHost = 0;
    uint16_t boundPort = 0;
    // Port 0 lets the system choose, so the real number is asked back from the socket.
    s->port = plat::netLocalAddress(sock, &boundHost, &boundPort) ? ntohs(boundPort) : port;
    trace(TRACE_GENERAL, "HTTP server: serving \"%s\" on %s:%d\n", s->rootReal.c_str(), where, s->port);
    return s;
}

void pollHttpServer(HttpServer* s)
{
    if (!s)
        return;
    double now = FullTime::realTime();
    for (int i = 0; i < MAX_ACCEPTS_PER_POLL && (int)s->connections.size() < MAX_CONNECTIONS; ++i) {
        int h = plat::netAccept(s->listenSocket, nullptr, nullptr);
        if (h <= 0)
            break;
        plat::netSetNonBlocking(h, 1);
        Connection* c = new Connection;
        c->socket = h;
        c->lastActive = now;
        s->connections.push_back(c);
    }
    size_t budget = BYTES_PER_POLL;
    size_t count = s->connections.size();
    if (count == 0)
        return;
    // Round-robin from where the last poll stopped, within the time share.
    size_t start = s->nextConnection % count;
    // A copy, because the kept connections are written back from index 0 during the loop. With
    // four connections and start 2 the order is 2, 3, 0, 1; writing in place would overwrite entry
    // 0 before its turn.
    std::vector<Connection*> order;
    order.reserve(count);
    for (size_t k = 0; k < count; ++k)
        order.push_back(s->connections[(start + k) % count]);
    size_t kept = 0, visited = 0, keptVisited = 0;
    bool outOfTime = false;
    for (Connection* c : order) {
        // The clock is read only after every eighth connection, so a poll visits at least eight,
        // if there are that many, however slow they are.
        if (!outOfTime && visited > 0 && (visited & 7) == 0 &&
            FullTime::elapsed(FullTime::realTime(), now) > SECONDS_PER_POLL)
            outOfTime = true;
        if (outOfTime) {
            // Kept unvisited, behind the visited ones, which is what lets the next poll start with
            // it.
            s->connections[kept++] = c;
            continue;
        }
        ++visited;
        bool keep;
        if (c->phase == Phase::Reading) {
            keep = readRequest(s, c, now);
            // A request completed just now gets its first bytes out in the same poll.
            if (keep && c->phase == Phase::Sending)
                keep = sendAnswer(c, &budget, now);
        } else if (c->phase == Phase::Sending) {
            keep = sendAnswer(c, &budget, now);
        } else {
            keep = drain(c);
        }
        // sendAnswer returns false for a finished answer and for a failure alike; the counters
        // tell them apart, and only a finished one is drained.
        if (!keep && c->phase == Phase::Sending && c->socket >= 0 && c->headSent == c->head.size() &&
            c->fileSent >= c->fileSize) {
            // The whole answer went out: shut our side, then drain.
            ::shutdown(c->socket, SHUT_WR);
            c->phase = Phase::Draining;
            c->lastActive = now;
            keep = true;
        }
        if (keep && c->phase == Phase::Draining && FullTime::elapsed(now, c->lastActive) > DRAIN_SECONDS)
            keep = false;
        if (keep && FullTime::elapsed(now, c->lastActive) > IDLE_SECONDS)
            keep = false;
        if (keep) {
            s->connections[kept++] = c;
            ++keptVisited;
        } else {
            closeConnection(c);
            delete c;
        }
    }
    // Of 20 connections with 8 visited and one of those closed, 19 remain and the next poll begins
    // at index 7, the first one left out.
    s->connections.resize(kept);
    // The visited ones now lead the list: the next poll begins after them.
    s->nextConnection = kept ? keptVisited % kept : 0;
}

// Closes at once, without draining, so answers under way are cut off. The pointer is invalid
// afterwards.
void stopHttpServer(HttpServer* s)
{
    if (!s)
        return;
    for (Connection* c : s->connections) {
        closeConnection(c);
        delete c;
    }
    s->connections.clear();
    if (s->listenSocket >= 0)
        plat::netClose(s->listenSocket);
    if (s->rootFd >= 0)
        close(s->rootFd);
    delete s;
}

int httpServerPort(const HttpServer* s) { return s ? s->port : 0; }
int httpServerConnections(const HttpServer* s) { return s ? (int)s->connections.size() : 0; }
