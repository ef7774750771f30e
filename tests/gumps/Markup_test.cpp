/*
 * Runs markup strings through parseMarkup() with a default text style and checks the list of text
 * and picture items that comes out. The list is compared either as a described row, in which |
 * parts the items, or item by item for style, link tag, scale and size. Measuring and drawing a
 * row are checked on lists built by hand. The last two tests want quoted text back unchanged and a
 * measurable list from random bytes.
 */
#include <gtest/gtest.h>

#include <random>

#include "display/palette.h"
#include "gumps/Markup.h"
#include "tests/gumps/markupFixture.h"

namespace {

class MarkupParse : public ::testing::Test {
protected:
    MarkupFonts fonts;
    MarkupTypes types;
    TextContext defaults = [] {
        TextContext c;
        c.font = 1;
        c.colour = 77;
        c.shadowDx = 1;
        c.shadowDy = 1;
        return c;
    }();
    std::string parse(const char* text)
    {
        ItemList list;
        parseMarkup(text, defaults, list);
        return describeRow(list);
    }
};

TEST_F(MarkupParse, CodesThatAreNotCodesShowTheirCharacter)
{
    // A code ends the current run, so one at the very end leaves an empty run, seen as a trailing
    // |. A closed tag that is unknown vanishes whole, while an unclosed one loses only its two
    // opening characters.
    struct Case {
        const char* text;
        const char* row;
    } cases[] = {
        {"a~2b", "a|2b"},
        {"x~~y", "x|~|y"},
        {"end~", "end|"},
        {"~Bbold~.", "bold|"},
        {"~[unclosed", "unclosed"},
        {"~[nomatch]x", "x"},
        {"~[Inosuch.3]x", "x"},
        {"~zq", "zq"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse(c.text), c.row) << c.text;
}

TEST_F(MarkupParse, StyleCodesChangeOnlyTheirPart)
{
    ItemList list;
    parseMarkup("~q~3~Ea~Nb~*~Ic~nd~Be~.f", defaults, list);
    std::vector<const TextItem*> runs;
    // The cast holds because this markup has no picture tag. Codes standing side by side make no
    // empty runs between them, hence six runs for six letters.
    for (const MarkupItem* m = list.head; m; m = m->next)
        runs.push_back(static_cast<const TextItem*>(m));
    ASSERT_EQ(runs.size(), 6u);
    const TextContext& a = runs[0]->context;
    EXPECT_EQ(a.colour, int(colorSand));
    EXPECT_EQ(a.font, 3);
    EXPECT_EQ(a.flags, TEXT_DROP_SHADOW);
    EXPECT_EQ(a.shadowColour, int(colorBlack));
    EXPECT_EQ(runs[1]->context.flags, 0);                 // ~N clears the shadow
    EXPECT_EQ(runs[2]->context.style, FONT_STYLE_ITALIC);
    EXPECT_EQ(runs[2]->context.colour, int(colorSand));  // style codes keep the colour
    EXPECT_EQ(runs[3]->context.colour, 77);              // ~n: the default colour only
    EXPECT_EQ(runs[3]->context.font, 3);
    EXPECT_EQ(runs[4]->context.style, FONT_STYLE_BOLD);
    EXPECT_EQ(runs[5]->context.font, 1);                 // ~. restores everything
    EXPECT_EQ(runs[5]->context.style, 0);
}

TEST_F(MarkupParse, LinkTagsApplyUntilTheNextTag)
{
    ItemList list;
    parseMarkup("~[T7]here~[T0] there", defaults, list);
    ASSERT_EQ(describeRow(list), "here| there");
    EXPECT_EQ(list.head->linkTag, 7);
    EXPECT_EQ(list.head->next->linkTag, 0);
}

TEST_F(MarkupParse, PictureTagsSelectAndClampFrames)
{
    // A frame outside the type's range is cut to the nearest end, 99 to 5 and -3 to 0. A bad type,
    // by contrast, drops the picture.
    struct Case {
        const char* text;
        const char* row;
    } cases[] = {
        {"~[Iicon.3]", "<5:3>|"},
        {"~[I icon . 3 ]", "<5:3>|"},
        {"~[Iicon.C1]", "<5:4>|"},
        {"~[Iicon.B]", "<5:2>|"},
        {"~[Iicon.Q2]", "<5:0>|"},   // not one of its sequences: read as a number
        {"~[I5.*]", "<5:1>|"},       // no gump frame: the default frame
        {"~[Iicon.99]", "<5:5>|"},
        {"~[Iicon.-3]", "<5:0>|"},
        // a number beyond the type table is no type: nothing is inserted
        {"x~[I540.1]", "x|"},
        {"~[I99999999.0]", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse(c.text), c.row) << c.text;

    typeTable[ICON_TYPE].gumpFrame = 3;
    EXPECT_EQ(parse("~[Iicon.#]"), "<5:3>|");
}

TEST_F(MarkupParse, LabelFramesFitAndDarken)
{
    ItemList list;
    parseMarkup("~[Iicon.0]~[Iicon.#]~[Iicon.&]", defaults, list);
    // no gump frame: frame 1 (40 x 30) for "#" and "&"; frame 0 is 130 x 60
    auto* natural = static_cast<PictureItem*>(list.head);
    auto* fitted = static_cast<PictureItem*>(natural->next);
    auto* dark = static_cast<PictureItem*>(fitted->next);
    EXPECT_EQ(natural->scale, 1.0f);
    EXPECT_EQ(natural->darken, 0);
    EXPECT_EQ(dark->darken, 1);
    // With frame 0 as the gump frame, # picks the picture 130 wide and halves it to 65.
    typeTable[ICON_TYPE].gumpFrame = 0;
    ItemList big;
    parseMarkup("~[Iicon.#]", defaults, big);
    EXPECT_FLOAT_EQ(static_cast<PictureItem*>(big.head)->scale, 0.5f);
}

TEST_F(MarkupParse, PicturesMeasureFromTheirFrameHeader)
{
    PictureItem big(ICON_TYPE, 0, 0);
    // The tighter side decides: 65 / 130 = 0.5 against 60 / 60 = 1, so 130 by 60 becomes 65 by 30.
    // The 40 by 30 frame already fits and is not enlarged.
    big.scaleToFit(65, 60);
    int w, h;
    big.getSize(&w, &h);
    EXPECT_EQ(w, 65);
    EXPECT_EQ(h, 30);
    PictureItem small(ICON_TYPE, 1, 0);
    small.scaleToFit(65, 60);
    EXPECT_EQ(small.scale, 1.0f);

    // The last two types lie one step outside the table at either end, so they have to be turned
    // away before the table is indexed.
    struct {
        int type, frame;
    } empties[] = {{ICON_TYPE, 5}, {6, 0}, {0, 0}, {-1, 0}, {NUM_TYPES, 0}};
    for (auto e : empties) {
        PictureItem none(e.type, e.frame, 0);
        none.getSize(&w, &h);
        EXPECT_EQ(w + h, 0);
        none.getMetrics(&w, &h);
        EXPECT_EQ(w + h, 0);
    }
}

TEST_F(MarkupParse, RowsStandOnTheLargestAscent)
{
    // text: height 14, ascent 11; picture: 130 x 60 with its hot spot 20 down
    ItemList row;
    row.append(new TextItem("abc", defaults, -1, 0));
    row.append(new PictureItem(ICON_TYPE, 0, 0));
    int w, h;
    row.measureRow(&w, &h);
    EXPECT_EQ(w, 18 + 130);
    EXPECT_EQ(h, 60);   // the picture: 20 + 60 - 20; the text: 20 + 14 - 11
    ItemList shadowed;
    TextContext s = defaults;
    s.flags = TEXT_DROP_SHADOW;
    // A third argument of 0 takes none of the text, where -1 above took it all, so the one pixel
    // left is the shadow's offset.
    shadowed.append(new TextItem("abc", s, 0, 0));
    shadowed.measureRow(&w, &h);
    EXPECT_EQ(w, 1);
    ItemList empty;
    empty.measureRow(&w, &h);
    EXPECT_EQ(w + h, 0);
    EXPECT_EQ(empty.drawRow(0, 0, nullptr), 0);
}

TEST_F(MarkupParse, QuotedTextShowsAsTyped)
{
    // Quoting may split the text into several runs, so their pieces are joined before comparing. A
    // code that still worked would show as a missing character, a picture or a link tag.
    for (const char* text : {"~[T5]evil~B", "a~", "~~~", "plain"}) {
        ItemList list;
        parseMarkup(quoteMarkup(text).c_str(), defaults, list);
        std::string shown;
        for (const MarkupItem* m = list.head; m; m = m->next) {
            ASSERT_TRUE(m->isText());
            EXPECT_EQ(m->linkTag, 0);
            shown += static_cast<const TextItem*>(m)->text;
        }
        EXPECT_EQ(shown, text);
    }
}

TEST_F(MarkupParse, RandomBytesNeverBreakTheScanner)
{
    std::mt19937 rng(12345);
    const char alphabet[] = "~[]IT.*#&ABC0123456789 icon\n\r-xnq";
    for (int round = 0; round < 3000; ++round) {
        int n = int(rng() % 120);
        // Sized to the text and its terminator with no room to spare, so a scanner reading past
        // the zero would leave the buffer. The bytes run from 1 to 255, since a zero would cut the
        // text short.
        std::vector<char> text(size_t(n) + 1, 0);
        for (int i = 0; i < n; ++i) {
            unsigned r = rng();
            text[size_t(i)] = (r & 1) ? alphabet[(r >> 1) % (sizeof alphabet - 1)] : char((r >> 8) % 255 + 1);
        }
        ItemList list;
        parseMarkup(text.data(), defaults, list);
        int w, h;
        list.measureRow(&w, &h);
        EXPECT_GE(w, 0);
    }
}

}  // namespace
