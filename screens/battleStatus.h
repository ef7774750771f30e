// The left column of the meta screen: the players of my challenge area or,
// while I sit in a battle room, the room's seats, options and excluded
// units.  The root screen owns it; the lobby asks for a refresh whenever a
// player or a room changes.
#pragma once
#include <cstdint>

#include "gumps/Gump.h"

class FrameGump;
class StyleTextGump;
class BattleSlotGump;
class ExcludedUnitsGump;

constexpr int BSW_SEATS = 8;
constexpr int BSW_ROWS = 39;

class BattleStatusWindow : public Gump {
public:
    BattleStatusWindow(float width, float height);
    ~BattleStatusWindow() override;
    void push(float x, float y, Gump* parent, int pushFlags) override;
    int handleEvent(uint32_t event, intptr_t x, intptr_t y) override;

    FrameGump* frame = nullptr;
    StyleTextGump* playerList = nullptr;
    StyleTextGump* header = nullptr;
    FrameGump* rules[2] = {};
    ExcludedUnitsGump* excludedUnits = nullptr;
    BattleSlotGump* seats[BSW_SEATS] = {};
    // The lobby player of each list row (0 unused), rebuilt with the list.
    int rowPlayer[BSW_ROWS] = {};
    int showingRoom = 0;

    // The lobby player of a list line's link (its 1-based row), 0 when the
    // row is empty or its player has gone.
    int rowOwner(intptr_t row) const;

private:
    void showRoom(int bId, float top);
    void showPlayerList(float top);
    void nameWindow(const char* title, const char* page);
};

extern BattleStatusWindow* theBattleStatusWindow;

// A new window, hidden, stored as theBattleStatusWindow.
BattleStatusWindow* createBattleStatusWindow(float width, float height);
// Pushes the window again where it is, made visible (nothing without one).
void refreshBattleStatusWindow();
// The lobby's records changed: refresh the window while the lobby is shown.
void relayoutBattleStatus();
// F9 and "View Player List": the status window on the meta screen, the
// battle's player list elsewhere.
void showPlayerList();
