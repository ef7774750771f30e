/*
 * Defines the window, start-up and main-loop state declared extern in its header, beside an entry
 * point that only traces and returns 0.
 */
#include "shell/ClientMain.h"

#include "shell/trace.h"

plat::Window* mainWindow = nullptr;
char homeDirectory[261];
int firstInstance = 0;
int windowedStart = 0;
int startupParse = 0;
int mainLoopRunning = 0;
int appActive = 0;
int moviesPlaying = 0;
int introAvailable = 0;
uint32_t registeredMessage = 0;
int setupRunning = 0;
double lastPresentTime = 0;

int clientMain(int, char**)
{
    trace(TRACE_GENERAL, "init window\n");
    return 0;
}
