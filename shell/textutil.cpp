/*
 * Cuts text into tokens, looks names up in lists and tables, cleans player names and rounds
 * numbers. Both Token::read overloads run through readToken, and IntToken derives a number from
 * the token they fill. snartGet and snartFind share the cache in splitSnart, so a list is split on
 * first use and found again by its content later. The name tables end in a null entry, which
 * nameIndex needs to stop.
 */
#include "shell/textutil.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <unordered_map>
#include <vector>

#include "shell/trace.h"
#include "shell/xlatfmt.h"

namespace {

// A template because the cursor may be a char* or a const char*. A result of 0 does not prove the
// end of the text: ",a" gives an empty token and leaves the cursor on the a.
template <typename Cursor>
int readToken(Token& t, Cursor& cursor, const char* delimiters)
{
    if (!delimiters)
        delimiters = " \t\n,";
    const char* p = cursor;
    if (!p) {
        t.text[0] = 0;
        return 0;
    }
    while (*p == ' ' || *p == '\t')
        ++p;
    size_t n = 0;
    int consumed = 0;
    bool quoted = false;
    // Dropped quotes count toward the 78 too, so n stays within text. From "a, b", c the loop
    // takes a, b without the quotes and stops at the second comma; the cursor ends on the c.
    while (*p && consumed < Token::MAX_LENGTH) {
        if (*p == '"') {
            quoted = !quoted;
            ++p;
            ++consumed;
            continue;
        }
        if (!quoted && strchr(delimiters, *p))
            break;
        t.text[n++] = *p++;
        ++consumed;
    }
    // The test of *p is needed because strchr also finds the NUL that ends delimiters.
    while (*p && strchr(delimiters, *p))
        ++p;
    while (n > 0 && (t.text[n - 1] == ' ' || t.text[n - 1] == '\t'))
        --n;
    t.text[n] = 0;
    // Moving by a difference works for char* too, where assigning p would drop the const.
    cursor += p - cursor;
    return (int)n;
}

// Snart lists are never changed: each distinct list is split once into a
// copy of its own, whose names stay valid for the whole run.
const std::vector<std::string>* splitSnart(const char* list)
{
    static std::unordered_map<std::string, std::vector<std::string>> lists;
    if (!list || *list != SNART_SEPARATOR) {
        assertFailed("*src == SNART_SEPARATOR", __FILE__, __LINE__);
        return nullptr;
    }
    auto it = lists.find(list);
    if (it != lists.end())
        return &it->second;
    std::vector<std::string> names;
    const char* p = list + 1;
    while (*p) {
        const char* end = strchr(p, SNART_SEPARATOR);
        if (!end) {
            names.emplace_back(p);
            break;
        }
        names.emplace_back(p, (size_t)(end - p));
        p = end + 1;
    }
    // Elements of an unordered_map stay in place when it grows, so names handed out earlier remain
    // valid.
    return &lists.emplace(list, std::move(names)).first->second;
}

}  // namespace

int Token::read(const char*& cursor, const char* delimiters) { return readToken(*this, cursor, delimiters); }
int Token::read(char*& cursor, const char* delimiters) { return readToken(*this, cursor, delimiters); }

int IntToken::read(const char*& cursor)
{
    int n = Token::read(cursor);
    // atoi gives 0 for text that is no number, so only the returned length tells an empty token
    // from a real "0".
    value = atoi(text);
    return n;
}

int IntToken::read(char*& cursor)
{
    int n = Token::read(cursor);
    value = atoi(text);
    return n;
}

const char* snartGet(const char* list, int n)
{
    const std::vector<std::string>* names = splitSnart(list);
    if (!names || n < 0 || (size_t)n >= names->size())
        return "";
    return (*names)[(size_t)n].c_str();
}

int snartFind(const char* list, const char* name)
{
    const std::vector<std::string>* names = splitSnart(list);
    if (!names || !name)
        return -1;
    for (size_t i = 0; i < names->size(); ++i)
        if (strcasecmp((*names)[i].c_str(), name) == 0)
            return (int)i;
    return -1;
}

int nameIndex(const char* const* table, const char* name)
{
    if (!table || !name)
        return -1;
    for (int i = 0; table[i]; ++i)
        if (strcasecmp(table[i], name) == 0)
            return i;
    return -1;
}

const char* const elementNames[] = {"Wind", "Rain", "Thunder", "Sun", nullptr};
const char* const unitGroupNames[] = {"archer", "cannon", "blocker", "aviary", "flyer",
                                      "battery", "fence", "walker", "balloon", "misc", nullptr};
const char* const loginResultNames[] = {"Unspecified reason", "Login successful", "Initial info sent",
                                        "Player already logged in", "Name length is bad", "The server is full",
                                        nullptr};

const char* elementName(int element)
{
    // The bound is the last index of elementNames and has to follow the table.
    if (element < 0 || element > 3)
        return "";
    return xlatText(elementNames[element]);
}

int groupIndexByName(const char* name) { return nameIndex(unitGroupNames, name); }

const char* romanNumeral(int n) { return snartGet("/I/II/III/IV/V/VI/VII/VIII/IX/X/", n); }

const char* loginResultText(int code)
{
    if (code < 0 || code >= (int)(sizeof loginResultNames / sizeof loginResultNames[0]) - 1)
        return xlatText("Unknown error");
    return xlatText(loginResultNames[code]);
}

void sanitizePlayerName(int playerNumber, char* name, size_t size)
{
    if (!name || size == 0)
        return;
    // Besides the characters of the standard set: ',' '{' '}', which would
    // split a page's argument list or open a template in a text that
    // shows the name.
    static const char removed[] = "\xA0%.?=()[]~\"`;: ,{}";
    // out never passes i, so the name can be compacted in place: "a.b c" becomes "abc".
    size_t out = 0;
    for (size_t i = 0; i < size && name[i]; ++i)
        if (!strchr(removed, name[i]))
            name[out++] = name[i];
    if (out >= size)
        out = size - 1;
    name[out] = 0;
    if (out == 0)
        snprintf(name, size, "Cheat%d", playerNumber & 0xFF);
}

// -2.7 gives -2 here, while roundFloat gives -3.
int roundToInt(float x) { return (int)(x + 0.5f); }

double roundFloat(float x) { return std::floor(x + 0.5); }
