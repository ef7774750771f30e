// The carriers' zackets from any link and in either role: move orders,
// pick-ups, mining and theft notices, over a small island with walkers, a
// balloon, priests, a geyser, a temple and loose items of three players,
// made anew for every input.  The input is a role byte (modulo 3: a client,
// a game server without the boss role, the boss), then records of a link byte (taken modulo the link ids -31 .. 9),
// a kind byte (which of the four zackets) and the zacket's body; the header
// is written here with the body's length, and kind bit 7 gives it a wrong
// length instead.  After each zacket the kernel runs a few frames.
#include <vector>

#include "core/Kernel.h"
#include "core/Player.h"
#include "core/SquidHash.h"
#include "core/VeltType.h"
#include "core/forms.h"
#include "core/money.h"
#include "core/spot.h"
#include "core/squid.h"
#include "fuzz/fuzz_common.h"
#include "fuzz/gameLinks.h"
#include "game/zacketHandlers.h"
#include "net/state.h"
#include "net/zacket/zacket.h"
#include "shell/FullTime.h"
#include "world/Damageable.h"
#include "world/carrier.h"
#include "world/graph.h"
#include "world/islandList.h"
#include "world/nugget.h"
#include "world/unitOrders.h"
#include "world/vortex.h"

namespace {

struct Kind {
    int type, length;
    void (*handler)(int, const uint8_t*, size_t);
};
const Kind kinds[] = {
    {ZMoveUnit, MOVE_UNIT_LENGTH, handleMoveUnit},
    {ZCarrierPickUp, CARRIER_PICK_UP_LENGTH, handleCarrierPickUp},
    {ZGeyserMined, GEYSER_MINED_LENGTH, handleGeyserMined},
    {ZCrabSteal, CRAB_STEAL_LENGTH, handleCrabSteal},
};

// The client's player and the others logged in, in a battle: the board of
// gameLinks.h, its walkers of wind loaded with a nugget, its priests wounded.
void makeBoard()
{
    fuzzgame::makeBoard(
        [] {
            setMyPlayerId(1, 0);
            for (int p = 1; p <= 3; ++p)
                getPlayer(p)->flags = PF_LOGGED_IN | PF_EVER_LOGGED_IN;
            inBattleMode = 1;
        },
        [](MainSquid* m) {
            if (m->getType() == TYPE_WIND_WALKER)
                addContent(m->getSid(), TYPE_NUGGET, 0, CFF_CARGO, 0, 0);
            if (m->getType() == TYPE_PRIEST)
                m->hitPoints = 1;
        });
    server = boss = 1;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzQuietTrace();
    Kernel::reset();
    createPlayers();
    installDamageable();
    loadTypesFrom(fuzzDataDir(), false);
    initSquidList(NUM_SQUIDS);
    squidHash.init();
    initSpotArray();
    initForms();
    allocZacketTables();
    registerZacketTypes();
    installGeysers();
    installCarriers();
    initGraphs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    makeBoard();
    int role = data[0] % 3;
    server = role >= 1;
    boss = role == 2;
    size_t at = 1;
    for (int n = 0; n < 16 && size - at >= 2; ++n) {
        int link = (int)(data[at] % 41) - 31;
        int kind = data[at + 1];
        at += 2;
        const Kind& k = kinds[(kind & 0x7F) % 4];
        size_t body = (size_t)(k.length - 4);
        if (body > size - at)
            body = size - at;
        std::vector<uint8_t> z(4 + body);
        for (size_t i = 0; i < body; ++i)
            z[4 + i] = data[at + i];
        at += body;
        int length = (kind & 0x80) ? (int)z.size() + 1 : (int)z.size();
        Zacket::initHeader(k.type, length, 1, 0, z.data());
        k.handler(link, z.data(), z.size());
        for (int f = 0; f < 4; ++f) {
            frameGameTime += 0.25;
            frameRealTime += 0.25;
            Kernel::runAll();
        }
    }
    Kernel::killAll();
    server = boss = 0;
    inBattleMode = 0;
    return 0;
}
