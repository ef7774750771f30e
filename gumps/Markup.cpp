/*
 * Reads "~" mark-up and hands its pieces to a sink, as text runs with a style and as pictures.
 * scanMarkup splits the text at each '~', keeps the current style and leaves bracketed tags to
 * scanTag, which either adds a picture by way of markupFrameOf or changes the link number. That
 * number belongs to the caller, so a link can stay open from one call to the next, while the style
 * starts from the defaults each time. parseMarkup is the label form, which fills an item list.
 */
#include "gumps/Markup.h"

#include <cstring>

#include "core/VeltType.h"
#include "display/palette.h"
#include "shell/regexp.h"

Regexp* pictureTagPattern = nullptr;
Regexp* linkTagPattern = nullptr;

// scanTag calls this for each tag, so the patterns are built on first use, and again by the next
// tag after freeMarkupPatterns.
void initMarkupPatterns()
{
    if (!pictureTagPattern)
        pictureTagPattern = new Regexp("I *([^.\r\n ]+) *. *([^.\r\n ]+) *");
    if (!linkTagPattern)
        linkTagPattern = new Regexp("T *([0-9]+) *");
}

void freeMarkupPatterns()
{
    delete pictureTagPattern;
    pictureTagPattern = nullptr;
    delete linkTagPattern;
    linkTagPattern = nullptr;
}

// Leaves colour untouched and returns false for any other letter, which makes scanMarkup show that
// letter as text.
bool markupColourOf(char letter, int* colour)
{
    uint32_t c;
    switch (letter) {
    case 'k': c = colorBlack; break;
    case 'r': c = colorRed; break;
    case 'g': c = colorGreen; break;
    case 'b': c = colorBlue; break;
    case 'm': c = colorMagenta; break;
    case 'y': c = colorYellow; break;
    case 'o': c = colorOrange; break;
    case 'w': c = colorWhite; break;
    case 'l': c = colorPaleCyan; break;
    case 'j': c = colorParchment; break;
    case 'q': c = colorSand; break;
    case 'i': c = colorPaleYellow; break;
    case 't': c = themeColors[4]; break;
    case 'x': c = colorDarkBrown; break;
    default: return false;
    }
    *colour = int(c);
    return true;
}

// A leading decimal number (optional sign), saturated; 0 when there is none.
static int leadingNumber(const char* s)
{
    bool negative = false;
    if (*s == '-' || *s == '+')
        negative = *s++ == '-';
    long v = 0;
    while (*s >= '0' && *s <= '9') {
        // The guard keeps at most nine digits after leading zeros, which fits an int: "1234567890"
        // gives 123456789.
        if (v < 100000000L)
            v = v * 10 + (*s - '0');
        ++s;
    }
    return int(negative ? -v : v);
}

// spec picks the frame: "B3" is the start of the second sequence plus 3, "7" is frame 7, and '*'
// or '#' is the type's gump frame, or its default frame if that is negative. A letter beyond the
// type's sequences reads as the number 0.
int markupFrameOf(int type, const char* spec, MarkupMode mode, int* fit, int* darken)
{
    *fit = 0;
    *darken = 0;
    if (!typeTable || type < 0 || type >= NUM_TYPES)
        return 0;
    const VeltType& vt = typeTable[type];
    char c = spec[0];
    int frame;
    bool gumpSpec = c == '*' || c == '#' || (mode == MARKUP_LABEL && c == '&');
    int sequences = vt.sequenceCount < NUM_SEQUENCES ? vt.sequenceCount : NUM_SEQUENCES;
    if (gumpSpec) {
        frame = vt.gumpFrame >= 0 ? vt.gumpFrame : vt.defaultFrame;
        // In a label the first character decides: '*' is shown as it is, '#' fitted, '&' fitted
        // and darkened. In a pane a '#' as second character asks for fitting, as in "*#".
        if (mode == MARKUP_LABEL) {
            *fit = c != '*';
            *darken = c == '&';
        } else {
            *fit = spec[1] == '#';
        }
    } else if (c >= 'A' && c < 'A' + sequences) {
        frame = vt.firstFrame[c - 'A'] + leadingNumber(spec + 1);
        if (mode == MARKUP_PANE)
            *fit = spec[1] == '#';
    } else {
        frame = leadingNumber(spec);
    }
    if (frame < 0)
        frame = 0;
    if (frame >= vt.numFrames)
        frame = vt.numFrames < 0 ? 0 : vt.numFrames;
    return frame;
}

// One tag's text (between "~[" and "]").
static void scanTag(const std::string& tag, int* linkTag, MarkupMode mode, MarkupSink& sink)
{
    initMarkupPatterns();
    if (pictureTagPattern->match(tag.c_str())) {
        char name[64], spec[64];
        if (!pictureTagPattern->getMatch(1, name, sizeof name - 1) ||
            !pictureTagPattern->getMatch(2, spec, sizeof spec - 1))
            return;
        // A number is tried first and a name only when that gives 0, so "12" is type 12 and "tree"
        // is looked up.
        int type = leadingNumber(name);
        if (type == 0)
            type = findTypeNum(name);
        if (type < 0 || type >= NUM_TYPES)
            return;   // an unknown type inserts nothing
        int fit, darken;
        int frame = markupFrameOf(type, spec, mode, &fit, &darken);
        sink.addPicture(type, frame, fit, darken, *linkTag);
        return;
    }
    if (linkTagPattern->match(tag.c_str())) {
        char number[64];
        // The number 0, as emitLinkEnd writes it, ends the link.
        if (linkTagPattern->getMatch(1, number, sizeof number - 1))
            *linkTag = leadingNumber(number);
    }
}

void scanMarkup(const char* text, const TextContext& defaults, int* linkTag, MarkupMode mode, MarkupSink& sink)
{
    if (!text)
        return;
    TextContext style = defaults;
    const char* p = text;
    for (;;) {
        const char* tilde = strchr(p, '~');
        if (!tilde) {
            // A label gets a last run even if it is empty, so "" still gives one run of length 0;
            // a pane gets none.
            if (*p || mode == MARKUP_LABEL)
                sink.addRun(p, int(strlen(p)), style, *linkTag);
            return;
        }
        if (tilde > p)
            sink.addRun(p, int(tilde - p), style, *linkTag);
        char c = tilde[1];
        p = tilde + 2;
        int colour;
        switch (c) {
        case 0:
            // Steps back to the NUL, as p would otherwise be past the end of the text.
            p = tilde + 1;   // the lone '~' is dropped
            break;
        case '*': style.flags = 0; break;
        case '.': style = defaults; break;
        case '0': case '1': case '3': case '4': case '5': case '6': style.font = c - '0'; break;
        case 'B': style.style = FONT_STYLE_BOLD; break;
        case 'I': style.style = FONT_STYLE_ITALIC; break;
        case 'N':
            style.style = FONT_STYLE_NORMAL;
            style.flags &= ~TEXT_DROP_SHADOW;
            break;
        case 'E':
            style.flags |= TEXT_DROP_SHADOW;
            style.shadowColour = int(colorBlack);
            style.shadowDx = 1;
            style.shadowDy = 1;
            break;
        case '~': sink.addRun("~", 1, style, *linkTag); break;
        case 'n': style.colour = defaults.colour; break;
        case '[': {
            const char* close = strchr(p, ']');
            if (!close)
                break;   // "~[" swallowed, the rest is shown
            scanTag(std::string(p, size_t(close - p)), linkTag, mode, sink);
            p = close + 1;
            break;
        }
        default:
            // "~2" is neither a font code nor a colour, so it shows as "2".
            if (markupColourOf(c, &colour))
                style.colour = colour;
            else
                p = tilde + 1;   // not a code: the character is shown
            break;
        }
    }
}

namespace {
class ListSink : public MarkupSink {
public:
    explicit ListSink(ItemList& l) : list(l) {}
    void addRun(const char* text, int length, const TextContext& style, int linkTag) override
    {
        // The run is not ended by a NUL in the source text, so its length has to go along.
        list.append(new TextItem(text, style, length, linkTag));
    }
    void addPicture(int type, int frame, int fit, int darken, int linkTag) override
    {
        auto* p = new PictureItem(type, frame, linkTag);
        if (fit)
            p->scaleToFit(MARKUP_ICON_WIDTH, MARKUP_ICON_HEIGHT);
        p->setDarken(darken);
        list.append(p);
    }
    ItemList& list;
};
}  // namespace

void parseMarkup(const char* text, const TextContext& defaults, ItemList& list)
{
    int linkTag = 0;
    ListSink sink(list);
    scanMarkup(text, defaults, &linkTag, MARKUP_LABEL, sink);
}

std::string quoteMarkup(const char* text)
{
    std::string out;
    if (!text)
        return out;
    // Doubles only the '~': "a~b" becomes "a~~b", which scanMarkup shows as "a~b" again.
    for (const char* p = text; *p; ++p) {
        out += *p;
        if (*p == '~')
            out += '~';
    }
    return out;
}
