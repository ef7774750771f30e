// Pictures as gumps: one frame of a type's shapes, and a whole GIF picture
// that can turn a click into a command.
#pragma once
#include <cstdint>

#include "gumps/Gump.h"

// Draw flags of ShapeGump.
enum : int {
    SGF_DARKENED = 0x1,
    SGF_REDDENED = 0x2,
    SGF_DROP_SHADOW = 0x4,
    SGF_NO_PLAYER_COLOURS = 0x8,
};

class ShapeGump : public Gump {
public:
    ShapeGump(int typeNum, int frame, int drawFlags);
    void setFrame(int typeNum, int frame, int drawFlags);
    void push(float x, float y, Gump* parent, int pushFlags) override;
    void draw() override;
    // (px, py) relative to the parent: non-zero on an opaque pixel.
    int hitTest(int px, int py);

    int typeNum = 0;
    int frame = 0;
    int drawFlags = 0;
    float offsetX = 0, offsetY = 0;
};

class BackgroundGump : public Gump {
public:
    explicit BackgroundGump(const char* name);
    ~BackgroundGump() override;
    void load(const char* name);
    void setCommand(uint32_t command, intptr_t param1, intptr_t param2);
    int handleEvent(uint32_t event, intptr_t x, intptr_t y) override;
    void draw() override;

    uint32_t command = 0;
    intptr_t param1 = 0, param2 = 0;
    uint8_t* picture = nullptr;
};
