// The set-up the developer views share: their common options, a 640 x 480
// window whose close ends the program, the screen in window mode with the
// data set's game palette, the types of the data set with their colour
// tables, the picture drawn (and its GIF), the window kept up for a while
// and the close.
#pragma once
#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/VeltType.h"
#include "display/ColorSort.h"
#include "display/Renderer.h"
#include "display/Screen.h"
#include "display/VFXDraw.h"
#include "display/colorTables.h"
#include "display/palette.h"
#include "platform/pwindow.h"
#include "shell/exceptions.h"

namespace viewwindow {

// --data DIR, --seconds S and --gif OUT.gif.
struct Options {
    std::string data = "d";
    double seconds = 5;
    const char* gifPath = nullptr;
};

// True when argv[i] is one of the common options (i then stands on its
// value).
inline bool takeOption(int argc, char** argv, int& i, Options& o)
{
    if (i + 1 >= argc)
        return false;
    if (!strcmp(argv[i], "--data"))
        o.data = argv[++i];
    else if (!strcmp(argv[i], "--seconds"))
        o.seconds = atof(argv[++i]);
    else if (!strcmp(argv[i], "--gif"))
        o.gifPath = argv[++i];
    else
        return false;
    return true;
}

inline intptr_t viewProc(plat::Window* w, uint32_t m, uintptr_t wp, intptr_t lp)
{
    if (m == plat::WM_CLOSE)
        plat::postQuitMessage(0);
    return plat::defWindowProc(w, m, wp, lp);
}

// The window and the screen over data/game.col, colour sorting ready; null
// (after a message naming the tool) when any of it fails.
inline plat::Window* open(const char* tool, const char* title, const std::string& data)
{
    if (!plat::initVideo()) {
        fprintf(stderr, "%s: no video\n", tool);
        return nullptr;
    }
    plat::Window* window = plat::createWindow(title, 640, 480, viewProc);
    if (!window)
        return nullptr;
    plat::showWindow(window);
    initScreen();
    initDibSurface();
    try {
        loadPalette((data + "/game.col").c_str(), 0);
    } catch (const EX_UNABLE_TO_OPEN_FILE&) {
        fprintf(stderr, "%s: no %s/game.col\n", tool, data.c_str());
        return nullptr;
    }
    if (!setScreenMode(SM_BACK_BUFFER_DIB)) {
        fprintf(stderr, "%s: no screen mode\n", tool);
        return nullptr;
    }
    initColorSort();
    return window;
}

// The data set's types, then the colour tables and type remaps over them.
inline bool loadTypes(const char* tool, const std::string& data, bool strict)
{
    if (!loadTypesFrom(data.c_str(), strict)) {
        fprintf(stderr, "%s: the types in %s did not load\n", tool, data.c_str());
        return false;
    }
    buildColourTables();
    buildAllTypeRemaps();
    return true;
}

// The screen as it stands, written as a GIF.
inline void writeScreenGif(const char* path)
{
    lockScreen();
    writeGifFile(path, drawBits, 640, 480, drawPitch);
    unlockScreen();
}

// Draws the whole screen and shows it; with a path, writes it as a GIF too.
inline void drawPicture(const char* gifPath = nullptr)
{
    requestFullRedraw();
    theRenderer->render();
    theRenderer->present();
    if (gifPath)
        writeScreenGif(gifPath);
}

// Keeps the window up for `seconds` or until it is closed: each turn hands
// the window its messages, runs `frame` and pauses `pauseMs`.
template <class Frame>
void keepUp(double seconds, uint32_t pauseMs, Frame frame)
{
    uint32_t end = SDL_GetTicks() + uint32_t(seconds * 1000);
    bool quit = false;
    while (!quit && int32_t(end - SDL_GetTicks()) > 0) {
        plat::Msg msg;
        while (plat::peekMessage(msg)) {
            if (msg.message == plat::WM_QUIT)
                quit = true;
            else
                plat::dispatchMessage(msg);
        }
        frame();
        SDL_Delay(pauseMs);
    }
}

// The renderer, the screen and the window go.
inline void close(plat::Window* window)
{
    delete theRenderer;
    closeScreen();
    plat::destroyWindow(window);
}

}  // namespace viewwindow
