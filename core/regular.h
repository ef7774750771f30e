// The two generic timed processes: they call their parent squid's
// regularUpdate when it is due, and the interval it answers decides when
// the next call comes (0 ends the process, a negative value asks again
// next frame).
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/BaseProcess.h"
#include "net/zacket/zacketTypes.h"

class RegularProcess : public BaseProcess {
public:
    RegularProcess(int param, int attachToSid, float firstInterval);
    ~RegularProcess() override;
    void run() override;

    double nextTime = 0;  // game time of the next call
    int32_t param = 0;    // passed to every call
    float lastValue = 0;  // the last interval answered
    int32_t count = 0;    // calls made

protected:
    struct NoInit {};
    explicit RegularProcess(NoInit) {}

private:
    bool parentIsGeyser(int parentSid);
    int knownParentType = -1;  // the parent's type whose name was last looked at
    bool knownParentIsGeyser = false;
};

// The state a client re-creates a shared regular process from.
struct SharedRegularState {
    int attachToSid = 0;
    double nextTime = 0;
    int32_t param = 0;
    float lastValue = 0;
    int32_t count = 0;
};

constexpr int SHARED_REGULAR_ZACKET_VERSION = 1;
constexpr int SHARED_REGULAR_ZACKET_LENGTH = 28;

// A regular process whose state is sent to clients with the board.
class SharedRegularProcess : public RegularProcess {
public:
    SharedRegularProcess(int param, int attachToSid, float firstInterval);
    explicit SharedRegularProcess(const SharedRegularState& state);
    // Writes the 28-byte state zacket while the board is being sent.
    int pack(uint8_t* buffer, int withParent, int full) override;
};

// The state zacket's fields; false when the zacket is too short, has
// another length or carries a value that is not a finite number.
bool readSharedRegularState(const uint8_t* zacket, size_t size, SharedRegularState& out);
// The receiving handler of the state zacket: re-creates the process on its
// parent, or drops the zacket with a trace line.
void receiveSharedRegularProcess(int linkId, const uint8_t* zacket, size_t size);
// Binds the handler to its zacket type.
void registerSharedRegularZacket();

// A timer of the event on the squid whose first call comes after the delay
// (shared: replicated to the peers); nothing when the kernel is full.
void startRegularTimer(int sid, int event, float delay, bool shared);
