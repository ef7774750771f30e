// An aviary of the game server's player launches a flyer that attacks a
// piece of a client that is a separate process: the client follows the
// aviary and the flyer from their process data and both boards agree.
// The test process holds the game-server role (its own client logs in over
// the in-process link); the client is the test peer in its "client" mode,
// logged in over TCP on 127.0.0.1 and running game frames.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../peer/boardHash.h"
#include "../world/terrainFixture.h"
#include "core/Kernel.h"
#include "core/Player.h"
#include "core/ProcessData.h"
#include "core/money.h"
#include "core/template.h"
#include "display/music.h"
#include "net/serverboard.h"
#include "net/zacket/transceiver.h"
#include "net/zacket/zacket.h"
#include "net/zacket/ztrans.h"
#include "peerProcess.h"
#include "serverLinks.h"
#include "serverPeerTalk.h"
#include "shell/FullTime.h"
#include "shell/config.h"
#include "world/CanonDecoder.h"
#include "world/Damageable.h"
#include "world/GunProcess.h"
#include "world/aviary.h"
#include "world/flyer.h"
#include "world/worldTick.h"

namespace {

constexpr int HOST_SUB = 2111, PEER_SUB = 2112;

class FlyerProcessTest : public ServedBattleTest {
protected:
    void SetUp() override
    {
        TerrainTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(openGunBattle(HOST_SUB, PEER_SUB));
    }

    void TearDown() override
    {
        closeGunBattle();
        TerrainTest::TearDown();
    }

    bool pass() override { return realTimePass(frames); }

    bool frames = false;
};

TEST_F(FlyerProcessTest, ServerAviaryLaunchesAFlyerThatAttacksAClientPieceAndBothBoardsAgree)
{
    ASSERT_NO_FATAL_FAILURE(bothLogIn());
    // On the battle island: the client's outpost, and north of it a rain
    // aviary of the server's player; the flyer starts two cells above the
    // aviary, within its range of the outpost.
    createAtCommand("(121x 117) outpost # 2");
    int target = pieceAt(TYPE_OUTPOST, 2, 121, 117);
    ASSERT_NE(target, 0);
    int full = mainSquidAt(target)->hitPoints;
    ASSERT_GT(full, 0);
    ASSERT_TRUE(command("watch " + std::to_string(target),
                        [&] { return peerHitPoints(lines, target) == std::vector<int>{full}; }));
    ASSERT_TRUE(command("run", [&] { return peerSaw("running"); }));
    frames = true;
    createAtCommand("(121x 112) rainAviary # 1");
    int aviary = pieceAt(TYPE_RAIN_AVIARY, 1, 121, 112);
    ASSERT_NE(aviary, 0);
    ASSERT_NE(aviaryProcessOf(aviary), nullptr);

    // The aviary builds and launches; the flyer takes the outpost and hurts
    // it on both machines.
    int flyer = 0;
    ASSERT_TRUE(pump(
        [&] {
            flyer = squidAt(aviary)->getQ();
            FlyerProcess* p = flyer ? flyerProcessOf(flyer) : nullptr;
            return p && p->attacking && mainSquidAt(target)->hitPoints < full &&
                   peerHitPoints(lines, target).size() >= 2;
        },
        30.0))
        << peerLines("");
    FlyerProcess* p = flyerProcessOf(flyer);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getTargetSid(), target);
    EXPECT_EQ(p->getHomeSid(), aviary);
    EXPECT_TRUE(peerSaw("got 115"));
    EXPECT_TRUE(peerSaw("got 57"));
    EXPECT_TRUE(peerSaw("flyerprocess " + std::to_string(flyer) + " 0"));
    EXPECT_LT(peerHitPoints(lines, target).back(), full);

    // Once the flyer hovers at its attack point, the client's flyer is where
    // the server's is, with the same target and home.
    float lastX = -1, lastY = -1;
    int still = 0;
    ASSERT_TRUE(pump(
        [&] {
            MainSquid* m = mainSquidAt(flyer);
            still = m->x == lastX && m->y == lastY ? still + 1 : 0;
            lastX = m->x;
            lastY = m->y;
            return still > 30;
        },
        10.0));
    std::string f = std::to_string(flyer);
    ASSERT_TRUE(command("flyer " + f, [&] { return peerSaw("flyer " + f + " "); }));
    char mine[128];
    snprintf(mine, sizeof mine, "flyer %d 0 %d %d %.3f %.3f|", flyer, target, aviary, (double)squidAt(flyer)->x,
             (double)squidAt(flyer)->y);
    EXPECT_EQ(peerLines("flyer " + f + " "), mine);
    ASSERT_TRUE(command("aviary " + std::to_string(aviary), [&] { return peerSaw("aviary "); }));
    EXPECT_EQ(peerLines("aviary "), "aviary " + std::to_string(aviary) + " 5 0|");
    // And the same board.
    size_t hashes = countLines("hash ");
    ASSERT_TRUE(command("hash", [&] { return countLines("hash ") > hashes; }));
    EXPECT_EQ(lastLine("hash "), myHash());
}

}  // namespace
