// A clean zacket registry and link table per test, the trace captured, and
// handlers that record what they were given.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/Player.h"
#include "game/zacketHandlers.h"
#include "net/state.h"
#include "net/zacket/transceiver.h"
#include "net/zacket/zacket.h"
#include "net/zacket/ztrans.h"
#include "shell/FullTime.h"
#include "shell/byteorder.h"
#include "shell/trace.h"

// A copy of one dispatched zacket. The bytes are the record's own, but link is only a borrowed
// pointer that may outlive its transceiver, so compare it rather than follow it later.
struct Received {
    int linkId;
    Transceiver* link;
    std::vector<uint8_t> bytes;
    // The value of frameRealTime at dispatch, not a fresh clock reading.
    double at;
};

// A fixed-length test type (12 bytes) and a variable one (8 + count at 4).
constexpr int FIXED_TYPE = 66;
constexpr int FIXED_LENGTH = 12;
constexpr int VARIABLE_TYPE = 85;

// Carries the tag at offset 4 and its complement at offset 8, so each tag makes a distinct zacket
// and tests can check order by reading offset 4.
inline std::vector<uint8_t> fixedZacket(uint32_t tag)
{
    std::vector<uint8_t> z(FIXED_LENGTH, 0);
    Zacket::initHeader(FIXED_TYPE, FIXED_LENGTH, 1, 0, z.data());
    put32(z.data() + 4, tag);
    put32(z.data() + 8, ~tag);
    return z;
}

// The length in the header and the count at offset 4 must agree: a count of 10 makes 18 bytes in
// all, with the fill starting at offset 8.
inline std::vector<uint8_t> variableZacket(int count, uint8_t fill = 0x5A)
{
    std::vector<uint8_t> z((size_t)(8 + count), fill);
    Zacket::initHeader(VARIABLE_TYPE, 8 + count, 1, 0, z.data());
    put32(z.data() + 4, (uint32_t)count);
    return z;
}

// A bundle of the given zackets, as a buffered link writes it.
inline std::vector<uint8_t> bundleOf(const std::vector<std::vector<uint8_t>>& parts)
{
    // Four bytes are kept free for the bundle's own header, which is written last because it needs
    // the total: three fixed zackets give 4 + 36 = 40.
    std::vector<uint8_t> b(4, 0);
    for (const auto& p : parts)
        b.insert(b.end(), p.begin(), p.end());
    Zacket::initHeader(ZBundle, (int)b.size(), 0, 0, b.data());
    return b;
}

// Polls without sleeping, and calls done() at least once even with a deadline of zero. The steady
// clock keeps the deadline independent of changes to the system time.
inline bool waitFor(const std::function<bool()>& done, double seconds = 10.0)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
    }
    return true;
}

// Rebuilds the global zacket tables and link table around each test and puts the saved frame clock
// back afterwards. Tests give links to own() or to the link table, and then read what the
// recording handlers collected.
class NetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        captured = open_memstream(&captureText, &captureSize);
        traceStream = captured;
        assertions().clear();
        assertDialogHook = [](const char*, const char*, const char* report) {
            assertions().push_back(report ? report : "");
        };
        server = 0;
        savedRealTime = frameRealTime;
        savedFrame = frameCounter;
        // A fixed starting time; it moves only when a test moves it.
        frameRealTime = 100.0;
        received().clear();
        terminations().clear();
        // The tables must exist before types are registered, and the recording handlers come last
        // so that they replace what the catalogue set for the same types.
        allocZacketTables();
        int count = 0;
        const ZacketTypeInfo* table = zacketCatalogue(&count);
        for (int i = 0; i < count; ++i)
            registerZacketType(table[i]);
        initTransceivers();
        registerZacketHandler(FIXED_TYPE, 1, &record);
        registerZacketHandler(VARIABLE_TYPE, 1, &record);
        // Links a test owns itself are only recorded when they fail.
        setZacketHandler(ZTerminated, &recordTermination);
    }

    void TearDown() override
    {
        // Owned links go first, while the tables they were used with are still in place; only then
        // are the link table, lag and registry reset.
        for (Transceiver* t : owned)
            releaseTransceiver(t);
        owned.clear();
        resetTransceiversForTest();
        resetLagForTest();
        closeZacketLog();
        allocZacketTables();
        registerZacketTypes();
        server = 0;
        frameRealTime = savedRealTime;
        frameCounter = savedFrame;
        assertDialogHook = nullptr;
        // The trace must stop pointing at the stream before it is closed. The buffer of
        // open_memstream belongs to the caller and may be freed only after fclose.
        traceStream = nullptr;
        fclose(captured);
        free(captureText);
    }

    // Static because the handlers are plain function pointers without access to the fixture;
    // SetUp() empties the lists so that nothing carries over between tests.
    static std::vector<Received>& received()
    {
        static std::vector<Received> list;
        return list;
    }
    static std::vector<std::string>& assertions()
    {
        static std::vector<std::string> list;
        return list;
    }
    static std::vector<Received>& terminations()
    {
        static std::vector<Received> list;
        return list;
    }
    static void record(int linkId, Transceiver* link, const uint8_t* z, size_t size)
    {
        received().push_back({linkId, link, std::vector<uint8_t>(z, z + size), frameRealTime});
    }
    static void recordTermination(int linkId, Transceiver* link, const uint8_t* z, size_t size)
    {
        terminations().push_back({linkId, link, std::vector<uint8_t>(z, z + size), frameRealTime});
    }

    std::string traced()
    {
        // A memory stream updates its text pointer and size only on a flush or close.
        fflush(captured);
        return std::string(captureText, captureSize);
    }
    int countIn(const std::string& text, const std::string& what)
    {
        int n = 0;
        // Moves on by one character, so overlapping matches count: "aa" occurs twice in "aaa".
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }

    // A zlocal link pair: client end and the accepted server end (taken out
    // of the pending table and given `serverId`).
    void zlocalPair(int port, int size, Transceiver** client, Transceiver** serverEnd, int serverId = 3)
    {
        // The listener lives only for this call. Its receive() puts the accepted end in the
        // pending table, where links are kept under negative ids. A failed assertion returns from
        // this helper only, so callers should check the pointers they passed.
        ListeningTransceiver listener("zlocal,*:0,s", port, size);
        ASSERT_TRUE(listener.socket.isOpen());
        char text[64];
        snprintf(text, sizeof text, "zlocal,*:%d,c", port);
        *client = own(new Transceiver(0, text, size));
        ASSERT_TRUE((*client)->socket.isOpen());
        listener.receive();
        Transceiver* accepted = nullptr;
        for (int i = 1; i < zaMAX_PENDING && !accepted; ++i) {
            if (Transceiver* t = getPendingLink(-i)) {
                accepted = t;
                removePendingLink(-i);
            }
        }
        ASSERT_NE(accepted, nullptr);
        accepted->id = serverId;
        *serverEnd = own(accepted);
        // Both ends see the connect complete.
        (*client)->receive();
        (*serverEnd)->receive();
    }

    // Hands the link to TearDown() for release. Call disown() first if the test releases it, or it
    // would be released twice.
    Transceiver* own(Transceiver* t)
    {
        owned.push_back(t);
        return t;
    }
    // The test releases a link itself (it is no longer released at the end).
    void disown(Transceiver* t)
    {
        for (size_t i = 0; i < owned.size(); ++i)
            if (owned[i] == t)
                owned.erase(owned.begin() + (long)i);
    }

    std::vector<Transceiver*> owned;
    double savedRealTime = 0;
    int32_t savedFrame = 0;
    FILE* captured = nullptr;
    char* captureText = nullptr;
    size_t captureSize = 0;
};
