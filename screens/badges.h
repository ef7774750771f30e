// The badge table: one kind of badge per piece type, and the local player's
// count of each (0..255), kept in the player file's "Badges" section.
#pragma once

constexpr int MAX_BADGES = 28;

// The index of the badge that stands for the type, -1 when none.
int findBadge(int type);
// The type of the badge at an index (0 for the last, empty record and for an
// index outside the table).
int badgeType(int index);
// The frame that pictures the badge: its type's icon frame, or the type's
// help frame when it has no icon frame; -1 outside the table.
int badgeIconFrame(int index);

// The count of the type's badge, 0 when the type has no badge.
int badgeCount(int type);
// Sets the count of the type's badge; a type without a badge and a count
// outside 0..255 change nothing.
void setBadgeCount(int type, int count);
// Zeroes every count (start-up).
void resetBadgeCounts();
