/*
 * Checks the conversion of page text into gump markup by comparing whole output strings, line end
 * included. A helper runs one conversion and returns copies of its buffers; tests that look up
 * link targets or need a small buffer drive a converter themselves. Conditions, the command queue
 * and the background picture name are global state, so the fixture resets them around each test.
 */
#include <gtest/gtest.h>

#include <string>

#include "gumps/HtmlGump.h"
#include "screens/DialogGump.h"
#include "screens/commandTable.h"
#include "shell/InputQueue.h"
#include "shell/config.h"

namespace {

struct Converted {
    std::string markup;
    std::string targets;
};

Converted convert(const char* html, bool withTargets = true, bool actions = true)
{
    // The buffers are static and shared by successive calls, so the return statement copies them
    // into strings before the next conversion overwrites them.
    static char out[HTML_BUFFER_SIZE], targets[HTML_BUFFER_SIZE];
    HtmlConverter c;
    c.actionsAllowed = actions;
    c.setOutput(out, sizeof out, withTargets ? targets : nullptr, withTargets ? sizeof targets : 0);
    c.setInput(html);
    c.convert();
    return {out, withTargets ? std::string(targets) : std::string()};
}

class HtmlConverterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        theConfiguration.clear();
        // The three values cover a nonzero number, zero and a word. The cases below expect the
        // word to hide its block just as zero and an absent key do.
        theConfiguration.appendText("shownKey = 1\r\nzeroKey = 0\r\nwordKey = many\r\n");
        inputQueue.clear();
        backgroundPictureName[0] = 0;
    }
    void TearDown() override
    {
        theConfiguration.clear();
        inputQueue.clear();
        backgroundPictureName[0] = 0;
    }
};

}  // namespace

TEST_F(HtmlConverterTest, TagsBecomeMarkup)
{
    // In the nested condition, zeroKey hides a, the inner opening and b up to the first closing; c
    // and d remain, and the second closing adds nothing.
    const struct {
        const char* html;
        const char* markup;
    } cases[] = {
        {"", "\n"},
        {"one\ntwo\n\nthree", "one two three\n"},       // source lines join
        {"tab\there\r", "tabhere\n"},                    // other control characters go
        {"<b>bold</b> <B>too</B>", "~N~Bbold~N ~N~Btoo~N\n"},
        {"a<br>b<BR>c", "a\nb~N~Bc\n"},                  // BR is bold, not a break
        {"<c>c</c><i>i</i><q>q</q>", "~N~ic~.~N~ji~.~N~qq~.\n"},
        {"<h1>Top</h1><p>Body", "~N~3~ETop~*~N~.\n \n~*\nBody\n"},
        {"<h3>Sub</h3>x<p>y", "~N~5~B~ESub~*~N~.\nx~*\n \ny\n"},
        {"<h2>Any</h2>", "~N~3~EAny~*~N~.\n\n"},
        {"<p>First", "~*\n \nFirst\n"},
        {"<!\"fortGump.3\">", "~[IfortGump.3]\n"},
        {"<~y>yellow", "~yyellow\n"},
        {"<unknown attr=1>kept", "kept\n"},
        {"<?shownKey>on</?> <?!shownKey>off</?>", "on \n"},
        {"<?zeroKey>a<?shownKey>b</?>c</?>d", "cd\n"},   // the first end closes the block
        {"<?wordKey>word</?><?noSuchKey>none</?>.", ".\n"},
        {"<?!noSuchKey>absent is zero</?>", "absent is zero\n"},
        {"one</a>two", "one~[T0]~N~.\n"},                // more closings than openings: stop
    };
    for (const auto& c : cases)
        EXPECT_EQ(convert(c.html).markup, c.markup) << c.html;
}

TEST_F(HtmlConverterTest, LinksKeepTheirTargets)
{
    Converted c = convert("Go <a href=\"#topicOne\">here</a> or <a href=\"cmd:#Tell;Info\">there</a>.");
    // The tag number is the target's offset in the target buffer. The first starts at 1; topicOne
    // takes 8 characters and a terminator, so the next starts at 10.
    EXPECT_EQ(c.markup, "Go ~[T1]~l~Ehere~[T0]~N~. or ~[T10]~l~Ethere~[T0]~N~..\n");
    static char targets[HTML_BUFFER_SIZE];
    HtmlConverter k;
    static char out[HTML_BUFFER_SIZE];
    k.setOutput(out, sizeof out, targets, sizeof targets);
    k.setInput("<a href=\"#topicOne\">x</a><a href=\"cmd:#Tell;Info\">y</a>");
    k.convert();
    // The leading # of a plain topic is dropped, while the one after cmd: stays.
    EXPECT_STREQ(k.linkTarget(1), "topicOne");
    EXPECT_STREQ(k.linkTarget(10), "cmd:#Tell;Info");
    EXPECT_EQ(k.linkTarget(0), nullptr);
    // Without a quoted target the link is tag 0, no link; without a target
    // buffer no tags at all.
    EXPECT_EQ(convert("<a href=x>y</a>").markup, "~[T0]~l~Ey~[T0]~N~.\n");
    EXPECT_EQ(convert("<a href=\"t\">y</a>", false).markup, "~l~Ey~N~.\n");
}

TEST_F(HtmlConverterTest, ActingTagsRunOnlyWhenAllowed)
{
    convert("<$Tell;Info><ba=\"victory\">");
    // Stops the test here if nothing was queued, since the next line takes the event out.
    ASSERT_EQ(inputQueue.count(), 1);
    InputEvent e = nextInputEvent(0);
    EXPECT_EQ(e.code, Cmd::Tell);
    EXPECT_STREQ(commandStringText(e.param1), "Info");
    EXPECT_STREQ(backgroundPictureName, "victory");

    // Cleared again so that the last check can tell a skipped tag from the name set above.
    backgroundPictureName[0] = 0;
    EXPECT_EQ(convert("<$Tell;Info><ba=\"victory\">text", true, false).markup, "text\n");
    EXPECT_TRUE(inputQueue.isEmpty());
    EXPECT_STREQ(backgroundPictureName, "");
}

TEST_F(HtmlConverterTest, OutputStopsShortOfTheBufferAndStillEnds)
{
    std::string big(20000, 'x');
    static char out[300];
    HtmlConverter c;
    c.setOutput(out, sizeof out, nullptr, 0);
    c.setInput(big.c_str());
    c.convert();
    // With 300 bytes the limit is 44, so copying ends after the 45th x, and the line end makes 46
    // characters.
    std::string markup = out;
    // Copying stops once more than size - 256 bytes are used; the line end follows.
    EXPECT_EQ(markup.size(), 300u - 256u + 1u + 1u);
    EXPECT_EQ(markup.back(), '\n');
}
