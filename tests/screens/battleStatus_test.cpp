// The lobby's left column: the players of my area, the seats of my battle
// room with their ready boxes, the master's mark and start button, and the
// room's options and excluded units; what each control sends to the
// challenge server.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <strings.h>
#include <utility>
#include <vector>

#include "core/Player.h"
#include "core/PlayerRef.h"
#include "core/VeltType.h"
#include "gumps/ButtonGump.h"
#include "gumps/MenuGump.h"
#include "gumps/StyleText.h"
#include "net/battleOptions.h"
#include "net/challenge.h"
#include "net/state.h"
#include "screens/UserInput.h"
#include "screens/battleSlots.h"
#include "screens/battleStatus.h"
#include "screens/metaDisplay.h"
#include "core/Kernel.h"
#include "core/Squid.h"
#include "core/squid.h"
#include "screens/ubergump.h"
#include "display/Renderer.h"
#include "display/Screen.h"
#include "display/palette.h"
#include "gumps/markupItems.h"
#include "screens/menus.h"
#include "screens/commandTable.h"
#include "shell/ConfigInterface.h"
#include "tests/net/netFixture.h"

namespace {

// One line of a pane, cut down to what the tests compare: the joined text of its runs and the
// links a click on it could send.
struct Line {
    std::string text;
    std::vector<int> links;  // the link tags of its text runs, 0 and -1 left out
};

// The text of a pane line by line.
std::vector<Line> linesOf(const StyleTextGump* g)
{
    std::vector<Line> out;
    const LineBuffer* b = g->buff;
    // The line at index line_count is read too, since it may hold text that is not counted yet;
    // the second bound keeps the index inside the line array.
    for (int i = 0; i <= b->line_count && i < b->max_lines; ++i) {
        Line l;
        for (const MarkupItem* m = b->line[i].head; m; m = m->next) {
            if (m->isText())
                l.text += static_cast<const TextItem*>(m)->text;
            // Neighbouring items with the same tag give one entry, so a link split over several
            // runs still counts as one link. The same tag is noted again only after a different
            // one.
            if (m->linkTag > 0 && (l.links.empty() || l.links.back() != m->linkTag))
                l.links.push_back(m->linkTag);
        }
        // Counted lines are kept even when blank, so indexes match the pane's lines; the uncounted
        // last one is kept only if it has text. With line_count 2 and nothing in the third line,
        // the result has two entries.
        if (i < b->line_count || !l.text.empty())
            out.push_back(l);
    }
    return out;
}

// A command on its way through the gump tree, as the input pass sends it.
void dispatch(uint32_t event, intptr_t a, intptr_t b) { Gump::dispatchEvent(event, a, b, 0); }

// Both sides are masked, so bits of the event outside EVENT_CODE_MASK cannot make a match fail.
bool isCommand(uint32_t event, CommandId id) { return (event & EVENT_CODE_MASK) == (id & EVENT_CODE_MASK); }

// Each test starts in the lobby as player 7, subscriber 500, in area 3, with an empty battle
// status window. A test fills the tables in CS, calls refreshBattleStatusWindow(), and then reads
// the gumps for what is shown and sent() or flagWords() for what went to the challenge server.
class BattleStatusTest : public NetTest {
protected:
    // The type table is loaded once for the whole suite; the result is kept so that SetUp() can
    // stop each test if the load failed.
    static void SetUpTestSuite() { typesReady() = loadTypesFrom(QM_BUILD_DIR "/d", false); }
    static void TearDownTestSuite()
    {
        freeTypes();
        typesReady() = false;
    }
    // A static inside the function needs no definition outside the class, and the returned
    // reference lets the suite's set-up and tear-down assign to it.
    static bool& typesReady()
    {
        static bool ready = false;
        return ready;
    }
    void SetUp() override
    {
        NetTest::SetUp();
        ASSERT_TRUE(typesReady());
        // Gumps left from before go first, and initGumps() must run before the window is pushed,
        // because the push needs ROOT_PARENT.
        freeAllGumps();
        initGumps();
        // The challenge client is created once and shared by the tests; the reset that follows is
        // what gives each test empty player and battle tables.
        if (!CS)
            createChallengeClient();
        CS->reset();
        // mySubId is a global that outlives the test, so its value is kept here and put back in
        // TearDown().
        savedSubId = mySubId;
        mySubId = 500;
        inMetamapMode = 1;
        chalConnected = 1;
        myChalAreaKey = 3;
        configSetString("allowSinglePlayerBattle", "0");
        setMyPlayerId(7, 1);
        inputQueue.clear();
        // Whatever the client sends to CHALLENGE_SERVER_ID comes out at this end, where sent()
        // reads it.
        far = linkAt(CHALLENGE_SERVER_ID, 6141);
        // sent() returns only what a handler has recorded, so a test that expects a further zacket
        // type must have it registered here as well.
        for (int type : {31, 103})
            registerZacketHandler(type, 1, &NetTest::record);
        window = createBattleStatusWindow(170, 480);
        window->push(0, 0, ROOT_PARENT, PUSH_NO_ADJUST);
    }
    void TearDown() override
    {
        // The window goes while the lobby tables are still filled, and the check below relies on
        // its destruction having cleared theBattleStatusWindow.
        freeAllGumps();
        EXPECT_EQ(theBattleStatusWindow, nullptr) << "the window forgets itself as it goes";
        inputQueue.clear();
        CS->reset();
        setMyPlayerId(0, 1);
        mySubId = savedSubId;
        inMetamapMode = chalConnected = myChalAreaKey = 0;
        configSetString("allowSinglePlayerBattle", "0");
        NetTest::TearDown();
    }
    // Joins two transceivers in memory, installs the near one as the client's link under the id
    // and returns the other, which plays the server.
    Transceiver* linkAt(int id, int port)
    {
        Transceiver* near = nullptr;
        Transceiver* other = nullptr;
        zlocalPair(port, 4096, &near, &other, 20);
        disown(near);
        setTransceiver(id, near);
        return other;
    }
    // The zackets the challenge server's end read since the last call.
    std::vector<std::vector<uint8_t>> sent()
    {
        // Zackets may still be waiting in the client's transceivers; without the flush they would
        // be missing here and turn up in a later call.
        flushTransceivers();
        // The old records are dropped before reading, so each call reports only new traffic. That
        // is how a test can check that an action sent nothing.
        received().clear();
        // The pointer serves only to end the loop, at null or at a zacket of length 0; the
        // contents are taken from received() below.
        while (const uint8_t* z = far->receive())
            if (Zacket::length(z) == 0)
                break;
        std::vector<std::vector<uint8_t>> out;
        for (const Received& r : received())
            out.push_back(r.bytes);
        return out;
    }
    // Fills a lobby record without touching its battle and slot, which room() or the test sets.
    // CPF_VALID is added whatever flags are passed. Rank counts from 0 but is shown from 1: rank 2
    // with level 5 reads "3.5".
    ChalPlayer& lobbyPlayer(int pId, uint32_t subId, const char* name, int rank = 0, int level = 0,
                            uint32_t flags = CPF_VALID)
    {
        ChalPlayer& c = CS->chalPlayer[pId];
        c.id = (uint32_t)pId;
        c.subId = subId;
        snprintf(c.name, sizeof c.name, "%s", name);
        c.flags = flags | CPF_VALID;
        c.coreData.rank = (uint8_t)rank;
        c.coreData.altarLevel = (uint8_t)level;
        return c;
    }
    // Room bId with the players in its seats (0 empty), the first master.
    ChalBattle& room(int bId, std::vector<int> seated)
    {
        ChalBattle& b = CS->chalBattle[bId];
        // The whole record is wiped first, so a seat filled by hand has to be set after this call,
        // not before it.
        b = ChalBattle{};
        b.flags = 1;
        b.id = (uint32_t)bId;
        setDefaultBattleOptions(b.options);
        b.optionLen = BATTLE_OPTIONS_SIZE;
        for (size_t s = 0; s < seated.size(); ++s) {
            b.playerIds[s] = (uint32_t)seated[s];
            // A seating is stored twice, in the room's playerIds and in the player's battle and
            // slot, and both must agree. A 0 is an empty seat and must not write to player record
            // 0.
            if (seated[s]) {
                CS->chalPlayer[seated[s]].battle = (uint32_t)bId;
                CS->chalPlayer[seated[s]].slot = (uint32_t)s;
            }
        }
        return b;
    }
    BattleSlotGump* seatOf(int pId)
    {
        // Only shown seats count, as a hidden one may still carry the id of a player it showed
        // earlier. The result is null when the player has no visible seat.
        for (BattleSlotGump* g : window->seats)
            if (g->isShown() && g->pId == pId)
                return g;
        return nullptr;
    }
    std::vector<uint32_t> flagWords()
    {
        // Picks the flag words out of the type 31 zackets, each read from byte 8. It goes through
        // sent(), so it uses up everything recorded so far, the other types included.
        std::vector<uint32_t> out;
        for (const auto& z : sent())
            if (z[0] == 31 || (z.size() == 12 && Zacket::type(z.data()) == 31))
                out.push_back(get32(&z[8]));
        return out;
    }
    // The menu the last action opened (the newest menu under the root).
    MenuGump* openMenu()
    {
        // Killed menus can stay in the tree until the kill list is flushed, so dead ones are
        // passed over; otherwise a closed menu would look like a newly opened one.
        for (Gump* g = ROOT_PARENT->firstChild; g; g = g->next)
            if (g->kind == GK_MENU && !g->isDead())
                return static_cast<MenuGump*>(g);
        return nullptr;
    }

    // Belongs to the gump tree once pushed; freeAllGumps() destroys it, so the pointer is stale
    // after that call.
    BattleStatusWindow* window = nullptr;
    Transceiver* far = nullptr;
    uint32_t savedSubId = 0;
};

}  // namespace

// The players are entered out of order, with equal ranks at different levels, so both keys are
// tested: rank first, then level. Rook at 1.9 comes before Wren at 2.1.
TEST_F(BattleStatusTest, ThePlayerListRunsFromTheLowestRankToTheHighest)
{
    lobbyPlayer(3, 503, "Vigil", 2, 5);
    lobbyPlayer(5, 505, "Rook", 0, 9);
    lobbyPlayer(7, 500, "Me", 0, 4);
    lobbyPlayer(9, 509, "Wren", 1, 1);
    lobbyPlayer(12, 512, "Ash", 0, 4);
    refreshBattleStatusWindow();
    EXPECT_TRUE(window->isShown());
    EXPECT_TRUE(window->playerList->isShown());
    EXPECT_STREQ(window->helpName, "playerListView");
    EXPECT_STREQ(window->lookMessage, "Player List Window");
    std::vector<Line> header = linesOf(window->header);
    ASSERT_EQ(header.size(), 2u);
    EXPECT_EQ(header[1].text, "Players in Zone 3");

    std::vector<Line> rows = linesOf(window->playerList);
    std::vector<std::string> expected = {" 1.4 Me", " 1.4 Ash", " 1.9 Rook", " 2.1 Wren", " 3.5 Vigil"};
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        // Me and Ash are equal: either order is the rule's.
        if (i < 2)
            EXPECT_TRUE(rows[i].text == " 1.4 Me" || rows[i].text == " 1.4 Ash") << rows[i].text;
        else
            EXPECT_EQ(rows[i].text, expected[i]);
        ASSERT_EQ(rows[i].links.size(), 1u);
        // Link tags count from 1 because 0 means no link, while rowPlayer counts from 0, hence the
        // subtraction below.
        int row = rows[i].links[0];
        ASSERT_GE(row, 1);
        // Names here have no spaces, so the text from the last space on is the name: " 1.9 Rook"
        // gives " Rook", which must be the player that rowPlayer holds for the row.
        EXPECT_EQ(std::string(" ") + CS->chalPlayer[window->rowPlayer[row - 1]].name,
                  rows[i].text.substr(rows[i].text.rfind(' ')))
            << "a line's link is its row";
    }
    for (BattleSlotGump* g : window->seats)
        EXPECT_FALSE(g->isShown());
    EXPECT_FALSE(window->excludedUnits->isShown());
}

TEST_F(BattleStatusTest, SeatsShowTheMasterFirstAndLeavingSwitchesBackToTheList)
{
    lobbyPlayer(7, 500, "Me", 0, 2);
    lobbyPlayer(8, 501, "Bob", 1, 3, CPF_MASTER);
    // Bob, the master, sits in the last of these four seats. This tells a seat's index, which
    // stays 3, from its place on the screen, which moves to the top.
    room(2, {7, 0, 0, 8});
    refreshBattleStatusWindow();
    EXPECT_FALSE(window->playerList->isShown());
    EXPECT_STREQ(window->helpName, "battleStatusView");
    EXPECT_STREQ(window->lookMessage, "Battle Status Window");
    EXPECT_EQ(linesOf(window->header)[1].text, "Players in Battle (Zone 3)");
    BattleSlotGump* bob = seatOf(8);
    BattleSlotGump* me = seatOf(7);
    ASSERT_NE(bob, nullptr);
    ASSERT_NE(me, nullptr);
    EXPECT_EQ(bob, window->seats[3]);
    EXPECT_LT(bob->y, me->y) << "the master's seat comes first";
    EXPECT_TRUE(window->rules[1]->isShown());
    EXPECT_TRUE(bob->masterLabel->isShown()) << "a guest sees who the master is";
    EXPECT_FALSE(me->masterLabel->isShown());
    EXPECT_FALSE(bob->startButton->isShown());
    EXPECT_FALSE(bob->nameIsLink) << "a guest's seats show no link";
    EXPECT_EQ(bob->info->layoutFlags & STG_RIGHT_LINKS, 0);
    // Rank 1 is shown as 2, followed by level 3.
    EXPECT_EQ(linesOf(bob->info)[0].text, "2.3 Bob");
    EXPECT_TRUE(me->readyBox->isShown());
    EXPECT_EQ(me->readyBox->buttonFlags & BMF_DISABLED, 0) << "my own ready box";
    EXPECT_NE(bob->readyBox->buttonFlags & BMF_DISABLED, 0) << "not another's";
    int shownSeats = 0;
    for (BattleSlotGump* g : window->seats)
        shownSeats += g->isShown();
    EXPECT_EQ(shownSeats, 2);
    EXPECT_TRUE(window->excludedUnits->isShown());
    EXPECT_EQ(window->excludedUnits->bId, 2);
    EXPECT_EQ(window->excludedUnits->editable, 0);
    EXPECT_TRUE(window->excludedUnits->title->isVisible()) << "its title \"Excluded Units:\"";

    // My ready box sends my flag word with the ready bit.
    me->readyBox->bubbleEvent(Cmd::ButtonPress, me->readyBox->serial, 1);
    // The box sends the complete flag word, with the flags already set, and not just the bit that
    // changed.
    EXPECT_EQ(flagWords(), std::vector<uint32_t>{CPF_VALID | CPF_READY});
    // Bob's box is not mine to press.
    me->handleEvent(Cmd::ButtonPress, bob->readyBox->serial, 1);
    // Bob's box is tried through my seat and through his own, as both handlers have to refuse it.
    bob->handleEvent(Cmd::ButtonPress, bob->readyBox->serial, 1);
    EXPECT_TRUE(flagWords().empty());

    // I leave the room: the next refresh lists the area again.
    CS->chalPlayer[7].battle = 0;
    CS->chalBattle[2].playerIds[0] = 0;
    refreshBattleStatusWindow();
    EXPECT_TRUE(window->playerList->isShown());
    // The list shows everyone in the area, so Bob is in it although he still sits in the room.
    EXPECT_EQ(linesOf(window->playerList).size(), 2u);
    EXPECT_FALSE(window->excludedUnits->isShown());
    EXPECT_EQ(seatOf(8), nullptr);
}

TEST_F(BattleStatusTest, TheMastersStartButtonWaitsForEveryoneAndSendsOnce)
{
    lobbyPlayer(7, 500, "Me", 0, 0, CPF_MASTER | CPF_READY | CPF_LINKED);
    room(1, {7});
    // The cases run in order on the same room. The last one must leave the start button shown,
    // because the presses after the loop use it.
    struct Case {
        const char* what;
        uint32_t guestFlags;  // 0: I sit alone
        const char* allowSingle;
        bool shown;
    } cases[] = {
        {"alone", 0, "0", false},
        {"alone, single-player battles allowed", 0, "1", true},
        {"a guest who is not ready", CPF_LINKED, "0", false},
        {"a guest ready but not linked", CPF_READY, "0", false},
        {"a guest ready and linked", CPF_READY | CPF_LINKED, "0", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        configSetString("allowSinglePlayerBattle", c.allowSingle);
        // The guest of the case before is removed from both the player table and the seat, so that
        // no flags carry over into this case.
        CS->chalPlayer[9] = ChalPlayer{};
        CS->chalBattle[1].playerIds[1] = 0;
        if (c.guestFlags) {
            lobbyPlayer(9, 509, "Guest", 0, 0, c.guestFlags);
            CS->chalPlayer[9].battle = 1;
            CS->chalPlayer[9].slot = 1;
            CS->chalBattle[1].playerIds[1] = 9;
        }
        refreshBattleStatusWindow();
        BattleSlotGump* mine = seatOf(7);
        ASSERT_NE(mine, nullptr);
        EXPECT_EQ(mine->startButton->isShown(), c.shown);
        EXPECT_FALSE(mine->masterLabel->isShown()) << "the master sees no mark of its own";
        EXPECT_EQ(window->excludedUnits->editable, 1);
        if (BattleSlotGump* guest = seatOf(9)) {
            // The link tag on a guest's name is the player's id, here 9, which the kick-off menu
            // later receives as its value.
            EXPECT_TRUE(guest->nameIsLink) << "the master may kick a guest";
            EXPECT_EQ(linesOf(guest->info)[0].links, std::vector<int>{9});
        }
    }
    BattleSlotGump* mine = seatOf(7);
    ASSERT_TRUE(mine->startButton->isShown());
    // Both presses come before any refresh, so it is the seat's startSent mark alone that holds
    // back the second request.
    mine->startButton->bubbleEvent(Cmd::ButtonPress, mine->startButton->serial, 1);
    mine->startButton->bubbleEvent(Cmd::ButtonPress, mine->startButton->serial, 1);
    EXPECT_EQ(flagWords(), std::vector<uint32_t>{18}) << "one start request for two presses";
    // A refresh with the same player keeps the request; another resets it.
    refreshBattleStatusWindow();
    EXPECT_EQ(seatOf(7)->startSent, 1);
    // Binding the seat to player 12 makes it another player's. It can then no longer be found with
    // seatOf(7), so the next check reaches it by its index.
    seatOf(7)->bind(12);
    EXPECT_EQ(window->seats[0]->startSent, 0);
}

// The screen makes the window as wide as itself and the edge bar then
// narrows it to the lobby's left column: the seats, the start button and
// the excluded units stay inside it.
TEST_F(BattleStatusTest, TheSeatsFollowTheWindowIntoTheLeftColumn)
{
    // The fixture's window was created at the narrow width already, so it is replaced by one
    // created 640 wide and then narrowed to 170. Parts placed once for the first width would stick
    // out on the right.
    freeAllGumps();
    initGumps();
    window = createBattleStatusWindow(640, 480);
    window->push(0, 0, ROOT_PARENT, PUSH_NO_ADJUST);
    window->setSize(170, 480);
    lobbyPlayer(7, 500, "Me", 0, 0, CPF_MASTER | CPF_READY | CPF_LINKED);
    lobbyPlayer(9, 509, "Guest", 0, 0, CPF_READY | CPF_LINKED);
    CS->chalPlayer[9].battle = 1;
    CS->chalPlayer[9].slot = 1;
    room(1, {7});
    // Set after room(), which wipes the seats.
    CS->chalBattle[1].playerIds[1] = 9;
    refreshBattleStatusWindow();
    BattleSlotGump* mine = seatOf(7);
    ASSERT_NE(mine, nullptr);
    ASSERT_TRUE(mine->startButton->isShown());
    // Each part of a seat is drawn over the window's frame.
    for (BattleSlotGump* seat : {mine, seatOf(9)})
        for (Gump* part : std::initializer_list<Gump*>{seat->readyBox, seat->info})
            EXPECT_LT(part->depth, window->frame->depth) << part->serial;
    GumpRect column = window->screenRect();
    // Makes sure the window itself was narrowed, or the bounds checked below would prove nothing.
    EXPECT_EQ(column.x2 - column.x1, 170);
    for (Gump* g : std::initializer_list<Gump*>{mine, seatOf(9), mine->startButton, mine->info, seatOf(9)->info,
                                                 window->excludedUnits}) {
        GumpRect r = g->screenRect();
        EXPECT_GE(r.x1, column.x1) << g->serial;
        EXPECT_LE(r.x2, column.x2) << g->serial;
    }
}

// Each seated name is drawn in a tone of its seat's colour light enough to
// read on the window's grey panel (about 110 of 255 in brightness): the
// lighter tones of the eight seats are all 150 or brighter.
TEST_F(BattleStatusTest, SeatedNamesAreLightEnoughToReadOnTheGreyPanel)
{
    // The text items hold palette indexes, so the game's own palette must be loaded before a
    // brightness can be worked out from them.
    loadPalette(QM_BUILD_DIR "/d/game.col", 0);
    lobbyPlayer(7, 500, "Me", 0, 0, CPF_MASTER);
    std::vector<int> seated{7};
    // Ids 20 to 26 are seven guests, which with me fill all eight seats, so every seat colour is
    // tested.
    for (int id = 20; id < 27; ++id) {
        lobbyPlayer(id, 600 + id, ("Guest" + std::to_string(id)).c_str());
        seated.push_back(id);
    }
    room(1, seated);
    refreshBattleStatusWindow();
    for (int seat = 0; seat < 8; ++seat) {
        BattleSlotGump* g = seatOf(seated[seat]);
        ASSERT_NE(g, nullptr) << seat;
        const char* name = CS->chalPlayer[seated[seat]].name;
        int found = 0;
        for (int i = 0; i < g->info->buff->line_count + 1 && i < g->info->buff->max_lines; ++i)
            for (const MarkupItem* m = g->info->buff->line[i].head; m; m = m->next) {
                if (!m->isText())
                    continue;
                const auto* t = static_cast<const TextItem*>(m);
                if (std::string(t->text).find(name) == std::string::npos)
                    continue;
                ++found;
                // The cast keeps the index between 0 and 255 even if the colour is stored as a
                // signed value.
                const RgbQuad& c = currentPalette[(uint8_t)t->context.colour];
                // The usual luma weights, which add up to 1, so the result lies between 0 and 255
                // and can be compared with the panel's 110.
                double brightness = 0.299 * c.rgbRed + 0.587 * c.rgbGreen + 0.114 * c.rgbBlue;
                EXPECT_GE(brightness, 140.0) << "seat " << seat << " " << name;
            }
        // Without this count the test would pass when a name was not drawn at all, since the
        // brightness check would never run.
        EXPECT_EQ(found, 1) << seat;
    }
}

TEST_F(BattleStatusTest, OnlyTheMasterOpensTheKickOffMenuAndNotOnItsOwnSeat)
{
    lobbyPlayer(7, 500, "Me", 0, 0, CPF_MASTER);
    lobbyPlayer(8, 501, "B~rob", 0, 0);
    room(1, {7, 8});
    refreshBattleStatusWindow();
    BattleSlotGump* mine = seatOf(7);
    BattleSlotGump* bob = seatOf(8);
    ASSERT_NE(bob, nullptr);
    EXPECT_FALSE(mine->nameIsLink);
    // The event is handed straight to the seat, so the seat's handler has to refuse it by itself
    // and cannot rely on the missing link.
    mine->handleEvent(Cmd::STGTextRightClicked, mine->info->serial, 7);
    EXPECT_EQ(openMenu(), nullptr) << "no kick-off menu on my own seat";
    bob->handleEvent(Cmd::STGTextRightClicked, bob->info->serial, 8);
    MenuGump* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->numItems, 3);
    // The name is typed with one tilde and the menu's text must hold two, the doubled form that
    // shows as a single one.
    EXPECT_NE(std::string(menu->items[0].text).find("Kickoff \"B~~rob\"?"), std::string::npos)
        << menu->items[0].text << ": the name shows as typed";
    EXPECT_EQ(menu->items[1].command, Cmd::KickoffPlayer);
    EXPECT_EQ(menu->items[1].value, 8);
    EXPECT_EQ(menu->items[2].command, Cmd::KickoffPlayer);
    // "No" carries the same command with player 0, which is how the receiver tells it from a real
    // kick-off.
    EXPECT_EQ(menu->items[2].value, 0);
    menu->kill();

    // A guest's view of the same room: no link, no menu.
    CS->chalPlayer[7].flags &= ~CPF_MASTER;
    // The master's mark moves to Bob in the same room, so only the change of role can explain why
    // the menu no longer opens.
    CS->chalPlayer[8].flags |= CPF_MASTER;
    refreshBattleStatusWindow();
    bob = seatOf(8);
    bob->handleEvent(Cmd::STGTextRightClicked, bob->info->serial, 8);
    EXPECT_EQ(openMenu(), nullptr);
}

TEST_F(BattleStatusTest, TheMasterEditsOptionsAndExclusionsThroughTheServer)
{
    lobbyPlayer(7, 500, "Me", 0, 0, CPF_MASTER);
    // A reference into CS, so the checks below see each change the window makes to the room's
    // options.
    ChalBattle& b = room(1, {7});
    refreshBattleStatusWindow();
    ExcludedUnitsGump* ex = window->excludedUnits;
    ASSERT_EQ(ex->editable, 1);
    std::vector<Line> options = linesOf(ex->options);
    ASSERT_EQ(options.size(), 6u) << "every row but Knowledge";
    for (const Line& l : options) {
        ASSERT_EQ(l.links.size(), 1u);
        // An option line's tag is its row plus 1, as 0 would mean no link; the next line subtracts
        // the 1 again.
        EXPECT_NE(l.links[0], BO_KNOWLEDGE + 1);
        std::string value = std::string(": ") + battleOptionText(b.options, l.links[0] - 1);
        // Only the end of the line is compared. Taking the smaller length keeps the start from
        // going below zero: a text of 3 characters against a value of 5 starts at 0 and simply
        // fails the check.
        EXPECT_EQ(l.text.substr(l.text.size() - std::min(l.text.size(), value.size())), value) << l.text;
    }
    std::vector<Line> list = linesOf(ex->list);
    ASSERT_EQ(list.size(), 8u);
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].text, std::to_string(i + 1) + ") None");
        // Tag 1000 marks an empty place; a filled one carries its type number instead, as checked
        // after the pick.
        EXPECT_EQ(list[i].links, std::vector<int>{1000});
    }

    // An option line cycles its row and the room's 16 bytes go out.
    uint8_t before = b.options[BO_UNIT_RATE];
    ex->handleEvent(Cmd::STGTextLeftClicked, ex->options->serial, BO_UNIT_RATE + 1);
    // The expected bytes are worked out on a separate copy, so the whole record is compared and a
    // change to any other option would show.
    uint8_t expected[BATTLE_OPTIONS_SIZE] = {};
    setDefaultBattleOptions(expected);
    cycleBattleOption(expected, BO_UNIT_RATE);
    EXPECT_NE(b.options[BO_UNIT_RATE], before);
    auto got = sent();
    ASSERT_EQ(got.size(), 1u);
    // Seven bytes come before the options, and the byte at offset 4 among them is the room's id, 1
    // here.
    ASSERT_EQ(got[0].size(), 7u + BATTLE_OPTIONS_SIZE);
    EXPECT_EQ(got[0][4], 1);
    EXPECT_EQ(memcmp(&got[0][7], expected, BATTLE_OPTIONS_SIZE), 0);

    // Every "None" line opens the picker; a pick excludes the type.
    ex->handleEvent(Cmd::STGTextLeftClicked, ex->list->serial, 1000);
    ExcludePickerGump* picker = nullptr;
    for (Gump* g = ROOT_PARENT->firstChild; g; g = g->next)
        if ((picker = dynamic_cast<ExcludePickerGump*>(g)))
            break;
    ASSERT_NE(picker, nullptr);
    EXPECT_FLOAT_EQ(picker->height, 300);
    std::vector<Line> offered = linesOf(picker->list);
    ASSERT_FALSE(offered.empty());
    int type = offered[0].links.at(0);
    picker->handleEvent(Cmd::STGTextLeftClicked, picker->list->serial, type);
    EXPECT_TRUE(picker->isDead()) << "the picker closes";
    // The picker does not change the room itself. It posts a command to the input queue, and the
    // test takes the command out and sends it through the gump tree, as the input pass would.
    InputEvent posted = nextInputEvent(0);
    ASSERT_TRUE(isCommand(posted.code, Cmd::ExcludeTypeFromBattle));
    EXPECT_EQ(posted.param2, type);
    dispatch(posted.code, posted.param1, posted.param2);
    EXPECT_TRUE(isUnitExcluded(b.options, type));
    got = sent();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0][7 + BO_EXCLUDED_COUNT], 1);
    EXPECT_EQ(got[0][7 + BO_EXCLUDED_FIRST], type);
    list = linesOf(ex->list);
    EXPECT_EQ(list[0].links, std::vector<int>{type});
    EXPECT_EQ(list[0].text, std::string("1) ") + getType(type)->description);
    EXPECT_EQ(list[1].links, std::vector<int>{1000});

    // An excluded line asks first; "Yes" takes the exclusion back.
    ex->handleEvent(Cmd::STGTextLeftClicked, ex->list->serial, type);
    MenuGump* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->numItems, 3);
    EXPECT_EQ(menu->items[1].command, Cmd::UnExcludeTypeFromBattle);
    EXPECT_EQ(menu->items[1].value, type);
    EXPECT_EQ(menu->items[2].value, 0);
    menu->kill();
    dispatch(Cmd::UnExcludeTypeFromBattle, 0, 0);
    EXPECT_TRUE(isUnitExcluded(b.options, type)) << "\"No\" changes nothing";
    dispatch(Cmd::UnExcludeTypeFromBattle, 0, type);
    EXPECT_FALSE(isUnitExcluded(b.options, type));
    // One zacket for the two commands before: "Yes" sent it, so "No" sent nothing.
    EXPECT_EQ(sent().size(), 1u);

    // A guest can change nothing.
    CS->chalPlayer[7].flags &= ~CPF_MASTER;
    refreshBattleStatusWindow();
    EXPECT_EQ(ex->editable, 0);
    uint8_t kept[BATTLE_OPTIONS_SIZE];
    memcpy(kept, b.options, sizeof kept);
    // The click and the command reach the list by different ways, so both must be refused when the
    // list is not editable.
    ex->handleEvent(Cmd::STGTextLeftClicked, ex->options->serial, BO_UNIT_RATE + 1);
    dispatch(Cmd::ExcludeTypeFromBattle, 0, type);
    EXPECT_EQ(memcmp(kept, b.options, sizeof kept), 0);
    EXPECT_TRUE(sent().empty());
}

TEST_F(BattleStatusTest, ThePickerOffersFightingTypesThenFactoriesNoneExcluded)
{
    uint8_t record[BATTLE_OPTIONS_SIZE] = {};
    setDefaultBattleOptions(record);
    std::vector<int> all = excludeCandidates(record);
    ASSERT_GT(all.size(), 2u);
    // The size of the list stands for "no factory seen yet", which also lets the check after the
    // loop tell whether there was one.
    size_t firstFactory = all.size();
    for (size_t i = 0; i < all.size(); ++i) {
        const VeltType* t = getType(all[i]);
        bool factory = t->getGenus() & gFACTORY;
        if (factory && firstFactory == all.size())
            firstFactory = i;
        SCOPED_TRACE(t->description);
        EXPECT_NE(all[i], (int)TYPE_PRIEST);
        EXPECT_NE(all[i], (int)TYPE_SUN_WALKER);
        if (!factory) {
            EXPECT_LT(i, firstFactory) << "fighting types come before the factories";
            EXPECT_GE(all[i], 70);
            EXPECT_NE(t->getGroup(), NO_GROUP);
            EXPECT_NE(t->getGroup(), grBATTERY);
        }
        // Descriptions are sorted within each part only, so neighbours are compared when both are
        // factories or both are not. The first entry has no neighbour, and the test on i keeps
        // all[i - 1] from being read there.
        bool samePart = i > 0 && ((getType(all[i - 1])->getGenus() & gFACTORY) != 0) == factory;
        if (samePart) {
            EXPECT_LE(strcasecmp(getType(all[i - 1])->description, t->description), 0);
        }
    }
    EXPECT_LT(firstFactory, all.size()) << "the data set has factories";
    int gone = all[0];
    excludeType(record, gone);
    std::vector<int> rest = excludeCandidates(record);
    // Exactly one fewer: excluding a type removes that type alone from the offer.
    EXPECT_EQ(rest.size(), all.size() - 1);
    for (int t : rest)
        EXPECT_NE(t, gone);
}

TEST_F(BattleStatusTest, OutsideTheLobbyThePlayerListIsTheBattlesMenu)
{
    lobbyPlayer(7, 500, "Me");
    inMetamapMode = 0;
    refreshBattleStatusWindow();
    EXPECT_TRUE(linesOf(window->playerList).empty()) << "nothing is listed outside the lobby";
    // The battle has no player here: a player an earlier test left in the
    // table would bring its own submenu.
    std::vector<std::pair<Player*, int32_t>> heldSlots;
    for (int id = FIRST_REAL_PLAYER; id < END_REAL_PLAYERS; ++id)
        if (Player* p = getPlayer(id)) {
            // The subscriber ids are kept with their players and put back right after the menu has
            // been counted, as the player table is shared with other tests.
            heldSlots.emplace_back(p, p->subId);
            p->subId = INVALID_SUBSCRIBER_ID;
        }
    // Menus may be open already, so the test looks at the change in the count and not at the count
    // itself.
    int menusBefore = MenuGump::liveMenus;
    showPlayerList();
    EXPECT_EQ(MenuGump::liveMenus, menusBefore + 1) << "the battle's player list";
    for (auto& [p, subId] : heldSlots)
        p->subId = subId;
    inMetamapMode = 1;
    // The same call in the lobby refills the window's list, here with me as its one line, where in
    // a battle it opened a menu.
    showPlayerList();
    EXPECT_EQ(linesOf(window->playerList).size(), 1u);
}

TEST_F(BattleStatusTest, ARightClickOnAListRowOpensThatPlayersMenuAndEmptyRowsNothing)
{
    auto savedLobbyView = playerServices.lobbyPlayerAt;
    // The player menu looks lobby players up through this hook. It is shared by the whole program,
    // so the old value is put back at the end.
    playerServices.lobbyPlayerAt = lobbyPlayerAt;
    if (!players)
        createPlayers();
    lobbyPlayer(3, 503, "Vigil", 2, 5);
    lobbyPlayer(5, 505, "Rook", 0, 9);
    lobbyPlayer(7, 500, "Me", 0, 4);
    refreshBattleStatusWindow();
    // Rows count from 1 as in the links, so 0 means that Rook was not found.
    int rookRow = 0;
    for (int i = 0; i < BSW_ROWS; ++i)
        if (window->rowPlayer[i] == 5)
            rookRow = i + 1;
    ASSERT_GT(rookRow, 0);
    // The row's own link, as the list's right click sends it.
    StyleTextGump* list = window->playerList;
    EXPECT_EQ(list->bubbleEvent(Cmd::STGTextRightClicked, list->serial, rookRow), 1);
    MenuGump* menu = openMenu();
    ASSERT_NE(menu, nullptr) << "the player menu of Rook";
    ASSERT_NE(menu->titleGump, nullptr);
    EXPECT_EQ(menu->isVisible(), true);
    menu->kill();
    // The flush removes the killed menu from the tree before the cases below look for menus that
    // should not open.
    Gump::flushKillList();

    struct Case {
        const char* what;
        intptr_t row;
    } cases[] = {{"no row 0", 0}, {"past the rows", BSW_ROWS + 1}, {"a negative row", -3}};
    // Rows outside 1 to BSW_ROWS still return 1, meaning the click was handled, but they must not
    // be used as an index into rowPlayer.
    for (const Case& c : cases) {
        EXPECT_EQ(list->bubbleEvent(Cmd::STGTextRightClicked, list->serial, c.row), 1) << c.what;
        EXPECT_EQ(openMenu(), nullptr) << c.what;
        // A left click there centres on nothing and changes nothing.
        EXPECT_EQ(list->bubbleEvent(Cmd::STGTextLeftClicked, list->serial, c.row), 1) << c.what;
    }
    // Rook leaves before the list is rebuilt: the old row opens nothing.
    CS->chalPlayer[5] = ChalPlayer{};
    // No refresh has run, so the row still names player 5. The handler has to notice that the
    // record is now empty.
    list->bubbleEvent(Cmd::STGTextRightClicked, list->serial, rookRow);
    EXPECT_EQ(openMenu(), nullptr);
    playerServices.lobbyPlayerAt = savedLobbyView;
}

TEST_F(BattleStatusTest, ALeftClickOnAListRowCentresTheViewOnThatPlayersIsland)
{
    // The squid world is given its full size only if it has none yet; otherwise 0 is passed.
    initSquidWorld(numSquids > 0 ? 0 : NUM_SQUIDS);
    registerMetaSquidFactories();
    int savedWidth = drawWidth, savedHeight = drawHeight;
    PlayArea savedArea = playAreaRect;
    drawWidth = 640;
    drawHeight = 480;
    // The sizes and the play area are set before createRenderer(), so that the new renderer starts
    // with this test's 640 by 480 screen.
    playAreaRect = PlayArea{0, 0, 640, 400, 0, 0, 640, 400};
    delete theRenderer;
    theRenderer = nullptr;
    createRenderer();
    struct Arrival {
        int pId;
        const char* name;
        float x, y;
    } arrivals[] = {{5, "Rook", 60, 70}, {6, "Wren", 150, 40}};
    // The position is written before metaPlayerArrived(), which makes the player's island from the
    // lobby record. The two islands lie far apart, so a view centred on one cannot pass for the
    // other.
    for (const Arrival& a : arrivals) {
        ChalPlayer& p = lobbyPlayer(a.pId, (uint32_t)(500 + a.pId), a.name);
        p.x = a.x;
        p.y = a.y;
        metaPlayerArrived(a.pId, false, false);
        EXPECT_NE(chalPlayerSquid(a.pId), 0) << a.name;
    }
    refreshBattleStatusWindow();
    for (const Arrival& a : arrivals) {
        SCOPED_TRACE(a.name);
        int row = 0;
        for (int i = 0; i < BSW_ROWS; ++i)
            if (window->rowPlayer[i] == a.pId)
                row = i + 1;
        ASSERT_GT(row, 0);
        int sid = chalPlayerSquid(a.pId);
        ASSERT_NE(sid, 0);
        EXPECT_EQ(window->playerList->bubbleEvent(Cmd::STGTextLeftClicked, window->playerList->serial, row), 1);
        // The view scrolls so that the island's corner comes to the middle
        // of the screen (16 by 11 pixels a cell).
        BoardCoord corner = mainSquidAt(sid)->getTopLeft();
        // The scroll target is checked because the view may still be moving towards it. A corner
        // at x 60 lies at pixel 960, so with a screenW of 640 the target would be 640. One pixel
        // is allowed for rounding.
        EXPECT_NEAR(theRenderer->targetScrollX + theRenderer->screenW / 2, corner.x * 16, 1.0);
        EXPECT_NEAR(theRenderer->targetScrollY + theRenderer->screenH / 2, corner.y * 11, 1.0);
    }
    // The islands go before the rest of the kernel's objects, and the renderer before the old
    // sizes return, so nothing made for this test's screen is left for the next one.
    removeAllMetaSquids();
    Kernel::killAll();
    delete theRenderer;
    theRenderer = nullptr;
    drawWidth = savedWidth;
    drawHeight = savedHeight;
    playAreaRect = savedArea;
}
