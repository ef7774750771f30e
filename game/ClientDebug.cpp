/*
 * Runs the text commands of the debug console and draws the debug overlays. A line reaches
 * consoleCommand either directly or as a console text zacket from the machine's own link; it is
 * split into words, matched by name and handed to a cmd function or acted on in place. Commands
 * change global switches, act on squids or players, or trace what they find. The numeric switches
 * also travel as one block, packed by sendDebugState and unpacked by handleCheatSwitches once
 * registerDebugZackets has run. The overlays read their own switches and draw over the visible
 * cells.
 */
#include "game/ClientDebug.h"
#include "shell/byteorder.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/BoardCoord.h"
#include "core/Player.h"
#include "core/Squid.h"
#include "core/SquidFinder.h"
#include "core/SquidHash.h"
#include "core/VeltType.h"
#include "core/spot.h"
#include "display/Renderer.h"
#include "display/Screen.h"
#include "display/palette.h"
#include "display/shape.h"
#include "net/state.h"
#include "net/zacket/zacket.h"
#include "net/zacket/ztrans.h"
#include "screens/commandTable.h"
#include "shell/ConfigInterface.h"
#include "shell/InputQueue.h"
#include "shell/options.h"
#include "shell/random.h"
#include "world/recorder.h"
#include "shell/trace.h"
#include "world/graph.h"
#include "world/worldTick.h"

extern int allocationTrace;  // the main loop's per-frame allocation trace

// The seven values from here to combatGumpRows make up the ZCheatSwitches zacket. A new one has to
// go into the lists of both sendDebugState and handleCheatSwitches, at the same place, with both
// loop counts and CHEAT_SWITCHES_LENGTH raised to match.
int32_t generatorTimer = 0;
int32_t hackmover = 0;
int32_t noDamageDebug = 0;
int32_t shootMyFriends = 0;
int32_t fillMyTank = 0;
int32_t combatGumpCols = 0;
int32_t combatGumpRows = 0;
// The two overlay switches below stay on this machine: they are not part of ZCheatSwitches.
int showCellGrid = 0;
int showSquidMarks = 0;
// Optional hooks, each tested before it is called. Without a hook, sending and the two type dumps
// fall back to the ordinary functions, while the graph dump and getPriest do nothing.
DebugServices debugServices;

namespace {

// Text for "help" only. Commands are matched in consoleCommand, not through this table, so a new
// command needs an entry in both places.
const char* const helpLines[] = {
    "setOwner(so) sid newowner - sets the owner of sid via server.\n",
    "setHackMove(shm) 1|0 - sets the hack move flag on client.\n",
    "dump(d) sid - dumps lots of info about a given sid.\n",
    "setNoDamage(snd) 1|0 - sets the \"nodamage\" flag on client and server.\n",
    "scatter(sct) type - generates some random pieces of type near bc=<0,0>.\n",
    "dumpTypes(dts) 1|0 - dumps the type info. 1=detailed, 0=abreviated.\n",
    "dumpType(dt) type - dumps info about a specific type.\n",
    "shootMyFriends(smf) 1|0 - attackers will target pieces of same owner.\n",
    "create(c) type frame - create type of frame at bc=<20,20>.\n",
    "setLocalHitPoints(slhp) sid - set the hitpoints field for sid only on this client.\n",
    "setAbstract(sa) sid 1|0 - set the abstract flag on sid to 1 or 0 (Only on client).\n",
    "fillMyTank(fmt) amount - set all graphs' energy to amount (Only on this client and the server)\n",
    "applyDamage(ad) sid amount - calls take damage on sid. (Client and server)\n",
    "generatorTimer(gt) 1|0 - make stuff appear in combat gump fast\n",
    "combatGumpColsRows(cr) cols rows - make more stuff appear in combat gump\n",
    "heaptrace(ht) 1|0 - walk the heap and print stats each frame\n",
    "destroy(de) sid - kill a sid\n",
    "dumpArtData(dad) type - dumps art data (hot spot, etc)\n",
    "dumpPlayers(dp) - dump the active players.\n",
    "dumpgraph(dg) graphNumber - dump the graph\n",
    "roundtotile(rtt) 1|0 - allow cursor to have fractional pos\n",
    "setally(sally) player ally - set ally for player\n",
    "clrally(cally) player ally - clr ally of player\n",
    "dumpally(dally) player - dump ally status\n",
    "setbridgekillperiod(sbkp) - sets period for bridge kill scan\n",
    "setsubid(ssi) - sets the subid and handle associated with this fort\n",
    "quickVortex(qv) - makes vortices build instantly\n",
    "quickBuild(qb) - makes everything build instantly\n",
    "queryDirectDraw(qdd) - shows DirectDraw driver info\n",
    "addLabel(al) - adds a label to the build record stream\n",
    "getPriest(gp) - sticks a enemy priest next to your priest\n",
};

// Fixed palette indices of the marks.
constexpr int MARK_COLOUR = 249;
constexpr int GRAPH0_COLOUR = 250;
constexpr int FLOOD_COLOUR = 251;
constexpr int GRID_COLOUR_40 = 252;
constexpr int GRID_COLOUR_80 = 253;
constexpr int GRID_Q_COLOUR = 254;
constexpr int graphColours[] = {9, 10, 11, 12, 13, 14, 246, 247, 248};

// ---- the words of a console line -------------------------------------------

constexpr int MAX_WORDS = 4;
// Characters kept of one word; the array has one more for the closing zero.
constexpr int WORD_CHARS = 63;

struct Words {
    char w[MAX_WORDS][WORD_CHARS + 1] = {};
    int count = 0;
};

// Fills out with at most MAX_WORDS words, the command itself being word 0, so a command can have
// three arguments and the rest of the line is ignored. "create 5 0" gives count 3 with "create",
// "5" and "0"; a blank line leaves count at 0.
void splitWords(const char* text, Words& out)
{
    const char* p = text;
    while (out.count < MAX_WORDS) {
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
            ++p;
        if (!*p)
            break;
        int n = 0;
        while (p[n] && p[n] != ' ' && p[n] != '\t' && p[n] != '\r' && p[n] != '\n')
            ++n;
        // A long word is cut for storage but skipped whole: of 70 characters 63 are kept and p
        // moves on by 70, so the tail is not taken for the next argument.
        int keep = n < WORD_CHARS ? n : WORD_CHARS;
        memcpy(out.w[out.count], p, (size_t)keep);
        out.w[out.count][keep] = 0;
        ++out.count;
        p += n;
    }
}

// The argument at index i (1 = the first after the command) as an integer,
// read like "%d": a leading number, clamped to 32 bits.
bool argInt(const Words& w, int i, int* out)
{
    if (i >= w.count)
        return false;
    char* end = nullptr;
    errno = 0;
    long long v = strtoll(w.w[i], &end, 10);
    // No digits were read. *out is left alone on failure, which lets callers set a default first
    // and ignore the result. "12abc" still gives 12, and "abc" fails.
    if (end == w.w[i])
        return false;
    // strtoll itself stops at the limits of long long, so even a longer number ends up clamped
    // here: "3000000000" becomes 2147483647.
    if (v > INT32_MAX)
        v = INT32_MAX;
    if (v < INT32_MIN)
        v = INT32_MIN;
    *out = (int)v;
    return true;
}

bool argFloat(const Words& w, int i, float* out)
{
    if (i >= w.count)
        return false;
    char* end = nullptr;
    float v = strtof(w.w[i], &end);
    // strtof accepts "inf" and "nan" and turns a number too large for a float into infinity; all
    // of these are refused, so callers only need to check the range.
    if (end == w.w[i] || !std::isfinite(v))
        return false;
    *out = v;
    return true;
}

// Compares without regard to case, so the spelling in capitals used by some callers makes no
// difference. A null shortName means that the command has no short form.
bool is(const char* cmd, const char* longName, const char* shortName)
{
    return strcasecmp(cmd, longName) == 0 || (shortName && strcasecmp(cmd, shortName) == 0);
}

void badCommand() { trace(TRACE_GENERAL, "bad command.\n"); }
void badCommandNoDot() { trace(TRACE_GENERAL, "bad command\n"); }

bool squidListReady(int sid) { return isValidSid(sid); }

// A live squid of the world (no form), or null.
MainSquid* worldSquid(int sid)
{
    if (!squidListReady(sid))
        return nullptr;
    // A free slot holds no squid object: test it before taking it as one.
    Squid* slot = squidAt(sid);
    // The type test also decides whether the slot may be used as a MainSquid, so it has to pass
    // before mainSquidAt is called.
    if (slot->isFree() || slot->isDead() || slot->typeNum < FIRST_WORLD_TYPE)
        return nullptr;
    return mainSquidAt(sid);
}

// Also false while no type table is loaded, so callers test this before they ask getType for
// anything.
bool isWorldType(int t) { return typeTable && t >= FIRST_WORLD_TYPE && t < NUM_TYPES; }
bool isPlayerId(int id) { return id >= FIRST_REAL_PLAYER && id < END_REAL_PLAYERS; }


// Offset along the diagonal at which the next scatter begins. It goes 0, 2, 4, 6, 8 and back to 0,
// so that repeated scatters do not all start on the same cell.
int scatterStart = 0;

// A new squid of a type under a server sid with a frame, placed at a cell.
void createAt(int type, int frame, float x, float y)
{
    Squid* s = createSquid(type, ALLOC_SERVER);
    if (!s || s->typeNum < FIRST_WORLD_TYPE) {
        trace(TRACE_GENERAL, "unable to create a squid of type %d\n", type);
        return;
    }
    // The cast relies on the test above, which lets only world types through.
    MainSquid* m = static_cast<MainSquid*>(s);
    m->setFrame(frame, 0);
    m->popAt(x, y, pfSERVER_POP);
}

// Three nested one-pixel frames around a screen rectangle (grow > 0) or
// inside it (grow < 0).
void nestedFrames(int x0, int y0, int x1, int y1, int grow, uint32_t colour)
{
    // Frame i lies i pixels further out or in. For x from 100 to 163, growing gives 100..163,
    // 99..164 and 98..165, and shrinking gives 100..163, 101..162 and 102..161.
    for (int i = 0; i < 3; ++i) {
        int d = grow > 0 ? i : -i;
        drawFrameRect(x0 - d, y0 - d, x1 + d, y1 + d, colour);
    }
}

void frameTile(float x, float y, uint32_t colour, int grow)
{
    // A squid may stand at a fractional position; rounding down frames the whole cell it is in.
    // When the view has no tile size yet, the base size is used. The last pixel is one less than
    // the width: a tile 64 wide at x 100 ends at 163.
    ScreenPoint p = boardToScreen(floorf(x), floorf(y));
    int w = boardView.tileW > 0 ? boardView.tileW : BASE_TILE_W;
    int h = boardView.tileH > 0 ? boardView.tileH : BASE_TILE_H;
    nestedFrames(p.x, p.y, p.x + w - 1, p.y + h - 1, grow, colour);
}

// The visible cells, clamped to the board.
bool visibleCells(int* x0, int* y0, int* x1, int* y1)
{
    if (!theRenderer)
        return false;
    // Cells that show only in part are included, as the low edge is rounded down and the high edge
    // up. On a board of 128 cells a view from -0.5 to 20.3 gives cells 0 to 21.
    BoardRect r = theRenderer->visibleBoardRect();
    int last = boardSize - 1;
    *x0 = std::max(0, (int)floorf(r.x0));
    *y0 = std::max(0, (int)floorf(r.y0));
    *x1 = std::min(last, (int)ceilf(r.x1));
    *y1 = std::min(last, (int)ceilf(r.y1));
    // A view wholly off the board leaves the low end above the high end after clamping; callers
    // must then draw nothing.
    return *x0 <= *x1 && *y0 <= *y1;
}

}  // namespace

// Takes every index of the table from 0, so types below FIRST_WORLD_TYPE can be listed too. An
// index outside the table, or a missing table, prints nothing.
void dumpOneType(int type)
{
    if (typeTable && type >= 0 && type < NUM_TYPES)
        trace(TRACE_GENERAL, "%02d:%s, flags=%d, depth=%d numFrames=%d hp=%d\n", type, typeTable[type].name,
              (int)typeTable[type].typeFlags, typeTable[type].zorder, typeTable[type].numFrames,
              typeTable[type].maxHitPoints);
}

namespace {

void sendTo(int playerId, const uint8_t* z)
{
    if (debugServices.send)
        debugServices.send(playerId, z);
    else
        sendZacket(playerId, z);
}

// ---- the commands ------------------------------------------------------------

void cmdSetOwner(const Words& w)
{
    int sid = 0, owner = 0;
    if (!argInt(w, 1, &sid) || !argInt(w, 2, &owner))
        return badCommand();
    MainSquid* s = worldSquid(sid);
    if (!s || owner < 0 || owner >= MAX_PLAYERS)
        return badCommand();
    // Only the server changes the owner. Elsewhere the squid is just marked on screen and the
    // request traced. The change is made between unpop and pop, as in the other commands that edit
    // a squid in place.
    if (server) {
        s->unpop(0);
        s->setPlayerId(owner);
        s->pop(pfSERVER_POP);
    } else {
        debugMarkSquid(sid);
        trace(TRACE_GENERAL, "requested owner on %d set to %d\n", sid, owner);
    }
}

void cmdScatter(const Words& w)
{
    int type = 0;
    if (!argInt(w, 1, &type))
        return badCommand();
    if (!server)
        return;
    // The frame count must be above zero because it is the range handed to randomInt below.
    if (!isWorldType(type) || getType(type)->numFrames <= 0)
        return badCommand();
    int frames = getType(type)->numFrames;
    // Ten pieces go down the diagonal, one per cell: with scatterStart at 4 they land on <5,5> to
    // <14,14>.
    for (int i = 0; i < 10; ++i) {
        float at = (float)(1 + scatterStart + i);
        createAt(type, (int)randomInt((uint32_t)frames), at, at);
    }
    scatterStart = (scatterStart + 2) % 10;
}

void cmdCreate(const Words& w)
{
    int type = 0, frame = 0;
    if (!argInt(w, 1, &type) || !argInt(w, 2, &frame))
        return badCommand();
    // Creating is left to the server; on a client the command ends without a message, provided its
    // arguments could be read.
    if (!server)
        return;
    if (!isWorldType(type) || frame < 0 || frame >= getType(type)->numFrames)
        return badCommand();
    createAt(type, frame, 20, 20);
}

void cmdSetLocalHitPoints(const Words& w)
{
    int sid = 0, hp = 0;
    if (!argInt(w, 1, &sid) || !argInt(w, 2, &hp))
        return badCommand();
    MainSquid* s = worldSquid(sid);
    // Hit points outside the signed 16-bit range are refused rather than cut: 40000 is a bad
    // command.
    if (!s || hp < INT16_MIN || hp > INT16_MAX)
        return badCommand();
    s->unpop(0);
    s->setHitPoints(hp);
    // Goes back with flag 0, as in cmdSetAbstract, where cmdSetOwner and createAt use
    // pfSERVER_POP.
    s->pop(0);
    debugMarkSquid(sid);
    trace(TRACE_GENERAL, "sid %d changed to %d hp.  (max for type = %d)\n", sid, hp, s->getMaxHitPoints());
}

void cmdSetAbstract(const Words& w)
{
    int sid = 0, on = 0;
    if (!argInt(w, 1, &sid) || !argInt(w, 2, &on))
        return badCommand();
    MainSquid* s = worldSquid(sid);
    if (!s)
        return badCommand();
    s->unpop(0);
    // Any value but 0 sets the flag. The other bits of displayFlags are kept either way.
    if (on)
        s->displayFlags |= DF_ABSTRACT;
    else
        s->displayFlags &= (uint8_t)~DF_ABSTRACT;
    s->pop(0);
}

void cmdApplyDamage(const Words& w)
{
    int sid = 0, amount = 0;
    // A missing number or a negative sid is reported, but a sid that names no live world squid is
    // passed over in silence.
    if (!argInt(w, 1, &sid) || sid < 0 || !argInt(w, 2, &amount))
        return badCommandNoDot();
    if (MainSquid* s = worldSquid(sid))
        s->takeDamage(amount, 0, 0);
}

void cmdCombatGump(const Words& w)
{
    int cols = 0, rows = 0;
    // Both numbers are needed; with one missing, both take the default, so "cr 2" gives 3 columns
    // by 10 rows.
    if (!argInt(w, 1, &cols) || !argInt(w, 2, &rows)) {
        cols = 3;
        rows = 10;
    }
    // Held to 1..3 columns and 1..16 rows: "cr 5 40" becomes 3 by 16. The globals and the posted
    // command get the same clamped values.
    cols = std::clamp(cols, 1, 3);
    rows = std::clamp(rows, 1, 16);
    // A layout of more than 8 cells switches the generator timer off; the default 3 by 10, with
    // 30, does so.
    if (cols * rows > 8)
        generatorTimer = 0;
    combatGumpCols = cols;
    combatGumpRows = rows;
    postCommand(Cmd::ChangeCR, cols, rows);
}

void cmdDestroy(const Words& w)
{
    int sid = 0;
    if (!argInt(w, 1, &sid))
        return badCommand();
    if (!server || !squidListReady(sid))
        return;
    Squid* s = squidAt(sid);
    // Goes through squidAt rather than worldSquid, so squids that are not of a world type can be
    // destroyed as well.
    if (!s->isFree() && !s->isDead())
        s->destroy(pfSERVER_POP);
}

void cmdDumpArtData(const Words& w)
{
    int type = 0;
    if (!argInt(w, 1, &type) || !typeTable || type <= 0 || type >= NUM_TYPES)
        return badCommandNoDot();
    const VeltType* t = getType(type);
    // The loop is held to the smaller of the shape count and the type's frame count, so each index
    // has an entry in the shape table.
    int n = t->shapeCount();
    if (t->numFrames < n)
        n = t->numFrames;
    for (int i = 0; i < n; ++i) {
        ShapeView v = shapeView(t->shapeTable, i);
        trace(TRACE_GENERAL, "%d: hx=%d hy=%d w=%d h=%d wx=%d wy=%d\n", i, frameHotX(t->shapeTable, i),
              frameHotY(t->shapeTable, i), frameWidth(t->shapeTable, i), frameHeight(t->shapeTable, i), v.x0, v.y0);
    }
}

void cmdDumpPlayers()
{
    for (int id = FIRST_REAL_PLAYER; id < END_REAL_PLAYERS; ++id) {
        const Player* p = getPlayer(id);
        // Computer players and those who have left are listed as well; the line traced for each
        // tells whether it is logged in now.
        if (!p || !(p->flags & (PF_LOGGED_IN | PF_EVER_LOGGED_IN | PF_IS_AI)))
            continue;
        trace(TRACE_GENERAL, "id:%d %s %sLogged in\n", id, p->name, (p->flags & PF_LOGGED_IN) ? "" : "Not");
    }
}

// "setally" makes the alliance, "clrally" breaks it.
void cmdAlly(const Words& w, bool make)
{
    int player = 0, ally = 0;
    if (!argInt(w, 1, &player) || !argInt(w, 2, &ally) || !isPlayerId(player) || !isPlayerId(ally))
        return badCommand();
    // The change is asked of the first player's object only; the second id is just passed to it.
    if (Player* p = getPlayer(player)) {
        if (make)
            p->allyWith(ally);
        else
            p->breakAllianceWith(ally);
    }
}

void cmdDumpAlly(const Words& w)
{
    int player = 0;
    if (!argInt(w, 1, &player) || !isPlayerId(player))
        return badCommand();
    const Player* p = getPlayer(player);
    if (!p)
        return;
    trace(TRACE_GENERAL, "Ally bits for %d %s\n", player, p->name);
    // Bit n of allianceMask stands for player n. For player 2 a mask of 0x0C has bits 2 and 3 set
    // and lists player 3 alone, since the player's own bit is skipped.
    for (int id = FIRST_REAL_PLAYER; id < END_REAL_PLAYERS; ++id)
        if (id != player && (p->allianceMask & (1 << id)))
            if (const Player* o = getPlayer(id))
                trace(TRACE_GENERAL, " %d %s\n", id, o->name);
}

void cmdQueryDirectDraw()
{
    trace(TRACE_GENERAL, "You don't have DirectDraw installed, or some error occured during\n");
    trace(TRACE_GENERAL, "the query.\n");
    FileVersionInfo info;
    info.load("ddraw.dll", 1);
    uint32_t ls = 0, ms = 0;
    trace(TRACE_GENERAL, "Information for DDRAW.DLL:\n");
    info.productVersion(&ls, &ms);
    trace(TRACE_GENERAL, "Product Version: %d.%d.%d.%d\n", (int)(ms >> 16), (int)(ms & 0xFFFF), (int)(ls >> 16),
          (int)(ls & 0xFFFF));
    info.fileVersion(&ls, &ms);
    trace(TRACE_GENERAL, "File Version: %d.%d.%d.%d\n", (int)(ms >> 16), (int)(ms & 0xFFFF), (int)(ls >> 16),
          (int)(ls & 0xFFFF));
    info.fileDate(&ls, &ms);
    trace(TRACE_GENERAL, "Creation Date: %llx\n", ((unsigned long long)ms << 32) | ls);
}

}  // namespace

// ---------------------------------------------------------------------------

void consoleCommand(const char* text)
{
    if (!text)
        return;
    // c below points into w, so w has to live until the command is done.
    Words w;
    splitWords(text, w);
    if (w.count == 0)
        return;
    const char* c = w.w[0];
    int v = 0;
    // The first match wins, so a new name must not repeat an earlier long or short one. A line
    // that matches nothing ends without a message.
    if (is(c, "help", "?")) {
        for (const char* line : helpLines)
            trace(TRACE_GENERAL, "%s", line);
    } else if (is(c, "setsubid", "ssi")) {
        // The subscriber is set only when both a number and a handle are given; in any case the
        // current values are traced, so the bare command shows them.
        if (w.count >= 3 && argInt(w, 1, &v) && debugServices.setMySubscriber)
            debugServices.setMySubscriber(v, w.w[2]);
        // The hook may be absent or return null; either way an empty handle is printed.
        const char* handle = debugServices.mySubscriberHandle ? debugServices.mySubscriberHandle() : "";
        trace(TRACE_GENERAL, "subid = %d handle = %s\n", mySubId, handle ? handle : "");
    } else if (is(c, "sethackmove", "shm")) {
        // Without a number the switch is left alone and only its value is shown.
        if (argInt(w, 1, &v))
            hackmover = v ? 1 : 0;
        trace(TRACE_GENERAL, "hackmover now %d\n", hackmover);
    } else if (is(c, "setbridgekillperiod", "sbkp")) {
        float seconds = 0;
        if (!argFloat(w, 1, &seconds) || seconds < 0)
            return badCommand();
        setBridgeSweepPeriod(seconds);
        trace(TRACE_GENERAL, "bkPERIOD now %f\nresetting bridge killer\n", (double)seconds);
        resetBridgeSweep();
    } else if (is(c, "dump", "d")) {
        int sid = 0;
        // With no number sid stays 0, and both calls below return at once for 0.
        argInt(w, 1, &sid);
        debugMarkSquid(sid);
        dumpSquidTree(sid);
    } else if (is(c, "setowner", "so")) {
        cmdSetOwner(w);
    } else if (is(c, "setnodamage", "snd")) {
        if (argInt(w, 1, &v))
            noDamageDebug = v ? 1 : 0;
        trace(TRACE_GENERAL, "nodamagedebug now %d\n", noDamageDebug);
        trace(TRACE_GENERAL, "warning: the server was asked to do the same; other clients are not told.\n");
    } else if (is(c, "scatter", "sct")) {
        cmdScatter(w);
    } else if (is(c, "dumptypes", "dts")) {
        int detailed = 0;
        argInt(w, 1, &detailed);
        if (debugServices.dumpTypes)
            debugServices.dumpTypes(detailed ? 1 : 0);
        else
            dumpTypes();
    } else if (is(c, "dumptype", nullptr)) {
        int type = 0;
        argInt(w, 1, &type);
        if (debugServices.dumpType)
            debugServices.dumpType(type);
        else
            dumpOneType(type);
    } else if (is(c, "shootmyfriends", "smf")) {
        // The default of 1 is set before the argument is read, so the bare command switches on and
        // "smf 0" switches off.
        v = 1;
        argInt(w, 1, &v);
        shootMyFriends = v ? 1 : 0;
    } else if (is(c, "create", "c")) {
        cmdCreate(w);
    } else if (is(c, "setlocalhitpoints", "slhp")) {
        cmdSetLocalHitPoints(w);
    } else if (is(c, "setabstract", "sa")) {
        cmdSetAbstract(w);
    } else if (is(c, "fillmytank", "fmt")) {
        if (!argInt(w, 1, &v) || v < 0)
            return badCommandNoDot();
        fillMyTank = v;
    } else if (is(c, "applydamage", "ad")) {
        cmdApplyDamage(w);
    } else if (is(c, "settracelevel", "stl")) {
        // Only a number reaches the configuration.
        char* end = nullptr;
        // The comma runs strtol first, so that end is set when it is tested. The whole word has to
        // be a number: "12x" fails because end does not reach the closing zero, "x" because
        // nothing was read.
        if (w.count < 2 || (strtol(w.w[1], &end, 10), *end != 0 || end == w.w[1]))
            return badCommand();
        configSetString("tracelevel", w.w[1]);
    } else if (is(c, "generatortimer", "gt")) {
        if (!argInt(w, 1, &v))
            return badCommandNoDot();
        generatorTimer = v ? 1 : 0;
    } else if (is(c, "combatGumpColsRows", "cr")) {
        cmdCombatGump(w);
    } else if (is(c, "heaptrace", "ht")) {
        if (!argInt(w, 1, &v))
            return badCommandNoDot();
        allocationTrace = v ? 1 : 0;
    } else if (is(c, "destroy", "de")) {
        cmdDestroy(w);
    } else if (is(c, "dumpArtData", "dad")) {
        cmdDumpArtData(w);
    } else if (is(c, "dumpplayers", "dp")) {
        cmdDumpPlayers();
    } else if (is(c, "dumpgraph", "dg")) {
        if (!argInt(w, 1, &v))
            return badCommandNoDot();
        if (debugServices.dumpGraph)
            debugServices.dumpGraph(v);
    } else if (is(c, "roundtotile", "rtt")) {
        // nothing
    } else if (is(c, "setally", "sally") || is(c, "clrally", "cally")) {
        // Either pair of names leads here; asking again for the first pair tells making an
        // alliance from breaking one.
        cmdAlly(w, is(c, "setally", "sally"));
    } else if (is(c, "dumpally", "dally")) {
        cmdDumpAlly(w);
    } else if (is(c, "quickvortex", "qv")) {
        // Unlike quickbuild just below, this needs a number: without one the setting stays as it
        // was.
        if (argInt(w, 1, &v))
            quickVortex = v ? 1 : 0;
    } else if (is(c, "quickbuild", "qb")) {
        v = 1;
        argInt(w, 1, &v);
        quickBuild = v ? 1 : 0;
    } else if (is(c, "queryDirectDraw", "qdd")) {
        cmdQueryDirectDraw();
    } else if (is(c, "addLabel", "al")) {
        // A label is a single word; anything after the first space is dropped.
        if (recording && buildRecorder)
            buildRecorder->addLabel(w.count >= 2 ? w.w[1] : "");
    } else if (is(c, "getPriest", "gp")) {
        if (boss && debugServices.getPriest)
            debugServices.getPriest();
    }
}

// ---- zackets -------------------------------------------------------------------

int buildConsoleZacket(const char* text, uint8_t* buffer, size_t capacity)
{
    if (!text || !buffer)
        return 0;
    // Looking one character past the limit is enough to tell that a text is too long, without
    // reading to its end.
    size_t n = strnlen(text, MAX_CONSOLE_TEXT + 1);
    if (n > MAX_CONSOLE_TEXT || 8 + n + 1 > capacity || 8 + n + 1 > 0xFFFF)
        return 0;
    // The zacket holds the header, the text length at offset 4 and the text at offset 8, both
    // counting the closing zero. "help" gives a length field of 5 and 13 bytes in all. A result of
    // 0 means that nothing was built.
    int length = (int)(8 + n + 1);
    Zacket::initHeader(ZConsoleText, length, DEBUG_ZACKET_VERSION, 0, buffer);
    put32(buffer + 4, (uint32_t)(n + 1));
    memcpy(buffer + 8, text, n + 1);
    return length;
}

void handleConsoleText(int linkId, const uint8_t* z, size_t size)
{
    // Both the bytes received and the length in the header must cover the first 8, or the text
    // length could not be read and the subtraction below would wrap.
    if (!z || size < 8 || Zacket::length(z) < 8 || (size_t)Zacket::length(z) > size) {
        trace(TRACE_ERROR, "ERROR in handleConsoleText: bad length (link %d)\n", linkId);
        return;
    }
    size_t length = (size_t)Zacket::length(z);
    uint32_t textLength = get32(z + 4);
    // The count includes the closing zero, so it is at least 1 and at most the size of the buffer
    // below. It must also fit in the zacket: one of 13 bytes has room for 5.
    if (textLength < 1 || textLength > MAX_CONSOLE_TEXT + 1 || textLength > length - 8) {
        trace(TRACE_ERROR, "ERROR in handleConsoleText: bad text length %u (link %d)\n", textLength, linkId);
        return;
    }
    char text[MAX_CONSOLE_TEXT + 1];
    memcpy(text, z + 8, textLength);
    // The last byte copied must be the zero, or the parser would run past the buffer. An earlier
    // zero just ends the command sooner.
    if (text[textLength - 1] != 0) {
        trace(TRACE_ERROR, "ERROR in handleConsoleText: text not ended (link %d)\n", linkId);
        return;
    }
    // Console commands change the board for everyone: on every machine only
    // the machine's own link may give them, never another player's.
    if (linkId != GAME_SERVER_ID) {
        trace(TRACE_ERROR, "ERROR in handleConsoleText: console text from player link %d ignored\n", linkId);
        return;
    }
    consoleCommand(text);
}

void handleCheatSwitches(int linkId, const uint8_t* z, size_t size)
{
    // The length must match exactly. Nothing is stored until this test and the link test have
    // passed, so a refused zacket leaves all the switches as they were.
    if (!z || size < CHEAT_SWITCHES_LENGTH || Zacket::length(z) != CHEAT_SWITCHES_LENGTH) {
        trace(TRACE_ERROR, "ERROR in handleCheatSwitches: bad length (link %d)\n", linkId);
        return;
    }
    if (linkId != GAME_SERVER_ID) {
        trace(TRACE_ERROR, "ERROR in handleCheatSwitches: not from this machine's own link (link %d)\n", linkId);
        return;
    }
    // The order is the wire format: 32-bit values from offset 4, generatorTimer first and
    // combatGumpRows at offset 28. It has to match the list in sendDebugState.
    int32_t* values[] = {&generatorTimer, &hackmover,      &noDamageDebug,  &shootMyFriends,
                         &fillMyTank,     &combatGumpCols, &combatGumpRows};
    for (int i = 0; i < 7; ++i)
        *values[i] = (int32_t)get32(z + 4 + 4 * i);
}

void registerDebugZackets()
{
    // The version given here is the one that buildConsoleZacket and sendDebugState write into
    // their headers; they have to change together.
    registerZacketHandler(ZConsoleText, DEBUG_ZACKET_VERSION, handleConsoleText);
    registerZacketHandler(ZCheatSwitches, DEBUG_ZACKET_VERSION, handleCheatSwitches);
}

void sendDebugState(int playerId)
{
    uint8_t z[CHEAT_SWITCHES_LENGTH];
    // Clears the block first, so that no stray stack bytes are sent if the header and values leave
    // any part unwritten.
    memset(z, 0, sizeof z);
    Zacket::initHeader(ZCheatSwitches, CHEAT_SWITCHES_LENGTH, DEBUG_ZACKET_VERSION, 0, z);
    const int32_t values[] = {generatorTimer, hackmover,      noDamageDebug, shootMyFriends,
                              fillMyTank,     combatGumpCols, combatGumpRows};
    for (int i = 0; i < 7; ++i)
        put32(z + 4 + 4 * i, (uint32_t)values[i]);
    sendTo(playerId, z);
}

// ---- dumps and marks ------------------------------------------------------------

void dumpSquidTree(int sid)
{
    // Prints a squid and then, through itself, all it contains. Sid 0 stands for no squid and ends
    // the call.
    if (sid == 0 || !squidListReady(sid))
        return;
    Squid* s = squidAt(sid);
    if (s->isFree()) {
        trace(TRACE_GENERAL, "sid %d is free\n", sid);
        return;
    }
    s->debugDump();
    int head = s->getHead();
    if (!head)
        return;
    // Each level of contents is indented by 3 more, so something two levels down is at 6. The
    // returns above come before this raise, so it is always paired with the lowering after the
    // loop.
    setTraceIndent(traceIndent + 3);
    // The content list is walked with a bound so that a broken chain ends.
    int guard = 0;
    for (int c = head; c && squidListReady(c) && guard < 0x10000; c = squidAt(c)->getNext(), ++guard)
        dumpSquidTree(c);
    setTraceIndent(traceIndent - 3);
    trace(TRACE_GENERAL, "~1~yEND %04d\n", sid);
}

void debugMarkSquid(int sid)
{
    if (sid == 0 || !squidListReady(sid) || !drawSurf)
        return;
    Squid* s = squidAt(sid);
    // A contained squid is not framed, only one that stands on the board by itself.
    if (s->isFree() || s->isContained())
        return;
    frameTile(s->x, s->y, MARK_COLOUR, 1);
    presentScreen();
}

void debugMarkTile(float x, float y, int colour)
{
    if (!drawSurf || !std::isfinite(x) || !std::isfinite(y))
        return;
    // Draws only: unlike debugMarkSquid it does not present the screen, so a caller can mark
    // several tiles and present them once.
    frameTile(x, y, (uint32_t)colour, 1);
}

// ---- overlays ----------------------------------------------------------------

void drawGraphOverlay()
{
    if (!drawGraphNums || !drawSurf)
        return;
    int x0, y0, x1, y1;
    if (!visibleCells(&x0, &y0, &x1, &y1))
        return;
    SquidFinder f;
    for (int sid = f.init(x0, y0, x1, y1); sid; sid = f.next()) {
        MainSquid* s = worldSquid(sid);
        // The finder's sids go through worldSquid because the type flags and graph number are read
        // from a MainSquid.
        if (!s || !(s->getTypeFlags() & 0x800))
            continue;
        int g = s->getGraphNumber();
        // Graph 0 and the graph being flooded have colours of their own; the others share nine in
        // turn. Graph 12 takes index 12 % 9 = 3, which is colour 12, the same as graph 3.
        uint32_t colour = g == 0 ? GRAPH0_COLOUR
                          : g == floodGraphId
                              ? FLOOD_COLOUR
                              : graphColours[g % (int)(sizeof graphColours / sizeof graphColours[0])];
        frameTile(s->x, s->y, colour, 1);
    }
    presentScreen();
}

void drawCellGridOverlay()
{
    if (!showCellGrid || !drawSurf || !spot)
        return;
    int x0, y0, x1, y1;
    if (!visibleCells(&x0, &y0, &x1, &y1))
        return;
    int w = boardView.tileW > 0 ? boardView.tileW : BASE_TILE_W;
    int h = boardView.tileH > 0 ? boardView.tileH : BASE_TILE_H;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            int flags = spotAt(x, y);
            int colour = -1;
            if (flags & 0x40)
                colour = GRID_COLOUR_40;
            if (flags & 0x80) {
                // A cell is expected to have at most one of the two bits. If the assertion lets
                // the program go on, the second colour wins.
                QM_ASSERT(colour == -1);
                colour = GRID_COLOUR_80;
            }
            if (colour == -1)
                continue;
            ScreenPoint p = boardToScreen((float)x, (float)y);
            // Drawn inwards, so that the frames of neighbouring cells do not cover each other.
            nestedFrames(p.x, p.y, p.x + w - 1, p.y + h - 1, -1, (uint32_t)colour);
            int sid = sidGrid ? sidAtCell(x, y) : 0;
            // The frames above take pixels 0 to 2 from the edge; starting 3 further in puts these
            // on pixels 3 to 5, so both marks stay visible.
            if (sid && squidListReady(sid) && (squidAt(sid)->getQ() & 1))
                nestedFrames(p.x + 3, p.y + 3, p.x + w - 4, p.y + h - 4, -1, GRID_Q_COLOUR);
        }
    presentScreen();
}

void drawSquidMarksOverlay()
{
    if (!showSquidMarks || !drawSurf)
        return;
    int x0, y0, x1, y1;
    if (!visibleCells(&x0, &y0, &x1, &y1))
        return;
    SquidFinder f;
    for (int sid = f.init(x0, y0, x1, y1); sid; sid = f.next()) {
        if (!squidListReady(sid))
            continue;
        Squid* s = squidAt(sid);
        // The exact position is used, not the cell's corner as in frameTile. The three squares
        // around it are 3, 5 and 7 pixels wide.
        ScreenPoint p = boardToScreen(s->x, s->y);
        for (int i = 1; i <= 3; ++i)
            drawFrameRect(p.x - i, p.y - i, p.x + i, p.y + i, MARK_COLOUR);
    }
    presentScreen();
}

// Each overlay tests its own switch and presents the screen itself. Later ones are drawn over
// earlier ones, so the squid marks end up on top.
void drawDebugOverlays()
{
    drawGraphOverlay();
    drawCellGridOverlay();
    drawSquidMarksOverlay();
}

// ---- version information ---------------------------------------------------------

int FileVersionInfo::load(const char*, int)
{
    // No library of this system carries a version resource.
    free();
    // The result 0 may be ignored: the three readers below set both halves to 0, so a caller can
    // print them without having checked.
    return 0;
}

void FileVersionInfo::productVersion(uint32_t* ls, uint32_t* ms) const
{
    *ls = 0;
    *ms = 0;
}

void FileVersionInfo::fileVersion(uint32_t* ls, uint32_t* ms) const
{
    *ls = 0;
    *ms = 0;
}

void FileVersionInfo::fileDate(uint32_t* ls, uint32_t* ms) const
{
    *ls = 0;
    *ms = 0;
}

void FileVersionInfo::free()
{
    delete[] block;
    // Cleared so that a second call, such as a load after a free, deletes nothing twice.
    block = nullptr;
}
