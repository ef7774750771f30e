/*
 * Checks file lookup across two base directories and their pack archives, then the string list
 * that loads and saves text through a base path. The finder tests write loose files, build
 * archives in memory, register them and collect the matches. Base paths and registered archives
 * outlast a test, so the tests that set them clear them again.
 */
#include <gtest/gtest.h>

#include "shell/BaseFile.h"
#include "shell/StringList.h"
#include "shell/exceptions.h"
#include "shell/filefinder.h"
#include "tests/shell/fileTestUtil.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Stores v low byte first; s must already hold at + 4 bytes, since indexing does not grow it.
void put32(std::string& s, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        s[at + i] = (char)(v >> (8 * i));
}

// A pack archive holding the named members with one byte of data each.
std::string archiveOf(const std::vector<std::string>& names)
{
    // The archive is a 44-byte header, the data, a table of 4-byte record offsets, then the record
    // block. For \d\B.type and \d\e.type the table starts at 46 and the block at 54; each record
    // takes 8 + 9 + 1 = 18 bytes, so the table holds 0 and 18.
    std::string out(44, '\0');
    memcpy(&out[0], "BAFF v0.2\x1a", 10);
    std::string data, block, table;
    for (const std::string& n : names) {
        std::string rec(8, '\0'), w(4, '\0');
        // Both offsets are read before block and data grow, so they mark this member's start
        // within its own area.
        put32(w, 0, (uint32_t)block.size());
        table += w;
        put32(rec, 0, (uint32_t)data.size());
        put32(rec, 4, 1);
        block += rec + n + '\0';
        data += 'x';
    }
    put32(out, 20, (uint32_t)names.size());
    put32(out, 28, 44 + (uint32_t)data.size());
    put32(out, 32, 44 + (uint32_t)(data.size() + table.size()));
    put32(out, 36, (uint32_t)block.size());
    put32(out, 40, 44);
    return out + data + table + block;
}

std::vector<std::string> allNames(FileFinder& f, const char* pattern)
{
    std::vector<std::string> names;
    if (f.find(pattern))
        do
            names.push_back(f.current());
        while (f.next());
    EXPECT_EQ(f.current(), nullptr);
    return names;
}

struct Finder : ::testing::Test {
    TestDir t;
    void SetUp() override
    {
        clearPackArchives();
        t.mkdirs("one/d");
        t.mkdirs("two/d");
        setBasePath1((t / "one").c_str());
        setBasePath2((t / "two").c_str());
    }
    void TearDown() override
    {
        clearPackArchives();
        setBasePath1("");
        setBasePath2("");
    }
};

}  // namespace

// Names compare without case, so a.type, A.TYPE and the archived a.type count once. b.type keeps
// the spelling of the first archive, and the pattern leaves out skip.cfg and x.col.
TEST_F(Finder, LooseThenArchivesEachNameOnce)
{
    t.write("one/d/a.type", "");
    t.write("one/d/skip.cfg", "");
    t.write("two/d/c.type", "");
    t.write("two/d/A.TYPE", "");
    t.write("one1.barc", archiveOf({"\\d\\a.type", "\\d\\b.type", "\\d\\x.col"}));
    t.write("two2.barc", archiveOf({"\\d\\B.type", "\\d\\e.type"}));
    ASSERT_EQ(registerPackArchive(1, (t / "one1.barc").c_str()), 1);
    ASSERT_EQ(registerPackArchive(2, (t / "two2.barc").c_str()), 1);
    FileFinder f;
    std::vector<std::string> names = allNames(f, "d\\*.type");
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[0], "\\d\\a.type");
    EXPECT_EQ(names[1], "\\d\\b.type");
    EXPECT_EQ(names[2], "\\d\\c.type");
    EXPECT_EQ(names[3], "\\d\\e.type");
    EXPECT_EQ(f.find("d\\*.none"), 0);
    EXPECT_EQ(f.next(), 0);
}

// The subdirectory must not be listed although *.* fits its name, and results have backslashes
// even for a pattern with a slash.
TEST_F(Finder, SameBaseTwiceIsSearchedOnce)
{
    setBasePath2((t / "one").c_str());
    t.write("one/d/a.type", "");
    t.mkdirs("one/d/sub");
    FileFinder f;
    EXPECT_EQ(allNames(f, "d/*.*"), (std::vector<std::string>{"\\d\\a.type"}));
}

TEST(StringListTest, LoadSaveUniqueAndFind)
{
    TestDir t;
    setBasePath1(t.path.c_str());
    t.write("l.txt", "alpha\r\nbeta\nalpha\n\ngamma");
    StringList plain(0);
    plain.load("l.txt");
    ASSERT_EQ(plain.count(), 5);   // the bare line feed is a line too
    EXPECT_STREQ(plain[0], "alpha\r\n");
    EXPECT_STREQ(plain[3], "\n");
    EXPECT_STREQ(plain[4], "gamma");

    StringList uniq(SL_STRIP_LINE_ENDS | SL_UNIQUE);
    uniq.load("l.txt");
    ASSERT_EQ(uniq.count(), 3);
    EXPECT_STREQ(uniq[0], "alpha");
    EXPECT_STREQ(uniq[1], "beta");
    EXPECT_STREQ(uniq[2], "gamma");
    // Each kept character adds its code plus one: 1445 + 14 = 1459. Line ends and the repeated
    // alpha add nothing.
    int expected = 0;
    for (char c : std::string("alphabetagamma"))
        expected += (unsigned char)c + 1;
    EXPECT_EQ(uniq.lastChecksum(), expected);

    ASSERT_EQ(uniq.save("out.txt"), 1);
    StringList back(SL_STRIP_LINE_ENDS);
    back.load("out.txt");
    ASSERT_EQ(back.count(), 3);
    for (int i = 0; i < 3; i++)
        EXPECT_STREQ(back[i], uniq[i]);
    EXPECT_EQ(t.read("out.txt"), "alpha\nbeta\ngamma\n");

    StringList ci(SL_IGNORE_CASE);
    ci.add("Hello World");
    ci.add("other");
    EXPECT_EQ(ci.find("hello world"), 0);
    EXPECT_EQ(ci.find("WORLD", true), 0);
    EXPECT_EQ(ci.find("world", true), -1);   // substring callers pass upper case
    EXPECT_EQ(plain.find("Beta\n"), -1);
    ci.replace(1, "new");
    ci.replace(5, "ignored");
    EXPECT_STREQ(ci[1], "new");

    StringList missing(0);
    EXPECT_THROW(missing.load("absent.txt"), EX_UNABLE_TO_OPEN_FILE);
    setBasePath1("");
}

TEST(StringListTest, GrowsPastItsFirstCapacity)
{
    // The last 30 adds repeat 0 to 29. Only the final one passes true, and lastChecksum() must
    // then equal checksum() although that add was a duplicate.
    StringList l(SL_UNIQUE);
    for (int i = 0; i < 100; i++)
        l.add(std::to_string(i % 70).c_str(), i == 99);
    EXPECT_EQ(l.count(), 70);
    EXPECT_STREQ(l[69], "69");
    EXPECT_EQ(l.lastChecksum(), l.checksum());
}
