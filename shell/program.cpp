/*
 * Holds the process-wide run state as plain globals that start null, zero or empty, and wraps the
 * platform layer in small window, message and thread services. The help functions share one
 * lookup, which turns two configuration keys into file paths and fails unless both resolve. The
 * full-screen functions share one marker file, whose existence alone is the state.
 */
#include "shell/program.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/pmessages.h"
#include "platform/psystem.h"
#include "platform/pwindow.h"
#include "shell/BaseFile.h"
#include "shell/ConfigInterface.h"
#include "shell/options.h"
#include "shell/trace.h"
#include "shell/winUtil.h"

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
int inMission = 0;
double lastPresentTime = 0;
int passedDiags = 0;

static const char* const FULLSCREEN_MARKER = "fullscreenStateFile.dat";

// ---------------------------------------------------------------------------
// Services of the module

void pumpMessages()
{
    plat::Msg msg;
    while (plat::peekMessage(msg)) {
        // A quit message ends the process here with its wParam as exit code, so callers must not
        // count on control coming back.
        if (msg.message == plat::WM_QUIT)
            exit((int)(intptr_t)msg.wParam);
        plat::dispatchMessage(msg);
    }
}

void setThreadPriorityLevel(int level) { plat::setThreadPriority(level == 1 || level == 2 ? level : 0); }

int getThreadPriorityLevel() { return plat::getThreadPriority(); }

void setWindowTitle(const char* text)
{
    if (!mainWindow || !text)
        return;
    plat::setWindowTitle(mainWindow, text);
}

// A count rather than a switch: each nonzero call needs a matching zero call, or moviesPlaying
// never returns to 0.
void noteMoviePlaying(int flag) { moviesPlaying += flag ? 1 : -1; }

int isSetupRunning() { return setupRunning; }

void broadcastSetupMessage() { plat::broadcastRegisteredMessage(registeredMessage, 0, 0x400); }

// Tests whether the named instance lock is held; no window is looked up.
int rootServerWindowExists() { return plat::instanceLockHeld("Quellmar Root Server") ? 1 : 0; }

// A file in the data subdirectory "d" of the home directory.
std::string homeDataPath(const char* name)
{
    std::string dir = homeDirectory[0] ? homeDirectory : ".";
    // The "." fallback keeps dir non-empty, which back() requires. "/home/q" and "x.dat" give
    // "/home/q/d/x.dat"; a home already ending in a slash gets no second one.
    if (dir.back() != '/' && dir.back() != '\\')
        dir += '/';
    return dir + "d/" + name;
}

int detectIntro()
{
    char name[512] = "";
    introAvailable = configString("introMovie", name) && name[0] && whereIsFile(name) != FILE_MISSING ? 1 : 0;
    return introAvailable;
}

int getTechHelp(char* exe, char* file)
{
    QM_ASSERT(exe != NULL);
    QM_ASSERT(file != NULL);
    if (!exe || !file)
        return 0;
    // Both buffers are emptied first, so after a failed lookup they hold empty strings, not
    // leftovers.
    exe[0] = file[0] = 0;
    char exeKey[512] = "", fileKey[512] = "";
    if (!configString("techHelpExe", exeKey) || !exeKey[0] || !configString("techHelpFile", fileKey) || !fileKey[0])
        return 0;
    const char* exePath = locateFile(exeKey);
    const char* filePath = exePath ? locateFile(fileKey) : nullptr;
    if (!exePath || !filePath)
        return 0;
    // The limit of 260 counts the terminating NUL, so a longer path is cut to 259 characters.
    snprintf(exe, 260, "%s", exePath);
    snprintf(file, 260, "%s", filePath);
    return 1;
}

int runTechHelp()
{
    char exe[260], file[260];
    if (!getTechHelp(exe, file))
        return 0;
    runProgram(exe, file);
    return 1;
}

int techHelpAvailable()
{
    char exe[260], file[260];
    return getTechHelp(exe, file);
}

int fullScreenMarkerExists() { return fileExists(FULLSCREEN_MARKER); }

void createFullScreenMarker()
{
    if (FILE* f = fopen(FULLSCREEN_MARKER, "wb"))
        fclose(f);
}

void deleteFullScreenMarker() { remove(FULLSCREEN_MARKER); }

void traceWindowsError(int channel, const char* text)
{
    // The reason comes from errno, so call this before another library call can overwrite it.
    trace(channel, "Windows Error in %s: \"%s\"\n", text ? text : "", strerror(errno));
}

