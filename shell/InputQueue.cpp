/*
 * Carries input events through one global ring buffer and answers direct queries about keys,
 * buttons and the cursor. Key, mouse and command posts all end in append(), and nextInputEvent()
 * takes the events out in the same order through next(). getInputState() bypasses the queue and
 * asks the platform layer at the moment of the call.
 */
#include "shell/InputQueue.h"

#include "platform/pinput.h"
#include "shell/program.h"

InputQueue inputQueue;

void InputQueue::append(uint32_t code, intptr_t param1, intptr_t param2)
{
    InputEvent& e = slots[writeIndex];
    e.code = code;
    e.param1 = param1;
    e.param2 = param2;
    // With readIndex 0 and writeIndex 39 this gives 0, and equal indexes mean empty, so the index
    // steps back to 39 below.
    writeIndex = (writeIndex + 1) % SLOTS;
    // Full: the event stays in the spare slot without becoming readable and
    // the next append overwrites it.
    if (writeIndex == readIndex)
        writeIndex = (writeIndex + SLOTS - 1) % SLOTS;
}

InputEvent InputQueue::next(bool pressesOnly)
{
    if (isEmpty())
        return InputEvent{};
    InputEvent e = slots[readIndex];
    readIndex = (readIndex + 1) % SLOTS;
    // The DEL character (Ctrl+Backspace) is read as Ctrl + Backspace.
    int32_t low = (int32_t)(e.code << 6) >> 6;
    // The shifts drop flag bits 26 to 31 and spread bit 25, EVENT_COMMAND, into the sign, so a
    // command with id 127 is negative here and not taken for DEL.
    if (low == 127)
        e.code = (e.code & 0xFF000000u) | EVENT_CTRL | 8;
    if (pressesOnly && (e.code & EVENT_RELEASE))
        return InputEvent{};
    return e;
}

void InputQueue::clear()
{
    for (InputEvent& e : slots)
        e = InputEvent{};
    readIndex = writeIndex = 0;
}

void postInputEvent(uint32_t code, intptr_t param1, intptr_t param2) { inputQueue.append(code, param1, param2); }

void pushInputEvent(uint32_t code, intptr_t param1, intptr_t param2) { inputQueue.append(code, param1, param2); }

void postCommand(uint32_t commandId, intptr_t param1, intptr_t param2)
{
    // The mask removes EVENT_RELEASE among other flags, so pressesOnly never drops a posted
    // command.
    inputQueue.append((commandId & 0x100FFFFu) | EVENT_COMMAND, param1, param2);
}

InputEvent nextInputEvent(int pressesOnly) { return inputQueue.next(pressesOnly != 0); }

InputEvent getInputState(uint32_t code)
{
    int state = plat::asyncKeyState((int)((code >> 16) & 0x43FF));
    InputEvent e;
    e.code = code & 0x43FFFFFFu;
    if (!(state & 0x8000))
        e.code |= EVENT_RELEASE;
    if (state & 1)
        e.code |= EVENT_WAS_PRESSED;
    int x = 0, y = 0;
    bool inside = plat::pointerInClient(&x, &y);
    if (!inside || !appActive)
        e.code |= EVENT_OUTSIDE;
    // The screen is always 640 by 480.
    e.param1 = x < 0 ? 0 : x > 640 ? 640 : x;
    e.param2 = y < 0 ? 0 : y > 480 ? 480 : y;
    return e;
}
