// The table of network links.
#pragma once
#include <cstdint>

constexpr int GAME_SERVER_ID = 9;
constexpr int NUM_TRANSCEIVERS = 22;

void initTransceivers();
void flushTransceivers();
void pollTransceivers();
void sendZacket(int linkId, const uint8_t* zacket);
void broadcastZacket(const uint8_t* zacket);

// 1 when the protocol can be used on this machine.
int probeIp();
int probeIpx();
