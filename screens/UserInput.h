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

// Pages, message boxes and status notices.
#include "screens/ui.h"

void refreshVormPowerDisplay();
void dumpSquids();
