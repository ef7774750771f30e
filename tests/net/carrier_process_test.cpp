// A unit ordered on a client: the game server is this process, the client
// is a separate process on 127.0.0.1 that logged in with its fort and took
// the board.  The server puts a walker of the client's player, its temple
// and a geyser on the client's home island; the client orders the walker
// with the click of a selected unit.  Both boards move it along the same path, and the
// nugget it brings home credits its owner equally on both machines.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "../peer/boardHash.h"
#include "../world/terrainFixture.h"
#include "core/Kernel.h"
#include "core/Player.h"
#include "core/forms.h"
#include "core/money.h"
#include "core/path.h"
#include "core/pathprocess.h"
#include "core/spot.h"
#include "core/template.h"
#include "display/music.h"
#include "net/serverboard.h"
#include "net/zacket/transceiver.h"
#include "net/zacket/zacket.h"
#include "net/zacket/ztrans.h"
#include "peerProcess.h"
#include "serverLinks.h"
#include "serverPeerTalk.h"
#include "screens/UserInput.h"
#include "shell/FullTime.h"
#include "shell/config.h"
#include "world/CanonDecoder.h"
#include "world/Damageable.h"
#include "world/carrier.h"
#include "world/carrierWork.h"
#include "world/graph.h"
#include "world/nugget.h"
#include "world/unitOrders.h"

namespace {

constexpr int HOST_SUB = 2101, PEER_SUB = 2102;
constexpr int PEER_PLAYER = 2;

class CarrierProcessTest : public ServedBattleTest {
protected:
    void SetUp() override
    {
        TerrainTest::SetUp();
        graphsEnabled = 1;  // walkers find their way over surface graphs
        FullTime::resetOffset();
        FullTime::calibrate();
        openZackets();
        registerServerBoardHandlers();
        Kernel::reset();
        // The start-up steps of a game for its pieces and units; everything
        // they set is put back after the test.
        for (int t = 0; t < NUM_TYPES; ++t)
            savedFactories[t] = registeredTypeFactory(t);
        savedSquids = squidServices;
        savedDamage = damageableServices;
        savedInput = inputServices;
        installDamageable();
        installGeysers();
        installCarriers();
        watchOwnReady();
        setZacketHandler(ZTerminated, &playerLinkEnded);

        savedForms = formServices;
        formServices.money = [](int p) { return (double)getMoney(p); };
        formServices.addMoney = [](int p, double amount) { setMoney(p, getMoney(p) + (float)amount); };
        ASSERT_NO_FATAL_FAILURE(seatHostAndPeer(HOST_SUB, PEER_SUB, PEER_PLAYER));
    }

    void TearDown() override
    {
        closeLinks();
        resetCarriers();
        resetGeyserState();
        pathWorld = PathWorldServices();
        squidServices = savedSquids;
        damageableServices = savedDamage;
        inputServices = savedInput;
        for (int t = 0; t < NUM_TYPES; ++t)
            registerTypeFactory(t, savedFactories[t]);
        formServices = savedForms;
        closeSeats();
        TerrainTest::TearDown();
    }

    // One pass of the game server's main loop: the clock, the links, and
    // with frames on the kernel; what the client prints is collected.
    bool pass() override
    {
        if (frames) {
            FullTime::frameStep();
        } else {
            frameRealTime = FullTime::realTime();
        }
        listener->receive();
        tickTransceivers();
        flushTransceivers();
        if (frames)
            Kernel::runAll();
        gather(0.002);
        return true;
    }
    bool pumpUntil(const std::function<bool()>& done, double seconds, bool withFrames)
    {
        frames = withFrames;
        return done() || pump(done, seconds);
    }
    // Sends a line to the client and waits for its answer that starts with
    // `answer`; the answer's text, "" when none came.
    std::string ask(const std::string& line, const std::string& answer, bool withFrames = true)
    {
        size_t from = lines.size();
        peer->writeLine(line);
        std::string got;
        pumpUntil(
            [&] {
                for (size_t i = from; i < lines.size(); ++i)
                    if (lines[i].rfind(answer, 0) == 0) {
                        got = lines[i];
                        return true;
                    }
                return false;
            },
            10.0, withFrames);
        return got;
    }

    // The client process, with its units installed before any of the
    // board reaches it.
    void startClient()
    {
        ASSERT_NO_FATAL_FAILURE(startPeerClient());
        ASSERT_NO_FATAL_FAILURE(peerSetsUp("units"));
        ASSERT_TRUE(pumpUntil([&] { return peerSaw("hash "); }, 60.0, false));
    }

    FormServices savedForms;
    SquidServices savedSquids;
    DamageableServices savedDamage;
    InputServices savedInput;
    bool frames = false;
};

// A vertex of a path: its cell corner and the game time the mover reaches it.
struct Vertex {
    float x, y;
    double t;
};

std::vector<Vertex> verticesOf(const PathProcess* p)
{
    std::vector<Vertex> v;
    for (int i = 0; p && i < p->path.nVert; ++i)
        v.push_back({p->path.v[i].x, p->path.v[i].y, p->path.t[i]});
    return v;
}

// The client's answer "path SID N x,y@t ...".
std::vector<Vertex> parsePath(const std::string& line)
{
    std::istringstream in(line);
    std::string word;
    int sid = 0, n = 0;
    in >> word >> sid >> n;
    std::vector<Vertex> v;
    for (int i = 0; i < n && in >> word; ++i) {
        Vertex x{};
        if (sscanf(word.c_str(), "%f,%f@%lf", &x.x, &x.y, &x.t) == 3)
            v.push_back(x);
    }
    return v;
}

std::string text(const std::vector<Vertex>& v)
{
    std::string s;
    char one[64];
    for (const Vertex& x : v) {
        snprintf(one, sizeof one, " %g,%g@%.3f", x.x, x.y, x.t);
        s += one;
    }
    return s;
}

TEST_F(CarrierProcessTest, AnOrderedWalkerMovesAlikeOnBothBoardsAndItsNuggetCreditsBoth)
{
    hostLogsIn();
    startClient();

    // A stretch of the client's home island, sixteen cells by five, all
    // ground of one surface graph: the temple at its left end, the geyser at
    // its right, the walker between them.
    Player* owner = getPlayer(PEER_PLAYER);
    ChunkRect c = worldChunkMap.islandBounds(owner->startIsland);
    auto ground = [](int x0, int y0, int w, int h) {
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x)
                if (!(spotAt(x, y) & SPOT_ISLAND) || (spotAt(x, y) & SPOT_BLOCKED) ||
                    !sameGraphAt((float)x0, (float)y0, (float)x, (float)y))
                    return false;
        return true;
    };
    constexpr int W = 16, H = 5;
    int bx = -1, by = -1;
    for (int y = c.y0 * 16; y + H <= c.y1 * 16 && bx < 0; ++y)
        for (int x = c.x0 * 16; x + W <= c.x1 * 16 && bx < 0; ++x)
            if (ground(x, y, W, H)) {
                bx = x;
                by = y;
            }
    ASSERT_GE(bx, 0) << "no open ground on the client's island";

    auto place = [](int type, float x, float y, int player) {
        MainSquid* m = static_cast<MainSquid*>(createSquid(type, ALLOC_SERVER));
        EXPECT_NE(m, nullptr);
        if (!m)
            return 0;
        m->playerId = (uint8_t)player;
        m->hitPoints = (int16_t)m->getMaxHitPoints();
        m->popAt(x, y, pfFIRST_POP);
        return m->getSid();
    };
    int temple = place(TYPE_WIND_VORTEX, (float)bx + 3, (float)by + 3, PEER_PLAYER);
    int geyser = place(TYPE_GEYSER, (float)bx + W - 1, (float)by + 3, 0);
    int walker = place(TYPE_WIND_WALKER, (float)bx + 8, (float)by + 2, PEER_PLAYER);
    ASSERT_TRUE(temple && geyser && walker);
    ASSERT_NE(carrierAt(walker), nullptr);
    ASSERT_TRUE(isDropOff(temple));
    int nuggetCost = (int)typeOf(TYPE_NUGGET).cost;
    ASSERT_GT(nuggetCost, 0);
    int amount = squidAt(geyser)->getQ();
    ASSERT_GE(amount, nuggetCost);

    auto unitLine = [&](int sid) {
        Squid* s = squidAt(sid);
        if (s->isFree() || s->isDead())
            return "unit " + std::to_string(sid) + " gone";
        char line[80];
        snprintf(line, sizeof line, "unit %d %d %d %d %d", sid, (int)std::lround(s->x * 16.0f),
                 (int)std::lround(s->y * 16.0f), countContained(sid, CFF_CARGO, TYPE_NUGGET), (int)s->getQ());
        return std::string(line);
    };
    // The client holds the squid as the server has it (bounded retries while
    // the board's zackets are under way).
    auto sameSquid = [&](int sid) {
        std::string want = unitLine(sid), got;
        for (int i = 0; i < 50 && got != want; ++i)
            got = ask("unit " + std::to_string(sid), "unit " + std::to_string(sid) + " ");
        EXPECT_EQ(got, want);
        return got == want;
    };
    ASSERT_TRUE(sameSquid(temple) && sameSquid(geyser) && sameSquid(walker));
    // The player's first vortex is his temple and holds the island under
    // it for him, on both machines. The island's tiles are his home ground
    // (where a carried nugget is credited): both sides give them to him.
    int isle = islandList.islandAt(BoardCoord{squidAt(temple)->x, squidAt(temple)->y});
    EXPECT_EQ(owner->firstTempleSid, temple);
    EXPECT_EQ(islandList.getVortexSid(isle), temple);
    EXPECT_EQ(islandList.ownerOf(isle), PEER_PLAYER);
    islandList.fillOwner((int)squidAt(temple)->x, (int)squidAt(temple)->y, PEER_PLAYER);
    std::string p = std::to_string(PEER_PLAYER);
    EXPECT_EQ(ask("temple " + std::to_string(temple) + " " + p, "temple "),
              "temple " + p + " " + std::to_string(temple) + " " + p);
    ASSERT_EQ(ask("hash", "hash "), myHash());
    long before = std::lround(getMoney(PEER_PLAYER) * 100.0f);
    EXPECT_EQ(ask("cents 2", "cents 2 "), "cents 2 " + std::to_string(before));

    // The client clicks the geyser for its selected unit.
    EXPECT_EQ(ask("run", "running"), "running");
    std::string ordered = ask("order " + std::to_string(walker) + " " + std::to_string(bx + W - 1) + " " +
                                  std::to_string(by + 3),
                              "ordered ");
    ASSERT_FALSE(ordered.empty());
    EXPECT_NE(ordered, "ordered " + std::to_string(walker) + " " + std::to_string(CLICK_NOTHING));

    // Each path the server gives the unit, compared with the client's.
    auto samePath = [&](const char* leg) {
        SCOPED_TRACE(leg);
        std::vector<Vertex> mine = verticesOf(carrierAt(walker)->getPathProcess());
        ASSERT_FALSE(mine.empty());
        std::vector<Vertex> theirs;
        for (int i = 0; i < 50; ++i) {
            theirs = parsePath(ask("path " + std::to_string(walker), "path " + std::to_string(walker) + " "));
            if (!theirs.empty() && theirs.back().x == mine.back().x && theirs.back().y == mine.back().y)
                break;
        }
        ASSERT_EQ(theirs.size(), mine.size()) << "server" << text(mine) << "\nclient" << text(theirs);
        for (size_t i = 0; i < mine.size(); ++i) {
            EXPECT_EQ(theirs[i].x, mine[i].x) << i;
            EXPECT_EQ(theirs[i].y, mine[i].y) << i;
            // The start time travels in eighths of a second.
            EXPECT_NEAR(theirs[i].t, mine[i].t, 0.13) << i;
        }
    };
    ASSERT_TRUE(pumpUntil([&] { return carrierAt(walker)->getPathProcess() != nullptr; }, 10.0, true));
    const Path& first = carrierAt(walker)->getPathProcess()->path;
    BoardCoord geyserEnd = first.v[first.nVert - 1];
    samePath("to the geyser");

    // At the geyser the unit takes a nugget and heads for the temple.
    ASSERT_TRUE(pumpUntil(
        [&] {
            PathProcess* p = carrierAt(walker)->getPathProcess();
            return p && p->path.nVert > 0 && !p->path.v[p->path.nVert - 1].equals(geyserEnd) &&
                   countContained(walker, CFF_CARGO, TYPE_NUGGET) == 1;
        },
        30.0, true));
    samePath("to the temple");

    // At the temple the nugget is gone and its Vorm Power is the owner's,
    // on the server and on the client.
    long after = before + nuggetCost * 100;
    ASSERT_TRUE(pumpUntil([&] { return std::lround(getMoney(PEER_PLAYER) * 100.0f) >= after; }, 30.0, true))
        << getMoney(PEER_PLAYER) << " with " << unitLine(walker);
    EXPECT_EQ(std::lround(getMoney(PEER_PLAYER) * 100.0f), after);
    std::string theirs;
    for (int i = 0; i < 50 && theirs != "cents 2 " + std::to_string(after); ++i)
        theirs = ask("cents 2", "cents 2 ");
    EXPECT_EQ(theirs, "cents 2 " + std::to_string(after));
    EXPECT_EQ(countContained(walker, CFF_CARGO, TYPE_NUGGET), 0);
    EXPECT_EQ(squidAt(geyser)->getQ(), amount - nuggetCost);
    sameSquid(geyser);
}

}  // namespace
