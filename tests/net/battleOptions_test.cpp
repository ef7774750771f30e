// Battle options: defaults, texts, cycling, exclusions, the received record
// and what the game derives from it, and the technology set.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/Player.h"
#include "core/VeltType.h"
#include "game/zacketHandlers.h"
#include "net/battleOptions.h"
#include "net/state.h"
#include "net/zacket/zacket.h"
#include "shell/byteorder.h"
#include "world/Mana.h"

namespace {

class BattleOptionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetGlobalBattleOptions();
        clearBattleTechSet();
        savedRange = generatorRangeSq;
        if (typeTable) {
            savedGeyserCost = getType(TYPE_GEYSER)->cost;
            savedGeyserCostInt = geyserCostInt;
        }
    }
    void TearDown() override
    {
        resetGlobalBattleOptions();
        applyBattleOptions(nullptr, 0);
        clearBattleTechSet();
        generatorRangeSq = savedRange;
        if (typeTable) {
            getType(TYPE_GEYSER)->cost = savedGeyserCost;
            geyserCostInt = savedGeyserCostInt;
        }
        allocZacketTables();
        registerZacketTypes();
    }
    float savedRange = 0;
    float savedGeyserCost = 0;
    int savedGeyserCostInt = 0;
};

TEST_F(BattleOptionsTest, DefaultsAndTextsFollowTheRowTable)
{
    uint8_t record[BATTLE_OPTIONS_SIZE];
    memset(record, 0xEE, sizeof record);
    setDefaultBattleOptions(record);
    const char* expected[BATTLE_OPTION_ROWS] = {"4", "Fast", "Individual", "Normal", "25%", "No", "2000"};
    for (int row = 0; row < BATTLE_OPTION_ROWS; ++row)
        EXPECT_STREQ(battleOptionText(record, row), expected[row]) << row;
    EXPECT_EQ(record[BO_EXCLUDED_COUNT], 0);
    EXPECT_EQ(record[8], 0xEE) << "the excluded types past the count are left";
    EXPECT_STREQ(battleOptionTitle(BO_GENERATOR_RANGE), "Generator Range");
    EXPECT_EQ(vormPerGeyser(), 2000);
    EXPECT_EQ(killRewardPercent(), 25);
}

TEST_F(BattleOptionsTest, CyclingWrapsAfterTheHighestValue)
{
    uint8_t* r = globalBattleOptions;
    const char* seen[5];
    for (int i = 0; i < 5; ++i) {
        seen[i] = battleOptionText(r, BO_KILL_REWARD);
        cycleBattleOption(r, BO_KILL_REWARD);
    }
    EXPECT_STREQ(seen[0], "25%");
    EXPECT_STREQ(seen[2], "100%");
    EXPECT_STREQ(seen[3], "0%");
    EXPECT_STREQ(seen[4], "25%");
    cycleBattleOption(r, BO_BREAKABLE_ALLIANCES);
    cycleBattleOption(r, BO_BREAKABLE_ALLIANCES);
    EXPECT_STREQ(battleOptionText(r, BO_BREAKABLE_ALLIANCES), "No");
}

TEST_F(BattleOptionsTest, ExcludedTypesHoldEightInOrder)
{
    uint8_t* r = globalBattleOptions;
    for (int t = 100; t < 108; ++t)
        EXPECT_EQ(excludeType(r, t), 1);
    EXPECT_EQ(excludeType(r, 104), 1) << "already listed";
    EXPECT_EQ(excludeType(r, 120), 0) << "a ninth type";
    EXPECT_EQ(r[BO_EXCLUDED_COUNT], 8);
    EXPECT_EQ(isUnitExcluded(r, 120), 0);
    EXPECT_EQ(unexcludeType(r, 100), 1);
    EXPECT_EQ(unexcludeType(r, 100), 0);
    EXPECT_EQ(r[BO_EXCLUDED_COUNT], 7);
    EXPECT_EQ(r[8], 101);
    EXPECT_EQ(r[9], 102);
    EXPECT_EQ(isUnitExcluded(r, 107), 1);
    EXPECT_EQ(isUnitExcluded(r, 100), 0);
}

// A received record replaces the options it carries and no more than the
// record's 16 bytes, however long the sender made it.
TEST_F(BattleOptionsTest, ReceivedOptionsRoundTripAndStayInsideTheRecord)
{
    uint8_t sent[BATTLE_OPTIONS_SIZE];
    setDefaultBattleOptions(sent);
    cycleBattleOption(sent, BO_GENERATOR_RANGE);   // Long
    cycleBattleOption(sent, BO_VORM_PER_GEYSER);   // 3000
    cycleBattleOption(sent, BO_KILL_REWARD);       // 50%
    excludeType(sent, 101);
    excludeType(sent, 109);
    uint8_t z[Z_BATTLE_OPTIONS_HEADER + MAX_SENT_BATTLE_OPTIONS];
    int length = buildBattleOptionsZacket(3, sent, BATTLE_OPTIONS_SIZE, z);
    ASSERT_EQ(length, 23);
    handleBattleOptions(9, z, (size_t)length);
    EXPECT_EQ(memcmp(globalBattleOptions, sent, BATTLE_OPTIONS_SIZE), 0);
    EXPECT_FLOAT_EQ(generatorRange, 30.0f);
    EXPECT_FLOAT_EQ(generatorRangeSq, 900.0f);
    EXPECT_EQ(vormPerGeyser(), 3000);
    EXPECT_EQ(killRewardPercentage, 50);

    // Seven bytes change the options and keep the excluded list.
    uint8_t seven[7] = {0, 0, 1, 0, 3, 1, 0};
    length = buildBattleOptionsZacket(3, seven, 7, z);
    handleBattleOptions(9, z, (size_t)length);
    EXPECT_STREQ(battleOptionText(globalBattleOptions, BO_GENERATOR_RANGE), "Short");
    EXPECT_FLOAT_EQ(generatorRangeSq, 196.0f);
    EXPECT_EQ(killRewardPercentage, 100);
    EXPECT_EQ(isUnitExcluded(globalBattleOptions, 109), 1);

    // A lobby's 160 bytes: the battle takes its first 16, the sender sends
    // no more than 160.
    std::vector<uint8_t> lobby(200, 0);
    lobby[BO_EXCLUDED_COUNT] = 1;
    lobby[8] = 77;
    for (size_t i = 16; i < lobby.size(); ++i)
        lobby[i] = 0xAB;
    length = buildBattleOptionsZacket(3, lobby.data(), (int)lobby.size(), z);
    EXPECT_EQ(length, Z_BATTLE_OPTIONS_HEADER + MAX_SENT_BATTLE_OPTIONS);
    EXPECT_EQ(get16(z + 5), (uint32_t)MAX_SENT_BATTLE_OPTIONS);
    handleBattleOptions(9, z, (size_t)length);
    EXPECT_EQ(isUnitExcluded(globalBattleOptions, 77), 1);
    EXPECT_EQ(globalBattleOptions[15], 0);

    // A record whose values are out of range reads as the first value.
    uint8_t wild[BATTLE_OPTIONS_SIZE];
    memset(wild, 0xFF, sizeof wild);
    applyBattleOptions(wild, BATTLE_OPTIONS_SIZE);
    EXPECT_STREQ(battleOptionText(globalBattleOptions, BO_KILL_REWARD), "0%");
    EXPECT_EQ(globalBattleOptions[BO_EXCLUDED_COUNT], MAX_EXCLUDED_TYPES);
}

TEST_F(BattleOptionsTest, ATruncatedOptionsZacketChangesNothing)
{
    uint8_t z[Z_BATTLE_OPTIONS_HEADER + 16];
    uint8_t data[16] = {0, 0, 0, 0, 0, 0, 0, 0};
    int length = buildBattleOptionsZacket(1, data, 16, z);
    handleBattleOptions(9, z, (size_t)length - 1);
    EXPECT_EQ(globalBattleOptions[BO_BRIDGE_SLOTS], 1);
}

TEST_F(BattleOptionsTest, TheTechnologySetKeepsDistinctTypesInArrivalOrder)
{
    const uint8_t first[] = {101, 102, 101, 0, 105};
    addBattleTechs(first, sizeof first);
    const uint8_t second[] = {102, 103};
    addBattleTechs(second, sizeof second);
    EXPECT_STREQ((const char*)battleTechSet, "\x65\x66\x67");
    clearBattleTechSet();
    EXPECT_EQ(battleTechSet[0], 0);
    // The zacket: a length byte and the types.
    uint8_t z[8];
    Zacket::initHeader(ZBattleTechs, 8, 1, 0, z);
    z[4] = 3;
    z[5] = 110;
    z[6] = 111;
    z[7] = 110;
    handleBattleTechs(9, z, sizeof z);
    EXPECT_STREQ((const char*)battleTechSet, "\x6e\x6f");
}

// The count byte of a ZBattleTechs names how many types follow: no more are
// taken than it names, and a count beyond the zacket's end takes none. The
// byte after the zacket's end holds a type, so that reading it shows.
TEST_F(BattleOptionsTest, TheTechnologyCountIsBoundByTheZacket)
{
    struct Case {
        int count, typesSent;
        const char* expected;  // the set afterwards; nullptr: dropped
    } cases[] = {
        {3, 3, "\x6e\x6f\x70"},
        {2, 3, "\x6e\x6f"},
        {0, 2, ""},
        {4, 3, nullptr},
        {1, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        clearBattleTechSet();
        size_t size = 5 + (size_t)c.typesSent;
        std::vector<uint8_t> buffer(size + 1, 0);
        Zacket::initHeader(ZBattleTechs, (int)size, 1, 0, buffer.data());
        buffer[4] = (uint8_t)c.count;
        for (int i = 0; i < c.typesSent; ++i)
            buffer[5 + i] = (uint8_t)(110 + i);
        buffer[size] = 120;  // past the end
        handleBattleTechs(9, buffer.data(), size);
        EXPECT_STREQ((const char*)battleTechSet, c.expected ? c.expected : "");
    }
    // Every type number once fills the set; its end stays a zero.
    clearBattleTechSet();
    std::vector<uint8_t> all;
    for (int t = 1; t < 256; ++t)
        all.push_back((uint8_t)t);
    addBattleTechs(all.data(), (int)all.size());
    addBattleTechs(all.data(), (int)all.size());
    EXPECT_EQ(strnlen((const char*)battleTechSet, BATTLE_TECH_SET_SIZE), (size_t)BATTLE_TECH_SET_SIZE - 1);
    EXPECT_EQ(battleTechSet[1], 2);
    EXPECT_EQ(battleTechSet[BATTLE_TECH_SET_SIZE - 1], 0);
}

}  // namespace
