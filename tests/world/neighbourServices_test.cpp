/*
 * Checks small services by direct calls, without a fixture: the letter-to-element table, sound pan
 * and volume, the packet header and the per-type lookups. Several results come from globals, so
 * the letter table is built and the play area set before they are read.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "net/zacket/zacket.h"
#include "screens/ubergump.h"
#include "world/Mana.h"

TEST(ManaLetters, ElementOfEveryCharacter)
{
    initManaLetters();
    // An entry of 0 does not prove a wind letter: 'Z', 'a' and '~' read 0 as well, while '.', '?'
    // and 'A' read 4.
    const struct {
        char c;
        int element;
    } cases[] = {{'w', 0}, {'W', 0}, {'r', 1}, {'R', 1}, {'t', 2}, {'T', 2}, {'s', 3}, {'S', 3},
                 {'.', 4}, {'?', 4}, {'>', 4}, {'A', 4}, {'0', 4}, {'Y', 4}, {'Z', 0}, {'a', 0},
                 {'x', 0}, {'~', 0}};
    for (const auto& c : cases)
        EXPECT_EQ(elementOfLetter[(unsigned char)c.c], c.element) << c.c;
    EXPECT_EQ(elementOfLetter[0], 4);
    EXPECT_EQ(elementOfLetter[200], 0);
}

TEST(SoundPosition, PanAndVolumeAcrossThePlayArea)
{
    playAreaRect = {0, 0, 640, 480, 0, 0, 640, 480};
    swapLeftRightSpeakers = 0;
    EXPECT_EQ(soundPanFor(320, 240), 0);
    EXPECT_EQ(soundPanFor(0, 240), -10000);
    EXPECT_EQ(soundPanFor(640, 240), 10000);
    // Pan grows with the square of the offset from the centre: 160 of 320 is one half, squared
    // 1/4, so 2500 of 10000.
    EXPECT_EQ(soundPanFor(480, 0), 2500);  // dx = h/2: a quarter of full pan
    EXPECT_EQ(soundPanFor(2000, 0), 10000);  // clamped
    swapLeftRightSpeakers = 1;
    EXPECT_EQ(soundPanFor(480, 0), -2500);
    swapLeftRightSpeakers = 0;

    EXPECT_EQ(soundVolumeFor(320, 240), 0);
    EXPECT_EQ(soundVolumeFor(640, 240), -1000);
    // Four half-widths must hit the floor; a linear loss of 1000 per half-width would stop at
    // -4000.
    EXPECT_EQ(soundVolumeFor(320 + 320 * 4, 240), -10000);  // clamped at silence
}

TEST(ZacketHeader, FillAndLayout)
{
    uint8_t buf[8];
    memset(buf, 0, sizeof buf);
    Zacket::initHeader(44, 0x1234, 0x85, 8, buf);
    EXPECT_EQ(buf[0], 0x05);  // version & 0x7F
    EXPECT_EQ(buf[1], 44);
    EXPECT_EQ(buf[2], 0x34);
    EXPECT_EQ(buf[3], 0x12);
    for (int i = 4; i < 8; ++i)
        EXPECT_EQ(buf[i], 0xFF);
    // The 2 passed where the first call gave 0x1234 reads back as 4, and buf[4] still holds that
    // call's 0xFF.
    Zacket::initHeader(46, 2, 1, 0, buf);
    EXPECT_EQ(Zacket::length(buf), 4);  // never shorter than the header
    EXPECT_EQ(buf[4], 0xFF);            // nothing beyond the header was touched
}

#include "core/VeltType.h"
#include "shell/random.h"
#include "world/worldServices.h"

TEST(WorldServices, TerritoryDefaultsAndTypeTables)
{
    Terr t;
    // Bits 4 and 8 start set so the test can see setDefault clear them, set 1 and 2, and keep
    // 0x30.
    t.bytes[1] = 4 | 8 | 0x30;
    t.bytes[0] = 0xC0;
    t.setDefault(37);
    EXPECT_EQ(t.shape(), 37);
    EXPECT_EQ(t.bytes[0] & 0xC0, 0xC0);  // the 2-bit field stays
    EXPECT_EQ(t.bytes[1], 1 | 2 | 0x30);
    EXPECT_GE(t.bytes[3], 1);
    EXPECT_LE(t.bytes[3], 254);

    EXPECT_EQ(batteryTypeOfElement(0), TYPE_WIND_BATTERY);
    EXPECT_EQ(batteryTypeOfElement(1), TYPE_RAIN_BATTERY);
    EXPECT_EQ(batteryTypeOfElement(2), TYPE_THUNDER_BATTERY);
    EXPECT_EQ(batteryTypeOfElement(3), TYPE_WIND_BATTERY);  // sun wraps to wind
    for (int type : {TYPE_RAIN_CANNON, TYPE_THUNDER_CANNON, TYPE_WIND_ARCHER, TYPE_WIND_BLOCKER})
        EXPECT_TRUE(isTwoCellCanonType(type)) << type;
    EXPECT_FALSE(isTwoCellCanonType(TYPE_SUN_CANNON));
    EXPECT_FALSE(isTypeAllowed(0));
    // Nothing here sets the allowed flags, so this relies on their state on entry.
    EXPECT_TRUE(isTypeAllowed(170));
    EXPECT_FALSE(isTypeAllowed(171));
    EXPECT_EQ(cellsConnect(0, 7, 2), 0);
    EXPECT_EQ(cellsConnect(7, 7, 2), 1);
}
