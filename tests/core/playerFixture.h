// A fresh player table on a fresh squid world, with the pages, notices and
// sent messages recorded.
#pragma once
#include <string>
#include <vector>

#include "core/Kernel.h"
#include "core/Player.h"
#include "core/playerMessages.h"
#include "net/zacket/zacket.h"
#include "net/zacket/ztrans.h"
#include "shell/FullTime.h"
#include "squidFixture.h"

// Gives the player tests an isolated player table and records what the player code would show or
// send. SetUp builds the squid world, empties the recorded lists and installs hooks that append to
// them, then creates the players and resets the globals. A test acts on the player code and reads
// the lists back through the accessors. TearDown kills the kernel's objects while the hooks are
// still installed and only then removes them.
struct Notice {
    int kind, playerId, show, other;
    bool operator==(const Notice& o) const
    {
        return kind == o.kind && playerId == o.playerId && show == o.show && other == o.other;
    }
};

struct SentZacket {
    int link;  // -1 broadcast
    std::vector<uint8_t> bytes;
};

class PlayerTest : public SquidWorldTest {
protected:
    void SetUp() override
    {
        SquidWorldTest::SetUp();
        Kernel::reset();
        playerServices = PlayerServices();
        pages().clear();
        notices().clear();
        sent().clear();
        playerServices.tell = [](const char* page) { pages().push_back(page); };
        // Recorded as the page name with its texts in brackets.
        playerServices.tellNaming = [](const char* page, const char* const* texts, int count) {
            std::string shown = std::string(page) + "(";
            for (int i = 0; i < count; ++i)
                shown += std::string(i ? "," : "") + texts[i];
            pages().push_back(shown + ")");
        };
        playerServices.setStatusNotice = [](int kind, int id, int show, int other) {
            notices().push_back({kind, id, show, other});
        };
        playerServices.refreshVormPowerDisplay = [] { ++refreshes(); };
        refreshes() = 0;
        // The bytes are copied, as many as the header's length says, so a record stays readable
        // after the sender's buffer is gone.
        playerSendHook = [](int link, const uint8_t* z) { sent().push_back({link, {z, z + Zacket::length(z)}}); };
        playerBroadcastHook = [](const uint8_t* z) { sent().push_back({-1, {z, z + Zacket::length(z)}}); };
        defineType(TYPE_PLAYER, 0, 1, 1);
        createPlayers();
        setMyPlayerId(0, 1);
        setMyPlayerId(1, 1);
        playerIdKnown = 0;
        mySubId = -1;
        myName[0] = 0;
        coreDataKnown = 0;
        battleResumed = 0;
        frameGameTime = 0;
        drawDeadline = 0;
        for (CachedCoreData& c : cachedCoreData)
            c = CachedCoreData();
    }
    void TearDown() override
    {
        Kernel::killAll();
        playerSendHook = nullptr;
        playerBroadcastHook = nullptr;
        playerServices = PlayerServices();
        SquidWorldTest::TearDown();
    }

    // A function-local static lets the captureless hook lambdas reach the list. It outlives each
    // test, so SetUp has to empty it.
    static std::vector<std::string>& pages()
    {
        static std::vector<std::string> list;
        return list;
    }
    static std::vector<Notice>& notices()
    {
        static std::vector<Notice> list;
        return list;
    }
    static std::vector<SentZacket>& sent()
    {
        static std::vector<SentZacket> list;
        return list;
    }
    static int& refreshes()
    {
        static int n = 0;
        return n;
    }

    // A world squid of a type, owned by a player, popped at (x, y).
    int make(int type, int owner, float x, float y)
    {
        MainSquid* s = static_cast<MainSquid*>(createSquid(type, ALLOC_SERVER));
        // The owner is set before the pop, because the first pop already acts on it, for instance
        // by adding a factory to its owner's producers.
        s->playerId = (uint8_t)owner;
        s->popAt(x, y, 0);
        return s->getSid();
    }
};
