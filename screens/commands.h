// The command chain of the input pass: the commands it handles itself, the
// checked text parameters of commands, and the console commands of the
// input module.
#pragma once
#include <cstdint>

#include "screens/commandTable.h"
#include "shell/InputQueue.h"

// The only parameter with which QuitApp is accepted.
constexpr intptr_t SECRET_QUIT_PARAM = 0x51554954;  // "QUIT"

// Set in the event word of a command that a page or menu of another machine
// posted: such a command never reaches a squid or the command chain.
constexpr uint32_t COMMAND_FROM_OTHER_MACHINE = 0x800000;
void postCommandFromOtherMachine(uint32_t commandId, intptr_t param1, intptr_t param2);

// A text parameter: pointer-sized, and only ever read after it was checked.
// commandText answers the text of a parameter that carries one (a temporary
// string or a kept command text), and null for anything else: a number is
// never dereferenced.
const char* commandText(intptr_t parameter);
// Posts a command whose second parameter is a copy of the text.
void postTextCommand(uint32_t commandId, intptr_t param1, const char* text);
// A copy of the text as a command parameter (a temporary string).
intptr_t textParameter(const char* text);

// Stall sleeps its parameter in seconds, never longer than the limit: a
// page or menu cannot freeze the frame loop for long, and the product never
// wraps.
constexpr intptr_t STALL_LIMIT_SECONDS = 10;
uint32_t stallMilliseconds(intptr_t seconds);

// Results of the command chain.
enum { CHAIN_PASSED = 0, CHAIN_HANDLED = 1, CHAIN_QUIT = 2 };
// One event through the chain.
int dispatchCommand(const InputEvent& e);
// Whether the chain has a handler for a command word (tests and the report
// of unhandled commands).
bool chainHandles(uint32_t commandWord);

// Console commands of the input module (their arguments as typed).
int dotFlash(const char* argument);
int dotDesc(const char* argument);
int dotCheatorama(const char* argument);

