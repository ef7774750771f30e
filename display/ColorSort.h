// Analysis of the game palette into colour records, and colour ramps: short
// lists of palette colours that run smoothly from one colour to another,
// picked among the colours close to the line between the two in RGB space.
#pragma once
#include <cstdint>

struct RgbQuad;

struct ColourRecord {
    double hue;         // degrees 0..360; -1 for a grey
    double lightness;   // (max + min) / 2
    double saturation;  // 0 for a grey
    double r, g, b;     // 0..1
    int32_t index;      // palette index
};

// 256 records in palette order (null before initColorSort).
extern ColourRecord* paletteColourRecords;
// The squared cylinder radius of the ramp being built.
extern double fitThresh;

// The record of one colour (components 0..255).
ColourRecord makeColourRecord(int red, int green, int blue, int index);
// Rebuilds paletteColourRecords from the current palette.
void initColorSort();
// Rebuilds paletteColourRecords from a given palette (tools, tests).
void buildColourRecords(const RgbQuad* palette);

class ColorSort {
public:
    struct Entry {
        ColourRecord c;
        double key;      // squared distance from the axis
        double t;        // position along the axis
        int32_t chosen;
    };

    // Components 0..1. colorsInCylinder must be at least 2.
    ColorSort(double pR, double pG, double pB, double qR, double qG, double qB, int colorsInCylinder,
              double factor);
    virtual ~ColorSort() = default;

    // The per-entry key: the squared distance of e from the axis a.
    virtual double entryKey(const Entry& e, double ax, double ay, double az);
    // Developer display: the chosen colours as squares on a black screen.
    virtual void display();

    // Palette index of ramp position i (0 .. colorsInCylinder - 1).
    int rampColour(int i) const { return entries[i].c.index; }

    Entry entries[256];
    int p = 0, q = 0;
    int32_t colorsInCylinder = 0;
    int32_t chosenCount = 0;
    double factor = 0;
};
