// Small islands with real surface graphs, two players in a battle, the
// carrier classes and their services, and a fake clock the kernel runs on.
#pragma once
#include <string>
#include <vector>

#include "battleWorldFixture.h"
#include "core/SquidFinder.h"
#include "core/pathprocess.h"
#include "groundFixture.h"
#include "net/zacket/zacket.h"
#include "net/zacket/ztrans.h"
#include "screens/UserInput.h"
#include "shell/byteorder.h"
#include "world/carrier.h"
#include "world/carrierWork.h"
#include "world/nugget.h"
#include "world/unitOrders.h"
#include "world/vortex.h"

class CarrierWorldTest : public BattleWorldTest<GroundTest> {
protected:
    void SetUp() override
    {
        BattleWorldTest::SetUp();
        resetGeyserState();
        resetCarriers();
        savedInput = inputServices;
        savedForms = formServices;
        formServices.addMoney = [](int p, double amount) { setMoney(p, getMoney(p) + (float)amount); };

        defineWalker(TYPE_WIND_WALKER, &squidFactory<Carrier>);
        defineWalker(TYPE_RAIN_WALKER, &squidFactory<RainWalker>);
        VeltType& balloon = defineType(TYPE_SUN_BALLOON, gBALLOON, 1, 1);
        balloon.factory = &squidFactory<Balloon>;
        balloon.speed = 4.0f;
        balloon.turningSpeed = 360.0f;
        VeltType& geyser = defineType(TYPE_GEYSER, gGEYSER, 3, 3);
        geyser.factory = &Geyser::create;
        geyser.cost = 90;
        defineType(TYPE_NUGGET, gNUGGET, 1, 1).cost = 30;
        defineType(TYPE_WIND_VORTEX, gVORTEX, 3, 3).factory = &createWindVortex;
        defineType(TYPE_EMPTY_GEYSER, 0, 1, 1).factory = &squidFactory<Damageable>;
        defineType(TYPE_BURIED, gBURIED, 1, 1);
        // A priest turns as it walks, as every walker of the data set does.
        getType(TYPE_PRIEST)->turningSpeed = 360.0f;
        installCarriers();
    }
    void clearOwnState() override
    {
        resetGeyserState();
        resetCarriers();
        resetVortices();
        pathWorld = PathWorldServices();
        inputServices = savedInput;
        formServices = savedForms;
        inFortMode = 0;
    }

    static void defineWalker(int type, TypeFactory factory)
    {
        VeltType& t = defineType(type, gWALKER, 1, 1);
        t.factory = factory;
        t.speed = 4.0f;
        t.turningSpeed = 360.0f;
        t.numFrames = 40;
    }

    // A rectangle of island tiles with the connectors of a solid island.
    static void island(int x0, int y0, int w, int h, int owner = 0)
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int m = (y > 0 ? 1 : 0) | (x < w - 1 ? 2 : 0) | (y < h - 1 ? 4 : 0) | (x > 0 ? 8 : 0);
                put(TYPE_ISLE, x0 + x, y0 + y, connectivityLetter(m), 'P', owner);
            }
    }

    // Island tiles where the map has '#' (no owner) or 'H' (the owner's),
    // each open toward its neighbours.
    static void islandFromMap(int x0, int y0, const std::vector<std::string>& rows, int owner)
    {
        auto at = [&](int x, int y) {
            return y >= 0 && y < (int)rows.size() && x >= 0 && x < (int)rows[y].size() &&
                   (rows[y][x] == '#' || rows[y][x] == 'H');
        };
        for (int y = 0; y < (int)rows.size(); ++y)
            for (int x = 0; x < (int)rows[y].size(); ++x)
                if (at(x, y)) {
                    int m = (at(x, y - 1) ? 1 : 0) | (at(x + 1, y) ? 2 : 0) | (at(x, y + 1) ? 4 : 0) |
                            (at(x - 1, y) ? 8 : 0);
                    put(TYPE_ISLE, x0 + x, y0 + y, connectivityLetter(m), 'P', rows[y][x] == 'H' ? owner : 0);
                }
    }

    static MainSquid* make(int type, float x, float y, int owner, int q = 0)
    {
        return makeSquid(type, x, y, owner, q, true);
    }
    static Carrier* makeCarrier(int type, float x, float y, int owner)
    {
        return static_cast<Carrier*>(make(type, x, y, owner));
    }
    // A priest of the player, wounded below half: capturable.
    static MainSquid* woundedPriest(float x, float y, int owner)
    {
        duringLoad = 1;
        MainSquid* p = make(TYPE_PRIEST, x, y, owner, owner);
        duringLoad = 0;
        p->hitPoints = 10;
        return p;
    }
    // The owner's vortex: it binds the island under it (which joins the
    // island list first) and becomes the owner's temple.
    // Tiles that no island holds yet start from id 0, as the flood fill
    // expects after the terrain builder.
    static int temple(float x, float y, int owner)
    {
        for (int sid = 1; sid < numSquids; ++sid) {
            Squid* s = squidAt(sid);
            if (!s->isFree() && s->typeNum == TYPE_ISLE && s->getIslandId() == NO_ISLAND)
                s->setIslandId(0);
        }
        islandList.floodFillIslands();
        int sid = make(TYPE_WIND_VORTEX, x, y, owner)->getSid();
        EXPECT_EQ(getPlayer(owner)->firstTempleSid, sid);
        return sid;
    }

    static std::vector<uint8_t> moveZacket(int sid, float x, float y, int flag = 0)
    {
        std::vector<uint8_t> z(MOVE_UNIT_LENGTH, 0);
        Zacket::initHeader(ZMoveUnit, MOVE_UNIT_LENGTH, 1, 0, z.data());
        put16(z.data() + 4, (uint32_t)sid);
        putFloat(z.data() + 6, x);
        putFloat(z.data() + 10, y);
        put32(z.data() + 14, (uint32_t)flag);
        return z;
    }
    static void order(int sid, float x, float y)
    {
        std::vector<uint8_t> z = moveZacket(sid, x, y);
        handleMoveUnit(GAME_SERVER_ID, z.data(), z.size());
    }
    static bool walking(int sid) { return hasPathProcess(sid) != 0; }

    InputServices savedInput;
    FormServices savedForms;
};
