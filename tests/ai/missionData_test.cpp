// The missions of the generated data set: every mission the Campaign and
// Demoville pages offer (and the auto demo) launches with its fort, names
// only types that exist, forks to missions that exist and has the pages its
// type shows.
#include <dirent.h>
#include <strings.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "ai/guide.h"
#include "ai/mission.h"
#include "ai/normalMission.h"
#include "ai/tutorialMission.h"
#include "core/VeltType.h"
#include "net/state.h"
#include "shell/BaseFile.h"
#include "shell/config.h"
#include "shell/trace.h"

extern void (*assertDialogHook)(const char* caption, const char* message, const char* report);

namespace {

const std::string dataDir = QM_BUILD_DIR "/d";

std::vector<std::string> missionNames()
{
    std::vector<std::string> out;
    if (DIR* d = opendir((dataDir + "/missions").c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 4 && n.substr(n.size() - 4) == ".txt" && strcasecmp(n.c_str(), "tell.txt") != 0)
                out.push_back(n.substr(0, n.size() - 4));
        }
        closedir(d);
    }
    return out;
}

// The third fields of the directives of a page that post the command.
std::vector<std::string> argumentsOf(const std::string& page, const std::string& command)
{
    std::vector<std::string> out;
    std::string key = "," + command + ",";
    for (size_t at = page.find(key); at != std::string::npos; at = page.find(key, at + 1)) {
        size_t start = at + key.size();
        size_t stop = page.find_first_of(" $\",", start);
        out.push_back(page.substr(start, stop - start));
    }
    return out;
}

struct MissionData : ::testing::Test {
    static void SetUpTestSuite()
    {
        auto oldHook = assertDialogHook;
        assertDialogHook = [](const char*, const char*, const char*) {};
        loaded = loadTypesFrom(dataDir.c_str(), false);
        assertDialogHook = oldHook;
    }
    static void TearDownTestSuite() { freeTypes(); }
    void SetUp() override
    {
        theConfiguration.clear();
        theConfiguration.appendText(("missionSpec = \"" + dataDir + "/missions/{local.1}.txt\"\r\n").c_str());
        theConfiguration.appendText(("fortSpec = \"" + dataDir + "/forts/{local.1}.frt\"\r\n").c_str());
        tell.loadFile((dataDir + "/missions/tell.txt").c_str());
    }
    void TearDown() override
    {
        theGuide.stop();
        theConfiguration.clear();
        inSingle = 0;
    }
    std::string page(const char* name)
    {
        char text[4096] = "";
        tell.getRaw(name, text, sizeof text);
        return text;
    }
    static bool loaded;
    Configuration tell{"tellPages"};
};
bool MissionData::loaded = false;

}  // namespace

TEST_F(MissionData, TheOfferedMissionsExistAndLaunch)
{
    ASSERT_TRUE(loaded);
    std::set<std::string> offered = {"DemoVormRages"};  // the auto demo
    for (const std::string& n : argumentsOf(page("Campaign"), "MissionBegin"))
        offered.insert(n);
    for (const std::string& n : argumentsOf(page("Demoville"), "StartDemo"))
        offered.insert(n);
    EXPECT_GE(offered.size(), 10u) << "six lessons, three missions and the demo";
    std::vector<std::string> all = missionNames();
    for (const std::string& name : offered)
        EXPECT_NE(std::find(all.begin(), all.end(), name), all.end()) << name;
    for (const char* p : {"MissingMission", "ABORT", "Success", "Failure", "Campaign", "Demoville"})
        EXPECT_FALSE(page(p).empty()) << p;

    int normal = 0;
    for (const std::string& name : all) {
        if (name == "TestBattle")
            continue;  // needs the fort being edited
        Mission* m = launchMission(name.c_str());
        ASSERT_NE(m, nullptr) << name;
        Configuration* data = m->getData();
        char text[4096];
        auto has = [&](const char* key) { return data->getRaw(key, text, sizeof text) && text[0]; };
        for (const char* key : {"techAllowed", "myTech", "tech", "buildCriteria", "researchCriteria"})
            for (int i = 0;; ++i) {
                std::string item = m->lookupItem(key, i);
                if (item.empty())
                    break;
                if (strcasecmp(item.c_str(), "allow") && strcasecmp(item.c_str(), "deny") &&
                    strcasecmp(item.c_str(), "all")) {
                    EXPECT_GE(findTypeNum(item.c_str()), 0) << name << " " << key << " " << item;
                }
            }
        for (int i = 0; i < 10; ++i) {
            std::string fork = m->lookup(("fork" + std::to_string(i)).c_str());
            if (!fork.empty()) {
                EXPECT_NE(std::find(all.begin(), all.end(), fork), all.end()) << name << " fork " << fork;
            }
        }
        EXPECT_TRUE(has("title")) << name;
        if (dynamic_cast<NormalMission*>(m)) {
            ++normal;
            for (const char* p : {"Objective", "Success", "Failure"})
                EXPECT_TRUE(has(p)) << name << " " << p;
        } else if (TutorialMission* t = dynamic_cast<TutorialMission*>(m)) {
            int lesson = atoi(t->lookupDefault("tutorialNumber", "0"));
            static const char lastStep[7] = {0, 'F', 'H', 'G', 'H', 'F', 'E'};
            if (lesson >= 1 && lesson <= 6) {
                for (char step = 'A'; step <= lastStep[lesson]; ++step) {
                    char key[3] = {step, '.', 0};
                    EXPECT_TRUE(has(key)) << name << " " << key;
                }
                // A lesson won ends on its own Success page.
                EXPECT_TRUE(has("Success")) << name;
            }
            // A page is found as the game finds it, the mission's text
            // first, and reads as a page: a key of the same name (names
            // match whatever their case) would be shown in its place.
            auto shownText = [&](const std::string& p) {
                return data->getRaw(p.c_str(), text, sizeof text) ? std::string(text) : page(p.c_str());
            };
            bool demo = offered.count(name) && lesson == 0;
            std::vector<std::string> shown;
            if (demo)
                shown.push_back("Demo");
            // The event pages of the lesson's player and its neighbour (the
            // demo's fort alone), and of the sides of the battle.
            for (int n = 1; n <= (demo ? 1 : 2); ++n)
                for (const char* kind : {"TempleHalfDead", "TempleDead", "PriestDead", "PriestCaptured", "PriestSaved"})
                    shown.push_back(std::string(demo ? "Demo" : "") + "ai" + std::to_string(n) + kind);
            for (const char* team : {"GoodTeamDead", "BadTeamDead", "Failed"})
                shown.push_back(std::string(demo ? "Demo" : "") + team);
            if (lesson >= 1 && lesson <= 6) {
                for (char step = 'A'; step <= lastStep[lesson]; ++step)
                    shown.push_back(std::string(1, step) + ".");
                shown.push_back("Success");
            }
            for (const std::string& p : shown)
                EXPECT_EQ(shownText(p).rfind("<h3>", 0), 0u) << name << " " << p << ": " << shownText(p);
            // Every timed section has its page.
            char sections[1024];
            data->listSections("@", sections, sizeof sections);
            for (char* s = strtok(sections, ";"); s; s = strtok(nullptr, ";"))
                EXPECT_TRUE(has(s)) << name << " " << s;
        }
        delete m;
    }
    EXPECT_GE(normal, 3);
}
