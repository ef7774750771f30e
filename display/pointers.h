// Mouse pointers.
#pragma once
void initMousePointers();
void resetSystemCursor();
