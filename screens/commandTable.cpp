/*
 * Expands the command list into a table pairing names with command words, and searches it from the
 * start for the word of a given name.
 */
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
    // Entries with a null id are skipped, so the text "inactive" finds nothing.
    for (const CommandEntry* e = commandTable; e->name; ++e)
        if (e->id && strcmp(e->name, name) == 0)
            return *e->id;
    // The 64-bit result keeps -1 apart from a 32-bit command word.
    return -1;
}
