/*
 * Turns sampled pointer and key state and the queued events into selection, orders, scrolling and
 * commands, once per call of processUserInput. A pass first updates the pointer and edge scroll,
 * then either drains the queue or, while Alt or the middle button is held, drag-scrolls the board.
 * Drained events are offered to the guide, the gumps and the command table before hot keys and
 * board clicks see them. Clicks go through pickSquidAt to selectSquid, and selecting a unit may
 * switch the cursor mode, which decides what the next click means. The selection and cursor mode
 * are shared by these steps, and inputStartupHook hands the selection functions to the squid code.
 */
#include "screens/UserInput.h"
#include "ai/Ai.h"
#include "screens/menus.h"
#include "ai/guide.h"
#include "world/manaDisplay.h"

#include "core/VeltType.h"
#include "gumps/Gump.h"
#include "gumps/MenuGump.h"
#include "platform/pinput.h"
#include "screens/commandTable.h"
#include "shell/FullTime.h"
#include "shell/InputQueue.h"
#include "shell/trace.h"

// Set by requestQuit and consumed by the next processUserInput, which clears it and returns 1
// before it samples or drains anything.
static int quitRequested = 0;

// Where the pointer last came to rest, since when, and whether the gump
// under it has shown its look text there.
static int restX = -1, restY = -1;
static double restSince = 0;
static int lookShown = 0;

static constexpr double LOOK_REST_SECONDS = 0.5;

// Called from pointerShape with the current position. A move restarts the clock and rearms the
// look text, so one rest gives at most one look text.
static void lookAtRestingPointer(int x, int y)
{
    double now = FullTime::realTime();
    if (x != restX || y != restY) {
        restX = x;
        restY = y;
        restSince = now;
        lookShown = 0;
        return;
    }
    // An open menu returns here without using up the rest, so the text can still appear after the
    // menu closes if the pointer has not moved.
    if (lookShown || FullTime::elapsed(now, restSince) <= LOOK_REST_SECONDS || !noMenuOpen())
        return;
    // Set before the search, so a rest over a spot without look text is used up too and the gumps
    // are not searched again on later passes.
    lookShown = 1;
    if (Gump* g = Gump::gumpAt(x, y, GF_LOOK_TEXT))
        g->showLookMessage(0, x, y);
}

void requestQuit() { quitRequested = 1; }

// Indexed by bookmarkOfCharacter: key 1 is entry 0 and key 0 is entry 9.
BoardCoord viewBookmarks[10];
BoardCoord savedViews[5];
int metaRelayoutCount = 0;

// ===========================================================================
// The input pass, the hot keys, the board clicks and the selection.

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/Kernel.h"
#include "core/Player.h"
#include "core/Squid.h"
#include "core/SquidFinder.h"
#include "display/Renderer.h"
#include "display/Screen.h"
#include "display/VFXDraw.h"
#include "display/pointers.h"
#include "display/sound.h"
#include "ai/guide.h"
#include "gumps/Gump.h"
#include "net/ClientBoard.h"
#include "net/challenge.h"
#include "net/state.h"
#include "net/zacket/zacket.h"
#include "screens/commands.h"
#include "screens/metaDisplay.h"
#include "screens/cursor.h"
#include "screens/ubergump.h"
#include "shell/program.h"
#include "shell/ConfigInterface.h"
#include "shell/FullTime.h"
#include "shell/options.h"
#include "shell/xlat.h"
#include "world/bridge.h"
#include "world/construction.h"
#include "net/dotCommands.h"
#include "screens/chatgump.h"

// What one pass leaves for the next: the last pointer position, whether it was inside, the buttons
// held when it left, and the start time of an edge scroll.
InputPassState inputPass;
// Hooks that may be unset. The code here tests a hook before calling it; a missing sampleInput
// falls back to getInputState, the others skip their feature.
InputServices inputServices;

namespace {

// Change this through setCursorMode, which also updates the pointer and drops the remembered
// place. resetSelection is the one place that writes it directly.
int cursorMode = CURSOR_NORMAL;

// `selected` is the main sid, 0 for none, and the first multiCount entries of `multi` are the
// extra ones, kept without gaps. A nonzero placeType means that a place is remembered for
// reselectAtRememberedPlace. While `enabled` is 0 deselecting is refused, but selecting another
// squid is not.
struct Selection {
    int selected = 0;
    int enabled = 1;
    float placeX = 0, placeY = 0;
    int placeType = 0;
    int multi[MAX_MULTI_SELECTION] = {};
    int multiCount = 0;
} sel;

InputEvent sample(uint32_t code)
{
    return inputServices.sampleInput ? inputServices.sampleInput(code) : getInputState(code);
}

// A sampled code carries EVENT_RELEASE while the key is up, so a missing bit means held down.
bool keyDown(uint32_t code) { return !(sample(code).code & EVENT_RELEASE); }

bool modalUp() { return Gump::modalTop != nullptr; }

void playNamed(const char* name)
{
    if (soundStarted())
        playSound(name);
}

void soundAt(const char* name, int sid)
{
    Squid* s = squidAt(sid);
    if (!soundStarted() || !s)
        return;
    playSoundAt(s->x, s->y, name);
}

// isValidSid has to come first, because the result of squidAt is dereferenced without a null test.
bool liveSquid(int sid)
{
    if (!isValidSid(sid))
        return false;
    Squid* s = squidAt(sid);
    return !s->isFree() && !s->isDead();
}

// Priests are left out here: they take orders as the main selection, but orderMultiSelection
// passes over them.
bool isUnit(int sid) { return liveSquid(sid) && (squidAt(sid)->getGenus() & (gWALKER | gBALLOON)); }

// A squid that takes move orders from the board: the walkers and balloons,
// and the priest, the third kind of carrier (it walks where it is sent).
bool takesOrders(int sid) { return isUnit(sid) || (liveSquid(sid) && (squidAt(sid)->getGenus() & gPRIEST)); }

bool underConstruction(Squid* s) { return s->displayFlags & DF_ABSTRACT; }

void redraw(int sid)
{
    if (liveSquid(sid))
        markSquidDirty(sid);
}

// The upper bound is exclusive: 255.9 is on the board, 256 is not.
bool pointInBoard(const BoardCoord& c) { return c.x >= 0 && c.x < 256 && c.y >= 0 && c.y < 256; }

// Keeps one axis while Shift is held: dx is dropped unless its step is larger.
void oneAxis(int& dx, int& dy)
{
    if (std::abs(dx) > std::abs(dy))
        dy = 0;
    else
        dx = 0;
}

void scrollView(int dx, int dy)
{
    if (theRenderer && (dx || dy))
        theRenderer->scrollBy(dx, dy);
}

bool paused() { return FullTime::isPaused() != 0; }

}  // namespace

// ---------------------------------------------------------------------------
// Cursor mode

int getCursorMode() { return cursorMode; }

// An unchanged mode returns early and keeps the remembered place, while a real change clears
// placeType. A caller that needs the place afterwards must save it, as selectSquid does.
void setCursorMode(int mode)
{
    if (mode == cursorMode)
        return;
    cursorMode = mode;
    sel.placeType = 0;
    switch (mode) {
    case CURSOR_NORMAL: setMousePointer(1); break;
    case 1:
    case 2:
    case 3: setMousePointer(3); break;
    case 4: setMousePointer(2); break;
    // The shape depends on what lies under the pointer, so the hook is asked at once with the
    // board point; pointerShape repeats this on later passes.
    case CURSOR_UNIT_ORDERS:
        if (inputServices.setUnitCommandCursor && inputPass.pointerX >= 0) {
            BoardCoord b = screenToBoard(inputPass.pointerX, inputPass.pointerY);
            inputServices.setUnitCommandCursor(sel.selected, b.x, b.y, 0);
        }
        break;
    default: break;
    }
}

// ---------------------------------------------------------------------------
// Full screen

void toggleFullScreen()
{
    if (!directDrawInstalled)
        return;
    if (screenModeFlags & SM_DIRECT_DRAW) {
        setScreenModeFlags((uint32_t)configInt("windowScreenFlags"));
    } else {
        // Flags of 0 are not applied: the current mode stays and the DirectDrawManager page is
        // told instead.
        int flags = configInt("workingFullScreenFlags");
        if (flags)
            setScreenModeFlags((uint32_t)flags);
        else
            tell("DirectDrawManager");
    }
}

// ---------------------------------------------------------------------------
// Selection

int getSelectedSid() { return sel.selected; }
bool hasMultiSelection() { return sel.multiCount > 0; }
int multiSelectionCount() { return sel.multiCount; }
int multiSelectionAt(int index) { return index >= 0 && index < sel.multiCount ? sel.multi[index] : 0; }

// Forms have the display bit written directly, other squids go through setSelected. A dead or
// invalid sid is ignored, so callers may pass one from an old selection.
static void setSelectedFlag(int sid, int on)
{
    if (!liveSquid(sid))
        return;
    MainSquid* s = mainSquidAt(sid);
    if (s->isForm()) {
        if (on)
            s->displayFlags |= DF_SELECTED;
        else
            s->displayFlags &= (uint8_t)~DF_SELECTED;
    } else {
        s->setSelected(on);
    }
    redraw(sid);
}

// The main selection keeps its flag even if it is listed here; deselectCurrent is what clears that
// one.
static void emptyMultiSelection()
{
    for (int i = 0; i < sel.multiCount; ++i)
        if (sel.multi[i] != sel.selected)
            setSelectedFlag(sel.multi[i], 0);
    sel.multiCount = 0;
}

static void deselectCurrent()
{
    int sid = sel.selected;
    // Cleared before the displays are ended, so whatever asks getSelectedSid in the meantime gets
    // 0.
    sel.selected = 0;
    if (!sid)
        return;
    endSelectionDisplays(sid);
    setSelectedFlag(sid, 0);
}

// Drops the old selection before it looks at the new sid, so a dead sid works as a deselect.
// `force` overrides the not-selectable flag and nothing else: the guide's demo and a pause still
// refuse. `allowOrders` permits the switch to order mode.
int selectSquid(int sid, int force, int allowOrders)
{
    for (int guard = 0; guard < 4; ++guard) {
        if (guideIsDemo())
            return 0;
        // A pause blocks selecting but not deselecting: sid 0 passes this test.
        if (sid && paused())
            return 0;
        // orderMultiSelection clears `enabled` around its hook calls, and this is where a deselect
        // made from within them is refused.
        if (!sid && !sel.enabled)
            return 0;
        emptyMultiSelection();
        deselectCurrent();
        if (!liveSquid(sid)) {
            setCursorMode(CURSOR_NORMAL);
            return 0;
        }
        MainSquid* s = mainSquidAt(sid);
        const VeltType& t = s->getVeltType();
        s->debugDump();
        // The displays start before the not-selectable test below, so a squid that cannot become
        // the selection may still show its mana or range.
        if (t.typeFlags & TYPE_FLAG_MANA_SOURCE) {
            newManaDisplayProcess(sid, 0);
        } else if (showsRangeDisplay(s->getType()) ||
                   (isUnit(sid) && s->getHead())) {
            newRangeDisplayProcess(sid, 0);
        }
        if (t.genus & gDAIS) {
            int altar = squidServices.daisStandIn ? squidServices.daisStandIn(sid) : 0;
            if (altar && altar != sid && liveSquid(altar)) {
                sid = altar;
                continue;
            }
        }
        // The sid is returned although nothing was selected; a caller that needs the real
        // selection must read getSelectedSid.
        if ((t.typeFlags & TYPE_FLAG_NOT_SELECTABLE) && !force)
            return sid;
        sel.selected = sid;
        setSelectedFlag(sid, 1);
        // A remembered place survives only when the new squid has exactly the same coordinates.
        if (sel.placeType && (sel.placeX != s->x || sel.placeY != s->y))
            sel.placeType = 0;
        bool building = underConstruction(s) || s->isAstral();
        // A unit still being built or astral is remembered by place and type, so that
        // reselectAtRememberedPlace can find it again without relying on its sid.
        if (building && isUnit(sid)) {
            sel.placeX = s->x;
            sel.placeY = s->y;
            sel.placeType = s->getType();
        }
        if (takesOrders(sid) && !underConstruction(s)) {
            bool timer = inputServices.setDownTimerRunning && inputServices.setDownTimerRunning(sid);
            bool mine = s->getPlayerId() == myPlayerId() || inEditorMode;
            // Order mode needs a caller that allows it, no running down timer, and a squid of the
            // own player; the editor waives the ownership.
            if (allowOrders && !timer && mine) {
                // setCursorMode zeroes placeType on a change of mode, which would lose the place
                // just remembered for an astral unit, so the place is carried across the call.
                int keep = sel.placeType;
                float kx = sel.placeX, ky = sel.placeY;
                setCursorMode(CURSOR_UNIT_ORDERS);
                sel.placeType = keep;
                sel.placeX = kx;
                sel.placeY = ky;
            }
            if (inputServices.showCargoSoon)
                inputServices.showCargoSoon(sid);
        }
        soundAt("select.wav", sid);
        return sid;
    }
    return sid;
}

// Unlike selectSquid with sid 0, this also works during the guide's demo.
void clearSelection()
{
    if (!sel.enabled)
        return;
    emptyMultiSelection();
    deselectCurrent();
    setCursorMode(CURSOR_NORMAL);
}

// A negative `on` flips the state, 0 removes and a positive value adds. The squid's own selected
// flag decides whether there is anything to do, so adding the main selection again changes
// nothing.
void toggleMultiSelection(int sid, int on)
{
    if (!liveSquid(sid))
        return;
    bool flag = squidAt(sid)->isSelected();
    bool want = on < 0 ? !flag : on != 0;
    if (flag == want)
        return;
    if (want) {
        bool listed = false;
        for (int i = 0; i < sel.multiCount; ++i)
            listed = listed || sel.multi[i] == sid;
        if (!listed && sel.multiCount < MAX_MULTI_SELECTION) {
            sel.multi[sel.multiCount++] = sid;
            soundAt("select.wav", sid);
        }
        setSelectedFlag(sid, 1);
        return;
    }
    for (int i = 0; i < sel.multiCount; ++i)
        if (sel.multi[i] == sid) {
            // Closes the gap: removing index 1 of 4 entries moves the 4 - 1 - 1 = 2 entries behind
            // it.
            memmove(sel.multi + i, sel.multi + i + 1, sizeof(int) * (size_t)(sel.multiCount - i - 1));
            --sel.multiCount;
            break;
        }
    if (sid == sel.selected) {
        // The first extra squid takes over as main selection. With 5 selected and 7 and 9 listed,
        // removing 5 leaves 7 selected and 9 listed.
        if (sel.multiCount > 0) {
            sel.selected = sel.multi[0];
            memmove(sel.multi, sel.multi + 1, sizeof(int) * (size_t)(sel.multiCount - 1));
            --sel.multiCount;
        } else {
            // The cursor mode is not touched here; in order mode pointerShape later finds no
            // selected squid and calls clearSelection, which restores the normal cursor.
            sel.selected = 0;
        }
    }
    setSelectedFlag(sid, 0);
}

void orderMultiSelection(float x, float y)
{
    int saved = sel.enabled;
    // The hooks run with deselecting switched off, so a clearSelection from inside them cannot
    // empty the list this loop is walking.
    sel.enabled = 0;
    for (int i = 0; i < sel.multiCount; ++i)
        if (isUnit(sel.multi[i]) && inputServices.commandSelectedUnit)
            inputServices.commandSelectedUnit(sel.multi[i], x, y);
    sel.enabled = saved;
    // The extra squids are released after one order; the main selection stays.
    emptyMultiSelection();
}

void rememberSelectionPlace(float x, float y, int typeNum)
{
    sel.placeX = x;
    sel.placeY = y;
    sel.placeType = typeNum;
}

// The place stays remembered while the squid found there is abstract or astral, so later calls try
// again, and is forgotten once it is finished. A selection made in the meantime is not replaced.
void reselectAtRememberedPlace()
{
    if (!sel.placeType)
        return;
    int sid = findTypeAt(sel.placeX, sel.placeY, sel.placeType);
    if (!sid)
        return;
    if (!sel.selected)
        selectSquid(sid, 0, 1);
    Squid* s = squidAt(sid);
    if (!underConstruction(s) && !s->isAstral())
        sel.placeType = 0;
}

// Plain overwrite of the state: squid flags, displays and the pointer shape are left as they are.
// clearSelection is the call that undoes those.
void resetSelection()
{
    sel = Selection();
    cursorMode = CURSOR_NORMAL;
}

// ---------------------------------------------------------------------------
// Picking

int pickSquidAt(int screenX, int screenY, int includeAll)
{
    // Two searches run over the same squids: `best` needs a hit test at the pixel, while `nearest`
    // is the closest unit by board distance and serves as a fallback. During a pause nothing can
    // be picked.
    if (paused())
        return 0;
    BoardCoord b = screenToBoard(screenX, screenY);
    int px = (int)std::ceil(b.x), py = (int)std::ceil(b.y);
    // Half the size of the search box. On the normal board a pointer at (10.3, 20) rounds up to
    // (11, 20), and the box runs from (7, 13) to (15, 27).
    int rx = inMetamapMode ? 8 : 4, ry = inMetamapMode ? 8 : 7;
    int me = myPlayerId();
    int best = 0, bestRank = -1;
    int nearest = 0;
    // Squared, like the distances compared with it: a unit must be less than 1.6 squares away to
    // count as near.
    float nearestDist = 1.6f * 1.6f;
    SquidFinder f;
    for (f.init(px - rx, py - ry, px + rx, py + ry); f.sid; f.next()) {
        int sid = f.sid;
        MainSquid* s = mainSquidAt(sid);
        if (!s || s->isFree() || s->isForm())
            continue;
        uint32_t genus = s->getGenus();
        if (hideBuildings && ((genus & HIDDEN_BUILDING_GENUS) || s->getType() == TYPE_ALTAR ||
                              s->getType() == TYPE_EMPTY_GEYSER))
            continue;
        // includeAll, which is Ctrl in the editor, lifts all three bars. Without it an invisible
        // squid can be picked by its owner alone.
        if (!includeAll && ((genus & 0x2000000) || (s->getTypeFlags() & TYPE_FLAG_NOT_SELECTABLE) ||
                            ((s->displayFlags & DF_INVISIBLE) && s->getPlayerId() != me)))
            continue;
        bool unit = (genus & (gWALKER | gBALLOON)) != 0;
        if (unit) {
            float dx = s->x - b.x, dy = s->y - b.y;
            float d = dx * dx + dy * dy;
            if (d < nearestDist) {
                nearestDist = d;
                nearest = sid;
            }
        }
        // An own unit ranks 2, other own squids 1, everything else 0. A higher rank wins whatever
        // its position, so an own walker is picked over a foreign building at the same pixel.
        // Lower ranks are skipped before the hit test.
        int rank = s->getPlayerId() == me ? (unit ? 2 : 1) : 0;
        if (rank < bestRank)
            continue;
        if (!s->hitTest(screenX, screenY))
            continue;
        if (rank > bestRank) {
            best = sid;
            bestRank = rank;
            continue;
        }
        MainSquid* b0 = mainSquidAt(best);
        // Equal ranks are settled by position: lower z first, then larger y, then larger x. At
        // equal z, a squid at y 12 beats one at y 11.
        if (s->z < b0->z || (s->z == b0->z && s->y > b0->y) || (s->z == b0->z && s->y == b0->y && s->x > b0->x))
            best = sid;
    }
    // The near unit is used when nothing was hit, or when the hit was just an island, bridge or
    // edge farm, so a click slightly beside a unit standing on them still picks the unit.
    if (nearest) {
        if (!best)
            return nearest;
        uint32_t g = squidAt(best)->getGenus();
        if ((g & (gISLAND | gBRIDGE | gEDGEFARM)))
            return nearest;
    }
    return best;
}

// ---------------------------------------------------------------------------
// Next own unit

void selectNextOwnUnit(int addToMulti)
{
    int me = myPlayerId();
    // The first pass runs from behind the selected sid to the end and the second starts over at 2.
    // With 40 selected the search begins at 41 and can come back to 40 if no other own unit
    // exists.
    int start = liveSquid(sel.selected) ? sel.selected + 1 : 2;
    int found = 0;
    for (int pass = 0; pass < 2 && !found; ++pass) {
        for (int sid = pass ? 2 : start; sid < numSquids; ++sid) {
            Squid* s = squidAt(sid);
            if (s->isFree() || s->isForm())
                continue;
            if (s->playerId == me && (s->getGenus() & (gWALKER | gBALLOON))) {
                found = sid;
                break;
            }
        }
    }
    if (!found)
        return;
    // The view moves before the pause test, so a paused game still shows the unit but leaves the
    // selection alone.
    centerViewOnSquid(found);
    if (paused())
        return;
    if (addToMulti && isUnit(sel.selected))
        toggleMultiSelection(found, 1);
    else
        selectSquid(found, 0, 1);
}

// ---------------------------------------------------------------------------
// Squid dump

void dumpSquids()
{
    const char* path = "squids.txt";
    char fullPath[600];
    if (homeDirectory[0])
        snprintf(fullPath, sizeof fullPath, "%s/d/%s", homeDirectory, path);
    else
        snprintf(fullPath, sizeof fullPath, "d/%s", path);
    // The dump is written beside its place and moved there once clean, so
    // that whoever reads squids.txt sees a whole dump or none.
    char rawPath[620];
    snprintf(rawPath, sizeof rawPath, "%s.raw", fullPath);
    FILE* out = fopen(rawPath, "wb");
    if (!out) {
        // When the file in the d directory cannot be opened, the dump goes to the current
        // directory instead.
        snprintf(fullPath, sizeof fullPath, "%s", path);
        snprintf(rawPath, sizeof rawPath, "%s.raw", fullPath);
        out = fopen(rawPath, "wb");
    }
    if (!out)
        return;
    // debugDump writes through the trace output, so the global stream and level are pointed at the
    // file for the loop. Both must be restored before `out` is closed, or later traces would write
    // to a closed stream.
    FILE* oldStream = traceStream;
    int oldLevel = tracelevel;
    traceStream = out;
    tracelevel = 30;
    for (int sid = 1; sid < numSquids; ++sid) {
        Squid* s = squidAt(sid);
        if (s->isFree() || s->isContained())
            continue;
        int t = s->getType();
        if (t == TYPE_ISLAND || t == TYPE_GEYSER || t == TYPE_CHALLENGE_ISLAND) {
            fprintf(out, "%04d %s (%d,%d)\r\n", sid, s->getVeltType().name, (int)s->y, (int)s->x);
        } else {
            s->debugDump();
            fputs("\r\n", out);
        }
    }
    traceStream = oldStream;
    tracelevel = oldLevel;
    fclose(out);
    // Read it back without the "~" mark-up pairs.
    FILE* in = fopen(rawPath, "rb");
    if (!in)
        return;
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, in)) > 0)
        text.append(buffer, n);
    fclose(in);
    std::string clean;
    clean.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A tilde and the byte after it are both dropped: "~1Name" becomes "Name". A tilde at the
        // very end is dropped alone.
        if (text[i] == '~') {
            ++i;
            continue;
        }
        clean += text[i];
    }
    remove(rawPath);
    char partPath[620];
    snprintf(partPath, sizeof partPath, "%s.part", fullPath);
    if (FILE* again = fopen(partPath, "wb")) {
        bool whole = fwrite(clean.data(), 1, clean.size(), again) == clean.size();
        // fclose stands first in the expression so that the file is closed even after a short
        // write. Its result counts because buffered bytes may fail to reach the disk only at this
        // point.
        whole = fclose(again) == 0 && whole;
        if (!whole || rename(partPath, fullPath) != 0)
            remove(partPath);
    }
}

// ---------------------------------------------------------------------------
// Hot keys

static int bookmarkOfCharacter(int ch, int shift)
{
    // Answers 0 to 9 for a digit or for the character Shift makes of it, else -1. '3' gives 2, and
    // so does '#' or, in German, 0xA7. The German row is unsigned because 0xA7 would be negative
    // in a signed char and never equal `ch`.
    static const char plain[] = "1234567890";
    static const char usShifted[] = "!@#$%^&*()";
    static const unsigned char germanShifted[] = {'!', '"', 0xA7, '$', '%', '&', '/', '(', ')', '='};
    for (int i = 0; i < 10; ++i)
        if (ch == plain[i])
            return i;
    bool german = getCurrentLanguage() == LANG_GERMAN;
    for (int i = 0; i < 10; ++i) {
        int c = german ? germanShifted[i] : (unsigned char)usShifted[i];
        if (ch == c) {
            // The numeric keypad types '*' without Shift, so an unshifted one is not taken for the
            // 8 key.
            if (c == '*' && !shift)
                return -1;
            return i;
        }
    }
    return -1;
}

// The order of the tests sets when a key works. Help, dumps and screen shots come before the modal
// test; chat, Escape, the player list and pause come before the pause test; the remaining keys
// need neither a modal gump nor a pause.
void handleHotKeys(const InputEvent& e)
{
    aiDebugHook(e.code, e.param2);
    if (e.code & (EVENT_COMMAND | EVENT_RELEASE))
        return;
    uint32_t code = e.code & EVENT_CODE_MASK;
    bool ctrl = e.code & EVENT_CTRL, shift = e.code & EVENT_SHIFT;
    // The upper half of the code is a key number and the lower half a character. 0x700000 gives
    // key 0x70 and ch -1, while 0x61 gives key 0 and ch 'a'.
    uint32_t key = code >> 16;
    int ch = key ? -1 : (int)(code & 0xFFFF);

    if (key == 0x70) {
        postTextCommand(Cmd::ForceHelp, 0, "F1Help");
        return;
    }
    // Without Shift this key goes on to the last switch, where it toggles the banners.
    if (key == 0x76 && shift) {
        if (ctrl) {
            dumpSquids();
            Kernel::dumpSummary();
        } else {
            saveScreenShot();
            tell("TellGifWritten");
        }
        return;
    }
    if (modalUp())
        return;
    if (ch == 13) {
        if (!isChatInputVisible()) {
            showChatInput(1);
            showChatBottomBar();
        }
        return;
    }
    if (ch == 11) {
        setStatusNotice(0, 0, 0, 0);
        return;
    }
    if (ch == 27) {
        selectSquid(0, 0, 1);
        if (cursorHoldsPiece()) {
            cancelCursorPiece();
        } else if (menuBarOpen()) {
            closeMenuBar();
        } else {
            openMenuBar();
            // Returns ahead of killExclusive, which therefore runs when Escape cancelled a piece
            // or closed the bar, but not when it has just opened it.
            return;
        }
        Gump::killExclusive();
        return;
    }
    if (key == 0x77 && !ctrl && !shift) {
        if (inMission)
            postCommand(Cmd::MissionReview, 0, 0);
        else if (inMetamapMode)
            tell("ChalIntro");
        if (inEditorMode)
            setCursorMode(CURSOR_MOVE_PIECES);
        return;
    }
    if (key == 0x78 && !ctrl) {
        postCommand(shift ? Cmd::Pause : Cmd::ShowPlayerList, 0, 0);
        return;
    }
    if (key == 0x13) {
        postCommand(Cmd::Pause, 0, 0);
        return;
    }
    if (paused())
        return;
    if (key == 0x09 || ch == 9) {
        // The ring of the last build places that construction keeps.
        if (lastBuildIndex < 0 || lastBuildIndex >= 5)
            lastBuildIndex = 0;
        BoardCoord p = lastBuildPlaces[lastBuildIndex];
        // An unset or off-board entry sends the walk back to the start. With two places filled,
        // repeated presses show 0, 1, 0, 1; if entry 0 is unusable as well, the view stays.
        if (!pointInBoard(p) || !p.isValid()) {
            lastBuildIndex = 0;
            p = lastBuildPlaces[0];
            if (!pointInBoard(p) || !p.isValid())
                return;
        }
        centerViewOn(p.x, p.y);
        lastBuildIndex = (lastBuildIndex + 1) % 5;
        return;
    }
    if (ch >= 0) {
        switch (ch) {
        case 'a': case 'A': postCommand(Cmd::SelectBridge, 2, 2); return;
        case 'q': case 'Q': postCommand(Cmd::SelectBridge, 0, 0); return;
        case 's': case 'S': postCommand(Cmd::SelectBridge, 3, 3); return;
        case 'w': case 'W': postCommand(Cmd::SelectBridge, 1, 1); return;
        case 'x': case 'X': postCommand(Cmd::SelectBridge, 5, 5); return;
        // German keyboards swap Y and Z, so both letters post the same command.
        case 'y': case 'Y': case 'z': case 'Z': postCommand(Cmd::SelectBridge, 4, 4); return;
        case 'h': case 'H': case 't': case 'T':
            if (!ctrl && !shift)
                postCommand(Cmd::ViewHome, 0, 0);
            return;
        // An upper-case N counts as Shift, so with Caps Lock on the unit found is added to the
        // multi selection.
        case 'n': case 'N': selectNextOwnUnit(shift || ch == 'N'); return;
        case 'p': case 'P': postCommand(Cmd::ViewPriest, myPlayerId(), myPlayerId()); return;
        case 'u': case 'U':
            if (pointInBoard(lastLossPlace) && lastLossPlace.isValid())
                centerViewOn(lastLossPlace.x, lastLossPlace.y);
            return;
        default: break;
        }
        int mark = bookmarkOfCharacter(ch, shift);
        // A character from the shifted row implies Shift even if the event lacks the flag, so it
        // stores the view instead of jumping to it.
        bool shiftedRow = mark >= 0 && !(ch >= '0' && ch <= '9');
        if (mark >= 0) {
            if (shift || shiftedRow) {
                if (theRenderer)
                    // The point the jump centres on the screen, so that a
                    // jump gives back this very view whatever the play area.
                    viewBookmarks[mark] = theRenderer->screenCentreBoardPoint();
                playNamed("select.wav");
            } else {
                BoardCoord c = viewBookmarks[mark];
                if (c.x >= 0 && c.x < 256 && c.y >= 0 && c.y < 256)
                    centerViewOn(c.x, c.y);
            }
        }
        // Characters end here; the switch below sees key numbers only.
        return;
    }
    switch (key) {
    case 0x73:
        if (!ctrl && !shift)
            postCommand(Cmd::ViewHome, 0, 0);
        break;
    case 0x74:
        if (ctrl)
            selectNextOwnUnit(shift);
        else
            postCommand(Cmd::ViewPriest, myPlayerId(), myPlayerId());
        break;
    case 0x71:
        toggleHideBuildings();
        break;
    case 0x72: postCommand(Cmd::ToggleBottomGump, 2, 2); break;
    case 0x75:
        if (!ctrl && !shift)
            postCommand(Cmd::ShowTechnology, 0, 0);
        break;
    case 0x76:
        if (!ctrl && !shift) {
            char text[64];
            // The setting is changed through its assignment text: with banners on, the text is
            // useBanners="0".
            snprintf(text, sizeof text, "useBanners=\"%d\"", useBanners ? 0 : 1);
            configAssign(text);
        }
        break;
    default: break;
    }
}

// ---------------------------------------------------------------------------
// Board clicks

static intptr_t packedBoardPoint(int x, int y)
{
    // Packs the square into 32 bits, x in the upper half and y in the lower: (3, 5) becomes
    // 0x00030005, or 196613. The mask keeps a negative y from spilling into x.
    BoardCoord b = screenToBoard(x, y);
    int bx = (int)b.x, by = (int)b.y;
    return (intptr_t)(((uint32_t)bx << 16) | ((uint32_t)by & 0xFFFF));
}

// Receives the clicks that no gump or command took. A piece held by the cursor comes first, then
// the right button, then the left button by cursor mode; the selection code at the end is reached
// in CURSOR_NORMAL alone.
void handleBoardClick(const InputEvent& e)
{
    if (e.code & (EVENT_COMMAND | EVENT_RELEASE))
        return;
    uint32_t code = e.code & EVENT_CODE_MASK;
    bool left = code == EVENT_LEFT_BUTTON, right = code == EVENT_RIGHT_BUTTON;
    if (!left && !right)
        return;
    int x = (int)e.param1, y = (int)e.param2;
    bool shift = e.code & EVENT_SHIFT, ctrl = e.code & EVENT_CTRL;
    if (cursorHoldsPiece()) {
        if (left)
            dropCursorPiece();
        else
            rotateCursorPiece(2);
        return;
    }
    int includeAll = ctrl && inEditorMode;
    if (right) {
        // Selecting an own unit usually starts order mode, so the first right click leaves that
        // mode and deselects; the next one acts on the squid under the pointer.
        if (cursorMode != CURSOR_NORMAL) {
            setCursorMode(CURSOR_NORMAL);
            selectSquid(0, 0, 1);
            return;
        }
        int sid = pickSquidAt(x, y, includeAll);
        if (!sid) {
            // Empty space on the metamap offers a menu whose entry carries the clicked point,
            // packed, as its parameter.
            if (inMetamapMode && playerIdKnown && !seatedInBattle()) {
                if (beginMenu()) {
                    addMenuTitle(translate("Battle Island\n"));
                    addMenuItem(translate("Sail to here"), Cmd::ChalSailPos, packedBoardPoint(x, y));
                    showMenuAt((float)x, (float)y, ROOT_PARENT);
                }
            } else {
                selectSquid(0, 0, 1);
            }
            return;
        }
        MainSquid* s = mainSquidAt(sid);
        if (inEditorMode) {
            selectSquid(sid, 0, 1);
            // A right click in the editor also takes on the squid's player; owner 0 leaves the
            // current player unchanged.
            if (s->getPlayerId())
                setMyPlayerId(s->getPlayerId(), myTemplateSlot);
        }
        if (s->onClick(e.code))
            playNamed("opengump.wav");
        return;
    }
    // Left.
    switch (cursorMode) {
    case CURSOR_MOVE_PIECES: {
        int sid = pickSquidAt(x, y, 0);
        if (sid) {
            moveBoardPiece(sid, 0);
            playNamed("selectTab.wav");
        }
        // The mode covers a single click: it ends here even if no piece was hit.
        setCursorMode(CURSOR_NORMAL);
        return;
    }
    case 2:
    case CURSOR_UNIT_ORDERS: {
        // Shift adds or removes a unit when both it and the main selection are units; otherwise
        // the click is an ordinary selection. During a pause Shift is ignored here and the click
        // counts as a destination.
        if (shift && !paused()) {
            int sid = pickSquidAt(x, y, 0);
            if (isUnit(sid) && isUnit(sel.selected))
                toggleMultiSelection(sid, -1);
            else
                selectSquid(sid, 0, 1);
            return;
        }
        BoardCoord b = screenToBoard(x, y);
        // Orders aim at the whole square: (12.7, 8.2) becomes (12, 8). floor also rounds negative
        // points down, where a cast would pull -0.5 to 0.
        float bx = std::floor(b.x), by = std::floor(b.y);
        postCommand(Cmd::WorldDestSelected, (intptr_t)bx, (intptr_t)by);
        orderMultiSelection(bx, by);
        if (inputServices.commandSelectedUnit && sel.selected)
            inputServices.commandSelectedUnit(sel.selected, bx, by);
        return;
    }
    case CURSOR_META_POSITION:
        // A click outside the map area is swallowed and the mode stays on, so the position can
        // still be chosen.
        if (inMetaMapArea(x, y)) {
            postCommand(Cmd::ChalSailPos, 0, packedBoardPoint(x, y));
            setCursorMode(CURSOR_NORMAL);
        }
        return;
    case CURSOR_NORMAL: break;
    default: return;
    }
    int sid = pickSquidAt(x, y, includeAll);
    if (inMetamapMode) {
        MainSquid* s = mainSquidAt(sid);
        if (sid && s && (s->getType() == TYPE_PLAYER_ISLAND || s->getType() == TYPE_BATTLE_ISLAND)) {
            if (s->onClick(e.code))
                playNamed("opengump.wav");
        } else if (sid && s && s->getType() == TYPE_CHALLENGE_ISLAND) {
            postCommand(Cmd::QueryDecendToChalLevel, s->getQ(), s->getQ());
        } else if (playerIdKnown && inMetaMapArea(x, y)) {
            intptr_t packed = packedBoardPoint(x, y);
            // A seated player is asked first: the page gets the packed point as its argument, for
            // example QueryLeaveChalBattle(196613) for (3, 5). Otherwise the sail command is
            // posted directly.
            if (seatedInBattle()) {
                char page[64];
                snprintf(page, sizeof page, "QueryLeaveChalBattle(%d)", (int)packed);
                tell(page);
            } else {
                postCommand(Cmd::ChalSailPos, packed, packed);
            }
        }
    }
    selectSquid(sid, 0, 1);
    // Reads sel.selected instead of sid, because selectSquid may have refused the squid or moved
    // on from a dais to its altar.
    if (inEditorMode && liveSquid(sel.selected)) {
        MainSquid* s = mainSquidAt(sel.selected);
        // With Ctrl the first click hands the squid to the current player; on a bridge that player
        // already owns, it steps the bridge state.
        if (ctrl) {
            if (s->getPlayerId() != myPlayerId())
                s->setPlayerId(myPlayerId());
            else if (s->getGenus() & gBRIDGE)
                cycleBridgeState(sel.selected);
        }
        if (s->getPlayerId())
            setMyPlayerId(s->getPlayerId(), myTemplateSlot);
    }
}

// ---------------------------------------------------------------------------
// The pass

static void pointerShape(int x, int y, bool shift)
{
    // Special cursor modes, a mouse capture and a held piece set the shape themselves unless a
    // modal gump is up. In the other cases the gump under the pointer is asked, and shape 1 is
    // used when none answers.
    bool modal = modalUp();
    if ((cursorMode != CURSOR_NORMAL || Gump::mouseCapture || cursorHoldsPiece()) && !modal) {
        if (cursorMode == CURSOR_UNIT_ORDERS) {
            if (!sel.selected) {
                // Order mode without a selected squid has nothing to command, so it falls back to
                // the normal cursor.
                clearSelection();
            } else if (Gump* g = ROOT_PARENT ? Gump::rootChildAt(x, y) : nullptr) {
                (void)g;
                // A gump covers the board here, so the unit hook is not asked about the square
                // behind it.
                setMousePointer(isInPlayArea(x, y) ? 3 : 6);
            } else if (inputServices.setUnitCommandCursor) {
                BoardCoord b = screenToBoard(x, y);
                inputServices.setUnitCommandCursor(sel.selected, b.x, b.y, shift);
            }
        } else if (cursorMode == 2 || cursorMode == CURSOR_META_POSITION) {
            bool inside = inMetaMapArea(x, y);
            setMousePointer(inside ? 18 : 6);
        }
    } else if (!ROOT_PARENT || !Gump::sendCursorOver(Cmd::CursorOver, x, y)) {
        setMousePointer(1);
    }
    if (ROOT_PARENT) {
        Gump::broadcastMouseMove(0, x, y);
        lookAtRestingPointer(x, y);
    }
}

// Hands one event after another down a fixed chain: guide, gumps, squid, command table, then hot
// keys and board. A stage that takes the event ends its way. Returns 1 on a quit command, leaving
// the rest of the queue unread, and 0 once the queue is empty.
static int drainQueue()
{
    while (!inputQueue.isEmpty()) {
        InputEvent e = nextInputEvent(0);
        uint32_t code = e.code & EVENT_CODE_MASK;
        bool release = e.code & EVENT_RELEASE;
        bool command = e.code & EVENT_COMMAND;
        // Dropped ahead of the guide and the gumps, so no later stage acts on a command marked
        // this way.
        if (command && (e.code & COMMAND_FROM_OTHER_MACHINE)) {
            trace(TRACE_ERROR, "A command from another machine was dropped\n");
            continue;
        }
        // The two screen keys are not consumed: the event still goes on to the guide and the
        // gumps.
        if (!command && !release && code == 0xD0000)
            toggleFullScreen();
        if (!command && !release && code == 0x7B0000 && (screenModeFlags & SM_DIRECT_DRAW))
            setScreenModeFlags(screenModeFlags ^ SM_SOFTWARE_MOUSE);
        if (theGuide.handleEvent(e))
            continue;
        if (ROOT_PARENT && Gump::dispatchEvent(e.code, e.param1, e.param2, 0))
            continue;
        if (!command && (code == EVENT_LEFT_BUTTON || code == EVENT_RIGHT_BUTTON)) {
            if (release)
                continue;
            // A press that no gump took closes the exclusive gumps before the board reacts to it.
            Gump::killExclusive();
        }
        if (release)
            continue;
        if (command && (e.code & EVENT_SQUID_COMMAND)) {
            int sid = (int)(e.param2 & 0xFFFF);
            // The squid may have died while its command waited in the queue. Handled or not, the
            // command goes on to the command table as well.
            if (liveSquid(sid))
                squidAt(sid)->handleCommand(e.code, e.param1, e.param2);
        }
        int chain = dispatchCommand(e);
        if (chain == CHAIN_QUIT)
            return 1;
        if (chain == CHAIN_HANDLED)
            continue;
        // Both handlers return at once for commands, and each passes over the input meant for the
        // other: a mouse press falls to the board, a key press to the hot keys.
        handleHotKeys(e);
        handleBoardClick(e);
    }
    return 0;
}

int processUserInput()
{
    // Returns 1 when the program should quit, else 0. The order of the steps matters: the crossing
    // and pointer-shape tests compare with the previous pass, so pointerInside is updated after
    // them.
    if (quitRequested) {
        quitRequested = 0;
        return 1;
    }
    InputPassState& ps = inputPass;
    // 1.
    InputEvent alt = sample(0x120000);
    // This one sample also supplies the pointer position and the outside flag used through the
    // rest of the pass.
    bool altDown = !(alt.code & EVENT_RELEASE);
    // In German, Alt does not count while key 0x110000 is also held, so that combination does not
    // start a drag scroll.
    if (altDown && getCurrentLanguage() == LANG_GERMAN && keyDown(0x110000))
        altDown = false;
    int x = (int)alt.param1, y = (int)alt.param2;
    bool outside = alt.code & EVENT_OUTSIDE;
    // 2.
    if (ps.pointerInside && outside) {
        // Runs on the pass in which the pointer leaves. If a button held then is up when the
        // pointer returns, its release was missed outside, so one is pushed below; a drag begun
        // inside thus still gets its end.
        ps.savedLeftDown = keyDown(EVENT_LEFT_BUTTON);
        ps.savedRightDown = keyDown(EVENT_RIGHT_BUTTON);
    } else if (!ps.pointerInside && !outside) {
        if (ps.savedLeftDown && !keyDown(EVENT_LEFT_BUTTON))
            pushInputEvent(EVENT_LEFT_BUTTON | EVENT_RELEASE, x, y);
        if (ps.savedRightDown && !keyDown(EVENT_RIGHT_BUTTON))
            pushInputEvent(EVENT_RIGHT_BUTTON | EVENT_RELEASE, x, y);
        ps.savedLeftDown = ps.savedRightDown = 0;
    }
    // 3-4.
    bool inside = !outside;
    theGuide.handleEvent(alt);
    // 5.
    bool shift = keyDown(0x100000);
    bool leftDown = keyDown(EVENT_LEFT_BUTTON);
    int screenW = theRenderer ? theRenderer->screenW : 640, screenH = theRenderer ? theRenderer->screenH : 480;
    if (edgeScroll && windowFrameX == 0 && windowFrameY == 0 && !modalUp() && !leftDown && inside) {
        // On a 640 wide screen x 0 and 1 scroll left and x 639 scrolls right. The top edge is
        // switched off while the menu bar is open.
        int dx = x <= 1 ? -1 : x >= screenW - 1 ? 1 : 0;
        int dy = (y <= 1 && !menuBarOpen()) ? -1 : y >= screenH - 1 ? 1 : 0;
        if ((dx || dy) && !Gump::anyExclusive()) {
            double now = frameRealTime;
            if (ps.edgeScrollStart == 0)
                ps.edgeScrollStart = now;
            // Starts at 2 and grows by 30 per second up to edgeScrollSpeed: half a second at the
            // edge gives 17, if the limit allows. Leaving the edge sets the start to 0, and the
            // next scroll begins slowly again.
            int speed = (int)((now - ps.edgeScrollStart) * 30 + 2);
            int most = edgeScrollSpeed;
            if (speed > most)
                speed = most;
            Gump::killExclusive();
            int sx = speed * dx, sy = speed * dy;
            // In a corner both steps are equally large, and oneAxis then drops dx, so Shift leaves
            // the vertical scroll.
            if (shift)
                oneAxis(sx, sy);
            scrollView(sx, sy);
        } else {
            ps.edgeScrollStart = 0;
        }
    } else {
        ps.edgeScrollStart = 0;
    }
    // 6.
    moveSoftwareMouse(x, y);
    // pointerInside still holds the last pass's value, so the pointer is switched on a crossing
    // and not on each pass.
    if ((int)inside != ps.pointerInside)
        useSoftwarePointer(inside ? 1 : 0);
    ps.pointerX = x;
    ps.pointerY = y;
    ps.pointerInside = inside;
    // 7.
    if (inside)
        pointerShape(x, y, shift);
    // 8.
    if (cursorHoldsPiece())
        cursorFollowPointer(x, y);
    // 9.
    bool middleDown = keyDown(EVENT_MIDDLE_BUTTON);
    // The queue is held back only while Alt or the middle button is down, no modal gump is up, and
    // the pointer is inside or scrollWhileMouseOut is set.
    bool drain = (!scrollWhileMouseOut && outside) || (!altDown && !middleDown) || modalUp();
    if (drain)
        return drainQueue();
    // 11. Drag scroll.
    Gump::killExclusive();
    // The size test also protects the divisions below from a zero width or height.
    if (ps.pointerX >= 0 && appActive && playAreaRect.width > 0 && playAreaRect.height > 0) {
        int cx = playAreaRect.x + playAreaRect.width / 2, cy = playAreaRect.y + playAreaRect.height / 2;
        int clx = x < playAreaRect.x0 ? playAreaRect.x0 : x > playAreaRect.x1 ? playAreaRect.x1 : x;
        int cly = y < playAreaRect.y0 ? playAreaRect.y0 : y > playAreaRect.y1 ? playAreaRect.y1 : y;
        // The offset from the centre is scaled from play area to screen, then divided by 8. With a
        // 640 screen and a 320 wide play area, 80 pixels right of the centre gives 160 and scrolls
        // 20 per pass. Scaled offsets under 8 divide to 0, so the board rests near the centre.
        int dx = (int)((double)screenW / playAreaRect.width * (clx - cx));
        int dy = (int)((double)screenH / playAreaRect.height * (cly - cy));
        if (shift)
            oneAxis(dx, dy);
        scrollView(dx / 8, dy / 8);
    }
    // Events queued during a drag scroll are discarded, apart from the full-screen key, and do not
    // reach gumps or the board. The loop stops after taking the first release and leaves what
    // follows for a later pass.
    while (!inputQueue.isEmpty()) {
        bool wasRelease = (inputQueue.slots[inputQueue.readIndex].code & EVENT_RELEASE) != 0;
        InputEvent e = nextInputEvent(1);
        if (wasRelease)
            break;
        if (!(e.code & EVENT_COMMAND) && (e.code & EVENT_CODE_MASK) == 0xD0000)
            toggleFullScreen();
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Start-up

void registerInputDotCommands()
{
    // A client ignores these three.
    for (int type : {66, 86, 87})
        setZacketHandler(type, [](int, const uint8_t*, size_t) {});
    registerDotCommand("flash", dotFlash);
    registerDotCommand("desc", dotDesc);
    registerDotCommand("cheatorama", dotCheatorama);
}

void inputStartupHook()
{
    // The squid code reaches the selection through these pointers, so this must run before it
    // relies on them.
    squidServices.getSelectedSid = getSelectedSid;
    squidServices.clearSelection = clearSelection;
    squidServices.rememberSelectionPlace = rememberSelectionPlace;
    squidServices.reselectAtRememberedPlace = reselectAtRememberedPlace;
    squidServices.dumpSquids = dumpSquids;
    installCursorHooks();
}
