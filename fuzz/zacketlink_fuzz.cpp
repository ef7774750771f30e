// Random bytes through the real receive path of the zacket links.
//
// Input: byte 0 bit 0 chooses the link (0 a stream link over the zlocal
// loop-back, 1 a UDP datagram link on 127.0.0.1); then chunks, each a
// 16-bit little-endian length (up to 8191) and its bytes.  A stream link is
// handed the chunks one after the other, reading after each; a datagram link
// gets each chunk as one datagram.  Every catalogue type has a handler that
// reads each byte it is given, so an overrun of a checked length shows.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "fuzz/fuzz_common.h"
#include "net/zacket/transceiver.h"
#include "net/zacket/zacket.h"
#include "net/zacket/ztrans.h"
#include "shell/trace.h"

namespace {

volatile uint32_t sink;
bool terminated = false;

void touch(int, Transceiver* link, const uint8_t* z, size_t size)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < size; ++i)
        sum += z[i];
    sink = sum + (uint32_t)link->id;
}

void onTerminated(int, Transceiver*, const uint8_t*, size_t) { terminated = true; }

struct Links {
    Transceiver* client = nullptr;
    Transceiver* server = nullptr;
    Transceiver* datagram = nullptr;
    NetSocket sender;
    NetAddress datagramAddress;
};
Links links;

void openStreamPair()
{
    if (links.client)
        releaseTransceiver(links.client);
    if (links.server)
        releaseTransceiver(links.server);
    links.client = links.server = nullptr;
    ListeningTransceiver listener("zlocal,*:0,s", 7000, 4096);
    links.client = new Transceiver(0, "zlocal,*:7000,c", 4096);
    listener.receive();
    links.server = getPendingLink(-1);
    removePendingLink(-1);
    links.server->id = 3;
    links.client->receive();
    links.server->receive();
}

void openDatagram()
{
    if (links.datagram)
        releaseTransceiver(links.datagram);
    links.datagram = new Transceiver(12, "udp,127.0.0.1:0,s", 4096);
    links.datagramAddress.parse("udp,127.0.0.1", links.datagram->socket.address.port());
}

void setUp()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    fuzzQuietTrace();
    // Most inputs trace a dropped zacket: skip the formatting too.
    tracelevel = 0;
    allocZacketTables();
    int count = 0;
    const ZacketTypeInfo* table = zacketCatalogue(&count);
    for (int i = 0; i < count; ++i) {
        registerZacketType(table[i]);
        if (table[i].type >= FIRST_MESSAGE_ZACKET && !(table[i].flags & ZT_NOT_RECEIVED))
            registerZacketHandler(table[i].type, 1, &touch);
    }
    initTransceivers();
    setZacketHandler(ZTerminated, &onTerminated);
    NetAddress from;
    from.parse("udp,127.0.0.1:0,c");
    links.sender.open(from);
    openStreamPair();
    openDatagram();
}

void drain(Transceiver* t)
{
    for (int i = 0; i < 64; ++i) {
        const uint8_t* z = t->receive();
        if (!z || Zacket::length(z) == 0)
            return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    setUp();
    if (size < 1)
        return 0;
    bool datagram = data[0] & 1;
    // Every input starts on a fresh stream: no bytes of the last one wait.
    if (!datagram)
        openStreamPair();
    terminated = false;
    size_t at = 1;
    while (at + 2 <= size) {
        size_t length = (size_t)(data[at] | (data[at + 1] << 8)) & 0x1FFF;
        at += 2;
        if (length > size - at)
            length = size - at;
        const uint8_t* chunk = data + at;
        at += length;
        if (datagram) {
            if (length == 0)
                continue;
            links.sender.sendTo(chunk, (int)length, 1, links.datagramAddress);
            drain(links.datagram);
            if (terminated) {
                openDatagram();
                terminated = false;
            }
        } else {
            links.client->socket.send(chunk, (int)length, 1);
            drain(links.server);
            if (terminated)
                break;
        }
    }
    return 0;
}
