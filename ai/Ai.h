// A computer player's brain: attached to one player slot of a battle, it
// reads the board each frame and plays through the same operations a
// human's commands use (construction, unit orders, Vorm Power).
#pragma once
#include <cstdint>

#include "ai/aiParams.h"
#include "core/BoardCoord.h"

enum AiGoal { GOAL_NONE = 0, GOAL_PLAYER = 1, GOAL_GEYSER = 2, GOAL_ATTACK = 3, GOAL_HOOKUP = 4 };
extern const char* const aiGoalNames[5];

constexpr float AI_NONE = -10000.0f;

// A list of sids of fixed capacity; an addition to a full list is dropped.
template <int N>
struct SidList {
    int sids[N > 0 ? N : 1] = {};
    int count = 0;
    int capacity = N;
    bool contains(int sid) const
    {
        for (int i = 0; i < count; ++i)
            if (sids[i] == sid)
                return true;
        return false;
    }
    bool add(int sid)
    {
        if (count >= capacity)
            return false;
        sids[count++] = sid;
        return true;
    }
    bool addUnique(int sid) { return !contains(sid) && add(sid); }
    bool remove(int sid)
    {
        for (int i = 0; i < count; ++i)
            if (sids[i] == sid) {
                removeAt(i);
                return true;
            }
        return false;
    }
    void removeAt(int i)
    {
        for (int k = i; k + 1 < count; ++k)
            sids[k] = sids[k + 1];
        --count;
    }
    void clear() { count = 0; }
    bool empty() const { return count == 0; }
    int operator[](int i) const { return sids[i]; }
};

struct AiRect {
    float left = AI_NONE, top = AI_NONE, right = AI_NONE, bottom = AI_NONE;
    bool isSet() const { return left != AI_NONE; }
    float width() const { return right - left; }
    float height() const { return bottom - top; }
};

struct DrySpot {
    float x, y;
    int type;
};

// Places where the brain wanted a piece but mana did not reach, and fake
// spots that draw batteries.
struct DrySpotList {
    int playerId = 0;
    int capacity = 10;
    int count = 0;
    int cursor = 0;
    DrySpot entries[10] = {};
    int add(float x, float y, int type);
    void remove(int index);
    // Tests one entry; answers the type of an entry that now has mana and
    // was removed, else 0.
    int checkNext();
};

struct AiChoice {
    float x, y;
    int target;
};

// The bridge planner's search and evaluation state (one per brain).
struct BridgePlanner {
    int state = 0;
    int draws = 0;
    int graph = 0;
    int owner = 0;
    float drawRate = 6.0f;
    int stockTarget = 4;
    int stock[8] = {};
    int stockCount = 0;
    double nextDrawTime = 0;
    int startX = 0, startY = 0, targetX = 0, targetY = 0;
    struct Candidate {
        int x, y, dir;
    } candidates[6] = {};
    int candidateCount = 0;
    int spiralX = 0, spiralY = 0, spiralDir = 0, legCounter = 0, stepsLeft = 0;
    int bestScore = 65536;
    int bestX = 0, bestY = 0, bestCanon = 0, bestRotation = 0;
    float newHeadX = AI_NONE, newHeadY = AI_NONE;
    int evalRotation = 0, evalStock = 0, evalCandidate = 0;

    // The number of stock contents; refills stock with the choosable ones.
    int countStock(int playerSquid);
    void drawIfDue(int playerSquid, bool ignoreTime = false);
    void consume(int playerSquid, int canon);
    // 1 when a plan is complete (head then holds newHead).
    int step(float& headX, float& headY, float tx, float ty);
    void begin(float sx, float sy, float tx, float ty);
    // One slice of the spiral search; 1 when it ended.
    int spiralSlice();
    // At most 8 trials; 1 when every trial is done.
    int evaluate();
    void reset() { state = 0; }
};

// One canon at one rotation decoded at origin (1, 1), with its open ends.
struct BridgeShape {
    char grid[8][8] = {};
    struct End {
        int x, y, dir;
    } ends[16] = {};
    int endCount = 0;
    bool build(int canon, int rotation);
};

struct SiteSearch {
    int type = 0;
    float bestDistance = 0;
    float bestX = AI_NONE, bestY = AI_NONE;
    float awayX = 0, awayY = 0;
    int player = 0;
    int firstColumn = 0, lastColumn = 0, lastRow = 0, row = 0;
    bool running() const { return type != 0 && row < lastRow; }
    bool finished() const { return type != 0 && row >= lastRow; }
    void run(bool timeLimited);
};

class Ai {
public:
    Ai(int playerId, const AiParams& params);
    ~Ai();
    Ai(const Ai&) = delete;
    Ai& operator=(const Ai&) = delete;

    AiParams params;
    bool initialised = false;
    bool firstScanDone = false;
    int playerId = 0;
    int enemyPlayerId = 0;
    BoardCoord homeCentre{AI_NONE, AI_NONE};
    AiRect homeRect;
    int fakeDrySpotType = 0;
    SidList<10> unitTypes;
    int maxLearnedCost = 0;
    int myVortex = 0;
    int myGraph = 254;
    int myPriest = 0, enemyPriest = 0;
    int myDais = 0;
    int enemyVortex = 0;
    int enemyGraph = 254;
    BoardCoord enemyCentre{AI_NONE, AI_NONE};
    AiRect enemyRect;
    bool allFactoriesBuilt = false;
    bool enoughUnits = false, enoughAttachments = false;
    int goal = GOAL_NONE;
    int money = 0;
    SidList<30> units;
    SidList<6> recentEmplacements;
    SidList<30> batteries;
    SidList<4> factories, factoriesToFill, factoriesToUpgrade;
    SidList<40> candidateGeysers, connectedGeysers, ineligibleGeysers, yetToConnect, givenUpGeysers;
    SidList<20> guardBlockers;
    SidList<20> hated;
    SidList<40> hatedMore;
    SidList<2> priestGetters;
    int myElement = 3;
    int factoryType = 0;
    int plannedFactoryElements[6] = {};
    int plannedFactoryCount = 0;
    int elementMarks[4] = {};
    int attackCredits = 0;
    // The bridge job.
    int destSid = 0;
    float headX = AI_NONE, headY = AI_NONE;
    int attemptCounter = 1;
    // Planned bridges in a row that the construction road refused.
    int refusedBridges = 0;
    // The placement job.
    int jobType = 0, jobRotation = 6, supplyIndex = 0;
    bool jobDone = true, scanComplete = false, noChoices = true, laid = false;
    int lastTarget = 0, concentrateTarget = 0, bestScore = 0;
    AiChoice choices[30] = {};
    int totalChoices = 0;
    bool blockersWanted = false;
    double nextMoveTime = 0, nextLayTime = 0, nextBatteryTime = 0, nextBuildingTime = 0;
    double priestWalkTime = 0, daisPause = 0, geyserRetryTime = 0, nextTickTime = 0, captureCooldownTime = 0;
    BridgePlanner planner;
    int typeCounts[256] = {};
    int maxManaLength = 2;
    DrySpotList drySpots;
    BoardCoord sendBridgeHere{AI_NONE, AI_NONE};
    int scanX = 10, scanY = 10;
    bool reporting = false;
    int unitCursor = 0;
    BoardCoord buildSite{AI_NONE, AI_NONE};
    SiteSearch search;
    // Counters of what the brain did (read by the tests and the soak).
    int laidPieces = 0, laidBridges = 0, launchedUnits = 0, unitOrders = 0;

    // Driver steps.
    bool initialise();
    void updateSituation();
    int chooseGoal() const;
    void endTick();
    void chooseEnemy();
    BoardCoord homePoint() const;

    // What the world tells the brain.
    void onPieceChanged(int sid, int added);
    void onGeyserChanged(int sid, int added);
    void onAttacked(int victimSid, int attackerSid);
    void hate(int sid);
    void makeGeyserIneligible(int geyser);
    void classifyGeyser(int geyser);

    // Placement (aiPlacement.cpp).
    void buildPieces();
    void chooseJob();
    int scanStep(int type, int rotation, int& best);
    int evaluateBattery(float x, float y);
    int evaluateGun(int type, float x, float y, int rotation, int& target);
    int evaluateBlocker(int type, float x, float y, int rotation, int& target);
    int targetValue(int sid);
    bool layPiece(int type, float x, float y, int canon, int rotation);
    void layPieceLogged(int type, float x, float y, int canon, int rotation);
    BoardCoord openSkyPoint(BoardCoord from, BoardCoord to);
    BoardCoord encirclePoint(int k) const;
    void encircle();
    int nearestDrySpotScore(float x, float y, int* index);
    void resetJob();

    // Bridges (aiBridges.cpp).
    void buildBridges();
    int bridgeTo(float x, float y);
    BoardCoord bridgeFromTo(BoardCoord start, BoardCoord target);
    void connectGeysers();
    void attack();
    void recheckConnectedGeysers();
    void resetBridgeJob();
    bool layPlannedBridge();

    // Units, priest and factories (aiUnits.cpp).
    void launchUnits();
    void manageFactories();
    void managePriest(int priestSid);
    void manageUnits();
    int chooseBuilding();
    void moveUnitTo(int unit, int targetSid, int flag);
    void moveUnitToPoint(int unit, float x, float y, int flag);
    void sendHome(int unit);
    int nearestListedGeyser(const SidList<40>& list, BoardCoord from, int graph);
    void addProduction(int factory, int type);
    void startSiteSearch(int type);

    // The log.
    void log(int channel, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void logAction(int channel, const char* format, ...) __attribute__((format(printf, 3, 4)));
    int playerSquid() const;
    bool isLocal() const;
};

// The log channels ToggleDebug switches between 29 and 99.
enum AiLogChannel { AI_LOG_BRIDGE, AI_LOG_GEYSER, AI_LOG_LAY_PIECE, AI_LOG_BUILD, AI_LOG_MOVE, AI_LOG_DRY_SPOT,
                    AI_LOG_FACTORY, AI_LOG_CHANNELS };
extern int aiLogChannels[AI_LOG_CHANNELS];
extern int aiTimingReport;
// Non-zero: the brains' time budgets never run out (0 in the game, where
// they run on the real clock). A caller that must see the same play on
// every run, a fixed-seed battle on a loaded machine, sets it.
extern int aiUnlimitedBudgets;

// The brain of a player, or null (meta map, ids below 1, no brain).
Ai* getAi(int playerId);
// The per-frame driver: every brain, before the kernel sweep.
void runAiPlayers();
bool isAiOwned(int sid);
// The ground a geyser stands on and its surface graph (NO_GRAPH without).
int groundUnderGeyser(int geyser);
int geyserGraph(int geyser);
bool isAiPlayer(int playerId);
void aiPieceChanged(int playerId, int sid, int added);
void aiGeyserChanged(int sid, int added);
void aiAttacked(int playerId, int victimSid, int attackerSid);
void addAiMoney(int playerId, double amount);
int getAiMoney(int playerId);
void aiFactoryUpgraded(int playerId, int factorySid);
// Reports a failed brain check through the assertion handler; the brain
// carries on.
void aiCheck(bool ok, const char* text);
// The commands of the brains (MakeAi, AiParamSet, BrainCrankMoney,
// ToggleReporting, ToggleDebug).
void commandMakeAi(int player);
void commandAiParamSet(intptr_t param2);
void commandBrainCrankMoney();
void commandToggleReporting(int player);
void commandToggleDebug(int channel);
// Every input event is shown to the brains' debug hook.
void aiDebugHook(uint32_t event, intptr_t param2);
// Adds the brain's debug lines and submenus to the context menu being built.
void showAiDebugMenu(int playerId);
