// The meta display: the lobby shown as a sky of floating islands.  One
// `playerIsland` squid per lobby player (its fort picture and a label), one
// `battleIsland` per battle room with its eight seats, one
// `challengeIsland` per challenge area laid out on up to two rings; their
// projection through the meta camera, their labels and what a click on them
// does.  The records they show are the lobby's (net/challenge.h).
#pragma once
#include <cstdint>

#include "core/BoardCoord.h"
#include "core/Squid.h"

class Image;

class Gump;


constexpr int CL_NUM_ZONE_RINGS = 2;
constexpr int MAX_PLAYER_PER_BATTLE = 8;
// This program's minor version: rooms whose players lie outside it are
// incompatible.
constexpr int META_MINOR_VERSION = 62;

// Flags of refreshMetaPlayer.
enum : int { RMP_PLACE = 0x1, RMP_LABEL_POSITION = 0x2, RMP_LABEL_TEXT = 0x4, RMP_ALL = 0x7 };

class MetaSquid : public MainSquid {
public:
    void watchedEvent(int watchedSid, int dependFormSid) override;
    void registerDisplay() override;
    int getDisplayFrame() override;
    void drawOverdraw(int screenX, int screenY) override;
    int onClick(uint32_t event) override;
    bool hitTest(int screenX, int screenY) override;
};

class ChalAreaSquid : public MainSquid {
public:
    void watchedEvent(int watchedSid, int dependFormSid) override;
    float regularUpdate(int param, int callCount, float lastValue) override;
    void registerDisplay() override;
    int getDisplayFrame() override;
    void drawOverdraw(int screenX, int screenY) override;
    int onClick(uint32_t event) override;
    bool hitTest(int screenX, int screenY) override;
};

// The factories of types 108, 109 and 161.
void registerMetaSquidFactories();

// A meta squid's scale (16.16; 0 means 1.0) and hidden bit as the
// projection and the island animator store them.
float metaSquidScale(const Squid* s);
bool metaSquidHidden(const Squid* s);

// Projects the meta point through the meta camera; writes the squid's scale
// and hidden bit; *out is set when labels are to be hidden.
BoardCoord projectMetaSquid(MainSquid* s, float x, float y, float height, int* out, int divide);

void updateMetaDisplay();
void refreshMetaPlayer(int pId, int flags);
void placeChalBattleSquid(int bId);
void layoutZoneRings();
// Traces the screen rectangle of every room and player island.
void traceMetaPlaces();
void explodeSlot(int bId, int seat);
void removeChalPlayerSquid(int pId);
void removeChalBattleSquid(int bId);
void removeChalAreaSquid(int areaIndex);
void removeAllMetaSquids();
int myMetaPlayerSquid();
int chalPlayerSquid(int pId);
int chalBattleSquid(int bId);
int chalAreaSquid(int areaIndex);
// The area's place on the rings (after a layout).
bool chalAreaPosition(int areaIndex, float* x, float* y);
Gump* sendFortChangedToGumps();
// The free seat a left click at a screen point on a room's island asks
// for: a 3 by 3 grid over the island's frame; -1 for the middle, a taken
// seat or a room whose players' versions are not this program's.
int roomSeatAt(int bId, int screenX, int screenY);
void showChalPlayerMenu(int pId, int screenX, int screenY);
// The label gump of a lobby player, or null.
Gump* chalPlayerLabel(int pId);
// A lobby player's fort picture, or null.
const Image* chalPlayerPicture(int pId);
// The size in pixels of a lobby player's fort picture (0 while none).
void chalPlayerPictureSize(int pId, int* width, int* height);

// The lobby's steps that the display follows.
void metaPlayerArrived(int pId, bool animate, bool mine);
void metaPlayerLeaving(int pId, bool flyAway);
void metaPlayerMoved(int pId);
void metaBattleArrived(int bId, bool animate);
void metaBattleLeaving(int bId);

// The meta map area: the pointer is over the play area in meta-map mode.
int inMetaMapArea(int x, int y);
