/*
 * Splits a typed line into dot commands and runs each through a table of names and handlers. Entry
 * 0 is the built-in "say", which also receives whatever is left of a line once no registered
 * command matches at its start. Handlers return a code, and report prints the nonzero ones to the
 * chat.
 */
#include "net/dotCommands.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "net/Chat.h"
#include "screens/chatgump.h"
#include "shell/regexp.h"

namespace {

struct DotCommand {
    char name[DOT_COMMAND_NAME_LEN];
    DotCommandHandler handler;
};

int sayCommand(const char* text)
{
    if (!text || !text[0]) {
        showChatInput(0);
        return 0;
    }
    if (theChatSystem)
        theChatSystem->sendTyped(text);
    return 0;
}

DotCommand table[MAX_DOT_COMMANDS] = {{"say", sayCommand}};
int tableCount = 1;

void report(const char* name, int code)
{
    if (code != 0)
        chatPrint("Error in command \".%s\": code == %x\n", name, (unsigned)code);
}

}  // namespace

// A name registered twice is not refused, but findDotCommand returns the first entry, so the later
// handler is not reached by name.
int registerDotCommand(const char* name, DotCommandHandler handler)
{
    if (tableCount >= MAX_DOT_COMMANDS || !name || !handler)
        return 0;
    DotCommand& c = table[tableCount++];
    snprintf(c.name, sizeof c.name, "%s", name);
    c.handler = handler;
    return 1;
}

int findDotCommand(const char* name)
{
    if (!name)
        return -1;
    for (int i = 0; i < tableCount; ++i)
        if (strcasecmp(table[i].name, name) == 0)
            return i;
    return -1;
}

int dotCommandCount() { return tableCount; }

// Entry 0 stays, since runDotCommands calls it by index.
void resetDotCommandsForTest() { tableCount = 1; }

int runDotCommands(const char* text)
{
    // Group 1 is the name, group 2 the argument with its leading blank. In ".a x;.b" the first
    // match yields "a" and " x" and takes the ';' with it, leaving ".b".
    static Regexp pattern("^[\t\n\r ]*\\.([^\t\n\r ;$]+)([^;$]*)(;|$)");
    const char* rest = text ? text : "";
    while (*rest) {
        if (pattern.match(rest)) {
            char name[DOT_COMMAND_NAME_LEN + 1];
            pattern.getMatch(1, name, DOT_COMMAND_NAME_LEN);
            int index = findDotCommand(name);
            if (index >= 0) {
                char argument[DOT_ARGUMENT_LEN + 1];
                if (!pattern.getMatch(2, argument, DOT_ARGUMENT_LEN))
                    argument[0] = 0;
                // The table may grow while a command runs: keep what we call.
                DotCommand command = table[index];
                report(command.name, command.handler(argument));
                // The end of the whole match is the step to the next command; a step of 0 would
                // loop forever.
                int end = pattern.subjectEndOffset(0);
                if (end <= 0)
                    break;
                rest += end;
                continue;
            }
        }
        report("say", table[0].handler(rest));
        return 1;
    }
    return 1;
}
