// Spells and shields between two processes: a bomb the client's carrier
// drops on the game server's piece goes off with the same effect on both
// boards, and a shot a shield stops is stopped on both.  The test process
// holds the game-server role (its own client logs in over the in-process
// link); the client is the test peer in its "client" mode, logged in over
// TCP on 127.0.0.1 and running game frames.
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
#include "world/Missile.h"
#include "world/bomb.h"
#include "world/carrier.h"
#include "world/construction.h"
#include "world/fence.h"
#include "core/forms.h"
#include "world/worldTick.h"

namespace {

constexpr int HOST_SUB = 2201, PEER_SUB = 2202;

class DefenceProcessTest : public ServedBattleTest {
protected:
    void SetUp() override
    {
        TerrainTest::SetUp();
        // Carriers drop the bombs; fences hold the shields.
        ASSERT_NO_FATAL_FAILURE(openGunBattle(
            HOST_SUB, PEER_SUB,
            [] {
                installCarriers();
                installFences();
                installBombs();
            },
            registerConstructionZackets));
    }

    void TearDown() override
    {
        closeGunBattle();
        TerrainTest::TearDown();
    }

    bool pass() override { return realTimePass(frames); }

    bool frames = false;
};

// The display flags the peer printed for a squid last (-1 none, -2 gone).
int peerFlags(const std::vector<std::string>& lines, int sid)
{
    int flags = -1;
    std::string prefix = "flags " + std::to_string(sid) + " ";
    for (const std::string& l : lines)
        if (l.rfind(prefix, 0) == 0)
            flags = l.compare(prefix.size(), 4, "gone") == 0 ? -2 : atoi(l.c_str() + prefix.size());
    return flags;
}

TEST_F(DefenceProcessTest, ClientsBombGoesOffOnTheServersPieceWithTheSameEffectOnBothBoards)
{
    ASSERT_NO_FATAL_FAILURE(bothLogIn());
    // The server's cannon, and beside it the client's walker holding a
    // paralysis spell.
    createAtCommand("(121x 118) sunCannon # 1");
    int cannon = pieceAt(TYPE_SUN_CANNON, 1, 121, 118);
    ASSERT_NE(cannon, 0);
    createAtCommand("(119x 116) sunWalker # 2");
    int walker = pieceAt(TYPE_SUN_WALKER, 2, 119, 116);
    ASSERT_NE(walker, 0);
    setMoney(2, 5000);
    ASSERT_NE(addContent(walker, TYPE_BOMB_PARALYZE, 0, CFF_CAST, 0, 1), 0);
    ASSERT_TRUE(command("run", [&] { return peerSaw("running"); }));
    frames = true;
    std::string w = std::to_string(walker), c = std::to_string(cannon);
    ASSERT_TRUE(command("drop " + w, [&] { return peerSaw("drop " + w + " "); }));
    ASSERT_FALSE(peerSaw("drop " + w + " 0")) << "the spell never reached the client";
    // The fuse runs 5 s on both machines; the server's list sets it off.
    ASSERT_TRUE(pump([&] { return (squidAt(cannon)->displayFlags & DF_PARALYSED) != 0; }, 20.0)) << peerLines("");
    EXPECT_TRUE(peerSaw("bomb "));
    ASSERT_TRUE(pump([&] {
        for (const std::string& l : lines)
            if (l.rfind("bomb ", 0) == 0 && l.find(" gone") != std::string::npos)
                return true;
        return false;
    })) << peerLines("bomb ");
    ASSERT_TRUE(command("flags " + c, [&] { return peerFlags(lines, cannon) != -1; }));
    EXPECT_EQ(peerFlags(lines, cannon) & DF_PARALYSED, DF_PARALYSED);
    // The walker that cast it is spared on both.
    EXPECT_FALSE(squidAt(walker)->displayFlags & DF_PARALYSED);
    size_t hashes = countLines("hash ");
    ASSERT_TRUE(command("hash", [&] { return countLines("hash ") > hashes; }));
    EXPECT_EQ(lastLine("hash "), myHash());
}

TEST_F(DefenceProcessTest, ShotStoppedByAShieldIsStoppedOnBothMachines)
{
    ASSERT_NO_FATAL_FAILURE(bothLogIn());
    // The client's outpost behind a shield of two sun fence posts (they take
    // the owner of the ground they stand on); the server's cannon north of both.
    createAtCommand("(121x 118) outpost # 2");
    int target = pieceAt(TYPE_OUTPOST, 2, 121, 118);
    ASSERT_NE(target, 0);
    int full = mainSquidAt(target)->hitPoints;
    createAtCommand("(116x 115) sunFence # 0");
    createAtCommand("(121x 115) sunFence # 0");
    int postA = pieceAt(TYPE_SUN_FENCE, -1, 116, 115), postB = pieceAt(TYPE_SUN_FENCE, -1, 121, 115);
    ASSERT_NE(postA, 0);
    ASSERT_NE(postB, 0);
    ASSERT_TRUE(command("watch " + std::to_string(target),
                        [&] { return peerHitPoints(lines, target) == std::vector<int>{full}; }));
    ASSERT_TRUE(command("flags " + std::to_string(postA), [&] { return peerSaw("flags " + std::to_string(postA)); }));
    ASSERT_TRUE(command("run", [&] { return peerSaw("running"); }));
    frames = true;
    createAtCommand("(120x 110) sunCannon # 1");
    int cannon = pieceAt(TYPE_SUN_CANNON, 1, 120, 110);
    ASSERT_NE(cannon, 0);
    std::string shot = "shot " + std::to_string(cannon) + " " + std::to_string(target) + " ";
    int serverStopped = -1;
    ASSERT_TRUE(pump(
        [&] {
            for (int cur = 1;;) {
                int pid = Kernel::findNextOfType(missileProcessType, cur);
                if (pid < 0)
                    break;
                const Missile* m = static_cast<const Missile*>(Kernel::getProcess(pid));
                if (m->firingSid == cannon && m->targetSid == target && serverStopped < 0)
                    serverStopped = m->stopped;
            }
            return serverStopped >= 0 && peerSaw(shot);
        },
        30.0))
        << peerLines("");
    EXPECT_EQ(serverStopped, 1);
    EXPECT_TRUE(peerSaw(shot + "stopped")) << peerLines("shot ");
    // Let the shot land: nothing hurts the outpost on either machine.
    ASSERT_TRUE(pump(
        [&] {
            int cur = 1;
            return Kernel::findNextOfType(missileProcessType, cur) < 0;
        },
        10.0));
    EXPECT_EQ(mainSquidAt(target)->hitPoints, full);
    EXPECT_EQ(peerHitPoints(lines, target), std::vector<int>{full});
    size_t hashes = countLines("hash ");
    ASSERT_TRUE(command("hash", [&] { return countLines("hash ") > hashes; }));
    EXPECT_EQ(lastLine("hash "), myHash());
}

}  // namespace
