// The net clock: every client of a battle keeps its game clock in step with
// the game server's.  The client sends timed pings, the server stamps them
// with its game time and sends them back, and the client takes the offset
// between its real time and the server's game time from the fastest
// answers; the game clock subtracts that offset (clockOffsetMs).
//
// ZClockPing, type 5, 32 bytes: 4 four bytes 0; 8 f64 the client's real
// time when sent; 16 f64 the server's game time when it answered; 24 f64 the
// client's real time when the answer arrived (0 on the wire).
#pragma once
#include <cstddef>
#include <cstdint>

class Transceiver;

constexpr int CLOCK_PING_LENGTH = 32;
constexpr int CLOCK_PING_SLOTS = 70;
// Pings sent before the client gives up on a server that never answered.
constexpr int CLOCK_PING_GIVE_UP = 30;
constexpr int CLOCK_PING_LIMIT = 60;

// Game server: answers the pings of its clients.
void netClockServe();
// Client: starts pinging the game server on `link` (after its login).
void netClockStart(Transceiver* link);
// Forgets the link and the serving mark; the offset goes back to 0.
void netClockStop();
// Forgets the link when it is the net clock's (a link that ends).
void netClockForget(Transceiver* link);
// The handler of type 5, on both sides.
void handleClockPing(int linkId, Transceiver* link, const uint8_t* zacket, size_t size);
// Every main-loop pass, after all links were flushed.
void netClockUpdate();

// The check and prepare routine of type 5 (exactly 32 bytes).
bool clockPingCheck(const uint8_t* zacket, size_t size);
int clockPingPrepare(const uint8_t* zacket, int sending);

// What the clock knows (tests, the debug console).
struct NetClockStatus {
    int serving;
    Transceiver* link;
    int pingsSent;
    int answers;
    double nextPing;   // real time of the next ping, 0 = no more
    int halfRoundTripMs;
    int offsetMs;      // equals clockOffsetMs once computed
    int samples;       // samples of the last pass
};
NetClockStatus netClockStatus();
