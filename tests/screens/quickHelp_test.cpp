// The Quick Help window: topics picked out of the help file, the history
// that "Back" walks and the return to the page that was open, piece types
// with their information block, and the piece list written as a page.
#include <algorithm>
#include <fstream>
#include <string>

#include "core/VeltType.h"
#include "gumps/Link.h"
#include "shell/BaseFile.h"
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
        return w ? w->shownMarkup : std::string();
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

TEST_F(QuickHelpTest, BackWalksTheHistoryAndThenReturnsToThePage)
{
    QuickHelpGump* w = showQuickHelp("F1Help", 1);
    ASSERT_NE(w, nullptr);
    // As the window opened over a page keeps it.
    setQuickHelpTopic(Cmd::Tell, "Info");
    showQuickHelp("F1Help", 1);
    EXPECT_EQ(helpHistorySize(), 1) << "the same topic again is not pushed";
    showQuickHelp("keysHelp", 1);
    EXPECT_EQ(helpHistorySize(), 2);
    w->handleEvent(Cmd::ButtonPress, w->backButton->serial, 0);
    EXPECT_EQ(window(), w);
    EXPECT_NE(shown().find("Press keys."), std::string::npos) << shown();
    drain();
    // The last entry: the window closes and the page is told again.
    w->handleEvent(Cmd::ButtonPress, w->backButton->serial, 0);
    EXPECT_TRUE(w->isDead());
    std::vector<InputEvent> posted = drain();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].code, Cmd::Tell);
    EXPECT_STREQ(commandText(posted[0].param2), "Info");
    Gump::flushKillList();
    EXPECT_EQ(helpHistorySize(), 0);
}

TEST_F(QuickHelpTest, AMissingTopicOrFileShowsThatThereIsNoHelp)
{
    showQuickHelp("noSuchTopic", 1);
    EXPECT_NE(shown().find("No help information available"), std::string::npos) << shown();
    closeWindow();
    theConfiguration.set("Quick Help Spec", (dir.path + "/missing.htm").c_str());
    forgetHelpFile();
    TraceCapture trace;
    showQuickHelp("F1Help", 1);
    EXPECT_NE(shown().find("No help information available"), std::string::npos);
    EXPECT_NE(trace.text().find("Failed to load help file"), std::string::npos);
}

TEST_F(QuickHelpTest, AHelpCommandWithANumberThatIsNoTextOpensNothing)
{
    // A number above 255 is never read as an address.
    TraceCapture trace;
    InputEvent e;
    e.code = Cmd::ForceHelp;
    e.param2 = 0x7000;
    dispatchCommand(e);
    EXPECT_EQ(window(), nullptr);
    EXPECT_NE(trace.text().find("ERROR in commandHelp"), std::string::npos);
}

// With the data set's types and help file: a piece type's topic shows its
// information block, and the piece list is a page with one paragraph per
// type that has a genus.
class PieceHelpTest : public QuickHelpTest {
protected:
    void SetUp() override
    {
        QuickHelpTest::SetUp();
        // The data set's types in place of the fixture's empty table.
        freeTypes();
        loaded = loadTypesFrom(QM_BUILD_DIR "/d", false);
        theConfiguration.set("Quick Help Spec", QM_BUILD_DIR "/d/help.htm");
        forgetHelpFile();
        savedBase1 = getBasePath();
        setBasePath1(dir.path.c_str());
    }
    void TearDown() override
    {
        closeWindow();
        setBasePath1(savedBase1.c_str());
        // The fixture's own empty table again, as it made it.
        freeTypes();
        initEmptyTypeTable();
        QuickHelpTest::TearDown();
    }
    bool loaded = false;
    std::string savedBase1;
};

TEST_F(PieceHelpTest, APieceTypeShowsItsInformation)
{
    ASSERT_TRUE(loaded);
    int archer = TYPE_SUN_ARCHER;
    InputEvent e;
    e.code = Cmd::ForceHelp;
    e.param2 = archer;
    dispatchCommand(e);
    QuickHelpGump* w = window();
    ASSERT_NE(w, nullptr);
    const VeltType* t = getType(archer);
    EXPECT_NE(w->infoMarkup.find(std::string("<h2>") + t->getDescription() + "</h2>"), std::string::npos)
        << w->infoMarkup;
    EXPECT_NE(w->infoMarkup.find("Cost in Vorm Power: <c>" + std::to_string((int)t->cost) + "</c>"), std::string::npos)
        << w->infoMarkup;
    // A topic text ending in "Type" finds its type the same way.
    closeWindow();
    showQuickHelp((std::string(getType(archer)->name) + "Type").c_str(), 1);
    ASSERT_NE(window(), nullptr);
    EXPECT_FALSE(window()->infoMarkup.empty());
}

// A small parser of the page, as lenient as an HTML parser: an end tag
// that closes nothing open is passed over (the end of each topic's anchor);
// every element opened closes in order, and each paragraph mark ends one
// type's part.
TEST_F(PieceHelpTest, ThePieceListIsAPageWithAParagraphPerType)
{
    ASSERT_TRUE(loaded);
    writeTellFile(defaultPages() + "pieceDump = \"Written.\"\r\n");
    InputEvent e;
    e.code = Cmd::CreateHelpList;
    dispatchCommand(e);
    Gump::flushKillList();
    EXPECT_EQ(window(), nullptr);
    std::string page = dir.read("QuellmarPieceList.html");
    ASSERT_FALSE(page.empty());
    int withGenus = 0;
    for (int t = 0; t < NUM_TYPES; ++t)
        withGenus += typeTable[t].genus != 0;
    std::vector<std::string> open;
    int paragraphs = 0, headings = 0;
    bool balanced = true;
    for (size_t i = page.find('<'); i != std::string::npos; i = page.find('<', i + 1)) {
        size_t end = page.find('>', i);
        ASSERT_NE(end, std::string::npos);
        std::string tag = page.substr(i + 1, end - i - 1);
        bool closing = !tag.empty() && tag[0] == '/';
        std::string name = tag.substr(closing ? 1 : 0, tag.find_first_of(" /", closing ? 1 : 0) - (closing ? 1 : 0));
        if (name == "p")
            ++paragraphs;
        if (name == "h2" && !closing)
            ++headings;
        if (name == "br" || name == "p" || name == "info")
            continue;
        if (!closing)
            open.push_back(name);
        else if (!open.empty() && open.back() == name)
            open.pop_back();
        else if (std::find(open.begin(), open.end(), name) != open.end())
            balanced = false;  // closes an outer element over an open inner one
    }
    EXPECT_TRUE(balanced);
    EXPECT_TRUE(open.empty());
    EXPECT_EQ(page.rfind("<html>", 0), 0u);
    EXPECT_EQ(paragraphs, withGenus);
    EXPECT_EQ(headings, withGenus) << "one information block per type";
    EXPECT_STREQ(lastPageName(), "pieceDump");
}
