// The built game, started headless in a home of its own, runs from its
// first request into the running blank fort; its trace names every state
// entered (the elapsed-time channel 31).
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/shell/fileTestUtil.h"
#include "tests/support/programs.h"

namespace {

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A home whose d links the built data set file by file, with a user.cfg
// that sends the trace, elapsed-time lines included, to a file.
void makeHome(const TestDir& home, const std::string& traceFile)
{
    std::string d = home / "d";
    mkdir(d.c_str(), 0700);
    std::string data = std::string(QM_BUILD_DIR) + "/d";
    if (DIR* dir = opendir(data.c_str())) {
        while (dirent* e = readdir(dir)) {
            std::string name = e->d_name;
            if (name == "." || name == ".." || name == "options.cfg" || name == "user.cfg" || name[0] == '!')
                continue;
            if (symlink((data + "/" + name).c_str(), (d + "/" + name).c_str()) != 0)
                ADD_FAILURE() << "cannot link " << name;
        }
        closedir(dir);
    }
    home.write("d/user.cfg", "tracefile = \"" + traceFile + "\"\ntracelevel = 31\nflushAfterTrace = 1\n");
}

// The states entered, in order, a state polled frame after frame once.
std::vector<std::string> statesEntered(const std::string& trace)
{
    std::vector<std::string> out;
    std::istringstream in(trace);
    std::string line;
    while (std::getline(in, line)) {
        size_t at = line.find(": S_");
        if (line.empty() || line[0] != '+' || at == std::string::npos)
            continue;
        std::string state = line.substr(at + 2);
        if (out.empty() || out.back() != state || state != "S_GAME_INTRO")
            out.push_back(state);
    }
    return out;
}

struct GameRun {
    std::vector<std::string> states;
    int exitStatus = -1;
    std::string trace;
};

// Starts the game, waits (bounded) for the running fort, then closes it as
// a close signal does.
GameRun runUntilFortRuns(const TestDir& home, const std::string& traceFile)
{
    GameRun run;
    std::vector<std::string> env = {"HOME=" + home.path, "SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy",
                                    "LSAN_OPTIONS=suppressions=" QM_SOURCE_DIR "/tools/lsan.supp:print_suppressions=0"};
    pid_t pid = spawnProgram({std::string(QM_BUILD_DIR) + "/quellmar", home.path}, env, -1, true);
    if (pid <= 0) {
        ADD_FAILURE() << "the game did not start";
        return run;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    bool running = false, exited = false;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            exited = true;
            break;
        }
        if (readText(traceFile).find(": S_FORT_RUNNING\n") != std::string::npos) {
            running = true;
            break;
        }
        usleep(50000);
    }
    if (!exited) {
        kill(pid, SIGTERM);
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end && !exited) {
            if (waitpid(pid, &status, WNOHANG) == pid)
                exited = true;
            else
                usleep(20000);
        }
        if (!exited) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
    }
    EXPECT_TRUE(running) << "the fort never ran";
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.trace = readText(traceFile);
    run.states = statesEntered(run.trace);
    return run;
}

TEST(StateProcess, TheGameRunsFromStartUpIntoTheRunningFortAndPlaysTheIntroOnlyOnce)
{
    TestDir home;
    TestDir traces;
    std::string traceFile = traces / "trace.txt";
    makeHome(home, traceFile);

    GameRun first = runUntilFortRuns(home, traceFile);
    std::vector<std::string> expected = {"S_GAME_STARTUP", "S_GAME_INTRO_DONE", "S_FORT_BLANK", "S_GAME_INIT",
                                         "S_GAME_INTRO",   "S_GAME_INTRO_DONE", "S_FORT_BLANK", "S_FORT_RUNNING"};
    EXPECT_EQ(first.states, expected);
    EXPECT_EQ(first.exitStatus, 0);
    // The fort mode serves itself: its own link 9 to its own listener.
    EXPECT_NE(first.trace.find("09: initBuffer"), std::string::npos);

    // The introduction was seen: the next start goes straight to the fort.
    GameRun second = runUntilFortRuns(home, traceFile);
    expected = {"S_GAME_STARTUP", "S_GAME_INTRO_DONE", "S_FORT_BLANK", "S_FORT_RUNNING"};
    EXPECT_EQ(second.states, expected);
    EXPECT_EQ(second.exitStatus, 0);
    EXPECT_EQ(second.trace.find("ERROR"), std::string::npos) << second.trace;
}

}  // namespace
