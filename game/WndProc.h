// The window procedure of the game window: turns window messages into the
// program's input events and keeps the window's state.
#pragma once
#include <cstdint>

#include "platform/pwindow.h"

intptr_t clientWindowProc(plat::Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Window state kept here.
extern int clientWidth;       // client size of the last WM_SIZE
extern int clientHeight;
extern int activatedByClick;  // the last activation was a click into the client area
extern int frameClicked;      // a button went down on the frame since the last activation change
// The title of the outside full-screen display utility whose activation does
// not minimise the program in full screen.
extern const char* fullScreenUtilityTitle;

// Services of other modules that the window procedure calls; each is left
// out while null.
struct WindowProcServices {
    void (*refreshSubscriber)() = nullptr;     // after the configuration was reloaded
    int (*inFullScreen)() = nullptr;           // screen-mode bit 0
    void (*restoreAllSurfaces)() = nullptr;
    void (*clearScreen)(int colour) = nullptr;
    void (*tell)(const char* page) = nullptr;
    int (*leaveOnlineSession)() = nullptr;
    void (*requestFullRedraw)() = nullptr;     // the renderer's repaint flag
    int (*repaintSplash)() = nullptr;          // 1 when the splash screen shows and was painted
    void (*minimize)() = nullptr;              // in place of minimising the window
};
extern WindowProcServices windowProcServices;

// Codes of the registered message (lParam & 0xFF00).
enum : uint32_t {
    SETUP_RELOAD_CONFIGURATION = 0x100,
    SETUP_STARTED = 0x200,
    SETUP_ENDED = 0x300,
    SETUP_PROGRAM_RUNNING = 0x400,  // sent by the program itself
    SETUP_RESTORE_WINDOW = 0x500,
};
