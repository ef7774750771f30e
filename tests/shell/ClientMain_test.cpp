#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
        shutDown();
        EXPECT_EQ(mainWindow, nullptr);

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
        // Leaks inside the system libraries are not the game's (the test
        // command names the same file).
        setenv("LSAN_OPTIONS", "suppressions=" QM_SOURCE_DIR "/tools/lsan.supp:print_suppressions=0", 0);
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

        // The first passes enter the blank fort, whose mode switch ends every
        // process; the counting one starts in the fort.
        int exitCode = 0;
        for (int i = 0; i < 2; ++i)
            ASSERT_EQ(mainLoopPass(&exitCode), 1);
        auto* process = new CountingProcess;
        ASSERT_GT(Kernel::registerProcess(process), 0);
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
        shutDown();
        traceStream = nullptr;
        fclose(quiet);
        std::filesystem::remove_all(home);
    });
}

}  // namespace

#include <dirent.h>
#include <signal.h>

#include <chrono>

namespace {

std::string readAll(const std::string& path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Waits for the child with a deadline; false when it is still running.
bool waitFor(pid_t pid, int* status, double seconds)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (waitpid(pid, status, WNOHANG) == pid)
            return true;
        usleep(10000);
    }
    return false;
}

bool fileExists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// A home of its own whose d holds the game's data set, linked file by file,
// and a user.cfg that sends the trace to a file.
std::string gameHome(const std::string& traceFile)
{
    std::string home = makeTempDir();
    std::string d = home + "/d";
    mkdir(d.c_str(), 0700);
    std::string data = std::string(QM_BUILD_DIR) + "/d";
    if (DIR* dir = opendir(data.c_str())) {
        while (dirent* e = readdir(dir)) {
            std::string name = e->d_name;
            if (name == "." || name == ".." || name == "options.cfg" || name == "user.cfg")
                continue;
            if (symlink((data + "/" + name).c_str(), (d + "/" + name).c_str()) != 0)
                ADD_FAILURE() << "cannot link " << name;
        }
        closedir(dir);
    }
    std::ofstream(d + "/user.cfg") << "tracefile = \"" << traceFile << "\"\n";
    return home;
}

// Waits until the copy has written its options (it has its window by then).
bool waitForOptions(pid_t pid, const std::string& home, double seconds)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (fileExists(home + "/d/options.cfg"))
            return true;
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return false;
        usleep(10000);
    }
    return false;
}

}  // namespace

// A home directory without a data set: one line naming where setup.cfg was
// looked for, a non-zero exit and no assertion report.
TEST(StartUp, AHomeWithoutADataSetSaysWhereItLooked)
{
    std::string home = makeTempDir();
    std::string empty = makeTempDir();
    for (const std::string& commandLine : {empty + "/missing", std::string("--help")}) {
        std::string errFile = home + "/err.txt";
        pid_t pid = spawnGame(home, commandLine, errFile);
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_TRUE(waitFor(pid, &status, 60)) << commandLine;
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_NE(WEXITSTATUS(status), 0);
        std::string message = readAll(errFile);
        EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
        EXPECT_NE(message.find("setup.cfg"), std::string::npos) << message;
        EXPECT_NE(message.find(commandLine + "/d/"), std::string::npos) << message;
        EXPECT_NE(message.find(commandLine + "/../d/"), std::string::npos) << message;
        EXPECT_EQ(message.find("ssertion"), std::string::npos) << message;
        EXPECT_FALSE(fileExists(home + "/assert.html"));
    }
}

// SIGTERM (and SIGINT, SIGHUP) close the game as its close button does: the
// trace is complete, the options are written and the exit status is 0; a
// second signal ends it at once.
TEST(StartUp, ACloseSignalEndsTheGameLikeItsCloseButton)
{
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        std::string runHome = makeTempDir();
        std::string trace = runHome + "/trace.txt";
        std::string home = gameHome(trace);
        pid_t pid = spawnGame(runHome, home, runHome + "/err.txt");
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(waitForOptions(pid, home, 60)) << readAll(runHome + "/err.txt");
        kill(pid, sig);
        int status = 0;
        bool ended = waitFor(pid, &status, 60);
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        ASSERT_TRUE(ended) << "signal " << sig;
        ASSERT_TRUE(WIFEXITED(status)) << "signal " << sig << " killed it";
        EXPECT_EQ(WEXITSTATUS(status), 0);
        std::string text = readAll(trace);
        // Everything traced reached the file (the file is named by the
        // options, so it begins with their reading).
        EXPECT_NE(text.find("Interpret Options.\n"), std::string::npos) << text;
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back(), '\n');
        EXPECT_FALSE(readAll(home + "/d/options.cfg").empty());
    }

    std::string runHome = makeTempDir();
    std::string home = gameHome(runHome + "/trace.txt");
    pid_t pid = spawnGame(runHome, home, runHome + "/err.txt");
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitForOptions(pid, home, 60));
    // Two signals of one kind may merge while pending: the second is another.
    kill(pid, SIGTERM);
    kill(pid, SIGHUP);
    int status = 0;
    bool ended = waitFor(pid, &status, 60);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    ASSERT_TRUE(ended);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_TRUE(WTERMSIG(status) == SIGTERM || WTERMSIG(status) == SIGHUP) << WTERMSIG(status);
}
