#include "world/terrainBuilder.h"

#include <cstring>
#include <memory>

#include "ai/guide.h"
#include "core/Player.h"
#include "core/Squid.h"
#include "core/VeltType.h"
#include "display/VFXDraw.h"
#include "display/shape.h"
#include "net/state.h"
#include "shell/options.h"
#include "shell/trace.h"
#include "world/islandList.h"

int archipelagoPercent = 0;
int archipelagoBuilt = 0;

namespace {

constexpr uint32_t TILE_POP_FLAGS = 0x2000061;
constexpr int FRAME_FLAG_FRINGE = 1;
// North, north-east, east, south-east, south, south-west, west, north-west.
constexpr int walkDx[8] = {0, 1, 1, 1, 0, -1, -1, -1};
constexpr int walkDy[8] = {-1, -1, 0, 1, 1, 1, 0, -1};

int mosaic[99];
bool mosaicDrawn = false;

void drawMosaic()
{
    if (mosaicDrawn)
        return;
    for (int i = 0; i < 99; ++i) {
        mosaic[i] = (int)randomInt(0x8000);
        if (i > 0 && mosaic[i] % 4 == mosaic[i - 1] % 4)
            mosaic[i] += 1;
    }
    mosaicDrawn = true;
}

int tileTypeOf(char c)
{
    switch (c) {
    case 'x':
    case '=': return TYPE_ISLE;
    case 'X': return TYPE_ISLE_BIG;
    default: return 0;
    }
}

bool isLandClass(char c) { return c == 'x' || c == '=' || c == 'X' || c == 'o'; }

int tagOf(const ChunkCell& c) { return c.terr.bytes[3]; }

}  // namespace

const int* mosaicTable()
{
    drawMosaic();
    return mosaic;
}

TerrainBuilder::TerrainBuilder(int player, int a, int b, int c, int d, const ChunkMap* map, int filter)
    : playerId(player), chunkMap(map), islandFilter(filter)
{
    memset(cells, '.', sizeof cells);
    memset(islands, NO_ISLAND, sizeof islands);
    memset(chunkDensity, 0, sizeof chunkDensity);
    memset(islandCounter, 0, sizeof islandCounter);
    fringeMask = playerId == 0 ? 24 : inBattleMode ? 16 : 0;
    setChunkRect(a, b, c, d);
    drawMosaic();
}

void TerrainBuilder::setChunkRect(int a, int b, int c, int d)
{
    auto clampChunk = [](int v) { return v < 0 ? 0 : v > CHUNK_GRID ? CHUNK_GRID : v; };
    cx0 = clampChunk(a);
    cy0 = clampChunk(b);
    cx1 = clampChunk(c);
    cy1 = clampChunk(d);
    x0 = 16 * cx0;
    y0 = 16 * cy0;
    x1 = 16 * cx1;
    y1 = 16 * cy1;
}

int TerrainBuilder::classOf(int x, int y) const { return isLandClass(cellAt(x, y)) ? 'x' : 0; }

int TerrainBuilder::fill(int island, int fx0, int fy0, int fx1, int fy1)
{
    int changed = 0;
    for (int x = fx0; x < fx1; ++x)
        for (int y = fy0; y < fy1; ++y) {
            if (!inGrid(x, y))
                continue;
            if (cells[x][y] != 'x' || islands[x][y] != island) {
                setLand(x, y, island);
                ++changed;
            }
        }
    return changed;
}

void TerrainBuilder::carve()
{
    if (!chunkMap)
        return;
    for (int cy = cy0; cy < cy1; ++cy)
        for (int cx = cx0; cx < cx1; ++cx) {
            const ChunkCell& chunk = chunkMap->get(cx, cy);
            int id = chunk.islandId;
            if (id == NO_ISLAND || id < 0 || (islandFilter != NO_ISLAND && id != islandFilter))
                continue;
            int tag = tagOf(chunk);
            SeededRandom rng;
            rng.seed = (uint32_t)(tag + 4323 * islandCounter[id]);
            ++islandCounter[id];
            int px = 16 * cx + 4 + tag % 8;
            int py = 16 * cy + 4 + (7 - tag % 8);
            int n = fill(id, px - 1, py - 1, px + 3, py + 3);
            int ax0 = chunkMap->connects(cx, cy, 6) ? 16 * cx : px;
            int ax1 = chunkMap->connects(cx, cy, 2) ? 16 * cx + 16 : px + 2;
            int ay0 = chunkMap->connects(cx, cy, 0) ? 16 * cy : py;
            int ay1 = chunkMap->connects(cx, cy, 4) ? 16 * cy + 16 : py + 2;
            n += fill(id, ax0, ay0, ax1, ay1);
            if (islandCounter[id] == 2)
                n += fill(id, 16 * cx + 3, 16 * cy + 3, 16 * cx + 13, 16 * cy + 13);
            int density = 50 + rng.range(30) - (100 * n / 256);
            if (density < 20)
                density = 20;
            chunkDensity[cx][cy] = density * 256 / 100;
        }
    for (int cy = cy0; cy < cy1; ++cy)
        for (int cx = cx0; cx < cx1; ++cx) {
            const ChunkCell& chunk = chunkMap->get(cx, cy);
            int id = chunk.islandId;
            if (id == NO_ISLAND || id < 0)
                continue;
            SeededRandom rng;
            rng.seed = (uint32_t)(tagOf(chunk) + 4323 * islandCounter[id]);
            ++islandCounter[id];
            grow(id, cx, cy, cx + 1, cy + 1, chunkDensity[cx][cy], rng);
        }
    smooth(2);
}

void TerrainBuilder::grow(int island, int gx0, int gy0, int gx1, int gy1, int count, SeededRandom& rng)
{
    int tries = 1000;
    while (count > 0 && tries > 0) {
        int x = 16 * gx0 + rng.range(16 * (gx1 - gx0) - 1);
        int y = 16 * gy0 + rng.range(16 * (gy1 - gy0) - 1);
        rng.range(1);
        bool success = false;
        if (cellAt(x, y) == 'x' && (archipelagoMode || islandAt(x, y) == island)) {
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    int nx = x + dx, ny = y + dy;
                    if (nx < x0 || nx > x1 || ny < y0 || ny > y1 || !inGrid(nx, ny) || cells[nx][ny] == 'x')
                        continue;
                    if (!archipelagoMode && (!chunkMap || chunkMap->islandIdAt(nx / 16, ny / 16) != island))
                        continue;
                    setLand(nx, ny, island);
                    --count;
                    success = true;
                }
        }
        tries = success ? 1000 : tries - 1;
    }
}

void TerrainBuilder::smooth(int passes)
{
    for (int p = 0; p < passes; ++p)
        for (int y = y0 + 1; y < y1; ++y)
            for (int x = x0 + 1; x < x1 - 1; ++x) {
                if (cellAt(x, y) != '.')
                    continue;
                if (cellAt(x, y - 1) != 'x' && cellAt(x, y + 1) != 'x' && cellAt(x + 1, y) != 'x' &&
                    cellAt(x - 1, y) != 'x')
                    continue;
                int run = 0, runIsland = NO_ISLAND;
                for (int k = 0; k < 13; ++k) {
                    int d = k % 8;
                    int nx = x + walkDx[d], ny = y + walkDy[d];
                    if (cellAt(nx, ny) != 'x') {
                        run = 0;
                        continue;
                    }
                    int id = islandAt(nx, ny);
                    if (run == 0 || id == runIsland) {
                        ++run;
                        runIsland = id;
                    } else {
                        run = 1;
                        runIsland = id;
                    }
                    if (run >= 5 && (d & 1)) {
                        setLand(x, y, runIsland);
                        break;
                    }
                }
            }
}

void TerrainBuilder::erode()
{
    for (;;) {
        int removed = 0;
        for (int y = y0 + 1; y < y1 - 1; ++y)
            for (int x = x0 + 1; x < x1 - 1; ++x) {
                if (cellAt(x, y) != 'x')
                    continue;
                int w = 0;
                for (int d = 0; d < 8; ++d)
                    if (cellAt(x + walkDx[d], y + walkDy[d]) == 'x')
                        w += (d & 1) ? 1 : 2;
                if (w <= 4) {
                    cells[x][y] = '.';
                    islands[x][y] = NO_ISLAND;
                    ++removed;
                }
            }
        if (removed == 0)
            return;
    }
}

void TerrainBuilder::buildArchipelago()
{
    constexpr int m = ARCHIPELAGO_MARGIN;
    archipelagoMode = true;
    setChunkRect(cx0 - m + 1, cy0 - m + 1, cx1 + m, cy1 + m);
    int tag = -1;
    for (int cy = cy0; cy < cy1 && tag < 0; ++cy)
        for (int cx = cx0; cx < cx1 && tag < 0; ++cx)
            if (chunkMap && chunkMap->hasIsland(cx, cy))
                tag = tagOf(chunkMap->get(cx, cy));
    SeededRandom sprinkle;
    sprinkle.seed = tag >= 0 ? (uint32_t)(93 * tag) : 9011u;
    int wanted = (2 * m + 2) * (2 * m + 2) * 85 / 25;
    // A draw on a chunk of another island is drawn again; an archipelago
    // board holds only island 0 here, the bound keeps a stray map finite.
    for (int done = 0, draws = 0; done < wanted && draws < 100000; ++draws) {
        int x = sprinkle.between(x0 + 2, x1 - 2);
        int y = sprinkle.between(y0 + 2, y1 - 2);
        int id = chunkMap ? chunkMap->islandIdAt(x / 16, y / 16) : NO_ISLAND;
        if (id == NO_ISLAND || id == 0) {
            setLand(x, y, 0);
            ++done;
        }
    }
    SeededRandom rng;
    rng.seed = tag >= 0 ? (uint32_t)(443 * tag) : 9011u;
    int area = (cx1 - cx0) * (cy1 - cy0) * 256;
    int target;
    if (archipelagoPercent)
        target = area * archipelagoPercent / 100;
    else {
        int lo = (area * ARCHIPELAGO_MIN_PERCENT / 100) / 2;
        int hi = (area * ARCHIPELAGO_MAX_PERCENT / 100) / 2;
        target = rng.between(lo, hi);
        target += rng.between(lo, hi);
    }
    trace(TRACE_GENERAL, "\nArchipelago Percentage: %d\n", area ? target * 100 / area : 0);
    grow(0, cx0, cy0, cx1, cy1, target, rng);
    if (players && chunkMap) {
        for (int p = 1; p <= 8; ++p) {
            Player* pl = getPlayer(p);
            if (!pl || !pl->subId)
                continue;
            ChunkRect box = chunkMap->startArea(p, Terr());
            for (int x = 16 * box.x0; x < 16 * box.x1; ++x)
                for (int y = 16 * box.y0; y < 16 * box.y1; ++y)
                    if (inGrid(x, y)) {
                        cells[x][y] = '.';
                        islands[x][y] = NO_ISLAND;
                    }
        }
    }
    smooth(1);
    erode();
    archipelagoBuilt = 1;
}

void TerrainBuilder::markEdges()
{
    for (int x = x0; x < x1; ++x)
        for (int y = y0; y < y1; ++y) {
            if (cellAt(x, y) != 'x')
                continue;
            int id = islands[x][y];
            for (int d = 0; d < 8; ++d) {
                int nx = x + walkDx[d], ny = y + walkDy[d];
                if (nx < x0 || nx > x1 || ny < y0 || ny > y1 || classOf(nx, ny) != 'x' || islandAt(nx, ny) != id) {
                    cells[x][y] = '=';
                    break;
                }
            }
        }
}

int TerrainBuilder::tileFrame(int x, int y) const
{
    int cls = classOf(x, y);
    int id = islandAt(x, y);
    auto same = [&](int dx, int dy) {
        int nx = x + dx, ny = y + dy;
        return nx >= x0 && nx <= x1 && ny >= y0 && ny <= y1 && classOf(nx, ny) == cls && islandAt(nx, ny) == id;
    };
    int orth = (same(0, -1) ? 1 : 0) | (same(1, 0) ? 2 : 0) | (same(0, 1) ? 4 : 0) | (same(-1, 0) ? 8 : 0);
    int diag = (same(-1, -1) ? 1 : 0) | (same(1, -1) ? 2 : 0) | (same(1, 1) ? 4 : 0) | (same(-1, 1) ? 8 : 0);
    char s = connectivityLetter(orth);
    char o = connectivityLetter(diag);
    int type = tileTypeOf(cellAt(x, y));
    const VeltType& t = typeOf(type);
    if (cellAt(x, y) == 'x' && s == 'A' && o == 'A' && t.numFrames > 0) {
        int h = y / 3 + mosaic[(mosaic[(x / 3) % 99] + mosaic[(y / 3) % 99]) % 99];
        int r = h % 4;
        int first = t.firstFrame['J' - 'A'];
        int frame = first + 1 + 9 * r + 3 * (y % 3) + (x % 3);
        if (t.frameCount['J' - 'A'] > 0 && frame >= 0 && frame < t.numFrames && frame < 256)
            return frame;
    }
    int f = t.numFrames > 0 ? t.pickFrame(s, o, -1) : -1;
    return f < 0 || f > 255 ? 0 : f;
}

void TerrainBuilder::createTiles()
{
    const VeltType& fringe = typeOf(TYPE_FRINGE);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            char c = cellAt(x, y);
            int type = tileTypeOf(c);
            if (!isLandClass(c) || type == 0)
                continue;
            int frame = tileFrame(x, y);
            MainSquid* tile = static_cast<MainSquid*>(createSquid(type, ALLOC_PREDICTABLE));
            if (!tile) {
                trace(TRACE_ERROR, "ERROR in buildTerrain: no sid for the tile at (%d, %d)\n", x, y);
                return;
            }
            lastTileSid = tile->getSid();
            ++tilesCreated;
            tile->setPlayerId(0);
            tile->frame = (uint8_t)frame;
            tile->popAt((float)x, (float)y, TILE_POP_FLAGS);
            const VeltType& t = typeOf(type);
            if (t.genus & gISLAND) {
                int id = islandAt(x, y);
                if (id == NO_ISLAND)
                    id = worldChunkMap.islandIdAt(x / 16, y / 16);
                tile->setIslandId(id);
            }
            if (frame < t.numFrames && t.frames && (t.frames[frame].flags & FRAME_FLAG_FRINGE) && fringe.numFrames) {
                char seq = t.frames[frame].sequence, ori = t.frames[frame].orientation;
                int pick = -1;
                for (int k = 0; k < 64; ++k) {
                    int f = fringe.pickFrame(seq, ori, -1);
                    if (f < 0)
                        break;
                    if (!(fringe.frames[f].flags & fringeMask)) {
                        pick = f;
                        break;
                    }
                }
                // A pick that keeps landing on excluded frames takes the
                // first allowed frame of its letters.
                for (int f = 0; pick < 0 && f < fringe.numFrames; ++f)
                    if (fringe.frames[f].sequence == seq && fringe.frames[f].orientation == ori &&
                        !(fringe.frames[f].flags & fringeMask))
                        pick = f;
                if (pick >= 0 && pick < 256) {
                    MainSquid* fr = static_cast<MainSquid*>(createSquid(TYPE_FRINGE, ALLOC_PREDICTABLE));
                    if (fr) {
                        fr->setPlayerId(0);
                        fr->frame = (uint8_t)pick;
                        fr->popAt((float)x, (float)y + 4.0f, TILE_POP_FLAGS);
                    }
                }
            }
        }
}

void TerrainBuilder::resetMarks()
{
    for (auto& column : cells)
        for (char& c : column)
            if (c == '=' || c == 'X' || c == 'o')
                c = 'x';
}

void TerrainBuilder::render(TerrainImage& image, SeededRandom& rng) const
{
    int w = image.width, h = image.height;
    memset(image.pixels, 0, (size_t)w * h);
    auto sample = [](int typeNum, int* tw, int* th) -> bool {
        const VeltType& t = typeOf(typeNum);
        if (!t.shapeTable || t.shapeCount() == 0)
            return false;
        ScratchDrawScope scope;
        drawShape(t.shapeTable, 0, frameHotX(t.shapeTable, 0), frameHotY(t.shapeTable, 0));
        *tw = frameWidth(t.shapeTable, 0);
        *th = frameHeight(t.shapeTable, 0);
        return *tw > 1 && *th > 1 && *tw <= SCRATCH_SIZE && *th <= SCRATCH_SIZE;
    };
    // The scratch buffer holds one picture at a time: copy each one out.
    static uint8_t cliff[SCRATCH_SIZE * SCRATCH_SIZE];
    int tw = 0, th = 0;
    bool haveCliff = sample(TYPE_FRINGE, &tw, &th);
    if (haveCliff)
        memcpy(cliff, scratchBuffer, sizeof cliff);
    for (int i = 0; i < w; ++i)
        for (int j = h - 1; j >= 1; --j) {
            if (cellAt(i, j) != '=')
                continue;
            if (cellAt(i, j - 1) == 'x') {
                int n = 3 + rng.range(3);
                for (int k = 0; k < n && j + k < h; ++k)
                    image.pixels[(j + k) * w + i] =
                        haveCliff ? cliff[((k + 1) % (th - 1)) * SCRATCH_SIZE + i % (tw - 1)] : 120;
            } else if (cellAt(i, j - 1) != '=')
                image.pixels[j * w + i] = 120;
        }
    int lw = 0, lh = 0;
    bool haveLand = sample(TYPE_ISLE, &lw, &lh);
    for (int i = 0; i < w; ++i)
        for (int j = 0; j < h; ++j)
            if (cellAt(i, j) == 'x')
                image.pixels[j * w + i] =
                    haveLand ? scratchBuffer[(j % (lh - 1)) * SCRATCH_SIZE + i % (lw - 1)] : 121;
}

bool isArchipelagoBattle()
{
    return archipelago && inBattleMode && !inMission && islandList.getTotal() == 1;
}

void buildTerrain(int playerId, int x0, int y0, int x1, int y1, const ChunkMap* chunkMap, int islandFilter)
{
    auto b = std::make_unique<TerrainBuilder>(playerId, x0, y0, x1, y1, chunkMap, islandFilter);
    if (isArchipelagoBattle())
        b->buildArchipelago();
    else
        b->carve();
    b->markEdges();
    b->createTiles();
    b->resetMarks();
}

TerrainImage buildTerrainImage(int playerId, int x0, int y0, int x1, int y1, const ChunkMap* chunkMap,
                               int islandFilter)
{
    TerrainImage image;
    auto b = std::make_unique<TerrainBuilder>(playerId, x0, y0, x1, y1, chunkMap, islandFilter);
    SeededRandom rng;
    rng.seed = (uint32_t)(playerId * 4323);
    b->carve();
    b->markEdges();
    image.width = 16 * (b->cx1 - b->cx0);
    image.height = 16 * (b->cy1 - b->cy0);
    if (image.width <= 0 || image.height <= 0)
        return TerrainImage();
    image.pixels = new uint8_t[(size_t)image.width * image.height];
    b->render(image, rng);
    return image;
}

int pickArchipelagoPercent()
{
    return randomRange(ARCHIPELAGO_MIN_PERCENT / 2, ARCHIPELAGO_MAX_PERCENT / 2) +
           randomRange(ARCHIPELAGO_MIN_PERCENT / 2, ARCHIPELAGO_MAX_PERCENT / 2);
}

void resetTerrainState() { archipelagoBuilt = 0; }
