// Starting other programs from a test: whether one is on PATH, and a start
// with an argument vector (no shell), extra environment entries and its
// standard output on a descriptor.
#pragma once
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

inline bool onPath(const char* program)
{
    const char* path = getenv("PATH");
    std::string p = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= p.size()) {
        size_t end = p.find(':', start);
        std::string dir = p.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0)
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

// Starts args[0] (looked up on PATH) with the environment plus extraEnv
// ("NAME=value" entries replace their names); standard output goes to outFd
// when it is 0 or above; quiet sends the rest of the output to /dev/null.
inline pid_t spawnProgram(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv, int outFd,
                          bool quiet)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        bool replaced = false;
        for (const std::string& x : extraEnv)
            replaced = replaced || entry.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0;
        if (!replaced)
            envText.push_back(entry);
    }
    for (const std::string& e : extraEnv)
        envText.push_back(e);
    std::vector<char*> envp;
    for (std::string& e : envText)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    int devNull = quiet ? open("/dev/null", O_WRONLY) : -1;
    if (outFd >= 0 || devNull >= 0)
        posix_spawn_file_actions_adddup2(&fa, outFd >= 0 ? outFd : devNull, 1);
    if (devNull >= 0)
        posix_spawn_file_actions_adddup2(&fa, devNull, 2);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (devNull >= 0)
        close(devNull);
    return rc == 0 ? pid : -1;
}
