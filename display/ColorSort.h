// Analysis of the game palette.
#pragma once
void initColorSort();
