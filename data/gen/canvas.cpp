/*
 * Supplies the drawing primitives on indexed-colour canvases, the geometry that ties a canvas to
 * its map cells, and the text of a type definition. Shapes work out which pixels they cover and
 * hand them to put; index 0 counts as empty when outlines and shadows are made. footCanvas sizes a
 * picture and sets its hot spot, and groundOf recovers the footprint from that hot spot. A TypeDef
 * gathers attributes and frames in call order, and text writes them out in that order.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "data/gen/gen.h"

// Both corners are included. The loops are clipped to the canvas, and a rectangle with its corners
// reversed draws nothing.
void Canvas::rect(int x0, int y0, int x1, int y1, int c)
{
    for (int y = std::max(0, y0); y <= std::min(h - 1, y1); ++y)
        for (int x = std::max(0, x0); x <= std::min(w - 1, x1); ++x)
            put(x, y, c);
}

void Canvas::ellipse(double cx, double cy, double rx, double ry, int c)
{
    if (rx <= 0 || ry <= 0)
        return;
    for (int y = int(std::floor(cy - ry)); y <= int(std::ceil(cy + ry)); ++y)
        for (int x = int(std::floor(cx - rx)); x <= int(std::ceil(cx + rx)); ++x) {
            // The test is made at the pixel's centre, hence the 0.5, so a shape stays symmetrical
            // around a fractional centre.
            double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
            if (dx * dx + dy * dy <= 1.0)
                put(x, y, c);
        }
}

void Canvas::shadedEllipse(double cx, double cy, double rx, double ry, const Ramp& r, int lo, int hi)
{
    if (rx <= 0 || ry <= 0)
        return;
    // The light sits up and to the left of the centre. The shade falls from hi at that point to lo
    // at a scaled distance of 1 or more: with lo 1 and hi 7, the middle of the ellipse is about
    // 0.43 away and gets 7 - 3 = 4.
    double lx = cx - rx * 0.4, ly = cy - ry * 0.45;
    for (int y = int(std::floor(cy - ry)); y <= int(std::ceil(cy + ry)); ++y)
        for (int x = int(std::floor(cx - rx)); x <= int(std::ceil(cx + rx)); ++x) {
            double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
            if (dx * dx + dy * dy > 1.0)
                continue;
            double ex = (x + 0.5 - lx) / (rx * 1.4), ey = (y + 0.5 - ly) / (ry * 1.4);
            double d = std::min(1.0, std::sqrt(ex * ex + ey * ey));
            int k = hi - int(std::lround(d * (hi - lo)));
            put(x, y, r[k]);
        }
}

void Canvas::ring(double cx, double cy, double rx, double ry, double t, int c)
{
    for (int y = int(std::floor(cy - ry - t)); y <= int(std::ceil(cy + ry + t)); ++y)
        for (int x = int(std::floor(cx - rx - t)); x <= int(std::ceil(cx + rx + t)); ++x) {
            double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
            double d = std::sqrt(dx * dx + dy * dy);
            // Multiplying by the smaller radius turns the relative distance into roughly pixels,
            // so t is the full width of the ring, half inside and half outside. Both radii are
            // divisors and must be above zero.
            if (std::fabs(d - 1.0) * std::min(rx, ry) <= t * 0.5)
                put(x, y, c);
        }
}

void Canvas::line(double x0, double y0, double x1, double y1, int c, double thick)
{
    double len = std::hypot(x1 - x0, y1 - y0);
    // Two samples per pixel of length leave no gaps. The minimum of 1 keeps the division below
    // valid, so a line of no length still draws its point.
    int steps = std::max(1, int(len * 2));
    for (int i = 0; i <= steps; ++i) {
        double t = double(i) / steps;
        double x = x0 + (x1 - x0) * t, y = y0 + (y1 - y0) * t;
        if (thick <= 1)
            put(int(std::floor(x)), int(std::floor(y)), c);
        else
            ellipse(x, y, thick / 2, thick / 2, c);
    }
}

void Canvas::poly(const std::vector<std::pair<double, double>>& pts, int c)
{
    if (pts.size() < 3)
        return;
    double minY = 1e9, maxY = -1e9;
    for (auto& p : pts) {
        minY = std::min(minY, p.second);
        maxY = std::max(maxY, p.second);
    }
    for (int y = int(std::floor(minY)); y <= int(std::ceil(maxY)); ++y) {
        double sy = y + 0.5;
        std::vector<double> xs;
        for (size_t i = 0; i < pts.size(); ++i) {
            auto a = pts[i], b = pts[(i + 1) % pts.size()];
            // Each edge includes one end and leaves out the other, so a scanline through a shared
            // corner does not count it twice and the crossings stay paired. Horizontal edges never
            // pass the test, which also keeps the division from meeting zero.
            if ((a.second <= sy && b.second > sy) || (b.second <= sy && a.second > sy))
                xs.push_back(a.first + (sy - a.second) * (b.first - a.first) / (b.second - a.second));
        }
        std::sort(xs.begin(), xs.end());
        for (size_t i = 0; i + 1 < xs.size(); i += 2)
            for (int x = int(std::ceil(xs[i] - 0.5)); x <= int(std::floor(xs[i + 1] - 0.5)); ++x)
                put(x, y, c);
    }
}

void Canvas::box(int x0, int y0, int x1, int y1, int height, const Ramp& r)
{
    // Front face below the top, then the top face lifted by height.
    rect(x0, y1 - height + 1, x1, y1, r[2]);
    rect(x0, y1 - height + 1, x0, y1, r[1]);
    // With y0 = 10, y1 = 20 and height 5, the front covers rows 16 to 20 and the top rows 5 to 15,
    // so the two faces meet without overlapping.
    rect(x0, y0 - height, x1, y1 - height, r[5]);
    rect(x0, y0 - height, x1, y0 - height, r[7]);
    rect(x1, y0 - height, x1, y1 - height, r[4]);
}

void Canvas::outlineAround(int c)
{
    // Neighbours are read from a copy. Reading px itself would let fresh outline pixels count as
    // picture and spread the outline across the canvas.
    std::vector<uint8_t> src = px;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (src[size_t(y) * w + x])
                continue;
            bool near = false;
            for (int d = 0; d < 4 && !near; ++d) {
                int nx = x + (d == 0) - (d == 1), ny = y + (d == 2) - (d == 3);
                near = nx >= 0 && ny >= 0 && nx < w && ny < h && src[size_t(ny) * w + nx];
            }
            if (near)
                px[size_t(y) * w + x] = uint8_t(c);
        }
}

void Canvas::noise(const Ramp& r, int lo, int hi, unsigned seed)
{
    unsigned s = seed * 2654435761u + 12345u;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t& p = px[size_t(y) * w + x];
            for (int k = lo; k <= hi; ++k)
                if (p == r[k]) {
                    // The generator advances only on pixels that match the ramp, so the result
                    // depends on the picture as well as the seed.
                    s = s * 1103515245u + 12345u;
                    int d = int((s >> 16) % 3) - 1;
                    p = uint8_t(r[std::clamp(k + d, lo, hi)]);
                    // p now holds its new shade; without the break a later k could match it and
                    // shift it again.
                    break;
                }
        }
}

// A cell is 16 by 11 pixels, and the hot spot is the top left of the footprint's last cell, at the
// lower right. For 2 by 2 cells with above 20, side 4 and below 3, the canvas is 40 by 45 with its
// hot spot at (20, 31).
Canvas footCanvas(int fx, int fy, int above, int side, int below)
{
    int w = 16 * fx + 2 * side, h = 11 * fy + above + below;
    return Canvas(w, h, side + 16 * (fx - 1), above + 11 * (fy - 1));
}

Ground groundOf(const Canvas& c, int fx, int fy)
{
    // Undoes footCanvas's offset: hot spot (20, 31) with 2 by 2 cells gives (4, 20) to (35, 41),
    // both corners included.
    int x0 = c.hx - 16 * (fx - 1), y0 = c.hy - 11 * (fy - 1);
    return Ground{x0, y0, x0 + 16 * fx - 1, y0 + 11 * fy - 1};
}

Canvas shadowOf(const Canvas& c, int dx, int dy, double squash, int colour)
{
    // The shadow keeps the picture's size and hot spot, so both line up when placed at the same
    // point.
    Canvas s(c.w, c.h, c.hx, c.hy);
    // Each opaque column keeps its width; its height is squashed toward
    // the bottom of the picture.
    int bottom = 0;
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x)
            if (c.get(x, y))
                bottom = std::max(bottom, y);
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x)
            if (c.get(x, y)) {
                // Heights are measured from the lowest filled row, so the feet stay put apart from
                // dy: with bottom 40 and squash 0.5, row 20 lands on row 30.
                int sy = bottom - int((bottom - y) * squash) + dy;
                s.put(x + dx, sy, colour);
            }
    return s;
}

void TypeDef::num(const std::string& k, double v)
{
    char b[64];
    // Whole values are written without a decimal point, 3.0 as 3, and must fit an int. Others keep
    // up to six significant digits.
    if (v == std::floor(v))
        std::snprintf(b, sizeof b, "%d", int(v));
    else
        std::snprintf(b, sizeof b, "%g", v);
    attrs.push_back({k, b});
}

void TypeDef::str(const std::string& k, const std::string& v)
{
    attrs.push_back({k, "\"" + v + "\""});
}

FrameDef& TypeDef::frame(const std::string& n, int variant, Canvas pic, const std::string& words)
{
    FrameDef f;
    f.name = n;
    f.variant = variant;
    f.words = words;
    f.pic = std::move(pic);
    frames.push_back(std::move(f));
    return frames.back();
}

std::string TypeDef::text() const
{
    std::string t = "// " + name + "\ntypename " + name + "\n";
    if (!flags.empty()) {
        t += "typeflags";
        for (auto& f : flags)
            t += " " + f;
        t += ";\n";
    }
    t += "{\n";
    for (auto& a : attrs)
        t += "    " + a.first + " = " + a.second + ";\n";
    t += "}\n";
    int i = 0;
    for (auto& f : frames) {
        char line[160];
        // The number after # is the frame's place in call order, from 0, so inserting a frame
        // renumbers those after it. The buffer holds 159 characters, and a longer line would be
        // cut along with its line end.
        std::snprintf(line, sizeof line, "%s %d : %s : \"_shapes.shp\" # %d ;\n", f.name.c_str(), f.variant,
                      f.words.c_str(), i++);
        t += line;
    }
    return t;
}
