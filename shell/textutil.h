// Small text services: the tokenizer, name lists and tables, the player-name
// sanitiser and rounding.
#pragma once
#include <cstddef>

// One token of a command or configuration line.
struct Token {
    enum { MAX_LENGTH = 78 };
    char text[MAX_LENGTH + 1] = {};

    // Reads the next token at `cursor` and moves the cursor past it and the
    // run of delimiters after it.  Blanks and tabs before the token are
    // skipped, double quotes group delimiters into the token and are dropped,
    // trailing blanks are removed; at most 78 characters of the text are
    // taken.  Delimiters null means " \t\n,".  Answers the token's length.
    int read(const char*& cursor, const char* delimiters = nullptr);
    int read(char*& cursor, const char* delimiters = nullptr);
    operator const char*() const { return text; }
};

// A token and its integer value.
struct IntToken : Token {
    int value = 0;
    int read(const char*& cursor);
    int read(char*& cursor);
};

// Snart lists: names between slashes, such as "/I/II/III/".
constexpr char SNART_SEPARATOR = '/';
// The n-th name (from 0); past the last name an empty text.
const char* snartGet(const char* list, int n);
// The index of the first name equal to `name` ignoring case, or -1.
int snartFind(const char* list, const char* name);

// The index in a null-terminated table of the first entry equal to `name`
// ignoring case, or -1.
int nameIndex(const char* const* table, const char* name);

extern const char* const elementNames[];     // by element number
extern const char* const unitGroupNames[];   // by unit group
extern const char* const loginResultNames[]; // by login result code

const char* elementName(int element);        // translated
int groupIndexByName(const char* name);      // -1 when unknown
const char* romanNumeral(int n);             // 0 gives "I"
const char* loginResultText(int code);       // translated

// Removes from the name (in place) every character that could confuse a
// reader or the mark-up; an empty result becomes "Cheat" and the player
// number's low byte.  `size` is the room of the name's buffer.
void sanitizePlayerName(int playerNumber, char* name, size_t size);

int roundToInt(float x);     // (x + 0.5) truncated toward zero
double roundFloat(float x);  // floor(x + 0.5)
