#include "screens/ubergump.h"

PlayArea playAreaRect = {0, 0, 640, 480, 0, 0, 640, 480};
int swapLeftRightSpeakers = 0;

int isInPlayArea(int x, int y)
{
    return x >= playAreaRect.x0 && x < playAreaRect.x1 && y >= playAreaRect.y0 && y < playAreaRect.y1;
}

int isNearPlayArea(int x, int y)
{
    return x >= playAreaRect.x0 - 40 && x < playAreaRect.x1 + 40 && y >= playAreaRect.y0 - 30 &&
           y < playAreaRect.y1 + 30;
}

int isRectInPlayArea(int x0, int y0, int x1, int y1, int margin)
{
    return x0 >= playAreaRect.x0 + margin && y0 >= playAreaRect.y0 + margin && x1 <= playAreaRect.x1 - margin &&
           y1 <= playAreaRect.y1 - margin;
}

static long long clampSound(long long v) { return v < -10000 ? -10000 : v > 10000 ? 10000 : v; }

int soundPanFor(int x, int y)
{
    long long h = playAreaRect.width / 2;
    if (h <= 0)
        return 0;
    long long dx = x - playAreaRect.x0 - h;
    if (swapLeftRightSpeakers)
        dx = -dx;
    long long pan = dx * dx * 10000 / (h * h);
    return (int)clampSound(dx < 0 ? -pan : pan);
}

int soundVolumeFor(int x, int y)
{
    long long h = playAreaRect.width / 2;
    if (h <= 0)
        return 0;
    long long dx = x - playAreaRect.x0 - h;
    long long dy = y - playAreaRect.y0 - playAreaRect.height / 2;
    return (int)clampSound((dx * dx + dy * dy) * -1000 / (h * h));
}
