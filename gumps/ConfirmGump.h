// The OK/Cancel dialog, which derived dialogs extend to act on the answer.
#pragma once
#include "gumps/FrameGump.h"

class StyleLabelGump;
class TextButtonGump;

class ConfirmGump : public CornerFrameGump {
public:
    ConfirmGump();

    int handleEvent(uint32_t event, intptr_t x, intptr_t y) override;
    // Non-zero lets the dialog close.
    virtual int onOk();
    virtual int onCancel();

    void setMessage(float x, const char* text);
    void addButtons(float y);
    // y = -1 puts the buttons 15 pixels below the message.
    void layoutButtons(float y);

    StyleLabelGump* label = nullptr;
    TextButtonGump* okButton = nullptr;
    TextButtonGump* cancelButton = nullptr;
};
