/*
 * Pins down how paths are assembled from tagged parts, split into pieces, matched against
 * wildcards and searched on disk. Building, splitting and matching are checked on plain strings,
 * mostly in tables; only the search tests create a temporary directory. Assembled paths use
 * backslashes whatever separators the parts had.
 */
#include <gtest/gtest.h>

#include "shell/FileSpec.h"
#include "shell/exceptions.h"
#include "tests/shell/fileTestUtil.h"

#include <algorithm>
#include <set>
#include <string>

TEST(BuildPath, PartsJoinAsExpected)
{
    struct Case {
        const char* expect;
        std::string got;
    } cases[] = {
        {".\\d\\options.cfg", buildPath(PATH_DIR, "d", PATH_FILE, "options.cfg", 0)},
        {".\\d\\options.cfg", buildPath(PATH_DIR, "", PATH_DIR, "d", PATH_FILE, "options.cfg", 0)},
        {"C:\\game\\x.type", buildPath(PATH_DIR, "C:\\game", PATH_FILE, "x", PATH_EXT, ".type", 0)},
        {"C:\\games\\", buildPath(PATH_BASE, "C", PATH_DIR, "\\games", 0)},
        {".\\a.txt", buildPath(PATH_FILE, "a", PATH_EXT, "..txt..", 0)},
        {".\\a.tar.gz", buildPath(PATH_FILE, "a", PATH_EXT, "tar", PATH_EXT, "gz", 0)},
        {"\\d\\x.type", buildPath(PATH_DIR, "\\d\\", PATH_FILE, "x", PATH_EXT, "type", 0)},
        {"\\\\srv\\share\\f", buildPath(PATH_BASE, "\\\\srv\\share\\", PATH_FILE, "f", 0)},
        {"C:\\f", buildPath(PATH_BASE, "C:", PATH_FILE, "\\f\\", 0)},
        {"a\\b\\c\\", buildPath(PATH_DIR, "a/b/", PATH_DIR, "/c/", 0)},
        {"\\work\\x\\f", buildPath(PATH_DIR, "/work/x", PATH_FILE, "f", 0)},
        {"", buildPath(0)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expect);
}

// Parts must run base, directory, file, extension. Directories and extensions may repeat but a
// file may not, an extension needs a file before it, and an unknown tag throws too.
TEST(BuildPath, WrongOrderThrows)
{
    EXPECT_THROW(buildPath(PATH_FILE, "x", PATH_DIR, "d", 0), EX_FILESPEC);
    EXPECT_THROW(buildPath(PATH_DIR, "d", PATH_EXT, "txt", 0), EX_FILESPEC);
    EXPECT_THROW(buildPath(PATH_DIR, "d", PATH_BASE, "C", 0), EX_FILESPEC);
    EXPECT_THROW(buildPath(PATH_EXT, "txt", 0), EX_FILESPEC);
    EXPECT_THROW(buildPath(-7, "x", 0), EX_FILESPEC);
    EXPECT_THROW(buildPath(PATH_FILE, "a", PATH_FILE, "b", 0), EX_FILESPEC);
}

// A path that is too long yields an empty string, not a shortened path, whether the parts together
// or a single part exceed the limit.
TEST(BuildPath, OverlongResultIsRefusedEmpty)
{
    std::string longDir(200, 'a'), longFile(100, 'b');
    EXPECT_STREQ(buildPath(PATH_DIR, longDir.c_str(), PATH_FILE, longFile.c_str(), 0), "");
    std::string huge(400, 'c');
    EXPECT_STREQ(buildPath(PATH_FILE, huge.c_str(), 0), "");
}

// A buffer stays untouched by later calls until FILESPEC_RING_SIZE more have been made. The check
// holds wherever the ring stands at the start.
TEST(FileSpecRing, EleventhReusesTheFirst)
{
    char* first = fileSpecTemp();
    for (int i = 0; i < FILESPEC_RING_SIZE - 1; i++)
        EXPECT_NE(fileSpecTemp(), first);
    EXPECT_EQ(fileSpecTemp(), first);
}

TEST(FileSpecParts, PiecesOfPaths)
{
    struct Case {
        const char* path;
        const char* drive;
        const char* dir;
        const char* name;
        const char* bare;
        const char* ext;
    } cases[] = {
        {"C:\\a.b\\c", "C:", "\\a.b\\", "c", "c", ""},
        {"C:\\d\\x.tar.gz", "C:", "\\d\\", "x.tar.gz", "x.tar", ".gz"},
        {"options.cfg", "", ".\\", "options.cfg", "options", ".cfg"},
        {"d/sub/f.txt", "", "\\sub\\", "f.txt", "f", ".txt"},
        {"..\\d\\f", "", "..\\d\\", "f", "f", ""},
        {"\\\\srv\\share\\f.x", "\\\\srv", "\\share\\", "f.x", "f", ".x"},
    };
    for (const Case& c : cases) {
        FileSpec fs(c.path);
        SCOPED_TRACE(c.path);
        EXPECT_EQ(fs.found, 1);
        EXPECT_STREQ(fs.drive(), c.drive);
        EXPECT_STREQ(fs.directory(), c.dir);
        EXPECT_STREQ(fs.fileName(true), c.name);
        EXPECT_STREQ(fs.fileName(false), c.bare);
        EXPECT_STREQ(fs.extension(), c.ext);
    }
    FileSpec plain("x.y");
    EXPECT_STREQ(plain.fullPath(), ".\\x.y");
}

// These functions edit the text in place, hence the arrays. Passing true cuts at the first dot of
// the name instead of the last; the dot in dir.v2 survives both.
TEST(FileSpecParts, StripExtensionAndSeparators)
{
    char a[] = "dir.v2\\name.tar.gz";
    stripExtension(a);
    EXPECT_STREQ(a, "dir.v2\\name.tar");
    char b[] = "dir.v2\\name.tar.gz";
    stripExtension(b, true);
    EXPECT_STREQ(b, "dir.v2\\name");
    char c[] = "a/b\\c/";
    normalizeSeparators(c);
    EXPECT_STREQ(c, "a\\b\\c\\");
}

// The whole name must match, so *.type rejects unit.types. A closing .* also accepts a name
// without a dot, as README and unit show, but ? needs one character.
TEST(Wildcards, WindowsRulesIgnoringCase)
{
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.*", "README", true},     {"*.*", "a.b", true},          {"*", "anything.x", true},
        {"*.TYPE", "unit.type", true}, {"*.type", "unit.types", false}, {"u?it.*", "UNIT.type", true},
        {"u?it.*", "unit", true},    {"?", "", false},              {"a?c", "abbc", false},
        {"*b*", "ABC", true},        {"x*.cfg", "y.cfg", false},    {"\\d\\*.col", "\\D\\x.col", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wildcardMatch(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
}

TEST(FileSpecSearch, WalksMatchesAndReportsNone)
{
    TestDir t;
    t.write("d/One.TYPE", "1");
    t.write("d/two.type", "2");
    t.write("d/other.cfg", "3");
    std::string pattern = t / "d/*.type";
    FileSpec fs(pattern.c_str());
    std::set<std::string> names;
    // The constructor already stands on the first match, so the loop starts from found; calling
    // next() first would skip it. The set makes the order of the directory listing irrelevant.
    for (int ok = fs.found; ok; ok = fs.next())
        names.insert(fs.fileName());
    EXPECT_EQ(names, (std::set<std::string>{"One.TYPE", "two.type"}));
    EXPECT_EQ(fs.next(), 0);

    std::string none = t / "d/*.nothing";
    FileSpec empty(none.c_str());
    EXPECT_EQ(empty.found, 0);
    EXPECT_STREQ(empty.fullPath(), "");
}

// A single leading backslash, as in the archive member name \d\x.col, does not make a path
// absolute; a drive or a double backslash does.
TEST(FileSpecSearch, AbsoluteAndMemberNames)
{
    TestDir t;
    EXPECT_TRUE(isAbsolutePath(t.path.c_str()));
    EXPECT_TRUE(isAbsolutePath("C:\\x"));
    EXPECT_TRUE(isAbsolutePath("\\\\srv\\share"));
    EXPECT_FALSE(isAbsolutePath("\\d\\x.col"));
    EXPECT_FALSE(isAbsolutePath("d\\x.col"));
    EXPECT_FALSE(isAbsolutePath(".\\d\\x.col"));
}
