// The placement test: may a piece of a type stand at a board position with
// a canon and rotation for a player?  The answer combines the picture's fit
// on the board, the surfaces under each canon cell, the squids already
// there, the island the piece lands on and the player's network.
//
// The test itself is VeltType::canPlaceAt (with findPlaceInFootprint and
// canCoexistWith); this header holds its outputs and the world services it
// asks.
#pragma once
#include <cstdint>

#include "core/BoardCoord.h"

constexpr int PREVIEW_SIZE = 12;
constexpr int ISLAND_GRID_SIZE = 12;

// Cells around the piece where it cannot stand (1), rows of 12 bytes; cell
// (i, j) is board cell placementPreviewOrigin + (i, j).  Only filled when
// the local player places.
extern uint8_t placementPreview[PREVIEW_SIZE][PREVIEW_SIZE];
extern int placementPreviewOriginX, placementPreviewOriginY;
// Set by every test: the centre cell is held by a foreign piece.
extern int placementBlockedByOwner;

// Geyser, dais, emplacement, factory and vortex.
constexpr uint32_t buildingGenusMask = 0x10444200;

// What the test asks the game world and the screens.  Null means the
// stated default.
struct PlacementServices {
    // Pixel bounds of the piece's picture for a canon and rotation; false
    // (or null) when there is no picture: no margin.
    bool (*pieceShapeBounds)(int typeNum, int canonIndex, int rotation, int* left, int* top, int* right,
                             int* bottom) = nullptr;
    // The island id of a surface squid's cell; null: the world's islandIdAtCell.
    int (*islandIdOf)(int sid) = nullptr;
    // Whether a surface squid is connected to the player's network; null:
    // when the player owns it.
    bool (*connectedToPlayer)(int sid, int playerId) = nullptr;
    // The developer switch that lets any piece stand anywhere; null: off.
    int (*hackmover)() = nullptr;
};
extern PlacementServices placementServices;
