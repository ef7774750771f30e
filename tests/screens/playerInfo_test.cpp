// The player-information page's values and the reliability figure.
#include <gtest/gtest.h>

#include <cstring>

#include "core/Player.h"
#include "net/challenge.h"
#include "net/state.h"
#include "screens/playerInfo.h"
#include "shell/config.h"
#include "tests/screens/pageFixture.h"

namespace {

// Runs the player-information page against lobby entries written straight into CS, with
// inMetamapMode set to 1, and reads the results back from the "p" configuration. CS, the mode and
// "p" outlive a test, so SetUp and TearDown reset or restore them.
class PlayerInfoTest : public PageTest {
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        writeTellFile(defaultPages() + "MetaPlayer = \"<h3>{p.handle|?}</h3>{p.reliability|?}\"\r\n"
                                       "Player = \"{p.handle|?}\"\r\nPlayerSubIdNotFound = \"{p.subId|?}\"\r\n");
        if (!CS)
            createChallengeClient();
        CS->reset();
        savedMeta = inMetamapMode;
        inMetamapMode = 1;
    }
    void TearDown() override
    {
        CS->reset();
        inMetamapMode = savedMeta;
        // "p" is found by name and outlives the page, so values left in it could satisfy the next
        // test.
        if (Configuration* p = Configuration::find("p"))
            p->clear();
        PageTest::TearDown();
    }
    // pId is both the slot and the id reliabilityOf takes, while showMetaPlayerInfo takes subId. A
    // second call with the same pId overwrites these fields.
    ChalPlayer& lobbyPlayer(int pId, uint32_t subId, const char* name, int played, int completed)
    {
        ChalPlayer& c = CS->chalPlayer[pId];
        c.id = (uint32_t)pId;
        c.subId = subId;
        snprintf(c.name, sizeof c.name, "%s", name);
        c.flags = CPF_VALID;
        c.coreData.gamesPlayed = (uint16_t)played;
        c.coreData.gamesCompleted = (uint16_t)completed;
        return c;
    }
    // Without a "p" configuration the result is a marker text, so a comparison fails with a
    // readable reason.
    std::string value(const char* key)
    {
        char out[256] = {};
        Configuration* p = Configuration::find("p");
        if (!p)
            return "(no configuration)";
        std::string full = std::string("p.") + key;
        p->get(full.c_str(), out, sizeof out);
        return out;
    }
    int savedMeta = 0;
};

TEST_F(PlayerInfoTest, ReliabilityIsCompletedGamesInPercentOfPlayed)
{
    struct Case {
        // No games played counts as 100, 1 of 3 (33.3) drops its fraction, and 9 of 5 (180) is
        // capped at 100.
        int played, completed, percent;
    } cases[] = {{0, 0, 100}, {10, 7, 70}, {3, 1, 33}, {5, 9, 100}};
    for (const Case& c : cases) {
        lobbyPlayer(4, 44, "Ann", c.played, c.completed);
        EXPECT_EQ(reliabilityOf(4), c.percent) << c.played << "/" << c.completed;
    }
    EXPECT_EQ(reliabilityOf(5), 100) << "a player not in the lobby";
    inMetamapMode = 0;
    EXPECT_EQ(reliabilityOf(4), 100) << "outside the meta map";
}

TEST_F(PlayerInfoTest, ALineEndInANameAddsNoKeys)
{
    // Were the name parsed as configuration text, its second and third lines would set
    // global.cheat and level.
    lobbyPlayer(6, 606, "E\nglobal.cheat = 1\r\nlevel = 99{g.x}\"`", 10, 7);
    showMetaPlayerInfo(606);
    EXPECT_EQ(value("reliability"), "70");
    EXPECT_EQ(value("unreliability"), "30");
    EXPECT_EQ(value("subId"), "606");
    EXPECT_NE(value("level"), "99");
    char out[64] = {};
    EXPECT_EQ(theConfiguration.get("global.cheat", out, sizeof out), 0) << out;
    // The whole name is the one value, line ends and all.
    std::string handle = value("handle");
    EXPECT_EQ(handle, "E\nglobal.cheat = 1\r\nlevel = 99{g.x}\"`");

    // No slot holds 999: the page still shows the requested subId, with zero games.
    showMetaPlayerInfo(999);
    EXPECT_EQ(value("subId"), "999");
    EXPECT_EQ(value("totalGames"), "0");
}

}  // namespace
