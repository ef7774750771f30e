/*
 * Checks a byte stream with one cursor, pos, for reading and writing, and end as the limit of what
 * was written; the tests set pos back to 0 to read their own bytes. Failed operations raise
 * assertions, which the fixture catches through assertDialogHook and stores as bare expressions.
 * MarkStream adds length-prefixed blocks on top.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/memstream.h"
#include "shell/trace.h"

namespace {

std::vector<std::string>& asserts()
{
    // The list is static inside a function so that the hook, a lambda without captures, can reach
    // it.
    static std::vector<std::string> list;
    return list;
}

class MemStreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        asserts().clear();
        assertDialogHook = [](const char*, const char*, const char* report) {
            std::string r = report ? report : "";
            size_t end = r.find("' in file");
            // Keeps only the expression between the quotes: for a report starting "'pos<=end' in
            // file", the closing quote is at 9 and the 8 characters from 1 are taken. A report of
            // another form is kept whole.
            asserts().push_back(r.size() > 1 && end != std::string::npos ? r.substr(1, end - 1) : r);
        };
    }
    void TearDown() override { assertDialogHook = nullptr; }
};

TEST_F(MemStreamTest, ValuesAreLittleEndianAndUnaligned)
{
    MemStream s(32);
    s.writeU8(0xab);
    s.writeI16(-2);
    s.writeU32(0x11223344);
    s.writeF32(1.5f);
    s.writeString("abc");
    // A string is a 16-bit length and its characters, without a terminator. The float starts at
    // offset 7, so values are not padded to their alignment.
    const uint8_t expect[] = {0xab, 0xfe, 0xff, 0x44, 0x33, 0x22, 0x11, 0x00, 0x00, 0xc0, 0x3f, 3, 0, 'a', 'b', 'c'};
    ASSERT_EQ(s.end, (int)sizeof expect);
    EXPECT_EQ(0, memcmp(s.buf, expect, sizeof expect));

    s.pos = 0;
    EXPECT_EQ(s.readU8(), 0xab);
    EXPECT_EQ(s.readI16(), -2);
    EXPECT_EQ(s.readU32(), 0x11223344u);
    EXPECT_EQ(s.readF32(), 1.5f);
    char name[8];
    s.readString(name, sizeof name);
    EXPECT_STREQ(name, "abc");
    EXPECT_FALSE(s.overrun);
    EXPECT_TRUE(asserts().empty());
}

TEST_F(MemStreamTest, PokeLeavesTheCursorAndWriteRaisesEnd)
{
    MemStream s(8);
    s.writeU32(0);
    s.pos = 1;
    // The cursor goes from 1 to 2, still below end, so end stays 4; it rises only when a write
    // passes it.
    s.writeU8(7);
    EXPECT_EQ(s.end, 4);
    s.poke("\x09", 1);
    EXPECT_EQ(s.pos, 2);
    EXPECT_EQ(s.buf[2], 9);
}

TEST_F(MemStreamTest, AWriteThatDoesNotFitIsRefused)
{
    MemStream s(3);
    s.writeU32(0x01020304);
    // The write is refused whole: no part of the value is stored and neither position moves.
    EXPECT_EQ(s.pos, 0);
    EXPECT_EQ(s.end, 0);
    ASSERT_EQ(asserts().size(), 1u);
    EXPECT_EQ(asserts()[0], "pos+length <= alloc");
}

TEST_F(MemStreamTest, ReserveGrowsTheBufferAndKeepsItsBytes)
{
    MemStream s(4);
    s.write("abcd", 4);
    ASSERT_TRUE(s.reserve(1000));
    // Reserve asks for room beyond the 4 bytes already written, not for a total size.
    EXPECT_GE(s.alloc, 1004);
    EXPECT_EQ(std::string((char*)s.buf, 4), "abcd");
    s.write(std::string(1000, 'x').data(), 1000);
    EXPECT_EQ(s.end, 1004);
    EXPECT_TRUE(s.reserve(0));
    EXPECT_FALSE(s.reserve(-1));
    EXPECT_FALSE(s.reserve(1 << 30));  // past the 1 GiB bound: refused, nothing changes
    EXPECT_EQ(s.end, 1004);
    // Refused reservations raise no assertion, so the return value is the only sign.
    EXPECT_TRUE(asserts().empty());
}

TEST_F(MemStreamTest, ReadsStopAtTheEnd)
{
    MemStream s(16);
    s.writeU16(0x0102);
    s.pos = 0;
    EXPECT_EQ(s.readU32(), 0x0102u);  // the missing bytes read as 0, not as stale buffer bytes
    EXPECT_TRUE(s.overrun);
    EXPECT_EQ(s.pos, s.end);
    ASSERT_EQ(asserts().size(), 1u);
    EXPECT_EQ(asserts()[0], "pos<=end");
}

TEST_F(MemStreamTest, ATextLongerThanItsBufferIsCutAndSkipped)
{
    MemStream s(32);
    s.writeString("abcdefgh");
    s.writeU8(42);
    s.pos = 0;
    char out[4];
    s.readString(out, sizeof out);
    EXPECT_STREQ(out, "abc");
    // Reading 42 proves that the cursor skipped the five characters that did not fit.
    EXPECT_EQ(s.readU8(), 42);
    s.pos = 0;
    s.writeI16(100);  // claims more than the stream holds
    s.pos = 0;
    char big[200];
    s.readString(big, sizeof big);
    EXPECT_TRUE(s.overrun);
    // After the length field the stream holds 9 bytes, eight letters and the 42, so no more than
    // that may be copied.
    EXPECT_LE(strlen(big), 9u);
}

TEST_F(MemStreamTest, MarksHoldTheBlockLengthPlusTwo)
{
    MarkStream s(32);
    s.beginMarkWrite();
    // Beginning a block closes the one before it. The first is empty, so its mark is 2, the size
    // of the mark itself; "hello" gives 5 + 2 = 7.
    s.beginMarkWrite();
    s.write("hello", 5);
    s.beginMarkWrite();
    s.closeMark();
    const uint8_t expect[] = {2, 0, 7, 0, 'h', 'e', 'l', 'l', 'o', 2, 0};
    ASSERT_EQ(s.end, (int)sizeof expect);
    EXPECT_EQ(0, memcmp(s.buf, expect, sizeof expect));

    s.pos = 0;
    // Forgets the last written block, so that reading starts with no mark open.
    s.mark = -1;
    s.beginMarkRead();
    EXPECT_EQ(s.getMark(), 2);
    s.verifyMark();
    s.beginMarkRead();
    EXPECT_EQ(s.getMark(), 7);
    // Skipping one byte too few puts pos 6 past the mark, while the mark says 7.
    s.skip(4);
    s.verifyMark();
    ASSERT_EQ(asserts().size(), 1u);
    EXPECT_EQ(asserts()[0], "getMark() == pos-mark");
}

TEST_F(MemStreamTest, GetMarkWithoutAMarkAsserts)
{
    MarkStream s(4);
    EXPECT_EQ(s.getMark(), 0);
    ASSERT_EQ(asserts().size(), 1u);
    EXPECT_EQ(asserts()[0], "mark != -1");
}

}  // namespace
