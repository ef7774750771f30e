#include "platform/pinput.h"

#include <SDL2/SDL.h>

#include "platform/pwindow.h"

namespace plat {

int virtualKeyOf(int key)
{
    if (key >= SDLK_a && key <= SDLK_z)
        return 'A' + (key - SDLK_a);
    if (key >= SDLK_0 && key <= SDLK_9)
        return key;
    if (key >= SDLK_F1 && key <= SDLK_F12)
        return 0x70 + (key - SDLK_F1);
    switch (key) {
    case SDLK_BACKSPACE: return 0x08;
    case SDLK_TAB: return 0x09;
    case SDLK_RETURN: case SDLK_KP_ENTER: return 0x0D;
    case SDLK_LSHIFT: case SDLK_RSHIFT: return 0x10;
    case SDLK_LCTRL: case SDLK_RCTRL: return 0x11;
    case SDLK_LALT: case SDLK_RALT: return 0x12;
    case SDLK_PAUSE: return 0x13;
    case SDLK_ESCAPE: return 0x1B;
    case SDLK_SPACE: return 0x20;
    case SDLK_PAGEUP: return 0x21;
    case SDLK_PAGEDOWN: return 0x22;
    case SDLK_END: return 0x23;
    case SDLK_HOME: return 0x24;
    case SDLK_LEFT: return 0x25;
    case SDLK_UP: return 0x26;
    case SDLK_RIGHT: return 0x27;
    case SDLK_DOWN: return 0x28;
    case SDLK_INSERT: return 0x2D;
    case SDLK_DELETE: return 0x2E;
    default: return 0;
    }
}

bool asyncKeyDown(int virtualKey)
{
    int n = 0;
    const Uint8* state = SDL_GetKeyboardState(&n);
    for (int sc = 0; sc < n; ++sc)
        if (state[sc] && virtualKeyOf(SDL_GetKeyFromScancode((SDL_Scancode)sc)) == virtualKey)
            return true;
    return false;
}

static uintptr_t mouseKeys(Uint32 buttons)
{
    uintptr_t k = 0;
    if (buttons & SDL_BUTTON_LMASK) k |= MK_LBUTTON;
    if (buttons & SDL_BUTTON_RMASK) k |= MK_RBUTTON;
    if (buttons & SDL_BUTTON_MMASK) k |= MK_MBUTTON;
    SDL_Keymod mod = SDL_GetModState();
    if (mod & KMOD_SHIFT) k |= MK_SHIFT;
    if (mod & KMOD_CTRL) k |= MK_CONTROL;
    return k;
}

static intptr_t pointLParam(int x, int y) { return (intptr_t)(((uint32_t)(uint16_t)y << 16) | (uint16_t)x); }

void translateEvent(const void* p, Window* window)
{
    const SDL_Event& ev = *static_cast<const SDL_Event*>(p);
    switch (ev.type) {
    case SDL_QUIT:
        postMessage(window, WM_CLOSE, 0, 0);
        break;
    case SDL_WINDOWEVENT:
        switch (ev.window.event) {
        case SDL_WINDOWEVENT_CLOSE: postMessage(window, WM_CLOSE, 0, 0); break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            postMessage(window, WM_ACTIVATEAPP, 1, 0);
            postMessage(window, WM_SETFOCUS, 0, 0);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            postMessage(window, WM_ACTIVATEAPP, 0, 0);
            postMessage(window, WM_KILLFOCUS, 0, 0);
            break;
        case SDL_WINDOWEVENT_EXPOSED: postMessage(window, WM_PAINT, 0, 0); break;
        case SDL_WINDOWEVENT_MINIMIZED: postMessage(window, WM_SIZE, 1, 0); break;
        case SDL_WINDOWEVENT_RESTORED: postMessage(window, WM_SIZE, 0, pointLParam(640, 480)); break;
        default: break;
        }
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        int vk = virtualKeyOf(ev.key.keysym.sym);
        if (!vk)
            break;
        bool alt = (ev.key.keysym.mod & KMOD_ALT) != 0;
        bool down = ev.type == SDL_KEYDOWN;
        uint32_t msg = alt ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
        intptr_t lp = (intptr_t)(ev.key.keysym.scancode & 0xFF) << 16;
        if (ev.key.repeat) lp |= (intptr_t)1 << 30;
        if (!down) lp |= (intptr_t)3 << 30;
        postMessage(window, msg, (uintptr_t)vk, lp);
        break;
    }
    case SDL_TEXTINPUT: {
        // UTF-8 to 8-bit characters (Latin-1 range).
        const unsigned char* s = (const unsigned char*)ev.text.text;
        while (*s) {
            unsigned c = *s++;
            if (c >= 0x80) {
                if ((c & 0xE0) == 0xC0 && (*s & 0xC0) == 0x80) {
                    c = ((c & 0x1F) << 6) | (*s++ & 0x3F);
                } else {
                    while ((*s & 0xC0) == 0x80) ++s;
                    continue;
                }
                if (c > 0xFF) continue;
            }
            postMessage(window, WM_CHAR, c, 1);
        }
        break;
    }
    case SDL_MOUSEMOTION:
        postMessage(window, WM_MOUSEMOVE, mouseKeys(ev.motion.state), pointLParam(ev.motion.x, ev.motion.y));
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        bool down = ev.type == SDL_MOUSEBUTTONDOWN;
        uint32_t msg = 0;
        if (ev.button.button == SDL_BUTTON_LEFT) msg = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
        else if (ev.button.button == SDL_BUTTON_RIGHT) msg = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
        else if (ev.button.button == SDL_BUTTON_MIDDLE) msg = down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
        if (msg)
            postMessage(window, msg, mouseKeys(SDL_GetMouseState(nullptr, nullptr)), pointLParam(ev.button.x, ev.button.y));
        break;
    }
    default:
        break;
    }
}

}  // namespace plat
