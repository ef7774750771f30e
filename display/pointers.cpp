#include "display/pointers.h"
void initMousePointers() {}
void resetSystemCursor() {}
