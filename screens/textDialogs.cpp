/*
 * Asks the player for one line of text in a modal dialog and acts on the answer. Each ask function
 * builds its dialog and passes it to open(), which centres it on the screen, or deletes it when
 * there is no root parent. The shared base class creates the field and its frame, layout() places
 * them with the message and buttons, and typed() reads the answer back for onOk. An onOk that
 * returns 0 leaves the dialog up for another try or for the next server-address step; 1 accepts
 * the answer.
 */
#include "screens/textDialogs.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/Player.h"
#include "core/fortSpec.h"
#include "core/template.h"
#include "display/Font.h"
#include "display/Renderer.h"
#include "gumps/ButtonGump.h"
#include "gumps/EditGump.h"
#include "gumps/FrameGump.h"
#include "gumps/StyleText.h"
#include "net/challenge.h"
#include "net/localFiles.h"
#include "net/rootServers.h"
#include "net/state.h"
#include "screens/DialogGump.h"
#include "screens/commandTable.h"
#include "screens/commands.h"
#include "screens/ui.h"
#include "shell/ConfigInterface.h"
#include "shell/InputQueue.h"
#include "shell/trace.h"
#include "shell/winUtil.h"
#include "shell/xlat.h"

const char FORT_NAME_REJECTED[] = ".?=()[]~\"`;:^&%$#@!*-+'{}|\\/<>,";
// The closing blank belongs to the list, so a player name is a single word, while the fort list
// leaves blanks out and allows them. The field filters by this list, and acceptedPlayerName tests
// it again.
const char PLAYER_NAME_REJECTED[] = ".?=()[]~\"`;: ";

namespace {

constexpr float EDIT_HEIGHT = 18;
constexpr float EDIT_TOP = 45;
constexpr float BUTTON_GAP_BELOW = 15;
constexpr uint32_t EDIT_FRAME_STYLE = 0x3E40000;
constexpr int MESSAGE_FONT = 3;
constexpr int DIALOG_DEPTH = 76;

float messageWidth(const char* text)
{
    int w = 0, h = 0;
    textExtentInFont(text ? text : "", &w, &h, MESSAGE_FONT);
    return (float)w;
}

void trimRight(std::string& s)
{
    // The cast matters: isspace is undefined for the negative values a plain char can hold.
    while (!s.empty() && isspace((unsigned char)s.back()))
        s.pop_back();
}

// Takes ownership of d. Without a root parent d is deleted and null returned, so callers of the
// ask functions must be ready for null.
TextEntryDialog* open(TextEntryDialog* d)
{
    if (!ROOT_PARENT) {
        delete d;
        return nullptr;
    }
    int screenW = theRenderer ? theRenderer->screenW : 640;
    int screenH = theRenderer ? theRenderer->screenH : 480;
    // The casts drop the fraction so that the dialog sits on whole pixels: a 301 wide dialog on a
    // 640 wide screen goes to x = 169, not 169.5.
    d->push((float)(int)((screenW - d->baseWidth) / 2), (float)(int)((screenH - d->baseHeight) / 2), ROOT_PARENT, 0);
    d->shiftDepth(d->depth - DIALOG_DEPTH);
    d->setModal(1);
    return d;
}

}  // namespace

// Replaces characters one for one, so the length stays the same and blanks at either end remain:
// "a.b" becomes "a b". The u < 128 test keeps letters to ASCII whatever the locale. A name of
// blanks only, such as "...", gives an empty string, but "_" alone is kept.
std::string cleanFortName(const std::string& typed)
{
    std::string out = typed;
    bool any = false;
    for (char& c : out) {
        unsigned char u = (unsigned char)c;
        if (!(isalnum(u) && u < 128) && c != '_' && c != ' ')
            c = ' ';
        if (c != ' ')
            any = true;
    }
    return any ? out : std::string();
}

// Trims first, because list B holds the blank: "Fox " is accepted as "Fox", while "Red Fox" gives
// an empty string. Control characters inside the name, such as a tab, are refused too.
std::string acceptedPlayerName(const std::string& typed)
{
    std::string name = typed;
    trimRight(name);
    if (name.empty() || name.find_first_of(PLAYER_NAME_REJECTED) != std::string::npos)
        return std::string();
    for (char c : name)
        if ((unsigned char)c < 32)
            return std::string();
    return name;
}

// ---------------------------------------------------------------------------

TextEntryDialog::TextEntryDialog(const char* message, const char* initialText, const char* rejected, int maxLength,
                                 float width, bool centre)
    : centreMessage(centre)
{
    // The size must be settled before the field is made and layout() runs, since both work from
    // baseWidth. A width of 0 keeps the size the base class gave.
    if (width > 0)
        setSize(width, baseHeight);
    edit = new EditGump((float)(int)(0.8f * baseWidth), EDIT_HEIGHT, initialText ? initialText : "", 0, 0, 5);
    edit->flags |= GF_SHOWN;
    edit->enterInsertsNewline = 0;
    if (rejected)
        edit->setIllegalChars(rejected);
    edit->maxLength = maxLength;
    editFrame = new FrameGump(edit->baseWidth + 8, EDIT_HEIGHT + 4, EDIT_FRAME_STYLE, GF_SHOWN, defaultTextureType,
                              defaultTextureFrame);
    layout(message);
}

// Can run again at any time, as when the width or the message changes. The field and frame are
// unlinked first if they already have a place, then pushed anew, the frame before the field. With
// baseWidth 300 the field is 240 wide at x = 30, and its frame 248 wide at x = 26.
void TextEntryDialog::layout(const char* message)
{
    for (Gump* g : {static_cast<Gump*>(edit), static_cast<Gump*>(editFrame)})
        if (!g->isVoid())
            g->unlink();
    edit->setSize((float)(int)(0.8f * baseWidth), EDIT_HEIGHT);
    editFrame->setSize(edit->baseWidth + 8, EDIT_HEIGHT + 4);
    float ex = (float)(int)((baseWidth - edit->baseWidth) / 2);
    editFrame->push(ex - 4, EDIT_TOP - 2, this, PUSH_NO_ADJUST);
    edit->push(ex, EDIT_TOP, this, PUSH_NO_ADJUST);
    setMessage(0, translate(message));
    if (label) {
        label->setSize(baseWidth, label->baseHeight);
        if (centreMessage)
            label->alignFlags |= GFA_CENTER_X;
        label->unlink();
        label->push(0, 10, this, 0);
    }
    // 45 + 18 + 15 puts the buttons at y = 78. They are added on the first pass only; later passes
    // just move them, which avoids a second set.
    float by = EDIT_TOP + EDIT_HEIGHT + BUTTON_GAP_BELOW;
    if (!okButton)
        addButtons(by);
    else
        layoutButtons(by);
    setSize(baseWidth, by + (okButton ? okButton->baseHeight : 18) + 4);
}

// maxLength counts the terminating zero, so a limit of 40 yields at most 39 characters.
std::string TextEntryDialog::typed()
{
    char text[257] = "";
    edit->getText(text, 256);
    text[256] = 0;
    std::string s = text;
    size_t end = s.find_first_of("\r\n");
    if (end != std::string::npos)
        s.resize(end);
    // Pasting is not limited by the field: the length holds here too.
    if (edit->maxLength > 0 && (int)s.size() >= edit->maxLength)
        s.resize((size_t)edit->maxLength - 1);
    return s;
}

// ---------------------------------------------------------------------------
// Fort name

FortNameDialog::FortNameDialog(int k, bool cancel, const char* text)
    : TextEntryDialog(k == 1 ? "Save Fortress As?" : "New Save-Game Name?", text && *text ? text : curFort,
                      FORT_NAME_REJECTED, FORT_NAME_MAX,
                      1.25f * messageWidth(translate(k == 1 ? "Save Fortress As?" : "New Save-Game Name?")), false),
      kind(k)
{
    mayCancel = cancel;
}

int FortNameDialog::onOk()
{
    std::string text = typed();
    if (text.empty())
        return 0;
    // The first test catches an empty field; this second one catches text that cleaning reduces to
    // blanks.
    std::string name = cleanFortName(text);
    if (name.empty())
        return 0;
    // Control characters, '.', '/' and '\' never reach a file name.
    if (fileExists(fortFileName(name.c_str()))) {
        tell("NameRequired");
        return 0;
    }
    if (kind == 1) {
        if (myTemplateSlot >= 0 && myTemplateSlot < TEMPLATE_SLOTS && templates[myTemplateSlot].isOpen())
            templates[myTemplateSlot].readOnly = 0;
        if (!setCurFort(name.c_str()))
            return 0;
        fortListDirty = 1;
    } else {
        // name is gone once onOk returns, while the posted command is handled by value, so it
        // carries what keepCommandString returns and not a pointer into name.
        intptr_t kept = keepCommandString(name.c_str());
        postCommand(Cmd::ReadFort, kept, kept);
    }
    return 1;
}

int FortNameDialog::onCancel()
{
    if (mayCancel)
        return 1;
    tell("NameRequired");
    return 0;
}

// ---------------------------------------------------------------------------
// Battle description

BattleDescriptionDialog::BattleDescriptionDialog(const char* text)
    : TextEntryDialog("New battle description:", text && *text ? text : translate("Your Description Here"), nullptr,
                      BATTLE_DESCRIPTION_MAX, 0, true)
{
    // The base constructor has already laid everything out at the default width. If the translated
    // message plus a margin of 32 is wider, the dialog grows and must be laid out again, because
    // the field's size and position follow baseWidth.
    float w = messageWidth(translate("New battle description:")) + 32;
    if (w > baseWidth) {
        setSize(w, baseHeight);
        layout("New battle description:");
    }
}

// An empty description is accepted and sent like any other.
int BattleDescriptionDialog::onOk()
{
    std::string text = typed();
    trimRight(text);
    sendBattleUpdate(-1, text.c_str(), 0);
    return 1;
}

// ---------------------------------------------------------------------------
// Player name

PlayerNameDialog::PlayerNameDialog(bool cancel, const char* text)
    : TextEntryDialog("Please type in your player name.", text && *text ? text : curFort, PLAYER_NAME_REJECTED,
                      PLAYER_NAME_MAX, 0, true)
{
    mayCancel = cancel;
    float w = messageWidth(translate("Please type in your player name.")) + 32;
    if (w > baseWidth) {
        setSize(w, baseHeight);
        layout("Please type in your player name.");
    }
}

int PlayerNameDialog::onOk()
{
    std::string name = acceptedPlayerName(typed());
    if (name.empty())
        return 0;
    // When setMyHandle does not take the name, it is stored in myName and the configuration here,
    // and the window title is refreshed.
    if (!setMyHandle(name.c_str())) {
        snprintf(myName, sizeof myName, "%s", name.c_str());
        configSetString("fort.mySubHandle", myName);
        updateWindowTitle();
    }
    trace(TRACE_GENERAL, "Player name set to \"%s\"\n", myName);
    pushInputEvent(Cmd::UpdateMultiplayerOptions, 0, 0);
    return 1;
}

int PlayerNameDialog::onCancel()
{
    if (mayCancel)
        return 1;
    tell("NameRequired");
    return 0;
}

// ---------------------------------------------------------------------------
// Server address

ServerAddressDialog::ServerAddressDialog()
    : TextEntryDialog("New Server Address?", "", nullptr, SERVER_ADDRESS_MAX, 300, false)
{
}

// One dialog serves three questions: step tells which one the present text answers. Steps 0 and 1
// store their answer, put a suggestion in the field, change the message and return 0; only the
// last returns 1.
int ServerAddressDialog::onOk()
{
    std::string text = typed();
    trimRight(text);
    switch (step) {
    case 0:
        if (text.empty())
            return 0;
        snprintf(address, sizeof address, "%s", text.c_str());
        edit->setText("6800");
        layout("New Server Port Number?");
        step = 1;
        return 0;
    case 1: {
        port = atoi(text.c_str());
        // Text that is no number gives 0 and is refused like 70000: the field is reset to 80 and
        // step stays at 1, so the port is asked again.
        if (port <= 0 || port > 65535) {
            port = 0;
            edit->setText("80");
            return 0;
        }
        char joined[96];
        // The address has at most 77 characters, so with the colon and a five-digit port it needs
        // 84 bytes including the terminator, within the 96 of joined.
        snprintf(joined, sizeof joined, "%s:%d", address, port);
        edit->setText(joined);
        layout("New Server Nickname?");
        step = 2;
        return 0;
    }
    default: {
        char joined[96];
        snprintf(joined, sizeof joined, "%s:%d", address, port);
        // An empty nickname falls back to address:port, cut to the 79 characters that nickname can
        // hold.
        if (text.empty())
            snprintf(nickname, sizeof nickname, "%.79s", joined);
        else
            snprintf(nickname, sizeof nickname, "%s", text.c_str());
        char entry[200];
        snprintf(entry, sizeof entry, "%s;%s", joined, nickname);
        addRootServer(entry, 0);
        saveRootServerList();
        // The list is searched by address:port after the entry was added, since curServer stores
        // an index. If nothing is found, the current server stays as it was, but the dialog still
        // closes.
        int index = findRootServer(joined);
        if (index >= 0) {
            char value[24];
            snprintf(value, sizeof value, "%d", index);
            configSetString("curServer", value);
            pushInputEvent(Cmd::UpdateMultiplayerOptions, 0, 0);
        }
        return 1;
    }
    }
}

// ---------------------------------------------------------------------------

TextEntryDialog* askFortName(int kind, bool mayCancel, const char* text)
{
    return open(new FortNameDialog(kind, mayCancel, text));
}

TextEntryDialog* askBattleDescription(const char* text) { return open(new BattleDescriptionDialog(text)); }

// If a living name dialog is found it is returned as it stands, and the mayCancel and text passed
// here are ignored.
TextEntryDialog* askPlayerName(bool mayCancel, const char* text)
{
    // The multiplayer options ask again on every refresh while the name is
    // "Unnamed": one name dialog at a time.
    for (int i = 0; i < Gump::numGumps && i < MAX_GUMPS; ++i)
        if (auto* open = dynamic_cast<PlayerNameDialog*>(Gump::gumpTable[i]))
            if (!open->isDead())
                return open;
    // The variable open in the loop hides the function of that name; here, outside the loop, the
    // function is meant again.
    return open(new PlayerNameDialog(mayCancel, text));
}

TextEntryDialog* askServerAddress() { return open(new ServerAddressDialog()); }
