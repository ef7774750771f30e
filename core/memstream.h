// Growable byte streams of the object model: a buffer with one cursor for
// reading and writing, values little-endian at their natural width without
// alignment, texts as an int16 length and the bytes.  A MarkStream adds the
// 16-bit length marks that sectioned files put before every block.
//
// Reads never go past `end`: a read that would is reported, the missing
// bytes read as 0 and the cursor stops at `end` (`overrun` is set so that
// readers of outside data can refuse what they read).
#pragma once
#include <cstddef>
#include <cstdint>

class MemStream {
public:
    MemStream() = default;
    // A zero-filled buffer of `size` bytes (none for 0).
    explicit MemStream(int size);
    ~MemStream() { release(); }
    MemStream(const MemStream&) = delete;
    MemStream& operator=(const MemStream&) = delete;

    uint8_t* buf = nullptr;
    int32_t pos = 0;
    int32_t end = 0;
    int32_t alloc = 0;
    bool overrun = false;

    // Frees any buffer and makes a zero-filled one of `size` bytes.
    void allocate(int size);
    void release();
    // Takes another stream's buffer and fields; the other one is left empty.
    void take(MemStream& other);
    // Takes ownership of a heap buffer (new[]) holding `length` valid bytes.
    void adopt(uint8_t* bytes, int length, int allocated);
    // Detaches the buffer; the caller deletes it with delete[].
    uint8_t* detach();

    // Makes room for `length` more bytes at pos, growing the buffer (its
    // size doubled as often as needed, the bytes kept); false when that
    // would pass 1 GiB.
    bool reserve(int length);

    bool isEmpty() const { return buf == nullptr || end == 0; }
    int remaining() const { return end > pos ? end - pos : 0; }

    void write(const void* bytes, int length);
    void poke(const void* bytes, int length);
    void read(void* buffer, int length);
    void skip(int length);

    void writeU8(uint8_t v) { write(&v, 1); }
    void writeI8(int8_t v) { write(&v, 1); }
    void writeU16(uint16_t v);
    void writeI16(int16_t v) { writeU16((uint16_t)v); }
    void writeU32(uint32_t v);
    void writeI32(int32_t v) { writeU32((uint32_t)v); }
    void writeF32(float v);
    uint8_t readU8();
    int8_t readI8() { return (int8_t)readU8(); }
    uint16_t readU16();
    int16_t readI16() { return (int16_t)readU16(); }
    uint32_t readU32();
    int32_t readI32() { return (int32_t)readU32(); }
    float readF32();

    // An int16 length and the bytes; a null text is written as empty.
    void writeString(const char* text);
    // Reads a text into `out` (capacity bytes including the terminator) and
    // terminates it; a longer text is cut, its tail skipped.
    void readString(char* out, int capacity);
};

class MarkStream : public MemStream {
public:
    MarkStream() = default;
    explicit MarkStream(int size) : MemStream(size) {}

    int32_t mark = -1;

    // Writing: closes the pending mark (writes pos - mark at it), then puts a
    // new 16-bit mark of 0 at pos.
    void beginMarkWrite();
    // Closes the pending mark without opening another.
    void closeMark();
    // Reading: the mark is at pos; the cursor moves past it.
    void beginMarkRead();
    // The 16-bit value at the mark.
    int getMark();
    // Checks that the block just read ends where its mark says.
    void verifyMark();
};
