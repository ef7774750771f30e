/*
 * Runs the tutorial lessons as a chain of lettered steps, each with its own page and its own
 * objective. Phases 1 to 3 start the battle and set up money, technology, opponents and timed
 * pages; after that both phase 4 and incoming events go through watch(), which shows pages, holds
 * and releases the clock, and asks the current lesson's checker whether the step is met. A met
 * step goes through stepAdvance(), which moves the letter on and starts a countdown to the next
 * page, or marks the lesson won after its last letter. The lesson number and step letter are
 * globals, which the destructor clears. A separate helper hands pieces outside the local player's
 * start island to another player.
 */
#include "ai/tutorialMission.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ai/guide.h"
#include "ai/tutorialOpponents.h"
#include "core/Player.h"
#include "core/Squid.h"
#include "core/SquidFinder.h"
#include "core/VeltType.h"
#include "core/deck.h"
#include "core/money.h"
#include "core/template.h"
#include "net/ClientBoard.h"
#include "net/battleOptions.h"
#include "net/connect.h"
#include "net/state.h"
#include "screens/CombatGump.h"
#include "screens/UserInput.h"
#include "screens/commands.h"
#include "screens/cursor.h"
#include "screens/ui.h"
#include "shell/FullTime.h"
#include "shell/config.h"
#include "shell/trace.h"
#include "gumps/Gump.h"
#include "world/graph.h"
#include "world/islandList.h"
#include "world/nugget.h"
#include "world/priest.h"
#include "world/technology.h"
#include "world/worldServices.h"

int currentTutorial = 0;
char tutorialStep = 0;
int tutorialRunning = 0;
int tutorialHoldFire = 0;
int allowAnyCapture = 0;

namespace {

// Genus bits the checkers test.
constexpr uint32_t G_BRIDGE = 0x4, G_BOMB = 0x100, G_VORTEX = 0x200, G_FACTORY = 0x4000, G_PRIEST = 0x200000,
                   G_ISLAND_THREE_BY_THREE = 0x1000000;
// The money a mission gives in the fort editor.
constexpr int EDIT_MODE_MONEY = 194162;
// The last step of each lesson's checker (index: the lesson number).
constexpr char LAST_STEP[7] = {0, 'F', 'H', 'G', 'H', 'F', 'E'};
// The mission's result flags for phase 5 (as a normal mission sets them).
constexpr int MISSION_FINISHED = 0x2, MISSION_WON = 0x4;

Mission* makeTutorial() { return new TutorialMission; }
struct Registration {
    Registration() { registerMissionType("Tutorial", makeTutorial); }
} registration;

double now() { return FullTime::gameTime(); }

// The range test must come first, since squidAt() is then asked only for a valid sid.
bool liveSquid(int sid) { return isValidSid(sid) && !squidAt(sid)->isFree(); }

int localId() { return myPlayerId(); }

uint32_t genusOf(int sid)
{
    // A sid that is not live yields no genus bits, so callers can test an event parameter or the
    // selection without checking it first.
    if (!liveSquid(sid))
        return 0;
    return squidAt(sid)->getVeltType().getGenus();
}

// typeCount() covers all players, so what is left after taking off the local player's own count
// belongs to others.
bool otherPlayersHave(int type) { return typeCount(type) - myTypeCount(type) > 0; }

void clearTheSelection()
{
    selectSquid(0, 0, 0);
    clearSelection();
}

void unitRate2() { globalBattleOptions[BO_UNIT_RATE] = 2; }

int startIslandOf(int player)
{
    Player* p = getPlayer(player);
    return p ? p->startIsland : -1;
}

// The caller must have checked the sid: nothing is tested here.
BoardCoord positionOf(int sid)
{
    Squid* s = squidAt(sid);
    return BoardCoord{s->x, s->y};
}

}  // namespace

bool isTutorialStep(int lesson, char letter) { return currentTutorial == lesson && tutorialStep == letter; }

// ---------------------------------------------------------------------------
// Construction

TutorialMission::TutorialMission()
{
    // The lesson number is not set until phase 1, so the letter alone does not yet make
    // isTutorialStep() true for a lesson. Fire is held until the first pass of watch() after phase
    // 3.
    tutorialStep = 'A';
    tutorialHoldFire = 1;
}

TutorialMission::~TutorialMission()
{
    setAllTypesAllowed(1);
    denySalvage = 0;
    denyAscend = 0;
    currentTutorial = 0;
    tutorialStep = 0;
    tutorialHoldFire = 0;
    destroyTutorialOpponents();
}

// ---------------------------------------------------------------------------
// Pages and the clock

bool TutorialMission::showAndHold(const char* page)
{
    // A section that is not there leaves the clock running, so lessons may leave out optional
    // pages.
    if (!tellSection(page))
        return false;
    Gump::killExclusive();
    pause();
    return true;
}

void TutorialMission::showStepPage()
{
    char page[8];
    if (demo)
        snprintf(page, sizeof page, "Demo");
    else
        snprintf(page, sizeof page, "%c.", tutorialStep);
    showAndHold(page);
}

void TutorialMission::pause()
{
    // Several pages can come up under one hold. They must not add further pauses, because watch()
    // ends the hold with a single unpause.
    if (clockHeld && FullTime::isPaused())
        return;
    FullTime::pause();
    clockHeld = 1;
}

void TutorialMission::stepAdvance()
{
    // The countdown to the new step's page is still running. Without this test an objective that
    // stays true could skip a step before its page was shown.
    if (stepCountdown > 0)
        return;
    if (FullTime::isPaused()) {
        // The objective was met while a page holds the clock (a page's own
        // button, an event that comes once): the step goes on as soon as
        // the clock runs again.
        advancePending = tutorialStep;
        return;
    }
    advancePending = 0;
    tutorialStep = (char)(tutorialStep + 1);
    // Counted down by watch(), one for each pass without a modal gump. Until it reaches zero the
    // lesson checkers are not asked.
    stepCountdown = 10;
    stepDeadline = now() + stepDelay;
    // Every step starts with its timer idle, whatever the step before left in it.
    stepTimer = 0;
    // The lesson's last step met: the lesson is won, and phase 5 shows its
    // "Success" page.
    if (lessonWon())
        flags |= MISSION_ADVANCE | MISSION_FINISHED | MISSION_WON;
}

bool TutorialMission::lessonWon() const
{
    // The letter has to be past the last one: lesson 1 ends with 'F', so it is won when the step
    // becomes 'G'. The range test on the lesson number also guards the table index.
    return !demo && phase == 4 && currentTutorial >= 1 && currentTutorial <= 6 &&
           tutorialStep > LAST_STEP[currentTutorial];
}

void TutorialMission::whileHeld()
{
    // Keeps the whole step delay ahead for as long as the hold lasts.
    if (stepDeadline != 0)
        stepDeadline = now() + stepDelay;
}

// ---------------------------------------------------------------------------
// Phases

void TutorialMission::phase0()
{
    // In any later phase the call shows the current step's page again.
    if (phase == 0)
        flags |= MISSION_ADVANCE;
    else
        showStepPage();
}

void TutorialMission::phase1()
{
    closeAllTemplates();
    currentTutorial = atoi(lookupDefault("tutorialNumber", "0"));
    if (currentTutorial)
        tutorialRunning = 1;
    // The value is taken from lastValue straight after the lookup; another lookup between the two
    // lines could replace it.
    if (*lookup("demo"))
        demo = atoi(lastValue.c_str());
    resetGlobalBattleOptions();
    std::string fileName = name;
    // First letter upper case, the rest lower case: "tUTORIAL1" becomes "Tutorial1".
    for (size_t i = 0; i < fileName.size(); ++i)
        fileName[i] = (char)(i ? tolower((unsigned char)fileName[i]) : toupper((unsigned char)fileName[i]));
    if (data)
        data->set("fileName", fileName.c_str());
    mySubId = 1;
    std::string fort = lookupDefault("loadFort", name);
    startTutorialBattle(fort.c_str());
    applyTechAllowed();
    flags |= MISSION_ADVANCE;
}

void TutorialMission::phase2()
{
    tellQuiet("init");
    flags |= MISSION_ADVANCE;
}

double TutorialMission::tellAtTimeOf(int index)
{
    const char* entry = lookupItem("tellAtList", index);
    // Zero stands for no timed page, and watch() then leaves the list alone. "@90" gives 90; the
    // empty entry after the last one gives 0 and so ends the list.
    if (entry[0] != '@')
        return 0;
    return atof(entry + 1);
}

void TutorialMission::buildTellAtList()
{
    if (!data)
        return;
    // Every "@" section in the order of the text, each name ended by ';'.
    char sections[2048] = "";
    data->listSections("@", sections, sizeof sections);
    std::string list;
    // Empty names are dropped, so that item numbers follow on without holes: ";@30;;@90" becomes
    // "@30;@90;".
    for (const char* p = sections; *p;) {
        size_t n = strcspn(p, ";");
        if (n)
            list.append(p, n).append(";");
        p += n;
        if (*p == ';')
            ++p;
    }
    data->set("tellAtList", list.c_str());
    tellAtIndex = 0;
    tellAtTime = tellAtTimeOf(0);
}

void TutorialMission::phase3()
{
    vortexPageShown = factoryPageShown = 0;
    denySalvage = atoi(lookupDefault("denySalvage", "0"));
    denyAscend = atoi(lookupDefault("denyAscend", "0"));
    allowAnyCapture = atoi(lookupDefault("allowAnyCapture", "0"));
    // The key is turned round: a mission file that does not name moreGeysers gets no more of them.
    noMoreGeysers = atoi(lookupDefault("moreGeysers", "0")) == 0 ? 1 : 0;
    double restart = atof(lookupDefault("demoRestartTimer", "0"));
    if (restart != 0)
        demoRestartTime = now() + restart;

    buildTellAtList();
    advance();

    int money = atoi(lookupDefault("myStartMoney", "0"));
    if (inEditorMode)
        money = EDIT_MODE_MONEY;
    // Without a known player id there is no account to put the start money into.
    if (playerIdKnown)
        setMoney(localId(), (float)money);
    refreshVormPowerDisplay();
    clearTechnology(localId());
    grantTechnologyList(localId(), lookupDefault("myTech", ""));

    createTutorialOpponents(*this);

    if (atoi(lookupDefault("randGeysers", "0")) != 0)
        placeGeysers();
    centerViewOnHome();
    // The times of the "@" pages count from here, not from the start of the battle.
    startTime = now();
    // Set last, because watch() does nothing before it: no page or checker may run on a
    // half-prepared board.
    started = 1;
}

void TutorialMission::phase4()
{
    // An empty event: this pass serves the timers and the steps that look at the board. Steps that
    // wait for an event get it through handleEvent().
    InputEvent none;
    watch(none);
}

void TutorialMission::phase5()
{
    if (tellSection((flags & MISSION_WON) ? "Success" : "Failure")) {
        Gump::killExclusive();
        pause();
    }
    flags |= MISSION_ADVANCE;
}

// ---------------------------------------------------------------------------
// Events

bool TutorialMission::handleEvent(const InputEvent& e)
{
    // Moves the step on without its objective. It still goes through stepAdvance(), so it is
    // ignored during a page countdown and kept for later while the clock is paused.
    if (eventIs(e, Cmd::MissionNextStage) && (e.code & EVENT_COMMAND)) {
        stepAdvance();
        return true;
    }
    if (eventIs(e, Cmd::MissionNextTellAt) && (e.code & EVENT_COMMAND)) {
        tellAtPage();
        return true;
    }
    return watch(e);
}

void TutorialMission::tellAtPage()
{
    std::string page = lookupItem("tellAtList", tellAtIndex);
    if (!isPlayerOut(localId()) && !page.empty())
        showAndHold(page.c_str());
    // Moves on whether or not the page was shown, so the timer in watch() does not bring up the
    // same page again.
    tellAtIndex += 1;
    tellAtTime = tellAtTimeOf(tellAtIndex);
}

void TutorialMission::eventPages()
{
    // The order must match the indexes of conditions[] and of the marks in playerPageMarks below.
    static const char* const kinds[5] = {"TempleDead", "TempleHalfDead", "PriestDead", "PriestCaptured",
                                         "PriestSaved"};
    int me = localId();
    int good = 0, bad = 0;
    for (int n = 1; n <= 8; ++n) {
        Player* p = getPlayer(n);
        // Slots that no person has logged in to and no computer player holds count for neither
        // side.
        if (!p || !(p->flags & (PF_EVER_LOGGED_IN | PF_IS_AI)))
            continue;
        int home = p->firstTempleSid;
        // A fort without a home piece (no vortex yet) has lost nothing: its
        // temple pages wait until the player has had a home piece.
        if (home)
            homeSeen[n] = 1;
        bool homeMissing = !liveSquid(home) || squidAt(home)->isFree();
        bool conditions[5] = {};
        if (homeSeen[n]) {
            conditions[0] = homeMissing || squidAt(home)->isDead();
            // A home piece that is gone also counts as half dead, so both temple pages fall due
            // together.
            if (homeMissing)
                conditions[1] = true;
            else if (MainSquid* m = mainSquidAt(home))
                conditions[1] = m->hitPoints < m->getMaxHitPoints() / 2;
        }
        bool out = isPlayerOut(n);
        conditions[2] = out;
        conditions[3] = isPlayerPriestHeld(n);
        int priest = findPriestOfPlayer(n);
        // Saved: another player's priest brought onto the local player's
        // ground; the local player's own priest at home is no rescue.
        conditions[4] = n != me && priest && liveSquid(priest) && islePlayerAt(positionOf(priest)) == me;
        for (int k = 0; k < 5; ++k) {
            // The modal test is made again for each page. If one page opens a modal gump, the
            // others stay unmarked and come on a later pass.
            if (!conditions[k] || playerPageMarks[n][k] || !noModalGump())
                continue;
            char page[48];
            // Gives names such as "ai2PriestDead", or "Demoai2PriestDead" in a demo.
            snprintf(page, sizeof page, "%sai%d%s", demo ? "Demo" : "", n, kinds[k]);
            showAndHold(page);
            // Marked even when the mission has no such section, so each page is tried once for
            // each player.
            playerPageMarks[n][k] = 1;
        }
        if (!out) {
            // An alliance counts only when both sides have made it; a one-sided one leaves the
            // player among the opponents.
            bool allied = n == me || (me >= 0 && me < MAX_PLAYERS && allianceMatrix[me][n] && allianceMatrix[n][me]);
            (allied ? good : bad) += 1;
        }
    }
    // A side that never had a player in this mission has not been beaten.
    if (good)
        teamSeen[0] = 1;
    if (bad)
        teamSeen[1] = 1;
    const char* team[3] = {"GoodTeamDead", "BadTeamDead", "Failed"};
    // "Failed" looks at the local player alone, so it can come while an ally still plays and
    // "GoodTeamDead" is not yet due.
    bool teamConditions[3] = {teamSeen[0] && good == 0, teamSeen[1] && bad == 0, isPlayerOut(me)};
    for (int k = 0; k < 3; ++k) {
        if (!teamConditions[k] || teamPageMarks[k] || !noModalGump())
            continue;
        char page[48];
        snprintf(page, sizeof page, "%s%s", demo ? "Demo" : "", team[k]);
        showAndHold(page);
        teamPageMarks[k] = 1;
    }
}

bool TutorialMission::watch(const InputEvent& e)
{
    if (!started)
        return false;
    tutorialHoldFire = 0;
    eventPages();

    double t = now();
    // A paused clock does not wait for the deadline. The countdown needs ten passes in a row
    // without a modal gump, since one that opens sets it back to 10.
    if ((t >= stepDeadline || FullTime::isPaused()) && stepCountdown > 0) {
        if (noModalGump())
            stepCountdown -= 1;
        else
            stepCountdown = 10;
        if (stepCountdown == 0)
            showStepPage();
    }

    // Pages come in the order of the text, not sorted by time: with "@90" before "@30", the second
    // is overdue as soon as the first has been shown. A modal gump or an active cursor delays a
    // page but does not drop it.
    if (tellAtTime != 0 && t - startTime > tellAtTime && noModalGump() && !isCursorActive()) {
        std::string page = lookupItem("tellAtList", tellAtIndex);
        if (!isPlayerOut(localId()) && !page.empty())
            showAndHold(page.c_str());
        tellAtIndex += 1;
        tellAtTime = tellAtTimeOf(tellAtIndex);
    }

    // Waits for the step's page before releasing the clock, so a page shown during the countdown
    // keeps its hold until then.
    if (clockHeld && stepCountdown == 0) {
        if (isDialogOpen() || !noModalGump() || Gump::anyExclusive()) {
            quietPasses = 0;
        } else if (++quietPasses > 6) {
            FullTime::unpause();
            clockHeld = 0;
            quietPasses = 0;
        }
    }

    if (demo && demoRestartTime != 0 && t >= demoRestartTime) {
        postInputEvent(Cmd::MissionRestart, 0, 0);
        // Cleared so that the restart is posted once and not on every further pass.
        demoRestartTime = 0;
    }

    // A demo shows its pages but has no objectives to check.
    if (stepCountdown != 0 || demo)
        return false;
    // Makes up for an objective met while the clock was paused. The letter is compared so that a
    // request left from another step has no effect. When the step moves on, the new countdown ends
    // this pass below.
    if (advancePending && advancePending == tutorialStep && !FullTime::isPaused())
        stepAdvance();
    if (stepCountdown != 0)
        return false;
    return check(e);
}

// ---------------------------------------------------------------------------
// The lesson checkers

bool TutorialMission::check(const InputEvent& e)
{
    switch (currentTutorial) {
    case 1: return lesson1(e);
    case 2: return lesson2(e);
    case 3: return lesson3(e);
    case 4: return lesson4(e);
    case 5: return lesson5(e);
    case 6: return lesson6(e);
    default: return false;
    }
}

bool TutorialMission::lesson1(const InputEvent& e)
{
    switch (tutorialStep) {
    case 'A':
        if (eventIs(e, Cmd::ViewHome) || myBuiltCountByGenus(G_BRIDGE) > 0)
            stepAdvance();
        // The one case in which a lesson checker returns true; the others act on the event and
        // return false.
        return eventIs(e, Cmd::CanonGumpSelected);
    case 'B':
        // Met with the eighth bridge piece; step C below is met with the nineteenth.
        if (myBuiltCountByGenus(G_BRIDGE) > 7)
            stepAdvance();
        return false;
    case 'C':
        if (myBuiltCountByGenus(G_BRIDGE) > 18) {
            stepAdvance();
            // The pass repeats while a page holds the clock: the geysers
            // come once.
            if (!playerGeysersPlaced) {
                placePlayerGeysers();
                playerGeysersPlaced = 1;
            }
        }
        return false;
    case 'D': {
        Player* me = getPlayer(localId());
        // Graph id 0 means that there is no home network to compare with, so no geyser can count
        // as joined to it.
        int homeGraph = me ? graphIdOfSquid(me->firstTempleSid) : 0;
        for (int i = 0; i < geyserTimers.lastPlacedCount && i < 5; ++i)
            if (homeGraph && graphIdOfSquid(geyserTimers.lastPlaced[i]) == homeGraph) {
                stepAdvance();
                break;
            }
        return false;
    }
    case 'E':
        if (playerIdKnown && getMoney(localId()) >= 200)
            stepAdvance();
        return false;
    case 'F':
        if (playerIdKnown && getMoney(localId()) >= 600)
            stepAdvance();
        return false;
    default: return false;
    }
}

bool TutorialMission::lesson2(const InputEvent& e)
{
    double t = now();
    switch (tutorialStep) {
    case 'A':
        // Set on every pass of this step, so the settings hold until the first vortex is built.
        globalBattleOptions[BO_UNIT_RATE] = 2;
        globalBattleOptions[BO_GENERATOR_RANGE] = 0;
        applyBattleOptions(nullptr, 0);
        if (myBuiltCountByGenus(G_VORTEX) > 0)
            stepAdvance();
        break;
    case 'B':
        setTypeAllowed(TYPE_SUN_FACTORY, 1);
        if (myBuiltCountByGenus(G_FACTORY) > 0) {
            stepAdvance();
            clearTheSelection();
        }
        break;
    case 'C':
        if (genusOf(getSelectedSid()) & G_VORTEX) {
            // The timer has three states here: 0 is idle, a positive value is the time the hint is
            // due, and -1 means the hint has been given. A vortex selected at 50 brings the page
            // at 52 or on the first pass after it.
            if (stepTimer == 0) {
                stepTimer = t + 2;
            } else if (stepTimer > 0 && t >= stepTimer) {
                showAndHold("NotVortex");
                clearTheSelection();
                stepTimer = -1;  // run out: not started again
            }
        }
        if (myDeckHas(TYPE_SUN_ARCHER))
            stepAdvance();
        break;
    case 'D':
        if (myTypeBuiltCount(TYPE_SUN_ARCHER) >= 1)
            stepAdvance();
        break;
    case 'E':
        if (myTypeBuiltCount(TYPE_SUN_ARCHER) >= 2) {
            stepAdvance();
            clearTheSelection();
        }
        break;
    case 'F':
        // Once started, the timer runs on even if the vortex is no longer selected: selected at
        // 50, the step is met at 54.
        if (stepTimer == 0) {
            if (genusOf(getSelectedSid()) & G_VORTEX)
                stepTimer = t + 4;
        } else if (t >= stepTimer) {
            stepAdvance();
            clearTheSelection();
        }
        break;
    case 'G':
        if (myTypeBuiltCount(TYPE_SUN_ARCHER) >= 4) {
            stepAdvance();
            clearTheSelection();
            stepTimer = 0;
        }
        break;
    case 'H':
        denySalvage = 0;
        // The salvage command arrives as a single event, so the timer remembers it and the step
        // ends two seconds later.
        if (stepTimer == 0) {
            if (eventIs(e, Cmd::Salvage) && (e.code & EVENT_COMMAND))
                stepTimer = t + 2;
        } else if (t >= stepTimer) {
            stepAdvance();
            stepTimer = 0;
        }
        break;
    default: break;
    }
    return false;
}

bool TutorialMission::lesson3(const InputEvent& e)
{
    int me = localId();
    switch (tutorialStep) {
    case 'A':
        unitRate2();
        if (eventIs(e, Cmd::VormCrystalEaten))
            stepAdvance();
        break;
    case 'B': {
        int mine = findPriestOfPlayer(me), theirs = findPriestOfPlayer(me + 1);
        // A missing priest also meets the step; otherwise the lesson could wait for a connection
        // that can no longer be made.
        if (!mine || !theirs || graphIdOfSquid(mine) == graphIdOfSquid(theirs))
            stepAdvance();
        break;
    }
    case 'C':
        if (myDeckHas(TYPE_SUN_ARCHER))
            stepAdvance();
        break;
    case 'D':
        // Wind is the technology taught here, but a rain or thunder battery in the deck does as
        // well.
        learnTechnology(TYPE_WIND_BATTERY);
        if (myDeckHas(TYPE_RAIN_BATTERY) || myDeckHas(TYPE_WIND_BATTERY) || myDeckHas(TYPE_THUNDER_BATTERY))
            stepAdvance();
        break;
    case 'E':
        if (eventIs(e, Cmd::PieceDropped) && liveSquid((int)e.param1) &&
            squidAt((int)e.param1)->getType() == TYPE_SUN_ARCHER) {
            BoardCoord at = positionOf((int)e.param1);
            // The archer must land away from the start island and not on a piece of the
            // three-by-three island genus.
            if (islandList.islandAt(at) != startIslandOf(me) && !findGenusAt(at.x, at.y, G_ISLAND_THREE_BY_THREE))
                stepAdvance();
        }
        break;
    case 'F': {
        int theirs = findPriestOfPlayer(me + 1);
        if (!theirs || isPriestWounded(theirs))
            stepAdvance();
        break;
    }
    case 'G':
        // The genus test also proves that the sid is live, so the owner may be read after it.
        // Owner 0 means that the priest belongs to no player.
        if (eventIs(e, Cmd::CarrierAboutToPickup) && (genusOf((int)e.param1) & G_PRIEST) &&
            squidAt((int)e.param1)->playerId == 0)
            stepAdvance();
        break;
    default: break;
    }
    return false;
}

bool TutorialMission::lesson4(const InputEvent& e)
{
    switch (tutorialStep) {
    case 'A':
        // The dais stays forbidden until step F allows it, so the later steps cannot be met ahead
        // of time.
        setTypeAllowed(TYPE_DAIS, 0);
        unitRate2();
        if (myDeckHas(TYPE_SUN_ARCHER) && myDeckHas(TYPE_WIND_BATTERY))
            stepAdvance();
        break;
    case 'B':
        if (!otherPlayersHave(TYPE_SUN_CANNON))
            stepAdvance();
        break;
    case 'C':
        learnTechnology(TYPE_SUN_CANNON);
        if (myDeckHas(TYPE_SUN_CANNON))
            stepAdvance();
        break;
    case 'D':
        if (!otherPlayersHave(TYPE_SUN_ARCHER))
            stepAdvance();
        break;
    case 'E':
        // Besides an unowned priest in param1, the second parameter must be a live sun walker.
        if (eventIs(e, Cmd::CarrierAboutToPickup) && (genusOf((int)e.param1) & G_PRIEST) &&
            squidAt((int)e.param1)->playerId == 0 && liveSquid((int)e.param2) &&
            squidAt((int)e.param2)->getType() == TYPE_SUN_WALKER)
            stepAdvance();
        break;
    case 'F':
        setTypeAllowed(TYPE_DAIS, 1);
        if (myTypeCount(TYPE_DAIS) > 0)
            stepAdvance();
        break;
    case 'G':
        if (eventIs(e, Cmd::PriestDropOnAltar))
            stepAdvance();
        break;
    case 'H':
        if (eventIs(e, Cmd::SacrificeDone))
            stepAdvance();
        break;
    default: break;
    }
    return false;
}

bool TutorialMission::lesson5(const InputEvent& e)
{
    if (typeCount(TYPE_WIND_VORTEX) <= 0 && !vortexPageShown) {
        showAndHold("VortexDestroyed");
        vortexPageShown = 1;
    }
    bool fullDeck = myDeckHas(TYPE_SUN_ARCHER) && myDeckHas(TYPE_SUN_CANNON) && myDeckHas(TYPE_SUN_BLOCKER) &&
                    myDeckHas(TYPE_WIND_BATTERY);
    // Before step C the deck is still being filled, as step B waits for exactly these four types.
    // From C on, a missing one means that something was lost, and the page says so once.
    if (tutorialStep >= 'C' && !fullDeck && !factoryPageShown) {
        showAndHold("FactoryDestroyed");
        factoryPageShown = 1;
    }
    double t = now();
    bool enemyGuns = otherPlayersHave(TYPE_THUNDER_CANNON) || otherPlayersHave(TYPE_SUN_AVIARY);
    switch (tutorialStep) {
    case 'A':
        unitRate2();
        // Here both parameters are compared with type numbers, unlike the pickup events, whose
        // parameters are sids.
        if (eventIs(e, Cmd::MissileHitTarget) && e.param1 == TYPE_THUNDER_CANNON_MISSILE && e.param2 == TYPE_SUN_BLOCKER)
            stepAdvance();
        break;
    case 'B':
        if (fullDeck)
            stepAdvance();
        break;
    case 'C': {
        if (stepTimer == 0) {
            int selected = getSelectedSid();
            bool aviary = liveSquid(selected) && squidAt(selected)->getType() == TYPE_SUN_AVIARY;
            // The step also goes on when no other player has a thunder cannon or sun aviary left,
            // since there may be no aviary to select.
            if (aviary || !enemyGuns)
                stepTimer = t + 5;
        } else if (t >= stepTimer) {
            char before = tutorialStep;
            stepAdvance();
            // While the clock is paused stepAdvance() only notes the request and the letter stays.
            // The run-out timer is then kept, so the step does not wait another five seconds.
            if (tutorialStep != before)
                stepTimer = 0;
            clearTheSelection();
        }
        break;
    }
    case 'D':
        if (!enemyGuns)
            stepAdvance();
        break;
    case 'E':
        if (eventIs(e, Cmd::CarrierAboutToPickup) && (genusOf((int)e.param1) & G_BOMB))
            stepAdvance();
        break;
    case 'F':
        if (eventIs(e, Cmd::SacrificeDone))
            stepAdvance();
        break;
    default: break;
    }
    return false;
}

bool TutorialMission::lesson6(const InputEvent& e)
{
    switch (tutorialStep) {
    case 'A':
        unitRate2();
        if (typeCount(TYPE_WIND_BALLOON) > 0 && typeCount(TYPE_WIND_BATTERY) > 0)
            stepAdvance();
        break;
    case 'B':
        if (eventIs(e, Cmd::VormCrystalEaten))
            stepAdvance();
        break;
    case 'C':
        learnTechnology(TYPE_WIND_ARCHER);
        if (myDeckHas(TYPE_WIND_ARCHER))
            stepAdvance();
        break;
    case 'D':
        if (typeCount(TYPE_WIND_ARCHER) >= 1)
            stepAdvance();
        break;
    case 'E':
        // These counts cover the whole board, so the local player's own sun archers must be gone
        // as well.
        if (typeCount(TYPE_SUN_ARCHER) == 0 && typeCount(TYPE_SUN_AVIARY) == 0 && typeCount(TYPE_THUNDER_CANNON) == 0)
            stepAdvance();
        break;
    default: break;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Handing pieces to a computer player

void handOverOutlyingPieces(int player)
{
    int me = localId();
    int home = startIslandOf(me);
    for (int sid = 2; sid < numSquids; ++sid) {
        Squid* s = squidAt(sid);
        // Free slots, contained pieces and pieces of third players are left alone; unowned pieces
        // are handed over together with the local player's.
        if (s->isFree() || s->isContained() || (s->playerId != me && s->playerId != 0))
            continue;
        const VeltType& type = s->getVeltType();
        int typeNum = s->getType();
        if (!type.getGenus() || typeNum == TYPE_PLAYER || typeNum == TYPE_BRIDGE)
            continue;
        BoardCoord at{s->x, s->y};
        int island = islandList.islandAt(at);
        if (island == home)
            continue;
        MainSquid* m = mainSquidAt(sid);
        if (!m)
            continue;
        // Taken off the local player's counts before the owner changes, as only pieces of that
        // player are in them. An unowned piece was never counted there.
        if (s->playerId == me && me) {
            decMyTypeCount(typeNum);
            decMyTypeBuiltCount(typeNum);
        }
        m->setPlayerId(player);
        if (type.getGenus() & G_PRIEST) {
            // Raised and lowered by one rather than set, so a value from an enclosing load is
            // kept.
            duringLoad += 1;
            m->setPlayerId(player);
            duringLoad -= 1;
        }
        if (type.getGenus() & G_VORTEX)
            if (Player* p = getPlayer(player))
                p->startIsland = island;
    }
}
