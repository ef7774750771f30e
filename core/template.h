// The player file: one fort per file, held open in one of nine slots (one
// per player id).  A header of two bytes (the version 70, then 254 for a
// sealed file or 0) and the sections of `TemplateFile::sectionNames`.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/DataManager.h"
#include "world/worldServices.h"

constexpr int TEMPLATE_VERSION = 70;
constexpr int TEMPLATE_SLOTS = 9;
constexpr int TERRITORY_COUNT = 20;
constexpr int TERR_SIZE = 6;
constexpr int TEMPLATE_STATE_SIZE = 28;
constexpr int TYPE_CONVERSION_SIZE = 255;
constexpr int FIRST_UNCONVERTED_TYPE = 246;

// The State record: flags and the fields of the battle the fort is in.
enum { TSF_NEW = 1, TSF_IN_BATTLE = 2, TSF_DEPARTED = 4 };
enum {
    TS_FLAGS = 0,
    TS_BATTLE_ADDRESS = 4,   // u32
    TS_BATTLE_PORT = 8,      // u16, host order
    TS_BATTLE_TIME = 12,     // i32 seconds
    TS_BATTLE_TERR_ID = 16,  // u8
    TS_MISSION_FORT = 17,    // u8
    TS_BATTLE_COUNT = 22,    // i16
};

// Object trees deeper than this are refused on reading (a container inside
// a container inside ...; the game's own trees are two or three deep).
constexpr int MAX_OBJECT_TREE_DEPTH = 16;

static_assert(sizeof(Terr) == TERR_SIZE, "a territory record is 6 bytes");

class TemplateFile : public DataManager {
public:
    explicit TemplateFile(const char* name);

    char _fileName[256] = {};
    int version = 0;
    int sealed = -1;

    const char* fileName() override { return _fileName; }
    const char* sectionNames() override;
    void writeHeader(MarkStream& stream) override;
    bool readHeader(MarkStream& stream) override;
    void removeFile();
};

class Template {
public:
    TemplateFile* tm = nullptr;
    int isDuplicate = 0;
    int readOnly = 0;
    int reserved = 0;
    int noSave = 0;

    void create(const char* name, int noSaveFlag);
    void open(const char* name);
    bool isOpen() const { return tm != nullptr; }
    bool isEditable();
    void alias(TemplateFile* aliasTo);
    void rename(const char* name);
    void close();
    void clear();
    void save();
    bool isMine() const;
    bool isCalled(const char* name);
    int getPlayerId() const;
    uint8_t* state();
    void serialize(MemStream& out);

    void writeSubscriber(int subId, const char* name);
    // `name` holds `capacity` bytes.  False when the section is damaged.
    bool readSubscriber(int* subId, char* name, int capacity);
    bool readSubscriberName(char* name, int capacity);
    void writeMission();
    void readMission();
    void writeTerritory(const Terr* terrList);
    bool readTerritory(Terr* terrList);
    void refreshTerritory();
    void writeTypeNames();
    void readTypeNames();
    void writeBadges();
    void readBadges();
    void writeCoreData();
    void readCoreData(int merge);
    void writeTechnology();
    void readTechnology();
    void writeMoney();
    void readMoney();
    void writeDeck();
    void readDeck();

    // The fort pieces of the territories and, in fort mode, the chaff.
    void writeTerrSections();
    void readTerrSections(int iStart, int iEnd);

    void saveFort();
    void saveBattle();
    void writeStrippedImage(MemStream& out);
    // False (and the slot unchanged) for an image that is not a valid file.
    bool loadImage(const uint8_t* bytes, int size);
};

// Finished missions: after the running mission, the Mission section keeps
// the missions that were played to their end in this fort, each with its
// result: a u8 count, then for each a 16-bit length and the name's bytes and
// a u8 result. When no mission runs and the list is not empty, an empty
// running-mission name (16-bit 0) comes first, so the guide's reader finds
// nothing to resume. A section that ends after the running mission (every
// file written before) holds no finished missions. A mission once won stays
// won.
enum { MISSION_RESULT_WON = 1, MISSION_RESULT_LOST = 2 };
constexpr int MAX_FINISHED_MISSIONS = 255;
constexpr int MISSION_NAME_LEN = 80;  // with the terminator, as a mission keeps it
struct FinishedMission {
    std::string name;
    int result = 0;
};
// The finished missions of a Mission section's bytes. A damaged list is
// traced ("ERROR in readFinishedMissions") and gives the entries before the
// damage.
std::vector<FinishedMission> readFinishedMissions(const MemStream& section, const char* fileName);
// The list with a mission's result in it (a win is kept over a later loss).
void addFinishedMission(std::vector<FinishedMission>& list, const char* name, bool won);
// The result recorded for a mission (letter case ignored), 0 when none.
int finishedMissionResult(const std::vector<FinishedMission>& list, const char* name);
// Records a result in the player file on disk (the file is read, its
// Mission section updated and the file written whole) and in the open slot
// that holds the same file, which keeps it through its own later saves.
// False, with a trace line, when the file is missing or damaged (it is left
// as it is).
bool recordFinishedMission(const char* fileName, const char* missionName, bool won);

extern Template templates[TEMPLATE_SLOTS];
extern uint8_t* typeConversion;
// duringLoad (net/state.h) is raised while a section of a player file is read.

void saveTemplate(Template* slot);
void closeAllTemplates();
void clearAllTemplates();
void saveMyTemplate();
void saveMyTemplateIfOpen();

int32_t nameChecksum(const char* text);
int mapStoredType(int n);
void freeTypeConversion();
void writeObjectTree(int containerSid, MemStream& stream);
// 1 when the whole tree was read; 0 for an empty stream, a stored type that
// no longer exists (or never did), a tree nested deeper than
// MAX_OBJECT_TREE_DEPTH or bytes that end inside the tree.
int readObjectTree(int containerSid, MemStream& stream, uint32_t popFlags);
// The number of the type of a stored type byte, or 0 when there is no such
// type now (conversion first, then the range of the type table).
int storedTypeOrZero(int storedType);

// What the player file needs of modules that are not written yet (the
// mission guide, the island list, the residence placement of the terrain
// builder, the subscriber identity of the online code and the chat icon);
// null means there is nothing to do (or, for the queries, nothing known).
struct TemplateServices {
    // the islands of the territories (127: none)
    int (*territoryIsland)(int n) = nullptr;
    int (*findTerritory)(int playerId, int n) = nullptr;
    // null: no island is a territory, so territory sections hold no pieces
    bool (*isTerritoryOf)(int island, int playerId, int terrNum) = nullptr;
    void (*islandPosition)(int island, Terr& out) = nullptr;
    void (*terrSetDefault)(int k, Terr& out) = nullptr;
    // makes sure the player owns a residence after a fort was read
    void (*ensureResidence)(int playerId) = nullptr;
    // identity and display
    void (*saveRegisteredSubId)() = nullptr;
};
extern TemplateServices templateServices;
