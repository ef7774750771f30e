/*
 * Builds the game's menus, choosing their entries by the current mode, and keeps the list of fort
 * files offered for reading. The add calls fill the menu begun last until endMenu closes it, so a
 * submenu is begun, filled and ended while its parent is still open, and then attached. The menu
 * bar is put together from the same builders and remembered by its serial. The fort list is cached
 * with the kind it was built for and scanned again when that kind changes or the list is marked
 * dirty.
 */
#include "screens/menus.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

#include "ai/guide.h"
#include "ai/mission.h"
#include "core/Player.h"
#include "core/PlayerRef.h"
#include "core/Squid.h"
#include "core/VeltType.h"
#include "core/deck.h"
#include "core/forms.h"
#include "core/fortSpec.h"
#include "core/money.h"
#include "core/template.h"
#include "display/Renderer.h"
#include "display/Screen.h"
#include "gumps/MenuGump.h"
#include "net/battleOptions.h"
#include "net/rootServers.h"
#include "net/state.h"
#include "screens/DialogGump.h"
#include "screens/chatgump.h"
#include "screens/commandTable.h"
#include "screens/ubergump.h"
#include "screens/ui.h"
#include "shell/program.h"
#include "shell/ConfigInterface.h"
#include "shell/config.h"
#include "shell/BaseFile.h"
#include "shell/FileSpec.h"
#include "shell/filefinder.h"
#include "shell/FullTime.h"
#include "shell/options.h"
#include "shell/textutil.h"
#include "shell/trace.h"
#include "shell/xlat.h"
#include "world/islandList.h"
#include "world/priest.h"
#include "world/worldTick.h"

namespace {

constexpr int VOLUME_LEVELS = 5;
constexpr int SERVER_MENU_MAX = 20;

// A check item that switches a configuration key: it assigns 0 while the key
// is on and 1 while it is off.
void addToggle(const char* label, const char* key, int show = 1)
{
    // The assignment is fixed when the menu is built: with sound on now, the item carries
    // "sound=0", otherwise "sound=1". The buffer ends with this call, so the item takes what
    // keepCommandString returns.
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
    // The volume menu is begun and ended while the options menu is still open; once it has ended,
    // addMenuSubmenu attaches it to the options menu.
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
    // -1 in curServer stands for the local search; values from 0 up are indices into the root
    // server list.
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

// ---------------------------------------------------------------------------
// The menu bar

int menuBarSerial = 0;

namespace {

// A record alone is not enough: a slot whose player has no valid subscriber id is skipped by the
// player list and the ally lines.
bool isPlayerSlotUsed(int id)
{
    Player* p = getPlayer(id);
    return p && p->subId != INVALID_SUBSCRIBER_ID;
}

bool missionDeniesAscend() { return inMission && denyAscend; }

int localPlayerId() { return myPlayerId(); }

MenuGump* buildHelpMenu()
{
    MenuGump* menu = beginPopupMenu(0);
    if (!menu)
        return nullptr;
    addMenuItem(translate("General Help - ~iF1~."), Cmd::ForceHelp, keepCommandString("F1Help"));
    addMenuItem(translate("Technical Help"), Cmd::TechHelp, 0, 1, techHelpAvailable() ? 1 : 0);
    addMenuSeparator();
    addMenuItem(translate("Version"), Cmd::Tell, keepCommandString("About"));
    return endMenu();
}

MenuGump* buildCheatMenu()
{
    MenuGump* menu = beginPopupMenu(0);
    if (!menu)
        return nullptr;
    addMenuItem(translate("Get 10,000"), Cmd::ChangeMoney, 10000);
    return endMenu();
}

}  // namespace

// The first part depends on the mode, with the editor taking precedence over single play; the
// leave entries follow under their own conditions.
MenuGump* buildGameMenu()
{
    MenuGump* menu = beginPopupMenu(0);
    if (!menu)
        return nullptr;
    if (inEditorMode) {
        addMenuItem(translate("Test Battle"), Cmd::TestBattle, 0);
        addMenuSeparator();
        addMenuItem(translate("Main Menu"), Cmd::Tell, keepCommandString("LeaveEditMode"));
    } else if (inSingle) {
        if (guideIsTestBattle()) {
            addMenuItem(translate("Return to Editing"), Cmd::TestBattle, 1);
            addMenuSeparator();
        }
        if (guideIsDemo()) {
            addMenuItem(translate("Restart Demo"), Cmd::MissionRestart, 0);
            addMenuItem(translate("Exit Demo"), Cmd::MissionAbort, 1);
        } else {
            addMenuItem(translate("Review Mission Objectives - ~iF8~."), Cmd::MissionReview, 0);
            addMenuSeparator();
            addMenuItem(translate("Restart Mission"), Cmd::MissionRestart, 0);
            addMenuItem(translate("Leave Mission"), Cmd::MissionAbort, 0);
        }
    }
    if (!missionDeniesAscend()) {
        if (inBattleMode && !inSingle) {
            // The order of tests matters: one cheater among the players gives the honorable
            // wording before isLeavingEarly is asked. Both honorable entries read alike but send
            // different strings, LeaveCheaters and LeaveNormal.
            bool cheaters = false;
            for (int id = FIRST_REAL_PLAYER; id < END_REAL_PLAYERS; ++id)
                if (Player* p = getPlayer(id))
                    cheaters = cheaters || p->isCheater();
            if (cheaters)
                addMenuItem(translate("Leave Battle Honorably"), Cmd::Tell, keepCommandString("LeaveCheaters"));
            else if (isLeavingEarly(true))
                addMenuItem(translate("Leave Battle In Shame"), Cmd::Tell, keepCommandString("LeaveEarly"));
            else
                addMenuItem(translate("Leave Battle Honorably"), Cmd::Tell, keepCommandString("LeaveNormal"));
            Player* me = getPlayer(localPlayerId());
            addMenuCheckItem(me && (me->flags & PF_DRAW_OFFERED), translate("Declare a Draw"), Cmd::DeclareDraw, 0,
                             1, isPlayerOut(localPlayerId()) ? 0 : 1);
        } else if (inMetamapMode) {
            addMenuItem(translate("Main Menu"), Cmd::LeaveBattle, 1);
        }
    }
    addMenuSeparator();
    addMenuItem(translate("Quit Game"), Cmd::RequestQuitApp, 0);
    return endMenu();
}

MenuGump* buildEditMenu()
{
    MenuGump* menu = beginPopupMenu(0);
    if (!menu)
        return nullptr;
    addMenuItem(translate("Save as..."), Cmd::NewFort, 1);
    addMenuItem(translate("Add Island"), Cmd::BadgeSelect, 0);
    // From here to endMenu the items go into the bridge menu, not into Edit. endMenu hands that
    // inner menu back, and Edit is again the one being filled.
    beginPopupMenu(0);
    addMenuItem(translate("Cracked"), Cmd::SetAllBridge, 0);
    addMenuItem(translate("Normal"), Cmd::SetAllBridge, 1);
    addMenuItem(translate("Hard"), Cmd::SetAllBridge, 2);
    MenuGump* bridges = endMenu();
    addMenuSubmenu("Set All Bridge", bridges);
    return endMenu();
}

MenuGump* buildViewMenu()
{
    MenuGump* menu = beginPopupMenu(0);
    if (!menu)
        return nullptr;
    if (inMetamapMode) {
        addMenuItem(translate("Hide/Show chat - ~iF3~."), Cmd::ToggleBottomGump, 2, inSingle ? 0 : 1);
        addMenuItem(translate("Refresh Zones"), Cmd::MetaRefresh, 0);
    } else {
        addMenuSeparator();
        addMenuCheckItem(hideBuildings ? 1 : 0, translate("Hide buildings - ~iF2~."), Cmd::ToggleHideBuildings, 0);
        addMenuItem(translate("Hide/Show chat - ~iF3~."), Cmd::ToggleBottomGump, 2, inSingle ? 0 : 1);
        addMenuItem(translate("View Home Temple - ~iF4~."), Cmd::ViewHome, 0);
        addMenuItem(translate("View Your Priest - ~iF5~."), Cmd::ViewPriest, localPlayerId());
        addMenuItem(translate("View Knowledge - ~iF6~."), Cmd::ShowTechnology, 0, inEditorMode ? 0 : 1);
        int banners = configInt("useBanners") != 0;
        addMenuCheckItem(banners, translate("Hide Island Ownership - ~iF7~."), Cmd::Config,
                         keepCommandString(banners ? "useBanners=0" : "useBanners=1"));
        addMenuItem(translate("Review Mission Objectives - ~iF8~."), Cmd::MissionReview, 0, inMission ? 1 : 0);
        addMenuItem(translate("View Player List - ~iF9~."), Cmd::ShowPlayerList, 1);
    }
    return endMenu();
}

// The bar is found by serial rather than by a kept pointer, so a bar killed elsewhere simply reads
// as not open.
bool menuBarOpen() { return menuBarSerial && Gump::bySerial(menuBarSerial); }

void closeMenuBar()
{
    if (Gump* bar = menuBarSerial ? Gump::bySerial(menuBarSerial) : nullptr)
        bar->kill();
    menuBarSerial = 0;
}

void openMenuBar()
{
    // The old bar goes first, even if no new one can be made. Entries are chosen while a bar is
    // built, so opening again picks them anew for the current mode.
    closeMenuBar();
    if (!ROOT_PARENT)
        return;
    MenuGump* bar = beginMenuBar();
    if (!bar)
        return;
    bar->menuFlags |= MF_HORZ | MF_CHAIN_TOP;
    addMenuSubmenu(translate("Game"), buildGameMenu());
    if (inEditorMode)
        addMenuSubmenu(translate("Edit"), buildEditMenu());
    addMenuSubmenu(translate("View"), buildViewMenu());
    addMenuSubmenu(translate("Options"), buildOptionsMenu());
    if (inBattleMode)
        if (MenuGump* players = buildPlayersMenu(false))
            addMenuSubmenu(translate("Players"), players);
    addMenuSubmenu(helpWord ? helpWord : "Help", buildHelpMenu());
    if (userCheat && inSingle)
        addMenuSubmenu(translate("Cheat"), buildCheatMenu());
    endMenu();
    int screenW = theRenderer ? theRenderer->screenW : 640;
    // The bar covers the screen from playX to the right edge: with playX at 140 on a 640 wide
    // screen it is 500 wide.
    bar->setWidth((float)(screenW - playX));
    bar->push((float)playX, 0, ROOT_PARENT, 1);
    menuBarSerial = bar->serial;
    trace(TRACE_GENERAL, "Menu bar opened\n");
}

// ---------------------------------------------------------------------------
// Players

MenuGump* buildPlayersMenu(bool standalone)
{
    // There is no player list in the metamap, so callers must be ready for null.
    if (inMetamapMode)
        return nullptr;
    MenuGump* menu = standalone ? beginMenu() : beginPopupMenu(0);
    if (!menu)
        return nullptr;
    if (standalone)
        addMenuTitle(translate("Player List\n"));
    for (int id = FIRST_REAL_PLAYER; id < END_REAL_PLAYERS; ++id) {
        if (!isPlayerSlotUsed(id))
            continue;
        Player* p = getPlayer(id);
        updatePlayerPriestState(id);
        std::string text;
        if (!inSingle) {
            char marks[256];
            text += rankIconText(marks, p->coreData.rank);
        }
        text += p->name;
        if (!inSingle) {
            char level[64];
            // Each rank adds 10 points to the percentage, so rank 3 shows as +30%.
            snprintf(level, sizeof level, translate(", Level %d +%d%%"), techLevelSum(p->coreData) & 0xFF,
                     10 * (int)p->coreData.rank);
            text += level;
            if (p->flags & 0x08)
                text += translate(" - SERVER");
        }
        // The submenu opens and closes within this call while the list itself stays open. A player
        // who is neither logged in nor an AI is listed but disabled.
        MenuGump* sub = showPlayerMenu(p->subId);
        if (sub)
            addMenuSubmenu(text.c_str(), sub, 1, (p->flags & (PF_LOGGED_IN | PF_IS_AI)) ? 1 : 0);
    }
    if (standalone) {
        endMenu();
        if (ROOT_PARENT) {
            // Layout comes before the push because the centring needs the size: a menu of 200 by
            // 100 goes to 220, 190, around the middle of a 640 by 480 screen.
            menu->layout();
            menu->push(320 - menu->width / 2, 240 - menu->height / 2, ROOT_PARENT, 0);
        }
        return menu;
    }
    return endMenu();
}

// Turns the subscriber id into a player id, where 0 means nobody and gives null. The title is
// added in any mode; in the editor it is all the menu holds.
MenuGump* showPlayerMenu(int subId)
{
    int id = playerIdOfSubscriber(subId);
    Player* p = id ? getPlayer(id) : nullptr;
    if (!p)
        return nullptr;
    MenuGump* menu = beginMenu();
    if (!menu)
        return nullptr;
    char name[PLAYER_REF_NAME_LEN] = "";
    if (inSingle)
        snprintf(name, sizeof name, "%s", p->name);
    else
        nameOfSubscriber(name, subId);
    // Another player's name is shown as text, never read as mark-up.
    std::string shown;
    // A tilde starts mark-up in menu text, so each one is doubled: "a~b" becomes "a~~b".
    for (const char* c = name; *c; ++c)
        shown += *c == '~' ? std::string("~~") : std::string(1, *c);
    char title[160];
    snprintf(title, sizeof title, translate("Player %s\n"), shown.c_str());
    addMenuTitle(title);
    int me = localPlayerId();
    bool other = id != me;
    if (!inEditorMode) {
        if (inBattleMode) {
            if (!inSingle)
                addMenuText("%s", (p->flags & PF_LOGGED_IN) ? translate("Status: ~iOnline~.\n")
                                                            : translate("Status: ~r~EDISCONNECTED~.\n"));
            // Out is tested before held, so a player who is both reads as Dead.
            const char* state = isPlayerOut(id) ? "Dead" : isPlayerPriestHeld(id) ? "Captured" : "Alive";
            char line[96];
            snprintf(line, sizeof line, translate("Priest: ~i%s~.\n"), translate(state));
            addMenuText("%s", line);
            bool anyAlly = false;
            for (int o = FIRST_REAL_PLAYER; o < END_REAL_PLAYERS; ++o) {
                // The matrix is directional: [id][o] is this player's side of the alliance, and
                // the line gets "(One-Way)" when o does not return it.
                if (o == id || !isPlayerSlotUsed(o) || !allianceMatrix[id][o])
                    continue;
                anyAlly = true;
                char ally[128];
                std::string other;
                for (const char* c = getPlayer(o)->name; *c; ++c)
                    other += *c == '~' ? std::string("~~") : std::string(1, *c);
                snprintf(ally, sizeof ally, translate("Allied with ~i%s~."), other.c_str());
                std::string l = ally;
                if (!allianceMatrix[o][id])
                    l += translate("(One-Way)");
                l += "\n";
                // Finished text is passed through "%s" so that a percent sign in it, for instance
                // from a player's name, is not taken as a format.
                addMenuText("%s", l.c_str());
            }
            if (!anyAlly)
                addMenuText("%s", translate("Allied with nobody.\n"));
        }
        if (!inSingle || !other) {
            if (other) {
                bool ignored = isChatIgnored(subId) != 0;
                addMenuCheckItem(ignored ? 1 : 0, translate("Ignore chat"),
                                 ignored ? Cmd::AllowChatFrom : Cmd::BlockChatFrom, subId);
            }
        }
        if (inBattleMode) {
            addMenuItem(translate("Find Priest!"), Cmd::ViewPriest, id, 1, isPlayerOut(id) ? 0 : 1);
            if (other) {
                char send[96];
                // The amount gets the ~r mark when the local player has less than 1000. Whether
                // the item can be chosen depends on the receiver instead, who must be logged in or
                // an AI.
                snprintf(send, sizeof send, translate("Send %s1000~[IfortGump.3]"),
                         (getMoney(me) < 1000.0f && !inEditorMode) ? "~r" : "");
                addMenuItem(send, Cmd::SendBucks, id, 1, (p->flags & (PF_LOGGED_IN | PF_IS_AI)) ? 1 : 0);
                if (!inMission) {
                    addMenuSeparator();
                    // The local player's side of the matrix decides between breaking and
                    // requesting; breaking also needs the battle option that allows it.
                    if (allianceMatrix[me][id])
                        addMenuItem(translate("Break Alliance"), Cmd::BreakAlliance, id, 1,
                                    globalBattleOptions[BO_BREAKABLE_ALLIANCES] != 0 ? 1 : 0);
                    else
                        addMenuItem(translate("Request Alliance"), Cmd::RequestAlliance, id);
                }
            }
        }
    }
    return endMenu();
}

// ---------------------------------------------------------------------------
// Leaving a battle

bool isLeavingEarly(bool checkPlayers)
{
    // True means that leaving now counts as leaving in shame. Each test below finds a reason why
    // it does not, starting with at most one connected player, which is looked at only when
    // checkPlayers is set, and a local player without a priest.
    if (checkPlayers && countConnectedPlayers() <= 1)
        return false;
    int me = localPlayerId();
    int priest = findPriestOfPlayer(me);
    if (!priest)
        return false;
    Player* p = getPlayer(me);
    // Without a first temple, leaving is excused in two cases: the player cannot pay for a wind
    // vortex, say 200 held against a cost of 300, or the priest can be captured. With a temple
    // neither is asked.
    if (p && p->firstTempleSid == 0) {
        const VeltType* vortex = typeTable ? getType(TYPE_WIND_VORTEX) : nullptr;
        if (vortex && getMoney(me) < vortex->cost)
            return false;
        if (isPriestCapturable(priest))
            return false;
    }
    if (isOneSideLeft() || isDrawAgreed(0))
        return false;
    return true;
}

// ---------------------------------------------------------------------------
// Ranks

int majorRankCount() { return RANK_MAJOR_COUNT; }
int maxMinor() { return RANK_MINOR_COUNT; }
// Levels count from 0, so the highest is one below the product: 4 major by 3 minor ranks would end
// at 11.
int maxRankLevel() { return majorRankCount() * maxMinor() - 1; }

// ---------------------------------------------------------------------------
// The fort list

namespace {

struct FortListEntry {
    std::string name;
    int flags = 0;
};
std::vector<FortListEntry> fortList;
int fortListKind = 0;

}  // namespace


// Answers from the cache when it holds entries of the wanted kind and is not marked dirty, since a
// scan opens each listed fort to read its flags. An empty list is not taken as an answer, so a
// kind without forts is scanned again on the next call.
int buildFortList(int wantedKind)
{
    if (fortListDirty) {
        fortList.clear();
        fortListDirty = 0;
    }
    int mayEdit = configInt("mayEditMissions");
    if (wantedKind != fortListKind)
        fortList.clear();
    fortListKind = wantedKind;
    if (!fortList.empty())
        return (int)fortList.size();
    const char* pattern = fortFileName("*");
    if (!pattern || !*pattern)
        return 0;
    FileFinder finder;
    for (int ok = finder.find(pattern); ok && (int)fortList.size() < FORT_LIST_MAX; ok = finder.next()) {
        const char* path = finder.current();
        // Both slash styles end a folder, and the name stops at its first dot:
        // "forts/keep.old.frt" becomes "keep".
        const char* base = path;
        for (const char* c = path; *c; ++c)
            if (*c == '\\' || *c == '/')
                base = c + 1;
        std::string name = base;
        size_t dot = name.find('.');
        if (dot != std::string::npos)
            name.resize(dot);
        if (name.empty() || name.size() >= FORT_NAME_SIZE)
            continue;
        int kind = isMissionFort(name.c_str());
        // With mayEditMissions on, a request for kind 2 also takes forts of kind 1.
        if (!(kind == wantedKind || (mayEdit && wantedKind == 2 && kind == 1)))
            continue;
        FortListEntry e;
        e.name = name;
        e.flags = fortEntryFlags(name.c_str());
        fortList.push_back(e);
    }
    return (int)fortList.size();
}

int fortListCount() { return (int)fortList.size(); }
int lastFortListKind() { return fortListKind; }
// The pointer leads into the list's own string, so it is good only until the list is cleared or
// rebuilt.
const char* fortListName(int index)
{
    return index >= 0 && index < (int)fortList.size() ? fortList[(size_t)index].name.c_str() : nullptr;
}
int fortListFlags(int index) { return index >= 0 && index < (int)fortList.size() ? fortList[(size_t)index].flags : 0; }
// fortListKind stays as it was; the empty list alone makes the next buildFortList scan again.
void clearFortList()
{
    fortList.clear();
}

bool addFortListEntry(int index)
{
    if (index < 0 || index >= (int)fortList.size())
        return false;
    const FortListEntry& e = fortList[(size_t)index];
    char text[FORT_NAME_SIZE + 32];
    if (e.flags & FORT_OPEN_FAILED)
        snprintf(text, sizeof text, "~r%s", e.name.c_str());
    else if (e.flags & FORT_DAMAGED)
        snprintf(text, sizeof text, translate("%s (~rCORRUPT~.)"), e.name.c_str());
    else
        snprintf(text, sizeof text, "%s", e.name.c_str());
    // With no current fort, the pending name decides the tick. Case is ignored in both
    // comparisons.
    bool checked = curFort[0] ? strcasecmp(e.name.c_str(), curFort) == 0 : strcasecmp(e.name.c_str(), pendingName) == 0;
    addMenuCheckItem(checked ? 1 : 0, text, Cmd::ReadFort, keepCommandString(e.name.c_str()), 1,
                     (e.flags & FORT_EDITABLE) ? 0 : 1);
    return true;
}

bool isPurgePatternSafe(const char* pattern)
{
    if (!pattern)
        return false;
    const char* base = pattern;
    for (const char* c = pattern; *c; ++c)
        if (*c == '\\' || *c == '/')
            base = c + 1;
    // Nothing but wildcards (and the dot of "*.*") would match every file.
    for (const char* c = base; *c; ++c)
        if (*c != '*' && *c != '.' && *c != '?' && *c != ' ')
            return true;
    return false;
}

void purgeArchivedForts()
{
    const char* pattern = configText("ArchiveFortSpec", "*", "*");
    if (!isPurgePatternSafe(pattern)) {
        trace(TRACE_ERROR, "ERROR in purgeArchivedForts: the pattern \"%s\" would delete every file; nothing deleted\n",
              pattern ? pattern : "");
        return;
    }
    std::string held = pattern;
    FileFinder finder;
    // The paths are collected first and removed afterwards, so the folder does not change while
    // the finder walks through it.
    std::vector<std::string> doomed;
    for (int ok = finder.find(held.c_str()); ok; ok = finder.next())
        doomed.push_back(finder.current());
    for (const std::string& path : doomed)
        removeFile(path.c_str());
}

// ---------------------------------------------------------------------------
// The altar's technology menus

namespace {

// Decides both what the altar lists and what must be learned before the rank entry appears. Themes
// 0 to 3 are the four elements that addAltarMenuEntries goes through.
bool isAltarMenuType(const VeltType& t, int typeNum)
{
    return typeNum != TYPE_PRIEST && typeNum != TYPE_SUN_WALKER && t.group != 10 && t.theme >= 0 && t.theme <= 3;
}

// Counts from 0, as type.level does: an altar at level 1 gives 0. -1 marks a sid that is invalid
// or whose squid is free, and the callers stop on it.
int altarLevelIndex(int sid)
{
    MainSquid* s = isValidSid(sid) ? mainSquidAt(sid) : nullptr;
    if (!s || s->isFree())
        return -1;
    return s->getLevel() - 1;
}

bool knowsType(int typeNum)
{
    Player* me = getPlayer(localPlayerId());
    return me && me->playerSquidSid && findContainedType(me->playerSquidSid, CFF_LEARNED, typeNum, 0) != 0;
}

}  // namespace

void addThemeTechEntries(int altarSid, int element)
{
    int level = altarLevelIndex(altarSid);
    if (level < 0 || !typeTable)
        return;
    for (int t = 1; t < NUM_TYPES; ++t) {
        const VeltType& type = typeTable[t];
        // Only types of exactly the altar's level are listed, so lower ones do not show. A known
        // one is added but disabled.
        if (type.theme != element || type.level != level || !isAltarMenuType(type, t))
            continue;
        char text[96];
        snprintf(text, sizeof text, translate("%s (Level %d)"), type.getDescription(), type.level + 1);
        addMenuItem(text, Cmd::RequestTechnology, t, 1, knowsType(t) ? 0 : 1);
    }
}

void addAltarMenuEntries(int parameter)
{
    int sid = parameter & 0xFFFF;
    int level = altarLevelIndex(sid);
    if (level < 0 || !typeTable)
        return;
    if (MenuGump* m = currentMenu())
        m->attachToSquid(sid);
    for (int element = 0; element < 4; ++element) {
        char title[64];
        snprintf(title, sizeof title, "~y%s", elementName(element));
        addMenuItem(title, Cmd::DoNothing, 0, 1, 0);
        addThemeTechEntries(sid, element);
        addMenuSeparator();
    }
    // Looks at types of all levels, not just this altar's, and stops at the first unknown one.
    bool allKnown = true;
    for (int t = 1; t < NUM_TYPES && allKnown; ++t)
        if (isAltarMenuType(typeTable[t], t) && !knowsType(t))
            allKnown = false;
    if (!allKnown) {
        char text[96];
        // level counts from 0, so the next level as shown is level + 2: index 0 offers Level 2.
        // From index 2, which is Level 3, there is no further upgrade.
        if (level >= 2) {
            snprintf(text, sizeof text, translate("Altar at Max %sLevel"), "");
            addMenuItem(text, Cmd::DoNothing, 0, 1, 0);
        } else {
            snprintf(text, sizeof text, translate("Upgrade Altar to Level %d"), level + 2);
            MainSquid* altar = mainSquidAt(sid);
            int island = islandList.islandAt(BoardCoord{altar->x, altar->y});
            // The upgrade can be chosen only if the altar stands on an island of the local
            // player's territory; an island number of 0 or less fails before the territory is
            // asked.
            bool home = island > 0 && islandList.isTerritoryOf(island, localPlayerId(), 0);
            addMenuItem(text, Cmd::UpgradeAltar, sid, 1, home ? 1 : 0);
        }
    } else {
        Player* me = getPlayer(localPlayerId());
        int next = (me ? me->coreData.rank : 0) + 1;
        if (next > maxRankLevel())
            next = maxRankLevel();
        char marks[256];
        rankIconText(marks, next);
        char text[400];
        snprintf(text, sizeof text, translate("ADVANCE TO RANK %s!!"), marks);
        addMenuItem(text, Cmd::RequestTechnology, TYPE_ICON);
    }
    addMenuItem(translate("Get 5,000 ~[IfortGump.3]"), Cmd::RequestTechnology, TYPE_NUGGET);
}

void openSacrificeMenu(int altarSid)
{
    if (inSingle)
        return;
    // Adding 1 gives the level as shown and turns the -1 of a bad sid into 0, which ends the call.
    // The page's last argument is 1 while an upgrade remains: sid 57 at level 2 gives
    // "SacrificeMenu(57,2,1)".
    int level = altarLevelIndex(altarSid) + 1;
    if (level <= 0)
        return;
    char page[64];
    snprintf(page, sizeof page, "SacrificeMenu(%d,%d,%d)", altarSid, level, level < 3 ? 1 : 0);
    tell(page);
}

int fortEntryFlags(const char* fortName)
{
    char file[FORT_NAME_SIZE];
    snprintf(file, sizeof file, "%s", fortFileName(fortName));
    Template temp;
    temp.clear();
    // Set between clear and open, as the file is only inspected here.
    temp.readOnly = 1;
    temp.open(file);
    if (!temp.isOpen())
        return FORT_OPEN_FAILED;
    int flags = 0;
    const uint8_t* st = temp.state();
    if (st && (st[0] & 1))
        flags |= FORT_DAMAGED;
    char owner[PLAYER_NAME_LEN] = "";
    // If no owner name can be read, the fort is not marked as another's.
    if (temp.readSubscriberName(owner, sizeof owner) && strcasecmp(owner, myName) != 0)
        flags |= FORT_OTHER_OWNER;
    if (temp.isEditable())
        flags |= FORT_EDITABLE;
    temp.close();
    return flags;
}
