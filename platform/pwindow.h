// The top-level window and its message queue, over SDL2.
//
// The game is written against window messages: the platform turns SDL's
// events into messages of the same numbers and meanings, queues them, and
// hands them to the window procedure when the game dispatches them.
#pragma once
#include <cstdint>

struct SDL_Window;

namespace plat {

enum : uint32_t {
    WM_NULL = 0x0000,
    WM_CREATE = 0x0001,
    WM_DESTROY = 0x0002,
    WM_MOVE = 0x0003,
    WM_SIZE = 0x0005,
    WM_ACTIVATE = 0x0006,
    WM_SETFOCUS = 0x0007,
    WM_KILLFOCUS = 0x0008,
    WM_PAINT = 0x000F,
    WM_CLOSE = 0x0010,
    WM_QUIT = 0x0012,
    WM_ERASEBKGND = 0x0014,
    WM_ACTIVATEAPP = 0x001C,
    WM_SETCURSOR = 0x0020,
    WM_MOUSEACTIVATE = 0x0021,
    WM_KEYDOWN = 0x0100,
    WM_KEYUP = 0x0101,
    WM_CHAR = 0x0102,
    WM_SYSKEYDOWN = 0x0104,
    WM_SYSKEYUP = 0x0105,
    WM_SYSCHAR = 0x0106,
    WM_SYSCOMMAND = 0x0112,
    WM_MOUSEMOVE = 0x0200,
    WM_LBUTTONDOWN = 0x0201,
    WM_LBUTTONUP = 0x0202,
    WM_LBUTTONDBLCLK = 0x0203,
    WM_RBUTTONDOWN = 0x0204,
    WM_RBUTTONUP = 0x0205,
    WM_MBUTTONDOWN = 0x0207,
    WM_MBUTTONUP = 0x0208,
    WM_MOUSEWHEEL = 0x020A,
    WM_USER = 0x0400,
    WM_APP_REGISTERED = 0xC000,  // first number handed out for registered messages
};

// Mouse-button and modifier bits of mouse messages' wParam.
enum : uint32_t { MK_LBUTTON = 1, MK_RBUTTON = 2, MK_SHIFT = 4, MK_CONTROL = 8, MK_MBUTTON = 0x10 };

struct Window;

struct Msg {
    Window* window = nullptr;
    uint32_t message = WM_NULL;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

using WindowProc = intptr_t (*)(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Starts SDL's video and event services once; false when no video driver
// could be started (the game then runs without a window).
bool initVideo();
void shutdownVideo();
// True when a real display is present (not the offscreen or dummy driver).
bool haveDisplay();

// Creates the one top-level window with a client area of the given size.
Window* createWindow(const char* title, int clientWidth, int clientHeight, WindowProc proc);
void destroyWindow(Window* window);
// Destroys the window and frees its record (at shut-down, when no message
// may name it any more).
void freeWindow(Window* window);
void setWindowTitle(Window* window, const char* title);
const char* windowTitle(Window* window);
SDL_Window* sdlWindow(Window* window);
Window* mainWindowHandle();  // the window made by createWindow, or null
void showWindow(Window* window);
// Sets the window's icon from a BMP file; false when it cannot be read.
bool setWindowIcon(Window* window, const char* bmpPath);
void minimizeWindow(Window* window);
void restoreWindow(Window* window);
// Brings the window to the front with the keyboard focus.
void raiseWindow(Window* window);
bool windowIsMinimized(Window* window);
void desktopSize(int* width, int* height);

// Takes the next message: posted messages first, then the events SDL holds.
// Answers false when nothing is waiting.
bool peekMessage(Msg& msg);
// Hands a message to its window procedure (WM_QUIT is not dispatched).
intptr_t dispatchMessage(const Msg& msg);
// Calls the window procedure at once.
intptr_t sendMessage(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Queues a message for a later peekMessage.
void postMessage(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
void postQuitMessage(int exitCode);
// The default handling of a message: WM_CLOSE destroys the window (which
// sends WM_DESTROY); everything else answers 0.
intptr_t defWindowProc(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Registers a message name shared by every copy of the program; the same
// name always gives the same number within a run.
uint32_t registerWindowMessage(const char* name);

// Translates one SDL event into window messages (keys, characters, mouse,
// focus, close).  Kept apart so that tests can feed synthetic events.
void translateEvent(const void* sdlEvent, Window* window);

// Message boxes.
enum { MB_OK = 0, MB_ICONERROR = 0x10, MB_ICONWARNING = 0x30, MB_ICONINFORMATION = 0x40 };
// Shows a modal box; with no display the text goes to standard error.
void messageBox(Window* owner, const char* text, const char* caption, int flags);

// The pointer position in client coordinates, and moving it.
void getCursorPos(int* x, int* y);
void setCursorPos(int x, int y);

}  // namespace plat
