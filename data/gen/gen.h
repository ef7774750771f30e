// The data-set generator: palette, pictures and type definitions.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct Rgb {
    int r, g, b;
};

// An eight-shade ramp of palette indices, darkest first.
struct Ramp {
    int c[8];
    int operator[](int k) const { return c[k < 0 ? 0 : k > 7 ? 7 : k]; }
};

struct Palette {
    Rgb rgb[256];
    Ramp grass, earth, rock, stone, wood, wind, rain, thunder, sun, fire, crystal, skin, metal, dark,
        leaf, water;
    Ramp player;       // 238..245: the owner's colour once remapped
    Ramp cloud;        // 228..235
    int slotColor[8];  // the UI slot colours
    int black, white, outline;   // white: a near-white, never index 255
    const Ramp& element(int theme) const;
};
const Palette& gamePalette();
// The 776-byte palette file.
std::vector<uint8_t> paletteFile(const Palette& p);

// An 8-bit picture; 0 is transparent. hot is the point drawn at the squid's
// position; anchor is relative to hot.
struct Canvas {
    int w = 1, h = 1;
    int hx = 0, hy = 0;
    int ax = 0, ay = 0;
    std::vector<uint8_t> px;

    Canvas() : px(1, 0) {}
    Canvas(int w, int h, int hx, int hy) : w(w), h(h), hx(hx), hy(hy), px(size_t(w) * h, 0) {}
    void put(int x, int y, int c)
    {
        if (x >= 0 && y >= 0 && x < w && y < h && c > 0)
            px[size_t(y) * w + x] = uint8_t(c);
    }
    int get(int x, int y) const { return (x >= 0 && y >= 0 && x < w && y < h) ? px[size_t(y) * w + x] : 0; }
    void rect(int x0, int y0, int x1, int y1, int c);
    void ellipse(double cx, double cy, double rx, double ry, int c);
    void shadedEllipse(double cx, double cy, double rx, double ry, const Ramp& r, int lo = 1, int hi = 7);
    void ring(double cx, double cy, double rx, double ry, double t, int c);
    void line(double x0, double y0, double x1, double y1, int c, double thick = 1);
    void poly(const std::vector<std::pair<double, double>>& pts, int c);
    void box(int x0, int y0, int x1, int y1, int height, const Ramp& r);   // a slab: top face and front
    void outlineAround(int c);   // one-pixel border around the opaque pixels
    void noise(const Ramp& r, int lo, int hi, unsigned seed);   // reshades opaque pixels of ramp r
};

// A canvas over a footprint of fx x fy cells with `above` pixels of room
// above it and `side` pixels on each side; the ground of the footprint is
// the rectangle groundX0..groundX1, groundY0..groundY1.
Canvas footCanvas(int fx, int fy, int above, int side = 0, int below = 0);
struct Ground {
    int x0, y0, x1, y1;
};
Ground groundOf(const Canvas& c, int fx, int fy);

struct FrameDef {
    std::string name;   // sequence (and orientation) letters
    int variant = 0;
    std::string words;
    Canvas pic;
    Canvas shadow;      // used when the type has shadows
};

struct TypeDef {
    std::string name;
    std::vector<std::string> flags;
    std::vector<std::pair<std::string, std::string>> attrs;
    std::vector<FrameDef> frames;
    bool shadows = false;

    void flag(const std::string& f) { flags.push_back(f); }
    void num(const std::string& k, double v);
    void str(const std::string& k, const std::string& v);
    void raw(const std::string& k, const std::string& v) { attrs.push_back({k, v}); }
    FrameDef& frame(const std::string& name, int variant, Canvas pic, const std::string& words = "");
    std::string text() const;
};

std::vector<TypeDef> buildTypes(const Palette& p);
// The help file (d/help.htm): the general topics and one topic per type.
std::string helpFileText(const std::vector<TypeDef>& types);
// A flat shadow of a picture (its coverage squashed onto the ground).
Canvas shadowOf(const Canvas& c, int dx, int dy, double squash, int colour);
