/*
 * Checks the short-lived client squids that serve as effects (anims, flares, debris and manabolts)
 * and, at the end, the elapsed-time trace. A test spawns an effect, finds its squids by scanning
 * the client sids for their type and steps frame() until they are gone. The param of the
 * RegularProcess on a squid tells which generation a flare belongs to and whether a bolt has begun
 * to hover. Effects also depend on global state: the number of processes in the kernel, duringLoad
 * and loginTimerRunningHook.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <utility>

#include "core/SquidFinder.h"
#include "core/forms.h"
#include "core/regular.h"
#include "display/effectsSquids.h"
#include "net/state.h"
#include "shell/trace.h"
#include "tests/display/particleFixture.h"

namespace {

// Does no work of its own and serves to raise the process count.
class Idle : public BaseProcess {};

class EffectSquidTest : public ParticleTest {
protected:
    // Both switches suppress effects, so one left set would make later tests find nothing.
    // Resetting them here also covers a test that stops early at an ASSERT.
    void TearDown() override
    {
        duringLoad = 0;
        loginTimerRunningHook = nullptr;
        ParticleTest::TearDown();
    }
    // Returns sids in ascending order rather than pointers, since a squid can go away in the next
    // frame. Slots that are free or marked dead are left out.
    static std::vector<int> live(int type)
    {
        std::vector<int> out;
        for (int sid = FIRST_CLIENT_SID; sid < FIRST_SERVER_SID; ++sid) {
            const Squid* s = squidAt(sid);
            if (!s->isFree() && !s->isDead() && s->getType() == type)
                out.push_back(sid);
        }
        return out;
    }
    // Fills the kernel up to n processes with idle ones.
    static void fillKernel(int n)
    {
        // Adds nothing when the count is already n or more.
        while (Kernel::countProcesses() < n)
            Kernel::registerProcess(new Idle);
    }
};

}  // namespace

TEST_F(EffectSquidTest, AnimIsClampedOntoTheBoardAndPlaysItsSequenceOnce)
{
    const VeltType& t = typeOf(TYPE_ANIM);
    int first = t.firstFrame[1], count = t.frameCount[1];
    ASSERT_GT(count, 2);
    // Both coordinates lie off the board: 0 is moved to 1 and 300 to 255.
    spawnAnimAt(0, 300, 1, 0.04f);
    std::vector<int> anims = live(TYPE_ANIM);
    ASSERT_EQ(anims.size(), 1u);
    MainSquid* a = mainSquidAt(anims[0]);
    EXPECT_FLOAT_EQ(a->x, 1.0f);
    EXPECT_FLOAT_EQ(a->y, 255.0f);
    EXPECT_FALSE(a->isSaveable());
    EXPECT_EQ(a->frame, first);
    std::vector<int> shown;
    // Steps of 0.01 are a quarter of the 0.04 given to the anim, so no picture is missed. The
    // limit of 200 ends the loop if the anim never does.
    for (int f = 0; f < 200 && !live(TYPE_ANIM).empty(); ++f) {
        frame(0.01);
        // The anim may have ended within frame(), so it is looked up again before its frame is
        // read. A picture that stays for several steps is recorded once.
        if (!live(TYPE_ANIM).empty() && (shown.empty() || shown.back() != a->frame))
            shown.push_back(a->frame);
    }
    EXPECT_TRUE(live(TYPE_ANIM).empty());
    // An ASSERT, because the loop below indexes shown up to count. The exact size also rules out a
    // second pass through the sequence.
    ASSERT_EQ((int)shown.size(), count);
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(shown[i], first + i);
    EXPECT_TRUE(reports().empty());
}

TEST_F(EffectSquidTest, FlaresLeaveChainsOfSuccessors)
{
    MainSquid* piece = make(TYPE_ISLE, 40, 40);
    spawnFlares(piece->getSid(), 3, 3);
    ASSERT_EQ(live(TYPE_FLARE).size(), 3u);
    // A flare is identified by sid and param together, so a successor that takes over a freed sid
    // still counts as new.
    std::set<std::pair<int, int>> seen, before;
    std::map<int, int> perGeneration;
    for (int f = 0; f < 2000 && !live(TYPE_FLARE).empty(); ++f) {
        std::set<std::pair<int, int>> now;
        for (int sid : live(TYPE_FLARE))
            if (RegularProcess* p = findRegularProcessMasked(sid, 0, 0))
                now.insert({sid, p->param});
        // Counts a flare in the frame it first appears, by comparing with the set of the previous
        // frame.
        for (const auto& e : now)
            if (!before.count(e))
                ++perGeneration[e.second];
        before = now;
        frame(0.02);
    }
    EXPECT_TRUE(live(TYPE_FLARE).empty());
    // Three chains of three: param starts at 3 and falls by one with each successor, which makes
    // nine flares in all.
    EXPECT_EQ(perGeneration[3], 3);
    EXPECT_EQ(perGeneration[2], 3);
    EXPECT_EQ(perGeneration[1], 3);
    EXPECT_TRUE(reports().empty());
}

TEST_F(EffectSquidTest, DebrisStopsOncePastThreeThousandProcesses)
{
    MainSquid* piece = make(TYPE_ISLE, 40, 40);
    piece->z = 20;
    fillKernel(2999);
    spawnDebris(piece->getSid(), 5, 0, TYPE_ANIM, 1);
    std::vector<int> made = live(TYPE_ANIM);
    // Two of the five pieces are made. That fits one process for each: the first starts at a count
    // of 2999, the second at 3000, and a third would start at 3001, past the limit.
    ASSERT_EQ(made.size(), 2u);
    for (int sid : made) {
        const Squid* d = squidAt(sid);
        // One below the z of 20 given to the piece.
        EXPECT_EQ(d->z, 19);
        EXPECT_TRUE(d->displayFlags & DF_ASTRAL);
        EXPECT_LE(d->x, 40.0f);
        EXPECT_GE(d->x, 1.0f);
    }
    // with more than 3000 processes no anim is made at all
    fillKernel(3001);
    spawnAnimAt(50, 50, 1, 0.04f);
    EXPECT_EQ(live(TYPE_ANIM).size(), 2u);
}

TEST_F(EffectSquidTest, NothingAppearsWhileEffectsAreHeldBack)
{
    MainSquid* piece = make(TYPE_ISLE, 40, 40);
    for (int how = 0; how < 2; ++how) {
        duringLoad = how == 0;
        // The plus turns the lambda into a plain function pointer, without which the two branches
        // of the conditional have no common type.
        loginTimerRunningHook = how == 1 ? +[]() { return 1; } : nullptr;
        spawnAnimAt(50, 50, 1, 0.04f);
        spawnAnimAtSquid(piece->getSid(), 1, 0.04f);
        spawnBlastAt(60, 60);
        spawnFlares(piece->getSid(), 3, 3);
        spawnDebris(piece->getSid(), 3, 0, TYPE_ANIM, 1);
        EXPECT_TRUE(live(TYPE_ANIM).empty()) << how;
        EXPECT_TRUE(live(TYPE_FLARE).empty()) << how;
    }
}

TEST_F(EffectSquidTest, ManaboltHoversOverAnAbstractPieceOfItsOwner)
{
    MainSquid* bolt = static_cast<MainSquid*>(createSquid(TYPE_MANABOLT, ALLOC_CLIENT));
    ASSERT_NE(bolt, nullptr);
    EXPECT_TRUE(bolt->displayFlags & DF_OVERDRAW);
    bolt->playerId = 2;
    bolt->popAt(30.5f, 30.5f, pfCLIENT_POP);
    // Kept because pathFinished destroys the bolt, after which it can be checked through its sid
    // alone.
    int boltSid = bolt->getSid();
    // no target: it destroys itself
    EXPECT_EQ(bolt->pathFinished(0, 0), pathALREADY_DEAD);
    EXPECT_TRUE(squidAt(boltSid)->isFree() || squidAt(boltSid)->isDead());

    bolt = static_cast<MainSquid*>(createSquid(TYPE_MANABOLT, ALLOC_CLIENT));
    bolt->playerId = 2;
    bolt->popAt(30.5f, 30.5f, pfCLIENT_POP);
    boltSid = bolt->getSid();
    MainSquid* other = make(TYPE_ISLE, 30.5f, 30.5f, DF_ABSTRACT);
    other->playerId = 3;  // another owner's piece is no target
    EXPECT_EQ(bolt->pathFinished(0, 0), pathALREADY_DEAD);

    bolt = static_cast<MainSquid*>(createSquid(TYPE_MANABOLT, ALLOC_CLIENT));
    bolt->playerId = 2;
    bolt->popAt(30.5f, 30.5f, pfCLIENT_POP);
    boltSid = bolt->getSid();
    MainSquid* mine = make(TYPE_ISLE, 30.5f, 30.5f, DF_ABSTRACT);
    mine->playerId = 2;
    // pathFinished does not make this process in the test; it marks the one found on the bolt by
    // setting param to 1, so it has to exist beforehand.
    new RegularProcess(0, boltSid, 0.05f);
    // pathKILL is returned here although the bolt lives on, now moved by its process.
    EXPECT_EQ(bolt->pathFinished(0, 0), pathKILL);
    RegularProcess* p = findRegularProcessMasked(boltSid, 0, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->param, 1);
    // Longer than the process's interval of 0.05, so it runs and places the bolt.
    frame(0.1);
    // now stacked above the piece, left by the width and hot spot of its first frame
    const ShapeTable* st = typeOf(TYPE_MANABOLT).shapeTable;
    ScreenPoint at = boardToScreen(mine->x, mine->y);
    // The shift is made in screen pixels, 32 of them upwards, and then converted back to board
    // units.
    BoardCoord want = screenToBoard(at.x - frameWidth(st, 0) - frameHotX(st, 0), at.y - 32);
    EXPECT_NEAR(bolt->x, want.x, 1e-4);
    EXPECT_NEAR(bolt->y, want.y, 1e-4);
    // the piece is finished: the bolt goes
    mine->displayFlags &= (uint8_t)~DF_ABSTRACT;
    // The process notices the cleared flag when it next runs, so a few frames are allowed.
    for (int f = 0; f < 5; ++f)
        frame(0.1);
    EXPECT_TRUE(squidAt(boltSid)->isFree() || squidAt(boltSid)->isDead());
    EXPECT_TRUE(reports().empty());
}

TEST_F(EffectSquidTest, ElapsedTraceShowsSecondsAndHundredths)
{
    char* text = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&text, &size);
    // Stream and level are global, so both are put back before the memory stream is closed.
    FILE* old = traceStream;
    int oldLevel = tracelevel;
    // The elapsed time runs from the previous elapsed line of the process
    // (other tests write them too); one unprinted line starts it now.
    tracelevel = 0;
    traceElapsed("start");
    traceStream = f;
    tracelevel = 31;
    traceElapsed("first %d", 1);
    // Numbered arguments may be used out of order: the second comes first, which gives "a b".
    traceElapsed("%2$s %1$s", "b", "a");
    traceStream = old;
    tracelevel = oldLevel;
    // open_memstream guarantees text and size only after a flush or close. The buffer then belongs
    // to the caller, hence the free() below.
    fclose(f);
    std::string out(text, size);
    free(text);
    EXPECT_NE(out.find(": first 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find(": a b\n"), std::string::npos) << out;
    // rfind with position 0 tests whether the output begins with this text, that is, whether less
    // than a second went by since the unprinted line.
    EXPECT_EQ(out.rfind("+0000.", 0), 0u) << out;
}
