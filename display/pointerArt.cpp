/*
 * Paints mouse pointers from simple geometry into 32 by 32 pictures and picks a hot spot for each.
 * pointerPicture clears the result, lets a Canvas draw straight into its pixels, and selects the
 * drawing steps by resource number. Later steps paint over earlier ones, and colour 0 erases. A
 * black edge is added once the coloured parts are complete. Coordinates are continuous, with the
 * centre of pixel x at x + 0.5.
 */
#include "display/pointerArt.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

namespace {

constexpr int S = POINTER_PICTURE_SIZE;
// The alpha byte is FF in all of these, so even BLACK is non-zero and can be told from an
// unpainted pixel, which is 0.
constexpr uint32_t BLACK = 0xFF000000u, WHITE = 0xFFFFFFFFu, RED = 0xFFE02020u, GREEN = 0xFF30C040u,
                   YELLOW = 0xFFF0D030u, ORANGE = 0xFFF07820u, BLUE = 0xFF4080F0u, BROWN = 0xFF906030u,
                   SKIN = 0xFFF0C8A0u, GREY = 0xFFB0B0B0u;

struct P {
    float x, y;
};

// Borrows the pixel array, which must hold S * S values and outlive the Canvas.
struct Canvas {
    uint32_t* px;
    // Writes outside the picture are dropped, so shapes may run over its border.
    void set(int x, int y, uint32_t c)
    {
        if (x >= 0 && x < S && y >= 0 && y < S)
            px[y * S + x] = c;
    }
    uint32_t get(int x, int y) const { return x >= 0 && x < S && y >= 0 && y < S ? px[y * S + x] : 0; }

    // Even-odd fill of a polygon, sampled at pixel centres.
    void polygon(std::initializer_list<P> pts, uint32_t c)
    {
        std::vector<P> v(pts);
        for (int y = 0; y < S; ++y) {
            float sy = y + 0.5f;
            std::vector<float> xs;
            for (size_t i = 0; i < v.size(); ++i) {
                P a = v[i], b = v[(i + 1) % v.size()];
                // The half-open test counts a corner lying on the sample row for one side only and
                // skips level edges, which would divide by zero. An edge from y 2 to 19 crosses
                // rows 2 to 18.
                if ((a.y <= sy) != (b.y <= sy))
                    xs.push_back(a.x + (sy - a.y) * (b.x - a.x) / (b.y - a.y));
            }
            std::sort(xs.begin(), xs.end());
            // Sorted crossings pair up into inside spans. The right end is excluded: crossings at
            // 2 and 14.5 fill columns 2 to 13, so shapes that share an edge do not both claim a
            // pixel.
            for (size_t i = 0; i + 1 < xs.size(); i += 2)
                for (int x = 0; x < S; ++x)
                    if (x + 0.5f >= xs[i] && x + 0.5f < xs[i + 1])
                        set(x, y, c);
        }
    }
    void ring(float cx, float cy, float r0, float r1, uint32_t c)
    {
        for (int y = 0; y < S; ++y)
            for (int x = 0; x < S; ++x) {
                float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
                if (d >= r0 && d <= r1)
                    set(x, y, c);
            }
    }
    // An inner radius of -1 lies below every distance, so the middle is filled too.
    void disc(float cx, float cy, float r, uint32_t c) { ring(cx, cy, -1, r, c); }
    // A stroke of the given width between two points.
    void line(P a, P b, float width, uint32_t c)
    {
        float dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
        // A stroke without length has no direction to widen across, so it becomes a dot of the
        // same width.
        if (len <= 0)
            return disc(a.x, a.y, width / 2, c);
        // Half the width, at right angles to the stroke. From (16, 2) to (16, 10) with width 2
        // this is (-1, 0), which fills columns 15 and 16, rows 2 to 9; the ends are flat.
        float nx = -dy / len * width / 2, ny = dx / len * width / 2;
        polygon({{a.x + nx, a.y + ny}, {b.x + nx, b.y + ny}, {b.x - nx, b.y - ny}, {a.x - nx, a.y - ny}}, c);
    }
    // x1 and y1 are excluded: (8, 3, 24, 6) covers 16 by 3 pixels.
    void rect(int x0, int y0, int x1, int y1, uint32_t c)
    {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                set(x, y, c);
    }
    // A black edge around everything drawn so far.
    void outline()
    {
        // Neighbours are looked up in a snapshot, so the result does not depend on the scan order.
        std::vector<uint32_t> copy(px, px + S * S);
        for (int y = 0; y < S; ++y)
            for (int x = 0; x < S; ++x) {
                if (copy[y * S + x])
                    continue;
                bool edge = false;
                for (int dy = -1; dy <= 1 && !edge; ++dy)
                    for (int dx = -1; dx <= 1 && !edge; ++dx) {
                        int xx = x + dx, yy = y + dy;
                        // Diagonal neighbours count as well, while black ones do not, so parts
                        // already black gain no second edge.
                        if (xx >= 0 && xx < S && yy >= 0 && yy < S && copy[yy * S + xx] &&
                            copy[yy * S + xx] != BLACK)
                            edge = true;
                    }
                if (edge)
                    px[y * S + x] = BLACK;
            }
    }
    // An arrow head pointing from a toward b, its tip at b.
    void head(P a, P b, float size, uint32_t c)
    {
        // Only the direction comes from a, and a must differ from b because len is a divisor.
        // Toward (16, 2) from below with size 7, the base lies at y 9 and reaches 5.6 to either
        // side.
        float dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
        float ux = dx / len, uy = dy / len;
        P base{b.x - ux * size, b.y - uy * size};
        polygon({b, {base.x - uy * size * 0.8f, base.y + ux * size * 0.8f}, {base.x + uy * size * 0.8f, base.y - ux * size * 0.8f}},
                c);
    }
    void arrow(P a, P b, float width, float size, uint32_t c)
    {
        float dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
        // The shaft stops 0.9 of the head size before the tip. It overlaps the head's base
        // slightly, leaving no gap, and its square end does not show beside the narrow point.
        line(a, {b.x - dx / len * size * 0.9f, b.y - dy / len * size * 0.9f}, width, c);
        head(a, b, size, c);
    }
};

void standardArrow(Canvas& c, float x, float y, uint32_t fill)
{
    c.polygon({{x, y}, {x, y + 17}, {x + 4.5f, y + 13}, {x + 7.5f, y + 20}, {x + 10, y + 19}, {x + 7, y + 12},
               {x + 12.5f, y + 12}},
              fill);
}

// The four ticks end 6 from the centre, just inside the ring's inner radius of 7, so they cross
// the ring.
void crosshair(Canvas& c, uint32_t colour)
{
    c.ring(16, 16, 7, 9.5f, colour);
    c.line({16, 2}, {16, 10}, 2, colour);
    c.line({16, 22}, {16, 30}, 2, colour);
    c.line({2, 16}, {10, 16}, 2, colour);
    c.line({22, 16}, {30, 16}, 2, colour);
    c.disc(16, 16, 1.5f, colour);
}

}  // namespace

bool pointerPicture(int resource, PointerPicture& out)
{
    // The drawing steps leave unpainted pixels alone, so old contents would show through without
    // this reset.
    out = PointerPicture{};
    Canvas c{out.pixels};
    // The centre is the hot spot unless a case below moves it.
    int hx = 16, hy = 16;
    switch (resource) {
    case 113:   // the arrow
        standardArrow(c, 2, 2, WHITE);
        // The tip is drawn at (2, 2) and its black edge reaches (1, 1), which is the visible
        // corner.
        hx = hy = 1;
        break;
    case 110:   // busy: an hourglass
        c.rect(8, 3, 24, 6, BROWN);
        c.rect(8, 26, 24, 29, BROWN);
        c.polygon({{10, 6}, {22, 6}, {17, 16}, {22, 26}, {10, 26}, {15, 16}}, WHITE);
        c.polygon({{12, 9}, {20, 9}, {16, 15}}, YELLOW);
        c.polygon({{16, 19}, {20, 25}, {12, 25}}, YELLOW);
        break;
    case 111:   // go to a target
        crosshair(c, GREEN);
        break;
    case 108:   // resize across
        c.arrow({16, 16}, {2, 16}, 3, 7, WHITE);
        c.arrow({16, 16}, {30, 16}, 3, 7, WHITE);
        break;
    case 107:   // resize up and down
        c.arrow({16, 16}, {16, 2}, 3, 7, WHITE);
        c.arrow({16, 16}, {16, 30}, 3, 7, WHITE);
        break;
    case 109:   // nothing possible
        c.ring(16, 16, 9, 13, RED);
        c.line({8, 24}, {24, 8}, 4, RED);
        break;
    case 115:   // move in any direction
        for (P to : {P{16, 2}, P{16, 30}, P{2, 16}, P{30, 16}})
            c.arrow({16, 16}, to, 3, 6, WHITE);
        break;
    case 116:   // pick up
        c.rect(9, 22, 23, 29, BROWN);
        c.arrow({16, 22}, {16, 3}, 4, 8, YELLOW);
        // The hot spot lies in the box at the bottom, not at the arrow's tip.
        hy = 25;
        break;
    case 131:   // the arrow with a question
        standardArrow(c, 2, 2, WHITE);
        c.ring(22, 9, 3, 5.5f, BLUE);
        // Colour 0 cuts the lower left out of the ring to leave a hook; the stem and the dot
        // follow.
        c.rect(17, 9, 20, 12, 0);
        c.rect(21, 13, 24, 17, BLUE);
        c.rect(21, 19, 24, 22, BLUE);
        hx = hy = 1;
        break;
    case 117:   // drop
        c.rect(6, 26, 26, 29, BROWN);
        c.arrow({16, 3}, {16, 24}, 4, 8, ORANGE);
        hy = 27;
        break;
    case 130:   // rotate
        c.ring(16, 16, 8, 11, WHITE);
        // Opens the upper right quarter of the ring. The head is drawn afterwards because it
        // reaches into the erased area.
        c.rect(16, 2, 31, 16, 0);
        c.head({26, 2}, {26.5f, 20}, 6, WHITE);
        break;
    case 129:   // magnify
        c.ring(12, 12, 6.5f, 9, GREY);
        c.disc(12, 12, 6.5f, 0xFFC0E0FFu);
        c.line({18, 18}, {28, 28}, 4, BROWN);
        hx = hy = 12;
        break;
    case 132:   // go there and pick up
        crosshair(c, GREEN);
        c.arrow({25, 30}, {25, 19}, 3, 5, YELLOW);
        break;
    case 133:   // attack
        c.line({6, 6}, {26, 26}, 3, GREY);
        c.line({26, 6}, {6, 26}, 3, GREY);
        c.line({9, 20}, {13, 24}, 3, BROWN);
        c.line({23, 20}, {19, 24}, 3, BROWN);
        c.ring(16, 16, 12, 14, RED);
        break;
    case 134:   // scroll
        c.disc(16, 16, 3, WHITE);
        c.head({16, 16}, {16, 2}, 7, WHITE);
        c.head({16, 16}, {16, 30}, 7, WHITE);
        break;
    case 136:   // a link: the pointing hand
        c.rect(10, 3, 14, 17, SKIN);
        c.rect(14, 12, 18, 18, SKIN);
        c.rect(18, 13, 22, 19, SKIN);
        c.rect(22, 14, 25, 20, SKIN);
        c.polygon({{6, 16}, {10, 15}, {10, 20}}, SKIN);
        c.polygon({{7, 17}, {25, 17}, {24, 26}, {20, 30}, {12, 30}}, SKIN);
        // One row above the fingertip, which starts at row 3, so the hot spot falls on the black
        // edge.
        hx = 11;
        hy = 2;
        break;
    case 141:   // sacrifice: a flame
        c.polygon({{16, 2}, {23, 12}, {25, 20}, {22, 27}, {16, 30}, {10, 27}, {7, 20}, {10, 12}}, ORANGE);
        c.polygon({{16, 12}, {20, 20}, {19, 26}, {16, 28}, {13, 26}, {12, 20}}, YELLOW);
        hy = 29;
        break;
    case 148:   // move: a flag on the spot
        c.ring(16, 27, 2, 4, GREEN);
        c.line({16, 4}, {16, 27}, 2, BROWN);
        c.polygon({{17, 4}, {29, 8}, {17, 13}}, RED);
        hy = 27;
        break;
    default:
        return false;
    }
    // Has to follow the last coloured shape, since a later one could paint over the edge or stay
    // without one.
    c.outline();
    c.set(0, 0, 0);   // the top-left pixel stays clear: it names the transparent colour
    out.hotX = hx;
    out.hotY = hy;
    return true;
}
