// Real copies of the game going online against a real root server: the
// server started with its arguments and its ports read, a copy that goes
// online at start-up under a handle of its own, and its root-server list.
#pragma once
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "core/template.h"
#include "tests/support/gameCopy.h"

namespace online {

// Starts the root server with its arguments; its TCP port (and LAN port).
inline bool startRootServer(GameCopy& root, const std::vector<std::string>& arguments, int* port,
                            int* lanPort = nullptr)
{
    root.setArguments(arguments);
    if (!root.start())
        return false;
    std::vector<std::string> groups;
    if (!root.waitForLine(std::regex("^port ([0-9]+)$"), gamecopy::defaultDeadline, 0, &groups))
        return false;
    *port = std::stoi(groups[1]);
    if (lanPort) {
        if (!root.waitForLine(std::regex("^lan port ([0-9]+)$"), gamecopy::defaultDeadline, 0, &groups))
            return false;
        *lanPort = std::stoi(groups[1]);
    }
    return true;
}

// A copy that goes online at start-up under `handle` (kept in its fort
// file, where the name dialog would put it), with its game server on
// `gameServerPort`. The states it enters show in its output.
inline void goOnline(GameCopy& game, const char* handle, int gameServerPort)
{
    Template fort;
    fort.open((game.dataDir() + "/forts/MyFortress.frt").c_str());
    ASSERT_TRUE(fort.isOpen());
    fort.writeSubscriber(-1, handle);
    fort.save();
    fort.close();
    game.setOption("tryToEnterMetaWorld", "1");
    game.setOption("WelcomeGiven", "1");
    // The lobby's introduction page stays closed, as for a player who has
    // read it before.
    game.setOption("noShowChalIntro", "1");
    game.setOption("tracelevel", "31");
    game.setOption("gameServerPort", std::to_string(gameServerPort));
}

// The copy takes the root server on rootPort, the only one of its list.
inline void useRootServer(GameCopy& game, int rootPort)
{
    game.setOption("curServer", "0");
    game.writeDataFile("!rootservers.dat", "127.0.0.1:" + std::to_string(rootPort) + ";Test Root;0\n");
}

}  // namespace online
