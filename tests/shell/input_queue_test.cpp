/*
 * Checks how many events the input queue holds, how it rewrites key codes on reading, and what
 * remains of a command's number and parameters after a trip through the shared global queue.
 */
#include <gtest/gtest.h>

#include "shell/InputQueue.h"

namespace {

TEST(InputQueue, HoldsThirtyNineAndLosesTheNewest)
{
    InputQueue q;
    // 41 events go in: 1 to 39 come back in order, 40 and 41 are dropped.
    for (int i = 1; i <= 41; ++i)
        q.append((uint32_t)i, i, -i);
    EXPECT_EQ(q.count(), 39);
    for (int i = 1; i <= 39; ++i) {
        InputEvent e = q.next(false);
        ASSERT_EQ(e.code, (uint32_t)i);
        EXPECT_EQ(e.param1, i);
        EXPECT_EQ(e.getParam2(), -i);
    }
    EXPECT_TRUE(q.isEmpty());
    InputEvent empty = q.next(false);
    EXPECT_EQ(empty.code, 0u);
    EXPECT_EQ(empty.param1, 0);
    // After wrapping, the queue works on.
    q.append(5, 0, 0);
    EXPECT_EQ(q.next(false).code, 5u);
}

TEST(InputQueue, DeleteCharacterAndPressesOnly)
{
    InputQueue q;
    // Code 127 comes back as 8 with EVENT_CTRL added and its shift kept.
    q.append(127 | EVENT_SHIFT, 1, 2);
    q.append(0x740000u | EVENT_RELEASE, 0, 0);
    q.append(0x740000u, 0, 0);
    EXPECT_EQ(q.next(true).code, EVENT_SHIFT | EVENT_CTRL | 8);
    EXPECT_EQ(q.next(true).code, 0u);  // the release is consumed
    EXPECT_EQ(q.next(true).code, 0x740000u);
    EXPECT_TRUE(q.isEmpty());
}

TEST(InputQueue, CommandsKeepNumberAndSquidBit)
{
    inputQueue.clear();
    int payload = 0;
    // The number is cut to its low 16 bits, 0x12345678 to 0x5678. Bit 24 is clear there but set in
    // 0x1000042, and only that command gains EVENT_SQUID_COMMAND.
    postCommand(0x12345678u, 7, (intptr_t)&payload);
    postCommand(0x1000042u, 0, 9000);
    InputEvent a = nextInputEvent(0);
    EXPECT_EQ(a.code, 0x5678u | EVENT_COMMAND);
    EXPECT_EQ(a.param1, 7);
    EXPECT_EQ(reinterpret_cast<int*>(a.param2), &payload);
    EXPECT_EQ(nextInputEvent(0).code, 0x42u | EVENT_SQUID_COMMAND | EVENT_COMMAND);
}

}  // namespace
