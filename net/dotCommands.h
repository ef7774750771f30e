// Dot commands: a line typed into the chat command line that starts with a
// dot and a registered name runs that command; several follow each other
// separated by ';'.  Anything else is said as chat by the built-in default
// command "say".
#pragma once

constexpr int MAX_DOT_COMMANDS = 64;
constexpr int DOT_COMMAND_NAME_LEN = 32;  // 31 characters and the end
constexpr int DOT_ARGUMENT_LEN = 127;

// Runs a command with its argument text; 0 means success.
using DotCommandHandler = int (*)(const char* argument);

// 1, or 0 when the table is full (the name is cut to 31 characters).
int registerDotCommand(const char* name, DotCommandHandler handler);
// The index of a command (names compare ignoring case), or -1.
int findDotCommand(const char* name);
// Runs the commands of a line, the rest said as chat; always 1.
int runDotCommands(const char* text);
// The number of registered commands ("say" included).
int dotCommandCount();
// Tests only: back to "say" alone.
void resetDotCommandsForTest();
