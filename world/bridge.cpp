/*
 * Weakens, cracks, repairs, cuts and drops bridge pieces, ties them to islands with connector
 * pieces, and animates residences. On the boss machine bridgeSweep visits a share of the sids each
 * frame; sweepBridge finds an open end, walkNetwork gathers the pieces hanging with it in a shared
 * list and two shared marks, and lowerSupport takes their level down until the server destroys
 * them. Bridge::destroy may refuse; onDestroy then clears the connectors and postDestroy makes the
 * carriers on the piece fall. A support level of 0 is also the resting level of a sound piece, so
 * code that compares levels must treat 0 apart from 1 and up.
 */
#include "world/bridge.h"

#include <cmath>
#include <cstdio>

#include "core/Kernel.h"
#include "core/Player.h"
#include "core/SquidFinder.h"
#include "core/SquidHash.h"
#include "core/VeltType.h"
#include "core/forms.h"
#include "core/playerMessages.h"
#include "core/regular.h"
#include "display/Font.h"
#include "display/effectsShrapnel.h"
#include "display/palette.h"
#include "display/shape.h"
#include "display/sound.h"
#include "net/state.h"
#include "shell/ConfigInterface.h"
#include "shell/FullTime.h"
#include "shell/config.h"
#include "shell/random.h"
#include "shell/trace.h"
#include "world/carrier.h"
#include "world/graph.h"

RegisteredGrowList residenceList(RESIDENCE_LIST_CAPACITY);

namespace {

// Shape letters 'A'..'P' and their connection masks.
constexpr int MASK_OF[16] = {15, 7, 14, 13, 11, 6, 12, 9, 3, 5, 10, 4, 8, 1, 2, 0};
constexpr int SIDE_DX[4] = {0, 1, 0, -1}, SIDE_DY[4] = {-1, 0, 1, 0};  // north, east, south, west

// The network list of the sweep and the marks of its walk.
GrowList bridgeNetwork(BRIDGE_NETWORK_CAPACITY);
// Results of one walkNetwork run. sweepBridge clears both before the walk, since the recursion
// only ever sets them.
bool hangingMark = false, weakBranchMark = false;

// The sweep covers sids from windowStart up to, but not including, windowEnd; current is the next
// one to visit and keeps its place between frames.
struct SweepState {
    double nextTime = 0;
    int windowStart = BRIDGE_SWEEP_FIRST;
    int windowEnd = BRIDGE_SWEEP_END;
    int current = BRIDGE_SWEEP_FIRST;
    double period = BRIDGE_SWEEP_PERIOD;
} sweep;

// The range check has to come first, because the other tests look the squid up by its sid.
bool live(int sid) { return isValidSid(sid) && !squidAt(sid)->isFree() && !squidAt(sid)->isDead(); }

bool onTheBoard(const Squid* s) { return !s->isAbstract() && !s->isAstral(); }

void playAt(const char* sound, float x, float y)
{
    if (squidServices.playSoundAt)
        squidServices.playSoundAt(sound, x, y);
    else
        playSoundAt(x, y, sound, 0);
}

// Rounds a board position up to its cell: 12.0 stays 12 and 12.5 becomes 13. Adding 0.9999 instead
// of 1 is what keeps whole numbers in place.
int cellOf(float v) { return (int)(v + 0.9999f); }

// The surface squid (island or bridge piece) of a cell, 0 outside the board.
int groundAt(int cx, int cy)
{
    if (cx < 0 || cy < 0 || cx > 255 || cy > 255)
        return 0;
    int s = sidAtCell(cx, cy);
    return s && isValidSid(s) && !squidAt(s)->isFree() ? s : 0;
}

int variantOf(const MainSquid* m)
{
    const VeltType& t = m->getVeltType();
    if (!t.frames || m->frame >= t.numFrames)
        return 0;
    // Cracked frames carry the plain variant plus 10, and variants from 20 up are folded to 1, so
    // repairing or cracking such a piece goes on from variant 1.
    int v = t.frames[m->frame].variant;
    return v >= 20 ? 1 : v;
}

int letterOf(const MainSquid* m) { return m->getFrameSequence(); }

int maskOf(const MainSquid* m)
{
    int k = bridgeMaskOfLetter(letterOf(m));
    return k < 0 ? 0 : k;
}

// The two developer switches; off while no configuration is loaded.
int bridgeSwitch(const char* key) { return theConfiguration.isValid() ? configInt(key) : 0; }
bool noBridgeDeath() { return bridgeSwitch("noBridgeDeath") != 0; }

int graphSize(const MainSquid* m)
{
    const Graph* g = graphRecord(m->getGraphNumber());
    return g ? g->numSurface : -1;  // -1: unknown (graphs off)
}

// A squid whose genus has both an island bit and the bridge bit counts as a bridge, so
// connectBridge never takes it for an island.
bool isIslandPiece(const Squid* s) { return (s->getGenus() & (gISLAND | gISLAND_THREE_BY_THREE)) && !(s->getGenus() & gBRIDGE); }

int ringNeighbours(int sid, int* out, int max)
{
    int all[BRIDGE_RING_MAX];
    int n = collectBridgeNeighbors(sid, all, BRIDGE_RING_MAX);
    // The collector's answer may exceed the room given, so it is cut to what the array really
    // holds.
    if (n > BRIDGE_RING_MAX)
        n = BRIDGE_RING_MAX;
    int k = 0;
    for (int i = 0; i < n && k < max; ++i)
        out[k++] = all[i];
    return k;
}

int ringCount(int sid)
{
    // Passing no array and no room asks for the number alone.
    int n = collectBridgeNeighbors(sid, nullptr, 0);
    return n;
}

// Gives a neutral island to the bridge's owner: only an island of player 0 changes hands, and a
// bridge of player 0 claims nothing. The island's frame, its stalag and the TYPE_NO_ISLAND squids
// within its footprint follow the new owner, so that the whole area agrees.
void claimIsland(MainSquid* bridge, MainSquid* piece)
{
    if (!onTheBoard(bridge))
        return;
    int isle = findTypeAt(piece->x, piece->y, TYPE_ISLAND);
    if (!live(isle))
        return;
    MainSquid* island = mainSquidAt(isle);
    if (island->getPlayerId() != 0 || !onTheBoard(island))
        return;
    int owner = bridge->getPlayerId();
    if (owner == INVALID_PLAYER_ID) {
        assertFailed("newPlayerId != INVALID_PLAYER_ID", __FILE__, __LINE__);
        return;
    }
    if (owner == 0)
        return;
    int colour = playerColorIndex(owner);
    island->setPlayerId(owner);
    island->setFrame(colour, 0);
    int stalag = findTypeAt(island->x, island->y, TYPE_ISLAND_STALAG);
    if (live(stalag))
        mainSquidAt(stalag)->setFrame(colour, 0);
    BoardRect r = island->getFootprintRect();
    SquidFinder f;
    for (f.init((int)std::ceil(r.x0), (int)std::ceil(r.y0), (int)r.x1, (int)r.y1); f.sid; f.next())
        if (!squidAt(f.sid)->isForm() && squidAt(f.sid)->getType() == TYPE_NO_ISLAND)
            mainSquidAt(f.sid)->setPlayerId(owner);
}

// Works in two ways. Without a list the connector is popped onto the board as a client piece and
// remembers both partners; with a list, as for a preview, it is only positioned and its sid handed
// to the caller. The answer is the new count, which stays the same when nothing was added to the
// list.
int makeConnector(MainSquid* bridge, MainSquid* piece, int* list, int capacity, int count, int owner)
{
    Squid* s = createSquid(TYPE_BRIDGE_CONNECTOR, ALLOC_CLIENT);
    if (!s)
        return count;
    MainSquid* c = static_cast<MainSquid*>(s);
    BoardCoord corner = piece->getTopLeft();
    corner.ceil();
    // The connector sits one step from the bridge towards the island's corner; half the direction
    // number picks its frame, so directions 2 and 3 share frame 1.
    int d = BoardCoord{bridge->x, bridge->y}.directionTo(corner.x, corner.y, 1);
    float px = bridge->x + (float)dirDX[d], py = bridge->y + (float)dirDY[d];
    c->frame = (uint8_t)(d / 2);
    c->playerId = (uint8_t)owner;
    if (!list) {
        // Bridge::onDestroy reads these two fields back to learn which bridge and which piece the
        // connector joins, so both places must change together.
        c->q = (uint16_t)bridge->getSid();
        c->islandId = (uint16_t)piece->getSid();
        c->popAt(px, py, pfFIRST_POP | pfCLIENT_POP | pfDONT_TRANSMIT);
        return count;
    }
    c->x = px;
    c->y = py;
    // A listed connector is never popped, so its screen position is worked out here: cell 10, 10
    // gives 160, 110.
    c->screenX = (uint16_t)(px * 16 + 0.5f);
    c->screenY = (uint16_t)(py * 11 + 0.5f);
    if (count < capacity)
        list[count++] = c->getSid();
    else
        freeSid(c->getSid());
    return count;
}

bool showCrackedFrame(MainSquid* m)
{
    int v = variantOf(m);
    // A variant of 10 or more is already a cracked one. Otherwise variant 3 looks for the same
    // letter with variant 13, and the answer is false when the table has no such frame.
    if (v >= 10)
        return false;
    const VeltType& t = m->getVeltType();
    int f = t.findFrameWithFlags(letterOf(m), 'P', v + 10, FF_CRACKED);
    if (f < 0)
        return false;
    m->setFrame(f, 0);
    return true;
}

// The walk over a network from a swept bridge.
void walkNetwork(int sid, int depth, int cameFrom)
{
    if (!live(sid) || !bridgeAt(sid)) {
        assertFailed(live(sid) ? "isBridge()" : "isValid() && !isDead() && !isFree()", __FILE__, __LINE__);
        return;
    }
    // Once the list is full, new pieces can't be recorded as met, so this bound on the depth is
    // what still ends the recursion.
    if (depth > BRIDGE_NETWORK_CAPACITY)
        return;
    int ring[BRIDGE_RING_MAX];
    int n = ringNeighbours(sid, ring, BRIDGE_RING_MAX);
    for (int i = 0; i < n; ++i) {
        int nb = ring[i];
        if (nb == cameFrom || !live(nb) || squidAt(nb)->isForm())
            continue;
        MainSquid* m = mainSquidAt(nb);
        bool isBridge = bridgeAt(nb) != nullptr;
        bool island = isIslandPiece(m);
        if (!isBridge && !island)
            continue;
        bool seen = isBridge && bridgeNetwork.contains(nb);
        if (isBridge && !seen && bridgeNetwork.size() < BRIDGE_NETWORK_CAPACITY)
            bridgeNetwork.append(nb);
        // Islands and the letters after 'I' (straight pieces, ends and the lone piece) stop the
        // walk; the branching and bent pieces 'A' to 'I' are walked through.
        if (island || letterOf(m) > 'I') {
            // A stop right beside the swept bridge, or one step further once a weak branch was
            // met, makes the network hang, but the stopping piece itself is taken out and keeps
            // its level.
            if (depth == 0 || (depth == 1 && weakBranchMark)) {
                hangingMark = true;
                bridgeNetwork.remove(nb);
            } else if (ringCount(nb) > 1) {
                // Further out, a stopping piece with more than one neighbour is held from
                // elsewhere and leaves the list; with only one it hangs along with the network and
                // stays in.
                bridgeNetwork.remove(nb);
            } else {
                hangingMark = true;
            }
        } else {
            // A neighbour with two or fewer neighbours of its own is a weak branch. The mark is
            // not taken back, so it also affects the neighbours walked after this one.
            if (depth == 0 && ringCount(nb) <= 2)
                weakBranchMark = true;
            // A piece already met is not walked again (loops of bent pieces).
            if (!seen)
                walkNetwork(nb, depth + 1, sid);
        }
    }
}

// The direction (0 north .. 3 west) the swept bridge hangs open to, -1 none.
int openEnd(const MainSquid* b, const int* ring, int n)
{
    int letter = letterOf(b);
    // An end piece is open opposite its single link: 'L' links south, so it answers 0, north.
    if (letter >= 'L' && letter <= 'O')
        return letter - 'L';
    if (letter == 'A' || letter == 'P' || letter < 'A' || letter > 'P')
        return -1;
    int mask = maskOf(b);
    int cx = cellOf(b->x), cy = cellOf(b->y);
    int found = 0;
    for (int d = 0; d < 4; ++d) {
        if (!(mask & (1 << d)))
            continue;
        // A linked side counts as open unless the surface squid in the next cell is also one of
        // the ring neighbours. Mask bit d and SIDE_DX[d], SIDE_DY[d] must name the same side.
        int there = groundAt(cx + SIDE_DX[d], cy + SIDE_DY[d]);
        bool among = false;
        for (int i = 0; i < n; ++i)
            among |= ring[i] == there;
        if (there && among)
            continue;
        ++found;
        // A three-way piece still stands with one open side. 'B' links north, east and south: with
        // only north open the answer is -1, with north and east open it is 1.
        bool threeWay = letter >= 'B' && letter <= 'E';
        if (!threeWay || found == 2)
            return d;
    }
    return -1;
}

// One step of the sweep, with the tests in a fixed order: a tiny graph falls even if it is hard,
// then hard pieces are left alone, then a piece without neighbours loses one level, and only a
// piece with an open end starts the costly walk.
void sweepBridge(int sid)
{
    if (!isValidSid(sid))
        return;
    Squid* s = squidAt(sid);
    if (s->isFree() || s->isDead() || s->isVoid() || s->isAbstract() || s->getType() != TYPE_BRIDGE || s->isForm())
        return;
    Bridge* b = bridgeAt(sid);
    if (!b)
        return;
    int size = graphSize(b);
    // The same limit as in Bridge::destroy, which lets hard pieces of so small a graph go. A size
    // of -1 means unknown and must not pass for small.
    if (size >= 0 && size <= 4) {
        b->destroy(0);
        return;
    }
    if (isBridgeHard(sid))
        return;
    int ring[BRIDGE_RING_MAX];
    int n = ringNeighbours(sid, ring, BRIDGE_RING_MAX);
    if (n == 0) {
        // On the server a lone piece at level 0 or 1 falls at once; one at level 4 goes to 3 and
        // waits for the next sweep.
        lowerSupport(sid, 1);
        return;
    }
    if (openEnd(b, ring, n) < 0)
        return;
    bridgeNetwork.clear();
    bridgeNetwork.append(sid);
    hangingMark = weakBranchMark = false;
    walkNetwork(sid, 0, 0);
    if (!hangingMark)
        return;
    // m becomes the lowest level above 0 in the network; pieces at 0 have not been weakened yet
    // and are passed over.
    int m = 0;
    for (int i = 0; i < bridgeNetwork.size(); ++i) {
        Bridge* k = bridgeAt(bridgeNetwork[i]);
        int level = k ? k->supportLevel() : 0;
        if (level > 0 && (m == 0 || level < m))
            m = level;
    }
    // o is the level the whole network is brought to: BRIDGE_WEAK_LEVEL on the first weakening,
    // then one below the weakest piece, capped at BRIDGE_WEAK_LEVEL. Levels 0, 5 and 3 give m = 3
    // and o = 2 if BRIDGE_WEAK_LEVEL is at least 3. When m is 1, o is 0 and the network falls.
    int o = m == 0 ? BRIDGE_WEAK_LEVEL : (m > BRIDGE_WEAK_LEVEL ? BRIDGE_WEAK_LEVEL : m) - 1;
    if (m == 0 || m > BRIDGE_WEAK_LEVEL)
        m = BRIDGE_WEAK_LEVEL;
    // Taken now because the swept bridge may itself be destroyed below, before the sound is
    // played.
    float bx = b->x, by = b->y;
    // Copied: a fall may destroy pieces of the list.
    int members[BRIDGE_NETWORK_CAPACITY];
    int count = bridgeNetwork.size();
    for (int i = 0; i < count; ++i)
        members[i] = bridgeNetwork[i];
    // The difference puts each piece exactly on o. For a piece at 0 it is negative, which raises
    // it to o. bridgeAt is asked again each time, as an earlier fall may have taken the piece.
    for (int i = 0; i < count; ++i)
        if (Bridge* k = bridgeAt(members[i]))
            lowerSupport(members[i], k->supportLevel() - o);
    // Sounds once for the network, on the step that crosses BRIDGE_CRACK_LEVEL.
    if (o < BRIDGE_CRACK_LEVEL && m >= BRIDGE_CRACK_LEVEL)
        playAt("bridgeCrack.wav", bx, by);
}

// Cuts a straight piece back to an end piece that opens towards the cut. For a north-south 'J' at
// y 20 and a cut at y 19 the result is 'L', linked only to the south; a cut at y 21 gives 'N'.
void runCut(int sid, int px, int py)
{
    Bridge* b = bridgeAt(sid);
    if (!b || !boss || noBridgeDeath())
        return;
    int letter = letterOf(b);
    int to;
    if (letter == 'J')
        to = b->y >= (float)py ? 'L' : 'N';
    else if (letter == 'K')
        to = b->x >= (float)px ? 'O' : 'M';
    else
        return;  // bent and other pieces stay as they are
    const VeltType& t = b->getVeltType();
    int endFrame = firstFrameOfSequence(TYPE_BRIDGE, to - 'A');
    if (endFrame < 0 || endFrame >= t.numFrames)
        return;
    int oldFrame = b->frame;
    bool hard = isBridgeHard(sid);
    // The end frame is put on for the neighbour count only, so that the count is that of the piece
    // after the cut. Each way on from here restores the old frame.
    b->frame = (uint8_t)endFrame;
    int ring[BRIDGE_RING_MAX];
    if (ringNeighbours(sid, ring, BRIDGE_RING_MAX) == 0) {
        b->frame = (uint8_t)oldFrame;
        b->destroy(0);
        return;
    }
    b->setSupportLevel(BRIDGE_CRACKED_SET);
    if (hard) {
        b->frame = (uint8_t)oldFrame;
        return;
    }
    b->frame = (uint8_t)oldFrame;
    // The successor is created before the old piece goes, so a failed allocation leaves the old
    // one standing with its lowered support. It is popped only after the old piece has left the
    // cell.
    Squid* fresh = createSquid(TYPE_BRIDGE, ALLOC_SERVER);
    if (!fresh)
        return;
    MainSquid* n = static_cast<MainSquid*>(fresh);
    n->frame = (uint8_t)endFrame;
    n->playerId = b->playerId;
    n->q = b->q;
    n->islandId = b->islandId;
    n->displayFlags = (uint8_t)((n->displayFlags & ~DF_INVISIBLE) | (b->displayFlags & DF_INVISIBLE));
    float x = b->x, y = b->y;
    b->destroy(0);
    n->popAt(x, y, pfFIRST_POP);
}

}  // namespace

// ------------------------------------------------------------ lookups

int bridgeMaskOfLetter(int letter) { return letter >= 'A' && letter <= 'P' ? MASK_OF[letter - 'A'] : -1; }

// Only the low four bits count, so 5 and 21 both give 'J'. MASK_OF holds each value from 0 to 15
// once, so the loop finds a letter for any mask.
int bridgeLetterOfMask(int mask)
{
    for (int i = 0; i < 16; ++i)
        if (MASK_OF[i] == (mask & 15))
            return 'A' + i;
    return 'P';
}

Squid* createBridge(int sid, int) { return installClass<Bridge>(sid); }
Squid* createResidence(int sid, int) { return installClass<Residence>(sid); }

// Null for an invalid, free or dead sid, for a form and for any other type; most functions here
// lean on this as their only check.
Bridge* bridgeAt(int sid)
{
    if (!live(sid) || squidAt(sid)->isForm() || squidAt(sid)->getType() != TYPE_BRIDGE)
        return nullptr;
    // A type table without the bridge class gives a plain piece.
    return dynamic_cast<Bridge*>(mainSquidAt(sid));
}

// Goes by the frame shown, not by the support level; isBridgeWeakened looks at the level instead.
bool isBridgeCracked(int sid)
{
    if (!isValidSid(sid) || squidAt(sid)->isFree() || squidAt(sid)->isForm() || !(squidAt(sid)->getGenus() & gBRIDGE))
        return false;
    return mainSquidAt(sid)->getFrameFlags() & FF_CRACKED;
}

bool isBridgeHard(int sid)
{
    if (!isValidSid(sid) || squidAt(sid)->isFree() || squidAt(sid)->isForm() || !(squidAt(sid)->getGenus() & gBRIDGE))
        return false;
    return mainSquidAt(sid)->getFrameFlags() & FF_HARD;
}

bool isBridgeWeakened(int sid)
{
    Bridge* b = bridgeAt(sid);
    int level = b ? b->supportLevel() : 0;
    return level >= 1 && level < BRIDGE_WEAK_LEVEL;
}

bool isCrackedBridgeAt(float x, float y)
{
    // Values outside the board and non-finite ones are turned away before the conversion to int,
    // which would be undefined for them.
    if (!std::isfinite(x) || !std::isfinite(y) || x < 0 || y < 0 || x > 255 || y > 255)
        return false;
    int s = groundAt(cellOf(x), cellOf(y));
    return s && isBridgeCracked(s);
}

bool isBridgeCutScheduled(int sid) { return isValidSid(sid) && findRegularProcess(sid, BRIDGE_CUT_EVENT) != nullptr; }

// ------------------------------------------------------------ states

int crackBridge(int sid)
{
    Bridge* b = bridgeAt(sid);
    if (!b)
        return 0;
    // The level drops even if the table has no cracked frame; the answer tells only whether the
    // picture changed, and cycleBridgeState depends on it.
    b->setSupportLevel(BRIDGE_CRACKED_SET);
    return showCrackedFrame(b) ? 1 : 0;
}

void repairBridge(int sid)
{
    Bridge* b = bridgeAt(sid);
    if (!b)
        return;
    b->setSupportLevel(0);
    int v = variantOf(b);
    // Back from the cracked variant to the plain one: 13 becomes 3.
    if (v >= 10)
        v -= 10;
    int f = b->getVeltType().findFrameOrNone(letterOf(b), 'P', v);
    if (f >= 0)
        b->setFrame(f, 0);
}

void hardenBridge(int sid)
{
    Bridge* b = bridgeAt(sid);
    if (!b)
        return;
    b->setSupportLevel(0);
    const VeltType& t = b->getVeltType();
    int found[32], n = 0;
    // The flags must equal FF_HARD exactly, so a frame with further flags is not taken. At most 32
    // candidates are kept and one is drawn at random.
    for (int i = 0; i < t.numFrames && n < 32; ++i)
        if (t.frames[i].sequence == letterOf(b) && t.frames[i].orientation == 'P' && t.frames[i].flags == FF_HARD)
            found[n++] = i;
    if (n > 0)
        b->setFrame(found[n == 1 ? 0 : randomInt((uint32_t)n)], 0);
}

void setAllBridges(int mode)
{
    for (int sid = 1; sid < numSquids; ++sid) {
        if (!bridgeAt(sid))
            continue;
        if (mode == 0)
            crackBridge(sid);
        else if (mode == 1)
            repairBridge(sid);
        else if (mode == 2)
            hardenBridge(sid);
    }
}

// Goes round from plain to hard to cracked and back to plain. A hard piece without a cracked frame
// is repaired instead, so the cycle doesn't stick.
void cycleBridgeState(int sid)
{
    if (!bridgeAt(sid))
        return;
    if (isBridgeCracked(sid))
        repairBridge(sid);
    else if (!isBridgeHard(sid))
        hardenBridge(sid);
    else if (!crackBridge(sid))
        repairBridge(sid);
}

// Takes amount off the level; a negative amount raises it, so 0 with -4 becomes 4. At 0 or below
// the server destroys the piece, while other machines hold it at 0 and leave the fall to the
// server. Elsewhere the level stays within 0 to 15.
void lowerSupport(int sid, int amount)
{
    Bridge* b = bridgeAt(sid);
    if (!b)
        return;
    int before = b->supportLevel();
    int level = before - amount;
    if (level <= 0 && holdsServerRole()) {
        // Every fallen piece leaves its surface graph, straight ones too, so
        // that nothing walks across the gap it leaves.
        b->destroy(0);
        return;
    }
    if (level < 0)
        level = 0;
    if (level > 15)
        level = 15;
    b->setSupportLevel(level);
    if (level < BRIDGE_CRACK_LEVEL && before >= BRIDGE_CRACK_LEVEL && showCrackedFrame(b)) {
    } else if (bridgeSwitch("drawQOnBridges")) {
        b->registerDisplay();
    }
    // Priests and rain walkers on a piece this weak are sent off it, unless they already have a
    // path to follow.
    if (level <= BRIDGE_MOVE_OFF_LEVEL) {
        int cx = cellOf(b->x), cy = cellOf(b->y);
        SquidFinder f;
        f.skipLevel0 = 1;
        for (f.init(cx, cy, cx, cy); f.sid; f.next()) {
            int u = f.sid;
            if (squidAt(u)->isForm() || !isPriestOrRainWalker(squidAt(u)->getType()))
                continue;
            if (!hasPathProcess(u))
                moveOffCrackedBridge(u);
        }
    }
}

// ------------------------------------------------------------ connecting

int connectBridge(int sid, int* list, int capacity)
{
    if (!live(sid) || squidAt(sid)->isForm())
        return 0;
    MainSquid* me = mainSquidAt(sid);
    bool isBridge = me->getGenus() & gBRIDGE;
    if (!isBridge && !isIslandPiece(me))
        return 0;
    int found[BRIDGE_RING_MAX * 2], n = 0;
    // A preview's piece is not on the board: its neighbours are those it would have.
    NeighborFinder f = me->isInWorld() ? NeighborFinder(sid, NF_REJECT_ABSTRACT)
                                       : NeighborFinder(me->x, me->y, me->getType(), me->frame, NF_REJECT_ABSTRACT);
    for (; f.sid && n < BRIDGE_RING_MAX * 2; f.next()) {
        if (squidAt(f.sid)->isForm())
            continue;
        Squid* o = squidAt(f.sid);
        if (isBridge ? isIslandPiece(o) : (o->getType() == TYPE_BRIDGE))
            found[n++] = f.sid;
    }
    int count = 0;
    for (int i = 0; i < n; ++i) {
        MainSquid* bridge = isBridge ? me : mainSquidAt(found[i]);
        MainSquid* piece = isBridge ? mainSquidAt(found[i]) : me;
        count = makeConnector(bridge, piece, list, capacity, count, bridge->getPlayerId());
        if (!list)
            claimIsland(bridge, piece);
    }
    return count;
}

void scheduleBridgeCut(int sid, float x, float y)
{
    if (!bridgeAt(sid) || !std::isfinite(x) || !std::isfinite(y))
        return;
    // Packs the cell into the timer's single float: x 12, y 34 gives 34 * 256 + 12 = 8716, which
    // Bridge::regularUpdate splits again. Board cells stay far below 2^24, so the float holds them
    // exactly.
    float value = (float)(((int)y << 8) | ((int)x & 0xFF));
    RegularProcess* p = new RegularProcess(BRIDGE_CUT_EVENT, sid, value);
    // Without a pid the kernel has not taken the process, so it is still ours to delete.
    if (!Kernel::pidOf(p))
        delete p;
}

void cutBridgeNow(int sid, float x, float y)
{
    if (!std::isfinite(x) || !std::isfinite(y))
        return;
    runCut(sid, (int)x & 0xFF, (int)y);
}

// ------------------------------------------------------------ the class

void Bridge::destroy(uint32_t popFlags)
{
    int size = graphSize(this);
    bool smallGraph = size >= 0 && size < 5;
    // In the editor, away from the boss, off the board or in a tiny graph the piece always goes.
    // Otherwise a hard frame or the noBridgeDeath switch keeps it, so callers can't count on the
    // piece being gone.
    bool dies = inEditorMode || !boss || !onTheBoard(this) || smallGraph ||
                (!(getFrameFlags() & FF_HARD) && !noBridgeDeath());
    if (dies)
        MainSquid::destroy(popFlags);
}

void Bridge::onDestroy(uint32_t popFlags)
{
    if (onTheBoard(this)) {
        int sid = getSid();
        int cx = cellOf(x), cy = cellOf(y);
        SquidFinder f;
        f.skipLevel0 = 1;
        for (f.init(cx - 1, cy - 1, cx + 1, cy + 1); f.sid; f.next()) {
            Squid* c = squidAt(f.sid);
            if (c->isForm() || c->getType() != TYPE_BRIDGE_CONNECTOR || c->isDead())
                continue;
            int bridge = c->q, piece = c->islandId;
            if (!isValidSid(bridge) || !isValidSid(piece))
                continue;
            Squid* b = squidAt(bridge);
            if (b->isAbstract() || b->isAstral())
                continue;
            // This piece counts as gone by its sid, whatever its own flags say at this moment. A
            // connector goes as soon as either of its partners has.
            bool bridgeGone = bridge == sid || b->isDead() || b->isFree();
            bool pieceGone = squidAt(piece)->isDead() || squidAt(piece)->isFree();
            if (bridgeGone || pieceGone)
                c->destroy(pfDONT_TRANSMIT);
        }
    }
    MainSquid::onDestroy(popFlags);
}

void Bridge::postDestroy(uint32_t popFlags)
{
    if (onTheBoard(this)) {
        spawnShrapnelLowGravity(getSid());
        playAt("bridgeFall.wav", x, y);
        int cx = cellOf(x), cy = cellOf(y);
        SquidFinder f;
        f.skipLevel0 = 1;
        // The carriers are collected first and dropped afterwards, so the search is over before
        // any fall changes the cell. At most 16 fall.
        int fallers[16], n = 0;
        for (f.init(cx, cy, cx, cy); f.sid && n < 16; f.next())
            if (!squidAt(f.sid)->isForm() && (squidAt(f.sid)->getGenus() & gWALKER) && carrierAt(f.sid))
                fallers[n++] = f.sid;
        for (int i = 0; i < n; ++i)
            if (Carrier* c = carrierAt(fallers[i]))
                c->fall();
    }
    MainSquid::postDestroy(popFlags);
}

uint32_t Bridge::postPop(uint32_t popFlags)
{
    if (popFlags & pfFIRST_POP)
        displayFlags |= DF_OVERDRAW;
    bool real = popFlags & pfFIRST_POP;
    bool astralPop = (popFlags & 4) && !isAbstract();
    // The base class finishes the pop first, and connectBridge then looks for neighbours from the
    // piece's place on the board.
    uint32_t answer = MainSquid::postPop(popFlags);
    if (real || astralPop)
        connectBridge(getSid(), nullptr, 0);
    return answer;
}

float Bridge::regularUpdate(int event, int, float lastValue)
{
    if (event == BRIDGE_DESTROY_EVENT) {
        if (boss)
            destroy(0);
        return 0;
    }
    if (event == BRIDGE_CUT_EVENT) {
        int v = (int)lastValue;
        runCut(getSid(), v & 0xFF, v >> 8);
        return 0;
    }
    return lastValue;
}

int Bridge::getDisplayFrame() { return frame; }

void Bridge::drawOverdraw(int screenX, int screenY)
{
    // The developer's view of the support level: its number centred on the
    // bridge's picture, two pixels lower.
    if (!bridgeSwitch("drawQOnBridges"))
        return;
    int cx = screenX, cy = screenY;
    const ShapeTable* st = getVeltType().shapeTable;
    if (st && frame < shapeTableCount(st)) {
        cx = screenX - frameHotX(st, frame) + frameWidth(st, frame) / 2;
        cy = screenY - frameHotY(st, frame) + frameHeight(st, frame) / 2;
    }
    char text[8];
    snprintf(text, sizeof text, "%d", supportLevel());
    TextContext context;
    context.colour = (int32_t)findNearestColor(255, 255, 255);
    context.flags = TEXT_OUTLINE;
    context.shadowColour = (int32_t)findNearestColor(0, 0, 0);
    int w = 0, h = 0;
    textExtent(text, &w, &h, context);
    drawText(text, cx - w / 2, cy - h / 2 + 2, context);
}

// ------------------------------------------------------------ the sweep

void resetBridgeSweep()
{
    sweep.windowStart = BRIDGE_SWEEP_FIRST;
    sweep.windowEnd = BRIDGE_SWEEP_END;
    sweep.current = BRIDGE_SWEEP_FIRST;
    sweep.nextTime = frameGameTime + sweep.period;
}

void setBridgeSweepPeriod(float seconds)
{
    // Zero, negative and non-finite periods fall back to the default, as bridgeSweep divides by
    // the period.
    sweep.period = std::isfinite(seconds) && seconds > 0 ? seconds : BRIDGE_SWEEP_PERIOD;
    sweep.nextTime = frameGameTime + sweep.period;
}

// Spreads one pass over the whole period. With a window of 1000 sids, a period of 2 and a frame of
// 0.05, 25 sids are visited; rounding down leaves some over, and the frame in which the pass is
// due visits the rest and starts again.
void bridgeSweep()
{
    if (!boss || FullTime::isPaused() || inEditorMode)
        return;
    int window = sweep.windowEnd - sweep.windowStart;
    bool due = sweep.nextTime <= frameGameTime;
    int n = window;
    if (!due) {
        double share = frameDelta > 0 ? frameDelta / sweep.period : 0;
        n = (int)(share * window);
    }
    int end = sweep.windowEnd < numSquids ? sweep.windowEnd : numSquids;
    for (int i = 0; i < n && sweep.current < end; ++i)
        sweepBridge(sweep.current++);
    if (due) {
        sweep.current = sweep.windowStart;
        sweep.nextTime = frameGameTime + sweep.period;
    }
}

void resetBridges()
{
    residenceList.clear();
    bridgeNetwork.clear();
    // The period is set before resetBridgeSweep, which works out the next due time from it.
    sweep.period = BRIDGE_SWEEP_PERIOD;
    resetBridgeSweep();
}

// ------------------------------------------------------------ residences

uint32_t Residence::postPop(uint32_t popFlags)
{
    uint32_t answer = MainSquid::postPop(popFlags);
    if (popFlags & pfFIRST_POP) {
        int under = groundAt(cellOf(x), cellOf(y));
        // A new residence takes the owner of the ground it stands on; on neutral ground it keeps
        // its own.
        if (under && !squidAt(under)->isForm() && squidAt(under)->playerId != 0)
            MainSquid::setPlayerId(squidAt(under)->playerId);
        residenceList.addUnique(getSid());
        startRegularTimer(getSid(), 0, 0, false);
        startRegularTimer(getSid(), 1, 0, false);
        q = (uint16_t)(q & ~0xFu);
    }
    return answer;
}

void Residence::postDestroy(uint32_t popFlags)
{
    if (onTheBoard(this))
        while (residenceList.remove(getSid())) {
        }
    MainSquid::postDestroy(popFlags);
}

float Residence::regularUpdate(int event, int callCount, float lastValue)
{
    switch (event) {
    case 0:
        q ^= 1;
        // Frames go in pairs and the low bit of q picks the half: frame 5 becomes 4 with the bit
        // clear and stays 5 with it set.
        setFrame((frame / 2) * 2 + (q & 1), pfANIM_DIRTY);
        return randomFloat(15.0f, 35.0f);
    // Searches a random strip three columns wide near the residence and moves the first lit or
    // unlit fringe it meets by one frame: lit goes to the next, unlit to the previous. The break
    // limits this to one fringe a call.
    case 1: {
        int rx = randomRange((int)x - 48, (int)x + 32);
        int ry = randomRange((int)y - 32, (int)y + 32);
        if (rx < 10)
            rx = 10;
        if (rx > 246)
            rx = 246;
        if (ry < 10)
            ry = 10;
        // The strip runs from three rows above the drawn row down to 32 below the residence, kept
        // on the board: with y 100 and ry 90 it covers rows 87 to 132.
        int top = ry >= 247 ? 243 : ry - 3;
        int bottom = (int)y + 32 < 246 ? (int)y + 32 : 246;
        if (top < 0)
            top = 0;
        if (bottom < top)
            return 1.0f;
        SquidFinder f;
        for (f.init(rx - 1, top, rx + 1, bottom); f.sid; f.next()) {
            if (squidAt(f.sid)->isForm() || squidAt(f.sid)->getType() != TYPE_FRINGE)
                continue;
            MainSquid* m = mainSquidAt(f.sid);
            int flags = m->getFrameFlags();
            if (flags & FF_LIT) {
                if (m->frame + 1 < m->getNumFrames())
                    m->setFrame(m->frame + 1, pfANIM_DIRTY);
                break;
            }
            if (flags & FF_UNLIT) {
                if (m->frame > 0)
                    m->setFrame(m->frame - 1, pfANIM_DIRTY);
                break;
            }
        }
        return 1.0f;
    }
    case 2:
        return 0;
    default:
        return MainSquid::regularUpdate(event, callCount, lastValue);
    }
}
