// Putting squids on the board and taking them off: positions, footprint
// marks in the spot array, registration in the squid hash, containers,
// frames and hash levels.
#include <cmath>

#include "core/Squid.h"
#include "core/SquidHash.h"
#include "core/spot.h"
#include "net/state.h"
#include "screens/commandTable.h"
#include "screens/minimap.h"
#include "shell/trace.h"

namespace {

void report(const char* text, int line) { assertFailed(text, __FILE__, line); }
// A failed check is only reported and the macro does not return, so a method that must not go on
// tests the condition again itself, as popAt does with isVoid() and isContained().
#define SQ_CHECK(cond, text) ((cond) ? (void)0 : report(text, __LINE__))

// popAt and unpop both ask this before calling markFootprint, so the answer has to be the same
// both times. If it changed while the squid stood, its marks would stay behind or be taken off
// without having been added.
bool marksFootprint(const Squid* s)
{
    uint32_t genus = s->getGenus();
    bool kind = (genus & 0xFF) || (genus & gSIDE_MARKING) || (s->getTypeFlags() & TYPE_FLAG_SURFACE);
    return kind && !s->isAstral() && !s->isContained();
}

// The spot flags a squid contributes to footprint cell (k, j).
int spotFlagsOfCell(const Squid* s, int k, int j)
{
    const VeltType& t = s->getVeltType();
    uint32_t genus = t.genus;
    int result = (int)(genus & 0xFF);
    if (!(genus & gSIDE_MARKING))
        return result;
    // Adding 0.9999 before the cast rounds a fraction up: 10.0 gives 10 and 10.5 gives 11. With
    // footX 5 and x 10 the columns run from 6 to 10, and only 7 to 9 lie strictly inside and can
    // become blocked.
    int x1 = (int)(s->x + 0.9999f);
    int y1 = (int)(s->y + 0.9999f);
    int x0 = x1 - t.footX + 1;
    int y0 = y1 - t.footY + 1;
    if (k > x0 && k < x1 && j > y0 && j < y1) {
        // A dais keeps its middle column open in the half with the lower j. For cells 6 to 10 both
        // ways, that is k 8 with j 7 and 8, while j 9 is blocked. An even width has no middle
        // column, so nothing stays open.
        bool daisOpening = (genus & gDAIS) && 2 * k - x0 == x1 && 2 * (j - y0) <= (y1 - y0);
        if (!daisOpening)
            result |= SPOT_BLOCKED;
    }
    return result;
}

struct Footprint {
    int x0, y0, x1, y1;
};

Footprint footprintCells(const Squid* s)
{
    const VeltType& t = s->getVeltType();
    int fx = (int)std::floor(s->x);
    int fy = (int)std::floor(s->y);
    return Footprint{fx - t.footX + 1, fy - t.footY + 1, fx, fy};
}

// Nothing about the marks is remembered: adding and removing both work the cells out again from
// position and type, so these must not change between the two calls.
void markFootprint(MainSquid* s, bool on)
{
    Footprint f = footprintCells(s);
    BoardCoord start = {(float)f.x0, (float)f.y0};
    if (on)
        SQ_CHECK(start.isValid(), "start.isValid()");
    uint32_t genus = s->getGenus();
    bool sideMarking = genus & gSIDE_MARKING;
    bool surface = s->getTypeFlags() & TYPE_FLAG_SURFACE;
    int sid = s->getSid();
    bool isle = on && sideMarking && isIsleAt(s->x, s->y);
    for (int j = f.y0; j <= f.y1; ++j) {
        for (int k = f.x0; k <= f.x1; ++k) {
            int cellFlags = spotFlagsOfCell(s, k, j);
            if (cellFlags) {
                if (on)
                    addSpotFlags(k, j, cellFlags);
                else
                    removeSpotFlags(k, j, cellFlags);
            }
            // A side-marking squid also changes its neighbours, the other squids found on its left
            // and right edge columns, corner rows left out. Placing sets or clears bits 1 and 2 of
            // a surface neighbour's q according to isIsleAt; removing clears both bits.
            if (sideMarking && (k == f.x0 || k == f.x1) && j != f.y0 && j != f.y1) {
                int side = sidAtCell(k, j);
                if (side && side != sid) {
                    Squid* o = squidAt(side);
                    if (!on)
                        o->q &= (uint16_t)~6;
                    else if (o->getTypeFlags() & TYPE_FLAG_SURFACE)
                        o->q = (uint16_t)((o->q & ~6) | (isle ? 2 : 0));
                }
            }
            if (on && surface) {
                int old = sidAtCell(k, j);
                if (old && old != sid)
                    trace(TRACE_GENERAL, "ERROR: gridSid %d( %s) replacing %d( %s)\n", sid, s->getVeltType().name,
                          old, squidAt(old)->getVeltType().name);
            }
        }
    }
}

void markMinimap(MainSquid* s)
{
    if ((s->getGenus() & (gISLAND | gBRIDGE)) && !s->isAstral())
        markMinimapBlockDirty(s->x, s->y);
}

bool onBoard(float v) { return v > 0.0f && v < (float)boardSize; }

// Islands and bridges have a level of their own, whatever their frame. The others are sorted by
// extent, with each limit belonging to the lower level: 2.0 gives 1, 4.0 gives 2 and 4.5 gives 3.
int levelOfExtent(int typeNum, int frame)
{
    if (typeOf(typeNum).genus & (gISLAND | gBRIDGE))
        return 0;
    float extent = frameExtentOf(typeNum, frame);
    if (extent <= 2.0f)
        return 1;
    if (extent > 4.0f)
        return 3;
    return 2;
}

}  // namespace

void MainSquid::popAt(float px, float py, uint32_t popFlags)
{
    SQ_CHECK(isValid(), "isValid()");
    SQ_CHECK(isVoid(), "isVoid()");
    SQ_CHECK(!isContained(), "!isContained()");
    if (!isVoid() || isContained())
        return;  // registering twice would corrupt the hash chains
    if (!onBoard(px) || !onBoard(py)) {
        if (!inMetamapMode)
            trace(TRACE_GENERAL, "Error %s popped to( %5.1f,%5.1f). Set to( 10,10)\n", getVeltType().name, (double)px,
                  (double)py);
        px = py = 10.0f;
    }
    // The position must be stored before the steps below, since the minimap, the footprint and the
    // hash all work from x and y.
    x = px;
    y = py;
    screenX = (uint16_t)(px * 16.0f + 0.5f);
    screenY = (uint16_t)(py * 11.0f + 0.5f);
    markMinimap(this);
    if (marksFootprint(this))
        markFootprint(this, true);
    int level = computeLevel();
    squidHash.insert(getSid(), x, y, level);
    if (level == 0)
        setIslandId(127);
    if (popFlags & pfANIM_DIRTY)
        registerDisplayDirty();
    else
        registerDisplay();
    if (!(displayFlags & DF_IN_WORLD)) {
        popFlags |= firstPopFlags();
        displayFlags |= DF_IN_WORLD;
    }
    popTail(popFlags);
    SQ_CHECK(!isContained(), "!isContained()");
}

void MainSquid::pop(uint32_t popFlags) { popAt(x, y, popFlags); }

void Squid::popTail(uint32_t popFlags)
{
    SQ_CHECK(isValid(), "isValid()");
    SQ_CHECK(isVoid(), "isVoid()");
    flags &= (uint8_t)~SF_VOID;
    SQ_CHECK(!(flags & SF_XMIT_JUST_CREATED), "!xmitJustCreatedFlag");
    uint32_t f;
    // A server marks pops of its own sids as server pops unless the caller passed pfCLIENT_POP.
    // Other pops count as client pops, except that a client keeps a given pfSERVER_POP. The server
    // transmits only when neither pfCLIENT_POP nor pfDONT_TRANSMIT is set.
    if (server) {
        if (!isClientSid()) {
            f = (popFlags & pfCLIENT_POP) ? popFlags : popFlags | pfSERVER_POP;
        } else {
            SQ_CHECK(!(popFlags & pfSERVER_POP), "!(popFlags & pfSERVER_POP)");
            f = popFlags | pfCLIENT_POP;
        }
    } else {
        f = (popFlags & pfSERVER_POP) ? popFlags : popFlags | pfCLIENT_POP;
    }
    if (server && !(f & (pfCLIENT_POP | pfDONT_TRANSMIT))) {
        bool fresh = f & 7;
        if (fresh)
            flags |= SF_XMIT_JUST_CREATED;
        transmit(-1, 0, f);
        flags &= (uint8_t)~SF_XMIT_JUST_CREATED;
    }
    // postPop is expected to bring the count back down by one. Comparing with the value from
    // before lets pops nest inside postPop, and restoring it keeps one imbalance from carrying
    // over.
    int basePostPop = curPostPop;
    ++curPostPop;
    postPop(f);
    if (curPostPop != basePostPop) {
        report("curPostPop == basePostPop", __LINE__);
        curPostPop = basePostPop;
    }
}

void MainSquid::unpop(uint32_t popFlags)
{
    SQ_CHECK(!isForm(), "!isForm()");
    SQ_CHECK(!isContained(), "!isContained()");
    SQ_CHECK(isValid(), "isValid()");
    if (isFree() || isVoid())
        return;
    flags |= SF_VOID;
    markMinimap(this);
    if (marksFootprint(this))
        markFootprint(this, false);
    // containerInsert puts nothing in the hash, so a contained squid is only unlinked from its
    // container and leaves before the hash removal below.
    if (isContained()) {
        containerRemove();
        if (squidServices.holdsGumpForm && squidServices.holdsGumpForm(getSid()) && squidServices.postCommand)
            squidServices.postCommand(Cmd::UpdateContents, getSid(), getSid());
        return;
    }
    squidHash.remove(getSid(), x, y);
    if (popFlags & pfANIM_DIRTY)
        registerDisplayDirty();
    else
        registerDisplay();
}

void MainSquid::popInto(int containerSid, uint32_t popFlags)
{
    report("0", __LINE__);
    x = (float)containerSid;
    y = 0.0f;
    if (squidServices.holdsGumpForm && squidServices.holdsGumpForm(containerSid) && squidServices.postCommand)
        squidServices.postCommand(Cmd::UpdateContents, containerSid, containerSid);
    containerInsert(containerSid, popFlags);
}

void Squid::containerInsert(int containerSid, uint32_t popFlags)
{
    SQ_CHECK(containerSid, "intoSid");
    SQ_CHECK(!(getGenus() & (gEMPLACEMENT | gVORTEX | gFACTORY)),
             "!(getGenus() & (gEMPLACEMENT|gVORTEX |gFACTORY))");
    int sid = getSid();
    if (!isValidSid(containerSid) || containerSid == sid)
        return;
    Squid* c = squidAt(containerSid);
    setParentSid(containerSid);
    // The squid becomes the new head of the container's list. With head 7 and new sid 9, 9 points
    // on to 7, 7 points back to 9 and head becomes 9, so the old head must be read before it is
    // overwritten.
    setNext(c->head);
    if (c->head)
        squidAt(c->head)->setPrevSid(sid);
    c->head = (uint16_t)sid;
    setPrevSid(0);
    flags |= SF_CONTAINED;
    popTail(popFlags | pfINTO_CONTAINER);
    SQ_CHECK(getType() != TYPE_CONTENT_FORM, "getType()!=contentFormType");
    SQ_CHECK(isForm(), "isForm()");
}

void Squid::containerRemove()
{
    SQ_CHECK(isContained(), "containedFlag");
    int parent = getParentSid();
    SQ_CHECK(parent, "parentSid");
    if (!isValidSid(parent))
        return;
    Squid* c = squidAt(parent);
    if (c->isFree()) {
        report("!p.isFree()", __LINE__);
        return;
    }
    // When the container is dead its list is left as it is, and SF_CONTAINED stays set on the
    // squid.
    if (c->isDead())
        return;
    int sid = getSid();
    int prev = getPrevSid();
    int after = next;
    if (prev)
        squidAt(prev)->setNext(after);
    if (after)
        squidAt(after)->setPrevSid(prev);
    if (c->head == sid) {
        SQ_CHECK(prev == 0, "prev == 0");
        c->head = (uint16_t)after;
    }
    flags &= (uint8_t)~SF_CONTAINED;
    if (!isForm() || getType() == TYPE_CONTENT_FORM)
        c->contentChanged(sid, 2);
}

int MainSquid::computeLevel()
{
    int level = levelOfExtent(typeNum, frame);
    hashLevel = (uint8_t)level;
    return level;
}

void MainSquid::setFrame(int newFrame, uint32_t popFlags)
{
    SQ_CHECK(popFlags == 0 || popFlags == pfANIM_DIRTY, "popFlags == 0 || popFlags == pfANIM_DIRTY");
    if (newFrame == frame)
        return;
    bool placed = !isVoid() && !isFree() && !isContained();
    // A frame of another size moves the squid to the hash level that fits it.
    if (!placed || hashLevel == levelOfExtent(typeNum, newFrame)) {
        if (placed)
            (popFlags & pfANIM_DIRTY) ? registerDisplayDirty() : registerDisplay();
        frame = (uint8_t)newFrame;
        if (placed)
            (popFlags & pfANIM_DIRTY) ? registerDisplayDirty() : registerDisplay();
        return;
    }
    // The squid has to be taken off under its old frame, because pop computes and stores the level
    // of the new one. The added flags keep popTail from transmitting this internal move.
    unpop(0);
    frame = (uint8_t)newFrame;
    pop(popFlags | pfCLIENT_POP | pfDONT_TRANSMIT);
}

int MainSquid::stepFrame(int delta, uint32_t popFlags)
{
    const VeltType& t = getVeltType();
    int seq = getSequenceIndex();
    if (seq < 0 || seq >= 16)
        return 0;
    int first = t.firstFrame[seq];
    int count = t.frameCount[seq];
    if (first < 0 || count <= 0)
        return 0;
    // With first 20 and count 4, a step of 1 from frame 23 gives pos 4, which wraps to frame 20. A
    // step of -1 from frame 20 gives pos -1, and since % keeps the sign, count is added to reach
    // frame 23.
    int pos = frame - first + delta;
    int wrapped = pos < 0 || pos >= count;
    pos %= count;
    if (pos < 0)
        pos += count;
    setFrame(first + pos, popFlags);
    return wrapped;
}
