/*
 * Keeps a battle's shared options as a small byte record in which each row's byte is an index into
 * a table of choices. Records are edited by cycling rows and excluding types, and a builder packs
 * option bytes into a zacket. On receipt the bytes are checked against the zacket size, copied
 * into the global record and turned into generator range, geyser cost and kill reward. A second
 * zacket adds to a zero-terminated technology set, which the local player then learns.
 */
#include "net/battleOptions.h"

#include <cstdlib>
#include <cstring>

#include "ai/guide.h"
#include "core/Player.h"
#include "core/VeltType.h"
#include "display/sound.h"
#include "net/state.h"
#include "net/zacket/zacket.h"
#include "screens/ubergump.h"
#include "shell/byteorder.h"
#include "shell/trace.h"
#include "shell/xlat.h"
#include "world/Mana.h"

// The first seven bytes repeat the defaultIndex column of optionRows, so the record is usable
// before any reset; change both together.
uint8_t globalBattleOptions[BATTLE_OPTIONS_SIZE] = {1, 2, 0, 1, 1, 0, 1, 0};
float generatorRange = 22.0f;
int killRewardPercentage = 25;
uint8_t battleTechSet[BATTLE_TECH_SET_SIZE] = {};

namespace {

struct OptionRow {
    const char* title;
    const char* values[4];
    int count;
    bool translated;
    int defaultIndex;
};

// The row number indexes both this table and the record, so the order must match BattleOptionRow.
// Some texts are also data: vormPerGeyser and killRewardPercent parse them, so rewording one
// changes the battle.
const OptionRow optionRows[BATTLE_OPTION_ROWS] = {
    {"Bridge Slots", {"2", "4", "6"}, 3, false, 1},
    {"Unit Rate", {"Slow", "Medium", "Fast"}, 3, true, 2},
    {"Knowledge", {"Individual", "Shared"}, 2, true, 0},
    {"Generator Range", {"Short", "Normal", "Long"}, 3, true, 1},
    {"Kill Reward", {"0%", "25%", "50%", "100%"}, 4, true, 1},
    {"Breakable Alliances", {"No", "Yes"}, 2, true, 0},
    {"~[IfortGump.3] per Geyser", {"1000", "2000", "3000"}, 3, false, 1},
};

// Parallel to the Generator Range values: index 0 is Short with 14, index 2 is Long with 30.
const float generatorRanges[3] = {14.0f, 22.0f, 30.0f};

void optionSound()
{
    if (soundStarted())
        playSound("guy.wav");
}

// The value index of a row, kept inside the row's values (a record from
// the network may hold anything).
int valueIndex(const uint8_t* record, int row)
{
    int v = record[row];
    // An index past the row's values falls back to the first value, not to the default: 7 in the
    // Kill Reward row reads as 0%.
    return v < optionRows[row].count ? v : 0;
}

int excludedCount(const uint8_t* record)
{
    int n = record[BO_EXCLUDED_COUNT];
    return n > MAX_EXCLUDED_TYPES ? MAX_EXCLUDED_TYPES : n;
}

}  // namespace

void setDefaultBattleOptions(uint8_t* record)
{
    // Clears the row bytes and the excluded count but leaves the type numbers from byte 8 on; with
    // a count of 0 they are not read.
    memset(record, 0, BO_EXCLUDED_FIRST);
    for (int row = 0; row < BATTLE_OPTION_ROWS; ++row)
        record[row] = (uint8_t)optionRows[row].defaultIndex;
}

void resetGlobalBattleOptions() { setDefaultBattleOptions(globalBattleOptions); }

int battleOptionValueCount(int row) { return row >= 0 && row < BATTLE_OPTION_ROWS ? optionRows[row].count : 0; }

const char* battleOptionText(const uint8_t* record, int row)
{
    if (row < 0 || row >= BATTLE_OPTION_ROWS)
        return "";
    const char* text = optionRows[row].values[valueIndex(record, row)];
    return optionRows[row].translated ? translate(text) : text;
}

const char* battleOptionTitle(int row)
{
    return row >= 0 && row < BATTLE_OPTION_ROWS ? translate(optionRows[row].title) : "";
}

void cycleBattleOption(uint8_t* record, int row)
{
    if (row < 0 || row >= BATTLE_OPTION_ROWS)
        return;
    optionSound();
    int next = valueIndex(record, row) + 1;
    // Wraps after the last value: with three values, index 2 gives 3 and so becomes 0.
    record[row] = (uint8_t)(next >= optionRows[row].count ? 0 : next);
}

int excludeType(uint8_t* record, int typeNum)
{
    // A type already in the list counts as success, without a sound or a second entry; a 0 result
    // means the list is full.
    if (isUnitExcluded(record, typeNum))
        return 1;
    int n = excludedCount(record);
    if (n >= MAX_EXCLUDED_TYPES)
        return 0;
    record[BO_EXCLUDED_FIRST + n] = (uint8_t)typeNum;
    record[BO_EXCLUDED_COUNT] = (uint8_t)(n + 1);
    optionSound();
    return 1;
}

int unexcludeType(uint8_t* record, int typeNum)
{
    int n = excludedCount(record);
    for (int i = 0; i < n; ++i) {
        if (record[BO_EXCLUDED_FIRST + i] != typeNum)
            continue;
        // Closes the gap so the list stays dense and in order: removing 5 from 5, 9, 12 moves two
        // bytes and leaves 9, 12, 0.
        memmove(record + BO_EXCLUDED_FIRST + i, record + BO_EXCLUDED_FIRST + i + 1, (size_t)(n - i - 1));
        record[BO_EXCLUDED_FIRST + n - 1] = 0;
        record[BO_EXCLUDED_COUNT] = (uint8_t)(n - 1);
        optionSound();
        return 1;
    }
    return 0;
}

int isUnitExcluded(const uint8_t* record, int typeNum)
{
    int n = excludedCount(record);
    for (int i = 0; i < n; ++i)
        if (record[BO_EXCLUDED_FIRST + i] == typeNum)
            return 1;
    return 0;
}

int vormPerGeyser() { return atoi(optionRows[BO_VORM_PER_GEYSER].values[valueIndex(globalBattleOptions, BO_VORM_PER_GEYSER)]); }

// atoi stops at the percent sign, so index 2 with the text 50% gives 50.
int killRewardPercent() { return atoi(optionRows[BO_KILL_REWARD].values[valueIndex(globalBattleOptions, BO_KILL_REWARD)]); }

void applyBattleOptions(const uint8_t* data, int length)
{
    // A sender may put up to MAX_SENT_BATTLE_OPTIONS bytes into the zacket
    // (a lobby room keeps them all); the battle uses the first 16.
    if (length > BATTLE_OPTIONS_SIZE)
        length = BATTLE_OPTIONS_SIZE;
    // A body shorter than the record overwrites only its first bytes; the rest keep their earlier
    // values.
    if (length > 0 && data)
        memcpy(globalBattleOptions, data, (size_t)length);
    if (globalBattleOptions[BO_EXCLUDED_COUNT] > MAX_EXCLUDED_TYPES)
        globalBattleOptions[BO_EXCLUDED_COUNT] = MAX_EXCLUDED_TYPES;
    generatorRange = generatorRanges[valueIndex(globalBattleOptions, BO_GENERATOR_RANGE)];
    if (generatorRange < 14.0f)
        generatorRange = 14.0f;
    if (generatorRange > 30.0f)
        generatorRange = 30.0f;
    generatorRangeSq = generatorRange * generatorRange;
    // The geyser cost can only be set once the type table exists; without it the other derived
    // values are still updated.
    if (VeltType* geyser = typeTable ? getType(TYPE_GEYSER) : nullptr) {
        geyser->cost = (float)vormPerGeyser();
        geyserCostInt = vormPerGeyser();
    }
    killRewardPercentage = killRewardPercent();
    if (inBattleMode && uberGump() && !inMission)
        rebuildUberGump();
}

int buildBattleOptionsZacket(int battleId, const uint8_t* data, int length, uint8_t* out)
{
    if (length < 0)
        length = 0;
    if (length > MAX_SENT_BATTLE_OPTIONS)
        length = MAX_SENT_BATTLE_OPTIONS;
    int total = Z_BATTLE_OPTIONS_HEADER + length;
    Zacket::initHeader(ZBattleOptions, total, 1, 0, out);
    out[4] = (uint8_t)battleId;
    put16(out + 5, (uint16_t)length);
    if (length)
        memcpy(out + Z_BATTLE_OPTIONS_HEADER, data, (size_t)length);
    return total;
}

void clearBattleTechSet() { memset(battleTechSet, 0, sizeof battleTechSet); }

void addBattleTechs(const uint8_t* text, int length)
{
    // One byte stays reserved for the terminator, so the set holds at most 255 type numbers.
    int have = (int)strnlen((const char*)battleTechSet, BATTLE_TECH_SET_SIZE - 1);
    for (int i = 0; i < length && text[i]; ++i) {
        if (have >= BATTLE_TECH_SET_SIZE - 1)
            break;
        // Type numbers already in the set are skipped, so it keeps the order of first arrival.
        if (!memchr(battleTechSet, text[i], (size_t)have))
            battleTechSet[have++] = text[i];
    }
    battleTechSet[have] = 0;
    int me = myPlayerId();
    if (me <= 0 || !getPlayer(me))
        return;
    // Goes through the whole set, not just the new entries, so technologies that came before the
    // local player existed are learned on a later call.
    for (int i = 0; i < have; ++i)
        if (typeTable && battleTechSet[i] < NUM_TYPES)
            learnTechnologyFor(me, battleTechSet[i]);
}

void handleBattleOptions(int, const uint8_t* zacket, size_t size)
{
    if (size < (size_t)Z_BATTLE_OPTIONS_HEADER)
        return;
    int length = get16(zacket + 5);
    // The zacket may be longer than its data but not shorter: 16 option bytes need at least 23
    // bytes.
    if ((size_t)(Z_BATTLE_OPTIONS_HEADER + length) > size) {
        trace(TRACE_ERROR, "ERROR in ZBattleOptions: %d option bytes in a zacket of %d\n", length, (int)size);
        return;
    }
    applyBattleOptions(zacket + Z_BATTLE_OPTIONS_HEADER, length);
}

void handleBattleTechs(int, const uint8_t* zacket, size_t size)
{
    if (size < 5)
        return;
    int length = zacket[4];
    if ((size_t)(5 + length) > size) {
        trace(TRACE_ERROR, "ERROR in ZBattleTechs: %d types in a zacket of %d\n", length, (int)size);
        return;
    }
    addBattleTechs(zacket + 5, length);
}
