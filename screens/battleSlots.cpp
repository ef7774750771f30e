/*
 * Draws and runs two parts of the challenge lobby: a player's seat, and a room's options with its
 * excluded units. Both gumps keep an id and look the player or room up in CS again when pushed or
 * sent an event, so one that is gone reads as null. Their push calls the base push first, then
 * rebuilds texts and layout from that state. Their handleEvent tells child gumps apart by serial
 * and turns clicks into network sends, menus or a picker. The picker does not edit the options: it
 * posts a type number, which ExcludedUnitsGump writes into the record, sends, and shows by pushing
 * itself again.
 */
#include "screens/battleSlots.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <strings.h>

#include "core/Player.h"
#include "core/VeltType.h"
#include "display/palette.h"
#include "gumps/ButtonGump.h"
#include "gumps/Markup.h"
#include "gumps/MenuGump.h"
#include "gumps/StyleText.h"
#include "net/battleOptions.h"
#include "net/challenge.h"
#include "net/state.h"
#include "screens/UserInput.h"
#include "screens/chatgump.h"
#include "screens/commandTable.h"
#include "shell/ConfigInterface.h"
#include "shell/trace.h"
#include "shell/xlat.h"

namespace {

// Link number of an empty line in the excluded list. Excluded types are stored as bytes, at most
// 255, so no listed type can be mistaken for it.
constexpr int NONE_LINK = 1000;
constexpr int EXCLUDED_LINES = 8;

bool isCommandEvent(uint32_t event, CommandId id)
{
    return (event & EVENT_COMMAND) && (event & EVENT_CODE_MASK) == (id & EVENT_CODE_MASK);
}

// Null when there is no lobby state, the id is out of range or the record is not valid. Id 0
// counts as nobody, so callers may pass an unbound seat's id without testing it first.
ChalPlayer* lobbyPlayer(int pId)
{
    if (!CS || pId <= 0 || pId >= CL_NUM_CHAL_PLAYERS || !CS->chalPlayer[pId].isValid())
        return nullptr;
    return &CS->chalPlayer[pId];
}

ChalBattle* lobbyRoom(int bId)
{
    if (!CS || bId <= 0 || bId >= CL_NUM_CHAL_BATTLES || !CS->chalBattle[bId].isValid())
        return nullptr;
    return &CS->chalBattle[bId];
}

// Both link bits are cleared before the new ones are set, so passing 0 turns links off. The dirty
// bit has the text laid out again with the new setting.
void setLinks(StyleTextGump* g, int linkFlags)
{
    g->layoutFlags = (g->layoutFlags & ~(STG_LEFT_LINKS | STG_RIGHT_LINKS)) | linkFlags | STG_LAYOUT_DIRTY;
}

// The height of 16 is a starting value; the owners call fitHeight once the text is in.
StyleTextGump* newText(float width)
{
    auto* g = new StyleTextGump(width, 16, 0, (int)colorWhite);
    g->flags |= GF_SHOWN;
    g->setWordWrap(1);
    return g;
}

const char* typeDescription(int type)
{
    if (!typeTable || type <= 0 || type >= NUM_TYPES)
        return "?";
    const char* d = getType(type)->description;
    return d[0] ? d : "?";
}

}  // namespace

// True only when CS is set, besides the mode and the connection. The gumps here test it before
// rebuilding their contents or sending anything.
bool lobbyScreenUp() { return inMetamapMode && chalConnected && CS; }

// --------------------------------------------------------------- the seat

BattleSlotGump::BattleSlotGump(float w, int seatIndex) : Gump(GK_PLAIN, w, 20, GF_SHOWN | GF_COMMANDS), seat(seatIndex)
{
    // The ready box draws its marks from the shapes of the gump type.
    if (typeTable) {
        int type = findTypeNum("fortGump");
        const VeltType* buttonType = type > 0 && type < NUM_TYPES ? getType(type) : nullptr;
        QM_ASSERT(buttonType != NULL);
    }
    readyBox = new PictureButtonGump(16, 15);
    readyBox->buttonFlags |= BMF_TOGGLE;
    readyBox->flags |= GF_SHOWN;
    readyBox->fillColour = playerSlotColors[seat & 7];
    readyBox->push(0, 2, this, PUSH_NO_ADJUST);

    info = newText(w - 20);
    info->push(20, 0, this, PUSH_NO_ADJUST);

    // The label and the start button are made at the same place and both start hidden. push
    // decides which one shows and layoutParts gives it its real position.
    masterLabel = new StyleLabelGump(w - 20, 16, 0, (int)colorWhite);
    masterLabel->addMarkup(translate("~r~EBATTLEMASTER"));
    masterLabel->fitSize(0, 0);
    masterLabel->push(20, 16, this, PUSH_NO_ADJUST);

    startButton = new TextButtonGump(90, 18, translate("Start Battle"), 0, nullptr);
    startButton->fitToCaption();
    startButton->push(20, 16, this, PUSH_NO_ADJUST);
    setShown(masterLabel, false);
    setShown(startButton, false);
}

BattleSlotGump::~BattleSlotGump() = default;

// Binding does not redraw; the seat shows the new player at its next push. startSent is cleared
// only for a different player, so binding the same one again does not allow a second start
// request.
void BattleSlotGump::bind(int playerId)
{
    if (playerId != pId)
        startSent = 0;
    pId = playerId;
}

// Rebuilds the seat from the lobby state. The parts are first put back to a neutral state, because
// the same gump is pushed again for different players and the early return for an empty slot must
// not leave the last player's button or link behind. When the lobby is not up, the parts stay as
// they were.
void BattleSlotGump::push(float px, float py, Gump* newParent, int pushFlags)
{
    Gump::push(px, py, newParent, pushFlags);
    if (!lobbyScreenUp())
        return;
    setShown(startButton, false);
    setShown(masterLabel, false);
    setShown(readyBox, true);
    readyBox->setEnabled(1);
    info->setText("");
    nameIsLink = 0;

    ChalPlayer* p = lobbyPlayer(pId);
    ChalPlayer* me = lobbyPlayer(myPlayerId());
    if (!p) {
        info->addMarkup(translate("Slot empty\n"));
        setShown(readyBox, false);
        setLinks(info, 0);
        layoutParts();
        return;
    }
    bool mine = me && p == me;
    bool iAmMaster = me && (me->flags & CPF_MASTER);
    // The label tells other players who the master is. The master gets the start button on their
    // own seat instead, so the two do not show together.
    if ((p->flags & CPF_MASTER) && !iAmMaster)
        setShown(masterLabel, true);
    if (iAmMaster) {
        if (!mine) {
            nameIsLink = 1;
        } else {
            // Ids that lobbyPlayer does not know are skipped and do not hold up the start. A
            // seated player must be both ready and linked: with two seated, one of them ready but
            // not yet linked, allReady turns false and the button stays hidden.
            bool allReady = true;
            int seated = 0;
            if (ChalBattle* room = lobbyRoom((int)me->battle))
                for (uint32_t id : room->playerIds)
                    if (ChalPlayer* s = lobbyPlayer((int)id)) {
                        ++seated;
                        if (!(s->flags & CPF_READY) || !(s->flags & CPF_LINKED))
                            allReady = false;
                    }
            // With one player seated the button stays hidden unless allowSinglePlayerBattle is set
            // to 1; from two seated on, this test no longer matters.
            bool alone = seated <= 1 && !configIntEquals("allowSinglePlayerBattle", 1);
            startButton->setEnabled(1);
            setShown(startButton, allReady && !alone);
        }
    }
    readyBox->setChecked((p->flags & CPF_READY) ? 1 : 0);
    // The box is checked as soon as the player is ready, and takes the alternate mark once the
    // player is linked too. Being linked without being ready shows neither.
    readyBox->alternateMark = (p->flags & CPF_READY) && (p->flags & CPF_LINKED) ? 1 : 0;
    readyBox->setEnabled(mine ? 1 : 0);
    setLinks(info, nameIsLink ? STG_RIGHT_LINKS : 0);

    std::string text;
    if (p->flags & CPF_FAILED_DIAGS)
        text += "~[IfortGump.L1]";
    char marks[256];
    text += rankIconText(marks, p->coreData.rank);
    char level[32];
    // The rank counts from 0 but is shown from 1, and the technology sum is cut to its low byte:
    // rank 0 with a sum of 7 gives "1.7", and a sum of 260 would show as 4.
    snprintf(level, sizeof level, "%d.%d ", (int)p->coreData.rank + 1, techLevelSum(p->coreData) & 0xFF);
    text += level;
    info->addMarkup(text.c_str());
    // The lighter tone of the seat's colour: the darker one hardly shows on
    // the window's grey panel.
    TextContext nameStyle = info->textContext;
    nameStyle.colour = (int32_t)playerSlotColorsLight[seat & 7];
    // The player id becomes the link number of the name, and handleEvent compares it with pId when
    // the name is clicked. Link 0 makes the name plain text.
    info->addStyledText(p->name, nameStyle, -1, nameIsLink ? pId : 0);
    info->addText("\n");
    layoutParts();
    // Where my own controls are on the screen, for whoever reads the trace.
    if (mine && isShown()) {
        GumpRect box = readyBox->screenRect();
        trace(TRACE_GENERAL, "seat view: ready box of seat %d at %d %d %d %d\n", seat, box.x1, box.y1,
              box.x2 - box.x1, box.y2 - box.y1);
        if (startButton->isShown()) {
            GumpRect start = startButton->screenRect();
            trace(TRACE_GENERAL, "seat view: Start Battle at %d %d %d %d\n", start.x1, start.y1, start.x2 - start.x1,
                  start.y2 - start.y1);
        }
    }
}

// Stacks the parts from the top down, with bottom as the running edge: a text 32 high and a button
// 18 high put the edge at 50. Visibility must be settled before the call, since hidden parts take
// no room. The seat is at least 18 high, even with a single short line.
void BattleSlotGump::layoutParts()
{
    // Moved rather than only sized, so that each part takes its depth from
    // the seat as it stands now: parts made with the seat keep the depth it
    // had before it joined the window, level with the window's own frame.
    readyBox->moveTo(0, 2, nullptr);
    info->moveTo(20, 0, nullptr);
    info->setSize(width - 20 > 1 ? width - 20 : 1, 16);
    info->fitHeight();
    float bottom = info->height;
    if (startButton->isShown()) {
        startButton->moveTo(20 + (info->width - startButton->width) / 2, bottom, nullptr);
        bottom += startButton->height;
    }
    if (masterLabel->isShown()) {
        masterLabel->fitSize(0, 0);
        masterLabel->moveTo(20, bottom, nullptr);
        bottom += masterLabel->height;
    }
    setSize(width, bottom > 18 ? bottom : 18);
}

// For commands of the child gumps, ex is the serial of the sender and ey its value. A press on the
// ready box or start button is consumed even when it is not acted on, as on another player's seat.
int BattleSlotGump::handleEvent(uint32_t event, intptr_t ex, intptr_t ey)
{
    ChalPlayer* me = lobbyPlayer(myPlayerId());
    bool mine = me && pId == myPlayerId();
    if (isCommandEvent(event, Cmd::ButtonPress)) {
        if (ex == readyBox->serial) {
            if (mine && lobbyScreenUp())
                setReady(ey != 0);
            return 1;
        }
        if (ex == startButton->serial) {
            // startSent is set before sending, so a second click on the button sends nothing until
            // the seat is bound to another player.
            if (mine && lobbyScreenUp() && !startSent) {
                startSent = 1;
                sendStartBattle();
            }
            return 1;
        }
    }
    if (isCommandEvent(event, Cmd::STGTextRightClicked) && ex == info->serial) {
        ChalPlayer* p = lobbyPlayer(pId);
        // The conditions are tested again at the click, because the seat may have been bound to
        // someone else, or the master flag lost, since the name was drawn as a link.
        if (p && nameIsLink && ey == pId && pId != myPlayerId() && me && (me->flags & CPF_MASTER)) {
            char title[160];
            snprintf(title, sizeof title, translate("Kickoff \"%s\"?\n"), quoteMarkup(p->name).c_str());
            beginPopupMenu(0);
            addMenuTitle(title);
            addMenuItem(translate("Yes"), Cmd::KickoffPlayer, pId);
            addMenuItem(translate("No"), Cmd::KickoffPlayer, 0);
            showMenuAt((float)inputPass.pointerX, (float)inputPass.pointerY, nullptr);
        }
        return 1;
    }
    return Gump::handleEvent(event, ex, ey);
}

// ------------------------------------------------------ the excluded units

ExcludedUnitsGump::ExcludedUnitsGump(float w) : Gump(GK_PLAIN, w, 100, GF_SHOWN | GF_COMMANDS)
{
    // The three parts are created at the same position; push stacks them once their heights are
    // known.
    options = newText(w);
    options->push(0, 0, this, PUSH_NO_ADJUST);
    title = new StyleLabelGump(w, 16, 0, (int)colorWhite);
    title->flags |= GF_SHOWN;
    title->addMarkup(translate("~y~EExcluded Units:"));
    title->fitSize(0, 0);
    title->push(0, 0, this, PUSH_NO_ADJUST);
    list = newText(w);
    list->push(0, 0, this, PUSH_NO_ADJUST);
}

ExcludedUnitsGump::~ExcludedUnitsGump() = default;

// Points into the room's own options in CS, not at a copy, so edits through it change the local
// room at once. It is fetched anew for each use because the room can go away.
uint8_t* ExcludedUnitsGump::record()
{
    ChalBattle* room = lobbyRoom(bId);
    return room ? room->options : nullptr;
}

void ExcludedUnitsGump::push(float px, float py, Gump* newParent, int pushFlags)
{
    Gump::push(px, py, newParent, pushFlags);
    uint8_t* r = record();
    if (!lobbyScreenUp() || !r)
        return;
    setLinks(options, editable ? STG_LEFT_LINKS : 0);
    setLinks(list, editable ? STG_LEFT_LINKS : 0);

    options->setText("");
    for (int row = 0; row < BATTLE_OPTION_ROWS; ++row) {
        if (row == BO_KNOWLEDGE)
            continue;
        char line[256];
        // The link number is the row plus one, since T0 ends a link. Row 2 is written as T3, and
        // the click handler subtracts one to get back to row 2. The row left out above is refused
        // there as well.
        snprintf(line, sizeof line, "~[T%u]~y~E%s:~N~w %s~[T0]\n", (unsigned)(row + 1), battleOptionTitle(row),
                 battleOptionText(r, row));
        options->addMarkup(line);
    }
    list->setText("");
    // The count is a byte from the record and is capped before it is used to index the type list.
    int count = std::min<int>(r[BO_EXCLUDED_COUNT], MAX_EXCLUDED_TYPES);
    for (int i = 0; i < EXCLUDED_LINES; ++i) {
        char line[256];
        if (i < count) {
            int type = r[BO_EXCLUDED_FIRST + i];
            snprintf(line, sizeof line, "~y~E%d) ~[T%u]~N~w%s~[T0]\n", i + 1, (unsigned)type,
                     quoteMarkup(typeDescription(type)).c_str());
        } else {
            snprintf(line, sizeof line, "~y~E%d) ~[T%d]~N~w%s~[T0]\n", i + 1, NONE_LINK, translate("None"));
        }
        list->addMarkup(line);
    }

    options->setSize(width, 16);
    options->fitHeight();
    options->moveTo(0, 0, nullptr);
    // Each part is placed below the measured height of the one before, with a gap of 2: options
    // 112 high put the title at 114, and a title 16 high puts the list at 132.
    float yAt = options->height + 2;
    title->fitSize(0, 0);
    title->moveTo((width - title->width) / 2, yAt, nullptr);
    yAt += title->height + 2;
    list->setSize(width, 16);
    list->fitHeight();
    list->moveTo(0, yAt, nullptr);
    setSize(width, yAt + list->height);
}

// Call this after the record has been edited: it sends the whole record, then redraws from the
// local copy without waiting for an answer.
void ExcludedUnitsGump::changed()
{
    uint8_t* r = record();
    if (!r)
        return;
    sendBattleOptions(bId, r, BATTLE_OPTIONS_SIZE);
    if (parent) {
        // The parent is kept in a local because the gump is unlinked from it before being pushed
        // back at the same x and y. That push is what rebuilds the texts.
        Gump* under = parent;
        if (!isVoid())
            unlink();
        push(x, y, under, PUSH_NO_ADJUST);
    }
    invalidate();
}

int ExcludedUnitsGump::handleEvent(uint32_t event, intptr_t ex, intptr_t ey)
{
    uint8_t* r = record();
    if (!lobbyScreenUp() || !r || !editable)
        return Gump::handleEvent(event, ex, ey);
    if (isCommandEvent(event, Cmd::STGTextLeftClicked) && ex == options->serial) {
        int row = (int)ey - 1;
        if (row >= 0 && row < BATTLE_OPTION_ROWS && row != BO_KNOWLEDGE) {
            cycleBattleOption(r, row);
            changed();
        }
        return 1;
    }
    if (isCommandEvent(event, Cmd::STGTextLeftClicked) && ex == list->serial) {
        if (ey == NONE_LINK) {
            // The picker reads the record only while it is being built, so its list shows the
            // exclusions as they stood when it opened.
            auto* picker = new ExcludePickerGump(r);
            picker->push((float)inputPass.pointerX, (float)inputPass.pointerY, ROOT_PARENT, 0);
        } else if (ey > 0 && ey < NUM_TYPES && isUnitExcluded(r, (int)ey)) {
            char text[160];
            snprintf(text, sizeof text, translate("Remove exclusion of %s?\n"),
                     quoteMarkup(typeDescription((int)ey)).c_str());
            beginPopupMenu(0);
            addMenuTitle(text);
            addMenuItem(translate("Yes"), Cmd::UnExcludeTypeFromBattle, ey);
            addMenuItem(translate("No"), Cmd::UnExcludeTypeFromBattle, 0);
            showMenuAt((float)inputPass.pointerX, (float)inputPass.pointerY, nullptr);
        }
        return 1;
    }
    if (isCommandEvent(event, Cmd::ExcludeTypeFromBattle) || isCommandEvent(event, Cmd::UnExcludeTypeFromBattle)) {
        int type = (int)ey;
        // The No entry of the menu carries type 0, which fails this test: the command is consumed
        // and nothing is changed or sent.
        if (type > 0 && type < NUM_TYPES) {
            if (isCommandEvent(event, Cmd::ExcludeTypeFromBattle))
                excludeType(r, type);
            else
                unexcludeType(r, type);
            changed();
        }
        return 1;
    }
    return Gump::handleEvent(event, ex, ey);
}

// --------------------------------------------------------------- the picker

std::vector<int> excludeCandidates(const uint8_t* record)
{
    std::vector<int> units, factories;
    if (!typeTable || !record)
        return units;
    for (int t = 1; t < NUM_TYPES; ++t) {
        const VeltType* vt = getType(t);
        if (isUnitExcluded(record, t))
            continue;
        // Factories are sorted out first, so the number, type and group limits below apply to
        // units alone; a factory numbered below 70 is still offered.
        if (vt->getGenus() & gFACTORY)
            factories.push_back(t);
        else if (t >= 70 && t != TYPE_PRIEST && t != TYPE_SUN_WALKER && vt->getGroup() != NO_GROUP &&
                 vt->getGroup() != grBATTERY)
            units.push_back(t);
    }
    // Upper and lower case compare as equal. Types with the same description are ordered by
    // number, which keeps their order fixed, as std::sort does not preserve it.
    auto byDescription = [](int a, int b) {
        int c = strcasecmp(getType(a)->description, getType(b)->description);
        return c != 0 ? c < 0 : a < b;
    };
    std::sort(units.begin(), units.end(), byDescription);
    std::sort(factories.begin(), factories.end(), byDescription);
    units.insert(units.end(), factories.begin(), factories.end());
    return units;
}

ExcludePickerGump::ExcludePickerGump(const uint8_t* record)
    : FrameGump(200, 300, FS_TEXTURED | FS_EDGES, GF_SHOWN | GF_COMMANDS | GF_CLICKS | GF_EXCLUSIVE, TYPE_FORT_GUMP,
                0)
{
    title = new StyleLabelGump(190, 16, 0, (int)colorWhite);
    title->flags |= GF_SHOWN;
    title->addMarkup(translate("~w~E~3Exclude which unit:"));
    title->fitSize(0, 0);
    title->push((width - title->width) / 2, 4, this, PUSH_NO_ADJUST);
    // The list sits 2 inside its frame on each side. With a title 16 high, top is 22, the frame is
    // 192 by 274 at (4, 22) and the text 188 by 270 at (6, 24).
    float top = 6 + title->height;
    listFrame = new FrameGump(width - 8, height - top - 4, FS_EDGES, GF_SHOWN, TYPE_FORT_GUMP, 0);
    listFrame->push(4, top, this, PUSH_NO_ADJUST);
    list = new StyleTextGump(width - 12, height - top - 8, 0, (int)colorWhite);
    list->flags |= GF_SHOWN;
    list->showScrollBar(1);
    list->setScrollable(1);
    setLinks(list, STG_LEFT_LINKS);
    for (int type : excludeCandidates(record)) {
        char line[128];
        snprintf(line, sizeof line, "~[T%d]~y~E%s~[T0]\n", type, quoteMarkup(typeDescription(type)).c_str());
        list->addMarkup(line);
    }
    list->push(6, top + 2, this, PUSH_NO_ADJUST);
}

ExcludePickerGump::~ExcludePickerGump() = default;

void ExcludePickerGump::push(float px, float py, Gump* newParent, int pushFlags)
{
    FrameGump::push(px, py, newParent, pushFlags);
}

int ExcludePickerGump::handleEvent(uint32_t event, intptr_t ex, intptr_t ey)
{
    if (isCommandEvent(event, Cmd::STGTextLeftClicked) && ex == list->serial) {
        if (ey > 0 && ey < NUM_TYPES) {
            // The choice is posted as a command, so the picker needs no pointer to the room or to
            // the gump that opened it. A click that carries no valid type leaves the picker open.
            postCommand(Cmd::ExcludeTypeFromBattle, 0, ey);
            kill();
        }
        return 1;
    }
    return FrameGump::handleEvent(event, ex, ey);
}
