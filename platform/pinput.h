// Keyboard and mouse over SDL2: SDL's keys become virtual-key numbers, its
// text input becomes 8-bit characters (Windows-1252), and the keyboard,
// button and pointer state that the window procedure and the state queries
// read is kept here from the events as they are translated.
#pragma once
#include <cstdint>

namespace plat {

// Window messages of the input side that the window layer does not list.
enum : uint32_t {
    WM_NCLBUTTONDOWN = 0x00A1,
    WM_NCRBUTTONDOWN = 0x00A4,
    WM_NCMBUTTONDOWN = 0x00A7,
    WM_PALETTECHANGED = 0x0311,
    WM_QUERYNEWPALETTE = 0x030F,
};

// WM_ACTIVATE states (low word of wParam).
enum { WA_INACTIVE = 0, WA_ACTIVE = 1, WA_CLICKACTIVE = 2 };
// WM_SIZE kinds (wParam).
enum { SIZE_RESTORED = 0, SIZE_MINIMIZED = 1 };
// WM_SYSCOMMAND command of the Alt menu.
enum : uint32_t { SC_KEYMENU = 0xF100 };

// Virtual-key numbers.
enum {
    VK_LBUTTON = 0x01, VK_RBUTTON = 0x02, VK_MBUTTON = 0x04,
    VK_BACK = 0x08, VK_TAB = 0x09, VK_CLEAR = 0x0C, VK_RETURN = 0x0D,
    VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12, VK_PAUSE = 0x13, VK_CAPITAL = 0x14,
    VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24,
    VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28,
    VK_SNAPSHOT = 0x2C, VK_INSERT = 0x2D, VK_DELETE = 0x2E, VK_HELP = 0x2F,
    VK_LWIN = 0x5B, VK_RWIN = 0x5C, VK_APPS = 0x5D,
    VK_NUMPAD0 = 0x60, VK_MULTIPLY = 0x6A, VK_ADD = 0x6B, VK_SUBTRACT = 0x6D, VK_DECIMAL = 0x6E, VK_DIVIDE = 0x6F,
    VK_F1 = 0x70, VK_F5 = 0x74, VK_F10 = 0x79, VK_F12 = 0x7B, VK_F24 = 0x87,
    VK_NUMLOCK = 0x90, VK_SCROLL = 0x91,
    VK_OEM_1 = 0xBA, VK_OEM_PLUS = 0xBB, VK_OEM_COMMA = 0xBC, VK_OEM_MINUS = 0xBD, VK_OEM_PERIOD = 0xBE,
    VK_OEM_2 = 0xBF, VK_OEM_3 = 0xC0, VK_OEM_4 = 0xDB, VK_OEM_5 = 0xDC, VK_OEM_6 = 0xDD, VK_OEM_7 = 0xDE,
    VK_OEM_102 = 0xE2,
};

// The virtual-key number of an SDL key (0 when it has none).  Keys whose
// SDL key code the table does not know are taken by their position (scan
// code) on the keyboard.  With numPadDigits false the keypad's digit keys
// are its navigation keys.
int virtualKeyOf(int sdlKeycode, int sdlScancode = 0, bool numPadDigits = true);

// The number of characters (0 or 1) that a key gives with the modifiers
// held now, as the keyboard translation counts them: printable keys (whose
// character arrives as text input), Backspace, Tab, Enter, Escape, and with
// Ctrl (without Alt) the letters, Backspace and Enter.
int toAscii(int virtualKey);
// The control character of a key with the modifiers held now, or -1:
// Backspace 8, Tab 9, Enter 13, Escape 27, Ctrl+letter 1..26,
// Ctrl+Backspace 127 (DEL), Ctrl+Enter 10.  Printable characters are not
// control characters: they come from text input.
int controlCharacterOf(int virtualKey);

// GetKeyState: bit 0x8000 while the key (or button) is held.
int keyState(int virtualKey);
// GetAsyncKeyState: bit 0x8000 while held, bit 1 when it went down since
// the previous query of the same key.
int asyncKeyState(int virtualKey);
// True while the key with this virtual-key number is held down.
bool asyncKeyDown(int virtualKey);

// The last pointer position in client coordinates; true while the pointer is
// inside the client area.
bool pointerInClient(int* x, int* y);

// Windows-1252 byte of a Unicode code point, or -1 when it has none.
int cp1252Of(uint32_t codePoint);

// Forgets every held key, button and the focus (tests; losing the focus).
void resetInputState();

}  // namespace plat
