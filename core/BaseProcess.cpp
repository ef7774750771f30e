/*
 * Ties a process to its kernel pid and to the form squid that stands for it, and measures game
 * time between steps. Squids are reached only through the function pointers in
 * processSquidServices, and each is tested for null first, so processes also run with no squid
 * list bound. init registers with the kernel, then gets a form, then starts; kill goes back
 * through the form, or straight to the kernel when there is none. FrameTimer is independent of
 * this and reads the shared frameGameTime.
 */
#include "core/BaseProcess.h"

#include "core/Kernel.h"
#include "net/state.h"
#include "shell/FullTime.h"
#include "shell/trace.h"

ProcessSquidServices processSquidServices;

// An assertion with its report text.
#define ASSERT_TEXT(cond, text) ((cond) ? (void)0 : assertFailed(text, __FILE__, __LINE__))

namespace {
constexpr uint32_t pfCLIENT_POP = 0x10;
constexpr uint32_t pfPROCESS_DEBUG = 0x80;
}  // namespace

namespace processSquids {

// The -1 for a sid outside the list has every bit set, so isFree, isDead and isVoid are all true
// for it. With no list bound, a positive sid has no flags and counts as alive.
int flagsOf(int sid)
{
    if (!processSquidServices.flags)
        return sid > 0 ? 0 : -1;
    return processSquidServices.flags(sid);
}

// Says only that the slot exists: a free or dead squid is valid too, which is why kill also asks
// isDead.
bool isValid(int sid) { return flagsOf(sid) >= 0; }

int typeOf(int sid) { return processSquidServices.typeNum ? processSquidServices.typeNum(sid) : 0; }

const char* typeName(int typeNum)
{
    const char* name = processSquidServices.typeName ? processSquidServices.typeName(typeNum) : nullptr;
    return name ? name : "";
}

}  // namespace processSquids

// deadFlag points to a bool outside the object, so the caller that set it can still read it after
// the deletion. That bool must outlive the process or be unhooked first.
BaseProcess::~BaseProcess()
{
    formSid = PROCESS_POISON;
    attachToSid = PROCESS_POISON;
    if (deadFlag)
        *deadFlag = true;
}

int BaseProcess::init(int _processType, int _attachToSid, int _formSid, uint32_t popFlags)
{
    QM_ASSERT(isProcessType(_processType));
    attachToSid = _attachToSid;
    formSid = _formSid;
    ASSERT_TEXT(!processSquids::isFree(attachToSid), "!base.isFree()");
    ASSERT_TEXT(!processSquids::isDead(attachToSid), "!base.isDead()");
    // The pid must exist before attachForm, which stores it in the form.
    int pid = Kernel::registerProcess(this);
    if (pid == 0) {
        // The table is full: the process is refused and gets no form.
        formSid = 0;
        return 0;
    }
    if (processSquidServices.attachForm) {
        int given = formSid;
        formSid = processSquidServices.attachForm(_processType, attachToSid, formSid, pid, popFlags | pfPROCESS_DEBUG);
        // Only a form slot the caller named is checked for the right parent and pid; a newly made
        // one is not.
        if (given != 0 && processSquidServices.parentSid && processSquidServices.formPid) {
            ASSERT_TEXT(processSquidServices.parentSid(formSid) == attachToSid, "s.getParentSid() == attachToSid");
            ASSERT_TEXT(processSquidServices.formPid(formSid) == pid, "s.getPid() == pid");
        }
    }
    // Runs last, so an override of start finds the form and pid in place.
    return start();
}

// Answers 0, or the form's sid when this machine may not kill the process. The process may be
// deleted by destroy or unregisterProcess, so no member is touched after them.
int BaseProcess::kill(uint32_t popFlags)
{
    if (formSid == 0) {
        // No form stands for the process (no squid list is bound): the
        // kernel deletes it directly.
        if (int pid = Kernel::pidOf(this))
            Kernel::unregisterProcess(pid);
        return 0;
    }
    // Sids 5 to 5999 are the client range. Without boss, a form at 6200 is left alone and 6200
    // comes back, unless popFlags holds pfCLIENT_POP.
    bool clientSid = formSid > 4 && formSid < 6000;
    if (!boss && !clientSid && !(popFlags & pfCLIENT_POP))
        return formSid;  // the authoritative machine kills it and says so
    ASSERT_TEXT(processSquids::isValid(formSid), "s.isValid()");
    ASSERT_TEXT(!processSquids::isDead(formSid), "!s.isDead()");
    // Repeats the assertions as a plain test, so a dead form is not destroyed again if
    // assertFailed returns.
    if (!processSquids::isValid(formSid) || processSquids::isDead(formSid))
        return 0;
    if (processSquidServices.destroy)
        processSquidServices.destroy(formSid, popFlags);
    else if (int pid = Kernel::pidOf(this))
        Kernel::unregisterProcess(pid);
    return 0;
}

int BaseProcess::getParent() const
{
    // The parent holds at least this process's form, so its chain of contained squids must not be
    // empty.
    if (processSquidServices.head)
        ASSERT_TEXT(processSquidServices.head(attachToSid) != 0, "parent->getHead() != 0");
    return attachToSid;
}

int BaseProcess::getProcessType() const { return processSquids::typeOf(formSid); }

int BaseProcess::detach()
{
    // Read before the unpop, so the form goes back into the container it had on entry.
    int parent = processSquidServices.parentSid ? processSquidServices.parentSid(formSid) : attachToSid;
    ASSERT_TEXT(!processSquids::isDead(parent), "!parent.isDead()");
    ASSERT_TEXT(!processSquids::isFree(parent), "!parent.isFree()");
    if (processSquidServices.unpop)
        processSquidServices.unpop(formSid, 0);
    if (processSquidServices.moveTo)
        processSquidServices.moveTo(formSid, parent, 0);
    return 1;
}

// Sid 0 means none and passes. The answer is 1 in either case; a bad sid shows only through the
// assertions.
int BaseProcess::checkSids() const
{
    bool formOk = formSid == 0 || processSquids::isValid(formSid);
    bool parentOk = attachToSid == 0 || processSquids::isValid(attachToSid);
    ASSERT_TEXT(formOk, "formSid == 0 || form.isValid()");
    ASSERT_TEXT(parentOk, "attachToSid == 0 || s.isValid()");
    return 1;
}

static float viewZoom() { return processSquidServices.viewZoom ? processSquidServices.viewZoom() : 1.0f; }

// Must come before the first update, which otherwise measures from time 0. delta and scaledDelta
// keep their old values.
void FrameTimer::start()
{
    last = frameGameTime;
    accumulated = 0;
}

void FrameTimer::update()
{
    // Game time is in seconds and delta in tenths: 0.05 s gives 0.5. accumulated is in tenths too,
    // last in seconds.
    delta = (float)((frameGameTime - last) * 10.0);
    scaledDelta = delta * viewZoom();
    accumulated += delta;
    last = frameGameTime;
}

int FrameTimer::updateClamped(double limitTenths)
{
    double elapsed = frameGameTime - last;
    int result;
    // Time over the limit is kept for later calls, as last advances only by the part taken. With a
    // limit of 2 and 0.5 s passed, calls in the same frame give deltas of 2, 2 and 1 and answer 0,
    // 0 and 1.
    if (elapsed > limitTenths * 0.1) {
        elapsed = limitTenths * 0.1;
        last += elapsed;
        result = 0;
    } else {
        last = frameGameTime;
        result = 1;
    }
    delta = (float)(elapsed * 10.0);
    scaledDelta = delta * viewZoom();
    accumulated += delta;
    return result;
}
