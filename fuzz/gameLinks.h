// What the zacket targets of the game share: the configuration and the
// handler table the game sets up at start-up (in its order: the
// configuration first, then every handler the program registers), a small
// live board, and stream links over the zlocal loop-back whose far ends
// this process writes raw bytes into.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/Kernel.h"
#include "core/Player.h"
#include "core/SquidHash.h"
#include "core/VeltType.h"
#include "core/spot.h"
#include "core/squid.h"
#include "fuzz/fuzz_common.h"
#include "gumps/Splash.h"
#include "net/ClientBoard.h"
#include "net/connect.h"
#include "net/loginStatus.h"
#include "net/serverboard.h"
#include "net/state.h"
#include "net/zacket/transceiver.h"
#include "net/zacket/zacket.h"
#include "net/zacket/ztrans.h"
#include "screens/UserInput.h"
#include "game/ClientMain.h"
#include "shell/ConfigInterface.h"
#include "shell/FullTime.h"
#include "shell/config.h"
#include "shell/options.h"
#include "world/Damageable.h"
#include "world/GunProcess.h"
#include "world/bomb.h"
#include "world/carrier.h"
#include "world/dais.h"
#include "world/fence.h"
#include "world/nugget.h"
#include "world/vortex.h"
#include "world/graph.h"
#include "world/islandList.h"
#include "world/worldServices.h"

namespace fuzzgame {

// Once per process: the configuration of a private copy of the data set, then the
// zacket tables and handlers as the game's start-up registers them.
inline void setUpGame()
{
    fuzzQuietTrace();
    tracelevel = getenv("QM_FUZZ_TRACE") ? 31 : 0;
    throwExceptionOnAssert = 1;
    snprintf(homeDirectory, sizeof homeDirectory, "%s", fuzzGameHome().c_str());
    theConfiguration.clear();
    loadConfiguration(nullptr, "", 10, 62);
    interpretOptions();
    // The trace stays quiet whatever the configuration says.
    tracelevel = getenv("QM_FUZZ_TRACE") ? 31 : 0;
    FullTime::calibrate();
    registerGameZackets();
    createPlayers();
    Kernel::reset();
    installPieceClasses();
    loadTypesFrom((fuzzGameHome() + "/d").c_str(), false);
    initTransceivers();
    initSquidList(NUM_SQUIDS);
    squidHash.init();
    initSpotArray();
    installSplash();
    installWorldServices();
    registerInputDotCommands();
}

inline MainSquid* place(int type, float x, float y, int owner)
{
    MainSquid* m = static_cast<MainSquid*>(createSquid(type, ALLOC_SERVER));
    if (!m || m->isFree())
        return nullptr;
    m->playerId = (uint8_t)owner;
    m->hitPoints = (int16_t)m->getMaxHitPoints();
    m->popAt(x, y, pfFIRST_POP);
    return m;
}

// A fresh board for one input: the players, one island of the island list
// with player 1's vortex on it, a geyser, and walkers, a balloon, priests
// and loose items of three players.  A target may seat its players before
// anything is placed and dress each walker, priest or item placed.
inline void makeBoard(void (*seat)() = nullptr, void (*dress)(MainSquid*) = nullptr)
{
    Kernel::killAll();
    initSquidList(0);
    squidHash.init();
    clearSpotArray();
    createPlayers();
    resetGeyserState();
    resetCarriers();
    rebuildGraphs(true);
    if (seat)
        seat();
    frameGameTime = 1000.0;
    int oldServer = server, oldBoss = boss;
    server = boss = 1;
    islandList.reset();
    resetVortices();
    int isle = islandList.add(0, -1);
    if (isle == 0) {  // 0 stands for a tile of no island
        islandList.remove(0);
        isle = islandList.add(0, -1);
    }
    for (int y = 20; y < 32; ++y)
        for (int x = 20; x < 44; ++x)
            if (MainSquid* tile = place(TYPE_ISLE, (float)x, (float)y, x < 26 ? 1 : 0))
                tile->setIslandId(isle);
    islandList.setRect(isle, 20, 20, 43, 31);
    place(TYPE_WIND_VORTEX, 23, 24, 1);
    place(TYPE_GEYSER, 40, 24, 0);
    int k = 0;
    for (int type : {(int)TYPE_WIND_WALKER, (int)TYPE_RAIN_WALKER, (int)TYPE_SUN_WALKER, (int)TYPE_BULF,
                     (int)TYPE_SUN_BALLOON, (int)TYPE_PRIEST, (int)TYPE_NUGGET, (int)TYPE_BURIED})
        for (int owner = 1; owner <= 3; ++owner, ++k)
            if (MainSquid* m = place(type, (float)(27 + k % 12), (float)(22 + k / 12), owner); m && dress)
                dress(m);
    server = oldServer;
    boss = oldBoss;
}

// The far end of a link: raw bytes in, whatever comes back read and dropped.
struct FarEnd {
    NetSocket socket;
    bool connect(int port)
    {
        NetAddress a;
        a.parse("zlocal,*:0,c", port);
        return socket.open(a);
    }
    void send(const uint8_t* data, size_t length)
    {
        if (length)
            socket.send(data, (int)length, 1);
    }
    void drain()
    {
        uint8_t buffer[4096];
        for (int i = 0; i < 64 && socket.recv(buffer, sizeof buffer, 1) > 0; ++i) {
        }
    }
};

// The main loop's network steps and one frame of the kernel.
inline void pass()
{
    frameRealTime = FullTime::realTime();
    tickTransceivers();
    flushTransceivers();
    frameGameTime += 0.05;
    Kernel::runAll();
}


// The links of one input.  A game server: four connections accepted by a
// zlocal listener into the pending table, the last two given the ids of
// players 2 and 3 as their login would (ends 0 and 1 stay pending, 2 and 3
// are the players).  A client: its links to the game server, the root
// server and the lobby (ends 0, 1, 2: zlocal streams accepted from this
// process's listener) and its LAN search (end 3: UDP on 127.0.0.1, each
// write one datagram).
class Links {
public:
    static constexpr int ENDS = 4;

    explicit Links(bool gameServer) : gameServer_(gameServer)
    {
        if (gameServer)
            openServerEnds();
        else
            openClientEnds();
    }
    ~Links()
    {
        if (listener_)
            releaseTransceiver(listener_);
        resetTransceiversForTest();
        initTransceivers();
    }
    Links(const Links&) = delete;
    Links& operator=(const Links&) = delete;

    void send(int end, const uint8_t* bytes, size_t length)
    {
        if (!gameServer_ && end == 3) {
            if (length)
                lanSender().sendTo(bytes, (int)length, 1, lanAddress_);
        } else {
            ends_[end].send(bytes, length);
        }
    }
    // The main loop's pass, with what the far ends got dropped.
    void pass()
    {
        if (listener_)
            listener_->receive();
        fuzzgame::pass();
        for (FarEnd& e : ends_)
            e.drain();
    }

private:
    static constexpr int SERVER_PORT = 7163;
    static constexpr int CLIENT_PORT = 7164;

    static NetSocket& lanSender()
    {
        static NetSocket socket;
        if (!socket.isOpen()) {
            NetAddress from;
            from.parse("udp,127.0.0.1:0,c");
            socket.open(from);
        }
        return socket;
    }

    void openServerEnds()
    {
        listener_ = new ListeningTransceiver("zlocal,*:0,s", SERVER_PORT, SERVER_LINK_BUFFER);
        for (int i = 0; i < ENDS; ++i) {
            ends_[i].connect(SERVER_PORT);
            listener_->receive();
        }
        for (int i = 2; i < ENDS; ++i) {
            int pending = -(i + 1);
            if (!getPendingLink(pending))
                continue;
            assignPendingId(pending, i);
            players[i].flags = PF_LOGGED_IN | PF_EVER_LOGGED_IN;
            players[i].subId = 2000 + i;
            snprintf(players[i].name, sizeof players[i].name, "Player%d", i);
            snprintf(players[i].address, sizeof players[i].address, "zlocal");
        }
    }

    void openClientEnds()
    {
        const int ids[] = {GAME_SERVER_ID, ROOT_SERVER_ID, CHALLENGE_SERVER_ID};
        {
            ListeningTransceiver listener("zlocal,*:0,s", CLIENT_PORT, LINK_BUFFER);
            for (int i = 0; i < 3; ++i) {
                ends_[i].connect(CLIENT_PORT);
                listener.receive();
            }
            for (int i = 0; i < 3; ++i) {
                Transceiver* link = getPendingLink(-(i + 1));
                if (!link)
                    continue;
                removePendingLink(-(i + 1));
                setTransceiver(ids[i], link);
            }
        }
        Transceiver* lan = new Transceiver(LAN_SEARCH_UDP_ID, "udp,127.0.0.1:0,s", SERVER_LINK_BUFFER);
        if (lan->socket.isOpen()) {
            lanAddress_.parse("udp,127.0.0.1", lan->socket.address.port());
            setTransceiver(LAN_SEARCH_UDP_ID, lan);
        } else {
            releaseTransceiver(lan);
        }
    }

    bool gameServer_;
    ListeningTransceiver* listener_ = nullptr;
    FarEnd ends_[ENDS];
    NetAddress lanAddress_;
};

// The client's state records, emptied (a host list they hold is freed).
inline void clearStateRecords()
{
    StateRecord* records[] = {&reqState, &nextState, &pendState, &curState, &prevState};
    for (StateRecord* r : records) {
        uint8_t* list = r->hostList;
        if (!list)
            continue;
        for (StateRecord* other : records)
            if (other->hostList == list)
                other->hostList = nullptr;
        delete[] list;
    }
    for (StateRecord* r : records)
        *r = StateRecord{};
}

// Chunks of the input: a selector byte, a 16-bit little-endian length (up
// to 8191) and that many bytes (cut to what is left).
struct Chunk {
    int selector;
    const uint8_t* bytes;
    size_t length;
};
inline std::vector<Chunk> chunks(const uint8_t* data, size_t size, size_t at, size_t most = 64)
{
    std::vector<Chunk> out;
    while (at + 3 <= size && out.size() < most) {
        int selector = data[at];
        size_t length = (size_t)(data[at + 1] | (data[at + 2] << 8)) & 0x1FFF;
        at += 3;
        if (length > size - at)
            length = size - at;
        out.push_back({selector, data + at, length});
        at += length;
    }
    return out;
}

}  // namespace fuzzgame
