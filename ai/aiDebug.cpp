// The brains' debug menu and debug hook.
#include <cstdio>

#include "ai/Ai.h"
#include "gumps/MenuGump.h"
#include "screens/commandTable.h"
#include "shell/options.h"

// Builds the debug menu for one player's brain and carries out the reporting and channel toggles.
// An item carries a command with one parameter: the player id for reporting, a channel index for a
// debug switch, a packed number for a brain parameter. The hook ignores events without
// EVENT_COMMAND and compares codes under EVENT_CODE_MASK.
void aiDebugHook(uint32_t event, intptr_t param2)
{
    if (!(event & EVENT_COMMAND))
        return;
    uint32_t code = event & EVENT_CODE_MASK;
    if (code == (Cmd::ToggleReporting & EVENT_CODE_MASK))
        commandToggleReporting((int)param2);
    else if (code == (Cmd::ToggleDebug & EVENT_CODE_MASK))
        commandToggleDebug((int)param2);
}

void showAiDebugMenu(int playerId)
{
    Ai* ai = playerId >= 1 ? getAi(playerId) : nullptr;
    if (!ai)
        return;
    if (!ai->initialised)
        addMenuText("NOT INITIALIZED\n");
    addMenuText("~kMoney=%d~.\n", ai->money);
    // A goal outside 0 to 4 shows entry 0, "None", so the index stays inside the table.
    addMenuText("~kGoal=%s~.\n", aiGoalNames[ai->goal >= 0 && ai->goal < 5 ? ai->goal : 0]);

    beginMenu();
    addMenuCheckItem(ai->reporting, "AI Reporting", Cmd::ToggleReporting, playerId);
    addMenuSeparator();
    static const char* const channelNames[AI_LOG_CHANNELS] = {"Debug Bridge", "Debug Geyser", "Debug Lay Piece",
                                                              "Debug Build",  "Debug Move",   "Debug Dry Spot",
                                                              "Debug Factory"};
    for (int c = 0; c < AI_LOG_CHANNELS; ++c)
        addMenuCheckItem(aiLogChannels[c] == 29, channelNames[c], Cmd::ToggleDebug, c);
    MenuGump* debug = endMenu();
    addMenuSubmenu("AI Debug", debug);

    struct Param {
        const char* name;
        int kind;
        int values[4];
        int count;
        int current;
    } list[] = {
        {"aiBridgeDrawRate", 0, {0, 1, 2, 6}, 4, (int)ai->params.bridgeDrawRate},
        {"aiTimeBetweenMoves", 1, {2, 3, 4}, 3, (int)ai->params.timeBetweenMoves},
        {"aiGeyserAttachments", 2, {3, 6, 9}, 3, ai->params.geyserAttachments},
        {"aiCollectors", 3, {3, 6, 10}, 3, ai->params.collectors},
        {"aiMoneyRechargeRate", 4, {0, 8, 30}, 3, ai->params.moneyRechargeRate},
    };
    beginMenu();
    for (const Param& p : list) {
        beginMenu();
        // The loop stops at count because a three-value list leaves its fourth slot at 0, which
        // would otherwise appear as a choice.
        for (int i = 0; i < p.count; ++i) {
            char text[16];
            snprintf(text, sizeof text, "%d", p.values[i]);
            // Player in the low 4 bits, kind from bit 4, value from bit 16: player 2, kind 3,
            // value 6 gives 0x60032. The player id must stay below 16 or it runs into the kind.
            intptr_t packed = (intptr_t)playerId | ((intptr_t)p.kind << 4) | ((intptr_t)p.values[i] << 16);
            addMenuCheckItem(p.values[i] == p.current, text, Cmd::AiParamSet, packed);
        }
        MenuGump* sub = endMenu();
        addMenuSubmenu(p.name, sub);
    }
    MenuGump* paramsMenu = endMenu();
    addMenuSubmenu("AI Parameters", paramsMenu);
}
