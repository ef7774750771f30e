/*
 * Offers fort pieces as menu entries and turns a chosen entry into a piece on the cursor. The type
 * and the container's sid travel packed in one command parameter. Lack of money just colours the
 * price in the menu; the refusal comes in buildFortPiece, which tests technology and money at the
 * moment of building.
 */
#include "screens/buildMenu.h"

#include <cstdint>
#include <cstdio>

#include "core/Player.h"
#include "core/Squid.h"
#include "core/VeltType.h"
#include "core/forms.h"
#include "core/money.h"
#include "gumps/MenuGump.h"
#include "net/battleOptions.h"
#include "net/state.h"
#include "screens/commandTable.h"
#include "screens/cursor.h"
#include "screens/ui.h"
#include "shell/trace.h"
#include "shell/xlat.h"
#include "world/priest.h"
#include "world/worldServices.h"

namespace {

// The id whose money is tested: the template slot in fort mode, the player's own id elsewhere.
int localPlayer() { return inFortMode ? myTemplateSlot : myPlayerId(); }

int altarLevelNow()
{
    if (!_myCoreData)
        return 0;
    return _myCoreData->altarLevel;
}

bool isFactoryType(int type) { return (typeOf(type).genus & gFACTORY) != 0; }

}  // namespace

void buildMenuItemText(int type, int affordable, char* out, size_t size)
{
    const VeltType& t = typeOf(type);
    char price[96] = "";
    int cost = (int)t.cost;
    // A type that costs nothing gets no price part, so its text ends after the description.
    if (cost != 0)
        snprintf(price, sizeof price, translate(" for %s%d~[IfortGump.3]"), affordable ? "" : "~r", cost);
    const char* name = t.getDescription();
    if (type == TYPE_ALTAR || type == TYPE_DAIS)
        snprintf(out, size, translate("Build Level %d %s%s"), altarLevelNow() + 1, name ? name : "", price);
    else
        snprintf(out, size, translate("Build %s%s"), name ? name : "", price);
}

void addBuildMenuItem(int type, int disabled, int argument)
{
    if (!isTypeAllowed(type))
        return;
    const VeltType& t = typeOf(type);
    bool affordable = inEditorMode || t.cost <= getMoney(localPlayer());
    char text[256];
    buildMenuItemText(type, affordable ? 1 : 0, text, sizeof text);
    bool enabled = !disabled && !isUnitExcluded(globalBattleOptions, type);
    // The type sits above the low 16 bits and the argument within them: type 300 with argument 5
    // gives 19660805. The mask keeps a large or negative argument from changing the type.
    intptr_t param = ((intptr_t)type << 16) | ((intptr_t)argument & 0xFFFF);
    addMenuItem(text, Cmd::BuildFortPiece, param, 1, enabled ? 1 : 0);
}

void buildFortPiece(int type, int containerSid)
{
    // The range is tested first, before the type is used for any lookup.
    if (type < FIRST_WORLD_TYPE || type >= NUM_TYPES || !isTypeAllowed(type)) {
        trace(TRACE_ERROR, "ERROR in buildFortPiece: type %d cannot be built\n", type);
        return;
    }
    if (!isValidSid(containerSid) || squidAt(containerSid)->isFree()) {
        trace(TRACE_ERROR, "ERROR in buildFortPiece: no container %d\n", containerSid);
        return;
    }
    const VeltType& t = typeOf(type);
    if (!inEditorMode) {
        if (isFactoryType(type) && !hasTechnologyOfTheme(t.theme)) {
            tell("NoTechTheme");
            return;
        }
        if (t.cost > getMoney(localPlayer())) {
            tell("BuildNoBucks");
            return;
        }
    }
    // A result of 0 means no content was made, so there is nothing to pick up.
    int content = addContent(containerSid, type, 0, 0x20, pfCLIENT_POP, 0);
    if (!content)
        return;
    pickUpPiece(content, CURSOR_REACH_SOURCE | CURSOR_CHARGE | CURSOR_DESTROY_ON_PUT_BACK);
}
