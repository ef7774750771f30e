// The battle options every machine of a battle shares (16 bytes), the
// units excluded from a battle and the battle's technology set.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int BATTLE_OPTIONS_SIZE = 16;
// The most option bytes a sender puts into one ZBattleOptions.
constexpr int MAX_SENT_BATTLE_OPTIONS = 160;

extern uint8_t globalBattleOptions[BATTLE_OPTIONS_SIZE];

void resetGlobalBattleOptions();
// Copies at most the record's size of a received options body and derives
// the values that follow from it.
void applyBattleOptions(const uint8_t* data, int length);
void clearBattleTechSet();
void addBattleTechs(const uint8_t* text, int length);
void handleBattleOptions(int linkId, const uint8_t* zacket, size_t size);
void handleBattleTechs(int linkId, const uint8_t* zacket, size_t size);
void registerBattleOptionHandlers();
