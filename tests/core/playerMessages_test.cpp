// Player data, alliance and draw messages: layouts, what each machine takes
// from them, and the messages that are dropped.
#include <cstring>

#include "net/contacts.h"
#include "playerFixture.h"
#include "screens/chatgump.h"
#include "screens/UserInput.h"

namespace {

// Hands raw zackets to the player message handlers and compares the player table, the alliance
// matrix and the recorded pages, notices and sends with what should follow. The helpers build the
// input: a filled record, its zacket bytes, and the short form with two ids that alliance and draw
// messages share. The globals server and boss choose the role of the machine, and several tests
// switch them midway. The first argument of a handler is the link the zacket came in on, which on
// the server decides whom the sender may speak for.
PlayerDataFields fields(int id, const char* name)
{
    PlayerDataFields f;
    memset(&f, 0, sizeof f);
    f.playerId = id;
    snprintf(f.name, sizeof f.name, "%s", name);
    snprintf(f.address, sizeof f.address, "%s", "10.1.2.3");
    f.allianceMask = 0x22;
    f.subId = 4242;
    f.flags = PF_LOGGED_IN | PF_EVER_LOGGED_IN;
    f.loginOrder = 3;
    f.predictableCount = 0x1234;
    f.pendingSacrifice = 2;
    f.reserved[0] = 7;
    f.reserved[1] = 8;
    f.altarLevel = 1;
    return f;
}

// The name makes the length vary, so the buffer starts at the maximum and is cut to the length
// that buildPlayerData returns. Size and length field then agree, which the handlers require.
std::vector<uint8_t> playerData(const PlayerDataFields& f)
{
    std::vector<uint8_t> z(PLAYER_DATA_MAX_LENGTH);
    z.resize((size_t)buildPlayerData(f, z.data()));
    return z;
}

// Both ids are single bytes directly after the four-byte header, at offsets 4 and 5.
std::vector<uint8_t> pair(int type, int a, int b)
{
    std::vector<uint8_t> z(PLAYER_PAIR_LENGTH);
    Zacket::initHeader(type, PLAYER_PAIR_LENGTH, PLAYER_ZACKET_VERSION, 0, z.data());
    z[4] = (uint8_t)a;
    z[5] = (uint8_t)b;
    return z;
}

}  // namespace

class PlayerMessagesTest : public PlayerTest {
protected:
    void SetUp() override
    {
        PlayerTest::SetUp();
        // Tests start as a client that knows its player id; a test that plays the game server sets
        // both flags itself.
        server = boss = 0;
        playerIdKnown = 1;
        // Link 9 has a peer address of its own, so a test can tell that the address was looked up
        // for the link in question.
        playerServices.linkPeerAddress = [](int link) { return link == 9 ? "192.168.0.9" : "192.168.0.1"; };
    }
};

TEST_F(PlayerMessagesTest, PlayerDataLayoutIsLittleEndianAndUnaligned)
{
    std::vector<uint8_t> z = playerData(fields(2, "Ann"));
    // 59 fixed bytes, then "Ann" with its terminating zero: 59 + 4 = 63.
    ASSERT_EQ(z.size(), 63u);
    EXPECT_EQ(Zacket::type(z.data()), ZPlayerData);
    EXPECT_EQ(Zacket::length(z.data()), 63);
    EXPECT_STREQ((const char*)&z[4], "10.1.2.3");
    EXPECT_EQ(z[34], 0x22);
    // 4242 is 0x1092, so byte 38 holds 0x92 and byte 39 holds 0x10.
    EXPECT_EQ(z[38] | (z[39] << 8), 4242);
    EXPECT_EQ(z[42], PF_LOGGED_IN | PF_EVER_LOGGED_IN);
    EXPECT_EQ(z[46] | z[47] | z[48] | z[49], 0);
    EXPECT_EQ(z[50], 2);
    // The name length counts the terminating zero: 3 + 1 = 4.
    EXPECT_EQ(z[51], 4);
    EXPECT_EQ(z[52], 3);
    // This 16-bit count starts at the odd offset 53, so it has to be written and read byte by
    // byte, low byte first.
    EXPECT_EQ(z[53], 0x34);
    EXPECT_EQ(z[54], 0x12);
    EXPECT_EQ(z[55], 2);
    EXPECT_EQ(z[56], 7);
    EXPECT_EQ(z[57], 8);
    EXPECT_EQ(z[58], 1);
    EXPECT_STREQ((const char*)&z[59], "Ann");
}

TEST_F(PlayerMessagesTest, ClientTakesTheWholeRecordButKeepsItsReadyFlag)
{
    // Ready is set only in the table and not in the message, so finding it afterwards shows that
    // it was kept.
    players[2].flags = PF_READY;
    PlayerDataFields f = fields(2, "Ann");
    f.flags = PF_LOGGED_IN | PF_DRAW_OFFERED;
    std::vector<uint8_t> z = playerData(f);
    handlePlayerData(9, z.data(), z.size());
    // A reference, so the checks after the second message see the updated record.
    const Player& p = players[2];
    EXPECT_STREQ(p.name, "Ann");
    EXPECT_EQ(p.subId, 4242);
    EXPECT_STREQ(p.address, "10.1.2.3");
    EXPECT_EQ(p.flags, PF_LOGGED_IN | PF_DRAW_OFFERED | PF_READY);
    // 0x22 names players 1 and 5; the player's own bit, 1 << 2, is added to it: 0x22 | 0x04 =
    // 0x26.
    EXPECT_EQ(p.allianceMask, 0x26);
    EXPECT_EQ(allianceMatrix[2][5], 1);
    EXPECT_EQ(p.loginOrder, 3);
    EXPECT_EQ(p.predictableCount, 0x1234);
    EXPECT_EQ(p.pendingSacrifice, 2);
    EXPECT_EQ(p.reserved[1], 8);
    // The vectors compare in order: the disconnected notice is taken down before the present one
    // is put up.
    EXPECT_EQ(notices(), (std::vector<Notice>{{NOTICE_PLAYER_DISCONNECTED, 2, 0, 0}, {NOTICE_PLAYER_PRESENT, 2, 1, 0}}));

    // A later message without the draw flag clears it; ready stays.
    f.flags = PF_EVER_LOGGED_IN;
    z = playerData(f);
    notices().clear();
    handlePlayerData(9, z.data(), z.size());
    // Having logged in once without being logged in now makes the player disconnected, so the
    // present and not-responding notices go down and the disconnected one goes up.
    EXPECT_EQ(p.flags, PF_EVER_LOGGED_IN | PF_READY);
    EXPECT_EQ(notices(), (std::vector<Notice>{{NOTICE_PLAYER_PRESENT, 2, 0, 0},
                                              {NOTICE_PLAYER_NOT_RESPONDING, 2, 0, 0},
                                              {NOTICE_PLAYER_DISCONNECTED, 2, 1, 0}}));
}

TEST_F(PlayerMessagesTest, StarAddressIsTheLinksPeerAndNamesAreCleaned)
{
    // The parentheses must vanish from the stored name, which turns "B(o)b" into "Bob".
    PlayerDataFields f = fields(3, "B(o)b");
    snprintf(f.address, sizeof f.address, "*");
    std::vector<uint8_t> z = playerData(f);
    handlePlayerData(9, z.data(), z.size());
    EXPECT_STREQ(players[3].address, "192.168.0.9");
    EXPECT_STREQ(players[3].name, "Bob");
}

TEST_F(PlayerMessagesTest, GameServerTakesOnlyNameSubscriberAndAltarFromItself)
{
    server = boss = 1;
    Player& p = players[2];
    // These values differ from those in the message, such as login order 1 against 3, so an
    // overwrite by the handler would show.
    strcpy(p.address, "keep");
    p.allianceMask = 0x404;
    p.flags = PF_LOGGED_IN;
    p.loginOrder = 1;
    p.predictableCount = 9;
    std::vector<uint8_t> z = playerData(fields(2, "Ann"));
    // GAME_SERVER_ID as the link means that the server handles its own message; only then are the
    // name, subscriber and altar level taken.
    handlePlayerData(GAME_SERVER_ID, z.data(), z.size());
    EXPECT_STREQ(p.name, "Ann");
    EXPECT_EQ(p.subId, 4242);
    EXPECT_EQ(p.coreData.altarLevel, 1);
    EXPECT_STREQ(p.address, "keep");
    EXPECT_EQ(p.allianceMask, 0x404);
    EXPECT_EQ(p.flags, PF_LOGGED_IN);
    EXPECT_EQ(p.loginOrder, 1);
    EXPECT_EQ(p.predictableCount, 9);

    // From a player's link it is meant for clients and dropped.
    clearTrace();
    PlayerDataFields other = fields(2, "Mallory");
    z = playerData(other);
    handlePlayerData(3, z.data(), z.size());
    EXPECT_STREQ(p.name, "Ann");
    EXPECT_NE(traced().find("ERROR in handlePlayerData"), std::string::npos);
}

TEST_F(PlayerMessagesTest, MalformedPlayerDataIsDropped)
{
    strcpy(players[2].name, "Before");
    std::vector<uint8_t> good = playerData(fields(2, "Ann"));
    // The two name length cases also adjust the length field and the size, so that the drop is not
    // merely due to a length mismatch: a name length of 40 needs 59 + 40 = 99 bytes.
    struct Case {
        const char* what;
        void (*spoil)(std::vector<uint8_t>&);
    } cases[] = {
        {"short", [](std::vector<uint8_t>& z) { z.resize(40); }},
        {"length field", [](std::vector<uint8_t>& z) { z[2] = 70; }},
        {"size below length", [](std::vector<uint8_t>& z) { z.resize(z.size() - 1); }},
        {"name length 0", [](std::vector<uint8_t>& z) { z[51] = 0; z[2] = 59; z.resize(59); }},
        {"name too long", [](std::vector<uint8_t>& z) { z.resize(59 + 40, 'x'); z[51] = 40; z[2] = 99; z.back() = 0; }},
        {"name without end", [](std::vector<uint8_t>& z) { z.back() = 'x'; }},
        {"address without end", [](std::vector<uint8_t>& z) { memset(&z[4], 'a', 30); }},
        {"player 0", [](std::vector<uint8_t>& z) { z[50] = 0; }},
        {"player 9", [](std::vector<uint8_t>& z) { z[50] = 9; }},
    };
    for (const Case& c : cases) {
        // Each case spoils a fresh copy, so the faults do not add up.
        std::vector<uint8_t> z = good;
        c.spoil(z);
        clearTrace();
        handlePlayerData(9, z.data(), z.size());
        EXPECT_STREQ(players[2].name, "Before") << c.what;
        // For players 0 and 9 the name of player 2 would stay unchanged in any case, so the trace
        // is what shows that the zacket was dropped.
        EXPECT_NE(traced().find("ERROR in handlePlayerData"), std::string::npos) << c.what;
    }
    // A null pointer with size 0 only has to return without being read.
    handlePlayerData(9, nullptr, 0);
}

TEST_F(PlayerMessagesTest, SendDataFillsTheRecordFromTheServer)
{
    server = 1;
    Player& p = players[4];
    // The brackets are removed from the table's own name as well as from the name sent, as the two
    // name checks below show.
    strcpy(p.name, "Z[oe]");
    p.subId = 77;
    p.flags = PF_LOGGED_IN;
    p.allianceMask = 0x30;
    p.coreData.altarLevel = 2;
    p.sendData(4);
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].link, 4);
    PlayerDataFields f;
    const std::vector<uint8_t>& z = sent()[0].bytes;
    ASSERT_TRUE(readPlayerData(z.data(), z.size(), f));
    EXPECT_STREQ(p.name, "Zoe");
    EXPECT_STREQ(f.name, "Zoe");
    // The player's stored address was never set; the one sent is the peer address of the player's
    // link.
    EXPECT_STREQ(f.address, "192.168.0.1");
    EXPECT_EQ(f.subId, 77);
    EXPECT_EQ(f.altarLevel, 2);
    EXPECT_EQ(f.allianceMask, 0x30);

    sent().clear();
    players[2].flags = PF_LOGGED_IN;
    // Player 2 is now the only one logged in, so sendAllPlayerData must produce exactly one
    // zacket, on link 2. The record of a player who is not logged in carries an empty address.
    p.flags = 0;
    sendAllPlayerData(p);
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].link, 2);
    ASSERT_TRUE(readPlayerData(sent()[0].bytes.data(), sent()[0].bytes.size(), f));
    EXPECT_STREQ(f.address, "");

    // Sending player data to everyone is reserved for the server; elsewhere the check on server is
    // reported.
    server = 0;
    sendAllPlayerData(p);
    EXPECT_TRUE(reported("server"));
}

TEST_F(PlayerMessagesTest, AllianceMaskOnTheServerActsOnlyForTheSendersPlayer)
{
    server = boss = 1;
    // Sets bit 0x400 in the mask. With the player's own bit 0x08 that makes the 0x408 expected
    // after the refused message.
    players[3].setCheater(true);
    std::vector<uint8_t> z(ALLIANCE_MASK_LENGTH);
    Zacket::initHeader(ZAllianceMask, ALLIANCE_MASK_LENGTH, 1, 0, z.data());
    z[4] = 3;
    z[5] = 0x20;  // allies with 5, and no cheater mark
    // Link 4 speaks for player 3, so nothing may change or be passed on.
    handleAllianceMask(4, z.data(), z.size());
    EXPECT_EQ(players[3].allianceMask, 0x408);
    EXPECT_TRUE(sent().empty());
    EXPECT_NE(traced().find("ERROR in handleAllianceMask"), std::string::npos);

    handleAllianceMask(3, z.data(), z.size());
    // The server merges the received mask with what a player cannot drop by message: 0x20 | own
    // bit 0x08 | cheater bit 0x400 = 0x428.
    EXPECT_EQ(players[3].allianceMask, 0x428);
    EXPECT_EQ(allianceMatrix[3][5], 1);
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].link, -1);
    // The broadcast carries the merged mask and not the one received, so clients learn the cheater
    // bit too.
    EXPECT_EQ(sent()[0].bytes[5] | (sent()[0].bytes[6] << 8), 0x428);

    // A client takes the mask as the server passed it on.
    server = boss = 0;
    z[4] = 6;
    handleAllianceMask(9, z.data(), z.size());
    // The mask bytes are still 0x20, and player 6's own bit 0x40 is added: 0x60.
    EXPECT_EQ(players[6].allianceMask, 0x60);

    // One byte short of the nine the message needs.
    z.resize(8);
    clearTrace();
    handleAllianceMask(9, z.data(), z.size());
    EXPECT_NE(traced().find("ERROR in handleAllianceMask"), std::string::npos);
}

TEST_F(PlayerMessagesTest, AllianceRequestConfirmAndBreak)
{
    strcpy(players[2].name, "Ann");
    strcpy(players[3].name, "Bob");
    // Player 3 becomes the local player, so a request from 2 to 3 is meant for this machine and
    // shows a page with the asker's name and id.
    setMyPlayerId(3, 1);
    std::vector<uint8_t> request = pair(ZAllianceRequest, 2, 3);
    handleAllianceRequested(9, request.data(), request.size());
    EXPECT_EQ(pages(), std::vector<std::string>({"AllianceRequested(Ann,2)"}));
    EXPECT_TRUE(sent().empty());

    pages().clear();
    // The ignore list works by subscriber, so player 2 needs one for this step. Both are undone
    // afterwards, so that the later steps are not affected.
    players[2].subId = 2002;
    ignoreChat(2002);
    handleAllianceRequested(9, request.data(), request.size());
    clearChatIgnoreList();
    players[2].subId = 0;
    EXPECT_TRUE(pages().empty()) << "a player whose chat is ignored asks in vain";

    // On the boss a confirmation needs the other player's request: without
    // one it is dropped; after 3 asked 2, 2's confirmation sets both
    // directions and is passed on.
    server = boss = 1;
    inBattleMode = 1;
    // Recorded requests are dropped, so the first confirmation below has nothing to rest on.
    clearAllianceRequests();
    std::vector<uint8_t> confirm = pair(ZAllianceConfirm, 2, 3);
    clearTrace();
    handleAllianceComplete(2, confirm.data(), confirm.size());
    EXPECT_FALSE(players[2].isAlliedWith(3));
    EXPECT_FALSE(players[3].isAlliedWith(2));
    EXPECT_NE(traced().find("ERROR in handleAllianceComplete"), std::string::npos);
    // The direction of a request counts. A confirmation (2, 3) says that 2 agrees with 3, so it
    // needs the request (3, 2); the request (2, 3) does not serve.
    std::vector<uint8_t> wrongWay = pair(ZAllianceRequest, 2, 3);
    handleAllianceRequested(2, wrongWay.data(), wrongWay.size());  // 2 asked, 2 cannot confirm it
    handleAllianceComplete(2, confirm.data(), confirm.size());
    EXPECT_FALSE(players[2].isAlliedWith(3));
    std::vector<uint8_t> asked = pair(ZAllianceRequest, 3, 2);
    handleAllianceRequested(3, asked.data(), asked.size());
    // Emptied so that the page and the last message checked below come from the confirmation.
    sent().clear();
    pages().clear();
    handleAllianceComplete(2, confirm.data(), confirm.size());
    EXPECT_TRUE(players[2].isAlliedWith(3));
    EXPECT_TRUE(players[3].isAlliedWith(2));
    EXPECT_EQ(sent().back().link, -1);
    // The confirmation is broadcast byte for byte as it came in.
    EXPECT_EQ(sent().back().bytes, confirm);
    EXPECT_EQ(pages(), std::vector<std::string>({"AllianceComplete(Ann)"}));

    // Spoofed: player 4's link speaks for player 2.
    clearTrace();
    std::vector<uint8_t> spoofed = pair(ZAllianceBreak, 2, 3);
    handleAllianceBroken(4, spoofed.data(), spoofed.size());
    EXPECT_TRUE(players[2].isAlliedWith(3));
    EXPECT_NE(traced().find("ERROR in handleAllianceBroken"), std::string::npos);

    // The same bytes are accepted from player 2's own link, and one break ends the alliance in
    // both directions.
    handleAllianceBroken(2, spoofed.data(), spoofed.size());
    EXPECT_FALSE(players[2].isAlliedWith(3));
    EXPECT_FALSE(players[3].isAlliedWith(2));
    // The request was used up: a second confirmation is refused.
    handleAllianceComplete(2, confirm.data(), confirm.size());
    EXPECT_FALSE(players[2].isAlliedWith(3));

    // Third parties see a notice.
    server = boss = 0;
    notices().clear();
    // The local player is still 3 and no party to this alliance, so a notice takes the place of a
    // page.
    std::vector<uint8_t> other = pair(ZAllianceConfirm, 5, 6);
    handleAllianceComplete(9, other.data(), other.size());
    EXPECT_EQ(notices(), (std::vector<Notice>{{NOTICE_ALLIANCE_MADE, 5, 1, 6}}));

    // Ids run from 1 to 8; one case breaks the range in the first id and the other in the second.
    for (auto bad : {pair(ZAllianceConfirm, 0, 3), pair(ZAllianceConfirm, 2, 9)}) {
        clearTrace();
        handleAllianceComplete(9, bad.data(), bad.size());
        EXPECT_NE(traced().find("ERROR in handleAllianceComplete"), std::string::npos);
    }
}

TEST_F(PlayerMessagesTest, DrawWindowRestartsWithEveryOfferAndWithdrawalClearsAll)
{
    server = boss = 1;
    setMyPlayerId(1, 1);
    frameGameTime = 100.0;
    std::vector<uint8_t> offer = pair(ZDrawOffer, 2, 1);
    handleDrawOffer(2, offer.data(), offer.size());
    EXPECT_TRUE(players[2].flags & PF_DRAW_OFFERED);
    // The window is 20 seconds of game time: 100 + 20 = 120.
    EXPECT_DOUBLE_EQ(drawDeadline, 120.0);
    EXPECT_EQ(notices(), (std::vector<Notice>{{NOTICE_DRAW_OFFERED, 2, 1, 0}}));
    frameGameTime = 115.0;
    std::vector<uint8_t> second = pair(ZDrawOffer, 3, 1);
    handleDrawOffer(3, second.data(), second.size());
    // The second offer comes at 115, before the first window ends, and starts the window anew: 115
    // + 20 = 135, not 120.
    EXPECT_DOUBLE_EQ(drawDeadline, 135.0);

    // A player may not offer for another, nor close the window.
    clearTrace();
    handleDrawOffer(4, offer.data(), offer.size());
    // A draw message with player 0 withdraws every offer. It is the server's to send, so one from
    // player 4's link is dropped and player 3's offer stands.
    std::vector<uint8_t> withdraw = pair(ZDrawOffer, 0, 0);
    handleDrawOffer(4, withdraw.data(), withdraw.size());
    EXPECT_TRUE(players[3].flags & PF_DRAW_OFFERED);
    EXPECT_NE(traced().find("ERROR in handleDrawOffer"), std::string::npos);

    sent().clear();
    withdrawDrawOffers();
    for (int i = 1; i < 9; ++i)
        EXPECT_FALSE(players[i].flags & PF_DRAW_OFFERED);
    EXPECT_TRUE(pages().empty());  // the local player had not offered
    ASSERT_EQ(sent().size(), 1u);
    // The server tells the clients with the same (0, 0) message that was refused from a player's
    // link.
    EXPECT_EQ(sent()[0].bytes, withdraw);

    // A client whose player had offered is told.
    server = boss = 0;
    // The page appears only where the local player's own offer is cleared, so the flag has to be
    // set before the message arrives.
    players[1].flags |= PF_DRAW_OFFERED;
    handleDrawOffer(9, withdraw.data(), withdraw.size());
    EXPECT_EQ(pages(), std::vector<std::string>({"DrawNotAccepted"}));
    EXPECT_FALSE(players[1].flags & PF_DRAW_OFFERED);

    sent().clear();
    offerDraw();
    ASSERT_EQ(sent().size(), 1u);
    // A client does not open the window itself; it sends its offer to the game server.
    EXPECT_EQ(sent()[0].link, GAME_SERVER_ID);
    EXPECT_EQ(sent()[0].bytes, pair(ZDrawOffer, 1, 1));
}

TEST_F(PlayerMessagesTest, HandlersAreRegistered)
{
    registerPlayerZackets();
    EXPECT_EQ(zacketHandler(ZPlayerData), &handlePlayerData);
    EXPECT_EQ(zacketHandler(ZAllianceMask), &handleAllianceMask);
    EXPECT_EQ(zacketHandler(ZDrawOffer), &handleDrawOffer);
    EXPECT_EQ(zacketHandler(ZAllianceRequest), &handleAllianceRequested);
    EXPECT_EQ(zacketHandler(ZAllianceConfirm), &handleAllianceComplete);
    EXPECT_EQ(zacketHandler(ZAllianceBreak), &handleAllianceBroken);
}

TEST_F(PlayerMessagesTest, RandomBytesNeverReachBeyondTheZacket)
{
    using Handler = void (*)(int, const uint8_t*, size_t);
    const Handler handlers[] = {handlePlayerData,        handleAllianceMask,     handleDrawOffer,
                                handleAllianceRequested, handleAllianceComplete, handleAllianceBroken};
    // The fixed seed makes each run use the same bytes, so a failure can be repeated.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        // Only the top eight bits are used, because the low bits of such a generator repeat after
        // short periods.
        return seed >> 24;
    };
    for (int round = 0; round < 3000; ++round) {
        server = boss = round & 1;
        size_t size = next() % 96;
        // An exact-size heap copy, so that any read past the end is caught.
        std::vector<uint8_t> bytes(size);
        for (uint8_t& b : bytes)
            b = (uint8_t)next();
        // Purely random lengths would nearly always fail the first check. In half of the rounds
        // the length is made right, so that the handlers get to the later checks.
        if (size >= 4 && (round & 2)) {
            bytes[2] = (uint8_t)size;  // a length that agrees with the size
            bytes[3] = 0;
        }
        // Offset 51 holds the name length and the name starts at 59. For sizes 52 to 58 the
        // difference is negative and wraps in the byte: 52 - 59 becomes 249, a name far longer
        // than the zacket.
        if (size > 51 && (round & 4))
            bytes[51] = (uint8_t)(size - 59);
        uint8_t* copy = new uint8_t[size ? size : 1];
        if (size)
            memcpy(copy, bytes.data(), size);
        // Links from 0 to 11 include numbers beyond the player ids, which the handlers must bear
        // as well.
        handlers[round % 6]((int)(next() % 12), copy, size);
        delete[] copy;
    }
    // Whatever was accepted, the last byte of each name must still be zero, or the name could be
    // read past its end.
    for (int i = 0; i < MAX_PLAYERS; ++i)
        EXPECT_EQ(players[i].name[PLAYER_NAME_LEN - 1], 0);
}
