// The player-information page of the meta screen and of a battle, and the
// reliability figure it and the player menus show.
#pragma once
#include <string>

// A lobby player's games completed in percent of games played: 100 outside
// meta-map mode, for a player not in the lobby, or before its first game.
int reliabilityOf(int pId);
// Fills the configuration "p" with what is known of the player with that
// subscriber id and tells the page "MetaPlayer", "Player" or
// "PlayerSubIdNotFound".
void showMetaPlayerInfo(int subId);
// A text as one quoted configuration value: quotes, line ends, references
// and the escape character lose their meaning.
std::string quotedConfigValue(const char* text);
