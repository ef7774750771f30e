// Damageable: what happens to a piece when it is hit, hurt below half, destroyed
// or salvaged - the home-island warning, burning, the wreck effects, the spill
// of what it held, the workers that run out, the blast that hurts the
// neighbours of a gun, the cracking of nearby bridges and the salvage line of
// its menu - and the salvage, refund and rank rules that go with it.
#pragma once
#include <cstdint>

#include "core/Squid.h"
#include "net/zacket/zacketTypes.h"

// Destroy flag bits beyond the pop flags.
constexpr uint32_t DF_KILLER_MASK = 0xF0000;
constexpr uint32_t DESTROY_BY_DAMAGE = 0x100000;
constexpr uint32_t DESTROY_SALVAGED = 0x200000;
constexpr uint32_t DESTROY_NO_BLAST = 0x400000;
constexpr uint32_t DESTROY_BY_BOMB = 0x4000000;
constexpr uint32_t DESTROY_KEEP_CONTENTS = 0x800;  // pfDESTROY_GRAPH: nothing spills

inline uint32_t flagsForKiller(int player) { return (uint32_t)(player & 0xF) << 16; }
inline int killerOfFlags(uint32_t flags) { return (int)((flags & DF_KILLER_MASK) >> 16); }

// Timed events of the regular process on a damaged squid.
constexpr int BLAST_HIT_EVENT = 6699;
constexpr int RESTART_CONSTRUCTION_EVENT = 6700;

class Damageable : public MainSquid {
public:
    void onDestroy(uint32_t flags) override;
    void postDestroy(uint32_t flags) override;
    uint32_t postPop(uint32_t popFlags) override;
    float regularUpdate(int event, int param, float lastValue) override;
    int setSelected(int on) override;
    int takeDamage(int amount, int attackerPlayer, int attackerSid) override;
    void buildMenu() override;

    // Starts or stops the flames by the hit points.
    void updateBurning();
};
static_assert(sizeof(Damageable) == SQUID_SLOT_SIZE);

// The rank rule between players: up to double damage downwards, half upwards.
void scaleDamageByRank(int& amount, int attackerPlayer, int victimPlayer);

// Puts a new squid of the type (server sid, owner q & 0x7F) on the first free
// cell of a square spiral of 132 cells around (x, y); answers its sid, 0 when
// no cell qualifies.
int placeOnFreeCellNear(float x, float y, int typeNum, int q);

// Workers run out of a wreck.
void releaseDudes(int sid, uint32_t genus);

// An island-making piece loaded onto a noIsland claims the cells under it.
void claimIslandUnder(float x, float y, int owner);

// Salvage and spoils.
int salvageValue(int sid, int typeNum, int level);
void refundPiece(int sid, int player, int salvaged);
void salvageSquid(int sid);
void addSalvageMenuItem(int sid, int typeNum, int level);

// The salvage percentage of the battle options (0, 25, 50 or 100); 25 from
// start-up and after every game reset.
extern int salvagePercent;
// What refunds kept back; the neutral geysers spend it.
extern int salvageRemainder;
// Every genus may spill from a wreck once the fort editor has been open.
extern uint32_t spillMask;
void resetDamageableState();
// How often the home-island warning has sounded this run.
extern int islandWarningsSounded;

// The developer placement commands: "(X x Y) type/rotation # player".
bool parsePlacementText(const char* text, int& x, int& y, int& typeNum, int& rotation, int& player);
void createAtCommand(const char* text);
void destroyAtCommand(const char* text);

// Frame n of a type at a screen point, at the renderer's zoom.
void drawTypeFrame(int screenX, int screenY, int typeNum, int frame);

// The salvage and destroy requests (client to the game server) and the
// destroy order (to every machine).
constexpr int DESTROY_PIECE_LENGTH = 6;
constexpr int DESTROY_REQUEST_LENGTH = 8;
void sendDestroyRequest(int sid, uint32_t destroyFlags);
void sendDestroyPiece(int sid);
void handleDestroyRequest(int linkId, const uint8_t* zacket, size_t size);
void handleDestroyPiece(int linkId, const uint8_t* zacket, size_t size);
void registerDamageZackets();

// Start-up: the piece classes, the burning effect, the zackets and the
// refund that every destroyed piece pays its killer.
void installDamageable();

// Providers that the piece code of other topics supplies once it exists
// (island drop, bridges, construction, carriers, the computer
// players, the production window and the mission). Null: nothing to do.
struct DamageableServices {
    void (*dropIsland)(float x, float y, uint32_t flags, int owner) = nullptr;
    void (*startConstruction)(int sid, float duration) = nullptr;
    void (*carrierCheckFooting)(int sid) = nullptr;
    void (*refreshVormPowerDisplay)() = nullptr;
    // The type board replication is creating at the moment (0 none).
    int (*typeBeingReplicated)() = nullptr;
};
extern DamageableServices damageableServices;

constexpr int CRUMBLE_EVENT = 9874;
