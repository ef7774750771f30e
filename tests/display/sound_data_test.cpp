// The data set holds a playable file for every sound and song the game names.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/VeltType.h"
#include "platform/paudio.h"
#include "shell/trace.h"

extern void (*assertDialogHook)(const char* caption, const char* message, const char* report);

namespace {

bool playable(const std::string& path, std::string* why)
{
    plat::WaveInfo info;
    std::vector<uint8_t> samples;
    return plat::loadWave(path.c_str(), &info, &samples, why);
}

}  // namespace

TEST(SoundData, EveryNamedSoundAndSongIsPlayable)
{
    auto oldHook = assertDialogHook;
    int oldThrow = throwExceptionOnAssert;
    assertDialogHook = [](const char*, const char*, const char*) {};
    throwExceptionOnAssert = 0;
    bool loaded = loadTypesFrom(QM_BUILD_DIR "/d", false);
    assertDialogHook = oldHook;
    throwExceptionOnAssert = oldThrow;
    ASSERT_TRUE(loaded);
    std::set<std::string> names = {"thunderCrack.wav", "thunderQuietDistant.wav", "eagleScream.wav", "whale.wav",
                                   "unitLost.wav",     "select.wav",              "opengump.wav",    "guy.wav",
                                   "shortZap.wav",     "powerup.wav",             "influenceIcon.wav"};
    for (int n = FIRST_WORLD_TYPE; n < NUM_TYPES; ++n)
        for (int s = 0; s < NUM_TYPE_SOUNDS; ++s)
            if (const char* name = getType(n)->soundNames[s])
                names.insert(name);
    freeTypes();
    EXPECT_GT(names.size(), 30u);
    for (const std::string& name : names) {
        std::string why;
        EXPECT_TRUE(playable(QM_BUILD_DIR "/d/sound/" + name, &why)) << name << ": " << why;
    }
    for (const char* song : {"ser22", "demo", "wind22", "rain22", "thu22", "sun22", "anticipation", "sacrifice",
                             "fanfare", "defeat"}) {
        std::string why;
        EXPECT_TRUE(playable(std::string(QM_BUILD_DIR "/d/music/") + song + ".mus", &why)) << song << ": " << why;
    }
}
