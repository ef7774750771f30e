// The game's command line: the input is its arguments (separated by NUL
// bytes, at most 16), joined as the program joins them and read as
// start-up reads them ("window", or the home directory, and the search for
// the data set there); the line then goes to the configuration reader as
// start-up hands it over, with the options interpreted, over a home that
// holds a copy of the data set when the named one holds none.
#include <unistd.h>

#include <string>
#include <vector>

#include "fuzz/fuzz_common.h"
#include "game/ClientMain.h"
#include "shell/ConfigInterface.h"
#include "shell/config.h"
#include "shell/options.h"

namespace {
std::string startDirectory;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzQuietTrace();
    char cwd[4096];
    startDirectory = getcwd(cwd, sizeof cwd) ? cwd : ".";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> arguments = {"quellmar"};
    std::string text = fuzzText(data, size);
    for (size_t at = 0; at <= text.size() && arguments.size() < 17;) {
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

    std::string line = joinCommandLine((int)arguments.size(), argv.data());
    std::string searched;
    if (!takeCommandLine(line, &searched))
        snprintf(homeDirectory, sizeof homeDirectory, "%s", fuzzGameHome().c_str());
    theConfiguration.clear();
    loadConfiguration(interpretOptions, line.c_str(), 10, 62);
    interpretOptions();
    char value[512];
    configString("progname", value);
    configString("tracefile", value);
    if (chdir(startDirectory.c_str()) != 0)
        abort();
    return 0;
}
