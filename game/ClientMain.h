// Start-up, main loop and shut-down of the program.
#pragma once
#include <cstdint>
#include <string>

#include "platform/pwindow.h"
#include "shell/program.h"

// The whole run: start-up, main loop, shut-down; answers the exit code.
int clientMain(int argc, char** argv);
// The exit code of a start without a data set.
constexpr int NO_DATA_SET_EXIT = -2;
// Start-up from a command line: 1 to go on into the main loop, else the
// exit code.
int startUp(const std::string& commandLine);
// Start-up's zacket layer: the tables, the zacket types and every handler
// the program registers.
void registerGameZackets();
// Start-up's piece classes: damage, guns, geysers, fences, bombs, carriers,
// priests and altars, vortices.
void installPieceClasses();
// The program's arguments as one command line (joined by spaces).
std::string joinCommandLine(int argc, char** argv);
// Start-up's reading of the command line: "window" starts windowed (and
// leaves the line empty); anything else names the home directory, else the
// executable's directory is home.  False when no data set is found there
// (*searched then says where it was looked for).
bool takeCommandLine(std::string& commandLine, std::string* searched);
// One pass of the main loop: 0 when the loop ends (the exit code is then
// in *exitCode), else 1.
int mainLoopPass(int* exitCode);
// After the main loop: the last options are written, the trace flushed and
// the window freed.
void shutDown();
// The shortest time between presented frames (1 / "maxFPS").
double minFrameTime();

void presentFrame();
void paintLoadingPicture();
