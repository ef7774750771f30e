// The generated data set holds what geysers, nuggets and gems rely on.
#include <gtest/gtest.h>

#include <cmath>

#include "core/VeltType.h"
#include "shell/trace.h"

extern void (*assertDialogHook)(const char* caption, const char* message, const char* report);

namespace {

struct GeyserData : ::testing::Test {
    static void SetUpTestSuite()
    {
        auto oldHook = assertDialogHook;
        int oldThrow = throwExceptionOnAssert;
        assertDialogHook = [](const char*, const char*, const char*) {};
        throwExceptionOnAssert = 0;
        loaded = loadTypesFrom(QM_BUILD_DIR "/d", false);
        assertDialogHook = oldHook;
        throwExceptionOnAssert = oldThrow;
    }
    static void TearDownTestSuite() { freeTypes(); }
    static bool loaded;
};
bool GeyserData::loaded = false;

}  // namespace

TEST_F(GeyserData, EveryNuggetCostDividesEveryGeyserAmount)
{
    ASSERT_TRUE(loaded);
    const VeltType& nugget = *getType(TYPE_NUGGET);
    const VeltType& geyser = *getType(TYPE_GEYSER);
    EXPECT_TRUE(nugget.genus & gNUGGET);
    EXPECT_TRUE(geyser.genus & gGEYSER);
    int cost = (int)std::trunc(nugget.cost);
    ASSERT_GT(cost, 0);
    // The battle options set 1000, 2000 or 3000; forts and missions use the
    // type's own amount.  Only an amount of exactly 0 removes a geyser.
    for (int amount : {1000, 2000, 3000, (int)geyser.cost}) {
        EXPECT_LE(amount, 0xFFFF) << "the amount lives in a 16-bit word";
        EXPECT_EQ(amount % cost, 0) << amount << " Vorm Power against a nugget of " << cost;
    }
}

TEST_F(GeyserData, GemsAndSpellsShareAFootprint)
{
    ASSERT_TRUE(loaded);
    const VeltType& buried = *getType(TYPE_BURIED);
    EXPECT_TRUE(buried.genus & gBURIED);
    int gemLevels = 0;
    for (int t = FIRST_WORLD_TYPE; t < NUM_TYPES; ++t) {
        const VeltType& v = *getType(t);
        if (!(v.genus & gBOMB))
            continue;
        SCOPED_TRACE(v.name);
        // A gem turns into its spell and back by changing its type.
        EXPECT_EQ(v.footX, buried.footX);
        EXPECT_EQ(v.footY, buried.footY);
        if (v.level + 1 >= 1 && v.level + 1 <= 4)
            ++gemLevels;
    }
    EXPECT_GT(gemLevels, 0) << "some spell must be able to lie in a gem";
    const VeltType& farm = *getType(TYPE_EDGE_FARM);
    EXPECT_TRUE(farm.typeFlags & TYPE_FLAG_MATCHFRAME);
    EXPECT_EQ(farm.numFrames, getType(TYPE_ISLE)->numFrames) << "edge farms keep the frame of their tile";
}
