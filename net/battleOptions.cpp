#include "net/battleOptions.h"

#include <cstring>

uint8_t globalBattleOptions[BATTLE_OPTIONS_SIZE] = {};

void resetGlobalBattleOptions() { memset(globalBattleOptions, 0, sizeof globalBattleOptions); }
void applyBattleOptions(const uint8_t* data, int length)
{
    if (length > BATTLE_OPTIONS_SIZE)
        length = BATTLE_OPTIONS_SIZE;
    if (length > 0)
        memcpy(globalBattleOptions, data, (size_t)length);
}
void clearBattleTechSet() {}
void addBattleTechs(const uint8_t*, int) {}
void handleBattleOptions(int, const uint8_t*, size_t) {}
void handleBattleTechs(int, const uint8_t*, size_t) {}
void registerBattleOptionHandlers() {}
