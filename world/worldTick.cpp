/*
 * Runs per-frame world steps: the bridge sweep, the decaying vortex wobble and the test for the
 * end of a networked battle. The end test combines two questions, whether a single side is left
 * and whether a draw is agreed, and both answer no unless a battle is running over an open game
 * server link. Once decided, it records the outcome and posts the command to leave.
 */
#include "world/worldTick.h"

#include <cmath>

#include "core/Player.h"
#include "core/playerMessages.h"
#include "gumps/Gump.h"
#include "net/localFiles.h"
#include "net/loginStatus.h"
#include "net/state.h"
#include "net/zacket/transceiver.h"
#include "net/zacket/ztrans.h"
#include "screens/commandTable.h"
#include "shell/FullTime.h"
#include "shell/InputQueue.h"
#include "shell/trace.h"
#include "world/bridge.h"
#include "world/dais.h"
#include "world/priest.h"
#include "shell/random.h"


int8_t battleEndDelay = 0;
float vortexWobble[2];
float vortexWobbleAngle = 0;

void updateBridges() { bridgeSweep(); }

void wobbleVortices()
{
    vortexWobble[0] *= 0.9f;
    vortexWobble[1] *= 0.9f;
    // One frame in ten the wobble gets a push.
    if (randomInt(100) < 10) {
        vortexWobble[0] += randomFloat(-0.06f, 0.06f);
        // Decay scales both components equally and so keeps their direction; only a push calls for
        // a new angle.
        vortexWobbleAngle = std::atan2(vortexWobble[1], vortexWobble[0]);
    }
}

namespace {

bool entryConditions()
{
    if (!inBattleMode || inSingle || battleOver)
        return false;
    Transceiver* link = getTransceiver(GAME_SERVER_ID);
    return link && link->isOpen();
}

bool hasSubscriber(int p)
{
    Player* pl = getPlayer(p);
    return pl && pl->subId != INVALID_SUBSCRIBER_ID;
}

}  // namespace

int isOneSideLeft()
{
    if (!entryConditions())
        return 0;
    // Subscribers are counted even when out, so a battle with one subscriber is never decided
    // here. Survivors are compared with the first one found, not with each other: with 2, 3 and 5
    // left, 3 and 5 must each be allied with 2 in both directions. No survivors at all also counts
    // as decided.
    int counted = 0, survivor = 0;
    bool rival = false;
    for (int p = 1; p <= 8; ++p) {
        if (hasSubscriber(p))
            ++counted;
        if (isPlayerOut(p))
            continue;
        if (!survivor)
            survivor = p;
        else if (!(allianceMatrix[p][survivor] && allianceMatrix[survivor][p]))
            rival = true;
    }
    return counted > 1 && (!survivor || !rival);
}

int isDrawAgreed(int strict)
{
    if (!entryConditions())
        return 0;
    if (isLoginStatusTimerRunning())
        return 0;
    int counted = 0;
    bool all = true, any = false;
    for (int p = 1; p <= 8; ++p) {
        Player* pl = getPlayer(p);
        if (!pl || pl->subId == INVALID_SUBSCRIBER_ID || !(pl->flags & PF_LOGGED_IN))
            continue;
        ++counted;
        if (isPlayerOut(p))
            continue;
        if (pl->flags & PF_DRAW_OFFERED)
            any = true;
        else
            all = false;
    }
    // With strict 0 the boss needs only that no logged-in player still in play lacks an offer.
    if (boss && strict == 0 && all)
        return 1;
    if (!(any && all && counted > 0))
        return 0;
    // With strict 1 the boss agrees only once it is down to one logged-in player, while other
    // machines agree with two or more.
    if (boss && strict == 1)
        return counted == 1;
    return counted > 1;
}

int isBattleDecided() { return isOneSideLeft() || isDrawAgreed(1); }

void checkBattleEnd()
{
    // The temple and altar sids of every player must match their copies.
    checkPlayerSids();
    if (!entryConditions())
        return;
    if (curState.state != S_BATT_RUNNING)
        return;
    if (earlyCaptureTimer != 0 && frameRealTime >= earlyCaptureTimer)
        earlyCaptureTimer = 0;
    // Five eligible calls raise the delay from 0 to 5; the sixth is the first to test for an end.
    if (battleEndDelay <= 4) {
        ++battleEndDelay;
        return;
    }
    bool oneSide = isOneSideLeft();
    bool decided;
    if (oneSide) {
        if (holdsServerRole()) {
            // The server stays until the others have gone.
            int loggedIn = 0;
            for (int p = 1; p <= 8; ++p) {
                Player* pl = getPlayer(p);
                if (pl && pl->subId != INVALID_SUBSCRIBER_ID && (pl->flags & PF_LOGGED_IN))
                    ++loggedIn;
            }
            decided = loggedIn < 2;
        } else {
            decided = true;
        }
    } else {
        decided = isDrawAgreed(1);
    }
    if (decided) {
        // Leaves before anything is changed, so the decision is simply made again on a later frame
        // once the modal gump has closed.
        if (Gump::modalTop)
            return;
        // Must precede the outcome below: without offers isDrawAgreed(1) is false, so a surviving
        // side gets 1 (victory) rather than 5.
        if (oneSide)
            for (int p = 1; p <= 8; ++p)
                if (Player* pl = getPlayer(p))
                    pl->flags &= ~PF_DRAW_OFFERED;
        deleteStateFile();
        battleEndDelay = 0;
        battleOutcome = isPlayerOut(myPlayerId()) ? 2 : isDrawAgreed(1) ? 5 : 1;
        if (squidServices.postCommand)
            squidServices.postCommand(Cmd::LeaveBattle, 1, 1);
        else
            postCommand(Cmd::LeaveBattle, 1, 1);
        return;
    }
    // Uses the looser strict 0 test, so offers that are complete on the boss outlive the deadline
    // while it waits for the others to leave.
    if (drawDeadline != 0 && frameGameTime > drawDeadline && !isDrawAgreed(0)) {
        drawDeadline = 0;
        if (!boss) {
            assertFailed("boss", "dais.cpp", __LINE__);
            return;
        }
        withdrawDrawOffers();
    }
}

void checkDais() { checkBattleEnd(); }
