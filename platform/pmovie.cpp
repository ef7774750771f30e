/*
 * Plays 8-bit palette movies, decoding with FFmpeg and sending the sound to an SDL audio queue.
 * The caller drives it: after opening a movie and setting a buffer, it asks whether the current
 * frame is due, decodes, collects the changed rectangle and advances the frame number. Decoding
 * reads packets until one picture comes out, and sound packets met on the way are queued, so sound
 * moves forward only while pictures are decoded. Results come back through the Movie fields and a
 * pending flag, while decoder, device and clock state stay in the MovieImpl behind it.
 */
#include "platform/pmovie.h"
#include "platform/paudio.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/channel_layout.h>
}
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ptime.h"

namespace plat {

// Owns the FFmpeg objects and the audio device, which freeImpl releases; buffer belongs to the
// caller and is not freed.
struct MovieImpl {
    std::string path;
    AVFormatContext* fmt = nullptr;
    int video = -1, audio = -1;
    AVCodecContext* vdec = nullptr;
    AVCodecContext* adec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* picture = nullptr;
    AVFrame* sound = nullptr;
    uint8_t* buffer = nullptr;
    int pitch = 0, rows = 0;
    // Makes the first palette count as new even if it equals the bytes already in the Movie.
    bool havePalette = false;
    bool rectPending = false;
    // Set when the file gives no more packets; pictures still held in the decoder can follow.
    bool ended = false;
    // The clock of the playback: frame n is due n / rate seconds after it.
    bool clockRunning = false;
    uint32_t clockStart = 0;
    // The movie's own sound.
    bool soundWanted = false;
    // True while this movie holds its own start of the audio subsystem, which closeSound gives
    // back once.
    bool audioSubsystem = false;
    SDL_AudioDeviceID device = 0;
    std::vector<uint8_t> interleaved;
};

namespace {

// Shared by all movies and not cleared by a later success, so it means something only after a
// failed open.
std::string lastError;

void fail(const std::string& why) { lastError = why; }

std::string avError(int code)
{
    char text[128];
    av_strerror(code, text, sizeof text);
    return text;
}

// Returns null on failure; otherwise the caller owns the context and must free it.
AVCodecContext* openDecoder(AVStream* st)
{
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec)
        return nullptr;
    AVCodecContext* c = avcodec_alloc_context3(codec);
    if (!c)
        return nullptr;
    if (avcodec_parameters_to_context(c, st->codecpar) < 0 || avcodec_open2(c, codec, nullptr) < 0) {
        avcodec_free_context(&c);
        return nullptr;
    }
    return c;
}

void closeSound(MovieImpl* d)
{
    // The device is closed before its subsystem, and resetting both fields makes a repeated call
    // harmless.
    if (d->device) {
        SDL_CloseAudioDevice(d->device);
        d->device = 0;
    }
    if (d->audioSubsystem) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        d->audioSubsystem = false;
    }
}

SDL_AudioFormat sdlFormat(AVSampleFormat f)
{
    // Planar formats map to their packed kind because queueSound interleaves them: planar float
    // gives AUDIO_F32SYS. Formats without a match give 0, and the movie stays silent.
    switch (av_get_packed_sample_fmt(f)) {
    case AV_SAMPLE_FMT_U8: return AUDIO_U8;
    case AV_SAMPLE_FMT_S16: return AUDIO_S16SYS;
    case AV_SAMPLE_FMT_S32: return AUDIO_S32SYS;
    case AV_SAMPLE_FMT_FLT: return AUDIO_F32SYS;
    default: return 0;
    }
}

void openSound(MovieImpl* d)
{
    if (d->device || !d->adec)
        return;
    SDL_AudioFormat format = sdlFormat(d->adec->sample_fmt);
    int channels = d->adec->ch_layout.nb_channels;
    if (!format || channels < 1 || channels > 8 || d->adec->sample_rate <= 0)
        return;
    if (!SDL_WasInit(SDL_INIT_AUDIO) || !d->audioSubsystem) {
        if (startAudioSubsystem() != 0)
            return;
        d->audioSubsystem = true;
    }
    SDL_AudioSpec want{};
    want.freq = d->adec->sample_rate;
    want.format = format;
    want.channels = (Uint8)channels;
    want.samples = 1024;
    SDL_AudioSpec have{};
    // Allowing no changes (the last 0) makes SDL convert for the hardware, so samples can be
    // queued at the decoder's own rate and format.
    d->device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!d->device) {
        closeSound(d);
        return;
    }
    // SDL opens devices paused; without this the queue would never play.
    SDL_PauseAudioDevice(d->device, 0);
}

// Queues decoded samples, interleaving planar ones.
void queueSound(MovieImpl* d, const AVFrame* f)
{
    if (!d->device || !d->soundWanted)
        return;
    int channels = f->ch_layout.nb_channels;
    int bytes = av_get_bytes_per_sample((AVSampleFormat)f->format);
    if (channels <= 0 || bytes <= 0 || f->nb_samples <= 0)
        return;
    // For example, 1024 samples of 16-bit stereo are 1024 * 2 * 2 = 4096 bytes.
    size_t total = (size_t)f->nb_samples * (size_t)channels * (size_t)bytes;
    if (av_sample_fmt_is_planar((AVSampleFormat)f->format)) {
        d->interleaved.resize(total);
        // Each channel has its own plane. In 16-bit stereo, sample 3 of channel 1 goes from byte 6
        // of plane 1 to byte (3 * 2 + 1) * 2 = 14.
        for (int s = 0; s < f->nb_samples; ++s)
            for (int c = 0; c < channels; ++c)
                memcpy(&d->interleaved[((size_t)s * channels + c) * bytes], f->extended_data[c] + (size_t)s * bytes,
                       (size_t)bytes);
        SDL_QueueAudio(d->device, d->interleaved.data(), (Uint32)total);
    } else {
        SDL_QueueAudio(d->device, f->data[0], (Uint32)total);
    }
}

void drainSound(MovieImpl* d)
{
    // One packet can hold several frames, so this reads until the decoder has none left.
    while (avcodec_receive_frame(d->adec, d->sound) == 0) {
        queueSound(d, d->sound);
        av_frame_unref(d->sound);
    }
}

// Copies a decoded palette picture into the caller's buffer and takes its
// palette; answers false for a picture of another kind.
bool takePicture(Movie* m, const AVFrame* f)
{
    MovieImpl* d = m->impl;
    if (f->format != AV_PIX_FMT_PAL8 || !f->data[1])
        return false;
    // With no buffer set the pixels are skipped, but the palette and the pending rectangle are
    // still updated.
    if (d->buffer) {
        // Clips to the movie, the picture and the buffer: a 640x480 picture with pitch 320 and 200
        // rows copies 320 bytes on 200 lines. Source rows step by linesize, which may include
        // padding.
        int w = std::min(std::min(m->width, f->width), d->pitch);
        int h = std::min(std::min(m->height, f->height), d->rows);
        for (int y = 0; y < h; ++y)
            memcpy(d->buffer + (size_t)y * (size_t)d->pitch, f->data[0] + (size_t)y * (size_t)f->linesize[0],
                   (size_t)std::max(w, 0));
    }
    uint8_t pal[768];
    const uint32_t* argb = reinterpret_cast<const uint32_t*>(f->data[1]);
    for (int i = 0; i < 256; ++i) {
        // Entries are 32-bit ARGB numbers: 0xFF102030 becomes the bytes 10 20 30 and alpha is
        // dropped.
        pal[3 * i] = (uint8_t)(argb[i] >> 16);
        pal[3 * i + 1] = (uint8_t)(argb[i] >> 8);
        pal[3 * i + 2] = (uint8_t)argb[i];
    }
    // Signals only real changes. The flag is raised here but not lowered, so clearing it is left
    // to the caller.
    if (!d->havePalette || memcmp(pal, m->palette, sizeof pal) != 0) {
        memcpy(m->palette, pal, sizeof pal);
        m->newPalette = 1;
        d->havePalette = true;
    }
    d->rectPending = true;
    return true;
}

// Reads on until the video decoder gives a picture; sound met on the way is
// decoded and queued.
bool nextPicture(Movie* m)
{
    MovieImpl* d = m->impl;
    // The bound keeps a long run of packets that give no picture from holding the caller forever.
    for (int guard = 0; guard < 100000; ++guard) {
        int r = avcodec_receive_frame(d->vdec, d->picture);
        if (r == 0) {
            bool ok = takePicture(m, d->picture);
            av_frame_unref(d->picture);
            return ok;
        }
        // EAGAIN means the decoder wants more input; another code, or EAGAIN after the end of the
        // file, means no picture will come.
        if (r != AVERROR(EAGAIN) || d->ended)
            return false;
        r = av_read_frame(d->fmt, d->packet);
        if (r < 0) {
            d->ended = true;
            // A null packet starts draining, so pictures the decoder still holds come out in this
            // and later calls.
            avcodec_send_packet(d->vdec, nullptr);
            continue;
        }
        if (d->packet->stream_index == d->video) {
            // The decoder has just answered EAGAIN, so it has room for this packet.
            avcodec_send_packet(d->vdec, d->packet);
        } else if (d->packet->stream_index == d->audio && d->adec) {
            if (avcodec_send_packet(d->adec, d->packet) == 0)
                drainSound(d);
        }
        av_packet_unref(d->packet);
    }
    return false;
}

void freeImpl(MovieImpl* d)
{
    // The release calls below accept null pointers, so a movie that was only partly opened can be
    // passed too.
    closeSound(d);
    av_frame_free(&d->picture);
    av_frame_free(&d->sound);
    av_packet_free(&d->packet);
    avcodec_free_context(&d->vdec);
    avcodec_free_context(&d->adec);
    avformat_close_input(&d->fmt);
    delete d;
}

// Counts the video packets of a file whose header gives no frame count.
int countFrames(const char* path, int videoIndex)
{
    // A second context is used so that counting does not move the read position of the movie being
    // opened.
    AVFormatContext* f = nullptr;
    if (avformat_open_input(&f, path, nullptr, nullptr) < 0)
        return 0;
    int n = 0;
    AVPacket* p = av_packet_alloc();
    if (avformat_find_stream_info(f, nullptr) >= 0 && p)
        while (av_read_frame(f, p) >= 0) {
            if (p->stream_index == videoIndex)
                ++n;
            av_packet_unref(p);
        }
    av_packet_free(&p);
    avformat_close_input(&f);
    return n;
}

}  // namespace

void initMovies() { av_log_set_level(AV_LOG_ERROR); }

// The pointer refers to the shared text, so copy it before another call can fail.
const char* movieError() { return lastError.c_str(); }

Movie* openMovie(const char* path)
{
    if (!path || !*path) {
        fail("no file name");
        return nullptr;
    }
    MovieImpl* d = new MovieImpl;
    d->path = path;
    int r = avformat_open_input(&d->fmt, path, nullptr, nullptr);
    if (r < 0) {
        fail(avError(r));
        d->fmt = nullptr;
        freeImpl(d);
        return nullptr;
    }
    if ((r = avformat_find_stream_info(d->fmt, nullptr)) < 0) {
        fail(avError(r));
        freeImpl(d);
        return nullptr;
    }
    d->video = av_find_best_stream(d->fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (d->video < 0 || !(d->vdec = openDecoder(d->fmt->streams[d->video]))) {
        fail("no video that can be decoded");
        freeImpl(d);
        return nullptr;
    }
    AVStream* vs = d->fmt->streams[d->video];
    // The copying code handles one byte per pixel only; takePicture checks the format again for
    // each picture.
    if (d->vdec->pix_fmt != AV_PIX_FMT_PAL8 || d->vdec->width <= 0 || d->vdec->height <= 0 ||
        d->vdec->width > 4096 || d->vdec->height > 4096) {
        fail("not a palette movie of a size the player shows");
        freeImpl(d);
        return nullptr;
    }
    d->audio = av_find_best_stream(d->fmt, AVMEDIA_TYPE_AUDIO, -1, d->video, nullptr, 0);
    // A failure here is not an error: adec stays null and the movie plays without sound.
    if (d->audio >= 0)
        d->adec = openDecoder(d->fmt->streams[d->audio]);
    d->packet = av_packet_alloc();
    d->picture = av_frame_alloc();
    d->sound = av_frame_alloc();
    if (!d->packet || !d->picture || !d->sound) {
        fail("out of memory");
        freeImpl(d);
        return nullptr;
    }
    // From here on the Movie owns d, so a failure goes through closeMovie instead of freeImpl.
    Movie* m = new Movie;
    m->impl = d;
    m->width = d->vdec->width;
    m->height = d->vdec->height;
    AVRational rate = av_guess_frame_rate(d->fmt, vs, nullptr);
    // 30000/1001 gives about 29.97; a missing rate, or one of 1000 and more, falls back to 15.
    m->frameRate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 15.0;
    if (!(m->frameRate > 0 && m->frameRate < 1000))
        m->frameRate = 15.0;
    // Without a usable count in the header, the whole file is read once to count its video
    // packets.
    m->frames = vs->nb_frames > 0 && vs->nb_frames < INT32_MAX ? (int32_t)vs->nb_frames : countFrames(path, d->video);
    if (m->frames <= 0) {
        fail("a movie without frames");
        closeMovie(m);
        return nullptr;
    }
    return m;
}

void closeMovie(Movie* m)
{
    if (!m)
        return;
    freeImpl(m->impl);
    delete m;
}

void setMovieBuffer(Movie* m, uint8_t* buffer, int pitch, int rows)
{
    if (!m)
        return;
    // Only the pointer is kept, so the memory must outlive decoding or be replaced first; null
    // stops the copying.
    m->impl->buffer = buffer;
    m->impl->pitch = pitch;
    m->impl->rows = rows;
}

void setMovieSound(Movie* m, int on)
{
    if (!m)
        return;
    MovieImpl* d = m->impl;
    d->soundWanted = on != 0;
    if (on) {
        openSound(d);
    } else if (d->device) {
        // The device stays open, so switching the sound on again reuses it, but what was queued is
        // dropped.
        SDL_ClearQueuedAudio(d->device);
    }
}

void goToMovieFrame(Movie* m, int frame)
{
    // Only rewinding is supported; other frame numbers are ignored.
    if (!m || frame != 0)
        return;
    MovieImpl* d = m->impl;
    av_seek_frame(d->fmt, d->video, 0, AVSEEK_FLAG_BACKWARD);
    // Flushing discards frames from the old position and also lifts the drained state, without
    // which a finished movie could not decode again.
    avcodec_flush_buffers(d->vdec);
    if (d->adec)
        avcodec_flush_buffers(d->adec);
    if (d->device)
        SDL_ClearQueuedAudio(d->device);
    d->ended = false;
    d->clockRunning = false;
    d->rectPending = false;
    m->frame = 0;
}

int movieWait(Movie* m)
{
    if (!m)
        return 0;
    MovieImpl* d = m->impl;
    uint32_t now = tickMs();
    // The first call after opening or rewinding starts the clock, so frame 0 is due at once.
    if (!d->clockRunning) {
        d->clockRunning = true;
        d->clockStart = now;
    }
    double due = (double)m->frame * 1000.0 / m->frameRate;
    // Answers 1 while the frame is early: at 15 frames a second, frame 3 is due at 200 ms.
    // Unsigned subtraction survives the counter's wrap, as 0x10 - 0xFFFFFFF0 gives 32.
    return (double)(uint32_t)(now - d->clockStart) >= due ? 0 : 1;
}

double movieSecondsToWait(Movie* m)
{
    if (!m || !m->impl->clockRunning || !(m->frameRate > 0))
        return 0;
    MovieImpl* d = m->impl;
    double due = (double)m->frame * 1000.0 / m->frameRate;
    // With frame 3 due at 200 ms and 150 ms elapsed, 50 ms are left and the answer is 0.05.
    double left = due - (double)(uint32_t)(tickMs() - d->clockStart);
    return left > 0 ? left / 1000.0 : 0;
}

void decodeMovieFrame(Movie* m)
{
    if (!m)
        return;
    // The result is dropped; a caller learns of a new picture from nextMovieRect.
    nextPicture(m);
}

int nextMovieRect(Movie* m)
{
    if (!m || !m->impl->rectPending)
        return 0;
    // Each decoded picture is reported once, as the full movie area; asking again gives 0 until
    // the next one.
    m->impl->rectPending = false;
    m->rectX = 0;
    m->rectY = 0;
    m->rectW = m->width;
    m->rectH = m->height;
    return 1;
}

void advanceMovie(Movie* m)
{
    // Stops on the last frame: with 10 frames the number stays at 9.
    if (m && m->frame + 1 < m->frames)
        ++m->frame;
}

}  // namespace plat
