/*
 * Runs a private X display for tests: the constructor starts Xvfb and learns its display number
 * through a pipe, and xdotool, ImageMagick and Xlib are then pointed at that display. Input and
 * window searches go through short-lived child processes, which runQuietly limits to ten seconds.
 * A screenshot passes from import to a PPM file in the session's temporary directory, then through
 * readPpm into a Shot, whose pixels count and colours examine. Operations that need the server
 * return early while up() is false. The destructor ends the server before it removes the
 * directory.
 */
#include "tests/support/xSession.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "tests/support/gameCopy.h"
#include "tests/support/programs.h"

// Last: Xlib defines plain words (Status, Bool, None) as macros.
#include <X11/Xlib.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int Shot::count(ShotRect r, const std::function<bool(int, int, int)>& accept) const
{
    if (!valid())
        return 0;
    // The rectangle is clipped to the picture, so callers may pass one that overhangs: x = -5 with
    // w = 10 covers columns 0 to 4. One wholly outside leaves the loops empty and gives 0.
    int x0 = std::max(0, r.x), y0 = std::max(0, r.y);
    int x1 = std::min(width, r.x + r.w), y1 = std::min(height, r.y + r.h);
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            // Pixels lie row by row, three bytes each, without padding: at width 640, pixel (2, 1)
            // starts at byte (640 + 2) * 3 = 1926.
            const uint8_t* p = &rgb[((size_t)y * width + x) * 3];
            if (accept(p[0], p[1], p[2]))
                ++n;
        }
    return n;
}

int Shot::colours(ShotRect r) const
{
    std::set<uint32_t> seen;
    // count serves only as the clipped pixel walk here; its result is dropped, so the callback may
    // return false throughout. Each colour packs into its own 24-bit key, such as 0x010203 for 1,
    // 2, 3.
    count(r, [&](int red, int green, int blue) {
        seen.insert((uint32_t)red << 16 | (uint32_t)green << 8 | (uint32_t)blue);
        return false;
    });
    return (int)seen.size();
}

namespace {

// Runs a program to its end within 10 s; its exit status, -1 otherwise.
int runQuietly(const std::vector<std::string>& args, const std::vector<std::string>& env, int outFd = -1)
{
    pid_t pid = spawnProgram(args, env, outFd, true);
    if (pid <= 0)
        return -1;
    std::optional<int> status = gamecopy::waitForExit(pid, std::chrono::milliseconds(10000));
    if (!status) {
        // After SIGKILL the blocking waitpid reaps the child, so a timed-out program leaves no
        // zombie behind.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    // Death by a signal also gives -1, which no real exit status (0 to 255) can be mistaken for.
    return WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

// A binary PPM (P6, maxval 255) as written by ImageMagick.
bool readPpm(const std::string& path, Shot* shot)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, maxval = 0;
    in >> magic >> w >> h >> maxval;
    // Exactly one whitespace byte separates the header from the pixels. Skipping more would
    // swallow pixel bytes that happen to look like whitespace.
    in.get();
    if (!in || magic != "P6" || w <= 0 || h <= 0 || maxval != 255)
        return false;
    shot->width = w;
    shot->height = h;
    shot->rgb.resize((size_t)w * h * 3);
    in.read(reinterpret_cast<char*>(shot->rgb.data()), (std::streamsize)shot->rgb.size());
    // A short file fails here with the Shot already sized, so the caller must discard it on false.
    return (size_t)in.gcount() == shot->rgb.size();
}

}  // namespace

bool XSession::available() { return onPath("Xvfb") && onPath("xdotool") && onPath("import"); }

XSession::XSession(int width, int height)
{
    if (!available())
        return;
    dir_ = gamecopy::makeTempDir("qmx");
    int fds[2];
    if (dir_.empty() || pipe2(fds, O_CLOEXEC) != 0)
        return;
    // Xvfb writes the display number it took to descriptor 3.
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    std::vector<std::string> args = {"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"};
    // These pointers borrow the strings in args, which must stay unchanged until the spawn
    // returns.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 3);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, "Xvfb", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // With the parent's write end closed, the read below sees end of file if the server dies,
    // instead of waiting out the deadline.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return;
    }
    // Stored before the display number is known, so the destructor ends the server even when the
    // wait below fails.
    pid_ = pid;
    std::string number;
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline && number.find('\n') == std::string::npos) {
        pollfd p{fds[0], POLLIN, 0};
        // The short poll lets the loop check its deadline again while the server is silent.
        if (poll(&p, 1, 100) > 0) {
            char buf[32];
            ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0)
                break;
            number.append(buf, (size_t)n);
        }
    }
    close(fds[0]);
    // The newline proves the number is complete; without it, "1" could be the start of "12".
    if (number.empty() || number.find('\n') == std::string::npos)
        return;
    display_ = ":" + number.substr(0, number.find('\n'));
}

XSession::~XSession()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        if (!gamecopy::waitForExit(pid_, std::chrono::milliseconds(10000))) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    if (!dir_.empty()) {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
}

int XSession::xdo(const std::vector<std::string>& words)
{
    if (!up())
        return -1;
    std::vector<std::string> args = {"xdotool"};
    args.insert(args.end(), words.begin(), words.end());
    return runQuietly(args, {"DISPLAY=" + display_});
}

std::string XSession::waitForWindow(const std::string& name, std::chrono::milliseconds limit)
{
    if (!up())
        return "";
    std::string out = dir_ + "/search.txt";
    Clock::time_point deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        // Truncating on each try keeps an earlier search's output from being taken for this one's.
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        int status = runQuietly({"xdotool", "search", "--onlyvisible", "--name", name}, {"DISPLAY=" + display_}, fd);
        close(fd);
        std::string id = gamecopy::fileText(out);
        // When several windows match, the first id printed is taken.
        if (status == 0 && !id.empty())
            return id.substr(0, id.find('\n'));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return "";
}

void XSession::moveTo(int x, int y) { xdo({"mousemove", std::to_string(x), std::to_string(y)}); }

void XSession::click(int x, int y, int button)
{
    // The pointer must move first, because the button events act wherever it stands.
    moveTo(x, y);
    xdo({"mousedown", std::to_string(button)});
    xdo({"mouseup", std::to_string(button)});
}

void XSession::key(const std::string& keys) { xdo({"key", keys}); }

void XSession::type(const std::string& text) { xdo({"type", "--delay", "30", text}); }

bool XSession::requestClose(const std::string& windowId)
{
    if (!up() || windowId.empty())
        return false;
    // Xlib is loaded only here, so the test binary needs no X library to link.
    void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        return false;
    auto openDisplay = reinterpret_cast<Display* (*)(const char*)>(dlsym(lib, "XOpenDisplay"));
    auto internAtom = reinterpret_cast<Atom (*)(Display*, const char*, Bool)>(dlsym(lib, "XInternAtom"));
    auto sendEvent = reinterpret_cast<Status (*)(Display*, Window, Bool, long, XEvent*)>(dlsym(lib, "XSendEvent"));
    auto flush = reinterpret_cast<int (*)(Display*)>(dlsym(lib, "XFlush"));
    auto closeDisplay = reinterpret_cast<int (*)(Display*)>(dlsym(lib, "XCloseDisplay"));
    bool sent = false;
    if (openDisplay && internAtom && sendEvent && flush && closeDisplay) {
        if (Display* d = openDisplay(display_.c_str())) {
            XEvent e;
            memset(&e, 0, sizeof e);
            // A WM_DELETE_WINDOW message asks the program to close the window itself, so its own
            // shutdown path runs, unlike a kill.
            e.xclient.type = ClientMessage;
            e.xclient.window = (Window)strtoul(windowId.c_str(), nullptr, 10);
            e.xclient.message_type = internAtom(d, "WM_PROTOCOLS", False);
            e.xclient.format = 32;
            e.xclient.data.l[0] = (long)internAtom(d, "WM_DELETE_WINDOW", False);
            e.xclient.data.l[1] = CurrentTime;
            sent = sendEvent(d, e.xclient.window, False, NoEventMask, &e) != 0;
            // XSendEvent only queues the request, and the flush pushes it to the server. A true
            // result therefore does not mean that the window has closed.
            flush(d);
            closeDisplay(d);
        }
    }
    dlclose(lib);
    return sent;
}

Shot XSession::shot(const std::string& name)
{
    Shot s;
    if (!up())
        return s;
    std::string ppm = dir_ + "/shot" + std::to_string(++shots_) + ".ppm";
    // A failed capture or an unreadable file returns a fresh Shot, never the partly filled one.
    if (runQuietly({"import", "-display", display_, "-window", "root", "-depth", "8", ppm}, {}) != 0 || !readPpm(ppm, &s))
        return Shot();
    // A person looks at the pictures: kept where QM_SCENARIO_SHOTS says.
    if (const char* keep = getenv("QM_SCENARIO_SHOTS"); keep && *keep && !name.empty()) {
        std::error_code ec;
        fs::create_directories(keep, ec);
        s.png = std::string(keep) + "/" + name + ".png";
        runQuietly({"convert", ppm, s.png}, {});
    }
    unlink(ppm.c_str());
    return s;
}
