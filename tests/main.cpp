// The test runner: no display, no sound card.  Run on its own it reports no
// leaks; the test command (tools/quellmar.sh test) turns leak detection on,
// with the system libraries' own leaks suppressed (tools/lsan.supp).
//
// Every test runs with a home directory of its own, made before the test
// starts and removed after it: what the game keeps under ~/.quellmar (the
// single-copy lock, the root server's lock, registry keys, message ports)
// never comes from a copy of the game the user runs, nor from the test
// before.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "ai/aiParams.h"
#include "ai/guide.h"
#include "display/colorTables.h"
#include "shell/GrowList.h"
#include "net/state.h"
#include "world/Mana.h"
#include "world/priest.h"

extern "C" const char* __asan_default_options() { return "detect_leaks=0:abort_on_error=1"; }
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

namespace {

class PrivateHome : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override
    {
        const char* old = getenv("HOME");
        hadHome = old != nullptr;
        oldHome = old ? old : "";
        const char* base = getenv("QM_TEST_TMP");
        std::string root = base && *base ? base : (getenv("TMPDIR") && *getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp");
        std::error_code ec;
        std::filesystem::create_directories(root, ec);
        std::string tmpl = root + "/homeXXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back(0);
        if (mkdtemp(buf.data())) {
            home = buf.data();
            setenv("HOME", home.c_str(), 1);
        } else {
            home.clear();
        }
    }
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        if (hadHome)
            setenv("HOME", oldHome.c_str(), 1);
        else
            unsetenv("HOME");
        if (!home.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(home, ec);
        }
        home.clear();
    }

private:
    bool hadHome = false;
    std::string oldHome, home;
};

// A shuffled run names its seed before the first test, so that a failure
// of this order can be repeated (the brief output does not name it).
class ShuffleSeed : public ::testing::EmptyTestEventListener {
public:
    void OnTestIterationStart(const ::testing::UnitTest& unit, int iteration) override
    {
        if (!GTEST_FLAG_GET(shuffle))
            return;
        printf("shuffled with seed %d (iteration %d): repeat with --gtest_shuffle --gtest_random_seed=%d\n",
               unit.random_seed(), iteration, unit.random_seed());
        fflush(stdout);
    }
};

// What the game clears each time it changes state (the registered squid
// lists, the players' colour slots, the priests' list and the players'
// battle states, the mana sources, the computer players' brains and a
// running mission) starts cleared in every test, so that no sid a test
// left in a list names a squid of the next, and no player is out of a
// battle or played by a brain because of the test before.
class WorldBaseline : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override
    {
        clearRegisteredLists();
        resetPlayerColourSlots();
        resetPriests();
        clearManaSources();
        destroyAllAi();
        theGuide.stop();
        inMission = 0;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ShuffleSeed);
    ::testing::UnitTest::GetInstance()->listeners().Append(new PrivateHome);
    ::testing::UnitTest::GetInstance()->listeners().Append(new WorldBaseline);
    return RUN_ALL_TESTS();
}
