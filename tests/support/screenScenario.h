// What the scenario tests that play the real game on a display share: the
// colours of the game's own art as a screenshot shows them, the buttons
// and dialogs found on a screenshot, and a fixture that holds a display of
// its own (Xvfb), names its screenshots, waits for one that passes, and
// starts a copy of the game on that display.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/gameCopy.h"
#include "tests/support/xSession.h"

namespace scenario {

// The copy's squid dump (its Ctrl+Shift+F7) from the file at path, written
// anew: the key is pressed again until the file stands whole (its text
// unchanged for the settle time) or twenty seconds pass.
inline std::string squidDumpText(XSession& x, const std::string& path, std::chrono::milliseconds settle)
{
    using namespace std::chrono_literals;
    unlink(path.c_str());
    std::string text;
    gamecopy::waitUntil(
        [&] {
            x.key("ctrl+shift+F7");
            bool whole = gamecopy::waitUntil(
                [&] {
                    std::string now = gamecopy::fileText(path);
                    if (now.empty() || now != text) {
                        text = now;
                        return false;
                    }
                    return true;
                },
                settle);
            return whole && !text.empty();
        },
        20s);
    return text;
}

// The wood of the text buttons.
inline bool isWood(int r, int g, int b) { return r > 120 && r - b > 70 && g > 80 && g < 165; }
// Island grass.
inline bool isGrass(int r, int g, int b) { return g > r + 30 && g > b + 30; }
// The grey checker of a dialog's background.
inline bool isDialogGrey(int r, int g, int b)
{
    return r >= 60 && r <= 140 && std::abs(r - g) < 12 && b >= r && b - r < 20;
}

// The button row of a dialog or screen: the horizontal runs of button wood
// on the row of the rectangle that holds the most wood, as click points.
inline std::vector<std::pair<int, int>> buttonsIn(const Shot& s, ShotRect r)
{
    int bestRow = -1, bestCount = 0;
    for (int y = r.y; y < r.y + r.h; ++y) {
        int n = s.count({r.x, y, r.w, 1}, isWood);
        if (n > bestCount)
            bestCount = n, bestRow = y;
    }
    std::vector<std::pair<int, int>> out;
    if (bestRow < 0)
        return out;
    int start = -1, gap = 0;
    for (int x = r.x; x <= r.x + r.w; ++x) {
        bool wood = x < r.x + r.w && s.count({x, bestRow - 2, 1, 5}, isWood) > 0;
        if (wood) {
            if (start < 0)
                start = x;
            gap = 0;
        } else if (start >= 0 && ++gap > 3) {
            int end = x - gap;
            if (end - start >= 12)
                out.emplace_back((start + end) / 2, bestRow);
            start = -1;
        }
    }
    return out;
}

// The rows of a popup menu's items: the middles of the runs of rows that
// hold text-coloured pixels.
inline std::vector<int> menuRows(const Shot& s, ShotRect r)
{
    std::vector<int> rows;
    int start = -1;
    auto light = [](int red, int green, int blue) { return red > 200 && green > 200 && blue > 200; };
    for (int y = r.y; y <= r.y + r.h; ++y) {
        bool text = y < r.y + r.h && s.count({r.x, y, r.w, 1}, light) > 2;
        if (text && start < 0)
            start = y;
        if (!text && start >= 0) {
            rows.push_back((start + y) / 2);
            start = -1;
        }
    }
    return rows;
}

// The open dialog: the box of the rows and columns of `area` that are
// mostly dialog grey; an empty box when there is none.
inline ShotRect dialogBox(const Shot& s, ShotRect area)
{
    int x0 = -1, x1 = -1, y0 = -1, y1 = -1;
    for (int x = area.x; x < area.x + area.w; ++x)
        if (s.count({x, area.y, 1, area.h}, isDialogGrey) > 40)
            x1 = x, x0 = x0 < 0 ? x : x0;
    for (int y = area.y; y < area.y + area.h; ++y)
        if (s.count({area.x, y, area.w, 1}, isDialogGrey) > 40)
            y1 = y, y0 = y0 < 0 ? y : y0;
    if (x0 < 0 || y0 < 0)
        return {0, 0, 0, 0};
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// A test on a display of its own; skipped where Xvfb, xdotool and
// ImageMagick or the game are missing.  Its screenshots are named
// PREFIX-NN-WHAT (kept where QM_SCENARIO_SHOTS names a directory).
class ScreenScenario : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!XSession::available())
            GTEST_SKIP() << "Xvfb, xdotool and ImageMagick are needed";
        if (!gamecopy::programExists(gamecopy::gameProgram()))
            GTEST_SKIP() << "the game is not built";
        x = std::make_unique<XSession>();
        ASSERT_TRUE(x->up()) << "Xvfb did not start";
    }
    // A test's own TearDown stops its copies first.
    void TearDown() override { x.reset(); }

    // The first part of the screenshots' names: the test's own name.
    virtual std::string shotPrefix() const { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }
    std::string shotName(const std::string& what)
    {
        char n[16];
        snprintf(n, sizeof n, "%02d", ++shots);
        return shotPrefix() + "-" + n + "-" + what;
    }
    Shot shot(const std::string& what) { return x->shot(shotName(what)); }

    // Screenshots until one passes, or the deadline; the last one.
    Shot waitForShot(const std::string& what, const std::function<bool(const Shot&)>& accept,
                     std::chrono::milliseconds limit = std::chrono::seconds(45))
    {
        using Clock = std::chrono::steady_clock;
        Clock::time_point deadline = Clock::now() + limit;
        Shot s;
        for (;;) {
            s = x->shot(std::string());
            if ((s.valid() && accept(s)) || Clock::now() >= deadline)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        Shot kept = shot(what);
        return kept.valid() && accept(kept) ? kept : s;
    }

    // Starts the copy with its window on this display, as it is set up by
    // now, and waits for the window; its title in `window`.
    ::testing::AssertionResult startShown(GameCopy& game)
    {
        game.setEnvironment("DISPLAY=" + x->display());
        game.setEnvironment("SDL_VIDEODRIVER=x11");
        if (auto started = game.start(); !started)
            return started;
        window = x->waitForWindow("Quellmar", std::chrono::seconds(60));
        if (window.empty())
            return ::testing::AssertionFailure() << "no window appeared\n" << game.text();
        return ::testing::AssertionSuccess();
    }

    std::unique_ptr<XSession> x;
    std::string window;
    int shots = 0;
};

}  // namespace scenario
