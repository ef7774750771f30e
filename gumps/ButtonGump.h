// Buttons: the clickable widget (checked, pressed and lit states, repeat
// while held, flashing), the captioned button on a textured face, the button
// whose face is a shape frame, the colour swatch and the radio group.
#pragma once
#include <cstdint>

#include "gumps/Gump.h"

class FrameGump;
class ShapeGump;

// Button flags.
enum : int {
    BMF_DISABLED = 0x1,
    BMF_TOGGLE = 0x2,
    BMF_INSTANT = 0x4,
    BMF_NO_OUTLINE = 0x8,
    BMF_FLASHING = 0x10,
    BMF_KEEP_POPUPS = 0x20,
};

// Whether the left mouse button is held right now; held widgets ask it while
// they follow the pointer.  Asks the input state unless replaced.
extern int (*leftButtonHeld)();

class ButtonGump : public Gump {
public:
    ButtonGump(float width, float height, int buttonFlags);

    virtual void setEnabled(int on);
    virtual void setChecked(int on);
    virtual void setPressed(int on);
    virtual void setFlashing(int on);
    virtual void setLit(int on);

    int handleEvent(uint32_t event, intptr_t x, intptr_t y) override;
    void mouseMove(uint32_t event, int x, int y) override;
    void idle() override;

    int checked = 0;
    int pressed = 0;
    int lit = 0;
    int buttonFlags = 0;
    double repeatStart = 0;
    double repeatNext = 0;

protected:
    bool containsScreenPoint(intptr_t sx, intptr_t sy);
    void report(uint32_t command, int state);
};

enum { TEXT_BUTTON_CAPTION_LEN = 64 };

class TextButtonGump : public ButtonGump {
public:
    TextButtonGump(float width, float height, const char* caption, int ignoredWord,
                   const TextContext* context);

    void fitToCaption();
    void push(float x, float y, Gump* parent, int pushFlags) override;
    void setChecked(int on) override;
    void setPressed(int on) override;
    void draw() override;

    char caption[TEXT_BUTTON_CAPTION_LEN] = {};
    FrameGump* face = nullptr;
    TextContext normalStyle;
    TextContext downStyle;
    TextContext disabledStyle;
    int captionWidth = 0;
    int captionHeight = 0;

private:
    void followDownState(int wasDown);
};

class ShapeButtonGump : public ButtonGump {
public:
    ShapeButtonGump(int typeNum, int firstFrame);

    void push(float x, float y, Gump* parent, int pushFlags) override;
    void setEnabled(int on) override;
    void setChecked(int on) override;
    void setPressed(int on) override;
    void setLit(int on) override;

    ShapeGump* face = nullptr;
    int firstFrame = 0;

private:
    void chooseFrame();
};

class PictureButtonGump : public ButtonGump {
public:
    PictureButtonGump(float width, float height);
    void draw() override;

    uint32_t fillColour = 0;
    int alternateMark = 0;
};

class RadioGroupGump : public Gump {
public:
    RadioGroupGump();
    int handleEvent(uint32_t event, intptr_t x, intptr_t y) override;
    void select(int serial, int state);
};

// Starts the button in a gump-table slot flashing unless it is missing,
// checked, pressed or flashing already; 1 when it started.
int flashButtonById(int id);
