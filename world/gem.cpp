/*
 * Takes a buried gem through its life: the first pop stores a weighted random spell type in q and
 * starts the repeating glint, and later the gem gives way to that spell. The editor command
 * changes the type of the gem's own squid, while digUp creates a second squid and then destroys
 * the gem. New gems are scattered through the gemServices hook, and reburyGem does nothing until
 * it is set. The tree and edge farm classes only narrow inherited menu, save, owner and pop
 * behaviour.
 */
#include "world/gem.h"

#include <cmath>

#include "core/SquidFinder.h"
#include "core/VeltType.h"
#include "core/deck.h"
#include "core/regular.h"
#include "gumps/MenuGump.h"
#include "net/state.h"
#include "net/zacket/zacket.h"
#include "net/zacket/ztrans.h"
#include "screens/commandTable.h"
#include "shell/byteorder.h"
#include "shell/options.h"
#include "shell/random.h"
#include "shell/trace.h"
#include "shell/xlat.h"
#include "world/ChunkMap.h"
#include "world/islandList.h"

GemServices gemServices;

namespace {

bool singlePlayer() { return inSingle != 0; }

// Commands are compared by their low 26 bits, so bits above these do not prevent a match.
constexpr uint32_t COMMAND_BITS = 0x3FFFFFF;

bool check(bool ok, const char* expression)
{
    if (!ok)
        assertFailed(expression, __FILE__, __LINE__);
    return ok;
}
constexpr int GLINT_EVENT = 0;

bool isSpellType(int typeNum)
{
    // The range test comes first so that an unset or odd q cannot index the type table out of
    // range.
    return typeNum >= FIRST_WORLD_TYPE && typeNum < NUM_TYPES && (typeOf(typeNum).genus & gBOMB);
}

}  // namespace

// ------------------------------------------------------------ choosing

int gemChanceOfLevel(int fileLevel)
{
    switch (fileLevel) {
    case 1:
        return 20;
    case 2:
        return 30;
    case 3:
        return 50;
    case 4:
        return 100;
    default:
        return 0;
    }
}

int pickGemType()
{
    Deck deck;
    for (int t = 0; t < NUM_TYPES; ++t) {
        const VeltType& v = typeOf(t);
        // The stored level counts from 0 and the chances from 1: a stored 2 is looked up as 3 and
        // weighs 50.
        int chance = gemChanceOfLevel(v.level + 1);
        if ((v.genus & gBOMB) && chance > 0 && deck.totalEntries < Deck::MAX_ENTRIES)
            deck.addEntry(t, chance);
    }
    deck.open((int)randomInt(10000));
    int type = 0;
    deck.draw(&type);
    deck.close();
    // type stays 0 if the draw sets nothing. digUp and handleCommand test the result with
    // isSpellType before they use it.
    check(type != 0, "type");
    return type;
}

// ------------------------------------------------------------ Buried

Squid* Buried::create(int sid, int) { return installClass<Buried>(sid); }

void Buried::onDestroy(uint32_t popFlags) { MainSquid::onDestroy(popFlags); }

uint32_t Buried::postPop(uint32_t popFlags)
{
    if (popFlags & pfFIRST_POP) {
        // A gem read with a fort keeps the spell stored with it; other
        // machines hear of q with the squid's state.
        if (boss && !duringLoad)
            setQ(pickGemType());
        // Started outside the boss test, so machines that do not choose the spell animate the gem
        // too.
        new RegularProcess(GLINT_EVENT, getSid(), 0.0f);
    }
    return MainSquid::postPop(popFlags);
}

float Buried::regularUpdate(int param, int callCount, float lastValue)
{
    if (param != GLINT_EVENT)
        return Squid::regularUpdate(param, callCount, lastValue);
    const VeltType& t = getVeltType();
    int glintFrames = t.frameCount['C' - 'A'];
    // With 5 glint frames n runs 0 to 5: 0 shows the resting A frame, 1 to 5 show the C frames at
    // offsets 0 to 4.
    int n = callCount % (glintFrames + 1);
    if (n == 0) {
        setFrame(t.firstFrame['A' - 'A'], 0);
        return (float)randomRange(2, 8);
    }
    setFrame(t.firstFrame['C' - 'A'] + n - 1, 0);
    return 0.1f;
}

int Buried::handleCommand(uint32_t event, intptr_t param1, intptr_t param2)
{
    if ((event & COMMAND_BITS) != (Cmd::TurnToObelisk & COMMAND_BITS))
        return MainSquid::handleCommand(event, param1, param2);
    int spell = getQ();
    if (!isSpellType(spell))
        return 1;  // nothing to turn into
    // The gem is unpopped under its old type and popped again as the spell. The sid is kept to
    // find the squid when changeType returns null.
    int sid = getSid();
    unpop(0);
    MainSquid* m = static_cast<MainSquid*>(changeType(spell));
    if (!m)
        m = mainSquidAt(sid);
    m->frame = (uint8_t)m->getVeltType().defaultFrame;
    m->pop(0);
    return 1;
}

void Buried::buildMenu()
{
    if (inEditorMode)
        addMenuItem(translate("Turn To Spell!"), Cmd::TurnToObelisk, getSid());
    MainSquid::buildMenu();
}

int Buried::digUp(int buriedSid)
{
    Squid* gem = isValidSid(buriedSid) ? squidAt(buriedSid) : nullptr;
    if (!gem || gem->getType() != TYPE_BURIED || gem->isFree()) {
        assertFailed("buriedSquid.getType() == buriedType && !buriedSquid.isFree()", __FILE__, __LINE__);
        return 0;
    }
    int type = gem->getQ();
    if (!isSpellType(type))
        type = pickGemType();
    if (!isSpellType(type))
        return 0;
    MainSquid* spell = static_cast<MainSquid*>(createSquid(type, 0));
    if (!spell)
        return 0;
    // The gem goes last: its position is still needed here, and a failed createSquid must leave it
    // in place.
    spell->popAt(gem->x, gem->y, 0);
    gem->destroy(0);
    return spell->getSid();
}

void reburyGem()
{
    if (!boss || singlePlayer() || inFortMode || inEditorMode)
        return;
    if (!islandList.exists(0))
        return;
    Terr terr = worldChunkMap.islandTerr(0);
    int w = 0, h = 0;
    terrSize(terr, &w, &h);
    float x0 = (float)terr.xChunkCoord() * 16, y0 = (float)terr.yChunkCoord() * 16;
    BoardRect r;
    // The margin is 16 cells before the island and 32 after it. An island 2 chunks wide at chunk 4
    // gives x from 48 to 128.
    r.set(x0 - 16, y0 - 16, x0 + (float)w * 16 + 32, y0 + (float)h * 16 + 32);
    if (gemServices.addBuriedRandom)
        gemServices.addBuriedRandom(r, 1);
}

// ------------------------------------------------------------ trees and edge farms

Squid* Tree::create(int sid, int) { return installClass<Tree>(sid); }

int Tree::handleCommand(uint32_t event, intptr_t param1, intptr_t param2)
{
    return MainSquid::handleCommand(event, param1, param2);
}

// The base menu is not called, so help is the only item added here.
void Tree::buildMenu() { addMenuItem(helpWord ? helpWord : "", Cmd::ForceHelp, typeNum); }

Squid* EdgeFarm::create(int sid, int) { return installClass<EdgeFarm>(sid); }

bool EdgeFarm::isSaveable() { return false; }

// The argument is ignored, which keeps the farm with player 0.
void EdgeFarm::setPlayerId(int) { playerId = 0; }

void EdgeFarm::popAt(float px, float py, uint32_t popFlags)
{
    // Callers must pass pfDONT_TRANSMIT, and a farm that is not astral must not land on an isle.
    check((popFlags & pfDONT_TRANSMIT) != 0, "popFlags & pfDONT_TRANSMIT");
    if (!isAstral()) {
        int killSid = findTypeAt(px, py, TYPE_ISLE);
        check(!killSid, "!killSid");
    }
    MainSquid::popAt(px, py, popFlags);
}
