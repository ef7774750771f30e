// The production window of a fort or a battle: the Vorm Power display, a
// grid of bridge pieces and a grid of teleport pieces, each piece a combat
// gump that shows a content of the local player's player squid; and the
// floating Vorm Power amounts.
#pragma once
#include <cstdint>

#include "gumps/Gump.h"
#include "gumps/StyleText.h"

// List flags of the contents shown here.
enum : int {
    CFF_BRIDGE_SUPPLY = 0x40,
    CFF_HELD = 0x100,
    CFF_ARRIVED = 0x200,
};


// The pixel rectangle of a piece's canon shape around its origin.
GumpRect pieceShapeBounds(int type, int canon, int rotation, int* hotX, int* hotY, int frameGiven);

class CombatGump : public Gump {
public:
    CombatGump(float width, float height, int contentSid);
    ~CombatGump() override;
    void push(float x, float y, Gump* parent, int pushFlags) override;
    void draw() override;
    int handleEvent(uint32_t event, intptr_t x, intptr_t y) override;
    void idle() override;

    int contentSid;
    float cellSize;
    float scaleOverride = 0;
    int flashCount = 0;
    double nextFlash = 0;
    int hitTestOnly = 0;
    bool highlighted = false;
    // The scale the last lay-out chose.
    float fittedScale = 1;
};

// The lay-out of a grid: slots needed, the area and the minimum size.
struct GridShape {
    int columns, rows;
};
GridShape slotGridShape(int slots, float width, float height, int minColumns, int minRows, bool fixed);

class SlotGridGump : public Gump {
public:
    SlotGridGump(int columns, int rows, int viewMask);
    ~SlotGridGump() override;
    void close(int sid) override;
    void push(float x, float y, Gump* parent, int pushFlags) override;
    void draw() override {}
    int handleEvent(uint32_t event, intptr_t x, intptr_t y) override;
    // A change of the tracked contents lays the grid out again once, on the
    // next idle pass: a supply restocked in one go changes hundreds of
    // contents, and each layout makes a gump per slot.
    void idle() override;
    void requestLayout();
    virtual int wantsExtra() { return 0; }

    void relayout(int columns, int rows);
    void track(int sid);

    int minColumns, minRows;
    int viewMask, dropMask;
    bool fixedGrid = false;
    float cellScale = 0;
    int trackedSid = 0;
    bool layoutPending = false;
    GridShape shape = {1, 1};
};

class MoneyGump : public StyleLabelGump {
public:
    MoneyGump();
    ~MoneyGump() override;
    void idle() override;
    void refresh() override;
    void flash();

    int shownValue = -1;
    int flashCount = 0;
    double nextFlashTime = 0;
    bool blank = false;
};

class FloatingAmountGump : public StyleLabelGump {
public:
    FloatingAmountGump(int amount);
    void idle() override;

    float speed = 0;
    float acceleration = -2;
    double lastTime = 0;
};

class ProductionWindow : public Gump {
public:
    ProductionWindow();
    ~ProductionWindow() override;
    void push(float x, float y, Gump* parent, int pushFlags) override;
    int handleEvent(uint32_t event, intptr_t x, intptr_t y) override;
    void idle() override;

    MoneyGump* money = nullptr;
    Gump* header = nullptr;
    SlotGridGump* bridgeGrid = nullptr;
    Gump* bridgeFrame = nullptr;
    SlotGridGump* teleportGrid = nullptr;
    Gump* teleportFrame = nullptr;
    Gump* scroll = nullptr;
    double nextBridgeTime = 0;
    int bridgeCapacity = 0;
    float lastMoney = -1;
    bool hadHome = false;
    double* refillTimes = nullptr;  // per type, made on first use

private:
    void followPlayerSquid();
};

extern ProductionWindow* theProductionWindow;
// The count of the battle options that sets the bridge grid's capacity
// (2 * count + 2).
extern int bridgeSupplyCount;
// Bridges drawn in this run (every fifth, from the first, prefers canon 0).
extern int bridgeDrawCount;
// The developer console's switch for the wait between bridges.
extern int noBridgeWait;

// A short notice at a screen point (a cell of a grid).
void showTextAtCell(const char* markup, int x, int y);
void combatGumpInit();
void refreshVormPowerDisplay();
void flashVormPowerDisplay();
void showMoneyText(int amount, int x, int y, int sid);
void notifyContentsChanged(int sid, intptr_t a, intptr_t b);
void restockTeleportSupply();
// The next value of the money display on its way to target.
int moneyDisplayStep(int shown, int target);
