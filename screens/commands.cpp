/*
 * Carries out commands that arrive as input events. dispatchCommand strips an event's code to its
 * command number, looks it up in a table of small handlers, runs the first match and reports
 * whether the event was handled, passed on or should end the program. Handlers read their argument
 * from the event's second parameter, which may be a plain number, packed 16-bit fields or the
 * address of a text; commandText decides whether such a value really is a text. Most handlers
 * check the current mode and their range first, then call into the game, set a configuration
 * value, open a page or post a further command.
 */
#include "screens/commands.h"
#include "ai/Ai.h"

#include "screens/chatgump.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ai/guide.h"
#include "core/Player.h"
#include "core/Squid.h"
#include "core/forms.h"
#include "core/money.h"
#include "display/Font.h"
#include "display/Renderer.h"
#include "display/Screen.h"
#include "display/VFXDraw.h"
#include "display/sound.h"
#include "gumps/Gump.h"
#include "core/fortSpec.h"
#include "core/template.h"
#include "net/ClientBoard.h"
#include "net/challenge.h"
#include "screens/playerInfo.h"
#include "net/localFiles.h"
#include "net/connect.h"
#include "net/loginStatus.h"
#include "net/rootServers.h"
#include "net/state.h"
#include "screens/DialogGump.h"
#include "screens/UserInput.h"
#include "screens/buildMenu.h"
#include "screens/cursor.h"
#include "screens/battleStatus.h"
#include "screens/minimap.h"
#include "screens/placeIslands.h"
#include "shell/program.h"
#include "shell/ConfigInterface.h"
#include "shell/FullTime.h"
#include "shell/options.h"
#include "shell/statstr.h"
#include "shell/trace.h"
#include "shell/xlat.h"
#include "world/bridge.h"
#include "world/technology.h"
#include "world/Damageable.h"
#include "world/clouds.h"
#include "world/addRandom.h"
#include "world/construction.h"
#include "world/dais.h"
#include "world/gem.h"
#include "world/nugget.h"
#include "world/priest.h"
#include "world/Damageable.h"
#include "display/effectsLightning.h"
#include "display/effectsSmoke.h"
#include "gumps/Link.h"
#include "core/VeltType.h"
#include "core/deck.h"
#include "core/playerMessages.h"
#include "screens/CombatGump.h"
#include "screens/menus.h"
#include "screens/quickHelp.h"
#include "screens/textDialogs.h"
#include <string>

// ---------------------------------------------------------------------------
// Parameters

void postCommandFromOtherMachine(uint32_t commandId, intptr_t param1, intptr_t param2)
{
    // The mask keeps the low 16 bits and bit 24 of the received word and drops the rest before the
    // two marks are added. For example 0xFF000015 is cut to 0x01000015, so the sender's other bits
    // never reach the queue.
    pushInputEvent((commandId & 0x100FFFFu) | EVENT_COMMAND | COMMAND_FROM_OTHER_MACHINE, param1, param2);
}

// Answers the text behind a parameter, or null when the value is just a number or a stale or
// foreign address. Callers must test for null. The result points into shared storage, so copy it
// if it has to outlive further string work.
const char* commandText(intptr_t parameter)
{
    // A text kept for a page, menu or button.
    if (const char* kept = commandStringText(parameter))
        return kept;
    // Only an address inside the temporary-string ring, behind its guard
    // byte and ended inside the ring, is a text.
    const StaticStringRing* ring = theStaticString;
    if (!ring || !ring->buffer || ring->size <= 0)
        return nullptr;
    uintptr_t begin = (uintptr_t)ring->buffer;
    uintptr_t end = begin + (uintptr_t)ring->size;
    uintptr_t p = (uintptr_t)parameter;
    // An address equal to the start is refused as well, because the guard byte is read from the
    // position just before the text and must lie inside the ring too.
    if (p <= begin || p >= end)
        return nullptr;
    const char* text = reinterpret_cast<const char*>(p);
    if ((unsigned char)text[-1] != STATIC_STRING_GUARD)
        return nullptr;
    // The search for the ending zero stops at the end of the ring. A text without one there is
    // refused, as a later strlen would run past the buffer.
    if (!memchr(text, 0, end - p))
        return nullptr;
    return text;
}

// Makes a text fit for an event parameter by copying it into the temporary-string ring and passing
// the address, which commandText recognises later. The caller's buffer may go away at once. Null
// becomes an empty text, and a text of 1500 characters is cut to 1000 plus the ending zero.
intptr_t textParameter(const char* text)
{
    if (!text)
        text = "";
    int n = (int)strlen(text);
    if (n > 1000)
        n = 1000;
    char* copy = getStaticString(n + 1);
    memcpy(copy, text, (size_t)n);
    copy[n] = 0;
    return (intptr_t)copy;
}

void postTextCommand(uint32_t commandId, intptr_t param1, const char* text)
{
    postCommand(commandId, param1, textParameter(text));
}

uint32_t stallMilliseconds(intptr_t seconds)
{
    if (seconds <= 0)
        return 0;
    // Limited while still in the wide parameter type, so that a huge value cannot wrap in the
    // 32-bit multiplication. A value of 3 gives 3000, provided the limit is at least 3; zero and
    // negative values give no wait.
    if (seconds > STALL_LIMIT_SECONDS)
        seconds = STALL_LIMIT_SECONDS;
    return (uint32_t)seconds * 1000u;
}

// ---------------------------------------------------------------------------
// Console commands

int dotFlash(const char* argument)
{
    int strength = argument ? atoi(argument) : 0;
    startCloudFlash(strength);
    if (soundStarted())
        playSound("thunderQuietDistant.wav");
    return 0;
}

int dotDesc(const char* argument)
{
    // Trailing white space is not part of a room's description.
    std::string text = argument ? argument : "";
    // The test for an empty text comes first because back() may not be called on an empty string;
    // a text made only of blanks ends up empty and is sent that way.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    sendBattleUpdate(-1, text.c_str(), 0);
    return 0;
}

int dotCheatorama(const char* argument)
{
    // The code is the setting "userCheatAccessCode".
    if (argument && atoi(argument) == userCheatAccessCode) {
        userCheat = userCheatAccessCode;
        configSetInt("userCheat", userCheatAccessCode);
    }
    return 0;
}

// ---------------------------------------------------------------------------
// The chain

static int localPlayer() { return myPlayerId(); }

static void playNamed(const char* name)
{
    if (soundStarted())
        playSound(name);
}

// The format must hold exactly one %d, since the value is passed as an int. Pages longer than 127
// characters are cut off.
static void tellFormatted(const char* format, intptr_t value)
{
    char page[128];
    snprintf(page, sizeof page, format, (int)value);
    tell(page);
}

// Outside the fort and editor modes the change is added to the balance. Inside them the balance is
// set to UNLIMITED_MONEY whatever the change was, though addAiMoney still receives the real
// amount. Taking money is a negative delta, and no floor is applied here, so callers check the
// balance first.
static void changeLocalMoney(double delta)
{
    int me = localPlayer();
    float amount = (inFortMode || inEditorMode) ? UNLIMITED_MONEY : (float)(getMoney(me) + delta);
    setMoney(me, amount);
    addAiMoney(me, delta);
    refreshVormPowerDisplay();
}

static void sendBucks(int recipient)
{
    int me = localPlayer();
    // Exactly 1000 is enough to send; the editor skips the test because its money is unlimited.
    if (!inEditorMode && getMoney(me) < 1000.0f)
        return;
    Player* p = getPlayer(recipient);
    if (!p || recipient == me)
        return;
    // A computer player is paid directly: 1000 leaves the local balance and 1000 is added to its
    // account. A person must be logged in and is paid through the network call. For anyone else
    // nothing is sent and nothing is charged.
    if (p->flags & PF_IS_AI) {
        changeLocalMoney(-1000.0);
        addAiMoney(recipient, 1000.0);
    } else if (p->flags & PF_LOGGED_IN) {
        // Charged here, and charged and credited on every machine by the
        // game server's handler.
        ::sendBucks(recipient, 1000);
        refreshVormPowerDisplay();
    }
}

// The local player learns a technology (a type with a group).
static void learnLocally(int type)
{
    // Also catches the -1 that typeParameter gives for an unknown name, so GetTechnology can pass
    // its result straight in.
    if (type <= 0 || type >= NUM_TYPES || !typeTable) {
        trace(TRACE_ERROR, "ERROR in commandGetTechnology: type %d\n", type);
        return;
    }
    learnTechnologyFor(localPlayer(), type);
}

// A type named by a command parameter: a number up to 255, or a type name.
static int typeParameter(intptr_t parameter)
{
    // Small values are taken as type numbers before any text lookup, so 12 means type 12 while a
    // larger value must be a text known to commandText. The answer is -1 when there is no text;
    // callers check the range themselves.
    if (parameter >= 0 && parameter <= 255)
        return (int)parameter;
    const char* name = commandText(parameter);
    return name ? findTypeNum(name) : -1;
}

// The developer's guns: for every player with a start area, one gun of each
// of the first five archer and cannon types, at random spots around its
// geyser field; the generator is seeded from the player id, so the same
// battle gets the same guns.
static void createRandomGuns()
{
    int gunTypes[5];
    int n = 0;
    // Takes types in table order and stops at five. With no type table loaded, n stays 0 and the
    // loop below places nothing.
    for (int t = 1; t < NUM_TYPES && n < 5 && typeTable; ++t)
        if ((typeTable[t].group == grCANNON || typeTable[t].group == grARCHER) && !(typeTable[t].genus & gNOT_REAL))
            gunTypes[n++] = t;
    // addRandomOwner is shared with the placing code and is overwritten for each player below, so
    // the old value is kept here and put back after the loop.
    int savedOwner = addRandomOwner;
    for (int id = FIRST_REAL_PLAYER; id < MAX_PLAYERS; ++id) {
        Player* p = getPlayer(id);
        if (!p)
            continue;
        BoardRect area = p->startArea();
        if (!area.hasArea())
            continue;
        SeededRandom rng;
        // A fixed start value plus a step for each id: an id of 3 gives 4077 + 393 = 4470. One
        // generator serves all gun types of a player, so changing the order or number of types
        // also moves the later guns.
        rng.seed = 4077u + 131u * (uint32_t)id;
        addRandomOwner = id;
        // The start area is widened by 4 on each side before spots are drawn.
        for (int i = 0; i < n; ++i)
            AddRandom(rng, (int)area.x0 - 4, (int)area.y0 - 4, (int)area.x1 + 4, (int)area.y1 + 4, -1, 1, gunTypes[i],
                      true);
    }
    addRandomOwner = savedOwner;
}

// The dais whose menu is open asks the game server for a reward.
static void altarRequest(int daisSid, int reward)
{
    // A dais id of 0 means no dais menu is open. The id is checked at this moment because the
    // piece may have gone since the menu was opened.
    if (!daisSid || !isValidSid(daisSid)) {
        trace(TRACE_ERROR, "ERROR in commandAltarRequest: no active dais\n");
        return;
    }
    sendAltarRequest(daisSid, reward);
}


// Chooses the tip by the parameter: 1 steps back but not below 0, anything above 1 steps forward,
// and 0 or less keeps the current tip. The page is shown except for 3. From tip 5, a 1 shows tip
// 4, a 2 shows tip 6, and a 3 stores 6 without showing it.
static void tellTip(intptr_t how)
{
    int tip = tipNumber;
    if (how == 1)
        tip = tip > 0 ? tip - 1 : 0;
    else if (how > 1)
        ++tip;
    tipNumber = tip;
    configSetInt("tipNumber", tip);
    if (how != 3)
        tell("Tips");
}

static void pauseGame()
{
    // Stopping the clock is allowed in single-player and editor play; in other games the command
    // does nothing.
    if (!inSingle && !inEditorMode)
        return;
    if (FullTime::isPaused()) {
        setStatusNotice(11, 0, 0, 0);
        FullTime::unpause();
        unmuteAudio();
    } else {
        setStatusNotice(11, 0, 1, 0);
        // A piece held by the cursor is let go before the clock stops, so it is not left hanging
        // during the pause. Resuming needs no matching step.
        cancelCursorPiece();
        FullTime::pause();
        muteAudio();
    }
}

static void viewHome()
{
    if (!playerIdKnown || inMetamapMode)
        return;
    // The home piece (the priest); the player squid, which stands in the
    // board's corner, only when there is none.
    if (int home = myHomePieceSid()) {
        centerViewOnSquid(home);
        return;
    }
    Player* p = getPlayer(localPlayer());
    if (p && p->playerSquidSid)
        centerViewOnSquid(p->playerSquidSid);
}

// The fort a key names becomes the one the next fort entry opens; an empty
// or missing key leaves the entry to the fort it would open anyway.
static void pendFortNamedBy(const char* key)
{
    const char* name = configText(key);
    if (name && name[0])
        setPendingFortName(name);
}

// Quick help for a command parameter: 0 the default topic, 1..255 a piece
// type, else a topic text; a number that is no text opens nothing.
static void openHelpFor(intptr_t parameter, int force)
{
    if (parameter >= 0 && parameter <= 255) {
        showQuickHelp(nullptr, force, (int)parameter);
        return;
    }
    if (const char* topic = commandText(parameter))
        showQuickHelp(topic, force);
    else
        trace(TRACE_ERROR, "ERROR in commandHelp: a topic that is neither a type nor a text\n");
}

// ReadFort: the named fort becomes the next one; the fort list's kind says
// whether it is edited or taken online.
static void readFort(const char* name)
{
    // The length must stay below FORT_NAME_SIZE to leave room for the ending zero. A null from
    // commandText ends here too.
    if (!name || !*name || strlen(name) >= FORT_NAME_SIZE) {
        trace(TRACE_ERROR, "ERROR in commandReadFort: no fort name\n");
        return;
    }
    // Dots and slashes are refused so that the name stays a bare name and not a path or a file
    // with an extension: "Hill" passes, "a/b" and "Hill.x" do not. The unsigned cast keeps
    // accented letters, which can be negative as plain char, from counting as control characters.
    for (const char* c = name; *c; ++c)
        if ((unsigned char)*c < 32 || *c == '.' || *c == '/' || *c == '\\') {
            trace(TRACE_ERROR, "ERROR in commandReadFort: \"%s\" is no fort name\n", name);
            return;
        }
    // Set before the mode change is requested, since the fort entry picks up the pending name.
    setPendingFortName(name);
    if (lastFortListKind() == 0)
        requestFortMetaInit();
    else
        requestFortInit();
}

static void allianceCommand(int zacketType, intptr_t other)
{
    // Tested in the wide type before the value is narrowed to int. END_REAL_PLAYERS itself is
    // outside the range, and a player cannot ally with himself.
    if (other < FIRST_REAL_PLAYER || other >= END_REAL_PLAYERS || other == localPlayer()) {
        trace(TRACE_ERROR, "ERROR in commandAlliance: player %d\n", (int)other);
        return;
    }
    sendAllianceMessage(zacketType, (int)other);
}

// Asks for a language change through the option "currentLanguage".
static void requestLanguage(int language)
{
    // Choosing the current language again stops here, so no setting is written and no
    // LanguageChanged is posted.
    if (language == getCurrentLanguage())
        return;
    configSetString("currentLanguage", languageName(language));
    postCommand(Cmd::LanguageChanged, 0, 0);
    // The meta display lays its labels out again in the new language.
    ++metaRefreshDue;
}

// The commands the chain takes, with their handlers.
using ChainHandler = void (*)(const InputEvent& e);
// Pairs a command with a plain function pointer. The lambdas in the table must therefore capture
// nothing; what they need comes from the event or from globals.
struct ChainEntry {
    CommandId id;
    ChainHandler run;
};

// Handlers return nothing, so the QuitApp handler reports an accepted quit through this flag.
// dispatchCommand clears it before a handler runs and reads it straight afterwards.
static int quitAccepted = 0;

// The first entry with a matching code wins, so a second entry for the same command would never
// run. Otherwise the order is free. A handler that refuses its parameter still counts as having
// handled the event.
static const ChainEntry chainEntries[] = {
    {Cmd::QuitApp,
     [](const InputEvent& e) {
         // Only RequestQuitApp posts it with the secret; anything else (a
         // page naming QuitApp) is traced and ignored rather than asserted.
         if (e.param2 != SECRET_QUIT_PARAM) {
             trace(TRACE_ERROR, "QuitApp ignored: posted without its parameter\n");
             return;
         }
         playNamed("selectTab.wav");
         quitAccepted = 1;
     }},
    {Cmd::ChatTo, [](const InputEvent& e) { chatTo((int)e.param2); }},
    {Cmd::BlockChatFrom, [](const InputEvent& e) { if (e.param2) ignoreChat((int)e.param2); }},
    {Cmd::AllowChatFrom, [](const InputEvent& e) { unignoreChat((int)e.param2); }},
    {Cmd::RequestQuitApp,
     [](const InputEvent&) {
         // The editor is tested first so that it gets its own question. From a fort or the meta
         // map nothing is lost, and the quit is posted at once with the secret QuitApp demands; in
         // the remaining case the player is asked whether to abandon.
         if (inEditorMode)
             tell("QuitEditMode");
         else if (inFortMode || inMetamapMode)
             postCommand(Cmd::QuitApp, SECRET_QUIT_PARAM, SECRET_QUIT_PARAM);
         else
             tell("QuitAbandon");
     }},
    {Cmd::Config,
     [](const InputEvent& e) {
         // The assignment comes before the event is sent to the gumps, so a gump that reads the
         // setting in response finds the new value.
         if (const char* text = commandText(e.param2))
             configAssign(text);
         if (ROOT_PARENT)
             Gump::dispatchEvent(e.code, e.param1, e.param2, 0);
     }},
    {Cmd::TellTip, [](const InputEvent& e) { tellTip(e.param2); }},
    {Cmd::ChangeSoundQuality,
     [](const InputEvent& e) {
         char text[64];
         snprintf(text, sizeof text, "soundQuality=%d", (int)e.param2);
         configAssign(text);
         // Sound that is running is shut down and started again with the new quality. The sample
         // afterwards goes through playNamed, which tests again, so a failed restart stays silent.
         if (soundStarted()) {
             shutdownSound();
             initSound((int)e.param2);
         }
         playNamed("priestmove.wav");
     }},
    {Cmd::ChangeSoundVolume,
     [](const InputEvent& e) {
         char text[64];
         snprintf(text, sizeof text, "soundVolume=%d", (int)e.param2);
         configAssign(text);
         playNamed("priestmove.wav");
     }},
    {Cmd::ChangeMusicVolume,
     [](const InputEvent& e) {
         char text[64];
         snprintf(text, sizeof text, "musicVolume=%d", (int)e.param2);
         configAssign(text);
         playNamed("priestmove.wav");
     }},
    {Cmd::VerifyDeck, [](const InputEvent&) { trace(TRACE_GENERAL, "Not implemented\n"); }},
    {Cmd::ScreenModeChange,
     [](const InputEvent& e) {
         // The old flags are read before the switch because the page needs them as its number. The
         // parameter holds the bits to flip: flags 5 with parameter 1 become 4, and the page is
         // opened with 5.
         uint32_t previous = screenModeFlags;
         setScreenModeFlags(screenModeFlags ^ (uint32_t)e.param2);
         tellFormatted("DirectDrawVerify(%d)", (intptr_t)previous);
     }},
    {Cmd::ScreenModeAbsChange, [](const InputEvent& e) { setScreenModeFlags((uint32_t)e.param2); }},
    {Cmd::AcceptScreenModeChange,
     [](const InputEvent&) {
         // Stored as the working full-screen mode only when the accepted mode uses DirectDraw;
         // accepting a window leaves the stored value alone.
         if (screenModeFlags & SM_DIRECT_DRAW)
             configSetInt("workingFullScreenFlags", (int)screenModeFlags);
         tell("AdjustDirectDraw");
     }},
    {Cmd::TakeScreenShot,
     [](const InputEvent&) {
         saveScreenShot();
         tell("TellGifWritten");
     }},
    {Cmd::MoveIsland, [](const InputEvent&) { setCursorMode(CURSOR_META_POSITION); }},
    {Cmd::NotImplemented, [](const InputEvent&) { tell("NotImplemented"); }},
    // The battle state file, the lost game server and the login wait.
    {Cmd::ForceServerDeath, [](const InputEvent&) { reconnectAfterServerLoss(0); }},
    {Cmd::StateReconnect, [](const InputEvent&) { reconnectAfterServerLoss(1); }},
    {Cmd::DelStateFile, [](const InputEvent&) { deleteStateFile(); }},
    {Cmd::ServerForceBattleStart,
     [](const InputEvent&) {
         if (server && isLoginStatusTimerRunning())
             forceBattleStart();
     }},
    {Cmd::BadgeSelect, [](const InputEvent&) { openPlaceNewIslands(); }},
    {Cmd::CheatAddIsland,
     [](const InputEvent&) {
         for (int i = 0; i < 14; ++i)
             addTerritory(i);
     }},
    {Cmd::ToggleMinimap,
     [](const InputEvent&) {
         toggleMinimap();
     }},
    {Cmd::BuildFortPiece,
     [](const InputEvent& e) {
         // Two 16-bit numbers share the parameter: 0x00030007 calls buildFortPiece(3, 7).
         intptr_t p = e.param2;
         buildFortPiece((int)((p >> 16) & 0xFFFF), (int)(p & 0xFFFF));
     }},
    {Cmd::ForceHelp, [](const InputEvent& e) { openHelpFor(e.param2, 1); }},
    {Cmd::Help, [](const InputEvent& e) { openHelpFor(e.param2, 0); }},
    {Cmd::CreateHelpList, [](const InputEvent&) { dumpPieceList(); }},
    // The text-entry dialogs.
    {Cmd::NewFort, [](const InputEvent& e) { askFortName(e.param2 == 1 ? 1 : 0, true, nullptr); }},
    {Cmd::ChangeHandle,
     [](const InputEvent&) { askPlayerName(true, myName[0] ? myName : translate("your game name here")); }},
    {Cmd::AddServer, [](const InputEvent&) { askServerAddress(); }},
    {Cmd::BattleDesc, [](const InputEvent& e) { askBattleDescription(commandText(e.param2)); }},
    {Cmd::ReadFort, [](const InputEvent& e) { readFort(commandText(e.param2)); }},
    // The alliance and draw commands go to the game server.
    {Cmd::RequestAlliance, [](const InputEvent& e) { allianceCommand(ZAllianceRequest, e.param2); }},
    {Cmd::ConfirmAlliance, [](const InputEvent& e) { allianceCommand(ZAllianceConfirm, e.param2); }},
    {Cmd::BreakAlliance, [](const InputEvent& e) { allianceCommand(ZAllianceBreak, e.param2); }},
    {Cmd::DeclareDraw, [](const InputEvent&) { offerDraw(); }},
    {Cmd::AdvanceRank,
     [](const InputEvent& e) {
         // Held between 1 and 255, so a missing count of 0 still gives one rank and 1000 gives 255
         // steps.
         intptr_t times = e.param2 < 1 ? 1 : e.param2 > 255 ? 255 : e.param2;
         for (intptr_t i = 0; i < times; ++i)
             rankUp(false);
     }},
    {Cmd::ChangeMoney, [](const InputEvent& e) { changeLocalMoney((double)e.param2); }},
    {Cmd::ChangePriority,
     [](const InputEvent& e) {
         // The setting keeps the number as given, while the thread accepts just 1 and 2; any other
         // value is applied as 0.
         configSetInt("highPriorityValue", (int)e.param2);
         setThreadPriorityLevel(e.param2 == 1 || e.param2 == 2 ? (int)e.param2 : 0);
     }},
    {Cmd::Tell,
     [](const InputEvent& e) {
         if (const char* page = commandText(e.param2))
             tell(page);
     }},
    {Cmd::Run,
     [](const InputEvent& e) {
         if (const char* page = commandText(e.param2))
             tellQuiet(page);
     }},
    {Cmd::MoveDialog,
     [](const InputEvent& e) {
         if (const char* letters = commandText(e.param2))
             dockModalGump(letters);
     }},
    {Cmd::ChangeFontFace,
     [](const InputEvent& e) {
         // An unknown face number leaves the fonts, the screen and the setting as they were.
         const char* face = getFontFaceName((int)e.param2);
         if (!face)
             return;
         buildFonts(face);
         requestFullRedraw();
         configSetString("fontFaceName", face);
     }},
    {Cmd::PlaySound,
     [](const InputEvent& e) {
         if (const char* name = commandText(e.param2))
             playNamed(name);
     }},
    {Cmd::SetLanguage, [](const InputEvent& e) { requestLanguage((int)e.param2); }},
    {Cmd::LookAtSid, [](const InputEvent& e) { centerViewOnSquid((int)e.param2); }},
    {Cmd::ViewSpot,
     [](const InputEvent& e) {
         if (const char* spot = commandText(e.param2))
             centerViewOnText(spot);
     }},
    {Cmd::ViewHome, [](const InputEvent&) { viewHome(); }},
    {Cmd::Pause, [](const InputEvent&) { pauseGame(); }},
    {Cmd::SwitchToSacrificeTheme, [](const InputEvent& e) { tellFormatted("SacrificeThemedMenu(%d)", e.param2); }},
    {Cmd::QueryDecendToChalLevel, [](const InputEvent& e) { tellFormatted("QueryDecendToChalLevel(%d)", e.param2); }},
    {Cmd::Stall,
     [](const InputEvent& e) {
         if (uint32_t ms = stallMilliseconds(e.param2))
             sleepMs(ms);
     }},
    {Cmd::SendBucks, [](const InputEvent& e) { sendBucks((int)e.param2); }},
    {Cmd::ToggleHideBuildings, [](const InputEvent&) { toggleHideBuildings(); }},
    {Cmd::SetOwner,
     [](const InputEvent& e) {
         // Needs a selected piece that has not been freed, and an owner from 0 to 8. The selection
         // is read again here because it may have changed since the command was posted.
         MainSquid* s = mainSquidAt(getSelectedSid());
         if (s && getSelectedSid() && !s->isFree() && e.param2 >= 0 && e.param2 <= 8)
             s->setPlayerId((int)e.param2);
     }},
    {Cmd::TechHelp, [](const InputEvent&) { runTechHelp(); }},
    {Cmd::SetAllBridge, [](const InputEvent& e) { setAllBridges((int)e.param2); }},
    // Pieces taken down and the developer's create and destroy at a cell.
    {Cmd::Salvage, [](const InputEvent& e) { salvageSquid((int)e.param2); }},
    {Cmd::CreateAt, [](const InputEvent& e) { createAtCommand(commandText(e.param2)); }},
    {Cmd::DestroyAt, [](const InputEvent& e) { destroyAtCommand(commandText(e.param2)); }},
    {Cmd::AccountSetup,
     [](const InputEvent& e) {
         // Starting the setup program itself belongs to the installation.
         if (e.param2 != 0 && isSetupRunning()) {
             tell("Setup");
             broadcastSetupMessage();
         }
     }},
    // Mode changes: each asks the client state machine for the next frame.
    {Cmd::ViewFort, [](const InputEvent&) { requestFortInit(); }},
    {Cmd::PlayIntro, [](const InputEvent&) { requestPlayIntro(); }},
    {Cmd::SaveGoMain,
     [](const InputEvent& e) {
         // A nonzero parameter saves the open template first; 0 leaves without saving. The save
         // has to come before the request that leads away from the fort.
         if (e.param2 != 0)
             saveMyTemplateIfOpen();
         requestFortBlank();
     }},
    {Cmd::LeaveBattle,
     [](const InputEvent& e) {
         // The parameter says how to leave. Below 1 the player is asked and nothing changes yet. A
         // 2 goes to the blank fort screen without calling leaveBattle. A 3 or 9 deletes the state
         // file before leaving, and other values leave with the file kept. Counting and saving
         // happen first in all of these but the question.
         if (e.param2 < 1) {
             tell("ConfirmRetreat");
             return;
         }
         // The progress record: the battle counters' leave rule.
         countBattleLeave((int)e.param2);
         saveMyTemplateIfOpen();
         leftBattle = 1;
         if (e.param2 == 2) {
             requestFortBlank();
             return;
         }
         if (e.param2 == 3 || e.param2 == 9)
             deleteStateFile();
         leaveBattle();
     }},
    {Cmd::DecendToChalLevel,
     [](const InputEvent& e) {
         if (inMetamapMode)
             descendToChalArea((int)e.param2);
     }},
    // The lobby: sailing, seats, kicks and the master's start.
    {Cmd::ChalSailPos,
     [](const InputEvent& e) {
         if (!inMetamapMode)
             return;
         uint32_t packed = (uint32_t)e.param2;
         // The casts to int16_t bring back the sign of each half: 0xFFF60014 sends the position
         // -10, 20. Without them the first number would arrive as 65526.
         sendMoveTo((float)(int16_t)(packed >> 16), (float)(int16_t)(packed & 0xFFFF));
     }},
    {Cmd::ChalSailJoinBattle,
     [](const InputEvent& e) {
         if (inMetamapMode)
             sendSeatRequest((int)e.param2);
     }},
    {Cmd::ChalForceJoinBattle,
     [](const InputEvent& e) {
         // Sends the same seat request as ChalSailJoinBattle and ChalJoinBattleNoWarning; the
         // three differ here in name alone.
         if (inMetamapMode)
             sendSeatRequest((int)e.param2);
     }},
    {Cmd::ChalJoinBattleNoWarning,
     [](const InputEvent& e) {
         if (inMetamapMode)
             sendSeatRequest((int)e.param2);
     }},
    {Cmd::ViewPlayer, [](const InputEvent& e) { showMetaPlayerInfo((int)e.param2); }},
    {Cmd::ShowPlayerList, [](const InputEvent&) { showPlayerList(); }},
    {Cmd::KickoffPlayer,
     [](const InputEvent& e) {
         if (inMetamapMode && e.param2)
             sendKickoff((int)e.param2);
     }},
    {Cmd::DigUp,
     [](const InputEvent& e) {
         int sid = (int)e.param2;
         // The order of the tests matters: the id must be valid before the squid is looked up, and
         // the slot in use before its type means anything.
         if (isValidSid(sid) && !squidAt(sid)->isFree() && squidAt(sid)->getType() == TYPE_BURIED)
             Buried::digUp(sid);
     }},
    {Cmd::AddRandom,
     [](const InputEvent& e) {
         int type = typeParameter(e.param2);
         if (type > 0 && type < NUM_TYPES)
             addRandomAnywhere(type, 1);
     }},
    {Cmd::URL,
     [](const InputEvent& e) {
         if (const char* link = commandText(e.param2))
             openLink(link);
     }},
    {Cmd::URLAlias,
     [](const InputEvent& e) {
         if (const char* name = commandText(e.param2))
             openConfiguredLink(name);
     }},
    {Cmd::GetTechnology, [](const InputEvent& e) { learnLocally(typeParameter(e.param2)); }},
    {Cmd::ShowTechnology,
     [](const InputEvent&) {
         if (playerIdKnown && !inMetamapMode)
             showLearnedKnowledge();
     }},
    {Cmd::CheatAllTechnology, [](const InputEvent& e) { learnTechnologyOfTheme((int)e.param2); }},
    {Cmd::CheatGetCoolFort, [](const InputEvent&) { learnCoolFortTechnology(); }},
    {Cmd::CheatCapturePriest, [](const InputEvent& e) { addRandomPriestOnIsland((int)e.param2); }},
    {Cmd::ViewPriest,
     [](const InputEvent& e) {
         if (int sid = findPriestOrHolder((int)e.param2))
             centerViewOnSquid(sid);
     }},
    {Cmd::RequestTechnology, [](const InputEvent& e) { altarRequest(activeDaisSid, (int)e.param2); }},
    {Cmd::RequestVormpower, [](const InputEvent&) { altarRequest(activeDaisSid, TYPE_NUGGET); }},
    {Cmd::UpgradeAltar, [](const InputEvent& e) { altarRequest((int)e.param2, TYPE_DAIS); }},
    {Cmd::CreateInitialGeysers,
     [](const InputEvent&) {
         // The geysers are the game server's to place.
         if (holdsServerRole() || !inBattleMode)
             placeGeysers();
     }},
    {Cmd::CreateRandomGuns,
     [](const InputEvent&) {
         if (server && inBattleMode)
             createRandomGuns();
     }},
    {Cmd::ChangePal,
     [](const InputEvent& e) {
         // Battle is tested before the meta map, and the fort palette is the fallback. The number
         // is stored under the key first because initGamePalette is given the key, not the number.
         const char* key = inBattleMode ? "battlePal" : inMetamapMode ? "chalPal" : "fortPal";
         char value[24];
         snprintf(value, sizeof value, "%d", (int)e.param2);
         configSetString(key, value);
         initGamePalette(key);
     }},
    {Cmd::StartSmoke, [](const InputEvent& e) { spawnSmokeAtSquid((int)e.param2); }},
    {Cmd::Lightning,
     [](const InputEvent&) {
         Player* p = getPlayer(localPlayer());
         if (p && p->playerSquidSid)
             spawnZapBetween(p->playerSquidSid, 0, 60, 640, 60, 20.0f);
     }},
    {Cmd::Capture,
     [](const InputEvent& e) {
         // Works as a switch: a running capture is written out whatever the parameter is.
         // Otherwise 1 starts one, and any other value opens the page that asks.
         if (frameCapturing)
             writeFrameCapture();
         else if (e.param2 == 1)
             startFrameCapture();
         else
             tell("BeginCapture");
     }},
    {Cmd::GetFullDeck,
     [](const InputEvent&) {
         getFullDeck();
         noProducerNeeded = 1;
     }},
    {Cmd::LeaveCheater,
     [](const InputEvent&) {
         if (!playerIdKnown)
             return;
         // The priest's destruction is asked for before the battle is left. Leaving is posted with
         // 9, which makes the LeaveBattle handler delete the state file as well.
         if (int priest = findPriestOfPlayer(localPlayer()))
             sendDestroyRequest(priest, 0);
         postCommand(Cmd::LeaveBattle, 9, 9);
     }},
    {Cmd::SetFortType,
     [](const InputEvent& e) {
         if (!inEditorMode) {
             trace(TRACE_ERROR, "ERROR in commandSetFortType: not in edit mode\n");
             return;
         }
         setMissionFort((int)(e.param2 & 0xFF));
     }},
    {Cmd::Ascend, [](const InputEvent&) {}},
    {Cmd::DoNothing, [](const InputEvent&) {}},
    {Cmd::DumpProcessList, [](const InputEvent&) {}},
    // The connection commands.
    // The computer players (ToggleReporting and ToggleDebug reach the
    // brains' debug hook from the input pass).
    {Cmd::MakeAi, [](const InputEvent& e) { commandMakeAi((int)e.param2); }},
    {Cmd::AiParamSet, [](const InputEvent& e) { commandAiParamSet(e.param2); }},
    {Cmd::BrainCrankMoney, [](const InputEvent&) { commandBrainCrankMoney(); }},
    {Cmd::StartTestBattleServer, [](const InputEvent&) { startTestServer(); }},
    {Cmd::JoinTestBattle, [](const InputEvent&) { joinTestBattle(); }},
    {Cmd::LaunchRootServer, [](const InputEvent& e) { commandLaunchRootServer((int)e.param2); }},
    {Cmd::MetaRefresh, [](const InputEvent&) { commandMetaRefresh(); }},
    // Into the meta world: a territory (low 16 bits) and the root server
    // to ask (the high bits), checked against the known servers.
    {Cmd::ViewMeta,
     [](const InputEvent& e) {
         intptr_t p = e.param2;
         // The shift gives the server index, the low bits the territory: 0x10005 is territory 5 on
         // server 1 and needs at least two known servers. On a bad index the setting goes back to
         // server 0 and the meta world is not entered, so the command has to be given again. Only
         // the territory is handed on.
         if (p < -0x10000 || (p >> 16) >= rootServerCount()) {
             trace(TRACE_GENERAL, "An invalid server is selected. Forcing number 0.\n");
             configSetString("curServer", "0");
             return;
         }
         requestMetaInit((int)(p & 0xFFFF));
     }},
    {Cmd::MetaChallenge, [](const InputEvent&) { requestRootConnect(); }},
    {Cmd::GoMultiplayer,
     [](const InputEvent& e) {
         // One of the two protocols is enough; with neither, a page explains and no mode change is
         // asked for.
         if (!configInt("hasIP") && !configInt("hasIPX")) {
             tell("NoProtocol");
             return;
         }
         // A 1 goes straight to territory 0. Otherwise the fort last used for multiplayer is made
         // pending before the fort entry is requested.
         if (e.param2 == 1) {
             requestMetaInit(0);
             return;
         }
         pendFortNamedBy("lastMultiplayerFort");
         requestFortMetaInit();
     }},
    {Cmd::StartDemo,
     [](const InputEvent& e) {
         if (const char* demo = commandText(e.param2)) {
             // The name is copied because it may lie in the temporary-string ring, whose space can
             // be used again while the mission starts.
             std::string name = demo;
             startDemoMission(name.c_str());
         } else {
             trace(TRACE_ERROR, "ERROR in StartDemo: no demo named\n");
         }
     }},
    {Cmd::TestBattle,
     [](const InputEvent& e) {
         // A nonzero parameter ends the test and returns to the fort; 0 begins one.
         if (e.param2) {
             theGuide.stop();
             requestFortInit();
             return;
         }
         if (!curFort[0])
             return;
         // Saved first so that the test loads the fort as it now stands. With the fort "Hill"
         // open, the mission text is "TestBattle(loadFort=Hill)".
         saveMyTemplate();
         std::string text = std::string("TestBattle(loadFort=") + curFort + ")";
         theGuide.start(text.c_str());
         // Starting may leave no mission, and the test mark is set only when there is one.
         if (theGuide.mission)
             theGuide.setTestBattle(1);
     }},
    {Cmd::AskEditFort,
     [](const InputEvent&) {
         pendFortNamedBy("lastEditFort");
         requestFortInit();
         tell("LoadEditable");
     }},
    {Cmd::SetServer,
     [](const InputEvent& e) {
         char index[24];
         snprintf(index, sizeof index, "%d", (int)e.param2);
         configSetString("curServer", index);
         // The gumps are told directly instead of through the queue, after the setting is stored,
         // so that the options can be refreshed from the new server number. Without a root gump
         // there is nobody to tell.
         if (ROOT_PARENT)
             Gump::dispatchEvent(Cmd::UpdateMultiplayerOptions, 0, 0, 0);
     }},
};

bool chainHandles(uint32_t commandWord)
{
    // Both sides are compared under the mask, so bits outside it, whether in the given word or in
    // the table's id, make no difference. Nothing is run.
    uint32_t code = commandWord & EVENT_CODE_MASK;
    for (const ChainEntry& c : chainEntries)
        if ((c.id & EVENT_CODE_MASK) == code)
            return true;
    return false;
}

int dispatchCommand(const InputEvent& e)
{
    // Events that are not commands pass on untouched, even if their code bits happen to equal a
    // command's number.
    if (!(e.code & EVENT_COMMAND))
        return CHAIN_PASSED;
    uint32_t code = e.code & EVENT_CODE_MASK;
    for (const ChainEntry& c : chainEntries) {
        if ((c.id & EVENT_CODE_MASK) != code)
            continue;
        quitAccepted = 0;
        c.run(e);
        if (quitAccepted) {
            // Cleared again before returning, so an accepted quit is reported once and does not
            // linger for a later command.
            quitAccepted = 0;
            return CHAIN_QUIT;
        }
        return CHAIN_HANDLED;
    }
    return CHAIN_PASSED;
}
