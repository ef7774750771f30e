// Raw bytes received by a game client, through its real receive path: its
// links to the game server, the root server and the lobby (zlocal streams)
// and its LAN search (datagrams on 127.0.0.1), each read by the main
// loop's tick with the catalogue's checks and every handler the game
// registers, and a kernel frame after every chunk.
//
// Input: byte 0 picks the state the client waits in (modulo the list
// below) and, bit 7, battle mode; then chunks (see gameLinks.h): the
// selector modulo 4 picks the link (game server, root server, lobby, LAN
// search; a LAN chunk is one datagram).
#include "fuzz/gameLinks.h"

namespace {

const int waitingStates[] = {
    S_BATT_AWAITING_REPLY,       S_BATT_RUNNING,             S_BATT_AWAITING_RECONNECT_REPLY,
    S_META_ROOT_AWAITING_REPLY,  S_META_CHAL_AWAITING_REPLY, S_META_CHAL_CONNECTED,
    S_META_AWAITING_FIND_SERVER, S_FORT_RUNNING,
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzgame::setUpGame();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    server = boss = 0;
    inBattleMode = (data[0] >> 7) & 1;
    fuzzgame::makeBoard();
    setMyPlayerId(2, 0);
    curState.state = waitingStates[(data[0] & 0x7F) % (sizeof waitingStates / sizeof waitingStates[0])];
    reqState.state = curState.state;
    {
        fuzzgame::Links links(false);
        for (const fuzzgame::Chunk& c : fuzzgame::chunks(data, size, 1)) {
            links.send(c.selector % fuzzgame::Links::ENDS, c.bytes, c.length);
            links.pass();
        }
        Kernel::killAll();
    }
    fuzzgame::clearStateRecords();
    createPlayers();
    inBattleMode = 0;
    return 0;
}
