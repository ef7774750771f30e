/*
 * Streams one song at a time into a ring buffer and decides which song comes next. playMusic
 * records the name, and openMusic prepares channel 0 and raises MUSIC_PLAYING; the music thread's
 * next fillBuffer sees the flag, fills the ring and starts playback. A song that does not loop is
 * closed by the same refill code once it has been heard to its end. Above this, playSong sets
 * real-time deadlines that updateMusic checks before changing songs. Nothing opens until
 * startMusicThread has succeeded, which needs sound to be running first.
 */
#include "display/music.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <thread>
#include <vector>

#include "core/Squid.h"
#include "display/Renderer.h"
#include "display/palette.h"
#include "display/sound.h"
#include "net/challenge.h"
#include "net/state.h"
#include "shell/BaseFile.h"
#include "shell/ConfigInterface.h"
#include "shell/FullTime.h"
#include "shell/options.h"
#include "shell/random.h"
#include "shell/trace.h"
#include "screens/CombatGump.h"
#include "world/worldServices.h"
#include "world/worldTick.h"
#include "core/Player.h"
#include "world/clouds.h"

// Songs are opened and refilled on channel 0 alone; the second channel is just reset along with
// it.
MusicChannel musicChannels[2];

// Kept apart from the buffer so that a buffer created later starts at the current volume.
static int musicVolumeDb = 0;
// The name outlives the channel: it stays after the song ends or is closed, which lets
// replayCurrentMusic start it again.
static char musicName[256] = "";

// The thread and its shutdown signal (a manual-reset event).
static std::thread musicThread;
// Guards shutdownSignalled and threadRunning. The channel has its own lock, so a long refill does
// not hold up the shutdown signal.
static std::mutex shutdownLock;
static std::condition_variable shutdownSignal;
static bool shutdownSignalled = false;
static bool threadRunning = false;
static bool threadStarted = false;

// Ignores case and answers false when either name is null.
static bool is(const char* a, const char* b) { return a && b && strcasecmp(a, b) == 0; }

// Merely forgets the pointers without releasing them, so an open channel must go through
// closeChannel first. The caller holds the channel lock.
static void resetChannel(MusicChannel& c)
{
    c.buffer = nullptr;
    c.bufferSize = 0;
    c.flags = 0;
    c.file = nullptr;
    c.dataLength = 0;
    c.songLength = 0;
    c.bytesRead = 0;
    c.writePosition = 0;
    c.format = plat::AudioFormat();
    c.dataOffset = 0;
    c.pauseCount = 0;
    c.ending = 0;
    c.queuedBytes = c.playedBytes = 0;
    c.lastPlayPosition = 0;
}

// ---- channel ------------------------------------------------------------

static void pauseChannel(MusicChannel& c)
{
    std::lock_guard<std::recursive_mutex> guard(c.lock);
    // Pauses are counted, and only the first one stops the buffer.
    if (c.pauseCount == 0 && c.buffer)
        plat::stopBuffer(c.buffer);
    ++c.pauseCount;
    c.flags &= ~MUSIC_PLAYING;
}

static void closeChannel(MusicChannel& c)
{
    std::lock_guard<std::recursive_mutex> guard(c.lock);
    // Pausing takes the same lock again, which works because it is recursive. The buffer is
    // stopped before it is released.
    pauseChannel(c);
    if (c.buffer) {
        plat::releaseBuffer(c.buffer);
        c.buffer = nullptr;
    }
    if (c.file)
        std::fclose(c.file);
    c.file = nullptr;
    c.dataLength = 0;
    c.dataOffset = 0;
    c.format = plat::AudioFormat();
    c.bytesRead = 0;
    c.writePosition = 0;
    c.songLength = 0;
    c.pauseCount = 0;
    c.flags = 0;
    c.ending = 0;
    c.queuedBytes = c.playedBytes = 0;
    c.lastPlayPosition = 0;
}

void closeMusic()
{
    if (!threadStarted)
        return;
    closeChannel(musicChannels[0]);
}

// The path of a song: under MusicDir, else under SoundDir; empty when missing.
static std::string findMusicFile(const char* name)
{
    // A file that is located but cannot be opened does not end the search; the next directory is
    // tried.
    for (const char* dir : {musicDir, soundDir}) {
        std::string rel = std::string(dir ? dir : "") + "\\" + name;
        int code = 0;
        if (const char* where = locateFile(rel.c_str(), &code)) {
            std::string path = where;
            for (char& ch : path)
                if (ch == '\\')
                    ch = '/';
            // Songs stream from loose files; a member of a pack archive
            // cannot be opened as one.
            if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
                std::fclose(f);
                return path;
            }
        }
    }
    return std::string();
}

int musicFileExists(const char* name) { return name && !findMusicFile(name).empty(); }

static int playingState() { return (musicChannels[0].flags & MUSIC_PLAYING) ? 1 : 0; }

// Answers 1 when the song is ready. A playing channel is left alone and gives 0, so switching
// songs requires closeMusic first, as playMusic does.
int openMusic(const char* name, int loop)
{
    // No song is named yet (an empty name): nothing to open.
    if (!threadStarted || !soundStarted() || !name || !*name)
        return 0;
    MusicChannel& c = musicChannels[0];
    std::lock_guard<std::recursive_mutex> guard(c.lock);
    if (c.flags & MUSIC_PLAYING)
        return 0;
    std::string path = findMusicFile(name);
    bool failed = false;
    plat::WaveInfo info;
    FILE* f = nullptr;
    if (path.empty()) {
        trace(19, "Missing music: \"%s\"\n", name);
        failed = true;
    } else {
        f = std::fopen(path.c_str(), "rb");
        std::string why;
        // Lengths and positions in the channel are 32-bit signed, so longer data is refused before
        // the casts below.
        if (!f || !plat::readWaveHeader(f, &info, &why) || info.dataLength > 0x7FFFFFFF) {
            trace(TRACE_ERROR, "Failed to open music file: \"%s\"\n", name);
            if (f)
                std::fclose(f);
            f = nullptr;
            failed = true;
        }
    }
    if (failed) {
        // A song that cannot be opened is replaced by demo.mus, which also becomes the current
        // name. The name test stops endless recursion when demo.mus itself fails.
        if (!is(name, "demo.mus")) {
            playMusic("demo.mus");
            return playingState();
        }
        return 0;
    }
    if (c.file)
        std::fclose(c.file);
    c.file = f;
    c.format = info.format;
    c.dataOffset = (int32_t)info.dataOffset;
    c.dataLength = (int32_t)info.dataLength;
    // Bytes divided by bytes per second: 16-bit stereo at 22050 samples uses 88200 bytes a second,
    // so 176400 bytes last 2 seconds.
    c.songLength = (double)c.dataLength / (info.format.bitsPerSample / 8 * info.format.channels *
                                            (double)info.format.samplesPerSecond);
    if (!c.buffer) {
        c.buffer = plat::createBuffer(c.format, nullptr, MUSIC_BUFFER_BYTES);
        if (!c.buffer) {
            trace(TRACE_ERROR, "Failed to create a music buffer.\n");
            return 0;
        }
        // Read back from the buffer, since all ring arithmetic must wrap at its real size.
        c.bufferSize = (int32_t)plat::bufferSize(c.buffer);
    }
    QM_ASSERT(c.dataLength != 0);
    QM_ASSERT(c.buffer != NULL);
    if (std::fseek(c.file, c.dataOffset, SEEK_SET) != 0) {
        trace(TRACE_ERROR, "Failed to rewind music file.\n");
        return 0;
    }
    plat::setBufferVolume(c.buffer, musicVolumeDb);
    c.bytesRead = 0;
    c.writePosition = 0;
    // Raising the flag hands the song to the music thread, which can look only after the lock is
    // released. Playback starts with its next refill, so up to about half a second may pass.
    c.flags = loop ? (MUSIC_PLAYING | MUSIC_LOOPING) : MUSIC_PLAYING;
    return 1;
}

double getSongLength()
{
    std::lock_guard<std::recursive_mutex> guard(musicChannels[0].lock);
    return musicChannels[0].songLength;
}

void setMusicVolume(int v)
{
    // While muted the value is just remembered, and musicVolumeDb keeps its old value.
    if (isAudioMuted()) {
        rememberMusicVolumeWhileMuted(v);
        return;
    }
    musicVolumeDb = v;
    if (!threadStarted)
        return;
    MusicChannel& c = musicChannels[0];
    std::lock_guard<std::recursive_mutex> guard(c.lock);
    if (c.buffer && !plat::setBufferVolume(c.buffer, v))
        trace(TRACE_ERROR, "Failed to set music buffer volume.\n");
}

int getMusicVolume() { return musicVolumeDb; }

const char* currentMusicName() { return musicName; }

void playMusic(const char* name)
{
    if (!name)
        return;
    if (!is(name, musicName)) {
        // The old song is closed only if the new file can be opened, so a missing file does not
        // silence what is playing.
        if (musicName[0] && name[0] && musicFileExists(name))
            closeMusic();
        // At most 255 characters are taken, which leaves room for the terminator.
        std::string replacement(name, strnlen(name, sizeof musicName - 1));
        std::memcpy(musicName, replacement.c_str(), replacement.size() + 1);
    }
    // The fanfare and the defeat song play once; other songs loop. With music switched off the
    // name is still recorded for a later replay.
    if (music)
        openMusic(musicName, !is(musicName, "fanfare.mus") && !is(musicName, "defeat.mus"));
    else
        closeMusic();
}

// The argument is not used, as playMusic reads the music switch itself. A song already playing is
// not restarted.
void replayCurrentMusic(int) { playMusic(musicName); }

// ---- refill ---------------------------------------------------------------

// Reads the song into a region; answers the bytes of song it holds.
static int readSong(MusicChannel& c, uint8_t* out, int n)
{
    if (!c.file)
        return 0;
    int remaining = c.dataLength - c.bytesRead;
    // When n equals the remainder, the loop below handles it: a song that does not loop returns a
    // full n, and its end shows at the next call, which returns 0.
    if (n < remaining) {
        if ((int)std::fread(out, 1, (size_t)n, c.file) != n) {
            std::fclose(c.file);
            c.file = nullptr;
            return 0;
        }
        c.bytesRead += n;
        return n;
    }
    int filled = 0;
    // 8-bit wave samples are unsigned with their midpoint at 128, while 16-bit samples are signed
    // around 0.
    uint8_t silence = c.format.bitsPerSample == 8 ? 128 : 0;
    // A short song may repeat several times within one region. With 1000 bytes of data, 900
    // already read and n 2500, it copies the last 100, then 1000 twice, then 400, and bytesRead
    // ends at 400.
    for (;;) {
        if (remaining > 0 && (int)std::fread(out + filled, 1, (size_t)remaining, c.file) != remaining) {
            std::fclose(c.file);
            c.file = nullptr;
            return 0;
        }
        filled += remaining;
        c.bytesRead += remaining;
        if (!(c.flags & MUSIC_LOOPING)) {
            std::memset(out + filled, silence, (size_t)(n - filled));
            return filled;
        }
        if (std::fseek(c.file, c.dataOffset, SEEK_SET) != 0) {
            trace(TRACE_ERROR, "Failed to rewind music file.\n");
            std::memset(out + filled, silence, (size_t)(n - filled));
            return filled;
        }
        c.bytesRead = 0;
        int rest = n - filled;
        if (rest < c.dataLength) {
            if ((int)std::fread(out + filled, 1, (size_t)rest, c.file) != rest) {
                std::fclose(c.file);
                c.file = nullptr;
                return 0;
            }
            c.bytesRead = rest;
            return n;
        }
        remaining = c.dataLength;
    }
}

void fillBuffer(MusicChannel& c)
{
    std::lock_guard<std::recursive_mutex> guard(c.lock);
    if (!(c.flags & MUSIC_PLAYING) || !c.buffer)
        return;
    // Applied on each refill, so a new volume also reaches a buffer that missed the direct call.
    if (!plat::setBufferVolume(c.buffer, musicVolumeDb))
        trace(TRACE_ERROR, "Failed to set music buffer volume in fillBuffer().\n");
    bool plays = plat::isBufferPlaying(c.buffer);
    int freeBytes;
    if (plays) {
        int position = (int)plat::bufferPosition(c.buffer);
        // The free part runs from the write position to the play position. In a ring of 176000,
        // position 20000 and write position 150000 give -130000, which wraps to 46000. Equal
        // positions count as full, which is the state right after the first fill.
        freeBytes = position - c.writePosition;
        if (freeBytes < 0)
            freeBytes += c.bufferSize;
        // This holds only while less than one full ring is played between two calls; otherwise
        // whole turns would go uncounted.
        int passed = position - c.lastPlayPosition;
        if (passed < 0)
            passed += c.bufferSize;
        c.playedBytes += passed;
        c.lastPlayPosition = position;
    } else {
        // A stopped buffer means a fresh start: the whole ring is filled from offset 0 and the
        // byte counts begin again.
        c.writePosition = 0;
        freeBytes = c.bufferSize;
        c.queuedBytes = c.playedBytes = 0;
        c.lastPlayPosition = 0;
        c.ending = 0;
    }
    // The song's last byte has been played: the channel closes.
    if (c.ending && c.playedBytes >= c.queuedBytes) {
        closeChannel(c);
        return;
    }
    if (freeBytes > 0) {
        const uint8_t silence = c.format.bitsPerSample == 8 ? 128 : 0;
        int start = c.writePosition;
        // The free part may cross the end of the ring: start 150000 with 46000 free splits into
        // 26000 and 20000. If the first part already meets the song's end, the second stays
        // silence.
        int first = std::min(freeBytes, c.bufferSize - start);
        int second = freeBytes - first;
        std::vector<uint8_t> region((size_t)freeBytes, silence);
        // After the song's end only silence follows it into the ring.
        if (!c.ending) {
            int got = readSong(c, region.data(), first);
            c.queuedBytes += got;
            if (got < first) {
                c.ending = 1;
            } else if (second > 0) {
                got = readSong(c, region.data() + first, second);
                c.queuedBytes += got;
                if (got < second)
                    c.ending = 1;
            }
            // A song that ended normally still has its file open, so a null file with bytes left
            // to read means a read error.
            if (c.ending && !c.file && c.bytesRead < c.dataLength)
                trace(TRACE_ERROR, "Failed to read music file.\n");
        }
        c.writePosition = (start + freeBytes) % c.bufferSize;
        if (!plat::writeBuffer(c.buffer, (size_t)start, region.data(), region.size())) {
            trace(TRACE_ERROR, "Failed to unlock music buffer.\n");
            closeChannel(c);
            return;
        }
    }
    // Not one song byte was read, so the channel closes instead of playing a ring of silence.
    if (c.ending && c.queuedBytes == 0) {
        closeChannel(c);
        return;
    }
    // Started only after the ring holds data, so no stale content is heard.
    if (!plays)
        plat::playBuffer(c.buffer, true);
}

// ---- the thread -----------------------------------------------------------

static void musicThreadMain()
{
    for (;;) {
        fillBuffer(musicChannels[0]);
        std::unique_lock<std::mutex> guard(shutdownLock);
        // The predicate makes a shutdown request end the wait at once and ignores spurious
        // wakeups.
        if (shutdownSignal.wait_for(guard, std::chrono::milliseconds(500), [] { return shutdownSignalled; }))
            break;
    }
    // Leaving the loop destroyed its guard, so the plain mutex can be locked again without
    // deadlock.
    std::lock_guard<std::mutex> guard(shutdownLock);
    threadRunning = false;
    shutdownSignal.notify_all();
}

int musicThreadStarted() { return threadStarted ? 1 : 0; }

void startMusicThread()
{
    if (threadStarted)
        return;
    for (MusicChannel& c : musicChannels) {
        std::lock_guard<std::recursive_mutex> guard(c.lock);
        resetChannel(c);
    }
    if (!soundStarted()) {
        trace(TRACE_ERROR, "Attempting to initialize music with no sound.\n");
        return;
    }
    {
        // Set before the thread exists: a shutdownSignalled left over from an earlier stop would
        // end the new thread after a single refill.
        std::lock_guard<std::mutex> guard(shutdownLock);
        shutdownSignalled = false;
        threadRunning = true;
    }
    try {
        musicThread = std::thread(musicThreadMain);
    } catch (...) {
        trace(TRACE_ERROR, "Failed to create music update thread.\n");
        threadRunning = false;
        return;
    }
    threadStarted = true;
    // A program that ends without shutting sound down still joins the thread.
    static bool exitHandler = false;
    // Registered once, however often the thread is restarted. A std::thread still joinable when
    // destroyed terminates the program, hence the handler, which does nothing if the thread has
    // already been stopped.
    if (!exitHandler) {
        exitHandler = true;
        std::atexit(stopMusicThread);
    }
}

void stopMusicThread()
{
    if (!threadStarted)
        return;
    // Must come while threadStarted is still true, because closeMusic does nothing otherwise.
    closeMusic();
    std::unique_lock<std::mutex> guard(shutdownLock);
    shutdownSignalled = true;
    shutdownSignal.notify_all();
    int waits = 0;
    while (threadRunning &&
           !shutdownSignal.wait_for(guard, std::chrono::milliseconds(5000), [] { return !threadRunning; })) {
        // Three waits of 5 seconds give about 15 seconds of warnings before the join, which then
        // waits without limit.
        if (++waits >= 3) {
            trace(TRACE_ERROR, "The music update thread will not die!!\n");
            break;
        }
        trace(TRACE_ERROR, "The music update has not died. Attempting to terminate it.\n");
    }
    // The thread takes shutdownLock on its way out, so joining while holding it would deadlock.
    guard.unlock();
    // A thread cannot be terminated from outside: it is joined in any case.
    if (musicThread.joinable())
        musicThread.join();
    for (MusicChannel& c : musicChannels) {
        std::lock_guard<std::recursive_mutex> channelGuard(c.lock);
        resetChannel(c);
    }
    threadStarted = false;
}

// ---- the director -----------------------------------------------------------

int musicTheme = 0;
double fanfareLockoutEnd = 0, defeatLockoutEnd = 0, nextSongChange = 0;

// The three tables share the index musicTheme and must keep the same order and length.
static const char* const battleSongs[4] = {"wind22.mus", "rain22.mus", "thu22.mus", "sun22.mus"};
static const char* const themePalettes[4] = {"windy.col", "rainy.col", "thundery.col", "sunny.col"};
static const char* const themeSounds[4] = {nullptr, nullptr, "thunderCrack.wav", nullptr};

static int localPlayer() { return myPlayerId(); }

// The lock needs both the matching current song and a deadline ahead, so switching to another song
// lifts it early.
static bool lockedOut()
{
    double now = FullTime::realTime();
    return (is(musicName, "fanfare.mus") && now < fanfareLockoutEnd) ||
           (is(musicName, "defeat.mus") && now < defeatLockoutEnd);
}

void playSong(const char* name)
{
    // Asking for the current song changes nothing, including its deadlines.
    if (!name || is(name, musicName))
        return;
    // Only anticipation.mus may cut off a fanfare or defeat song.
    if (lockedOut() && !is(name, "anticipation.mus"))
        return;
    if (is(name, "fanfare.mus") && battleResult != 1)
        return;
    playMusic(name);
    double now = FullTime::realTime();
    // Read after playMusic, which may have opened the file; it is 0 if no song is open.
    double length = getSongLength();
    if (is(name, "fanfare.mus"))
        fanfareLockoutEnd = now + length;
    if (is(name, "defeat.mus"))
        defeatLockoutEnd = now + length;
    // A song longer than 30 seconds is due for change after one pass, and a shorter or unopened
    // one after 180 seconds: 45 gives 45, while 20 or 0 gives 180.
    nextSongChange = now + (length > 30 ? length : 180);
}

void applyTheme()
{
    refreshVormPowerDisplay();
    // Background and palette follow the theme only with this setting; the theme sound below does
    // not depend on it.
    if (configInt("ascendancyPalette") == 1) {
        backgroundColour = (int)themeColors[musicTheme];
        std::string path = std::string("d\\") + themePalettes[musicTheme];
        loadPalette(path.c_str(), 0);
        requestFullRedraw();
    }
    if (const char* s = themeSounds[musicTheme]) {
        // The thunder theme brings a lightning flash of the cloud layer.
        if (musicTheme == 2)
            startCloudFlash(0);
        playSound(s);
    }
}

void nextBattleSong()
{
    // The theme advances even when the sacrifice song takes the turn. In that case applyTheme is
    // skipped, so the palette stays and the next call moves one theme further.
    musicTheme = (musicTheme + 1) % 4;
    int me = localPlayer();
    if (me && priestReadyForSacrifice(me)) {
        playSong("sacrifice.mus");
        return;
    }
    playSong(battleSongs[musicTheme]);
    applyTheme();
}

void startMusic()
{
    if (inBattleMode) {
        // Integer division turns 0 to 3999 into themes 0 to 3. nextBattleSong then adds one modulo
        // 4, so even 4000 would end in range.
        musicTheme = randomRange(0, 4000) / 1000;
        nextBattleSong();
    } else {
        musicTheme = 3;
        playSong("ser22.mus");
    }
    // Usually returns at once, since playSong has just moved the deadline ahead; it matters when
    // playSong declined.
    updateMusic();
    backgroundColour = (int)themeColors[musicTheme];
}

void updateMusic()
{
    // Cheap to call often, as nothing happens before the deadline.
    if (FullTime::realTime() < nextSongChange)
        return;
    if (inBattleMode) {
        nextBattleSong();
    } else if (inMetamapMode && localPlayer() && inMyBattleRoom()) {
        playSong("anticipation.mus");
    } else {
        playSong("ser22.mus");
    }
}

void resetMusicForTest()
{
    // The thread is stopped first, so no refill runs while the volume and names are reset.
    stopMusicThread();
    musicVolumeDb = 0;
    musicName[0] = 0;
    musicTheme = 0;
    fanfareLockoutEnd = defeatLockoutEnd = nextSongChange = 0;
}
