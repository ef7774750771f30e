// Sound processes on squids, the ambient sounds and the monitor lines.
#include <gtest/gtest.h>

#include "display/Renderer.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/Kernel.h"
#include "core/forms.h"
#include "display/music.h"
#include "display/soundProcess.h"
#include "net/Chat.h"
#include "platform/paudio.h"
#include "screens/ubergump.h"
#include "shell/BaseFile.h"
#include "shell/FullTime.h"
#include "shell/config.h"
#include "shell/options.h"
#include "tests/core/squidFixture.h"
#include "tests/shell/fileTestUtil.h"
#include "tests/support/fakeClock.h"
#include "core/Player.h"

namespace {

// Numbers for squid types that the fixture defines itself, so the tests do not rest on a loaded
// type file.
constexpr int BUILDING = 130;
constexpr int FLYER = 131;

// Ten seconds of constant samples: 220500 bytes at one byte a sample and 22050 samples a second.
// Nothing here listens to the content; only the length matters.
void writeClip(const std::string& path)
{
    std::vector<uint8_t> s(22050 * 10, 100);  // long enough to outlast a slow test
    plat::writeWave(path.c_str(), plat::AudioFormat{1, 22050, 8}, s.data(), s.size());
}

// The list lives as long as the program, so it is shared by the tests in this file and SetUp has
// to empty it.
std::vector<std::string>& chat()
{
    static std::vector<std::string> lines;
    return lines;
}

// Builds a small world with real clips in a temporary directory, and a clock that moves only when
// a test advances it. Much of what it touches is global state, so whatever SetUp changes has to be
// put back in TearDown or it leaks into later tests.
class SoundProcessTest : public SquidWorldTest {
protected:
    // Starts at 500, which is the base of the expected times below, such as 620 for the next
    // ambient sound.
    FakeClock clock{500.0};
    TestDir dir;
    PlayArea oldArea{};
    ViewRecord oldView{};

    void SetUp() override
    {
        SquidWorldTest::SetUp();
        Kernel::reset();
        initForms();
        defineType(BUILDING, 0, 1, 1);
        defineType(FLYER, 0, 1, 1);
        // The last argument 0 leaves a driver already set in the environment alone.
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        dir.mkdirs("snd");
        for (const char* n : {"burn.wav", "engine.wav", "busy.wav", "boom.wav", "thunderQuietDistant.wav",
                              "eagleScream.wav", "whale.wav"})
            writeClip(dir / (std::string("snd/") + n));
        setBasePath1(dir.path.c_str());
        // soundDir owns heap memory: the old string is freed before strdup replaces it, and
        // TearDown frees the copy and leaves a null pointer.
        std::free(soundDir);
        soundDir = strdup("snd");
        sound = 1;
        maxSimulSounds = 0;
        oldArea = playAreaRect;
        // The view starts at the board's corner (a mode switch of another
        // test may have left it far away).
        oldView = boardView;
        boardView = ViewRecord{};
        playAreaRect = PlayArea{0, 0, 640, 480, 0, 0, 640, 480};
        resetSoundProcessesForTest();
        chat().clear();
        // Comes last because the directory, the option and the clips must be in place before sound
        // starts. A failure here is fatal, so the test body is skipped while TearDown still runs.
        ASSERT_EQ(initSound(3), 1);
    }
    // Processes go first, while the Sound entries that their currentSound pointers refer to are
    // still there.
    void TearDown() override
    {
        Kernel::killAll();
        resetSoundForTest();
        resetSoundProcessesForTest();
        inFortMode = 0;
        playerIdKnown = 0;
        playAreaRect = oldArea;
        boardView = oldView;
        std::free(soundDir);
        soundDir = nullptr;
        sound = 0;
        maxSimulSounds = 8;
        monitor = alert = 0;
        setBasePath1("");
        SquidWorldTest::TearDown();
    }
    // Returns the sid rather than the pointer, and tests look the squid up again through squidAt.
    // The default spot has to lie inside the 640 by 480 play area, since the positional tests
    // expect a sound to start there.
    int make(int type, float x = 20.5f, float y = 20.5f)
    {
        MainSquid* s = static_cast<MainSquid*>(createSquid(type, ALLOC_SERVER));
        s->popAt(x, y, 0);
        return s->getSid();
    }
    // The counter moves before the processes run, so each call counts as a new frame for them.
    void frame()
    {
        ++frameCounter;
        Kernel::runAll();
    }
};

}  // namespace

TEST_F(SoundProcessTest, OneTypeStartsOneSoundAFrame)
{
    int a = make(BUILDING), b = make(BUILDING);
    // Neither process is deleted by the test; what is left of them is cleared by Kernel::killAll
    // in TearDown.
    auto* pa = new SoundProcess(a, findSound("burn.wav"), nullptr, 0);
    auto* pb = new SoundProcess(b, findSound("burn.wav"), nullptr, 0);
    frame();
    EXPECT_NE(pa->currentSound, nullptr);
    EXPECT_EQ(pb->currentSound, nullptr) << "the second waits for the next frame";
    frame();
    ASSERT_NE(pb->currentSound, nullptr);
    // The first clip is still playing, so the second squid gets an entry of its own instead of
    // sharing one. That is why stopping one below leaves the other running.
    EXPECT_NE(pb->currentSound, pa->currentSound);
    EXPECT_TRUE(isSoundPlaying(pb->currentSound));
    // The sound ends with its squid.
    Sound* playing = pa->currentSound;
    // The Sound pointer was copied beforehand because pa is not to be read once its squid is gone.
    squidAt(a)->destroy(0);
    EXPECT_FALSE(isSoundPlaying(playing));
    EXPECT_TRUE(isSoundPlaying(pb->currentSound));
}

TEST_F(SoundProcessTest, APositionalSoundSwitchesToItsAlternativeWhileBusy)
{
    int f = make(FLYER);
    auto* p = new SoundProcess(f, findSound("engine.wav"), findSound("busy.wav"), SP_POSITIONAL | SP_ALTERNATIVE);
    frame();
    ASSERT_NE(p->currentSound, nullptr);
    EXPECT_STREQ(p->currentSound->name, "engine.wav");
    // With Q at 1 the process picks its second sound. The switch happens on the next frame, not in
    // setQ itself.
    squidAt(f)->setQ(1);
    frame();
    ASSERT_NE(p->currentSound, nullptr);
    EXPECT_STREQ(p->currentSound->name, "busy.wav");
    EXPECT_FALSE(isSoundNamePlaying("engine.wav"));
    EXPECT_TRUE(isSoundNamePlaying("busy.wav"));
    // Beyond the play area the loop stops, and starts again on return.
    playAreaRect = PlayArea{2000, 2000, 2640, 2480, 2000, 2000, 640, 480};
    frame();
    EXPECT_EQ(p->currentSound, nullptr);
    EXPECT_FALSE(isSoundNamePlaying("busy.wav"));
    // Q is still 1, so it is the alternative that starts again, not the first sound.
    playAreaRect = PlayArea{0, 0, 640, 480, 0, 0, 640, 480};
    frame();
    ASSERT_NE(p->currentSound, nullptr);
    EXPECT_TRUE(isSoundNamePlaying("busy.wav"));
}

// Same set-up as the test before but without SP_POSITIONAL: the change of Q is then not followed
// once a sound is running.
TEST_F(SoundProcessTest, ANonPositionalSoundKeepsItsCurrentSound)
{
    int f = make(FLYER);
    auto* p = new SoundProcess(f, findSound("engine.wav"), findSound("busy.wav"), SP_ALTERNATIVE);
    frame();
    squidAt(f)->setQ(1);
    frame();
    ASSERT_NE(p->currentSound, nullptr);
    EXPECT_STREQ(p->currentSound->name, "engine.wav");
    EXPECT_FALSE(isSoundNamePlaying("busy.wav"));
}

TEST_F(SoundProcessTest, AOneShotPlaysThenEnds)
{
    int f = make(FLYER);
    // The pointer is not kept, since the process is gone after its first frame and would leave it
    // dangling.
    new SoundProcess(f, findSound("boom.wav"), nullptr, SP_ONCE | SP_POSITIONAL);
    // Taken after the process was created, so it is included and the count must drop by exactly
    // one.
    int before = Kernel::countProcesses();
    frame();
    EXPECT_TRUE(isSoundNamePlaying("boom.wav"));
    EXPECT_EQ(Kernel::countProcesses(), before - 1);
    // The clip outlives the process that started it, and SP_ONCE means its buffer does not loop.
    EXPECT_TRUE(plat::isBufferPlaying(findSound("boom.wav")->buffer));
    EXPECT_FALSE(plat::isBufferLooping(findSound("boom.wav")->buffer));
}

TEST_F(SoundProcessTest, AmbientSoundsComeEveryTwoMinutes)
{
    // My player squid in my fort, where the cloud layer can flash.
    createPlayers();
    setMyPlayerId(1, 1);
    getPlayer(1)->playerSquidSid = createPlayerSquid(1);
    inFortMode = 1;
    // Counts palette flashers by walking the process list. The cursor is carried from one call to
    // the next, and a result that is not positive ends the walk.
    auto flashers = [] {
        int n = 0, cursor = 1;
        while (Kernel::findNextOfType(paletteFlasherProcessType, cursor) > 0)
            ++n;
        return n;
    };
    playAmbientSounds();
    int flashes = flashers();
    EXPECT_DOUBLE_EQ(nextAmbientTime, 500.0 + 120.0);
    // soundsPlaying is a stored count, so it is refreshed before it is read.
    countPlayingSounds();
    EXPECT_EQ(soundsPlaying, 1);
    // The test does not fix which clip is chosen. Whichever it is, exactly one plays, and a flash
    // goes with the thunder only.
    bool thunder = isSoundNamePlaying("thunderQuietDistant.wav");
    EXPECT_EQ(flashes, thunder ? 1 : 0);
    // The clock now reads 619.9, just short of 620; the further 0.1 below reaches it.
    clock.advance(119.9);
    playAmbientSounds();
    countPlayingSounds();
    EXPECT_EQ(soundsPlaying, 1) << "nothing more before two minutes";
    EXPECT_DOUBLE_EQ(nextAmbientTime, 620.0);
    clock.advance(0.1);
    playAmbientSounds();
    EXPECT_DOUBLE_EQ(nextAmbientTime, 620.0 + 120.0) << "the next one after two minutes";
}

TEST_F(SoundProcessTest, MonitorLinesOnlyWhenAskedForAndThreeMinutesApart)
{
    // The lines go out through the chat system; with no link open they
    // come back to this machine's own chat.
    createChatSystem();
    std::vector<uint8_t> seen;
    // Notes a line only when the bytes last sent differ from those seen before, so a call that
    // sends nothing adds nothing. The group mask follows a bar, giving "text|mask".
    auto sentLines = [&] {
        if (theChatSystem->lastSent != seen) {
            seen = theChatSystem->lastSent;
            chat().push_back(std::string(theChatSystem->line) + "|" + std::to_string(theChatSystem->groupMask));
        }
    };
    // This lambda and the next hide the global functions of the same names; the leading :: reaches
    // the real ones.
    auto sendMonitorLine = [&] {
        ::sendMonitorLine();
        sentLines();
    };
    auto sendMonitorMessage = [&](const char* name) {
        ::sendMonitorMessage(name);
        sentLines();
    };
    createPlayers();
    setMyPlayerId(1, 1);
    snprintf(getPlayer(1)->name, sizeof getPlayer(1)->name, "Ada");
    for (int i = 0; i < 3; ++i)
        sendMonitorLine();
    // While the option is off no time is set, however often the function is called.
    EXPECT_EQ(nextMonitorTime, 0);
    EXPECT_TRUE(chat().empty());
    monitor = 1;
    // The first call after switching on only sets the time, 500 + 180 = 680, and says nothing.
    sendMonitorLine();
    EXPECT_TRUE(chat().empty());
    EXPECT_DOUBLE_EQ(nextMonitorTime, 500.0 + 180.0);
    clock.advance(179.9);
    sendMonitorLine();
    EXPECT_TRUE(chat().empty()) << "not before three minutes";
    clock.advance(0.1);
    sendMonitorLine();
    ASSERT_EQ(chat().size(), 1u);
    // Addressed to the local player's name: said as a line naming Ada, or
    // sent to Ada when another test left an Ada to be found.
    EXPECT_NE(chat()[0].find("Ada"), std::string::npos) << chat()[0];
    EXPECT_NE(chat()[0].find("!"), std::string::npos) << chat()[0];
    EXPECT_DOUBLE_EQ(nextMonitorTime, 680.0 + 180.0);
    // Switching off clears the time, so switching on again would begin a fresh wait.
    monitor = 0;
    sendMonitorLine();
    EXPECT_EQ(nextMonitorTime, 0);

    monitor = 1;
    theConfiguration.set("monitorMessage", "look");
    sendMonitorMessage("Bob");
    sendMonitorMessage("Ada");
    // One line from the timer and one from each of the two messages, which do not wait for the
    // timer.
    ASSERT_EQ(chat().size(), 3u);
    EXPECT_NE(chat()[1].find("Bob"), std::string::npos) << chat()[1];
    EXPECT_NE(chat()[1].find("look"), std::string::npos) << chat()[1];
    // A line to the group goes to everybody, the group name taken off.
    EXPECT_EQ(chat()[2].find("EVERYONE"), std::string::npos) << chat()[2];
    // The mask was appended after the bar by sentLines, so a group mask of 32 reads "|32".
    EXPECT_NE(chat()[2].find("|32"), std::string::npos) << chat()[2];
    destroyChatSystem();
    // The configuration is shared with other tests, so the message is emptied again.
    theConfiguration.set("monitorMessage", "");
}
