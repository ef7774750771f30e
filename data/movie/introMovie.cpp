// Writes the introduction movie of the data set: an island rising through the
// clouds into a dawn sky, with a swelling chord.  8-bit palette frames (the
// palette changes once, at dawn) and 16-bit mono sound in an AVI file, so the
// game's movie player gets everything it handles: palette frames, a frame
// rate, palette changes and sound.
//   qmintro_gen OUT.avi
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Builds a four-second AVI (60 frames at 15 per second) in memory and hands it to libavformat
// packet by packet. Each pass of the loop in main draws one picture of palette indices, picks the
// palette for that moment, and sends a video packet followed by the sound for the same fifteenth
// of a second. Drawing and palette agree only on index ranges, so a change to one range must be
// made in both. The container demands a fixed order: streams described, file opened, header,
// packets, trailer, close.
constexpr int W = 320, H = 240, FPS = 15, FRAMES = 60;
// Divides evenly by FPS: 22050 / 15 = 1470 samples per frame. A rate with a remainder would make
// the sound run shorter than the picture.
constexpr int RATE = 22050;

struct Rgb {
    double r, g, b;
};

Rgb mix(Rgb a, Rgb b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

// 0..127 sky from zenith to horizon, 128..191 cloud shades, 192..254 island
// rock and grass.  Night before dawn, warm after it.
void makePalette(uint32_t* pal, bool dawn)
{
    // Entries are 32-bit words with opaque alpha on top, then red, green and blue. The index
    // layout is the same for both palettes, so switching them recolours the scene without
    // redrawing it.
    Rgb zenith = dawn ? Rgb{40, 90, 190} : Rgb{8, 10, 40};
    Rgb horizon = dawn ? Rgb{250, 180, 120} : Rgb{40, 40, 90};
    for (int i = 0; i < 128; ++i) {
        Rgb c = mix(zenith, horizon, i / 127.0);
        pal[i] = 0xFF000000u | ((uint32_t)c.r << 16) | ((uint32_t)c.g << 8) | (uint32_t)c.b;
    }
    Rgb cloudDark = dawn ? Rgb{170, 140, 150} : Rgb{60, 60, 80};
    Rgb cloudLight = dawn ? Rgb{255, 245, 235} : Rgb{150, 150, 170};
    for (int i = 0; i < 64; ++i) {
        Rgb c = mix(cloudDark, cloudLight, i / 63.0);
        pal[128 + i] = 0xFF000000u | ((uint32_t)c.r << 16) | ((uint32_t)c.g << 8) | (uint32_t)c.b;
    }
    for (int i = 0; i < 32; ++i) {
        Rgb rock = mix(Rgb{60, 45, 35}, Rgb{150, 120, 95}, i / 31.0);
        Rgb grass = mix(Rgb{30, 90, 30}, Rgb{120, 200, 90}, i / 31.0);
        pal[192 + i] = 0xFF000000u | ((uint32_t)rock.r << 16) | ((uint32_t)rock.g << 8) | (uint32_t)rock.b;
        pal[224 + i] = 0xFF000000u | ((uint32_t)grass.r << 16) | ((uint32_t)grass.g << 8) | (uint32_t)grass.b;
    }
}

void drawFrame(uint8_t* px, int n)
{
    // Runs from 0 on the first frame to exactly 1 on the last, hence FRAMES - 1.
    double t = n / (double)(FRAMES - 1);
    for (int y = 0; y < H; ++y)
        memset(px + y * W, (int)(y * 127 / (H - 1)), W);
    // The island rises from below the clouds.
    double cy = H + 40 - t * 150.0;
    // cy is the line where grass meets rock; it climbs from row 280, below the picture, to row
    // 130.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Units are 70 columns and 30 rows. Grass fills the dome above cy, and the rock below
            // it narrows to a point at dy = 1 / 0.35, about 86 rows down.
            double dx = (x - W / 2) / 70.0, dy = (y - cy) / 30.0;
            if (dy < 0 && dx * dx + dy * dy * 0.3 < 1.0)
                px[y * W + x] = (uint8_t)(224 + std::min(30, (int)(-dy * 40)));  // 255 is forced white
            else if (dy >= 0 && std::fabs(dx) < 1.0 - dy * 0.35)
                px[y * W + x] = (uint8_t)(192 + std::min(31, (int)((1.0 - dy * 0.35 - std::fabs(dx)) * 40)));
        }
    // A bank of clouds drifting across the lower third.
    for (int y = H * 2 / 3; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // The two waves drift in opposite directions, so the outline changes shape instead of
            // just sliding. v stays within -10..10, which puts the cloud edge between rows 160 and
            // 180.
            double v = std::sin((x + n * 3) * 0.05) * 6 + std::sin((x - n * 2) * 0.13) * 4;
            if (y > H * 2 / 3 + 10 + v)
                px[y * W + x] = (uint8_t)(128 + std::min(63, (y - H * 2 / 3) * 63 / (H / 3)));
        }
}

bool check(int r, const char* what)
{
    // Only negative values are errors in libav; avformat_write_header, for one, may return a
    // positive value on success.
    if (r < 0) {
        char e[128];
        av_strerror(r, e, sizeof e);
        fprintf(stderr, "qmintro_gen: %s: %s\n", what, e);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: qmintro_gen OUT.avi\n");
        return 2;
    }
    AVFormatContext* fmt = nullptr;
    if (!check(avformat_alloc_output_context2(&fmt, nullptr, "avi", argv[1]), "output"))
        return 1;

    AVStream* vs = avformat_new_stream(fmt, nullptr);
    // Only a request: the muxer may choose another time base when the header is written, which is
    // why each packet is rescaled later.
    vs->time_base = AVRational{1, FPS};
    vs->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    vs->codecpar->codec_id = AV_CODEC_ID_RAWVIDEO;
    vs->codecpar->format = AV_PIX_FMT_PAL8;
    vs->codecpar->width = W;
    vs->codecpar->height = H;
    vs->codecpar->bits_per_coded_sample = 8;
    vs->avg_frame_rate = AVRational{FPS, 1};

    AVStream* as = avformat_new_stream(fmt, nullptr);
    as->time_base = AVRational{1, RATE};
    as->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
    as->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
    as->codecpar->sample_rate = RATE;
    av_channel_layout_default(&as->codecpar->ch_layout, 1);
    as->codecpar->bits_per_coded_sample = 16;
    as->codecpar->block_align = 2;
    as->codecpar->bit_rate = RATE * 16;

    if (!check(avio_open(&fmt->pb, argv[1], AVIO_FLAG_WRITE), "open"))
        return 1;
    if (!check(avformat_write_header(fmt, nullptr), "header"))
        return 1;

    std::vector<uint8_t> frame((size_t)W * H);
    uint32_t pal[256];
    const int samplesPerFrame = RATE / FPS;
    for (int n = 0; n < FRAMES; ++n) {
        drawFrame(frame.data(), n);
        // The dawn palette takes over at frame 30, two seconds in.
        makePalette(pal, n >= FRAMES / 2);
        AVPacket* pkt = av_packet_alloc();
        av_new_packet(pkt, W * H);
        memcpy(pkt->data, frame.data(), frame.size());
        // The palette travels as side data beside the pixels, since the packet's own data holds
        // just the indices.
        uint8_t* side = av_packet_new_side_data(pkt, AV_PKT_DATA_PALETTE, AVPALETTE_SIZE);
        memcpy(side, pal, AVPALETTE_SIZE);
        pkt->stream_index = vs->index;
        pkt->pts = pkt->dts = n;
        pkt->duration = 1;
        pkt->flags |= AV_PKT_FLAG_KEY;
        av_packet_rescale_ts(pkt, AVRational{1, FPS}, vs->time_base);
        // The call takes over the packet's contents, even on failure, so the free below releases
        // only the empty shell.
        if (!check(av_interleaved_write_frame(fmt, pkt), "video"))
            return 1;
        av_packet_free(&pkt);

        // A chord that swells with the dawn.
        AVPacket* apkt = av_packet_alloc();
        av_new_packet(apkt, samplesPerFrame * 2);
        for (int i = 0; i < samplesPerFrame; ++i) {
            // Time is counted from the start of the movie, not of the packet, so the sine waves
            // continue without a click from one packet to the next.
            double s = (double)(n * samplesPerFrame + i) / RATE;
            // Rises to 0.25 over two seconds, reaching full volume as the palette changes. The
            // three tones add up to at most 2.1, so v stays under 0.525 and the clamp below is
            // never reached.
            double env = std::min(1.0, s / 2.0) * 0.25;
            double v = env * (std::sin(2 * M_PI * 220 * s) + 0.6 * std::sin(2 * M_PI * 277.2 * s) +
                              0.5 * std::sin(2 * M_PI * 329.6 * s));
            int16_t q = (int16_t)std::lround(std::clamp(v, -1.0, 1.0) * 32000);
            // Low byte first, as PCM_S16LE requires whatever the byte order of the host.
            apkt->data[2 * i] = (uint8_t)(q & 0xFF);
            apkt->data[2 * i + 1] = (uint8_t)((q >> 8) & 0xFF);
        }
        apkt->stream_index = as->index;
        apkt->pts = apkt->dts = (int64_t)n * samplesPerFrame;
        apkt->duration = samplesPerFrame;
        av_packet_rescale_ts(apkt, AVRational{1, RATE}, as->time_base);
        if (!check(av_interleaved_write_frame(fmt, apkt), "audio"))
            return 1;
        av_packet_free(&apkt);
    }
    if (!check(av_write_trailer(fmt), "trailer"))
        return 1;
    // The trailer still writes through this handle, so it closes only now; freeing the context
    // would not close it.
    avio_closep(&fmt->pb);
    avformat_free_context(fmt);
    return 0;
}
