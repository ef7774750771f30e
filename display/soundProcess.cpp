/*
 * Drives sounds from the main loop: processes tied to a squid, random ambient effects and timed
 * chat lines for monitoring. A SoundProcess picks its sound on each run and starts or updates it
 * through the play calls, while a per-type frame mark holds back further starts by squids of the
 * same type in one frame. The ambient and monitor parts each keep a next-due time that is compared
 * with real time on every call.
 */
#include "display/soundProcess.h"

#include "net/Chat.h"

#include <cstdio>
#include <ctime>
#include <strings.h>

#include "core/Squid.h"
#include "display/music.h"
#include "shell/ConfigInterface.h"
#include "shell/FullTime.h"
#include "shell/options.h"
#include "shell/random.h"
#include "shell/trace.h"
#include "core/Player.h"
#include "gumps/Gump.h"
#include "platform/pwindow.h"
#include "world/clouds.h"

#define ASSERT_TEXT(cond, text) ((cond) ? (void)0 : assertFailed(text, __FILE__, __LINE__))

namespace {
// Per type number: the frame in which a sound process of that type last
// started or updated its sound.
int32_t typeSoundFrame[256];
// Tells "not yet marked" from a mark made in frame 0, which the zeroed frame numbers alone could
// not.
bool typeSoundFrameSet[256];
}  // namespace

bool typeSoundedThisFrame(int typeNum)
{
    // Types outside 0..255 have no slot: they are not recorded and so are not held back.
    if (typeNum < 0 || typeNum > 255)
        return false;
    return typeSoundFrameSet[typeNum] && typeSoundFrame[typeNum] == frameCounter;
}

void markTypeSounded(int typeNum)
{
    if (typeNum < 0 || typeNum > 255)
        return;
    typeSoundFrame[typeNum] = frameCounter;
    typeSoundFrameSet[typeNum] = true;
}

SoundProcess::SoundProcess(int attachSid, Sound* sound_, Sound* alternative_, int flags_)
{
    sound = sound_;
    alternative = alternative_;
    flags = flags_;
    init(soundProcessType, attachSid, 0, pfCLIENT_POP | pfDONT_TRANSMIT);
}

SoundProcess::~SoundProcess() = default;

void SoundProcess::onKill(uint32_t)
{
    // A one-shot kills itself right after starting, so stopping it here would cut it off at once.
    // A loop has no end of its own and must be stopped.
    if ((flags & SP_ONCE) || !currentSound)
        return;
    stopSoundEntry(currentSound);
    ASSERT_TEXT(!isSoundPlaying(currentSound), "!isSoundPlaying( currentSound )");
}

void SoundProcess::run()
{
    Squid* squid = squidAt(attachToSid);
    if (!squid)
        return;
    Sound* s = ((flags & SP_ALTERNATIVE) && squid->getQ() != 0) ? alternative : sound;
    // A process with a start time waits silently; a one-shot is not used up by these early runs.
    if (startTime != 0 && FullTime::realTime() < startTime)
        return;
    int type = squid->typeNum;
    int priority = (flags & SP_PRIORITY) ? 1 : 0;
    if (flags & SP_POSITIONAL) {
        float x = squid->x, y = squid->y;
        if (flags & SP_ONCE) {
            if (!typeSoundedThisFrame(type)) {
                playSoundEntryAt(x, y, s, 0, priority);
                markTypeSounded(type);
            }
        } else if (currentSound || !typeSoundedThisFrame(type)) {
            currentSound = updateMovingSound(x, y, currentSound, s);
            // Marked only when something sounds, so a squid far from the play area does not
            // silence a nearer one of its type.
            if (currentSound)
                markTypeSounded(type);
        }
    } else if (!currentSound && !typeSoundedThisFrame(type)) {
        currentSound = playSoundEntry(s, (flags & SP_ONCE) ? 0 : 1, 0, 0, priority, 0);
        markTypeSounded(type);
    }
    if (flags & SP_ONCE)
        kill(0);
}

// ---- ambient sounds -------------------------------------------------------

double nextAmbientTime = 0;

void playAmbientSounds()
{
    double now = FullTime::realTime();
    if (now < nextAmbientTime)
        return;
    // The due time starts at 0, so the first call plays at once and later ones are at least 120
    // apart.
    nextAmbientTime = now + 120;
    // Integer division makes three bands: 0 to 999 gives thunder, 1000 to 1999 the eagle, and the
    // rest falls to the whale, 3000 included.
    switch (randomRange(0, 3000) / 1000) {
    case 0:
        playSound("thunderQuietDistant.wav");
        // A lightning flash of the cloud layer, unless a modal gump is up.
        if (!Gump::modalTop)
            startCloudFlash(0);
        break;
    case 1:
        playSound("eagleScream.wav", 0, 0, randomRange(-10000, 10000));
        break;
    default:
        playSound("whale.wav", 0, 0, randomRange(-10000, 10000));
        break;
    }
}

// ---- monitor lines ----------------------------------------------------------

double nextMonitorTime = 0;

static const char* localName()
{
    const char* n = playerName(myPlayerId());
    return n ? n : "";
}

static void sendToMonitorChannel(const char* text)
{
    char* channel = configText("monitorFormat");
    sendChatToChannel(channel ? channel : "", text);
}

void sendMonitorLine()
{
    if (!monitor && !alert) {
        // Switching both options off resets the timer, so switching one on again begins with a
        // full wait.
        nextMonitorTime = 0;
        return;
    }
    double now = FullTime::realTime();
    // The first call only sets the timer; the first line goes out 180 later.
    if (nextMonitorTime == 0) {
        nextMonitorTime = now + 180;
        return;
    }
    if (now < nextMonitorTime)
        return;
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char date[64];
    asctime_r(&local, date);
    char line[512];
    std::snprintf(line, sizeof line, "%s: !%s\n", localName(), date);
    sendToMonitorChannel(line);
    nextMonitorTime = now + 180;
}

void monitorLogStep() { sendMonitorLine(); }

void sendMonitorMessage(const char* name)
{
    // Raising the window depends on alert alone, and happens even when monitor is off or no name
    // is given.
    if (alert)
        if (plat::Window* w = plat::mainWindowHandle())
            plat::raiseWindow(w);
    if (!monitor || !name)
        return;
    char* text = configText("monitorMessage");
    const char* message = text ? text : "";
    char line[512];
    // The local player's own name stands for everybody, compared without regard to case.
    if (strcasecmp(name, localName()) == 0)
        std::snprintf(line, sizeof line, "EVERYONE: %s\n", message);
    else
        std::snprintf(line, sizeof line, "%s: %s\n", name, message);
    sendToMonitorChannel(line);
}

void resetSoundProcessesForTest()
{
    // Clearing the flags is enough, as a frame number is not looked at while its flag is false.
    for (int i = 0; i < 256; ++i)
        typeSoundFrameSet[i] = false;
    nextAmbientTime = 0;
    nextMonitorTime = 0;
}
