// The play area that the root screen leaves to the board.
#pragma once

struct PlayArea {
    int x0, y0, x1, y1;        // right and bottom exclusive
    int x, y, width, height;
};

extern PlayArea playAreaRect;
extern int swapLeftRightSpeakers;

int isInPlayArea(int x, int y);
int isNearPlayArea(int x, int y);
int isRectInPlayArea(int x0, int y0, int x1, int y1, int margin);
// Pan (-10000 left .. 10000 right) and volume (hundredths of a decibel) of a
// sound made at a screen point.
int soundPanFor(int x, int y);
int soundVolumeFor(int x, int y);
