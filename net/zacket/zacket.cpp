/*
 * Fills the per-type table that the header's inline checks and dispatch read, and supplies the
 * helpers for building, copying and rejecting zackets. Order matters at start-up:
 * allocZacketTables wipes the entries, registerZacketCatalogue sets their checks, prepare routines
 * and float positions, and handlers come last, because the catalogue step puts version and check
 * back to its own values. The registering functions ignore a type outside the table. The table is
 * a plain global without a lock.
 */
#include "net/zacket/zacket.h"

#include <cmath>
#include <cstring>

#include "shell/byteorder.h"
#include "shell/trace.h"

namespace {

bool inRange(int type) { return type >= 0 && type <= maxZacketType; }

}  // namespace

ZacketTypeEntry zacketTypes[maxZacketType + 1];

void Zacket::initHeader(int type, int length, int version, int fillCount, uint8_t* buffer)
{
    // The fill comes first because it also covers the header bytes, which are then written over
    // it.
    if (fillCount > 0)
        memset(buffer, 0xFF, (size_t)fillCount);
    if (length < ZACKET_HEADER_LENGTH)
        length = ZACKET_HEADER_LENGTH;
    buffer[0] = (uint8_t)(version & 0x7F);
    buffer[1] = (uint8_t)type;
    setLength(buffer, length);
}

void allocZacketTables()
{
    for (ZacketTypeEntry& e : zacketTypes)
        e = ZacketTypeEntry();
}

void registerZacketType(const ZacketTypeInfo& info)
{
    if (!inRange(info.type))
        return;
    ZacketTypeEntry& e = zacketTypes[info.type];
    e.prepare = info.prepare;
    e.check = info.check;
    e.version = 1;
    e.versionFlags = 0;
    e.login = (info.flags & ZT_LOGIN) != 0;
    e.floatCount = 0;
    e.floatWide = 0;
    // zacketFields may answer more than it stored, so the loop below is bounded by 40 as well as
    // by n.
    ZacketField fields[40];
    int n = zacketFields(info.type, fields, 40);
    for (int i = 0; i < n && i < 40; ++i) {
        if (fields[i].kind != ZF_F32 && fields[i].kind != ZF_F64)
            continue;
        QM_ASSERT(e.floatCount < MAX_ZACKET_FLOATS);
        if (e.floatCount >= MAX_ZACKET_FLOATS)
            break;
        // The bit index is the float's place among the floats, not among all fields: with an f32
        // followed by an f64, the f64 is float 1 and floatWide becomes 2.
        if (fields[i].kind == ZF_F64)
            e.floatWide |= (uint8_t)(1u << e.floatCount);
        e.floatAt[e.floatCount++] = (uint8_t)fields[i].offset;
    }
}

void registerZacketCatalogue()
{
    int count = 0;
    const ZacketTypeInfo* table = zacketCatalogue(&count);
    for (int i = 0; i < count; ++i)
        registerZacketType(table[i]);
}

void registerZacketHandler(int type, int version, ZacketHandler handler, ZacketCheck check)
{
    if (!inRange(type))
        return;
    // Passing the current flags back keeps them, since setZacketVersion overwrites both values.
    setZacketVersion(type, version, zacketTypes[type].versionFlags);
    setZacketHandler(type, handler);
    if (check)
        setZacketCheck(type, check);
}

void registerZacketHandler(int type, int version, ZacketLinkHandler handler, ZacketCheck check)
{
    if (!inRange(type))
        return;
    setZacketVersion(type, version, zacketTypes[type].versionFlags);
    setZacketHandler(type, handler);
    if (check)
        setZacketCheck(type, check);
}

void setZacketHandler(int type, ZacketHandler handler)
{
    if (!inRange(type))
        return;
    zacketTypes[type].handler = handler;
    // An entry holds one handler form at a time. callZacketHandler tries linkHandler first, so one
    // left here would hide the new handler.
    zacketTypes[type].linkHandler = nullptr;
    if (!zacketTypes[type].check) {
        const ZacketTypeInfo* info = zacketTypeInfo(type);
        if (info)
            zacketTypes[type].check = info->check;
    }
}

void setZacketHandler(int type, ZacketLinkHandler handler)
{
    if (!inRange(type))
        return;
    zacketTypes[type].linkHandler = handler;
    zacketTypes[type].handler = nullptr;
    if (!zacketTypes[type].check) {
        const ZacketTypeInfo* info = zacketTypeInfo(type);
        if (info)
            zacketTypes[type].check = info->check;
    }
}

void setZacketPrepare(int type, ZacketPrepare prepare)
{
    if (inRange(type))
        zacketTypes[type].prepare = prepare;
}

void setZacketVersion(int type, int version, int flags)
{
    if (!inRange(type))
        return;
    // Masked like the version in a header, so the two can be compared: 129 is stored as 1.
    zacketTypes[type].version = (uint8_t)(version & 0x7F);
    zacketTypes[type].versionFlags = (uint8_t)flags;
}

void setZacketCheck(int type, ZacketCheck check)
{
    if (inRange(type))
        zacketTypes[type].check = check;
}


uint8_t* copyZacket(const uint8_t* zacket, int capacity, uint8_t* destination)
{
    int length = outgoingZacketLength(zacket);
    if (length == 0)
        return nullptr;
    // Only a null destination with capacity 0 allocates; null with any other capacity answers null
    // below.
    if (!destination && capacity == 0) {
        destination = new uint8_t[(size_t)length];
        capacity = length;
    }
    if (!destination || capacity < length)
        return nullptr;
    memmove(destination, zacket, (size_t)length);
    // The prepare routine's length may differ from the source header's, so it is written into the
    // copy.
    Zacket::setLength(destination, length);
    return destination;
}

// The meaning of detail depends on the reason: the zacket's length for ZR_COUNTS, the float's
// offset for ZR_FLOAT. The 0 lets validateZacket return this call directly.
int rejectZacket(ZacketRejection why, int type, int detail)
{
    switch (why) {
    case ZR_TYPE:
        trace(TRACE_ERROR, "Packet of type %d failed type validation\n", type);
        break;
    case ZR_HANDLER:
        trace(TRACE_ERROR, "Packet of type %d failed handler validation\n", type);
        break;
    case ZR_LENGTH:
        trace(TRACE_ERROR, "Packet of type %d failed length validation\n", type);
        break;
    case ZR_COUNTS:
        trace(TRACE_ERROR, "ERROR in validateZacket: the counts of a type %d zacket do not fit its length %d\n",
              type, detail);
        break;
    case ZR_FLOAT:
        trace(TRACE_ERROR, "ERROR in validateZacket: a float at offset %d of a type %d zacket is not a number\n",
              detail, type);
        break;
    }
    return 0;
}

bool zacketFloatsFinite(const ZacketTypeEntry& e, const uint8_t* zacket, size_t size, int* offset)
{
    for (int i = 0; i < e.floatCount && i < MAX_ZACKET_FLOATS; ++i) {
        const uint8_t* at = zacket + e.floatAt[i];
        bool wide = (e.floatWide & (1u << i)) != 0;
        // A float that does not lie wholly inside the zacket is skipped, not read: an f32 at
        // offset 6 needs a size of at least 10.
        if ((size_t)e.floatAt[i] + (wide ? 8u : 4u) > size)
            continue;
        bool finite;
        if (wide) {
            uint64_t bits = get64(at);
            double d;
            memcpy(&d, &bits, 8);
            finite = std::isfinite(d);
        } else {
            uint32_t bits = get32(at);
            float f;
            memcpy(&f, &bits, 4);
            finite = std::isfinite(f);
        }
        if (!finite) {
            *offset = e.floatAt[i];
            return false;
        }
    }
    return true;
}
