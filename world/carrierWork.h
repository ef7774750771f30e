// The carriers' work loop: a unit sent to a geyser takes a nugget, carries
// it to the nearest drop-off of its owner and walks back, again and again.
// The same end-of-path handler picks up what the unit was sent to, brings a
// captured priest to an allied dais and makes units step aside so that two
// never rest in one cell.  Runs on the game server; elsewhere a path simply
// ends.
#pragma once
#include <cstdint>

class Carrier;

// Above any travel time the searches accept (seconds).
constexpr double NO_TRAVEL_TIME = 10000.0;
// The most candidates a nearest-target search looks at.
constexpr int MAX_TRAVEL_CANDIDATES = 20;
// Steps aside in a row before a unit stays where it is.
constexpr int MAX_STEPS_ASIDE = 3;

// Directions of stepAside besides 0..7.
enum { STEP_RANDOM = -1, STEP_SEARCH = -2 };

// A live, non-abstract vortex or outpost.
bool isDropOff(int sid);
// The first drop-off in the cells of the square of the radius around the
// point (radius 0: the point's own cell); 0 when none.
int findDropOffAt(float x, float y, float radius);
bool canUseDropOff(int unitSid, int sid);
bool canMineGeyser(int unitSid, int sid);
// The candidate reached first from the squid from by the unit (by straight
// distance where no path is searched); 0 when none is under the limit.
int nearestByTravelTime(const int* list, int count, int fromSid, int unitSid);
int nearestDropOff(int unitSid);
// The geyser nearest to the drop-off the nugget will go to.
int nearestGeyser(int unitSid);
// New paths toward a geyser or a drop-off (none for a computer player's
// unit); answer whether one started.
bool goToGeyser(int unitSid, int geyserSid);
bool goToDropOff(int unitSid, int dropOffSid);
void returnToDropOff(int unitSid);
// direction: 0..7, STEP_RANDOM or STEP_SEARCH.  Answers pathKILL or
// pathALREADY_DEAD.
int stepAside(int unitSid, float step, int direction);
// The end of a carrier's path.
int carrierWalkStep(Carrier* unit, int geyserTarget, int dropTarget);
// Whether the owner of the unit is a computer player.
bool unitOfComputerPlayer(int unitSid);
