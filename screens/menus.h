// The menus of the game: the menu bar (Esc) with its Game, Edit, View,
// Options, Players, Help and Cheat menus; a player's menu; the game-server
// menu of the multiplayer options; the fort list; the altar's technology
// lists of the sacrifice page; and the rules these menus follow (leaving a
// battle early, the highest rank).
#pragma once

class MenuGump;

// A popup menu of the sound, screen and play options, built afresh from the
// current options; not shown yet (null when no menu can be built).
MenuGump* buildOptionsMenu();
// A fancy menu of the known game servers, "Find Local Server" and "Add New
// Server..."; not shown yet.
MenuGump* buildServerMenu();

// ---- the menu bar
// Serial of the open menu bar, 0 when none.
extern int menuBarSerial;
// Builds and shows the bar at the top of the play area; a bar that is open
// is killed first.
void openMenuBar();
void closeMenuBar();
bool menuBarOpen();
MenuGump* buildGameMenu();
MenuGump* buildEditMenu();
MenuGump* buildViewMenu();

// ---- players
// Null in meta-map mode. Standalone: a fancy menu shown centred on the screen.
MenuGump* buildPlayersMenu(bool standalone);
// A fancy menu for the player of a subscriber id (not shown); null when the
// id is no player of this game.
MenuGump* showPlayerMenu(int subId);

// Leaving the battle now would be "in shame".
bool isLeavingEarly(bool checkPlayers);

// ---- ranks (the marks of the type icon: sequence C holds the major
// ranks above the first, sequence B the minor steps)
constexpr int RANK_MAJOR_COUNT = 7;
constexpr int RANK_MINOR_COUNT = 5;
int majorRankCount();
int maxMinor();
int maxRankLevel();

// ---- the fort list
constexpr int FORT_LIST_MAX = 50;
enum : int {
    FORT_OPEN_FAILED = 0x1,  // the fort's file could not be opened
    FORT_DAMAGED = 0x2,      // bit 0 of the fort's State record is set
    FORT_OTHER_OWNER = 0x4,  // the owner name stored differs from mine
    FORT_EDITABLE = 0x8,     // the fort is editable
};
// The fort files of a kind (0 save games, 1 mission forts, 2 edited forts;
// kind 2 takes mission forts too while "mayEditMissions" is on), at most
// FORT_LIST_MAX; a list already built is kept until it goes stale.
int buildFortList(int wantedKind);
int fortListCount();
// The kind the list was last built for (ReadFort edits for kinds 1 and 2,
// and takes a save game of kind 0 online).
int lastFortListKind();
const char* fortListName(int index);
int fortListFlags(int index);
void clearFortList();
// Adds entry index to the current menu; false past the end.
bool addFortListEntry(int index);
// The flags of one fort file (reads it, changes nothing).
int fortEntryFlags(const char* fortName);

// Deletes the archived copies of forts (start-up). A pattern that would
// match every file is refused.
void purgeArchivedForts();
bool isPurgePatternSafe(const char* pattern);

// ---- the altar
void addAltarMenuEntries(int parameter);
void addThemeTechEntries(int altarSid, int element);
void openSacrificeMenu(int altarSid);
