// Links in pages, dialogs and the quick help: "scheme:rest" runs a command
// ("cmd:"), opens an address with the desktop's opener (schemes listed under
// "autoOpen"), or starts the program configured for its scheme; a bare topic
// opens the quick help.  Named links live in the configuration as keys
// ending in " URL".
#pragma once

// Longest link accepted; a longer one is refused with a trace line.
constexpr int MAX_LINK_LENGTH = 511;

// What a link did (for the callers' and the tests' benefit).
enum LinkAction {
    LINK_REFUSED = 0,
    LINK_COMMAND,
    LINK_SHELL,
    LINK_PROGRAM,
    LINK_HELP,
};

LinkAction openLink(const char* link);
LinkAction openConfiguredLink(const char* name);
// The configured program template of a scheme ("mailto:" or "mailto:2"); 1
// with it in out (512 bytes), else 0 with out empty.
int lookupSchemeCommand(const char* scheme, char* out);

