// Players, as start-up and the main loop see them.
#pragma once

void createPlayers();
void applyPendingSacrifice();
