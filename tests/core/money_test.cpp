// Money: the amounts a player file load sets, the money log and the filler.
#include <cstring>

#include "core/money.h"
#include "playerFixture.h"

// Starts each case with no money and nothing logged, since the log compares the two arrays. Slot 0
// is cleared too, though the players are 1 to 8.
class MoneyTest : public PlayerTest {
protected:
    void SetUp() override
    {
        PlayerTest::SetUp();
        for (int i = 0; i < 9; ++i) {
            money[i] = 0;
            lastLoggedMoney[i] = 0;
        }
    }
    // The rules read four bytes; given only two, they report the overrun checked at the end of the
    // battle test.
    const uint8_t section[4] = {0, 0, 0x80, 0x3F};
};

TEST_F(MoneyTest, FortLoadGivesTheLocalPlayerUnlimitedMoney)
{
    inFortMode = 1;
    setMyPlayerId(1, 1);
    setMoney(2, 5.0f);
    applyMoneyRules(section, sizeof section);
    EXPECT_EQ(getMoney(1), UNLIMITED_MONEY);
    EXPECT_EQ(getMoney(1), 194162.0f);
    EXPECT_EQ(getMoney(2), 5.0f);
}

TEST_F(MoneyTest, BattleLoadGivesHumansTheStartAmountUnlessResumed)
{
    inBattleMode = 1;
    setMyPlayerId(2, 1);
    // Player 5 is a computer player and must keep its 77 while all the others get 6500.
    players[5].flags = PF_IS_AI;
    setMoney(5, 77.0f);
    applyMoneyRules(section, sizeof section);
    for (int i = 1; i < 9; ++i)
        EXPECT_EQ(getMoney(i), i == 5 ? 77.0f : 6500.0f) << i;
    // One refresh serves the whole load, not one per player.
    EXPECT_EQ(refreshes(), 1);

    setMoney(2, 10.0f);
    battleResumed = 1;
    applyMoneyRules(section, sizeof section);
    EXPECT_EQ(getMoney(2), 10.0f);

    battleResumed = 0;
    // Battle mode is still on here, so this shows that the editor's unlimited money wins over the
    // start amount.
    inEditorMode = 1;
    applyMoneyRules(section, sizeof section);
    EXPECT_EQ(getMoney(3), UNLIMITED_MONEY);

    // With no mode set, a load leaves the amounts alone.
    inBattleMode = inEditorMode = 0;
    setMoney(3, 1.0f);
    applyMoneyRules(section, sizeof section);
    EXPECT_EQ(getMoney(3), 1.0f);

    clearTrace();
    applyMoneyRules(section, 2);
    EXPECT_TRUE(reported("pos<=end"));
}

TEST_F(MoneyTest, LogTracesOnlyChangesAndFractionsEveryTime)
{
    strcpy(players[1].name, "Ann");
    players[1].flags = PF_EVER_LOGGED_IN;
    strcpy(players[2].name, "Bob");  // never logged in: not listed
    setMoney(1, 100.0f);
    setMoney(2, 50.0f);
    clearTrace();
    logMoneyChanges();
    EXPECT_EQ(traced(), "Ann: 100 \n");
    clearTrace();
    logMoneyChanges();
    EXPECT_EQ(traced(), "");
    // The trace cuts 10.5 to 10 and repeats it on every step, whereas the whole amount 100 was
    // traced once.
    setMoney(1, 10.5f);
    for (int i = 0; i < 2; ++i) {
        clearTrace();
        moneyLogStep();
        EXPECT_EQ(traced(), "Ann: 10 \n");
    }
}

TEST_F(MoneyTest, FillerIsFourBytesBetween333And1342)
{
    for (int i = 0; i < 200; ++i) {
        uint8_t out[8];
        ASSERT_EQ(writeMoneyFiller(out, sizeof out), 4);
        // Puts the little-endian bytes together by hand, so the host's byte order does not matter.
        // The last byte is cast first because shifting a value of 128 or more into the top bit
        // would overflow a signed int.
        uint32_t bits = out[0] | (out[1] << 8) | (out[2] << 16) | ((uint32_t)out[3] << 24);
        float v;
        memcpy(&v, &bits, 4);
        EXPECT_GE(v, 333.0f);
        EXPECT_LE(v, 1342.0f);
        EXPECT_EQ(v, (float)(int)v);
    }
    // Three bytes cannot hold the float, so the length returned is 0 and the stream's own
    // assertion is reported.
    uint8_t small[3];
    EXPECT_EQ(writeMoneyFiller(small, sizeof small), 0);
    EXPECT_TRUE(reported("pos+length <= alloc"));
}
