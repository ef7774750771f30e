// Real copies of the game going online against a real root server: the
// server started with its arguments and its ports read, a copy that goes
// online at start-up under a handle of its own, and its root-server list.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "core/DataManager.h"
#include "core/template.h"
#include "tests/support/gameCopy.h"
#include "tests/support/xSession.h"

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

// The copy's handle, kept in its fort file where the name dialog would put
// it.
inline void nameHandle(GameCopy& game, const char* handle)
{
    Template fort;
    fort.open((game.dataDir() + "/forts/MyFortress.frt").c_str());
    ASSERT_TRUE(fort.isOpen());
    fort.writeSubscriber(-1, handle);
    fort.save();
    fort.close();
}

// A copy that goes online at start-up under `handle`, with its game server
// on `gameServerPort`. The states it enters show in its output.
inline void goOnline(GameCopy& game, const char* handle, int gameServerPort)
{
    nameHandle(game, handle);
    game.setOption("tryToEnterMetaWorld", "1");
    game.setOption("WelcomeGiven", "1");
    // The lobby's introduction page stays closed, as for a player who has
    // read it before.
    game.setOption("noShowChalIntro", "1");
    game.setOption("tracelevel", "31");
    game.setOption("gameServerPort", std::to_string(gameServerPort));
}

// The copy finds its server by the LAN search (over TCP/IP, on loopback:
// the search goes to loopback's broadcast address and the LAN port), as
// "Find Local Server" on the multiplayer options does; its game server on
// `gameServerPort`. Its start page stays up, its lobby introduction closed.
inline void searchLan(GameCopy& game, int lanPort, int gameServerPort)
{
    game.setOption("curServer", "-1");
    game.setOption("useIPAsLanProtocol", "1");
    game.setOption("rootServerBroadcastPort", std::to_string(lanPort));
    game.setOption("lanSearchAddress", "127.255.255.255");
    game.setOption("WelcomeGiven", "1");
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

// The start-up page goes by itself, as a person would close it.
inline void closeStartPageByItself(GameCopy& game)
{
    std::string pages = gamecopy::fileText(game.dataDir() + "/missions/tell.txt");
    size_t at = pages.find("\nBlank = ");
    ASSERT_NE(at, std::string::npos);
    size_t end = pages.find('\n', at + 1);
    pages.replace(at + 1, end - at - 1, "Blank = \"Quellmar $Timeout=1,DoNothing,0\"");
    game.writeDataFile("missions/tell.txt", pages);
}

// The copy opens its window on the display.
inline void showOn(GameCopy& game, const XSession& x)
{
    game.setEnvironment("DISPLAY=" + x.display());
    game.setEnvironment("SDL_VIDEODRIVER=x11");
}

// A copy on a display of its own that goes to the lobby of the root server
// on rootPort under the handle, as a player starting the game afresh; the
// title of its window in *window.
inline ::testing::AssertionResult startOnScreen(std::unique_ptr<XSession>& x, std::unique_ptr<GameCopy>& game,
                                                const char* handle, int rootPort, int battlePort,
                                                std::string* window = nullptr)
{
    x = std::make_unique<XSession>();
    if (!x->up())
        return ::testing::AssertionFailure() << "Xvfb did not start";
    game = std::make_unique<GameCopy>();
    game->clearOptions();
    goOnline(*game, handle, battlePort);
    useRootServer(*game, rootPort);
    showOn(*game, *x);
    if (auto started = game->start(); !started)
        return started;
    std::string shown = x->waitForWindow("Quellmar", std::chrono::seconds(60));
    if (window)
        *window = shown;
    if (shown.empty())
        return ::testing::AssertionFailure() << "no window appeared\n" << game->text();
    return ::testing::AssertionSuccess();
}

// The battle count of the copy's fort (the first counter of its core
// data): it goes up once the login wait of a battle is over and the battle
// has started on that copy.  -1 when it cannot be read.
inline int battlesCounted(GameCopy& game)
{
    Template fort;
    fort.open((game.dataDir() + "/forts/MyFortress.frt").c_str());
    if (!fort.isOpen())
        return -1;
    int count = -1;
    if (DataSection* s = fort.tm->findSection("CoreData"); s && s->end >= 2)
        count = s->buf[0] | (s->buf[1] << 8);
    fort.readOnly = 1;
    fort.close();
    return count;
}

}  // namespace online
