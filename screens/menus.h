// Menus that several screens open: the Options menu (the menu bar's and the
// title screen's) and the game-server menu of the multiplayer options.
#pragma once

class MenuGump;

// A popup menu of the sound, screen and play options, built afresh from the
// current options; not shown yet (null when no menu can be built).
MenuGump* buildOptionsMenu();
// A fancy menu of the known game servers, "Find Local Server" and "Add New
// Server..."; not shown yet.
MenuGump* buildServerMenu();
