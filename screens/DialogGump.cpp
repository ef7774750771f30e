/*
 * Runs page dialogs: text with a row of buttons, sometimes a menu, and directives such as
 * "$Button=label,command,argument" embedded in the page text. parseDirectives cuts the directives
 * out of the text and turns them into buttons, menu items, a timeout or an exit command; setText
 * makes the body from markup, and push then measures and places the parts. A click, the return key
 * or the timeout posts a command and kills the dialog. Command arguments travel as plain numbers
 * or as handles into a shared ring of kept strings, which commandStringText reads back.
 */
#include "screens/DialogGump.h"
#include "screens/menus.h"

#include <strings.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "display/palette.h"
#include "gumps/ButtonGump.h"
#include "gumps/Link.h"
#include "gumps/MenuGump.h"
#include "gumps/StyleText.h"
#include "screens/commandTable.h"
#include "screens/ubergump.h"
#include "shell/ConfigInterface.h"
#include "shell/FullTime.h"
#include "shell/InputQueue.h"
#include "shell/config.h"
#include "shell/filefinder.h"
#include "shell/options.h"
#include "shell/regexp.h"
#include "shell/textutil.h"
#include "shell/trace.h"

// Goes up in the DialogGump constructor and down in the destructor, so a dialog counts even before
// it is pushed.
int openDialogCount = 0;

// ---------------------------------------------------------------------------
// Command parameters

namespace {

// A slot owns its text. The handle tells which serial last wrote the slot, so a stale handle can
// be told from a current one.
struct KeptString {
    std::unique_ptr<char[]> text;
    intptr_t handle = 0;
};
KeptString keptStrings[COMMAND_STRING_SLOTS];
intptr_t nextKeptSerial = 0;

}  // namespace

// Copies the text into the next slot of the ring and returns a handle, so the caller's buffer may
// go away at once. The handle stays good until COMMAND_STRING_SLOTS more strings have been kept;
// then its slot is overwritten. Null is kept as an empty string.
intptr_t keepCommandString(const char* text)
{
    intptr_t serial = nextKeptSerial++;
    KeptString& slot = keptStrings[serial % COMMAND_STRING_SLOTS];
    size_t n = text ? strlen(text) : 0;
    slot.text.reset(new char[n + 1]);
    if (n)
        memcpy(slot.text.get(), text, n);
    slot.text[n] = 0;
    slot.handle = COMMAND_STRING_HANDLE_BASE + serial;
    return slot.handle;
}

// Null means the parameter is a plain number or a handle whose slot has since been reused. With N
// slots, serials 0 and N share slot 0, and only the later one still compares equal. The pointer
// belongs to the slot and must not be held across later keepCommandString calls.
const char* commandStringText(intptr_t parameter)
{
    if (parameter < COMMAND_STRING_HANDLE_BASE)
        return nullptr;
    intptr_t serial = parameter - COMMAND_STRING_HANDLE_BASE;
    const KeptString& slot = keptStrings[serial % COMMAND_STRING_SLOTS];
    return slot.handle == parameter ? slot.text.get() : nullptr;
}

// A leading digit decides: "12abc" gives the number 12, while "-5" and "" are kept as strings and
// give handles.
intptr_t commandParameter(const char* argument)
{
    if (argument && argument[0] >= '0' && argument[0] <= '9') {
        long long v = 0;
        for (const char* p = argument; *p >= '0' && *p <= '9'; ++p) {
            // The clamp on each digit keeps v at INT_MAX or below, so the next multiplication by
            // ten can't overflow a long long however long the digits run.
            v = v * 10 + (*p - '0');
            if (v > INT_MAX)
                v = INT_MAX;
        }
        return (intptr_t)v;
    }
    return keepCommandString(argument ? argument : "");
}

// Names compare without regard to case, and table entries with a null id are passed over. A return
// of 0 means no command, which callers test before they post.
uint32_t findPageCommand(const char* name)
{
    if (name)
        for (const CommandEntry* e = commandTable; e->name; ++e)
            if (e->id && strcasecmp(e->name, name) == 0)
                return *e->id;
    trace(TRACE_GENERAL, "ERROR: Command \"%s\" not found.\n", name ? name : "");
    return 0;
}

// Takes "name,argument" with an optional leading "#". The argument is converted only after the
// command is found, so an unknown name uses up no slot of the string ring.
void runCommandString(const char* text)
{
    if (!text)
        return;
    const char* p = text;
    if (*p == '#')
        ++p;
    Token name, argument;
    name.read(p, "#,;>");
    argument.read(p, ";>");
    uint32_t command = findPageCommand(name.text);
    if (!command)
        return;
    intptr_t parameter = commandParameter(argument.text);
    postCommand(command, parameter, parameter);
}

// ---------------------------------------------------------------------------
// The dialog

DialogGump::DialogGump(int minW, int minH) : CornerFrameGump(0, 0), minWidth(minW), minHeight(minH)
{
    flags |= GF_SHOWN | GF_COMMANDS;
    linkBuffer[0] = 0;
    ++openDialogCount;
}

// The exit command goes out however the dialog ends. A button or timeout posts its own command
// before kill(), so that one comes first.
DialogGump::~DialogGump()
{
    --openDialogCount;
    if (exitCommand)
        post(exitCommand, exitParameter);
}

void DialogGump::post(uint32_t command, intptr_t parameter)
{
    if (command)
        postCommand(command, parameter, parameter);
}

// A tag is an offset into linkBuffer plus one, which leaves 0 free for no link: tag 1 is the first
// byte, and tag sizeof linkBuffer the last.
const char* DialogGump::linkTarget(intptr_t tag) const
{
    if (tag <= 0 || (size_t)tag > sizeof linkBuffer)
        return nullptr;
    return linkBuffer + (tag - 1);
}

// Buttons past DIALOG_MAX_BUTTONS are dropped. The position 0, 0 is only a start, since
// DialogGump::push works out the row. A command of 0 makes a button that just closes the dialog.
void DialogGump::addButton(const char* label, uint32_t command, intptr_t parameter, int instant)
{
    if (buttonCount >= DIALOG_MAX_BUTTONS)
        return;
    auto* b = new TextButtonGump(0, 0, label, 0, nullptr);
    b->flags |= GF_SHOWN;
    if (instant)
        b->buttonFlags |= BMF_INSTANT;
    b->fitToCaption();
    b->push(0, 0, this, 0);
    buttons[buttonCount].button = b;
    buttons[buttonCount].command = command;
    buttons[buttonCount].parameter = parameter;
    ++buttonCount;
}

void DialogGump::clearButtons()
{
    for (int i = 0; i < buttonCount; ++i) {
        if (buttons[i].button)
            buttons[i].button->kill();
        buttons[i] = DialogButton();
    }
    buttonCount = 0;
}

// Replaces the body and makes sure the markup ends in a line end.
void DialogGump::setText(const char* markup)
{
    std::string text = markup ? markup : "";
    if (text.empty() || text.back() != '\n')
        text += '\n';
    if (body)
        body->kill();
    body = new StyleTextGump(0, 0, 0, (int)colorWhite);
    body->flags |= GF_SHOWN;
    body->setScrollable(0);
    body->addMarkup(text.c_str());
    body->push(20, 20, this, 0);
    // A dialog already on screen must be pushed again, because push does the whole lay-out. The
    // parent and position are read before unlink; push centres the dialog anew unless keepPosition
    // is set.
    if (!isVoid() && parent) {
        Gump* p = parent;
        float px = x, py = y;
        unlink();
        push(px, py, p, 0);
    }
}

// Only the first menu directive opens a menu; later ones add to it. The menu then waits until push
// shows it and sets menuCount back to 0.
void DialogGump::beginEmbeddedMenu()
{
    if (menuCount == 0) {
        beginPopupMenu(FS_SWAP_BEVELS);
        menuCount = 1;
    }
}

namespace {

enum Directive { D_BUTTON, D_BUTTON_INSTANT, D_MENU, D_CHECKED, D_TIMEOUT, D_ON_EXIT, D_KEY, D_COUNT };

// Each pattern is compiled on first use and kept. The sources must stand in the order of
// Directive. The Regexp also holds its last match, which parseDirectives reads after findDirective
// returns.
Regexp& directivePattern(int d)
{
    static Regexp* patterns[D_COUNT] = {};
    static const char* const sources[D_COUNT] = {
        "\\$Button[ \\t]*=[ \\t]*([^,]+),([^,]+),([^$ ]+)",
        "\\$ButtonInstant[ \\t]*=[ \\t]*([^,]+),([^,]+),([^$ ]+)",
        "\\$Menu[ \\t]*=[ \\t]*([^,]+),([^,]+),([^$ ]+)",
        "\\$Checked[ \\t]*=[ \\t]*([^,]+),([^,]+),([^,]+),([^,]+),([^$ ]+)",
        "\\$Timeout[ \\t]*=[ \\t]*([^,]+),([^,]+),([^$ ]+)",
        "\\$OnExit[ \\t]*=[ \\t]*([^,]+),([^,]+),([^$ ]+)",
        "\\$Key[ \\t]*=[ \\t]*([^,]+),([^,]+),([^$ ]+)",
    };
    if (!patterns[d])
        patterns[d] = new Regexp(sources[d]);
    return *patterns[d];
}

// formatBytes runs parallel to the text, with '1' for a character that may form a directive. Null
// lets everything count; a position outside the string fails.
bool allFormat(const std::string* formatBytes, int from, int to)
{
    if (!formatBytes)
        return true;
    for (int i = from; i < to; ++i)
        if (i < 0 || (size_t)i >= formatBytes->size() || (*formatBytes)[(size_t)i] != '1')
            return false;
    return true;
}

// The first match of the directive that counts; its offset in the text or -1.
int findDirective(int d, const char* text, const std::string* formatBytes)
{
    Regexp& re = directivePattern(d);
    int from = 0;
    int length = (int)strlen(text);
    while (from < length) {
        if (!re.match(text + from))
            return -1;
        // Offsets from the Regexp are relative to text + from. The directive counts only if its
        // "$" and its whole command name are marked; otherwise the search goes on one character
        // later.
        int at = from + re.subjectOffset(0);
        int nameFrom = from + re.subjectOffset(2);
        int nameTo = from + re.subjectEndOffset(2);
        if (allFormat(formatBytes, at, at + 1) && allFormat(formatBytes, nameFrom, nameTo)) {
            // Match again from the directive so the sub-matches are its own.
            re.match(text + at);
            return at;
        }
        from = at + 1;
    }
    return -1;
}

int intField(const char* text) { return atoi(text); }

}  // namespace

// Edits text in place and keeps formatBytes in step with it. Old buttons go first, even for null
// text. The result is true if there are buttons or a menu to show; a timeout or exit command alone
// doesn't count.
bool DialogGump::parseDirectives(char* text, std::string* formatBytes)
{
    clearButtons();
    if (!text)
        return menuCount > 0;
    int added = 0;
    for (;;) {
        // Directives are taken by kind in enum order, then by place in the text. A $Button is thus
        // added before a $ButtonInstant that precedes it on the page, which matters because the
        // return key acts as button 0. The loop ends because each directive found is cut out
        // below.
        int d = 0, at = -1;
        for (; d < D_COUNT; ++d)
            if ((at = findDirective(d, text, formatBytes)) >= 0)
                break;
        if (at < 0)
            break;
        Regexp& re = directivePattern(d);
        char label[DIRECTIVE_LABEL_LEN + 1], name[DIRECTIVE_LABEL_LEN + 1], argument[DIRECTIVE_ARG_LEN + 1];
        char checked[DIRECTIVE_ARG_LEN + 1] = "", enabled[DIRECTIVE_ARG_LEN + 1] = "";
        re.getMatch(1, label, DIRECTIVE_LABEL_LEN);
        re.getMatch(2, name, DIRECTIVE_LABEL_LEN);
        re.getMatch(3, argument, DIRECTIVE_ARG_LEN);
        // A directive at the end of a page takes the page's line end into
        // its argument ("BLANK\n" is no page and no number): it is cut off.
        for (size_t n = strlen(argument); n > 0 && (argument[n - 1] == '\n' || argument[n - 1] == '\r' ||
                                                     argument[n - 1] == '\t');)
            argument[--n] = 0;
        if (d == D_CHECKED) {
            re.getMatch(4, checked, DIRECTIVE_ARG_LEN);
            re.getMatch(5, enabled, DIRECTIVE_ARG_LEN);
        }

        // Directives ignored here are still cut from the text, so they don't appear in the body.
        if (fromOtherMachine) {
            // Text and plain buttons only: a button closes the dialog.
            if (d == D_BUTTON || d == D_BUTTON_INSTANT) {
                addButton(label, 0, 0, d == D_BUTTON_INSTANT);
                ++added;
            }
        } else if (d != D_KEY) {
            // These labels stand for built-in lists, so their argument is read even when the name
            // is no known command.
            bool special = d == D_MENU && (!strcasecmp(label, "*FORTLIST*") || !strcasecmp(label, "*TECHLIST*") ||
                                           !strcasecmp(label, "*THEMETECHLIST*"));
            uint32_t command = findPageCommand(name);
            intptr_t parameter = (command || special) ? commandParameter(argument) : 0;
            // Texts never stand for a sid or an element.
            intptr_t number = parameter < COMMAND_STRING_HANDLE_BASE ? parameter : 0;
            switch (d) {
            case D_BUTTON:
            case D_BUTTON_INSTANT:
                if (command) {
                    addButton(label, command, parameter, d == D_BUTTON_INSTANT);
                    ++added;
                }
                break;
            case D_MENU:
                if (!strcasecmp(label, "*FORTLIST*")) {
                    beginEmbeddedMenu();
                    int count = fortListCount();
                    for (int i = 0;; ++i) {
                        if (!addFortListEntry(i))
                            break;
                        // A list of 16 or more is split into two columns: with 17 forts the first
                        // menu takes 8 and the second 9.
                        if (count >= 16 && i + 1 == count / 2 && menuCount == 1) {
                            beginPopupMenu(FS_SWAP_BEVELS);
                            menuCount = 2;
                        }
                    }
                } else if (!strcasecmp(label, "*TECHLIST*")) {
                    beginEmbeddedMenu();
                    addAltarMenuEntries((int)(number & 0xFFFF));
                } else if (!strcasecmp(label, "*THEMETECHLIST*")) {
                    beginEmbeddedMenu();
                    // Two ids are packed in one number, the first in the low 16 bits: 131077 is 2
                    // * 65536 + 5 and gives 5 and 2.
                    addThemeTechEntries((int)(number & 0xFFFF), (int)((number >> 16) & 0xFFFF));
                } else if (command) {
                    beginEmbeddedMenu();
                    // After "@" comes a file pattern. The raw argument is passed on, since it
                    // serves as a template filled in for each file.
                    if (label[0] == '@')
                        addFileMenuEntries(label + 1, command, argument);
                    else
                        addMenuItem(label, command, parameter, 1, 1);
                }
                break;
            case D_CHECKED:
                if (command) {
                    beginEmbeddedMenu();
                    addMenuCheckItem(intField(checked) != 0, label, command, parameter, 1,
                                     intField(enabled) != 0 || userCheat);
                }
                break;
            case D_TIMEOUT:
                if (command) {
                    // The first field is the delay, counted from now on the realTime clock.
                    // Without setIdle the dialog's idle would not be asked to check it.
                    timeout = FullTime::realTime() + intField(label);
                    timeoutCommand = command;
                    timeoutParameter = parameter;
                    setIdle(1);
                }
                break;
            case D_ON_EXIT:
                if (command) {
                    exitCommand = command;
                    exitParameter = parameter;
                }
                break;
            default: break;
            }
        }

        // Cut from the "$" to the next line end, "$" or the end; a line end
        // goes too.
        size_t length = strlen(text);
        // Starts past the directive's own "$", so that the next "$" ends the cut and two
        // directives can share a line. "Hi\n$Button=OK,BLANK,0\nBye" becomes "Hi\nBye".
        size_t end = (size_t)at + 1;
        while (end < length && text[end] != '\n' && text[end] != '\r' && text[end] != '$')
            ++end;
        if (end < length && text[end] == '\r')
            ++end;
        if (end < length && text[end] == '\n')
            ++end;
        // The ranges overlap, hence memmove; the extra byte carries the terminating zero.
        memmove(text + at, text + end, length - end + 1);
        if (formatBytes && (size_t)at < formatBytes->size())
            formatBytes->erase((size_t)at, std::min(end, formatBytes->size()) - (size_t)at);
    }
    return added > 0 || menuCount > 0;
}

// Lays out everything from scratch on each push. The given position is used only when keepPosition
// is set.
void DialogGump::push(float px, float py, Gump* p, int pushFlags)
{
    // 1. The button row.
    int n = buttonCount;
    int w = 0;
    for (int i = 0; i < n; ++i) {
        buttons[i].button->fitToCaption();
        w = std::max(w, (int)buttons[i].button->baseWidth);
    }
    for (int i = 0; i < n; ++i)
        buttons[i].button->setSize((float)w, buttons[i].button->baseHeight);
    // All buttons take the widest one's width, with gaps of 15: three of 60 make 3 * 60 + 2 * 15 =
    // 210.
    int rowWidth = n > 0 ? n * w + 15 * (n - 1) : 0;

    // 2, 3. The body: natural width, or wrapped and widened step by step.
    int t = std::max(minWidth - 40, rowWidth);
    int bodyW = 0, bodyH = 0;
    // The dirty flag makes the text wrap again at the new width before its height is measured.
    auto fitBody = [&](int width) {
        body->setSize((float)width, body->baseHeight);
        body->layoutFlags |= STG_LAYOUT_DIRTY;
        body->fitHeight();
        bodyW = width;
        bodyH = (int)body->baseHeight;
    };
    if (body) {
        if (!body->isVoid())
            body->unlink();
        body->fitToText(0, 0);
        if ((int)body->baseWidth <= t) {
            fitBody((int)body->baseWidth);
        } else {
            // lastW is the narrowest width tried that gave the height lastH, so useless widening
            // can be undone.
            int lastH = 0, lastW = 0;
            for (;;) {
                fitBody(t);
                // The growing width meets this limit in the end, which guarantees that the loop
                // stops.
                if (t + 40 > playAreaRect.width - 40) {
                    fitBody(playAreaRect.width - 80);
                    break;
                }
                if (minHeight && bodyH < minHeight - 65) {
                    bodyH = minHeight - 65;
                    body->setSize((float)bodyW, (float)bodyH);
                }
                if (bodyH != lastH) {
                    lastH = bodyH;
                    lastW = t;
                }
                // Three steps of 20 without a change in height gain nothing, so the body returns
                // to lastW. With lastW 300 this happens at t = 360.
                if (t - lastW > 50) {
                    bodyW = lastW;
                    bodyH = lastH;
                    body->setSize((float)bodyW, (float)bodyH);
                    break;
                }
                // Widening also stops once the body is at least twice as wide as it is high. The
                // dialog is sized from t, not bodyW, so it can be wider than the body, which is
                // centred in it later.
                t += 20;
                if (4 * bodyH <= 2 * bodyW)
                    break;
            }
        }
        // 4. Too large for the screen: a scrolling body.
        if (t + 40 > 640 || bodyH + 65 > 480) {
            // For t = 620 and no minimum height this gives a body of 600 by 300 and a dialog of
            // 640 by 365.
            t = std::min(t, 600);
            bodyW = t;
            bodyH = std::max(t / 2, minHeight ? minHeight - 65 : 0);
            body->setSize((float)bodyW, (float)bodyH);
            body->showScrollBar(1);
            body->setScrollable(1);
            body->scrollTo(0);
        }
    }

    // 5. The dialog.
    int width = t + 40;
    int height = bodyH + 65;
    int rowY = bodyH + 30;

    // 6. The embedded menu, one or two columns.
    if (menuCount > 0 && currentMenu()) {
        MenuGump* m = currentMenu();
        // The menu's size is read right below, so it must be laid out first.
        m->layout();
        int mw = (int)m->width, mh = (int)m->height;
        int mx = std::max(20, width / 2 - mw / 2);
        int tallest = mh;
        if (menuCount == 1) {
            showMenuAt((float)mx, (float)rowY, this);
        } else {
            int first = mx - mw / 4;
            showMenuAt((float)first, (float)rowY, this);
            if (MenuGump* other = currentMenu()) {
                other->layout();
                tallest = std::max(tallest, (int)other->height);
                showMenuAt((float)(first + mw), (float)rowY, this);
            }
        }
        height += tallest + 10;
        width = std::max(width, menuCount * mw + 40);
        rowY += mh + 10;
        // The menu now belongs to the shown dialog; a later push must not place it again.
        menuCount = 0;
    }

    // 7. The buttons, centred.
    int bx = (width - rowWidth) / 2;
    // addButton has already linked the buttons to this dialog, so they are unlinked before they go
    // to their final place.
    for (int i = 0; i < n; ++i) {
        TextButtonGump* b = buttons[i].button;
        if (!b->isVoid())
            b->unlink();
        b->push((float)bx, (float)rowY, this, 0);
        bx += w + 15;
    }

    // 8. The body.
    if (body)
        body->push((float)((width - bodyW) / 2), 20, this, 0);

    // 9. Centred in the play area, in front of the other gumps.
    setSize((float)width, (float)height);
    if (!keepPosition) {
        px = (float)(playAreaRect.x0 + (playAreaRect.x1 - playAreaRect.x0 - width) / 2);
        py = (float)(playAreaRect.y0 + (playAreaRect.y1 - playAreaRect.y0 - height) / 2);
    }
    // Good for one push only; the next one centres the dialog again.
    keepPosition = 0;
    CornerFrameGump::push(px, py, p, pushFlags | PUSH_NO_ADJUST);
    // Moves the dialog from whatever depth the push gave it to the fixed depth of dialogs.
    shiftDepth(zoDIALOGGUMP - depth);
}

int DialogGump::handleEvent(uint32_t event, intptr_t ex, intptr_t ey)
{
    uint32_t code = event & EVENT_CODE_MASK;
    auto is = [code](CommandId c) { return code == (c & EVENT_CODE_MASK); };
    // is() compares only the masked code, so this test first limits it to commands and to codes
    // from CMDN_END up.
    if ((event & EVENT_COMMAND) || code >= CMDN_END) {
        if (is(Cmd::EGReturn) && buttonCount > 0) {
            post(buttons[0].command, buttons[0].parameter);
            kill();
            return 1;
        }
        if (is(Cmd::ButtonPress)) {
            for (int i = 0; i < buttonCount; ++i)
                if (buttons[i].button && ex == buttons[i].button->serial) {
                    post(buttons[i].command, buttons[i].parameter);
                    kill();
                    return 1;
                }
        }
        if (is(Cmd::STGTextLeftClicked)) {
            const char* link = linkTarget(ey);
            if (link && *link) {
                // The link points into this dialog's own buffer, so it is copied before kill(). A
                // click on text without a link is consumed and changes nothing.
                std::string target = link;
                kill();
                if (!fromOtherMachine)
                    openLink(target.c_str());
            }
            return 1;
        }
        // An embedded menu takes its dialog with it when it closes.
        if (is(Cmd::MenuJustClosed)) {
            kill();
            return 1;
        }
    }
    return CornerFrameGump::handleEvent(event, ex, ey);
}

void DialogGump::idle()
{
    if (timeout != 0 && !isDead() && FullTime::realTime() >= timeout) {
        // Cleared before posting, so the command goes out once even if idle runs again before the
        // dialog is gone.
        timeout = 0;
        post(timeoutCommand, timeoutParameter);
        kill();
    }
}

// ---------------------------------------------------------------------------

void dockModalGump(const char* letters)
{
    // Moves the topmost modal gump to edges of the 640 by 480 screen. Later tests win: "bt" docks
    // at the top and "rl" at the left. Axes without a letter keep their position.
    Gump* g = Gump::modalTop;
    if (!g || g->isDead() || !letters)
        return;
    float gx = g->x, gy = g->y;
    if (strchr(letters, 'b'))
        gy = 480 - g->height;
    if (strchr(letters, 't'))
        gy = 0;
    if (strchr(letters, 'r'))
        gx = 640 - g->width;
    if (strchr(letters, 'l'))
        gx = 0;
    Gump* p = g->parent ? g->parent : ROOT_PARENT;
    // DialogGump::push would centre the dialog again, so it is told to keep the position given
    // here.
    if (g->kind == GK_CORNER_FRAME)
        if (auto* d = dynamic_cast<DialogGump*>(g))
            d->keepPosition = 1;
    g->unlink();
    g->push(gx, gy, p, PUSH_NO_ADJUST);
}

// Lists the files that match the pattern, one item per base name, and registers a Configuration
// for each name that has none, from which the title is read.
void addFileMenuEntries(const char* pattern, uint32_t command, const char* argumentTemplate)
{
    if (!pattern)
        return;
    struct Entry {
        std::string name;
    };
    std::vector<Entry> entries;
    FileFinder finder;
    if (finder.find(pattern)) {
        do {
            if ((int)entries.size() >= FILE_MENU_MAX_ENTRIES)
                break;
            std::string path = finder.current();
            size_t slash = path.find_last_of("/\\");
            std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
            // Only the last extension goes: "a.b.txt" is listed as "a.b", and ".txt" leaves an
            // empty name, which is skipped.
            size_t dot = file.rfind('.');
            std::string name = dot == std::string::npos ? file : file.substr(0, dot);
            bool listed = false;
            for (const Entry& e : entries)
                if (!strcasecmp(e.name.c_str(), name.c_str()))
                    listed = true;
            if (listed || name.empty())
                continue;
            if (!Configuration::find(name.c_str())) {
                // Stops two short of MAX_CONFIGS. The break ends the whole search, so files found
                // later are left out even if their names are already registered.
                if (registeredConfigCount() >= MAX_CONFIGS - 2)
                    break;
                // Registered for the rest of the run, as every menu file is.
                auto* c = new Configuration(name.c_str());
                c->addFormatted("path=%s", path.c_str());
                c->addFormatted("fileName=%s", name.c_str());
                // The index is the order of finding when the file is first registered, not the
                // place in the sorted menu.
                c->addFormatted("index=%d", (int)entries.size() + 1);
                c->loadFile(path.c_str());
            }
            entries.push_back(Entry{name});
        } while (finder.next());
    }
    // Sorted by file name, not by title, so a file whose title starts with "--" places its
    // separator through its name.
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return strcasecmp(a.name.c_str(), b.name.c_str()) < 0; });
    for (const Entry& e : entries) {
        // Lives for one pass, so the title and the argument template can refer to the current file
        // through "cur".
        Configuration cur("cur");
        cur.addFormatted("file=%s", e.name.c_str());
        std::string title = configTextN("{{local.1}.title}", 1024, e.name.c_str());
        if (title.empty() || title.rfind("{Not Found:", 0) == 0)
            title = e.name;
        if (title.rfind("--", 0) == 0) {
            addMenuSeparator();
            continue;
        }
        // Kept as a string even when it is all digits, unlike the arguments that go through
        // commandParameter. Each item takes one slot of the ring.
        std::string argument = configTextN(argumentTemplate ? argumentTemplate : "", 1024, e.name.c_str());
        addMenuItem(title.c_str(), command, keepCommandString(argument.c_str()), 1, 1);
    }
}
