/*
 * Checks the trace output and the assertion reports. Trace tests point the global trace stream at
 * a temporary file and the chat log at a file of its own, then compare what arrived in both.
 * Assertion tests work in a scratch directory and catch the report through a hook instead of a
 * dialog. Both parts run on global settings, so the fixtures set them before a test and put back
 * or clear what would disturb the next one.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ai/guide.h"
#include "shell/ConfigInterface.h"
#include "shell/FullTime.h"
#include "gumps/Gump.h"
#include "screens/chatgump.h"
#include "shell/trace.h"

namespace {

// The lines that reached the chat window, read back from its log.
std::string chatLogPath;
// Lines count from after the second row of dashes, so whatever the log writes up to there is
// skipped. Returned lines keep their line end, and a log that can't be opened gives an empty list.
std::vector<std::string> chatLines()
{
    std::vector<std::string> lines;
    FILE* f = fopen(chatLogPath.c_str(), "r");
    if (!f)
        return lines;
    char buffer[2048];
    int rules = 0;
    while (fgets(buffer, sizeof buffer, f)) {
        if (strncmp(buffer, "---------------------------", 27) == 0) {
            ++rules;
            continue;
        }
        if (rules >= 2)
            lines.push_back(buffer);
    }
    fclose(f);
    return lines;
}

// The chat window for the length of a test.
struct ChatWindow {
    ChatWindow() { createChatGump(); }
    ~ChatWindow()
    {
        if (theChatGump)
            theChatGump->kill();
        // Flushes the list now, so that no killed window is left over for a later test that
        // expects theChatGump to be null.
        Gump::flushKillList();
    }
};

// Gives each test an empty trace stream and an empty chat log, with indent 0 and level 29, the
// highest channel that LineRules sees accepted.
class TraceTest : public ::testing::Test {
protected:
    FILE* stream = nullptr;

    void SetUp() override
    {
        stream = tmpfile();
        ASSERT_NE(stream, nullptr);
        traceStream = stream;
        traceIndent = 0;
        tracelevel = 29;
        traceToStdErr = 0;
        flushAfterTrace = 0;
        sendDebugToChat = 0;
        // A writable array, because mkdtemp replaces the X characters in place.
        char dir[] = "/tmp/qm-trace-chat-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        chatLogPath = std::string(dir) + "/chat.log";
        openChatLog(chatLogPath.c_str());
    }
    void TearDown() override
    {
        // The global pointer is cleared before the file is closed, so that no later trace writes
        // to a closed stream.
        traceStream = nullptr;
        closeChatLog();
        unlink(chatLogPath.c_str());
        // rmdir takes only an empty directory, so the log has to be unlinked first.
        rmdir(chatLogPath.substr(0, chatLogPath.rfind('/')).c_str());
        traceIndent = 0;
        sendDebugToChat = 1;
        fclose(stream);
    }
    // Returns the whole stream from its start, however often it is called. Reading up to end of
    // file leaves the position at the end and lets the next trace write there without another
    // seek.
    std::string written()
    {
        fflush(stream);
        std::string s;
        rewind(stream);
        int c;
        while ((c = fgetc(stream)) != EOF)
            s += (char)c;
        return s;
    }
};

TEST_F(TraceTest, LineRules)
{
    // Colour codes such as "~b~r" stay in front of the indent, but a lone "~" is plain text and
    // comes after it. Several line ends shrink to one. A channel above the level is dropped, one
    // equal to it is kept, and -1 and 30 lie outside the channels. Numbered arguments count from
    // 0, so "%1!s!-%0!s!" with "a" and "b" gives "b-a".
    struct Case {
        int channel, level, indent;
        const char* format;
        const char* expected;
    } cases[] = {
        {9, 29, 4, "~b~rfailed %d\n", "~b~r    failed 7\n"},
        {29, 29, 0, "end\r\n\n", "end\n"},
        {29, 29, 0, "no line end", "no line end"},
        {29, 29, 2, "~", "  ~"},
        {29, 9, 0, "dropped\n", ""},
        {9, 9, 0, "kept\n", "kept\n"},
        {-1, 29, 0, "negative\n", ""},
        {30, 29, 0, "above\n", ""},
        {0, 29, 0, "%1!s!-%0!s!\n", "b-a\n"},
    };
    for (const Case& c : cases) {
        // A new file for each case, since written() would otherwise return the earlier cases too.
        fclose(stream);
        stream = tmpfile();
        traceStream = stream;
        tracelevel = c.level;
        traceIndent = c.indent;
        int n = 0;
        if (strstr(c.format, "%d"))
            n = trace(c.channel, c.format, 7);
        else if (strstr(c.format, "!s!"))
            n = trace(c.channel, c.format, "a", "b");
        else
            n = trace(c.channel, c.format, 0);
        EXPECT_EQ(written(), c.expected) << c.format;
        // The result is the number of characters written, indent included, and 0 for a dropped
        // line.
        EXPECT_EQ(n, (int)strlen(c.expected)) << c.format;
    }
}

TEST_F(TraceTest, LongLineIsCutAndKeepsItsLineEnd)
{
    std::string big(3000, 'x');
    trace(29, "%s\n", big.c_str());
    std::string out = written();
    // 3000 characters are cut to at most 1023 with the line end counted in, so the text has to
    // give way to the '\n'.
    EXPECT_LE(out.size(), 1023u);
    EXPECT_GT(out.size(), 1000u);
    EXPECT_EQ(out.back(), '\n');
    EXPECT_EQ(out.find('\n'), out.size() - 1);
}

TEST_F(TraceTest, ChatSeesLinesOnTheMainThreadOnly)
{
    ChatWindow window;
    sendDebugToChat = 1;
    trace(29, "main %d\n", 1);
    ASSERT_EQ(chatLines().size(), 1u);
    EXPECT_EQ(chatLines()[0], "main 1\n");

    // A line from another thread goes to the stream at once but reaches the chat when
    // pumpTraceChat runs on the main thread.
    std::thread other([] { trace(9, "music %d\n", 2); });
    other.join();
    EXPECT_EQ(chatLines().size(), 1u);  // waits for the main thread
    EXPECT_NE(written().find("music 2\n"), std::string::npos);
    pumpTraceChat();
    ASSERT_EQ(chatLines().size(), 2u);
    EXPECT_EQ(chatLines()[1], "music 2\n");

    sendDebugToChat = 0;
    trace(29, "quiet\n");
    EXPECT_EQ(chatLines().size(), 2u);
}

// Start-up traces the configuration files and its first steps before the
// root screen makes the chat window: none of them reaches the chat later;
// once the window is there, the trace's lines do.
TEST_F(TraceTest, ChatShowsOnlyLinesTracedWhileItsWindowExists)
{
    ASSERT_EQ(theChatGump, nullptr) << "a chat window an earlier test left";
    sendDebugToChat = 1;
    trace(29, "Loading \"%s\"\n", "d/user.cfg");
    std::thread other([] { trace(9, "music %d\n", 1); });
    other.join();
    // With no window there is nothing to deliver to, and the waiting line must be dropped here
    // rather than kept for a later window.
    pumpTraceChat();
    EXPECT_TRUE(chatLines().empty());
    EXPECT_NE(written().find("Loading \"d/user.cfg\"\n"), std::string::npos) << "the stream keeps them";
    EXPECT_NE(written().find("music 1\n"), std::string::npos);
    {
        ChatWindow window;
        trace(29, "init Guide\n");
        // A count of 1 proves that neither earlier line was held back and shown now.
        ASSERT_EQ(chatLines().size(), 1u);
        EXPECT_EQ(chatLines()[0], "init Guide\n");
    }
    trace(29, "after\n");
    EXPECT_EQ(chatLines().size(), 1u);
}

TEST_F(TraceTest, ConcurrentTracingKeepsLinesWhole)
{
    // Each worker writes 200 lines of 200 equal letters, so a line mixing two letters or having
    // another length betrays interleaved writes. Two threads and the main thread make 600 lines.
    auto worker = [](char c) {
        std::string text(200, c);
        for (int i = 0; i < 200; ++i)
            trace(29, "%s\n", text.c_str());
    };
    std::thread a(worker, 'a'), b(worker, 'b');
    worker('m');
    a.join();
    b.join();
    std::string out = written();
    size_t lines = 0;
    for (size_t pos = 0; pos < out.size();) {
        size_t end = out.find('\n', pos);
        ASSERT_NE(end, std::string::npos);
        std::string line = out.substr(pos, end - pos);
        ASSERT_EQ(line.size(), 200u);
        EXPECT_EQ(line.find_first_not_of(line[0]), std::string::npos);
        pos = end + 1;
        lines += 1;
    }
    EXPECT_EQ(lines, 600u);
}

// Assertion reports run in a directory of their own (the page goes to the
// current directory).
class AssertTest : public ::testing::Test {
protected:
    std::string dir;
    std::string oldDir;
    int (*savedConfigValidHook)() = nullptr;
    // Static because the hook is a plain function pointer: its lambda can't capture the fixture.
    static inline int dialogs = 0;
    static inline std::string lastReport;
    static inline std::string lastMessage;

    void SetUp() override
    {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        oldDir = cwd;
        const char* base = getenv("QM_TEST_TMP");
        std::string tmpl = std::string(base && *base ? base : "/tmp");
        // The base directory named by the environment may not exist yet, and mkdtemp creates only
        // the last level.
        std::string mk = "mkdir -p '" + tmpl + "'";
        ASSERT_EQ(system(mk.c_str()), 0);
        tmpl += "/assertXXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back(0);
        ASSERT_NE(mkdtemp(buf.data()), nullptr);
        dir = buf.data();
        ASSERT_EQ(chdir(dir.c_str()), 0);
        dialogs = 0;
        lastReport.clear();
        throwExceptionOnAssert = 0;
        assertDialogHook = [](const char*, const char* message, const char* report) {
            dialogs += 1;
            lastReport = report;
            lastMessage = message;
        };
        savedConfigValidHook = assertConfigValidHook;
    }
    void TearDown() override
    {
        assertDialogHook = nullptr;
        assertConfigValidHook = savedConfigValidHook;  // the configuration's own, installed at load
        throwExceptionOnAssert = 0;
        // Leave the directory before it is removed.
        EXPECT_EQ(chdir(oldDir.c_str()), 0);
        std::string rm = "rm -rf '" + dir + "'";
        EXPECT_EQ(system(rm.c_str()), 0);
    }
    // The name is relative, so this reads the page from the scratch directory. The text for a
    // missing file makes a failed comparison easy to read.
    static std::string page()
    {
        FILE* f = fopen("assert.html", "rb");
        if (!f)
            return "<missing>";
        std::string s;
        int c;
        while ((c = fgetc(f)) != EOF)
            s += (char)c;
        fclose(f);
        return s;
    }
};

TEST_F(AssertTest, CrashPageIsExact)
{
    // The two characters `n in the configured text come out as a line end in the page.
    configSetString("Crash HTML", "<p>played 3 games</p>`n");
    assertFailed("count < 4", "\\qm\\o\\Squid.cpp", 77);
    EXPECT_EQ(page(),
              "<html>\n<title>Quellmar Crash</title>\n<body>\n<h2>Crash Results</h2>\n"
              "ZAssertion failed (count < 4) at \\qm\\o\\Squid.cpp line 77\n"
              "<p>played 3 games</p>\n"
              "</body></html>\n");

    // Without configuration text the value is left out.
    assertConfigValidHook = [] { return 0; };
    assertFailed("x", "ClientMain.cpp", 5);
    EXPECT_EQ(page(),
              "<html>\n<title>Quellmar Crash</title>\n<body>\n<h2>Crash Results</h2>\n"
              "ZAssertion failed (x) at ClientMain.cpp line 5\n"
              "</body></html>\n");
    EXPECT_EQ(dialogs, 2);
}

TEST_F(AssertTest, ReportTextAndExtraInfo)
{
    setAssertExtraInfo("first");
    setAssertExtraInfo("loading fort 3");
    assertFailed("p != NULL", "regexp.cpp", 12);
    ASSERT_EQ(dialogs, 1);
    // The later extra text replaces the earlier one. The closing "0." begins the first numbered
    // entry; the search below starts behind it to find entry 1.
    const std::string head = "'p != NULL' in file regexp.cpp, line 12 version 10.62\r\nExtra info: loading fort 3\r\n0.";
    EXPECT_EQ(lastReport.substr(0, head.size()), head);
    size_t ebp = lastReport.find("\r\nEBP = ");
    ASSERT_NE(ebp, std::string::npos);
    EXPECT_NE(lastReport.find("1.", head.size()), std::string::npos);
    EXPECT_GT(lastReport.size(), ebp + 40);  // stack words follow
    EXPECT_LT(lastReport.size(), 1024u);
    EXPECT_NE(lastMessage.find("Please submit this info to "), std::string::npos);

    // The extra text goes with one report only.
    assertFailed("again", "regexp.cpp", 13);
    EXPECT_NE(lastReport.find("\r\nExtra info: \r\n"), std::string::npos);
}

TEST_F(AssertTest, NoSecondReportWhileOneIsOpen)
{
    // The hook fails an assertion while the first report is still open. That inner one must return
    // without calling the hook, or the two would call each other without end.
    assertDialogHook = [](const char*, const char*, const char* report) {
        dialogs += 1;
        EXPECT_EQ(inAssert, 1);
        assertFailed("inner", "Gump.cpp", 2);
    };
    assertFailed("outer", "Gump.cpp", 1);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(inAssert, 0);
    // The page still names the outer assertion, so the inner one did not write over it.
    EXPECT_NE(page().find("(outer)"), std::string::npos);
    assertFailed("later", "Gump.cpp", 3);
    EXPECT_EQ(dialogs, 2);
}

int trapsSeen = 0;
// -1 means that the handler has not run; 0 and 1 are what the clock reported inside it.
int pausedInTrap = -1;

TEST_F(AssertTest, BreakpointPausesTheClockDuringMissions)
{
    trapsSeen = 0;
    // Without a handler SIGTRAP would end the test program. The variables sit outside the test
    // because a handler can't capture.
    auto old = signal(SIGTRAP, [](int) {
        trapsSeen += 1;
        pausedInTrap = FullTime::isPaused();
    });
    throwExceptionOnAssert = 1;
    FullTime::resetForTest();
    inMission = 1;
    assertFailed("a", "b.cpp", 1);
    EXPECT_EQ(trapsSeen, 1);
    // During a mission the clock stands still while the trap is handled and runs again once
    // assertFailed returns; outside a mission it is left running.
    EXPECT_EQ(pausedInTrap, 1);
    EXPECT_EQ(FullTime::isPaused(), 0);
    inMission = 0;
    assertFailed("a", "b.cpp", 2);
    EXPECT_EQ(trapsSeen, 2);
    EXPECT_EQ(pausedInTrap, 0);
    throwExceptionOnAssert = 0;
    assertFailed("a", "b.cpp", 3);
    EXPECT_EQ(trapsSeen, 2);
    signal(SIGTRAP, old);
}

// Uses no fixture, so no hook is set and the report takes its default way out.
TEST(AssertDialog, DefaultGoesToStandardErrorWithoutADisplay)
{
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    char dir[] = "/tmp/assertdlgXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    ASSERT_EQ(chdir(dir), 0);
    testing::internal::CaptureStderr();
    assertFailed("shown", "x.cpp", 9);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(chdir(cwd), 0);
    unlink((std::string(dir) + "/assert.html").c_str());
    rmdir(dir);
    // rfind with position 0 matches only at the start, so this line must come first.
    EXPECT_EQ(err.rfind("ZAssertion failed (shown) at x.cpp line 9\n", 0), 0u);
    EXPECT_NE(err.find("Quellmar Assertion Failed"), std::string::npos);
    EXPECT_NE(err.find("'shown' in file x.cpp, line 9 version 10.62"), std::string::npos);
}

}  // namespace
