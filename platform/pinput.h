// Keyboard and mouse translation from SDL events to window messages.
#pragma once
#include <cstdint>

namespace plat {

// The virtual-key number of an SDL key code (0 when it has none).
int virtualKeyOf(int sdlKeycode);

// True while the key with this virtual-key number is held down.
bool asyncKeyDown(int virtualKey);

}  // namespace plat
