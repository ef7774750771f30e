// Angles, bearings, segment intersections and connector letters.
#pragma once
#include "core/BoardCoord.h"

double radiansToDegrees(double radians);
float radiansToDegrees(float radians);
// Into [0, 360).
float normalizeDegrees(float v);
float screenAngleTo(float ax, float ay, float bx, float by);
// Mathematical angle: 0 east, counter-clockwise positive, not normalised.
float atan2Degrees(float ax, float ay, float bx, float by);
// Clockwise positive; a half turn is +180.
float turnAngle(Direction from, Direction to);
// The first frame of the orientation of a type that faces from a toward b.
int headingToFrame(float ax, float ay, float bx, float by, int typeNum);

// Distance from a point to a squid's footprint: the larger of the two gaps
// (zero or negative inside).
float distanceToFootprint(float x, float y, int sid);

BoardCoord lineIntersection(BoardCoord p1, BoardCoord p2, BoardCoord p3, BoardCoord p4);
float segmentSlope(float ax, float ay, float bx, float by);
float lineIntercept(float ax, float ay, float slope);
BoardCoord verticalIntersection(BoardCoord p1, BoardCoord p2, BoardCoord p3, BoardCoord p4);

// Connector letters 'A'..'P' and their 4-bit masks (sides: 1 north, 2 east,
// 4 south, 8 west; corners: 1 north-west, 2 north-east, 4 south-east,
// 8 south-west).
int sideMaskOfLetter(char letter);
char letterOfSideMask(int mask);
char cornerLetterOfSides(char sideLetter);
char sideLetterOfCorners(char cornerLetter);
struct FrameLetters {
    char sequence;
    char orientation;
};
FrameLetters fallbackFrameLetters(char sequence, char orientation);
