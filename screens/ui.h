// Pages, message boxes and status notices: every text the game shows in a
// window of its own. A page is named text of the configuration files (the
// running mission's data, then the "tell" file), written in the mark-up and
// the HTML-like page language, with directives that make its buttons.
#pragma once
#include <cstddef>
#include <cstdint>

#include "gumps/StyleText.h"
#include "net/zacket/zacketTypes.h"

class Configuration;

// Status notices, by kind.
enum StatusNoticeKind {
    NOTICE_SERVER_NOT_RESPONDING = 1,
    NOTICE_PLAYER_NOT_RESPONDING = 2,
    NOTICE_PLAYER_PRESENT = 3,
    NOTICE_VORM_POWER_RECEIVED = 4,
    NOTICE_PLAYER_DISCONNECTED = 5,
    NOTICE_DRAW_OFFERED = 6,
    NOTICE_ALLIANCE_MADE = 7,
    NOTICE_ALLIANCE_BROKEN = 8,
    NOTICE_GAME_STARTED = 9,
    NOTICE_GAME_COMPLETED = 10,
    NOTICE_GAME_PAUSED = 11,
};

enum {
    STATUS_NOTICE_SLOTS = 20,
    STATUS_NOTICE_ROW = 12,
    LAST_PAGE_NAME_LEN = 2048,
    PAGE_TEXT_SIZE = 8192,
    MESSAGE_BOX_SIZE = 1024,
    // The zacket that asks another machine to show a page.
    ZTELL_VERSION = 1,
    ZTELL_HEADER = 8,
    ZTELL_BUFFER = 264,
    ZTELL_MAX_NAME = 256,  // with its zero
};

constexpr double STATUS_NOTICE_SECONDS = 10.0;

extern int lastDialogSerial;
extern int messageBoxSerial;
extern int statusNoticeSerials[STATUS_NOTICE_SLOTS];
// The name of the page shown last ("" at first).
const char* lastPageName();

// Shows a page in a new modal dialog; its serial, or 0 when nothing shows.
int tell(const char* page);
// Finds and evaluates a page as tell does (its tags act) without showing it.
int tellQuiet(const char* page);
// The page of that name, also when the name is "Blank": the blank fort's
// own page, which tell would take for the word BLANK (letter case ignored)
// and answer with the title screen instead.
int tellNamedPage(const char* page);
// A page that another machine asked for: text and plain buttons only.
int tellFromOtherMachine(const char* page);
// A local page whose arguments are texts from elsewhere (another player's
// name): parameter n + 1 is texts[n], shown as text, never evaluated as a
// template or read as mark-up.  The page name carries no argument list.
int tellNaming(const char* page, const char* const* texts, int count);
// A page text given directly.
int showDialog(const char* text, int minWidth, int minHeight);
// A dialog with text from another machine, shown as it reads: no mark-up,
// tag, template or directive of it is interpreted.
int showPlainDialog(const char* text, int minWidth, int minHeight);
int showPageText(const char* text, int quiet, int minWidth, int minHeight);
// A formatted one-off message; its directives come from the format only.
int messageBox(const char* format, ...);
void closeDialog(int& serial);
void closeMessageBox();
bool isDialogOpen();
bool noModalGump();
// A page shown in a page gump (no directives); its serial or 0.
int tellHtmlPage(const char* page);

// Asks the machine of a player id to show a page / every player id 1..8 but one.
void sendTell(int playerId, const char* page);
void sendTellToOthers(int playerId, const char* page);
// The handler of the page request zacket.
void handleTellZacket(int linkId, const uint8_t* zacket, size_t size);
void registerTellZacket();

void setStatusNotice(int kind, int playerId, int show, int otherPlayerId);

class StatusNoticeGump : public StyleLabelGump {
public:
    StatusNoticeGump(int kind, int playerId, int otherPlayerId);
    ~StatusNoticeGump() override;
    void idle() override;

    int kind;
    int playerId;
    double expiryTime = 0;
    int otherPlayerId;
};

