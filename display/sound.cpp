/*
 * Plays named wave files through the platform mixer, keeping their entries packed one after
 * another in a zeroed arena. findSound looks a name up and appends an entry when there is none;
 * the file is loaded at the first play or preload, and a sound that still plays gets a duplicate
 * entry in the chain of its name. Entries keep their addresses until resetSoundForTest frees the
 * arena, so Sound pointers outlive a device shutdown. The arena must exist before a lookup. Master
 * volume, mute depth and the playing count are shared by the play, stop and volume calls.
 */
#include "display/sound.h"

#include <dirent.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "core/Squid.h"
#include "core/VeltType.h"
#include "display/Renderer.h"
#include "display/music.h"
#include "platform/paudio.h"
#include "screens/ubergump.h"
#include "shell/BaseFile.h"
#include "shell/FileSpec.h"
#include "shell/options.h"
#include "shell/trace.h"

#define ASSERT_TEXT(cond, text) ((cond) ? (void)0 : assertFailed(text, __FILE__, __LINE__))
#include "shell/xlat.h"

constexpr int TRACE_SOUND = 19;

uint8_t* bigSoundList = nullptr;
// One past the last entry. Entries are appended and not removed singly, so this moves forward
// until the whole arena is dropped.
Sound* firstFreeSound = nullptr;
int soundPlayCounter = 0;
// Goes up at each start and down at an explicit stop. A sound that ends by itself leaves it too
// high until countPlayingSounds recounts.
int soundsPlaying = 0;

static bool soundOn = false;
static int masterVolume = 0;
// Mutes nest: above 0 the real volumes wait in the two saved fields below, and the unmute that
// brings this back to 0 restores them.
static int muteDepth = 0;
static int savedSoundVolume = 0;
static int savedMusicVolume = 0;
// First entry of the arena, handed out by findSound when no further name fits, so that callers
// still get a valid entry.
static Sound* placeholder = nullptr;

static const char* const PLACEHOLDER_NAME = "nonexistant.wav";

bool Sound::isRobust() const
{
    const char* text = name;  // runs on past the declared array
    size_t n = std::strlen(text);
    return n > 0 && text[n - 1] == 'v';
}

// The struct already holds 8 name bytes, and longer names lengthen the entry. With 8-byte pointers
// the name starts at 40, so "whale.wav" needs 40 + 9 + 1 = 50, rounded up to 56. The rounding
// keeps the pointers of the following entry aligned, and the max keeps short names from cutting
// into the struct itself.
int Sound::sizeFor(const char* name)
{
    int size = (int)offsetof(Sound, name) + (int)std::strlen(name) + 1;
    size = (size + 7) & ~7;
    return std::max(size, (int)sizeof(Sound));
}

// The step is computed from the name, so a name must not change once its entry is in the list:
// another length would send the walks into the middle of an entry.
static Sound* nextEntry(Sound* s)
{
    return reinterpret_cast<Sound*>(reinterpret_cast<uint8_t*>(s) + Sound::sizeFor(s->name));
}

// The walks over the list end at the first free entry: a list filled to its
// very end has no empty name after its last entry to stop them.
static bool isEntry(const Sound* s) { return s < firstFreeSound && s->name[0]; }

static bool roomForEntry(const char* name)
{
    // New entries stop once 32768 - 80 = 32688 bytes are used. The second test is still needed for
    // long names: at 32680 used bytes an entry of 88 just fits, one of 96 does not.
    ptrdiff_t used = reinterpret_cast<uint8_t*>(firstFreeSound) - bigSoundList;
    return used < SOUND_LIST_BYTES - SOUND_LIST_RESERVE &&
           used + Sound::sizeFor(name) <= SOUND_LIST_BYTES;
}

// Appends an empty entry of the name at firstFreeSound; null when full.
static Sound* appendEntry(const char* name)
{
    if (!roomForEntry(name))
        return nullptr;
    Sound* s = firstFreeSound;
    int size = Sound::sizeFor(name);
    std::memset(s, 0, (size_t)size);
    // The name runs on past the declared array, inside the entry's bytes.
    std::memcpy(reinterpret_cast<uint8_t*>(s) + offsetof(Sound, name), name, std::strlen(name) + 1);
    s->chainHead = s;
    // Must follow the copy of the name, because nextEntry measures the entry by it.
    firstFreeSound = nextEntry(s);
    return s;
}

static void allocateList()
{
    if (bigSoundList)
        return;
    bigSoundList = static_cast<uint8_t*>(std::calloc(SOUND_LIST_BYTES, 1));
    firstFreeSound = reinterpret_cast<Sound*>(bigSoundList);
    placeholder = appendEntry(PLACEHOLDER_NAME);
}

// ---- the device ---------------------------------------------------------

int initSound(int quality)
{
    // An out-of-range quality becomes 3, which also keeps the table lookups below inside their
    // four elements.
    if (quality < 0 || quality > 3)
        quality = 3;
    allocateList();
    // A device that already runs answers 0, as a failed start does; 1 means that this call opened
    // it.
    if (soundOn)
        return 0;
    // Quality 1: mono 8-bit, 2: stereo 8-bit, 3: stereo 16-bit; each lower
    // one is tried when a device refuses; 0 takes the device's own choice.
    static const int channels[4] = {2, 1, 2, 2};
    static const int bits[4] = {16, 8, 8, 16};
    bool opened = false;
    for (int q = quality; q >= 0 && !opened; --q) {
        opened = plat::openAudio(channels[q], bits[q]);
        if (quality == 0)
            break;
    }
    if (!opened) {
        // Clears the sound option, which playSoundEntry tests before it plays anything.
        sound = 0;
        return 0;
    }
    soundOn = true;
    startMusicThread();
    return 1;
}

void shutdownSound()
{
    stopMusicThread();
    soundOn = false;
    // Closing the device releases every buffer: the entries forget theirs.
    plat::closeAudio();
    // Missing marks are cleared along with real buffers, so after a restart the next play searches
    // the disk again. Duplicates get their buffers back from the chain head in playSoundEntry.
    if (bigSoundList)
        for (Sound* s = reinterpret_cast<Sound*>(bigSoundList); isEntry(s); s = nextEntry(s))
            s->buffer = nullptr;
    soundsPlaying = 0;
}

int soundStarted() { return soundOn ? 1 : 0; }

// ---- entries --------------------------------------------------------------

Sound* findSound(const char* name)
{
    // Names match without regard to case. A duplicate is appended later than the first entry of
    // its name, so the walk meets the chain head first and that is what callers get. An unknown
    // name gains an unloaded entry, even when the caller only asks whether it is playing.
    if (!name)
        return nullptr;
    ASSERT_TEXT(bigSoundList != 0, "bigSoundList != 0");
    if (!bigSoundList)
        return nullptr;
    Sound* s = reinterpret_cast<Sound*>(bigSoundList);
    for (; isEntry(s); s = nextEntry(s)) {
        ASSERT_TEXT(s->isRobust(), "s->isRobust()");
        if (strcasecmp(s->name, name) == 0)
            return s;
    }
    // A walk that found nothing must stop exactly at the free end; anywhere else means that the
    // entry sizes and names disagree.
    ASSERT_TEXT(s == firstFreeSound, "s == firstFreeSound");
    Sound* added = appendEntry(name);
    return added ? added : placeholder;
}

void preloadSound(const char* name)
{
    Sound* s = findSound(name);
    // SOUND_MISSING is not null, so a file already found missing is not searched for again.
    if (s && !s->buffer)
        s->load();
}

static std::string joinPath(std::string a, const char* b)
{
    // An empty second part leaves the path as it is, without a trailing slash. Otherwise
    // backslashes become slashes in the whole result, so "data" and "sfx\wind" give
    // "data/sfx/wind".
    if (!b || !*b)
        return a;
    if (!a.empty() && a.back() != '/')
        a += '/';
    a += b;
    for (char& c : a)
        if (c == '\\')
            c = '/';
    return a;
}

// The first file of a directory matching a wildcard pattern (in name
// order), or empty.
static std::string firstMatch(const std::string& dir, const std::string& pattern)
{
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d)
        return std::string();
    std::vector<std::string> names;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.' && wildcardMatch(pattern.c_str(), e->d_name))
            names.push_back(e->d_name);
    closedir(d);
    if (names.empty())
        return std::string();
    // readdir promises no order, so sorting makes the choice the same on each run and file system.
    std::sort(names.begin(), names.end());
    return joinPath(dir, names.front().c_str());
}

static plat::AudioBuffer* createSoundBuffer(const char* path, const char* name)
{
    // Null means "not loaded" and lets a later play try again once the device runs, while
    // SOUND_MISSING below is remembered and ends further attempts until shutdownSound.
    if (!soundOn)
        return nullptr;
    plat::WaveInfo info;
    std::vector<uint8_t> samples;
    std::string why;
    if (!plat::loadWave(path, &info, &samples, &why)) {
        trace(TRACE_SOUND, "Missing sound: \"%s\"\n", name);
        trace(TRACE_SOUND, "%s: %s\n", path, why.c_str());
        return SOUND_MISSING;
    }
    plat::AudioBuffer* b = plat::createBuffer(info.format, samples.data(), samples.size());
    if (!b) {
        trace(TRACE_SOUND, "Missing sound: \"%s\"\n", name);
        return SOUND_MISSING;
    }
    return b;
}

int Sound::load()
{
    // The search goes through the first base path, then the second; within each, the language
    // directory comes before the common one, and in a directory a numbered file comes before a
    // plain one. For "whale.wav" the patterns are "whale-*.wav" and then "whale*.wav". The first
    // match ends the search.
    std::string base(name), ext;
    if (const char* dot = std::strrchr(name, '.')) {
        base.assign(name, (size_t)(dot - name));
        ext = dot;
    }
    std::string variant = base + "-*" + ext;
    std::string plain = base + "*" + ext;
    const char* dir = soundDir ? soundDir : "";
    const char* lang = languageName(getCurrentLanguage());
    std::string found;
    for (const char* root : {getBasePath(), getBasePath2()}) {
        if (!root || !*root)
            continue;
        std::string soundRoot = joinPath(root, dir);
        std::string langDir = joinPath(soundRoot, lang);
        for (const std::string* where : {&langDir, &soundRoot}) {
            if (where == &langDir && (!lang || !*lang))
                continue;
            found = firstMatch(*where, variant);
            // This pattern also fits longer names that begin alike. Sorting favours the exact one,
            // since '.' comes before letters and digits: "wind.wav" is taken ahead of
            // "windHigh.wav".
            if (found.empty())
                found = firstMatch(*where, plain);
            if (!found.empty())
                break;
        }
        if (!found.empty())
            break;
    }
    attenuation = 0;
    if (found.empty()) {
        buffer = SOUND_MISSING;
        return 0;
    }
    buffer = createSoundBuffer(found.c_str(), name);
    if (buffer && buffer != SOUND_MISSING) {
        // The number after the first '-' of the file's own name.
        const char* fileName = std::strrchr(found.c_str(), '/');
        fileName = fileName ? fileName + 1 : found.c_str();
        long n = 0;
        // "thunder-600.wav" gives 600, so at master volume 0 and play volume 0 it sounds at -600.
        // In "a-b-5.wav" the text after the first '-' is no number, and the attenuation stays 0.
        if (std::sscanf(fileName, "%*[^-]-%ld.%*[^-]", &n) == 1)
            attenuation = (int32_t)n;
    }
    return buffer && buffer != SOUND_MISSING;
}

// ---- playing --------------------------------------------------------------

static bool bufferPlays(Sound* s)
{
    // SOUND_MISSING is a marker and not an address, so it must be ruled out before the mixer sees
    // the pointer.
    return s->buffer && s->buffer != SOUND_MISSING && plat::isBufferPlaying(s->buffer);
}

// The mixer volume runs from -10000 to 0. A muted master of -10000 with an attenuation of 600 sums
// to -10600 and is held at -10000.
static int clampVolume(long v) { return (int)std::clamp<long>(v, -10000, 0); }

// Gives `to` a duplicate of `from`'s buffer; false (traced) when that fails.
static bool duplicateInto(Sound* to, Sound* from)
{
    // A missing file is passed on as missing and counts as success; there is nothing to duplicate.
    if (from->buffer == SOUND_MISSING) {
        to->buffer = SOUND_MISSING;
        return true;
    }
    to->buffer = plat::duplicateBuffer(from->buffer);
    // Only load() reads the number from a file name, so a duplicate has to copy it to play as loud
    // as its source.
    to->attenuation = from->attenuation;
    if (!to->buffer) {
        trace(TRACE_ERROR, "Failed to duplicate sound buffer [%s line %d]\n", "sound.cpp", __LINE__);
        return false;
    }
    return true;
}

static void startEntry(Sound* s, int loop, int volume, int pan, int priority)
{
    s->priority = priority;
    // The volume is kept without master and attenuation, so that setSoundVolume can work out the
    // sum afresh when the master changes.
    s->volume = volume;
    s->serial = soundPlayCounter++;
    if (!plat::setBufferVolume(s->buffer, clampVolume((long)masterVolume + volume - s->attenuation)))
        trace(TRACE_GENERAL, "failed to set buffer volume\n");
    plat::setBufferPan(s->buffer, std::clamp(pan, -10000, 10000));
    plat::playBuffer(s->buffer, loop != 0);
    ++soundsPlaying;
}

// Null means the play was refused: no device, the option off, a limit reached or a full list. A
// returned entry need not be sounding, since a missing file or a failed duplicate also returns
// one; isSoundPlaying tells.
Sound* playSoundEntry(Sound* entry, int loop, int volume, int pan, int priority, int maxCopies)
{
    if (!soundOn || !entry || !sound)
        return nullptr;
    // The limit binds priority 0 only, and a maxSimulSounds of 0 means no limit.
    if (priority == 0 && maxSimulSounds != 0 && soundsPlaying >= maxSimulSounds)
        return nullptr;
    if (!entry->buffer) {
        Sound* head = entry->chainHead;
        if (!head->buffer)
            head->load();
        // If entry is the chain head, the load above has already filled it. This branch is for a
        // duplicate that lost its buffer in a shutdown.
        if (!entry->buffer) {
            trace(TRACE_GENERAL, "Restored sound %s\n", entry->name);
            if (!duplicateInto(entry, head))
                return entry;
        }
    }
    if (entry->buffer == SOUND_MISSING)
        return entry;
    ASSERT_TEXT(entry->buffer, "buffer");
    Sound* player = nullptr;
    if (!bufferPlays(entry)) {
        player = entry;
    } else {
        int playingCopies = 0;
        Sound* last = nullptr;
        Sound* candidate = nullptr;
        bool needsBuffer = false;
        // Looks for an entry to reuse before the list grows. An entry without a buffer ends the
        // walk and replaces an idle one found earlier; it is then given a duplicate of this sound.
        for (Sound* s = entry->chainHead; s; s = s->next) {
            if (!s->buffer) {
                candidate = s;
                needsBuffer = true;
                break;
            }
            if (!bufferPlays(s)) {
                if (!candidate)
                    candidate = s;
                continue;
            }
            ++playingCopies;
            last = s;
        }
        if (maxCopies != 0 && playingCopies >= maxCopies)
            return nullptr;
        if (candidate) {
            if (needsBuffer && !duplicateInto(candidate, entry))
                return candidate;
            player = candidate;
        } else {
            Sound* added = appendEntry(entry->name);
            if (!added)
                return nullptr;
            added->chainHead = entry->chainHead;
            // Without a candidate the whole chain is playing, so last is its tail and the new
            // entry goes to the end.
            Sound* after = last ? last : entry;
            added->next = after->next;
            after->next = added;
            // On failure the new entry stays in the chain without a buffer, and a later play picks
            // it up as a candidate.
            if (!duplicateInto(added, entry))
                return added;
            player = added;
        }
    }
    startEntry(player, loop, volume, pan, priority);
    return player;
}

Sound* playSound(const char* name, int loop, int volume, int pan, int priority, int maxCopies)
{
    Sound* s = findSound(name);
    // A looping sound is stopped by name through stopSound, which reaches the chain head alone, so
    // the name must have no duplicates.
    if (loop && s)
        ASSERT_TEXT(s->chainHead == s && s->next == nullptr, "qq");
    return playSoundEntry(s, loop, volume, pan, priority, maxCopies);
}

Sound* playSoundEntryAt(float x, float y, Sound* entry, int loop, int priority)
{
    ScreenPoint p = boardToScreen(x, y);
    if (!isNearPlayArea(p.x, p.y))
        return nullptr;
    return playSoundEntry(entry, loop, soundVolumeFor(p.x, p.y), soundPanFor(p.x, p.y), priority, 0);
}

Sound* playSoundAt(float x, float y, const char* name, int loop)
{
    return playSoundEntryAt(x, y, findSound(name), loop, 0);
}

// The caller keeps the result and passes it back as current on the next update. With next of
// another name the old sound stops and the new one starts; the same name lets current play on.
// Null means nothing sounds for this mover now.
Sound* updateMovingSound(float x, float y, Sound* current, Sound* next)
{
    if (!soundOn)
        return nullptr;
    if (current && next && strcasecmp(current->name, next->name) == 0)
        next = nullptr;
    if (current && next) {
        stopSoundEntry(current);
        current = nullptr;
    }
    ScreenPoint p = boardToScreen(x, y);
    // Leaving the play area stops the loop and forgets it, so coming back starts it from the
    // beginning.
    if (!isNearPlayArea(p.x, p.y)) {
        if (current && isSoundPlaying(current))
            stopSoundEntry(current);
        return nullptr;
    }
    // Starts at volume and pan 0, and the block below sets the real values in the same call. The
    // copy limit of 1 refuses a sound whose entry already plays for another mover.
    if (!current || !isSoundPlaying(current))
        current = playSoundEntry(next ? next : current, 1, 0, 0, 0, 1);
    if (current && isSoundPlaying(current)) {
        // The master volume and the file's own attenuation apply as to any
        // other play, so that a mute silences moving sounds too.
        current->volume = soundVolumeFor(p.x, p.y);
        if (!plat::setBufferVolume(current->buffer,
                                   clampVolume((long)masterVolume + current->volume - current->attenuation)))
            trace(TRACE_ERROR, "Failed to set sound buffer volume [file %s, line %d]\n", "sound.cpp", __LINE__);
        if (!plat::setBufferPan(current->buffer, soundPanFor(p.x, p.y)))
            trace(TRACE_ERROR, "Failed to set sound buffer pan [file %s, line %d]\n", "sound.cpp", __LINE__);
    }
    return current;
}

void stopSoundEntry(Sound* entry)
{
    // Skipping entries that do not play keeps a repeated stop from lowering the count twice.
    if (!entry || !bufferPlays(entry))
        return;
    ASSERT_TEXT(entry->buffer, "buffer");
    ASSERT_TEXT(!entry->isLost(), "!isLost()");
    plat::stopBuffer(entry->buffer);
    // Rewinds, so that the next play of this buffer begins at its start.
    plat::setBufferPosition(entry->buffer, 0);
    if (soundsPlaying > 0)
        --soundsPlaying;
}

void stopSound(const char* name)
{
    Sound* s = findSound(name);
    if (!s)
        return;
    ASSERT_TEXT(s->isUnique(), "sound->isUnique()");
    stopSoundEntry(s);
}

int isSoundPlaying(Sound* entry)
{
    if (!soundOn || !entry)
        return 0;
    return bufferPlays(entry) ? 1 : 0;
}

int isSoundNamePlaying(const char* name) { return isSoundPlaying(findSound(name)); }

void setLoopingSound(int on, const char* name, int loop, int volume)
{
    if (on) {
        // The test makes repeated calls harmless: a loop that runs is left alone instead of
        // gaining a second copy.
        if (!isSoundNamePlaying(name))
            playSound(name, loop, volume);
    } else {
        stopSound(name);
    }
}

void stopLoopingSounds()
{
    if (!bigSoundList)
        return;
    // Goes through the arena and not one chain, so duplicates are reached as well.
    for (Sound* s = reinterpret_cast<Sound*>(bigSoundList); isEntry(s); s = nextEntry(s)) {
        if (bufferPlays(s) && plat::isBufferLooping(s->buffer)) {
            plat::stopBuffer(s->buffer);
            plat::setBufferPosition(s->buffer, 0);
            if (soundsPlaying > 0)
                --soundsPlaying;
        }
    }
}

// Needed regularly because finished effects do not lower the count: with maxSimulSounds at 8,
// eight ended sounds would otherwise keep refusing a ninth of priority 0.
void countPlayingSounds()
{
    int n = 0;
    if (bigSoundList)
        for (Sound* s = reinterpret_cast<Sound*>(bigSoundList); isEntry(s); s = nextEntry(s))
            if (bufferPlays(s))
                ++n;
    soundsPlaying = n;
}

void setSoundVolume(int v)
{
    // While muted, a new volume is only stored for the unmute, so moving the option does not break
    // the silence.
    if (muteDepth > 0) {
        savedSoundVolume = v;
        return;
    }
    masterVolume = v;
    if (!bigSoundList)
        return;
    for (Sound* s = reinterpret_cast<Sound*>(bigSoundList); isEntry(s); s = nextEntry(s))
        if (s->buffer && s->buffer != SOUND_MISSING)
            plat::setBufferVolume(s->buffer, clampVolume((long)masterVolume + s->volume - s->attenuation));
}

// Answers -10000 while muted; the volume to come back to is in savedSoundVolume.
int getSoundVolume() { return masterVolume; }

void muteAudio()
{
    if (muteDepth == 0) {
        savedSoundVolume = masterVolume;
        savedMusicVolume = getMusicVolume();
        // Must run before muteDepth rises, or setSoundVolume would store -10000 as the volume to
        // restore instead of applying it.
        setSoundVolume(-10000);
        setMusicVolume(-10000);
    }
    ++muteDepth;
}

void unmuteAudio()
{
    if (muteDepth == 0)
        return;
    if (muteDepth == 1) {
        // Zeroed first, since setSoundVolume applies a volume only when nothing is muted.
        muteDepth = 0;
        setSoundVolume(savedSoundVolume);
        setMusicVolume(savedMusicVolume);
        return;
    }
    --muteDepth;
}

int isAudioMuted() { return muteDepth > 0; }

// Sound muted: setMusicVolume only remembers the volume for the unmute.
void rememberMusicVolumeWhileMuted(int v) { savedMusicVolume = v; }

void resetSoundForTest()
{
    // The shutdown walks the entries, so it comes before the free. Sound pointers held elsewhere
    // are invalid afterwards.
    shutdownSound();
    std::free(bigSoundList);
    bigSoundList = nullptr;
    firstFreeSound = nullptr;
    placeholder = nullptr;
    soundPlayCounter = 0;
    soundsPlaying = 0;
    masterVolume = 0;
    muteDepth = 0;
    savedSoundVolume = savedMusicVolume = 0;
    resetMusicForTest();
}

// ---- option and type hooks ----------------------------------------------

// The entry a type file names.  Only names of ".wav" files become entries
// (the list walk requires it); any other name keeps only its text.
static Sound* findTypeSound(const char* name)
{
    if (!name || !*name)
        return nullptr;
    size_t n = std::strlen(name);
    if (name[n - 1] != 'v') {
        trace(TRACE_SOUND, "Missing sound: \"%s\"\n", name);
        return nullptr;
    }
    // Lets a type file name its sounds before initSound has run, as findSound needs the arena.
    allocateList();
    return findSound(name);
}

// The looping wind named by the option "windNoise": a changed name first
// stops the old sound.
static void windNoise(const char* name, int on)
{
    static char last[256] = "";
    if (!name)
        name = "";
    size_t n = std::strlen(name);
    // The length test keeps the strcpy below inside last, which holds 255 characters and the zero.
    bool usable = n > 0 && n < sizeof last && name[n - 1] == 'v';
    if (last[0] && std::strcmp(last, name) != 0) {
        if (isSoundNamePlaying(last))
            stopSound(last);
        last[0] = 0;
    }
    if (!usable)
        return;
    std::strcpy(last, name);
    if (bigSoundList)
        setLoopingSound(on, name, 1, 0);
}

namespace {
// The constructor of the static object below fills the hooks during program start-up, so the
// options, types and squid code reach the sound calls through pointers.
struct InstallSoundHooks {
    InstallSoundHooks()
    {
        optionInitSoundHook = initSound;
        optionShutdownSoundHook = shutdownSound;
        optionEffectVolumeHook = setSoundVolume;
        optionMusicVolumeHook = setMusicVolume;
        optionPlayMusicHook = replayCurrentMusic;
        optionWindNoiseHook = windNoise;
        typeFindSoundHook = findTypeSound;
        squidServices.playSoundAt = [](const char* name, float x, float y) {
            // Without the arena findSound would raise its assertion, so the request is dropped.
            if (bigSoundList)
                playSoundAt(x, y, name);
        };
    }
} installSoundHooks;
}  // namespace
