/*
 * Carries zackets over one NetSocket. Receiving collects the bytes of a zacket, checks them and
 * passes the zacket, or each zacket inside a bundle, to the handler for its type; writing either
 * sends at once or appends to an open bundle that flush closes and sends. A handler may release
 * the very link it is called for, so a nesting count and TF_RELEASED put the delete off until the
 * outermost handler has returned. A listening link turns accepted connections into links with
 * negative ids, kept in one shared table until they are removed or time out. The chosen lag
 * pattern and the zacket log are global too.
 */
#include "net/zacket/transceiver.h"

#include <cstring>

#include "net/zacket/ztrans.h"
#include "shell/FullTime.h"
#include "shell/byteorder.h"
#include "shell/random.h"
#include "shell/trace.h"

// The per-zacket steps of the receive path are compiled into their loop.
#if defined(__GNUC__)
#define QM_HOT_INLINE [[gnu::always_inline]] inline
#else
#define QM_HOT_INLINE inline
#endif

FILE* zacketLog = nullptr;

namespace {

// What receive answers when it has no zacket to show. It is static storage, so the pointer stays
// good even when the same call has deleted the link and its read buffer.
const uint8_t emptyMarker[ZACKET_HEADER_LENGTH] = {0, 0, 0, 0};

bool timingTraced() { return tracelevel >= TRACE_ZACKET_TIMING; }

// Indexed by the negated id: link -3 sits in slot 3. Slot 0 stays unused, because an id of 0 is
// not negative and so never names a pending link.
Transceiver* pendingLinks[zaMAX_PENDING] = {};
int pendingCount = 0;
bool pendingTableEmptied = false;

int currentLagPattern = 0;
int lagWeights[LAG_BUCKETS] = {};
int lagTotal = 0;


// One record is 21 bytes, then the zacket: direction (0 received, 1 sent), the bits of the frame
// time, the frame counter, four peer address bytes and the link id. The zacket's length is not
// stored apart; it stands in the zacket's own header. The flush after each record keeps the file
// complete up to the last zacket if the program dies.
void writeLogRecord(int direction, const Transceiver* link, const uint8_t* zacket, int length)
{
    uint8_t record[ZACKET_LOG_RECORD_HEADER];
    record[0] = (uint8_t)direction;
    uint64_t bits;
    double now = frameRealTime;
    memcpy(&bits, &now, 8);
    put64(record + 1, bits);
    put32(record + 9, (uint32_t)frameCounter);
    memcpy(record + 13, &link->peer.data[2], 4);
    put32(record + 17, (uint32_t)link->id);
    fwrite(record, 1, sizeof record, zacketLog);
    fwrite(zacket, 1, (size_t)length, zacketLog);
    fflush(zacketLog);
}

inline void logZacket(int direction, const Transceiver* link, const uint8_t* zacket, int length)
{
    if (zacketLog)
        writeLogRecord(direction, link, zacket, length);
}

const char* peerText(const Transceiver* link) { return link->peer.toText(1, 0, 0); }

}  // namespace

// ---------------------------------------------------------------- creation

void Transceiver::initBuffers(int size)
{
    // The socket must be opened or taken over before this runs: its flags decide whether there is
    // a write buffer and where the peer address comes from. The flags are assigned here, not added
    // to, so TF_OWNS_BUFFERS has to follow.
    bufferSize = size;
    flags = TF_CONNECTING;
    readBuffer = new uint8_t[(size_t)size];
    memset(readBuffer, 0xFF, (size_t)size);
    // Only streams get a write buffer. Without one setBuffered does nothing, so datagram links
    // send each zacket by itself.
    if (socket.isStream()) {
        writeCapacity = size;
        writeBuffer = new uint8_t[(size_t)size];
        memset(writeBuffer, 0xFF, (size_t)size);
    }
    flags |= TF_OWNS_BUFFERS;
    bundleStart = 0;
    // The first four bytes are kept free for the header of the open bundle, which is written only
    // when flush knows its length.
    writeEnd = ZACKET_HEADER_LENGTH;
    if (socket.isStream())
        peer = socket.peerAddress();
    else
        peer = socket.address;
    if (timingTraced())
        traceElapsed("[%p] %02d: initBuffer, %s\n", (void*)this, id, peerText(this));
}

Transceiver::Transceiver(int linkId, const NetAddress& address, int size)
{
    id = linkId;
    socket.open(address);
    initBuffers(size);
}

Transceiver::Transceiver(int linkId, const char* addressText, int size)
{
    id = linkId;
    NetAddress address;
    address.parse(addressText);
    socket.open(address);
    initBuffers(size);
}

Transceiver::Transceiver(int linkId, NetSocket& listening, int size)
{
    id = linkId;
    socket.takeAccepted(listening);
    initBuffers(size);
}

// Writes straight to the socket instead of calling flush, because a failing flush would run the
// ZTerminated handler on a link that is half destroyed.
Transceiver::~Transceiver()
{
    if (socket.isOpen() && (flags & TF_BUFFERED) && !(flags & TF_CONNECTING)) {
        // What is still buffered goes out; a failure is no longer reported.
        if (writeEnd > bundleStart + ZACKET_HEADER_LENGTH) {
            Zacket::initHeader(ZBundle, writeEnd - bundleStart, 0, 0, writeBuffer + bundleStart);
            bundleStart = writeEnd;
        }
        if (bundleStart >= 5)
            socket.send(writeBuffer, bundleStart, 1);
    }
    if (timingTraced())
        traceElapsed("[%p] %02d: Close/flush  Flags = 0x%x", (void*)this, id, flags);
    forgetTransceiver(this);
    // The slot is compared with this link because it may already have been emptied, or given to a
    // newer link, while the delete was put off. Without the test pendingCount would drop twice.
    if (id < 0 && id > -zaMAX_PENDING && pendingLinks[-id] == this) {
        pendingLinks[-id] = nullptr;
        --pendingCount;
    }
    // Delayed zackets that were not yet due are freed without reaching their handlers.
    if (lag) {
        for (int i = lag->head; i != lag->tail; i = (i + 1) % lag->capacity)
            delete[] lag->ring[i].copy;
        delete[] lag->ring;
        delete lag;
    }
    if (flags & TF_OWNS_BUFFERS) {
        delete[] readBuffer;
        delete[] writeBuffer;
    }
    socket.close();
}

ListeningTransceiver::ListeningTransceiver(const char* addressText, int port, int acceptedSize)
    : acceptedBufferSize(acceptedSize)
{
    id = 0;
    NetAddress address;
    address.parse(addressText, port);
    socket.open(address);
    initBuffers(8);
    // Done once per process, so that a second listener does not forget the links already waiting.
    if (!pendingTableEmptied) {
        pendingTableEmptied = true;
        for (Transceiver*& slot : pendingLinks)
            slot = nullptr;
        pendingCount = 0;
    }
}

// The only way to drop a link that may be inside one of its own handlers. With nesting above 0 it
// just sets the flag, and the delete follows when the outermost call unwinds.
void releaseTransceiver(Transceiver* link)
{
    if (!link)
        return;
    link->flags |= TF_RELEASED;
    if (link->nesting == 0)
        delete link;
}

// ---------------------------------------------------------------- receive

QM_HOT_INLINE bool Transceiver::callHandler(int type, const uint8_t* zacket, int length)
{
    // Answers false when the link has been deleted; the caller must then return without touching a
    // member. If the link was released in a nested call it answers true, and the outer call does
    // the delete, so callers that go on working also test TF_RELEASED.
    ++nesting;
    callZacketHandler(type, id, this, zacket, (size_t)length);
    --nesting;
    if ((flags & TF_RELEASED) && nesting == 0) {
        delete this;
        return false;
    }
    return true;
}

// Tells the ZTerminated handler, once per link, that the link is finished; it does not close the
// socket. False means that the handler released the link and it is already deleted.
bool Transceiver::terminate()
{
    if (flags & TF_TERMINATED)
        return true;
    // Set before the handler runs, so that a write or receive failing inside it comes back here
    // and returns at once instead of notifying again.
    flags |= TF_TERMINATED;
    if (!hasZacketHandler(ZTerminated))
        return true;
    if (timingTraced())
        traceElapsed("[%p] %02d: dispatchTermination\n", (void*)this, id);
    // Built apart from the read buffer: a handler of this link may still be
    // reading the zacket there.
    uint8_t notice[ZACKET_HEADER_LENGTH];
    Zacket::initHeader(ZTerminated, ZACKET_HEADER_LENGTH, 0, 0, notice);
    return callHandler(ZTerminated, notice, ZACKET_HEADER_LENGTH);
}

bool Transceiver::connectedNotice()
{
    socket.setNonBlocking(0);
    if (!hasZacketHandler(ZConnected))
        return true;
    uint8_t notice[ZACKET_HEADER_LENGTH];
    Zacket::initHeader(ZConnected, ZACKET_HEADER_LENGTH, 0, 0, notice);
    return callHandler(ZConnected, notice, ZACKET_HEADER_LENGTH);
}

void Transceiver::queueLag(int type, const uint8_t* zacket, int length)
{
    // The delay is drawn once per receive call, so all zackets of one bundle share it. Pattern 1
    // has weights that add up to 28: a draw of 5 leaves 5 after bucket 0, 1 after bucket 1 and -11
    // after bucket 2, which gives 0.2 s; a second draw of 37 makes it 0.237 s.
    if (stepDelay < 0) {
        int bucket = 0;
        if (lag->total > 0) {
            int r = (int)randomInt((uint32_t)lag->total);
            for (bucket = 0; bucket < LAG_BUCKETS; ++bucket) {
                r -= lag->weights[bucket];
                if (r < 0)
                    break;
            }
        }
        stepDelay = bucket * 0.1 + (double)randomInt(100) / 1000.0;
    }
    // One ring slot always stays empty, since head equal to tail means an empty ring. A capacity
    // of 100 therefore holds 99 entries, and the next one doubles the ring, unrolled so that head
    // is 0 and tail is 99.
    int next = (lag->tail + 1) % lag->capacity;
    if (next == lag->head) {
        int capacity = lag->capacity * 2;
        LagEntry* ring = new LagEntry[(size_t)capacity];
        int n = 0;
        for (int i = lag->head; i != lag->tail; i = (i + 1) % lag->capacity)
            ring[n++] = lag->ring[i];
        delete[] lag->ring;
        lag->ring = ring;
        lag->capacity = capacity;
        lag->head = 0;
        lag->tail = n;
        next = n + 1;
    }
    LagEntry& e = lag->ring[lag->tail];
    e.linkId = id;
    e.type = type;
    // The handlers are looked up now, so a zacket goes to those registered when it arrived, even
    // if the table changes before it is due.
    e.handler = zacketHandler(type);
    e.linkHandler = zacketLinkHandler(type);
    e.copy = new uint8_t[(size_t)length];
    memcpy(e.copy, zacket, (size_t)length);
    e.length = length;
    e.due = frameRealTime + stepDelay;
    e.peer = peer;
    lag->tail = next;
}

void Transceiver::runDueLag()
{
    // Strictly first in, first out: the loop stops at the first entry that is not due. If one
    // entry is due at 10.5 and the next at 10.3, the second waits for the first, so a delay never
    // reorders zackets.
    while (lag->head != lag->tail && lag->ring[lag->head].due < frameRealTime) {
        // Copied out and taken off the ring before the handler runs, because the handler may come
        // back into this link and move or reallocate the ring.
        LagEntry e = lag->ring[lag->head];
        lag->head = (lag->head + 1) % lag->capacity;
        NetAddress saved = peer;
        // The handler sees the sender of this zacket as the peer, so a datagram answer goes to the
        // right place and not to whoever was heard last.
        peer = e.peer;
        ++nesting;
        if (e.linkHandler)
            e.linkHandler(e.linkId, this, e.copy, (size_t)e.length);
        else if (e.handler)
            e.handler(e.linkId, e.copy, (size_t)e.length);
        --nesting;
        peer = saved;
        delete[] e.copy;
        // Only stops the loop; receive does the delete once this has returned.
        if (flags & TF_RELEASED)
            break;
    }
}

QM_HOT_INLINE bool Transceiver::dispatchReceived(const uint8_t* z, int length, bool inBundle)
{
    int type = Zacket::type(z);
    // The common case in line: a message type with its handler, the
    // version it was registered with (or no version rule), a link allowed
    // to receive it, neither the zacket log nor the lag simulation on.
    // Anything else takes every step in dispatchChecked.
    if (type >= FIRST_MESSAGE_ZACKET && type <= maxZacketType && !zacketLog && !lag) {
        const ZacketTypeEntry& e = zacketTypes[type];
        if ((e.handler || e.linkHandler) && (id >= 0 || e.login) &&
            ((z[0] & 0x7F) == e.version || e.versionFlags == 0)) {
            if (e.prepare)
                e.prepare(z, 0);
            return callHandler(type, z, length);
        }
    }
    return dispatchChecked(z, length, inBundle);
}

bool Transceiver::dispatchChecked(const uint8_t* z, int length, bool inBundle)
{
    int type = Zacket::type(z);
    // These two are raised only on this side, by connectedNotice and terminate. Taken from the
    // network, they would let the other end fake a change in the link's state.
    if (type == ZConnected || type == ZTerminated) {
        trace(TRACE_ERROR, "ERROR in dispatchReceived: type %d is never sent (link %d)\n", type, id);
        return true;
    }
    // A link that has not logged in reaches only the login zackets (a
    // client's login may come inside a bundle).
    if (id < 0 && type != ZBundle && !zacketAllowedBeforeLogin(type)) {
        trace(TRACE_ERROR, "ERROR in dispatchReceived: type %d from link %d before its login\n", type, id);
        return true;
    }
    if (type != ZBundle) {
        int incoming = z[0] & 0x7F;
        int expected = zacketExpectedVersion(type);
        int vflags = zacketVersionFlags(type);
        // With an expected version of 5, an incoming 7 is newer and an incoming 3 older. Dropping
        // wins over closing when both flags are set, and a mismatch in a direction without a flag
        // is dispatched as usual.
        if (incoming != expected && vflags) {
            bool newer = incoming > expected;
            if ((newer && (vflags & ZV_DROP_NEWER)) || (!newer && (vflags & ZV_DROP_OLDER)))
                return true;
            if ((newer && (vflags & ZV_CLOSE_NEWER)) || (!newer && (vflags & ZV_CLOSE_OLDER))) {
                trace(TRACE_ERROR, "version mismatch %s, incoming = %d, should be %d\n", peerText(this), incoming,
                      expected);
                return terminate();
            }
        }
    }
    // Logged ahead of the handler test, so zackets that nobody handles are recorded too, while
    // those dropped for login or version are not.
    if (inBundle || type >= FIRST_MESSAGE_ZACKET)
        logZacket(0, this, z, length);
    // A bundle inside a bundle is ignored, which keeps the unpacking one level deep.
    if (type == ZBundle)
        return inBundle ? true : unpackBundle(z, length);
    if (ZacketPrepare prepare = zacketPrepare(type))
        prepare(z, 0);
    if (!hasZacketHandler(type))
        return true;
    if (lag) {
        queueLag(type, z, length);
        return true;
    }
    return callHandler(type, z, length);
}

// Walks the inner zackets by their own lengths. In a bundle of 20 bytes with inner lengths 10 and
// 6, the offset goes 4, 14, 20 and the loop ends. False means that the link was deleted on the
// way.
bool Transceiver::unpackBundle(const uint8_t* bundle, int length)
{
    if (timingTraced())
        traceElapsed("[%p] %02d: buffered dispatch len=%d\n", (void*)this, id, length);
    int offset = ZACKET_HEADER_LENGTH;
    while (offset < length) {
        if (flags & TF_RELEASED)
            return true;
        if (length - offset < ZACKET_HEADER_LENGTH) {
            trace(TRACE_ERROR, "ERROR in unpackBundle: %d bytes after the last zacket of a bundle (link %d)\n",
                  length - offset, id);
            return true;
        }
        const uint8_t* inner = bundle + offset;
        int innerLength = Zacket::length(inner);
        // The common case in one pass: a message zacket of a handled type
        // whose length is right, no floats to look at, the link allowed to
        // receive it at its version, neither log, lag nor timing trace on.
        // The checks are those of validateZacket and dispatchReceived; any
        // other zacket takes their full steps below.
        int type = Zacket::type(inner);
        if (type >= FIRST_MESSAGE_ZACKET && type <= maxZacketType && innerLength >= ZACKET_HEADER_LENGTH &&
            innerLength <= length - offset && !zacketLog && !lag && !timingTraced()) [[likely]] {
            const ZacketTypeEntry& e = zacketTypes[type];
            uint16_t fixed = zacketLengths[type];
            if ((e.handler || e.linkHandler) && e.floatCount == 0 && (id >= 0 || e.login) &&
                ((inner[0] & 0x7F) == e.version || e.versionFlags == 0) &&
                (fixed == innerLength || fixed == ZACKET_VARIABLE)) [[likely]] {
                // Moved on before anything can reject the zacket, so that continue goes to the
                // next one and not round the same one again.
                offset += innerLength;
                if (fixed == ZACKET_VARIABLE && (!e.check || !e.check(inner, (size_t)innerLength))) [[unlikely]] {
                    rejectZacket(ZR_COUNTS, type, innerLength);
                    continue;
                }
                if (e.prepare)
                    e.prepare(inner, 0);
                if (!callHandler(type, inner, innerLength))
                    return false;
                continue;
            }
        }
        // A length below the header size cannot lead to the next zacket, and a length of 0 would
        // keep the loop in place for ever.
        if (innerLength < ZACKET_HEADER_LENGTH) {
            trace(TRACE_ERROR, "ERROR in unpackBundle: inner zacket of length %d, rest of the bundle dropped (link %d)\n",
                  innerLength, id);
            return true;
        }
        if (offset + innerLength > length) {
            trace(TRACE_ERROR, "bundle overrun from %s: %d bytes past its end\n", peerText(this),
                  offset + innerLength - length);
            // A datagram stands alone: the bad one is dropped and the link
            // lives on.  On a stream the framing can no longer be trusted.
            if (socket.isDatagram())
                return true;
            return terminate();
        }
        offset += innerLength;
        if (timingTraced())
            traceElapsed("[%p] %02d: buffered packet disp type=%d len=%d\n", (void*)this, id, Zacket::type(inner),
                         innerLength);
        if (!validateZacket(inner, (size_t)innerLength))
            continue;
        if (!dispatchReceived(inner, innerLength, true))
            return false;
    }
    return true;
}

const uint8_t* Transceiver::complete(int length)
{
    // Reset before the dispatch, as the link may no longer exist afterwards. The zacket's bytes
    // stay in the buffer for the caller.
    readPos = 0;
    if (!validateZacket(readBuffer, (size_t)length))
        return emptyMarker;
    if (timingTraced())
        traceElapsed("[%p] %02d: dispatch type=%d len=%d\n", (void*)this, id, Zacket::type(readBuffer), length);
    if (!dispatchReceived(readBuffer, length, false))
        return emptyMarker;
    if (flags & TF_RELEASED)
        return emptyMarker;
    return readBuffer;
}

const uint8_t* Transceiver::receiveDatagram()
{
    NetAddress from;
    int n = socket.recvFrom(readBuffer, bufferSize, 1, &from);
    if (n < 0) {
        terminate();
        return nullptr;
    }
    if (n == 0)
        return emptyMarker;
    // Set from each datagram, so writeChecked on a datagram link answers the latest sender.
    peer = from;
    // One stray datagram must not end the link (a LAN search hears every
    // program on the port): a bad one is dropped and the link stays.
    int length = n >= ZACKET_HEADER_LENGTH ? Zacket::length(readBuffer) : 0;
    // recvFrom reports the full size even when the datagram was cut, so this catches the cut ones.
    // A datagram that exactly fills the buffer is refused too: with 512 bytes of buffer the
    // largest accepted is 511.
    if (n >= bufferSize || length >= bufferSize) {
        trace(TRACE_ERROR, "packet overflow from %s\n", peerText(this));
        return emptyMarker;
    }
    if (n < ZACKET_HEADER_LENGTH || length != n) {
        trace(TRACE_ERROR, "udp packet size underflow %s\n", peer.toText(0, 0, 0));
        return emptyMarker;
    }
    return complete(length);
}

const uint8_t* Transceiver::receive()
{
    // A negative value makes queueLag draw a new delay for the zackets of this call.
    stepDelay = -1;
    // The weights are copied into the link when its lag state is first made, so a later change of
    // pattern does not affect links that already have one.
    if (currentLagPattern && !lag && lagTotal > 0) {
        lag = new LagState;
        memcpy(lag->weights, lagWeights, sizeof lagWeights);
        lag->total = lagTotal;
        lag->capacity = 100;
        lag->ring = new LagEntry[100];
    }
    // Runs ahead of the TF_TERMINATED test, so zackets that arrived before the link ended can
    // still be delivered when they fall due.
    if (lag)
        runDueLag();
    if (flags & TF_RELEASED) {
        if (nesting == 0)
            delete this;
        return nullptr;
    }
    if (flags & TF_TERMINATED)
        return nullptr;
    if (!socket.isOpen()) {
        // Never opened, or closed by a failed connect test.
        terminate();
        return nullptr;
    }
    if ((flags & TF_CONNECTING) && socket.isStream()) {
        int c = socket.isConnected();
        if (c < 0) {
            terminate();
            return nullptr;
        }
        if (c == 0)
            return emptyMarker;
        flags &= ~TF_CONNECTING;
        peer = socket.peerAddress();
        if (!connectedNotice())
            return nullptr;
        // The ZConnected handler may have ended or released the link without its being deleted
        // yet, when this call is itself nested in another handler.
        if (flags & (TF_RELEASED | TF_TERMINATED))
            return nullptr;
    }
    if (socket.isDatagram())
        return receiveDatagram();

    // Reads the header first, then just the rest of this one zacket, so the next zacket stays in
    // the socket. readPos survives between calls: for a zacket of 10 bytes, a call that gets 3
    // returns the marker, and the next asks for 1 header byte and then for the other 6.
    while (readPos < ZACKET_HEADER_LENGTH) {
        int n = socket.recv(readBuffer + readPos, ZACKET_HEADER_LENGTH - readPos, 1);
        if (n < 0) {
            terminate();
            return nullptr;
        }
        if (n == 0)
            break;
        readPos += n;
    }
    if (readPos < ZACKET_HEADER_LENGTH)
        return emptyMarker;
    int length = Zacket::length(readBuffer);
    // On a stream a wrong length loses the start of every later zacket, so the link ends here,
    // unlike the datagram case, where one bad packet is dropped.
    if (length < ZACKET_HEADER_LENGTH || length >= bufferSize) {
        trace(TRACE_ERROR, "packet overflow from %s\n", peer.toText(1, 0, 0));
        terminate();
        return nullptr;
    }
    while (readPos < length) {
        int n = socket.recv(readBuffer + readPos, length - readPos, 1);
        if (n < 0) {
            terminate();
            return nullptr;
        }
        if (n == 0)
            return emptyMarker;
        readPos += n;
    }
    return complete(length);
}

const uint8_t* ListeningTransceiver::receive()
{
    if (!socket.isOpen())
        return nullptr;
    // Once 31 links are waiting, no more are accepted; further callers stay with the socket until
    // a slot is freed.
    if (pendingCount > 30)
        return emptyMarker;
    for (;;) {
        int r = socket.accept();
        if (r < 0) {
            trace(TRACE_ERROR, "listening socket shutdown\n");
            break;
        }
        if (r == 0)
            break;
        Transceiver* link = new Transceiver(0, socket, acceptedBufferSize);
        // Must come before addPendingLink, which deletes the link when the table is full.
        link->acceptedAt = FullTime::realTime();
        addPendingLink(link);
        if (pendingCount > 30)
            break;
    }
    return emptyMarker;
}

// ---------------------------------------------------------------- write

int Transceiver::writeChecked(const uint8_t* zacket, int length)
{
    // Answers 1 when the zacket was sent or buffered, 0 when not. After a 0 the link may be gone,
    // because a failure can run the ZTerminated handler, which may release it.
    if (length == 0 || (flags & TF_TERMINATED) || !socket.isOpen())
        return 0;
    if (socket.isDatagram())
        return writeTo(zacket, peer);
    if (flags & TF_BUFFERED) {
        if (writeEnd + length >= MAX_WRITE_CONTENT) {
            if (!flush())
                return 0;
            // Tested again because flush also answers 1 when it sent nothing, for instance while
            // still connecting, or when the socket took only a part. A link whose backlog still
            // does not fit is ended.
            if (writeEnd + length >= MAX_WRITE_CONTENT) {
                if (timingTraced())
                    traceElapsed("[%p] %d: write buffer overflow from %s (%d)\n", (void*)this, id, peerText(this),
                                 983);
                terminate();
                return 0;
            }
        }
        if (writeEnd + length > writeCapacity) {
            // The extra 1024 bytes save a new allocation for each further zacket: with writeEnd
            // 1000, a length of 200 and a capacity of 1100, the new capacity is 2224.
            int capacity = writeEnd + length + 1024;
            if (timingTraced())
                traceElapsed("[%p] %d: reallocing %d\n", (void*)this, id, capacity);
            uint8_t* grown = new uint8_t[(size_t)capacity];
            memcpy(grown, writeBuffer, (size_t)writeEnd);
            memset(grown + writeEnd, 0xFF, (size_t)(capacity - writeEnd));
            delete[] writeBuffer;
            writeBuffer = grown;
            writeCapacity = capacity;
        }
        uint8_t* out = writeBuffer + writeEnd;
        memmove(out, zacket, (size_t)length);
        Zacket::setLength(out, length);
        writeEnd += length;
        if (timingTraced())
            traceElapsed("[%p] %02d: writing type=%d len=%d\n", (void*)this, id, Zacket::type(out), length);
        logZacket(1, this, out, length);
        return 1;
    }
    const uint8_t* data = zacket;
    uint8_t* copy = nullptr;
    // The header disagrees with the length to be sent, so a copy goes out and the caller's zacket
    // stays as it is.
    if (Zacket::length(zacket) != length) {
        copy = copyZacket(zacket, 0, nullptr);
        data = copy;
    }
    int n = data ? socket.send(data, length, 1) : -1;
    // A part of a zacket would break the framing for the other end, so a short or blocked send
    // ends the link. Buffered links can keep the rest and do not have this limit.
    if (n < length) {
        delete[] copy;
        if (timingTraced())
            traceElapsed("[%p] %d: write buffer underflow from %s (%d)\n", (void*)this, id, peerText(this), 1012);
        terminate();
        return 0;
    }
    logZacket(1, this, data, length);
    delete[] copy;
    return 1;
}

int Transceiver::writeTo(const uint8_t* zacket, const NetAddress& to)
{
    if (!socket.isDatagram() || (flags & TF_TERMINATED))
        return 0;
    int length = outgoingZacketLength(zacket);
    if (length == 0)
        return 0;
    uint8_t* copy = copyZacket(zacket, 0, nullptr);
    if (!copy)
        return 0;
    int n = socket.sendTo(copy, length, 1, to);
    // A datagram that would block counts as a failure too and ends the link.
    if (n < length) {
        delete[] copy;
        terminate();
        return 0;
    }
    logZacket(1, this, copy, length);
    delete[] copy;
    return 1;
}

// Sends only the closed bundles, the bytes below bundleStart; the open one behind them has no
// header yet. Answers the bytes sent, 0 when nothing went out and -1 on failure.
int Transceiver::sendBundles()
{
    int bytes = bundleStart;
    if (bytes < 5)
        return 0;
    int n = socket.send(writeBuffer, bytes, 1);
    if (n < 0)
        return -1;
    if (n == 0)
        return 0;
    if (n < bytes && timingTraced())
        traceElapsed("[%p] %02d: underflow shift kWrite=%d, lenDIB=%d \n", (void*)this, id, n, bytes);
    // Moves up the unsent bytes together with the open bundle. With bundleStart 100, writeEnd 130
    // and 60 bytes sent, 70 bytes move to the front and the marks become 40 and 70.
    memmove(writeBuffer, writeBuffer + n, (size_t)(writeEnd - n));
    bundleStart -= n;
    writeEnd -= n;
    return n;
}

int Transceiver::flush()
{
    if (!(flags & TF_BUFFERED) || !writeBuffer)
        return 1;
    // Closes the open bundle if it holds anything. With bundleStart 0 and writeEnd 24, the header
    // gets length 24, the next bundle starts at 24 and its first zacket goes to 28.
    if (writeEnd > bundleStart + ZACKET_HEADER_LENGTH) {
        uint8_t* b = writeBuffer + bundleStart;
        Zacket::initHeader(ZBundle, writeEnd - bundleStart, 0, 0, b);
        if (timingTraced())
            traceElapsed("[%p] %02d: flush buffered packet len=%d, firstType=%d firstLen=%d \n", (void*)this, id,
                         writeEnd - bundleStart, b[5], Zacket::length(b + 4));
        bundleStart = writeEnd;
        writeEnd = bundleStart + ZACKET_HEADER_LENGTH;
    }
    // Nothing leaves before the connect is seen to complete.
    if ((flags & (TF_CONNECTING | TF_TERMINATED)) || !socket.isOpen())
        return 1;
    int written = bundleStart;
    if (sendBundles() < 0) {
        trace(TRACE_ERROR, "flush failed: error %d, written %d, length %d, link %d\n", socket.osError, 0, written, id);
        if (timingTraced())
            traceElapsed("[%p] %d: flush overflow from %s\n", (void*)this, id, peerText(this));
        terminate();
        return 0;
    }
    return 1;
}

void Transceiver::setBuffered(int on)
{
    if (!writeBuffer)
        return;
    if (on) {
        // Setting the marks again would throw away the zackets already waiting in the buffer.
        if (flags & TF_BUFFERED)
            return;
        flags |= TF_BUFFERED;
        bundleStart = 0;
        writeEnd = ZACKET_HEADER_LENGTH;
    } else if (flags & TF_BUFFERED) {
        flush();
        flags &= ~TF_BUFFERED;
    }
}

// ---------------------------------------------------------------- pending links

void addPendingLink(Transceiver* link)
{
    // Takes the lowest free slot and gives the link the matching negative id. When no slot is free
    // the link is released, so the caller must not use it after this call.
    for (int i = 1; i < zaMAX_PENDING; ++i) {
        if (!pendingLinks[i]) {
            pendingLinks[i] = link;
            link->id = -i;
            ++pendingCount;
            return;
        }
    }
    releaseTransceiver(link);
}

Transceiver* getPendingLink(int id)
{
    if (id >= 0 || id <= -zaMAX_PENDING)
        return nullptr;
    return pendingLinks[-id];
}

void removePendingLink(int id)
{
    if (id >= 0 || id <= -zaMAX_PENDING || !pendingLinks[-id])
        return;
    pendingLinks[-id] = nullptr;
    --pendingCount;
}

void closePendingLink(int id)
{
    Transceiver* link = getPendingLink(id);
    if (!link)
        return;
    // The slot is emptied first, so it is free at once even when the release has to wait for a
    // running handler.
    removePendingLink(id);
    releaseTransceiver(link);
}

void closeAllPendingLinks()
{
    for (int i = 1; i < zaMAX_PENDING; ++i)
        closePendingLink(-i);
}

double pendingLoginTimeout = 10.0;

void tickPendingLinks()
{
    double now = FullTime::realTime();
    for (int i = 1; i < zaMAX_PENDING; ++i) {
        // Read afresh in each round, because a handler run by receive may empty or refill other
        // slots.
        Transceiver* link = pendingLinks[i];
        if (!link)
            continue;
        // A connection that never logs in must not hold a slot for ever:
        // the slots are how a dropped player gets back in.
        if (link->acceptedAt > 0 && now - link->acceptedAt > pendingLoginTimeout) {
            trace(TRACE_ERROR, "pending link %d from %s: no login within %g s, closed\n", -i, peerText(link),
                  pendingLoginTimeout);
            closePendingLink(-i);
            continue;
        }
        link->receive();
    }
}

int pendingLinkCount() { return pendingCount; }

// ---------------------------------------------------------------- lag

void setLagPattern(int pattern)
{
    // Each row holds the weights of delays in steps of a tenth of a second. Rows 2 and 3 have a
    // single weight, so they give a steady 0.4 s and 0.7 s plus the small random part.
    static const int patterns[3][LAG_BUCKETS] = {
        {0, 4, 12, 6, 2, 1, 1, 1, 1, 0},
        {0, 0, 0, 0, 1, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 0, 1, 0, 0},
    };
    // Any other number leaves the present pattern in force, so 0 does not turn the lag off.
    if (pattern < 1 || pattern > 3)
        return;
    currentLagPattern = pattern;
    lagTotal = 0;
    for (int i = 0; i < LAG_BUCKETS; ++i) {
        lagWeights[i] = patterns[pattern - 1][i];
        lagTotal += lagWeights[i];
    }
}

int lagPattern() { return currentLagPattern; }

// Links that already have a lag state keep it; only links without one are affected.
void resetLagForTest()
{
    currentLagPattern = 0;
    lagTotal = 0;
    memset(lagWeights, 0, sizeof lagWeights);
}

// ---------------------------------------------------------------- log

int openZacketLog(const char* fileName)
{
    // Closes the old log before opening, so a null name simply ends the logging. An existing file
    // of that name is emptied. While a log is open, dispatching takes the full checked path.
    closeZacketLog();
    if (!fileName)
        return 0;
    zacketLog = fopen(fileName, "w+b");
    return zacketLog != nullptr;
}

void closeZacketLog()
{
    if (zacketLog)
        fclose(zacketLog);
    // Cleared so that logZacket stops writing and a second close does nothing.
    zacketLog = nullptr;
}
