// Finders: which squids stand in a place.  A SquidFinder walks the squid
// hash and yields every squid whose footprint meets a board rectangle and
// that its filter accepts; a NeighborFinder yields the squids around a
// footprint that could connect to it.  Neither allocates: the state is the
// caller's object.
//
//   SquidFinder f;
//   for (f.init(x0, y0, x1, y1); f.sid; f.next()) ...
#pragma once
#include <cstdint>

#include "core/BoardCoord.h"

class SquidFinder {
public:
    virtual ~SquidFinder() = default;
    // Whether a squid is wanted: its answer (non-zero) ends init or next.
    virtual int filter(int candidateSid) { return 1; }
    // The next squid: the filter's answer, 0 at the end (sid 0).
    virtual int next();

    // Starts a search over the inclusive cell box; -1 for x1 or y1 means the
    // board's edge.  Answers as next does for the first squid.
    int init(int x0, int y0, int x1, int y1);

    // The search box, whole cells.
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // The cell box of the current level and the cursor in it.
    int colFrom = 0, rowFrom = 0, colTo = 0, rowTo = 0;
    int level = 0;
    int col = 0, row = 0;
    int nextSid = 0;
    int sid = 0;  // the current squid, 0 at the end
    // Set: the walk starts at level 1 (level 0 holds only island and bridge
    // pieces).  withHeight: the footprint's depth includes the type's height.
    int skipLevel0 = 0;
    int withHeight = 0;
    // The last level walked (3 = all).
    int lastLevel = 3;

protected:
    void setLevelBox(int level);
    // Walks on from the pending chain; shared by init and next.
    int walk();
};

// NeighborFinder flags.
enum : int {
    NF_NO_CONNECTOR_TEST = 1,
    NF_NOT_ONLY_SURFACES = 2,
    NF_REJECT_ABSTRACT = 4,
    NF_RING = 8,
};

constexpr int NEIGHBOR_LIST_SIZE = 64;

class NeighborFinder : public SquidFinder {
public:
    // Around an existing squid.
    NeighborFinder(int sid, int flags);
    // Around a piece of a type that would stand at (x, y).
    NeighborFinder(float x, float y, int typeNum, int frame, int flags);

    int filter(int candidateSid) override;
    int next() override;

    int flags = 0;
    int refType = 0;
    int refFrame = 0;
    BoardCoord refTopLeft = {INVALID_COORD_VALUE, INVALID_COORD_VALUE};
    BoardRect refRect = {INVALID_COORD_VALUE, INVALID_COORD_VALUE, INVALID_COORD_VALUE, INVALID_COORD_VALUE};
    // Ring cursor and bounds.
    int ringX = 0, ringY = 0;
    int ringX0 = 0, ringY0 = 0, ringX1 = 0, ringY1 = 0;
    uint16_t returned[NEIGHBOR_LIST_SIZE] = {};
    int returnedCount = 0;

private:
    void start();
    int ringNext();
    bool wasReturned(int candidateSid) const;
    bool ended = false;
};

// ------------------------------------------------------------ helpers

// The first squid of the type at the cell of (x, y); 0 when none.
int findTypeAt(float x, float y, int typeNum);
// The first squid at the cell whose genus shares a bit with the mask.
int findGenusAt(float x, float y, uint32_t genusMask);
// The first match in the box of the radius around (x, y) rounded up.
int findGenusNear(float x, float y, int radius, uint32_t genusMask);
int findTypeNear(float x, float y, int radius, int typeNum);
// The n-th (from 0) content of the type inside the squid; with destroyIt the
// content is destroyed instead (on a client only a client-sid content) and
// the answer is 0.
int findContent(int sid, int contentType, int n, int destroyIt);
// The n-th live form of the process type inside the squid; with killIt the
// form is destroyed instead (same rule) and the answer is 0.
int findProcess(int sid, int processType, int n, int killIt);
// Kills every process of the type (0 = all) attached to the squid.
void killProcesses(int sid, int processType);

// One cell of a canon placement: where, which type, which frame.
struct CanonCell {
    int x, y;
    int typeNum;
    int frame;
};
// The canon iterator of the game world: fills at most max cells of the
// placement of a type at (x, y); answers the count.  Null: no cells.
extern int (*canonPlacementCells)(int typeNum, float x, float y, int canonIndex, int rotation, CanonCell* out,
                                  int max);
// Destroys the pieces this machine placed ahead of the game server's word,
// one per cell of the confirmed placement.
void removePredictedPieces(int typeNum, float x, float y, int canonIndex, int rotation, int owner);
// For a bridge: the number of neighbours a ring walk finds, the first
// capacity of them stored in list.  0 for any other squid.
int collectBridgeNeighbors(int sid, int* list, int capacity);
