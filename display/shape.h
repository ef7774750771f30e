// Run-length shapes and the tables that hold them.
//
// A ShapeTable is a block of little-endian bytes:
//   +0  "1.10" mark, +4 int32 count, +8 count entries of {int32 offset, int32 0}
//   then the shapes at the offsets the entries give (relative to the mark).
// A Shape is:
//   +0 uint32 extent ((w-1) << 16 | (h-1)), +4 uint32 hot spot (x << 16 | y),
//   +8 int32 x0, +12 y0, +16 x1, +20 y1 (inclusive, relative to the hot spot),
//   +24 rows y0..y1, each a sequence of control bytes ended by 0:
//     0 end of row; 1 n skip n; even c run of c/2 of the next byte;
//     odd c literal of (c-1)/2 bytes.
// In the shape database each shape is preceded by a 36-byte FrameHeader.
//
// Everything here reads and writes the bytes explicitly (little-endian), so
// tables may lie at any address a file mapping gives.
#pragma once
#include <cstddef>
#include <cstdint>

// The bytes of a table; never constructed, only pointed at.
struct ShapeTable;

enum : uint32_t { SHAPE_TABLE_MARK = 0x30312E31 };   // the characters "1.10"
enum {
    SHAPE_TABLE_HEAD = 8,          // mark + count
    SHAPE_ENTRY_SIZE = 8,
    SHAPE_HEADER_SIZE = 24,        // extent, hot spot, box
    FRAME_HEADER_SIZE = 36,
    SINGLE_SHAPE_TABLE_HEAD = 16,  // head and one entry of a one-shape table
};

// ---- little-endian field access -------------------------------------------
inline uint32_t shapeReadU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline int32_t shapeReadI32(const uint8_t* p) { return int32_t(shapeReadU32(p)); }
inline int16_t shapeReadI16(const uint8_t* p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }
inline void shapeWriteU32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24);
}
inline void shapeWriteI16(uint8_t* p, int v) { p[0] = uint8_t(v); p[1] = uint8_t(unsigned(v) >> 8); }
float shapeReadF32(const uint8_t* p);
void shapeWriteF32(uint8_t* p, float v);

inline const uint8_t* shapeTableBytes(const ShapeTable* t) { return reinterpret_cast<const uint8_t*>(t); }

// ---- table ----------------------------------------------------------------
inline bool shapeTableHasMark(const ShapeTable* t) { return shapeReadU32(shapeTableBytes(t)) == SHAPE_TABLE_MARK; }
inline int32_t shapeTableCount(const ShapeTable* t) { return shapeReadI32(shapeTableBytes(t) + 4); }
inline int32_t shapeOffset(const ShapeTable* t, int n) { return shapeReadI32(shapeTableBytes(t) + SHAPE_TABLE_HEAD + n * SHAPE_ENTRY_SIZE); }
// Start of shape n (its extent word). No range check: n < count.
inline const uint8_t* shapeBytes(const ShapeTable* t, int n) { return shapeTableBytes(t) + shapeOffset(t, n); }

// ---- one shape ------------------------------------------------------------
// A decoded view of a shape's header; rows points at the first row's bytes.
struct ShapeView {
    uint32_t extent;
    uint32_t hotSpot;
    int32_t x0, y0, x1, y1;
    const uint8_t* rows;
    bool empty() const { return x1 < x0 || y1 < y0; }
    int width() const { return x1 - x0 + 1; }
    int height() const { return y1 - y0 + 1; }
};
inline ShapeView shapeViewOf(const uint8_t* s)
{
    return ShapeView{shapeReadU32(s), shapeReadU32(s + 4), shapeReadI32(s + 8), shapeReadI32(s + 12),
                     shapeReadI32(s + 16), shapeReadI32(s + 20), s + SHAPE_HEADER_SIZE};
}
inline ShapeView shapeView(const ShapeTable* t, int n) { return shapeViewOf(shapeBytes(t, n)); }

// Width << 16 | height of shape n (x1 - x0 + 1, y1 - y0 + 1).
uint32_t shapeSize(const ShapeTable* t, int n);
// x0 << 16 | (y0 & 0xFFFF) of shape n.
uint32_t shapeOrigin(const ShapeTable* t, int n);

// Bytes of the row data of a shape (rows y0..y1); 0 for an empty shape.
// Stops at limit (the end of the readable bytes) and answers -1 when a row
// runs past it.
long shapeRowDataSize(const uint8_t* shape, const uint8_t* limit);

// The frame limits: every box coordinate is a 16-bit value, as the frame
// header's sizes are, and a box is at most SHAPE_MAX_EXTENT wide and high.
enum { SHAPE_MIN_COORD = -32768, SHAPE_MAX_COORD = 32767, SHAPE_MAX_EXTENT = 32767 };
// True when the shape's box lies inside the frame limits (an empty box too).
bool shapeBoxInLimits(const ShapeView& s);

// True when the shape's box lies inside the frame limits, its rows end
// before limit and no row covers more columns than the box is wide (what
// the shape database is checked with).
bool shapeIsWellFormed(const uint8_t* shape, const uint8_t* limit);

// Decodes a shape into a buffer of w x h bytes whose (0,0) is the shape's
// (x0,y0); opaque pixels overwrite, the rest keep their value. For tests and
// tools; the raster routines draw for the game.
void shapeDecodeInto(const ShapeView& s, uint8_t* pixels, int stride);

// ---- frame header (the 36 bytes before each frame in "_shapes.shp") --------
struct FrameHeader {
    float cellsWide = 0;      // +0: frame width / 16 (board cells across)
    float cellsHigh = 0;      // +4: frame height / 11 (board cells down)
    float pixelsHigh = 0;     // +20: frame height in pixels
    int16_t width = 0;        // +24
    int16_t height = 0;       // +26
    int16_t hotX = 0;         // +28
    int16_t hotY = 0;         // +30
    int16_t anchorX = 0;      // +32: effect anchor, relative to the hot spot
    int16_t anchorY = 0;      // +34
};
inline const uint8_t* frameHeaderBytes(const ShapeTable* t, int n) { return shapeBytes(t, n) - FRAME_HEADER_SIZE; }
inline int frameWidth(const ShapeTable* t, int n) { return shapeReadI16(frameHeaderBytes(t, n) + 24); }
inline int frameHeight(const ShapeTable* t, int n) { return shapeReadI16(frameHeaderBytes(t, n) + 26); }
inline int frameHotX(const ShapeTable* t, int n) { return shapeReadI16(frameHeaderBytes(t, n) + 28); }
inline int frameHotY(const ShapeTable* t, int n) { return shapeReadI16(frameHeaderBytes(t, n) + 30); }
inline int frameAnchorX(const ShapeTable* t, int n) { return shapeReadI16(frameHeaderBytes(t, n) + 32); }
inline int frameAnchorY(const ShapeTable* t, int n) { return shapeReadI16(frameHeaderBytes(t, n) + 34); }
inline float frameCellsWide(const ShapeTable* t, int n) { return shapeReadF32(frameHeaderBytes(t, n) + 0); }
inline float frameCellsHigh(const ShapeTable* t, int n) { return shapeReadF32(frameHeaderBytes(t, n) + 4); }
inline float framePixelsHigh(const ShapeTable* t, int n) { return shapeReadF32(frameHeaderBytes(t, n) + 20); }
FrameHeader readFrameHeader(const ShapeTable* t, int n);
void writeFrameHeader(uint8_t* at, const FrameHeader& h);

// ---- encoder --------------------------------------------------------------
// Encodes the rectangle (paneX0, paneY0)..(paneX1, paneY1) (inclusive) of a
// window of (xMax + 1) x (yMax + 1) bytes into a one-shape table and answers
// its size in bytes (16 + 24 + rows); with out null it only measures. The hot
// spot is relative to the pane's top-left. Answers -1 for a window without
// pixels and -2 for a pane empty after clamping to the window.
// rasterPaneToShape (raster routines) is this over a RasterPane.
//
// How a row's opaque spans are cut into segments: SHAPE_SEGMENTS_STANDARD
// opens a run at three equal pixels (what the game encodes at run time);
// SHAPE_SEGMENTS_FOR_DRAWING keeps only long runs and copies everything
// else as literals, so a row draws in few, long segments (the data
// generator's art). Both decode to the same pixels.
enum ShapeSegments { SHAPE_SEGMENTS_STANDARD = 0, SHAPE_SEGMENTS_FOR_DRAWING = 1 };
int32_t shapeEncodeWindow(const uint8_t* buffer, int xMax, int yMax,
                          int paneX0, int paneY0, int paneX1, int paneY1,
                          int transparent, int hotX, int hotY, uint8_t* out,
                          ShapeSegments segments = SHAPE_SEGMENTS_STANDARD);

// Encodes one row of n pixels; answers the bytes written (or needed, with
// out null), the final 0 included.
size_t shapeEncodeRow(const uint8_t* pixels, int n, int transparent, uint8_t* out,
                      ShapeSegments segments = SHAPE_SEGMENTS_STANDARD);

// The shortest run SHAPE_SEGMENTS_FOR_DRAWING writes as a run.
constexpr int SHAPE_DRAWING_MIN_RUN = 24;
