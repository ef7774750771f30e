// Sprite drawing beside its peers in the same run: SDL_BlitSurface of the
// same sprite (8-bit, colour key, RLE on) and a memcpy of its opaque bytes;
// the remapped and shaded draws beside SDL's blit between palettes.
// The sprites are encoded the way the data generator encodes the game's art
// (shaded ellipses with a dithered ramp over a transparent margin).
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/beside.h"
#include "display/raster.h"

namespace {

// The sprite's table as the data generator writes the game's art.
int32_t encodeArtShape(const uint8_t* px, int w, int h, int hx, int hy, uint8_t* out)
{
    return shapeEncodeWindow(px, w - 1, h - 1, 0, 0, w - 1, h - 1, 0, hx, hy, out, SHAPE_SEGMENTS_FOR_DRAWING);
}

struct Sprite {
    int w, h;
    std::vector<uint8_t> px;     // 0 transparent
    std::vector<uint8_t> table;  // one-shape table
    int opaque = 0;
    SDL_Surface* surface = nullptr;
    Sprite(int w_, int h_) : w(w_), h(h_), px(size_t(w_) * h_, 0)
    {
        // A lit body on a ramp of seven shades, dithered by one step.
        unsigned s = 12345u;
        const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0, rx = w / 2.0 - 1, ry = h / 2.0 - 1;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                double dx = (x - cx) / rx, dy = (y - cy) / ry;
                double d = dx * dx + dy * dy;
                if (d > 1)
                    continue;
                int k = 1 + int((1 - (dx * -0.5 + dy * -0.6 + 1) / 2.2) * 6.99);
                k = k < 1 ? 1 : k > 7 ? 7 : k;
                s = s * 1103515245u + 12345u;
                int j = k + int((s >> 16) % 3) - 1;
                j = j < 1 ? 1 : j > 7 ? 7 : j;
                px[size_t(y) * w + x] = uint8_t(96 + j);
                ++opaque;
            }
        int32_t n = encodeArtShape(px.data(), w, h, w / 2, h / 2, nullptr);
        table.resize(size_t(n));
        encodeArtShape(px.data(), w, h, w / 2, h / 2, table.data());
        surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 8, SDL_PIXELFORMAT_INDEX8);
        for (int y = 0; y < h; ++y)
            std::memcpy(static_cast<uint8_t*>(surface->pixels) + size_t(y) * surface->pitch, px.data() + size_t(y) * w,
                        size_t(w));
        SDL_SetColorKey(surface, SDL_TRUE, 0);
        SDL_SetSurfaceRLE(surface, 1);
    }
    const ShapeTable* shape() const { return reinterpret_cast<const ShapeTable*>(table.data()); }
};

struct Target {
    std::vector<uint8_t> px = std::vector<uint8_t>(640 * 480, 7);
    RasterWindow win{px.data(), 639, 479, 1, 1};
    RasterPane pane{&win, 0, 0, 639, 479};
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 640, 480, 8, SDL_PIXELFORMAT_INDEX8);
};

uint8_t remapTable[256];
uint8_t shadeTable[256];
std::vector<uint8_t> work(256 * 256);

enum Mode { PLAIN, REMAPPED, SHADED, CLIPPED };

void drawBeside(benchmark::State& state, int w, int h, Mode mode)
{
    static Sprite* sprites[2] = {nullptr, nullptr};
    Sprite*& sp = sprites[w == 64 ? 0 : 1];
    if (!sp)
        sp = new Sprite(w, h);
    Sprite& s = *sp;
    Target t;
    SDL_SetSurfacePalette(t.surface, s.surface->format->palette);
    for (int i = 0; i < 256; ++i) {
        remapTable[i] = uint8_t(255 - i);
        shadeTable[i] = uint8_t(i / 2);
    }
    rasterSetRemapTable(remapTable);
    // Clipped draws hang a third of the sprite over the left and top edges.
    const int ox = mode == CLIPPED ? -w / 3 + w / 2 : 100 + w / 2;
    const int oy = mode == CLIPPED ? -h / 3 + h / 2 : 100 + h / 2;
    int i = 0;
    auto ours = [&] {
        int x = ox + (i & 7), y = oy + (i & 3);
        ++i;
        switch (mode) {
        case PLAIN:
        case CLIPPED: rasterShape(t.pane, s.shape(), 0, x, y); break;
        case REMAPPED: rasterShapeRemapped(t.pane, s.shape(), 0, x, y); break;
        case SHADED: rasterShapeShaded(t.pane, s.shape(), 0, x, y, work.data(), 0, 65536, 65536, 0, shadeTable); break;
        }
    };
    int j = 0;
    auto peer = [&] {
        SDL_Rect r{ox - w / 2 + (j & 7), oy - h / 2 + (j & 3), w, h};
        ++j;
        SDL_BlitSurface(s.surface, nullptr, t.surface, &r);
    };
    // The opaque bytes copied row by row, the floor of any sprite draw.
    std::vector<uint8_t> src(size_t(w) * h, 3);
    int k = 0;
    auto copy = [&] {
        int left = s.opaque;
        uint8_t* at = t.px.data() + size_t(100 + (k++ & 3)) * 640 + 100;
        for (int y = 0; left > 0; ++y, left -= w)
            std::memcpy(at + size_t(y) * 640, src.data() + size_t(y) * w, size_t(std::min(left, w)));
    };
    if (mode == REMAPPED || mode == SHADED) {
        // Beside SDL's 8-bit blit between surfaces of different palettes
        // (each pixel mapped through a table, colour key, no RLE) and a
        // plain loop over the sprite's pixels through the same table.
        SDL_Surface* keyed = SDL_CreateRGBSurfaceWithFormat(0, w, h, 8, SDL_PIXELFORMAT_INDEX8);
        SDL_BlitSurface(s.surface, nullptr, keyed, nullptr);
        SDL_Color colours[256];
        for (int c = 0; c < 256; ++c)
            colours[c] = SDL_Color{uint8_t(c), uint8_t(255 - c), uint8_t(c * 7), 255};
        SDL_SetPaletteColors(keyed->format->palette, colours, 0, 256);
        SDL_Color other[256];
        for (int c = 0; c < 256; ++c)
            other[c] = colours[255 - c];
        SDL_Surface* dest = SDL_CreateRGBSurfaceWithFormat(0, 640, 480, 8, SDL_PIXELFORMAT_INDEX8);
        SDL_SetPaletteColors(dest->format->palette, other, 0, 256);
        SDL_SetColorKey(keyed, SDL_TRUE, 0);
        int m = 0;
        auto mapped = [&] {
            SDL_Rect r{ox - w / 2 + (m & 7), oy - h / 2 + (m & 3), w, h};
            ++m;
            SDL_BlitSurface(keyed, nullptr, dest, &r);
        };
        const uint8_t* table = mode == REMAPPED ? remapTable : shadeTable;
        int q = 0;
        auto loop = [&] {
            uint8_t* at = t.px.data() + size_t(oy - h / 2 + (q & 3)) * 640 + size_t(ox - w / 2 + (q & 7));
            ++q;
            const uint8_t* src = s.px.data();
            for (int y = 0; y < h; ++y, at += 640, src += w)
                for (int x = 0; x < w; ++x)
                    if (src[x])
                        at[x] = mode == REMAPPED ? table[src[x]] : table[at[x]];
        };
        runBeside(state, ours, mapped, 8, "tableloop", loop);
        SDL_FreeSurface(dest);
        SDL_FreeSurface(keyed);
    } else {
        runBeside(state, ours, peer, 8, "memcpy", copy);
    }
    SDL_FreeSurface(t.surface);
}

void BM_SpritePlain_200x150_vsSdlRleBlit(benchmark::State& st) { drawBeside(st, 200, 150, PLAIN); }
void BM_SpritePlain_64x64_vsSdlRleBlit(benchmark::State& st) { drawBeside(st, 64, 64, PLAIN); }
void BM_SpriteRemapped_200x150_vsSdlMappedBlit(benchmark::State& st) { drawBeside(st, 200, 150, REMAPPED); }
void BM_SpriteShaded_200x150_vsSdlMappedBlit(benchmark::State& st) { drawBeside(st, 200, 150, SHADED); }
void BM_SpriteClipped_200x150_vsSdlRleBlit(benchmark::State& st) { drawBeside(st, 200, 150, CLIPPED); }
void BM_SpriteRemapped_64x64_vsSdlMappedBlit(benchmark::State& st) { drawBeside(st, 64, 64, REMAPPED); }
void BM_SpriteShaded_64x64_vsSdlMappedBlit(benchmark::State& st) { drawBeside(st, 64, 64, SHADED); }
void BM_SpriteClipped_64x64_vsSdlRleBlit(benchmark::State& st) { drawBeside(st, 64, 64, CLIPPED); }
BENCHMARK(BM_SpritePlain_200x150_vsSdlRleBlit);
BENCHMARK(BM_SpritePlain_64x64_vsSdlRleBlit);
BENCHMARK(BM_SpriteRemapped_200x150_vsSdlMappedBlit);
BENCHMARK(BM_SpriteRemapped_64x64_vsSdlMappedBlit);
BENCHMARK(BM_SpriteShaded_200x150_vsSdlMappedBlit);
BENCHMARK(BM_SpriteShaded_64x64_vsSdlMappedBlit);
BENCHMARK(BM_SpriteClipped_200x150_vsSdlRleBlit);
BENCHMARK(BM_SpriteClipped_64x64_vsSdlRleBlit);

}  // namespace
