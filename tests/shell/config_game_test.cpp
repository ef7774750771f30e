// The game writes its options beside setup.cfg and reads them at the next start.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "shell/config.h"
#include "tests/shell/fileTestUtil.h"

namespace {

bool exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Runs the game with `home` as its command line until `until` exists.
bool runGameUntil(const std::string& home, const std::string& until)
{
    pid_t pid = fork();
    if (pid == 0) {
        setenv("HOME", home.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr))
            _exit(126);
        std::string exe = std::string(QM_BUILD_DIR) + "/quellmar";
        execl(exe.c_str(), exe.c_str(), home.c_str(), (char*)nullptr);
        _exit(127);
    }
    if (pid < 0)
        return false;
    // The options file is written to a temporary and renamed, the trace
    // file opened at once: either is whole as soon as it exists.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool seen = false;
    bool ended = false;
    while (!seen && !ended && std::chrono::steady_clock::now() < deadline) {
        seen = exists(until);
        ended = waitpid(pid, nullptr, WNOHANG) == pid;
        if (!seen && !ended)
            usleep(5000);
    }
    if (ended)
        return exists(until);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return seen;
}

TEST(GameOptionsFile, WrittenOnTheFirstRunAndReadOnTheNext)
{
    TestDir dir;
    dir.write("d/setup.cfg", "windowScreenFlags = 10\r\n");
    ASSERT_TRUE(runGameUntil(dir.path, dir / "d/options.cfg"));
    std::string bytes = dir.read("d/options.cfg");
    ASSERT_GE(bytes.size(), 3u);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[2], 0);

    // Add a key to the written file; the next start must find it there.
    scrambleBytes((unsigned char*)bytes.data(), bytes.size());
    EXPECT_NE(bytes.find("InstallDir = "), std::string::npos) << bytes;
    bytes += "tracefile = \"" + dir / "trace.txt" + "\"\r\n";
    scrambleBytes((unsigned char*)bytes.data(), bytes.size());
    dir.write("d/options.cfg", bytes);
    EXPECT_TRUE(runGameUntil(dir.path, dir / "trace.txt"));
}

}  // namespace
