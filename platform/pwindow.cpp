/*
 * Runs one SDL window behind a message queue and passes queued messages to its window procedure.
 * peekMessage fills the queue from a close signal, from other copies of the program and from SDL
 * events; dispatchMessage then takes a message through sendMessage to the procedure. The state
 * shared here is the video flag, the current window and the queue. createWindow starts video
 * itself if needed. A window goes in two stages: destroyWindow ends the SDL window, freeWindow
 * also frees the record and purges the queue.
 */
#include "platform/pwindow.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <string>

#include "platform/pinput.h"
#include "platform/pmessages.h"
#include "platform/psystem.h"
#include "platform/pvideo.h"

namespace plat {

// The record outlives its SDL window: after destroyWindow, sdl is null and destroyed is set, so
// functions that touch SDL test sdl as well as the pointer.
struct Window {
    SDL_Window* sdl = nullptr;
    WindowProc proc = nullptr;
    std::string title;
    bool destroyed = false;
};

static bool videoUp = false;
static Window* theWindow = nullptr;
// First in, first out. Entries hold plain Window pointers, so a record may be deleted only after
// its entries are removed.
static std::deque<Msg> posted;

bool initVideo()
{
    if (videoUp)
        return true;
    // The hints come before the subsystem starts. The first leaves the process's signal handling
    // alone, where SDL would otherwise turn an interrupt into a quit event; the second keeps a
    // full-screen window up when it loses the focus.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        // No display: try the offscreen driver so the program can still run.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
            return false;
    }
    // Set before haveDisplay is asked below, which answers false as long as this flag is clear.
    videoUp = true;
    // Without a display the window's frames stay in memory: no GL driver is
    // loaded to hold them.
    if (!haveDisplay())
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    return true;
}

void shutdownVideo()
{
    if (!videoUp)
        return;
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    videoUp = false;
}

bool haveDisplay()
{
    if (!videoUp)
        return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && strcmp(driver, "offscreen") != 0 && strcmp(driver, "dummy") != 0;
}

Window* createWindow(const char* title, int clientWidth, int clientHeight, WindowProc proc)
{
    if (!initVideo())
        return nullptr;
    // The window starts hidden and appears only through showWindow.
    Uint32 flags = SDL_WINDOW_HIDDEN;
    SDL_Window* sdl = SDL_CreateWindow(title ? title : "", 0, 0,
                                       clientWidth, clientHeight, flags);
    if (!sdl)
        return nullptr;
    Window* w = new Window;
    w->sdl = sdl;
    w->proc = proc;
    w->title = title ? title : "";
    theWindow = w;
    SDL_StartTextInput();
    return w;
}

void destroyWindow(Window* window)
{
    if (!window || window->destroyed)
        return;
    // Marked first, so a procedure that calls destroyWindow again while handling WM_DESTROY
    // returns at the test above instead of recursing.
    window->destroyed = true;
    sendMessage(window, WM_DESTROY, 0, 0);
    // The presenter lets go of its renderer and texture while the SDL window they belong to still
    // exists.
    videoForgetWindow(window);
    SDL_DestroyWindow(window->sdl);
    window->sdl = nullptr;
    if (theWindow == window)
        theWindow = nullptr;
    // The record stays allocated: messages already queued may still name it.
}

void freeWindow(Window* window)
{
    if (!window)
        return;
    // Does nothing for a window already destroyed. It comes before the purge because the
    // WM_DESTROY handler may post further messages naming this record.
    destroyWindow(window);
    // Messages still queued for it are dropped with it.
    for (auto it = posted.begin(); it != posted.end();)
        it = it->window == window ? posted.erase(it) : it + 1;
    delete window;
}

void setWindowTitle(Window* window, const char* title)
{
    if (!window || !title)
        return;
    window->title = title;
    if (window->sdl)
        SDL_SetWindowTitle(window->sdl, title);
}

const char* windowTitle(Window* window) { return window ? window->title.c_str() : ""; }
SDL_Window* sdlWindow(Window* window) { return window ? window->sdl : nullptr; }
Window* mainWindowHandle() { return theWindow; }

void showWindow(Window* window)
{
    if (window && window->sdl)
        SDL_ShowWindow(window->sdl);
}

bool setWindowIcon(Window* window, const char* bmpPath)
{
    if (!window || !window->sdl || !bmpPath)
        return false;
    SDL_Surface* icon = SDL_LoadBMP(bmpPath);
    if (!icon)
        return false;
    SDL_SetWindowIcon(window->sdl, icon);
    // SDL keeps its own copy of the icon, so the surface can be released here.
    SDL_FreeSurface(icon);
    return true;
}

void minimizeWindow(Window* window)
{
    if (window && window->sdl)
        SDL_MinimizeWindow(window->sdl);
}

void raiseWindow(Window* window)
{
    if (window && window->sdl) {
        // A minimized window is restored first, since raising alone would not bring it back on
        // screen.
        SDL_RestoreWindow(window->sdl);
        SDL_RaiseWindow(window->sdl);
    }
}

void restoreWindow(Window* window)
{
    if (window && window->sdl)
        SDL_RestoreWindow(window->sdl);
}

bool windowIsMinimized(Window* window)
{
    return window && window->sdl && (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_MINIMIZED);
}

void desktopSize(int* width, int* height)
{
    SDL_DisplayMode mode;
    // Without video, or when SDL cannot tell the mode, the answer is 1024 x 768.
    if (videoUp && SDL_GetDesktopDisplayMode(0, &mode) == 0) {
        *width = mode.w;
        *height = mode.h;
    } else {
        *width = 1024;
        *height = 768;
    }
}

// Each later source is asked only while the queue is empty, so posted messages go ahead of input.
// The SDL loop stops at the first event that queues something and leaves the rest with SDL; events
// that yield no message are passed over.
bool peekMessage(Msg& msg)
{
    // A close signal reaches the window as its close button would.
    if (theWindow && !theWindow->destroyed && takeCloseSignal())
        postMessage(theWindow, WM_CLOSE, 0, 0);
    if (posted.empty())
        pollRegisteredMessages();  // messages from other copies
    if (posted.empty() && videoUp) {
        SDL_Event ev;
        while (posted.empty() && SDL_PollEvent(&ev))
            translateEvent(&ev, theWindow);
    }
    if (posted.empty())
        return false;
    msg = posted.front();
    posted.pop_front();
    return true;
}

intptr_t dispatchMessage(const Msg& msg)
{
    if (msg.message == WM_QUIT)
        return 0;
    return sendMessage(msg.window, msg.message, msg.wParam, msg.lParam);
}

intptr_t sendMessage(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    // A destroyed window is not refused here: destroyWindow relies on that to deliver WM_DESTROY
    // after setting its mark.
    if (!window || !window->proc)
        return 0;
    return window->proc(window, message, wParam, lParam);
}

void postMessage(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    posted.push_back(Msg{window, message, wParam, lParam});
}

// Going through intptr_t keeps the sign of a negative code, so -1 reads as -1 again when wParam is
// cast back.
void postQuitMessage(int exitCode) { postMessage(nullptr, WM_QUIT, (uintptr_t)(intptr_t)exitCode, 0); }

intptr_t defWindowProc(Window* window, uint32_t message, uintptr_t, intptr_t)
{
    if (message == WM_CLOSE)
        destroyWindow(window);
    return 0;
}

uint32_t registerWindowMessage(const char* name)
{
    static std::map<std::string, uint32_t> names;
    auto it = names.find(name);
    if (it != names.end())
        return it->second;
    // Numbers follow the order of first registration: the first name gets 0xC000, the second
    // 0xC001. The size is read before the name is inserted.
    uint32_t number = WM_APP_REGISTERED + (uint32_t)names.size();
    names[name] = number;
    listenForRegisteredMessage(name, number);  // other copies reach us through it
    return number;
}

void messageBox(Window* owner, const char* text, const char* caption, int flags)
{
    text = text ? text : "";
    caption = caption ? caption : "";
    if (haveDisplay()) {
        // The whole icon field is compared, not single bits, because MB_ICONWARNING (0x30)
        // contains the bit of MB_ICONERROR (0x10).
        Uint32 kind = (flags & 0xF0) == MB_ICONERROR     ? SDL_MESSAGEBOX_ERROR
                      : (flags & 0xF0) == MB_ICONWARNING ? SDL_MESSAGEBOX_WARNING
                                                         : SDL_MESSAGEBOX_INFORMATION;
        // When SDL cannot show the box, the text still reaches standard error below.
        if (SDL_ShowSimpleMessageBox(kind, caption, text, owner ? owner->sdl : nullptr) == 0)
            return;
    }
    fprintf(stderr, "%s: %s\n", caption, text);
    fflush(stderr);
}

void getCursorPos(int* x, int* y)
{
    *x = *y = 0;
    if (videoUp)
        SDL_GetMouseState(x, y);
}

void setCursorPos(int x, int y)
{
    // The pointer is moved only while the window has the input focus, so it is not pulled away
    // from another program.
    if (theWindow && theWindow->sdl && haveDisplay() && (SDL_GetWindowFlags(theWindow->sdl) & SDL_WINDOW_INPUT_FOCUS))
        SDL_WarpMouseInWindow(theWindow->sdl, x, y);
}

}  // namespace plat
