/*
 * Shows two title pictures in turn before the game's gumps exist, then leaves a black screen.
 * showSplash loads, displays and times them, while splashInputPending keeps window messages
 * flowing and reports input that ends the wait. Paint messages dispatched there can come back
 * through repaintSplash, which reads splashActive and splashPicture to know what to restore.
 * installSplash must have run for that handler to be in place.
 */
#include "gumps/Splash.h"

#include <cstdlib>

#include "core/VeltType.h"
#include "display/Screen.h"
#include "display/VFXDraw.h"
#include "display/palette.h"
#include "net/zacket/zacket.h"
#include "shell/program.h"
#include "shell/FileSpec.h"
#include "shell/FullTime.h"
#include "shell/InputQueue.h"
#include "game/WndProc.h"
#include "shell/memalloc.h"
#include "platform/ptime.h"
#include "platform/pwindow.h"
#include "shell/trace.h"

int splashPicture = -1;
int splashActive = 0;

namespace {

constexpr int SPLASH_W = 640, SPLASH_H = 480;

uint8_t* pictures[SPLASH_SLOTS] = {};

const char* dataFile(const char* name) { return buildPath(PATH_DIR, "d", PATH_FILE, name, 0); }

void loadPicture(int slot, const char* name)
{
    int w = 0, h = 0;
    uint8_t* bits = loadGifBitmap(dataFile(name), &w, &h);
    if (!bits)
        return;
    // A title picture of another size would be copied past its bitmap.
    if (w != SPLASH_W || h != SPLASH_H) {
        assertFailed("splashW == 640 && splashH == 480", __FILE__, __LINE__);
        memFree(bits);
        return;
    }
    // The slot must be empty, since an old bitmap here would be lost. On failure it stays null,
    // and showPicture then skips it.
    pictures[slot] = bits;
}

void showPicture(int slot)
{
    if (!pictures[slot])
        return;
    if (lockScreen()) {
        bltFromBufferToScreen(0, 0, pictures[slot], SPLASH_W, 0, 0, SPLASH_W, SPLASH_H);
        unlockScreen();
    }
    presentScreen();
    pageFlip();
    // Recorded even if the lock failed, so that a later repaint can still show the picture.
    splashPicture = slot;
}

// A palette that cannot be read leaves the one in force.
void loadSplashPalette(const char* name)
{
    try {
        loadPalette(dataFile(name), 0);
    } catch (...) {
        trace(TRACE_ERROR, "ERROR in showSplash: cannot read the palette %s\n", name);
    }
}

void freePictures()
{
    for (uint8_t*& p : pictures) {
        memFree(p);
        p = nullptr;
    }
}

}  // namespace

int repaintSplash()
{
    if (splashActive <= 0)
        return 0;
    // Before the first picture is up the slot is -1, and the window is cleared instead.
    if (splashPicture >= 0 && splashPicture < SPLASH_SLOTS && pictures[splashPicture]) {
        lockFrontSurface();
        bltBufferToDisplay(0, 0, pictures[splashPicture], SPLASH_W, 0, 0, SPLASH_W, SPLASH_H);
        unlockFrontSurface();
    } else {
        clearScreen(0);
        presentScreen();
    }
    return 1;
}

int splashInputPending()
{
    plat::Msg msg;
    while (plat::peekMessage(msg)) {
        if (msg.message == plat::WM_QUIT) {
            // The program is closing: the splash ends and the main loop
            // gets the quit message.
            plat::postQuitMessage((int)(intptr_t)msg.wParam);
            // The quit message was taken off the queue, so it is posted again. Returning at once
            // matters: another turn of the loop would find the same message.
            return 1;
        }
        plat::dispatchMessage(msg);
    }
    InputEvent e = nextInputEvent(1);
    return e.code != 0;
}

int splashWait(int ms)
{
    double end = FullTime::realTime() + ms / 1000.0;
    // The deadline is tested first, so a wait of 0 ms returns 0 without looking at the input.
    while (FullTime::realTime() < end) {
        if (splashInputPending())
            return 1;
        plat::sleepMs(5);
    }
    return 0;
}

void showSplash()
{
    splashPicture = -1;
    ++splashActive;
    setClipRect(0, 0, SPLASH_W, SPLASH_H);
    // Input already waiting skips both pictures.
    if (!splashInputPending()) {
        loadPicture(0, "title0.gif");
        loadSplashPalette("title00.col");
        showPicture(0);
        frameGameTime = FullTime::gameTime();
        // The clock starts before the second picture is loaded, so the loading time counts towards
        // the first picture's 3 seconds.
        double end = FullTime::realTime() + 3.0;
        loadPicture(6, "title6.gif");
        bool interrupted = false;
        while (FullTime::realTime() < end) {
            if (splashInputPending()) {
                interrupted = true;
                break;
            }
            plat::sleepMs(5);
        }
        if (!interrupted) {
            loadSplashPalette("title06.col");
            showPicture(6);
            splashWait(3000);
        }
    }
    // Empties all slots, which loadPicture relies on if the splash is shown again.
    freePictures();
    clearScreen(0);
    presentScreen();
    pageFlip();
    // Lowered last, so the splash still owns repainting until the screen has been cleared.
    --splashActive;
}

Squid* createNoObject(int, int) { return nullptr; }

void handleIgnoredZacket(int, const uint8_t*, size_t) {}

void installSplash()
{
    registerTypeFactory(TYPE_MOG, &createNoObject);
    registerZacketHandler(ZIgnored77, 1, handleIgnoredZacket);
    windowProcServices.repaintSplash = repaintSplash;
}
