#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "display/Renderer.h"
#include "display/Screen.h"
#include "platform/ptime.h"
#include "game/ClientMain.h"
#include "shell/ConfigInterface.h"
#include "shell/FullTime.h"
#include "shell/InputQueue.h"
#include "shell/options.h"
#include "shell/trace.h"
#include "tests/support/gameCopy.h"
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

TEST(StartUp, FrameLimiterFollowsMaxFps)
{
    ASSERT_EQ(theRenderer, nullptr);
    int savedMaxFps = maxFPS;
    uint32_t savedModeFlags = screenModeFlags;
    screenModeFlags = 0;  // windowed: the limiter always runs
    FullTime::resetForTest();

    // The present waits until 1 / maxFPS seconds have passed since the last
    // one was due; no limit at 0 or less.
    struct Case {
        int fps;
        double wait;
    } cases[] = {{75, 1.0 / 75}, {50, 0.020}, {20, 0.050}, {0, 0.0}, {-4, 0.0}};
    for (const Case& c : cases) {
        maxFPS = c.fps;
        EXPECT_NEAR(minFrameTime(), c.wait, 1e-12) << c.fps;
        lastPresentTime = plat::monotonicSeconds();
        double before = lastPresentTime;
        presentFrame();
        double after = plat::monotonicSeconds();
        EXPECT_GE(lastPresentTime - before, c.wait - 1e-9) << c.fps;
        EXPECT_GE(after - before, c.wait - 1e-9) << c.fps;
    }

    FullTime::resetForTest();
    lastPresentTime = 0;
    maxFPS = savedMaxFps;
    screenModeFlags = savedModeFlags;
}

TEST(StartUp, SecondCopyIsRefusedBeforeTouchingFiles)
{
    // The first copy runs on the game's data set; the second shares its
    // HOME (and so its lock) and has only its set-up file, which is all it
    // reads before it is refused.
    GameCopy first;
    GameCopy second(gamecopy::gameProgram(), GameCopy::DataSet::Empty);
    second.setUserHome(first.home());
    second.clearOptions();
    second.writeDataFile("setup.cfg", "windowScreenFlags = 10\n");

    ASSERT_TRUE(first.start());
    // Wait until the first copy holds the lock (and has not ended).
    std::string lock = first.home() + "/.quellmar/BorvaneQuellmarMutex.lock";
    ASSERT_TRUE(gamecopy::waitUntil([&] { return gamecopy::lockHeldAt(lock) || !first.running(); },
                                    gamecopy::defaultDeadline));
    ASSERT_TRUE(gamecopy::lockHeldAt(lock)) << "the first copy never held the lock: " << first.text();

    ASSERT_TRUE(second.start());
    std::optional<int> code = second.waitForExit();
    ASSERT_TRUE(code) << "the second copy did not end";
    ASSERT_TRUE(WIFEXITED(*second.status())) << second.describeEnd();
    EXPECT_EQ(*code, 255);  // -1
    std::string message = second.text();
    EXPECT_NE(message.find("You may not run more than one copy of Quellmar simultaneously."), std::string::npos)
        << message;
    struct stat st;
    EXPECT_NE(stat((second.dataDir() + "/options.cfg").c_str(), &st), 0) << "the refused copy wrote its options";
    first.kill9();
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

#include <signal.h>

namespace {

bool fileExists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// A copy whose trace goes to trace.txt in its home and that writes its
// options itself (it has its window by then).
void traceToFile(GameCopy& game)
{
    game.clearOptions();
    game.writeDataFile("user.cfg", "tracefile = \"" + game.home() + "/trace.txt\"\n");
}

bool waitForOptions(GameCopy& game)
{
    return gamecopy::waitUntil([&] { return fileExists(game.dataDir() + "/options.cfg") || !game.running(); },
                               gamecopy::defaultDeadline) &&
           game.running();
}

}  // namespace

// A home directory without a data set: one line naming where setup.cfg was
// looked for, a non-zero exit and no assertion report.
TEST(StartUp, AHomeWithoutADataSetSaysWhereItLooked)
{
    for (std::string commandLine : {std::string("missing"), std::string("--help")}) {
        GameCopy game(gamecopy::gameProgram(), GameCopy::DataSet::Empty);
        game.clearOptions();
        if (commandLine == "missing")
            commandLine = game.home() + "/missing";
        game.setArguments({commandLine});
        ASSERT_TRUE(game.start());
        std::optional<int> code = game.waitForExit();
        ASSERT_TRUE(code) << commandLine;
        ASSERT_TRUE(WIFEXITED(*game.status())) << "ended by " << game.describeEnd();
        EXPECT_NE(*code, 0);
        std::string message = game.text();
        EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
        EXPECT_NE(message.find("setup.cfg"), std::string::npos) << message;
        EXPECT_NE(message.find(commandLine + "/d/"), std::string::npos) << message;
        EXPECT_NE(message.find(commandLine + "/../d/"), std::string::npos) << message;
        EXPECT_EQ(message.find("ssertion"), std::string::npos) << message;
        EXPECT_FALSE(fileExists(game.home() + "/assert.html"));
    }
}

// SIGTERM (and SIGINT, SIGHUP) close the game as its close button does: the
// trace is complete, the options are written and the exit status is 0; a
// second signal ends it at once.
TEST(StartUp, ACloseSignalEndsTheGameLikeItsCloseButton)
{
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        GameCopy game;
        traceToFile(game);
        ASSERT_TRUE(game.start());
        ASSERT_TRUE(waitForOptions(game)) << game.text();
        game.signal(sig);
        std::optional<int> code = game.waitForExit();
        ASSERT_TRUE(code) << "signal " << sig;
        ASSERT_TRUE(WIFEXITED(*game.status())) << "signal " << sig << ": " << game.describeEnd();
        EXPECT_EQ(*code, 0) << game.text();
        std::string text = gamecopy::fileText(game.home() + "/trace.txt");
        // Everything traced reached the file (the file is named by the
        // options, so it begins with their reading).
        EXPECT_NE(text.find("Interpret Options.\n"), std::string::npos) << text;
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back(), '\n');
        EXPECT_FALSE(gamecopy::fileText(game.dataDir() + "/options.cfg").empty());
    }

    GameCopy game;
    traceToFile(game);
    ASSERT_TRUE(game.start());
    ASSERT_TRUE(waitForOptions(game)) << game.text();
    // Two signals of one kind may merge while pending: the second is another.
    game.signal(SIGTERM);
    game.signal(SIGHUP);
    ASSERT_TRUE(game.waitForExit());
    ASSERT_TRUE(WIFSIGNALED(*game.status())) << game.describeEnd();
    int killedBy = WTERMSIG(*game.status());
    EXPECT_TRUE(killedBy == SIGTERM || killedBy == SIGHUP) << killedBy;
}

// A trace file the options name that cannot be written is reported on the
// trace as it was, and the game starts and closes as usual.
TEST(StartUp, ATraceFileThatCannotBeWrittenLeavesTheTraceWhereItWas)
{
    GameCopy game;
    game.clearOptions();
    game.writeDataFile("user.cfg", "tracefile = \"" + game.home() + "/no such folder/trace.txt\"\n");
    ASSERT_TRUE(game.start());
    ASSERT_TRUE(game.waitForText("ERROR in parseStartupOptions: the trace file")) << game.text();
    ASSERT_TRUE(waitForOptions(game)) << game.text();
    game.signal(SIGTERM);
    std::optional<int> code = game.waitForExit();
    ASSERT_TRUE(code);
    ASSERT_TRUE(WIFEXITED(*game.status())) << game.describeEnd();
    EXPECT_EQ(*code, 0) << game.text();
    EXPECT_EQ(game.text().find("ssertion"), std::string::npos) << game.text();
    EXPECT_FALSE(fileExists(game.home() + "/assert.html"));
}

// A home named relative to a directory that holds a data set, that does
// not exist itself: "missing/../d" is no way into that data set (the start
// could not enter it), so the start says where it looked, as for any home
// without a data set, and never reaches an assertion.
TEST(StartUp, AHomeThatDoesNotExistIsNoWayIntoTheDataSetBesideIt)
{
    GameCopy game;
    game.setArguments({"missing"});
    ASSERT_TRUE(game.start());
    std::optional<int> code = game.waitForExit();
    ASSERT_TRUE(code);
    ASSERT_TRUE(WIFEXITED(*game.status())) << "ended by " << game.describeEnd() << "\n" << game.text();
    EXPECT_NE(*code, 0);
    std::string message = game.text();
    EXPECT_NE(message.find("setup.cfg was not found in missing/, missing/d/, missing/../d/"), std::string::npos)
        << message;
    EXPECT_EQ(message.find("ssertion"), std::string::npos) << message;
    EXPECT_FALSE(fileExists(game.home() + "/assert.html"));
}
