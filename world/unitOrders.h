// Orders for carrier units: what a click on the board would mean while a
// unit is selected (and the pointer that shows it), the click itself, the
// move zacket the game server turns into a path, setting down and casting
// from the unit's menu, and the unit's short timed events (cargo display,
// cracked-bridge check, the pause after setting a load down).
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/BoardCoord.h"
#include "net/zacket/zacketTypes.h"

// Click meanings: the pointer numbers that show them.
enum {
    CLICK_GO_TO_TARGET = 3,
    CLICK_NOTHING = 6,
    CLICK_PICK_UP_HERE = 8,
    CLICK_SET_DOWN_HERE = 10,
    CLICK_GO_AND_PICK_UP = 13,
    CLICK_SACRIFICE = 17,
    CLICK_MOVE = 18,
};

constexpr int MOVE_UNIT_LENGTH = 18;
// A balloon is never sent closer to the board's top-left corner.
constexpr float BALLOON_MIN_X = 7.0f;
constexpr float BALLOON_MIN_Y = 5.0f;
// Seconds of the pause after a cast.
constexpr float CAST_PAUSE = 5.0f;

// The meaning of a click at p for the unit; may move p onto the target.
int clickMeaning(int unitSid, BoardCoord& p);
// The last meaning clickMeaning remembered, and the dais of a pending
// sacrifice (0 none).
extern int lastClickMeaning;
extern int pendingSacrificeDais;
void setUnitCommandCursor(int sid, float x, float y, int forceMove);
void commandSelectedUnit(int sid, float x, float y);
void playMoveSound(int sid, int which);
void unloadFirstContent(int sid);
void openUnitMenu(int sid);
// A menu line for a capturable priest.
void addPriestStatusLine(int sid);

// The game server's handler of a move order.
void handleMoveUnit(int linkId, const uint8_t* zacket, size_t size);

// Unit events.
void scheduleShowCargo(int sid);
void startDropTimer(int sid, float period);
bool unitHasDropTimer(int sid);
void clearDropTimers(int sid);
// The events' answers (called by the carrier's regularUpdate).
float showCargoStep(int sid, int callCount, float period);
float crackedBridgeStep(int sid, float period);
float dropPauseStep(int callCount, float period);

// Start-up: the move zacket and the input pass's unit-order services.
void installUnitOrders();
