// quellmar-root: the root server, the challenge lobby server and, started
// with the argument "lan", the LAN root server that also answers the LAN
// search.  It runs headless, keeps its player records in an SQLite file
// (rooms, seats and connections in memory) and stops cleanly
// (status 0) on SIGINT, SIGTERM or SIGHUP.  While it runs it holds the lock
// named after its window title "Quellmar Root Server", which is how a
// client tells that a root server runs on this machine.
//
//   quellmar-root [lan] [options]
//     lan                 also answer the LAN search (UDP) on the broadcast port
//     --port N            the TCP port of the root and lobby roles (default
//                         7610; 0 takes a free port)
//     --lan-port N        the UDP port of the LAN search (default 7611; 0 takes
//                         a free port); only with "lan"
//                         Without these two, the game's own keys
//                         "rootServerBasePort" and "rootServerBroadcastPort"
//                         give the ports when the working directory (or its
//                         d/) holds the game's "setup.cfg": the game starts
//                         its LAN server from its own directory, so both
//                         then agree on the ports.
//     --bind HOST         the address to listen on (default "*", every one)
//     --name TEXT         the server's display name in its list entry
//     --battle N          the server starts one battle by itself: as soon as N
//                         (1..8) players are logged in to the lobby, the first
//                         N by login order who are in no battle are seated in
//                         the first free battle room (seats 0..N-1, the first
//                         one its master); the first then gets ZYouHost with
//                         every seated player's record and address text, the
//                         others ZJoinServer with the host's address text.
//                         That room takes no more players until all of them
//                         have left it; then it starts the next battle.
//                         Without it the lobby starts no battle.
//     --battle-port P     the address text of the host in that battle carries
//                         ":P" (the port the host serves its battle on)
//     --login-timeout S   a connection that has not logged in to the lobby
//                         within S seconds is closed (default 10)
//     --max-unlogged N    one address holds at most N connections that have
//                         not logged in (default 8); a further one is closed
//     --records FILE      the player records' database (default
//                         ~/.quellmar/rootPlayers.sqlite)
//
// Standard output gets "port N" (and, with "lan", "lan port M") once the
// sockets are open, then the trace lines; bad zackets are dropped with a
// line that begins "ERROR in ".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/zacket/zacket.h"
#include "platform/pfiles.h"
#include "platform/psystem.h"
#include "shell/ConfigInterface.h"
#include "servers/RootServer.h"
#include "shell/FullTime.h"
#include "shell/trace.h"

namespace {

constexpr const char* WINDOW_TITLE = "Quellmar Root Server";

int usage(FILE* to = stderr, int status = 2)
{
    fprintf(to,
            "usage: quellmar-root [lan] [options]\n"
            "  lan                  also answer the LAN search (UDP) on the broadcast port\n"
            "  --port N             TCP port of the root and lobby roles (default 7610, 0: a free port)\n"
            "  --lan-port N         UDP port of the LAN search, with \"lan\" (default 7611, 0: a free port)\n"
            "  --bind HOST          the address to listen on (default \"*\", every one)\n"
            "  --name TEXT          the server's name in its list entry\n"
            "  --battle N           start a battle as soon as N (1..8) players are in the lobby\n"
            "  --battle-port P      the port the host of that battle serves it on\n"
            "  --login-timeout S    close a connection that has not logged in after S seconds (default 10)\n"
            "  --max-unlogged N     connections one address may hold before logging in (default 8)\n"
            "  --records FILE       the player records' database (default ~/.quellmar/rootPlayers.sqlite)\n"
            "  --help               this text\n"
            "Without --port and --lan-port, the ports come from the game's setup.cfg in the working\n"
            "directory or its d/ when there is one. The server stops on Ctrl-C or SIGTERM.\n");
    return status;
}

bool readNumber(const char* text, int low, int high, int* out)
{
    char* end = nullptr;
    long v = strtol(text, &end, 10);
    if (!*text || *end || v < low || v > high)
        return false;
    *out = (int)v;
    return true;
}

// The game's ports from its configuration in the working directory, for
// the ports the command line does not give.
void portsFromGameConfiguration(rootsrv::Options& options, bool portGiven, bool lanPortGiven)
{
    if (portGiven && lanPortGiven)
        return;
    for (const char* dir : {"d/", "./"}) {
        std::string setup = std::string(dir) + "setup.cfg";
        if (!plat::pathExists(setup.c_str()))
            continue;
        std::string user = std::string(dir) + "user.cfg", saved = std::string(dir) + "options.cfg";
        loadConfigFiles(nullptr, "@", user.c_str(), saved.c_str(), setup.c_str(), (const char*)nullptr);
        int port = configInt("rootServerBasePort"), lanPort = configInt("rootServerBroadcastPort");
        if (!portGiven && port > 0 && port <= 65535)
            options.port = port;
        if (!lanPortGiven && lanPort > 0 && lanPort <= 65535)
            options.lanPort = lanPort;
        return;
    }
}

void assertToStandardError(const char* caption, const char*, const char* report)
{
    fprintf(stderr, "%s\n%s\n", caption ? caption : "", report ? report : "");
}

}  // namespace

int main(int argc, char** argv)
{
    rootsrv::Options options;
    bool portGiven = false, lanPortGiven = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--help" || a == "-h") {
            return usage(stdout, 0);
        } else if (a == "lan" || a == "LAN") {
            options.lan = true;
        } else if (a == "--port" && value) {
            if (!readNumber(value, 0, 65535, &options.port))
                return usage();
            portGiven = true;
            ++i;
        } else if (a == "--lan-port" && value) {
            if (!readNumber(value, 0, 65535, &options.lanPort))
                return usage();
            lanPortGiven = true;
            ++i;
        } else if (a == "--bind" && value) {
            options.bindHost = value;
            ++i;
        } else if (a == "--name" && value) {
            if (strchr(value, ';') || strlen(value) > 80)
                return usage();
            options.name = value;
            ++i;
        } else if (a == "--battle" && value) {
            if (!readNumber(value, 1, 8, &options.battleSize))
                return usage();
            ++i;
        } else if (a == "--login-timeout" && value) {
            int seconds = 0;
            if (!readNumber(value, 1, 3600, &seconds))
                return usage();
            options.loginTimeout = seconds;
            ++i;
        } else if (a == "--max-unlogged" && value) {
            if (!readNumber(value, 1, 256, &options.maxUnloggedPerAddress))
                return usage();
            ++i;
        } else if (a == "--records" && value) {
            if (!*value)
                return usage();
            options.recordsPath = value;
            ++i;
        } else if (a == "--battle-port" && value) {
            if (!readNumber(value, 1, 65535, &options.battlePort))
                return usage();
            ++i;
        } else {
            return usage();
        }
    }

    // A headless program: traces go to standard output at once, and a
    // broken invariant is reported there instead of stopping the server.
    traceStream = stdout;
    flushAfterTrace = 1;
    sendDebugToChat = 0;
    throwExceptionOnAssert = 0;
    assertDialogHook = &assertToStandardError;
    FullTime::calibrate();
    plat::installCloseSignals();
    portsFromGameConfiguration(options, portGiven, lanPortGiven);
    if (options.recordsPath.empty())
        options.recordsPath = plat::programStateDirectory() + "/rootPlayers.sqlite";
    if (!plat::holdProgramTitle(WINDOW_TITLE))
        trace(TRACE_ERROR, "WARNING: another root server holds the lock of \"%s\"\n", WINDOW_TITLE);

    rootsrv::registerServerHandlers();
    rootsrv::Server server(options);
    rootsrv::theServer = &server;
    if (!server.open()) {
        rootsrv::theServer = nullptr;
        return 1;
    }
    printf("port %d\n", server.tcpPort());
    if (options.lan)
        printf("lan port %d\n", server.lanPort());
    fflush(stdout);

    while (!plat::takeCloseSignal())
        server.step(50);

    trace(TRACE_GENERAL, "quellmar-root: stopping\n");
    server.close();
    rootsrv::theServer = nullptr;
    return 0;
}
