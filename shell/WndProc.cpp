/*
 * Answers the game window's messages: records in appActive whether the program is active, paints
 * the loading picture until a renderer exists, posts quit on destroy and leaves other messages to
 * the platform default.
 */
#include "shell/WndProc.h"

#include "display/Renderer.h"
#include "shell/ClientMain.h"

static bool rendererExists() { return theRenderer != nullptr; }

intptr_t clientWindowProc(plat::Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    switch (message) {
    case plat::WM_ACTIVATEAPP:
        appActive = (int)wParam;
        return 0;
    case plat::WM_PAINT:
        if (!rendererExists())
            paintLoadingPicture();
        return 0;
    case plat::WM_DESTROY:
        plat::postQuitMessage(0);
        return 0;
    default:
        return plat::defWindowProc(window, message, wParam, lParam);
    }
}
