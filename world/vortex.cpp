/*
 * Runs the three vortex kinds, whose placement and death decide who owns an island, and the
 * ascension that takes a whole island off the board. When a vortex first lands, postPop binds it
 * to the island beneath and claims the ground for its player; onDestroy undoes both. Ascension
 * starts with a menu command, which sends a request zacket to the game server. handleAscendIsland
 * checks it and starts a countdown timer on the vortex, and at the end of the countdown a removal
 * zacket comes back through the same handler into ascendIsland. The VORTEX_ state set along the
 * way keeps a second command or countdown from starting, and templeList, residenceList, islandList
 * and the player's temple fields must stay in step throughout.
 */
#include "world/vortex.h"
#include "ai/Ai.h"
#include "shell/options.h"

#include <cstdio>
#include <cstring>

#include "core/Player.h"
#include "core/SquidFinder.h"
#include "core/SquidHash.h"
#include "core/Squid.h"
#include "core/VeltType.h"
#include "core/forms.h"
#include "core/playerMessages.h"
#include "core/regular.h"
#include "core/spot.h"
#include "core/template.h"
#include "display/Renderer.h"
#include "display/sound.h"
#include "gumps/MenuGump.h"
#include "net/state.h"
#include "net/zacket/zacket.h"
#include "net/zacket/ztrans.h"
#include "screens/commandTable.h"
#include "screens/cursor.h"
#include "screens/minimap.h"
#include "screens/ui.h"
#include "shell/ConfigInterface.h"
#include "shell/byteorder.h"
#include "shell/trace.h"
#include "shell/xlat.h"
#include "world/ChunkMap.h"
#include "world/Mana.h"
#include "world/bridge.h"
#include "world/construction.h"
#include "world/factory.h"
#include "world/islandList.h"
#include "world/priest.h"

RegisteredGrowList templeList(TEMPLE_LIST_CAPACITY);

namespace {

// Neither kill flag set transmits the deaths: the removal zacket makes its receivers run
// ascendIsland for themselves.
constexpr uint32_t KILL_OFF_ISLAND = pfDESTROY_GRAPH | pfDONT_TRANSMIT | pfSERVER_POP;
constexpr uint32_t KILL_BRIDGE = DESTROY_BY_DAMAGE | pfDONT_TRANSMIT | pfSERVER_POP;
constexpr int SEQ_A = 0, SEQ_B = 1, SEQ_C = 2;
constexpr int HOME_FLAG = 4, BUILT_FLAG = 2, EXTRAS_FLAG = 8, EXISTS_FLAG = 1;

// Abstract and astral vortices hold no island, so the list, binding and ownership work is done
// only when this is true.
bool onTheBoard(const Squid* s) { return !s->isAbstract() && !s->isAstral(); }

// The range check must come first, since squidAt is used on the sid right after it.
bool live(int sid) { return isValidSid(sid) && !squidAt(sid)->isFree() && !squidAt(sid)->isDead(); }

// Player 0 means no owner, so it is not local even while myPlayerId() is 0.
bool isLocal(int player) { return player != 0 && player == myPlayerId(); }

// A type may have no sound for an event, so a null name is simply silent. The service hook takes
// precedence over direct playback.
void playAt(const char* sound, float x, float y)
{
    if (!sound)
        return;
    if (squidServices.playSoundAt)
        squidServices.playSoundAt(sound, x, y);
    else
        playSoundAt(x, y, sound, 0);
}

void fortChanged()
{
    if (sendFortChangedToGumpsHook)
        sendFortChangedToGumpsHook();
}

void postGameCommand(uint32_t id, intptr_t p1, intptr_t p2)
{
    if (squidServices.postCommand)
        squidServices.postCommand(id, p1, p2);
}

// Only writes the trace line; the caller must return by itself to discard the zacket.
void dropZacket(const char* why, int link)
{
    trace(TRACE_ERROR, "ERROR in handleAscendIsland: %s (link %d)\n", why, link);
}

// Both copies of a player's temple fields at once.
void setFirstTemple(Player* p, int sid) { p->firstTempleSid = p->debugFirstTempleSid = sid; }
void setInProcessTemple(Player* p, int sid) { p->inProcessTempleSid = p->debugInProcessTempleSid = sid; }

// An out-of-range sequence counts as having no frames, which keeps callers from indexing past the
// table.
int frameCountOf(const VeltType& t, int seq) { return seq >= 0 && seq < NUM_SEQUENCES ? t.frameCount[seq] : 0; }

// Lays the fields out as handleAscendIsland reads them: island id in byte 4, sid in bytes 5 and 6,
// remove flag in byte 7. The island id has one byte, so an id of 256 would go out as 0. The buffer
// must hold ASCEND_ISLAND_LENGTH bytes.
void buildAscendZacket(uint8_t* z, int islandId, int vortexSid, int remove)
{
    Zacket::initHeader(ZAscendIsland, ASCEND_ISLAND_LENGTH, ASCEND_ISLAND_VERSION, 0, z);
    z[4] = (uint8_t)islandId;
    put16(z + 5, (uint32_t)vortexSid);
    z[7] = (uint8_t)remove;
}

// The island id of the chunk under a board point.
int chunkIslandAt(float x, float y)
{
    // Chunks are 16 cells square: the point (37.9, 20.0) lies in chunk (2, 1).
    int cx = (int)x / 16, cy = (int)y / 16;
    if (!worldChunkMap.inBounds(cx, cy))
        return NO_ISLAND;
    return worldChunkMap.islandIdAt(cx, cy);
}

// Passing over dead squids matters because one kill can take others with it, and the same bridge
// can be met from several island cells.
void destroySquid(int sid, uint32_t flags)
{
    if (live(sid) && !squidAt(sid)->isForm())
        squidAt(sid)->destroy(flags);
}

// The squids of an ascending island that leave with it.
class AscendFinder : public SquidFinder {
public:
    explicit AscendFinder(int island) : island(island) {}
    // Answers the sid if the squid goes with the island, or 0 to leave it. Island ground itself
    // gets 0, because ascendIsland removes it in a later pass, after everything that is tested
    // against it.
    int filter(int sid) override
    {
        if (!live(sid) || squidAt(sid)->isForm())
            return 0;
        MainSquid* m = mainSquidAt(sid);
        uint32_t g = m->getGenus();
        BoardCoord at{m->x, m->y};
        const uint32_t kept = gISLAND | gFRINGE | gBURIED | gNUGGET | gEDGEFARM | gPRIEST | gISLAND_THREE_BY_THREE |
                              gVORTEX | gBOMB;
        // Whatever has none of the listed genera must first stand on this island by its position.
        if (!(g & kept)) {
            if (islandList.islandAt(at) != island)
                return 0;
            // Rounds up to the next whole cell: 12.0 stays 12 and 12.3 becomes 13. If the spot
            // there has the tested bit, the squid goes when a valid squid other than
            // TYPE_NO_ISLAND holds the cell; if not, only types with TYPE_FLAG_MATCHFRAME go.
            int cx = (int)(m->x + 0.9999f), cy = (int)(m->y + 0.9999f);
            if (spotAt(cx, cy) & 2) {
                int under = sidAtCell(cx, cy);
                return under && isValidSid(under) && squidAt(under)->getType() != TYPE_NO_ISLAND ? sid : 0;
            }
            return (m->getTypeFlags() & TYPE_FLAG_MATCHFRAME) ? sid : 0;
        }
        // Fringe lies below the ground it belongs to, so it is looked up four rows higher. For an
        // island whose last row is 47, a fringe at row 51 tests row 47 and matches. The search
        // rectangle in ascendIsland is four rows taller for the same reason.
        if (g & gFRINGE)
            return chunkIslandAt(m->x, m->y - 4) == island ? sid : 0;
        if ((g & (gPRIEST | gEDGEFARM | gNUGGET | gBURIED | gVORTEX | gBOMB)) && !(g & gISLAND_THREE_BY_THREE)) {
            // An edge farm is matched by the chunk it lies in, the rest of this group by the
            // island at their exact position.
            if (g & gEDGEFARM)
                return chunkIslandAt(m->x, m->y) == island ? sid : 0;
            return islandList.islandAt(at) == island ? sid : 0;
        }
        return 0;
    }

private:
    int island;
};

}  // namespace

// ------------------------------------------------------------ factories

namespace {
// Installs the class on the squid and sets DF_OVERDRAW, since each kind paints itself in
// drawOverdraw. The second parameter is ignored.
template <class T>
Squid* vortexFactory(int sid, int)
{
    Squid* s = installClass<T>(sid);
    s->displayFlags |= DF_OVERDRAW;
    return s;
}
}  // namespace

Squid* createWindVortex(int sid, int p) { return vortexFactory<WindVortex>(sid, p); }
Squid* createRainVortex(int sid, int p) { return vortexFactory<RainVortex>(sid, p); }
Squid* createThunderVortex(int sid, int p) { return vortexFactory<ThunderVortex>(sid, p); }

// Answers null for anything but a live vortex of the three types made by the factories above. The
// type test is what makes the cast valid, as the genus alone would admit other types.
Vortex* vortexAt(int sid)
{
    if (!live(sid) || squidAt(sid)->isForm() || !(squidAt(sid)->getGenus() & gVORTEX))
        return nullptr;
    int t = squidAt(sid)->getType();
    if (t != TYPE_WIND_VORTEX && t != TYPE_RAIN_VORTEX && t != TYPE_THUNDER_VORTEX)
        return nullptr;
    return static_cast<Vortex*>(mainSquidAt(sid));
}

// A sid of 0 unbinds the island. Goes through fortChanged so that open gumps hear of the new
// binding.
void setIslandVortex(int islandId, int sid)
{
    if (!islandList.exists(islandId))
        assertFailed("islandList.exists( islandId )", __FILE__, __LINE__);
    islandList.setVortexSid(islandId, sid);
    fortChanged();
}

// Two positions off every island would compare equal, so NO_ISLAND has to be ruled out before the
// islands are compared.
bool priestIsOnIslandOf(int vortexSid, int owner)
{
    if (!live(vortexSid) || owner == 0)
        return false;
    int priest = findPriestOfPlayer(owner);
    if (!live(priest))
        return false;
    MainSquid* v = mainSquidAt(vortexSid);
    MainSquid* p = mainSquidAt(priest);
    int island = islandList.islandAt(BoardCoord{v->x, v->y});
    return island != NO_ISLAND && islandList.islandAt(BoardCoord{p->x, p->y}) == island;
}

void resetVortices() { templeList.clear(); }

// ------------------------------------------------------------ the class

int Vortex::islandId() const { return islandList.islandAt(BoardCoord{x, y}); }

// The shared part of placement, run before a kind picks its own sequence. Everything past the
// pfFIRST_POP test happens once per vortex; a later pop gets only the Damageable work and, if
// flagged, the in-process mark.
uint32_t Vortex::commonPostPop(uint32_t popFlags)
{
    uint32_t answer = Damageable::postPop(popFlags);
    int sid = getSid();
    Player* owner = getPlayer(playerId);
    // A vortex still being built is remembered as its player's temple in process; onDestroy clears
    // that field again.
    if (popFlags & pfVORTEX_ABSTRACT_POP) {
        if (getPlayerId() == INVALID_PLAYER_ID)
            assertFailed("getPlayerId() != INVALID_PLAYER_ID", __FILE__, __LINE__);
        if (owner)
            setInProcessTemple(owner, sid);
    }
    if (!(popFlags & pfFIRST_POP))
        return answer;
    ++manaChanged;
    if (!isAstral()) {
        playAt(getVeltType().soundNames[SND_IMPACT], x, y);
        setQ(VORTEX_IDLE);
        // Only a player without a first temple gets this one; later vortices leave the field as it
        // is.
        if (owner && owner->firstTempleSid == 0 && !isAbstract())
            setFirstTemple(owner, sid);
    }
    if (onTheBoard(this)) {
        templeList.addUnique(sid);
        residenceList.addUnique(sid);
        // If the local player's cursor still holds a vortex piece when his vortex lands, the piece
        // is cancelled.
        if (isLocal(playerId) && theCursor.type > 0 && theCursor.type < NUM_TYPES &&
            (typeOf(theCursor.type).genus & gVORTEX))
            cancelCursorPiece();
        setFrame(firstFrameOfSequence(typeNum, SEQ_A), 0);
        int island = islandId();
        if (!islandList.exists(island))
            assertFailed("islandList.exists( islandId )", __FILE__, __LINE__);
        else if (islandList.getVortexSid(island) != 0)
            assertFailed("islandList.getVortexSid( islandId ) == 0", __FILE__, __LINE__);
        if (islandList.exists(island)) {
            // The binding must come before the older vortices are destroyed: their onDestroy then
            // finds another sid on the island and leaves the binding and the owner alone.
            setIslandVortex(island, sid);
            // Not a no-op, although the owner stays the same: the override claims the ground and
            // sets the island's owner. It also clears this vortex from the first-temple field and
            // puts it back.
            setPlayerId(playerId);
            if (boss) {
                // An island keeps only its newest vortex.
                for (int other = 1; other < numSquids; ++other) {
                    if (other == sid || !live(other) || squidAt(other)->isForm() ||
                        squidAt(other)->isContained() || squidAt(other)->isVoid())
                        continue;
                    MainSquid* m = mainSquidAt(other);
                    if (!(m->getGenus() & gVORTEX) || m->isAstral())
                        continue;
                    // Without the NO_ISLAND test, two vortices both outside any island chunk would
                    // count as sharing one.
                    if (chunkIslandAt(m->x, m->y) == chunkIslandAt(x, y) && chunkIslandAt(x, y) != NO_ISLAND)
                        m->destroy(DESTROY_BY_DAMAGE);
                }
            }
        }
    }
    // Skipped while loading. The search first makes sure a vortex that already contains a sun
    // walker doesn't get a second one.
    if (duringLoad <= 0 && onTheBoard(this)) {
        if (!findContainedType(sid, 0x10, TYPE_SUN_WALKER, 0))
            addContent(sid, TYPE_SUN_WALKER, 0, 0x10, pfCLIENT_POP, 0);
        fortChanged();
    }
    return answer;
}

// commonPostPop has already set the SEQ_A frame for a vortex on the board, so a kind that idles in
// another sequence must set its frame afterwards. The animation timer starts on the first pop
// only; a second start would come with every later pop.
uint32_t Vortex::finishPostPop(uint32_t popFlags, int sequence, float period)
{
    uint32_t answer = commonPostPop(popFlags);
    if (popFlags & pfFIRST_POP) {
        if (sequence != SEQ_A)
            setFrame(firstFrameOfSequence(typeNum, sequence), 0);
        startRegularTimer(getSid(), VORTEX_ANIM_EVENT, period, false);
    }
    return answer;
}

// Moves the vortex and its island to a new owner, with 0 for none. The old owner's first-temple
// field has to be cleared before MainSquid::setPlayerId, while playerId still names him.
void Vortex::setPlayerId(int newOwner)
{
    int sid = getSid();
    if (!isAstral())
        if (Player* old = getPlayer(playerId); old && old->firstTempleSid == sid)
            setFirstTemple(old, 0);
    if (!isVoid() && onTheBoard(this)) {
        int island = islandId();
        if (!islandList.exists(island)) {
            char info[256];
            snprintf(info, sizeof info,
                     "islandList.totalIslandIds=%d\nislandId=%d\npos=(%d,%d)\noldPlayerId=%d\nnewPlayerId=%d\n",
                     islandList.getTotal(), island, (int)x, (int)y, (int)playerId, newOwner);
            setAssertExtraInfo(info);
            assertFailed("0", __FILE__, __LINE__);
        }
    }
    MainSquid::setPlayerId(newOwner);
    // The ground takes its owner first, counting this vortex under its new
    // owner; the island's residences then take theirs from that ground.
    if (!isVoid() && onTheBoard(this) && islandList.exists(islandId())) {
        claimIslandByMajority(x, y);
        islandList.setOwner(islandId(), newOwner);
    }
    // A player who had no first temple gains this one with the island.
    if (onTheBoard(this))
        if (Player* p = getPlayer(newOwner); p && p->firstTempleSid == 0)
            setFirstTemple(p, sid);
    fortChanged();
}

// Undoes what placement set up. The island is looked up by position and released before
// Damageable::onDestroy runs.
void Vortex::onDestroy(uint32_t flags)
{
    int sid = getSid();
    if (onTheBoard(this)) {
        // Repeats until remove finds nothing, so that no entry for this sid is left behind.
        while (templeList.remove(sid)) {
        }
        while (residenceList.remove(sid)) {
        }
        int island = islandId();
        if (!islandList.exists(island))
            assertFailed("islandList.exists( islandId )", __FILE__, __LINE__);
        else if (islandList.getVortexSid(island) != sid)
            assertFailed("islandList.getVortexSid( islandId ) == getSid()", __FILE__, __LINE__);
        // An island bound to another vortex keeps it and its owner.
        if (islandList.exists(island) && islandList.getVortexSid(island) == sid) {
            setIslandVortex(island, 0);
            // The ground first, so that the residences follow it.
            claimIslandByMajority(x, y);
            islandList.setOwner(island, 0);
        }
    }
    Damageable::onDestroy(flags);
    if (duringLoad <= 0 && onTheBoard(this))
        fortChanged();
    // Outside the on-the-board test on purpose: a vortex that was still abstract can be its
    // player's temple in process.
    if (Player* p = getPlayer(playerId)) {
        if (p->firstTempleSid == sid)
            setFirstTemple(p, 0);
        if (p->inProcessTempleSid == sid)
            setInProcessTemple(p, 0);
    }
}

// A vortex under construction doesn't pass the hit to Damageable. A running construction process
// is extended and the vortex redrawn, and the answer is 1 whether or not such a process was found.
int Vortex::takeDamage(int amount, int attackerPlayer, int attackerSid)
{
    if (!isAbstract())
        return Damageable::takeDamage(amount, attackerPlayer, attackerSid);
    if (findProcess(getSid(), constructionProcessType, 0, 0)) {
        extendConstruction(getSid(), 0);
        registerDisplay();
    }
    return 1;
}

bool Vortex::inManaRange(float, float, float, float, float cx, float cy, float r2, uint32_t)
{
    // Measures from the middle of the footprint, which reaches back from x and y: with x at 20 and
    // a width of 3 the middle is 18.5. The two squared ranges are added, so 9 and 16 reach a
    // distance of 5, not 7.
    const VeltType& t = getVeltType();
    float dx = x - (float)t.footX / 2 - cx, dy = y - (float)t.footY / 2 - cy;
    return dx * dx + dy * dy < r2 + generatorRangeSq;
}

void Vortex::buildMenu()
{
    if (isLocal(playerId)) {
        addMenuItem(translate("View Learned Knowledge"), Cmd::ShowTechnology, 0);
        addMenuSeparator();
    }
    if (showSoftAsserts && isAiOwned(getSid()))
        showAiDebugMenu(playerId);
    Damageable::buildMenu();
}

// Handles Ascend and Descend, both only from the idle state; in any other state they fall through
// to MainSquid.
int Vortex::handleCommand(uint32_t event, intptr_t param1, intptr_t param2)
{
    // Commands are compared by their low 26 bits, so whatever the top six bits carry doesn't
    // affect the match.
    uint32_t word = event & 0x3FFFFFF;
    if (word == (Cmd::Ascend & 0x3FFFFFF) && getQ() == VORTEX_IDLE) {
        if (!inBattleMode)
            assertFailed("inBattleMode", __FILE__, __LINE__);
        // The upper half of param2 tells the stage: 0 asks for the priest check, 1 goes straight
        // ahead, and any other value does nothing.
        int h = (int)((uint64_t)param2 >> 16);
        if (h == 0) {
            if (priestIsOnIslandOf(getSid(), playerId)) {
                h = 1;
            } else {
                char text[16];
                // Packs the sid with a 1 above it: sid 300 gives 65836, whose upper half is 1. A
                // command carrying that number as param2 passes the priest check by.
                snprintf(text, sizeof text, "%d", getSid() | 0x10000);
                configSetString("global.param1", text);
                if (squidServices.tell)
                    squidServices.tell("PriestOffIsland");
                else
                    tell("PriestOffIsland");
            }
        }
        if (h == 1) {
            // Leaving the idle state before the zacket goes out makes a second click on Ascend do
            // nothing.
            setQ(VORTEX_ASCEND_REQUESTED);
            uint8_t z[ASCEND_ISLAND_LENGTH];
            buildAscendZacket(z, islandId(), getSid(), 0);
            playAt("preparingAscend.wav", x, y);
            // The game server's own player asks his own machine.
            if (holdsServerRole())
                handleAscendIsland(GAME_SERVER_ID, z, sizeof z);
            else
                sendZacket(GAME_SERVER_ID, z);
        }
        return 1;
    }
    if (word == (Cmd::Descend & 0x3FFFFFF) && getQ() == VORTEX_IDLE) {
        startRegularTimer(getSid(), VORTEX_DESCENT_EVENT, 0, false);
        return 1;
    }
    return MainSquid::handleCommand(event, param1, param2);
}

// Steps the vortex's timed events. A positive answer is the wait until the next call, and count
// tells how many calls came before.
float Vortex::regularUpdate(int event, int count, float lastValue)
{
    switch (event) {
    case VORTEX_ANIM_EVENT: {
        int n = frameCountOf(getVeltType(), getSequenceIndex());
        // With a six-frame sequence the step is 5 in fort mode and 1 otherwise.
        stepFrame(inFortMode ? n - 1 : 1, pfANIM_DIRTY);
        return lastValue;
    }
    case VORTEX_COUNTDOWN_EVENT: {
        if (count == 0) {
            // A vortex already in its countdown state doesn't begin another one.
            if (getQ() == VORTEX_COUNTDOWN)
                return 0;
            setQ(VORTEX_COUNTDOWN);
            Player* p = getPlayer(playerId);
            trace(TRACE_GENERAL, "Player %s is leaving!\n", p ? p->name : "");
        }
        // Waits one second for each count below the limit: a limit of 3 would wait at counts 0, 1
        // and 2 and go on at 3. The limit differs between the boss and the other machines.
        if (count < (boss ? ASCEND_WAITS_BOSS : ASCEND_WAITS_OTHERS))
            return 1.0f;
        // In a mission the countdown ends here and no island is removed.
        if (inMission)
            return 0;
        // The sid is taken now because ascendIsland destroys the vortex too. After the handler
        // returns, the outcome must be read through squidAt(sid), not through this object's
        // members.
        int sid = getSid();
        uint8_t z[ASCEND_ISLAND_LENGTH];
        buildAscendZacket(z, islandId(), sid, 1);
        broadcastZacket(z);
        // The sender has to be GAME_SERVER_ID, as the handler drops a removal from any other link.
        handleAscendIsland(GAME_SERVER_ID, z, sizeof z);
        return squidAt(sid)->isFree() ? -1.0f : 0;
    }
    case VORTEX_DESCENT_EVENT:
        if (count == 0)
            setQ(VORTEX_DESCENDING);
        if (count <= DESCENT_WAITS - 1)
            return 1.0f;
        {
            int saved = inFortMode;
            // Fort mode is switched on just for the territory lookup and put back at once, so
            // nothing else sees the change.
            inFortMode = 1;
            int terr = islandList.territoryAt(BoardCoord{x, y});
            inFortMode = saved;
            // Territory in the low 16 bits, server number above: territory 5 on server 2 gives
            // 131077.
            intptr_t p = (intptr_t)(terr | (configInt("curServer") << 16));
            postGameCommand(Cmd::ViewMeta, p, p);
        }
        setQ(VORTEX_IDLE);
        return 0;
    default:
        return Damageable::regularUpdate(event, count, lastValue);
    }
}

// Draws the SEQ_C frame at the same offset as the current frame has in its own sequence, so the
// overlay keeps time with the animation. If the sequence starts at 10, the frame is 13 and SEQ_C
// starts at 20, frame 23 is drawn. Past the end of SEQ_C nothing is drawn.
void Vortex::drawAscendOverlay(int sx, int sy, bool withSound)
{
    if (getQ() == VORTEX_IDLE)
        return;
    const VeltType& t = getVeltType();
    int seq = getSequenceIndex();
    if (seq < 0 || seq >= NUM_SEQUENCES)
        return;
    int k = frame - t.firstFrame[seq];
    if (k < 0 || k >= frameCountOf(t, SEQ_C))
        return;
    // The sound belongs to the first frame, so it comes once per round of the animation and not
    // with every frame.
    if (withSound && k == 0)
        playAt("templeAscend.wav", x, y);
    drawTypeFrame(sx, sy, typeNum, t.firstFrame[SEQ_C] + k);
}

// The margins describe the part that moves while idle. In every other state the overlay may be
// drawn as well, so the whole vortex is registered.
void Vortex::markDirty(int left, int top, int right, int bottom)
{
    if (getQ() != VORTEX_IDLE)
        registerDisplay();
    else
        markFramePartDirty(typeNum, frame, x, y, 0, left, top, right, bottom);
}

// ------------------------------------------------------------ the three kinds

uint32_t RainVortex::postPop(uint32_t popFlags) { return finishPostPop(popFlags, SEQ_B, 0.08f); }
uint32_t WindVortex::postPop(uint32_t popFlags) { return finishPostPop(popFlags, SEQ_A, 0.08f); }
uint32_t ThunderVortex::postPop(uint32_t popFlags) { return finishPostPop(popFlags, SEQ_B, 0.1f); }

void RainVortex::registerDisplayDirty() { markDirty(12, 29, 12, 23); }
void WindVortex::registerDisplayDirty() { markDirty(39, 30, 33, 34); }
void ThunderVortex::registerDisplayDirty() { markDirty(27, 0, 28, 30); }

void RainVortex::drawOverdraw(int sx, int sy)
{
    // Frame 0 is the standing base and must go down before the moving frame and the overlay.
    drawTypeFrame(sx, sy, typeNum, 0);
    drawTypeFrame(sx, sy, typeNum, frame);
    drawAscendOverlay(sx, sy, true);
}

void WindVortex::drawOverdraw(int sx, int sy)
{
    // Without a base frame of its own the vortex shows its current frame.
    int base = getDisplayFrame();
    if (base < 0 || frame < base)
        drawTypeFrame(sx, sy, typeNum, frame);
    drawAscendOverlay(sx, sy, false);
}

void ThunderVortex::drawOverdraw(int sx, int sy)
{
    drawTypeFrame(sx, sy, typeNum, frame);
    drawAscendOverlay(sx, sy, false);
}

// ------------------------------------------------------------ ascension

void handleAscendIsland(int from, const uint8_t* z, size_t size)
{
    // Both the received size and the length in the header must match before any field is read.
    if (!z || size != ASCEND_ISLAND_LENGTH || Zacket::length(z) != ASCEND_ISLAND_LENGTH) {
        dropZacket("wrong length", from);
        return;
    }
    // Serves both uses of the zacket: remove 0 starts the countdown, remove 1 takes the island
    // away. All checks on the fields and the sender come before anything is changed.
    int island = z[4];
    int sid = (int)get16(z + 5);
    int remove = z[7];
    if (remove > 1) {
        dropZacket("bad remove flag", from);
        return;
    }
    if (!isValidSid(sid)) {
        dropZacket("sid outside the squid list", from);
        return;
    }
    Vortex* v = vortexAt(sid);
    if (!v) {
        dropZacket("not a vortex", from);
        return;
    }
    if (holdsServerRole()) {
        if (remove) {
            // The removal is this machine's own, from the countdown.
            if (from != GAME_SERVER_ID) {
                dropZacket("a removal comes only from the game server", from);
                return;
            }
        } else {
            // A request acts only for the vortex's owner, over his own link.
            int sender = playerOfLink(from);
            if (sender == 0 || sender != v->getPlayerId()) {
                dropZacket("not the sender's vortex", from);
                return;
            }
            // An island that doesn't exist is let through here, because the test further down
            // reports it for server and clients alike.
            if (islandList.exists(island) && v->islandId() != island) {
                dropZacket("not the island under the vortex", from);
                return;
            }
        }
    } else if (from != GAME_SERVER_ID) {
        dropZacket("not from the game server", from);
        return;
    }
    if (!islandList.exists(island)) {
        trace(TRACE_GENERAL, "Can't ascend island %d\n", island);
        return;
    }
    if (remove == 1) {
        trace(TRACE_GENERAL, "Removing isle %d\n", island);
        ascendIsland(sid, island);
        return;
    }
    // One countdown per island: a repeated request is neither counted again
    // nor passed on.
    if (v->getQ() == VORTEX_COUNTDOWN || findRegularProcess(sid, VORTEX_COUNTDOWN_EVENT)) {
        dropZacket("a countdown already runs for this island", from);
        return;
    }
    // A server passes the request on to the others, leaving out the link it came from, so that
    // they start their own countdowns.
    if (server)
        broadcastExcept(from, z);
    startRegularTimer(sid, VORTEX_COUNTDOWN_EVENT, 0, false);
    if (isLocal(v->getPlayerId())) {
        playAt("preparingAscend.wav", v->x, v->y);
    } else {
        Player* p = getPlayer(v->getPlayerId());
        // The departing player's name must be stored before tell is called.
        configSetString("global.subject", p ? p->name : "");
        if (squidServices.tell)
            squidServices.tell("WarnAscend");
        else
            tell("WarnAscend");
        playAt("enemyIslandPreparing.wav", v->x, v->y);
        playAt("islandRise.wav", v->x, v->y);
    }
}

// Changes both terr and the list. A home territory only loses its home flag, in terr and in all
// entries, and no entry is added. Any other is marked built, loses its extras and is copied to the
// first entry without the exists flag; if the list is full, nothing is copied.
void recordAscendedTerritory(Terr& terr, Terr* list)
{
    if (terr.bytes[1] & HOME_FLAG) {
        terr.bytes[1] &= (uint8_t)~HOME_FLAG;
        for (int n = 0; n < TERRITORY_COUNT; ++n)
            list[n].bytes[1] &= (uint8_t)~HOME_FLAG;
        return;
    }
    // A flag byte of 9 becomes 3: bit 2 is set, bit 8 cleared and bit 1 kept.
    terr.bytes[1] = (uint8_t)((terr.bytes[1] | BUILT_FLAG) & ~EXTRAS_FLAG);
    for (int n = 0; n < TERRITORY_COUNT; ++n)
        if (!(list[n].bytes[1] & EXISTS_FLAG)) {
            list[n] = terr;
            return;
        }
}

// Takes the island apart in a fixed order: the territory record, the owner, the bridges, what
// stands on it, the ground, and last the island's entry. Each step looks things up through what
// the later steps remove.
void ascendIsland(int vortexSid, int island)
{
    Vortex* v = vortexAt(vortexSid);
    if (!v)
        assertFailed("!vortex.isFree()", __FILE__, __LINE__);
    if (!v || !islandList.exists(island))
        return;
    v->setQ(VORTEX_ASCENDED);
    // Must be read before setPlayerId(0) below, after which the vortex has no owner.
    bool mine = isLocal(v->getPlayerId());
    if (mine && myTemplateSlot >= 0 && myTemplateSlot < TEMPLATE_SLOTS) {
        int cx = (int)v->x / 16, cy = (int)v->y / 16;
        bool exists = worldChunkMap.inBounds(cx, cy) && worldChunkMap.hasIsland(cx, cy);
        if (!exists)
            assertFailed("newTerr.exists", __FILE__, __LINE__);
        if (exists) {
            // Only the leaving player's own machine records the territory, in his template. It
            // works on copies, so the changed terr is written back to the chunk map and the list
            // to the template before saving.
            Terr terr = worldChunkMap.get(cx, cy).terr;
            Terr list[TERRITORY_COUNT];
            Template& t = templates[myTemplateSlot];
            if (t.isOpen() && t.readTerritory(list)) {
                recordAscendedTerritory(terr, list);
                t.writeTerritory(list);
                worldChunkMap.setIslandTerr(worldChunkMap.islandIdAt(cx, cy), terr);
                saveMyTemplate();
            }
        }
    }
    v->setPlayerId(0);

    // The bounds are in chunks, with x1 and y1 just past the end. The rectangle can also cover
    // chunks of other islands, so each pass checks for itself what belongs to this one.
    ChunkRect chunks = worldChunkMap.islandBounds(island);
    // Bridges that touch the island's tiles crumble.
    for (int y = chunks.y0 * 16; y < chunks.y1 * 16 && y < 256; ++y)
        for (int x = chunks.x0 * 16; x < chunks.x1 * 16 && x < 256; ++x) {
            if (!worldChunkMap.inBounds(x / 16, y / 16) || worldChunkMap.islandIdAt(x / 16, y / 16) != island) {
                // Goes to the chunk's last column, and the loop's own step then enters the next
                // chunk: 32 becomes 47, then 48.
                x = (x / 16) * 16 + 15;  // the next chunk
                continue;
            }
            int s = sidAtCell(x, y);
            if (!s || !isValidSid(s) || !(squidAt(s)->getGenus() & gISLAND))
                continue;
            static const int dx[4] = {-1, 1, 0, 0}, dy[4] = {0, 0, -1, 1};
            for (int d = 0; d < 4; ++d) {
                int nx = x + dx[d], ny = y + dy[d];
                // Neighbours beyond the 256 by 256 board are skipped before the cell is read.
                if (nx < 0 || ny < 0 || nx > 255 || ny > 255)
                    continue;
                int b = sidAtCell(nx, ny);
                if (b && isValidSid(b) && live(b) && (squidAt(b)->getGenus() & gBRIDGE))
                    destroySquid(b, KILL_BRIDGE);
            }
        }
    // Everything standing on it.
    {
        // Must run while the ground and the island's entry still exist: the filter reads both, and
        // the vortex's onDestroy looks its island up.
        AscendFinder finder(island);
        // Four rows beyond the island's last one, to reach its fringe, but not past row 255.
        int y1 = chunks.y1 * 16 - 1 + 4;
        for (int s = finder.init(chunks.x0 * 16, chunks.y0 * 16, chunks.x1 * 16 - 1, y1 > 255 ? 255 : y1); s;
             s = finder.next())
            destroySquid(s, KILL_OFF_ISLAND);
    }
    // Then the ground itself.
    for (int y = chunks.y0 * 16; y < chunks.y1 * 16 && y < 256; ++y)
        for (int x = chunks.x0 * 16; x < chunks.x1 * 16 && x < 256; ++x) {
            if (!worldChunkMap.inBounds(x / 16, y / 16) || worldChunkMap.islandIdAt(x / 16, y / 16) != island)
                continue;
            int s = sidAtCell(x, y);
            if (s && isValidSid(s) && live(s)) {
                uint32_t g = squidAt(s)->getGenus();
                // Three-by-three island pieces are left alone here, as they are in the filter.
                if ((g & gISLAND) && !(g & gISLAND_THREE_BY_THREE))
                    destroySquid(s, KILL_OFF_ISLAND);
            }
        }
    islandList.remove(island);
    minimapFullRebuild = 1;
    // Counted after the removal, so 0 means the local player has just lost his last island.
    if (mine && islandList.countOwnedBy(myPlayerId()) == 0)
        requestFortInit();
}

// ------------------------------------------------------------ start-up

void installVortices()
{
    resetVortices();
    registerZacketHandler(ZAscendIsland, ASCEND_ISLAND_VERSION, &handleAscendIsland);
}
