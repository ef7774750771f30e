/*
 * Mirrors the server's lobby in fixed tables of players and battle rooms, and sends the local
 * player's requests back. An incoming zacket goes through handleZacket to a handler that checks
 * sizes, ids and positions, then updates the tables and the meta map. Players and rooms refer to
 * each other: a player stores battle and slot, the room stores the player's id in that seat, and
 * both sides must change together. The sending half moves the local island at once, but the seat
 * itself changes only when the server's player update arrives.
 */
#include "net/challenge.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/Player.h"
#include "net/contacts.h"
#include "core/VeltType.h"
#include "core/pathprocess.h"
#include "display/animator3d.h"
#include "display/sound.h"
#include "net/battleOptions.h"
#include "net/state.h"
#include "net/zacket/zacket.h"
#include "net/zacket/ztrans.h"
#include "gumps/Gump.h"
#include "gumps/LookMessage.h"
#include "screens/chatgump.h"
#include "shell/xlat.h"
#include "screens/metaDisplay.h"
#include "screens/ui.h"
#include "shell/byteorder.h"
#include "shell/textutil.h"
#include "shell/trace.h"

// Null until createChallengeClient runs; the handlers below test it first and refuse the zacket
// while it is null.
ChallengeClient* CS = nullptr;
ChalArea chalAreas[MAX_CHAL_AREAS];
int chalAreaCount = 0;

namespace {

// Reads the bits through get32, which deals with the byte order, and copies them with memcpy
// because the zacket bytes need not be aligned for a float.
float getFloat(const uint8_t* p)
{
    uint32_t bits = get32(p);
    float f;
    memcpy(&f, &bits, 4);
    return f;
}

// Id 0 means nobody, so entry 0 of the player table is not a player; an empty seat holds 0 for the
// same reason.
bool validPlayerId(int pId) { return pId > 0 && pId < CL_NUM_CHAL_PLAYERS; }
bool validBattleId(int bId) { return bId > 0 && bId < CL_NUM_CHAL_BATTLES; }

// A room and seat as a zacket gives them: battle 0 is none (its seat is not
// read), else 1..9 with seat 0..7.
// A meta position from the network: finite and within the reach of the
// meta map's coordinates.
bool validPosition(float x, float y) { return std::isfinite(x) && std::isfinite(y) && std::fabs(x) < 1e5f && std::fabs(y) < 1e5f; }

bool validSeat(int battle, int seat) { return battle == 0 || (validBattleId(battle) && seat >= 0 && seat < CL_BATTLE_SEATS); }

// The text of `length` bytes at `text` ends within them: its length, or -1.
int terminatedLength(const uint8_t* text, int length)
{
    // Searches only the announced bytes, so a text without a terminator gives -1 instead of a read
    // past the zacket. A length of 0 also gives -1.
    const void* end = length > 0 ? memchr(text, 0, (size_t)length) : nullptr;
    return end ? (int)((const uint8_t*)end - text) : -1;
}

// Frees the player's seat in the room table but leaves p.battle and p.slot as they are. Call it
// while those two still name the old seat; the caller then overwrites them or clears the record.
void leaveSeat(ChalPlayer& p)
{
    if (!CS || !validBattleId((int)p.battle) || p.slot >= (uint32_t)CL_BATTLE_SEATS)
        return;
    ChalBattle& b = CS->chalBattle[p.battle];
    // The seat is cleared only if it still holds this player, so someone else who has it by now is
    // not thrown out.
    if (b.playerIds[p.slot] == p.id)
        b.playerIds[p.slot] = 0;
    // The version range is worked out from the seated players, so it must follow the removal.
    if (b.isValid())
        CS->updateVersionRange((int)p.battle);
}

}  // namespace

void ChallengeClient::reset()
{
    for (ChalBattle& b : chalBattle)
        b = ChalBattle{};
    for (ChalPlayer& p : chalPlayer)
        p = ChalPlayer{};
    listsInitialized = 1;
}

void ChallengeClient::resetLists() { reset(); }

void ChallengeClient::descend(int areaKey)
{
    sendChalPlayerFlags(128);
    (void)areaKey;
}

ChalPlayer* ChallengeClient::findChalPlayer(int subId)
{
    // Searches by subId, the id that contacts and flag zackets use, not by the table index that
    // the lobby zackets use for a player. Gives null when no valid player has it.
    for (int i = 1; i < CL_NUM_CHAL_PLAYERS; ++i)
        if (chalPlayer[i].isValid() && (int)chalPlayer[i].subId == subId)
            return &chalPlayer[i];
    return nullptr;
}

const char* ChallengeClient::chalPlayerName(int pId) const
{
    if (!validPlayerId(pId) || !chalPlayer[pId].isValid())
        return "";
    return chalPlayer[pId].name;
}

int ChallengeClient::freeSeatCount(int bId) const
{
    if (bId < 0 || bId >= CL_NUM_CHAL_BATTLES)
        return 0;
    int n = 0;
    for (uint32_t id : chalBattle[bId].playerIds)
        n += id == 0;
    return n;
}

// Recomputes the lowest versionMinor and highest versionHigh among the seated players from
// scratch, since a departure can narrow the range. Call it after each change to a room's seats.
void ChallengeClient::updateVersionRange(int bId)
{
    if (bId < 0 || bId >= CL_NUM_CHAL_BATTLES || !chalBattle[bId].isValid())
        return;
    ChalBattle& b = chalBattle[bId];
    // These start values are kept when nobody is seated, so an empty room has maximum -1 and
    // minimum 256. With players of versionHigh 3 and 5, the maximum goes from -1 to 3 and then to
    // 5.
    b.maxVersion = -1;
    b.minVersion = 256;
    for (uint32_t id : b.playerIds) {
        if (!validPlayerId((int)id) || !chalPlayer[id].isValid())
            continue;
        const ChalPlayer& p = chalPlayer[id];
        if (p.versionHigh > b.maxVersion)
            b.maxVersion = p.versionHigh;
        if (p.versionMinor < b.minVersion)
            b.minVersion = p.versionMinor;
    }
}

// Picks the handler by zacket type. Types not listed are ignored, and the handlers' results are
// dropped, so a refused zacket shows up only in the trace, if its handler writes one.
void ChallengeClient::handleZacket(int, const uint8_t* z, size_t size)
{
    switch (Zacket::type(z)) {
    case ZChalPlayerAdd: handleChalPlayerAdd(z, size); break;
    case ZChalPlayerDel: handleChalPlayerDel(z, size); break;
    case ZChalPlayerUpdate: handleChalPlayerUpdate(z, size); break;
    case ZChalBattleAdd: handleChalBattleAdd(z, size); break;
    case ZChalBattleDel: handleChalBattleDel(z, size); break;
    case ZChalNotice: handleChalNotice(z, size); break;
    case ZChalLayout: handleChalLayout(z, size); break;
    case ZBattleOptions: handleChalBattleOptions(z, size); break;
    case ZChalBattleUpdate: handleChatBattleUpdate(z, size); break;
    default: break;
    }
}

void createChallengeClient()
{
    // The one client lives until the program ends, so CS needs no delete. A second call gives the
    // same object back without clearing it; reset does that.
    static ChallengeClient client;
    CS = &client;
}

void clearChalAreas()
{
    for (ChalArea& a : chalAreas)
        a = ChalArea{};
    chalAreaCount = 0;
}

// Entry 0 is skipped here, so an area stored there would not be found.
ChalArea* findChalArea(int id)
{
    for (int i = 1; i < MAX_CHAL_AREAS; ++i)
        if (chalAreas[i].inUse && chalAreas[i].id == id)
            return &chalAreas[i];
    return nullptr;
}

// ---- the lobby's zackets ---------------------------------------------------

bool handleChalPlayerAdd(const uint8_t* z, size_t size)
{
    // The fixed part is 53 bytes and the name follows it. The checks all come before the first
    // write, so a refused zacket leaves the tables unchanged.
    if (!CS || size < 53)
        return false;
    int pId = z[4];
    int nameLen = z[18];
    if (!validPlayerId(pId)) {
        trace(TRACE_ERROR, "ERROR in handleChalPlayerAdd: player id %d is not a lobby player\n", pId);
        return false;
    }
    int textLength = terminatedLength(z + 53, nameLen);
    // The announced length includes the terminator and must fill the zacket exactly: a name of 5
    // letters has nameLen 6 and a zacket of 59 bytes. The text is then at least one byte shorter
    // than nameLen.
    if ((size_t)(53 + nameLen) != size || nameLen > CHAL_NAME_LEN || textLength < 0) {
        trace(TRACE_ERROR, "ERROR in handleChalPlayerAdd: name of %d bytes does not fit or does not end\n", nameLen);
        return false;
    }
    ChalPlayer& p = CS->chalPlayer[pId];
    if (p.isValid()) {
        trace(TRACE_ERROR, "ERROR in handleChalPlayerAdd: player %d already exists\n", pId);
        return false;
    }
    int battle = z[47], seat = z[48];
    // Battle 0 means no room and skips the seat test; otherwise the seat must be empty, since two
    // players in one seat would break the link between the tables.
    if (!validSeat(battle, seat) || (battle && CS->chalBattle[battle].playerIds[seat])) {
        trace(TRACE_ERROR, "ERROR in handleChalPlayerAdd: battle %d seat %d cannot be taken\n", battle, seat);
        return false;
    }
    if (!validPosition(getFloat(z + 39), getFloat(z + 43))) {
        trace(TRACE_ERROR, "ERROR in handleChalPlayerAdd: position of player %d is not a number\n", pId);
        return false;
    }
    // Clears what an earlier player with this id may have left, before the new fields are filled
    // in.
    p = ChalPlayer{};
    p.id = (uint32_t)pId;
    p.subId = get32(z + 5);
    memcpy(p.name, z + 53, (size_t)textLength);
    p.name[textLength] = 0;
    // Cleans the stored copy, so the contact added further down gets the same name as the lobby
    // list.
    sanitizePlayerName(pId, p.name, sizeof p.name);
    memcpy(p.territory, z + 19, 6);
    p.coreData.read(z + 25);
    // The no-animation bit concerns only this arrival, so it is not stored; the arrival call below
    // reads it from the zacket again.
    p.flags = (get32(z + 35) & ~CPF_NO_ANIMATION) | CPF_VALID;
    p.x = getFloat(z + 39);
    p.y = getFloat(z + 43);
    p.battle = (uint32_t)battle;
    p.slot = battle ? (uint32_t)seat : 0;
    p.extra = get32(z + 49);
    p.language = z[13];
    p.versionMajor = 10;
    p.versionHigh = (int16_t)get16(z + 9);
    p.versionMinor = (int16_t)get16(z + 11);
    cacheBattleCoreData();
    bool mine = (int32_t)p.subId == mySubId;
    metaPlayerArrived(pId, !(get32(z + 35) & CPF_NO_ANIMATION), mine);
    if (battle) {
        // The seat is filled first because the version range counts only players found in the
        // room's seats.
        CS->chalBattle[battle].playerIds[seat] = (uint32_t)pId;
        placeChalBattleSquid(battle);
        CS->updateVersionRange(battle);
        int w = 0, h = 0;
        chalPlayerPictureSize(pId, &w, &h);
        // A seated island stands beside its room, so this replaces the position from the zacket.
        // If the room is not valid, seatPosition writes nothing and the sent position stays.
        seatPosition(battle, seat, w, h, &p.x, &p.y);
    }
    // Every lobby player can be addressed in chat.
    addContact((int)p.subId, p.name, CONTACT_IN_BATTLE);
    refreshMetaPlayer(pId, RMP_ALL);
    return true;
}

bool handleChalPlayerDel(const uint8_t* z, size_t size)
{
    if (!CS || size < 5)
        return false;
    // One byte per player id follows the count, so deleting 3 players takes exactly 8 bytes.
    if ((size_t)(5 + z[4]) != size) {
        trace(TRACE_ERROR, "ERROR in handleChalPlayerDel: %d players do not fit in %d bytes\n", z[4], (int)size);
        return false;
    }
    for (int i = 0; i < z[4]; ++i) {
        int pId = z[5 + i];
        if (!validPlayerId(pId)) {
            trace(TRACE_ERROR, "Cannot delete illegal player number %d\n", pId);
            // A bad id skips just that entry; the other players in the zacket are still deleted.
            continue;
        }
        ChalPlayer& p = CS->chalPlayer[pId];
        if (!p.isValid()) {
            trace(TRACE_ERROR, "Cannot delete invalid player number %d\n", pId);
            continue;
        }
        int room = (int)p.battle;
        // The order matters: seat, contact and map all need fields of the player, so the record is
        // cleared last. The room number is saved first to redraw the room once the seat is free.
        leaveSeat(p);
        if (room)
            placeChalBattleSquid(room);
        removeContact((int)p.subId);
        metaPlayerLeaving(pId, (p.flags & 0xA0) != 0);
        p = ChalPlayer{};
    }
    return true;
}

bool handleChalPlayerUpdate(const uint8_t* z, size_t size)
{
    if (!CS || size != 17)
        return false;
    int pId = z[4];
    if (!validPlayerId(pId) || !CS->chalPlayer[pId].isValid()) {
        trace(TRACE_ERROR, "ERROR in handleChalPlayerUpdate: player %d is not valid\n", pId);
        return false;
    }
    ChalPlayer& p = CS->chalPlayer[pId];
    int battle = z[15], seat = z[16];
    if (!validSeat(battle, seat)) {
        trace(TRACE_ERROR, "ERROR in handleChalPlayerUpdate: battle %d seat %d is not valid\n", battle, seat);
        return false;
    }
    if (!validPosition(getFloat(z + 7), getFloat(z + 11))) {
        trace(TRACE_ERROR, "ERROR in handleChalPlayerUpdate: position of player %d is not a number\n", pId);
        return false;
    }
    // Outside a room the seat has no meaning; setting it to 0 keeps a stray seat number from
    // counting as a move.
    if (battle == 0)
        seat = 0;
    bool moved = (uint32_t)battle != p.battle || (uint32_t)seat != p.slot;
    uint32_t oldBattle = p.battle;
    // Saved before the flags change, because the handshake below must tell a new master from one
    // who already was.
    uint32_t wasMaster = p.flags & CPF_MASTER;
    // Tested before the old seat is given up, so a refused move leaves the player where it was. A
    // seat that already holds this player's own id is accepted.
    if (moved && battle && CS->chalBattle[battle].playerIds[seat] &&
        CS->chalBattle[battle].playerIds[seat] != (uint32_t)pId) {
        trace(TRACE_ERROR, "ERROR in handleChalPlayerUpdate: battle %d seat %d is taken\n", battle, seat);
        return false;
    }
    if (moved) {
        // Bit 0x8 marks a kick. The effect needs the old room and seat, so it runs before
        // leaveSeat and before the new values are stored.
        if ((get16(z + 5) & 0x8) && p.battle) {
            explodeSlot((int)p.battle, (int)p.slot);
            if (pId == myPlayerId() && soundStarted())
                playSound("kickedoff.wav");
        }
        // The old seat is freed before the new one is taken; a move from seat 2 to seat 5 of the
        // same room passes through here too.
        if (p.battle) {
            int room = (int)p.battle;
            leaveSeat(p);
            p.flags &= ~CPF_MASTER;
            placeChalBattleSquid(room);
        }
        trace(TRACE_GENERAL, "lobby player %d: battle %d seat %d\n", pId, battle, seat);
        if (battle) {
            CS->chalBattle[battle].playerIds[seat] = (uint32_t)pId;
            if (soundStarted())
                playSoundAt(p.x, p.y, "thundercrack.wav");
        }
    }
    uint32_t flags = get16(z + 5) & ~0x8u;
    // Only the low 16 bits come from the zacket; the high half is kept. The kick bit was removed
    // above so that it is not stored and sent back by setReady.
    p.flags = (p.flags & 0xFFFF0000u) | flags | CPF_VALID;
    p.battle = (uint32_t)battle;
    p.slot = (uint32_t)seat;
    p.x = getFloat(z + 7);
    p.y = getFloat(z + 11);
    // leaveSeat has already updated the room that was left; this covers the room the player is in
    // now.
    if (battle)
        CS->updateVersionRange(battle);
    // The master handshake: a player who has just become its room's master
    // gives the room the default options.
    if (pId == myPlayerId() && (moved || !wasMaster) && (p.flags & CPF_MASTER) && battle) {
        ChalBattle& b = CS->chalBattle[battle];
        // setDefaultBattleOptions writes only the first 8 bytes, so the whole buffer is cleared
        // first to drop excluded types and option bytes of an earlier master.
        memset(b.options, 0, sizeof b.options);
        setDefaultBattleOptions(b.options);
        b.optionLen = BATTLE_OPTIONS_SIZE;
        sendBattleOptions(battle, b.options, BATTLE_OPTIONS_SIZE);
        trace(TRACE_GENERAL, "battle master of room %d\n", battle);
    }
    // The chat's battle group follows my room; the battle contacts follow
    // the players of my room.
    bool roomChanged = moved && (uint32_t)battle != oldBattle;
    // A change of seat inside the same room does not count, so the chat group and contacts are
    // left alone then.
    if (roomChanged) {
        if (pId == myPlayerId()) {
            // Leaves the old room's group before joining the new one, which also covers a direct
            // move from room to room.
            setBattleChannel(0);
            if (battle)
                setBattleChannel(1);
        } else if (seatedInBattle()) {
            refreshBattleContacts();
        }
    }
    if (battle)
        placeChalBattleSquid(battle);
    metaPlayerMoved(pId);
    refreshMetaPlayer(pId, RMP_ALL);
    cacheBattleCoreData();
    return true;
}

// Fills a view of one lobby player for other code. A false result means there is no such player,
// and then out is left untouched, so test the result before reading it.
bool lobbyPlayerAt(int index, LobbyPlayerView* out)
{
    if (!CS || !out || index <= 0 || index >= CL_NUM_CHAL_PLAYERS)
        return false;
    const ChalPlayer& p = CS->chalPlayer[index];
    if (!p.isValid())
        return false;
    // Only the low 16 flag bits are given out, the half that player updates carry.
    out->flags = (int)(p.flags & 0xFFFF);
    out->battleId = (int)p.battle;
    out->battleSlot = (int)p.slot;
    out->subId = (int)p.subId;
    out->key = (int)p.id;
    out->name = p.name;
    out->coreData = p.coreData;
    return true;
}

bool handleChalBattleAdd(const uint8_t* z, size_t size)
{
    if (!CS || size != 20)
        return false;
    int bId = z[4];
    if (!validBattleId(bId)) {
        trace(TRACE_ERROR, "ERROR in handleChalBattleAdd: battle %d is not a room\n", bId);
        return false;
    }
    ChalBattle& b = CS->chalBattle[bId];
    if (b.isValid()) {
        trace(TRACE_ERROR, "ERROR in handleChalBattleAdd: battle %d already exists!\n", bId);
        return false;
    }
    if (!validPosition(getFloat(z + 12), getFloat(z + 16))) {
        trace(TRACE_ERROR, "ERROR in handleChalBattleAdd: position of battle %d is not a number\n", bId);
        return false;
    }
    // A new room starts with empty seats, no options and no description; later zackets fill them.
    b = ChalBattle{};
    b.flags = 1;
    b.id = (uint32_t)bId;
    memcpy(b.territory, z + 6, 6);
    b.x = getFloat(z + 12);
    b.y = getFloat(z + 16);
    metaBattleArrived(bId, !(z[5] & 0x2));
    return true;
}

bool handleChalBattleDel(const uint8_t* z, size_t size)
{
    if (!CS || size != 5)
        return false;
    int bId = z[4];
    if (!validBattleId(bId) || !CS->chalBattle[bId].isValid()) {
        trace(TRACE_ERROR, "ERROR in handleChalBattleDel: battle %d doesn't exist!\n", bId);
        return false;
    }
    // Called while the room's record is still filled; the next line wipes it.
    metaBattleLeaving(bId);
    CS->chalBattle[bId] = ChalBattle{};
    // Nobody can sit in a room that is gone.
    for (ChalPlayer& p : CS->chalPlayer) {
        // Without this, players would keep pointing to the removed room, and a later room with the
        // same number would seem to seat them.
        if (p.isValid() && p.battle == (uint32_t)bId) {
            p.battle = 0;
            p.slot = 0;
        }
    }
    return true;
}

bool handleChalNotice(const uint8_t* z, size_t size)
{
    if (!CS || size != 8)
        return false;
    // The first four are shown for a moment over my island.
    static const char* const floating[] = {nullptr, "You have been kicked off!", "ERROR: Invalid battle id",
                                           "ERROR: Invalid battle slot id",
                                           "That battle began before you got there"};
    int code = get16(z + 6);
    if (code >= 1 && code <= 4) {
        trace(TRACE_GENERAL, "lobby notice %d\n", code);
        int sid = myMetaPlayerSquid();
        if (sid && ROOT_PARENT)
            showLookAtSquid(sid, translate(floating[code]));
    }
    switch (code) {
    case 5: tell("TooManyPirates"); break;
    case 6: tell("BattleVersionMismatch"); break;
    case 7: tell("BattleFailedDiags"); break;
    default: break;
    }
    // Done for all codes, unknown ones included, so that the local island is drawn again from its
    // current state.
    refreshMetaPlayer(myPlayerId(), RMP_ALL);
    return true;
}

bool handleChalLayout(const uint8_t* z, size_t size)
{
    if (!CS || size < 9)
        return false;
    int modLen = (int)get16(z + 4);
    int contactLen = z[6];
    if ((size_t)(9 + modLen + contactLen) != size)
        return false;
    // The first modLen bytes of the body are stepped over; the layout values are the last
    // contactLen bytes.
    const uint8_t* layout = z + 9 + modLen;
    // Holds at least three floats: ring centre x, y and the first radius. A shorter part is
    // accepted but changes nothing.
    if (contactLen >= 12) {
        // Starts from the current layout, so a value not sent keeps its setting: with 12 bytes the
        // loop stops at i = 3, as 16 is above 12, and the second radius stays. The client is
        // written only after all values pass, so a bad one cannot leave half a layout.
        float values[4] = {CS->ringCentreX, CS->ringCentreY, CS->ringRadius[0], CS->ringRadius[1]};
        for (int i = 0; i < 4 && 4 * i + 4 <= contactLen; ++i) {
            float v = getFloat(layout + 4 * i);
            // NaN is the one value that differs from itself; the two limits also catch infinity.
            if (v != v || v > 1e6f || v < -1e6f) {
                trace(TRACE_ERROR, "ERROR in handleChalLayout: layout value %d is not a number\n", i);
                return false;
            }
            // The areas are laid out at angles from asin(size / radius): a
            // ring needs a radius above zero.
            if (i >= 2 && !(v > 0)) {
                trace(TRACE_ERROR, "ERROR in handleChalLayout: ring radius %g is not above zero\n", (double)v);
                return false;
            }
            values[i] = v;
        }
        CS->ringCentreX = values[0];
        CS->ringCentreY = values[1];
        CS->ringRadius[0] = values[2];
        CS->ringRadius[1] = values[3];
        CS->serverLayout = 1;
    }
    return true;
}

bool handleChalBattleOptions(const uint8_t* z, size_t size)
{
    if (!CS || size < 7)
        return false;
    int bId = z[4];
    int dataLen = (int)get16(z + 5);
    if ((size_t)(7 + dataLen) != size)
        return false;
    if (!validBattleId(bId) || !CS->chalBattle[bId].isValid()) {
        trace(TRACE_ERROR, "ERROR in handleBattleOptions: battle %d is not valid!\n", bId);
        return false;
    }
    if (dataLen > CHAL_OPTION_BYTES) {
        trace(TRACE_ERROR, "ERROR in handleChalBattleOptions: option data too long\n[bufferLen == %d, optionLen == %d]\n",
              CHAL_OPTION_BYTES, dataLen);
        return false;
    }
    // The master's own options come back from the server: they are kept.
    int me = myPlayerId();
    if (validPlayerId(me)) {
        const ChalPlayer& p = CS->chalPlayer[me];
        // An echo may be older than what the master has set since, so copying it could undo a
        // newer choice.
        if (p.isValid() && p.battle == (uint32_t)bId && (p.flags & CPF_MASTER))
            return true;
    }
    ChalBattle& b = CS->chalBattle[bId];
    // Bytes beyond dataLen keep their old content; optionLen tells how many are current.
    memcpy(b.options, z + 7, (size_t)dataLen);
    b.optionLen = (uint8_t)dataLen;
    return true;
}

bool handleChatBattleUpdate(const uint8_t* z, size_t size)
{
    if (!CS || size < 10)
        return false;
    int bId = z[4];
    int descLen = z[9];
    if ((size_t)(10 + descLen) != size)
        return false;
    if (!validBattleId(bId) || !CS->chalBattle[bId].isValid()) {
        trace(TRACE_ERROR, "ERROR in handleChatBattleUpdate: battle %d is not valid!\n", bId);
        return false;
    }
    // descLen may be at most CHAL_DESCRIPTION_LEN. A text of exactly that many bytes loses its
    // last one to the terminator set below.
    if (descLen >= CHAL_DESCRIPTION_LEN + 1) {
        trace(TRACE_ERROR, "ERROR in handleChatBattleUpdate: desc too long\n[bufferLen == %d, optionLen == %d]\n",
              CHAL_DESCRIPTION_LEN, descLen);
        return false;
    }
    ChalBattle& b = CS->chalBattle[bId];
    memset(b.description, 0, sizeof b.description);
    memcpy(b.description, z + 10, (size_t)descLen);
    b.description[CHAL_DESCRIPTION_LEN - 1] = 0;
    // The description is shown as one line, so breaks, tabs and similar control characters become
    // spaces.
    for (char& c : b.description)
        if (c == '\a' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t' || c == '\v')
            c = ' ';
    placeChalBattleSquid(bId);
    return true;
}

void sendChalPlayerFlags(uint32_t flags)
{
    uint8_t z[12];
    Zacket::initHeader(ZChalPlayerFlags, 12, 1, 0, z);
    put32(z + 4, (uint32_t)mySubId);
    put32(z + 8, flags);
    sendZacket(CHALLENGE_SERVER_ID, z);
}

// ---------------------------------------------------------------- the sending half

namespace {

// Describes where a seat's island stands around the room's island. The diagonal directions use
// 0.7071, one over the square root of 2, so all eight seats are pushed out by the same length of
// 1.
struct SeatGeometry {
    float dx, dy;  // direction away from the room's island
    float fx, fy;  // fraction of the fort picture
    int anchor;    // anchor frame of the room island's shapes
};

const SeatGeometry seatGeometry[CL_BATTLE_SEATS] = {
    {0, 1, 0.5f, 1, 4},
    {0, -1, 0.5f, 0, 0},
    {-1, 0, 0, 0.5f, 6},
    {1, 0, 1, 0.5f, 2},
    {-0.70710677f, -0.70710677f, 0, 0, 7},
    {0.70710677f, 0.70710677f, 1, 1, 3},
    {-0.70710677f, 0.70710677f, 0, 1, 5},
    {0.70710677f, -0.70710677f, 1, 0, 1},
};

// Gives the local player's lobby record, or null while there is no client or the server has not
// added the player yet. The sending functions below rely on it for that test.
ChalPlayer* myChalPlayer()
{
    int me = myPlayerId();
    if (!CS || !validPlayerId(me) || !CS->chalPlayer[me].isValid())
        return nullptr;
    return &CS->chalPlayer[me];
}

void putFloat(uint8_t* p, float f)
{
    uint32_t bits;
    memcpy(&bits, &f, 4);
    put32(p, bits);
}

// Carries both kinds of move: a room and seat to sit down, or battle 0 and seat 0 to sail freely.
void sendPlayerMove(float x, float y, int battle, int seat)
{
    uint8_t z[14];
    Zacket::initHeader(ZChalPlayerMove, 14, 1, 0, z);
    putFloat(z + 4, x);
    putFloat(z + 8, y);
    z[12] = (uint8_t)battle;
    z[13] = (uint8_t)seat;
    sendZacket(CHALLENGE_SERVER_ID, z);
}

}  // namespace

// Works out the map position for a seat: room position, anchor offset, one unit outward, then a
// part of the picture size. For seat 3 with a picture of 32 by 22, x gains 1 + 32 / 16 = 3 and y
// gains 0.5 * 22 / 11 = 1, besides the anchor. On failure x and y are not written.
bool seatPosition(int bId, int seat, int pictureWidth, int pictureHeight, float* x, float* y)
{
    if (!CS || !validBattleId(bId) || seat < 0 || seat >= CL_BATTLE_SEATS || !CS->chalBattle[bId].isValid())
        return false;
    const ChalBattle& b = CS->chalBattle[bId];
    const SeatGeometry& g = seatGeometry[seat];
    float ax = 0, ay = 0;
    // The hook may be unset; the anchor offset is then 0.
    if (pathWorld.frameFootOffset)
        pathWorld.frameFootOffset(TYPE_BATTLE_ISLAND, g.anchor, &ax, &ay);
    *x = b.x + ax + g.dx + g.fx * (float)pictureWidth / 16.0f;
    *y = b.y + ay + g.dy + g.fy * (float)pictureHeight / 11.0f;
    return true;
}

bool sendSeatRequest(int packed)
{
    // The room is in bits 8 to 15 and the seat in the low 4 bits: 0x0305 is battle 3, seat 5.
    // Seats 8 to 15 fit in the bits but are refused by seatPosition.
    int battle = (packed >> 8) & 0xFF, seat = packed & 0xF;
    ChalPlayer* me = myChalPlayer();
    float x, y;
    int w = 0, h = 0;
    chalPlayerPictureSize(myPlayerId(), &w, &h);
    if (!me || !seatPosition(battle, seat, w, h, &x, &y)) {
        trace(TRACE_ERROR, "ERROR in sendSeatRequest: battle %d seat %d is not a seat of the lobby\n", battle, seat);
        return false;
    }
    // Only the position changes here. The battle and slot wait for handleChalPlayerUpdate, since
    // the server may refuse the seat.
    me->x = x;
    me->y = y;
    sendPlayerMove(x, y, battle, seat);
    if (int sid = chalPlayerSquid(myPlayerId()))
        animateIslandMove(IslandMove{sid, x, y});
    trace(TRACE_GENERAL, "seat request: battle %d seat %d\n", battle, seat);
    return true;
}

bool sendMoveTo(float x, float y)
{
    ChalPlayer* me = myChalPlayer();
    if (!me || !std::isfinite(x) || !std::isfinite(y))
        return false;
    // Battle 0 asks to leave any room. The local record keeps its room until the server's update,
    // so seatedInBattle may still be true right after this call.
    sendPlayerMove(x, y, 0, 0);
    me->x = x;
    me->y = y;
    if (int sid = chalPlayerSquid(myPlayerId()))
        animateIslandMove(IslandMove{sid, x, y});
    trace(TRACE_GENERAL, "sailing to %g %g\n", (double)x, (double)y);
    return true;
}

bool sendBattleOptions(int bId, const uint8_t* data, int length)
{
    // Lengths are refused here rather than cut. The builder limits the bytes to
    // MAX_SENT_BATTLE_OPTIONS, which is what the buffer below has room for.
    if (length < 0 || length >= CHAL_OPTION_BYTES || !validBattleId(bId))
        return false;
    uint8_t z[Z_BATTLE_OPTIONS_HEADER + MAX_SENT_BATTLE_OPTIONS];
    int n = buildBattleOptionsZacket(bId, data, length, z);
    if (n <= 0)
        return false;
    sendZacket(CHALLENGE_SERVER_ID, z);
    return true;
}

bool sendBattleUpdate(int bId, const char* text, int value)
{
    if (bId < -1 || bId >= CL_NUM_CHAL_BATTLES)
        return false;
    ChalPlayer* me = myChalPlayer();
    // -1 stands for the room the local player sits in; a room given by number must be that same
    // one, and only its master may change the description.
    if (bId == -1 && me)
        bId = (int)me->battle;
    if (!me || !me->battle || (uint32_t)bId != me->battle || !(me->flags & CPF_MASTER)) {
        tell("MayNotBattleUpdate");
        return false;
    }
    if (!text)
        return false;
    size_t n = strlen(text);
    // Longer texts are cut so that the terminator still fits in the buffer.
    if (n > (size_t)CHAL_DESCRIPTION_LEN - 1)
        n = CHAL_DESCRIPTION_LEN - 1;
    uint8_t z[10 + CHAL_DESCRIPTION_LEN];
    Zacket::initHeader(ZChalBattleUpdate, (int)(10 + n + 1), 1, 0, z);
    z[4] = (uint8_t)bId;
    put32(z + 5, (uint32_t)value);
    // The length counts the terminator: "abc" gives n = 3, a length byte of 4 and a zacket of 14
    // bytes, which is the 10 + descLen that handleChatBattleUpdate checks for.
    z[9] = (uint8_t)(n + 1);
    memcpy(z + 10, text, n);
    z[10 + n] = 0;
    sendZacket(CHALLENGE_SERVER_ID, z);
    return true;
}

bool inMyBattleRoom()
{
    const ChalPlayer* me = myChalPlayer();
    // Stricter than seatedInBattle, which looks only at the player record: the meta map must be
    // showing and the lobby server connected as well.
    return inMetamapMode && isTransceiverConnected(CHALLENGE_SERVER_ID) && me && me->battle != 0;
}

bool seatedInBattle()
{
    const ChalPlayer* me = myChalPlayer();
    return me && me->battle != 0;
}

void sendKickoff(int pId)
{
    ChalPlayer* me = myChalPlayer();
    if (!CS || !me || !validPlayerId(pId) || !CS->chalPlayer[pId].isValid() || !(me->flags & CPF_MASTER))
        return;
    if (soundStarted())
        playSound("chalKickedoff.wav");
    uint8_t z[12];
    Zacket::initHeader(ZChalPlayerFlags, 12, 1, 0, z);
    // Same zacket as sendChalPlayerFlags, but with the subId of the player to be removed in place
    // of the local one. The value 8 is the bit that handleChalPlayerUpdate treats as a kick when
    // the server reports the move.
    put32(z + 4, CS->chalPlayer[pId].subId);
    put32(z + 8, 8);
    sendZacket(CHALLENGE_SERVER_ID, z);
}

bool sendStartBattle()
{
    ChalPlayer* me = myChalPlayer();
    // Only a room's master may ask for the start. Nothing local changes here; true means the
    // request was sent, not that the battle has begun.
    if (!me || !me->battle || !(me->flags & CPF_MASTER))
        return false;
    sendChalPlayerFlags(18);
    trace(TRACE_GENERAL, "battle start requested in room %u\n", me->battle);
    return true;
}

bool setReady(bool ready)
{
    ChalPlayer* me = myChalPlayer();
    if (!me)
        return false;
    // The local flag changes at once, and the low 16 bits are sent whole, so the other flags go
    // along unchanged. The next player update from the server replaces them.
    me->flags = ready ? (me->flags | CPF_READY) : (me->flags & ~CPF_READY);
    sendChalPlayerFlags(me->flags & 0xFFFF);
    return true;
}
