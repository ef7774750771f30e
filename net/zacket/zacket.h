// Network messages: a 4-byte header (version, type, 16-bit total length)
// followed by a packed, type-specific body.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int MAX_ZACKET_TYPE = 160;

struct Zacket {
    // Fills the first fillCount bytes with 0xFF, then writes the header.
    static void initHeader(int type, int length, int version, int fillCount, uint8_t* buffer);

    static int version(const uint8_t* z) { return z[0] & 0x7F; }
    static int type(const uint8_t* z) { return z[1]; }
    static int length(const uint8_t* z) { return z[2] | (z[3] << 8); }
};

using ZacketHandler = void (*)(int linkId, const uint8_t* zacket, size_t size);

void allocZacketTables();
void registerZacketTypes();
// Binds a type to its version and handler (the zacket layer dispatches with it).
void registerZacketHandler(int type, int version, ZacketHandler handler);
ZacketHandler zacketHandler(int type);
