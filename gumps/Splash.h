// The title pictures shown full screen when the game starts, before any gump:
// the first for 3 s, then the second with its own palette for 3 s more, each
// cut short by a key or a click.  The splash draws straight to the screen and
// runs its own small message loop.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int SPLASH_SLOTS = 7;

extern int splashPicture;  // the slot shown, -1 none
extern int splashActive;   // above 0 while the splash runs

void showSplash();
// The paint handler while the splash runs; answers whether it painted.
int repaintSplash();
// Empties the window messages, then takes one pressed input event; 1 when
// there was one.
int splashInputPending();
// Waits ms milliseconds of real time; 1 as soon as input arrives.
int splashWait(int ms);

// The type "mog" makes no object; zacket 77 is accepted and ignored.
class Squid;
Squid* createNoObject(int sid, int typeNum);
void handleIgnoredZacket(int linkId, const uint8_t* zacket, size_t size);
// Start-up: the two registrations above and the splash paint handler.
void installSplash();
