// Player references: resolution through the local player, the battle, the
// lobby and the contact list.
#include <cstring>

#include "core/PlayerRef.h"
#include "net/contacts.h"
#include "playerFixture.h"

namespace {
// Checks how PlayerRef::resolve and the lookups between name, subscriber, player id and address
// find a player. SetUp prepares the sources: the local player 1 with subscriber 500, the record of
// player 3 with subscriber 303, an empty contact list, and a lobby that lobbyPlayerAt serves from
// this list. The mode globals decide which sources are asked, so tests set them before a lookup.
std::vector<LobbyPlayerView>& lobby()
{
    static std::vector<LobbyPlayerView> list;
    return list;
}
}  // namespace

class PlayerRefTest : public PlayerTest {
protected:
    void SetUp() override
    {
        PlayerTest::SetUp();
        theContactList.zero();
        lobby().clear();
        // An index past the end gives false and leaves the output untouched.
        playerServices.lobbyPlayerAt = [](int i, LobbyPlayerView* out) {
            if (i >= (int)lobby().size())
                return false;
            *out = lobby()[i];
            return true;
        };
        setMyPlayerId(1, 1);
        mySubId = 500;
        strcpy(myName, "Me");
        strcpy(players[3].name, "Cleo");
        players[3].subId = 303;
    }
};

TEST_F(PlayerRefTest, LocalPlayerByNameInAnyCase)
{
    PlayerRef r(0);
    r.setName("mE");
    EXPECT_TRUE(r.resolve());
    EXPECT_EQ(r.playerId, 1);
    EXPECT_EQ(r.subId, 500);
    EXPECT_STREQ(r.name, "Me");
    EXPECT_EQ(r.address, localAddress);
    EXPECT_EQ(localAddress, 0x0100007F);
    EXPECT_EQ(r.mode, 0);
    EXPECT_EQ(addressOfSubscriber(500), localAddress);
    EXPECT_EQ(addressOfSubscriber(303), 0);
    char buffer[PLAYER_REF_NAME_LEN];
    EXPECT_STREQ(nameOfAddress(buffer, localAddress), "Me");
}

TEST_F(PlayerRefTest, BattlePlayerComesBackWithoutAnAddress)
{
    inBattleMode = 1;
    PlayerRef r(2);
    r.setName("CLEO");
    // A stale address is planted so that the 0 after resolve shows it was cleared.
    r.address = 0x05050505;
    EXPECT_TRUE(r.resolve());
    EXPECT_EQ(r.playerId, 3);
    EXPECT_EQ(r.subId, 303);
    EXPECT_EQ(r.address, 0);
    EXPECT_EQ(playerIdOfSubscriber(303), 3);
    EXPECT_EQ(subIdOfPlayer(3), 303);
    EXPECT_EQ(subIdOfName("cleo"), 303);
}

TEST_F(PlayerRefTest, ContactsLobbyAndStrangers)
{
    addContact(777, "Pen", 0);
    char buffer[PLAYER_REF_NAME_LEN];
    EXPECT_STREQ(nameOfSubscriber(buffer, 777), "Pen");
    EXPECT_EQ(playerIdOfSubscriber(777), 0);
    EXPECT_STREQ(nameOfPlayer(buffer, 6), "SOMEONE");
    EXPECT_EQ(subIdOfPlayer(6), 0);
    EXPECT_EQ(playerIdOfName("nobody"), 0);

    // In the lobby the battle records are skipped unless editing.
    inMetamapMode = 1;
    LobbyPlayerView v;
    v.flags = 1;
    v.subId = 303;
    // The key differs from player id 3, so the result tells which source answered: 17 the lobby, 3
    // the battle record.
    v.key = 17;
    v.name = "Cleo";
    lobby().push_back(v);
    EXPECT_EQ(playerIdOfName("Cleo"), 17);
    inEditorMode = 1;
    EXPECT_EQ(playerIdOfName("Cleo"), 3);
}

TEST_F(PlayerRefTest, LongNamesAreCutAndClearKeepsTheMode)
{
    PlayerRef r(2);
    r.setName("0123456789012345678901234567890123456789012345");
    // The 46 characters are cut to 39, and the terminating zero still follows them.
    EXPECT_EQ(strlen(r.name), 39u);
    r.playerId = 4;
    r.clear();
    EXPECT_EQ(r.playerId, 0);
    EXPECT_EQ(r.name[0], 0);
    EXPECT_EQ(r.mode, 2);
}
