// A small stand-in squid list for the process and kernel tests, and the
// capture of assertion reports in a private directory.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/BaseProcess.h"
#include "core/Kernel.h"
#include "net/state.h"
#include "shell/FullTime.h"
#include "shell/trace.h"

namespace fakes {

// One entry of the fake squid list. In flags, 1 means free, 2 dead, 4 void and 8 a form placed by
// attachForm; 0 is a live world squid. head is the first form attached to this squid, parent the
// squid a form hangs on, and 0 means none for both.
struct Slot {
    int flags = 1;  // free
    int type = 0;
    int head = 0;
    int parent = 0;
    int pid = 0;
};

// Valid sids run from 1 to 13999, as sid 0 means no squid.
constexpr int SLOTS = 14000;
inline std::vector<Slot> slots;
inline int nextClient = 5;
inline int nextServer = 6000;
inline float (*update)(int sid, int param, int count, float last) = nullptr;
inline std::vector<std::string> asserts;

// An invalid sid gives -1, which has all bits set, so a test for any flag, free or dead included,
// succeeds.
inline int flags(int sid) { return sid > 0 && sid < SLOTS ? slots[sid].flags : -1; }
inline int typeNum(int sid) { return sid > 0 && sid < SLOTS ? slots[sid].type : 0; }
inline int head(int sid) { return sid > 0 && sid < SLOTS ? slots[sid].head : 0; }

// A nonzero formSid is used as given; otherwise bit 0x10 of popFlags picks the client counter over
// the server one. Both formSid and attach index slots unchecked, so they must lie below SLOTS. A
// parent's head is set by its first form and left alone by later ones.
inline int attachForm(int ptype, int attach, int formSid, int pid, uint32_t popFlags)
{
    int sid = formSid ? formSid : (popFlags & 0x10) ? nextClient++ : nextServer++;
    slots[sid] = Slot{8, ptype, 0, attach, pid};
    if (!slots[attach].head)
        slots[attach].head = sid;
    return sid;
}

// The dead bit is set before onKill runs, so a nested destroy of the same sid returns at once. A
// destroyed slot ends with 3, free and dead, which makes a repeated destroy harmless too.
inline void destroy(int sid, uint32_t popFlags)
{
    Slot& s = slots[sid];
    if (s.flags & 2)
        return;
    s.flags |= 2;
    if (BaseProcess* p = Kernel::getProcess(s.pid)) {
        p->onKill(popFlags);
        Kernel::unregisterProcess(s.pid);
    }
    s.flags = 3;
}

// Without an update function the old interval is returned, so the process simply keeps its rhythm.
inline float regularUpdate(int sid, int param, int count, float last)
{
    return update ? update(sid, param, count, last) : last;
}

inline const char* typeName(int t)
{
    // Names of other types share this buffer, so a returned pointer holds its text only until the
    // next such call.
    static char buf[32];
    switch (t) {
    case 46: return "regularProcessType";
    case 61: return "sharedRegularProcessType";
    case 100: return "geyser";
    case 90: return "tower";
    default: snprintf(buf, sizeof buf, "type%d", t); return buf;
    }
}

// A live world squid of a type at a sid.
inline void makeSquid(int sid, int type = 90) { slots[sid] = Slot{0, type, 0, 0, 0}; }

}  // namespace fakes

class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These globals outlive a test, so slots, counters, services, clock and mode flags are all
        // put back here.
        fakes::slots.assign(fakes::SLOTS, fakes::Slot{});
        fakes::nextClient = 5;
        fakes::nextServer = 6000;
        fakes::update = nullptr;
        fakes::asserts.clear();
        processSquidServices = ProcessSquidServices{};
        processSquidServices.flags = fakes::flags;
        processSquidServices.typeNum = fakes::typeNum;
        processSquidServices.head = fakes::head;
        processSquidServices.attachForm = fakes::attachForm;
        processSquidServices.destroy = fakes::destroy;
        processSquidServices.regularUpdate = fakes::regularUpdate;
        processSquidServices.typeName = fakes::typeName;
        Kernel::reset();
        frameGameTime = 100.0;
        boss = 0;
        server = 0;
        sendingBoard = 0;

        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        oldDir = cwd;
        const char* base = getenv("QM_TEST_TMP");
        // An unset or empty variable falls back to /tmp.
        std::string root = base && *base ? base : "/tmp";
        ASSERT_EQ(system(("mkdir -p '" + root + "'").c_str()), 0);
        std::string tmpl = root + "/kernelXXXXXX";
        // mkdtemp writes the final name over the XXXXXX, so it needs a writable, null-terminated
        // copy.
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back(0);
        ASSERT_NE(mkdtemp(buf.data()), nullptr);
        dir = buf.data();
        ASSERT_EQ(chdir(dir.c_str()), 0);
        throwExceptionOnAssert = 0;
        assertDialogHook = [](const char*, const char*, const char* report) { fakes::asserts.push_back(report); };
    }

    void TearDown() override
    {
        // Processes are killed while the fake services are still installed.
        Kernel::killAll();
        processSquidServices = ProcessSquidServices{};
        assertDialogHook = nullptr;
        // Leaving the directory comes before deleting it; otherwise the next SetUp would call
        // getcwd in a directory that no longer exists.
        EXPECT_EQ(chdir(oldDir.c_str()), 0);
        EXPECT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
    }

    // Matches any part of a report, so a test can name just the message it expects.
    bool asserted(const char* text) const
    {
        for (const std::string& r : fakes::asserts)
            if (r.find(text) != std::string::npos)
                return true;
        return false;
    }

    std::string dir;
    std::string oldDir;
};
