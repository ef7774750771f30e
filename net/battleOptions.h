// The battle options every machine of a battle shares (16 bytes), the
// units excluded from a battle and the battle's technology set.
//
// Record layout: bytes 0..6 one value index per option row, byte 7 the
// number of excluded types (0..8), bytes 8..15 the excluded type numbers.
//
// ZBattleOptions, type 103: u8 battle id at 4, u16 data length at 5, the
// option bytes from 7 (total 7 + length).  ZBattleTechs, type 105: u8
// length at 4, that many type numbers from 5.
#pragma once
#include <cstddef>
#include <cstdint>

#include "net/zacket/zacketTypes.h"

constexpr int BATTLE_OPTIONS_SIZE = 16;
// The most option bytes a sender puts into one ZBattleOptions (a lobby room
// keeps that many); a receiver takes at most BATTLE_OPTIONS_SIZE of them.
constexpr int MAX_SENT_BATTLE_OPTIONS = 160;
constexpr int BATTLE_OPTION_ROWS = 7;
constexpr int BO_EXCLUDED_COUNT = 7;
constexpr int BO_EXCLUDED_FIRST = 8;
constexpr int MAX_EXCLUDED_TYPES = 8;
constexpr int BATTLE_TECH_SET_SIZE = 256;
constexpr int Z_BATTLE_OPTIONS_HEADER = 7;

enum BattleOptionRow {
    BO_BRIDGE_SLOTS = 0,
    BO_UNIT_RATE = 1,
    BO_KNOWLEDGE = 2,
    BO_GENERATOR_RANGE = 3,
    BO_KILL_REWARD = 4,
    BO_BREAKABLE_ALLIANCES = 5,
    BO_VORM_PER_GEYSER = 6,
};

extern uint8_t globalBattleOptions[BATTLE_OPTIONS_SIZE];
// The values derived from the options of the current battle.
extern float generatorRange;
extern int killRewardPercentage;
// Zero-terminated set of learned type numbers in their order of arrival.
extern uint8_t battleTechSet[BATTLE_TECH_SET_SIZE];

void setDefaultBattleOptions(uint8_t* record);
void resetGlobalBattleOptions();
int battleOptionValueCount(int row);
// The text of the row's current value (translated when the row says so).
const char* battleOptionText(const uint8_t* record, int row);
const char* battleOptionTitle(int row);
void cycleBattleOption(uint8_t* record, int row);
int excludeType(uint8_t* record, int typeNum);
int unexcludeType(uint8_t* record, int typeNum);
int isUnitExcluded(const uint8_t* record, int typeNum);
int vormPerGeyser();
int killRewardPercent();

// Copies at most the record's size of a received options body into
// globalBattleOptions and derives the values that follow from it.
void applyBattleOptions(const uint8_t* data, int length);
// Builds a ZBattleOptions of at most MAX_SENT_BATTLE_OPTIONS option bytes
// into out (room for Z_BATTLE_OPTIONS_HEADER + that many); its length.
int buildBattleOptionsZacket(int battleId, const uint8_t* data, int length, uint8_t* out);
void clearBattleTechSet();
void addBattleTechs(const uint8_t* text, int length);
// The received zackets; the connection handlers registered at start-up
// check the link they came on and then call these.
void handleBattleOptions(int linkId, const uint8_t* zacket, size_t size);
void handleBattleTechs(int linkId, const uint8_t* zacket, size_t size);
