// The piece cursor: the piece the player carries on the pointer before
// dropping it into a container gump or onto the board.
#pragma once
#include <cstdint>

struct DrawItem;
class Gump;

constexpr int MAX_CURSOR_SIDS = 30;
constexpr int NUM_CONNECTORS = 6;

// Cursor flags, given by the caller of pickUpPiece.
enum : int {
    CURSOR_REACH_SOURCE = 0x20,     // some canon cell on the surface graph of the holder's container
    CURSOR_CHARGE = 0x40,           // charged when dropped on the board; price shown
    CURSOR_DESTROY_ON_PUT_BACK = 0x100,
    CURSOR_REBUILD_ON_HIDE = 0x200,  // bridges
};

// List flags of a content squid that the cursor reads and writes.
// (CFF_TELEPORT, 8, marks a supply that never runs dry.)
enum : int {
    CONTENT_EDIT_MOVE = 0x80,  // stands for a board piece lifted in edit mode
    CONTENT_HELD = 0x100,      // held by the cursor
};

// Indices of the five messages.
enum {
    CURSOR_MSG_NONE = -1,
    CURSOR_MSG_PRIEST = 0,
    CURSOR_MSG_OVER_ARTIFACT = 1,
    CURSOR_MSG_CANNOT_PLACE = 2,
    CURSOR_MSG_ENERGY = 3,
    CURSOR_MSG_CONTROLLED_ISLAND = 4,
};
extern const char* const cursorMessages[5];

struct CursorState {
    int holder = 0;
    int type = 0;
    int canon = 0;
    int rotation = 0;
    float boardX = 0, boardY = 0;
    int screenX = 0, screenY = 0;
    int lastScreenX = -1, lastScreenY = -1;
    int savedListFlags = 0;
    int flags = 0;
    int suspend = 1;
    int sids[MAX_CURSOR_SIDS] = {};
    int numSids = 0;
    Gump* cursorLegalGump = nullptr;
    Gump* gumpUnder = nullptr;
    int manaShown = 0;  // a mana or range display is shown with the ghost
    int manaHidden = 0; // ... and hidden while over a gump
    int manaOk = 0, placeOk = 0, reachOk = 0, islandOk = 1, legal = 0;
    char letters[16] = {};
    int boxX0 = 0, boxY0 = 0, boxX1 = 0, boxY1 = 0;
    int blink = 1;
    double nextEvaluate = 0, nextBlink = 0;
    int messageWidth = 0, messageHeight = 0;
    char priceText[16] = {};
    int priceWidth = 0, priceHeight = 0;
};
extern CursorState theCursor;

void pickUpPiece(int holderSid, int cursorFlags);
void moveBoardPiece(int sid, int cursorFlags);
void dropCursorPiece();
void rotateCursorPiece(int delta);
void cancelCursorPiece();
void cancelCursorIfHolding(int sid);
void cursorFollowPointer(int screenX, int screenY);
void hideCursorPiece(int keepPointer);
void showCursorPiece();
bool isCursorActive();
// A piece is held (shown or not).
bool cursorHoldsPiece();
void evaluateCursorPlacement();
// The message the overlay shows now (CURSOR_MSG_*).
int cursorMessageIndex();
int collectCursorDrawItems(float x0, float y0, float x1, float y1, DrawItem* items, int capacity);
void drawCursorPiece(const DrawItem& item);
void forgetCursorManaProcess();
// Puts a new piece of the type into a container; answers the new content's sid.
int addDroppedContent(int type, int listFlags, int containerSid, int value);
// The product timer of a new content: a regular process whose first call is
// 0.0001 s away in fort mode, else 10, 5 or 1 s by the game speed.  Null when
// the sid holds no content.
class RegularProcess;
RegularProcess* startProductTimer(int contentSid);
// Start-up: the renderer's cursor hooks.
void installCursorHooks();

// What the cursor asks of modules not there yet. Null: the stated fallback.
struct CursorServices {
    // Construction's drop of a held piece onto the board (null: nothing is built).
    void (*placeHeldPiece)(int holderSid, float x, float y, int canon, int rotation) = nullptr;
};
extern CursorServices cursorServices;
