/*
 * Exercises the zacket layer bottom up: length table and catalogue, header and copy, validation,
 * the length computed for sending, and handler registration. The two lists below are an
 * independent record of the types, so a change to the tables must be matched here. Zackets are
 * built as raw bytes, a header followed by counts written at fixed offsets, and then handed to the
 * validating or copying call. Handlers, checks and the trace text are state outside the tests, so
 * some cases depend on what was registered or traced before them.
 */
#include <gtest/gtest.h>

#include <map>

#include "game/zacketHandlers.h"
#include "netFixture.h"

namespace {

class ZacketTest : public NetTest {};

// The fixed lengths of the catalogue, as the wire format lists them.
const std::map<int, int> fixedLengths = {
    {16, 8},   {17, 12},  {18, 12},  {23, 14},  {27, 38},  {29, 13},  {30, 14},  {31, 12},  {34, 17},
    {35, 20},  {36, 5},   {37, 8},   {40, 18},  {41, 34},  {44, 24},  {45, 18},  {46, 8},   {47, 15},
    {50, 32},  {51, 18},  {52, 12},  {53, 20},  {61, 9},   {62, 25},  {64, 18},  {66, 12},  {74, 7},
    {75, 6},   {77, 10},  {79, 9},   {80, 8},   {81, 8},   {82, 5},   {83, 6},   {84, 8},   {88, 16},
    {90, 5},   {91, 6},   {92, 6},   {96, 8},   {97, 11},  {99, 8},   {100, 5},  {101, 13}, {102, 12},
    {104, 5},  {107, 10}, {108, 11}, {109, 6},  {110, 8},  {111, 6},  {118, 6},  {119, 6},  {120, 6},
    {121, 6},  {124, 28}, {126, 28}, {1, 4},    {2, 4},
};
// Types whose length follows from counts in their body. With the 59 fixed entries above, these 42
// make up the 101 types of the catalogue.
const int variableTypes[] = {4,  5,  11, 12, 15, 22, 26,  28,  32,  33,  38,  39,  42,  43,  48,  49,  55,
                             56, 57, 58, 59, 60, 63, 65,  85,  86,  87,  95,  98,  103, 105, 106, 112, 113,
                             114, 115, 116, 117, 122, 123, 125, 129};

TEST_F(ZacketTest, LengthTableMatchesTheCatalogue)
{
    // Walks every number up to the maximum, so numbers in neither list, such as 0 or 7, must also
    // read ZACKET_VARIABLE. That value alone therefore doesn't prove that a type exists.
    for (int type = 0; type <= maxZacketType; ++type) {
        auto it = fixedLengths.find(type);
        if (it != fixedLengths.end())
            EXPECT_EQ(zacketLengths[type], it->second) << type;
        else
            EXPECT_EQ(zacketLengths[type], ZACKET_VARIABLE) << type;
    }
    int count = 0;
    zacketCatalogue(&count);
    // 88 classes, 9 process-data types and the four transport types.
    EXPECT_EQ(count, 88 + 9 + 4);
    // Ties both lists to the catalogue: a type added there but not here breaks the sum even if its
    // length entry is right.
    EXPECT_EQ(count, (int)fixedLengths.size() + (int)(sizeof variableTypes / sizeof variableTypes[0]));
    for (int type : variableTypes)
        EXPECT_NE(zacketTypeInfo(type), nullptr) << type;
    EXPECT_STREQ(zacketTypeName(112), "ZTell");
}

TEST_F(ZacketTest, HeaderAndCopy)
{
    uint8_t z[16];
    // Length 0 is raised to the 4 bytes of the header, 0x85 loses its top bit to become 0x05, and
    // the fill size of 16 sets the bytes up to z[15] to 0xFF.
    Zacket::initHeader(40, 0, 0x85, 16, z);
    EXPECT_EQ(Zacket::length(z), 4);
    EXPECT_EQ(z[0], 0x05);
    EXPECT_EQ(z[15], 0xFF);
    Zacket::initHeader(FIXED_TYPE, 12, 1, 0, z);
    // Ten bytes of room can't hold the 12-byte zacket, so the copy is refused rather than cut
    // short.
    EXPECT_EQ(copyZacket(z, 10, z + 4), nullptr);
    // Without a destination the copy is allocated, and the caller owns it and must free it with
    // delete[].
    uint8_t* copy = copyZacket(z, 0, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(memcmp(copy, z, 12), 0);
    delete[] copy;
}

TEST_F(ZacketTest, ValidationDropsWithItsLine)
{
    struct Case {
        int type, length;
        int valid;
        const char* line;
    };
    // Each row names the first check expected to fail. Type 17 has its correct length of 12, so
    // only the lack of a handler can reject it, while type 66 gets past that check and fails for
    // being 13 bytes instead of 12.
    const Case cases[] = {
        {0, 4, 0, "Packet of type 0 failed type validation\n"},
        {130, 4, 0, "Packet of type 130 failed type validation\n"},
        {7, 4, 1, nullptr},
        {17, 12, 0, "Packet of type 17 failed handler validation\n"},
        {104, 5, 0, "Packet of type 104 failed handler validation\n"},
        {13, 4, 0, "Packet of type 13 failed handler validation\n"},
        {FIXED_TYPE, FIXED_LENGTH + 1, 0, "Packet of type 66 failed length validation\n"},
        {FIXED_TYPE, FIXED_LENGTH, 1, nullptr},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> z((size_t)c.length, 0);
        Zacket::initHeader(c.type, c.length, 1, 0, z.data());
        // The trace accumulates across rows, so only the text added after this point is compared.
        size_t before = traced().size();
        EXPECT_EQ(validateZacket(z.data(), z.size()), c.valid) << c.type;
        if (c.line) {
            EXPECT_EQ(traced().substr(before), c.line) << c.type;
        }
    }
}

TEST_F(ZacketTest, VariableLayoutsAreCheckedAgainstTheirCounts)
{
    // Count 20 in a 28-byte zacket fits; a count that claims more, a
    // negative one, or a zacket too short for its fixed part does not.
    EXPECT_EQ(validateZacket(variableZacket(20).data(), 28), 1);
    std::vector<uint8_t> claimsMore = variableZacket(20);
    // The count sits at offset 4 after the header, and the data starts at 8: 20 gives 8 + 20 = 28,
    // while 21 would need 29 bytes.
    put32(claimsMore.data() + 4, 21);
    EXPECT_EQ(validateZacket(claimsMore.data(), claimsMore.size()), 0);
    std::vector<uint8_t> negative = variableZacket(20);
    // Read as signed this is -16, which would bring the computed size below the fixed part.
    put32(negative.data() + 4, 0xFFFFFFF0u);
    EXPECT_EQ(validateZacket(negative.data(), negative.size()), 0);
    // Six bytes end in the middle of the count, which occupies bytes 4 to 7.
    std::vector<uint8_t> cut(6, 0);
    Zacket::initHeader(VARIABLE_TYPE, 6, 1, 0, cut.data());
    EXPECT_EQ(validateZacket(cut.data(), cut.size()), 0);
    EXPECT_NE(traced().find("ERROR in validateZacket"), std::string::npos);

    // Several counts of different widths: ZChat is 15 + nameLen (i16 at 10)
    // + bufferLen (i16 at 12) + 4 x addrLen (u8 at 14).
    registerZacketHandler(65, 1, &record);
    std::vector<uint8_t> chat(15 + 3 + 5 + 8, 0);
    Zacket::initHeader(65, (int)chat.size(), 1, 0, chat.data());
    put16(chat.data() + 10, 3);
    put16(chat.data() + 12, 5);
    // 15 + 3 + 5 + 4 x 2 = 31, exactly the buffer's size; the 3 tried next would need 35.
    chat[14] = 2;
    EXPECT_EQ(validateZacket(chat.data(), chat.size()), 1);
    chat[14] = 3;
    EXPECT_EQ(validateZacket(chat.data(), chat.size()), 0);

    // A variable type whose handler came without any check is never passed.
    setZacketCheck(VARIABLE_TYPE, nullptr);
    EXPECT_EQ(validateZacket(variableZacket(20).data(), 28), 0);
}

TEST_F(ZacketTest, PrepareStoresTheLengthAndRefusesAnUnsetCount)
{
    std::vector<uint8_t> z = variableZacket(10);
    Zacket::setLength(z.data(), 4);  // the sender left the length to the prepare step
    // The length is worked out from the count, 8 + 10 = 18, and not from the 4 in the header. The
    // copy below must carry the 18 too.
    EXPECT_EQ(outgoingZacketLength(z.data()), 18);
    uint8_t* copy = copyZacket(z.data(), 0, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Zacket::length(copy), 18);
    delete[] copy;

    uint8_t unset[64];
    // The 0xFF fill makes a count nobody has set read as -1, so a forgotten count yields length 0
    // and no copy.
    Zacket::initHeader(VARIABLE_TYPE, 0, 1, sizeof unset, unset);
    EXPECT_EQ(outgoingZacketLength(unset), 0);
    EXPECT_EQ(copyZacket(unset, 0, nullptr), nullptr);
}

TEST_F(ZacketTest, RegistrationTakesEitherHandlerForm)
{
    // A type holds one handler form at a time: registering the three-argument form leaves the link
    // form null, and the reverse holds below.
    registerZacketHandler(FIXED_TYPE, 1, [](int, const uint8_t*, size_t) {});
    EXPECT_NE(zacketHandler(FIXED_TYPE), nullptr);
    EXPECT_EQ(zacketLinkHandler(FIXED_TYPE), nullptr);
    registerZacketHandler(FIXED_TYPE, 1, &record);
    EXPECT_EQ(zacketHandler(FIXED_TYPE), nullptr);
    EXPECT_NE(zacketLinkHandler(FIXED_TYPE), nullptr);
    EXPECT_TRUE(zacketAllowedBeforeLogin(39));
    EXPECT_TRUE(zacketAllowedBeforeLogin(99));
    EXPECT_FALSE(zacketAllowedBeforeLogin(43));
    // The program's own start-up registrations install the modules' handlers.
    allocZacketTables();
    registerZacketTypes();
    EXPECT_TRUE(hasZacketHandler(48));
    EXPECT_TRUE(hasZacketHandler(49));
    EXPECT_TRUE(hasZacketHandler(126));
    EXPECT_TRUE(hasZacketHandler(57));
    EXPECT_NE(zacketCheck(57), nullptr);
}

}  // namespace
