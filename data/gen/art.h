// Drawing helpers shared by the type definitions.
#pragma once
#include "data/gen/gen.h"

// Direction d (0 north, clockwise in eighths) as a screen vector.
double dirX(int d);
double dirY(int d);
// Bearing in degrees (0 north, clockwise) as a screen vector.
double angX(double deg);
double angY(double deg);

// A walking figure standing at (cx, gy) (its feet), facing direction d.
void drawPerson(Canvas& c, const Palette& p, double cx, double gy, int d, int step, const Ramp& robe,
                double scale = 1.0, bool band = true, int bandColour = -1);
// A squat stone golem / beast; legs alternate with step.
void drawBeast(Canvas& c, const Palette& p, double cx, double gy, double dx, double dy, int step, const Ramp& body,
               double scale);
// A stone plinth over the footprint with an element-coloured body of the
// given height and a band of the owner's colour.
void drawBuilding(Canvas& c, const Palette& p, const Ground& g, int height, const Ramp& body, int seed,
                  bool band = true);
// A tower standing on the footprint, its top `height` pixels above it.
void drawTower(Canvas& c, const Palette& p, const Ground& g, int height, const Ramp& body, int seed);
// A crystal gem.
void drawGem(Canvas& c, double cx, double cy, double r, const Ramp& ramp);
// A small barrel / launcher pointing along bearing deg.
void drawBarrel(Canvas& c, const Palette& p, double cx, double cy, double deg, double len, const Ramp& ramp);
// An island top tile of one cell at ground g, open on the sides missing
// from sideMask (N1 E2 S4 W8) and notched at corners missing from
// cornerMask (NW1 NE2 SE4 SW8) where both sides are present.
void drawIsleTile(Canvas& c, const Palette& p, const Ground& g, int sideMask, int cornerMask, int seed,
                  const Ramp& top);
// A cliff face hanging below a tile.
void drawCliff(Canvas& c, const Palette& p, int x0, int y0, int w, int h, int sideMask, int seed, int glow);
// A bridge piece over one cell connecting the sides in mask.
void drawBridge(Canvas& c, const Palette& p, const Ground& g, int mask, int variant, bool cracked, bool hard);
// A flying creature / craft at (cx, cy), wings at beat phase (0..1).
void drawWings(Canvas& c, const Palette& p, double cx, double cy, double deg, double beat, const Ramp& body,
               double span);
// bandColour: the index the owner's colour replaces (-1: the player range).
void drawBalloon(Canvas& c, const Palette& p, double cx, double cy, const Ramp& envelope, int phase,
                 int bandColour = -1);
// A burst of sparks / flame at stage t in 0..1.
void drawBurst(Canvas& c, double cx, double cy, double r, double t, const Ramp& ramp, int seed);
// A glyph from a 3x5 font, scaled.
void drawGlyph(Canvas& c, char ch, int x, int y, int scale, int colour);

// The side letter of a connection mask (N1 E2 S4 W8) and back.
char letterOfMask(int mask);
int maskOfLetter(char letter);
