// The dialog of a page: a framed window with a styled-text body, an optional
// menu under the text and a row of up to 20 buttons. What it offers is
// written into the page text as directives ("$Button=label,Command,arg" and
// the rest), which are cut out of the text before it is shown; buttons, menu
// entries, the time-out and the exit command post their commands into the
// input queue.
//
// Command parameters are numbers or handles of texts kept in a ring of 80:
// a parameter never carries an address. commandStringText turns a handle
// back into its text and answers null for anything else.
#pragma once
#include <cstdint>
#include <string>

#include "gumps/FrameGump.h"

class StyleTextGump;
class TextButtonGump;

enum {
    DIALOG_MAX_BUTTONS = 20,
    COMMAND_STRING_SLOTS = 80,
    DIRECTIVE_LABEL_LEN = 80,
    DIRECTIVE_ARG_LEN = 256,
    FILE_MENU_MAX_ENTRIES = 40,
    DIALOG_LINK_BUFFER = 8192,
};

// The first handle of a kept text; numbers from page texts are below 2^31.
constexpr intptr_t COMMAND_STRING_HANDLE_BASE = (intptr_t)1 << 40;
static_assert(sizeof(intptr_t) == 8, "command parameters hold a text handle beside a 32-bit number");

// Keeps a copy of the text in the ring (freeing the text 80 keeps ago) and
// answers its handle.
intptr_t keepCommandString(const char* text);
// The text of a live handle, or null (a number, or a handle the ring has
// since reused).
const char* commandStringText(intptr_t parameter);
// An argument as a command parameter: the value of its leading digits when it
// begins with a digit, else the handle of a kept copy.
intptr_t commandParameter(const char* argument);
// The command word a page, menu or text names (letter case ignored), or 0
// after tracing "ERROR: Command ... not found.".
uint32_t findPageCommand(const char* name);

// Posts the command of an inline link "#Command;argument>".
void runCommandString(const char* text);
// The MoveDialog command: docks the top modal gump at the edges named by the
// letters b, t, r and l.
void dockModalGump(const char* letters);
// The "@pattern" menu: one entry per matching data file (at most 40).
void addFileMenuEntries(const char* pattern, uint32_t command, const char* argumentTemplate);


struct DialogButton {
    TextButtonGump* button = nullptr;
    uint32_t command = 0;
    intptr_t parameter = 0;
};

// Number of live dialogs.
extern int openDialogCount;

class DialogGump : public CornerFrameGump {
public:
    DialogGump(int minWidth, int minHeight);
    ~DialogGump() override;

    void push(float x, float y, Gump* parent, int pushFlags) override;
    int handleEvent(uint32_t event, intptr_t x, intptr_t y) override;
    void idle() override;

    // Reads and cuts out every directive of the text (in place); true when a
    // button was added or a menu begun. `formatBytes`, when given, marks with
    // '1' the bytes of the text that came from a format rather than from its
    // arguments: a directive counts only when its "$" and its command name
    // are such bytes. It is cut along with the text.
    bool parseDirectives(char* text, std::string* formatBytes = nullptr);
    void setText(const char* markup);
    void addButton(const char* label, uint32_t command, intptr_t parameter, int instant);
    void clearButtons();
    // The target of a link in the body, or null.
    const char* linkTarget(intptr_t tag) const;

    char linkBuffer[DIALOG_LINK_BUFFER];
    DialogButton buttons[DIALOG_MAX_BUTTONS];
    int buttonCount = 0;
    StyleTextGump* body = nullptr;
    int menuCount = 0;
    int minWidth = 0, minHeight = 0;
    double timeout = 0;
    uint32_t timeoutCommand = 0;
    intptr_t timeoutParameter = 0;
    uint32_t exitCommand = 0;
    intptr_t exitParameter = 0;
    // A page that another machine asked for: its buttons only close it, and
    // menus, time-outs, exit commands and links are left out.
    int fromOtherMachine = 0;
    // Set by docking: the next push keeps the position it is given.
    int keepPosition = 0;

private:
    void post(uint32_t command, intptr_t parameter);
    void beginEmbeddedMenu();
};
