// The per-frame input pass and the services of the game screens that the
// foundation calls.
#pragma once

// Empties the input queue and dispatches every event; non-zero when the
// user asked to quit.
int processUserInput();
void registerInputDotCommands();
void inputStartupHook();
void updateCursor();
void updateMinimap();
void toggleChatInput();
void combatGumpInit();
void purgeArchivedForts();
void resetBadgeCounts();
int badgeCount(int key);
void setBadgeCount(int key, int count);
void initUberGump();

// Quit request for the next input pass (the QuitApp command).
void requestQuit();

#include "core/BoardCoord.h"

// The input pass's board positions: the digit-key bookmarks and the saved views.
extern BoardCoord viewBookmarks[10];
extern BoardCoord savedViews[5];
// Read once a frame by the state step: lay the meta view out again.
extern int metaRelayoutCount;

// Status notices.
enum {
    NOTICE_PLAYER_NOT_RESPONDING = 2,
    NOTICE_PLAYER_PRESENT = 3,
    NOTICE_PLAYER_DISCONNECTED = 5,
    NOTICE_DRAW_OFFERED = 6,
    NOTICE_ALLIANCE_MADE = 7,
    NOTICE_ALLIANCE_BROKEN = 8,
};
void setStatusNotice(int kind, int playerId, int show, int otherPlayerId);
// Shows a named page.
void tell(const char* page);
int showDialog(const char* text, int minWidth, int minHeight);
void refreshVormPowerDisplay();
void dumpSquids();
