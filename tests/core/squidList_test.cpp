#include <gtest/gtest.h>

#include <vector>

#include "squidFixture.h"

namespace {

constexpr int PLAIN = 130;

class SquidListTest : public SquidWorldTest {
protected:
    void SetUp() override
    {
        SquidWorldTest::SetUp();
        defineType(PLAIN, 0, 1, 1);
        defineType(TYPE_BRIDGE, gBRIDGE, 1, 1);
    }
    static int dumps;
};
int SquidListTest::dumps = 0;

// Destroys a squid that never entered the board.
void destroyNow(int sid) { squidAt(sid)->destroy(pfSERVER_POP); }

}  // namespace

TEST_F(SquidListTest, FirstSidsOfEachRangeAfterAReset)
{
    EXPECT_EQ(allocSid(ALLOC_CLIENT), 5);
    EXPECT_EQ(allocSid(ALLOC_SERVER), 6000);
    EXPECT_EQ(allocSid(ALLOC_PREDICTABLE), 14001);
    EXPECT_EQ(allocSid(ALLOC_PREDICTABLE), 14002);
    EXPECT_EQ(predictableCount, 3);
    EXPECT_TRUE(squidAt(14000)->isFree());
    Squid* s = squidAt(6000);
    EXPECT_TRUE(s->isVoid());
    EXPECT_FALSE(s->isFree());
    // Slot 1 never carries FREE, 2..4 do and are never handed out.
    EXPECT_FALSE(squidAt(1)->isFree());
    EXPECT_TRUE(squidAt(2)->isFree());
    EXPECT_TRUE(squidAt(4)->isFree());
}

TEST_F(SquidListTest, FreedSidsComeBackOnlyAfterTheRestOfTheChain)
{
    squidServices.dumpSquids = [] { ++dumps; };
    boss = 0;
    Squid* first = createSquid(PLAIN, ALLOC_CLIENT);
    ASSERT_EQ(first->getSid(), 5);
    destroyNow(5);
    EXPECT_TRUE(squidAt(5)->isFree());
    EXPECT_TRUE(squidAt(5)->isDead());
    EXPECT_EQ(squidAt(5)->typeNum, PLAIN);  // the last type stays readable
    EXPECT_EQ(freedSids(0)[0].sid, 5);
    EXPECT_EQ(freedSids(0)[0].typeNum, PLAIN);
    EXPECT_EQ(allocSid(ALLOC_CLIENT), 6);

    // The range holds at most its size minus one live squids: 6..5999 are
    // live now and 5, appended after the old tail, is the sentinel.
    int last = 6;
    int handedOut = 1;
    for (int sid; (sid = allocSid(ALLOC_CLIENT)) != 0; ++handedOut)
        last = sid;
    EXPECT_EQ(handedOut, FIRST_SERVER_SID - FIRST_CLIENT_SID - 1);
    EXPECT_EQ(last, 5999);
    // Exhausted with nothing to refill: reported, and nothing handed out.
    EXPECT_TRUE(reported("0"));
    EXPECT_GE(dumps, 1);
    EXPECT_EQ(createSquid(PLAIN, ALLOC_CLIENT), nullptr);

    // Freeing another sid lets 5 out again.
    squidAt(6)->destroy(0);
    EXPECT_EQ(allocSid(ALLOC_CLIENT), 5);
    EXPECT_EQ(allocSid(ALLOC_CLIENT), 0);
}

TEST_F(SquidListTest, TheBossKillsBridgesWhenTheServerRangeRunsOut)
{
    const char* told = nullptr;
    static const char* page;
    page = nullptr;
    squidServices.tell = [](const char* p) { page = p; };
    std::vector<int> bridges;
    for (int i = 0; i < 60; ++i)
        bridges.push_back(createSquid(TYPE_BRIDGE, ALLOC_SERVER)->getSid());
    while (serverFreeHead() != FIRST_PREDICTABLE_SID - 1)
        ASSERT_NE(createSquid(PLAIN, ALLOC_SERVER), nullptr);
    Squid* s = createSquid(PLAIN, ALLOC_SERVER);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getSid(), FIRST_PREDICTABLE_SID - 1);  // the old tail
    told = page;
    ASSERT_NE(told, nullptr);
    EXPECT_STREQ(told, "BridgesKilled");
    int left = 0;
    for (int b : bridges)
        left += squidAt(b)->isFree() ? 0 : 1;
    EXPECT_EQ(left, 10);
}

TEST_F(SquidListTest, AClientFreeingAServerSidLeavesTheServerListAlone)
{
    server = 0;
    int headBefore = serverFreeHead();
    Squid* s = takeSquid(PLAIN, 7000);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->isFree());
    EXPECT_FALSE(s->isDead());
    EXPECT_TRUE(s->isVoid());
    takeSquid(PLAIN, 6000);
    takeSquid(PLAIN, 6001);

    destroyNow(7000);
    EXPECT_TRUE(squidAt(7000)->isFree());
    EXPECT_EQ(serverFreeHead(), headBefore);
    EXPECT_EQ(squidAt(7000)->getNext(), 0);

    // Taking over the game server: the lowest free server sid goes first.
    server = 1;
    rebuildServerFreeList();
    EXPECT_EQ(allocSid(ALLOC_SERVER), 6002);
    EXPECT_EQ(allocSid(ALLOC_SERVER), 6003);
}

TEST_F(SquidListTest, TwoMachinesBuildingTheSameWorldGetTheSamePredictableSids)
{
    auto build = [] {
        std::vector<int> sids;
        for (int i = 0; i < 30; ++i) {
            Squid* s = createSquid(PLAIN, ALLOC_PREDICTABLE);
            sids.push_back(s->getSid());
            if (i % 7 == 3)
                destroyNow(s->getSid());  // predictable sids are not reused
        }
        return sids;
    };
    server = 1;
    std::vector<int> onServer = build();
    int countOnServer = predictableCount;
    initSquidWorld(0);
    server = 0;
    std::vector<int> onClient = build();
    EXPECT_EQ(onServer, onClient);
    EXPECT_EQ(countOnServer, predictableCount);
    EXPECT_EQ(onServer.front(), 14001);
    EXPECT_EQ(onServer.back(), 14030);
    EXPECT_TRUE(reports().empty());
}

TEST_F(SquidListTest, TakingALiveSlotOfAnotherTypeIsReportedAndGoesOn)
{
    defineType(131, 0, 1, 1);
    server = 0;
    MainSquid* s = static_cast<MainSquid*>(takeSquid(PLAIN, 8000));
    s->popAt(20, 20, pfSERVER_POP);
    EXPECT_FALSE(s->isVoid());
    Squid* t = takeSquid(131, 8000);
    EXPECT_TRUE(reported("0"));
    EXPECT_NE(traced().find("Invalid take. Server type type131, client type type130"), std::string::npos);
    EXPECT_EQ(t->typeNum, 131);
    EXPECT_TRUE(t->isVoid());
    EXPECT_EQ(*squidHash.cellFor(20, 20, 1), 0);  // taken off the board first
}

namespace {
struct Probe : MainSquid {
    static int inits;
    void init() override
    {
        ++inits;
        MainSquid::init();
    }
    int shouldHalt() override { return haltYES; }
};
int Probe::inits = 0;
}  // namespace

TEST_F(SquidListTest, FactoriesInstallTheirClassAndChangeTypeKeepsTheFields)
{
    defineType(140, 0, 2, 2).zorder = 7;
    defineType(141, 0, 2, 2);
    defineType(142, 0, 3, 2);
    registerTypeFactory(140, &squidFactory<Probe>);
    Probe::inits = 0;
    Squid* s = createSquid(140, ALLOC_SERVER);
    EXPECT_EQ(Probe::inits, 1);
    EXPECT_EQ(s->shouldHalt(), haltYES);
    EXPECT_EQ(s->z, 7);
    s->q = 1234;
    s->x = 12.5f;

    Squid* u = s->changeType(141);
    EXPECT_EQ(u, s);
    EXPECT_EQ(u->shouldHalt(), haltNO);  // plain MainSquid now
    EXPECT_EQ(u->q, 1234);
    EXPECT_EQ(u->x, 12.5f);
    EXPECT_TRUE(reports().empty());
    u->changeType(142);
    EXPECT_TRUE(reported("::getType(typeNum)->footX == ::getType(newType)->footX"));
    // A free slot still answers harmlessly.
    EXPECT_EQ(squidAt(9000)->shouldHalt(), haltNO);
}

TEST_F(SquidListTest, MakingTheListAgainReleasesTheOldSlots)
{
    // A second start-up (or a tool that makes its own list) replaces the
    // slots; the old block goes back the way it was allocated.
    Squid* old = createSquid(PLAIN, ALLOC_SERVER);
    ASSERT_NE(old, nullptr);
    int oldSid = old->getSid();
    initSquidList(NUM_SQUIDS + 10);
    EXPECT_EQ(numSquids, NUM_SQUIDS + 10);
    EXPECT_TRUE(squidAt(oldSid)->isFree()) << "the new list starts empty";
    EXPECT_EQ(predictableCount, 1);

    // The slots past the old end are real: the predictable range reaches
    // the last of them, and then hands out nothing.
    predictableCount = numSquids - 1 - FIRST_PREDICTABLE_SID;
    clearTrace();
    EXPECT_EQ(allocSid(ALLOC_PREDICTABLE), NUM_SQUIDS + 9);
    EXPECT_TRUE(reports().empty()) << reports().front();
    EXPECT_EQ(allocSid(ALLOC_PREDICTABLE), 0);
    EXPECT_TRUE(reported("sid < numSquids"));

    // A reset with 0 keeps the array and frees every slot without a destructor.
    Squid* live = createSquid(PLAIN, ALLOC_SERVER);
    ASSERT_NE(live, nullptr);
    int liveSid = live->getSid();
    initSquidList(0);
    EXPECT_EQ(numSquids, NUM_SQUIDS + 10);
    EXPECT_TRUE(squidAt(liveSid)->isFree());
    EXPECT_TRUE(squidAt(NUM_SQUIDS + 9)->isFree());
    EXPECT_EQ(predictableCount, 1);

    // Too small a count still leaves room for the predictable range.
    initSquidList(5);
    EXPECT_EQ(numSquids, FIRST_PREDICTABLE_SID + 2);
    initSquidList(NUM_SQUIDS);  // the size every other test works with
    EXPECT_EQ(numSquids, NUM_SQUIDS);
}

TEST_F(SquidListTest, AFullRangeHandsOutNothingAndFreeingMakesRoomAgain)
{
    boss = 0;
    struct Range {
        int flags, first, end;
    } ranges[] = {{ALLOC_CLIENT, FIRST_CLIENT_SID, FIRST_SERVER_SID},
                  {ALLOC_SERVER, FIRST_SERVER_SID, FIRST_PREDICTABLE_SID}};
    for (const Range& r : ranges) {
        SCOPED_TRACE(r.first);
        initSquidWorld(0);
        clearTrace();
        std::vector<bool> live(NUM_SQUIDS, false);
        int count = 0;
        for (int sid; (sid = allocSid(r.flags)) != 0; ++count) {
            ASSERT_GE(sid, r.first);
            ASSERT_LT(sid, r.end);
            ASSERT_FALSE(live[sid]) << sid;
            live[sid] = true;
        }
        // The range holds its size less one; the last free slot is never handed out.
        EXPECT_EQ(count, r.end - r.first - 1);
        EXPECT_TRUE(reported("free list exhausted"));
        EXPECT_EQ(allocSid(r.flags), 0);

        // A freed slot comes back once; the list is full again after it.
        freeSid(r.first + 3);
        live[r.first + 3] = false;
        int again = allocSid(r.flags);
        ASSERT_NE(again, 0);
        EXPECT_FALSE(live[again]);
        EXPECT_EQ(allocSid(r.flags), 0);
    }
}
