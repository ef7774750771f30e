/*
 * Gives and removes the local player's learned piece types and shows them as a grid of menus.
 * Learning goes through learnTechnologyQuietly, which checks the type number; learnNewTechnology
 * adds the save and the page on top. For the display, collectTechInfo builds one line per shown
 * type, sortTechInfo orders them, and showLearnedKnowledge lays them out by element. The loops
 * over types start at 1, since 0 is not a piece type.
 */
#include "world/technology.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/Player.h"
#include "core/Squid.h"
#include "core/VeltType.h"
#include "core/deck.h"
#include "core/forms.h"
#include "core/template.h"
#include "gumps/Gump.h"
#include "gumps/MenuGump.h"
#include "net/localFiles.h"
#include "net/state.h"
#include "screens/commandTable.h"
#include "screens/cursor.h"
#include "screens/DialogGump.h"
#include "screens/ui.h"
#include "shell/ConfigInterface.h"
#include "shell/xlat.h"
#include "world/worldServices.h"

namespace {

constexpr int CFF_SPARE = 8;

// Also false while the type table is not loaded, so callers can use typeOf after it.
bool pieceType(int type) { return typeTable && type > 0 && type < NUM_TYPES; }

// Prefers the service hook when one is set and falls back to the direct call.
void tellPage(const char* page)
{
    if (squidServices.tell)
        squidServices.tell(page);
    else
        tell(page);
}

}  // namespace

void learnTechnologyQuietly(int type)
{
    if (pieceType(type))
        learnTechnologyFor(myPlayerId(), type);
}

void learnTechnology(int type) { learnTechnologyQuietly(type); }

void forgetTechnology(int type)
{
    int sid = myPlayerSid();
    if (!pieceType(type) || !sid || !isValidSid(sid) || squidAt(sid)->isFree())
        return;
    // Two passes, one per list flag, each with its own list of finds.
    for (int flag : {(int)CFF_LEARNED, CFF_SPARE}) {
        int found[64];
        int n = 0;
        // The sids are gathered before anything is destroyed, because destroying contents while
        // counting through them by index k would skip some. One pass handles at most 64.
        for (int k = 0; n < 64; ++k) {
            int content = findContained(sid, flag, type, k);
            if (!content)
                break;
            found[n++] = content;
        }
        for (int i = 0; i < n; ++i)
            if (!squidAt(found[i])->isFree() && !squidAt(found[i])->isDead())
                squidAt(found[i])->destroy(0);
    }
}

void learnNewTechnology(int type)
{
    if (!pieceType(type))
        return;
    // Order matters: the type must be learned before the save for the file to include it, and both
    // configuration texts must be set before the page that shows them is told.
    learnTechnology(type);
    saveMyTemplateIfOpen();
    configSetString("global.newTechName", typeOf(type).getDescription());
    char picture[32];
    snprintf(picture, sizeof picture, "<!`\"%d.*`\">", type);
    configSetString("global.newTechPic", picture);
    tellPage("NewTech");
}

void learnNewTechnologyById(int type) { learnNewTechnology(type); }

void learnTechnologyOfTheme(int element)
{
    // THEME_NONE is the upper bound, so "no element" teaches nothing.
    if (!typeTable || element < 0 || element >= THEME_NONE)
        return;
    for (int t = 1; t < NUM_TYPES; ++t)
        if (typeOf(t).group != NO_GROUP && typeOf(t).theme == element)
            learnTechnologyQuietly(t);
}

bool hasTechnologyOfTheme(int element)
{
    if (!typeTable || element < 0 || element >= THEME_NONE)
        return false;
    // In the fort the knowledge is the fort's own player's.
    int me = inFortMode ? myTemplateSlot : myPlayerId();
    for (int t = 1; t < NUM_TYPES; ++t) {
        const VeltType& v = typeOf(t);
        // The battery each player starts with must not count, or it alone would unlock the
        // element's workshop in the priest's menu.
        if (v.theme == element && !(v.genus & 0x800) && hasLearned(me, t))
            return true;
    }
    return false;
}

void learnCoolFortTechnology()
{
    const char* list = configText("coolFort");
    // Walks the list by its semicolons. Empty items, names of 64 characters or more and unknown
    // names are passed over, so "A;;B" learns A and B. Blanks are not trimmed and stay part of the
    // name.
    for (const char* item = list ? list : ""; *item;) {
        const char* end = strchr(item, ';');
        size_t length = end ? (size_t)(end - item) : strlen(item);
        char name[64];
        if (length > 0 && length < sizeof name) {
            memcpy(name, item, length);
            name[length] = 0;
            int type = findTypeNum(name);
            if (type > 0)
                learnTechnologyQuietly(type);
        }
        if (!end)
            break;
        item = end + 1;
    }
    // A player with any other mySubId keeps it.
    if (mySubId == 0 || mySubId == -1)
        setMySubscriber(94, "DemoMan");
    showLearnedKnowledge();
}

int collectTechInfo(TechInfo* out, int capacity)
{
    if (!typeTable || !out || capacity <= 0)
        return 0;
    int me = myPlayerId();
    const Deck* deck = getDeck(me);
    int n = 0;
    // Stops once the array is full, so with a small capacity the types with the highest numbers
    // are missing, whatever their sort order.
    for (int t = 1; t < NUM_TYPES && n < capacity; ++t) {
        const VeltType& v = typeOf(t);
        if (v.group == NO_GROUP || (v.genus & gPRIEST) || t == TYPE_SUN_WALKER)
            continue;
        TechInfo& info = out[n++];
        info = TechInfo();
        info.type = t;
        snprintf(info.mana, sizeof info.mana, "%s", v.mana);
        // Measured on the copy, so length and text agree even when the mana text was cut to 9
        // characters.
        info.manaLength = (int)strlen(info.mana);
        info.learned = hasLearned(me, t) ? 1 : 0;
        snprintf(info.description, sizeof info.description, "%s", v.getDescription());
        info.inDeck = deck && deck->contains(t) ? 1 : 0;
    }
    sortTechInfo(out, n);
    return n;
}

void sortTechInfo(TechInfo* lines, int n)
{
    if (!lines || n <= 1)
        return;
    // A stable sort leaves lines that are equal in all four keys in the order of their type
    // numbers.
    std::stable_sort(lines, lines + n, [](const TechInfo& a, const TechInfo& b) {
        if (a.inDeck != b.inDeck)
            return a.inDeck < b.inDeck;
        if (a.manaLength != b.manaLength)
            return a.manaLength < b.manaLength;
        int m = strcmp(a.mana, b.mana);
        if (m != 0)
            return m < 0;
        return strcmp(a.description, b.description) < 0;
    });
}

void showLearnedKnowledge()
{
    if (inMetamapMode || !typeTable)
        return;
    cancelCursorPiece();
    // Static to keep an array of NUM_TYPES lines off the stack; each call fills it anew.
    static TechInfo lines[NUM_TYPES];
    int n = collectTechInfo(lines, NUM_TYPES);
    static const char* const titles[4] = {"WIND", "RAIN", "THUN.", "SUN"};
    const float width = 65 * 1.1f;
    for (int element = 0; element < 4; ++element) {
        // Element 3, the sun, comes out on top: the rows for elements 0 to 3 lie at y 130, 240,
        // 350 and 20.
        float y = (float)(((element + 1) % 4) * 110 + 20);
        float x = 31;
        char text[160];
        beginPopupMenu();
        snprintf(text, sizeof text, "~y~E%s", translate(titles[element]));
        addMenuItem(text, Cmd::ForceHelp, keepCommandString("themeHelp"));
        addMenuSeparator();
        snprintf(text, sizeof text, "~[Imana.%d]", element + 4);
        addMenuItem(text, Cmd::ForceHelp, keepCommandString("themeHelp"));
        addMenuItem("", Cmd::ForceHelp, keepCommandString("themeHelp"));
        addMenuItem("", Cmd::ForceHelp, keepCommandString("themeHelp"));
        showMenuAt(x, y, ROOT_PARENT);
        // Each cell moves x by 73.5, so a row's cells start at 31, 104.5, 178 and so on.
        x += width + 2;
        for (int i = 0; i < n; ++i) {
            const TechInfo& line = lines[i];
            // The sorted list is gone through once per element, so each row keeps the common
            // order.
            if (typeOf(line.type).theme != element)
                continue;
            beginPopupMenu();
            snprintf(text, sizeof text, "~[I%d.%s]", line.type, line.learned ? "#" : "&");
            addMenuItem(text, Cmd::ForceHelp, line.type, 1, line.learned);
            if (!isTypeAllowed(line.type)) {
                addMenuItem("~y~EExcluded", Cmd::ForceHelp, line.type, 1, line.learned);
            } else {
                // The description in two rows, broken at the last space or hyphen.
                char first[40], second[40];
                snprintf(first, sizeof first, "%s", line.description);
                second[0] = 0;
                char* cut = nullptr;
                for (char* p = first; *p; ++p)
                    if (*p == ' ' || *p == '-')
                        cut = p;
                if (cut) {
                    // The second row must be copied before the cut, because cutting after a hyphen
                    // overwrites its first character. "Rain Tower" gives "Rain" and "Tower";
                    // "Semi-Wall" keeps its hyphen as "Semi-" and "Wall".
                    snprintf(second, sizeof second, "%s", cut + 1);
                    cut[*cut == '-' ? 1 : 0] = 0;
                }
                snprintf(text, sizeof text, "~5%s", first);
                addMenuItem(text, Cmd::ForceHelp, line.type, 1, line.learned);
                // Added even when there was nothing to break, which leaves an empty second row.
                snprintf(text, sizeof text, "~5%s", second);
                addMenuItem(text, Cmd::ForceHelp, line.type, 1, line.learned);
            }
            showMenuAt(x, y, ROOT_PARENT);
            x += width + 2;
        }
    }
}
