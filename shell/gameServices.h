// Installs the game's own providers of the replaceable services (start-up).
#pragma once

void installGameServices();
