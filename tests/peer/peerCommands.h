// What the "client" mode of zacket_peer can be told on its standard input,
// beside "hash": each command word has a handler, registered from its own
// source file in tests/peer/ (every .cc file there is part of the peer), so
// network tests add what their scenario needs without touching the others.
//
//   static peer::AddCommand build("build", [](const peer::Words& w) { ... });
//   static peer::AddPass frames([] { ... });   // once per pass of the loop
//
// A handler answers on standard output, one line per answer, and flushes.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace peer {

using Words = std::vector<std::string>;  // the line split at blanks; [0] is the command
using Command = std::function<void(const Words&)>;

std::map<std::string, Command>& commands();
std::vector<std::function<void()>>& everyPass();

// Two files naming the same command would silently lose one: the peer
// stops at start-up instead.
struct AddCommand {
    AddCommand(const char* name, Command c)
    {
        if (!commands().emplace(name, std::move(c)).second) {
            std::fprintf(stderr, "zacket_peer: the command \"%s\" is registered twice\n", name);
            std::abort();
        }
    }
};
struct AddPass {
    explicit AddPass(std::function<void()> f) { everyPass().push_back(std::move(f)); }
};

// Set once the test drives the clock ("tick", peerFrames.cc): the links
// are then read only on a step, never between two.
extern bool linksOnStepsOnly;

// Runs the command of one input line; false when no handler knows it.
bool runCommand(const std::string& line);

}  // namespace peer
