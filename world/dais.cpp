/*
 * Runs a sacrifice from the first rung to the reward and carries the related state between
 * machines. Dais::sacrificeStep walks a priest to a rung, burnRung starts a timed call and then a
 * Rune, and the finished Rune calls onRuneComplete, which burns away a band of the dais and sends
 * the priest on. After the last rung either an upgrade animation or the burning Altar leads to
 * sacrificeComplete. Progress has no counter: numBridgesMissing derives it from the dais frame, so
 * setting a frame can change the state of the sacrifice. Dais, Altar and Rune find one another by
 * board position.
 */
#include "world/dais.h"
#include "ai/Ai.h"

#include <cmath>
#include <cstring>

#include "core/Kernel.h"
#include "core/Player.h"
#include "core/SquidFinder.h"
#include "core/deck.h"
#include "core/forms.h"
#include "core/money.h"
#include "core/pathprocess.h"
#include "core/playerMessages.h"
#include "core/regular.h"
#include "core/spot.h"
#include "core/template.h"
#include "display/shape.h"
#include "net/state.h"
#include "net/zacket/zacket.h"
#include "net/zacket/ztrans.h"
#include "screens/commandTable.h"
#include "screens/ui.h"
#include "shell/FullTime.h"
#include "shell/InputQueue.h"
#include "shell/byteorder.h"
#include "shell/random.h"
#include "shell/trace.h"
#include "world/priest.h"
#include "world/technology.h"
#include "world/worldTick.h"

// Entry level - 1 is the frame of a whole dais of that level. numBridgesMissing measures progress
// from here, so these numbers must agree with the frame ranges in getLevel.
const int levelFirstFrame[3] = {3, 64, 120};
const int bandOffset[6] = {0, 11, 22, 33, 44, 55};
// Indexed by the number of bands already missing, 0 to 4. The sound starts with the rung, and the
// seconds are the wait before the beam and the rune appear.
const Rung rungs[5] = {
    {"forWind2.wav", 1.96f}, {"forSun2.wav", 2.25f}, {"forRain2.wav", 1.88f},
    {"forThunder2.wav", 2.22f}, {"forVorm2.wav", 2.41f},
};

int activeDaisSid = 0;

namespace {

// Path attempts toward the current rung, by priest sid.
uint8_t rungAttempts[NUM_SQUIDS];

// The range test must come first, because squidAt is called with the sid right after it.
bool liveSid(int sid) { return isValidSid(sid) && !squidAt(sid)->isFree() && !squidAt(sid)->isDead(); }
bool onTheBoard(const Squid* s) { return !s->isAbstract() && !s->isAstral(); }

void playAt(const char* sound, float x, float y)
{
    if (squidServices.playSoundAt)
        squidServices.playSoundAt(sound, x, y);
}

void showPage(const char* page)
{
    if (squidServices.tell)
        squidServices.tell(page);
    else
        tell(page);
}

void post(uint32_t command, intptr_t a, intptr_t b)
{
    if (squidServices.postCommand)
        squidServices.postCommand(command, a, b);
    else
        postCommand(command, a, b);
}

void showSequence(int sid, char sequence)
{
    if (liveSid(sid))
        mainSquidAt(sid)->setFrame(firstFrameOfSequence(squidAt(sid)->getType(), sequence - 'A'), 0);
}

// A dead or invalid sid gives 0, which matches no sequence letter, so callers can compare the
// result without a test of their own.
char sequenceOf(int sid) { return liveSid(sid) ? mainSquidAt(sid)->getFrameSequence() : 0; }

// The pixel offset that the shape database keeps with a frame of a type.
void frameOffset(int typeNum, int frame, int& dx, int& dy)
{
    dx = dy = 0;
    if (!typeTable || typeNum < 0 || typeNum >= NUM_TYPES)
        return;
    const VeltType& t = typeTable[typeNum];
    if (!t.shapeTable || frame < 0 || frame >= t.shapeCount())
        return;
    dx = frameAnchorX(t.shapeTable, frame);
    dy = frameAnchorY(t.shapeTable, frame);
}

// A filter left at its default lets everything through: 0 for the type and genus, -1 for the
// owner. Owner 0 is a real filter that matches squids of player 0. Forms and dead squids are
// skipped whatever the filters say.
class TypeInBoxFinder : public SquidFinder {
public:
    int typeNum = 0;
    uint32_t genus = 0;
    int owner = -1;
    bool abstractOnly = false;
    int filter(int sid) override
    {
        Squid* s = squidAt(sid);
        if (s->isDead() || s->isForm())
            return 0;
        if (typeNum && s->getType() != typeNum)
            return 0;
        if (genus && !(s->getGenus() & genus))
            return 0;
        if (owner >= 0 && mainSquidAt(sid)->getPlayerId() != owner)
            return 0;
        if (abstractOnly && !s->isAbstract())
            return 0;
        return sid;
    }
};

// Gives the first match or 0. The corners are floored, so -0.5 becomes cell -1 where a plain cast
// would give 0.
int findInBox(const BoardRect& r, int typeNum, uint32_t genus, int owner, bool abstractOnly)
{
    TypeInBoxFinder f;
    f.typeNum = typeNum;
    f.genus = genus;
    f.owner = owner;
    f.abstractOnly = abstractOnly;
    return f.init((int)std::floor(r.x0), (int)std::floor(r.y0), (int)std::floor(r.x1), (int)std::floor(r.y1));
}

BoardRect footprintOf(int sid) { return mainSquidAt(sid)->getFootprintRect(); }

BoardRect grown(BoardRect r, float by)
{
    r.x0 -= by;
    r.y0 -= by;
    r.x1 += by;
    r.y1 += by;
    return r;
}

// Player 0 has no allies here, and the range test keeps both numbers inside allianceMatrix.
bool allied(int a, int b)
{
    if (a <= 0 || b <= 0 || a >= MAX_PLAYERS || b >= MAX_PLAYERS)
        return false;
    return allianceMatrix[a][b] != 0;
}

void dropZacket(const char* handler, const char* why, int link)
{
    trace(TRACE_ERROR, "ERROR in %s: %s (link %d)\n", handler, why, link);
}

void refreshMoney()
{
    if (damageableServices.refreshVormPowerDisplay)
        damageableServices.refreshVormPowerDisplay();
    else if (playerServices.refreshVormPowerDisplay)
        playerServices.refreshVormPowerDisplay();
}

// In fort mode my own balance, and in the editor anyone's, is set to a fixed sum and the amount is
// ignored. The AI money and the display follow only for my own player.
void addVormPower(int playerId, float amount)
{
    bool mine = playerId == myPlayerId();
    if ((inFortMode || inEditorMode) && (mine || inEditorMode))
        setMoney(playerId, FORT_MODE_MONEY);
    else
        setMoney(playerId, getMoney(playerId) + amount);
    if (mine) {
        addAiMoney(playerId, (int)amount);
        refreshMoney();
    }
}

}  // namespace

// ------------------------------------------------------------ lookups

Squid* createDais(int sid, int) { return installClass<Dais>(sid); }
Squid* createDaisExtraFrames(int sid, int)
{
    // That type only lends its frames.
    assertFailed("false", "dais.cpp", __LINE__);
    return installClass<Dais>(sid);
}
Squid* createAltar(int sid, int) { return installClass<Altar>(sid); }
Squid* createRune(int sid, int) { return installClass<Rune>(sid); }
Squid* createForceField(int sid, int) { return installClass<ForceField>(sid); }

// The gDAIS test is what justifies the static_cast, so a new type with that genus must derive from
// Dais. Null comes back for dead squids and forms as well.
Dais* daisAtSid(int sid)
{
    if (!liveSid(sid) || squidAt(sid)->isForm() || !(squidAt(sid)->getGenus() & gDAIS))
        return nullptr;
    return static_cast<Dais*>(mainSquidAt(sid));
}

int altarUnder(int sid)
{
    if (!liveSid(sid))
        return 0;
    return findTypeAt(squidAt(sid)->x, squidAt(sid)->y, TYPE_ALTAR);
}

int daisUnder(int sid)
{
    if (!liveSid(sid))
        return 0;
    return findTypeAt(squidAt(sid)->x, squidAt(sid)->y, TYPE_DAIS);
}

// The comparison is exact, so it holds for a squid placed with the very value dropPoint computes
// and fails for one merely in the same cell.
bool isAtDaisDropPoint(int daisSid, float x, float y)
{
    Dais* d = daisAtSid(daisSid);
    if (!d)
        return false;
    BoardCoord p = d->dropPoint();
    return p.x == x && p.y == y;
}

// The altar's Q holds the captive's home player, already masked to 7 bits by contentChanged, which
// is why it can be compared directly with a player number.
bool daisHoldsCaptiveOf(int playerId, int daisSid)
{
    Dais* d = daisAtSid(daisSid);
    int a = d ? d->altarSid() : 0;
    return a && squidAt(a)->getQ() == playerId;
}

// Looks for a dais with at least one band gone within 3 cells of the player's priest. The owner of
// the dais is not compared, and a first rung whose band has not burned yet does not count.
bool isPriestSacrificing(int playerId)
{
    int p = findPriestOfPlayer(playerId);
    if (!p)
        return false;
    BoardRect r;
    r.set(squidAt(p)->x - 3, squidAt(p)->y - 3, squidAt(p)->x + 3, squidAt(p)->y + 3);
    TypeInBoxFinder f;
    f.genus = gDAIS;
    for (int d = f.init((int)r.x0, (int)r.y0, (int)r.x1, (int)r.y1); d; d = f.next())
        if (daisAtSid(d) && daisAtSid(d)->numBridgesMissing() != 0)
            return true;
    return false;
}

bool isEarlyCapture()
{
    if (inSingle)
        return false;
    return earlyCaptureTimer != 0 && frameRealTime < earlyCaptureTimer;
}

// ------------------------------------------------------------ dais

int Dais::numBridgesMissing(int f)
{
    if (f < 0)
        f = frame;
    int level = getLevel();
    int d = f - levelFirstFrame[(level >= 1 && level <= 3 ? level : 1) - 1];
    if (d < 0)
        return 0;
    int n = d / DAIS_BAND_FRAMES;
    return n > 5 ? 5 : n;
}

// The sequence letter decides first. The frame ranges serve the other sequences, so frame 70 in an
// unlisted sequence still counts as level 2.
int Dais::getLevel()
{
    switch (getFrameSequence()) {
    case 'N':
        return 1;
    case 'M':
        return 2;
    case 'L':
        return 3;
    default:
        return frame >= 120 ? 3 : frame >= 64 ? 2 : 1;
    }
}

int Dais::altarSid() { return findInBox(footprintOf(getSid()), TYPE_ALTAR, 0, -1, false); }
int Dais::captiveSid() { return findContained(getSid(), 0x20, TYPE_PRIEST, 0); }

// The reward is a content entry marked with list flag 4, the same flag handleAltarRequest gives
// it. Without one the result is 0.
int Dais::rewardSid()
{
    ContentIterator it;
    for (it.first(getSid()); it.sid; it.next())
        if (ContentForm* c = it.getContent())
            if (c->getListFlags() & 4)
                return c->getSid();
    return 0;
}

int Dais::rewardType()
{
    int r = rewardSid();
    ContentForm* c = r ? contentFormAt(r) : nullptr;
    return c ? c->getContentType() : 0;
}

// The rune spots come from the anchors of the level 1 frames whatever the dais level is, so they
// stay put across upgrades. For k = 2 the anchor is that of frame 3 + 22 = 25. An index outside 0
// to 4 gives the position of the dais itself.
BoardCoord Dais::runePosition(int k)
{
    if (k > 4)
        assertFailed("numBridgesMissing <= 4", "dais.cpp", __LINE__);
    BoardCoord p{x, y};
    if (k < 0 || k > 4)
        return p;
    int dx, dy;
    frameOffset(TYPE_DAIS, levelFirstFrame[0] + bandOffset[k], dx, dy);
    p.addPixels(dx, dy);
    return p;
}

// Where the priest stands for rung k: the rune spot moved by the anchor of rune frame k. Index 5,
// which sacrificeStep can produce when four bands are gone, gives the position of the dais.
BoardCoord Dais::rungPosition(int k)
{
    BoardCoord p = runePosition(k > 4 ? 4 : k);
    if (k > 4)
        return BoardCoord{x, y};
    int dx, dy;
    frameOffset(TYPE_RUNE, k, dx, dy);
    p.addPixels(dx, dy);
    // The last rung is shifted by a further 9 and 6 pixels when the spot flags at the dais corner
    // call for it. burnRung compares against this same function, so both see the shift.
    if (k == 4) {
        int s = spotAt((int)(x + 0.9999f), (int)(y - 0.0001f));
        if ((s & 6) && !(s & 8))
            p.addPixels(-9, -6);
    }
    return p;
}

// The cell where the open middle column of the footprint ends, the only
// inner cell a walker can stand on: the middle of the footprint. (Three
// cells up and left of the position would be the middle of a 7 x 7
// footprint; on our 5 x 5 dais that cell is blocked, and a carrier sent
// there with a captive would never set out.)
BoardCoord Dais::dropPoint()
{
    const VeltType& t = getVeltType();
    // The halves are integer divisions: a 5 x 5 dais at (20, 20) has its drop point at (18, 18).
    // isAtDaisDropPoint relies on this exact value.
    return BoardCoord{x - (float)(t.footX / 2), y - (float)(t.footY / 2)};
}

BoardCoord daisDropPoint(int sid)
{
    Dais* d = daisAtSid(sid);
    return d ? d->dropPoint() : invalidCoord;
}

// The build takes 10 seconds without an altar or captive, and for my own dais in single play.
// Otherwise it takes 25 seconds while the captive's home player is logged in and 7 when he is not.
float Dais::runeBuildTime()
{
    int altar = altarSid();
    int captive = captiveSid();
    if (!altar || !captive || (inSingle && playerId == myPlayerId()))
        return 10.0f;
    Player* home = getPlayer(squidAt(captive)->getQ() & 0x7F);
    return home && (home->flags & PF_LOGGED_IN) ? 25.0f : 7.0f;
}

// Returns the first unwounded priest of the owner within one cell of the footprint, or 0. The
// search is made anew each time, so later steps of a sacrifice may be carried on by a different
// priest than the one who began.
int Dais::findOfficiant()
{
    TypeInBoxFinder f;
    f.genus = gPRIEST;
    f.owner = playerId;
    BoardRect r = grown(footprintOf(getSid()), 1);
    for (int p = f.init((int)std::floor(r.x0), (int)std::floor(r.y0), (int)std::floor(r.x1), (int)std::floor(r.y1));
         p; p = f.next())
        if (!isPriestWounded(p))
            return p;
    return 0;
}

// Requires an altar that is not burning, a live priest of the dais owner, and a captive whose home
// player is not allied with the altar's owner. With four bands gone, an abstract rune means the
// last rung is already being built, so no further step is taken.
bool Dais::canSacrifice(int priestSid)
{
    if (numBridgesMissing() == 4 && findInBox(footprintOf(getSid()), TYPE_RUNE, 0, -1, true))
        return false;
    int altar = altarSid();
    if (!altar)
        return false;
    // 'L' is the burning altar and 'M' the altar after its explosion; by then the outcome is
    // settled.
    char s = sequenceOf(altar);
    if (s == 'L' || s == 'M')
        return false;
    if (!liveSid(priestSid) || !(squidAt(priestSid)->getGenus() & gPRIEST) ||
        mainSquidAt(priestSid)->getPlayerId() != playerId)
        return false;
    int captive = captiveSid();
    if (!captive)
        return false;
    int home = squidAt(captive)->getQ() & 0x7F;
    return !allied(home, mainSquidAt(altar)->getPlayerId());
}

// Takes the priest to the rung to burn, or starts it if he is there. A priest of 0 means whoever
// findOfficiant returns.
void Dais::sacrificeStep(int priest, int walkFlag)
{
    if (!priest)
        priest = findOfficiant();
    if (!priest || !canSacrifice(priest))
        return;
    int missing = numBridgesMissing();
    if (missing > 4)
        return;
    // With walkFlag 0 the target is one rung ahead. onRuneComplete calls this before the band of
    // the finished rung has burned, so with missing still at 1 the priest must already head for
    // rung 2.
    int k = missing + (walkFlag == 0 ? 1 : 0);
    BoardCoord target = rungPosition(k);
    MainSquid* p = mainSquidAt(priest);
    // Adding 0.9999 before the cast rounds a positive coordinate up to its cell: 11.3 and 12.0
    // both give 12.
    if ((int)(p->x + 0.9999f) == (int)(target.x + 0.9999f) && (int)(p->y + 0.9999f) == (int)(target.y + 0.9999f)) {
        burnRung(priest, 0);
        return;
    }
    if (!boss)
        return;
    // Each path started counts as an attempt, and only a rung accepted by burnRung clears the
    // count. This stops a priest who cannot reach the rung from being sent again without end.
    if (rungAttempts[priest] >= MAX_RUNG_ATTEMPTS)
        return;
    if (PathProcess* path = startPathProcess(priest, target.x, target.y, 0, getSid(), 0, 0)) {
        // The last vertex is replaced by the exact rung position, because burnRung compares
        // coordinates without tolerance and would ignore a priest who stopped at the path's own
        // end point.
        int n = path->path.nVert;
        if (n > 0)
            path->path.v[n - 1] = target;
        rungAttempts[priest] = (uint8_t)(rungAttempts[priest] + 1);
    }
}

// Called twice for a rung. Flag 0 means the priest has arrived: it sets his sequence, plays the
// sound and starts DAIS_RUNG_EVENT. When that wait is over, the event calls again with flag 1 to
// start the beam and, on the boss, the rune.
void Dais::burnRung(int priest, int flag)
{
    int k = numBridgesMissing();
    if (k > 4 || !liveSid(priest))
        return;
    MainSquid* p = mainSquidAt(priest);
    BoardCoord at = rungPosition(k);
    bool there = p->x == at.x && p->y == at.y;
    // The next rung is accepted too, since a priest sent ahead by onRuneComplete can arrive while
    // the frames are still in the old band. With k = 1 he may stand on rung 1 or rung 2.
    if (!there && k <= 3) {
        BoardCoord next = rungPosition(k + 1);
        there = p->x == next.x && p->y == next.y;
    }
    if (!there)
        return;
    BoardCoord rune = runePosition(k);
    // A rune already on this spot means the rung is under way or just finishing, so a repeated
    // arrival must not start it again.
    if (findTypeAt(rune.x, rune.y, TYPE_RUNE) && flag == 0)
        return;
    rungAttempts[priest] = 0;
    if (flag == 0) {
        setPriestSequence(priest, k);
        playAt(rungs[k].sound, p->x, p->y);
        startRegularTimer(getSid(), DAIS_RUNG_EVENT, 0.0f, true);
        return;
    }
    if (int o = findOfficiant())
        startPriestBeam(o, numBridgesMissing());
    // The search for an abstract rune keeps a dais to one rune under construction at a time.
    if (boss && !findInBox(footprintOf(getSid()), TYPE_RUNE, 0, -1, true))
        createRune();
}

// The rune starts abstract and without hit points, and that state makes Rune::postPop begin its
// construction. Flags, owner and frame must be set before popAt, because postPop reads the owner
// to find the dais.
void Dais::createRune()
{
    Squid* s = createSquid(TYPE_RUNE, ALLOC_SERVER);
    if (!s)
        return;
    MainSquid* r = mainSquidAt(s->getSid());
    r->hitPoints = 0;
    r->frame = (uint8_t)numBridgesMissing();
    r->displayFlags |= DF_ABSTRACT;
    r->setPlayerId(playerId);
    BoardCoord p = runePosition(numBridgesMissing());
    r->popAt(p.x, p.y, 2);
}

// Runs when a rune is done. While k is 0 to 3 another rung follows; at 4 the last rung is complete
// and the reward decides how the sacrifice ends.
void Dais::onRuneComplete(int)
{
    int k = numBridgesMissing();
    if (int o = findOfficiant())
        static_cast<Priest*>(mainSquidAt(o))->endBeam();
    if (k <= 3) {
        // This has to come before startBurn: sacrificeStep adds one to the present band count, and
        // a count already moved on by the burn would send the priest a rung too far.
        if (boss)
            sacrificeStep(0, 0);
        startBurn();
        BoardCoord at = rungPosition(k);
        playAt("altarBurnCollapse.wav", at.x, at.y);
        return;
    }
    playAt("itIsDone2.wav", x, y);
    int reward = rewardSid();
    bool upgrade = rewardType() == TYPE_DAIS;
    playAt(upgrade ? "priestSacrifice2.wav" : "priestSacrifice4.wav", x, y);
    playAt("thunderCrack.wav", x, y);
    if (upgrade) {
        startUpgradeAnimation();
    } else if (reward || inSingle) {
        int altar = altarSid();
        if (altar) {
            showSequence(altar, 'L');
            startRegularTimer(altar, ALTAR_BURN_EVENT, 0.12f, true);
        }
    }
}

void Dais::startBurn() { startRegularTimer(getSid(), DAIS_BAND_EVENT, 0.01f, true); }

void Dais::startUpgradeAnimation()
{
    displayFlags |= DF_OVERDRAW;
    if (int altar = altarSid())
        showSequence(altar, 'M');
    // The level has to be read before setFrame replaces the frame it is derived from. From here
    // until sacrificeComplete the frame indexes the extra-frames type.
    setFrame(getLevel() >= 2 ? 45 : 0, 0);
    startRegularTimer(getSid(), DAIS_UPGRADE_EVENT, 0.01f, true);
}

// Plays the extra frames until the sequence letter changes or the table ends, then completes the
// sacrifice. Without a frame table it completes on the first call. The bound on next is tested
// before the table is read with it.
float Dais::upgradeStep()
{
    const VeltType& extra = typeOf(TYPE_DAIS_EXTRA_FRAMES);
    int count = extra.numFrames > 0 ? extra.numFrames : 1;
    int f = frame % count;
    char seq = extra.frames && f < extra.numFrames ? extra.frames[f].sequence : 'A';
    int next = f + 1;
    if (next >= count || !extra.frames || extra.frames[next].sequence != seq) {
        displayFlags &= (uint8_t)~DF_OVERDRAW;
        sacrificeComplete();
        return 0;
    }
    frame = (uint8_t)(frame + 1);
    registerDisplay();
    return 0.12f;
}

// Reached from upgradeStep or, for a burned altar, from onDestroy. The altar must still be on the
// board, as its Q says whose priest was sacrificed.
void Dais::sacrificeComplete()
{
    post(Cmd::SacrificeDone, 0, 0);
    int altar = altarSid();
    if (!altar) {
        assertFailed("altarSid", "dais.cpp", __LINE__);
        return;
    }
    showSequence(altar, 'P');
    // Kept in a local because the upgrade branch clears the altar's Q, while the notices further
    // down still need the home player.
    int h = squidAt(altar)->getQ();
    int owner = playerId;
    Player* o = getPlayer(owner);
    int reward = rewardSid();
    if (rewardType() == TYPE_DAIS && !inSingle) {
        int level = getLevel();
        // The table is indexed by the old level, which selects the next one: level 1 goes to entry
        // 1, frame 64. Level 3 stays at frame 120. Setting the first frame also brings the count
        // of missing bands back to 0.
        setFrame(levelFirstFrame[level < 3 ? level : 2], 0);
        if (o)
            o->pendingSacrifice = level + 1;
        squidAt(reward)->destroy(0x400048);
        if (int c = captiveSid())
            squidAt(c)->destroy(0x400048);
        squidAt(altar)->setQ(0);
        if (owner == myPlayerId())
            showPage("AltarUpgrade");
    } else {
        int r = rewardType();
        if (!inSingle)
            applyAltarReward(r, owner);
        if (o)
            o->pendingSacrifice = r;
    }
    // Comes after the captive, the altar and the pending sacrifice have been changed, so the
    // priest states are worked out from the result.
    updateAllPlayerPriestStates();
    // In multiplay the captive's home player and the bystanders get different pages, while the
    // owner's own page was shown above or by applyAltarReward. Progress is saved only on the
    // owner's machine.
    if (!inSingle) {
        char text[NOTICE_TEXT_MAX + 1];
        if (owner == myPlayerId())
            saveAltarProgress();
        if (h == myPlayerId()) {
            snprintf(text, sizeof text, "MultiplayerPriestDead(%s,%d)", playerName(owner), isBattleDecided() ? 1 : 0);
            showPage(text);
        } else if (owner != myPlayerId()) {
            char hn[64];
            snprintf(hn, sizeof hn, "%s", playerName(h));
            snprintf(text, sizeof text, "MultiplayerOtherPriestDead(%s,%s)", hn, playerName(owner));
            showPage(text);
        }
        return;
    }
    if (owner == myPlayerId()) {
        addVormPower(owner, SACRIFICE_VORM_POWER);
        // The page is shown once, and only if at least one other player is still in the game and
        // not allied with the owner.
        for (int p = 1; p <= 8; ++p)
            if (p != owner && !isPlayerOut(p) && !allied(p, owner)) {
                showPage("SacrificeForVormpower");
                break;
            }
    }
}

// Turns the captive back into a priest on the board and resets the altar to its empty state. It
// needs the altar and the boss machine, and returns unchanged without them.
void Dais::releaseCaptive()
{
    int altar = altarSid();
    if (!altar)
        assertFailed("altar.isValid()", "dais.cpp", __LINE__);
    if (!boss)
        assertFailed("boss", "dais.cpp", __LINE__);
    if (!altar || !boss)
        return;
    if (int c = captiveSid()) {
        Squid* s = createSquid(TYPE_PRIEST, ALLOC_SERVER);
        if (s) {
            MainSquid* p = mainSquidAt(s->getSid());
            // The whole Q is copied, including the bit above the 7-bit home player, and this must
            // happen before the captive is destroyed below. The freed priest belongs to player 0.
            p->setQ(squidAt(c)->getQ());
            p->setPlayerId(0);
            BoardCoord tl = getTopLeft();
            p->popAt(tl.x + 0.5f, tl.y, pfFIRST_POP);
        }
        squidAt(c)->destroy(0);
    }
    playAt("priestFree.wav", x, y);
    if (int o = findOfficiant())
        static_cast<Priest*>(mainSquidAt(o))->endBeam();
    MainSquid* a = mainSquidAt(altar);
    a->unpop(0);
    a->setQ(0);
    a->setFrame(firstFrameOfSequence(TYPE_ALTAR, 'P' - 'A'), 0);
    a->popAt(a->x, a->y, 0);
}

// Brings the frame, the player's stored altar level and his two altar sids into line whenever a
// dais is popped.
uint32_t Dais::postPop(uint32_t popFlags)
{
    Player* o = getPlayer(playerId);
    if (!inSingle && o) {
        if (popFlags & 7) {
            // The stored level counts from 0. A stored 1 means level 2, so a dais popped with
            // frame 3 is raised to frame 64. A frame already past that start is left alone.
            int level = o->coreData.altarLevel + 1;
            if (level >= 1 && level <= 3 && frame < levelFirstFrame[level - 1])
                frame = (uint8_t)levelFirstFrame[level - 1];
        }
        o->coreData.altarLevel = (uint8_t)(getLevel() - 1);
    }
    if (o && playerId) {
        // A dais popped with flag 2 goes into the player's in-process slot. With flag 1 it becomes
        // his first altar and leaves the in-process slot if it was there, so one sid does not fill
        // both.
        if (popFlags & 2)
            o->setAltarSids(o->firstAltarSid, getSid());
        else if (popFlags & 1)
            o->setAltarSids(getSid(), o->inProcessAltarSid == getSid() ? 0 : o->inProcessAltarSid);
    }
    if ((popFlags & 1) && onTheBoard(this)) {
        // A dais loaded with bands missing goes back to the whole frame of its level, so a
        // half-finished sacrifice starts again from the first rung.
        if (boss && duringLoad > 0 && numBridgesMissing() > 0)
            frame = (uint8_t)levelFirstFrame[getLevel() - 1];
        // The altar takes the same position as the dais, which is what lets daisUnder and Altar
        // find the dais with findTypeAt. The test keeps a second pop from adding another altar.
        if (boss && !altarSid()) {
            if (Squid* s = createSquid(TYPE_ALTAR, ALLOC_SERVER)) {
                MainSquid* a = mainSquidAt(s->getSid());
                a->setPlayerId(playerId);
                a->popAt(x, y, pfFIRST_POP);
            }
        }
    }
    return Damageable::postPop(popFlags);
}

void Dais::postDestroy(uint32_t popFlags)
{
    if (Player* o = getPlayer(playerId)) {
        int first = o->firstAltarSid == getSid() ? 0 : o->firstAltarSid;
        int pending = o->inProcessAltarSid == getSid() ? 0 : o->inProcessAltarSid;
        o->setAltarSids(first, pending);
    }
    Damageable::postDestroy(popFlags);
}

// When a priest is added as content, the altar changes to 'O', the sequence in which its struggle
// runs, and records the home player in Q. It is taken off the board for the change and popped
// again in place.
void Dais::contentChanged(int contentSid, int how)
{
    if (how == 1 && liveSid(contentSid) && contentFormAt(contentSid) &&
        contentFormAt(contentSid)->getContentType() == TYPE_PRIEST) {
        if (int altar = altarSid()) {
            MainSquid* a = mainSquidAt(altar);
            a->unpop(0);
            a->setFrame(firstFrameOfSequence(TYPE_ALTAR, 'O' - 'A'), 0);
            a->setQ(squidAt(contentSid)->getQ() & 0x7F);
            a->popAt(a->x, a->y, 0);
        }
        if (playerId == myPlayerId())
            post(Cmd::PriestDropOnAltar, 0, 0);
        updateAllPlayerPriestStates();
    }
    Damageable::contentChanged(contentSid, how);
}

void Dais::onDestroy(uint32_t popFlags)
{
    if (onTheBoard(this)) {
        int altar = altarSid();
        // A destroy with DESTROY_NO_BLAST while the altar still runs its burn is the normal end of
        // a sacrifice. It has to be handled before the loop below, since sacrificeComplete needs
        // the altar.
        if ((popFlags & DESTROY_NO_BLAST) && altar && findRegularProcess(altar, ALTAR_BURN_EVENT))
            sacrificeComplete();
        if (int o = findOfficiant())
            static_cast<Priest*>(mainSquidAt(o))->endBeam();
        // Every altar on the footprint goes. DESTROY_NO_BLAST keeps Altar::onDestroy from
        // destroying the dais in return.
        for (int a = altarSid(); a; a = altarSid())
            squidAt(a)->destroy(0x48 | DESTROY_NO_BLAST);
    }
    Damageable::onDestroy(popFlags);
    updateAllPlayerPriestStates();
}

// A positive result is the wait until the next call, and 0 ends the event.
float Dais::regularUpdate(int event, int callCount, float lastValue)
{
    switch (event) {
    case DAIS_BAND_EVENT: {
        // One burn takes the frames on to the end of the next band: one
        // more rung missing.
        frame = (uint8_t)(frame + 1);
        registerDisplay();
        int band = numBridgesMissing();
        // The look at the next frame stops the burn on the last frame of a band. The first burn
        // starts in band 0, which does not stop it, and runs on to the end of band 1; the next one
        // runs through band 2.
        if (band >= 1 && numBridgesMissing(frame + 1) != band)
            return 0;
        return 0.1f;
    }
    case DAIS_UPGRADE_EVENT:
        return upgradeStep();
    case DAIS_RUNG_EVENT:
        // The first call only asks for the wait that belongs to the current rung. The second call
        // does the work.
        if (callCount == 0) {
            int k = numBridgesMissing();
            return rungs[k <= 4 ? k : 4].seconds;
        }
        burnRung(findOfficiant(), 1);
        return 0;
    case PATH_VISIT_PARAM:
        if (int o = findOfficiant())
            burnRung(o, 0);
        return 0;
    default:
        return Damageable::regularUpdate(event, callCount, lastValue);
    }
}

// ------------------------------------------------------------ altar

int Altar::getLevel()
{
    Dais* d = daisAtSid(findTypeAt(x, y, TYPE_DAIS));
    return d ? d->getLevel() : 0;
}

// While the altar burns or has burned, damage is swallowed, so nobody can break off a sacrifice
// that is already decided by shooting at it.
int Altar::takeDamage(int amount, int attackerPlayer, int attackerSid)
{
    char s = getFrameSequence();
    if (s == 'L' || s == 'M')
        return 1;
    return Damageable::takeDamage(amount, attackerPlayer, attackerSid);
}

uint32_t Altar::postPop(uint32_t popFlags)
{
    // An altar is popped again when its captive changes, so the search prevents a second struggle
    // timer.
    if ((popFlags & 1) && onTheBoard(this) && !findRegularProcess(getSid(), ALTAR_STRUGGLE_EVENT))
        startRegularTimer(getSid(), ALTAR_STRUGGLE_EVENT, 3.0f, false);
    return Damageable::postPop(popFlags);
}

void Altar::onDestroy(uint32_t popFlags)
{
    if (onTheBoard(this)) {
        // An altar destroyed by ordinary means takes its dais along. The low three bits of the
        // flags are removed before they are passed on.
        if (!(popFlags & DESTROY_NO_BLAST))
            if (int d = findTypeAt(x, y, TYPE_DAIS))
                squidAt(d)->destroy(popFlags & ~0x7u);
        BoardRect r = getFootprintRect();
        for (int rune = findInBox(r, TYPE_RUNE, 0, -1, true); rune; rune = findInBox(r, TYPE_RUNE, 0, -1, true)) {
            // A client may remove only runes with client sids. It has to leave the loop at any
            // other, because the search would keep returning the same rune.
            if (!boss && !::isClientSid(rune))
                break;
            squidAt(rune)->destroy(0x48);
        }
    }
    Damageable::onDestroy(popFlags);
}

void Altar::releaseAlliedCaptive()
{
    if (Dais* d = daisAtSid(findTypeAt(x, y, TYPE_DAIS)))
        d->releaseCaptive();
}

float Altar::regularUpdate(int event, int callCount, float lastValue)
{
    Dais* d = daisAtSid(findTypeAt(x, y, TYPE_DAIS));
    switch (event) {
    case ALTAR_STRUGGLE_EVENT: {
        // An alliance made after the capture frees the captive at the next struggle tick, and the
        // timer ends with it.
        if (boss && d && q && allied(q, d->getPlayerId()) && d->captiveSid()) {
            releaseAlliedCaptive();
            return 0;
        }
        // Without a struggling captive the timer stays alive at its old interval, so it is ready
        // when one arrives.
        if (getFrameSequence() == 'P' || getFrameSequence() != 'O')
            return lastValue;
        // In 40 of 100 ticks the captive moves back a frame and the rest of the way to the start;
        // otherwise he moves forward. Each direction has one timer at most, and the next tick
        // follows after 3 to 5 seconds.
        if (randomInt(100) < 40) {
            stepFrame(-1, 0);
            if (!findRegularProcess(getSid(), ALTAR_STRUGGLE_BACK_EVENT))
                startRegularTimer(getSid(), ALTAR_STRUGGLE_BACK_EVENT, 0.08f, true);
        } else if (!findRegularProcess(getSid(), ALTAR_STRUGGLE_STEP_EVENT)) {
            startRegularTimer(getSid(), ALTAR_STRUGGLE_STEP_EVENT, 0.08f, true);
        }
        if (d && d->getFrameSequence() != 'K') {
            static const char* const rattles[5] = {"chainRattle23.wav", "chainRattle24.wav", "chainRattle25.wav",
                                                   "chainRattle26.wav", "chainRattle27.wav"};
            static const char* const cries[3] = {"priestStruggleFade01.wav", "priestStruggleFade02.wav",
                                                 "priestStruggleFade03.wav"};
            BoardCoord p = d->dropPoint();
            playAt(rattles[randomInt(5)], p.x, p.y);
            playAt(cries[randomInt(3)], p.x, p.y);
        }
        return 3.0f + randomFloat(0, 2);
    }
    case ALTAR_STRUGGLE_STEP_EVENT:
    case ALTAR_STRUGGLE_BACK_EVENT: {
        if (getFrameSequence() != 'O')
            return 0;
        char before = getFrameSequence();
        int first = firstFrameOfSequence(typeNum, 'O' - 'A');
        int len = getSequenceLength(getSid());
        int next = frame + (event == ALTAR_STRUGGLE_STEP_EVENT ? 1 : -1);
        // Both directions stay inside the 'O' sequence. Going back ends on its first frame; going
        // forward stops on its last.
        if (next < first || next >= first + len || before != 'O') {
            if (event == ALTAR_STRUGGLE_BACK_EVENT)
                setFrame(first, 0);
            return 0;
        }
        setFrame(next, 0);
        return 0.08f;
    }
    // Runs in two stages. The altar first plays its burning sequence to the end, then the captive
    // dies, the dais changes to 'K' and the process waits 3 seconds. The next call finds 'K' and,
    // on the boss, destroys the dais. Dais::onDestroy sees this process still running and
    // completes the sacrifice.
    case ALTAR_BURN_EVENT: {
        if (d && d->getFrameSequence() == 'K') {
            // The other machines keep the burn going until the game
            // server's destroy comes: it completes the sacrifice only
            // while this process still runs.
            if (!boss)
                return lastValue > 0 ? lastValue : 0.12f;
            d->destroy(DESTROY_NO_BLAST);
            return 0;
        }
        int first = firstFrameOfSequence(typeNum, getSequenceIndex());
        int len = getSequenceLength(getSid());
        int next = frame + 1;
        if (next >= first + len) {
            if (boss && d)
                if (int c = d->captiveSid())
                    squidAt(c)->destroy(8);
            playAt("explosion.wav", x, y);
            if (d)
                showSequence(d->getSid(), 'K');
            showSequence(getSid(), 'M');
            return 3.0f;
        }
        setFrame(next, 0);
        if (d && (callCount < 3 || randomInt(100) < 50)) {
            // Sequence indexes count from 'A' = 0, so 14 - level gives 13 or 'N' for level 1 and
            // 11 or 'L' for level 3, matching Dais::getLevel. Later calls move callCount frames
            // into that sequence. After three calls about half of the steps are skipped, which
            // makes the collapse uneven.
            int f = callCount == 0 ? firstFrameOfSequence(TYPE_DAIS, 14 - d->getLevel())
                                   : firstFrameOfSequence(TYPE_DAIS, d->getSequenceIndex()) + callCount;
            d->setFrame(f, 0);
        }
        // A shorter interval makes the sound likelier: at 0.12 it plays on about 88 of 100 steps.
        if (randomFloat(0, 1) < 1.0f - lastValue)
            playAt("altarBurnCollapse.wav", x, y);
        return lastValue;
    }
    case ALTAR_IDLE_EVENT:
        return lastValue;
    default:
        return Damageable::regularUpdate(event, callCount, lastValue);
    }
}

// ------------------------------------------------------------ rune

uint32_t Rune::postPop(uint32_t popFlags)
{
    if (isAbstract() || (popFlags & 2)) {
        int cx = (int)(x + 0.9999f), cy = (int)(y + 0.9999f);
        TypeInBoxFinder f;
        f.typeNum = TYPE_DAIS;
        f.owner = playerId;
        int dais = f.init(cx - 1, cy - 1, cx + 1, cy + 1);
        if (Dais* d = daisAtSid(dais)) {
            float t = d->runeBuildTime();
            if (damageableServices.startConstruction)
                damageableServices.startConstruction(getSid(), t);
            else
                startRegularTimer(getSid(), RUNE_BUILD_EVENT, t, false);
        }
    } else if (popFlags & 1) {
        // Completion waits for a short timer, so the rune is not destroyed inside its own pop.
        startRegularTimer(getSid(), RUNE_DONE_EVENT, 0.01f, false);
    }
    return MainSquid::postPop(popFlags);
}

float Rune::regularUpdate(int event, int callCount, float lastValue)
{
    if (event == RUNE_BUILD_EVENT) {
        // Built: the rune stands on the board for real.
        unpop(0);
        // The flag must be cleared before the new pop, or postPop would take the abstract branch
        // and build the rune again.
        displayFlags &= (uint8_t)~DF_ABSTRACT;
        popAt(x, y, pfFIRST_POP);
        return 0;
    }
    if (event == RUNE_DONE_EVENT) {
        int cx = (int)(x + 0.9999f), cy = (int)(y + 0.9999f);
        TypeInBoxFinder f;
        f.typeNum = TYPE_DAIS;
        f.owner = playerId;
        // The dais is told before the rune is destroyed. If the dais has gone in the meantime, the
        // rune is just removed.
        if (Dais* d = daisAtSid(f.init(cx - 1, cy - 1, cx + 1, cy + 1)))
            d->onRuneComplete(getSid());
        destroy(0x48);
        return -1;
    }
    return MainSquid::regularUpdate(event, callCount, lastValue);
}

// ------------------------------------------------------------ rewards

void applyAltarReward(int type, int playerId)
{
    Player* p = getPlayer(playerId);
    if (!p)
        return;
    bool mine = playerId == myPlayerId();
    p->coreData.altarLevel = 0;
    if (mine && myCoreData())
        myCoreData()->altarLevel = 0;
    if (type == TYPE_NUGGET) {
        addVormPower(playerId, SACRIFICE_VORM_POWER);
        if (mine)
            showPage("SacrificeForVormpower");
    } else if (type == TYPE_ICON) {
        if (mine)
            rankUp(false);
    } else if (type > 0) {
        if (mine) {
            learnNewTechnologyById(type);
        } else {
            grantCachedTech(playerId, type);
        }
    }
}

void saveAltarProgress()
{
    // My rank's deck is counted again, and the core data section of my open
    // player file rewritten and saved with it.
    if (myTemplateSlot < 0 || myTemplateSlot >= TEMPLATE_SLOTS || !templates[myTemplateSlot].tm || inMetamapMode)
        return;
    // The recount has to precede the write, and the write the save, so that the file receives the
    // new figures.
    recountDeck();
    templates[myTemplateSlot].writeCoreData();
    saveMyTemplate();
}

// ------------------------------------------------------------ zackets

void sendAltarRequest(int daisSid, int rewardType)
{
    uint8_t z[ALTAR_REQUEST_LENGTH];
    Zacket::initHeader(ZAltarRequest, ALTAR_REQUEST_LENGTH, ALTAR_ZACKET_VERSION, 0, z);
    put16(z + 4, (uint32_t)daisSid);
    put32(z + 6, (uint32_t)rewardType);
    if (holdsServerRole())
        handleAltarRequest(GAME_SERVER_ID, z, sizeof z);
    else
        sendZacket(GAME_SERVER_ID, z);
}

namespace {
// The rewards an altar request may name: Vorm Power, an upgrade, a rank or
// a piece type that can be learned.
bool isRewardType(int type)
{
    if (type == TYPE_NUGGET || type == TYPE_DAIS || type == TYPE_ICON)
        return true;
    if (type < FIRST_WORLD_TYPE || type >= NUM_TYPES)
        return false;
    const VeltType& t = typeOf(type);
    return t.group != NO_GROUP && !(t.genus & gPRIEST);
}
}  // namespace

// The length is checked before a field is read, and the sid before its slot is looked at. A failed
// check is traced and leaves the dais unchanged.
void handleAltarRequest(int link, const uint8_t* z, size_t size)
{
    static const char* const H = "handleAltarRequest";
    if (size != ALTAR_REQUEST_LENGTH || Zacket::length(z) != ALTAR_REQUEST_LENGTH) {
        dropZacket(H, "wrong length", link);
        return;
    }
    if (!holdsServerRole()) {
        dropZacket(H, "not the game server", link);
        return;
    }
    int sid = (int)get16(z + 4);
    int type = (int)get32(z + 6);
    if (!isValidSid(sid)) {
        dropZacket(H, "sid outside the squid list", link);
        return;
    }
    if (squidAt(sid)->isFree()) {
        dropZacket(H, "free dais slot", link);
        return;
    }
    Dais* d = daisAtSid(sid);
    if (!d) {
        dropZacket(H, "not a dais", link);
        return;
    }
    // A link without a player gives 0, which would otherwise match a dais that belongs to player
    // 0.
    if (playerOfLink(link) == 0 || playerOfLink(link) != d->getPlayerId()) {
        dropZacket(H, "not the sender's dais", link);
        return;
    }
    if (!isRewardType(type)) {
        dropZacket(H, "no such reward", link);
        return;
    }
    // The old reward is removed first, so a changed choice replaces it and rewardSid finds a
    // single entry.
    destroyContentsWithFlags(sid, 4);
    addContent(sid, type, 0, 4, pfSERVER_POP, 1);
}

DaisProcess::DaisProcess() : endTime(frameGameTime + 1.0) {}

// The server passes each new end time on to the others. Before the process has a form there is no
// sid to name it by, so nothing is sent.
void DaisProcess::setEndTime(double t)
{
    endTime = t;
    if (!server || !formSid)
        return;
    uint8_t z[32];
    pack(z, 0, 0);
    if (squidServices.send)
        squidServices.send(-1, z);
    else
        broadcastZacket(z);
}

// Layout: 4 header bytes, the form sid, a mask byte, the parent sid if wanted, then the end time
// with its low word first. That makes 17 bytes, or 21 with a parent. Mask 2 stands for the end
// time alone, 3 adds the parent, and 0xFF marks a full state, the one form from which a receiver
// creates a process.
int DaisProcess::pack(uint8_t* buffer, int withParent, int full)
{
    int length = 9 + (withParent || full ? 4 : 0) + 8;
    Zacket::initHeader(ZDaisProcessData, length, 1, 0, buffer);
    put32(buffer + 4, (uint32_t)formSid);
    buffer[8] = (uint8_t)(full ? 0xFF : (withParent ? 3 : 2));
    int at = 9;
    if (withParent || full) {
        put32(buffer + at, (uint32_t)attachToSid);
        at += 4;
    }
    uint64_t bits;
    memcpy(&bits, &endTime, 8);
    put32(buffer + at, (uint32_t)bits);
    put32(buffer + at + 4, (uint32_t)(bits >> 32));
    return length;
}

// Mask bit 1 adds 4 bytes and bit 2 adds 8, so the valid sizes are 9, 13, 17 and 21. A full mask
// of 0xFF has both bits and needs 21.
bool daisProcessDataFits(const uint8_t* z, size_t size)
{
    if (!z || size < 9 || (size_t)Zacket::length(z) != size)
        return false;
    int mask = z[8];
    return size == 9 + ((mask & 1) ? 4u : 0u) + ((mask & 2) ? 8u : 0u);
}

void receiveDaisProcessData(int link, const uint8_t* z, size_t size)
{
    static const char* const H = "receiveDaisProcessData";
    // The state of a dais is the game server's to tell: on the server itself
    // and from any other link it changes nothing.
    if (server) {
        dropZacket(H, "meant for clients", link);
        return;
    }
    if (link != GAME_SERVER_ID) {
        dropZacket(H, "not from the game server", link);
        return;
    }
    if (size < 9 || (size_t)Zacket::length(z) != size) {
        dropZacket(H, "wrong length", link);
        return;
    }
    uint32_t form = get32(z + 4);
    int mask = z[8];
    size_t want = 9 + ((mask & 1) ? 4 : 0) + ((mask & 2) ? 8 : 0);
    if (size != want) {
        dropZacket(H, "length does not match the mask", link);
        return;
    }
    if (form == 0 || form >= (uint32_t)numSquids) {
        dropZacket(H, "sid outside the squid list", link);
        return;
    }
    size_t at = 9;
    uint32_t attach = 0;
    if (mask & 1) {
        attach = get32(z + at);
        at += 4;
    }
    double end = 0;
    if (mask & 2) {
        uint64_t bits = (uint64_t)get32(z + at) | ((uint64_t)get32(z + at + 4) << 32);
        memcpy(&end, &bits, 8);
        // An infinite or undefined end time is refused here, before it can reach a process and its
        // comparisons with the game time.
        if (!std::isfinite(end)) {
            dropZacket(H, "end time not a number", link);
            return;
        }
    }
    Squid* f = squidAt((int)form);
    if (!f->isFree()) {
        // A live process takes no new parent.
        if (mask & 1) {
            dropZacket(H, "parent for a live process", link);
            return;
        }
        ProcessForm* pf = processFormAt((int)form);
        DaisProcess* p = pf ? dynamic_cast<DaisProcess*>(pf->getProcess()) : nullptr;
        if (!p) {
            dropZacket(H, "no dais process there", link);
            return;
        }
        if (mask & 2)
            p->endTime = end;
        return;
    }
    if (mask != 0xFF) {
        dropZacket(H, "partial state for a free slot", link);
        return;
    }
    if (attach == 0 || attach >= (uint32_t)numSquids || squidAt((int)attach)->isFree()) {
        dropZacket(H, "no such parent", link);
        return;
    }
    DaisProcess* p = new DaisProcess;
    p->endTime = end;
    p->init(daisProcessType, (int)attach, (int)form, 0x10);
    // A process without a pid after init was not taken over by the kernel, so it still belongs to
    // this function and is deleted here.
    if (!Kernel::pidOf(p))
        delete p;
}

void registerDaisZackets()
{
    registerZacketHandler(ZAltarRequest, ALTAR_ZACKET_VERSION, &handleAltarRequest);
    registerZacketHandler(ZDaisProcessData, 1, &receiveDaisProcessData, &daisProcessDataFits);
}

void installPriestsAndAltars()
{
    registerPriestZackets();
    registerDaisZackets();
    resetPriests();
    formServices.priestCaptured = warnPriestTaken;
    // A priest's walk that ends beside an altar: the dais under it burns
    // the rung the priest now stands on.
    pathWorld.priestArrived = [](int altar, int priest) {
        if (Dais* d = daisAtSid(daisUnder(altar)))
            d->burnRung(priest, 0);
    };
    playerServices.altarReward = applyAltarReward;
    playerServices.isBattleDecided = [] { return isBattleDecided() != 0; };
}
