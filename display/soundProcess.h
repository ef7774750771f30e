// Sound processes: a squid that sounds for as long as it lives; the
// occasional ambient sounds and the monitor's keep-alive chat lines.
#pragma once
#include <cstdint>

#include "core/BaseProcess.h"
#include "display/sound.h"

enum : int32_t {
    SP_POSITIONAL = 1,   // follows the squid across the screen
    SP_ALTERNATIVE = 2,  // plays the alternative while the squid's q word is nonzero
    SP_ONCE = 4,         // plays once, then ends
    SP_PRIORITY = 8,     // not held back by the limit of simultaneous sounds
};

class SoundProcess : public BaseProcess {
public:
    SoundProcess(int attachSid, Sound* sound, Sound* alternative, int flags);
    ~SoundProcess() override;
    void onKill(uint32_t popFlags) override;
    void run() override;

    Sound* currentSound = nullptr;
    Sound* sound = nullptr;
    Sound* alternative = nullptr;
    int32_t flags = 0;
    double startTime = 0;  // real time before which nothing starts
};

// Whether a type already started or updated a sound in this frame; marks it.
bool typeSoundedThisFrame(int typeNum);
void markTypeSounded(int typeNum);

void playAmbientSounds();
void sendMonitorLine();
void sendMonitorMessage(const char* name);
extern double nextAmbientTime;
extern double nextMonitorTime;

void resetSoundProcessesForTest();
