#include "gumps/Gump.h"

void initGumpTables() {}
namespace GumpTables {
void flushKillList() {}
void runIdleGumps() {}
}  // namespace GumpTables
void initMovieSystem() {}
