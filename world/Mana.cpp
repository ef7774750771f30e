/*
 * Keeps the list of mana sources, gathers the letters that those in reach give to a place, and
 * matches them against a type's needs. ManaString::gather fills both the string and a shared list
 * of the sources used, which orderGatheredSources and nextGatheredSource then sort and consume, so
 * these two must follow the gather they belong to. satisfies spends the gathered letters and turns
 * the string into the requirement, which format shows as icons. The rest steps the ring of icons
 * and lists a factory's production. The tables must be filled by initManaTables before format is
 * used.
 */
#include "world/Mana.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/BoardCoord.h"
#include "core/Player.h"
#include "core/Squid.h"
#include "core/deck.h"
#include "core/forms.h"
#include "gumps/MenuGump.h"
#include "screens/DialogGump.h"
#include "screens/commandTable.h"
#include "shell/ConfigInterface.h"
#include "shell/xlat.h"
#include "world/worldServices.h"
#include "core/VeltType.h"
#include "net/state.h"
#include "shell/trace.h"
#include "shell/options.h"

const char manaAlphabet[12] = "wrtsWRTS.?>";
uint8_t elementOfLetter[256];
uint8_t manaLetterIndex[256];
uint8_t manaIconFrame[256];
int manaChanged = 0;
float generatorRangeSq = 22.0f * 22.0f;

namespace {

int sources[MAX_MANA_SOURCES];
int sourceCount = 0;
// Result of the last gather, shared by all ManaStrings; an entry of 0 has already been handed out
// by nextGatheredSource.
int gathered[MAX_GATHERED_SOURCES];
int gatheredCount = 0;

bool singleCheat() { return userCheat && ignoreMana; }

// Elements outside 0 to 3 read as sun.
int letterOfElement(int element) { return element >= 0 && element < 4 ? manaAlphabet[element] : 's'; }

}  // namespace

void initManaTables()
{
    // Every character below 'Z' stands for no element; the rest read as the
    // first element, as a zeroed table would.
    for (int c = 0; c < 256; ++c) {
        elementOfLetter[c] = c < 'Z' ? ELEMENT_NONE : ELEMENT_WIND;
        manaLetterIndex[c] = 0;
        manaIconFrame[c] = 0;
    }
    for (int i = 0; manaAlphabet[i]; ++i) {
        unsigned char c = (unsigned char)manaAlphabet[i];
        manaLetterIndex[c] = (uint8_t)i;
        // Lower-case letters share the icon of their upper-case form: 'w' has index 0 and 'W'
        // index 4, and both get frame 4.
        manaIconFrame[c] = (uint8_t)(i < 4 ? i + 4 : i);
        // Masking with 3 folds both cases onto one element, so 't' (2) and 'T' (6) both give 2.
        // The three marks after the letters come out as no element.
        elementOfLetter[c] = i < 8 ? (uint8_t)(i & 3) : (uint8_t)(c < (unsigned char)90 ? 4 : 0);
    }
}

void initManaLetters() { initManaTables(); }

// ------------------------------------------------------------ sources

void addManaSource(int sid)
{
    // Raised even when the sid is already listed or the list is full, which costs at most a
    // needless redraw. A source beyond MAX_MANA_SOURCES is dropped silently.
    ++manaChanged;
    for (int i = 0; i < sourceCount; ++i)
        if (sources[i] == sid)
            return;
    if (sourceCount < MAX_MANA_SOURCES)
        sources[sourceCount++] = sid;
}

void removeManaSource(int sid)
{
    ++manaChanged;
    // Compacts in place, keeping the order of the remaining sources.
    int n = 0;
    for (int i = 0; i < sourceCount; ++i)
        if (sources[i] != sid)
            sources[n++] = sources[i];
    sourceCount = n;
}

void clearManaSources()
{
    ++manaChanged;
    sourceCount = 0;
    gatheredCount = 0;
}

int manaSourceCount() { return sourceCount; }
int manaSourceAt(int i) { return i >= 0 && i < sourceCount ? sources[i] : 0; }

bool inGeneratorRange(float sx, float sy, float cx, float cy, float rSquared)
{
    float dx = sx - cx, dy = sy - cy;
    // The squares are added, not the radii: with the default 484 and a place of squared radius 9
    // the limit is 493, about 22.2 cells and not 25. A source exactly on the limit is out of
    // reach.
    return dx * dx + dy * dy < rSquared + generatorRangeSq;
}

int gatheredSourceCount() { return gatheredCount; }

// Hands out the next source and zeroes its entry, so the list can be walked once per gather. The
// count stays as it was; false means that every entry has been used.
bool nextGatheredSource(int* sid)
{
    for (int i = 0; i < gatheredCount; ++i)
        if (gathered[i]) {
            if (sid)
                *sid = gathered[i];
            gathered[i] = 0;
            return true;
        }
    return false;
}

// Keeps one source per letter of mana, at most ten, nearest to (px, py) first. Only the number of
// letters counts, not which ones they are: "wr" keeps the two nearest sources whatever their
// elements. A null or empty mana leaves the list empty.
void orderGatheredSources(const char* mana, float px, float py)
{
    int pool[MAX_GATHERED_SOURCES];
    int poolCount = gatheredCount;
    memcpy(pool, gathered, sizeof(int) * (size_t)poolCount);
    int out[MAX_GATHERED_SOURCES];
    int n = 0;
    for (const char* m = mana; m && *m && n < 10; ++m) {
        int best = -1;
        float bestD = 0;
        for (int i = 0; i < poolCount; ++i) {
            if (!pool[i] || !isValidSid(pool[i]))
                continue;
            Squid* s = squidAt(pool[i]);
            float dx = s->x - px, dy = s->y - py;
            float d = dx * dx + dy * dy;
            if (best < 0 || d < bestD) {
                best = i;
                bestD = d;
            }
        }
        if (best < 0)
            break;
        out[n++] = pool[best];
        // Taken out of the pool so that the next letter picks another source.
        pool[best] = 0;
    }
    memcpy(gathered, out, sizeof(int) * (size_t)n);
    gatheredCount = n;
}

// ------------------------------------------------------------ letters

int ManaString::length() const { return (int)strlen(s); }

void ManaString::fill(char letter, int count)
{
    // The cap leaves room for the terminator; a zero or negative count gives an empty string.
    if (count > MAX_MANA_LETTERS)
        count = MAX_MANA_LETTERS;
    int n = 0;
    while (n < count)
        s[n++] = letter;
    s[n > 0 ? n : 0] = 0;
}

void ManaString::copy(const char* text)
{
    // Null is read as empty, and longer text is cut at MAX_MANA_LETTERS.
    snprintf(s, MAX_MANA_LETTERS + 1, "%s", text ? text : "");
}

void ManaString::toUpper(int count)
{
    for (int i = 0; i < count && s[i]; ++i)
        if (s[i] >= 'a' && s[i] <= 'z')
            s[i] = (char)(s[i] - 'a' + 'A');
}

int ManaString::gather(float x, float y, int type, int playerId, int element)
{
    const VeltType& t = typeOf(type);
    BoardRect r;
    t.getFootprintRect(&r, x, y, 0);
    float cx = (r.x0 + r.x1) * 0.5f, cy = (r.y0 + r.y1) * 0.5f;
    // Half the diagonal of a square as wide as the footprint: a width of 3 gives 2.12, so r2 is
    // 4.5.
    float half = (r.x1 - r.x0) * 0.70710677f;
    float r2 = half * half;
    uint32_t genus = t.genus;

    int units[5] = {0, 0, 0, 0, 0};
    gatheredCount = 0;
    // Allied sources count only with superAlly outside the editor; in the editor the owner is not
    // looked at.
    Player* me = superAlly && !inEditorMode ? getPlayer(playerId) : nullptr;
    for (int i = 0; i < sourceCount; ++i) {
        int sid = sources[i];
        // A source's slot may have been taken by a squid of another kind
        // since it was listed (the list is cleared only between modes).
        Squid* q = squidAt(sid);
        if (!isValidSid(sid) || q->isFree() || q->isForm())
            continue;
        MainSquid* m = mainSquidAt(sid);
        if (!inEditorMode && m->getPlayerId() != playerId && !(me && me->isAlliedWith(m->getPlayerId())))
            continue;
        if (!m->inManaRange(r.x0, r.y0, r.x1, r.y1, cx, cy, r2, genus))
            continue;
        int e = m->getTheme();
        // A theme outside the table is counted as no element. Past MAX_GATHERED_SOURCES a source
        // still adds its letter but is not recorded.
        ++units[e >= 0 && e < 5 ? e : 4];
        if (gatheredCount < MAX_GATHERED_SOURCES)
            gathered[gatheredCount++] = sid;
    }

    int n = 0;
    auto put = [&](char c, int count) {
        while (count-- > 0 && n < MAX_MANA_LETTERS)
            s[n++] = c;
    };
    // Without an element, sources of no element add no letter, although they are in the gathered
    // list. With element 0 and two wind and one thunder source the result is "wws".
    if (element < 0) {
        for (int e = 0; e < 4; ++e)
            put(manaAlphabet[e], units[e]);
    } else {
        int own = element < 4 ? element : 4;
        put((char)letterOfElement(element), units[own]);
        for (int e = 0; e < 5; ++e)
            if (e != own)
                put('s', units[e]);
    }
    s[n] = 0;
    return n;
}

// Matches greedily from left to right, marking spent letters with '.' in a copy of this string. An
// uncovered letter stays in lower case and matching goes on, so the result shows what is missing.
bool ManaString::satisfies(const char* required, ManaString* remainingOut, int element)
{
    char a = (char)(element == -1 ? 's' : letterOfElement(element));
    char pool[MANA_STRING_SIZE];
    memcpy(pool, s, sizeof pool);
    pool[MANA_STRING_SIZE - 1] = 0;
    char out[MANA_STRING_SIZE];
    int n = 0;
    bool ok = true;
    for (const char* r = required ? required : ""; *r && n < MAX_MANA_LETTERS; ++r) {
        char want = *r;
        char* found = nullptr;
        // An 's' can be paid with any letter. It takes sun first, then another element, and the
        // preferred element last, to save that one for needs that name it: with "wrr", element 0
        // and required "sw", the 's' takes an 'r' and leaves the 'w' for the second letter.
        if (want == 's') {
            found = strchr(pool, 's');
            if (!found)
                for (char* p = pool; *p; ++p)
                    if (*p != '.' && *p != a) {
                        found = p;
                        break;
                    }
            if (!found)
                found = strchr(pool, a);
        } else {
            QM_ASSERT(*r == 'w' || *r == 'r' || *r == 't');
            found = strchr(pool, want);
        }
        if (found) {
            *found = '.';
            out[n++] = (want >= 'a' && want <= 'z') ? (char)(want - 'a' + 'A') : want;
        } else {
            out[n++] = want;
            ok = false;
        }
    }
    out[n] = 0;
    if (remainingOut)
        memcpy(remainingOut->s, pool, sizeof pool);
    memcpy(s, out, (size_t)n + 1);
    // With the cheat the answer is true, but the string still shows which letters were really
    // covered.
    if (singleCheat())
        return true;
    return ok;
}

int ManaString::coversType(float x, float y, int type, int playerId)
{
    // Returns before gathering, so with the cheat both this string and the gathered list keep
    // their old contents.
    if (singleCheat())
        return 1;
    int n = gather(x, y, type, playerId, -1);
    const char* need = typeOf(type).mana;
    if (!need[0]) {
        s[0] = 0;
        return 1;
    }
    return satisfies(need, nullptr, -1) ? (n > 0 ? n : 1) : 0;
}

const char* ManaString::format(int highlightCount) const
{
    // One buffer serves all calls: use or copy the result before calling format again.
    static char out[MANA_STRING_SIZE * 2];
    int n = 0;
    out[0] = 0;
    int index = 0;
    for (const char* p = s; *p; ++p) {
        if (*p == '.')
            continue;  // used slots show nothing
        // Highlighted icons follow 11 frames after the plain ones, so 's' is 3 plain and 14
        // highlighted. Used slots do not count towards highlightCount.
        int letter = manaLetterIndex[(unsigned char)*p] + (index < highlightCount ? 11 : 0);
        ++index;
        int w = snprintf(out + n, sizeof out - (size_t)n, "~[I%d.%d]", (int)TYPE_MANA, letter);
        if (w < 0 || n + w >= (int)sizeof out)
            break;
        n += w;
    }
    QM_ASSERT(strlen(out)<250);
    if (strlen(out) >= 250)
        out[0] = 0;
    return out;
}

// ------------------------------------------------------------ ring

bool ManaRing::step(double now)
{
    // The first call just starts the clock, so the time before the ring was shown does not make it
    // jump.
    if (!started) {
        started = true;
        lastTime = now;
    }
    float dt = (float)(now - lastTime);
    // A clock that runs backwards leaves the radius unchanged.
    if (dt < 0)
        dt = 0;
    lastTime = now;
    if (endTime > 0 && now >= endTime) {
        radius -= 30.0f * dt;
        if (radius <= 0.1f) {
            radius = 0;
            return false;
        }
    } else {
        radius += 15.0f * dt;
        if (radius > 22.0f)
            radius = 22.0f;
    }
    return true;
}

float ManaRing::particleAngle(double now, int i)
{
    double frac = now - std::floor(now);
    // The ring turns a quarter circle a second and then jumps back. That is two places of its
    // eight particles, so each lands where another was and the motion looks continuous.
    return (float)(frac * 1.57 + 6.28 * i / 8.0);
}

bool showsRangeDisplay(int type)
{
    if (type <= 0 || type >= NUM_TYPES)
        return false;
    const VeltType& t = typeOf(type);
    int g = t.group;
    return g == grARCHER || g == grCANNON || g == grAVIARY || g == grFENCE || (t.genus & gBOMB);
}

// ------------------------------------------------------------ production

int productionList(int factorySid, int mode, Deck* deckOut, int slots)
{
    // Leaves before beginMenu, so a bad factory does not leave a menu open.
    if (!isValidSid(factorySid) || squidAt(factorySid)->isFree())
        return slots;
    int seen[64];
    int distinct = 0;
    if (mode == 2) {
        beginMenu();
        addMenuTitle(translate("Current Production\n"));
    }
    int added = 0;
    for (int n = 0;; ++n) {
        int content = findContained(factorySid, 0x10, 0, n);
        if (!content)
            break;
        ContentForm* c = contentFormAt(content);
        int type = c ? c->getContentType() : 0;
        if (type <= 0 || type >= NUM_TYPES)
            continue;
        // Repeated entries of a type are skipped: with 5 slots and entries of types A, A and B the
        // answer is 3.
        bool known = false;
        for (int i = 0; i < distinct && !known; ++i)
            known = seen[i] == type;
        if (known)
            continue;
        if (distinct < 64)
            seen[distinct++] = type;
        // A type that is not allowed is left out of the menu, but it still takes a slot and is
        // still raised in the deck.
        if (mode && isTypeAllowed(type)) {
            ManaString none;
            char text[160];
            snprintf(text, sizeof text, "%s~i%s%s~.", none.format(0), "", typeOf(type).getDescription());
            addMenuItem(text, Cmd::ForceHelp, type);
            ++added;
        }
        if (deckOut)
            deckOut->raise(type, true);
    }
    if (mode == 2) {
        if (added == 0)
            addMenuText("%s", translate("No Production Yet.\n"));
        const char* help = configText("helpWord");
        addMenuItem(help && help[0] ? help : "Help", Cmd::ForceHelp, keepCommandString("researchHelp"));
        MenuGump* menu = endMenu();
        addMenuSubmenu(translate("View Current Production"), menu);
    }
    return slots - distinct;
}

void addProductionToDeck(int sid, Deck* deck)
{
    if (!isValidSid(sid) || squidAt(sid)->isFree() || !(squidAt(sid)->getTypeFlags() & TYPE_FLAG_PRODUCES))
        return;
    productionList(sid, 0, deck);
}
