// Start-up, main loop and shut-down, and the window and shell services
// that the rest of the program uses.
#pragma once
#include <cstdint>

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
extern double lastPresentTime;

// The whole run: start-up, main loop, shut-down; answers the exit code.
int clientMain(int argc, char** argv);

void pumpMessages();
void setThreadPriorityLevel(int level);
int getThreadPriorityLevel();
void setWindowTitle(const char* text);
void noteMoviePlaying(int flag);
int isSetupRunning();
void broadcastSetupMessage();
int rootServerWindowExists();
int detectIntro();
int fullScreenMarkerExists();
void createFullScreenMarker();
void deleteFullScreenMarker();
void traceWindowsError(int channel, const char* text);
void presentFrame();
void paintLoadingPicture();
