// Computer players alone on one machine, on a fixed seed and a stepped
// clock: four brains, then eight, each on its own island with geysers out
// in the sky, play three minutes of game time, their time budgets never
// running out. Every brain must lay pieces and bridges, launch a carrier
// and order its units, as its own trace tells; its bridges join its home
// to a rival's network (every brain of four, at least half of eight); a
// target it names for a gun is never on its own home island; the bridges
// of most brains reach a geyser whose Vorm Power their carriers bring home
// (the money rises at some frame); a brain that takes up the goal Attack
// lays bridges in it; its money stays its player's Vorm Power after every
// frame; nothing reports a fault.
#include <cmath>
#include <map>
#include <regex>
#include <sstream>

#include "aiBoardFixture.h"
#include "platform/ptime.h"

namespace {

// The real clock of the soak, stepped with its frames: the residences and
// some geysers are placed from a seed read off the real clock.
double handMs = 0;
uint32_t readHandTick() { return (uint32_t)std::llround(handMs); }

struct Watch {
    float last = 0;
    int rises = 0;
    int joinedAt = -1;  // the first frame its home shares a network with a rival's
    bool wasAttacking = false;
    int attackFrames = 0, bridgesBefore = 0, attackBridges = 0;
};

struct Tally {
    int pieces = 0, bridges = 0, built = 0, moves = 0, aimed = 0;
};

class AiSoakTest : public AiBoardTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        savedBaseTick = baseTick;
        savedBaseSeconds = baseSeconds;
        handMs = 0;
        baseTick = 0;
        baseSeconds = 100000;
        plat::setTickSource(readHandTick);
        AiBoardTest::SetUp();
        // Every line of the brains' log reaches the trace.
        for (int c = 0; c < AI_LOG_CHANNELS; ++c) {
            savedChannels[c] = aiLogChannels[c];
            aiLogChannels[c] = 29;
        }
        // The budgets never run out, so a loaded machine plays the same
        // battle as an idle one.
        aiUnlimitedBudgets = 1;
    }
    void TearDown() override
    {
        aiUnlimitedBudgets = 0;
        for (int c = 0; c < AI_LOG_CHANNELS; ++c)
            aiLogChannels[c] = savedChannels[c];
        AiBoardTest::TearDown();
        plat::setTickSource(nullptr);
        baseTick = savedBaseTick;
        baseSeconds = savedBaseSeconds;
    }

    // What each brain did, counted from its lines "AI<n>: ...".
    static std::map<int, Tally> tally(const std::string& trace)
    {
        static const std::regex line(R"(AI([1-8]): (Lay bridge|Lay |Built |Move |My target is ))");
        std::map<int, Tally> out;
        for (std::sregex_iterator i(trace.begin(), trace.end(), line), end; i != end; ++i) {
            Tally& t = out[std::stoi((*i)[1])];
            std::string what = (*i)[2];
            if (what == "Lay bridge")
                ++t.bridges;
            else if (what == "Lay ")
                ++t.pieces;
            else if (what == "Built ")
                ++t.built;
            else if (what == "My target is ")
                ++t.aimed;
            else
                ++t.moves;
        }
        return out;
    }

    int savedChannels[AI_LOG_CHANNELS] = {};
    uint32_t savedBaseTick = 0;
    int32_t savedBaseSeconds = 0;
};

TEST_P(AiSoakTest, BrainsPlayThreeMinutesWithoutFaults)
{
    const int n = GetParam();
    buildBoard(n, 2 * n);
    AiParams params;
    params.bridgeDrawRate = 0;
    params.timeBetweenMoves = 1;
    int homes[9] = {};
    for (int p = 1; p <= n; ++p) {
        ASSERT_NE(homes[p] = giveVortex(p), 0) << p;
        Ai* ai = createAi(p, params);
        ASSERT_NE(ai, nullptr) << p;
        ai->reporting = true;
    }
    setMyPlayerId(0, 0);  // no human on this machine
    // Each frame: did a brain's money rise (a carrier brought Vorm Power
    // home), did it take up the goal Attack and lay a bridge in it?
    std::map<int, Watch> seen;
    for (int p = 1; p <= n; ++p)
        seen[p].last = getMoney(p);
    int frame = 0;
    int mismatches = frames(30 * 180, [&] {
        ++frame;
        handMs += 1000.0 / 30;
        for (int p = 1; p <= n; ++p) {
            // Once a second: does its home vortex share a surface network
            // with another player's, through the bridges laid?
            if (seen[p].joinedAt < 0 && frame % 30 == 0) {
                int g = graphIdOfSquid(homes[p]);
                for (int q = 1; q <= n; ++q)
                    if (q != p && g != NO_GRAPH && graphIdOfSquid(homes[q]) == g)
                        seen[p].joinedAt = frame;
            }
            Ai* ai = getAi(p);
            Watch& w = seen[p];
            float m = getMoney(p);
            if (m > w.last)
                w.rises += 1;
            w.last = m;
            if (ai && ai->goal == GOAL_ATTACK) {
                w.attackFrames += 1;
                if (ai->laidBridges > w.bridgesBefore && w.wasAttacking)
                    w.attackBridges += ai->laidBridges - w.bridgesBefore;
            }
            w.wasAttacking = ai && ai->goal == GOAL_ATTACK;
            w.bridgesBefore = ai ? ai->laidBridges : 0;
        }
        return false;
    });
    EXPECT_EQ(mismatches, 0) << "a brain's money left its player's Vorm Power";
    std::string trace = traced();
    std::map<int, Tally> done = tally(trace);
    for (int p = 1; p <= n; ++p) {
        const Tally& t = done[p];
        EXPECT_GE(t.pieces, 2) << "brain " << p << " laid no pieces";
        EXPECT_GE(t.bridges, 1) << "brain " << p << " laid no bridge";
        EXPECT_GE(t.built, 1) << "brain " << p << " launched no carrier";
        EXPECT_GE(t.moves, 1) << "brain " << p << " ordered no unit";
        EXPECT_GE(countOf(p, gBRIDGE), 1) << "no bridge of brain " << p << " stands";
        EXPECT_TRUE(isPlayerInPlay(p)) << p;
        const Watch& w = seen[p];
        if (w.rises == 0)
            printf("brain %d never brought Vorm Power home\n", p);
        if (n <= 4) {
            EXPECT_GE(w.joinedAt, 0) << "brain " << p << "'s bridges reached no rival's network";
        }
        if (w.attackFrames >= 30 * 10) {
            EXPECT_GE(w.attackBridges, 1) << "brain " << p << " attacked for " << w.attackFrames / 30
                                          << " s without a bridge";
        }
    }
    static const std::regex aimed(R"(AI([1-8]): My target is the [^\n]* at \((\d+),(\d+)\))");
    for (std::sregex_iterator i(trace.begin(), trace.end(), aimed), end; i != end; ++i) {
        int p = std::stoi((*i)[1]);
        BoardCoord at{std::stof((*i)[2]), std::stof((*i)[3])};
        EXPECT_NE(islandList.islandAt(at), getPlayer(p)->startIsland) << "brain " << p << " aims at home: " << i->str();
    }
    // Among eight, most lines meet a rival's within the three minutes. Most
    // brains bring Vorm Power home: on this seed the lines of one brain of
    // four reach no geyser of its own within the three minutes.
    int joined = 0, earned = 0;
    for (int p = 1; p <= n; ++p) {
        joined += seen[p].joinedAt >= 0;
        earned += seen[p].rises > 0;
    }
    EXPECT_GE(joined, n / 2);
    EXPECT_GE(earned, n / 2) << "brains that brought Vorm Power home";
    printf("%d of %d brains reached a rival's network\n", joined, n);
    EXPECT_EQ(trace.find("ERROR in "), std::string::npos) << trace.substr(0, 2000);
    EXPECT_EQ(assertReports(), "");
}

INSTANTIATE_TEST_SUITE_P(FourAndEight, AiSoakTest, ::testing::Values(4, 8),
                         [](const ::testing::TestParamInfo<int>& i) { return std::to_string(i.param) + "Brains"; });

}  // namespace
