// View centring: on a written spot, on a squid, on the local player's home,
// and on the game server's word.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Player.h"
#include "game/zacketHandlers.h"
#include "net/ClientBoard.h"
#include "net/zacket/zacket.h"
#include "net/zacket/ztrans.h"
#include "shell/byteorder.h"
#include "tests/display/rendererFixture.h"

// These tests call the view-centring functions and read back where the scroll target landed. The
// fixture seats the local player as player 2 in battle mode and sets both scroll targets to -1, so
// a call that declines to centre is recognised by the -1 still being there. A successful call is
// checked by turning the scroll corner back into a centre point and comparing it with board
// coordinates scaled to pixels.
class ClientBoardViewTest : public RendererTest {
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        if (!players)
            createPlayers();
        setMyPlayerId(2, 2);
        inBattleMode = 1;
        r->targetScrollX = r->targetScrollY = -1;
    }
    void TearDown() override
    {
        inBattleMode = 0;
        allocZacketTables();
        RendererTest::TearDown();
    }
    // The board point the view is asked to centre on.
    std::pair<int, int> target() const
    {
        // The scroll target is the view's top left corner, so adding half the screen gives back
        // the point that was centred.
        return {r->targetScrollX + r->screenW / 2, r->targetScrollY + r->screenH / 2};
    }
    // A board cell is 16 pixels wide and 11 high, and the product is truncated: (7.5, 9) becomes
    // (120, 99).
    static std::pair<int, int> pixelsOf(float x, float y) { return {(int)(x * 16.0f), (int)(y * 11.0f)}; }
};

TEST_F(ClientBoardViewTest, WrittenSpotsAreReadOrIgnored)
{
    struct Case {
        const char* text;
        bool read;
        float x, y;
    } cases[] = {
        {"(12x34)", true, 12, 34}, {"12x34", true, 12, 34},   {"(100x5)", true, 100, 5},
        {"(7.5x9)", true, 7.5f, 9}, {"12,34", false, 0, 0},   {"(x34)", false, 0, 0},
        {"(12x)", false, 0, 0},     {"", false, 0, 0},        {"(nanxinf)", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Reset for each text, otherwise a rejected one would still show the target left by the
        // spot before it.
        r->targetScrollX = r->targetScrollY = -1;
        centerViewOnText(c.text);
        if (c.read)
            EXPECT_EQ(target(), pixelsOf(c.x, c.y));
        else
            EXPECT_EQ(r->targetScrollX, -1);
    }
}

TEST_F(ClientBoardViewTest, SquidsAndHomeAreCentredByTheirFootprint)
{
    MainSquid* piece = make(TYPE_SUN_FACTORY, 40, 30);
    ASSERT_TRUE(piece);
    BoardCoord c = piece->getTopLeft();
    centerViewOnSquid(piece->getSid());
    EXPECT_EQ(target(), pixelsOf(c.x, c.y));

    // Free and dead squids are not looked at.
    r->targetScrollX = -1;
    centerViewOnSquid(5000);
    EXPECT_EQ(r->targetScrollX, -1);

    // Home: the middle of the board without a priest of mine, else my priest.
    centerViewOnHome();
    EXPECT_EQ(target(), pixelsOf(128, 128));
    MainSquid* priest = make(TYPE_PRIEST, 60, 70);
    ASSERT_TRUE(priest && (priest->getGenus() & gPRIEST));
    // Ownership alone must decide: the same priest is ignored while it belongs to player 3 and
    // found once it belongs to player 2.
    priest->playerId = 3;
    centerViewOnHome();
    EXPECT_EQ(target(), pixelsOf(128, 128)) << "another player's priest";
    priest->playerId = 2;
    centerViewOnHome();
    BoardCoord p = priest->getTopLeft();
    EXPECT_EQ(target(), pixelsOf(p.x, p.y));
}

TEST_F(ClientBoardViewTest, TheGameServerCentresTheView)
{
    allocZacketTables();
    registerZacketTypes();
    registerClientBoardHandlers();
    // With both flags cleared this process takes the client's part, the side that obeys this
    // zacket.
    server = boss = 0;
    std::vector<uint8_t> z(CENTER_VIEW_LENGTH, 0);
    Zacket::initHeader(ZCenterView, CENTER_VIEW_LENGTH, 1, 0, z.data());
    // The column is written at byte 4 and the row at byte 8, as whole cells.
    put32(&z[4], 50);
    put32(&z[8], 60);
    // The bytes are the same in both calls; what differs is the link they are said to come from.
    zacketHandler(ZCenterView)(ROOT_SERVER_ID, z.data(), z.size());
    EXPECT_EQ(r->targetScrollX, -1) << "only the game server's link";
    zacketHandler(ZCenterView)(GAME_SERVER_ID, z.data(), z.size());
    EXPECT_EQ(target(), pixelsOf(50, 60));
}
