#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "display/Renderer.h"
#include "display/Screen.h"
#include "platform/ptime.h"
#include "shell/ClientMain.h"
#include "shell/ConfigInterface.h"
#include "shell/FullTime.h"
#include "shell/InputQueue.h"
#include "shell/options.h"
#include "shell/trace.h"
#include "tests/support/ownProcess.h"

namespace {

std::string makeTempDir()
{
    char pattern[] = "/tmp/qm-main-XXXXXX";
    const char* dir = mkdtemp(pattern);
    return dir ? dir : "/tmp";
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        out.push_back(line);
    return out;
}

// The start-up steps that announce themselves, in their order.
const char* const startupLines[] = {
    "init window", "init parse options", "init screen", "init palette", "init full time", "init zackets",
    "init check protocols", "init players", "init dib section", "init fonts",
    "init screen mode; if this fails, set the \"screenModeFlags\" in options.cfg to 0", "init sound",
    "init kernel", "init renderer", "init types", "init transceiver", "init squid list", "init squid xy hash",
    "init spot array", "init sid grid", "init gumps", "init movie system", "init Uber Gump", "init Guide",
    "init graphs", "init issueCommand", "detect intro", "loadContactList", "init map mode",
};

TEST(StartUp, TracesEveryStepInOrderThenClosingEndsWithZero)
{
    inOwnProcess([] {
        std::string home = makeTempDir();
        setenv("HOME", home.c_str(), 1);
        FILE* captured = tmpfile();
        ASSERT_NE(captured, nullptr);
        traceStream = captured;

        ASSERT_EQ(startUp("window"), 1);
        EXPECT_EQ(windowedStart, 1);
        EXPECT_EQ(mainLoopRunning, 1);
        ASSERT_NE(mainWindow, nullptr);

        // A few passes run (a key skips the title pictures, and the
        // introduction movie has been seen); then the window is closed.
        configSetString("intro", "1");
        pushInputEvent(' ', 0, 0);
        int exitCode = -7;
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(mainLoopPass(&exitCode), 1);
        int framesBefore = frameCounter;
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
        int passes = 0;
        while (mainLoopPass(&exitCode) && passes < 10)
            ++passes;
        EXPECT_LT(passes, 10);
        EXPECT_EQ(exitCode, 0);
        EXPECT_GT(frameCounter, framesBefore);

        fflush(captured);
        rewind(captured);
        std::string text;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, captured)) > 0)
            text.append(buf, n);
        traceStream = nullptr;
        fclose(captured);
        std::filesystem::remove_all(home);

        std::vector<std::string> got = lines(text);
        size_t at = 0;
        for (const char* expected : startupLines) {
            while (at < got.size() && got[at] != expected)
                ++at;
            ASSERT_LT(at, got.size()) << "missing or out of order: " << expected << "\n" << text;
            ++at;
        }
    });
}

// A clock that moves on by one millisecond at every reading.
uint32_t steppingTick = 0;
uint32_t readSteppingTick() { return ++steppingTick; }

TEST(StartUp, FrameLimiterFollowsMaxFps)
{
    ASSERT_EQ(theRenderer, nullptr);
    int savedMaxFps = maxFPS;
    uint32_t savedModeFlags = screenModeFlags;
    screenModeFlags = 0;  // windowed: the limiter always runs
    FullTime::resetForTest();
    plat::setTickSource(readSteppingTick);

    // The present waits until 1 / maxFPS seconds have passed since the last
    // one; no limit at 0 or less.
    struct Case {
        int fps;
        double wait;
    } cases[] = {{75, 1.0 / 75}, {50, 0.020}, {20, 0.050}, {0, 0.0}, {-4, 0.0}};
    for (const Case& c : cases) {
        maxFPS = c.fps;
        EXPECT_NEAR(minFrameTime(), c.wait, 1e-12) << c.fps;
        lastPresentTime = FullTime::realTime();
        double before = lastPresentTime;
        presentFrame();
        double waited = FullTime::elapsed(lastPresentTime, before);
        EXPECT_GE(waited, c.wait) << c.fps;
        EXPECT_LE(waited, c.wait + 0.003) << c.fps;
    }

    plat::setTickSource(nullptr);
    FullTime::resetForTest();
    lastPresentTime = 0;
    maxFPS = savedMaxFps;
    screenModeFlags = savedModeFlags;
}

// Runs the game executable with a command line, in its own home.
pid_t spawnGame(const std::string& home, const std::string& commandLine, const std::string& errFile)
{
    pid_t pid = fork();
    if (pid == 0) {
        setenv("HOME", home.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        if (FILE* f = freopen(errFile.c_str(), "w", stderr))
            (void)f;
        if (FILE* f = freopen("/dev/null", "w", stdout))
            (void)f;
        std::string exe = std::string(QM_BUILD_DIR) + "/quellmar";
        execl(exe.c_str(), exe.c_str(), commandLine.c_str(), (char*)nullptr);
        _exit(127);
    }
    return pid;
}

// 1 when another process holds the lock file at path.
bool lockHeldAt(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return held;
}

// Waits for a child until the deadline: its status, or nothing when it is
// still running then.
std::optional<int> waitForExit(pid_t pid, std::chrono::seconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        pid_t got = waitpid(pid, &status, WNOHANG);
        if (got == pid)
            return status;
        if (got < 0 || std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
        usleep(5000);
    }
}

std::string fileText(const std::string& path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(StartUp, SecondCopyIsRefusedBeforeTouchingFiles)
{
    std::string home = makeTempDir();
    std::string firstHome = makeTempDir();
    std::string secondHome = makeTempDir();
    // The first copy runs on the game's data set; the second has only its
    // set-up file, which is all it reads before it is refused.
    ASSERT_EQ(symlink((std::string(QM_BUILD_DIR) + "/d").c_str(), (firstHome + "/d").c_str()), 0);
    mkdir((secondHome + "/d").c_str(), 0700);
    std::ofstream(secondHome + "/d/setup.cfg") << "windowScreenFlags = 10\n";

    pid_t first = spawnGame(home, firstHome, home + "/first.err");
    ASSERT_GT(first, 0);
    // Wait until the first copy holds the lock (and has not ended).
    std::string lock = home + "/.quellmar/BorvaneQuellmarMutex.lock";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool held = false;
    bool firstEnded = false;
    while (!held && !firstEnded && std::chrono::steady_clock::now() < deadline) {
        held = lockHeldAt(lock);
        firstEnded = waitpid(first, nullptr, WNOHANG) == first;
        if (!held && !firstEnded)
            usleep(5000);
    }
    if (!held) {
        if (!firstEnded) {
            kill(first, SIGKILL);
            waitpid(first, nullptr, 0);
        }
        FAIL() << "the first copy never held the lock: " << fileText(home + "/first.err");
    }

    std::string errFile = home + "/second.err";
    pid_t second = spawnGame(home, secondHome, errFile);
    ASSERT_GT(second, 0);
    std::optional<int> status = waitForExit(second, std::chrono::seconds(60));
    if (!status) {
        kill(second, SIGKILL);
        waitpid(second, nullptr, 0);
    }
    kill(first, SIGKILL);
    waitpid(first, nullptr, 0);

    ASSERT_TRUE(status) << "the second copy did not end";
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 255);  // -1
    std::string message = fileText(errFile);
    EXPECT_NE(message.find("You may not run more than one copy of Quellmar simultaneously."), std::string::npos)
        << message;
    struct stat st;
    EXPECT_NE(stat((secondHome + "/d/options.cfg").c_str(), &st), 0) << "the refused copy wrote its options";
    for (const std::string& dir : {home, firstHome, secondHome})
        std::filesystem::remove_all(dir);
}

}  // namespace

#include "core/BaseProcess.h"
#include "core/Kernel.h"

namespace {

struct CountingProcess : BaseProcess {
    int runs = 0;
    void run() override { ++runs; }
};

TEST(MainLoop, WhileAMoviePlaysTheSimulationStandsButTheClockRuns)
{
    inOwnProcess([] {
        std::string home = makeTempDir();
        setenv("HOME", home.c_str(), 1);
        FILE* quiet = tmpfile();
        traceStream = quiet;
        ASSERT_EQ(startUp("window"), 1);
        // No title pictures and no introduction movie in the way of the kernel.
        configSetString("intro", "1");
        pushInputEvent(' ', 0, 0);

        auto* process = new CountingProcess;
        ASSERT_GT(Kernel::registerProcess(process), 0);
        int exitCode = 0;
        ASSERT_EQ(mainLoopPass(&exitCode), 1);
        EXPECT_EQ(process->runs, 1);

        noteMoviePlaying(1);
        int frames = frameCounter;
        ASSERT_EQ(mainLoopPass(&exitCode), 1);
        ASSERT_EQ(mainLoopPass(&exitCode), 1);
        EXPECT_EQ(process->runs, 1) << "the kernel ran while a movie played";
        EXPECT_EQ(frameCounter, frames + 2) << "the clock must step every frame";

        noteMoviePlaying(0);
        ASSERT_EQ(mainLoopPass(&exitCode), 1);
        EXPECT_EQ(process->runs, 2);
        EXPECT_EQ(moviesPlaying, 0);
        traceStream = nullptr;
        fclose(quiet);
        std::filesystem::remove_all(home);
    });
}

}  // namespace
