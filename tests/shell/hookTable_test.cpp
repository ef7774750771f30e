#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "shell/ClientMain.h"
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

}  // namespace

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
