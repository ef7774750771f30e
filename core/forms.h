// Form squids: squids below type 70 that live only inside another squid, in
// its list of contained squids.  A ProcessForm stands for a kernel process
// attached to the squid, a DependForm pair records that one squid wants to
// hear of another's death, a GumpForm ties a gump to the squid so that it
// closes with it, and a ContentForm is an item the squid holds.
//
// Forms add no fields: their kind fields live in the 16 bytes of the slot
// from y on (squidKindBytes), read and written through the accessors below.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/Squid.h"
#include "net/zacket/zacketTypes.h"

class BaseProcess;
class RegularProcess;

constexpr int dependFormType = TYPE_DEPEND_FORM;    // 1
constexpr int processFormType = TYPE_PROCESS_FORM;  // 2
constexpr int gumpFormType = TYPE_GUMP_FORM;        // 3
constexpr int contentFormType = TYPE_CONTENT_FORM;  // 6
constexpr int MAX_TYPES = 255;
constexpr int END_OF_PROCESS_TYPES = FIRST_PROCESS_TYPE + NUM_PROCESS_TYPES;  // 62

// List flags of a content.
enum : uint16_t {
    CFF_TELEPORT = 8,
    CFF_DEFAULT = 0x20,
    CFF_WORLD = 0x80,
    CFF_RESORT = 0x100,
    CFF_SORT_IGNORED = 0x100 | 0x200,  // bits that do not separate lists
    CFF_SAVED = 0x20 | 0x10 | 4,
};

constexpr int CONTENT_STATE_LENGTH = 18;
constexpr int DEPEND_STATE_LENGTH = 13;
constexpr int FORM_ZACKET_VERSION = 1;

// ------------------------------------------------------------ classes

class Form : public Squid {
public:
    int getParentSid() const override;
    int getPrevSid() const override;
    void setParentSid(int sid) override;
    void setPrevSid(int sid) override;
    uint32_t firstPopFlags() override { return pfFIRST_POP; }
    void unpop(uint32_t popFlags) override;
    void pop(uint32_t popFlags) override;
    void popInto(int containerSid, uint32_t popFlags) override;
    bool isSaveable() override { return false; }
    void reserved() override;
    void debugDump() override;

    // Added in the place of MainSquid's setPlayerId: the container insert.
    virtual void moveTo(int newParentSid, uint32_t popFlags);

protected:
    // The kind fields.
    uint16_t kind16(int offset) const;
    void setKind16(int offset, uint16_t v);
    int32_t kind32(int offset) const;
    void setKind32(int offset, int32_t v);
};

class ProcessForm : public Form {
public:
    void onDestroy(uint32_t popFlags) override;
    void containerDestroyed(int containerSid) override;
    void watchedEvent(int watchedSid, int dependFormSid) override;
    int writeState(uint8_t* buffer) override;
    void debugDump() override;
    void moveTo(int newParentSid, uint32_t popFlags) override;

    int getPid() const { return kind32(0); }
    void setPid(int pid) { setKind32(0, pid); }
    BaseProcess* getProcess() const;
    void setProcessType(int pType);
    int getProcessType() const;
};

class DependForm : public Form {
public:
    void onDestroy(uint32_t popFlags) override;
    void containerDestroyed(int containerSid) override;
    int writeState(uint8_t* buffer) override;
    void debugDump() override;

    int getWatcherFid() const { return kind16(0); }
    int getWatchedFid() const { return kind16(2); }
    void setWatcherFid(int fid) { setKind16(0, (uint16_t)fid); }
    void setWatchedFid(int fid) { setKind16(2, (uint16_t)fid); }
    // The parent of the partner named by watcherFid; 0 without one.
    int getWatcherSid() const;
};

class GumpForm : public Form {
public:
    void containerDestroyed(int containerSid) override;
    int writeState(uint8_t*) override { return 0; }
    // Added after moveTo.
    virtual void closeGump();

    int getGumpId() const { return kind32(0); }
    void setGumpId(int id) { setKind32(0, id); }
};

class ContentForm : public Form {
public:
    void onDestroy(uint32_t popFlags) override;
    void popInto(int containerSid, uint32_t popFlags) override;
    int writeState(uint8_t* buffer) override;
    float regularUpdate(int param, int callCount, float lastValue) override;
    bool isSaveable() override;
    void reserved() override {}
    void debugDump() override;

    int getContentType() const { return kind16(0); }
    void setContentType(int t) { setKind16(0, (uint16_t)t); }
    int getListFlags() const { return kind16(2); }
    void setListFlags(int f) { setKind16(2, (uint16_t)f); }
    int getOrder() const { return squidKindBytes(const_cast<ContentForm*>(this))[4]; }
    void setOrder(int o) { squidKindBytes(this)[4] = (uint8_t)o; }
    int getValue() const { return squidKindBytes(const_cast<ContentForm*>(this))[5]; }
    void setValue(int v) { squidKindBytes(this)[5] = (uint8_t)v; }
    int getExtra() const { return kind16(6); }
    void setExtra(int e) { setKind16(6, (uint16_t)e); }
    int getDeadline() const { return kind32(8); }

    bool isAffordable() const;
    // Due in tenths of a second of game time from now.
    void setDeadline(int tenths);
    bool isDue() const;
};

static_assert(sizeof(Form) == SQUID_SLOT_SIZE && sizeof(ProcessForm) == SQUID_SLOT_SIZE &&
              sizeof(DependForm) == SQUID_SLOT_SIZE && sizeof(GumpForm) == SQUID_SLOT_SIZE &&
              sizeof(ContentForm) == SQUID_SLOT_SIZE);

// The form classes of a sid, or null when the slot holds another kind.
Form* formAt(int sid);
ProcessForm* processFormAt(int sid);
DependForm* dependFormAt(int sid);
GumpForm* gumpFormAt(int sid);
ContentForm* contentFormAt(int sid);
// A process type number as the iterators see it: 10 <= t < 62.
inline bool isProcessFormType(int t) { return t >= FIRST_PROCESS_TYPE && t < END_OF_PROCESS_TYPES; }

// Installs the factories of the four form types and the squid services of
// the process base; safe to call again.
void initForms();

// ------------------------------------------------------------ contents

// Creates a content of contentType in the squid: predictable when popFlags
// holds 0x20, client with pfCLIENT_POP, else server.  listFlags 0 means the
// default 0x20.  Answers the content's sid (0 when none could be made).
int addContent(int sid, int contentType, int quantity, int listFlags, uint32_t popFlags, int value);
// The n-th (from 0) content whose type is contentType (0 any) and whose list
// flags share a bit with the mask (0 any); 0 when none.
int findContained(int sid, int listFlagsMask, int contentType, int n);
int findContainedType(int sid, int listFlagsMask, int contentType, int n);
// The n-th content whose type's genus holds every bit of genusMask.
int findContainedGenus(int sid, int listFlagsMask, uint32_t genusMask, int n);
int countContained(int sid, int listFlagsMask, int contentType);
// The regular or shared-regular process on the squid whose parameter equals
// param (or whose parameter AND mask equals value); null when none.
RegularProcess* findRegularProcess(int sid, int param);
RegularProcess* findRegularProcessMasked(int sid, int mask, int value);
// Destroys (pop flags 0) every content whose list flags share a bit with mask.
void destroyContentsWithFlags(int sid, int mask);
BoardCoord getSquidPosition(int sid);
// The number of frames in the sequence of the squid's current frame.
int getSequenceLength(int sid);

// ------------------------------------------------------------ dependencies

// Makes the watcher hear of the watched squid's death (its watchedEvent).
// Answers the sid of the form inside the watched squid, 0 when none was made.
int addDependency(int watchedSid, int watcherSid);
int addProcessDependency(int watchedSid, BaseProcess* process);
void removeDependency(int watcherSid, int watchedSid, uint32_t popFlags);
int hasDependency(int watchedSid, int watcherSid);
int hasProcessDependency(int watchedSid, BaseProcess* process);

// ------------------------------------------------------------ iterators

// Walks the forms of a container.  The next sid is taken before the filter
// runs, so the filter and the caller may destroy the current squid.
class FormIterator {
public:
    virtual ~FormIterator() = default;
    // Decides whether a candidate is accepted (non-zero).  Accepts all.
    virtual int filter(int candidateSid) { return 1; }

    int first(int containerSid);
    int next();

    bool isProcess() const;
    bool isDepend() const;
    ProcessForm* getProcessForm() const;
    DependForm* getDependForm() const;

    int sid = 0;      // the current form, 0 at the end
    int nextSid = 0;

protected:
    virtual bool candidate(const Squid* s) const { return s->isForm(); }
};

// The same over the ContentForms only.
class ContentIterator : public FormIterator {
public:
    ContentForm* getContent() const { return sid ? contentFormAt(sid) : nullptr; }

protected:
    bool candidate(const Squid* s) const override { return s->getType() == contentFormType; }
};

// ------------------------------------------------------------ zackets

// The fields of a content state (zacket 45) and a depend state (101).
struct ContentState {
    int sid, q, contentType, listFlags, extra, parentSid, order, flags;
};
struct DependState {
    int sid, parentSid, flags, watcherFid, watchedFid;
};
// False when the zacket is too short or not of the kind.
bool readContentState(const uint8_t* zacket, size_t size, ContentState& out);
bool readDependState(const uint8_t* zacket, size_t size, DependState& out);

// ------------------------------------------------------------ services

// What the forms call in the screens, the gumps, the game world and the
// network; null means nothing to do.
struct FormServices {
    // Part of the gump table: closes a gump by id with the reason sid.
    void (*closeGumpById)(int gumpId, int reasonSid) = nullptr;
    // Money of a player: the amount and the change.
    double (*money)(int playerId) = nullptr;
    void (*addMoney)(int playerId, double amount) = nullptr;
    void (*setUnlimitedMoney)(int playerId) = nullptr;
    void (*sendOwnerNotice)(int playerId, int contentType) = nullptr;
    // The priest-capture warning (container, owner recorded in the content).
    void (*priestCaptured)(int containerSid, int ownerId) = nullptr;
    // Whether the content is listed in its parent's lists.
    int (*isListedContent)(int containerSid, int contentSid) = nullptr;
};
extern FormServices formServices;
