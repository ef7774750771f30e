/*
 * Three kinds of fence run between pairs of posts. Sun posts search four sides for their nearest
 * fellow and fill the gap with shield segments and marks; a shot asks fenceStopPoint which mark's
 * fence line it crosses first. Rain and thunder posts build nothing: a timer makes each look along
 * growing x and growing y for a partner, then acts on whatever stands between. Rain victims are
 * chosen on the server, which broadcasts each dissolve and then carries it out itself, while
 * clients repeat it through handleDissolve. Damage and destruction can remove posts in mid-scan,
 * so sids are kept and tested again with live before reuse.
 */
#include "world/fence.h"

#include <algorithm>
#include <cmath>

#include "core/Player.h"
#include "core/SquidFinder.h"
#include "core/VeltType.h"
#include "core/forms.h"
#include "core/regular.h"
#include "core/spot.h"
#include "core/geometry.h"
#include "core/playerMessages.h"
#include "display/effectsLightning.h"
#include "display/effectsShrapnel.h"
#include "display/sound.h"
#include "net/state.h"
#include "net/zacket/zacket.h"
#include "net/zacket/ztrans.h"
#include "core/debugState.h"
#include "shell/byteorder.h"
#include "shell/trace.h"
#include "world/Missile.h"

namespace {

constexpr uint32_t DISSOLVE_GENUS = 0x170100;  // flyer, emplacement, balloon, walker, bomb
constexpr uint32_t DISSOLVE_DESTROY_FLAGS = 0x400048;
constexpr int PRIEST_DISSOLVE_DAMAGE = 1000;
constexpr int MARK_BLOCK = 4;

void dropZacket(const char* handler, const char* why, int link)
{
    trace(TRACE_ERROR, "ERROR in %s: %s (link %d)\n", handler, why, link);
}

// The sid is checked before squidAt is called, so 0, negative and invalid sids simply answer
// false. Forms count as not live, as do free and dead squids.
bool live(int sid)
{
    if (sid <= 0 || !isValidSid(sid))
        return false;
    Squid* s = squidAt(sid);
    return !s->isFree() && !s->isDead() && !s->isForm();
}

// The matrix is read in one direction only, from a to b, so a caller needing mutual alliance must
// ask twice. A player number out of range is allied with nobody, not even itself.
bool allied(int a, int b)
{
    if (a < 0 || b < 0 || a >= MAX_PLAYERS || b >= MAX_PLAYERS)
        return false;
    return a == b || allianceMatrix[a][b] != 0;
}

bool paralysed(const Squid* s) { return (s->displayFlags & DF_PARALYSED) != 0; }

int reachOf(const Squid* s) { return (int)std::trunc(s->getVeltType().range); }

void startTimer(int sid, int event, float period) { startRegularTimer(sid, event, period, false); }

// Maps a coordinate to its block of four cells, capped at 63. For example 11 gives 11.5 / 4 =
// 2.875, block 2, while 12 gives 3.125, block 3.
int markBlock(float v) { return std::min((int)std::trunc((v + 0.5f) / (float)MARK_BLOCK), 63); }

// The squids a rectangle of the board meets, island pieces skipped.
template <class Visit>
void visitStrip(float ax, float ay, float bx, float by, Visit visit)
{
    // The corners may come in any order. Low edges are rounded down and kept at 0 or above, high
    // edges are rounded up, so partly covered cells are included. The visitor answers false to end
    // the walk early.
    float x0 = std::min(ax, bx), y0 = std::min(ay, by), x1 = std::max(ax, bx), y1 = std::max(ay, by);
    SquidFinder f;
    f.skipLevel0 = 1;
    for (f.init(std::max(0, (int)std::floor(x0)), std::max(0, (int)std::floor(y0)), (int)std::ceil(x1),
                (int)std::ceil(y1));
         f.sid; f.next())
        if (!visit(f.sid))
            return;
}

}  // namespace

// ------------------------------------------------------------ sun fence

int SunFence::findNeighbourPost(int dir)
{
    const VeltType& t = getVeltType();
    int r = reachOf(this);
    BoardCoord p{x, y};
    // The far corner is shifted by the footprint so that the strip is as wide as the post. With a
    // 2 by 2 footprint, reach 8 and a direction of (1, 0), it spans x to x + 7 and y - 1 to y.
    BoardCoord q{x + (float)(1 - t.footX + dirDX[dir] * r), y + (float)(1 - t.footY + dirDY[dir] * r)};
    q.clampToBoard();
    BoardCoord mine = getTopLeft();
    int best = 0;
    float bestDistance = 2.0f * (float)r;
    visitStrip(p.x, p.y, q.x, q.y, [&](int sid) {
        if (sid == getSid() || !live(sid) || squidAt(sid)->getType() != typeNum)
            return true;
        MainSquid* c = mainSquidAt(sid);
        // A partner must share this post's x or y exactly; posts that merely overlap the strip at
        // an offset are passed over.
        if (c->isAbstract() || c->isAstral() || !(c->x == x || c->y == y))
            return true;
        BoardCoord tl = c->getTopLeft();
        float d = std::hypot(tl.x - mine.x, tl.y - mine.y);
        // The comparison is strict, so of two equally distant posts the one met first is kept.
        if (d < bestDistance) {
            bestDistance = d;
            best = sid;
        }
        return true;
    });
    // Ownership is tested only after the nearest post is known. Another player's post therefore
    // blocks this side; the search does not go on to an own post behind it.
    if (best && mainSquidAt(best)->getPlayerId() != playerId)
        return 0;
    return best;
}

// Builds from this post outwards, without looking for segments or marks already there. Calling it
// twice without dropLinks in between would stack duplicates, which is why unlinkPosts pairs the
// two calls for each neighbour.
void SunFence::linkPosts()
{
    if (isAbstract() || isAstral())
        return;
    for (int dir = 0; dir < 8; dir += 2) {
        int n = findNeighbourPost(dir);
        if (!n)
            continue;
        MainSquid* other = mainSquidAt(n);
        placeFenceMarks(getSid(), n);
        buildFenceSegments(x, y, other->x, other->y, true);
    }
}

// Finds its partners by searching again, not from stored links, so it has to run while this post's
// position and its neighbours are still as they were when the links were made.
void SunFence::dropLinks()
{
    if (isAbstract() || isAstral())
        return;
    for (int dir = 0; dir < 8; dir += 2) {
        int n = findNeighbourPost(dir);
        if (!n)
            continue;
        MainSquid* other = mainSquidAt(n);
        removeFenceMarks(getSid(), n);
        // Both runs: the partner's own run ends a cell short of this one's
        // start, and the partner may no longer find this post to take it.
        buildFenceSegments(x, y, other->x, other->y, false);
        buildFenceSegments(other->x, other->y, x, y, false);
    }
}

void SunFence::unlinkPosts()
{
    // The neighbours are noted before anything is removed, because they need rebuilding after this
    // post has left the board.
    int neighbours[4];
    for (int i = 0; i < 4; ++i)
        neighbours[i] = findNeighbourPost(i * 2);
    dropLinks();
    // A live post is taken off the board so that the neighbours' searches cannot find it and may
    // join up with each other across the gap. A dead one needs no unpop, since live already
    // rejects it.
    bool alive = !isDead();
    if (alive)
        unpop(0);
    for (int n : neighbours)
        if (n && live(n) && squidAt(n)->getType() == TYPE_SUN_FENCE) {
            SunFence* f = static_cast<SunFence*>(mainSquidAt(n));
            // Old links go first, then new ones are made with this post out of the way; this
            // clears the neighbour's other sides too, so they are not built double.
            f->dropLinks();
            f->linkPosts();
        }
    if (alive)
        pop(pfDONT_TRANSMIT);
}

uint32_t SunFence::postPop(uint32_t popFlags)
{
    if ((popFlags & pfFIRST_POP) && !isAbstract() && !isAstral()) {
        if (getTheme() == THEME_SUN)
            startTimer(getSid(), 0, SUN_FENCE_PERIOD);
        linkPosts();
    }
    return Damageable::postPop(popFlags);
}

float SunFence::regularUpdate(int event, int count, float lastValue)
{
    if (event != 0)
        return Damageable::regularUpdate(event, count, lastValue);
    if (!paralysed(this)) {
        const VeltType& t = getVeltType();
        int seq = getSequenceIndex();
        int first = seq >= 0 && seq < NUM_SEQUENCES ? t.firstFrame[seq] : -1;
        int n = seq >= 0 && seq < NUM_SEQUENCES ? t.frameCount[seq] : 0;
        // Steps to the next frame of the sequence and wraps around. With first 10 and 4 frames,
        // frame 12 becomes 13 and frame 13 becomes 10 + (3 + 1 + 4) % 4 = 10.
        if (first >= 0 && n > 0)
            setFrame(first + ((int)frame - first + 1 + n) % n, 0);
    }
    // The period is answered for a paralysed post as well; paralysis only holds the picture still.
    return SUN_FENCE_PERIOD;
}

// Links are taken down before the base class handles the destruction, while the post's coordinates
// can still be used to find its partners.
void SunFence::onDestroy(uint32_t flags)
{
    unlinkPosts();
    Damageable::onDestroy(flags);
}

void linkFencePost(int sid)
{
    if (live(sid) && squidAt(sid)->getType() == TYPE_SUN_FENCE)
        static_cast<SunFence*>(mainSquidAt(sid))->linkPosts();
}

void unlinkFencePost(int sid)
{
    if (live(sid) && squidAt(sid)->getType() == TYPE_SUN_FENCE)
        static_cast<SunFence*>(mainSquidAt(sid))->unlinkPosts();
}

// ------------------------------------------------------------ segments and marks

void buildFenceSegments(float x1, float y1, float x2, float y2, bool create)
{
    // Each run includes its start and leaves out its end. Vertical posts at y 10 and 20 give cells
    // 9 to 15 from the first post, and 16 down to 10 from the second. Horizontal posts at x 10 and
    // 20 give 10 to 17, and 18 down to 11.
    x1 -= 1;
    y1 -= 1;
    x2 -= 1;
    y2 -= 1;
    char letter;
    float start, end, step, fixed;
    bool vertical = x1 == x2;
    if (vertical) {
        letter = 'J';
        fixed = x1;
        if (y2 > y1) {
            step = 1;
            end = y2 - 3;
            start = std::min(y1, end);
        } else {
            step = -1;
            start = y1 - 3;
            end = std::min(start, y2);
        }
    } else {
        letter = 'K';
        fixed = y1 - 1;
        if (x2 > x1) {
            step = 1;
            start = x1 - 1 + 2;
            end = x2 + 1 - 2;
        } else {
            step = -1;
            start = x1 + 1 - 2;
            end = x2 - 1 + 2;
        }
    }
    // With posts close together the start can lie beyond the end. Horizontal posts at x 10 and 11
    // give start 10 and end 9; pulling the start back to 9 makes the run empty instead of letting
    // the cursor walk away from its end.
    start = step > 0 ? std::min(start, end) : std::max(start, end);
    const VeltType& shield = typeOf(TYPE_FENCE_SHIELD);
    int seq = letter - 'A';
    int firstFrame = shield.firstFrame[seq] < 0 ? 0 : shield.firstFrame[seq];
    float cursor = start;
    // The cursor moves by whole cells and is compared for equality, so it meets the end only if
    // both have the same fractional part. MAX_FENCE_SEGMENTS bounds the loop otherwise.
    for (int i = 0; i < MAX_FENCE_SEGMENTS && cursor != end; ++i, cursor += step) {
        BoardCoord at = vertical ? BoardCoord{fixed, cursor} : BoardCoord{cursor, fixed};
        if (!at.isValid())
            continue;
        if (create) {
            Squid* s = createSquid(TYPE_FENCE_SHIELD, ALLOC_CLIENT);
            if (!s)
                return;
            MainSquid* m = static_cast<MainSquid*>(s);
            m->frame = (uint8_t)firstFrame;
            m->setPlayerId(0);
            m->popAt(at.x, at.y, pfDONT_TRANSMIT);
        } else {
            // Shields are matched by cell and by sequence letter, so a run crossing this one at
            // right angles keeps its segment. The sids are gathered first and destroyed
            // afterwards, so the finder is not walking squids that are being removed.
            int cx = (int)std::floor(at.x), cy = (int)std::floor(at.y);
            SquidFinder f;
            f.skipLevel0 = 1;
            int doomed[16];
            int n = 0;
            for (f.init(cx, cy, cx, cy); f.sid && n < 16; f.next())
                if (live(f.sid) && squidAt(f.sid)->getType() == TYPE_FENCE_SHIELD &&
                    (int)std::floor(squidAt(f.sid)->x) == cx && (int)std::floor(squidAt(f.sid)->y) == cy &&
                    mainSquidAt(f.sid)->getFrameSequence() == letter)
                    doomed[n++] = f.sid;
            for (int k = 0; k < n; ++k)
                if (live(doomed[k]))
                    squidAt(doomed[k])->destroy(0);
        }
    }
}

// Lays one mark in each block of four cells the line enters, not one per cell. Between top left
// corners (10, 5) and (20, 5), stepping along x, marks land at x 11, 12, 16 and 20. The cursor
// steps before it is tested, so the starting corner gets none.
void placeFenceMarks(int postSid, int otherSid)
{
    if (!live(postSid) || !live(otherSid))
        return;
    MainSquid* p = mainSquidAt(postSid);
    MainSquid* n = mainSquidAt(otherSid);
    BoardCoord a = p->getTopLeft(), b = n->getTopLeft();
    int d = a.directionTo(b.x, b.y, 1);
    BoardRect box;
    box.set(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y));
    BoardCoord lo{box.x0, box.y0}, hi{box.x1, box.y1};
    lo.clampToBoard();
    hi.clampToBoard();
    BoardCoord cursor = a;
    int lastBlockX = -1, lastBlockY = -1;
    for (int guard = 0; guard < 512; ++guard) {
        cursor.x += (float)dirDX[d];
        cursor.y += (float)dirDY[d];
        if (cursor.x < lo.x || cursor.y < lo.y || cursor.x > hi.x || cursor.y > hi.y)
            break;
        int bx = markBlock(cursor.x), by = markBlock(cursor.y);
        if (bx == lastBlockX && by == lastBlockY)
            continue;
        lastBlockX = bx;
        lastBlockY = by;
        Squid* s = createSquid(TYPE_FENCEMARK, ALLOC_CLIENT);
        if (!s)
            return;
        MainSquid* m = static_cast<MainSquid*>(s);
        // The mark carries both post sids in ordinary squid fields. The second is split: 0x1234 is
        // stored as 0x12 in the hit points and 0x34 in the graph number, so neither field may be
        // used for its usual purpose.
        m->setQ(postSid);
        m->setHitPoints(otherSid >> 8);
        m->setGraphNumber(otherSid & 0xFF);
        m->setPlayerId(p->getPlayerId());
        m->displayFlags |= DF_OVERDRAW;
        m->popAt(cursor.x, cursor.y, pfDONT_TRANSMIT);
    }
}

// Asks only for valid sids, not live ones, because onDestroy reaches this through dropLinks when
// the post may already be dead. Marks naming the post as either end are removed, so those laid by
// the partner go too.
void removeFenceMarks(int postSid, int otherSid)
{
    if (!isValidSid(postSid) || !isValidSid(otherSid))
        return;
    BoardCoord a = mainSquidAt(postSid)->getTopLeft(), b = mainSquidAt(otherSid)->getTopLeft();
    int doomed[256];
    int n = 0;
    visitStrip(a.x, a.y, b.x, b.y, [&](int sid) {
        if (live(sid) && squidAt(sid)->getType() == TYPE_FENCEMARK) {
            FenceMark* m = static_cast<FenceMark*>(mainSquidAt(sid));
            if (m->firstPost() == postSid || m->secondPost() == postSid)
                doomed[n++] = sid;
        }
        // Stops the walk once the array is full, which keeps the next store inside it.
        return n < 256;
    });
    for (int i = 0; i < n; ++i)
        if (live(doomed[i]))
            squidAt(doomed[i])->destroy(pfDONT_TRANSMIT);
}

// ------------------------------------------------------------ fence marks and shots

int FenceMark::writeState(uint8_t*) { return 0; }
// A mark is neither saved nor writes any state.
bool FenceMark::isSaveable() { return false; }
void FenceMark::drawOverdraw(int, int) {}

// Answers where a shot would meet this fence, or invalidCoord if a post, the gun or the target is
// gone. The owner's allies shoot through unless shootMyFriends is set.
BoardCoord FenceMark::crossing(int gunSid, int targetSid)
{
    int a = firstPost(), b = secondPost();
    if (!live(a) || !live(b) || !live(gunSid) || !live(targetSid))
        return invalidCoord;
    MainSquid* gun = mainSquidAt(gunSid);
    if (allied(gun->getPlayerId(), playerId) && !shootMyFriends)
        return invalidCoord;
    // The fence line runs between the middles of the two posts' cells.
    BoardCoord pa = mainSquidAt(a)->getTopLeft(), pb = mainSquidAt(b)->getTopLeft();
    BoardCoord m = muzzlePoint(gunSid);
    BoardCoord t = mainSquidAt(targetSid)->getTopLeft();
    // A cannon's shot is aimed at its lane point, so the crossing has to be worked out for that
    // line and not for the target's corner.
    if (gun->getGroup() == grCANNON)
        t = cannonLanePoint(m, t, gunSid);
    return lineIntersection(pa, pb, m, t);
}

BoardCoord fenceStopPoint(int gunSid, int targetSid)
{
    if (!live(gunSid) || !live(targetSid))
        return invalidCoord;
    BoardCoord m = muzzlePoint(gunSid);
    BoardRect box = muzzleBox(gunSid);
    BoardRect foot = mainSquidAt(targetSid)->getFootprintRect();
    float x0 = std::min({box.x0, foot.x0, foot.x1}), y0 = std::min({box.y0, foot.y0, foot.y1});
    float x1 = std::max({box.x1, foot.x0, foot.x1}), y1 = std::max({box.y1, foot.y0, foot.y1});
    // The box is widened to whole mark blocks, because a block's single mark may stand in a cell
    // the shot itself does not touch. An extent of 5.2 to 9.7 becomes 4 to 11.999.
    x0 = std::floor(x0 / MARK_BLOCK) * MARK_BLOCK;
    y0 = std::floor(y0 / MARK_BLOCK) * MARK_BLOCK;
    x1 = (std::floor(x1 / MARK_BLOCK) + 1) * MARK_BLOCK - 0.001f;
    y1 = (std::floor(y1 / MARK_BLOCK) + 1) * MARK_BLOCK - 0.001f;
    // One infinite or NaN edge makes the sum non-finite, so a single test covers all four before
    // visitStrip converts them to integers.
    if (!std::isfinite(x0 + y0 + x1 + y1))
        return invalidCoord;
    BoardCoord best = invalidCoord;
    float bestDistance = 10000.0f;
    visitStrip(x0, y0, x1, y1, [&](int sid) {
        if (squidAt(sid)->getType() != TYPE_FENCEMARK || !live(sid))
            return true;
        BoardCoord c = static_cast<FenceMark*>(mainSquidAt(sid))->crossing(gunSid, targetSid);
        if (c.equals(invalidCoord))
            return true;
        // Several marks can belong to the same or to different fences; the crossing closest to the
        // muzzle wins, since the shot gets there first.
        float d = std::hypot(c.x - m.x, c.y - m.y);
        if (d < bestDistance) {
            bestDistance = d;
            best = c;
        }
        return true;
    });
    return best;
}

// ------------------------------------------------------------ rain and thunder partners

void findFencePartners(MainSquid* p, int* east, int* south)
{
    *east = *south = 0;
    // Looks only towards larger x and larger y, so a pair is handled by one of its two posts and
    // not twice. The reach is exclusive: from x 10 with reach 8, cells 11 to 17 are tried.
    int x0 = (int)std::trunc(p->x), y0 = (int)std::trunc(p->y);
    int r = reachOf(p);
    int xEnd = (int)std::trunc(std::min(p->x + (float)r, 254.0f));
    int yEnd = (int)std::trunc(std::min(p->y + (float)r, 254.0f));
    auto partnerAt = [&](int i, int j) -> int {
        if (!(spotAt(i, j) & SPOT_FENCE_POST))
            return 0;
        int t = findTypeAt((float)i, (float)j, p->getType());
        if (!t || t == p->getSid() || !live(t))
            return 0;
        MainSquid* m = mainSquidAt(t);
        if (m->isAbstract() || paralysed(m))
            return 0;
        // Alliance is required in both directions, as the matrix need not be symmetrical.
        if (!allied(m->getPlayerId(), p->getPlayerId()) || !allied(p->getPlayerId(), m->getPlayerId()))
            return 0;
        // Only the cell holding the partner's own coordinates counts, not any other cell of its
        // footprint. A rejected post does not end the search; the next cell is tried.
        return m->x == (float)i && m->y == (float)j ? t : 0;
    };
    if (xEnd - 1 >= x0 && (spotFlagsInRect(x0, y0, xEnd - 1, y0) & SPOT_FENCE_POST))
        for (int i = x0 + 1; i <= xEnd - 1 && !*east; ++i)
            *east = partnerAt(i, y0);
    if (yEnd - 1 >= y0 && (spotFlagsInRect(x0, y0, x0, yEnd - 1) & SPOT_FENCE_POST))
        for (int j = y0 + 1; j <= yEnd - 1 && !*south; ++j)
            *south = partnerAt(x0, j);
}

// ------------------------------------------------------------ rain fence

uint32_t RainFence::postPop(uint32_t popFlags)
{
    if ((popFlags & pfFIRST_POP) && !isAbstract() && !isAstral())
        startTimer(getSid(), 0, RAIN_FENCE_PERIOD);
    return Damageable::postPop(popFlags);
}

namespace {
// The glow: the frames run down from the last one, one per call.
float glowStep(MainSquid* s, int count, float lastValue)
{
    // With 8 frames n is 7: call 0 shows frame 6, call 6 shows frame 0, and call 7 answers 0 as
    // there is nothing left to show.
    int n = s->getNumFrames() - 1;
    if (n < count + 1)
        return 0.0f;
    s->setFrame(n - (count + 1), 0);
    return lastValue;
}

void startGlow(int sid)
{
    // A glow already running is left alone, so repeated scans neither restart it nor add a second
    // timer.
    if (!findRegularProcess(sid, FENCE_GLOW_EVENT))
        startTimer(sid, FENCE_GLOW_EVENT, FENCE_GLOW_PERIOD);
}
}  // namespace

float RainFence::regularUpdate(int event, int count, float lastValue)
{
    // Paralysis holds up every event of the post here, including those meant for Damageable, and
    // hands back the old value unchanged.
    if (paralysed(this))
        return lastValue;
    if (event == 0) {
        fenceScan();
        return lastValue;
    }
    if (event == FENCE_GLOW_EVENT)
        return glowStep(this, count, lastValue);
    return Damageable::regularUpdate(event, count, lastValue);
}

void RainFence::fenceScan()
{
    int east = 0, south = 0;
    findFencePartners(this, &east, &south);
    int self = getSid();
    if (east)
        dissolveAlong(east, 1);
    // Dissolving along the first side may have destroyed this post, so nothing of it is touched
    // again until its sid has been tested.
    if (!live(self))
        return;
    if (south)
        dissolveAlong(south, 0);
    if ((east || south) && live(self))
        startGlow(self);
}

void RainFence::dissolveAlong(int partnerSid, int east)
{
    if (!live(partnerSid))
        return;
    // The partner's glow starts on clients too; only the choice of victims below is left to the
    // server.
    startGlow(partnerSid);
    if (!server)
        return;
    MainSquid* q = mainSquidAt(partnerSid);
    float ay = y - 1, by = q->y - 1;
    // The strip differs by direction. Posts at (10, 20) and (18, 20) cover x 9 to 17 and y 16 to
    // 17; posts at (10, 20) and (10, 30) cover x 9 and y 19 to 29.
    if (east) {
        ay -= 3;
        by -= 2;
    }
    // Copied into locals because the loop below may destroy this post, and the victims are
    // collected first so that the walk is finished before anything is destroyed.
    int self = getSid(), owner = playerId;
    int victims[MAX_DISSOLVE_VICTIMS];
    int n = 0;
    visitStrip(x - 1, ay, q->x - 1, by, [&](int sid) {
        if (sid == self || sid == partnerSid || !live(sid))
            return true;
        MainSquid* v = mainSquidAt(sid);
        uint32_t g = v->getGenus();
        // A vortex is spared even if it also has one of the genus bits that can be dissolved.
        if (v->isAbstract() || !(g & DISSOLVE_GENUS) || (g & gVORTEX))
            return true;
        if (allied(owner, v->getPlayerId()) && !shootMyFriends)
            return true;
        victims[n++] = sid;
        // A full list ends the walk; squids beyond the limit are left for a later scan.
        return n < MAX_DISSOLVE_VICTIMS;
    });
    for (int i = 0; i < n; ++i) {
        int v = victims[i];
        if (!live(v) || !live(self))
            continue;
        MainSquid* m = mainSquidAt(v);
        // Priests are damaged instead of dissolved, and dissolveVictim refuses them as well, so
        // both places must agree.
        if (m->getGenus() & gPRIEST) {
            m->takeDamage(PRIEST_DISSOLVE_DAMAGE, owner, self);
            continue;
        }
        // Bytes 4, 6 and 8 hold the victim, this post and its partner, and byte 10 the direction.
        // handleDissolve reads the same offsets. The server applies the dissolve directly
        // afterwards, since the handler turns away anyone holding the server role.
        uint8_t z[DISSOLVE_LENGTH];
        Zacket::initHeader(ZDissolve, DISSOLVE_LENGTH, 1, 0, z);
        put16(z + 4, (unsigned)v);
        put16(z + 6, (unsigned)self);
        put16(z + 8, (unsigned)partnerSid);
        z[10] = (uint8_t)(east ? 1 : 0);
        broadcastZacket(z);
        dissolveVictim(v, self, partnerSid, east);
    }
}

// Shared by the server's scan and the clients' handler. The victim must still be alive, but the
// post may be dead as long as its slot is not free, so a dissolve still takes place when its post
// has just died.
void dissolveVictim(int victimSid, int postSid, int partnerSid, int east)
{
    if (!isValidSid(victimSid) || !isValidSid(postSid))
        return;
    Squid* v = squidAt(victimSid);
    Squid* p = squidAt(postSid);
    if (v->isFree() || p->isFree() || v->isDead() || v->isForm() || p->isForm())
        return;
    int type = v->getType();
    if (type == TYPE_ALTAR || type == TYPE_GROWING_RAIN_BLOCKER || (v->getGenus() & gPRIEST))
        return;
    // Sound and effect come before the destruction because they need the victim's position and
    // squid. The kill is credited to the post's player.
    playSoundAt(v->x, v->y, "dissolve.wav");
    spawnDissolve(victimSid, postSid, partnerSid, east);
    v->destroy(flagsForKiller(mainSquidAt(postSid)->getPlayerId()) | DISSOLVE_DESTROY_FLAGS);
}

void handleDissolve(int linkId, const uint8_t* z, size_t size)
{
    const char* name = "handleDissolve";
    // The length is settled before any field is read. Next come the role and the sender, and last
    // the sids, which must lie between 1 and numSquids - 1.
    if (!z || size != (size_t)DISSOLVE_LENGTH || Zacket::length(z) != DISSOLVE_LENGTH) {
        dropZacket(name, "bad length", linkId);
        return;
    }
    if (holdsServerRole()) {
        dropZacket(name, "meant for the clients", linkId);
        return;
    }
    if (linkId != GAME_SERVER_ID) {
        dropZacket(name, "not from the game server", linkId);
        return;
    }
    int victim = get16(z + 4), post = get16(z + 6), partner = get16(z + 8), east = z[10];
    if (victim <= 0 || victim >= numSquids || post <= 0 || post >= numSquids || partner <= 0 ||
        partner >= numSquids || east > 1) {
        dropZacket(name, "sid or direction out of range", linkId);
        return;
    }
    dissolveVictim(victim, post, partner, east);
}

// ------------------------------------------------------------ thunder fence

uint32_t ThunderFence::postPop(uint32_t popFlags)
{
    if ((popFlags & pfFIRST_POP) && !isAbstract() && !isAstral())
        startTimer(getSid(), 0, THUNDER_FENCE_PERIOD);
    return Damageable::postPop(popFlags);
}

float ThunderFence::regularUpdate(int event, int count, float lastValue)
{
    // The first call, with count 0, does no damage. From then on lastValue serves as the time
    // covered by the scan. Unlike the rain fence, the base class still gets its turn afterwards,
    // even under paralysis.
    if (!paralysed(this) && event == 0 && count >= 1) {
        int self = getSid();
        fenceScan(lastValue);
        if (!live(self))
            return 0.0f;
    }
    return Damageable::regularUpdate(event, count, lastValue);
}

void ThunderFence::fenceScan(float period)
{
    // Damage per scan is rate times period, cut to a whole number: 12.5 per second over 0.5
    // seconds gives 6. A product below 1 gives no damage.
    int damage = (int)std::trunc(getVeltType().hpPerSec * period);
    int east = 0, south = 0;
    findFencePartners(this, &east, &south);
    int self = getSid();
    if (east)
        zapAlong(east, damage);
    if (south && live(self))
        zapAlong(south, damage);
}

void ThunderFence::zapAlong(int partnerSid, int damage)
{
    if (!live(partnerSid))
        return;
    MainSquid* q = mainSquidAt(partnerSid);
    int self = getSid(), owner = playerId;
    // Only the first and last enemies in the finder's order are remembered; those between them are
    // not hurt. Allies are always spared here, whatever shootMyFriends says.
    int first = 0, last = 0;
    visitStrip(x - 1, y - 1, q->x - 1, q->y - 1, [&](int sid) {
        if (sid == self || sid == partnerSid || !live(sid))
            return true;
        MainSquid* v = mainSquidAt(sid);
        if (v->isAbstract() || allied(owner, v->getPlayerId()) || !v->hasHitPoints())
            return true;
        if (!first)
            first = sid;
        last = sid;
        return true;
    });
    // With nobody in between, the bolt simply joins the two posts.
    if (!first) {
        spawnZap(self, partnerSid);
        return;
    }
    spawnZap(self, first);
    spawnZap(partnerSid, last);
    // Two victims share the damage and integer division drops the odd point, so 7 becomes 3 each;
    // a lone victim takes all 7. The second is tested again because hurting the first may have
    // removed it.
    if (first != last) {
        mainSquidAt(first)->takeDamage(damage / 2, owner, self);
        if (live(last))
            mainSquidAt(last)->takeDamage(damage / 2, owner, self);
    } else {
        mainSquidAt(first)->takeDamage(damage, owner, self);
    }
}

// ------------------------------------------------------------ start-up

void registerFenceFactories()
{
    // The casts by type in this code, such as TYPE_SUN_FENCE to SunFence, hold only while each
    // type is registered with its matching class.
    registerTypeFactory(TYPE_SUN_FENCE, &squidFactory<SunFence>);
    registerTypeFactory(TYPE_RAIN_FENCE, &squidFactory<RainFence>);
    registerTypeFactory(TYPE_THUNDER_FENCE, &squidFactory<ThunderFence>);
    registerTypeFactory(TYPE_FENCE_SHIELD, &squidFactory<FenceShield>);
    registerTypeFactory(TYPE_FENCEMARK, &squidFactory<FenceMark>);
}

void installFences() { registerZacketHandler(ZDissolve, 1, handleDissolve); }
