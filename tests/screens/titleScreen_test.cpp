// The title screen (its rows of buttons, what each press does, the auto
// demo) and the multiplayer options screen (its lines by the protocols the
// machine has, its buttons, its refresh), with the commands that lead to and
// from them.
#include <cstring>
#include <string>
#include <vector>

#include "net/rootServers.h"
#include "screens/commands.h"
#include "screens/UserInput.h"
#include "screens/titleScreen.h"
#include "game/ClientMain.h"
#include "tests/screens/pageFixture.h"

namespace {

// Fixed fonts: 6 pixels a glyph, 14 a line; a fitted button is the caption
// plus 12 wide and 20 high.
constexpr int GLYPH = 6;
// Counts one glyph per byte: "Multiplayer" has 11 letters, so 11 * 6 + 12 = 78, and "Connect!" has
// 8, so 60.
int fittedWidth(const char* caption) { return (int)strlen(caption) * GLYPH + 12; }

// Joins the text runs in list order and passes over every other kind of item, so a comparison
// depends on the words of a line and not on its styling. An empty list gives an empty string.
std::string textOf(const ItemList& runs)
{
    std::string out;
    for (const MarkupItem* m = runs.head; m; m = m->next)
        if (m->isText())
            out += static_cast<const TextItem*>(m)->text;
    return out;
}

// Opens the title and options screens from a known state: no introduction, a named player, the
// pointer at a fixed place and no known servers. These are globals that outlive a test, so the
// introduction flag and the player name are saved and restored, while the pending name and the
// server list are simply emptied. The helpers find a screen by its serial and press its buttons by
// event.
class TitleScreenTest : public PageTest {
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        savedIntro = introAvailable;
        // Without an introduction the title screen has no "Intro" button, so a test that needs
        // that button has to set this to 1 before it opens the screen.
        introAvailable = 0;
        savedName = myName;
        // The name must not be "Unnamed", because the options screen would then post a request for
        // a name as it opens and upset the event counts.
        snprintf(myName, sizeof myName, "Brannoc");
        inputPass.pointerX = inputPass.pointerY = 100;
        titleScreenSerial = 0;
        pendingName[0] = 0;
        clearRootServerList();
        writeTellFile(defaultPages() + "LoadEditable = \"Pick a fort.\"\r\nLoadMultiplayer = \"Pick a save.\"\r\n"
                                       "NoProtocol = \"No network.\"\r\nAbout = \"Version.\"\r\n");
    }
    void TearDown() override
    {
        introAvailable = savedIntro;
        snprintf(myName, sizeof myName, "%s", savedName.c_str());
        pendingName[0] = 0;
        clearRootServerList();
        PageTest::TearDown();
    }

    TitleScreenGump* openTitle()
    {
        int serial = showTitleScreen();
        // Gives null when the serial belongs to another kind of gump, which is why the tests
        // assert the result before they use it.
        return dynamic_cast<TitleScreenGump*>(Gump::bySerial(serial));
    }
    MultiplayerOptionsGump* openOptions()
    {
        openMultiplayerOptions();
        Gump* g = Gump::bySerial(multiplayerOptionsSerial());
        return dynamic_cast<MultiplayerOptionsGump*>(g);
    }
    static bool alive(int serial)
    {
        // A killed gump can still be found until the kill list is flushed, so finding it is not
        // enough and isDead() is asked as well. Serial 0 stands for no gump.
        Gump* g = serial ? Gump::bySerial(serial) : nullptr;
        return g && !g->isDead();
    }
    // The event goes to the screen and not to the button; the screen tells its buttons apart by
    // the serial in the first parameter.
    static void press(Gump* screen, TextButtonGump* button) { screen->handleEvent(Cmd::ButtonPress, button->serial, 0); }

    int savedIntro = 0;
    std::string savedName;
};

// Two rows centred in the 640-pixel screen at y 190 and 213, every button as
// wide as the widest caption ("Multiplayer"), 4 pixels apart; the second row
// holds only the offered buttons.
TEST_F(TitleScreenTest, TheRowsHoldTheOfferedButtonsCentredAtTheirHeights)
{
    struct Case {
        const char* mayEdit;
        int intro;
        std::vector<std::string> secondRow;
    } cases[] = {
        {"0", 0, {"Credits", "Options", "Quit"}},
        {"1", 0, {"Edit", "Credits", "Options", "Quit"}},
        {"1", 1, {"Edit", "Intro", "Credits", "Options", "Quit"}},
        {"0", 1, {"Intro", "Credits", "Options", "Quit"}},
    };
    // This is 78 here, the width that every button of both rows takes.
    const int w = fittedWidth("Multiplayer");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("mayEditMissions ") + c.mayEdit + " intro " + std::to_string(c.intro));
        theConfiguration.set("mayEditMissions", c.mayEdit);
        introAvailable = c.intro;
        TitleScreenGump* t = openTitle();
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(titleScreenSerial, t->serial);
        EXPECT_EQ(Gump::modalTop, t);
        EXPECT_EQ(t->depth, -80);
        EXPECT_FLOAT_EQ(t->width, 640);
        EXPECT_FLOAT_EQ(t->height, 480);

        const char* firstRow[] = {"Campaign", "Multiplayer", "Demo", "Help"};
        for (int i = 0; i < 4; ++i) {
            TextButtonGump* b = t->buttons[i];
            ASSERT_NE(b, nullptr);
            EXPECT_STREQ(b->caption, firstRow[i]);
            // The row is 4 * 78 + 12 = 324 wide, so it starts at (640 - 324) / 2 = 158 and the
            // buttons stand at 158, 240, 322 and 404.
            EXPECT_FLOAT_EQ(b->x, (float)((640 - (4 * w + 12)) / 2 + i * (w + 4)));
            EXPECT_FLOAT_EQ(b->y, 190);
            EXPECT_FLOAT_EQ(b->width, (float)w);
        }
        std::vector<std::string> shown;
        int n = (int)c.secondRow.size();
        // The start depends on how many buttons are offered: three take 3 * 78 + 8 = 242 and start
        // at 199, five take 406 and start at 117.
        int x = (640 - (n * w + (n - 1) * 4)) / 2;
        for (int i = TITLE_EDIT; i < TITLE_BUTTONS; ++i) {
            TextButtonGump* b = t->buttons[i];
            // A button that is not offered leaves its slot null. Skipping it without moving x
            // checks that the others close up and leave no gap.
            if (!b)
                continue;
            shown.push_back(b->caption);
            EXPECT_FLOAT_EQ(b->x, (float)x) << b->caption;
            EXPECT_FLOAT_EQ(b->y, 213) << b->caption;
            EXPECT_FLOAT_EQ(b->width, (float)w) << b->caption;
            x += w + 4;
        }
        EXPECT_EQ(shown, c.secondRow);
        // The offered buttons are settled when the screen opens, so each case needs a screen of
        // its own and the old one has to go first.
        t->kill();
        Gump::flushKillList();
    }
}

// A command button posts its command with its parameter twice and closes the
// screen; "Help" and "Options" open a modal popup and leave it open.
TEST_F(TitleScreenTest, EachButtonPostsItsCommandOrOpensItsPopup)
{
    // "Edit" and "Intro" must both be offered, or their slots would be null when the table presses
    // them.
    theConfiguration.set("mayEditMissions", "1");
    introAvailable = 1;
    struct Case {
        int slot;
        uint32_t command;
        const char* page;  // null: parameter 0
    } cases[] = {
        {TITLE_CAMPAIGN, Cmd::Tell, "Campaign"},
        {TITLE_MULTIPLAYER, Cmd::GoMultiplayer, nullptr},
        {TITLE_DEMO, Cmd::Tell, "Demoville"},
        {TITLE_EDIT, Cmd::AskEditFort, nullptr},
        {TITLE_INTRO, Cmd::PlayIntro, nullptr},
        {TITLE_CREDITS, Cmd::Tell, "Credits"},
        {TITLE_QUIT, Cmd::RequestQuitApp, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        TitleScreenGump* t = openTitle();
        ASSERT_NE(t, nullptr);
        // The serial is noted before the press because the press closes the screen.
        int serial = t->serial;
        press(t, t->buttons[c.slot]);
        EXPECT_FALSE(alive(serial));
        std::vector<InputEvent> events = drain();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].code, c.command);
        if (c.page) {
            EXPECT_STREQ(commandText(events[0].param1), c.page);
            EXPECT_STREQ(commandText(events[0].param2), c.page);
        } else {
            EXPECT_EQ(events[0].param1, 0);
            EXPECT_EQ(events[0].param2, 0);
        }
        Gump::flushKillList();
    }

    TitleScreenGump* t = openTitle();
    ASSERT_NE(t, nullptr);
    TextButtonGump* help = t->buttons[TITLE_HELP];
    press(t, help);
    auto* menu = dynamic_cast<MenuGump*>(Gump::modalTop);
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(alive(t->serial));
    // A smaller depth is nearer the front. The menu is compared with the frontmost part of the
    // title screen, not just with the screen's own depth of -80.
    EXPECT_LT(menu->depth, Gump::frontmost(t)->depth) << "in front of the title screen";
    EXPECT_TRUE(menu->menuFlags & MF_CLOSE_ON_MISS);
    // The menu hangs from the middle of the button's top edge.
    EXPECT_FLOAT_EQ(menu->x, help->x + help->width / 2);
    EXPECT_FLOAT_EQ(menu->y, help->y);
    ASSERT_EQ(menu->numItems, 3);
    EXPECT_EQ(menu->items[0].command, Cmd::ForceHelp);
    EXPECT_STREQ(commandText(menu->items[0].value), "F1Help");
    EXPECT_EQ(menu->items[1].command, Cmd::TechHelp);
    EXPECT_EQ(menu->items[2].command, Cmd::Tell);
    EXPECT_STREQ(commandText(menu->items[2].value), "About");
    EXPECT_TRUE(drain().empty());
    menu->kill();
    // The title screen is modal again as soon as the menu is killed, without waiting for the kill
    // list.
    EXPECT_EQ(Gump::modalTop, t);

    TextButtonGump* options = t->buttons[TITLE_OPTIONS];
    press(t, options);
    menu = dynamic_cast<MenuGump*>(Gump::modalTop);
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(alive(t->serial));
    EXPECT_LT(menu->depth, Gump::frontmost(t)->depth) << "in front of the title screen";
    EXPECT_TRUE(menu->menuFlags & MF_CLOSE_ON_MISS);
    EXPECT_FLOAT_EQ(menu->x, options->x + options->width / 2);
    // This menu opens 40 pixels higher than the one for "Help", which starts level with its
    // button.
    EXPECT_FLOAT_EQ(menu->y, options->y - 40);
    EXPECT_TRUE(drain().empty());
}

// The tell of "BLANK" without a current fort opens the title screen; a
// message already up stays in front of it.
TEST_F(TitleScreenTest, BlankWithoutAFortOpensTheTitleScreenBehindAnOpenMessage)
{
    curFort[0] = 0;
    // The result is 0 because no page dialog was opened; the serial of the new screen is found in
    // titleScreenSerial. The word is taken in any letter case, as the second call with "BLANK"
    // shows.
    EXPECT_EQ(tell("Blank"), 0);
    ASSERT_NE(titleScreenSerial, 0);
    Gump* title = Gump::bySerial(titleScreenSerial);
    EXPECT_TRUE(alive(titleScreenSerial));
    EXPECT_EQ(Gump::modalTop, title);
    title->kill();
    Gump::flushKillList();
    // The serial goes back to 0 once the screen is gone, so a value other than 0 further down can
    // only mean a newly opened screen.
    EXPECT_EQ(titleScreenSerial, 0);

    messageBox("Failed to connect.");
    ASSERT_NE(messageBoxSerial, 0);
    Gump* message = Gump::bySerial(messageBoxSerial);
    EXPECT_EQ(tell("BLANK"), 0);
    title = Gump::bySerial(titleScreenSerial);
    ASSERT_NE(title, nullptr);
    // The title screen opens without taking the modal place from the message, and gets it only
    // when the message is killed.
    EXPECT_EQ(Gump::modalTop, message);
    EXPECT_LT(message->depth, Gump::frontmost(title)->depth);
    message->kill();
    EXPECT_EQ(Gump::modalTop, title);
}

// With "autoDemo" on, 45 seconds without activity start the demo; moving the
// mouse, an open dialog or an exclusive popup start the wait again; with the
// option off nothing ever starts.
TEST_F(TitleScreenTest, TheAutoDemoWaitsFortyFiveQuietSeconds)
{
    // Looks for the start command in the queue and returns its two texts joined by a comma, or an
    // empty string if it was not posted. Each call drains the queue, so a result covers only the
    // time since the last drain.
    auto demoStarted = [this]() {
        for (const InputEvent& e : drain())
            if (e.code == Cmd::StartDemo)
                return std::string(commandText(e.param1) ? commandText(e.param1) : "") + "," +
                       (commandText(e.param2) ? commandText(e.param2) : "");
        return std::string();
    };

    theConfiguration.set("autoDemo", "0");
    TitleScreenGump* t = openTitle();
    ASSERT_NE(t, nullptr);
    // More than twice the 45 seconds, so only the option can be what holds the demo back.
    advance(100);
    t->idle();
    EXPECT_TRUE(alive(t->serial));
    EXPECT_EQ(demoStarted(), "");
    t->kill();

    theConfiguration.set("autoDemo", "1");
    t = openTitle();
    t->idle();  // remembers the pointer
    advance(30);
    inputPass.pointerX = 140;
    t->idle();  // moved: the wait starts again
    // 74 seconds after opening but 44 after the pointer moved, one short of the limit.
    advance(44);
    t->idle();
    EXPECT_EQ(demoStarted(), "");

    // A dialog over it keeps the wait from running out.
    int dialog = tell("Info");
    ASSERT_NE(dialog, 0);
    // By now the pointer has been still for 54 seconds, so the demo would start at this idle call
    // if the dialog did not hold it back.
    advance(10);
    t->idle();
    Gump::bySerial(dialog)->kill();
    Gump::flushKillList();
    // Counted from the idle call made under the dialog, this is 44 seconds again, which shows that
    // the wait began anew there and was not merely paused.
    advance(44);
    t->idle();
    EXPECT_EQ(demoStarted(), "");
    EXPECT_TRUE(alive(t->serial));

    // The state-file command counts as activity and still reaches the chain.
    EXPECT_EQ(t->handleEvent(Cmd::DelStateFile, 0, 0), 0);
    advance(44);
    t->idle();
    EXPECT_EQ(demoStarted(), "");
    // The 45th second since the state-file command: the demo starts at exactly 45, not after it.
    advance(1);
    t->idle();
    EXPECT_EQ(demoStarted(), "DemoVormRages,DemoVormRages");
    EXPECT_FALSE(alive(t->serial));
}

// The lines and ">" buttons follow the protocols the machine has and the
// chosen game server.
TEST_F(TitleScreenTest, TheOptionsScreenShowsWhatTheProtocolsAllow)
{
    // The second field is the name shown on the server line. The list was emptied in SetUp, so
    // this entry gets index 0, the value that curServer uses below.
    addRootServer("10.1.2.3:7610;Harbour Root;4", 0);
    snprintf(curFort, sizeof curFort, "Keep");
    // Opening the screen corrects the settings to what the machine has. Without IP a chosen server
    // falls back to -1, the local search. The LAN protocol is forced to IP when there is no IPX
    // and to IPX when that is the only one; with both it keeps its value. The protocol line shows
    // only for the local search, and its button only if both protocols exist as well.
    struct Case {
        const char* hasIP;
        const char* hasIPX;
        const char* server;
        const char* lanBefore;
        std::string serverText;
        const char* serverAfter;
        bool serverButton, protocolLine, protocolButton;
        const char* lanAfter;
    } cases[] = {
        {"1", "0", "0", "0", "Server: Harbour Root", "0", true, false, false, "1"},
        {"1", "0", "-1", "0", "Server: Find Local Server", "-1", true, true, false, "1"},
        {"1", "1", "-1", "0", "Server: Find Local Server", "-1", true, true, true, "0"},
        {"0", "1", "0", "1", "Server: Find Local Server", "-1", false, true, false, "0"},
        {"0", "0", "0", "1", "Server: Find Local Server", "-1", false, true, false, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("IP ") + c.hasIP + " IPX " + c.hasIPX + " server " + c.server);
        // All four settings have to be in place before the screen opens, since it reads and
        // corrects them then.
        theConfiguration.set("hasIP", c.hasIP);
        theConfiguration.set("hasIPX", c.hasIPX);
        theConfiguration.set("curServer", c.server);
        theConfiguration.set("useIPAsLanProtocol", c.lanBefore);
        MultiplayerOptionsGump* m = openOptions();
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(Gump::modalTop, m);
        EXPECT_EQ(m->depth, -80);
        EXPECT_FLOAT_EQ(m->x, (640 - 250) / 2.0f);
        // This comes to 167.5, so the place is not rounded to a whole pixel.
        EXPECT_FLOAT_EQ(m->y, (480 - 145) / 2.0f);
        EXPECT_EQ(textOf(m->fortLine->runs), "Save Game: Keep");
        // Opening the screen stores the current fort here, and GoMultiplayer later takes this
        // setting as the fort to go on with.
        EXPECT_STREQ(configText("lastMultiplayerFort"), "Keep");
        EXPECT_EQ(textOf(m->nameLine->runs), "Player Name: Brannoc");
        EXPECT_EQ(textOf(m->serverLine->runs), c.serverText);
        EXPECT_STREQ(configText("curServer"), c.serverAfter);
        EXPECT_STREQ(configText("useIPAsLanProtocol"), c.lanAfter);
        EXPECT_EQ(textOf(m->protocolLine->runs),
                  std::string("Protocol: ") + (strcmp(c.lanAfter, "1") == 0 ? "TCP/IP" : "SPX/IPX"));
        EXPECT_EQ(m->serverButton->isShown(), c.serverButton);
        EXPECT_EQ(m->protocolLine->isShown(), c.protocolLine);
        EXPECT_EQ(m->protocolButton->isShown(), c.protocolButton);
        // Lines 3 pixels apart; each ">" 10 right of its line and 4 higher.
        EXPECT_FLOAT_EQ(m->fortLine->x, 10);
        EXPECT_FLOAT_EQ(m->fortLine->y, 30);
        EXPECT_FLOAT_EQ(m->nameLine->y, 30 + 17 + 3);
        // The protocol line is the fourth, so three steps of 20 below the first put it at 90.
        EXPECT_FLOAT_EQ(m->protocolLine->y, 30 + 3 * (17 + 3));
        EXPECT_FLOAT_EQ(m->serverButton->x, 10 + 200 + 10);
        EXPECT_FLOAT_EQ(m->serverButton->y, m->serverLine->y - 4);
        // Each line's text, descenders included, fits its 17 pixels.
        for (StyleLabelGump* line : {m->fortLine, m->nameLine, m->serverLine, m->protocolLine}) {
            int w = 0, h = 0;
            line->runs.measureRow(&w, &h);
            EXPECT_LE(h, 17) << textOf(line->runs);
            EXPECT_FLOAT_EQ(line->height, 17);
        }
        // "Connect!" and "Cancel" equally wide, 10 apart, centred, 10 above the bottom.
        EXPECT_FLOAT_EQ(m->connectButton->width, (float)fittedWidth("Connect!"));
        EXPECT_FLOAT_EQ(m->cancelButton->width, m->connectButton->width);
        // Two buttons of 60 with a gap of 10 take 130 of the 250 pixels, so "Connect!" stands at
        // 60 and "Cancel" at 130.
        EXPECT_FLOAT_EQ(m->connectButton->x, (250 - (2 * m->connectButton->width + 10)) / 2);
        EXPECT_FLOAT_EQ(m->cancelButton->x, m->connectButton->x + m->connectButton->width + 10);
        EXPECT_FLOAT_EQ(m->connectButton->y, 145 - 20 - 10);
        EXPECT_TRUE(drain().empty()) << "a named player is not asked for a name";
        m->kill();
        Gump::flushKillList();
    }
}

TEST_F(TitleScreenTest, TheOptionsScreenButtonsLeadOnAndItsTextsRefresh)
{
    // With both protocols and the local search chosen, the protocol button is shown and its menu
    // can be opened further down.
    theConfiguration.set("hasIP", "1");
    theConfiguration.set("hasIPX", "1");
    theConfiguration.set("curServer", "-1");
    theConfiguration.set("useIPAsLanProtocol", "1");
    addRootServer("10.1.2.3:7610;Harbour Root;4", 0);
    snprintf(curFort, sizeof curFort, "Keep");

    // "Unnamed" (any letter case) is asked for a name at once.
    snprintf(myName, sizeof myName, "uNnAmEd");
    MultiplayerOptionsGump* m = openOptions();
    ASSERT_NE(m, nullptr);
    std::vector<InputEvent> events = drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, Cmd::ChangeHandle);
    // The name is set back because the table at the end opens another screen, where an unnamed
    // player would add a ChangeHandle event to the one expected.
    snprintf(myName, sizeof myName, "Brannoc");

    press(m, m->nameButton);
    events = drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, Cmd::ChangeHandle);

    // A chosen server refreshes every line in place.
    float x = m->x, y = m->y;
    InputEvent setServer;
    setServer.code = Cmd::SetServer;
    // The index of the server added above; -1 would mean the local search.
    setServer.param2 = 0;
    EXPECT_EQ(dispatchCommand(setServer), CHAIN_HANDLED);
    EXPECT_STREQ(configText("curServer"), "0");
    EXPECT_EQ(textOf(m->serverLine->runs), "Server: Harbour Root");
    // A chosen server leaves no LAN protocol to pick, although the machine has both.
    EXPECT_FALSE(m->protocolButton->isShown());
    EXPECT_FLOAT_EQ(m->x, x);
    EXPECT_FLOAT_EQ(m->y, y);
    // A Config assignment is refreshed and passed on to the chain.
    theConfiguration.set("curServer", "-1");
    // The result 0 means not used up: the screen updates its texts but lets the others in the
    // chain see the command too.
    EXPECT_EQ(m->handleEvent(Cmd::Config, 0, 0), 0);
    EXPECT_EQ(textOf(m->serverLine->runs), "Server: Find Local Server");

    // The protocol menu: TCP/IP assigns, SPX/IPX only tells a page.
    press(m, m->protocolButton);
    auto* menu = dynamic_cast<MenuGump*>(Gump::modalTop);
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->menuFlags & MF_CLOSE_ON_MISS);
    ASSERT_EQ(menu->numItems, 2);
    EXPECT_EQ(menu->items[0].command, Cmd::Config);
    // The menu carries the whole assignment as text, and the entry is checked because the setting
    // is already 1.
    EXPECT_STREQ(commandText(menu->items[0].value), "useIPAsLanProtocol=1");
    EXPECT_TRUE(menu->items[0].flags & MF_CHECKED);
    EXPECT_EQ(menu->items[1].command, Cmd::Tell);
    EXPECT_STREQ(commandText(menu->items[1].value), "IPXSucks");
    EXPECT_FALSE(menu->items[1].flags & MF_CHECKED);
    menu->kill();

    // The server menu: the local search and every known server.
    press(m, m->serverButton);
    menu = dynamic_cast<MenuGump*>(Gump::modalTop);
    ASSERT_NE(menu, nullptr);
    // One entry to add a server, one for the local search with the value -1, and one for the
    // single known server with its index 0.
    ASSERT_EQ(menu->numItems, 3);
    EXPECT_EQ(menu->items[0].command, Cmd::AddServer);
    EXPECT_EQ(menu->items[1].command, Cmd::SetServer);
    EXPECT_EQ(menu->items[1].value, -1);
    EXPECT_TRUE(menu->items[1].flags & MF_CHECKED);
    EXPECT_EQ(menu->items[2].command, Cmd::SetServer);
    EXPECT_EQ(menu->items[2].value, 0);
    menu->kill();

    press(m, m->fortButton);
    EXPECT_STREQ(lastPageName(), "LoadMultiplayer");
    Gump::bySerial(lastDialogSerial)->kill();
    Gump::flushKillList();

    struct Case {
        // A pointer to a member lets the table name a button before its screen exists. That is
        // needed because each press closes the screen, so the second row works on a new one.
        TextButtonGump* MultiplayerOptionsGump::*button;
        uint32_t command;
        intptr_t param1;
        const char* text;  // the second parameter's text, or null for 1
    } cases[] = {
        {&MultiplayerOptionsGump::connectButton, Cmd::GoMultiplayer, 0, nullptr},
        {&MultiplayerOptionsGump::cancelButton, Cmd::Tell, 0, "BLANK"},
    };
    for (const Case& c : cases) {
        // The first row uses the screen that is still open from above; m is then cleared, so the
        // next row opens its own.
        MultiplayerOptionsGump* screen = m ? m : openOptions();
        m = nullptr;
        ASSERT_NE(screen, nullptr);
        int serial = screen->serial;
        press(screen, screen->*c.button);
        EXPECT_FALSE(alive(serial));
        events = drain();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].code, c.command);
        EXPECT_EQ(events[0].param1, c.param1);
        if (c.text)
            EXPECT_STREQ(commandText(events[0].param2), c.text);
        else
            EXPECT_EQ(events[0].param2, 1);
        // "Connect!" sends 1 here, whereas the title screen's button sends 0. The next test shows
        // the difference: 0 goes on with the last online fort, 1 leaves the pending name empty.
        Gump::flushKillList();
    }
}

// The commands that lead from the title screen: the multiplayer entry (with
// the fort last taken online), the editor (with the fort last edited) and a
// machine without any network protocol.
TEST_F(TitleScreenTest, TheMenuCommandsRequestTheirStatesWithTheLastForts)
{
    theConfiguration.set("lastMultiplayerFort", "Online");
    theConfiguration.set("lastEditFort", "Workshop");
    // A state of 0 means that none was requested. The row without a protocol therefore expects
    // only its page, while the editor's row expects both a state and a page.
    struct Case {
        uint32_t command;
        intptr_t param2;
        const char* hasIP;
        int state;
        const char* pending;
        const char* page;
    } cases[] = {
        {Cmd::GoMultiplayer, 0, "1", S_FORT_META_INIT, "Online", nullptr},
        {Cmd::GoMultiplayer, 1, "1", S_META_INIT, "", nullptr},
        {Cmd::GoMultiplayer, 0, "0", 0, "", "NoProtocol"},
        {Cmd::AskEditFort, 0, "1", S_FORT_INIT, "Workshop", "LoadEditable"},
    };
    for (const Case& c : cases) {
        // Only the low 16 bits of the command are printed, to keep the label of a failing case
        // short; the dispatch uses the full code.
        SCOPED_TRACE(std::to_string(c.command & 0xFFFF) + " " + std::to_string(c.param2) + " IP " + c.hasIP);
        theConfiguration.set("hasIP", c.hasIP);
        // IPX is off in every row, so hasIP alone decides whether the machine has a protocol.
        theConfiguration.set("hasIPX", "0");
        // The requested state and the pending name outlast a command. Without this reset, the row
        // that expects 0 and an empty name would find what an earlier row left.
        requestState(0);
        pendingName[0] = 0;
        InputEvent e;
        e.code = c.command;
        e.param2 = c.param2;
        EXPECT_EQ(dispatchCommand(e), CHAIN_HANDLED);
        EXPECT_EQ(requestedState(), c.state);
        EXPECT_STREQ(pendingName, c.pending);
        if (c.page) {
            EXPECT_STREQ(lastPageName(), c.page);
            // The page's dialog is closed here so that it is not still open when the next command
            // is dispatched.
            Gump::bySerial(lastDialogSerial)->kill();
            Gump::flushKillList();
        }
    }
}

}  // namespace
