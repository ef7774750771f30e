// Audio output: a small software mixer over SDL audio.
//
// A buffer holds PCM samples (8-bit unsigned or 16-bit signed, mono or
// stereo, any rate) and its own play state: position, volume (hundredths of
// a decibel, 0 loudest, -10000 silent), pan (-10000 left .. 10000 right),
// looping and playing.  A duplicate shares the samples of its original but
// keeps its own state.  The mixer sums every playing buffer into the output
// stream; a buffer that is not looping stops at its end and rewinds to 0.
// A streaming buffer is written by its owner while it plays looping: the
// mixer advances its play position like any other.
//
// Every call is safe from any thread (one lock guards the mixer); the mixer
// also works without an open device (tests pull samples with mixAudio).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace plat {

struct AudioFormat {
    int channels = 1;            // 1 or 2
    int samplesPerSecond = 22050;
    int bitsPerSample = 8;       // 8 or 16
    int blockAlign() const { return channels * bitsPerSample / 8; }
    int bytesPerSecond() const { return blockAlign() * samplesPerSecond; }
};

struct AudioBuffer;

// Output rate of the mixer (and of the device).
constexpr int MIX_RATE = 22050;

// Opens the default output device at MIX_RATE with the given channels and
// bits (quality 0 takes 16-bit stereo).  False when SDL audio cannot start.
// Opening while open does nothing and answers true.
// SDL's audio subsystem (SDL_InitSubSystem's answer), with the sound
// library's own error reports on standard error silenced first.
int startAudioSubsystem();
bool openAudio(int channels, int bits);
// Stops the device and releases every buffer still alive.
void closeAudio();
bool audioOpen();

// A static buffer holding a copy of `bytes` bytes of samples (data may be
// null: silence).  Null for an unusable format or an empty size.
AudioBuffer* createBuffer(const AudioFormat& format, const void* data, size_t bytes);
// A buffer sharing the samples of `original`, stopped at position 0, with
// the original's volume and pan.  Null for a null original.
AudioBuffer* duplicateBuffer(AudioBuffer* original);
void releaseBuffer(AudioBuffer* buffer);
// How many buffers are alive (created or duplicated, not yet released).
int liveBufferCount();

void playBuffer(AudioBuffer* buffer, bool loop);
void stopBuffer(AudioBuffer* buffer);
bool isBufferPlaying(AudioBuffer* buffer);
bool isBufferLooping(AudioBuffer* buffer);
// Position in bytes of the sample data (a multiple of the block size).
size_t bufferPosition(AudioBuffer* buffer);
void setBufferPosition(AudioBuffer* buffer, size_t bytePosition);
size_t bufferSize(AudioBuffer* buffer);
// False (and nothing changes) outside -10000..0 or -10000..10000.
bool setBufferVolume(AudioBuffer* buffer, int hundredthsOfDecibel);
bool setBufferPan(AudioBuffer* buffer, int pan);
int bufferVolume(AudioBuffer* buffer);
int bufferPan(AudioBuffer* buffer);
// Copies bytes into the buffer's samples from byteOffset on, wrapping at the
// end.  False when the offset lies outside the buffer or bytes exceeds it.
bool writeBuffer(AudioBuffer* buffer, size_t byteOffset, const void* data, size_t bytes);

// Mixes `frames` stereo 16-bit frames (left, right) of every playing buffer
// into out (overwritten) and advances their positions.
void mixAudio(int16_t* out, int frames);

// The linear gain of a volume in hundredths of a decibel (0 gives 1).
double gainOfVolume(int hundredthsOfDecibel);
// Left and right gains of a volume and pan: the far side of the pan is
// lowered by |pan| hundredths of a decibel.
void panGains(int volume, int pan, double* left, double* right);

// ---- RIFF WAVE PCM files -----------------------------------------------
struct WaveInfo {
    AudioFormat format;
    long dataOffset = 0;   // file offset of the sample data
    size_t dataLength = 0; // bytes of sample data
};
// Reads the header of an open file (from its start) up to the sample data
// and leaves the file there.  False with a reason in `error` for a file that
// is not a sound this mixer can play: no RIFF WAVE form, a missing or short
// "fmt " or "data" chunk, a format other than PCM, an empty or truncated
// data chunk, unusable channels, bits or rate.
bool readWaveHeader(FILE* file, WaveInfo* info, std::string* error);
// Reads a whole file's header and samples; false with a reason as above.
bool loadWave(const char* path, WaveInfo* info, std::vector<uint8_t>* samples, std::string* error);
// Writes a RIFF WAVE PCM file; false when it cannot be written.
bool writeWave(const char* path, const AudioFormat& format, const void* samples, size_t bytes);

}  // namespace plat
