/*
 * Keeps player files, made of named sections, in template slots and moves their contents to and
 * from the running game. A slot owns its TemplateFile or borrows one through alias. The write
 * methods remake sections from game state, and saveFort and saveBattle chain them before saving;
 * the read methods check a section's length and apply its bytes. Stored type numbers pass through
 * the shared typeConversion table, which readTypeNames builds and the deck and technology readers
 * free when done. Object trees are recursive records whose layout depends on the type table, so
 * writer and reader must change together.
 */
#include "core/template.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "ai/guide.h"
#include "ai/guide.h"
#include "core/Player.h"
#include "core/VeltType.h"
#include "core/deck.h"
#include "core/forms.h"
#include "core/fortPieces.h"
#include "core/fortSpec.h"
#include "core/money.h"
#include "net/state.h"
#include "screens/UserInput.h"
#include "shell/BaseFile.h"
#include "shell/trace.h"
#include "net/Chat.h"

Template templates[TEMPLATE_SLOTS];
uint8_t* typeConversion = nullptr;
TemplateServices templateServices;

// Methods that repeat the test after the assertion also cover an assertFailed that returns.
#define TASSERT(e) ((e) ? (void)0 : assertFailed(#e, "template", __LINE__))

namespace {

// Raises duringLoad for the life of one reader.
struct LoadScope {
    // A counter rather than a flag, because readers nest: readTechnology and readDeck call
    // readTypeNames, whose end must not lower duringLoad for the outer reader.
    LoadScope() { ++duringLoad; }
    ~LoadScope() { --duringLoad; }
};

// A reader of a file section checks what it is about to read: a section
// shorter than its records is refused instead of being read past its end.
bool need(const MemStream& s, int bytes, const char* section)
{
    if (s.remaining() >= bytes)
        return true;
    trace(TRACE_ERROR, "ERROR: Section %s of the player file is damaged (too short)\n", section);
    return false;
}

// Opens a section for reading.  A missing section, or an empty one where
// the file must hold bytes, is refused with a trace line (a damaged file
// never reaches the assertion of openForRead).
DataSection* openSection(TemplateFile* tm, const char* name, bool allowEmpty)
{
    DataSection* s = tm->findSection(name);
    if (!s) {
        trace(TRACE_ERROR, "ERROR: Player file %s has no section %s\n", tm->_fileName, name);
        return nullptr;
    }
    if (!allowEmpty && s->isEmpty()) {
        trace(TRACE_ERROR, "ERROR: Section %s of player file %s is empty\n", name, tm->_fileName);
        return nullptr;
    }
    return tm->openForRead(name, allowEmpty);
}

int numTypes()
{
    // The result is one past the highest defined type, not the number of types: with 1, 2 and 7
    // defined it is 8. The limit of 255 keeps it within the single count byte of the TypeNames
    // section.
    int n = 0;
    for (int i = 0; i < NUM_TYPES && i < 255; ++i)
        if (getType(i))
            n = i + 1;
    return n;
}

}  // namespace

// ------------------------------------------------------------ the file

TemplateFile::TemplateFile(const char* name)
{
    // Making a file object resets the shared piece-record version, which is why
    // recordFinishedMission saves and restores it around its own object.
    pieceRecordVersion = 0;
    if (name)
        snprintf(_fileName, sizeof _fileName, "%s", name);
}

const char* TemplateFile::sectionNames()
{
    static char names[512];
    // Built on the first call and kept. n adds up the lengths so far, so each piece starts on the
    // terminator of the one before it, and the last slash leaves a double slash as the end of the
    // list.
    if (!names[0]) {
        size_t n = (size_t)snprintf(names, sizeof names, "%s",
                                    "/Subscriber/State/Mission/CoreData/Chaff/Badges/Territory/TypeNames/"
                                    "CompressedData/Technology/Money/Deck/Reserved2/Reserved3/Reserved4/");
        for (int i = 0; i < TERRITORY_COUNT; ++i)
            n += (size_t)snprintf(names + n, sizeof names - n, "Terr%02d/", i);
        snprintf(names + n, sizeof names - n, "/");
    }
    return names;
}

void TemplateFile::writeHeader(MarkStream& stream)
{
    TASSERT(numTypes() < 256);
    version = TEMPLATE_VERSION;
    stream.writeU8((uint8_t)version);
    // An undecided sealed value of -1 is settled as 0 here. On disk 254 means sealed, and
    // readHeader takes other values as not sealed.
    if (sealed == -1)
        sealed = 0;
    stream.writeU8(sealed == 1 ? 254 : 0);
}

bool TemplateFile::readHeader(MarkStream& stream)
{
    if (stream.isEmpty()) {
        trace(TRACE_ERROR, "ERROR: Player file %s is empty\n", _fileName);
        return false;
    }
    if (stream.remaining() < 2) {
        trace(TRACE_ERROR, "ERROR: Player file %s is damaged (no header)\n", _fileName);
        return false;
    }
    version = stream.readU8();
    sealed = stream.readU8() == 254 ? 1 : 0;
    if (version == TEMPLATE_VERSION)
        return true;
    // Left on disk: a file of another version is refused, never deleted.
    trace(TRACE_ERROR, "ERROR: Player file %s has version %d, not %d\n", _fileName, version, TEMPLATE_VERSION);
    return false;
}

void TemplateFile::removeFile() { ::removeFile(_fileName); }

// ------------------------------------------------------------ slots

void Template::create(const char* name, int noSaveFlag)
{
    TASSERT(!tm);
    if (tm)
        return;
    noSave = noSaveFlag;
    isDuplicate = 0;
    tm = new TemplateFile(name);
    // A file already stored under the name is removed first, so create is for new players and open
    // for existing ones.
    if (whereIsFile(name) != FILE_MISSING)
        tm->removeFile();
    tm->createAllSections();
}

void Template::open(const char* name)
{
    // An occupied slot keeps its file, and asking for a different name only asserts.
    if (tm) {
        TASSERT(isCalled(name));
        return;
    }
    isDuplicate = 0;
    tm = new TemplateFile(name);
    // A readOnly mark set before the call survives; the file check can add the mark but not take
    // it away.
    if (!readOnly)
        readOnly = isReadOnlyFile(name);
    noSave = 0;
    // A failed load shows only in tm being null again, so callers have to test tm after open.
    if (!tm->load()) {
        delete tm;
        tm = nullptr;
        return;
    }
    if (isMine())
        updateWindowTitle();
}

bool Template::isEditable()
{
    TASSERT(tm);
    return false;
}

void Template::alias(TemplateFile* aliasTo)
{
    TASSERT(!tm);
    TASSERT(aliasTo);
    if (tm || !aliasTo)
        return;
    TASSERT(aliasTo->_fileName[0] > ' ' && aliasTo->_fileName[0] < '~');
    // The file stays owned by whoever made it and must outlive this slot's use of it. isDuplicate
    // makes close leave it alone and rename refuse it.
    tm = aliasTo;
    isDuplicate = 1;
}

void Template::rename(const char* name)
{
    TASSERT(tm);
    TASSERT(!isDuplicate);
    if (!tm || isDuplicate)
        return;
    // Only the name in memory changes before the save, and nothing here removes the file under the
    // old name. With readOnly or noSave set, the new name is kept but nothing is written.
    snprintf(tm->_fileName, sizeof tm->_fileName, "%s", name ? name : "");
    save();
}

void Template::close()
{
    // A borrowed file is freed by its owner; deleting it here as well would free it twice.
    if (!isDuplicate)
        delete tm;
    clear();
}

void Template::clear()
{
    // Forgets the file object without freeing it, so an owned file has to go through close
    // instead.
    tm = nullptr;
    isDuplicate = readOnly = reserved = noSave = 0;
}

void Template::save()
{
    TASSERT(tm);
    if (!tm)
        return;
    TASSERT(tm->_fileName[0] != '.');
    // A read-only slot is left quietly, so the save chains can run on it: their sections change in
    // memory and the disk does not.
    if (readOnly)
        return;
    TASSERT(!inMission);
    if (!noSave)
        tm->save();
}

bool Template::isMine() const { return myTemplateSlot >= 0 && myTemplateSlot < TEMPLATE_SLOTS && this == &templates[myTemplateSlot]; }

bool Template::isCalled(const char* name)
{
    TASSERT(tm);
    return tm && name && strcasecmp(tm->_fileName, name) == 0;
}

int Template::getPlayerId() const
{
    // The player id is the slot's index in templates, so this holds only for elements of that
    // array, not for a Template made elsewhere.
    int n = (int)(this - templates);
    TASSERT(n >= FIRST_REAL_PLAYER && n < MAX_PLAYERS);
    return n;
}

uint8_t* Template::state()
{
    TASSERT(tm);
    if (!tm)
        return nullptr;
    LoadScope scope;
    DataSection* s = tm->findSection("State");
    // A missing or empty State section is replaced by a fresh record: TSF_NEW in the first byte
    // and zeros in the rest.
    if (!s || s->isEmpty()) {
        s = tm->createSection("State");
        uint8_t record[TEMPLATE_STATE_SIZE] = {TSF_NEW};
        s->write(record, sizeof record);
    }
    s = tm->reserveSection("State", TEMPLATE_STATE_SIZE);
    // The pointer leads into the section's own buffer, so finish using it before making another
    // section.
    return s ? s->buf : nullptr;
}

void Template::serialize(MemStream& out)
{
    TASSERT(tm);
    if (tm)
        tm->serialize(out);
}

void saveTemplate(Template* slot)
{
    if (slot)
        slot->save();
}

void closeAllTemplates()
{
    for (Template& t : templates)
        if (t.tm)
            t.close();
}

void clearAllTemplates()
{
    for (Template& t : templates)
        t.clear();
}

void saveMyTemplate()
{
    if (myTemplateSlot < 0 || myTemplateSlot >= TEMPLATE_SLOTS)
        return;
    Template& t = templates[myTemplateSlot];
    // Battle mode is tested first, and outside both modes nothing is saved.
    if (inBattleMode)
        t.saveBattle();
    else if (inFortMode)
        t.saveFort();
}

void saveMyTemplateIfOpen()
{
    if (myTemplateSlot >= 0 && myTemplateSlot < TEMPLATE_SLOTS && templates[myTemplateSlot].tm)
        saveMyTemplate();
}

// ------------------------------------------------------------ sections

void Template::writeSubscriber(int subId, const char* name)
{
    TASSERT(tm);
    if (!tm)
        return;
    if (templateServices.saveRegisteredSubId)
        templateServices.saveRegisteredSubId();
    DataSection* s = tm->createSection("Subscriber");
    s->writeI32(subId);
    s->writeString(name);
}

bool Template::readSubscriber(int* subId, char* name, int capacity)
{
    TASSERT(tm);
    if (!tm)
        return false;
    LoadScope scope;
    DataSection* s = openSection(tm, "Subscriber", false);
    // Six bytes are the shortest record: four for the id and two for the length of an empty name.
    // A name that runs past the section is caught by the overrun flag after readString.
    if (!s || !need(*s, 6, "Subscriber"))
        return false;
    int id = s->readI32();
    s->readString(name, capacity);
    if (s->overrun)
        return false;
    // Stored only after the whole record has been read. The name buffer may already have been
    // written when the method returns false.
    if (subId)
        *subId = id;
    if (templateServices.saveRegisteredSubId)
        templateServices.saveRegisteredSubId();
    return true;
}

bool Template::readSubscriberName(char* name, int capacity)
{
    TASSERT(tm);
    if (!tm)
        return false;
    LoadScope scope;
    DataSection* s = openSection(tm, "Subscriber", false);
    if (!s || !need(*s, 6, "Subscriber"))
        return false;
    s->skip(4);
    s->readString(name, capacity);
    return !s->overrun;
}

// ------------------------------------------------------------ finished missions

namespace {

uint16_t peekU16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }

// The bytes of the running mission at the start of a Mission section: its
// name and, after a name, its phase and flags; -1 when they do not fit.
int runningMissionLength(const uint8_t* bytes, int length)
{
    if (length <= 0)
        return 0;
    if (length < 2)
        return -1;
    // Two length bytes, the name, then eight more bytes if there is a name: a name of 5 characters
    // gives 2 + 5 + 8 = 15, no name gives 2. What follows is the finished-mission list.
    int n = 2 + peekU16(bytes);
    if (n > 2)
        n += 8;
    return n <= length ? n : -1;
}

// The finished-mission list after the running mission; false at the first
// entry that does not fit or names no mission (the entries before it are
// kept).
bool parseFinishedMissions(const uint8_t* bytes, int length, std::vector<FinishedMission>& out)
{
    // No bytes left is a valid empty list, as writeFinishedMissions writes nothing for one.
    if (length <= 0)
        return true;
    // A count byte, then per entry a two-byte name length, the name and a result byte. An entry
    // with a 4-letter name takes 2 + 4 + 1 = 7 bytes.
    int count = bytes[0], at = 1;
    for (int i = 0; i < count; ++i) {
        if (length - at < 2)
            return false;
        int n = peekU16(bytes + at);
        at += 2;
        if (n < 1 || n >= MISSION_NAME_LEN || length - at < n + 1)
            return false;
        std::string name((const char*)bytes + at, (size_t)n);
        int result = bytes[at + n];
        at += n + 1;
        // A zero byte inside the name would cut it short when it is passed on as a C string.
        if (name.find('\0') != std::string::npos || (result != MISSION_RESULT_WON && result != MISSION_RESULT_LOST))
            return false;
        // Going through addFinishedMission merges repeated names and keeps the list within its
        // limit.
        addFinishedMission(out, name.c_str(), result == MISSION_RESULT_WON);
    }
    // Bytes left over after the last entry count as damage too, although the entries read are kept
    // in out.
    return at == length;
}

void traceDamagedMissionList(const char* fileName)
{
    trace(TRACE_ERROR, "ERROR in readFinishedMissions: the finished missions of %s are damaged\n",
          fileName ? fileName : "");
}

void writeFinishedMissions(MemStream& s, const std::vector<FinishedMission>& list)
{
    if (list.empty())
        return;
    // The reader finds the list by skipping the running mission, so an empty section first gets a
    // zero name length. Without it the count byte would be taken for part of that length.
    if (s.end == 0)
        s.writeU16(0);  // no running mission
    int n = (int)std::min(list.size(), (size_t)MAX_FINISHED_MISSIONS);
    s.writeU8((uint8_t)n);
    for (int i = 0; i < n; ++i) {
        s.writeString(list[i].name.c_str());
        s.writeU8((uint8_t)list[i].result);
    }
}

// Puts a result into the Mission section of a file in memory, keeping the
// running mission's bytes; false (nothing changed) when the section is
// damaged.
bool putFinishedMission(DataManager& file, const char* fileName, const char* missionName, bool won)
{
    std::vector<uint8_t> running;
    std::vector<FinishedMission> list;
    if (DataSection* old = file.findSection("Mission"); old && !old->isEmpty()) {
        int n = runningMissionLength(old->buf, old->end);
        if (n < 0 || !parseFinishedMissions(old->buf + n, old->end - n, list)) {
            traceDamagedMissionList(fileName);
            return false;
        }
        // Copied out before the section is made anew below, since old must not be relied on after
        // that.
        running.assign(old->buf, old->buf + n);
    }
    addFinishedMission(list, missionName, won);
    DataSection* s = file.createSection("Mission");
    if (!running.empty())
        s->write(running.data(), (int)running.size());
    writeFinishedMissions(*s, list);
    return true;
}

}  // namespace

std::vector<FinishedMission> readFinishedMissions(const MemStream& section, const char* fileName)
{
    std::vector<FinishedMission> list;
    if (section.isEmpty())
        return list;
    int n = runningMissionLength(section.buf, section.end);
    // The entries before the damage are still returned, and writeMission carries them over.
    // putFinishedMission instead refuses to change a damaged section.
    if (n < 0 || !parseFinishedMissions(section.buf + n, section.end - n, list))
        traceDamagedMissionList(fileName);
    return list;
}

void addFinishedMission(std::vector<FinishedMission>& list, const char* name, bool won)
{
    if (!name || !*name)
        return;
    int result = won ? MISSION_RESULT_WON : MISSION_RESULT_LOST;
    for (FinishedMission& m : list)
        if (strcasecmp(m.name.c_str(), name) == 0) {
            // A win is final: lost then won becomes won, but won then lost stays won.
            if (m.result != MISSION_RESULT_WON)
                m.result = result;
            return;
        }
    // A full list ignores new missions. The name is cut to MISSION_NAME_LEN - 1 characters, the
    // longest that parseFinishedMissions accepts.
    if (list.size() < (size_t)MAX_FINISHED_MISSIONS)
        list.push_back({std::string(name).substr(0, MISSION_NAME_LEN - 1), result});
}

int finishedMissionResult(const std::vector<FinishedMission>& list, const char* name)
{
    for (const FinishedMission& m : list)
        if (name && strcasecmp(m.name.c_str(), name) == 0)
            return m.result;
    // 0 stands for a mission that is not in the list, and also answers a null name.
    return 0;
}

bool recordFinishedMission(const char* fileName, const char* missionName, bool won)
{
    if (!fileName || !*fileName || !missionName || !*missionName)
        return false;
    if (whereIsFile(fileName) == FILE_MISSING) {
        trace(TRACE_ERROR, "ERROR in recordFinishedMission: no player file %s\n", fileName);
        return false;
    }
    // A file object of its own sets the piece-record version of the file
    // it reads; the slots' readers go on with theirs.
    struct KeepVersion {
        int kept = pieceRecordVersion;
        // Restoring in a destructor covers each of the early returns below. As it is declared
        // before file, it runs after file is destroyed.
        ~KeepVersion() { pieceRecordVersion = kept; }
    } keepVersion;
    TemplateFile file(fileName);
    if (!file.load()) {
        trace(TRACE_ERROR, "ERROR in recordFinishedMission: player file %s cannot be read\n", fileName);
        return false;
    }
    // The disk copy comes first: if the section is damaged or the save fails, the open slots are
    // left unchanged as well.
    if (!putFinishedMission(file, fileName, missionName, won) || !file.save())
        return false;
    // An open slot of that file writes its Mission section again whenever
    // it saves: it gets the same list.
    for (Template& t : templates)
        if (t.tm && !t.isDuplicate && strcasecmp(t.tm->_fileName, fileName) == 0)
            putFinishedMission(*t.tm, fileName, missionName, won);
    return true;
}

void Template::writeMission()
{
    TASSERT(tm);
    if (!tm)
        return;
    std::vector<FinishedMission> finished;
    // The old list has to be read before the section is remade, because theGuide holds the running
    // mission and the finished ones exist only in the section.
    if (DataSection* old = tm->findSection("Mission"))
        finished = readFinishedMissions(*old, tm->_fileName);
    DataSection* s = tm->createSection("Mission");
    // The running mission must come first, as readers locate the finished list by its length.
    theGuide.save(*s);
    writeFinishedMissions(*s, finished);
}

void Template::readMission()
{
    TASSERT(tm);
    if (!tm)
        return;
    LoadScope scope;
    DataSection* s = openSection(tm, "Mission", true);
    if (s && !s->isEmpty())
        theGuide.load(*s);
}

void Template::writeTerritory(const Terr* terrList)
{
    TASSERT(tm);
    TASSERT(terrList);
    if (!tm || !terrList)
        return;
    DataSection* s = tm->createSection("Territory");
    for (int n = 0; n < TERRITORY_COUNT; ++n)
        s->write(terrList[n].bytes, TERR_SIZE);
}

bool Template::readTerritory(Terr* terrList)
{
    TASSERT(tm);
    TASSERT(terrList);
    if (!tm || !terrList)
        return false;
    LoadScope scope;
    DataSection* s = openSection(tm, "Territory", false);
    // The full length is checked before the first copy, so a short section leaves the caller's
    // list untouched.
    if (!s || !need(*s, TERRITORY_COUNT * TERR_SIZE, "Territory"))
        return false;
    for (int n = 0; n < TERRITORY_COUNT; ++n)
        s->read(terrList[n].bytes, TERR_SIZE);
    return true;
}

void Template::refreshTerritory()
{
    TASSERT(tm);
    if (!tm)
        return;
    Terr terrList[TERRITORY_COUNT];
    readTerritory(terrList);
    const TemplateServices& ts = templateServices;
    if (inEditorMode) {
        int k = 0;
        for (int n = 0; n < TERRITORY_COUNT; ++n) {
            // 127 means no island. In the editor, territories without one are reset and numbered
            // among themselves: if only 0 and 2 have islands, territory 1 gets setDefault(0) and
            // territory 3 gets setDefault(1).
            int island = ts.territoryIsland ? ts.territoryIsland(n) : 127;
            if (island != 127) {
                if (ts.islandPosition)
                    ts.islandPosition(island, terrList[n]);
            } else {
                terrList[n] = Terr();
                terrList[n].setDefault(k);
                ++k;
            }
        }
    } else {
        for (int n = 0; n < TERRITORY_COUNT; ++n) {
            int island = ts.findTerritory ? ts.findTerritory(getPlayerId(), n) : 127;
            // Outside the editor only territories that already exist take their island's position;
            // the rest are written back as they were read.
            if (island != 127 && terrList[n].exists() && ts.islandPosition)
                ts.islandPosition(island, terrList[n]);
        }
    }
    writeTerritory(terrList);
}

int32_t nameChecksum(const char* text)
{
    if (!text)
        return 0;
    uint32_t sum = 0;
    // Characters are added as signed bytes at shifts 0, 8, 16 and 24 in turn: "AB" gives 65 + 66 *
    // 256 = 16961, and a fifth character lands on shift 0 again. The sum is unsigned so that
    // overflow wraps. Files store these values, so a changed formula would no longer match them.
    for (int i = 0; text[i]; ++i)
        sum += (uint32_t)(int32_t)(int8_t)text[i] << (8 * (i % 4));
    return (int32_t)sum;
}

void Template::writeTypeNames()
{
    TASSERT(tm);
    TASSERT(isMine());
    if (!tm)
        return;
    // Read before the section is made: making it trims the State buffer.
    const uint8_t* st = state();
    int missionFort = st ? st[TS_MISSION_FORT] : 0;
    DataSection* s = tm->createSection("TypeNames");
    // The section is left empty in this case, which readTypeNames takes as no conversion.
    if (missionFort == 0)
        return;
    int n = numTypes();
    s->writeU8((uint8_t)n);
    for (int i = 0; i < n; ++i) {
        const VeltType* t = getType(i);
        // A gap in the type table is written as 0, the checksum of an empty name, so that position
        // i in the section still means type i.
        s->writeI32(nameChecksum(t ? t->name : ""));
    }
}

void Template::readTypeNames()
{
    TASSERT(tm);
    if (!tm)
        return;
    LoadScope scope;
    DataSection* s = openSection(tm, "TypeNames", true);
    if (!s || s->isEmpty()) {
        // With no table, mapStoredType returns stored numbers unchanged.
        freeTypeConversion();
        return;
    }
    int len = s->readU8();
    if (!need(*s, len * 4, "TypeNames"))
        len = s->remaining() / 4;
    TASSERT(!typeConversion);
    freeTypeConversion();
    typeConversion = new uint8_t[TYPE_CONVERSION_SIZE];
    // Stored types whose names match no current type stay 0, which storedTypeOrZero reports as no
    // type.
    memset(typeConversion, 0, TYPE_CONVERSION_SIZE);
    int32_t stored[256];
    for (int i = 0; i < len; ++i)
        stored[i] = s->readI32();
    int n = numTypes();
    for (int j = 0; j < n; ++j) {
        const VeltType* t = getType(j);
        int32_t sum = nameChecksum(t ? t->name : "");
        // Matches by name checksum, so types may be renumbered between saving and loading: if
        // stored entry 12 has the checksum of today's type 15, typeConversion[12] becomes 15.
        for (int i = 0; i < len && i < TYPE_CONVERSION_SIZE; ++i)
            if (stored[i] == sum) {
                typeConversion[i] = (uint8_t)j;
                break;
            }
    }
}

int mapStoredType(int n)
{
    // Numbers from FIRST_UNCONVERTED_TYPE up are the same in files and in the game, and pass
    // through even while a table is loaded.
    if (n >= 0 && n < FIRST_UNCONVERTED_TYPE && typeConversion)
        return typeConversion[n];
    return n;
}

int storedTypeOrZero(int storedType)
{
    int t = mapStoredType(storedType);
    // Callers index the type table with the result, so numbers outside it become 0 too.
    return t > 0 && t < NUM_TYPES ? t : 0;
}

void freeTypeConversion()
{
    delete[] typeConversion;
    typeConversion = nullptr;
}

void Template::writeBadges()
{
    TASSERT(tm);
    if (!tm)
        return;
    DataSection* s = tm->createSection("Badges");
    s->writeU8(0);
    int pairs = 0;
    for (int k = 0; k <= 254; ++k) {
        int c = badgeCount(k);
        if (c != 0) {
            s->writeU8((uint8_t)k);
            s->writeU8((uint8_t)c);
            ++pairs;
        }
    }
    // The first byte was written as a placeholder and gets the real count now. Keys run from 0 to
    // 254, so there are at most 255 pairs and the count fits.
    s->buf[0] = (uint8_t)pairs;
}

void Template::readBadges()
{
    TASSERT(tm);
    if (!tm)
        return;
    LoadScope scope;
    DataSection* s = openSection(tm, "Badges", true);
    if (!s || s->isEmpty())
        return;
    int n = s->readU8();
    if (!need(*s, 2 * n, "Badges"))
        n = s->remaining() / 2;
    for (int i = 0; i < n; ++i) {
        int key = s->readU8();
        int count = s->readU8();
        // Only the listed badges are set; others keep the count they had before the load.
        setBadgeCount(key, count);
    }
}

void Template::writeCoreData()
{
    TASSERT(!inMetamapMode);
    TASSERT(tm);
    // Missions and the editor leave the stored core data as it was; readCoreData skips the same
    // modes.
    if (!tm || missionMode || inEditorMode)
        return;
    DataSection* s = tm->createSection("CoreData");
    TASSERT(getPlayerId() == myPlayerId());
    recountDeck();
    uint8_t bytes[CoreData::SIZE];
    CoreData* cd = myCoreData();
    if (!cd)
        return;
    cd->write(bytes);
    s->write(bytes, sizeof bytes);
}

void Template::readCoreData(int merge)
{
    if (missionMode || inEditorMode)
        return;
    TASSERT(tm);
    if (!tm)
        return;
    LoadScope scope;
    DataSection* s = openSection(tm, "CoreData", true);
    if (!s || s->isEmpty())
        return;
    TASSERT(getPlayerId() == myPlayerId());
    if (!need(*s, CoreData::SIZE, "CoreData"))
        return;
    coreDataKnown = 1;
    CoreData* cd = myCoreData();
    if (!cd)
        return;
    uint8_t bytes[CoreData::SIZE];
    s->read(bytes, sizeof bytes);
    cd->read(bytes);
    if (merge) {
        const CoreData* cached = myCachedCoreData();
        if (cached) {
            // A merge keeps the smaller rank and the larger game counts: a cached rank of 3
            // against 5 in the file gives 3, while 40 cached games against 38 give 40.
            if (cached->rank < cd->rank)
                cd->rank = cached->rank;
            if (cached->gamesPlayed < cd->gamesPlayed)
                cd->gamesPlayed = cached->gamesPlayed;
            if (cached->gamesCompleted < cd->gamesCompleted)
                cd->gamesCompleted = cached->gamesCompleted;
        }
    }
    updateMyChatIcon();
}

void Template::writeTechnology()
{
    TASSERT(tm);
    if (!tm)
        return;
    DataSection* s = tm->createSection("Technology");
    writeObjectTree(myPlayerSid(), *s);
}

void Template::readTechnology()
{
    TASSERT(tm);
    TASSERT(isMine());
    if (!tm)
        return;
    LoadScope scope;
    DataSection* s = openSection(tm, "Technology", true);
    if (s && !s->isEmpty()) {
        readTypeNames();
        // readTypeNames has opened another section meanwhile, so Technology is looked up again and
        // rewound instead of relying on the earlier pointer and position.
        s = tm->findSection("Technology");
        if (s) {
            s->pos = 0;
            if (!readObjectTree(myPlayerSid(), *s, 0x11))
                trace(TRACE_ERROR, "ERROR: The technologies of player file %s end early\n", tm->_fileName);
        }
        // The table fits this file's numbering alone. Left in place, it would translate the
        // numbers of later reads and trip the assertion in the next readTypeNames.
        freeTypeConversion();
    }
    updateMyChatIcon();
}

void Template::writeMoney()
{
    TASSERT(tm);
    if (!tm)
        return;
    DataSection* s = tm->createSection("Money");
    int n = writeMoneyFiller(s->buf + s->pos, (size_t)(s->alloc - s->pos));
    // The filler writes straight into the buffer, bounded by the space left, so position and end
    // have to be advanced by hand.
    s->pos += n;
    if (s->pos > s->end)
        s->end = s->pos;
}

void Template::readMoney()
{
    TASSERT(tm);
    if (!tm)
        return;
    LoadScope scope;
    DataSection* s = openSection(tm, "Money", false);
    if (!s || !need(*s, MONEY_SECTION_LENGTH, "Money"))
        return;
    applyMoneyRules(s->buf, (size_t)s->end);
}

void Template::writeDeck()
{
    TASSERT(tm);
    if (!tm)
        return;
    Deck* deck = rebuildDeck(getPlayerId());
    DataSection* s = tm->createSection("Deck");
    int n = deck ? deck->totalEntries : 0;
    // A count outside the deck's range is saved as an empty deck.
    if (n < 0 || n > Deck::MAX_ENTRIES)
        n = 0;
    s->writeU8((uint8_t)n);
    for (int i = 0; i < n; ++i) {
        const DeckEntry& e = deck->entry[i];
        // Four bytes per entry, in the order in which readDeck takes them back.
        s->writeU8(e.type);
        s->writeU8(e.chance);
        s->writeI8(e.power);
        s->writeU8(e.numRemaining);
    }
}

void Template::readDeck()
{
    TASSERT(tm);
    if (!tm)
        return;
    LoadScope scope;
    int id = getPlayerId();
    Deck* deck = getDeck(id);
    TASSERT(deck);
    if (!deck)
        return;
    DataSection* s = openSection(tm, "Deck", true);
    // The deck is emptied before the section is looked at, so a missing or empty section leaves an
    // empty deck, not the previous one.
    deck->clearCounts();
    deck->open(0);
    if (fullDeck) {
        fillDeck(deck);
        return;
    }
    if (!s || s->isEmpty())
        return;
    readTypeNames();
    s = tm->findSection("Deck");
    if (s) {
        s->pos = 0;
        int n = s->readU8();
        if (!need(*s, 4 * n, "Deck"))
            n = s->remaining() / 4;
        for (int i = 0; i < n; ++i) {
            // The four bytes are read even if the entry is then dropped; skipping them would shift
            // the entries after it.
            int t = storedTypeOrZero(s->readU8());
            int chance = s->readU8();
            int power = s->readI8();
            int remaining = s->readU8();
            // A damaged deck may name a type twice or hold more entries than
            // a deck can: those are left out.
            if (t > 0 && !deck->findEntry(t) && deck->totalEntries < Deck::MAX_ENTRIES)
                deck->addEntryFull(t, chance, power, remaining);
            else if (t > 0)
                trace(TRACE_ERROR, "ERROR: The deck of player file %s repeats type %d or is too long\n",
                      tm->_fileName, t);
        }
    }
    freeTypeConversion();
    rebuildDeck(id);
}

// ------------------------------------------------------------ whole files

void Template::saveFort()
{
    TASSERT(tm);
    TASSERT(inFortMode);
    TASSERT(isMine());
    if (!tm)
        return;
    writeTypeNames();
    writeTechnology();
    writeTerrSections();
    // refreshTerritory reads the Territory section back from the file in memory, updates positions
    // and writes it again. CoreData is not part of a fort save and keeps its earlier contents.
    refreshTerritory();
    writeDeck();
    writeMoney();
    writeMission();
    writeBadges();
    save();
}

void Template::saveBattle()
{
    TASSERT(tm);
    TASSERT(inBattleMode);
    TASSERT(isMine());
    if (!tm)
        return;
    // TypeNames and Badges are not rewritten in battle, so those sections keep what the file
    // already held, while CoreData is saved here and not in saveFort.
    writeTechnology();
    writeDeck();
    writeTerrSections();
    refreshTerritory();
    writeMoney();
    writeMission();
    writeCoreData();
    save();
}

void Template::writeStrippedImage(MemStream& out)
{
    TASSERT(tm);
    TASSERT(inBattleMode);
    if (!tm)
        return;
    TemplateFile image("NONAME");
    image.createAllSections();
    int terrId = descendTerrId();
    char terrName[16];
    snprintf(terrName, sizeof terrName, "Terr%02d", terrId);
    // The image carries these five sections at most, with the one territory the player descends
    // to. Money, deck, technology and the rest are not copied from the slot.
    const char* names[] = {"Subscriber", "Territory", "TypeNames", "CoreData", terrName};
    for (const char* n : names)
        if (tm->findSection(n))
            image.copySection(*tm, n);
    image.report("Stripped Image:");
    image.serialize(out);
}

bool Template::loadImage(const uint8_t* bytes, int size)
{
    TASSERT(tm);
    TASSERT(inBattleMode);
    if (!tm)
        return false;
    // A received image is checked here: the slot's own file stays untouched
    // when the image is not a player file.
    if (!bytes || size < 2 || bytes[0] != TEMPLATE_VERSION) {
        trace(TRACE_ERROR, "ERROR: Received player image for %s is not valid\n", tm->_fileName);
        return false;
    }
    MarkStream image(size);
    image.write(bytes, size);
    // Skips the two header bytes, of which the version has just been checked, because parse
    // expects to start at the sections.
    image.pos = 2;
    bool ok = tm->parse(image);
    // The image replaces the file on disk only after it has parsed completely, subject to the
    // readOnly and noSave tests in save.
    if (ok)
        save();
    image.release();
    return ok;
}

// ------------------------------------------------------------ object trees

void writeObjectTree(int containerSid, MemStream& stream)
{
    // The count is not known until the contents have been walked, so a zero holds its place. An
    // offset is kept rather than a pointer, since it stays right if the buffer moves while
    // growing.
    int countPos = stream.pos;
    stream.writeU8(0);
    Squid* container = squidAt(containerSid);
    uint32_t containedLf = container ? container->getVeltType().containedListFlags : 0;
    int count = 0;
    ContentIterator it;
    for (int sid = it.first(containerSid); sid; sid = it.next()) {
        ContentForm* c = it.getContent();
        // Content that is not saveable is left out together with whatever it contains, as the
        // recursion below is skipped too.
        if (!c || !c->isSaveable())
            continue;
        // The count is a single byte, so a 256th entry could not be represented.
        if (count == 255) {
            trace(TRACE_ERROR, "ERROR: Squid %d holds more than 255 saveable contents\n", containerSid);
            break;
        }
        ++count;
        int ct = c->getContentType();
        const VeltType* t = getType(ct);
        uint32_t flags = t ? t->typeFlags : 0;
        stream.writeU8((uint8_t)ct);
        // The type alone tells the reader how wide q is. An entry with a 16-bit q and no implied
        // list flags takes 1 + 2 + 1 = 4 bytes, followed by its own tree if it is a container.
        // Changing these type flags changes the layout of saved trees.
        if (flags & TYPE_FLAG_SAVE_Q8)
            stream.writeU8((uint8_t)c->getQ());
        else if (flags & TYPE_FLAG_SAVE_Q16)
            stream.writeI16((int16_t)c->getQ());
        // List flags implied by the type win over those implied by the container. The byte is
        // stored only when neither gives any, and readTree repeats this choice to know whether to
        // read it.
        uint32_t lf = t && t->impliedListFlags ? t->impliedListFlags : containedLf;
        if (lf != 0)
            TASSERT(((uint32_t)c->getListFlags() & lf) == lf);
        else
            stream.writeU8((uint8_t)c->getListFlags());
        if (flags & TYPE_FLAG_CONTAINER)
            writeObjectTree(sid, stream);
    }
    if (stream.buf && countPos >= 0 && countPos < stream.end)
        stream.buf[countPos] = (uint8_t)count;
}

namespace {

int readTree(int containerSid, MemStream& stream, uint32_t popFlags, int depth)
{
    // Limits the recursion, so a damaged file with endless nesting cannot exhaust the stack.
    if (depth > MAX_OBJECT_TREE_DEPTH) {
        trace(TRACE_ERROR, "ERROR: An object tree is nested deeper than %d\n", MAX_OBJECT_TREE_DEPTH);
        return 0;
    }
    if (!need(stream, 1, "object tree"))
        return 0;
    Squid* container = squidAt(containerSid);
    uint32_t containedLf = container ? container->getVeltType().containedListFlags : 0;
    int n = stream.readU8();
    for (int i = 0; i < n; ++i) {
        if (!need(stream, 1, "object tree"))
            return 0;
        int stored = stream.readU8();
        int t = storedTypeOrZero(stored);
        if (!t) {
            // A type that no longer exists, or a number past the type table.
            if (mapStoredType(stored) >= NUM_TYPES)
                trace(TRACE_ERROR, "ERROR: An object tree stores type %d, which does not exist\n", stored);
            // An unknown type ends the whole read: without its type flags the length of the entry
            // is unknown, and the next one cannot be found.
            return 0;
        }
        const VeltType* type = getType(t);
        int q = 0;
        if (type->typeFlags & TYPE_FLAG_SAVE_Q8) {
            if (!need(stream, 1, "object tree"))
                return 0;
            q = stream.readU8();
        } else if (type->typeFlags & TYPE_FLAG_SAVE_Q16) {
            if (!need(stream, 2, "object tree"))
                return 0;
            q = stream.readI16();
        }
        uint32_t lf = type->impliedListFlags ? type->impliedListFlags : containedLf;
        if (!lf) {
            if (!need(stream, 1, "object tree"))
                return 0;
            lf = stream.readU8();
        }
        if (lf & 0x10)
            popFlags = (popFlags & ~8u) | 0x10u;
        int sid = addContent(containerSid, t, q, (int)(lf & ~0x100u), popFlags, 0);
        if (type->typeFlags & TYPE_FLAG_CONTAINER)
            if (!readTree(sid, stream, popFlags, depth + 1))
                return 0;
    }
    return 1;
}

}  // namespace

int readObjectTree(int containerSid, MemStream& stream, uint32_t popFlags)
{
    // Returns 1 for a complete tree and 0 for one that ended early. Objects added before the stop
    // stay in their containers, so 0 does not mean that nothing was loaded.
    if (stream.isEmpty())
        return 0;
    return readTree(containerSid, stream, popFlags, 1);
}
