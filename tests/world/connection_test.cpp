// Connector rules between neighbouring pieces.
#include "world/connection.h"

#include "groundFixture.h"
#include "world/worldServices.h"

namespace {

class ConnectorTest : public GroundTest {
protected:
    void SetUp() override
    {
        GroundTest::SetUp();
        giveLetterFrames(defineType(TYPE_SUN_CANNON, gEMPLACEMENT, 1, 1));
        giveLetterFrames(defineType(TYPE_BOMB_HEAL, gBOMB, 1, 1));
        giveLetterFrames(defineType(TYPE_WIND_VORTEX, gVORTEX, 1, 1));
        // a frame whose letters lie outside 'A'..'P'
        VeltType& odd = defineType(TYPE_FLAG, 0, 1, 1);
        delete[] odd.frames;
        odd.frames = new FrameDescriptor[1]{{'Z', 'Z', 0, 0}};
    }
};

TEST_F(ConnectorTest, LettersSidesAndGenusRules)
{
    constexpr int ISLE = TYPE_ISLE, BRIDGE = TYPE_BRIDGE, GUN = TYPE_SUN_CANNON, BOMB = TYPE_BOMB_HEAL,
                  VORTEX = TYPE_WIND_VORTEX;
    struct Case {
        int typeA;
        char seqA, orA;
        int typeB;
        char seqB, orB;
        int direction;
        bool expected;
    } cases[] = {
        // axis steps read the sequence letters: A's side of the direction, B's opposite side
        {ISLE, 'K', 'P', ISLE, 'K', 'P', 2, true},   // east-west both ways
        {ISLE, 'K', 'P', ISLE, 'K', 'P', 6, true},
        {ISLE, 'K', 'P', ISLE, 'J', 'P', 2, false},  // B has no west side
        {ISLE, 'J', 'P', ISLE, 'K', 'P', 2, false},  // A has no east side
        {ISLE, 'J', 'P', ISLE, 'J', 'P', 0, true},
        {ISLE, 'L', 'P', ISLE, 'N', 'P', 4, true},   // south into north
        {ISLE, 'L', 'P', ISLE, 'N', 'P', 0, false},
        {ISLE, 'P', 'P', ISLE, 'A', 'P', 2, false},  // P has no sides
        {ISLE, 'A', 'P', ISLE, 'A', 'P', 7, false},  // the default orientation blocks diagonals
        {ISLE, 'A', 'A', ISLE, 'A', 'P', 3, false},
        {ISLE, 'A', 'A', ISLE, 'A', 'A', 3, true},
        // diagonals read the orientation letters: north-east tests A east, B west
        {ISLE, 'P', 'O', ISLE, 'P', 'M', 1, true},
        {ISLE, 'P', 'N', ISLE, 'P', 'L', 1, false},
        {ISLE, 'P', 'L', ISLE, 'P', 'H', 3, true},   // south-east: A south, B north-west's north
        {ISLE, 'P', 'N', ISLE, 'P', 'L', 7, true},   // north-west: A north, B south-east's south
        // guns never connect by themselves
        {GUN, 'A', 'A', ISLE, 'A', 'A', 2, false},
        {ISLE, 'A', 'A', GUN, 'A', 'A', 2, false},
        // a bridge or a bomb reaches into islands, vortices, factories and guns
        {BRIDGE, 'K', 'P', GUN, 'P', 'P', 2, true},
        {GUN, 'P', 'P', BRIDGE, 'K', 'P', 6, true},
        {BRIDGE, 'J', 'P', GUN, 'P', 'P', 2, false},  // the bridge's own letter decides its side
        {BRIDGE, 'K', 'P', ISLE, 'P', 'P', 2, true},
        {ISLE, 'P', 'P', BRIDGE, 'K', 'P', 6, true},
        {BOMB, 'O', 'P', VORTEX, 'P', 'P', 2, true},
        {BRIDGE, 'K', 'P', BRIDGE, 'P', 'P', 2, false},  // bridge to bridge: letters only
        {BRIDGE, 'K', 'P', BRIDGE, 'M', 'P', 2, true},
    };
    for (const Case& c : cases) {
        int fa = frameOf(c.seqA, 'P'), fb = frameOf(c.seqB, 'P');
        // orientation letters live in frames of their own for the diagonal cases
        if (c.direction & 1) {
            VeltType& ta = *getType(c.typeA);
            VeltType& tb = *getType(c.typeB);
            fa = 0;
            fb = 1;
            ta.frames[fa].orientation = c.orA;
            tb.frames[fb].orientation = c.orB;
        }
        EXPECT_EQ(connectorsMatch(c.typeA, fa, c.typeB, fb, c.direction), c.expected)
            << c.typeA << " " << c.seqA << c.orA << " to " << c.typeB << " " << c.seqB << c.orB << " dir "
            << c.direction;
        if (c.direction & 1) {
            giveLetterFrames(*getType(c.typeA));
            giveLetterFrames(*getType(c.typeB));
        }
    }
    // letters outside 'A'..'P', frames and directions out of range: no openings
    EXPECT_FALSE(connectorsMatch(TYPE_FLAG, 0, ISLE, frameOf('A'), 2));
    EXPECT_FALSE(connectorsMatch(ISLE, 99, ISLE, frameOf('A'), 2));
    EXPECT_FALSE(connectorsMatch(ISLE, frameOf('A'), ISLE, frameOf('A'), 8));
    EXPECT_FALSE(connectorsMatch(ISLE, frameOf('A'), ISLE, frameOf('A'), -1));
}

TEST_F(ConnectorTest, SquidsOnNeighbouringCells)
{
    int gun = put(TYPE_SUN_CANNON, 20, 20, 'A');
    int isle = put(TYPE_ISLE, 21, 20, 'A');
    int bridge = put(TYPE_BRIDGE, 19, 20, 'K');
    EXPECT_FALSE(canConnect(0, isle, 2));
    EXPECT_FALSE(canConnect(isle, 0, 2));
    EXPECT_TRUE(canConnect(gun, gun, 2));  // one piece over both cells, even a gun
    EXPECT_FALSE(canConnect(gun, isle, 2));
    EXPECT_FALSE(canConnect(isle, gun, 6));
    EXPECT_TRUE(canConnect(bridge, gun, 2));
    EXPECT_TRUE(canConnect(gun, bridge, 6));
    // the path finder's and the finder's names give the same answers
    EXPECT_EQ(cellsConnect(bridge, gun, 2), 1);
    EXPECT_EQ(cellsConnect(0, gun, 2), 0);
    EXPECT_EQ(connectorsJoin(TYPE_BRIDGE, frameOf('K'), TYPE_SUN_CANNON, 0, 2), 1);
    EXPECT_TRUE(reports().empty());
    EXPECT_FALSE(canConnect(isle, 31999 + 100, 2));
    EXPECT_TRUE(reported("sidB"));
}

}  // namespace
