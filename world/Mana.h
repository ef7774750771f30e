// Element letters of Vorm Power users.
#pragma once
#include <cstdint>

enum Element { ELEMENT_WIND = 0, ELEMENT_RAIN = 1, ELEMENT_THUNDER = 2, ELEMENT_SUN = 3, ELEMENT_NONE = 4 };

// The element of each character as the type files write it.
extern uint8_t elementOfLetter[256];

// Fills elementOfLetter from the letters "wrtsWRTS.?>".
void initManaLetters();
