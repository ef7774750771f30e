// The "Place New Islands" window: my fort's 14 by 14 chunk map as a picture
// beside the 21 island shapes; the player picks a shape up from the list,
// carries it over the map (it snaps to the chunk grid and is shaded where it
// does not fit) and drops it where it fits, which adds it to the fort.
#pragma once
#include <cstdint>

#include "display/Image.h"
#include "gumps/FrameGump.h"
#include "screens/imageGumps.h"
#include "world/ChunkMap.h"

class StyleTextGump;
class TextButtonGump;

constexpr int PNI_WIDTH = 432, PNI_HEIGHT = 412;
constexpr int PNI_CHUNKS = 14;
constexpr int PNI_SHAPES = IML_MAX_SLOTS;
constexpr int PNI_CHUNK_PIXELS = 16;

class PlaceNewIslandsGump : public CornerFrameGump {
public:
    PlaceNewIslandsGump();
    ~PlaceNewIslandsGump() override;
    void push(float x, float y, Gump* parent, int pushFlags) override;
    int handleEvent(uint32_t event, intptr_t x, intptr_t y) override;
    void mouseMove(uint32_t event, int x, int y) override;
    void idle() override;

    // Builds the fort picture and the island list again when due and a
    // player file is open.
    void rebuild();
    // The chunk cell the carried island's upper left corner lies over for a
    // pointer at a screen point.
    void cellUnder(int sx, int sy, int* cx, int* cy);
    // Whether the carried shape fits at a chunk cell of the fort.
    bool fitsAt(int cx, int cy);
    // The island on the pointer, or null.
    ImageGump* dragIsland();
    // The help page shown inside the window, or null.
    Gump* help();

    static int refCount;

    Image fortPicture;
    ChunkMap chunkMap{PNI_CHUNKS, PNI_CHUNKS};
    Terr entries[PNI_SHAPES];
    bool entryValid[PNI_SHAPES] = {};
    Image entryPictures[PNI_SHAPES];
    Terr work;
    int workEntry = -1;  // the list value (shape entry) being carried

    FrameGump* pictureFrame = nullptr;
    ImageGump* fortGump = nullptr;
    StyleTextGump* title = nullptr;
    ImageListGump* islandList = nullptr;
    int helpSerial = 0;
    TextButtonGump* dismiss = nullptr;
    int dragSerial = 0;
    int rebuildDue = 1;

private:
    void pickUp(int index);
    void cancelDrag();
    void endDrag();
    // 1 when the press was taken.
    int drop(int sx, int sy);
    void layout();
};

// BadgeSelect: opens the window as a floating window (or brings the open one
// to the front); the window.
PlaceNewIslandsGump* openPlaceNewIslands();
// The open window, or null.
PlaceNewIslandsGump* placeNewIslandsWindow();
