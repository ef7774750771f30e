#include "screens/UserInput.h"

#include "core/VeltType.h"
#include "gumps/FrameGump.h"
#include "gumps/Gump.h"
#include "gumps/MenuGump.h"
#include "platform/pinput.h"
#include "screens/commandTable.h"
#include "shell/FullTime.h"
#include "shell/InputQueue.h"
#include "shell/trace.h"

static int quitRequested = 0;
static unsigned char badges[255];

// Where the pointer last came to rest, since when, and whether the gump
// under it has shown its look text there.
static int restX = -1, restY = -1;
static double restSince = 0;
static int lookShown = 0;

static constexpr double LOOK_REST_SECONDS = 0.5;

static void lookAtRestingPointer(int x, int y)
{
    double now = FullTime::realTime();
    if (x != restX || y != restY) {
        restX = x;
        restY = y;
        restSince = now;
        lookShown = 0;
        return;
    }
    if (lookShown || FullTime::elapsed(now, restSince) <= LOOK_REST_SECONDS || !noMenuOpen())
        return;
    lookShown = 1;
    if (Gump* g = Gump::gumpAt(x, y, GF_LOOK_TEXT))
        g->showLookMessage(0, x, y);
}

static bool isPress(uint32_t code)
{
    uint32_t c = code & EVENT_CODE_MASK;
    return !(code & (EVENT_RELEASE | EVENT_COMMAND)) && (c == EVENT_LEFT_BUTTON || c == EVENT_RIGHT_BUTTON);
}

// The events of the frame go to the gumps; what no gump takes is left to
// the command chain, of which only quitting exists so far.  Every frame the
// gumps hear where the pointer is, and a pointer at rest shows the look text
// of the gump under it.
int processUserInput()
{
    int x = 0, y = 0;
    plat::pointerInClient(&x, &y);
    if (ROOT_PARENT) {
        Gump::broadcastMouseMove(0, x, y);
        lookAtRestingPointer(x, y);
    }
    int quit = quitRequested;
    quitRequested = 0;
    for (int n = 0; n < InputQueue::SLOTS; ++n) {
        InputEvent e = nextInputEvent(0);
        if (!e.code)
            break;
        if (ROOT_PARENT && Gump::dispatchInputEvent(e.code, e.param1, e.param2, 0))
            continue;
        // A click that no gump took closes the exclusive popups.
        if (ROOT_PARENT && isPress(e.code))
            Gump::killExclusive();
        if ((e.code & EVENT_COMMAND) && (e.code & 0xFFFF) == (Cmd::QuitApp & 0xFFFF))
            quit = 1;
    }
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

// The root screen's frame texture: the "fortGump" type, panel frame 0.
void initUberGump()
{
    defaultTextureType = TYPE_FORT_GUMP;
    defaultTextureFrame = 0;
}

BoardCoord viewBookmarks[10];
BoardCoord savedViews[5];
int metaRelayoutCount = 0;

void refreshVormPowerDisplay() {}
void dumpSquids() {}
