// The sound list: loading, duplicates, limits, positions and the mute.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/VeltType.h"
#include "display/Renderer.h"
#include "display/music.h"
#include "display/sound.h"
#include "platform/paudio.h"
#include "screens/ubergump.h"
#include "shell/BaseFile.h"
#include "shell/options.h"
#include "shell/trace.h"
#include "tests/shell/fileTestUtil.h"

namespace {

// Collects the report text of assertions, so a test can check that one was raised, or that none
// was.
std::string assertLog;
void captureAssert(const char*, const char*, const char* report) { assertLog += report; }

// A clip of `seconds` of 8-bit mono at 22050 Hz.
void writeClip(const std::string& path, double seconds = 10.0)
{
    std::vector<uint8_t> s((size_t)(22050 * seconds), 128);
    // A square wave, 20 samples at 88 and then 20 at 168, swinging 40 either way around the silent
    // level of 128.
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = (uint8_t)(128 + ((i / 20) % 2 ? 40 : -40));
    plat::writeWave(path.c_str(), plat::AudioFormat{1, 22050, 8}, s.data(), s.size());
}

// Starts sound on the dummy driver with a temporary clip directory, and redirects both trace
// output and assertion reports so that tests can read them. Sounds are not freed one by one:
// resetSoundForTest in TearDown clears up after each test.
struct SoundTest : ::testing::Test {
    TestDir dir;
    FILE* log = nullptr;
    FILE* oldStream = nullptr;
    decltype(assertDialogHook) oldHook = nullptr;
    PlayArea oldArea{};

    void SetUp() override
    {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        dir.mkdirs("snd");
        setBasePath1(dir.path.c_str());
        setBasePath2("");
        std::free(soundDir);
        soundDir = strdup("snd");
        sound = 1;
        // With 0 the cap on simultaneous sounds does not bite, so duplicates can pile up; the cap
        // test sets its own value.
        maxSimulSounds = 0;
        oldArea = playAreaRect;
        log = std::tmpfile();
        oldStream = traceStream;
        traceStream = log;
        oldHook = assertDialogHook;
        assertDialogHook = captureAssert;
        assertLog.clear();
        // Runs after the trace and assertion hooks are in place, so anything reported while
        // starting is captured too.
        ASSERT_EQ(initSound(3), 1);
    }
    // Sound is reset while the log is still open, and the trace stream is put back before the log
    // is closed, so nothing can be written to a closed file.
    void TearDown() override
    {
        resetSoundForTest();
        traceStream = oldStream;
        std::fclose(log);
        assertDialogHook = oldHook;
        playAreaRect = oldArea;
        std::free(soundDir);
        soundDir = nullptr;
        sound = 0;
        maxSimulSounds = 8;
        setBasePath1("");
    }
    // Reads the whole log from its start. The flush comes first so that buffered lines are
    // included, and the read leaves the position at the end again.
    std::string traced()
    {
        std::fflush(log);
        std::rewind(log);
        std::string s;
        char buf[512];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, log)) > 0)
            s.append(buf, n);
        return s;
    }
    // Entries lie packed one after another and vary in size with their names, so the step to the
    // next is sizeFor(name) bytes. An empty name ends the walk, which suits the short lists these
    // tests build.
    int entriesNamed(const char* name)
    {
        int n = 0;
        Sound* s = reinterpret_cast<Sound*>(bigSoundList);
        while (s->name[0]) {
            if (std::strcmp(s->name, name) == 0)
                ++n;
            s = reinterpret_cast<Sound*>(reinterpret_cast<uint8_t*>(s) + Sound::sizeFor(s->name));
        }
        return n;
    }
};

}  // namespace

TEST_F(SoundTest, StartsOnceAndKeepsThePlaceholderFirst)
{
    EXPECT_EQ(soundStarted(), 1);
    // The 0 here means sound was running already, not that the start failed; soundStarted tells
    // the two apart.
    EXPECT_EQ(initSound(3), 0) << "a second start does nothing";
    EXPECT_EQ(musicThreadStarted(), 1);
    Sound* first = reinterpret_cast<Sound*>(bigSoundList);
    EXPECT_STREQ(first->name, "nonexistant.wav");
    // A null name gives null and not the placeholder. The next check shows that names are compared
    // without regard to case.
    EXPECT_EQ(findSound(nullptr), nullptr);
    EXPECT_EQ(findSound("NONEXISTANT.WAV"), first);
}

TEST_F(SoundTest, PlayingWhilePlayingChainsDuplicates)
{
    writeClip(dir / "snd/a.wav");
    // Looking the name up first creates the entry without playing it. The first play then uses
    // that same entry, and only later plays add copies.
    Sound* a = findSound("a.wav");
    Sound* p1 = playSound("a.wav");
    Sound* p2 = playSound("a.wav");
    Sound* p3 = playSound("a.wav");
    ASSERT_EQ(p1, a);
    ASSERT_NE(p2, nullptr);
    ASSERT_NE(p3, nullptr);
    EXPECT_NE(p2, a);
    EXPECT_NE(p3, p2);
    EXPECT_EQ(entriesNamed("a.wav"), 3);
    // Copies hang on the first entry in the order they were made, a to p2 to p3, and each copy
    // points back to that head. Serial numbers rise along the chain.
    EXPECT_EQ(a->next, p2);
    EXPECT_EQ(p2->next, p3);
    EXPECT_EQ(p2->chainHead, a);
    EXPECT_EQ(p3->chainHead, a);
    EXPECT_LT(a->serial, p2->serial);
    EXPECT_EQ(soundsPlaying, 3);
    for (Sound* s : {a, p2, p3})
        stopSoundEntry(s);
    EXPECT_EQ(soundsPlaying, 0);
    // Stopped copies stay in the list for reuse, so the head plays again and the number of entries
    // remains 3.
    EXPECT_EQ(playSound("a.wav"), a) << "the first free entry plays again";
    EXPECT_EQ(entriesNamed("a.wav"), 3);
    // With one copy allowed a playing sound does not start again.
    EXPECT_EQ(playSound("a.wav", 0, 0, 0, 0, 1), nullptr);
    // Only the head restarted above is playing; the refused call must not have been counted.
    countPlayingSounds();
    EXPECT_EQ(soundsPlaying, 1);
}

TEST_F(SoundTest, LoopingANameWithDuplicatesAsserts)
{
    writeClip(dir / "snd/b.wav");
    playSound("b.wav");
    playSound("b.wav");
    EXPECT_TRUE(assertLog.empty());
    // The second argument asks for a loop. The two plain plays before it made a duplicate without
    // any assertion, so the report must come from this call.
    playSound("b.wav", 1);
    EXPECT_NE(assertLog.find("qq"), std::string::npos);
}

TEST_F(SoundTest, VariantFileNamesAttenuate)
{
    writeClip(dir / "snd/gun-300.wav");
    // Asked for as gun.wav while only gun-300.wav exists: the number in the file name becomes the
    // attenuation. The buffer then gets -200 - 300 = -500.
    Sound* s = playSound("gun.wav", 0, -200);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->attenuation, 300);
    EXPECT_EQ(plat::bufferVolume(s->buffer), -500);
    // Reaches a buffer that is already playing: -9900 - 200 - 300 = -10400, which is below the
    // floor of -10000.
    setSoundVolume(-9900);
    EXPECT_EQ(plat::bufferVolume(s->buffer), -10000) << "clamped";
}

TEST_F(SoundTest, MissingAndDamagedFilesPlayNothing)
{
    FILE* f = std::fopen((dir / "snd/bad.wav").c_str(), "wb");
    std::fputs("RIFF\x04\0\0\0WAVE", f);
    std::fclose(f);
    for (const char* name : {"nothere.wav", "bad.wav"}) {
        Sound* s = findSound(name);
        // The entry is returned even though nothing plays, so a result that is not null does not
        // prove that a sound started. The SOUND_MISSING mark in buffer tells, as does
        // isSoundPlaying.
        EXPECT_EQ(playSound(name), s) << name;
        EXPECT_EQ(s->buffer, SOUND_MISSING) << name;
        EXPECT_FALSE(isSoundPlaying(s));
    }
    EXPECT_NE(traced().find("Missing sound: \"bad.wav\""), std::string::npos);
    // Failed loads must not raise the count, or they would use up the cap on simultaneous sounds.
    EXPECT_EQ(soundsPlaying, 0);
}

TEST_F(SoundTest, TheListFillsUpToItsReserve)
{
    char name[64];
    Sound* last = nullptr;
    for (int i = 0; i < 2000; ++i) {
        std::snprintf(name, sizeof name, "filler%04d.wav", i);
        Sound* s = findSound(name);
        // When there is no room left, findSound falls back to the placeholder at the head of the
        // list; that is the sign that it is full.
        if (s == reinterpret_cast<Sound*>(bigSoundList))
            break;
        last = s;
    }
    ASSERT_NE(last, nullptr);
    ptrdiff_t used = reinterpret_cast<uint8_t*>(firstFreeSound) - bigSoundList;
    // Filling may stop early only within the reserve, and may never run past the end of the array.
    EXPECT_GE(used, SOUND_LIST_BYTES - SOUND_LIST_RESERVE);
    EXPECT_LE(used, SOUND_LIST_BYTES);
    EXPECT_EQ(findSound("another.wav"), reinterpret_cast<Sound*>(bigSoundList));
    // Names added before the list filled up can still be found, although new ones cannot be added.
    EXPECT_EQ(findSound(last->name), last);
}

TEST_F(SoundTest, AListFilledToItsVeryEndIsWalkedSafely)
{
    auto used = [] { return (int)(reinterpret_cast<uint8_t*>(firstFreeSound) - bigSoundList); };
    char name[32];
    // Stops once 200 bytes or fewer remain, little enough for a single long name to fill exactly.
    for (int i = 0; SOUND_LIST_BYTES - used() > 200; ++i) {
        std::snprintf(name, sizeof name, "f%05d.wav", i);
        ASSERT_NE(findSound(name), reinterpret_cast<Sound*>(bigSoundList));
    }
    // One last entry that takes exactly the bytes that remain.
    int remaining = SOUND_LIST_BYTES - used();
    std::string last;
    // The size of an entry depends on the length of its name, so longer and longer names are tried
    // until one needs just the remaining bytes.
    for (int n = 1; n < 250 && last.empty(); ++n) {
        std::string candidate = std::string((size_t)n, 'z') + ".wav";
        if (Sound::sizeFor(candidate.c_str()) == remaining)
            last = candidate;
    }
    ASSERT_FALSE(last.empty());
    ASSERT_NE(findSound(last.c_str()), reinterpret_cast<Sound*>(bigSoundList));
    // The free pointer now stands at the very end, with no empty name behind the last entry. A
    // walk has to stop by position as well.
    ASSERT_EQ(used(), SOUND_LIST_BYTES);
    // Any other name walks the whole list and stops at its end.
    EXPECT_EQ(findSound("nothere.wav"), reinterpret_cast<Sound*>(bigSoundList));
    EXPECT_NE(findSound(last.c_str()), reinterpret_cast<Sound*>(bigSoundList));
}

TEST_F(SoundTest, LowPriorityPlaysAreCapped)
{
    writeClip(dir / "snd/c.wav");
    writeClip(dir / "snd/d.wav");
    maxSimulSounds = 1;
    // c.wav takes the only place, so d.wav is refused until the fifth argument gives it priority.
    EXPECT_NE(playSound("c.wav"), nullptr);
    EXPECT_EQ(playSound("d.wav"), nullptr);
    EXPECT_NE(playSound("d.wav", 0, 0, 0, 1), nullptr) << "priority plays anyway";
    sound = 0;
    // The cap is lifted here so that the refusal below can only come from the option.
    maxSimulSounds = 0;
    EXPECT_EQ(playSound("d.wav"), nullptr) << "the option is off";
}

TEST_F(SoundTest, PositionsNearThePlayAreaOnly)
{
    writeClip(dir / "snd/e.wav");
    // The areas below are laid out relative to this point, so it does not matter where the board
    // view stands.
    ScreenPoint p = boardToScreen(10, 10);
    auto areaAt = [](int x0, int y0) { playAreaRect = PlayArea{x0, y0, x0 + 400, y0 + 300, x0, y0, 400, 300}; };
    areaAt(p.x + 41, p.y - 150);  // the point lies 41 pixels left of the area
    EXPECT_EQ(playSoundAt(10, 10, "e.wav"), nullptr);
    // One pixel closer than before, which makes 40 pixels the largest distance outside the area at
    // which a sound still starts.
    areaAt(p.x + 40, p.y - 150);
    Sound* s = playSoundAt(10, 10, "e.wav");
    ASSERT_NE(s, nullptr);
    // 240 pixels left of the centre, level with it, half width 200:
    // pan 240^2 x 10000 / 200^2 clamped to -10000, volume 240^2 x -1000 / 200^2.
    EXPECT_EQ(plat::bufferPan(s->buffer), -10000);
    EXPECT_EQ(plat::bufferVolume(s->buffer), -1440);
    // 100 pixels right of and 100 below the centre: pan 100^2 x 10000 / 200^2,
    // volume (100^2 + 100^2) x -1000 / 200^2.
    writeClip(dir / "snd/f.wav");
    areaAt(p.x - 300, p.y - 250);
    s = playSoundAt(10, 10, "f.wav");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(plat::bufferPan(s->buffer), 2500);
    // The vertical distance is divided by half the width too, not by half the height: 20000 x
    // -1000 / 40000 = -500.
    EXPECT_EQ(plat::bufferVolume(s->buffer), -500);
}

TEST_F(SoundTest, AMovingSoundFollowsAndStopsOutside)
{
    writeClip(dir / "snd/m.wav");
    writeClip(dir / "snd/n.wav");
    ScreenPoint p = boardToScreen(5, 5);
    // The point is exactly in the middle, so there is no loss of volume there.
    playAreaRect = PlayArea{p.x - 200, p.y - 150, p.x + 200, p.y + 150, p.x - 200, p.y - 150, 400, 300};
    Sound* m = findSound("m.wav");
    Sound* cur = updateMovingSound(5, 5, nullptr, m);
    ASSERT_EQ(cur, m);
    EXPECT_TRUE(isSoundPlaying(m));
    EXPECT_EQ(plat::bufferVolume(m->buffer), 0);  // the centre
    EXPECT_EQ(updateMovingSound(5, 5, cur, m), m) << "the same sound keeps playing";
    // Far outside: stopped.
    EXPECT_EQ(updateMovingSound(5 + 300.0f / 16, 5, cur, m), nullptr);
    EXPECT_FALSE(isSoundPlaying(m));
    cur = updateMovingSound(5, 5, nullptr, m);
    ASSERT_EQ(cur, m);
    // Another sound replaces the current one.
    Sound* n = findSound("n.wav");
    // The old sound is stopped inside the call; the returned pointer is the one to pass next time.
    cur = updateMovingSound(5, 5, cur, n);
    EXPECT_EQ(cur, n);
    EXPECT_FALSE(isSoundPlaying(m));
    EXPECT_TRUE(isSoundPlaying(n));
}

TEST_F(SoundTest, MuteNestsAndRestores)
{
    writeClip(dir / "snd/f.wav");
    setSoundVolume(-500);
    setMusicVolume(-700);
    Sound* s = playSound("f.wav");
    ASSERT_NE(s, nullptr);
    muteAudio();
    muteAudio();
    EXPECT_EQ(getSoundVolume(), -10000);
    EXPECT_EQ(getMusicVolume(), -10000);
    EXPECT_EQ(plat::bufferVolume(s->buffer), -10000);
    // While muted, the new volumes are stored but not applied.
    setSoundVolume(-1000);  // only remembered
    setMusicVolume(-2000);
    EXPECT_EQ(getSoundVolume(), -10000);
    // Two mutes need two unmutes, so the first changes nothing yet.
    unmuteAudio();
    EXPECT_EQ(getSoundVolume(), -10000);
    unmuteAudio();
    // Returns to the volume set during the mute, -1000, not to the -500 from before it. The
    // playing buffer follows.
    EXPECT_EQ(getSoundVolume(), -1000);
    EXPECT_EQ(getMusicVolume(), -2000);
    EXPECT_EQ(plat::bufferVolume(s->buffer), -1000);
    unmuteAudio();  // one too many does nothing
    EXPECT_EQ(getSoundVolume(), -1000);
}

TEST_F(SoundTest, LoopingSoundsStopAndRestartAfterShutdown)
{
    writeClip(dir / "snd/g.wav");
    writeClip(dir / "snd/h.wav");
    setLoopingSound(1, "g.wav", 1, 0);
    // Asking for the same loop again must neither add an entry nor start a second copy.
    setLoopingSound(1, "g.wav", 1, 0);
    playSound("h.wav");
    EXPECT_EQ(entriesNamed("g.wav"), 1);
    EXPECT_TRUE(isSoundNamePlaying("g.wav"));
    stopLoopingSounds();
    EXPECT_FALSE(isSoundNamePlaying("g.wav"));
    EXPECT_TRUE(isSoundNamePlaying("h.wav"));
    // Shutdown releases the buffers but keeps the entries, so h.wav is still found, with a null
    // buffer that the next play fills again.
    shutdownSound();
    EXPECT_EQ(findSound("h.wav")->buffer, nullptr);
    EXPECT_FALSE(isSoundNamePlaying("h.wav"));
    EXPECT_EQ(plat::liveBufferCount(), 0);
    ASSERT_EQ(initSound(3), 1);
    EXPECT_NE(playSound("h.wav"), nullptr) << "reloads on the next play";
    EXPECT_TRUE(isSoundNamePlaying("h.wav"));
}

TEST_F(SoundTest, TypeFilesNameOnlyWaveEntries)
{
    ASSERT_NE(typeFindSoundHook, nullptr);
    Sound* s = typeFindSoundHook("cannonFire.wav");
    // No such file is in the test directory: the entry is made from the name alone, without
    // loading. A name without the wave ending gives null quietly.
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->name, "cannonFire.wav");
    EXPECT_EQ(typeFindSoundHook("cannonFire.mp3"), nullptr);
    EXPECT_TRUE(assertLog.empty());
}

// Uses no fixture, since SoundTest insists that initSound succeeds and here it has to fail.
TEST(SoundDevice, WithoutADeviceTheGameRunsSilently)
{
    const char* old = getenv("SDL_AUDIODRIVER");
    // Copied at once, because the setenv below may invalidate the pointer from getenv. Afterwards
    // old is only compared with null.
    std::string saved = old ? old : "";
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    sound = 1;
    EXPECT_EQ(initSound(7), 0);
    EXPECT_EQ(sound, 0) << "the option is turned off";
    EXPECT_EQ(soundStarted(), 0);
    EXPECT_EQ(musicThreadStarted(), 0);
    EXPECT_EQ(playSound("any.wav"), nullptr);
    // findSound still works without a device, so the sound handed over is a real entry; it just
    // never starts.
    EXPECT_EQ(updateMovingSound(1, 1, nullptr, findSound("any.wav")), nullptr);
    resetSoundForTest();
    if (old)
        setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    else
        unsetenv("SDL_AUDIODRIVER");
}
