// The set-up the developer views share: a 640 x 480 window whose close ends
// the program, the screen in window mode with the data set's game palette,
// and the types of the data set with their colour tables.
#pragma once
#include <cstdio>
#include <string>

#include "core/VeltType.h"
#include "display/ColorSort.h"
#include "display/Screen.h"
#include "display/colorTables.h"
#include "display/palette.h"
#include "platform/pwindow.h"
#include "shell/exceptions.h"

namespace viewwindow {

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

}  // namespace viewwindow
