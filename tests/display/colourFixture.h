// The game palette of the generated data set, analysed, for the colour and
// renderer tests.
#pragma once
#include <gtest/gtest.h>

#include "display/ColorSort.h"
#include "display/palette.h"

inline void loadGamePaletteForTest()
{
    loadPalette(QM_BUILD_DIR "/d/game.col", 0);
    ASSERT_TRUE(paletteLoaded);
    initColorSort();
}
