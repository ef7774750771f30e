// Mana letters: satisfying a requirement, formatting, gathering from the
// sources in range, the ring of the mana display; and the per-type tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>
#include <string>

#include "core/Player.h"
#include "core/VeltType.h"
#include "net/state.h"
#include "shell/options.h"
#include "tests/core/squidFixture.h"
#include "world/Mana.h"
#include "world/manaDisplay.h"
#include "core/Kernel.h"
#include "core/SquidFinder.h"
#include "shell/FullTime.h"
#include "world/worldServices.h"

namespace {

TEST(ManaString, SatisfiesTable)
{
    initManaTables();
    struct Case {
        const char* available;
        const char* required;
        int element;
        bool ok;
        const char* result;
        const char* remaining;
    } cases[] = {
        // s finds no s and takes the next letter that is neither '.' nor s.
        {"wwr", "ws", -1, true, "WS", "..r"},
        // Rain reserves r: s finds no s and nothing else, then takes the r.
        {"r", "s", 1, true, "S", "."},
        {"", "t", -1, false, "t", ""},
        {"wrts", "tsrw", -1, true, "TSRW", "...."},
        {"w", "ww", -1, false, "Ww", "."},
        {"rr", "s", 1, true, "S", ".r"},   // the reserved letter is the last resort
        {"ws", "s", 0, true, "S", "w."},
        {"tt", "", -1, true, "", "tt"},
    };
    for (const Case& c : cases) {
        ManaString m, rest;
        m.copy(c.available);
        EXPECT_EQ(m.satisfies(c.required, &rest, c.element), c.ok) << c.available << " / " << c.required;
        EXPECT_STREQ(m.text(), c.result) << c.available << " / " << c.required;
        EXPECT_STREQ(rest.text(), c.remaining) << c.available << " / " << c.required;
    }
}

TEST(ManaString, FormatFillAndUpper)
{
    initManaTables();
    ManaString m;
    m.copy("wr");
    char want[64];
    snprintf(want, sizeof want, "~[I%d.11]~[I%d.1]", TYPE_MANA, TYPE_MANA);
    EXPECT_STREQ(m.format(1), want);
    m.copy("W..s");
    snprintf(want, sizeof want, "~[I%d.4]~[I%d.3]", TYPE_MANA, TYPE_MANA);
    EXPECT_STREQ(m.format(0), want);  // the used slots show nothing
    m.fill('t', 300);
    EXPECT_EQ(m.length(), MAX_MANA_LETTERS);
    m.copy("wrts");
    m.toUpper(2);
    EXPECT_STREQ(m.text(), "WRts");
    EXPECT_EQ(manaIconFrame[(unsigned char)'w'], 4);
    EXPECT_EQ(manaIconFrame[(unsigned char)'S'], 7);
    EXPECT_EQ(manaIconFrame[(unsigned char)'>'], 10);
    EXPECT_EQ(manaLetterIndex[(unsigned char)'T'], 6);
}

TEST(ManaRange, RadiiAddSquareToSquare)
{
    float saved = generatorRangeSq;
    generatorRangeSq = 14 * 14;
    // 15 cells from the source's point: mana only when r² exceeds 29.
    EXPECT_FALSE(inGeneratorRange(0, 0, 15, 0, 29));
    EXPECT_TRUE(inGeneratorRange(0, 0, 15, 0, 29.5f));
    // (r + R)² would already reach with r² = 2: 15.41² > 225.
    EXPECT_FALSE(inGeneratorRange(0, 0, 15, 0, 2));
    EXPECT_TRUE(inGeneratorRange(3, 4, 0, 0, 0));
    generatorRangeSq = saved;
}

TEST(ManaRing, GrowsToTwentyTwoAndVanishesAfterItsEnd)
{
    ManaRing ring;
    EXPECT_TRUE(ring.step(100.0));
    EXPECT_FLOAT_EQ(ring.radius, 0);
    EXPECT_TRUE(ring.step(101.0));
    EXPECT_FLOAT_EQ(ring.radius, 15);
    EXPECT_TRUE(ring.step(101.4));
    EXPECT_NEAR(ring.radius, 21, 1e-3);
    EXPECT_TRUE(ring.step(101.5));
    EXPECT_FLOAT_EQ(ring.radius, 22);  // about 1.5 s
    EXPECT_TRUE(ring.step(103.0));
    EXPECT_FLOAT_EQ(ring.radius, 22);
    ring.endTime = 103.0;
    EXPECT_TRUE(ring.step(103.6));
    EXPECT_NEAR(ring.radius, 4, 1e-3);
    EXPECT_TRUE(ring.step(103.7));
    EXPECT_NEAR(ring.radius, 1, 1e-3);
    EXPECT_FALSE(ring.step(103.74));  // about 0.7 s after the end
    EXPECT_NEAR(ManaRing::particleAngle(10.5, 0), 0.785, 1e-3);
    EXPECT_NEAR(ManaRing::particleAngle(10.5, 2), 0.785 + 1.57, 1e-3);
}

// ------------------------------------------------------------ gathering

constexpr int SOURCE_TYPE = 131;  // 131..134: one per element, wind to sun
constexpr int PLACED_TYPE = 135;

// A source that reaches like a battery from its own position.
class TestSource : public MainSquid {
public:
    bool inManaRange(float, float, float, float, float cx, float cy, float r2, uint32_t) override
    {
        return inGeneratorRange(x, y, cx, cy, r2);
    }
};

class ManaGatherTest : public SquidWorldTest {
protected:
    void SetUp() override
    {
        SquidWorldTest::SetUp();
        initManaTables();
        clearManaSources();
        createPlayers();
        savedSuperAlly = superAlly;
        savedRange = generatorRangeSq;
        generatorRangeSq = 10 * 10;
        for (int e = 0; e < 4; ++e) {
            defineType(SOURCE_TYPE + e, 0, 1, 1).theme = e;
            registerTypeFactory(SOURCE_TYPE + e, &squidFactory<TestSource>);
        }
        defineType(PLACED_TYPE, 0, 2, 2);
    }
    void TearDown() override
    {
        clearManaSources();
        superAlly = savedSuperAlly;
        generatorRangeSq = savedRange;
        SquidWorldTest::TearDown();
    }
    int source(float x, float y, int theme, int owner)
    {
        MainSquid* s = static_cast<MainSquid*>(createSquid(SOURCE_TYPE + theme, ALLOC_SERVER));
        s->playerId = (uint8_t)owner;
        s->popAt(x, y, 0);
        addManaSource(s->getSid());
        return s->getSid();
    }
    int savedSuperAlly = 0;
    float savedRange = 0;
};

TEST_F(ManaGatherTest, SourcesInRangeOfTheOwnerGiveTheirLetters)
{
    source(50, 50, ELEMENT_RAIN, 1);
    source(52, 50, ELEMENT_WIND, 1);
    source(50, 53, ELEMENT_THUNDER, 1);
    source(51, 51, ELEMENT_WIND, 2);   // another player's
    source(90, 90, ELEMENT_SUN, 1);    // out of range
    int duplicate = source(49, 49, ELEMENT_RAIN, 1);
    addManaSource(duplicate);          // refused: already listed
    EXPECT_EQ(manaSourceCount(), 6);
    superAlly = 0;
    ManaString m;
    EXPECT_EQ(m.gather(55, 55, PLACED_TYPE, 1, -1), 4);
    EXPECT_STREQ(m.text(), "wrrt");
    EXPECT_EQ(gatheredSourceCount(), 4);
    // A given element first, the rest as sun.
    EXPECT_EQ(m.gather(55, 55, PLACED_TYPE, 1, ELEMENT_RAIN), 4);
    EXPECT_STREQ(m.text(), "rrss");
    int sid = 0, n = 0;
    while (nextGatheredSource(&sid))
        ++n;
    EXPECT_EQ(n, 4);
    removeManaSource(duplicate);
    EXPECT_EQ(manaSourceCount(), 5);
    EXPECT_EQ(m.gather(55, 55, PLACED_TYPE, 1, -1), 3);
}

// A listed source whose slot went to a squid of another kind (a form, or
// nothing at all) gives no letter and is never read as a piece.
TEST_F(ManaGatherTest, ASourceWhoseSlotWasReusedGivesNothing)
{
    source(50, 50, ELEMENT_RAIN, 1);
    int reused = source(52, 50, ELEMENT_WIND, 1);
    int freed = source(50, 52, ELEMENT_SUN, 1);
    squidAt(reused)->typeNum = FIRST_WORLD_TYPE - 1;  // the slot now holds a form
    squidAt(freed)->flags = SF_FREE;
    superAlly = 0;
    ManaString m;
    EXPECT_EQ(m.gather(55, 55, PLACED_TYPE, 1, -1), 1);
    EXPECT_STREQ(m.text(), "r");
    squidAt(reused)->typeNum = SOURCE_TYPE + ELEMENT_WIND;
    squidAt(freed)->flags = 0;
}

TEST_F(ManaGatherTest, CoversTheTypesNeeds)
{
    source(50, 50, ELEMENT_RAIN, 1);
    source(52, 50, ELEMENT_WIND, 1);
    ManaString m;
    snprintf(getType(PLACED_TYPE)->mana, 10, "%s", "");
    EXPECT_EQ(m.coversType(20, 20, PLACED_TYPE, 1), 1);  // nothing needed: always covered
    EXPECT_STREQ(m.text(), "");
    snprintf(getType(PLACED_TYPE)->mana, 10, "%s", "rs");
    EXPECT_EQ(m.coversType(55, 55, PLACED_TYPE, 1), 2);
    EXPECT_STREQ(m.text(), "RS");
    snprintf(getType(PLACED_TYPE)->mana, 10, "%s", "rr");
    EXPECT_EQ(m.coversType(55, 55, PLACED_TYPE, 1), 0);
    EXPECT_STREQ(m.text(), "Rr");
}

// ------------------------------------------------------------ per-type tables

// The ring around a selected source: eight mana icons of the source's
// element (client squids, q 1, astral) that circle its top-left point at a
// radius growing to 22 cells, end 3 s after they are told to, shrink and are
// gone with their process; destroying a particle ends the display at once.
TEST_F(ManaGatherTest, TheManaRingCirclesTheSourceAndEndsWhenTold)
{
    VeltType& mana = defineType(TYPE_MANA, 0, 1, 1);
    mana.numFrames = 22;
    mana.factory = &squidFactory<ManaSquid>;
    Kernel::reset();
    double saved = frameGameTime;
    frameGameTime = 500.0;
    int src = source(80, 80, ELEMENT_RAIN, 1);
    BaseProcess* p = newManaDisplayProcess(src, 0);
    ASSERT_NE(p, nullptr);
    auto particles = [] {
        std::vector<int> out;
        for (int sid = 1; sid < numSquids; ++sid) {
            Squid* s = squidAt(sid);
            if (!s->isFree() && !s->isDead() && s->getType() == TYPE_MANA)
                out.push_back(sid);
        }
        return out;
    };
    std::vector<int> ring = particles();
    ASSERT_EQ(ring.size(), 8u);
    for (int sid : ring) {
        MainSquid* m = mainSquidAt(sid);
        EXPECT_LT(sid, FIRST_SERVER_SID) << "a client squid";
        EXPECT_EQ(m->getQ(), 1);
        EXPECT_TRUE(m->isAstral());
        EXPECT_EQ(m->frame, 5) << "the icon of upper-case R";
    }
    auto step = [&](double seconds) {
        for (double t = 0; t < seconds - 1e-9; t += 0.05) {
            frameGameTime += 0.05;
            Kernel::runAll();
        }
    };
    BoardCoord at = mainSquidAt(src)->getTopLeft();
    step(1.6);
    for (int sid : ring) {
        MainSquid* m = mainSquidAt(sid);
        EXPECT_NEAR(std::hypot(m->x - at.x, m->y - at.y), 22.0f, 0.05f);
    }
    notifySelectionDisplays(src, DISPLAY_NOTE_HIDE, 1);
    step(0.1);
    for (int sid : ring)
        EXPECT_TRUE(squidAt(sid)->isVoid()) << "hidden over a gump";
    notifySelectionDisplays(src, DISPLAY_NOTE_HIDE, 0);
    step(0.1);
    for (int sid : ring)
        EXPECT_FALSE(squidAt(sid)->isVoid());
    endSelectionDisplays(src);
    step(2.9);
    EXPECT_EQ(particles().size(), 8u) << "still there within the 3 s";
    step(0.85);
    EXPECT_TRUE(particles().empty()) << "shrunk away after its end";
    EXPECT_EQ(findProcess(src, manaDisplayProcessType, 0, 0), 0);

    // A particle destroyed by something else ends the display.
    ASSERT_NE(newManaDisplayProcess(src, 0), nullptr);
    ring = particles();
    ASSERT_EQ(ring.size(), 8u);
    squidAt(ring[3])->destroy(0);
    step(0.1);
    EXPECT_TRUE(particles().empty());
    EXPECT_EQ(findProcess(src, manaDisplayProcessType, 0, 0), 0);
    Kernel::killAll();
    frameGameTime = saved;
}

class TypeTablesTest : public SquidWorldTest {
protected:
    void TearDown() override
    {
        setAllTypesAllowed(1);
        clearTypeCounts();
        SquidWorldTest::TearDown();
    }
};

TEST_F(TypeTablesTest, AllowedTypes)
{
    setAllTypesAllowed(0);
    setTypeAllowed(TYPE_SUN_ARCHER, 1);
    for (int t = 0; t <= NUM_TYPES; ++t)
        EXPECT_EQ(isTypeAllowed(t), t == TYPE_SUN_ARCHER) << t;
    setAllTypesAllowed(1);
    EXPECT_FALSE(isTypeAllowed(0));
    EXPECT_FALSE(isTypeAllowed(NUM_TYPES));
    EXPECT_TRUE(isTypeAllowed(NUM_TYPES - 1));
}

TEST_F(TypeTablesTest, CountersAndElementTables)
{
    clearTypeCounts();
    incMyTypeCounts(TYPE_WIND_BATTERY);
    incMyTypeCounts(TYPE_WIND_BATTERY);
    incTypeCount(TYPE_WIND_BATTERY);
    decMyTypeCount(TYPE_WIND_BATTERY);
    EXPECT_EQ(myTypeCount(TYPE_WIND_BATTERY), 1);
    EXPECT_EQ(myTypeBuiltCount(TYPE_WIND_BATTERY), 2);  // destruction does not lower it
    decMyTypeBuiltCount(TYPE_WIND_BATTERY);
    EXPECT_EQ(myTypeBuiltCount(TYPE_WIND_BATTERY), 1);
    EXPECT_EQ(typeCount(TYPE_WIND_BATTERY), 1);
    decTypeCount(TYPE_RAIN_BATTERY);
    EXPECT_EQ(typeCount(TYPE_RAIN_BATTERY), -1);  // signed counters
    incTypeCount(0);
    EXPECT_EQ(typeCount(0), 0);  // outside 1..numTypes - 1 reads 0
    incTypeCount(254);           // the tables have room for every type number
    EXPECT_EQ(typeCount(254), 0);

    defineType(TYPE_WIND_FACTORY, gFACTORY, 2, 2);
    defineType(TYPE_RAIN_FACTORY, gFACTORY, 2, 2);
    incMyTypeCounts(TYPE_WIND_FACTORY);
    incMyTypeCounts(TYPE_RAIN_FACTORY);
    incMyTypeCounts(TYPE_RAIN_FACTORY);
    EXPECT_EQ(myBuiltCountByGenus(gFACTORY), 3);
    EXPECT_EQ(myBuiltCountByGenus(0), 0);

    clearTypeCounts();
    EXPECT_EQ(myTypeCount(TYPE_WIND_BATTERY), 0);
    EXPECT_EQ(myTypeBuiltCount(TYPE_WIND_BATTERY), 0);
    EXPECT_EQ(myBuiltCountByGenus(gFACTORY), 0);

    EXPECT_EQ(vortexTypeOfElement(3), TYPE_WIND_VORTEX);
    EXPECT_EQ(vortexTypeOfElement(2), TYPE_THUNDER_VORTEX);
    EXPECT_EQ(batteryTypeOfElement(4), TYPE_RAIN_BATTERY);
    EXPECT_EQ(factoryTypeOfElement(3), TYPE_SUN_FACTORY);
    EXPECT_FALSE(reported("theIndex>=0 && theIndex<=3"));
    factoryTypeOfElement(4);
    EXPECT_TRUE(reported("theIndex>=0 && theIndex<=3"));
}

TEST_F(TypeTablesTest, FirstPopAndDestructionKeepTheCounts)
{
    clearTypeCounts();
    installWorldServices();
    squidServices.localPlayerId = [] { return 3; };
    defineType(SOURCE_TYPE, 0, 1, 1);
    MainSquid* mine = static_cast<MainSquid*>(createSquid(SOURCE_TYPE, ALLOC_SERVER));
    mine->playerId = 3;
    mine->popAt(20, 20, pfFIRST_POP);
    MainSquid* theirs = static_cast<MainSquid*>(createSquid(SOURCE_TYPE, ALLOC_SERVER));
    theirs->playerId = 4;
    theirs->popAt(30, 30, pfFIRST_POP);
    EXPECT_EQ(typeCount(SOURCE_TYPE), 2);
    EXPECT_EQ(myTypeCount(SOURCE_TYPE), 1);
    mine->destroy(0);
    EXPECT_EQ(typeCount(SOURCE_TYPE), 1);
    EXPECT_EQ(myTypeCount(SOURCE_TYPE), 0);
    EXPECT_EQ(myTypeBuiltCount(SOURCE_TYPE), 1);
}

}  // namespace
