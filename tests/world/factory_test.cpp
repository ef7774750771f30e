// Workshops and outposts: production slots by level, research put into
// them, the upgrade with its ghost picture and its time decided by the game
// server, the upgrade on a client that hears of it late, the commands and
// their pages, hostile upgrade requests, and the majority claim of an
// island by outposts and temples.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bridgeFixture.h"
#include "core/money.h"
#include "core/regular.h"
#include "net/zacket/zacket.h"
#include "net/zacket/ztrans.h"
#include "screens/commandTable.h"
#include "shell/byteorder.h"
#include "world/factory.h"
#include "world/vortex.h"

namespace {

// Tests workshops and outposts by calling their methods, by sending them commands and by handing
// upgrade requests straight to the handler as if they came over a link. Sounds, trace lines and
// pages are recorded, so a test can check what the player was told as well as level, money and
// contents. The flags server and boss decide whether a test plays the game server or a client.
// State shared between tests, such as the factory lists and fort mode, is reset in SetUp and again
// in clearOwnState().
class FactoryTest : public BridgeWorldTest {
protected:
    static constexpr int COST = 800;
    static constexpr int TECH = TYPE_SUN_CANNON, TECH2 = TYPE_RAIN_CANNON, TECH3 = TYPE_THUNDER_CANNON;

    // The lambda that fills this list captures nothing, so the pages are kept in a static list,
    // which SetUp empties.
    static std::vector<std::string>& pages()
    {
        static std::vector<std::string> list;
        return list;
    }

    void SetUp() override
    {
        BridgeWorldTest::SetUp();
        resetFactories();
        templeList.clear();
        pages().clear();
        squidServices.tell = [](const char* p) { pages().push_back(p); };
        // Outgoing zackets are dropped; a test plays the other side by calling receive().
        squidServices.send = [](int, const uint8_t*) {};
        // Workshop and outpost share genus, cost and hit points and differ in description and
        // factory. The three sequences 'A' to 'C', four frames each, are the pictures of levels 0
        // to 2.
        for (int type : {(int)TYPE_WIND_FACTORY, (int)TYPE_OUTPOST}) {
            VeltType& t = defineType(type, gFACTORY, 1, 1);
            t.typeFlags = TYPE_FLAG_HAS_HIT_POINTS;
            t.maxHitPoints = 800;
            t.cost = COST;
            snprintf(t.description, sizeof t.description, "%s", type == TYPE_OUTPOST ? "Outpost" : "Wind Workshop");
            frames(t, {{'A', 4}, {'B', 4}, {'C', 4}});
            t.factory = type == TYPE_OUTPOST ? &createOutpost : &createFactory;
        }
        for (int tech : {TECH, TECH2, TECH3})
            defineType(tech, gEMPLACEMENT, 1, 1).group = grCANNON;
        // Saved because tests switch the fort on; clearOwnState() puts it back.
        savedFort = inFortMode;
    }
    void clearOwnState() override
    {
        BridgeWorldTest::clearOwnState();
        resetFactories();
        templeList.clear();
        inFortMode = savedFort;
        inEditorMode = 0;
        // Back to the game server's role, since the client test sets both to 0.
        server = boss = 1;
    }

    // The cast holds because SetUp gives TYPE_WIND_FACTORY the factory createFactory. A level of 0
    // is not set, as the workshop is expected to start there.
    static Factory* workshop(float x, float y, int owner, int level = 0)
    {
        MainSquid* m = makeSquid(TYPE_WIND_FACTORY, x, y, owner, 0, true);
        if (level)
            m->setLevel(level);
        return static_cast<Factory*>(m);
    }
    static std::vector<uint8_t> request(int sid, int research, int upgrade, double time, size_t length = UPGRADE_REQUEST_LENGTH)
    {
        // Built at full length first and cut afterwards, so buildUpgradeRequest() has its whole
        // buffer even when a short zacket is wanted.
        std::vector<uint8_t> z(UPGRADE_REQUEST_LENGTH);
        buildUpgradeRequest(z.data(), sid, research, upgrade, time);
        if (length != UPGRADE_REQUEST_LENGTH) {
            z.resize(length);
            z[2] = (uint8_t)length;  // a header that claims the short length
        }
        return z;
    }
    static void receive(int link, const std::vector<uint8_t>& z) { handleUpgradeRequest(link, z.data(), z.size()); }
    static bool upgradeRuns(int sid) { return findRegularProcess(sid, FACTORY_UPGRADE_EVENT) != nullptr; }
    // Counts live astral squids of the workshop type apart from the given one, which is what the
    // upgrade picture is made of. It does not ask which workshop a picture belongs to, so it suits
    // tests with a single upgrade.
    static int ghosts(int workshopSid)
    {
        int n = 0;
        for (int sid = 1; sid < numSquids; ++sid) {
            Squid* s = squidAt(sid);
            n += !s->isFree() && !s->isDead() && !s->isForm() && s->getType() == TYPE_WIND_FACTORY && s->isAstral() &&
                 sid != workshopSid;
        }
        return n;
    }
    // Seconds until the workshop reaches the level, at most `limit`.
    double timeToLevel(Factory* w, int level, double limit)
    {
        // If the level is not reached, the result is about the limit, so a caller's upper bound
        // fails instead of the test hanging.
        double start = frameGameTime;
        runUntil([&] { return w->getLevel() == level; }, limit);
        return frameGameTime - start;
    }

    int savedFort = 0;
};

TEST_F(FactoryTest, SlotsGrowWithTheLevelAndResearchFillsThem)
{
    for (int level = 0; level <= 2; ++level) {
        Factory* w = workshop(20.0f + 4 * level, 20, 1, level);
        EXPECT_EQ(w->productionSlots(), level + 2);
        EXPECT_EQ(w->slotsRemaining(), level + 2);
    }
    Factory* w = workshop(40, 40, 1);
    // A new workshop has two slots. The first research takes one, and the repeated type returns 0
    // without using the other.
    EXPECT_NE(w->addResearch(TECH, 0), 0);
    EXPECT_EQ(w->addResearch(TECH, 0), 0);  // already in production
    EXPECT_EQ(w->slotsRemaining(), 1);
    EXPECT_NE(w->addResearch(TECH2, 0), 0);
    EXPECT_EQ(w->slotsRemaining(), 0);
    EXPECT_EQ(w->addResearch(TECH3, 0), 0);  // no slot left
    // A type of 0 counts research of every type.
    EXPECT_EQ(countContained(w->getSid(), RESEARCH_LIST_FLAG, 0), 2);

    // the game server's content replaces the one the client put in
    Factory* v = workshop(50, 50, 1);
    // pfCLIENT_POP makes the content under a client sid, as a client does before the server has
    // answered. The request then brings the server's own, and the count of 1 shows that the
    // predicted one is gone.
    int predicted = v->addResearch(TECH, pfCLIENT_POP);
    ASSERT_TRUE(isClientSid(predicted));
    receive(1, request(v->getSid(), TECH, 0, frameGameTime));
    int held = findContained(v->getSid(), RESEARCH_LIST_FLAG, TECH, 0);
    EXPECT_FALSE(isClientSid(held));
    EXPECT_EQ(countContained(v->getSid(), RESEARCH_LIST_FLAG, TECH), 1);

    // the Research command: help below 0x10000, else into production
    Factory* u = workshop(60, 60, 1);
    u->handleCommand(Cmd::Research, 0, u->getSid());
    EXPECT_EQ(countContained(u->getSid(), RESEARCH_LIST_FLAG, 0), 0);
    // The argument packs the type above bit 16 and the workshop's sid below it. A bare sid
    // therefore carries type 0, which puts nothing into production.
    u->handleCommand(Cmd::Research, 0, ((intptr_t)TECH2 << 16) | u->getSid());
    EXPECT_EQ(countContained(u->getSid(), RESEARCH_LIST_FLAG, TECH2), 1);
    EXPECT_NE(traced().find("slotsRemaining/A=2"), std::string::npos);
}

TEST_F(FactoryTest, AnUpgradeTakesItsTypesTimeWhateverTheRequestSays)
{
    Factory* w = workshop(30, 30, 1);
    // Lowered so that the repair to 800 at the end of the upgrade can be seen.
    w->setHitPoints(100);
    setMoney(1, 1000);
    // the owner's own link asks for an upgrade ending one second from now
    receive(1, request(w->getSid(), 0, 1, frameGameTime + 1.0));
    // Charged when the request is accepted, not when the upgrade ends: 1000 - 800 leaves 200.
    EXPECT_FLOAT_EQ(getMoney(1), 1000.0f - COST);
    ASSERT_TRUE(upgradeRuns(w->getSid()));
    // The picture is made by a process, so the kernel has to run before it exists. These 0.1 s are
    // added to the measured time below.
    runFor(0.1);
    EXPECT_EQ(ghosts(w->getSid()), 1);
    EXPECT_NE(traced().find("making the client upgrade picture"), std::string::npos);
    double took = 0.1 + timeToLevel(w, 1, 30);
    // The request named an end one second away, so reaching the type's own time shows that the
    // server did not use it.
    EXPECT_GE(took, upgradeSecondsOf(TYPE_WIND_FACTORY));
    EXPECT_LT(took, upgradeSecondsOf(TYPE_WIND_FACTORY) + 0.5);
    EXPECT_EQ(w->getLevel(), 1);
    EXPECT_EQ(w->hitPoints, 800);
    EXPECT_EQ(w->frame, firstFrameOfSequence(TYPE_WIND_FACTORY, 1));
    EXPECT_EQ(ghosts(w->getSid()), 0);
    EXPECT_FALSE(upgradeRuns(w->getSid()));
    EXPECT_EQ(soundCount("upgradeDone.wav"), 1);
    EXPECT_EQ(soundCount("upgradeComplete.wav"), 1);
    EXPECT_NE(traced().find("Upgrading!"), std::string::npos);
    EXPECT_NE(std::string(w->getDescription()).find("Level II"), std::string::npos);
}

TEST_F(FactoryTest, TheUpgradeCommandChecksFundsAndARunningUpgrade)
{
    Factory* w = workshop(30, 30, 1);
    setMoney(1, 100);
    w->handleCommand(Cmd::Upgrade, 0, w->getSid());
    // Compared as a whole list, so a second page would fail as well. With 100 against a cost of
    // 800, no upgrade may start.
    ASSERT_EQ(pages(), std::vector<std::string>{"upgradeNoBucks"});
    EXPECT_FALSE(upgradeRuns(w->getSid()));

    setMoney(1, 2000);
    w->handleCommand(Cmd::Upgrade, 0, w->getSid());
    EXPECT_TRUE(upgradeRuns(w->getSid()));
    EXPECT_TRUE(findRegularProcess(w->getSid(), FACTORY_UPGRADE_MARK_EVENT));
    w->handleCommand(Cmd::Upgrade, 0, w->getSid());
    EXPECT_EQ(pages().back(), "alreadyUpgrading");
    // After two commands the purse holds 1200; a second charge would have left 400.
    EXPECT_FLOAT_EQ(getMoney(1), 2000.0f - COST);  // paid once

    // in the fort the Vorm Power is unlimited afterwards
    inFortMode = 1;
    Factory* f = workshop(40, 40, 1);
    setMoney(1, 5000);
    f->handleCommand(Cmd::Upgrade, 0, f->getSid());
    // Without the fort 4200 would be left. The purse is set to a fixed amount instead, whatever it
    // held before.
    EXPECT_FLOAT_EQ(getMoney(1), 194162.0f);
    inFortMode = 0;

    // FactoryLevel steps through the three levels with their pictures
    Factory* g = workshop(50, 50, 1);
    // Starting from level 0, the third step wraps from the top level back to 0.
    for (int want : {1, 2, 0}) {
        g->handleCommand(Cmd::FactoryLevel, 0, g->getSid());
        EXPECT_EQ(g->getLevel(), want);
        EXPECT_EQ(g->frame, firstFrameOfSequence(TYPE_WIND_FACTORY, want));
    }
}

TEST_F(FactoryTest, AClientHearingOfAnUpgradeLateStillTakesASecond)
{
    Factory* w = workshop(30, 30, 2);
    // The workshop is made first, while the test still has the server's role; from here on it acts
    // as a client.
    server = boss = 0;
    setMoney(2, 1000);
    // the game server's word, 20 s after the upgrade was asked for
    receive(GAME_SERVER_ID, request(w->getSid(), 0, 1, frameGameTime - 5.0));
    EXPECT_FLOAT_EQ(getMoney(2), 1000.0f - COST);
    double took = timeToLevel(w, 1, 10);
    EXPECT_GE(took, 1.0);
    EXPECT_LT(took, 1.2);
    EXPECT_EQ(soundCount("upgradeComplete.wav"), 0);  // not the local player's
    // a client refuses the same zacket from a peer, and research at all
    clearTrace();
    // Link 2 belongs to the workshop's owner, yet a client takes upgrades from the game server
    // alone. The trace is cleared first so that both refusals below are new.
    receive(2, request(w->getSid(), 0, 1, frameGameTime + 15));
    receive(GAME_SERVER_ID, request(w->getSid(), TECH, 0, frameGameTime));
    EXPECT_FALSE(upgradeRuns(w->getSid()));
    EXPECT_EQ(countContained(w->getSid(), RESEARCH_LIST_FLAG, 0), 0);
    std::string t = traced();
    EXPECT_NE(t.find("ERROR in handleUpgradeRequest: not from the game server"), std::string::npos);
    EXPECT_NE(t.find("ERROR in handleUpgradeRequest: research is decided by the game server"), std::string::npos);
}

TEST_F(FactoryTest, HostileUpgradeRequestsAreDropped)
{
    Factory* w = workshop(30, 30, 1);
    Factory* top = workshop(40, 40, 1, 2);
    Factory* outpost = static_cast<Factory*>(makeSquid(TYPE_OUTPOST, 50, 50, 1, 0, true));
    // Makes a workshop and destroys it at once, which leaves a sid inside the list whose slot
    // holds nothing live.
    int freeSid = workshop(60, 60, 1)->getSid();
    mainSquidAt(freeSid)->destroy(pfDONT_TRANSMIT);
    double now = frameGameTime;
    // The money is both what the player starts with and what must be left, since a refused request
    // costs nothing. The 799 is one short of the cost, and why is the text expected after the
    // handler's name in the trace.
    struct Case {
        const char* name;
        int link;
        std::vector<uint8_t> z;
        float money;
        const char* why;
    } cases[] = {
        {"another player's link", 2, request(w->getSid(), 0, 1, now + 15), 5000, "not the sender's workshop"},
        {"an unknown link", 40, request(w->getSid(), 0, 1, now + 15), 5000, "not the sender's workshop"},
        {"without the funds", 1, request(w->getSid(), 0, 1, now + 15), 799, "not enough Vorm Power"},
        {"a time in the past", 1, request(w->getSid(), 0, 1, now - 3), 5000, "time in the past"},
        {"a time that is no number", 1, request(w->getSid(), 0, 1, std::nan("")), 5000, "time not a number"},
        {"a research type past the table", 1, request(w->getSid(), 250, 0, now), 5000, "no such research type"},
        {"a research type of a form", 1, request(w->getSid(), 3, 0, now), 5000, "no such research type"},
        {"research in an outpost", 1, request(outpost->getSid(), TECH, 0, now), 5000, "an outpost does no research"},
        {"the top level", 1, request(top->getSid(), 0, 1, now + 15), 5000, "no upgrade for this workshop"},
        {"an upgrade flag of 2", 1, request(w->getSid(), 0, 2, now + 15), 5000, "bad upgrade flag"},
        {"a short zacket", 1, request(w->getSid(), 0, 1, now + 15, 12), 5000, "wrong length"},
        {"a sid past the list", 1, request(40000, 0, 1, now + 15), 5000, "sid outside the squid list"},
        {"a free slot", 1, request(freeSid, 0, 1, now + 15), 5000, "not a live workshop"},
        {"a piece that is no workshop", 1, request(tileAt(70, 70, 'P'), 0, 1, now + 15), 5000, "not a live workshop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setMoney(1, c.money);
        // Cleared for each case, or an earlier refusal with the same text could let a later case
        // pass.
        clearTrace();
        receive(c.link, c.z);
        EXPECT_NE(traced().find(std::string("ERROR in handleUpgradeRequest: ") + c.why), std::string::npos) << traced();
        EXPECT_FLOAT_EQ(getMoney(1), c.money);
        // Looks at both workshops and at the outpost's contents, so a request that was refused in
        // the trace but still acted on would be caught.
        EXPECT_FALSE(upgradeRuns(w->getSid()) || upgradeRuns(top->getSid()));
        EXPECT_EQ(countContained(w->getSid(), RESEARCH_LIST_FLAG, 0), 0);
        EXPECT_EQ(countContained(outpost->getSid(), RESEARCH_LIST_FLAG, 0), 0);
    }
    // a second request while one runs is refused, and paid once
    setMoney(1, 5000);
    receive(1, request(w->getSid(), 0, 1, now + 15));
    clearTrace();
    // 4200 is left, enough for a second upgrade, so the running one is the reason for this refusal
    // and not the funds.
    receive(1, request(w->getSid(), 0, 1, now + 15));
    EXPECT_NE(traced().find("ERROR in handleUpgradeRequest: an upgrade is already under way"), std::string::npos);
    EXPECT_FLOAT_EQ(getMoney(1), 5000.0f - COST);
}

TEST_F(FactoryTest, OutpostsAndTemplesVoteForTheIslandsOwner)
{
    // Entry 0 is taken first, so the tiles set to island 0 below count as unclaimed. The two rows,
    // x 20 to 25 and 40 to 45, do not touch, and the flood fill finds two islands.
    islandList.add(0, -1);
    for (int x0 : {20, 40})
        for (int x = x0; x <= x0 + 5; ++x)
            squidAt(tileAt(x, 20, 'K'))->setIslandId(0);  // no island claims it yet
    ASSERT_EQ(islandList.floodFillIslands(), 2);
    // A cannon stands in for a temple: the vote goes by templeList, so entering the sid there is
    // enough. Each temple is listed before the outposts of its island pop, so it already counts
    // when they do.
    auto temple = [](float x, float y, int owner) {
        int sid = makeSquid(TECH, x, y, owner, 0, true)->getSid();
        templeList.add(sid);
        return sid;
    };
    auto owner = [](int x, int y) { return squidAt(sidAtCell(x, y))->playerId; };

    // two outposts of player 2 against one temple of player 3
    temple(23, 20, 3);
    // Two votes to one give player 2 the whole island, which is why every tile of the row is
    // checked.
    makeSquid(TYPE_OUTPOST, 21, 20, 2, 0, true);
    int second = makeSquid(TYPE_OUTPOST, 22, 20, 2, 0, true)->getSid();
    EXPECT_EQ(outpostList.size(), 2);
    EXPECT_TRUE(residenceList.contains(second));
    for (int x = 20; x <= 25; ++x)
        EXPECT_EQ(owner(x, 20), 2) << x;
    // one each: nobody
    temple(43, 20, 3);
    makeSquid(TYPE_OUTPOST, 41, 20, 2, 0, true);
    EXPECT_EQ(owner(40, 20), 0);
    EXPECT_EQ(owner(45, 20), 0);
    // a lost outpost ties the first island
    mainSquidAt(second)->destroy(0);
    EXPECT_FALSE(outpostList.contains(second));
    EXPECT_FALSE(residenceList.contains(second));
    EXPECT_EQ(owner(20, 20), 0);
}

}  // namespace
