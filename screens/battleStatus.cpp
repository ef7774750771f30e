/*
 * Shows the lobby's players, or the seats of the room the local player sits in, in one column
 * whose child gumps are all made in the constructor. A push reads the records in CS afresh and
 * picks one of the two layouts, so a refresh is an unlink followed by a push at the same place.
 * Children the chosen layout does not need are hidden and their seats bound to 0, not destroyed.
 * Clicks in the list come back as row numbers that rowPlayer turns into player ids, so that table
 * and the list's text have to be rebuilt together.
 */
#include "screens/battleStatus.h"

#include <cstdio>
#include <string>

#include "core/Player.h"
#include "core/VeltType.h"
#include "display/palette.h"
#include "gumps/FrameGump.h"
#include "gumps/StyleText.h"
#include "net/challenge.h"
#include "net/rootServers.h"
#include "net/state.h"
#include "screens/battleSlots.h"
#include "screens/commandTable.h"
#include "screens/menus.h"
#include "screens/metaDisplay.h"
#include "screens/UserInput.h"
#include "net/ClientBoard.h"
#include "shell/InputQueue.h"
#include "shell/xlat.h"

BattleStatusWindow* theBattleStatusWindow = nullptr;

namespace {

constexpr float EDGE = 3;

// Id 0 means no player. The range test comes before the indexing, so callers can pass an id
// straight from a room record or from rowPlayer.
ChalPlayer* lobbyPlayer(int pId)
{
    if (!CS || pId <= 0 || pId >= CL_NUM_CHAL_PLAYERS || !CS->chalPlayer[pId].isValid())
        return nullptr;
    return &CS->chalPlayer[pId];
}

// Lower rank first; within a rank the lower level first.
// Pushes a gump again at a new place under its parent.
void repush(Gump* g, float x, float y, Gump* parent)
{
    if (!g->isVoid())
        g->unlink();
    // The gumps passed here override push, so pushing again also runs their own override at the
    // new place.
    g->push(x, y, parent, PUSH_NO_ADJUST);
}

bool isCommandEvent(uint32_t event, CommandId id)
{
    // Both sides are masked to the code bits; the EVENT_COMMAND test keeps a key or mouse event
    // with the same code from matching.
    return (event & EVENT_COMMAND) && (event & EVENT_CODE_MASK) == (id & EVENT_CODE_MASK);
}

bool ranksBelow(const ChalPlayer& a, const ChalPlayer& b)
{
    if (a.coreData.rank != b.coreData.rank)
        return a.coreData.rank < b.coreData.rank;
    // The low byte of the level sum is compared, the same value the list prints, so the order
    // agrees with the numbers on screen.
    return (techLevelSum(a.coreData) & 0xFF) < (techLevelSum(b.coreData) & 0xFF);
}

}  // namespace

BattleStatusWindow::BattleStatusWindow(float w, float h) : Gump(GK_PLAIN, w, h, GF_COMMANDS)
{
    frame = new FrameGump(w, h, FS_TEXTURED | FS_EDGES, GF_SHOWN, TYPE_FORT_GUMP, 0);
    frame->push(0, 0, this, PUSH_NO_ADJUST);
    // The inner width never drops below 1, even for a window narrower than its two edges. A width
    // of 200 gives 194.
    float inner = w - 2 * EDGE > 1 ? w - 2 * EDGE : 1;
    header = new StyleTextGump(inner, 32, 0, (int)colorWhite);
    header->flags |= GF_SHOWN;
    header->setWordWrap(1);
    header->push(EDGE, EDGE, this, PUSH_NO_ADJUST);
    for (FrameGump*& r : rules) {
        r = new FrameGump(inner, 2, FS_EDGES, GF_SHOWN, TYPE_FORT_GUMP, 0);
        r->push(EDGE, 0, this, PUSH_NO_ADJUST);
    }
    playerList = new StyleTextGump(inner, 100, 0, (int)colorWhite);
    playerList->flags |= GF_SHOWN;
    playerList->layoutFlags |= STG_LEFT_LINKS | STG_RIGHT_LINKS;
    playerList->setScrollable(1);
    playerList->push(EDGE, 40, this, PUSH_NO_ADJUST);
    for (int s = 0; s < BSW_SEATS; ++s) {
        seats[s] = new BattleSlotGump(inner, s);
        // The y of 40 is provisional; showRoom places the seats it uses.
        seats[s]->push(EDGE, 40, this, PUSH_NO_ADJUST);
        setShown(seats[s], false);
    }
    excludedUnits = new ExcludedUnitsGump(inner);
    excludedUnits->push(EDGE, 40, this, PUSH_NO_ADJUST);
    setShown(excludedUnits, false);
}

BattleStatusWindow::~BattleStatusWindow()
{
    // createBattleStatusWindow may already have stored a newer window, and that pointer must
    // survive the death of an older one.
    if (theBattleStatusWindow == this)
        theBattleStatusWindow = nullptr;
}

void BattleStatusWindow::push(float px, float py, Gump* newParent, int pushFlags)
{
    Gump::push(px, py, newParent, pushFlags);
    if (!frame || frame->isDead())
        return;
    frame->setSize(width > 0 ? width : 0, height > 0 ? height : 0);
    frame->moveTo(0, 0, nullptr);
    // With the lobby off screen the children keep their last contents; just the frame follows the
    // new size.
    if (!lobbyScreenUp())
        return;
    float inner = width - 2 * EDGE > 1 ? width - 2 * EDGE : 1;
    const ChalPlayer* me = lobbyPlayer(myPlayerId());
    // Becomes 0 unless the player's battle index is in range and its record is valid. showRoom
    // indexes chalBattle without a test of its own and relies on this.
    int room = me && me->battle > 0 && me->battle < (uint32_t)CL_NUM_CHAL_BATTLES &&
                       CS->chalBattle[me->battle].isValid()
                   ? (int)me->battle
                   : 0;
    char text[256];
    snprintf(text, sizeof text, room ? translate("~w~E%s\nPlayers in Battle (Zone %d)\n")
                                     : translate("~w~E%s\nPlayers in Zone %d\n"),
             rootServerName(), myChalAreaKey);
    header->setText("");
    header->addMarkup(text);
    header->setSize(inner, 16);
    // The height depends on the text, so everything below is placed from the fitted value. A
    // header 32 high puts the rule at 3 + 32 + 1 = 36 and the content at 40.
    header->fitHeight();
    header->moveTo(EDGE, EDGE, nullptr);
    float top = EDGE + header->height + 1;
    rules[0]->setSize(inner, 2);
    rules[0]->moveTo(EDGE, top, nullptr);
    top += 4;
    showingRoom = room;
    if (room)
        showRoom(room, top);
    else
        showPlayerList(top);
}

void BattleStatusWindow::showRoom(int bId, float top)
{
    float inner = width - 2 * EDGE > 1 ? width - 2 * EDGE : 1;
    setShown(playerList, false);
    nameWindow(translate("Battle Status Window"), "battleStatusView");
    const ChalBattle& room = CS->chalBattle[bId];
    int order[BSW_SEATS];
    int n = 0;
    // The first seat whose player has the master flag and whose own record names this room. It
    // stays -1 when there is none, and then no rule is drawn.
    int masterSeat = -1;
    for (int s = 0; s < BSW_SEATS; ++s)
        if (const ChalPlayer* p = lobbyPlayer((int)room.playerIds[s]))
            if ((p->flags & CPF_MASTER) && p->battle == (uint32_t)bId && masterSeat < 0)
                masterSeat = s;
    // The master goes first and the others follow in seat order: players in seats 0, 2 and 5 with
    // the master in 2 give 2, 0, 5.
    if (masterSeat >= 0)
        order[n++] = masterSeat;
    for (int s = 0; s < BSW_SEATS; ++s)
        if (s != masterSeat && lobbyPlayer((int)room.playerIds[s]))
            order[n++] = s;
    bool used[BSW_SEATS] = {};
    float yAt = top;
    for (int k = 0; k < n; ++k) {
        int s = order[k];
        BattleSlotGump* g = seats[s];
        used[s] = true;
        // The gump's index is the seat number, not its place on screen, so a player keeps the same
        // gump when the master changes.
        g->bind((int)room.playerIds[s]);
        setShown(g, true);
        // The window takes the lobby's left column after it was made:
        // its rows follow its width.
        g->setSize(inner, g->height);
        repush(g, EDGE, yAt, this);
        yAt += g->height + 2;
        // The second rule separates the master's row from the rest, so it needs room after the
        // first row alone.
        if (k == 0 && masterSeat >= 0) {
            rules[1]->setSize(width - 2 * EDGE, 2);
            rules[1]->moveTo(EDGE, yAt, nullptr);
            yAt += 4;
        }
    }
    for (int s = 0; s < BSW_SEATS; ++s)
        if (!used[s]) {
            // Unbinding as well as hiding keeps a hidden seat from holding on to a player who has
            // left.
            seats[s]->bind(0);
            setShown(seats[s], false);
        }
    setShown(rules[1], masterSeat >= 0);
    const ChalPlayer* me = lobbyPlayer(myPlayerId());
    // Room and editable state are set before the push below, so the gump's own push finds the
    // current values.
    excludedUnits->bId = bId;
    excludedUnits->editable = me && (me->flags & CPF_MASTER) ? 1 : 0;
    setShown(excludedUnits, true);
    excludedUnits->setSize(inner, excludedUnits->height);
    repush(excludedUnits, EDGE, yAt + 4, this);
}

void BattleStatusWindow::showPlayerList(float top)
{
    nameWindow(translate("Player List Window"), "playerListView");
    for (BattleSlotGump* g : seats) {
        g->bind(0);
        setShown(g, false);
    }
    setShown(rules[1], false);
    setShown(excludedUnits, false);
    excludedUnits->bId = 0;
    // Rows in lobby order, then the exchange sort of the list.
    for (int i = 0; i < BSW_ROWS; ++i)
        rowPlayer[i] = i + 1;
    // Both loops run over the full range, and a swap when row i ranks below row j leaves the rows
    // ascending: ranks 3, 1, 2 become 1, 3, 2 and then 1, 2, 3. Rows without a valid player are
    // never swapped; the others are sorted around them.
    for (int i = 0; i < BSW_ROWS; ++i)
        for (int j = 0; j < BSW_ROWS; ++j) {
            const ChalPlayer* a = lobbyPlayer(rowPlayer[i]);
            const ChalPlayer* b = lobbyPlayer(rowPlayer[j]);
            if (a && b && ranksBelow(*a, *b)) {
                int t = rowPlayer[i];
                rowPlayer[i] = rowPlayer[j];
                rowPlayer[j] = t;
            }
        }
    playerList->setText("");
    TextContext normal = playerList->textContext;
    normal.colour = (int32_t)colorWhite;
    TextContext mine = normal;
    mine.colour = (int32_t)colorYellow;
    for (int i = 0; i < BSW_ROWS; ++i) {
        const ChalPlayer* p = lobbyPlayer(rowPlayer[i]);
        if (!p)
            continue;
        const TextContext& style = rowPlayer[i] == myPlayerId() ? mine : normal;
        char line[64];
        snprintf(line, sizeof line, " %d.%d ", (int)p->coreData.rank + 1, techLevelSum(p->coreData) & 0xFF);
        std::string text = std::string(line) + p->name + "\n";
        // The link value is the row plus one, which rowOwner takes back. Empty rows add no line
        // but still use up their number.
        playerList->addStyledText(text.c_str(), style, -1, i + 1);
    }
    float inner = width - 2 * EDGE > 1 ? width - 2 * EDGE : 1;
    float h = height - top - EDGE;
    playerList->setSize(inner, h > 1 ? h : 1);
    playerList->moveTo(EDGE, top, nullptr);
    playerList->layoutFlags |= STG_LAYOUT_DIRTY;
    setShown(playerList, true);
}

void BattleStatusWindow::nameWindow(const char* title, const char* page)
{
    setLookMessage("");
    // The title goes through "%s" so that a percent sign in a translation is not read as a format.
    setLookMessage("%s", title);
    setHelpName("");
    setHelpName("%s", page);
}

int BattleStatusWindow::rowOwner(intptr_t row) const
{
    if (row < 1 || row > BSW_ROWS)
        return 0;
    int pId = rowPlayer[row - 1];
    // The player is looked up again because he may have left the lobby since the list was built.
    return lobbyPlayer(pId) ? pId : 0;
}

int BattleStatusWindow::handleEvent(uint32_t event, intptr_t ex, intptr_t ey)
{
    // For these commands ex carries the serial of the sending gump and ey the row. A click on a
    // row whose player has gone is still consumed.
    bool fromList = playerList && !playerList->isDead() && ex == playerList->serial;
    if (fromList && isCommandEvent(event, Cmd::STGTextRightClicked)) {
        if (int pId = rowOwner(ey))
            showChalPlayerMenu(pId, inputPass.pointerX, inputPass.pointerY);
        return 1;
    }
    if (fromList && isCommandEvent(event, Cmd::STGTextLeftClicked)) {
        if (int pId = rowOwner(ey))
            centerViewOnSquid(chalPlayerSquid(pId));
        return 1;
    }
    return Gump::handleEvent(event, ex, ey);
}

BattleStatusWindow* createBattleStatusWindow(float width, float height)
{
    theBattleStatusWindow = new BattleStatusWindow(width, height);
    return theBattleStatusWindow;
}

void refreshBattleStatusWindow()
{
    BattleStatusWindow* w = theBattleStatusWindow;
    if (!w || w->isDead())
        return;
    // Parent and place are copied before the unlink, and the push works from the copies. A window
    // without a parent goes under ROOT_PARENT; if that is null too, it is just marked as shown.
    Gump* parent = w->parent;
    float px = w->x, py = w->y;
    if (!w->isVoid())
        w->unlink();
    w->flags |= GF_SHOWN;
    if (parent || ROOT_PARENT)
        w->push(px, py, parent ? parent : ROOT_PARENT, PUSH_NO_ADJUST);
    w->invalidate();
}

void relayoutBattleStatus()
{
    if (inMetamapMode)
        refreshBattleStatusWindow();
}

void showPlayerList()
{
    if (inMetamapMode)
        refreshBattleStatusWindow();
    else
        buildPlayersMenu(true);
}
