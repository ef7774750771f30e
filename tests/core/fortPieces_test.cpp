#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ai/guide.h"
#include "core/SquidFinder.h"
#include "core/deck.h"
#include "core/forms.h"
#include "core/fortPieces.h"
#include "core/template.h"
#include "net/state.h"
#include "playerFixture.h"
#include "tests/shell/fileTestUtil.h"
#include "world/gem.h"
#include "world/worldServices.h"

namespace {

// Piece types of the fixture: a plain farm (no owner byte), a factory
// (level and owner), a walker (owner), a container with a 16-bit quantity,
// the bridge, the dais and an isle.
constexpr int FARM = TYPE_EDGE_FARM;
constexpr int FACTORY = TYPE_SUN_FACTORY;
constexpr int WALKER = TYPE_SUN_WALKER;
constexpr int CRATE = TYPE_OUTPOST;
constexpr int CONTENT = 40;

class FortPiecesTest : public PlayerTest {
protected:
    TestDir dir;

    void SetUp() override
    {
        PlayerTest::SetUp();
        clearAllTemplates();
        freeTypeConversion();
        templateServices = TemplateServices();
        inMission = 0;
        fullDeck = 0;
        pieceRecordVersion = PIECE_RECORD_VERSION;
        pieceSaveMode = 0;
        worldChunkMap = ChunkMap();
        defineType(FARM, gEDGEFARM, 1, 1).numFrames = 20;
        defineType(FACTORY, gFACTORY, 2, 2).numFrames = 4;
        defineType(WALKER, gWALKER, 1, 1);
        VeltType& crate = defineType(CRATE, gEMPLACEMENT, 3, 3);
        crate.typeFlags = TYPE_FLAG_SAVE_Q16 | TYPE_FLAG_CONTAINER;
        defineType(CONTENT, 0, 1, 1).impliedListFlags = 4;
        defineType(TYPE_BRIDGE, gBRIDGE, 1, 1).numFrames = 20;
        defineType(TYPE_DAIS, gDAIS, 1, 1);
        defineType(TYPE_ISLE, gISLAND, 1, 1).typeFlags = TYPE_FLAG_DONT_SAVE;
        defineType(TYPE_ISLE_BIG, gISLAND, 1, 1);
        defineType(TYPE_RESIDENCE, gRESIDENCE, 1, 1);
    }
    void TearDown() override
    {
        closeAllTemplates();
        freeTypeConversion();
        templateServices = TemplateServices();
        worldChunkMap = ChunkMap();
        inFortMode = inBattleMode = inEditorMode = inMission = 0;
        fullDeck = 0;
        PlayerTest::TearDown();
    }

    static std::string bytes(const MemStream& s) { return s.buf ? std::string((char*)s.buf, s.end) : ""; }
    static std::string str(std::initializer_list<int> b)
    {
        std::string out;
        for (int v : b)
            out += (char)v;
        return out;
    }
    // Every world squid on the board: type, owner, cell.
    struct Seen {
        int type, owner, x, y;
        bool operator==(const Seen& o) const { return type == o.type && owner == o.owner && x == o.x && y == o.y; }
    };
    static std::vector<Seen> board()
    {
        std::vector<Seen> out;
        SquidFinder f;
        for (f.init(0, 0, -1, -1); f.sid; f.next()) {
            MainSquid* s = mainSquidAt(f.sid);
            out.push_back({s->getType(), s->getPlayerId(), (int)s->x, (int)s->y});
        }
        return out;
    }
    static void clearBoard()
    {
        for (const Seen& s : board()) {
            int sid = findTypeAt((float)s.x + 0.5f, (float)s.y + 0.5f, s.type);
            if (sid)
                squidAt(sid)->destroy(0);
        }
    }
    static MemStream& readFrom(MemStream& s, const std::string& b)
    {
        s.allocate((int)b.size() + 1);
        s.write(b.data(), (int)b.size());
        s.pos = 0;
        return s;
    }
};

TEST_F(FortPiecesTest, APieceIsWrittenByTheChunkOfItsPositionAndComesBackOnItsCell)
{
    pieceSaveMode = 2;
    make(FARM, 0, 37.5f, 20.2f);
    // A 3 by 3 piece of chunk (3, 1) whose footprint reaches into chunk (2, 1).
    make(CRATE, 2, 48.5f, 20.5f);
    MemStream out(64);
    writeChunkBlock(out, 2, 1);
    EXPECT_EQ(bytes(out), str({99, 1, 0, 0x54, FARM}));
    MemStream empty(64);
    writeChunkBlock(empty, 1, 1);
    EXPECT_EQ(bytes(empty), str({99, 0, 0}));  // a chunk without pieces is 3 bytes

    clearBoard();
    ASSERT_TRUE(board().empty());
    MemStream in;
    EXPECT_TRUE(readChunkBlock(readFrom(in, bytes(out)), 2, 1, 4));
    EXPECT_EQ(board(), (std::vector<Seen>{{FARM, 4, 37, 20}}));
    EXPECT_EQ(in.remaining(), 0);
    EXPECT_TRUE(reports().empty());
}

TEST_F(FortPiecesTest, RecordsOfVersionsZeroOneAndTwo)
{
    pieceSaveMode = 2;
    int f = make(FACTORY, 3, 20.0f, 4.0f);  // cell (4, 4) of chunk (1, 0)
    mainSquidAt(f)->setLevel(2);
    int crate = make(CRATE, 5, 10.0f, 9.0f);
    squidAt(crate)->setQ(-2);
    addContent(crate, CONTENT, 0, 4, pfSERVER_POP, 0);
    int b = make(TYPE_BRIDGE, 3, 2.0f, 3.0f);
    squidAt(b)->frame = 17;
    struct Case {
        int version;
        int chunk;
        std::string record;
    } cases[] = {
        // position, type, level byte on every record, no owner byte
        {0, 1, str({0x44, FACTORY, 2})},
        {0, 0, str({0x23, 252, 17, 0, 0xa9, CRATE, 0xfe, 0xff, 0, 1, CONTENT})},
        // version 1: an owner byte, no level byte
        {1, 1, str({0x44, FACTORY, 3})},
        {1, 0, str({0x23, 252, 17, 0xa9, CRATE, 0xfe, 0xff, 5, 1, CONTENT})},
        // version 2: level only for factories, then the owner
        {2, 1, str({0x44, FACTORY, 2, 3})},
        {2, 0, str({0x23, 252, 17, 0xa9, CRATE, 0xfe, 0xff, 5, 1, CONTENT})},
    };
    for (const Case& c : cases) {
        pieceRecordVersion = c.version;
        MemStream out(64);
        writeChunkBlock(out, c.chunk, 0);
        std::string body = bytes(out);
        ASSERT_GE(body.size(), 3u);
        EXPECT_EQ(body.substr(3), c.record) << "version " << c.version << " chunk " << c.chunk;
    }

    // Reading version 2 gives back level, quantity, frame and contents; the
    // bridge's owner comes from its type byte.
    clearBoard();
    pieceRecordVersion = 2;
    MemStream in;
    ASSERT_TRUE(readChunkBlock(readFrom(in, str({99, 1, 0}) + cases[4].record), 1, 0, 6));
    ASSERT_TRUE(readChunkBlock(readFrom(in, str({99, 2, 0}) + cases[5].record), 0, 0, 6)) << traced();
    int rf = findTypeAt(20.5f, 4.5f, FACTORY);
    ASSERT_NE(rf, 0);
    EXPECT_EQ(mainSquidAt(rf)->getLevel(), 2);
    EXPECT_EQ(mainSquidAt(rf)->getPlayerId(), 6);  // outside the editor: the reader's player
    int rb = findTypeAt(2.5f, 3.5f, TYPE_BRIDGE);
    ASSERT_NE(rb, 0);
    EXPECT_EQ(mainSquidAt(rb)->getPlayerId(), 3);
    EXPECT_EQ(squidAt(rb)->frame, 17);
    int rc = findTypeAt(10.5f, 9.5f, CRATE);
    ASSERT_NE(rc, 0);
    EXPECT_EQ((int16_t)squidAt(rc)->getQ(), -2);
    EXPECT_NE(findContent(rc, CONTENT, 0, 0), 0);

    // Version 0: the bridge takes the default owner.
    clearBoard();
    pieceRecordVersion = 0;
    ASSERT_TRUE(readChunkBlock(readFrom(in, str({99, 1, 0, 0x23, 252, 17, 0})), 0, 0, 6));
    rb = findTypeAt(2.5f, 3.5f, TYPE_BRIDGE);
    ASSERT_NE(rb, 0);
    EXPECT_EQ(mainSquidAt(rb)->getPlayerId(), 6);
    EXPECT_TRUE(reports().empty());
}

TEST_F(FortPiecesTest, OwnersFollowTheReaderOutsideTheEditor)
{
    pieceRecordVersion = 2;
    // In a mission a stored 0 is a piece of nobody (a neutral priest of a
    // lesson); past the last player it is still the first player's.
    struct Case {
        int editor;
        int mission;
        int stored;
        int owner;
    } cases[] = {{0, 0, 3, 2}, {0, 0, 0, 2}, {1, 0, 3, 3}, {1, 0, 0, 1}, {1, 0, 9, 1},
                 {0, 1, 0, 0}, {0, 1, 3, 3}, {0, 1, 9, 1}, {0, 1, 255, 1}, {1, 1, 0, 1}};
    for (const Case& c : cases) {
        inEditorMode = c.editor;
        inMission = c.mission;
        MemStream in;
        ASSERT_TRUE(readChunkBlock(readFrom(in, str({99, 1, 0, 0x11, WALKER, c.stored})), 0, 0, 2));
        int w = findTypeAt(1.5f, 1.5f, WALKER);
        ASSERT_NE(w, 0);
        EXPECT_EQ(mainSquidAt(w)->getPlayerId(), c.owner) << c.editor << c.mission << " " << c.stored;
        squidAt(w)->destroy(0);
    }
}

TEST_F(FortPiecesTest, FortModeKeepsOnlyFortPiecesAndBattleModeKeepsAll)
{
    // A walker, an island piece and a dais of level 1, as version-0 records
    // (they carry a level byte for every piece); an isle is never saved, so
    // its record makes nothing.
    struct Case {
        int fort, battle;
        std::vector<int> kept;
    } cases[] = {{1, 0, {TYPE_ISLE_BIG}}, {0, 1, {WALKER, TYPE_ISLE_BIG, TYPE_DAIS}}};
    for (const Case& c : cases) {
        inFortMode = c.fort;
        inBattleMode = c.battle;
        pieceRecordVersion = 0;
        MemStream in;
        std::string v0 = str({99, 4, 0, 0x11, WALKER, 0, 0x22, TYPE_ISLE_BIG, 0, 0x33, TYPE_DAIS, 1, 0x44, TYPE_ISLE, 0});
        ASSERT_TRUE(readChunkBlock(readFrom(in, v0), 0, 0, 1));
        std::vector<int> types;
        for (const Seen& s : board())
            types.push_back(s.type);
        std::sort(types.begin(), types.end());
        std::vector<int> want = c.kept;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(types, want) << "fort " << c.fort;
        clearBoard();
    }
}

// Edge farms are planted by every machine and never saved: a fort that
// holds one anyway (an older file, a fort sent by a player) places nothing
// for it, reaches no assertion and reads on in step.
TEST_F(FortPiecesTest, AStoredEdgeFarmRecordMakesNothingAndReadingGoesOn)
{
    registerTypeFactory(FARM, &EdgeFarm::create);
    auto used = [] {
        int n = 0;
        for (int sid = 1; sid < numSquids; ++sid)
            n += !squidAt(sid)->isFree();
        return n;
    };
    for (int battle : {0, 1}) {
        inFortMode = !battle;
        inBattleMode = battle;
        pieceRecordVersion = 2;
        // The farm stands where an isle tile stands, as the builder plants it.
        make(TYPE_ISLE_BIG, 0, 1.0f, 1.0f);
        int before = used();
        MemStream in;
        ASSERT_TRUE(readChunkBlock(readFrom(in, str({99, 2, 0, 0x11, FARM, 0x22, TYPE_ISLE_BIG})), 0, 0, 1));
        EXPECT_EQ(in.remaining(), 0);
        std::vector<int> types;
        for (const Seen& s : board())
            types.push_back(s.type);
        EXPECT_EQ(types, (std::vector<int>{TYPE_ISLE_BIG, TYPE_ISLE_BIG})) << "battle " << battle;
        EXPECT_EQ(used(), before + 1) << "the farm's squid went back";
        clearBoard();
    }
    EXPECT_TRUE(reports().empty()) << testing::PrintToString(reports());
}

TEST_F(FortPiecesTest, TerritorySectionsAndTheChaff)
{
    inBattleMode = 1;
    // Island 5 covers chunk (2, 1) and is territory 3 of player 1.
    worldChunkMap.get(2, 1).islandId = 5;
    templateServices.isTerritoryOf = [](int island, int playerId, int terrNum) {
        return island == 5 && playerId == 1 && terrNum == 3;
    };
    for (int y = 16; y < 32; ++y)
        for (int x = 32; x < 48; ++x)
            make(TYPE_ISLE, 0, (float)x, (float)y);
    make(WALKER, 1, 40.0f, 20.0f);
    make(FARM, 1, 41.0f, 20.0f);
    make(TYPE_DAIS, 2, 42.0f, 21.0f);  // another player's dais
    make(TYPE_DAIS, 1, 43.0f, 21.0f);
    Template& t = templates[1];
    t.create((dir / "f.qf").c_str(), 1);
    t.writeTerrSections();
    auto section = [&](const char* n) { return bytes(*t.tm->findSection(n)); };
    // battle mode: the walker is not written, the farm and the own dais are
    EXPECT_EQ(section("Terr03"), str({2, 99, 2, 0, 0x94, FARM, 0xb5, TYPE_DAIS, 1}));
    EXPECT_EQ(section("Terr00"), str({2}));  // a territory without chunks
    EXPECT_TRUE(t.tm->findSection("Chaff")->isEmpty());  // written only in fort mode

    inBattleMode = 0;
    inFortMode = 1;
    t.writeTerrSections();
    EXPECT_EQ(section("Terr03"), str({2, 99, 3, 0, 0x94, FARM, 0x84, WALKER, 1, 0xb5, TYPE_DAIS, 1}));
    std::string chaff = section("Chaff");
    ASSERT_EQ(chaff.size(), 1u + 3u * 16 * 16);  // pieces on isles are not chaff
    EXPECT_EQ(chaff.substr(0, 4), str({2, 99, 0, 0}));

    // Reading the sections back in battle mode gives the same pieces to player 1.
    clearBoard();
    for (int y = 16; y < 32; ++y)
        for (int x = 32; x < 48; ++x)
            make(TYPE_ISLE, 0, (float)x, (float)y);
    inFortMode = 0;
    inBattleMode = 1;
    int pieces = 0;
    templateServices.ensureResidence = [](int) { ++refreshes(); };
    refreshes() = 0;
    t.readTerrSections(0, TERRITORY_COUNT);
    for (const Seen& s : board())
        if (s.type != TYPE_ISLE) {
            EXPECT_EQ(s.owner, 1);
            ++pieces;
        }
    EXPECT_EQ(pieces, 3);
    EXPECT_EQ(refreshes(), 1);
    EXPECT_EQ(duringLoad, 0);
    EXPECT_EQ(typeConversion, nullptr);
    EXPECT_TRUE(reports().empty());
}

TEST_F(FortPiecesTest, DamagedPieceSectionsStopInsideTheirBytes)
{
    pieceRecordVersion = 2;
    const std::string cases[] = {
        str({98, 0, 0}),                        // no tag
        str({99, 5, 0, 0x11}),                  // the count claims more than the block holds
        str({99, 1, 0, 0x11, 0xab}),            // a type past the type table
        str({99, 1, 0, 0x11, 5}),               // a form type is no piece
        str({99, 1, 0, 0x11, 0, 7}),            // a vanished type's record must be 0
        str({99, 1, 0, 0x11, FACTORY, 1}),      // cut inside the record
        str({99, 0xff, 0xff}),                  // a negative count
        str({99, 1, 0, 0x55, CRATE, 1, 0, 5, 1, 0xff}),  // contents of an unknown type
        str({99, 1, 0, 0x11, CRATE, 1, 0, 5, 0}),        // a 3 by 3 piece reaching off the board
    };
    for (const std::string& c : cases) {
        MemStream in;
        readFrom(in, c);
        EXPECT_FALSE(readChunkBlock(in, 0, 0, 1)) << testing::PrintToString(c);
        EXPECT_LE(in.pos, in.end);
        clearBoard();
    }
    EXPECT_NE(traced().find("ERROR: Fort pieces of the player file are damaged"), std::string::npos) << traced();
    EXPECT_TRUE(reports().empty()) << testing::PrintToString(reports());
}

}  // namespace
