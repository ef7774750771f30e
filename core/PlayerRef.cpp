/*
 * Completes a partly known player record from whichever source knows the player. The lookup
 * functions each build a temporary PlayerRef, set one key and call resolve, which asks the local
 * player first, then the battle's players, the lobby and the contact list. A match overwrites the
 * record's fields, so a later source is searched with the keys an earlier one supplied. Zero and
 * the empty name mean unknown throughout.
 */
#include "core/PlayerRef.h"

#include <arpa/inet.h>
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "core/Player.h"
#include "net/state.h"
#include "net/contacts.h"

int32_t localAddress = 0;

void initLocalAddress()
{
    in_addr a{};
    if (inet_pton(AF_INET, "127.0.0.1", &a) == 1) {
        const uint8_t* b = reinterpret_cast<const uint8_t*>(&a.s_addr);
        localAddress = (int32_t)((uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24));
    }
}

namespace {
// Sets localAddress during static initialisation; until this constructor has run the variable
// reads 0, which resolve treats as unknown.
struct LocalAddressInit {
    LocalAddressInit() { initLocalAddress(); }
} localAddressInit;

// An empty or null name matches nothing, otherwise two unnamed players would count as the same
// one. Case is ignored.
bool nameMatches(const char* key, const char* other)
{
    return key[0] && other && other[0] && strcasecmp(key, other) == 0;
}
}  // namespace

PlayerRef::PlayerRef(int m) : mode(m) {}

void PlayerRef::clear()
{
    playerId = subId = address = 0;
    name[0] = 0;
}

void PlayerRef::setName(const char* text)
{
    // A longer name is cut to the record's field.
    size_t n = text ? strnlen(text, sizeof name - 1) : 0;
    if (n)
        memcpy(name, text, n);
    name[n] = 0;
}

bool PlayerRef::resolve()
{
    int me = myPlayerId();
    // Each key is tested for non-zero first, so an unknown 0 can't match another unknown 0.
    if ((playerId && playerId == me) || (subId && subId == mySubId) || nameMatches(name, myName) ||
        (address && address == localAddress)) {
        setName(myName);
        address = localAddress;
        subId = mySubId;
        playerId = me;
        return true;
    }
    if ((inBattleMode || inEditorMode) && players) {
        for (int i = FIRST_REAL_PLAYER; i < END_REAL_PLAYERS; ++i) {
            const Player& p = players[i];
            if ((playerId && playerId == i) || (subId && subId == p.subId) || nameMatches(name, p.name)) {
                playerId = i;
                subId = p.subId;
                setName(p.name);
                address = 0;
                // A player without a subscriber id or name doesn't end the search: the lobby and
                // contacts are tried with the keys just copied.
                if (playerId && subId && name[0])
                    return true;
                break;
            }
        }
    }
    if (inMetamapMode && playerServices.lobbyPlayerAt) {
        for (int i = 0; i < 40; ++i) {
            LobbyPlayerView v;
            if (!playerServices.lobbyPlayerAt(i, &v) || !(v.flags & 1))
                continue;
            if ((subId && subId == v.subId) || nameMatches(name, v.name)) {
                playerId = v.key;
                subId = v.subId;
                setName(v.name);
                address = 0;
                break;
            }
        }
    }
    if (subId && name[0])
        return true;
    {
        for (int i = 0; i < MAX_CONTACTS; ++i) {
            int contactSub = 0;
            const char* contactName = nullptr;
            if (!contactAt(i, &contactSub, &contactName))
                continue;
            if ((subId && subId == contactSub) || nameMatches(name, contactName)) {
                // A contact supplies just a subscriber id and a name, so a player id from
                // elsewhere is dropped.
                playerId = 0;
                subId = contactSub;
                setName(contactName);
                break;
            }
        }
    }
    return subId && name[0];
}

namespace {
char* nameOf(char* buffer, PlayerRef& ref)
{
    if (ref.resolve())
        snprintf(buffer, PLAYER_REF_NAME_LEN, "%s", ref.name);
    else
        snprintf(buffer, PLAYER_REF_NAME_LEN, "%s", "SOMEONE");
    return buffer;
}
}  // namespace

char* nameOfSubscriber(char* buffer, int subId)
{
    PlayerRef r(2);
    r.subId = subId;
    return nameOf(buffer, r);
}

char* nameOfPlayer(char* buffer, int playerId)
{
    PlayerRef r(2);
    r.playerId = playerId;
    return nameOf(buffer, r);
}

char* nameOfAddress(char* buffer, int address)
{
    PlayerRef r(2);
    r.address = address;
    return nameOf(buffer, r);
}

int subIdOfPlayer(int playerId)
{
    PlayerRef r(2);
    r.playerId = playerId;
    r.resolve();
    return r.subId;
}

// Only the local player's branch of resolve stores an address, so other players yield 0.
int addressOfPlayer(int playerId)
{
    PlayerRef r(2);
    r.playerId = playerId;
    r.resolve();
    return r.address;
}

int addressOfSubscriber(int subId)
{
    PlayerRef r(2);
    r.subId = subId;
    r.resolve();
    return r.address;
}

// Someone found only among the contacts yields 0.
int playerIdOfSubscriber(int subId)
{
    PlayerRef r(2);
    r.subId = subId;
    r.resolve();
    return r.playerId;
}

int subIdOfName(const char* name)
{
    PlayerRef r(0);
    r.setName(name);
    r.resolve();
    return r.subId;
}

int playerIdOfName(const char* name)
{
    PlayerRef r(0);
    r.setName(name);
    r.resolve();
    return r.playerId;
}

int addressOfName(const char* name)
{
    PlayerRef r(0);
    r.setName(name);
    r.resolve();
    return r.address;
}
