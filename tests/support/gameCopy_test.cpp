#include "tests/support/gameCopy.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

bool isLink(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool isFile(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Gone, or ended and waiting for its parent to reap it.
bool processEnded(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t paren = text.rfind(')');
    return text.empty() || (paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] == 'Z');
}

TEST(GameCopy, StartsTheGameHeadlessInItsOwnHomeAndClosesItWithStatusZero)
{
    std::string home;
    {
        GameCopy game;
        home = game.home();
        game.setOption("maxFPS", "20");
        std::string ownData = fs::canonical(game.dataDir()).string();
        // The data set is linked file by file into a d of its own; the fort
        // files are its own copies.
        ASSERT_TRUE(isLink(game.dataDir() + "/setup.cfg"));
        ASSERT_FALSE(isLink(game.dataDir()));
        ASSERT_FALSE(isLink(game.dataDir() + "/forts"));
        EXPECT_TRUE(isFile(game.dataDir() + "/forts/MyFortress.frt"));

        ASSERT_TRUE(game.start());
        ASSERT_TRUE(game.waitForText("init map mode"));
        // The title pictures are over when the game palette is set again.
        ASSERT_TRUE(game.waitForText("init palette", gamecopy::defaultDeadline, game.text().find("init map mode")));
        // The configuration came from the copy's own d.
        EXPECT_NE(game.text().find("Loading \"" + ownData + "/options.cfg\""), std::string::npos) << game.text();
        std::vector<std::string> groups;
        ASSERT_TRUE(game.waitForLine(std::regex("^init (k[a-z]+)$"), 10s, 0, &groups));
        EXPECT_EQ(groups, (std::vector<std::string>{"init kernel", "kernel"}));
        // The lock is in the private HOME.
        EXPECT_TRUE(gamecopy::lockHeldAt(home + "/.quellmar/BorvaneQuellmarMutex.lock"));
        EXPECT_TRUE(game.running());

        EXPECT_EQ(game.stop(), 0) << game.text();
        EXPECT_FALSE(game.running());
        EXPECT_EQ(game.describeEnd(), "exit status 0");
        // The game wrote its options back into the copy's own file (in its
        // own form, not the plain lines the copy started it with).
        std::string written = "intro = \"1\"\nflushAfterTrace = \"1\"\nmaxFPS = \"20\"\n";
        EXPECT_TRUE(isFile(game.dataDir() + "/options.cfg"));
        std::string options = gamecopy::fileText(game.dataDir() + "/options.cfg");
        EXPECT_FALSE(options.empty());
        EXPECT_NE(options, written);
    }
    EXPECT_FALSE(fs::exists(home)) << "the home outlived the copy";
}

TEST(GameCopy, ACopyThatEndsEarlyIsReportedWithItsOutput)
{
    // Without a data set the game ends at once, saying where it looked.
    GameCopy game(gamecopy::gameProgram(), GameCopy::DataSet::Empty);
    ASSERT_TRUE(game.start());
    ::testing::AssertionResult waited = game.waitForText("init map mode");
    ASSERT_FALSE(waited);
    std::string message = waited.message();
    EXPECT_NE(message.find("ended first (exit status"), std::string::npos) << message;
    EXPECT_NE(message.find("setup.cfg was not found"), std::string::npos) << message;
    EXPECT_FALSE(game.running());
    EXPECT_NE(game.stop(), 0);
}

// Other programs: signals, the process group, the command line and the
// environment.
TEST(GameCopy, StopAndKillEndTheProgramWithEverythingItStarted)
{
    struct Case {
        bool kill9;
        int code;
    } cases[] = {{false, 128 + SIGTERM}, {true, 128 + SIGKILL}};
    for (const Case& c : cases) {
        std::string home;
        pid_t child = -1;
        {
            GameCopy copy("/bin/sh");
            home = copy.home();
            copy.setEnvironment("QM_COPY_WORD=seen");
            copy.setArguments({"-c", "echo \"$QM_COPY_WORD in $HOME from $(pwd)\"; sleep 300 & echo \"child $!\"; wait"});
            ASSERT_TRUE(copy.start());
            std::vector<std::string> groups;
            ASSERT_TRUE(copy.waitForLine(std::regex("^child ([0-9]+)$"), 30s, 0, &groups));
            child = std::stoi(groups[1]);
            EXPECT_NE(copy.text().find("seen in " + home + " from " + home), std::string::npos) << copy.text();
            EXPECT_EQ(c.kill9 ? copy.kill9() : copy.stop(), c.code) << c.kill9;
        }
        EXPECT_TRUE(gamecopy::waitUntil([&] { return processEnded(child); }, 30s)) << "what it started lives on";
        EXPECT_FALSE(fs::exists(home));
    }
}

TEST(GameCopy, ARestartRunsInTheSameHomeAndItsTextFollowsTheFirstRun)
{
    GameCopy copy("/bin/sh");
    copy.setArguments({"-c", "if [ -f kept ]; then echo second; else echo first > kept; echo first; fi"});
    ASSERT_TRUE(copy.start());
    ASSERT_TRUE(copy.waitForExit(30s));
    ASSERT_TRUE(copy.waitForText("first\n"));
    size_t mark = copy.mark();
    ASSERT_TRUE(copy.restart());
    ASSERT_TRUE(copy.waitForText("second\n", 30s, mark));
    ASSERT_TRUE(copy.waitForExit(30s));
    EXPECT_EQ(copy.text(), "first\nsecond\n");
    EXPECT_EQ(copy.stop(), 0);

    // One that still runs is not started twice.
    GameCopy sleeper("/bin/sh");
    sleeper.setArguments({"-c", "sleep 300"});
    ASSERT_TRUE(sleeper.start());
    EXPECT_FALSE(sleeper.restart());
    EXPECT_EQ(sleeper.stop(), 128 + SIGTERM);
}

// A copy never outlives the test process, even one that ends without its
// destructors (killed by a timeout, say).
TEST(GameCopy, ACopyDiesWithTheTestProcessThatStartedIt)
{
    // The body runs in a fresh copy of the test program (its direct child),
    // which names the record after its parent.
    const char* tmp = getenv("QM_TEST_TMP");
    std::string base = std::string(tmp && *tmp ? tmp : "/tmp") + "/qmcopy-left-";
    std::string record = base + std::to_string(getpid());
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::string record = base + std::to_string(getppid());
            auto* copy = new GameCopy("/bin/sh");  // never destroyed: the process ends under it
            copy->setArguments({"-c", "exec sleep 300"});
            if (!copy->start())
                _exit(2);
            std::ofstream(record) << copy->pid() << "\n" << copy->home() << "\n";
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    std::ifstream in(record);
    pid_t pid = 0;
    std::string home;
    in >> pid >> home;
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(gamecopy::waitUntil([&] { return processEnded(pid); }, 30s)) << "the copy outlived its test";
    // Its home stays behind (no destructor ran): it lies two levels below
    // the directory the copy made.
    std::error_code ec;
    if (!home.empty())
        fs::remove_all(fs::path(home).parent_path().parent_path(), ec);
    fs::remove(record, ec);
}

TEST(GameCopy, FreePortsCanBeBoundOnLoopback)
{
    struct Case {
        int (*port)();
        int type;
    } cases[] = {{freeLoopbackPort, SOCK_STREAM}, {freeLoopbackUdpPort, SOCK_DGRAM}};
    for (const Case& c : cases) {
        int port = c.port();
        ASSERT_GT(port, 0);
        ASSERT_LT(port, 65536);
        int fd = socket(AF_INET, c.type, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons((uint16_t)port);
        EXPECT_EQ(bind(fd, (sockaddr*)&address, sizeof address), 0) << port;
        close(fd);
    }
}

}  // namespace
