/*
 * Paints the figures, buildings, island tiles, bridges, craft and effects of the data set onto
 * indexed-colour canvases, using a few canvas primitives. The routines paint back to front: later
 * calls cover earlier ones, so the order of the calls is part of the picture. Colours come from
 * ramps whose index picks the shade, and owner marks come from the player ramp unless a caller
 * passes another colour. Nothing is kept between calls. Irregular detail comes from a hash of the
 * seed and a position or index, so equal arguments paint equal pictures.
 */
#include "data/gen/art.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
const double PI = 3.14159265358979323846;
// Mixes two numbers by multiplying, shifting and xoring. Unsigned overflow wraps by definition, so
// the result repeats on every run. Callers take a remainder or single bits of it; changing a
// constant here changes the speckle, windows, flowers and sparks in the pictures.
unsigned hashOf(unsigned a, unsigned b)
{
    unsigned h = a * 2654435761u ^ (b + 0x9E3779B9u + (a << 6) + (a >> 2));
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    return h;
}
} // namespace

double dirX(int d) { return angX(d * 45.0); }
double dirY(int d) { return angY(d * 45.0); }
double angX(double deg) { return std::sin(deg * PI / 180.0); }
// The minus sign puts north up the screen, where y grows downward: 0 degrees gives (0, -1), 90
// gives (1, 0) and 180 gives (0, 1), apart from rounding.
double angY(double deg) { return -std::cos(deg * PI / 180.0); }

char letterOfMask(int mask)
{
    // The index is the mask itself: N and S together, 1 + 4 = 5, give 'J'. The sixteen letters all
    // differ, which is what lets maskOfLetter search this table backwards.
    static const char letters[] = "PNOILJFBMHKEGDCA";
    return letters[mask & 15];
}

int maskOfLetter(char letter)
{
    for (int m = 0; m < 16; ++m)
        if (letterOfMask(m) == letter)
            return m;
    // An unknown letter ends up as mask 0, the same answer as for 'P'.
    return 0;
}

void drawPerson(Canvas& c, const Palette& p, double cx, double gy, int d, int step, const Ramp& robe, double s,
                bool band, int bandColour)
{
    // A four-step walk: steps 1 and 3 swing the limbs opposite ways, 0 and 2 are the standing pose
    // between them. The legs multiply the swing by fx, so a figure facing north or south moves
    // only its arms.
    double sw = (step % 4 == 1 ? 1.5 : step % 4 == 3 ? -1.5 : 0) * s;
    double fx = dirX(d), fy = dirY(d);
    // legs
    c.line(cx - 1.4 * s + sw * fx, gy - 4 * s, cx - 1.4 * s + sw * fx, gy - 0.5, p.dark[3], 1.6 * s);
    c.line(cx + 1.4 * s - sw * fx, gy - 4 * s, cx + 1.4 * s - sw * fx, gy - 0.5, p.dark[3], 1.6 * s);
    // body and arms
    c.shadedEllipse(cx, gy - 7 * s, 3.2 * s, 4.4 * s, robe, 1, 7);
    if (band)
        c.rect(int(cx - 3 * s), int(gy - 6 * s), int(cx + 3 * s), int(gy - 5 * s), bandColour >= 0 ? bandColour : p.player[5]);
    c.line(cx - 3 * s, gy - 9 * s, cx - 3.5 * s + sw * 0.5, gy - 5 * s, robe[2], 1.3 * s);
    c.line(cx + 3 * s, gy - 9 * s, cx + 3.5 * s - sw * 0.5, gy - 5 * s, robe[2], 1.3 * s);
    // head, turned toward the direction
    c.shadedEllipse(cx + fx * 0.6 * s, gy - 12.6 * s + fy * 0.3 * s, 2.3 * s, 2.3 * s, p.skin, 2, 7);
    // The face pixel is left out for the three northward directions, where fy is -1 or about -0.71
    // and the viewer sees the back of the head.
    if (fy > -0.5)
        c.put(int(cx + fx * 1.6 * s), int(gy - 12.8 * s + fy * 0.5 * s), p.dark[1]);
}

void drawBeast(Canvas& c, const Palette& p, double cx, double gy, double dx, double dy, int step, const Ramp& body,
               double s)
{
    // Only two poses alternate here, with no standing pose between them. Bit 0 of leg picks the
    // side of the body; bit 1 picks the swing direction and whether the foot is on the ground line
    // or 1.5 higher. The swing is scaled by dx, so a beast heading straight up or down keeps its
    // legs still.
    double sw = (step % 2 ? 1.8 : -1.8) * s;
    for (int leg = 0; leg < 4; ++leg) {
        double lx = cx + ((leg & 1) ? 4 : -4) * s + ((leg & 2) ? sw : -sw) * dx;
        double ly = gy - ((leg & 2) ? 0 : 1.5) * s;
        c.line(lx, ly - 5 * s, lx, ly, body[1], 2.2 * s);
    }
    c.shadedEllipse(cx, gy - 8 * s, 7 * s, 5 * s, body, 1, 7);
    c.rect(int(cx - 5 * s), int(gy - 7 * s), int(cx + 5 * s), int(gy - 6 * s), p.player[4]);
    c.shadedEllipse(cx + dx * 6 * s, gy - 10 * s + dy * 2 * s, 3 * s, 2.6 * s, body, 2, 7);
    c.put(int(cx + dx * 7.5 * s), int(gy - 10.5 * s + dy * 2 * s), p.fire[6]);
}

void drawBuilding(Canvas& c, const Palette& p, const Ground& g, int height, const Ramp& body, int seed, bool band)
{
    // The body stands back from the plinth by a tenth of the footprint's width, at least 1, plus
    // 2. Two cells give x1 - x0 = 31, so inset is 3 and the body starts 5 pixels in.
    int inset = std::max(1, (g.x1 - g.x0) / 10);
    c.box(g.x0 + 1, g.y0 + 2, g.x1 - 1, g.y1, 3, p.stone);
    int bx0 = g.x0 + inset + 2, bx1 = g.x1 - inset - 2;
    int by1 = g.y1 - 3, by0 = g.y0 + 1;
    c.box(bx0, by0, bx1, by1, height, body);
    if (band)
        c.rect(bx0, by1 - height / 2, bx1, by1 - height / 2 + 1, p.player[6]);
    // windows
    unsigned h = hashOf(unsigned(seed), 7);
    // Each window slot, 5 pixels apart, is lit or left blank by one bit of the same hash, so the
    // seed alone decides the pattern for a given footprint.
    for (int x = bx0 + 3; x < bx1 - 2; x += 5)
        if ((h >> (x % 16)) & 1)
            c.rect(x, by1 - height + 3, x + 1, by1 - height + 5, p.sun[6]);
    // roof ridge
    int mid = (bx0 + bx1) / 2;
    // The roof rises a third of the body's width above the given height, so the canvas needs that
    // much extra room above the footprint.
    c.poly({{double(bx0 - 1), double(by0 - height)}, {double(mid), double(by0 - height - (bx1 - bx0) / 3)},
            {double(bx1 + 1), double(by0 - height)}},
           body[6]);
}

void drawTower(Canvas& c, const Palette& p, const Ground& g, int height, const Ramp& body, int seed)
{
    c.box(g.x0 + 1, g.y0 + 2, g.x1 - 1, g.y1, 3, p.stone);
    double cx = (g.x0 + g.x1) / 2.0, base = (g.y0 + g.y1) / 2.0;
    double r = std::max(3.0, (g.x1 - g.x0) / 4.0);
    for (int y = int(base - height); y <= int(base); ++y) {
        // t runs from about 0 at the base to 1 at the top and narrows the shaft to 65 percent of
        // its radius. It divides by height, which must therefore be above zero.
        double t = (base - y) / height;
        double rr = r * (1.0 - 0.35 * t);
        for (int x = int(cx - rr); x <= int(cx + rr); ++x) {
            // u runs from 0 at the left edge to just under 1 at the right, so the shade climbs
            // from 2 toward 6 across the shaft and drops by up to one toward the top.
            double u = (x - (cx - rr)) / (2 * rr + 1);
            c.put(x, y, body[std::clamp(int(2 + u * 5 - t), 1, 7)]);
        }
    }
    c.rect(int(cx - r), int(base - height * 0.45), int(cx + r), int(base - height * 0.45) + 1, p.player[5]);
    c.shadedEllipse(cx, base - height, r * 0.9, r * 0.6, body, 3, 7);
    (void)seed;
}

void drawGem(Canvas& c, double cx, double cy, double r, const Ramp& ramp)
{
    // The full diamond goes down first in the dark shade. The next two triangles cover only its
    // upper half, which leaves the lower half dark.
    c.poly({{cx, cy - r}, {cx + r * 0.7, cy}, {cx, cy + r}, {cx - r * 0.7, cy}}, ramp[3]);
    c.poly({{cx, cy - r}, {cx + r * 0.7, cy}, {cx, cy}}, ramp[6]);
    c.poly({{cx, cy - r}, {cx - r * 0.7, cy}, {cx, cy}}, ramp[5]);
    c.put(int(cx - 1), int(cy - r * 0.5), ramp[7]);
}

void drawBarrel(Canvas& c, const Palette& p, double cx, double cy, double deg, double len, const Ramp& ramp)
{
    // The vertical reach is shortened to 0.7 for the tilted view: a length of 10 ends 10 pixels to
    // the right at 90 degrees, but 7 pixels down at 180.
    double ex = cx + angX(deg) * len, ey = cy + angY(deg) * len * 0.7;
    c.line(cx, cy, ex, ey, ramp[2], 4);
    c.line(cx, cy - 0.5, ex, ey - 0.5, ramp[5], 1.5);
    c.ellipse(ex, ey, 2.2, 2.0, p.dark[1]);
}

void drawIsleTile(Canvas& c, const Palette& p, const Ground& g, int side, int corner, int seed, const Ramp& top)
{
    for (int y = g.y0; y <= g.y1; ++y)
        for (int x = g.x0; x <= g.x1; ++x) {
            // The hash uses canvas coordinates, so tiles with the same seed and ground get the
            // same speckle, drawn from shades 3 to 5.
            unsigned h = hashOf(unsigned(x * 31 + y), unsigned(seed));
            c.put(x, y, top[3 + int(h % 3)]);
        }
    // Open sides: the edge falls away into earth.
    auto edge = [&](int x, int y) { c.put(x, y, p.earth[4]); };
    if (!(side & 1))
        for (int x = g.x0; x <= g.x1; ++x) {
            c.put(x, g.y0, top[7]);
            c.put(x, g.y0 + 1, top[6]);
        }
    if (!(side & 4))
        for (int x = g.x0; x <= g.x1; ++x) {
            edge(x, g.y1);
            edge(x, g.y1 - 1);
            c.put(x, g.y1 - 2, top[2]);
        }
    if (!(side & 8))
        for (int y = g.y0; y <= g.y1; ++y) {
            c.put(g.x0, y, p.earth[3]);
            c.put(g.x0 + 1, y, top[2]);
        }
    // West and east are painted after north and south, so their columns win in the corner pixels
    // where two open sides meet.
    if (!(side & 2))
        for (int y = g.y0; y <= g.y1; ++y) {
            c.put(g.x1, y, p.earth[5]);
            c.put(g.x1 - 1, y, top[6]);
        }
    // Missing corners between two present sides: a small notch.
    struct C {
        // Each row holds the corner's bit, the two sides that must both be present (9 is N and W,
        // 3 is N and E, 6 is E and S, 12 is S and W), the corner pixel and the steps leading
        // inward. The notch is a triangle of 3 + 2 + 1 = 6 pixels.
        int bit, sides, x, y, sx, sy;
    } cs[] = {{1, 9, g.x0, g.y0, 1, 1}, {2, 3, g.x1, g.y0, -1, 1}, {4, 6, g.x1, g.y1, -1, -1}, {8, 12, g.x0, g.y1, 1, -1}};
    for (const C& k : cs)
        if ((side & k.sides) == k.sides && !(corner & k.bit))
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3 - i; ++j)
                    c.put(k.x + k.sx * i, k.y + k.sy * j, p.earth[3 + (i + j) % 2]);
    // a few flowers
    unsigned h = hashOf(unsigned(seed), 99);
    if (h % 3 == 0)
        c.put(g.x0 + 4 + int(h % 8), g.y0 + 3 + int((h >> 4) % 5), p.sun[7]);
}

void drawCliff(Canvas& c, const Palette& p, int x0, int y0, int w, int h, int side, int seed, int glow)
{
    for (int x = x0; x < x0 + w; ++x) {
        unsigned hh = hashOf(unsigned(x), unsigned(seed));
        // Each column hangs 0 to 6 pixels short of h, giving a ragged lower edge. Bit 8 shortens
        // the three leftmost columns by 8 more, bit 2 the three rightmost; the loop below still
        // paints at least two rows.
        int depth = h - int(hh % 7) - ((side & 8) && x < x0 + 3 ? 8 : 0) - ((side & 2) && x > x0 + w - 4 ? 8 : 0);
        for (int y = y0; y < y0 + std::max(2, depth); ++y) {
            // The rock darkens downward, with one shade of random grain: at h = 20, row 10 gives 5
            // - 2 = 3, or 2 with grain. h is a divisor and must not be zero.
            int k = 5 - (y - y0) * 4 / h - int((hashOf(unsigned(x * 7 + y), unsigned(seed)) % 2));
            c.put(x, y, p.rock[std::clamp(k, 1, 6)]);
        }
        if (depth > 4)
            c.put(x, y0 + depth - 1, p.rock[1]);
    }
    for (int x = x0; x < x0 + w; ++x)
        c.put(x, y0, p.earth[3]);
    if (glow > 0)
        for (int i = 0; i < 3; ++i) {
            unsigned hh = hashOf(unsigned(i), unsigned(seed) + 5);
            // The max keeps the remainder's divisor at 1 or more for cliffs 4 pixels wide or
            // narrower.
            int gx = x0 + 2 + int(hh % unsigned(std::max(1, w - 4))), gy = y0 + 4 + int((hh >> 8) % 10);
            c.rect(gx, gy, gx + 1, gy + 1, glow == 1 ? p.sun[7] : p.rock[2]);
        }
}

void drawBridge(Canvas& c, const Palette& p, const Ground& g, int mask, int variant, bool cracked, bool hard)
{
    const Ramp& wood = hard ? p.metal : p.wood;
    double cx = (g.x0 + g.x1) / 2.0, cy = (g.y0 + g.y1) / 2.0;
    // hub
    c.rect(int(cx - 4), int(cy - 3), int(cx + 4), int(cy + 3), wood[4]);
    auto plank = [&](int x0, int y0, int x1, int y1, bool vertical) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                // A darker seam falls on every third row or every fourth column. variant shifts
                // the seams without changing the shape.
                int k = vertical ? ((y + variant) % 3 == 0 ? 3 : 5) : ((x + variant) % 4 == 0 ? 3 : 5);
                c.put(x, y, wood[k]);
            }
    };
    if (mask & 1)
        plank(int(cx - 4), g.y0, int(cx + 4), int(cy), true);
    if (mask & 4)
        plank(int(cx - 4), int(cy), int(cx + 4), g.y1, true);
    if (mask & 2)
        plank(int(cx), int(cy - 3), g.x1, int(cy + 3), false);
    if (mask & 8)
        plank(g.x0, int(cy - 3), int(cx), int(cy + 3), false);
    // rails in the owner's colour
    if (mask & 5) {
        // A rail runs to the cell's edge only on a connected side and otherwise stops at the hub,
        // so it meets the rail of the next cell but does not hang over an open end.
        c.rect(int(cx - 5), (mask & 1) ? g.y0 : int(cy - 3), int(cx - 5), (mask & 4) ? g.y1 : int(cy + 3), p.player[5]);
        c.rect(int(cx + 5), (mask & 1) ? g.y0 : int(cy - 3), int(cx + 5), (mask & 4) ? g.y1 : int(cy + 3), p.player[3]);
    }
    if (mask & 10) {
        c.rect((mask & 8) ? g.x0 : int(cx - 4), int(cy - 4), (mask & 2) ? g.x1 : int(cx + 4), int(cy - 4), p.player[6]);
        c.rect((mask & 8) ? g.x0 : int(cx - 4), int(cy + 4), (mask & 2) ? g.x1 : int(cx + 4), int(cy + 4), p.player[3]);
    }
    if (mask == 0)
        c.ellipse(cx, cy, 4, 3, wood[6]);
    // supports below
    c.line(cx - 2, cy + 4, cx - 3, g.y1 + 4, wood[1], 1.5);
    c.line(cx + 2, cy + 4, cx + 3, g.y1 + 4, wood[1], 1.5);
    if (cracked) {
        c.line(cx - 3, cy - 3, cx + 1, cy + 1, p.dark[0], 1);
        c.line(cx + 1, cy + 1, cx + 3, cy + 4, p.dark[0], 1);
        c.line(cx - 1, cy + 2, cx - 4, cy + 4, p.dark[0], 1);
    }
    if (hard)
        for (int i = -3; i <= 3; i += 3)
            c.put(int(cx + i), int(cy), p.metal[7]);
}

void drawWings(Canvas& c, const Palette& p, double cx, double cy, double deg, double beat, const Ramp& body, double span)
{
    double fx = angX(deg), fy = angY(deg);
    double px = -fy, py = fx;   // across the body
    // Beats 0 and 0.5 hold the wings level, 0.25 raises the tips by half the span and 0.75 lowers
    // them as far. lift is subtracted because y grows downward.
    double lift = std::sin(beat * 2 * PI) * span * 0.5;
    for (int side = -1; side <= 1; side += 2) {
        double tx = cx + px * side * span, ty = cy + py * side * span * 0.6 - lift;
        c.poly({{cx - fx * 2, cy - fy * 2}, {tx, ty}, {cx + fx * 2, cy + fy * 2}}, body[5 - (side > 0)]);
    }
    c.shadedEllipse(cx, cy, 2.5 + std::fabs(fx) * 2, 2.5 + std::fabs(fy) * 1.5, body, 2, 7);
    c.shadedEllipse(cx + fx * 4, cy + fy * 3, 2, 2, body, 3, 7);
    c.put(int(cx + fx * 5), int(cy + fy * 4), p.player[7]);
}

// cy is the bottom of the envelope, not the middle of the craft: the envelope reaches 20 pixels
// above it and the basket ends 8 below. The flame shows on odd phases, so stepping phase makes it
// flicker.
void drawBalloon(Canvas& c, const Palette& p, double cx, double cy, const Ramp& env, int phase, int bandColour)
{
    c.shadedEllipse(cx, cy - 10, 9, 10, env, 1, 7);
    for (int i = -2; i <= 2; ++i)
        c.line(cx + i * 3, cy - 19 + std::abs(i), cx + i * 3, cy - 1, env[2 + (i + phase) % 2], 1);
    c.rect(int(cx - 8), int(cy - 11), int(cx + 8), int(cy - 10), bandColour >= 0 ? bandColour : p.player[5]);
    c.line(cx - 4, cy - 1, cx - 2, cy + 5, p.wood[2]);
    c.line(cx + 4, cy - 1, cx + 2, cy + 5, p.wood[2]);
    c.rect(int(cx - 3), int(cy + 5), int(cx + 3), int(cy + 8), p.wood[4]);
    if (phase % 2)
        c.ellipse(cx, cy + 3, 1.5, 2, p.fire[6]);
}

void drawBurst(Canvas& c, double cx, double cy, double r, double t, const Ramp& ramp, int seed)
{
    int n = 9;
    // The burst grows from 0.3 r to r while its colours fade down the ramp. t must stay within 0
    // to 1, as the core's ramp index on the next line is not clamped.
    double rr = r * (0.3 + 0.7 * t);
    c.ellipse(cx, cy, rr * 0.5 * (1 - t * 0.6) + 1, rr * 0.4 * (1 - t * 0.6) + 1, ramp[7 - int(t * 3)]);
    for (int i = 0; i < n; ++i) {
        // The sparks sit 40 degrees apart and are turned by 0 to 29 degrees each, so they look
        // scattered but never change places.
        double a = i * 360.0 / n + hashOf(unsigned(i), unsigned(seed)) % 30;
        double x = cx + angX(a) * rr, y = cy + angY(a) * rr * 0.75;
        c.ellipse(x, y, 1.5 * (1 - t) + 0.6, 1.5 * (1 - t) + 0.6, ramp[std::clamp(6 - int(t * 5), 1, 7)]);
    }
}

void drawGlyph(Canvas& c, char ch, int x, int y, int scale, int colour)
{
    static const struct G {
        char ch;
        const char* rows[5];
    } glyphs[] = {
        {'w', {"...", "...", "x.x", "xxx", "x.x"}}, {'r', {"...", "...", "xx.", "x..", "x.."}},
        {'t', {".x.", "xxx", ".x.", ".x.", ".xx"}}, {'s', {"...", ".xx", "x..", "..x", "xx."}},
        {'W', {"x.x", "x.x", "x.x", "xxx", "x.x"}}, {'R', {"xx.", "x.x", "xx.", "x.x", "x.x"}},
        {'T', {"xxx", ".x.", ".x.", ".x.", ".x."}}, {'S', {".xx", "x..", ".x.", "..x", "xx."}},
        {'.', {"...", "...", "...", "...", ".x."}}, {'?', {"xx.", "..x", ".x.", "...", ".x."}},
        {'>', {"x..", ".x.", "..x", ".x.", "x.."}},
    };
    for (const G& g : glyphs)
        if (g.ch == ch)
            for (int r = 0; r < 5; ++r)
                for (int k = 0; k < 3; ++k)
                    if (g.rows[r][k] == 'x')
                        c.rect(x + k * scale, y + r * scale, x + k * scale + scale - 1, y + r * scale + scale - 1, colour);
}
