// Runs the game's own start-up and main loop with a styled-text pane and its
// scroll bar on the screen and a song playing, for looking at both on a real
// (or virtual) display and hearing the song through any audio driver.
//
//   gameshow [--song NAME] [home directory]
//
// It prints "song ended" once the song has played to its end, and closes as
// the game does: the close button, or SIGINT, SIGTERM and SIGHUP.
#include <cstdio>
#include <mutex>
#include <cstring>
#include <string>

#include "display/music.h"
#include "display/palette.h"
#include "gumps/FrameGump.h"
#include "gumps/Gump.h"
#include "gumps/StyleText.h"
#include "game/ClientMain.h"
#include "world/worldTick.h"

int main(int argc, char** argv)
{
    std::string song = "fanfare.mus";
    std::string home;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--song") && i + 1 < argc)
            song = argv[++i];
        else
            home = argv[i];
    }
    int started = startUp(home);
    if (started <= 0)
        return started;

    // A framed panel holding a pane with more lines than it shows.
    auto* panel = new FrameGump(300, 220, FS_TEXTURED | FS_EDGES, GF_SHOWN, defaultTextureType, defaultTextureFrame);
    panel->push(170, 130, ROOT_PARENT, 0);
    auto* pane = new StyleTextGump(280, 200, 5, (int)colorWhite);
    pane->flags |= GF_SHOWN;
    pane->push(10, 10, panel, 0);
    for (int i = 1; i <= 40; ++i) {
        char line[128];
        snprintf(line, sizeof line, "~wLine %d of the styled-text pane~. with ~ysome colour~.\n", i);
        pane->addMarkup(line);
    }
    pane->showScrollBar(1);
    pane->scrollTo(120);

    // The victory song plays only after a victory.
    battleResult = 1;
    playSong(song.c_str());
    fflush(stdout);

    int exitCode = 0;
    bool announced = false;
    while (mainLoopPass(&exitCode)) {
        bool playing;
        {
            std::lock_guard<std::recursive_mutex> guard(musicChannels[0].lock);
            playing = (musicChannels[0].flags & MUSIC_PLAYING) != 0;
        }
        if (!announced && !playing) {
            announced = true;
            printf("song ended\n");
            fflush(stdout);
        }
    }
    shutDown();
    return exitCode;
}
