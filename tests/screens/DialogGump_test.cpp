#include <cstring>

#include "tests/screens/pageFixture.h"

namespace {

class DialogTest : public PageTest {};

// Every glyph is 6 pixels wide and a line 14 high (the fixture's fonts):
// a caption of n letters makes a button 6n + 12 by 20.
constexpr int GLYPH = 6, LINE = 14;

}  // namespace

TEST_F(DialogTest, FixturePageGivesButtonOrderMenuTimeoutExitAndSize)
{
    int serial = tell("Order");
    DialogGump* d = dialogOf(serial);
    ASSERT_NE(d, nullptr);
    // Every $Button before any $ButtonInstant, whatever the text order.
    EXPECT_EQ(captions(d), (std::vector<std::string>{"Now", "Later"}));
    EXPECT_TRUE(d->buttons[1].button->buttonFlags & BMF_INSTANT);
    EXPECT_FALSE(d->buttons[0].button->buttonFlags & BMF_INSTANT);
    EXPECT_EQ(d->buttons[0].command, Cmd::Tell);
    EXPECT_STREQ(commandStringText(d->buttons[0].parameter), "Info");
    EXPECT_EQ(d->buttons[1].parameter, 2);
    EXPECT_EQ(d->exitCommand, Cmd::DoNothing);
    EXPECT_EQ(d->exitParameter, 9);
    EXPECT_EQ(d->timeoutCommand, Cmd::Tell);
    EXPECT_DOUBLE_EQ(d->timeout, FullTime::realTime() + 5);
    EXPECT_TRUE(d->flags & GF_IDLE);

    // The directives are cut out of the body.
    EXPECT_EQ(bodyText(d), "Choose. ");
    // The embedded menu sits in the dialog with its two entries.
    MenuGump* menu = nullptr;
    for (Gump* c = d->firstChild; c; c = c->next)
        if (c->kind == GK_MENU)
            menu = static_cast<MenuGump*>(c);
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->numItems, 2);
    EXPECT_STREQ(menu->items[0].text, "Alpha");
    EXPECT_STREQ(menu->items[1].text, "Beta");
    EXPECT_EQ(menu->items[1].value, 7);

    // Buttons: both as wide as "Later" (5 x 6 + 12 = 42); row 42 + 15 + 42.
    const int w = 5 * GLYPH + 12, row = 2 * w + 15;
    EXPECT_EQ((int)d->buttons[0].button->baseWidth, w);
    EXPECT_EQ((int)d->buttons[1].button->baseWidth, w);
    // Body "Choose. " at its natural width (one pixel more than its text).
    int bodyW = (int)d->body->baseWidth, bodyH = (int)d->body->baseHeight;
    EXPECT_LE(bodyW, row);
    int width = std::max(row + 40, (int)menu->width + 40);
    EXPECT_EQ((int)d->baseWidth, width);
    EXPECT_EQ((int)d->baseHeight, bodyH + 65 + (int)menu->height + 10);
    // The button row under the menu, centred; the body at the top, centred.
    EXPECT_EQ((int)d->buttons[0].button->y, bodyH + 30 + (int)menu->height + 10);
    EXPECT_EQ((int)d->buttons[0].button->x, (width - row) / 2);
    EXPECT_EQ((int)d->buttons[1].button->x, (width - row) / 2 + w + 15);
    EXPECT_EQ((int)d->body->y, 20);
    EXPECT_EQ((int)d->body->x, (width - bodyW) / 2);
    EXPECT_EQ((int)menu->y, bodyH + 30);
    // Centred in the play area (640 x 400 in the fixture), in front.
    EXPECT_EQ((int)d->x, (640 - width) / 2);
    EXPECT_EQ((int)d->y, (400 - (int)d->baseHeight) / 2);
    EXPECT_EQ(d->depth, zoDIALOGGUMP);
    EXPECT_EQ(Gump::modalTop, d);
}

TEST_F(DialogTest, DirectiveLinesParseAsWritten)
{
    struct Case {
        const char* line;
        const char* body;      // what is left of the text
        const char* caption;   // "" for no button
        intptr_t number;       // -1: the parameter is a text
        const char* text;      // the text of a text parameter
        bool traced;           // "ERROR: Command ... not found."
    } cases[] = {
        {"$Button=OK,DoNothing,12", "", "OK", 12, nullptr, false},
        {"$Button = Go on ,DoNothing,12abc", "", "Go on ", 12, nullptr, false},
        {"$Button=Spaced, DoNothing,1", "", "", 0, nullptr, true},  // names are taken as written
        {"$Button=Minus,DoNothing,-1", "", "Minus", -1, "-1", false},
        {"$Button=Page,Tell,x12", "", "Page", -1, "x12", false},
        {"$Button=Quoted,Tell,\"Info\"", "", "Quoted", -1, "\"Info\"", false},
        {"$Button=Case,donothing,3", "", "Case", 3, nullptr, false},
        {"$Button=Big,DoNothing,99999999999", "", "Big", 2147483647, nullptr, false},
        {"$Button=Bad,NoSuchCommand,1", "", "", 0, nullptr, true},
        {"before $Button=Mid,DoNothing,4 after\nnext", "before next", "Mid", 4, nullptr, false},
        {"$Button=Two,DoNothing,5$Key=a,b,c", "", "Two", 5, nullptr, false},
        {"$Button=Short,DoNothing", "$Button=Short,DoNothing", "", 0, nullptr, false},
        {"$Button OK DoNothing 1", "$Button OK DoNothing 1", "", 0, nullptr, false},
        {"$Unknown=a,b,c", "$Unknown=a,b,c", "", 0, nullptr, false},
        {"$Key=a,DoNothing,1", "", "", 0, nullptr, false},
        {"$ButtonInstant=Now,DoNothing,6", "", "Now", 6, nullptr, false},
        // The last directive of a page: the page's line end is no part of
        // the argument (a Close button telling BLANK must tell BLANK).
        {"$Button=Close,Tell,BLANK\n", "", "Close", -1, "BLANK", false},
        {"$Button=Seven,DoNothing,7\r\n", "", "Seven", 7, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        auto* d = new DialogGump(0, 0);
        std::string text = c.line;
        TraceCapture trace;
        bool made = d->parseDirectives(text.data());
        EXPECT_STREQ(text.c_str(), c.body);
        EXPECT_EQ(trace.text().find("ERROR: Command \"") != std::string::npos, c.traced);
        if (!*c.caption) {
            EXPECT_FALSE(made);
            EXPECT_EQ(d->buttonCount, 0);
        } else {
            EXPECT_TRUE(made);
            ASSERT_EQ(d->buttonCount, 1);
            EXPECT_STREQ(d->buttons[0].button->caption, c.caption);
            if (c.number >= 0) {
                EXPECT_EQ(d->buttons[0].parameter, c.number);
            } else {
                EXPECT_STREQ(commandStringText(d->buttons[0].parameter), c.text);
            }
        }
        d->kill();
    }
}

TEST_F(DialogTest, AtMostTwentyButtons)
{
    std::string page;
    for (int i = 0; i < 25; ++i)
        page += "$Button=B" + std::to_string(i) + ",DoNothing," + std::to_string(i) + " ";
    auto* d = new DialogGump(0, 0);
    d->parseDirectives(page.data());
    EXPECT_EQ(d->buttonCount, DIALOG_MAX_BUTTONS);
    EXPECT_STREQ(d->buttons[19].button->caption, "B19");
    d->kill();
}

TEST_F(DialogTest, TimeoutFiresOnRealTimeAndExitCommandAfterEveryClose)
{
    DialogGump* d = dialogOf(showDialog("Wait. $Timeout=5,Tell,Info $OnExit=x,DoNothing,9 $Button=Go,DoNothing,1", 0, 0));
    ASSERT_NE(d, nullptr);
    int serial = d->serial;
    // Game time stands still; the time-out runs on real time.
    FullTime::pause();
    advance(4.9);
    Gump::runIdleGumps();
    EXPECT_NE(dialogOf(serial), nullptr);
    EXPECT_TRUE(drain().empty());
    advance(0.2);
    Gump::runIdleGumps();
    EXPECT_EQ(dialogOf(serial), nullptr);
    Gump::flushKillList();
    auto events = drain();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].code, (Cmd::Tell & 0x100FFFF) | EVENT_COMMAND);
    EXPECT_STREQ(commandStringText(events[0].param1), "Info");
    EXPECT_EQ(events[0].param1, events[0].param2);
    EXPECT_EQ(events[1].code, Cmd::DoNothing);
    EXPECT_EQ(events[1].param1, 9);
    FullTime::unpause();

    // A button first: its command, then the exit command; no time-out later.
    d = dialogOf(showDialog("Wait. $Timeout=5,Tell,Info $OnExit=x,DoNothing,9 $Button=Go,DoNothing,1", 0, 0));
    pressButton(d, 0);
    Gump::flushKillList();
    advance(10);
    Gump::runIdleGumps();
    events = drain();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].param1, 1);
    EXPECT_EQ(events[1].param1, 9);

    // Enter takes the first button; a closed menu and a link close it too.
    d = dialogOf(showDialog("Wait. $OnExit=x,DoNothing,9 $Button=A,DoNothing,1 $Button=B,DoNothing,2", 0, 0));
    d->handleEvent(Cmd::EGReturn, 0, 0);
    Gump::flushKillList();
    events = drain();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].param1, 1);
    d = dialogOf(showDialog("Wait. $OnExit=x,DoNothing,9", 0, 0));
    d->handleEvent(Cmd::MenuJustClosed, 0, 0);
    Gump::flushKillList();
    events = drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].param1, 9);
}

TEST_F(DialogTest, LinksInTheBodyOpenCommandsAndUnknownOnesPostNothing)
{
    DialogGump* d = dialogOf(showDialog("Go <a href=\"cmd:#Tell;Info\">there</a> now", 0, 0));
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->linkTarget(1), "cmd:#Tell;Info");
    d->handleEvent(Cmd::STGTextLeftClicked, 0, 1);
    Gump::flushKillList();
    auto events = drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, Cmd::Tell);
    EXPECT_STREQ(commandStringText(events[0].param1), "Info");

    TraceCapture trace;
    runCommandString("#NoSuchThing;1>");
    EXPECT_TRUE(drain().empty());
    EXPECT_NE(trace.text().find("ERROR: Command \"NoSuchThing\" not found.\n"), std::string::npos);
}

TEST_F(DialogTest, CheckedItemsAreGreyedUnlessTheUserCheats)
{
    for (int cheat : {0, 1}) {
        userCheat = cheat;
        auto* d = new DialogGump(0, 0);
        std::string text = "$Checked=On,DoNothing,1,1,1 $Checked=Off,DoNothing,2,0,0";
        EXPECT_TRUE(d->parseDirectives(text.data()));
        MenuGump* m = currentMenu();
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(m->numItems, 2);
        EXPECT_TRUE(m->items[0].flags & MF_CHECKED);
        EXPECT_FALSE(m->items[1].flags & MF_CHECKED);
        EXPECT_EQ((m->items[1].flags & MF_DISABLED) != 0, cheat == 0);
        EXPECT_FALSE(m->items[0].flags & MF_DISABLED);
        d->push(0, 0, root, 0);  // places the menu
        d->kill();
    }
    userCheat = 0;
}

TEST_F(DialogTest, ShortTextKeepsItsWidthAndLongTextWidensWithinThePlayArea)
{
    // One short line and one button: width max(minimum, row + 40).
    DialogGump* d = dialogOf(showDialog("Hi $Button=OK,DoNothing,0", 300, 0));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ((int)d->baseWidth, 300);
    EXPECT_EQ((int)d->baseHeight, LINE + 1 + 65);
    d->kill();
    d = dialogOf(showDialog("Hi $Button=OK,DoNothing,0", 0, 0));
    EXPECT_EQ((int)d->baseWidth, 2 * GLYPH + 12 + 40);
    EXPECT_EQ((int)d->baseHeight, LINE + 1 + 65);
    d->kill();

    // A long line widens in 20-pixel steps until its height is at most half
    // its width, and never wider than the play area - 80.
    std::string words;
    for (int i = 0; i < 60; ++i)
        words += "word ";
    d = dialogOf(showDialog(words.c_str(), 0, 0));
    ASSERT_NE(d, nullptr);
    int bw = (int)d->body->baseWidth, bh = (int)d->body->baseHeight;
    EXPECT_LE(bw, 640 - 80);
    EXPECT_LE(4 * bh, 2 * bw);
    EXPECT_GT(bh, LINE);  // wrapped, not one line of 1800 pixels
    d->kill();
    std::string book;
    for (int i = 0; i < 1000; ++i)
        book += "word ";
    d = dialogOf(showDialog(book.c_str(), 0, 0));
    // Too tall for the screen: a scrolling body half as high as it is wide.
    EXPECT_LE((int)d->body->baseWidth, 600);
    EXPECT_EQ((int)d->body->baseHeight, (int)d->body->baseWidth / 2);
    EXPECT_EQ((int)d->baseWidth, (int)d->body->baseWidth + 40);
    EXPECT_TRUE(d->body->layoutFlags & STG_SCROLLABLE);
}

TEST_F(DialogTest, MoveDialogDocksTheTopModalGump)
{
    DialogGump* d = dialogOf(tell("Info"));
    ASSERT_NE(d, nullptr);
    dockModalGump("br");
    EXPECT_EQ((int)d->x, 640 - (int)d->width);
    EXPECT_EQ((int)d->y, 480 - (int)d->height);
    dockModalGump("t");
    EXPECT_EQ((int)d->x, 640 - (int)d->width);  // the unnamed axis stays
    EXPECT_EQ((int)d->y, 0);
}

TEST(CommandStrings, HandlesResolveWhileLiveAndNumbersNever)
{
    intptr_t h = keepCommandString("Tips");
    EXPECT_STREQ(commandStringText(h), "Tips");
    EXPECT_GE(h, COMMAND_STRING_HANDLE_BASE);
    // Numbers, whatever their size, are never read as texts.
    for (intptr_t n : {(intptr_t)0, (intptr_t)256, (intptr_t)1000, (intptr_t)INT32_MAX, (intptr_t)-1,
                       (intptr_t)reinterpret_cast<intptr_t>(&h)})
        EXPECT_EQ(commandStringText(n), nullptr) << n;
    // Valid for 79 further texts, gone at the 80th.
    for (int i = 0; i < COMMAND_STRING_SLOTS - 1; ++i)
        keepCommandString("other");
    EXPECT_STREQ(commandStringText(h), "Tips");
    keepCommandString("last");
    EXPECT_EQ(commandStringText(h), nullptr);
    EXPECT_EQ(commandParameter("42x"), 42);
    EXPECT_STREQ(commandStringText(commandParameter("-42")), "-42");
}

#include "shell/BaseFile.h"

TEST_F(DialogTest, FileMenusListTheMatchingFilesByName)
{
    setBasePath1(dir.path.c_str());
    setBasePath2(dir.path.c_str());
    dir.mkdirs("d/m");
    dir.write("d/m/zeta.txt", "title = \"Zeta Trail\"\r\n");
    dir.write("d/m/Beta.txt", "title = \"--\"\r\n");
    dir.write("d/m/alpha.txt", "title = \"Alpha Pass\"\r\n");
    dir.write("d/m/mid.txt", "other = 1\r\n");
    auto* d = new DialogGump(0, 0);
    std::string text = "Where to? $Menu=@d\\m\\*.txt,Tell,Go{cur.file}";
    EXPECT_TRUE(d->parseDirectives(text.data()));
    MenuGump* m = currentMenu();
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->numItems, 4);
    EXPECT_STREQ(m->items[0].text, "Alpha Pass");
    EXPECT_TRUE(m->items[1].flags & MF_SEPARATOR);
    EXPECT_STREQ(m->items[2].text, "mid");
    EXPECT_STREQ(m->items[3].text, "Zeta Trail");
    EXPECT_EQ(m->items[3].command, Cmd::Tell);
    EXPECT_STREQ(commandStringText(m->items[3].value), "Gozeta");
    char index[8];
    Configuration::find("zeta")->get("zeta.index", index, sizeof index);
    EXPECT_GE(atoi(index), 1);
    d->push(0, 0, root, 0);
    d->kill();
    for (const char* name : {"zeta", "alpha", "Beta", "mid"})
        delete Configuration::find(name);
    setBasePath1("");
    setBasePath2("");
}
