// A plain board gatherer over the squid hash, for the board tool, the
// renderer benchmarks and tests: the squids of hash levels 1..3 whose frame
// box meets a board rectangle (with their shadow items), and the level-0
// pieces as tile rows.
#pragma once
#include <algorithm>

#include "core/Squid.h"
#include "core/SquidHash.h"
#include "display/Renderer.h"

namespace boardgather {

// Board box of a frame, in the same terms as the rectangles the renderer
// gathers for (its screen rectangle run through screenToBoard).
inline bool frameMeets(int type, int frame, float x, float y, float x0, float y0, float x1, float y1,
                       bool selected = false)
{
    // A frame whose drawn rectangle is empty meets nothing, so it is dropped before any board
    // conversion.
    ScreenRect r = drawnFrameRect(type, frame, x, y);
    if (r.x1 <= r.x0 || r.y1 <= r.y0)
        return false;
    // Marks reach past the picture: a frame 10 wide grows by 9 and then 3 on each side to 34, one
    // 30 wide only to 36. The bottom edge stays put.
    if (selected) {  // the brackets and the health bar
        if (r.x1 - r.x0 < 19) {
            r.x0 -= 9;
            r.x1 += 9;
        }
        r.y0 -= 9;
        r.x0 -= 3;
        r.x1 += 3;
    }
    // The comparisons are strict, so boxes that merely share an edge do not meet.
    BoardCoord a = screenToBoard(r.x0, r.y0), b = screenToBoard(r.x1, r.y1);
    return a.x < x1 && b.x > x0 && a.y < y1 && b.y > y0;
}

// Widens the cell search, because a squid filed in a cell outside the rectangle can have a picture
// reaching into it.
constexpr int PAD_CELLS = 12;

inline int collectBoardSquids(float x0, float y0, float x1, float y1, DrawItem* items, int capacity)
{
    int count = 0;
    for (int level = 1; level < HASH_LEVEL_COUNT; ++level) {
        int size = SquidHash::levelCellSize[level];
        int per = SquidHash::cellsPerRowOf(level);
        // With cells of size 4 and x0 = 20 the first column is (20 - 12) / 4 = 2; the clamps keep
        // cellAt within the level's grid.
        int c0 = std::max(0, ((int)x0 - PAD_CELLS) / size), c1 = std::min(per - 1, ((int)x1 + PAD_CELLS) / size);
        int r0 = std::max(0, ((int)y0 - PAD_CELLS) / size), r1 = std::min(per - 1, ((int)y1 + PAD_CELLS) / size);
        for (int row = r0; row <= r1; ++row)
            for (int col = c0; col <= c1; ++col) {
                // Bounds the walk to numSquids steps, so a chain that loops back on itself still
                // ends.
                int guard = numSquids;
                for (int sid = *squidHash.cellAt(col, row, level); sid && guard-- > 0; sid = squidAt(sid)->next) {
                    Squid* s = squidAt(sid);
                    const VeltType& t = s->getVeltType();
                    if (s->getType() == 0 || !t.shapeTable)
                        continue;
                    if (frameMeets(s->typeNum, s->frame, s->x, s->y, x0, y0, x1, y1, s->isSelected()) && count < capacity)
                        items[count++] = DrawItem{s->x, s->y, s, (int16_t)(int8_t)s->z, DI_SQUID, 0};
                    // Shadow frames follow the numFrames ordinary ones: with 8 frames, frame 3 has
                    // shadow 11, and a frame already at 11 is first brought back to 3. The shadow
                    // is tested separately, so it can be gathered without its body.
                    if (t.typeFlags & TYPE_FLAG_SHADOW) {
                        int f = s->frame >= t.numFrames ? s->frame - t.numFrames : s->frame;
                        if (frameMeets(s->typeNum, f + t.numFrames, s->x, s->y, x0, y0, x1, y1) && count < capacity)
                            items[count++] =
                                DrawItem{s->x, s->y - 0.1f, s, (int16_t)(int8_t)s->z, DI_SQUID, DIF_SHADOW};
                    }
                }
            }
    }
    return count;
}

inline int collectTileRows(float x0, float y0, float x1, float y1, TileRow* rows, DrawItem* tiles, int capacity,
                           int* coversFully)
{
    int cx0 = std::max(0, (int)x0 - 1), cy0 = std::max(0, (int)y0 - 1);
    int cx1 = std::min(HASH_BOARD_CELLS - 1, (int)x1 + 1), cy1 = std::min(HASH_BOARD_CELLS - 1, (int)y1 + 1);
    int listCount = 0, count = 0;
    bool full = true;
    for (int y = cy0; y <= cy1; ++y) {
        // A row is a contiguous run inside tiles, so that array must outlive the rows pointing
        // into it.
        DrawItem* first = tiles + count;
        int n = 0;
        for (int x = cx0; x <= cx1; ++x) {
            int guard = numSquids;
            bool any = false;
            for (int sid = *squidHash.cellAt(x, y, 0); sid && guard-- > 0; sid = squidAt(sid)->next) {
                Squid* s = squidAt(sid);
                any = true;
                // Coverage is noted before this test, so a full array loses tiles but does not
                // alter coversFully.
                if (count < capacity) {
                    tiles[count++] = DrawItem{s->x, s->y, s, (int16_t)(int8_t)s->z, DI_TILE_ROW, 0};
                    ++n;
                }
            }
            // One cell without a level-0 piece, margin cells included, clears the flag for good.
            full = full && any;
        }
        if (n > 0 && listCount < MAX_TILE_ROWS)
            rows[listCount++] = TileRow{first, n};
    }
    if (coversFully)
        *coversFully = full ? 1 : 0;
    // Counts rows, not tiles.
    return listCount;
}

inline void install()
{
    rendererServices.collectBoardSquids = collectBoardSquids;
    rendererServices.collectTileRows = collectTileRows;
}

}  // namespace boardgather
