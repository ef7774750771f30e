// The scroll bar and slider: a range of whole values, a visible length, two
// arrow buttons at the ends and a track with a knob between them.  Changes
// are reported to the owner with SGValChanged; steps and pages are offered
// to the owner first with SGChangeRequest.
#pragma once
#include <cstdint>

#include "gumps/ButtonGump.h"
#include "gumps/FrameGump.h"

class ScrollGump;

// Directions of a scroll-bar arrow.
enum : int { ARROW_UP = 0, ARROW_RIGHT = 1, ARROW_DOWN = 2, ARROW_LEFT = 3 };

// The change codes of SGChangeRequest.
enum : int { SG_STEP_FORWARD = 1, SG_STEP_BACK = 2, SG_PAGE_FORWARD = 3, SG_PAGE_BACK = 4 };

class ScrollArrowGump : public TextButtonGump {
public:
    ScrollArrowGump(float side, int direction, uint32_t colour);
    void draw() override;

    int direction = 0;
};

class ScrollTrackGump : public FrameGump {
public:
    ScrollTrackGump(float width, float height, int word1, int word2);
    int handleEvent(uint32_t event, intptr_t x, intptr_t y) override;
    void mouseMove(uint32_t event, int x, int y) override;
    void draw() override;

    int word1 = 0, word2 = 0;
    int knobX1 = 0, knobY1 = 0, knobX2 = 0, knobY2 = 0;
    int lastDrag = 0;

private:
    ScrollGump* bar();
};

class ScrollGump : public Gump {
public:
    ScrollGump(float width, float height, int ignoredWord, uint32_t colour);

    void setRange(int a, int b);
    void setLength(int n);
    void setValue(int v);
    void drag(int d);
    void push(float x, float y, Gump* parent, int pushFlags) override;
    int handleEvent(uint32_t event, intptr_t x, intptr_t y) override;

    int val_min = 0;
    int val_max = 100;
    int value = 50;
    int val_length = 10;
    int horizontal = 0;
    int step = 1;
    ScrollArrowGump* backArrow = nullptr;
    ScrollArrowGump* forwardArrow = nullptr;
    ScrollTrackGump* track = nullptr;
};
