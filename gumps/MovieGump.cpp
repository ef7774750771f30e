/*
 * Plays a Smacker movie inside a gump, one frame per idle call. playMovie sizes and pushes the
 * gump, stores it in movieSlot and calls start, which saves the palette, shuts down sound and may
 * pause the clock. Each idle call then decodes a due frame into frameBuffer and marks the changed
 * rectangles, and draw copies the buffer to the screen. The last frame or a stop event leads to
 * stop, which undoes what start did, and then to finish if closeWhenDone is set. Size and options
 * must be set before start, because start reads them.
 */
#include "gumps/MovieGump.h"

#include <cstring>
#include <new>

#include "display/Renderer.h"
#include "display/Screen.h"
#include "display/pointers.h"
#include "display/sound.h"
#include "platform/pmovie.h"
#include "shell/program.h"
#include "shell/FullTime.h"
#include "shell/InputQueue.h"
#include "shell/options.h"
#include "shell/trace.h"

MovieGump* movieSlot = nullptr;

namespace {

constexpr int TRACE_MOVIE = 39;

bool isStopEvent(uint32_t event)
{
    // One button bit is enough, whatever else is set. For keys the modifier and release bits are
    // stripped first, so Shift with 27 still matches, and so does letting the key go.
    if (event & (EVENT_LEFT_BUTTON | EVENT_RIGHT_BUTTON))
        return true;
    uint32_t plain = event & ~(EVENT_SHIFT | EVENT_CTRL | EVENT_ALT | EVENT_RELEASE);
    return plain == 27 || plain == 32;
}

}  // namespace

void initMovieSystem() { plat::initMovies(); }

int shutdownMovieSystem() { return 1; }

SmackerMovieGump::SmackerMovieGump() : MovieGump(GK_SMACKER_MOVIE, 0, 0, GF_SHOWN | GF_CLICKS | GF_KEYS) {}

SmackerMovieGump::~SmackerMovieGump()
{
    // A gump killed while its movie still plays gives the screen, the
    // sound and the clock back first.
    if (playing)
        stop();
    // Has to follow stop, which still needs the movie to silence it and savedPalette to restore
    // the colours.
    close();
    if (movieSlot == this)
        movieSlot = nullptr;
}

int SmackerMovieGump::open(const char* filename)
{
    QM_ASSERT(movie == nullptr);
    if (movie)
        return 0;
    QM_ASSERT(filename != nullptr);
    if (!filename)
        return 0;
    movie = plat::openMovie(filename);
    if (!movie) {
        trace(TRACE_MOVIE, "Failed to open Smacker file %s\n", filename);
        trace(TRACE_MOVIE, "  (%s)\n", plat::movieError());
        return 0;
    }
    // One byte per pixel, so 320 by 240 takes 76800 bytes. The trailing parentheses zero the
    // buffer, which gives draw defined pixels before the first frame is decoded. If either
    // allocation fails, close releases whatever was obtained.
    frameBuffer = new (std::nothrow) uint8_t[(size_t)movie->width * (size_t)movie->height]();
    savedPalette = new (std::nothrow) RgbQuad[256]();
    if (!frameBuffer || !savedPalette) {
        close();
        return 0;
    }
    return 1;
}

void SmackerMovieGump::close()
{
    // The player was handed frameBuffer in start, so the movie is closed before its target is
    // freed. Every pointer is nulled, which makes a second close harmless.
    if (movie) {
        plat::closeMovie(movie);
        movie = nullptr;
    }
    delete[] frameBuffer;
    frameBuffer = nullptr;
    delete[] savedPalette;
    savedPalette = nullptr;
}

int SmackerMovieGump::isOpen() { return movie != nullptr; }

void SmackerMovieGump::start()
{
    QM_ASSERT(isOpen());
    if (!isOpen() || playing)
        return;
    // Must happen before the first draw, which replaces the palette with the movie's own.
    getPaletteEntries(0, 256, savedPalette);
    shutdownSound();
    muteAudio();
    QM_ASSERT(frameBuffer != nullptr);
    plat::setMovieBuffer(movie, frameBuffer, movie->width, movie->height);
    plat::setMovieSound(movie, 1);
    // Centres the movie in the gump: 320 by 240 in 640 by 480 gives 160, 120, 480, 360. A movie
    // larger than the gump gets a negative origin, for example -80 for a width of 800.
    movieRect[0] = ((int)width - movie->width) / 2;
    movieRect[1] = ((int)height - movie->height) / 2;
    movieRect[2] = movieRect[0] + movie->width;
    movieRect[3] = movieRect[1] + movie->height;
    setIdle(1);
    // stop tests pauseGame again to undo this, so the option must not change while the movie
    // plays, or pause and unpause no longer pair up.
    if (pauseGame) {
        noteMoviePlaying(1);
        FullTime::pause();
    }
    showSystemCursor(0);
    playing = 1;
}

void SmackerMovieGump::stop()
{
    if (!playing)
        return;
    playing = 0;
    if (movie)
        plat::setMovieSound(movie, 0);
    // The area goes black before the old palette returns; otherwise the last frame would show for
    // a moment in the wrong colours.
    GumpRect r = screenRect();
    fillRectAndPresent(r.x1, r.y1, r.x2, r.y2, colorBlack);
    if (savedPalette)
        setPaletteEntries(0, 256, savedPalette, 1);
    if (sound)
        initSound(3);
    unmuteAudio();
    setIdle(0);
    invalidate();
    if (pauseGame) {
        noteMoviePlaying(0);
        FullTime::unpause();
    }
    resetSystemCursor();
}

void SmackerMovieGump::rewind()
{
    if (!movie)
        return;
    plat::setMovieSound(movie, 0);
    plat::goToMovieFrame(movie, 0);
    plat::setMovieSound(movie, 1);
}

int SmackerMovieGump::isDone()
{
    QM_ASSERT(movie != nullptr);
    if (!movie)
        return 1;
    // Frames count from 0, so a movie of 100 frames is done once frame 99 is the current one, even
    // if it has not been decoded yet.
    return movie->frame + 1 == movie->frames;
}

void SmackerMovieGump::sizeToMovie()
{
    QM_ASSERT(movie != nullptr);
    if (movie)
        setSize((float)movie->width, (float)movie->height);
}

void SmackerMovieGump::setOption(int option, int on)
{
    if (option == MOVIE_CLOSE_WHEN_DONE)
        closeWhenDone = on;
    else if (option == MOVIE_PAUSE_GAME)
        pauseGame = on;
    else
        trace(TRACE_GENERAL, "Invalid MovieGump option %d\n", option);
}

int SmackerMovieGump::handleEvent(uint32_t event, intptr_t, intptr_t)
{
    if (!isStopEvent(event))
        return 0;
    // Both the press and the release of a click reach the gump: only the
    // first stops the movie.
    if (playing) {
        stop();
        if (closeWhenDone)
            finish();
    }
    return 1;
}

void SmackerMovieGump::setNewPalette()
{
    // The source packs red, green and blue in three bytes per colour: colour 2 sits at bytes 6, 7
    // and 8. The result waits in moviePalette until draw sees paletteDirty. The caller must have
    // checked movie.
    for (int i = 0; i < 256; ++i) {
        moviePalette[i].rgbRed = movie->palette[3 * i];
        moviePalette[i].rgbGreen = movie->palette[3 * i + 1];
        moviePalette[i].rgbBlue = movie->palette[3 * i + 2];
        moviePalette[i].rgbReserved = 0;
    }
    movie->newPalette = 0;
    trace(TRACE_GENERAL, "SmackerMovieGump::setNewPalette()\n");
    paletteDirty = 1;
}

void SmackerMovieGump::idle()
{
    QM_ASSERT(movie != nullptr);
    if (!movie || !playing)
        return;
    if (!isDone() && plat::movieWait(movie))
        return;
    // Taking a pending palette clears newPalette, so the second test after decoding sees just what
    // the new frame brought.
    if (movie->newPalette)
        setNewPalette();
    plat::decodeMovieFrame(movie);
    // The palette that came with this frame goes up with it.
    if (movie->newPalette)
        setNewPalette();
    // Changed rectangles are relative to the movie. With the gump at 0, 0 and the movie at 160,
    // 120, a change at 10, 20 is marked at 170, 140.
    GumpPoint p = absolutePosition();
    while (plat::nextMovieRect(movie))
        markScreenRectDirty(p.x + movieRect[0] + movie->rectX, p.y + movieRect[1] + movie->rectY, movie->rectW,
                            movie->rectH, DR_GUMPS_ONLY);
    if (!isDone()) {
        plat::advanceMovie(movie);
        return;
    }
    stop();
    if (closeWhenDone)
        finish();
}

double SmackerMovieGump::secondsToNextFrame()
{
    // The last frame reports 0 too, in step with idle, which does not wait for it.
    if (!movie || !playing || isDone())
        return 0;
    return plat::movieSecondsToWait(movie);
}

void SmackerMovieGump::finish()
{
    // The slot may hold another gump, so it is cleared on a match alone. Callers do nothing more
    // with the gump after finish.
    if (movieSlot == this)
        movieSlot = nullptr;
    kill();
}

void SmackerMovieGump::draw()
{
    QM_ASSERT(movie != nullptr);
    if (!movie)
        return;
    GumpPoint p = absolutePosition();
    int mx0 = p.x + movieRect[0], my0 = p.y + movieRect[1];
    int mx1 = mx0 + movie->width, my1 = my0 + movie->height;
    // The black border is needed just when the clip area reaches beyond the movie; a clip inside
    // it is covered completely by the copy below.
    if (clipRect.x0 < mx0 || clipRect.y0 < my0 || clipRect.x1 > mx1 || clipRect.y1 > my1)
        fillRect(clipRect.x0, clipRect.y0, clipRect.x1, clipRect.y1, colorBlack);
    if (paletteDirty) {
        setPaletteEntries(0, 256, moviePalette, 1);
        paletteDirty = 0;
    }
    bltFromBufferToScreen(mx0, my0, frameBuffer, movie->width, 0, 0, movie->width, movie->height);
}

MovieGump* createMovieGump(const char* filename)
{
    SmackerMovieGump* g = new SmackerMovieGump;
    // A null name is allowed and gives a gump without a movie, to be opened later. The gump is
    // neither pushed nor put in the slot here.
    if (filename && !g->open(filename)) {
        g->kill();
        return nullptr;
    }
    return g;
}

int playMovie(const char* filename)
{
    QM_ASSERT(filename != nullptr);
    if (!filename)
        return 0;
    // A movie that has reached its last frame may still hold the slot; it is removed to make room,
    // while an unfinished one makes the call fail.
    if (movieSlot) {
        if (!movieSlot->isDone())
            return 0;
        movieSlot->kill();
        movieSlot = nullptr;
    }
    MovieGump* g = createMovieGump(filename);
    if (!g)
        return 0;
    g->setSize(640, 480);
    g->setModal(1);
    g->setScreenOwner(1);
    g->setOption(MOVIE_CLOSE_WHEN_DONE, 1);
    g->setOption(MOVIE_PAUSE_GAME, 1);
    // Centred on the screen itself: the root gump may have no size of its own.
    int screenWide = drawWidth > 0 ? drawWidth : 640, screenHigh = drawHeight > 0 ? drawHeight : 480;
    // On a 1024 by 768 screen this puts the gump at 192, 144.
    g->push((float)((screenWide - 640) / 2), (float)((screenHigh - 480) / 2), ROOT_PARENT, 0);
    g->setDepth(zoMOVIEGUMP);
    movieSlot = g;
    fillRectAndPresent(0, 0, 640, 480, colorBlack);
    // Returns as soon as playback is set up; the frames follow from idle.
    g->start();
    return 1;
}

int isMoviePlaying() { return movieSlot != nullptr; }
