// The zacket types with the handlers of the modules that live beside the
// transport's users (the shared regular process, process data, paths, the
// console and debug values, tells).
#pragma once

// Registers the version, prepare routine and check of every catalogue type,
// and the handlers of those modules.
void registerZacketTypes();
