/*
 * Does the board's plane geometry, with y growing southward, and the mask arithmetic behind
 * connector letters. angleTo turns an atan2 result into a clockwise compass bearing, while
 * atan2Degrees leaves it raw. lineIntersection solves two infinite lines first, handing a single
 * vertical one to verticalIntersection, and then keeps the point only if both segments' boxes
 * accept it. The letter functions share one table of 16 masks.
 */
#include "core/geometry.h"

#include <cmath>

#include "core/Squid.h"
#include "shell/trace.h"

namespace {

float clampCell(float v)
{
    if (v <= 1.0f)
        return 1.0f;
    if (v >= 255.0f)
        return 255.0f;
    return v;
}

struct Box {
    float x0, y0, x1, y1;
};

Box segmentBox(BoardCoord a, BoardCoord b)
{
    a.x = clampCell(a.x);
    a.y = clampCell(a.y);
    b.x = clampCell(b.x);
    b.y = clampCell(b.y);
    return Box{a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y};
}

// Edges count as inside, but the top-left and bottom-right corners do not: in a box from (2,2) to
// (6,6), (2,4) passes and (2,2) fails. The range test is negated as a whole so that a NaN
// coordinate fails too.
bool acceptedBy(const Box& b, BoardCoord p)
{
    if (!(b.x0 <= p.x && p.x <= b.x1 && b.y0 <= p.y && p.y <= b.y1))
        return false;
    if (p.x == b.x0 && p.y == b.y0)
        return false;
    if (p.x == b.x1 && p.y == b.y1)
        return false;
    return true;
}

// Side masks of the sixteen letters 'A'..'P'.
const int letterMasks[16] = {15, 7, 14, 13, 11, 6, 12, 9, 3, 5, 10, 4, 8, 1, 2, 0};

}  // namespace

double radiansToDegrees(double radians) { return radians * 57.295827908797776; }
float radiansToDegrees(float radians) { return (float)((double)radians * 57.295827908797776); }

float normalizeDegrees(float v)
{
    // fmod keeps the sign of v, so -90 stays -90 and then becomes 270. A tiny negative such as
    // -0.000001 plus 360 rounds to exactly 360.0f, which the bit test below pulls back to
    // 359.9999.
    float r = std::fmod(v, 360.0f);
    if (r < 0.0f)
        r += 360.0f;
    uint32_t bits, limit;
    float full = 360.0f;
    __builtin_memcpy(&bits, &r, 4);
    __builtin_memcpy(&limit, &full, 4);
    // Both are non-negative here, so their bits order like the values.
    if (bits >= limit && !(bits & 0x80000000u))
        r = 359.9999f;
    return r;
}

float BoardCoord::angleTo(float tx, float ty) const
{
    if (tx == x && ty == y)
        return 0.0f;
    float a = (float)radiansToDegrees(std::atan2((double)-(ty - y), (double)(tx - x)));
    // Turns counter-clockwise from east into clockwise from north: due north has a = 90, giving
    // 360 and so 0; due east has a = 0, giving 450 and so 90.
    return normalizeDegrees(450.0f - a);
}

// Stretches the vertical distance by 16/11 before taking the bearing: from (0,0) to (16,11) it
// becomes 16, and the answer is 135.
float screenAngleTo(float ax, float ay, float bx, float by)
{
    BoardCoord a = {ax, ay};
    float dy = (by - ay) * 1.4545454545454546f;
    return a.angleTo(bx, ay + dy);
}

float atan2Degrees(float ax, float ay, float bx, float by)
{
    if (ax == bx && ay == by)
        return 0.0f;
    return (float)radiansToDegrees(std::atan2((double)-(by - ay), (double)(bx - ax)));
}

float turnAngle(Direction from, Direction to)
{
    int c = ((to - from) % 8 + 8) % 8;
    int d = ((from - to) % 8 + 8) % 8;
    if (d < c)
        return -45.0f * (float)d;
    return 45.0f * (float)c;
}

int headingToFrame(float ax, float ay, float bx, float by, int typeNum)
{
    const VeltType& t = typeOf(typeNum);
    int n = t.orientations;
    if (n <= 0)
        return 0;
    int per = t.numFrames / n;
    double angle = std::atan2((double)-(by - ay), (double)(bx - ax)) - 1.570795;
    if (angle < 0)
        angle += 6.28318;
    // Counts orientations clockwise from north, rounded to the nearest. With n = 8 and 32 frames,
    // due east gives k = 2 and frame 8. A heading close to north can round up to k = n, which the
    // modulo wraps to 0.
    int k = (int)((6.28318 - angle) * n * 0.15915507752443828 + 0.5);
    return (k % n) * per;
}

float distanceToFootprint(float x, float y, int sid)
{
    BoardRect r = mainSquidAt(sid)->getFootprintRect();
    float dx = r.x0 > x ? r.x0 - x : x - r.x1;
    float dy = r.y0 > y ? r.y0 - y : y - r.y1;
    return dx > dy ? dx : dy;
}

float segmentSlope(float ax, float ay, float bx, float by) { return (by - ay) / (bx - ax); }

float lineIntercept(float ax, float ay, float slope) { return ay - slope * ax; }

// Exactly one of the two lines must be vertical; its x goes into the other line's equation. The
// point may lie outside both segments.
BoardCoord verticalIntersection(BoardCoord p1, BoardCoord p2, BoardCoord p3, BoardCoord p4)
{
    bool firstVertical = p1.x - p2.x == 0.0f;
    bool secondVertical = p3.x - p4.x == 0.0f;
    if (firstVertical && secondVertical)
        return invalidCoord;
    if (firstVertical) {
        float m = segmentSlope(p3.x, p3.y, p4.x, p4.y);
        float c = lineIntercept(p3.x, p3.y, m);
        return BoardCoord{p1.x, m * p1.x + c};
    }
    if (secondVertical) {
        float m = segmentSlope(p1.x, p1.y, p2.x, p2.y);
        float c = lineIntercept(p1.x, p1.y, m);
        return BoardCoord{p3.x, m * p3.x + c};
    }
    assertFailed("false", __FILE__, __LINE__);
    return invalidCoord;
}

BoardCoord lineIntersection(BoardCoord p1, BoardCoord p2, BoardCoord p3, BoardCoord p4)
{
    const BoardCoord none = {INVALID_COORD_VALUE, INVALID_COORD_VALUE};
    BoardCoord p;
    if (p1.x - p2.x != 0.0f && p3.x - p4.x != 0.0f) {
        float m1 = segmentSlope(p1.x, p1.y, p2.x, p2.y);
        float m2 = segmentSlope(p3.x, p3.y, p4.x, p4.y);
        float c1 = lineIntercept(p1.x, p1.y, m1);
        float c2 = lineIntercept(p3.x, p3.y, m2);
        // Parallel lines divide by zero here; the infinite or NaN result fails the box tests
        // below, so none is returned.
        p.x = (c2 - c1) / (m1 - m2);
        p.y = m1 * p.x + c1;
    } else {
        if (p1.x - p2.x == 0.0f && p3.x - p4.x == 0.0f)
            return none;
        p = verticalIntersection(p1, p2, p3, p4);
    }
    Box a = segmentBox(p1, p2);
    Box b = segmentBox(p3, p4);
    if (acceptedBy(a, p) && acceptedBy(b, p))
        return p;
    return none;
}

int sideMaskOfLetter(char letter)
{
    if (letter < 'A' || letter > 'P')
        return 0;
    return letterMasks[letter - 'A'];
}

char letterOfSideMask(int mask)
{
    mask &= 15;
    for (int i = 0; i < 16; ++i)
        if (letterMasks[i] == mask)
            return (char)('A' + i);
    return 'P';
}

// A corner needs both sides that meet there: 'B' (7: north, east, south) gives corners 2 | 4 = 6,
// 'F', while 'J' (5: north, south) gives 'P'.
char cornerLetterOfSides(char sideLetter)
{
    int m = sideMaskOfLetter(sideLetter);
    int corners = 0;
    if ((m & 1) && (m & 2))
        corners |= 2;
    if ((m & 2) && (m & 4))
        corners |= 4;
    if ((m & 4) && (m & 8))
        corners |= 8;
    if ((m & 8) && (m & 1))
        corners |= 1;
    return letterOfSideMask(corners);
}

char sideLetterOfCorners(char cornerLetter)
{
    int m = sideMaskOfLetter(cornerLetter);
    int sides = 0;
    if (m & 2)
        sides |= 1 | 2;
    if (m & 4)
        sides |= 2 | 4;
    if (m & 8)
        sides |= 4 | 8;
    if (m & 1)
        sides |= 8 | 1;
    return letterOfSideMask(sides);
}

FrameLetters fallbackFrameLetters(char sequence, char orientation)
{
    // Drops the corners that the sequence's sides do not enclose, then rebuilds the sides from the
    // rest: 'B' with 'I' leaves 6 & 3 = 2, so orientation 'O' and sequence 'I'.
    char o = letterOfSideMask(sideMaskOfLetter(orientation) & sideMaskOfLetter(cornerLetterOfSides(sequence)));
    return FrameLetters{sideLetterOfCorners(o), o};
}
