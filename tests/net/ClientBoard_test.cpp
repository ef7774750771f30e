// Board replication on a client over the generated type table: full and
// compressed squid states, the compressor's sizes and a long random round
// trip, content and form states, small states and destroy lists, the
// verification lines, refused predictions, hostile states that change
// nothing, and the draw lists the renderer reads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/Player.h"
#include "core/SquidHash.h"
#include "core/forms.h"
#include "core/money.h"
#include "display/Renderer.h"
#include "game/zacketHandlers.h"
#include "net/ClientBoard.h"
#include "net/zacket/transceiver.h"
#include "net/zacket/zacket.h"
#include "net/zacket/ztrans.h"
#include "screens/ui.h"
#include "shell/byteorder.h"
#include "shell/config.h"
#include "shell/options.h"
#include "tests/world/terrainFixture.h"
#include "world/Damageable.h"
#include "world/construction.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The defaults describe a state that a client accepts: a server sid, a whole position inside the
// board and player 2. A test changes just the fields it is about, so a refusal or a difference can
// be traced to those fields.
struct State {
    int sid = 6100;
    float x = 10, y = 20;
    int q = 0;
    int type = TYPE_SUN_ARCHER;
    int flags = 0;
    int player = 2;
    int hp = 0;
    int z = 0;
    int frame = 0;
    int display = 0;
};

// Lays out the full state in 24 bytes: the header, sid at 4, x at 6, y at 10, q at 14, then one
// byte each for type, flags and player, hit points at 19, and z, frame and display flags in the
// last three bytes. The 16-bit and float fields need not be aligned, so they go through the put
// helpers.
Bytes fullState(const State& s)
{
    Bytes b(24, 0);
    Zacket::initHeader(44, 24, 1, 0, b.data());
    put16(&b[4], (uint32_t)s.sid);
    putFloat(&b[6], s.x);
    putFloat(&b[10], s.y);
    put16(&b[14], (uint32_t)s.q);
    b[16] = (uint8_t)s.type;
    b[17] = (uint8_t)s.flags;
    b[18] = (uint8_t)s.player;
    // The cast through uint16_t sends negative hit points as two's complement: -1 goes out as
    // 0xFFFF, and a reader gets -1 back by casting to int16_t.
    put16(&b[19], (uint32_t)(uint16_t)s.hp);
    b[21] = (uint8_t)s.z;
    b[22] = (uint8_t)s.frame;
    b[23] = (uint8_t)s.display;
    return b;
}

// Runs the real compressor and cuts the buffer to the length it returns. The compressor remembers
// the last player it told the other side, so the same full state can give different bytes on a
// second call: with same-player compression on, 13 bytes become 12.
Bytes compressed(const Bytes& full)
{
    Bytes out(64, 0);
    int n = compressedUpdateSquid(out.data(), full.data());
    out.resize((size_t)n);
    return out;
}

// A compressed state written by hand: sid, mask and data.
Bytes handCompressed(int sid, unsigned mask, const Bytes& data, int dataLength = -1)
{
    // Nine bytes precede the data: the header, the sid at 4, the mask at 6 and the data length at
    // 8. The data follows in the order of the mask bits, and nothing here checks that mask and
    // data agree, which lets the tests build states that contradict themselves.
    Bytes z(9 + data.size(), 0);
    int len = dataLength < 0 ? (int)data.size() : dataLength;
    Zacket::initHeader(122, 9 + len, 1, 0, z.data());
    put16(&z[4], (uint32_t)sid);
    put16(&z[6], mask);
    z[8] = (uint8_t)len;
    memcpy(&z[9], data.data(), data.size());
    return z;
}

// Builds a zacket of a fixed length: zeroed, then given its header, then handed to fill for the
// fields. Bytes that fill does not write stay zero, so the callers set just what matters to them.
Bytes fixed(int type, int length, const std::function<void(uint8_t*)>& fill)
{
    Bytes z((size_t)length, 0);
    Zacket::initHeader(type, length, 1, 0, z.data());
    fill(z.data());
    return z;
}

// A small state carries no squid data, just a sid and a code. The tests send code 0 for a plain
// removal and 0x20 for a salvage that refunds the owner.
Bytes smallState(int sid, int code)
{
    return fixed(46, 8, [&](uint8_t* z) {
        put16(z + 4, (uint32_t)sid);
        put16(z + 6, (uint32_t)code);
    });
}

// The count takes 32 bits at offset 4 and the sids 16 bits each from offset 8, so three sids make
// 14 bytes. Count and length are separate facts; a hostile case below overwrites the count to make
// them disagree.
Bytes destroyList(const std::vector<int>& sids)
{
    Bytes z(8 + 2 * sids.size(), 0);
    Zacket::initHeader(98, (int)z.size(), 1, 0, z.data());
    put32(&z[4], (uint32_t)sids.size());
    for (size_t i = 0; i < sids.size(); ++i)
        put16(&z[8 + 2 * i], (uint32_t)sids[i]);
    return z;
}

// The content type takes 16 bits here, against one byte in a full state, so a test can send 400,
// which lies outside the type table. The container is named by its sid at offset 14.
Bytes contentState(int sid, int container, int contentType, int q, int listFlags, int flags = SF_CONTAINED)
{
    return fixed(45, 18, [&](uint8_t* z) {
        put16(z + 4, (uint32_t)sid);
        put16(z + 6, (uint32_t)q);
        put16(z + 8, (uint32_t)contentType);
        put16(z + 10, (uint32_t)listFlags);
        // A fixed value that the content test reads back through getExtra(), to show that this
        // field arrives too.
        put16(z + 12, 7);
        put16(z + 14, (uint32_t)container);
        z[16] = 0;
        z[17] = (uint8_t)flags;
    });
}

// A partner of 0 means none. The form in the watched squid gives its partner as watcher, and the
// form in the watcher gives its partner as watched; naming both in one form is refused, as a case
// below checks.
Bytes formState(int sid, int parent, int watcher, int watched, int flags = SF_CONTAINED)
{
    return fixed(101, 13, [&](uint8_t* z) {
        put16(z + 4, (uint32_t)sid);
        put16(z + 6, (uint32_t)parent);
        z[8] = (uint8_t)flags;
        put16(z + 9, (uint32_t)watcher);
        put16(z + 11, (uint32_t)watched);
    });
}

// The zacket through the registered handler, as the link layer calls it.
void deliver(const Bytes& z, int link = GAME_SERVER_ID)
{
    // The handler is looked up by the type in the header, so the fixture must have registered the
    // handlers first. A failed assertion here leaves deliver but not the test that called it; the
    // test goes on and fails at its own checks.
    ZacketHandler h = zacketHandler(Zacket::type(z.data()));
    ASSERT_TRUE(h) << "no handler for type " << Zacket::type(z.data());
    h(link, z.data(), z.size());
}

// Every field of every slot that replication may touch.
std::vector<uint32_t> snapshot()
{
    std::vector<uint32_t> v;
    // Slot 0 is left out; sids count from 1. Twelve values are stored per slot, in a fixed order,
    // so two snapshots can be compared as plain vectors.
    for (int sid = 1; sid < numSquids; ++sid) {
        Squid* s = squidAt(sid);
        uint32_t x;
        // The position is taken as its bit pattern, not its value, so that the comparison is
        // exact: a NaN would differ from itself as a float, and 0 and -0 would look equal.
        memcpy(&x, &s->x, 4);
        for (uint32_t f : {(uint32_t)s->typeNum, (uint32_t)s->flags, (uint32_t)s->q, x, floatBits(s->y),
                           (uint32_t)s->playerId, (uint32_t)(uint16_t)s->hitPoints, (uint32_t)s->z,
                           (uint32_t)s->frame, (uint32_t)s->displayFlags, (uint32_t)s->next, (uint32_t)s->head})
            v.push_back(f);
    }
    return v;
}

}  // namespace

// Puts the process into the role of a client in a battle, with the zacket handlers registered and
// the replication state cleared. Tests feed it states through deliver() and then look at the
// board, the trace and the assertion reports. A test that needs the server's role sets server or
// boss itself and has to drop them again before it delivers to the client.
class ClientBoardTest : public TerrainTest {
protected:
    void SetUp() override
    {
        TerrainTest::SetUp();
        allocZacketTables();
        registerZacketTypes();
        registerClientBoardHandlers();
        resetClientBoard();
        resetCompressionCounters();
        // A client in a battle.
        server = boss = 0;
        inBattleMode = 1;
        // With cs at 1 the squid's state writer produces compressed states, which the link test at
        // the end relies on.
        cs = 1;
        // The tests share these per-player records, and one of them writes a subId into player
        // 3's, so they are emptied before and after each test.
        for (int p = 0; p < MAX_PLAYERS; ++p)
            cachedCoreData[p] = CachedCoreData();
    }
    void TearDown() override
    {
        resetClientBoard();
        damageableServices.typeBeingReplicated = nullptr;
        allocZacketTables();
        for (int p = 0; p < MAX_PLAYERS; ++p)
            cachedCoreData[p] = CachedCoreData();
        // Player 0 is skipped and a player may be absent, hence the null check. The cheater mark
        // is cleared because the PlayerNoMake test sets it.
        for (int p = 1; p < MAX_PLAYERS; ++p)
            if (getPlayer(p))
                getPlayer(p)->setCheater(false);
        cs = 1;
        TerrainTest::TearDown();
    }
    MainSquid* at(int sid) { return mainSquidAt(sid); }
    // Searches the whole trace for the start of a handler's name, so "handle" finds an error from
    // any handler whose name begins that way, while a full name narrows it to one.
    bool errorTraced(const char* handler) { return traced().find(std::string("ERROR in ") + handler) != std::string::npos; }
    // A live squid under a server sid, on the board.
    MainSquid* serverSquid(int sid, int type, float x, float y, int player = 2)
    {
        // The squid is made by delivering a full state, not by calling createSquid, so it has
        // passed the same checks as a replicated one.
        State s;
        s.sid = sid;
        s.type = type;
        s.x = x;
        s.y = y;
        s.player = player;
        s.hp = typeOf(type).getMaxHitPoints();
        // The depth travels as one byte, so a negative zorder is wrapped: -1 becomes 255. The draw
        // list turns it back into a signed value.
        s.z = (uint8_t)typeOf(type).zorder;
        deliver(fullState(s));
        // The slot is returned whether or not the state was accepted. A test that depends on the
        // squid first asserts that it is not free.
        return at(sid);
    }
    // Finds a type whose hit points and depth both differ from those of the type the decoder
    // assumes by default. With such a type, a decoder that kept the default type's values would be
    // noticed in either field. Returns 0 when there is none, which the caller asserts against.
    static int typeWithHitPointsOtherThanTheBridge()
    {
        const VeltType& bridge = typeOf(COMPRESSED_DEFAULT_TYPE);
        for (int t = FIRST_WORLD_TYPE; t < NUM_TYPES; ++t) {
            const VeltType& v = typeOf(t);
            if ((v.typeFlags & TYPE_FLAG_HAS_HIT_POINTS) && v.getMaxHitPoints() != bridge.getMaxHitPoints() &&
                v.getMaxHitPoints() > 0 && (uint8_t)v.zorder != (uint8_t)bridge.zorder && t != COMPRESSED_DEFAULT_TYPE)
                return t;
        }
        return 0;
    }
};

// ------------------------------------------------------------ the compressor

TEST_F(ClientBoardTest, CompressorSizesOfTheTypicalCases)
{
    // The plain state has the default type, that type's full hit points and depth, and zero for q,
    // flags and frame, so the compressor leaves these out. What remains is the position, the
    // player and the display flags, and the lengths below count just those.
    const VeltType& bridge = typeOf(COMPRESSED_DEFAULT_TYPE);
    State plain;
    plain.type = COMPRESSED_DEFAULT_TYPE;
    plain.player = 3;
    plain.hp = bridge.getMaxHitPoints();
    plain.z = (uint8_t)bridge.zorder;
    plain.display = 0x80;
    State floating = plain;
    // One coordinate with a fraction sends both as floats, although y is still whole: 8 bytes in
    // place of 2.
    floating.x = 10.5f;

    struct Case {
        const char* what;
        int compression;
        State state;
        int length;
        unsigned mask;
    } cases[] = {
        {"same player, whole position", 1, plain, 9 + 3, 1u << 0 | 1u << 7 | 1u << 13},
        {"no player compression", 0, plain, 9 + 4, 1u << 0 | 1u << 8 | 1u << 13},
        {"position as floats", 1, floating, 9 + 8 + 1, 1u << 1 | 1u << 7 | 1u << 13},
    };
    // In the masks, bit 0 is a position of two bytes, bit 1 one of two floats, bit 7 the same
    // player as before, bit 8 a player byte and bit 13 the display flags. Bit 7 takes no data, so
    // the first case has 3 data bytes and the second has 4.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setSamePlayerCompression(c.compression);
        State other = c.state;
        other.sid = 6200;
        compressed(fullState(other));  // tells the player once
        Bytes z = compressed(fullState(c.state));
        ASSERT_EQ((int)z.size(), c.length);
        EXPECT_EQ(Zacket::type(z.data()), 122);
        EXPECT_EQ(Zacket::length(z.data()), c.length);
        EXPECT_EQ(get16(&z[4]), 6100u);
        EXPECT_EQ(get16(&z[6]), c.mask);
        EXPECT_EQ(z[8], c.length - 9);
    }
    // The data of the first case: x, y, display flags.
    setSamePlayerCompression(1);
    // The first of these two updates names player 3 in a byte of its own; the second can then
    // leave it out, and its data is the three bytes checked below.
    compressed(fullState(plain));
    Bytes z = compressed(fullState(plain));
    EXPECT_EQ(Bytes(z.begin() + 9, z.end()), (Bytes{10, 20, 0x80}));
    // Three cases with two updates each, and the two just made.
    EXPECT_EQ(compressionCounters().updates, 8);

    // Every 256th update tells how much of the full size went out: one of
    // 13 bytes and 255 of 12 are half of 256 full states.
    resetCompressionCounters();
    setSamePlayerCompression(1);
    // The trace only grows during the loop, so searching from this mark leaves out whatever
    // earlier updates wrote.
    size_t mark = traced().size();
    for (int i = 0; i < 256; ++i)
        compressed(fullState(plain));
    // This is 3073 bytes against 256 * 24 = 6144 for full states, which gives the 50% in the
    // trace.
    EXPECT_EQ(compressionCounters().bytes, 13 + 255 * 12);
    EXPECT_NE(traced().substr(mark).find("compressedUpdateSquid 50%"), std::string::npos);
}

TEST_F(ClientBoardTest, RandomStatesSurviveTheRoundTrip)
{
    // Types without a name are empty entries of the table, so they are left out.
    std::vector<int> types;
    for (int t = FIRST_WORLD_TYPE; t < NUM_TYPES; ++t)
        if (typeOf(t).name[0])
            types.push_back(t);
    ASSERT_FALSE(types.empty());
    // A xorshift generator with a fixed seed repeats the same states in every run, so a failing
    // index can be looked at again. The seed must not be 0, because xorshift would then return 0
    // for ever.
    uint64_t seed = 0x9E3779B97F4A7C15ull;
    auto next = [&]() {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return (uint32_t)(seed >> 16);
    };
    int lengths = 0;
    for (int i = 0; i < 10000; ++i) {
        // Same-player compression is on for states 0 to 999, off for 1000 to 1999, and so on, so
        // that both ways of sending the player are covered.
        if (i % 1000 == 0)
            setSamePlayerCompression(i % 2000 == 0);
        State s;
        s.sid = FIRST_SERVER_SID + (int)(next() % 20000);
        if (next() % 2) {
            s.x = (float)(next() % 256);
            s.y = (float)(next() % 256);
        } else {
            // Hundredths plus 0.003 are never whole, so x forces the float form. The other branch
            // gives whole coordinates from 0 to 255, which fit into one byte each.
            s.x = (float)(next() % 25600) / 100.0f + 0.003f;
            s.y = (float)(next() % 25600) / 100.0f;
        }
        int qKind = (int)(next() % 3);
        // q is drawn as zero, as a value below 256 or from the full 16 bits, because evenly drawn
        // 16-bit values would rarely be small.
        s.q = qKind == 0 ? 0 : qKind == 1 ? (int)(next() % 256) : (int)(next() % 65536);
        s.type = types[next() % types.size()];
        // Free and dead are masked out, so the state describes a live squid.
        s.flags = (int)(next() % 256) & ~(SF_FREE | SF_DEAD);
        // About three quarters of the states belong to player 2, which gives runs of one player
        // for the same-player form to work on.
        s.player = (int)(next() % 4 == 0 ? next() % MAX_PLAYERS : 2);
        const VeltType& t = typeOf(s.type);
        // A type without hit points keeps 0, the value the decoder fills in for such types. For
        // the others the draw covers the type's maximum, a small value and the whole signed range
        // from -32768 to 32767.
        if (t.typeFlags & TYPE_FLAG_HAS_HIT_POINTS) {
            int k = (int)(next() % 4);
            s.hp = k == 0 ? t.getMaxHitPoints() : k == 1 ? (int)(next() % 256) : (int)(next() % 65536) - 32768;
        }
        s.z = next() % 2 ? (uint8_t)t.zorder : (int)(next() % 256);
        s.frame = next() % 2 ? 0 : (int)(next() % 256);
        s.display = (int)(next() % 256);

        Bytes full = fullState(s);
        // Each state is decoded right after it is compressed and in the same order. "Same player"
        // refers to the state before, so skipping or reordering one would give a later state the
        // wrong player.
        Bytes z = compressed(full);
        lengths += (int)z.size();
        uint8_t back[24];
        const char* why = "";
        ASSERT_TRUE(decodeCompressedState(z.data(), z.size(), back, &why)) << i << ": " << why;
        SCOPED_TRACE(i);
        EXPECT_EQ(get16(back + 4), (uint32_t)s.sid);
        // The bits are compared, so a coordinate that came back merely close would fail.
        EXPECT_EQ(get32(back + 6), floatBits(s.x));
        EXPECT_EQ(get32(back + 10), floatBits(s.y));
        EXPECT_EQ(get16(back + 14), (uint32_t)s.q);
        EXPECT_EQ(back[16], s.type);
        EXPECT_EQ(back[17], s.flags);
        EXPECT_EQ(back[18], s.player);
        EXPECT_EQ((int16_t)get16(back + 19), (int16_t)s.hp);
        EXPECT_EQ(back[21], s.z);
        EXPECT_EQ(back[22], s.frame);
        EXPECT_EQ(back[23], s.display);
        // Stops at the first state that differs, so that one mistake does not print thousands of
        // failures.
        if (HasFailure())
            return;
    }
    EXPECT_LT(lengths, 10000 * 24) << "compression made the states longer";
}

TEST_F(ClientBoardTest, DecodedTypeSetsTheDefaultsOfHitPointsAndZ)
{
    int type = typeWithHitPointsOtherThanTheBridge();
    ASSERT_TRUE(type);
    const VeltType& t = typeOf(type);
    const VeltType& bridge = typeOf(COMPRESSED_DEFAULT_TYPE);
    struct Case {
        const char* what;
        unsigned mask;
        Bytes data;
        int type, hp, z;
    } cases[] = {
        {"type given", 1u << 0 | 1u << 4 | 1u << 8 | 1u << 13, {5, 6, (uint8_t)type, 1, 0}, type,
         t.getMaxHitPoints(), (uint8_t)t.zorder},
        {"type left out", 1u << 0 | 1u << 8 | 1u << 13, {5, 6, 1, 0}, COMPRESSED_DEFAULT_TYPE,
         (bridge.typeFlags & TYPE_FLAG_HAS_HIT_POINTS) ? bridge.getMaxHitPoints() : 0, (uint8_t)bridge.zorder},
        {"hit points and z given after the type", 1u << 0 | 1u << 4 | 1u << 8 | 1u << 9 | 1u << 11 | 1u << 13,
         {5, 6, (uint8_t)type, 1, 77, 9, 0}, type, 77, 9},
    };
    // The data bytes follow the mask from the lowest bit. In the third case 5 and 6 are the
    // position, then come the type, player 1, hit points 77 (bit 9), z 9 (bit 11) and display
    // flags 0. Hit points and z follow the type, so the type's defaults must not overwrite the
    // values given.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes z = handCompressed(6100, c.mask, c.data);
        uint8_t back[24];
        ASSERT_TRUE(decodeCompressedState(z.data(), z.size(), back, nullptr));
        EXPECT_EQ(back[16], c.type);
        EXPECT_EQ((int16_t)get16(back + 19), c.hp);
        EXPECT_EQ(back[21], c.z);
        EXPECT_EQ(get32(back + 6), floatBits(5.0f));
        EXPECT_EQ(back[18], 1);
    }
}

// ------------------------------------------------------------ applying states

TEST_F(ClientBoardTest, FullAndCompressedStatesPutTheSameSquidOnTheBoard)
{
    State s;
    s.type = TYPE_SUN_ARCHER;
    s.x = 40;
    s.y = 50.5f;
    s.q = 300;
    s.player = 2;
    s.hp = 5;
    s.z = 3;
    s.frame = 0;
    // DF_SELECTED and SF_XMIT_JUST_CREATED are put into the state on purpose: the handler must not
    // leave either on the squid, while DF_ABSTRACT has to come through.
    s.display = 0x80 | DF_ABSTRACT | DF_SELECTED;
    s.flags = SF_XMIT_JUST_CREATED;
    deliver(fullState(s));
    MainSquid* a = at(6100);
    ASSERT_FALSE(a->isFree());
    EXPECT_EQ(a->getType(), TYPE_SUN_ARCHER);
    EXPECT_FALSE(a->isVoid()) << "on the board";
    EXPECT_FLOAT_EQ(a->x, 40);
    EXPECT_FLOAT_EQ(a->y, 50.5f);
    // At full zoom a cell is 16 by 11 pixels: 40 * 16 is 640, and 50.5 * 11 is 555.5, which rounds
    // up to 556.
    EXPECT_EQ(a->screenX, 640);
    EXPECT_EQ(a->screenY, 556);
    EXPECT_EQ(a->q, 300);
    EXPECT_EQ(a->playerId, 2);
    EXPECT_EQ(a->hitPoints, 5);
    EXPECT_EQ(a->z, 3);
    EXPECT_FALSE(a->flags & SF_XMIT_JUST_CREATED);
    EXPECT_EQ(a->displayFlags & DF_SELECTED, 0) << "the selection stays local";
    EXPECT_TRUE(a->displayFlags & DF_ABSTRACT);

    s.sid = 6101;
    s.display = 0x80 | DF_ABSTRACT;
    setSamePlayerCompression(1);
    deliver(compressed(fullState(s)));
    MainSquid* b = at(6101);
    ASSERT_FALSE(b->isFree());
    // A braced list can hold members of just one type; q and the hit points are compared on their
    // own below.
    for (auto f : {&Squid::typeNum, &Squid::playerId, &Squid::z, &Squid::frame, &Squid::displayFlags})
        EXPECT_EQ(a->*f, b->*f);
    EXPECT_EQ(a->q, b->q);
    EXPECT_EQ(a->hitPoints, b->hitPoints);
    EXPECT_EQ(a->screenX, b->screenX);
    EXPECT_EQ(a->screenY, b->screenY);
    EXPECT_FALSE(errorTraced("handle")) << traced();

    // A later state moves the squid.
    s.x = 41;
    deliver(compressed(fullState(s)));
    EXPECT_FLOAT_EQ(b->x, 41);
    // The squid has to move in the hash as well as in its coordinates, or searches by position
    // would still find it at the old place. Here it heads the list of its new cell.
    EXPECT_EQ(squidHash.cellFor(41, 50.5f, b->hashLevel)[0], 6101);
}

TEST_F(ClientBoardTest, ContentAndFormStatesGoIntoTheirContainers)
{
    MainSquid* holder = serverSquid(6100, TYPE_SUN_WALKER, 30, 30);
    MainSquid* watched = serverSquid(6101, TYPE_SUN_ARCHER, 32, 30);
    ASSERT_FALSE(holder->isFree());
    // A content is a stack: one form with a type and a number q, held in the list of its
    // container, here three archers in the walker.
    deliver(contentState(6200, 6100, TYPE_SUN_ARCHER, 3, 0x20));
    ContentForm* c = contentFormAt(6200);
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->isContained());
    EXPECT_EQ(c->getParentSid(), 6100);
    EXPECT_EQ(c->getContentType(), TYPE_SUN_ARCHER);
    EXPECT_EQ(c->q, 3);
    EXPECT_EQ(c->getExtra(), 7);
    EXPECT_EQ(findContained(6100, 0, TYPE_SUN_ARCHER, 0), 6200);
    // A later state of the content changes it in place.
    deliver(contentState(6200, 6100, TYPE_SUN_ARCHER, 5, 0x20));
    EXPECT_EQ(contentFormAt(6200)->q, 5);
    // Still one entry: the second state found the form under its sid and changed it, and did not
    // link it into the list a second time.
    EXPECT_EQ(countContained(6100, 0, 0), 1);

    // A death watch: the form in the watched squid names its partner in the
    // watcher, and the partner names it back.
    deliver(formState(6300, 6101, 6301, 0));
    // This form names partner 6301 before that form exists. The two states arrive one after the
    // other, so the handler has to accept a partner that is not there yet.
    deliver(formState(6301, 6100, 0, 6300));
    DependForm* inWatched = dependFormAt(6300);
    DependForm* inWatcher = dependFormAt(6301);
    ASSERT_TRUE(inWatched && inWatcher);
    EXPECT_EQ(inWatched->getParentSid(), 6101);
    EXPECT_EQ(inWatcher->getParentSid(), 6100);
    EXPECT_EQ(inWatched->getWatcherFid(), 6301);
    EXPECT_EQ(inWatcher->getWatchedFid(), 6300);
    // This goes from the form to its partner 6301 and from there to the partner's parent, so it
    // gives the watcher only once both forms have arrived.
    EXPECT_EQ(inWatched->getWatcherSid(), 6100);
    (void)watched;
    EXPECT_FALSE(errorTraced("handle")) << traced();
}

TEST_F(ClientBoardTest, SmallStatesDestroyAndRefundSalvage)
{
    MainSquid* piece = serverSquid(6100, TYPE_SUN_ARCHER, 30, 30, 2);
    ASSERT_FALSE(piece->isFree());
    // A known balance first, so that a refund shows as anything above 100.
    setMoney(2, 100);
    deliver(smallState(6100, 0x20));
    EXPECT_TRUE(squidAt(6100)->isFree());
    EXPECT_GT(getMoney(2), 100.0f) << "a salvage refunds its owner";

    // A slot that is already free only traces.
    uint64_t before = boardHash();
    deliver(smallState(6100, 0));
    EXPECT_EQ(boardHash(), before);
    EXPECT_NE(traced().find("~rdouble destroy"), std::string::npos);

    // A squid this client already took apart waits, marked dead, for the
    // server's word; the small state finishes it.
    MainSquid* other = serverSquid(6101, TYPE_SUN_ARCHER, 34, 30, 2);
    // On a client, destroying a squid with a server sid leaves the slot dead but not free, so the
    // sid cannot be used again before the server has spoken.
    other->destroy(0);
    ASSERT_TRUE(other->isDead());
    ASSERT_FALSE(other->isFree());
    deliver(smallState(6101, 0));
    EXPECT_TRUE(squidAt(6101)->isFree());
}

TEST_F(ClientBoardTest, DestroyListsDestroyEveryListedSquidThatIsNotFree)
{
    serverSquid(6100, TYPE_SUN_ARCHER, 30, 30);
    serverSquid(6101, TYPE_SUN_ARCHER, 32, 30);
    serverSquid(6102, TYPE_SUN_ARCHER, 34, 30);
    // 6105 was not created, so its slot is free. It has to be passed over without an error and
    // without ending the list, since 6102 comes after it; 6101 is not listed and stays.
    deliver(destroyList({6100, 6105, 6102}));
    EXPECT_TRUE(squidAt(6100)->isFree());
    EXPECT_FALSE(squidAt(6101)->isFree());
    EXPECT_TRUE(squidAt(6102)->isFree());
    EXPECT_FALSE(errorTraced("handleDestroyList"));
}

TEST_F(ClientBoardTest, PlayerNoMakeIsShownOncePerTypeAndPlayer)
{
    // Looks for a named type that has a tech bit and is neither island nor bridge, and stops at
    // the first.
    int type = 0;
    for (int t = FIRST_WORLD_TYPE; t < NUM_TYPES && !type; ++t)
        if (typeOf(t).techBit >= 0 && typeOf(t).name[0] && !(typeOf(t).genus & (gISLAND | gBRIDGE)))
            type = t;
    ASSERT_TRUE(type);
    theConfiguration.clear();  // the page is looked up there
    theConfiguration.appendText("");
    cachedCoreData[3].subId = 77;
    getPlayer(3)->setCheater(false);
    serverSquid(6100, type, 30, 30, 3);
    // rfind with position 0 looks at the start of the string alone, so this asks whether the page
    // name begins with "PlayerNoMake".
    EXPECT_EQ(std::string(lastPageName()).rfind("PlayerNoMake", 0), 0u) << lastPageName();
    EXPECT_TRUE(getPlayer(3)->isCheater());
    // The mark is taken off by hand, so the next check can tell whether the second squid of the
    // same type and player sets it again.
    getPlayer(3)->setCheater(false);
    serverSquid(6101, type, 32, 30, 3);
    EXPECT_FALSE(getPlayer(3)->isCheater()) << "once per type and player";
    resetNoMakeMarks();
    serverSquid(6102, type, 34, 30, 3);
    EXPECT_TRUE(getPlayer(3)->isCheater());
    theConfiguration.clear();
}

// ------------------------------------------------------------ verification

TEST_F(ClientBoardTest, VerificationPrintsEveryDifference)
{
    serverSquid(6100, TYPE_SUN_ARCHER, 30, 30, 2);
    serverSquid(6102, TYPE_SUN_ARCHER, 32, 30, 2);
    // This announces a verification: the next full state for sid 6100 is compared with the
    // client's squid and not applied to it. When that is done, the pending sid returns to 0.
    deliver(fixed(75, 6, [](uint8_t* z) { put16(z + 4, 6100); }));
    EXPECT_EQ(pendingVerifySid(), 6100);
    State s;
    s.sid = 6100;
    s.type = TYPE_SUN_CANNON;
    s.player = 4;
    uint64_t before = boardHash();
    deliver(fullState(s));
    EXPECT_EQ(boardHash(), before) << "a verification changes nothing";
    EXPECT_EQ(pendingVerifySid(), 0);
    std::string t = traced();
    EXPECT_NE(t.find("VERIFY 6100 (client type=sunArcher): type " + std::to_string(TYPE_SUN_CANNON) + " != " +
                     std::to_string(TYPE_SUN_ARCHER)),
              std::string::npos)
        << t;
    // The server's value stands first and the client's second.
    EXPECT_NE(t.find("VERIFY 6100 (client type=sunArcher): playerId 4 != 2"), std::string::npos) << t;

    // The server says 6103 is free: 6101 in the gap is fine, 6102 is not.
    deliver(fixed(74, 7, [](uint8_t* z) {
        // Sids the server passes over count as free there. The last one verified was 6100, so a
        // free 6103 also speaks for 6101 and 6102; 6101 is free here too, but 6102 is alive and
        // gets a line.
        put16(z + 4, 6103);
        z[6] = 0;
    }));
    t = traced();
    EXPECT_NE(t.find("VERIFY 6102 (client type=sunArcher): on server is free||form, but not on client"),
              std::string::npos)
        << t;
    EXPECT_EQ(t.find("VERIFY 6101"), std::string::npos);
    EXPECT_EQ(lastVerifiedSidValue(), 6103);
    // ... and a free verification of a live squid.
    deliver(fixed(74, 7, [](uint8_t* z) { put16(z + 4, 6100); }));
    EXPECT_NE(traced().find("VERIFY 6100 (client type=sunArcher): isFree 1 != 0"), std::string::npos);
}

// ------------------------------------------------------------ refused predictions

TEST_F(ClientBoardTest, RefusalRemovesOnlyThePredictionsOfTheType)
{
    auto piece = [](int type, int alloc, float x, float y, bool abstract) {
        server = alloc == ALLOC_SERVER;  // only the server hands out server sids
        MainSquid* m = static_cast<MainSquid*>(createSquid(type, alloc));
        // The server role is dropped before the piece goes onto the board, so that the rest
        // happens as on a client.
        server = 0;
        // DF_ABSTRACT is what marks a piece as not yet built. A client sid together with this flag
        // makes it a prediction; the pieces below each lack one of the conditions, or stand
        // elsewhere or have another type.
        if (abstract)
            m->displayFlags |= DF_ABSTRACT;
        m->popAt(x, y, alloc == ALLOC_CLIENT ? pfCLIENT_POP : pfSERVER_POP);
        return m->getSid();
    };
    int predicted = piece(TYPE_SUN_ARCHER, ALLOC_CLIENT, 40, 40, true);
    int noIsland = piece(TYPE_NO_ISLAND, ALLOC_CLIENT, 40, 40, true);
    int built = piece(TYPE_SUN_ARCHER, ALLOC_CLIENT, 40, 40, false);
    int otherType = piece(TYPE_SUN_CANNON, ALLOC_CLIENT, 40, 40, true);
    int serverBuilding = piece(TYPE_SUN_ARCHER, ALLOC_SERVER, 40, 40, true);
    int elsewhere = piece(TYPE_SUN_ARCHER, ALLOC_CLIENT, 60, 60, true);
    // A refusal names no sid, just a position and a type, because the server does not know the
    // client's own sids. The client has to find the prediction from these.
    Bytes z = fixed(47, 15, [](uint8_t* b) {
        putFloat(b + 4, 40);
        putFloat(b + 8, 40);
        b[12] = TYPE_SUN_ARCHER;
    });
    deliver(z);
    struct Expect {
        const char* what;
        int sid;
        bool gone;
    } expects[] = {{"the prediction", predicted, true},       {"its no-island ground", noIsland, true},
                   {"a built piece", built, false},           {"another type", otherType, false},
                   {"the server's piece being built", serverBuilding, false}, {"elsewhere", elsewhere, false}};
    // Dead counts as gone as well as free, since a destroyed squid may wait in its slot before it
    // is freed.
    for (const Expect& e : expects)
        EXPECT_EQ(squidAt(e.sid)->isFree() || squidAt(e.sid)->isDead(), e.gone) << e.what;
}

// ------------------------------------------------------------ hostile states

TEST_F(ClientBoardTest, HostileStatesAreDroppedAndChangeNothing)
{
    serverSquid(6100, TYPE_SUN_ARCHER, 30, 30);
    MainSquid* container = serverSquid(6101, TYPE_SUN_WALKER, 32, 30);
    ASSERT_FALSE(container->isFree());
    int freeSid = 6150;
    // This state would be accepted as it stands. A case changes one thing about it, or about the
    // link or the role, so the refusal has one cause.
    State good;
    good.sid = 6120;
    int wide = 0;  // a type whose footprint is marked on the board, three cells or more across
    for (int t = FIRST_WORLD_TYPE; t < NUM_TYPES && !wide; ++t) {
        const VeltType& v = typeOf(t);
        if (v.name[0] && v.footX >= 3 && ((v.genus & 0xFF) || (v.typeFlags & TYPE_FLAG_SURFACE)))
            wide = t;
    }
    ASSERT_TRUE(wide);
    struct Case {
        const char* what;
        const char* handler;
        std::function<Bytes()> make;
        int link;
        std::function<void()> before;
    };
    // The state is taken by value, so a case works on its own copy and good stays as it is for the
    // next one.
    auto with = [](State s, const std::function<void(State&)>& f) {
        f(s);
        return s;
    };
    Case cases[] = {
        {"a full state from another link", "handleSquidState", [&] { return fullState(good); }, 1, nullptr},
        {"a full state from the root server's link", "handleSquidState", [&] { return fullState(good); }, 10,
         nullptr},
        {"a full state on the game server", "handleSquidState", [&] { return fullState(good); }, 9,
         [] { server = boss = 1; }},
        {"a client sid", "handleSquidState", [&] { return fullState(with(good, [](State& s) { s.sid = 100; })); },
         9, nullptr},
        {"a sid past the list", "handleSquidState",
         [&] { return fullState(with(good, [](State& s) { s.sid = 40000; })); }, 9, nullptr},
        {"a form type", "handleSquidState", [&] { return fullState(with(good, [](State& s) { s.type = 6; })); }, 9,
         nullptr},
        {"a player outside the game", "handleSquidState",
         [&] { return fullState(with(good, [](State& s) { s.player = 20; })); }, 9, nullptr},
        {"a contained squid", "handleSquidState",
         [&] { return fullState(with(good, [](State& s) { s.flags = SF_CONTAINED; })); }, 9, nullptr},
        {"a frame past the type's pictures", "handleSquidState",
         [&] { return fullState(with(good, [](State& s) { s.frame = 255; })); }, 9, nullptr},
        {"a footprint off the board", "handleSquidState",
         [&] { return fullState(with(good, [&](State& s) { s.type = wide, s.x = 1.5f; })); }, 9, nullptr},
        {"a sid holding another type", "handleSquidState",
         [&] { return fullState(with(good, [](State& s) { s.sid = 6100, s.type = TYPE_SUN_CANNON; })); }, 9,
         nullptr},
        {"a short full state", "handleSquidState",
         [&] {
             // The header still says 24 bytes while 20 arrive, so a handler that believed the
             // header would read past the end.
             Bytes b = fullState(good);
             b.resize(20);
             return b;
         },
         9, nullptr},
        {"an index past the data", "handleCompressedState", [] { return handCompressed(6120, 1u << 1 | 1u << 8, {1, 2, 3}); },
         9, nullptr},
        {"a data length past the zacket", "handleCompressedState",
         [] {
             // Three data bytes follow, but the length byte claims 9. This length has to be
             // checked against the zacket's size before the data is read.
             Bytes z = handCompressed(6120, 1u << 0 | 1u << 8, {1, 2, 3});
             z[8] = 9;
             return z;
         },
         9, nullptr},
        {"both position kinds", "handleCompressedState",
         [] { return handCompressed(6120, 1u << 0 | 1u << 1 | 1u << 8, {1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 3}); }, 9,
         nullptr},
        {"both player kinds", "handleCompressedState",
         [] { return handCompressed(6120, 1u << 0 | 1u << 7 | 1u << 8, {1, 2, 3}); }, 9, nullptr},
        {"same player before any player", "handleCompressedState",
         [] { return handCompressed(6120, 1u << 0 | 1u << 7 | 1u << 13, {1, 2, 0}); }, 9,
         [] { setSamePlayerCompression(1); }},
        {"a position that is no number", "handleCompressedState",
         [] {
             // Two floats and a player byte. A NaN compares false with everything, so a check
             // written as "below the minimum or above the maximum" would let it through.
             Bytes d(9, 0);
             putFloat(&d[0], std::nanf(""));
             d[8] = 2;
             return handCompressed(6120, 1u << 1 | 1u << 8, d);
         },
         9, nullptr},
        {"a type outside the table", "handleCompressedState",
         [] { return handCompressed(6120, 1u << 0 | 1u << 4 | 1u << 8, {1, 2, 200, 2}); }, 9, nullptr},
        {"an unknown kind", "handleCompressedState",
         [] { return handCompressed(6120, 1u << 0 | 1u << 8 | 1u << 14, {1, 2, 2}); }, 9, nullptr},
        {"a compressed state from another link", "handleCompressedState",
         [] { return handCompressed(6120, 1u << 0 | 1u << 8, {1, 2, 2}); }, 3, nullptr},
        {"a small state on the game server", "handleSmallState", [] { return smallState(6100, 0); }, 9,
         [] { server = 0, boss = 1; }},
        {"a small state from a player's link", "handleSmallState", [] { return smallState(6100, 0); }, 2, nullptr},
        {"a small state for a client sid", "handleSmallState", [] { return smallState(50, 0); }, 9, nullptr},
        {"a destroy list with a sid past the list", "handleDestroyList", [] { return destroyList({6100, 33000}); },
         9, nullptr},
        {"a destroy list whose count runs past it", "handleDestroyList",
         [] {
             // The count says two sids and the zacket has room for one; the second would be read
             // from beyond its end.
             Bytes z = destroyList({6100});
             put32(&z[4], 2);
             return z;
         },
         9, nullptr},
        {"a content in a free container", "handleContentState",
         [&] { return contentState(6200, freeSid, TYPE_SUN_ARCHER, 1, 0x20); }, 9, nullptr},
        {"a content type outside the table", "handleContentState",
         [] { return contentState(6200, 6101, 400, 1, 0x20); }, 9, nullptr},
        {"a content over a world squid", "handleContentState",
         [] { return contentState(6100, 6101, TYPE_SUN_ARCHER, 1, 0x20); }, 9, nullptr},
        {"a form under a free parent", "handleFormState", [&] { return formState(6300, freeSid, 0, 0); }, 9,
         nullptr},
        {"a form naming a partner past the list", "handleFormState", [] { return formState(6300, 6101, 40000, 0); },
         9, nullptr},
        {"a form naming two partners", "handleFormState", [] { return formState(6300, 6101, 6301, 6302); }, 9,
         nullptr},
        {"a form naming itself", "handleFormState", [] { return formState(6300, 6101, 6300, 0); }, 9, nullptr},
        {"a second sid to verify", "handleVerifySid",
         [] { return fixed(75, 6, [](uint8_t* z) { put16(z + 4, 6101); }); }, 9,
         [] { deliver(fixed(75, 6, [](uint8_t* z) { put16(z + 4, 6100); })); }},
        {"a state for another sid than the one verified", "handleSquidState", [&] { return fullState(good); }, 9,
         [] { deliver(fixed(75, 6, [](uint8_t* z) { put16(z + 4, 6100); })); }},
        {"a refusal from a player's link", "handleBuildRefused",
         [] {
             return fixed(47, 15, [](uint8_t* b) {
                 putFloat(b + 4, 30);
                 putFloat(b + 8, 30);
                 b[12] = TYPE_SUN_ARCHER;
             });
         },
         4, nullptr},
        {"a refusal off the board", "handleBuildRefused",
         [] {
             return fixed(47, 15, [](uint8_t* b) {
                 putFloat(b + 4, 3000);
                 putFloat(b + 8, 30);
                 b[12] = TYPE_SUN_ARCHER;
             });
         },
         9, nullptr},
        {"a view centre off the board", "handleCenterView",
         [] {
             // A negative coordinate is sent as its 32-bit pattern, and the handler has to see it
             // as -5 and not as a large number.
             return fixed(52, 12, [](uint8_t* b) {
                 put32(b + 4, (uint32_t)-5);
                 put32(b + 8, 10);
             });
         },
         9, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears a verification left pending by the case before and the remembered player. Without
        // this, a case could be refused for the wrong reason.
        resetClientBoard();
        server = boss = 0;
        if (c.before)
            c.before();
        // The zacket is made, and the case's own preparation delivered, before the snapshot is
        // taken, so whatever the preparation does does not count as a change.
        Bytes z = c.make();
        std::vector<uint32_t> board = snapshot();
        size_t mark = traced().size();
        int lastPlayer = lastCompressedPlayerId();
        deliver(z, c.link);
        std::string t = traced().substr(mark);
        EXPECT_NE(t.find(std::string("ERROR in ") + c.handler), std::string::npos) << t;
        EXPECT_TRUE(snapshot() == board) << "the board changed";
        // The remembered player has to stay too. If a dropped state replaced it, the next state
        // that says "same player" would go to the wrong one.
        EXPECT_EQ(lastCompressedPlayerId(), lastPlayer);
    }
    server = boss = 0;
    // A refusal is an error in the trace; hostile data must not trip an assertion.
    EXPECT_TRUE(assertReports().empty()) << assertReports();
}

// ------------------------------------------------------------ draw lists

TEST_F(ClientBoardTest, DrawListsOfASmallBoard)
{
    // Tiles: island tiles on the cells 10..13 by 10..12.
    std::vector<int> tiles;
    // The tiles are made row by row from the top, so tiles[0] is the one at 10,10, which the list
    // has to give first.
    for (int y = 10; y <= 12; ++y)
        for (int x = 10; x <= 13; ++x) {
            MainSquid* t = static_cast<MainSquid*>(createSquid(TYPE_ISLE, ALLOC_CLIENT));
            t->popAt((float)x, (float)y, pfCLIENT_POP);
            ASSERT_EQ(t->hashLevel, 0);
            tiles.push_back(t->getSid());
        }
    TileRow rows[TILE_ROW_BLOCK];
    DrawItem entries[TILE_LIST_SIZE];
    // Neither 0 nor 1, so the check below shows that the function wrote it.
    int full = -1;
    int n = buildTileDrawList(10.2f, 10.2f, 12.5f, 10.8f, rows, entries, TILE_LIST_SIZE, &full);
    // Cells 9..13 by 9..11: rows 10 and 11 hold tiles, 4 each.
    ASSERT_EQ(n, 2);
    EXPECT_EQ(rows[0].count, 4);
    EXPECT_EQ(rows[1].count, 4);
    EXPECT_EQ(full, 0) << "column 9 and row 9 are empty";
    EXPECT_EQ(rows[0].first[0].kind, DI_TILE_ROW);
    EXPECT_EQ(rows[0].first[0].object, squidAt(tiles[0]));
    // The tiles lie on level 0 of the hash, but after the call the hash has to stand at level 2.
    EXPECT_EQ(squidHash.currentLevel, 2);
    // With its margin of one cell, a rectangle inside the tiles is covered.
    n = buildTileDrawList(11.0f, 11.0f, 12.0f, 11.5f, rows, entries, TILE_LIST_SIZE, &full);
    // The rectangle grows to columns 10 to 13 and rows 10 to 12, exactly the twelve tiles, so no
    // cell is empty and full becomes 1.
    EXPECT_EQ(n, 3);
    EXPECT_EQ(full, 1);

    // Squids: a tree draws its shadow as a second entry; a flyer frame past
    // the frame count is itself a shadow.
    int tree = 0, flyer = 0;
    // The types are picked by their flags and pictures, so the test does not depend on particular
    // entries of the type table. The flyer needs more shapes than frames, because its shadow
    // pictures come after the normal ones.
    for (int t = FIRST_WORLD_TYPE; t < NUM_TYPES; ++t) {
        const VeltType& v = typeOf(t);
        if (!tree && (v.typeFlags & TYPE_FLAG_SHADOW) && v.shapeTable && v.numFrames > 0)
            tree = t;
        if (!flyer && (v.typeFlags & TYPE_FLAG_FLYER_SHADOW) && v.shapeTable && v.shapeCount() > v.numFrames)
            flyer = t;
    }
    ASSERT_TRUE(tree && flyer);
    MainSquid* a = static_cast<MainSquid*>(createSquid(tree, ALLOC_CLIENT));
    a->popAt(30, 30, pfCLIENT_POP);
    MainSquid* f = static_cast<MainSquid*>(createSquid(flyer, ALLOC_CLIENT));
    // Frames count from 0, so this is the first picture past the normal ones.
    f->frame = (uint8_t)typeOf(flyer).numFrames;
    f->popAt(32, 30, pfCLIENT_POP);
    MainSquid* far = static_cast<MainSquid*>(createSquid(tree, ALLOC_CLIENT));
    far->popAt(120, 120, pfCLIENT_POP);
    DrawItem items[16];
    // Three entries: the tree, its shadow and the flyer. The second tree stands at 120,120, far
    // outside the rectangle.
    n = buildSquidDrawList(25, 25, 35, 35, items, 16);
    ASSERT_EQ(n, 3);
    int mainTree = -1, shadowTree = -1, flyerItem = -1;
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(items[i].kind, DI_SQUID);
        if (items[i].object == a)
            (items[i].flags & DIF_SHADOW ? shadowTree : mainTree) = i;
        if (items[i].object == f)
            flyerItem = i;
    }
    ASSERT_TRUE(mainTree >= 0 && shadowTree >= 0 && flyerItem >= 0);
    EXPECT_FLOAT_EQ(items[mainTree].y, 30.0f);
    // The shadow's sort position is a tenth of a cell less than the tree's, which keeps the two
    // apart in the order.
    EXPECT_FLOAT_EQ(items[shadowTree].y, 30.0f - 0.1f);
    EXPECT_EQ(items[mainTree].flags, 0);
    EXPECT_EQ(items[flyerItem].flags, DIF_SHADOW);
    EXPECT_EQ(items[mainTree].zOrder, (int16_t)(int8_t)a->z);

    // A half-cell depth type sorts half a cell lower.
    VeltType& treeType = typeTable[tree];
    // The type table is shared with the other tests, so the flag is set for a single call and the
    // old flags are put back directly after it.
    uint32_t savedFlags = treeType.typeFlags;
    treeType.typeFlags |= TYPE_FLAG_DEFAULT_HOTSPOT;
    n = buildSquidDrawList(25, 25, 35, 35, items, 16);
    treeType.typeFlags = savedFlags;
    bool found = false;
    for (int i = 0; i < n; ++i)
        if (items[i].object == a && !(items[i].flags & DIF_SHADOW)) {
            EXPECT_FLOAT_EQ(items[i].y, 30.5f);
            found = true;
        }
    EXPECT_TRUE(found);
}

TEST_F(ClientBoardTest, FullDrawListsStopAtTheirSize)
{
    for (int i = 0; i < 6; ++i) {
        MainSquid* s = static_cast<MainSquid*>(createSquid(TYPE_SUN_ARCHER, ALLOC_CLIENT));
        s->popAt(30.0f + (float)i, 30, pfCLIENT_POP);
    }
    DrawItem items[4];
    // Six squids lie in the rectangle and four fit. The list is cut at its size with an assertion
    // report, and nothing is written past the end.
    EXPECT_EQ(buildSquidDrawList(25, 25, 40, 35, items, 4), 4);
    EXPECT_NE(assertReports().find("count < drawListSize"), std::string::npos);
    // Emptied so that the same text found at the end comes from the tile list.
    assertReports().clear();
    for (int x = 50; x < 60; ++x) {
        MainSquid* t = static_cast<MainSquid*>(createSquid(TYPE_ISLE, ALLOC_CLIENT));
        t->popAt((float)x, 50, pfCLIENT_POP);
    }
    TileRow rows[TILE_ROW_BLOCK];
    DrawItem tiles[5];
    int full = 0;
    int n = buildTileDrawList(50, 50, 59, 50, rows, tiles, 5, &full);
    // Ten tiles meet the rectangle and five entries fit. The row that was begun is still handed
    // out, with the count of the tiles that got in.
    EXPECT_EQ(n, 1);
    EXPECT_EQ(rows[0].count, 5);
    EXPECT_NE(assertReports().find("count < drawListSize"), std::string::npos);
}

// The squid list of a rectangle holds exactly the squids whose frame box (or
// shadow box) meets it, found here by looking at every squid of the board,
// at two zooms.
TEST_F(ClientBoardTest, SquidDrawListMatchesALookAtEverySquid)
{
    std::vector<int> types;
    for (int t = FIRST_WORLD_TYPE; t < NUM_TYPES; ++t) {
        const VeltType& v = typeOf(t);
        if (v.shapeTable && v.numFrames > 0 && !(v.genus & (gISLAND | gBRIDGE)))
            types.push_back(t);
    }
    uint32_t seed = 12345;
    auto next = [&]() {
        // The low bits of this kind of generator repeat after a short period, so the lowest eight
        // are thrown away.
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    server = 1;
    for (int i = 0; i < 600; ++i) {
        MainSquid* s = static_cast<MainSquid*>(createSquid(types[next() % types.size()], ALLOC_CLIENT));
        ASSERT_TRUE(s);
        s->frame = (uint8_t)(next() % (unsigned)s->getNumFrames());
        s->popAt(20.0f + (float)(next() % 4000) / 100.0f, 20.0f + (float)(next() % 4000) / 100.0f, pfCLIENT_POP);
    }
    server = 0;
    auto meets = [](int type, int frame, float x, float y, float x0, float y0, float x1, float y1) {
        ScreenRect r = drawnFrameRect(type, frame, x, y);
        // A picture without pixels has an empty box and meets nothing, even if its position lies
        // inside the rectangle.
        if (r.x1 <= r.x0 || r.y1 <= r.y0)
            return false;
        BoardCoord a = screenToBoard(r.x0, r.y0), b = screenToBoard(r.x1, r.y1);
        // Strict comparisons: a box that just touches the edge of the rectangle does not meet it.
        return a.x < x1 && b.x > x0 && a.y < y1 && b.y > y0;
    };
    // The view is shared by the whole program and is changed below, so it is put back at the end.
    ViewRecord saved = boardView;
    static DrawItem items[DRAW_LIST_SIZE];
    for (int zoom : {0x10000, 0x8000}) {
        boardView.zoom = zoom;
        // The zoom is fixed point with 16 fraction bits: 0x10000 is 1 and 0x8000 is a half. At a
        // half a tile is 8 by 5.5 pixels, and tileH is cut to 5, so both the exact and the whole
        // sizes have to be set to match.
        boardView.zoomf = (float)zoom / 65536.0f;
        boardView.tileWf = 16.0f * boardView.zoomf;
        boardView.tileHf = 11.0f * boardView.zoomf;
        boardView.tileW = (int)boardView.tileWf;
        boardView.tileH = (int)boardView.tileHf;
        for (int k = 0; k < 30; ++k) {
            float x0 = 15.0f + (float)(next() % 5000) / 100.0f, y0 = 15.0f + (float)(next() % 5000) / 100.0f;
            float x1 = x0 + 0.5f + (float)(next() % 1000) / 100.0f, y1 = y0 + 0.5f + (float)(next() % 1000) / 100.0f;
            SCOPED_TRACE(testing::Message() << "zoom " << zoom << " rect " << x0 << "," << y0 << " " << x1 << ","
                                            << y1);
            // Pairs of a sid and 0 for the picture or 1 for the shadow. A multiset keeps
            // duplicates, so a squid listed twice fails the comparison.
            std::multiset<std::pair<int, int>> expected, got;
            for (int sid = 1; sid < numSquids; ++sid) {
                Squid* s = squidAt(sid);
                if (s->isFree() || s->isForm())
                    continue;
                const VeltType& t = s->getVeltType();
                if (meets(s->typeNum, s->frame, s->x, s->y, x0, y0, x1, y1))
                    expected.insert({sid, 0});
                // Shadow pictures follow the normal frames. With 8 frames, frame 2 has its shadow
                // at 10, and a squid already showing frame 10 is first brought back to 2, so it
                // gets the same shadow.
                int f = s->frame >= t.numFrames ? s->frame - t.numFrames : s->frame;
                if ((t.typeFlags & TYPE_FLAG_SHADOW) && meets(s->typeNum, f + t.numFrames, s->x, s->y, x0, y0, x1, y1))
                    expected.insert({sid, 1});
            }
            int n = buildSquidDrawList(x0, y0, x1, y1, items, DRAW_LIST_SIZE);
            for (int i = 0; i < n; ++i) {
                Squid* s = static_cast<Squid*>(items[i].object);
                // A flyer marked as a shadow is the squid's own picture and not a second entry, so
                // it is counted under 0.
                bool shadowEntry = (items[i].flags & DIF_SHADOW) && !(s->getTypeFlags() & TYPE_FLAG_FLYER_SHADOW);
                got.insert({s->getSid(), shadowEntry ? 1 : 0});
            }
            EXPECT_EQ(got, expected);
            // A break and not a return, so that the saved view is still restored below.
            if (HasFailure())
                break;
        }
    }
    boardView = saved;
}

// What the game server's state writer puts on a link reaches a client's
// handler through the link layer and its checks, and builds the squid there.
TEST_F(ClientBoardTest, TheServersWriterReachesTheClientOverALink)
{
    // The game server's side writes its squid's state (compressed: "cs" is 1).
    server = boss = 1;
    MainSquid* s = static_cast<MainSquid*>(createSquid(TYPE_SUN_ARCHER, ALLOC_SERVER));
    ASSERT_TRUE(s);
    int sid = s->getSid();
    s->playerId = 3;
    // The state is to reach the client by the link below, so nothing is transmitted here.
    s->popAt(42.5f, 37, pfDONT_TRANSMIT);
    s->setHitPoints(7);
    uint8_t written[TRANSMIT_BUFFER_SIZE];
    int length = s->writeState(written);
    ASSERT_EQ(Zacket::type(written), ZCompressedState);
    ASSERT_EQ(Zacket::length(written), length);
    // Both ends share one board in this test. The server's squid has to be gone before the client
    // listens; if it appears again under the same sid, it came from the written bytes.
    s->destroy(pfDONT_TRANSMIT);
    ASSERT_TRUE(squidAt(sid)->isFree());

    // The client's end of a link to it.
    server = boss = 0;
    initTransceivers();
    Transceiver* client = nullptr;
    Transceiver* serverEnd = nullptr;
    {
        ListeningTransceiver listener("zlocal,*:0,s", 6530, 4096);
        ASSERT_TRUE(listener.socket.isOpen());
        // The client's end carries the game server's id, and the state handler accepts states from
        // that link.
        client = new Transceiver(GAME_SERVER_ID, "zlocal,*:6530,c", 4096);
        listener.receive();
        // New links wait under negative ids, from -1 down, until someone takes them. Taking one
        // off the pending list leaves it to the test, which releases it at the end.
        for (int i = 1; i < zaMAX_PENDING && !serverEnd; ++i)
            if (Transceiver* t = getPendingLink(-i)) {
                serverEnd = t;
                removePendingLink(-i);
            }
    }
    ASSERT_TRUE(client && serverEnd);
    serverEnd->id = 3;
    client->receive();
    serverEnd->receive();
    ASSERT_EQ(serverEnd->write(written), 1);
    // The state may need more than one receive to come through, so the loop tries up to eight
    // times and ends as soon as the slot is taken.
    for (int i = 0; i < 8 && squidAt(sid)->isFree(); ++i)
        client->receive();
    MainSquid* taken = mainSquidAt(sid);
    ASSERT_FALSE(taken->isFree()) << traced();
    EXPECT_EQ(taken->getType(), TYPE_SUN_ARCHER);
    EXPECT_FLOAT_EQ(taken->x, 42.5f);
    EXPECT_FLOAT_EQ(taken->y, 37.0f);
    EXPECT_EQ(taken->playerId, 3);
    EXPECT_EQ(taken->hitPoints, 7);
    EXPECT_FALSE(taken->isVoid());
    releaseTransceiver(client);
    releaseTransceiver(serverEnd);
    resetTransceiversForTest();
}
