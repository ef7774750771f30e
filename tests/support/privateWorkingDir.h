// A working directory of the test's own for code that writes files named
// relative to it (reports the game leaves beside itself): made under
// $QM_TEST_TMP (or /tmp), entered at once, left and removed at the end.
// Only for single-threaded tests: the working directory is the process's.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

class PrivateWorkingDir {
public:
    PrivateWorkingDir()
    {
        std::error_code ec;
        previous = std::filesystem::current_path(ec).string();
        const char* base = getenv("QM_TEST_TMP");
        std::string root = base && *base ? base : "/tmp";
        std::filesystem::create_directories(root, ec);
        std::string tmpl = root + "/cwdXXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back(0);
        if (mkdtemp(buf.data()) && chdir(buf.data()) == 0)
            path = buf.data();
    }
    ~PrivateWorkingDir()
    {
        if (path.empty())
            return;
        if (chdir(previous.c_str()) != 0)
            return;
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    PrivateWorkingDir(const PrivateWorkingDir&) = delete;
    PrivateWorkingDir& operator=(const PrivateWorkingDir&) = delete;

    std::string path;  // empty when it could not be made
    std::string previous;
};
