// Streamed music and the music director.
//
// Songs are RIFF WAVE PCM files (".mus") streamed through one looping mixer
// buffer that the music thread refills every 500 ms.  The main thread opens,
// closes and loops songs; both sides touch the channel only under its lock.
// The director rotates the four battle themes, plays the lobby songs and
// holds song changes back while a fanfare or the defeat song plays.
#pragma once
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "platform/paudio.h"

constexpr int MUSIC_BUFFER_BYTES = 176000;
constexpr int MUSIC_PLAYING = 1;
constexpr int MUSIC_LOOPING = 2;

struct MusicChannel {
    plat::AudioBuffer* buffer = nullptr;
    int32_t bufferSize = 0;
    int32_t flags = 0;
    FILE* file = nullptr;
    int32_t dataLength = 0;
    double songLength = 0;
    int32_t bytesRead = 0;
    int32_t writePosition = 0;
    plat::AudioFormat format;
    int32_t dataOffset = 0;
    int32_t pauseCount = 0;
    // The end of a song that does not loop: once its last byte is in the ring
    // the channel keeps playing (silence after it) until the play position
    // has passed that byte.
    int32_t ending = 0;
    int64_t queuedBytes = 0;   // song bytes written into the ring since it started
    int64_t playedBytes = 0;   // ring bytes the play position has passed since then
    int32_t lastPlayPosition = 0;
    std::recursive_mutex lock;
};
extern MusicChannel musicChannels[2];


void startMusicThread();
void stopMusicThread();
int musicThreadStarted();
int openMusic(const char* name, int loop);
void closeMusic();
int musicFileExists(const char* name);
double getSongLength();
void setMusicVolume(int v);
int getMusicVolume();
void playMusic(const char* name);
const char* currentMusicName();
// Plays the current piece again (or stops it) after the "music" switch changed.
void replayCurrentMusic(int musicOn);
// One refill of a channel's ring (the music thread runs it every 500 ms).
void fillBuffer(MusicChannel& channel);

// The director.
extern int musicTheme;  // 0 wind, 1 rain, 2 thunder, 3 sun
void startMusic();
void updateMusic();
void nextBattleSong();
void applyTheme();
void playSong(const char* name);
// Deadlines of the director (real time in seconds).
extern double fanfareLockoutEnd, defeatLockoutEnd, nextSongChange;

void resetMusicForTest();

// Used by the mute of display/sound.cpp.
void rememberMusicVolumeWhileMuted(int v);
