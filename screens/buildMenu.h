// The priest's build entries: one menu entry per fort piece the player may
// build, and the command they post (BuildFortPiece), which puts a new piece
// of that type on the piece cursor as a content of the priest.
#pragma once
#include <cstddef>

// The entry's text: "Build <description>" with the price, or for the altar
// and the dais "Build Level <altar level + 1> <description>" with the price.
// affordable: whether the price is shown in the normal colour.
void buildMenuItemText(int type, int affordable, char* out, size_t size);
// Adds the entry to the menu being built; nothing when the type is not
// allowed.  argument: the priest's sid.
void addBuildMenuItem(int type, int disabled, int argument);
// The action of BuildFortPiece: checks technology and Vorm Power (not in
// edit mode), then makes the content and picks it up.
void buildFortPiece(int type, int containerSid);
