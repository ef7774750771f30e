// Root screen view: builds the root screen in fort mode over the data set
// (edge bars, the production window with its Vorm Power display, bridge and
// teleport grids, the minimap and chat panels) above a small island, draws
// it and keeps the window up for a while so that it can be photographed.
//
//   rootscreen [--data DIR] [--seconds S] [--gif OUT.gif]
#include <cstdio>
#include <string>

#include "core/Player.h"
#include "core/deck.h"
#include "core/forms.h"
#include "core/money.h"
#include "core/squid.h"
#include "display/Font.h"
#include "display/Renderer.h"
#include "display/Screen.h"
#include "gumps/Gump.h"
#include "gumps/LookMessage.h"
#include "gumps/Markup.h"
#include "gumps/MenuGump.h"
#include "net/state.h"
#include "platform/pvideo.h"
#include "platform/pwindow.h"
#include "screens/CombatGump.h"
#include "screens/commandTable.h"
#include "screens/ubergump.h"
#include "shell/ConfigInterface.h"
#include "shell/FullTime.h"
#include "shell/options.h"
#include "tools/viewWindow.h"
#include "world/Mana.h"

int main(int argc, char** argv)
{
    viewwindow::Options o;
    for (int i = 1; i < argc; ++i)
        if (!viewwindow::takeOption(argc, argv, i, o)) {
            fprintf(stderr, "usage: rootscreen [--data DIR] [--seconds S] [--gif OUT.gif]\n");
            return 2;
        }
    const std::string& data = o.data;
    loadConfiguration(interpretOptions, "", 10, 62);
    plat::Window* window = viewwindow::open("rootscreen", "Quellmar root screen", data);
    if (!window)
        return 1;
    initFonts();
    if (!viewwindow::loadTypes("rootscreen", data, true))
        return 1;
    initManaTables();
    initSquidWorld(NUM_SQUIDS);
    FullTime::calibrate();
    FullTime::frameStep();

    // A fort of the local player 1 after GetFullDeck: no producers needed.
    server = boss = 1;
    inFortMode = noProducerNeeded = 1;
    createPlayers();
    installDeckServices();
    setMyPlayerId(1, 1);
    playerIdKnown = 1;
    createPlayerSquid(1);
    setMoney(1, 2340);
    createRenderer();
    for (int y = 4; y < 40; ++y)
        for (int x = 3; x < 39; ++x)
            if ((x - 24) * (x - 24) + (y - 20) * (y - 20) * 2 < 300) {
                MainSquid* s = static_cast<MainSquid*>(createSquid(TYPE_ISLE, ALLOC_CLIENT));
                if (s)
                    s->popAt((float)x + 0.5f, (float)y + 0.5f, pfDONT_TRANSMIT);
            }

    initGumpTables();
    initMarkupPatterns();
    initMenus();
    initUberGump();
    combatGumpInit();
    // A deck of a few pieces, as a young fort has.
    fullDeck = 1;
    Deck* deck = myDeck();
    const int pieces[] = {TYPE_SUN_ARCHER, TYPE_WIND_BATTERY, TYPE_RAIN_CANNON, TYPE_SUN_FACTORY,
                          TYPE_THUNDER_BLOCKER, TYPE_SUN_WALKER};
    for (int t : pieces)
        deck->addEntryFull(t, 3, 1, 255);
    Gump::dispatchInputEvent(Cmd::ModeChange, 1, 0, 1);
    // A second of bridges, then the grids settle.
    noBridgeWait = 1;
    for (int i = 0; i < 8; ++i) {
        FullTime::frameStep();
        Gump::runIdleGumps();
        Gump::flushKillList();
    }
    noBridgeWait = 0;
    printf("rootscreen: play area %d,%d-%d,%d; production window at %.0f,%.0f %.0fx%.0f\n", playArea.left,
           playArea.top, playArea.right, playArea.bottom, theProductionWindow->x, theProductionWindow->y,
           theProductionWindow->width, theProductionWindow->height);
    MoneyGump* m = theProductionWindow->money;
    GumpRect mr = m->screenRect();
    printf("rootscreen: Vorm Power shows %d at %d,%d-%d,%d depth %d (header %d)\n", m->shownValue, mr.x1, mr.y1,
           mr.x2, mr.y2, m->depth, theProductionWindow->header->depth);
    printf("rootscreen: %d bridges, %d teleport pieces\n", countContained(myPlayerSid(), CFF_BRIDGE_SUPPLY, 0),
           countContained(myPlayerSid(), CFF_TELEPORT, 0));

    viewwindow::drawPicture(o.gifPath);
    viewwindow::keepUp(o.seconds, 30, [] {
        FullTime::frameStep();
        Gump::runIdleGumps();
        Gump::flushKillList();
        theRenderer->render();
        theRenderer->present();
    });
    freeAllGumps();
    viewwindow::close(window);
    return 0;
}
