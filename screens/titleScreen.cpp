/*
 * Builds two modal screens under the root gump and turns presses of their buttons into commands. A
 * press reaches handleEvent with the button's serial as its first parameter; it is matched against
 * the screen's own buttons and then opens a popup menu or sends a command. Layout is done in push
 * rather than in the constructors, so a size set beforehand counts, and the multiplayer screen can
 * be unlinked and pushed again to show changed settings. That screen keeps its choices in the
 * configuration and reads them back at each push. A file-level variable holds the serial of each
 * screen until its destructor runs.
 */
#include "screens/titleScreen.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "core/Player.h"
#include "core/fortSpec.h"
#include "display/Screen.h"
#include "display/palette.h"
#include "gumps/ButtonGump.h"
#include "gumps/FrameGump.h"
#include "gumps/MenuGump.h"
#include "gumps/StyleText.h"
#include "net/rootServers.h"
#include "screens/DialogGump.h"
#include "screens/UserInput.h"
#include "screens/commandTable.h"
#include "screens/menus.h"
#include "screens/ui.h"
#include "shell/program.h"
#include "shell/ConfigInterface.h"
#include "shell/FullTime.h"
#include "shell/InputQueue.h"
#include "shell/trace.h"
#include "shell/xlat.h"

// Set by showTitleScreen and put back to 0 by the destructor of the screen it names.
int titleScreenSerial = 0;

namespace {

constexpr int POPUP_DEPTH = -90;

bool isButtonPress(uint32_t event) { return (event & EVENT_CODE_MASK) == (Cmd::ButtonPress & EVENT_CODE_MASK); }

// Compares the code bits alone, so other bits in the event do not matter, but the event must also
// be marked as a command.
bool isCommand(uint32_t event, uint32_t command)
{
    return (event & EVENT_COMMAND) && (event & EVENT_CODE_MASK) == (command & EVENT_CODE_MASK);
}

// Pushes a menu under the root as a modal popup that closes on a click
// outside it.
void showModalPopup(MenuGump* menu, float x, float y)
{
    // Callers may pass a menu builder's result straight in: a null menu is ignored here.
    if (!menu || !ROOT_PARENT)
        return;
    menu->menuFlags |= MF_CLOSE_ON_MISS;
    menu->flags |= GF_EXCLUSIVE;
    // A menu that already has a place in the tree is taken out of it first, so that the push below
    // can hang it under the root.
    if (!menu->isVoid())
        menu->unlink();
    menu->push(x, y, ROOT_PARENT, 0);
    menu->setDepth(POPUP_DEPTH);
    menu->setModal(1);
}

// The button gets no command of its own (0 and null): its owner recognises a press by the button's
// serial. The size starts at 0 by 0 and comes from the caption.
TextButtonGump* makeButton(const char* caption)
{
    auto* b = new TextButtonGump(0, 0, caption, 0, nullptr);
    b->flags |= GF_SHOWN;
    b->fitToCaption();
    return b;
}

// Puts a child at (x, y) of its parent, taking it off first when it is on.
void place(Gump* child, float x, float y, Gump* parent)
{
    // This test lets the push methods run again on children that are already placed.
    if (!child->isVoid())
        child->unlink();
    child->push(x, y, parent, PUSH_NO_ADJUST);
}

void show(Gump* g, bool on)
{
    if (on)
        g->flags |= GF_SHOWN;
    else
        g->flags &= ~GF_SHOWN;
    g->invalidate();
}

void setLine(StyleLabelGump* line, const char* markup)
{
    // Without the clear, the new markup would be added after the text of the previous push.
    line->clear();
    line->addMarkup(markup);
}

}  // namespace

// ---------------------------------------------------------------------------
// The title screen

TitleScreenGump::TitleScreenGump() : Gump(GK_PLAIN, 0, 0, GF_SHOWN)
{
    // One row of the button table. A row that is not offered leaves its button null, yet still
    // takes its slot, so the indexes of the later buttons do not shift.
    struct Slot {
        const char* caption;
        bool offered;
        uint32_t command;
        const char* page;  // a text parameter, or null for 0
    };
    // The rows must stand in the order of TitleSlot, because handleEvent and layRow index the
    // buttons with it. Help and Options have command 0, since handleEvent opens a menu for them
    // instead of sending one.
    const Slot slots[TITLE_BUTTONS] = {
        {"Campaign", true, Cmd::Tell, "Campaign"},
        {"Multiplayer", true, Cmd::GoMultiplayer, nullptr},
        {"Demo", true, Cmd::Tell, "Demoville"},
        {"Help", true, 0, nullptr},
        {"Edit", configInt("mayEditMissions") != 0, Cmd::AskEditFort, nullptr},
        {"Intro", introAvailable != 0, Cmd::PlayIntro, nullptr},
        {"Credits", true, Cmd::Tell, "Credits"},
        {"Options", true, 0, nullptr},
        {"Quit", true, Cmd::RequestQuitApp, nullptr},
    };
    for (int i = 0; i < TITLE_BUTTONS; ++i) {
        commands[i] = slots[i].command;
        parameters[i] = slots[i].page ? keepCommandString(slots[i].page) : 0;
        if (slots[i].offered)
            buttons[i] = makeButton(translate(slots[i].caption));
    }
    flags |= GF_COMMANDS;
    autoDemoTime = FullTime::realTime() + AUTO_DEMO_SECONDS;
    setIdle(1);
}

// The serial is compared first because a newer title screen may already have put its own serial
// there.
TitleScreenGump::~TitleScreenGump()
{
    if (titleScreenSerial == serial)
        titleScreenSerial = 0;
}

// Lays out the buttons in two passes: the first finds the widest caption, the second gives all
// buttons that width. Then each row is centred. The screen's own size must be set before this
// call, as the rows are centred in baseWidth.
void TitleScreenGump::push(float px, float py, Gump* newParent, int pushFlags)
{
    Gump::push(px, py, newParent, pushFlags);
    int widest = 0;
    for (TextButtonGump* b : buttons)
        if (b) {
            // An earlier push has widened the button to the common width, so it is measured again
            // from its caption.
            b->fitToCaption();
            widest = std::max(widest, (int)b->baseWidth);
        }
    for (TextButtonGump* b : buttons)
        if (b)
            b->setSize((float)widest, b->baseHeight);
    // Each row is centred in the screen width, 4 pixels between buttons.
    auto layRow = [&](int first, int last, int rowY) {
        // Missing buttons are left out of the count, so a row closes up and stays centred without
        // a hole.
        int count = 0;
        for (int i = first; i <= last; ++i)
            count += buttons[i] ? 1 : 0;
        // An empty row would otherwise get a width of minus one gap.
        if (!count)
            return;
        // With four buttons 80 wide on a 640 screen the row is 4 * 80 + 3 * 4 = 332 wide, so it
        // starts at (640 - 332) / 2 = 154 and the second button stands at 154 + 84 = 238.
        int rowWidth = count * widest + (count - 1) * TITLE_BUTTON_GAP;
        int bx = ((int)baseWidth - rowWidth) / 2;
        for (int i = first; i <= last; ++i)
            if (buttons[i]) {
                place(buttons[i], (float)bx, (float)rowY, this);
                bx += widest + TITLE_BUTTON_GAP;
            }
    };
    layRow(TITLE_CAMPAIGN, TITLE_HELP, TITLE_FIRST_ROW_Y);
    layRow(TITLE_EDIT, TITLE_QUIT, TITLE_SECOND_ROW_Y);
}

void TitleScreenGump::openHelpMenu(const TextButtonGump* button)
{
    // The addMenuItem calls name no menu: they fill the one begun here until endMenu, so no other
    // menu may be begun in between.
    MenuGump* menu = beginPopupMenu(0);
    if (!menu)
        return;
    addMenuItem(translate("General Help - ~iF1~."), Cmd::ForceHelp, keepCommandString("F1Help"));
    addMenuItem(translate("Technical Help"), Cmd::TechHelp, 0, 1, techHelpAvailable());
    addMenuItem(translate("Version"), Cmd::Tell, keepCommandString("About"));
    endMenu();
    // The button's position is relative to the title screen, but the menu goes under the root. The
    // two agree because showTitleScreen puts the screen at (0, 0) of the root.
    showModalPopup(menu, button->x + button->width / 2, button->y);
}

void TitleScreenGump::openOptionsMenu(const TextButtonGump* button)
{
    MenuGump* menu = buildOptionsMenu();
    showModalPopup(menu, button->x + button->width / 2, button->y - 40);
}

int TitleScreenGump::handleEvent(uint32_t event, intptr_t ex, intptr_t ey)
{
    if (isButtonPress(event)) {
        int slot = -1;
        // Unoffered slots are null and must be skipped before their serial is read.
        for (int i = 0; i < TITLE_BUTTONS; ++i)
            if (buttons[i] && buttons[i]->serial == ex)
                slot = i;
        if (slot >= 0) {
            // A press proves that the screen mode works.
            deleteFullScreenMarker();
            // Help and Options leave the title screen up behind their menu; the other buttons send
            // their command and close it.
            if (slot == TITLE_HELP) {
                openHelpMenu(buttons[slot]);
            } else if (slot == TITLE_OPTIONS) {
                openOptionsMenu(buttons[slot]);
            } else {
                // The parameter is sent in both positions, as idle does for the demo.
                pushInputEvent(commands[slot], parameters[slot], parameters[slot]);
                kill();
            }
            return 1;
        }
    }
    if (isCommand(event, Cmd::DelStateFile)) {
        // Counted as activity; the command chain still deletes the file.
        autoDemoTime = FullTime::realTime() + AUTO_DEMO_SECONDS;
        return 0;
    }
    return Gump::handleEvent(event, ex, ey);
}

// Starts the demo once the deadline in autoDemoTime has passed. An open dialog, an exclusive gump
// or a moved pointer pushes the deadline to 45 seconds from now, so activity at time 100 means 145
// at the earliest. A zero autoDemo setting turns all of this off.
void TitleScreenGump::idle()
{
    if (!configInt("autoDemo"))
        return;
    double now = FullTime::realTime();
    int mx = inputPass.pointerX, my = inputPass.pointerY;
    if (isDialogOpen() || Gump::anyExclusive() || mx != lastMouseX || my != lastMouseY) {
        autoDemoTime = now + AUTO_DEMO_SECONDS;
        lastMouseX = mx;
        lastMouseY = my;
    }
    // Being on top of the modal stack is required too, so a message in front of the title screen
    // holds the demo back even after the deadline.
    if (Gump::modalTop == this && now >= autoDemoTime) {
        intptr_t demo = keepCommandString("DemoVormRages");
        postCommand(Cmd::StartDemo, demo, demo);
        kill();
    }
}

int showTitleScreen()
{
    if (!ROOT_PARENT)
        return 0;
    auto* title = new TitleScreenGump();
    // The size comes before the push, which centres the button rows in it; 640 by 480 stands in
    // while the drawing size is not known.
    title->setSize((float)(drawWidth > 0 ? drawWidth : 640), (float)(drawHeight > 0 ? drawHeight : 480));
    title->push(0, 0, ROOT_PARENT, 0);
    title->setDepth(zoDIALOGGUMP);
    // A message that was already up (a failed connection, say) stays in
    // front of the title screen, where it can still be answered.
    Gump* earlier[MAX_MODAL_GUMPS];
    // The stack is copied before setModal changes it, as the loop below alters the stack while it
    // walks the old entries.
    int earlierCount = Gump::modalCount;
    for (int i = 0; i < earlierCount; ++i)
        earlier[i] = Gump::modalStack[i];
    title->setModal(1);
    for (int i = 0; i < earlierCount; ++i)
        if (earlier[i] && !earlier[i]->isDead() && earlier[i] != title) {
            // Leaving and re-entering the modal state moves the gump to the top. Going from the
            // oldest to the newest keeps their order: A, B, title becomes title, A, B.
            earlier[i]->setModal(0);
            earlier[i]->setModal(1);
        }
    titleScreenSerial = title->serial;
    return title->serial;
}

// ---------------------------------------------------------------------------
// The multiplayer options screen

namespace {
// Serial of the newest options screen, set in the constructor; openMultiplayerOptions uses it to
// close that screen before making another.
int openOptionsSerial = 0;
constexpr float OPTIONS_W = MULTIPLAYER_OPTIONS_WIDTH, OPTIONS_H = MULTIPLAYER_OPTIONS_HEIGHT;
constexpr float LINE_WIDTH = 200, LINE_HEIGHT = 17;
constexpr float TITLE_HEIGHT = 20;
// The heading in the large bold font; the 17-pixel lines in the body font,
// whose cell (descenders included) fits them.
constexpr int TITLE_FONT = 3;
constexpr int LINE_FONT = 0;
}  // namespace

MultiplayerOptionsGump::MultiplayerOptionsGump()
    : Gump(GK_PLAIN, MULTIPLAYER_OPTIONS_WIDTH, MULTIPLAYER_OPTIONS_HEIGHT, GF_SHOWN | GF_COMMANDS)
{
    background = new CornerFrameGump(MULTIPLAYER_OPTIONS_WIDTH, MULTIPLAYER_OPTIONS_HEIGHT);
    title = new StyleLabelGump(MULTIPLAYER_OPTIONS_WIDTH, TITLE_HEIGHT, TITLE_FONT, (int)colorWhite);
    title->flags |= GF_SHOWN;
    title->addMarkup(translate("~w~3~EMultiplayer Options"));
    // The loop goes over the addresses of the members, so that the new gumps are stored in the
    // members themselves and not in copies.
    for (StyleLabelGump** line : {&fortLine, &nameLine, &serverLine, &protocolLine}) {
        *line = new StyleLabelGump(LINE_WIDTH, LINE_HEIGHT, LINE_FONT, (int)colorWhite);
        (*line)->flags |= GF_SHOWN;
    }
    for (TextButtonGump** b : {&fortButton, &nameButton, &serverButton, &protocolButton})
        *b = makeButton(">");
    connectButton = makeButton(translate("Connect!"));
    cancelButton = makeButton(translate("Cancel"));
    float wide = std::max(connectButton->baseWidth, cancelButton->baseWidth);
    for (TextButtonGump* b : {connectButton, cancelButton})
        b->setSize(wide, b->baseHeight);
    openOptionsSerial = serial;
}

// A replaced screen can be destroyed after its successor was constructed, so it must not clear a
// serial that is no longer its own.
MultiplayerOptionsGump::~MultiplayerOptionsGump()
{
    if (openOptionsSerial == serial)
        openOptionsSerial = 0;
}

// Serves both for opening and for refreshing. Children that are already placed are unlinked and
// placed again, so it can run any number of times. It also writes settings: the last fort, the
// server when none is usable, and the protocol when there is no choice.
void MultiplayerOptionsGump::push(float px, float py, Gump* newParent, int pushFlags)
{
    setSize(MULTIPLAYER_OPTIONS_WIDTH, MULTIPLAYER_OPTIONS_HEIGHT);
    Gump::push(px, py, newParent, pushFlags);
    place(background, 0, 0, this);
    if (!title->isVoid())
        title->unlink();
    // The title is shrunk to its text first, since its real width is needed to centre it.
    title->fitSize(0, 0);
    place(title, (OPTIONS_W - title->baseWidth) / 2, 5, this);

    char text[400];
    // The translated text is the format string, so a translation must keep its single %s. The same
    // goes for the lines below.
    snprintf(text, sizeof text, translate("~ySave Game: ~w%s"), curFort);
    setLine(fortLine, text);
    configSetString("lastMultiplayerFort", curFort);

    // Another copy's name may hold '~': shown as written.
    std::string shownName;
    // The tilde starts a markup code, so each one is doubled: "A~B" is written as "A~~B".
    for (const char* c = myName; *c; ++c)
        shownName += *c == '~' ? std::string("~~") : std::string(1, *c);
    snprintf(text, sizeof text, translate("~yPlayer Name: ~w%s"), shownName.c_str());
    setLine(nameLine, text);
    trace(TRACE_GENERAL, "Multiplayer options for \"%s\"\n", myName);

    int hasIP = configInt("hasIP"), hasIPX = configInt("hasIPX");
    int server = configInt("curServer");
    // A negative curServer stands for the local search. A stored server counts only with IP
    // available; otherwise the setting is reset to -1 below.
    bool serverChosen = server >= 0 && hasIP;
    if (serverChosen) {
        char name[ROOT_SERVER_NAME_LEN + 1] = "";
        getRootServer(server, nullptr, 0, name, sizeof name, nullptr);
        snprintf(text, sizeof text, translate("~yServer: ~w%s"), name);
    } else {
        snprintf(text, sizeof text, translate("~yServer: ~w%s"), translate("Find Local Server"));
        configSetString("curServer", "-1");
    }
    setLine(serverLine, text);

    // With a single protocol available the setting is forced to it. With both, the player's choice
    // stands; with neither, the old value is left alone.
    if (hasIP || hasIPX) {
        if (!hasIPX)
            configAssign("useIPAsLanProtocol = 1");
        if (!hasIP)
            configAssign("useIPAsLanProtocol = 0");
    }
    snprintf(text, sizeof text, translate("~yProtocol: ~w%s"),
             configInt("useIPAsLanProtocol") ? "TCP/IP" : "SPX/IPX");
    setLine(protocolLine, text);

    place(fortLine, 10, 30, this);
    StyleLabelGump* above = fortLine;
    // Each line is placed against the one before it, so moving the fort line moves the whole
    // block, and the buttons follow their lines.
    for (StyleLabelGump* line : {nameLine, serverLine, protocolLine}) {
        if (!line->isVoid())
            line->unlink();
        line->placeRelative(above, 0, 3, PLACE_BELOW, this);
        above = line;
    }
    const struct {
        StyleLabelGump* line;
        TextButtonGump* button;
    } rows[] = {{fortLine, fortButton}, {nameLine, nameButton}, {serverLine, serverButton},
                {protocolLine, protocolButton}};
    for (const auto& r : rows) {
        if (!r.button->isVoid())
            r.button->unlink();
        r.button->placeRelative(r.line, 10, -4, PLACE_RIGHT, this);
    }
    // The LAN protocol matters for the local search, so its line is hidden once a server is
    // chosen. Its button also needs both protocols, as there is nothing to choose otherwise.
    show(protocolLine, !serverChosen);
    show(protocolButton, !serverChosen && hasIP && hasIPX);
    show(serverButton, hasIP != 0);

    float pairWidth = connectButton->baseWidth + cancelButton->baseWidth + 10;
    // With both buttons 70 wide the pair takes 150, so Connect stands at (250 - 150) / 2 = 50 and
    // Cancel at 50 + 70 + 10 = 130.
    float bx = (OPTIONS_W - pairWidth) / 2;
    float by = OPTIONS_H - connectButton->baseHeight - 10;
    place(connectButton, bx, by, this);
    place(cancelButton, bx + connectButton->baseWidth + 10, by, this);

    // A player who still has the default name is asked for another. This runs on refreshes too, so
    // the command is posted again while the name stays the same.
    if (strcasecmp(myName, translate("Unnamed")) == 0)
        postCommand(Cmd::ChangeHandle, 0, 0);
}

void MultiplayerOptionsGump::refreshInPlace()
{
    // Position and parent are read before the unlink, and the push takes them without adjustment,
    // so the dialog stays where it is instead of being aligned anew.
    float px = x, py = y;
    Gump* p = parent;
    if (!isVoid())
        unlink();
    push(px, py, p, PUSH_NO_ADJUST);
}

void MultiplayerOptionsGump::openProtocolMenu()
{
    int ip = configInt("useIPAsLanProtocol");
    MenuGump* menu = beginMenu();
    if (!menu)
        return;
    addMenuTitle(translate("Select LAN Protocol"));
    // Choosing this item sends Cmd::Config, which comes back through handleEvent and refreshes the
    // dialog. The SPX/IPX item sends Tell with a page name and assigns nothing.
    addMenuCheckItem(ip != 0, "TCP/IP", Cmd::Config, keepCommandString("useIPAsLanProtocol=1"));
    addMenuCheckItem(ip == 0, "SPX/IPX", Cmd::Tell, keepCommandString("IPXSucks"));
    endMenu();
    // The dialog is centred, not at the root's origin, so the menu needs the button's rectangle in
    // screen coordinates.
    GumpRect r = protocolButton->screenRect();
    showModalPopup(menu, (float)r.x2, (float)r.y1);
}

int MultiplayerOptionsGump::handleEvent(uint32_t event, intptr_t ex, intptr_t ey)
{
    if (isButtonPress(event)) {
        if (ex == fortButton->serial) {
            tell("LoadMultiplayer");
            return 1;
        }
        if (ex == nameButton->serial) {
            postCommand(Cmd::ChangeHandle, 0, 0);
            return 1;
        }
        if (ex == serverButton->serial) {
            GumpRect r = serverButton->screenRect();
            showModalPopup(buildServerMenu(), (float)r.x2, (float)r.y1);
            return 1;
        }
        if (ex == protocolButton->serial) {
            openProtocolMenu();
            return 1;
        }
        if (ex == connectButton->serial) {
            // The last parameter is 1 here, while the Multiplayer button of the title screen sends
            // the same command with 0.
            pushInputEvent(Cmd::GoMultiplayer, 0, 1);
            kill();
            return 1;
        }
        if (ex == cancelButton->serial) {
            pushInputEvent(Cmd::Tell, 0, keepCommandString("BLANK"));
            kill();
            return 1;
        }
    }
    if (isCommand(event, Cmd::UpdateMultiplayerOptions)) {
        refreshInPlace();
        return 1;
    }
    if (isCommand(event, Cmd::Config)) {
        // The command chain makes the assignment and offers the event again,
        // so the screen passes it on after refreshing.
        refreshInPlace();
        return 0;
    }
    return Gump::handleEvent(event, ex, ey);
}

void openMultiplayerOptions()
{
    if (!ROOT_PARENT)
        return;
    // A killed gump can still be found by its serial until it is destroyed, hence the isDead test.
    if (Gump* open = openOptionsSerial ? Gump::bySerial(openOptionsSerial) : nullptr)
        if (!open->isDead())
            open->kill();
    auto* options = new MultiplayerOptionsGump();
    // The alignment flags must be set before the push, which applies them through PUSH_ALIGN.
    options->alignFlags |= GFA_CENTER_X | GFA_CENTER_Y;
    options->push(0, 0, ROOT_PARENT, PUSH_ALIGN);
    options->setDepth(zoDIALOGGUMP);
    options->setModal(1);
}

int multiplayerOptionsSerial() { return openOptionsSerial; }
