#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "game/ClientMain.h"
#include "shell/hookTable.h"
#include "shell/trace.h"
#include "tests/support/ownProcess.h"

namespace {

std::string joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& n : names)
        text += n + "\n";
    return text;
}

// Every replaceable service the game's headers declare: the structs of
// function pointers (declared "extern SomeServices name;" or "extern
// SomeHooks name;" or "extern SomeCreators name;") and the single hooks
// ("extern ... (*nameHook)(...)").
void collectDeclaredHooks(const std::string& dir, std::set<std::string>& names)
{
    static const std::regex structDecl(R"re(^extern\s+[A-Za-z_]\w*(?:Services|Hooks|Creators)\s+(\w+)\s*;)re");
    static const std::regex singleDecl(R"re(^extern\s+[^;(]*\(\s*\*\s*(\w+)\s*\)\s*\()re");
    DIR* d = opendir(dir.c_str());
    if (!d)
        return;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..")
            continue;
        std::string path = dir + "/" + n;
        if (e->d_type == DT_DIR) {
            collectDeclaredHooks(path, names);
            continue;
        }
        if (n.size() < 3 || n.compare(n.size() - 2, 2, ".h") != 0)
            continue;
        std::ifstream in(path);
        std::string line;
        std::smatch m;
        while (std::getline(in, line))
            if (std::regex_search(line, m, structDecl) || std::regex_search(line, m, singleDecl))
                names.insert(m[1]);
    }
    closedir(d);
}

}  // namespace

// The table knows every service struct and single hook that a header of the
// game declares, so none of their null entries goes unreported.
TEST(HookTable, CoversEveryDeclaredService)
{
    std::set<std::string> declared;
    for (const char* folder : {"core", "display", "gumps", "world", "net", "screens", "shell", "ai", "game"})
        collectDeclaredHooks(std::string(QM_SOURCE_DIR) + "/" + folder, declared);
    ASSERT_GT(declared.size(), 20u) << "the headers were not found under " << QM_SOURCE_DIR;
    std::set<std::string> listed;
    for (const HookSet& set : hookSets())
        listed.insert(set.name);
    std::vector<std::string> missing;
    for (const std::string& name : declared)
        if (!listed.count(name))
            missing.push_back(name);
    EXPECT_TRUE(missing.empty()) << "declared, but not in the hook table:\n" << joined(missing);
}

// The game's own start-up installs every service whose provider exists: only
// the pending ones remain null, and none of the pending ones is set.  Start-up
// runs in a fresh copy of the test program, so no test before it has set a
// hook.
TEST(HookTable, StartUpInstallsEveryServiceThatIsNotPending)
{
    inOwnProcess([] {
        char pattern[] = "/tmp/qm-hooks-XXXXXX";
        const char* home = mkdtemp(pattern);
        ASSERT_NE(home, nullptr);
        setenv("HOME", home, 1);
        FILE* captured = tmpfile();
        traceStream = captured;
        ASSERT_EQ(startUp("window"), 1);
        std::vector<std::string> unset = unsetHooks();
        std::vector<std::string> stale = pendingHooksThatAreSet();
        shutDown();
        traceStream = nullptr;
        if (captured)
            fclose(captured);
        EXPECT_TRUE(unset.empty()) << joined(unset);
        EXPECT_TRUE(stale.empty()) << "installed, yet listed as pending:\n" << joined(stale);
    });
}

// Every pending entry names a real slot of its set and a provider.
TEST(HookTable, PendingEntriesNameTheirSlotAndProvider)
{
    for (const PendingHook& p : pendingHooks()) {
        bool found = false;
        for (const HookSet& set : hookSets())
            if (strcmp(set.name, p.set) == 0) {
                found = true;
                EXPECT_LT(p.offset, set.size) << p.set << "." << p.field;
                EXPECT_EQ(p.offset % sizeof(void*), 0u) << p.set << "." << p.field;
            }
        EXPECT_TRUE(found) << p.set;
        EXPECT_TRUE(p.provider && p.provider[0]) << p.set << "." << p.field;
    }
}
