// The title screen, the game's main menu: two rows of large buttons over the
// title picture of the root screen, and the auto demo that starts after a
// while without activity.  Also the multiplayer options screen, the small
// dialog between the title screen and online play: fort, player name, game
// server and LAN protocol, each with a ">" button, then "Connect!" and
// "Cancel".
#pragma once
#include <cstdint>

#include "gumps/Gump.h"

class CornerFrameGump;
class StyleLabelGump;
class TextButtonGump;

enum {
    TITLE_BUTTONS = 9,
    TITLE_FIRST_ROW_Y = 190,
    TITLE_SECOND_ROW_Y = 213,
    TITLE_BUTTON_GAP = 4,
};
// Seconds without activity before the title screen starts the demo.
constexpr double AUTO_DEMO_SECONDS = 45.0;

// The slots of the title screen's buttons, in their order.
enum TitleSlot {
    TITLE_CAMPAIGN = 0,
    TITLE_MULTIPLAYER = 1,
    TITLE_DEMO = 2,
    TITLE_HELP = 3,
    TITLE_EDIT = 4,
    TITLE_INTRO = 5,
    TITLE_CREDITS = 6,
    TITLE_OPTIONS = 7,
    TITLE_QUIT = 8,
};

class TitleScreenGump : public Gump {
public:
    TitleScreenGump();
    ~TitleScreenGump() override;

    void push(float x, float y, Gump* parent, int pushFlags) override;
    int handleEvent(uint32_t event, intptr_t x, intptr_t y) override;
    void idle() override;

    // Null for a button that is not offered.
    TextButtonGump* buttons[TITLE_BUTTONS] = {};
    uint32_t commands[TITLE_BUTTONS] = {};
    intptr_t parameters[TITLE_BUTTONS] = {};
    int buttonCount = TITLE_BUTTONS;
    double autoDemoTime = 0;
    int lastMouseX = -1, lastMouseY = -1;

private:
    void openHelpMenu(const TextButtonGump* button);
    void openOptionsMenu(const TextButtonGump* button);
};

extern int titleScreenSerial;

// Makes the title screen, sized to the screen, under the root gump at (0, 0),
// modal; its serial.
int showTitleScreen();

class MultiplayerOptionsGump : public Gump {
public:
    MultiplayerOptionsGump();
    ~MultiplayerOptionsGump() override;

    // Lays the screen out and writes every text afresh.
    void push(float x, float y, Gump* parent, int pushFlags) override;
    int handleEvent(uint32_t event, intptr_t x, intptr_t y) override;

    CornerFrameGump* background = nullptr;
    StyleLabelGump* title = nullptr;
    StyleLabelGump* fortLine = nullptr;
    StyleLabelGump* nameLine = nullptr;
    StyleLabelGump* serverLine = nullptr;
    StyleLabelGump* protocolLine = nullptr;
    TextButtonGump* fortButton = nullptr;
    TextButtonGump* nameButton = nullptr;
    TextButtonGump* serverButton = nullptr;
    TextButtonGump* protocolButton = nullptr;
    TextButtonGump* connectButton = nullptr;
    TextButtonGump* cancelButton = nullptr;

private:
    void refreshInPlace();
    void openProtocolMenu();
};

enum { MULTIPLAYER_OPTIONS_WIDTH = 250, MULTIPLAYER_OPTIONS_HEIGHT = 145 };

// Opens the multiplayer options screen, centred and modal.
void openMultiplayerOptions();
// The serial of the open multiplayer options screen, 0 when none.
int multiplayerOptionsSerial();
