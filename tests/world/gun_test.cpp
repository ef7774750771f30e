// Guns: the gun process-data zacket, the target search and its per-kind
// rules, the firing cycle on the game clock, the turn and fire animations,
// and the missiles with their hits, dodges, ricochets and damage.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "../core/squidFixture.h"
#include "core/Kernel.h"
#include "core/Player.h"
#include "core/ProcessData.h"
#include "core/SquidFinder.h"
#include "game/zacketHandlers.h"
#include "net/zacket/zacket.h"
#include "net/zacket/ztrans.h"
#include "game/ClientDebug.h"
#include "shell/FullTime.h"
#include "display/shape.h"
#include "shell/byteorder.h"
#include "shell/options.h"
#include "world/GunAnim.h"
#include "world/GunProcess.h"
#include "world/Missile.h"

namespace {

// Holds the bytes of each zacket handed to squidServices.send, in sending order. SetUp empties it
// before a test. Because these are copies, a test can throw away the server's world and then
// replay what was sent to a client built in its place.
std::vector<std::vector<uint8_t>> sent;

// The link number is ignored, so zackets for different links land in one list. The byte count
// comes from the zacket's own length field, since the callback gets no size.
void capture(int, const uint8_t* z) { sent.emplace_back(z, z + Zacket::length(z)); }

// Fixture for the gun tests. It defines one type per gun kind with round numbers, some targets and
// the missile types. Tests run as the server unless they set server and boss to 0, and that choice
// decides whether make() yields a gun with a process of its own. Time moves only when a test
// changes frameGameTime, directly or through frame().
class GunTest : public SquidWorldTest {
protected:
    void SetUp() override
    {
        SquidWorldTest::SetUp();
        createPlayers();
        Kernel::reset();
        // A clock start of 100 leaves room for last shot times a few seconds in the past, such as
        // 100 - 5 = 95, without going below zero. frameDelta stays at 0.05 even when frame()
        // advances the clock by another amount.
        frameGameTime = 100.0;
        frameDelta = 0.05;
        shootMyFriends = 0;
        drawFireRects = 0;
        sent.clear();
        // Hooked up before a test can make a gun, so the full state sent when a gun's process is
        // created is captured too.
        squidServices.send = capture;
        installGuns();

        // The sun cannon gets no facing sequences; its frames are known by number. Frames 0 to 3
        // are the resting ones (south, north, west, east), 4 to 11 appear in the turn from south
        // to north, and a firing frame is the resting one plus 24, so 27 is the highest and 28
        // frames are needed.
        gun(TYPE_SUN_CANNON, grCANNON, THEME_SUN, 8, &createCannon).numFrames = 28;
        // gun() runs first, as an argument, and returns the type that setSequences then fills with
        // frames.
        setSequences(TYPE_RAIN_CANNON, gun(TYPE_RAIN_CANNON, grCANNON, THEME_RAIN, 8, &createCannon));
        setSequences(TYPE_THUNDER_CANNON,
                     gun(TYPE_THUNDER_CANNON, grCANNON, THEME_THUNDER, 8, &createThunderCannon));
        gun(TYPE_SUN_ARCHER, grARCHER, THEME_SUN, 8, &createSunArcher).numFrames = 32;
        VeltType& wa = gun(TYPE_WIND_ARCHER, grARCHER, THEME_WIND, 6, &createWindArcher);
        // 60 frames over 20 orientations leave 3 frames for each orientation.
        wa.orientations = 20;
        wa.numFrames = 60;
        gun(TYPE_THUNDER_ARCHER, grARCHER, THEME_THUNDER, 6, &createThunderArcher);
        // Must follow the gun() call for this type, which writes the common rate of 10.
        getType(TYPE_RAIN_CANNON)->hpPerSec = 25;

        piece(TYPE_SUN_FACTORY, gFACTORY, &squidFactory<Damageable>);
        // piece() writes NO_GROUP, so the flyer and the balloon get their own group afterwards,
        // through the reference it returns.
        piece(TYPE_RAIN_FLYER, gFLYER, &squidFactory<Unit>).group = grFLYER;
        piece(TYPE_RAIN_BALLOON, gBALLOON, &squidFactory<Unit>).group = grBALLOON;
        piece(TYPE_PRIEST, gPRIEST, &squidFactory<Unit>);
        for (int t : {TYPE_BLANK_MISSILE, TYPE_BOLT, TYPE_RAIN_CANNON_MISSILE})
            defineType(t, 0, 1, 1).factory = &squidFactory<MainSquid>;
        for (int t : {TYPE_THUNDER_CANNON_MISSILE, TYPE_SUN_DISC})
            defineType(t, 0, 1, 1).factory = &createSunDisc;
        getType(TYPE_RAIN_CANNON_MISSILE)->range = 4;
    }
    void TearDown() override
    {
        // The processes go before the base class takes the world down, because guns, animations
        // and missiles refer to squids by sid.
        Kernel::killAll();
        Kernel::reset();
        // These switches are globals that single tests turn on. Left set, they would change the
        // target rules for the tests that run after them in the same program.
        shootMyFriends = 0;
        inFortMode = 0;
        SquidWorldTest::TearDown();
    }

    // Defines a 1 x 1 gun and returns it so that the caller can override single fields. The values
    // are picked to make results easy to work out: with 10 points a second, a shot one second
    // after the last deals 10, and with a delay of 2.0 a shot at time 101 makes the next one due
    // at 103.
    static VeltType& gun(int type, int group, int theme, float range, TypeFactory f)
    {
        VeltType& t = defineType(type, gEMPLACEMENT | gGUN_GROUP, 1, 1);
        t.group = group;
        t.theme = theme;
        t.range = range;
        t.delayBetweenShots = 2.0f;
        t.hpPerSec = 10;
        t.typeFlags = TYPE_FLAG_HAS_HIT_POINTS;
        t.maxHitPoints = 200;
        t.factory = f;
        return t;
    }
    // Defines a 1 x 1 target in no group. Its 30000 hit points are far more than a test shot
    // takes, so a hit shows as a lower number and not as a destroyed piece.
    static VeltType& piece(int type, uint32_t genus, TypeFactory f)
    {
        VeltType& t = defineType(type, genus, 1, 1);
        t.group = NO_GROUP;
        t.typeFlags = TYPE_FLAG_HAS_HIT_POINTS;
        t.maxHitPoints = 30000;
        t.factory = f;
        return t;
    }
    // Facing sequences L, M, N, O of two frames each (frames 0..7).
    static void setSequences(int, VeltType& t)
    {
        t.numFrames = 8;
        // The parentheses value-initialise the array, so the descriptor fields that are not set
        // below do not hold leftover memory.
        t.frames = new FrameDescriptor[8]();
        // -1 marks a sequence the type does not have. Without this step the letters outside L to O
        // would keep whatever first frame was there before.
        for (int i = 0; i < NUM_SEQUENCES; ++i)
            t.firstFrame[i] = -1;
        // Sequences are indexed by letter, so L to O use slots 11 to 14. For q = 1 the letter is
        // M: slot 12 gets first frame 2 and count 2, and frames 2 and 3 are marked 'M'. That is
        // the east facing which the rain cannon tests rely on with frame 2.
        for (int q = 0; q < 4; ++q) {
            t.firstFrame['L' - 'A' + q] = q * 2;
            t.frameCount['L' - 'A' + q] = 2;
            t.frames[q * 2].sequence = t.frames[q * 2 + 1].sequence = (char)('L' + q);
        }
    }

    // Makes a piece and pops it on the board. Owner, frame and hit points are all set before the
    // pop, since popping is the moment a gun may start its process and the piece should be
    // complete by then. A repeated call with the same place makes a further piece; nothing here
    // looks for one already standing there.
    MainSquid* make(int type, float x, float y, int owner, int frame = 0)
    {
        // The board's pieces carry server sids on every machine.
        int wasServer = server;
        // The server flag is raised only for the allocation and lowered while the fields are
        // filled in. The test's own value is put back before popAt, so the pop behaves as on the
        // machine under test: a gun popped on the server gets its process, one popped on a client
        // gets none.
        server = 1;
        MainSquid* s = static_cast<MainSquid*>(createSquid(type, ALLOC_SERVER));
        server = 0;
        s->setPlayerId(owner);
        s->frame = (uint8_t)frame;
        // Types defined without hit points, such as the missiles, get 1 instead of 0.
        s->setHitPoints(typeOf(type).maxHitPoints ? typeOf(type).maxHitPoints : 1);
        server = wasServer;
        s->popAt(x, y, 0);
        return s;
    }
    // One pass of the game loop: the clock moves first, so a process that falls due exactly at the
    // new time runs in this pass and not in the next.
    void frame(double seconds)
    {
        frameGameTime += seconds;
        Kernel::runAll();
    }
    // Counts the live processes of one type. The loop has no step of its own: findNextOfType moves
    // the cursor c past each match and returns a negative number when there are no more.
    static int countOf(int processType)
    {
        int n = 0;
        for (int c = 1; Kernel::findNextOfType(processType, c) >= 0;)
            ++n;
        return n;
    }
    // Runs until no missile flies (bounded).
    void flyOut()
    {
        // 400 passes of 0.05 are 20 seconds of game time, which keeps a missile that never lands
        // from hanging the test. A ricochet is a missile process as well, so it is flown out along
        // with the shot that caused it.
        for (int i = 0; i < 400 && countOf(missileProcessType); ++i)
            frame(0.05);
        // A fatal assertion needs a function returning void, and it leaves only flyOut; the
        // calling test goes on with its next line.
        ASSERT_EQ(countOf(missileProcessType), 0);
    }
};

}  // namespace

// ------------------------------------------------------------ zacket 58

TEST_F(GunTest, GunZacketIsNineToThirtyOneBytesByMask)
{
    // The length is 9 bytes of header plus the fields named by the mask: 0x01 the gun's sid (4),
    // 0x02 the next time (8), 0x04 the target (2), 0x08 the state (4), 0x10 the group (4). So 0x0C
    // gives 9 + 2 + 4 = 15 and 0x1E gives 9 + 8 + 2 + 4 + 4 = 27. In 0xFF the upper three bits add
    // nothing: 27 + 4 = 31.
    struct Case {
        int mask, length;
    } cases[] = {{0x00, 9}, {0x01, 13}, {0x02, 17}, {0x04, 11}, {0x08, 13},
                 {0x10, 13}, {0x0C, 15}, {0x1E, 27}, {0xFF, 31}};
    for (const Case& c : cases)
        EXPECT_EQ(gunProcessDataLayout.lengthFor(c.mask), c.length) << c.mask;

    GunProcessData d;
    d.setNextTime(12.5);
    d.setTarget(6123);
    d.setState(GS_FIRING);
    d.setGroup(grCANNON);
    uint8_t z[64];
    // The last argument asks for the full state. The mask is then 0xFF and the sid of the gun is
    // included, which a receiver needs to create the process.
    ASSERT_EQ(d.write(z, 7001, 6500, 1), 31);
    EXPECT_EQ(z[0], 1);
    EXPECT_EQ(z[1], 58);
    EXPECT_EQ(get16(z + 2), 31u);
    EXPECT_EQ(get32(z + 4), 7001u);
    EXPECT_EQ(z[8], 0xFF);
    EXPECT_EQ(get32(z + 9), 6500u);
    // The time starts at byte 13, after the 9 byte header and the 4 byte sid. It is read as a
    // 64-bit integer in wire order, and memcpy then turns the bits into a double without an
    // aliasing or alignment problem.
    uint64_t bits = get64(z + 13);
    double t;
    memcpy(&t, &bits, 8);
    EXPECT_EQ(t, 12.5);
    EXPECT_EQ(get16(z + 21), 6123u);
    EXPECT_EQ(get32(z + 23), (uint32_t)GS_FIRING);
    EXPECT_EQ(get32(z + 27), (uint32_t)grCANNON);
    // Only the state changed: 9 + 4 bytes.
    d.setState(GS_RELOAD);
    // The full write cleared the marks of changed fields, so only the state set since then goes
    // out. The sid argument is not written, because the mask lacks 0x01.
    EXPECT_EQ(d.write(z, 7001, 0, 0), 13);
    EXPECT_EQ(z[8], 0x08);

    // What a link takes from its peer: the fields of the mask, no more and
    // no fewer.
    allocZacketTables();
    registerZacketTypes();
    uint8_t full[64];
    d.setState(GS_FIRING);
    ASSERT_EQ(d.write(full, 7001, 6500, 1), 31);
    struct Link {
        int mask, length;
        bool taken;
    } links[] = {{0xFF, 31, true}, {0x08, 13, true}, {0x1E, 27, true}, {0x08, 15, false}, {0x1E, 13, false}};
    // Each case cuts the same valid zacket to the given size, then rewrites the mask and the
    // length field. Length field and real size always agree here, so only the match between mask
    // and length decides. Mask 0x08 calls for 13 bytes, so 15 is refused as too long; 0x1E calls
    // for 27, so 13 is refused as too short.
    for (const Link& l : links) {
        std::vector<uint8_t> w(full, full + l.length);
        w[8] = (uint8_t)l.mask;
        Zacket::setLength(w.data(), l.length);
        EXPECT_EQ(validateZacket(w.data(), w.size()) != 0, l.taken) << l.mask << " in " << l.length;
    }
}

TEST_F(GunTest, ReceivedGunDataCreatesUpdatesAndIsChecked)
{
    server = boss = 0;
    MainSquid* g = make(TYPE_SUN_CANNON, 100, 100, 1);
    ASSERT_EQ(gunProcessOf(g->getSid()), nullptr);  // clients make none themselves
    GunProcessData d;
    d.setNextTime(150.0);
    d.setTarget(0);
    d.setState(GS_SEARCH);
    d.setGroup(grCANNON);
    // The form sid is the process's own number, given by the sender. Later updates carry no gun
    // sid and find their process through this number alone.
    constexpr int FORM = 9000;
    uint8_t full[64];
    int n = d.write(full, FORM, (uint32_t)g->getSid(), 1);

    // Bad copies are dropped and make nothing.
    std::vector<uint8_t> bad(full, full + n);
    // A NaN compares false with every time, so a gun that accepted it as its next time could not
    // be scheduled sensibly. It is written over bytes 13 to 20, where the full state holds that
    // field.
    double nan = NAN;
    uint64_t nanBits;
    memcpy(&nanBits, &nan, 8);
    put64(bad.data() + 13, nanBits);
    handleGunProcessData(GAME_SERVER_ID, bad.data(), bad.size());
    EXPECT_EQ(gunProcessOf(g->getSid()), nullptr);
    // The header still says n bytes while only n - 1 are handed over, so the handler has to
    // compare the two and not rely on the header.
    handleGunProcessData(GAME_SERVER_ID, full, (size_t)n - 1);  // shorter than its length
    EXPECT_EQ(gunProcessOf(g->getSid()), nullptr);
    uint8_t update[32];
    d.setState(GS_FIRE);
    // The full write above left no changed fields, so this holds the state alone, 13 bytes. It is
    // kept and delivered again further down: ignored while the form is unknown, applied once the
    // process exists.
    int un = d.write(update, FORM, 0, 0);
    handleGunProcessData(GAME_SERVER_ID, update, (size_t)un);  // an update for a form not here
    EXPECT_EQ(gunProcessOf(g->getSid()), nullptr);

    handleGunProcessData(GAME_SERVER_ID, full, (size_t)n);
    GunProcess* gp = gunProcessOf(g->getSid());
    ASSERT_NE(gp, nullptr);
    EXPECT_EQ(gp->formSid, FORM);
    EXPECT_EQ(gp->getState(), GS_SEARCH);
    EXPECT_EQ(gp->getNextTime(), 150.0);
    handleGunProcessData(GAME_SERVER_ID, full, (size_t)n);  // a second full state is refused
    EXPECT_EQ(countOf(gunProcessType), 1);
    handleGunProcessData(GAME_SERVER_ID, update, (size_t)un);
    EXPECT_EQ(gp->getState(), GS_FIRE);
    // Numbers outside the cycle are traced and brought back, never asserted.
    clearTrace();
    // 99 is no state of the cycle and the archer group does not fit a cannon. The receiver falls
    // back to GS_SEARCH and to grCANNON, and notes the error in the trace while the list of failed
    // assertions stays empty.
    d.setState(99);
    d.setGroup(grARCHER);
    un = d.write(update, FORM, 0, 0);
    handleGunProcessData(GAME_SERVER_ID, update, (size_t)un);
    EXPECT_EQ(gp->getState(), GS_SEARCH);
    EXPECT_EQ(gp->data.getGroup(), grCANNON);
    frameGameTime += 10;
    gp->run();
    EXPECT_TRUE(reports().empty());
    EXPECT_NE(traced().find("ERROR in _p_gunprocessdata"), std::string::npos);
    // A full state for a piece that is no gun makes nothing.
    MainSquid* f = make(TYPE_SUN_FACTORY, 120, 120, 1);
    n = d.write(full, FORM + 1, (uint32_t)f->getSid(), 1);
    handleGunProcessData(GAME_SERVER_ID, full, (size_t)n);
    EXPECT_EQ(gunProcessOf(f->getSid()), nullptr);

    // Meant for clients: the server drops it.
    server = 1;
    d.setState(GS_RELOAD);
    un = d.write(update, FORM, 0, 0);
    handleGunProcessData(GAME_SERVER_ID, update, (size_t)un);
    EXPECT_EQ(gp->getState(), GS_SEARCH);
}

TEST_F(GunTest, AStateUpdateKillsTheAnimationTheClientWaitsFor)
{
    server = boss = 0;
    MainSquid* g = make(TYPE_SUN_CANNON, 100, 100, 1, 3);
    MainSquid* t = make(TYPE_SUN_FACTORY, 104, 100, 2);
    GunProcessData d;
    // Due at once, so the single pass a second later is enough to take the gun from GS_FIRE to
    // GS_FIRING.
    d.setNextTime(frameGameTime);
    d.setTarget((uint16_t)t->getSid());
    d.setState(GS_FIRING);
    d.setGroup(grCANNON);
    uint8_t z[64];
    int n = d.write(z, 9000, (uint32_t)g->getSid(), 1);
    handleGunProcessData(GAME_SERVER_ID, z, (size_t)n);
    GunProcess* gp = gunProcessOf(g->getSid());
    ASSERT_NE(gp, nullptr);
    // Restarted while waiting for a shot: back to firing, which starts the
    // local animation on the next pass.
    EXPECT_EQ(gp->getState(), GS_FIRE);
    frameGameTime += 1;
    gp->run();
    ASSERT_EQ(gp->getState(), GS_FIRING);
    ASSERT_NE(findProcess(g->getSid(), fireAnimProcessType, 0, 0), 0);

    // An update without the state keeps it; one with the state ends it.
    d.setNextTime(frameGameTime + 1);
    n = d.write(z, 9000, 0, 0);
    handleGunProcessData(GAME_SERVER_ID, z, (size_t)n);
    EXPECT_NE(findProcess(g->getSid(), fireAnimProcessType, 0, 0), 0);
    d.setState(GS_RELOAD);
    n = d.write(z, 9000, 0, 0);
    handleGunProcessData(GAME_SERVER_ID, z, (size_t)n);
    EXPECT_EQ(findProcess(g->getSid(), fireAnimProcessType, 0, 0), 0);
    EXPECT_EQ(gp->getState(), GS_RELOAD);
}

// ------------------------------------------------------------ targeting

TEST_F(GunTest, WindArcherSectorWrapsAroundNorth)
{
    MainSquid* a = make(TYPE_WIND_ARCHER, 100, 100, 1);
    // Directions count eighths of a circle clockwise from north: 0 north, 2 east, 4 south, 6 west.
    // The cases put bearings up to 25 degrees off the facing inside the sector and those 35
    // degrees off outside. Bearing 335 is 25 degrees to the left of north and must count as
    // inside, though as plain numbers 335 and 0 lie far apart.
    struct Case {
        int dir;
        float bearing;
        bool inside;
    } cases[] = {
        {0, 20, true},   {0, 40, false},  {0, 345, true}, {0, 335, true},  {0, 325, false},
        {2, 65, true},   {2, 125, false}, {6, 295, true}, {6, 305, false}, {6, 245, true},
        {4, 180, true},  {4, 215, false},
    };
    for (const Case& c : cases) {
        float rad = c.bearing * (float)M_PI / 180.0f;
        // The bearing is taken to the target's top-left corner, half a cell up and left.
        MainSquid* t = make(TYPE_SUN_FACTORY, 100 + 4 * std::sin(rad) + 0.5f, 100 - 4 * std::cos(rad) + 0.5f, 2);
        BoardCoord tl = a->getTopLeft();
        EXPECT_EQ(isValidTarget(a->x, a->y, tl.x, tl.y, TYPE_WIND_ARCHER, c.dir, 1, t->getSid()), c.inside)
            << c.dir << " " << c.bearing;
        t->destroy(0);
    }
}

TEST_F(GunTest, CannonLanesRunAlongTheAxesAndSnapToCells)
{
    MainSquid* sc = make(TYPE_SUN_CANNON, 100, 100, 1);
    // With no shape table the muzzle is the gun's own place and the range is 8. The low edges are
    // cut to whole cells plus 0.0001, the high edges are rounded up to a cell plus 0.1. East runs
    // from x 100 to 108, giving 100.0001 and 108.1, while y stays at 100 and gives 100.0001 and
    // 100.1.
    struct Case {
        int dir;
        BoardRect want;
    } cases[] = {
        {2, {100.0001f, 100.0001f, 108.1f, 100.1f}},
        {0, {100.0001f, 92.0001f, 100.1f, 100.1f}},
        {4, {100.0001f, 100.0001f, 100.1f, 108.1f}},
        {6, {92.0001f, 100.0001f, 100.1f, 100.1f}},
    };
    for (const Case& c : cases) {
        BoardRect r = fireLane(sc->getSid(), c.dir);
        EXPECT_NEAR(r.x0, c.want.x0, 1e-4) << c.dir;
        EXPECT_NEAR(r.y0, c.want.y0, 1e-4) << c.dir;
        EXPECT_NEAR(r.x1, c.want.x1, 1e-4) << c.dir;
        EXPECT_NEAR(r.y1, c.want.y1, 1e-4) << c.dir;
    }
    EXPECT_EQ(fireLane(sc->getSid(), 1).width(), 0);  // never diagonally
    // At the board's edge the lane stays on the board.
    MainSquid* edge = make(TYPE_SUN_CANNON, 3, 50, 1);
    BoardRect w = fireLane(edge->getSid(), 6);
    EXPECT_NEAR(w.x0, 1.0001f, 1e-4);
    EXPECT_NEAR(w.x1, 3.1f, 1e-4);

    // A rain cannon facing east covers only its east lane.
    MainSquid* rc = make(TYPE_RAIN_CANNON, 120.5f, 100.5f, 1, 2);
    // Checks that frame 2 really means east before the lanes are compared, as the rest of this
    // part depends on it.
    ASSERT_EQ(static_cast<Unit*>(rc)->getDirection(), 2);
    EXPECT_GT(fireLane(rc->getSid(), 2).width(), 0);
    for (int d : {0, 4, 6})
        EXPECT_EQ(fireLane(rc->getSid(), d).width(), 0) << d;
    // So a piece due north of it is never its target; the sun cannon takes one.
    make(TYPE_SUN_FACTORY, 120.5f, 97.5f, 2);
    EXPECT_EQ(findCannonTarget(rc->getSid()), 0);
    MainSquid* east = make(TYPE_SUN_FACTORY, 124.5f, 100.5f, 2);
    EXPECT_EQ(findCannonTarget(rc->getSid()), east->getSid());
    // Frame 3 faces east and the piece stands to the north, yet it is chosen: a sun cannon
    // searches all four lanes and is expected to turn, unlike the rain cannon above.
    MainSquid* sc2 = make(TYPE_SUN_CANNON, 60.5f, 60.5f, 1, 3);
    MainSquid* north = make(TYPE_SUN_FACTORY, 60.5f, 57.5f, 2);
    EXPECT_EQ(findCannonTarget(sc2->getSid()), north->getSid());
}

TEST_F(GunTest, ArcherChoiceFlyersFirstAndTheExcludedTargets)
{
    MainSquid* a = make(TYPE_SUN_ARCHER, 100, 100, 1);
    MainSquid* near = make(TYPE_SUN_FACTORY, 102, 100, 2);
    // The flyer is 6 cells away and the factory only 2, so choosing the flyer shows that kind goes
    // before distance.
    MainSquid* flyer = make(TYPE_RAIN_FLYER, 100, 106, 2);
    EXPECT_EQ(findArcherTarget(a->getSid()), flyer->getSid());
    flyer->destroy(0);
    EXPECT_EQ(findArcherTarget(a->getSid()), near->getSid());

    // The thunder archer only fires into the air.
    MainSquid* ta = make(TYPE_THUNDER_ARCHER, 140, 140, 1);
    MainSquid* cannon = make(TYPE_SUN_FACTORY, 142, 140, 2);
    EXPECT_EQ(findArcherTarget(ta->getSid()), 0);
    MainSquid* balloon = make(TYPE_RAIN_BALLOON, 140, 137, 2);
    EXPECT_EQ(findArcherTarget(ta->getSid()), balloon->getSid());
    (void)cannon;

    BoardCoord tl = a->getTopLeft();
    // The pieces at (103, 103) are about 4.2 cells away, well inside the range of 8, so owner and
    // hit points decide those cases. The one at x = 109 is 9 cells off and fails on range alone.
    struct Case {
        float x, y;
        int type, owner, hp;
        bool valid;
    } cases[] = {
        {100, 100, TYPE_SUN_FACTORY, 2, 100, false},  // on the gun's own spot
        {103, 103, TYPE_PRIEST, 2, 1, false},         // a priest at 1 point
        {103, 103, TYPE_PRIEST, 2, 2, true},
        {103, 103, TYPE_SUN_FACTORY, 1, 100, false},  // its owner's own
        {109, 100, TYPE_SUN_FACTORY, 2, 100, false},  // out of range
    };
    for (const Case& c : cases) {
        MainSquid* t = make(c.type, c.x, c.y, c.owner);
        t->setHitPoints(c.hp);
        EXPECT_EQ(isValidTarget(a->x, a->y, tl.x, tl.y, TYPE_SUN_ARCHER, 0, 1, t->getSid()), c.valid)
            << c.x << "," << c.y << " type " << c.type;
        t->destroy(0);
    }
    // With this switch on, the owner's own factory becomes a target at the very place where it was
    // refused in the table above.
    shootMyFriends = 1;
    MainSquid* own = make(TYPE_SUN_FACTORY, 103, 103, 1);
    EXPECT_TRUE(isValidTarget(a->x, a->y, tl.x, tl.y, TYPE_SUN_ARCHER, 0, 1, own->getSid()));
}

// A place being weighed for a gun (no gun stands there yet): the target is
// what a gun of that type standing there would shoot first.
TEST_F(GunTest, FindTargetWeighsAPlaceWhereNoGunStandsYet)
{
    MainSquid* enemy = make(TYPE_SUN_FACTORY, 103.5f, 100.5f, 2);
    MainSquid* mine = make(TYPE_SUN_FACTORY, 100.5f, 103.5f, 1);  // never player 1's target
    struct Case {
        int type, dir, owner;
        float x, y;
        int want;  // 0: nothing, 1: player 2's piece, 2: player 1's piece
    } cases[] = {
        {TYPE_SUN_ARCHER, 0, 1, 100.5f, 100.5f, 1},   // in range
        {TYPE_SUN_ARCHER, 0, 1, 80.5f, 80.5f, 0},     // far out of range
        {TYPE_SUN_ARCHER, 0, 2, 100.5f, 100.5f, 2},   // player 2 shoots the other one
        {TYPE_SUN_CANNON, 0, 1, 100.5f, 100.5f, 1},   // due east, in the east lane
        {TYPE_SUN_CANNON, 0, 1, 100.5f, 95.5f, 0},    // off every lane
        {TYPE_RAIN_CANNON, 2, 1, 100.5f, 100.5f, 1},  // facing east
        {TYPE_RAIN_CANNON, 0, 1, 100.5f, 100.5f, 0},  // facing north: no east lane
    };
    for (const Case& c : cases) {
        // A precondition of the case: if a gun of this type stood here, findTarget would answer
        // for that gun and the direction and owner given might not be what is tested.
        EXPECT_EQ(findTypeAt(c.x, c.y, c.type), 0);
        EXPECT_EQ(findTarget(c.x, c.y, c.type, c.dir, c.owner), c.want == 1 ? enemy->getSid() : c.want == 2 ? mine->getSid() : 0)
            << "type " << c.type << " dir " << c.dir << " owner " << c.owner << " at " << c.x << "," << c.y;
    }
    // A gun that does stand there answers for itself.
    MainSquid* a = make(TYPE_SUN_ARCHER, 100, 100, 1);
    EXPECT_EQ(findTarget(a->x, a->y, TYPE_SUN_ARCHER, 0, 1), findArcherTarget(a->getSid()));
    EXPECT_EQ(findTarget(100, 100, 0, 0, 1), 0);  // no type
}

// ------------------------------------------------------------ the cycle

TEST_F(GunTest, ThunderArcherFiresAndReloadsOnTheGameClock)
{
    MainSquid* a = make(TYPE_THUNDER_ARCHER, 100, 100, 1);
    GunProcess* gp = gunProcessOf(a->getSid());
    ASSERT_NE(gp, nullptr);  // the server's gun has its process from its first pop
    MainSquid* b = make(TYPE_RAIN_FLYER, 103, 100, 2);
    int hp = b->hitPoints;
    double reloadStart = -1;
    for (int i = 0; i < 40 && reloadStart < 0; ++i) {
        frame(0.1);
        // GS_AIM alone does not prove that a shot was fired, so the loss of hit points is asked
        // for as well. The time of that pass is when the reload begins. The loop gives up after 40
        // passes, 4 seconds of game time.
        if (gp->getState() == GS_AIM && b->hitPoints < hp)
            reloadStart = frameGameTime;
    }
    ASSERT_GT(reloadStart, 0);
    EXPECT_EQ(gp->getTarget(), b->getSid());
    EXPECT_DOUBLE_EQ(gp->getNextTime(), reloadStart + 2.0);
    EXPECT_LT(b->hitPoints, hp);
    // Nothing happens before the reload time has passed on the game clock.
    frameGameTime = reloadStart + 1.9;
    Kernel::runAll();
    EXPECT_EQ(gp->getState(), GS_AIM);
    frameGameTime = reloadStart + 2.0;
    Kernel::runAll();
    EXPECT_EQ(gp->getState(), GS_READY);

    // In fort mode nothing is searched for.
    MainSquid* c = make(TYPE_THUNDER_ARCHER, 60, 60, 1);
    make(TYPE_RAIN_FLYER, 62, 60, 2);
    // Switched on before the new archer has had a pass, so it cannot have picked the flyer 2 cells
    // away earlier. The ten passes cover 5 seconds, longer than a reload.
    inFortMode = 1;
    for (int i = 0; i < 10; ++i)
        frame(0.5);
    EXPECT_EQ(gunProcessOf(c->getSid())->getTarget(), 0);
}

TEST_F(GunTest, SunCannonTurnsNorthFrameByFrame)
{
    MainSquid* g = make(TYPE_SUN_CANNON, 100, 100, 1, 0);
    MainSquid* t = make(TYPE_SUN_FACTORY, 100, 95, 2);
    GunProcess* gp = gunProcessOf(g->getSid());
    ASSERT_NE(gp, nullptr);
    // Target and state are set by hand and the animation is started directly, which skips the
    // search and tests the turn alone. The animation is given the gun process's form sid, as it is
    // that process which must move on when the turn ends.
    gp->setTarget(t->getSid());
    gp->setState(GS_TURNING);
    ASSERT_NE(startGunAnim(GUN_ANIM_TURN, gp->formSid, t->getSid()), 0);
    std::vector<int> frames;
    // Only changes of frame are recorded, so passes in which the animation waits do not matter.
    // The kernel runs before the clock moves, so the first pass happens at the starting time.
    for (int i = 0; i < 30 && gp->getState() == GS_TURNING; ++i) {
        int before = g->frame;
        Kernel::runAll();
        if (g->frame != before)
            frames.push_back(g->frame);
        frameGameTime += 0.2;
    }
    // The cannon starts at 0, resting south, passes through 4 to 11 and settles on 1, resting
    // north. The end of the turn also takes the gun to GS_READY and removes the animation.
    EXPECT_EQ(frames, (std::vector<int>{4, 5, 6, 7, 8, 9, 10, 11, 1}));
    EXPECT_EQ(gp->getState(), GS_READY);
    EXPECT_EQ(findProcess(g->getSid(), rotateAnimProcessType, 0, 0), 0);
    // The resting frames do not follow the order of the directions: 1 is north, 3 east, 0 south
    // and 2 west. Frame 25 is 24 + 1, the firing frame of the north facing, so it also counts as
    // facing north.
    for (int f : {1, 3, 0, 2})
        EXPECT_TRUE(sunCannonFrameFaces(f, f == 1 ? 0 : f == 3 ? 2 : f == 0 ? 4 : 6)) << f;
    EXPECT_TRUE(sunCannonFrameFaces(25, 0));
    EXPECT_FALSE(sunCannonFrameFaces(25, 2));
}

TEST_F(GunTest, TheFrameThatReleasesTheShot)
{
    SunCannonFire sun;
    // The result packs the next frame in the low 14 bits, 0x4000 for releasing the shot and 0x8000
    // for the end of the animation. From resting frame 3 the cannon goes to 27 and releases; from
    // 27 it returns to 3 and is done.
    struct Case {
        int frame, result;
    } sunCases[] = {{3, 27 | 0x4000}, {0, 24 | 0x4000}, {27, 3 | 0x8000}, {24, 0 | 0x8000}};
    for (const Case& c : sunCases)
        EXPECT_EQ(sun.nextFireFrame(c.frame), c.result) << c.frame;
    ThunderArcherFire zap;
    // The thunder archer has no frames to play: it keeps its frame, releases and ends in a single
    // step.
    EXPECT_EQ(zap.nextFireFrame(5), 5 | 0x4000 | 0x8000);

    // A thunder cannon's 8-frame firing sequence releases at its eighth.
    VeltType& tc = *getType(TYPE_THUNDER_CANNON);
    tc.numFrames = 16;
    // The type owns its frame array, so the eight frames from setSequences are freed before
    // sixteen take their place. Frames 0 to 7 are then 'L' for resting and 8 to 15 'P' for firing.
    delete[] tc.frames;
    tc.frames = new FrameDescriptor[16]();
    for (int i = 0; i < 16; ++i)
        tc.frames[i].sequence = i < 8 ? 'L' : 'P';
    tc.firstFrame['P' - 'A'] = 8;
    tc.frameCount['P' - 'A'] = 8;
    MainSquid* g = make(TYPE_THUNDER_CANNON, 100, 100, 1, 8);
    GunProcess* gp = gunProcessOf(g->getSid());
    ASSERT_NE(gp, nullptr);
    ThunderCannonFire fire;
    fire.attachToSid = g->getSid();
    std::vector<int> released;
    int f = 8;
    // Starting at 8, seven steps lead to frame 15, which carries the release flag, and the eighth
    // returns to 8 with the end flag. Nine rounds are therefore enough.
    for (int i = 0; i < 9; ++i) {
        int c = fire.nextFireFrame(f);
        if (c & 0x4000)
            released.push_back(c & 0x3FFF);
        if (c & 0x8000) {
            EXPECT_EQ(c & 0x3FFF, 8);
            break;
        }
        f = c & 0x3FFF;
    }
    EXPECT_EQ(released, std::vector<int>{15});
    // The animation is a local object attached by hand and not started through the kernel, so it
    // is detached by hand before it goes out of scope.
    fire.attachToSid = 0;
}

TEST_F(GunTest, WindArcherTurnsTheShorterWay)
{
    // The 20 facings are not even slices of 18 degrees. In even slices bearing 10 would be nearest
    // to facing 1 (18) and bearing 130 to facing 7 (126), but the expected facings are 0 and 8.
    struct Facing {
        float bearing;
        int facing;
    } facings[] = {{0, 0}, {10, 0}, {11, 1}, {350, 19}, {355, 0}, {180, 10}, {130, 8}};
    for (const Facing& c : facings)
        EXPECT_EQ(windArcherFacingFor(c.bearing), c.facing) << c.bearing;
    // Each step moves one facing along the shorter arc and wraps at 20: from 19 to 1 is two steps
    // up, so the next is 0. When both ways are equally long, as from 0 to 10 or from 5 to 15, the
    // archer turns downwards, to 19 and to 4.
    struct Step {
        int current, wanted, next;
    } steps[] = {{0, 2, 1}, {0, 18, 19}, {0, 10, 19}, {5, 15, 4}, {19, 1, 0}, {3, 4, 4}};
    for (const Step& s : steps)
        EXPECT_EQ(windArcherStep(s.current, s.wanted, 20), s.next) << s.current << "->" << s.wanted;
}

// ------------------------------------------------------------ missiles

TEST_F(GunTest, MissileOnItsTargetHitsAtOnce)
{
    server = boss = 0;  // no gun process: the missile alone
    MainSquid* g = make(TYPE_SUN_ARCHER, 100, 100, 1);
    MainSquid* t = make(TYPE_SUN_FACTORY, 101, 101, 2);
    // Damage is the time since the last shot multiplied by the gun's rate: 1.0 second at 10 points
    // a second gives the 10 checked at the end.
    static_cast<Unit*>(g)->setLastShotTime(frameGameTime - 1.0);
    int hp = t->hitPoints;
    // The centre of a 1 x 1 target at (100.5, 100.5) is the muzzle itself.
    new Missile(g->getSid(), t->getSid(), 20, TYPE_BLANK_MISSILE, 0, BoardCoord{100.5f, 100.5f}, invalidCoord, 0,
                invalidCoord);
    ASSERT_EQ(countOf(missileProcessType), 1);
    // Run without moving the clock: with no distance to cover, the missile must hit in its very
    // first pass.
    Kernel::runAll();
    EXPECT_EQ(countOf(missileProcessType), 0);
    EXPECT_EQ(t->hitPoints, hp - 10);
}

TEST_F(GunTest, StoppedShotFliesOnAndDoesNoDamage)
{
    server = boss = 0;
    MainSquid* g = make(TYPE_SUN_ARCHER, 100, 100, 1);
    MainSquid* t = make(TYPE_SUN_FACTORY, 106, 100, 2);
    static_cast<Unit*>(g)->setLastShotTime(frameGameTime - 5.0);
    int hp = t->hitPoints;
    // The second coordinate, (103, 100), is where the shot is stopped, halfway to the target at
    // (106, 100). Passing invalidCoord there, as the later shot does, means that nothing stops it.
    new Missile(g->getSid(), t->getSid(), 20, TYPE_BLANK_MISSILE, 0, BoardCoord{106, 100}, BoardCoord{103, 100}, 0,
                invalidCoord);
    flyOut();
    EXPECT_EQ(t->hitPoints, hp);
    // The gun's shot timer was reset at the end of the flight.
    EXPECT_NEAR(static_cast<Unit*>(g)->getLastShotTime(), std::fmod(frameGameTime, 4096.0), 0.125);

    // The same shot unstopped deals the damage of the gap.
    static_cast<Unit*>(g)->setLastShotTime(frameGameTime - 1.0);
    new Missile(g->getSid(), t->getSid(), 20, TYPE_BLANK_MISSILE, 0, BoardCoord{106, 100}, invalidCoord, 0,
                invalidCoord);
    flyOut();
    EXPECT_LT(t->hitPoints, hp);
}

TEST_F(GunTest, RainBalloonDodgesFourShotsInFive)
{
    server = boss = 0;
    MainSquid* g = make(TYPE_SUN_ARCHER, 100, 100, 1);
    MainSquid* t = make(TYPE_RAIN_BALLOON, 105, 100, 2);
    int hits = 0;
    const int shots = 1000;
    for (int i = 0; i < shots; ++i) {
        // Refilled before each shot, so that anything below 30000 afterwards means this one shot
        // hit.
        t->setHitPoints(30000);
        frameGameTime += 1.0;
        // Set anew for each shot, because the end of the previous flight restarted the timer.
        // Every shot thus has the same gap of one second behind it.
        static_cast<Unit*>(g)->setLastShotTime(frameGameTime - 1.0);
        new Missile(g->getSid(), t->getSid(), 20, TYPE_BLANK_MISSILE, 0, BoardCoord{105, 100}, invalidCoord, 0,
                    invalidCoord);
        flyOut();
        hits += t->hitPoints < 30000;
    }
    // One hit in five is 200 of 1000. The standard deviation is about 12.6, so the limits of 150
    // and 250 lie some four deviations away and chance alone rarely crosses them.
    EXPECT_GT(hits, shots * 15 / 100);
    EXPECT_LT(hits, shots * 25 / 100);
}

TEST_F(GunTest, RainCannonShotRicochetsInSeventyNineOfNinetyNine)
{
    server = boss = 0;
    MainSquid* g = make(TYPE_RAIN_CANNON, 100.5f, 100.5f, 1, 2);
    MainSquid* t = make(TYPE_SUN_FACTORY, 105.5f, 100.5f, 2);
    int ricochets = 0, hits = 0;
    const int shots = 1000;
    for (int i = 0; i < shots; ++i) {
        t->setHitPoints(30000);
        Missile* m = new Missile(g->getSid(), t->getSid(), 20, TYPE_RAIN_CANNON_MISSILE, 0, BoardCoord{105.5f, 100.5f},
                                 invalidCoord, 0, invalidCoord);
        // Only the sid is kept, because the missile object does not outlive its flight and the
        // pointer must not be used after the passes below.
        int shot = m->attachToSid;
        // The loop watches the shot's own squid and not the number of missiles, since a ricochet
        // counts as a missile too and would hide the moment the shot ends.
        for (int f = 0; f < 100 && !squidAt(shot)->isFree(); ++f)
            frame(0.05);
        // The pass that ends the shot starts its ricochet.
        ASSERT_TRUE(squidAt(shot)->isFree());
        // Read right after the pass that ended the shot, when the only missile that can exist is
        // its ricochet. This adds 0 or 1, and flyOut then clears the board so the next round
        // starts from none.
        ricochets += countOf(missileProcessType);
        hits += t->hitPoints < 30000;
        flyOut();
    }
    EXPECT_EQ(hits, shots);
    // 79 in 99, give or take.
    EXPECT_GT(ricochets, shots * 72 / 100);
    EXPECT_LT(ricochets, shots * 87 / 100);
}

TEST_F(GunTest, ShotOfADeadGunDealsTheFixedAmount)
{
    server = boss = 0;
    MainSquid* g = make(TYPE_SUN_ARCHER, 100, 100, 1);
    MainSquid* t = make(TYPE_SUN_FACTORY, 106, 100, 2);
    int hp = t->hitPoints;
    new Missile(g->getSid(), t->getSid(), 20, TYPE_BLANK_MISSILE, 0, BoardCoord{106, 100}, invalidCoord, 0,
                invalidCoord);
    // The gun goes while its missile is in the air, so there is no shot timer left to work out the
    // damage from. The fixed amount is used, not the gun's rate of 10.
    g->destroy(0);
    flyOut();
    EXPECT_EQ(t->hitPoints, hp - 15);  // trunc(0.6 x 25)

    // A target destroyed in mid-flight takes nothing; the gun's timer resets.
    MainSquid* g2 = make(TYPE_SUN_ARCHER, 100, 110, 1);
    MainSquid* t2 = make(TYPE_SUN_FACTORY, 106, 110, 2);
    new Missile(g2->getSid(), t2->getSid(), 20, TYPE_BLANK_MISSILE, 0, BoardCoord{106, 110}, invalidCoord, 0,
                invalidCoord);
    // One pass puts the missile on its way before the target is removed.
    frame(0.05);
    t2->destroy(0);
    // Moved far from the present time, so that the value checked at the end can only come from the
    // restart when the flight ends.
    static_cast<Unit*>(g2)->setLastShotTime(0);
    flyOut();
    EXPECT_NEAR(static_cast<Unit*>(g2)->getLastShotTime(), std::fmod(frameGameTime, 4096.0), 0.125);
}

// ------------------------------------------------------------ replication

// The game server's gun writes its zackets; a client with the same board
// receives them through the handler and runs the same cycle locally.
TEST_F(GunTest, ServerGunStateReachesTheClientThroughItsZackets)
{
    MainSquid* g = make(TYPE_SUN_CANNON, 100.5f, 100.5f, 1, 3);  // facing east
    MainSquid* t = make(TYPE_SUN_FACTORY, 105.5f, 100.5f, 2);
    // Plain numbers are kept because the pointers to these pieces become invalid when the world is
    // set up again below.
    int gunSid = g->getSid(), targetSid = t->getSid();
    GunProcess* gp = gunProcessOf(gunSid);
    ASSERT_NE(gp, nullptr);
    int form = gp->formSid;
    for (int i = 0; i < 20 && gp->getState() != GS_FIRING; ++i)
        frame(0.1);
    ASSERT_EQ(gp->getState(), GS_FIRING);
    ASSERT_EQ(gp->getTarget(), targetSid);
    std::vector<std::vector<uint8_t>> zackets;
    // The hook catches every kind of zacket, so only type 58, named in the second byte, is picked
    // out. The order is kept, because an update is ignored until the full state has created its
    // process.
    for (auto& z : sent)
        if (z[1] == 58)
            zackets.push_back(z);
    ASSERT_GE(zackets.size(), 2u);
    EXPECT_EQ(zackets[0][8], 0xFF);  // the first one creates the process

    // The client: the same board under the same sids, without processes.
    Kernel::killAll();
    initSquidWorld(0);
    server = boss = 0;
    // takeSquid claims a given sid where createSquid would choose one. The zackets name gun and
    // target by sid, so the client's pieces must stand under the same numbers as the server's.
    takeSquid(TYPE_SUN_CANNON, gunSid);
    MainSquid* cg = mainSquidAt(gunSid);
    cg->setPlayerId(1);
    cg->frame = 3;
    cg->setHitPoints(200);
    cg->popAt(100.5f, 100.5f, 0);
    takeSquid(TYPE_SUN_FACTORY, targetSid);
    MainSquid* ct = mainSquidAt(targetSid);
    ct->setPlayerId(2);
    ct->setHitPoints(30000);
    ct->popAt(105.5f, 100.5f, 0);
    for (auto& z : zackets)
        handleGunProcessData(GAME_SERVER_ID, z.data(), z.size());
    GunProcess* cp = gunProcessOf(gunSid);
    ASSERT_NE(cp, nullptr);
    EXPECT_EQ(cp->formSid, form);
    EXPECT_EQ(cp->getTarget(), targetSid);
    // The client fires on its own: its animation releases a missile.
    bool sawMissile = false;
    for (int i = 0; i < 20 && !sawMissile; ++i) {
        frame(0.05);
        sawMissile = countOf(missileProcessType) > 0;
    }
    EXPECT_TRUE(sawMissile);
    // The pass that shows the missile may also be the one that ends the fire animation. Either the
    // animation is still running or the gun has already gone on to GS_RELOAD; both are accepted.
    EXPECT_NE(findProcess(gunSid, fireAnimProcessType, 0, 0) + (cp->getState() == GS_RELOAD), 0);
}

// Gun and animation states act on a client only when they come over its
// link to the game server: a root, challenge, LAN or player link makes
// nothing, and on the game server itself every copy is dropped.
TEST_F(GunTest, GunAndAnimationDataActOnlyFromTheGameServersLink)
{
    server = boss = 0;
    MainSquid* g = make(TYPE_SUN_CANNON, 100.5f, 100.5f, 1);
    int gunSid = g->getSid();
    // Builds a full state of the wanted kind for the same gun. It is due 100 seconds ahead, so a
    // process made from it has nothing to do during the test and only its existence counts.
    auto zacketOf = [&](int kind, int form, std::vector<uint8_t>& out) {
        uint8_t z[64];
        int n = 0;
        if (kind == 58) {
            GunProcessData d;
            d.setNextTime(frameGameTime + 100);
            d.setTarget(0);
            d.setState(GS_SEARCH);
            d.setGroup(grCANNON);
            n = d.write(z, form, (uint32_t)gunSid, 1);
        } else {
            std::unique_ptr<GunAnimProcessData> d;
            if (kind == 59)
                d = std::make_unique<FireAnimProcessData>();
            else
                d = std::make_unique<RotateAnimProcessData>();
            d->setGunFormSid(0);
            d->setTarget(0);
            d->setNextTime(frameGameTime + 100);
            n = d->write(z, form, (uint32_t)gunSid, 1);
        }
        out.assign(z, z + n);
    };
    auto deliver = [](int kind, int link, const std::vector<uint8_t>& z) {
        if (kind == 58)
            handleGunProcessData(link, z.data(), z.size());
        else if (kind == 59)
            receiveFireAnimProcessData(link, z.data(), z.size());
        else
            receiveRotateAnimProcessData(link, z.data(), z.size());
    };
    auto made = [&](int kind) {
        if (kind == 58)
            return gunProcessOf(gunSid) != nullptr;
        return findProcess(gunSid, kind == 59 ? fireAnimProcessType : rotateAnimProcessType, 0, 0) != 0;
    };
    auto clear = [&](int kind) {
        killProcesses(gunSid, kind == 58 ? gunProcessType : kind == 59 ? fireAnimProcessType : rotateAnimProcessType);
    };
    // The accepted case stands last on purpose: until then no process of the kind exists, so
    // finding none after each earlier case shows that the zacket was dropped. GAME_SERVER_ID
    // appears twice, to show that the right link is still not enough on the server itself.
    struct Case {
        int link;
        int isServer;
        bool acts;
    } cases[] = {
        {1, 0, false},  {4, 0, false},  {10, 0, false},           {11, 0, false}, {12, 0, false},
        {-3, 0, false}, {2, 1, false}, {GAME_SERVER_ID, 1, false}, {GAME_SERVER_ID, 0, true},
    };
    int form = 9200;
    for (int kind : {58, 59, 60})
        for (const Case& c : cases) {
            std::vector<uint8_t> z;
            zacketOf(kind, ++form, z);
            // The role applies only to the delivery and returns to client before the check, so
            // every case starts from the same state.
            server = boss = c.isServer;
            clearTrace();
            deliver(kind, c.link, z);
            server = boss = 0;
            EXPECT_EQ(made(kind), c.acts) << "zacket " << kind << " on link " << c.link << " server " << c.isServer;
            if (!c.acts) {
                EXPECT_NE(traced().find("ERROR in _p_"), std::string::npos) << kind << " link " << c.link;
            }
        }
    for (int kind : {58, 59, 60})
        clear(kind);
}

// Received animations are zacket types 59 (fire) and 60 (rotate); the class
// follows the gun's type.
TEST_F(GunTest, AnimationZacketsFiftyNineAndSixtyMakeTheGunsClass)
{
    server = boss = 0;
    MainSquid* sc = make(TYPE_SUN_CANNON, 100.5f, 100.5f, 1);
    MainSquid* wa = make(TYPE_WIND_ARCHER, 110.5f, 100.5f, 1);
    MainSquid* ta = make(TYPE_THUNDER_ARCHER, 120.5f, 100.5f, 1);
    // The last case is a fire animation for the thunder archer, which shoots without one: the
    // zacket is well formed but must create nothing.
    struct Case {
        int zacket;
        int gun;
        int processType;
        bool made;
    } cases[] = {
        {59, sc->getSid(), fireAnimProcessType, true},
        {60, sc->getSid(), rotateAnimProcessType, true},
        {60, wa->getSid(), rotateAnimProcessType, true},
        {59, ta->getSid(), fireAnimProcessType, false},  // no class for it
    };
    int form = 9100;
    for (const Case& c : cases) {
        std::unique_ptr<GunAnimProcessData> d;
        if (c.zacket == 59)
            d = std::make_unique<FireAnimProcessData>();
        else
            d = std::make_unique<RotateAnimProcessData>();
        d->setGunFormSid(0);
        d->setTarget(0);
        d->setNextTime(frameGameTime + 100);  // not due: nothing runs
        uint8_t z[64];
        int n = d->write(z, ++form, (uint32_t)c.gun, 1);
        EXPECT_EQ(z[1], c.zacket);
        if (c.zacket == 59)
            receiveFireAnimProcessData(GAME_SERVER_ID, z, (size_t)n);
        else
            receiveRotateAnimProcessData(GAME_SERVER_ID, z, (size_t)n);
        int made = findProcess(c.gun, c.processType, 0, 0);
        EXPECT_EQ(made != 0, c.made) << c.zacket << " on type " << (int)squidAt(c.gun)->getType();
        if (made) {
            // A received process takes the form sid from the zacket, so that later updates from
            // the server can find it.
            EXPECT_EQ(made, form);
            killProcesses(c.gun, c.processType);
        }
    }
}

TEST_F(GunTest, ThunderArcherZapHitsARainBalloonOnceInFive)
{
    server = boss = 0;
    MainSquid* a = make(TYPE_THUNDER_ARCHER, 100.5f, 100.5f, 1);
    MainSquid* b = make(TYPE_RAIN_BALLOON, 103.5f, 100.5f, 2);
    ThunderArcherFire zap;
    // The zap is attached by hand and fired directly, without a gun process or the kernel, so each
    // call to shoot() is exactly one shot.
    zap.attachToSid = a->getSid();
    zap.setTarget(b->getSid());
    int hits = 0;
    const int shots = 1000;
    for (int i = 0; i < shots; ++i) {
        b->setHitPoints(30000);
        frameGameTime += 1.0;
        static_cast<Unit*>(a)->setLastShotTime(frameGameTime - 1.0);
        // shoot() reports that the gun fired, not that it hit: it must return true in the dodged
        // shots as well.
        EXPECT_TRUE(zap.shoot());
        hits += b->hitPoints < 30000;
    }
    zap.attachToSid = 0;
    EXPECT_EQ(countOf(missileProcessType), 0);  // a zap, no missile
    EXPECT_GT(hits, shots * 15 / 100);
    EXPECT_LT(hits, shots * 25 / 100);
}

TEST_F(GunTest, ANewWallBetweenAnArcherAndItsTargetDrawsItsFire)
{
    maxArcherReach = 11;
    maxCannonReach = 18;
    VeltType& wall = piece(TYPE_SUN_BLOCKER, gBLOCKING, &squidFactory<Damageable>);
    // With a footprint of 3 x 3 the wall reaches 1.5 cells to each side of its centre, which
    // decides the two cases below.
    wall.footX = wall.footY = 3;
    MainSquid* a = make(TYPE_SUN_ARCHER, 100.5f, 100.5f, 1);
    MainSquid* flyer = make(TYPE_RAIN_FLYER, 100.5f, 107.5f, 2);
    GunProcess* gp = gunProcessOf(a->getSid());
    ASSERT_NE(gp, nullptr);
    gp->setTarget(flyer->getSid());
    // A wall off the line changes nothing; one across it takes the fire.
    MainSquid* aside = make(TYPE_SUN_BLOCKER, 107.5f, 104.5f, 2);
    retargetOnWall(aside->getSid());
    EXPECT_EQ(gp->getTarget(), flyer->getSid());
    MainSquid* across = make(TYPE_SUN_BLOCKER, 101.5f, 104.5f, 2);
    retargetOnWall(across->getSid());
    // The wall is taken although archers otherwise prefer flyers, and the gun goes back to GS_AIM
    // to aim at its new target.
    EXPECT_EQ(gp->getTarget(), across->getSid());
    EXPECT_EQ(gp->getState(), GS_AIM);
}

// The muzzle is the frame's anchor point, measured from the frame's hot
// spot, less the type's hot spot: a cannon's lanes and shots start there.
TEST_F(GunTest, TheMuzzleIsTheAnchorOfTheGunsFrame)
{
    // Frames 0..27, each with a hot spot far from its anchor.
    constexpr int frames = 28;
    // The table is a head, one entry per frame, then for each frame a header with 4 bytes of data.
    // An entry holds the offset of the data just behind the header, so the header is found by
    // stepping back from it.
    std::vector<uint8_t> table(SHAPE_TABLE_HEAD + frames * SHAPE_ENTRY_SIZE + frames * (FRAME_HEADER_SIZE + 4));
    shapeWriteU32(table.data(), SHAPE_TABLE_MARK);
    shapeWriteU32(table.data() + 4, frames);
    struct Anchor {
        int frame, ax, ay;
    } anchors[] = {{1, 0, -22}, {3, 16, -11}, {0, 0, 11}, {2, -32, -11}};  // north, east, south, west
    for (int f = 0; f < frames; ++f) {
        size_t header = SHAPE_TABLE_HEAD + frames * SHAPE_ENTRY_SIZE + (size_t)f * (FRAME_HEADER_SIZE + 4);
        shapeWriteU32(table.data() + SHAPE_TABLE_HEAD + f * SHAPE_ENTRY_SIZE, (uint32_t)(header + FRAME_HEADER_SIZE));
        FrameHeader h;
        h.hotX = 40;
        h.hotY = 60;
        for (const Anchor& a : anchors)
            if (a.frame == f) {
                h.anchorX = (int16_t)a.ax;
                h.anchorY = (int16_t)a.ay;
            }
        writeFrameHeader(table.data() + header, h);
    }
    VeltType& sc = *getType(TYPE_SUN_CANNON);
    // The type only borrows the table. The vector ends with this test, so the pointer is cleared
    // at the bottom before the type can outlive it.
    sc.shapeTable = reinterpret_cast<const ShapeTable*>(table.data());
    sc.hotSpotX = 8;
    sc.hotSpotY = 0;
    struct Case {
        int dir, frame;
        float mx, my;  // the muzzle, from the anchor: 16 pixels a cell across, 11 down
    } cases[] = {{0, 1, 99.5f, 98.0f}, {2, 3, 100.5f, 99.0f}, {4, 0, 99.5f, 101.0f}, {6, 2, 97.5f, 99.0f}};
    // North: anchor (0, -22) less the type's hot spot (8, 0) is (-8, -22) pixels, or (-0.5, -2)
    // cells, so the muzzle is (99.5, 98). West: (-32 - 8) / 16 is -2.5 and -11 / 11 is -1, giving
    // (97.5, 99). The frame's own hot spot of (40, 60) must not show up in either.
    for (const Case& c : cases) {
        MainSquid* g = make(TYPE_SUN_CANNON, 100, 100, 1, c.frame);
        BoardCoord m = muzzlePoint(g->getSid());
        EXPECT_FLOAT_EQ(m.x, c.mx) << c.dir;
        EXPECT_FLOAT_EQ(m.y, c.my) << c.dir;
        // The lane of that direction runs from the muzzle, snapped to cells.
        BoardRect lane = fireLane(g->getSid(), c.dir);
        float farX = c.mx + (float)dirDX[c.dir] * 8, farY = c.my + (float)dirDY[c.dir] * 8;
        // For north the lane runs from y = 98 to 90, giving 90.0001 and 98.1. The muzzle's x of
        // 99.5 lies between cells, so the lane widens to 99.0001 and 100.1.
        EXPECT_NEAR(lane.x0, std::trunc(std::fmin(c.mx, farX)) + 0.0001f, 1e-4) << c.dir;
        EXPECT_NEAR(lane.y0, std::trunc(std::fmin(c.my, farY)) + 0.0001f, 1e-4) << c.dir;
        EXPECT_NEAR(lane.x1, std::trunc(std::fmax(c.mx, farX) + 0.9999f) + 0.1f, 1e-4) << c.dir;
        EXPECT_NEAR(lane.y1, std::trunc(std::fmax(c.my, farY) + 0.9999f) + 0.1f, 1e-4) << c.dir;
        g->destroy(0);
    }
    sc.shapeTable = nullptr;
    sc.hotSpotX = sc.hotSpotY = 0;
}

// A target comes to a client only from the server's setTarget, which
// restarted the gun's shot timer there; the client restarts its own, so
// that its first shot deals what the server's does.
TEST_F(GunTest, AReceivedTargetRestartsTheClientsShotTimer)
{
    server = boss = 0;
    MainSquid* g = make(TYPE_SUN_CANNON, 100, 100, 1, 3);
    MainSquid* t = make(TYPE_SUN_FACTORY, 105, 100, 2);
    Unit* gun = static_cast<Unit*>(g);
    GunProcessData d;
    d.setNextTime(frameGameTime + 100);
    d.setTarget(0);
    d.setState(GS_SEARCH);
    d.setGroup(grCANNON);
    uint8_t z[64];
    int n = d.write(z, 9000, (uint32_t)g->getSid(), 1);
    handleGunProcessData(GAME_SERVER_ID, z, (size_t)n);
    ASSERT_NE(gunProcessOf(g->getSid()), nullptr);
    // The cases run in order on one process. The last sends a target the gun already has:
    // setTarget still marks the field as changed, so the update carries it and the timer restarts.
    struct Case {
        const char* what;
        int target;      // -1: the update carries no target
        bool restarts;
    } cases[] = {
        {"the state alone", -1, false},
        {"the target cleared", 0, false},
        {"a new target", t->getSid(), true},
        {"the same target again", t->getSid(), true},
    };
    for (const Case& c : cases) {
        frameGameTime += 50.0;
        // The timer is put 40 seconds back each time, so a restart and no restart differ by far
        // more than the tolerance of 0.125.
        gun->setLastShotTime(frameGameTime - 40.0);
        d.setState(GS_AIM);
        if (c.target >= 0)
            d.setTarget((uint16_t)c.target);
        n = d.write(z, 9000, 0, 0);
        handleGunProcessData(GAME_SERVER_ID, z, (size_t)n);
        double expected = c.restarts ? frameGameTime : frameGameTime - 40.0;
        EXPECT_NEAR(gun->getLastShotTime(), std::fmod(expected, 4096.0), 0.125) << c.what;
    }
}
