#include <gtest/gtest.h>

#include "screens/commandTable.h"

TEST(CommandTable, NumbersThatPagesAndWidgetsRelyOn)
{
    const struct {
        const char* name;
        uint32_t number;
    } cases[] = {
        {"QuitApp", 2},          {"CreateDynamicChildMenu", 13}, {"ButtonRightPress", 18},
        {"ForceHelp", 23},       {"ChangeFontFace", 27},         {"STGTextLeftClicked", 37},
        {"STGTextRightClicked", 38}, {"ButtonPress", 44},        {"SGChangeRequest", 46},
        {"ButtonRepeat", 47},    {"SGValChanged", 54},           {"EGReturn", 56},
        {"CursorOver", 59},      {"SetButtonState", 112},        {"SetLanguage", 165},
        {"LanguageChanged", 166}, {"MenuJustClosed", 190},       {"EGModify", 191},
    };
    for (const auto& c : cases)
        EXPECT_EQ(findCommandId(c.name), (int64_t)((uint32_t)EVENT_COMMAND | c.number)) << c.name;
}

TEST(CommandTable, LookupRules)
{
    EXPECT_EQ(findCommandId("inactive"), -1);
    EXPECT_EQ(findCommandId("quitapp"), -1);  // case counts
    EXPECT_EQ(findCommandId("NoSuchCommand"), -1);
    EXPECT_EQ(findCommandId(nullptr), -1);
    // Squid-aimed commands carry their bit.
    EXPECT_EQ(findCommandId("DestroyPiece"), (int64_t)Cmd::DestroyPiece);
    EXPECT_TRUE(Cmd::DestroyPiece & EVENT_SQUID_COMMAND);
    EXPECT_FALSE(Cmd::QuitApp & EVENT_SQUID_COMMAND);
    int count = 0;
    while (commandTable[count].name)
        ++count;
    EXPECT_EQ(count, COMMAND_TABLE_SIZE);
    EXPECT_STREQ(commandTable[COMMAND_TABLE_SIZE - 1].name, "ChalJoinBattleNoWarning");
}
