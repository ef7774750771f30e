/*
 * Checks that command names resolve to the event codes posted for them. Two tests ask
 * findCommandId and read commandTable directly; the last one feeds strings to runCommandString and
 * takes the results back off the global inputQueue. That queue and traceStream are shared with
 * other code, so the last test empties the one first and puts the other back.
 */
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
    // The int64_t keeps a full 32-bit code apart from the -1 of a failed lookup. QuitApp, for
    // example, must give EVENT_COMMAND | 2.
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
    // An entry with a null name ends the table, and COMMAND_TABLE_SIZE does not count it.
    while (commandTable[count].name)
        ++count;
    EXPECT_EQ(count, COMMAND_TABLE_SIZE);
    EXPECT_STREQ(commandTable[COMMAND_TABLE_SIZE - 1].name, "ChalJoinBattleNoWarning");
}

#include <cstdio>

#include "shell/trace.h"

TEST(CommandTable, InlineCommandsPostTheirParameter)
{
    inputQueue.clear();
    // With '#' the parameter is posted as a number; without it, as text that commandStringText
    // reads back. Either way param1 and param2 are equal.
    runCommandString("#JoinTestBattle;42>");
    runCommandString("Tell;HelpPage>");
    ASSERT_EQ(inputQueue.count(), 2);
    InputEvent e = nextInputEvent(0);
    EXPECT_EQ(e.code, (uint32_t)EVENT_COMMAND | CMDN_JoinTestBattle);
    EXPECT_EQ(e.param1, 42);
    EXPECT_EQ(e.param2, 42);
    e = nextInputEvent(0);
    EXPECT_EQ(e.code, (uint32_t)EVENT_COMMAND | CMDN_Tell);
    EXPECT_STREQ(commandStringText(e.param1), "HelpPage");
    EXPECT_EQ(e.param1, e.param2);

    // An unknown name is traced and posts nothing.
    FILE* captured = tmpfile();
    FILE* old = traceStream;
    traceStream = captured;
    runCommandString("#NoSuchThing;1>");
    // Restored before the first check, since a failing ASSERT returns from the test at once.
    traceStream = old;
    EXPECT_TRUE(inputQueue.isEmpty());
    rewind(captured);
    char line[200] = "";
    ASSERT_NE(fgets(line, sizeof line, captured), nullptr);
    EXPECT_STREQ(line, "ERROR: Command \"NoSuchThing\" not found.\n");
    fclose(captured);
}
