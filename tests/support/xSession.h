// A display of the test's own for the scenario tests that play the real
// game as a person does: Xvfb started with -displayfd (the server picks a
// free display number and tells it back, so copies running at the same time
// never meet), xdotool for the mouse and the keys, screenshots of the whole
// screen read back as RGB pixels, and the close request that a window
// manager sends when its close button is pressed (there is no window
// manager on the test display, so the session sends it itself).
//
//   XSession x;
//   if (!x.available()) GTEST_SKIP() << "Xvfb or xdotool is missing";
//   ASSERT_TRUE(x.up());
//   game.setEnvironment("DISPLAY=" + x.display());
//   ...
//   x.click(320, 240);
//   Shot s = x.shot("title");
//   EXPECT_GT(s.count({0, 0, 640, 480}, isWhite), 100);
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct ShotRect {
    int x, y, w, h;
};

// One screenshot: 8-bit RGB, row after row.
struct Shot {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
    std::string png;  // the picture as a file, kept when QM_SCENARIO_SHOTS names a directory

    bool valid() const { return width > 0 && height > 0 && rgb.size() == (size_t)width * height * 3; }
    // The number of pixels in the rectangle (clipped to the shot) that the
    // test accepts.
    int count(ShotRect r, const std::function<bool(int red, int green, int blue)>& accept) const;
    // The number of different colours in the rectangle.
    int colours(ShotRect r) const;
};

class XSession {
public:
    explicit XSession(int width = 640, int height = 480);
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    // Xvfb, xdotool and ImageMagick's import are on PATH.
    static bool available();
    bool up() const { return !display_.empty(); }
    const std::string& display() const { return display_; }

    // xdotool with these words on this display; its exit status (-1 when it
    // did not end within 10 s).
    int xdo(const std::vector<std::string>& words);
    // The id of the visible window with this name, waited for until the
    // deadline; empty when none appeared.
    std::string waitForWindow(const std::string& name, std::chrono::milliseconds limit);
    void moveTo(int x, int y);
    // Moves there, then a press and release of the button (1 left, 3 right).
    void click(int x, int y, int button = 1);
    // One key or chord in xdotool's names ("Escape", "ctrl+shift+F7").
    void key(const std::string& keys);
    // Characters typed one by one.
    void type(const std::string& text);
    // The window manager's close request (WM_DELETE_WINDOW) to the window.
    bool requestClose(const std::string& windowId);
    // The whole screen now; name marks the file kept for a person to look at
    // (none is kept for an empty name).
    Shot shot(const std::string& name);

private:
    int pid_ = -1;
    std::string display_;
    std::string dir_;  // screenshots before they are read
    int shots_ = 0;
};
