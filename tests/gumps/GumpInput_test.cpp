/*
 * Sends mouse, key and command events into the gump tree and checks which gumps see them and in
 * what order. Each RecordingGump appends "name handle" to a shared log, and its consume value
 * decides whether the search goes on to the next gump. The capture gump comes first, then the
 * modal gump on top, then the ordinary walk through the tree. Further tests cover the help popup,
 * cursor-over messages, mouse moves and bubbling up to the parents. The log is cleared between
 * steps where only the next step's entries matter.
 */
#include <cstring>

#include "gumps/MenuGump.h"
#include "screens/DialogGump.h"
#include "screens/commandTable.h"
#include "tests/gumps/gumpFixture.h"

TEST_F(GumpTest, TheCaptureGumpAloneSeesEvents)
{
    RecordingGump* other = pushed("other", 0, 0, 640, 480, GF_KEYS | GF_CLICKS);
    RecordingGump* button = pushed("button", 10, 10, 20, 20, GF_CLICKS);
    // A capture gump that declines an event still keeps it from the others: dispatch returns null
    // although the other gump accepts keys.
    button->consume = 0;
    button->captureMouse();
    other->captureMouse();  // held already
    EXPECT_EQ(Gump::mouseCapture, button);

    // A full key event has the character in the low part and the virtual key in the upper 16 bits:
    // 0x410061.
    const uint32_t keyA = 'a' | (0x41u << 16);
    EXPECT_EQ(Gump::dispatchEvent(keyA, 0, 0, 0), nullptr);
    EXPECT_EQ(lines(), (std::vector<std::string>{"button handle"}));
    EXPECT_EQ(Gump::mouseCapture, button);

    button->consume = 1;  // the release, far outside the button
    EXPECT_EQ(Gump::dispatchEvent(EVENT_LEFT_BUTTON | EVENT_RELEASE, 500, 400, 0), button);
    EXPECT_EQ(Gump::mouseCapture, nullptr);
    lines().clear();
    // With the capture gone, the same key reaches the gump that was passed over before.
    EXPECT_EQ(Gump::dispatchEvent(keyA, 0, 0, 0), other);
}

TEST_F(GumpTest, TheModalTopTakesEverythingAndShieldsTheRest)
{
    RecordingGump* outside = pushed("outside", 0, 0, 640, 480, GF_CLICKS | GF_KEYS);
    RecordingGump* dialog = pushed("dialog", 200, 200, 100, 100);
    RecordingGump* okButton = pushed("ok", 10, 10, 20, 20, GF_CLICKS, dialog);
    dialog->setModal(1);
    // The dialog has no GF_CLICKS and (5, 5) lies outside it, yet it receives the click, which
    // keeps it from the gump behind.
    EXPECT_EQ(Gump::dispatchEvent(EVENT_LEFT_BUTTON, 5, 5, 0), dialog);
    EXPECT_EQ(lines(), (std::vector<std::string>{"dialog handle"}));
    lines().clear();
    // The button covers 210 to 229 on the screen. Children of the modal gump are asked before the
    // gump itself.
    EXPECT_EQ(Gump::dispatchEvent(EVENT_LEFT_BUTTON, 215, 215, 0), okButton);
    dialog->setModal(0);
    EXPECT_EQ(Gump::dispatchEvent(EVENT_LEFT_BUTTON, 5, 5, 0), outside);
}

TEST_F(GumpTest, NewestSiblingFirstWhateverTheDepth)
{
    RecordingGump* older = pushed("older", 0, 0, 100, 100, GF_CLICKS);
    // A smaller depth is nearer the front. The order of events ignores it and goes by the order of
    // pushing.
    older->depth = -90;
    RecordingGump* newer = pushed("newer", 50, 50, 100, 100, GF_CLICKS);
    newer->consume = 0;
    EXPECT_EQ(Gump::dispatchEvent(EVENT_LEFT_BUTTON, 60, 60, 0), older);
    EXPECT_EQ(lines(), (std::vector<std::string>{"newer handle", "older handle"}));

    // Children before their parent; hidden ones only with includeHidden.
    RecordingGump* kid = pushed("kid", 0, 0, 10, 10, GF_CLICKS, older);
    // Hides the child only now. The walk skips it unless the last argument of dispatchEvent is 1.
    kid->flags &= ~GF_SHOWN;
    lines().clear();
    EXPECT_EQ(Gump::dispatchEvent(EVENT_LEFT_BUTTON, 5, 5, 0), older);
    EXPECT_EQ(Gump::dispatchEvent(EVENT_LEFT_BUTTON, 5, 5, 1), kid);
}

TEST_F(GumpTest, Acceptance)
{
    Gump* g = new Gump(0, 10, 10, GF_SHOWN);
    g->push(100, 100, root, 0);
    // GF_CLICKS takes button events inside the gump's rectangle. GF_KEYS takes keys and the middle
    // button wherever the pointer is. Commands need GF_COMMANDS and pass neither of the others.
    struct Case {
        uint32_t flags, event;
        int x, y, accepted;
    } cases[] = {
        {GF_CLICKS, EVENT_LEFT_BUTTON, 100, 100, 1},
        {GF_CLICKS, EVENT_RIGHT_BUTTON | EVENT_RELEASE, 109, 109, 1},
        {GF_CLICKS, EVENT_LEFT_BUTTON, 110, 105, 0},  // right edge exclusive
        {GF_KEYS, EVENT_LEFT_BUTTON, 105, 105, 0},
        {GF_KEYS, 'x', 0, 0, 1},
        {GF_KEYS, EVENT_MIDDLE_BUTTON, 0, 0, 1},
        {GF_KEYS, Cmd::ButtonPress, 0, 0, 0},
        {GF_COMMANDS, Cmd::ButtonPress, 0, 0, 1},
        {GF_COMMANDS, 'x', 0, 0, 0},
        {GF_CLICKS | GF_KEYS, 'x' | EVENT_SHIFT, 0, 0, 1},
        {0, 'x', 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Replaces the three acceptance flags and leaves the rest, such as GF_SHOWN, as they are.
        g->flags = (g->flags & ~(GF_CLICKS | GF_KEYS | GF_COMMANDS)) | c.flags;
        EXPECT_EQ(g->acceptsEvent(c.event, c.x, c.y), c.accepted) << std::hex << c.flags << " " << c.event;
    }
}

TEST_F(GumpTest, HelpPopupOnRightClick)
{
    // Static so that the playSound lambda can reach it without a capture. It outlives the test and
    // has to be cleared first.
    static std::vector<std::string> heard;
    heard.clear();
    // The help popup open under the root, as "title|item|topic|x,y|command",
    // and the sounds played after it.
    auto popup = [this] {
        std::vector<std::string> out;
        for (Gump* c = root->firstChild; c; c = c->next)
            if (c->kind == GK_MENU && !c->isDead()) {
                auto* m = static_cast<MenuGump*>(c);
                // The help popup is recognised by its two items, the title and the help line.
                // Other menus are passed over.
                if (m->numItems != 2)
                    continue;
                std::string title = m->items[0].text;
                if (title.rfind("~3", 0) == 0 && title.size() >= 4)
                    title = title.substr(2, title.size() - 4);  // the title's mark-up
                out.push_back(title + "|" + m->items[1].text + "|" + commandStringText(m->items[1].value) + "|" +
                              std::to_string((int)m->x) + "," + std::to_string((int)m->y) +
                              (m->items[1].command == Cmd::ForceHelp ? "|ForceHelp" : "|?"));
            }
        out.insert(out.end(), heard.begin(), heard.end());
        return out;
    };
    gumpServices.playSound = [](const char* name) { heard.push_back(name); };
    // The word is owned on the C heap, so the old one is freed and the new one comes from strdup.
    free(helpWord);
    helpWord = strdup("Help");

    Gump* plain = new Gump(0, 50, 50, GF_SHOWN | GF_CLICKS);
    plain->push(0, 0, root, 0);
    EXPECT_EQ(Gump::dispatchEvent(EVENT_RIGHT_BUTTON, 10, 10, 0), nullptr);  // no help name
    plain->setHelpName("Dock");
    EXPECT_EQ(Gump::dispatchEvent(EVENT_RIGHT_BUTTON | EVENT_RELEASE, 10, 10, 0), nullptr);
    EXPECT_EQ(Gump::dispatchEvent(EVENT_LEFT_BUTTON, 10, 10, 0), nullptr);
    EXPECT_TRUE(popup().empty());
    // The popup opens at the pointer, and its topic is the help name followed by "Help".
    EXPECT_EQ(Gump::dispatchEvent(EVENT_RIGHT_BUTTON, 10, 12, 0), plain);
    EXPECT_EQ(popup(), (std::vector<std::string>{"Dock|Help|DockHelp|10,12|ForceHelp", "opengump.wav"}));

    heard.clear();
    plain->setLookMessage("The dock");
    std::string longName(120, 'n');
    plain->setHelpName("");
    plain->setHelpName("%s", longName.c_str());
    // With both texts set, the look message becomes the title and the help name still forms the
    // topic.
    plain->handleEvent(EVENT_RIGHT_BUTTON, 0, 0);
    std::vector<std::string> shown = popup();
    ASSERT_EQ(shown.size(), 2u);
    // "The dock|" has nine characters, so searching from 9 skips the bar after the title and finds
    // the one after the item's text.
    std::string topic = shown[0].substr(shown[0].find('|', 9) + 1);
    topic = topic.substr(0, topic.find('|'));
    EXPECT_EQ(shown[0].substr(0, 9), "The dock|");
    // The name is cut to 75 characters so that "Help" still fits into the 79.
    EXPECT_EQ(topic.size(), 79u);
    EXPECT_EQ(topic.substr(75), "Help");
}

TEST_F(GumpTest, CursorOverGoesToTheUncoveredDialog)
{
    RecordingGump* covered = pushed("covered", 0, 0, 100, 100);
    RecordingGump* open = pushed("open", 200, 0, 100, 100);
    covered->setDialog(1);
    open->setDialog(1);
    Gump* popup = pushed("popup", 20, 20, 30, 30);
    // Puts the popup in front of the dialog, over 20 to 49 in both directions. (25, 25) is hidden
    // by it and (70, 70) is not.
    popup->depth = -60;

    EXPECT_EQ(Gump::sendCursorOver(Cmd::CursorOver, 25, 25), 0);
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(Gump::sendCursorOver(Cmd::CursorOver, 70, 70), 1);
    EXPECT_EQ(Gump::sendCursorOver(Cmd::CursorOver, 250, 50), 1);
    EXPECT_EQ(lines(), (std::vector<std::string>{"covered handle", "open handle"}));
    // A dialog child in front of the dialog takes the point away from it.
    lines().clear();
    // This child covers x 200 to 209 on the screen and is no dialog itself, so at (205, 5) nobody
    // gets the message.
    pushed("inside", 0, 0, 10, 10, 0, open);
    EXPECT_EQ(Gump::sendCursorOver(Cmd::CursorOver, 205, 5), 0);
    EXPECT_TRUE(lines().empty());
}

TEST_F(GumpTest, MouseMovesAndAutoClose)
{
    struct Mover : RecordingGump {
        Mover() : RecordingGump("mover", 10, 10, GF_MOUSE_MOVE) {}
        void mouseMove(uint32_t e, int mx, int my) override
        {
            gumpLog().lines.push_back("move " + std::to_string(mx));
            // The base method still has to run after the move has been logged.
            Gump::mouseMove(e, mx, my);
        }
    };
    Mover* m = new Mover;
    m->push(0, 0, root, 0);
    Gump* popup = make("popup", 50, 50);
    popup->push(100, 100, root, 0);
    // The popup lives while the pointer stays in this rectangle, which is larger than the popup
    // itself.
    popup->setTrackRect(90, 90, 160, 160);
    Gump::broadcastMouseMove(0, 120, 120);
    EXPECT_FALSE(popup->isDead());
    EXPECT_EQ(lines(), (std::vector<std::string>{"move 120"}));
    Gump::broadcastMouseMove(0, 160, 120);  // the far edge is outside
    EXPECT_TRUE(popup->isDead());
    m->flags &= ~GF_SHOWN;
    lines().clear();
    Gump::broadcastMouseMove(0, 1, 1);
    EXPECT_TRUE(lines().empty());
}

TEST_F(GumpTest, BubblingReachesTheOwner)
{
    RecordingGump* owner = pushed("owner", 0, 0, 100, 100);
    RecordingGump* middle = pushed("middle", 0, 0, 50, 50, 0, owner);
    middle->consume = 0;
    RecordingGump* button = pushed("button", 0, 0, 10, 10, 0, middle);
    // Bubbling starts at the parent, so the button does not appear in the log. It ends at the
    // first gump that returns 1, and the result is 0 when nobody does.
    EXPECT_EQ(button->bubbleEvent(Cmd::ButtonPress, button->serial, 1), 1);
    EXPECT_EQ(lines(), (std::vector<std::string>{"middle handle", "owner handle"}));
    owner->consume = 0;
    EXPECT_EQ(button->bubbleEvent(Cmd::ButtonPress, button->serial, 1), 0);
}
