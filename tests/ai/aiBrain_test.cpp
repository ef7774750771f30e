// The brain's bookkeeping against the numbers of its rules: creation from
// the technology, the goal table, the money at the end of a frame, the
// bridge stock and the spiral search, the target values and dry spots.
#include <algorithm>
#include <vector>

#include "aiBoardFixture.h"

#include "display/colorTables.h"
#include "world/CanonDecoder.h"

using AiBrainTest = AiBoardTest;

TEST_F(AiBrainTest, DefaultTechnologyPlansUnitsFactoriesAndElement)
{
    buildBoard(2, 0);
    Ai* ai = createAi(2, AiParams());
    ASSERT_NE(ai, nullptr);
    ASSERT_EQ(ai->unitTypes.count, 2);
    EXPECT_EQ(ai->unitTypes[0], TYPE_SUN_WALKER);
    EXPECT_EQ(ai->unitTypes[1], TYPE_SUN_BALLOON);
    ASSERT_EQ(ai->plannedFactoryCount, 2);
    EXPECT_EQ(ai->plannedFactoryElements[0], THEME_WIND);  // reached by windBattery
    EXPECT_EQ(ai->plannedFactoryElements[1], THEME_SUN);   // reached by sunCannon
    EXPECT_EQ(ai->myElement, THEME_WIND);
    int expensive = typeOf(TYPE_WIND_FACTORY).cost > typeOf(TYPE_SUN_FACTORY).cost ? TYPE_WIND_FACTORY : TYPE_SUN_FACTORY;
    EXPECT_EQ(ai->factoryType, expensive);
    for (int e = 0; e < 4; ++e)
        EXPECT_EQ(ai->elementMarks[e], 0) << e;
    EXPECT_TRUE(getPlayer(2)->flags & PF_IS_AI);
    EXPECT_EQ(createAi(2, AiParams()), ai);  // a second creation changes nothing
}

TEST_F(AiBrainTest, AnElementWithOnlyOneBatteryGetsTheSunFactoryOrNone)
{
    buildBoard(3, 0);
    AiParams p;
    snprintf(p.tech, sizeof p.tech, "sunWalker;windBattery;rainBattery;thunderBattery;sunCannon");
    Ai* ai = createAi(3, p);
    ASSERT_NE(ai, nullptr);
    // Wind, rain and thunder each have one battery alone: the first becomes
    // the sun factory, the others are dropped; sunCannon plans the sun.
    ASSERT_EQ(ai->plannedFactoryCount, 2);
    EXPECT_EQ(ai->plannedFactoryElements[0], THEME_SUN);
    EXPECT_EQ(ai->plannedFactoryElements[1], THEME_SUN);
    EXPECT_EQ(ai->elementMarks[THEME_WIND], 2);
    EXPECT_EQ(ai->elementMarks[THEME_RAIN], 1);
    EXPECT_EQ(ai->elementMarks[THEME_THUNDER], 1);
    EXPECT_EQ(ai->elementMarks[THEME_SUN], 0);
}

TEST_F(AiBrainTest, NoTempleGivesNoBrain)
{
    buildBoard(2, 0);
    AiParams p;
    p.noTemple = 1;
    EXPECT_EQ(createAi(2, p), nullptr);
    EXPECT_EQ(getAi(2), nullptr);
}

// The colour of the settings is the player's colour slot (1..8, 0 keeps
// the slot); a second creation changes the colour and nothing else.
TEST_F(AiBrainTest, TheSettingsColourBecomesThePlayersColourSlot)
{
    buildBoard(3, 0);
    resetPlayerColourSlots();
    AiParams p;
    p.color = 5;  // purple
    Ai* ai = createAi(2, p);
    ASSERT_NE(ai, nullptr);
    EXPECT_EQ(playerColourSlots[2], 5);
    EXPECT_EQ(playerColourSlots[3], 3) << "the other players keep theirs";
    p.color = 7;
    EXPECT_EQ(createAi(2, p), ai);
    EXPECT_EQ(playerColourSlots[2], 7);
    p.color = 0;
    ASSERT_NE(createAi(3, p), nullptr);
    EXPECT_EQ(playerColourSlots[3], 3);
    resetPlayerColourSlots();
}

TEST_F(AiBrainTest, MakeAiWithPlayerZeroTwiceMakesOneCompanion)
{
    buildBoard(2, 0);
    commandMakeAi(0);
    commandMakeAi(0);
    EXPECT_NE(getAi(2), nullptr);
    int brains = 0;
    for (int p = 1; p < END_REAL_PLAYERS; ++p)
        brains += getAi(p) != nullptr;
    EXPECT_EQ(brains, 1);
    // Outside battle mode the command does nothing.
    destroyAllAi();
    inBattleMode = 0;
    commandMakeAi(3);
    EXPECT_EQ(getAi(3), nullptr);
}

TEST_F(AiBrainTest, ParameterCommandsAndTheDebugChannel)
{
    buildBoard(2, 0);
    Ai* ai = createAi(2, AiParams());
    commandAiParamSet(2 | (0 << 4) | (1 << 16));
    EXPECT_FLOAT_EQ(ai->params.bridgeDrawRate, 1.0f);
    EXPECT_FLOAT_EQ(ai->planner.drawRate, 1.0f);
    commandAiParamSet(2 | (1 << 4) | (4 << 16));
    EXPECT_FLOAT_EQ(ai->params.timeBetweenMoves, 4.0f);
    commandAiParamSet(2 | (2 << 4) | (9 << 16));
    EXPECT_EQ(ai->params.geyserAttachments, 9);
    commandAiParamSet(2 | (3 << 4) | (10 << 16));
    EXPECT_EQ(ai->params.collectors, 10);
    commandAiParamSet(2 | (4 << 4) | (30 << 16));
    EXPECT_EQ(ai->params.moneyRechargeRate, 30);
    commandAiParamSet(0 | (3 << 4) | (1 << 16));  // player 0: nothing
    EXPECT_EQ(ai->params.collectors, 10);
    commandBrainCrankMoney();
    EXPECT_EQ(ai->money, 30000);
    // ToggleDebug takes a channel number; anything else is ignored.
    int before = aiLogChannels[AI_LOG_BRIDGE];
    commandToggleDebug(AI_LOG_BRIDGE);
    EXPECT_NE(aiLogChannels[AI_LOG_BRIDGE], before);
    commandToggleDebug(AI_LOG_BRIDGE);
    EXPECT_EQ(aiLogChannels[AI_LOG_BRIDGE], before);
    commandToggleDebug(-1);
    commandToggleDebug(1 << 20);
    commandToggleReporting(2);
    EXPECT_TRUE(ai->reporting);
    commandToggleReporting(2);
}

TEST_F(AiBrainTest, GoalTable)
{
    buildBoard(2, 0);
    Ai* ai = createAi(2, AiParams());
    ai->maxLearnedCost = 1000;
    struct Case {
        bool attached;
        int money;
        bool enemyElsewhere;
        bool hookup;
        int abilitiesOff;
        int goal;
    } cases[] = {
        {true, 2201, true, false, 0, GOAL_PLAYER},
        {true, 2201, false, false, 0, GOAL_ATTACK},
        {true, 2200, true, false, 0, GOAL_GEYSER},  // not rich: 1000 + 1200 < money fails
        {false, 9000, true, false, 0, GOAL_GEYSER},
        {false, 9000, true, true, 1 << COLLECT_VORM_POWER, GOAL_HOOKUP},
        {true, 2000, true, true, 0, GOAL_HOOKUP},
        {true, 2201, true, false, 1 << ATTACH_TO_ENEMY_ISLAND, GOAL_ATTACK},
        {true, 2000, false, false, 1 << COLLECT_VORM_POWER, GOAL_ATTACK},
    };
    for (const Case& c : cases) {
        ai->enoughAttachments = c.attached;
        ai->money = c.money;
        ai->myGraph = 3;
        ai->enemyGraph = c.enemyElsewhere ? 4 : 3;
        ai->sendBridgeHere = c.hookup ? BoardCoord{100, 100} : BoardCoord{AI_NONE, AI_NONE};
        ai->params.abilities = 0xFFFF & ~c.abilitiesOff;
        EXPECT_EQ(ai->chooseGoal(), c.goal) << c.attached << " " << c.money << " " << c.hookup;
    }
}

TEST_F(AiBrainTest, EndOfFrameMoneyFloorsAndRecharge)
{
    buildBoard(2, 0);
    Ai* ai = createAi(2, AiParams());
    ai->enemyPlayerId = 1;
    ai->maxLearnedCost = 500;
    ai->money = 100;
    ai->params.moneyRechargeRate = 8;
    ai->nextTickTime = 0;
    ai->endTick();
    EXPECT_EQ(ai->money, 108);  // poor: the recharge once a second
    EXPECT_EQ(getMoney(2), 108.0f);
    ai->endTick();
    EXPECT_EQ(ai->money, 108);  // not again within the second
    addAiMoney(2, -8.7);
    EXPECT_EQ(ai->money, 100);  // whole amounts
    EXPECT_EQ(getAiMoney(2), 100);
    EXPECT_EQ(getAiMoney(1), 0);
}

TEST_F(AiBrainTest, BridgeDrawsOneFiveAndNineAreCanonZero)
{
    buildBoard(2, 0);
    int v = giveVortex(2);
    ASSERT_NE(v, 0);
    Ai* ai = createAi(2, AiParams());
    int ps = ai->playerSquid();
    BridgePlanner& bp = ai->planner;
    bp.owner = 2;
    bp.stockTarget = 8;
    bp.drawRate = 0;
    destroyContentsWithFlags(ps, 0x40);
    bp.draws = 0;
    std::vector<int> canons;
    for (int draw = 0; draw < 9; ++draw) {
        if (bp.countStock(ps) >= 8) {
            // make room: take the newest out
            bp.consume(ps, bp.stock[bp.stockCount - 1]);
        }
        int before = bp.countStock(ps);
        std::vector<int> held;
        for (int n = 0;; ++n) {
            int c = findContained(ps, 0x40, TYPE_BRIDGE, n);
            if (!c)
                break;
            held.push_back(c);
        }
        bp.drawIfDue(ps, true);
        ASSERT_EQ(bp.countStock(ps), before + 1);
        // The drawn bridge is the content that was not there before (the
        // list's order is not the order of drawing).
        int newest = -1;
        for (int n = 0;; ++n) {
            int c = findContained(ps, 0x40, TYPE_BRIDGE, n);
            if (!c)
                break;
            if (std::find(held.begin(), held.end(), c) == held.end())
                newest = contentFormAt(c)->getValue();
        }
        canons.push_back(newest);
    }
    EXPECT_EQ(bp.draws, 9);
    EXPECT_EQ(canons[0], 0);
    EXPECT_EQ(canons[4], 0);
    EXPECT_EQ(canons[8], 0);
}

TEST_F(AiBrainTest, SpiralLegsGrowOneOneTwoTwo)
{
    BridgePlanner bp;
    bp.graph = 200;  // a graph nothing has: the search finds no candidate
    bp.owner = 2;
    bp.begin(128, 128, 140, 140);
    std::vector<int> legs;
    while (bp.state == 2 && !bp.spiralSlice()) {
    }
    // Walk the same rule by hand: legs 1, 1, 2, 2, 3, 3, ... up to leg 23.
    int x = 128, y = 128, dir = 0, leg = 2, left = 1;
    const int DX[8] = {0, 1, 1, 1, 0, -1, -1, -1}, DY[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
    while (leg <= 23) {
        x += DX[dir] * left;
        y += DY[dir] * left;
        legs.push_back(left);
        dir = (dir + 2) % 8;
        ++leg;
        left = leg / 2;
    }
    EXPECT_EQ(legs[0], 1);
    EXPECT_EQ(legs[1], 1);
    EXPECT_EQ(legs[2], 2);
    EXPECT_EQ(legs[3], 2);
    EXPECT_EQ(legs[4], 3);
    EXPECT_EQ(bp.legCounter, 24);
    EXPECT_EQ(bp.spiralX, x);
    EXPECT_EQ(bp.spiralY, y);
    EXPECT_EQ(bp.candidateCount, 0);
}

TEST_F(AiBrainTest, DrySpotsAndTheirScore)
{
    buildBoard(2, 0);
    Ai* ai = createAi(2, AiParams());
    DrySpotList& d = ai->drySpots;
    EXPECT_EQ(d.add(50, 50, TYPE_SUN_ARCHER), 1);
    EXPECT_EQ(d.add(50, 50, TYPE_SUN_CANNON), 0);  // the same place
    for (int i = 1; i < 10; ++i)
        EXPECT_EQ(d.add(60 + i, 50, TYPE_SUN_ARCHER), 1);
    EXPECT_EQ(d.add(90, 90, TYPE_SUN_ARCHER), 0);  // full at 10
    int index = -1;
    // The nearest at a non-zero Manhattan distance: (50, 50) itself does not count.
    EXPECT_EQ(ai->nearestDrySpotScore(50, 50, &index), 1000 - 11);
    EXPECT_EQ(index, 1);
    d.remove(0);
    EXPECT_EQ(d.count, 9);
    EXPECT_EQ(d.entries[0].x, 61.0f);
}

TEST_F(AiBrainTest, AnAllysNearerTempleKeepsAGeyserFromTheCandidates)
{
    buildBoard(3, 0);
    int v2 = giveVortex(2);
    int v3 = giveVortex(3);
    ASSERT_TRUE(v2 && v3);
    // Geysers in the sky round each of the two homes: some lie nearer the
    // ally's temple, some nearer the brain's own.
    SeededRandom rng;
    rng.seed = 4077;
    for (int p = 2; p <= 3; ++p) {
        BoardRect home = islandList.rect(getPlayer(p)->startIsland), round;
        round.set(std::max(home.x0 - 20, 8.0f), std::max(home.y0 - 20, 8.0f), std::min(home.x1 + 20, 248.0f),
                  std::min(home.y1 + 20, 248.0f));
        placeGeysersIn(3, rng, round, false, false, true);
    }
    rebuildGraphs(false);
    // The brain's creation sets its player's alliances from its settings:
    // the alliance is made after it, as a later alliance request would.
    Ai* ai = createAi(2, AiParams());
    allianceMatrix[2][3] = allianceMatrix[3][2] = 1;
    ai->enemyPlayerId = 1;
    int kept = 0, left = 0;
    for (int sid = 1; sid < numSquids; ++sid) {
        Squid* s = squidAt(sid);
        if (s->isFree() || s->isForm() || !(s->getGenus() & gGEYSER))
            continue;
        ai->myVortex = v2;
        ai->onGeyserChanged(sid, 1);
        Squid* a = squidAt(v2);
        Squid* b = squidAt(v3);
        float mine = (a->x - s->x) * (a->x - s->x) + (a->y - s->y) * (a->y - s->y);
        float ally = (b->x - s->x) * (b->x - s->x) + (b->y - s->y) * (b->y - s->y);
        EXPECT_EQ(ai->candidateGeysers.contains(sid), !(ally < mine)) << sid;
        (ally < mine ? kept : left) += 1;
    }
    allianceMatrix[2][3] = allianceMatrix[3][2] = 0;
    EXPECT_GT(kept, 0) << "no geyser lies nearer the ally's temple";
    EXPECT_GT(left, 0) << "no geyser lies nearer the brain's own temple";
}
