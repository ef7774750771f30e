// Player colour remaps and colour transform tables.
#pragma once
void initColorTables();
