#include "screens/UserInput.h"

#include "shell/trace.h"

static int quitRequested = 0;
static unsigned char badges[255];

int processUserInput()
{
    int quit = quitRequested;
    quitRequested = 0;
    return quit;
}

void requestQuit() { quitRequested = 1; }
void registerInputDotCommands() {}
void inputStartupHook() {}
void updateCursor() {}
void updateMinimap() {}
void toggleChatInput() {}
void combatGumpInit() {}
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

void initUberGump() {}

BoardCoord viewBookmarks[10];
BoardCoord savedViews[5];
int metaRelayoutCount = 0;

void refreshVormPowerDisplay() {}
void dumpSquids() {}
