/*
 * Applies the game server's board updates to this client's squids, and builds the draw lists and
 * view moves that depend on them. A handler checks length, link and ranges before the board
 * changes, then takes the slot, fills its fields and pops it with pfSERVER_POP. Full and
 * compressed states share one path: decodeCompressedState expands the short form into the full
 * record, stateProblem judges it and applyState writes it. A nonzero sidToVerify turns the next
 * state into a comparison instead of an update. The encoder and the decoder both use lastPlayerId,
 * so the order of compressed states matters.
 */
#include "net/ClientBoard.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/Player.h"
#include "core/Squid.h"
#include "core/SquidFinder.h"
#include "core/SquidHash.h"
#include "core/VeltType.h"
#include "core/forms.h"
#include "core/playerMessages.h"
#include "display/Renderer.h"
#include "display/shape.h"
#include "net/state.h"
#include "net/zacket/zacket.h"
#include "net/zacket/ztrans.h"
#include "screens/UserInput.h"
#include "screens/ui.h"
#include "shell/byteorder.h"
#include "shell/trace.h"
#include "world/CanonDecoder.h"
#include "world/Damageable.h"
#include "world/construction.h"

namespace {

constexpr int TRACE_COMPRESSION = 4;
constexpr int TRACE_DESTROY = 39;
constexpr int CHAL_PLAYER_COUNT = 40;
// The largest type number that fits the one-byte type field; the mark table has one entry more so
// that it can be used as an index.
constexpr int MARK_TYPES = 255;
constexpr uint32_t SMALL_STATE_SALVAGE = 0x20;
constexpr int VERIFY_WRAP_SID = 65534;

// Field offsets of the full state record.
enum {
    FS_SID = 4,
    // FS_X and FS_Y must stay adjacent, because compressedUpdateSquid copies both floats as one
    // block of 8 bytes.
    FS_X = 6,
    FS_Y = 10,
    FS_Q = 14,
    FS_TYPE = 16,
    FS_FLAGS = 17,
    FS_PLAYER = 18,
    FS_HP = 19,
    FS_Z = 21,
    FS_FRAME = 22,
    FS_DISPLAY = 23,
};

// Kinds of a compressed state, one mask bit each.
enum {
    // The order is the order of the data bytes, so it must match on both ends. The two forms of
    // one field sit side by side, which the decoder's pair check relies on. CK_TYPE comes before
    // hit points and z because it resets their defaults, and CK_FLAGS before CK_NEW because the
    // first assigns the flags and the second adds a bit.
    CK_POS_BYTES = 0,
    CK_POS_FLOATS,
    CK_Q_BYTE,
    CK_Q_WORD,
    CK_TYPE,
    CK_FLAGS,
    CK_NEW,
    CK_SAME_PLAYER,
    CK_PLAYER,
    CK_HP_BYTE,
    CK_HP_WORD,
    CK_Z,
    CK_FRAME,
    CK_DISPLAY,
    CK_COUNT
};
// Fourteen kinds give 0x3FFF; a mask with either of the two upper bits set is refused.
constexpr uint16_t KNOWN_KINDS = (1u << CK_COUNT) - 1;

// The player of the latest compressed state, or CRAZY_PLAYER_ID when there has been none. A "same
// player" kind refers to it, so sender and receiver must pass through the same sequence of states.
int lastPlayerId = CRAZY_PLAYER_ID;
int samePlayerCompression = 0;
CompressionCounters counters;
// The sid whose next state is to be compared only, or 0 when states are applied normally.
int sidToVerify = 0;
int lastVerifiedSid = 0;
// One bit per player for each type number: the page was shown.
uint16_t noMakeMarks[MARK_TYPES + 1] = {};
// The type the replication is creating at the moment (0 none).
int replicatingType = 0;

void drop(const char* handler, const char* why, int link)
{
    trace(TRACE_ERROR, "ERROR in %s: %s (link %d)\n", handler, why, link);
}

float readF32(const uint8_t* p)
{
    uint32_t v = get32(p);
    float f;
    memcpy(&f, &v, 4);
    return f;
}

// The cast through 16 bits brings the sign back: 0xFFFF reads as -1.
int16_t readI16(const uint8_t* p) { return (int16_t)(uint16_t)get16(p); }

// A zacket of a fixed length whose header agrees with what was received.
bool fixedLength(const uint8_t* z, size_t size, int length)
{
    // The pointer and sizes are tested before the header is read. More bytes than needed may have
    // been received, but the header must name exactly this length.
    return z && size >= (size_t)length && size >= ZACKET_HEADER_LENGTH && Zacket::length(z) == length;
}

// Board states come from the game server's link, and only a client takes
// them.
bool fromGameServer(const char* handler, int link)
{
    if (holdsServerRole()) {
        drop(handler, "a board state reached the game server", link);
        return false;
    }
    if (link != GAME_SERVER_ID) {
        drop(handler, "a board state from a link that is not the game server", link);
        return false;
    }
    return true;
}

// The sids the game server announces: server and predictable slots.
bool serverSid(int sid) { return sid >= FIRST_SERVER_SID && sid < numSquids; }
// Unlike serverSid this also admits slots below the server range. Slot 0 stays out because 0 means
// no squid.
bool anySid(int sid) { return sid > 0 && sid < numSquids; }

bool worldType(int type)
{
    // Table entries with an empty name count as unused. Callers test this before looking a
    // received type up with typeOf.
    return typeTable && type >= FIRST_WORLD_TYPE && type < NUM_TYPES && typeTable[type].name[0];
}

bool validOwner(int player)
{
    // Owner 0 is accepted outside the metamap only; there the range is 1 to 39.
    if (inMetamapMode)
        return player > 0 && player < CHAL_PLAYER_COUNT;
    return player >= 0 && player < MAX_PLAYERS;
}

bool typeHasHitPoints(int type) { return typeOf(type).typeFlags & TYPE_FLAG_HAS_HIT_POINTS; }

int defaultHitPoints(int type) { return typeHasHitPoints(type) ? typeOf(type).getMaxHitPoints() : 0; }

uint8_t typeZ(int type) { return (uint8_t)typeOf(type).zorder; }

// True only for values a byte can bring back exactly: 12 passes, while 12.5 and 256 fail. Negative
// zero is refused too, as its sign would be lost, and NaN fails the first comparison.
bool wholeByte(float v) { return v >= 0.0f && v <= 255.0f && std::floor(v) == v && !std::signbit(v); }

const char* typeName(int type) { return typeOf(type).name; }

// ------------------------------------------------------------ the PlayerNoMake marks

void checkOwnerMayMake(int owner, int type)
{
    if (inMetamapMode || owner < 1 || owner >= MAX_PLAYERS || type < 0 || type > MARK_TYPES)
        return;
    // Only what the lobby told us about the player can be judged.
    if (cachedCoreData[owner].subId == 0 || cachedCoreDataHasTech(owner, type))
        return;
    // One bit per owner in a 16-bit mask, so owners must stay below 16. The bit is set before the
    // page is told, which limits it to one page for an owner and type until resetNoMakeMarks.
    uint16_t bit = (uint16_t)(1u << owner);
    if (noMakeMarks[type] & bit)
        return;
    noMakeMarks[type] |= bit;
    Player* p = getPlayer(owner);
    char page[160];
    snprintf(page, sizeof page, "PlayerNoMake(%s,%s)", p ? p->name : "", typeOf(type).getDescription());
    tell(page);
    if (p)
        p->setCheater(true);
}

// ------------------------------------------------------------ applying a full state

void printVerify(int sid, const char* field, int serverValue, int clientValue)
{
    trace(TRACE_GENERAL, "VERIFY %d (client type=%s): %s %d != %d\n", sid, typeName(squidAt(sid)->typeNum), field,
          serverValue, clientValue);
}

// Only traces differences in type, owner and the free, dead and contained flags; the squid is not
// altered. Position and hit points are not compared.
void verifyAgainst(const uint8_t* state)
{
    int sid = (int)get16(state + FS_SID);
    Squid* s = squidAt(sid);
    int type = state[FS_TYPE], flags = state[FS_FLAGS], player = state[FS_PLAYER];
    if (type != s->typeNum)
        printVerify(sid, "type", type, s->typeNum);
    if (player != s->playerId)
        printVerify(sid, "playerId", player, s->playerId);
    if ((flags & SF_FREE) != (s->flags & SF_FREE))
        printVerify(sid, "freeFlag", flags & SF_FREE, s->flags & SF_FREE);
    if ((flags & SF_DEAD) != (s->flags & SF_DEAD))
        printVerify(sid, "deadFlag", flags & SF_DEAD, s->flags & SF_DEAD);
    if ((flags & SF_CONTAINED) != (s->flags & SF_CONTAINED))
        printVerify(sid, "containedFlag", flags & SF_CONTAINED, s->flags & SF_CONTAINED);
}

// Whether the footprint of a squid put on the board there stays on it (the
// board repairs a point off the board to 10, 10).
bool footprintFits(int type, float x, float y, int displayFlags)
{
    const VeltType& t = typeOf(type);
    // Types that leave no mark on the board, and astral squids, have no footprint to check.
    bool marks = (t.genus & 0xFF) || (t.genus & gSIDE_MARKING) || (t.typeFlags & TYPE_FLAG_SURFACE);
    if (!marks || (displayFlags & DF_ASTRAL))
        return true;
    auto onBoard = [](float v) { return v > 0.0f && v < (float)boardSize; };
    if (!onBoard(x) || !onBoard(y))
        x = y = 10.0f;
    // Tests the left and top edges. With x at 3.5 a footX of 3 gives first cell 3 - 3 + 1 = 1,
    // which fits, while a footX of 4 gives 0 and is refused.
    return std::floor(x) - (float)t.footX + 1.0f > 0.0f && std::floor(y) - (float)t.footY + 1.0f > 0.0f;
}

// The checks every full state passes before the board changes.
const char* stateProblem(const uint8_t* state)
{
    int sid = (int)get16(state + FS_SID);
    int type = state[FS_TYPE];
    if (!serverSid(sid))
        return "a sid outside the server range";
    // A state being verified is never written, so its contents are not judged here; differences
    // are exactly what the verification is meant to report. Only the sid has to be the announced
    // one.
    if (sidToVerify)
        return sid == sidToVerify ? nullptr : "a state for another sid than the one being verified";
    if (!worldType(type))
        return "a type outside the world types";
    if (!validOwner(state[FS_PLAYER]))
        return "a player outside the game";
    if (!std::isfinite(readF32(state + FS_X)) || !std::isfinite(readF32(state + FS_Y)))
        return "a position that is no number";
    if (state[FS_FLAGS] & (SF_FREE | SF_DEAD | SF_CONTAINED))
        return "a free, dead or contained squid";
    const VeltType& t = typeOf(type);
    if (t.shapeTable && state[FS_FRAME] >= t.shapeCount())
        return "a frame outside the type's pictures";
    if (!footprintFits(type, readF32(state + FS_X), readF32(state + FS_Y), state[FS_DISPLAY]))
        return "a footprint that leaves the board";
    Squid* s = squidAt(sid);
    // An occupied slot can be updated but not turned into another type; the old squid has to be
    // destroyed first.
    if (!s->isFree() && s->typeNum != type)
        return "a sid that holds another type here";
    return nullptr;
}

// Expects a state that stateProblem accepted. The slot is taken or reused, its fields are set, and
// popAt comes last so that it works with the finished values.
void applyState(const uint8_t* state)
{
    // The pending verification is used up here, so the next state is applied again.
    if (sidToVerify) {
        verifyAgainst(state);
        sidToVerify = 0;
        return;
    }
    int sid = (int)get16(state + FS_SID);
    int type = state[FS_TYPE];
    int stateFlags = state[FS_FLAGS];
    // Has to be read before takeSquid fills the slot.
    bool wasFree = squidAt(sid)->isFree();
    bool creating = wasFree || (stateFlags & SF_XMIT_JUST_CREATED);
    if (creating) {
        // duringLoad is a counter, and both it and replicatingType must be put back on every way
        // out, including the one where no squid could be taken.
        ++duringLoad;
        replicatingType = type;
    }
    Squid* taken = takeSquid(type, sid);
    if (!taken) {
        if (creating) {
            --duringLoad;
            replicatingType = 0;
        }
        return;
    }
    MainSquid* s = static_cast<MainSquid*>(taken);
    float x = readF32(state + FS_X), y = readF32(state + FS_Y);
    s->x = x;
    s->y = y;
    s->q = (uint16_t)get16(state + FS_Q);
    // Free, dead and contained are stripped, and SF_VOID marks the squid as off the board until
    // popAt below places it.
    s->flags = (uint8_t)((stateFlags & ~(SF_FREE | SF_DEAD | SF_CONTAINED)) | SF_VOID);
    s->setPlayerId(state[FS_PLAYER]);
    s->z = state[FS_Z];
    s->frame = state[FS_FRAME];
    s->setRemoteDisplayFlags(state[FS_DISPLAY]);
    // For a type without hit points the field is ignored and the squid's value stays as it was.
    if (typeHasHitPoints(type))
        s->hitPoints = readI16(state + FS_HP);
    uint32_t popFlags = pfSERVER_POP;
    if (creating) {
        popFlags |= s->firstPopFlags();
        // The bit describes this one arrival and must not stay in the squid's flags.
        s->flags &= (uint8_t)~SF_XMIT_JUST_CREATED;
        checkOwnerMayMake(s->playerId, type);
    }
    s->popAt(x, y, popFlags);
    if (creating) {
        --duringLoad;
        replicatingType = 0;
    }
}

// Every sid after the last verified one up to (not including) the new one,
// in the order the server walks them.
void checkGap(int newSid)
{
    // Starts after the last verified sid, or at the first server sid when there is none. If the
    // last was n and the new one is n + 3, then n + 1 and n + 2 are examined. Past the end the
    // walk goes back to the first server sid, and guard ends it after numSquids steps.
    int s = std::max(lastVerifiedSid, FIRST_SERVER_SID - 1) + 1;
    for (int guard = numSquids; guard-- > 0;) {
        if (s > VERIFY_WRAP_SID || s >= numSquids)
            s = FIRST_SERVER_SID;
        if (s == newSid)
            break;
        Squid* c = squidAt(s);
        // The server passed these sids over, so a world object here is a difference, and so is a
        // type number left in a free slot or a form.
        if (!c->isFree() && !c->isForm())
            trace(TRACE_GENERAL, "VERIFY %d (client type=%s): on server is free||form, but not on client\n", s,
                  typeName(c->typeNum));
        else if (c->typeNum != 0)
            trace(TRACE_GENERAL, "VERIFY %d (client type=%s): server type != client type\n", s,
                  typeName(c->typeNum));
        ++s;
    }
    lastVerifiedSid = newSid;
}

// Ends the destruction of a server squid: one that this machine already
// marked dead while it waited for the server's word is finished now.
void destroyFromServer(Squid* s, uint32_t popFlags)
{
    if (s->isFree())
        return;
    s->flags &= (uint8_t)~SF_DEAD;
    s->destroy(popFlags | pfSERVER_POP);
}

// A form that is in no container (off the board) is taken afresh: there is
// nothing to take it out of.
void releaseLooseForm(Squid* slot)
{
    if (!slot->isFree() && slot->isForm() && slot->isVoid() && !slot->isContained()) {
        // Marking the slot free makes takeSquid treat it as unused.
        slot->flags &= (uint8_t)~SF_VOID;
        slot->flags |= SF_FREE;
    }
}

// ------------------------------------------------------------ draw lists

// The frame box meets a board rectangle (in the renderer's terms: its
// screen rectangle through screenToBoard), widened for the selection marks.
bool frameMeets(int type, int frame, float x, float y, float x0, float y0, float x1, float y1, bool selected)
{
    // An empty rectangle means there is nothing to draw for this frame.
    ScreenRect r = drawnFrameRect(type, frame, x, y);
    if (r.x1 <= r.x0 || r.y1 <= r.y0)
        return false;
    // A frame 10 pixels wide grows by 9 and then 3 on each side to 34. A wide one grows by 3 on
    // each side, and both gain 9 at the top.
    if (selected) {
        if (r.x1 - r.x0 < 19) {
            r.x0 -= 9;
            r.x1 += 9;
        }
        r.y0 -= 9;
        r.x0 -= 3;
        r.x1 += 3;
    }
    BoardCoord a = screenToBoard(r.x0, r.y0), b = screenToBoard(r.x1, r.y1);
    // The comparisons are strict, so boxes that merely touch do not meet.
    return a.x < x1 && b.x > x0 && a.y < y1 && b.y > y0;
}

// How far, in pixels, a frame of a squid of each hash level may reach from
// the squid's point, taken over every frame of every type that has a frame
// of that level (a squid keeps its level when a frame change would move it),
// with room for the selection marks.  Worked out again whenever the type
// table or its shapes change.
struct FrameReach {
    // Fingerprint of the type table that the numbers were worked out from.
    uintptr_t signature = 0;
    int x[HASH_LEVEL_COUNT] = {};
    int y[HASH_LEVEL_COUNT] = {};
};
FrameReach frameReach;
// The most that frameMeets adds on one side, 9 + 3 pixels. It has to grow when those margins do,
// or selected squids near the edge of the view would not be looked at.
constexpr int SELECTION_MARGIN = 12;

// Islands and bridges go to level 0. Other frames are sorted by extent: up to 2 is level 1, above
// 2 and up to 4 is level 2, and beyond that level 3, so 3.0 gives 2.
int frameLevel(const VeltType& t, int typeNum, int frame)
{
    if (t.genus & (gISLAND | gBRIDGE))
        return 0;
    float extent = frameExtentOf(typeNum, frame);
    return extent <= 2.0f ? 1 : extent > 4.0f ? 3 : 2;
}

const FrameReach& reachOfLevels()
{
    // Mixes the address of the type table with each type's shape table and frame count. As long as
    // the result is the same, the cached reach is returned without another pass over the frames.
    uintptr_t signature = (uintptr_t)typeTable;
    if (typeTable)
        for (int t = 0; t < NUM_TYPES; ++t)
            signature = signature * 31 + (uintptr_t)typeTable[t].shapeTable + (uintptr_t)typeTable[t].numFrames;
    if (signature == frameReach.signature)
        return frameReach;
    frameReach = FrameReach();
    frameReach.signature = signature;
    for (int typeNum = 0; typeTable && typeNum < NUM_TYPES; ++typeNum) {
        const VeltType& t = typeTable[typeNum];
        const ShapeTable* st = t.shapeTable;
        if (!st || t.numFrames <= 0)
            continue;
        int frames = shapeTableCount(st);
        // Bit mask of the levels that this type's regular frames fall in. The reach below is taken
        // over all frames in the shape table, including those from numFrames on, which serve as
        // shadows.
        unsigned levels = 0;
        for (int f = 0; f < t.numFrames && f < frames; ++f)
            levels |= 1u << frameLevel(t, typeNum, f);
        int rx = 0, ry = 0;
        for (int f = 0; f < frames; ++f) {
            int hx = frameHotX(st, f), hy = frameHotY(st, f);
            // The farther of the two edges from the hot spot counts: a width of 64 with the hot
            // spot at 20 reaches 44 pixels, and 56 with the margin.
            rx = std::max({rx, std::abs(hx), std::abs(frameWidth(st, f) - hx)});
            ry = std::max({ry, std::abs(hy), std::abs(frameHeight(st, f) - hy)});
        }
        for (int level = 0; level < HASH_LEVEL_COUNT; ++level)
            if (levels >> level & 1) {
                frameReach.x[level] = std::max(frameReach.x[level], rx + SELECTION_MARGIN);
                frameReach.y[level] = std::max(frameReach.y[level], ry + SELECTION_MARGIN);
            }
    }
    return frameReach;
}

}  // namespace

// ------------------------------------------------------------ handlers

void handleSquidState(int linkId, const uint8_t* z, size_t size)
{
    const char* name = "handleSquidState";
    if (!fixedLength(z, size, SQUID_STATE_LENGTH)) {
        drop(name, "bad length", linkId);
        return;
    }
    if (!fromGameServer(name, linkId))
        return;
    if (const char* why = stateProblem(z)) {
        drop(name, why, linkId);
        return;
    }
    applyState(z);
}

// Expands a compressed state into a full record in out, starting from defaults and reading the
// data in the order of the mask bits. A mask of 0x2101 with data 12, 34, 3, 0 means position (12,
// 34), player 3 and display flags 0, with the default type. On failure neither out nor
// lastPlayerId has changed. The sid is copied but not judged, so callers still need stateProblem.
bool decodeCompressedState(const uint8_t* z, size_t size, uint8_t* out, const char** why)
{
    auto fail = [&](const char* text) {
        if (why)
            *why = text;
        return false;
    };
    if (!z || size < (size_t)COMPRESSED_STATE_HEADER || size < ZACKET_HEADER_LENGTH)
        return fail("short");
    int length = Zacket::length(z);
    int dataLength = z[8];
    if (length != COMPRESSED_STATE_HEADER + dataLength || size < (size_t)length)
        return fail("the data length does not fit the zacket");
    unsigned mask = get16(z + 6);
    if (mask & ~(unsigned)KNOWN_KINDS)
        return fail("unknown kinds in the mask");
    // Each number is the lower bit of a pair whose other form is the next bit. Both at once would
    // give one field two values.
    for (int pair : {CK_POS_BYTES, CK_Q_BYTE, CK_SAME_PLAYER, CK_HP_BYTE})
        if ((mask >> pair & 1) && (mask >> (pair + 1) & 1))
            return fail("two kinds of one field in the mask");
    const uint8_t* data = z + COMPRESSED_STATE_HEADER;
    int index = 0;
    bool overrun = false;
    // Hands out the next n data bytes, or null once they would run past the end. The overrun flag
    // then stops the loop, and the failure is reported after it.
    auto take = [&](int n) -> const uint8_t* {
        if (index + n > dataLength) {
            overrun = true;
            return nullptr;
        }
        const uint8_t* p = data + index;
        index += n;
        return p;
    };
    float x = -10000.0f, y = -10000.0f;
    // The working copy goes back into lastPlayerId only when the whole zacket proved good.
    int last = lastPlayerId;
    int q = 0, type = COMPRESSED_DEFAULT_TYPE, flags = 0, player = last, frame = 0, display = 0;
    int hp = defaultHitPoints(type), zOrder = typeZ(type);
    for (int kind = 0; kind < CK_COUNT && !overrun; ++kind) {
        if (!(mask >> kind & 1))
            continue;
        const uint8_t* p = nullptr;
        switch (kind) {
        case CK_POS_BYTES:
            if ((p = take(2))) {
                x = p[0];
                y = p[1];
            }
            break;
        case CK_POS_FLOATS:
            if ((p = take(8))) {
                x = readF32(p);
                y = readF32(p + 4);
            }
            break;
        case CK_Q_BYTE:
            if ((p = take(1)))
                q = p[0];
            break;
        case CK_Q_WORD:
            if ((p = take(2)))
                q = (int)get16(p);
            break;
        case CK_TYPE:
            if ((p = take(1))) {
                type = p[0];
                // Tested at once, not after the loop, because the next two lookups index the type
                // table with it.
                if (!worldType(type))
                    return fail("a type outside the world types");
                // The type's hit points and z order are the defaults of
                // the kinds that follow.
                hp = defaultHitPoints(type);
                zOrder = typeZ(type);
            }
            break;
        case CK_FLAGS:
            if ((p = take(1)))
                flags = p[0];
            break;
        case CK_NEW:
            // Added to the flags, so it holds with or without a flags byte before it.
            flags |= SF_XMIT_JUST_CREATED;
            break;
        case CK_SAME_PLAYER:
            if (last == CRAZY_PLAYER_ID)
                return fail("the same player before any player since the compression began");
            player = last;
            break;
        case CK_PLAYER:
            if ((p = take(1))) {
                player = p[0];
                last = player;
            }
            break;
        case CK_HP_BYTE:
            if ((p = take(1)))
                hp = p[0];
            break;
        case CK_HP_WORD:
            if ((p = take(2)))
                hp = readI16(p);
            break;
        case CK_Z:
            if ((p = take(1)))
                zOrder = p[0];
            break;
        case CK_FRAME:
            if ((p = take(1)))
                frame = p[0];
            break;
        case CK_DISPLAY:
            if ((p = take(1)))
                display = p[0];
            break;
        default:
            break;
        }
    }
    if (overrun)
        return fail("the data runs past its length");
    // Spare bytes mean that mask and data disagree, so none of the fields can be relied on.
    if (index != dataLength)
        return fail("data left over after the last kind");
    if (!std::isfinite(x) || !std::isfinite(y))
        return fail("a position that is no number");
    // Reached when no kind named a player and no earlier state did either; otherwise the last
    // player is the default.
    if (player == CRAZY_PLAYER_ID)
        return fail("no player");
    lastPlayerId = last;
    memset(out, 0, SQUID_STATE_LENGTH);
    Zacket::initHeader(ZSquidState, SQUID_STATE_LENGTH, SQUID_ZACKET_VERSION, 0, out);
    put16(out + FS_SID, get16(z + 4));
    putFloat(out + FS_X, x);
    putFloat(out + FS_Y, y);
    put16(out + FS_Q, (uint32_t)q);
    out[FS_TYPE] = (uint8_t)type;
    out[FS_FLAGS] = (uint8_t)flags;
    out[FS_PLAYER] = (uint8_t)player;
    put16(out + FS_HP, (uint32_t)(uint16_t)hp);
    out[FS_Z] = (uint8_t)zOrder;
    out[FS_FRAME] = (uint8_t)frame;
    out[FS_DISPLAY] = (uint8_t)display;
    return true;
}

void handleCompressedState(int linkId, const uint8_t* z, size_t size)
{
    const char* name = "handleCompressedState";
    if (!fromGameServer(name, linkId))
        return;
    uint8_t state[SQUID_STATE_LENGTH];
    const char* why = "malformed";
    if (!decodeCompressedState(z, size, state, &why)) {
        drop(name, why, linkId);
        return;
    }
    // By now lastPlayerId has moved on even if the state is refused here, which keeps it in step
    // with a sender that has already counted this state.
    if (const char* problem = stateProblem(state)) {
        drop(name, problem, linkId);
        return;
    }
    applyState(state);
}

// Writes the short form of a full record to out and returns its length. A field equal to what the
// decoder would assume is left out. out needs room for the header and COMPRESSED_STATE_MAX_DATA
// bytes. The kinds are added in bit order, because the decoder reads them that way.
int compressedUpdateSquid(uint8_t* out, const uint8_t* full)
{
    uint8_t data[COMPRESSED_STATE_MAX_DATA];
    int n = 0;
    unsigned mask = 0;
    auto bit = [&](int kind) { mask |= 1u << kind; };
    float x = readF32(full + FS_X), y = readF32(full + FS_Y);
    // Both coordinates must fit: (12, 34) takes 2 bytes, while (12, 34.5) sends both as floats in
    // 8.
    if (wholeByte(x) && wholeByte(y)) {
        bit(CK_POS_BYTES);
        data[n++] = (uint8_t)x;
        data[n++] = (uint8_t)y;
    } else {
        bit(CK_POS_FLOATS);
        // Copied without conversion, since both records hold floats in the same byte order.
        memcpy(data + n, full + FS_X, 8);
        n += 8;
    }
    unsigned q = get16(full + FS_Q);
    // 0 is the decoder's default and is not sent. 200 goes as one byte and 300 as a word.
    if (q != 0 && q < 256) {
        bit(CK_Q_BYTE);
        data[n++] = (uint8_t)q;
    } else if (q >= 256) {
        bit(CK_Q_WORD);
        put16(data + n, q);
        n += 2;
    }
    int type = full[FS_TYPE];
    if (type != COMPRESSED_DEFAULT_TYPE) {
        bit(CK_TYPE);
        data[n++] = (uint8_t)type;
    }
    int flags = full[FS_FLAGS];
    // When just-created is the only flag, the CK_NEW bit alone carries it and the byte is saved.
    if (flags & ~SF_XMIT_JUST_CREATED) {
        bit(CK_FLAGS);
        data[n++] = (uint8_t)flags;
    }
    if (flags & SF_XMIT_JUST_CREATED)
        bit(CK_NEW);
    int player = full[FS_PLAYER];
    // With the option on, states of players 3, 3 and 5 are sent as player 3, same player, player
    // 5. With it off each state names its player, and lastPlayerId is still kept up to date.
    if (samePlayerCompression && player == lastPlayerId) {
        bit(CK_SAME_PLAYER);
    } else {
        bit(CK_PLAYER);
        data[n++] = (uint8_t)player;
        lastPlayerId = player;
    }
    int hp = readI16(full + FS_HP);
    // Full hit points are the decoder's default for the type, so only a damaged or otherwise
    // differing value is sent.
    if (typeHasHitPoints(type) && hp != typeOf(type).getMaxHitPoints()) {
        if (hp >= 0 && hp < 256) {
            bit(CK_HP_BYTE);
            data[n++] = (uint8_t)hp;
        } else {
            // Negative values go as a word too: a byte would lose the sign.
            bit(CK_HP_WORD);
            put16(data + n, (uint32_t)(uint16_t)hp);
            n += 2;
        }
    }
    if (full[FS_Z] != typeZ(type)) {
        bit(CK_Z);
        data[n++] = full[FS_Z];
    }
    if (full[FS_FRAME] != 0) {
        bit(CK_FRAME);
        data[n++] = full[FS_FRAME];
    }
    // The display flags are sent even when they are 0.
    bit(CK_DISPLAY);
    data[n++] = full[FS_DISPLAY];

    int length = COMPRESSED_STATE_HEADER + n;
    Zacket::initHeader(ZCompressedState, length, 1, 0, out);
    // The two sid bytes are copied in the order they already have in the full record.
    out[4] = full[FS_SID];
    out[5] = full[FS_SID + 1];
    put16(out + 6, mask);
    out[8] = (uint8_t)n;
    memcpy(out + COMPRESSED_STATE_HEADER, data, (size_t)n);
    ++counters.updates;
    counters.bytes += length;
    // Every 256 updates the share of the full size that was really sent is traced as a percentage.
    if (counters.updates % 256 == 0)
        trace(TRACE_COMPRESSION, "compressedUpdateSquid %d%%\n",
              (int)(counters.bytes * 100 / (counters.updates * SQUID_STATE_LENGTH)));
    return length;
}

// Forgets the last player even when the setting stays the same, so the next state names its player
// in full.
void setSamePlayerCompression(int on)
{
    lastPlayerId = CRAZY_PLAYER_ID;
    samePlayerCompression = on ? 1 : 0;
}

int lastCompressedPlayerId() { return lastPlayerId; }
int samePlayerCompressionOn() { return samePlayerCompression; }
CompressionCounters compressionCounters() { return counters; }
void resetCompressionCounters() { counters = CompressionCounters(); }

void handleContentState(int linkId, const uint8_t* z, size_t size)
{
    const char* name = "handleContentState";
    ContentState c;
    if (!fixedLength(z, size, CONTENT_STATE_LENGTH) || !readContentState(z, size, c)) {
        drop(name, "bad length", linkId);
        return;
    }
    if (!fromGameServer(name, linkId))
        return;
    if (!serverSid(c.sid)) {
        drop(name, "a sid outside the server range", linkId);
        return;
    }
    if (c.contentType <= 0 || c.contentType >= NUM_TYPES) {
        drop(name, "a content type outside the table", linkId);
        return;
    }
    if (c.flags & (SF_FREE | SF_DEAD)) {
        drop(name, "a free or dead content", linkId);
        return;
    }
    // The container may lie outside the server range, but a content cannot be its own container.
    if (!anySid(c.parentSid) || c.parentSid == c.sid) {
        drop(name, "a container sid outside the slot range", linkId);
        return;
    }
    Squid* container = squidAt(c.parentSid);
    if (container->isFree() || container->isDead() || container->isForm()) {
        drop(name, "a container that is no live world object here", linkId);
        return;
    }
    Squid* slot = squidAt(c.sid);
    // A slot in use may only be reused by another content form; a different squid there stays
    // untouched.
    if (!slot->isFree() && slot->typeNum != contentFormType) {
        drop(name, "a sid that holds another type here", linkId);
        return;
    }
    // Has to be read before releaseLooseForm, which can mark an existing form free and would make
    // it look newly created.
    bool wasFree = slot->isFree();
    releaseLooseForm(slot);
    Squid* taken = takeSquid(contentFormType, c.sid);
    ContentForm* form = taken ? contentFormAt(c.sid) : nullptr;
    if (!form)
        return;
    form->q = (uint16_t)c.q;
    form->setContentType(c.contentType);
    form->setListFlags(c.listFlags);
    form->setExtra(c.extra);
    form->setOrder(c.order);
    form->flags = (uint8_t)((c.flags & ~(SF_FREE | SF_DEAD | SF_CONTAINED)) | SF_VOID);
    uint32_t popFlags = pfSERVER_POP;
    // The first-pop flags apply to a new form only; an update of a known one goes in with
    // pfSERVER_POP alone.
    if (wasFree || (c.flags & SF_XMIT_JUST_CREATED)) {
        popFlags |= form->firstPopFlags();
        form->flags &= (uint8_t)~SF_XMIT_JUST_CREATED;
    }
    // Comes last, so the form enters its container with type, order and flags already set.
    form->popInto(c.parentSid, popFlags);
}

void handleFormState(int linkId, const uint8_t* z, size_t size)
{
    const char* name = "handleFormState";
    DependState d;
    if (!fixedLength(z, size, DEPEND_STATE_LENGTH) || !readDependState(z, size, d)) {
        drop(name, "bad length", linkId);
        return;
    }
    if (!fromGameServer(name, linkId))
        return;
    if (!serverSid(d.sid)) {
        drop(name, "a sid outside the server range", linkId);
        return;
    }
    // 0 means that no partner is named, so only nonzero sids are checked for range.
    if ((d.watcherFid && !anySid(d.watcherFid)) || (d.watchedFid && !anySid(d.watchedFid))) {
        drop(name, "a partner form sid outside the slot range", linkId);
        return;
    }
    // A form is one half of a pair: it names the other half once.
    if ((d.watcherFid && d.watchedFid) || d.watcherFid == d.sid || d.watchedFid == d.sid) {
        drop(name, "a form that names two partners or itself", linkId);
        return;
    }
    if (d.flags & (SF_FREE | SF_DEAD)) {
        drop(name, "a free or dead form", linkId);
        return;
    }
    if (!anySid(d.parentSid) || d.parentSid == d.sid) {
        drop(name, "a parent sid outside the slot range", linkId);
        return;
    }
    Squid* parent = squidAt(d.parentSid);
    // A form can belong to a world object or to a process form, but to no other kind of form.
    bool parentKind = !parent->isForm() || isProcessFormType(parent->typeNum);
    if (parent->isFree() || parent->isDead() || !parentKind) {
        drop(name, "a parent that is no live world object or process here", linkId);
        return;
    }
    Squid* slot = squidAt(d.sid);
    if (!slot->isFree() && slot->typeNum != dependFormType) {
        drop(name, "a sid that holds another type here", linkId);
        return;
    }
    releaseLooseForm(slot);
    Squid* taken = takeSquid(dependFormType, d.sid);
    DependForm* form = taken ? dependFormAt(d.sid) : nullptr;
    if (!form)
        return;
    // Both partners are set before moveTo attaches the form to its parent. The just-created bit is
    // simply dropped, since no first-pop flags are used for these forms.
    form->setWatcherFid(d.watcherFid);
    form->setWatchedFid(d.watchedFid);
    form->flags = (uint8_t)((d.flags & ~(SF_FREE | SF_DEAD | SF_CONTAINED | SF_XMIT_JUST_CREATED)) | SF_VOID);
    form->moveTo(d.parentSid, pfSERVER_POP);
}

void handleSmallState(int linkId, const uint8_t* z, size_t size)
{
    const char* name = "handleSmallState";
    if (!fixedLength(z, size, SQUID_SMALL_STATE_LENGTH)) {
        drop(name, "bad length", linkId);
        return;
    }
    if (!fromGameServer(name, linkId))
        return;
    int sid = (int)get16(z + 4);
    uint32_t code = get16(z + 6);
    if (!serverSid(sid)) {
        drop(name, "a sid outside the server range", linkId);
        return;
    }
    Squid* s = squidAt(sid);
    trace(TRACE_DESTROY, "destroying %s\n", typeName(s->typeNum));
    // A freed slot keeps its type number, which decides here whether the repeated destruction is
    // traced. Either way there is nothing left to do.
    if (s->isFree()) {
        if (s->typeNum != dependFormType)
            trace(TRACE_GENERAL, "~rdouble destroy\n");
        return;
    }
    // The refund comes before the destruction because it needs the piece's sid and owner.
    if (!s->isForm() && (code & SMALL_STATE_SALVAGE))
        refundPiece(sid, s->playerId, 1);
    // The code travels in the upper half of the pop flags: 0x20 becomes 0x200000, with
    // pfSERVER_POP added to it.
    destroyFromServer(s, (code << 16) + pfSERVER_POP);
}

// First half of a verification: it notes the sid, and the next full or compressed state is then
// compared with the squid here. A second announcement before that state arrives is refused.
// checkGap reports on the sids passed over since the previous one.
void handleVerifySid(int linkId, const uint8_t* z, size_t size)
{
    const char* name = "handleVerifySid";
    if (!fixedLength(z, size, VERIFY_SID_LENGTH)) {
        drop(name, "bad length", linkId);
        return;
    }
    if (!fromGameServer(name, linkId))
        return;
    int sid = (int)get16(z + 4);
    if (!serverSid(sid)) {
        drop(name, "a sid outside the server range", linkId);
        return;
    }
    if (sidToVerify) {
        drop(name, "a sid to verify while the last one still waits for its state", linkId);
        return;
    }
    sidToVerify = sid;
    checkGap(sid);
}

// A verification complete in one zacket, since a free slot has no state to follow. It compares
// both the freedom of the slot and the type number a freed slot keeps, and leaves no sid pending.
void handleVerifyFree(int linkId, const uint8_t* z, size_t size)
{
    const char* name = "handleVerifyFree";
    if (!fixedLength(z, size, VERIFY_FREE_LENGTH)) {
        drop(name, "bad length", linkId);
        return;
    }
    if (!fromGameServer(name, linkId))
        return;
    int sid = (int)get16(z + 4);
    int type = z[6];
    if (!serverSid(sid)) {
        drop(name, "a sid outside the server range", linkId);
        return;
    }
    sidToVerify = sid;
    Squid* s = squidAt(sid);
    if (!s->isFree())
        printVerify(sid, "isFree", 1, 0);
    if (s->typeNum != type)
        printVerify(sid, "freeType", type, s->typeNum);
    checkGap(sid);
    sidToVerify = 0;
}

void handleDestroyList(int linkId, const uint8_t* z, size_t size)
{
    const char* name = "handleDestroyList";
    if (!z || size < (size_t)DESTROY_LIST_HEADER || Zacket::length(z) > (int)size) {
        drop(name, "short", linkId);
        return;
    }
    int32_t count = (int32_t)get32(z + 4);
    // Computed in 64 bits so that a huge count cannot wrap round to a fitting length. Three sids
    // need the header plus 6 bytes.
    if (count < 0 || (int64_t)DESTROY_LIST_HEADER + 2 * (int64_t)count != Zacket::length(z)) {
        drop(name, "the count does not fit the length", linkId);
        return;
    }
    if (!fromGameServer(name, linkId))
        return;
    // The whole list is checked before the first squid goes, so a list with one bad sid has no
    // effect at all.
    for (int i = 0; i < count; ++i)
        if (!serverSid((int)get16(z + DESTROY_LIST_HEADER + 2 * i))) {
            drop(name, "a sid outside the server range", linkId);
            return;
        }
    for (int i = 0; i < count; ++i) {
        Squid* s = squidAt((int)get16(z + DESTROY_LIST_HEADER + 2 * i));
        // A sid may be listed twice, or its squid may have gone along with an earlier one.
        if (!s->isFree())
            destroyFromServer(s, pfSERVER_POP);
    }
}

// Takes back the predicted pieces of a refused building, cell by cell along its canon. Besides the
// type itself, pieces of TYPE_NO_ISLAND are removed too.
void removeRefusedPieces(int type, float x, float y, int canon, int rotation)
{
    if (!validPlacementArgs(type, canon, rotation))
        return;
    CanonIterator it;
    int cells = 0;
    // The lowest rotation bit is masked off, so 5 is walked as 4. The cell count bounds the walk
    // as well as the iterator does.
    for (it.begin(type, canon, rotation & 6, x, y, false); it.remaining && cells < MAX_CANON_CELLS; it.next()) {
        ++cells;
        BoardRect r;
        typeOf(type).getFootprintRect(&r, it.x, it.y, 0);
        // Sids are gathered first and destroyed afterwards, so the finder does not walk squids
        // that are disappearing. One cell takes 64 at most.
        int found[64];
        int m = 0;
        SquidFinder f;
        // The upper edges are rounded up so that partly covered cells are searched too.
        for (f.init((int)r.x0, (int)r.y0, (int)std::ceil(r.x1), (int)std::ceil(r.y1)); f.sid && m < 64; f.next()) {
            Squid* s = squidAt(f.sid);
            // The predictions are the client's own: a piece of the server's
            // still being built stays.
            if (!s->isFree() && !s->isDead() && s->isClientSid() && (s->displayFlags & DF_ABSTRACT) &&
                (s->getType() == type || s->getType() == TYPE_NO_ISLAND))
                found[m++] = f.sid;
        }
        // Tested again for each sid, since destroying one piece may already have ended another in
        // the list.
        for (int i = 0; i < m; ++i)
            if (!squidAt(found[i])->isFree() && !squidAt(found[i])->isDead())
                squidAt(found[i])->destroy(pfSERVER_POP);
    }
}

void handleBuildRefused(int linkId, const uint8_t* z, size_t size)
{
    const char* name = "handleBuildRefused";
    if (!fixedLength(z, size, BUILD_REFUSED_LENGTH)) {
        drop(name, "bad length", linkId);
        return;
    }
    if (!fromGameServer(name, linkId))
        return;
    float x = readF32(z + 4), y = readF32(z + 8);
    int type = z[12], canon = z[13], rotation = z[14];
    // Both coordinates must lie strictly between 0 and 256; a point on the edge is refused.
    bool onBoard = std::isfinite(x) && std::isfinite(y) && x > 0 && x < 256 && y > 0 && y < 256;
    if (!validPlacementArgs(type, canon, rotation) || !onBoard) {
        drop(name, "type, canon, rotation or place out of range", linkId);
        return;
    }
    removeRefusedPieces(type, x, y, canon, rotation);
}

void handleCenterView(int linkId, const uint8_t* z, size_t size)
{
    const char* name = "handleCenterView";
    if (!fixedLength(z, size, CENTER_VIEW_LENGTH)) {
        drop(name, "bad length", linkId);
        return;
    }
    if (!fromGameServer(name, linkId))
        return;
    int32_t x = (int32_t)get32(z + 4), y = (int32_t)get32(z + 8);
    // The far edge itself is allowed, so a coordinate equal to HASH_BOARD_CELLS passes.
    if (x < 0 || x > HASH_BOARD_CELLS || y < 0 || y > HASH_BOARD_CELLS) {
        drop(name, "a point off the board", linkId);
        return;
    }
    centerViewOn((float)x, (float)y);
}

// ------------------------------------------------------------ draw lists

int buildTileDrawList(float left, float top, float right, float bottom, TileRow* lists, DrawItem* entries, int size,
                      int* full)
{
    // The view is widened by one cell on each side and then held to the board: left 10.4 starts at
    // cell 9 and right 20.2 ends at 21.
    int cx0 = std::max(0, (int)left - 1), cy0 = std::max(0, (int)top - 1);
    int cx1 = std::min(HASH_BOARD_CELLS - 1, (int)right + 1), cy1 = std::min(HASH_BOARD_CELLS - 1, (int)bottom + 1);
    int listCount = 0, count = 0;
    // Stays true only while every cell visited holds a tile. A range with no cells in it starts
    // out false.
    bool every = cx0 <= cx1 && cy0 <= cy1;
    bool reported = false;
    squidHash.setLevel(0);
    const uint16_t* cells = squidHash.levelArray(0);
    for (int y = cy0; y <= cy1; ++y) {
        // The tiles of a row stand together in entries, and its TileRow points at the first. The
        // lists are therefore valid only as long as the caller keeps entries.
        DrawItem* first = entries + count;
        int n = 0;
        for (int x = cx0; x <= cx1; ++x) {
            int sid = cells ? cells[y * HASH_BOARD_CELLS + x] : 0;
            if (!sid)
                every = false;
            // guard ends the walk should a chain ever lead back into itself.
            for (int guard = numSquids; sid && guard-- > 0; sid = squidAt(sid)->next) {
                // Once the array is full further tiles are left out and the failure is reported
                // once, but the remaining cells still count for every.
                if (count >= size) {
                    if (!reported)
                        assertFailed("count < drawListSize", __FILE__, __LINE__);
                    reported = true;
                    break;
                }
                Squid* s = squidAt(sid);
                // z is read as a signed byte, so 255 sorts as -1.
                entries[count++] = DrawItem{s->x, s->y, s, (int16_t)(int8_t)s->z, DI_TILE_ROW, 0};
                ++n;
            }
        }
        if (n > 0) {
            if (listCount >= MAX_TILE_ROWS) {
                if (!reported)
                    assertFailed("listCount < MAX_TILE_ROWS", __FILE__, __LINE__);
                reported = true;
                break;
            }
            lists[listCount++] = TileRow{first, n};
        }
    }
    // The hash is left at level 2 on every way out of the loops, including the early end when
    // there are too many rows.
    squidHash.setLevel(2);
    if (full)
        *full = every ? 1 : 0;
    return listCount;
}

// Lists the squids and shadows whose frames meet the view, from hash level 1 upwards; level 0
// belongs to buildTileDrawList. The reach of each level picks the cells to search, and frameMeets
// then decides for each frame. Items beyond size are left out.
int buildSquidDrawList(float left, float top, float right, float bottom, DrawItem* entries, int size)
{
    int count = 0;
    bool reported = false;
    auto add = [&](const DrawItem& item) {
        if (count < size) {
            entries[count++] = item;
        } else if (!reported) {
            assertFailed("count < drawListSize", __FILE__, __LINE__);
            reported = true;
        }
    };
    const FrameReach& reach = reachOfLevels();
    // Frames keep their own size at every zoom: in cells they reach further
    // when the view is zoomed out.
    const float zoom = boardView.zoomf > 0.0f ? std::min(boardView.zoomf, 1.0f) : 1.0f;
    for (int level = 1; level < HASH_LEVEL_COUNT; ++level) {
        const int cell = SquidHash::levelCellSize[level];
        const int per = SquidHash::cellsPerRowOf(level);
        // Converts pixels to cells, rounded up with one cell to spare. At zoom 0.5 the same frame
        // covers about twice as many cells as at 1, so the search widens accordingly.
        const int reachX = (int)std::ceil((float)reach.x[level] / ((float)BASE_TILE_W * zoom)) + 1;
        const int reachY = (int)std::ceil((float)reach.y[level] / ((float)BASE_TILE_H * zoom)) + 1;
        // floor keeps positions left of the board negative, and max then brings them to the first
        // cell.
        int c0 = std::max(0, (int)std::floor(left - (float)reachX) / cell);
        int c1 = std::min(per - 1, (int)(right + (float)reachX) / cell);
        int r0 = std::max(0, (int)std::floor(top - (float)reachY) / cell);
        int r1 = std::min(per - 1, (int)(bottom + (float)reachY) / cell);
        if (c0 > c1 || r0 > r1)
            continue;
        const uint16_t* cells = squidHash.levelArray(level);
        if (!cells)
            continue;
        for (int row = r0; row <= r1; ++row)
            for (int col = c0; col <= c1; ++col) {
                int guard = numSquids;
                for (int sid = cells[row * per + col]; sid && guard-- > 0; sid = squidAt(sid)->next) {
                    Squid* s = squidAt(sid);
                    if (s->getType() == 0) {
                        assertFailed("s->getType() != 0", __FILE__, __LINE__);
                        continue;
                    }
                    const VeltType& t = s->getVeltType();
                    if (!t.shapeTable)
                        continue;
                    int16_t zOrder = (int16_t)(int8_t)s->z;
                    if (frameMeets(s->typeNum, s->frame, s->x, s->y, left, top, right, bottom, s->isSelected())) {
                        // The half cell goes into the draw item only; the test above used the
                        // squid's own point.
                        float y = s->y + ((t.typeFlags & TYPE_FLAG_DEFAULT_HOTSPOT) ? 0.5f : 0.0f);
                        // For flyers a frame number from numFrames on stands for a shadow picture.
                        uint8_t flags =
                            (t.typeFlags & TYPE_FLAG_FLYER_SHADOW) && s->frame >= t.numFrames ? DIF_SHADOW : 0;
                        add(DrawItem{s->x, y, s, zOrder, DI_SQUID, flags});
                    }
                    if (t.typeFlags & TYPE_FLAG_SHADOW) {
                        // Shadow frames follow the regular ones: with 8 frames, frame 3 has its
                        // shadow at 11, and a squid already at 11 also ends up there. The test is
                        // separate from the body's, so a shadow can be listed while its squid is
                        // out of view.
                        int f = s->frame >= t.numFrames ? s->frame - t.numFrames : s->frame;
                        if (frameMeets(s->typeNum, f + t.numFrames, s->x, s->y, left, top, right, bottom, false))
                            add(DrawItem{s->x, s->y - 0.1f, s, zOrder, DI_SQUID, DIF_SHADOW});
                    }
                }
            }
    }
    return count;
}

// ------------------------------------------------------------ the view

void setViewToCell(float x, float y)
{
    if (!theRenderer || !std::isfinite(x) || !std::isfinite(y))
        return;
    ++duringLoad;
    theRenderer->centreOnBoardPoint(x, y);
    requestFullRedraw();
    --duringLoad;
}

// Accepts a place such as "(12x34)" or "12 x 34"; the parentheses may be left out. Text that does
// not parse leaves the view where it is.
void centerViewOnText(const char* text)
{
    if (!text)
        return;
    const char* p = text;
    while (*p == ' ')
        ++p;
    if (*p == '(')
        ++p;
    const char* delimiter = strchr(p, 'x');
    if (!delimiter)
        return;
    char* end = nullptr;
    double x = strtod(p, &end);
    // The first number must end before the 'x'. In "0x10" strtod reads a hexadecimal number across
    // it, and the text is refused.
    if (end == p || end > delimiter)
        return;
    const char* q = delimiter + 1;
    double y = strtod(q, &end);
    if (end == q)
        return;
    const char* close = strchr(q, ')');
    if (close && end > close)
        return;
    if (!std::isfinite(x) || !std::isfinite(y))
        return;
    centerViewOn((float)x, (float)y);
}

void centerViewOnSquid(int sid)
{
    if (!anySid(sid))
        return;
    Squid* s = squidAt(sid);
    // Only a live squid standing on the board itself has a place to show; one inside a container
    // does not.
    if (s->isFree() || s->isDead() || s->isForm() || s->isContained())
        return;
    BoardCoord c = static_cast<MainSquid*>(s)->getTopLeft();
    centerViewOn(c.x, c.y);
    if ((s->getGenus() & gCARRIER) && inputServices.showCargoSoon)
        inputServices.showCargoSoon(sid);
}

// Finds the lowest sid among this player's live gPRIEST pieces on the board, or 0 when there is
// none.
int myHomePieceSid()
{
    int me = myPlayerId();
    for (int sid = 1; sid < numSquids; ++sid) {
        Squid* s = squidAt(sid);
        if (!s->isFree() && !s->isDead() && !s->isForm() && !s->isContained() && s->playerId == me &&
            (s->getGenus() & gPRIEST))
            return sid;
    }
    return 0;
}

// In a fort or a battle home is the player's priest piece, and in the metamap the player's island.
// Without one the view goes to the middle of the board, and outside these modes it does not move.
void centerViewOnHome()
{
    constexpr float MIDDLE = HASH_BOARD_CELLS / 2;
    if (inFortMode || inBattleMode) {
        if (int home = myHomePieceSid())
            centerViewOnSquid(home);
        else
            centerViewOn(MIDDLE, MIDDLE);
        return;
    }
    if (inMetamapMode) {
        int me = myPlayerId();
        for (int sid = 1; sid < numSquids; ++sid) {
            Squid* s = squidAt(sid);
            if (!s->isFree() && !s->isDead() && s->typeNum == TYPE_PLAYER_ISLAND && s->playerId == me) {
                centerViewOn(s->x, s->y);
                return;
            }
        }
        centerViewOn(MIDDLE, MIDDLE);
    }
}

void resetNoMakeMarks() { memset(noMakeMarks, 0, sizeof noMakeMarks); }

int pendingVerifySid() { return sidToVerify; }
int lastVerifiedSidValue() { return lastVerifiedSid; }

// Ends a pending verification and forgets the last player, so nothing from an earlier game reaches
// the next. The compression counters and the cached frame reach are kept.
void resetClientBoard()
{
    sidToVerify = 0;
    lastVerifiedSid = 0;
    lastPlayerId = CRAZY_PLAYER_ID;
    samePlayerCompression = 0;
    replicatingType = 0;
    resetNoMakeMarks();
}

void registerClientBoardHandlers()
{
    registerZacketHandler(ZSquidState, SQUID_ZACKET_VERSION, handleSquidState);
    registerZacketHandler(ZCompressedState, 1, handleCompressedState);
    registerZacketHandler(ZContentState, FORM_ZACKET_VERSION, handleContentState);
    registerZacketHandler(ZFormState, FORM_ZACKET_VERSION, handleFormState);
    registerZacketHandler(ZSquidSmallState, SQUID_ZACKET_VERSION, handleSmallState);
    registerZacketHandler(ZVerifySid, 1, handleVerifySid);
    registerZacketHandler(ZVerifyFree, 1, handleVerifyFree);
    registerZacketHandler(ZDestroyList, 1, handleDestroyList);
    registerZacketHandler(ZBuildRefused, 1, handleBuildRefused);
    registerZacketHandler(ZCenterView, 1, handleCenterView);
    // Lets the damage code ask which type is being created from the server's state. The answer is
    // nonzero only while applyState is creating a squid.
    damageableServices.typeBeingReplicated = [] { return replicatingType; };
}
