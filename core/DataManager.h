// Files made of named sections.  The kind of file fixes the names and their
// order, so the file stores none: a header, then for every name in order a
// 16-bit mark (the section's length + 2) and the section's bytes.  In memory
// each section is a growable byte stream.
#pragma once
#include <cstdint>

#include "core/memstream.h"

constexpr int SECTION_NAME_LEN = 40;
constexpr int DEFAULT_SECTION_SIZE = 16384;
constexpr int SERIALIZE_BUFFER_SIZE = 32768;  // the first size of a save's image
constexpr int MAX_SECTION_LENGTH = 65535 - 2;  // what a 16-bit mark can describe

class DataSection : public MemStream {
public:
    // A zero-filled buffer of `size` bytes (at least 1); a null name is empty.
    DataSection(const char* name, int size);

    char name[SECTION_NAME_LEN];
    DataSection* next = nullptr;

    void setName(const char* text);
    // Gives the buffer exactly `end` bytes (none when `end` is 0).
    void trim();
};

class DataManager {
public:
    DataManager() = default;
    virtual ~DataManager();
    DataManager(const DataManager&) = delete;
    DataManager& operator=(const DataManager&) = delete;

    virtual const char* fileName();
    // A slash list ("/A/B/") whose order is the file layout.
    virtual const char* sectionNames();
    virtual void writeHeader(MarkStream& stream);
    virtual bool readHeader(MarkStream& stream);

    DataSection* root = nullptr;
    DataSection* current = nullptr;

    DataSection* findSection(const char* name);
    void appendSection(DataSection* s);
    void removeSection(DataSection* s);
    DataSection* createSection(const char* name);
    void createAllSections();
    DataSection* openForRead(const char* name, bool allowEmpty);
    DataSection* rewindForWrite(const char* name);
    DataSection* renameSection(const char* newName, const char* oldName);
    DataSection* copySection(DataManager& source, const char* name);
    DataSection* reserveSection(const char* name, int length);

    // False when a section was missing or longer than a mark can describe
    // (it is then stored empty and traced).
    bool serialize(MemStream& out);
    // Reads the sections of a whole file image positioned after its header.
    // An image whose marks do not fit it is refused with a trace line before
    // anything changes: the result is then false.
    bool parse(MarkStream& src);
    // True when the whole image is on disk; false (the old file kept) when
    // it could not be made or written, and with "readOnlyForts".
    bool save();
    bool writeFile(const uint8_t* bytes, int length);
    bool load();
    void report(const char* text);

    // The n-th section name (from 0); an empty text past the last.
    const char* sectionName(int n);
    // Checks that the blocks of an image (positioned after its header) lie
    // inside it; traces the fault and answers false when one does not.
    bool checkImage(const MarkStream& src);
};
