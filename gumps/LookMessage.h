// Look messages: short floating lines of text shown over a board object or
// next to a gump, which go away by themselves after a few seconds.
#pragma once
#include "gumps/StyleText.h"

class LookGump : public StyleLabelGump {
public:
    explicit LookGump(const char* text);
    ~LookGump() override;

    void idle() override;
    void draw() override;

    double expiryTime = 0;
    char* text = nullptr;
    Gump* owner = nullptr;
};

// How long a look message stays up, in seconds of real time.
constexpr double LOOK_MESSAGE_SECONDS = 4.0;

// The serial of the newest look message (0 before the first).
extern int lastLookMessage;

LookGump* showLookAtSquid(int sid, const char* text);
LookGump* showNotEnoughPower(int x, int y, Gump* owner);
LookGump* showNoneInInventory(int x, int y, Gump* owner);

// The hover-text display of the gumps: the text as a look message next to
// the point, closed when the pointer leaves the gump; 1 when shown.
int lookDisplay(const char* text, int x, int y, Gump* gump);
