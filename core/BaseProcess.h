// Processes: everything that acts over time.  A process is a heap object
// registered with the kernel under a pid and run once per frame; it is
// attached to a parent squid and represented inside it by a form squid
// (a ProcessForm) that carries the process type and the pid.
#pragma once
#include <cstdint>

#include "core/VeltType.h"

// Process type numbers run from 10 to 61 (the type table's numbering).
constexpr int LAST_PROCESS_TYPE = FIRST_PROCESS_TYPE + NUM_PROCESS_TYPES - 1;
static_assert(regularProcessType == 46 && sharedRegularProcessType == LAST_PROCESS_TYPE);
inline bool isProcessType(int t) { return t >= FIRST_PROCESS_TYPE && t <= LAST_PROCESS_TYPE; }

// Written over formSid and attachToSid by the destructor.
constexpr int32_t PROCESS_POISON = -0x21524111;  // 0xDEADBEEF

// What the processes need of the squid list, by sid.  The squid module
// installs these; each answers its "nothing there" value while null.
struct ProcessSquidServices {
    // The list flags of a squid (1 free, 2 dead, 4 void, 8 contained), or -1
    // when the sid lies outside the list.
    int (*flags)(int sid) = nullptr;
    int (*typeNum)(int sid) = nullptr;
    int (*head)(int sid) = nullptr;        // first contained squid, 0 none
    int (*parentSid)(int sid) = nullptr;   // container of a contained squid
    int (*formPid)(int formSid) = nullptr; // the pid a ProcessForm holds
    // Makes or takes the form of a new process: with formSid 0 a new squid
    // in the client range (pfCLIENT_POP in popFlags) or the server range,
    // else the given slot when it is free; sets its type to processType,
    // stores the pid and moves it into attachToSid.  Answers the form's sid.
    int (*attachForm)(int processType, int attachToSid, int formSid, int pid, uint32_t popFlags) = nullptr;
    void (*destroy)(int sid, uint32_t popFlags) = nullptr;
    void (*unpop)(int sid, uint32_t popFlags) = nullptr;
    void (*moveTo)(int sid, int newParentSid, uint32_t popFlags) = nullptr;
    // The parent's Squid::regularUpdate.
    float (*regularUpdate)(int sid, int param, int callCount, float lastValue) = nullptr;
    const char* (*typeName)(int typeNum) = nullptr;
    // Depth of the squid post-pop chain running now (0 = none).
    int (*postPopDepth)() = nullptr;
    // The float zoom of the view.
    float (*viewZoom)() = nullptr;
};
extern ProcessSquidServices processSquidServices;

// Convenience readers over processSquidServices.
namespace processSquids {
int flagsOf(int sid);  // -1 when not a slot of the list
inline bool isFree(int sid) { return (flagsOf(sid) & 1) != 0; }
inline bool isDead(int sid) { return (flagsOf(sid) & 2) != 0; }
inline bool isVoid(int sid) { return (flagsOf(sid) & 4) != 0; }
bool isValid(int sid);
int typeOf(int sid);
const char* typeName(int typeNum);
}  // namespace processSquids

class BaseProcess {
public:
    BaseProcess() = default;
    BaseProcess(const BaseProcess&) = delete;
    BaseProcess& operator=(const BaseProcess&) = delete;

    // Virtual operations in slot order.
    virtual ~BaseProcess();
    virtual void reserved() {}
    // Writes the process's state for sending; answers the bytes written.
    virtual int pack(uint8_t* buffer, int withParent, int full) { return 0; }
    virtual void onKill(uint32_t popFlags) {}
    virtual void containerDestroyed(int containerSid) {}
    virtual int start() { return 0; }
    virtual void run() {}
    // Event 2: a watched squid died.
    virtual void notify(int event, int a, int b) {}

    // Registration, form and start; answers start's result (0 when the
    // kernel refused the process).
    int init(int processType, int attachToSid, int formSid, uint32_t popFlags);
    // Destroys the process through its form.
    int kill(uint32_t popFlags);
    int getForm() const { return formSid; }
    int getParent() const;
    int getProcessType() const;
    int detach();
    int checkSids() const;

    int32_t formSid = 0;
    int32_t attachToSid = 0;

protected:
    // Set while a call out may delete this process: the destructor raises
    // the flag so that the caller returns at once.
    bool* deadFlag = nullptr;
};

// A record that processes use to measure game time between their steps.
struct FrameTimer {
    double last = 0;
    double accumulated = 0;
    float delta = 0;        // tenths of a second since last
    float scaledDelta = 0;  // delta times the view zoom

    void start();
    void update();
    // Answers 0 when more than limit tenths of a second passed; then only
    // the limit is taken.
    int updateClamped(double limitTenths);
};
