/*
 * Describes the palette's 256 colours as records and builds colour ramps from them.
 * buildColourRecords must have filled the shared record array before a ColorSort is constructed;
 * otherwise the ramp stays empty. The constructor does all the work: it finds the entries nearest
 * two given colours, measures every entry against the line between them, and reorders its own
 * copies so that the ramp ends up at the front, where rampColour and display read it.
 */
#include "display/ColorSort.h"

#include <algorithm>
#include <cmath>

#include "display/Screen.h"
#include "display/palette.h"
#include "shell/trace.h"

ColourRecord* paletteColourRecords = nullptr;
double fitThresh = 0.0;

ColourRecord makeColourRecord(int red, int green, int blue, int index)
{
    ColourRecord c{};
    c.r = red / 255.0;
    c.g = green / 255.0;
    c.b = blue / 255.0;
    c.index = index;
    double mx = std::max({c.r, c.g, c.b});
    double mn = std::min({c.r, c.g, c.b});
    c.lightness = (mx + mn) / 2.0;
    if (mx == mn) {
        c.hue = -1.0;
        c.saturation = 0.0;
        return c;
    }
    double d = mx - mn;
    c.saturation = c.lightness <= 0.5 ? d / (mx + mn) : d / (2.0 - mx - mn);
    double h;
    if (c.r == mx)
        h = (c.g - c.b) / d;
    else if (c.g == mx)
        h = 2.0 + (c.b - c.r) / d;
    else
        h = 4.0 + (c.r - c.g) / d;
    h *= 60.0;
    // A red leaning to blue comes out negative: (255, 0, 128) gives about -30, which becomes 330.
    if (h < 0)
        h += 360.0;
    c.hue = h;
    return c;
}

void buildColourRecords(const RgbQuad* palette)
{
    // Existing ColorSort objects hold copies of the records, so they survive this.
    delete[] paletteColourRecords;
    paletteColourRecords = new ColourRecord[256];
    for (int i = 0; i < 256; ++i) {
        ColourRecord c = makeColourRecord(palette[i].rgbRed, palette[i].rgbGreen, palette[i].rgbBlue, i);
        QM_ASSERT(c.r >= 0.0f && c.r <= 1.0f);
        QM_ASSERT(c.g >= 0.0f && c.g <= 1.0f);
        QM_ASSERT(c.b >= 0.0f && c.b <= 1.0f);
        paletteColourRecords[i] = c;
    }
}

void initColorSort()
{
    QM_ASSERT(paletteLoaded);
    buildColourRecords(currentPalette);
}

namespace {

int nearestEntry(const ColorSort::Entry* e, double r, double g, double b)
{
    double best = 100000.0;
    int at = -1;
    for (int i = 0; i < 256; ++i) {
        double dr = e[i].c.r - r, dg = e[i].c.g - g, db = e[i].c.b - b;
        double d = dr * dr + dg * dg + db * db;
        if (d < best) {
            best = d;
            at = i;
        }
    }
    return at;
}

// Entries inside the cylinder first, by position along the axis.
bool inCylinderFirst(const ColorSort::Entry& a, const ColorSort::Entry& b)
{
    QM_ASSERT(fitThresh != 0.0);
    bool ia = a.key < fitThresh, ib = b.key < fitThresh;
    if (ia != ib)
        return ia;
    // Entries outside compare as equal, so the stable sort leaves them in their earlier order by
    // key.
    return ia && a.t < b.t;
}

bool chosenFirst(const ColorSort::Entry& a, const ColorSort::Entry& b)
{
    QM_ASSERT(fitThresh != 0.0);
    if ((a.chosen != 0) != (b.chosen != 0))
        return a.chosen != 0;
    return a.chosen && a.t < b.t;
}

}  // namespace

// Takes away the part of e along the axis and squares what is left, so e.t must be set first.
double ColorSort::entryKey(const Entry& e, double ax, double ay, double az)
{
    double ex = e.c.r - e.t * ax, ey = e.c.g - e.t * ay, ez = e.c.b - e.t * az;
    return ex * ex + ey * ey + ez * ez;
}

ColorSort::ColorSort(double pR, double pG, double pB, double qR, double qG, double qB, int cylinder, double f)
    : colorsInCylinder(cylinder), factor(f)
{
    if (!paletteColourRecords) {
        for (Entry& e : entries)
            e = Entry{};
        return;
    }
    for (int i = 0; i < 256; ++i)
        entries[i] = Entry{paletteColourRecords[i], 0.0, -1.0, 0};
    p = nearestEntry(entries, pR, pG, pB);
    q = nearestEntry(entries, qR, qG, qB);
    QM_ASSERT(0 <= p && p < 256 && 0 <= q && q < 256);
    if (p < 0 || q < 0 || colorsInCylinder < 2)
        return;
    // Copied out because the loop also moves entry p itself. Afterwards p is the origin, and c.r,
    // c.g and c.b hold offsets rather than colours.
    const double tr = entries[p].c.r, tg = entries[p].c.g, tb = entries[p].c.b;
    for (Entry& e : entries) {
        e.c.r -= tr;
        e.c.g -= tg;
        e.c.b -= tb;
    }
    const double ax = entries[q].c.r, ay = entries[q].c.g, az = entries[q].c.b;
    const double aa = ax * ax + ay * ay + az * az;
    for (Entry& e : entries) {
        // t is 0 at p and 1 at q; when both are the same entry the axis has no length and t is 0
        // throughout.
        e.t = aa > 0 ? (e.c.r * ax + e.c.g * ay + e.c.b * az) / aa : 0.0;
        e.key = entryKey(e, ax, ay, az);
    }
    std::stable_sort(entries, entries + 256, [](const Entry& a, const Entry& b) { return a.key < b.key; });

    double wanted = colorsInCylinder * factor;
    // For 8 colours and a factor of 2, wanted is 16, so the threshold is the key of entry 16 and
    // at most the 16 before it lie inside.
    int at = std::clamp((int)std::lround(wanted), 0, 255);
    fitThresh = entries[at].key;
    // The test is key < fitThresh, so a threshold of 0 would let nothing in.
    if (fitThresh == 0.0)
        fitThresh = 0.05;
    std::stable_sort(entries, entries + 256, inCylinderFirst);

    int n = std::clamp((int)wanted, 1, 256);
    double step = 1.0 / (colorsInCylinder - 1);
    for (int k = 0;; ++k) {
        double c = k * step;
        // The slack of a quarter step keeps rounding from losing the last position, 1.0.
        if (!(c <= 1.0 + step / 4))
            break;
        double best = 10000.0;
        int bestFit = -1;
        for (int i = 0; i < n; ++i) {
            double d = std::fabs(entries[i].t - c);
            if (d < best) {
                best = d;
                bestFit = i;
            }
        }
        // The search runs over the n cylinder entries, which may be more
        // than colorsInCylinder.
        QM_ASSERT(0 <= bestFit && bestFit < n);
        // One entry can be nearest to two positions; it is marked once, so chosenCount can be
        // below colorsInCylinder.
        if (bestFit >= 0)
            entries[bestFit].chosen = 1;
    }
    chosenCount = 0;
    for (const Entry& e : entries)
        chosenCount += e.chosen != 0;
    std::stable_sort(entries, entries + 256, chosenFirst);
    // Pins the end of the ramp to q's own palette index.
    if (chosenCount > 0)
        entries[chosenCount - 1].c.index = q;
}

void ColorSort::display()
{
    lockScreen();
    setClipRect(0, 0, 640, 480);
    fillRect(0, 0, 640, 480, colorBlack);
    int x = 0, y = 0;
    // Sixteen 25-pixel squares fill a row of 400, and 16 rows hold all 256 entries.
    for (int i = 0; i < chosenCount; ++i) {
        fillRect(x, y, x + 25, y + 25, (uint32_t)entries[i].c.index);
        x += 25;
        if (x + 25 > 400) {
            x = 0;
            y += 25;
            if (y + 25 > 400)
                break;
        }
    }
    unlockScreen();
    presentScreen();
}
