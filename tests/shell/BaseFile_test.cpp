#include <gtest/gtest.h>

#include "shell/BaseFile.h"
#include "shell/exceptions.h"
#include "tests/shell/fileTestUtil.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

void put32(std::string& s, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        s[at + i] = (char)(v >> (8 * i));
}

struct Member {
    std::string name;
    std::string data;
};

// A pack archive: header, data, entry table, name block.
std::string makeArchive(const std::vector<Member>& members, uint32_t flags = 0,
                        const char* magic = "BAFF v0.2\x1a")
{
    std::string out(44, '\0');
    memcpy(&out[0], magic, strlen(magic));
    std::string data, names;
    std::vector<uint32_t> table;
    for (const Member& m : members) {
        table.push_back((uint32_t)names.size());
        std::string rec(8, '\0');
        put32(rec, 0, (uint32_t)data.size());
        put32(rec, 4, (uint32_t)m.data.size());
        names += rec + m.name + '\0';
        data += m.data;
    }
    uint32_t dataBase = 44;
    uint32_t tableOffset = dataBase + (uint32_t)data.size();
    uint32_t nameOffset = tableOffset + 4 * (uint32_t)table.size();
    put32(out, 20, (uint32_t)table.size());
    put32(out, 24, flags);
    put32(out, 28, tableOffset);
    put32(out, 32, nameOffset);
    put32(out, 36, (uint32_t)names.size());
    put32(out, 40, dataBase);
    out += data;
    for (uint32_t e : table) {
        std::string w(4, '\0');
        put32(w, 0, e);
        out += w;
    }
    out += names;
    return out;
}

// Two data directories and clean archive lists for each test.
struct DataDirs : ::testing::Test {
    TestDir t;
    void SetUp() override
    {
        t.mkdirs("inst/d");
        t.mkdirs("second/d");
        setBasePath1((t / "inst").c_str());
        setBasePath2((t / "second").c_str());
        clearPackArchives();
    }
    void TearDown() override
    {
        clearPackArchives();
        setBasePath1("");
        setBasePath2("");
    }
    std::string readAll(const char* name)
    {
        BaseFile bf;
        bf.open(name);
        std::string s((size_t)bf.size(), '\0');
        s.resize(bf.read(s.data(), s.size()));
        return s;
    }
};

}  // namespace

TEST_F(DataDirs, LooseFilesReadFromEitherBaseIgnoringCase)
{
    t.write("inst/d/Options.CFG", "first");
    t.write("second/d/only2.txt", "second");
    EXPECT_EQ(readAll("d\\options.cfg"), "first");
    EXPECT_EQ(readAll(".\\D/OPTIONS.cfg"), "first");
    EXPECT_EQ(readAll("d/only2.txt"), "second");
    EXPECT_EQ(whereIsFile("d\\options.cfg"), FILE_IN_BASE1);
    EXPECT_EQ(whereIsFile("d\\only2.txt"), FILE_IN_BASE2);
    EXPECT_EQ(whereIsFile("d\\missing.txt"), FILE_MISSING);
    std::string abs = t / "inst/d/Options.CFG";
    EXPECT_EQ(whereIsFile(abs.c_str()), FILE_ABSOLUTE);
    int code = -1;
    EXPECT_EQ(locateFile("d\\missing", &code), nullptr);
    EXPECT_EQ(code, -1);
    const char* where = locateFile("d\\only2.txt", &code);
    ASSERT_NE(where, nullptr);
    EXPECT_EQ(code, FILE_IN_BASE2);
    EXPECT_NE(std::string(where).find("second"), std::string::npos);
}

TEST_F(DataDirs, MissingFileThrowsUnlessChecked)
{
    BaseFile bf;
    EXPECT_THROW(bf.open("d\\nothing.dat"), EX_UNABLE_TO_OPEN_FILE);
    try {
        bf.open(nullptr);
    } catch (const EX_UNABLE_TO_OPEN_FILE& e) {
        EXPECT_EQ(e.fileName, "(null)");
    }
    long n = 7;
    EXPECT_EQ(loadWholeFile("d\\nothing.dat", true, &n, 1), nullptr);
    EXPECT_THROW(loadWholeFile("d\\nothing.dat", false, &n, 1), EX_UNABLE_TO_OPEN_FILE);
}

TEST_F(DataDirs, LoadWholeFileAddsExtraBytes)
{
    t.write("inst/d/a.txt", "hello");
    long n = 0;
    uint8_t* b = loadWholeFile("d\\a.txt", true, &n, 1);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(n, 5);
    b[n] = 0;
    EXPECT_STREQ((char*)b, "hello");
    delete[] b;
    t.write("inst/d/empty.txt", "");
    b = loadWholeFile("d\\empty.txt", true, &n, 0);
    ASSERT_NE(b, nullptr);   // at least 4 bytes even for an empty file
    EXPECT_EQ(n, 0);
    delete[] b;
}

TEST_F(DataDirs, SaveWholeFileHoldsExactlyWhatWasWritten)
{
    t.write("inst/d/p.dat", std::string(100, 'x'));
    ASSERT_EQ(saveWholeFile("d\\p.dat", "0123456789", 10), 1);
    EXPECT_EQ(t.read("inst/d/p.dat"), "0123456789");
    ASSERT_EQ(saveWholeFile("d\\new.dat", "abc", 3), 1);
    EXPECT_EQ(t.read("inst/d/new.dat"), "abc");
    ASSERT_EQ(copyWholeFile("d\\new.dat", "d\\copy.dat"), 1);
    EXPECT_EQ(t.read("inst/d/copy.dat"), "abc");
    EXPECT_EQ(saveWholeFile("nodir\\x.dat", "abc", 3), 0);
}

TEST_F(DataDirs, WriteModeReplacesOnCloseAndKeyScrambles)
{
    t.write("inst/d/w.dat", std::string(50, 'o'));
    {
        BaseFile bf;
        bf.open("d\\w.dat", BF_WRITE);
        bf.setKey("key");
        EXPECT_EQ(bf.write("abcdef", 6), 6u);
        EXPECT_EQ(t.read("inst/d/w.dat").size(), 50u);   // old file until close
    }
    std::string raw = t.read("inst/d/w.dat");
    ASSERT_EQ(raw.size(), 6u);
    const char* key = "key";
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(raw[i], (char)("abcdef"[i] ^ key[i % 3]));
    BaseFile bf;
    bf.open("d\\w.dat");
    bf.setKey("key");
    char buf[7] = {};
    EXPECT_EQ(bf.read(buf + 3, 3, 3), 3u);   // the key follows the position
    EXPECT_EQ(bf.read(buf, 3, 0), 3u);
    EXPECT_STREQ(buf, "abcdef");
}

TEST_F(DataDirs, UpdateModeCreatesAndSeeks)
{
    BaseFile bf;
    EXPECT_THROW(bf.open("d\\u.dat", BF_UPDATE, false), EX_UNABLE_TO_OPEN_FILE);
    bf.open("d\\u.dat", BF_UPDATE, true);
    ASSERT_TRUE(bf.isOpen());
    bf.write("hello world", 11);
    EXPECT_EQ(bf.size(), 11);
    EXPECT_EQ(bf.tell(), 11);
    bf.write("W", 1, 6);
    char buf[12] = {};
    EXPECT_EQ(bf.read(buf, 11, 0), 11u);
    EXPECT_STREQ(buf, "hello World");
    EXPECT_EQ(bf.read(buf, 1), 0u);
    EXPECT_TRUE(bf.eof());
    EXPECT_EQ(bf.seek(0, 7), 7);   // unknown origins come back unchanged
    EXPECT_EQ(bf.close(), 0);
    EXPECT_FALSE(bf.isOpen());
}

TEST_F(DataDirs, ReadLineKeepsLineFeedAndDropsOverflow)
{
    t.write("inst/l.txt", "abcdefgh\nxy\nlast");
    BaseFile bf;
    bf.open("l.txt");
    char buf[8];
    memset(buf, 0, sizeof buf);
    bf.readLine(buf, 4);
    EXPECT_EQ(std::string(buf, 4), "abcd");
    memset(buf, 0, sizeof buf);
    bf.readLine(buf, 7);
    EXPECT_STREQ(buf, "xy\n");
    memset(buf, 0, sizeof buf);
    bf.readLine(buf, 7);
    EXPECT_STREQ(buf, "last");
    EXPECT_TRUE(bf.eof());
}

TEST_F(DataDirs, RemoveAndReadOnly)
{
    t.write("inst/d/r.txt", "r");
    EXPECT_EQ(isReadOnlyFile("d\\r.txt"), 0);
    chmod((t / "inst/d/r.txt").c_str(), 0444);
    EXPECT_EQ(isReadOnlyFile("d\\r.txt"), 1);
    removeFile("d\\R.TXT");
    EXPECT_EQ(whereIsFile("d\\r.txt"), FILE_MISSING);
    EXPECT_EQ(canOpenFile((t / "inst/d").c_str()), 0);   // a directory is no file
}

TEST_F(DataDirs, ArchiveMembersReadAsEntriesSay)
{
    t.write("inst/a.barc", makeArchive({{"\\d\\x.col", "XCOL-DATA"}, {"\\d\\y.txt", "why"}}));
    ASSERT_EQ(registerPackArchive(1, (t / "inst/a.barc").c_str()), 1);
    EXPECT_EQ(whereIsFile("\\D\\X.COL"), FILE_IN_ARCHIVE1);
    EXPECT_EQ(whereIsFile(".\\d\\x.col"), FILE_IN_ARCHIVE1);
    std::string abs = t / "inst/d/x.col";   // moved into the archive
    EXPECT_EQ(whereIsFile(abs.c_str()), FILE_IN_ARCHIVE1);
    EXPECT_EQ(readAll(abs.c_str()), "XCOL-DATA");
    EXPECT_EQ(whereIsFile("d\\x.col"), FILE_MISSING);   // member names are whole

    BaseFile bf;
    bf.open(".\\d\\x.col");
    EXPECT_TRUE(bf.isMember());
    EXPECT_EQ(bf.size(), 9);
    char buf[32] = {};
    EXPECT_EQ(bf.read(buf, 4, 0), 4u);
    EXPECT_STREQ(buf, "XCOL");
    EXPECT_EQ(bf.seek(0, SEEK_END), 0);
    EXPECT_EQ(bf.tell(), 9);
    EXPECT_FALSE(bf.eof());
    EXPECT_EQ(bf.read(buf, 5), 0u);   // never the next member's bytes
    EXPECT_TRUE(bf.eof());
    bf.seek(-4, SEEK_END);
    memset(buf, 0, sizeof buf);
    EXPECT_EQ(bf.read(buf, 30), 4u);
    EXPECT_STREQ(buf, "DATA");
    EXPECT_EQ(isReadOnlyFile("\\d\\y.txt"), 1);
    EXPECT_EQ(bf.write("z", 1), 0u);   // members are read-only (reported)
}

TEST_F(DataDirs, LooseAndArchiveOrder)
{
    t.write("inst/d/both.txt", "loose1");
    t.write("second/d/both.txt", "loose2");
    t.write("second/d/only2.txt", "loose2");
    t.write("a1.barc", makeArchive({{"\\d\\both.txt", "arch1"}, {"\\d\\only2.txt", "arch1"}}));
    t.write("a2.barc", makeArchive({{"\\d\\both.txt", "arch2"}, {"\\d\\in2.txt", "arch2"}}));
    ASSERT_EQ(registerPackArchive(1, (t / "a1.barc").c_str()), 1);
    ASSERT_EQ(registerPackArchive(2, (t / "a2.barc").c_str()), 1);
    struct Case {
        const char* name;
        int where;
        const char* data;
    } cases[] = {
        {"\\d\\both.txt", FILE_IN_BASE1, "loose1"},     // loose in base 1 hides the member
        {"\\d\\only2.txt", FILE_IN_ARCHIVE1, "arch1"},  // list 1 hides base 2
        {"\\d\\in2.txt", FILE_IN_ARCHIVE2, "arch2"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(whereIsFile(c.name), c.where) << c.name;
        EXPECT_EQ(readAll(c.name), c.data) << c.name;
    }
}

TEST_F(DataDirs, ScrambledArchivesReadThroughTheKey)
{
    const std::string key = "abcdefghijklm";
    setArchiveScrambleKey(key.c_str());
    std::string plain = "a member longer than the key, to wrap around it twice over";
    std::string stored = plain;
    for (size_t i = 0; i < stored.size(); i++)
        stored[i] ^= key[i % key.size()];
    t.write("s.barc", makeArchive({{"\\pad", "0123456"}, {"\\s.txt", stored}}, 2));
    t.write("p.barc", makeArchive({{"\\p.txt", stored}}, 0));
    ASSERT_EQ(registerPackArchive(1, (t / "s.barc").c_str()), 1);
    ASSERT_EQ(registerPackArchive(1, (t / "p.barc").c_str()), 1);
    EXPECT_EQ(readAll("\\s.txt"), plain);
    EXPECT_EQ(readAll("\\p.txt"), stored);
    BaseFile bf;
    bf.open("\\s.txt");
    char c = 0;
    bf.read(&c, 1, 20);
    EXPECT_EQ(c, plain[20]);
    bf.open("\\p.txt");   // the same object on a plain member reads it unchanged
    bf.read(&c, 1, 0);
    EXPECT_EQ(c, stored[0]);
    setArchiveScrambleKey("");
}

TEST_F(DataDirs, RegisteringTwiceKeepsOneAndSearchesByPattern)
{
    t.write("a.barc", makeArchive({{"\\d\\One.type", "1"}, {"\\d\\two.type", "2"}, {"\\d\\x.col", "3"}}));
    ASSERT_EQ(registerPackArchive(1, (t / "a.barc").c_str()), 1);
    ASSERT_EQ(registerPackArchive(1, (t / "A.BARC").c_str()), 1);
    std::vector<std::string> names;
    ArchiveSearch* s = beginArchiveSearch(1, "d\\*.TYPE");
    ASSERT_NE(s, nullptr);
    do
        names.push_back(s->name());
    while (s->next());
    endArchiveSearch(s);
    EXPECT_EQ(names, (std::vector<std::string>{"\\d\\One.type", "\\d\\two.type"}));
    EXPECT_EQ(beginArchiveSearch(1, "*.nothing"), nullptr);
    EXPECT_EQ(beginArchiveSearch(2, "*"), nullptr);
}

TEST_F(DataDirs, DamagedArchivesAreRefused)
{
    std::string good = makeArchive({{"\\d\\x.col", "data"}});
    auto with32 = [&](size_t at, uint32_t v) {
        std::string s = good;
        put32(s, at, v);
        return s;
    };
    uint32_t nameOffset = 0, nameSize = 0;
    for (int i = 0; i < 4; i++) {
        nameOffset |= (uint32_t)(uint8_t)good[32 + i] << (8 * i);
        nameSize |= (uint32_t)(uint8_t)good[36 + i] << (8 * i);
    }
    std::string unterminated = good;
    unterminated.back() = 'x';   // the name's NUL becomes a letter
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"short header", good.substr(0, 30)},
        {"other version", makeArchive({{"\\d\\x.col", "data"}}, 0, "BAFF v0.3\x1a")},
        {"foreign file", std::string(100, 'z')},
        {"entry count overflows", with32(20, 0x40000001u)},
        {"entry count past end", with32(20, 1000)},
        {"table past end", with32(28, 0xfffffff0u)},
        {"name block past end", with32(36, nameSize + 100)},
        {"name block offset past end", with32(32, 0xffffff00u)},
        {"record outside name block", with32(44 + 4, 0x7fffffffu)},
        {"data offset past end", with32(nameOffset, 1000)},
        {"length past end", with32(nameOffset + 4, 0xffffffffu)},
        {"data base past end", with32(40, 0xffffff00u)},
        {"name not terminated", unterminated},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string file = "bad" + std::to_string(n++) + ".barc";
        t.write(file, c.bytes);
        EXPECT_EQ(registerPackArchive(1, (t / file).c_str()), 0) << c.what;
    }
    EXPECT_EQ(whereIsFile("\\d\\x.col"), FILE_MISSING);
    t.write("good.barc", good);
    EXPECT_EQ(registerPackArchive(1, (t / "good.barc").c_str()), 1);
    EXPECT_EQ(registerPackArchive(1, (t / "absent.barc").c_str()), 0);
    EXPECT_EQ(readAll("\\d\\x.col"), "data");
}

TEST_F(DataDirs, OverlongNamesFailCleanly)
{
    std::string longName = "d\\" + std::string(300, 'n');
    EXPECT_EQ(whereIsFile(longName.c_str()), FILE_MISSING);
    BaseFile bf;
    EXPECT_THROW(bf.open(longName.c_str(), BF_WRITE, true), EX_UNABLE_TO_OPEN_FILE);
    EXPECT_EQ(saveWholeFile(longName.c_str(), "x", 1), 0);
    // Base path and name that only together pass the limit.
    std::string name = "d\\" + std::string(250, 'm');
    EXPECT_THROW(bf.open(name.c_str()), EX_UNABLE_TO_OPEN_FILE);
}

TEST_F(DataDirs, UnwindingKeepsTheOldFile)
{
    t.write("inst/keep.dat", "old contents");
    try {
        BaseFile bf;
        bf.open("keep.dat", BF_WRITE);
        bf.write("half", 4);
        throw 1;
    } catch (int) {
    }
    EXPECT_EQ(t.read("inst/keep.dat"), "old contents");
    EXPECT_EQ(whereIsFile("keep.dat"), FILE_IN_BASE1);
    {
        BaseFile bf;
        bf.open("keep.dat", BF_WRITE);
        bf.write("new", 3);
        bf.discard();
    }
    EXPECT_EQ(t.read("inst/keep.dat"), "old contents");
}
