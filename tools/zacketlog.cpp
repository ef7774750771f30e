// Prints a zacket log, one line per record, named and decoded by the
// catalogue of zacket types:
//
//   N sent|received link ID type T NAME length L: field=value ... [+K bytes]
//
// A record is 21 bytes (direction, frame real time as f64, frame number,
// bytes 4 to 7 of the peer address, link id) followed by the zacket itself,
// whose length is in its own header.  The fields after the header are those
// of the type's layout in the catalogue, in order; a variable zacket's
// counted part follows as "+K bytes".  Text fields show as quoted text up
// to their end mark, other byte fields in hexadecimal.
//
// A record that does not match its layout (a type the catalogue does not
// list, a fixed type of another length, a variable one shorter than its
// fixed part or whose counts do not add up to its length, a float field
// that is not a number) gets an "ERROR in zacketlog" line after its own and
// the listing goes on with the next record; the exit status is then 1.  A
// record cut short or with an impossible length ends the listing with an
// error and exit status 1.
//
//   zacketlog FILE
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "net/zacket/transceiver.h"
#include "net/zacket/zacket.h"
#include "shell/byteorder.h"

namespace {

constexpr int MAX_FIELDS = 40;
constexpr int MAX_SHOWN_BYTES = 32;

uint64_t readLittle(const uint8_t* at, int width)
{
    uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i)
        v = (v << 8) | at[i];
    return v;
}

// A byte field: quoted text when it holds printable characters up to an end
// mark, hexadecimal otherwise.
std::string bytesText(const uint8_t* at, int width)
{
    const void* endMark = memchr(at, 0, (size_t)width);
    int textLength = endMark ? (int)((const uint8_t*)endMark - at) : -1;
    bool printable = textLength > 0;
    for (int i = 0; printable && i < textLength; ++i)
        printable = at[i] >= 0x20 && at[i] < 0x7F;
    std::string out;
    if (printable) {
        out += '"';
        for (int i = 0; i < textLength; ++i) {
            if (at[i] == '"' || at[i] == '\\')
                out += '\\';
            out += (char)at[i];
        }
        out += '"';
        return out;
    }
    char hex[4];
    for (int i = 0; i < width && i < MAX_SHOWN_BYTES; ++i) {
        snprintf(hex, sizeof hex, "%02x", at[i]);
        out += hex;
    }
    if (width > MAX_SHOWN_BYTES)
        out += "...";
    return out.empty() ? std::string("-") : out;
}

// The value of one field; *finite is cleared for a float that is not a
// number.
std::string fieldText(const ZacketField& f, const uint8_t* z, bool* finite)
{
    const uint8_t* at = z + f.offset;
    char text[64];
    switch (f.kind) {
    case ZF_U8:
    case ZF_U16:
    case ZF_U32:
        snprintf(text, sizeof text, "%llu", (unsigned long long)readLittle(at, f.width));
        break;
    case ZF_I8:
        snprintf(text, sizeof text, "%d", (int)(int8_t)at[0]);
        break;
    case ZF_I16:
        snprintf(text, sizeof text, "%d", (int)(int16_t)readLittle(at, 2));
        break;
    case ZF_I32:
        snprintf(text, sizeof text, "%d", (int)(int32_t)readLittle(at, 4));
        break;
    case ZF_F32: {
        uint32_t bits = (uint32_t)readLittle(at, 4);
        float v;
        memcpy(&v, &bits, 4);
        *finite = std::isfinite(v);
        snprintf(text, sizeof text, "%.9g", (double)v);
        break;
    }
    case ZF_F64: {
        uint64_t bits = readLittle(at, 8);
        double v;
        memcpy(&v, &bits, 8);
        *finite = std::isfinite(v);
        snprintf(text, sizeof text, "%.17g", v);
        break;
    }
    case ZF_BYTES:
        return bytesText(at, f.width);
    }
    return text;
}

// Prints the record's line and answers the error text of a record that
// does not match its layout (empty when it matches).
std::string decodeRecord(int n, const uint8_t* head, const uint8_t* z, int length)
{
    int type = Zacket::type(z);
    const ZacketTypeInfo* info = zacketTypeInfo(type);
    std::string line = std::to_string(n) + (head[0] ? " sent" : " received") + " link " +
                       std::to_string((int32_t)get32(head + 17)) + " type " + std::to_string(type) + " " +
                       (info ? info->name : "-") + " length " + std::to_string(length);
    if (!info) {
        printf("%s\n", line.c_str());
        return "has type " + std::to_string(type) + ", which the catalogue does not list";
    }
    ZacketField fields[MAX_FIELDS];
    int count = zacketFields(type, fields, MAX_FIELDS);
    if (count > MAX_FIELDS)
        count = MAX_FIELDS;
    int layoutEnd = ZACKET_HEADER_LENGTH;
    for (int i = 0; i < count; ++i)
        layoutEnd = fields[i].offset + fields[i].width;

    std::string error;
    bool fixed = info->length != ZACKET_VARIABLE;
    if (fixed && length != info->length)
        error = "is " + std::to_string(length) + " bytes long, its layout " + std::to_string(info->length);
    else if (length < layoutEnd)
        error = "is " + std::to_string(length) + " bytes long, shorter than its layout's " +
                std::to_string(layoutEnd);
    else if (!fixed && info->check && !info->check(z, (size_t)length))
        error = "has counts that do not add up to its length " + std::to_string(length);

    // The fields that lie inside the zacket.
    const char* separator = ":";
    for (int i = 0; i < count; ++i) {
        const ZacketField& f = fields[i];
        if (f.offset + f.width > length)
            break;
        bool finite = true;
        line += std::string(separator) + " " + f.name + "=" + fieldText(f, z, &finite);
        separator = "";
        if (!finite && error.empty())
            error = std::string("has field ") + f.name + " that is not a number";
    }
    if (!fixed && length > layoutEnd)
        line += " +" + std::to_string(length - layoutEnd) + " bytes";
    printf("%s\n", line.c_str());
    return error;
}

}  // namespace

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
        std::string error = decodeRecord(n, head, zacket.data(), length);
        if (!error.empty()) {
            const char* name = zacketTypeName(Zacket::type(zacket.data()));
            printf("ERROR in zacketlog: record %d at byte %ld (%s) %s\n", n, offset, name[0] ? name : "-",
                   error.c_str());
            status = 1;
        }
        offset += (long)sizeof head + length;
    }
    fclose(f);
    return status;
}
