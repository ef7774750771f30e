// The whole zacket catalogue against the wire format's own list: every
// number, name and length, the drop of a zacket one byte short or long, and
// the count checks of every variable layout.
#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <string>
#include <vector>
#include <utility>

#include "core/Squid.h"
#include "core/forms.h"
#include "core/pathprocess.h"
#include "core/playerMessages.h"
#include "core/regular.h"
#include "game/ClientDebug.h"
#include "game/zacketHandlers.h"
#include "netFixture.h"
#include "world/Damageable.h"

namespace {

// F rows have one exact total length. V rows have a constant part plus elements counted by their
// count fields. The tests branch on this: F rows are sent over a link at one byte too few and one
// too many, V rows go through validateZacket with altered counts.
enum Kind { F, V };
// A count field: offset, width in bytes (negative: signed), element size.
struct Count {
    // The offset is from the first byte of the zacket, header included. So {8, -4, 1} is a signed
    // 32-bit count in bytes 8 to 11 whose elements take one byte each, and {14, 1, 71} is an
    // unsigned byte at 14 counting elements of 71 bytes.
    int offset, width, element;
};
// One expected row. The tests compare the game's own tables against these rows, so a changed
// length or layout has to be changed here too. A V row with no counts marks process data, whose
// length is then a placeholder of 0 that must not be used to build a zacket.
struct Listed {
    int type;
    const char* name;  // null for the process-data types, which have no class
    Kind kind;
    int length;        // fixed: the total length; variable: the constant part
    // Empty for every F row. With several counts the parts add to the constant length: ZRootReply
    // has 20 bytes plus its counts times 1, 3 and 5.
    std::vector<Count> counts;
};

// Transcribed from the catalogue of the wire format; the count fields of
// ZChalLayout and ZBombList from the bodies of their handlers.
const std::vector<Listed> listed = {
    {11, "ZVersionQuery", V, 12, {{8, -4, 1}}},
    {12, "ZVersionReply", V, 12, {{8, -4, 1}}},
    {15, "ZRootReply", V, 20, {{12, -4, 1}, {10, 1, 3}, {11, 1, 5}}},
    {16, "ZReserved16", F, 8, {}},
    {17, "ZReserved17", F, 12, {}},
    {18, "ZReserved18", F, 12, {}},
    {22, "ZRootRequest", V, 14, {{5, 1, 4}}},
    {23, "ZReserved23", F, 14, {}},
    {26, "ZYouHost", V, 15, {{14, 1, 71}}},
    {27, "ZJoinServer", F, 38, {}},
    {28, "ZChalLogin", V, 46, {{45, 1, 1}}},
    {29, "ZChalLoginReply", F, 13, {}},
    {30, "ZChalPlayerMove", F, 14, {}},
    {31, "ZChalPlayerFlags", F, 12, {}},
    {32, "ZChalPlayerAdd", V, 53, {{18, 1, 1}}},
    {33, "ZChalPlayerDel", V, 5, {{4, 1, 1}}},
    {34, "ZChalPlayerUpdate", F, 17, {}},
    {35, "ZChalBattleAdd", F, 20, {}},
    {36, "ZChalBattleDel", F, 5, {}},
    {37, "ZChalNotice", F, 8, {}},
    {38, "ZChalLayout", V, 9, {{4, 2, 1}, {6, 1, 1}}},
    {39, "ZLoginRequest", V, 17, {{12, 1, 1}, {13, -4, 1}}},
    {40, "ZLoginReply", F, 18, {}},
    {41, "ZLoginBegin", F, 34, {}},
    {42, "ZFortData", V, 16, {{12, -4, 1}}},
    {43, "ZPlayerData", V, 59, {{51, 1, 1}}},
    {44, "ZSquidState", F, 24, {}},
    {45, "ZContentState", F, 18, {}},
    {46, "ZSquidSmallState", F, 8, {}},
    {47, "ZBuildRefused", F, 15, {}},
    {48, "ZPathUpdate", V, 24, {{13, -2, 1}}},
    {49, "ZConsoleText", V, 8, {{4, -4, 1}}},
    {50, "ZCheatSwitches", F, 32, {}},
    {51, "ZSquidMove", F, 18, {}},
    {52, "ZCenterView", F, 12, {}},
    {53, "ZIslandDrop", F, 20, {}},
    {55, nullptr, V, 0, {}},  // process data (construction)
    {56, nullptr, V, 0, {}},  // process data (sun aviary)
    {57, nullptr, V, 0, {}},  // process data (base flyer)
    {58, nullptr, V, 0, {}},  // process data (gun)
    {59, nullptr, V, 0, {}},  // process data (fire animation)
    {60, nullptr, V, 0, {}},  // process data (rotate animation)
    {61, "ZAllianceMask", F, 9, {}},
    {62, "ZBuildRequest", F, 25, {}},
    {63, "ZPiecePlaced", V, 27, {{26, 1, 2}}},
    {64, "ZMoveUnit", F, 18, {}},
    {65, "ZChat", V, 15, {{10, -2, 1}, {12, -2, 1}, {14, 1, 4}}},
    {66, "ZIgnored66", F, 12, {}},
    {74, "ZVerifyFree", F, 7, {}},
    {75, "ZVerifySid", F, 6, {}},
    {77, "ZIgnored77", F, 10, {}},
    {79, "ZCarrierPickUp", F, 9, {}},
    {80, "ZCarrierDrop", F, 8, {}},
    {81, "ZAscendIsland", F, 8, {}},
    {82, "ZLeaveBattle", F, 5, {}},
    {83, "ZDestroyPiece", F, 6, {}},
    {84, "ZDestroyRequest", F, 8, {}},
    {85, "ZIgnored85", V, 8, {{4, -4, 1}}},
    {86, "ZIgnored86", V, 12, {{8, -4, 1}}},
    {87, "ZIgnored87", V, 12, {{8, -4, 1}}},
    {88, "ZUpgradeRequest", F, 16, {}},
    {90, "ZOwnerNotice", F, 5, {}},
    {91, "ZGeyserMined", F, 6, {}},
    {92, "ZBombNotice", F, 6, {}},
    {95, "ZBombList", V, 10, {{6, -4, 2}}},
    {96, "ZCrabSteal", F, 8, {}},
    {97, "ZDissolve", F, 11, {}},
    {98, "ZDestroyList", V, 8, {{4, -4, 2}}},
    {99, "ZReconnect", F, 8, {}},
    {100, "ZHeartbeat", F, 5, {}},
    {101, "ZFormState", F, 13, {}},
    {102, "ZLanQuery", F, 12, {}},
    {103, "ZBattleOptions", V, 7, {{5, 2, 1}}},
    {104, "ZChalCommand", F, 5, {}},
    {105, "ZBattleTechs", V, 5, {{4, 1, 1}}},
    {106, nullptr, V, 0, {}},  // process data (dais)
    {107, "ZAltarRequest", F, 10, {}},
    {108, "ZSendBucks", F, 11, {}},
    {109, "ZPriestCommand", F, 6, {}},
    {110, "ZReadyFlags", F, 8, {}},
    {111, "ZDrawOffer", F, 6, {}},
    {112, "ZTell", V, 8, {{4, -4, 1}}},
    {113, "ZChalBattleUpdate", V, 10, {{9, 1, 1}}},
    {114, "ZCreateArchipelago", V, 10, {{6, -4, 1}}},
    {115, nullptr, V, 0, {}},  // process data (rain aviary)
    {116, nullptr, V, 0, {}},  // process data (wind aviary)
    {117, "ZWhirligigFire", V, 20, {{16, -4, 2}}},
    {118, "ZMeltdownRequest", F, 6, {}},
    {119, "ZAllianceRequest", F, 6, {}},
    {120, "ZAllianceConfirm", F, 6, {}},
    {121, "ZAllianceBreak", F, 6, {}},
    {122, "ZCompressedState", V, 9, {{8, 1, 1}}},
    {123, "ZChalPlayerAddr", V, 10, {{9, -1, 1}}},
    {124, "ZMasterHandshake", F, 28, {}},
    {125, "ZBombBlast", V, 22, {{16, 2, 2}}},
    {126, "ZSharedRegular", F, 28, {}},
    {129, "ZMoneyTable", V, 8, {{4, -4, 2}}},
};
// The transport's own types.
const std::map<int, int> transportLengths = {{1, 4}, {2, 4}, {4, ZACKET_VARIABLE}, {5, ZACKET_VARIABLE}};
// Listed types that get a version at start-up but no handler. A new handler for one of them means
// taking it out of this list.
const std::vector<int> neverHandled = {16, 17, 18, 22, 23, 28, 30, 31, 104};

// Writes the count little-endian, lowest byte first, and leaves the rest of the zacket alone. The
// sign of the width matters only to the reader, here it just gives the number of bytes. The value
// goes through uint64_t, so -1 becomes 0xFF in every byte at any width, while 3 in four bytes
// becomes 03 00 00 00.
void putCount(uint8_t* z, const Count& c, int64_t value)
{
    int bytes = c.width < 0 ? -c.width : c.width;
    for (int i = 0; i < bytes; ++i)
        z[c.offset + i] = (uint8_t)((uint64_t)value >> (8 * i));
}

// Builds a zacket of the given size at version 1 with every byte after the header 0, so all its
// counts start at 0. The same length sizes the buffer and goes into the header, so a refusal is
// due to the type's own checks and not to a header that disagrees with the size. The length must
// at least hold the 4-byte header.
std::vector<uint8_t> zacketOf(int type, int length)
{
    std::vector<uint8_t> z((size_t)length, 0);
    Zacket::initHeader(type, length, 1, 0, z.data());
    return z;
}

// ZClockPing is a transport type and not in the list, so the float test registers it by itself
// with this check. 32 is where its last field ends, as FieldLayoutsFillTheirLengths confirms.
bool clockPingCheckForTest(const uint8_t*, size_t size) { return size == 32; }

class CatalogueTest : public NetTest {
protected:
    // Every listed type gets a recording handler, so that each check is
    // reached, also for the types this program never receives.
    void handleEverything()
    {
        // Validation refuses a type that has no handler, so without this the types in neverHandled
        // would be dropped for that reason, and the length and count checks would go untested. The
        // transport types are not covered here.
        for (const Listed& l : listed)
            registerZacketHandler(l.type, 1, &record);
    }
};

// Compares the catalogue rows and the length table with the list for every number from 0 to
// maxZacketType, so that a type missing from the list is noticed as much as a wrong entry.
TEST_F(CatalogueTest, NumbersNamesAndLengthsMatchTheList)
{
    int count = 0;
    const ZacketTypeInfo* table = zacketCatalogue(&count);
    // A row added to the catalogue but not to the list, or the other way round, shows here first.
    EXPECT_EQ(count, (int)listed.size() + (int)transportLengths.size());
    std::map<int, const Listed*> byType;
    for (const Listed& l : listed)
        byType[l.type] = &l;
    // Strictly ascending, so this also rules out two rows with the same number.
    for (int i = 1; i < count; ++i)
        EXPECT_LT(table[i - 1].type, table[i].type);
    // The last number is included, so zacketLengths must have an entry for maxZacketType itself.
    for (int type = 0; type <= maxZacketType; ++type) {
        SCOPED_TRACE(type);
        auto t = transportLengths.find(type);
        auto it = byType.find(type);
        if (t != transportLengths.end()) {
            EXPECT_EQ(zacketLengths[type], t->second);
            ASSERT_NE(zacketTypeInfo(type), nullptr);
        } else if (it == byType.end()) {
            // A gap in the numbering, such as 54 or 89, has no catalogue row, yet its length entry
            // must still read ZACKET_VARIABLE and not 0 or a stale length.
            EXPECT_EQ(zacketTypeInfo(type), nullptr);
            EXPECT_EQ(zacketLengths[type], ZACKET_VARIABLE);
        } else {
            const Listed& l = *it->second;
            const ZacketTypeInfo* info = zacketTypeInfo(type);
            ASSERT_NE(info, nullptr);
            // The process data rows carry no name here; EveryRowIsItsNamedNumber checks theirs.
            if (l.name) {
                EXPECT_STREQ(info->name, l.name);
            }
            // The length of a V row is only its constant part, so it must not appear in the length
            // table: ZChat is listed with 15 but has to read ZACKET_VARIABLE, while ZHeartbeat has
            // to read 5.
            EXPECT_EQ(zacketLengths[type], l.kind == F ? l.length : ZACKET_VARIABLE);
            // The length is held in two places, the catalogue row and the table indexed by type,
            // and they have to agree.
            EXPECT_EQ(info->length, zacketLengths[type]);
        }
    }
    EXPECT_STREQ(zacketTypeName(4), "ZBundle");
    EXPECT_STREQ(zacketTypeName(5), "ZClockPing");
}

// Every type number is named once (zacketTypes.h) and the catalogue's rows
// are built from those names: each name stands for the number the wire
// format's list gives it, the row of that number carries that name, every
// row has a name and no two names share a number.
#define NAMED(type) std::pair<int, const char*>(type, #type)
TEST_F(CatalogueTest, EveryRowIsItsNamedNumber)
{
    // The # operator turns the argument into text as it is spelled, so each pair holds a type's
    // number and its source name without writing the name twice. A new type needs an entry here,
    // or the size comparison below fails.
    const std::pair<int, const char*> named[] = {
    NAMED(ZConnected), NAMED(ZTerminated), NAMED(ZBundle), NAMED(ZClockPing), NAMED(ZVersionQuery),
    NAMED(ZVersionReply), NAMED(ZRootReply), NAMED(ZReserved16), NAMED(ZReserved17), NAMED(ZReserved18),
    NAMED(ZRootRequest), NAMED(ZReserved23), NAMED(ZYouHost), NAMED(ZJoinServer), NAMED(ZChalLogin),
    NAMED(ZChalLoginReply), NAMED(ZChalPlayerMove), NAMED(ZChalPlayerFlags), NAMED(ZChalPlayerAdd),
    NAMED(ZChalPlayerDel), NAMED(ZChalPlayerUpdate), NAMED(ZChalBattleAdd), NAMED(ZChalBattleDel),
    NAMED(ZChalNotice), NAMED(ZChalLayout), NAMED(ZLoginRequest), NAMED(ZLoginReply), NAMED(ZLoginBegin),
    NAMED(ZFortData), NAMED(ZPlayerData), NAMED(ZSquidState), NAMED(ZContentState), NAMED(ZSquidSmallState),
    NAMED(ZBuildRefused), NAMED(ZPathUpdate), NAMED(ZConsoleText), NAMED(ZCheatSwitches), NAMED(ZSquidMove),
    NAMED(ZCenterView), NAMED(ZIslandDrop), NAMED(ZConstructionProcessData), NAMED(ZSunAviaryProcessData),
    NAMED(ZBaseFlyerProcessData), NAMED(ZGunProcessData), NAMED(ZFireAnimProcessData), NAMED(ZRotateAnimProcessData),
    NAMED(ZAllianceMask), NAMED(ZBuildRequest), NAMED(ZPiecePlaced), NAMED(ZMoveUnit), NAMED(ZChat),
    NAMED(ZIgnored66), NAMED(ZVerifyFree), NAMED(ZVerifySid), NAMED(ZIgnored77), NAMED(ZCarrierPickUp),
    NAMED(ZCarrierDrop), NAMED(ZAscendIsland), NAMED(ZLeaveBattle), NAMED(ZDestroyPiece), NAMED(ZDestroyRequest),
    NAMED(ZIgnored85), NAMED(ZIgnored86), NAMED(ZIgnored87), NAMED(ZUpgradeRequest), NAMED(ZOwnerNotice),
    NAMED(ZGeyserMined), NAMED(ZBombNotice), NAMED(ZBombList), NAMED(ZCrabSteal), NAMED(ZDissolve),
    NAMED(ZDestroyList), NAMED(ZReconnect), NAMED(ZHeartbeat), NAMED(ZFormState), NAMED(ZLanQuery),
    NAMED(ZBattleOptions), NAMED(ZChalCommand), NAMED(ZBattleTechs), NAMED(ZDaisProcessData), NAMED(ZAltarRequest),
    NAMED(ZSendBucks), NAMED(ZPriestCommand), NAMED(ZReadyFlags), NAMED(ZDrawOffer), NAMED(ZTell),
    NAMED(ZChalBattleUpdate), NAMED(ZCreateArchipelago), NAMED(ZRainAviaryProcessData),
    NAMED(ZWindAviaryProcessData), NAMED(ZWhirligigFire), NAMED(ZMeltdownRequest), NAMED(ZAllianceRequest),
    NAMED(ZAllianceConfirm), NAMED(ZAllianceBreak), NAMED(ZCompressedState), NAMED(ZChalPlayerAddr),
    NAMED(ZMasterHandshake), NAMED(ZBombBlast), NAMED(ZSharedRegular), NAMED(ZMoneyTable),
    };
#undef NAMED
    std::map<int, const Listed*> spec;
    for (const Listed& l : listed)
        spec[l.type] = &l;
    std::map<int, const char*> byNumber;
    for (const auto& [type, name] : named) {
        SCOPED_TRACE(name);
        // emplace leaves an existing entry in place and returns false, so the message can still
        // name the type that took the number first.
        EXPECT_TRUE(byNumber.emplace(type, name).second) << "shares its number with " << byNumber[type];
        const ZacketTypeInfo* info = zacketTypeInfo(type);
        ASSERT_NE(info, nullptr);
        EXPECT_STREQ(info->name, name);
        auto it = spec.find(type);
        // A named type outside the list may only be one of the transport's own. Rows without a
        // name in the list are compared with the catalogue's name alone.
        if (it != spec.end()) {
            if (it->second->name) {
                EXPECT_STREQ(it->second->name, name);
            }
        } else {
            EXPECT_EQ(transportLengths.count(type), 1u);
        }
    }
    int count = 0;
    const ZacketTypeInfo* table = zacketCatalogue(&count);
    // Equal sizes, together with the lookup of each row below, make names and rows match one to
    // one.
    EXPECT_EQ(byNumber.size(), (size_t)count);
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(table[i].type);
        // This has to stop the test on failure: operator[] on a missing number would insert a null
        // name and hide the real fault behind a string mismatch.
        ASSERT_EQ(byNumber.count(table[i].type), 1u);
        EXPECT_STREQ(byNumber[table[i].type], table[i].name);
    }
    // The process data types, which the list above gives by number only.
    const std::pair<int, int> processData[] = {
        {ZConstructionProcessData, 55}, {ZSunAviaryProcessData, 56}, {ZBaseFlyerProcessData, 57},
        {ZGunProcessData, 58},          {ZFireAnimProcessData, 59},  {ZRotateAnimProcessData, 60},
        {ZDaisProcessData, 106},        {ZRainAviaryProcessData, 115}, {ZWindAviaryProcessData, 116},
    };
    // The only place that ties these nine names to fixed numbers. The catalogue comparison above
    // would not notice two of them swapped, because its rows are built from the same names.
    for (const auto& [named, number] : processData)
        EXPECT_EQ(named, number);
}

// Runs the real registration instead of the recording handlers, to see which types the program
// itself accepts.
TEST_F(CatalogueTest, StartUpRegistersEveryTypeAtVersionOne)
{
    // The tables are allocated first, then filled by the registration.
    allocZacketTables();
    registerZacketTypes();
    for (const Listed& l : listed) {
        SCOPED_TRACE(l.type);
        // Holds for the types without a handler as well: having a version does not mean that a
        // type is handled.
        EXPECT_EQ(zacketExpectedVersion(l.type), 1);
        EXPECT_EQ(zacketVersionFlags(l.type), 0);
    }
    for (int type : neverHandled)
        EXPECT_FALSE(hasZacketHandler(type)) << type;
    // A copy of a type this program never receives fails handler validation.
    std::vector<uint8_t> z = zacketOf(17, 12);
    // 12 is the listed length of type 17, so the length cannot be the cause of the refusal. The
    // trace text below confirms that the missing handler is.
    EXPECT_EQ(validateZacket(z.data(), z.size()), 0);
    EXPECT_NE(traced().find("Packet of type 17 failed handler validation\n"), std::string::npos);
}

// The process data records carry their layout's check with their handlers:
// once the modules' handlers are registered, a record whose length does not
// fit its field mask is dropped before its handler runs.
TEST_F(CatalogueTest, ProcessDataRecordsAreCheckedAgainstTheirMask)
{
    allocZacketTables();
    registerZacketTypes();
    // Seven of the nine process data types; construction and dais are not among them.
    const int records[] = {ZSunAviaryProcessData, ZBaseFlyerProcessData,  ZGunProcessData,
                           ZFireAnimProcessData,  ZRotateAnimProcessData, ZRainAviaryProcessData,
                           ZWindAviaryProcessData};
    for (int type : records) {
        SCOPED_TRACE(type);
        // Without a handler the zacket would be refused anyway, and the check of the mask would
        // not be shown to work.
        ASSERT_TRUE(hasZacketHandler(type));
        // Every field named by the mask, but no byte beyond the 9-byte header.
        std::vector<uint8_t> z = zacketOf(type, 9);
        // Byte 8 is the mask, the last byte of the header. zacketOf left it 0, which would name no
        // field at all.
        z[8] = 0xFF;
        EXPECT_EQ(validateZacket(z.data(), z.size()), 0);
        // Ties the refusal to the count check, since a return of 0 alone could have other causes.
        EXPECT_NE(traced().find("the counts of a type " + std::to_string(type) + " zacket do not fit its length 9"),
                  std::string::npos);
    }
}

// The lengths the modules that write these zackets use are the ones of the
// wire format's list above (not of the game's own length table).
TEST_F(CatalogueTest, WritersUseTheCatalogueLengths)
{
    // Holds the total length for F rows and the constant part for V rows, which is why the
    // variable types are compared separately below.
    std::map<int, int> base;
    for (const Listed& l : listed)
        base[l.type] = l.length;
    // The four types with PLAYER_PAIR_LENGTH share one layout length, so changing that constant
    // affects all of them.
    const std::pair<int, int> fixed[] = {
        {ZSquidState, SQUID_STATE_LENGTH},     {ZSquidSmallState, SQUID_SMALL_STATE_LENGTH},
        {ZContentState, CONTENT_STATE_LENGTH}, {ZFormState, DEPEND_STATE_LENGTH},
        {ZSharedRegular, SHARED_REGULAR_ZACKET_LENGTH},
        {ZDestroyPiece, DESTROY_PIECE_LENGTH}, {ZDestroyRequest, DESTROY_REQUEST_LENGTH},
        {ZCheatSwitches, CHEAT_SWITCHES_LENGTH}, {61, ALLIANCE_MASK_LENGTH},
        {111, PLAYER_PAIR_LENGTH}, {119, PLAYER_PAIR_LENGTH}, {120, PLAYER_PAIR_LENGTH}, {121, PLAYER_PAIR_LENGTH},
    };
    for (const auto& [type, length] : fixed) {
        // Looked up before base[type] is used, because operator[] would add a missing type with
        // length 0.
        ASSERT_EQ(base.count(type), 1u) << type;
        EXPECT_EQ(length, base[type]) << type;
    }
    // For these variable types the writer's constant is the part before the counted bytes: 24 for
    // a path update and 59 for type 43.
    EXPECT_EQ(base[ZPathUpdate], PATH_ZACKET_HEADER_LENGTH);
    EXPECT_EQ(base[43], PLAYER_DATA_FIXED_LENGTH);
    EXPECT_EQ(zacketLengths[ZConsoleText], ZACKET_VARIABLE);
}

// Sends each fixed type through a connected pair of links, so the check is tested where zackets
// arrive and not by calling validateZacket directly.
TEST_F(CatalogueTest, OneByteShortOrLongIsDroppedOnTheLink)
{
    handleEverything();
    Transceiver* client = nullptr;
    Transceiver* serverEnd = nullptr;
    zlocalPair(6520, 4096, &client, &serverEnd);
    int fixedTypes = 0;
    for (const Listed& l : listed) {
        if (l.kind != F)
            continue;
        ++fixedTypes;
        SCOPED_TRACE(l.type);
        // The right length comes last, which shows that the link still delivers after two drops.
        // ZHeartbeat, for example, is sent with 4, 6 and then 5 bytes.
        for (int length : {l.length - 1, l.length + 1, l.length}) {
            std::vector<uint8_t> z = zacketOf(l.type, length);
            // Trace and received zackets pile up over the whole test, so each round remembers
            // where they stood and looks only at what was added.
            size_t before = traced().size();
            size_t got = received().size();
            ASSERT_EQ(client->socket.send(z.data(), length, 1), length);
            // receive returns non-null for a dropped zacket too. Whether it was dropped shows only
            // in the recorded zackets and the trace.
            ASSERT_NE(serverEnd->receive(), nullptr);
            if (length == l.length) {
                ASSERT_EQ(received().size(), got + 1);
                EXPECT_EQ(received().back().bytes, z);
            } else {
                EXPECT_EQ(received().size(), got);
                // Compared as a whole and not searched: the drop must trace this one line and
                // nothing else.
                EXPECT_EQ(traced().substr(before),
                          "Packet of type " + std::to_string(l.type) + " failed length validation\n");
            }
        }
    }
    // Guards against rows that the loop skips by mistake. Adding or removing an F row means
    // changing this number.
    EXPECT_EQ(fixedTypes, 57);
    // The link stays open through all of it.
    EXPECT_TRUE(serverEnd->isOpen());
    // A zacket of wrong length costs the sender only that zacket, the connection is not ended for
    // it.
    EXPECT_TRUE(terminations().empty());
}

// Changes one count at a time and leaves the others 0, so a refusal can be traced to a single
// field.
TEST_F(CatalogueTest, EveryVariableLayoutRefusesCountsPastItsEnd)
{
    handleEverything();
    for (const Listed& l : listed) {
        if (l.kind != V)
            continue;
        SCOPED_TRACE(l.type);
        // Must come before the lines that use l.length, which is 0 for process data and too small
        // even for a header.
        if (l.counts.empty()) {
            // Process data: a header alone holds no record.
            std::vector<uint8_t> z = zacketOf(l.type, 5);
            EXPECT_EQ(validateZacket(z.data(), z.size()), 0);
            continue;
        }
        // All counts 0: exactly the constant part.
        std::vector<uint8_t> empty = zacketOf(l.type, l.length);
        EXPECT_EQ(validateZacket(empty.data(), empty.size()), 1);
        // One byte less than the constant part cuts into the fixed fields, which has to be refused
        // even though every count is 0.
        std::vector<uint8_t> cut = zacketOf(l.type, l.length - 1);
        EXPECT_EQ(validateZacket(cut.data(), cut.size()), 0);
        for (const Count& c : l.counts) {
            // Two elements fit exactly; a third points past the end.
            std::vector<uint8_t> z = zacketOf(l.type, l.length + 2 * c.element);
            // For ZYouHost, 15 bytes plus 2 elements of 71 make a zacket of 157 bytes. A count of
            // 2 uses exactly that, a count of 3 would need 228. The buffer is built anew for each
            // count field, so no value is left over from the one before.
            putCount(z.data(), c, 2);
            EXPECT_EQ(validateZacket(z.data(), z.size()), 1) << c.offset;
            putCount(z.data(), c, 3);
            size_t before = traced().size();
            EXPECT_EQ(validateZacket(z.data(), z.size()), 0) << c.offset;
            // The search starts at the position saved just before, so an error traced by an
            // earlier layout cannot satisfy it.
            EXPECT_NE(traced().find("ERROR in ", before), std::string::npos) << c.offset;
            // All ones: the largest unsigned count, or -1 for a signed one.
            putCount(z.data(), c, -1);
            // The negative case matters because -1 lowers the needed length and would pass a test
            // that only looks for counts that are too large. A single unsigned byte reads as 255
            // here.
            EXPECT_EQ(validateZacket(z.data(), z.size()), 0) << c.offset;
        }
    }
}

// Each listed layout fills exactly the constant part, and holds the count
// fields of the length formula where the formula puts them.
TEST_F(CatalogueTest, FieldLayoutsFillTheirLengths)
{
    // Counts the types that have a layout, because those without one are skipped and the test
    // could otherwise pass without checking anything.
    int withLayout = 0;
    for (const Listed& l : listed) {
        SCOPED_TRACE(l.type);
        ZacketField fields[40];
        int n = zacketFields(l.type, fields, 40);
        // fields has room for 40 entries and fields[n - 1] is read below, so a larger n must stop
        // the test here.
        ASSERT_LE(n, 40);
        if (n == 0)
            continue;
        ++withLayout;
        // Relies on the last field also being the one that ends furthest back. In ZPlayerData,
        // altarLevel is one byte at 58, which gives the listed 59.
        EXPECT_EQ(fields[n - 1].offset + fields[n - 1].width, l.length);
        for (const Count& c : l.counts) {
            bool found = false;
            for (int i = 0; i < n; ++i) {
                // Fields are matched by offset because the list gives its counts no names.
                if (fields[i].offset != c.offset)
                    continue;
                found = true;
                EXPECT_EQ(fields[i].width, c.width < 0 ? -c.width : c.width) << fields[i].name;
                // Signedness has to agree as well as width: the same two bytes of all ones are -1
                // in an ZF_I16 and 65535 in an ZF_U16. The count of ZPathUpdate at 13 is listed
                // with width -2 and so has to be a signed field.
                bool isSigned = fields[i].kind == ZF_I8 || fields[i].kind == ZF_I16 || fields[i].kind == ZF_I32;
                EXPECT_EQ(isSigned, c.width < 0) << fields[i].name;
            }
            EXPECT_TRUE(found) << "count at " << c.offset;
        }
    }
    // A lower bound, so new layouts can be added without touching it.
    EXPECT_GE(withLayout, 75);
    ZacketField ping[8];
    // ZClockPing is not in the list, so its layout is checked separately.
    ASSERT_EQ(zacketFields(ZClockPing, ping, 8), 4);
    EXPECT_EQ(ping[3].offset + ping[3].width, 32);
}

// Fields as the Parts that own the bodies give them.
TEST_F(CatalogueTest, FieldsSitWhereTheirBodiesPutThem)
{
    // One field looked up by name, with the offset counted from the start of the zacket. The types
    // are plain numbers, so a wrong type constant cannot make the table agree with itself.
    struct Case {
        int type;
        const char* name;
        int offset;
        ZacketFieldKind kind;
    };
    const Case cases[] = {
        {44, "hitPoints", 19, ZF_I16},      {44, "displayFlags", 23, ZF_U8},  {62, "canon", 13, ZF_U16},
        {63, "canon", 13, ZF_U8},           {63, "startTime", 18, ZF_F64},    {40, "captureSeconds", 10, ZF_F64},
        {126, "lastValue", 20, ZF_F32},     {126, "nextTime", 8, ZF_F64},     {125, "endTime", 8, ZF_F64},
        {88, "time", 8, ZF_F64},            {48, "startTime", 17, ZF_I32},    {48, "sideIndex", 23, ZF_U8},
        {43, "altarLevel", 58, ZF_U8},      {43, "playerId", 50, ZF_U8},      {28, "nameLen", 45, ZF_U8},
        {32, "extra", 49, ZF_U32},          {32, "x", 39, ZF_F32},            {38, "viewX", 7, ZF_U8},
        {38, "viewY", 8, ZF_U8},            {5, "serverTime", 16, ZF_F64},    {81, "remove", 7, ZF_U8},
        {117, "sid", 14, ZF_U16},           {123, "addrLen", 9, ZF_I8},       {108, "amount", 7, ZF_I32},
        {41, "geyserBudget", 30, ZF_I32},   {15, "userCount", 16, ZF_I32},    {26, "battleKey", 10, ZF_I32},
        {65, "sender", 6, ZF_U32},          {101, "watchedSid", 11, ZF_U16},  {64, "sacrifice", 14, ZF_U32},
        {53, "owner", 16, ZF_U32},          {124, "seat", 24, ZF_I32},        {113, "value", 5, ZF_U32},
        {51, "frame", 14, ZF_U8},
    };
    for (const Case& c : cases) {
        ZacketField f;
        // f has no initial value and is only meaningful after a successful lookup, so a failure
        // has to end the test before it is read.
        ASSERT_TRUE(zacketField(c.type, c.name, &f)) << c.type << " " << c.name;
        EXPECT_EQ(f.offset, c.offset) << c.type << " " << c.name;
        EXPECT_EQ(f.kind, c.kind) << c.type << " " << c.name;
    }
    // The squid move's last three bytes are written as 0 and never read.
    ZacketField pad;
    // The three bytes at 15 to 17 complete the 18 bytes of a ZSquidMove.
    ASSERT_TRUE(zacketField(51, "unused", &pad));
    EXPECT_EQ(pad.offset, 15);
    EXPECT_EQ(pad.width, 3);
    // A lookup must fail for a name that the layout does not have, and for type 56, whose mask
    // byte is not offered as a named field.
    EXPECT_FALSE(zacketField(44, "nothing", &pad));
    EXPECT_FALSE(zacketField(56, "mask", &pad));
}

// A float of any listed layout that is no number drops the zacket.
TEST_F(CatalogueTest, FloatsThatAreNoNumberAreDropped)
{
    // The recording handlers are needed so that validation gets as far as the floats; otherwise
    // the control value of 1.5 would be refused as well.
    handleEverything();
    registerZacketHandler(ZClockPing, 1, &record, &clockPingCheckForTest);
    int floats = 0;
    // Goes by type number and not by the list, so that ZClockPing is included.
    for (int type = 1; type <= maxZacketType; ++type) {
        ZacketField fields[40];
        int n = zacketFields(type, fields, 40);
        for (int i = 0; i < n; ++i) {
            if (fields[i].kind != ZF_F32 && fields[i].kind != ZF_F64)
                continue;
            ++floats;
            SCOPED_TRACE(std::to_string(type) + " " + fields[i].name);
            // A variable type is built with just its constant part, which ends where its last
            // field ends. Its counts are 0, so that length is valid.
            int length = zacketLengths[type] != ZACKET_VARIABLE ? zacketLengths[type]
                                                                : fields[n - 1].offset + fields[n - 1].width;
            std::vector<uint8_t> z = zacketOf(type, length);
            uint8_t* at = z.data() + fields[i].offset;
            // The control: with an ordinary number in the field the zacket is accepted, so the
            // refusals below can only come from the value put there. The other floats stay 0.
            if (fields[i].kind == ZF_F32)
                putFloat(at, 1.5f);
            else
                put64(at, 0x3FF8000000000000ull);  // 1.5
            EXPECT_EQ(validateZacket(z.data(), z.size()), 1);
            // Bit patterns of a double: not-a-number, plus infinity and minus infinity.
            for (uint64_t bad : {0x7FF8000000000000ull, 0x7FF0000000000000ull, 0xFFF0000000000000ull}) {
                // Chooses the float pattern of the same kind. The upper half of the double cannot
                // be used as it is: 0x7FF00000 from plus infinity would be a not-a-number as a
                // float, and infinity would go untested. Minus infinity, 0xFFF0000000000000, fails
                // the first comparison, has bit 63 set and so becomes 0xFF800000.
                if (fields[i].kind == ZF_F32)
                    put32(at, (uint32_t)(bad >> 32) == 0x7FF80000u ? 0x7FC00000u
                              : (bad >> 63)                         ? 0xFF800000u
                                                                    : 0x7F800000u);
                else
                    put64(at, bad);
                size_t before = traced().size();
                EXPECT_EQ(validateZacket(z.data(), z.size()), 0);
                EXPECT_NE(traced().find("ERROR in ", before), std::string::npos);
            }
        }
    }
    // Fails if the layouts stop reporting their float fields, in which case the loop above would
    // check nothing.
    EXPECT_GE(floats, 20);
}

}  // namespace
