// What the fuzz targets share: the data set of the build, a private
// directory for inputs that the readers take as files, and a quiet trace.
// An assertion still ends the run (SIGTRAP): no outside byte may reach one.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/trace.h"

#ifndef QM_BUILD_DIR
#define QM_BUILD_DIR "."
#endif

// The generated data set the game runs on.
inline const char* fuzzDataDir() { return QM_BUILD_DIR "/d"; }

// A directory of this process, removed at exit (kept with QM_FUZZ_KEEP=1).
inline const std::string& fuzzTempDir()
{
    static std::string dir = [] {
        const char* base = getenv("QM_TEST_TMP");
        std::string root = base && *base ? base : "/tmp";
        std::string command = "mkdir -p '" + root + "'";
        if (system(command.c_str()) != 0)
            root = "/tmp";
        std::string tmpl = root + "/qmfuzz-XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back(0);
        std::string made = mkdtemp(buf.data()) ? buf.data() : "/tmp";
        static std::string removeAtExit = made;
        atexit([] {
            if (getenv("QM_FUZZ_KEEP"))
                return;
            std::string command = "rm -rf '" + removeAtExit + "'";
            if (system(command.c_str()) != 0)
                fprintf(stderr, "could not remove %s\n", removeAtExit.c_str());
        });
        return made;
    }();
    return dir;
}

// A home of this process holding a copy of the build's data set in its d/,
// for targets that run the game's own start-up steps: whatever the game
// writes there (options, state and fort files) never reaches the build's.
inline const std::string& fuzzGameHome()
{
    static std::string home = [] {
        std::string made = fuzzTempDir() + "/game";
        std::string command = "mkdir -p '" + made + "' && cp -r '" + std::string(fuzzDataDir()) + "' '" + made + "/d'";
        if (system(command.c_str()) != 0) {
            fprintf(stderr, "could not copy the data set into %s\n", made.c_str());
            abort();
        }
        return made;
    }();
    return home;
}

// Writes the input as a file of the private directory; answers its path.
inline std::string fuzzWriteFile(const char* name, const uint8_t* data, size_t size)
{
    std::string path = fuzzTempDir() + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    if (f) {
        if (size)
            fwrite(data, 1, size, f);
        fclose(f);
    }
    return path;
}

// Trace lines go nowhere (QM_FUZZ_TRACE=1 keeps them). An assertion report
// goes to standard error and ends the run with SIGABRT, which libFuzzer
// catches and keeps the input for (it does not catch the SIGTRAP that
// follows a report); where a target lets reports pass
// (throwExceptionOnAssert 0), they are dropped.
inline void fuzzQuietTrace()
{
    if (!getenv("QM_FUZZ_TRACE"))
        traceStream = fopen("/dev/null", "w");
    assertDialogHook = [](const char*, const char*, const char* report) {
        if (!throwExceptionOnAssert)
            return;
        fprintf(stderr, "assertion reached: %s\n", report ? report : "");
        abort();
    };
}

// The input as a NUL-terminated text.
inline std::string fuzzText(const uint8_t* data, size_t size)
{
    return std::string(reinterpret_cast<const char*>(data), size);
}
