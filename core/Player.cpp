#include "core/Player.h"

void createPlayers() {}
void applyPendingSacrifice() {}
