// Developer tools built into the program: the console interpreter for short
// command lines (console zackets), the squid tree dump, the debug values that
// the game server hands every client at login, inspection marks over the
// board, and the version reader of library files.  Everything prints on
// trace channel 29.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/debugState.h"
#include "net/zacket/zacketTypes.h"

constexpr int DEBUG_ZACKET_VERSION = 1;
constexpr int CHEAT_SWITCHES_LENGTH = 32;
// The longest console text run (longer texts are refused).
constexpr int MAX_CONSOLE_TEXT = 512;

// Runs one console line.  The text is only interpreted as the commands
// below; nothing of it reaches a shell or the configuration beyond
// "settracelevel".
void consoleCommand(const char* text);

// Handlers of the console and debug-state zackets; a zacket that does not
// fit its length is dropped with an "ERROR in " trace line.
void handleConsoleText(int linkId, const uint8_t* zacket, size_t size);
void handleCheatSwitches(int linkId, const uint8_t* zacket, size_t size);
void registerDebugZackets();
// Builds a console zacket of `text` into buffer (capacity bytes); answers the
// length, 0 when the text does not fit.
int buildConsoleZacket(const char* text, uint8_t* buffer, size_t capacity);

void dumpSquidTree(int sid);

// The overlays of the frame present, drawn after the board and before the
// screen is presented.  Switches: the option drawGraphNums, and these two.
extern int showCellGrid;    // the input pass's grid hot key
extern int showSquidMarks;  // the input pass's squid-mark command
void drawGraphOverlay();
void drawCellGridOverlay();
void drawSquidMarksOverlay();
// All three, in that order.
void drawDebugOverlays();

// Version information of a library file.  This system keeps no version
// resources in its libraries, so load answers 0 and the values are 0, 0.
class FileVersionInfo {
public:
    ~FileVersionInfo() { free(); }
    int load(const char* fileName, int inSystemDirectory);
    void productVersion(uint32_t* ls, uint32_t* ms) const;
    void fileVersion(uint32_t* ls, uint32_t* ms) const;
    void fileDate(uint32_t* ls, uint32_t* ms) const;
    void free();

    uint8_t* block = nullptr;
};

// Services of other modules (null = nothing / the stated default).
struct DebugServices {
    // The fort's subscriber id and handle (the network's setMySubscriber).
    void (*setMySubscriber)(int subId, const char* handle) = nullptr;
    const char* (*mySubscriberHandle)() = nullptr;
    // The bridge-support sweep period, seconds.
    void (*dumpGraph)(int graphNumber) = nullptr;
    // Default: the short type dump of the type table.
    void (*dumpTypes)(int detailed) = nullptr;
    void (*dumpType)(int typeNum) = nullptr;
    // Creates an enemy priest by the local priest and damages it.
    void (*getPriest)() = nullptr;
    // Sends a zacket to a player; default: the zacket layer.
    void (*send)(int playerId, const uint8_t* zacket) = nullptr;
};
extern DebugServices debugServices;

// The console's one-line dump of a type.
void dumpOneType(int type);
