// Raw bytes received by a game server, through its real receive path: links
// accepted by a zlocal listener into the pending table (the before-login
// filter applies to them), two of them given player ids as a login would,
// the catalogue's checks in each link's receive and every handler the game
// registers, with the main loop's tick, flush and a kernel frame after
// every chunk.
//
// Input: byte 0 bit 0 also makes this machine the boss, bit 1 puts it in
// battle mode; then chunks (see gameLinks.h): the selector modulo 4 picks
// the far end the bytes are written on (0 and 1 still pending, 2 and 3 the
// logged-in players 2 and 3).
#include "fuzz/gameLinks.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzgame::setUpGame();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    server = 1;
    boss = data[0] & 1;
    inBattleMode = (data[0] >> 1) & 1;
    fuzzgame::makeBoard();
    setMyPlayerId(1, 0);
    players[1].flags = PF_LOGGED_IN | PF_EVER_LOGGED_IN;
    {
        fuzzgame::Links links(true);
        links.pass();
        for (const fuzzgame::Chunk& c : fuzzgame::chunks(data, size, 1)) {
            links.send(c.selector % fuzzgame::Links::ENDS, c.bytes, c.length);
            links.pass();
        }
        Kernel::killAll();
    }
    fuzzgame::clearStateRecords();
    createPlayers();
    server = boss = inBattleMode = 0;
    return 0;
}
