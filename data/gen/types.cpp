// The 101 world types: their gameplay values and their pictures.
#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "data/gen/art.h"
#include "data/gen/gen.h"

namespace {

// The order matches the cases of Palette::element, so one theme number picks both the name and the
// ramp. A number outside 0..3, such as the -1 of pieces without an element, gives an empty name.
const char* themeName(int theme)
{
    static const char* names[] = {"wind", "rain", "thunder", "sun"};
    return theme >= 0 && theme < 4 ? names[theme] : "";
}

// A 1x1 unit canvas: the cell plus `side` pixels each side, `above` above.
Canvas unitCanvas(int above = 18, int side = 4)
{
    // The fixed 2 pixels below the cell leave room for feet and bases that reach past its lower
    // edge.
    return footCanvas(1, 1, above, side, 2);
}
// The hot spot of a one-cell canvas is the cell's upper left corner. Adding 8 gives the middle of
// its 16 pixels across and, in footY, a standing point a little below the middle of its 11 rows.
// Figures are placed by this point, so they stay on the cell whatever margins the canvas has.
double footX(const Canvas& c) { return c.hx + 8; }
double footY(const Canvas& c) { return c.hy + 8; }

// Call this after the last frame has been added: it derives each shadow from the finished picture,
// and a frame added later would keep an empty one-pixel shadow. Setting shadows also doubles the
// entries main writes for the type, with all pictures first and then all shadows in the same
// order.
void addShadows(TypeDef& t, int dx, int dy, double squash, const Palette& p)
{
    t.shadows = true;
    for (FrameDef& f : t.frames)
        f.shadow = shadowOf(f.pic, dx, dy, squash, p.dark[0]);
}

// The common attributes of a piece.
void piece(TypeDef& t, const char* description, int hp, int theme, const char* z = "zoEMPLACEMENTS")
{
    t.str("description", description);
    // Zero hit points or a theme of -1 leaves the attribute out altogether instead of writing a
    // zero or an empty name.
    if (hp > 0)
        t.num("maxHitPoints", hp);
    if (theme >= 0 && theme < 4)
        t.str("theme", themeName(theme));
    t.str("zorder", z);
}

void foot(TypeDef& t, int fx, int fy)
{
    t.num("foot_x", fx);
    t.num("foot_y", fy);
}

// A grouped technology piece.
void tech(TypeDef& t, const char* group, int level, const char* className)
{
    // The group and level set here are read back at the end of buildTypes, where pieces without a
    // techBit of their own get one by level. A changed level therefore also changes which bits the
    // pieces receive.
    t.str("group", group);
    t.num("level", level);
    t.str("class", className);
}

Canvas building(const Palette& p, int fx, int fy, int height, const Ramp& body, int seed)
{
    // The room above grows with the building: its height, 6 pixels, and a share for the width. A
    // 2x2 building of height 10 gets 10 + 6 + 32 / 3 = 26 pixels, the division being a
    // whole-number one.
    Canvas c = footCanvas(fx, fy, height + 6 + 16 * fx / 3, 0, 2);
    drawBuilding(c, p, groundOf(c, fx, fy), height, body, seed);
    return c;
}

// Frames of the isle letters: each side letter with every corner set its
// sides can hold.
struct TilePair {
    // Both are four-bit masks. The side bits 1, 2, 4 and 8 stand for north, east, south and west;
    // the corner bits in the same order stand for north-west, north-east, south-east and
    // south-west.
    int side, corner;
};
// Yields 47 pairs: 16 for the tile joined on all four sides, 4 for each of the four with three
// sides, 2 for each of the four with two adjacent sides, and 1 for each of the other seven. The
// order, by side and then by corner, fixes the frame order of the isle, edgeFarm and fringe types.
std::vector<TilePair> isleTilePairs()
{
    std::vector<TilePair> v;
    for (int s = 0; s < 16; ++s) {
        // A corner can be filled only if both sides that meet there are joined. Side mask 9, north
        // and west, supports corner bit 1; mask 5, north and south, supports none, as those sides
        // never meet.
        int supported = 0;
        if ((s & 9) == 9) supported |= 1;
        if ((s & 3) == 3) supported |= 2;
        if ((s & 6) == 6) supported |= 4;
        if ((s & 12) == 12) supported |= 8;
        // Goes through all sixteen corner sets and keeps those without an unsupported bit. For
        // side 3 only corner bit 2 is supported, so sets 0 and 2 remain.
        for (int o = 0; o < 16; ++o)
            if ((o & ~supported) == 0)
                v.push_back({s, o});
    }
    return v;
}

// Only the tile with all sides and all corners gets no words. Side 15 with corner 14 gives "rim",
// because one corner is open; side 11 with corner 3 gives "rim fringe", because its south side is
// open as well.
std::string tileWords(int side, int corner)
{
    std::string w;
    bool edge = side != 15 || corner != 15;
    if (edge)
        w += "rim";
    if (!(side & 4))
        w += w.empty() ? "fringe" : " fringe";
    return w;
}

// The side letter comes first and the corner letter second, so the interior tile is "AA" and the
// north-south strip is "JP". The empty string in front makes the additions work on strings rather
// than on characters.
std::string pairName(int side, int corner)
{
    return std::string() + letterOfMask(side) + letterOfMask(corner);
}

// The isle frame table (edgeFarm repeats it index for index): frame 0 an
// interior texture, then the first 'J' tile, then 36 interior tiles, then
// every other letter pair.
struct IsleFrame {
    // variant is 0 except for the interior tiles, which share one letter pair and differ only by
    // this number.
    int side, corner, variant;
};
// The result has 83 entries: 37 interior tiles in variants 0..36, the "JP" tile and the other 45
// pairs. Both isle and edgeFarm walk this list, so a tile and its farmed twin have the same index
// as long as the order is changed only here.
std::vector<IsleFrame> isleLayout()
{
    std::vector<IsleFrame> v;
    v.push_back({15, 15, 0});
    v.push_back({5, 0, 0});   // 'J' 'P'
    for (int i = 1; i <= 36; ++i)
        v.push_back({15, 15, i});
    // The two pairs already placed at the front are skipped here, otherwise they would appear
    // twice and shift every later index.
    for (const TilePair& t : isleTilePairs())
        if (!(t.side == 15 && t.corner == 15) && !(t.side == 5 && t.corner == 0))
            v.push_back({t.side, t.corner, 0});
    return v;
}

} // namespace

// Builds the types in the order of the game's type table, which main checks name by name before it
// writes anything. Each block adds one type, sets its flags and attributes, then draws its frames;
// frames are numbered by the order in which they are added. The technology bits are handed out
// last, since that step needs the finished list.
std::vector<TypeDef> buildTypes(const Palette& p)
{
    std::vector<TypeDef> v;
    // Room for all 101 types up front keeps the references that T returns valid while later types
    // are added. A vector that outgrows its capacity moves its elements and would leave them
    // dangling.
    v.reserve(101);
    // Adds an empty type and returns a reference to it, which the block then fills in place.
    // Calling T is what gives a type its position, so the calls must stay in table order.
    auto T = [&](const char* name) -> TypeDef& {
        v.emplace_back();
        v.back().name = name;
        return v.back();
    };

    // ---- 70 dude
    {
        TypeDef& t = T("dude");
        t.flag("guy");
        piece(t, "Dude", 10, -1, "zoARTIFACTS");
        t.num("speed", 1.5);
        t.num("turningSpeed", 540);
        t.num("damageEffect", 1);
        t.str("activeSound", "dudeStep.wav");
        // The letter gives the facing and the variant gives the step. Facings count in eighths of
        // a turn from north, clockwise, so "A" looks north, "C" east and "E" south.
        for (int d = 0; d < 8; ++d)
            for (int s = 0; s < 4; ++s) {
                Canvas c = unitCanvas(14);
                drawPerson(c, p, footX(c), footY(c), d, s, p.earth, 0.8, false);
                t.frame(std::string(1, char('A' + d)), s, c);
            }
        // The two standing pictures face south (4) and use steps 0 and 2 of the walk; only the
        // first is the default.
        for (int s = 0; s < 2; ++s) {
            Canvas c = unitCanvas(14);
            drawPerson(c, p, footX(c), footY(c), 4, s * 2, p.earth, 0.8, false);
            t.frame("I", s, c, s == 0 ? "default" : "");
        }
    }

    // ---- 71 sunArcher: a tower with a disc thrower turning on top
    {
        TypeDef& t = T("sunArcher");
        t.flag("emplacement");
        t.flag("createsisland");
        piece(t, "Sun Disc Thrower", 300, 3);
        tech(t, "archer", 1, "SunArcherClass");
        foot(t, 3, 3);
        t.num("range", 8);
        t.num("delayBetweenShots", 2.5);
        t.num("hpPerSec", 30);
        t.num("damageEffect", 1);
        t.num("techBit", -1);
        t.str("fireSound", "sunDiscThrow.wav");
        t.str("buildDoneSound", "sunArcherReady.wav");
        // The thrower alone is drawn here, in 16 facings with the arm held in ("A") and the same
        // 16 with it stretched out ("B"). The tower is a separate frame, so it need not be
        // repeated in 32 pictures.
        for (int sprung = 0; sprung < 2; ++sprung)
            for (int k = 0; k < 16; ++k) {
                Canvas c = footCanvas(3, 3, 44, 0, 2);
                Ground g = groundOf(c, 3, 3);
                double cx = (g.x0 + g.x1) / 2.0, top = (g.y0 + g.y1) / 2.0 - 30;
                // Frame 0 faces north and each further frame turns 22.5 degrees anticlockwise, so
                // k = 4 gives 270, which is west.
                double deg = 360 - 22.5 * k;
                double arm = sprung ? 7 : 4;
                // The body has only eight facings, so the bearing is rounded to the nearest 45
                // degrees. The remainder is needed because 360 / 45 is 8, one past the last
                // facing; it wraps to 0.
                drawPerson(c, p, cx, top + 2, int(std::lround(deg / 45.0)) % 8, 0, p.sun, 0.8);
                double hx = cx + angX(deg) * arm, hy = top - 7 + angY(deg) * arm * 0.6;
                c.line(cx, top - 7, hx, hy, p.skin[4], 1.5);
                // The anchor is the hand's position relative to the hot spot. It follows the arm,
                // so it moves with the facing and lies further out in the "B" frames.
                c.ax = int(hx) - c.hx;
                c.ay = int(hy) - c.hy;
                t.frame(sprung ? "B" : "A", k, c);
            }
        Canvas base = footCanvas(3, 3, 44, 0, 2);
        drawTower(base, p, groundOf(base, 3, 3), 28, p.sun, 71);
        // One tower serves all facings. It carries the words for the base, the default and the
        // interface picture, which none of the turning frames have.
        t.frame("C", 0, base, "baseframe default gumpframe");
    }

    // ---- 72 sunAviary
    {
        TypeDef& t = T("sunAviary");
        t.flag("emplacement");
        piece(t, "Sun Aviary", 400, 3);
        tech(t, "aviary", 2, "AviaryClass");
        foot(t, 3, 3);
        t.num("range", 10);
        // One counter covers three sequences: 0..10 are "A", 11..26 are "B" and 27..30 are "C".
        // The frame call at the end subtracts the start of each, so every letter counts from 0.
        for (int i = 0; i <= 30; ++i) {
            Canvas c = footCanvas(3, 3, 40, 0, 2);
            Ground g = groundOf(c, 3, 3);
            double cx = (g.x0 + g.x1) / 2.0, cy = (g.y0 + g.y1) / 2.0;
            if (i <= 10) {
                drawBuilding(c, p, g, 18, p.sun, 72);
                // the cage door closes over frames 0..1, stands open 2..10
                int open = i < 2 ? i * 4 : 8;
                // The dark opening is painted first and the wooden door over it. The door is 13
                // pixels wide in frame 0, 9 in frame 1 and 5 from frame 2 on, its left edge
                // staying in place.
                c.rect(int(cx - 6), int(cy - 20), int(cx + 6), int(cy - 8), p.dark[2]);
                c.rect(int(cx - 6), int(cy - 20), int(cx + 6 - open), int(cy - 8), p.wood[4]);
            } else if (i <= 26) {
                // the flyer taking shape above the nest
                double t01 = (i - 11) / 15.0;
                // t01 runs from 0 at i = 11 to 1 at i = 26. Over that span the shape rises by 6
                // pixels and its size argument grows from 4 to 10. The building is left out, so
                // these frames show the flyer alone.
                drawWings(c, p, cx, cy - 26 - t01 * 6, 180, t01, p.sun, 4 + 6 * t01);
            } else {
                drawBuilding(c, p, g, 18, p.sun, 72);
                c.line(cx - 10, cy - 28, cx + 10 * std::cos((i - 27) * 0.8), cy - 32, p.wood[5], 2);
            }
            t.frame(i <= 10 ? "A" : i <= 26 ? "B" : "C", i <= 10 ? i : i <= 26 ? i - 11 : i - 27, c,
                    i == 0 ? "default" : "");
        }
    }

    // ---- 73 sunFlyer
    {
        TypeDef& t = T("sunFlyer");
        t.flag("flyer");
        t.flag("flyershadow");
        piece(t, "Sun Flyer", 60, 3, "zoFLYERS");
        t.num("speed", 4);
        t.num("turningSpeed", 360);
        t.num("range", 8);
        t.num("hpPerSec", 15);
        t.num("cost", 150);
        t.str("impactSound", "sunFlyerWings.wav");
        t.str("activeSound", "sunFlyerCry.wav");
        for (int i = 0; i < 28; ++i) {
            Canvas c = footCanvas(1, 1, 20, 10, 4);
            // The wing phase climbs in steps of 1/7 from 0 to just below 4 over the 28 frames. The
            // flyer is drawn 10 pixels above its foot point so that it hovers over the cell it
            // belongs to.
            drawWings(c, p, footX(c), footY(c) - 10, 180, i / 28.0 * 4, p.sun, 9);
            t.frame("A", i, c, i == 0 ? "default" : "");
        }
        addShadows(t, 0, 0, 0.35, p);
    }

    // ---- 74 banner
    {
        TypeDef& t = T("banner");
        t.flag("notselectable");
        t.str("description", "Banner");
        Canvas c = unitCanvas(22, 2);
        c.line(footX(c) - 4, footY(c), footX(c) - 4, footY(c) - 22, p.wood[3], 1);
        // The cloth uses the player ramp, which takes the owner's colour when the game remaps it.
        // One picture therefore serves every player, and the same holds for the player-coloured
        // strips on the buildings below.
        c.rect(int(footX(c) - 3), int(footY(c) - 22), int(footX(c) + 6), int(footY(c) - 15), p.player[5]);
        t.frame("A", 0, c, "default");
    }

    // ---- 75..77 batteries
    for (int theme : {0, 1, 2}) {
        static const char* names[] = {"windBattery", "rainBattery", "thunderBattery"};
        static const char* descr[] = {"Wind Battery", "Rain Battery", "Thunder Battery"};
        // The arrays are indexed by the theme number, not by the position in the loop, so the
        // loop's order alone decides the place in the type table.
        TypeDef& t = T(names[theme]);
        t.flag("emplacement");
        piece(t, descr[theme], 250, theme);
        tech(t, "battery", 1, "BatteryClass");
        foot(t, 2, 2);
        t.str("buildDoneSound", "batteryHum.wav");
        const Ramp& e = p.element(theme);
        for (int i = 0; i < 4; ++i) {
            Canvas c = footCanvas(2, 2, 30, 0, 2);
            Ground g = groundOf(c, 2, 2);
            c.box(g.x0 + 2, g.y0 + 3, g.x1 - 2, g.y1, 4, p.stone);
            double cx = (g.x0 + g.x1) / 2.0, cy = (g.y0 + g.y1) / 2.0;
            // Three upright cells, 7 pixels apart, alternate between metal shades 3 and 4 so that
            // they stay distinct side by side.
            for (int k = 0; k < 3; ++k)
                c.rect(int(cx - 9 + k * 7), int(cy - 14), int(cx - 6 + k * 7), int(cy - 2), p.metal[3 + k % 2]);
            // The gem's size switches between 6 and 7 from frame to frame, which makes it pulse.
            drawGem(c, cx, cy - 22, 6 + (i % 2), e);
            c.rect(int(cx - 9), int(cy - 4), int(cx + 9), int(cy - 3), p.player[5]);
            t.frame("A", i, c, i == 0 ? "default" : "");
        }
    }

    // ---- 78, 79 blockers (sun, thunder)
    for (int theme : {3, 2}) {
        // Sun comes before thunder in the type table, hence the loop over 3 and then 2. The wind
        // and rain walls have blocks of their own further down.
        TypeDef& t = T(theme == 3 ? "sunBlocker" : "thunderBlocker");
        t.flag("emplacement");
        piece(t, theme == 3 ? "Sun Wall" : "Thunder Wall", theme == 3 ? 600 : 700, theme);
        tech(t, "blocker", theme == 3 ? 1 : 2, "WallClass");
        foot(t, 2, 2);
        const Ramp& e = p.element(theme);
        // The second frame is the same wall with a dark line across its face, as a crack.
        for (int i = 0; i < 2; ++i) {
            Canvas c = footCanvas(2, 2, 24, 0, 2);
            Ground g = groundOf(c, 2, 2);
            c.box(g.x0 + 1, g.y0 + 2, g.x1 - 1, g.y1, 18, e);
            c.rect(g.x0 + 1, g.y1 - 10, g.x1 - 1, g.y1 - 9, p.player[5]);
            if (i)
                c.line(g.x0 + 6, g.y0 - 12, g.x0 + 14, g.y1 - 4, p.dark[0]);
            t.frame("A", i, c, i == 0 ? "default" : "");
        }
    }

    // ---- 80, 81 missiles
    for (int kind = 0; kind < 2; ++kind) {
        TypeDef& t = T(kind == 0 ? "blankMissile" : "bolt");
        t.flag("dontSave");
        t.flag("notselectable");
        t.str("zorder", "zoMISSILES");
        t.num("orientations", 8);
        t.str("fireSound", kind == 0 ? "cannonFire.wav" : "boltFire.wav");
        t.str("impactSound", kind == 0 ? "cannonImpact.wav" : "boltImpact.wav");
        // Frame d belongs to direction d, to match the eight orientations set above. The ball
        // looks the same from all sides but still needs all eight frames.
        for (int d = 0; d < 8; ++d) {
            Canvas c(16, 16, 8, 8);
            if (kind == 0) {
                c.shadedEllipse(8, 8, 3, 3, p.fire, 3, 7);
            } else {
                // The shaft runs 6 pixels each way from the centre, which is also the hot spot, so
                // the bolt turns about its own middle. The metal tip marks the end that points
                // along d.
                c.line(8 - dirX(d) * 6, 8 - dirY(d) * 6, 8 + dirX(d) * 6, 8 + dirY(d) * 6, p.wood[4], 1.5);
                c.ellipse(8 + dirX(d) * 6, 8 + dirY(d) * 6, 1.5, 1.5, p.metal[6]);
            }
            t.frame("A", d, c, d == 0 ? "default" : "");
        }
    }

    // ---- 82 bridge
    {
        TypeDef& t = T("bridge");
        t.flag("bridge");
        t.flag("surface");
        t.str("description", "Bridge");
        t.str("zorder", "zoBRIDGE");
        t.num("cost", 0);
        t.str("dropSound", "bridgeDrop.wav");
        // Each of the 16 side masks gets seven frames: three intact, three cracked and one hard,
        // 112 in all. The letter names the mask and the variant tells the seven apart.
        for (int mask = 0; mask < 16; ++mask) {
            std::string n(1, letterOfMask(mask));
            for (int kind = 0; kind < 3; ++kind)   // intact, cracked, hard
                for (int var = 0; var < (kind == 2 ? 1 : 3); ++var) {
                    Canvas c = footCanvas(1, 1, 2, 0, 6);
                    drawBridge(c, p, groundOf(c, 1, 1), mask, var, kind == 1, kind == 2);
                    // Intact pieces use variants 0..2, cracked ones 10..12 and the hard one 20. A
                    // cracked variant is thus the intact one plus 10, and the gaps keep the three
                    // kinds from overlapping.
                    int variant = kind == 0 ? var : kind == 1 ? var + 10 : 20;
                    const char* words = kind == 1 ? "cracked" : kind == 2 ? "hard" : "";
                    // The default is the first intact picture of mask 0, the piece with no side
                    // joined. It must be intact, since this word takes the place of the others.
                    t.frame(n, variant, c, mask == 0 && kind == 0 && var == 0 ? "default" : words);
                }
        }
    }

    // ---- 83 sunDisc
    {
        TypeDef& t = T("sunDisc");
        t.flag("dontSave");
        t.flag("notselectable");
        t.str("zorder", "zoMISSILES");
        t.num("orientations", 1);
        t.str("fireSound", "sunDiscThrow.wav");
        t.str("impactSound", "sunDiscImpact.wav");
        for (int i = 0; i < 8; ++i) {
            Canvas c(14, 10, 7, 5);
            c.shadedEllipse(7, 5, 6, 3.5, p.sun, 3, 7);
            // The line is a diameter of the disc, so it looks the same after half a turn. Eight
            // steps of 0.4 radians make 3.2, close to pi, and the spin loops without a visible
            // jump.
            c.line(7 - 5 * std::cos(i * 0.4), 5 - 3 * std::sin(i * 0.4), 7 + 5 * std::cos(i * 0.4),
                   5 + 3 * std::sin(i * 0.4), p.sun[7]);
            t.frame("A", i, c, i == 0 ? "default" : "");
        }
    }

    // ---- 84 emptyGeyser
    {
        TypeDef& t = T("emptyGeyser");
        t.str("description", "Spent Geyser");
        foot(t, 3, 3);
        t.str("zorder", "zoARTIFACTS");
        Canvas c = footCanvas(3, 3, 6, 0, 2);
        Ground g = groundOf(c, 3, 3);
        double cx = (g.x0 + g.x1) / 2.0, cy = (g.y0 + g.y1) / 2.0;
        // The ellipses are painted from large to small in ever darker shades, each over the last,
        // which gives the look of a hollow. Another order would cover the smaller ones.
        c.ellipse(cx, cy, 18, 10, p.rock[2]);
        c.ellipse(cx, cy, 12, 6, p.rock[1]);
        c.ellipse(cx, cy + 1, 6, 3, p.dark[1]);
        t.frame("A", 0, c, "default");
    }

    // ---- 85..88 factories
    for (int theme : {3, 0, 1, 2}) {
        static const char* names[] = {"windFactory", "rainFactory", "thunderFactory", "sunFactory"};
        static const char* descr[] = {"Wind Workshop", "Rain Workshop", "Thunder Workshop", "Sun Workshop"};
        static const int costs[] = {800, 900, 1000, 1000};
        // The workshops start with sun in the type table while the arrays start with wind;
        // indexing by theme keeps name, description and cost together.
        TypeDef& t = T(names[theme]);
        t.flag("factory");
        if (theme == 3)
            t.flag("createsisland");
        piece(t, descr[theme], 800, theme);
        t.str("class", "WorkshopClass");
        foot(t, 3, 3);
        t.num("cost", costs[theme]);
        t.str("buildDoneSound", "workshopDone.wav");
        const Ramp& e = p.element(theme);
        // The letter is the level and the variant is the animation frame. The building grows by 6
        // pixels per level, from 14 to 26, and the chimney and its puff move up by the same
        // amount.
        for (int level = 0; level < 3; ++level)
            for (int i = 0; i < 4; ++i) {
                Canvas c = footCanvas(3, 3, 44, 0, 2);
                Ground g = groundOf(c, 3, 3);
                drawBuilding(c, p, g, 14 + 6 * level, e, 85 + level);
                double cx = (g.x0 + g.x1) / 2.0, cy = (g.y0 + g.y1) / 2.0;
                // the chimney's smoke or sparks move through the frames
                c.rect(int(cx + 8), int(cy - 28 - 6 * level), int(cx + 12), int(cy - 10), p.stone[3]);
                // With each frame the puff rises 2 pixels and widens by half a pixel each way,
                // while its shade goes 5, 6, 7 and back to 5.
                c.ellipse(cx + 10, cy - 31 - 6 * level - i * 2, 2 + i * 0.5, 2, e[5 + i % 3]);
                t.frame(std::string(1, char('A' + level)), i, c, level == 0 && i == 0 ? "default" : "");
            }
    }

    // ---- 89 residence
    {
        TypeDef& t = T("residence");
        t.flag("residence");
        t.flag("mayDropOnIsle");
        piece(t, "Residence", 200, -1, "zoEMPLACEMENTS");
        foot(t, 2, 2);
        t.num("cost", 0);
        for (int var = 0; var < 2; ++var)
            for (int lit = 0; lit < 2; ++lit) {
                Canvas c = footCanvas(2, 2, 30, 0, 2);
                Ground g = groundOf(c, 2, 2);
                drawBuilding(c, p, g, 12, var ? p.wood : p.earth, 89, false);
                for (int k = 0; k < 2; ++k)
                    c.rect(g.x0 + 8 + k * 10, g.y1 - 11, g.x0 + 10 + k * 10, g.y1 - 8, lit ? p.sun[7] : p.dark[2]);
                // The variant packs two choices: 0 and 1 are the earth house with dark and lit
                // windows, 2 and 3 the wooden one. Adding 1 to an even variant therefore lights
                // the same house.
                t.frame("A", var * 2 + lit, c, var == 0 && lit == 0 ? "default" : "");
            }
    }

    // ---- 90 fencemark: draws nothing
    {
        TypeDef& t = T("fencemark");
        t.flag("notselectable");
        t.flag("dontSave");
        // A single transparent pixel. The type still needs a frame, because its shape table would
        // otherwise be empty.
        t.frame("A", 0, Canvas(1, 1, 0, 0), "default");
    }

    // ---- 91 flag
    {
        TypeDef& t = T("flag");
        t.str("description", "Flag");
        Canvas c = unitCanvas(20, 2);
        c.line(footX(c) - 3, footY(c), footX(c) - 3, footY(c) - 20, p.wood[2], 1);
        c.poly({{footX(c) - 2, footY(c) - 20}, {footX(c) + 7, footY(c) - 17}, {footX(c) - 2, footY(c) - 14}}, p.player[6]);
        t.frame("A", 0, c, "default");
    }

    // ---- 92 fortGump: interface textures, icons and ornaments
    {
        TypeDef& t = T("fortGump");
        t.flag("notselectable");
        t.flag("dontSave");
        Canvas panel(32, 32, 0, 0);
        // A checkerboard of 8-pixel squares in shades 2 and 3, with a speck one shade lighter
        // where (x * 7 + y * 3) is divisible by 5. The comparison counts as 0 or 1 and is simply
        // added, so the shade never leaves 2..4.
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                panel.put(x, y, p.stone[2 + (((x / 8) + (y / 8)) % 2) + ((x * 7 + y * 3) % 5 == 0)]);
        t.frame("A", 0, panel);
        Canvas button(32, 16, 0, 0);
        // Two light rows at the top and two dark ones at the bottom give a raised edge. Between
        // them every ninth column is one shade lighter, as a grain in the wood.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 32; ++x)
                button.put(x, y, p.wood[y < 2 ? 6 : y > 13 ? 2 : 4 + (x % 9 == 0)]);
        t.frame("B", 0, button);
        Canvas frame2(32, 32, 0, 0);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                frame2.put(x, y, p.earth[3 + ((x + y) % 7 == 0)]);
        t.frame("C", 0, frame2);
        Canvas coin(12, 12, 0, 11);
        coin.shadedEllipse(6, 6, 5.5, 5.5, p.sun, 3, 7);
        coin.ring(6, 6, 4, 4, 1, p.sun[2]);
        t.frame("D", 0, coin);
        // The four corner ornaments go round clockwise: 0 top left, 1 top right, 2 bottom right, 3
        // bottom left. The hot spot sits in the matching outer corner of the 12x12 picture, so
        // each one can be placed by the corner it decorates.
        for (int k = 0; k < 4; ++k) {
            Canvas orn(12, 12, k == 1 || k == 2 ? 11 : 0, k >= 2 ? 11 : 0);
            orn.rect(0, 0, 11, 2, p.sun[5]);
            orn.rect(0, 0, 2, 11, p.sun[4]);
            orn.shadedEllipse(3, 3, 3, 3, p.sun, 3, 7);
            // The ornament is always drawn for the top left corner and then copied with x, y or
            // both mirrored. A second canvas is needed because mirroring in place would read
            // pixels already overwritten. For k = 2, pixel (11, 11) comes from (0, 0).
            Canvas turned(12, 12, orn.hx, orn.hy);
            for (int y = 0; y < 12; ++y)
                for (int x = 0; x < 12; ++x) {
                    int sx = (k == 1 || k == 2) ? 11 - x : x, sy = k >= 2 ? 11 - y : y;
                    turned.put(x, y, orn.get(sx, sy));
                }
            t.frame("E", k, turned, k == 0 ? "default" : "");
        }
        // Variant 0 is the empty box and variant 1 the same box with a tick made of two strokes.
        for (int k = 0; k < 2; ++k) {
            Canvas box(16, 15, 0, 0);
            box.rect(0, 0, 15, 14, p.stone[1]);
            box.rect(1, 1, 14, 13, p.stone[5]);
            if (k)
                box.line(3, 7, 7, 11, p.grass[2], 2), box.line(7, 11, 13, 3, p.grass[2], 2);
            t.frame("F", k, box);
        }
        // The menus draw the mark with its hot spot at the middle of the
        // item's first text row, left of the text: the hot spot is the
        // mark's centre.
        Canvas check(10, 10, 5, 5);
        check.line(1, 5, 4, 8, p.grass[3], 2);
        check.line(4, 8, 9, 1, p.grass[3], 2);
        t.frame("G", 0, check);
        // The four letters H to K differ only in the shade taken from the player ramp, 3 to 6, so
        // all of them follow the owner's colour.
        for (char s = 'H'; s <= 'K'; ++s) {
            Canvas seat(16, 15, 0, 0);
            seat.rect(0, 0, 15, 14, p.player[3 + (s - 'H')]);
            t.frame(std::string(1, s), 0, seat);
        }
        for (int k = 0; k < 2; ++k) {
            Canvas mark(10, 10, 0, 9);
            drawGem(mark, 5, 5, 4.5, k ? p.sun : p.crystal);
            t.frame("L", k, mark);
        }
    }

    // ---- 93 icon: rank marks
    {
        TypeDef& t = T("icon");
        t.flag("notselectable");
        t.flag("dontSave");
        Canvas a(12, 12, 0, 11);
        drawGem(a, 6, 6, 5, p.crystal);
        t.frame("A", 0, a, "default");
        for (int k = 0; k < 5; ++k) {
            Canvas b(12, 12, 0, 11);
            // Draws a staircase of k + 1 bars, each 2 pixels wide and 2 pixels taller than the one
            // before. For k = 4 the last bar covers columns 9 and 10 and reaches up to row 2,
            // still inside the picture.
            for (int i = 0; i <= k; ++i)
                b.rect(1 + i * 2, 10 - i * 2, 2 + i * 2, 11, p.sun[6]);
            t.frame("B", k, b);
        }
        for (int k = 0; k < 6; ++k) {
            Canvas cc(12, 12, 0, 11);
            cc.shadedEllipse(6, 6, 5, 5, p.element(k % 4), 2, 7);
            // Places k + 1 dots, at most four in the upper row. Dots 0..3 sit at x = 2, 4, 6, 8 in
            // row 6; the fifth and sixth drop to row 9 at x = 3 and 5, because the comparison
            // subtracts 7 and adds 3.
            for (int i = 0; i <= k; ++i)
                cc.put(2 + i * 2 - (i > 3) * 7, 6 + (i > 3) * 3, p.white);
            t.frame("C", k, cc);
        }
    }

    // ---- 94 island: the owner marker of a dropped 3x3 island, by colour slot
    {
        TypeDef& t = T("island");
        t.flag("islandThreeByThree");
        t.str("description", "Island");
        t.str("zorder", "zoISLAND");
        foot(t, 3, 3);
        // Variants 0..7 follow the colour slots and 8 is the neutral marker in grey stone, which
        // is also the default. slotColor has only eight entries, so the test on slot below must
        // come before the lookup.
        for (int slot = 0; slot <= 8; ++slot) {
            Canvas c = footCanvas(3, 3, 10, 0, 0);
            Ground g = groundOf(c, 3, 3);
            int col = slot < 8 ? p.slotColor[slot] : p.stone[4];
            double cx = (g.x0 + g.x1) / 2.0, cy = (g.y0 + g.y1) / 2.0;
            c.line(cx, cy, cx, cy - 9, p.wood[3], 1);
            c.poly({{cx + 1, cy - 9}, {cx + 8, cy - 7}, {cx + 1, cy - 5}}, col);
            // Every third pixel along the upper and lower edges is set, which marks the island's
            // extent as a dotted line and leaves the ground beneath visible.
            for (int x = g.x0 + 1; x < g.x1; x += 3) {
                c.put(x, g.y0, col);
                c.put(x, g.y1, col);
            }
            t.frame("P", slot, c, slot == 8 ? "default" : "");
        }
    }

    // ---- 95 islandStalag: the rock hanging below a 3x3 island
    {
        TypeDef& t = T("islandStalag");
        t.flag("dontSave");
        t.flag("notselectable");
        t.str("zorder", "zoSTALAG");
        foot(t, 3, 3);
        for (int slot = 0; slot <= 8; ++slot) {
            Canvas c = footCanvas(3, 3, 0, 0, 40);
            Ground g = groundOf(c, 3, 3);
            double cx = (g.x0 + g.x1) / 2.0;
            // The whole rock is filled first and its left part is then painted again one shade
            // darker, so the second polygon has to share the outline's points on that side. It
            // begins 2 pixels above the ground's lower edge, which leaves no gap under the island.
            c.poly({{double(g.x0), double(g.y1 - 2)}, {double(g.x1), double(g.y1 - 2)}, {cx + 6, double(g.y1 + 30)},
                    {cx, double(g.y1 + 38)}, {cx - 7, double(g.y1 + 28)}},
                   p.rock[3]);
            c.poly({{double(g.x0), double(g.y1 - 2)}, {cx - 7, double(g.y1 + 28)}, {cx, double(g.y1 + 38)}}, p.rock[2]);
            int col = slot < 8 ? p.slotColor[slot] : p.crystal[4];
            // For a player slot the gem uses the remappable player ramp and only its centre pixel
            // the fixed slot colour. Slot 8 uses crystal for both, so it does not change with an
            // owner.
            drawGem(c, cx + 3, g.y1 + 16, 4, slot < 8 ? p.player : p.crystal);
            c.put(int(cx + 3), g.y1 + 16, col);
            t.frame("P", slot, c, slot == 8 ? "default" : "");
        }
    }

    // ---- 96 playerBanner
    {
        TypeDef& t = T("playerBanner");
        t.flag("notselectable");
        t.flag("dontSave");
        for (int slot = 0; slot < 8; ++slot) {
            Canvas c(14, 24, 2, 23);
            c.line(2, 23, 2, 0, p.wood[3], 1);
            // The cloth is painted in the fixed slot colour, not the player ramp, which is why
            // there is one frame for each of the eight slots.
            c.rect(3, 1, 12, 9, p.slotColor[slot]);
            c.rect(3, 9, 12, 9, p.dark[2]);
            t.frame("A", slot, c, slot == 0 ? "default" : "");
        }
    }

    // ---- 97 isle, 98 isleBig
    {
        TypeDef& t = T("isle");
        t.flag("island");
        t.flag("surface");
        t.flag("dontSave");
        t.flag("notselectable");
        t.str("description", "Island");
        t.str("zorder", "zoISLAND");
        int i = 0;
        for (const IsleFrame& f : isleLayout()) {
            Canvas c = footCanvas(1, 1, 0, 0, 0);
            // The last number but one is a seed. Multiplying the running index by 97 and adding
            // the variant gives each tile its own, so interior tiles with equal masks do not share
            // one.
            drawIsleTile(c, p, groundOf(c, 1, 1), f.side, f.corner, f.variant + 97 * i++, p.grass);
            // Only the first entry of the layout meets all three conditions and becomes the
            // default. The other interior variants get no words from tileWords, while the
            // remaining tiles are marked as rim or fringe.
            t.frame(pairName(f.side, f.corner), f.variant, c, f.variant == 0 && f.side == 15 && f.corner == 15 ? "default" : tileWords(f.side, f.corner));
        }
    }
    {
        TypeDef& t = T("isleBig");
        t.flag("island");
        t.flag("surface");
        t.flag("dontSave");
        t.str("zorder", "zoISLAND");
        Canvas c = footCanvas(1, 1, 0, 0, 0);
        // The big isle is a single interior tile, named "AA" by hand; that is the name pairName
        // gives for masks 15 and 15.
        drawIsleTile(c, p, groundOf(c, 1, 1), 15, 15, 98, p.grass);
        t.frame("AA", 0, c, "default");
    }

    // ---- 99 geyserBrightener
    {
        TypeDef& t = T("geyserBrightener");
        t.flag("notselectable");
        t.flag("dontSave");
        foot(t, 3, 3);
        t.str("zorder", "zoARTIFACTS");
        Canvas c = footCanvas(3, 3, 20, 0, 2);
        Ground g = groundOf(c, 3, 3);
        // Drawn in p.white and not in index 255, which scaled and turned drawing would treat as a
        // hole.
        c.ellipse((g.x0 + g.x1) / 2.0, (g.y0 + g.y1) / 2.0 - 6, 20, 14, p.white);
        t.frame("A", 0, c, "default");
    }

    // ---- 100, 101 trees
    for (int kind = 0; kind < 2; ++kind) {
        TypeDef& t = T(kind == 0 ? "treeTwo" : "treeThree");
        t.flag("shadow");
        piece(t, "Tree", 50, -1, "zoARTIFACTS");
        t.num("damageEffect", 1);
        for (int var = 0; var < 3; ++var) {
            Canvas c = footCanvas(1, 1, 30, 8, 2);
            double cx = footX(c), gy = footY(c);
            c.line(cx, gy, cx, gy - 12, p.wood[2], 3);
            // The first kind gets two crowns of leaves and the second three. Each sits 5 pixels
            // higher and is smaller than the one below; var shifts them all by -1, 0 or 1 pixel,
            // so the three variants lean differently.
            for (int k = 0; k <= kind + 1; ++k)
                c.shadedEllipse(cx + (k - 1) * 4 + var - 1, gy - 14 - k * 5, 7 - k, 6 - k * 0.5, p.leaf, 1, 7);
            t.frame("A", var, c, var == 0 ? "default" : "");
        }
        // Unlike the flyers' shadows, this one is moved 4 pixels sideways, so it lies beside the
        // trunk.
        addShadows(t, 4, 0, 0.25, p);
    }

    // ---- 102 fringe: the cliff below each open-bottomed tile
    {
        TypeDef& t = T("fringe");
        t.flag("fringe");
        t.flag("dontSave");
        t.flag("notselectable");
        t.num("zorder", 5);
        int i = 0;
        for (const TilePair& tp : isleTilePairs()) {
            // Bit 4 is the south side. A tile joined to the south has no visible cliff, which
            // leaves 13 of the 47 pairs and, with three lightings each, 39 frames.
            if (tp.side & 4)
                continue;
            for (int glow = 0; glow < 3; ++glow) {   // plain, lit, unlit
                // The hot spot is at row 33 of 40, so most of the picture lies above the point it
                // is placed by. Only the last 6 rows reach below that row.
                Canvas c(16, 40, 0, 33);
                drawCliff(c, p, 0, 0, 16, 38, tp.side, 102 + i++, glow);
                // The three lightings share both name and variant 0 and differ only in their
                // words, so a frame cannot be told from its neighbours by its letters alone.
                t.frame(pairName(tp.side, tp.corner), 0, c, glow == 1 ? "lit" : glow == 2 ? "unlit" : "");
            }
        }
    }

    // ---- 103 mana: the letters "wrtsWRTS.?>", plain then highlighted
    {
        TypeDef& t = T("mana");
        t.flag("dontSave");
        t.flag("notselectable");
        t.str("zorder", "zoMANAICON");
        const char* letters = "wrtsWRTS.?>";
        for (int hl = 0; hl < 2; ++hl)
            for (int k = 0; k < 11; ++k) {
                Canvas c(12, 14, 0, 13);
                // The first eight letters are the four elements twice, so k % 4 gives the theme.
                // The last three signs use 4, for which element() returns stone.
                int theme = k < 8 ? k % 4 : 4;
                const Ramp& e = p.element(theme);
                c.shadedEllipse(6, 7, 5.5, 6.5, e, hl ? 4 : 2, hl ? 7 : 5);
                drawGlyph(c, letters[k], 3, 3, 2, hl ? p.white : p.dark[0]);
                // The plain letters take variants 0..10 and the highlighted ones 11..21, so adding
                // 11 to a variant gives the highlighted form of the same letter.
                t.frame("A", hl * 11 + k, c, hl == 0 && k == 0 ? "default" : "");
            }
    }

    // ---- 104 range
    {
        TypeDef& t = T("range");
        t.flag("notselectable");
        t.flag("dontSave");
        t.str("zorder", "zoFLARES");
        Canvas a(6, 6, 3, 3);
        a.shadedEllipse(3, 3, 2.5, 2.5, p.sun, 4, 7);
        t.frame("A", 0, a, "default");
        Canvas b(6, 6, 3, 3);
        b.shadedEllipse(3, 3, 2.5, 2.5, p.fire, 3, 7);
        t.frame("B", 0, b);
    }

    // ---- 105 manabolt
    {
        TypeDef& t = T("manabolt");
        t.flag("notreal");
        t.str("zorder", "zoMANAICON");
        t.num("speed", 6);
        t.num("turningSpeed", 720);
        for (int e = 0; e < 4; ++e)
            for (int i = 0; i < 4; ++i) {
                Canvas c(12, 12, 6, 6);
                // The ball's radius alternates between 3.5 and 4.5, and a white glint on its upper
                // edge moves from x = 5 to x = 8 over the four frames.
                c.shadedEllipse(6, 6, 3.5 + (i % 2), 3.5 + (i % 2), p.element(e), 3, 7);
                c.put(6 + (i - 1), 2, p.white);
                t.frame(std::string(1, char('A' + e)), i, c, e == 0 && i == 0 ? "default" : "");
            }
    }

    // ---- 106 flare
    {
        TypeDef& t = T("flare");
        t.flag("notreal");
        t.str("zorder", "zoFLARES");
        // The position in this list decides the letter: fire is "A", sun "B", crystal "C", thunder
        // "D" and leaf "E". A new colour should go to the end, or the letters after it change
        // meaning.
        const Ramp* ramps[] = {&p.fire, &p.sun, &p.crystal, &p.thunder, &p.leaf};
        for (int s = 0; s < 5; ++s)
            for (int i = 0; i < 5; ++i) {
                Canvas c(16, 16, 8, 8);
                // The fifth argument is the progress of the burst, from 0 in the first frame to 1
                // in the last. The seed s * 5 + i is different for each of the 25 frames.
                drawBurst(c, 8, 8, 7, i / 4.0, *ramps[s], s * 5 + i);
                t.frame(std::string(1, char('A' + s)), i, c, s == 0 && i == 0 ? "default" : "");
            }
    }

    // ---- 107 puzzlePiece: the connectivity letters of the fort canons
    {
        TypeDef& t = T("puzzlePiece");
        t.flag("notselectable");
        for (int mask = 0; mask < 16; ++mask) {
            Canvas c = footCanvas(1, 1, 0, 0, 0);
            // Only the sides vary here; the corner mask is 15 throughout, so one letter is enough
            // for the name. The variant is 1 for all of them, as in noIsland, which uses the same
            // naming.
            drawIsleTile(c, p, groundOf(c, 1, 1), mask, 15, mask + 107, p.grass);
            t.frame(std::string(1, letterOfMask(mask)), 1, c, mask == 15 ? "default" : "");
        }
    }

    // ---- 108 playerIsland, 109 battleIsland (meta map)
    {
        TypeDef& t = T("playerIsland");
        t.str("description", "Fort");
        t.str("zorder", "zoBATTLE");
        Canvas c(32, 22, 16, 11);
        // The rock ellipse is drawn over the lower part of the grass and the lighter grass over
        // the rock, which leaves a strip of cliff showing along the front.
        c.ellipse(16, 11, 15, 9, p.grass[4]);
        c.ellipse(16, 14, 13, 6, p.rock[3]);
        c.ellipse(16, 10, 13, 7, p.grass[5]);
        t.frame("A", 0, c, "default");
    }
    {
        TypeDef& t = T("battleIsland");
        t.str("description", "Battle Island");
        t.str("zorder", "zoBATTLE");
        // Seat anchors N, NE, E, SE, S, SW, W, NW.  The four on the axes
        // lie on the island's rim; the corner seats stand well out from it,
        // so that the labels of eight seated players (up to 95 by 40 pixels
        // each, placed round their forts by the seat) meet neither each
        // other nor a neighbour's fort: a corner seat's label keeps clear of
        // the middle seat's label above or below it.
        static const int anchor[8][2] = {{0, -7}, {40, -22}, {12, 0}, {40, 22},
                                         {0, 7},  {-40, 22}, {-12, 0}, {-40, -22}};
        // Variant k stands for seat k in the order given above. The island looks alike in all
        // eight frames apart from the grass shade and the seat's dot; what differs is the anchor.
        for (int k = 0; k < 8; ++k) {
            Canvas c(32, 22, 16, 11);
            c.ellipse(16, 12, 15, 9, p.rock[3]);
            c.ellipse(16, 10, 14, 8, p.grass[4 + k % 2]);
            c.ax = anchor[k][0];
            c.ay = anchor[k][1];
            // Only the even seats, on the axes, get a dot, since their anchors lie inside the
            // picture. Seat 2 has its dot at (28, 11), the hot spot plus its anchor. The corner
            // anchors are 40 pixels out, beyond the 32-pixel canvas.
            if (k % 2 == 0)
                c.put(16 + c.ax, 11 + c.ay, p.sun[7]);
            t.frame("A", k, c, k == 0 ? "default" : "");
        }
        for (int k = 0; k < 8; ++k) {
            Canvas m(6, 6, 3, 3);
            m.shadedEllipse(3, 3, 2.5, 2.5, p.player, 2, 7);
            t.frame("B", k, m, k == 0 ? "baseframe" : "");
        }
    }

    // ---- 110 particlePlaceHolder: nothing to see
    {
        TypeDef& t = T("particlePlaceHolder");
        t.flag("notreal");
        t.str("zorder", "zoFLARES");
        t.frame("A", 0, Canvas(1, 1, 0, 0), "default");
    }

    // ---- 111 sunBalloon
    {
        TypeDef& t = T("sunBalloon");
        t.flag("balloon");
        t.flag("flyershadow");
        piece(t, "Sun Balloon", 150, 3, "zoFLYERS");
        tech(t, "balloon", 1, "BalloonClass");
        t.num("speed", 2);
        t.num("turningSpeed", 180);
        t.str("moveSound", "balloonMove.wav");
        t.str("pickupSound", "balloonPickup.wav");
        t.str("activeSound", "balloonCreak.wav");
        Canvas c = footCanvas(1, 1, 30, 6, 2);
        drawBalloon(c, p, footX(c), footY(c) - 10, p.sun, 0, 86);   // 86 leads its remap list
        t.frame("A", 0, c, "default");
        // The balloon's shadow has a dy of 6 where the low flyers use 0, so it falls lower than
        // the foot of the balloon itself.
        addShadows(t, 0, 6, 0.3, p);
    }

    // ---- 112 buried
    {
        TypeDef& t = T("buried");
        t.flag("buried");
        t.str("description", "Buried Gem");
        t.str("zorder", "zoARTIFACTS");
        Canvas mound = unitCanvas(6, 0);
        mound.ellipse(footX(mound), footY(mound) - 2, 6, 3, p.earth[3]);
        t.frame("A", 0, mound, "default");
        // The mound is repeated in each frame with the glitter on top, so a "C" frame can replace
        // "A" as a whole. Dividing by 3 takes the burst from 0 to 1 over the four frames.
        for (int i = 0; i < 4; ++i) {
            Canvas c = unitCanvas(6, 0);
            c.ellipse(footX(c), footY(c) - 2, 6, 3, p.earth[3]);
            drawBurst(c, footX(c) + 2, footY(c) - 4, 3, i / 3.0, p.crystal, i);
            t.frame("C", i, c);
        }
    }

    // ---- 113..120 bombs
    {
        // Everything that differs between the spells is in this table; the loop below is the same
        // for all. The rows are in type-table order, so a row may not be moved. ramp points into
        // the palette passed to buildTypes.
        struct Bomb {
            const char* name;
            const char* descr;
            int level, cost;
            double range;
            const Ramp* ramp;
        } bombs[] = {
            {"bombExplodeSmall", "Small Blast Spell", 1, 200, 2, &p.fire},
            {"bombExplodeMedium", "Blast Spell", 2, 400, 3, &p.fire},
            {"bombExplodeLarge", "Great Blast Spell", 3, 700, 5, &p.fire},
            {"bombHeal", "Healing Spell", 1, 300, 3, &p.leaf},
            {"bombInvisible", "Invisibility Spell", 2, 300, 3, &p.wind},
            {"bombParalyze", "Paralysis Spell", 2, 400, 3, &p.thunder},
            {"bombHardener", "Hardening Spell", 1, 250, 3, &p.metal},
            {"bombTreason", "Treason Spell", 3, 600, 3, &p.crystal},
        };
        for (const Bomb& b : bombs) {
            TypeDef& t = T(b.name);
            t.flag("bomb");
            t.str("description", b.descr);
            t.str("zorder", "zoARTIFACTS");
            t.num("level", b.level);
            t.num("cost", b.cost);
            t.num("range", b.range);
            // The explicit -1 keeps the type out of the hand-out of technology bits at the end.
            // The spells have a level but no group, so they would not qualify there anyway.
            t.num("techBit", -1);
            t.str("fireSound", "spellCast.wav");
            t.str("activeSound", "spellHum.wav");
            for (int i = 0; i < 4; ++i) {
                Canvas c = unitCanvas(16, 2);
                c.poly({{footX(c) - 4, footY(c)}, {footX(c) + 4, footY(c)}, {footX(c) + 2, footY(c) - 12},
                        {footX(c) - 2, footY(c) - 12}},
                       p.stone[3]);
                drawBurst(c, footX(c), footY(c) - 14, 4, i / 3.0, *b.ramp, i);
                t.frame("A", i, c);
            }
            Canvas icon = unitCanvas(16, 2);
            // The name is turned into a string so that its characters are compared and not the two
            // addresses. This spell gets five slanted strokes in place of the pedestal and gem.
            if (std::string(b.name) == "bombParalyze") {
                for (int k = 0; k < 5; ++k)
                    icon.line(footX(icon) - 6 + k * 3, footY(icon) - 14, footX(icon) - 4 + k * 3, footY(icon) - 4,
                              p.thunder[6], 1);
            } else {
                icon.poly({{footX(icon) - 4, footY(icon)}, {footX(icon) + 4, footY(icon)},
                           {footX(icon) + 2, footY(icon) - 12}, {footX(icon) - 2, footY(icon) - 12}},
                          p.stone[4]);
                drawGem(icon, footX(icon), footY(icon) - 14, 4, *b.ramp);
            }
            // The animated "A" frames carry no words; this still picture is both the default and
            // the one for the interface.
            t.frame("B", 0, icon, "default gumpframe");
        }
    }

    // ---- 121 edgeFarm: farmed isle tiles, index for index
    {
        TypeDef& t = T("edgeFarm");
        t.flag("edgefarm");
        t.flag("matchframe");
        t.flag("mayDropOnRim");
        t.str("description", "Farm");
        t.str("zorder", "zoEDGEFARM");
        int i = 0;
        // Walks the same layout as the isle type, so frame n here is the farmed form of isle frame
        // n. Names, variants and words are built by the same calls for the same reason.
        for (const IsleFrame& f : isleLayout()) {
            Canvas c = footCanvas(1, 1, 0, 0, 0);
            Ground g = groundOf(c, 1, 1);
            drawIsleTile(c, p, g, f.side, f.corner, f.variant + 121 * i++, p.grass);
            // The field starts 3 pixels inside the ground so that the rim stays visible. Every
            // second row is planted; these rows have equal parity, so the two shades line up in
            // columns.
            for (int y = g.y0 + 3; y <= g.y1 - 3; y += 2)
                for (int x = g.x0 + 3; x <= g.x1 - 3; ++x)
                    c.put(x, y, p.sun[3 + (x + y) % 2]);
            t.frame(pairName(f.side, f.corner), f.variant, c, f.variant == 0 && f.side == 15 && f.corner == 15 ? "default" : tileWords(f.side, f.corner));
        }
    }

    // ---- 122 geyser
    {
        TypeDef& t = T("geyser");
        t.flag("geyser");
        t.str("description", "Vorm Geyser");
        t.str("zorder", "zoARTIFACTS");
        foot(t, 3, 3);
        t.num("cost", 2000);
        for (int i = 0; i < 8; ++i) {
            Canvas c = footCanvas(3, 3, 40, 0, 2);
            Ground g = groundOf(c, 3, 3);
            double cx = (g.x0 + g.x1) / 2.0, cy = (g.y0 + g.y1) / 2.0;
            c.ellipse(cx, cy, 18, 10, p.rock[3]);
            c.ellipse(cx, cy, 10, 5, p.crystal[2]);
            // Eight steps of 0.785 radians make one full turn, so the animation loops smoothly.
            // The jet is 16 pixels high in frame 0, 24 in frame 2 and 8 in frame 6.
            double hgt = 16 + 8 * std::sin(i * 0.785);
            c.poly({{cx - 4, cy}, {cx + 4, cy}, {cx + 2, cy - hgt}, {cx - 2, cy - hgt}}, p.crystal[5]);
            c.shadedEllipse(cx, cy - hgt, 5, 4, p.crystal, 4, 7);
            t.frame("A", i, c, i == 0 ? "default" : "");
        }
    }

    // ---- 123..125 vortices (temples)
    for (int theme : {0, 1, 2}) {
        static const char* names[] = {"windVortex", "rainVortex", "thunderVortex"};
        static const char* descr[] = {"Wind Temple", "Rain Temple", "Thunder Temple"};
        // Picture width and height by theme. They are fixed here instead of coming from
        // footCanvas, so the hot spot has to be worked out by hand below.
        static const int size[][2] = {{80, 70}, {60, 60}, {64, 60}};
        TypeDef& t = T(names[theme]);
        t.flag("vortex");
        piece(t, descr[theme], 1000, theme);
        t.str("class", "TempleClass");
        foot(t, 3, 3);
        t.num("cost", 1200);
        t.str("impactSound", "templeRise.wav");
        const Ramp& e = p.element(theme);
        int w = size[theme][0], h = size[theme][1];
        auto canvas = [&]() {
            // Centres the 48-pixel footprint in the width and puts the hot spot 32 pixels in from
            // its left edge, at the last of three cells. Vertically it lies one 11-pixel row and 2
            // spare pixels above the bottom. For the 80x70 picture that is (48, 57).
            Canvas c(w, h, (w - 48) / 2 + 32, h - 11 - 2);
            return c;
        };
        auto base = [&](Canvas& c) {
            Ground g = groundOf(c, 3, 3);
            c.box(g.x0 + 2, g.y0 + 2, g.x1 - 2, g.y1, 4, p.stone);
            double cx = (g.x0 + g.x1) / 2.0;
            // The roof's tip lies at top - 2, so holding top at 2 or more keeps the tip inside the
            // picture for the lower canvases.
            int top = std::max(2, g.y0 - 30);
            // Stepping by 2 gives k = -1 and k = 1, one column on each side. Each is a dark shaft
            // with a 2-pixel light strip on its left edge.
            for (int k = -1; k <= 1; k += 2) {
                c.rect(int(cx + k * 15 - 3), top + 6, int(cx + k * 15 + 3), g.y1 - 4, e[2]);
                c.rect(int(cx + k * 15 - 3), top + 6, int(cx + k * 15 - 2), g.y1 - 4, e[4]);
            }
            c.poly({{cx - 22, double(top + 8)}, {cx, double(top - 2)}, {cx + 22, double(top + 8)}}, e[5]);
            // Paints the left half of the roof again in a lighter shade, so the light comes from
            // the left as on the columns.
            c.poly({{cx - 22, double(top + 8)}, {cx, double(top - 2)}, {cx, double(top + 8)}}, e[6]);
            c.rect(int(cx - 20), top + 8, int(cx + 20), top + 9, p.player[5]);
            c.shadedEllipse(cx, g.y0 - 8, 5, 5, e, 3, 7);
        };
        auto swirl = [&](Canvas& c, int i) {
            Ground g = groundOf(c, 3, 3);
            double cx = (g.x0 + g.x1) / 2.0, cy = g.y0 - 6;
            // Three puffs stand 120 degrees apart and turn by 40 degrees per frame. Each is 3
            // pixels above the one before, which makes the ring look like a spiral.
            for (int k = 0; k < 3; ++k) {
                double a = i * 40 + k * 120;
                c.shadedEllipse(cx + angX(a) * 8, cy + angY(a) * 4 - k * 3, 4, 3, e, 3, 7);
            }
        };
        auto overlay = [&](Canvas& c, int i) {
            Ground g = groundOf(c, 3, 3);
            double cx = (g.x0 + g.x1) / 2.0;
            // Frame i shows i + 1 rings stacked upwards, each 3 pixels higher and one pixel wider
            // than the last. The shades repeat 7, 6, 5, so neighbouring rings stay distinct.
            for (int k = 0; k <= i; ++k)
                c.ring(cx, g.y0 - 10 - k * 3, 12 + k, 4, 1, e[7 - k % 3]);
        };
        // The letters mean different things by theme: for wind "A" is the swirl and "B" the
        // building, for the other two "A" is the building and "B" the swirl. "C" holds the stacked
        // rings in both cases, with 8 frames for wind and 9 for the others.
        if (theme == 0) {
            for (int i = 0; i < 8; ++i) {
                Canvas c = canvas();
                swirl(c, i);
                t.frame("A", i, c);
            }
            for (int i = 0; i < 8; ++i) {
                Canvas c = canvas();
                overlay(c, i);
                t.frame("C", i, c);
            }
            Canvas c = canvas();
            base(c);
            t.frame("B", 0, c, "baseframe default");
        } else {
            Canvas b0 = canvas();
            base(b0);
            // Thunder marks its building as the base frame, as wind does, because its swirl frames
            // are drawn without one. Rain does not, as its swirl frames contain the building.
            t.frame("A", 0, b0, theme == 2 ? "baseframe default" : "default");
            for (int i = 0; i < 8; ++i) {
                Canvas c = canvas();
                if (theme == 1)
                    base(c);
                swirl(c, i);
                t.frame("B", i, c);
            }
            for (int i = 0; i < 9; ++i) {
                Canvas c = canvas();
                overlay(c, i);
                t.frame("C", i, c);
            }
        }
    }

    // ---- 126 outpost
    {
        TypeDef& t = T("outpost");
        t.flag("factory");
        piece(t, "Outpost", 500, -1);
        t.str("class", "OutpostClass");
        foot(t, 2, 2);
        t.num("cost", 600);
        for (int level = 0; level < 3; ++level)
            for (int i = 0; i < 2; ++i) {
                // The room that building() leaves above is 26 pixels at level 0 and 4 more for
                // each level. The flagpole ends 22 pixels up and grows at the same rate, so it
                // stays inside the picture.
                Canvas c = building(p, 2, 2, 10 + 4 * level, p.wood, 126 + level);
                Ground g = groundOf(c, 2, 2);
                c.line(g.x1 - 4, g.y0, g.x1 - 4, g.y0 - 22 - level * 4, p.wood[2]);
                // The flag is one pixel shorter in the second frame, which is enough to make it
                // flutter.
                c.rect(g.x1 - 3, g.y0 - 22 - level * 4, g.x1 + 3 - i, g.y0 - 17 - level * 4, p.player[6]);
                t.frame(std::string(1, char('A' + level)), i, c, level == 0 && i == 0 ? "default" : "");
            }
    }

    // ---- 127 mcloud
    {
        TypeDef& t = T("mcloud");
        t.flag("notselectable");
        t.flag("dontSave");
        Canvas c(40, 20, 20, 10);
        // Four overlapping puffs, 8 pixels apart, with every second one 3 pixels higher. They use
        // the cloud ramp and so stay clear of the player colours, which begin three indices
        // further on.
        for (int k = 0; k < 4; ++k)
            c.shadedEllipse(8 + k * 8, 10 - (k % 2) * 3, 8, 6, p.cloud, 3, 7);
        t.frame("A", 0, c, "default");
    }

    // ---- 128 sunCannon
    {
        TypeDef& t = T("sunCannon");
        t.flag("emplacement");
        t.flag("saveFrame");
        piece(t, "Sun Cannon", 500, 3);
        tech(t, "cannon", 1, "CannonClass");
        foot(t, 3, 3);
        t.num("range", 12);
        t.num("delayBetweenShots", 3);
        t.num("hpPerSec", 40);
        t.num("damageEffect", 1);
        t.num("techBit", -1);
        t.str("fireSound", "sunCannonFire.wav");
        // frames 0..3 face south, north, west, east; 4..23 turn between
        // them; 24..27 fire south, north, west, east
        auto bearing = [](int f) {
            static const double cardinal[4] = {180, 0, 270, 90};
            if (f < 4)
                return cardinal[f];
            if (f >= 24)
                return cardinal[f - 24];
            // The 20 turning frames step by 18 degrees, from 0 in frame 4 to 342 in frame 23.
            // Frame 9, for instance, points to 90, which is east.
            return (f - 4) * 18.0;
        };
        for (int f = 0; f < 28; ++f) {
            Canvas c = footCanvas(3, 3, 34, 0, 2);
            Ground g = groundOf(c, 3, 3);
            double cx = (g.x0 + g.x1) / 2.0, cy = (g.y0 + g.y1) / 2.0;
            c.box(g.x0 + 4, g.y0 + 3, g.x1 - 4, g.y1 - 1, 6, p.stone);
            c.shadedEllipse(cx, cy - 12, 10, 7, p.sun, 2, 7);
            c.rect(int(cx - 9), int(cy - 9), int(cx + 9), int(cy - 8), p.player[5]);
            double deg = bearing(f);
            // Body and barrel are drawn in every frame, so each frame is complete. The barrel goes
            // on after the body because it has to lie over the dome when it points south.
            drawBarrel(c, p, cx, cy - 14, deg, 14, p.metal);
            if (f >= 24)
                drawBurst(c, cx + angX(deg) * 17, cy - 14 + angY(deg) * 12, 5, 0.2, p.fire, f);
            // The anchor follows the barrel: 14 pixels out sideways but only 10 up or down, as the
            // ground is seen at a slant. The muzzle flash above is flattened in the same way, with
            // 17 and 12.
            c.ax = int(std::lround(angX(deg) * 14));
            c.ay = int(std::lround(-14 + angY(deg) * 10 - 11));
            // Frames 0..23 are named "A" and the four firing frames "B", again from 0. A firing
            // frame f has the bearing of frame f - 24. The default is frame 1, facing north.
            t.frame(f < 24 ? "A" : "B", f < 24 ? f : f - 24, c, f == 1 ? "default" : "");
        }
    }

    // ---- 129 rainCannon, 131 thunderCannon (facing by sequence L, M, N, O)
    auto facingCannon = [&](TypeDef& t, const Ramp& e, bool thunder) {
        // q is the quarter turn, lettered L, M, N and O for north, east, south and west. Each
        // letter has eight frames, and their meaning depends on thunder.
        for (int q = 0; q < 4; ++q)
            for (int i = 0; i < 8; ++i) {
                Canvas c = footCanvas(2, 2, 32, 0, 2);
                Ground g = groundOf(c, 2, 2);
                double cx = (g.x0 + g.x1) / 2.0, cy = (g.y0 + g.y1) / 2.0;
                double deg = q * 90;
                // For the rain cannon all eight frames show the whole cannon. For thunder only
                // frame 0 does; frames 1..7 hold just the glow and need the cannon from frame 0
                // beneath them.
                if (!thunder || i == 0) {
                    c.box(g.x0 + 3, g.y0 + 3, g.x1 - 3, g.y1 - 1, 5, p.stone);
                    c.shadedEllipse(cx, cy - 10, 8, 6, e, 2, 7);
                    c.rect(int(cx - 7), int(cy - 8), int(cx + 7), int(cy - 7), p.player[5]);
                    // The rain barrel's length cycles through 11, 11.5, 12 and 12.5. The thunder
                    // barrel stays at 11, the distance at which its glow is centred.
                    drawBarrel(c, p, cx, cy - 11, deg, 11 + (thunder ? 0 : (i % 4) * 0.5), p.metal);
                }
                // The last rain frame adds a splash just past the muzzle, 13 pixels out against a
                // barrel of 12.5.
                if (!thunder && i == 7)
                    drawBurst(c, cx + angX(deg) * 13, cy - 11 + angY(deg) * 9, 4, 0.3, p.water, i);
                if (thunder && i > 0) {
                    // glow grows from 1/7 to 1 over frames 1..7, so the radius of the ball swells
                    // from about 2.4 to 5 pixels.
                    double glow = i / 7.0;
                    c.shadedEllipse(cx + angX(deg) * 11, cy - 11 + angY(deg) * 8, 2 + glow * 3, 2 + glow * 3, p.thunder, 3, 7);
                }
                // Set for every frame, also those that show only the glow, so the point stays the
                // same through one letter's whole sequence.
                c.ax = int(std::lround(angX(deg) * 12));
                c.ay = int(std::lround(-11 + angY(deg) * 8 - 11));
                t.frame(std::string(1, char('L' + q)), i, c, q == 0 && i == 0 ? "default" : "");
            }
    };
    {
        TypeDef& t = T("rainCannon");
        t.flag("emplacement");
        t.flag("saveFrame");
        piece(t, "Ice Cannon", 400, 1);
        tech(t, "cannon", 2, "CannonClass");
        foot(t, 2, 2);
        t.num("range", 10);
        t.num("delayBetweenShots", 4);
        t.num("hpPerSec", 30);
        t.num("damageEffect", 1);
        t.str("fireSound", "iceCannonFire.wav");
        facingCannon(t, p.rain, false);
    }

    // ---- 130 rainCannonMissile
    {
        TypeDef& t = T("rainCannonMissile");
        t.flag("dontSave");
        t.flag("notselectable");
        t.str("zorder", "zoMISSILES");
        t.num("orientations", 8);
        t.num("range", 3);
        t.str("impactSound", "iceCannonImpact1.wav");
        t.str("fireSound", "iceCannonFire.wav");
        for (int d = 0; d < 8; ++d) {
            Canvas c(14, 14, 7, 7);
            // A short thick stroke through the centre along d, with a white pixel one step beyond
            // its front end to show which way it flies.
            c.line(7 - dirX(d) * 4, 7 - dirY(d) * 4, 7 + dirX(d) * 4, 7 + dirY(d) * 4, p.water[6], 3);
            c.put(int(7 + dirX(d) * 5), int(7 + dirY(d) * 5), p.white);
            t.frame("A", d, c, d == 0 ? "default" : "");
        }
    }

    {
        TypeDef& t = T("thunderCannon");
        t.flag("emplacement");
        t.flag("saveFrame");
        piece(t, "Thunder Cannon", 450, 2);
        tech(t, "cannon", 3, "CannonClass");
        foot(t, 2, 2);
        t.num("range", 11);
        t.num("delayBetweenShots", 5);
        t.num("hpPerSec", 60);
        t.num("damageEffect", 1);
        t.str("fireSound", "thunderCannonFire.wav");
        facingCannon(t, p.thunder, true);
    }

    // ---- 132 thunderCannonMissile
    {
        TypeDef& t = T("thunderCannonMissile");
        t.flag("dontSave");
        t.flag("notselectable");
        t.str("zorder", "zoMISSILES");
        t.num("orientations", 4);
        t.str("impactSound", "thunderCannonImpact.wav");
        for (int q = 0; q < 4; ++q)
            for (int i = 0; i < 4; ++i) {
                Canvas c(14, 14, 7, 7);
                c.shadedEllipse(7, 7, 4, 4, p.thunder, 3, 7);
                c.line(7, 7, 7 + angX(i * 90 + 45) * 6, 7 + angY(i * 90 + 45) * 6, p.white);
                // There are four orientations of four frames each, packed as q * 4 + i. The ball
                // looks the same in every orientation; only the spark on it turns with i, by 90
                // degrees from 45 on.
                t.frame("A", q * 4 + i, c, q == 0 && i == 0 ? "default" : "");
            }
    }

    // ---- 133 sunWalker (golem)
    {
        TypeDef& t = T("sunWalker");
        t.flag("walker");
        piece(t, "Sun Golem", 200, 3, "zoARTIFACTS");
        tech(t, "walker", 1, "CarrierClass");
        t.num("techBit", -1);
        t.num("speed", 1.5);
        t.num("turningSpeed", 360);
        t.str("moveSound", "golemMove1.wav");
        t.str("activeSound", "golemStep.wav");
        for (int d = 0; d < 8; ++d)
            for (int s = 0; s < 4; ++s) {
                Canvas c = unitCanvas(20, 6);
                drawPerson(c, p, footX(c), footY(c), d, s, p.sun, 1.25);
                // The default is the golem facing south (4) in step 1, and not the first frame of
                // the type.
                t.frame(std::string(1, char('A' + d)), s, c, d == 4 && s == 1 ? "default" : "");
            }
    }

    // ---- 134 teleportEffect
    {
        TypeDef& t = T("teleportEffect");
        t.flag("notreal");
        t.str("zorder", "zoFLARES");
        t.num("speed", 8);
        t.num("turningSpeed", 720);
        t.str("activeSound", "teleportHum.wav");
        for (int i = 0; i < 4; ++i) {
            Canvas c(14, 14, 7, 7);
            drawBurst(c, 7, 7, 5, i / 4.0, p.crystal, i);
            t.frame("A", i, c, i == 0 ? "default" : "");
        }
    }

    // ---- 135 bulf (beast)
    {
        TypeDef& t = T("bulf");
        t.flag("walker");
        piece(t, "Bulf", 500, 2, "zoARTIFACTS");
        tech(t, "walker", 3, "CarrierClass");
        t.num("speed", 1.2);
        t.num("turningSpeed", 120);
        t.num("damageEffect", 1);
        t.str("moveSound", "bulfMove.wav");
        static const double quarter[4] = {0, 90, 180, 270};
        // Letters A to D are the walk towards north, east, south and west, with eight steps each.
        // The direction is passed as a vector, as drawBeast takes no facing number.
        for (int q = 0; q < 4; ++q)
            for (int s = 0; s < 8; ++s) {
                Canvas c = unitCanvas(22, 10);
                drawBeast(c, p, footX(c), footY(c), angX(quarter[q]), angY(quarter[q]), s, p.thunder, 1.0);
                t.frame(std::string(1, char('A' + q)), s, c, q == 2 && s == 0 ? "default" : "");
            }
        for (int turn = 0; turn < 2; ++turn)
            for (int s = 0; s < 8; ++s) {
                // "E" turns clockwise through the full circle and "F" anticlockwise. Dividing by 7
                // makes the eighth frame reach the bearing of the first again, so a whole turn
                // begins and ends facing north.
                double deg = turn == 0 ? s * 360.0 / 7 : 360 - s * 360.0 / 7;
                Canvas c = unitCanvas(22, 10);
                drawBeast(c, p, footX(c), footY(c), angX(deg), angY(deg), 0, p.thunder, 1.0);
                t.frame(turn == 0 ? "E" : "F", s, c);
            }
    }

    // ---- 136 sunFence
    {
        TypeDef& t = T("sunFence");
        t.flag("emplacement");
        t.flag("fencePost");
        piece(t, "Sun Fence", 200, 3);
        tech(t, "fence", 1, "FenceClass");
        t.num("range", 5);
        t.str("impactSound", "fenceStop.wav");
        for (int i = 0; i < 6; ++i) {
            Canvas c = unitCanvas(28, 4);
            double cx = footX(c), gy = footY(c);
            c.rect(int(cx - 2), int(gy - 24), int(cx + 2), int(gy), p.stone[4]);
            c.rect(int(cx - 2), int(gy - 8), int(cx + 2), int(gy - 7), p.player[5]);
            drawGem(c, cx, gy - 26, 4, p.sun);
            // The white spark circles the gem, one radian further with each frame.
            c.put(int(cx + std::cos(i) * 3), int(gy - 27 + std::sin(i) * 2), p.white);
            // line ends N, E, S, W on frames 0..3
            if (i < 4) {
                // Only the first four frames carry a line end; frames 4 and 5 keep the anchor at
                // (0, 0). Frame 1 faces east and gets ax = 3.
                c.ax = int(std::lround(angX(i * 90) * 3));
                // The fixed parts add up to -29 and the bearing moves the point by up to 2 pixels,
                // so the line always ends near the gem at the top of the post.
                c.ay = -26 - 11 + int(std::lround(angY(i * 90) * 2)) + 8;
            }
            t.frame("A", i, c, i == 0 ? "default" : "");
        }
    }

    // ---- 137 windWalker
    {
        TypeDef& t = T("windWalker");
        t.flag("walker");
        piece(t, "Wind Walker", 150, 0, "zoARTIFACTS");
        tech(t, "walker", 1, "CarrierClass");
        t.num("speed", 2);
        t.num("turningSpeed", 360);
        t.str("moveSound", "windWalkerMove.wav");
        // 0..15: north, west, south, east with four steps each; 16..35 the
        // facings 360 * (1 - k / 19) in between
        static const double axis[4] = {0, 270, 180, 90};
        for (int f = 0; f < 36; ++f) {
            // Frames 16..35 turn anticlockwise through the circle in 19 steps, from 360 down to 0.
            // Both ends face north, so the turn can join the walking frames at either end.
            double deg = f < 16 ? axis[f / 4] : 360.0 * (1.0 - (f - 16) / 19.0);
            Canvas c = unitCanvas(20, 6);
            // Rounds the bearing to one of eight facings. 360 gives 8 and wraps to 0, without
            // which frame 16 would ask for a ninth facing.
            int d = int(std::lround(deg / 45.0)) % 8;
            drawPerson(c, p, footX(c), footY(c), d, f < 16 ? f % 4 : 0, p.wind, 1.1, true, 218);   // its remap list
            // All 36 frames share the letter "A". Frame 8 is the default because it is the first
            // step facing south.
            t.frame("A", f, c, f == 8 ? "default" : "");
        }
    }

    // ---- 138 windFlyer
    {
        TypeDef& t = T("windFlyer");
        t.flag("flyer");
        t.flag("flyershadow");
        piece(t, "Wind Flyer", 40, 0, "zoFLYERS");
        t.num("speed", 4);
        t.num("turningSpeed", 360);
        t.num("range", 8);
        t.num("hpPerSec", 10);
        t.num("cost", 150);
        t.str("activeSound", "windFlyerCry.wav");
        for (int i = 0; i < 22; ++i) {
            Canvas c = footCanvas(1, 1, 20, 10, 4);
            // The 13 frames of "A" fly at full height. The 9 of "B" climb from 0 at i = 13 to 1 at
            // i = 21, which lifts the flyer from 4 to 12 pixels above its foot point.
            double rise = i >= 13 ? (i - 13) / 8.0 : 1.0;
            drawWings(c, p, footX(c), footY(c) - 4 - 8 * rise, 180, i / 13.0 * 2, p.wind, 8);
            t.frame(i < 13 ? "A" : "B", i < 13 ? i : i - 13, c, i == 0 ? "default" : "");
        }
        addShadows(t, 0, 0, 0.35, p);
    }

    // ---- 139 windAviary
    {
        TypeDef& t = T("windAviary");
        t.flag("emplacement");
        piece(t, "Wind Aviary", 400, 0);
        tech(t, "aviary", 2, "AviaryClass");
        foot(t, 3, 3);
        t.num("range", 10);
        for (int i = 0; i < 6; ++i) {
            Canvas c = footCanvas(3, 3, 44, 0, 2);
            Ground g = groundOf(c, 3, 3);
            drawBuilding(c, p, g, 16, p.wind, 139);
            double cx = (g.x0 + g.x1) / 2.0, cy = g.y0 - 24;
            for (int k = 0; k < 4; ++k) {
                // Four blades stand 90 degrees apart and advance 15 degrees per frame. After six
                // frames each has reached the place of the next, so the mill turns without a jump.
                double a = i * 15 + k * 90;
                c.line(cx, cy, cx + angX(a) * 12, cy + angY(a) * 12, p.wood[4], 2);
            }
            c.shadedEllipse(cx, cy, 3, 3, p.metal, 3, 7);
            t.frame("A", i, c, i == 0 ? "default" : "");
        }
    }

    // ---- 140 windArcher: 20 facings of 5 frames, lettered by quarter
    {
        TypeDef& t = T("windArcher");
        t.flag("emplacement");
        piece(t, "Wind Crossbow", 250, 0);
        tech(t, "archer", 1, "CrossbowClass");
        foot(t, 2, 2);
        t.num("orientations", 20);
        t.num("range", 8);
        t.num("delayBetweenShots", 1.5);
        t.num("hpPerSec", 25);
        t.num("damageEffect", 1);
        t.str("fireSound", "crossbowFire.wav");
        // The facings are uneven, so they are listed in degrees. They must rise from 0 to 345, and
        // their number has to match the orientations set above.
        static const int angles[20] = {0, 21, 35, 52, 71, 86, 97, 115, 121, 148, 180, 205, 237, 256, 272, 282, 291, 314, 328, 345};
        // Counts the frames given to each letter so far. The counters live outside the loop
        // because a letter collects frames from several facings: L has those at 0, 21 and 35 and
        // later those at 328 and 345.
        int variants[4] = {0, 0, 0, 0};
        for (int f = 0; f < 20; ++f) {
            int a = angles[f];
            // Each quarter reaches 45 degrees to both sides of its axis, with the lower bound
            // included. North wraps around 0 and so needs the two-sided test: 314 still belongs to
            // west, 328 to north.
            int q = (a < 45 || a >= 315) ? 0 : a < 135 ? 1 : a < 225 ? 2 : 3;
            for (int k = 0; k < 5; ++k) {
                Canvas c = footCanvas(2, 2, 30, 0, 2);
                Ground g = groundOf(c, 2, 2);
                double cx = (g.x0 + g.x1) / 2.0, cy = (g.y0 + g.y1) / 2.0;
                c.box(g.x0 + 3, g.y0 + 3, g.x1 - 3, g.y1 - 1, 5, p.stone);
                c.shadedEllipse(cx, cy - 9, 7, 5, p.wind, 2, 7);
                c.rect(int(cx - 6), int(cy - 7), int(cx + 6), int(cy - 6), p.player[5]);
                // The vertical part is shortened to 0.7 because the ground is seen at a slant. All
                // points of the bow are built from fx and fy, so the whole bow is flattened alike.
                double fx = angX(a), fy = angY(a) * 0.7;
                c.line(cx, cy - 11, cx + fx * 11, cy - 11 + fy * 11, p.wood[3], 2);
                // The string's middle lies at 8 - bend along the shot. It moves from 3 in frame 0,
                // fully drawn, to 6.2 in frame 4, so the five frames show the release.
                double bend = 5 - k * 0.8;
                c.line(cx + fx * 8 - fy * 7, cy - 11 + fy * 8 + fx * 5, cx + fx * (8 - bend) , cy - 11 + fy * (8 - bend),
                       p.wood[5], 1);
                c.line(cx + fx * 8 + fy * 7, cy - 11 + fy * 8 - fx * 5, cx + fx * (8 - bend), cy - 11 + fy * (8 - bend),
                       p.wood[5], 1);
                c.ax = int(std::lround(fx * 11));
                c.ay = int(std::lround(-11 + fy * 11 - 11));
                // The variant is taken and counted up in one go, so each letter's frames run on
                // without gaps. The default is the undrawn start of the facing at 180 degrees,
                // which becomes "N" with variant 5.
                t.frame(std::string(1, char('L' + q)), variants[q]++, c, f == 10 && k == 0 ? "default" : "");
            }
        }
    }

    // ---- 141 windBalloon
    {
        TypeDef& t = T("windBalloon");
        t.flag("balloon");
        t.flag("flyershadow");
        piece(t, "Wind Balloon", 180, 0, "zoFLYERS");
        tech(t, "balloon", 2, "BalloonClass");
        t.num("speed", 2.5);
        t.num("turningSpeed", 200);
        t.str("moveSound", "balloonMove.wav");
        t.str("activeSound", "balloonCreak.wav");
        t.str("pickupSound", "balloonPickup.wav");
        t.str("dropSound", "balloonDrop.wav");
        Canvas c = footCanvas(1, 1, 30, 6, 2);
        drawBalloon(c, p, footX(c), footY(c) - 10, p.wind, 0, 87);   // 87 leads its remap list
        t.frame("A", 0, c, "default");
        addShadows(t, 0, 6, 0.3, p);
    }

    // ---- 142 windBlocker
    {
        TypeDef& t = T("windBlocker");
        t.flag("emplacement");
        piece(t, "Wind Wall", 500, 0);
        tech(t, "blocker", 2, "WallClass");
        foot(t, 2, 2);
        for (int q = 0; q < 4; ++q) {
            Canvas c = footCanvas(2, 2, 24, 0, 2);
            Ground g = groundOf(c, 2, 2);
            c.box(g.x0 + 2, g.y0 + 3, g.x1 - 2, g.y1 - 1, 14, p.wind);
            double cx = (g.x0 + g.x1) / 2.0, cy = (g.y0 + g.y1) / 2.0 - 16;
            // The pointer on top turns by 90 degrees per letter, L to O for north, east, south and
            // west. It is shorter up and down (6) than sideways (10) to match the slanted view.
            c.line(cx, cy, cx + angX(q * 90) * 10, cy + angY(q * 90) * 6, p.wind[7], 3);
            c.rect(g.x0 + 2, g.y1 - 8, g.x1 - 2, g.y1 - 7, p.player[5]);
            t.frame(std::string(1, char('L' + q)), 0, c, q == 0 ? "default" : "");
        }
    }

    // ---- 143 rainAviary
    {
        TypeDef& t = T("rainAviary");
        t.flag("emplacement");
        piece(t, "Rain Aviary", 400, 1);
        tech(t, "aviary", 3, "AviaryClass");
        foot(t, 3, 3);
        t.num("range", 10);
        t.str("fireSound", "manOWarLaunch.wav");
        for (int i = 0; i < 13; ++i) {
            Canvas c = footCanvas(3, 3, 44, 0, 2);
            Ground g = groundOf(c, 3, 3);
            drawBuilding(c, p, g, 14, p.rain, 143);
            double cx = (g.x0 + g.x1) / 2.0, cy = g.y0 - 22;
            // The drop above the roof grows over the 13 frames from a radius of 2 to 9.2 across
            // and 8 down.
            c.shadedEllipse(cx, cy, 2 + i * 0.6, 2 + i * 0.5, p.water, 2, 7);
            t.frame("A", i, c, i == 0 ? "default" : "");
        }
    }

    // ---- 144 rainFlyer (man o' war)
    {
        TypeDef& t = T("rainFlyer");
        t.flag("flyer");
        t.flag("flyershadow");
        piece(t, "Rain Flyer", 50, 1, "zoFLYERS");
        t.num("speed", 3);
        t.num("turningSpeed", 300);
        t.num("range", 8);
        t.num("hpPerSec", 10);
        t.num("cost", 200);
        t.str("fireSound", "rainFlyerZap.wav");
        for (int i = 0; i < 8; ++i) {
            Canvas c = footCanvas(1, 1, 56, 8, 4);
            // The body hangs 48 pixels above the foot point, far higher than the other flyers,
            // which is why the canvas has 56 pixels of room above.
            double cx = footX(c), cy = footY(c) - 48;
            c.shadedEllipse(cx, cy, 7, 5 + (i % 2), p.rain, 2, 7);
            for (int k = -2; k <= 2; ++k)
                c.line(cx + k * 2.5, cy + 4, cx + k * 2.5 + std::sin(i + k) * 2, cy + 14, p.water[5], 1);
            c.rect(int(cx - 6), int(cy), int(cx + 6), int(cy), p.player[5]);
            t.frame("A", i, c, i == 0 ? "default" : "");
        }
        // A dy of 44 makes up for most of the 48 pixels the body is raised; without it the shadow
        // would hang in the air just under the flyer.
        addShadows(t, 0, 44, 0.2, p);
    }

    // ---- 145 rainFence
    {
        TypeDef& t = T("rainFence");
        t.flag("emplacement");
        t.flag("fencePost");
        piece(t, "Rain Fence", 200, 1);
        tech(t, "fence", 2, "FenceClass");
        t.num("range", 6);
        t.str("impactSound", "fenceStop.wav");
        for (int i = 0; i < 6; ++i) {
            Canvas c = unitCanvas(30, 4);
            double cx = footX(c), gy = footY(c);
            c.rect(int(cx - 2), int(gy - 24), int(cx + 2), int(gy), p.stone[4]);
            c.rect(int(cx - 2), int(gy - 8), int(cx + 2), int(gy - 7), p.player[5]);
            // Frame 0 uses the darker shades from 2 up, as the resting state. The later frames
            // start at shade 4, and the ball grows from a radius of 3 to 5.5.
            c.shadedEllipse(cx, gy - 26, 3 + i * 0.5, 3 + i * 0.5, p.water, i ? 4 : 2, 7);
            t.frame("A", i, c, i == 0 ? "default" : "");
        }
    }

    // ---- 146 rainBalloon
    {
        TypeDef& t = T("rainBalloon");
        t.flag("balloon");
        t.flag("flyershadow");
        piece(t, "Rain Balloon", 200, 1, "zoFLYERS");
        tech(t, "balloon", 3, "BalloonClass");
        t.num("speed", 2);
        t.num("turningSpeed", 200);
        t.str("moveSound", "balloonMove.wav");
        t.str("activeSound", "balloonCreak.wav");
        t.str("pickupSound", "balloonPickup.wav");
        for (int i = 0; i < 4; ++i) {
            Canvas c = footCanvas(1, 1, 30, 6, 2);
            // The balloon bobs by one pixel in every second frame. Its shadow is made from each
            // picture afterwards, so it follows the same rhythm.
            drawBalloon(c, p, footX(c), footY(c) - 10 - (i % 2), p.rain, i);
            t.frame("A", i, c, i == 0 ? "default" : "");
        }
        addShadows(t, 0, 6, 0.3, p);
    }

    // ---- 147 rainBlocker
    {
        TypeDef& t = T("rainBlocker");
        t.flag("emplacement");
        t.flag("createsisland");
        piece(t, "Ice Wall", 500, 1);
        tech(t, "blocker", 2, "WallClass");
        foot(t, 2, 2);
        for (int i = 0; i < 2; ++i) {
            Canvas c = footCanvas(2, 2, 26, 0, 2);
            Ground g = groundOf(c, 2, 2);
            c.box(g.x0 + 1, g.y0 + 2, g.x1 - 1, g.y1, 18, p.water);
            drawGem(c, (g.x0 + g.x1) / 2.0, g.y0 - 18, 5, p.rain);
            c.rect(g.x0 + 1, g.y1 - 10, g.x1 - 1, g.y1 - 9, p.player[5]);
            t.frame("A", i, c, i == 0 ? "default" : "");
        }
    }

    // ---- 148 thunderArcher: a tall tower; the zap leaves 76 px up
    {
        TypeDef& t = T("thunderArcher");
        t.flag("emplacement");
        piece(t, "Thunder Tower", 300, 2);
        tech(t, "archer", 2, "TowerClass");
        foot(t, 2, 2);
        t.num("range", 9);
        t.num("delayBetweenShots", 2);
        t.num("hpPerSec", 30);
        t.num("damageEffect", 1);
        t.str("fireSound", "shortZap.wav");
        for (int i = 0; i < 4; ++i) {
            // The tower is 70 pixels high, so the canvas needs 84 above the ground for the gem and
            // the burst around its top as well.
            Canvas c = footCanvas(2, 2, 84, 0, 2);
            Ground g = groundOf(c, 2, 2);
            drawTower(c, p, g, 70, p.thunder, 148);
            double cx = (g.x0 + g.x1) / 2.0, top = (g.y0 + g.y1) / 2.0 - 72;
            drawGem(c, cx, top, 5, p.crystal);
            if (i)
                drawBurst(c, cx, top, 6, i / 3.0, p.thunder, i);
            t.frame("A", i, c, i == 0 ? "default" : "");
        }
    }

    // ---- 149 thunderFence: posts 50 px tall
    {
        TypeDef& t = T("thunderFence");
        t.flag("emplacement");
        t.flag("fencePost");
        piece(t, "Thunder Fence", 250, 2);
        tech(t, "fence", 3, "FenceClass");
        t.num("range", 6);
        t.num("hpPerSec", 40);
        for (int i = 0; i < 2; ++i) {
            // The post is about twice as tall as those of the other fences, hence the 56 pixels
            // above the cell instead of 28 or 30.
            Canvas c = unitCanvas(56, 4);
            double cx = footX(c), gy = footY(c);
            c.rect(int(cx - 2), int(gy - 46), int(cx + 2), int(gy), p.metal[3]);
            c.rect(int(cx - 2), int(gy - 10), int(cx + 2), int(gy - 9), p.player[5]);
            c.shadedEllipse(cx, gy - 48, 4, 4, p.thunder, i ? 4 : 2, 7);
            t.frame("A", i, c, i == 0 ? "default" : "");
        }
    }

    // ---- 150 growingRainBlocker
    {
        TypeDef& t = T("growingRainBlocker");
        t.flag("emplacement");
        t.str("description", "Growing Ice Wall");
        t.str("theme", "rain");
        t.str("zorder", "zoEMPLACEMENTS");
        foot(t, 2, 2);
        for (int i = 0; i < 20; ++i) {
            Canvas c = footCanvas(2, 2, 26, 0, 2);
            Ground g = groundOf(c, 2, 2);
            // Grows from 1 pixel in frame 0 to 18 in frame 19, the height of the finished ice
            // wall, whose box has the same corners and ramp. The last frame can thus give way to
            // it without a jump. Multiplying before dividing matters: i / 19 alone would be 0
            // until the last frame.
            int hgt = 1 + i * 17 / 19;
            c.box(g.x0 + 1, g.y0 + 2, g.x1 - 1, g.y1, hgt, p.water);
            t.frame("A", i, c, i == 0 ? "default" : "");
        }
    }

    // ---- 151 platform
    {
        TypeDef& t = T("platform");
        t.str("description", "Platform");
        Canvas c = footCanvas(1, 1, 4, 0, 0);
        c.box(1, 5, 14, 14, 3, p.stone);
        t.frame("A", 0, c, "default");
    }

    // ---- 152 player: drawn as nothing on the top row
    {
        TypeDef& t = T("player");
        t.flag("notreal");
        t.frame("A", 0, Canvas(1, 1, 0, 0), "default");
    }

    // ---- 153 mog
    {
        TypeDef& t = T("mog");
        t.str("description", "Free Teleport");
        Canvas c(16, 16, 0, 15);
        drawBurst(c, 8, 8, 6, 0.3, p.crystal, 153);
        t.frame("A", 0, c, "default gumpframe");
    }

    // ---- 154 nugget
    {
        TypeDef& t = T("nugget");
        t.flag("nugget");
        t.str("description", "Vorm Nugget");
        t.str("zorder", "zoARTIFACTS");
        t.num("cost", 100);
        for (int i = 0; i < 6; ++i) {
            Canvas c = unitCanvas(10, 2);
            c.ellipse(footX(c), footY(c) - 3, 5, 3, p.rock[3]);
            // The gem rises a little and grows from a radius of 2 to 4.5 as it comes out of the
            // rock. The rock is drawn first, so the gem lies in front.
            drawGem(c, footX(c), footY(c) - 4 - i * 0.6, 2 + i * 0.5, p.crystal);
            t.frame("A", i, c);
        }
        Canvas icon = unitCanvas(10, 2);
        drawGem(icon, footX(icon), footY(icon) - 6, 5, p.crystal);
        t.frame("B", 0, icon, "default gumpframe");
    }

    // ---- 155 bridgeConnector: N, E, S, W
    {
        TypeDef& t = T("bridgeConnector");
        t.flag("notreal");
        t.str("zorder", "zoBRIDGE_CONNECTOR");
        for (int d = 0; d < 4; ++d) {
            Canvas c = footCanvas(1, 1, 2, 0, 2);
            Ground g = groundOf(c, 1, 1);
            // Draws a stub on the side opposite to d. For north (0) the bit is 1 << 2, south; for
            // east (1) it is 1 << 3, west. The remainder wraps the last two directions back to
            // bits 0 and 1.
            drawBridge(c, p, g, 1 << ((d + 2) % 4), 0, false, false);
            t.frame("A", d, c, d == 0 ? "default" : "");
        }
    }

    // ---- 156 rainWalker (crab): A east-west, B north-south
    {
        TypeDef& t = T("rainWalker");
        t.flag("walker");
        piece(t, "Rain Crab", 180, 1, "zoARTIFACTS");
        tech(t, "walker", 2, "CarrierClass");
        t.num("speed", 1.8);
        t.num("turningSpeed", 360);
        t.str("moveSound", "crabMove.wav");
        for (int s = 0; s < 2; ++s)
            for (int i = 0; i < 4; ++i) {
                Canvas c = unitCanvas(18, 8);
                // The vector is (1, 0) for "A" and (0, 1) for "B". Two letters are enough, as each
                // stands for both ways along its axis.
                drawBeast(c, p, footX(c), footY(c), s == 0 ? 1 : 0, s == 0 ? 0 : 1, i, p.rain, 0.8);
                t.frame(s == 0 ? "A" : "B", i, c, s == 0 && i == 0 ? "default" : "");
            }
    }

    // ---- 157 noIsland: the cells of a dropped 3x3 island
    {
        TypeDef& t = T("noIsland");
        t.flag("island");
        t.flag("surface");
        t.str("description", "Island");
        t.str("zorder", "zoISLAND");
        // F C G / B A D / I E H
        struct Cell {
            // side is the mask of neighbours the cell has inside the 3x3 island. F, the upper left
            // cell, has some to the east and south, 2 + 4 = 6; the middle cell A has all four, 15.
            char letter;
            int side;
        } cells[] = {{'A', 15}, {'B', 7}, {'C', 14}, {'D', 13}, {'E', 11},
                     {'F', 6},  {'G', 12}, {'H', 9},  {'I', 3}};
        for (const Cell& k : cells) {
            Canvas c = footCanvas(1, 1, 0, 0, 0);
            // The corner mask is 15 for all nine cells, and the letter's character code serves as
            // the seed, which gives each cell a different one.
            drawIsleTile(c, p, groundOf(c, 1, 1), k.side, 15, k.letter, p.grass);
            t.frame(std::string(1, k.letter), 1, c, k.letter == 'A' ? "default" : "rim");
        }
    }

    // ---- 158 priest
    {
        TypeDef& t = T("priest");
        t.flag("priest");
        piece(t, "Priest", 120, -1, "zoARTIFACTS");
        t.str("group", "misc");
        t.num("speed", 1.5);
        t.num("turningSpeed", 360);
        t.str("activeSound", "priestStep.wav");
        for (int d = 0; d < 8; ++d)
            for (int s = 0; s < 4; ++s) {
                Canvas c = unitCanvas(18, 4);
                drawPerson(c, p, footX(c), footY(c), d, s, p.player, 1.0, false);
                t.frame(std::string(1, char('A' + d)), s, c);
            }
        Canvas stand = unitCanvas(18, 4);
        drawPerson(stand, p, footX(stand), footY(stand), 4, 0, p.player, 1.0, false);
        t.frame("I", 0, stand, "default gumpframe");
        for (int i = 0; i < 4; ++i) {
            Canvas c = unitCanvas(18, 4);
            // The figure drops by one pixel per frame, from 3 above the foot point down to it,
            // while it spins through facings 0, 3, 6 and 1. The remainder keeps the last of these,
            // 9, in range.
            drawPerson(c, p, footX(c), footY(c) - 3 + i, (i * 3) % 8, 1, p.player, 1.0, false);
            t.frame("J", i, c);
        }
        for (int pose = 0; pose < 5; ++pose)
            for (int i = 0; i < 15; ++i) {
                Canvas c = unitCanvas(30, 8);
                drawPerson(c, p, footX(c), footY(c), 4, 0, p.player, 1.0, false);
                // The letters K to N are the four elements in theme order. The fifth pose, "O",
                // would ask for theme 4 and get grey stone, so it is given the sun ramp instead.
                const Ramp& e = pose < 4 ? p.element(pose) : p.sun;
                // The ring's radius repeats every 5 frames (2, 3.5, 5, 6.5, 8) and its shade every
                // 3. Both come together again after 15 frames, the length of the sequence, so it
                // loops cleanly.
                double r = 2 + (i % 5) * 1.5;
                c.ring(footX(c), footY(c) - 26, r, r * 0.6, 1, e[7 - i % 3]);
                c.line(footX(c), footY(c) - 14, footX(c), footY(c) - 26, e[6], 1);
                t.frame(std::string(1, char('K' + pose)), i, c);
            }
    }

    // ---- 159 lightning
    {
        TypeDef& t = T("lightning");
        t.flag("notreal");
        Canvas c(8, 24, 4, 23);
        // Three strokes in a zigzag, each starting where the last one ended. The lowest point is
        // on row 23, the row of the hot spot, so the bolt strikes the place it is drawn at.
        c.line(4, 0, 2, 10, p.thunder[7], 1.5);
        c.line(2, 10, 6, 14, p.thunder[7], 1.5);
        c.line(6, 14, 3, 23, p.thunder[7], 1.5);
        t.frame("A", 0, c, "default");
    }

    // ---- 160 anim: B fire, C splash, D blast
    {
        TypeDef& t = T("anim");
        t.flag("notreal");
        t.str("zorder", "zoFLARES");
        Canvas none(1, 1, 0, 0);
        t.frame("A", 0, none);
        for (int i = 0; i < 8; ++i) {
            Canvas c(20, 24, 10, 20);
            // The flame rises and falls once in eight frames, as 8 * 0.39 is about pi. Its height
            // goes from 6 to 14 and back; at the top the tip is on row 2, still inside the
            // picture.
            double h = 6 + 8 * std::sin(i * 0.39);
            c.poly({{4, 20}, {16, 20}, {12, 20 - h}, {10, 20 - h - 4}, {8, 20 - h}}, p.fire[4 + i % 3]);
            c.ellipse(10, 17, 4, 3, p.fire[7]);
            t.frame("B", i, c, i == 0 ? "default" : "");
        }
        for (int i = 0; i < 6; ++i) {
            Canvas c(20, 16, 10, 12);
            drawBurst(c, 10, 10, 8, i / 5.0, p.water, i);
            t.frame("C", i, c);
        }
        // Dividing by one less than the number of frames lets the burst run its full course, from
        // 0 in the first frame to 1 in the last. The splash above does the same with 5 for six
        // frames.
        for (int i = 0; i < 8; ++i) {
            Canvas c(32, 28, 16, 20);
            drawBurst(c, 16, 14, 13, i / 7.0, p.fire, i);
            t.frame("D", i, c);
        }
    }

    // ---- 161 challengeIsland
    {
        TypeDef& t = T("challengeIsland");
        t.str("description", "Challenge");
        // The drawing order is given here as a plain number, where most types use one of the named
        // layers.
        t.num("zorder", 20);
        for (int i = 0; i < 4; ++i) {
            Canvas c(64, 44, 32, 22);
            c.ellipse(32, 24, 30, 16, p.rock[3]);
            c.ellipse(32, 20, 28, 14, p.grass[4]);
            drawGem(c, 32, 14, 6 + (i % 2), p.crystal);
            t.frame("A", i, c, i == 0 ? "default" : "");
        }
    }

    // ---- 162 fakeThreeByThreeSurface
    {
        TypeDef& t = T("fakeThreeByThreeSurface");
        t.flag("notreal");
        foot(t, 3, 3);
        t.frame("A", 0, Canvas(1, 1, 0, 0), "default");
    }

    // ---- 163 sunFlyerBomb: A falling, B exploding
    {
        TypeDef& t = T("sunFlyerBomb");
        t.flag("notreal");
        t.str("zorder", "zoMISSILES");
        t.str("fireSound", "sunFlyerBombDrop.wav");
        for (int i = 0; i < 2; ++i) {
            Canvas c(10, 10, 5, 5);
            c.shadedEllipse(5, 5, 3, 3.5, p.sun, 2, 7);
            c.put(5, 1 + i, p.fire[7]);
            t.frame("A", i, c, i == 0 ? "default" : "");
        }
        for (int i = 0; i < 8; ++i) {
            Canvas c(28, 24, 14, 18);
            drawBurst(c, 14, 12, 11, i / 7.0, p.sun, i);
            t.frame("B", i, c);
        }
    }

    // ---- 164 altar
    {
        TypeDef& t = T("altar");
        t.flag("altar");
        piece(t, "Altar", 300, -1);
        t.str("class", "AltarClass");
        foot(t, 5, 5);
        // Draws the slab and returns the point at the middle of its upper edge: the slab begins 6
        // pixels above the centre and is 8 high, hence cy - 14. The caller places the captive, the
        // fire or the ash from this point, so they move with the slab.
        auto altar = [&](Canvas& c) {
            Ground g = groundOf(c, 5, 5);
            double cx = (g.x0 + g.x1) / 2.0, cy = (g.y0 + g.y1) / 2.0;
            c.box(int(cx - 14), int(cy - 6), int(cx + 14), int(cy + 6), 8, p.stone);
            return std::pair<double, double>(cx, cy - 14);
        };
        for (int i = 0; i < 4; ++i) {   // O: a captive struggling
            Canvas c = footCanvas(5, 5, 30, 0, 2);
            auto top = altar(c);
            // The captive jerks one pixel to the left and right in turn. The head is drawn
            // separately and stays still.
            c.shadedEllipse(top.first + (i % 2 ? 1 : -1), top.second, 9, 3, p.player, 2, 7);
            c.shadedEllipse(top.first + 9, top.second - 1, 2.5, 2.5, p.skin, 2, 7);
            t.frame("O", i, c, i == 0 ? "default" : "");
        }
        {
            Canvas c = footCanvas(5, 5, 30, 0, 2);
            altar(c);
            t.frame("P", 0, c);
        }
        for (int i = 0; i < 6; ++i) {   // L: burning
            Canvas c = footCanvas(5, 5, 30, 0, 2);
            auto top = altar(c);
            drawBurst(c, top.first, top.second - 4, 10, i / 5.0, p.fire, i);
            t.frame("L", i, c);
        }
        {
            Canvas c = footCanvas(5, 5, 30, 0, 2);
            auto top = altar(c);
            // A flat dark patch on the bare slab, as what remains after the fire.
            c.ellipse(top.first, top.second, 8, 2.5, p.dark[2]);
            t.frame("M", 0, c);
        }
    }

    // ---- 165 dais
    {
        TypeDef& t = T("dais");
        t.flag("dais");
        t.str("description", "Dais");
        t.str("zorder", "zoEMPLACEMENTS");
        foot(t, 5, 5);
        t.num("cost", 1500);
        // Draws a complete dais: level is the building stage from 0, missing is how many of the
        // five rungs are left out, and glow above 0 adds a light on top. All frames of this type
        // start from it, so a change here shows in every sequence.
        auto dais = [&](int level, int missing, int glow) {
            Canvas c = footCanvas(5, 5, 24, 0, 2);
            Ground g = groundOf(c, 5, 5);
            double cx = (g.x0 + g.x1) / 2.0, cy = (g.y0 + g.y1) / 2.0;
            // a round stepped platform, one step per level
            for (int step = 0; step <= level + 1; ++step) {
                // Each step is 7 pixels narrower and 4 flatter on each side than the one below and
                // lies 4 pixels higher. It is drawn twice, first dark and 2 pixels lower, which
                // shows as the step's edge.
                double rx = 30 - step * 7, ry = 18 - step * 4, lift = step * 4;
                c.ellipse(cx, cy - lift + 2, rx, ry, p.stone[2]);
                c.ellipse(cx, cy - lift, rx, ry, p.stone[5 - (step % 2)]);
            }
            // the rungs: bridges from the rim to the edge of the footprint
            for (int k = 0; k < 5 - missing; ++k) {
                // The rungs fan out around south: k = 0 to 4 gives bearings 100, 140, 180, 220 and
                // 260. They are left out from the high end, so with two missing the rungs at 100,
                // 140 and 180 remain.
                double a = 180 + (k - 2) * 40;
                c.line(cx + angX(a) * 28, cy + angY(a) * 17, cx + angX(a) * 38, cy + angY(a) * 24, p.wood[4], 3);
                c.line(cx + angX(a) * 28, cy + angY(a) * 17 - 1, cx + angX(a) * 38, cy + angY(a) * 24 - 1, p.player[5], 1);
            }
            // The light sits above the top step of the current level. Its two radii change with
            // periods of 4 and 3, so it flickers without an obvious pattern.
            if (glow > 0)
                c.shadedEllipse(cx, cy - level * 4 - 8, 2 + glow % 4, 2 + glow % 3, p.sun, 4, 7);
            return c;
        };
        for (int i = 0; i < 3; ++i)
            t.frame("A", i, dais(0, 5, 0), i == 0 ? "default gumpframe" : "");
        // level bands: 11 frames per count of missing rungs
        struct Band {
            char letter;
            // first and last count frames over the whole type. "A" takes 0..2 just above, so "B"
            // starts at 3, and each band begins where the one before it ended. Adding a frame to
            // "A" would break this.
            int first, last, level;
        } bands[] = {{'B', 3, 63, 0}, {'C', 64, 119, 1}, {'D', 120, 175, 2}};
        for (const Band& b : bands)
            for (int f = b.first; f <= b.last; ++f) {
                // Every 11 frames one more rung is missing, and within such a group the remainder
                // drives the glow. In band "C" frame 64 has none missing, frame 75 one, and frame
                // 119, the last, five.
                int missing = std::min(5, (f - b.first) / 11);
                Canvas c = dais(b.level, missing, (f - b.first) % 11);
                // Only the first frame of each group in the lowest band gets an anchor: frames 3,
                // 14, 25, 36 and 47, for rungs 0 to 4. The last test stops at the fifth, since
                // there is no sixth rung.
                if (b.level == 0 && f >= 3 && (f - 3) % 11 == 0 && (f - 3) / 11 < 5) {
                    int k = (f - 3) / 11;
                    double a = 180 + (k - 2) * 40;
                    // The rung's point (this offset and the rune's) lies on
                    // the footprint's edge ring: the inner cells are
                    // blocked, so the officiant can walk on from one rung
                    // to the next, and it stays beside the dais.
                    c.ax = int(std::lround(angX(a) * 30)) - 32;
                    c.ay = int(std::lround(angY(a) * 26)) - 22;
                }
                t.frame(std::string(1, b.letter), f - b.first, c);
            }
        for (int i = 0; i < 3; ++i) {
            // The lowest dais without rungs, with a dark patch over its middle; all three frames
            // show the same.
            Canvas c = dais(0, 5, 0);
            c.ellipse(c.hx - 32, c.hy - 22, 14, 6, p.dark[2]);
            t.frame("K", i, c);
        }
        // Counts down so that the highest level comes first: level 3 is "L", 2 is "M" and 1 is
        // "N". The level here starts at 1, while the helper counts from 0, hence level - 1 below.
        for (int level = 3; level >= 1; --level)
            for (int i = 0; i < 3; ++i) {
                Canvas c = dais(level - 1, 0, 0);
                drawBurst(c, c.hx - 32, c.hy - 26, 12, i / 2.0, p.fire, i + level);
                t.frame(std::string(1, char('L' + (3 - level))), i, c);
            }
    }

    // ---- 166 rune
    {
        TypeDef& t = T("rune");
        t.flag("dontSave");
        t.str("description", "Rune");
        t.num("maxHitPoints", 100);
        t.str("zorder", "zoARTIFACTS");
        for (int k = 0; k < 5; ++k) {
            Canvas c(12, 16, 6, 15);
            c.rect(3, 2, 8, 15, p.stone[4]);
            drawGlyph(c, "wrtsS"[k], 4, 4, 1, p.element(k % 4)[6]);
            c.ax = 0;
            // The anchor lies 8 pixels above the hot spot, at about half the height of the stone.
            c.ay = -8;
            t.frame("A", k, c, k == 0 ? "default" : "");
        }
    }

    // ---- 167 forceField
    {
        TypeDef& t = T("forceField");
        t.flag("dontSave");
        t.flag("notselectable");
        t.num("zorder", -16);
        for (int i = 0; i < 4; ++i) {
            Canvas c = unitCanvas(24, 6);
            // Two rings, one inside the other, go through three neighbouring shades. The inner one
            // is a step ahead in the cycle and one shade darker in range, so the two seem to
            // shimmer against each other.
            c.ring(footX(c), footY(c) - 10, 9, 12, 1, p.wind[5 + i % 3]);
            c.ring(footX(c), footY(c) - 10, 7, 10, 1, p.wind[4 + (i + 1) % 3]);
            t.frame("A", i, c, i == 0 ? "default" : "");
        }
    }

    // ---- 168 bombSpecialOne
    {
        TypeDef& t = T("bombSpecialOne");
        t.flag("bomb");
        t.str("description", "Prayer Blast");
        t.str("zorder", "zoARTIFACTS");
        // This level does not enter the hand-out of technology bits, as the type has no group and
        // sets its techBit itself.
        t.num("level", 5);
        t.num("range", 6);
        t.num("cost", 0);
        t.num("techBit", -1);
        t.str("fireSound", "spellCast.wav");
        t.str("activeSound", "spellHum.wav");
        for (int i = 0; i < 4; ++i) {
            Canvas c = unitCanvas(16, 2);
            drawBurst(c, footX(c), footY(c) - 8, 5, i / 3.0, p.sun, i);
            t.frame("A", i, c);
        }
        Canvas icon = unitCanvas(16, 2);
        drawGem(icon, footX(icon), footY(icon) - 8, 6, p.sun);
        t.frame("B", 0, icon, "default gumpframe");
    }

    // ---- 169 daisExtraFrames: upgrade overlays from 0 and from 45
    {
        TypeDef& t = T("daisExtraFrames");
        t.flag("notreal");
        for (int seq = 0; seq < 2; ++seq)
            for (int i = 0; i < 45; ++i) {
                Canvas c = footCanvas(5, 5, 24, 0, 2);
                double cx = c.hx - 32, cy = c.hy - 22;
                // The ring widens from 4 to 18 pixels and starts again every 15 frames, three
                // times over the 45. The shade has a period of 4, so the three rounds are not
                // coloured alike.
                double r = 4 + (i % 15);
                // Sequence "A" is in sun colours and "B" in crystal, drawn 4 pixels higher. "B"
                // starts at index 45 of the type, so "A" has to keep exactly 45 frames.
                c.ring(cx, cy - seq * 4, r, r * 0.55, 1, (seq ? p.crystal : p.sun)[7 - i % 4]);
                t.frame(seq ? "B" : "A", i, c, seq == 0 && i == 0 ? "default" : "");
            }
    }

    // ---- 170 fenceShield: J north-south, K east-west
    {
        TypeDef& t = T("fenceShield");
        t.flag("dontSave");
        t.flag("notreal");
        t.str("zorder", "zoFENCE");
        // North-south is a narrow upright band 4 pixels wide, as it is seen end on; east-west is a
        // bar across the full 16 pixels of the cell. The second frame of each is one shade
        // lighter.
        for (int s = 0; s < 2; ++s)
            for (int i = 0; i < 2; ++i) {
                Canvas c = footCanvas(1, 1, 28, 0, 0);
                if (s == 0)
                    c.rect(6, 4, 9, 34, p.sun[5 + i]);
                else
                    c.rect(0, 8 + i, 15, 12 + i, p.sun[5 + i]);
                t.frame(s == 0 ? "J" : "K", i, c, s == 0 && i == 0 ? "default" : "");
            }
    }

    // ---- technology bits 0..22 with their fixed levels
    static const int bitLevel[23] = {2, 1, 2, 1, 1, 1, 3, 2, 3, 2, 1, 2, 3, 1, 3, 2, 2, 1, 2, 2, 1, 3, 2};
    std::map<std::string, bool> taken;
    // Hands out bits 0..22 in turn, each to the first type in table order that qualifies and has
    // the level listed for that bit. Bit 0 wants level 2 and goes to sunAviary, bit 1 wants level
    // 1 and goes to windBattery. Moving a type or changing its level therefore shifts the bits of
    // others.
    for (int bit = 0; bit < 23; ++bit)
        for (TypeDef& t : v) {
            bool grouped = false, explicitBit = false;
            int level = 1;
            for (auto& a : t.attrs) {
                // The attribute values are compared as they are stored, and str() keeps its
                // quotes, so the quotes belong to the comparison. The group "misc", which the
                // priest has, does not count as technology.
                if (a.first == "group" && a.second != "\"misc\"")
                    grouped = true;
                // level was written by num() as text and is read back as a number here. A type
                // without the attribute counts as level 1.
                if (a.first == "level")
                    level = std::stoi(a.second);
                if (a.first == "techBit")
                    explicitBit = true;
            }
            // Pieces that set a techBit themselves, such as the -1 of sunArcher, sunCannon and
            // sunWalker, are passed over. The remaining 23 match the list exactly: eight of level
            // 1, ten of level 2 and five of level 3. A new piece needs an entry of its level in
            // bitLevel.
            if (grouped && !explicitBit && !taken[t.name] && level == bitLevel[bit]) {
                taken[t.name] = true;
                t.num("techBit", bit);
                // Stops at the first match, so no bit goes to two types.
                break;
            }
        }
    return v;
}
