// The game server's link-end handler as the connection handlers install it,
// for tests that hold the game-server role without them: the player of the
// link is disconnected, then the table closes the link.
#pragma once
#include "core/Player.h"
#include "net/zacket/transceiver.h"
#include "net/zacket/ztrans.h"

inline void playerLinkEnded(int linkId, Transceiver* link, const uint8_t* z, size_t size)
{
    if (linkId >= FIRST_REAL_PLAYER && linkId < END_REAL_PLAYERS && players) {
        players[linkId].flags |= PF_DISCONNECTED;
        players[linkId].flags &= ~(PF_LOGGED_IN | PF_READY);
    }
    handleTerminated(linkId, link, z, size);
}
