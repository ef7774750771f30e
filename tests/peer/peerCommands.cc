/*
 * Keeps the registered handlers and pass functions, and dispatches an input line by its first
 * word.
 */
#include "peerCommands.h"

#include <sstream>

namespace peer {

bool linksOnStepsOnly = false;

std::map<std::string, Command>& commands()
{
    // Built on first call, so other files' static registrars can run in any order.
    static std::map<std::string, Command> table;
    return table;
}

std::vector<std::function<void()>>& everyPass()
{
    static std::vector<std::function<void()>> passes;
    return passes;
}

bool runCommand(const std::string& line)
{
    std::istringstream in(line);
    Words words;
    for (std::string w; in >> w;)
        words.push_back(w);
    // Blank input counts as handled; words[0] below needs a word.
    if (words.empty())
        return true;
    auto it = commands().find(words[0]);
    if (it == commands().end())
        return false;
    it->second(words);
    return true;
}

}  // namespace peer
