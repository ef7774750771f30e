// quellmar-root's command line: the input is its arguments (separated by
// NUL bytes, at most 16), read by the server's own argument reader, then
// the ports it leaves open taken from the game's configuration as the
// server does at start-up.  Whatever the arguments, the reader answers an
// exit status or options within their ranges.
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/fuzz_common.h"

// The server is a program of its own; its code is built into this target.
#define main quellmarRootMain
#include "servers/rootMain.cpp"
#undef main
#include "servers/RootServer.cpp"

namespace {
FILE* nowhere = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzQuietTrace();
    nowhere = fopen("/dev/null", "w");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> arguments = {"quellmar-root"};
    std::string text = fuzzText(data, size);
    for (size_t at = 0; at < text.size() && arguments.size() < 17;) {
        size_t end = text.find('\0', at);
        if (end == std::string::npos)
            end = text.size();
        arguments.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    rootsrv::Options options;
    bool portGiven = false, lanPortGiven = false;
    int status = parseArguments((int)arguments.size(), argv.data(), options, portGiven, lanPortGiven, nowhere, nowhere);
    if (status >= 0) {
        if (status != 0 && status != 2)
            abort();
        return 0;
    }
    portsFromGameConfiguration(options, portGiven, lanPortGiven);
    bool inRange = options.port >= 0 && options.port <= 65535 && options.lanPort >= 0 && options.lanPort <= 65535 &&
                   options.battleSize >= 0 && options.battleSize <= 8 && options.battlePort >= 0 &&
                   options.battlePort <= 65535 && options.maxUnloggedPerAddress >= 1 &&
                   options.name.size() <= 80 && options.name.find(';') == std::string::npos;
    if (!inRange)
        abort();
    return 0;
}
