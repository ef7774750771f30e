// Real input under Xvfb, sent by xdotool.
//
// 1. The quellmar executable itself, with its own home: a hot key typed on
//    the X display (Ctrl+Shift+F7) makes the game write its squid dump.
// 2. The game's start-up and main loop in a child copy of this program, on a
//    real SDL window, with one unit on the board (the running game has no
//    board to load yet): the pointer at the left edge scrolls the view, a
//    bookmark key jumps it back, and a click on the unit selects it. The
//    child reports the view and the selection on its standard output.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/Player.h"
#include "net/state.h"
#include "screens/ui.h"
#include "core/Squid.h"
#include "display/Renderer.h"
#include "screens/UserInput.h"
#include "screens/titleScreen.h"
#include "game/ClientMain.h"
#include "shell/ConfigInterface.h"
#include "shell/InputQueue.h"
#include "shell/FullTime.h"

#include "tests/support/gameCopy.h"
#include "tests/support/ownDisplay.h"
#include "tests/support/programs.h"

namespace {

using Clock = std::chrono::steady_clock;

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv, int outFd)
{
    return spawnProgram(args, extraEnv, outFd, true);
}

int waitFor(pid_t pid, Clock::time_point deadline)
{
    while (Clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

void stop(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    if (waitFor(pid, Clock::now() + std::chrono::seconds(10)) < 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

// Runs a program to its end (within 10 s); its exit status, -1 on time-out.
int run(const std::vector<std::string>& args, const std::string& display)
{
    pid_t pid = spawn(args, {"DISPLAY=" + display}, -1);
    if (pid <= 0)
        return -1;
    int status = waitFor(pid, Clock::now() + std::chrono::seconds(10));
    if (status < 0)
        kill(pid, SIGKILL), waitpid(pid, nullptr, 0);
    return status;
}

void xdo(const std::string& display, const std::vector<std::string>& args)
{
    std::vector<std::string> all = {"xdotool"};
    all.insert(all.end(), args.begin(), args.end());
    run(all, display);
}

// Waits until a window named Quellmar is mapped.
bool waitForWindow(const std::string& display, Clock::time_point deadline)
{
    while (Clock::now() < deadline) {
        if (run({"xdotool", "search", "--onlyvisible", "--name", "Quellmar"}, display) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Lines from the child's standard output, read without blocking.
struct LineReader {
    int fd;
    std::string pending;
    std::vector<std::string> lines;
    void poll()
    {
        char buf[512];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0)
            pending.append(buf, (size_t)n);
        size_t nl;
        while ((nl = pending.find('\n')) != std::string::npos) {
            lines.push_back(pending.substr(0, nl));
            pending.erase(0, nl + 1);
        }
    }
    size_t seen = 0;
    // The next line starting with the word that the test accepts, after the
    // line the last wait returned (earlier lines never answer a later step).
    template <class Accept>
    std::string waitFor(const char* word, Accept accept, Clock::time_point deadline)
    {
        while (Clock::now() < deadline) {
            poll();
            for (; seen < lines.size(); ++seen)
                if (lines[seen].rfind(word, 0) == 0 && accept(lines[seen]))
                    return lines[seen++];
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return "";
    }
};

}  // namespace

TEST(RealInput, AHotKeyReachesTheGameExecutable)
{
    if (!onPath("Xvfb") || !onPath("xdotool"))
        GTEST_SKIP() << "Xvfb and xdotool are needed";
    GameCopy game;
    if (!gamecopy::programExists(game.program()))
        GTEST_SKIP() << "the quellmar executable is not built";
    OwnDisplay x;
    ASSERT_TRUE(x.up) << x.failure;
    // The copy's own d receives the dump, never the build's.
    const std::string dump = game.dataDir() + "/squids.txt";
    game.setOption("startInFullScreen", "0");
    game.setEnvironment("DISPLAY=" + x.name);
    game.setEnvironment("SDL_VIDEODRIVER=x11");
    ASSERT_TRUE(game.start());
    bool window = waitForWindow(x.name, Clock::now() + std::chrono::seconds(30));
    bool written = false;
    if (window) {
        xdo(x.name, {"mousemove", "100", "100"});
        xdo(x.name, {"mousemove", "320", "240"});
        Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
        while (!written && Clock::now() < deadline) {
            xdo(x.name, {"key", "ctrl+shift+F7"});
            written = gamecopy::waitUntil([&] { return access(dump.c_str(), F_OK) == 0; },
                                          std::chrono::milliseconds(500));
        }
    }
    game.stop();
    EXPECT_TRUE(window) << "no game window appeared";
    EXPECT_TRUE(written) << "the squid dump was not written";
}

TEST(RealInput, EdgeScrollHotKeyAndClickOnARealWindow)
{
    if (!onPath("Xvfb") || !onPath("xdotool"))
        GTEST_SKIP() << "Xvfb and xdotool are needed";
    OwnDisplay x;
    ASSERT_TRUE(x.up) << x.failure;
    // The child's home and data directory: a private copy of the data set.
    GameCopy place;
    const std::string home = place.home();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = spawn({"/proc/self/exe", "--gtest_filter=RealInputChild.*"},
                        {"DISPLAY=" + x.name, "HOME=" + home, "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy",
                         "QM_INPUT_CHILD=" + home},
                        fds[1]);
    close(fds[1]);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    ASSERT_GT(child, 0);
    LineReader out{fds[0], {}, {}, 0};
    auto any = [](const std::string&) { return true; };
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);

    std::string ready = out.waitFor("ready", any, deadline);
    int unitX = 0, unitY = 0, unitSid = 0, viewX = 0, viewY = 0;
    bool started = sscanf(ready.c_str(), "ready %d %d %d %d %d", &unitSid, &unitX, &unitY, &viewX, &viewY) == 5;
    std::string scrolled, jumped, selected;
    if (started) {
        // The pointer enters the window (a move, so the window sees it come
        // in); then bookmark 0 is stored and the pointer rests at the left edge.
        for (int tries = 0; tries < 10; ++tries) {
            xdo(x.name, {"mousemove", "100", "100"});
            xdo(x.name, {"mousemove", "320", "240"});
            if (!out.waitFor("inside 1", any, std::min(deadline, Clock::now() + std::chrono::seconds(1))).empty())
                break;
        }
        xdo(x.name, {"key", "shift+1"});
        out.waitFor("bookmark", any, deadline);
        xdo(x.name, {"mousemove", "0", "240"});
        auto movedLeft = [&](const std::string& l) {
            int vx = 0, vy = 0;
            return sscanf(l.c_str(), "view %d %d", &vx, &vy) == 2 && vx < viewX - 40;
        };
        scrolled = out.waitFor("view", movedLeft, deadline);
        xdo(x.name, {"mousemove", "320", "240"});
        // The bookmark key jumps the view back.
        auto back = [&](const std::string& l) {
            int vx = 0, vy = 0;
            return sscanf(l.c_str(), "view %d %d", &vx, &vy) == 2 && std::abs(vx - viewX) <= 16 &&
                   std::abs(vy - viewY) <= 11;
        };
        for (int tries = 0; tries < 10 && jumped.empty(); ++tries) {
            xdo(x.name, {"key", "1"});
            jumped = out.waitFor("view", back, std::min(deadline, Clock::now() + std::chrono::seconds(2)));
        }
        // A click on the unit selects it.
        for (int tries = 0; tries < 10 && selected.empty(); ++tries) {
            xdo(x.name, {"mousemove", std::to_string(unitX), std::to_string(unitY), "click", "1"});
            selected = out.waitFor("selected", [&](const std::string& l) { return atoi(l.c_str() + 9) == unitSid; },
                                   std::min(deadline, Clock::now() + std::chrono::seconds(2)));
        }
    }
    stop(child);
    close(fds[0]);
    printf("%s\n%s | %s | %s\n", ready.c_str(), scrolled.c_str(), jumped.c_str(), selected.c_str());
    ASSERT_TRUE(started) << "the game did not start: " << (out.lines.empty() ? "" : out.lines.back());
    EXPECT_FALSE(scrolled.empty()) << "the pointer at the edge did not scroll the view";
    EXPECT_FALSE(jumped.empty()) << "the bookmark key did not bring the view back";
    EXPECT_FALSE(selected.empty()) << "the click did not select the unit";
}

// The game part: runs only as the child of the test above.
TEST(RealInputChild, RunsTheGameAndReports)
{
    const char* dir = getenv("QM_INPUT_CHILD");
    if (!dir)
        GTEST_SKIP() << "runs inside RealInput";
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (chdir(dir) != 0 || startUp(dir) != 1) {
        printf("failed start-up\n");
        _exit(1);
    }
    // No title pictures and no introduction movie between the test and the board.
    configSetString("intro", "1");
    pushInputEvent(' ', 0, 0);
    // The start-up runs into the blank fort, whose mode switch empties the
    // board; the unit comes after it.
    int exitCode = 0;
    for (int i = 0; i < 1000 && curState.state != S_FORT_RUNNING; ++i)
        mainLoopPass(&exitCode);
    // The blank fort's page or title screen waits for a choice; it is put away.
    closeDialog(lastDialogSerial);
    if (Gump* title = titleScreenSerial ? Gump::bySerial(titleScreenSerial) : nullptr)
        title->kill();
    // One unit of the local player on the board, the view centred on it.
    setMyPlayerId(1, 1);
    MainSquid* unit = static_cast<MainSquid*>(createSquid(TYPE_SUN_WALKER, ALLOC_CLIENT));
    unit->popAt(40.0f, 40.0f, pfCLIENT_POP);
    unit->playerId = 1;
    theRenderer->setBoardExtent(256, 256);
    theRenderer->centreOnBoardPoint(40.0f, 40.0f);
    for (int i = 0; i < 10; ++i)
        mainLoopPass(&exitCode);
    ScreenPoint p = boardToScreen(unit->x, unit->y);
    ScreenRect r = drawnFrameRect(unit->getType(), unit->getDisplayFrame(), unit->x, unit->y);
    int cx = (r.x0 + r.x1) / 2, cy = (r.y0 + r.y1) / 2;
    if (!squidHitTestAt(unit, cx, cy))
        cx = p.x, cy = p.y;
    printf("ready %d %d %d %d %d\n", unit->getSid(), cx, cy, theRenderer->v.scrollPosPixX,
           theRenderer->v.scrollPosPixY);
    int lastX = theRenderer->v.scrollPosPixX, lastY = theRenderer->v.scrollPosPixY;
    int lastSelected = 0;
    int lastInside = -1;
    BoardCoord mark = viewBookmarks[0];
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(50);
    while (Clock::now() < deadline && mainLoopPass(&exitCode)) {
        if (theRenderer->v.scrollPosPixX != lastX || theRenderer->v.scrollPosPixY != lastY) {
            lastX = theRenderer->v.scrollPosPixX;
            lastY = theRenderer->v.scrollPosPixY;
            printf("view %d %d\n", lastX, lastY);
        }
        if (!viewBookmarks[0].equals(mark)) {
            mark = viewBookmarks[0];
            printf("bookmark %.1f %.1f\n", mark.x, mark.y);
        }
        if (inputPass.pointerInside != lastInside) {
            lastInside = inputPass.pointerInside;
            printf("inside %d\n", lastInside);
        }
        if (getSelectedSid() != lastSelected) {
            lastSelected = getSelectedSid();
            printf("selected %d\n", lastSelected);
        }
    }
    _exit(0);
}
