// Page conversion: every tag of the page language, links and their targets,
// conditions, entities, line joining and the output bound.
#include <gtest/gtest.h>

#include <string>

#include "gumps/HtmlGump.h"
#include "screens/ubergump.h"
#include "tests/support/ownConfiguration.h"

namespace {

struct Converted {
    std::string markup;
    std::string firstTarget;
};

Converted convertPage(const std::string& page, int allowCommands = 1)
{
    static char out[8192];
    static char targets[8192];
    ::HtmlConverter c;
    c.allowCommands = allowCommands;
    c.setOutput(out, sizeof out, targets, sizeof targets);
    c.setInput(page.c_str());
    c.convert();
    const char* t = c.linkTarget(1);
    return Converted{out, t ? t : ""};
}

}  // namespace

namespace pageConversion {

// Conditions read the configuration: each test has its own.
class HtmlConverter : public ::testing::Test {
protected:
    OwnConfiguration config;
};

TEST_F(HtmlConverter, EveryTagBecomesItsMarkup)
{
    struct Case {
        const char* page;
        const char* markup;
    } cases[] = {
        {"Hello", "Hello\n"},
        {"<b>bold</b>", "~N~Bbold~N\n"},
        {"<B>x</B>", "~N~Bx~N\n"},  // upper-case B is b
        {"a<br>b", "a\nb\n"},
        {"a<BR>b", "a~N~Bb\n"},  // BR: the second letter is tested as written, so bold
        {"<c>x</c>", "~N~ix~.\n"},
        {"<i>x</i>", "~N~jx~.\n"},
        {"<q>x</q>", "~N~qx~.\n"},
        {"<h1>T</h1>x", "~N~3~ET~*~N~.\n \nx\n"},
        {"<h3>T</h3>", "~N~5~B~ET~*~N~.\n\n"},
        {"<h2>T</h2>", "~N~3~ET~*~N~.\n\n"},
        {"<h1>T</h1><p>x", "~N~3~ET~*~N~.\n \n~*\nx\n"},  // a paragraph after a heading adds no empty line
        {"a<p>b", "a~*\n \nb\n"},
        {"line one\nline two", "line one line two\n"},
        {"a\n\nb", "a b\n"},
        {"a\tb", "ab\n"},
        {"<!\"icon.3\">", "~[Iicon.3]\n"},
        {"<~y>x", "~yx\n"},
        {"<unknown tag>x", "x\n"},
        {"<b", "~N~B\n"},  // a tag left open at the end
        {"<a href=x>go</a>", "~[T0]~l~Ego~[T0]~N~.\n"},  // no quoted target: tag 0, no link
        {"<a name=\"n\">x</a>", "x~[T0]~N~.\n"},
        {"a</a>b", "a~[T0]~N~.\n"},  // more closing links than opening: copying stops
        {"a &lt;b&gt; &amp; &quot;c&quot; &unknown;", "a <b> & \"c\" &unknown;\n"},
        {"<?noSuchKeyAnywhere>hidden</?>shown", "shown\n"},
        {"<?!noSuchKeyAnywhere>shown</?>", "shown\n"},
        {"<?noSuchKeyAnywhere>a<?!noSuchKeyAnywhere>b</?>c</?>d", "cd\n"},  // the first closing ends the block
    };
    for (const Case& c : cases)
        EXPECT_EQ(convertPage(c.page).markup, c.markup) << c.page;
}

TEST_F(HtmlConverter, LinksCarryTheirTargetsInTheTargetBuffer)
{
    Converted c = convertPage("See <a href=\"#topic\">the topic</a> now");
    EXPECT_EQ(c.markup, "See ~[T1]~l~Ethe topic~[T0]~N~. now\n");
    EXPECT_EQ(c.firstTarget, "topic");

    static char out[8192], targets[8192];
    ::HtmlConverter two;
    two.setOutput(out, sizeof out, targets, sizeof targets);
    two.setInput("<a href=\"one\">1</a><a href=\"cmd:Two\">2</a>");
    two.convert();
    EXPECT_STREQ(two.linkTarget(1), "one");
    EXPECT_STREQ(two.linkTarget(5), "cmd:Two");
    EXPECT_EQ(std::string(out), "~[T1]~l~E1~[T0]~N~.~[T5]~l~E2~[T0]~N~.\n");
    EXPECT_EQ(two.linkTarget(0), nullptr);
    EXPECT_EQ(two.linkTarget(4000), nullptr);
}

TEST_F(HtmlConverter, BackgroundTagAndCommandsFromElsewhere)
{
    backgroundName[0] = 0;
    EXPECT_EQ(convertPage("<ba=\"dawnSky\">x").markup, "x\n");
    EXPECT_STREQ(backgroundName, "dawnSky");
    std::string longName(200, 'n');
    convertPage("<ba=" + longName + ">");
    EXPECT_EQ(std::string(backgroundName), std::string(79, 'n'));
    // A page from elsewhere runs no command and shows none of the tag, and
    // leaves the background picture as it was.
    EXPECT_EQ(convertPage("a<$QuitApp>b", 0).markup, "ab\n");
    backgroundName[0] = 0;
    EXPECT_EQ(convertPage("<ba=\"dawnSky\">x", 0).markup, "x\n");
    EXPECT_STREQ(backgroundName, "");
}

TEST_F(HtmlConverter, OutputStopsShortOfItsBufferAndAlwaysEndsTheLine)
{
    static char out[1024], targets[64];
    ::HtmlConverter c;
    c.setOutput(out, sizeof out, targets, sizeof targets);
    std::string page(5000, 'x');
    page += "<b>" + std::string(3000, 'y');
    c.setInput(page.c_str());
    c.convert();
    std::string s = out;
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(s.back(), '\n');
    EXPECT_LE(s.size(), sizeof out - 1);
    EXPECT_GE(s.size(), sizeof out - 256 - 8);
    // Targets that do not fit are no link.
    ::HtmlConverter t;
    t.setOutput(out, sizeof out, targets, sizeof targets);
    std::string links;
    for (int i = 0; i < 10; ++i)
        links += "<a href=\"target-number-" + std::to_string(i) + "\">x</a>";
    t.setInput(links.c_str());
    t.convert();
    EXPECT_NE(std::string(out).find("~[T0]~l~E"), std::string::npos);
}

TEST_F(HtmlConverter, QuotedTextFromElsewhereAddsNoTagsOrMarkup)
{
    std::string name = "<b>Evil</b>~y<$QuitApp>&lt;";
    EXPECT_EQ(convertPage("Hello " + htmlQuote(name.c_str())).markup, "Hello <b>Evil</b>~~y<$QuitApp>&lt;\n");
}

}  // namespace pageConversion
