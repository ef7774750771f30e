#include "screens/UserInput.h"

#include "gumps/Gump.h"
#include "screens/commandTable.h"
#include "shell/InputQueue.h"
#include "shell/trace.h"

static int quitRequested = 0;
static unsigned char badges[255];

// The events of the frame go to the gumps; what no gump takes is left to
// the command chain, of which only quitting exists so far.
int processUserInput()
{
    int quit = quitRequested;
    quitRequested = 0;
    for (int n = 0; n < InputQueue::SLOTS; ++n) {
        InputEvent e = nextInputEvent(0);
        if (!e.code)
            break;
        if (ROOT_PARENT && Gump::dispatchInputEvent(e.code, e.param1, e.param2, 0))
            continue;
        if ((e.code & EVENT_COMMAND) && (e.code & 0xFFFF) == (Cmd::QuitApp & 0xFFFF))
            quit = 1;
    }
    return quit;
}

void requestQuit() { quitRequested = 1; }
void registerInputDotCommands() {}
void inputStartupHook() {}
void updateCursor() {}
void toggleChatInput() {}
void purgeArchivedForts() {}

void resetBadgeCounts()
{
    for (int i = 0; i < 28; ++i)
        badges[i] = 0;
}

int badgeCount(int key) { return key >= 0 && key < 255 ? badges[key] : 0; }

void setBadgeCount(int key, int count)
{
    QM_ASSERT(count >= 0 && count < 256);
    if (key >= 0 && key < 255 && count >= 0 && count < 256)
        badges[key] = (unsigned char)count;
}

BoardCoord viewBookmarks[10];
BoardCoord savedViews[5];
int metaRelayoutCount = 0;

void dumpSquids() {}
