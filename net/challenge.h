// The challenge lobby client, as far as the connection code needs it: the
// client object (CS), its lists and area table, and the forwarders of the
// lobby's zackets.  The lobby itself is built with its own topic.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int MAX_CHAL_AREAS = 32;
constexpr int CHAL_FRIEND_SLOTS = 16;

struct ChalArea {
    int id = 0;
    uint8_t data[2] = {};
    int32_t friends[CHAL_FRIEND_SLOTS] = {};
};

class ChallengeClient {
public:
    int listsInitialized = 1;
    void reset();
    void resetLists();
    void descend(int areaKey);
    void handleZacket(int linkId, const uint8_t* zacket, size_t size);
};

extern ChallengeClient* CS;
extern ChalArea chalAreas[MAX_CHAL_AREAS];
extern int chalAreaCount;
void createChallengeClient();
void clearChalAreas();
