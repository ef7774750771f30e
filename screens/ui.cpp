/*
 * Turns page names and message formats into dialogs, carries page requests between machines, and
 * keeps a column of short status notices. A page request binds its arguments, finds the page text,
 * expands its templates and converts it to mark-up; a DialogGump then takes the directives out and
 * shows the rest. A flag telling whether another machine asked goes along the whole way and turns
 * off argument evaluation and page commands. Dialogs and notices are remembered by serial, not by
 * pointer, so later uses look the gump up again and test whether it is dead.
 */
#include "screens/ui.h"

#include "net/challenge.h"

#include <strings.h>

#include <cctype>
#include <cstdarg>
#include <cstring>
#include <string>

#include "ai/mission.h"
#include "ai/guide.h"
#include "core/Player.h"
#include "core/fortSpec.h"
#include "display/Screen.h"
#include "display/palette.h"
#include "gumps/HtmlGump.h"
#include "gumps/Markup.h"
#include "net/state.h"
#include "net/zacket/zacket.h"
#include "net/zacket/ztrans.h"
#include "screens/DialogGump.h"
#include "screens/titleScreen.h"
#include "screens/ubergump.h"
#include "shell/ConfigInterface.h"
#include "shell/FullTime.h"
#include "shell/byteorder.h"
#include "shell/config.h"
#include "shell/textutil.h"
#include "shell/trace.h"
#include "shell/xlat.h"
#include "shell/xlatfmt.h"

// Set back to 0 by a quiet or blank page; a message box that reuses its open dialog leaves it
// alone.
int lastDialogSerial = 0;
// May still name a dialog that has died since, so messageBox looks it up before reusing it.
int messageBoxSerial = 0;
// The index of a slot is also the notice's row on the screen; 0 marks a free slot.
int statusNoticeSerials[STATUS_NOTICE_SLOTS] = {};

namespace {

// The name without its arguments. Requests from other machines leave it unchanged.
char lastPage[LAST_PAGE_NAME_LEN] = "";

// Decides whether a text is worth a window: spaces and punctuation alone count as blank. The cast
// keeps bytes above 127 from reaching isalnum as negative values.
bool hasLetterOrDigit(const char* text)
{
    for (const char* p = text; *p; ++p)
        if (isalnum((unsigned char)*p))
            return true;
    return false;
}

// An argument made to read as itself inside a page: no template reference,
// tag or directive, and for text from another machine no mark-up either
// (local callers put mark-up in on purpose, such as a rank's icon).
std::string pageArgumentText(const char* raw, bool fromOtherMachine)
{
    std::string text;
    // Tags are made harmless first, and the second pass then works on that result, so whatever the
    // quoting adds is escaped for templates and directives too.
    if (fromOtherMachine) {
        text = htmlQuote(raw);
    } else {
        for (const char* p = raw; *p; ++p) {
            switch (*p) {
            case '<': text += "&lt;"; break;
            case '>': text += "&gt;"; break;
            case '&': text += "&amp;"; break;
            default: text += *p; break;
            }
        }
    }
    std::string out;
    for (char c : text) {
        switch (c) {
        case '$': out += "$~[]"; break;   // shows "$", never starts a directive
        case '\r':
        case '\n':
        case '\t': out += ' '; break;
        // The caller puts this text between double quotes in a configuration line; an unescaped
        // quote in it would end the value early.
        case '{':
        case '}':
        case '`':
        case '"':
            out += CONFIG_ESCAPE;
            out += c;
            break;
        default:
            // Control bytes other than the three turned into spaces above are dropped.
            if ((unsigned char)c >= 32)
                out += c;
            break;
        }
    }
    return out;
}

// "Page(a,b)": the page name, and the arguments as param.1, param.2, ...
std::string bindArguments(const char* name, Configuration& param, bool fromOtherMachine)
{
    const char* open = strchr(name, '(');
    if (!open)
        return name;
    std::string page(name, (size_t)(open - name));
    // The last parenthesis closes the list, so arguments may hold parentheses of their own.
    // Without one, the list runs to the end of the name.
    const char* close = strrchr(open, ')');
    std::string list = close ? std::string(open + 1, (size_t)(close - open - 1)) : std::string(open + 1);
    size_t at = 0;
    // For "a,b" the size is 3: the first piece ends at 1, the next starts at 2 and ends at 3, and
    // at becomes 4, which ends the loop.
    for (int n = 1; at <= list.size(); ++n) {
        // One argument: up to a comma outside double quotes.
        size_t end = at;
        bool quoted = false;
        while (end < list.size() && (quoted || list[end] != ',')) {
            if (list[end] == '"')
                quoted = !quoted;
            ++end;
        }
        std::string piece = list.substr(at, end - at);
        Token token;
        const char* cursor = piece.c_str();
        token.read(cursor, ",");
        // An empty argument ends the list: "Page(a,,c)" binds param.1 and nothing more, and
        // "Page()" binds none.
        if (!token.text[0])
            break;
        // Evaluating an argument as a template is a right of local callers; text from elsewhere is
        // bound as it came.
        std::string value = fromOtherMachine ? std::string(token.text) : std::string(configTextN(token.text, 1024));
        param.appendText((std::to_string(n) + "=\"" + pageArgumentText(value.c_str(), fromOtherMachine) + "\"").c_str());
        at = end + 1;
    }
    return page;
}

bool readPage(Configuration* c, const char* key, std::string& text)
{
    // A null configuration counts as not found, so the result of Configuration::find can be passed
    // straight in.
    if (!c || !key || !*key)
        return false;
    static char buffer[LONGEST_SYMBOL];
    buffer[0] = 0;
    if (!c->getRaw(key, buffer, sizeof buffer))
        return false;
    text = buffer;
    return true;
}

int showPage(const char* text, int quiet, int minWidth, int minHeight, bool fromOtherMachine);

int tellPage(const char* name, int quiet, bool fromOtherMachine, bool blankRule = true,
             const char* const* texts = nullptr, int textCount = 0)
{
    if (!name)
        return 0;
    // Compared before the arguments are split off, so only the bare word matches. It changes the
    // screen instead of showing a page, even on a quiet request.
    if (blankRule && !strcasecmp(name, "BLANK")) {
        if (curFort[0])
            requestState(S_FORT_BLANK);
        else
            showTitleScreen();
        return 0;
    }
    // Not passed on to showPage: the page text refers to it by name while it is being expanded, so
    // it has to live until that call returns.
    Configuration param("param");
    std::string page;
    if (texts) {
        // Arguments given as text (another player's name): bound as they
        // are, never evaluated or split, and shown as plain text.
        page = name;
        for (int n = 0; n < textCount; ++n)
            param.appendText(
                (std::to_string(n + 1) + "=\"" + pageArgumentText(texts[n] ? texts[n] : "", true) + "\"").c_str());
    } else {
        page = bindArguments(name, param, fromOtherMachine);
    }

    if (!fromOtherMachine) {
        // The old name is saved before it is overwritten. Asking for the same page again, in any
        // letter case, keeps the earlier prior page. This happens before the lookup, so a page
        // that is not found is recorded as well.
        if (strcasecmp(page.c_str(), lastPage) != 0)
            configSetString("global.priorTell", lastPage);
        snprintf(lastPage, sizeof lastPage, "%s", page.c_str());
    }

    std::string text;
    bool found = false;
    // "a.b.c" looks for key "b.c" in configuration "a". If that fails, the full name with its dots
    // is tried in the mission data and then in the tell file.
    size_t dot = page.find('.');
    if (dot != std::string::npos) {
        std::string configName = page.substr(0, dot);
        found = readPage(Configuration::find(configName.c_str()), page.c_str() + dot + 1, text);
    }
    if (!found && theGuide.mission)
        found = readPage(theGuide.mission->getData(), page.c_str(), text);
    if (!found) {
        std::string path = configText("missionSpec", "tell");
        Configuration tellFile("tell");
        tellFile.loadFile(path.c_str());
        found = readPage(&tellFile, page.c_str(), text);
    }
    if (!found) {
        trace(TRACE_GENERAL, "TELL cannot find \"%s\".\n", page.c_str());
        return 0;
    }
    return showPage(text.c_str(), quiet, 0, 0, fromOtherMachine);
}

int showPage(const char* text, int quiet, int minWidth, int minHeight, bool fromOtherMachine)
{
    DialogGump* dialog = nullptr;
    // The dialog is made before the conversion because the converter writes the page's links into
    // the dialog's own buffer.
    if (!quiet) {
        dialog = new DialogGump(minWidth, minHeight);
        dialog->fromOtherMachine = fromOtherMachine;
        lastDialogSerial = dialog->serial;
    } else {
        lastDialogSerial = 0;
    }
    static char expanded[PAGE_TEXT_SIZE];
    static char markup[PAGE_TEXT_SIZE];
    configTextInto(expanded, text ? text : "", sizeof expanded);

    HtmlConverter converter;
    converter.allowCommands = !fromOtherMachine;
    converter.setOutput(markup, sizeof markup, dialog ? dialog->linkBuffer : nullptr,
                        dialog ? sizeof dialog->linkBuffer : 0);
    converter.setInput(expanded);
    // Runs for a quiet page as well, since its tags take effect here; the early return comes only
    // afterwards.
    converter.convert();
    if (quiet)
        return 0;

    // Tested while the directives are still in the text, so a page that holds nothing but a button
    // is shown.
    if (hasLetterOrDigit(markup)) {
        // A page without directives of its own gets the standard ones, so the player has a button
        // to close it with.
        if (!dialog->parseDirectives(markup)) {
            // The standard buttons come from the local data set.
            std::string ok = configText("OkButton");
            // The flag is lifted just for the local button text and put back at once, so the
            // dialog still treats the page itself as foreign.
            dialog->fromOtherMachine = 0;
            dialog->parseDirectives(ok.data());
            dialog->fromOtherMachine = fromOtherMachine;
        }
        std::string body = markup;
        body += '\n';
        dialog->setText(body.c_str());
        dialog->push(0, 0, ROOT_PARENT, 0);
        dialog->setModal(1);
        return dialog->serial;
    }
    // A blank page gives its dialog up through kill and reports 0, so no caller keeps the serial
    // of a dead dialog.
    lastDialogSerial = 0;
    dialog->setText(" ");
    dialog->push(0, 0, ROOT_PARENT, 0);
    dialog->kill();
    return 0;
}

// Which bytes of a formatted text came from the format itself: '1' for
// those, '0' for the text of the arguments. The format is formatted a second
// time with every literal byte changed; the bytes that differ are the
// format's own.
std::string formatBytesOf(const char* format, va_list args, const char* formatted)
{
    // With "Hi %s" and "Bo" the twin is "xxx%s"; "Hi Bo" against "xxxBo" gives "11100". A literal
    // x becomes y, so it differs too. Conversions are copied unchanged, so the arguments print
    // alike both times.
    std::string twin;
    for (const char* p = format; *p;) {
        if (*p != '%') {
            twin += *p == 'x' ? 'y' : 'x';
            ++p;
            continue;
        }
        const char* start = p++;
        const char* q = p;
        while (*q >= '0' && *q <= '9')
            ++q;
        if (*q == '!') {
            // Positional: "%N!conversion!".
            const char* end = strchr(q + 1, '!');
            p = end ? end + 1 : q + strlen(q);
        } else {
            // The test of *p comes first because strchr also finds the terminating zero, which
            // would carry the loop past the end of the format.
            while (*p && strchr("-+ #0'123456789.*hlLqjztI", *p))
                ++p;
            if (*p)
                ++p;
        }
        twin.append(start, (size_t)(p - start));
    }
    char other[MESSAGE_BOX_SIZE];
    xlatVsprintf(other, sizeof other, twin.c_str(), args);
    size_t n = strlen(formatted);
    std::string bytes(n, '0');
    // If the lengths differ, the bytes cannot be paired, and the whole text counts as argument
    // text, so no directive is taken from it.
    if (strlen(other) == n)
        for (size_t i = 0; i < n; ++i)
            bytes[i] = formatted[i] != other[i] ? '1' : '0';
    return bytes;
}

}  // namespace

const char* lastPageName() { return lastPage; }

int tell(const char* page) { return tellPage(page, 0, false); }
int tellQuiet(const char* page) { return tellPage(page, 1, false); }
int tellFromOtherMachine(const char* page) { return tellPage(page, 0, true); }
int tellNaming(const char* page, const char* const* texts, int count)
{
    // A parenthesis would make the name look like one with an argument list, so such a name is
    // refused.
    if (!page || strchr(page, '('))
        return 0;
    return tellPage(page, 0, false, true, texts, count < 0 ? 0 : count);
}
int tellNamedPage(const char* page) { return tellPage(page, 0, false, false); }

int showDialog(const char* text, int minWidth, int minHeight) { return showPage(text, 0, minWidth, minHeight, false); }

int showPlainDialog(const char* text, int minWidth, int minHeight)
{
    // The text is escaped and then shown as a foreign page as well, so the converter refuses
    // commands in it.
    std::string plain = pageArgumentText(text ? text : "", true);
    return showPage(plain.c_str(), 0, minWidth, minHeight, true);
}

int showPageText(const char* text, int quiet, int minWidth, int minHeight)
{
    return showPage(text, quiet, minWidth, minHeight, false);
}

int messageBox(const char* format, ...)
{
    if (!format)
        return 0;
    char text[MESSAGE_BOX_SIZE];
    va_list args;
    va_start(args, format);
    // Formatting uses up a va_list, and formatBytesOf has to read the same arguments a second
    // time.
    va_list again;
    va_copy(again, args);
    xlatVsprintf(text, sizeof text, format, args);
    va_end(args);
    std::string formatBytes = formatBytesOf(format, again, text);
    va_end(again);

    std::string message = text;
    // From here on each byte added to message needs its mark in formatBytes, or the two would no
    // longer line up in parseDirectives.
    if (message.empty() || message.back() != '\n') {
        message += '\n';
        formatBytes += '1';
    }
    // The format is searched, not the finished message, so "$Button" inside an argument cannot
    // suppress the Cancel button. A format starting with "~." goes without one.
    if (strncmp(format, "~.", 2) != 0 && !strstr(format, "$Button")) {
        std::string cancel = std::string("$ButtonInstant=") + translate("Cancel") + ",LeaveBattle,3";
        message += cancel;
        formatBytes.append(cancel.size(), '1');
    }

    DialogGump* dialog = nullptr;
    Gump* g = messageBoxSerial ? Gump::bySerial(messageBoxSerial) : nullptr;
    // A box that is still alive gets the new text in place, so repeated messages do not pile up
    // windows.
    if (g && !g->isDead())
        dialog = dynamic_cast<DialogGump*>(g);
    bool reused = dialog != nullptr;
    if (!dialog) {
        // The Cancel directive has letters itself, so this stops only formats that go without it,
        // such as "~." alone.
        if (!hasLetterOrDigit(message.c_str())) {
            messageBoxSerial = 0;
            return 0;
        }
        // Shown as written: the message is never run as a page.
        dialog = new DialogGump(400, 30);
        lastDialogSerial = dialog->serial;
    }
    std::string shown = message;
    dialog->parseDirectives(shown.data(), &formatBytes);
    // parseDirectives works in place and can shorten the text; the string is cut to its new zero.
    shown.resize(strlen(shown.c_str()));
    dialog->setText(shown.c_str());
    // A reused dialog is already in the tree and modal, so neither step is repeated.
    if (!reused) {
        dialog->push(0, 0, ROOT_PARENT, 0);
        dialog->setModal(1);
    }
    messageBoxSerial = dialog->serial;
    return messageBoxSerial;
}

// Takes the caller's variable by reference and clears it, so a second call does nothing. A serial
// whose gump is gone is simply forgotten.
void closeDialog(int& serial)
{
    Gump* g = serial ? Gump::bySerial(serial) : nullptr;
    if (g && !g->isDead())
        g->kill();
    serial = 0;
}

void closeMessageBox() { closeDialog(messageBoxSerial); }

bool isDialogOpen() { return openDialogCount > 0; }

bool noModalGump() { return Gump::modalCount == 0; }

int tellHtmlPage(const char* page)
{
    if (!page)
        return 0;
    std::string text;
    // Unlike tell, this takes the name as a plain key: no argument list, no "config.key" form, and
    // no change to the last page name.
    bool found = theGuide.mission && readPage(theGuide.mission->getData(), page, text);
    if (!found) {
        std::string path = configText("missionSpec", "tell");
        Configuration tellFile("tell");
        tellFile.loadFile(path.c_str());
        found = readPage(&tellFile, page, text);
    }
    if (!found) {
        trace(TRACE_GENERAL, "TELL cannot find \"%s\".\n", page);
        return 0;
    }
    static char expanded[PAGE_TEXT_SIZE];
    configTextInto(expanded, text.c_str(), sizeof expanded);
    auto* g = new HtmlGump();
    g->setHtml(expanded);
    g->push((float)playAreaRect.x0, (float)playAreaRect.y0, ROOT_PARENT, 0);
    return g->serial;
}

// ---------------------------------------------------------------------------
// Page requests between machines

namespace {

void buildTell(uint8_t* z, const char* page, int& length)
{
    // Counts the terminating zero: "Intro" gives 6 and a zacket of 14 bytes. The longest name
    // accepted has 254 characters, giving 263 bytes, which fits the buffer of 264.
    int tellLength = (int)strlen(page) + 1;
    QM_ASSERT(tellLength < ZTELL_MAX_NAME);
    length = 0;
    // Leaves length at 0, which tells both senders to send nothing.
    if (tellLength >= ZTELL_MAX_NAME)
        return;
    length = ZTELL_HEADER + tellLength;
    Zacket::initHeader(ZTell, length, ZTELL_VERSION, ZTELL_BUFFER, z);
    put32(z + 4, (uint32_t)tellLength);
    memcpy(z + ZTELL_HEADER, page, (size_t)tellLength);
}

void dropTell(const char* why, int linkId)
{
    trace(TRACE_ERROR, "ERROR in handleTellZacket: %s (link %d)\n", why, linkId);
}

bool tellLinkLoggedIn(int linkId)
{
    // Pages come from the game server, once this machine has logged in there.
    int me = myPlayerId();
    return linkId == GAME_SERVER_ID && playerIdKnown && me >= FIRST_REAL_PLAYER && me < END_REAL_PLAYERS;
}

}  // namespace

void sendTell(int playerId, const char* page)
{
    if (!page)
        return;
    uint8_t z[ZTELL_BUFFER];
    int length;
    buildTell(z, page, length);
    if (length)
        sendZacket(playerId, z);
}

void sendTellToOthers(int playerId, const char* page)
{
    if (!page)
        return;
    uint8_t z[ZTELL_BUFFER];
    int length;
    buildTell(z, page, length);
    if (!length)
        return;
    // With a playerId outside this range, no one is left out.
    for (int id = FIRST_REAL_PLAYER; id < END_REAL_PLAYERS; ++id)
        if (id != playerId)
            sendZacket(id, z);
}

void handleTellZacket(int linkId, const uint8_t* z, size_t size)
{
    // The checks build on each other: the header must be there before the length is read, and the
    // length must fit before the name's last byte is looked at.
    if (!z || size < (size_t)ZTELL_HEADER) {
        dropTell("bad length", linkId);
        return;
    }
    // Read as signed, so a huge value turns negative and fails the test for less than 1.
    int32_t tellLength = (int32_t)get32(z + 4);
    if (tellLength < 1 || tellLength >= ZTELL_MAX_NAME) {
        dropTell("bad name length", linkId);
        return;
    }
    // A zacket of 14 bytes can carry a name length of 6; a 7 would need 15 bytes and is dropped.
    if ((size_t)ZTELL_HEADER + (size_t)tellLength > size) {
        dropTell("name past the end", linkId);
        return;
    }
    const char* name = (const char*)z + ZTELL_HEADER;
    if (name[tellLength - 1] != 0) {
        dropTell("name not ended", linkId);
        return;
    }
    if (!tellLinkLoggedIn(linkId)) {
        // A logged-in player's own link: pages are the game server's to ask for.
        bool player = linkId >= FIRST_REAL_PLAYER && linkId < END_REAL_PLAYERS && isPlayerLoggedIn(linkId);
        dropTell(player ? "not from the game server" : "not logged in", linkId);
        return;
    }
    for (const char* p = name; *p; ++p)
        if ((unsigned char)*p < 32) {
            dropTell("bad page name", linkId);
            return;
        }
    // BLANK would switch this machine to another screen instead of showing a page, so another
    // machine may not ask for it.
    if (!*name || !strcasecmp(name, "BLANK")) {
        dropTell("page not shown on request", linkId);
        return;
    }
    tellFromOtherMachine(name);
}

// The registration point of the page request zacket.
void registerTellZacket() { registerZacketHandler(ZTell, ZTELL_VERSION, handleTellZacket); }

// ---------------------------------------------------------------------------
// Status notices

namespace {

struct NoticeForm {
    const char* text;
    bool sound;
    bool timed;
    int names;  // 0, 1 (player) or 2 (player, other player)
};

// Indexed by notice kind. Kinds start at 1, so row 0 is just a filler, and a new kind needs its
// row at the matching place.
const NoticeForm noticeForms[12] = {
    {nullptr, false, false, 0},
    {"~wServer not responding", true, false, 0},
    {"~w%s not responding", true, false, 1},
    {"~w%s is present", false, true, 1},
    {"~w%s sent you Vorm Power", true, true, 1},
    {"~w%s has disconnected", true, true, 1},
    {"~w%s wishes to declare a Draw", false, true, 1},
    {"~w%s and %s are now Allies", true, true, 2},
    {"~w%s and %s have broken their Alliance.", true, true, 2},
    {"~wGame started!", false, true, 0},
    {"~wGame completed!", false, true, 0},
    {"~wGame Paused!", false, false, 0},
};

std::string noticeName(int playerId)
{
    const char* name = nullptr;
    // In metamap mode the name from the challenge is preferred; an invalid entry or a missing name
    // falls back to playerName.
    if (inMetamapMode && CS && playerId > 0 && playerId < CL_NUM_CHAL_PLAYERS && CS->chalPlayer[playerId].isValid())
        name = CS->chalPlayerName(playerId);
    if (!name)
        name = playerName(playerId);
    // A name is shown as typed, never as mark-up.
    return quoteMarkup(name ? name : "");
}

}  // namespace

StatusNoticeGump::StatusNoticeGump(int k, int player, int other)
    : StyleLabelGump(0, 0, 0, (int)colorWhite), kind(k), playerId(player), otherPlayerId(other)
{
    flags |= GF_SHOWN;
}

StatusNoticeGump::~StatusNoticeGump() = default;

void StatusNoticeGump::idle()
{
    // An expiryTime of 0 means the notice stays until setStatusNotice hides it.
    if (expiryTime != 0 && !isDead() && FullTime::realTime() >= expiryTime)
        kill();
}

void setStatusNotice(int kind, int playerId, int show, int otherPlayerId)
{
    if (inSingle && kind != NOTICE_GAME_PAUSED)
        return;
    // Keeps the index into noticeForms within the table.
    if (kind < NOTICE_SERVER_NOT_RESPONDING || kind > NOTICE_GAME_PAUSED)
        return;
    int freeSlot = -1, found = -1;
    for (int i = 0; i < STATUS_NOTICE_SLOTS; ++i) {
        Gump* g = statusNoticeSerials[i] ? Gump::bySerial(statusNoticeSerials[i]) : nullptr;
        // This kind is the gump's type; n->kind below is the notice kind, which hides it in
        // StatusNoticeGump. Slots of dead gumps are freed on the way.
        if (!g || g->isDead() || g->kind != GK_STYLE_LABEL) {
            statusNoticeSerials[i] = 0;
            if (freeSlot < 0)
                freeSlot = i;
            continue;
        }
        auto* n = dynamic_cast<StatusNoticeGump*>(g);
        // All three values must match, so hiding an alliance notice needs the two players in the
        // order in which it was shown.
        if (n && n->kind == kind && n->playerId == playerId && n->otherPlayerId == otherPlayerId) {
            found = i;
            break;
        }
    }
    if (!show) {
        if (found >= 0) {
            Gump::bySerial(statusNoticeSerials[found])->kill();
            statusNoticeSerials[found] = 0;
        }
        return;
    }
    // A notice already on screen is left as it is, without restarting its time. With all 20 slots
    // taken, the new one is dropped.
    if (found >= 0 || freeSlot < 0)
        return;
    const NoticeForm& form = noticeForms[kind];
    char text[256];
    std::string a = noticeName(playerId), b = noticeName(otherPlayerId);
    xlatSprintf(text, sizeof text, translate(form.text), a.c_str(), b.c_str());
    auto* notice = new StatusNoticeGump(kind, playerId, otherPlayerId);
    notice->addMarkup(text);
    // Must come before the push, which uses the fitted width to set the notice against the right
    // edge.
    notice->fitSize(0, 0);
    if (form.sound)
        gumpServices.playSound("newWarnMessage.wav");
    if (form.timed) {
        notice->expiryTime = FullTime::realTime() + STATUS_NOTICE_SECONDS;
        notice->setIdle(1);
    }
    statusNoticeSerials[freeSlot] = notice->serial;
    // Slot 3 lands at y = 36. Other notices do not move when one goes; the next new one fills the
    // first free row.
    notice->push((float)(drawWidth - (int)notice->width), (float)(STATUS_NOTICE_ROW * freeSlot), ROOT_PARENT, 0);
}
