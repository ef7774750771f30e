// Configuration text as the game reads it: the bytes are the player's
// options.cfg (plain or scrambled) under a home directory; the start-up
// load, the option reader, lookups of every key the text names, section
// lists and the options write-back all run over it.
#include <unistd.h>

#include <cstring>
#include <set>

#include "fuzz/fuzz_common.h"
#include "game/ClientMain.h"
#include "shell/ConfigInterface.h"
#include "shell/config.h"
#include "shell/options.h"

namespace {
std::string home;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzQuietTrace();
    home = fuzzTempDir() + "/home";
    std::string command = "mkdir -p '" + home + "/d'";
    if (system(command.c_str()) != 0)
        return 0;
    static const char setup[] = "[setup]\r\nfromSetup = 1\r\nlist = a;b;{fromSetup}\r\n";
    fuzzWriteFile("home/d/setup.cfg", reinterpret_cast<const uint8_t*>(setup), sizeof setup - 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd))
        cwd[0] = 0;
    fuzzWriteFile("home/d/options.cfg", data, size);
    unlink((home + "/d/options.cfg.damaged").c_str());
    snprintf(homeDirectory, sizeof homeDirectory, "%s", home.c_str());
    theConfiguration.clear();
    loadConfiguration(nullptr, "arg=1;other={arg}", 10, 62);
    interpretOptions();

    // Every name that stands before an '=' is looked up and expanded.
    std::string text = fuzzText(data, size);
    std::set<std::string> keys;
    for (size_t at = text.find('='); at != std::string::npos && keys.size() < 64; at = text.find('=', at + 1)) {
        size_t start = at;
        while (start > 0 && text[start - 1] != '\n' && text[start - 1] != '\r' && at - start < 100)
            --start;
        std::string key = text.substr(start, at - start);
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t'))
            key.pop_back();
        if (!key.empty() && !memchr(key.data(), 0, key.size()))
            keys.insert(key);
    }
    for (const std::string& key : keys) {
        char value[512];
        configString(key.c_str(), value);
        configText(key.c_str(), "p1", "p2", "p3");
        configInt(key.c_str());
    }
    char names[1024];
    theConfiguration.listSections("", names, sizeof names);
    free(theConfiguration.copySection("options.cfg"));
    std::string raw = text.substr(0, 2000);
    if (!memchr(raw.data(), 0, raw.size())) {
        char out[LONGEST_SYMBOL];
        theConfiguration.expand(out, raw.c_str(), sizeof out);
        configListItem(raw.c_str(), 3);
    }
    configSetString("fuzzKey", "set at run time");
    saveOptions(nullptr);
    if (cwd[0] && chdir(cwd) != 0)
        __builtin_trap();
    return 0;
}
