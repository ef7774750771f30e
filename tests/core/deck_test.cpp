// The piece deck: weighted draws, entry bookkeeping, rebuilding from the
// producers, the producer sid list and the rank step.
#include "core/deck.h"

#include <string>
#include <vector>

#include <unistd.h>

#include "core/forms.h"
#include "core/template.h"
#include "playerFixture.h"
#include "shell/ConfigInterface.h"
#include "tests/shell/fileTestUtil.h"
#include "world/worldServices.h"

namespace {

// Gives each test a deck world with no producers, a change count of 0, no full deck, no mission
// and fort mode on. Draws take the number left in nextR, so a test decides which entry is picked.
// Failed checks in the deck code collect in reports(); a test claims the ones it provoked, and
// whatever is left at TearDown fails it.
class DeckTest : public PlayerTest {
protected:
    void SetUp() override
    {
        PlayerTest::SetUp();
        installDeckServices();
        clearProducerSids();
        // Zeroed after the setup calls, so tests can compare the count with plain numbers, such as
        // 4 after making four producers.
        deckChangeCount = 0;
        fullDeck = 0;
        inMission = 0;
        // The argument is ignored, so the number set by a test reaches the draw unchanged and has
        // to suit the deck's total.
        deckDrawRandom = [](int) { return nextR(); };
        configSetInt("getTeleportTechFree", 0);
        // Decks live in a fort or a battle.
        inFortMode = 1;
    }
    void TearDown() override
    {
        // Comes before the rest of the teardown, so what is judged here is what the test body left
        // behind.
        expectNoReports();
        // Without a hook the draw goes back to its clock-seeded numbers.
        deckDrawRandom = nullptr;
        closeAllTemplates();
        fullDeck = 0;
        inMission = 0;
        inFortMode = inBattleMode = 0;
        PlayerTest::TearDown();
    }
    // An assertion report the test asked for is taken off the list; any
    // other one fails the test.
    bool claimReport(const char* expression)
    {
        for (auto it = reports().begin(); it != reports().end(); ++it)
            if (*it == expression) {
                // The erase invalidates the iterator, so the loop has to end here. One call takes
                // one report: the same expression reported twice needs two claims.
                reports().erase(it);
                return true;
            }
        return false;
    }
    void expectNoReports()
    {
        std::string all;
        for (const std::string& r : reports())
            all += "'" + r + "' ";
        EXPECT_TRUE(reports().empty()) << "assertion reports: " << all;
        // Emptied after the check, so one unexpected report is not counted again at the next
        // check.
        reports().clear();
    }
    void clearTrace()
    {
        // An unclaimed report fails here, and the list is then empty, so a later claim can match
        // only what the following calls report.
        expectNoReports();
        SquidWorldTest::clearTrace();
    }
    // A function-local static, because the draw hook captures nothing and can't reach a member of
    // the fixture object.
    static int& nextR()
    {
        static int r = 0;
        return r;
    }
    int drawWith(Deck& d, int r, int* hint = nullptr)
    {
        nextR() = r;
        // Starting at -7 shows that draw really wrote its answer: a result of 0 can't be the
        // untouched variable.
        int type = -7;
        d.draw(&type, hint);
        return type;
    }
};

// The chances lie end to end in entry order: type 80 owns 0 to 19, 81 owns 20 to 49, 83 owns 50 to
// 99 and 84 owns 100 to 199. The numbers drawn below sit on the borders of these ranges.
TEST_F(DeckTest, DrawWalksTheChancesOfTheEntriesInTheDeck)
{
    Deck d;
    d.addEntry(80, 20);
    d.addEntry(81, 30);
    d.addEntryFull(82, 40, 0, 255);  // power 0: neither counted nor picked
    d.addEntry(83, 50);
    d.addEntry(84, 100);
    // Adding the entry of power 0 counted its 40 as well, so the running total is 240 against a
    // sum of 200. Setting it here keeps the first draw from finding a mismatch.
    d.totalChance = d.sumChances();
    EXPECT_EQ(d.sumChances(), 200);
    d.open(1234);
    EXPECT_EQ(d.seed, 1234);
    EXPECT_EQ(drawWith(d, 0), 80);
    EXPECT_EQ(drawWith(d, 49), 81);
    EXPECT_EQ(drawWith(d, 50), 83);
    EXPECT_EQ(drawWith(d, 199), 84);
    EXPECT_EQ(d.findEntry(81)->timesDrawn, 1);
    EXPECT_EQ(d.findEntry(82)->timesDrawn, 0);
    EXPECT_EQ(d.draws, 4);
    // The entry still stores 40, but power 0 makes its chance read as 0. contains asks just for
    // the entry, isAvailable also for its power.
    EXPECT_EQ(d.chanceOf(82), 0);
    EXPECT_EQ(d.powerOf(82), 0);
    EXPECT_TRUE(d.contains(82));
    EXPECT_FALSE(d.isAvailable(82));
    EXPECT_TRUE(d.isAvailable(83));

    // The hint: 0 for a two-cell canon type, -1 for another.
    Deck one;
    one.addEntry(TYPE_ISLE, 5);
    one.open(1);
    // Starts at a value that is neither 0 nor -1, so either answer must have been written by draw.
    int hint = 9;
    EXPECT_EQ(drawWith(one, 0, &hint), TYPE_ISLE);
    EXPECT_EQ(hint, isTwoCellCanonType(TYPE_ISLE) ? 0 : -1);
}

TEST_F(DeckTest, DrawFromEmptyOrClosedDeckPicksNothing)
{
    Deck d;
    d.open(0);
    EXPECT_GE(d.seed, 0);
    EXPECT_LT(d.seed, 10000);
    int hint = 5;
    // An empty deck answers type 0, sets the hint to 0 and does not count the draw.
    EXPECT_EQ(drawWith(d, 0, &hint), 0);
    EXPECT_EQ(hint, 0);
    EXPECT_EQ(d.draws, 0);

    d.addEntry(90, 3);
    d.close();
    clearTrace();
    // The deck holds an entry by now, so it is being closed that makes the draw answer 0.
    EXPECT_EQ(drawWith(d, 0), 0);
    EXPECT_TRUE(claimReport("isOpen()"));

    // The clock-seeded draw stays in range.
    deckDrawRandom = nullptr;
    d.open(7);
    int type = 0;
    d.draw(&type);
    // With a single entry, a number inside the range can lead to no other type.
    EXPECT_EQ(type, 90);
}

TEST_F(DeckTest, ChanceMismatchIsRepairedAtTheNextDraw)
{
    Deck d;
    d.addEntry(80, 10);
    d.addEntry(81, 10);
    // Written past setChance on purpose: the running total stays 20 while the chances now add up
    // to 40.
    d.entry[1].chance = 30;
    d.open(3);
    clearTrace();
    EXPECT_EQ(drawWith(d, 15), 81);
    EXPECT_EQ(d.totalChance, 40);
    EXPECT_NE(traced().find("Deck chance mismatch. 20!=40\n"), std::string::npos);

    d.setChance(80, 4);
    // setChance moves the total by the difference: 40 - 10 + 4 = 34.
    EXPECT_EQ(d.totalChance, 34);
    EXPECT_EQ(d.chanceOf(80), 4);
    clearTrace();
    d.setChance(99, 4);
    EXPECT_TRUE(claimReport("0"));
    d.addEntryFull(85, 2, 0, 255);
    clearTrace();
    // An entry without power may not have its chance changed; the total stays at the 34 + 2 left
    // by the add.
    d.setChance(85, 4);
    EXPECT_TRUE(claimReport("entry[i].power"));
    EXPECT_EQ(d.totalChance, 36);  // the add counted it; the next draw repairs the sum
}

// The entry fields are narrower than int, and the add compares the stored value with the argument.
// Each case has one argument that does not survive this, such as power 128, and the entry must
// then not be added at all.
TEST_F(DeckTest, AddEntryRefusesDuplicatesOverflowAndValuesThatDoNotFit)
{
    Deck d;
    struct Case {
        int type, chance, power, remaining;
        const char* expression;
    } cases[] = {
        {300, 1, 1, 255, "type==_type"},
        {70, 256, 1, 255, "chance==_chance"},
        {71, 1, 128, 255, "power==_power"},
        {72, 1, 1, 256, "numRemaining==_numRemaining"},
    };
    for (const Case& c : cases) {
        clearTrace();
        d.addEntryFull(c.type, c.chance, c.power, c.remaining);
        EXPECT_TRUE(claimReport(c.expression)) << c.expression;
        EXPECT_EQ(d.totalEntries, 0) << c.expression;
    }
    d.addEntryFull(80, 3, -1, 9);
    // Negative powers fit the field; -1 is also the mark that markAllRemoved leaves.
    EXPECT_EQ(d.entry[0].power, -1);
    EXPECT_EQ(d.entry[0].numRemaining, 9);
    clearTrace();
    d.addEntry(80, 5);
    EXPECT_TRUE(claimReport("entry[i].type != type"));
    EXPECT_EQ(d.totalEntries, 1);

    // Type 80 already takes one place, and numbering from 101 avoids it. The loop watches the
    // entry count, so it stops exactly when the deck is full.
    for (int t = 1; d.totalEntries < Deck::MAX_ENTRIES; ++t)
        d.addEntry(100 + t, 1);
    clearTrace();
    // Type 3 is new and its values fit, so a full deck is the one reason left to refuse it.
    d.addEntry(3, 1);
    EXPECT_TRUE(claimReport("totalEntries < MAX_ENTRIES"));
    EXPECT_EQ(d.totalEntries, Deck::MAX_ENTRIES);
    EXPECT_FALSE(d.contains(3));
}

TEST_F(DeckTest, RaiseRevivesMarkedEntriesAndCompactDropsTheRest)
{
    Deck d;
    d.addEntry(80, 7);
    d.addEntry(81, 8);
    d.addEntry(82, 9);
    // Sets the powers to -1 and the total to 0 but keeps the chances, so a revived entry gets its
    // old chance back.
    d.markAllRemoved();
    EXPECT_EQ(d.totalChance, 0);
    EXPECT_EQ(d.powerOf(81), -1);
    d.raise(80, false);
    d.raise(82, true);
    // Two raises with true take 82 from -1 to 2, so the removal mark does not cost a step. With
    // false, 80 gets no further than 0.
    d.raise(82, true);
    d.raise(95, false);  // a fresh type: chance 1, power 1
    EXPECT_EQ(d.powerOf(80), 0);
    EXPECT_EQ(d.powerOf(82), 2);
    // Drops 81, still at -1, and closes the gap without changing the order. Power 0 is enough to
    // stay.
    d.compact();
    ASSERT_EQ(d.totalEntries, 3);
    EXPECT_EQ(d.entry[0].type, 80);
    EXPECT_EQ(d.entry[1].type, 82);
    EXPECT_EQ(d.entry[1].chance, 9);
    EXPECT_EQ(d.entry[2].type, 95);
    EXPECT_EQ(d.entry[2].chance, 1);
    // 9 for type 82 and 1 for type 95; the 7 of type 80 is left out because its power is 0.
    EXPECT_EQ(d.sumChances(), 10);
}

TEST_F(DeckTest, RebuildCountsTheProducersOfThePlayer)
{
    defineType(TYPE_SUN_FACTORY, gFACTORY, 1, 1).typeFlags |= TYPE_FLAG_PRODUCES;
    defineType(TYPE_WIND_VORTEX, gVORTEX, 1, 1);
    int f1 = make(TYPE_SUN_FACTORY, 2, 20.5f, 20.5f);
    int f2 = make(TYPE_SUN_FACTORY, 2, 30.5f, 20.5f);
    int foreign = make(TYPE_SUN_FACTORY, 3, 40.5f, 20.5f);
    make(TYPE_WIND_VORTEX, 2, 50.5f, 20.5f);
    // One list serves all players, so the foreign factory is in it too, as is the vortex, which
    // lacks the produces flag. Sorting by owner is left to the rebuild.
    EXPECT_EQ(producerSids.size(), 4);
    EXPECT_EQ(deckChangeCount, 4);
    addContent(f1, TYPE_SUN_ARCHER, 1, CFF_PRODUCES, pfCLIENT_POP, 0);
    addContent(f2, TYPE_SUN_ARCHER, 1, CFF_PRODUCES, pfCLIENT_POP, 0);
    addContent(f2, TYPE_SUN_CANNON, 1, CFF_PRODUCES, pfCLIENT_POP, 0);
    addContent(f2, TYPE_BRIDGE, 1, CFF_LEARNED, pfCLIENT_POP, 0);  // not production
    addContent(foreign, TYPE_SUN_BLOCKER, 1, CFF_PRODUCES, pfCLIENT_POP, 0);

    Deck* d = getDeck(2);
    ASSERT_NE(d, nullptr);
    d->addEntry(TYPE_SUN_CANNON, 40);  // kept with its chance
    d->addEntry(TYPE_RAIN_CANNON, 30); // no producer: dropped
    // The rebuild works in place and returns the same deck, so pointers to it stay good.
    EXPECT_EQ(rebuildDeck(2), d);
    EXPECT_EQ(d->totalEntries, 3);
    EXPECT_EQ(d->powerOf(TYPE_SUN_ARCHER), 2);
    EXPECT_EQ(d->powerOf(TYPE_SUN_CANNON), 1);
    EXPECT_EQ(d->chanceOf(TYPE_SUN_CANNON), 40);
    // No content here names this type, and a player without producers does not get it, so it comes
    // with the producers themselves.
    EXPECT_EQ(d->powerOf(TYPE_SUN_WALKER), 1);
    EXPECT_FALSE(d->contains(TYPE_RAIN_CANNON));
    EXPECT_FALSE(d->contains(TYPE_SUN_BLOCKER));
    EXPECT_FALSE(d->contains(TYPE_BRIDGE));
    // The cannon keeps 40, while the two new types start at 1 each. The archer's second producer
    // raised its power, not its chance.
    EXPECT_EQ(d->totalChance, 40 + 1 + 1);

    // A player without producers: empty, or only the free teleport.
    Deck* empty = rebuildDeck(4);
    EXPECT_EQ(empty->totalEntries, 0);
    configSetInt("getTeleportTechFree", 1);
    rebuildDeck(4);
    ASSERT_EQ(empty->totalEntries, 1);
    EXPECT_EQ(empty->entry[0].type, TYPE_MOG);

    // The full deck is left alone outside missions.
    fullDeck = 1;
    // The free teleport is switched on by now, so a real rebuild would add TYPE_MOG. Its absence
    // shows that the deck was not touched.
    rebuildDeck(2);
    EXPECT_TRUE(d->contains(TYPE_SUN_ARCHER));
    EXPECT_FALSE(d->contains(TYPE_MOG));
    inMission = 1;
    rebuildDeck(2);
    EXPECT_TRUE(d->contains(TYPE_MOG));
}

TEST_F(DeckTest, ProducerSidListIsBoundedAndCountsEveryChange)
{
    for (int i = 0; i < PRODUCER_SID_CAPACITY + 5; ++i)
        addProducerSid(100 + i);
    EXPECT_EQ(producerSids.size(), PRODUCER_SID_CAPACITY);
    // Sids beyond the capacity are dropped, yet the attempts still count as changes.
    EXPECT_EQ(deckChangeCount, PRODUCER_SID_CAPACITY + 5);
    clearProducerSids();
    addProducerSid(7);
    addProducerSid(8);
    addProducerSid(7);
    // Sid 7 was added twice; one removal must leave none of it behind.
    removeProducerSid(7);
    ASSERT_EQ(producerSids.size(), 1);
    EXPECT_EQ(producerSids[0], 8);
    int before = deckChangeCount;
    clearRegisteredLists();  // a game reset
    EXPECT_EQ(producerSids.size(), 0);
    EXPECT_EQ(deckChangeCount, before);

    fullDeck = 1;
    addProducerSid(9);
    deckGameReset();
    EXPECT_EQ(fullDeck, 0);
    EXPECT_EQ(producerSids.size(), 0);
}

TEST_F(DeckTest, PlayerDecksAreMadeOnFirstUseAndFreedWithTheTable)
{
    // A number outside the player table gives null and makes no deck.
    EXPECT_EQ(getDeck(99), nullptr);
    Deck* d = getDeck(1);
    EXPECT_EQ(getDeck(1), d);
    EXPECT_EQ(players[1].deck, d);
    EXPECT_EQ(myDeck(), d);
    d->addEntry(TYPE_SUN_ARCHER, 1);
    EXPECT_TRUE(myDeckHas(TYPE_SUN_ARCHER));
    EXPECT_FALSE(myDeckHas(TYPE_SUN_CANNON));
    clearPlayersForGame();  // frees it (the sanitizer sees a leak otherwise)
    // The pointer is cleared along with the deck, so the next use makes a new one. The local d
    // must not be used from here on.
    EXPECT_EQ(players[1].deck, nullptr);

    // The full deck: every grouped type, every bomb, the nugget and the geyser.
    defineType(TYPE_SUN_ARCHER, 0, 1, 1).group = grARCHER;
    defineType(TYPE_BOMB_HEAL, gBOMB, 1, 1);
    getFullDeck();
    EXPECT_EQ(fullDeck, 1);
    EXPECT_EQ(deckChangeCount, 1);
    Deck* full = myDeck();
    EXPECT_EQ(full->totalEntries, 4);
    for (int t : {TYPE_SUN_ARCHER, TYPE_BOMB_HEAL, TYPE_NUGGET, TYPE_GEYSER}) {
        ASSERT_TRUE(full->contains(t)) << t;
        // The size of four above rules out extra types; this limits how heavily a single type may
        // weigh.
        EXPECT_LE(full->findEntry(t)->chance, 4);
    }
}

TEST_F(DeckTest, RankUpStopsAtTheTopAndStillRunsTheStep)
{
    coreDataKnown = 1;
    // The local fort, not yet on disk: the rank step's save writes it.
    TestDir dir;
    const std::string fortPath = dir.path + "/Ranks.frt";
    closeAllTemplates();
    templates[myTemplateSlot].create(fortPath.c_str(), 0);
    templates[myTemplateSlot].writeSubscriber(mySubId, "Ranks");
    auto saved = [&] { return access(fortPath.c_str(), F_OK) == 0; };
    // The highest rank: seven major ranks of five steps each, from 0.
    const int top = 7 * 5 - 1;
    myCoreData()->rank = top - 2;
    rankUp(true);
    EXPECT_EQ(myCoreData()->rank, top - 1);
    // Called with true, the step raises the rank but neither saves nor shows a page.
    EXPECT_FALSE(saved());
    EXPECT_TRUE(pages().empty());

    myCoreData()->rank = top;
    // Called with false at rank 34, the step leaves the rank alone but still writes the fort and
    // shows the page.
    rankUp(false);
    EXPECT_EQ(myCoreData()->rank, top);
    EXPECT_TRUE(saved());
    ASSERT_EQ(pages().size(), 1u);
    // The top rank: the sixth major step's crest (from 0) and the fifth bar.
    EXPECT_EQ(pages()[0], "NewRank(~[Iicon.C5]~[Iicon.B4])");
}

TEST_F(DeckTest, RecountRaisesTheAltarLevelToTheBestDais)
{
    coreDataKnown = 1;
    defineType(TYPE_DAIS, gDAIS, 1, 1);
    CoreData* cd = myCoreData();
    // Filled with ones so that the clearing done by the recount can be seen.
    cd->techBits = 0xFF;
    cd->altarLevel = 0;
    recountDeck();
    EXPECT_EQ(cd->techBits, 0u);
    EXPECT_EQ(cd->altarLevel, 0);  // no dais counts as level 1

    int a = make(TYPE_DAIS, 1, 20.5f, 20.5f);
    int b = make(TYPE_DAIS, 1, 30.5f, 20.5f);
    int other = make(TYPE_DAIS, 2, 40.5f, 20.5f);
    mainSquidAt(a)->setLevel(2);
    mainSquidAt(b)->setLevel(3);
    mainSquidAt(other)->setLevel(6);
    recountDeck();
    // The altar level is one below the best dais of the local player: level 3 gives 2. The level 6
    // dais belongs to player 2 and would have given 5.
    EXPECT_EQ(cd->altarLevel, 2);
    cd->altarLevel = 4;
    recountDeck();
    // The recount raises the altar level but does not lower it, though the best dais still gives
    // just 2.
    EXPECT_EQ(cd->altarLevel, 4);
}

}  // namespace
