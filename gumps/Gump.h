// The gump: the base class of every on-screen element, the tree they form
// under the root gump, and the global tables that hold them (the gump table,
// the kill list, the idle and dialog lists, the modal stack, the mouse
// capture and the screen owner).  Gumps are never deleted directly: killing
// marks them dead and queues them, and the next frame deletes them.
#pragma once
#include <cstdint>

#include "display/Font.h"

struct DrawItem;

enum {
    MAX_GUMPS = 1000,
    MAX_KILL_GUMPS = 1000,
    MAX_IDLING_GUMPS = 80,
    MAX_DIALOG_GUMPS = 100,
    MAX_MODAL_GUMPS = 16,
    GUMP_KIND_END = 67,
};

// Gump flags.
enum : uint32_t {
    GF_SHOWN = 0x1,
    GF_DELETING = 0x4,
    GF_VOID = 0x8,
    GF_OFFSET = 0x10,
    GF_CHILDREN_OUTSIDE = 0x20,
    GF_TRACKED = 0x40,
    GF_IDLE = 0x80,
    GF_MOUSE_MOVE = 0x100,
    GF_CLICKS = 0x200,
    GF_KEYS = 0x400,
    GF_COMMANDS = 0x800,
    GF_LOOK_TEXT = 0x1000,
    GF_ANCHORED = 0x2000,
    GF_EXCLUSIVE = 0x4000,
    GF_AUTO_CLOSE = 0x8000,
    GF_DEAD = 0x10000,
    GF_NO_CLAMP = 0x20000,
    GF_NO_FULL_REDRAW = 0x40000,
    GF_DIALOG = 0x80000,
    GF_UNLISTED = 0x100000,
    GF_OWN_DEPTH = 0x200000,
    GF_CLIP_DRAW = 0x400000,
};

// Alignment flags, applied in this order.
enum : int {
    GFA_PARENT_WIDTH = 0x1,
    GFA_PARENT_HEIGHT = 0x2,
    GFA_CENTER_X = 0x4,
    GFA_CENTER_Y = 0x8,
    GFA_RIGHT = 0x10,
    GFA_BOTTOM = 0x20,
    GFA_SLAVE_CENTER_MAP_X = 0x40,
    GFA_SLAVE_CENTER_MAP_Y = 0x80,
};

// Push flags.
enum : int { PUSH_NO_ADJUST = 0x1, PUSH_ALIGN = 0x2 };

// Place flags of Gump::placeRelative.
enum : int { PLACE_BELOW = 0x4, PLACE_RIGHT = 0x8 };

// Gump depths (z-orders): smaller is in front.
enum : int {
    zoUBERGUMP = -40,
    zoMENUGUMP = -60,
    zoDIALOGGUMP = -80,
    zoMOVIEGUMP = -99,
    zoLOOKGUMP = -100,
};

// Gump kinds of the toolkit's own classes.
enum : int {
    GK_PLAIN = 0,
    GK_SCROLL_ARROW = 1,
    GK_SHAPE_BUTTON = 2,
    GK_SHAPE = 3,
    GK_EDIT = 15,
    GK_HTML = 20,
    GK_LOOK = 25,
    GK_MENU = 26,
    GK_CONFIRM = 34,
    GK_FRAME = 35,
    GK_RADIO_GROUP = 38,
    GK_SCROLL = 39,
    GK_SMACKER_MOVIE = 42,
    GK_STYLE_LABEL = 45,
    GK_STYLE_TEXT = 46,
    GK_TEXT_BUTTON = 49,
    GK_TEXT = 50,
    GK_SCROLL_TRACK = 51,
    GK_BUTTON = 56,
    GK_CORNER_FRAME = 57,
};

struct GumpPoint {
    int x, y;
};
struct GumpRect {
    int x1, y1, x2, y2;  // right and bottom exclusive
};
struct GumpLocal {
    float x, y;
};

class Gump {
public:
    Gump(int kind, float width, float height, uint32_t flags);
    Gump(const Gump&) = delete;
    Gump& operator=(const Gump&) = delete;

    // Operations in the order of their slots.
    virtual ~Gump();
    virtual void close(int reason);
    virtual void invalidate();
    virtual void invalidateInView();
    virtual void moveTo(float x, float y, Gump* parent);
    virtual void placeRelative(Gump* reference, float x, float y, int placeFlags, Gump* parent);
    virtual void unlink();
    virtual void refresh();
    virtual void push(float x, float y, Gump* parent, int pushFlags);
    virtual void draw();
    virtual int handleEvent(uint32_t event, intptr_t x, intptr_t y);
    virtual void mouseMove(uint32_t event, int x, int y);
    virtual void idle();
    virtual int acceptsEvent(uint32_t event, intptr_t x, intptr_t y);
    virtual int showLookMessage(uint32_t event, int x, int y);

    // ---- the gump itself
    void kill();
    void killChildren();
    void attachToSquid(int sid);
    void anchorToSquid(int sid);
    GumpPoint absolutePosition();
    GumpRect screenRect();
    GumpRect localRectToScreen(float left, float top, float right, float bottom);
    GumpLocal screenToLocal(int sx, int sy);
    GumpLocal alignedPosition();
    void setOffset(float ox, float oy);
    void setTrackRect(float x1, float y1, float x2, float y2);
    void setLookMessage(const char* format, ...);
    void setHelpName(const char* format, ...);
    void measureText(const char* text, int* width, int* height, const TextContext* context = nullptr,
                     int flags = 0);
    void drawTextAt(const char* text, int x, int y, const TextContext* context = nullptr);
    void shiftDepth(int d);
    void setDepth(int d);
    void setIdle(int on);
    void setDialog(int on);
    void setModal(int on);
    void setScreenOwner(int on);
    void captureMouse();
    Gump* childBySerial(int serial);
    int bubbleEvent(uint32_t event, intptr_t x, intptr_t y);
    // Sets the size from base sizes and the scale.
    void setSize(float w, float h);

    bool isShown() const { return flags & GF_SHOWN; }
    bool isDead() const { return flags & GF_DEAD; }
    bool isVoid() const { return flags & GF_VOID; }
    // Shown, with every ancestor shown.
    bool isVisible() const;
    Gump* getNext() const { return next; }
    Gump* getPrev() const { return prev; }
    Gump* getFirstChild() const { return firstChild; }

    // ---- the tables
    static Gump* getScreenOwner();
    static Gump* byId(int id);
    static Gump* bySerial(int serial);
    static Gump* rootChildBySerial(int serial);
    static Gump* rootChildAt(int x, int y);
    static Gump* gumpAt(int x, int y, uint32_t mask);
    static Gump* frontmost(Gump* g);
    static void killExclusive();
    static int anyExclusive();
    static void killAllButKind(int kind);
    static void setRoot(Gump* g);
    static void flushKillList();
    static void runIdleGumps();
    static void invalidateAll();
    void invalidateTree();
    static int collectDrawItems(int x1, int y1, int x2, int y2, DrawItem* items, int capacity);
    static void drawGump(Gump* g);

    // ---- input dispatch
    static Gump* dispatchEvent(uint32_t event, intptr_t x, intptr_t y, int includeHidden);
    static Gump* dispatchInputEvent(uint32_t event, intptr_t x, intptr_t y, int includeHidden)
    {
        return dispatchEvent(event, x, y, includeHidden);
    }
    // Offers the event to the whole tree from the root, whatever holds the
    // mouse or is modal: for news that every gump must hear (a mode change).
    static Gump* dispatchToTree(uint32_t event, intptr_t x, intptr_t y, int includeHidden);
    static int sendCursorOver(uint32_t event, int x, int y);
    static void broadcastMouseMove(uint32_t event, int x, int y);

    // ---- fields, in their order
    uint32_t flags;
    int alignFlags = 0;
    Gump* next = nullptr;
    Gump* prev = nullptr;
    Gump* parent = nullptr;
    Gump* firstChild = nullptr;
    int id = 0;
    int kind;
    int anchorSid = 0;
    int trackerSid = 0;
    int serial;
    int depth = zoUBERGUMP;
    int relDepth = 0;
    float scale = 1.0f;
    float baseWidth, baseHeight;
    float width, height;
    float x = 0, y = 0;
    float offsetX = 0, offsetY = 0;
    float trackX1 = 0, trackY1 = 0, trackX2 = 0, trackY2 = 0;
    int lastScreenX = 0, lastScreenY = 0;
    char* lookMessage = nullptr;
    char* helpName = nullptr;
    TextContext textContext;

    // ---- the global tables
    static Gump* gumpTable[MAX_GUMPS];
    static int numGumps;
    static Gump* killList[MAX_KILL_GUMPS];
    static int gumpKillListCount;
    static Gump* idleList[MAX_IDLING_GUMPS];
    static Gump* dialogList[MAX_DIALOG_GUMPS];
    static Gump* modalStack[MAX_MODAL_GUMPS];
    static int modalCount;
    static Gump* modalTop;
    static Gump* mouseCapture;
    static Gump* screenOwner;
    static int nextSerial;

private:
    void unlinkFromParent();
    static void deleteGump(Gump* g);
    void setStringField(char*& field, const char* text);
    static GumpPoint anchorPoint(int sid);
};

#define ROOT_PARENT (Gump::gumpTable[0])

// Saves the screen clip rectangle, installs another and puts the old one
// back when it ends.
class ClipGuard {
public:
    ClipGuard(int x1, int y1, int x2, int y2, int intersect);
    ~ClipGuard();
    ClipGuard(const ClipGuard&) = delete;
    ClipGuard& operator=(const ClipGuard&) = delete;

private:
    int old_[4];
};

void initGumps();
// Kills and deletes every gump, the root included, and empties the tables.
void freeAllGumps();
// Closes the gump in a table slot (the tracking forms call it).
void closeGumpById(int id, int reason);

// The sounds of the interface (clicks, opened gumps, warnings): the sound
// device, once sound has started.
void playInterfaceSound(const char* name);

// A test's stand-in for the sound device: the sounds the gumps play, by
// name.  The real provider is installed by default.
struct GumpServices {
    void (*playSound)(const char* name) = playInterfaceSound;
};
extern GumpServices gumpServices;

// Shows or hides a gump (nothing for none) and marks it for redraw.
void setShown(Gump* g, bool on);

// The main loop's view of the tables.
void initGumpTables();
namespace GumpTables {
void flushKillList();
void runIdleGumps();
}  // namespace GumpTables
void initMovieSystem();
