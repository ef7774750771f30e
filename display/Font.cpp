#include "display/Font.h"
void initFonts() {}
