// The game's own providers of the replaceable services: installed once by
// start-up, so that the running game reaches every service that exists.
// What is still missing is listed in hookTable.cpp.
#include "shell/gameServices.h"

#include "core/BoardCoord.h"
#include "core/Player.h"
#include "core/Squid.h"
#include "core/SquidHash.h"
#include "core/VeltType.h"
#include "core/deck.h"
#include "core/forms.h"
#include "core/money.h"
#include "core/pathprocess.h"
#include "core/placement.h"
#include "core/playerMessages.h"
#include "core/template.h"
#include "display/Renderer.h"
#include "display/Screen.h"
#include "display/pointers.h"
#include "display/shape.h"
#include "display/sound.h"
#include "gumps/Gump.h"
#include "gumps/MenuGump.h"
#include "gumps/ScrollGump.h"
#include "gumps/StyleText.h"
#include "net/challenge.h"
#include "net/zacket/ztrans.h"
#include "screens/CombatGump.h"
#include "screens/UserInput.h"
#include "screens/ui.h"
#include "platform/pinput.h"
#include "platform/pwindow.h"
#include "game/ClientDebug.h"
#include "shell/program.h"
#include "shell/InputQueue.h"
#include "game/WndProc.h"
#include "world/recorder.h"
#include "shell/trace.h"
#include "shell/xlat.h"
#include "net/state.h"
#include "screens/metaDisplay.h"
#include "world/ChunkMap.h"
#include "world/construction.h"

// The board's type counts (world/worldServices.h, whose territory record
// differs from the player file's).
void incTypeCount(int type);
void decTypeCount(int type);
void incMyTypeCounts(int type);
void decMyTypeCount(int type);

namespace {

const ShapeTable* shapesOf(int typeNum, int frame)
{
    if (!typeTable || typeNum < 0 || typeNum >= NUM_TYPES)
        return nullptr;
    const VeltType& t = typeTable[typeNum];
    if (!t.shapeTable || frame < 0 || frame >= t.shapeCount())
        return nullptr;
    return t.shapeTable;
}

// ---- placement

// The picture of a one-cell canon: the type's default frame around its hot
// spot.
bool pieceShapeBounds(int typeNum, int, int, int* left, int* top, int* right, int* bottom)
{
    if (!typeTable || typeNum < 0 || typeNum >= NUM_TYPES)
        return false;
    int frame = typeTable[typeNum].defaultFrame;
    const ShapeTable* t = shapesOf(typeNum, frame);
    if (!t)
        return false;
    int hx = frameHotX(t, frame), hy = frameHotY(t, frame);
    *left = -hx;
    *top = -hy;
    *right = frameWidth(t, frame) - hx;
    *bottom = frameHeight(t, frame) - hy;
    return true;
}

// ---- frames: anchors in cells at 16 by 11 pixels a cell

void frameFootOffset(int typeNum, int frame, float* dx, float* dy)
{
    *dx = *dy = 0;
    if (const ShapeTable* t = shapesOf(typeNum, frame)) {
        *dx = (float)frameAnchorX(t, frame) / 16.0f;
        *dy = (float)frameAnchorY(t, frame) / 11.0f;
    }
}

void effectAnchor(int otherSid, const uint8_t* frameHeader, int* dx, int* dy)
{
    *dx = *dy = 0;
    if (frameHeader) {
        *dx = shapeReadI16(frameHeader + 32);
        *dy = shapeReadI16(frameHeader + 34);
        return;
    }
    if (!isValidSid(otherSid))
        return;
    Squid* s = squidAt(otherSid);
    if (s->isFree() || s->isForm())
        return;
    MainSquid* m = mainSquidAt(otherSid);
    if (const ShapeTable* t = shapesOf(m->getType(), m->frame)) {
        *dx = frameAnchorX(t, m->frame);
        *dy = frameAnchorY(t, m->frame);
    }
}

// ---- the local player file

// The departure mark: the State record of the local player file carries
// TSF_DEPARTED, saved at once.
void markDeparted()
{
    if (myTemplateSlot < 0 || myTemplateSlot >= TEMPLATE_SLOTS)
        return;
    Template& t = templates[myTemplateSlot];
    if (!t.isOpen())
        return;
    if (uint8_t* state = t.state()) {
        state[TS_FLAGS] |= TSF_DEPARTED;
        saveTemplate(&t);
    }
}

// ---- the styled-text scroll bar

Gump* makeStyleTextBar(float width, float height, uint32_t colour, uint32_t)
{
    return new ScrollGump(width, height, 0, colour);
}

void setStyleTextBar(Gump* bar, int min, int max, int page, int position)
{
    auto* s = static_cast<ScrollGump*>(bar);
    s->setRange(min, max);
    s->setLength(page);
    s->setValue(position);
}

int styleTextBarValue(Gump* bar) { return static_cast<ScrollGump*>(bar)->value; }

// ---- the debug outline of a board rectangle

void drawBoardRectOutline(const BoardRect& r, int colour)
{
    ScreenPoint a = boardToScreen(r.x0, r.y0);
    ScreenPoint b = boardToScreen(r.x1, r.y1);
    lockScreen();
    drawFrameRect(a.x, a.y, b.x, b.y, (uint32_t)colour);
    unlockScreen();
    presentScreen();
}

}  // namespace

void installGameServices()
{
    // renderer
    rendererServices.localPlayerId = myPlayerId;
    rendererServices.moveSoftwareMouse = [] {
        int x = 0, y = 0;
        plat::pointerInClient(&x, &y);
        moveSoftwareMouse(x, y);
    };

    // the meta display: its islands' classes, and the fort pictures of its
    // gumps rebuilt when my fort changes
    registerMetaSquidFactories();
    sendFortChangedToGumpsHook = [] { sendFortChangedToGumps(); };

    // gumps
    styleTextScrollHooks.makeBar = makeStyleTextBar;
    styleTextScrollHooks.setBar = setStyleTextBar;
    styleTextScrollHooks.barValue = styleTextBarValue;

    // window
    windowProcServices.minimize = [] {
        if (mainWindow)
            plat::minimizeWindow(mainWindow);
    };

    // developer console
    debugServices.dumpTypes = [](int) { dumpTypes(); };
    debugServices.dumpType = dumpOneType;
    debugServices.send = sendZacket;
    placementServices.hackmover = [] { return (int)hackmover; };
    squidServices.noDamage = [] { return (int)noDamageDebug; };
    drawBoardRectOutlineHook = drawBoardRectOutline;

    // placement and frames
    placementServices.pieceShapeBounds = pieceShapeBounds;
    pathWorld.frameFootOffset = frameFootOffset;
    squidServices.effectAnchor = effectAnchor;
    squidFrameExtentHook = shapeFrameExtent;
    processSquidServices.viewZoom = [] { return boardView.zoom / 65536.0f; };

    // squids
    squidServices.incTypeCount = incTypeCount;
    squidServices.decTypeCount = decTypeCount;
    squidServices.incMyTypeCounts = incMyTypeCounts;
    squidServices.decMyTypeCount = decMyTypeCount;
    squidServices.postCommand = postCommand;
    squidServices.holdsGumpForm = [](int sid) {
        FormIterator it;
        for (it.first(sid); it.sid; it.next())
            if (squidAt(it.sid)->getType() == gumpFormType)
                return true;
        return false;
    };
    squidServices.setAssertExtraInfo = setAssertExtraInfo;
    squidServices.beginMenu = [](const char* title) {
        beginMenu();
        if (title && title[0])
            addMenuTitle(title);
    };
    squidServices.addMenuItem = [](const char* text, uint32_t command, intptr_t param) {
        addMenuItem(text, command, param);
    };
    squidServices.addMenuText = [](const char* text) { addMenuText("%s", text ? text : ""); };
    squidServices.showMenuForSquid = [](int sid, uint32_t) {
        int x = 0, y = 0;
        plat::pointerInClient(&x, &y);
        showMenuForSquid(sid, (float)x, (float)y);
    };
    // Destination -1 is every player (Squid::transmit).
    squidServices.send = [](int destination, const uint8_t* z) {
        if (destination == -1)
            broadcastZacket(z);
        else
            sendZacket(destination, z);
    };
    squidServices.playSoundAt = [](const char* name, float x, float y) {
        if (bigSoundList)
            playSoundAt(x, y, name);
    };
    // The sid grid's answer (isIsleAt itself asks this hook first).
    squidServices.isIsleAt = [](float x, float y) {
        if (!(x >= 0.0f && y >= 0.0f))
            return false;
        int sid = sidAtCell((int)x, (int)y);
        return sid && isValidSid(sid) && squidAt(sid)->typeNum == TYPE_ISLE;
    };

    // money, ranks and the player file
    formServices.money = [](int playerId) { return (double)getMoney(playerId); };
    formServices.addMoney = [](int playerId, double amount) {
        setMoney(playerId, getMoney(playerId) + (float)amount);
    };
    formServices.setUnlimitedMoney = [](int playerId) { setMoney(playerId, UNLIMITED_MONEY); };
    playerServices.markDeparted = markDeparted;

    // the input pass samples the platform's keys and buttons
    inputServices.sampleInput = getInputState;

    // pages and notices of the screens
    playerServices.tell = [](const char* page) { tell(page); };
    playerServices.tellNaming = [](const char* page, const char* const* texts, int count) {
        tellNaming(page, texts, count);
    };
    playerServices.setStatusNotice = setStatusNotice;
    playerServices.lobbyPlayerAt = lobbyPlayerAt;
    playerServices.refreshVormPowerDisplay = refreshVormPowerDisplay;

    // the assertion report's dialog
    assertDialogHook = showAssertDialog;

    // zackets
    playerSendHook = sendZacket;
    playerBroadcastHook = broadcastZacket;
    recorderSendHook = sendZacket;
    constructionSendHook = sendZacket;
    constructionBroadcastHook = broadcastZacket;

    // the deck's draw
    deckDrawRandom = clockDeckDraw;
}
