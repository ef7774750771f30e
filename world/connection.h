// Connector rules: whether a walking unit may step from one piece to the
// piece in the neighbouring cell.  Axis steps read the sequence letters of
// the two current frames, diagonal steps their orientation letters; each
// letter names the sides on which the frame is open.
#pragma once

// direction 0..7 (0 north, clockwise) from A to B.
bool canConnect(int sidA, int sidB, int direction);
bool connectorsMatch(int typeA, int frameA, int typeB, int frameB, int direction);
