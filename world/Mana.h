// Mana: the element letters of Vorm Power users, the mana sources of the
// board (batteries, vortices and the other pieces that give mana around
// them), the letters gathered at a place and the test whether they cover a
// piece's needs, and the display of the ring of mana icons.
#pragma once
#include <cstddef>
#include <cstdint>

enum Element { ELEMENT_WIND = 0, ELEMENT_RAIN = 1, ELEMENT_THUNDER = 2, ELEMENT_SUN = 3, ELEMENT_NONE = 4 };

// "wrtsWRTS.?>": lower case an element's mana, upper case the same taken,
// '.' a used slot.
extern const char manaAlphabet[12];
// The element of each character as the type files write it.
extern uint8_t elementOfLetter[256];
// The index of each letter in the alphabet (0..10).
extern uint8_t manaLetterIndex[256];
// The icon frame of each letter: the index of its upper-case form.
extern uint8_t manaIconFrame[256];

void initManaTables();
// The start-up name of the same.
void initManaLetters();

constexpr int MAX_MANA_SOURCES = 256;
constexpr int MAX_GATHERED_SOURCES = 30;
constexpr int MANA_STRING_SIZE = 256;
constexpr int MAX_MANA_LETTERS = 254;

// Raised whenever the sources or a factory's production change; the
// production and build windows redraw while it is non-zero and reset it.
extern int manaChanged;
// The square of the generator range added to every battery's and vortex's
// reach (22 cells until battle options arrive).
extern float generatorRangeSq;

void addManaSource(int sid);
void removeManaSource(int sid);
void clearManaSources();
int manaSourceCount();
int manaSourceAt(int i);

// A mana source's reach: the place's centre lies within the generator range
// of the source's point, the place's own radius added square to square.
bool inGeneratorRange(float sourceX, float sourceY, float cx, float cy, float rSquared);

class ManaString {
public:
    ManaString() { s[0] = 0; }
    void fill(char letter, int count);
    void copy(const char* text);
    void toUpper(int count);
    // The mana available to a piece of `type` placed at (x, y) for the
    // player; element -1 lists every element, another puts its letters
    // first and counts the rest as sun.  Answers the number of letters.
    int gather(float x, float y, int type, int playerId, int element);
    // Whether these letters cover `required`; this string becomes the
    // requirement with each covered letter in upper case.
    bool satisfies(const char* required, ManaString* remainingOut, int element);
    // Non-zero when the mana at (x, y) covers the type's needs.
    int coversType(float x, float y, int type, int playerId);
    // The letters as inline icons, the first highlightCount highlighted.
    const char* format(int highlightCount) const;

    const char* text() const { return s; }
    int length() const;

    char s[MANA_STRING_SIZE];
};

// The gathered sources of the last gather.
int gatheredSourceCount();
bool nextGatheredSource(int* sid);
void orderGatheredSources(const char* mana, float px, float py);

// The ring of mana icons around a selected piece: its radius grows by 15
// a second towards 22 and, once the end time has passed, shrinks by 30 a
// second; at 0.1 or below it is gone.
struct ManaRing {
    double lastTime = 0;
    double endTime = 0;  // 0 none
    float radius = 0;
    bool started = false;
    // Steps to `now`; false once the ring has vanished.
    bool step(double now);
    // The angle of particle i of 8 at time now.
    static float particleAngle(double now, int i);
};

// Whether a type shows the range markers when selected.
bool showsRangeDisplay(int type);

class Deck;
// The production entries (content flag 0x10) of a factory, each type once:
// with a mode the items of the menu being built (mode 2: the "Current
// Production" submenu), with a deck the types added to it.  Answers the
// factory's free production slots (slots less the distinct types).
int productionList(int factorySid, int mode, Deck* deckOut, int slots = 0);
// A factory-production squid's entries into a player's deck.
void addProductionToDeck(int sid, Deck* deck);
