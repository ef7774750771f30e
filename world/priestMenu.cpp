// The priest's own part of its context menu: what it may construct, its
// prayer and the learned knowledge.
#include <cstdint>
#include <cstdio>

#include "core/Player.h"
#include "core/Squid.h"
#include "core/VeltType.h"
#include "core/forms.h"
#include "gumps/MenuGump.h"
#include "net/state.h"
#include "screens/buildMenu.h"
#include "screens/commandTable.h"
#include "shell/options.h"
#include "shell/xlat.h"
#include "world/priest.h"
#include "world/worldServices.h"

namespace {

// In fort mode the player number is myTemplateSlot. hasTechnologyOfTheme makes the same choice, so
// the ownership test and the workshop check below speak of the same player.
int localPlayer() { return inFortMode ? myTemplateSlot : myPlayerId(); }

// The workshop of each element, with the element whose knowledge it needs.
struct Workshop {
    int type, element;
};
const Workshop workshops[] = {
    {TYPE_SUN_FACTORY, THEME_SUN},
    {TYPE_WIND_FACTORY, THEME_WIND},
    {TYPE_RAIN_FACTORY, THEME_RAIN},
    {TYPE_THUNDER_FACTORY, THEME_THUNDER},
};

}  // namespace

void Priest::buildMenu()
{
    int sid = getSid();
    // Player 0 means no owner, so a neutral priest gets none of these entries even if the local
    // number is 0 too.
    if (playerId != 0 && playerId == localPlayer()) {
        Player* owner = getPlayer(playerId);
        // A building still in process counts as taken, so a second one cannot be ordered while the
        // first goes up.
        bool templeTaken = owner && (owner->firstTempleSid || owner->inProcessTempleSid);
        bool altarTaken = owner && (owner->firstAltarSid || owner->inProcessAltarSid);
        bool busy = isIncapacitated() || isPraying() || isImmobile();
        char text[128];

        // Menus nest: each endMenu closes the latest one begun, so the temple and workshop menus
        // must end before the construct menu that holds them.
        beginMenu();
        addMenuTitle(translate("Construct Building\n"));
        beginPopupMenu();
        for (int type : {TYPE_WIND_VORTEX, TYPE_RAIN_VORTEX, TYPE_THUNDER_VORTEX})
            addBuildMenuItem(type, templeTaken ? 1 : 0, sid);
        MenuGump* temples = endMenu();
        snprintf(text, sizeof text, translate("%sTemple"), templeTaken ? "~x" : "");
        // The flags run opposite ways: a blocked entry passes 1 to addBuildMenuItem but 0 to
        // addMenuSubmenu.
        addMenuSubmenu(text, temples, templeTaken ? 0 : 1);

        bool anyWorkshop = false;
        for (const Workshop& w : workshops)
            anyWorkshop = anyWorkshop || isTypeAllowed(w.type);
        if (anyWorkshop && (inBattleMode || cheat || inEditorMode)) {
            beginPopupMenu();
            for (const Workshop& w : workshops)
                addBuildMenuItem(w.type, hasTechnologyOfTheme(w.element) ? 0 : 1, sid);
            MenuGump* shops = endMenu();
            addMenuSubmenu(translate("Workshop"), shops);
        }
        if (!inSingle)
            addBuildMenuItem(TYPE_OUTPOST, 0, sid);
        addBuildMenuItem(TYPE_DAIS, altarTaken ? 1 : 0, sid);
        MenuGump* construct = endMenu();
        snprintf(text, sizeof text, translate("%sConstruct~."), isIncapacitated() ? "~r" : "");
        addMenuSubmenu(text, construct, busy ? 0 : 1);

        // Prayer is left out while the priest already carries the spell.
        if (!inSingle && !busy && !findContainedType(sid, 0, TYPE_BOMB_SPECIAL_ONE, 0)) {
            beginMenu();
            addMenuTitle(translate("Prayer\n"));
            // The parameter packs the type above bit 16 and the sid below it, so the sid must fit
            // in 16 bits: type 5 with sid 300 gives 327980.
            addMenuItem(translate("Pray for Devastation Spell"), Cmd::Pray,
                        ((intptr_t)TYPE_BOMB_SPECIAL_ONE << 16) | (intptr_t)sid);
            MenuGump* prayer = endMenu();
            snprintf(text, sizeof text, translate("%sPray~."), "");
            addMenuSubmenu(text, prayer);
        }
        addMenuItem(translate("View Learned Knowledge"), Cmd::ShowTechnology, 0);
        addMenuSeparator();
    }
    // For a priest that is not the local player's, the carrier's entries are the whole menu.
    Carrier::buildMenu();
}
