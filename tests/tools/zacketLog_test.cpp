// The zacket log decoder over a small log written here byte by byte: every
// record is named and its fields decoded by the catalogue's layout, and a
// record that does not match its layout is reported while the listing goes
// on.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/net/peerProcess.h"

namespace {

// A zacket built from its type, its total length and the body bytes after
// the header (version 1).
struct Bytes {
    std::vector<uint8_t> b;
    Bytes& u8(unsigned v)
    {
        b.push_back((uint8_t)v);
        return *this;
    }
    Bytes& u16(unsigned v) { return u8(v & 0xFF).u8((v >> 8) & 0xFF); }
    Bytes& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    Bytes& f32(float v)
    {
        uint32_t bits;
        memcpy(&bits, &v, 4);
        return u32(bits);
    }
    Bytes& f64(double v)
    {
        uint64_t bits;
        memcpy(&bits, &v, 8);
        return u32((uint32_t)bits).u32((uint32_t)(bits >> 32));
    }
    Bytes& text(const char* s, size_t width)
    {
        for (size_t i = 0; i < width; ++i)
            u8(i < strlen(s) ? (uint8_t)s[i] : 0);
        return *this;
    }
};

std::vector<uint8_t> zacket(int type, const Bytes& body, int length = -1)
{
    if (length < 0)
        length = 4 + (int)body.b.size();
    std::vector<uint8_t> z = {1, (uint8_t)type, (uint8_t)(length & 0xFF), (uint8_t)(length >> 8)};
    z.insert(z.end(), body.b.begin(), body.b.end());
    return z;
}

// One record: direction, frame time, frame number, four address bytes and
// the link id, then the zacket.
std::vector<uint8_t> record(int sent, int link, const std::vector<uint8_t>& z)
{
    Bytes r;
    r.u8(sent).f64(12.5).u32(300).u32(0x0100007F).u32((uint32_t)link);
    r.b.insert(r.b.end(), z.begin(), z.end());
    return r.b;
}

class ZacketLogDecoder : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* base = getenv("QM_TEST_TMP");
        std::string dir = base ? base : "/tmp";
        mkdir(dir.c_str(), 0700);
        path = dir + "/decoder_" + std::to_string(getpid()) + ".dat";
    }
    void TearDown() override { remove(path.c_str()); }
    void write(const std::vector<std::vector<uint8_t>>& records)
    {
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        for (const auto& r : records)
            fwrite(r.data(), 1, r.size(), f);
        fclose(f);
    }
    int decode(std::vector<std::string>& lines)
    {
        PeerProcess decoder;
        if (!decoder.start({QM_ZACKETLOG, path}))
            return -2;
        std::string line;
        while (decoder.readLine(line))
            lines.push_back(line);
        return decoder.stop();
    }
    std::string path;
};

TEST_F(ZacketLogDecoder, NamesEveryRecordAndDecodesItsFieldsByTheLayout)
{
    struct Case {
        std::vector<uint8_t> record;
        const char* line;
    };
    const Case cases[] = {
        // Fixed 12: u32 subscriber id, u32 flag word.
        {record(1, 11, zacket(31, Bytes().u32(4242).u32(18))),
         "1 sent link 11 type 31 ZChalPlayerFlags length 12: subId=4242 flags=18"},
        // Fixed 18: u16 major, u16 minor, u8 player id, u8 accepted, f64.
        {record(0, 9, zacket(40, Bytes().u16(1).u16(2).u8(3).u8(1).f64(2.5))),
         "2 received link 9 type 40 ZLoginReply length 18: major=1 minor=2 playerId=3 accepted=1 "
         "captureSeconds=2.5"},
        // Fixed 38: i32 battle key, 30 bytes of address text.
        {record(0, -3, zacket(27, Bytes().u32((uint32_t)-7).text("127.0.0.1:7600", 30))),
         "3 received link -3 type 27 ZJoinServer length 38: battleKey=-7 address=\"127.0.0.1:7600\""},
        // Variable: u8 room, u16 option byte count, then the bytes.
        {record(1, 11, zacket(103, Bytes().u8(2).u16(3).u8(0xAA).u8(0xBB).u8(0xCC))),
         "4 sent link 11 type 103 ZBattleOptions length 10: bId=2 dataLen=3 +3 bytes"},
        // Fixed 18: u16 sid, f32 x, f32 y, u32 sacrifice flag.
        {record(1, 9, zacket(64, Bytes().u16(77).f32(-1.5f).f32(40.25f).u32(0))),
         "5 sent link 9 type 64 ZMoveUnit length 18: sid=77 x=-1.5 y=40.25 sacrifice=0"},
    };
    std::vector<std::vector<uint8_t>> records;
    for (const Case& c : cases)
        records.push_back(c.record);
    ASSERT_NO_FATAL_FAILURE(write(records));
    std::vector<std::string> lines;
    EXPECT_EQ(decode(lines), 0);
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i], cases[i].line);
}

TEST_F(ZacketLogDecoder, ReportsRecordsThatDoNotMatchTheirLayoutAndGoesOn)
{
    struct Case {
        std::vector<uint8_t> record;
        const char* error;  // the end of the error line, or null for none
    };
    const Case cases[] = {
        {record(1, 11, zacket(31, Bytes().u32(1).u16(0))), "(ZChalPlayerFlags) is 10 bytes long, its layout 12"},
        {record(1, 11, zacket(31, Bytes().u32(1).u32(2))), nullptr},
        {record(0, 11, zacket(103, Bytes().u8(2).u16(5).u8(1).u8(2).u8(3))),
         "(ZBattleOptions) has counts that do not add up to its length 10"},
        {record(0, 11, zacket(103, Bytes().u8(2))), "(ZBattleOptions) is 5 bytes long, shorter than its layout's 7"},
        {record(0, 9, zacket(3, Bytes().u32(0))), "(-) has type 3, which the catalogue does not list"},
        {record(0, 9, zacket(64, Bytes().u16(77).f32(NAN).f32(1.0f).u32(0))),
         "(ZMoveUnit) has field x that is not a number"},
        {record(0, 9, zacket(64, Bytes().u16(77).f32(2.0f).f32(1.0f).u32(0))), nullptr},
    };
    std::vector<std::vector<uint8_t>> records;
    for (const Case& c : cases)
        records.push_back(c.record);
    ASSERT_NO_FATAL_FAILURE(write(records));
    std::vector<std::string> lines;
    EXPECT_EQ(decode(lines), 1);
    size_t at = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE("record " + std::to_string(i + 1));
        ASSERT_LT(at, lines.size());
        EXPECT_EQ(lines[at].rfind(std::to_string(i + 1) + " ", 0), 0u) << lines[at];
        ++at;
        if (cases[i].error) {
            ASSERT_LT(at, lines.size());
            std::string expected = "ERROR in zacketlog: record " + std::to_string(i + 1) + " at byte ";
            EXPECT_EQ(lines[at].rfind(expected, 0), 0u) << lines[at];
            std::string end = cases[i].error;
            EXPECT_TRUE(lines[at].size() >= end.size() &&
                        lines[at].compare(lines[at].size() - end.size(), end.size(), end) == 0)
                << lines[at];
            ++at;
        }
    }
    EXPECT_EQ(at, lines.size());
    // A record cut short ends the listing there.
    records.push_back(std::vector<uint8_t>(10, 0));
    records.push_back(record(1, 11, zacket(31, Bytes().u32(1).u32(2))));
    ASSERT_NO_FATAL_FAILURE(write(records));
    lines.clear();
    EXPECT_EQ(decode(lines), 1);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("ERROR in zacketlog: record 8 at byte", 0), 0u) << lines.back();
    EXPECT_NE(lines.back().find("cut short"), std::string::npos) << lines.back();
}

}  // namespace
