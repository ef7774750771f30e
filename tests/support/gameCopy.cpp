#include "tests/support/gameCopy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <linux/close_range.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;

namespace gamecopy {

std::string gameProgram() { return std::string(QM_BUILD_DIR) + "/quellmar"; }
std::string rootProgram()
{
#ifdef QM_ROOT_SERVER
    return QM_ROOT_SERVER;  // where the build put it
#else
    return std::string(QM_BUILD_DIR) + "/servers/quellmar-root";
#endif
}

bool programExists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// A free port for a program of the test to listen on, taken below the range
// the kernel hands to outgoing connections: a port of that range (what a
// bind to port 0 gives) may be the source port of another connection on
// the machine (a flood, another test, a browser), and after its close it
// stays in TIME_WAIT for a minute while nobody can listen on it. Chosen at
// random, so that tests started together seldom pick the same one, and
// checked free on every address.
static int freePort(int type)
{
    static std::mt19937 random(std::random_device{}());
    int low = 32768;
    {
        std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
        range >> low;
    }
    for (int attempt = 0; low > 12000 && attempt < 200; ++attempt) {
        int port = 10000 + (int)(random() % (uint32_t)(low - 10000));
        int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
        if (fd < 0)
            break;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        address.sin_port = htons((uint16_t)port);
        bool free = bind(fd, (sockaddr*)&address, sizeof address) == 0;
        close(fd);
        if (free)
            return port;
    }
    // No such range here: the kernel's choice.
    int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    int port = -1;
    socklen_t length = sizeof address;
    if (bind(fd, (sockaddr*)&address, sizeof address) == 0 && getsockname(fd, (sockaddr*)&address, &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

int freeLoopbackPort() { return freePort(SOCK_STREAM); }
int freeLoopbackUdpPort() { return freePort(SOCK_DGRAM); }

std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool lockHeldAt(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return held;
}

bool waitUntil(const std::function<bool()>& condition, Deadline limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::optional<int> waitForExit(pid_t pid, Deadline limit)
{
    std::optional<int> result;
    bool gone = false;
    waitUntil(
        [&] {
            int status = 0;
            pid_t got = waitpid(pid, &status, WNOHANG);
            if (got == pid)
                result = status;
            gone = got < 0;
            return result.has_value() || gone;
        },
        limit);
    return result;
}

std::string describeStatus(int status)
{
    if (WIFEXITED(status))
        return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "signal " + std::to_string(WTERMSIG(status));
    return "wait status " + std::to_string(status);
}

std::string makeTempDir(const std::string& prefix)
{
    const char* root = getenv("QM_TEST_TMP");
    std::string base = root && *root ? root : "/tmp";
    mkdir(base.c_str(), 0777);
    std::string pattern = base + "/" + prefix + "-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    return mkdtemp(buffer.data()) ? std::string(buffer.data()) : std::string();
}

}  // namespace gamecopy

using namespace gamecopy;

// The build's per-user files: the copy has its own or none.
// What a copy writes for itself is never linked from the build's data set:
// the player's option files, and the files whose names begin with "!" (the
// battle state file among them), which a test running in the build
// directory may have left there. The colour and font caches are copied, so
// that a copy starts as fast as the game does on its second start and never
// writes through a link.
static bool ownedByTheUser(const std::string& name)
{
    return name == "options.cfg" || name == "user.cfg" || (!name.empty() && name[0] == '!');
}
static bool isCache(const std::string& name)
{
    return name == "!color.dat" || (name.size() > 6 && name.compare(name.size() - 6, 6, ".chfnt") == 0);
}

GameCopy::GameCopy(std::string program, DataSet data) : program_(std::move(program))
{
    // The game looks for its data set in the home's d and up to two levels
    // above it: the home stands two levels deep in a directory of its own,
    // so that none of those is another copy's or the build's.
    root_ = makeTempDir("qmcopy");
    if (root_.empty() || mkdir((root_ + "/run").c_str(), 0700) != 0 ||
        mkdir((root_ + "/run/home").c_str(), 0700) != 0) {
        ADD_FAILURE() << "cannot make a home for a copy of " << program_;
        return;
    }
    home_ = root_ + "/run/home";
    mkdir(dataDir().c_str(), 0700);
    if (data == DataSet::Linked)
        linkDataSet(std::string(QM_BUILD_DIR) + "/d", dataDir(), false);
    if (fs::path(program_).filename() == "quellmar") {
        arguments_.push_back(home_);
        options_.emplace_back("intro", "1");
        // The trace reaches the output file line by line.
        options_.emplace_back("flushAfterTrace", "1");
        // Every game serves its battles on a port of its own: the default
        // one may be held by another copy on this machine.
        options_.emplace_back("gameServerPort", std::to_string(freeLoopbackPort()));
    }
}

GameCopy::~GameCopy()
{
    if (pid_ > 0 && !status_) {
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
        reap(true);
    }
    if (pid_ > 0 && ::testing::Test::HasFailure()) {
        std::string out = text();
        const size_t keep = 8000;
        if (out.size() > keep)
            out = "...\n" + out.substr(out.size() - keep);
        fprintf(stderr, "--- %s (%s) ended with %s; its output:\n%s\n--- end of its output\n", program_.c_str(),
                home_.c_str(), describeEnd().c_str(), out.c_str());
    }
    if (!root_.empty()) {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
}

void GameCopy::linkDataSet(const std::string& from, const std::string& to, bool copyFiles)
{
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(from, ec)) {
        std::string name = entry.path().filename().string();
        std::string target = to + "/" + name;
        if (to == dataDir() && isCache(name)) {
            fs::copy_file(entry.path(), target, ec);
            ec.clear();
            continue;
        }
        if (to == dataDir() && ownedByTheUser(name))
            continue;
        if (entry.is_directory(ec)) {
            mkdir(target.c_str(), 0700);
            // The game writes the fort files: the copy has its own.
            linkDataSet(entry.path().string(), target, copyFiles || name == "forts");
        } else if (copyFiles) {
            if (!fs::copy_file(entry.path(), target, ec))
                ADD_FAILURE() << "cannot copy " << entry.path() << ": " << ec.message();
        } else if (symlink(entry.path().c_str(), target.c_str()) != 0) {
            ADD_FAILURE() << "cannot link " << entry.path() << ": " << strerror(errno);
        }
    }
    if (ec)
        ADD_FAILURE() << "cannot read the data set " << from << ": " << ec.message();
}

void GameCopy::setOption(const std::string& key, const std::string& value)
{
    for (auto& option : options_)
        if (strcasecmp(option.first.c_str(), key.c_str()) == 0) {
            option.second = value;
            return;
        }
    options_.emplace_back(key, value);
}

void GameCopy::writeDataFile(const std::string& relativePath, const std::string& content)
{
    fs::path path = fs::path(dataDir()) / relativePath;
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    fs::remove(path, ec);  // a link to the build's file is replaced, never written through
    std::ofstream out(path, std::ios::binary);
    out << content;
    if (!out)
        ADD_FAILURE() << "cannot write " << path;
}

void GameCopy::writeOptions()
{
    if (options_.empty())
        return;
    std::string path = dataDir() + "/options.cfg";
    struct stat st;
    std::string text;
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        text = fileText(path);  // written by the test: the keys go below it
    if (!text.empty() && text.back() != '\n')
        text += '\n';
    for (const auto& option : options_)
        text += option.first + " = \"" + option.second + "\"\n";
    writeDataFile("options.cfg", text);
}

::testing::AssertionResult GameCopy::start()
{
    if (home_.empty())
        return ::testing::AssertionFailure() << "the copy has no home";
    if (pid_ > 0)
        return ::testing::AssertionFailure() << "the copy was started already";
    if (!programExists(program_))
        return ::testing::AssertionFailure() << program_ << " is not built";
    writeOptions();
    // A copy whose options were cleared (a fresh player's start) still
    // serves its battles on a port of its own: the port stands in the
    // identity's file, which the game reads before its options.
    bool portGiven = false;
    for (const auto& option : options_)
        portGiven = portGiven || strcasecmp(option.first.c_str(), "gameServerPort") == 0;
    if (fs::path(program_).filename() == "quellmar" && !portGiven) {
        writeDataFile("qmcopy.cfg", "gameServerPort = \"" + std::to_string(freeLoopbackPort()) + "\"\n");
        environment_.push_back("IDENTITY=qmcopy");
    }

    std::vector<std::string> added = {
        "HOME=" + (userHome_.empty() ? home_ : userHome_),
        "SDL_VIDEODRIVER=offscreen",
        "SDL_AUDIODRIVER=dummy",
    };
    // Leaks inside the system libraries are not the game's (the test
    // command names the same file).
    if (!getenv("LSAN_OPTIONS"))
        added.push_back("LSAN_OPTIONS=suppressions=" QM_SOURCE_DIR "/tools/lsan.supp:print_suppressions=0");
    for (const std::string& e : environment_)
        added.push_back(e);
    std::vector<std::string> envText;
    auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=') + 1); };
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        bool replaced = false;
        for (const std::string& x : added)
            replaced = replaced || nameOf(entry) == nameOf(x);
        if (!replaced)
            envText.push_back(entry);
    }
    // Later entries of one name win.
    for (size_t i = 0; i < added.size(); ++i) {
        bool later = false;
        for (size_t j = i + 1; j < added.size(); ++j)
            later = later || nameOf(added[i]) == nameOf(added[j]);
        if (!later)
            envText.push_back(added[i]);
    }
    std::vector<char*> envp;
    for (std::string& e : envText)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    std::vector<std::string> words = arguments_;
    words.insert(words.begin(), program_);
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    int out = open(outputPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    if (out < 0)
        return ::testing::AssertionFailure() << "cannot open " << outputPath() << ": " << strerror(errno);
    int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    // The child reports a failed exec through this pipe; a successful exec
    // closes it.
    int report[2];
    if (devNull < 0 || pipe2(report, O_CLOEXEC) != 0) {
        close(out);
        if (devNull >= 0)
            close(devNull);
        return ::testing::AssertionFailure() << "cannot prepare the start: " << strerror(errno);
    }
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        // Only calls that are safe between fork and exec from here on.
        int err = 0;
        // Its own process group: whatever it starts is ended with it. It
        // dies with the test process too, even when that is killed.
        if (setpgid(0, 0) != 0 || prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
            err = errno ? errno : ESRCH;
        if (!err && (dup2(devNull, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0 || chdir(home_.c_str()) != 0))
            err = errno;
        // Nothing else of the test process: its sockets and pipes stay its
        // own (a listening socket would stay bound in the copy). The
        // report pipe closes on exec by itself.
        if (!err && syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) != 0)
            for (int fd = 3; fd < 65536; ++fd)
                if (fd != report[1])
                    close(fd);
        if (!err) {
            struct sigaction fresh;
            memset(&fresh, 0, sizeof fresh);
            fresh.sa_handler = SIG_DFL;
            for (int sig = 1; sig < NSIG; ++sig)
                sigaction(sig, &fresh, nullptr);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            execve(program_.c_str(), argv.data(), envp.data());
            err = errno;
        }
        ssize_t written = write(report[1], &err, sizeof err);
        (void)written;
        _exit(127);
    }
    int forkError = errno;
    close(out);
    close(devNull);
    close(report[1]);
    if (pid < 0) {
        close(report[0]);
        return ::testing::AssertionFailure() << "cannot start " << program_ << ": " << strerror(forkError);
    }
    pid_ = pid;
    int childError = 0;
    ssize_t got;
    do
        got = read(report[0], &childError, sizeof childError);
    while (got < 0 && errno == EINTR);
    close(report[0]);
    if (got == (ssize_t)sizeof childError) {
        reap(true);
        return ::testing::AssertionFailure() << "cannot start " << program_ << ": " << strerror(childError);
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult GameCopy::restart()
{
    if (pid_ <= 0)
        return start();
    if (!reap(false))
        return ::testing::AssertionFailure() << "the copy still runs";
    readMore();
    pid_ = -1;
    status_.reset();
    readOffset_ = 0;  // the next run's output file starts empty
    return start();
}

bool GameCopy::reap(bool block)
{
    if (pid_ <= 0)
        return false;
    if (status_)
        return true;
    siginfo_t info{};
    // Seen without reaping first: while the pid is a zombie, its group id
    // cannot be handed to another process.
    if (waitid(P_PID, (id_t)pid_, &info, WEXITED | WNOWAIT | (block ? 0 : WNOHANG)) != 0 || info.si_pid != pid_)
        return false;
    kill(-pid_, SIGKILL);
    int status = 0;
    if (waitpid(pid_, &status, 0) != pid_)
        return false;
    status_ = status;
    return true;
}

bool GameCopy::running()
{
    return pid_ > 0 && !reap(false);
}

void GameCopy::readMore()
{
    int fd = open(outputPath().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    char buffer[65536];
    for (;;) {
        ssize_t n = pread(fd, buffer, sizeof buffer, (off_t)readOffset_);
        if (n <= 0)
            break;
        captured_.append(buffer, (size_t)n);
        readOffset_ += (size_t)n;
    }
    close(fd);
}

std::string GameCopy::text()
{
    readMore();
    return captured_;
}

size_t GameCopy::mark()
{
    readMore();
    return captured_.size();
}

std::string GameCopy::describeEnd()
{
    if (pid_ <= 0)
        return "not started";
    if (!reap(false))
        return "running";
    return describeStatus(*status_);
}

std::string GameCopy::failureText(const std::string& what)
{
    bool ended = !running();
    std::string out = text();
    const size_t keep = 6000;
    if (out.size() > keep)
        out = "...\n" + out.substr(out.size() - keep);
    return what + (ended ? "; " + program_ + " ended first (" + describeEnd() + ")" : std::string()) +
           "; its output:\n" + out;
}

::testing::AssertionResult GameCopy::waitForText(const std::string& needle, Deadline limit, size_t from)
{
    if (pid_ <= 0)
        return ::testing::AssertionFailure() << "the copy was never started";
    bool found = false;
    waitUntil(
        [&] {
            bool alive = running();  // before reading: all it wrote is then in the file
            readMore();
            found = captured_.size() >= from && captured_.find(needle, from) != std::string::npos;
            return found || !alive;
        },
        limit);
    if (found)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << failureText("\"" + needle + "\" did not appear within " +
                                                        std::to_string(limit.count()) + " ms");
}

::testing::AssertionResult GameCopy::waitForLine(const std::regex& pattern, Deadline limit, size_t from,
                                                 std::vector<std::string>* groups)
{
    if (pid_ <= 0)
        return ::testing::AssertionFailure() << "the copy was never started";
    size_t scanned = from;
    bool found = false;
    waitUntil(
        [&] {
            bool alive = running();
            readMore();
            for (;;) {
                size_t end = captured_.find('\n', scanned);
                if (end == std::string::npos)
                    break;
                std::string line = captured_.substr(scanned, end - scanned);
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                scanned = end + 1;
                std::smatch match;
                if (std::regex_search(line, match, pattern)) {
                    if (groups) {
                        groups->clear();
                        for (const auto& g : match)
                            groups->push_back(g.str());
                    }
                    found = true;
                    return true;
                }
            }
            return !alive;
        },
        limit);
    if (found)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << failureText("no line matched within " + std::to_string(limit.count()) +
                                                        " ms");
}

void GameCopy::signal(int sig)
{
    if (pid_ > 0 && !status_)
        kill(pid_, sig);
}

int GameCopy::codeOf(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

int GameCopy::stop(Deadline limit)
{
    if (pid_ <= 0)
        return -1;
    if (!reap(false)) {
        kill(pid_, SIGTERM);
        if (!waitUntil([&] { return reap(false); }, limit)) {
            kill(-pid_, SIGKILL);
            kill(pid_, SIGKILL);
            reap(true);
        }
    }
    return status_ ? codeOf(*status_) : -1;
}

int GameCopy::kill9()
{
    if (pid_ <= 0)
        return -1;
    if (!status_) {
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
        reap(true);
    }
    return status_ ? codeOf(*status_) : -1;
}

std::optional<int> GameCopy::waitForExit(Deadline limit)
{
    if (pid_ <= 0 || !waitUntil([&] { return reap(false); }, limit))
        return std::nullopt;
    return codeOf(*status_);
}
