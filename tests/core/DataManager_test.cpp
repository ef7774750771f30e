/*
 * Drives a DataManager through a small three-section subclass and checks the bytes it writes, what
 * it reads back and how its section list behaves. A file is a two-byte header followed by the
 * sections in their listed order, each led by a 16-bit mark that holds its length plus two. The
 * fixture gives each test a fresh directory and diverts both trace output and assertion reports
 * into memory. Tests can therefore tell a refusal that is merely traced, as for a damaged file,
 * from a misuse that raises an assertion.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/DataManager.h"
#include "shell/options.h"
#include "shell/trace.h"
#include "tests/shell/fileTestUtil.h"

namespace {

// The assertion hook captures nothing, so its reports go into this static list. It outlives a
// single test, which is why SetUp clears it.
std::vector<std::string>& asserts()
{
    static std::vector<std::string> list;
    return list;
}

// The smallest concrete manager: a two-byte header whose first byte must be 1. The order of the
// names in sectionNames is the order of the sections in the file.
class ThreeFile : public DataManager {
public:
    std::string path;
    const char* fileName() override { return path.c_str(); }
    const char* sectionNames() override { return "/Alpha/Beta/Deck/"; }
    void writeHeader(MarkStream& s) override { s.writeU8(1), s.writeU8(0); }
    bool readHeader(MarkStream& s) override
    {
        // The length is tested before buf is read, so an empty or one-byte file is refused without
        // touching the buffer.
        if (s.end < 2)
            return false;
        // Leaves the stream on the first section's mark, where parsing goes on.
        s.pos = 2;
        return s.buf[0] == 1;
    }
};

class DataManagerTest : public ::testing::Test {
protected:
    TestDir dir;
    char* text = nullptr;
    size_t textSize = 0;
    FILE* captured = nullptr;

    void SetUp() override
    {
        asserts().clear();
        assertDialogHook = [](const char*, const char*, const char* report) {
            std::string r = report ? report : "";
            // Keeps just the failed expression, the text between the opening quote and "' in
            // file", so tests can compare it directly. A report of another form is stored whole.
            size_t end = r.find("' in file");
            asserts().push_back(r.size() > 1 && end != std::string::npos ? r.substr(1, end - 1) : r);
        };
        captured = open_memstream(&text, &textSize);
        traceStream = captured;
        readOnlyForts = 0;
    }
    void TearDown() override
    {
        // The trace is detached before its stream is closed, so nothing can write to a closed
        // FILE. The buffer from open_memstream belongs to the caller and may be freed only after
        // fclose.
        traceStream = nullptr;
        assertDialogHook = nullptr;
        fclose(captured);
        free(text);
        readOnlyForts = 0;
    }
    std::string traced()
    {
        // open_memstream brings text and textSize up to date on a flush or close; without this the
        // string could be stale or short.
        fflush(captured);
        return std::string(text, textSize);
    }
    static void fill(DataSection* s, const std::string& bytes) { s->write(bytes.data(), (int)bytes.size()); }
    // A missing section and one without a buffer both give "", so tests that must tell them apart
    // also check findSection.
    static std::string bytesOf(DataSection* s) { return s && s->buf ? std::string((char*)s->buf, s->end) : ""; }
};

TEST_F(DataManagerTest, MarksAreLengthPlusTwoAndReadBack)
{
    ThreeFile f;
    f.path = dir / "three.dat";
    f.createAllSections();
    fill(f.createSection("Beta"), "12345");
    MemStream out;
    EXPECT_TRUE(f.serialize(out));
    std::string img((char*)out.buf, out.end);
    // Header 01 00, empty Alpha 02 00, Beta 07 00 for five bytes plus two, then empty Deck 02 00:
    // 13 bytes. The explicit length keeps the embedded zeros, and the split literal stops the hex
    // escape from swallowing the digits.
    EXPECT_EQ(img, std::string("\x01\x00\x02\x00\x07\x00" "12345\x02\x00", 13));
    f.save();
    EXPECT_EQ(dir.read("three.dat"), img);

    ThreeFile g;
    g.path = f.path;
    ASSERT_TRUE(g.load());
    EXPECT_EQ(bytesOf(g.findSection("beta")), "12345");
    ASSERT_TRUE(g.findSection("Alpha"));
    // findSection also makes the section it finds current, which this check and the one for Deck
    // rely on.
    EXPECT_TRUE(g.current->isEmpty());
    ASSERT_TRUE(g.findSection("DECK"));
    EXPECT_TRUE(g.current->isEmpty());
    EXPECT_TRUE(asserts().empty());
}

TEST_F(DataManagerTest, ParseKeepsOldSectionsWhenTheFileHoldsNothingForThem)
{
    // Alpha's mark 5 brings three bytes, Beta's mark 2 brings none, and Deck's mark 4 brings two.
    dir.write("p.dat", std::string("\x01\x00\x05\x00" "abc\x02\x00\x04\x00" "xy", 13));
    ThreeFile f;
    f.path = dir / "p.dat";
    fill(f.createSection("Alpha"), "old-alpha");
    fill(f.createSection("Beta"), "old-beta");
    ASSERT_TRUE(f.load());
    EXPECT_EQ(bytesOf(f.findSection("Alpha")), "abc");
    EXPECT_EQ(bytesOf(f.findSection("Beta")), "old-beta");
    EXPECT_EQ(bytesOf(f.findSection("Deck")), "xy");
}

TEST_F(DataManagerTest, DamagedFilesAreRefusedAndLeftAlone)
{
    const std::string cases[] = {
        std::string("\x01\x00\x05\x00" "abc\x09\x00" "x", 9),    // a mark past the end
        std::string("\x01\x00\x05\x00" "abc\x02\x00", 9),        // ends before the last section
        std::string("\x01\x00\x01\x00" "abc", 7),                // a mark below 2
        std::string("\x01\x00\x05\x00" "ab", 6),                 // cut inside a section
    };
    for (const std::string& c : cases) {
        dir.write("bad.dat", c);
        ThreeFile f;
        f.path = dir / "bad.dat";
        fill(f.createSection("Alpha"), "kept");
        EXPECT_FALSE(f.load());
        // In the first case Alpha's "abc" parses whole before Beta's mark fails, yet the old
        // content stays: a load takes over nothing until the entire file has been accepted.
        EXPECT_EQ(bytesOf(f.findSection("Alpha")), "kept");
        EXPECT_EQ(dir.read("bad.dat"), c);
    }
    EXPECT_NE(traced().find("ERROR: File"), std::string::npos);
    EXPECT_TRUE(asserts().empty());

    ThreeFile missing;
    missing.path = dir / "none.dat";
    EXPECT_FALSE(missing.load());
    // Three valid empty sections follow, so the first header byte, 2 instead of 1, is the sole
    // reason for the refusal.
    dir.write("header.dat", std::string("\x02\x00\x02\x00\x02\x00\x02\x00", 8));
    missing.path = dir / "header.dat";
    EXPECT_FALSE(missing.load());
    EXPECT_EQ(missing.root, nullptr);
}

TEST_F(DataManagerTest, OnlyTheLastSectionKeepsSpareRoom)
{
    ThreeFile f;
    fill(f.createSection("Alpha"), "abc");
    DataSection* a = f.current;
    EXPECT_EQ(a->alloc, DEFAULT_SECTION_SIZE);
    f.createSection("Beta");
    // Creating the next section trims the previous one to its used length, here from the default
    // size to 3. An empty section loses its buffer altogether, as Beta shows below, so buf can be
    // null.
    EXPECT_EQ(a->alloc, 3);
    EXPECT_EQ(bytesOf(a), "abc");
    f.createSection("Deck");
    DataSection* b = f.findSection("Beta");
    EXPECT_EQ(b->buf, nullptr);
    EXPECT_EQ(b->alloc, 0);
}

TEST_F(DataManagerTest, ReserveSectionPadsShortSectionsOnly)
{
    ThreeFile f;
    fill(f.createSection("Alpha"), "0123456789");
    f.createSection("Beta");
    // Ten bytes grow to 28 by adding 18 zeros. The lookup ignores case but the stored spelling
    // "Alpha" survives, and no temporary section may stay in the list.
    DataSection* s = f.reserveSection("alpha", 28);
    ASSERT_TRUE(s);
    EXPECT_STREQ(s->name, "Alpha");
    EXPECT_EQ(s->end, 28);
    EXPECT_EQ(bytesOf(s), std::string("0123456789") + std::string(18, '\0'));
    EXPECT_EQ(f.findSection("T$e$m$p"), nullptr);

    fill(f.createSection("Deck"), std::string(40, 'x'));
    DataSection* d = f.current;
    // Forty bytes already exceed the 28 asked for, so the same section comes back with its length
    // untouched.
    EXPECT_EQ(f.reserveSection("Deck", 28), d);
    EXPECT_EQ(d->end, 40);
}

TEST_F(DataManagerTest, SectionListOperations)
{
    ThreeFile f;
    fill(f.createSection("Alpha"), "a");
    fill(f.createSection("Beta"), "b");
    // The new name comes first and the old one second. The Alpha that already existed gives way,
    // so its "a" is gone and Beta's "b" is found under Alpha.
    DataSection* renamed = f.renameSection("Alpha", "Beta");
    EXPECT_EQ(renamed, f.findSection("Alpha"));
    EXPECT_EQ(bytesOf(f.findSection("Alpha")), "b");
    EXPECT_EQ(f.findSection("Beta"), nullptr);

    ThreeFile g;
    DataSection* c = g.copySection(f, "alpha");
    ASSERT_TRUE(c);
    EXPECT_EQ(bytesOf(c), "b");
    // The copy is allocated to its exact length and starts at position 0.
    EXPECT_EQ(c->alloc, 1);
    EXPECT_EQ(c->pos, 0);

    // A section that is not in the list runs the search off its end, which raises the assertion on
    // temp->next.
    DataSection stranger("X", 4);
    f.removeSection(&stranger);
    ASSERT_EQ(asserts().size(), 1u);
    EXPECT_EQ(asserts()[0], "temp->next");
    EXPECT_EQ(f.openForRead("Gamma", true), nullptr);
    EXPECT_EQ(asserts().back(), "current");
}

TEST_F(DataManagerTest, ASaveLargerThanTheFirstBufferGrowsIt)
{
    ThreeFile f;
    f.path = dir / "big.dat";
    f.createAllSections();
    fill(f.createSection("Alpha"), "a");
    // 40000 + 30000 bytes: more than twice the first 32 KB buffer.
    f.reserveSection("Beta", 40000)->buf[39999] = 'b';
    f.reserveSection("Deck", 30000)->buf[0] = 'd';
    ASSERT_TRUE(f.save());
    std::string img = dir.read("big.dat");
    ASSERT_EQ(img.size(), 2u + 2 + 1 + 2 + 40000 + 2 + 30000);
    // Beta's mark sits at offset 5, after the header (2), Alpha's mark (2) and its one byte. 40002
    // is stored low byte first as 42 9C; the uint8_t casts prevent sign extension, and a signed
    // 16-bit reading would turn it negative.
    EXPECT_EQ((uint8_t)img[5] | ((uint8_t)img[6] << 8), 40002);
    ThreeFile g;
    g.path = f.path;
    ASSERT_TRUE(g.load());
    EXPECT_EQ(g.findSection("Beta")->end, 40000);
    EXPECT_EQ(g.findSection("Beta")->buf[39999], 'b');
    EXPECT_EQ(g.findSection("Deck")->buf[0], 'd');
    EXPECT_TRUE(asserts().empty());
}

TEST_F(DataManagerTest, ASectionLongerThanItsMarkIsRefusedAndTheOldFileKept)
{
    ThreeFile f;
    f.path = dir / "big.dat";
    dir.write("big.dat", "old");
    f.createAllSections();
    f.reserveSection("Deck", MAX_SECTION_LENGTH);
    MemStream out;
    EXPECT_TRUE(f.serialize(out));  // exactly what a mark describes
    // One byte more no longer fits a mark. serialize reports failure and save leaves the existing
    // file as it was; the error goes to the trace and raises no assertion.
    f.reserveSection("Deck", MAX_SECTION_LENGTH + 1);
    EXPECT_FALSE(f.serialize(out));
    EXPECT_FALSE(f.save());
    EXPECT_EQ(dir.read("big.dat"), "old");
    EXPECT_NE(traced().find("ERROR: Section Deck of file"), std::string::npos);
    EXPECT_TRUE(asserts().empty());
}

TEST_F(DataManagerTest, ReadOnlyFortsWritesNothing)
{
    readOnlyForts = 1;
    ThreeFile f;
    f.path = dir / "ro.dat";
    f.createAllSections();
    f.save();
    // What save returns in this mode is not checked, just that no file appears.
    EXPECT_EQ(access(f.path.c_str(), F_OK), -1);
}

TEST_F(DataManagerTest, ReportListsMissingSectionsAndTheTotal)
{
    ThreeFile f;
    f.path = "r.dat";
    fill(f.createSection("Alpha"), "abc");
    fill(f.createSection("Beta"), "de");
    f.report("Stripped Image:");
    std::string t = traced();
    EXPECT_NE(t.find("File r.dat: Stripped Image:\n"), std::string::npos);
    EXPECT_NE(t.find("ERROR: Missing section Deck\n"), std::string::npos);
    // The total counts section contents alone, 3 + 2 = 5, without header or marks, and a missing
    // section does not stop the report.
    EXPECT_NE(t.find("0005 bytes total.\n"), std::string::npos);
}

}  // namespace
