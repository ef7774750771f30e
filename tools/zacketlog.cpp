// Prints a zacket log, one line per record:
//
//   N sent|received link ID type T NAME length L
//
// A record is 21 bytes (direction, frame real time as f64, frame number,
// bytes 4 to 7 of the peer address, link id) followed by the zacket itself,
// whose length is in its own header.  A record cut short or with an
// impossible length ends the listing with an error and exit status 1.
//
//   zacketlog FILE
#include <cstdio>
#include <cstring>
#include <vector>

#include "net/zacket/transceiver.h"
#include "net/zacket/zacket.h"
#include "shell/byteorder.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: zacketlog FILE\n");
        return 2;
    }
    FILE* f = fopen(argv[1], "rb");
    if (!f) {
        fprintf(stderr, "ERROR in zacketlog: cannot open %s\n", argv[1]);
        return 2;
    }
    std::vector<uint8_t> zacket(MAX_BUNDLE_LENGTH + 1);
    uint8_t head[ZACKET_LOG_RECORD_HEADER];
    long offset = 0;
    int status = 0;
    for (int n = 1;; ++n) {
        size_t got = fread(head, 1, sizeof head, f);
        if (got == 0)
            break;
        if (got < sizeof head || fread(zacket.data(), 1, ZACKET_HEADER_LENGTH, f) != ZACKET_HEADER_LENGTH) {
            printf("ERROR in zacketlog: record %d at byte %ld is cut short\n", n, offset);
            status = 1;
            break;
        }
        int length = Zacket::length(zacket.data());
        if (length < ZACKET_HEADER_LENGTH) {
            printf("ERROR in zacketlog: record %d at byte %ld has a zacket of length %d\n", n, offset, length);
            status = 1;
            break;
        }
        size_t body = (size_t)(length - ZACKET_HEADER_LENGTH);
        if (fread(zacket.data() + ZACKET_HEADER_LENGTH, 1, body, f) != body) {
            printf("ERROR in zacketlog: record %d at byte %ld is cut short\n", n, offset);
            status = 1;
            break;
        }
        int type = Zacket::type(zacket.data());
        const char* name = zacketTypeName(type);
        printf("%d %s link %d type %d %s length %d\n", n, head[0] ? "sent" : "received", (int)(int32_t)get32(head + 17),
               type, name[0] ? name : "-", length);
        offset += (long)sizeof head + length;
    }
    fclose(f);
    return status;
}
