#include <gtest/gtest.h>

#include "shell/ConfigInterface.h"
#include "shell/options.h"

TEST(Options, VolumeTable)
{
    const int table[][2] = {{0, 0}, {1, -4000}, {2, -2000}, {3, -1000}, {4, -500}, {5, 0}, {9, 0}, {-1, 0}};
    for (const auto& row : table)
        EXPECT_EQ(volumeOfLevel(row[0]), row[1]) << row[0];
}
