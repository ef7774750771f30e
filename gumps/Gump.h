// The gump tables as the main loop sees them.
#pragma once

void initGumpTables();
namespace GumpTables {
void flushKillList();
void runIdleGumps();
}
void initMovieSystem();
