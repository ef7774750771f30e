// A player named by whatever is known of them (player id, subscriber id,
// name or address), resolved against the local player, the battle's
// players, the lobby and the contact list.
#pragma once
#include <cstdint>

constexpr int PLAYER_REF_NAME_LEN = 40;

struct PlayerRef {
    int32_t playerId = 0;
    int32_t subId = 0;
    char name[PLAYER_REF_NAME_LEN] = {};
    int32_t address = 0;
    int32_t mode = 0;

    explicit PlayerRef(int mode);
    void clear();
    // Cuts a longer name to fit.
    void setName(const char* text);
    bool resolve();
};

// The address under which the local player is known (127.0.0.1 as the
// address object keeps it).
extern int32_t localAddress;
void initLocalAddress();

// buffer: at least PLAYER_REF_NAME_LEN bytes; "SOMEONE" when nobody is found.
char* nameOfSubscriber(char* buffer, int subId);
char* nameOfPlayer(char* buffer, int playerId);
char* nameOfAddress(char* buffer, int address);
int subIdOfPlayer(int playerId);
int addressOfPlayer(int playerId);
int addressOfSubscriber(int subId);
int playerIdOfSubscriber(int subId);
int subIdOfName(const char* name);
int playerIdOfName(const char* name);
int addressOfName(const char* name);
