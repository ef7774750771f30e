// Movies and the title splash: the data set's movie against ffprobe, the
// game clock and the palette around a movie, stopping once, and the splash
// cut short by a key or a click.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "display/Screen.h"
#include "display/palette.h"
#include "gumps/MovieGump.h"
#include "gumps/Splash.h"
#include "platform/pmovie.h"
#include "platform/ptime.h"
#include "platform/pvideo.h"
#include "platform/pwindow.h"
#include "game/ClientMain.h"
#include "shell/FullTime.h"
#include "shell/InputQueue.h"
#include "shell/options.h"
#include "shell/trace.h"
#include "tests/gumps/gumpFixture.h"

namespace {

const std::string movieFile = std::string(QM_BUILD_DIR) + "/d/intro.avi";

uint32_t fakeMs = 0;
uint32_t fakeTick() { return fakeMs; }

intptr_t testProc(plat::Window* w, uint32_t m, uintptr_t wp, intptr_t lp) { return plat::defWindowProc(w, m, wp, lp); }

std::string run(const std::string& command)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char buf[256];
    while (fgets(buf, sizeof buf, p))
        out += buf;
    pclose(p);
    return out;
}

class MovieTest : public GumpTest {
protected:
    void SetUp() override
    {
        GumpTest::SetUp();
        ASSERT_TRUE(plat::initVideo());
        window = plat::createWindow("movie test", 640, 480, testProc);
        ASSERT_NE(window, nullptr);
        initScreen();
        initDibSurface();
        ASSERT_EQ(setScreenMode(SM_BACK_BUFFER_DIB), 1);
        RgbQuad table[256];
        for (int i = 0; i < 256; ++i)
            table[i] = RgbQuad{uint8_t(i), uint8_t(255 - i), uint8_t(i / 2), 0};
        setPaletteEntries(0, 256, table, 1);
        savedSound = sound;
        sound = 0;
        fakeMs = 500000;
        plat::setTickSource(fakeTick);
        inputQueue.clear();
    }
    void TearDown() override
    {
        if (movieSlot)
            movieSlot->kill();
        Gump::flushKillList();
        while (FullTime::isPaused())
            FullTime::unpause();
        moviesPlaying = 0;
        plat::setTickSource(nullptr);
        sound = savedSound;
        inputQueue.clear();
        closeScreen();
        plat::freeWindow(window);
        GumpTest::TearDown();
    }
    static bool samePalette(const RgbQuad* a, const RgbQuad* b)
    {
        for (int i = 1; i < 255; ++i)
            if (a[i].rgbRed != b[i].rgbRed || a[i].rgbGreen != b[i].rgbGreen || a[i].rgbBlue != b[i].rgbBlue)
                return false;
        return true;
    }
    plat::Window* window = nullptr;
    int savedSound = 0;
};

}  // namespace

TEST_F(MovieTest, TheDataSetMovieAgreesWithFfprobe)
{
    plat::Movie* m = plat::openMovie(movieFile.c_str());
    ASSERT_NE(m, nullptr) << plat::movieError();
    std::string probe = run("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                            "stream=nb_read_frames,r_frame_rate,width,height -of csv=p=0 '" +
                            movieFile + "'");
    ASSERT_FALSE(probe.empty()) << "ffprobe is part of the set-up";
    int w = 0, h = 0, num = 0, den = 0, frames = 0;
    ASSERT_EQ(sscanf(probe.c_str(), "%d,%d,%d/%d,%d", &w, &h, &num, &den, &frames), 5) << probe;
    EXPECT_EQ(m->width, w);
    EXPECT_EQ(m->height, h);
    EXPECT_EQ(m->frames, frames);
    EXPECT_DOUBLE_EQ(m->frameRate, (double)num / den);
    plat::closeMovie(m);
    // Not a movie, or no file at all: refused.
    EXPECT_EQ(plat::openMovie((std::string(QM_BUILD_DIR) + "/d/title00.col").c_str()), nullptr);
    EXPECT_EQ(plat::openMovie("/nonexistent/movie.smk"), nullptr);
}

TEST_F(MovieTest, AMoviePlaysCentredWithTheClockStoppedAndGivesEverythingBack)
{
    RgbQuad before[256];
    getPaletteEntries(0, 256, before);
    double gameBefore = FullTime::gameTime();
    root->setSize(0, 0);  // the root screen has no size of its own
    ASSERT_EQ(playMovie(movieFile.c_str()), 1);
    SmackerMovieGump* g = static_cast<SmackerMovieGump*>(movieSlot);
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(isMoviePlaying());
    EXPECT_EQ(playMovie(movieFile.c_str()), 0);  // one at a time
    EXPECT_EQ(g->movieRect[0], 160);
    EXPECT_EQ(g->movieRect[1], 120);
    EXPECT_EQ(g->movieRect[2], 480);
    EXPECT_EQ(g->movieRect[3], 360);
    GumpPoint at = g->absolutePosition();
    EXPECT_EQ(at.x, 0);  // on the screen, whatever the size of the root gump
    EXPECT_EQ(at.y, 0);
    EXPECT_TRUE(FullTime::isPaused());
    EXPECT_EQ(moviesPlaying, 1);

    int paletteChanges = 0;
    RgbQuad last[256];
    getPaletteEntries(0, 256, last);
    for (int i = 0; i < 2000 && movieSlot; ++i) {
        fakeMs += 20;
        Gump::runIdleGumps();
        if (g->paletteDirty) {
            g->draw();
            RgbQuad now[256];
            getPaletteEntries(0, 256, now);
            if (!samePalette(now, last))
                ++paletteChanges;
            memcpy(last, now, sizeof last);
        }
    }
    EXPECT_FALSE(isMoviePlaying());
    EXPECT_EQ(paletteChanges, 2);  // night, then dawn
    EXPECT_FALSE(FullTime::isPaused());
    EXPECT_EQ(moviesPlaying, 0);
    EXPECT_NEAR(FullTime::gameTime(), gameBefore, 0.05) << "game time ran while the movie played";
    RgbQuad after[256];
    getPaletteEntries(0, 256, after);
    EXPECT_TRUE(samePalette(before, after));
    Gump::flushKillList();
}

TEST_F(MovieTest, TheLoopWaitsForTheNextMovieFrame)
{
    root->setSize(0, 0);
    ASSERT_EQ(playMovie(movieFile.c_str()), 1);
    SmackerMovieGump* g = static_cast<SmackerMovieGump*>(movieSlot);
    ASSERT_NE(g, nullptr);
    const double frame = 1.0 / g->movie->frameRate;
    // The first frame is due at once; once it is shown the next one is a
    // whole frame time away, and the wait shrinks as the clock moves on.
    Gump::runIdleGumps();
    EXPECT_EQ(g->movie->frame, 1);
    EXPECT_NEAR(g->secondsToNextFrame(), frame, 0.0011);
    fakeMs += (uint32_t)(frame * 500);
    EXPECT_NEAR(g->secondsToNextFrame(), frame / 2, 0.0011);
    fakeMs += (uint32_t)(frame * 1000);
    EXPECT_EQ(g->secondsToNextFrame(), 0.0);
    Gump::runIdleGumps();
    EXPECT_EQ(g->movie->frame, 2);
    EXPECT_GT(g->secondsToNextFrame(), 0.0);
    // A stopped movie has nothing to wait for.
    g->stop();
    EXPECT_EQ(g->secondsToNextFrame(), 0.0);
    Gump::flushKillList();
}

TEST_F(MovieTest, EscapeSpaceOrAClickStopsItOnce)
{
    struct Case {
        uint32_t press, release;
    } cases[] = {{27, 27 | EVENT_RELEASE}, {32, 32 | EVENT_RELEASE},
                 {EVENT_LEFT_BUTTON, EVENT_LEFT_BUTTON | EVENT_RELEASE},
                 {EVENT_RIGHT_BUTTON, EVENT_RIGHT_BUTTON | EVENT_RELEASE}};
    for (const Case& c : cases) {
        // Without closing when done, the press and the release both reach it.
        MovieGump* g = createMovieGump(movieFile.c_str());
        ASSERT_NE(g, nullptr);
        g->setSize(640, 480);
        g->setOption(MOVIE_PAUSE_GAME, 1);
        g->push(0, 0, root, 0);
        g->start();
        ASSERT_TRUE(FullTime::isPaused());
        EXPECT_EQ(g->handleEvent(c.press, 10, 10), 1);
        EXPECT_EQ(g->handleEvent(c.release, 10, 10), 1);
        EXPECT_FALSE(FullTime::isPaused());
        EXPECT_EQ(moviesPlaying, 0);
        EXPECT_FALSE(g->isDead());
        EXPECT_EQ(g->handleEvent('a', 0, 0), 0);
        g->kill();
        Gump::flushKillList();
    }
    // Through the slot: the gump goes and the slot empties at once.
    ASSERT_EQ(playMovie(movieFile.c_str()), 1);
    EXPECT_EQ(Gump::dispatchEvent(27, 0, 0, 0), movieSlot ? movieSlot : nullptr);
    EXPECT_FALSE(isMoviePlaying());
    EXPECT_FALSE(FullTime::isPaused());
}

TEST_F(MovieTest, BadOptionsAndMissingFilesAreTraced)
{
    FILE* cap = tmpfile();
    FILE* old = traceStream;
    traceStream = cap;
    int oldLevel = tracelevel;
    tracelevel = 39;  // the movie channel
    SmackerMovieGump g;
    g.setOption(7, 1);
    EXPECT_EQ(playMovie("/nonexistent/intro.smk"), 0);
    EXPECT_FALSE(isMoviePlaying());
    fflush(cap);
    rewind(cap);
    std::string text;
    char buf[512];
    while (fgets(buf, sizeof buf, cap))
        text += buf;
    traceStream = old;
    tracelevel = oldLevel;
    fclose(cap);
    EXPECT_NE(text.find("Invalid MovieGump option 7"), std::string::npos);
    EXPECT_NE(text.find("Failed to open Smacker file /nonexistent/intro.smk"), std::string::npos);
}

namespace {

// The fake clock runs 50 ms a reading; a click arrives once it passes `clickAt`.
uint32_t clickAt = 0;
uint32_t clickingTick()
{
    fakeMs += 50;
    if (clickAt && fakeMs >= clickAt) {
        pushInputEvent(EVENT_LEFT_BUTTON, 5, 5);
        clickAt = 0;
    }
    return fakeMs;
}

}  // namespace

TEST_F(MovieTest, TheSplashIsCutShortByAKeyOrAClick)
{
    // A key before it starts: no picture at all.
    pushInputEvent(32, 0, 0);
    showSplash();
    EXPECT_EQ(splashPicture, -1);
    EXPECT_EQ(splashActive, 0);

    plat::setTickSource(clickingTick);
    // A click during the first picture ends the splash there.
    fakeMs = 1000000;
    clickAt = fakeMs + 1500;
    uint32_t start = fakeMs;
    showSplash();
    EXPECT_EQ(splashPicture, 0);
    EXPECT_LT(fakeMs - start, 2500u);
    // A click during the second ends its wait.
    clickAt = fakeMs + 4500;
    start = fakeMs;
    showSplash();
    EXPECT_EQ(splashPicture, 6);
    EXPECT_GT(fakeMs - start, 4000u);
    EXPECT_LT(fakeMs - start, 5500u);
    // Untouched, it lasts its six seconds.
    start = fakeMs;
    showSplash();
    EXPECT_EQ(splashPicture, 6);
    EXPECT_GE(fakeMs - start, 6000u);
    EXPECT_LT(fakeMs - start, 6600u);
    EXPECT_EQ(repaintSplash(), 0);  // over: the window paints as usual
}
