// Scanner and parser of the type-definition language.
//
// The type files are read one after another as one token stream; each
// definition is handed to the interpreter as three parse-node trees (type
// flags, attributes, frames). Constructor clauses, shape references and
// canons are parsed and dropped.
#pragma once
#include <functional>
#include <string>

enum BudType {
    BT_LIST = 0,
    BT_IDENTIFIER = 1,
    BT_NUMBER = 2,
    BT_FRAME = 3,
    BT_ORIENT_VARIANT = 4,
    BT_SHAPE_REF = 5,
    BT_SHAPE_REF2 = 6,
    BT_CANON = 7,
    BT_EMPTY_CELL = 8,
    BT_ATTRIBUTE_VALUE = 9,
    BT_STRING_CONSTANT = 10,
    BT_PROBABILITY = 11,
};

enum BudListType {
    UT_NONE = 0,
    UT_TYPEFLAG_LIST = 1,
    UT_FRAME_LIST = 2,
    UT_FRAME_FLAG_LIST = 3,
    UT_CANON_LIST = 4,
    UT_ROW_LIST = 5,
    UT_CELL_LIST = 6,
    UT_ATTRIBUTE_VALUE_LIST = 7,
};

// One parse node. A list cell holds its item in p1 and the rest of the list
// in p2 (another cell of the same utype, or the last item itself); a list
// of one item is that item.
struct bud {
    int btype = 0;
    int utype = 0;
    bud* p1 = nullptr;
    bud* p2 = nullptr;
    char* string = nullptr;   // identifier and string constant text
    float number = 0;         // number value
    int value = 0;            // probability: value truncated; p2-kind in value2
    int value2 = 0;
};

enum { BUD_POOL_SIZE = 10000 };

// One definition as the parser hands it over.
struct TypeDefinitionNodes {
    int fileIndex;        // the file its typename was read from
    bud* typeFlags;       // null, one identifier or a UT_TYPEFLAG_LIST
    bud* attributes;      // null, one BT_ATTRIBUTE_VALUE or a UT_ATTRIBUTE_VALUE_LIST
    bud* frames;          // one BT_FRAME or a UT_FRAME_LIST
};

// Where the scanner gets its files: load(k, text) fills the text of file k
// and answers false when it is missing; name(k) is its name for messages.
struct TypeFileSource {
    int count = 0;
    std::function<bool(int, std::string&)> load;
    std::function<std::string(int)> name;
};

// Parses every file of the source and calls onDefinition after each
// definition; the nodes live until onDefinition returns. Answers false when
// an error of the language stopped the load (it has been reported).
bool parseTypeFiles(const TypeFileSource& source,
                    const std::function<void(const TypeDefinitionNodes&)>& onDefinition);

// Parses one text as the only file (tests).
bool parseTypeText(const std::string& text, const std::string& fileName,
                   const std::function<void(const TypeDefinitionNodes&)>& onDefinition);

// Calls f for every item of a list (or for the single item).
void forEachListItem(bud* list, int utype, const std::function<void(bud*)>& f);
