// Dialog view: opens the game's window and shows a page dialog with a
// styled body, an embedded menu and three buttons, drawn by the renderer
// with the data set's fonts, palette and frame art, and two status notices;
// optionally writes it as a GIF picture.
//
//   dialogshot [--data DIR] [--seconds S] [--gif OUT.gif] [--page TEXT]
#include <cstdio>
#include <cstring>
#include <string>

#include "core/VeltType.h"
#include "core/squid.h"
#include "display/Font.h"
#include "display/Renderer.h"
#include "display/Screen.h"
#include "gumps/FrameGump.h"
#include "gumps/Gump.h"
#include "gumps/Markup.h"
#include "gumps/MenuGump.h"
#include "platform/pvideo.h"
#include "platform/pwindow.h"
#include "tools/viewWindow.h"
#include "screens/ui.h"
#include "screens/ubergump.h"
#include "shell/config.h"
#include "shell/exceptions.h"

namespace {

const char* samplePage =
    "<h3>The caravan has arrived</h3>Three wagons wait at the gate of your fort. "
    "Choose which load to take in <b>first</b>, then decide what becomes of the rest."
    "$Menu=Timber for the bridges,DoNothing,1 $Menu=Stone for the walls,DoNothing,2 "
    "$Menu=Crystals for the altar,DoNothing,3 "
    "$Button=Unload all,DoNothing,1 $Button=Store,DoNothing,2 $ButtonInstant=Send away,DoNothing,3";

}  // namespace

int main(int argc, char** argv)
{
    viewwindow::Options o;
    o.seconds = 3;
    const char* page = samplePage;
    for (int i = 1; i < argc; ++i) {
        if (viewwindow::takeOption(argc, argv, i, o))
            continue;
        if (!strcmp(argv[i], "--page") && i + 1 < argc)
            page = argv[++i];
        else {
            fprintf(stderr, "usage: dialogshot [--data DIR] [--seconds S] [--gif OUT.gif] [--page TEXT]\n");
            return 2;
        }
    }
    theConfiguration.appendText("OkButton = \"$Button=OK,DoNothing,0\"");
    const std::string& data = o.data;
    plat::Window* window = viewwindow::open("dialogshot", "Quellmar dialog view", data);
    if (!window)
        return 1;
    initFonts();
    if (!viewwindow::loadTypes("dialogshot", data, false))
        return 1;
    initSquidWorld(NUM_SQUIDS);
    createRenderer();

    initGumps();
    initMarkupPatterns();
    initMenus();
    defaultTextureType = findTypeNum("fortGump");
    defaultTextureFrame = 0;
    playAreaRect = PlayArea{0, 0, 640, 480, 0, 0, 640, 480};

    // Two status notices in the top right corner as well.
    setStatusNotice(NOTICE_GAME_PAUSED, 0, 1, 0);
    setStatusNotice(NOTICE_GAME_STARTED, 0, 1, 0);
    int serial = showDialog(page, 0, 0);
    Gump* g = Gump::bySerial(serial);
    printf("dialogshot: dialog %d", serial);
    if (g)
        printf(" at %d,%d size %dx%d", (int)g->x, (int)g->y, (int)g->width, (int)g->height);
    printf("\n");

    viewwindow::drawPicture(o.gifPath);
    viewwindow::keepUp(o.seconds, 15, [] {
        Gump::flushKillList();
        Gump::runIdleGumps();
        theRenderer->render();
        theRenderer->present();
    });
    freeAllGumps();
    viewwindow::close(window);
    return 0;
}
