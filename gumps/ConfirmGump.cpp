/*
 * Asks a question with a centred message, an OK button and a Cancel button, and turns the answer
 * into a call to onOk or onCancel. The message is best set before the buttons are laid out,
 * because layoutButtons measures from the label when asked for the default position. A button
 * press reaches handleEvent with the sender's serial, which picks the hook, and a non-zero result
 * kills the dialog. Unrelated events go on to Gump.
 */
#include "gumps/ConfirmGump.h"

#include "display/palette.h"
#include "gumps/ButtonGump.h"
#include "gumps/StyleText.h"
#include "screens/commandTable.h"
#include "shell/xlat.h"

namespace {
constexpr float DIALOG_WIDTH = 200, DIALOG_HEIGHT = 100;
constexpr float LABEL_HEIGHT = 20, LABEL_TOP = 10;
constexpr int MESSAGE_FONT = 3;
constexpr float BUTTON_WIDTH = 70, BUTTON_HEIGHT = 18;
constexpr float BUTTON_GAP = 10, BELOW_LABEL = 15;
}  // namespace

ConfirmGump::ConfirmGump() : CornerFrameGump(DIALOG_WIDTH, DIALOG_HEIGHT) { kind = GK_CONFIRM; }

int ConfirmGump::onOk() { return 1; }
int ConfirmGump::onCancel() { return 1; }

void ConfirmGump::setMessage(float mx, const char* text)
{
    // A repeated call replaces the old label; the buttons stay where they are until layoutButtons
    // runs again.
    if (label)
        label->kill();
    label = new StyleLabelGump((float)(int)(0.8f * baseWidth), LABEL_HEIGHT, MESSAGE_FONT, (int)colorWhite);
    label->flags |= GF_SHOWN;
    TextContext style;
    style.flags = TEXT_DROP_SHADOW;
    style.font = MESSAGE_FONT;
    style.colour = (int32_t)colorWhite;
    style.shadowColour = 0;
    style.shadowDx = 1;
    style.shadowDy = 1;
    label->textContext = style;
    label->addText(text ? text : "", style);
    label->alignFlags |= GFA_CENTER_X;
    label->push(mx, LABEL_TOP, this, 0);
}

void ConfirmGump::addButtons(float by)
{
    okButton = new TextButtonGump(BUTTON_WIDTH, BUTTON_HEIGHT, translate("OK"), 0, nullptr);
    cancelButton = new TextButtonGump(BUTTON_WIDTH, BUTTON_HEIGHT, translate("Cancel"), 0, nullptr);
    layoutButtons(by);
}

void ConfirmGump::layoutButtons(float by)
{
    if (!okButton || !cancelButton)
        return;
    // With a label at y 10 and 20 high, -1 gives 10 + 20 + 15 = 45; without a label the constants
    // give the same 45.
    if (by == -1)
        by = label ? label->y + label->baseHeight + BELOW_LABEL : LABEL_TOP + LABEL_HEIGHT + BELOW_LABEL;
    for (TextButtonGump* b : {okButton, cancelButton}) {
        if (!b->isVoid())
            b->unlink();
        b->fitToCaption();
    }
    // Centres the pair: two buttons 70 wide and the gap of 10 take 150 of 200, so OK starts at 25
    // and Cancel at 105.
    float okX = (baseWidth - (okButton->baseWidth + cancelButton->baseWidth + BUTTON_GAP)) / 2;
    okButton->push(okX, by, this, 0);
    cancelButton->push(okX + okButton->baseWidth + BUTTON_GAP, by, this, 0);
}

int ConfirmGump::handleEvent(uint32_t event, intptr_t ex, intptr_t ey)
{
    uint32_t code = event & EVENT_CODE_MASK;
    bool fromOk = code == (Cmd::ButtonPress & EVENT_CODE_MASK) && okButton && ex == okButton->serial;
    bool fromCancel = code == (Cmd::ButtonPress & EVENT_CODE_MASK) && cancelButton && ex == cancelButton->serial;
    // EGReturn counts as OK whichever gump sent it, since ex is not compared; EditGump raises it
    // on Enter.
    if (fromOk || code == (Cmd::EGReturn & EVENT_CODE_MASK)) {
        if (onOk())
            kill();
        return 1;
    }
    if (fromCancel) {
        if (onCancel())
            kill();
        return 1;
    }
    return Gump::handleEvent(event, ex, ey);
}
