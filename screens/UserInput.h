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
#include "screens/badges.h"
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

// ---------------------------------------------------------------------------
// The input pass

#include <cstdint>

#include "shell/InputQueue.h"

// The Enter key's action: between full screen and the window.
void toggleFullScreen();

// What the input pass keeps between frames.
struct InputPassState {
    int pointerX = -1, pointerY = -1;
    int pointerInside = 0;
    int savedLeftDown = 0, savedRightDown = 0;
    double edgeScrollStart = 0;  // real clock; 0 = not scrolling
    double hoverStart = -1;      // -1 = disarmed
    int hoverX = -1, hoverY = -1;
};
extern InputPassState inputPass;

// What the pass asks of modules that are not there yet. Null: the stated
// fallback. Tests replace sampleInput to feed the pass a pointer and keys.
struct InputServices {
    // The state of a key or button now (getInputState by default).
    InputEvent (*sampleInput)(uint32_t code) = nullptr;
    // Unit orders: the pointer a selected unit shows over a board point, the
    // order itself, and the cargo shown shortly after selecting.
    void (*setUnitCommandCursor)(int sid, float x, float y, int shift) = nullptr;
    void (*commandSelectedUnit)(int sid, float x, float y) = nullptr;
    void (*showCargoSoon)(int sid) = nullptr;
    // Whether the unit's set-down timer runs (then it takes no orders).
    int (*setDownTimerRunning)(int sid) = nullptr;
};
extern InputServices inputServices;

// Cursor modes.
enum {
    CURSOR_NORMAL = 0,
    CURSOR_MOVE_PIECES = 1,
    CURSOR_UNIT_ORDERS = 5,
    CURSOR_META_POSITION = 6,
};
void setCursorMode(int mode);
int getCursorMode();

// ---------------------------------------------------------------------------
// Selection

constexpr int MAX_MULTI_SELECTION = 30;
// Buildings and the like that a hidden-buildings board neither draws nor picks.
constexpr uint32_t HIDDEN_BUILDING_GENUS = 0x90564A00u;

int getSelectedSid();
int selectSquid(int sid, int force, int allowOrders);
void clearSelection();
void toggleMultiSelection(int sid, int on);
bool hasMultiSelection();
int multiSelectionCount();
int multiSelectionAt(int index);
void orderMultiSelection(float x, float y);
void rememberSelectionPlace(float x, float y, int typeNum);
void reselectAtRememberedPlace();
int pickSquidAt(int screenX, int screenY, int includeAll);
void selectNextOwnUnit(int addToMulti);
// Resets the selection, the cursor mode and the bookmarks (a game reset).
void resetSelection();

// The hot keys and then the board clicks, for an event that no earlier
// stage took.
void handleHotKeys(const InputEvent& e);
void handleBoardClick(const InputEvent& e);

void refreshVormPowerDisplay();
void dumpSquids();
