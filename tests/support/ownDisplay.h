// An X display held by the test that made it: Xvfb chooses a free display
// number itself and reports it once it accepts connections (-displayfd),
// so two tests started at the same moment never take the same number, and
// nothing waits on a guessed socket file. The destructor ends the server.
//
//   OwnDisplay x;
//   ASSERT_TRUE(x.up) << x.failure;
//   ... {"DISPLAY=" + x.name} ...
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

class OwnDisplay {
public:
    explicit OwnDisplay(const std::string& screen = "640x480x24", std::chrono::milliseconds limit = std::chrono::seconds(30))
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            failure = "no pipe for Xvfb";
            return;
        }
        // The server writes its display number on this descriptor.
        const int reportFd = fds[1] == 9 ? 8 : 9;
        std::vector<std::string> args = {"Xvfb", "-displayfd", std::to_string(reportFd), "-screen", "0", screen,
                                         "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[1], reportFd);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        int rc = posix_spawnp(&pid, "Xvfb", &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        close(fds[1]);
        if (rc != 0) {
            pid = -1;
            close(fds[0]);
            failure = "Xvfb could not be started";
            return;
        }
        std::string text;
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (text.find('\n') == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd p{fds[0], POLLIN, 0};
            int r = poll(&p, 1, (int)left.count());
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                break;
            char buf[32];
            ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0)
                break;  // the server ended without a display
            text.append(buf, (size_t)n);
        }
        close(fds[0]);
        size_t digits = text.find_first_not_of("0123456789");
        if (digits == 0 || digits == std::string::npos) {
            failure = "Xvfb reported no display";
            stop();
            return;
        }
        number = atoi(text.c_str());
        name = ":" + std::to_string(number);
        up = true;
    }
    ~OwnDisplay() { stop(); }
    OwnDisplay(const OwnDisplay&) = delete;
    OwnDisplay& operator=(const OwnDisplay&) = delete;

    void stop()
    {
        if (pid <= 0)
            return;
        kill(pid, SIGTERM);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        pid = -1;
        up = false;
    }

    pid_t pid = -1;
    int number = -1;
    std::string name;  // ":N"
    bool up = false;
    std::string failure;
};
