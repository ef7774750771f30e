// A damaged data set: types whose shapes do not fit are refused, nothing
// reads past the shape database, and the other types keep their tables.
#include "core/VeltType.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "display/shape.h"
#include "shell/trace.h"

// Declared by hand at file scope, outside the unnamed namespace, so that it names the program's
// own hook. load() swaps it for the length of one call and then puts the old pointer back.
extern void (*assertDialogHook)(const char* caption, const char* message, const char* report);

namespace fs = std::filesystem;

namespace {

// Text of the assertions raised during the latest load. It is kept apart from the trace text so
// that a test can require a fault to be traced without any assertion, by comparing this with an
// empty string.
std::string reports;
void captureAssert(const char*, const char*, const char* report) { reports += report; }

struct DamagedData : ::testing::Test {
    fs::path dir;
    std::string log;

    // Gives each test its own copy of the type files and the shape database, so damage never
    // touches the build directory. mkdtemp rewrites the X characters of tmpl in place, which is
    // why the string is non-const and becomes the path afterwards.
    void SetUp() override
    {
        const char* base = std::getenv("QM_TEST_TMP");
        fs::path root = base && *base ? fs::path(base) : fs::temp_directory_path();
        fs::create_directories(root);
        std::string tmpl = (root / "typesXXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        for (auto& e : fs::directory_iterator(QM_BUILD_DIR "/d")) {
            std::string ext = e.path().extension().string();
            if (ext == ".type" || e.path().filename() == "_shapes.shp")
                fs::copy_file(e.path(), dir / e.path().filename());
        }
    }
    void TearDown() override
    {
        // Releases the tables that load() left behind, which the test body was still reading. The
        // removal takes an error code so that a failed delete does not throw out of the teardown.
        freeTypes();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Loads the damaged copy and returns the loader's own verdict. Afterwards log holds the trace
    // lines followed by the assertion reports, while reports holds the assertions alone.
    bool load()
    {
        FILE* f = std::tmpfile();
        FILE* old = traceStream;
        traceStream = f;
        auto oldHook = assertDialogHook;
        int oldThrow = throwExceptionOnAssert;
        assertDialogHook = captureAssert;
        throwExceptionOnAssert = 0;
        reports.clear();
        bool ok = loadTypesFrom(dir.string().c_str(), false);
        assertDialogHook = oldHook;
        throwExceptionOnAssert = oldThrow;
        traceStream = old;
        // The stream was written up to here. C requires a reposition between writing and reading
        // the same stream, and the reading has to start at the first byte anyway.
        std::rewind(f);
        char buf[4096];
        size_t n;
        log.clear();
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            log.append(buf, n);
        std::fclose(f);
        log += reports;
        return ok;
    }
    std::vector<char> bytes(const char* name)
    {
        std::ifstream in(dir / name, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), {});
    }
    void write(const char* name, const std::vector<char>& b)
    {
        std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
        out.write(b.data(), std::streamsize(b.size()));
    }
    // Every bound table holds its type's frames.
    void expectBoundTablesFit()
    {
        // Types without a table are passed over, so this passes even if nothing was bound; the
        // tests check separately what must be bound. The comparison is not an equality because
        // shadow types carry two shapes for each frame.
        for (int n = FIRST_WORLD_TYPE; n < NUM_TYPES; ++n) {
            const VeltType* t = getType(n);
            if (t->shapeTable) {
                EXPECT_GE(t->shapeCount(), t->numFrames) << t->name;
            }
        }
    }
};

} // namespace

TEST_F(DamagedData, TruncatedShapeDatabase)
{
    std::vector<char> b = bytes("_shapes.shp");
    // Keeps the first three fifths, so 1000 bytes become 600. Tables near the front survive and
    // later ones are cut off, which is what lets the test ask for both refused and bound types.
    b.resize(b.size() * 3 / 5);
    write("_shapes.shp", b);
    load();
    int refused = 0, bound = 0;
    for (int n = FIRST_WORLD_TYPE; n < NUM_TYPES; ++n)
        (getType(n)->shapeTable ? bound : refused)++;
    EXPECT_GT(refused, 0);
    EXPECT_GT(bound, 0);
    EXPECT_NE(log.find("ERROR: type "), std::string::npos);
    expectBoundTablesFit();
}

TEST_F(DamagedData, MoreFramesThanShapes)
{
    std::vector<char> b = bytes("banner.type");
    // Both lines are well-formed frames, so the file still parses. The fault shows up when the
    // frame count, now 3, is compared with the shapes in the database.
    std::string extra = "A 1 : : \"x\" # 1 ;\nA 2 : : \"x\" # 2 ;\n";
    b.insert(b.end(), extra.begin(), extra.end());
    write("banner.type", b);
    load();
    EXPECT_EQ(getType(TYPE_BANNER)->numFrames, 3);
    EXPECT_EQ(getType(TYPE_BANNER)->shapeTable, nullptr);
    EXPECT_NE(log.find("ERROR: type banner has 3 frames"), std::string::npos) << log;
    EXPECT_NE(getType(TYPE_WIND_BATTERY)->shapeTable, nullptr);
    expectBoundTablesFit();
}

TEST_F(DamagedData, HugeShapeCountAndMissingTypeFile)
{
    // The dude's table claims a million shapes; the flag's type file is gone.
    std::vector<char> b = bytes("_shapes.shp");
    ASSERT_GT(b.size(), 8u);
    // Overwrites bytes 4 to 7, the shape count of the first table. The size assertion above keeps
    // this write inside the buffer.
    shapeWriteU32(reinterpret_cast<uint8_t*>(b.data()) + 4, 1000000);
    write("_shapes.shp", b);
    fs::remove(dir / "flag.type");
    load();
    EXPECT_EQ(getType(TYPE_DUDE)->shapeTable, nullptr);
    EXPECT_NE(log.find("flag.type is missing: skipped"), std::string::npos) << log;
    EXPECT_EQ(reports, "");
    // The types after the missing file keep their own tables.
    const VeltType* icon = getType(TYPE_ICON);
    ASSERT_NE(icon->shapeTable, nullptr);
    // Equality matters here: a loader that failed to step over the missing file's table would give
    // this type its neighbour's shapes, and the counts would give that away.
    EXPECT_EQ(icon->shapeCount(), icon->numFrames);
    EXPECT_STREQ(icon->name, "icon");
    expectBoundTablesFit();
}

TEST_F(DamagedData, SyntaxErrorStopsTheLoad)
{
    std::vector<char> b = bytes("isle.type");
    std::string junk = "\n@@@\n";
    b.insert(b.end(), junk.begin(), junk.end());
    write("isle.type", b);
    EXPECT_FALSE(load());
    EXPECT_NE(log.find("Parse error Unknown character in file."), std::string::npos) << log;
    EXPECT_EQ(reports, "");   // a trace line, no assertion
    EXPECT_NE(getType(TYPE_DUDE)->shapeTable, nullptr);   // the types read before it stay
    expectBoundTablesFit();
}
