/*
 * Checks that an integer setting reads back as it was stored.
 */
#include <gtest/gtest.h>

#include "shell/ConfigInterface.h"

TEST(ConfigAccessors, SetThenRead)
{
    configSetInt("smokeKey", 42);
    EXPECT_EQ(configInt("smokeKey"), 42);
}
