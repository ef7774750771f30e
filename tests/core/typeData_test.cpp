// The generated data set: every type file parses and agrees with its shapes.
#include "core/VeltType.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>
#include <cstring>
#include <set>
#include <string>
#include <unistd.h>

#include "display/shape.h"
#include "shell/trace.h"
#include "tests/shell/fileTestUtil.h"

extern void (*assertDialogHook)(const char* caption, const char* message, const char* report);

namespace {

// Assertion text from the latest load. It stays filled after the suite's set-up, which is how
// LoadsWithoutErrors can look at it later.
std::string reports;
void captureAssert(const char*, const char*, const char* report) { reports += report; }

struct TypeData : ::testing::Test {
    // Loads the data set once for all the tests of this fixture, which then read the shared table.
    // The hook and the throw flag are global, so they are put back as soon as the load returns.
    static void SetUpTestSuite()
    {
        auto oldHook = assertDialogHook;
        int oldThrow = throwExceptionOnAssert;
        assertDialogHook = captureAssert;
        throwExceptionOnAssert = 0;
        reports.clear();
        loaded = loadTypesFrom(QM_BUILD_DIR "/d", false);
        assertDialogHook = oldHook;
        throwExceptionOnAssert = oldThrow;
    }
    static void TearDownTestSuite() { freeTypes(); }
    static bool loaded;

    // Looks a type up by name. An unknown name records a failure and yields record 0 instead of a
    // null pointer, so callers can dereference the result directly and the remaining checks still
    // run.
    static VeltType* type(const char* name)
    {
        int n = findTypeNum(name);
        EXPECT_GE(n, 0) << name;
        return n >= 0 ? getType(n) : getType(0);
    }
};
bool TypeData::loaded = false;

} // namespace

TEST_F(TypeData, LoadsWithoutErrors)
{
    EXPECT_TRUE(loaded);
    EXPECT_EQ(reports, "");
    // These numbers pin the order of the type list, and the upper-case spelling shows that the
    // lookup ignores case.
    EXPECT_EQ(findTypeNum("PRIEST"), 158);
    EXPECT_EQ(findTypeNum("geyser"), 122);
    EXPECT_EQ(findTypeNum("fakeThreeByThreeSurface"), 162);
    EXPECT_STREQ(getType(2)->name, "ProcessForm");
    EXPECT_STREQ(getType(61)->name, "sharedRegularProces");   // cut to 19 characters
    // Nothing is compared here; the call shows that the dump gets through the complete table.
    dumpTypes();
}

TEST_F(TypeData, FramesAgreeWithShapeTables)
{
    for (int n = FIRST_WORLD_TYPE; n < NUM_TYPES; ++n) {
        const VeltType* t = getType(n);
        SCOPED_TRACE(t->name);
        ASSERT_NE(t->shapeTable, nullptr);
        ASSERT_GE(t->numFrames, 1);
        // A type with either shadow flag stores two shapes for each frame, so it may have at most
        // 128 frames where another type may have 256.
        EXPECT_LE(t->numFrames * ((t->typeFlags & (TYPE_FLAG_SHADOW | TYPE_FLAG_FLYER_SHADOW)) ? 2 : 1), 256);
        int expected = t->numFrames * ((t->typeFlags & (TYPE_FLAG_SHADOW | TYPE_FLAG_FLYER_SHADOW)) ? 2 : 1);
        EXPECT_EQ(t->shapeCount(), expected);
        EXPECT_GE(t->footX, 1);
        EXPECT_LE(t->footX, MAX_FOOTPAD_IN_TILES);
        EXPECT_GE(t->footY, 1);
        EXPECT_LE(t->footY, MAX_FOOTPAD_IN_TILES);
        EXPECT_GE(t->zorder, -128);
        EXPECT_LE(t->zorder, 127);
        // Runs over shapes, not frames, so the second set belonging to a shadow type is checked as
        // well.
        for (int i = 0; i < t->shapeCount(); ++i) {
            FrameHeader h = readFrameHeader(t->shapeTable, i);
            ShapeView s = shapeView(t->shapeTable, i);
            ASSERT_GT(h.width, 0);
            ASSERT_GT(h.height, 0);
            // A cell is 16 pixels wide and 11 high. A frame of 24 by 22 pixels must therefore
            // report 1.5 by 2 cells.
            EXPECT_FLOAT_EQ(h.cellsWide, h.width / 16.0f);
            EXPECT_FLOAT_EQ(h.cellsHigh, h.height / 11.0f);
            EXPECT_FLOAT_EQ(h.pixelsHigh, float(h.height));
            // Both packed words carry x in the upper half and y in the lower. A hot spot of (8, 5)
            // is 0x00080005. The extent holds the size less one, so 16 by 11 pixels give
            // 0x000F000A; this is why zero sizes are ruled out first.
            EXPECT_EQ(s.hotSpot, uint32_t(h.hotX) << 16 | uint32_t(h.hotY));
            EXPECT_EQ(s.extent, uint32_t(h.width - 1) << 16 | uint32_t(h.height - 1));
            if (!s.empty()) {
                // 255 marks holes in the work buffers of scaled drawing.
                std::vector<uint8_t> px(size_t(s.width()) * s.height(), 0);
                // The buffer starts as zeros, so a 255 counted below can only come from the
                // decoded shape and not from pixels it leaves untouched.
                shapeDecodeInto(s, px.data(), s.width());
                EXPECT_EQ(std::count(px.begin(), px.end(), uint8_t(255)), 0) << "frame " << i;
                // The box is measured from the hot spot, and adding the hot spot turns it into a
                // position inside the frame. Both ends are inclusive: with hotX 8 and width 16, x0
                // may go down to -8 and x1 up to 7.
                EXPECT_GE(s.x0 + h.hotX, 0);
                EXPECT_LT(s.x1 + h.hotX, h.width);
                EXPECT_GE(s.y0 + h.hotY, 0);
                EXPECT_LT(s.y1 + h.hotY, h.height);
            }
        }
    }
}

TEST_F(TypeData, NamedFramesExist)
{
    // One frame that must exist, given as sequence letter, orientation letter and variant. The
    // lookup used for these returns -1 when nothing matches, so any result from 0 up counts as
    // found.
    struct Want {
        const char* type;
        char seq, orient;
        int variant;
    } wants[] = {
        {"puzzlePiece", 'A', 'P', 1}, {"puzzlePiece", 'P', 'P', 1}, {"puzzlePiece", 'K', 'P', 1},
        {"island", 'P', 'P', 1},      {"island", 'P', 'P', 3},      {"noIsland", 'A', 'P', 1},
        {"noIsland", 'I', 'P', 1},    {"rainCannon", 'L', 'P', 0},  {"rainCannon", 'O', 'P', 0},
        {"thunderCannon", 'M', 'P', 0}, {"windArcher", 'L', 'P', 0}, {"windArcher", 'N', 'P', 0},
        {"windBlocker", 'O', 'P', 0}, {"bridge", 'J', 'P', 1},      {"bridge", 'J', 'P', 2},
        {"bridge", 'K', 'P', 2},      {"bridge", 'E', 'P', 1},      {"bridge", 'I', 'P', 1},
        {"bridge", 'J', 'P', 11},     {"bridge", 'B', 'P', 12},
    };
    for (const Want& w : wants)
        EXPECT_GE(type(w.type)->findFrameOrNone(w.seq, w.orient, w.variant), 0)
            << w.type << " " << w.seq << w.orient << w.variant;

    // Every bridge letter has a cracked and a hard frame.
    const VeltType* bridge = type("bridge");
    // The third argument of pickFrame is a flag here, not a variant number as in the lookups
    // above.
    for (char s = 'A'; s <= 'P'; ++s) {
        EXPECT_GE(bridge->pickFrame(s, 'P', FF_CRACKED), 0) << s;
        EXPECT_GE(bridge->pickFrame(s, 'P', FF_HARD), 0) << s;
    }
    // windArcher letters follow its facings' quarters.
    const VeltType* archer = type("windArcher");
    // 100 frames over 20 orientations make 5 frames for each facing. Dividing a frame number by 5
    // therefore gives the facing, and sequence M has to begin somewhere in frames 15 to 19, which
    // is facing 3.
    EXPECT_EQ(archer->numFrames, 100);
    EXPECT_EQ(archer->orientations, 20);
    EXPECT_EQ(archer->findFrame('L', 'P', 0), 0);
    EXPECT_EQ(archer->findFrame('M', 'P', 0) / 5, 3);
}

TEST_F(TypeData, SequencesTheCodeSteps)
{
    // Requires a sequence to have at least n frames. frameCount is indexed from 'A', so seq must
    // be a capital letter; a longer sequence passes.
    auto atLeast = [&](const char* name, char seq, int n) {
        const VeltType* t = type(name);
        EXPECT_GE(t->frameCount[seq - 'A'], n) << name << " " << seq;
    };
    for (char s = 'A'; s <= 'H'; ++s) {
        atLeast("dude", s, 2);
        atLeast("sunWalker", s, 2);
        atLeast("priest", s, 2);
    }
    for (char s = 'K'; s <= 'O'; ++s)
        atLeast("priest", s, 15);
    atLeast("priest", 'J', 1);
    atLeast("range", 'A', 1);
    atLeast("range", 'B', 1);
    atLeast("anim", 'B', 1);
    atLeast("anim", 'C', 1);
    atLeast("anim", 'D', 1);
    for (char s : {'A', 'C', 'D', 'E'})
        atLeast("flare", s, 1);
    for (char s : {'A', 'B', 'C'}) {
        atLeast("sunFactory", s, 1);
        atLeast("outpost", s, 1);
    }
    atLeast("buried", 'A', 1);
    atLeast("buried", 'C', 1);
    atLeast("fenceShield", 'J', 1);
    atLeast("fenceShield", 'K', 1);
    for (char s : {'O', 'P', 'L', 'M'})
        atLeast("altar", s, 1);
    for (char s : {'K', 'L', 'M', 'N'})
        atLeast("dais", s, 3);
    EXPECT_GE(type("fortGump")->sequenceCount, 12);
    atLeast("fortGump", 'L', 2);
    atLeast("icon", 'B', 1);
    atLeast("icon", 'C', 1);

    // Frames the Parts name by number.
    struct Count {
        const char* type;
        int atLeast;
    } counts[] = {{"sunArcher", 32}, {"sunAviary", 31}, {"sunFlyer", 28}, {"island", 9}, {"islandStalag", 9},
                  {"playerBanner", 8}, {"mana", 22}, {"sunCannon", 28}, {"windWalker", 36}, {"windFlyer", 22},
                  {"windAviary", 6}, {"rainAviary", 13}, {"rainFlyer", 7}, {"bridgeConnector", 4},
                  {"daisExtraFrames", 46}, {"dais", 176}, {"rune", 5}, {"battleIsland", 16}, {"bulf", 32}};
    for (const Count& c : counts)
        EXPECT_GE(type(c.type)->numFrames, c.atLeast) << c.type;
    // Frame 45 opens sequence B, whose entry in firstFrame has index 1. Moving any frame in front
    // of it would break both checks.
    EXPECT_EQ(type("daisExtraFrames")->frames[45].sequence, 'B');
    EXPECT_EQ(type("daisExtraFrames")->firstFrame[1], 45);
    EXPECT_EQ(type("windFlyer")->firstFrame[0], 0);
    EXPECT_EQ(type("sunFlyer")->frameCount[0], 28);
    const VeltType* bulf = type("bulf");
    // Each of the sequences A to D must start at a multiple of its own length. A sequence of 8
    // frames may start at 0, 8 or 16, but not at 4.
    for (int q = 0; q < 4; ++q)
        EXPECT_EQ(bulf->firstFrame[q] % bulf->frameCount[q], 0);
    EXPECT_EQ(type("residence")->numFrames % 2, 0);
    // Written as greater than count - 1, this means the base frame number is at least the length
    // of sequence A. With 10 frames in A it has to be 10 or more.
    EXPECT_GT(type("windVortex")->baseFrame, type("windVortex")->frameCount[0] - 1);
    EXPECT_GE(type("thunderVortex")->baseFrame, 0);
    EXPECT_NE(type("battleIsland")->baseFrame, -1);
    // A base frame of -1 means that the type has none, so these types must not mark a frame as
    // one.
    for (const char* n : {"manabolt", "mana", "fencemark", "geyserBrightener"})
        EXPECT_EQ(type(n)->baseFrame, -1) << n;
    // Sequences that must start at frame 0 (their frame is an absolute index).
    for (const char* n : {"sunFlyer", "windFlyer", "rainFlyer", "sunFence", "nugget", "sunFlyerBomb", "geyser"})
        EXPECT_EQ(type(n)->firstFrame[0], 0) << n;
    for (char s : {'A', 'B', 'C', 'D'})
        atLeast("manabolt", s, 1);
    for (char s : {'L', 'M', 'N', 'O'})
        atLeast("thunderCannon", s, 7);
    atLeast("growingRainBlocker", 'A', 2);
    atLeast("rainFence", 'A', 2);
    atLeast("rainWalker", 'A', 1);
    atLeast("rainWalker", 'B', 1);
    // Temples: the ascension overlay covers every animated frame, and the
    // pictures are larger than the areas their animation repaints.
    struct Temple {
        // animated is the letter of the moving sequence. minW and minH are exclusive bounds in
        // pixels: a picture of exactly that size fails.
        const char* name;
        char animated;
        int minW, minH;
    } temples[] = {{"windVortex", 'A', 72, 64}, {"rainVortex", 'B', 24, 52}, {"thunderVortex", 'B', 55, 30}};
    for (const Temple& tm : temples) {
        const VeltType* t = type(tm.name);
        int a = tm.animated - 'A';
        // Index 2 is sequence C, the overlay. It is addressed by the absolute frame number of the
        // animation, so it must reach past the last one: an animation of 10 frames starting at 4
        // ends at 13 and needs 14 overlay frames.
        EXPECT_GE(t->frameCount[2], t->firstFrame[a] + t->frameCount[a]) << tm.name;
        EXPECT_GT(frameWidth(t->shapeTable, t->firstFrame[a]), tm.minW) << tm.name;
        EXPECT_GT(frameHeight(t->shapeTable, t->firstFrame[a]), tm.minH) << tm.name;
    }
    const VeltType* chal = type("challengeIsland");
    EXPECT_GE(frameWidth(chal->shapeTable, 0), 16);
    EXPECT_LT(frameWidth(chal->shapeTable, 0), 368);
    for (const char* n : {"playerIsland", "battleIsland"}) {
        // Two cells are 32 pixels across and 22 down.
        EXPECT_LE(frameCellsWide(type(n)->shapeTable, 0), 2.0f) << n;
        EXPECT_LE(frameCellsHigh(type(n)->shapeTable, 0), 2.0f) << n;
    }
    for (int f = 0; f < type("icon")->numFrames; ++f)
        EXPECT_LE(frameHeight(type("icon")->shapeTable, f), 12);
    for (int f = 0; f < type("mana")->numFrames; ++f)
        EXPECT_LE(frameWidth(type("mana")->shapeTable, f), 16);

    const VeltType* isle = type("isle");
    int j = isle->firstFrame['J' - 'A'];
    // A missing sequence has first frame -1, which would let the loop below start at frame 0 and
    // test the wrong frames, so the test stops here instead.
    ASSERT_GE(j, 0);
    // The 36 frames directly behind the first J frame must all be sequence A with orientation A.
    // Their position counts as much as their letters.
    for (int i = j + 1; i <= j + 36; ++i) {
        EXPECT_EQ(isle->frames[i].sequence, 'A');
        EXPECT_EQ(isle->frames[i].orientation, 'A');
    }
    const VeltType* farm = type("edgeFarm");
    // Equal counts are required before the loop because it indexes both frame arrays with the same
    // number. The comparison then covers the whole descriptor, including variant and flags.
    ASSERT_EQ(farm->numFrames, isle->numFrames);
    for (int i = 0; i < isle->numFrames; ++i)
        EXPECT_EQ(std::memcmp(&farm->frames[i], &isle->frames[i], sizeof(FrameDescriptor)), 0) << i;
}

TEST_F(TypeData, GameplayFiguresHold)
{
    // Technology bits 0..22 at their fixed levels, each on one learnable type.
    static const int bitLevel[23] = {2, 1, 2, 1, 1, 1, 3, 2, 3, 2, 1, 2, 3, 1, 3, 2, 2, 1, 2, 2, 1, 3, 2};
    // Collects the bits seen so far. insert reports false for a repeated bit, so bits below 23, no
    // repeats and a final size of 23 together prove that each bit is used exactly once.
    std::set<int> bits;
    int deck = 0;
    for (int n = FIRST_WORLD_TYPE; n < NUM_TYPES; ++n) {
        const VeltType* t = getType(n);
        // A type that meets several of these conditions still counts once. This has to come before
        // the techBit check, since types without a technology are counted too.
        if (t->group != NO_GROUP || (t->genus & gBOMB) || n == TYPE_NUGGET || n == TYPE_GEYSER)
            ++deck;
        if (t->techBit < 0)
            continue;
        SCOPED_TRACE(t->name);
        EXPECT_LT(t->techBit, 23);
        EXPECT_TRUE(bits.insert(t->techBit).second);
        EXPECT_EQ(bitLevel[t->techBit], t->level + 1);
        EXPECT_NE(t->group, NO_GROUP);
        EXPECT_LT(t->theme, 4);
    }
    EXPECT_EQ(bits.size(), 23u);
    EXPECT_LE(deck, 66);

    int nugget = int(type("nugget")->cost);
    // Stops the test before the two remainders below would divide by zero.
    ASSERT_GT(nugget, 0);
    // A whole number of nuggets must make up 1000, and likewise the price of a geyser.
    EXPECT_EQ(1000 % nugget, 0);
    EXPECT_EQ(int(type("geyser")->cost) % nugget, 0);
    EXPECT_EQ(geyserCostInt, int(type("geyser")->cost));

    EXPECT_EQ(type("sunArcher")->group, grARCHER);
    EXPECT_EQ(type("sunCannon")->group, grCANNON);
    EXPECT_EQ(type("sunAviary")->group, grAVIARY);
    EXPECT_TRUE(type("sunFlyer")->genus & gFLYER);
    // Exactly one of the two save flags is wanted here, so the second check is as important as the
    // first.
    EXPECT_TRUE(type("buried")->typeFlags & TYPE_FLAG_SAVE_Q8);
    EXPECT_FALSE(type("buried")->typeFlags & TYPE_FLAG_SAVE_Q16);
    EXPECT_TRUE(type("edgeFarm")->typeFlags & TYPE_FLAG_MATCHFRAME);
    EXPECT_GT(maxArcherReach, 3);
    EXPECT_GT(maxCannonReach, 10);
    EXPECT_FLOAT_EQ(type("priest")->cost, 0);
    EXPECT_EQ(type("priest")->maxHitPoints % 12, 0);
    EXPECT_GT(type("rainCannonMissile")->range, 0);
    for (const char* n : {"dude", "sunWalker", "priest", "bulf", "windWalker", "rainWalker", "sunBalloon",
                          "windBalloon", "rainBalloon", "teleportEffect", "manabolt"}) {
        EXPECT_NE(type(n)->speed, 0) << n;
        EXPECT_NE(type(n)->turningSpeed, 0) << n;
    }
    for (const char* n : {"sunDisc", "thunderCannonMissile"}) {
        const VeltType* t = type(n);
        // orientations is the divisor in the next check, so a zero has to end the test first. The
        // check itself asks that every facing has the same number of frames.
        ASSERT_GE(t->orientations, 1) << n;
        EXPECT_EQ(t->numFrames % t->orientations, 0) << n;
    }
    for (int n = FIRST_WORLD_TYPE; n < NUM_TYPES; ++n) {
        const VeltType* t = getType(n);
        for (int s = 0; s < NUM_TYPE_SOUNDS; ++s)
            if (t->soundNames[s]) {
                std::string name = t->soundNames[s];
                EXPECT_EQ(name.substr(name.size() - 4), ".wav") << t->name;
            }
    }
}

// A shape box outside the frame limits (x0 = INT_MIN, which overflows the
// width the drawing routines take) makes the loader refuse that type's shape
// table; the same database undamaged binds it.
TEST(TypeShapeLoad, BoxOutsideTheFrameLimitsIsRefused)
{
    TestDir dir;
    std::string db = TestDir::readFile(QM_BUILD_DIR "/d/_shapes.shp");
    ASSERT_GT(db.size(), 64u);
    // Reads the 32-bit value at a byte offset of the undamaged database. It does no range check,
    // so callers keep the offset at least four bytes from the end.
    auto u32 = [&](size_t at) { return shapeReadU32(reinterpret_cast<const uint8_t*>(db.data()) + at); };
    size_t mark = 0;
    // Searches for the first table mark in steps of four bytes. The bound keeps the last read
    // inside the data. If there is no mark, the loop ends at the end of the data and the assertion
    // below fails.
    while (mark + 4 <= db.size() && u32(mark) != SHAPE_TABLE_MARK)
        mark += 4;
    ASSERT_LT(mark + 16, db.size());
    // The first entry behind the table head is an offset counted from the mark, not from the start
    // of the file. A mark at 512 with an entry of 40 puts the shape at byte 552.
    size_t shape = mark + u32(mark + SHAPE_TABLE_HEAD);
    // The type files are only linked, because this test never changes them. The database is
    // written as a real file in each round, which leaves the build directory alone.
    for (int k = 0; k < NUM_WORLD_TYPES; ++k)
        ASSERT_EQ(symlink((std::string(QM_BUILD_DIR "/d/") + worldTypeNames[k] + ".type").c_str(),
                          (dir / (std::string(worldTypeNames[k]) + ".type")).c_str()),
                  0);
    auto oldHook = assertDialogHook;
    int oldThrow = throwExceptionOnAssert;
    assertDialogHook = captureAssert;
    throwExceptionOnAssert = 0;
    reports.clear();
    char* text = nullptr;
    size_t size = 0;
    // A memory stream updates text and size when it is flushed or closed, so neither may be read
    // before one of those calls.
    FILE* captured = open_memstream(&text, &size);
    traceStream = captured;

    dir.write("_shapes.shp", db);
    loadTypesFrom(dir.path.c_str(), false);
    // The control round: since the intact database binds this type, the refusals below must come
    // from the damaged field.
    EXPECT_NE(getType(FIRST_WORLD_TYPE)->shapeTable, nullptr);
    freeTypes();
    fflush(captured);
    // Remembers where the trace of the intact load ends, so that the searches at the end see
    // messages from the damaged rounds alone. The flush just above is what makes size current.
    size_t before = size;

    for (int field : {8, 16}) {   // x0 = INT_MIN; x1 = INT_MIN (an empty box whose width overflows)
        // Each round starts from the intact data, so just one field is wrong at a time.
        std::string damaged = db;
        shapeWriteU32(reinterpret_cast<uint8_t*>(damaged.data()) + shape + field, 0x80000000u);
        dir.write("_shapes.shp", damaged);
        loadTypesFrom(dir.path.c_str(), false);
        EXPECT_EQ(getType(FIRST_WORLD_TYPE)->shapeTable, nullptr) << field;
        // The neighbouring type must still be bound: one bad shape costs its own type the table
        // and not the rest.
        EXPECT_NE(getType(FIRST_WORLD_TYPE + 1)->shapeTable, nullptr) << field;
        freeTypes();
    }
    // A database without marks: traced, no type gets shapes, no assertion.
    dir.write("_shapes.shp", std::string(8192, '\0'));
    loadTypesFrom(dir.path.c_str(), false);
    EXPECT_EQ(getType(FIRST_WORLD_TYPE)->shapeTable, nullptr);
    freeTypes();
    // The trace is detached before the stream is closed, so that nothing can write to a closed
    // stream.
    traceStream = nullptr;
    fclose(captured);
    // Closing the stream has made text and size final. The buffer belongs to the caller, so the
    // wanted part is copied out before it is freed.
    std::string traced(text + before, size - before);
    free(text);
    assertDialogHook = oldHook;
    throwExceptionOnAssert = oldThrow;
    EXPECT_NE(traced.find("does not fit"), std::string::npos) << traced;
    EXPECT_NE(traced.find("no shape table mark"), std::string::npos) << traced;
    EXPECT_EQ(reports, "");
}
