/*
 * Feeds configuration text to interpretOptions and compares the globals it sets and the hooks it
 * calls. The fixture starts each test with a cleared configuration and hooks that only record;
 * useText then replaces the whole text, so a key left out of the next text counts as deleted.
 * Options differ in what deletion does: maxFPS returns to its default, while edgeScrollSpeed and
 * others keep their last value. The options live in globals, so a value the fixture does not reset
 * outlives its test.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>

#include <cstdlib>
#include <cstring>
#include <string>

#include "game/ClientMain.h"
#include "shell/ConfigInterface.h"
#include "shell/config.h"
#include "screens/chatgump.h"
#include "shell/options.h"
#include "shell/trace.h"
#include "shell/xlat.h"

namespace {

TEST(Options, VolumeTable)
{
    // Levels 1 to 5 rise from -4000 to 0. Level 0 and the out-of-range 9 and -1 give 0 too, the
    // same value as level 5.
    const int table[][2] = {{0, 0}, {1, -4000}, {2, -2000}, {3, -1000}, {4, -500}, {5, 0}, {9, 0}, {-1, 0}};
    for (const auto& row : table)
        EXPECT_EQ(volumeOfLevel(row[0]), row[1]) << row[0];
}

// Records what the sound and title hooks were called with. A volume still at 1 means its hook did
// not run, since the table above yields only 0 or less; 0 could not serve as that mark.
struct HookLog {
    int initCalls = 0, initQuality = -1, shutdownCalls = 0;
    int effectVolume = 1, musicVolumeSet = 1;
    int titleCalls = 0;
};
// Global so that the lambdas installed in SetUp, which capture nothing, can reach it.
HookLog hooks;

class OptionReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        hooks = HookLog{};
        optionInitSoundHook = [](int q) {
            ++hooks.initCalls;
            hooks.initQuality = q;
            return 1;
        };
        optionShutdownSoundHook = [] { ++hooks.shutdownCalls; };
        optionEffectVolumeHook = [](int v) { hooks.effectVolume = v; };
        optionMusicVolumeHook = [](int v) { hooks.musicVolumeSet = v; };
        optionWindowTitleHook = [] { ++hooks.titleCalls; };
        theConfiguration.clear();
        // With this callback set, configSetString applies a change before it returns; the maxFPS
        // test relies on that.
        configChangeCallback = interpretOptions;
        startupParse = 0;
        forgetHeldOptions();
    }
    void TearDown() override
    {
        optionInitSoundHook = nullptr;
        optionShutdownSoundHook = nullptr;
        optionEffectVolumeHook = nullptr;
        optionMusicVolumeHook = nullptr;
        closeChatLog();
        optionWindowTitleHook = nullptr;
        configChangeCallback = nullptr;
        theConfiguration.clear();
        startupParse = 0;
        forgetHeldOptions();
    }
    // The options the reader remembers between calls: the heap texts it
    // compares with, and the language a test may have switched to.
    static void forgetHeldOptions()
    {
        // free accepts null, so this also works when no log name was set. The pointer must be
        // cleared afterwards, or the next call would free the same memory again.
        free(chatLog);
        chatLog = nullptr;
        setLanguage(LANG_ENGLISH);
    }
    // Replaces the whole configuration and applies it.
    static void useText(const char* text)
    {
        theConfiguration.clear();
        theConfiguration.appendText("[ARGS]\r\n");
        theConfiguration.appendText(text);
        interpretOptions();
    }
};

// A missing key gives 75, but an explicit 0 is kept and not taken for a missing one.
TEST_F(OptionReaderTest, MaxFpsDefaultsZeroAndDeletion)
{
    useText("other = 1");
    EXPECT_EQ(maxFPS, 75);
    configSetString("maxFPS", "0");   // applied at once through the callback
    EXPECT_EQ(maxFPS, 0);
    configSetString("maxFPS", "30");
    EXPECT_EQ(maxFPS, 30);
    useText("other = 1");             // the key is gone: 75 again
    EXPECT_EQ(maxFPS, 75);
}

// The data set's set-up keeps the trace out of a player's chat pane; a
// developer's dev.cfg, read before it, turns it back on.
TEST_F(OptionReaderTest, TheDataSetKeepsTraceLinesOutOfTheChatUnlessDevCfgAsks)
{
    // The fixture does not reset this global, so the test puts it back at the end.
    const int saved = sendDebugToChat;
    for (const char* dev : {"", "sendDebugToChat = 1\r\n"}) {
        // Set to 1 in each round, so that an expected 0 has to come from interpreting the
        // configuration.
        sendDebugToChat = 1;
        theConfiguration.clear();
        theConfiguration.appendText(dev);
        ASSERT_TRUE(theConfiguration.loadFile(QM_BUILD_DIR "/d/setup.cfg"));
        interpretOptions();
        EXPECT_EQ(sendDebugToChat, *dev ? 1 : 0) << dev;
    }
    sendDebugToChat = saved;
}

TEST_F(OptionReaderTest, ForcedSwitchesStayOffAndTheUserCodeIsKept)
{
    // Even the right access codes leave cheat and debugCheat at 0, and the 1 asked for each of the
    // other three switches is ignored. userCheat does follow its key, but holds the code itself
    // and not 1; a wrong code such as 1234 turns it back to 0.
    std::string text = "cheat = " + std::to_string(cheatAccessCode) + "\r\ndebugCheat = " +
                       std::to_string(debugAccessCode) +
                       "\r\nmonitor = 1\r\nalert = 1\r\nshowSoftAsserts = 1\r\nuserCheat = " +
                       std::to_string(userCheatAccessCode);
    useText(text.c_str());
    EXPECT_EQ(cheat, 0);
    EXPECT_EQ(debugCheat, 0);
    EXPECT_EQ(monitor, 0);
    EXPECT_EQ(alert, 0);
    EXPECT_EQ(showSoftAsserts, 0);
    EXPECT_EQ(userCheat, userCheatAccessCode);
    useText("userCheat = 1234");
    EXPECT_EQ(userCheat, 0);
}

TEST_F(OptionReaderTest, KeysThatDisappearKeepTheirLastValues)
{
    useText("edgeScrollSpeed = 33\r\nSoundDir = d/snd\r\ntestBattleAddress = 10.0.0.1\r\ncs = 0");
    EXPECT_EQ(edgeScrollSpeed, 33);
    ASSERT_NE(soundDir, nullptr);
    EXPECT_STREQ(soundDir, "d/snd");
    EXPECT_STREQ(testBattleAddress, "10.0.0.1");
    EXPECT_EQ(cs, 0);
    // None of the four keys is in this text. Unlike maxFPS they have no default to fall back on
    // here, so the values read before must still stand.
    useText("other = 1");
    EXPECT_EQ(edgeScrollSpeed, 33);
    EXPECT_STREQ(soundDir, "d/snd");
    EXPECT_STREQ(testBattleAddress, "10.0.0.1");
    EXPECT_EQ(cs, 0);
    useText("edgeScrollSpeed = 20\r\ncs = 1");
    EXPECT_EQ(edgeScrollSpeed, 20);
    EXPECT_EQ(cs, 1);
    // A value longer than the address buffer is cut to fit it.
    std::string longAddress(100, '7');
    useText(("testBattleAddress = " + longAddress).c_str());
    // One byte less than the buffer, which leaves room for the terminating zero.
    EXPECT_EQ(std::string(testBattleAddress), longAddress.substr(0, sizeof testBattleAddress - 1));
}

TEST_F(OptionReaderTest, SoundStartsOnlyOutsideTheStartUpParse)
{
    // During the start-up parse sound = 1 does not start the sound, and the shutdown hook is
    // called instead. The volumes are passed on all the same: level 1 as -4000, level 0 as 0.
    startupParse = 1;
    useText("sound = 1\r\nsoundQuality = 2\r\nsoundVolume = 1\r\nmusicVolume = 0");
    EXPECT_EQ(hooks.initCalls, 0);
    EXPECT_EQ(hooks.shutdownCalls, 1);
    EXPECT_EQ(hooks.effectVolume, -4000);
    EXPECT_EQ(hooks.musicVolumeSet, 0);
    startupParse = 0;
    // The text is unchanged; only startupParse differs, so the one init call comes from that flag.
    interpretOptions();
    EXPECT_EQ(hooks.initCalls, 1);
    EXPECT_EQ(hooks.initQuality, 2);
    useText("sound = 0\r\nsoundVolume = 4");
    EXPECT_EQ(hooks.shutdownCalls, 2);
    EXPECT_EQ(hooks.effectVolume, -500);
}

TEST_F(OptionReaderTest, ChatLogAndLanguageApplyOnChange)
{
    // The log is opened once, with one header, when the name changes.
    char dir[] = "/tmp/qm-options-chat-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string log = std::string(dir) + "/chat.txt";
    // Counts header lines by reading the file through a second handle while the log is still open,
    // so the header must already have been written out. A file that cannot be opened counts as 0.
    auto headers = [&] {
        FILE* f = fopen(log.c_str(), "r");
        int n = 0;
        char line[256];
        while (f && fgets(line, sizeof line, f))
            n += strncmp(line, "Log ", 4) == 0;
        if (f)
            fclose(f);
        return n;
    };
    useText(("chatLog = " + log + "\r\ncurrentLanguage = german").c_str());
    EXPECT_EQ(headers(), 1);
    EXPECT_EQ(getCurrentLanguage(), LANG_GERMAN);
    EXPECT_EQ(hooks.titleCalls, 1);
    // The same name and language again: no second header, and no second call of the title hook.
    interpretOptions();
    EXPECT_EQ(headers(), 1);
    closeChatLog();
    unlink(log.c_str());
    rmdir(dir);
    EXPECT_EQ(hooks.titleCalls, 1);
    // The unknown name falls back to English. That is a change from German, so the title hook runs
    // a second time.
    useText("currentLanguage = German");   // names are case-sensitive
    EXPECT_EQ(getCurrentLanguage(), LANG_ENGLISH);
    EXPECT_EQ(hooks.titleCalls, 2);
}

}  // namespace
