// The root screen: the root of the gump tree, which splits the screen into
// the play area (where the board is drawn) and the panels around it, kept
// apart by edge bars that carry their panels with them.
#pragma once
#include <cstdint>

#include "gumps/FrameGump.h"

struct PlayArea {
    int x0, y0, x1, y1;        // right and bottom exclusive
    int x, y, width, height;
};

// The play area as the renderer reads it (kept equal to playArea).
extern PlayArea playAreaRect;
extern int swapLeftRightSpeakers;

struct PlayRect {
    int left, top, right, bottom;
};
struct PlayRectF {
    float left, top, right, bottom;
};
extern int playX, playY, playWidth, playHeight;
extern PlayRect playArea;
extern PlayRectF playAreaF;
// {0, panel bar y, panel bar width, screen height}.
extern PlayRect lowerLeftPanel;
extern int savedChatBarY;
// The picture the root screen shows behind everything ("" none).
extern char backgroundName[80];
// The second frame default of the panels (the first is defaultTextureFrame).
extern int secondTextureFrame;

int isInPlayArea(int x, int y);
int isNearPlayArea(int x, int y);
// Whether the rectangle overlaps the play area shrunk by margin.
int isRectInPlayArea(int x0, int y0, int x1, int y1, int margin);
// Pan (-10000 left .. 10000 right) and volume (hundredths of a decibel) of a
// sound made at a screen point.
int soundPanFor(int x, int y);
int soundVolumeFor(int x, int y);

// Edge-bar flags.
enum : int {
    EB_DRAG_X = 0x1,
    EB_DRAG_Y = 0x2,
    EB_LIMIT_X = 0x4,
    EB_LIMIT_Y = 0x8,
    EB_STRETCH_RIGHT = 0x10,
};
// Slave placement flags.
enum : int {
    SLAVE_END_AT_BAR_X = 0x1,
    SLAVE_END_AT_BAR_Y = 0x2,
    SLAVE_RIGHT_OF_BAR = 0x4,
    SLAVE_BELOW_BAR = 0x8,
    SLAVE_HEIGHT_FIRST = 0x10,
    SLAVE_FOLLOW_Y = 0x20,
    SLAVE_GROW_Y = 0x40,
};
constexpr int MAX_SLAVE = 10;

class EdgeBarGump : public FrameGump {
public:
    EdgeBarGump(int edgeFlags, float width, float height, uint32_t frameStyle, int textureType, int textureFrame);
    void push(float x, float y, Gump* parent, int pushFlags) override;
    int handleEvent(uint32_t event, intptr_t x, intptr_t y) override;
    void mouseMove(uint32_t event, int x, int y) override;

    void attach(Gump* slave, int placementFlags);
    bool dragging() const { return flags & GF_MOUSE_MOVE; }

    int edgeFlags;
    int minX = 0, maxX = 0, minY = 0, maxY = 0;
    struct Slave {
        int serial;
        int placement;
    } slaves[MAX_SLAVE] = {};

private:
    void placeSlaves(float oldY);
    void endDrag();
};

class UberGump : public Gump {
public:
    UberGump();
    ~UberGump() override;
    int handleEvent(uint32_t event, intptr_t x, intptr_t y) override;

    EdgeBarGump* leftBar = nullptr;
    EdgeBarGump* panelBar = nullptr;
    EdgeBarGump* chatBar = nullptr;
    Gump* minimap = nullptr;
    Gump* productionWindow = nullptr;
    Gump* chatWindow = nullptr;
    Gump* battleStatusWindow = nullptr;
    Gump* background = nullptr;

private:
    void barMoved(int serial);
    void modeChange(int mode);
};

// The root screen, or null while the root is another gump.
UberGump* uberGump();
// Makes a new root screen and moves the old root's children under it.
void initUberGump();
// Kills the whole tree and installs a fresh root screen.
void rebuildUberGump();
void uberGumpResetHook();
void contactListHookA();
void contactListHookB();
