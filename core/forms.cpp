/*
 * Implements the small squids that hang in another squid's list and tie processes, dependencies,
 * gumps and contents to it. The creating functions allocate a form, fill in its fields and only
 * then insert it into its container, because insertion already reads those fields. Lookups turn a
 * sid into a typed form or null, and the iterators walk a container's list with the next link
 * saved ahead. When a container or form is destroyed, the callbacks pass that on to the process,
 * the paired form, the gump or the owner's money. Form state is packed at fixed byte offsets,
 * which the read functions at the end must mirror. initForms has to run before process code uses
 * the squid service table.
 */
#include "core/forms.h"
#include "ai/Ai.h"

#include <cstdio>
#include <cstring>

#include "core/BaseProcess.h"
#include "core/Kernel.h"
#include "core/regular.h"
#include "net/state.h"
#include "net/zacket/zacket.h"
#include "net/zacket/ztrans.h"
#include "screens/commandTable.h"
#include "screens/CombatGump.h"
#include "screens/cursor.h"
#include "shell/FullTime.h"
#include "shell/trace.h"

// Hooks into the rest of the program. Each use below tests its pointer first, so a hook that is
// not set only skips its effect or falls back to a default.
FormServices formServices;

static void ensureFormFactories();

namespace {

void report(const char* text, int line) { assertFailed(text, __FILE__, line); }
// The macro holds no return, so a function that cannot go on with a failed condition tests it
// again in an ordinary if.
#define FORM_CHECK(cond, text) ((cond) ? (void)0 : report(text, __LINE__))

// Low byte first, whatever the host's byte order: 0x1234 is stored as 0x34, 0x12, and get16 puts
// it together again. Bits above the sixteenth are dropped. Working by bytes also allows odd
// offsets, which the depend state uses.
void put16(uint8_t* b, int off, unsigned v)
{
    b[off] = (uint8_t)(v & 0xFF);
    b[off + 1] = (uint8_t)((v >> 8) & 0xFF);
}
unsigned get16(const uint8_t* b, int off) { return (unsigned)b[off] | ((unsigned)b[off + 1] << 8); }

// A dead squid whose slot is not yet free still counts as live here, so callers that must not
// touch dying squids test isDead as well.
bool liveSid(int sid) { return isValidSid(sid) && !squidAt(sid)->isFree(); }

int localPlayer() { return squidServices.localPlayerId ? squidServices.localPlayerId() : 0; }

// The order of the tests matters: with both flags set, pfPREDICTABLE wins over pfCLIENT_POP. With
// neither, the squid is a server one.
int allocFlagsFor(uint32_t popFlags)
{
    if (popFlags & pfPREDICTABLE)
        return ALLOC_PREDICTABLE;
    if (popFlags & pfCLIENT_POP)
        return ALLOC_CLIENT;
    return ALLOC_SERVER;
}

// ---- the squid services of the process base

int psFlags(int sid) { return isValidSid(sid) ? squidAt(sid)->flags : -1; }
int psType(int sid) { return isValidSid(sid) ? squidAt(sid)->getType() : 0; }
int psHead(int sid) { return isValidSid(sid) ? squidAt(sid)->getHead() : 0; }
int psParent(int sid) { return isValidSid(sid) ? squidAt(sid)->getParentSid() : 0; }
int psFormPid(int sid)
{
    ProcessForm* f = processFormAt(sid);
    return f ? f->getPid() : 0;
}

// Makes the form that stands for a process in a squid's list and returns its sid, or 0 on failure.
// With formSid 0 a new sid is allocated; otherwise exactly that sid is taken, and it must be free
// and not below FIRST_SERVER_SID.
int psAttachForm(int processType, int attachToSid, int formSid, int pid, uint32_t popFlags)
{
    ensureFormFactories();
    Squid* s = nullptr;
    if (formSid == 0) {
        s = createSquid(processFormType, (popFlags & pfCLIENT_POP) ? ALLOC_CLIENT : ALLOC_SERVER);
    } else if (isValidSid(formSid) && squidAt(formSid)->isFree() && formSid >= FIRST_SERVER_SID) {
        s = takeSquid(processFormType, formSid);
    } else {
        report("form.isFree()", __LINE__);
    }
    ProcessForm* f = s ? processFormAt(s->getSid()) : nullptr;
    if (!f)
        return 0;
    // Form and process must know each other before moveTo, which finds the process through the pid
    // in order to pack and send it.
    f->setPid(pid);
    if (BaseProcess* p = Kernel::getProcess(pid))
        p->formSid = f->getSid();
    // This replaces the form's generic type with the process's own, so it comes after
    // processFormAt and before the form enters a list that is searched by type.
    f->setProcessType(processType);
    f->moveTo(attachToSid, popFlags);
    return f->getSid();
}

void psDestroy(int sid, uint32_t popFlags)
{
    if (isValidSid(sid))
        squidAt(sid)->destroy(popFlags);
}
void psUnpop(int sid, uint32_t popFlags)
{
    if (isValidSid(sid))
        squidAt(sid)->unpop(popFlags);
}
// A sid that is not a form is ignored, since formAt gives null for it.
void psMoveTo(int sid, int parent, uint32_t popFlags)
{
    if (Form* f = formAt(sid))
        f->moveTo(parent, popFlags);
}
float psRegularUpdate(int sid, int param, int callCount, float lastValue)
{
    return isValidSid(sid) ? squidAt(sid)->regularUpdate(param, callCount, lastValue) : lastValue;
}
const char* psTypeName(int typeNum) { return typeOf(typeNum).name; }
int psPostPopDepth() { return curPostPop; }

}  // namespace

// The type table is rebuilt at start-up and by tests: the form factories are
// put back before any form is made.
static void ensureFormFactories()
{
    // All four factories are compared, and if one differs all are registered again. That makes
    // repeated calls cheap, so each function that creates forms can call this first.
    if (typeOf(contentFormType).factory == &squidFactory<ContentForm> &&
        typeOf(dependFormType).factory == &squidFactory<DependForm> &&
        typeOf(processFormType).factory == &squidFactory<ProcessForm> &&
        typeOf(gumpFormType).factory == &squidFactory<GumpForm>)
        return;
    registerTypeFactory(dependFormType, &squidFactory<DependForm>);
    registerTypeFactory(processFormType, &squidFactory<ProcessForm>);
    registerTypeFactory(gumpFormType, &squidFactory<GumpForm>);
    registerTypeFactory(contentFormType, &squidFactory<ContentForm>);
}

// Gives the process base its way to reach squids through function pointers. The ps functions check
// the sid themselves, so the process side may pass one that is no longer valid.
void initForms()
{
    ensureFormFactories();
    processSquidServices.flags = psFlags;
    processSquidServices.typeNum = psType;
    processSquidServices.head = psHead;
    processSquidServices.parentSid = psParent;
    processSquidServices.formPid = psFormPid;
    processSquidServices.attachForm = psAttachForm;
    processSquidServices.destroy = psDestroy;
    processSquidServices.unpop = psUnpop;
    processSquidServices.moveTo = psMoveTo;
    processSquidServices.regularUpdate = psRegularUpdate;
    processSquidServices.typeName = psTypeName;
    processSquidServices.postPopDepth = psPostPopDepth;
}

// ------------------------------------------------------------ lookups

Form* formAt(int sid)
{
    if (!liveSid(sid))
        return nullptr;
    Squid* s = squidAt(sid);
    // The static_cast below rests on this type test alone. Process forms need isProcessFormType
    // because setProcessType has overwritten their typeNum with the process's type.
    int t = s->getType();
    if (t == dependFormType || t == processFormType || t == gumpFormType || t == contentFormType ||
        isProcessFormType(t))
        return static_cast<Form*>(s);
    return nullptr;
}

// Accepts both the generic type, which a form has between creation and setProcessType, and the
// process types it carries afterwards.
ProcessForm* processFormAt(int sid)
{
    Form* f = formAt(sid);
    return f && (f->getType() == processFormType || isProcessFormType(f->getType())) ? static_cast<ProcessForm*>(f)
                                                                                      : nullptr;
}

DependForm* dependFormAt(int sid)
{
    Form* f = formAt(sid);
    return f && f->getType() == dependFormType ? static_cast<DependForm*>(f) : nullptr;
}

GumpForm* gumpFormAt(int sid)
{
    Form* f = formAt(sid);
    return f && f->getType() == gumpFormType ? static_cast<GumpForm*>(f) : nullptr;
}

ContentForm* contentFormAt(int sid)
{
    Form* f = formAt(sid);
    return f && f->getType() == contentFormType ? static_cast<ContentForm*>(f) : nullptr;
}

// ------------------------------------------------------------ Form

uint16_t Form::kind16(int offset) const
{
    // Copying with memcpy means the offset need not be aligned. The value is in host byte order,
    // unlike the packed states, and the caller must keep the offset within the kind bytes.
    uint16_t v;
    memcpy(&v, squidKindBytes(const_cast<Form*>(this)) + offset, 2);
    return v;
}
void Form::setKind16(int offset, uint16_t v) { memcpy(squidKindBytes(this) + offset, &v, 2); }
int32_t Form::kind32(int offset) const
{
    int32_t v;
    memcpy(&v, squidKindBytes(const_cast<Form*>(this)) + offset, 4);
    return v;
}
void Form::setKind32(int offset, int32_t v) { memcpy(squidKindBytes(this) + offset, &v, 4); }

// Forms keep the previous sibling first, then the container.
int Form::getPrevSid() const { return containerLink[0]; }
int Form::getParentSid() const { return containerLink[1]; }
void Form::setPrevSid(int sid) { containerLink[0] = (uint16_t)sid; }
void Form::setParentSid(int sid) { containerLink[1] = (uint16_t)sid; }

// Marks the form void and unlinks it if it sits in a container that still exists. A form that is
// already void is reported and left alone, so it is not unlinked twice.
void Form::unpop(uint32_t)
{
    FORM_CHECK(isForm(), "isForm()");
    FORM_CHECK(isValid(), "isValid()");
    FORM_CHECK(!isVoid(), "!isVoid()");
    if (isVoid())
        return;
    flags |= SF_VOID;
    int parent = getParentSid();
    if (isContained() && isValidSid(parent) && !squidAt(parent)->isFree())
        containerRemove();
}

void Form::pop(uint32_t popFlags) { popTail(popFlags); }

void Form::popInto(int containerSid, uint32_t popFlags) { containerInsert(containerSid, popFlags); }

void Form::moveTo(int newParentSid, uint32_t popFlags) { containerInsert(newParentSid, popFlags); }

void Form::reserved() { report("0", __LINE__); }

void Form::debugDump()
{
    Squid::debugDump();
    char prev[32] = "";
    if (getPrevSid())
        snprintf(prev, sizeof prev, "prev=~y%04d~n ", getPrevSid());
    trace(TRACE_GENERAL, "~1     Form parent=~y%04d~n %s\n", getParentSid(), prev);
}

// ------------------------------------------------------------ ProcessForm

BaseProcess* ProcessForm::getProcess() const
{
    int pid = getPid();
    return pid > 0 ? Kernel::getProcess(pid) : nullptr;
}

// Meant to be called once per form: after the first call typeNum is normally no longer
// processFormType, and the second check reports it. A type out of range is reported and not
// stored.
void ProcessForm::setProcessType(int pType)
{
    FORM_CHECK(0 <= pType && pType < MAX_TYPES, "0 <= pType && pType < MAX_TYPES");
    FORM_CHECK(typeNum == processFormType, "typeNum == processFormType");
    if (0 <= pType && pType < MAX_TYPES)
        typeNum = (uint8_t)pType;
}

// The process itself is asked first; the type kept in the form answers only when the process is
// gone or the pid is 0.
int ProcessForm::getProcessType() const
{
    BaseProcess* p = getProcess();
    return p ? p->getProcessType() : typeNum;
}

void ProcessForm::onDestroy(uint32_t popFlags)
{
    // The pid is kept in a local because onKill may change things. Afterwards p may point to a
    // process that has ended, so it is only compared with what the kernel holds under that pid and
    // not dereferenced.
    int pid = getPid();
    if (BaseProcess* p = getProcess()) {
        p->onKill(popFlags);
        // onKill may have ended the process already.
        if (Kernel::getProcess(pid) == p)
            Kernel::unregisterProcess(pid);
    }
    // With the pid cleared, getProcess returns null for whatever the base class does next.
    setPid(0);
    Squid::onDestroy(popFlags);
}

void ProcessForm::containerDestroyed(int containerSid)
{
    if (BaseProcess* p = getProcess())
        p->containerDestroyed(containerSid);
}

// Only the server passes the event to the process. Note the swapped order: notify receives the
// depend form's sid before the watched squid's.
void ProcessForm::watchedEvent(int watchedSid, int dependFormSid)
{
    if (!server)
        return;
    if (BaseProcess* p = getProcess())
        p->notify(2, dependFormSid, watchedSid);
}

int ProcessForm::writeState(uint8_t* buffer)
{
    FORM_CHECK(!::isClientSid(getParentSid()), "!getParent().isClientSid()");
    BaseProcess* p = getProcess();
    return p ? p->pack(buffer, 1, 1) : 0;
}

void ProcessForm::debugDump()
{
    Squid::debugDump();
    trace(TRACE_GENERAL, "~1     Process #~w%03d~n\n", getPid());
}

// Sends the process's state, when this machine is the server and the flags allow it, and then
// inserts the form. Packing happens first, while the form is still in its old container.
void ProcessForm::moveTo(int newParentSid, uint32_t popFlags)
{
    bool moving = getParentSid() != newParentSid;
    if (moving)
        FORM_CHECK(popFlags & pfPROCESS_DEBUG, "popFlags & pfPROCESS_DEBUG");
    if (server && !(popFlags & (pfCLIENT_POP | pfDONT_TRANSMIT))) {
        if (BaseProcess* p = getProcess()) {
            // Static, so one buffer is shared by all calls and its contents last only until the
            // next send.
            static uint8_t transmitBuffer[TRANSMIT_BUFFER_SIZE];
            int transmitSize = p->pack(transmitBuffer, moving, moving);
            FORM_CHECK(transmitSize != 0, "transmitSize!=0");
            FORM_CHECK(transmitSize < TRANSMIT_BUFFER_SIZE, "transmitSize < TRANSMIT_BUFFER_SIZE");
            // A pack of size 0, or one that reaches the full buffer size, is reported above and
            // not sent, but the form is still moved.
            if (transmitSize > 0 && transmitSize < TRANSMIT_BUFFER_SIZE) {
                if (squidServices.send)
                    squidServices.send(-1, transmitBuffer);
                else
                    broadcastZacket(transmitBuffer);
            }
        }
        // The process was dealt with above, so the insertion is told not to transmit the form a
        // second time.
        popFlags |= pfDONT_TRANSMIT;
    }
    containerInsert(newParentSid, popFlags);
}

// ------------------------------------------------------------ DependForm

int DependForm::getWatcherSid() const
{
    // Takes two steps: from this form to its partner, then to the squid the partner sits in. On
    // the watcher's own side watcherFid is 0, so the answer there is 0.
    int partner = getWatcherFid();
    if (!partner || !liveSid(partner))
        return 0;
    return squidAt(partner)->getParentSid();
}

namespace {
// The partner form of a pair when it still names this form back.
DependForm* partnerOf(const DependForm* self, int fid)
{
    DependForm* d = dependFormAt(fid);
    if (!d || d->isDead())
        return nullptr;
    // The link must hold in both directions. A sid can be freed and taken by another depend form,
    // and without this test a stale number would lead to a stranger's form.
    int me = self->getSid();
    return d->getWatcherFid() == me || d->getWatchedFid() == me ? d : nullptr;
}
}  // namespace

// The two halves of a pair live and die together: destroying either one destroys the other with
// the same popFlags, so no half is left pointing at a missing partner.
void DependForm::onDestroy(uint32_t popFlags)
{
    if (DependForm* watched = partnerOf(this, getWatchedFid()))
        watched->destroy(popFlags);
    if (DependForm* watcher = partnerOf(this, getWatcherFid()))
        watcher->destroy(popFlags);
    Squid::onDestroy(popFlags);
}

void DependForm::containerDestroyed(int containerSid)
{
    // Only the form inside the watched squid names a watcher.
    DependForm* partner = partnerOf(this, getWatcherFid());
    if (!partner)
        return;
    FORM_CHECK(getWatchedFid() == 0, "watchedFid == 0");
    int watcher = partner->getParentSid();
    // A client without server rights acts only for a pair whose partner is a client form; other
    // pairs are left to the server. A watcher that is itself dead is not told.
    if (!(partner->isClientSid() || server) || !liveSid(watcher) || squidAt(watcher)->isDead())
        return;
    squidAt(watcher)->watchedEvent(containerSid, getSid());
}

// Fields follow the header: sid at 4, parent at 6, flags at 8, watcher form at 9, watched form at
// 11. readDependState reads the same offsets, so both must change together. Returns 0 when not on
// the server.
int DependForm::writeState(uint8_t* buffer)
{
    FORM_CHECK(server, "server");
    if (!server)
        return 0;
    int watcherForm = getWatcherFid();
    int watchedForm = getWatchedFid();
    FORM_CHECK(!::isClientSid(getParentSid()), "!getParent().isClientSid()");
    if (watcherForm) {
        FORM_CHECK(!::isClientSid(watcherForm), "!watcherForm.isClientSid()");
        FORM_CHECK(!::isClientSid(squidAt(watcherForm)->getParentSid()), "!watcherFormParent.isClientSid()");
    }
    if (watchedForm) {
        FORM_CHECK(!::isClientSid(watchedForm), "!watchedForm.isClientSid()");
        FORM_CHECK(!::isClientSid(squidAt(watchedForm)->getParentSid()), "!watchedFormParent.isClientSid()");
    }
    Zacket::initHeader(ZFormState, DEPEND_STATE_LENGTH, FORM_ZACKET_VERSION, 0, buffer);
    put16(buffer, 4, (unsigned)getSid());
    put16(buffer, 6, (unsigned)getParentSid());
    buffer[8] = flags;
    put16(buffer, 9, (unsigned)watcherForm);
    put16(buffer, 11, (unsigned)watchedForm);
    return DEPEND_STATE_LENGTH;
}

void DependForm::debugDump()
{
    Squid::debugDump();
    trace(TRACE_GENERAL, "~1     Depend watcherFid=~y%04d~n watchedFid=~y%04d~n\n", getWatcherFid(),
          getWatchedFid());
}

// ------------------------------------------------------------ GumpForm

void GumpForm::containerDestroyed(int) { closeGump(); }

// Does nothing for gump id 0. The parent sid goes along so that the hook knows which squid the
// gump belonged to.
void GumpForm::closeGump()
{
    if (getGumpId() != 0 && formServices.closeGumpById)
        formServices.closeGumpById(getGumpId(), getParentSid());
}

// ------------------------------------------------------------ ContentForm

void ContentForm::popInto(int containerSid, uint32_t popFlags)
{
    // Inserts the content into the container's list and gives it the lowest free order number
    // within its group. If either side is free, dead, or both are the same squid, nothing changes.
    if (!liveSid(containerSid) || squidAt(containerSid)->isDead() || isFree() || isDead())
        return;
    int sid = getSid();
    if (containerSid == sid)
        return;
    Squid* c = squidAt(containerSid);
    // Only contents with equal list flags, apart from CFF_SORT_IGNORED, form one numbered group.
    // Other squids in the list are passed over without being counted.
    int mine = getListFlags() & ~CFF_SORT_IGNORED;
    int i = 0;
    int before = 0;  // insert before this squid; 0 = append
    int last = 0;
    // Limits the walk to the number of squids there are, so a list that loops back on itself
    // cannot hang the game.
    int guard = numSquids;
    for (int s = c->getHead(); s && guard-- > 0; s = squidAt(s)->getNext()) {
        last = s;
        ContentForm* other = contentFormAt(s);
        if (!other || other == this || (other->getListFlags() & ~CFF_SORT_IGNORED) != mine)
            continue;
        // Finds the first gap. With orders 0, 1, 3 in the group, i has reached 2 when 3 is seen,
        // so the new content goes before it with order 2. With 0, 1, 2 there is no gap, and it is
        // appended with order 3.
        if (other->getOrder() > i) {
            before = s;
            break;
        }
        ++i;
    }
    setParentSid(containerSid);
    // The list is doubly linked, so both neighbours must be changed as well as this form. Where
    // there is no previous sibling, the container's head takes the place of its next link.
    if (before) {
        Squid* b = squidAt(before);
        int prev = b->getPrevSid();
        setPrevSid(prev);
        setNext(before);
        b->setPrevSid(sid);
        if (prev)
            squidAt(prev)->setNext(sid);
        else
            c->setHead(sid);
    } else {
        setNext(0);
        setPrevSid(last);
        if (last)
            squidAt(last)->setNext(sid);
        else
            c->setHead(sid);
    }
    setOrder(i);
    flags |= SF_CONTAINED;
    popTail(popFlags | pfINTO_CONTAINER);
    // popTail may have destroyed the container or this content, so both are checked again before
    // they are used.
    if (!liveSid(containerSid) || !liveSid(sid))
        return;
    c->contentChanged(sid, 1);

    uint32_t containerGenus = c->getGenus();
    if ((typeOf(getContentType()).genus & gPRIEST) && (containerGenus & (gWALKER | gBALLOON)) && inBattleMode &&
        formServices.priestCaptured) {
        // Without the isListedContent hook every content counts as listed. The capture hook gets
        // only the low seven bits of getQ(), so 0x85 is passed on as 5.
        bool listed = !formServices.isListedContent || formServices.isListedContent(containerSid, sid);
        if (listed)
            formServices.priestCaptured(containerSid, getQ() & 0x7F);
    }
}

// Puts the content back into its container so that popInto works out a new place and order. Before
// the first counted call it leaves everything as it is and returns lastValue.
float ContentForm::regularUpdate(int, int callCount, float lastValue)
{
    if (callCount < 1)
        return lastValue;
    int parent = getParentSid();
    unpop(0);
    // Must be cleared before popInto, which groups by list flags: with the flag still set, the
    // content would not be sorted among its usual group.
    setListFlags(getListFlags() & ~CFF_RESORT);
    popInto(parent, pfCLIENT_POP);
    return 0.0f;
}

bool ContentForm::isSaveable()
{
    FORM_CHECK(!(getListFlags() & CFF_WORLD), "!(getListFlags() & CFF_WORLD)");
    return (getListFlags() & CFF_SAVED) != 0;
}

void ContentForm::onDestroy(uint32_t popFlags)
{
    int sid = getSid();
    // A held piece whose content goes puts nothing back.
    cancelCursorIfHolding(sid);
    int parent = getParentSid();
    // A nugget destroyed inside a container that is still alive pays its cost to the container's
    // owner. If the container is dying too, nothing is paid.
    if (getContentType() == TYPE_NUGGET && isContained() && liveSid(parent) && !squidAt(parent)->isDead()) {
        MainSquid* c = mainSquidAt(parent);
        // The form test comes before getPlayerId because a form is not a main squid and has no
        // owner to ask; 0 stands for none.
        int owner = c->isForm() ? 0 : c->getPlayerId();
        double cost = typeOf(TYPE_NUGGET).cost;
        // In fort and editor mode the owner's money is set to unlimited instead of being raised by
        // the cost. The AI's account below is credited in every mode.
        if (inFortMode || inEditorMode) {
            if (formServices.setUnlimitedMoney)
                formServices.setUnlimitedMoney(owner);
        } else if (formServices.addMoney) {
            formServices.addMoney(owner, cost);
        }
        addAiMoney(owner, cost);
        refreshVormPowerDisplay();
        if (owner != 0 && owner == localPlayer()) {
            if (squidServices.postCommand)
                squidServices.postCommand(Cmd::VormCrystalEaten, 0, 0);
        } else if (boss && formServices.sendOwnerNotice) {
            formServices.sendOwnerNotice(owner, getContentType());
        }
        if (squidServices.playSoundAt && !c->isForm()) {
            BoardCoord corner = c->getTopLeft();
            squidServices.playSoundAt("guy.wav", corner.x, corner.y);
        }
    }
    Squid::onDestroy(popFlags);
}

// Fields follow the header at offsets 4 to 17 and must match readContentState. The order has a
// single byte, so only values up to 255 survive the trip.
int ContentForm::writeState(uint8_t* buffer)
{
    FORM_CHECK(!::isClientSid(getParentSid()), "!getParent().isClientSid()");
    Zacket::initHeader(ZContentState, CONTENT_STATE_LENGTH, FORM_ZACKET_VERSION, 0, buffer);
    put16(buffer, 4, (unsigned)getSid());
    put16(buffer, 6, q);
    put16(buffer, 8, (unsigned)getContentType());
    put16(buffer, 10, (unsigned)getListFlags());
    put16(buffer, 12, (unsigned)getExtra());
    put16(buffer, 14, (unsigned)getParentSid());
    buffer[16] = (uint8_t)getOrder();
    buffer[17] = flags;
    return CONTENT_STATE_LENGTH;
}

void ContentForm::debugDump()
{
    Squid::debugDump();
    trace(TRACE_GENERAL, "~1     ContentType=%d/~y%-.20s~n q=%d flags=%x\n", getContentType(),
          typeOf(getContentType()).name, q, getListFlags());
}

bool ContentForm::isAffordable() const
{
    if (inEditorMode)
        return true;
    // Without a money hook the player counts as having 0, so only types that cost nothing are
    // affordable.
    double have = formServices.money ? formServices.money(localPlayer()) : 0.0;
    return have >= typeOf(getContentType()).cost;
}

// Stores an absolute time in tenths, with the current time cut to a whole number first. At
// frameGameTime 12.34 and 50 tenths that is 123 + 50 = 173, so isDue turns true once frameGameTime
// reaches 17.3.
void ContentForm::setDeadline(int tenths) { setKind32(8, (int32_t)(frameGameTime * 10.0) + tenths); }

bool ContentForm::isDue() const { return frameGameTime * 10.0 >= (double)getDeadline(); }

// ------------------------------------------------------------ contents

int addContent(int sid, int contentType, int quantity, int listFlags, uint32_t popFlags, int value)
{
    if (!liveSid(sid) || squidAt(sid)->isDead())
        return 0;
    ensureFormFactories();
    Squid* s = createSquid(contentFormType, allocFlagsFor(popFlags));
    ContentForm* c = s ? contentFormAt(s->getSid()) : nullptr;
    if (!c)
        return 0;
    // The fields are set before popInto because sorting uses the list flags and the capture test
    // uses the content type and getQ().
    c->setContentType(contentType);
    c->setQ(quantity);
    c->setListFlags(listFlags ? listFlags : CFF_DEFAULT);
    c->setValue(value);
    // Read before popInto, which can end with the form destroyed. For the same reason the returned
    // sid does not prove that the content is still there.
    int csid = c->getSid();
    c->popInto(sid, popFlags);
    return csid;
}

namespace {

// One shared bit is enough, and a mask of 0 accepts every list.
bool listMatches(int listFlags, int mask) { return mask == 0 || (listFlags & mask) != 0; }

// n counts from 0 and drops only on a match, since && skips the n-- otherwise. With n = 1 the
// first match lowers it to 0 and the second is returned. A negative n finds nothing.
template <class Match>
int nthContent(int sid, int n, Match match)
{
    if (!liveSid(sid))
        return 0;
    ContentIterator it;
    for (it.first(sid); it.sid; it.next()) {
        ContentForm* c = it.getContent();
        if (match(c) && n-- == 0)
            return it.sid;
    }
    return 0;
}

}  // namespace

int findContained(int sid, int mask, int contentType, int n)
{
    return nthContent(sid, n, [&](ContentForm* c) {
        return (contentType == 0 || c->getContentType() == contentType) && listMatches(c->getListFlags(), mask);
    });
}

int findContainedType(int sid, int mask, int contentType, int n)
{
    ContentForm* c = contentFormAt(findContained(sid, mask, contentType, n));
    return c ? c->getContentType() : 0;
}

// The genus must contain all bits of genusMask, while the list mask needs only one in common. A
// genusMask of 0 accepts every type.
int findContainedGenus(int sid, int mask, uint32_t genusMask, int n)
{
    return nthContent(sid, n, [&](ContentForm* c) {
        return (typeOf(c->getContentType()).genus & genusMask) == genusMask && listMatches(c->getListFlags(), mask);
    });
}

int countContained(int sid, int mask, int contentType)
{
    if (!liveSid(sid))
        return 0;
    int count = 0;
    ContentIterator it;
    for (it.first(sid); it.sid; it.next()) {
        ContentForm* c = it.getContent();
        if ((contentType == 0 || c->getContentType() == contentType) && listMatches(c->getListFlags(), mask))
            ++count;
    }
    return count;
}

namespace {
template <class Match>
RegularProcess* regularProcessOf(int sid, Match match)
{
    if (!liveSid(sid))
        return nullptr;
    FormIterator it;
    for (it.first(sid); it.sid; it.next()) {
        int t = squidAt(it.sid)->getType();
        if (t != regularProcessType && t != sharedRegularProcessType)
            continue;
        ProcessForm* f = it.getProcessForm();
        // The form may have lost its process, or the process may be of another class; dynamic_cast
        // turns both into null, and the search goes on.
        auto* p = f ? dynamic_cast<RegularProcess*>(f->getProcess()) : nullptr;
        if (p && match(p->param))
            return p;
    }
    return nullptr;
}
}  // namespace

RegularProcess* findRegularProcess(int sid, int param)
{
    return regularProcessOf(sid, [&](int p) { return p == param; });
}

// value must lie within mask, or nothing can match. Mask 0xFF00 with value 0x0300 finds a param of
// 0x0312.
RegularProcess* findRegularProcessMasked(int sid, int mask, int value)
{
    return regularProcessOf(sid, [&](int p) { return (p & mask) == value; });
}

// Destroying during the walk works because the iterator has already saved the next sid. Unlike the
// find functions, a mask of 0 selects nothing here.
void destroyContentsWithFlags(int sid, int mask)
{
    if (!liveSid(sid))
        return;
    ContentIterator it;
    for (it.first(sid); it.sid; it.next())
        if (it.getContent()->getListFlags() & mask)
            squidAt(it.sid)->destroy(0);
}

BoardCoord getSquidPosition(int sid)
{
    if (!isValidSid(sid))
        return invalidCoord;
    Squid* s = squidAt(sid);
    return BoardCoord{s->x, s->y};
}

// Frame count of the squid's current sequence, or 0 for a form, a free sid or a sequence index
// outside the table.
int getSequenceLength(int sid)
{
    if (!liveSid(sid) || squidAt(sid)->isForm())
        return 0;
    MainSquid* s = mainSquidAt(sid);
    int seq = s->getSequenceIndex();
    if (seq < 0 || seq >= NUM_SEQUENCES)
        return 0;
    return s->getVeltType().frameCount[seq];
}

// ------------------------------------------------------------ dependencies

int addDependency(int watchedSid, int watcherSid)
{
    if (!liveSid(watchedSid) || !liveSid(watcherSid) || squidAt(watchedSid)->isDead() ||
        squidAt(watcherSid)->isDead())
        return 0;
    // If either end is a client squid, the pair is made of client forms. Only when both ends are
    // server squids must this machine be the server, and then the pair is too.
    int alloc = ALLOC_CLIENT;
    if (!::isClientSid(watchedSid) && !::isClientSid(watcherSid)) {
        FORM_CHECK(server, "server");
        if (!server)
            return 0;
        alloc = ALLOC_SERVER;
    }
    ensureFormFactories();
    Squid* a = createSquid(dependFormType, alloc);
    if (!a)
        return 0;
    Squid* b = createSquid(dependFormType, alloc);
    if (!b) {
        // A lone half would be useless, so the first form is removed again, quietly and without a
        // transmit.
        a->destroy(pfCLIENT_POP | pfDONT_TRANSMIT);
        return 0;
    }
    DependForm* da = dependFormAt(a->getSid());
    DependForm* db = dependFormAt(b->getSid());
    // da goes into the watcher and names db as watched; db goes into the watched squid and names
    // da as watcher. Both are linked before either is inserted, so insertion sees a complete pair.
    da->setWatcherFid(0);
    da->setWatchedFid(db->getSid());
    db->setWatcherFid(da->getSid());
    db->setWatchedFid(0);
    da->moveTo(watcherSid, 0);
    db->moveTo(watchedSid, 0);
    // This is the form inside the watched squid, the same sid that watchedEvent later receives, so
    // a caller can keep it to tell its dependencies apart.
    return db->getSid();
}

// The watcher is the process's form, so the process must already have been attached to a squid.
int addProcessDependency(int watchedSid, BaseProcess* process)
{
    FORM_CHECK(process && process->formSid, "process->formSid");
    if (!process || !process->formSid)
        return 0;
    return addDependency(watchedSid, process->formSid);
}

// Takes the watcher first, the reverse of addDependency and hasDependency. Both arguments are
// plain ints, so the compiler will not notice a swap.
void removeDependency(int watcherSid, int watchedSid, uint32_t popFlags)
{
    if (!isValidSid(watchedSid) || !isValidSid(watcherSid)) {
        report(!isValidSid(watcherSid) ? "watcher.isValid()" : "watched.isValid()", __LINE__);
        return;
    }
    Squid* watched = squidAt(watchedSid);
    Squid* watcher = squidAt(watcherSid);
    if (watched->isDead())
        return;
    FORM_CHECK(watcher->getType() != dependFormType, "watcher.getType() != dependFormType");
    FORM_CHECK(!watched->isForm(), "!watched.isForm()");
    FORM_CHECK(watcherSid != watchedSid, "watcherSid != watchedSid");
    FormIterator it;
    // The walk does not stop at the first hit, so repeated dependencies between the two all go.
    // Destroying the watched half takes the watcher's half with it through onDestroy.
    for (it.first(watchedSid); it.sid; it.next()) {
        DependForm* d = dependFormAt(it.sid);
        if (d && d->getWatcherSid() == watcherSid)
            d->destroy(popFlags);
    }
}

int hasDependency(int watchedSid, int watcherSid)
{
    if (!liveSid(watchedSid))
        return 0;
    FormIterator it;
    for (it.first(watchedSid); it.sid; it.next()) {
        DependForm* d = dependFormAt(it.sid);
        if (d && d->getWatcherSid() == watcherSid)
            return 1;
    }
    return 0;
}

int hasProcessDependency(int watchedSid, BaseProcess* process)
{
    FORM_CHECK(process && process->formSid, "process->formSid");
    if (!process || !process->formSid)
        return 0;
    return hasDependency(watchedSid, process->formSid);
}

// ------------------------------------------------------------ iterators

int FormIterator::first(int containerSid)
{
    sid = 0;
    nextSid = liveSid(containerSid) ? squidAt(containerSid)->getHead() : 0;
    return next();
}

// Moves to the next accepted squid and returns the filter's answer, which need not be the sid; the
// sid is in the member. It ends with both sids 0, so further calls keep returning 0.
int FormIterator::next()
{
    int guard = numSquids;
    while (nextSid && guard-- > 0) {
        int candidateSid = nextSid;
        Squid* s = squidAt(candidateSid);
        // If the saved next squid has been freed in the meantime, its links can no longer be
        // followed and the walk ends early.
        if (!isValidSid(candidateSid) || s->isFree()) {
            nextSid = 0;
            break;
        }
        nextSid = s->getNext();
        if (!candidate(s))
            continue;
        int answer = filter(candidateSid);
        if (answer) {
            sid = candidateSid;
            return answer;
        }
    }
    sid = 0;
    nextSid = 0;
    return 0;
}

bool FormIterator::isProcess() const { return sid && isProcessFormType(squidAt(sid)->getType()); }
bool FormIterator::isDepend() const { return sid && squidAt(sid)->getType() == dependFormType; }

// Null without a report once the walk has ended; standing on a squid of another kind is reported
// as well.
ProcessForm* FormIterator::getProcessForm() const
{
    FORM_CHECK(isProcess() || sid == 0, "isProcess() || sid == 0");
    return isProcess() ? static_cast<ProcessForm*>(squidAt(sid)) : nullptr;
}

DependForm* FormIterator::getDependForm() const
{
    FORM_CHECK(isDepend() || sid == 0, "isDepend() || sid == 0");
    return isDepend() ? static_cast<DependForm*>(squidAt(sid)) : nullptr;
}

// ------------------------------------------------------------ zackets

bool readContentState(const uint8_t* z, size_t size, ContentState& out)
{
    // The header must give the right type and the exact length, while the buffer itself may be
    // longer. On failure out is left untouched.
    if (!z || size < (size_t)CONTENT_STATE_LENGTH || Zacket::type(z) != ZContentState ||
        Zacket::length(z) != CONTENT_STATE_LENGTH)
        return false;
    out.sid = (int)get16(z, 4);
    out.q = (int)get16(z, 6);
    out.contentType = (int)get16(z, 8);
    out.listFlags = (int)get16(z, 10);
    out.extra = (int)get16(z, 12);
    out.parentSid = (int)get16(z, 14);
    out.order = z[16];
    out.flags = z[17];
    return true;
}

bool readDependState(const uint8_t* z, size_t size, DependState& out)
{
    if (!z || size < (size_t)DEPEND_STATE_LENGTH || Zacket::type(z) != ZFormState ||
        Zacket::length(z) != DEPEND_STATE_LENGTH)
        return false;
    // The offsets mirror DependForm::writeState; the single flags byte at 8 is why the two form
    // sids start at odd positions.
    out.sid = (int)get16(z, 4);
    out.parentSid = (int)get16(z, 6);
    out.flags = z[8];
    out.watcherFid = (int)get16(z, 9);
    out.watchedFid = (int)get16(z, 11);
    return true;
}
