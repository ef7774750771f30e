// A cannon of the game server's player fires at a piece of a client that is
// a separate process: both machines show the shot and take the same damage.
// The test process holds the game-server role (its own client logs in over
// the in-process link); the client is the test peer in its "client" mode,
// logged in over TCP on 127.0.0.1 and running game frames.
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>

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
#include "platform/ptime.h"
#include "serverLinks.h"
#include "serverPeerTalk.h"
#include "shell/FullTime.h"
#include "shell/config.h"
#include "world/CanonDecoder.h"
#include "world/Damageable.h"
#include "world/GunProcess.h"
#include "world/worldTick.h"

namespace {

constexpr int HOST_SUB = 2101, PEER_SUB = 2102;

class GunFireProcessTest : public ServedBattleTest {
protected:
    void SetUp() override
    {
        TerrainTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(openGunBattle(HOST_SUB, PEER_SUB));
    }

    void TearDown() override
    {
        closeGunBattle();
        plat::setTickSource(nullptr);
        TerrainTest::TearDown();
    }

    // One pass of the game server's main loop: the links, and once frames
    // run, a frame on the hand-driven clock that both machines share: the
    // clock moves on by a step, the frame runs, and the peer runs its frame
    // at the same time before the pass ends. No result depends on how fast
    // either process runs.
    bool pass() override
    {
        frameRealTime = FullTime::realTime();
        listener->receive();
        tickTransceivers();
        flushTransceivers();
        if (frames) {
            handTick() += STEP_MS;
            FullTime::frameStep();
            Kernel::runAll();
            updateGeysers();
            flushTransceivers();
            // What this frame sent must be in the peer's socket before the
            // peer runs the same frame, or it would take it a frame later.
            if (!delivered())
                return false;
            if (!peerRunsTheFrame())
                return false;
        }
        gather(0.002);
        return true;
    }
    // Every byte the links sent has reached the other end (the stream
    // sockets hold nothing unacknowledged).
    bool delivered()
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            bool empty = true;
            for (int id = 0; id < NUM_TRANSCEIVERS && empty; ++id) {
                Transceiver* link = getTransceiver(id);
                if (!link || !link->isStream() || link->socket.handle < 0)
                    continue;
                int unsent = 0;
                if (link->socket.queueEnd != link->socket.queueStart ||
                    (ioctl(link->socket.handle, SIOCOUTQ, &unsent) == 0 && unsent > 0)) {
                    empty = false;
                    link->flush();
                }
            }
            if (empty)
                return true;
            if (std::chrono::steady_clock::now() > end) {
                ADD_FAILURE() << "what the server sent did not reach the peer";
                return false;
            }
            plat::sleepMs(1);
        }
    }
    // Frames from now on, on the hand-driven clock, which goes on from the
    // real tick of this moment; the peer takes the same clock first.
    bool startFrames()
    {
        handTick() = plat::tickMs();
        plat::setTickSource(readHandTick);
        FullTime::frameStep();
        std::string want = tellPeerTheTick();
        if (!command("run", [&] { return peerSaw(want) && peerSaw("running"); }))
            return false;
        frames = true;
        return true;
    }
    bool frames = false;
};

TEST_F(GunFireProcessTest, ServerCannonHitsAClientPieceAndBothTakeTheSameDamage)
{
    ASSERT_NO_FATAL_FAILURE(bothLogIn());
    // Both on the battle island: the client's outpost, and six cells north
    // of it a cannon of the server's player, its barrel facing south.
    createAtCommand("(121x 118) outpost # 2");
    int target = pieceAt(TYPE_OUTPOST, 2, 121, 118);
    ASSERT_NE(target, 0);
    int full = mainSquidAt(target)->hitPoints;
    ASSERT_GT(full, 0);
    ASSERT_TRUE(command("watch " + std::to_string(target),
                        [&] { return peerHitPoints(lines, target) == std::vector<int>{full}; }));
    ASSERT_TRUE(startFrames());
    createAtCommand("(120x 112) sunCannon # 1");
    int cannon = pieceAt(TYPE_SUN_CANNON, 1, 120, 112);
    ASSERT_NE(cannon, 0);
    ASSERT_TRUE(command("timer " + std::to_string(cannon), [&] { return peerSaw("timer " + std::to_string(cannon) + " watched"); }));
    std::vector<int> mine{full};
    // The game times at which the cannon took its target and its shot hit.
    double targetTime = -1, hitTime = -1;
    ASSERT_TRUE(pump(
        [&] {
            GunProcess* g = gunProcessOf(cannon);
            if (targetTime < 0 && g && g->getTarget() == target)
                targetTime = frameGameTime;
            int hp = squidAt(target)->isFree() ? 0 : mainSquidAt(target)->hitPoints;
            if (mine.back() != hp) {
                mine.push_back(hp);
                if (hitTime < 0)
                    hitTime = frameGameTime;
            }
            return mine.size() >= 2 && peerHitPoints(lines, target).size() >= 2;
        },
        30.0))
        << peerLines("");
    GunProcess* gp = gunProcessOf(cannon);
    ASSERT_NE(gp, nullptr);
    EXPECT_EQ(gp->getTarget(), target);

    // The client followed the server's gun and fired its own shot.
    std::string c = std::to_string(cannon), t = std::to_string(target);
    EXPECT_TRUE(peerSaw("got 58"));
    EXPECT_TRUE(peerSaw("fire " + c));
    EXPECT_TRUE(peerSaw("missile " + c + " " + t));
    ASSERT_TRUE(command("gun " + c, [&] { return peerSaw("gun " + c + " "); }));
    std::string gunLine = peerLines("gun " + c + " ");
    EXPECT_EQ(gunLine.substr(gunLine.rfind(' ') + 1), t + "|");
    // The damage of a first shot: the cannon's rate times the time from
    // taking the target to the hit, both times counted in whole eighths of
    // a second as the shot timer keeps them (three seconds' worth past
    // 30 s), cut to whole hit points; the same on both machines.
    ASSERT_GE(targetTime, 0);
    ASSERT_GE(hitTime, targetTime);
    const float rate = typeOf(TYPE_SUN_CANNON).hpPerSec;
    ASSERT_GT(rate, 0);
    auto eighths = [](double t) {
        double whole = std::floor(t);
        return (long long)std::fmod(whole, 4096.0) * 8 + (long long)std::floor((t - whole) * 8.0);
    };
    float dt = (float)((eighths(hitTime) - eighths(targetTime)) / 8.0);
    float amount = dt < 0 || dt > 30 ? 3 * rate : dt * rate;
    EXPECT_EQ(full - mine[1], (int)amount) << "taken at " << targetTime << ", hit at " << hitTime << ", rate " << rate << "; " << peerLines("timer") << peerLines("fire") << peerLines("missile");
    std::vector<int> theirs = peerHitPoints(lines, target);
    EXPECT_LT(mine[1], full);
    EXPECT_EQ(theirs[1], mine[1]) << std::fixed << "taken at " << targetTime << ", hit at " << hitTime << "; " << peerLines("timer") << peerLines("hp");
    // And the same board.
    size_t hashes = countLines("hash ");
    ASSERT_TRUE(command("hash", [&] { return countLines("hash ") > hashes; }));
    EXPECT_EQ(lastLine("hash "), myHash());
}

}  // namespace
