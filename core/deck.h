// The piece deck: the piece types a player can currently produce, each with
// a weight, a power count and usage counters.  The same record serves as a
// weighted picker: fill a temporary deck, open it, draw, close it.
//
// Also here: the list of every producer sid on the board, the full-deck
// switch and the local player's rank-up step.
#pragma once
#include <cstdint>

#include "shell/GrowList.h"

// One entry: 5 bytes, packed.
struct DeckEntry {
    uint8_t type;
    uint8_t chance;
    int8_t power;        // producers supplying the type; -1 = marked for removal
    uint8_t numRemaining;  // 255 = unlimited
    uint8_t timesDrawn;
};
static_assert(sizeof(DeckEntry) == 5, "a deck entry is 5 bytes");

enum { DECK_OPEN = 1 };

class Deck {
public:
    static constexpr int MAX_ENTRIES = 66;

    DeckEntry entry[MAX_ENTRIES];
    int32_t totalEntries;
    int32_t totalChance;
    int32_t draws;
    int32_t seed;
    int32_t flags;

    Deck();
    void clearCounts();
    void markAllRemoved();
    void open(int seed);
    void close();
    bool isOpen() const { return (flags & DECK_OPEN) != 0; }

    void addEntry(int type, int chance);
    void addEntryFull(int type, int chance, int power, int numRemaining);
    void raise(int type, bool increment);
    void compact();

    bool contains(int type) const;
    bool isAvailable(int type) const;
    DeckEntry* findEntry(int type);
    const DeckEntry* findEntry(int type) const;
    int chanceOf(int type) const;
    int powerOf(int type) const;
    void setChance(int type, int chance);
    int sumChances() const;

    // Picks an entry by weight: outType 0 when nothing could be picked.  The
    // hint (when asked for) is 0 for the two-cell canon types, else -1.
    void draw(int* outType, int* outHint = nullptr);
};

// ------------------------------------------------------------ players' decks

Deck* getDeck(int playerId);
Deck* myDeck();
bool myDeckHas(int type);
// Every piece type that belongs in a full deck, with chances 0..4.
void fillDeck(Deck* deck);
// The command GetFullDeck.
void getFullDeck();
// Rebuilds the player's deck from the producers that player owns.
Deck* rebuildDeck(int playerId);
// Frees a deck made by getDeck.
void freeDeck(Deck* deck);

// While set (and no mission runs) decks are left as they are, and the
// player file's deck holds every type.
extern int fullDeck;
// Raised by every change of the producer list; the build menus watch it.
extern int deckChangeCount;

// ------------------------------------------------------------ producers

constexpr int PRODUCER_SID_CAPACITY = 500;
extern RegisteredGrowList producerSids;
void addProducerSid(int sid);
void removeProducerSid(int sid);
void clearProducerSids();

// Puts the deck's services into the player and squid service tables.
void installDeckServices();
// A game reset: the full-deck switch goes off and the producer list empties.
void deckGameReset();

// ------------------------------------------------------------ rank

void rankUp(bool quiet);
void recountDeck();


// A draw of 0..totalChance-1 from a generator seeded by the clock.
int clockDeckDraw(int totalChance);
// The draw's number 0..totalChance-1 (tests replace it).
extern int (*deckDrawRandom)(int totalChance);
