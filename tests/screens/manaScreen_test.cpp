// The mana displays on a real window under Xvfb, looked at in screenshots.
//
// The game's start-up and main loop run in a child copy of this program on
// a display of the test's own (Xvfb -displayfd), with a wind battery of the
// local player on the board.  The parent takes three screenshots with
// ImageMagick's import: the board alone; the battery selected, its ring of
// mana icons half grown (the clock held so the ring stands still); and a
// piece that needs mana held on the cursor where no source of the player
// reaches, which the cursor refuses with "Energy not satisfied".  The
// measures: the ring changes the picture in a ring around the battery, and
// the refusal paints the cursor's warning colour.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/Kernel.h"
#include "core/Player.h"
#include "core/Squid.h"
#include "core/forms.h"
#include "display/Renderer.h"
#include "net/state.h"
#include "screens/UserInput.h"
#include "screens/cursor.h"
#include "screens/titleScreen.h"
#include "screens/ubergump.h"
#include "screens/ui.h"
#include "game/ClientMain.h"
#include "shell/ConfigInterface.h"
#include "shell/FullTime.h"
#include "shell/InputQueue.h"
#include "tests/support/programs.h"
#include "world/Mana.h"

namespace {

using Clock = std::chrono::steady_clock;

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

int run(const std::vector<std::string>& args, const std::string& display)
{
    pid_t pid = spawnProgram(args, {"DISPLAY=" + display}, -1, true);
    if (pid <= 0)
        return -1;
    int status = waitFor(pid, Clock::now() + std::chrono::seconds(20));
    if (status < 0)
        kill(pid, SIGKILL), waitpid(pid, nullptr, 0);
    return status;
}

// A display the test holds: Xvfb picks a free number and writes it on a pipe.
struct OwnDisplay {
    pid_t pid = -1;
    std::string name;
    OwnDisplay()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        std::vector<std::string> args = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "640x480x24",
                                         "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        int devNull = open("/dev/null", O_WRONLY);
        posix_spawn_file_actions_adddup2(&fa, devNull, 2);
        if (posix_spawnp(&pid, "Xvfb", &fa, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        close(devNull);
        close(fds[1]);
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
        std::string got;
        Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
        while (pid > 0 && Clock::now() < deadline && got.find('\n') == std::string::npos) {
            char buf[16];
            ssize_t n = read(fds[0], buf, sizeof buf);
            if (n > 0)
                got.append(buf, (size_t)n);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        close(fds[0]);
        if (got.find('\n') != std::string::npos)
            name = ":" + got.substr(0, got.find('\n'));
    }
    ~OwnDisplay() { stop(pid); }
};

struct LineReader {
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

// The picture as 8-bit RGB rows, read back through ImageMagick.
struct Picture {
    int w = 0, h = 0;
    std::vector<unsigned char> rgb;
    bool load(const std::string& png)
    {
        std::string raw = png + ".rgb";
        if (run({"convert", png, "-depth", "8", "rgb:" + raw}, ":0") != 0)
            return false;
        FILE* f = fopen(raw.c_str(), "rb");
        if (!f)
            return false;
        rgb.assign(640 * 480 * 3, 0);
        size_t n = fread(rgb.data(), 1, rgb.size(), f);
        fclose(f);
        w = 640;
        h = 480;
        return n == rgb.size();
    }
    const unsigned char* at(int x, int y) const { return &rgb[((size_t)y * w + x) * 3]; }
};

bool shoot(const std::string& display, const std::string& file)
{
    return run({"import", "-display", display, "-window", "root", file}, display) == 0;
}

std::string makeHome()
{
    char dir[] = "/tmp/qm-mana-XXXXXX";
    return mkdtemp(dir) ? std::string(dir) : std::string();
}

void touch(const std::string& path)
{
    FILE* f = fopen(path.c_str(), "w");
    if (f)
        fclose(f);
}

}  // namespace

TEST(ManaScreen, TheRingAroundABatteryAndTheRefusalWhereNoManaReaches)
{
    if (!onPath("Xvfb") || !onPath("import") || !onPath("convert"))
        GTEST_SKIP() << "Xvfb and ImageMagick are needed";
    OwnDisplay x;
    ASSERT_FALSE(x.name.empty()) << "Xvfb did not start";
    std::string home = makeHome();
    ASSERT_FALSE(home.empty());
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    char cwd[512];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    pid_t child = spawnProgram({"/proc/self/exe", "--gtest_filter=ManaScreenChild.*"},
                               {"DISPLAY=" + x.name, "HOME=" + home, "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy",
                                "QM_MANA_CHILD=" + std::string(cwd), "QM_MANA_SIGNAL=" + home},
                               fds[1], true);
    close(fds[1]);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    ASSERT_GT(child, 0);
    LineReader out{fds[0], {}, {}, 0};
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(90);
    // Where the screenshots are kept for a person to look at.
    std::string shots = std::string(cwd) + "/mana-screens";
    mkdir(shots.c_str(), 0755);

    std::string base = out.waitFor("shot base", deadline);
    bool took = !base.empty() && shoot(x.name, shots + "/base.png");
    touch(home + "/go");
    std::string ring = out.waitFor("shot ring", deadline);
    took = took && !ring.empty() && shoot(x.name, shots + "/ring.png");
    // The pointer rests on the board, away from the battery, for the piece.
    if (onPath("xdotool")) {
        run({"xdotool", "mousemove", "100", "100"}, x.name);
        run({"xdotool", "mousemove", "200", "330"}, x.name);
    }
    touch(home + "/go2");
    std::string refusal = out.waitFor("shot refusal", deadline);
    took = took && !refusal.empty() && shoot(x.name, shots + "/refusal.png");
    touch(home + "/go3");
    out.waitFor("done", std::min(deadline, Clock::now() + std::chrono::seconds(10)));
    stop(child);
    close(fds[0]);
    run({"rm", "-rf", home}, x.name);
    std::string all;
    for (const std::string& l : out.lines)
        all += l + "\n";
    ASSERT_FALSE(base.empty()) << all;
    ASSERT_FALSE(ring.empty()) << all;
    ASSERT_FALSE(refusal.empty()) << all;
    ASSERT_TRUE(took) << "import failed";

    // "shot ring SX SY R VISIBLE": the battery's screen point, the ring's
    // radius in pixels across and the icons on the screen.
    int bx = 0, by = 0, radius = 0, visible = 0;
    ASSERT_EQ(sscanf(ring.c_str(), "shot ring %d %d %d %d", &bx, &by, &radius, &visible), 4) << ring;
    EXPECT_GE(visible, 4) << ring;
    Picture p0, p1, p2;
    ASSERT_TRUE(p0.load(shots + "/base.png"));
    ASSERT_TRUE(p1.load(shots + "/ring.png"));
    ASSERT_TRUE(p2.load(shots + "/refusal.png"));
    // The pixels the ring changed lie near its circle (11 pixels a cell down,
    // 16 across: an ellipse), and there are enough of them for the icons.
    int onRing = 0, elsewhere = 0;
    for (int y = 0; y < 480; ++y)
        for (int xx = 0; xx < 640; ++xx) {
            const unsigned char *a = p0.at(xx, y), *b = p1.at(xx, y);
            if (std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) < 40)
                continue;
            double ex = (xx - bx) / (double)radius, ey = (y - by) / (radius * 11.0 / 16.0);
            double d = std::sqrt(ex * ex + ey * ey);
            if (d > 0.6 && d < 1.5)
                ++onRing;
            else
                ++elsewhere;
        }
    EXPECT_GT(onRing, 8 * visible) << "changed pixels near the ring " << onRing << ", elsewhere " << elsewhere;
    // "shot refusal MANAOK MESSAGE": the cursor's verdict; the picture holds
    // the warning red of the outline and the message.
    int manaOk = -1, message = -1;
    ASSERT_EQ(sscanf(refusal.c_str(), "shot refusal %d %d", &manaOk, &message), 2) << refusal;
    EXPECT_EQ(manaOk, 0);
    EXPECT_EQ(message, (int)CURSOR_MSG_ENERGY);
    int red = 0, redBefore = 0;
    for (int y = 0; y < 480; ++y)
        for (int xx = 0; xx < 640; ++xx) {
            const unsigned char* c = p2.at(xx, y);
            const unsigned char* c0 = p0.at(xx, y);
            red += c[0] > 180 && c[1] < 90 && c[2] < 90;
            redBefore += c0[0] > 180 && c0[1] < 90 && c0[2] < 90;
        }
    EXPECT_GT(red, redBefore + 30) << "warning pixels " << red << " against " << redBefore << " before";
    for (const std::string& l : out.lines)
        if (l.rfind("mana ", 0) == 0 || l.rfind("cursor ", 0) == 0)
            printf("%s\n", l.c_str());
    printf("ring: %d changed pixels near the circle, %d elsewhere; refusal: %d warning pixels (%d before)\n", onRing,
           elsewhere, red, redBefore);
}

// The game part: runs only as the child of the test above.
TEST(ManaScreenChild, ShowsTheRingAndTheRefusal)
{
    const char* dir = getenv("QM_MANA_CHILD");
    const char* signal = getenv("QM_MANA_SIGNAL");
    if (!dir || !signal)
        GTEST_SKIP() << "runs inside ManaScreen";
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
    // The title picture behind the blank fort goes: the board shows.
    backgroundName[0] = 0;
    initUberGump();
    requestFullRedraw();
    setMyPlayerId(1, 1);
    theRenderer->setBoardExtent(256, 256);
    theRenderer->centreOnBoardPoint(60.0f, 60.0f);
    MainSquid* battery = static_cast<MainSquid*>(createSquid(TYPE_WIND_BATTERY, ALLOC_CLIENT));
    battery->playerId = 1;
    battery->popAt(60.0f, 60.0f, pfCLIENT_POP);
    auto passes = [&](int n) {
        for (int i = 0; i < n; ++i)
            mainLoopPass(&exitCode);
    };
    auto waitSignal = [&](const char* name) {
        std::string path = std::string(signal) + "/" + name;
        Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
        while (access(path.c_str(), F_OK) != 0 && Clock::now() < deadline)
            mainLoopPass(&exitCode);
    };
    passes(20);
    printf("shot base\n");
    waitSignal("go");

    // The battery selected: its ring grows; at about 7 cells the clock is
    // held so the ring stands still for the picture.
    selectSquid(battery->getSid(), 1, 0);
    auto ringParticles = [] {
        std::vector<int> out;
        for (int sid = 1; sid < numSquids; ++sid) {
            Squid* s = squidAt(sid);
            if (!s->isFree() && !s->isDead() && s->getType() == TYPE_MANA && !s->isVoid())
                out.push_back(sid);
        }
        return out;
    };
    BoardCoord at = battery->getTopLeft();
    float r = 0;
    for (int i = 0; i < 2000 && r < 7.0f; ++i) {
        mainLoopPass(&exitCode);
        std::vector<int> ring = ringParticles();
        r = ring.empty() ? 0 : std::hypot(mainSquidAt(ring[0])->x - at.x, mainSquidAt(ring[0])->y - at.y);
    }
    FullTime::pause();
    passes(10);
    requestFullRedraw();
    passes(5);
    std::vector<int> ring = ringParticles();
    int visible = 0;
    for (int sid : ring) {
        ScreenPoint sp = boardToScreen(mainSquidAt(sid)->x, mainSquidAt(sid)->y);
        visible += sp.x >= 0 && sp.x < 640 && sp.y >= 0 && sp.y < 480;
    }
    ScreenPoint c = boardToScreen(at.x, at.y);
    printf("shot ring %d %d %d %d\n", c.x, c.y, (int)std::lround(r * 16), visible);
    waitSignal("go2");
    FullTime::unpause();
    clearSelection();
    passes(100);

    // A sun cannon held where no source of mine gives mana: the battery's
    // reach shortened to four cells by the generator range.
    generatorRangeSq = 4.0f * 4.0f;
    int holder = addContent(battery->getSid(), TYPE_SUN_CANNON, 0, 0x20, pfCLIENT_POP, 0);
    passes(20);
    if (holder)
        pickUpPiece(holder, 0);
    printf("cursor picked %d\n", cursorHoldsPiece() ? 1 : 0);
    passes(30);
    evaluateCursorPlacement();
    passes(10);
    printf("mana %s held %d letters %s\n", typeOf(TYPE_SUN_CANNON).mana, holder, theCursor.letters);
    printf("cursor holds %d active %d sids %d at %d %d board %.1f %.1f place %d\n", cursorHoldsPiece() ? 1 : 0, isCursorActive() ? 1 : 0, theCursor.numSids,
           theCursor.screenX, theCursor.screenY, theCursor.boardX, theCursor.boardY, theCursor.placeOk);
    printf("shot refusal %d %d\n", theCursor.manaOk, cursorMessageIndex());
    waitSignal("go3");
    cancelCursorPiece();
    printf("done\n");
    fflush(stdout);
    _exit(0);
}
