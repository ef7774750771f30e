/*
 * Drives links over a local pair of connected sockets, and over UDP on loopback, and checks which
 * bytes reach the handlers, in what order and with which link id. Data goes in either through
 * write() and flush() or as raw bytes on the sending socket, and nothing is dispatched until a
 * test calls receive() on the other end. The outcome is then read from what the base fixture
 * records: received zackets, terminations and trace text. Those records grow through a test, so
 * loops over several cases clear them or remember a starting offset. Handlers, prepare routines,
 * the trace level and the frame clock are shared state, which tests must set before the receive()
 * they should affect.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "netFixture.h"
#include "shell/options.h"

namespace {

// Holds one connected pair for each test. No thread pumps the links here, so a test decides
// exactly how many bytes are on the wire before each receive().
class TransceiverTest : public NetTest {
protected:
    void SetUp() override
    {
        NetTest::SetUp();
        // The 4096 is the buffer size, so a zacket or bundle must stay below it. The server end
        // gets link id 3 when no last argument is given; other tests pass their own id there to
        // tell pairs apart.
        zlocalPair(4200, 4096, &client, &serverEnd);
    }
    // Raw bytes into the server end's stream, as the client's socket sends them.
    void inject(const std::vector<uint8_t>& bytes) { client->socket.send(bytes.data(), (int)bytes.size(), 1); }
    // Receives until nothing more comes (bounded).
    void drain(Transceiver* t)
    {
        // One call handles at most one zacket or bundle from the stream, so several calls may be
        // needed; the cap keeps a faulty receive() from hanging the run.
        for (int i = 0; i < 1000; ++i) {
            const uint8_t* z = t->receive();
            // Null means the link has ended; length 0 means no complete zacket is waiting.
            if (!z || Zacket::length(z) == 0)
                return;
        }
    }
    // Reads the 32-bit value right after the 4-byte header, so each recorded zacket must be at
    // least 8 bytes long.
    std::vector<uint32_t> tags()
    {
        std::vector<uint32_t> out;
        for (const Received& r : received())
            out.push_back(get32(r.bytes.data() + 4));
        return out;
    }

    Transceiver* client = nullptr;
    Transceiver* serverEnd = nullptr;
};

TEST_F(TransceiverTest, StreamByteByByteDispatchesEachZacketOnce)
{
    std::vector<uint8_t> stream;
    for (uint32_t tag : {7u, 8u, 9u}) {
        std::vector<uint8_t> z = fixedZacket(tag);
        stream.insert(stream.end(), z.begin(), z.end());
    }
    std::vector<size_t> dispatchedAfter;
    for (size_t i = 0; i < stream.size(); ++i) {
        // One byte per send and one receive() per byte, so the parser has to keep its partial
        // state between calls.
        inject({stream[i]});
        size_t before = received().size();
        serverEnd->receive();
        // The read position counts the bytes of the unfinished zacket and returns to 0 when it
        // completes: after byte 10 it is 11, after byte 11 it is 12 % 12 = 0.
        EXPECT_EQ(serverEnd->readPosition(), (int)((i + 1) % FIXED_LENGTH)) << i;
        if (received().size() != before)
            dispatchedAfter.push_back(i);
    }
    // With 12-byte zackets the last bytes lie at 11, 23 and 35. A dispatch at another index would
    // mean it came early, late or twice.
    EXPECT_EQ(dispatchedAfter, (std::vector<size_t>{11, 23, 35}));
    EXPECT_EQ(tags(), (std::vector<uint32_t>{7, 8, 9}));
    EXPECT_EQ(received()[0].linkId, 3);
    EXPECT_EQ(received()[0].link, serverEnd);
}

TEST_F(TransceiverTest, HeaderInTwoPiecesBodyInThree)
{
    std::vector<uint8_t> z = fixedZacket(42);
    // Pieces 0-2 and 2-4 split the header, so the length field is not there after the first; 4-6,
    // 6-9 and 9-12 split the body.
    const size_t cuts[] = {0, 2, 4, 6, 9, 12};
    for (int i = 0; i < 5; ++i) {
        inject(std::vector<uint8_t>(z.begin() + (long)cuts[i], z.begin() + (long)cuts[i + 1]));
        serverEnd->receive();
        // Only the fifth piece completes the zacket, so the count stays 0 for the first four.
        EXPECT_EQ(received().size(), i == 4 ? 1u : 0u) << i;
    }
}

TEST_F(TransceiverTest, BufferedLinkSendsOneBundleThatArrivesWhole)
{
    client->setBuffered(1);
    for (uint32_t tag = 0; tag < 300; ++tag)
        ASSERT_EQ(client->write(fixedZacket(tag).data()), 1);
    ASSERT_EQ(client->write(variableZacket(100).data()), 1);
    // The records are filled by receive() on the server end, which has not run yet; the single
    // receive() below must therefore deliver everything.
    EXPECT_TRUE(received().empty());
    EXPECT_EQ(client->flush(), 1);
    EXPECT_EQ(client->bufferedBytes(), 4);  // only the next bundle's header
    // One receive step reads the bundle and dispatches all of it in order.
    const uint8_t* z = serverEnd->receive();
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(Zacket::type(z), ZBundle);
    // 4 + 300 * 12 + 108 = 3712 bytes, which stays under the 4096-byte buffer of the receiving
    // end.
    EXPECT_EQ(Zacket::length(z), 4 + 300 * FIXED_LENGTH + 108);
    ASSERT_EQ(received().size(), 301u);
    for (uint32_t tag = 0; tag < 300; ++tag)
        EXPECT_EQ(get32(received()[tag].bytes.data() + 4), tag);
    EXPECT_EQ(received()[300].bytes.size(), 108u);
    // Looks at the low byte of the length in the returned header. The pointer must not be null
    // here, which also shows that the link is still up.
    EXPECT_EQ(serverEnd->receive()[2], 0);  // nothing more
}

TEST_F(TransceiverTest, BufferFlushesOnceWhenTheLimitWouldBeReached)
{
    // 70 KB in one pass: one flush when 65536 would be reached, then on.
    Transceiver* big = nullptr;
    Transceiver* bigServer = nullptr;
    // The pair needs the large buffer, as the first bundle is far longer than the 4096 bytes of
    // the fixture's own pair.
    zlocalPair(4201, LINK_BUFFER, &big, &bigServer, 4);
    big->setBuffered(1);
    int written = 0;
    int flushes = 0;
    int previous = big->bufferedBytes();
    while (written < 70 * 1024) {
        ASSERT_EQ(big->write(variableZacket(1000 - 8).data()), 1);
        written += 1000;
        // The fill level only drops when write() has flushed by itself. After 65 zackets it is 4 +
        // 65000 = 65004; the 66th would make 66004, past the limit, so the level falls back.
        if (big->bufferedBytes() < previous)
            ++flushes;
        previous = big->bufferedBytes();
    }
    EXPECT_EQ(flushes, 1);
    EXPECT_LT(big->bufferedBytes(), 65536);
    // Sends the remainder, which write() leaves in the buffer until the limit or a flush. Of the
    // 72 zackets, 65 went in the first bundle and 7 go now.
    big->flush();
    drain(bigServer);
    // The loop stops at the first multiple of 1000 that is at least 71680, which is 72000, hence
    // 72 zackets.
    EXPECT_EQ((int)received().size(), 72);
    EXPECT_TRUE(terminations().empty());
}

TEST_F(TransceiverTest, ZacketAsLongAsTheBufferIsRefused)
{
    std::vector<uint8_t> header(4, 0);
    Zacket::initHeader(VARIABLE_TYPE, 4096, 1, 0, header.data());
    // Only the header is sent: the refusal must come from the announced length, without waiting
    // for a body.
    inject(header);
    EXPECT_EQ(serverEnd->receive(), nullptr);
    EXPECT_NE(traced().find("packet overflow from *:4200\n"), std::string::npos);
    ASSERT_EQ(terminations().size(), 1u);
    EXPECT_EQ(terminations()[0].link, serverEnd);
    // The notice is a bare 4-byte header: type in byte 1, length 4 in bytes 2 and 3, low byte
    // first.
    EXPECT_EQ(terminations()[0].bytes, (std::vector<uint8_t>{0, ZTerminated, 4, 0}));
    // One shorter than the buffer passes.
    Transceiver* c2 = nullptr;
    Transceiver* s2 = nullptr;
    zlocalPair(4202, 4096, &c2, &s2, 5);
    std::vector<uint8_t> longest = variableZacket(4095 - 8);
    c2->socket.send(longest.data(), (int)longest.size(), 1);
    drain(s2);
    ASSERT_EQ(received().size(), 1u);
    EXPECT_EQ(received()[0].bytes.size(), 4095u);
}

TEST_F(TransceiverTest, BundleFaults)
{
    std::vector<uint8_t> a = fixedZacket(1), b = fixedZacket(2), c = fixedZacket(3);
    std::vector<uint8_t> unknown(8, 0);
    Zacket::initHeader(13, 8, 1, 0, unknown.data());
    std::vector<uint8_t> zeroLength(8, 0);
    Zacket::initHeader(FIXED_TYPE, 0, 1, 0, zeroLength.data());
    // Forces the two length bytes to 0 whatever initHeader stored for a length of 0.
    zeroLength[2] = zeroLength[3] = 0;

    // One faulty bundle and its expected result: the tags that still reach the handler, whether
    // the link ends, and a trace text to look for, or null when none is checked.
    struct Case {
        const char* what;
        std::vector<uint8_t> bundle;
        std::vector<uint32_t> tags;
        bool terminated;
        const char* line;
    };
    std::vector<uint8_t> trailing = bundleOf({a, b});
    trailing.insert(trailing.end(), {0xAA, 0xBB});
    // The header must count the two extra bytes, 28 + 2 = 30. Otherwise they would belong to the
    // next zacket of the stream and not to this bundle.
    Zacket::setLength(trailing.data(), (int)trailing.size());
    std::vector<uint8_t> overrun = bundleOf({a, b, c});
    // The length is set before the resize because both lines use size() - 5; in the other order it
    // would come out as 30 and not 35. The third zacket starts at offset 28 and needs 12 bytes,
    // but only 7 are left.
    Zacket::setLength(overrun.data(), (int)overrun.size() - 5);
    overrun.resize(overrun.size() - 5);
    std::vector<uint8_t> nested = bundleOf({a, bundleOf({b}), c});
    // An unknown type is skipped by its length and the walk goes on. A length of 0 gives no next
    // position, so the zackets after it are lost. In the nested case the inner bundle is passed
    // over, so tag 2 is missing.
    std::vector<Case> cases = {
        {"unknown type in the middle", bundleOf({a, unknown, b, c}), {1, 2, 3}, false,
         "Packet of type 13 failed handler validation"},
        {"inner length 0", bundleOf({a, zeroLength, b}), {1}, false, "ERROR in unpackBundle: inner zacket of length 0"},
        {"bytes after the last zacket", trailing, {1, 2}, false, "ERROR in unpackBundle: 2 bytes after"},
        {"last zacket overruns", overrun, {1, 2}, true, "bundle overrun"},
        {"bundle in a bundle", nested, {1, 3}, false, nullptr},
    };
    int port = 4300;
    for (const Case& k : cases) {
        Transceiver* c2 = nullptr;
        Transceiver* s2 = nullptr;
        // A new pair for each case, since the overrun ends its link and would spoil the cases
        // after it.
        zlocalPair(port++, 4096, &c2, &s2, 6);
        received().clear();
        terminations().clear();
        c2->socket.send(k.bundle.data(), (int)k.bundle.size(), 1);
        // The trace text keeps growing, so the search starts here and cannot match a line left by
        // an earlier case.
        size_t before = traced().size();
        s2->receive();
        std::vector<uint32_t> got = tags();
        EXPECT_EQ(got, k.tags) << k.what;
        EXPECT_EQ(terminations().size(), k.terminated ? 1u : 0u) << k.what;
        if (k.line) {
            EXPECT_NE(traced().find(k.line, before), std::string::npos) << k.what;
        }
        if (!k.terminated) {
            // The link goes on.
            std::vector<uint8_t> next = fixedZacket(99);
            c2->socket.send(next.data(), (int)next.size(), 1);
            s2->receive();
            EXPECT_EQ(tags().back(), 99u) << k.what;
        }
    }
}

// Every check holds for each zacket of a bundle, whichever way the link runs:
// plain, with the zacket log open or with the timing trace on (the last two
// take every step one by one).  A buffered link writes the same bytes in
// each case.
TEST_F(TransceiverTest, EveryCheckHoldsInsideABundleInEachMode)
{
    constexpr int FLOAT_TYPE = 34;    // 17 bytes: u8, u16, f32 x at 7, f32 y at 11, u8, u8
    constexpr int VERSION_TYPE = 36;  // 5 bytes, registered at version 2, newer ones dropped
    registerZacketHandler(FLOAT_TYPE, 1, &record);
    registerZacketHandler(VERSION_TYPE, 2, &record);
    setZacketVersion(VERSION_TYPE, 2, ZV_DROP_NEWER);
    // The floats lie at odd offsets 7 and 11, so their bits are copied through an integer and not
    // stored through a float pointer.
    auto floats = [](float x, float y) {
        std::vector<uint8_t> z(17, 0);
        Zacket::initHeader(FLOAT_TYPE, 17, 1, 0, z.data());
        uint32_t bits;
        memcpy(&bits, &x, 4);
        put32(z.data() + 7, bits);
        memcpy(&bits, &y, 4);
        put32(z.data() + 11, bits);
        return z;
    };
    auto versioned = [](int version) {
        std::vector<uint8_t> z(5, 0);
        Zacket::initHeader(VERSION_TYPE, 5, version, 0, z.data());
        z[4] = (uint8_t)version;
        return z;
    };
    // Builds a zacket with an empty body and sets the type byte directly, so that types such as 0
    // and 200 are really on the wire.
    auto header = [](int type, int length) {
        std::vector<uint8_t> z((size_t)length, 0);
        Zacket::initHeader(type, length, 1, 0, z.data());
        z[1] = (uint8_t)type;
        return z;
    };
    std::vector<uint8_t> tooLong = fixedZacket(5);
    // Four real bytes are added along with the new length, so the next zacket in the bundle still
    // starts where the walk expects it. Only the fixed length of the type, 12, is violated.
    tooLong.resize(16, 0);
    Zacket::setLength(tooLong.data(), 16);
    std::vector<uint8_t> countTooBig = variableZacket(6);
    // The length stays the true 14 while the count claims 200, so only the check of counts against
    // length can catch it.
    put32(countTooBig.data() + 4, 200);

    // One zacket of the bundle: whether its handler must run, and the trace text its rejection
    // must leave, or null when none is checked.
    struct Inner {
        std::vector<uint8_t> bytes;
        bool reaches;
        const char* line;
    };
    // Good zackets stand between the bad ones, so a check that stopped the walk or lost its place
    // would also lose a later good one. The newer version 3 is dropped, while 1 and 2 pass.
    const std::vector<Inner> inners = {
        {fixedZacket(1), true, nullptr},
        {tooLong, false, "Packet of type 66 failed length validation"},
        {variableZacket(6), true, nullptr},
        {countTooBig, false, "ERROR in validateZacket: the counts of a type 85 zacket do not fit its length 14"},
        {floats(1.5f, -2.0f), true, nullptr},
        {floats(1.5f, std::nanf("")), false, "ERROR in validateZacket: a float at offset 11 of a type 34 zacket"},
        {versioned(3), false, nullptr},
        {versioned(1), true, nullptr},
        {versioned(2), true, nullptr},
        {header(13, 8), false, "Packet of type 13 failed handler validation"},
        {header(0, 4), false, "Packet of type 0 failed type validation"},
        {header(200, 4), false, "Packet of type 200 failed type validation"},
        {header(ZConnected, 4), false, "ERROR in dispatchReceived: type 1 is never sent"},
        {fixedZacket(2), true, nullptr},
    };
    // The first list goes on the wire, the second is what must arrive, in the same order: 6 of the
    // 14.
    std::vector<std::vector<uint8_t>> all, good;
    for (const Inner& i : inners) {
        all.push_back(i.bytes);
        if (i.reaches)
            good.push_back(i.bytes);
    }
    const std::vector<uint8_t> bundle = bundleOf(all);

    char logPath[] = "/tmp/zacketbundlelogXXXXXX";
    // mkstemp creates the file and leaves it open; the descriptor is closed because the log is
    // opened by path.
    int fd = mkstemp(logPath);
    ASSERT_GE(fd, 0);
    close(fd);
    // Put back, also when an assertion ends the test half-way.
    struct Restore {
        const char* path;
        int level;
        ~Restore()
        {
            tracelevel = level;
            closeZacketLog();
            unlink(path);
        }
    } restore{logPath, tracelevel};
    enum Mode { PLAIN, LOGGED, TIMED };
    int port = 4400;
    for (Mode mode : {PLAIN, LOGGED, TIMED}) {
        SCOPED_TRACE(mode);
        Transceiver* c2 = nullptr;
        Transceiver* s2 = nullptr;
        zlocalPair(port++, 4096, &c2, &s2, 7);
        if (mode == LOGGED) {
            ASSERT_EQ(openZacketLog(logPath), 1);
        }
        if (mode == TIMED)
            tracelevel = TRACE_ZACKET_TIMING;
        received().clear();
        size_t before = traced().size();
        c2->socket.send(bundle.data(), (int)bundle.size(), 1);
        s2->receive();
        std::string lines = traced().substr(before);
        // Stops the test on a mismatch, since the loop below indexes the records by the positions
        // in the good list.
        ASSERT_EQ(received().size(), good.size());
        for (size_t i = 0; i < good.size(); ++i) {
            EXPECT_EQ(received()[i].bytes, good[i]) << i;
            EXPECT_EQ(received()[i].linkId, 7);
        }
        for (const Inner& i : inners) {
            if (i.line) {
                // Exactly once: 0 would mean a mode skips the check, 2 that it runs the check
                // twice.
                EXPECT_EQ(countIn(lines, i.line), 1) << i.line;
            }
        }
        EXPECT_TRUE(terminations().empty());

        // The good ones written through a buffered link make the same bundle.
        c2->setBuffered(1);
        for (const auto& z : good)
            ASSERT_EQ(c2->write(z.data()), 1);
        ASSERT_EQ(c2->flush(), 1);
        std::vector<uint8_t> sent(4096);
        // Reads the socket directly, so the bundle is compared byte for byte before any dispatch.
        // The receive() above has already taken the first bundle, so only this one is waiting.
        int n = s2->socket.recv(sent.data(), (int)sent.size(), 1);
        sent.resize(n > 0 ? (size_t)n : 0);
        EXPECT_EQ(sent, bundleOf(good));
        // Each mode must start from the plain state, or the log would still be open during the
        // timed pass.
        tracelevel = restore.level;
        closeZacketLog();
    }
}

// A prepare routine stored after start-up runs on every receipt with
// sending = 0, before the handler, for a zacket alone and for one inside a
// bundle, on the short path and with the timing trace on (every step one
// by one).
TEST_F(TransceiverTest, LaterPrepareRoutineRunsOnReceiptBeforeTheHandler)
{
    struct Call {
        int sending;
        size_t handledBefore;
    };
    // Static, so that the prepare routine can reach it without a capture; it outlives the test and
    // is therefore cleared first.
    static std::vector<Call> calls;
    calls.clear();
    setZacketPrepare(FIXED_TYPE, [](const uint8_t*, int sending) {
        // The number of zackets handled so far shows the order: a routine that ran after its
        // handler would see one more.
        calls.push_back({sending, received().size()});
        return sending ? FIXED_LENGTH : 0;
    });
    struct Restore {
        int level;
        ~Restore() { tracelevel = level; }
    } restore{tracelevel};
    for (int timed : {0, 1}) {
        for (bool bundled : {false, true}) {
            SCOPED_TRACE(testing::Message() << "timed " << timed << ", bundled " << bundled);
            tracelevel = timed ? TRACE_ZACKET_TIMING : restore.level;
            calls.clear();
            received().clear();
            // The bundle has a zacket of another type in the middle, for which this routine must
            // not run: three zackets, two calls.
            inject(bundled ? bundleOf({fixedZacket(1), variableZacket(3), fixedZacket(2)}) : fixedZacket(1));
            drain(serverEnd);
            tracelevel = restore.level;
            ASSERT_EQ(calls.size(), bundled ? 2u : 1u);
            ASSERT_EQ(received().size(), bundled ? 3u : 1u);
            EXPECT_EQ(calls[0].sending, 0);
            EXPECT_EQ(calls[0].handledBefore, 0u);
            if (bundled) {
                EXPECT_EQ(calls[1].sending, 0);
                // The first two zackets were already handled, so the routine runs just before its
                // own zacket's handler and not for the whole bundle in advance.
                EXPECT_EQ(calls[1].handledBefore, 2u);
            }
        }
    }
    // On the way out it runs with sending = 1 and gives the length.
    calls.clear();
    ASSERT_EQ(client->write(fixedZacket(9).data()), 1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].sending, 1);
}

// The catalogue's own prepare routines do nothing on receipt: with
// sending = 0 each answers 0 and leaves the zacket as it was.
TEST(ZacketCatalogue, PrepareRoutinesDoNothingOnReceipt)
{
    int count = 0;
    const ZacketTypeInfo* table = zacketCatalogue(&count);
    int withRoutine = 0;
    for (int i = 0; i < count; ++i) {
        if (!table[i].prepare)
            continue;
        ++withRoutine;
        // Several fill patterns, so that a routine which acts only on certain field values is less
        // likely to slip through.
        for (uint8_t fill : {0x00, 0x5A, 0xFF}) {
            std::vector<uint8_t> z(256, fill);
            Zacket::initHeader(table[i].type, 256, 1, 0, z.data());
            // Restores the body in case initHeader wrote past the 4 header bytes; the copy for
            // comparison is taken after this.
            std::fill(z.begin() + 4, z.end(), fill);
            const std::vector<uint8_t> before = z;
            EXPECT_EQ(table[i].prepare(z.data(), 0), 0) << table[i].name;
            EXPECT_EQ(z, before) << table[i].name;
        }
    }
    // Without this the test would pass on an empty table or one with no routines.
    EXPECT_GT(withRoutine, 10);
}

TEST_F(TransceiverTest, CountsThatDoNotFitNeverReachTheHandler)
{
    std::vector<uint8_t> z = variableZacket(10);
    put32(z.data() + 4, 200);
    inject(z);
    serverEnd->receive();
    EXPECT_TRUE(received().empty());
    EXPECT_TRUE(terminations().empty());
    // A good zacket follows on the same link: the bad one must have been consumed whole, or the
    // stream would be out of step.
    inject(variableZacket(10));
    serverEnd->receive();
    EXPECT_EQ(received().size(), 1u);
}

TEST_F(TransceiverTest, TransportNoticesFromTheWireAreDropped)
{
    int connected = 0;
    // The handler has no captures, so it counts through a static pointer, which is set to this
    // test's local counter before use.
    static int* seen;
    seen = &connected;
    setZacketHandler(ZConnected, [](int, Transceiver*, const uint8_t*, size_t) { ++*seen; });
    for (int type : {ZConnected, ZTerminated}) {
        std::vector<uint8_t> z(4, 0);
        Zacket::initHeader(type, 4, 0, 0, z.data());
        inject(z);
        serverEnd->receive();
    }
    EXPECT_EQ(connected, 0);
    EXPECT_TRUE(terminations().empty());
    // One line for each of the two types; together with the empty records this shows they were
    // read and rejected, not merely left unread.
    EXPECT_EQ(countIn(traced(), "is never sent"), 2);
}

TEST_F(TransceiverTest, HandlerMayReleaseItsOwnLink)
{
    static Transceiver* victim;
    static int after;
    victim = serverEnd;
    after = 0;
    // The handler releases the link itself, so the fixture must give up its ownership first or it
    // would release the link again.
    disown(serverEnd);
    registerZacketHandler(FIXED_TYPE, 1, [](int, Transceiver* link, const uint8_t* z, size_t) {
        releaseTransceiver(link);
        // The link stays usable until the dispatch returns.
        after = (int)link->id + (int)get32(z + 4);
    });
    client->setBuffered(1);
    client->write(fixedZacket(1).data());
    // Both zackets travel in one bundle, so the release happens while a second one is still
    // waiting in it.
    client->write(fixedZacket(2).data());
    client->flush();
    const uint8_t* z = victim->receive();  // destroyed when this dispatch returns
    ASSERT_NE(z, nullptr);
    // The returned zacket has length 0, so a caller that loops as drain() does stops and does not
    // touch the destroyed link again.
    EXPECT_EQ(Zacket::length(z), 0);
    // Link id 3 plus tag 1 gives 4; the second zacket would have overwritten it with 5.
    EXPECT_EQ(after, 3 + 1);  // the second zacket of the bundle never ran
    // The client sees its peer gone.
    client->write(fixedZacket(3).data());
    // The buffered write reaches the socket only here, so this is where the failure shows. The one
    // termination is the client's own; releasing the server end recorded none.
    EXPECT_EQ(client->flush(), 0);
    EXPECT_EQ(terminations().size(), 1u);
}

TEST_F(TransceiverTest, PeerClosingTerminatesOnce)
{
    std::vector<uint8_t> z = fixedZacket(5);
    // Half a zacket is left in the read buffer, and it must not be dispatched when the peer goes.
    inject(std::vector<uint8_t>(z.begin(), z.begin() + 6));
    serverEnd->receive();
    disown(client);
    releaseTransceiver(client);
    EXPECT_EQ(serverEnd->receive(), nullptr);
    EXPECT_EQ(serverEnd->receive(), nullptr);
    // Using the link after its end must neither crash nor report a second termination, on the
    // write side as on the read side.
    serverEnd->write(fixedZacket(6).data());
    serverEnd->flush();
    EXPECT_EQ(terminations().size(), 1u);
    EXPECT_TRUE(received().empty());
    EXPECT_TRUE(serverEnd->flags & TF_TERMINATED);
}

TEST_F(TransceiverTest, PendingLinksReachOnlyTheLoginZackets)
{
    // A negative id marks a link whose login is not complete.
    serverEnd->id = -4;
    registerZacketHandler(39, 1, &record);
    // A client's login comes inside its first bundle, with something else.
    std::vector<uint8_t> login(17 + 3 + 2, 0);
    Zacket::initHeader(39, (int)login.size(), 1, 0, login.data());
    login[12] = 3;
    put32(login.data() + 13, 2);
    client->setBuffered(1);
    // The ordinary zacket comes first in the bundle: it must be dropped without keeping the login
    // behind it from its handler.
    client->write(fixedZacket(1).data());
    client->write(login.data());
    client->flush();
    serverEnd->receive();
    ASSERT_EQ(received().size(), 1u);
    EXPECT_EQ(Zacket::type(received()[0].bytes.data()), 39);
    EXPECT_EQ(received()[0].linkId, -4);
    EXPECT_NE(traced().find("ERROR in dispatchReceived: type 66 from link -4 before its login"), std::string::npos);
    // Once it has an id, everything passes.
    serverEnd->id = 2;
    client->write(fixedZacket(7).data());
    client->flush();
    serverEnd->receive();
    EXPECT_EQ(received().size(), 2u);
}

TEST_F(TransceiverTest, LagTwoDelaysEveryHandlerFourHundredToFiveHundredMs)
{
    setLagPattern(2);
    client->setBuffered(1);
    for (uint32_t tag = 1; tag <= 3; ++tag)
        client->write(fixedZacket(tag).data());
    client->flush();
    frameRealTime = 10.0;
    serverEnd->receive();  // arrives at 10.0
    client->write(fixedZacket(4).data());
    client->flush();
    frameRealTime = 10.1;
    serverEnd->receive();  // arrives at 10.1
    EXPECT_TRUE(received().empty());
    // Just under 400 ms after the first arrival, so nothing may come out yet.
    frameRealTime = 10.3999;
    serverEnd->receive();
    EXPECT_TRUE(received().empty());
    // The first three are now 500 ms old and must be out. The fourth is about 400 ms old and still
    // held, so each arrival keeps its own delay.
    frameRealTime = 10.5;
    serverEnd->receive();
    EXPECT_EQ(tags(), (std::vector<uint32_t>{1, 2, 3}));
    // The fourth is 510 ms old here, past the upper bound.
    frameRealTime = 10.61;
    serverEnd->receive();
    EXPECT_EQ(tags(), (std::vector<uint32_t>{1, 2, 3, 4}));
    for (const Received& r : received())
        EXPECT_EQ(r.linkId, 3);
    // Other values leave the pattern as it was.
    setLagPattern(7);
    EXPECT_EQ(lagPattern(), 2);
}

TEST_F(TransceiverTest, ZacketLogRecordsEveryZacketSentAndDispatched)
{
    char path[] = "/tmp/zacketlogXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_EQ(openZacketLog(path), 1);
    frameRealTime = 12.5;
    frameCounter = 77;
    // 25 bytes in all, so each log record is 21 bytes of prefix plus the zacket, 46 bytes.
    std::vector<uint8_t> z = variableZacket(25 - 8);
    client->write(z.data());  // unbuffered: sent at once
    serverEnd->receive();
    // The log is closed before it is read, so that both records are in the file.
    closeZacketLog();
    FILE* f = fopen(path, "rb");
    ASSERT_NE(f, nullptr);
    // Larger than the 92 bytes expected, so that surplus records would show in the count.
    std::vector<uint8_t> log(200);
    size_t n = fread(log.data(), 1, log.size(), f);
    fclose(f);
    unlink(path);
    ASSERT_EQ(n, 2u * 46u);
    for (int i = 0; i < 2; ++i) {
        // Checked fields of a record: direction at 0, time as a double at 1, frame counter at 9,
        // link id at 17 and the zacket from 21 on.
        const uint8_t* r = log.data() + 46 * i;
        EXPECT_EQ(r[0], i == 0 ? 1 : 0);  // sent, then received
        double t;
        uint64_t bits = get64(r + 1);
        memcpy(&t, &bits, 8);
        EXPECT_EQ(t, 12.5);
        EXPECT_EQ(get32(r + 9), 77u);
        EXPECT_EQ((int)get32(r + 17), i == 0 ? client->id : 3);
        EXPECT_EQ(memcmp(r + 21, z.data(), 25), 0);
    }
    frameCounter = 0;
}

// Uses no stream pair: each test makes its own UDP links.
class DatagramTest : public NetTest {};

TEST_F(DatagramTest, StrayDatagramIsDroppedAndTheSearchGoesOn)
{
    // Port 0 lets the system choose a free port, which is then read back from the socket.
    Transceiver* lan = own(new Transceiver(12, "udp,127.0.0.1:0,s", 4096));
    ASSERT_TRUE(lan->socket.isOpen());
    int port = lan->socket.address.port();
    Transceiver* sender = own(new Transceiver(0, "udp,127.0.0.1:0,c", 4096));
    NetAddress to;
    to.parse("udp,127.0.0.1:0", port);

    std::vector<uint8_t> shortOne = fixedZacket(1);
    // The header claims 16 bytes but the datagram carries 12. A datagram cannot be completed by a
    // later one, so it has to be dropped, and unlike a stream fault it must not end the link.
    Zacket::setLength(shortOne.data(), 16);
    ASSERT_EQ(sender->socket.sendTo(shortOne.data(), 12, 1, to), 12);
    std::vector<uint8_t> good = fixedZacket(2);
    ASSERT_EQ(sender->writeTo(good.data(), to), 1);
    // Polls, since delivery may take a moment; the stray one may be taken by any of these calls
    // before the good one arrives.
    ASSERT_TRUE(waitFor([&] {
        lan->receive();
        return !received().empty();
    }));
    EXPECT_NE(traced().find("udp packet size underflow 127.0.0.1"), std::string::npos);
    EXPECT_TRUE(terminations().empty());
    ASSERT_EQ(received().size(), 1u);
    EXPECT_EQ(get32(received()[0].bytes.data() + 4), 2u);
    EXPECT_EQ(received()[0].linkId, 12);
    // The peer address is the sender's, so the answer goes back to it.
    ASSERT_EQ(lan->write(fixedZacket(3).data()), 1);
    uint8_t back[64];
    NetAddress from;
    int n = 0;
    ASSERT_TRUE(waitFor([&] { return (n = sender->socket.recvFrom(back, sizeof back, 1, &from)) > 0; }));
    EXPECT_EQ(n, FIXED_LENGTH);
    // The answer comes from the port the first link listens on, so it went out through the same
    // socket.
    EXPECT_EQ(from.port(), port);
}

}  // namespace
