// The game's fonts.
#pragma once
void initFonts();
