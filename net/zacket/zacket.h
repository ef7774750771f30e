// Zackets: the one unit of network traffic, and the per-type registry
// through which a received zacket is checked and handed to its handler.
//
// Wire format: a 4-byte header {version (low 7 bits; bit 7 sent as 0 and
// masked off), type 1..129, u16 total length including the header}, then a
// packed little-endian body.  Types 1 to 9 are the transport's own (1
// connected and 2 terminated are built locally and never sent, 4 is the
// bundle, 5 the clock ping); 10 and up are the program's messages.
//
// Registering a type
// ------------------
// Every type the program sends or receives has one entry in the catalogue
// table (zacketTypes.cpp): {number and name (one name of zacketTypes.h), fixed total length or
// ZACKET_VARIABLE, check, prepare, flags, field layout}.  registerZacketCatalogue()
// walks that table at start-up.  Every float of a listed layout is checked
// for being a number before any handler sees the zacket.  A module that receives a type installs its handler
// with registerZacketHandler(type, version, handler[, check]):
//  - fixed-length types need nothing more: the dispatcher drops any copy
//    whose length differs from the table's before the handler runs;
//  - variable-length types need a check function (from the table, or
//    passed here) that answers whether every count field of the zacket fits
//    its length; a variable type without one is never dispatched.
// Handlers are called on the main thread inside the transceiver tick, only
// for zackets that passed these checks, and the zacket stays valid only
// during the call.  A handler may take the link (ZacketLinkHandler) or not
// (ZacketHandler); linkId is the table id (negative for a link that has not
// logged in yet).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "net/zacket/zacketTypes.h"

class Transceiver;

constexpr int maxZacketType = 129;
constexpr int MAX_ZACKET_TYPE = maxZacketType;
constexpr int ZACKET_HEADER_LENGTH = 4;
constexpr uint16_t ZACKET_VARIABLE = 0xFFFF;
constexpr int MAX_BUNDLE_LENGTH = 65535;

constexpr int FIRST_MESSAGE_ZACKET = 10;

// Version flags: what a version different from the registered one does.
enum { ZV_DROP_NEWER = 1, ZV_DROP_OLDER = 2, ZV_CLOSE_NEWER = 4, ZV_CLOSE_OLDER = 8 };

struct Zacket {
    // Fills the first fillCount bytes with 0xFF, then writes the header
    // (version masked to 7 bits, length at least 4).
    static void initHeader(int type, int length, int version, int fillCount, uint8_t* buffer);

    static int version(const uint8_t* z) { return z[0] & 0x7F; }
    static int type(const uint8_t* z) { return z[1]; }
    static int length(const uint8_t* z) { return z[2] | (z[3] << 8); }
    static void setLength(uint8_t* z, int length)
    {
        z[2] = (uint8_t)(length & 0xFF);
        z[3] = (uint8_t)((length >> 8) & 0xFF);
    }
};

using ZacketHandler = void (*)(int linkId, const uint8_t* zacket, size_t size);
using ZacketLinkHandler = void (*)(int linkId, Transceiver* link, const uint8_t* zacket, size_t size);
// True when every count field of a variable layout fits the zacket's length
// (size is that length).
using ZacketCheck = bool (*)(const uint8_t* zacket, size_t size);
// Called with sending = 1 before a zacket is written or copied: answers its
// total length from its count fields (the copy that goes out carries it), or
// 0 when a count was left unset (an assertion; nothing is sent).  Called
// with sending = 0 after receipt, before the handler runs.
using ZacketPrepare = int (*)(const uint8_t* zacket, int sending);

// Catalogue flags.
enum {
    ZT_LOGIN = 1,         // may reach a link that has not logged in yet
    ZT_NOT_RECEIVED = 2,  // registered without a handler: this program never receives it
};

struct ZacketTypeInfo {
    int type;
    const char* name;
    uint16_t length;  // total length, or ZACKET_VARIABLE
    ZacketCheck check;
    ZacketPrepare prepare;
    unsigned flags;
    // The fields of the body after the header, packed in order (for a
    // variable layout, its constant part): "u16 sid, f32 x, b6 territory".
    // Kinds u8 i8 u16 i16 u32 i32 f32 f64, and bN for N bytes of text or
    // records.  Null where no layout is listed (process data, the types
    // that are only accepted and ignored).
    const char* fields;
};

enum ZacketFieldKind { ZF_U8, ZF_I8, ZF_U16, ZF_I16, ZF_U32, ZF_I32, ZF_F32, ZF_F64, ZF_BYTES };
struct ZacketField {
    char name[24];
    int offset;
    int width;
    ZacketFieldKind kind;
};
// The listed fields of a type, in order, with their offsets; answers their
// number (0 when none are listed), of which at most `capacity` are stored.
int zacketFields(int type, ZacketField* out, int capacity);
// One field by name; false when the type has no such field.
bool zacketField(int type, const char* name, ZacketField* out);
constexpr int MAX_ZACKET_FLOATS = 4;

// The exact total length of each fixed-length type, ZACKET_VARIABLE for the
// others and for unused numbers (from the catalogue table).
extern const std::array<uint16_t, maxZacketType + 1> zacketLengths;
// The catalogue: every type number the program knows, in number order.
const ZacketTypeInfo* zacketCatalogue(int* count);
// The catalogue entry of a type, or null.
const ZacketTypeInfo* zacketTypeInfo(int type);
const char* zacketTypeName(int type);

// ---- the registry -------------------------------------------------------
// Empties every per-type table (once at start-up, before the types are
// registered).
void allocZacketTables();
// Registers the version, prepare routine and check of every catalogue type.
// The modules' handlers come on top of it (registerZacketTypes of
// game/zacketHandlers.h).
void registerZacketCatalogue();
// One catalogue entry (version 1, no flags, its prepare and check).
void registerZacketType(const ZacketTypeInfo& info);

void registerZacketHandler(int type, int version, ZacketHandler handler, ZacketCheck check = nullptr);
void registerZacketHandler(int type, int version, ZacketLinkHandler handler, ZacketCheck check = nullptr);
void setZacketHandler(int type, ZacketHandler handler);
void setZacketHandler(int type, ZacketLinkHandler handler);
void setZacketPrepare(int type, ZacketPrepare prepare);
void setZacketVersion(int type, int version, int flags);
void setZacketCheck(int type, ZacketCheck check);

// One type's registered entry (the registry's own table; read it through
// the accessors below).
struct ZacketTypeEntry {
    ZacketHandler handler = nullptr;
    ZacketLinkHandler linkHandler = nullptr;
    ZacketPrepare prepare = nullptr;
    ZacketCheck check = nullptr;
    uint8_t version = 0;
    uint8_t versionFlags = 0;
    bool login = false;
    // The float fields of the layout, checked for being finite on receipt.
    uint8_t floatCount = 0;
    uint8_t floatWide = 0;  // bit i: float i is an f64
    uint8_t floatAt[MAX_ZACKET_FLOATS] = {};
};
extern ZacketTypeEntry zacketTypes[maxZacketType + 1];

inline bool zacketTypeInRange(int type) { return type >= 0 && type <= maxZacketType; }
inline ZacketHandler zacketHandler(int type)
{
    return zacketTypeInRange(type) ? zacketTypes[type].handler : nullptr;
}
inline ZacketLinkHandler zacketLinkHandler(int type)
{
    return zacketTypeInRange(type) ? zacketTypes[type].linkHandler : nullptr;
}
inline bool hasZacketHandler(int type)
{
    return zacketTypeInRange(type) && (zacketTypes[type].handler || zacketTypes[type].linkHandler);
}
inline ZacketPrepare zacketPrepare(int type) { return zacketTypeInRange(type) ? zacketTypes[type].prepare : nullptr; }
inline ZacketCheck zacketCheck(int type) { return zacketTypeInRange(type) ? zacketTypes[type].check : nullptr; }
inline int zacketExpectedVersion(int type) { return zacketTypeInRange(type) ? zacketTypes[type].version : 0; }
inline int zacketVersionFlags(int type) { return zacketTypeInRange(type) ? zacketTypes[type].versionFlags : 0; }
// Whether the type may reach a link that has not logged in yet.
inline bool zacketAllowedBeforeLogin(int type) { return zacketTypeInRange(type) && zacketTypes[type].login; }

// Runs the prepare routine (sending = 1), then copies the zacket into
// destination (or, with destination null and capacity 0, into a new block
// the caller frees with delete[]); null when it does not fit or the prepare
// routine refused it.
uint8_t* copyZacket(const uint8_t* zacket, int capacity, uint8_t* destination);
// The length a zacket goes out with: its prepare routine's answer, or its
// header's; 0 when it must not be sent.
inline int outgoingZacketLength(const uint8_t* zacket)
{
    if (!zacket)
        return 0;
    int type = Zacket::type(zacket);
    ZacketPrepare prepare = zacketTypeInRange(type) ? zacketTypes[type].prepare : nullptr;
    int length = prepare ? prepare(zacket, 1) : Zacket::length(zacket);
    if (length < ZACKET_HEADER_LENGTH || length > MAX_BUNDLE_LENGTH)
        return 0;
    return length;
}

// What a received zacket failed (validateZacket prints the line of each).
enum ZacketRejection { ZR_TYPE, ZR_HANDLER, ZR_LENGTH, ZR_COUNTS, ZR_FLOAT };
// Prints the line of a failed check; answers 0.
int rejectZacket(ZacketRejection why, int type, int detail);
// True when every float of the type's layout that lies inside the zacket is
// a number; otherwise *offset is where the first one that is not lies.
bool zacketFloatsFinite(const ZacketTypeEntry& e, const uint8_t* zacket, size_t size, int* offset);

// The checks of a received zacket of `size` bytes (type, handler, length,
// counts, floats); answers 1 when it may be dispatched.  Failures print
// their line.  Inline: the receive path runs it for every zacket.
inline int validateZacket(const uint8_t* zacket, size_t size)
{
    int type = Zacket::type(zacket);
    if (type == 0 || type > maxZacketType)
        return rejectZacket(ZR_TYPE, type, 0);
    const ZacketTypeEntry& e = zacketTypes[type];
    bool handled = e.handler || e.linkHandler;
    if (type >= FIRST_MESSAGE_ZACKET && !handled)
        return rejectZacket(ZR_HANDLER, type, 0);
    int length = Zacket::length(zacket);
    uint16_t fixed = zacketLengths[type];
    if ((fixed != ZACKET_VARIABLE && fixed != length) || (size_t)length != size)
        return rejectZacket(ZR_LENGTH, type, length);
    // Variable layouts: every count must fit the zacket before a handler
    // reads it.  The bundle is unpacked by the transport itself.
    if (handled && fixed == ZACKET_VARIABLE && type != ZBundle) {
        if (!e.check || !e.check(zacket, size))
            return rejectZacket(ZR_COUNTS, type, length);
    }
    // Every float of the layout must be a number.
    int at = 0;
    if (e.floatCount && !zacketFloatsFinite(e, zacket, size, &at))
        return rejectZacket(ZR_FLOAT, type, at);
    return 1;
}

// Calls a registered handler of either form.
inline void callZacketHandler(int type, int linkId, Transceiver* link, const uint8_t* zacket, size_t size)
{
    if (!zacketTypeInRange(type))
        return;
    const ZacketTypeEntry& e = zacketTypes[type];
    if (e.linkHandler)
        e.linkHandler(linkId, link, zacket, size);
    else if (e.handler)
        e.handler(linkId, zacket, size);
}
