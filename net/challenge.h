// The challenge lobby client, as far as the connection code needs it: the
// client object (CS) with its player and battle-room records, the
// challenge-area table with the friends in each area, and the lobby's
// zackets that keep those records in step with the challenge server.  The
// meta display (squids, labels, rings) draws from these records with its
// own topic.
//
// Every record is filled only from zackets that passed their checks: an id
// outside its table, a name or text longer than its field or without its
// end, or a seat that is already taken drops the zacket with an "ERROR in "
// line and leaves the records as they were.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/Player.h"

constexpr int CL_NUM_CHAL_BATTLES = 10;  // index 0 is never used
constexpr int CL_NUM_CHAL_PLAYERS = 40;  // index 0 is never used
constexpr int CL_BATTLE_SEATS = 8;
constexpr int CHAL_NAME_LEN = 40;
constexpr int CHAL_ADDRESS_LEN = 44;
constexpr int CHAL_DESCRIPTION_LEN = 41;
constexpr int CHAL_OPTION_BYTES = 160;
// Challenge areas 1..50 (index 0 is never used).
constexpr int MAX_CHAL_AREAS = 51;
constexpr int CHAL_FRIEND_SLOTS = 16;

// Lobby player flags.
enum : uint32_t {
    CPF_VALID = 0x1,
    CPF_READY = 0x2,
    CPF_MASTER = 0x4,
    CPF_NO_ANIMATION = 0x40,  // add zacket only, never stored
    CPF_FAILED_DIAGS = 0x800,
    CPF_LINKED = 0x2000,
};

struct ChalPlayer {
    uint32_t id = 0;
    uint32_t subId = 0;
    char name[CHAL_NAME_LEN] = {};
    uint8_t territory[6] = {};
    CoreData coreData;
    uint32_t extra = 0;
    uint32_t flags = 0;
    float x = 0, y = 0;
    uint32_t battle = 0;
    uint32_t slot = 0;
    uint32_t language = 0;
    int16_t versionMajor = 0;
    int16_t versionMinor = 0;
    int16_t versionHigh = 0;
    char address[CHAL_ADDRESS_LEN] = {};

    bool isValid() const { return (flags & CPF_VALID) != 0; }
};

struct ChalBattle {
    uint32_t flags = 0;
    uint32_t id = 0;
    uint8_t territory[6] = {};
    float x = 0, y = 0;
    int32_t maxVersion = -1;
    int32_t minVersion = 256;
    uint32_t playerIds[CL_BATTLE_SEATS] = {};
    uint8_t optionLen = 0;
    uint8_t options[CHAL_OPTION_BYTES] = {};
    char description[CHAL_DESCRIPTION_LEN] = {};

    bool isValid() const { return (flags & 1) != 0; }
};

struct ChalArea {
    int inUse = 0;
    int id = 0;
    uint8_t data[2] = {};
    int32_t friends[CHAL_FRIEND_SLOTS] = {};
};

class ChallengeClient {
public:
    ChalBattle chalBattle[CL_NUM_CHAL_BATTLES];
    ChalPlayer chalPlayer[CL_NUM_CHAL_PLAYERS];
    int listsInitialized = 1;
    // The lobby layout: ring centre and radii in cells; serverLayout is set
    // once the challenge server sent its own.
    float ringCentreX = 79.627403f, ringCentreY = 66.627403f;
    float ringRadius[2] = {34.627401f, 26.627401f};
    int serverLayout = 0;

    // Zeroes both tables.
    void reset();
    void resetLists();
    // Tells the challenge server that this player leaves for another area.
    void descend(int areaKey);
    // One lobby zacket (types 32 to 38, 103 and 113) that the connection
    // code let through.
    void handleZacket(int linkId, const uint8_t* zacket, size_t size);

    ChalPlayer* findChalPlayer(int subId);
    const char* chalPlayerName(int pId) const;
    int freeSeatCount(int bId) const;
    void updateVersionRange(int bId);
};

extern ChallengeClient* CS;
extern ChalArea chalAreas[MAX_CHAL_AREAS];
extern int chalAreaCount;
void createChallengeClient();
void clearChalAreas();
// The first area of the table with that id, or null.
ChalArea* findChalArea(int id);

// The lobby's handlers, each given a zacket that passed the registry's
// length checks; each answers false when it dropped the zacket.
bool handleChalPlayerAdd(const uint8_t* zacket, size_t size);
bool handleChalPlayerDel(const uint8_t* zacket, size_t size);
bool handleChalPlayerUpdate(const uint8_t* zacket, size_t size);
bool handleChalBattleAdd(const uint8_t* zacket, size_t size);
bool handleChalBattleDel(const uint8_t* zacket, size_t size);
bool handleChalNotice(const uint8_t* zacket, size_t size);
bool handleChalLayout(const uint8_t* zacket, size_t size);
bool handleChalBattleOptions(const uint8_t* zacket, size_t size);
bool handleChatBattleUpdate(const uint8_t* zacket, size_t size);

// Sends ZChalPlayerFlags with my subscriber id and a flag word on link 11.
void sendChalPlayerFlags(uint32_t flags);
// A lobby player's record as the player table reads it; false for an index
// outside the lobby or a record not in use.
struct LobbyPlayerView;
bool lobbyPlayerAt(int index, LobbyPlayerView* out);

// The sending half: each acts for the local player and sends on link 11;
// nothing changes in the lobby until the challenge server answers, except
// the position the local player heads for.
//
// The seat position of a seat of a room (the room's place, the seat's anchor
// on the room's island, the seat's direction and the player's fort picture
// of that size in pixels); false for a room not in use or no seat.
bool seatPosition(int bId, int seat, int pictureWidth, int pictureHeight, float* x, float* y);
// ZChalPlayerMove to a seat: packed is battle << 8 | seat (seat in the low
// 4 bits).  False (with an "ERROR in " line) when it names no seat.
bool sendSeatRequest(int packed);
// ZChalPlayerMove to a place outside the rooms; false for a position that
// is not finite or before my own record arrived.
bool sendMoveTo(float x, float y);
// ZBattleOptions; nothing is sent for 160 bytes or more.
bool sendBattleOptions(int bId, const uint8_t* data, int length);
// ZChalBattleUpdate with at most 40 characters of text, -1 meaning my own
// room; the page "MayNotBattleUpdate" unless I am that room's master.
bool sendBattleUpdate(int bId, const char* text, int value);
bool inMyBattleRoom();
// My record sits in a room (the lobby link need not be up).
bool seatedInBattle();
// The master asks the server to kick a seated player off (flag word 8).
void sendKickoff(int pId);
// The master's start request (flag word 18); false unless I am a master.
bool sendStartBattle();
// My ready bit, sent with my flag word.
bool setReady(bool ready);
