// The window procedure of the game window.
#pragma once
#include <cstdint>

#include "platform/pwindow.h"

intptr_t clientWindowProc(plat::Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
