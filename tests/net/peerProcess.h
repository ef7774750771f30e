// A copy of the test peer program, started with pipes on its standard input
// and output and stopped by the test that started it.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

// Runs a child program with its standard input and output on pipes, so that a test can talk to it
// line by line. A start fills in the process id and both pipe ends, which the reads, writes and
// the stop then share. Output is collected in a buffer that outlives each read, since bytes arrive
// in chunks that ignore line ends. Stopping closes the child's input first, waits for it to exit,
// and resets the members; the destructor does the same.
extern char** environ;

class PeerProcess {
public:
    ~PeerProcess() { stop(); }

    // The first argument must be the program's path, as posix_spawn does not search PATH.
    bool start(const std::vector<std::string>& args)
    {
        int toChild[2], fromChild[2];
        if (pipe2(toChild, O_CLOEXEC) != 0)
            return false;
        if (pipe2(fromChild, O_CLOEXEC) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The dup2 copies on 0 and 1 lose close-on-exec, while the original pipe ends keep it and
        // vanish in the child.
        posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        int r = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // Without closing the child's ends here, a read would never see end of file after the
        // child exits.
        close(toChild[0]);
        close(fromChild[1]);
        in = toChild[1];
        out = fromChild[0];
        if (r != 0) {
            // With no process id, stop() skips the wait but still closes both pipe ends.
            pid = -1;
            return false;
        }
        return true;
    }

    // The next line of the peer's output, waiting at most `seconds`.
    bool readLine(std::string& line, double seconds = 10.0)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        line.clear();
        for (;;) {
            // Buffered text is searched before any reading: a chunk "ab\ncd" gives "ab" now and
            // keeps "cd" for the next call.
            size_t nl = buffered.find('\n');
            if (nl != std::string::npos) {
                line = buffered.substr(0, nl);
                buffered.erase(0, nl + 1);
                return true;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            // Less than one millisecond left is cut to 0 and counts as timed out; a partial line
            // stays buffered.
            if (left.count() <= 0)
                return false;
            pollfd p{out, POLLIN, 0};
            if (poll(&p, 1, (int)left.count()) <= 0)
                continue;
            char chunk[256];
            ssize_t n = read(out, chunk, sizeof chunk);
            if (n <= 0)
                return false;
            buffered.append(chunk, (size_t)n);
        }
    }

    void writeLine(const std::string& line)
    {
        std::string l = line + "\n";
        if (write(in, l.data(), l.size()) != (ssize_t)l.size())
            return;
    }

    // Ends the peer: its input closes, then it gets 10 seconds to exit
    // before it is killed.  Answers its exit status (-1 when killed).
    int stop()
    {
        if (in >= 0)
            close(in);
        in = -1;
        int status = -1;
        if (pid > 0) {
            auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            int raw = 0;
            while (waitpid(pid, &raw, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() > end) {
                    kill(pid, SIGKILL);
                    waitpid(pid, &raw, 0);
                    raw = -1;
                    break;
                }
                // Polling no descriptors is just a 5 ms sleep between checks.
                pollfd none{-1, 0, 0};
                poll(&none, 0, 5);
            }
            status = (raw != -1 && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -1;
            // A second stop(), such as the destructor's, finds no process and answers -1.
            pid = -1;
        }
        if (out >= 0)
            close(out);
        out = -1;
        return status;
    }

    pid_t pid = -1;
    int in = -1, out = -1;
    std::string buffered;
};
