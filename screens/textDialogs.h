// The four small dialogs that ask the player to type a line: a fort or
// save-game name, a battle description for the lobby, the player name and a
// new game-server address (asked in three steps: address, port, nickname).
#pragma once
#include "gumps/ConfirmGump.h"

class EditGump;
class FrameGump;

// The characters the fort-name field refuses (list A) and those the
// player-name field refuses (list B).
extern const char FORT_NAME_REJECTED[];
extern const char PLAYER_NAME_REJECTED[];

enum {
    FORT_NAME_MAX = 40,
    BATTLE_DESCRIPTION_MAX = 41,
    PLAYER_NAME_MAX = 40,
    SERVER_ADDRESS_MAX = 78,
};

class TextEntryDialog : public ConfirmGump {
public:
    // width 0: the message's width decides (see each dialog).
    TextEntryDialog(const char* message, const char* initialText, const char* rejected, int maxLength, float width,
                    bool centreMessage);
    // The edit text, at most 256 bytes, cut at the first line end.
    std::string typed();
    // Lays the field, its frame, the message and the buttons out again.
    void layout(const char* message);

    EditGump* edit = nullptr;
    FrameGump* editFrame = nullptr;
    bool centreMessage = false;
    bool mayCancel = true;
};

class FortNameDialog : public TextEntryDialog {
public:
    FortNameDialog(int kind, bool mayCancel, const char* text);
    int onOk() override;
    int onCancel() override;
    int kind = 0;
};

class BattleDescriptionDialog : public TextEntryDialog {
public:
    explicit BattleDescriptionDialog(const char* text);
    int onOk() override;
};

class PlayerNameDialog : public TextEntryDialog {
public:
    PlayerNameDialog(bool mayCancel, const char* text);
    int onOk() override;
    int onCancel() override;
};

class ServerAddressDialog : public TextEntryDialog {
public:
    ServerAddressDialog();
    int onOk() override;
    char address[80] = {};
    int port = 0;
    char nickname[80] = {};
    int step = 0;
};

// Each opens its dialog centred on the screen, modal, in front; the dialog.
TextEntryDialog* askFortName(int kind, bool mayCancel, const char* text);
TextEntryDialog* askBattleDescription(const char* text);
TextEntryDialog* askPlayerName(bool mayCancel, const char* text);
TextEntryDialog* askServerAddress();

// What a typed fort name becomes: characters other than letters, digits,
// '_' and blanks turn into blanks; empty when nothing is left.
std::string cleanFortName(const std::string& typed);
// A player name as accepted: trailing white space removed; empty when it
// still holds a character of list B (or nothing).
std::string acceptedPlayerName(const std::string& typed);
