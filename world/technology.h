// The technologies the local player has learned: each is a content of the
// piece type with list flag 4 in the player's own squid.  Learning one
// quietly, with the "NewTech" page, all of an element, the coolFort list, and
// the "View Learned Knowledge" display.
#pragma once

void learnTechnologyQuietly(int type);
void learnTechnology(int type);
// Destroys every learned (flag 4) and then every flag-8 content of the type.
void forgetTechnology(int type);
// Learns it, saves my player file and shows the page "NewTech".
void learnNewTechnology(int type);
void learnNewTechnologyById(int type);
// Every type with a group whose theme is the element (0..3).
void learnTechnologyOfTheme(int element);
// A learned type of the element that is no battery exists.
bool hasTechnologyOfTheme(int element);
// The ';'-separated type names of the configuration text "coolFort".
void learnCoolFortTechnology();

// One line of the knowledge display.
struct TechInfo {
    int type = 0;
    int manaLength = 0;
    int learned = 0;
    char mana[10] = {};
    char description[40] = {};
    int inDeck = 0;
};
// The lines of the knowledge display, sorted (not in the deck first, then by
// mana length, mana text and description); answers their count.
int collectTechInfo(TechInfo* out, int capacity);
// The order of the knowledge display, also the workshop menu's.
void sortTechInfo(TechInfo* lines, int n);
// The command ShowTechnology: a grid of small menus, one row per element.
void showLearnedKnowledge();
