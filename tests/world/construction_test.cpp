// Construction through the handlers in one process: a client's request
// placed under server sids and charged once, the predicted pieces replaced,
// the 10 s build and the 0.6 s delivery on the game clock, refusals with
// their refunds, and hostile messages that change nothing.
#include <gtest/gtest.h>

#include "game/zacketHandlers.h"
#include "net/battleOptions.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "core/Kernel.h"
#include "core/SquidFinder.h"
#include "core/placement.h"
#include "core/template.h"
#include "core/deck.h"
#include "core/forms.h"
#include "core/money.h"
#include "net/ClientBoard.h"
#include "net/zacket/zacket.h"
#include "net/zacket/ztrans.h"
#include "shell/FullTime.h"
#include "shell/byteorder.h"
#include "terrainFixture.h"
#include "world/Damageable.h"
#include "world/construction.h"
#include "world/Mana.h"
#include "world/gem.h"
#include "world/graph.h"
#include "world/nugget.h"
#include "game/ClientDebug.h"
#include "world/islandbuilder.h"
#include "world/worldServices.h"
#include "screens/cursor.h"
#include "screens/UserInput.h"
#include "screens/DialogGump.h"
#include "screens/commandTable.h"
#include "screens/commands.h"
#include "shell/InputQueue.h"
#include "net/zacket/zacket.h"

namespace {

struct Sent {
    int link;  // -1 for a broadcast
    std::vector<uint8_t> bytes;
};
std::vector<Sent>& sent()
{
    static std::vector<Sent> list;
    return list;
}
void recordSend(int link, const uint8_t* z) { sent().push_back({link, {z, z + Zacket::length(z)}}); }
void recordBroadcast(const uint8_t* z) { recordSend(-1, z); }

void putF(uint8_t* p, float f)
{
    uint32_t v;
    memcpy(&v, &f, 4);
    put32(p, v);
}

std::vector<uint8_t> buildRequest(int type, float x, float y, int canon, int rotation)
{
    std::vector<uint8_t> z(BUILD_REQUEST_LENGTH, 0);
    Zacket::initHeader(ZBuildRequest, BUILD_REQUEST_LENGTH, 1, 0, z.data());
    z[4] = (uint8_t)type;
    putF(&z[5], x);
    putF(&z[9], y);
    put16(&z[13], (uint32_t)canon);
    z[15] = (uint8_t)rotation;
    return z;
}

std::vector<uint8_t> bucks(int recipient, int sender, int refund, int amount)
{
    std::vector<uint8_t> z(SEND_BUCKS_LENGTH, 0);
    Zacket::initHeader(ZSendBucks, SEND_BUCKS_LENGTH, 1, 0, z.data());
    z[4] = (uint8_t)recipient;
    z[5] = (uint8_t)sender;
    z[6] = (uint8_t)refund;
    put32(&z[7], (uint32_t)amount);
    return z;
}

std::vector<uint8_t> pair16(int type, int length, int a, int b)
{
    std::vector<uint8_t> z(length, 0);
    Zacket::initHeader(type, length, 1, 0, z.data());
    put16(&z[4], (uint32_t)a);
    if (length >= 8)
        put16(&z[6], (uint32_t)b);
    return z;
}

const Sent* lastOfType(int type, int link = 0)
{
    for (auto it = sent().rbegin(); it != sent().rend(); ++it)
        if (Zacket::type(it->bytes.data()) == type && (link == 0 || it->link == link))
            return &*it;
    return nullptr;
}

int countLines(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t p = 0; (p = text.find(what, p)) != std::string::npos; ++p)
        ++n;
    return n;
}

}  // namespace

class ConstructionTest : public TerrainTest {
protected:
    void SetUp() override
    {
        TerrainTest::SetUp();
        installWorldServices();
        constructionSendHook = recordSend;
        constructionBroadcastHook = recordBroadcast;
        squidServices.send = recordSend;  // process states go with their forms
        sent().clear();
        Kernel::reset();
        savedTime = frameGameTime;
        frameGameTime = 100.0;
        setMyPlayerId(1, 1);
        IslandBuilder b;
        b.setPlayer(2);
        b.cRect = {1, 1, 15, 15};
        b.buildTerritory(terr(2, 3, 3, 40), 0, false);
        b.build(NO_ISLAND);
        getDeck(2)->addEntry(TYPE_SUN_FLYER, 1);
        for (int p = 1; p <= 8; ++p) {
            setMoney(p, 1000);
            getPlayer(p)->setCheater(false);
        }
        spot = findSpot(TYPE_SUN_FLYER, 2);
        ASSERT_TRUE(spot.x > 0) << "no place for a flyer on the island";
        // The requests of these tests need no mana unless a test asks.
        memcpy(savedFlyerMana, typeOf(TYPE_SUN_FLYER).mana, sizeof savedFlyerMana);
        getType(TYPE_SUN_FLYER)->mana[0] = 0;
        savedRange = generatorRangeSq;
        savedBatteryFactory = getType(TYPE_WIND_BATTERY)->factory;
        clearManaSources();
    }
    void TearDown() override
    {
        Kernel::killAll();
        constructionSendHook = nullptr;
        constructionBroadcastHook = nullptr;
        *getDeck(2) = Deck();
        // What the start-up installed goes again, as the other fixtures expect.
        canonPlacementCells = nullptr;
        graphIdAtHook = nullptr;
        placementServices = PlacementServices();
        playerServices = PlayerServices();
        templateServices = TemplateServices();
        debugServices.dumpGraph = nullptr;
        damageableServices = DamageableServices();
        gemServices = GemServices();
        squidServices = SquidServices();
        cursorServices = CursorServices();
        frameGameTime = savedTime;
        setMyPlayerId(1, 1);
        memcpy(getType(TYPE_SUN_FLYER)->mana, savedFlyerMana, sizeof savedFlyerMana);
        generatorRangeSq = savedRange;
        getType(TYPE_WIND_BATTERY)->factory = savedBatteryFactory;
        clearManaSources();
        TerrainTest::TearDown();
    }
    static BoardCoord findSpot(int type, int player)
    {
        BoardRect r = islandList.rect(0);
        for (int y = (int)r.y0 + 4; y < r.y1 - 4; ++y)
            for (int x = (int)r.x0 + 4; x < r.x1 - 4; ++x)
                if (typeOf(type).canPlaceAt(0, (float)x, (float)y, 0, player, 0))
                    return BoardCoord{(float)x, (float)y};
        return BoardCoord{-1, -1};
    }
    static int pieceAt(float x, float y, int type)
    {
        for (int sid = 1; sid < numSquids; ++sid) {
            Squid* s = squidAt(sid);
            if (!s->isFree() && !s->isDead() && s->getType() == type && s->x == x && s->y == y)
                return sid;
        }
        return 0;
    }
    void request(int link, int type, float x, float y, int canon = 0, int rotation = 0)
    {
        std::vector<uint8_t> z = buildRequest(type, x, y, canon, rotation);
        handleBuildRequest(link, z.data(), z.size());
    }
    BoardCoord spot{};
    double savedTime = 0;
    char savedFlyerMana[sizeof(VeltType::mana)] = {};
    float savedRange = 0;
    TypeFactory savedBatteryFactory = nullptr;
};

namespace {
// A wind source that reaches like a battery: the generator range around its
// own point.
class ReachSource : public Damageable {
public:
    bool inManaRange(float, float, float, float, float cx, float cy, float r2, uint32_t) override
    {
        return inGeneratorRange(x, y, cx, cy, r2);
    }
};
}  // namespace

// The game server checks the mana of a request as the sender's cursor does:
// a forged request where the sender's sources do not reach is refused with
// its refund, and the same request with a source of the sender in reach is
// placed.  The source enters the list by being popped, and leaves it by
// being destroyed.
TEST_F(ConstructionTest, AForgedRequestWithoutManaIsRefusedByTheGameServer)
{
    snprintf(getType(TYPE_SUN_FLYER)->mana, sizeof(VeltType::mana), "w");
    generatorRangeSq = 6 * 6;
    getType(TYPE_WIND_BATTERY)->factory = &squidFactory<ReachSource>;
    ASSERT_TRUE(typeOf(TYPE_WIND_BATTERY).typeFlags & TYPE_FLAG_MANA_SOURCE);
    auto source = [&](float dx, int owner) {
        MainSquid* s = static_cast<MainSquid*>(createSquid(TYPE_WIND_BATTERY, ALLOC_SERVER));
        s->setPlayerId(owner);
        s->popAt(spot.x + dx, spot.y, pfFIRST_POP | pfDONT_TRANSMIT);
        return s->getSid();
    };
    auto refused = [&](const char* what) {
        SCOPED_TRACE(what);
        sent().clear();
        std::string before = traced();
        request(2, TYPE_SUN_FLYER, spot.x, spot.y);
        std::string after = traced().substr(before.size());
        EXPECT_NE(after.find("ERROR in handleBuildRequest: Energy not satisfied"), std::string::npos);
        EXPECT_FALSE(lastOfType(ZPiecePlaced));
        EXPECT_FALSE(pieceAt(spot.x, spot.y, TYPE_SUN_FLYER));
        EXPECT_TRUE(lastOfType(ZBuildRefused, 2));
        const Sent* refund = lastOfType(ZSendBucks, 2);
        ASSERT_TRUE(refund);
        EXPECT_EQ((int)get32(&refund->bytes[7]), (int)typeOf(TYPE_SUN_FLYER).cost);
        EXPECT_FLOAT_EQ(getMoney(2), 1000.0f);
    };
    refused("no source at all");
    int foreign = source(3, 3);
    EXPECT_EQ(manaSourceCount(), 1) << "a source registers when it is popped";
    refused("a source of another player");
    source(12, 2);
    refused("a source of the sender out of reach");
    int mine = source(3, 2);
    squidAt(mine)->destroy(pfDONT_TRANSMIT);
    EXPECT_EQ(manaSourceCount(), 2) << "and leaves the list when it is destroyed";
    refused("a destroyed source gives nothing");
    squidAt(foreign)->destroy(pfDONT_TRANSMIT);

    source(-3, 2);
    sent().clear();
    request(2, TYPE_SUN_FLYER, spot.x, spot.y);
    EXPECT_TRUE(lastOfType(ZPiecePlaced));
    EXPECT_TRUE(pieceAt(spot.x, spot.y, TYPE_SUN_FLYER));
    EXPECT_FALSE(lastOfType(ZBuildRefused, 2));
}

// A type the battle's options exclude is refused by the game server even
// when the sender's client would have offered it.
TEST_F(ConstructionTest, ATypeExcludedFromTheBattleIsRefusedByTheGameServer)
{
    resetGlobalBattleOptions();
    ASSERT_EQ(excludeType(globalBattleOptions, TYPE_SUN_FLYER), 1);
    sent().clear();
    std::string before = traced();
    request(2, TYPE_SUN_FLYER, spot.x, spot.y);
    std::string after = traced().substr(before.size());
    EXPECT_NE(after.find("ERROR in handleBuildRequest: a type excluded from this battle"), std::string::npos);
    EXPECT_FALSE(lastOfType(ZPiecePlaced));
    EXPECT_FALSE(pieceAt(spot.x, spot.y, TYPE_SUN_FLYER));
    EXPECT_TRUE(lastOfType(ZBuildRefused, 2));
    resetGlobalBattleOptions();
}

// The developer's CreateAt and DestroyAt commands take their cell, type
// name and owner from the text a page or the console hands them.
TEST_F(ConstructionTest, CreateAtAndDestroyAtCommandsPlaceAndRemoveAtACell)
{
    auto command = [](uint32_t code, const char* text) {
        InputEvent e;
        e.code = code;
        e.param2 = keepCommandString(text);
        return dispatchCommand(e);
    };
    float x = spot.x, y = spot.y;
    char text[64];
    snprintf(text, sizeof text, "(%dx %d) sunFlyer # 2", (int)x, (int)y);
    EXPECT_EQ(command(Cmd::CreateAt, text), CHAIN_HANDLED);
    int made = pieceAt(x, y, TYPE_SUN_FLYER);
    ASSERT_NE(made, 0);
    EXPECT_EQ(mainSquidAt(made)->getPlayerId(), 2);
    EXPECT_EQ(mainSquidAt(made)->hitPoints, mainSquidAt(made)->getMaxHitPoints());
    // Another owner's name at the cell leaves it; the owner's removes it.
    snprintf(text, sizeof text, "(%dx %d) sunFlyer # 3", (int)x, (int)y);
    command(Cmd::DestroyAt, text);
    EXPECT_EQ(pieceAt(x, y, TYPE_SUN_FLYER), made);
    snprintf(text, sizeof text, "(%dx %d) sunFlyer # 2", (int)x, (int)y);
    EXPECT_EQ(command(Cmd::DestroyAt, text), CHAIN_HANDLED);
    EXPECT_EQ(pieceAt(x, y, TYPE_SUN_FLYER), 0);
    // Text that names no place or no type changes nothing.
    uint64_t before = boardHash();
    for (const char* bad : {"", "(0x 0) sunFlyer # 2", "(20x 20) noSuchType # 1", "sunFlyer"})
        command(Cmd::CreateAt, bad);
    EXPECT_EQ(boardHash(), before);
}

TEST_F(ConstructionTest, RequestIsPlacedUnderServerSidsChargedOnceAndBuiltInTenSeconds)
{
    request(2, TYPE_SUN_FLYER, spot.x, spot.y);
    const Sent* placed = lastOfType(ZPiecePlaced);
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->link, -1);
    ASSERT_EQ(placed->bytes.size(), 29u);
    EXPECT_EQ(placed->bytes[26], 1) << "one sid for one cell";
    int sid = (int)get16(&placed->bytes[27]);
    EXPECT_GE(sid, FIRST_SERVER_SID);
    EXPECT_LT(sid, FIRST_PREDICTABLE_SID);
    ASSERT_EQ(pieceAt(spot.x, spot.y, TYPE_SUN_FLYER), sid);
    MainSquid* m = mainSquidAt(sid);
    EXPECT_EQ(m->getPlayerId(), 2);
    EXPECT_TRUE(m->isAbstract()) << "under construction";
    EXPECT_EQ(m->hitPoints, 0);
    EXPECT_FLOAT_EQ(getMoney(2), 1000.0f - typeOf(TYPE_SUN_FLYER).cost) << "charged exactly once";
    // The build's state goes to the clients under a form of the replicated range.
    const Sent* state = lastOfType(ZConstructionProcessData);
    ASSERT_TRUE(state);
    int states = 0;
    for (const Sent& z : sent())
        states += Zacket::type(z.bytes.data()) == ZConstructionProcessData;
    EXPECT_EQ(states, 1) << "one full state names the piece";
    EXPECT_EQ(state->bytes[8], 0xFF);
    EXPECT_EQ(state->bytes.size(), 30u);
    EXPECT_GE((int)get32(&state->bytes[4]), FIRST_SERVER_SID);
    EXPECT_EQ((int)get32(&state->bytes[9]), sid);
    // 10 s on the game clock: half the hit points at 5 s, finished after 10.
    int maxHp = m->getMaxHitPoints();
    frameGameTime = 105.0;
    Kernel::runAll();
    EXPECT_EQ(m->hitPoints, maxHp / 2);
    EXPECT_TRUE(constructionOf(sid));
    frameGameTime = 110.01;
    Kernel::runAll();
    EXPECT_EQ(m->hitPoints, maxHp);
    EXPECT_FALSE(m->isAbstract());
    EXPECT_FALSE(constructionOf(sid));
}

TEST_F(ConstructionTest, ClientReplacesItsPredictionAndPaysOnlyAtTheCursor)
{
    server = boss = 0;
    setMyPlayerId(2, 2);
    setMoney(2, 850);  // the cursor took the price
    predictAndRequest(TYPE_SUN_FLYER, spot.x, spot.y, 0, 0, 0);
    int ghost = pieceAt(spot.x, spot.y, TYPE_SUN_FLYER);
    ASSERT_TRUE(ghost);
    EXPECT_TRUE(isClientSid(ghost));
    EXPECT_TRUE(mainSquidAt(ghost)->isAbstract());
    const Sent* req = lastOfType(ZBuildRequest);
    ASSERT_TRUE(req);
    EXPECT_EQ(req->link, GAME_SERVER_ID);
    EXPECT_EQ(req->bytes.size(), (size_t)BUILD_REQUEST_LENGTH);
    // The game server's word: sid 7000.
    std::vector<uint8_t> z(29, 0);
    Zacket::initHeader(ZPiecePlaced, 29, 1, 0, z.data());
    z[4] = TYPE_SUN_FLYER;
    putF(&z[5], spot.x);
    putF(&z[9], spot.y);
    z[15] = 2;
    z[26] = 1;
    put16(&z[27], 7000);
    handlePiecePlaced(GAME_SERVER_ID, z.data(), z.size());
    EXPECT_TRUE(squidAt(ghost)->isFree() || squidAt(ghost)->isDead()) << "the prediction is gone";
    EXPECT_EQ(pieceAt(spot.x, spot.y, TYPE_SUN_FLYER), 7000);
    EXPECT_EQ(mainSquidAt(7000)->getPlayerId(), 2);
    EXPECT_FLOAT_EQ(getMoney(2), 850.0f) << "the owner's machine does not charge again";
    // A third machine charges the owner once.
    squidAt(7000)->destroy(pfDONT_TRANSMIT | pfNO_REFUND);
    setMyPlayerId(3, 3);
    setMoney(2, 1000);
    put16(&z[27], 7001);
    handlePiecePlaced(GAME_SERVER_ID, z.data(), z.size());
    EXPECT_FLOAT_EQ(getMoney(2), 1000.0f - typeOf(TYPE_SUN_FLYER).cost);
}

TEST_F(ConstructionTest, RefusalRefundsWhatWasChargedAndRemovesTheGhost)
{
    // At the game server: a place where the flyer may not stand.
    uint64_t before = boardHash();
    std::string tracedBefore = traced();
    request(2, TYPE_SUN_FLYER, 3.0f, 3.0f);
    EXPECT_EQ(boardHash(), before);
    EXPECT_NE(traced().substr(tracedBefore.size()).find("ERROR in handleBuildRequest: no room for the piece there"),
              std::string::npos)
        << "the refusal is said in the trace";
    EXPECT_FLOAT_EQ(getMoney(2), 1000.0f) << "nothing was charged here, so nothing is refunded here";
    const Sent* refused = lastOfType(ZBuildRefused, 2);
    const Sent* refund = lastOfType(ZSendBucks, 2);
    ASSERT_TRUE(refused);
    ASSERT_TRUE(refund);
    EXPECT_EQ(refund->bytes[6], 1);
    EXPECT_EQ((int)get32(&refund->bytes[7]), (int)typeOf(TYPE_SUN_FLYER).cost);
    std::vector<uint8_t> r = refused->bytes;
    std::vector<uint8_t> b = refund->bytes;
    // On the client: the ghost goes and the cursor's charge comes back.
    server = boss = 0;
    setMyPlayerId(2, 2);
    setMoney(2, 850);
    predictAndRequest(TYPE_SUN_FLYER, spot.x, spot.y, 0, 0, 0);
    int ghost = pieceAt(spot.x, spot.y, TYPE_SUN_FLYER);
    ASSERT_TRUE(ghost);
    putF(&r[4], spot.x);
    putF(&r[8], spot.y);
    handleBuildRefused(GAME_SERVER_ID, r.data(), r.size());
    EXPECT_TRUE(squidAt(ghost)->isFree() || squidAt(ghost)->isDead());
    handleSendBucks(GAME_SERVER_ID, b.data(), b.size());
    EXPECT_FLOAT_EQ(getMoney(2), 1000.0f);
}

TEST_F(ConstructionTest, DeliveredPieceBuildsInSixTenthsOfASecond)
{
    MainSquid* piece = static_cast<MainSquid*>(createSquid(TYPE_SUN_ARCHER, ALLOC_SERVER));
    ASSERT_TRUE(typeOf(TYPE_SUN_ARCHER).typeFlags & TYPE_FLAG_NEEDS_PRODUCER);
    piece->playerId = 2;
    piece->displayFlags |= DF_ABSTRACT;
    piece->setHitPoints(0);
    piece->popAt(spot.x, spot.y, 2);
    Squid* effect = createSquid(TYPE_TELEPORT_EFFECT, ALLOC_CLIENT);
    static_cast<MainSquid*>(effect)->popAt(spot.x, spot.y, pfCLIENT_POP);
    EXPECT_EQ(effect->pathFinished(0, 0), pathALREADY_DEAD);
    ConstructionProcess* c = constructionOf(piece->getSid());
    ASSERT_TRUE(c);
    EXPECT_NEAR(c->endTime - c->startTime, 0.6, 1e-9);
    int maxHp = piece->getMaxHitPoints();
    frameGameTime = 100.3;
    Kernel::runAll();
    EXPECT_NEAR(piece->hitPoints, maxHp / 2, 1);
    frameGameTime = 100.61;
    Kernel::runAll();
    EXPECT_EQ(piece->hitPoints, maxHp);
    EXPECT_FALSE(piece->isAbstract());
}

TEST_F(ConstructionTest, GiftMovesMoneyOnceAndIsPassedOn)
{
    std::vector<uint8_t> z = bucks(3, 2, 0, 300);
    handleSendBucks(2, z.data(), z.size());
    EXPECT_FLOAT_EQ(getMoney(2), 700.0f);
    EXPECT_FLOAT_EQ(getMoney(3), 1300.0f);
    EXPECT_TRUE(lastOfType(ZSendBucks));
    // More than the sender has: the cheat is reported, nothing moves.
    z = bucks(3, 2, 0, 5000);
    handleSendBucks(2, z.data(), z.size());
    EXPECT_FLOAT_EQ(getMoney(2), 700.0f);
    EXPECT_FLOAT_EQ(getMoney(3), 1300.0f);
    EXPECT_TRUE(getPlayer(2)->isCheater());
}

TEST_F(ConstructionTest, HostileMessagesAreDroppedAndChangeNothing)
{
    // A piece of player 3 on the board, and a content squid outside any carrier.
    MainSquid* f = static_cast<MainSquid*>(createSquid(TYPE_SUN_FLYER, ALLOC_SERVER));
    f->setPlayerId(3);
    f->setHitPoints(f->getMaxHitPoints());
    f->popAt(spot.x, spot.y, pfFIRST_POP | pfDONT_TRANSMIT);
    int foreign = f->getSid();
    BoardCoord other = findSpot(TYPE_SUN_FLYER, 2);
    Squid* loose = createSquid(TYPE_CONTENT_FORM, ALLOC_SERVER);
    static_cast<ContentForm*>(loose)->setContentType(TYPE_SUN_FLYER);
    loose->flags &= (uint8_t)~SF_VOID;
    int carrier = foreign;
    sent().clear();
    for (int p = 1; p <= 8; ++p)
        setMoney(p, p == 2 ? 100 : 1000);  // player 2 cannot pay for a flyer
    uint64_t board = boardHash();
    std::string t0 = traced();

    struct Case {
        const char* what;
        int link;
        std::vector<uint8_t> z;
        void (*handler)(int, const uint8_t*, size_t);
    };
    std::vector<Case> cases = {
        {"type outside the table", 2, buildRequest(200, other.x, other.y, 0, 0), handleBuildRequest},
        {"a form type", 2, buildRequest(TYPE_CONTENT_FORM, other.x, other.y, 0, 0), handleBuildRequest},
        {"canon out of range", 2, buildRequest(TYPE_SUN_FLYER, other.x, other.y, 7, 0), handleBuildRequest},
        {"odd rotation", 2, buildRequest(TYPE_SUN_FLYER, other.x, other.y, 0, 3), handleBuildRequest},
        {"rotation out of range", 2, buildRequest(TYPE_SUN_FLYER, other.x, other.y, 0, 8), handleBuildRequest},
        {"not in the deck", 2, buildRequest(TYPE_WIND_FLYER, other.x, other.y, 0, 0), handleBuildRequest},
        {"a price it cannot pay", 2, buildRequest(TYPE_SUN_FLYER, other.x, other.y, 0, 0), handleBuildRequest},
        {"no player on the link", 12, buildRequest(TYPE_SUN_FLYER, other.x, other.y, 0, 0), handleBuildRequest},
        {"forged sender", 2, bucks(3, 4, 0, 10), handleSendBucks},
        {"refund flag from a client", 2, bucks(2, 2, 1, 10), handleSendBucks},
        {"negative amount", 2, bucks(3, 2, 0, -5), handleSendBucks},
        {"destroy another's piece", 2, pair16(ZDestroyPiece, DESTROY_PIECE_LENGTH, foreign, 0),
         handleDestroyPiece},
        {"destroy request for another's piece", 2,
         pair16(ZDestroyRequest, DESTROY_REQUEST_LENGTH, foreign, 0), handleDestroyRequest},
        {"content not inside the carrier", 3, pair16(ZCarrierDrop, CARRIER_DROP_LENGTH, carrier, loose->getSid()),
         handleCarrierDrop},
        {"another player's carrier", 2, pair16(ZCarrierDrop, CARRIER_DROP_LENGTH, carrier, loose->getSid()),
         handleCarrierDrop},
        {"a placement sent to the server", 2, std::vector<uint8_t>(29, 0), handlePiecePlaced},
    };
    cases.back().z[1] = ZPiecePlaced;
    cases.back().z[2] = 29;
    cases.back().z[26] = 1;
    int expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        size_t before = traced().size();
        c.handler(c.link, c.z.data(), c.z.size());
        std::string t = traced().substr(before);
        EXPECT_EQ(countLines(t, "ERROR in "), 1) << t;
        ++expected;
        EXPECT_EQ(boardHash(), board);
        for (int p = 1; p <= 8; ++p)
            EXPECT_FLOAT_EQ(getMoney(p), p == 2 ? 100.0f : 1000.0f) << "player " << p;
    }
    EXPECT_EQ(lastOfType(ZPiecePlaced), nullptr);
    EXPECT_EQ(countLines(traced().substr(t0.size()), "ERROR in "), expected);
    EXPECT_FALSE(squidAt(loose->getSid())->isFree()) << "the content stays";
}

TEST_F(ConstructionTest, FormAndProcessContentsOfACarrierAreRefused)
{
    request(2, TYPE_SUN_FLYER, spot.x, spot.y);
    int carrier = pieceAt(spot.x, spot.y, TYPE_SUN_FLYER);
    ASSERT_TRUE(carrier);
    ContentForm* inside = static_cast<ContentForm*>(createSquid(TYPE_CONTENT_FORM, ALLOC_SERVER));
    inside->setContentType(TYPE_CONTENT_FORM);
    inside->popInto(carrier, pfDONT_TRANSMIT);
    ASSERT_EQ(inside->getParentSid(), carrier);
    uint64_t board = boardHash();
    for (int type : {(int)TYPE_CONTENT_FORM, (int)constructionProcessType}) {
        inside->setContentType(type);
        std::vector<uint8_t> z = pair16(ZCarrierDrop, CARRIER_DROP_LENGTH, carrier, inside->getSid());
        size_t before = traced().size();
        handleCarrierDrop(2, z.data(), z.size());
        EXPECT_NE(traced().substr(before).find("ERROR in handleCarrierDrop"), std::string::npos);
        EXPECT_EQ(boardHash(), board);
    }
}

// The piece cursor's drop from the production window's supply: the request
// goes out, the prediction stands, the price is taken once and the supply
// has the piece again.
TEST_F(ConstructionTest, CursorDropRequestsTheBuildAndRestocksTheSupply)
{
    server = boss = 0;
    setMyPlayerId(2, 2);
    getPlayer(2)->playerSquidSid = createPlayerSquid(2);
    int me = myPlayerSid();
    ASSERT_TRUE(me);
    int holder = addContent(me, TYPE_SUN_FLYER, 0, CFF_TELEPORT | CFF_DEFAULT, pfCLIENT_POP, 0);
    ASSERT_TRUE(holder);
    inputPass.pointerX = inputPass.pointerY = -1;
    pickUpPiece(holder, CURSOR_CHARGE | 1);
    ASSERT_TRUE(isCursorActive());
    theCursor.boardX = spot.x;
    theCursor.boardY = spot.y;
    dropCursorPiece();
    const Sent* req = lastOfType(ZBuildRequest);
    ASSERT_TRUE(req) << "the drop asks the game server";
    EXPECT_EQ(req->link, GAME_SERVER_ID);
    EXPECT_EQ(req->bytes[4], TYPE_SUN_FLYER);
    int ghost = pieceAt(spot.x, spot.y, TYPE_SUN_FLYER);
    EXPECT_TRUE(ghost && isClientSid(ghost));
    EXPECT_FLOAT_EQ(getMoney(2), 1000.0f - typeOf(TYPE_SUN_FLYER).cost);
    EXPECT_TRUE(squidAt(holder)->isFree() || squidAt(holder)->isDead());
    EXPECT_TRUE(findContained(me, CFF_TELEPORT, TYPE_SUN_FLYER, 0)) << "the supply never runs dry";
}

// The zacket layer passes a build state only with the length its mask asks.
TEST_F(ConstructionTest, BuildStatePassesTheReceiveCheckOnlyWithItsMasksLength)
{
    allocZacketTables();
    registerZacketTypes();
    installConstruction();
    struct Case {
        int mask, length;
        bool passes;
    } cases[] = {{0xFF, 30, true}, {0x06, 25, true}, {0x04, 17, true}, {0x00, 9, true},
                 {0xFF, 29, false}, {0x04, 25, false}, {0x01, 9, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        std::vector<uint8_t> z((size_t)c.length, 0);
        Zacket::initHeader(ZConstructionProcessData, c.length, 1, 0, z.data());
        put32(&z[4], 7000);
        z[8] = (uint8_t)c.mask;
        EXPECT_EQ(validateZacket(z.data(), z.size()) != 0, c.passes);
    }
    allocZacketTables();
    registerZacketTypes();
}

// A player whose deck this machine does not hold (a client logs in with a
// fort image without one) may build what has a price and needs no
// technology, or the technology it has; a deck this machine holds decides.
TEST_F(ConstructionTest, WithoutItsDeckAPlayerIsJudgedByPriceAndTechnology)
{
    ASSERT_EQ(getDeck(3)->totalEntries, 0);
    int aviaryBit = typeOf(TYPE_SUN_AVIARY).techBit;
    ASSERT_GE(aviaryBit, 0);
    setTechBit(getPlayer(3)->coreData, aviaryBit, 0);
    struct Case {
        int player, type;
        bool may;
    } cases[] = {
        {3, TYPE_SUN_FLYER, true},     // a price, no technology
        {3, TYPE_PRIEST, false},       // no price: the game's own
        {3, TYPE_RESIDENCE, false},
        {3, TYPE_SUN_AVIARY, false},   // a technology it has not learned
        {2, TYPE_SUN_FLYER, true},     // in the deck this machine holds
        {2, TYPE_WIND_FLYER, false},   // not in it
        {1, TYPE_WIND_FLYER, false},   // this machine's own player: its deck
        {1, TYPE_WIND_VORTEX, true},   // what every priest's menu offers
        {3, TYPE_THUNDER_VORTEX, true},
        {2, TYPE_DAIS, true},
        {2, TYPE_OUTPOST, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(playerMayBuild(c.player, c.type), c.may) << c.player << " " << typeOf(c.type).name;
    setTechBit(getPlayer(3)->coreData, aviaryBit, 1);
    EXPECT_TRUE(playerMayBuild(3, TYPE_SUN_AVIARY));
    setTechBit(getPlayer(3)->coreData, aviaryBit, 0);
}

// A prediction the game server's announcement matches (type, frame, owner)
// goes quietly: its surface stays in the walk graphs the real piece takes
// over.  Under another owner's announcement it is taken out of them.
TEST_F(ConstructionTest, AMatchingAnnouncementReplacesThePredictionQuietly)
{
    static int removed = 0;
    server = boss = 0;
    setMyPlayerId(2, 2);
    graphsEnabled = 1;
    squidServices.removeSurfaceFromGraphs = [](const SurfaceRecord&) { ++removed; };
    squidServices.addSurfaceToGraphs = [](int) {};
    squidServices.refreshGraphsOver = [](int) {};
    auto announce = [&](float x, float y, int owner, int firstSid, int count) {
        std::vector<uint8_t> z((size_t)(27 + 2 * count), 0);
        Zacket::initHeader(ZPiecePlaced, (int)z.size(), 1, 0, z.data());
        z[4] = TYPE_BRIDGE;
        putF(&z[5], x);
        putF(&z[9], y);
        z[15] = (uint8_t)owner;
        z[26] = (uint8_t)count;
        for (int k = 0; k < count; ++k)
            put16(&z[27 + 2 * k], (uint32_t)(firstSid + k));
        handlePiecePlaced(GAME_SERVER_ID, z.data(), z.size());
    };
    auto ghosts = [] {
        std::vector<int> list;
        for (int sid = 5; sid < FIRST_SERVER_SID; ++sid) {
            Squid* s = squidAt(sid);
            if (!s->isFree() && !s->isDead() && s->getType() == TYPE_BRIDGE && s->isAbstract())
                list.push_back(sid);
        }
        return list;
    };
    struct Case {
        int owner;
        bool quiet;
    } cases[] = {{2, true}, {3, false}};
    int firstSid = 7000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.owner);
        predictAndRequest(TYPE_BRIDGE, spot.x, spot.y, 0, 0, 0);
        std::vector<int> predicted = ghosts();
        ASSERT_FALSE(predicted.empty());
        removed = 0;
        announce(spot.x, spot.y, c.owner, firstSid, (int)predicted.size());
        EXPECT_TRUE(ghosts().empty()) << "the prediction is gone";
        EXPECT_EQ(removed, c.quiet ? 0 : (int)predicted.size());
        for (int k = 0; k < (int)predicted.size(); ++k)
            squidAt(firstSid + k)->destroy(pfDONT_TRANSMIT | pfNO_REFUND | pfSERVER_POP);
        firstSid += 20;
    }
    graphsEnabled = 0;
}

// A piece offered by a priest (a temple from its Construct menu) may stand
// where the board under it is on the priest's surface graph: the priest is
// no surface, so its graph is the one under its position. Off the island
// the same piece does not reach.
TEST_F(ConstructionTest, APriestsPieceReachesTheGraphThePriestStandsOn)
{
    setMyPlayerId(2, 2);
    graphsEnabled = 1;
    rebuildGraphs(false);
    MainSquid* priest = static_cast<MainSquid*>(createSquid(TYPE_PRIEST, ALLOC_SERVER));
    ASSERT_TRUE(priest);
    priest->setPlayerId(2);
    priest->popAt(spot.x, spot.y, pfFIRST_POP);
    ASSERT_NE(graphIdOfSquid(priest->getSid()), NO_GRAPH) << "the priest stands on the island";
    int holder = addContent(priest->getSid(), TYPE_SUN_FLYER, 0, CFF_DEFAULT, pfCLIENT_POP, 0);
    ASSERT_TRUE(holder);
    inputPass.pointerX = inputPass.pointerY = -1;
    pickUpPiece(holder, CURSOR_REACH_SOURCE | 1);
    ASSERT_TRUE(isCursorActive());
    theCursor.boardX = spot.x;
    theCursor.boardY = spot.y;
    evaluateCursorPlacement();
    EXPECT_EQ(theCursor.reachOk, 1) << "on the priest's island";
    BoardRect r = islandList.rect(0);
    theCursor.boardX = r.x1 + 20;
    theCursor.boardY = r.y1 + 20;
    evaluateCursorPlacement();
    EXPECT_EQ(theCursor.reachOk, 0) << "in the sky beside it";
    cancelCursorPiece();
    graphsEnabled = 0;
}
