/*
 * Keeps one shared list of server entries as text lines and splits a line only when one of its
 * parts is asked for. Loading fills it from the user's file, else the shipped file, else with a
 * single entry made from the configuration. Callers then address entries by position, so an index
 * kept across a reload may point at another server. Additions pass through addRootServerUpTo,
 * which looks for the same address first and replaces that entry instead of adding a second one.
 */
#include "net/rootServers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "shell/BaseFile.h"
#include "shell/ConfigInterface.h"
#include "shell/StringList.h"
#include "shell/exceptions.h"
#include "shell/regexp.h"
#include "shell/statstr.h"
#include "shell/trace.h"
#include "shell/xlat.h"

namespace {

StringList& theList()
{
    // Built on first use, so code that runs during static initialisation can use it in any order.
    static StringList list(SL_STRIP_LINE_ENDS | SL_IGNORE_CASE);
    return list;
}

const char* const USER_COPY = "d/!rootservers.dat";
const char* const SHIPPED = "d/rootservers.dat";

struct Split {
    std::string address, name;
    int count = 0;
    bool ok = false;
};

Split splitEntry(const char* text)
{
    // The first semicolon is required, the second is not. "host:80;Name;12" gives all three parts,
    // "host:80;Name" gives a count of 0, and text without a semicolon leaves ok false.
    static Regexp pattern("([^;]*);([^;]*);?(.*)?");
    Split s;
    if (!text || !pattern.match(text))
        return s;
    char buffer[512];
    s.address = pattern.getMatch(1, buffer, sizeof buffer - 1) ? buffer : "";
    s.name = pattern.getMatch(2, buffer, sizeof buffer - 1) ? buffer : "";
    s.count = pattern.getMatch(3, buffer, sizeof buffer - 1) ? atoi(buffer) : 0;
    s.ok = true;
    return s;
}

std::string lowered(std::string text)
{
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF, which a plain char can hold.
    for (char& c : text)
        c = (char)tolower((unsigned char)c);
    return text;
}

std::string entryText(const std::string& address, const std::string& name, int count)
{
    // snprintf cuts an entry longer than 599 characters; the count at its end is lost first.
    char text[600];
    snprintf(text, sizeof text, "%s;%s;%d", address.c_str(), name.c_str(), count);
    return text;
}

bool containsIgnoringCase(const char* text, const char* part)
{
    return strcasestr(text, part) != nullptr;
}

void loadFile(const char* path)
{
    // A file that cannot be opened leaves the list empty, which makes the caller fall back on the
    // configuration.
    try {
        theList().load(path);
    } catch (const EX_UNABLE_TO_OPEN_FILE&) {
        theList().clear();
    }
    // Blank lines are no servers.
    std::vector<std::string> kept;
    // The texts are copied out first because clear drops the list's own.
    for (int i = 0; i < theList().count(); ++i)
        if (theList()[i][0])
            kept.push_back(theList()[i]);
    theList().clear();
    for (const std::string& t : kept)
        theList().add(t.c_str());
}

}  // namespace

void clearRootServerList() { theList().clear(); }

void loadRootServerListFrom(const char* userCopy, const char* shipped)
{
    theList().clear();
    // The two files are not merged. A user's copy that opens but holds no entry does not bring in
    // the shipped file; the configuration supplies the entry below.
    if (userCopy && canOpenFile(userCopy))
        loadFile(userCopy);
    else if (const char* found = shipped ? locateFile(shipped) : nullptr)
        loadFile(found);
    if (theList().count() == 0) {
        char host[512] = "", port[512] = "";
        configString("masterServer", host);
        configString("rootServerBasePort", port);
        char entry[1100];
        snprintf(entry, sizeof entry, "%s:%s;Borvane's Server", host, port);
        addRootServer(entry, 0);
        trace(TRACE_ERROR, "Root server file %s not found.  Using %s from the configuration.\n",
              userCopy ? userCopy : "", entry);
    }
}

void loadRootServerList() { loadRootServerListFrom(USER_COPY, SHIPPED); }

int saveRootServerListTo(const char* path) { return theList().save(path); }

void saveRootServerList() { saveRootServerListTo(USER_COPY); }

int rootServerCount() { return theList().count(); }

void getRootServer(int index, char* address, int addressSize, char* name, int nameSize, int* count)
{
    const char* text = theList()[index];
    if (!text)
        return;
    // A text that does not split still fills the outputs, with empty strings and 0.
    Split s = splitEntry(text);
    if (address && addressSize > 0)
        snprintf(address, (size_t)addressSize, "%s", s.address.c_str());
    if (name && nameSize > 0)
        snprintf(name, (size_t)nameSize, "%s", s.name.c_str());
    if (count)
        *count = s.count;
}

// A new entry is added only while the list is shorter than the limit;
// replacing a known entry always works.
static bool addRootServerUpTo(const char* entry, int keepCount, int limit)
{
    Split s = splitEntry(entry);
    if (!s.ok || s.address.empty())
        return false;
    // Stored in lower case, so saved entries of one host look alike however they were typed.
    s.address = lowered(s.address);
    // The entry of the same address (host names ignore letter case); a
    // longer address that merely begins with this one is another server.
    for (int i = 0; i < theList().count(); ++i) {
        Split old = splitEntry(theList()[i]);
        if (strcasecmp(old.address.c_str(), s.address.c_str()) != 0)
            continue;
        // The new name is taken in either case; keepCount decides about the number. With
        // "h:80;A;12" in the list, adding "H:80;B;3" gives "h:80;B;12" when it is set and
        // "h:80;B;3" when it is not.
        theList().replace(i, entryText(s.address, s.name, keepCount ? old.count : s.count).c_str());
        return true;
    }
    // Reached only for an unknown address; a negative limit means the list may grow freely.
    if (limit >= 0 && theList().count() >= limit)
        return false;
    theList().add(entryText(s.address, s.name, s.count).c_str());
    return true;
}

void addRootServer(const char* entry, int keepCount) { addRootServerUpTo(entry, keepCount, -1); }

void setRootServerCount(int index, int count)
{
    const char* text = theList()[index];
    if (!text)
        return;
    // Split and joined again so that the address and name survive while the number changes.
    Split s = splitEntry(text);
    theList().replace(index, entryText(s.address, s.name, count).c_str());
}

int findRootServer(const char* text)
{
    if (!text)
        return -1;
    // Searches the whole entry, so the text may match in the address, the name or the count. The
    // first hit wins, and an empty text matches the first entry.
    for (int i = 0; i < theList().count(); ++i)
        if (containsIgnoringCase(theList()[i], text))
            return i;
    return -1;
}

const char* rootServerName()
{
    int index = configInt("curServer");
    if (index == -1)
        return translate("LAN Server");
    char* out = getStaticString(ROOT_SERVER_NAME_LEN);
    // getRootServer writes nothing for an index outside the list, so the empty string must be set
    // beforehand.
    out[0] = 0;
    getRootServer(index, nullptr, 0, out, ROOT_SERVER_NAME_LEN, nullptr);
    return out;
}

const char* rootServerHost(int n)
{
    if (!theList()[n])
        return nullptr;
    char address[512] = "";
    getRootServer(n, address, sizeof address, nullptr, 0, nullptr);
    // Cut at the last colon: "host:80" becomes "host", and an address without a port stays whole.
    char* colon = strrchr(address, ':');
    if (colon)
        *colon = 0;
    char* out = getStaticString((int)strlen(address) + 1);
    strcpy(out, address);
    return out;
}

int rootServerPort(int n)
{
    char address[512] = "";
    // For an index outside the list the buffer stays empty, no colon is found and the port is 0.
    getRootServer(n, address, sizeof address, nullptr, 0, nullptr);
    const char* colon = strrchr(address, ':');
    return colon ? atoi(colon + 1) : 0;
}

const char* rootServerText(int n) { return theList()[n]; }

int rootServerUserCount(int n)
{
    int count = 0;
    getRootServer(n, nullptr, 0, nullptr, 0, &count);
    return count;
}

void setRootServerUserCount(int n, int count) { setRootServerCount(n, count); }

bool addRootServerEntry(const char* text) { return addRootServerUpTo(text, 1, ROOT_SERVER_LIST_LIMIT); }
