// Streaming refills of the music ring, and the director's song changes.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <algorithm>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "display/music.h"
#include "display/sound.h"
#include "net/state.h"
#include "platform/paudio.h"
#include "shell/BaseFile.h"
#include "shell/FullTime.h"
#include "shell/options.h"
#include "shell/trace.h"
#include "tests/shell/fileTestUtil.h"
#include "tests/support/fakeClock.h"
#include "world/worldTick.h"

namespace {

uint8_t songByte(size_t i) { return (uint8_t)(1 + (i * 7) % 251); }

void writeSong(const std::string& path, size_t bytes, int rate = 22050)
{
    std::vector<uint8_t> s(bytes);
    for (size_t i = 0; i < bytes; ++i)
        s[i] = songByte(i);
    plat::writeWave(path.c_str(), plat::AudioFormat{1, rate, 8}, s.data(), s.size());
}

// The second channel is never touched by the music thread: the refill runs
// on it by hand, and the mixer reads its ring back without a device.
struct RingTest : ::testing::Test {
    TestDir dir;
    MusicChannel& c = musicChannels[1];

    void open(size_t bytes, bool loop)
    {
        std::string path = dir / "s.mus";
        writeSong(path, bytes);
        c.file = std::fopen(path.c_str(), "rb");
        plat::WaveInfo info;
        ASSERT_TRUE(plat::readWaveHeader(c.file, &info, nullptr));
        c.format = info.format;
        c.dataOffset = (int32_t)info.dataOffset;
        c.dataLength = (int32_t)info.dataLength;
        c.buffer = plat::createBuffer(c.format, nullptr, MUSIC_BUFFER_BYTES);
        c.bufferSize = MUSIC_BUFFER_BYTES;
        c.bytesRead = 0;
        c.writePosition = 0;
        c.flags = loop ? 3 : 1;
    }
    void TearDown() override
    {
        if (c.file)
            std::fclose(c.file);
        c.file = nullptr;
        plat::closeAudio();
        c.buffer = nullptr;
        c.flags = 0;
    }
    // The ring's bytes from pos on (moves the play position past them).
    std::vector<uint8_t> ring(size_t pos, int count)
    {
        plat::setBufferPosition(c.buffer, pos);
        plat::setBufferVolume(c.buffer, 0);
        std::vector<int16_t> out((size_t)count * 2);
        plat::mixAudio(out.data(), count);
        std::vector<uint8_t> bytes;
        for (int i = 0; i < count; ++i)
            bytes.push_back((uint8_t)(out[2 * (size_t)i] / 256 + 128));
        return bytes;
    }
};

}  // namespace

TEST_F(RingTest, ALoopingShortSongFillsTheWholeRing)
{
    open(1000, true);
    fillBuffer(c);
    ASSERT_NE(c.buffer, nullptr);
    EXPECT_TRUE(plat::isBufferPlaying(c.buffer));
    EXPECT_EQ(c.writePosition, 0);
    EXPECT_EQ(ring(998, 4), (std::vector<uint8_t>{songByte(998), songByte(999), songByte(0), songByte(1)}));
    EXPECT_EQ(ring(175999, 1), (std::vector<uint8_t>{songByte(999)}));
}

TEST_F(RingTest, RefillsFollowThePlayPositionAcrossTheWrap)
{
    open(400000, true);
    fillBuffer(c);
    EXPECT_EQ(c.bytesRead, MUSIC_BUFFER_BYTES);
    plat::setBufferPosition(c.buffer, 1000);
    fillBuffer(c);
    EXPECT_EQ(c.writePosition, 1000);
    EXPECT_EQ(c.bytesRead, MUSIC_BUFFER_BYTES + 1000);
    plat::setBufferPosition(c.buffer, 500);  // the refill wraps: 1000..end, then 0..500
    fillBuffer(c);
    EXPECT_EQ(c.writePosition, 500);
    EXPECT_EQ(c.bytesRead, MUSIC_BUFFER_BYTES + 1000 + (MUSIC_BUFFER_BYTES - 500));
    EXPECT_EQ(ring(999, 2), (std::vector<uint8_t>{songByte(176999), songByte(177000)}));
    EXPECT_EQ(ring(0, 1), (std::vector<uint8_t>{songByte(176000 + 1000 + 175000)}));
}

// A song that ends inside a refill plays to its last byte: the ring holds
// silence after it, and the channel closes once the play position has
// passed the end.
TEST_F(RingTest, ASongEndingInsideARefillPlaysToItsEndThenCloses)
{
    open(200000, false);
    fillBuffer(c);
    ASSERT_NE(c.buffer, nullptr);
    EXPECT_EQ(c.flags, 1);
    plat::setBufferPosition(c.buffer, 30000);  // 24000 bytes of song left
    fillBuffer(c);
    ASSERT_NE(c.buffer, nullptr) << "the last 24000 bytes are still to play";
    EXPECT_EQ(c.flags, 1);
    EXPECT_EQ(ring(23999, 2), (std::vector<uint8_t>{songByte(199999), 128}));
    plat::setBufferPosition(c.buffer, 20000);  // 176000 - 30000 + 20000 played: 4000 still to go
    fillBuffer(c);
    ASSERT_NE(c.buffer, nullptr);
    plat::setBufferPosition(c.buffer, 24000);  // the song's last byte has played
    fillBuffer(c);
    EXPECT_EQ(c.flags, 0);
    EXPECT_EQ(c.buffer, nullptr);
    EXPECT_EQ(c.file, nullptr);
    EXPECT_EQ(plat::liveBufferCount(), 0);
}

// A song shorter than the ring plays once, followed by silence.
TEST_F(RingTest, ASongShorterThanTheRingPlays)
{
    open(1000, false);
    fillBuffer(c);
    ASSERT_NE(c.buffer, nullptr);
    EXPECT_TRUE(plat::isBufferPlaying(c.buffer));
    EXPECT_EQ(ring(998, 3), (std::vector<uint8_t>{songByte(998), songByte(999), 128}));
    plat::setBufferPosition(c.buffer, 500);
    fillBuffer(c);
    EXPECT_NE(c.buffer, nullptr);
    plat::setBufferPosition(c.buffer, 1000);
    fillBuffer(c);
    EXPECT_EQ(c.buffer, nullptr);
    EXPECT_EQ(c.flags, 0);
}

// ---- the director -------------------------------------------------------------

namespace {

struct DirectorTest : ::testing::Test {
    FakeClock clock{500.0};  // outlives the music thread, which SetUp starts and TearDown ends
    TestDir dir;
    FILE* log = nullptr;
    FILE* oldStream = nullptr;

    void SetUp() override
    {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        dir.mkdirs("mus");
        setBasePath1(dir.path.c_str());
        std::free(musicDir);
        musicDir = strdup("mus");
        music = 1;
        sound = 1;
        battleResult = 0;
        inBattleMode = inMetamapMode = 0;
        log = std::tmpfile();
        oldStream = traceStream;
        traceStream = log;
        ASSERT_EQ(initSound(3), 1);
        ASSERT_EQ(musicThreadStarted(), 1);
    }
    void TearDown() override
    {
        resetSoundForTest();
        traceStream = oldStream;
        std::fclose(log);
        std::free(musicDir);
        musicDir = nullptr;
        sound = 0;
        battleResult = 0;
        setBasePath1("");
    }
    // Songs at 8000 samples a second: 8000 bytes a second.
    void song(const char* name, int seconds) { writeSong(dir / (std::string("mus/") + name), (size_t)seconds * 8000, 8000); }
    bool playing()
    {
        std::lock_guard<std::recursive_mutex> guard(musicChannels[0].lock);
        return (musicChannels[0].flags & MUSIC_PLAYING) != 0;
    }
};

}  // namespace

TEST_F(DirectorTest, SongLengthSchedulesTheNextChange)
{
    song("wind22.mus", 10);
    song("rain22.mus", 40);
    song("ser22.mus", 10);
    playSong("wind22.mus");
    EXPECT_STREQ(currentMusicName(), "wind22.mus");
    EXPECT_TRUE(playing());
    EXPECT_NEAR(getSongLength(), 10.0, 1e-9);
    EXPECT_DOUBLE_EQ(nextSongChange, 500.0 + 180.0) << "a song of 30 s or less changes after three minutes";
    clock.advance(60);
    playSong("rain22.mus");
    EXPECT_STREQ(currentMusicName(), "rain22.mus");
    EXPECT_DOUBLE_EQ(nextSongChange, 560.0 + 40.0);
    EXPECT_TRUE(playing());

    // The director changes the song when the time comes, not before.
    clock.advance(39.9);
    updateMusic();
    EXPECT_STREQ(currentMusicName(), "rain22.mus");
    clock.advance(0.1);
    updateMusic();
    EXPECT_STREQ(currentMusicName(), "ser22.mus");
    EXPECT_DOUBLE_EQ(nextSongChange, 600.0 + 180.0);
}

TEST_F(DirectorTest, LockOutsHoldBackAllButAnticipation)
{
    song("defeat.mus", 40);
    song("fanfare.mus", 35);
    song("wind22.mus", 5);
    song("anticipation.mus", 5);
    playSong("defeat.mus");
    EXPECT_DOUBLE_EQ(defeatLockoutEnd, 500.0 + 40.0);
    EXPECT_EQ(musicChannels[0].flags, MUSIC_PLAYING) << "the defeat song does not loop";
    clock.advance(39.9);
    playSong("wind22.mus");
    EXPECT_STREQ(currentMusicName(), "defeat.mus");
    clock.advance(0.1);
    playSong("wind22.mus");
    EXPECT_STREQ(currentMusicName(), "wind22.mus") << "the lock-out ends with the song";

    playSong("defeat.mus");
    playSong("anticipation.mus");
    EXPECT_STREQ(currentMusicName(), "anticipation.mus");
    playSong("fanfare.mus");
    EXPECT_STREQ(currentMusicName(), "anticipation.mus") << "no victory, no fanfare";
    battleResult = 1;
    playSong("fanfare.mus");
    EXPECT_STREQ(currentMusicName(), "fanfare.mus");
    EXPECT_DOUBLE_EQ(fanfareLockoutEnd, 540.0 + 35.0);
    clock.advance(34.9);
    playSong("wind22.mus");
    EXPECT_STREQ(currentMusicName(), "fanfare.mus");
    clock.advance(0.1);
    playSong("wind22.mus");
    EXPECT_STREQ(currentMusicName(), "wind22.mus");
}

TEST_F(DirectorTest, AMissingSongFallsBackToTheDemoSong)
{
    song("demo.mus", 3);
    playSong("rain22.mus");
    EXPECT_STREQ(currentMusicName(), "demo.mus");
    EXPECT_TRUE(playing());
    std::fflush(log);
    std::rewind(log);
    char buf[4096] = {};
    std::fread(buf, 1, sizeof buf - 1, log);
    EXPECT_NE(std::strstr(buf, "Missing music: \"rain22.mus\""), nullptr);
}

TEST_F(DirectorTest, AMissingDemoSongPlaysNothing)
{
    playSong("rain22.mus");
    EXPECT_FALSE(playing());
    EXPECT_EQ(musicChannels[0].buffer, nullptr);
}

TEST_F(DirectorTest, TheThreadStreamsAndStopsWithSound)
{
    song("ser22.mus", 20);
    playSong("ser22.mus");
    // The thread's first refill starts the ring within half a second (allowing for a busy machine).
    for (int i = 0; i < 200; ++i) {
        {
            std::lock_guard<std::recursive_mutex> guard(musicChannels[0].lock);
            if (musicChannels[0].buffer && plat::isBufferPlaying(musicChannels[0].buffer))
                break;
        }
        sleepMs(50);
    }
    {
        std::lock_guard<std::recursive_mutex> guard(musicChannels[0].lock);
        ASSERT_NE(musicChannels[0].buffer, nullptr);
        EXPECT_TRUE(plat::isBufferPlaying(musicChannels[0].buffer));
        EXPECT_GT(musicChannels[0].bytesRead, 0);
    }
    setMusicVolume(-1200);
    EXPECT_EQ(plat::bufferVolume(musicChannels[0].buffer), -1200);
    shutdownSound();
    EXPECT_EQ(musicThreadStarted(), 0);
    EXPECT_EQ(musicChannels[0].buffer, nullptr);
    EXPECT_EQ(musicChannels[0].file, nullptr);
}

// Through SDL's disk audio driver: a song shorter than the music ring (like
// the victory song) plays to its end, and every one of its samples reaches
// the output.
TEST(MusicDiskOutput, AShortSongPlaysToItsEndThroughTheDevice)
{
    TestDir dir;
    dir.mkdirs("mus");
    // Half a second of 16-bit stereo at the mixing rate, each frame its own.
    const int frames = plat::MIX_RATE / 2;
    std::vector<int16_t> samples((size_t)frames * 2);
    for (int i = 0; i < frames; ++i) {
        samples[2 * (size_t)i] = (int16_t)((i * 37) % 20000 - 10000);
        samples[2 * (size_t)i + 1] = (int16_t)(9000 - (i * 53) % 18000);
    }
    ASSERT_LT(samples.size() * 2, (size_t)MUSIC_BUFFER_BYTES);
    ASSERT_TRUE(plat::writeWave((dir / "mus/fanfare.mus").c_str(), plat::AudioFormat{2, plat::MIX_RATE, 16}, samples.data(),
                                samples.size() * 2));

    resetSoundForTest();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    std::string out = dir / "out.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
    setBasePath1(dir.path.c_str());
    std::free(musicDir);
    musicDir = strdup("mus");
    music = 1;
    sound = 1;
    battleResult = 1;
    FILE* log = std::tmpfile();
    FILE* oldStream = traceStream;
    traceStream = log;
    bool started = initSound(3) == 1;
    if (started) {
        playSong("fanfare.mus");
        // Bounded wait for the channel to close at the song's end.
        for (int i = 0; i < 400; ++i) {
            {
                std::lock_guard<std::recursive_mutex> guard(musicChannels[0].lock);
                if (i > 0 && !(musicChannels[0].flags & MUSIC_PLAYING))
                    break;
            }
            sleepMs(25);
        }
    }
    bool stillPlaying;
    {
        std::lock_guard<std::recursive_mutex> guard(musicChannels[0].lock);
        stillPlaying = (musicChannels[0].flags & MUSIC_PLAYING) != 0;
    }
    resetSoundForTest();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("SDL_DISKAUDIOFILE");
    traceStream = oldStream;
    std::fclose(log);
    std::free(musicDir);
    musicDir = nullptr;
    sound = 0;
    battleResult = 0;
    setBasePath1("");

    ASSERT_TRUE(started);
    EXPECT_FALSE(stillPlaying);
    std::vector<uint8_t> written;
    if (FILE* f = std::fopen(out.c_str(), "rb")) {
        uint8_t buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            written.insert(written.end(), buf, buf + n);
        std::fclose(f);
    }
    const uint8_t* song = reinterpret_cast<const uint8_t*>(samples.data());
    auto at = std::search(written.begin(), written.end(), song, song + samples.size() * 2);
    EXPECT_NE(at, written.end()) << "the song's " << samples.size() * 2 << " bytes in " << written.size()
                                 << " bytes of output";
}
