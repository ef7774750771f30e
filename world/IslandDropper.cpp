/*
 * Removes an island piece together with the surface cells and rock on its footprint, and has the
 * walkers standing there checked for footing. The game server runs islandDrop and broadcasts its
 * arguments as a zacket. On a client, handleIslandDrop validates that zacket and calls the same
 * islandDrop, so each machine searches its own board for the pieces to remove.
 * removeStrayNoIslands is a separate sweep that frees surface cells with no island at their place.
 */
#include "world/IslandDropper.h"

#include <cmath>

#include "core/Squid.h"
#include "core/SquidFinder.h"
#include "core/SquidHash.h"
#include "core/VeltType.h"
#include "core/spot.h"
#include "display/effectsShrapnel.h"
#include "display/sound.h"
#include "net/state.h"
#include "net/zacket/zacket.h"
#include "net/zacket/ztrans.h"
#include "shell/byteorder.h"
#include "shell/options.h"
#include "shell/trace.h"
#include "world/Damageable.h"
#include "world/graph.h"

IslandDropCounts lastIslandDrop;

namespace {

constexpr uint32_t pfCLIENT_POP_FLAG = pfCLIENT_POP;

void dropZacketLine(const char* why, int link)
{
    trace(TRACE_ERROR, "ERROR in handleIslandDrop: %s (link %d)\n", why, link);
}

}  // namespace

// The place travels as 16.16 fixed point: 10.5 is sent as 688128, and handleIslandDrop divides by
// 65536 to get it back. The buffer must hold ISLAND_DROP_LENGTH bytes.
void buildIslandDropZacket(float x, float y, uint32_t popFlags, int owner, uint8_t* z)
{
    Zacket::initHeader(ZIslandDrop, ISLAND_DROP_LENGTH, 1, 0, z);
    put32(z + 4, (uint32_t)(int32_t)(x * 65536.0f));
    put32(z + 8, (uint32_t)(int32_t)(y * 65536.0f));
    put32(z + 12, popFlags);
    put32(z + 16, (uint32_t)owner);
}

void islandDrop(float x, float y, uint32_t popFlags, int owner)
{
    lastIslandDrop = IslandDropCounts();
    // Tested before the broadcast, so a suppressed drop is not sent either; the counts have
    // already been reset to zero by then.
    if (noIslandDeath)
        return;
    if (server && !(popFlags & (pfCLIENT_POP_FLAG | pfDONT_TRANSMIT))) {
        uint8_t z[ISLAND_DROP_LENGTH];
        buildIslandDropZacket(x, y, popFlags, owner, z);
        broadcastZacket(z);
    }
    const VeltType& island = typeOf(TYPE_ISLAND);
    int fx = island.footX > 0 ? island.footX : 1, fy = island.footY > 0 ? island.footY : 1;
    // The place is the footprint's far corner, so the search runs back from it: a footprint 3 wide
    // at x = 10 covers cells 8 to 10.
    int x0 = (int)std::floor(x + 1 - fx), y0 = (int)std::floor(y + 1 - fy);
    int x1 = (int)std::ceil(x), y1 = (int)std::ceil(y);
    // Collect first: destroying squids while the finder walks its chains
    // would change them under it.
    int found[512];
    int n = 0;
    SquidFinder f;
    for (f.init(x0, y0, x1, y1); f.sid && n < 512; f.next()) {
        Squid* s = squidAt(f.sid);
        if (!s->isFree() && !s->isDead() && !s->isForm() && s->playerId == owner)
            found[n++] = f.sid;
    }
    IslandDropCounts counts;
    for (int i = 0; i < n; ++i) {
        Squid* s = squidAt(found[i]);
        // Destroying an earlier entry of the list may have taken this one with it.
        if (s->isFree() || s->isDead())
            continue;
        MainSquid* m = mainSquidAt(found[i]);
        int t = m->getType();
        // Clients find these pieces themselves when the drop zacket arrives, so their removal is
        // not transmitted again.
        if (t == TYPE_NO_ISLAND || t == TYPE_ISLAND_STALAG) {
            if (!(popFlags & pfQUIET_DROP)) {
                spawnShrapnelMidGravity(m->getSid());
                playSoundAt(m->x, m->y, "islandFall.wav");
            }
            m->destroy(popFlags | pfDONT_TRANSMIT | pfSERVER_POP);
            ++(t == TYPE_NO_ISLAND ? counts.noIsland : counts.islandStalag);
        } else if (t == TYPE_PLAYER_BANNER) {
            m->destroy(popFlags | pfDONT_TRANSMIT | pfSERVER_POP);
        } else if (t == TYPE_ISLAND) {
            m->destroy(popFlags);
            ++counts.island;
        } else if ((m->getGenus() & gWALKER) && damageableServices.carrierCheckFooting) {
            damageableServices.carrierCheckFooting(m->getSid());
        }
    }
    lastIslandDrop = counts;
    // A drop that found no island pieces at all is accepted; otherwise the counts must be exactly
    // nine surface cells, one island and one rock.
    if (counts.noIsland + counts.island + counts.islandStalag > 0) {
        if (counts.noIsland != 9)
            assertFailed("noIslandTypeCount == 9", __FILE__, __LINE__);
        if (counts.island != 1)
            assertFailed("islandTypeCount == 1", __FILE__, __LINE__);
        if (counts.islandStalag != 1)
            assertFailed("islandStalagTypeCount == 1", __FILE__, __LINE__);
    }
}

// Only the game server drops islands: a drop arriving there came from a
// client and is refused.
void handleIslandDrop(int linkId, const uint8_t* z, size_t size)
{
    // The length is checked before any field is read from the zacket.
    if (!z || size < (size_t)ISLAND_DROP_LENGTH || Zacket::length(z) != ISLAND_DROP_LENGTH) {
        dropZacketLine("bad length", linkId);
        return;
    }
    if (server || boss || linkId != GAME_SERVER_ID) {
        dropZacketLine("an island drop comes only from the game server", linkId);
        return;
    }
    float x = (float)(int32_t)get32(z + 4) / 65536.0f;
    float y = (float)(int32_t)get32(z + 8) / 65536.0f;
    uint32_t flags = get32(z + 12);
    int owner = (int)get32(z + 16);
    if (!(x >= 0 && x < 256 && y >= 0 && y < 256) || owner < 0 || owner > 8) {
        dropZacketLine("place or owner out of range", linkId);
        return;
    }
    islandDrop(x, y, flags, owner);
}

// Frees surface cells that lie off the board or have no island at their place. The slots are freed
// directly, without destroy, so the board's own records of the cell have to be cleared here first.
void removeStrayNoIslands()
{
    for (int sid = 1; sid < numSquids; ++sid) {
        Squid* s = squidAt(sid);
        if (s->isFree() || s->isDead() || s->getType() != TYPE_NO_ISLAND)
            continue;
        MainSquid* m = mainSquidAt(sid);
        bool offBoard = !(m->x > 0 && m->x < 256 && m->y > 0 && m->y < 256);
        if (!offBoard && findTypeAt(m->x, m->y, TYPE_ISLAND))
            continue;
        if (!s->isVoid())
            m->unpop(pfDONT_TRANSMIT);
        // Rounds up to the cell that contains the point: 10.2 gives 11, while a whole 10 stays 10.
        int cx = (int)(m->x + 0.9999f), cy = (int)(m->y + 0.9999f);
        if (!offBoard && spot) {
            removeSpotFlags(cx, cy, 0xFF);
            // Cleared only while the grid still names this squid; another squid may hold the cell
            // by now.
            if (sidGrid && cx >= 0 && cx < 256 && cy >= 0 && cy < 256 && sidGrid[cy * 256 + cx] == sid)
                sidGrid[cy * 256 + cx] = 0;
        }
        freeSid(sid);
    }
    // Done once after the sweep instead of after each freed cell.
    rebuildGraphs(false);
}

void registerIslandDropZacket() { registerZacketHandler(ZIslandDrop, 1, handleIslandDrop); }
