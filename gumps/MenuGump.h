// Menus: a column of items (popup and context menus), a row of items (menu
// bars) or a column under a framed title, and the small procedural interface
// through which every menu of the game is built.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "gumps/FrameGump.h"

class ItemList;
class StyleTextGump;

enum { MAX_MENU_ITEMS = 40, MAX_CONTROLLED_MENUS = 20, MENU_ITEM_TEXT_LEN = 40 };

// Item flags.
enum : uint32_t {
    MF_HAS_COMMAND = 0x1,
    MF_KEEP_OPEN = 0x2,
    MF_CHECKED = 0x4,
    MF_HIGHLIGHT = 0x8,
    MF_SEPARATOR = 0x10,
    MF_HAS_CHILD = 0x20,
    MF_ITALIC = 0x40,
    MF_HAS_VALUE = 0x80,
    MF_CONDITION = 0x100,
    MF_DISABLED = 0x200,
    MF_MARKUP = 0x400,
    MF_DYNAMIC_CHILD = 0x800,
    MF_MENU_ITEM = 0x10000,
    MF_MENU = 0x20000,
};

// Menu flags.
enum : uint32_t {
    MF_HORZ = 0x40000,
    MF_VERT = 0x80000,
    MF_CHAIN_TOP = 0x100000,
    MF_CLOSE_ON_PICK = 0x200000,
    MF_FANCY = 0x800000,
    MF_COMPACT = 0x1000000,
    MF_CLOSE_ON_MISS = 0x4000000,
};

// One entry of the constructor's list: a text (MF_MENU_ITEM) or a child gump
// (MF_MENU) with its item flags; command, value and condition are read only
// when the flags say so.
struct MenuEntry {
    const char* text = nullptr;
    Gump* child = nullptr;
    uint32_t itemFlags = 0;
    uint32_t command = 0;
    intptr_t value = 0;
    int condition = 1;
};

struct MenuItem {
    char text[MENU_ITEM_TEXT_LEN] = {};
    int childId = 0;
    int childSerial = 0;
    uint32_t command = 0;
    intptr_t value = 0;
    ItemList* runs = nullptr;  // the styled runs of a mark-up item
    uint32_t flags = 0;
};

class MenuGump : public FrameGump {
public:
    explicit MenuGump(uint32_t menuFlags);
    MenuGump(std::initializer_list<MenuEntry> entries, uint32_t menuFlags);
    ~MenuGump() override;

    void invalidate() override;
    void refresh() override;
    void push(float x, float y, Gump* parent, int pushFlags) override;
    void draw() override;
    int handleEvent(uint32_t event, intptr_t x, intptr_t y) override;
    void mouseMove(uint32_t event, int x, int y) override;
    void idle() override;
    virtual void showForSquid(int sid, float x, float y, Gump* parent, int pushFlags);

    void addItem(const char* text, uint32_t itemFlags, uint32_t command, intptr_t value, Gump* child);
    void setWidth(float w);
    void setHeight(float h);
    void layout();
    // Hides every open child menu (and their children); dynamic children die.
    void closeChildren();
    void clearHighlights();
    Gump* itemChild(int index) const;

    int unfolding = 0;
    float padLeft = 4, padRight = 4;
    float padTop = 1, padBottom = 1;
    int highlighted = -1;
    float itemHeight[MAX_MENU_ITEMS] = {};
    float itemWidth = 0;
    float fullWidth = 0, fullHeight = 0;
    float itemY[MAX_MENU_ITEMS] = {};
    uint32_t menuFlags = 0;
    int numItems = 0;
    MenuItem items[MAX_MENU_ITEMS];
    Gump* titleFrame = nullptr;
    StyleTextGump* titleGump = nullptr;

    static int liveMenus;

private:
    void init(uint32_t menuFlags);
    int itemAt(float lx, float ly) const;
    bool childMenuContains(int sx, int sy) const;
    void invalidateItem(int index);
    void measureItem(const MenuItem& item, int* w, int* h);
    void drawItemText(const MenuItem& item, int x, int y, const TextContext& context);
    void placeTitleFrame();
    intptr_t secondParam(const MenuItem& item) const
    {
        return (item.flags & MF_HAS_VALUE) ? item.value : (intptr_t)item.flags;
    }
};

// ---- the building interface
MenuGump* beginMenu();
MenuGump* beginPopupMenu(uint32_t frameBits = 0);
MenuGump* beginMenuBar();
void addMenuItem(const char* text, uint32_t command, intptr_t param, int show = 1, int enabled = 1);
void addMenuCheckItem(int checked, const char* text, uint32_t command, intptr_t param, int show = 1,
                      int enabled = 1);
void addMenuTitle(const char* text);
void addMenuText(const char* format, ...);
void addMenuSubmenu(const char* text, Gump* child, int enabled = 1, int checked = 0);
void addMenuSeparator();
void showMenuAt(float x, float y, Gump* parent);
void showMenuForSquid(int sid, float x, float y);
MenuGump* endMenu();
MenuGump* currentMenu();
int currentMenuItemCount();
int noMenuOpen();

// Empties the building stack.
void initMenus();
// The help popup: a popup menu titled `title` with one item `itemText` that
// sends `command` with `topic`, shown at (x, y) under the root.
void showHelpMenu(const char* title, const char* itemText, uint32_t command, const char* topic, int x, int y);
