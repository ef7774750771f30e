// The program's input events: keys, characters, mouse buttons and commands,
// queued by the window procedure and by any module, emptied once a frame by
// the input pass.
#pragma once
#include <cstdint>

// Bits of an event word.
enum : uint32_t {
    EVENT_LEFT_BUTTON = 0x10000,
    EVENT_RIGHT_BUTTON = 0x20000,
    EVENT_MIDDLE_BUTTON = 0x40000,
    EVENT_SQUID_COMMAND = 0x1000000,  // the command acts on the squid in param2
    EVENT_COMMAND = 0x2000000,
    EVENT_OUTSIDE = 0x4000000,        // state queries: cursor outside or program inactive
    EVENT_ALT = 0x8000000,
    EVENT_CTRL = 0x10000000,
    EVENT_SHIFT = 0x20000000,
    EVENT_WAS_PRESSED = 0x40000000,   // state queries: pressed since the last query
    EVENT_RELEASE = 0x80000000,
    EVENT_CODE_MASK = 0x03FFFFFF,
};

// One event.  For keys and buttons the parameters are the cursor position in
// client coordinates; for commands they are the command's two parameters,
// which may carry a pointer, hence pointer-sized.
struct InputEvent {
    uint32_t code = 0;
    intptr_t param1 = 0;
    intptr_t param2 = 0;

    intptr_t getParam2() const { return param2; }
};

// A ring of 40 slots holding at most 39 events; an event appended to a full
// queue is lost.
class InputQueue {
public:
    static constexpr int SLOTS = 40;

    InputEvent slots[SLOTS];
    int readIndex = 0;
    int writeIndex = 0;

    void append(uint32_t code, intptr_t param1, intptr_t param2);
    InputEvent next(bool pressesOnly);
    bool isEmpty() const { return readIndex == writeIndex; }
    int count() const { return (writeIndex - readIndex + SLOTS) % SLOTS; }
    void clear();
};

extern InputQueue inputQueue;

void postInputEvent(uint32_t code, intptr_t param1, intptr_t param2);
// The same append for callers outside the window procedure.
void pushInputEvent(uint32_t code, intptr_t param1, intptr_t param2);
// Appends a command event: (commandId & 0x100FFFF) | EVENT_COMMAND.
void postCommand(uint32_t commandId, intptr_t param1, intptr_t param2);
// The next queued event, or the empty event (all zero).  With pressesOnly a
// queued release is consumed and the empty event answered.
InputEvent nextInputEvent(int pressesOnly);
// The state of the key or button of an event code right now.
InputEvent getInputState(uint32_t code);
