#include "world/Mana.h"

uint8_t elementOfLetter[256];

void initManaLetters()
{
    // Every character below 'Z' stands for no element, every other for wind,
    // unless it is one of the element letters.
    for (int c = 0; c < 256; ++c)
        elementOfLetter[c] = c < 90 ? ELEMENT_NONE : ELEMENT_WIND;
    const char* letters = "wrtsWRTS.?>";
    for (const char* p = letters; *p; ++p) {
        uint8_t e;
        switch (*p) {
        case 'w': case 'W': e = ELEMENT_WIND; break;
        case 'r': case 'R': e = ELEMENT_RAIN; break;
        case 't': case 'T': e = ELEMENT_THUNDER; break;
        case 's': case 'S': e = ELEMENT_SUN; break;
        default: e = (unsigned char)*p < 90 ? ELEMENT_NONE : ELEMENT_WIND; break;
        }
        elementOfLetter[(unsigned char)*p] = e;
    }
}
