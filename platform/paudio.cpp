/*
 * Mixes sounds in software and feeds the sum to an SDL output device. Creating or duplicating a
 * buffer registers it in liveBuffers; later calls only change its state, and samples are produced
 * when SDL's thread runs deviceCallback or a caller runs mixAudio, both through mixLocked. One
 * lock guards the set, the device id and the state of every registered buffer. Handles are looked
 * up in the set before use, so an unknown or released one is ignored. The WAVE reader and writer
 * further down don't touch the mixer's state and take no lock.
 */
#include "platform/paudio.h"

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>

namespace plat {

// Duplicates point at the same sample vector, so a write through one is heard in all of them, and
// the samples live until the last sharer is deleted.
struct AudioBuffer {
    std::shared_ptr<std::vector<uint8_t>> samples;
    AudioFormat format;
    uint64_t position = 0;  // frames, 16.16 fixed point
    bool playing = false;
    bool looping = false;
    int volume = 0;
    int pan = 0;

    // The division relies on createBuffer having refused formats whose block size would be 0.
    size_t frames() const { return samples->size() / (size_t)format.blockAlign(); }
};

namespace {

std::recursive_mutex mixerLock;
std::set<AudioBuffer*> liveBuffers;
SDL_AudioDeviceID device = 0;
int deviceChannels = 2;
int deviceBits = 16;
// Stereo 16-bit intermediate of the device callback, kept between calls so that its storage is
// reused.
std::vector<int16_t> scratch;

// Passing this check means a block size of 1, 2 or 4 bytes, which the divisions by blockAlign()
// elsewhere depend on.
bool usableFormat(const AudioFormat& f)
{
    return (f.channels == 1 || f.channels == 2) && (f.bitsPerSample == 8 || f.bitsPerSample == 16) &&
           f.samplesPerSecond >= 1000 && f.samplesPerSecond <= 192000;
}

// Compares the pointer value without following it, so it can be asked about a buffer that was
// already deleted. The caller must hold mixerLock.
bool alive(AudioBuffer* b) { return b && liveBuffers.count(b) != 0; }

// Answers one sample on the signed 16-bit scale whatever the storage. A mono buffer gives its
// single channel for both sides. The caller keeps frame below frames().
int sampleAt(const AudioBuffer& b, size_t frame, int channel)
{
    const uint8_t* p = b.samples->data() + frame * (size_t)b.format.blockAlign();
    int c = b.format.channels == 2 ? channel : 0;
    // Unsigned 8-bit has its zero at 128: 128 becomes 0, 0 becomes -32768 and 255 becomes 32512.
    if (b.format.bitsPerSample == 8)
        return ((int)p[c] - 128) << 8;
    return (int16_t)(uint16_t)(p[2 * c] | (p[2 * c + 1] << 8));
}

// Writes frames stereo pairs to out and moves each playing buffer on. The caller holds mixerLock,
// so no buffer can be changed or deleted midway.
void mixLocked(int16_t* out, int frames)
{
    // Sums are kept in 32 bits and clamped once at the end, so a loud buffer can still be
    // cancelled by another before anything is clipped.
    std::vector<int32_t> acc((size_t)frames * 2, 0);
    for (AudioBuffer* b : liveBuffers) {
        if (!b->playing)
            continue;
        size_t total = b->frames();
        if (total == 0) {
            b->playing = false;
            continue;
        }
        double gl, gr;
        panGains(b->volume, b->pan, &gl, &gr);
        // Gains become 16.16 integers once per buffer. Volume -600 is a gain of about 0.501,
        // stored as 32846, and a sample of 10000 then adds 10000 * 32846 >> 16 = 5011.
        int32_t il = (int32_t)std::lround(gl * 65536.0);
        int32_t ir = (int32_t)std::lround(gr * 65536.0);
        // Source frames per output frame in 16.16. An 11025 Hz buffer steps 32768, half a frame,
        // so each frame is used twice; 44100 Hz steps 131072 and skips every second frame. There
        // is no interpolation.
        uint64_t step = ((uint64_t)b->format.samplesPerSecond << 16) / MIX_RATE;
        for (int i = 0; i < frames; ++i) {
            size_t frame = (size_t)(b->position >> 16);
            if (frame >= total) {
                if (!b->looping) {
                    b->playing = false;
                    b->position = 0;
                    break;
                }
                // Subtracting the length instead of zeroing keeps the fraction, so a loop doesn't
                // drift: with 100 frames, position 100.5 continues at 0.5.
                b->position -= (uint64_t)total << 16;
                frame -= total;
                // One subtraction isn't enough when a step is longer than the buffer. At 192000 Hz
                // a step is about 8.7 frames, so a 2-frame loop can still be past its end and
                // restarts at 0.
                if (frame >= total) {
                    b->position = 0;
                    frame = 0;
                }
            }
            acc[2 * (size_t)i] += (int32_t)(((int64_t)sampleAt(*b, frame, 0) * il) >> 16);
            acc[2 * (size_t)i + 1] += (int32_t)(((int64_t)sampleAt(*b, frame, 1) * ir) >> 16);
            b->position += step;
        }
        // A buffer that ended exactly on the last frame stops now.
        if (b->playing && !b->looping && (size_t)(b->position >> 16) >= total) {
            // Otherwise isBufferPlaying would answer true until the next mix noticed the end.
            b->playing = false;
            b->position = 0;
        }
    }
    // A sum of 30000 + 10000 = 40000 comes out as 32767 instead of wrapping to a negative value.
    for (size_t i = 0; i < acc.size(); ++i)
        out[i] = (int16_t)std::clamp<int32_t>(acc[i], -32768, 32767);
}

// Runs on SDL's audio thread. It mixes in 16-bit stereo first and then converts to the channels
// and bits the device was opened with.
void deviceCallback(void*, Uint8* stream, int len)
{
    std::lock_guard<std::recursive_mutex> guard(mixerLock);
    // For 16-bit stereo this is 2 * 16 / 8 = 4, so a request of 4096 bytes is 1024 frames.
    int bytesPerFrame = deviceChannels * deviceBits / 8;
    int frames = len / bytesPerFrame;
    scratch.resize((size_t)frames * 2);
    mixLocked(scratch.data(), frames);
    for (int i = 0; i < frames; ++i) {
        int l = scratch[2 * (size_t)i], r = scratch[2 * (size_t)i + 1];
        if (deviceChannels == 1)
            l = r = (l + r) / 2;
        for (int c = 0; c < deviceChannels; ++c) {
            int s = c == 0 ? l : r;
            if (deviceBits == 8) {
                // Back to unsigned 8-bit: the shift leaves -128..127, and adding 128 gives 0..255.
                stream[i * bytesPerFrame + c] = (Uint8)((s >> 8) + 128);
            } else {
                // The low byte goes first to match the AUDIO_S16LSB format asked for in openAudio,
                // whatever the byte order of the machine.
                uint16_t u = (uint16_t)(int16_t)s;
                stream[i * bytesPerFrame + 2 * c] = (Uint8)(u & 0xFF);
                stream[i * bytesPerFrame + 2 * c + 1] = (Uint8)(u >> 8);
            }
        }
    }
}

// The top byte is widened to unsigned before the shift, since a value of 128 or more would not fit
// a signed int at bit 24.
uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24); }
uint16_t le16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
void put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = (uint8_t)(v >> (8 * i));
}
void put16(uint8_t* p, uint16_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

// The ALSA library reports every device it fails to open on standard
// error, line by line (hundreds of lines on a machine without a sound
// card); a handler that drops them keeps the output to our own lines.
void dropAlsaReport(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

int startAudioSubsystem()
{
    static bool quietened = false;
    // The flag is set before the attempt, so a machine without the library tries once and then
    // goes on without the handler.
    if (!quietened) {
        quietened = true;
        // The same shared object that SDL's ALSA driver loads later; it stays
        // loaded so that the handler stays in place.
        if (void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL)) {
            using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
            using SetHandler = int (*)(Handler);
            if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler")))
                set(dropAlsaReport);
        }
    }
    return SDL_InitSubSystem(SDL_INIT_AUDIO);
}

bool openAudio(int channels, int bits)
{
    // Held through the whole opening, so two callers cannot both find device at 0 and open twice.
    std::lock_guard<std::recursive_mutex> guard(mixerLock);
    if (device)
        return true;
    if (!SDL_WasInit(SDL_INIT_AUDIO) && startAudioSubsystem() != 0)
        return false;
    if (channels != 1 && channels != 2)
        channels = 2;
    if (bits != 8 && bits != 16)
        bits = 16;
    SDL_AudioSpec want{}, have{};
    want.freq = MIX_RATE;
    want.format = bits == 8 ? AUDIO_U8 : AUDIO_S16LSB;
    want.channels = (Uint8)channels;
    // 1024 frames at 22050 Hz make each callback cover about 46 ms, so a sound can start that much
    // later than playBuffer was called.
    want.samples = 1024;
    want.callback = deviceCallback;
    // The final 0 allows no changes to the requested format. SDL converts when the hardware
    // differs, which is why deviceBits can be taken from the request.
    device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!device) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    deviceChannels = have.channels;
    deviceBits = bits;
    // The device thread must be gone before the mixer's own statics are.
    static bool exitHandler = false;
    if (!exitHandler) {
        exitHandler = true;
        // Exit handlers and the destructors of statics run in reverse order, and the mixer's
        // statics were constructed before this registration, so closeAudio runs first. The flag
        // keeps it to one registration over repeated openings.
        std::atexit(closeAudio);
    }
    // SDL opens a device paused. It is started last, when the callback's channel and bit settings
    // are stored.
    SDL_PauseAudioDevice(device, 0);
    return true;
}

// Also usable when no device is open; it then just deletes the buffers.
void closeAudio()
{
    SDL_AudioDeviceID closing = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(mixerLock);
        // Taking the id and zeroing it in one locked step means that of two concurrent callers
        // just one closes the device.
        closing = device;
        device = 0;
    }
    // Closing waits for the callback, which takes the lock: not under it.
    if (closing) {
        SDL_CloseAudioDevice(closing);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    std::lock_guard<std::recursive_mutex> guard(mixerLock);
    // Pointers that callers still hold become unknown to alive(), so later calls with them do
    // nothing.
    for (AudioBuffer* b : liveBuffers)
        delete b;
    liveBuffers.clear();
}

bool audioOpen()
{
    std::lock_guard<std::recursive_mutex> guard(mixerLock);
    return device != 0;
}

AudioBuffer* createBuffer(const AudioFormat& format, const void* data, size_t bytes)
{
    if (!usableFormat(format) || bytes < (size_t)format.blockAlign())
        return nullptr;
    // Drops a trailing partial frame: 10 bytes of 16-bit stereo keep 8.
    bytes -= bytes % (size_t)format.blockAlign();
    auto* b = new AudioBuffer;
    b->format = format;
    // Silence is the midpoint of the format, 128 for unsigned 8-bit and 0 for signed 16-bit. It
    // stays in place when data is null.
    b->samples = std::make_shared<std::vector<uint8_t>>(bytes, format.bitsPerSample == 8 ? 128 : 0);
    if (data)
        std::memcpy(b->samples->data(), data, bytes);
    std::lock_guard<std::recursive_mutex> guard(mixerLock);
    // Inserted once it is completely filled in, because the audio thread can see it from here on.
    liveBuffers.insert(b);
    return b;
}

AudioBuffer* duplicateBuffer(AudioBuffer* original)
{
    std::lock_guard<std::recursive_mutex> guard(mixerLock);
    if (!alive(original))
        return nullptr;
    auto* b = new AudioBuffer;
    b->samples = original->samples;
    b->format = original->format;
    b->volume = original->volume;
    b->pan = original->pan;
    liveBuffers.insert(b);
    return b;
}

void releaseBuffer(AudioBuffer* buffer)
{
    std::lock_guard<std::recursive_mutex> guard(mixerLock);
    // erase answers 0 for null, an unknown pointer or a second release, so nothing is deleted
    // twice. Under the lock the mixer cannot be reading the buffer.
    if (liveBuffers.erase(buffer))
        delete buffer;
}

int liveBufferCount()
{
    std::lock_guard<std::recursive_mutex> guard(mixerLock);
    return (int)liveBuffers.size();
}

void playBuffer(AudioBuffer* buffer, bool loop)
{
    std::lock_guard<std::recursive_mutex> guard(mixerLock);
    if (!alive(buffer))
        return;
    // The position is left alone: a stopped buffer resumes where it was, and one already playing
    // just takes the new loop setting. To start over, call setBufferPosition with 0 first.
    buffer->playing = true;
    buffer->looping = loop;
}

void stopBuffer(AudioBuffer* buffer)
{
    std::lock_guard<std::recursive_mutex> guard(mixerLock);
    // Keeps the position, unlike a buffer that runs out, which is rewound by the mixer.
    if (alive(buffer))
        buffer->playing = false;
}

bool isBufferPlaying(AudioBuffer* buffer)
{
    std::lock_guard<std::recursive_mutex> guard(mixerLock);
    return alive(buffer) && buffer->playing;
}

bool isBufferLooping(AudioBuffer* buffer)
{
    std::lock_guard<std::recursive_mutex> guard(mixerLock);
    // Reports the setting of the last playBuffer call, so it can be true for a stopped buffer.
    return alive(buffer) && buffer->looping;
}

size_t bufferPosition(AudioBuffer* buffer)
{
    std::lock_guard<std::recursive_mutex> guard(mixerLock);
    if (!alive(buffer))
        return 0;
    size_t frame = (size_t)(buffer->position >> 16);
    // The mixer wraps a loop at the next frame it needs, so between mixes the position may lie
    // past the end; it is reported as the start.
    if (frame >= buffer->frames())
        frame = 0;
    return frame * (size_t)buffer->format.blockAlign();
}

void setBufferPosition(AudioBuffer* buffer, size_t bytePosition)
{
    std::lock_guard<std::recursive_mutex> guard(mixerLock);
    if (!alive(buffer))
        return;
    // Rounds down to a whole frame: byte 10 of 16-bit stereo is frame 2, which is byte 8. A
    // position at or past the end becomes 0.
    size_t frame = bytePosition / (size_t)buffer->format.blockAlign();
    if (frame >= buffer->frames())
        frame = 0;
    buffer->position = (uint64_t)frame << 16;
}

size_t bufferSize(AudioBuffer* buffer)
{
    std::lock_guard<std::recursive_mutex> guard(mixerLock);
    return alive(buffer) ? buffer->samples->size() : 0;
}

bool setBufferVolume(AudioBuffer* buffer, int v)
{
    std::lock_guard<std::recursive_mutex> guard(mixerLock);
    if (!alive(buffer) || v < -10000 || v > 0)
        return false;
    buffer->volume = v;
    return true;
}

bool setBufferPan(AudioBuffer* buffer, int pan)
{
    std::lock_guard<std::recursive_mutex> guard(mixerLock);
    if (!alive(buffer) || pan < -10000 || pan > 10000)
        return false;
    buffer->pan = pan;
    return true;
}

int bufferVolume(AudioBuffer* buffer)
{
    std::lock_guard<std::recursive_mutex> guard(mixerLock);
    // An unknown buffer answers the silent end of the range.
    return alive(buffer) ? buffer->volume : -10000;
}

int bufferPan(AudioBuffer* buffer)
{
    std::lock_guard<std::recursive_mutex> guard(mixerLock);
    return alive(buffer) ? buffer->pan : 0;
}

bool writeBuffer(AudioBuffer* buffer, size_t byteOffset, const void* data, size_t bytes)
{
    std::lock_guard<std::recursive_mutex> guard(mixerLock);
    if (!alive(buffer))
        return false;
    std::vector<uint8_t>& s = *buffer->samples;
    if (byteOffset >= s.size() || bytes > s.size())
        return false;
    // The part up to the end goes first and the rest to the front. With 100 bytes of samples, 20
    // bytes at offset 90 fill 90..99 and then 0..9.
    size_t first = std::min(bytes, s.size() - byteOffset);
    std::memcpy(s.data() + byteOffset, data, first);
    std::memcpy(s.data(), (const uint8_t*)data + first, bytes - first);
    return true;
}

void mixAudio(int16_t* out, int frames)
{
    if (frames <= 0)
        return;
    // Uses and advances the same positions as the device callback, so with a device open each of
    // them gets part of the sound.
    std::lock_guard<std::recursive_mutex> guard(mixerLock);
    mixLocked(out, frames);
}

double gainOfVolume(int v)
{
    if (v <= -10000)
        return 0.0;
    if (v >= 0)
        return 1.0;
    // 2000 hundredths are 20 dB, a factor of ten in amplitude, so -2000 gives 0.1. The cut-off
    // above makes -10000 exactly 0 rather than 0.00001.
    return std::pow(10.0, v / 2000.0);
}

void panGains(int volume, int pan, double* left, double* right)
{
    pan = std::clamp(pan, -10000, 10000);
    // Panning right lowers the left side and the reverse. Volume -500 with pan 2000 gives -2500
    // left (about 0.056) and -500 right (about 0.562).
    int lv = volume - (pan > 0 ? pan : 0);
    int rv = volume - (pan < 0 ? -pan : 0);
    *left = gainOfVolume(lv);
    *right = gainOfVolume(rv);
}

// Walks the chunks until "data" and skips those it doesn't know. info is written just before
// success, so after a failure it is unchanged.
bool readWaveHeader(FILE* file, WaveInfo* info, std::string* error)
{
    auto fail = [&](const char* why) {
        if (error)
            *error = why;
        return false;
    };
    if (!file)
        return fail("no file");
    if (std::fseek(file, 0, SEEK_END) != 0)
        return fail("cannot seek");
    long fileSize = std::ftell(file);
    if (fileSize < 12 || std::fseek(file, 0, SEEK_SET) != 0)
        return fail("not a RIFF WAVE file");
    uint8_t head[12];
    if (std::fread(head, 1, 12, file) != 12 || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4) != 0)
        return fail("not a RIFF WAVE file");
    // The RIFF size leaves out its own first 8 bytes. The smaller of the stated end and the real
    // file end bounds the walk, and 64-bit sums cannot wrap on large sizes.
    uint64_t riffEnd = std::min<uint64_t>((uint64_t)le32(head + 4) + 8, (uint64_t)fileSize);
    bool haveFormat = false;
    AudioFormat format;
    uint64_t at = 12;
    while (at + 8 <= riffEnd) {
        uint8_t chunk[8];
        if (std::fseek(file, (long)at, SEEK_SET) != 0 || std::fread(chunk, 1, 8, file) != 8)
            return fail("truncated chunk");
        uint32_t size = le32(chunk + 4);
        uint64_t body = at + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            // 14 bytes is the format block without its bits-per-sample field, which is derived
            // below when absent.
            if (size < 14 || body + size > riffEnd)
                return fail("short format chunk");
            uint8_t f[18] = {};
            size_t want = std::min<size_t>(size, 18);
            if (std::fread(f, 1, want, file) != want)
                return fail("short format chunk");
            if (le16(f) != 1)
                return fail("not PCM");
            format.channels = le16(f + 2);
            format.samplesPerSecond = (int)le32(f + 4);
            uint32_t bytesPerSecond = le32(f + 8);
            if (want >= 16) {
                format.bitsPerSample = le16(f + 14);
            } else {
                // 2 channels at 22050 Hz with 88200 bytes per second give 88200 * 8 / 44100 = 16
                // bits. A zero rate or channel count gives 0 bits, which usableFormat refuses.
                uint64_t d = (uint64_t)format.channels * (uint64_t)format.samplesPerSecond;
                format.bitsPerSample = d ? (int)((uint64_t)bytesPerSecond * 8 / d) : 0;
            }
            if (!usableFormat(format))
                return fail("unusable format");
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat)
                return fail("data before format");
            if (size == 0)
                return fail("empty data chunk");
            // Measured against the file and not against riffEnd, so a RIFF size that is too small
            // doesn't reject samples that are present.
            if (body + size > (uint64_t)fileSize)
                return fail("truncated data chunk");
            if (size < (uint32_t)format.blockAlign())
                return fail("empty data chunk");
            info->format = format;
            info->dataOffset = (long)body;
            info->dataLength = size;
            if (std::fseek(file, (long)body, SEEK_SET) != 0)
                return fail("cannot seek");
            return true;
        }
        // Chunks start on even offsets: a chunk of 5 bytes is followed by one pad byte that its
        // size doesn't count.
        at = body + size + (size & 1);
    }
    return fail(haveFormat ? "no data chunk" : "no format chunk");
}

bool loadWave(const char* path, WaveInfo* info, std::vector<uint8_t>* samples, std::string* error)
{
    FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) {
        if (error)
            *error = "cannot open";
        return false;
    }
    bool ok = readWaveHeader(f, info, error);
    if (ok) {
        samples->resize(info->dataLength);
        // On a short read samples has already been resized and info filled, so callers must go by
        // the answer.
        if (std::fread(samples->data(), 1, info->dataLength, f) != info->dataLength) {
            if (error)
                *error = "short read";
            ok = false;
        }
    }
    std::fclose(f);
    return ok;
}

// Writes to a temporary name and renames at the end, so an existing file at path stays whole until
// the new one is complete.
bool writeWave(const char* path, const AudioFormat& format, const void* samples, size_t bytes)
{
    if (bytes > 0x7FFFFFF0u)
        return false;
    uint8_t h[44];
    std::memcpy(h, "RIFF", 4);
    // 36 is the 44-byte header less the first 8 bytes. The pad byte counts here but not in the
    // data size: 1001 bytes give 1038 here and 1001 there.
    put32(h + 4, (uint32_t)(36 + bytes + (bytes & 1)));
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1);
    put16(h + 22, (uint16_t)format.channels);
    put32(h + 24, (uint32_t)format.samplesPerSecond);
    put32(h + 28, (uint32_t)format.bytesPerSecond());
    put16(h + 32, (uint16_t)format.blockAlign());
    put16(h + 34, (uint16_t)format.bitsPerSample);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, (uint32_t)bytes);
    std::string temp = std::string(path) + ".tmp";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(h, 1, 44, f) == 44 && std::fwrite(samples, 1, bytes, f) == bytes;
    if (ok && (bytes & 1))
        ok = std::fputc(0, f) != EOF;
    // fclose stands first so that the file is closed even after a failed write, and its answer
    // matters because buffered bytes may be written only then.
    ok = std::fclose(f) == 0 && ok;
    if (ok)
        ok = std::rename(temp.c_str(), path) == 0;
    if (!ok)
        std::remove(temp.c_str());
    return ok;
}

}  // namespace plat
