// The "~" mark-up: two-character codes inside ordinary text that switch
// font, style, colour and drop shadow, insert the picture of an object type
// ("~[Itype.frame]") and tag the following text as a link ("~[Tn]").
//
// The scanner never fails: characters that are not codes are shown, unknown
// types and unmatched tags insert nothing, frames are clamped. It reads
// nothing past the terminating NUL and does not recurse.
#pragma once
#include <string>

#include "display/Font.h"
#include "gumps/markupItems.h"

class Regexp;

extern Regexp* pictureTagPattern;
extern Regexp* linkTagPattern;
// Builds / frees the two tag patterns (the scanner builds them on first use
// when start-up has not).
void initMarkupPatterns();
void freeMarkupPatterns();

// The icon box that pictures are fitted into.
enum { MARKUP_ICON_WIDTH = 65, MARKUP_ICON_HEIGHT = 60 };

// How a picture tag's frame spec is read: labels know "&" (darkened) and a
// lone "#" (fitted); panes fit on a '#' after "*", "#" or the sequence letter.
enum MarkupMode { MARKUP_LABEL = 0, MARKUP_PANE = 1 };

// Where the scanner sends what it finds.
class MarkupSink {
public:
    virtual ~MarkupSink() = default;
    virtual void addRun(const char* text, int length, const TextContext& style, int linkTag) = 0;
    // fit: shrink into the icon box; darken: draw through the shadow table.
    virtual void addPicture(int type, int frame, int fit, int darken, int linkTag) = 0;
};

// Scans text from the default style. linkTag is the tag in force, carried
// in and out (a pane keeps it from one call to the next). In label mode the
// text after the last code is always sent, even when empty.
void scanMarkup(const char* text, const TextContext& defaults, int* linkTag, MarkupMode mode, MarkupSink& sink);

// The palette colour of a colour letter; false for a letter that is none.
bool markupColourOf(char letter, int* colour);

// The frame a picture tag's frame spec selects for a type (clamped to
// 0..numFrames), with the fit and darken flags of the mode.
int markupFrameOf(int type, const char* spec, MarkupMode mode, int* fit, int* darken);

// Label rows: runs and pictures straight into a list, link tag from 0.
void parseMarkup(const char* text, const TextContext& defaults, ItemList& list);

// Text from outside (names, chat) made safe to show inside mark-up: every
// '~' doubled, so the text shows as it was typed.
std::string quoteMarkup(const char* text);
