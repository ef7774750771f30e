#include "platform/psystem.h"

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <csignal>
#include <sched.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace plat {

std::string executableDirectory()
{
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return "./";
    buf[n] = 0;
    std::string path(buf);
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

std::string userHomeDirectory()
{
    const char* home = getenv("HOME");
    if (home && *home)
        return home;
    if (passwd* pw = getpwuid(getuid()))
        if (pw->pw_dir && *pw->pw_dir)
            return pw->pw_dir;
    return "/tmp";
}

std::string programStateDirectory()
{
    std::string dir = userHomeDirectory() + "/.quellmar";
    mkdir(dir.c_str(), 0700);
    return dir;
}

uint64_t freeVirtualMemory()
{
    struct sysinfo si;
    if (sysinfo(&si) != 0)
        return UINT64_MAX;
    uint64_t unit = si.mem_unit ? si.mem_unit : 1;
    uint64_t avail = (uint64_t)si.freeram + si.bufferram + si.freeswap;
    // MemAvailable is a better figure for "free" than MemFree.
    if (FILE* f = fopen("/proc/meminfo", "r")) {
        char line[128];
        unsigned long long kb = 0;
        while (fgets(line, sizeof line, f))
            if (sscanf(line, "MemAvailable: %llu kB", &kb) == 1) {
                fclose(f);
                return kb * 1024ull + (uint64_t)si.freeswap * unit;
            }
        fclose(f);
    }
    return avail * unit;
}

static thread_local int currentPriorityLevel = 0;

bool setThreadPriority(int level)
{
    if (level != 1 && level != 2)
        level = 0;
    // Linux threads share SCHED_OTHER; the nice value of the thread stands in
    // for the priority levels.  Lowering nice needs privileges: a refusal keeps
    // the thread where it is, which is harmless.
    int nice = level == 2 ? -10 : level == 1 ? -5 : 0;
    pid_t tid = (pid_t)syscall(SYS_gettid);
    if (setpriority(PRIO_PROCESS, (id_t)tid, nice) != 0) {
        currentPriorityLevel = level;  // remember the request so we don't retry every frame
        return false;
    }
    currentPriorityLevel = level;
    return true;
}

int getThreadPriority() { return currentPriorityLevel; }

static std::string lockPath(const char* name)
{
    std::string safe;
    for (const char* p = name; *p; ++p) {
        char c = *p;
        safe += (isalnum((unsigned char)c) || c == '-' || c == '_') ? c : '_';
    }
    return programStateDirectory() + "/" + safe + ".lock";
}

bool acquireInstanceLock(const char* name)
{
    std::string path = lockPath(name);
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return true;  // no place for a lock: don't refuse to run
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return errno != EWOULDBLOCK;
    }
    return true;  // the descriptor stays open: the lock lives with the process
}

bool instanceLockHeld(const char* name)
{
    std::string path = lockPath(name);
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (!held)
        flock(fd, LOCK_UN);
    close(fd);
    return held;
}

bool holdProgramTitle(const char* windowTitle) { return acquireInstanceLock(windowTitle); }

bool isProgramRunning(const char* windowTitle) { return instanceLockHeld(windowTitle); }

std::string userLanguageCode()
{
    const char* vars[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    for (const char* v : vars) {
        const char* s = getenv(v);
        if (s && *s && strcmp(s, "C") != 0 && strcmp(s, "POSIX") != 0) {
            std::string code(s, strnlen(s, 2));
            for (char& c : code)
                c = (char)tolower((unsigned char)c);
            return code;
        }
    }
    return "en";
}

}  // namespace plat

namespace {

volatile sig_atomic_t closeSignals = 0;  // signals received
volatile sig_atomic_t closeTaken = 0;    // 1 once the close was asked for

void onCloseSignal(int sig)
{
    int before = closeSignals;
    closeSignals = before + 1;
    if (before > 0) {
        // The second signal: the default action ends the process now.
        signal(sig, SIG_DFL);
        raise(sig);
    }
}

}  // namespace

void plat::installCloseSignals()
{
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = onCloseSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaction(sig, &action, nullptr);
}

bool plat::takeCloseSignal()
{
    if (closeSignals == 0 || closeTaken)
        return false;
    closeTaken = 1;
    return true;
}
