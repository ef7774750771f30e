// One link that carries zackets.  A Transceiver reads whole zackets from a
// stream or datagram socket, checks them and calls their handlers; it
// writes zackets at once or, buffered, gathers them into one bundle per
// main-loop pass that goes out when the link is flushed.  A
// ListeningTransceiver accepts connections and parks each new link in the
// pending table (ids -1 to -31) until the login code gives it an id.
//
// Lifetime: a link is destroyed only through releaseTransceiver; while one
// of its handlers runs the destruction waits until the outermost dispatch
// returns, so a handler may close the very link it is handling.
//
// Development aids: the lag simulation ("lag" 1, 2 or 3 delays every
// received zacket by a random time, never reordering them) and the zacket
// log (a binary record of every zacket sent and dispatched).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "net/zacket/netsocket.h"
#include "net/zacket/zacket.h"
#include "shell/trace.h"

// The trace level from which every step of a link is traced with its time.
constexpr int TRACE_ZACKET_TIMING = 31;
// The open zacket log (openZacketLog below), or null.
extern FILE* zacketLog;

enum : uint32_t {
    TF_BUFFERED = 0x2,
    TF_OWNS_BUFFERS = 0x4,
    TF_TERMINATED = 0x10,
    TF_CONNECTING = 0x20,
    TF_RELEASED = 0x40,
};

constexpr int zaMAX_PENDING = 32;
// A buffered link holds less than this many bytes.
constexpr int MAX_WRITE_CONTENT = 65536;
// Zackets one link may dispatch in one tick before the next link is read.
constexpr int MAX_RECEIVES_PER_TICK = 256;
constexpr int LAG_BUCKETS = 10;

struct LagEntry {
    int linkId;
    int type;
    ZacketHandler handler;
    ZacketLinkHandler linkHandler;
    uint8_t* copy;
    int length;
    double due;
    NetAddress peer;
};

struct LagState {
    int weights[LAG_BUCKETS] = {};
    int total = 0;
    LagEntry* ring = nullptr;
    int capacity = 0, head = 0, tail = 0;
};

class Transceiver {
public:
    Transceiver(int id, const NetAddress& address, int bufferSize);
    Transceiver(int id, const char* addressText, int bufferSize);
    // Takes the connection the listening socket accepted last.
    Transceiver(int id, NetSocket& listening, int bufferSize);
    virtual ~Transceiver();
    Transceiver(const Transceiver&) = delete;
    Transceiver& operator=(const Transceiver&) = delete;

    // Reads at most one zacket and dispatches it.  Answers the zacket, an
    // empty marker (length 0) when nothing complete was read or it was
    // dropped, or null when the link failed or was destroyed.
    virtual const uint8_t* receive();
    // Sends or buffers one zacket; 1 when done, 0 when nothing went out
    // (the link may have been terminated, and even destroyed).
    int write(const uint8_t* zacket)
    {
        // The common case in line: a buffered stream link with room for
        // the zacket, neither the zacket log nor the timing trace on.
        if (zacket && (flags & (TF_BUFFERED | TF_TERMINATED)) == TF_BUFFERED &&
            (socket.flags & (NS_OPEN | NA_UDP | NA_IPX)) == NS_OPEN && !zacketLog &&
            tracelevel < TRACE_ZACKET_TIMING) [[likely]] {
            int length = outgoingZacketLength(zacket);
            if (length == 0)
                return 0;
            int end = writeEnd + length;
            if (end < MAX_WRITE_CONTENT && end <= writeCapacity) [[likely]] {
                uint8_t* out = writeBuffer + writeEnd;
                memmove(out, zacket, (size_t)length);
                Zacket::setLength(out, length);
                writeEnd = end;
                return 1;
            }
            return writeChecked(zacket, length);
        }
        return writeChecked(zacket, outgoingZacketLength(zacket));
    }
    // Datagram links: sends one zacket to an address.
    int writeTo(const uint8_t* zacket, const NetAddress& to);
    // Sends the complete bundles of a buffered link; 0 when the link failed.
    int flush();

    void setBuffered(int on);
    // Dispatches ZTerminated once (when its handler exists); false when the
    // link was destroyed by it.
    bool terminate();
    bool isOpen() const { return socket.isOpen() && !(flags & TF_TERMINATED); }
    bool isStream() const { return socket.isStream(); }
    // Bytes of the current zacket read so far.
    int readPosition() const { return readPos; }
    // Bytes waiting in the write buffer (closed bundles and the open one).
    int bufferedBytes() const { return (flags & TF_BUFFERED) ? writeEnd : 0; }

    NetSocket socket;
    uint32_t flags = 0;
    int bufferSize = 0;
    int readPos = 0;
    int id = 0;
    NetAddress peer;
    uint8_t* readBuffer = nullptr;
    uint8_t* writeBuffer = nullptr;
    int writeCapacity = 0;
    int bundleStart = 0;
    int writeEnd = 0;
    int nesting = 0;
    // Real time at which a listening socket accepted this link; 0 for links
    // this machine opened itself.
    double acceptedAt = 0.0;
    LagState* lag = nullptr;

protected:
    Transceiver() = default;
    void initBuffers(int size);
    // The dispatch of one validated zacket; false when the link was destroyed.
    bool dispatchReceived(const uint8_t* zacket, int length, bool inBundle);
    // Every step of the dispatch, for the zackets the common case leaves.
    bool dispatchChecked(const uint8_t* zacket, int length, bool inBundle);
    // Every step of a write (length from outgoingZacketLength), for the
    // zackets the common case leaves.
    int writeChecked(const uint8_t* zacket, int length);
    bool unpackBundle(const uint8_t* bundle, int length);
    bool callHandler(int type, const uint8_t* zacket, int length);
    bool connectedNotice();
    void runDueLag();
    void queueLag(int type, const uint8_t* zacket, int length);
    const uint8_t* receiveDatagram();
    const uint8_t* complete(int length);
    // Sends closed bundles; answers -1 on a failed send.
    int sendBundles();

    double stepDelay = -1;
};

class ListeningTransceiver : public Transceiver {
public:
    // Accepted links get acceptedBufferSize-byte buffers.
    ListeningTransceiver(const char* addressText, int port, int acceptedBufferSize);
    // The accept step: parks every waiting connection as a pending link.
    const uint8_t* receive() override;

    int acceptedBufferSize;
};

// Marks a link released and destroys it as soon as no handler of it runs.
void releaseTransceiver(Transceiver* link);

// ---- pending links (ids -1 to -31) --------------------------------------
void addPendingLink(Transceiver* link);
Transceiver* getPendingLink(int id);
void closePendingLink(int id);
// Takes the link out of the table without closing it.
void removePendingLink(int id);
void closeAllPendingLinks();
void tickPendingLinks();
// Seconds an accepted link may stay pending (no login) before it is closed.
extern double pendingLoginTimeout;
int pendingLinkCount();

// ---- lag simulation -----------------------------------------------------
// Pattern 1, 2 or 3 switches the simulation on (any other value changes
// nothing); it stays on until the program ends.
void setLagPattern(int pattern);
int lagPattern();
// Tests only: switches it off again.
void resetLagForTest();

// ---- zacket log ----------------------------------------------------------
int openZacketLog(const char* fileName);
void closeZacketLog();
// One record: direction (0 received, 1 sent), frameRealTime, frameNumber,
// bytes 4..7 of the peer address, the link id, the zacket.
constexpr int ZACKET_LOG_RECORD_HEADER = 21;
