// The catalogue of zacket types: number, name, length and, for variable
// layouts, the count fields their length is made of.  Two machines agree
// only while their tables agree; the length table is computed from this one.
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/zacket/netclock.h"
#include "net/zacket/zacket.h"
#include "shell/trace.h"

namespace {

// A count field: its offset, width in bytes (negative: signed) and the size
// of one element of the variable part it counts.
struct CountField {
    // The offset counts from the zacket's first byte, header included. In ZVersionQuery, (8, -4,
    // 1) is a signed four-byte count at byte 8 that counts single bytes.
    int offset, width, element;
};

// Gives the count in 64 bits, whatever its width and sign. It makes no bounds test of its own, so
// the caller must know that the field lies inside the zacket; Counted::check makes sure of that by
// testing the size against Base first.
int64_t readCount(const uint8_t* z, const CountField& c)
{
    int bytes = c.width < 0 ? -c.width : c.width;
    uint64_t v = 0;
    // Going from the last byte to the first makes the field little-endian on every machine: the
    // bytes 34 12 give 0x1234.
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | z[c.offset + i];
    if (c.width < 0) {
        // Extends the sign without depending on the width. For two bytes holding 0xFFFE, sign is
        // 0x8000; the xor gives 0x7FFE, and taking 0x8000 away wraps to -2. A positive 5 becomes
        // 0x8005 and then 5 again.
        uint64_t sign = 1ull << (bytes * 8 - 1);
        return (int64_t)((v ^ sign) - sign);
    }
    return (int64_t)v;
}

// Looks at the raw bytes, so it finds a -1 stored in an unsigned field too. In a one-byte count
// this also means that 255 cannot be told from -1.
bool allOnes(const uint8_t* z, const CountField& c)
{
    int bytes = c.width < 0 ? -c.width : c.width;
    for (int i = 0; i < bytes; ++i)
        if (z[c.offset + i] != 0xFF)
            return false;
    return true;
}

// Base length + the sum of count x element size; -1 when a count is negative.
template <size_t N>
int64_t countedLength(const uint8_t* z, int base, const std::array<CountField, N>& counts)
{
    // Summed in 64 bits, because a four-byte count such as 0x7FFFFFFF times an element of 2 would
    // not fit an int.
    int64_t total = base;
    for (const CountField& c : counts) {
        int64_t n = readCount(z, c);
        // Only a field with a negative width can get here. The whole length is given up, so that a
        // negative count cannot cancel out a positive one and still make a believable sum.
        if (n < 0)
            return -1;
        total += n * c.element;
    }
    return total;
}

// Turns one variable layout into a pair of plain functions whose addresses fit in a catalogue row.
// Base is the fixed part with the header, and the rest are triples for CountField. ZChat is 15
// with three triples: nameLen 3, bufferLen 5 and addrLen 1 give 15 + 3 + 5 + 1 x 4 = 27 bytes.
template <int Base, int... Fields>
struct Counted {
    static_assert(sizeof...(Fields) % 3 == 0, "count fields come as offset, width, element");
    // The array takes its size from its values, so a layout needs at least one count field; a type
    // without any has its plain length in the table instead.
    static constexpr int raw[] = {Fields...};
    static constexpr size_t N = sizeof...(Fields) / 3;
    static constexpr std::array<CountField, N> fields()
    {
        std::array<CountField, N> f{};
        for (size_t i = 0; i < N; ++i)
            f[i] = CountField{raw[3 * i], raw[3 * i + 1], raw[3 * i + 2]};
        return f;
    }
    static bool check(const uint8_t* z, size_t size)
    {
        // Must come before the counts are read. The count fields of every VARIABLE row lie within
        // its Base, so once this test has passed they can be read without running off the end.
        if (size < (size_t)Base)
            return false;
        // The length must match exactly: spare bytes at the end are refused as well as missing
        // ones. A negative count gives -1, which matches no real size.
        return countedLength(z, Base, fields()) == (int64_t)size;
    }
    // Works out the length of a zacket about to be sent from the counts already written in it, so
    // those must be filled in before the call. It returns 0 when not sending and when the counts
    // give no usable length.
    static int prepare(const uint8_t* z, int sending)
    {
        if (!sending)
            return 0;
        // This pass is needed besides the negative test in countedLength: a -1 put in an unsigned
        // byte reads back as 255, which would pass there as an ordinary count.
        for (const CountField& c : fields()) {
            if (allOnes(z, c)) {
                assertFailed("count != (int)-1", __FILE__, __LINE__);
                return 0;
            }
        }
        int64_t total = countedLength(z, Base, fields());
        // The lower test catches the -1 from countedLength. The upper one is made while the total
        // is still 64 bits wide, so a huge sum is refused before the cast could cut it down to a
        // small number.
        return (total < Base || total > MAX_BUNDLE_LENGTH) ? 0 : (int)total;
    }
};

// Fills three members of a row at once: length, check and prepare. It is variadic because the
// commas between the template arguments would otherwise split them into separate macro arguments.
#define VARIABLE(...) ZACKET_VARIABLE, &Counted<__VA_ARGS__>::check, &Counted<__VA_ARGS__>::prepare

// The process data types: each record's layout lives beside its process
// class, which brings the check of its layout when it registers its handler.
#define PROCESS_DATA ZACKET_VARIABLE, nullptr, nullptr

// A row's number and name, both from the type's one name.
#define NAMED(type) type, #type

constexpr unsigned LOGIN = ZT_LOGIN;
constexpr unsigned NR = ZT_NOT_RECEIVED;

// Each row holds type, name, length, check, prepare, flags and the text that zacketFields reads.
// The text lists the fixed part after the header: ZJoinServer's i32 and b30 take 34 bytes, and
// with the 4 bytes that the bare ZConnected has, the length is 38. When a layout changes, change
// the length, the count offsets and the text together. Rows may stand in any order, but a type
// should have only one, since the later row would win in both tables below.
constexpr ZacketTypeInfo catalogue[] = {
    {NAMED(ZConnected), 4, nullptr, nullptr, 0, ""},
    {NAMED(ZTerminated), 4, nullptr, nullptr, 0, ""},
    {NAMED(ZBundle), ZACKET_VARIABLE, nullptr, nullptr, 0, nullptr},
    {NAMED(ZClockPing), ZACKET_VARIABLE, &clockPingCheck, &clockPingPrepare, 0,
     "b4 unused, f64 sentTime, f64 serverTime, f64 receivedTime"},
    {NAMED(ZVersionQuery), VARIABLE(12, 8, -4, 1), LOGIN, "u16 major, u16 minor, i32 extraDataLen"},
    {NAMED(ZVersionReply), VARIABLE(12, 8, -4, 1), LOGIN, "u16 major, u16 minor, i32 extraDataLen"},
    {NAMED(ZRootReply), VARIABLE(20, 12, -4, 1, 10, 1, 3, 11, 1, 5), 0,
     "u16 major, u16 minor, b1 unused, u8 area, u8 numChals, u8 numFriendsInChal, i32 rootServerLen, "
     "i32 userCount"},
    {NAMED(ZReserved16), 8, nullptr, nullptr, NR, nullptr},
    {NAMED(ZReserved17), 12, nullptr, nullptr, NR, nullptr},
    {NAMED(ZReserved18), 12, nullptr, nullptr, NR, nullptr},
    {NAMED(ZRootRequest), VARIABLE(14, 5, 1, 4), NR, nullptr},
    {NAMED(ZReserved23), 14, nullptr, nullptr, NR, nullptr},
    {NAMED(ZYouHost), VARIABLE(15, 14, 1, 71), 0, "b6 centralIsland, i32 battleKey, u8 numClients"},
    {NAMED(ZJoinServer), 38, nullptr, nullptr, 0, "i32 battleKey, b30 address"},
    {NAMED(ZChalLogin), VARIABLE(46, 45, 1, 1), NR,
     "u16 major, u16 minor, u16 minorAgain, u8 language, i32 subId, i32 zero, u8 areaKey, "
     "b6 territory, b10 coreData, u8 techLevelSum, i32 flags, b4 unused, u8 nameLen"},
    {NAMED(ZChalLoginReply), 13, nullptr, nullptr, 0, "u16 major, u16 minor, i32 subId, u8 code"},
    {NAMED(ZChalPlayerMove), 14, nullptr, nullptr, NR, "f32 x, f32 y, u8 battle, u8 seat"},
    {NAMED(ZChalPlayerFlags), 12, nullptr, nullptr, NR, "u32 subId, u32 flags"},
    {NAMED(ZChalPlayerAdd), VARIABLE(53, 18, 1, 1), 0,
     "u8 pId, u32 subId, i16 versionHigh, i16 versionMinor, u8 language, b4 unused, u8 nameLen, "
     "b6 territory, b10 coreData, u32 flags, f32 x, f32 y, u8 battle, u8 seat, u32 extra"},
    {NAMED(ZChalPlayerDel), VARIABLE(5, 4, 1, 1), 0, "u8 numPlayers"},
    {NAMED(ZChalPlayerUpdate), 17, nullptr, nullptr, 0, "u8 pId, u16 flags, f32 x, f32 y, u8 battle, u8 seat"},
    {NAMED(ZChalBattleAdd), 20, nullptr, nullptr, 0, "u8 bId, u8 flags, b6 territory, f32 x, f32 y"},
    {NAMED(ZChalBattleDel), 5, nullptr, nullptr, 0, "u8 bId"},
    {NAMED(ZChalNotice), 8, nullptr, nullptr, 0, "u16 unused, u16 code"},
    {NAMED(ZChalLayout), VARIABLE(9, 4, 2, 1, 6, 1, 1), 0, "u16 modLen, u8 contactLen, u8 viewX, u8 viewY"},
    {NAMED(ZLoginRequest), VARIABLE(17, 12, 1, 1, 13, -4, 1), LOGIN, "u32 unused, u32 subId, u8 len, i32 fortFileSize"},
    {NAMED(ZLoginReply), 18, nullptr, nullptr, 0, "u16 major, u16 minor, u8 playerId, u8 accepted, f64 captureSeconds"},
    {NAMED(ZLoginBegin), 34, nullptr, nullptr, 0,
     "i32 yourPlayerId, b6 centralIsland, b8 unused, i32 song, b4 unused2, i32 geyserBudget"},
    {NAMED(ZFortData), VARIABLE(16, 12, -4, 1), 0, "i32 playerId, i32 predictableCount, i32 fortFileSize"},
    {NAMED(ZPlayerData), VARIABLE(59, 51, 1, 1), 0,
     "b30 address, u32 allianceMask, u32 subId, u32 flags, u32 unused, u8 playerId, u8 nameLen, "
     "u8 loginOrder, u16 predictableCount, u8 pendingSacrifice, b2 reserved, u8 altarLevel"},
    {NAMED(ZSquidState), 24, nullptr, nullptr, 0,
     "u16 sid, f32 x, f32 y, u16 q, u8 type, u8 squidFlags, u8 playerId, i16 hitPoints, u8 z, "
     "u8 frame, u8 displayFlags"},
    {NAMED(ZContentState), 18, nullptr, nullptr, 0,
     "u16 sid, u16 q, u16 contentType, u16 listFlags, u16 value, u16 containerSid, u8 extra, u8 squidFlags"},
    {NAMED(ZSquidSmallState), 8, nullptr, nullptr, 0, "u16 sid, u16 code"},
    {NAMED(ZBuildRefused), 15, nullptr, nullptr, 0, "f32 x, f32 y, u8 type, u8 canon, u8 rotation"},
    {NAMED(ZPathUpdate), VARIABLE(24, 13, -2, 1), 0,
     "u16 formSid, u16 moverSid, b3 reserved, u16 visitSid, i16 nodeCount, u8 x, u8 y, i32 startTime, "
     "u16 sideTargetSid, u8 sideIndex"},
    {NAMED(ZConsoleText), VARIABLE(8, 4, -4, 1), 0, "i32 len"},
    {NAMED(ZCheatSwitches), 32, nullptr, nullptr, 0,
     "u32 switch1, u32 switch2, u32 switch3, u32 switch4, u32 switch5, u32 switch6, u32 switch7"},
    {NAMED(ZSquidMove), 18, nullptr, nullptr, 0, "u16 sid, i32 x, i32 y, u8 frame, b3 unused"},
    {NAMED(ZCenterView), 12, nullptr, nullptr, 0, "i32 x, i32 y"},
    {NAMED(ZIslandDrop), 20, nullptr, nullptr, 0, "i32 x, i32 y, u32 popFlags, u32 owner"},
    {NAMED(ZConstructionProcessData), PROCESS_DATA, 0, nullptr},
    {NAMED(ZSunAviaryProcessData), PROCESS_DATA, 0, nullptr},
    {NAMED(ZBaseFlyerProcessData), PROCESS_DATA, 0, nullptr},
    {NAMED(ZGunProcessData), PROCESS_DATA, 0, nullptr},
    {NAMED(ZFireAnimProcessData), PROCESS_DATA, 0, nullptr},
    {NAMED(ZRotateAnimProcessData), PROCESS_DATA, 0, nullptr},
    {NAMED(ZAllianceMask), 9, nullptr, nullptr, 0, "u8 playerId, u32 mask"},
    {NAMED(ZBuildRequest), 25, nullptr, nullptr, 0,
     "u8 type, f32 x, f32 y, u16 canon, u8 rotation, u8 extra, b8 reserved"},
    {NAMED(ZPiecePlaced), VARIABLE(27, 26, 1, 2), 0,
     "u8 type, f32 x, f32 y, u8 canon, u8 rotation, u8 owner, u8 flags, u8 extra, f64 startTime, "
     "u8 sidCount"},
    {NAMED(ZMoveUnit), 18, nullptr, nullptr, 0, "u16 sid, f32 x, f32 y, u32 sacrifice"},
    {NAMED(ZChat), VARIABLE(15, 10, -2, 1, 12, -2, 1, 14, 1, 4), 0,
     "b1 unused, u8 encoding, u32 sender, i16 nameLen, i16 bufferLen, u8 addrLen"},
    {NAMED(ZIgnored66), 12, nullptr, nullptr, 0, nullptr},
    {NAMED(ZVerifyFree), 7, nullptr, nullptr, 0, "u16 sid, u8 type"},
    {NAMED(ZVerifySid), 6, nullptr, nullptr, 0, "u16 sid"},
    {NAMED(ZIgnored77), 10, nullptr, nullptr, 0, nullptr},
    {NAMED(ZCarrierPickUp), 9, nullptr, nullptr, 0, "u16 unitSid, u16 squidSid, u8 type"},
    {NAMED(ZCarrierDrop), 8, nullptr, nullptr, 0, "u16 carrierSid, u16 contentSid"},
    {NAMED(ZAscendIsland), 8, nullptr, nullptr, 0, "u8 islandId, u16 vortexSid, u8 remove"},
    {NAMED(ZLeaveBattle), 5, nullptr, nullptr, 0, "u8 zero"},
    {NAMED(ZDestroyPiece), 6, nullptr, nullptr, 0, "u16 sid"},
    {NAMED(ZDestroyRequest), 8, nullptr, nullptr, 0, "u16 sid, u16 destroyFlags"},
    {NAMED(ZIgnored85), VARIABLE(8, 4, -4, 1), 0, nullptr},
    {NAMED(ZIgnored86), VARIABLE(12, 8, -4, 1), 0, nullptr},
    {NAMED(ZIgnored87), VARIABLE(12, 8, -4, 1), 0, nullptr},
    {NAMED(ZUpgradeRequest), 16, nullptr, nullptr, 0, "u16 workshopSid, u8 research, u8 upgrade, f64 time"},
    {NAMED(ZOwnerNotice), 5, nullptr, nullptr, 0, nullptr},
    {NAMED(ZGeyserMined), 6, nullptr, nullptr, 0, "u16 geyserSid"},
    {NAMED(ZBombNotice), 6, nullptr, nullptr, 0, "u16 bombSid"},
    {NAMED(ZBombList), VARIABLE(10, 6, -4, 2), 0, "u16 bombSid, i32 count"},
    {NAMED(ZCrabSteal), 8, nullptr, nullptr, 0, "u16 walkerSid, u16 contentSid"},
    {NAMED(ZDissolve), 11, nullptr, nullptr, 0, "u16 sid, u16 postSid, u16 partnerSid, u8 direction"},
    {NAMED(ZDestroyList), VARIABLE(8, 4, -4, 2), 0, "i32 count"},
    {NAMED(ZReconnect), 8, nullptr, nullptr, LOGIN, "i32 subId"},
    {NAMED(ZHeartbeat), 5, nullptr, nullptr, 0, "u8 zero"},
    {NAMED(ZFormState), 13, nullptr, nullptr, 0,
     "u16 sid, u16 parentSid, u8 squidFlags, u16 watcherSid, u16 watchedSid"},
    {NAMED(ZLanQuery), 12, nullptr, nullptr, 0, "i32 code, i32 key"},
    {NAMED(ZBattleOptions), VARIABLE(7, 5, 2, 1), 0, "u8 bId, u16 dataLen"},
    {NAMED(ZChalCommand), 5, nullptr, nullptr, NR, "u8 command"},
    {NAMED(ZBattleTechs), VARIABLE(5, 4, 1, 1), 0, "u8 len"},
    {NAMED(ZDaisProcessData), PROCESS_DATA, 0, nullptr},
    {NAMED(ZAltarRequest), 10, nullptr, nullptr, 0, "u16 daisSid, i32 reward"},
    {NAMED(ZSendBucks), 11, nullptr, nullptr, 0, "u8 recipient, u8 sender, u8 refund, i32 amount"},
    {NAMED(ZPriestCommand), 6, nullptr, nullptr, 0, "u16 priestSid"},
    {NAMED(ZReadyFlags), 8, nullptr, nullptr, 0, "i32 mask"},
    {NAMED(ZDrawOffer), 6, nullptr, nullptr, 0, "u8 playerId, u8 offer"},
    {NAMED(ZTell), VARIABLE(8, 4, -4, 1), 0, "i32 tellLength"},
    {NAMED(ZChalBattleUpdate), VARIABLE(10, 9, 1, 1), 0, "u8 bId, u32 value, u8 descLen"},
    {NAMED(ZCreateArchipelago), VARIABLE(10, 6, -4, 1), 0, "u8 zero, u8 parameter, i32 len"},
    {NAMED(ZRainAviaryProcessData), PROCESS_DATA, 0, nullptr},
    {NAMED(ZWindAviaryProcessData), PROCESS_DATA, 0, nullptr},
    {NAMED(ZWhirligigFire), VARIABLE(20, 16, -4, 2), 0, "f32 x, f32 y, u8 radius, u8 owner, u16 sid, i32 count"},
    {NAMED(ZMeltdownRequest), 6, nullptr, nullptr, 0, "u16 sid"},
    {NAMED(ZAllianceRequest), 6, nullptr, nullptr, 0, "u8 first, u8 second"},
    {NAMED(ZAllianceConfirm), 6, nullptr, nullptr, 0, "u8 first, u8 second"},
    {NAMED(ZAllianceBreak), 6, nullptr, nullptr, 0, "u8 first, u8 second"},
    {NAMED(ZCompressedState), VARIABLE(9, 8, 1, 1), 0, "u16 sid, u16 mask, u8 dataLength"},
    {NAMED(ZChalPlayerAddr), VARIABLE(10, 9, -1, 1), 0, "u8 id, i32 subId, i8 addrLen"},
    {NAMED(ZMasterHandshake), 28, nullptr, nullptr, LOGIN,
     "i32 code, i32 masterSubId, i32 playerId, i32 askerSubId, i32 battle, i32 seat"},
    {NAMED(ZBombBlast), VARIABLE(22, 16, 2, 2), 0, "u16 formSid, u16 attachSid, f64 endTime, u16 numSids, i32 kind"},
    {NAMED(ZSharedRegular), 28, nullptr, nullptr, 0,
     "b2 unused, u16 attachToSid, f64 nextTime, i32 param, f32 lastValue, i32 count"},
    {NAMED(ZMoneyTable), VARIABLE(8, 4, -4, 2), 0, "i32 numPlayers"},
};

constexpr size_t catalogueSize = sizeof catalogue / sizeof catalogue[0];

// Type number -> index in the catalogue, -1 for numbers not used.
constexpr std::array<int16_t, maxZacketType + 1> makeIndex()
{
    std::array<int16_t, maxZacketType + 1> index{};
    // Zero is a real index, that of ZConnected, so unused numbers need -1 to be told apart from
    // it.
    index.fill(-1);
    // This runs while compiling, so a row whose type is greater than maxZacketType stops the build
    // instead of writing past the array.
    for (size_t i = 0; i < catalogueSize; ++i)
        index[(size_t)catalogue[i].type] = (int16_t)i;
    return index;
}
constexpr std::array<int16_t, maxZacketType + 1> catalogueIndex = makeIndex();

constexpr std::array<uint16_t, maxZacketType + 1> makeLengths()
{
    std::array<uint16_t, maxZacketType + 1> lengths{};
    // Numbers without a row get the same value as variable types. The length table alone therefore
    // cannot tell an unknown type from a variable one; zacketTypeInfo can.
    lengths.fill(ZACKET_VARIABLE);
    for (size_t i = 0; i < catalogueSize; ++i)
        lengths[(size_t)catalogue[i].type] = catalogue[i].length;
    return lengths;
}

}  // namespace

// Worked out while compiling, so it is already filled when the constructors of other global
// objects run.
constexpr std::array<uint16_t, maxZacketType + 1> zacketLengths = makeLengths();

// Gives the rows in table order, not by type number. The array is static, so the caller must not
// free it, and count may be null.
const ZacketTypeInfo* zacketCatalogue(int* count)
{
    if (count)
        *count = (int)catalogueSize;
    return catalogue;
}

// Returns nullptr both for numbers out of range and for unused ones within it. The range tests
// come first because they guard the lookup in catalogueIndex.
const ZacketTypeInfo* zacketTypeInfo(int type)
{
    if (type < 0 || type > maxZacketType || catalogueIndex[(size_t)type] < 0)
        return nullptr;
    return &catalogue[catalogueIndex[(size_t)type]];
}

// Reads a row's field text into records with kind, width, name and offset. It returns how many
// fields the text has, even when that is more than capacity, so a caller can see that its array
// was too short. Types without a field text, and unknown types, give 0.
int zacketFields(int type, ZacketField* out, int capacity)
{
    const ZacketTypeInfo* info = zacketTypeInfo(type);
    if (!info || !info->fields)
        return 0;
    static const struct {
        const char* text;
        ZacketFieldKind kind;
        int width;
    } kinds[] = {{"u8", ZF_U8, 1},   {"i8", ZF_I8, 1},   {"u16", ZF_U16, 2}, {"i16", ZF_I16, 2},
                 {"u32", ZF_U32, 4}, {"i32", ZF_I32, 4}, {"f32", ZF_F32, 4}, {"f64", ZF_F64, 8}};
    int n = 0;
    // Offsets start behind the header, so they agree with those in the count fields: nameLen of
    // ZChat follows b1, u8 and u32, 6 bytes after the header, which is byte 10 in its VARIABLE
    // list.
    int offset = ZACKET_HEADER_LENGTH;
    const char* p = info->fields;
    while (*p) {
        while (*p == ' ' || *p == ',')
            ++p;
        if (!*p)
            break;
        // The kind reaches up to the first space. An entry with no space after it has no name, and
        // reading ends there.
        const char* kindEnd = strchr(p, ' ');
        if (!kindEnd)
            break;
        ZacketField f{};
        size_t kindLength = (size_t)(kindEnd - p);
        // No kind in the table starts with b, so the first letter is enough. atoi stops at the
        // space, so "b30 address" gives a width of 30.
        if (*p == 'b') {
            f.kind = ZF_BYTES;
            f.width = atoi(p + 1);
        } else {
            for (const auto& k : kinds) {
                // p runs on into the name and the rest of the text, so the comparison is limited
                // to kindLength, and the equal lengths make sure that the whole kind matched and
                // not just its beginning.
                if (strlen(k.text) == kindLength && strncmp(p, k.text, kindLength) == 0) {
                    f.kind = k.kind;
                    f.width = k.width;
                }
            }
        }
        p = kindEnd + 1;
        // The last field has no comma after it; strcspn then stops at the end of the text, and the
        // outer loop ends.
        size_t nameLength = strcspn(p, ",");
        snprintf(f.name, sizeof f.name, "%.*s", (int)nameLength, p);
        p += nameLength;
        f.offset = offset;
        offset += f.width;
        // Only the storing is limited; offset and n go on, so the returned count stays complete.
        if (n < capacity)
            out[n] = f;
        ++n;
    }
    return n;
}

// Finds a field by its exact name. The first match wins, and out is left untouched when there is
// none or the type is unknown.
bool zacketField(int type, const char* name, ZacketField* out)
{
    // The longest row, ZChalPlayerAdd, has 15 fields. The loop still tests for 40 as well as n,
    // because zacketFields returns the full count even if it stored fewer.
    ZacketField fields[40];
    int n = zacketFields(type, fields, 40);
    for (int i = 0; i < n && i < 40; ++i) {
        if (strcmp(fields[i].name, name) == 0) {
            *out = fields[i];
            return true;
        }
    }
    return false;
}

// Gives an empty string, not nullptr, for an unknown type, so the result can go straight into a
// printed message.
const char* zacketTypeName(int type)
{
    const ZacketTypeInfo* info = zacketTypeInfo(type);
    return info ? info->name : "";
}
