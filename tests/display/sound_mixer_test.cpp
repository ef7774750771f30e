// The mixer's arithmetic on buffers, without a device, and the WAVE reader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/paudio.h"
#include "tests/shell/fileTestUtil.h"

using namespace plat;

namespace {

struct MixerTest : ::testing::Test {
    void TearDown() override { closeAudio(); }
    std::vector<int16_t> mix(int frames)
    {
        std::vector<int16_t> out((size_t)frames * 2, 12345);
        mixAudio(out.data(), frames);
        return out;
    }
};

AudioBuffer* mono16(std::vector<int16_t> samples, int rate = MIX_RATE)
{
    AudioFormat f{1, rate, 16};
    std::vector<uint8_t> bytes;
    for (int16_t s : samples) {
        bytes.push_back((uint8_t)((uint16_t)s & 0xFF));
        bytes.push_back((uint8_t)((uint16_t)s >> 8));
    }
    return createBuffer(f, bytes.data(), bytes.size());
}

}  // namespace

TEST_F(MixerTest, VolumeAndPanGains)
{
    EXPECT_DOUBLE_EQ(gainOfVolume(0), 1.0);
    EXPECT_DOUBLE_EQ(gainOfVolume(-10000), 0.0);
    EXPECT_NEAR(gainOfVolume(-600), 0.501, 0.001);  // 6 dB down halves the amplitude
    double l, r;
    panGains(0, 10000, &l, &r);
    EXPECT_DOUBLE_EQ(r, 1.0);
    EXPECT_DOUBLE_EQ(l, 0.0);
    panGains(-300, -2000, &l, &r);
    EXPECT_NEAR(l, gainOfVolume(-300), 1e-12);
    EXPECT_NEAR(r, gainOfVolume(-2300), 1e-12);
}

TEST_F(MixerTest, SumsPlayingBuffersAndClamps)
{
    AudioBuffer* a = mono16(std::vector<int16_t>(100, 20000));
    AudioBuffer* b = mono16(std::vector<int16_t>(100, 20000));
    auto out = mix(4);
    EXPECT_EQ(out[0], 0) << "nothing plays yet";
    playBuffer(a, false);
    out = mix(4);
    EXPECT_EQ(out[0], 20000);
    EXPECT_EQ(out[1], 20000);
    playBuffer(b, false);
    out = mix(4);
    EXPECT_EQ(out[0], 32767);
    setBufferPan(b, 10000);  // b only on the right
    setBufferVolume(a, -10000);
    out = mix(1);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 20000);
    EXPECT_FALSE(setBufferVolume(a, 1));
    EXPECT_FALSE(setBufferPan(a, 10001));
    EXPECT_EQ(bufferVolume(a), -10000);
}

TEST_F(MixerTest, EightBitSamplesAreCentred)
{
    AudioFormat f{1, MIX_RATE, 8};
    uint8_t s[4] = {128, 255, 0, 128};
    AudioBuffer* b = createBuffer(f, s, 4);
    playBuffer(b, false);
    auto out = mix(3);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[2], 127 * 256);
    EXPECT_EQ(out[4], -128 * 256);
}

TEST_F(MixerTest, EndStopsAndRewindsLoopWraps)
{
    AudioBuffer* once = mono16({1, 2, 3});
    AudioBuffer* loop = mono16({100, 200, 300});
    playBuffer(once, false);
    playBuffer(loop, true);
    auto out = mix(5);
    std::vector<int16_t> left;
    for (int i = 0; i < 5; ++i)
        left.push_back(out[2 * (size_t)i]);
    EXPECT_EQ(left, (std::vector<int16_t>{101, 202, 303, 100, 200}));
    EXPECT_FALSE(isBufferPlaying(once));
    EXPECT_EQ(bufferPosition(once), 0u);
    EXPECT_TRUE(isBufferPlaying(loop));
    EXPECT_EQ(bufferPosition(loop), 4u);  // frame 2, two bytes a frame
}

TEST_F(MixerTest, DuplicatesShareSamplesNotPosition)
{
    AudioBuffer* a = mono16({10, 20, 30, 40});
    setBufferVolume(a, -500);
    AudioBuffer* d = duplicateBuffer(a);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(bufferVolume(d), -500);
    EXPECT_EQ(liveBufferCount(), 2);
    playBuffer(a, false);
    setBufferVolume(a, 0);
    mix(2);
    EXPECT_EQ(bufferPosition(a), 4u);
    EXPECT_EQ(bufferPosition(d), 0u);
    int16_t v = 1000;
    uint8_t le[2] = {(uint8_t)(v & 0xFF), (uint8_t)(v >> 8)};
    ASSERT_TRUE(writeBuffer(a, 6, le, 2));  // the last frame, seen by both
    stopBuffer(a);
    playBuffer(d, false);
    setBufferVolume(d, 0);
    setBufferPosition(d, 6);
    auto out = mix(1);
    EXPECT_EQ(out[0], 1000);
    releaseBuffer(a);
    EXPECT_EQ(liveBufferCount(), 1);
    EXPECT_FALSE(writeBuffer(d, 8, le, 2));
}

TEST_F(MixerTest, LowerRatesAdvanceSlower)
{
    AudioBuffer* b = mono16({1, 2, 3, 4}, MIX_RATE / 2);
    playBuffer(b, false);
    auto out = mix(4);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[2], 1);
    EXPECT_EQ(out[4], 2);
    EXPECT_EQ(bufferPosition(b), 4u);
}

TEST_F(MixerTest, WriteWrapsAtTheEnd)
{
    AudioFormat f{1, MIX_RATE, 8};
    AudioBuffer* b = createBuffer(f, nullptr, 8);
    uint8_t data[4] = {1, 2, 3, 4};
    ASSERT_TRUE(writeBuffer(b, 6, data, 4));
    playBuffer(b, true);
    setBufferVolume(b, 0);
    auto out = mix(8);
    EXPECT_EQ(out[0], (3 - 128) * 256);
    EXPECT_EQ(out[2], (4 - 128) * 256);
    EXPECT_EQ(out[4], 0);
    EXPECT_EQ(out[12], (1 - 128) * 256);
}

// ---- WAVE files -------------------------------------------------------------

namespace {

std::string le32s(uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[(size_t)i] = (char)(v >> (8 * i));
    return s;
}
std::string le16s(uint16_t v) { return std::string{(char)(v & 0xFF), (char)(v >> 8)}; }

std::string fmtChunk(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, uint32_t size = 16)
{
    std::string body = le16s(tag) + le16s(channels) + le32s(rate) + le32s(rate * channels * bits / 8) +
                       le16s((uint16_t)(channels * bits / 8)) + le16s(bits);
    body.resize(size, '\0');
    return "fmt " + le32s(size) + body;
}

std::string riff(const std::string& chunks) { return "RIFF" + le32s((uint32_t)(4 + chunks.size())) + "WAVE" + chunks; }

bool readBytes(const TestDir& dir, const std::string& bytes, WaveInfo* info, std::string* why)
{
    std::string path = dir / "t.wav";
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    std::vector<uint8_t> samples;
    return loadWave(path.c_str(), info, &samples, why);
}

}  // namespace

TEST(WaveReader, WrittenFileReadsBack)
{
    TestDir dir;
    AudioFormat f{2, 11025, 16};
    std::vector<uint8_t> data(400);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = (uint8_t)i;
    std::string path = dir / "w.wav";
    ASSERT_TRUE(writeWave(path.c_str(), f, data.data(), data.size()));
    WaveInfo info;
    std::vector<uint8_t> back;
    std::string why;
    ASSERT_TRUE(loadWave(path.c_str(), &info, &back, &why)) << why;
    EXPECT_EQ(info.format.channels, 2);
    EXPECT_EQ(info.format.samplesPerSecond, 11025);
    EXPECT_EQ(info.format.bitsPerSample, 16);
    EXPECT_EQ(info.dataOffset, 44);
    EXPECT_EQ(back, data);
}

TEST(WaveReader, OddChunksAreSkippedAndShortFormatsComputeBits)
{
    TestDir dir;
    WaveInfo info;
    std::string why;
    // A 14-byte PCM format: the bits come from bytes per second.
    std::string fmt14 = "fmt " + le32s(14) + le16s(1) + le16s(2) + le32s(8000) + le32s(32000) + le16s(4);
    std::string bytes = riff("LIST" + le32s(3) + "abc" + std::string(1, '\0') + fmt14 + "data" + le32s(8) +
                             std::string(8, '\x10'));
    ASSERT_TRUE(readBytes(dir, bytes, &info, &why)) << why;
    EXPECT_EQ(info.format.bitsPerSample, 16);
    EXPECT_EQ(info.dataLength, 8u);
}

TEST(WaveReader, DamagedFilesAreRefused)
{
    TestDir dir;
    std::string pcm = fmtChunk(1, 1, 22050, 8);
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"not riff", "RIFX" + le32s(4) + "WAVE"},
        {"not wave", "RIFF" + le32s(4) + "AVI "},
        {"no format", riff("data" + le32s(2) + "ab")},
        {"not pcm", riff(fmtChunk(2, 1, 22050, 4) + "data" + le32s(2) + "ab")},
        {"three channels", riff(fmtChunk(1, 3, 22050, 8) + "data" + le32s(3) + "abc")},
        {"twelve bits", riff(fmtChunk(1, 1, 22050, 12) + "data" + le32s(2) + "ab")},
        {"zero rate", riff(fmtChunk(1, 1, 0, 8) + "data" + le32s(2) + "ab")},
        {"short format", riff("fmt " + le32s(8) + std::string(8, '\1') + "data" + le32s(2) + "ab")},
        {"empty data", riff(pcm + "data" + le32s(0))},
        {"truncated data", riff(pcm + "data" + le32s(1000) + "abc")},
        {"no data", riff(pcm)},
        {"huge chunk", riff(pcm + "junk" + le32s(0xFFFFFFF0u))},
    };
    for (const auto& c : cases) {
        WaveInfo info;
        std::string why;
        EXPECT_FALSE(readBytes(dir, c.bytes, &info, &why)) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
    }
}
