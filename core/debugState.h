// What the game's modules read of the developer tools: the debug values that
// the game server hands every client at login (0 at load), and the marks the
// console draws over the board.  The console and its zackets are the
// program's own (game/ClientDebug).
#pragma once
#include <cstdint>

extern int32_t generatorTimer;
extern int32_t hackmover;
extern int32_t noDamageDebug;
extern int32_t shootMyFriends;
extern int32_t fillMyTank;
extern int32_t combatGumpCols;
extern int32_t combatGumpRows;

// Sends the debug values to a player (the login side of the game server).
void sendDebugState(int playerId);

// Frames a squid's cell, or a board cell in a colour, on the draw surface.
void debugMarkSquid(int sid);
void debugMarkTile(float x, float y, int colour);
