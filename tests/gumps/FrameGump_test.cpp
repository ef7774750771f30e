/*
 * Draws frame, shape and picture gumps into an off-screen surface of one byte per pixel and
 * compares single pixels, pixel counts and dirty rectangles. SetUp rebuilds the gump table, looks
 * up the fortGump type, locks the screen and zeroes it, so a nonzero byte means something was
 * drawn there. Tests that draw more than once clear the surface in between, and copy it first when
 * the earlier picture is their reference. TearDown unlocks the screen before it frees the gumps
 * and the renderer. One test swaps hand-built shape tables into the shared type and must put the
 * old one back.
 */
#include <cstring>
#include <string>

#include "display/VFXDraw.h"
#include "display/palette.h"
#include "display/shape.h"
#include "gumps/FrameGump.h"
#include "gumps/ShapeGump.h"
#include "screens/commandTable.h"
#include "shell/InputQueue.h"
#include "shell/config.h"
#include "shell/memalloc.h"
#include "tests/display/rendererFixture.h"
#include "tests/shell/fileTestUtil.h"

class PanelTest : public RendererTest {
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        freeAllGumps();  // what an earlier test left
        initGumps();
        fortGump = findTypeNum("fortGump");
        ASSERT_GT(fortGump, 0);
        lockScreen();
        setClipRect(0, 0, 640, 480);
        // Clears by drawPitch and not by 640, since the rows lie that many bytes apart.
        std::memset(drawBits, 0, size_t(drawPitch) * 480);
    }
    void TearDown() override
    {
        unlockScreen();
        freeAllGumps();
        rendererServices = RendererServices();
        RendererTest::TearDown();
    }
    uint8_t at(int x, int y) const { return drawBits[y * drawPitch + x]; }
    // The right and bottom bounds are exclusive. Pixels drawn in colour 0 cannot be told from
    // untouched ones and are not counted.
    int changedIn(int x1, int y1, int x2, int y2) const
    {
        int n = 0;
        for (int y = y1; y < y2; ++y)
            for (int x = x1; x < x2; ++x)
                n += at(x, y) != 0;
        return n;
    }
    int fortGump = 0;
};

TEST_F(PanelTest, PlainFilledAndStippledFrames)
{
    FrameGump* plain = new FrameGump(20, 10, FS_LEFT | FS_TOP, GF_SHOWN, 0, 0);
    plain->push(100, 100, ROOT_PARENT, 0);
    EXPECT_EQ(plain->kind, GK_FRAME);
    plain->draw();
    EXPECT_EQ(at(100, 105), colorWhite);
    EXPECT_EQ(at(110, 100), colorWhite);
    // The two lines share the corner pixel, hence the - 1: 29 pixels in all.
    EXPECT_EQ(changedIn(100, 100, 120, 110), 20 + 10 - 1);  // two lines, nothing else
    EXPECT_EQ(changedIn(0, 0, 640, 480), 29);

    std::memset(drawBits, 0, size_t(drawPitch) * 480);
    // The colour travels in the low bits of the style word, or'ed with the FS_ flags, so it must
    // not overlap them.
    uint32_t colour = 7;
    FrameGump* filled = new FrameGump(10, 10, FS_FILLED | FS_RIGHT | FS_BOTTOM | colour, GF_SHOWN, 0, 0);
    filled->push(0, 0, ROOT_PARENT, 0);
    filled->draw();
    EXPECT_EQ(at(0, 0), colour);
    // The edges are drawn over the fill, in the last column and row inside the frame: a width of
    // 10 at x 0 puts the right edge at 9.
    EXPECT_EQ(at(9, 3), colorGrey);
    EXPECT_EQ(at(3, 9), colorGrey);
    EXPECT_EQ(at(10, 0), 0);

    std::memset(drawBits, 0, size_t(drawPitch) * 480);
    FrameGump* stippled = new FrameGump(10, 10, FS_STIPPLED | colour, GF_SHOWN, 0, 0);
    stippled->push(300, 300, ROOT_PARENT, 0);
    stippled->draw();
    // Every other pixel of the 100 is set, in a checkerboard, so horizontal neighbours differ.
    EXPECT_EQ(changedIn(300, 300, 310, 310), 50);
    EXPECT_NE(at(300, 300), at(301, 300));
}

TEST_F(PanelTest, TexturedFramesLineUpAndShadeTheirBevels)
{
    const ShapeTable* t = getType(fortGump)->shapeTable;
    ASSERT_NE(t, nullptr);
    int w = frameWidth(t, 0), h = frameHeight(t, 0);
    ASSERT_GT(w, 1);
    ASSERT_GT(h, 1);
    // Two neighbouring panels show the same pixels where the screen does.
    FrameGump* a = new FrameGump(40, 30, FS_TEXTURED, GF_SHOWN, fortGump, 0);
    a->push(13, 7, ROOT_PARENT, 0);
    EXPECT_EQ(a->textureWidth, w);
    a->draw();
    // The first panel covers x 13 to 52 and y 7 to 36, the second x 33 to 72 and y 20 to 49. They
    // share x 33 to 52 and y 20 to 36. A texture that started at each panel's own corner would
    // differ there.
    EXPECT_GT(changedIn(33, 20, 53, 37), 100);
    std::vector<uint8_t> first(drawBits, drawBits + size_t(drawPitch) * 480);
    std::memset(drawBits, 0, size_t(drawPitch) * 480);
    FrameGump* b = new FrameGump(40, 30, FS_TEXTURED, GF_SHOWN, fortGump, 0);
    b->push(33, 20, ROOT_PARENT, 0);
    b->draw();
    for (int y = 20; y < 37; ++y)
        for (int x = 33; x < 53; ++x)
            ASSERT_EQ(at(x, y), first[y * drawPitch + x]) << x << "," << y;
    EXPECT_EQ(changedIn(0, 0, 640, 20), 0);  // nothing outside the panel
    EXPECT_EQ(changedIn(73, 0, 640, 480), 0);

    // Bevels: the left band lightened, the right band darkened.
    std::memset(drawBits, 0, size_t(drawPitch) * 480);
    // The plain texture over the same rectangle is the reference for the bevels below.
    drawTexture(200, 200, 260, 240, 0, fortGump, 0);
    std::vector<uint8_t> flat(drawBits, drawBits + size_t(drawPitch) * 480);
    // Guards the test itself: if the table left this colour unchanged, the comparison below would
    // pass without a bevel.
    EXPECT_NE(translucentTable[flat[220 * drawPitch + 200]], flat[220 * drawPitch + 200]);
    std::memset(drawBits, 0, size_t(drawPitch) * 480);
    drawFrame(200, 200, 260, 240, FS_TEXTURED | FS_LEFT | FS_RIGHT, fortGump, 0);
    // Rows 210 to 229 stay clear of the top and bottom edges. Column 200 is the first of the left
    // band, 259 the last of the right band, and 230 lies between them and keeps its texture.
    for (int y = 210; y < 230; ++y) {
        EXPECT_EQ(at(200, y), translucentTable[flat[y * drawPitch + 200]]);
        EXPECT_EQ(at(259, y), ghostTable[flat[y * drawPitch + 259]]);
        EXPECT_EQ(at(230, y), flat[y * drawPitch + 230]);
    }
    std::memset(drawBits, 0, size_t(drawPitch) * 480);
    // Swapping the bevels darkens the left band. Reading column 201 also shows that the band is
    // more than one pixel wide.
    drawFrame(200, 200, 260, 240, FS_TEXTURED | FS_LEFT | FS_SWAP_BEVELS, fortGump, 0);
    EXPECT_EQ(at(201, 220), ghostTable[flat[220 * drawPitch + 201]]);
}

TEST_F(PanelTest, CornerFramesRepaintTheirCorners)
{
    // Set before the gump is built. The type is reset to 0 at the end so that later tests do not
    // inherit it.
    defaultTextureType = fortGump;
    defaultTextureFrame = 0;
    CornerFrameGump* g = new CornerFrameGump(100, 60);
    EXPECT_EQ(g->kind, GK_CORNER_FRAME);
    EXPECT_EQ(g->frameStyle, 0x3e00000u);
    EXPECT_EQ(g->cornerType, fortGump);
    EXPECT_EQ(g->firstCorner, getType(fortGump)->defaultFrame);
    // Drops earlier rectangles so that the one counted comes from the push.
    r->dirtyCount = 0;
    g->push(50, 50, ROOT_PARENT, 0);
    ASSERT_EQ(r->dirtyCount, 1);
    // The gump covers 50 to 150 by 50 to 110. The dirty rectangle is wider, by one pixel at the
    // left and top and three at the right and bottom.
    EXPECT_EQ(r->dirtyRects[0].x0, 49);
    EXPECT_EQ(r->dirtyRects[0].y0, 49);
    EXPECT_EQ(r->dirtyRects[0].x1, 153);
    EXPECT_EQ(r->dirtyRects[0].y1, 113);
    g->draw();
    EXPECT_GT(changedIn(50, 50, 150, 110), 0);
    defaultTextureType = 0;
}

TEST_F(PanelTest, ShapeGumpsTakeTheirFrameAndDraw)
{
    const ShapeTable* t = getType(fortGump)->shapeTable;
    ShapeGump* g = new ShapeGump(fortGump, 3, 0);
    EXPECT_EQ(g->kind, GK_SHAPE);
    EXPECT_EQ(g->width, frameWidth(t, 3));
    EXPECT_EQ(g->height, frameHeight(t, 3));
    // The offset is the frame's hot spot less the type's. draw adds it to the gump's position,
    // which the direct drawShape call below repeats.
    EXPECT_EQ(g->offsetX, frameHotX(t, 3) - getType(fortGump)->hotSpotX);
    g->push(100, 100, ROOT_PARENT, 0);

    // No local player: the type's own colours, as drawShape draws them.
    g->draw();
    std::vector<uint8_t> drawn(drawBits, drawBits + size_t(drawPitch) * 480);
    std::memset(drawBits, 0, size_t(drawPitch) * 480);
    drawShape(t, 3, 100 + (int)g->offsetX, 100 + (int)g->offsetY);
    EXPECT_EQ(drawn, std::vector<uint8_t>(drawBits, drawBits + size_t(drawPitch) * 480));
    EXPECT_GT(changedIn(0, 0, 640, 480), 0);

    // Darkened: the same pixels through ghostTable.
    std::memset(drawBits, 0, size_t(drawPitch) * 480);
    g->setFrame(fortGump, 3, SGF_DARKENED);
    g->draw();
    for (int i = 0; i < 640 * 480; ++i) {
        if (drawn[i]) {
            ASSERT_EQ(drawBits[i], ghostTable[drawn[i]]);
        }
    }

    // Hit test on an opaque pixel, in parent coordinates.
    int hx = -1, hy = -1;
    // Turning the index into x and y with 640 holds for a pitch of 640 bytes. The search stops at
    // the first match, which fixes both coordinates together.
    for (int i = 0; i < 640 * 480 && hx < 0; ++i)
        if (drawn[i] && drawn[i] != 255) {
            hx = i % 640;
            hy = i / 640;
        }
    ASSERT_GE(hx, 0);
    EXPECT_NE(g->hitTest(hx, hy), 0);
    EXPECT_EQ(g->hitTest(600, 10), 0);

    // A frame that does not exist gives an empty gump, and drawing it must do no harm.
    ShapeGump* none = new ShapeGump(fortGump, 100000, 0);  // no such frame
    EXPECT_EQ(none->width, 0);
    none->draw();
}

TEST_F(PanelTest, BackgroundPicturesAndTheirCommand)
{
    TestDir dir;
    theConfiguration.clear();
    // The {local.1} in the pattern is replaced by the name given to the gump, so "sky" resolves to
    // sky.gif in the test directory.
    theConfiguration.appendText(("BackgroundGifSpec = \"" + dir.path + "/{local.1}.gif\"\r\n").c_str());
    uint8_t pixels[6 * 4];
    for (int i = 0; i < 24; ++i)
        pixels[i] = uint8_t(i + 1);
    ASSERT_EQ(writeGifFile((dir / "sky.gif").c_str(), pixels, 6, 4, 6), 1);

    BackgroundGump* missing = new BackgroundGump("nowhere");
    EXPECT_EQ(missing->picture, nullptr);
    EXPECT_EQ(missing->width, 0);
    missing->push(0, 0, ROOT_PARENT, 0);
    missing->draw();
    EXPECT_EQ(changedIn(0, 0, 640, 480), 0);

    BackgroundGump* sky = new BackgroundGump("sky");
    ASSERT_NE(sky->picture, nullptr);
    EXPECT_EQ(sky->width, 6);
    EXPECT_EQ(sky->height, 4);
    sky->push(10, 20, ROOT_PARENT, 0);
    sky->draw();
    EXPECT_EQ(at(10, 20), 1);
    EXPECT_EQ(at(15, 23), 24);
    EXPECT_EQ(at(16, 23), 0);

    inputQueue.clear();
    // A picture lets clicks through until it has a command. With one, it takes a button press and
    // the Escape key (0x1B), but neither the release nor other keys.
    EXPECT_EQ(Gump::dispatchEvent(EVENT_LEFT_BUTTON, 12, 21, 0), nullptr);  // no command yet
    sky->setCommand(Cmd::CursorOver, 3, 4);
    EXPECT_EQ(Gump::dispatchEvent(EVENT_LEFT_BUTTON, 12, 21, 0), sky);
    EXPECT_EQ(Gump::dispatchEvent(EVENT_LEFT_BUTTON | EVENT_RELEASE, 12, 21, 0), nullptr);
    EXPECT_EQ(Gump::dispatchEvent((0x1Bu << 16), 0, 0, 0), sky);
    EXPECT_EQ(Gump::dispatchEvent('q', 0, 0, 0), nullptr);
    // The press and Escape queued the command once each. The refused events queued nothing.
    ASSERT_EQ(inputQueue.count(), 2);
    InputEvent e = nextInputEvent(0);
    EXPECT_EQ(e.code, Cmd::CursorOver);
    EXPECT_EQ(e.param1, 3);
    EXPECT_EQ(e.param2, 4);
    inputQueue.clear();
    theConfiguration.clear();
}

// A one-frame table of w x h pixels (value 10 + x + 3 * y), with its header.
static std::vector<uint8_t> oneFrameTable(int w, int h)
{
    std::vector<uint8_t> px(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px[size_t(y) * w + x] = uint8_t(10 + x + 3 * y);
    // The first call has no output buffer and only returns the size. The second writes into a
    // buffer of exactly that size.
    int32_t size = shapeEncodeWindow(px.data(), w - 1, h - 1, 0, 0, w - 1, h - 1, 255, 0, 0, nullptr);
    std::vector<uint8_t> encoded(static_cast<size_t>(size));
    shapeEncodeWindow(px.data(), w - 1, h - 1, 0, 0, w - 1, h - 1, 255, 0, 0, encoded.data());
    int32_t at = shapeOffset(reinterpret_cast<const ShapeTable*>(encoded.data()), 0);
    // The layout is a 16-byte table head, the frame header, then the encoded pixels. The head
    // holds the mark, the frame count of 1 and the offset of the pixel data. That offset points
    // past the frame header, which sits directly before the data.
    std::vector<uint8_t> table(16 + FRAME_HEADER_SIZE + size_t(size - at));
    shapeWriteU32(table.data(), SHAPE_TABLE_MARK);
    shapeWriteU32(table.data() + 4, 1);
    shapeWriteU32(table.data() + 8, 16 + FRAME_HEADER_SIZE);
    FrameHeader f;
    f.width = int16_t(w);
    f.height = int16_t(h);
    writeFrameHeader(table.data() + 16, f);
    std::memcpy(table.data() + 16 + FRAME_HEADER_SIZE, encoded.data() + at, size_t(size - at));
    return table;
}

TEST_F(PanelTest, TexturesTileWithAOnePixelOverlapFromTheScreenOrigin)
{
    VeltType* type = getType(fortGump);
    const ShapeTable* saved = type->shapeTable;
    std::vector<uint8_t> three = oneFrameTable(3, 3);
    // The type only borrows the table, so the vector must outlive the drawing. The type is shared,
    // and the last line of the test restores its own table.
    type->shapeTable = reinterpret_cast<const ShapeTable*>(three.data());
    drawTexture(5, 3, 11, 8, 0, fortGump, 0);
    // Pitch 2: column x shows frame column x % 2 (the later tile's first
    // column covers the earlier one's last), row y likewise.
    for (int y = 3; y < 8; ++y)
        for (int x = 5; x < 11; ++x)
            ASSERT_EQ(at(x, y), 10 + (x % 2) + 3 * (y % 2)) << x << "," << y;
    EXPECT_EQ(changedIn(0, 0, 640, 480), 6 * 5);

    std::memset(drawBits, 0, size_t(drawPitch) * 480);
    // Tiles advance by the frame size less one, which is 0 for a frame one pixel wide. Nothing is
    // drawn then, not even the edges that drawFrame is asked for.
    std::vector<uint8_t> thin = oneFrameTable(1, 5);
    type->shapeTable = reinterpret_cast<const ShapeTable*>(thin.data());
    drawTexture(0, 0, 50, 50, 0, fortGump, 0);
    drawFrame(0, 0, 50, 50, FS_TEXTURED | FS_EDGES, fortGump, 0);
    EXPECT_EQ(changedIn(0, 0, 640, 480), 0);
    type->shapeTable = saved;
}
