/*
 * Makes and removes ground in open sky through a chain of pops. A no-island cell first settles its
 * letter, then by that letter pops the island marker or has the block claimed for a player; the
 * marker's own pop hangs the stalactite with the marker's player. Squids made along the chain are
 * popped with pfDONT_TRANSMIT. Destroying a cell drops the walkers on it.
 */
#include "world/islandPieces.h"

#include "core/SquidFinder.h"
#include "core/SquidHash.h"
#include "core/VeltType.h"
#include "net/state.h"
#include "world/Damageable.h"
#include "world/carrier.h"

namespace {

// Later pops and abstract or astral squids must not pass, or each would create another marker or
// stalactite.
bool realPop(const MainSquid* m, uint32_t popFlags)
{
    return (popFlags & pfFIRST_POP) && !m->isAbstract() && !m->isAstral();
}

// The no-island squid that fills a cell of the sid grid, or null.
MainSquid* noIslandAt(int cx, int cy)
{
    if (cx < 0 || cx > 255 || cy < 0 || cy > 255)
        return nullptr;
    int sid = sidAtCell(cx, cy);
    if (!sid || !isValidSid(sid) || squidAt(sid)->isFree() || squidAt(sid)->getType() != TYPE_NO_ISLAND)
        return nullptr;
    return mainSquidAt(sid);
}

}  // namespace

// Rebuilds the rows F C G, B A D, I E H of a block. West decides first; after a row's last letter,
// or with nothing to the west, north F gives B, north B gives I, and anything else starts a new
// block. The cells west and north must already have their letters.
char noIslandLetterFrom(char west, char north)
{
    switch (west) {
    case 'F': return 'C';
    case 'C': return 'G';
    case 'B': return 'A';
    case 'A': return 'D';
    case 'I': return 'E';
    case 'E': return 'H';
    default: break;
    }
    if (north == 'F')
        return 'B';
    if (north == 'B')
        return 'I';
    return 'F';
}

uint32_t IslandPiece::postPop(uint32_t popFlags)
{
    if (realPop(this, popFlags)) {
        Squid* s = createSquid(TYPE_ISLAND_STALAG, ALLOC_CLIENT);
        if (s) {
            MainSquid* stalag = mainSquidAt(s->getSid());
            stalag->setPlayerId(playerId);
            stalag->popAt(x, y, pfFIRST_POP | pfDONT_TRANSMIT);
        }
    }
    return MainSquid::postPop(popFlags);
}

void IslandStalag::setPlayerId(int newPlayerId)
{
    MainSquid::setPlayerId(newPlayerId);
    const VeltType& t = getVeltType();
    // In a mission a stalactite showing slot 8 keeps that frame whatever player it is given.
    int none = t.findFrameOrNone('P', 'P', 8);
    if (inMission && none >= 0 && frame == none)
        return;
    int f = t.findFrameOrNone('P', 'P', playerColorIndex(newPlayerId));
    if (f >= 0)
        frame = (uint8_t)f;
}

uint32_t NoIsland::postPop(uint32_t popFlags)
{
    if (realPop(this, popFlags)) {
        const VeltType& t = getVeltType();
        int cx = (int)(x + 0.9999f), cy = (int)(y + 0.9999f);
        if (duringLoad > 0) {
            MainSquid* west = noIslandAt(cx - 1, cy);
            MainSquid* north = noIslandAt(cx, cy - 1);
            char letter = noIslandLetterFrom(west ? west->getFrameSequence() : 0, north ? north->getFrameSequence() : 0);
            int f = t.findFrameOrNone(letter, 'P', 1);
            if (f >= 0)
                frame = (uint8_t)f;
        }
        char letter = getFrameSequence();
        if (letter == 'F') {
            const VeltType& island = typeOf(TYPE_ISLAND);
            if (Squid* s = createSquid(TYPE_ISLAND, ALLOC_CLIENT)) {
                MainSquid* m = mainSquidAt(s->getSid());
                m->setPlayerId(playerId);
                // Places the marker by its far corner: with a footprint 3 wide, a north-west cell
                // at x 10 pops it at x 12.
                m->popAt(x + (float)island.footX - 1, y + (float)island.footY - 1, pfFIRST_POP | pfDONT_TRANSMIT);
            }
        } else if (letter == 'H') {
            float ox = x - 1.0001f, oy = y - 1.0001f;
            // The cast cuts downwards, so from x 12 the value 10.9999 reads column 10, the
            // north-west cell of the block. Near the board's edge a negative value means no
            // holder.
            int holder = ox >= 0 && oy >= 0 ? sidAtCell((int)ox, (int)oy) : 0;
            if (holder && isValidSid(holder) && !squidAt(holder)->isFree() && !squidAt(holder)->isForm())
                claimIslandUnder(x, y, mainSquidAt(holder)->getPlayerId());
        }
    }
    return MainSquid::postPop(popFlags);
}

void NoIsland::postDestroy(uint32_t popFlags)
{
    if (!isAbstract() && !isAstral()) {
        int cx = (int)(x + 0.9999f), cy = (int)(y + 0.9999f);
        SquidFinder f;
        for (f.init(cx, cy, cx, cy); f.sid; f.next()) {
            Squid* s = squidAt(f.sid);
            if (s->isFree() || s->isDead() || !(s->getGenus() & gWALKER))
                continue;
            if (Carrier* c = dynamic_cast<Carrier*>(s))
                c->fall();
        }
    }
    MainSquid::postDestroy(popFlags);
}

void registerIslandPieceFactories()
{
    registerTypeFactory(TYPE_ISLAND, &squidFactory<IslandPiece>);
    registerTypeFactory(TYPE_ISLAND_STALAG, &squidFactory<IslandStalag>);
    registerTypeFactory(TYPE_NO_ISLAND, &squidFactory<NoIsland>);
}
