/*
 * Drives repeating callbacks on squids and copies the shared ones to clients. Once its time has
 * come, run asks the regularUpdate service for an interval, and the answer reschedules, ends or
 * repeats the call. The shared variant packs its parent, due time, parameter, last interval and
 * count into a zacket; the receiving handler checks those values and builds a matching process
 * from them. A process that got no pid from the kernel is deleted by the function that created it.
 */
#include "core/regular.h"
#include "shell/byteorder.h"

#include <cmath>
#include <cstring>

#include "core/Kernel.h"
#include "net/state.h"
#include "net/zacket/zacket.h"
#include "shell/FullTime.h"
#include "shell/trace.h"

namespace {

constexpr uint32_t pfCLIENT_POP = 0x10;
constexpr uint32_t pfDONT_TRANSMIT = 0x40;

float bitsFloat(uint32_t u)
{
    float f;
    memcpy(&f, &u, 4);
    return f;
}
uint64_t doubleBits(double d)
{
    uint64_t u;
    memcpy(&u, &d, 8);
    return u;
}
double bitsDouble(uint64_t u)
{
    double d;
    memcpy(&d, &u, 8);
    return d;
}

}  // namespace

RegularProcess::RegularProcess(int _param, int _attachToSid, float firstInterval)
{
    init(regularProcessType, _attachToSid, 0, pfCLIENT_POP | pfDONT_TRANSMIT);
    // Due at once: firstInterval is not a delay here but the lastValue handed to the first call.
    // startRegularTimer overwrites nextTime afterwards to get a real delay.
    nextTime = frameGameTime;
    param = _param;
    lastValue = firstInterval;
    count = 0;
}

RegularProcess::~RegularProcess() = default;

bool RegularProcess::parentIsGeyser(int parent)
{
    int type = processSquids::typeOf(parent);
    // The name comparison runs only when the parent's type differs from the last one seen, so a
    // waiting process does not compare strings on each frame.
    if (type != knownParentType) {
        knownParentType = type;
        knownParentIsGeyser = strcmp(processSquids::typeName(type), "geyser") == 0;
    }
    return knownParentIsGeyser;
}

void RegularProcess::run()
{
    int parent = getParent();
    if (processSquids::isFree(parent) || processSquids::isDead(parent))
        return;
    // A geyser never waits long: its eruptions are timed from the frame
    // that sees the wait.
    if (nextTime > frameGameTime + 0.5 && parentIsGeyser(parent))
        nextTime = frameGameTime;
    // A void parent holds the call back without touching nextTime, so it comes on the first run
    // after the parent stops being void.
    if (nextTime > frameGameTime || processSquids::isVoid(parent))
        return;
    // Without a regularUpdate service the last interval stands in for the answer.
    float v = lastValue;
    if (processSquidServices.regularUpdate) {
        // The callback may destroy this process, so the flag lives on the stack, where it can
        // still be read afterwards. No member may be touched once it is set; otherwise the pointer
        // is cleared before the local goes out of scope.
        bool dead = false;
        deadFlag = &dead;
        v = processSquidServices.regularUpdate(parent, param, count, lastValue);
        if (dead)
            return;  // the call destroyed this process
        deadFlag = nullptr;
    }
    if (v > 0) {
        lastValue = v;
        count += 1;
        // Counted from this frame, not from the old due time: due at 10.0, run at 10.3 and
        // answered 2, the next call is at 12.3. Late calls are not caught up.
        nextTime = frameGameTime + v;
    } else if (v == 0) {
        kill(0);
    }
    // v < 0: nothing changes and the call is repeated next frame.
}

SharedRegularProcess::SharedRegularProcess(int _param, int _attachToSid, float firstInterval)
    : RegularProcess(NoInit{})
{
    if (processSquidServices.postPopDepth && processSquidServices.postPopDepth() != 0)
        assertFailed("basePostPop == 0", __FILE__, __LINE__);
    init(sharedRegularProcessType, _attachToSid, 0, pfCLIENT_POP | pfDONT_TRANSMIT);
    nextTime = frameGameTime;
    param = _param;
    lastValue = firstInterval;
    count = 0;
}

SharedRegularProcess::SharedRegularProcess(const SharedRegularState& state)
    : RegularProcess(NoInit{})
{
    attachToSid = state.attachToSid;
    nextTime = state.nextTime;
    param = state.param;
    lastValue = state.lastValue;
    count = state.count;
    init(sharedRegularProcessType, attachToSid, 0, pfCLIENT_POP | pfDONT_TRANSMIT);
}

int SharedRegularProcess::pack(uint8_t* buffer, int withParent, int full)
{
    if (!sendingBoard)
        return 0;
    Zacket::initHeader(ZSharedRegular, SHARED_REGULAR_ZACKET_LENGTH, SHARED_REGULAR_ZACKET_VERSION, 0, buffer);
    put16(buffer + 4, 0);
    // Sixteen bits of the sid travel, and the reader gets them back as 0 to 65535.
    put16(buffer + 6, (uint32_t)attachToSid & 0xFFFF);
    // An absolute game time, sent as its raw bits so that no precision is lost.
    put64(buffer + 8, doubleBits(nextTime));
    put32(buffer + 16, (uint32_t)param);
    put32(buffer + 20, floatBits(lastValue));
    put32(buffer + 24, (uint32_t)count);
    return SHARED_REGULAR_ZACKET_LENGTH;
}

bool readSharedRegularState(const uint8_t* z, size_t size, SharedRegularState& out)
{
    if (!z || size < (size_t)SHARED_REGULAR_ZACKET_LENGTH || Zacket::length(z) != SHARED_REGULAR_ZACKET_LENGTH)
        return false;
    SharedRegularState s;
    s.attachToSid = (int)get16(z + 6);
    s.nextTime = bitsDouble(get64(z + 8));
    s.param = (int32_t)get32(z + 16);
    s.lastValue = bitsFloat(get32(z + 20));
    s.count = (int32_t)get32(z + 24);
    // A NaN time would compare as due on each run, and an infinite one would never come due.
    if (!std::isfinite(s.nextTime) || !std::isfinite(s.lastValue))
        return false;
    out = s;
    return true;
}

void receiveSharedRegularProcess(int linkId, const uint8_t* zacket, size_t size)
{
    if (server) {
        trace(TRACE_ERROR, "ERROR in receiveSharedRegularProcess: meant for clients (link %d)\n", linkId);
        return;
    }
    SharedRegularState state;
    if (!readSharedRegularState(zacket, size, state)) {
        trace(TRACE_ERROR, "ERROR in receiveSharedRegularProcess: bad zacket of %d bytes\n", (int)size);
        return;
    }
    int sid = state.attachToSid;
    int flags = processSquids::flagsOf(sid);
    if (sid == 0 || flags < 0 || (flags & 3) || processSquids::typeOf(sid) < FIRST_WORLD_TYPE) {
        trace(TRACE_ERROR, "ERROR in receiveSharedRegularProcess: sid %d is no live squid\n", sid);
        return;
    }
    SharedRegularProcess* p = new SharedRegularProcess(state);
    // Pid 0 means the kernel does not hold the process, so it is still owned here.
    if (Kernel::pidOf(p) == 0)
        delete p;  // the kernel refused it
}

void registerSharedRegularZacket()
{
    registerZacketHandler(ZSharedRegular, SHARED_REGULAR_ZACKET_VERSION, receiveSharedRegularProcess);
}

void startRegularTimer(int sid, int event, float delay, bool shared)
{
    RegularProcess* p = shared ? new SharedRegularProcess(event, sid, delay) : new RegularProcess(event, sid, delay);
    if (!Kernel::pidOf(p)) {
        delete p;
        return;
    }
    // Replaces the constructor's immediate due time: at game time 100 with a delay of 5 the first
    // call is due at 105.
    p->nextTime = frameGameTime + delay;
}
