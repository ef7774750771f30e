#include "screens/commandTable.h"

#include <cstdlib>
#include <cstring>

#include "shell/InputQueue.h"
#include "shell/statstr.h"
#include "shell/trace.h"

namespace {
#define X(name, squid) constexpr CommandId id_##name = Cmd::name;
#define INACTIVE()
QM_COMMAND_LIST
#undef X
#undef INACTIVE
}  // namespace

const CommandEntry commandTable[COMMAND_TABLE_SIZE + 1] = {
    {"inactive", nullptr},
#define X(name, squid) {#name, &id_##name},
#define INACTIVE() {"inactive", nullptr},
    QM_COMMAND_LIST
#undef X
#undef INACTIVE
    {nullptr, nullptr},
};

static_assert(CMDN_END == COMMAND_TABLE_SIZE + 1, "the command table holds 253 entries");

int64_t findCommandId(const char* name)
{
    if (!name)
        return -1;
    for (const CommandEntry* e = commandTable; e->name; ++e)
        if (e->id && strcmp(e->name, name) == 0)
            return *e->id;
    return -1;
}

void runCommandString(const char* text)
{
    if (!text)
        return;
    if (*text == '#')
        ++text;
    char name[80];
    size_t n = 0;
    const char* p = text;
    while (*p && *p != '#' && *p != ',' && *p != ';' && *p != '>') {
        if (n + 1 < sizeof name)
            name[n++] = *p;
        ++p;
    }
    name[n] = 0;
    const char* param = "";
    size_t paramLength = 0;
    if (*p == ';' || *p == ',' || *p == '#') {
        param = ++p;
        while (p[paramLength] && p[paramLength] != ';' && p[paramLength] != '>')
            ++paramLength;
    }
    int64_t id = findCommandId(name);
    if (id < 0) {
        trace(TRACE_GENERAL, "ERROR: Command \"%s\" not found.\n", name);
        return;
    }
    intptr_t value;
    if (paramLength > 0 && param[0] >= '0' && param[0] <= '9') {
        value = (intptr_t)strtol(param, nullptr, 10);
    } else {
        char* copy = getStaticString((int)paramLength + 1);
        memcpy(copy, param, paramLength);
        copy[paramLength] = 0;
        value = (intptr_t)copy;
    }
    postCommand((uint32_t)id, value, value);
}
