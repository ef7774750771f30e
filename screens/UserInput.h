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
