/*
 * Checks how a player file is written, read back, refused and merged through the global templates
 * slots, and how its sections turn into game state. Round-trip tests write a section, clear the
 * matching globals and read it again, so that a value found afterwards comes from the stored
 * bytes. A file is a two-byte version followed by 35 sections, each led by a two-byte length;
 * marks() walks these, and bytesOf() looks at one open section. Badge counts, type conversion and
 * templateServices are process-wide, so the fixture resets them before and after each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai/guide.h"
#include "core/deck.h"
#include "core/forms.h"
#include "core/VeltType.h"
#include "core/template.h"
#include "net/state.h"
#include "playerFileFixture.h"
#include "screens/UserInput.h"
#include "shell/config.h"
#include "shell/options.h"
#include "tests/shell/fileTestUtil.h"

namespace {

class TemplateTest : public PlayerFileTest {
protected:
    TemplateTest() : PlayerFileTest("fort.qf") {}

    void SetUp() override
    {
        PlayerFileTest::SetUp();
        freeTypeConversion();
        templateServices = TemplateServices();
        resetBadgeCounts();
    }
    void TearDown() override
    {
        // The slots are global, so a test that stops early would otherwise leave its template open
        // for the next one.
        closeAllTemplates();
        freeTypeConversion();
        templateServices = TemplateServices();
        resetBadgeCounts();
        PlayerFileTest::TearDown();
    }
    // The marks of the stored sections of an image, in file order.
    static std::vector<int> marks(const std::string& img)
    {
        std::vector<int> out;
        size_t p = 2;
        while (p + 2 <= img.size()) {
            int m = (uint8_t)img[p] | ((uint8_t)img[p + 1] << 8);
            out.push_back(m);
            // A mark is a length that includes its own two bytes, low byte first, so 2 is an empty
            // section. A mark below 2 moves the walk on by two, which keeps it from standing
            // still.
            p += (size_t)(m < 2 ? 2 : m);
        }
        return out;
    }
    // A missing section and an empty one both give an empty string; the explicit length keeps zero
    // bytes.
    static std::string bytesOf(DataSection* s) { return s && s->buf ? std::string((char*)s->buf, s->end) : ""; }
};

TEST_F(TemplateTest, AFileIsWrittenWithItsHeaderAndThirtyFiveSectionsAndReadBack)
{
    Template& t = templates[1];
    t.create(file.c_str(), 0);
    t.writeSubscriber(4711, "Mirandola");
    t.state()[TS_BATTLE_COUNT] = 3;
    setBadgeCount(TYPE_SUN_CANNON, 2);
    t.writeBadges();
    t.save();
    std::string img = dir.read("fort.qf");
    ASSERT_GE(img.size(), 2u);
    EXPECT_EQ((uint8_t)img[0], 70);
    EXPECT_EQ((uint8_t)img[1], 0);
    std::vector<int> m = marks(img);
    ASSERT_EQ(m.size(), 35u);
    // Mark, four-byte id, two-byte name length and the nine letters of Mirandola: 17.
    EXPECT_EQ(m[0], 2 + 4 + 2 + 9);  // Subscriber
    EXPECT_EQ(m[1], 2 + 28);         // State
    // One count byte, then a type byte and its count, after the mark.
    EXPECT_EQ(m[5], 2 + 3);          // Badges: one pair
    for (int i = 6; i < 35; ++i)
        EXPECT_EQ(m[(size_t)i], 2) << i;
    t.close();

    resetBadgeCounts();
    Template& u = templates[2];
    u.open(file.c_str());
    ASSERT_TRUE(u.isOpen());
    int id = 0;
    char name[MY_NAME_LEN];
    ASSERT_TRUE(u.readSubscriber(&id, name, sizeof name));
    EXPECT_EQ(id, 4711);
    EXPECT_STREQ(name, "Mirandola");
    EXPECT_EQ(u.state()[TS_BATTLE_COUNT], 3);
    EXPECT_EQ(u.state()[TS_FLAGS], TSF_NEW);
    u.readBadges();
    EXPECT_EQ(badgeCount(TYPE_SUN_CANNON), 2);
    EXPECT_EQ(u.tm->version, 70);
    EXPECT_EQ(u.tm->sealed, 0);
    EXPECT_TRUE(reports().empty());
}

TEST_F(TemplateTest, BadgeCountsUpTo255AreSavedAndReadBack)
{
    Template& t = templates[1];
    t.create(file.c_str(), 0);
    t.writeSubscriber(5, "Badger");
    setBadgeCount(TYPE_SUN_ARCHER, 255);
    setBadgeCount(TYPE_RAIN_FENCE, 1);
    setBadgeCount(TYPE_PRIEST, 4);  // no badge: not kept, not written
    t.writeBadges();
    std::string pairs = bytesOf(t.tm->findSection("Badges"));
    // The count 2, then type and count as single bytes: 0x47 with 255 and 0x91 with 1. TYPE_PRIEST
    // has no pair.
    EXPECT_EQ(pairs, std::string("\x02\x47\xff\x91\x01", 5));
    t.save();
    t.close();

    resetBadgeCounts();
    EXPECT_EQ(badgeCount(TYPE_SUN_ARCHER), 0);
    Template& u = templates[2];
    u.open(file.c_str());
    ASSERT_TRUE(u.isOpen());
    u.readBadges();
    EXPECT_EQ(badgeCount(TYPE_SUN_ARCHER), 255);
    EXPECT_EQ(badgeCount(TYPE_RAIN_FENCE), 1);
    EXPECT_EQ(badgeCount(TYPE_PRIEST), 0);
    EXPECT_TRUE(reports().empty());
}

TEST_F(TemplateTest, StateIsMadeOrPaddedToTwentyEightBytes)
{
    Template& t = templates[1];
    t.create(file.c_str(), 1);
    uint8_t* st = t.state();
    ASSERT_TRUE(st);
    EXPECT_EQ(st[0], TSF_NEW);
    for (int i = 1; i < TEMPLATE_STATE_SIZE; ++i)
        EXPECT_EQ(st[i], 0) << i;
    EXPECT_EQ(t.tm->findSection("State")->end, 28);

    DataSection* s = t.tm->createSection("State");
    // Ten of the 28 bytes: state() must keep them and fill the other 18 with zeros, although
    // another section is created in between.
    s->write("0123456789", 10);
    t.tm->createSection("Mission");
    st = t.state();
    EXPECT_EQ(bytesOf(t.tm->findSection("State")), std::string("0123456789") + std::string(18, '\0'));
    EXPECT_EQ(duringLoad, 0);
}

TEST_F(TemplateTest, NameChecksums)
{
    // Letters fill the bytes from the lowest up: a is 0x61, b 0x62, c 0x63, giving 0x636261, which
    // is 6513249. The fourth goes to the top byte and the fifth is added at the lowest again.
    EXPECT_EQ(nameChecksum("abc"), 6513249);
    EXPECT_EQ(nameChecksum("abcde"), 6513249 + ('d' << 24) + 'e');
    EXPECT_EQ(nameChecksum(""), 0);
    EXPECT_EQ(nameChecksum("\xff"), -1);  // characters count as signed
}

TEST_F(TemplateTest, TypeNamesConvertStoredTypeNumbers)
{
    for (int i = 0; i < 6; ++i)
        defineType(i, 0, 1, 1);
    Template& t = templates[1];
    t.create(file.c_str(), 1);
    t.writeTypeNames();
    EXPECT_TRUE(t.tm->findSection("TypeNames")->isEmpty());  // not a mission fort
    t.readTypeNames();
    EXPECT_EQ(typeConversion, nullptr);
    EXPECT_EQ(mapStoredType(12), 12);

    // Stored order: the names of current types 5 and 3, then one no longer known.
    DataSection* s = t.tm->createSection("TypeNames");
    s->writeU8(3);
    s->writeI32(nameChecksum(getType(5)->name));
    s->writeI32(nameChecksum(getType(3)->name));
    s->writeI32(nameChecksum("gone"));
    t.readTypeNames();
    ASSERT_TRUE(typeConversion);
    EXPECT_EQ(mapStoredType(0), 5);
    EXPECT_EQ(mapStoredType(1), 3);
    // The third stored name matches no current type and maps to 0. Number 250 lies past the three
    // stored names and stays as it is.
    EXPECT_EQ(mapStoredType(2), 0);
    EXPECT_EQ(mapStoredType(250), 250);
    freeTypeConversion();

    t.state()[TS_MISSION_FORT] = 1;
    t.writeTypeNames();
    DataSection* w = t.tm->findSection("TypeNames");
    // The count is a single byte, so this holds only while NUM_TYPES is at most 255; four bytes of
    // checksum follow for each type.
    EXPECT_EQ(w->buf[0], NUM_TYPES);
    EXPECT_EQ(w->end, 1 + 4 * NUM_TYPES);
}

TEST_F(TemplateTest, DamagedFilesAreRefusedAndKept)
{
    const std::string cases[] = {
        std::string("\x45\x00", 2) + std::string(35, '\x02').replace(0, 0, ""),  // another version
        std::string("\x46\x00\x09\x00" "ab", 6),                               // cut short
        std::string(),                                                          // empty
    };
    for (const std::string& c : cases) {
        dir.write("fort.qf", c);
        Template& t = templates[1];
        t.open(file.c_str());
        EXPECT_FALSE(t.isOpen());
        // Opening must not write: a refused file stays byte for byte as it was, even the empty
        // one.
        EXPECT_EQ(dir.read("fort.qf"), c);
        EXPECT_EQ(access(file.c_str(), F_OK), 0);
    }
    EXPECT_NE(traced().find("ERROR:"), std::string::npos);
    EXPECT_TRUE(reports().empty());
}

// A player file of 35 sections, each given as its bytes (missing: empty).
std::string playerImage(std::initializer_list<std::pair<int, std::string>> sections, int version = 70)
{
    std::string secs[35];
    for (const auto& [n, b] : sections)
        secs[n] = b;
    std::string out = {(char)version, 0};
    for (const std::string& b : secs) {
        // The mark counts itself, so an empty section is stored as 2, 0. Two bytes limit a section
        // to 65533 bytes.
        int m = (int)b.size() + 2;
        out += (char)(m & 0xff);
        out += (char)(m >> 8);
        out += b;
    }
    return out;
}

TEST_F(TemplateTest, DamagedPlayerFilesAreRefusedKeptOnDiskAndNeverAssert)
{
    enum { SUBSCRIBER = 0, TERRITORY = 6, TECHNOLOGY = 9, MONEY = 10, DECK = 11, TERR00 = 15 };
    std::string whole = playerImage({{SUBSCRIBER, std::string("\x01\0\0\0\x02\0ab", 8)},
                                     {TERRITORY, std::string(120, '\0')},
                                     {MONEY, std::string("\0\0\x80\x3f", 4)}});
    std::string tech74 = std::string("\x46\x00", 2);
    for (int i = 0; i < 9; ++i)
        tech74 += std::string("\x02\x00", 2);
    // The version and nine empty sections take 20 bytes, the mark fills offsets 20 and 21, byte 22
    // is the count and byte 23 the type, which techFF changes below. The 25 empty sections after
    // it bring the size to 74.
    tech74 += std::string("\x04\x00\x01\xab", 4);
    for (int i = 0; i < 25; ++i)
        tech74 += std::string("\x02\x00", 2);
    ASSERT_EQ(tech74.size(), 74u);
    std::string techFF = tech74;
    techFF[23] = '\xff';
    std::string deep;
    // Count 1 and type 42, forty times over. Type 42 is made a container with implied list flags
    // below, so no flags byte comes between the levels.
    for (int i = 0; i < 40; ++i)
        deep += std::string("\x01\x2a", 2);  // a container inside a container ...
    std::string lengthPast = whole;
    // The first section's length becomes 255, while the whole image has 204 bytes.
    lengthPast[2] = (char)0xff;
    std::string mark0 = whole, mark1 = whole;
    size_t second = 2 + 2 + 8;  // the State mark
    mark0[second] = 0;
    mark1[second] = 1;
    struct Case {
        const char* what;
        std::string bytes;
        // Damage to the version or the marks refuses the whole file. Damage inside a section lets
        // the file open, and the reader of that section must cope with it.
        bool opens;
    } cases[] = {
        {"empty file", "", false},
        {"truncated", whole.substr(0, whole.size() / 2), false},
        {"another version byte", std::string(1, (char)69) + whole.substr(1), false},
        {"a section length past the end", lengthPast, false},
        {"mark 0", mark0, false},
        {"mark 1", mark1, false},
        {"empty Subscriber, Territory and Money", playerImage({}), true},
        {"an over-long name", playerImage({{SUBSCRIBER, std::string("\x01\0\0\0\xff\x7f" "abc", 9)}}), true},
        {"a deep object tree", playerImage({{TECHNOLOGY, deep}}), true},
        {"Technology storing type 0xab", tech74, true},
        {"Technology storing type 0xff", techFF, true},
        {"a deck of unknown types", playerImage({{DECK, std::string("\x02\xab\x01\x01\x01\xff\x01\x01\x01", 9)}}), true},
        {"a deck naming a type twice", playerImage({{DECK, std::string("\x02\x7a\x01\x01\x01\x7a\x02\x02\x02", 9)}}), true},
        {"a piece of an unknown type", playerImage({{TERR00, std::string("\x02\x63\x01\x00\x11\xab", 6)}}), true},
        {"a chunk block without its tag", playerImage({{TERR00, std::string("\x02\x62\x00\x00", 4)}}), true},
    };
    theConfiguration.clear();
    theConfiguration.appendText("progname = \"t\"\r\n");  // the deck rebuild reads keys
    defineType(42, 0, 1, 1).typeFlags = TYPE_FLAG_CONTAINER;
    getType(42)->impliedListFlags = 4;
    playerIdKnown = 1;
    createPlayerSquid(1);
    // With the callback below, island 1 is territory 0, so this chunk belongs to Terr00.
    worldChunkMap.get(2, 3).islandId = 1;
    templateServices.isTerritoryOf = [](int island, int, int n) { return island == n + 1; };
    inBattleMode = 1;
    for (const Case& c : cases) {
        // Cleared for each case, so the ERROR line checked below comes from this one.
        clearTrace();
        dir.write("fort.qf", c.bytes);
        Template& t = templates[1];
        t.open(file.c_str());
        EXPECT_EQ(t.isOpen(), c.opens) << c.what;
        if (t.isOpen()) {
            int id = 0;
            char name[MY_NAME_LEN];
            Terr list[TERRITORY_COUNT];
            // Results are ignored: the readers have only to get through the bytes, leave a trace
            // line and raise no assertion.
            t.readSubscriber(&id, name, sizeof name);
            t.readTerritory(list);
            t.readMoney();
            t.readTechnology();
            t.readDeck();
            t.readTerrSections(0, TERRITORY_COUNT);
            t.close();
        }
        EXPECT_NE(traced().find("ERROR"), std::string::npos) << c.what;
        EXPECT_EQ(dir.read("fort.qf"), c.bytes) << c.what;
        EXPECT_TRUE(reports().empty()) << c.what << ": " << testing::PrintToString(reports());
        // A reader that gives up halfway must still undo its global switches.
        EXPECT_EQ(duringLoad, 0);
        EXPECT_EQ(typeConversion, nullptr);
    }
    inBattleMode = 0;
    worldChunkMap = ChunkMap();
    theConfiguration.clear();
}

TEST_F(TemplateTest, ShortSectionsAreNotReadPastTheirEnd)
{
    Template& t = templates[1];
    t.create(file.c_str(), 1);
    t.tm->createSection("Subscriber")->write("\x01\x02\x03\x04\x50\x00", 6);  // claims an 80-byte name
    int id = 0;
    char name[MY_NAME_LEN] = "x";
    EXPECT_FALSE(t.readSubscriber(&id, name, sizeof name));
    // The four id bytes are present, but a refused read leaves the output untouched.
    EXPECT_EQ(id, 0);
    EXPECT_TRUE(reports().empty());
    t.tm->createSection("Badges")->write("\x05\x47\x02", 3);  // five pairs claimed, one held (sunArcher)
    t.readBadges();
    // Pairs that are wholly there still count; the claimed number is only an upper bound.
    EXPECT_EQ(badgeCount(TYPE_SUN_ARCHER), 2);
    t.tm->createSection("Territory")->write("abc", 3);
    Terr list[TERRITORY_COUNT];
    EXPECT_FALSE(t.readTerritory(list));
    t.tm->createSection("Money");
    t.readMoney();  // empty: refused with a trace line
    EXPECT_EQ(list[0].bytes[0], 0);
    EXPECT_NE(traced().find("ERROR: Section"), std::string::npos);
}

TEST_F(TemplateTest, ReadOnlySlotsAndAliases)
{
    Template& t = templates[1];
    t.create(file.c_str(), 0);
    t.readOnly = 1;
    t.save();
    // readOnly and noSave each stop a save on their own; the file does not appear until both are
    // 0.
    EXPECT_EQ(access(file.c_str(), F_OK), -1);
    t.readOnly = 0;
    t.noSave = 1;
    t.save();
    EXPECT_EQ(access(file.c_str(), F_OK), -1);
    t.noSave = 0;
    t.save();
    EXPECT_EQ(access(file.c_str(), F_OK), 0);

    Template& a = templates[2];
    // The alias shares t's data. Closing it must not release that data, which t still uses.
    a.alias(t.tm);
    EXPECT_EQ(a.isDuplicate, 1);
    a.close();
    EXPECT_FALSE(a.isOpen());
    ASSERT_TRUE(t.isOpen());
    EXPECT_TRUE(t.isCalled((dir / "FORT.QF").c_str()) || t.isCalled(file.c_str()));
}

TEST_F(TemplateTest, CoreDataMergeKeepsTheSmallerProgress)
{
    Template& t = templates[1];
    t.create(file.c_str(), 1);
    coreDataKnown = 1;
    myCoreData()->rank = 7;
    myCoreData()->gamesPlayed = 9;
    t.writeCoreData();
    EXPECT_EQ(t.tm->findSection("CoreData")->end, 10);
    myCachedCoreData()->rank = 5;
    myCachedCoreData()->gamesPlayed = 20;
    coreDataKnown = 0;
    // The file holds rank 7 and 9 games, the cache 5 and 20. Merging takes the smaller of each, 5
    // and 9; without merging the file's own 7 and 9 are taken.
    for (int merge : {1, 0}) {
        t.readCoreData(merge);
        EXPECT_EQ(myCoreData()->rank, merge ? 5 : 7);
        EXPECT_EQ(myCoreData()->gamesPlayed, 9);
    }
    EXPECT_EQ(coreDataKnown, 1);
    EXPECT_TRUE(reports().empty());
}

TEST_F(TemplateTest, DeckEntriesAreFourBytesEach)
{
    inFortMode = 1;
    coreDataKnown = 1;
    fullDeck = 1;  // the rebuild before writing leaves the deck alone
    Deck* deck = getDeck(1);
    ASSERT_TRUE(deck);
    deck->addEntryFull(2, 50, -1, 255);
    deck->addEntryFull(3, 10, 2, 1);
    deck->addEntryFull(4, 1, 0, 0);
    Template& t = templates[1];
    t.create(file.c_str(), 1);
    t.writeDeck();
    // A count, then four bytes per entry in argument order. The first entry's -1 and 255 both
    // become 0xFF, so the bytes alone do not tell them apart.
    EXPECT_EQ(bytesOf(t.tm->findSection("Deck")),
              std::string("\x03\x02\x32\xff\xff\x03\x0a\x02\x01\x04\x01\x00\x00", 13));

    // With the full deck on, reading gives every type instead.
    t.readDeck();
    EXPECT_TRUE(deck->isOpen());
    EXPECT_GT(deck->totalEntries, 0);
    fullDeck = 0;
    inFortMode = 0;
}

TEST_F(TemplateTest, StrippedImageHoldsOnlyTheBattleSections)
{
    inBattleMode = 1;
    // The territory the descent chose, not always the first.
    int savedTerritory = currentTerritoryId;
    currentTerritoryId = 4;
    Template& t = templates[1];
    t.create(file.c_str(), 1);
    t.writeSubscriber(9, "Ansel");
    t.tm->createSection("Terr04")->write("pieces", 6);
    // This section and Badges must not reach the image; of the territories only the current one
    // does.
    t.tm->createSection("Terr05")->write("other", 5);
    t.tm->createSection("Badges")->write("\x00", 1);
    t.writeTerritory(std::vector<Terr>(TERRITORY_COUNT).data());
    MemStream out;
    t.writeStrippedImage(out);
    std::string img((char*)out.buf, out.end);
    EXPECT_EQ((uint8_t)img[0], 70);
    std::vector<int> m = marks(img);
    ASSERT_EQ(m.size(), 35u);
    int nonEmpty = 0;
    for (int v : m)
        nonEmpty += v != 2;
    EXPECT_EQ(nonEmpty, 3);  // Subscriber, Territory, Terr04
    EXPECT_EQ(m[15 + 4], 8);
    EXPECT_NE(traced().find("File NONAME: Stripped Image:"), std::string::npos);

    // The image replaces what it holds and leaves the rest.
    Template& u = templates[2];
    u.create((dir / "other.qf").c_str(), 0);
    u.tm->createSection("Badges")->write("\x00", 1);
    EXPECT_TRUE(u.loadImage(out.buf, out.end));
    EXPECT_EQ(bytesOf(u.tm->findSection("Terr04")), "pieces");
    // The image's Badges section is empty, and an empty section leaves the present one in place.
    EXPECT_EQ(bytesOf(u.tm->findSection("Badges")), std::string(1, '\0'));
    // Nothing here called save, so the file on disk was written by loadImage. The copy then shows
    // that the two refused images leave it alone.
    std::string saved = dir.read("other.qf");
    EXPECT_FALSE(saved.empty());

    std::string bad = img;
    bad[0] = 69;
    EXPECT_FALSE(u.loadImage((const uint8_t*)bad.data(), (int)bad.size()));
    EXPECT_FALSE(u.loadImage((const uint8_t*)img.data(), 9));  // cut short
    EXPECT_EQ(dir.read("other.qf"), saved);
    inBattleMode = 0;
    currentTerritoryId = savedTerritory;
}

TEST_F(TemplateTest, AnEmptyObjectTreeIsOneByte)
{
    MemStream s(16);
    int sid = make(TYPE_PLAYER, 1, 5, 5);
    writeObjectTree(sid, s);
    EXPECT_EQ(s.end, 1);
    EXPECT_EQ(s.buf[0], 0);
    // The stream was just written, so it is wound back to the count byte before reading.
    s.pos = 0;
    EXPECT_EQ(readObjectTree(sid, s, 0), 1);
    MemStream empty;
    // A tree without contents still needs its count byte, so a stream with none fails with 0 where
    // the zero count above gave 1.
    EXPECT_EQ(readObjectTree(sid, empty, 0), 0);
}

}  // namespace

namespace {

TEST_F(TemplateTest, TechnologyRoundTripsThroughItsObjectTree)
{
    playerIdKnown = 1;
    int sid = createPlayerSquid(1);
    ASSERT_NE(sid, 0);
    ASSERT_EQ(myPlayerSid(), sid);
    VeltType& implied = defineType(40, 0, 1, 1);
    // List flags that the type already implies are left out of the tree, so type 40 takes a single
    // byte.
    implied.impliedListFlags = CFF_LEARNED;
    VeltType& counted = defineType(41, 0, 1, 1);
    // This flag adds a 16-bit value after the type number: -300 is 0xFED4, stored as 0xD4 0xFE.
    counted.typeFlags |= TYPE_FLAG_SAVE_Q16;
    learnTechnologyFor(1, 40);
    addContent(sid, 41, -300, CFF_LEARNED, pfCLIENT_POP, 0);

    Template& t = templates[1];
    t.create(file.c_str(), 1);
    t.writeTechnology();
    // count 2; type 40 without list flags; type 41, i16 -300, list flags 4.
    EXPECT_EQ(bytesOf(t.tm->findSection("Technology")), std::string("\x02\x28\x29\xd4\xfe\x04", 6));

    clearTechnology(1);
    ASSERT_FALSE(hasLearned(1, 40));
    t.readTechnology();
    EXPECT_TRUE(hasLearned(1, 40));
    EXPECT_TRUE(hasLearned(1, 41));
    EXPECT_EQ(typeConversion, nullptr);
    EXPECT_EQ(duringLoad, 0);
    EXPECT_TRUE(reports().empty());

    // A stored type that is gone ends the tree.
    MemStream gone(8);
    gone.write("\x01\x00", 2);
    gone.pos = 0;
    EXPECT_EQ(readObjectTree(sid, gone, 0), 0);
}

}  // namespace
