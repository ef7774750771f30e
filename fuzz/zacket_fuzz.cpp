// Every registered zacket handler, from any link and in either role.
// The input is a role byte (bit 0 game server, bit 1 boss: a machine keeps
// its role for the whole input), then a run of records: a link byte (taken
// modulo the link table) and a zacket whose own header gives its length
// (cut to what is left). Each zacket goes through
// the handler table the game dispatches with, over a small live board: one
// piece of every world type, the players and an empty kernel, made anew for
// every input. The handler lookup is this file's one tie to the transport.
#include "core/Kernel.h"
#include "core/Player.h"
#include "core/SquidHash.h"
#include "core/VeltType.h"
#include "core/spot.h"
#include "core/squid.h"
#include "fuzz/fuzz_common.h"
#include "net/ClientBoard.h"
#include "net/state.h"
#include "net/zacket/zacket.h"
#include "net/zacket/ztrans.h"
#include "shell/FullTime.h"

namespace {

void makeBoard()
{
    Kernel::killAll();
    initSquidList(0);
    squidHash.init();
    createPlayers();
    frameGameTime = 1000.0;
    for (int t = FIRST_WORLD_TYPE, k = 0; t < NUM_TYPES; ++t, ++k) {
        Squid* s = createSquid(t, ALLOC_SERVER);
        if (s && !s->isFree())
            static_cast<MainSquid*>(s)->popAt(float(20 + (k % 16) * 12), float(20 + (k / 16) * 12), 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzQuietTrace();
    Kernel::reset();
    createPlayers();
    loadTypesFrom(fuzzDataDir(), false);
    initSquidList(NUM_SQUIDS);
    squidHash.init();
    initSpotArray();
    allocZacketTables();
    registerZacketTypes();
    registerClientBoardHandlers();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    server = boss = 1;
    makeBoard();
    server = data[0] & 1;
    boss = (data[0] >> 1) & 1;
    size_t at = 1;
    for (int n = 0; n < 16 && size - at >= 5; ++n) {
        int link = data[at] % NUM_TRANSCEIVERS;
        at += 1;
        size_t length = size_t(Zacket::length(data + at));
        if (length < 4)
            length = 4;
        if (length > size - at)
            length = size - at;
        std::vector<uint8_t> z(data + at, data + at + length);   // exact: a read past it is caught
        at += length;
        if (ZacketHandler handler = zacketHandler(Zacket::type(z.data())))
            handler(link, z.data(), z.size());
        frameGameTime += 0.05;
        Kernel::runAll();
    }
    Kernel::killAll();
    return 0;
}
