// A copy of the game in the lobby on a display of its own, as a player
// there uses it: the places the copy traced for the lobby's islands and
// rooms, the view scrolled by the pointer held at the screen's edge, and
// clicks on what it traced.
#pragma once
#include <chrono>
#include <memory>
#include <regex>
#include <set>
#include <string>

#include "tests/support/gameCopy.h"
#include "tests/support/xSession.h"

namespace online {

using namespace std::chrono_literals;

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

struct LobbyPlayer {
    std::unique_ptr<XSession> x = std::make_unique<XSession>();
    std::unique_ptr<GameCopy> game = std::make_unique<GameCopy>();
    std::string window;

    // The last place the copy traced for a room's or an island's picture.
    bool lastRect(const std::string& what, int id, Rect* out)
    {
        return lastTraced("meta " + what + " " + std::to_string(id) + " on screen", out);
    }
    // The last rectangle the copy traced after `lead` ("x y w h").
    bool lastTraced(const std::string& lead, Rect* out)
    {
        std::string text = game->text();
        std::regex line(lead + " (-?[0-9]+) (-?[0-9]+) ([0-9]+) ([0-9]+)");
        bool found = false;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it) {
            *out = Rect{std::stoi((*it)[1]), std::stoi((*it)[2]), std::stoi((*it)[3]), std::stoi((*it)[4])};
            found = true;
        }
        return found;
    }
    // Scrolls the view (the pointer held at the screen's edge, as a person
    // does) until the room's island lies well inside the play area, and
    // waits until the view rests.
    bool scrollToRoom(int id, Rect* at)
    {
        for (int attempt = 0; attempt < 40; ++attempt) {
            Rect r;
            if (!lastRect("room", id, &r))
                return false;
            // One axis at a time, the pointer at the middle of an edge of
            // the play area (not over the chat pane below it).
            int dx = r.x < 200 ? -1 : r.x > 480 ? 1 : 0;
            int dy = dx ? 0 : r.y < 20 ? -1 : r.y > 345 ? 1 : 0;
            if (!dx && !dy) {
                *at = r;
                return true;
            }
            // Held at the edge until the room comes into the band.
            x->moveTo(dx < 0 ? 0 : dx > 0 ? 639 : 400, dy < 0 ? 0 : dy > 0 ? 479 : 200);
            gamecopy::waitUntil(
                [&] {
                    Rect now;
                    if (!lastRect("room", id, &now))
                        return false;
                    bool xDone = dx == 0 || (dx < 0 ? now.x >= 260 : now.x <= 420);
                    bool yDone = dy == 0 || (dy < 0 ? now.y >= 100 : now.y <= 280);
                    return xDone && yDone;
                },
                30s);
            x->moveTo(320, 240);
            // Resting: no newer place within half a second.
            Rect last = r;
            lastRect("room", id, &last);
            gamecopy::waitUntil(
                [&] {
                    bool moved = gamecopy::waitUntil(
                        [&] {
                            Rect now;
                            return lastRect("room", id, &now) && (now.x != last.x || now.y != last.y);
                        },
                        500ms);
                    if (moved)
                        lastRect("room", id, &last);
                    return !moved;
                },
                10s);
        }
        return false;
    }
    // Clicks the middle of the rectangle the copy traces after `lead`, once
    // it has traced one.
    bool clickTraced(const std::string& lead)
    {
        Rect r;
        if (!gamecopy::waitUntil([&] { return lastTraced(lead, &r) && r.w > 0 && r.h > 0; }, gamecopy::defaultDeadline))
            return false;
        x->click(r.x + r.w / 2, r.y + r.h / 2);
        return true;
    }
    int countIslands()
    {
        std::string text = game->text();
        std::regex line("meta island ([0-9]+) on screen");
        std::set<int> ids;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it)
            ids.insert(std::stoi((*it)[1]));
        return (int)ids.size();
    }
};

}  // namespace online
