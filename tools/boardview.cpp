// Board view: opens the game's window, pops a few hundred squids of the
// data set onto an island of isle pieces and lets the board renderer draw
// them (z-order, depth, shadows, player colours, selection marks), with a
// few of them walking so that the dirty rectangles are exercised.
//
//   boardview [--data DIR] [--count N] [--seconds S] [--gif OUT.gif]
#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/squid.h"
#include "display/ColorSort.h"
#include "display/Renderer.h"
#include "display/Screen.h"
#include "display/VFXDraw.h"
#include "display/colorTables.h"
#include "display/palette.h"
#include "net/state.h"
#include "platform/pvideo.h"
#include "platform/pwindow.h"
#include "shell/exceptions.h"
#include "tools/viewWindow.h"

int main(int argc, char** argv)
{
    std::string data = "d";
    int count = 300;
    double seconds = 5;
    const char* gifPath = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--data") && i + 1 < argc)
            data = argv[++i];
        else if (!strcmp(argv[i], "--count") && i + 1 < argc)
            count = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--seconds") && i + 1 < argc)
            seconds = atof(argv[++i]);
        else if (!strcmp(argv[i], "--gif") && i + 1 < argc)
            gifPath = argv[++i];
        else {
            fprintf(stderr, "usage: boardview [--data DIR] [--count N] [--seconds S] [--gif OUT.gif]\n");
            return 2;
        }
    }
    plat::Window* window = viewwindow::open("boardview", "Quellmar board view", data);
    if (!window)
        return 1;
    if (!viewwindow::loadTypes("boardview", data, false))
        return 1;
    initSquidWorld(NUM_SQUIDS);
    server = boss = 1;
    inBattleMode = 1;
    createRenderer();

    // Ground: isle pieces over the middle of the view.
    for (int y = 4; y < 40; ++y)
        for (int x = 3; x < 39; ++x)
            if ((x - 21) * (x - 21) + (y - 22) * (y - 22) * 2 < 330) {
                MainSquid* s = static_cast<MainSquid*>(createSquid(TYPE_ISLE, ALLOC_CLIENT));
                if (s)
                    s->popAt((float)x + 0.5f, (float)y + 0.5f, pfDONT_TRANSMIT);
            }
    std::vector<int> types;
    for (int t = FIRST_WORLD_TYPE; t < NUM_TYPES; ++t) {
        const VeltType& v = typeOf(t);
        if (v.shapeTable && v.numFrames > 0 && !(v.genus & (gISLAND | gBRIDGE | gBOMB)) && v.baseFrame < 0 &&
            v.footX <= 3 && v.footY <= 3)
            types.push_back(t);
    }
    std::vector<int> shadowTypes;
    for (int t : types)
        if (typeOf(t).typeFlags & TYPE_FLAG_SHADOW)
            shadowTypes.push_back(t);
    std::mt19937 rng(21);
    std::vector<MainSquid*> walkers;
    int shadows = 0;
    for (int i = 0; i < count; ++i) {
        // Every fourth one casts a shadow.
        int type = i % 4 == 0 && !shadowTypes.empty() ? shadowTypes[rng() % shadowTypes.size()]
                                                      : types[rng() % types.size()];
        MainSquid* s = static_cast<MainSquid*>(createSquid(type, ALLOC_CLIENT));
        if (!s)
            break;
        s->playerId = (uint8_t)(1 + rng() % 4);
        if (i % 12 == 0)
            s->displayFlags |= DF_SELECTED;
        s->setFrame((int)(rng() % (unsigned)s->getNumFrames()), 0);
        s->popAt(5.0f + (float)(rng() % 3200) / 100.0f, 6.0f + (float)(rng() % 3400) / 100.0f, pfDONT_TRANSMIT);
        shadows += (typeOf(type).typeFlags & TYPE_FLAG_SHADOW) != 0;
        if (i % 10 == 0)
            walkers.push_back(s);
    }
    printf("boardview: %d squids of %zu types, %d with shadows (", count, types.size(), shadows);
    for (int t : shadowTypes)
        printf(" %s", typeOf(t).name);
    printf(" )\n");

    requestFullRedraw();
    theRenderer->render();
    theRenderer->present();
    if (gifPath) {
        lockScreen();
        writeGifFile(gifPath, drawBits, 640, 480, drawPitch);
        unlockScreen();
    }
    uint32_t end = SDL_GetTicks() + uint32_t(seconds * 1000);
    bool quit = false;
    int frames = 0;
    while (!quit && int32_t(end - SDL_GetTicks()) > 0) {
        plat::Msg msg;
        while (plat::peekMessage(msg)) {
            if (msg.message == plat::WM_QUIT)
                quit = true;
            else
                plat::dispatchMessage(msg);
        }
        for (MainSquid* s : walkers) {
            float nx = s->x + 0.05f, ny = s->y;
            if (nx > 38.0f)
                nx = 5.0f;
            s->unpop(0);
            s->popAt(nx, ny, pfDONT_TRANSMIT);
        }
        theRenderer->render();
        theRenderer->present();
        ++frames;
        SDL_Delay(13);
    }
    printf("boardview: %d frames\n", frames);
    delete theRenderer;
    closeScreen();
    plat::destroyWindow(window);
    return 0;
}
