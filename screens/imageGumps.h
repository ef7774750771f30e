// Picture gumps of the meta screens: one picture (shrunk to fit its gump,
// optionally shaded) and a grid of up to IML_MAX_SLOTS pictures of which the
// player selects one.
#pragma once
#include <cstdint>

#include "gumps/Gump.h"

class Image;

constexpr int IML_MAX_SLOTS = 21;

class ImageGump : public Gump {
public:
    // Sized to the picture plus one pixel each way (0 by 0 without one).
    explicit ImageGump(const Image* image);
    ~ImageGump() override;
    void push(float x, float y, Gump* parent, int pushFlags) override;
    void draw() override;

    void setImage(const Image* image);
    // The gump takes the picture's size plus one.
    void fitSize();

    const Image* image = nullptr;  // not owned
    int shaded = 0;
    float imageScale = 1.0f;
};

class ImageListGump : public Gump {
public:
    // columns 0 lays the entries out in one row.
    ImageListGump(float width, float height, int columns);
    ~ImageListGump() override;
    void push(float x, float y, Gump* parent, int pushFlags) override;
    void draw() override;
    int handleEvent(uint32_t event, intptr_t x, intptr_t y) override;

    // 0 when the list is full, else 1 (the list is laid out again).
    int add(const Image* image, int value);
    // 1 when the entry existed; the later entries move up.
    int remove(int index);
    int valueAt(int index) const;
    const Image* imageAt(int index) const;
    // An index outside the entries clears the selection.
    void select(int index);
    // The entry under a screen point, or -1.
    int indexAt(int sx, int sy);

    int count = 0;
    ImageGump* images[IML_MAX_SLOTS] = {};
    int values[IML_MAX_SLOTS] = {};
    int selected = -1;
    int columns = 0;
    float cellWidth = 0, cellHeight = 0;

private:
    void layout();
};
