#include "display/colorTables.h"
void initColorTables() {}
