/*
 * Opens a link according to the part before its first ':'. openLink tries, in this order, a
 * command, the desktop's opener and the program configured for the scheme; a link with no scheme,
 * or with '#' right after the colon, opens the quick help. openConfiguredLink reads a link from
 * the configuration and sends it through the same steps.
 */
#include "gumps/Link.h"
#include "screens/quickHelp.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "screens/commandTable.h"
#include "shell/ConfigInterface.h"
#include "shell/trace.h"
#include "shell/winUtil.h"


namespace {

constexpr int SCHEME_ROOM = 80;
constexpr int COMMAND_ROOM = 512;

void refuse(const char* why, const char* link)
{
    trace(TRACE_ERROR, "ERROR in openLink: %s: %.80s\n", why, link);
}

// Whether the scheme (with its colon) is listed in the "autoOpen" key.
bool autoOpens(const char* scheme)
{
    char list[COMMAND_ROOM] = "";
    configString("autoOpen", list);
    return list[0] && strstr(list, scheme) != nullptr;
}

}  // namespace

// Tries the key "mailto:" and then "mailto:2", and takes the first value that is not empty and
// does not start with '{'.
int lookupSchemeCommand(const char* scheme, char* out)
{
    out[0] = 0;
    if (!scheme || !*scheme || strlen(scheme) > SCHEME_ROOM - 2)
        return 0;
    char key[SCHEME_ROOM + 2];
    for (int pass = 0; pass < 2; ++pass) {
        snprintf(key, sizeof key, "%s%s", scheme, pass ? "2" : "");
        char value[COMMAND_ROOM] = "";
        if (configString(key, value) && value[0] && value[0] != '{') {
            snprintf(out, COMMAND_ROOM, "%s", value);
            return 1;
        }
    }
    return 0;
}

LinkAction openLink(const char* link)
{
    if (!link)
        return LINK_REFUSED;
    if (strlen(link) > (size_t)MAX_LINK_LENGTH) {
        refuse("link too long", link);
        return LINK_REFUSED;
    }
    const char* colon = strchr(link, ':');
    std::string scheme;
    std::string rest = link;
    if (colon) {
        size_t n = (size_t)(colon - link);
        if (n > SCHEME_ROOM - 2) {
            refuse("scheme too long", link);
            return LINK_REFUSED;
        }
        scheme.assign(link, n + 1);  // the colon stays with it
        rest = colon + 1;
    }
    if (strncasecmp(scheme.c_str(), "cmd:", 4) == 0) {
        runCommandString(rest.c_str());
        return LINK_COMMAND;
    }
    if (!scheme.empty() && rest[0] != '#') {
        // If the desktop's opener fails, the configured program is tried next.
        if (autoOpens(scheme.c_str()) && shellOpen(link))
            return LINK_SHELL;
        char templ[COMMAND_ROOM];
        if (!lookupSchemeCommand(scheme.c_str(), templ)) {
            // Only the schemes this configuration knows open anything: the
            // rest of an unknown link is never started as a program.
            refuse("no program for the scheme", link);
            return LINK_REFUSED;
        }
        // Blanks the first '%' and the character after it, as the rest of the link is added as the
        // last argument instead: "mailer %s" with "mailto:bob" gives the program "mailer" and the
        // one argument "bob".
        if (char* p = strchr(templ, '%')) {
            p[0] = ' ';
            if (p[1])
                p[1] = ' ';
        }
        // The configured program gets the rest of the link as one argument,
        // so a link cannot add arguments of its own.
        std::vector<std::string> argv = splitCommandLine(templ);
        if (argv.empty()) {
            refuse("empty program for the scheme", link);
            return LINK_REFUSED;
        }
        std::string program = argv.front();
        argv.erase(argv.begin());
        argv.push_back(rest);
        runProgramArgs(program.c_str(), argv);
        return LINK_PROGRAM;
    }
    // rest is the whole link when there was no colon, otherwise the part after it with its '#'
    // kept.
    showQuickHelp(rest.c_str(), 1);
    return LINK_HELP;
}

LinkAction openConfiguredLink(const char* name)
{
    if (!name)
        return LINK_REFUSED;
    char key[COMMAND_ROOM];
    // A cut-off key could name a different entry, so a name that does not fit is refused.
    int n = snprintf(key, sizeof key, "%s URL", name);
    if (n < 0 || n >= (int)sizeof key)
        return LINK_REFUSED;
    char value[COMMAND_ROOM] = "";
    if (!configString(key, value) || !value[0])
        return LINK_REFUSED;
    return openLink(value);
}
