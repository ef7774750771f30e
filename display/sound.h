// Sound effects, the sound device and the start-up faces of streamed music.
//
// Every effect is a RIFF WAVE PCM file played by name.  The entries live in
// one arena (bigSoundList) for the whole run; each owns a mixer buffer loaded
// on first play, and a sound asked for while it still plays is played
// through a duplicate entry chained to the first of its name.
#pragma once
#include <cstdint>

namespace plat {
struct AudioBuffer;
}

struct Sound {
    plat::AudioBuffer* buffer;  // null: not loaded; SOUND_MISSING: the file is missing
    Sound* chainHead;           // first entry of this name (itself for the first)
    Sound* next;                // next duplicate of the same name
    int32_t attenuation;        // N of a file found as name-N.ext, subtracted from every volume
    int32_t volume;             // last volume given
    int32_t serial;             // play counter at the last play
    int32_t priority;           // last priority given
    char name[8];               // zero-terminated; the entry runs on past these 8

    // Well-formed: the last character of the name is 'v'.
    bool isRobust() const;
    bool isUnique() const { return chainHead == this && next == nullptr; }
    bool isLost() const { return false; }
    int load();
    // Bytes the entry takes in the arena (header, name, zero, 8-aligned).
    static int sizeFor(const char* name);
};

plat::AudioBuffer* const SOUND_MISSING = reinterpret_cast<plat::AudioBuffer*>(~(uintptr_t)0);

constexpr int SOUND_LIST_BYTES = 32768;
constexpr int SOUND_LIST_RESERVE = 80;

extern uint8_t* bigSoundList;
extern Sound* firstFreeSound;
extern int soundPlayCounter;
extern int soundsPlaying;

// Starts the sound device; starting it again while it runs does nothing.
int initSound(int quality);
void shutdownSound();
int soundStarted();

Sound* findSound(const char* name);
void preloadSound(const char* name);
Sound* playSoundEntry(Sound* entry, int loop, int volume, int pan, int priority, int maxCopies);
Sound* playSound(const char* name, int loop = 0, int volume = 0, int pan = 0, int priority = 0, int maxCopies = 0);
// At board position (x, y): nothing unless near the play area.
Sound* playSoundEntryAt(float x, float y, Sound* entry, int loop, int priority);
Sound* playSoundAt(float x, float y, const char* name, int loop = 0);
Sound* updateMovingSound(float x, float y, Sound* current, Sound* next);
void stopSoundEntry(Sound* entry);
void stopSound(const char* name);
int isSoundPlaying(Sound* entry);
int isSoundNamePlaying(const char* name);
void setLoopingSound(int on, const char* name, int loop, int volume);
void stopLoopingSounds();
void countPlayingSounds();
void setSoundVolume(int v);
int getSoundVolume();
void muteAudio();
void unmuteAudio();
int isAudioMuted();

// Main-loop services of the sound processes' module (display/soundProcess.h).
void playAmbientSounds();
void monitorLogStep();

// Streamed music and its director (display/music.h).
void startMusicThread();
void startMusic();
void playSong(const char* name);
void updateMusic();
void closeMusic();

// Clears every entry, the arena and the counters (tests, and a second run).
void resetSoundForTest();
