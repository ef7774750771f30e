// The state of the running program that start-up leaves for everyone (its
// window, home directory and run flags), and the window and shell services
// the rest of the program uses.
#pragma once
#include <cstdint>
#include <string>

#include "platform/pwindow.h"

extern plat::Window* mainWindow;
extern char homeDirectory[261];
extern int firstInstance;
extern int windowedStart;
extern int startupParse;
extern int mainLoopRunning;
extern int appActive;
extern int moviesPlaying;
extern int introAvailable;
extern uint32_t registeredMessage;
extern int setupRunning;
// A mission runs (an assertion then holds the game clock while it stops).
extern int inMission;
// When the last present was due, in seconds of plat::monotonicSeconds().
extern double lastPresentTime;

void pumpMessages();
void setThreadPriorityLevel(int level);
int getThreadPriorityLevel();
void setWindowTitle(const char* text);
void noteMoviePlaying(int flag);
int isSetupRunning();
void broadcastSetupMessage();
int rootServerWindowExists();
int detectIntro();
// The help program and its file (buffers of 260 characters): 1 when both exist.
int getTechHelp(char* exe, char* file);
int techHelpAvailable();
int runTechHelp();
int fullScreenMarkerExists();
void createFullScreenMarker();
void deleteFullScreenMarker();
void traceWindowsError(int channel, const char* text);
// A file in the data subdirectory "d" of the home directory (the current
// directory while no home is set).
std::string homeDataPath(const char* name);
