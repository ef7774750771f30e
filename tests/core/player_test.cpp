// The player table: records, alliances, producers, learned technology, the
// player squid, cached core data and the altar's pending sacrifice.
#include <cstring>

#include "core/SquidFinder.h"
#include "core/forms.h"
#include "net/contacts.h"
#include "playerFixture.h"
#include "screens/chatgump.h"

namespace {
// Calls the functions of the player table directly and checks the table, the alliance matrix, the
// recorded sends and the reported failures. Tests begin with the fixture's fresh table, local
// player 1 and the id marked as not known, and set the battle or metamap flags they need, since
// these change what the functions do. The numbers below are free type slots; a test gives them
// their properties. Squids belong to a player by their owner id, and learned technology is kept as
// contents of the player's own squid.
constexpr int FACTORY = 155;
constexpr int BRIDGE_PIECE = 156;
constexpr int PIECE = 157;
}  // namespace

TEST_F(PlayerTest, FreshTableIsOwnAllyOnlyAndMasksFillOneRow)
{
    for (int i = 0; i < MAX_PLAYERS; ++i)
        for (int j = 0; j < MAX_PLAYERS; ++j)
            EXPECT_EQ(allianceMatrix[i][j], i == j ? 1 : 0) << i << "," << j;
    EXPECT_TRUE(players[4].isAlliedWith(4));
    EXPECT_EQ(players[2].startIsland, NO_START_ISLAND);
    EXPECT_EQ(players[2].producers.capacity, PRODUCER_CAPACITY);

    setAllianceMask(3, 0x10);
    // 0x10 names player 4, and the player's own bit 1 << 3 is added: 0x18.
    EXPECT_EQ(players[3].allianceMask, 0x18);
    for (int b = 0; b < MAX_PLAYERS; ++b)
        EXPECT_EQ(allianceMatrix[3][b], b == 3 || b == 4 ? 1 : 0);
    // Setting a mask fills only that player's row; the other side has to ally for itself.
    EXPECT_EQ(allianceMatrix[4][3], 0);

    players[3].setCheater(true);
    EXPECT_TRUE(players[3].isCheater());
    // The cheater mark is bit 10 of the same mask: 0x18 | 0x400 = 0x418. The matrix has no column
    // for it, so the row must stay as it was.
    EXPECT_EQ(players[3].allianceMask, 0x418);
    for (int b = 0; b < MAX_PLAYERS; ++b)
        EXPECT_EQ(allianceMatrix[3][b], b == 3 || b == 4 ? 1 : 0);
    setAllianceMask(3, 0x418);
    EXPECT_EQ(allianceMatrix[3][0], 0);  // the cheater bit never reaches the matrix
}

TEST_F(PlayerTest, AllianceMaskUpdatesAllyContactsOfTheLocalPlayer)
{
    // Lists the subscribers currently marked as allies in the contact list, in record order.
    auto allies = [] {
        std::vector<int> ids;
        for (const Contact& c : theContactList.records)
            if (c.id && (c.flags & CONTACT_ALLY))
                ids.push_back(c.id);
        return ids;
    };
    theContactList.zero();
    addContact(77, "Former", CONTACT_ALLY);
    playerIdKnown = 1;
    players[2].subId = 22;
    // Subscriber 11 is the local player, who counts as an own ally. Subscriber 22 is marked only
    // when both masks name each other, which the second call brings about.
    players[1].subId = 11;
    setAllianceMask(1, 1 << 2);
    EXPECT_EQ(allies(), std::vector<int>({11})) << "2 does not count 1 yet; the former ally is cleared";
    setAllianceMask(2, 1 << 1);
    EXPECT_EQ(allies(), std::vector<int>({11, 22}));
    // The contact list is global, so it is emptied again for the tests that follow.
    theContactList.zero();
}

TEST_F(PlayerTest, AllyAndBreakSendTheMaskInBattleOnly)
{
    players[2].allyWith(5);
    EXPECT_TRUE(players[2].isAlliedWith(5));
    EXPECT_EQ(allianceMatrix[2][5], 1);
    EXPECT_TRUE(sent().empty());
    inBattleMode = 1;
    players[2].breakAllianceWith(5);
    EXPECT_FALSE(players[2].isAlliedWith(5));
    EXPECT_EQ(allianceMatrix[2][5], 0);
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].link, GAME_SERVER_ID);
    // After the header come player 2 and the mask in four bytes, low byte first. The mask is 4,
    // the player's own bit 1 << 2, which is all that remains once player 5 is removed.
    const std::vector<uint8_t> expected = {1, ZAllianceMask, 9, 0, 2, 4, 0, 0, 0};
    EXPECT_EQ(sent()[0].bytes, expected);
}

TEST_F(PlayerTest, AttachBrainGivesAComputerSubscriberOnlyWithoutOne)
{
    strcpy(players[3].address, "10.0.0.3");
    players[3].attachBrain(nullptr);
    // Without a subscriber the player gets one derived from the id, and the address of a former
    // human is cleared. Player 4 below has a subscriber already and keeps both.
    EXPECT_EQ(players[3].subId, AI_SUBSCRIBER_BASE + 3);
    EXPECT_EQ(players[3].address[0], 0);
    EXPECT_TRUE(players[3].flags & PF_IS_AI);

    players[4].subId = 5;
    strcpy(players[4].address, "10.0.0.4");
    players[4].attachBrain(nullptr);
    EXPECT_EQ(players[4].subId, 5);
    EXPECT_STREQ(players[4].address, "10.0.0.4");
}

TEST_F(PlayerTest, NamesLoginStateAndCounts)
{
    strcpy(players[2].name, "Ann");
    EXPECT_STREQ(playerName(2), "Ann");
    // Ids outside the table and player 0 give an empty string, so callers need no range check of
    // their own.
    EXPECT_STREQ(playerName(0), "");
    EXPECT_STREQ(playerName(9), "");
    EXPECT_STREQ(playerName(-3), "");
    EXPECT_FALSE(isPlayerLoggedIn(9));

    struct Row {
        // Row i becomes player i + 1 with subscriber 100 + i, so the counts can be traced: players
        // 2 to 5 have logged in at some time, 2 and 3 are connected, 3 is ready and 4 is
        // disconnected.
        int flags;
    } rows[] = {{0},
                {PF_EVER_LOGGED_IN | PF_LOGGED_IN},
                {PF_EVER_LOGGED_IN | PF_LOGGED_IN | PF_READY},
                {PF_EVER_LOGGED_IN | PF_DISCONNECTED},
                {PF_EVER_LOGGED_IN},
                {PF_IS_AI}};
    for (int i = 0; i < 6; ++i) {
        players[i + 1].subId = 100 + i;
        players[i + 1].flags = rows[i].flags;
    }
    players[8].flags = PF_EVER_LOGGED_IN | PF_LOGGED_IN;  // no subscriber: not counted
    EXPECT_EQ(countAssignedPlayers(), 6);
    EXPECT_EQ(countUnconnectedPlayers(), 2);
    EXPECT_EQ(countEverLoggedInPlayers(), 4);
    EXPECT_EQ(countConnectedPlayers(), 2);
    EXPECT_EQ(countReadyPlayers(), 1);
    EXPECT_EQ(countDisconnectedPlayers(), 1);
    EXPECT_EQ(countPendingPlayers(), 1);
    EXPECT_TRUE(isPlayerLoggedIn(2));
    // Player 1 has no flags yet and holds this back. Once player 1 has logged in the answer is
    // true, although player 6, a computer, never did.
    EXPECT_FALSE(allPlayersEverLoggedIn());
    EXPECT_FALSE(allPlayersConnectedOrAI());
    players[1].flags = PF_EVER_LOGGED_IN;
    EXPECT_TRUE(allPlayersEverLoggedIn());
    EXPECT_EQ(playerBySubscriber(104), &players[5]);
    EXPECT_EQ(playerBySubscriber(999), nullptr);
}

TEST_F(PlayerTest, LocalCoreDataFollowsThePlayerIdAndSurvivesAReset)
{
    setMyPlayerId(3, 2);
    EXPECT_EQ(myPlayerId(), 3);
    EXPECT_EQ(myTemplateSlot, 2);
    EXPECT_EQ(_myCoreData, &players[3].coreData);
    // Written through the table while player 3 is local; when the id goes to 0 the record is
    // copied to lastKnownCoreData, where rank 7 is found again.
    players[3].coreData.rank = 7;
    setMyPlayerId(0, 1);
    EXPECT_EQ(_myCoreData, nullptr);
    EXPECT_EQ(lastKnownCoreData.rank, 7);
    EXPECT_EQ(playerIdKnown, 1);

    inMetamapMode = 1;
    setMyPlayerId(4, 1);
    // In the metamap there is no battle record to follow, so the pointer goes to the last known
    // copy even though a player id is given.
    EXPECT_EQ(_myCoreData, &lastKnownCoreData);
    coreDataKnown = 1;
    EXPECT_EQ(myCoreData(), &lastKnownCoreData);
    EXPECT_TRUE(reports().empty());
    inMetamapMode = 0;

    setMyPlayerId(2, 1);
    // The table is rebuilt while _myCoreData points into it, so the pointer must lead to player
    // 2's new record afterwards.
    createPlayers();  // a game reset keeps the pointer valid
    EXPECT_EQ(_myCoreData, &players[2].coreData);
}

TEST_F(PlayerTest, CoreDataBytesTechBitsAndReliability)
{
    CoreData cd;
    cd.gamesPlayed = 0x0102;
    cd.gamesCompleted = 0x0304;
    cd.rank = 5;
    cd.altarLevel = 2;
    cd.techBits = 0x80000001u;
    uint8_t bytes[10];
    cd.write(bytes);
    // Two 16-bit counts, rank, altar level and the 32-bit technology bits, each low byte first:
    // 0x80000001 becomes 1, 0, 0, 0x80.
    const uint8_t expected[10] = {2, 1, 4, 3, 5, 2, 1, 0, 0, 0x80};
    EXPECT_EQ(memcmp(bytes, expected, 10), 0);
    CoreData back;
    back.read(bytes);
    EXPECT_EQ(back.techBits, cd.techBits);
    EXPECT_EQ(back.gamesCompleted, cd.gamesCompleted);

    EXPECT_EQ(getTechBit(cd, 31), 1);
    setTechBit(cd, 31, 0);
    EXPECT_EQ(getTechBit(cd, 31), 0);
    // 32 is the first index past the bits. It is reported, because shifting a 32-bit value by 32
    // is undefined.
    getTechBit(cd, 32);
    EXPECT_TRUE(reported("techBitIndex >= 0 && techBitIndex < 32"));
    setTechBit(cd, 3, 2);
    EXPECT_TRUE(reported("value == 0 || value == 1"));

    CoreData r;
    // With no games played there is nothing to divide by, and a new player counts as fully
    // reliable.
    EXPECT_EQ(r.reliability(), 100);
    r.gamesPlayed = 4;
    r.gamesCompleted = 3;
    EXPECT_EQ(r.reliability(), 75);
    r.gamesCompleted = 9;
    // More games completed than played, 9 of 4, would give 225 percent; the result is capped at
    // 100.
    EXPECT_EQ(r.reliability(), 100);

    getType(PIECE)->techBit = 4;
    getType(PIECE)->level = 2;
    CoreData s;
    s.altarLevel = 1;
    s.techBits = 1u << 4;
    EXPECT_EQ(techLevelSum(s), 4);
}

TEST_F(PlayerTest, ProducersListDropsWhenFullAndRemovesEveryCopy)
{
    // More than the list can hold: the surplus is dropped and the list does not grow.
    for (int i = 0; i < 35; ++i)
        addProducer(2, 100 + i);
    EXPECT_EQ(players[2].producers.size(), PRODUCER_CAPACITY);
    // Player 0 is no real owner, so its list stays empty.
    addProducer(0, 5);
    EXPECT_EQ(players[0].producers.size(), 0);
    players[3].producers.add(7);
    players[3].producers.add(8);
    players[3].producers.add(7);
    players[3].producers.add(9);
    // Both copies of 7 go in one call, and the remaining entries keep their order.
    removeProducer(3, 7);
    ASSERT_EQ(players[3].producers.size(), 2);
    EXPECT_EQ(players[3].producers[0], 8);
    EXPECT_EQ(players[3].producers[1], 9);
}

TEST_F(PlayerTest, FirstPopOfAFactoryAddsItToTheOwnersProducers)
{
    defineType(FACTORY, gFACTORY, 1, 1);
    // Nothing here calls addProducer: popping a squid of a gFACTORY type for the first time is
    // what enters it in its owner's list.
    int f = make(FACTORY, 2, 20.5f, 20.5f);
    EXPECT_TRUE(players[2].producers.contains(f));
}

TEST_F(PlayerTest, FindProducerForPicksByGraphContentsAndDistance)
{
    // Defined without gFACTORY this time, so the producers are added by hand below.
    defineType(FACTORY, 0, 1, 1);
    defineType(BRIDGE_PIECE, gBRIDGE, 1, 1);
    defineType(PIECE, 0, 1, 1);
    int near = make(FACTORY, 2, 20.5f, 20.5f);
    int far = make(FACTORY, 2, 40.5f, 40.5f);
    int elsewhere = make(FACTORY, 2, 22.5f, 22.5f);
    for (int s : {near, far, elsewhere})
        addProducer(2, s);
    // Static, because a lambda without captures can still read a static variable; a plain local
    // would need a capture.
    static int otherGraphSid;
    otherGraphSid = elsewhere;
    playerServices.graphIdAt = [](float, float) { return 3; };
    playerServices.graphIdOfSquid = [](int sid) { return sid == otherGraphSid ? 4 : 3; };

    // A bridge piece: every producer on the graph counts, contents or not.
    EXPECT_EQ(findProducerFor(2, BRIDGE_PIECE, 21.0f, 21.0f), near);
    EXPECT_EQ(findProducerFor(2, BRIDGE_PIECE, 39.0f, 39.0f), far);
    // Another piece: only producers that hold it.
    EXPECT_EQ(findProducerFor(2, PIECE, 39.0f, 39.0f), 0);
    addContent(near, PIECE, 1, CFF_PRODUCES, pfCLIENT_POP, 0);
    // The other factory is closer to (39, 39), but only this one holds the piece, so contents come
    // before distance.
    EXPECT_EQ(findProducerFor(2, PIECE, 39.0f, 39.0f), near);
    EXPECT_TRUE(playerHasProducerOf(2, PIECE));
    // A point without a surface graph.
    playerServices.graphIdAt = [](float, float) { return 254; };
    // Without a surface graph at the point no producer can match, however near it is, and the
    // answer is 0.
    EXPECT_EQ(findProducerFor(2, BRIDGE_PIECE, 21.0f, 21.0f), 0);

    clearTrace();
    EXPECT_FALSE(playerHasProducerOf(3, PIECE));
    EXPECT_TRUE(reported("0"));
}

TEST_F(PlayerTest, NearestSquidOfPlayerKeepsTheFirstOnATie)
{
    defineType(FACTORY, 0, 1, 1);
    int a = make(FACTORY, 2, 10.5f, 10.5f);
    int b = make(FACTORY, 2, 30.5f, 10.5f);
    int c = make(FACTORY, 3, 20.5f, 10.5f);
    int list[] = {a, b, c};
    // Both squids of player 2 are exactly 10 away. Only a smaller distance replaces the best so
    // far, so the first in the list wins.
    EXPECT_EQ(nearestSquidOfPlayer(20.5f, 10.5f, list, 3, 2), a);
    EXPECT_EQ(nearestSquidOfPlayer(20.5f, 10.5f, list, 3, 3), c);
    // Player 4 owns none of the listed squids, which gives 0.
    EXPECT_EQ(nearestSquidOfPlayer(20.5f, 10.5f, list, 3, 4), 0);
}

TEST_F(PlayerTest, PlayerSquidHoldsLearnedTechnology)
{
    defineType(PIECE, 0, 1, 1);
    playerIdKnown = 1;
    int sid = createPlayerSquid(2);
    ASSERT_NE(sid, 0);
    EXPECT_EQ(players[2].playerSquidSid, sid);
    EXPECT_EQ(playerSid(2), sid);
    EXPECT_EQ(squidAt(sid)->playerId, 2);
    EXPECT_EQ(squidAt(sid)->x, 12.0f);
    EXPECT_FALSE(squidAt(sid)->isSaveable());

    EXPECT_FALSE(hasLearned(2, PIECE));
    learnTechnologyFor(2, PIECE);
    // Learning the same type twice must leave a single entry, as the count of 1 below shows.
    learnTechnologyFor(2, PIECE);
    EXPECT_TRUE(hasLearned(2, PIECE));
    EXPECT_EQ(countContained(sid, CFF_LEARNED, PIECE), 1);
    clearTechnology(2);
    EXPECT_FALSE(hasLearned(2, PIECE));

    // A player has at most one player squid; a second attempt is reported and returns 0.
    EXPECT_EQ(createPlayerSquid(2), 0);
    EXPECT_TRUE(reported("!findSquid(bc,playerType)"));
    hasLearned(2, 0);
    EXPECT_TRUE(reported("typeNum > 0 && typeNum < numTypes"));

    players[2].flags = PF_LOGGED_IN | PF_EVER_LOGGED_IN;
    curDestroy = 1;
    squidAt(sid)->destroy(0);
    // Destroying the player squid also clears the reference in the table and turns logged in into
    // disconnected, while the mark of having logged in once stays.
    EXPECT_EQ(players[2].playerSquidSid, 0);
    EXPECT_EQ(players[2].flags, PF_EVER_LOGGED_IN | PF_DISCONNECTED);
}

TEST_F(PlayerTest, DepartureTimerStartsInBattleAndMarksTheFile)
{
    static int marked;
    // The counter is static so that the lambda can reach it, and is therefore set back by hand.
    marked = 0;
    playerServices.markDeparted = [] { ++marked; };
    playerIdKnown = 1;
    int sid = createPlayerSquid(1);
    ASSERT_NE(sid, 0);
    ASSERT_NE(findRegularProcess(sid, 1), nullptr);
    Squid* s = squidAt(sid);
    // Process 1 keeps returning its interval of 5 while no battle runs. Once inBattleMode is set
    // it returns 0 and starts process 2, which later calls markDeparted.
    EXPECT_EQ(s->regularUpdate(1, 0, 5.0f), 5.0f);
    clearTrace();
    EXPECT_EQ(s->regularUpdate(1, 1, 5.0f), 5.0f);
    EXPECT_NE(traced().find("NOT STARTING YET."), std::string::npos);
    inBattleMode = 1;
    EXPECT_EQ(s->regularUpdate(1, 2, 5.0f), 0.0f);
    EXPECT_NE(traced().find("STARTING."), std::string::npos);
    EXPECT_NE(findRegularProcess(sid, 2), nullptr);
    EXPECT_EQ(s->regularUpdate(2, 1, 60.0f), 0.0f);
    EXPECT_EQ(marked, 1);
}

TEST_F(PlayerTest, ParseTypeListCapsAndSkipsDuplicates)
{
    // 60 types in one group are more than a parsed list may hold, so "all" must stop at
    // MAX_TYPE_LIST.
    for (int t = FIRST_WORLD_TYPE; t < FIRST_WORLD_TYPE + 60; ++t) {
        defineType(t, 0, 1, 1);
        getType(t)->group = grMISC;
    }
    GrowList all(40);
    parseTypeList(all, "all");
    EXPECT_EQ(all.size(), MAX_TYPE_LIST);

    GrowList some(40);
    // The repeated type71 is skipped, and the empty entry between the two semicolons ends the
    // list, so type73 is never reached and two entries remain.
    parseTypeList(some, "type71;type72;type71;;type73");
    ASSERT_EQ(some.size(), 2);
    EXPECT_EQ(some[0], 71);
    EXPECT_EQ(some[1], 72);
    parseTypeList(some, "nosuchtype");
    // An unknown name is reported and adds nothing.
    EXPECT_TRUE(reported("typeNum > 0"));
    EXPECT_EQ(some.size(), 2);
}

TEST_F(PlayerTest, CachedCoreDataTechAndApply)
{
    getType(PIECE)->techBit = 6;
    // Player 0 is taken to have every technology, though no core data was cached for it.
    EXPECT_TRUE(cachedCoreDataHasTech(0, PIECE));
    EXPECT_TRUE(cachedCoreDataHasTech(3, FACTORY));  // no technology bit
    CoreData cd;
    cd.rank = 4;
    cd.altarLevel = 2;
    setCachedCoreData(3, 33, cd);
    EXPECT_FALSE(cachedCoreDataHasTech(3, PIECE));
    // The return value is the bit that was granted; a type without a technology bit gives -1,
    // since there is nothing to grant.
    EXPECT_EQ(grantCachedTech(3, PIECE), 6);
    EXPECT_TRUE(cachedCoreDataHasTech(3, PIECE));
    EXPECT_EQ(grantCachedTech(3, FACTORY), -1);

    playerIdKnown = 1;
    players[3].coreData.altarLevel = 1;
    battleResumed = 1;
    applyCachedCoreData(3);
    EXPECT_EQ(players[3].coreData.rank, 4);
    // In a resumed battle the altar level already in the table, 1, is kept over the cached 2,
    // while the rank is taken from the cache.
    EXPECT_EQ(players[3].coreData.altarLevel, 1);
    battleResumed = 0;
    applyCachedCoreData(1);
    // Applying the data of the local player also marks the core data as known and points
    // _myCoreData at the record in the table.
    EXPECT_EQ(coreDataKnown, 1);
    EXPECT_EQ(_myCoreData, &players[1].coreData);
}

TEST_F(PlayerTest, PendingSacrificeRaisesTheAltarOrRewards)
{
    static std::vector<int> rewards;
    rewards.clear();
    // Type and player are packed into one number: type 157 for player 1 is recorded as 1571.
    playerServices.altarReward = [](int v, int id) { rewards.push_back(v * 10 + id); };
    playerIdKnown = 1;
    inBattleMode = 1;
    // Learned technology is stored in the player squid, so it must exist before a piece is
    // sacrificed.
    ASSERT_NE(createPlayerSquid(1), 0);
    Player& me = players[1];

    // Values 2 and 3 raise the altar to level 1 and 2, one below the value, and only a real rise
    // shows a page. A nugget takes level 2 back to 0 without one.
    struct Case {
        int value, level, wantLevel;
        bool page;
    } cases[] = {{3, 2, 2, false}, {2, 0, 1, true}, {3, 0, 2, true}, {TYPE_NUGGET, 2, 0, false}};
    for (const Case& c : cases) {
        pages().clear();
        me.coreData.altarLevel = (uint8_t)c.level;
        me.pendingSacrifice = c.value;
        applyPendingSacrifice();
        EXPECT_EQ(me.coreData.altarLevel, c.wantLevel) << c.value;
        EXPECT_EQ(!pages().empty(), c.page) << c.value;
        if (c.page) {
            EXPECT_EQ(pages()[0], "AltarUpgrade");
        }
        EXPECT_EQ(me.pendingSacrifice, 0);
    }
    EXPECT_TRUE(rewards.empty());

    defineType(PIECE, 0, 1, 1);
    // The type is not yet learned, so this sacrifice is rewarded. After learnTechnologyFor the
    // same sacrifice gives nothing, which leaves one reward in the list.
    me.pendingSacrifice = PIECE;
    applyPendingSacrifice();
    learnTechnologyFor(1, PIECE);
    me.pendingSacrifice = PIECE;
    applyPendingSacrifice();  // already learned: no reward
    EXPECT_EQ(rewards, std::vector<int>({PIECE * 10 + 1}));

    inBattleMode = 0;
    me.pendingSacrifice = 2;
    applyPendingSacrifice();
    // Outside a battle the sacrifice is left pending and is not consumed.
    EXPECT_EQ(me.pendingSacrifice, 2);
}

TEST_F(PlayerTest, DefaultPlayersAreLoggedInComputersWithTheirTypes)
{
    defineType(PIECE, 0, 1, 1).group = grMISC;
    getType(PIECE)->theme = THEME_RAIN;
    defineType(FACTORY, 0, 1, 1).group = grMISC;  // theme none: not learned
    playerIdKnown = 1;
    setDefaultPlayers();
    for (int id = 2; id < END_REAL_PLAYERS; ++id) {
        EXPECT_EQ(players[id].subId, id);
        // The mask limits the comparison to the login flags, so other flags such as the computer
        // mark do not disturb it.
        EXPECT_EQ(players[id].flags & (PF_LOGGED_IN | PF_EVER_LOGGED_IN | PF_DISCONNECTED),
                  PF_LOGGED_IN | PF_EVER_LOGGED_IN);
        EXPECT_NE(players[id].playerSquidSid, 0);
        EXPECT_TRUE(hasLearned(id, PIECE));
        EXPECT_FALSE(hasLearned(id, FACTORY));
    }
    // Player 1 is the human, so the computers are numbered one below their player id.
    EXPECT_STREQ(players[3].name, "Computer #2");
    EXPECT_STREQ(players[1].name, "Human Player");
    EXPECT_STREQ(myName, "Player");
}

TEST_F(PlayerTest, DoubledSidsAreChecked)
{
    players[2].setTempleSids(10, 11);
    players[2].setAltarSids(12, 13);
    checkPlayerSids();
    // The setters store each sid together with its debug copy, so the two agree here.
    EXPECT_TRUE(reports().empty());
    // Written past the setter, so only one of the two values changes: 99 against the copy's 12,
    // which the check must report.
    players[2].firstAltarSid = 99;
    checkPlayerSids();
    EXPECT_TRUE(reported("p->firstAltarSid == p->debugFirstAltarSid"));
}
