/*
 * Translates SDL events into window messages in the Windows style and keeps the keyboard, mouse
 * and focus state that goes with them. State is updated before the message is posted, so mouse
 * flags and key queries agree with it. Keys are mapped by symbol, with the physical position as a
 * fallback; control characters come from key presses, other text from SDL's text input, reduced to
 * Windows-1252. The state is one set of plain globals without a lock, which resetInputState
 * clears.
 */
#include "platform/pinput.h"

#include <SDL2/SDL.h>

#include <cstring>

#include "platform/pwindow.h"

namespace plat {

namespace {

// The state read by keyState, asyncKeyState and pointerInClient, kept from
// the events as they are translated, so that it agrees with the messages
// the window procedure is handed.
uint16_t heldMods = 0;
// Both arrays are indexed by virtual key, mouse buttons included; this one is 1 while the key is
// down.
uint8_t keyHeld[256];
// Set when press finds a key up, cleared when asyncKeyState reports it.
uint8_t keyPressedSince[256];
int pointerX = 0;
int pointerY = 0;
bool pointerInside = false;

// Click activation: a button that goes down while the window has no focus,
// or at once after it got the focus, is the click that activated it.
bool haveFocus = false;
uint32_t focusTime = 0;
bool clickSeenSinceFocus = false;
constexpr uint32_t ACTIVATING_CLICK_MS = 100;

// Fallback by physical position, for layouts whose key symbol has no case in virtualKeyOf; it
// names the key as a US keyboard would. 0 means no virtual key.
int vkOfScancode(int sc)
{
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z)
        return 'A' + (sc - SDL_SCANCODE_A);
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9)
        return '1' + (sc - SDL_SCANCODE_1);
    switch (sc) {
    case SDL_SCANCODE_0: return '0';
    case SDL_SCANCODE_MINUS: return VK_OEM_MINUS;
    case SDL_SCANCODE_EQUALS: return VK_OEM_PLUS;
    case SDL_SCANCODE_LEFTBRACKET: return VK_OEM_4;
    case SDL_SCANCODE_RIGHTBRACKET: return VK_OEM_6;
    case SDL_SCANCODE_BACKSLASH: return VK_OEM_5;
    case SDL_SCANCODE_NONUSHASH: return VK_OEM_5;
    case SDL_SCANCODE_SEMICOLON: return VK_OEM_1;
    case SDL_SCANCODE_APOSTROPHE: return VK_OEM_7;
    case SDL_SCANCODE_GRAVE: return VK_OEM_3;
    case SDL_SCANCODE_COMMA: return VK_OEM_COMMA;
    case SDL_SCANCODE_PERIOD: return VK_OEM_PERIOD;
    case SDL_SCANCODE_SLASH: return VK_OEM_2;
    case SDL_SCANCODE_NONUSBACKSLASH: return VK_OEM_102;
    default: return 0;
    }
}

// With digits set, keypad 7 gives VK_NUMPAD0 + 7, otherwise VK_HOME. The symbols are listed one by
// one because SDL numbers keypad 0 after 9.
int keypadKey(int key, bool digits)
{
    static const int digitKeys[10] = {SDLK_KP_0, SDLK_KP_1, SDLK_KP_2, SDLK_KP_3, SDLK_KP_4,
                                      SDLK_KP_5, SDLK_KP_6, SDLK_KP_7, SDLK_KP_8, SDLK_KP_9};
    static const int navigation[10] = {VK_INSERT, VK_END, VK_DOWN, VK_NEXT, VK_LEFT,
                                       VK_CLEAR, VK_RIGHT, VK_HOME, VK_UP, VK_PRIOR};
    for (int i = 0; i < 10; ++i)
        if (key == digitKeys[i])
            return digits ? VK_NUMPAD0 + i : navigation[i];
    if (key == SDLK_KP_PERIOD)
        return digits ? VK_DECIMAL : VK_DELETE;
    return 0;
}

bool isPrintableKey(int vk)
{
    return (vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9') || vk == VK_SPACE ||
           (vk >= VK_NUMPAD0 && vk <= VK_DIVIDE && vk != 0x6C) || (vk >= VK_OEM_1 && vk <= VK_OEM_3) ||
           (vk >= VK_OEM_4 && vk <= VK_OEM_7) || vk == VK_OEM_102;
}

// The low half holds x and the high half y. Narrowing x to 16 unsigned bits first keeps a negative
// one out of y: (-1, 2) gives 0x0002FFFF.
intptr_t pointLParam(int x, int y) { return (intptr_t)(((uint32_t)(uint16_t)y << 16) | (uint16_t)x); }

// Reads the current state, so callers update keyHeld first: a button's down message includes its
// own flag and its up message does not.
uintptr_t mouseKeys()
{
    uintptr_t k = 0;
    if (keyHeld[VK_LBUTTON]) k |= MK_LBUTTON;
    if (keyHeld[VK_RBUTTON]) k |= MK_RBUTTON;
    if (keyHeld[VK_MBUTTON]) k |= MK_MBUTTON;
    if (heldMods & KMOD_SHIFT) k |= MK_SHIFT;
    if (heldMods & KMOD_CTRL) k |= MK_CONTROL;
    return k;
}

// An auto-repeated key is already held, so repeats do not set the pressed mark again after
// asyncKeyState has cleared it.
void press(int vk)
{
    if (!keyHeld[vk])
        keyPressedSince[vk] = 1;
    keyHeld[vk] = 1;
}

// Modifier keys follow SDL's modifier word, so that a modifier released
// while another window had the focus is not seen as held.
void syncModifierKeys()
{
    keyHeld[VK_SHIFT] = (heldMods & KMOD_SHIFT) != 0;
    keyHeld[VK_CONTROL] = (heldMods & KMOD_CTRL) != 0;
    keyHeld[VK_MENU] = (heldMods & KMOD_ALT) != 0;
}

// Decodes UTF-8 and posts one message per character that Windows-1252 can hold; others are dropped
// silently. For example, the bytes C3 A9 give 0xE9.
void postCharacters(Window* window, const char* utf8, bool sys)
{
    const unsigned char* s = (const unsigned char*)utf8;
    while (*s) {
        uint32_t c = *s++;
        int extra = 0;
        if (c >= 0xF0 && c < 0xF8) { c &= 0x07; extra = 3; }
        else if (c >= 0xE0) { c &= 0x0F; extra = 2; }
        else if (c >= 0xC0) { c &= 0x1F; extra = 1; }
        else if (c >= 0x80) continue;  // a stray continuation byte
        bool broken = false;
        for (int i = 0; i < extra; ++i) {
            // The terminating zero is no continuation byte either, so a cut-off sequence stops
            // here without reading past the end. The offending byte is not consumed and starts the
            // next character.
            if ((*s & 0xC0) != 0x80) { broken = true; break; }
            c = (c << 6) | (*s++ & 0x3F);
        }
        if (broken)
            continue;
        int b = cp1252Of(c);
        if (b > 0)
            postMessage(window, sys ? WM_SYSCHAR : WM_CHAR, (uintptr_t)b, 1);
    }
}

}  // namespace

// Does not read heldMods: the caller supplies the NumLock state. Symbol matches win over position,
// so letters follow the user's layout. Answers 0 when neither knows the key.
int virtualKeyOf(int key, int scancode, bool numPadDigits)
{
    if (key >= SDLK_a && key <= SDLK_z)
        return 'A' + (key - SDLK_a);
    if (key >= SDLK_0 && key <= SDLK_9)
        return key;
    if (key >= SDLK_F1 && key <= SDLK_F12)
        return VK_F1 + (key - SDLK_F1);
    // SDL's symbols for F13 to F24 do not follow on from F12, so they need their own range.
    if (key >= SDLK_F13 && key <= SDLK_F24)
        return VK_F1 + 12 + (key - SDLK_F13);
    if (int k = keypadKey(key, numPadDigits))
        return k;
    switch (key) {
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_CLEAR: return VK_CLEAR;
    case SDLK_RETURN: case SDLK_KP_ENTER: case SDLK_RETURN2: return VK_RETURN;
    case SDLK_LSHIFT: case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL: case SDLK_RCTRL: return VK_CONTROL;
    case SDLK_LALT: case SDLK_RALT: return VK_MENU;
    case SDLK_PAUSE: return VK_PAUSE;
    case SDLK_CAPSLOCK: return VK_CAPITAL;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_END: return VK_END;
    case SDLK_HOME: return VK_HOME;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_UP: return VK_UP;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_PRINTSCREEN: return VK_SNAPSHOT;
    case SDLK_INSERT: return VK_INSERT;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_HELP: return VK_HELP;
    case SDLK_LGUI: return VK_LWIN;
    case SDLK_RGUI: return VK_RWIN;
    case SDLK_APPLICATION: return VK_APPS;
    case SDLK_KP_MULTIPLY: return VK_MULTIPLY;
    case SDLK_KP_PLUS: return VK_ADD;
    case SDLK_KP_MINUS: return VK_SUBTRACT;
    case SDLK_KP_DIVIDE: return VK_DIVIDE;
    case SDLK_NUMLOCKCLEAR: return VK_NUMLOCK;
    case SDLK_SCROLLLOCK: return VK_SCROLL;
    case SDLK_SEMICOLON: return VK_OEM_1;
    case SDLK_EQUALS: case SDLK_PLUS: return VK_OEM_PLUS;
    case SDLK_COMMA: case SDLK_LESS: return VK_OEM_COMMA;
    case SDLK_MINUS: case SDLK_UNDERSCORE: return VK_OEM_MINUS;
    case SDLK_PERIOD: case SDLK_GREATER: return VK_OEM_PERIOD;
    case SDLK_SLASH: case SDLK_QUESTION: return VK_OEM_2;
    case SDLK_BACKQUOTE: return VK_OEM_3;
    case SDLK_LEFTBRACKET: return VK_OEM_4;
    case SDLK_BACKSLASH: return VK_OEM_5;
    case SDLK_RIGHTBRACKET: return VK_OEM_6;
    case SDLK_QUOTE: return VK_OEM_7;
    default: return vkOfScancode(scancode);
    }
}

// Answers the character code, or -1 when the key gives none. It reads heldMods, which must already
// hold the event's modifiers. Ctrl+C gives 3, Ctrl+Enter 10 and Enter alone 13.
int controlCharacterOf(int vk)
{
    bool ctrl = (heldMods & KMOD_CTRL) != 0;
    bool alt = (heldMods & KMOD_ALT) != 0;
    // Ctrl together with Alt acts as AltGr, which composes printable characters; those come
    // through text input.
    if (ctrl && alt)
        return -1;
    switch (vk) {
    case VK_BACK: return ctrl ? 127 : 8;
    case VK_RETURN: return ctrl ? 10 : 13;
    case VK_TAB: return ctrl ? -1 : 9;
    case VK_ESCAPE: return 27;
    default: break;
    }
    if (ctrl && vk >= 'A' && vk <= 'Z')
        return vk - 'A' + 1;
    return -1;
}

int toAscii(int vk)
{
    if (controlCharacterOf(vk) >= 0)
        return 1;
    bool ctrl = (heldMods & KMOD_CTRL) != 0;
    return !ctrl && isPrintableKey(vk) ? 1 : 0;
}

int keyState(int vk) { return vk >= 0 && vk < 256 && keyHeld[vk] ? 0x8000 : 0; }

// Answers 0x8000 while the key is down, plus 1 if its pressed mark is set. Reading clears that
// mark, so a second caller does not see it.
int asyncKeyState(int vk)
{
    if (vk < 0 || vk >= 256)
        return 0;
    int r = (keyHeld[vk] ? 0x8000 : 0) | (keyPressedSince[vk] ? 1 : 0);
    keyPressedSince[vk] = 0;
    return r;
}

// Goes through keyState, so the pressed mark stays for asyncKeyState.
bool asyncKeyDown(int vk) { return keyState(vk) != 0; }

// The last known position is written even when the answer is false.
bool pointerInClient(int* x, int* y)
{
    *x = pointerX;
    *y = pointerY;
    return pointerInside;
}

// The inverse of unicodeOf1252 for defined characters; the zero entries are undefined codes, so
// U+0081 gives -1. The euro sign U+20AC is entry 0 and gives 0x80.
int cp1252Of(uint32_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return (int)c;
    static const uint16_t high[32] = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    for (int i = 0; i < 32; ++i)
        if (high[i] && high[i] == c)
            return 0x80 + i;
    return -1;
}

// Afterwards the window counts as unfocused: until a focus event arrives, the next click is taken
// as an activating one.
void resetInputState()
{
    heldMods = 0;
    memset(keyHeld, 0, sizeof keyHeld);
    memset(keyPressedSince, 0, sizeof keyPressedSince);
    pointerX = pointerY = 0;
    pointerInside = false;
    haveFocus = false;
    focusTime = 0;
    clickSeenSinceFocus = false;
}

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
            haveFocus = true;
            focusTime = ev.window.timestamp;
            clickSeenSinceFocus = false;
            postMessage(window, WM_ACTIVATEAPP, 1, 0);
            postMessage(window, WM_ACTIVATE, WA_ACTIVE, 0);
            postMessage(window, WM_SETFOCUS, 0, 0);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST: {
            haveFocus = false;
            clickSeenSinceFocus = false;
            // Keys held now are released in the other window.
            uint8_t buttons[3] = {keyHeld[VK_LBUTTON], keyHeld[VK_RBUTTON], keyHeld[VK_MBUTTON]};
            memset(keyHeld, 0, sizeof keyHeld);
            // Mouse buttons keep their state until their own release event; only the keyboard keys
            // are dropped.
            keyHeld[VK_LBUTTON] = buttons[0];
            keyHeld[VK_RBUTTON] = buttons[1];
            keyHeld[VK_MBUTTON] = buttons[2];
            heldMods = 0;
            // The window that takes the focus is not known here: no title.
            postMessage(window, WM_ACTIVATE, WA_INACTIVE, 0);
            postMessage(window, WM_ACTIVATEAPP, 0, 0);
            postMessage(window, WM_KILLFOCUS, 0, 0);
            break;
        }
        case SDL_WINDOWEVENT_ENTER: pointerInside = true; break;
        case SDL_WINDOWEVENT_LEAVE: pointerInside = false; break;
        case SDL_WINDOWEVENT_EXPOSED: postMessage(window, WM_PAINT, 0, 0); break;
        case SDL_WINDOWEVENT_MINIMIZED: postMessage(window, WM_SIZE, SIZE_MINIMIZED, 0); break;
        case SDL_WINDOWEVENT_RESTORED: {
            int w = 640, h = 480;
            if (SDL_Window* sdl = sdlWindow(window))
                SDL_GetWindowSize(sdl, &w, &h);
            postMessage(window, WM_SIZE, SIZE_RESTORED, pointLParam(w, h));
            break;
        }
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            postMessage(window, WM_SIZE, SIZE_RESTORED, pointLParam(ev.window.data1, ev.window.data2));
            break;
        default: break;
        }
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        // The modifiers come first, since the NumLock test, syncModifierKeys and
        // controlCharacterOf all read them.
        heldMods = ev.key.keysym.mod;
        int vk = virtualKeyOf(ev.key.keysym.sym, ev.key.keysym.scancode, (heldMods & KMOD_NUM) != 0);
        // Done before the exit for unmapped keys, so held modifiers stay right even when the key
        // has no code.
        syncModifierKeys();
        if (!vk)
            break;
        bool down = ev.type == SDL_KEYDOWN;
        if (down)
            press(vk);
        else
            keyHeld[vk] = 0;
        // Alt's own release comes while Alt no longer counts as held; it
        // still belongs to the system keys.
        bool alt = (heldMods & KMOD_ALT) != 0 || vk == VK_MENU;
        uint32_t msg = alt ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
        // The low bits hold a repeat count of 1 and bits 16 to 23 SDL's scancode; below, bit 29
        // marks Alt, bit 30 a key that was already down and bit 31 a release. Key A (scancode 4)
        // gives 0x00040001 pressed, 0x40040001 repeating and 0xC0040001 released.
        intptr_t lp = 1 | ((intptr_t)(ev.key.keysym.scancode & 0xFF) << 16);
        if (alt) lp |= (intptr_t)1 << 29;
        if (ev.key.repeat) lp |= (intptr_t)1 << 30;
        if (!down) lp |= (intptr_t)3 << 30;
        postMessage(window, msg, (uintptr_t)vk, lp);
        // Control characters come from the key itself, as text input has
        // none for them.
        if (down) {
            int c = controlCharacterOf(vk);
            if (c >= 0)
                postMessage(window, (heldMods & KMOD_ALT) ? WM_SYSCHAR : WM_CHAR, (uintptr_t)c, lp);
        }
        break;
    }
    case SDL_TEXTINPUT:
        // With Ctrl the key gave a control character instead.
        if ((heldMods & KMOD_CTRL) && !(heldMods & KMOD_ALT))
            break;
        // Text typed under left Alt alone is a system character; right Alt serves as AltGr, so its
        // text stays ordinary.
        postCharacters(window, ev.text.text, (heldMods & KMOD_LALT) && !(heldMods & KMOD_RALT));
        break;
    case SDL_MOUSEMOTION:
        pointerX = ev.motion.x;
        pointerY = ev.motion.y;
        pointerInside = true;
        postMessage(window, WM_MOUSEMOVE, mouseKeys(), pointLParam(ev.motion.x, ev.motion.y));
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        bool down = ev.type == SDL_MOUSEBUTTONDOWN;
        uint32_t msg = 0;
        int vk = 0;
        if (ev.button.button == SDL_BUTTON_LEFT) { msg = down ? WM_LBUTTONDOWN : WM_LBUTTONUP; vk = VK_LBUTTON; }
        else if (ev.button.button == SDL_BUTTON_RIGHT) { msg = down ? WM_RBUTTONDOWN : WM_RBUTTONUP; vk = VK_RBUTTON; }
        else if (ev.button.button == SDL_BUTTON_MIDDLE) { msg = down ? WM_MBUTTONDOWN : WM_MBUTTONUP; vk = VK_MBUTTON; }
        if (!msg)
            break;
        pointerX = ev.button.x;
        pointerY = ev.button.y;
        pointerInside = true;
        if (down) {
            press(vk);
            // Only the first press since the focus change can activate. With focus gained at 5000,
            // a press at 5080 counts and one at 5200 does not. The unsigned difference stays right
            // when the millisecond counter wraps.
            bool activating = !clickSeenSinceFocus &&
                              (!haveFocus || (uint32_t)(ev.button.timestamp - focusTime) <= ACTIVATING_CLICK_MS);
            clickSeenSinceFocus = true;
            // Posted ahead of the button message, so that the activation precedes the click that
            // caused it.
            if (activating)
                postMessage(window, WM_ACTIVATE, WA_CLICKACTIVE, 0);
        } else {
            keyHeld[vk] = 0;
        }
        postMessage(window, msg, mouseKeys(), pointLParam(ev.button.x, ev.button.y));
        break;
    }
    default:
        break;
    }
}

}  // namespace plat
