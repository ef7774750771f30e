// The client's connection and lobby-login handlers, given zackets through
// the registry's own checks as a link would hand them over.
#include <gtest/gtest.h>

#include <limits>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cmath>

#include "core/VeltType.h"
#include "net/challenge.h"
#include "net/connect.h"
#include "net/rootServers.h"
#include "net/battleOptions.h"
#include "netFixture.h"
#include "onlineFixture.h"
#include "game/ClientDebug.h"
#include "shell/config.h"
#include "shell/options.h"
#include "tests/shell/fileTestUtil.h"
#include "world/Mana.h"

namespace {

// A loopback TCP port that nobody listens on just now.
int freePort()
{
    // Binds to port 0, so the system picks a port, and reads the choice back. The socket is closed
    // again, so the port is free but not reserved. The result is 0 if any step fails.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    int port = 0;
    if (fd >= 0 && bind(fd, (sockaddr*)&a, sizeof a) == 0 && getsockname(fd, (sockaddr*)&a, &n) == 0)
        port = ntohs(a.sin_port);
    if (fd >= 0)
        close(fd);
    return port;
}

// A zacket under construction: the header is filled in by done().
struct Z {
    std::vector<uint8_t> b;
    // The type stands in byte 1. The size is only a starting value, since each setter lengthens
    // the buffer when its field lies beyond the end.
    explicit Z(int type, size_t size = 4) : b(size, 0) { b[1] = (uint8_t)type; }
    // The setters return the object so that calls can be chained. Bytes that no setter writes stay
    // zero, and the offsets count from the start of the zacket, header included.
    Z& u8(size_t at, int v) { grow(at + 1); b[at] = (uint8_t)v; return *this; }
    Z& u16(size_t at, uint32_t v) { grow(at + 2); put16(&b[at], v); return *this; }
    Z& u32(size_t at, uint32_t v) { grow(at + 4); put32(&b[at], v); return *this; }
    Z& f32(size_t at, float v) { grow(at + 4); putFloat(&b[at], v); return *this; }
    Z& f64(size_t at, double v)
    {
        // The double is copied into an integer of the same size first, so that put64 can store its
        // bits in the byte order of the zackets.
        grow(at + 8);
        uint64_t bits;
        memcpy(&bits, &v, 8);
        put64(&b[at], bits);
        return *this;
    }
    // Fills a field of fixed width. A shorter text is padded with zeros; one as long as the field
    // or longer leaves no room for a closing zero, which the tests use to build unterminated
    // fields.
    Z& text(size_t at, const std::string& t, size_t width)
    {
        grow(at + width);
        memcpy(&b[at], t.data(), std::min(t.size(), width));
        return *this;
    }
    Z& bytes(size_t at, const std::vector<uint8_t>& v)
    {
        grow(at + v.size());
        memcpy(&b[at], v.data(), v.size());
        return *this;
    }
    // Only lengthens the buffer, so setters may be called in any order without losing what others
    // wrote.
    void grow(size_t n)
    {
        if (b.size() < n)
            b.resize(n, 0);
    }
    std::vector<uint8_t> done()
    {
        b[0] = 1;
        // The length is written last, when no setter can lengthen the buffer any more. A test that
        // needs a lying zacket sets a wrong count inside it, not a wrong length here.
        Zacket::setLength(b.data(), (int)b.size());
        return b;
    }
};

// One host-list record.
struct HostRecord {
    // Counts from 0, while player numbers start at 1: index 2 in the list becomes player 3.
    int index;
    int32_t subId;
    int flags;
    std::string handle;
    std::string address;
};

// A count below 0 stands for the true number of records; any other value is written as given, so a
// test can announce more records than it sends. The key ends up as the battle key of the host.
std::vector<uint8_t> youHost(const std::vector<HostRecord>& records, int count = -1, int32_t key = 77)
{
    Z z(26, 15);
    z.bytes(4, {18, 1, 0, 184, 0, 0}).u32(10, (uint32_t)key).u8(14, count < 0 ? (int)records.size() : count);
    for (size_t i = 0; i < records.size(); ++i) {
        // A record takes 71 bytes: index 1, subscriber id 4, flags 1, three unused, handle 32 and
        // address 30. The second record therefore starts at 15 + 71 = 86.
        size_t r = 15 + 71 * i;
        z.u8(r, records[i].index).u32(r + 1, (uint32_t)records[i].subId).u8(r + 5, records[i].flags);
        z.text(r + 9, records[i].handle, 32).text(r + 41, records[i].address, 30);
    }
    return z.done();
}

// The address field is 30 bytes wide, so an address of 30 characters arrives without its closing
// zero.
std::vector<uint8_t> joinServer(const std::string& address) { return Z(27, 38).text(8, address, 30).done(); }

// Builds the lobby's record of a player. Without nameLen the name is sent with its zero; nameLen 6
// for "abcdef" sends the six letters alone. The position stands at offsets 39 and 43, which some
// cases overwrite.
std::vector<uint8_t> playerAdd(int pId, uint32_t subId, const std::string& name, int battle = 0, int seat = 0,
                               int nameLen = -1)
{
    int n = nameLen < 0 ? (int)name.size() + 1 : nameLen;
    Z z(32, 53);
    z.u8(4, pId).u32(5, subId).u16(9, 62).u16(11, 62).u8(18, n).u32(35, 0).f32(39, 10).f32(43, 20);
    z.u8(47, battle).u8(48, seat);
    z.grow(53 + (size_t)n);
    // Copies no more than the announced length. The default is one byte longer than the name, and
    // that byte stays zero and ends it.
    memcpy(&z.b[53], name.data(), std::min(name.size(), (size_t)n));
    return z.done();
}

// With withEnd false the announced length leaves out the closing zero, so the reader has to refuse
// or bound the text by itself.
std::vector<uint8_t> playerAddr(int id, uint32_t subId, const std::string& address, bool withEnd = true)
{
    int n = (int)address.size() + (withEnd ? 1 : 0);
    Z z(123, 10);
    z.u8(4, id).u32(5, subId).u8(9, n).text(10, address, (size_t)n);
    return z.done();
}

std::vector<uint8_t> battleAdd(int bId) { return Z(35, 20).u8(4, bId).f32(12, 50).f32(16, 60).done(); }

// The flags are cut to 16 bits. The position is always (1, 2), since the tests that use this look
// at flags, rooms and seats.
std::vector<uint8_t> playerUpdate(int pId, int flags, int battle, int seat)
{
    return Z(34, 17).u8(4, pId).u16(5, (uint32_t)flags).f32(7, 1).f32(11, 2).u8(15, battle).u8(16, seat).done();
}

// A root reply: version, area to enter, list entries, areas and friends.
std::vector<uint8_t> rootReply(int major, int minor, int area, const std::vector<std::string>& entries,
                               const std::vector<std::array<int, 3>>& areas,
                               const std::vector<std::pair<int, int32_t>>& friends, int32_t users = 5)
{
    std::vector<uint8_t> block = {(uint8_t)(entries.size() >> 8), (uint8_t)entries.size()};
    for (const std::string& e : entries) {
        block.push_back((uint8_t)(e.size() >> 8));
        block.push_back((uint8_t)e.size());
        block.insert(block.end(), e.begin(), e.end());
    }
    Z z(15, 20);
    z.u16(4, (uint32_t)major).u16(6, (uint32_t)minor).u8(9, area).u8(10, (int)areas.size());
    z.u8(11, (int)friends.size()).u32(12, (uint32_t)block.size()).u32(16, (uint32_t)users).bytes(20, block);
    // The areas follow the block, whose size varies. With the one entry above the block has 2 + 2
    // + 17 = 21 bytes, so the areas start at 41.
    size_t at = 20 + block.size();
    for (const auto& a : areas) {
        z.u8(at, a[0]).u8(at + 1, a[1]).u8(at + 2, a[2]);
        at += 3;
    }
    // Friends take five bytes each, the number of their area and a subscriber id. They are not
    // grouped by area, so the reader has to assign them.
    for (const auto& f : friends) {
        z.u8(at, f.first).u32(at + 1, (uint32_t)f.second);
        at += 5;
    }
    return z.done();
}

// The time in seconds is a double at offset 10; the handler adds it to the current frame time to
// get the end of the early capture.
std::vector<uint8_t> loginReply(int major, int minor, int accepted, double seconds = 30.0)
{
    return Z(40, 18).u16(4, (uint32_t)major).u16(6, (uint32_t)minor).u8(8, 2).u8(9, accepted).f64(10, seconds).done();
}

std::vector<uint8_t> chalLoginReply(int major, int minor, int32_t subId, int code)
{
    return Z(29, 13).u16(4, (uint32_t)major).u16(6, (uint32_t)minor).u32(8, (uint32_t)subId).u8(12, code).done();
}

// Code 0 is the question of a guest, 1 the master's consent and 2 its refusal. The room and seat
// are those the asker claims to sit in.
std::vector<uint8_t> handshake(int code, int32_t masterSub, int asker, int32_t askerSub, int battle, int seat)
{
    return Z(124, 28)
        .u32(4, (uint32_t)code)
        .u32(8, (uint32_t)masterSub)
        .u32(12, (uint32_t)asker)
        .u32(16, (uint32_t)askerSub)
        .u32(20, (uint32_t)battle)
        .u32(24, (uint32_t)seat)
        .done();
}

// Each test starts in the meta world as subscriber 500 with no player number, no lobby records and
// no states. The handlers work on globals, so the set-up saves those it replaces and the end puts
// them back. Zackets normally go in through deliver, and the results are read from the states, the
// records and the trace.
class ConnectTest : public OnlineTest<NetTest> {
protected:
    TestDir files;
    void SetUp() override
    {
        OnlineTest::SetUp();
        createPlayers();
        online::quietStateServices();
        registerConnectHandlers();
        CS->reset();
        clearChalAreas();
        clearStates();
        resetConfig();
        savedName = myName;
        // The state machine names the states it enters on channel 31.
        savedTraceLevel = tracelevel;
        tracelevel = 31;
        savedSubId = mySubId;
        savedPort = gameServerPort;
        // A join order makes the client connect to this port, so it has to be one where no server
        // answers.
        gameServerPort = freePort();
        // Player number 0 means that the lobby has not told me mine yet.
        setMyPlayerId(0, 1);
        playerIdKnown = 0;
        inMetamapMode = 1;
        coreDataKnown = 1;
        mySubId = 500;
        // Files the handlers write (the root-server list, the battle state
        // file) go to this test's own directory, never into the data set.
        mkdir((files.path + "/d").c_str(), 0700);
        enterHome(files.path);
    }
    void TearDown() override
    {
        CS->reset();
        clearChalAreas();
        // The player table is global and outlives the fixture, so flags and ids left by a test
        // would show up in the next one.
        for (int i = 0; i < MAX_PLAYERS; ++i) {
            players[i].flags = 0;
            players[i].subId = 0;
        }
        setMyPlayerId(0, 1);
        gameServerPort = savedPort;
        snprintf(myName, sizeof myName, "%s", savedName.c_str());
        mySubId = savedSubId;
        tracelevel = savedTraceLevel;
        forgetMaster();
        resetGlobalBattleOptions();
        OnlineTest::TearDown();
    }
    // Lines can only be appended to the configuration, so a case that must not see the option of
    // an earlier case starts from here.
    static void resetConfig()
    {
        theConfiguration.clear();
        theConfiguration.appendText("connectTest = 1");
    }
    void clearStates()
    {
        // entered() reads the trace from this mark on; otherwise a state entered by an earlier
        // case would count for the next. Before the trace is captured the mark is 0.
        traceMark = captured ? traced().size() : 0;
        online::clearStateRecords();
    }

    // Hands a zacket over as a link does: the registry's checks, then the handler.
    void deliver(int linkId, const std::vector<uint8_t>& z, Transceiver* link = nullptr)
    {
        // A zacket that fails the registry's check never reaches its handler, so a test of
        // refusals covers both barriers.
        if (validateZacket(z.data(), z.size()))
            callZacketHandler(Zacket::type(z.data()), linkId, link, z.data(), z.size());
    }

    // Nothing moved: no state asked for or entered, no hosting.
    void expectNothingMoved()
    {
        EXPECT_EQ(reqState.state, S_INVALID);
        EXPECT_EQ(nextState.state, S_INVALID);
        EXPECT_EQ(curState.state, S_INVALID);
        EXPECT_EQ(reqState.hostList, nullptr);
        EXPECT_EQ(hostingFromList, 0);
    }

    // A state the handler entered: nextState while the state machine is a
    // stand-in, or the state it went through.
    bool entered(int state)
    {
        // The quick answer, which holds as long as the state machine has not gone on to a further
        // state.
        if (nextState.state == state || curState.state == state)
            return true;
        // The state machine names every state it enters in the trace.
        std::string name = stateName(state);
        std::string since = traced().substr(traceMark);
        // Looks for the name as a whole word, because one state's name can be the beginning of a
        // longer one. A state without a name ends the loop at once, since an empty text would be
        // found at every position.
        for (size_t at = since.find(name); !name.empty() && at != std::string::npos; at = since.find(name, at + 1)) {
            // A name at the very end of the trace has no character behind it and is treated as if
            // a line end followed.
            char next = at + name.size() < since.size() ? since[at + name.size()] : '\n';
            if (next != '_' && !isalnum((unsigned char)next))
                return true;
        }
        return false;
    }

    // Slot `id` holds one end of a zlocal pair; the answer is the far end.
    Transceiver* linkAt(int id, int port)
    {
        Transceiver* near = nullptr;
        Transceiver* far = nullptr;
        zlocalPair(port, 4096, &near, &far, 20);
        // The fixture gives up the near end before the slot takes it, so the link has one owner.
        // The far end stays with the fixture.
        disown(near);
        setTransceiver(id, near);
        return far;
    }

    // The zackets the far end of linkAt read.
    std::vector<std::vector<uint8_t>> readAt(Transceiver* far)
    {
        // Zackets sent so far may still wait in the near end's buffer; without the flush the far
        // end would find nothing to read.
        flushTransceivers();
        // Only what arrives in this call is returned. A zacket shows up if its type was registered
        // with NetTest::record, so tests register the types they expect before they send.
        received().clear();
        while (const uint8_t* z = far->receive())
            if (Zacket::length(z) == 0)
                break;
        std::vector<std::vector<uint8_t>> out;
        for (const Received& r : received())
            out.push_back(r.bytes);
        return out;
    }

    std::string savedName;
    size_t traceMark = 0;
    int savedTraceLevel = 29;
    int savedSubId = 0;
    int savedPort = 0;
};

// ---- zackets that are dropped -------------------------------------------------

struct HostileCase {
    const char* what;
    // 9 is the game server's link, 10 the root server's and 11 the challenge server's; 3 stands
    // for a player's link, and negative numbers are links that have not logged in yet.
    int linkId;
    std::vector<uint8_t> zacket;
};

TEST_F(ConnectTest, HostileZacketsAreDroppedWithAnErrorLine)
{
    // With its zero this name takes 42 bytes.
    std::string longName(41, 'n');
    // The cases come either over a link that may not send such a zacket or with a content out of
    // range. A host order that announces two clients but holds one, for example, has 86 bytes
    // where 157 would be needed.
    std::vector<HostileCase> cases = {
        {"join order from a game server's link", 9, joinServer("127.0.0.1")},
        {"join order from a player's link", 3, joinServer("127.0.0.1")},
        {"join order from a pending link", -2, joinServer("127.0.0.1")},
        {"join order without the end of its address", 11, joinServer(std::string(30, 'a'))},
        {"host order from the game server", 9, youHost({{0, 500, 0, "me", ""}})},
        {"host order with no clients", 11, youHost({})},
        {"host order with nine clients", 11,
         youHost({{0, 1, 0, "a", ""}, {1, 2, 0, "b", ""}, {2, 3, 0, "c", ""}, {3, 4, 0, "d", ""}, {4, 5, 0, "e", ""},
                  {5, 6, 0, "f", ""}, {6, 7, 0, "g", ""}, {7, 8, 0, "h", ""}, {0, 9, 0, "i", ""}})},
        {"host order with player index 8", 11, youHost({{8, 500, 0, "me", ""}})},
        {"host order without a subscriber id", 11, youHost({{0, 0, 0, "me", ""}})},
        {"host order with a player index twice", 11, youHost({{1, 500, 0, "me", ""}, {1, 501, 0, "you", ""}})},
        {"host order with a subscriber twice", 11, youHost({{0, 500, 0, "me", ""}, {1, 500, 0, "you", ""}})},
        {"host order with an unterminated handle", 11, youHost({{0, 500, 0, std::string(32, 'h'), ""}})},
        {"host order with an unterminated address", 11, youHost({{0, 500, 0, "me", std::string(30, '1')}})},
        {"host order whose count runs past its records", 11, youHost({{0, 500, 0, "me", ""}}, 2)},
        {"root reply from the game server", 9, rootReply(10, 62, 1, {}, {}, {})},
        {"root reply with more areas than the table", 10,
         rootReply(10, 62, 1, {}, std::vector<std::array<int, 3>>(51, std::array<int, 3>{1, 0, 0}), {})},
        {"challenge login reply from the root server", 10, chalLoginReply(10, 62, 900, 1)},
        {"game login reply from the challenge server", 11, loginReply(10, 62, 1)},
        {"LAN answer from the game server", 9, Z(102, 12).u32(4, 1).u32(8, 7000).done()},
        {"battle options from a player's link", 3, Z(103, 7).u8(4, 0).u16(5, 0).done()},
        {"battle technologies from the challenge server", 11, Z(105, 5).u8(4, 0).done()},
        {"master ask on a logged-in link", 3, handshake(0, 500, 2, 600, 1, 1)},
        {"master answer on a pending link", -1, handshake(1, 500, 2, 600, 1, 1)},
        {"lobby player from the root server", 10, playerAdd(3, 42, "x")},
        {"lobby player with a name past its field", 11, playerAdd(3, 42, longName)},
        {"lobby player with an unterminated name", 11, playerAdd(3, 42, "abcdef", 0, 0, 6)},
        {"lobby player past the records", 11, playerAdd(40, 42, "x")},
        {"lobby player 0", 11, playerAdd(0, 42, "x")},
        {"lobby player in seat 8", 11, playerAdd(3, 42, "x", 1, 8)},
        {"lobby address of a player past the records", 11, playerAddr(40, 42, "1.2.3.4")},
        {"lobby update of an unknown player", 11, playerUpdate(5, 0, 0, 0)},
        {"lobby player at a position that is not a number", 11,
         [] {
             // A good zacket is built first and only its x at offset 39 is replaced, so nothing
             // but the position can be the reason for the refusal.
             std::vector<uint8_t> z = playerAdd(3, 42, "x");
             uint32_t nan = 0x7FC00000;
             memcpy(&z[39], &nan, 4);
             return z;
         }()},
        {"lobby player at an infinite position", 11,
         [] {
             // The same for y at offset 43, so both coordinates are known to be checked.
             std::vector<uint8_t> z = playerAdd(3, 42, "x");
             float inf = std::numeric_limits<float>::infinity();
             memcpy(&z[43], &inf, 4);
             return z;
         }()},
        {"lobby delete whose count runs past the zacket", 11, Z(33, 6).u8(4, 3).u8(5, 3).done()},
        {"battle room at a position that is not a number", 11,
         Z(35, 20).u8(4, 2).f32(12, std::numeric_limits<float>::quiet_NaN()).f32(16, 60).done()},
        {"console text from a player's link", 3, Z(49, 8).u32(4, 5).text(8, "quit", 5).done()},
        {"console text from a pending link", -1, Z(49, 8).u32(4, 5).text(8, "quit", 5).done()},
    };
    // The two console cases, type 49, need the handlers that this call registers.
    registerDebugZackets();
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The trace keeps growing over the cases, so each one looks only at what it added itself.
        size_t before = traced().size();
        deliver(c.linkId, c.zacket);
        std::string added = traced().substr(before);
        EXPECT_NE(added.find("ERROR in "), std::string::npos) << added;
        // Nothing is reset between the cases. A zacket that did get through would therefore make
        // this case fail and very likely the following ones too; look at the first failure.
        expectNothingMoved();
        EXPECT_EQ(chalAreas[1].inUse, 0);
        EXPECT_FALSE(CS->chalPlayer[3].isValid());
        EXPECT_EQ(myPlayerId(), 0);
        EXPECT_EQ(mySubId, 500);
        EXPECT_EQ(server, 0);
    }
    // Refused zackets are to be reported by error lines and must not trip an assertion, as they
    // come from outside.
    EXPECT_TRUE(assertions().empty());
}

TEST_F(ConnectTest, LobbyRecordsRefuseBadIdsTextsAndTakenSeats)
{
    // The room has to exist before a player can be seated in it. Ann in record 4, room 2, seat 3
    // is what the refused zackets below try to overwrite.
    deliver(11, battleAdd(2));
    deliver(11, playerAdd(4, 42, "Ann", 2, 3));
    ASSERT_TRUE(CS->chalPlayer[4].isValid());
    EXPECT_EQ(CS->chalBattle[2].playerIds[3], 4u);

    // Each case breaks one rule: a record, a room or a seat is already taken, a number lies out of
    // range, or a text is too long. A description of 42 bytes is one too many, as 41 with the zero
    // still pass in the test of the seats.
    struct Case {
        const char* what;
        std::vector<uint8_t> zacket;
    } cases[] = {
        {"a second add of a record in use", playerAdd(4, 43, "Bob")},
        {"an add into a taken seat", playerAdd(5, 44, "Cid", 2, 3)},
        {"an address of 44 characters", playerAddr(4, 42, std::string(44, '9'))},
        {"an address of 44 characters without its end", playerAddr(4, 42, std::string(44, '9'), false)},
        {"a room twice", battleAdd(2)},
        {"a room 10", battleAdd(10)},
        {"a move into seat 8", playerUpdate(4, 0, 2, 8)},
        {"a move into room 12", playerUpdate(4, 0, 12, 0)},
        {"a move to a place that is not a number",
         Z(34, 17).u8(4, 4).f32(7, std::numeric_limits<float>::quiet_NaN()).f32(11, 2).u8(15, 2).u8(16, 3).done()},
        {"a description of 42 bytes", Z(113, 10).u8(4, 2).u8(9, 42).text(10, std::string(41, 'd'), 42).done()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        size_t before = traced().size();
        deliver(11, c.zacket);
        EXPECT_NE(traced().substr(before).find("ERROR in "), std::string::npos);
        // Everything about Ann is compared after each case, so a handler that stores part of a
        // zacket before refusing it is caught.
        EXPECT_STREQ(CS->chalPlayer[4].name, "Ann");
        EXPECT_EQ(CS->chalPlayer[4].subId, 42u);
        EXPECT_EQ(CS->chalPlayer[4].address[0], 0);
        EXPECT_EQ(CS->chalPlayer[4].battle, 2u);
        EXPECT_EQ(CS->chalPlayer[4].slot, 3u);
        EXPECT_FALSE(CS->chalPlayer[5].isValid());
        EXPECT_EQ(CS->chalBattle[2].description[0], 0);
    }
    // The room's copy of the options: only for a room in use, at most 160 bytes.
    struct OptionCase {
        // The accepted case has to come last, because the refused ones expect the room's option
        // length to be still 0.
        int bId, length;
        bool stored;
    } optionCases[] = {{5, 1, false}, {2, 161, false}, {2, 160, true}};
    for (const OptionCase& c : optionCases) {
        SCOPED_TRACE(c.length);
        Z z(103, 7);
        z.u8(4, c.bId).u16(5, (uint32_t)c.length);
        z.grow(7 + (size_t)c.length);
        std::vector<uint8_t> bytes = z.done();
        // Called directly, past the registry, because the return value tells whether the options
        // were stored.
        EXPECT_EQ(handleChalBattleOptions(bytes.data(), bytes.size()), c.stored);
        EXPECT_EQ(CS->chalBattle[2].optionLen, c.stored ? c.length : 0);
    }
    EXPECT_TRUE(assertions().empty());
}

// ---- the lobby --------------------------------------------------------------------

TEST_F(ConnectTest, MyOwnLobbyRecordGivesMyPlayerId)
{
    deliver(11, playerAdd(7, 500, "Me"));
    EXPECT_EQ(myPlayerId(), 7);
    EXPECT_EQ(myRecordArrivals, 1);
    EXPECT_GE(metaRefreshDue, 1);
    // A record of another subscriber must neither change my number nor count as another arrival of
    // mine.
    deliver(11, playerAdd(8, 501, "Other"));
    EXPECT_EQ(myPlayerId(), 7);
    EXPECT_EQ(myRecordArrivals, 1);

    // Outside the meta world the lobby's records are left alone.
    inMetamapMode = 0;
    deliver(11, playerAdd(9, 502, "Late"));
    EXPECT_FALSE(CS->chalPlayer[9].isValid());
}

// The lobby's records of my battle room reach the cached core data of the
// seats' player slots as they arrive and as players take seats.
TEST_F(ConnectTest, SeatedLobbyPlayersFillTheCachedCoreData)
{
    // The cache reads the lobby's records through this hook, so it has to be set before the first
    // record arrives.
    playerServices.lobbyPlayerAt = lobbyPlayerAt;
    // The cache is global; entries left by other tests could make the checks below pass by chance.
    for (CachedCoreData& c : cachedCoreData)
        c = CachedCoreData();
    deliver(11, battleAdd(2));
    mySubId = 500;
    deliver(11, playerAdd(7, 500, "Me", 2, 0));
    ASSERT_EQ(myPlayerId(), 7);
    playerIdKnown = 1;
    deliver(11, playerAdd(8, 501, "Other", 2, 3));
    deliver(11, playerAdd(9, 502, "Elsewhere"));
    // The slot is the seat plus one: seat 0 fills slot 1 and seat 3 fills slot 4. Player 9 has no
    // room yet and so no slot.
    EXPECT_EQ(cachedCoreData[1].subId, 500);
    EXPECT_EQ(cachedCoreData[4].subId, 501);
    // A player who takes a seat later is cached when the move arrives.
    deliver(11, playerUpdate(9, 0, 2, 5));
    EXPECT_EQ(cachedCoreData[6].subId, 502);
    for (CachedCoreData& c : cachedCoreData)
        c = CachedCoreData();
    playerServices.lobbyPlayerAt = lobbyPlayerAt;
    playerIdKnown = 0;
}

TEST_F(ConnectTest, SeatsFollowAddsMovesAndDeletes)
{
    deliver(11, battleAdd(1));
    deliver(11, playerAdd(3, 42, "Ann", 1, 3));
    deliver(11, playerAddr(3, 42, "127.0.0.1"));
    EXPECT_STREQ(CS->chalPlayer[3].address, "127.0.0.1");
    // A move from seat 3 to seat 5 of the same room.
    deliver(11, playerUpdate(3, CPF_MASTER | 0x8, 1, 5));
    // 0 marks a free seat, which works because player number 0 is refused. The old seat must be
    // freed with the move, or the player would occupy two.
    EXPECT_EQ(CS->chalBattle[1].playerIds[3], 0u);
    EXPECT_EQ(CS->chalBattle[1].playerIds[5], 3u);
    EXPECT_EQ(CS->chalPlayer[3].flags & 0xFFFF, (uint32_t)(CPF_MASTER | CPF_VALID));
    // A room has eight seats, and Ann holds one of them, not two.
    EXPECT_EQ(CS->freeSeatCount(1), 7);
    // An address for another subscriber is not stored.
    deliver(11, playerAddr(3, 43, "10.0.0.9"));
    EXPECT_STREQ(CS->chalPlayer[3].address, "127.0.0.1");
    // A description of 41 bytes keeps 40 characters.
    deliver(11, Z(113, 10).u8(4, 1).u8(9, 41).text(10, std::string(41, 'd'), 41).done());
    EXPECT_EQ(strlen(CS->chalBattle[1].description), 40u);
    // The list names records 3 and 30. Number 30 is refused with a message, but it does not keep
    // record 3 from being deleted.
    deliver(11, Z(33, 5).u8(4, 2).u8(5, 3).u8(6, 30).done());
    EXPECT_FALSE(CS->chalPlayer[3].isValid());
    // Deleting the player frees the seat as well.
    EXPECT_EQ(CS->freeSeatCount(1), 8);
    EXPECT_NE(traced().find("Cannot delete invalid player number 30"), std::string::npos);
}

// ---- root and challenge logins ------------------------------------------------------

TEST_F(ConnectTest, RootReplyFillsTheAreasAndAsksForTheNextState)
{
    // The reply asks for the next state only while the client waits for it, so the state is set by
    // hand here and changed for the second reply.
    curState.state = S_META_ROOT_AWAITING_REPLY;
    deliver(10, rootReply(10, 61, 6, {"127.0.0.1;Local;3"}, {{6, 1, 2}, {9, 3, 4}}, {{9, 1234}, {9, 5678}, {4, 1}}));
    // My version is 10.62. Another minor number is only reported, and the login goes on; another
    // major number, as in the last reply of this test, ends it.
    EXPECT_NE(traced().find("VERSION DIFFERENCE: You are 10.62. Meta Server is 10.61."), std::string::npos);
    EXPECT_EQ(reqState.state, S_META_ROOT_REPLY);
    EXPECT_EQ(reqState.chalAreaKey, 6);
    EXPECT_EQ(chalAreaCount, 2);
    ASSERT_NE(findChalArea(9), nullptr);
    EXPECT_EQ(findChalArea(9)->data[0], 3);
    // Friends are sorted into their areas in the order of the zacket. The one for area 4, which is
    // not in the list, is dropped.
    EXPECT_EQ(findChalArea(9)->friends[0], 1234);
    EXPECT_EQ(findChalArea(9)->friends[1], 5678);
    EXPECT_EQ(findChalArea(6)->friends[0], 0);

    // In the lobby a new list refreshes the meta display instead.
    curState.state = S_META_CHAL_CONNECTED_MONITOR;
    reqState.state = S_INVALID;
    deliver(11, rootReply(10, 62, 6, {}, {{2, 0, 0}}, {}));
    EXPECT_EQ(reqState.state, S_INVALID);
    EXPECT_GE(metaRefreshDue, 1);
    // A new list replaces the old one as a whole, so an area that is no longer named disappears.
    EXPECT_EQ(findChalArea(9), nullptr);
    EXPECT_NE(findChalArea(2), nullptr);

    // Another major version is refused.
    curState.state = S_META_ROOT_AWAITING_REPLY;
    deliver(10, rootReply(11, 0, 6, {}, {}, {}));
    EXPECT_EQ(reqState.state, S_VERSION_DIFF);
}

// Mended: the entries that replies add are capped; known entries are still
// updated when the list is full.
TEST_F(ConnectTest, RootRepliesGrowTheServerListOnlyUpToItsLimit)
{
    // The server list is global, so it is emptied before and after, and the count below is made up
    // of this test's entries alone.
    clearRootServerList();
    curState.state = S_META_CHAL_CONNECTED_MONITOR;
    std::vector<std::string> many;
    // Makes three times as many distinct addresses as the list holds. Splitting i at 250 keeps the
    // last two numbers within an address: 251 becomes 10.0.1.1.
    for (int i = 0; i < 3 * ROOT_SERVER_LIST_LIMIT; ++i)
        many.push_back("10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250) + ":7000;Far" +
                       std::to_string(i) + ";1");
    deliver(10, rootReply(10, 62, 6, many, {}, {}));
    EXPECT_EQ(rootServerCount(), ROOT_SERVER_LIST_LIMIT);
    char name[80] = "";
    // The first entries are the ones kept. This one is sent again under another name to show that
    // a full list still takes changes to what it knows.
    int first = findRootServer("10.0.0.0:7000");
    ASSERT_GE(first, 0);
    deliver(10, rootReply(10, 62, 6, {"10.0.0.0:7000;Renamed;5"}, {}, {}));
    EXPECT_EQ(rootServerCount(), ROOT_SERVER_LIST_LIMIT);
    getRootServer(first, nullptr, 0, name, sizeof name, nullptr);
    EXPECT_STREQ(name, "Renamed");
    // This address comes from i = 200, beyond the limit, so it was never added.
    EXPECT_EQ(findRootServer("10.0.0.200:7000"), -1);
    clearRootServerList();
}

TEST_F(ConnectTest, ChallengeLoginReplyTakesTheSubscriberIdAndTheCode)
{
    struct Case {
        // A code other than 1 also leads to the reply state, which is handed the code in
        // nextState. With another major version the code is not passed on and stays 0.
        int major, minor, code;
        int state, storedCode;
    } cases[] = {
        {10, 62, 1, S_META_CHAL_REPLY, 1},
        {10, 62, 4, S_META_CHAL_REPLY, 4},
        {11, 0, 1, S_VERSION_DIFF, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.major * 100 + c.minor);
        clearStates();
        deliver(11, chalLoginReply(c.major, c.minor, 4242, c.code));
        // The id is taken in every case, even when the versions differ.
        EXPECT_EQ(mySubId, 4242);
        EXPECT_TRUE(entered(c.state));
        EXPECT_EQ(nextState.chalLoginCode, c.storedCode);
    }
}

TEST_F(ConnectTest, ChallengeLoginCarriesMyHandleAndTerritory)
{
    Transceiver* far = linkAt(CHALLENGE_SERVER_ID, 6101);
    // Puts a recorder in place of the handler, so that readAt can return the login as it went over
    // the link.
    registerZacketHandler(28, 1, &NetTest::record);
    snprintf(myName, sizeof myName, "%s", "Kestrel");
    mySubId = 0;
    // Six bytes that are passed through unchanged to offset 20, behind the area number at 19.
    const uint8_t territory[6] = {7, 1, 17, 99, 0, 0};
    sendChalLogin(3, territory);
    auto got = readAt(far);
    ASSERT_EQ(got.size(), 1u);
    const std::vector<uint8_t>& z = got[0];
    // 46 fixed bytes, then "Kestrel" with its zero. The 8 is repeated in the length byte at offset
    // 45.
    ASSERT_EQ(z.size(), 46u + 8u);
    EXPECT_EQ(get16(&z[4]), 10u);
    EXPECT_EQ(get16(&z[6]), 62u);
    EXPECT_EQ(get16(&z[8]), 62u);
    EXPECT_EQ((int32_t)get32(&z[11]), -1) << "no subscriber id yet";
    EXPECT_EQ(z[19], 3);
    EXPECT_EQ(memcmp(&z[20], territory, 6), 0);
    EXPECT_EQ(z[45], 8);
    EXPECT_STREQ((const char*)&z[46], "Kestrel");
}

// ---- host and join lists -------------------------------------------------------------

TEST_F(ConnectTest, HostListMakesThisMachineTheGameServer)
{
    auto z = youHost({{0, 600, 0, "Ann", "10.1.1.1"}, {2, 500, 1, "Me~", ""}}, -1, 1234);
    deliver(11, z);
    EXPECT_EQ(reqState.state, S_BATT_INIT);
    // The host reaches its own game server inside the process and needs no network address.
    EXPECT_STREQ(reqState.gameServerAddress, "zlocal,*");
    EXPECT_EQ(reqState.gameServerPort, gameServerPort);
    EXPECT_EQ(hostingFromList, 1);
    ASSERT_NE(reqState.hostList, nullptr);
    // The request holds the whole zacket, since the list is applied only later, when the hosting
    // state is entered.
    EXPECT_EQ(memcmp(reqState.hostList, z.data(), z.size()), 0);

    frameRealTime = 1000.0;
    theConfiguration.appendText("loginTimeout = 90");
    // Applied by hand here, where no state machine has to run. The size comes from the header of
    // the kept list.
    applyHostList(reqState.hostList, (size_t)Zacket::length(reqState.hostList));
    EXPECT_EQ(server, 1);
    EXPECT_EQ(boss, 1);
    EXPECT_EQ(battleKey, 1234);
    // The frame time 1000, the 90 seconds of loginTimeout from the configuration and a fixed 300
    // give 1390.
    EXPECT_DOUBLE_EQ(earlyCaptureTimer, 1000.0 + 90 + 300);
    EXPECT_EQ(myPlayerId(), 3);
    EXPECT_EQ(players[3].subId, 500);
    EXPECT_TRUE(players[3].flags & 0x8);
    EXPECT_TRUE(players[3].flags & 0x200);
    EXPECT_EQ(players[1].subId, 600);
    EXPECT_STREQ(players[1].name, "Ann");
    EXPECT_STREQ(players[1].address, "10.1.1.1");
    // Neither bit may be set for Ann; they belong to the record that is mine and has flag 1.
    EXPECT_FALSE(players[1].flags & 0x208);
    // The handle is cleaned like every player name.
    EXPECT_EQ(strchr(players[3].name, '~'), nullptr);
    // Applying the list made this machine the server; the tests that follow expect a client.
    server = 0;
}

TEST_F(ConnectTest, AHostListOutlivesALoginReplyHandledInTheSamePass)
{
    // The two orders use different records: hosting waits in reqState, while the login reply goes
    // straight to nextState. Entering the second state must not free or overwrite the list that
    // the first still needs.
    auto z = youHost({{0, 600, 0, "Ann", "10.1.1.1"}, {2, 500, 1, "Me~", ""}}, -1, 1234);
    deliver(11, z);
    ASSERT_NE(reqState.hostList, nullptr);
    // The lobby's login reply comes behind it and enters its state at once.
    deliver(11, chalLoginReply(10, 62, 500, 1));
    EXPECT_TRUE(entered(S_META_CHAL_REPLY));
    EXPECT_EQ(reqState.state, S_BATT_INIT) << "the hosting request waits for the next pump";
    ASSERT_NE(reqState.hostList, nullptr);
    EXPECT_EQ(memcmp(reqState.hostList, z.data(), z.size()), 0);
    // The records' clean-up frees the one list; a leak shows under the
    // leak checker.
}

TEST_F(ConnectTest, JoinOrderEntersTheBattleUnlessThisMachineHosts)
{
    // A guest enters the battle state at once. The order carries only an address; the port is this
    // machine's own gameServerPort setting.
    deliver(11, joinServer("127.0.0.1"));
    EXPECT_TRUE(entered(S_BATT_INIT));
    EXPECT_STREQ(nextState.gameServerAddress, "127.0.0.1");
    EXPECT_EQ(nextState.gameServerPort, gameServerPort);

    clearStates();
    // A machine that is about to host, or already does so, must not leave its battle for another
    // one. Both signs are tested, first the accepted host list and then the running server.
    hostingFromList = 1;
    deliver(11, joinServer("127.0.0.1"));
    EXPECT_EQ(nextState.state, S_INVALID);
    hostingFromList = 0;
    server = 1;
    deliver(10, joinServer("127.0.0.1"));
    EXPECT_EQ(nextState.state, S_INVALID);
    server = 0;
}

// ---- the game server's login reply ------------------------------------------------------

TEST_F(ConnectTest, LoginReplyVersionsAndStates)
{
    // Against my 10.62 an equal or higher minor number passes, so 10.70 is accepted, while 10.61
    // or another major number is a version difference. suppressVersionMessage lets 10.61 through.
    // The state the client waits in decides between the login and the reconnect states.
    struct Case {
        int major, minor, accepted, from, state;
        bool suppress;
    } cases[] = {
        {10, 70, 1, S_BATT_AWAITING_REPLY, S_BATT_REPLY, false},
        {10, 62, 0, S_BATT_AWAITING_REPLY, S_BATT_LOGIN_DENIED, false},
        {10, 61, 1, S_BATT_AWAITING_REPLY, S_VERSION_DIFF, false},
        {9, 99, 1, S_BATT_AWAITING_REPLY, S_VERSION_DIFF, false},
        {10, 61, 1, S_BATT_AWAITING_REPLY, S_BATT_REPLY, true},
        {10, 62, 1, S_BATT_AWAITING_RECONNECT_REPLY, S_BATT_RECONNECT_REPLY, false},
        {10, 62, 0, S_BATT_AWAITING_RECONNECT_REPLY, S_BATT_RECONNECT_DENIED, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor) + " from " + stateName(c.from));
        clearStates();
        // Removes suppressVersionMessage again, which would otherwise hide the version difference
        // in later cases.
        resetConfig();
        if (c.suppress)
            theConfiguration.appendText("suppressVersionMessage = 1");
        curState.state = c.from;
        // With 25 seconds in the reply the timer must stand at 125, an absolute time and not a
        // duration.
        frameRealTime = 100.0;
        earlyCaptureTimer = 0;
        deliver(9, loginReply(c.major, c.minor, c.accepted, 25.0));
        EXPECT_TRUE(entered(c.state));
        if (c.state != S_VERSION_DIFF) {
            EXPECT_DOUBLE_EQ(earlyCaptureTimer, 125.0);
        }
    }
    // While the battle runs a login reply ends it.
    clearStates();
    curState.state = S_BATT_RUNNING;
    // Any value other than 0 will do; it shows that the reply cleared the award, and no new state
    // may be entered.
    battleAward = 80;
    deliver(9, loginReply(10, 62, 1));
    EXPECT_EQ(battleAward, 0);
    EXPECT_EQ(nextState.state, S_INVALID);
}

// ---- the version exchange -----------------------------------------------------------------

TEST_F(ConnectTest, VersionQueryIsAnsweredOnTheSameLink)
{
    Transceiver* far = linkAt(ROOT_SERVER_ID, 6102);
    registerZacketHandler(12, 1, &NetTest::record);
    // The query claims 10.99. The answer must give my own 10.62 and not repeat what was asked.
    deliver(ROOT_SERVER_ID, Z(11, 12).u16(4, 10).u16(6, 99).u32(8, 0).done());
    auto got = readAt(far);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(Zacket::type(got[0].data()), 12);
    EXPECT_EQ(get16(&got[0][4]), 10u);
    EXPECT_EQ(get16(&got[0][6]), 62u);
    EXPECT_EQ(get32(&got[0][8]), 0u);
}

// ---- the LAN search ---------------------------------------------------------------------------

TEST_F(ConnectTest, LanAnswersAndOtherSearchers)
{
    // Link 12 is a datagram link on a free loopback port; a second one
    // plays the other machine.
    Transceiver* search = new Transceiver(0, "udp,127.0.0.1:0,sb", 4096);
    ASSERT_TRUE(search->socket.isOpen());
    // The handler answers and listens on this slot, and tickTransceivers reads it, so the socket
    // has to be in its place before anything is sent.
    setTransceiver(LAN_SEARCH_UDP_ID, search);
    Transceiver* other = own(new Transceiver(0, "udp,127.0.0.1:0,sb", 4096));
    ASSERT_TRUE(other->socket.isOpen());
    NetAddress to;
    to.parse("udp,127.0.0.1");
    // Both sockets were opened on port 0, so the real port is known only now and is read back from
    // the open socket.
    to.setPort(search->socket.address.port());
    // Real datagrams need time to arrive, so this ticks the links until the search end or a state
    // has changed, with a limit that keeps a lost datagram from hanging the test.
    auto pump = [&] {
        return waitFor([&] {
            tickTransceivers();
            return lanSearchEnd != 0 || nextState.state != S_INVALID || curState.state != S_INVALID;
        }, 5.0);
    };

    frameRealTime = 50.0;
    // Of two machines that search at the same time the one with the lower key goes first. Mine is
    // 1000, so 2000 is ignored and 999 makes me wait.
    lanSearchKey = 1000;
    auto query = [](int32_t key) { return Z(102, 12).u32(4, 0).u32(8, (uint32_t)key).done(); };
    auto higher = query(2000);
    // Called directly, since this query changes nothing and a wait for it would run to its limit.
    handleLanQuery(LAN_SEARCH_UDP_ID, higher.data(), higher.size());
    EXPECT_EQ(lanSearchEnd, 0) << "a higher key changes nothing";
    other->writeTo(query(999).data(), to);
    EXPECT_TRUE(pump());
    // The frame time 50 plus 12 seconds, in which the other machine can start its server.
    EXPECT_DOUBLE_EQ(lanSearchEnd, 62.0);

    // A server's answer counts only while this client searches.
    auto answer = Z(102, 12).u32(4, 1).u32(8, 7612).done();
    // Two connected states and one outside the search: a late or stray answer in them must not
    // pull the client away.
    for (int state : {(int)S_BATT_RUNNING, (int)S_META_CHAL_CONNECTED_MONITOR, (int)S_FORT_BLANK}) {
        curState.state = state;
        size_t before = traced().size();
        handleLanQuery(LAN_SEARCH_UDP_ID, answer.data(), answer.size());
        EXPECT_EQ(nextState.state, S_INVALID) << stateName(state);
        EXPECT_NE(traced().substr(before).find("ERROR in handleLanQuery"), std::string::npos);
    }
    curState.state = S_META_AWAITING_FIND_SERVER;
    other->writeTo(answer.data(), to);
    EXPECT_TRUE(waitFor([&] {
        tickTransceivers();
        return entered(S_META_FOUND_SERVER);
    }, 5.0));
    // The port is taken from the answer, but the address from the datagram's sender. The sender's
    // own port is chosen by the system, so only the address part is compared below.
    EXPECT_EQ(nextState.foundServerPort, 7612);
    EXPECT_EQ(std::string(nextState.foundServerAddress).rfind("127.0.0.1:", 0), 0u) << nextState.foundServerAddress;
}

// ---- the master handshake ----------------------------------------------------------------------

TEST_F(ConnectTest, MasterAcceptsTheAskerOfItsRoomOnly)
{
    // I am lobby player 2, master of room 1; player 6 sits in seat 4.
    mySubId = 500;
    deliver(11, battleAdd(1));
    deliver(11, playerAdd(2, 500, "Me", 1, 0));
    deliver(11, playerAdd(6, 600, "Ann", 1, 4));
    deliver(11, playerUpdate(2, CPF_MASTER, 1, 0));
    ASSERT_EQ(myPlayerId(), 2);
    // The handler finds the master through the lobby records, so the test stops here if they do
    // not name me.
    ASSERT_EQ(findMaster(), 2);

    registerZacketHandler(124, 1, &NetTest::record);
    // An asker on a link that has not logged in yet; the answer's code, or -1.
    auto askOn = [&](int port, const std::vector<uint8_t>& ask, Transceiver** accepted) {
        // Each question gets a listener and an asker of its own on a new port, so that it comes
        // over a link that has not logged in.
        auto* listener = new ListeningTransceiver("zlocal,*:0,s", port, 4096);
        own(listener);
        char text[64];
        snprintf(text, sizeof text, "zlocal,*:%d,c", port);
        Transceiver* asker = own(new Transceiver(0, text, 4096));
        // Reading from the listener accepts the connection, which then waits as a pending link
        // under a negative number.
        listener->receive();
        int pending = 0;
        for (int i = 1; i < zaMAX_PENDING && !pending; ++i)
            if (getPendingLink(-i) && getPendingLink(-i) != *accepted)
                pending = -i;
        EXPECT_NE(pending, 0);
        if (!pending)
            return -1;
        *accepted = getPendingLink(pending);
        asker->receive();
        handleMasterHandshake(pending, ask.data(), ask.size());
        received().clear();
        // Ends when an answer has been recorded or when the link is closed, for which receive
        // returns null.
        waitFor([&] {
            const uint8_t* z = asker->receive();
            return !received().empty() || !z;
        }, 2.0);
        return received().empty() ? -1 : (int)get32(&received()[0].bytes[4]);
    };
    // Each refused case differs from the last one in a single field: seat 5, master 501,
    // subscriber 601 or room 2. The accepted one comes last because the others expect link 5 to be
    // empty.
    struct Case {
        const char* what;
        std::vector<uint8_t> ask;
        int code;
    } cases[] = {
        {"another seat", handshake(0, 500, 6, 600, 1, 5), 2},
        {"another master", handshake(0, 501, 6, 600, 1, 4), 2},
        {"another subscriber", handshake(0, 500, 6, 601, 1, 4), 2},
        {"another room", handshake(0, 500, 6, 600, 2, 4), 2},
        {"the asker in seat 4", handshake(0, 500, 6, 600, 1, 4), 1},
    };
    int port = 6201;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Transceiver* link = nullptr;
        EXPECT_EQ(askOn(port++, c.ask, &link), c.code);
        if (c.code == 1) {
            // It must be the same link object, moved from the pending links to slot 5, as the
            // asker keeps using its connection.
            EXPECT_EQ(getTransceiver(5), link) << "promoted to link seat + 1";
        } else {
            EXPECT_EQ(getTransceiver(5), nullptr);
            // A refused link stays pending. It is closed here, or the next case would find it and
            // ask over the wrong link.
            for (int i = 1; i < zaMAX_PENDING; ++i)
                if (getPendingLink(-i) == link)
                    closePendingLink(-i);
        }
        EXPECT_EQ(server, 0);
    }
    closeTransceiver(5);
}

// The links of a room's handshake (a guest's at its master, the guest's
// to the master) end when the battle is hosted or joined: the guests log in
// to the battle afresh, and the ids the links held belong to the battle's
// players.
TEST_F(ConnectTest, TheRoomsHandshakeLinksGoWhenItsBattleIsHostedOrJoined)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> order;
        int state;  // the state asked for
    } cases[] = {
        {"hosting", youHost({{0, 500, 0, "Me", ""}, {1, 600, 0, "Ann", "127.0.0.1"}}, -1, 1234), S_BATT_INIT},
        {"joining", joinServer("127.0.0.1"), S_BATT_INIT},
    };
    int port = 6301;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* listener = new ListeningTransceiver("zlocal,*:0,s", port, 4096);
        own(listener);
        // Link 1 stands for a guest at its master, and link 9 for the guest's own way to the
        // master. Both are opened in each case, whichever side the order addresses.
        for (int id : {1, GAME_SERVER_ID}) {
            char text[64];
            snprintf(text, sizeof text, "zlocal,*:%d,c", port);
            setTransceiver(id, new Transceiver(id, text, 4096));
            ASSERT_EQ(isTransceiverOpen(id), 1);
        }
        ++port;
        deliver(11, c.order);
        EXPECT_EQ(isTransceiverOpen(1), 0);
        // A guest's state machine goes on at once and connects link 9 to
        // the battle's address (over TCP); the old link is gone.
        Transceiver* nine = getTransceiver(GAME_SERVER_ID);
        // The old link is a local one and the new one is not, so this flag tells them apart
        // although both use slot 9.
        EXPECT_TRUE(!nine || !(nine->socket.flags & NA_ZLOCAL));
        // The host's request waits in reqState, while the guest's state is entered at once, so
        // either sign counts.
        EXPECT_TRUE(reqState.state == c.state || entered(c.state));
        closeTransceiver(GAME_SERVER_ID);
        clearStates();
        // The hosting case leaves this at 1, and a machine that hosts ignores join orders, so the
        // next case would fail without the reset.
        hostingFromList = 0;
    }
}

// ---- lost links ------------------------------------------------------------------------------------

TEST_F(ConnectTest, LostLinksMarkPlayersAndEndTheRootLogin)
{
    // The tests call the handler directly, but it is also registered, so that links closed on the
    // way are treated the same.
    setZacketHandler(ZTerminated, &handleTerminated);
    // A client that loses its game server: the host is disconnected.
    players[2].flags = PF_LOGGED_IN | PF_READY | 0x8;
    // Flag 0x8 is set for player 2 and not for player 4; it is how the client knows which player
    // was the host it lost.
    players[4].flags = PF_LOGGED_IN;
    handleTerminated(GAME_SERVER_ID, nullptr, nullptr, 0);
    EXPECT_EQ(players[2].flags & (PF_LOGGED_IN | PF_READY | PF_DISCONNECTED), PF_DISCONNECTED);
    EXPECT_EQ(players[4].flags, PF_LOGGED_IN);

    // The game server that loses player 4's link.
    server = 1;
    setMyPlayerId(1, 1);
    // On the game server the number of a link is the number of its player, so losing link 4
    // concerns player 4.
    handleTerminated(4, nullptr, nullptr, 0);
    EXPECT_EQ(players[4].flags & (PF_LOGGED_IN | PF_DISCONNECTED), PF_DISCONNECTED);
    server = 0;

    // The root server gone before its reply: the lobby login ends, unless
    // the reply's state is already asked for.
    curState.state = S_META_ROOT_AWAITING_REPLY;
    handleTerminated(ROOT_SERVER_ID, nullptr, nullptr, 0);
    EXPECT_EQ(reqState.state, S_META_UNCONNECTED);
    // Servers may close the link right after their reply. The request made by that reply must then
    // win over the lost link.
    reqState.state = S_META_ROOT_REPLY;
    handleTerminated(ROOT_SERVER_ID, nullptr, nullptr, 0);
    EXPECT_EQ(reqState.state, S_META_ROOT_REPLY);
}

// ---- developer accounts -------------------------------------------------------------------------

TEST_F(ConnectTest, TestBattlesAreOpenOnlyToTheConfiguredAccounts)
{
    // No accounts are configured yet, so both starting and joining must be refused.
    snprintf(myName, sizeof myName, "%s", "beta");
    startTestServer();
    joinTestBattle();
    expectNothingMoved();
    EXPECT_NE(traced().find("You are not a test battle account"), std::string::npos);

    theConfiguration.appendText("testBattleAccounts = \"alpha:11,beta:12,gamma:13\"");
    EXPECT_EQ(testBattleAccountCount(), 3);
    startTestServer();
    EXPECT_EQ(reqState.state, S_BATT_INIT);
    EXPECT_EQ(mySubId, 12);
    ASSERT_NE(reqState.hostList, nullptr);
    const uint8_t* z = reqState.hostList;
    // The list made here must pass the same check as one from the lobby, because the same code
    // applies it later.
    ASSERT_TRUE(checkHostList(z, (size_t)Zacket::length(z)));
    EXPECT_EQ(z[14], 3);
    EXPECT_EQ(z[4] & 0x3F, 18);
    EXPECT_EQ(z[7], 184);
    // The second record starts at 15 + 71 = 86; its id stands at 87 and its handle at 95.
    EXPECT_EQ(get32(z + 15 + 71 + 1), 12u);
    EXPECT_STREQ((const char*)z + 15 + 71 + 9, "beta");

    clearStates();
    // Starting the test server marked this machine as a host, and a host does not join, so the
    // mark is taken back first.
    hostingFromList = 0;
    snprintf(testBattleAddress, sizeof testBattleAddress, "%s", "127.0.0.1");
    joinTestBattle();
    EXPECT_TRUE(entered(S_BATT_INIT));
    EXPECT_STREQ(nextState.gameServerAddress, "127.0.0.1");
    testBattleAddress[0] = 0;
}

// ---- connecting to a server ---------------------------------------------------------------------------

TEST_F(ConnectTest, ServerAddressTextsAndPorts)
{
    // One port for each source: the configuration, the address text and the argument. The port of
    // the link then shows which source was used.
    int base = freePort(), inText = freePort(), given = freePort();
    theConfiguration.appendText(("rootServerBasePort = " + std::to_string(base)).c_str());
    std::string withPort = "127.0.0.1:" + std::to_string(inText);
    // A port argument wins over the port in the text, and the text over rootServerBasePort. The
    // challenge flag selects the link, 11 instead of 10.
    struct Case {
        std::string text;
        int port, challenge;
        int link, expectPort;
    } cases[] = {
        {withPort, 0, 0, ROOT_SERVER_ID, inText},
        {"127.0.0.1", 0, 1, CHALLENGE_SERVER_ID, base},
        {withPort, given, 1, CHALLENGE_SERVER_ID, given},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Closes the link of the case before, so that getTransceiver cannot return an old one.
        closeAllTransceivers();
        connectToServer(c.text.c_str(), c.port, c.challenge);
        Transceiver* link = getTransceiver(c.link);
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(link->socket.address.port(), c.expectPort);
        EXPECT_EQ(link->socket.address.hostNet(), htonl(0x7F000001));
    }
    closeAllTransceivers();
}

}  // namespace

// ---- the lobby's sending half -----------------------------------------------------

float floatAt(const std::vector<uint8_t>& z, size_t at)
{
    // Reads the bits through get32 in the byte order of the zackets and copies them into a float,
    // which is the defined way to reinterpret them.
    uint32_t bits = get32(&z[at]);
    float f;
    memcpy(&f, &bits, 4);
    return f;
}

TEST_F(ConnectTest, LobbyRequestsGoToTheChallengeServer)
{
    Transceiver* far = linkAt(CHALLENGE_SERVER_ID, 6102);
    // These four types are recorded instead of handled; the deliveries below use other types and
    // still reach the lobby's handlers.
    for (int type : {30, 31, 103, 113})
        registerZacketHandler(type, 1, &NetTest::record);
    deliver(11, battleAdd(2));
    deliver(11, playerAdd(7, 500, "Me"));
    deliver(11, playerAdd(8, 501, "Bob", 2, 1));
    ASSERT_EQ(myPlayerId(), 7);

    // A seat: battle << 8 | seat; my position heads for the seat.
    ASSERT_TRUE(sendSeatRequest(2 << 8 | 5));
    auto got = readAt(far);
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].size(), 14u);
    EXPECT_EQ(got[0][12], 2);
    EXPECT_EQ(got[0][13], 5);
    // My own record is moved as well, without waiting for the server, so the position sent and the
    // one in my record must agree.
    EXPECT_FLOAT_EQ(floatAt(got[0], 4), CS->chalPlayer[7].x);
    EXPECT_FLOAT_EQ(floatAt(got[0], 8), CS->chalPlayer[7].y);
    float x5, y5;
    ASSERT_TRUE(seatPosition(2, 5, 0, 0, &x5, &y5));
    EXPECT_EQ(CS->chalPlayer[7].x, x5);
    EXPECT_EQ(CS->chalPlayer[7].y, y5);
    // Seats and rooms that do not exist send nothing.
    for (int packed : {5 << 8 | 0, 2 << 8 | 8, 12 << 8 | 0}) {
        SCOPED_TRACE(packed);
        size_t before = traced().size();
        // Room 5 was never added, room 12 is beyond the records and seat 8 is one past the last.
        // Each is refused before anything is sent.
        EXPECT_FALSE(sendSeatRequest(packed));
        EXPECT_NE(traced().substr(before).find("ERROR in sendSeatRequest"), std::string::npos);
    }
    EXPECT_TRUE(readAt(far).empty());

    // A move outside the rooms; a position that is not a number is not sent.
    ASSERT_TRUE(sendMoveTo(10, 20));
    EXPECT_FALSE(sendMoveTo(std::nanf(""), 20));
    // Two moves were tried and one zacket arrives, with room 0 because the target lies outside the
    // rooms.
    got = readAt(far);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(floatAt(got[0], 4), 10.0f);
    EXPECT_EQ(floatAt(got[0], 8), 20.0f);
    EXPECT_EQ(got[0][12], 0);

    // Only a room's master sends its description.
    EXPECT_FALSE(sendBattleUpdate(2, "mine", 0));
    EXPECT_TRUE(readAt(far).empty());

    // The server seats me as master of room 2: the room gets the default
    // options at once.
    deliver(11, playerUpdate(7, 0x5, 2, 5));
    got = readAt(far);
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].size(), 7u + 16u);
    EXPECT_EQ(got[0][4], 2);
    // The defaults are computed here as well, so the test does not depend on their values.
    uint8_t defaults[16] = {};
    setDefaultBattleOptions(defaults);
    EXPECT_EQ(memcmp(&got[0][7], defaults, 16), 0);
    // A move to another seat of the same room counts as newly master.
    deliver(11, playerUpdate(7, 0x5, 2, 6));
    EXPECT_EQ(readAt(far).size(), 1u);
    // An update that keeps my seat and my master bit sends nothing.
    deliver(11, playerUpdate(7, 0x7, 2, 6));
    EXPECT_TRUE(readAt(far).empty());

    // Descriptions of 40 characters at most: 41 are cut to 40.
    struct Case {
        size_t length;
        size_t sent;
    } cases[] = {{40, 40}, {41, 40}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        ASSERT_TRUE(sendBattleUpdate(-1, std::string(c.length, 'd').c_str(), 7));
        got = readAt(far);
        ASSERT_EQ(got.size(), 1u);
        // Ten fixed bytes, the text and its zero. For 41 characters that is 10 + 40 + 1 = 51, and
        // the length byte at offset 9 counts the zero.
        EXPECT_EQ(got[0].size(), 10 + c.sent + 1);
        EXPECT_EQ(got[0][4], 2);
        EXPECT_EQ(get32(&got[0][5]), 7u);
        EXPECT_EQ(got[0][9], c.sent + 1);
        EXPECT_EQ(got[0].back(), 0);
    }
    // Being master of room 2 gives no right to describe room 3.
    EXPECT_FALSE(sendBattleUpdate(3, "not my room", 0));
    // Options: 159 bytes go, 160 do not.
    std::vector<uint8_t> options(160, 1);
    EXPECT_TRUE(sendBattleOptions(2, options.data(), 159));
    EXPECT_FALSE(sendBattleOptions(2, options.data(), 160));
    // The single zacket here is the one with 159 bytes; the longer one was refused as a whole and
    // not cut.
    got = readAt(far);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].size(), 7u + 159u);

    // The master kicks Bob: Bob's subscriber id with the flag word 8; the
    // start request carries my own id with 18.
    sendKickoff(8);
    EXPECT_TRUE(sendStartBattle());
    got = readAt(far);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(get32(&got[0][4]), 501u);
    EXPECT_EQ(get32(&got[0][8]), 8u);
    EXPECT_EQ(get32(&got[1][4]), 500u);
    EXPECT_EQ(get32(&got[1][8]), 18u);
    // Once I am no master, neither goes out.
    deliver(11, playerUpdate(7, 0x1, 2, 6));
    // The master bit is looked up anew for each request, so losing it takes effect at once.
    sendKickoff(8);
    EXPECT_FALSE(sendStartBattle());
    EXPECT_TRUE(readAt(far).empty());
    EXPECT_TRUE(assertions().empty());
}

// Ring radii from the server: a layout with a radius that is not a number
// or not above zero is refused whole; 8 bytes change nothing; one radius
// leaves the second ring its own default.
TEST_F(ConnectTest, LobbyLayoutsWithoutUsableRadiiAreRefused)
{
    // Byte 6 holds the size of the values in bytes, four for each float. From offset 9 they are
    // the centre x and y, then the radius of the first ring and of the second.
    auto layout = [](std::vector<float> values) {
        Z z(38, 9);
        z.u8(6, (int)(4 * values.size()));
        for (size_t i = 0; i < values.size(); ++i)
            z.f32(9 + 4 * i, values[i]);
        return z.done();
    };
    const float nan = std::nanf("");
    struct Case {
        std::vector<float> values;
        bool taken;
    } refused[] = {
        {{80, 60, nan, 20}, false}, {{80, 60, 30, nan}, false}, {{80, 60, 0, 20}, false},
        {{80, 60, 30, -1}, false},  {{80, 60, -30}, false},     {{nan, 60, 30}, false},
    };
    for (const Case& c : refused) {
        // Each case starts from known values, so that a layout stored in part would be noticed by
        // the checks below.
        CS->reset();
        CS->ringCentreX = 79.627403f;
        CS->ringCentreY = 66.627403f;
        CS->ringRadius[0] = 34.627401f;
        CS->ringRadius[1] = 26.627401f;
        CS->serverLayout = 0;
        size_t before = traced().size();
        deliver(11, layout(c.values));
        // Every refused case has at least three values, so values[2] can name the failing one.
        EXPECT_NE(traced().substr(before).find("ERROR in handleChalLayout"), std::string::npos) << c.values[2];
        EXPECT_EQ(CS->serverLayout, 0);
        EXPECT_EQ(CS->ringRadius[0], 34.627401f);
        EXPECT_EQ(CS->ringRadius[1], 26.627401f);
    }
    CS->serverLayout = 0;
    deliver(11, layout({80, 60}));
    EXPECT_EQ(CS->serverLayout, 0) << "8 layout bytes change nothing";
    // Twelve bytes: the centre and one radius are taken, and the missing second radius is not read
    // as zero.
    deliver(11, layout({81, 61, 40}));
    EXPECT_EQ(CS->serverLayout, 1);
    EXPECT_EQ(CS->ringCentreX, 81.0f);
    EXPECT_EQ(CS->ringRadius[0], 40.0f);
    EXPECT_EQ(CS->ringRadius[1], 26.627401f) << "the second ring keeps its own default";
    // The lobby state is shared with the other tests, so the layout is put back by hand.
    CS->ringCentreX = 79.627403f;
    CS->ringCentreY = 66.627403f;
    CS->ringRadius[0] = 34.627401f;
    CS->serverLayout = 0;
}

// The game server sends the battle's options at login and its technologies
// later: the handlers the game registers at start-up take them from the
// game server's link into the battle, and a damaged one changes nothing.
TEST_F(ConnectTest, BattleOptionsAndTechnologiesFromTheGameServerReachTheBattle)
{
    uint8_t options[BATTLE_OPTIONS_SIZE];
    setDefaultBattleOptions(options);
    // Two options are changed from their defaults, so that the checks cannot pass just because the
    // battle already has the default values.
    cycleBattleOption(options, BO_GENERATOR_RANGE);  // Long: 30 cells
    cycleBattleOption(options, BO_KILL_REWARD);      // 50%
    std::vector<uint8_t> body(options, options + BATTLE_OPTIONS_SIZE);
    // What the options change elsewhere comes back afterwards.
    struct Restore {
        // The members copy the globals when the object is made, before the first delivery. The
        // destructor puts them back even when an ASSERT leaves the test early.
        float rangeSq = generatorRangeSq;
        float range = generatorRange;
        int kill = killRewardPercentage;
        bool types = typeTable != nullptr;
        float cost = types ? getType(TYPE_GEYSER)->cost : 0;
        int costInt = geyserCostInt;
        ~Restore()
        {
            // The resets come first and the saved values last, so a value that a reset writes does
            // not remain.
            clearBattleTechSet();
            resetGlobalBattleOptions();
            generatorRangeSq = rangeSq;
            generatorRange = range;
            killRewardPercentage = kill;
            if (types)
                getType(TYPE_GEYSER)->cost = cost;
            geyserCostInt = costInt;
        }
    } restore;
    // Without handlers the deliveries would do nothing, and the test stops here with the true
    // cause.
    ASSERT_TRUE(hasZacketHandler(103));
    ASSERT_TRUE(hasZacketHandler(105));

    deliver(GAME_SERVER_ID, Z(103, 7).u8(4, 0).u16(5, BATTLE_OPTIONS_SIZE).bytes(7, body).done());
    EXPECT_EQ(memcmp(globalBattleOptions, options, BATTLE_OPTIONS_SIZE), 0);
    // The square is kept for comparing distances: 30 cells give 900.
    EXPECT_FLOAT_EQ(generatorRangeSq, 900.0f);
    EXPECT_EQ(killRewardPercentage, 50);

    // Types 110 and 111, the zero ends the text.
    clearBattleTechSet();
    // The count is 4, but the text ends at the zero in third place, so 112 is not taken. The bytes
    // 110 and 111 are 0x6e and 0x6f in the text compared below.
    deliver(GAME_SERVER_ID, Z(105, 5).u8(4, 4).bytes(5, {110, 111, 0, 112}).done());
    EXPECT_STREQ((const char*)battleTechSet, "\x6e\x6f");

    // Damaged: a count past the end, or data from a player's link.
    uint8_t before[BATTLE_OPTIONS_SIZE];
    // The reference is what the good zacket left behind, so a damaged one must not even reset the
    // options to their defaults.
    memcpy(before, globalBattleOptions, sizeof before);
    struct Case {
        const char* what;
        int linkId;
        std::vector<uint8_t> zacket;
    } bad[] = {
        {"options whose count runs past the zacket", GAME_SERVER_ID,
         Z(103, 7).u8(4, 0).u16(5, BATTLE_OPTIONS_SIZE).bytes(7, std::vector<uint8_t>(8, 0)).done()},
        {"options from a player's link", 3, Z(103, 7).u8(4, 0).u16(5, 2).bytes(7, {0, 0}).done()},
        {"technologies whose count runs past the zacket", GAME_SERVER_ID, Z(105, 5).u8(4, 9).u8(5, 113).done()},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(c.what);
        size_t mark = traced().size();
        deliver(c.linkId, c.zacket);
        EXPECT_NE(traced().substr(mark).find("ERROR in "), std::string::npos) << traced().substr(mark);
        // Checked after each case: neither the options nor the technologies may change, whichever
        // of the two the damaged zacket was meant for.
        EXPECT_EQ(memcmp(globalBattleOptions, before, BATTLE_OPTIONS_SIZE), 0);
        EXPECT_STREQ((const char*)battleTechSet, "\x6e\x6f");
    }
}
