#include "screens/menus.h"

#include <cstdio>

#include "display/Screen.h"
#include "gumps/MenuGump.h"
#include "net/rootServers.h"
#include "net/state.h"
#include "screens/DialogGump.h"
#include "screens/commandTable.h"
#include "shell/ConfigInterface.h"
#include "shell/FullTime.h"
#include "shell/options.h"
#include "shell/xlat.h"

namespace {

constexpr int VOLUME_LEVELS = 5;
constexpr int SERVER_MENU_MAX = 20;

// A check item that switches a configuration key: it assigns 0 while the key
// is on and 1 while it is off.
void addToggle(const char* label, const char* key, int show = 1)
{
    int on = configInt(key) != 0;
    char assignment[80];
    snprintf(assignment, sizeof assignment, "%s=%d", key, on ? 0 : 1);
    addMenuCheckItem(on, translate(label), Cmd::Config, keepCommandString(assignment), show);
}

MenuGump* volumeMenu(uint32_t command, int current)
{
    MenuGump* menu = beginPopupMenu(0);
    for (int level = 1; level <= VOLUME_LEVELS; ++level) {
        char label[32];
        snprintf(label, sizeof label, translate("Volume %d"), level);
        addMenuCheckItem(level == current, label, command, level);
    }
    endMenu();
    return menu;
}

}  // namespace

MenuGump* buildOptionsMenu()
{
    MenuGump* menu = beginPopupMenu(0);
    if (!menu)
        return nullptr;
    bool fullScreen = screenModeFlags & SM_DIRECT_DRAW;
    addMenuItem(translate("Direct Draw / Full Screen"), Cmd::Tell, keepCommandString("DirectDrawManager"),
                !fullScreen, directDrawInstalled != 0);
    addMenuItem(translate("Adjust Direct Draw"), Cmd::Tell, keepCommandString("AdjustDirectDraw"), fullScreen);
    addMenuItem(translate("Window Mode"), Cmd::ScreenModeAbsChange, 10, fullScreen);
    addMenuSeparator();
    addToggle("Sound On", "sound");
    addToggle("Play Music", "music");
    addToggle("Wind Noise", "playWind");
    addToggle("Speaker Swap L/R", "swapLeftRightSpeakers");
    MenuGump* effects = volumeMenu(Cmd::ChangeSoundVolume, configInt("soundVolume"));
    addMenuSubmenu(translate("Sound Effect Volume"), effects);
    MenuGump* music = volumeMenu(Cmd::ChangeMusicVolume, configInt("musicVolume"));
    addMenuSubmenu(translate("Music Volume"), music);
    addMenuSeparator();
    addToggle("Edge Scroll in Fullscreen", "edgeScroll");
    addToggle("Cursor Snap To Grid", "cursorSnapToGrid", inBattleMode || inEditorMode);
    addToggle("Auto-Demo", "autoDemo");
    addToggle("Tell Tips at Startup", "tellTips");
    addMenuCheckItem(FullTime::isPaused() != 0, translate("Pause - ~iShift-F9~."), Cmd::Pause, 0,
                     inSingle || inEditorMode);
    return endMenu();
}

MenuGump* buildServerMenu()
{
    MenuGump* menu = beginMenu();
    if (!menu)
        return nullptr;
    int current = configInt("curServer");
    addMenuTitle(translate("~E~Select Server"));
    addMenuItem(translate("Add New Server..."), Cmd::AddServer, 0);
    addMenuCheckItem(current == -1, translate("Find Local Server"), Cmd::SetServer, -1);
    int count = rootServerCount();
    for (int i = 0; i < count && i < SERVER_MENU_MAX; ++i) {
        char name[ROOT_SERVER_NAME_LEN + 1] = "";
        getRootServer(i, nullptr, 0, name, sizeof name, nullptr);
        addMenuCheckItem(current == i, name, Cmd::SetServer, i);
    }
    menu->menuFlags |= MF_CLOSE_ON_MISS;
    return endMenu();
}
