#include <cstring>

#include "tests/support/runningMission.h"
#include "core/fortSpec.h"
#include "screens/titleScreen.h"
#include "tests/screens/pageFixture.h"

namespace {

class TellTest : public PageTest {
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        titleScreenSerial = 0;
    }
};

}  // namespace

TEST_F(TellTest, BlankNeverShowsAPage)
{
    strcpy(curFort, "Keep");
    EXPECT_EQ(tell("blank"), 0);
    EXPECT_EQ(requestedState(), S_FORT_BLANK);
    EXPECT_EQ(titleScreenSerial, 0);
    requestState(0);
    curFort[0] = 0;
    EXPECT_EQ(tell("BLANK"), 0);
    EXPECT_EQ(requestedState(), 0);
    // The title screen, and no page.
    ASSERT_NE(titleScreenSerial, 0);
    EXPECT_NE(Gump::bySerial(titleScreenSerial), nullptr);
    EXPECT_EQ(openDialogCount, 0);
}

// The blank fort's own page is named "Blank": shown by its name, it is a
// page (the word BLANK would open the title screen instead).
TEST_F(TellTest, TheBlankFortsPageIsShownByItsName)
{
    curFort[0] = 0;
    DialogGump* d = nullptr;
    {
        RunningMission mission("Blank = \"What would you like to do?\"");
        d = dialogOf(tellNamedPage("Blank"));
    }
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(bodyText(d), "What would you like to do?");
    EXPECT_EQ(titleScreenSerial, 0);
    EXPECT_EQ(requestedState(), 0);
}

TEST_F(TellTest, ArgumentsBindUntilTheFirstEmptyOne)
{
    DialogGump* d = dialogOf(tell("Args(a, ,b)"));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(bodyText(d), "one=a two=none three=none");
    d->kill();
    d = dialogOf(tell("Args( \"x, y\" ,2)"));
    EXPECT_EQ(bodyText(d), "one=x, y two=2 three=none");
}

TEST_F(TellTest, ArgumentsAreShownAsTextNeverAsTagsTemplatesOrDirectives)
{
    // Names as another player could choose them: a tag running a command and
    // a directive.
    DialogGump* d = dialogOf(tell("Args(<$QuitApp>,\"$Timeout=0,QuitApp,0 $OnExit=a,QuitApp,0\")"));
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(drain().empty());
    EXPECT_EQ(d->timeout, 0);
    EXPECT_EQ(d->exitCommand, 0u);
    EXPECT_EQ(captions(d), (std::vector<std::string>{"OK"}));
    std::string body = bodyText(d);
    EXPECT_NE(body.find("one=<$QuitApp>"), std::string::npos) << body;
    EXPECT_NE(body.find("two=$Timeout=0,QuitApp,0 $OnExit=a,QuitApp,0"), std::string::npos) << body;
    Gump::flushKillList();
    EXPECT_TRUE(drain().empty());
}

// Another player's name in a local page: shown as it is, whatever it holds;
// a comma does not split it and braces open no template.
TEST_F(TellTest, NamesFromOtherPlayersAreTextInALocalPage)
{
    const char* texts[] = {"{global.secretKey},x", "<$QuitApp>"};
    DialogGump* d = dialogOf(tellNaming("Args", texts, 2));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(bodyText(d), "one={global.secretKey},x two=<$QuitApp> three=none");
    EXPECT_TRUE(drain().empty());
    // A page name with an argument list of its own is refused.
    EXPECT_EQ(tellNaming("Args(1)", texts, 1), 0);
}

TEST_F(TellTest, PriorTellFollowsThePageNames)
{
    tell("Info");
    tell("Args(1)");
    char prior[64];
    ASSERT_TRUE(globalConfiguration.get("global.priorTell", prior, sizeof prior));
    EXPECT_STREQ(prior, "Info");
    tell("Args(2)");
    globalConfiguration.get("global.priorTell", prior, sizeof prior);
    EXPECT_STREQ(prior, "Info");  // the same page again leaves it
    EXPECT_STREQ(lastPageName(), "Args");
}

TEST_F(TellTest, DottedNamesReadThatConfigurationFirst)
{
    Configuration extra("extra");
    extra.appendText("Note = \"From the extra file.\"");
    writeTellFile(defaultPages() + "extra.Missing = \"From the tell file.\"\r\n");
    DialogGump* d = dialogOf(tell("extra.Note"));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(bodyText(d), "From the extra file.");
    d->kill();
    d = dialogOf(tell("extra.Missing"));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(bodyText(d), "From the tell file.");
}

TEST_F(TellTest, MissionDataComesBeforeTheTellFile)
{
    DialogGump* d = nullptr;
    {
        // The mission ends with this scope: later tests must not read it.
        RunningMission mission("Info = \"The mission's own words.\"");
        d = dialogOf(tell("Info"));
    }
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(bodyText(d), "The mission's own words.");
}

TEST_F(TellTest, ButtonsFromOkButtonMissingAndEmptyPages)
{
    DialogGump* d = dialogOf(tell("Info"));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(captions(d), (std::vector<std::string>{"OK"}));
    EXPECT_EQ(d->buttons[0].command, Cmd::DoNothing);
    d->kill();
    d = dialogOf(tell("MenuOnly"));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->buttonCount, 0);  // a menu, and no standard button

    TraceCapture trace;
    EXPECT_EQ(tell("NoSuchPage(1)"), 0);
    EXPECT_NE(trace.text().find("TELL cannot find \"NoSuchPage\".\n"), std::string::npos);
    Gump::flushKillList();
    int before = openDialogCount;
    EXPECT_EQ(tell("Empty"), 0);
    Gump::flushKillList();
    EXPECT_EQ(openDialogCount, before);
    EXPECT_EQ(lastDialogSerial, 0);
}

TEST_F(TellTest, QuietTellRunsTheTagsAndShowsNothing)
{
    writeTellFile(defaultPages() + "init = \"<$Config;tellTips=0>Never seen.\"\r\n");
    EXPECT_EQ(tellQuiet("init"), 0);
    EXPECT_EQ(openDialogCount, 0);
    auto events = drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, Cmd::Config);
    EXPECT_STREQ(commandStringText(events[0].param1), "tellTips=0");
}

TEST_F(TellTest, MessageBoxButtonsComeFromTheFormatOnly)
{
    // No directive: one instant Cancel posting LeaveBattle with 3.
    DialogGump* d = dialogOf(messageBox("Connecting to %s", "server"));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(captions(d), (std::vector<std::string>{"Cancel"}));
    EXPECT_TRUE(d->buttons[0].button->buttonFlags & BMF_INSTANT);
    EXPECT_EQ(d->buttons[0].command, Cmd::LeaveBattle);
    EXPECT_EQ(d->buttons[0].parameter, 3);
    EXPECT_EQ(bodyText(d), "Connecting to server");
    EXPECT_EQ((int)d->baseWidth, 400);

    // A second message replaces the first in the same dialog.
    int first = d->serial;
    EXPECT_EQ(messageBox("~.Waiting for %s", "you"), first);
    EXPECT_EQ(d->buttonCount, 0);  // "~." and no directive: no button
    EXPECT_EQ(bodyText(d), "Waiting for you");

    // Labels may come from the arguments; directives and commands may not.
    closeMessageBox();
    Gump::flushKillList();
    d = dialogOf(messageBox("Rejoin? $Button=%s,DoNothing,1 $Button=%s,DoNothing,2 ", "Yes", "No"));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(captions(d), (std::vector<std::string>{"Yes", "No"}));
    closeMessageBox();
    Gump::flushKillList();
    d = dialogOf(messageBox("~.%s joined. $Button=%s,DoNothing,1", "$Timeout=0,QuitApp,0 $OnExit=a,QuitApp,0",
                            "x,QuitApp,5"));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->timeout, 0);
    EXPECT_EQ(d->exitCommand, 0u);
    for (int i = 0; i < d->buttonCount; ++i)
        EXPECT_NE(d->buttons[i].command, Cmd::QuitApp);
    EXPECT_NE(bodyText(d).find("$Timeout=0,QuitApp,0"), std::string::npos);
    closeMessageBox();
    Gump::flushKillList();
    for (const InputEvent& e : drain())
        EXPECT_NE(e.code, Cmd::QuitApp);
    EXPECT_EQ(messageBoxSerial, 0);
}
