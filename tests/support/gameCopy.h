// Real copies of the built programs for the tests that need whole
// processes: the game (quellmar) and the root server (quellmar-root).
//
// A GameCopy owns a private home directory. It is the process's HOME (the
// game keeps its lock and key files in $HOME/.quellmar), its working
// directory, and for the game also the home directory named on its command
// line: home/d is a real directory holding links to every file of the
// build's data set (directories are made, files linked; the fort files are
// copied, since the game writes them), so the game writes its options,
// forts and state files into the copy's own d and never into the build's.
//
// The copy starts headless (offscreen video, dummy sound); its standard
// output (where the trace goes unless "tracefile" names a file) and its
// standard error land in one file, output.txt in the home, which text() and
// the waits read. Every wait has a deadline. The destructor kills the
// process and its group if it still runs, reaps it, and removes the home;
// when the test has failed by then it prints the end of the copy's output.
//
//   GameCopy game;
//   game.setOption("maxFPS", "20");
//   ASSERT_TRUE(game.start());
//   ASSERT_TRUE(game.waitForText("init map mode"));
//   ... (the test's own exchange with the copy) ...
//   EXPECT_EQ(game.stop(), 0) << game.text();
//
//   GameCopy root(gamecopy::rootProgram());
//   if (!gamecopy::programExists(root.program())) GTEST_SKIP() << "not built";
//   root.setArguments({...});
#pragma once
#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace gamecopy {

using Deadline = std::chrono::milliseconds;
// Long enough for a start under the sanitizers on a busy machine.
inline constexpr Deadline defaultDeadline{60000};

// The built programs.
std::string gameProgram();  // QM_BUILD_DIR "/quellmar"
std::string rootProgram();  // QM_BUILD_DIR "/servers/quellmar-root"
// 1 when path is an executable file.
bool programExists(const std::string& path);

// A loopback port that was free a moment ago: bound on 127.0.0.1 port 0,
// read back and released. Another process may take it before the copy
// does; nothing better exists without handing the socket over.
int freeLoopbackPort();     // TCP
int freeLoopbackUdpPort();  // UDP

// The whole text of a file; empty when it cannot be read.
std::string fileText(const std::string& path);
// 1 when another process holds the lock file at path.
bool lockHeldAt(const std::string& path);
// Waits for a child until the deadline: its wait status, or nothing when it
// is still running then (or is no child of ours).
std::optional<int> waitForExit(pid_t pid, Deadline limit);
// How a wait status reads: "exit status 3", "signal 9".
std::string describeStatus(int status);
// Polls the condition (every few milliseconds) until it holds or the
// deadline passes; its last answer.
bool waitUntil(const std::function<bool()>& condition, Deadline limit);
// A fresh directory under $QM_TEST_TMP (or /tmp) whose name starts with
// prefix; empty on failure.
std::string makeTempDir(const std::string& prefix);

}  // namespace gamecopy

class GameCopy {
public:
    // What the copy's d holds at start.
    enum class DataSet {
        Linked,  // the build's data set, linked file by file
        Empty,   // an empty d (fill it with writeDataFile)
    };

    // The program defaults to the game. The home is made at once.
    explicit GameCopy(std::string program = gamecopy::gameProgram(), DataSet data = DataSet::Linked);
    ~GameCopy();
    GameCopy(const GameCopy&) = delete;
    GameCopy& operator=(const GameCopy&) = delete;

    // The private home (no trailing slash) and its d.
    const std::string& home() const { return home_; }
    std::string dataDir() const { return home_ + "/d"; }
    std::string outputPath() const { return home_ + "/output.txt"; }
    const std::string& program() const { return program_; }

    // --- Before start ---

    // A key of the option file d/options.cfg, written as key = "value".
    // The game reads that file below the command line and user.cfg, and
    // writes it back at start with everything it holds. The game copy starts
    // with intro = 1 (no introduction movie; set it to "0" to see it) and
    // flushAfterTrace = 1 (else its trace reaches the file in blocks).
    void setOption(const std::string& key, const std::string& value);
    // No option file at all (not even the game copy's two defaults).
    void clearOptions() { options_.clear(); }
    // A file of the copy's d (relative path; directories are made), written
    // now; it replaces the link to the build's file of that name.
    void writeDataFile(const std::string& relativePath, const std::string& content);
    // The command line. The game's default is its home alone (the game
    // reads its whole command line as one text: "window", or the home
    // directory); other programs have none by default.
    void setArguments(std::vector<std::string> words) { arguments_ = std::move(words); }
    void addArgument(const std::string& word) { arguments_.push_back(word); }
    const std::vector<std::string>& arguments() const { return arguments_; }
    // An environment entry "NAME=value" on top of the copy's own (it
    // replaces an inherited entry of that name).
    void setEnvironment(const std::string& entry) { environment_.push_back(entry); }
    // Another HOME than the private one: two copies that must meet on one
    // lock (the private home still holds d and the output).
    void setUserHome(const std::string& dir) { userHome_ = dir; }

    // Starts the program; fails (with the reason) when it is missing or
    // cannot be started, or when the copy was started already.
    ::testing::AssertionResult start();

    // Starts the program again in the same home once its last run has
    // ended (stop, kill9 or its own end); text() goes on after what the
    // last run wrote, so marks taken before stay valid.
    ::testing::AssertionResult restart();

    // --- While it runs ---

    pid_t pid() const { return pid_; }
    // 1 while the process has not ended.
    bool running();
    // Everything the copy has written so far.
    std::string text();
    // The length of the output now: a later wait can look only at what
    // comes after this point.
    size_t mark();
    // Waits until the output (from `from` on) holds the text. Fails when
    // the deadline passes or the copy ends first, with how it ended and
    // the end of its output.
    ::testing::AssertionResult waitForText(const std::string& needle, gamecopy::Deadline limit = gamecopy::defaultDeadline,
                                           size_t from = 0);
    // The same for a pattern, matched against each finished line (so ^ and
    // $ are the line's ends). groups receives the whole match and its
    // groups.
    ::testing::AssertionResult waitForLine(const std::regex& pattern,
                                           gamecopy::Deadline limit = gamecopy::defaultDeadline, size_t from = 0,
                                           std::vector<std::string>* groups = nullptr);
    // Sends a signal to the process.
    void signal(int sig);

    // --- Ending ---

    // SIGTERM (the game closes as its close button does), then waits up
    // to the deadline; if it still runs, SIGKILL. Answers the exit code, or
    // 128 + the signal that ended it (-1 if it was never started).
    int stop(gamecopy::Deadline limit = gamecopy::defaultDeadline);
    // Kills the copy and its process group at once; answers as stop()
    // (137 for SIGKILL).
    int kill9();
    // Waits for the copy to end by itself; its code as stop() answers, or
    // nothing when it still runs at the deadline.
    std::optional<int> waitForExit(gamecopy::Deadline limit = gamecopy::defaultDeadline);
    // The raw wait status once it has ended (WIFEXITED and the like).
    std::optional<int> status() const { return status_; }
    // "exit status 0", "signal 9", "running", "not started".
    std::string describeEnd();

private:
    void linkDataSet(const std::string& from, const std::string& to, bool copyFiles);
    void writeOptions();
    void readMore();
    // Reaps the process if it has ended; after an end, the rest of its
    // group (anything it started) is killed before the pid is released.
    bool reap(bool block);
    std::string failureText(const std::string& what);
    static int codeOf(int status);

    std::string program_;
    std::string root_;  // holds the home; removed with everything in it
    std::string home_;
    std::string userHome_;
    std::vector<std::string> arguments_;
    std::vector<std::string> environment_;
    std::vector<std::pair<std::string, std::string>> options_;
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::string captured_;
    size_t readOffset_ = 0;
};

using gamecopy::freeLoopbackPort;
using gamecopy::freeLoopbackUdpPort;
