/*
 * Plays a mission whose goals come from its mission file. Phase 2 runs the file's start commands
 * and waits for their battle, phase 3 turns the file's keys into criterion objects and sets the
 * money, and phase 4 polls those objects until the mission is won or lost. Phase 5 reads the
 * result from the flag bits that phase 4 left. The mission owns its criteria; the destructor
 * deletes them and lifts the limits on types, salvage and ascending.
 */
#include "ai/normalMission.h"

#include <cstdio>
#include <cstdlib>

#include "ai/guide.h"
#include "core/Player.h"
#include "core/VeltType.h"
#include "core/deck.h"
#include "core/fortSpec.h"
#include "core/money.h"
#include "net/state.h"
#include "screens/CombatGump.h"
#include "screens/DialogGump.h"
#include "screens/chatgump.h"
#include "screens/ui.h"
#include "shell/BaseFile.h"
#include "shell/FullTime.h"
#include "shell/trace.h"
#include "world/nugget.h"
#include "world/worldServices.h"

namespace {

constexpr int EDIT_MODE_MONEY = 194162;
constexpr int CRITERIA_TYPES_READ = 30;

Mission* makeNormal() { return new NormalMission; }
struct Registration {
    Registration() { installNormalMission(); }
} registration;

double now() { return FullTime::gameTime(); }

}  // namespace

void installNormalMission()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    registerMissionType("Normal", makeNormal);
}

// ---------------------------------------------------------------------------
// Criteria

int DeadlineCriterion::evaluate() { return now() < endTime ? 3 : 2; }

TypeListCriterion::TypeListCriterion(const int* list, int count)
{
    QM_ASSERT(count > 0);
    for (int i = 0; i < count && i < 20; ++i)
        types[total++] = list[i];
}

int BuildCriterion::evaluate()
{
    // One piece of each type is enough, so a type listed twice asks for no second piece. The
    // counts are read afresh on each call: losing the last piece of a type makes the criterion
    // unmet again.
    for (int i = 0; i < total; ++i)
        if (myTypeCount(types[i]) <= 0)
            return 0;
    return 1;
}

int ResearchCriterion::evaluate()
{
    for (int i = 0; i < total; ++i)
        if (!myDeckHas(types[i]))
            return 0;
    return 1;
}

int MoneyCriterion::evaluate() { return getMoney(myPlayerId()) >= (float)amount ? 1 : 0; }

// ---------------------------------------------------------------------------
// The mission

NormalMission::~NormalMission()
{
    for (Criterion*& c : criteria) {
        delete c;
        c = nullptr;
    }
    setAllTypesAllowed(1);
    denySalvage = 0;
    denyAscend = 0;
}

void NormalMission::addCriterion(Criterion* c)
{
    for (Criterion*& slot : criteria)
        if (!slot) {
            slot = c;
            return;
        }
    // The slots are full. The mission owns what it is given, so a criterion it cannot keep is
    // deleted here.
    QM_ASSERT(0);
    delete c;
}

int NormalMission::criterionCount() const
{
    int n = 0;
    for (Criterion* c : criteria)
        n += c != nullptr;
    return n;
}

void NormalMission::phase0()
{
    tellSection("Objective");
    // Called in a later phase, this shows the page again without moving the mission on.
    if (phase == 0)
        flags |= MISSION_ADVANCE;
}

void NormalMission::phase2()
{
    if (!startCommandsRun) {
        startCommandsRun = 1;
        std::string saveFort = lookup("saveFort");
        if (!saveFort.empty()) {
            if (canOpenFile(fortFileName(saveFort.c_str())))
                trace(TRACE_GENERAL, "The fort \"%s\" exists already: the mission plays on under its own fort\n",
                      saveFort.c_str());
            else
                setCurFort(saveFort.c_str());
        }
        // The keys must follow on without a gap: with Run0 and Run2 alone, only Run0 is run.
        for (int n = 0;; ++n) {
            char key[24];
            snprintf(key, sizeof key, "Run%d", n);
            std::string command = lookup(key);
            if (command.empty())
                break;
            runCommandString(command.c_str());
            awaitingBattle = 1;
        }
    }
    // The start commands bring up the battle over the next frames; the
    // money, deadline and criteria go onto the running board, not before it.
    if (awaitingBattle && !missionBattleRunning())
        return;
    awaitingBattle = 0;
    flags |= MISSION_ADVANCE;
}

void NormalMission::addTypeListCriterion(const char* key, bool build)
{
    int types[CRITERIA_TYPES_READ];
    int count = 0;
    for (int n = 0; n < CRITERIA_TYPES_READ; ++n) {
        std::string item = lookupItem(key, n);
        if (item.empty())
            break;
        int type = findTypeNum(item.c_str());
        if (type < 0) {
            trace(TRACE_ERROR, "ERROR in NormalMission: \"%s\" of \"%s\" names no type\n", item.c_str(), key);
            continue;
        }
        types[count++] = type;
    }
    // More names are read than a criterion can hold: 30 names with 2 unknown leave 28 types, and
    // the first 20 of them are kept.
    if (count > 20)
        count = 20;
    // A criterion without types would count as met at once, and its constructor asserts against
    // it.
    if (count == 0)
        return;
    if (build)
        addCriterion(new BuildCriterion(types, count));
    else
        addCriterion(new ResearchCriterion(types, count));
}

void NormalMission::phase3()
{
    applyTypeList("tech");
    denySalvage = atoi(lookupDefault("denySalvage", "0"));
    denyAscend = atoi(lookupDefault("denyAscend", "0"));
    double deadline = atof(lookupDefault("deadline", "0"));
    // The file gives the seconds from now. Until they are over the criterion yields 3, which
    // counts as met, so a deadline does not hold up a win.
    if (deadline > 0)
        addCriterion(new DeadlineCriterion(now() + deadline));
    addTypeListCriterion("buildCriteria", true);
    addTypeListCriterion("researchCriteria", false);
    int money = atoi(lookupDefault("moneyCriteria", "0"));
    if (money != 0)
        addCriterion(new MoneyCriterion(money));
    int initial = atoi(lookupDefault("initialMoney", "0"));
    if (inEditorMode)
        initial = EDIT_MODE_MONEY;
    setMoney(myPlayerId(), (float)initial);
    refreshVormPowerDisplay();
    // Read as a whole number: "0.5" gives 0 and so falls back to 2.5.
    successDelay = (float)atoi(lookupDefault("successDelay", "0"));
    if (successDelay == 0)
        successDelay = 2.5f;
    if (atoi(lookupDefault("vormGeysers", "0")) != 0)
        placeGeysers();
    advance();
}

void NormalMission::phase4()
{
    // A mission without criteria keeps this true and is won after the success delay.
    bool allMet = true;
    for (Criterion* c : criteria) {
        if (!c)
            continue;
        int v = c->evaluate();
        // One failed criterion ends the mission, even during the success countdown. Bit 0x4 stays
        // unset, which phase 5 reads as a loss.
        if (v == 2) {
            flags |= MISSION_ADVANCE | 0x2;
            return;
        }
        if (v == 0)
            allMet = false;
    }
    // Zero means no countdown is running. With all criteria met at 100 and a delay of 2.5, the win
    // comes at 102.5; a criterion lost at 101 clears the countdown, and the full delay starts over
    // once all are met again.
    if (successTime != 0) {
        if (!allMet)
            successTime = 0;
        else if (now() >= successTime)
            flags |= MISSION_ADVANCE | 0x2 | 0x4;
        return;
    }
    if (allMet)
        successTime = now() + successDelay;
}

void NormalMission::phase5()
{
    bool won = (flags & 0x4) != 0;
    recordMissionResult(*this, won);
    tellSection(won ? "Success" : "Failure");
    flags |= MISSION_ADVANCE;
}

void NormalMission::whileHeld()
{
    // Each call moves the end of a running countdown, so the full delay is still to come when the
    // hold ends.
    if (successTime != 0)
        successTime = now() + successDelay;
}

void NormalMission::stop()
{
    chatPrint("Stop the mission.\n");
    flags |= MISSION_ADVANCE;
}
