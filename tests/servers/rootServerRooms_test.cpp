// quellmar-root's battle rooms as the players form them, and its player
// records across a restart: real server processes on 127.0.0.1 and raw
// lobby clients.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "rootPeer.h"

using namespace rootpeer;

namespace {

class RootRooms : public ::testing::Test {
protected:
    bool startServer(RootProcess& s)
    {
        return s.start({"--bind", "127.0.0.1", "--port", "0", "--records", recordsPath});
    }
    void SetUp() override
    {
        dir = gamecopy::makeTempDir("rootRecords");
        recordsPath = dir + "/players.sqlite";
    }
    void TearDown() override
    {
        if (server.port > 0) {
            EXPECT_EQ(server.stop(), 0) << server.allOutput();
        }
        for (const char* name : {"/players.sqlite", "/players.sqlite-journal"})
            unlink((dir + name).c_str());
        rmdir(dir.c_str());
    }
    LobbyLogin join(RawClient& c, const std::string& name)
    {
        EXPECT_TRUE(c.connectTo(server.port));
        return logIn(c, name);
    }

    std::string dir, recordsPath;
    RootProcess server;
};

Bytes updateAbout(RawClient& c, int lobbyId)
{
    for (;;) {
        Bytes up = c.waitFor(34);
        if (up.empty() || up[4] == lobbyId)
            return up;
    }
}

Bytes flagsZacket(uint32_t subId, uint32_t word)
{
    Bytes z = zacket(31, 12);
    set32(z.data() + 4, subId);
    set32(z.data() + 8, word);
    return z;
}

TEST_F(RootRooms, TwoPlayersSitInARoomAndTheMasterStartsTheirBattle)
{
    ASSERT_TRUE(startServer(server));
    RawClient a, b, c;
    LobbyLogin alice = join(a, "alice");
    LobbyLogin bob = join(b, "bob");
    LobbyLogin cleo = join(c, "cleo");
    ASSERT_EQ(cleo.code, 1);
    ASSERT_TRUE(a.send(playerMove(0, 0, 2, 0)));
    Bytes aliceSeated = updateAbout(b, alice.lobbyId);
    ASSERT_EQ(aliceSeated.size(), 17u);
    EXPECT_EQ(le16(aliceSeated.data() + 5) & 0x4, 0x4u) << "the first in a room is its master";
    ASSERT_TRUE(b.send(playerMove(0, 0, 2, 5)));
    Bytes bobSeated = updateAbout(a, bob.lobbyId);
    ASSERT_EQ(bobSeated.size(), 17u);
    EXPECT_EQ(bobSeated[15], 2);
    EXPECT_EQ(bobSeated[16], 5);

    // Bob is not ready yet: the start is refused; a guest's start is too.
    ASSERT_TRUE(a.send(flagsZacket(alice.subId, 18)));
    EXPECT_TRUE(server.waitForLine("ERROR in handleChalPlayerFlags: bob is not ready", 10));
    ASSERT_TRUE(b.send(flagsZacket(bob.subId, 0x2 | 0x10)));
    EXPECT_TRUE(server.waitForLine("ERROR in handleChalPlayerFlags: player " + std::to_string(bob.lobbyId) +
                                       " is not the master",
                                   10));
    EXPECT_TRUE(a.noneBeforeFence({26, 27}));

    // Bob is ready now (his start bit above was not kept, his ready bit
    // was): the master's start seats the battle.
    ASSERT_TRUE(a.send(flagsZacket(alice.subId, 18)));
    Bytes host = a.waitFor(26);
    ASSERT_EQ(host.size(), 15u + 71 * 2) << server.allOutput();
    EXPECT_EQ(host[14], 2);
    EXPECT_EQ(le32(host.data() + 15 + 1), alice.subId) << "the master is the host's first record";
    EXPECT_EQ(le32(host.data() + 15 + 71 + 1), bob.subId);
    Bytes join = b.waitFor(27);
    ASSERT_EQ(join.size(), 38u);
    EXPECT_EQ(le32(join.data() + 4), le32(host.data() + 10)) << "one battle key";
    EXPECT_TRUE(c.noneBeforeFence({26, 27})) << "cleo sits in no room";

    // The room takes nobody while its battle runs.
    ASSERT_TRUE(c.send(playerMove(0, 0, 2, 1)));
    Bytes notice = c.waitFor(37);
    ASSERT_EQ(notice.size(), 8u);
    EXPECT_EQ(le16(notice.data() + 6), 4u);
}

float floatAt(const Bytes& z, size_t at)
{
    uint32_t bits = le32(z.data() + at);
    float f;
    memcpy(&f, &bits, 4);
    return f;
}

// A full lobby: every player's place has a battle room on the first screen
// the player sees, the view centred on its own island.  On the screen a
// cell is 16 by 11 pixels; the lobby's play area (470 by 385 pixels) lies
// right of its 170-pixel left column and above the chat pane, so a room
// within 210 pixels across and 160 up or down of the island's middle is in
// view.  A waiting player's fort picture (32 by 23 pixels) ends at its
// point, and its label (95 by 28 pixels at most) is centred 17 pixels
// above and 16 left of it: together they take the 31 pixels above the
// point and 48 either side of the middle.  No such box meets another's, or
// a room's seats with their labels: 160 pixels either side of the room and
// 106 above and below it.
TEST_F(RootRooms, EveryLobbyPlaceHasABattleRoomOnItsFirstScreen)
{
    ASSERT_TRUE(startServer(server));
    constexpr int FULL = 39;
    std::vector<std::unique_ptr<RawClient>> clients;
    std::vector<std::pair<float, float>> places, rooms;
    for (int i = 0; i < FULL; ++i) {
        clients.push_back(std::make_unique<RawClient>());
        LobbyLogin l = join(*clients.back(), "place" + std::to_string(i + 1));
        ASSERT_EQ(l.code, 1) << server.allOutput();
        for (const Bytes& z : clients.back()->seen) {
            if (z[1] == 32 && z.size() >= 53 && le32(z.data() + 5) == l.subId)
                places.push_back({floatAt(z, 39), floatAt(z, 43)});
            if (i == 0 && z[1] == 35 && z.size() == 20)
                rooms.push_back({floatAt(z, 12), floatAt(z, 16)});
        }
        ASSERT_EQ(places.size(), (size_t)i + 1);
    }
    ASSERT_EQ(rooms.size(), 4u) << "the lobby opens rooms 1-4";
    // The rooms 16 cells across and down from the lobby's centre; places
    // 1-10 at room 1, the next ten at room 2, and so on.
    const float cx = 79.627403f, cy = 66.627403f;
    for (auto [x, y] : rooms) {
        EXPECT_NEAR(std::abs(x - cx), 16.0, 0.01);
        EXPECT_NEAR(std::abs(y - cy), 16.0, 0.01);
    }
    auto pixels = [](std::pair<float, float> a, std::pair<float, float> b) {
        return std::pair<double, double>{(b.first - a.first) * 16.0, (b.second - a.second) * 11.0};
    };
    // The middle of a place's island and label, 16 and 15.5 pixels left of
    // and above its point.
    auto middle = [](std::pair<float, float> p) {
        return std::pair<float, float>{p.first - 1.0f, p.second - 15.5f / 11.0f};
    };
    for (size_t i = 0; i < places.size(); ++i) {
        SCOPED_TRACE("place " + std::to_string(i + 1));
        auto [rdx, rdy] = pixels(middle(places[i]), rooms[i / 10]);
        EXPECT_LE(std::abs(rdx), 210.0) << "its room out of view";
        EXPECT_LE(std::abs(rdy), 160.0) << "its room out of view";
        for (auto room : rooms) {
            auto [dx, dy] = pixels(middle(places[i]), room);
            EXPECT_TRUE(std::abs(dx) >= 160 + 95 / 2.0 || std::abs(dy) >= 106 + 31 / 2.0)
                << "a label among a room's seats, " << dx << " " << dy;
        }
        for (size_t j = 0; j < i; ++j) {
            auto [dx, dy] = pixels(places[i], places[j]);
            EXPECT_TRUE(std::abs(dx) >= 95 || std::abs(dy) >= 31) << "on the label of place " << j + 1;
        }
    }
    // The fortieth is refused: the lobby is full.
    RawClient extra;
    EXPECT_EQ(join(extra, "place40").code == 1, false);
}

// Room and seat numbers out of range from a room's master: its options and
// description for rooms 0, 10 and 255 are dropped with an error line and
// reach nobody; seat requests for such rooms or for seat 255 get the
// notices of a missing room (2) or seat (3).
TEST_F(RootRooms, RoomAndSeatNumbersOutOfRangeAreDropped)
{
    ASSERT_TRUE(startServer(server));
    RawClient a, b;
    LobbyLogin alice = join(a, "alice");
    LobbyLogin bob = join(b, "bob");
    ASSERT_EQ(bob.code, 1);
    ASSERT_TRUE(a.send(playerMove(0, 0, 3, 0)));
    Bytes seated = updateAbout(b, alice.lobbyId);
    ASSERT_EQ(seated.size(), 17u);
    ASSERT_EQ(le16(seated.data() + 5) & 0x4, 0x4u) << "alice is room 3's master";
    for (int room : {0, 10, 255}) {
        SCOPED_TRACE(room);
        Bytes options = zacket(103, 7 + 16);
        options[4] = (uint8_t)room;
        set16(options.data() + 5, 16);
        Bytes desc = zacket(113, 10 + 3);
        desc[4] = (uint8_t)room;
        desc[9] = 3;
        desc[10] = 'h';
        desc[11] = 'i';
        for (const Bytes* z : {&options, &desc}) {
            ASSERT_TRUE(a.send(*z));
            EXPECT_TRUE(server.waitForLine("ERROR in ", 10)) << (int)(*z)[1];
        }
    }
    EXPECT_TRUE(b.noneBeforeFence({103, 113})) << "room data out of range was relayed";
    ASSERT_TRUE(a.noneBeforeFence({}));  // what alice heard so far
    struct Case {
        int room, seat, notice;
    } moves[] = {{10, 0, 2}, {255, 0, 2}, {3, 255, 3}};
    for (const Case& m : moves) {
        SCOPED_TRACE(std::to_string(m.room) + "/" + std::to_string(m.seat));
        ASSERT_TRUE(b.send(playerMove(0, 0, m.room, m.seat)));
        Bytes notice = b.waitFor(37);
        ASSERT_EQ(notice.size(), 8u);
        EXPECT_EQ(le16(notice.data() + 6), (uint32_t)m.notice);
    }
    EXPECT_TRUE(a.noneBeforeFence({34})) << "bob moved nowhere";
}

TEST_F(RootRooms, OnlyTheMasterKicksAndOnlyItsOwnRoomsPlayers)
{
    ASSERT_TRUE(startServer(server));
    RawClient a, b, c;
    LobbyLogin alice = join(a, "alice");
    LobbyLogin bob = join(b, "bob");
    LobbyLogin cleo = join(c, "cleo");
    ASSERT_EQ(cleo.code, 1);
    ASSERT_TRUE(a.send(playerMove(0, 0, 1, 0)));
    ASSERT_FALSE(updateAbout(b, alice.lobbyId).empty());
    ASSERT_TRUE(b.send(playerMove(0, 0, 1, 3)));
    ASSERT_FALSE(updateAbout(a, bob.lobbyId).empty());
    ASSERT_FALSE(updateAbout(b, bob.lobbyId).empty());
    ASSERT_TRUE(c.send(playerMove(0, 0, 4, 0)));
    ASSERT_FALSE(updateAbout(a, cleo.lobbyId).empty());

    struct Case {
        RawClient* from;
        uint32_t subId;
        uint32_t word;
        const char* error;
    } refused[] = {
        {&b, alice.subId, 8, "is not the link's player"},   // a guest names its master
        {&a, bob.subId, 0x2, "is not the link's player"},   // another's flags, not a kick
        {&a, cleo.subId, 8, "may not kick"},                // the master of another room
        {&a, 99999, 8, "may not kick"},                     // nobody
    };
    for (const Case& k : refused) {
        ASSERT_TRUE(k.from->send(flagsZacket(k.subId, k.word)));
        EXPECT_TRUE(server.waitForLine(std::string("ERROR in handleChalPlayerFlags: ") , 10)) << k.error;
    }
    EXPECT_EQ(server.countOf("is not the link's player"), 2);
    EXPECT_EQ(server.countOf("may not kick"), 2);

    ASSERT_TRUE(a.send(flagsZacket(bob.subId, 8)));
    Bytes kicked = updateAbout(b, bob.lobbyId);
    ASSERT_EQ(kicked.size(), 17u);
    EXPECT_EQ(le16(kicked.data() + 5) & 0x8, 0x8u) << "the kicked bit";
    EXPECT_EQ(kicked[15], 0) << "bob sits in no room";
    Bytes notice = b.waitFor(37);
    ASSERT_EQ(notice.size(), 8u);
    EXPECT_EQ(le16(notice.data() + 6), 1u);
    // The seat is free again: cleo takes it.
    ASSERT_TRUE(c.send(playerMove(0, 0, 1, 3)));
    Bytes cleoSeated = updateAbout(a, cleo.lobbyId);
    ASSERT_EQ(cleoSeated.size(), 17u);
    EXPECT_EQ(cleoSeated[15], 1);
    EXPECT_EQ(cleoSeated[16], 3);
}

TEST_F(RootRooms, SeatRequestsForATakenSeatOrNoRoomAreRefused)
{
    ASSERT_TRUE(startServer(server));
    RawClient a, b;
    LobbyLogin alice = join(a, "alice");
    LobbyLogin bob = join(b, "bob");
    ASSERT_EQ(bob.code, 1);
    ASSERT_TRUE(a.send(playerMove(0, 0, 3, 2)));
    ASSERT_FALSE(updateAbout(b, alice.lobbyId).empty());
    struct Case {
        int battle, seat, notice;
        const char* line;
    } cases[] = {
        {3, 2, 3, "seat 2 of battle room 3 is taken"},
        {3, 8, 3, "seat 8 of battle room 3 is not a seat"},
        {7, 0, 2, "battle room 7 does not exist"},  // rooms 5..9 are not open
        {200, 0, 2, "battle room 200 does not exist"},
    };
    for (const Case& k : cases) {
        ASSERT_TRUE(b.send(playerMove(0, 0, k.battle, k.seat)));
        Bytes notice = b.waitFor(37);
        ASSERT_EQ(notice.size(), 8u) << k.line;
        EXPECT_EQ((int)le16(notice.data() + 6), k.notice) << k.line;
        EXPECT_TRUE(server.waitForLine(std::string("ERROR in handleChalPlayerMove: ") + k.line, 10)) << k.line;
    }
    EXPECT_TRUE(b.noneBeforeFence({34})) << "bob's refused requests moved nobody";
}

// The records database as another program reads it.
struct RecordRow {
    bool found = false;
    std::string handle;
    std::string coreData;
    long long lastSeen = 0;
};

RecordRow readRecord(const std::string& path, uint32_t subId)
{
    RecordRow r;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return r;
    }
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT handle, coreData, lastSeen FROM players WHERE subId = ?1", -1, &s, nullptr) ==
        SQLITE_OK) {
        sqlite3_bind_int64(s, 1, subId);
        if (sqlite3_step(s) == SQLITE_ROW) {
            r.found = true;
            r.handle = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
            r.coreData.assign((const char*)sqlite3_column_blob(s, 1), (size_t)sqlite3_column_bytes(s, 1));
            r.lastSeen = sqlite3_column_int64(s, 2);
        }
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return r;
}

// A login with an own id (0xFFFFFFFF: none) and a progress record; the
// reply's id and code.
std::pair<uint32_t, int> loginWith(RawClient& c, int port, const std::string& name, uint32_t ownId,
                                   const uint8_t* coreData)
{
    EXPECT_TRUE(c.connectTo(port));
    Bytes z = chalLogin(name, ownId);
    if (coreData)
        memcpy(z.data() + 26, coreData, 10);
    EXPECT_TRUE(c.send(z));
    Bytes reply = c.waitFor(29);
    if (reply.size() != 13)
        return {0, 0};
    return {le32(reply.data() + 8), reply[12]};
}

TEST_F(RootRooms, PlayerRecordsSurviveARestart)
{
    const uint8_t progress[10] = {12, 0, 9, 0, 3, 1, 0x81, 0, 0, 0x40};
    uint32_t aliceId = 0, bobId = 0;
    {
        RawClient a, b;
        ASSERT_TRUE(startServer(server));
        auto alice = loginWith(a, server.port, "Alice", 0xFFFFFFFF, progress);
        auto bob = loginWith(b, server.port, "bob", 0xFFFFFFFF, nullptr);
        ASSERT_EQ(alice.second, 1);
        ASSERT_EQ(bob.second, 1);
        aliceId = alice.first;
        bobId = bob.first;
        EXPECT_NE(aliceId, bobId);
        a.close();
        EXPECT_TRUE(server.waitForLine("logout: Alice", 10));
        ASSERT_EQ(server.stop(), 0) << server.allOutput();
    }
    RecordRow kept = readRecord(recordsPath, aliceId);
    ASSERT_TRUE(kept.found);
    EXPECT_EQ(kept.handle, "Alice");
    EXPECT_EQ(kept.coreData, std::string((const char*)progress, 10));
    EXPECT_GT(kept.lastSeen, 0);

    RootProcess again;
    ASSERT_TRUE(startServer(again)) << again.allOutput();
    RawClient a2, m, n;
    // Alice comes back without her id (a fresh fort) and gets it again.
    auto alice = loginWith(a2, again.port, "aLiCe", 0xFFFFFFFF, nullptr);
    EXPECT_EQ(alice.second, 1);
    EXPECT_EQ(alice.first, aliceId);
    // Another handle claiming bob's id gets one of its own, and a new
    // handle never gets an id from before the restart.
    auto mallory = loginWith(m, again.port, "mallory", bobId, nullptr);
    EXPECT_EQ(mallory.second, 1);
    EXPECT_NE(mallory.first, bobId);
    EXPECT_NE(mallory.first, aliceId);
    EXPECT_TRUE(again.waitForLine("ERROR in handleChalLogin: subscriber " + std::to_string(bobId) +
                                      " belongs to another handle",
                                  10));
    auto newcomer = loginWith(n, again.port, "newcomer", 0xFFFFFFFF, nullptr);
    EXPECT_EQ(newcomer.second, 1);
    EXPECT_NE(newcomer.first, aliceId);
    EXPECT_NE(newcomer.first, bobId);
    EXPECT_NE(newcomer.first, mallory.first);
    EXPECT_EQ(again.stop(), 0) << again.allOutput();
}

TEST_F(RootRooms, ADamagedRecordsFileIsRefusedAndLeftAsItWas)
{
    std::string junk = "this is no database, and it stays as it is\n";
    FILE* f = fopen(recordsPath.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(junk.data(), 1, junk.size(), f);
    fclose(f);
    RootProcess bad;
    EXPECT_FALSE(startServer(bad));
    bad.stop();
    EXPECT_EQ(gamecopy::fileText(recordsPath), junk);
}

}  // namespace
