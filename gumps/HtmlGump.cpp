/*
 * Turns pages of a small tag language into "~" mark-up, whose codes scanMarkup reads, and shows
 * the result in a scrolling pane. setHtml or convertWith gives a converter the gump's buffers,
 * convert walks the page once, and setMarkup builds a new text pane from the output. Link
 * addresses go into a separate buffer, and the mark-up holds only numbers that linkTarget turns
 * back into text. A converter needs its input and output set before convert. Tags can act during
 * conversion, by running commands, reading the configuration or changing the background name.
 */
#include "gumps/HtmlGump.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/palette.h"
#include "gumps/StyleText.h"
#include "screens/commandTable.h"
#include "screens/ubergump.h"
#include "shell/ConfigInterface.h"
#include "shell/trace.h"


namespace {

// Text stops once fewer than this many bytes are left: with the 8192 bytes of HtmlGump, when more
// than 7936 are written. The check is made only at text characters, so tags may write into the
// reserve up to emitChar's limit.
constexpr size_t OUTPUT_RESERVE = 256;

// The entities a page may use for the characters that would start a tag.
struct Entity {
    const char* name;
    char c;
};
constexpr Entity entities[] = {{"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}};

}  // namespace

// ------------------------------------------------------------ the converter

void HtmlConverter::setOutput(char* buffer, size_t size, char* targetBuffer, size_t tSize)
{
    out = outStart = buffer;
    outSize = size;
    afterBlock = 0;
    target = targetStart = targetBuffer;
    targetSize = tSize;
    if (out && outSize)
        out[0] = 0;
}

// Drops the character when the buffer is full. With outSize 10 it stores at most 8, which leaves
// two bytes for convert's last two writes.
void HtmlConverter::emitChar(char c)
{
    // Room is kept for the closing line end and the NUL.
    if (!out || (size_t)(out - outStart) + 2 >= outSize)
        return;
    *out++ = c;
}

void HtmlConverter::emit(const char* text)
{
    for (; *text; ++text)
        emitChar(*text);
}

// Writes "~[T", a number and "]", and stores the quoted address. With an empty target buffer,
// "help" gets tag 1 and takes five bytes with its NUL, so the next address gets tag 6. An address
// that does not fit, or a tag without a quote, gets tag 0, which means no link.
void HtmlConverter::emitLink(const char* tag)
{
    if (!targetStart)
        return;
    emit("~[T");
    const char* q = tag;
    while (*q && *q != '>' && *q != '"')
        ++q;
    size_t used = (size_t)(target - targetStart);
    if (*q == '"') {
        const char* t = q + 1;
        if (*t == '#')
            ++t;
        size_t n = 0;
        while (t[n] && t[n] != '"' && t[n] != '>')
            ++n;
        if (used + n + 1 <= targetSize) {
            // The tag is the target's place in the buffer, counted from 1.
            char number[24];
            snprintf(number, sizeof number, "%zu", used + 1);
            emit(number);
            memcpy(target, t, n);
            target[n] = 0;
            target += n + 1;
        } else {
            emit("0");
        }
    } else {
        emit("0");
    }
    emit("]");
}

void HtmlConverter::emitLinkEnd()
{
    if (targetStart)
        emit("~[T0]");
}

const char* HtmlConverter::linkTarget(int tag) const
{
    if (tag <= 0 || !targetStart || (size_t)tag > (size_t)(target - targetStart))
        return nullptr;
    return targetStart + tag - 1;
}

void HtmlConverter::condition(const char* name, bool closing)
{
    // When the condition was met, conditionDepth stayed 0 and its closing tag changes nothing.
    if (closing) {
        if (conditionDepth > 0 && --conditionDepth == 0)
            enabled = 1;
        return;
    }
    const char* p = name + 1;  // past the '?'
    bool wantZero = *p == '!';
    if (wantZero)
        ++p;
    while (*p == ' ' || *p == '\t')
        ++p;
    char key[80];
    size_t n = 0;
    while (p[n] && p[n] != '=' && p[n] != '>' && n < sizeof key - 2)
        key[n] = p[n], ++n;
    while (n > 0 && (key[n - 1] == ' ' || key[n - 1] == '\t'))
        --n;
    key[n] = 0;
    // A key that is not configured counts as 0, so a "?Foo" tag hides its part and "?!Foo" shows
    // it. Anything after '=' is not compared.
    const char* value = n ? configText(key) : nullptr;
    long v = value ? strtol(value, nullptr, 10) : 0;
    bool met = wantZero ? v == 0 : v != 0;
    if (enabled && !met) {
        enabled = 0;
        conditionDepth = 1;
    }
}

// Tags are told apart by their first letter in either case, and a few by the next character, which
// must be lower case where it is a letter. An unknown tag writes nothing.
void HtmlConverter::handleTag(const char* name, bool closing)
{
    char first = (char)tolower((unsigned char)name[0]);
    switch (first) {
    case 'a':
        if (closing) {
            emitLinkEnd();
            emit("~N~.");
        } else if (name[1] && name[2] == 'h') {
            emitLink(name);
            emit("~l~E");
        }
        break;
    case 'b':
        if (name[1] == 'r') {
            emit("\n");
            afterBlock = 0;
        } else if (name[1] == 'a') {
            if (!allowCommands)
                break;  // a page from elsewhere leaves the background alone
            const char* v = name;
            while (*v && *v != '=' && *v != '>')
                ++v;
            if (*v == '=') {
                ++v;
                if (*v == '"')
                    ++v;
                size_t n = 0;
                while (v[n] && v[n] != '>' && v[n] != '"' && n < sizeof backgroundName - 1)
                    backgroundName[n] = v[n], ++n;
                backgroundName[n] = 0;
            }
        } else {
            emit(closing ? "~N" : "~N~B");
        }
        break;
    case 'c': emit(closing ? "~." : "~N~i"); break;
    case 'i': emit(closing ? "~." : "~N~j"); break;
    case 'q': emit(closing ? "~." : "~N~q"); break;
    case 'h':
        if (name[1] == '1') {
            emit(closing ? "~*~N~.\n \n" : "~N~3~E");
        } else if (name[1] == '3') {
            emit(closing ? "~*~N~.\n" : "~N~5~B~E");
        } else {
            emit(closing ? "~*~N~.\n" : "~N~3~E");
        }
        // A "p" right after a heading then adds one line end instead of a blank line, since the
        // heading has already ended its own line.
        if (closing)
            afterBlock = 1;
        break;
    case 'p':
        emit(afterBlock ? "~*\n" : "~*\n \n");
        afterBlock = 0;
        break;
    case '!': {
        emit("~[I");
        const char* q = name;
        while (*q && *q != '"' && *q != '>')
            ++q;
        if (*q == '"')
            for (++q; *q && *q != '"' && *q != '>'; ++q)
                emitChar(*q);
        emit("]");
        break;
    }
    case '$': {
        if (!allowCommands) {
            trace(TRACE_ERROR, "ERROR in HtmlConverter: a command in a page from elsewhere is not run\n");
            break;
        }
        std::string command;
        for (const char* q = name + 1; *q && *q != '>'; ++q)
            command += *q;
        // The command runs while the page is being converted, not when it is shown or clicked.
        // Inside a part hidden by an unmet condition it is not reached.
        runCommandString(command.c_str());
        break;
    }
    case '~':
        if (name[1] && name[1] != '>') {
            emitChar('~');
            emitChar(name[1]);
        }
        break;
    case '?': condition(name, closing); break;
    default: break;
    }
}

void HtmlConverter::convert()
{
    QM_ASSERT(src != nullptr);
    QM_ASSERT(out != nullptr);
    if (!src || !out || outSize < 2)
        return;
    // Starts at 1 when output is on. An "a" tag adds one and its closing tag takes one off, so
    // paired links return it to 1. An unpaired closing tag brings it to 0, which ends the
    // conversion at the next text character.
    linkBalance = enabled;
    const char* s = src;
    for (; *s; ++s) {
        char c = *s;
        if (c == '<') {
            insideTag = 1;
            if (conditionDepth == 0 && s[1] == 'a')
                ++linkBalance;
            bool closing = s[1] == '/';
            // While a condition hides the text, only its closing tag is still handled; without
            // that exception output could not come back on.
            if (enabled || (conditionDepth > 0 && closing && s[2] == '?')) {
                const char* nameStart = s + 1;
                if (closing) {
                    nameStart = s + 2;
                    if (*nameStart == 'a' && enabled)
                        --linkBalance;
                    // The hooks see the position through src. The loop itself runs on s, so a hook
                    // cannot move it.
                    src = s + 1;
                    onClosingTag();
                }
                handleTag(nameStart, closing);
            }
            continue;
        }
        if (c == '>') {
            insideTag = 0;
            if (enabled) {
                src = s;
                onTagEnd();
            }
            continue;
        }
        if (insideTag) {
            src = s;
            onTagChar();
            continue;
        }
        if (!enabled)
            continue;
        if (linkBalance <= 0 || (size_t)(out - outStart) + OUTPUT_RESERVE > outSize)
            break;
        if (c == '&') {
            bool decoded = false;
            for (const Entity& e : entities) {
                size_t n = strlen(e.name);
                if (strncmp(s, e.name, n) == 0) {
                    emitChar(e.c);
                    s += n - 1;
                    decoded = true;
                    afterBlock = 0;
                    break;
                }
            }
            if (decoded)
                continue;
        }
        // The cast keeps bytes above 127 as text where char is signed. Other control characters
        // are dropped, and a line end becomes one space unless the output is empty or already ends
        // in a space or line end.
        if ((unsigned char)c >= 32) {
            emitChar(c);
            if (c != ' ')
                afterBlock = 0;
        } else if (c == '\n') {
            if (out != outStart && out[-1] != ' ' && out[-1] != '\n')
                emitChar(' ');
        }
    }
    src = s;
    // Always room for these two: emitChar stops two short of the end.
    *out++ = '\n';
    *out = 0;
}

// Works one character at a time, so the '&' of an added entity is not quoted again. "a&b~" becomes
// "a&amp;b~~", convert makes that "a&b~~", and scanMarkup shows "a&b~".
std::string htmlQuote(const char* text)
{
    std::string r;
    if (!text)
        return r;
    for (const char* p = text; *p; ++p) {
        switch (*p) {
        case '<': r += "&lt;"; break;
        case '>': r += "&gt;"; break;
        case '&': r += "&amp;"; break;
        case '"': r += "&quot;"; break;
        case '~': r += "~~"; break;
        default: r += *p; break;
        }
    }
    return r;
}

// ------------------------------------------------------------ the gump

HtmlGump::HtmlGump() : Gump(GK_HTML, 320, 240, GF_SHOWN)
{
    markup[0] = 0;
    targets[0] = 0;
}

HtmlGump::~HtmlGump() = default;

void HtmlGump::setHtml(const char* html)
{
    HtmlConverter c;
    c.setInput(html ? html : "");
    convertWith(c);
}

void HtmlGump::convertWith(HtmlConverter& c)
{
    markup[0] = 0;
    targets[0] = 0;
    if (!c.hasOutput())
        c.setOutput(markup, sizeof markup, targets, sizeof targets);
    c.convert();
    // The page keeps pointing at the converter's target buffer. With setHtml that is this gump's
    // own array; a converter that brings its own buffers must leave them alive for as long as
    // links are looked up.
    linkTargets = c.targetStart;
    linkTargetsUsed = c.targetStart ? (size_t)(c.target - c.targetStart) : 0;
    setMarkup(c.outStart ? c.outStart : markup);
}

void HtmlGump::setMarkup(const char* text)
{
    closeText();
    StyleTextGump* g = new StyleTextGump(0, 0, 5, (int)themeColors[4]);
    g->push(0, 0, this, 0);
    g->addMarkup(text);
    g->scrollTo(0);
    g->showScrollBar(1);
    g->setScrollable(1);
    textPane = g;
    // Pushing the gump again at the same place runs placeText, which gives the new pane its size.
    // textPane must therefore be set before this.
    if (!isVoid()) {
        float px = x, py = y;
        Gump* p = parent;
        unlink();
        push(px, py, p, 0);
    }
}

void HtmlGump::closeText()
{
    if (textPane)
        textPane->kill();
    textPane = nullptr;
}

void HtmlGump::push(float px, float py, Gump* p, int pushFlags)
{
    Gump::push(px, py, p, pushFlags);
    placeText(0);
}

// left keeps a strip free at the left edge: with a width of 320 and a left of 20, the pane is
// asked for 300 and put at x 20.
void HtmlGump::placeText(int left)
{
    if (!textPane)
        return;
    textPane->unlink();
    textPane->setSize(width - (float)left, height);
    textPane->push((float)left, 0, this, 0);
}

const char* HtmlGump::linkTarget(int tag) const
{
    if (tag <= 0 || !linkTargets || (size_t)tag > linkTargetsUsed)
        return nullptr;
    return linkTargets + tag - 1;
}
