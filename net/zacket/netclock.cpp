/*
 * Works out how far this client's real time lies ahead of the game server's game time and
 * publishes the result in clockOffsetMs. One shared record, clock, serves both roles, and its
 * serving mark decides which one handleClockPing plays: stamping and returning pings, or storing
 * answers in the slots they left from. netClockUpdate is the client's engine: it turns stored
 * answers into the offset and sends the next ping. It does nothing until netClockStart has
 * supplied a link.
 */
#include "net/zacket/netclock.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "net/zacket/transceiver.h"
#include "net/zacket/zacket.h"
#include "shell/FullTime.h"
#include "shell/byteorder.h"
#include "shell/trace.h"

namespace {

constexpr int SENT_AT = 8;
constexpr int SERVER_AT = 16;
constexpr int RECEIVED_AT = 24;
// An unanswered ping is given up after this long, and an answer whose
// round trip took this long is no sample.
constexpr double ANSWER_WAIT = 2.0;
// A slot is reused at the latest this long after its ping went out.
constexpr double SLOT_LIFETIME = 30.0;
constexpr double PING_INTERVAL = 1.0;

// Holds the ping as sent, later overwritten by its answer. The times are the slot's state: sent
// 0.0 means free, received 0.0 means still waiting.
struct Slot {
    uint8_t ping[CLOCK_PING_LENGTH];
};

struct State {
    Slot slots[CLOCK_PING_SLOTS];
    double nextPing = 0;
    int pingsSent = 0;
    int answers = 0;
    Transceiver* link = nullptr;
    int serving = 0;
    int halfRoundTripMs = 0;
    int offsetMs = 0;
    int samples = 0;
} clock;

double getDouble(const uint8_t* p)
{
    // The bits travel through an integer because the zacket bytes need not be aligned for a
    // double.
    uint64_t bits = get64(p);
    double d;
    memcpy(&d, &bits, 8);
    return d;
}

void putDouble(uint8_t* p, double d)
{
    uint64_t bits;
    memcpy(&bits, &d, 8);
    put64(p, bits);
}

double sentTime(const Slot& s) { return getDouble(s.ping + SENT_AT); }
void freeSlot(Slot& s) { putDouble(s.ping + SENT_AT, 0.0); }

// The difference a - b of two clock readings, taken across the clock's
// wrap so that it lies within half a wrap either side of 0.
double signedDifference(double a, double b)
{
    constexpr double wrap = 4294967.296;  // 2^32 ms
    // fmod leaves a value within one wrap of 0, so a single correction is enough. With a = 1 and b
    // = 4294966.296 the difference is -4294965.296, and adding the wrap gives 2 seconds.
    double d = std::fmod(a - b, wrap);
    if (d > wrap / 2)
        d -= wrap;
    else if (d <= -wrap / 2)
        d += wrap;
    return d;
}

void registerPingType()
{
    registerZacketHandler(ZClockPing, 1, &handleClockPing, &clockPingCheck);
    setZacketPrepare(ZClockPing, &clockPingPrepare);
}

struct Sample {
    // Still contains the answer's travel time, which netClockUpdate takes off after averaging.
    double offset;     // receive - server time
    double roundTrip;
};

}  // namespace

bool clockPingCheck(const uint8_t*, size_t size) { return size == (size_t)CLOCK_PING_LENGTH; }

int clockPingPrepare(const uint8_t*, int sending) { return sending ? CLOCK_PING_LENGTH : 0; }

void netClockServe()
{
    registerPingType();
    clock.pingsSent = 0;
    clock.answers = 0;
    clock.serving = 1;
}

void netClockStart(Transceiver* link)
{
    registerPingType();
    // Zero bytes read as 0.0, so this frees every slot.
    for (Slot& s : clock.slots)
        memset(s.ping, 0, sizeof s.ping);
    clock.nextPing = FullTime::realTime();
    clock.pingsSent = 0;
    clock.answers = 0;
    clock.serving = 0;
    clock.samples = 0;
    clock.link = link;
}

void netClockStop()
{
    clock.link = nullptr;
    clock.serving = 0;
    clockOffsetMs = 0;
}

void netClockForget(Transceiver* link)
{
    // Unlike netClockStop this keeps clockOffsetMs, so the game clock does not jump when the link
    // ends.
    if (link && clock.link == link)
        clock.link = nullptr;
}

void handleClockPing(int linkId, Transceiver* link, const uint8_t* z, size_t size)
{
    if (!link || size != (size_t)CLOCK_PING_LENGTH)
        return;
    // A NaN or infinity would run through the averages into lround, which has no defined result
    // for it.
    for (int at : {SENT_AT, SERVER_AT, RECEIVED_AT}) {
        if (!std::isfinite(getDouble(z + at))) {
            trace(TRACE_ERROR, "ERROR in handleClockPing: a ping from link %d holds a time that is no number\n",
                  linkId);
            return;
        }
    }
    if (clock.serving) {
        uint8_t answer[CLOCK_PING_LENGTH];
        memcpy(answer, z, sizeof answer);
        putDouble(answer + SERVER_AT, FullTime::gameTime());
        if (link->socket.isDatagram())
            link->writeTo(answer, link->peer);
        else
            link->write(answer);
        return;
    }
    // Only the answers of the server this client pings count.
    if (!clock.link || link != clock.link)
        return;
    double sent = getDouble(z + SENT_AT);
    // A sent time of 0.0 would match a free slot.
    if (sent == 0.0)
        return;
    for (Slot& s : clock.slots) {
        // Exact comparison works because the server returns the sent time bit for bit. An answer
        // whose slot was given up finds no match and is dropped.
        if (sentTime(s) == sent) {
            ++clock.answers;
            memcpy(s.ping, z, sizeof s.ping);
            putDouble(s.ping + RECEIVED_AT, FullTime::realTime());
            return;
        }
    }
}

void netClockUpdate()
{
    if (clock.serving || !clock.link)
        return;
    double now = FullTime::realTime();

    // 1. Samples from the answered slots; unanswered ones are given up.
    Sample samples[CLOCK_PING_SLOTS];
    int n = 0;
    for (Slot& s : clock.slots) {
        double sent = sentTime(s);
        if (sent == 0.0)
            continue;
        double received = getDouble(s.ping + RECEIVED_AT);
        if (received == 0.0) {
            if (FullTime::elapsed(now, sent) > ANSWER_WAIT)
                freeSlot(s);
            continue;
        }
        // A good sample stays in its slot and counts again in later passes until step 3 frees it
        // by age.
        double roundTrip = FullTime::elapsed(received, sent);
        if (roundTrip < ANSWER_WAIT)
            samples[n++] = {signedDifference(received, getDouble(s.ping + SERVER_AT)), roundTrip};
        else
            freeSlot(s);
    }
    clock.samples = n;

    // 2. The offset from the faster half of the samples.
    if (n > 0) {
        std::sort(samples, samples + n, [](const Sample& a, const Sample& b) { return a.roundTrip < b.roundTrip; });
        // Slow round trips are the least evenly split between the two directions, so they are left
        // out. Five samples use 2, a single one uses 1.
        int used = std::max(1, n / 2);
        double roundTrips = 0, offsets = 0;
        for (int i = 0; i < used; ++i) {
            roundTrips += samples[i].roundTrip;
            offsets += samples[i].offset;
        }
        // The server stamped its time about half a round trip before the answer arrived. Received
        // at 100.0 with server time 40.0 and a round trip of 0.2 gives 60.0 - 0.1, an offset of
        // 59900 ms.
        double half = roundTrips / used / 2;
        clock.halfRoundTripMs = (int)std::lround(half * 1000.0);
        clock.offsetMs = (int)std::lround((offsets / used - half) * 1000.0);
        clockOffsetMs = clock.offsetMs;
    }

    // 3. The next ping.
    if (clock.pingsSent > CLOCK_PING_GIVE_UP && clock.answers == 0)
        return;
    if (clock.nextPing == 0.0 || signedDifference(now, clock.nextPing) < 0)
        return;
    Slot* free = nullptr;
    for (Slot& s : clock.slots) {
        double sent = sentTime(s);
        if (sent != 0.0 && FullTime::elapsed(now, sent) > SLOT_LIFETIME)
            freeSlot(s);
        if (!free && sentTime(s) == 0.0)
            free = &s;
    }
    if (free) {
        Zacket::initHeader(ZClockPing, CLOCK_PING_LENGTH, 1, 0, free->ping);
        // A reused slot still holds its old received time, which would make the new ping look
        // answered.
        memset(free->ping + 4, 0, CLOCK_PING_LENGTH - 4);
        putDouble(free->ping + SENT_AT, now);
        Transceiver* link = clock.link;
        ++clock.pingsSent;
        link->write(free->ping);
    }
    // Counting from now, not from the planned time, keeps a late pass from sending a burst.
    clock.nextPing = clock.pingsSent < CLOCK_PING_LIMIT ? now + PING_INTERVAL : 0.0;
}

NetClockStatus netClockStatus()
{
    // The order must match the fields of NetClockStatus.
    return {clock.serving, clock.link,    clock.pingsSent,      clock.answers,
            clock.nextPing, clock.halfRoundTripMs, clock.offsetMs, clock.samples};
}
