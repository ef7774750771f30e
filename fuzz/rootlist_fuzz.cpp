// The root-server list files as a user, an old version or a damaged disk
// leaves them: the user's copy and the shipped one are read, every entry is
// looked at, and the list is written back and read again.
#include <cstdint>
#include <string>

#include "fuzz_common.h"
#include "net/rootServers.h"
#include "shell/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = [] {
        fuzzQuietTrace();
        // The game reads the list with its configuration loaded: the keys
        // an empty list falls back on.
        theConfiguration.clear();
        theConfiguration.appendText("masterServer = \"127.0.0.1\"\r\nrootServerBasePort = 7610\r\n");
        return true;
    }();
    (void)ready;
    // The first half is the user's copy, the rest the shipped list.
    size_t half = size / 2;
    std::string user = fuzzWriteFile("user.dat", data, half);
    std::string shipped = fuzzWriteFile("shipped.dat", data + half, size - half);
    clearRootServerList();
    loadRootServerListFrom(user.c_str(), shipped.c_str());
    char address[128], name[ROOT_SERVER_NAME_LEN + 1];
    int count = 0;
    for (int i = -1; i <= rootServerCount(); ++i) {
        getRootServer(i, address, sizeof address, name, sizeof name, &count);
        rootServerHost(i);
        rootServerPort(i);
        rootServerText(i);
    }
    std::string again = fuzzTempDir() + "/again.dat";
    saveRootServerListTo(again.c_str());
    clearRootServerList();
    loadRootServerListFrom(again.c_str(), shipped.c_str());
    clearRootServerList();
    return 0;
}
