// The game server's side of a talk with one test peer over a real link:
// frames of the server's loop that gather what the peer prints, and
// commands asked of the peer with the line that answers them.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/Kernel.h"
#include "net/zacket/transceiver.h"
#include "net/zacket/ztrans.h"
#include "peerProcess.h"
#include "shell/FullTime.h"

inline std::vector<std::string> words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string s; in >> s;)
        w.push_back(s);
    return w;
}

class ServerPeerTalk {
public:
    virtual ~ServerPeerTalk() = default;

protected:
    // Work of the server's frame just before the kernel's sweep.
    virtual void beforeKernel() {}

    // Frames of the game server (the clock, its links, the kernel, the
    // flush), the peer's output gathered, until done() holds or the
    // deadline passes.
    bool pump(const std::function<bool()>& done, double seconds = 20.0)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            FullTime::frameStep();
            listener->receive();
            tickTransceivers();
            beforeKernel();
            Kernel::runAll();
            flushTransceivers();
            if (peer) {
                std::string line;
                while (peer->readLine(line, 0.003))
                    lines.push_back(line);
            }
            if (done())
                return true;
            if (std::chrono::steady_clock::now() > end)
                return false;
        }
    }

    // Sends a command to the peer and answers its reply: the first new line
    // that starts with `reply`.
    std::vector<std::string> ask(const std::string& command, const std::string& reply, double seconds = 20.0)
    {
        size_t from = lines.size();
        peer->writeLine(command);
        std::vector<std::string> got;
        pump([&] {
            for (size_t i = from; i < lines.size(); ++i)
                if (lines[i].rfind(reply, 0) == 0) {
                    got = words(lines[i]);
                    return true;
                }
            return false;
        }, seconds);
        if (got.empty())
            ADD_FAILURE() << "no \"" << reply << "\" after \"" << command << "\"; the peer printed:\n" << printed();
        return got;
    }

    // What the peer printed, but for the zackets it got.
    std::string printed() const
    {
        std::string s;
        for (const std::string& l : lines)
            if (l.rfind("got ", 0) != 0)
                s += l + "\n";
        return s;
    }

    std::unique_ptr<PeerProcess> peer;
    std::vector<std::string> lines;
    ListeningTransceiver* listener = nullptr;
};
