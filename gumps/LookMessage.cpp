/*
 * Shows short texts that float over the screen and close themselves. The show functions build a
 * LookGump, tie it to an owner's rectangle or a squid, set its depth, push it under the root and
 * record its serial. The constructor turns idling on, and the idle calls then check the expiry
 * time.
 */
#include "gumps/LookMessage.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/Squid.h"
#include "display/Renderer.h"
#include "display/palette.h"
#include "shell/FullTime.h"
#include "shell/xlat.h"

int lastLookMessage = 0;

namespace {

constexpr int LOOK_FONT = 6;
constexpr int LOOK_PAD_X = 6;
constexpr int LOOK_PAD_Y = 4;
constexpr int LOOK_OWNER_GAP = 20;

LookGump* showForOwner(const char* text, int x, int y, Gump* owner)
{
    auto* g = new LookGump(text);
    if (owner) {
        GumpRect r = owner->screenRect();
        g->setTrackRect((float)r.x1, (float)r.y1, (float)r.x2, (float)r.y2);
    }
    g->owner = owner;
    g->setDepth(zoLOOKGUMP);
    g->push((float)x, (float)(y + LOOK_OWNER_GAP), ROOT_PARENT, 0);
    lastLookMessage = g->serial;
    return g;
}

}  // namespace

LookGump::LookGump(const char* message) : StyleLabelGump(0, 0, LOOK_FONT, (int)colorBlack)
{
    kind = GK_LOOK;
    flags |= GF_SHOWN | GF_EXCLUSIVE;
    textContext.flags = 0;
    textContext.shadowColour = (int32_t)colorWhite;
    textContext.shadowDx = 1;
    textContext.shadowDy = 1;
    // The gump owns this copy, since callers pass text from their own stack buffers; the
    // destructor frees it.
    text = strdup(message ? message : "");
    addMarkup(text);
    fitSize(LOOK_PAD_X, LOOK_PAD_Y);
    setIdle(1);
    expiryTime = FullTime::realTime() + LOOK_MESSAGE_SECONDS;
}

LookGump::~LookGump()
{
    free(text);
    text = nullptr;
}

void LookGump::idle()
{
    // A message created at time 100 goes at the first idle call from 104 on. The flag test keeps a
    // gump that is already dead from being killed again while it waits to be deleted.
    if (!(flags & GF_DEAD) && FullTime::realTime() >= expiryTime)
        kill();
}

void LookGump::draw()
{
    GumpPoint a = absolutePosition();
    runs.drawRow(a.x + 3, a.y + 2, nullptr);
}

LookGump* showLookAtSquid(int sid, const char* message)
{
    char text[512];
    // In scanMarkup's codes: font 0, white, with a black drop shadow. Text beyond the buffer is
    // cut.
    snprintf(text, sizeof text, "~0~w~E%s", message ? message : "");
    auto* g = new LookGump(text);
    g->attachToSquid(sid);
    g->setDepth(zoLOOKGUMP);
    ScreenPoint p{0, 0};
    if (isValidSid(sid)) {
        Squid* s = squidAt(sid);
        if (!s->isFree())
            p = boardToScreen(s->x, s->y);
    }
    g->push((float)p.x, (float)p.y, ROOT_PARENT, 0);
    lastLookMessage = g->serial;
    return g;
}

LookGump* showNotEnoughPower(int x, int y, Gump* owner)
{
    return showForOwner(translate("~0~w~ENot enough Vorm Power to build this"), x, y, owner);
}

LookGump* showNoneInInventory(int x, int y, Gump* owner)
{
    return showForOwner(translate("~0~w~ENone in inventory"), x, y, owner);
}

int lookDisplay(const char* message, int x, int y, Gump* gump)
{
    if (!message || !message[0])
        return 0;
    char text[512];
    // The message is translated before the codes are added, whereas the two fixed messages above
    // hand their codes to translate as well.
    snprintf(text, sizeof text, "~0~w~E%s", translate(message));
    showForOwner(text, x, y, gump);
    return 1;
}
