// The settings of a computer player: its name, starting technology, pacing,
// money and habits, and the mask of its named abilities; the calls that make
// and remove the brains that play player slots.
#pragma once

class Ai;

// The abilities, by bit position in the ability mask.
enum AiAbility {
    FOCUS_ON_THINGS_THAT_ATTACK_BUILDINGS = 0,
    BUILD_BLOCKERS_WHEN_BUILDINGS_HARMED = 1,
    ATTACH_TO_ENEMY_ISLAND = 2,
    STOP_COLLECTING_FROM_DANGEROUS_GEYSERS = 3,
    COLLECT_VORM_POWER = 4,
    ENCIRCLE_ENEMY_ISLAND = 5,
    CONCENTRATE_FIRE = 6,
    REPEAT_SUCCESSFUL_DROPS = 7,
    CAPTURE_ENEMY_PRIEST = 8,
    BUILD_DAIS = 9,
    SACRIFICE_ENEMY_PRIEST = 10,
    USE_PRIEST_TO_COLLECT = 11,
    BUILD_BRIDGES = 12,
    AI_ABILITY_COUNT = 13
};

// The names setAbility accepts, in bit order.
extern const char* const aiAbilityNames[AI_ABILITY_COUNT];

constexpr int AI_NAME_LEN = 30;
constexpr int AI_TECH_LEN = 514;

struct AiParams {
    char name[AI_NAME_LEN];
    char tech[AI_TECH_LEN];
    float bridgeDrawRate;    // s between bridge draws; 0 = every frame
    float stuffRefreshRate;  // s, period of the teleport supplies' recharge
    float timeBetweenMoves;  // s, pause after each action
    int startMoney;
    int geyserAttachments;
    int collectors;
    int maxInHand;
    int allyList;  // bit n: allied with player n
    int enemy;     // fixed enemy, 0 = choose
    int noTemple;
    int abilities;  // bit mask of AiAbility
    int moneyRechargeRate;
    int color;  // 0 = unchanged
    int off;

    AiParams();
    // Sets (on != 0) or clears the bit of the ability with exactly that
    // name; an empty name does nothing, an unknown one is traced on channel
    // 29 and changes nothing.
    void setAbility(const char* abilityName, int on);
    bool has(AiAbility a) const { return (abilities >> a) & 1; }
};

// Turns player slot playerId into a computer player and answers its brain
// (the existing one when it already has one), or null when noTemple is set.
Ai* createAi(int playerId, const AiParams& params);
// Deletes the player's brain and clears the player's pointer.
void destroyAi(int playerId);
// destroyAi for players 1..8.
void destroyAllAi();
