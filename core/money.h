// Vorm Power: the money each player pays pieces with, the money log of the
// main loop and the rules by which a player file's "Money" section sets the
// amounts when a fort or a battle is loaded.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr float UNLIMITED_MONEY = 194162.0f;
constexpr int MONEY_SECTION_LENGTH = 4;

// A fixed setting: a human player starts a battle with this plus 4000.
extern int battleStartMoneyBase;  // 2500
extern float money[9];
extern int lastLoggedMoney[9];

float getMoney(int playerId);
void setMoney(int playerId, float amount);

// Traces every player's amount when any amount changed since the last call.
void logMoneyChanges();
// The main loop's "printMoney" step.
void moneyLogStep();

// Writes the section's 4-byte filler into out (room bytes); answers the
// bytes written (0 when there is no room).
int writeMoneyFiller(uint8_t* out, size_t room);
// Reads the section (its filler is skipped) and sets the amounts by mode.
void applyMoneyRules(const uint8_t* section, size_t length);
