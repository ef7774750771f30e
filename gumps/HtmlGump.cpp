#include "gumps/HtmlGump.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>

#include "display/palette.h"
#include "gumps/StyleText.h"
#include "screens/DialogGump.h"
#include "shell/ConfigInterface.h"
#include "shell/textutil.h"
#include "shell/trace.h"
#include "shell/winUtil.h"

char backgroundPictureName[BACKGROUND_NAME_LEN] = "";
void (*showQuickHelpHook)(const char* topic) = nullptr;

namespace {
// Room kept free at the end of the output for the closing line end and NUL,
// and the margin after which text stops being copied.
constexpr size_t OUTPUT_TAIL = 2;
constexpr size_t TEXT_MARGIN = 256;
}  // namespace

void HtmlConverter::setOutput(char* buffer, size_t size, char* targetBuffer, size_t tSize)
{
    output = outputStart = buffer;
    outputSize = size;
    afterBlock = 0;
    targetCursor = targetStart = targetBuffer;
    targetSize = tSize;
    if (buffer && size)
        buffer[0] = 0;
    if (targetBuffer && tSize)
        targetBuffer[0] = 0;
}

void HtmlConverter::emitChar(char c)
{
    if (outputUsed() + OUTPUT_TAIL < outputSize)
        *output++ = c;
}

void HtmlConverter::emit(const char* text)
{
    for (const char* p = text; *p; ++p)
        emitChar(*p);
}

const char* HtmlConverter::linkTarget(intptr_t tag) const
{
    if (!targetStart || tag <= 0 || (size_t)tag > targetSize)
        return nullptr;
    return targetStart + (tag - 1);
}

void HtmlConverter::emitLink(const char* tag)
{
    if (!targetCursor)
        return;
    emit("~[T");
    const char* quote = tag;
    while (*quote && *quote != '>' && *quote != '"')
        ++quote;
    bool written = false;
    if (*quote == '"') {
        const char* from = quote + 1;
        if (*from == '#')
            ++from;
        size_t n = 0;
        while (from[n] && from[n] != '"' && from[n] != '>')
            ++n;
        size_t used = (size_t)(targetCursor - targetStart);
        if (used + n + 1 <= targetSize) {
            memcpy(targetCursor, from, n);
            targetCursor[n] = 0;
            emit(std::to_string(used + 1).c_str());
            targetCursor += n + 1;
            written = true;
        }
    }
    if (!written)
        emit("0");
    emit("]");
}

void HtmlConverter::condition(const char* tag)
{
    const char* p = tag + 1;
    bool negated = *p == '!';
    if (negated)
        ++p;
    Token key;
    key.read(p, "=>");
    int value = 0;
    if (key.text[0]) {
        char* text = configTextN((std::string("{") + key.text + "|0}").c_str(), 100);
        value = text ? atoi(text) : 0;
    }
    bool wish = negated ? value == 0 : value != 0;
    if (enabled && !wish) {
        enabled = 0;
        conditionDepth = 1;
    }
}

void HtmlConverter::handleTag(const char* name, bool closing)
{
    char first = (char)tolower((unsigned char)name[0]);
    switch (first) {
    case 'a':
        if (!closing) {
            if (name[1] && name[2] == 'h') {
                emitLink(name);
                emit("~l~E");
            }
        } else {
            if (targetCursor)
                emit("~[T0]");
            emit("~N~.");
        }
        break;
    case 'b':
        if (name[1] == 'r') {
            emit("\n");
            afterBlock = 0;
        } else if (name[1] == 'a') {
            if (!actionsAllowed)
                break;
            const char* v = strchr(name, '=');
            size_t n = 0;
            if (v && (size_t)(v - name) < strcspn(name, ">")) {
                ++v;
                if (*v == '"')
                    ++v;
                while (v[n] && v[n] != '>' && v[n] != '"' && n < BACKGROUND_NAME_LEN - 1) {
                    backgroundPictureName[n] = v[n];
                    ++n;
                }
                backgroundPictureName[n] = 0;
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
        if (closing)
            afterBlock = 1;
        break;
    case 'p':
        emit(afterBlock ? "~*\n" : "~*\n \n");
        afterBlock = 0;
        break;
    case '!': {
        const char* q = name;
        while (*q && *q != '"' && *q != '>')
            ++q;
        emit("~[I");
        if (*q == '"') {
            ++q;
            while (*q && *q != '"' && *q != '>')
                emitChar(*q++);
        }
        emit("]");
        break;
    }
    case '$':
        if (actionsAllowed) {
            std::string command(name + 1, strcspn(name + 1, ">"));
            runCommandString(command.c_str());
        }
        break;
    case '~':
        if (name[1]) {
            emitChar('~');
            emitChar(name[1]);
        }
        break;
    case '?':
        if (!closing) {
            condition(name);
        } else if (conditionDepth > 0) {
            if (--conditionDepth == 0)
                enabled = 1;
        }
        break;
    default: break;
    }
}

void HtmlConverter::convert()
{
    if (!source)
        assertFailed("s", __FILE__, __LINE__);
    if (!output)
        assertFailed("dest", __FILE__, __LINE__);
    if (!source || !output || outputSize < OUTPUT_TAIL)
        return;
    linkBalance = enabled;
    const char* s = source;
    for (; *s; ++s) {
        char c = *s;
        if (c == '<') {
            insideTag = 1;
            if (conditionDepth == 0 && s[1] == 'a')
                ++linkBalance;
            bool closing = s[1] == '/';
            if (enabled || (conditionDepth > 0 && closing && s[2] == '?')) {
                const char* name = s + 1;
                if (closing) {
                    ++s;  // onto the '/'
                    name = s + 1;
                    if (*name == 'a' && enabled)
                        --linkBalance;
                    source = s;
                    onClosingTag();
                }
                handleTag(name, closing);
            }
            continue;
        }
        if (c == '>') {
            insideTag = 0;
            if (enabled) {
                source = s;
                onTagEnd();
            }
            continue;
        }
        if (insideTag) {
            source = s;
            onTagChar();
            continue;
        }
        if (!enabled)
            continue;
        if (linkBalance <= 0 || outputUsed() + TEXT_MARGIN > outputSize)
            break;
        unsigned char u = (unsigned char)c;
        if (u >= 32) {
            emitChar(c);
            if (c != ' ')
                afterBlock = 0;
        } else if (c == '\n') {
            char last = output > outputStart ? output[-1] : 0;
            if (output > outputStart && last != ' ' && last != '\n')
                emitChar(' ');
        }
    }
    source = s;
    // The room for these two was kept free.
    *output++ = '\n';
    *output = 0;
}

// ---------------------------------------------------------------------------

HtmlGump::HtmlGump() : Gump(GK_HTML, 320, 240, GF_SHOWN)
{
    markupBuffer[0] = 0;
    linkBuffer[0] = 0;
}

HtmlGump::~HtmlGump() = default;

void HtmlGump::setHtml(const char* html)
{
    HtmlConverter converter;
    converter.setOutput(markupBuffer, sizeof markupBuffer, linkBuffer, sizeof linkBuffer);
    converter.setInput(html ? html : "");
    converter.convert();
    setMarkup(markupBuffer);
}

void HtmlGump::convertWith(HtmlConverter& converter)
{
    markupBuffer[0] = 0;
    linkBuffer[0] = 0;
    if (!converter.hasOutput())
        converter.setOutput(markupBuffer, sizeof markupBuffer, linkBuffer, sizeof linkBuffer);
    converter.convert();
}

void HtmlGump::setMarkup(const char* markup)
{
    closeText();
    text = new StyleTextGump(0, 0, 5, (int)themeColors[4]);
    text->flags |= GF_SHOWN;
    text->push(0, 0, this, 0);
    text->addMarkup(markup ? markup : "");
    text->scrollTo(0);
    text->showScrollBar(1);
    text->setScrollable(1);
    if (!isVoid() && parent) {
        Gump* p = parent;
        float px = x, py = y;
        unlink();
        push(px, py, p, 0);
    }
}

void HtmlGump::closeText()
{
    if (text)
        text->kill();
    text = nullptr;
}

void HtmlGump::placeText(float left)
{
    if (!text)
        return;
    text->unlink();
    text->setSize(baseWidth - left, baseHeight);
    text->push(left, 0, this, 0);
}

void HtmlGump::push(float px, float py, Gump* p, int pushFlags)
{
    Gump::push(px, py, p, pushFlags);
    placeText(0);
}

const char* HtmlGump::linkTarget(intptr_t tag) const
{
    if (tag <= 0 || (size_t)tag > sizeof linkBuffer)
        return nullptr;
    return linkBuffer + (tag - 1);
}

// ---------------------------------------------------------------------------

void openLink(const char* link)
{
    if (!link || !*link)
        return;
    if (strncasecmp(link, "cmd:", 4) == 0) {
        runCommandString(link + 4);
        return;
    }
    const char* colon = strchr(link, ':');
    const char* slash = strpbrk(link, "/\\");
    bool hasScheme = colon && colon > link && (!slash || colon < slash);
    if (link[0] == '#' || !hasScheme) {
        const char* topic = link[0] == '#' ? link + 1 : link;
        if (showQuickHelpHook)
            showQuickHelpHook(topic);
        else
            trace(TRACE_GENERAL, "No help window for \"%s\".\n", topic);
        return;
    }
    shellOpen(link);
}
