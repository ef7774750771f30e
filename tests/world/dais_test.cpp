// The dais and altar: frames and levels, the rune build times, the whole
// ceremony on the fake clock with each reward, the upgrade that keeps the
// dais, the release of an allied captive, the altar request and the dais
// process data from outside.
#include <gtest/gtest.h>

#include <cstring>

#include <algorithm>

#include "core/SquidFinder.h"
#include "core/deck.h"
#include "screens/commandTable.h"
#include "net/zacket/zacket.h"
#include "net/zacket/ztrans.h"
#include "core/Kernel.h"
#include "core/forms.h"
#include "display/sound.h"
#include "priestFixture.h"
#include "tests/support/ownConfiguration.h"

namespace {

class DaisTest : public PriestWorldTest {
protected:
    // In a battle my core data is known: the rank reward raises it.
    void SetUp() override
    {
        PriestWorldTest::SetUp();
        coreDataKnown = 1;
        initSound(3);  // start-up makes the list of sounds that a freed captive plays from
    }
    void clearOwnState() override
    {
        PriestWorldTest::clearOwnState();
        coreDataKnown = 0;
        resetSoundForTest();
    }
    // The reward pages read the configuration.
    OwnConfiguration config;

    // A dais of player 1 at (50, 50) with its altar, and player 1's priest
    // standing on the rung point.
    Dais* dais = nullptr;
    Priest* officiant = nullptr;

    void build()
    {
        for (int x = 48; x <= 54; ++x)
            for (int y = 48; y <= 54; ++y)
                standOnIsland((float)x, (float)y);
        dais = static_cast<Dais*>(make(TYPE_DAIS, 50, 50, 1));
        officiant = makePriest(50, 50, 1);
    }
    int altar() { return dais->altarSid(); }
    void setCaptive(int home) { addContent(dais->getSid(), TYPE_PRIEST, home, 0x20, pfSERVER_POP, 1); }

    std::vector<uint8_t> altarRequest(int sid, int type)
    {
        std::vector<uint8_t> z(ALTAR_REQUEST_LENGTH);
        Zacket::initHeader(ZAltarRequest, ALTAR_REQUEST_LENGTH, ALTAR_ZACKET_VERSION, 0, z.data());
        put16(z.data() + 4, (uint32_t)sid);
        put32(z.data() + 6, (uint32_t)type);
        return z;
    }
    void chooseReward(int type)
    {
        auto z = altarRequest(dais->getSid(), type);
        handleAltarRequest(1, z.data(), z.size());
    }

    // One rung: the officiant starts it, the rune builds; answers the
    // seconds from the start of the rung to the rune standing.
    double burnOneRung(int k)
    {
        // The walk to the rung point (the path finder's part) is done here.
        BoardCoord at = dais->rungPosition(k);
        if (officiant->x != at.x || officiant->y != at.y) {
            officiant->unpop(0);
            officiant->popAt(at.x, at.y, 0);
        }
        dais->sacrificeStep(officiant->getSid(), 1);
        double start = frameGameTime;
        EXPECT_EQ(officiant->getSequenceIndex(), 10 + k);
        bool built = runUntil([&] { return findTypeAt(50, 50, TYPE_RUNE) && !squidAt(findTypeAt(50, 50, TYPE_RUNE))->isAbstract(); }, 60);
        EXPECT_TRUE(built);
        double took = frameGameTime - start - rungs[k].seconds;
        return took;
    }
};

TEST_F(DaisTest, FramesTellTheLevelAndTheBurntRungs)
{
    build();
    struct Case {
        int frame, level, missing;
    } cases[] = {{3, 1, 0}, {13, 1, 0}, {14, 1, 1}, {24, 1, 1}, {47, 1, 4}, {58, 1, 5},
                 {64, 2, 0}, {75, 2, 1}, {120, 3, 0}, {176, 3, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        dais->frame = (uint8_t)c.frame;
        EXPECT_EQ(dais->getLevel(), c.level);
        EXPECT_EQ(dais->numBridgesMissing(), c.missing);
    }
    dais->frame = 3;
    // The drop point is the middle of the footprint, where its open column
    // ends: three cells up and left for a 7 x 7 dais, one for this 3 x 3.
    struct Foot {
        int size;
        float at;
    } feet[] = {{3, 49}, {7, 47}};
    for (const Foot& f : feet) {
        SCOPED_TRACE(f.size);
        getType(TYPE_DAIS)->footX = getType(TYPE_DAIS)->footY = f.size;
        BoardCoord drop = dais->dropPoint();
        EXPECT_EQ(drop.x, f.at);
        EXPECT_EQ(drop.y, f.at);
        EXPECT_TRUE(isAtDaisDropPoint(dais->getSid(), f.at, f.at));
        EXPECT_FALSE(isAtDaisDropPoint(dais->getSid(), f.at - 1, f.at));
    }
    getType(TYPE_DAIS)->footX = getType(TYPE_DAIS)->footY = 3;
}

TEST_F(DaisTest, TheDaisBuildsItsAltarAndKeepsTheOwnersSids)
{
    build();
    EXPECT_NE(altar(), 0);
    EXPECT_EQ(getPlayer(1)->firstAltarSid, dais->getSid());
    EXPECT_EQ(getPlayer(1)->debugFirstAltarSid, dais->getSid());
    dais->destroy(pfDONT_TRANSMIT);
    EXPECT_EQ(getPlayer(1)->firstAltarSid, 0);
    EXPECT_EQ(getPlayer(1)->debugFirstAltarSid, 0);
}

TEST_F(DaisTest, RuneBuildTimes)
{
    build();
    EXPECT_FLOAT_EQ(dais->runeBuildTime(), 10.0f);  // no captive
    setCaptive(2);
    EXPECT_FLOAT_EQ(dais->runeBuildTime(), 25.0f);  // its player is logged in
    getPlayer(2)->flags &= ~PF_LOGGED_IN;
    EXPECT_FLOAT_EQ(dais->runeBuildTime(), 7.0f);
    inSingle = 1;
    EXPECT_FLOAT_EQ(dais->runeBuildTime(), 10.0f);
}

TEST_F(DaisTest, AFullCeremonyBuildsFiveRunesAndPaysTheChosenReward)
{
    struct Case {
        const char* what;
        int reward;
        bool homeLoggedIn;
        double runeSeconds;
    } cases[] = {
        {"Vorm Power", TYPE_NUGGET, true, 25},
        {"a technology", TECH_TYPE, false, 7},
        {"a rank", TYPE_ICON, false, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Kernel::killAll();  // deletes them: a reset would only forget them
        initSquidWorld(0);
        clearSpotArray();
        resetPriests();
        pages().clear();
        commands().clear();
        getPlayer(1)->coreData = CoreData();
        setMoney(1, 0);
        clearTechnology(1);
        if (c.homeLoggedIn)
            getPlayer(2)->flags |= PF_LOGGED_IN;
        else
            getPlayer(2)->flags &= ~PF_LOGGED_IN;
        build();
        defineType(TYPE_PLAYER, 0, 1, 1).factory = &squidFactory<PlayerSquid>;
        playerIdKnown = 1;
        getPlayer(1)->playerSquidSid = createPlayerSquid(1);
        getPlayer(1)->coreData.altarLevel = 0;
        int rankBefore = myCoreData() ? myCoreData()->rank : 0;
        setCaptive(2);
        EXPECT_EQ(squidAt(altar())->getQ(), 2);
        EXPECT_EQ(mainSquidAt(altar())->getFrameSequence(), 'O');
        chooseReward(c.reward);
        ASSERT_NE(dais->rewardSid(), 0);
        EXPECT_TRUE(dais->canSacrifice(officiant->getSid()));

        for (int k = 0; k <= 4; ++k) {
            SCOPED_TRACE(k);
            EXPECT_NEAR(burnOneRung(k), c.runeSeconds, 0.1);
            if (k < 4) {
                ASSERT_TRUE(runUntil([&] { return dais->numBridgesMissing() == k + 1 && !findRegularProcess(dais->getSid(), DAIS_BAND_EVENT); }, 10));
            }
        }
        int daisSid = dais->getSid();
        ASSERT_TRUE(runUntil([&] { return squidAt(daisSid)->isFree() || squidAt(daisSid)->isDead(); }, 20));
        EXPECT_EQ(getPlayer(1)->firstAltarSid, 0);
        EXPECT_EQ(getPlayer(1)->pendingSacrifice, c.reward);
        EXPECT_EQ(getPlayer(1)->coreData.altarLevel, 0);
        if (c.reward == TYPE_NUGGET) {
            EXPECT_FLOAT_EQ(getMoney(1), 5000.0f);
            EXPECT_TRUE(pageShown("SacrificeForVormpower"));
        } else if (c.reward == TECH_TYPE) {
            EXPECT_TRUE(hasLearned(1, TECH_TYPE));
        } else {
            ASSERT_NE(myCoreData(), nullptr);
            EXPECT_EQ(myCoreData()->rank, rankBefore + 1);
        }
        // The captive is gone: player 2 is out.
        EXPECT_TRUE(isPlayerOut(2));
        EXPECT_NE(std::find(commands().begin(), commands().end(), Cmd::SacrificeDone), commands().end());
    }
}

TEST_F(DaisTest, AClientPaysTheRewardWhenTheServersDestroyEndsTheBurn)
{
    build();
    setCaptive(2);
    chooseReward(TYPE_NUGGET);
    int altarSid = altar();
    // This machine is a client: its burn has shown the burnt dais and
    // waits for the game server.
    boss = 0;
    dais->setFrame(firstFrameOfSequence(TYPE_DAIS, 'K' - 'A'), 0);
    startRegularTimer(altarSid, ALTAR_BURN_EVENT, 0.12f, true);
    runFor(2.0);
    ASSERT_NE(findRegularProcess(altarSid, ALTAR_BURN_EVENT), nullptr) << "the burn waits";
    EXPECT_FALSE(dais->isDead());
    // The game server's destroy of the dais, as the client receives it.
    dais->destroy(DESTROY_NO_BLAST | pfSERVER_POP);
    EXPECT_FLOAT_EQ(getMoney(1), SACRIFICE_VORM_POWER);
    EXPECT_EQ(getPlayer(1)->pendingSacrifice, (int)TYPE_NUGGET);
    boss = 1;
}

TEST_F(DaisTest, AnUpgradeKeepsTheDaisAndRaisesItsLevel)
{
    build();
    setCaptive(2);
    chooseReward(TYPE_DAIS);
    for (int k = 0; k <= 4; ++k) {
        burnOneRung(k);
        if (k < 4) {
            ASSERT_TRUE(runUntil([&] { return dais->numBridgesMissing() == k + 1 && !findRegularProcess(dais->getSid(), DAIS_BAND_EVENT); }, 10));
        }
    }
    ASSERT_TRUE(runUntil([&] { return !findRegularProcess(dais->getSid(), DAIS_UPGRADE_EVENT) && dais->getLevel() == 2; }, 30));
    EXPECT_FALSE(dais->isDead());
    EXPECT_EQ(dais->frame, 64) << "the first frame of level 2";
    EXPECT_EQ(dais->numBridgesMissing(), 0);
    EXPECT_EQ(dais->captiveSid(), 0);
    EXPECT_EQ(dais->rewardSid(), 0);
    EXPECT_EQ(getPlayer(1)->pendingSacrifice, 2);
    EXPECT_TRUE(pageShown("AltarUpgrade"));
}

TEST_F(DaisTest, AnAlliedCaptiveIsReleasedAndCannotBeSacrificed)
{
    build();
    setCaptive(2);
    allianceMatrix[1][2] = allianceMatrix[2][1] = 1;
    EXPECT_FALSE(dais->canSacrifice(officiant->getSid()));
    ASSERT_TRUE(runUntil([&] { return dais->captiveSid() == 0; }, 10));
    EXPECT_EQ(findPriestOfPlayer(2) != 0, true);
    EXPECT_EQ(mainSquidAt(altar())->getFrameSequence(), 'P');
    allianceMatrix[1][2] = allianceMatrix[2][1] = 0;
}

TEST_F(DaisTest, TheAltarTakesNoDamageWhileItBurns)
{
    build();
    MainSquid* a = mainSquidAt(altar());
    int hp = a->hitPoints;
    a->setFrame(typeOf(TYPE_ALTAR).firstFrame['L' - 'A'], 0);
    a->takeDamage(100, 2, 0);
    EXPECT_EQ(a->hitPoints, hp);
}

TEST_F(DaisTest, HostileAltarRequestsAreDropped)
{
    build();
    MainSquid* enemyDais = make(TYPE_DAIS, 80, 80, 2);
    int freeSid = 0;
    for (int s = FIRST_SERVER_SID; s < numSquids && !freeSid; ++s)
        if (squidAt(s)->isFree())
            freeSid = s;
    struct Case {
        const char* what;
        int link;
        std::vector<uint8_t> z;
    } cases[] = {
        {"another player's dais", 1, altarRequest(enemyDais->getSid(), TYPE_NUGGET)},
        {"from another player", 2, altarRequest(dais->getSid(), TYPE_NUGGET)},
        {"not a dais", 1, altarRequest(officiant->getSid(), TYPE_NUGGET)},
        {"a type outside the table", 1, altarRequest(dais->getSid(), 5000)},
        {"a form type", 1, altarRequest(dais->getSid(), 12)},
        {"a free dais slot", 1, altarRequest(freeSid, TYPE_NUGGET)},
        {"a sid outside the list", 1, altarRequest(40000, TYPE_NUGGET)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearTrace();
        handleAltarRequest(c.link, c.z.data(), c.z.size());
        EXPECT_NE(traced().find("ERROR in handleAltarRequest"), std::string::npos);
        EXPECT_EQ(dais->rewardSid(), 0);
        EXPECT_TRUE(reports().empty());
    }
    std::vector<uint8_t> shortOne = altarRequest(dais->getSid(), TYPE_NUGGET);
    shortOne.resize(8);
    handleAltarRequest(1, shortOne.data(), shortOne.size());
    EXPECT_EQ(dais->rewardSid(), 0);
    // The owner's own request replaces the choice.
    chooseReward(TYPE_NUGGET);
    chooseReward(TYPE_ICON);
    EXPECT_EQ(dais->rewardType(), (int)TYPE_ICON);
    EXPECT_EQ(countContained(dais->getSid(), 4, 0), 1);
}

TEST_F(DaisTest, DaisProcessDataWithABadMaskIsDroppedNotAsserted)
{
    build();
    auto zacket = [](int form, int mask, int length) {
        std::vector<uint8_t> z((size_t)length, 0);
        Zacket::initHeader(ZDaisProcessData, length, 1, 0, z.data());
        put32(z.data() + 4, (uint32_t)form);
        z[8] = (uint8_t)mask;
        return z;
    };
    int liveForm = dais->getSid();  // a live slot that holds no dais process
    int freeForm = 0;
    for (int s = FIRST_SERVER_SID; s < numSquids && !freeForm; ++s)
        if (squidAt(s)->isFree())
            freeForm = s;
    struct Case {
        const char* what;
        std::vector<uint8_t> z;
    } cases[] = {
        {"parent for a live slot", zacket(liveForm, 3, 21)},
        {"partial state for a free slot", zacket(freeForm, 2, 17)},
        {"length against the mask", zacket(freeForm, 0xFF, 17)},
        {"full state without a parent", zacket(freeForm, 0xFF, 21)},
        {"form outside the list", zacket(40000, 2, 17)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearTrace();
        receiveDaisProcessData(9, c.z.data(), c.z.size());
        EXPECT_NE(traced().find("ERROR in receiveDaisProcessData"), std::string::npos);
        EXPECT_TRUE(reports().empty());
    }
}

// Zacket 106 passes the receive check by its mask's length, creates the
// dais process on a client only from the game server's link, and carries
// the end time of later updates; on the game server it changes nothing.
TEST_F(DaisTest, DaisProcessDataReachesAClientOnlyFromTheGameServer)
{
    build();
    int saved = server, savedBoss = boss;
    server = boss = 0;
    int form = 0;
    for (int s = FIRST_SERVER_SID; s < numSquids && !form; ++s)
        if (squidAt(s)->isFree())
            form = s;
    ASSERT_NE(form, 0);
    auto state = [&](int mask, double end) {
        int length = 9 + ((mask & 1) ? 4 : 0) + ((mask & 2) ? 8 : 0);
        std::vector<uint8_t> z((size_t)length, 0);
        Zacket::initHeader(ZDaisProcessData, length, 1, 0, z.data());
        put32(z.data() + 4, (uint32_t)form);
        z[8] = (uint8_t)mask;
        int at = 9;
        if (mask & 1) {
            put32(z.data() + at, (uint32_t)dais->getSid());
            at += 4;
        }
        uint64_t bits;
        memcpy(&bits, &end, 8);
        put64(z.data() + at, bits);
        return z;
    };
    auto processHere = [&]() -> DaisProcess* {
        if (squidAt(form)->isFree())
            return nullptr;
        ProcessForm* pf = processFormAt(form);
        return pf ? dynamic_cast<DaisProcess*>(pf->getProcess()) : nullptr;
    };
    std::vector<uint8_t> full = state(0xFF, 123.5);
    EXPECT_TRUE(daisProcessDataFits(full.data(), full.size()));
    registerDaisZackets();
    EXPECT_NE(validateZacket(full.data(), full.size()), 0) << "the catalogue lets a full state through";
    std::vector<uint8_t> update = state(2, 130.25);
    EXPECT_NE(validateZacket(update.data(), update.size()), 0);
    std::vector<uint8_t> wrong = state(2, 1.0);
    wrong[8] = 3;  // a mask that asks for four bytes more
    EXPECT_FALSE(daisProcessDataFits(wrong.data(), wrong.size()));
    EXPECT_EQ(validateZacket(wrong.data(), wrong.size()), 0);

    struct Case {
        int link, isServer;
    } refused[] = {{1, 0}, {3, 0}, {10, 0}, {11, 0}, {12, 0}, {-2, 0}, {GAME_SERVER_ID, 1}};
    for (const Case& c : refused) {
        SCOPED_TRACE(c.link);
        server = boss = c.isServer;
        clearTrace();
        receiveDaisProcessData(c.link, full.data(), full.size());
        server = boss = 0;
        EXPECT_EQ(processHere(), nullptr);
        EXPECT_NE(traced().find("ERROR in receiveDaisProcessData"), std::string::npos);
    }
    receiveDaisProcessData(GAME_SERVER_ID, full.data(), full.size());
    DaisProcess* p = processHere();
    ASSERT_NE(p, nullptr);
    EXPECT_DOUBLE_EQ(p->endTime, 123.5);
    receiveDaisProcessData(1, update.data(), update.size());
    EXPECT_DOUBLE_EQ(p->endTime, 123.5) << "an update from a player's link changes nothing";
    receiveDaisProcessData(GAME_SERVER_ID, update.data(), update.size());
    EXPECT_DOUBLE_EQ(p->endTime, 130.25);
    // What the client holds packs back into the zacket it was made from.
    uint8_t back[32];
    int n = p->pack(back, 1, 1);
    ASSERT_EQ(n, (int)full.size());
    full = state(0xFF, 130.25);
    EXPECT_EQ(0, memcmp(back, full.data(), (size_t)n));
    Kernel::killAll();
    server = saved;
    boss = savedBoss;
}

}  // namespace
