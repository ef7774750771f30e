// The window title as the X server sees it: the test starts its own Xvfb,
// runs the window part in a child copy of this test program on that display
// (SDL's x11 driver, a real window), and reads each title back with xprop.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/runningMission.h"
#include "ai/guide.h"
#include "core/Player.h"
#include "core/fortSpec.h"
#include "core/template.h"
#include "net/state.h"
#include "platform/pwindow.h"
#include "game/ClientMain.h"
#include "shell/config.h"

#include "tests/support/ownDisplay.h"
#include "tests/support/programs.h"

namespace {

using Clock = std::chrono::steady_clock;

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv, int outFd)
{
    return spawnProgram(args, extraEnv, outFd, false);
}

// Waits for the process to end before the deadline; -1 when it did not.
int waitFor(pid_t pid, Clock::time_point deadline)
{
    // Polls with WNOHANG every 10 ms instead of blocking, so a child that hangs costs no more than
    // the deadline. An exit code is passed on as it is and an end by a signal becomes 128, which
    // leaves -1 for the timeout; the caller then still has to kill and reap the child.
    while (Clock::now() < deadline) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

// The standard output of a program run to its end (within 10 s).
std::string capture(const std::vector<std::string>& args)
{
    int fds[2];
    if (pipe(fds) != 0)
        return "";
    pid_t pid = spawn(args, {}, fds[1]);
    // The parent must drop its own write end: while that is open, the read loop below would never
    // see the end of the file.
    close(fds[1]);
    std::string out;
    char buf[512];
    ssize_t n;
    // The pipe is drained before the wait, since a program that fills it would block in its write
    // and never end.
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, (size_t)n);
    close(fds[0]);
    // A failed spawn must not reach kill, where 0 or a negative pid addresses whole groups of
    // processes. The second waitpid reaps the killed child.
    if (pid > 0 && waitFor(pid, Clock::now() + std::chrono::seconds(10)) < 0)
        kill(pid, SIGKILL), waitpid(pid, nullptr, 0);
    return out;
}

TEST(WindowTitleTest, TheTitleFollowsTheModeAndTheFortUnderXvfb)
{
    if (!onPath("Xvfb") || !onPath("xprop"))
        GTEST_SKIP() << "Xvfb and xprop (x11-utils) are needed";
    OwnDisplay x;
    ASSERT_TRUE(x.up) << x.failure;
    int status = -1;
    // The child is this same binary, told by the filter to run only the window suite and by
    // QM_TITLE_CHILD not to skip it. Its exit code carries the result of its checks back to this
    // test.
    pid_t child = spawn({"/proc/self/exe", "--gtest_filter=WindowTitleChild.*"},
                        {"DISPLAY=" + x.name, "SDL_VIDEODRIVER=x11", "QM_TITLE_CHILD=1"}, -1);
    // EXPECT rather than ASSERT, because an ASSERT would leave the test before x.stop() below.
    EXPECT_GT(child, 0);
    if (child > 0) {
        status = waitFor(child, Clock::now() + std::chrono::seconds(60));
        if (status < 0)
            kill(child, SIGKILL), waitpid(child, nullptr, 0);
    }
    x.stop();
    EXPECT_EQ(status, 0) << "the window part failed (see its output above)";
}

// The window part: runs only as the child of the test above.
TEST(WindowTitleChild, EachModeShowsItsTitle)
{
    if (!getenv("QM_TITLE_CHILD"))
        GTEST_SKIP() << "runs inside WindowTitleTest";
    ASSERT_TRUE(plat::initVideo());
    ASSERT_TRUE(plat::haveDisplay());
    mainWindow = plat::createWindow("start", 640, 480, plat::defWindowProc);
    ASSERT_TRUE(mainWindow);
    plat::showWindow(mainWindow);
    SDL_SysWMinfo info;
    // SDL reads the version in the structure before it fills the rest, so it must be set first.
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(plat::sdlWindow(mainWindow), &info));
    ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
    std::string id = std::to_string((unsigned long)info.info.x11.window);

    theConfiguration.clear();
    theConfiguration.appendText("blankWindowName = \"Quellmar\"\r\n"
                                "EditorWindowName = \"Quellmar Editor - {local.1}\"\r\n"
                                "missionWindowName = \"Quellmar - {local.1}\"\r\n"
                                "windowName = \"Quellmar - {local.1}\"\r\n"
                                "readonly = \"(read only)\"\r\n");
    templateServices = TemplateServices();
    RunningMission mission("title = \"The First Lesson\"\r\n");
    setMyPlayerId(1, 1);
    // The fourth row sets both a fort and mission mode and expects the mission's title, so the
    // mission wins over the fort name. The fifth expects the readonly text in front of the
    // ordinary title.
    struct Case {
        const char* fort;
        int editor, mission, readOnly;
        const char* title;
    } cases[] = {
        {"", 0, 0, 0, "Quellmar"},
        {"Highwatch", 0, 0, 0, "Quellmar - Highwatch"},
        {"Highwatch", 1, 0, 0, "Quellmar Editor - Highwatch"},
        {"Highwatch", 0, 1, 0, "Quellmar - The First Lesson"},
        {"Highwatch", 0, 0, 1, "(read only) Quellmar - Highwatch"},
    };
    for (const Case& c : cases) {
        snprintf(curFort, sizeof curFort, "%s", c.fort);
        inEditorMode = c.editor;
        missionMode = c.mission;
        // Each row starts from a cleared template, so nothing read-only is carried over from the
        // row before.
        templates[1].clear();
        if (c.readOnly) {
            templates[1].create("/nonexistent/title.frt", 1);
            templates[1].readOnly = 1;
        }
        updateWindowTitle();
        SDL_PumpEvents();
        std::string seen;
        Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
        // xprop is a separate X client and may ask before the new title has reached the server, so
        // the reading is repeated for up to 10 s. The quotes are part of the search: without them
        // "Quellmar" would also be found in "Quellmar - Highwatch", the title of another row.
        do {
            seen = capture({"xprop", "-display", getenv("DISPLAY"), "-id", id, "WM_NAME"});
            if (seen.find(std::string("\"") + c.title + "\"") != std::string::npos)
                break;
            SDL_PumpEvents();
        } while (Clock::now() < deadline);
        EXPECT_NE(seen.find(std::string("\"") + c.title + "\""), std::string::npos) << seen;
        printf("xprop: %s", seen.c_str());
        if (templates[1].tm)
            templates[1].close();
    }
    inEditorMode = missionMode = 0;
    initFortNames();
    theConfiguration.clear();
    templateServices = TemplateServices();
    plat::freeWindow(mainWindow);
    // The global must not keep pointing at the freed window.
    mainWindow = nullptr;
}

}  // namespace
