#include "display/sound.h"

static int started = 0;

int initSound(int)
{
    started = 1;
    return 1;
}

int soundStarted() { return started; }
void preloadSound(const char*) {}
void countPlayingSounds() {}
void playAmbientSounds() {}
void monitorLogStep() {}
void startMusicThread() {}
void startMusic() {}
void playSong(const char*) {}
void updateMusic() {}
void closeMusic() {}
