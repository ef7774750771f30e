#include "world/connection.h"

#include "core/Squid.h"
#include "shell/trace.h"
#include "world/ChunkMap.h"

namespace {

constexpr uint32_t BRIDGE_OR_BOMB = gBRIDGE | gBOMB;  // 0x104
// Island, vortex, factory, emplacement and island-three-by-three.
constexpr uint32_t REACHED_BY_BRIDGES = gISLAND | gVORTEX | gFACTORY | gEMPLACEMENT | gISLAND_THREE_BY_THREE;

// The connector letter of a frame for a direction; 'P' for a frame the type
// does not have.
int connectorLetter(const VeltType& t, int frame, int direction)
{
    if (!t.frames || frame < 0 || frame >= t.numFrames)
        return 'P';
    const FrameDescriptor& f = t.frames[frame];
    return (direction & 1) ? f.orientation : f.sequence;
}

}  // namespace

bool connectorsMatch(int typeA, int frameA, int typeB, int frameB, int direction)
{
    if (direction < 0 || direction >= NUM_DIRECTIONS)
        return false;
    const VeltType& a = typeOf(typeA);
    const VeltType& b = typeOf(typeB);
    int letterA = connectorLetter(a, frameA, direction);
    int letterB = connectorLetter(b, frameB, direction);
    // Guns never connect by themselves.
    if (a.genus & gEMPLACEMENT)
        letterA = 'P';
    if (b.genus & gEMPLACEMENT)
        letterB = 'P';
    // A bridge or a bomb always reaches into the ground pieces beside it.
    if ((a.genus & BRIDGE_OR_BOMB) && (b.genus & REACHED_BY_BRIDGES))
        letterB = 'A';
    else if ((b.genus & BRIDGE_OR_BOMB) && (a.genus & REACHED_BY_BRIDGES))
        letterA = 'A';
    return (connectivityMask(letterA) & sideBitOfDirection[direction]) &&
           (connectivityMask(letterB) & sideBitOfDirection[oppositeDirection[direction]]);
}

bool canConnect(int sidA, int sidB, int direction)
{
    if (sidA == 0 || sidB == 0)
        return false;
    if (sidA == sidB)
        return true;
    if (!isValidSid(sidA))
        return false;
    if (!isValidSid(sidB)) {
        assertFailed("sidB", __FILE__, __LINE__);
        return false;
    }
    const Squid* a = squidAt(sidA);
    const Squid* b = squidAt(sidB);
    return connectorsMatch(a->getType(), a->frame, b->getType(), b->frame, direction);
}
