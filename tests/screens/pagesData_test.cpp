// Every page the game's code names is in the data set and opens cleanly.
#include <dirent.h>

#include <fstream>
#include <regex>
#include <set>

#include "tests/screens/pageFixture.h"

namespace {

// The page names in one source file: the first text of a call that shows or
// sends a page, and the texts a page name is formatted from ("Name(%s,%d)").
void collectPageNames(const std::string& path, std::set<std::string>& names)
{
    std::ifstream in(path);
    static const std::regex call(
        R"re((?:\btell|playerTell|tellQuiet|tellHtmlPage|sendTell|sendTellToOthers|tellFormatted|tellNamingPlayer|tellNaming|\.tell)\s*\(\s*(?:[A-Za-z_][A-Za-z_0-9]*\s*,\s*)?"([A-Za-z][A-Za-z0-9_.]*)(\([^"]*\))?")re");
    static const std::regex command(R"re(Cmd::Tell\s*,\s*keepCommandString\(\s*"([A-Za-z][A-Za-z0-9_.]*)")re");
    static const std::regex formatted(R"re("([A-Z][A-Za-z0-9]*)\(%[sd](,%[sd])*\)")re");
    std::string line;
    while (std::getline(in, line)) {
        // Only lines that can hold one (the patterns are slow on long files).
        if (line.find("ell") == std::string::npos && line.find("(%") == std::string::npos)
            continue;
        for (const std::regex* re : {&call, &command, &formatted})
            for (auto it = std::sregex_iterator(line.begin(), line.end(), *re); it != std::sregex_iterator(); ++it)
                names.insert((*it)[1]);
    }
}

void collectTree(const std::string& dir, std::set<std::string>& names)
{
    DIR* d = opendir(dir.c_str());
    if (!d)
        return;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..")
            continue;
        std::string path = dir + "/" + n;
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".cpp") == 0)
            collectPageNames(path, names);
        else if (e->d_type == DT_DIR)
            collectTree(path, names);
    }
    closedir(d);
}

class PagesDataTest : public PageTest {};

}  // namespace

TEST_F(PagesDataTest, EveryPageTheCodeNamesIsInTheDataSetAndOpensCleanly)
{
    std::set<std::string> names;
    for (const char* folder : {"shell", "core", "display", "gumps", "world", "net", "screens", "ai", "game"})
        collectTree(std::string(QM_SOURCE_DIR) + "/" + folder, names);
    names.erase("BLANK");  // never a page
    // The finder itself is checked: these are named by the code today.
    for (const char* known : {"setup", "BridgesKilled", "AltarUpgrade", "NewRank", "AllianceRequested",
                              "AllianceComplete", "AllianceBroken", "DrawNotAccepted", "SalvageVortex"})
        EXPECT_TRUE(names.count(known)) << known;

    // The game's own tell file and settings.
    theConfiguration.clear();
    theConfiguration.appendText(("missionSpec = \"" + std::string(QM_BUILD_DIR) + "/d/missions/{local.1}.txt\"").c_str());
    theConfiguration.loadFile((std::string(QM_BUILD_DIR) + "/d/setup.cfg").c_str());
    Configuration tellFile;
    tellFile.loadFile((std::string(QM_BUILD_DIR) + "/d/missions/tell.txt").c_str());
    ASSERT_TRUE(tellFile.getText() && *tellFile.getText()) << "no tell file in the data set";

    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        char raw[LONGEST_SYMBOL];
        EXPECT_TRUE(tellFile.getRaw(name.c_str(), raw, sizeof raw)) << "no page " << name;
        TraceCapture trace;
        int serial = tell((name + "(Someone,3,Else)").c_str());
        std::string lines = trace.text();
        EXPECT_NE(serial, 0);
        EXPECT_EQ(lines, "");
        EXPECT_EQ(lines.find("Not Found"), std::string::npos);
        DialogGump* d = dialogOf(serial);
        ASSERT_NE(d, nullptr);
        EXPECT_GT(d->buttonCount, 0);
        EXPECT_EQ(bodyText(d).find("{"), std::string::npos) << bodyText(d);
        d->kill();
        Gump::flushKillList();
        drain();
    }
    EXPECT_GE(names.size(), 8u);
}

// The page a network battle ends on is the only thing on the screen: it
// leads back to the multiplayer options and to the main menu.
TEST_F(PagesDataTest, EveryBattleOutcomePageLeadsBackToMultiplayerAndTheMainMenu)
{
    theConfiguration.clear();
    theConfiguration.appendText(("missionSpec = \"" + std::string(QM_BUILD_DIR) + "/d/missions/{local.1}.txt\"").c_str());
    theConfiguration.loadFile((std::string(QM_BUILD_DIR) + "/d/setup.cfg").c_str());
    for (int outcome = 1; outcome <= 5; ++outcome) {
        std::string name = "BattleOver" + std::to_string(outcome);
        SCOPED_TRACE(name);
        int serial = tell(name.c_str());
        DialogGump* d = dialogOf(serial);
        ASSERT_NE(d, nullptr);
        bool multiplayer = false, mainMenu = false;
        for (int i = 0; i < d->buttonCount; ++i) {
            multiplayer = multiplayer || d->buttons[i].command == Cmd::GoMultiplayer;
            mainMenu = mainMenu || d->buttons[i].command == Cmd::Tell;
        }
        EXPECT_TRUE(multiplayer);
        EXPECT_TRUE(mainMenu);
        d->kill();
        Gump::flushKillList();
        drain();
    }
}
