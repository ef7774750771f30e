// Whole zackets from any link, in either role, through the real receive
// path: each is written on the far end of a live link (see gameLinks.h)
// and read by the main loop's tick, so the catalogue's checks, the
// before-login filter of pending links and every handler the game
// registers all see it, over a small live board made anew for every input.
//
// Input: a role byte (bit 0 game server, bit 1 boss: a machine keeps its
// role for the whole input), then up to 16 records: a link byte and a
// zacket whose own header gives its length (cut to what is left).  On a
// game server link 3 is player 3's link, links 1..8 player 2's and any
// other a link not yet logged in; on a client link 10 is the root server,
// 11 the lobby, 12 and 13 the LAN search (one datagram) and any other its
// game server.
#include "fuzz/gameLinks.h"

namespace {

int endOf(bool gameServer, int link)
{
    if (gameServer)
        return link == 3 ? 3 : (link >= FIRST_REAL_PLAYER && link < END_REAL_PLAYERS) ? 2 : link % 2;
    switch (link) {
    case ROOT_SERVER_ID: return 1;
    case CHALLENGE_SERVER_ID: return 2;
    case LAN_SEARCH_UDP_ID:
    case LAN_SEARCH_IPX_ID: return 3;
    default: return 0;
    }
}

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
    server = data[0] & 1;
    boss = (data[0] >> 1) & 1;
    inBattleMode = 1;
    fuzzgame::makeBoard();
    setMyPlayerId(server ? 1 : 2, 0);
    for (int p = 1; p <= 3; ++p)
        players[p].flags = PF_LOGGED_IN | PF_EVER_LOGGED_IN;
    if (!server)
        curState.state = reqState.state = S_BATT_RUNNING;
    {
        fuzzgame::Links links(server != 0);
        links.pass();
        size_t at = 1;
        for (int n = 0; n < 16 && size - at >= 5; ++n) {
            int link = data[at] % NUM_TRANSCEIVERS;
            at += 1;
            size_t length = size_t(Zacket::length(data + at));
            if (length < 4)
                length = 4;
            if (length > size - at)
                length = size - at;
            links.send(endOf(server != 0, link), data + at, length);
            at += length;
            links.pass();
        }
        Kernel::killAll();
    }
    fuzzgame::clearStateRecords();
    createPlayers();
    server = boss = inBattleMode = 0;
    return 0;
}
