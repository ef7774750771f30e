/*
 * Geometry on the board, in cells: points, rectangles and the eight directions, with y growing
 * southward. A point is valid when both coordinates lie above 0 and below boardSize. Rectangles
 * grow through extendNear and extend, which treat an invalid corner as not yet set; intersect
 * builds its result with them. The methods that pick a point on a rectangle's edge choose the side
 * with directionTo, and edgePointToward then walks the border, asking graphIdAtHook which graph
 * each cell belongs to.
 */
#include "core/BoardCoord.h"

#include <cmath>

#include "core/geometry.h"
#include "core/spot.h"
#include "shell/trace.h"

int boardSize = 256;
BoardCoord invalidCoord = {INVALID_COORD_VALUE, INVALID_COORD_VALUE};

int (*graphIdAtHook)(float x, float y) = nullptr;
void (*drawBoardRectOutlineHook)(const BoardRect& r, int colour) = nullptr;

// Directions go clockwise from north (0) in steps of 45 degrees; the tables below share this
// order.
const int dirDX[NUM_DIRECTIONS] = {0, 1, 1, 1, 0, -1, -1, -1};
const int dirDY[NUM_DIRECTIONS] = {-1, -1, 0, 1, 1, 1, 0, -1};
const float dirFloatDX[NUM_DIRECTIONS] = {0.0f, 1.0f, 1.0f, 1.0f, 0.0f, -1.0f, -1.0f, -1.0f};
const float dirFloatDY[NUM_DIRECTIONS] = {-1.0f, -1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, -1.0f};
const int oppositeDirection[NUM_DIRECTIONS] = {4, 5, 6, 7, 0, 1, 2, 3};
// North is 1, east 2, south 4 and west 8. A diagonal takes the bit of the next side clockwise, so
// north east gives 2 and north west 1.
const int sideBitOfDirection[NUM_DIRECTIONS] = {1, 2, 2, 4, 4, 8, 8, 1};

namespace {

// Signs read from the float's bits: -0.0 and 0.0 are neither above nor below 0.
bool isAboveZero(float v)
{
    uint32_t bits;
    __builtin_memcpy(&bits, &v, 4);
    // As a signed integer, a positive float is above 0, 0.0 is 0 and -0.0 is negative. NaN needs
    // its own test because its bits can look positive.
    return (int32_t)bits > 0 && !std::isnan(v);
}

bool isBelowZero(float v)
{
    uint32_t bits;
    __builtin_memcpy(&bits, &v, 4);
    return (bits & 0x80000000u) && (bits & 0x7FFFFFFFu) != 0 && !std::isnan(v);
}

// Keeps a coordinate within 1 to 255. NaN fails both comparisons and passes through.
float clampCell(float v)
{
    if (v <= 1.0f)
        return 1.0f;
    if (v >= 255.0f)
        return 255.0f;
    return v;
}

bool coordValid(float v) { return isAboveZero(v) && v < (float)boardSize; }

}  // namespace

// ---------------------------------------------------------------- points

bool BoardCoord::isValid() const { return coordValid(x) && coordValid(y); }

// Truncates toward zero, which equals rounding down only for coordinates that are not negative.
void BoardCoord::floor()
{
    x = std::trunc(x);
    y = std::trunc(y);
}

void BoardCoord::ceil()
{
    // A whole number stays as it is and 3.2 becomes 4, but a fraction below about 0.00001 is
    // dropped.
    x = std::trunc(x + 0.99999f);
    y = std::trunc(y + 0.99999f);
}

void BoardCoord::clampToBoard()
{
    x = clampCell(x);
    y = clampCell(y);
}

// Answers 1 when the point was invalid; it then goes to (1, 1), not to the nearest cell as in
// clampToBoard.
int BoardCoord::forceOnBoard()
{
    if (isValid())
        return 0;
    x = 1.0f;
    y = 1.0f;
    return 1;
}

void BoardCoord::addPixels(int px, int py)
{
    // A cell is 16 pixels wide and 11 high, so (8, 11) pixels move the point by (0.5, 1).
    x += (float)px / 16.0f;
    y += (float)py / 11.0f;
}

BoardCoord BoardCoord::neighbour(Direction d) const
{
    // The mask wraps the direction: 8 is north again and -1 is north west.
    return BoardCoord{x + dirFloatDX[d & 7], y + dirFloatDY[d & 7]};
}

void BoardCoord::step(Direction d)
{
    x += dirFloatDX[d & 7];
    y += dirFloatDY[d & 7];
}

float BoardCoord::distanceTo(float tx, float ty) const
{
    float dx = tx - x;
    float dy = ty - y;
    return std::sqrt(dx * dx + dy * dy);
}

// Each axis adds only the part by which the point lies outside, so a point inside is at distance
// 0.
float BoardCoord::distanceToRect(float x0, float y0, float x1, float y1) const
{
    float dx = 0.0f;
    float dy = 0.0f;
    if (x < x0)
        dx = x0 - x;
    else if (x > x1)
        dx = x - x1;
    if (y < y0)
        dy = y0 - y;
    else if (y > y1)
        dy = y - y1;
    return std::sqrt(dx * dx + dy * dy);
}

// Counts whole cells, diagonal steps at 1.4142 and straight ones at 1, then doubles. From (0.5,
// 0.5) to (3, 5) that is 3 diagonal and 2 straight steps: 6.243 * 2 = 12.485.
float BoardCoord::octileDistance(float tx, float ty) const
{
    float c = std::fabs(std::trunc(tx) - std::trunc(x));
    float d = std::fabs(std::trunc(ty) - std::trunc(y));
    float hi = c > d ? c : d;
    float lo = c > d ? d : c;
    return (hi - lo + lo * 1.4142135f) * 2.0f;
}

bool BoardCoord::isWithinMargin(float m) const
{
    return m < x && x < 256.0f - m && m < y && y < 256.0f - m;
}

// With axisOnly the larger offset decides, a tie goes to the vertical, and equal points answer
// north. Without it any offset on both axes makes a diagonal, so (0.1, 5) is south east; equal
// points fail the assertion and answer -1.
Direction BoardCoord::directionTo(float tx, float ty, int axisOnly) const
{
    float dx = tx - x;
    float dy = ty - y;
    if (axisOnly) {
        if (std::fabs(dx) > std::fabs(dy))
            return isAboveZero(dx) ? DIR_EAST : DIR_WEST;
        return isAboveZero(dy) ? DIR_SOUTH : DIR_NORTH;
    }
    if (isAboveZero(dx)) {
        if (isBelowZero(dy))
            return DIR_NORTH_EAST;
        if (isAboveZero(dy))
            return DIR_SOUTH_EAST;
        return DIR_EAST;
    }
    if (isBelowZero(dx)) {
        if (isBelowZero(dy))
            return DIR_NORTH_WEST;
        if (isAboveZero(dy))
            return DIR_SOUTH_WEST;
        return DIR_WEST;
    }
    if (isBelowZero(dy))
        return DIR_NORTH;
    if (isAboveZero(dy))
        return DIR_SOUTH;
    assertFailed("false", __FILE__, __LINE__);
    return -1;
}

// ---------------------------------------------------------------- rectangles

void BoardRect::setInvalid()
{
    x0 = y0 = x1 = y1 = INVALID_COORD_VALUE;
}

bool BoardRect::isInvalid() const
{
    return x0 == INVALID_COORD_VALUE && y0 == INVALID_COORD_VALUE && x1 == INVALID_COORD_VALUE &&
           y1 == INVALID_COORD_VALUE;
}

// Moves only the far corner, and only outward; extendNear does the same for the near one. An
// invalid corner is replaced by the clamped point, so a rectangle can be built up from setInvalid.
void BoardRect::extend(float px, float py)
{
    px = clampCell(px);
    py = clampCell(py);
    BoardCoord far = {x1, y1};
    if (far.isValid()) {
        x1 = x1 > px ? x1 : px;
        y1 = y1 > py ? y1 : py;
    } else {
        x1 = px;
        y1 = py;
    }
}

void BoardRect::extendNear(float px, float py)
{
    px = clampCell(px);
    py = clampCell(py);
    BoardCoord near = {x0, y0};
    if (near.isValid()) {
        x0 = x0 < px ? x0 : px;
        y0 = y0 < py ? y0 : py;
    } else {
        x0 = px;
        y0 = py;
    }
}

float BoardRect::longerSide() const
{
    float w = width();
    float h = height();
    return w > h ? w : h;
}

float BoardRect::shorterSide() const
{
    float w = width();
    float h = height();
    return w < h ? w : h;
}

BoardRect BoardRect::intersect(float ox0, float oy0, float ox1, float oy1) const
{
    float ix0 = x0 > ox0 ? x0 : ox0;
    float iy0 = y0 > oy0 ? y0 : oy0;
    float ix1 = x1 < ox1 ? x1 : ox1;
    float iy1 = y1 < oy1 ? y1 : oy1;
    BoardRect r;
    // Rectangles that merely touch still give a result, of zero width or height.
    if (ix1 < ix0 || iy1 < iy0) {
        r.setInvalid();
        return r;
    }
    // Starts as a single point at the near corner; extend then pushes the far corner out to (ix1,
    // iy1), at most 255.
    r.set(ix0, iy0, ix0, iy0);
    r.extendNear(ix1, iy1);
    r.extend(ix1, iy1);
    return r;
}

bool BoardRect::isSideAdjacent(float ox0, float oy0, float ox1, float oy1) const
{
    BoardRect grown[2];
    grown[0].set(ox0 - 1.0f, oy0, ox1 + 1.0f, oy1);
    grown[1].set(ox0, oy0 - 1.0f, ox1, oy1 + 1.0f);
    int count = 0;
    for (const BoardRect& g : grown) {
        BoardRect r = intersect(g);
        if (coordValid(r.x0) && coordValid(r.y0) && coordValid(r.x1) && coordValid(r.y1) &&
            r.x1 >= r.x0 && r.y1 >= r.y0)
            ++count;
    }
    // Sharing a side meets just one of the two grown rectangles, overlapping meets both and
    // touching at a corner meets neither. With x 1 to 3 against 4 to 6 on the same rows, only the
    // one widened in x (3 to 7) is met.
    return count == 1;
}

bool BoardRect::crossesSegment(float ax, float ay, float bx, float by) const
{
    BoardCoord a = {ax, ay};
    BoardCoord b = {bx, by};
    // A line through a rectangle must cross a diagonal inside it, so two diagonals do the work of
    // four sides.
    BoardCoord diagonals[2][2] = {{{x0, y0}, {x1, y1}}, {{x0, y1}, {x1, y0}}};
    for (auto& d : diagonals) {
        BoardCoord p = lineIntersection(a, b, d[0], d[1]);
        if (x0 <= p.x && p.x <= x1 && y0 <= p.y && p.y <= y1)
            return true;
    }
    return false;
}

// Grows outward to whole cells, with small offsets so that casting to int gives the first and last
// cell: 2.7 to 5.2 becomes 2.0001 to 6.1, while a far edge of 5.0 becomes 5.1.
void BoardRect::snapToCells()
{
    x0 = std::trunc(x0) + 0.0001f;
    y0 = std::trunc(y0) + 0.0001f;
    x1 = std::trunc(x1 + 0.9999f) + 0.1f;
    y1 = std::trunc(y1 + 0.9999f) + 0.1f;
    x0 = clampCell(x0);
    y0 = clampCell(y0);
    x1 = clampCell(x1);
    y1 = clampCell(y1);
}

// North and south are tested first, so a rectangle both above and to the right answers north.
// Rectangles that touch or overlap fail the assertion.
Direction BoardRect::sideOf(float ox0, float oy0, float ox1, float oy1) const
{
    if (oy1 < y0)
        return DIR_NORTH;
    if (oy0 > y1)
        return DIR_SOUTH;
    if (ox0 > x1)
        return DIR_EAST;
    if (ox1 < x0)
        return DIR_WEST;
    assertFailed("0", __FILE__, __LINE__);
    return -1;
}

bool BoardRect::noCellHas(int mask) const
{
    // The cell holding the far edge is included: 2.0 to 4.0 covers cells 2, 3 and 4.
    int cx0 = (int)x0, cx1 = (int)x1, cy0 = (int)y0, cy1 = (int)y1;
    for (int cx = cx0; cx <= cx1; ++cx)
        for (int cy = cy0; cy <= cy1; ++cy)
            if (spotAt(cx, cy) & mask)
                return false;
    return true;
}

// One bit of the mask is enough in each cell. An inverted rectangle visits no cell and answers
// true, as in noCellHas.
bool BoardRect::everyCellHas(int mask) const
{
    int cx0 = (int)x0, cx1 = (int)x1, cy0 = (int)y0, cy1 = (int)y1;
    for (int cx = cx0; cx <= cx1; ++cx)
        for (int cy = cy0; cy <= cy1; ++cy)
            if (!(spotAt(cx, cy) & mask))
                return false;
    return true;
}

bool BoardRect::isWithinMargin(float m) const
{
    return m < x0 && m < y0 && x1 < 256.0f - m && y1 < 256.0f - m;
}

BoardCoord BoardRect::sideMidpoint(Direction side, int flags) const
{
    BoardRect r = *this;
    // Flag 4 grows the rectangle by a cell on each side, so the midpoint lies just outside it.
    if (flags & 4)
        r.set(x0 - 1.0f, y0 - 1.0f, x1 + 1.0f, y1 + 1.0f);
    switch (side) {
    case DIR_NORTH:
        return BoardCoord{r.x0 + r.width() / 2, r.y0};
    case DIR_EAST:
        return BoardCoord{r.x1, r.y0 + r.height() / 2};
    case DIR_SOUTH:
        return BoardCoord{r.x0 + r.width() / 2, r.y1};
    case DIR_WEST:
        return BoardCoord{r.x0, r.y0 + r.height() / 2};
    default:
        assertFailed("false", __FILE__, __LINE__);
        return r.centre();
    }
}

BoardCoord BoardRect::exitPointToward(const BoardCoord& target, int flags) const
{
    BoardCoord c = centre();
    // Asks from the target and turns round. This differs from asking from the centre only when the
    // two coincide: the answer is then south, not north.
    Direction side = (target.directionTo(c.x, c.y, 1) + 4) % 8;
    // Flag 2 rules out the north side and takes the side nearer the target instead, east on a tie.
    if ((flags & 2) && side == DIR_NORTH)
        side = c.x > target.x ? DIR_WEST : DIR_EAST;
    if (flags & 1)
        return sideMidpoint(side, flags);
    assertFailed("false", __FILE__, __LINE__);
    return invalidCoord;
}

// Looks for a border point on the same graph as the target, starting at the side that faces it and
// working inward ring by ring. With no hook every point has graph 254, so the first one tried
// matches.
BoardCoord BoardRect::edgePointToward(const BoardCoord& target, int flags) const
{
    auto graphAt = [](float px, float py) { return graphIdAtHook ? graphIdAtHook(px, py) : 254; };
    int g = graphAt(target.x, target.y);
    BoardCoord c = centre();
    Direction side = (target.directionTo(c.x, c.y, 1) + 4) % 8;

    BoardRect r = *this;
    if (flags & 4)
        r.set(x0 - 1.0f, y0 - 1.0f, x1 + 1.0f, y1 + 1.0f);
    BoardCoord p = r.sideMidpoint(side, flags & ~4);
    p.clampToBoard();
    if ((flags & 2) && side == DIR_NORTH)
        p.x = r.centre().x > target.x ? r.x0 : r.x1;
    if (p.x < r.x0)
        p.x = r.x0;
    if (p.x > r.x1)
        p.x = r.x1;
    if (p.y < r.y0)
        p.y = r.y0;
    if (p.y > r.y1)
        p.y = r.y1;

    // Limits the walk to as many tries as the rectangle has cells, so it ends even when no cell
    // matches.
    int n = (int)(r.width() * r.height());
    for (int i = 0; i < n; ++i) {
        if (graphAt(p.x, p.y) == g)
            return p;
        int px = (int)p.x, py = (int)p.y;
        // The walk goes west along the top, down the left side, east along the bottom and up the
        // right side. The top is tested first, so the top right corner turns west.
        if (py == (int)r.y0) {
            if (px == (int)r.x0)
                p.y += 1.0f;
            else
                p.x -= 1.0f;
        } else if (px == (int)r.x1) {
            p.y -= 1.0f;
        } else if (py == (int)r.y1) {
            p.x += 1.0f;
        } else if (px == (int)r.x0) {
            p.y += 1.0f;
        } else {
            p.x = r.x0;
            p.y = r.y0;
        }
    }
    // Shrinks the rectangle as it was before flag 4 grew it. The inner call gets the same flags
    // and grows its own, so each level moves one cell inward.
    BoardRect s;
    s.set(x0 + 1.0f, y0 + 1.0f, x1 - 1.0f, y1 - 1.0f);
    // An inverted rectangle would never shrink to nothing.
    if (s.hasArea() && s.area() > 4.0f)
        return s.edgePointToward(target, flags);
    // Nothing matched and the rectangle is too small to shrink: the last point of the walk is
    // returned, though no match was found for it.
    return p;
}

void BoardRect::drawOutline(int colour) const
{
    if (drawBoardRectOutlineHook)
        drawBoardRectOutlineHook(*this, colour);
}
