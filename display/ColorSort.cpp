#include "display/ColorSort.h"
void initColorSort() {}
