// The catalogue of zacket types: number, name, length and, for variable
// layouts, the count fields their length is made of.  Two machines agree
// only while their tables agree; the length table is computed from this one.
#include <array>
#include <cstddef>

#include "core/ProcessData.h"
#include "net/zacket/netclock.h"
#include "net/zacket/zacket.h"
#include "shell/trace.h"

namespace {

// A count field: its offset, width in bytes (negative: signed) and the size
// of one element of the variable part it counts.
struct CountField {
    int offset, width, element;
};

int64_t readCount(const uint8_t* z, const CountField& c)
{
    int bytes = c.width < 0 ? -c.width : c.width;
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | z[c.offset + i];
    if (c.width < 0) {
        uint64_t sign = 1ull << (bytes * 8 - 1);
        return (int64_t)((v ^ sign) - sign);
    }
    return (int64_t)v;
}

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
    int64_t total = base;
    for (const CountField& c : counts) {
        int64_t n = readCount(z, c);
        if (n < 0)
            return -1;
        total += n * c.element;
    }
    return total;
}

template <int Base, int... Fields>
struct Counted {
    static_assert(sizeof...(Fields) % 3 == 0, "count fields come as offset, width, element");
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
        if (size < (size_t)Base)
            return false;
        return countedLength(z, Base, fields()) == (int64_t)size;
    }
    static int prepare(const uint8_t* z, int sending)
    {
        if (!sending)
            return 0;
        for (const CountField& c : fields()) {
            if (allOnes(z, c)) {
                assertFailed("count != (int)-1", __FILE__, __LINE__);
                return 0;
            }
        }
        int64_t total = countedLength(z, Base, fields());
        return (total < Base || total > MAX_BUNDLE_LENGTH) ? 0 : (int)total;
    }
};

#define VARIABLE(...) ZACKET_VARIABLE, &Counted<__VA_ARGS__>::check, &Counted<__VA_ARGS__>::prepare

template <const ProcessDataLayout& Layout>
bool processDataCheck(const uint8_t* z, size_t size)
{
    const char* reason = nullptr;
    return checkProcessDataZacket(Layout, z, size, &reason);
}

#define PROCESS_DATA(layout) ZACKET_VARIABLE, &processDataCheck<layout>, nullptr
// Process kinds whose record layout is not built yet: they bring their own
// check when they register.
#define PROCESS_DATA_PENDING ZACKET_VARIABLE, nullptr, nullptr

constexpr unsigned LOGIN = ZT_LOGIN;
constexpr unsigned NR = ZT_NOT_RECEIVED;

constexpr ZacketTypeInfo catalogue[] = {
    {1, "ZConnected", 4, nullptr, nullptr, 0},
    {2, "ZTerminated", 4, nullptr, nullptr, 0},
    {4, "ZBundle", ZACKET_VARIABLE, nullptr, nullptr, 0},
    {5, "ZClockPing", ZACKET_VARIABLE, &clockPingCheck, &clockPingPrepare, 0},
    {11, "ZVersionQuery", VARIABLE(12, 8, -4, 1), LOGIN},
    {12, "ZVersionReply", VARIABLE(12, 8, -4, 1), LOGIN},
    {15, "ZRootReply", VARIABLE(20, 12, -4, 1, 10, 1, 3, 11, 1, 5), 0},
    {16, "ZReserved16", 8, nullptr, nullptr, NR},
    {17, "ZReserved17", 12, nullptr, nullptr, NR},
    {18, "ZReserved18", 12, nullptr, nullptr, NR},
    {22, "ZRootRequest", VARIABLE(14, 5, 1, 4), NR},
    {23, "ZReserved23", 14, nullptr, nullptr, NR},
    {26, "ZYouHost", VARIABLE(15, 14, 1, 71), 0},
    {27, "ZJoinServer", 38, nullptr, nullptr, 0},
    {28, "ZChalLogin", VARIABLE(46, 45, 1, 1), NR},
    {29, "ZChalLoginReply", 13, nullptr, nullptr, 0},
    {30, "ZChalPlayerMove", 14, nullptr, nullptr, NR},
    {31, "ZChalPlayerFlags", 12, nullptr, nullptr, NR},
    {32, "ZChalPlayerAdd", VARIABLE(53, 18, 1, 1), 0},
    {33, "ZChalPlayerDel", VARIABLE(5, 4, 1, 1), 0},
    {34, "ZChalPlayerUpdate", 17, nullptr, nullptr, 0},
    {35, "ZChalBattleAdd", 20, nullptr, nullptr, 0},
    {36, "ZChalBattleDel", 5, nullptr, nullptr, 0},
    {37, "ZChalNotice", 8, nullptr, nullptr, 0},
    {38, "ZChalLayout", VARIABLE(9, 4, 2, 1, 6, 1, 1), 0},
    {39, "ZLoginRequest", VARIABLE(17, 12, 1, 1, 13, -4, 1), LOGIN},
    {40, "ZLoginReply", 18, nullptr, nullptr, 0},
    {41, "ZLoginBegin", 34, nullptr, nullptr, 0},
    {42, "ZFortData", VARIABLE(16, 12, -4, 1), 0},
    {43, "ZPlayerData", VARIABLE(59, 51, 1, 1), 0},
    {44, "ZSquidState", 24, nullptr, nullptr, 0},
    {45, "ZContentState", 18, nullptr, nullptr, 0},
    {46, "ZSquidSmallState", 8, nullptr, nullptr, 0},
    {47, "ZBuildRefused", 15, nullptr, nullptr, 0},
    {48, "ZPathUpdate", VARIABLE(24, 13, -2, 1), 0},
    {49, "ZConsoleText", VARIABLE(8, 4, -4, 1), 0},
    {50, "ZCheatSwitches", 32, nullptr, nullptr, 0},
    {51, "ZSquidMove", 18, nullptr, nullptr, 0},
    {52, "ZCenterView", 12, nullptr, nullptr, 0},
    {53, "ZIslandDrop", 20, nullptr, nullptr, 0},
    {55, "ZConstructionProcessData", PROCESS_DATA_PENDING, 0},
    {56, "ZSunAviaryProcessData", PROCESS_DATA(sunAviaryProcessDataLayout), 0},
    {57, "ZBaseFlyerProcessData", PROCESS_DATA(baseFlyerProcessDataLayout), 0},
    {58, "ZGunProcessData", PROCESS_DATA_PENDING, 0},
    {59, "ZFireAnimProcessData", PROCESS_DATA(fireAnimProcessDataLayout), 0},
    {60, "ZRotateAnimProcessData", PROCESS_DATA(rotateAnimProcessDataLayout), 0},
    {61, "ZAllianceMask", 9, nullptr, nullptr, 0},
    {62, "ZBuildRequest", 25, nullptr, nullptr, 0},
    {63, "ZPiecePlaced", VARIABLE(27, 26, 1, 2), 0},
    {64, "ZMoveUnit", 18, nullptr, nullptr, 0},
    {65, "ZChat", VARIABLE(15, 10, -2, 1, 12, -2, 1, 14, 1, 4), 0},
    {66, "ZIgnored66", 12, nullptr, nullptr, 0},
    {74, "ZVerifyFree", 7, nullptr, nullptr, 0},
    {75, "ZVerifySid", 6, nullptr, nullptr, 0},
    {77, "ZIgnored77", 10, nullptr, nullptr, 0},
    {79, "ZCarrierPickUp", 9, nullptr, nullptr, 0},
    {80, "ZCarrierDrop", 8, nullptr, nullptr, 0},
    {81, "ZAscendIsland", 8, nullptr, nullptr, 0},
    {82, "ZLeaveBattle", 5, nullptr, nullptr, 0},
    {83, "ZDestroyPiece", 6, nullptr, nullptr, 0},
    {84, "ZDestroyRequest", 8, nullptr, nullptr, 0},
    {85, "ZIgnored85", VARIABLE(8, 4, -4, 1), 0},
    {86, "ZIgnored86", VARIABLE(12, 8, -4, 1), 0},
    {87, "ZIgnored87", VARIABLE(12, 8, -4, 1), 0},
    {88, "ZUpgradeRequest", 16, nullptr, nullptr, 0},
    {90, "ZOwnerNotice", 5, nullptr, nullptr, 0},
    {91, "ZGeyserMined", 6, nullptr, nullptr, 0},
    {92, "ZBombNotice", 6, nullptr, nullptr, 0},
    {95, "ZBombList", VARIABLE(10, 6, -4, 2), 0},
    {96, "ZCrabSteal", 8, nullptr, nullptr, 0},
    {97, "ZDissolve", 11, nullptr, nullptr, 0},
    {98, "ZDestroyList", VARIABLE(8, 4, -4, 2), 0},
    {99, "ZReconnect", 8, nullptr, nullptr, LOGIN},
    {100, "ZHeartbeat", 5, nullptr, nullptr, 0},
    {101, "ZFormState", 13, nullptr, nullptr, 0},
    {102, "ZLanQuery", 12, nullptr, nullptr, 0},
    {103, "ZBattleOptions", VARIABLE(7, 5, 2, 1), 0},
    {104, "ZChalCommand", 5, nullptr, nullptr, NR},
    {105, "ZBattleTechs", VARIABLE(5, 4, 1, 1), 0},
    {106, "ZDaisProcessData", PROCESS_DATA_PENDING, 0},
    {107, "ZAltarRequest", 10, nullptr, nullptr, 0},
    {108, "ZSendBucks", 11, nullptr, nullptr, 0},
    {109, "ZPriestCommand", 6, nullptr, nullptr, 0},
    {110, "ZReadyFlags", 8, nullptr, nullptr, 0},
    {111, "ZDrawOffer", 6, nullptr, nullptr, 0},
    {112, "ZTell", VARIABLE(8, 4, -4, 1), 0},
    {113, "ZChalBattleUpdate", VARIABLE(10, 9, 1, 1), 0},
    {114, "ZCreateArchipelago", VARIABLE(10, 6, -4, 1), 0},
    {115, "ZRainAviaryProcessData", PROCESS_DATA(rainAviaryProcessDataLayout), 0},
    {116, "ZWindAviaryProcessData", PROCESS_DATA(windAviaryProcessDataLayout), 0},
    {117, "ZWhirligigFire", VARIABLE(20, 16, -4, 2), 0},
    {118, "ZMeltdownRequest", 6, nullptr, nullptr, 0},
    {119, "ZAllianceRequest", 6, nullptr, nullptr, 0},
    {120, "ZAllianceConfirm", 6, nullptr, nullptr, 0},
    {121, "ZAllianceBreak", 6, nullptr, nullptr, 0},
    {122, "ZCompressedState", VARIABLE(9, 8, 1, 1), 0},
    {123, "ZChalPlayerAddr", VARIABLE(10, 9, -1, 1), 0},
    {124, "ZMasterHandshake", 28, nullptr, nullptr, LOGIN},
    {125, "ZBombBlast", VARIABLE(22, 16, 2, 2), 0},
    {126, "ZSharedRegular", 28, nullptr, nullptr, 0},
    {129, "ZMoneyTable", VARIABLE(8, 4, -4, 2), 0},
};

constexpr size_t catalogueSize = sizeof catalogue / sizeof catalogue[0];

// Type number -> index in the catalogue, -1 for numbers not used.
constexpr std::array<int16_t, maxZacketType + 1> makeIndex()
{
    std::array<int16_t, maxZacketType + 1> index{};
    index.fill(-1);
    for (size_t i = 0; i < catalogueSize; ++i)
        index[(size_t)catalogue[i].type] = (int16_t)i;
    return index;
}
constexpr std::array<int16_t, maxZacketType + 1> catalogueIndex = makeIndex();

constexpr std::array<uint16_t, maxZacketType + 1> makeLengths()
{
    std::array<uint16_t, maxZacketType + 1> lengths{};
    lengths.fill(ZACKET_VARIABLE);
    for (size_t i = 0; i < catalogueSize; ++i)
        lengths[(size_t)catalogue[i].type] = catalogue[i].length;
    return lengths;
}

}  // namespace

constexpr std::array<uint16_t, maxZacketType + 1> zacketLengths = makeLengths();

const ZacketTypeInfo* zacketCatalogue(int* count)
{
    if (count)
        *count = (int)catalogueSize;
    return catalogue;
}

const ZacketTypeInfo* zacketTypeInfo(int type)
{
    if (type < 0 || type > maxZacketType || catalogueIndex[(size_t)type] < 0)
        return nullptr;
    return &catalogue[catalogueIndex[(size_t)type]];
}

const char* zacketTypeName(int type)
{
    const ZacketTypeInfo* info = zacketTypeInfo(type);
    return info ? info->name : "";
}
