/*
 * Runs the workshops' upgrades and production and the outposts' claim on their island. A menu
 * command checks the wish locally and packs it into a request, which goes to the game server or
 * straight into handleUpgradeRequest when this machine holds that role. The server checks the
 * request again, takes the cost, starts the upgrade timer and broadcasts the end time, and the
 * same handler starts the matching timer on the clients. That timer first shows a ghost picture
 * under construction and then calls finishUpgrade. Production is kept as content forms inside the
 * workshop, while outposts vote on island ownership through outpostList.
 */
#include "world/factory.h"
#include "ai/Ai.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/Player.h"
#include "core/SquidFinder.h"
#include "core/VeltType.h"
#include "core/deck.h"
#include "core/forms.h"
#include "core/money.h"
#include "core/playerMessages.h"
#include "core/regular.h"
#include "display/effectsSquids.h"
#include "display/sound.h"
#include "gumps/Link.h"
#include "gumps/MenuGump.h"
#include "net/state.h"
#include "net/zacket/zacket.h"
#include "net/zacket/ztrans.h"
#include "screens/commandTable.h"
#include "screens/ui.h"
#include "shell/FullTime.h"
#include "shell/byteorder.h"
#include "shell/random.h"
#include "shell/textutil.h"
#include "shell/trace.h"
#include "shell/xlat.h"
#include "world/bridge.h"
#include "world/construction.h"
#include "world/Mana.h"
#include "world/technology.h"
#include "world/worldServices.h"
#include "world/islandList.h"
#include "world/vortex.h"
#include "screens/quickHelp.h"

// Holds the sids of outposts standing on the board. Outpost::postPop and Outpost::onDestroy keep
// it, and claimIslandByMajority counts its entries as votes.
RegisteredGrowList outpostList(OUTPOST_LIST_CAPACITY);

namespace {

// The balance that handleUpgradeRequest sets in fort and editor mode, in place of charging the
// cost.
constexpr float UNLIMITED = 194162.0f;
constexpr int TRACE_FACTORY = 4;
constexpr int TRACE_UPGRADE_DONE = 3;
constexpr int TRACE_SLOTS = 5;

// The order matters: the sid must be valid before squidAt may look at it.
bool live(int sid) { return isValidSid(sid) && !squidAt(sid)->isFree() && !squidAt(sid)->isDead(); }
bool onTheBoard(const Squid* s) { return !s->isAbstract() && !s->isAstral(); }
// Player 0 stands for no owner, so it is not local even while this machine's own player id is
// still 0.
bool isLocal(int player) { return player != 0 && player == myPlayerId(); }

void playAt(const char* sound, float x, float y)
{
    // The service takes the sound first and the coordinates after it, while the direct call takes
    // them the other way round.
    if (squidServices.playSoundAt)
        squidServices.playSoundAt(sound, x, y);
    else
        playSoundAt(x, y, sound, 0);
}

void showPage(const char* page)
{
    if (squidServices.tell)
        squidServices.tell(page);
    else
        tell(page);
}

void dropZacket(const char* why, int link)
{
    // This only writes the trace line. The caller has to return by itself after each refusal.
    trace(TRACE_ERROR, "ERROR in handleUpgradeRequest: %s (link %d)\n", why, link);
}

double readDouble(const uint8_t* p)
{
    // The eight bytes are read as an integer in the wire's byte order and then copied bit for bit
    // into the double. writeDouble does the reverse, so the two must change together.
    uint64_t u = get64(p);
    double d;
    memcpy(&d, &u, 8);
    return d;
}

void writeDouble(uint8_t* p, double d)
{
    uint64_t u;
    memcpy(&u, &d, 8);
    put64(p, u);
}

// The range test relies on the workshop types being numbered without a gap from the sun to the
// thunder workshop. Outposts lie outside this test and are named separately where they count.
bool isWorkshopType(int t) { return t >= TYPE_SUN_FACTORY && t <= TYPE_THUNDER_FACTORY; }

float costOf(int typeNum) { return (float)typeOf(typeNum).cost; }

// In editor mode everything can be paid for, whatever the balance.
bool canPay(int player, float cost) { return inEditorMode || getMoney(player) >= cost; }

void refreshVormPower()
{
    if (damageableServices.refreshVormPowerDisplay)
        damageableServices.refreshVormPowerDisplay();
    else if (playerServices.refreshVormPowerDisplay)
        playerServices.refreshVormPowerDisplay();
}

// A technology a workshop may put into production.
bool isResearchType(int type)
{
    // The range is tested before typeOf is used, since the number may come straight from a
    // request. Priests and types without a group can't be put into production.
    if (type < FIRST_WORLD_TYPE || type >= NUM_TYPES)
        return false;
    const VeltType& t = typeOf(type);
    return t.group != NO_GROUP && !(t.genus & gPRIEST);
}

void killTimers(int sid, int event)
{
    // The limit of 16 rounds keeps the loop finite even if a killed timer can still be found.
    for (int guard = 0; guard < 16; ++guard) {
        RegularProcess* p = findRegularProcess(sid, event);
        if (!p)
            return;
        p->kill(0);
    }
}

// A ghost picture of the workshop: the same type, a client sid, astral,
// watching the workshop.
bool isGhostOf(int sid, int workshop)
{
    if (!live(sid) || squidAt(sid)->isForm())
        return false;
    Squid* s = squidAt(sid);
    // The dependency tells this workshop's ghost from that of another workshop of the same type.
    return s->getType() == squidAt(workshop)->getType() && s->isClientSid() && s->isAstral() &&
           hasDependency(workshop, sid);
}

template <class F>
void forEachGhost(int workshop, F f)
{
    // Ghost pictures hold client sids.
    int ghosts[8], n = 0;
    // The ghosts are collected before f is called, because finishUpgrade destroys them in f. At
    // most eight are handled in one pass.
    for (int sid = FIRST_CLIENT_SID; sid < FIRST_SERVER_SID && sid < numSquids && n < 8; ++sid)
        if (sid != workshop && isGhostOf(sid, workshop))
            ghosts[n++] = sid;
    for (int i = 0; i < n; ++i)
        f(ghosts[i]);
}

void sendRequest(uint8_t* z)
{
    // The server's own requests use the link number GAME_SERVER_ID and pass through the same
    // checks as those of a client.
    if (holdsServerRole())
        handleUpgradeRequest(GAME_SERVER_ID, z, UPGRADE_REQUEST_LENGTH);
    else
        sendZacket(GAME_SERVER_ID, z);
}

}  // namespace

// ------------------------------------------------------------ lookups

Squid* createFactory(int sid, int)
{
    Squid* s = installClass<Factory>(sid);
    s->displayFlags |= DF_OVERDRAW;
    return s;
}

Squid* createOutpost(int sid, int)
{
    Squid* s = installClass<Outpost>(sid);
    s->displayFlags |= DF_OVERDRAW;
    return s;
}

Factory* factoryAt(int sid)
{
    if (!live(sid) || squidAt(sid)->isForm())
        return nullptr;
    // Outposts are accepted as well, so a caller that means workshops only must also ask
    // isOutpost.
    int t = squidAt(sid)->getType();
    if (!isWorkshopType(t) && t != TYPE_OUTPOST)
        return nullptr;
    // A type table without the workshop class gives a plain piece.
    return dynamic_cast<Factory*>(mainSquidAt(sid));
}

float upgradeSecondsOf(int typeNum) { return isWorkshopType(typeNum) ? FACTORY_UPGRADE_SECONDS : 0.0f; }

void claimIslandByMajority(float x, float y)
{
    // Coordinates that are not finite are refused here because the conversion to int at the end
    // has no defined result for them.
    if (!std::isfinite(x) || !std::isfinite(y))
        return;
    int island = islandList.islandAt(BoardCoord{x, y});
    int votes[MAX_PLAYERS + 1] = {};
    auto count = [&](const GrowList& list) {
        for (int i = 0; i < list.size(); ++i) {
            int sid = list[i];
            if (!live(sid) || squidAt(sid)->isForm())
                continue;
            MainSquid* m = mainSquidAt(sid);
            // Only outposts and temples on the same island as the point have a vote, and those
            // without an owner vote for player 0.
            if (islandList.islandAt(BoardCoord{m->x, m->y}) != island)
                continue;
            int owner = m->getPlayerId();
            if (owner >= 0 && owner <= MAX_PLAYERS)
                ++votes[owner];
        }
    };
    count(outpostList);
    count(templeList);
    int best = 0, bestVotes = -1;
    bool tie = false;
    for (int p = 0; p <= MAX_PLAYERS; ++p) {
        // A higher count clears an earlier tie. With one vote each for players 1 and 2 and two for
        // player 3, the tie between the first two is forgotten and player 3 wins.
        if (votes[p] > bestVotes) {
            best = p;
            bestVotes = votes[p];
            tie = false;
        } else if (votes[p] == bestVotes) {
            tie = true;
        }
    }
    // A shared first place leaves the island to player 0. That also covers an island without
    // votes, where every count is 0.
    int owner = tie ? 0 : best;
    islandList.fillOwner((int)std::ceil(x), (int)std::ceil(y), owner);
}

// ------------------------------------------------------------ the workshop

bool Factory::isOutpost() const { return typeNum == TYPE_OUTPOST; }

// A workshop of level 0 has two slots, one of level 1 three and one of level 2 four.
int Factory::productionSlots() { return getLevel() + 2; }

int Factory::currentFrame() { return frame; }

int Factory::slotsRemaining()
{
    // Slots are counted by distinct type, not by form. For a moment a type can be present twice,
    // as the client's own copy and the server's, and it must use only one slot. The answer never
    // falls below 0.
    int types[32], n = 0;
    ContentIterator it;
    for (int c = it.first(getSid()); c; c = it.next()) {
        ContentForm* f = it.getContent();
        if (!f || !(f->getListFlags() & RESEARCH_LIST_FLAG))
            continue;
        int t = f->getContentType();
        bool seen = false;
        for (int i = 0; i < n; ++i)
            seen |= types[i] == t;
        if (!seen && n < 32)
            types[n++] = t;
    }
    int left = productionSlots() - n;
    return left < 0 ? 0 : left;
}

bool Factory::isUpgrading()
{
    int sid = getSid();
    // A workshop counts as busy from the moment the request is sent, which the mark timer shows,
    // through the running upgrade timer, and as long as a ghost picture is left.
    if (findRegularProcess(sid, FACTORY_UPGRADE_EVENT) || findRegularProcess(sid, FACTORY_UPGRADE_MARK_EVENT))
        return true;
    bool ghost = false;
    forEachGhost(sid, [&](int) { ghost = true; });
    return ghost;
}

int Factory::getDisplayFrame()
{
    // The level chooses the letter sequence, 0 for 'A', 1 for 'B' and so on. A type without that
    // sequence shows frame 0.
    int f = firstFrameOfSequence(typeNum, getLevel());
    return f < 0 ? 0 : f;
}

uint32_t Factory::postPop(uint32_t popFlags)
{
    int sid = getSid();
    // Ghost pictures are abstract and astral, so they start no animation timers of their own.
    if ((popFlags & pfFIRST_POP) && onTheBoard(this)) {
        if (typeNum == TYPE_SUN_FACTORY)
            startRegularTimer(sid, FACTORY_RANDOM_FRAME_EVENT, 8.0f, false);
        else if (typeNum == TYPE_RAIN_FACTORY)
            startRegularTimer(sid, FACTORY_ANIM_EVENT, 0.5f, false);
    }
    uint32_t answer = Damageable::postPop(popFlags);
    // A sequence letter that doesn't match the level is corrected on every pop: at level 1 the
    // frame must lie in 'B'. Types without frames and outposts are left alone.
    if (!isOutpost() && getVeltType().frames && getFrameSequence() - 'A' != getLevel())
        setFrame(getDisplayFrame(), 0);
    // Only the boss removes a second workshop of the same type in the same cell, so the machines
    // don't each decide for themselves.
    if (boss && (popFlags & pfFIRST_POP)) {
        int cx = (int)x, cy = (int)y;
        int extra[8], n = 0;
        SquidFinder f;
        f.skipLevel0 = 1;
        for (f.init(cx - 1, cy - 1, cx + 1, cy + 1); f.sid && n < 8; f.next()) {
            if (f.sid == sid || squidAt(f.sid)->isForm() || squidAt(f.sid)->getType() != typeNum)
                continue;
            MainSquid* m = mainSquidAt(f.sid);
            // Astral state must match. A ghost is popped into its workshop's own cell, and without
            // this test the two would be taken for duplicates.
            if ((int)m->x == cx && (int)m->y == cy && m->isAstral() == isAstral() && !m->isDead())
                extra[n++] = f.sid;
        }
        // The extra ones are destroyed only after the search, since that changes the board the
        // finder walks over.
        for (int i = 0; i < n; ++i) {
            trace(TRACE_FACTORY, "WARNING!  Extra workshop destroyed at (%d,%d)\n", cx, cy);
            squidAt(extra[i])->destroy(0);
        }
    }
    return answer;
}

void Factory::contentChanged(int contentSid, int how)
{
    ContentForm* c = isValidSid(contentSid) ? contentFormAt(contentSid) : nullptr;
    if (c && how && (c->getListFlags() & RESEARCH_LIST_FLAG)) {
        // A type put into production changes what the owner's deck holds:
        // the build menus and the production window look again.
        ++deckChangeCount;
        spawnFlares(getSid(), 6, 2);
        int type = c->getContentType();
        for (int n = 0;; ++n) {
            int other = findContained(getSid(), RESEARCH_LIST_FLAG, type, n);
            if (!other)
                break;
            // A client shows its own copy of a chosen type at once. When the server's form for the
            // same type arrives, that copy is destroyed here, so the type isn't listed twice. The
            // loop ends after one, because the destroy changes the contents being counted.
            if (other != contentSid && ::isClientSid(other) && !::isClientSid(contentSid)) {
                squidAt(other)->destroy(pfDONT_TRANSMIT);
                break;
            }
        }
    }
    Damageable::contentChanged(contentSid, how);
}

// The ghost made in regularUpdate is set to watch its workshop, so an event there removes the
// picture on this machine without sending anything.
void Factory::watchedEvent(int, int) { destroy(pfDONT_TRANSMIT); }

const char* Factory::getDescription()
{
    // The text lives in one static buffer shared by all workshops, so a caller must use or copy it
    // before the next call.
    static char text[160];
    snprintf(text, sizeof text, "%s", getVeltType().description);
    size_t used = strlen(text);
    snprintf(text + used, sizeof text - used, translate(" Level %s"), romanNumeral(getLevel()));
    return text;
}

void Factory::setPlayerId(int newPlayerId) { MainSquid::setPlayerId(newPlayerId); }

void Factory::drawOverdraw(int screenX, int screenY)
{
    if (isAbstract() || isAstral() || isDead())
        return;
    // The overdraw is needed only when the current frame differs from the one the level calls for,
    // as happens during an animation.
    if (frame != getDisplayFrame())
        drawTypeFrame(screenX, screenY, typeNum, frame);
}

int Factory::addResearch(int type, uint32_t popFlags)
{
    int sid = getSid();
    // One client copy of the type is removed first. Otherwise it would take up a slot, and the
    // test for a type already present would refuse the very form that should replace it.
    for (int n = 0;; ++n) {
        int c = findContained(sid, RESEARCH_LIST_FLAG, type, n);
        if (!c)
            break;
        if (::isClientSid(c)) {
            squidAt(c)->destroy(pfDONT_TRANSMIT);
            break;
        }
    }
    int left = slotsRemaining();
    trace(TRACE_SLOTS, "%d: slotsRemaining/B=%d\n", (int)playerId, left);
    // No free slot or a type already in production gives 0 and changes nothing.
    if (left <= 0 || findContainedType(sid, RESEARCH_LIST_FLAG, type, 0))
        return 0;
    return addContent(sid, type, 0, RESEARCH_LIST_FLAG, popFlags, 0);
}

void Factory::startUpgrade()
{
    // The mark bridges the time between the request and the answer: isUpgrading sees it, so a
    // second click sends no second request.
    startRegularTimer(getSid(), FACTORY_UPGRADE_MARK_EVENT, 0, true);
    if (RegularProcess* p = findRegularProcess(getSid(), FACTORY_UPGRADE_MARK_EVENT))
        p->lastValue = FACTORY_UPGRADE_MARK_SECONDS;
    uint8_t z[UPGRADE_REQUEST_LENGTH];
    buildUpgradeRequest(z, getSid(), 0, 1, frameGameTime + FACTORY_UPGRADE_SECONDS);
    sendRequest(z);
}

void Factory::finishUpgrade()
{
    if (isOutpost())
        return;
    int sid = getSid();
    // The level has to change first, because getDisplayFrame reads it and the hit points should be
    // those of the new level.
    setLevel(nextLevel());
    setHitPoints(getMaxHitPoints());
    setFrame(getDisplayFrame(), 0);
    registerDisplay();
    playAt("upgradeDone.wav", x, y);
    // Everyone hears the first sound, and only the owner at this machine hears the second.
    if (isLocal(playerId))
        playAt("upgradeComplete.wav", x, y);
    spawnFlares(sid, 6, 2);
    // Both timers and the ghosts go, because isUpgrading would report a busy workshop while any of
    // them is left.
    killTimers(sid, FACTORY_UPGRADE_MARK_EVENT);
    killTimers(sid, FACTORY_UPGRADE_EVENT);
    forEachGhost(sid, [](int g) { squidAt(g)->destroy(pfDONT_TRANSMIT); });
    aiFactoryUpgraded(playerId, sid);
}

float Factory::regularUpdate(int event, int callCount, float lastValue)
{
    int sid = getSid();
    switch (event) {
    case FACTORY_ANIM_EVENT:
        if (onTheBoard(this))
            stepFrame(1, pfANIM_DIRTY);
        return lastValue;
    case FACTORY_RANDOM_FRAME_EVENT: {
        int first = firstFrameOfSequence(typeNum, getLevel());
        // frameCount is indexed only when the level has a sequence, and a count of 0 leaves the
        // frame alone.
        int n = first >= 0 ? getVeltType().frameCount[getLevel()] : 0;
        if (n > 0 && onTheBoard(this))
            setFrame(first + (int)randomInt((uint32_t)n), pfANIM_DIRTY);
        return lastValue;
    }
    case FACTORY_UPGRADE_EVENT:
        // The timer is called twice. On call 0 lastValue holds the length that
        // handleUpgradeRequest stored, and returning it sets the wait: a stored 30 brings call 1
        // thirty seconds later, which completes the upgrade.
        if (callCount == 0) {
            Squid* s = createSquid(typeNum, ALLOC_CLIENT);
            if (s) {
                MainSquid* ghost = static_cast<MainSquid*>(s);
                ghost->setLevel(nextLevel());
                // The flags must be set before popAt, since postPop uses them to tell the picture
                // from a real workshop.
                ghost->displayFlags |= DF_ABSTRACT | DF_ASTRAL;
                ghost->q = 0;
                ghost->playerId = playerId;
                // The tiny offset in y sets the picture apart from the workshop yet stays in the
                // same cell: 12.0 becomes 12.001.
                ghost->popAt(x, y + 0.001f, pfFIRST_POP | pfCLIENT_POP | pfDONT_TRANSMIT);
                trace(TRACE_FACTORY, "making the client upgrade picture");
                startConstruction(ghost->getSid(), lastValue);
                addDependency(sid, ghost->getSid());
            }
            stepFrame(1, 0);
            return lastValue > 0 ? lastValue : 1.0f;
        }
        trace(TRACE_UPGRADE_DONE, "Upgrading!\n");
        finishUpgrade();
        return 0;
    case FACTORY_UPGRADE_MARK_EVENT:
        return callCount == 0 ? FACTORY_UPGRADE_MARK_SECONDS : 0;
    default:
        return Damageable::regularUpdate(event, callCount, lastValue);
    }
}

int Factory::handleCommand(uint32_t event, intptr_t param1, intptr_t param2)
{
    // Only the low 26 bits name the command, so both sides of each comparison are masked.
    uint32_t word = event & 0x3FFFFFF;
    if (word == (Cmd::FactoryLevel & 0x3FFFFFF)) {
        // Steps the level 0, 1, 2 and back to 0 at once, without cost, timer or request.
        setLevel((getLevel() + 1) % 3);
        setFrame(getDisplayFrame(), 0);
        return 1;
    }
    if (word == (Cmd::Upgrade & 0x3FFFFFF)) {
        if (isOutpost() || getLevel() >= FACTORY_MAX_LEVEL)
            return 1;
        // These checks only give the player a quick answer. The game server tests cost and state
        // again when the request arrives.
        if (!canPay(playerId, costOf(typeNum)))
            showPage("upgradeNoBucks");
        else if (isUpgrading())
            showPage("alreadyUpgrading");
        else
            startUpgrade();
        return 1;
    }
    if (word == (Cmd::Research & 0x3FFFFFF)) {
        // The type sits above the low 16 bits, so a smaller value carries none and opens the help
        // page. The menu line shown when nothing is left to offer passes 0 for this.
        if ((uint64_t)param2 < 0x10000) {
            showQuickHelp("researchHelp", 0);
            return 1;
        }
        int left = slotsRemaining();
        trace(TRACE_SLOTS, "%d: slotsRemaining/A=%d\n", (int)playerId, left);
        if (left <= 0 || isOutpost())
            return 1;
        // The menu packs type and sid into one number: type 45 in workshop 300 gives 2949420, and
        // shifting right by 16 brings back 45.
        int type = (int)(((uint64_t)param2 >> 16) & 0xFF);
        if (!isResearchType(type))
            return 1;
        // The form appears here at once as a client copy. The server's own form replaces it later,
        // through contentChanged on a client or through addResearch when this machine is the
        // server.
        addResearch(type, pfCLIENT_POP);
        uint8_t z[UPGRADE_REQUEST_LENGTH];
        buildUpgradeRequest(z, getSid(), type, 0, frameGameTime);
        sendRequest(z);
        return 1;
    }
    return Damageable::handleCommand(event, param1, param2);
}

void Factory::buildMenu()
{
    if (isLocal(playerId) && !isOutpost()) {
        int left = slotsRemaining();
        trace(TRACE_SLOTS, "%d: slotsRemaining/C=%d\n", (int)playerId, left);
        MenuGump* menu = beginMenu();
        addMenuTitle(translate("Knowledge Available\n"));
        // The free slots as icons of the workshop's element.
        ManaString icons;
        const int theme = getTheme();
        // A theme outside the elements gets '?' as its icon, so manaAlphabet is not read beyond
        // the elements. The row is cut at MAX_MANA_LETTERS.
        if (left > 0)
            icons.fill(theme >= ELEMENT_WIND && theme <= ELEMENT_SUN ? manaAlphabet[theme] : '?',
                       std::min(left, MAX_MANA_LETTERS));
        addMenuText(translate("Production Slots Available: %s\n"), left > 0 ? icons.format(0) : translate("None"));
        // The technologies the owner has learned of the workshop's element
        // (the sun workshop also takes the types of flag 0x100), sorted as
        // the knowledge display sorts them.
        static TechInfo lines[NUM_TYPES];
        int n = 0;
        Player* me = getPlayer(playerId);
        const Deck* deck = getDeck(playerId);
        int playerSid = me ? me->playerSquidSid : 0;
        for (int k = 0; playerSid && n < NUM_TYPES; ++k) {
            int c = findContained(playerSid, 4, 0, k);
            if (!c)
                break;
            ContentForm* f = contentFormAt(c);
            int type = f ? f->getContentType() : 0;
            if (!isResearchType(type) || type == TYPE_SUN_WALKER)
                continue;
            const VeltType& v = typeOf(type);
            if (v.theme != theme && !(theme == ELEMENT_SUN && (v.typeFlags & 0x100)))
                continue;
            // The player can hold the same technology more than once, but the menu offers each
            // type a single time.
            bool listed = false;
            for (int i = 0; i < n && !listed; ++i)
                listed = lines[i].type == type;
            if (listed)
                continue;
            TechInfo& line = lines[n++];
            // The lines are static and keep the values of the last menu, so each entry is reset
            // before it is filled.
            line = TechInfo();
            line.type = type;
            snprintf(line.mana, sizeof line.mana, "%s", v.mana);
            line.manaLength = (int)strlen(line.mana);
            // Without a free slot the entries are still listed but passed on with 0, so the player
            // sees what is waiting.
            line.learned = left > 0 ? 1 : 0;
            snprintf(line.description, sizeof line.description, "%s", v.getDescription());
            // Types in the deck or already in production here are marked, and the loop below
            // leaves them out.
            line.inDeck = (deck && deck->contains(type)) || findContainedType(getSid(), RESEARCH_LIST_FLAG, type, 0);
        }
        sortTechInfo(lines, n);
        int offered = 0;
        for (int i = 0; i < n; ++i) {
            const TechInfo& line = lines[i];
            if (line.inDeck)
                continue;
            char text[160];
            snprintf(text, sizeof text, "%s%s", line.description, "");
            addMenuItem(text, Cmd::Research, ((intptr_t)line.type << 16) | getSid(), isTypeAllowed(line.type),
                        line.learned);
            ++offered;
        }
        if (!offered)
            addMenuItem(translate("All Knowledge is in Production"), Cmd::Research, 0, 1, 0);
        // The inner menu has to be closed before it is hung into the outer one.
        endMenu();
        addMenuSubmenu(translate("Put Knowledge into Production"), menu);
        if (getLevel() < FACTORY_MAX_LEVEL) {
            char text[160];
            int cost = (int)costOf(typeNum);
            snprintf(text, sizeof text, translate("Upgrade costs %s%d~[IfortGump.3]"),
                     canPay(myPlayerId(), (float)cost) ? "" : "~r", cost);
            addMenuItem(text, Cmd::Upgrade, getSid());
        }
    }
    Damageable::buildMenu();
}

// ------------------------------------------------------------ outposts

uint32_t Outpost::postPop(uint32_t popFlags)
{
    if ((popFlags & pfFIRST_POP) && onTheBoard(this)) {
        // The outpost joins the list before the claim, so that its own vote counts.
        outpostList.addUnique(getSid());
        residenceList.addUnique(getSid());
        claimIslandByMajority(x, y);
    }
    return Factory::postPop(popFlags);
}

void Outpost::onDestroy(uint32_t flags)
{
    if (onTheBoard(this)) {
        // The loops remove every entry of this sid, and they run before the claim, so the falling
        // outpost no longer votes for its owner.
        while (outpostList.remove(getSid())) {
        }
        while (residenceList.remove(getSid())) {
        }
        claimIslandByMajority(x, y);
    }
    Damageable::onDestroy(flags);
}

// ------------------------------------------------------------ the zacket

void buildUpgradeRequest(uint8_t* z, int workshopSid, int researchType, int upgrade, double time)
{
    Zacket::initHeader(ZUpgradeRequest, UPGRADE_REQUEST_LENGTH, UPGRADE_REQUEST_VERSION, 0, z);
    // After the four header bytes come the sid in two bytes, the type and the upgrade flag in one
    // each, and the time from byte 8. handleUpgradeRequest reads the same offsets.
    put16(z + 4, (uint32_t)workshopSid);
    z[6] = (uint8_t)researchType;
    z[7] = (uint8_t)upgrade;
    writeDouble(z + 8, time);
}

void handleUpgradeRequest(int link, const uint8_t* z, size_t size)
{
    // The length is checked both as received and as stated in the header, before any field is
    // read.
    if (!z || size != UPGRADE_REQUEST_LENGTH || Zacket::length(z) != UPGRADE_REQUEST_LENGTH) {
        dropZacket("wrong length", link);
        return;
    }
    int sid = (int)get16(z + 4);
    int research = z[6];
    int upgrade = z[7];
    double time = readDouble(z + 8);
    if (!isValidSid(sid)) {
        dropZacket("sid outside the squid list", link);
        return;
    }
    // A NaN would pass the later test for a time in the past, because every comparison with it is
    // false.
    if (!std::isfinite(time)) {
        dropZacket("time not a number", link);
        return;
    }
    // A request asks for research or for an upgrade, not both. One that asks for neither passes
    // here and ends further down without effect.
    if (upgrade > 1 || (research != 0 && upgrade != 0)) {
        dropZacket("bad upgrade flag", link);
        return;
    }
    Factory* w = factoryAt(sid);
    if (!w) {
        dropZacket("not a live workshop", link);
        return;
    }
    bool onServer = holdsServerRole();
    if (onServer) {
        // The request acts only for the workshop's owner, over his own link;
        // this machine's own requests also act for the computer players it
        // plays.
        int sender = playerOfLink(link);
        // Computer players have no link of their own, so this machine may act for them, but only
        // through its direct call.
        bool ownBrain = link == GAME_SERVER_ID && isAiPlayer(w->getPlayerId());
        if (!ownBrain && (sender == 0 || sender != w->getPlayerId())) {
            dropZacket("not the sender's workshop", link);
            return;
        }
    } else if (link != GAME_SERVER_ID) {
        dropZacket("not from the game server", link);
        return;
    }
    if (research != 0) {
        if (!onServer) {
            dropZacket("research is decided by the game server", link);
            return;
        }
        if (!isResearchType(research)) {
            dropZacket("no such research type", link);
            return;
        }
        if (w->isOutpost()) {
            dropZacket("an outpost does no research", link);
            return;
        }
        // Only the boss creates the form, with no client flag.
        if (boss)
            w->addResearch(research, 0);
        return;
    }
    if (upgrade != 1)
        return;
    int owner = w->getPlayerId();
    float cost = costOf(w->getType());
    float seconds;
    if (onServer) {
        if (w->isOutpost() || w->getLevel() >= FACTORY_MAX_LEVEL) {
            dropZacket("no upgrade for this workshop", link);
            return;
        }
        // The cost is taken when the timer starts, so a repeated request must stop here or the
        // owner would pay twice.
        if (findRegularProcess(sid, FACTORY_UPGRADE_EVENT)) {
            dropZacket("an upgrade is already under way", link);
            return;
        }
        if (!(inFortMode || inEditorMode) && getMoney(owner) < cost) {
            dropZacket("not enough Vorm Power", link);
            return;
        }
        if (time < frameGameTime) {
            dropZacket("time in the past", link);
            return;
        }
        // The game server decides how long it takes, from the type.
        seconds = upgradeSecondsOf(w->getType());
    } else {
        if (findRegularProcess(sid, FACTORY_UPGRADE_EVENT))
            return;  // already running here
        // The zacket carries an end time, so the time spent on the way is already taken off. At
        // least one second is left: 0.4 becomes 1.0. A value more than a second above the type's
        // own length is cut back to that length.
        double left = time - frameGameTime;
        seconds = (float)(left > 1.0 ? left : 1.0);
        if (seconds > upgradeSecondsOf(w->getType()) + 1.0f)
            seconds = upgradeSecondsOf(w->getType());
    }
    if (inFortMode || inEditorMode)
        setMoney(owner, UNLIMITED);
    else
        setMoney(owner, getMoney(owner) - cost);
    // The computer player's separate account is charged too, in every mode.
    addAiMoney(owner, -(int)cost);
    refreshVormPower();
    trace(TRACE_FACTORY, "new ftUPGRADE sharedRegPro\n");
    startRegularTimer(sid, FACTORY_UPGRADE_EVENT, 0, true);
    // The length is handed over in lastValue, where the first call of regularUpdate picks it up.
    // The timer itself starts with no delay.
    if (RegularProcess* p = findRegularProcess(sid, FACTORY_UPGRADE_EVENT))
        p->lastValue = seconds;
    if (boss && onServer) {
        uint8_t out[UPGRADE_REQUEST_LENGTH];
        // Clients receive the end on the game clock instead of a length, and each works out what
        // is left for itself.
        buildUpgradeRequest(out, sid, 0, 1, frameGameTime + seconds);
        broadcastZacket(out);
    }
}

void resetFactories() { outpostList.clear(); }

void installFactories()
{
    // The list is emptied before the handler is registered, so a request can't meet sids of an
    // earlier game.
    resetFactories();
    registerZacketHandler(ZUpgradeRequest, UPGRADE_REQUEST_VERSION, &handleUpgradeRequest);
}
