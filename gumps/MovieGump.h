// Movies played full screen in a modal gump: the introduction movie and the
// developer's test movie.  Only one movie plays at a time, held in the movie
// slot; while it plays the program's own sound is shut down, the game clock
// may stand still, and the main loop runs only the idle gumps, so that the
// gump's idle operation drives the playback frame by frame.
#pragma once
#include "gumps/Gump.h"
#include "display/palette.h"

namespace plat {
struct Movie;
}

// Options of setOption.
enum { MOVIE_CLOSE_WHEN_DONE = 1, MOVIE_PAUSE_GAME = 2 };

class MovieGump : public Gump {
public:
    MovieGump(int kind, float w, float h, uint32_t flags) : Gump(kind, w, h, flags) {}
    virtual int open(const char* filename) = 0;
    virtual void close() = 0;
    virtual int isOpen() = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void rewind() = 0;
    virtual int isDone() = 0;
    virtual void sizeToMovie() = 0;
    virtual void setOption(int option, int on) = 0;
    // Seconds until the next frame is due (0 when it is due or nothing plays).
    virtual double secondsToNextFrame() { return 0; }
    using Gump::close;
};

class SmackerMovieGump : public MovieGump {
public:
    SmackerMovieGump();
    ~SmackerMovieGump() override;

    int open(const char* filename) override;
    void close() override;
    int isOpen() override;
    void start() override;
    void stop() override;
    void rewind() override;
    int isDone() override;
    void sizeToMovie() override;
    void setOption(int option, int on) override;
    double secondsToNextFrame() override;

    int handleEvent(uint32_t event, intptr_t x, intptr_t y) override;
    void idle() override;
    void draw() override;
    void setNewPalette();
    // Leaves the movie slot and kills the gump.
    void finish();

    plat::Movie* movie = nullptr;
    int closeWhenDone = 0;
    int pauseGame = 0;
    int paletteDirty = 0;
    uint8_t* frameBuffer = nullptr;
    RgbQuad* savedPalette = nullptr;
    RgbQuad moviePalette[256] = {};
    int movieRect[4] = {0, 0, 0, 0};
    // Set between start and stop: a second stop does nothing.
    int playing = 0;
};

// The gump of the movie that plays, or null.
extern MovieGump* movieSlot;

MovieGump* createMovieGump(const char* filename);
// Plays a movie full screen, centred on black; 0 when it cannot be opened or
// another movie still plays.
int playMovie(const char* filename);
int isMoviePlaying();
int shutdownMovieSystem();
