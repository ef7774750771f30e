/*
 * Runs the wait between login and battle start, then watches the links by heartbeat while the
 * battle runs, and keeps the local player's game counters. loginStatusWindow(1) sets
 * loginStatusDeadline; calls with 0 redraw the window or, once loginPhaseComplete is set, finish
 * the phase. That flag comes from forceBattleStart, which also broadcasts the start mask, or from
 * markLoginPhaseComplete. handleHeartbeat stamps one record for each link id, and battleTimers
 * compares the stamps with the clock to raise notices or, on a client, to begin a rejoin.
 */
#include "net/loginStatus.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/Player.h"
#include "core/playerMessages.h"
#include "core/template.h"
#include "gumps/Gump.h"
#include "net/ClientBoard.h"
#include "net/localFiles.h"
#include "net/state.h"
#include "net/zacket/zacket.h"
#include "net/zacket/ztrans.h"
#include "screens/ui.h"
#include "shell/ConfigInterface.h"
#include "shell/FullTime.h"
#include "shell/options.h"
#include "shell/trace.h"
#include "shell/xlat.h"
#include "world/nugget.h"
#include "world/priest.h"
#include "world/worldTick.h"

namespace {

// The flag received tells a link that has sent nothing from one stamped at second 0; the silence
// checks skip records without it.
struct HeartbeatRecord {
    bool received = false;
    int seconds = 0;  // real time, whole seconds
    int frame = 0;
};

HeartbeatRecord heartbeats[HEARTBEAT_RECORDS];
// Real time of the next heartbeat to send; 0 makes battleTimers send at its first call in a
// running battle.
double nextHeartbeat = 0;
// Kept from the start call so that the time already waited can be worked out as this value less
// the seconds left.
int loginTimeoutSeconds = 0;
int loginPhaseComplete = 0;
int statusWindowSerial = 0;
// Text and numbers last put in the window. showStatusWindow compares against it, so the box is not
// rebuilt on every frame.
std::string shownStatus;

// The server's notice for one player, the client's for its server.
constexpr int SERVER_SILENT_SECONDS = 15;
constexpr int CLIENT_NOTICE_SECONDS = 8;
// On an open link both limits must be passed before a client rejoins. A machine that stood still
// for half a minute but ran few frames therefore does not rejoin on the clock alone.
constexpr int CLIENT_REJOIN_SECONDS = 20;
constexpr int CLIENT_REJOIN_FRAMES = 21;
constexpr int START_OFFER_AFTER_SECONDS = 10;

int nowSeconds() { return (int)std::floor(FullTime::realTime()); }

bool hasSubscriber(const Player& p) { return p.subId != 0 && p.subId != -1; }

// nextState is tested as well, so a rejoin that is set there but has not reached curState counts
// already.
bool isRejoining() { return reconnectingToNewServer || curState.reconnecting || nextState.reconnecting; }

void sendTo(int linkId, const uint8_t* z)
{
    // A hook that is set takes the zacket in place of the normal send; nothing goes out twice.
    if (playerSendHook)
        playerSendHook(linkId, z);
    else
        sendZacket(linkId, z);
}

void broadcast(const uint8_t* z)
{
    if (playerBroadcastHook)
        playerBroadcastHook(z);
    else
        broadcastZacket(z);
}

void closeStatusWindow()
{
    closeDialog(statusWindowSerial);
    // Without the clear, the text of a closed window could still match the next one to be shown.
    shownStatus.clear();
}

// A handle as it stands in the window: shown, never read as mark-up.
std::string plainHandle(const char* name)
{
    // Both '~' and '$' begin mark-up in the window text, and a line end would break the rule of
    // one line for each player. A handle "a~b$c" comes out as "abc".
    std::string out;
    for (const char* c = name; *c; ++c)
        if (*c != '~' && *c != '$' && *c != '\n' && *c != '\r')
            out += *c;
    return out;
}

void saveMyCoreData()
{
    // The counters are written only into an open template that belongs to the local player; a slot
    // out of range or one holding another player's file is left alone.
    if (myTemplateSlot < 0 || myTemplateSlot >= TEMPLATE_SLOTS)
        return;
    Template& t = templates[myTemplateSlot];
    if (!t.isOpen() || t.getPlayerId() != myPlayerId())
        return;
    t.writeCoreData();
    t.save();
}

CoreData* knownCoreData() { return coreDataKnown && _myCoreData ? _myCoreData : nullptr; }

// Fits the heartbeat to the registry's handler form. The body is ignored, since the arrival on a
// link is the whole message.
void heartbeatZacket(int linkId, const uint8_t*, size_t) { handleHeartbeat(linkId); }

void showStatusWindow(double now)
{
    std::string lines;
    bool othersSettled = true;  // every seated player ready, pending, disconnected or never connected
    for (int id = FIRST_REAL_PLAYER; players && id < END_REAL_PLAYERS; ++id) {
        const Player& p = players[id];
        if (!hasSubscriber(p))
            continue;
        // The order of the tests matters: a player who has not logged in yet shows as connecting
        // whatever the other flags say. Only the transferring case clears othersSettled, because
        // that player is on its way in and worth waiting for.
        const char* status;
        if (!(p.flags & PF_EVER_LOGGED_IN))
            status = ": ~iConnecting~.";
        else if ((p.flags & PF_LOGGED_IN) && (p.flags & PF_READY))
            status = ": ~iReady~.";
        else if (p.flags & PF_LOGGED_IN) {
            status = ": ~iTransferring~.";
            othersSettled = false;
        } else if (p.flags & PF_DISCONNECTED)
            status = ": ~iDisconnected~.";
        else
            status = ": ~iPending~.";
        lines += plainHandle(p.name);
        lines += translate(status);
        lines += "\n";
    }
    // The cast drops the fraction, so 12.9 seconds show as 12 and the last part of a second
    // already counts as 0.
    int left = (int)(loginStatusDeadline - now);
    if (left < 0 || loginStatusDeadline == 0)
        left = 0;
    // At 0 seconds left either side gets the Abort button. Before that the game server may get
    // Start, once nobody is transferring and more than ten seconds have passed: with a timeout of
    // 60, 50 left gives 10 and no button, 49 left gives 11 and the button.
    const char* extra = "";
    if (left <= 0)
        extra = "\n\nThere may be Internet traffic, or the Server\nmay have a slow Internet connection which is\n"
                "taking longer than expected. You can abort\nthis game, or continue waiting to get in. Most\n"
                "games reconnect correctly even after long delays.\n$ButtonInstant=Abort,LeaveBattle,3\n";
    else if (server && othersSettled && loginTimeoutSeconds - left > START_OFFER_AFTER_SECONDS)
        extra = "\n\nSome players are not connected and may\nnot make it back. Press Start to begin "
                "now.$ButtonInstant=Start,ServerForceBattleStart,0 ";
    const char* title = translate(server ? "Becoming Server" : "Starting Game");

    // The extra text carries the window's buttons, so it is part of the
    // format: a message box takes no directive from its arguments.
    std::string format = translate("~.~3%s~*~.\n\n%s\nTime Remaining: ~i%d~.%s");
    // The last %s is the place of the extra text; the earlier ones stay for the title and the
    // player lines. A translation without any %s shows no window.
    size_t at = format.rfind("%s");
    if (at == std::string::npos)
        return;
    format.replace(at, 2, extra[0] ? translate(extra) : "");

    // The \x01 marks keep the joined parts distinct. The seconds are part of the key, so the
    // window is rebuilt when the number changes even if no player's status did.
    char key[32];
    snprintf(key, sizeof key, "\x01%d\x01", left);
    std::string shown = format + key + title + "\x01" + lines;
    Gump* open = statusWindowSerial ? Gump::bySerial(statusWindowSerial) : nullptr;
    if (open && !open->isDead() && shown == shownStatus)
        return;
    statusWindowSerial = messageBox(format.c_str(), title, lines.c_str(), left);
    shownStatus = shown;
}

}  // namespace

// A call with 1 only sets the deadline. A call with 0 first decides whether the phase is over and
// then, in the same pass, either finishes it or redraws the window, so forceBattleStart takes
// effect without waiting a frame.
int loginStatusWindow(int start)
{
    double now = FullTime::realTime();
    if (start) {
        trace(TRACE_GENERAL, "login status timer start\n");
        loginTimeoutSeconds = configInt("loginTimeout");
        loginStatusDeadline = now + loginTimeoutSeconds;
        return statusWindowSerial;
    }
    // The window runs while the deadline does, and on the game server once
    // more when the phase was forced complete after the deadline stopped
    // (the Start button).
    if (loginStatusDeadline == 0 && !(server && loginPhaseComplete))
        return 0;

    if (!server) {
        if (!isTransceiverOpen(GAME_SERVER_ID)) {
            loginTimeoutAbort();
            return 0;
        }
        // The server's record is stamped on each pass of the wait, so battleTimers counts silence
        // from the end of the login and not from some older heartbeat.
        handleHeartbeat(GAME_SERVER_ID);
    } else {
        // Disconnected players do not hold up the start; a subscriber who is neither disconnected
        // nor ready does.
        bool allReady = true;
        for (int id = FIRST_REAL_PLAYER; players && id < END_REAL_PLAYERS; ++id) {
            const Player& p = players[id];
            if (hasSubscriber(p) && !(p.flags & PF_DISCONNECTED) && !(p.flags & PF_READY))
                allReady = false;
        }
        // A phase completed by markLoginPhaseComplete comes through here too, because that
        // function tells no client; the broadcast in forceBattleStart does.
        if (loginPhaseComplete || allReady) {
            forceBattleStart();
        } else if (loginStatusDeadline != 0 && now >= loginStatusDeadline) {
            // At the deadline a server with no other player connected gives up, unless it has just
            // taken over a running battle.
            if (countConnectedPlayers() > 1 || reconnectingToNewServer) {
                forceBattleStart();
            } else {
                loginTimeoutAbort();
                return 0;
            }
        }
    }

    if (inSingle || loginPhaseComplete) {
        // A rejoin carries on a battle that was counted at its first start, so neither the counter
        // nor the seats are touched again.
        if (!isRejoining() && !inMission) {
            countBattleStart();
            if (server) {
                dropUnconnectedPlayers();
                scheduleGeyserRefill();
            }
        }
        // Only a mission is excluded here, so a rejoin passes through this step as well.
        if (boss && !inMission) {
            trace(TRACE_GENERAL, "Creating initial geysers\n");
            placeGeysers();
        }
        updateAllPlayerPriestStates();
        // Must be cleared: on the game server a set flag keeps the window running even with the
        // deadline at 0, and the battle would be started again on the next call.
        loginPhaseComplete = 0;
        battleOver = 0;
        saveStateFile();
        loginStatusDeadline = 0;
        closeStatusWindow();
        if (!inSingle)
            centerViewOnHome();
        return 0;
    }

    showStatusWindow(now);
    return statusWindowSerial;
}

int isLoginStatusTimerRunning() { return loginStatusDeadline != 0; }

void stopLoginStatusTimer()
{
    loginStatusDeadline = 0;
    // Clearing the deadline alone is not enough on the game server, where a completed phase runs
    // the window once more.
    loginPhaseComplete = 0;
}

void markLoginPhaseComplete()
{
    // Ready masks go on arriving during the battle: only the login wait
    // takes one as its end.
    if (isLoginStatusTimerRunning())
        loginPhaseComplete = 1;
}

int isLoginPhaseComplete() { return loginPhaseComplete; }

void forceBattleStart()
{
    loginStatusDeadline = 0;
    uint8_t z[ZREADY_FLAGS_LENGTH];
    Zacket::initHeader(ZReadyFlags, ZREADY_FLAGS_LENGTH, zacketExpectedVersion(ZReadyFlags),
                       ZREADY_FLAGS_LENGTH, z);
    // Bit 31 is the start signal and no player's bit is set. Stored low byte first, the mask gives
    // the bytes 0, 0, 0, 0x80.
    uint32_t mask = 1u << 31;
    for (int i = 0; i < 4; ++i)
        z[4 + i] = (uint8_t)(mask >> (8 * i));
    broadcast(z);
    // Set directly, since markLoginPhaseComplete does nothing once the deadline above has been
    // cleared.
    loginPhaseComplete = 1;
}

void loginTimeoutAbort()
{
    // The flags are set before leaveBattle, so whatever it runs finds the battle over and no login
    // wait active.
    battleOver = 1;
    loginPhaseComplete = 0;
    battleOutcome = 4;
    loginStatusDeadline = 0;
    leaveBattle();
    closeStatusWindow();
}

void dropUnconnectedPlayers()
{
    for (int id = FIRST_REAL_PLAYER; players && id < END_REAL_PLAYERS; ++id) {
        Player& p = players[id];
        // A player who was in and lost the link keeps the seat and can rejoin; one who has not
        // logged in at all gives it up, and the emptied record is sent out.
        if (!hasSubscriber(p) || (p.flags & PF_EVER_LOGGED_IN))
            continue;
        p.subId = INVALID_SUBSCRIBER_ID;
        p.flags = 0;
        sendAllPlayerData(p);
    }
}

// ---------------------------------------------------------------- heartbeats

void handleHeartbeat(int linkId)
{
    if (linkId < 0 || linkId >= HEARTBEAT_RECORDS)
        return;
    HeartbeatRecord& r = heartbeats[linkId];
    // The 0 passed to the notice below is the counterpart of the 1 that battleTimers passes for a
    // silent link, so one heartbeat is enough to take it back.
    r.received = true;
    r.seconds = nowSeconds();
    r.frame = frameCounter;
    if (server)
        playerStatusNotice(NOTICE_PLAYER_NOT_RESPONDING, linkId, 0, 0);
    else
        playerStatusNotice(NOTICE_SERVER_NOT_RESPONDING, 0, 0, 0);
}

void clearHeartbeat(int linkId)
{
    if (linkId >= 0 && linkId < HEARTBEAT_RECORDS)
        heartbeats[linkId] = HeartbeatRecord();
}

void clearAllHeartbeats()
{
    for (HeartbeatRecord& r : heartbeats)
        r = HeartbeatRecord();
    nextHeartbeat = 0;
}

bool lastHeartbeat(int linkId, int* seconds, int* frame)
{
    // When the answer is false the outputs stay untouched; either pointer may be null.
    if (linkId < 0 || linkId >= HEARTBEAT_RECORDS || !heartbeats[linkId].received)
        return false;
    if (seconds)
        *seconds = heartbeats[linkId].seconds;
    if (frame)
        *frame = heartbeats[linkId].frame;
    return true;
}

void battleTimers()
{
    int state = curState.state;
    if ((state == S_META_CHAL_CONNECTED || state == S_META_CHAL_CONNECTED_MONITOR) &&
        !isTransceiverOpen(CHALLENGE_SERVER_ID))
        return;
    double now = FullTime::realTime();
    if (state != S_BATT_RUNNING) {
        // Kept a second ahead while no battle runs, so the first heartbeat follows about a second
        // after the start.
        nextHeartbeat = now + 1.0;
        return;
    }
    // Due unless the next one lies within a period ahead (read across the
    // clock's wrap).
    bool due = nextHeartbeat == 0 || now == nextHeartbeat || FullTime::elapsed(nextHeartbeat, now) > 10.0;
    if (due) {
        uint8_t z[ZHEARTBEAT_LENGTH];
        Zacket::initHeader(ZHeartbeat, ZHEARTBEAT_LENGTH, zacketExpectedVersion(ZHeartbeat),
                           ZHEARTBEAT_LENGTH, z);
        z[4] = 0;
        if (server)
            broadcast(z);
        else
            sendTo(GAME_SERVER_ID, z);
        // Neither period may exceed the 10.0 of the test above, or a heartbeat still lying ahead
        // would count as due at once.
        nextHeartbeat = now + (server ? 3.0 : 10.0);
    }

    int sec = nowSeconds();
    if (server) {
        if (isBattleDecided())
            return;
        for (int id = FIRST_REAL_PLAYER; players && id < END_REAL_PLAYERS; ++id) {
            const HeartbeatRecord& r = heartbeats[id];
            // Skips this machine, players without a login and links not heard from yet. A link
            // last stamped at second 100 is reported from second 116 on.
            if (id == myPlayerId() || !(players[id].flags & PF_LOGGED_IN) || !r.received)
                continue;
            if (sec - r.seconds > SERVER_SILENT_SECONDS)
                playerStatusNotice(NOTICE_PLAYER_NOT_RESPONDING, id, 1, 0);
        }
        return;
    }

    if (isRejoining())
        return;
    const HeartbeatRecord& r = heartbeats[GAME_SERVER_ID];
    if (r.received && sec - r.seconds > CLIENT_NOTICE_SECONDS && !isBattleDecided())
        playerStatusNotice(NOTICE_SERVER_NOT_RESPONDING, 0, 1, 0);
    // An open link is given up only after both limits: last heard at second 100 and frame 500, the
    // rejoin comes no earlier than second 121 and frame 521. A closed link skips this wait.
    if (isTransceiverOpen(GAME_SERVER_ID)) {
        if (!r.received || sec - r.seconds <= CLIENT_REJOIN_SECONDS || frameCounter - r.frame < CLIENT_REJOIN_FRAMES)
            return;
    }
    if (!r.received || !allowReconnectToggle)
        return;
    // As on the loss of link 9: the old game server is gone from the table.
    for (int id = FIRST_REAL_PLAYER; players && id < END_REAL_PLAYERS; ++id) {
        Player& p = players[id];
        if (p.flags & 0x8) {
            p.flags &= ~(PF_LOGGED_IN | PF_READY);
            p.flags |= PF_DISCONNECTED;
        }
    }
    // Saved after the flags change and before the rejoin begins, so the file already shows the
    // lost server as disconnected.
    saveStateFile();
    reconnectAfterServerLoss(0);
}

// ---------------------------------------------------------------- counters

void countBattleStart()
{
    CoreData* cd = knownCoreData();
    if (!cd)
        return;
    // Stops at the limit instead of running on: 32699 becomes 32700, which then stays.
    cd->gamesPlayed = (uint16_t)(cd->gamesPlayed >= MAX_BATTLE_COUNT ? MAX_BATTLE_COUNT : cd->gamesPlayed + 1);
    saveMyCoreData();
    playerStatusNotice(NOTICE_GAME_STARTED, myPlayerId(), 1, 0);
}

void undoBattleStart()
{
    CoreData* cd = knownCoreData();
    if (!cd)
        return;
    // Stops at 0, so a start that was not counted cannot push the number below nothing.
    if (cd->gamesPlayed > 0)
        --cd->gamesPlayed;
}

void countRetreat()
{
    CoreData* cd = knownCoreData();
    if (!cd)
        return;
    // A retreat counts as a completed game, with the same upper limit as the games played.
    cd->gamesCompleted =
        (uint16_t)(cd->gamesCompleted >= MAX_BATTLE_COUNT ? MAX_BATTLE_COUNT : cd->gamesCompleted + 1);
    saveMyCoreData();
    playerStatusNotice(NOTICE_GAME_COMPLETED, myPlayerId(), 1, 0);
}

void countBattleLeave(int param)
{
    if (!playerIdKnown || !myPlayerId() || !inBattleMode || inSingle || param == 2 || param == 3)
        return;
    if (isDrawAgreed(1) && param != 9)
        return;
    // With the timer at 500, leaving at 480 takes the start back and leaving at 500 counts as a
    // retreat. A timer of 0 means no opening period, so the leave is a retreat.
    if (earlyCaptureTimer != 0 && FullTime::realTime() < earlyCaptureTimer)
        undoBattleStart();
    else
        countRetreat();
}

int isBattleRunning() { return curState.state == S_BATT_RUNNING; }

void showTransferMessage()
{
    // Nothing to show on before the gump tree exists (a dialog needs its root).
    if (!ROOT_PARENT)
        return;
    if (inSingle)
        messageBox(translate("Starting Mission..."));
    else if (isRejoining())
        messageBox(translate("Reconnecting to new Game Server. Transferring."));
    else
        messageBox(translate("Connected to server %s - Transferring."), "");
}

void registerLoginStatusHandlers()
{
    registerZacketHandler(ZHeartbeat, zacketExpectedVersion(ZHeartbeat), heartbeatZacket);
}
