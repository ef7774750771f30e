/*
 * Packs key and mouse messages into event codes with Shift, Ctrl and Alt flags and posts them to
 * the input queue, while size, activation and paint messages update shared globals or call the
 * hooks in windowProcServices. In the main switch, a case that breaks still reaches the default
 * procedure and one that returns keeps the message from it. Two flags link separate messages: a
 * press on the frame sets frameClicked, the next activation weighs it when setting
 * activatedByClick, and the next client press uses that up.
 */
#include "game/WndProc.h"

#include <strings.h>

#include "display/Renderer.h"
#include "display/pointers.h"
#include "net/state.h"
#include "platform/pinput.h"
#include "game/ClientMain.h"
#include "shell/ConfigInterface.h"
#include "shell/InputQueue.h"
#include "shell/options.h"
#include "shell/trace.h"

// The user's language, stored by start-up (2 = German).
extern int systemLanguageId;

int clientWidth = 0;
int clientHeight = 0;
int activatedByClick = 0;
int frameClicked = 0;
const char* fullScreenUtilityTitle = "Display Power Manager";
WindowProcServices windowProcServices;

namespace {

constexpr int LANGUAGE_GERMAN = 2;

// Bit 0x8000 of a key state is set while the key is down; the lower bits are ignored.
uint32_t modifiers()
{
    uint32_t m = 0;
    if (plat::keyState(plat::VK_SHIFT) & 0x8000) m |= EVENT_SHIFT;
    if (plat::keyState(plat::VK_CONTROL) & 0x8000) m |= EVENT_CTRL;
    if (plat::keyState(plat::VK_MENU) & 0x8000) m |= EVENT_ALT;
    return m;
}

// Without the hook the program counts as windowed, so losing activation does not minimise it.
bool fullScreen() { return windowProcServices.inFullScreen && windowProcServices.inFullScreen(); }

// A key that yields one character is dropped here, press and release alike, since WM_CHAR posts
// it; posting both would enter it twice. Other keys go in the upper 16 bits, clear of character
// codes: key 0x70 becomes 0x00700000 plus flags.
void handleKey(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    bool release = message == plat::WM_KEYUP || message == plat::WM_SYSKEYUP;
    uint32_t code = modifiers() | (release ? (uint32_t)EVENT_RELEASE : 0u);
    int x = 0, y = 0;
    plat::pointerInClient(&x, &y);
    int vk = (int)(wParam & 0xFF);
    int chars = plat::toAscii(vk);
    // Here Escape gave no character, so no WM_CHAR would follow; 27 is posted in the character's
    // place instead.
    if (vk == plat::VK_ESCAPE && chars == 0 && systemLanguageId == LANGUAGE_GERMAN)
        postInputEvent(27 | code, x, y);
    else if (chars == 1)
        return;  // the character follows as WM_CHAR
    else
        postInputEvent(((uint32_t)vk << 16) | code, x, y);
}

void handleButton(uint32_t message, intptr_t lParam)
{
    uint32_t code = 0;
    bool release = false;
    switch (message) {
    case plat::WM_LBUTTONDOWN: code = EVENT_LEFT_BUTTON; break;
    case plat::WM_LBUTTONUP: code = EVENT_LEFT_BUTTON; release = true; break;
    case plat::WM_RBUTTONDOWN: code = EVENT_RIGHT_BUTTON; break;
    case plat::WM_RBUTTONUP: code = EVENT_RIGHT_BUTTON; release = true; break;
    case plat::WM_MBUTTONDOWN: code = EVENT_MIDDLE_BUTTON; break;
    default: code = EVENT_MIDDLE_BUTTON; release = true; break;
    }
    // Clearing the flag limits this to one press; the next one is posted normally.
    if (!release && activatedByClick) {
        // The click that activated the window is not the game's.
        activatedByClick = 0;
        frameClicked = 0;
        return;
    }
    code |= modifiers() | (release ? (uint32_t)EVENT_RELEASE : 0u);
    // The casts through int16_t keep the sign, so a position left of or above the client area
    // stays negative: 0xFFFB gives -5, not 65531.
    postInputEvent(code, (intptr_t)(int16_t)(lParam & 0xFFFF), (intptr_t)(int16_t)((lParam >> 16) & 0xFFFF));
}

void handleRegistered(intptr_t lParam)
{
    // The low byte is ignored: 0x0203 is handled as SETUP_STARTED.
    switch ((uint32_t)lParam & 0xFF00) {
    case SETUP_RELOAD_CONFIGURATION:
        loadConfiguration(interpretOptions, nullptr, PROGRAM_VERSION_MAJOR, PROGRAM_VERSION_MINOR);
        interpretOptions();
        if (windowProcServices.refreshSubscriber)
            windowProcServices.refreshSubscriber();
        break;
    case SETUP_STARTED: setupRunning = 1; break;
    case SETUP_ENDED: setupRunning = 0; break;
    case SETUP_RESTORE_WINDOW:
        if (fullScreen())
            plat::restoreWindow(mainWindow);
        break;
    default: break;
    }
}

}  // namespace

intptr_t clientWindowProc(plat::Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    // Zero means no message was registered; without that test, message number 0 would be taken for
    // it.
    if (registeredMessage != 0 && message == registeredMessage) {
        handleRegistered(lParam);
        return plat::defWindowProc(window, message, wParam, lParam);
    }
    switch (message) {
    case plat::WM_KEYDOWN:
    case plat::WM_KEYUP:
        handleKey(message, wParam, lParam);
        break;
    case plat::WM_SYSKEYDOWN:
    case plat::WM_SYSKEYUP:
        // Bit 29 is set while Alt is held; without it the message is left to the default
        // procedure.
        if (!(lParam & ((intptr_t)1 << 29)))
            break;
        // Alt alone posts no event; it reaches the queue as a flag on other keys.
        if ((wParam & 0xFF) != plat::VK_MENU)
            handleKey(message, wParam, lParam);
        return 0;
    case plat::WM_CHAR: {
        int x = 0, y = 0;
        plat::pointerInClient(&x, &y);
        postInputEvent((uint32_t)(wParam & 0xFFFF) | modifiers(), x, y);
        break;
    }
    case plat::WM_LBUTTONDOWN:
    case plat::WM_LBUTTONUP:
    case plat::WM_RBUTTONDOWN:
    case plat::WM_RBUTTONUP:
    case plat::WM_MBUTTONDOWN:
    case plat::WM_MBUTTONUP:
        handleButton(message, lParam);
        break;
    case plat::WM_DESTROY:
        leaveOnlineSession();
        plat::postQuitMessage(0);
        break;
    case plat::WM_SIZE:
        // Width is in the low 16 bits and height in the next 16: 0x02580320 is 800 by 600.
        clientWidth = (int)(lParam & 0xFFFF);
        clientHeight = (int)((lParam >> 16) & 0xFFFF);
        break;
    case plat::WM_ACTIVATE: {
        int state = (int)(wParam & 0xFFFF);
        if (state == plat::WA_INACTIVE && fullScreen()) {
            // lParam: the title of the window being activated, when known.
            const char* other = reinterpret_cast<const char*>(lParam);
            // An unknown title counts as a foreign window, so the program is minimised then too.
            if (!other || strcasecmp(other, fullScreenUtilityTitle) != 0) {
                if (windowProcServices.minimize)
                    windowProcServices.minimize();
                else
                    plat::minimizeWindow(window);
            }
        }
        // A frame press noted beforehand keeps this 0, so the next client press is not swallowed.
        activatedByClick = state == plat::WA_CLICKACTIVE && !frameClicked;
        frameClicked = 0;
        break;
    }
    case plat::WM_NCLBUTTONDOWN:
    case plat::WM_NCRBUTTONDOWN:
    case plat::WM_NCMBUTTONDOWN:
        frameClicked = 1;
        break;
    case plat::WM_PAINT:
        // The splash paints itself while it runs, renderer or not.
        if (windowProcServices.repaintSplash && windowProcServices.repaintSplash())
            return 0;
        if (theRenderer) {
            // Only a request is made here; the drawing itself is left to the renderer.
            if (windowProcServices.requestFullRedraw)
                windowProcServices.requestFullRedraw();
        } else {
            paintLoadingPicture();
        }
        return 0;
    case plat::WM_CLOSE:
        // The screen is cleared first, because the default procedure then destroys the window.
        if (windowProcServices.clearScreen)
            windowProcServices.clearScreen(0);
        break;
    case plat::WM_ACTIVATEAPP:
        appActive = (int)wParam;
        if (appActive) {
            if (windowProcServices.restoreAllSurfaces)
                windowProcServices.restoreAllSurfaces();
            if (setupRunning && windowProcServices.tell)
                windowProcServices.tell("setup");
        }
        break;
    case plat::WM_SETCURSOR:
        // The default procedure may set the window's own cursor, so it gets the message only while
        // this flag is set.
        if (softwarePointerHidden)
            break;
        return 0;
    case plat::WM_SYSCOMMAND:
        // The low four bits belong to the system and must be masked off before comparing.
        // Returning 0 stops the keyboard from opening the window menu.
        if ((wParam & 0xFFF0) == plat::SC_KEYMENU)
            return 0;
        break;
    case plat::WM_PALETTECHANGED:
        // The message also comes back to the window that changed the palette; that case needs no
        // answer here.
        if ((plat::Window*)wParam == window)
            break;
        return 1;
    case plat::WM_QUERYNEWPALETTE:
        // Our window has its own colours: nothing is shared with others.
        return 1;
    case plat::WM_ERASEBKGND:
        // Nonzero reports the background as already erased, which avoids a flash before painting.
        return 1;
    default:
        break;
    }
    return plat::defWindowProc(window, message, wParam, lParam);
}
