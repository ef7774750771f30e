// Pages asked for by another machine.
#include <cstring>

#include "core/fortSpec.h"
#include "game/zacketHandlers.h"
#include "net/zacket/zacket.h"
#include "net/zacket/ztrans.h"
#include "shell/byteorder.h"
#include "tests/screens/pageFixture.h"

namespace {

// Sets this machine up as player 2 with a known id, the state in which a page from the game
// server's link is accepted.
class TellZacketTest : public PageTest {
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        createPlayers();
        setMyPlayerId(2, 1);
        playerIdKnown = 1;
        // Each directive, tag and link on this page carries QuitApp, so one that ran would leave
        // an event for drain() to find.
        writeTellFile(defaultPages() +
                      "Orders = \"Obey. <$QuitApp;0> $Timeout=1,QuitApp,0 $OnExit=x,QuitApp,0 "
                      "$Menu=Quit,QuitApp,0 $Checked=Quit,QuitApp,0,1,1 $Button=Quit,QuitApp,0 "
                      "<a href=`\"cmd:#QuitApp;0`\">here</a>\"\r\n");
        // A marker: as long as prior() returns "Before", no page has changed the stored name.
        configSetString("global.priorTell", "Before");
    }
    void TearDown() override
    {
        playerIdKnown = 0;
        setMyPlayerId(0, 1);
        PageTest::TearDown();
    }
    // Builds a zacket with the name length at byte 4 and the name from byte 8. The buffer has at
    // least 8 bytes while it is filled and is cut to size afterwards, so a size of 6 ends inside
    // the length field. Name bytes that do not fit are left out, and spare bytes stay zero.
    static std::vector<uint8_t> zTell(const std::string& name, int32_t tellLength, size_t size)
    {
        std::vector<uint8_t> z(size < 8 ? 8 : size, 0);
        Zacket::initHeader(ZTell, (int)size, 1, 0, z.data());
        put32(z.data() + 4, (uint32_t)tellLength);
        for (size_t i = 0; i < name.size() && 8 + i < z.size(); ++i)
            z[8 + i] = (uint8_t)name[i];
        z.resize(size);
        return z;
    }
    // The well-formed case: "Info" gives length 5, counting its zero byte, and size 8 + 5 = 13.
    static std::vector<uint8_t> zTell(const std::string& name)
    {
        return zTell(name, (int32_t)name.size() + 1, name.size() + 9);
    }
    std::string prior()
    {
        char text[64] = "";
        globalConfiguration.get("global.priorTell", text, sizeof text);
        return text;
    }
    // Null when no modal gump is up or the top one is not a dialog.
    DialogGump* shownDialog() { return dynamic_cast<DialogGump*>(Gump::modalTop); }
};

}  // namespace

TEST_F(TellZacketTest, HostileZacketsAreDroppedWithAnErrorLine)
{
    // With a fort set, a BLANK that got through would request a state, so the requestedState()
    // check below covers the blank cases.
    strcpy(curFort, "Keep");
    // Each case breaks one rule. "256 with its zero" is consistent in itself, 8 + 256 = 264 bytes,
    // so only the limit on the length can refuse it. "no zero byte" ends right after the four
    // letters, at 8 + 4 = 12.
    struct Case {
        const char* what;
        std::vector<uint8_t> z;
        int link;
        const char* line;
    } cases[] = {
        {"length past the zacket", zTell("Info", 40, 13), GAME_SERVER_ID, "name past the end"},
        {"no zero byte", zTell("Info", 4, 12), GAME_SERVER_ID, "name not ended"},
        {"negative length", zTell("Info", -5, 13), GAME_SERVER_ID, "bad name length"},
        {"zero length", zTell("", 0, 8), GAME_SERVER_ID, "bad name length"},
        {"256 with its zero", zTell(std::string(255, 'a'), 256, 264), GAME_SERVER_ID, "bad name length"},
        {"shorter than a header", zTell("", 0, 6), GAME_SERVER_ID, "bad length"},
        {"a pending link", zTell("Info"), -1, "not logged in"},
        {"a player's link", zTell("Info"), 3, "not logged in"},
        {"the root server's link", zTell("Info"), 10, "not logged in"},
        {"blank", zTell("BLANK"), GAME_SERVER_ID, "page not shown on request"},
        {"blank in lower case", zTell("blank"), GAME_SERVER_ID, "page not shown on request"},
        {"a control character", zTell("In\tfo"), GAME_SERVER_ID, "bad page name"},
    };
    // Copied into a string, so that the comparison is with the name as it was before the loop.
    std::string lastBefore = lastPageName();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh capture for each case, so an earlier case's error line cannot satisfy this one.
        TraceCapture trace;
        handleTellZacket(c.link, c.z.data(), c.z.size());
        std::string text = trace.text();
        EXPECT_NE(text.find(std::string("ERROR in handleTellZacket: ") + c.line), std::string::npos) << text;
        EXPECT_EQ(openDialogCount, 0);
        EXPECT_EQ(requestedState(), 0);
        EXPECT_TRUE(drain().empty());
        EXPECT_EQ(prior(), "Before");
        EXPECT_EQ(lastPageName(), lastBefore);
    }
    curFort[0] = 0;
    // A client's link on the game server: logged in, but pages go the other way.
    players[3].flags |= PF_LOGGED_IN;
    {
        TraceCapture trace;
        auto z = zTell("Info");
        // In the table link 3 failed as not logged in. With the flag set it passes that check and
        // is stopped by the next one.
        handleTellZacket(3, z.data(), z.size());
        EXPECT_NE(trace.text().find("ERROR in handleTellZacket: not from the game server"), std::string::npos);
        EXPECT_EQ(openDialogCount, 0);
    }
    // Before this machine has logged in, not even the game server's link.
    playerIdKnown = 0;
    TraceCapture trace;
    auto z = zTell("Info");
    handleTellZacket(GAME_SERVER_ID, z.data(), z.size());
    EXPECT_NE(trace.text().find("not logged in"), std::string::npos);
    EXPECT_EQ(openDialogCount, 0);
}

TEST_F(TellZacketTest, APageOfDirectivesShowsTextAndPlainButtonsOnly)
{
    auto z = zTell("Orders");
    handleTellZacket(GAME_SERVER_ID, z.data(), z.size());
    DialogGump* d = shownDialog();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->fromOtherMachine);
    // The button keeps its label but loses its command, and the menu and checked entries add no
    // caption.
    EXPECT_EQ(captions(d), (std::vector<std::string>{"Quit"}));
    EXPECT_EQ(d->buttons[0].command, 0u);
    EXPECT_EQ(d->timeout, 0);
    EXPECT_EQ(d->exitCommand, 0u);
    EXPECT_FALSE(d->flags & GF_IDLE);
    EXPECT_EQ(currentMenu(), nullptr);
    for (Gump* c = d->firstChild; c; c = c->next)
        EXPECT_NE(c->kind, GK_MENU);
    EXPECT_NE(bodyText(d).find("Obey."), std::string::npos);
    EXPECT_TRUE(drain().empty());  // the tag ran nothing

    // The link and the button close it and post nothing.
    d->handleEvent(Cmd::STGTextLeftClicked, 0, 1);
    Gump::flushKillList();
    EXPECT_EQ(openDialogCount, 0);
    EXPECT_TRUE(drain().empty());
    // The link has closed the first dialog, so the page is sent again to try the button.
    handleTellZacket(GAME_SERVER_ID, z.data(), z.size());
    d = shownDialog();
    ASSERT_NE(d, nullptr);
    pressButton(d, 0);
    // Goes past the 1 in the page's $Timeout, so a timer that had survived would post its QuitApp
    // here.
    advance(5);
    Gump::runIdleGumps();
    Gump::flushKillList();
    EXPECT_TRUE(drain().empty());
    EXPECT_EQ(prior(), "Before");
}

TEST_F(TellZacketTest, ReceivedArgumentsAreTextAndTheStandardButtonStays)
{
    // The commas split this even after a backquote: the second argument ends at "Go`", and
    // "QuitApp`" and "0" become arguments of their own.
    auto z = zTell("Args(~r{missionSpec}<$QuitApp>,$Button=Go`,QuitApp`,0)");
    handleTellZacket(GAME_SERVER_ID, z.data(), z.size());
    DialogGump* d = shownDialog();
    ASSERT_NE(d, nullptr);
    // Shown exactly as received: no colour, no template, no tag, no button.
    EXPECT_NE(bodyText(d).find("one=~r{missionSpec}<$QuitApp> two=$Button=Go`"), std::string::npos)
        << bodyText(d);
    EXPECT_EQ(captions(d), (std::vector<std::string>{"OK"}));
    EXPECT_EQ(d->buttons[0].command, Cmd::DoNothing);  // the local OkButton
    EXPECT_TRUE(drain().empty());
}

TEST_F(TellZacketTest, TheHandlerIsRegisteredForItsType)
{
    // Fills the handler table first, so the lookup below tests the real registration.
    registerZacketTypes();
    EXPECT_EQ(zacketHandler(ZTell), &handleTellZacket);
}
