/*
 * Moves values through a heap buffer with one cursor, pos. Typed values are split into bytes and
 * go through write or read; writing is bounded by alloc and never grows the buffer, so room must
 * be reserved first, while reading is bounded by end. MarkStream puts a zero length before a block
 * and patches it once the block's end is known; on reading, that length is checked against the
 * cursor.
 */
#include "core/memstream.h"

#include <cstring>

#include "shell/trace.h"

MemStream::MemStream(int size) { allocate(size); }

void MemStream::allocate(int size)
{
    release();
    if (size > 0) {
        buf = new uint8_t[(size_t)size];
        memset(buf, 0, (size_t)size);
        alloc = size;
    }
}

void MemStream::release()
{
    delete[] buf;
    buf = nullptr;
    pos = end = alloc = 0;
    overrun = false;
}

void MemStream::take(MemStream& other)
{
    // Without this test, release would free the very buffer to be taken.
    if (&other == this)
        return;
    release();
    buf = other.buf;
    pos = other.pos;
    end = other.end;
    alloc = other.alloc;
    overrun = other.overrun;
    other.buf = nullptr;
    other.pos = other.end = other.alloc = 0;
    other.overrun = false;
}

void MemStream::adopt(uint8_t* bytes, int length, int allocated)
{
    // Frees the old buffer, so bytes must not be this stream's own; it also puts pos at 0.
    release();
    buf = bytes;
    end = length;
    alloc = allocated;
}

uint8_t* MemStream::detach()
{
    uint8_t* b = buf;
    buf = nullptr;
    pos = end = alloc = 0;
    overrun = false;
    return b;
}

bool MemStream::reserve(int length)
{
    constexpr int64_t limit = 1 << 30;
    if (length < 0 || pos < 0)
        return false;
    // Summed in 64 bits, since pos + length can pass the int range.
    int64_t want = (int64_t)pos + length;
    if (want <= alloc)
        return true;
    if (want > limit) {
        trace(TRACE_ERROR, "ERROR: A stream of %lld bytes is too large\n", (long long)want);
        return false;
    }
    // With alloc 16, pos 10 and length 30, want is 40 and size goes 16, 32, 64. Doubling may
    // overshoot the limit; cutting it back still leaves room for want, which was checked above.
    int64_t size = alloc > 0 ? alloc : 16;
    while (size < want)
        size *= 2;
    if (size > limit)
        size = limit;
    uint8_t* b = new uint8_t[(size_t)size];
    memset(b, 0, (size_t)size);
    if (buf && end > 0)
        memcpy(b, buf, (size_t)end);
    delete[] buf;
    buf = b;
    alloc = (int32_t)size;
    return true;
}

void MemStream::write(const void* bytes, int length)
{
    if (length <= 0)
        return;
    // Comparing with alloc - pos avoids an overflow of pos + length. A refused write leaves pos
    // and end as they were.
    if (!buf || pos < 0 || length > alloc - pos) {
        assertFailed("pos+length <= alloc", "memstream", 36);
        return;
    }
    memcpy(buf + pos, bytes, (size_t)length);
    pos += length;
    if (pos > end)
        end = pos;
}

// Overwrites bytes at pos but moves neither pos nor end, so closeMark can patch an earlier mark
// with it.
void MemStream::poke(const void* bytes, int length)
{
    if (length <= 0)
        return;
    if (!buf || pos < 0 || length > alloc - pos) {
        assertFailed("pos+length <= alloc", "memstream", 36);
        return;
    }
    memcpy(buf + pos, bytes, (size_t)length);
}

void MemStream::read(void* buffer, int length)
{
    if (length <= 0)
        return;
    int have = remaining();
    if (pos < 0)
        have = 0;
    int n = length < have ? length : have;
    if (n > 0)
        memcpy(buffer, buf + pos, (size_t)n);
    if (n < length) {
        memset((uint8_t*)buffer + n, 0, (size_t)(length - n));
        overrun = true;
        pos = end;
        assertFailed("pos<=end", "memstream", 46);
        return;
    }
    pos += length;
}

void MemStream::skip(int length)
{
    if (length <= 0)
        return;
    if (length > remaining()) {
        overrun = true;
        pos = end;
        assertFailed("pos<=end", "memstream", 46);
        return;
    }
    pos += length;
}

void MemStream::writeU16(uint16_t v)
{
    uint8_t b[2] = {(uint8_t)v, (uint8_t)(v >> 8)};
    write(b, 2);
}

void MemStream::writeU32(uint32_t v)
{
    uint8_t b[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
    write(b, 4);
}

void MemStream::writeF32(float v)
{
    uint32_t u;
    memcpy(&u, &v, 4);
    writeU32(u);
}

uint8_t MemStream::readU8()
{
    uint8_t v = 0;
    read(&v, 1);
    return v;
}

uint16_t MemStream::readU16()
{
    uint8_t b[2];
    read(b, 2);
    return (uint16_t)(b[0] | (b[1] << 8));
}

uint32_t MemStream::readU32()
{
    uint8_t b[4];
    read(b, 4);
    return (uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24);
}

float MemStream::readF32()
{
    uint32_t u = readU32();
    float v;
    memcpy(&v, &u, 4);
    return v;
}

void MemStream::writeString(const char* text)
{
    size_t n = text ? strlen(text) : 0;
    // The length is stored as an int16, so longer texts are cut at its maximum.
    if (n > 32767)
        n = 32767;
    writeI16((int16_t)n);
    write(text, (int)n);
}

void MemStream::readString(char* out, int capacity)
{
    int n = readI16();
    if (n < 0 || n > remaining()) {
        // A length that the stream cannot hold: nothing is read past the end.
        overrun = true;
        pos = end;
        if (capacity > 0)
            out[0] = 0;
        return;
    }
    // With capacity 8 and a text of 10, 7 bytes are kept, out[7] terminates them and 3 are
    // skipped, so the next value is read from its right place.
    int keep = capacity > 0 ? (n < capacity - 1 ? n : capacity - 1) : 0;
    if (keep > 0)
        read(out, keep);
    if (capacity > 0)
        out[keep] = 0;
    skip(n - keep);
}

void MarkStream::beginMarkWrite()
{
    closeMark();
    mark = pos;
    writeU16(0);
}

// The length includes the two mark bytes: a mark at 10 with 6 bytes after it closes at pos 18 with
// the value 8. A block must therefore fit in 65535 bytes, mark included. The mark stays set, so
// bytes written before the next beginMarkWrite are counted into this block when that call closes
// it again.
void MarkStream::closeMark()
{
    if (mark == -1)
        return;
    uint16_t v = (uint16_t)(pos - mark);
    uint8_t b[2] = {(uint8_t)v, (uint8_t)(v >> 8)};
    int32_t save = pos;
    pos = mark;
    poke(b, 2);
    pos = save;
}

void MarkStream::beginMarkRead()
{
    mark = pos;
    if (pos > end)
        assertFailed("pos<=end", "markstream", 42);
    skip(2);
}

int MarkStream::getMark()
{
    if (mark == -1) {
        assertFailed("mark != -1", "markstream", 29);
        return 0;
    }
    if (!buf || mark < 0 || mark + 2 > end)
        return 0;
    return buf[mark] | (buf[mark + 1] << 8);
}

// Only checks; the cursor is not moved to where the mark points.
void MarkStream::verifyMark()
{
    if (mark == -1)
        return;
    if (getMark() != pos - mark)
        assertFailed("getMark() == pos-mark", "markstream", 39);
}
