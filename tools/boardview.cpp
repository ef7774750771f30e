// Board view: opens the game's window, pops a few hundred squids of the
// data set onto an island of isle pieces and lets the board renderer draw
// them (z-order, depth, shadows, player colours, selection marks), with a
// few of them walking so that the dirty rectangles are exercised.  With
// --work it shows carriers at work instead: a wind walker and a sun balloon
// of player 1 sent to a geyser, mining and carrying their nuggets to the
// temple (a wind vortex), on the game's own kernel and path processes; the
// picture is taken once the walker carries its first nugget.  With --fire a
// sun cannon of player 1 fires at an outpost of player 2 on the game's own
// gun and missile processes; the picture is taken while the shot is in
// flight.  With --defence the same cannon fires at the outpost through a
// fence shield of player 2's two sun fence posts, and a blast spell of
// player 2 goes off beside a walker of player 1; the picture is taken just
// after the blast.  With --flyers three rain flyers of player 1 take a
// factory of player 2 in formation on the game's own flyer processes, and a
// sun aviary of player 1 breeds its flyer; the picture is taken once all
// three hover in their places.
//
//   boardview [--data DIR] [--count N] [--seconds S] [--gif OUT.gif] [--work | --fire | --defence | --flyers]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/Kernel.h"
#include "core/Player.h"
#include "core/forms.h"
#include "core/money.h"
#include "core/path.h"
#include "core/spot.h"
#include "core/squid.h"
#include "display/ColorSort.h"
#include "display/Renderer.h"
#include "display/Screen.h"
#include "display/colorTables.h"
#include "display/palette.h"
#include "net/state.h"
#include "net/zacket/zacket.h"
#include "net/zacket/ztrans.h"
#include "platform/pvideo.h"
#include "platform/pwindow.h"
#include "shell/FullTime.h"
#include "shell/byteorder.h"
#include "shell/exceptions.h"
#include "tools/viewWindow.h"
#include "world/Damageable.h"
#include "world/Missile.h"
#include "world/bomb.h"
#include "world/fence.h"
#include "world/GunProcess.h"
#include "world/aviary.h"
#include "world/flyer.h"
#include "world/carrier.h"
#include "world/graph.h"
#include "world/islandList.h"
#include "world/nugget.h"
#include "world/unitOrders.h"

namespace {

// Carriers at work on one island; answers the process's exit code.
int showWork(double seconds, const char* gifPath)
{
    initForms();
    Kernel::reset();
    createPlayers();
    setMyPlayerId(1, 0);
    getPlayer(1)->flags = PF_LOGGED_IN | PF_EVER_LOGGED_IN;
    installGeysers();
    installCarriers();
    formServices.addMoney = [](int p, double amount) { setMoney(p, getMoney(p) + (float)amount); };
    graphsEnabled = 0;  // one island: the path finder asks the spot grid
    pathGraphAtHook = [](float x, float y) { return (spotAtPoint(x, y) & SPOT_ISLAND) ? 1 : 254; };
    pathCellsConnectHook = [](int a, int b, int) { return a && b ? 1 : 0; };
    // One island of the island list.
    islandList.reset();
    int isle = islandList.add(0, -1);
    if (isle == 0) {  // 0 stands for a tile of no island
        islandList.remove(0);
        isle = islandList.add(0, -1);
    }
    for (int y = 8; y < 34; ++y)
        for (int x = 3; x < 39; ++x) {
            MainSquid* s = static_cast<MainSquid*>(createSquid(TYPE_ISLE, ALLOC_PREDICTABLE));
            if (!s)
                continue;
            s->playerId = x < 20 ? 1 : 0;  // home ground, where a nugget is credited
            s->popAt((float)x, (float)y, pfFIRST_POP | pfDONT_TRANSMIT);
            s->setIslandId(isle);
        }
    islandList.setRect(isle, 3, 8, 38, 33);
    auto make = [](int type, float x, float y, int owner) {
        MainSquid* m = static_cast<MainSquid*>(createSquid(type, ALLOC_SERVER));
        m->playerId = (uint8_t)owner;
        m->hitPoints = (int16_t)m->getMaxHitPoints();
        m->setFrame(typeOf(type).defaultFrame, 0);
        m->popAt(x, y, pfFIRST_POP);
        return m;
    };
    // The temple binds the island (which joins the island list first) and
    // becomes player 1's drop-off.
    make(TYPE_WIND_VORTEX, 10, 24, 1);
    MainSquid* geyser = make(TYPE_GEYSER, 32, 16, 0);
    geyser->setQ(2000);
    MainSquid* walker = make(TYPE_WIND_WALKER, 14, 22, 1);
    MainSquid* balloon = make(TYPE_SUN_BALLOON, 18, 14, 1);
    for (MainSquid* m : {walker, balloon}) {
        uint8_t z[MOVE_UNIT_LENGTH];
        Zacket::initHeader(ZMoveUnit, MOVE_UNIT_LENGTH, 1, 0, z);
        put16(z + 4, (uint32_t)m->getSid());
        putFloat(z + 6, geyser->x);
        putFloat(z + 10, geyser->y);
        put32(z + 14, 0);
        handleMoveUnit(GAME_SERVER_ID, z, sizeof z);
    }
    requestFullRedraw();
    bool shot = false;
    double carrying = -1;
    int lastQ = geyser->getQ();
    viewwindow::keepUp(seconds, 15, [&] {
        frameGameTime += 1.0 / 60;
        frameRealTime += 1.0 / 60;
        Kernel::runAll();
        theRenderer->render();
        theRenderer->present();
        if (!geyser->isFree() && geyser->getQ() != lastQ) {
            lastQ = geyser->getQ();
            printf("boardview: geyser mined, %d left, player 1 holds %.0f\n", lastQ, getMoney(1));
        }
        if (carrying < 0 && findContained(walker->getSid(), CFF_CARGO, TYPE_NUGGET, 0))
            carrying = frameGameTime;
        if (!shot && carrying >= 0 && frameGameTime > carrying + 0.25) {
            shot = true;
            printf("boardview: walker at (%.1f, %.1f) carries a nugget; balloon at (%.1f, %.1f)\n", walker->x,
                   walker->y, balloon->x, balloon->y);
            if (gifPath)
                viewwindow::writeScreenGif(gifPath);
        }
        fflush(stdout);
    });
    printf("boardview: player 1 holds %.0f Vorm Power\n", getMoney(1));
    Kernel::killAll();
    return shot ? 0 : 1;
}

// A sun cannon firing at an outpost south of it; answers the exit code.
int showFire(double seconds, const char* gifPath)
{
    initForms();
    Kernel::reset();
    createPlayers();
    setMyPlayerId(1, 0);
    installGuns();
    for (int y = 8; y < 34; ++y)
        for (int x = 3; x < 39; ++x) {
            MainSquid* s = static_cast<MainSquid*>(createSquid(TYPE_ISLE, ALLOC_PREDICTABLE));
            if (s)
                s->popAt((float)x, (float)y, pfFIRST_POP | pfDONT_TRANSMIT);
        }
    auto make = [](int type, float x, float y, int owner) {
        MainSquid* m = static_cast<MainSquid*>(createSquid(type, ALLOC_SERVER));
        m->playerId = (uint8_t)owner;
        m->hitPoints = (int16_t)m->getMaxHitPoints();
        m->popAt(x, y, pfFIRST_POP);
        return m;
    };
    MainSquid* outpost = make(TYPE_OUTPOST, 21, 27, 2);
    MainSquid* cannon = make(TYPE_SUN_CANNON, 20, 19, 1);
    requestFullRedraw();
    bool shot = false;
    double launched = -1;
    int full = outpost->hitPoints;
    viewwindow::keepUp(seconds, 15, [&] {
        frameGameTime += 1.0 / 60;
        frameRealTime += 1.0 / 60;
        Kernel::runAll();
        theRenderer->render();
        theRenderer->present();
        int inFlight = 0;
        for (int c = 1; Kernel::findNextOfType(missileProcessType, c) >= 0;)
            ++inFlight;
        if (inFlight && launched < 0)
            launched = frameGameTime;
        // Halfway: the shot and its fiery tail between the barrel and the outpost.
        if (!shot && inFlight && frameGameTime >= launched + 0.15) {
            shot = true;
            GunProcess* gp = gunProcessOf(cannon->getSid());
            printf("boardview: cannon at (%.1f, %.1f) frame %d fires at the outpost (state %d), %d in flight\n",
                   cannon->x, cannon->y, cannon->frame, gp ? gp->getState() : -1, inFlight);
            if (gifPath)
                viewwindow::writeScreenGif(gifPath);
        }
        if (!outpost->isFree() && outpost->hitPoints != full) {
            printf("boardview: outpost at %d of %d hit points\n", outpost->hitPoints, full);
            full = outpost->hitPoints;
        }
        fflush(stdout);
    });
    Kernel::killAll();
    return shot ? 0 : 1;
}

// A shield between a cannon and its target, and a blast spell going off.
int showDefence(double seconds, const char* gifPath)
{
    initForms();
    Kernel::reset();
    createPlayers();
    setMyPlayerId(1, 0);
    installGuns();
    installFences();
    installBombs();
    for (int y = 8; y < 34; ++y)
        for (int x = 3; x < 39; ++x) {
            MainSquid* s = static_cast<MainSquid*>(createSquid(TYPE_ISLE, ALLOC_PREDICTABLE));
            if (s)
                s->popAt((float)x, (float)y, pfFIRST_POP | pfDONT_TRANSMIT);
        }
    auto make = [](int type, float x, float y, int owner) {
        MainSquid* m = static_cast<MainSquid*>(createSquid(type, ALLOC_SERVER));
        m->playerId = (uint8_t)owner;
        m->hitPoints = (int16_t)m->getMaxHitPoints();
        m->popAt(x, y, pfFIRST_POP);
        return m;
    };
    MainSquid* outpost = make(TYPE_OUTPOST, 21, 27, 2);
    make(TYPE_SUN_FENCE, 18, 23, 2);
    make(TYPE_SUN_FENCE, 23, 23, 2);
    MainSquid* cannon = make(TYPE_SUN_CANNON, 20, 16, 1);
    MainSquid* victim = make(TYPE_SUN_WALKER, 31.5f, 20.5f, 1);
    int shields = 0;
    for (int sid = 1; sid < numSquids; ++sid)
        shields += !squidAt(sid)->isFree() && squidAt(sid)->getType() == TYPE_FENCE_SHIELD;
    int bomb = placeBomb(TYPE_BOMB_EXPLODE_MEDIUM, 31, 21, 2, 0);
    printf("boardview: %d shield segments between the posts; bomb %d fused\n", shields, bomb);
    requestFullRedraw();
    bool shot = false;
    double blast = -1;
    int stopped = 0, missiles = 0, full = outpost->hitPoints;
    std::vector<const BaseProcess*> seen;
    viewwindow::keepUp(seconds, 15, [&] {
        frameGameTime += 1.0 / 60;
        frameRealTime += 1.0 / 60;
        Kernel::runAll();
        theRenderer->render();
        theRenderer->present();
        for (int c = 1;;) {
            int pid = Kernel::findNextOfType(missileProcessType, c);
            if (pid < 0)
                break;
            const Missile* m = static_cast<const Missile*>(Kernel::getProcess(pid));
            if (std::find(seen.begin(), seen.end(), m) == seen.end()) {
                seen.push_back(m);
                ++missiles;
                stopped += m->stopped;
            }
        }
        if (blast < 0 && squidAt(bomb)->isFree())
            blast = frameGameTime;
        if (!shot && blast >= 0 && frameGameTime >= blast + 0.1) {
            shot = true;
            printf("boardview: the blast at (31, 21); walker at %d hit points; %d shots, %d stopped by the shield; "
                   "outpost at %d of %d\n",
                   victim->isFree() ? 0 : (int)victim->hitPoints, missiles, stopped, outpost->hitPoints, full);
            if (gifPath)
                viewwindow::writeScreenGif(gifPath);
        }
        fflush(stdout);
    });
    printf("boardview: %d shots, %d stopped, outpost at %d of %d, cannon frame %d\n", missiles, stopped,
           outpost->isFree() ? 0 : (int)outpost->hitPoints, full, cannon->frame);
    Kernel::killAll();
    return shot ? 0 : 1;
}

// Flyers in formation over a factory; answers the process's exit code.
int showFlyers(double seconds, const char* gifPath)
{
    initForms();
    Kernel::reset();
    createPlayers();
    setMyPlayerId(1, 0);
    for (int y = 8; y < 34; ++y)
        for (int x = 3; x < 39; ++x) {
            MainSquid* s = static_cast<MainSquid*>(createSquid(TYPE_ISLE, ALLOC_PREDICTABLE));
            if (s)
                s->popAt((float)x, (float)y, pfFIRST_POP | pfDONT_TRANSMIT);
        }
    auto make = [](int type, float x, float y, int owner) {
        MainSquid* m = static_cast<MainSquid*>(createSquid(type, ALLOC_SERVER));
        m->playerId = (uint8_t)owner;
        m->hitPoints = (int16_t)m->getMaxHitPoints();
        m->popAt(x, y, pfFIRST_POP);
        return m;
    };
    MainSquid* factory = make(TYPE_SUN_FACTORY, 22, 26, 2);
    make(TYPE_SUN_AVIARY, 10, 30, 1);
    MainSquid* flyers[3] = {make(TYPE_RAIN_FLYER, 18, 20, 1), make(TYPE_RAIN_FLYER, 25, 20, 1),
                            make(TYPE_RAIN_FLYER, 20, 30, 1)};
    requestFullRedraw();
    bool shot = false;
    double settledFrom = -1;
    viewwindow::keepUp(seconds, 15, [&] {
        frameGameTime += 1.0 / 60;
        frameRealTime += 1.0 / 60;
        ++frameCounter;
        Kernel::runAll();
        theRenderer->render();
        theRenderer->present();
        int attacking = 0;
        for (MainSquid* f : flyers) {
            FlyerProcess* p = flyerProcessOf(f->getSid());
            attacking += p && p->attacking && p->getTargetSid() == factory->getSid();
        }
        if (attacking == 3 && settledFrom < 0)
            settledFrom = frameGameTime;
        // Half a second after all three attack they hover in their places.
        if (!shot && attacking == 3 && frameGameTime >= settledFrom + 0.5) {
            shot = true;
            for (MainSquid* f : flyers)
                printf("boardview: flyer %d at (%.2f, %.2f) place %d of the formation\n", f->getSid(), f->x, f->y,
                       formationIndex(factory->getSid(), f->getSid()));
            printf("boardview: factory at %d of %d hit points\n", factory->hitPoints, factory->getMaxHitPoints());
            if (gifPath)
                viewwindow::writeScreenGif(gifPath);
        }
        fflush(stdout);
    });
    Kernel::killAll();
    return shot ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    viewwindow::Options o;
    int count = 300;
    bool work = false, fire = false, defence = false, flyers = false;
    for (int i = 1; i < argc; ++i) {
        if (viewwindow::takeOption(argc, argv, i, o))
            continue;
        if (!strcmp(argv[i], "--count") && i + 1 < argc)
            count = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--work"))
            work = true;
        else if (!strcmp(argv[i], "--fire"))
            fire = true;
        else if (!strcmp(argv[i], "--defence"))
            defence = true;
        else if (!strcmp(argv[i], "--flyers"))
            flyers = true;
        else {
            fprintf(stderr, "usage: boardview [--data DIR] [--count N] [--seconds S] [--gif OUT.gif] "
                            "[--work | --fire | --defence | --flyers]\n");
            return 2;
        }
    }
    const std::string& data = o.data;
    plat::Window* window = viewwindow::open("boardview", "Quellmar board view", data);
    if (!window)
        return 1;
    installDamageable();  // the piece classes, carriers among them
    if (!viewwindow::loadTypes("boardview", data, false))
        return 1;
    initSquidWorld(NUM_SQUIDS);
    server = boss = 1;
    inBattleMode = 1;
    createRenderer();
    if (work || fire || defence || flyers) {
        int code = work      ? showWork(o.seconds, o.gifPath)
                   : fire    ? showFire(o.seconds, o.gifPath)
                   : defence ? showDefence(o.seconds, o.gifPath)
                             : showFlyers(o.seconds, o.gifPath);
        viewwindow::close(window);
        return code;
    }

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

    viewwindow::drawPicture(o.gifPath);
    int frames = 0;
    viewwindow::keepUp(o.seconds, 13, [&] {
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
    });
    printf("boardview: %d frames\n", frames);
    viewwindow::close(window);
    return 0;
}
