// The gumps of a battle room in the battle status window: one per seat
// (the seated player's marks, ready box, the master's mark and start
// button) and the room's options and excluded units, with the picker of a
// type to exclude.  They change nothing themselves: every change goes to
// the challenge server, and the lobby's records follow its answer.
#pragma once
#include <cstdint>
#include <vector>

#include "gumps/FrameGump.h"
#include "gumps/Gump.h"

class StyleTextGump;
class StyleLabelGump;
class PictureButtonGump;
class TextButtonGump;

// The lobby is on screen and its link is up.
bool lobbyScreenUp();

class BattleSlotGump : public Gump {
public:
    BattleSlotGump(float width, int seat);
    ~BattleSlotGump() override;
    void push(float x, float y, Gump* parent, int pushFlags) override;
    int handleEvent(uint32_t event, intptr_t x, intptr_t y) override;

    // Binds the seat to a lobby player (0 empty); a new player's start
    // request is forgotten.
    void bind(int playerId);

    StyleTextGump* info = nullptr;
    PictureButtonGump* readyBox = nullptr;
    StyleLabelGump* masterLabel = nullptr;
    TextButtonGump* startButton = nullptr;
    int seat = 0;
    int pId = 0;
    int startSent = 0;
    int nameIsLink = 0;

private:
    void layoutParts();
};

class ExcludedUnitsGump : public Gump {
public:
    explicit ExcludedUnitsGump(float width);
    ~ExcludedUnitsGump() override;
    void push(float x, float y, Gump* parent, int pushFlags) override;
    int handleEvent(uint32_t event, intptr_t x, intptr_t y) override;

    StyleTextGump* options = nullptr;
    StyleLabelGump* title = nullptr;
    StyleTextGump* list = nullptr;
    int bId = 0;
    int editable = 0;

private:
    uint8_t* record();
    void changed();
};

class ExcludePickerGump : public FrameGump {
public:
    // The candidates of the room's record.
    explicit ExcludePickerGump(const uint8_t* record);
    ~ExcludePickerGump() override;
    void push(float x, float y, Gump* parent, int pushFlags) override;
    int handleEvent(uint32_t event, intptr_t x, intptr_t y) override;

    StyleLabelGump* title = nullptr;
    StyleTextGump* list = nullptr;
    FrameGump* listFrame = nullptr;
};

// The types a master may exclude from a room with these options: the
// fighting types from 70 on and then the factories, each part by
// description ignoring case; none already excluded.
std::vector<int> excludeCandidates(const uint8_t* record);
