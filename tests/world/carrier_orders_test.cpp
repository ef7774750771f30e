// Unit orders: what a click means for a walker and a balloon, the clicks
// that clamp or only deselect, and the zackets from outside that the game
// server drops (bad numbers, another player's unit, a link not logged in,
// an item out of reach, a theft notice from a client) beside the same
// requests done right.
#include <cmath>
#include <limits>

#include "carrierFixture.h"
#include "net/zacket/transceiver.h"
#include "world/dais.h"
#include "world/gem.h"

namespace {

// Drives unit orders through two doors: local clicks (clickMeaning, commandSelectedUnit) and
// zackets handed straight to the server's handlers with a chosen link number. The tests build
// small islands and put units, items and priests on them, then check both the effect and the trace
// text, since a refused zacket shows itself by an ERROR line and an unchanged world. The globals
// boss and server decide whether the process acts as game server or client, so tests create their
// objects first and switch roles afterwards. SetUp must run the base fixture before it adjusts
// types and resets the remembered click meaning.
class CarrierOrdersTest : public CarrierWorldTest {
protected:
    void SetUp() override
    {
        CarrierWorldTest::SetUp();
        squidServices.tell = [](const char*) {};
        defineType(TYPE_FORCE_FIELD, 0, 1, 1).factory = &createForceField;
        VeltType& gem = *getType(TYPE_BURIED);
        gem.factory = &Buried::create;
        getType(TYPE_NUGGET)->factory = &squidFactory<Damageable>;
        // Some clicks leave the last meaning as it was, so a known start value is needed for the
        // click table to give the same answers on each run.
        lastClickMeaning = CLICK_NOTHING;
    }
    // Builds a pick-up request: the unit's sid at bytes 4 and 5, the item's at 6 and 7, and the
    // item's type in byte 8. The type is read from the live item, so the item must exist when this
    // is called. The header names the full length, which is also the size of the vector.
    static std::vector<uint8_t> pickUpZacket(int unit, int item)
    {
        std::vector<uint8_t> z(CARRIER_PICK_UP_LENGTH, 0);
        Zacket::initHeader(ZCarrierPickUp, CARRIER_PICK_UP_LENGTH, 1, 0, z.data());
        put16(z.data() + 4, (uint32_t)unit);
        put16(z.data() + 6, (uint32_t)item);
        z[8] = (uint8_t)squidAt(item)->getType();
        return z;
    }
};

TEST_F(CarrierOrdersTest, ClickMeanings)
{
    // Covers x 20 to 29 and y 20 to 24. The next island starts at x 40, so ten columns of sky keep
    // the two graphs apart and nothing on the second can be reached on foot.
    island(20, 20, 10, 5, 0);
    island(40, 20, 5, 5, 0);  // another graph
    Carrier* walker = makeCarrier(TYPE_WIND_WALKER, 22, 22, 1);
    Carrier* overGem = makeCarrier(TYPE_WIND_WALKER, 21, 21, 1);
    make(TYPE_BURIED, 21, 21, 0);
    Carrier* laden = makeCarrier(TYPE_WIND_WALKER, 26, 20, 1);
    addContent(laden->getSid(), TYPE_NUGGET, 0, CFF_CARGO, 0, 0);
    Carrier* balloon = makeCarrier(TYPE_SUN_BALLOON, 25, 21, 1);
    Carrier* paralysed = makeCarrier(TYPE_WIND_WALKER, 20, 24, 1);
    paralysed->displayFlags |= DF_PARALYSED;
    woundedPriest(24, 22, 2);
    woundedPriest(41, 21, 2);
    make(TYPE_BURIED, 23, 24, 0);
    make(TYPE_GEYSER, 28, 23, 0);
    make(TYPE_GEYSER, 43, 23, 0);

    // The order of the rows matters, because two of them expect the meaning left by the row
    // before. The priest at (41, 21) follows a click that meant nothing; the laden walker's priest
    // follows a gem that gave CLICK_GO_AND_PICK_UP. Moving or inserting rows there changes the
    // expected result.
    struct Case {
        const char* what;
        Carrier* unit;
        float x, y;
        int meaning;
    } cases[] = {
        {"own cell, nothing under it", walker, 22, 22, CLICK_NOTHING},
        {"own cell over a gem", overGem, 21, 21, CLICK_PICK_UP_HERE},
        {"a capturable enemy priest", walker, 24, 22, CLICK_GO_AND_PICK_UP},
        {"open ground of its island", walker, 27, 20, CLICK_MOVE},
        {"a geyser of its island", walker, 28, 23, CLICK_MOVE},
        {"a geyser on another island", walker, 43, 23, CLICK_NOTHING},
        {"a priest on another island keeps the last meaning", walker, 41, 21, CLICK_NOTHING},
        {"open sky", walker, 60, 60, CLICK_NOTHING},
        {"laden: its own cell", laden, 26, 20, CLICK_NOTHING},
        {"laden: a gem is still worth it", laden, 23, 24, CLICK_GO_AND_PICK_UP},
        {"laden: a priest keeps the last meaning", laden, 24, 22, CLICK_GO_AND_PICK_UP},
        {"balloon: a priest", balloon, 24, 22, CLICK_GO_AND_PICK_UP},
        {"balloon: a geyser on island ground", balloon, 27, 22, CLICK_GO_TO_TARGET},
        {"balloon: open sky", balloon, 60, 60, CLICK_MOVE},
        {"balloon: beyond the board's edge", balloon, -3, 20, CLICK_MOVE},
        {"beyond the board's edge", walker, 20, -0.5f, CLICK_NOTHING},
        {"paralysed", paralysed, 27, 20, CLICK_NOTHING},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh point for each row, because clickMeaning can move the point it is given, as it
        // does when a click on a dais becomes the dais's drop point.
        BoardCoord p{c.x, c.y};
        EXPECT_EQ(clickMeaning(c.unit->getSid(), p), c.meaning);
    }
    // Something that is no carrier means nothing.
    BoardCoord p{24, 22};
    // The point is the priest that meant a pick-up for the walker, so the refusal comes from the
    // geyser being passed as the unit.
    EXPECT_EQ(clickMeaning(findTypeAt(28, 23, TYPE_GEYSER), p), CLICK_NOTHING);
}

TEST_F(CarrierOrdersTest, ClicksThatClampOrOnlyDeselect)
{
    island(20, 20, 5, 5, 0);
    Carrier* balloon = makeCarrier(TYPE_SUN_BALLOON, 10, 10, 1);
    commandSelectedUnit(balloon->getSid(), 2, 3);
    PathProcess* p = balloon->getPathProcess();
    ASSERT_NE(p, nullptr);
    // Both coordinates of the click (2, 3) lie below the balloon's minimum, so the last vertex of
    // the path must be the corner of the permitted area and not the clicked point.
    EXPECT_EQ(p->path.v[p->path.nVert - 1].x, BALLOON_MIN_X);
    EXPECT_EQ(p->path.v[p->path.nVert - 1].y, BALLOON_MIN_Y);

    Carrier* laden = makeCarrier(TYPE_WIND_WALKER, 22, 22, 1);
    addContent(laden->getSid(), TYPE_NUGGET, 0, CFF_CARGO, 0, 0);
    // The gem lies under the walker, where an empty one would pick it up. With a nugget already
    // aboard the click must leave cargo, gem and position alone.
    make(TYPE_BURIED, 22, 22, 0);
    commandSelectedUnit(laden->getSid(), 22, 22);
    EXPECT_FALSE(walking(laden->getSid()));
    EXPECT_EQ(countContained(laden->getSid(), CFF_CARGO, 0), 1);
    EXPECT_NE(findTypeAt(22, 22, TYPE_BURIED), 0);
}

TEST_F(CarrierOrdersTest, TheServerDropsBadOrdersAndActsOnGoodOnes)
{
    island(20, 20, 10, 5, 0);
    int mine = makeCarrier(TYPE_WIND_WALKER, 22, 22, 2)->getSid();  // player 2's, on the server of player 1
    // This priest shares the walker's cell and is within reach; the other stands three cells east
    // and is not. Both can be captured, so distance alone separates the good pick-up from the bad
    // one.
    MainSquid* here = woundedPriest(22, 22, 3);
    MainSquid* away = woundedPriest(25, 22, 3);
    int heldNugget = addContent(mine, TYPE_NUGGET, 0, CFF_CARGO, 0, 0);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // One byte is cut from an otherwise valid move, so the length is the sole reason to drop it.
    std::vector<uint8_t> shortMove = moveZacket(mine, 24, 22);
    shortMove.pop_back();
    // The notice names a real unit and a nugget it really holds, which leaves the sending link as
    // the reason for refusal.
    std::vector<uint8_t> theft(CRAB_STEAL_LENGTH, 0);
    Zacket::initHeader(ZCrabSteal, CRAB_STEAL_LENGTH, 1, 0, theft.data());
    put16(theft.data() + 4, (uint32_t)mine);
    put16(theft.data() + 6, (uint32_t)heldNugget);

    // Link 2 belongs to the unit's owner, 1 is another player, and negative numbers are pending
    // links that have not logged in. The requests are otherwise well formed, so a row fails for
    // the reason it names.
    struct Case {
        const char* what;
        void (*handler)(int, const uint8_t*, size_t);
        int link;
        std::vector<uint8_t> z;
        const char* error;
    } cases[] = {
        {"a move to NaN", handleMoveUnit, 2, moveZacket(mine, nan, 22), "ERROR in handleMoveUnit"},
        {"a move to infinity", handleMoveUnit, 2, moveZacket(mine, 24, inf), "ERROR in handleMoveUnit"},
        {"a move to minus infinity", handleMoveUnit, 2, moveZacket(mine, -inf, 22), "ERROR in handleMoveUnit"},
        {"a move off the board", handleMoveUnit, 2, moveZacket(mine, 24, 4000), "ERROR in handleMoveUnit"},
        {"a move of another player's unit", handleMoveUnit, 1, moveZacket(mine, 24, 22), "ERROR in handleMoveUnit"},
        {"a move from a pending link", handleMoveUnit, -3, moveZacket(mine, 24, 22), "ERROR in handleMoveUnit"},
        {"a short move", handleMoveUnit, 2, shortMove, "ERROR in handleMoveUnit"},
        {"a pick-up out of reach", handleCarrierPickUp, 2, pickUpZacket(mine, away->getSid()),
         "ERROR in handleCarrierPickUp"},
        {"a pick-up for another player's unit", handleCarrierPickUp, 1, pickUpZacket(mine, here->getSid()),
         "ERROR in handleCarrierPickUp"},
        {"a pick-up from a pending link", handleCarrierPickUp, -5, pickUpZacket(mine, here->getSid()),
         "ERROR in handleCarrierPickUp"},
        {"a theft notice from a client", handleCrabSteal, 2, theft, "ERROR in handleCrabSteal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, an error traced by an earlier row would satisfy the search for the same
        // text.
        clearTrace();
        c.handler(c.link, c.z.data(), c.z.size());
        EXPECT_NE(traced().find(c.error), std::string::npos) << traced();
        EXPECT_FALSE(walking(mine));
        EXPECT_EQ(mainSquidAt(mine)->x, 22.0f);
        // Zero for form and type filters nothing out, so a count of one means the nugget is still
        // aboard and nothing was added.
        EXPECT_EQ(countContained(mine, 0, 0), 1);
        EXPECT_EQ(squidAt(heldNugget)->getParentSid(), mine);
        EXPECT_TRUE(!here->isFree() && !here->isDead() && !away->isFree() && !away->isDead());
    }

    // The same requests done right, from the owner's own link.
    clearTrace();
    std::vector<uint8_t> pick = pickUpZacket(mine, here->getSid());
    handleCarrierPickUp(2, pick.data(), pick.size());
    EXPECT_EQ(traced().find("ERROR"), std::string::npos) << traced();
    // The captive is looked up by type because a pick-up makes a new contained squid; the priest
    // that stood on the board is gone afterwards.
    EXPECT_NE(findContained(mine, CFF_CARGO, TYPE_PRIEST, 0), 0);
    EXPECT_TRUE(here->isFree() || here->isDead());
    std::vector<uint8_t> move = moveZacket(mine, 27, 22);
    handleMoveUnit(2, move.data(), move.size());
    EXPECT_TRUE(walking(mine));
    EXPECT_TRUE(runUntil([&] { return mainSquidAt(mine)->x == 27.0f && !walking(mine); }, 10));

    // The game server's own link orders its own player's units and those of
    // the computer players it runs, and nobody else's.
    getPlayer(3)->flags |= PF_IS_AI;
    int computers = makeCarrier(TYPE_WIND_WALKER, 21, 21, 3)->getSid();
    int ours = makeCarrier(TYPE_WIND_WALKER, 21, 23, 1)->getSid();
    // Player 3 is marked as a computer player, player 1 is the server's own and player 2 is a
    // remote human. The first two must walk without an error; the third must stay put and leave
    // one.
    for (int sid : {computers, ours, mine}) {
        std::vector<uint8_t> z = moveZacket(sid, 25, 20);
        clearTrace();
        handleMoveUnit(GAME_SERVER_ID, z.data(), z.size());
        EXPECT_EQ(walking(sid), sid != mine) << sid;
        EXPECT_EQ(traced().find("ERROR in handleMoveUnit") != std::string::npos, sid == mine) << traced();
    }
    getPlayer(3)->flags &= ~PF_IS_AI;
}

TEST_F(CarrierOrdersTest, AClientDoesNotPickUpByItself)
{
    island(20, 20, 5, 5, 0);
    Carrier* walker = makeCarrier(TYPE_WIND_WALKER, 22, 22, 1);
    MainSquid* gem = make(TYPE_BURIED, 22, 22, 0);
    // From here the process is a client. The walker and gem were made before the switch.
    boss = server = 0;
    walker->requestPickUp();  // asks the game server; nothing changes here
    EXPECT_FALSE(gem->isFree() || gem->isDead());
    EXPECT_EQ(countContained(walker->getSid(), 0, 0), 0);
    // The server's word arrives at a client: the move order is not for it.
    std::vector<uint8_t> move = moveZacket(walker->getSid(), 24, 22);
    clearTrace();
    handleMoveUnit(GAME_SERVER_ID, move.data(), move.size());
    EXPECT_NE(traced().find("ERROR in handleMoveUnit"), std::string::npos);
    EXPECT_FALSE(walking(walker->getSid()));
}

// A client's pick-up and move go over its link to the game server, which
// acts for the player of that link.
TEST_F(CarrierOrdersTest, AClientsRequestsReachTheServerOverItsLink)
{
    // One process plays both ends: a listener and a client link are joined locally, and boss and
    // server are flipped between sending and receiving.
    initTransceivers();
    ListeningTransceiver listener("zlocal,*:0,s", 6561, 4096);
    ASSERT_TRUE(listener.socket.isOpen());
    Transceiver* client = new Transceiver(0, "zlocal,*:6561,c", 4096);
    listener.receive();
    Transceiver* serverEnd = nullptr;
    for (int i = 1; i < zaMAX_PENDING && !serverEnd; ++i)
        if (Transceiver* t = getPendingLink(-i)) {
            serverEnd = t;
            // Taking the link out of the pending table leaves it to this test, which gives it
            // player 2's number and releases it at the end.
            removePendingLink(-i);
        }
    ASSERT_NE(serverEnd, nullptr);
    serverEnd->id = 2;  // player 2's link on the game server
    client->receive();
    serverEnd->receive();
    setTransceiver(GAME_SERVER_ID, client);

    island(20, 20, 10, 5, 0);
    Carrier* walker = makeCarrier(TYPE_WIND_WALKER, 22, 22, 2);
    MainSquid* nugget = make(TYPE_NUGGET, 22, 22, 0);
    boss = server = 0;  // the client
    // The pick-up goes first because the nugget lies in the walker's starting cell and would be
    // out of reach once it had walked off.
    walker->requestPickUp();
    walker->requestMove(27, 22, 0);
    EXPECT_FALSE(nugget->isFree() || nugget->isDead());
    EXPECT_FALSE(walking(walker->getSid()));
    client->flush();

    boss = server = 1;  // the game server
    clearTrace();
    // Delivery may need several reads, so it tries up to eight times. The move was sent last, so a
    // walking unit shows that the pick-up has been handled too.
    for (int i = 0; i < 8 && !walking(walker->getSid()); ++i)
        serverEnd->receive();
    EXPECT_EQ(traced().find("ERROR"), std::string::npos) << traced();
    EXPECT_TRUE(walking(walker->getSid()));
    EXPECT_TRUE(nugget->isFree() || nugget->isDead());
    EXPECT_NE(findContained(walker->getSid(), CFF_CARGO, TYPE_NUGGET, 0), 0);

    // The slot is emptied before the client is released, so it is not left pointing at a freed
    // link.
    setTransceiver(GAME_SERVER_ID, nullptr);
    releaseTransceiver(client);
    releaseTransceiver(serverEnd);
    resetTransceiversForTest();
}

TEST_F(CarrierOrdersTest, CastingPaysThenPausesTheUnit)
{
    island(20, 20, 5, 5, 0);
    defineType(TYPE_BOMB_HEAL, gBOMB, 1, 1).cost = 300;
    Carrier* walker = makeCarrier(TYPE_WIND_WALKER, 22, 22, 1);
    int w = walker->getSid();
    int spell = addContent(w, TYPE_BOMB_HEAL, 0, CFF_CAST, 0, 0);
    struct Case {
        const char* what;
        int fort;
        float money, after;
        bool paused;
    } cases[] = {
        {"a battle, too little Vorm Power", 0, 299, 299, false},
        {"a battle, enough", 0, 1000, 700, true},
        {"the fort: unlimited", 1, 194162, 194162, true},
    };
    // The same spell serves all three rows. With a cost of 300, 299 is too little and changes
    // nothing, while 1000 leaves 700; in the fort the sum is untouched. The last row must pause
    // the unit, since the check after the loop relies on it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A pause left by the previous row would otherwise make the fort row pass without a cast.
        clearDropTimers(w);
        inFortMode = c.fort;
        inBattleMode = !c.fort;
        myTemplateSlot = 1;
        setMoney(1, c.money);
        walker->unloadContent(spell);
        EXPECT_EQ(getMoney(1), c.after);
        EXPECT_EQ(unitHasDropTimer(w), c.paused);
    }
    // While paused the unit takes no move orders.
    order(w, 24, 22);
    EXPECT_FALSE(walking(w));
}

TEST_F(CarrierOrdersTest, TheDropPauseLastsOnePeriodAndHoldsOffOrders)
{
    island(20, 20, 10, 5, 0);
    Carrier* walker = makeCarrier(TYPE_WIND_WALKER, 22, 22, 1);
    int w = walker->getSid();
    startDropTimer(w, 1.0f);
    EXPECT_TRUE(unitHasDropTimer(w));
    order(w, 26, 22);
    EXPECT_FALSE(walking(w));
    // Slightly longer than the one second pause, so the timer has surely run out before the order
    // is repeated.
    runFor(1.2);
    EXPECT_FALSE(unitHasDropTimer(w));
    order(w, 26, 22);
    EXPECT_TRUE(walking(w));
    startDropTimer(w, 5.0f);
    // No time passes after the five second pause starts, so its end can come only from this call
    // and not from expiry.
    clearDropTimers(w);
    EXPECT_FALSE(unitHasDropTimer(w));
}

}  // namespace
