// Under Xvfb, on a real window: the sky overview in the root screen's left
// column beside a board with two islands, then the priest's context menu
// opened by a right click (xdotool) with its build entries unfolded.  The
// game runs in a child copy of this program; it reports on its standard
// output, and the test measures two screenshots of the display.
//
// QM_KEEP_SHOTS=DIR keeps the screenshots in DIR.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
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
#include "core/Squid.h"
#include "core/money.h"
#include "display/Renderer.h"
#include "gumps/MenuGump.h"
#include "gumps/ShapeGump.h"
#include "net/state.h"
#include "screens/commandTable.h"
#include "screens/minimap.h"
#include "screens/UserInput.h"
#include "screens/titleScreen.h"
#include "screens/ubergump.h"
#include "screens/ui.h"
#include "game/ClientMain.h"
#include "shell/ConfigInterface.h"
#include "shell/InputQueue.h"
#include "tests/support/gameCopy.h"
#include "tests/support/programs.h"

namespace {

using Clock = std::chrono::steady_clock;

int waitExit(pid_t pid, Clock::time_point deadline)
{
    while (Clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

void stopChild(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    if (waitExit(pid, Clock::now() + std::chrono::seconds(10)) < 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

int runTool(const std::vector<std::string>& args, const std::string& display)
{
    pid_t pid = spawnProgram(args, {"DISPLAY=" + display}, -1, true);
    if (pid <= 0)
        return -1;
    int status = waitExit(pid, Clock::now() + std::chrono::seconds(20));
    if (status < 0)
        kill(pid, SIGKILL), waitpid(pid, nullptr, 0);
    return status;
}

// A display of our own: Xvfb picks a free number and tells it on a pipe.
struct OwnDisplay {
    pid_t pid = -1;
    std::string name;
    OwnDisplay()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid = spawnProgram({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "640x480x24", "-nolisten",
                            "tcp"},
                           {}, -1, true);
        close(fds[1]);
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
        std::string text;
        Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
        while (pid > 0 && Clock::now() < deadline && text.find('\n') == std::string::npos) {
            char buf[32];
            ssize_t n = read(fds[0], buf, sizeof buf);
            if (n > 0)
                text.append(buf, (size_t)n);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        close(fds[0]);
        if (text.find('\n') != std::string::npos)
            name = ":" + text.substr(0, text.find('\n'));
    }
    ~OwnDisplay() { stopChild(pid); }
};

struct Lines {
    int fd;
    std::string pending;
    std::vector<std::string> lines;
    size_t seen = 0;
    std::string waitFor(const char* word, Clock::time_point deadline)
    {
        while (Clock::now() < deadline) {
            char buf[512];
            ssize_t n;
            while ((n = read(fd, buf, sizeof buf)) > 0)
                pending.append(buf, (size_t)n);
            size_t nl;
            while ((nl = pending.find('\n')) != std::string::npos) {
                lines.push_back(pending.substr(0, nl));
                pending.erase(0, nl + 1);
            }
            for (; seen < lines.size(); ++seen)
                if (lines[seen].rfind(word, 0) == 0)
                    return lines[seen++];
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return "";
    }
};

// The pixels of a PNG as text ("x,y: (r,g,b)" lines are too slow): the
// image converted to raw RGB by ImageMagick.
std::vector<uint8_t> rgbOf(const std::string& png)
{
    std::string raw = png + ".rgb";
    std::string cmd = "convert '" + png + "' -depth 8 rgb:'" + raw + "' 2>/dev/null";
    std::vector<uint8_t> out;
    if (system(cmd.c_str()) != 0)
        return out;
    FILE* f = fopen(raw.c_str(), "rb");
    if (!f)
        return out;
    out.resize(640 * 480 * 3);
    out.resize(fread(out.data(), 1, out.size(), f));
    fclose(f);
    unlink(raw.c_str());
    return out;
}

// Pixels of the rectangle near (within 40 in each channel) the colour.
int countNear(const std::vector<uint8_t>& rgb, int x0, int y0, int x1, int y1, int r, int g, int b)
{
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            size_t i = ((size_t)y * 640 + x) * 3;
            if (i + 2 < rgb.size() && abs(rgb[i] - r) < 40 && abs(rgb[i + 1] - g) < 40 && abs(rgb[i + 2] - b) < 40)
                ++n;
        }
    return n;
}

}  // namespace

TEST(MinimapScenario, TheOverviewBesideTheBoardAndThePriestsBuildMenu)
{
    if (!onPath("Xvfb") || !onPath("xdotool") || !onPath("import") || !onPath("convert"))
        GTEST_SKIP() << "Xvfb, xdotool and ImageMagick are needed";
    OwnDisplay x;
    ASSERT_FALSE(x.name.empty()) << "Xvfb did not start";
    // A home of its own with the data set linked into its d: the game
    // writes its options and state there, never into the build's.
    GameCopy copy;
    std::string home = copy.home();
    ASSERT_FALSE(home.empty());
    const char* keep = getenv("QM_KEEP_SHOTS");
    std::string shots = keep && *keep ? keep : home;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = spawnProgram({"/proc/self/exe", "--gtest_filter=MinimapScenarioChild.*"},
                               {"DISPLAY=" + x.name, "HOME=" + home, "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy",
                                "QM_MINIMAP_CHILD=" + home},
                               fds[1], true);
    close(fds[1]);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    ASSERT_GT(child, 0);
    Lines out{fds[0], {}, {}, 0};
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(90);

    std::string ready = out.waitFor("ready", deadline);
    int px = 0, py = 0, mx = 0, my = 0, mw = 0, mh = 0, islandPixels = 0, picked = 0;
    bool started = sscanf(ready.c_str(), "ready %d %d %d %d %d %d %d %d", &px, &py, &mx, &my, &mw, &mh,
                          &islandPixels, &picked) == 8;
    std::vector<uint8_t> board, menu;
    std::string opened, unfolded;
    if (started) {
        std::string shot1 = shots + "/minimap-board.png";
        runTool({"import", "-window", "root", shot1}, x.name);
        board = rgbOf(shot1);
        // The priest's context menu: a right click where the board picks
        // it; then the pointer on the construct entry unfolds the build
        // entries (a press there opens them too).
        if (picked) {
            runTool({"xdotool", "mousemove", std::to_string(px), std::to_string(py)}, x.name);
            runTool({"xdotool", "click", "3"}, x.name);
            opened = out.waitFor("menu", std::min(deadline, Clock::now() + std::chrono::seconds(20)));
        }
        int cx = 0, cy = 0;
        if (sscanf(opened.c_str(), "menu %d %d", &cx, &cy) == 2) {
            for (int tries = 0; tries < 10 && unfolded.empty(); ++tries) {
                runTool({"xdotool", "mousemove", std::to_string(cx), std::to_string(cy + tries % 2)}, x.name);
                if (tries >= 2)
                    runTool({"xdotool", "click", "1"}, x.name);  // a press opens it too
                unfolded = out.waitFor("unfolded", std::min(deadline, Clock::now() + std::chrono::seconds(2)));
            }
            std::string shot2 = shots + "/priest-build-menu.png";
            runTool({"import", "-window", "root", shot2}, x.name);
            menu = rgbOf(shot2);
        }
    }
    stopChild(child);
    close(fds[0]);
    out.waitFor("never", Clock::now());
    for (const std::string& l : out.lines)
        printf("child: %s\n", l.c_str());
    ASSERT_TRUE(started) << "the game did not start: " << (out.lines.empty() ? "" : out.lines.back());
    // The overview's picture holds the islands (leaf green) and its frame
    // (white) where the root screen shows it.
    EXPECT_GT(islandPixels, 100);
    ASSERT_EQ(board.size(), 640u * 480u * 3u);
    EXPECT_GT(countNear(board, mx, my, mx + mw, my + mh, 95, 188, 92), 100);
    EXPECT_GT(countNear(board, mx, my, mx + mw, my + mh, 255, 255, 255), 10);
    // The priest is picked where it stands, a right click there opens its
    // menu, and the construct entry unfolds its submenu: the menus' grey
    // stone shows over the board's green beside the priest.
    EXPECT_EQ(picked, 1) << "no point of the screen picks the priest";
    ASSERT_FALSE(opened.empty()) << "the right click opened no menu with \"Construct\"";
    EXPECT_FALSE(unfolded.empty()) << "the construct entry did not unfold";
    ASSERT_EQ(menu.size(), 640u * 480u * 3u);
    int cx = 0, cy = 0;
    ASSERT_EQ(sscanf(opened.c_str(), "menu %d %d", &cx, &cy), 2);
    int grassBefore = countNear(board, cx - 40, cy - 20, cx + 40, cy + 20, 95, 188, 92);
    int grassAfter = countNear(menu, cx - 40, cy - 20, cx + 40, cy + 20, 95, 188, 92);
    EXPECT_LT(grassAfter, grassBefore / 2) << "the menu does not cover the board where it opened";
}

// The game part: runs only as the child of the test above.
TEST(MinimapScenarioChild, RunsTheGameAndReports)
{
    const char* dir = getenv("QM_MINIMAP_CHILD");
    if (!dir)
        GTEST_SKIP() << "runs inside MinimapScenario";
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (chdir(dir) != 0 || startUp(dir) != 1) {
        printf("failed start-up\n");
        _exit(1);
    }
    configSetString("intro", "1");
    pushInputEvent(' ', 0, 0);
    int exitCode = 0;
    for (int i = 0; i < 1000 && curState.state != S_FORT_RUNNING; ++i)
        mainLoopPass(&exitCode);
    closeDialog(lastDialogSerial);
    if (Gump* title = titleScreenSerial ? Gump::bySerial(titleScreenSerial) : nullptr)
        title->kill();
    // The board, not the title picture, and the left column with its panels.
    backgroundName[0] = 0;
    Gump::dispatchInputEvent(Cmd::ModeChange, 3, 0, 1);
    // The title picture goes too: the board shows in the play area.
    for (int i = 0; i < MAX_GUMPS; ++i)
        if (auto* bg = dynamic_cast<BackgroundGump*>(Gump::gumpTable[i]))
            if (!bg->isDead())
                bg->kill();
    Gump::flushKillList();
    setMyPlayerId(1, 1);
    inBattleMode = 1;
    setMoney(1, 600);
    // Two islands of tiles and the priest on the larger one.
    auto island = [](int x0, int y0, int w, int h) {
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x) {
                MainSquid* t = static_cast<MainSquid*>(createSquid(TYPE_ISLE, ALLOC_CLIENT));
                if (t)
                    t->popAt((float)x, (float)y, pfCLIENT_POP);
            }
    };
    island(30, 30, 24, 18);
    island(60, 36, 10, 8);
    MainSquid* priest = static_cast<MainSquid*>(createSquid(TYPE_PRIEST, ALLOC_CLIENT));
    priest->playerId = 1;
    priest->popAt(40.0f, 40.0f, pfCLIENT_POP);
    priest->playerId = 1;
    theRenderer->setBoardExtent(256, 256);
    theRenderer->centreOnBoardPoint(44.0f, 40.0f);
    requestFullRedraw();
    for (int i = 0; i < 20; ++i)
        mainLoopPass(&exitCode);
    ScreenRect r = drawnFrameRect(priest->getType(), priest->getDisplayFrame(), priest->x, priest->y);
    int cx = (r.x0 + r.x1) / 2, cy = (r.y0 + r.y1) / 2;
    if (r.x1 <= r.x0 || !squidHitTestAt(priest, cx, cy)) {
        ScreenPoint at = boardToScreen(priest->x, priest->y);
        cx = at.x, cy = at.y;
    }
    // A point where a click picks the priest: in its drawn frame, else
    // near its board point on the screen.
    if (r.x1 <= r.x0 || r.y1 <= r.y0) {
        ScreenPoint at = boardToScreen(priest->x, priest->y);
        r = ScreenRect{at.x - 24, at.y - 32, at.x + 24, at.y + 16};
    }
    for (int y = r.y0; y < r.y1 && pickSquidAt(cx, cy, 0) != priest->getSid(); ++y)
        for (int x = r.x0; x < r.x1; ++x)
            if (pickSquidAt(x, y, 0) == priest->getSid()) {
                cx = x, cy = y;
                break;
            }
    printf("priest %d free %d at %.1f %.1f rect %d %d %d %d picked %d\n", priest->getSid(), priest->isFree() ? 1 : 0,
           priest->x, priest->y, r.x0, r.y0, r.x1, r.y1, pickSquidAt(cx, cy, 0));
    int islandPixels = 0;
    MinimapColours colours = minimapColours();
    if (const uint8_t* img = minimapImage())
        for (int i = 0; i < MINIMAP_SIZE * MINIMAP_SIZE; ++i)
            islandPixels += img[i] == colours.island;
    GumpRect m = theMinimap ? theMinimap->screenRect() : GumpRect{0, 0, 0, 0};
    int picked = pickSquidAt(cx, cy, 0) == priest->getSid() ? 1 : 0;
    printf("ready %d %d %d %d %d %d %d %d\n", cx, cy, m.x1, m.y1, m.x2 - m.x1, m.y2 - m.y1, islandPixels, picked);
    bool menuSeen = false, unfoldSeen = false;
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(80);
    while (Clock::now() < deadline && mainLoopPass(&exitCode)) {
        MenuGump* top = nullptr;
        int shown = 0;
        for (int i = 0; i < MAX_GUMPS; ++i) {
            MenuGump* g = dynamic_cast<MenuGump*>(Gump::gumpTable[i]);
            if (!g || !g->isVisible())
                continue;
            ++shown;
            for (int k = 0; k < g->numItems; ++k)
                if (strstr(g->items[k].text, "Construct"))
                    top = g;
        }
        if (top && !menuSeen) {
            menuSeen = true;
            GumpRect mr = top->screenRect();
            int k = 0;
            while (k < top->numItems && !strstr(top->items[k].text, "Construct"))
                ++k;
            printf("menu %d %d\n", (mr.x1 + mr.x2) / 2, mr.y1 + (int)top->itemY[k] + (int)top->itemHeight[k] / 2);
        }
        if (menuSeen && !unfoldSeen && shown >= 2) {
            unfoldSeen = true;
            for (int i = 0; i < 10; ++i)
                mainLoopPass(&exitCode);
            printf("unfolded %d\n", shown);
        }
    }
    _exit(0);
}
