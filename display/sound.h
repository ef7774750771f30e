// Sound effects and streamed music.
#pragma once

// Starts the sound device; starting it again while it runs does nothing.
int initSound(int quality);
int soundStarted();
void preloadSound(const char* name);
void countPlayingSounds();
void playAmbientSounds();
void monitorLogStep();

void startMusicThread();
void startMusic();
void playSong(const char* name);
void updateMusic();
void closeMusic();
