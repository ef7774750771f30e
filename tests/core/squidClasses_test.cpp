/*
 * Checks how squids are placed, hurt, commanded and destroyed, and what they send, print and show
 * in menus meanwhile. Test subclasses log their hook calls in events(), and the replaced
 * squidServices.send copies outgoing packets into sent(); both logs outlive a test, so the fixture
 * empties them in SetUp. Tests place squids with make() or createSquid(), act on them, and compare
 * logs, slot flags and board cells with literal values. The service callbacks capture nothing, so
 * they keep results in statics that the tests set again before use.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screens/commandTable.h"
#include "shell/options.h"
#include "squidFixture.h"
#include "tests/support/ownConfiguration.h"

namespace {

constexpr int CONTAINER = 130;
constexpr int UNIT = 131;
constexpr int TEST_FORM = 40;

std::vector<std::string>& events()
{
    static std::vector<std::string> list;
    return list;
}

void note(const std::string& what, int sid) { events().push_back(what + " " + std::to_string(sid)); }

// Each override logs first and then calls its base. That keeps the log in call order even when the
// base goes on to destroy contents, and the base call keeps the hook counters level.
struct Recorder : MainSquid {
    void onDestroy(uint32_t popFlags) override
    {
        note("onDestroy", getSid());
        MainSquid::onDestroy(popFlags);
    }
    void postDestroy(uint32_t popFlags) override
    {
        note("postDestroy", getSid());
        MainSquid::postDestroy(popFlags);
    }
};

// A content that stands for the forms: it lives in its container's list.
struct TestForm : Squid {
    void containerDestroyed(int containerSid) override { note("containerDestroyed", getSid()); }
    void destroy(uint32_t popFlags) override
    {
        note((popFlags & pfDONT_TRANSMIT) ? "destroy quietly" : "destroy", getSid());
        Squid::destroy(popFlags);
    }
    void unpop(uint32_t) override
    {
        // The first unpop already took the content out of its list, so a second one must not
        // unlink it again.
        if (isVoid())
            return;
        flags |= SF_VOID;
        // Unlinking touches the parent's list, so it is skipped once the parent's slot is free.
        if (!squidAt(getParentSid())->isFree())
            containerRemove();
    }
    void popInto(int containerSid, uint32_t popFlags) override { containerInsert(containerSid, popFlags); }
};

// Overrides that forget to end in the base.
struct SkipsOnDestroy : MainSquid {
    void onDestroy(uint32_t) override {}
};
struct SkipsPostDestroy : MainSquid {
    void postDestroy(uint32_t) override {}
};
struct SkipsPostPop : MainSquid {
    uint32_t postPop(uint32_t) override { return 0; }
};

std::vector<std::vector<uint8_t>>& sent()
{
    static std::vector<std::vector<uint8_t>> list;
    return list;
}

class SquidClassTest : public SquidWorldTest {
protected:
    void SetUp() override
    {
        // The base goes first because it empties the type table and resets squidServices; types
        // and callbacks set before it would be lost.
        SquidWorldTest::SetUp();
        events().clear();
        sent().clear();
        defineType(CONTAINER, 0, 1, 1);
        defineType(UNIT, 0, 1, 1).typeFlags = TYPE_FLAG_HAS_HIT_POINTS;
        getType(UNIT)->maxHitPoints = 100;
        getType(UNIT)->group = grWALKER;
        registerTypeFactory(CONTAINER, &squidFactory<Recorder>);
        registerTypeFactory(TEST_FORM, &squidFactory<TestForm>);
        // Bytes 2 and 3 of a packet hold its whole length, low byte first, so 8, 0 copies eight
        // bytes. They are copied so that the log does not depend on the sender's buffer.
        squidServices.send = [](int, const uint8_t* z) { sent().emplace_back(z, z + (z[2] | z[3] << 8)); };
        // Must come after the base SetUp, which sets cs to 1. The tests here compare the plain
        // 24-byte and 8-byte packets.
        cs = 0;
    }
    void TearDown() override
    {
        // Put back here as well as in the tests, since a test that stops at a failed ASSERT skips
        // its own last lines.
        inEditorMode = 0;
        cheat = 0;
        SquidWorldTest::TearDown();
    }
    // The info text of a click names the class from the configuration.
    OwnConfiguration config;
    MainSquid* make(int type, float x, float y, int alloc = ALLOC_SERVER)
    {
        // The cast is unchecked, so type needs a factory that builds a MainSquid. TEST_FORM does
        // not qualify: TestForm derives from Squid directly.
        MainSquid* s = static_cast<MainSquid*>(createSquid(type, alloc));
        s->popAt(x, y, 0);
        return s;
    }
};

}  // namespace

TEST_F(SquidClassTest, DestroyingAContainerDestroysItsContentsQuietlyAndSendsOneSmallState)
{
    MainSquid* box = make(CONTAINER, 30, 40);
    int boxSid = box->getSid();
    Squid* a = createSquid(TEST_FORM, ALLOC_SERVER);
    Squid* b = createSquid(TEST_FORM, ALLOC_SERVER);
    a->popInto(boxSid, pfDONT_TRANSMIT);
    b->popInto(boxSid, pfDONT_TRANSMIT);
    int aSid = a->getSid(), bSid = b->getSid();
    EXPECT_EQ(box->head, bSid);  // the newest content heads the list
    EXPECT_EQ(b->getNext(), aSid);
    EXPECT_EQ(a->getPrevSid(), bSid);
    sent().clear();

    box->destroy(0);
    // The container's two hooks enclose its contents. Contents go in list order, newest first, so
    // b comes before a, and each hears containerDestroyed before its own quiet destroy.
    std::vector<std::string> expected = {
        "onDestroy " + std::to_string(boxSid),         "containerDestroyed " + std::to_string(bSid),
        "destroy quietly " + std::to_string(bSid),     "containerDestroyed " + std::to_string(aSid),
        "destroy quietly " + std::to_string(aSid),     "postDestroy " + std::to_string(boxSid),
    };
    EXPECT_EQ(events(), expected);
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0][1], ZSquidSmallState);
    EXPECT_EQ(sent()[0][4] | sent()[0][5] << 8, boxSid);
    EXPECT_TRUE(squidAt(boxSid)->isFree());
    EXPECT_TRUE(squidAt(aSid)->isFree());
    EXPECT_TRUE(squidAt(bSid)->isFree());
    EXPECT_EQ(*squidHash.cellFor(30, 40, 1), 0);

    events().clear();
    squidAt(boxSid)->destroy(0);  // a second destroy does nothing
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(reports().empty());
}

TEST_F(SquidClassTest, OnAClientAServerSquidWaitsForTheServersWord)
{
    server = 0;
    MainSquid* s = static_cast<MainSquid*>(takeSquid(CONTAINER, 7000));
    // The squid enters with pfSERVER_POP, but the destroy below comes without it. On a client that
    // only marks it dead: it keeps its slot and its cell, and the Recorder hooks stay silent.
    s->popAt(50, 50, pfSERVER_POP);
    s->destroy(0);
    EXPECT_TRUE(s->isDead());
    EXPECT_FALSE(s->isFree());
    EXPECT_EQ(*squidHash.cellFor(50, 50, 1), 7000);
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(sent().empty());
}

TEST_F(SquidClassTest, HookCountersCatchOverridesThatSkipTheirBase)
{
    registerTypeFactory(132, &squidFactory<SkipsOnDestroy>);
    registerTypeFactory(133, &squidFactory<SkipsPostDestroy>);
    registerTypeFactory(134, &squidFactory<SkipsPostPop>);
    for (int t = 132; t <= 134; ++t)
        defineType(t, 0, 1, 1);

    make(132, 10, 10)->destroy(0);
    // Matching is by the exact expression text, so operand order counts: this report names
    // baseDestroy first, the other two name the cur counter first.
    EXPECT_TRUE(reported("baseDestroy == curDestroy"));
    make(133, 11, 10)->destroy(0);
    EXPECT_TRUE(reported("curPostDestroy == basePostDestroy"));
    clearTrace();
    make(134, 12, 10);
    EXPECT_TRUE(reported("curPostPop == basePostPop"));
    EXPECT_EQ(curDestroy, 0);
    EXPECT_EQ(curPostDestroy, 0);
    EXPECT_EQ(curPostPop, 0);

    clearTrace();
    make(CONTAINER, 13, 10)->destroy(0);
    EXPECT_TRUE(reports().empty());
}

TEST_F(SquidClassTest, FullStateZacketIsByteExact)
{
    MainSquid* s = static_cast<MainSquid*>(createSquid(UNIT, ALLOC_SERVER));
    s->x = 12.5f;   // 0x41480000
    s->y = -3.25f;  // 0xC0500000
    s->q = 0xBEEF;
    s->playerId = 3;
    s->hitPoints = -2;
    s->z = 0x21;
    s->frame = 7;
    s->displayFlags = 0x81;
    uint8_t buffer[64];
    // Offsets: 2 length, 4 sid, 6 x, 10 y, 14 q, 16 type, 17 flags, 18 player, 19 hit points, 21
    // z, 22 frame, 23 display flags. Two-byte values go low byte first: 0x70 0x17 is sid 6000, the
    // first server sid of a fresh world, and -2 hit points become 0xFE 0xFF.
    ASSERT_EQ(s->writeState(buffer), 24);
    const uint8_t expected[24] = {1,    44,   24,   0,    0x70, 0x17, 0x00, 0x00, 0x48, 0x41, 0x00, 0x00,
                                  0x50, 0xC0, 0xEF, 0xBE, UNIT, 0x04, 0x03, 0xFE, 0xFF, 0x21, 0x07, 0x81};
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 24), std::vector<uint8_t>(expected, expected + 24));

    // Contained: the x bytes carry the parent and the previous sibling.
    s->flags |= SF_CONTAINED;
    s->setParentSid(0x1234);
    s->setPrevSid(0x0506);
    s->writeState(buffer);
    EXPECT_EQ(buffer[6], 0x34);
    EXPECT_EQ(buffer[7], 0x12);
    EXPECT_EQ(buffer[8], 0x06);
    EXPECT_EQ(buffer[9], 0x05);
    // SF_CONTAINED adds 0x08 to the 0x04 seen before, which tells a reader that bytes 6 to 9 are
    // sids and not a float.
    EXPECT_EQ(buffer[17], 0x0C);

    // With compression on, the compressed update goes out instead.
    cs = 1;
    int length = s->writeState(buffer);
    EXPECT_EQ(buffer[1], 122);
    // Byte 8 counts the bytes after the 9-byte head, so a payload of 5 gives a length of 14, and
    // the length field in bytes 2 and 3 must agree.
    EXPECT_EQ(length, 9 + buffer[8]);
    EXPECT_EQ(length, buffer[2] | buffer[3] << 8);
}

TEST_F(SquidClassTest, SmallStateCarriesTheKillCodeOnce)
{
    MainSquid* victim = make(UNIT, 20, 20);
    int sid = victim->getSid();
    EXPECT_EQ(victim->hitPoints, 100);
    victim->setPlayerId(2);
    sent().clear();
    // 150 points against 100 kill the squid, and takeDamage returns 0 for that; the surviving
    // targets in the next test give 1. The attacker, 5, becomes the kill code.
    EXPECT_EQ(victim->takeDamage(150, 5, 0), 0);
    EXPECT_TRUE(squidAt(sid)->isFree());
    ASSERT_EQ(sent().size(), 1u);
    // popFlags = 5 << 16 | bit 20 | pfSERVER_POP -> bits 20..31 >> 16 = 0x10, kill code 5
    const uint8_t expected[8] = {1, 46, 8, 0, (uint8_t)(sid & 0xFF), (uint8_t)(sid >> 8), 0x15, 0x00};
    EXPECT_EQ(sent()[0], std::vector<uint8_t>(expected, expected + 8));

    // The code was handed out once; a later small state carries none.
    MainSquid* other = make(UNIT, 21, 20);
    uint8_t buffer[8];
    // The top 16 bits of the flags are 0x3456. Their low four bits are the kill code's place and
    // are dropped, leaving 0x3450, sent as 0x50 0x34.
    other->writeSmallState(buffer, -1, 0x34560000u);
    EXPECT_EQ(buffer[6], 0x50);
    EXPECT_EQ(buffer[7], 0x34);
    victim = make(UNIT, 22, 20);
    victim->takeDamage(500, 3, 0);
    // a second small state of the same sid carries 0
    Squid* again = createSquid(UNIT, ALLOC_SERVER);
    again->writeSmallState(buffer, -1, 0);
    EXPECT_EQ(buffer[6], 0);
}

TEST_F(SquidClassTest, DamageScalesWithRanksAndAClientKeepsOneHitPoint)
{
    static int ranks[9];
    squidServices.playerRank = [](int p) { return ranks[p]; };
    struct Case {
        // Two ranks ahead turn 10 points into 11 and two behind into 9. A lead of 40 doubles 10 to
        // 20, and a lag of 40 halves 20 to 10.
        int attackerRank, ownerRank, amount, left;
    } cases[] = {{5, 3, 10, 89}, {3, 5, 10, 91}, {4, 4, 10, 90}, {40, 0, 10, 80}, {0, 40, 20, 90}};
    float x = 30;
    for (const Case& c : cases) {
        ranks[1] = c.attackerRank;
        ranks[2] = c.ownerRank;
        MainSquid* s = make(UNIT, x++, 30);
        s->setPlayerId(2);
        EXPECT_EQ(s->takeDamage(c.amount, 1, 0), 1);
        EXPECT_EQ(s->hitPoints, c.left) << c.attackerRank << " vs " << c.ownerRank;
    }
    // Rank scaling is off in mission mode: the ranks are still 0 against 40, yet 10 points take
    // the full 10.
    missionMode = 1;
    MainSquid* s = make(UNIT, 40, 30);
    s->setPlayerId(2);
    s->takeDamage(10, 1, 0);
    EXPECT_EQ(s->hitPoints, 90);

    s->displayFlags |= DF_ASTRAL;
    EXPECT_EQ(s->takeDamage(50, 1, 0), 1);
    EXPECT_EQ(s->hitPoints, 90);
    s->displayFlags &= (uint8_t)~DF_ASTRAL;

    // A client does not decide a death, so 1000 points stop at one hit point and the squid is not
    // even marked dead.
    server = 0;
    EXPECT_EQ(s->takeDamage(1000, 1, 0), 1);
    EXPECT_EQ(s->hitPoints, 1);
    EXPECT_FALSE(s->isDead());
}

TEST_F(SquidClassTest, FirstPopAndDestructionTellTheBookkeepers)
{
    static int counts[3];
    counts[0] = counts[1] = counts[2] = 0;
    static int lossSounds;
    lossSounds = 0;
    squidServices.incTypeCount = [](int) { ++counts[0]; };
    squidServices.decTypeCount = [](int) { ++counts[1]; };
    squidServices.localPlayerId = [] { return 4; };
    squidServices.playSoundAt = [](const char* name, float, float) { lossSounds += std::string(name) == "unitLost.wav"; };
    MainSquid* s = static_cast<MainSquid*>(createSquid(UNIT, ALLOC_SERVER));
    s->setPlayerId(4);
    s->popAt(60, 60, 0);
    EXPECT_TRUE(s->isInWorld());
    s->unpop(0);
    s->popAt(61, 60, 0);  // a move is not a first pop
    EXPECT_EQ(counts[0], 1);
    s->destroy(0);
    EXPECT_EQ(counts[1], 1);
    EXPECT_EQ(lossSounds, 1);
    EXPECT_EQ(lastLossPlace.x, 61.0f);
}

TEST_F(SquidClassTest, CommandsAimedAtASquid)
{
    static int local;
    local = 3;
    squidServices.localPlayerId = [] { return local; };
    MainSquid* s = make(UNIT, 70, 70);
    EXPECT_EQ(s->handleCommand(Cmd::MakeMine, 0, s->getSid()), 1);
    EXPECT_EQ(s->playerId, 3);
    EXPECT_EQ(s->handleCommand(Cmd::InflictDamage, 0, 0), 1);
    EXPECT_EQ(s->hitPoints, 1);
    // 0 means the squid did not handle the command; the handled ones return 1.
    EXPECT_EQ(s->handleCommand(Cmd::QuitApp, 0, 0), 0);
    int sid = s->getSid();
    EXPECT_EQ(s->handleCommand(Cmd::DestroyPiece, 0, sid), 1);
    EXPECT_TRUE(squidAt(sid)->isFree());
}

TEST_F(SquidClassTest, DebugDumpLines)
{
    MainSquid* s = make(UNIT, 70.5f, 71.25f);
    s->setPlayerId(2);
    clearTrace();
    s->debugDump();
    std::string out = traced();
    char first[128];
    snprintf(first, sizeof first, "~1~y%04d~n Base type=131/~ytype131~n \n", s->getSid());
    EXPECT_NE(out.find(first), std::string::npos) << out;
    EXPECT_NE(out.find("~1     Main( 70.50000 71.25000) hl=1 q=0 r=0 z=0 fram=0 plId=2 HP=100 \n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("     Main InWorld genus=0\n"), std::string::npos) << out;
}

TEST_F(SquidClassTest, ClickOpensTheMenuWithTheInfoText)
{
    static std::string text;
    static std::vector<uint32_t> items;
    static int shownFor;
    text.clear();
    items.clear();
    shownFor = 0;
    squidServices.addMenuText = [](const char* t) { text = t; };
    squidServices.addMenuItem = [](const char*, uint32_t command, intptr_t) { items.push_back(command); };
    squidServices.showMenuForSquid = [](int sid, uint32_t) { shownFor = sid; };
    squidServices.localPlayerId = [] { return 1; };
    squidServices.playerName = [](int) { return "Wren"; };
    squidServices.allianceOf = [](int, int) { return 0; };
    VeltType& t = *getType(UNIT);
    snprintf(t.className, sizeof t.className, "classWalker");
    t.genus = gWALKER;
    t.theme = 9;
    MainSquid* s = make(UNIT, 90, 90);
    s->setPlayerId(2);
    s->setLevel(2);
    s->displayFlags |= DF_PARALYSED;
    // The sign tells the two menus apart: this one stores the negated sid, showMenuForSquid the
    // plain one.
    squidServices.showCarrierMenu = [](int sid) { shownFor = -sid; };
    EXPECT_EQ(s->onClick(0x10000), 1);
    EXPECT_EQ(shownFor, -s->getSid());  // walkers use their own menu
    EXPECT_NE(text.find(" Level III"), std::string::npos) << text;
    EXPECT_NE(text.find("\nEnemy: ~iWren~."), std::string::npos) << text;
    EXPECT_NE(text.find("\nAlignment: ~iNone~."), std::string::npos) << text;
    EXPECT_NE(text.find("Paralyzed!~.\n"), std::string::npos) << text;
    EXPECT_EQ(items, std::vector<uint32_t>{Cmd::ForceHelp});

    inEditorMode = 1;
    items.clear();
    s->displayFlags |= DF_ABSTRACT;
    // items is not cleared after this refused click, so the exact list below also proves that it
    // added nothing.
    EXPECT_EQ(s->onClick(0x10000), 0);
    s->displayFlags &= (uint8_t)~DF_ABSTRACT;
    s->onClick(0x10000);
    // The developer's "CHEAT Set Owner" (Tell) only with the cheat mode on.
    EXPECT_EQ(items, (std::vector<uint32_t>{Cmd::DestroyPiece, Cmd::ForceHelp}));
    items.clear();
    cheat = 1;
    s->onClick(0x10000);
    cheat = 0;
    EXPECT_EQ(items, (std::vector<uint32_t>{Cmd::DestroyPiece, Cmd::ForceHelp, Cmd::Tell}));
    inEditorMode = 0;
}
