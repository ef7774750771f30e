// The Quick Help window: topics picked out of the help file, the history
// that "Back" walks and the return to the page that was open, piece types
// with their information block, and the piece list written as a page.
#include <fstream>
#include <string>

#include "core/VeltType.h"
#include "gumps/Link.h"
#include "screens/commands.h"
#include "screens/quickHelp.h"
#include "tests/screens/pageFixture.h"

namespace {

const char* const HELP_FILE =
    "<html>\n"
    "<a name=\"F1Help\"><h3>Quick Help</h3>Press keys. See <a href=\"introHelp\">your fort</a>.\n"
    "</a>\n"
    "<a name=\"introHelp\"><h3>Your fort</h3>Build pieces.\n"
    "</a>\n"
    "<a name=\"keysHelp\">Esc opens the menu bar.\n"
    "</a>\n"
    "</html>\n";

class QuickHelpTest : public PageTest {
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        dir.write("help.htm", HELP_FILE);
        theConfiguration.appendText(("Quick Help Spec = \"" + dir.path + "/help.htm\"").c_str());
        forgetHelpFile();
        clearHelpHistory();
        inBattleMode = inMetamapMode = 0;
    }
    void TearDown() override
    {
        closeWindow();
        forgetHelpFile();
        PageTest::TearDown();
    }
    QuickHelpGump* window()
    {
        Gump* g = quickHelpSerial ? Gump::bySerial(quickHelpSerial) : nullptr;
        return g && !g->isDead() ? dynamic_cast<QuickHelpGump*>(g) : nullptr;
    }
    void closeWindow()
    {
        if (QuickHelpGump* w = window())
            w->kill();
        Gump::flushKillList();
    }
    // The topic's text as the window shows it (the mark-up it was given).
    std::string shown()
    {
        QuickHelpGump* w = window();
        return w && w->topicText ? std::string(w->topicText->markup) : std::string();
    }
};

}  // namespace

TEST_F(QuickHelpTest, ATopicRunsFromItsAnchorToTheClosingTagAtALineStart)
{
    QuickHelpGump* w = showQuickHelp("F1Help", 1);
    ASSERT_NE(w, nullptr);
    std::string text = shown();
    EXPECT_NE(text.find("Quick Help"), std::string::npos) << text;
    EXPECT_NE(text.find("Press keys."), std::string::npos) << text;
    EXPECT_EQ(text.find("Build pieces"), std::string::npos) << "the next topic is not shown: " << text;
    EXPECT_EQ(text.rfind("~5~w", 0), 0u) << text;
    // The link of the topic opens the other one in the same window.
    ASSERT_NE(w->topicText->linkTarget(1), nullptr);
    EXPECT_STREQ(w->topicText->linkTarget(1), "introHelp");
    EXPECT_EQ(openLink("introHelp"), LINK_HELP);
    EXPECT_EQ(window(), w);
    EXPECT_NE(shown().find("Build pieces"), std::string::npos) << shown();
    EXPECT_EQ(helpHistorySize(), 2);
}
