/*
 * Saves the squids standing on the board into sections of a player file and pops them again from
 * there. The two Template methods at the end drive it: they go from section to chunk to record,
 * and writePiece and readPiece handle one squid each. A record carries no length, so both sides
 * must test the same type flags and genus bits in the same order. pieceRecordVersion picks the
 * layout and pieceSaveMode the pieces that pass; both must be set before writing. A reader that
 * fails answers false all the way up, because the start of the next record is then unknown.
 */
#include "core/fortPieces.h"

#include <cstdio>

#include "ai/guide.h"
#include "core/Player.h"
#include "core/SquidFinder.h"
#include "core/SquidHash.h"
#include "core/deck.h"
#include "core/squid.h"
#include "core/template.h"
#include "net/state.h"
#include "shell/trace.h"
#include "world/worldServices.h"

int pieceRecordVersion = 0;
int pieceSaveMode = 0;

#define FASSERT(e) ((e) ? (void)0 : assertFailed(#e, "template", __LINE__))

namespace {

// Raises duringLoad for the life of one reader.
struct LoadScope {
    // A count, because the scopes nest: readTerrSections holds one while the reader it calls takes
    // another. The early returns lower it too.
    LoadScope() { ++duringLoad; }
    ~LoadScope() { --duringLoad; }
};

bool damaged(const char* what)
{
    trace(TRACE_ERROR, "ERROR: Fort pieces of the player file are damaged (%s); the rest of the section is left\n",
          what);
    return false;
}

int islandOfChunk(int chunkX, int chunkY)
{
    return worldChunkMap.islandIdAt(chunkX, chunkY);
}

// Blocks do not name their chunk, so this must give the same answers on reading as it gave on
// writing, or pieces land in the wrong chunks. Without the service no chunk belongs to a
// territory.
bool chunkIsTerritory(int chunkX, int chunkY, int playerId, int terrNum)
{
    const TemplateServices& ts = templateServices;
    return ts.isTerritoryOf && ts.isTerritoryOf(islandOfChunk(chunkX, chunkY), playerId, terrNum);
}

bool inPlainBattle() { return inBattleMode && !inMission && !inEditorMode; }

}  // namespace

int writePiece(MemStream& stream, Squid* sq, int x0, int y0)
{
    if (!sq || sq->isForm() || sq->isFree())
        return 0;
    MainSquid* s = static_cast<MainSquid*>(sq);
    int x = (int)s->x;
    int y = (int)s->y;
    // The finder also yields pieces whose footprint reaches into the chunk
    // from the right or from below; each piece belongs to the chunk of its
    // position.
    if (x >= x0 + CHUNK_CELLS || y >= y0 + CHUNK_CELLS)
        return 0;
    if (s->displayFlags & (DF_ABSTRACT | DF_ASTRAL))
        return 0;
    const VeltType& t = s->getVeltType();
    if (inPlainBattle() && !(t.genus & FORT_KEEP_GENUS_MASK))
        return 0;
    // A chunk of a territory can hold pieces that stand on no isle. Testing the isle in opposite
    // senses sends a piece to the territories or to the chaff, not to both.
    bool passes = false;
    if (pieceSaveMode == 1)
        passes = s->isSaveable() && isIsleAt(s->x, s->y);
    else if (pieceSaveMode == 2)
        passes = s->isSaveable() && !isIsleAt(s->x, s->y);
    if (!passes)
        return 0;
    if (s->getType() == TYPE_DAIS && s->getPlayerId() != myPlayerId())
        return 0;
    int cx = x - x0;
    int cy = y - y0;
    FASSERT(cx >= 0 && cx < 16);
    FASSERT(cy >= 0 && cy < 16);
    if (cx < 0 || cx >= 16 || cy < 0 || cy >= 16)
        return 0;
    if (!stream.reserve(8))
        return 0;
    // Each coordinate takes four bits: a piece at (37, 19) in the chunk starting at (32, 16) gives
    // cx 5 and cy 3, stored as 0x53.
    stream.writeU8((uint8_t)((cx << 4) | cy));
    // A bridge of player 3 stores 252, which readPiece knows as a bridge because it is at least
    // 246.
    stream.writeU8(s->getType() == TYPE_BRIDGE ? (uint8_t)(255 - s->getPlayerId()) : (uint8_t)s->getType());
    if (t.typeFlags & TYPE_FLAG_SAVE_FRAME)
        stream.writeU8(s->frame);
    if (t.typeFlags & TYPE_FLAG_SAVE_Q8)
        stream.writeU8((uint8_t)s->getQ());
    if (t.typeFlags & TYPE_FLAG_SAVE_Q16)
        stream.writeI16((int16_t)s->getQ());
    if (t.genus & gBRIDGE)
        stream.writeU8(s->frame);
    // Version 0 stores a level for each piece, version 1 for none, later ones for factories alone.
    if (pieceRecordVersion == 0 || (pieceRecordVersion >= 2 && (t.genus & gFACTORY)))
        stream.writeU8((uint8_t)s->getLevel());
    if (pieceRecordVersion >= 1 && (t.genus & OWNER_GENUS_MASK)) {
        FASSERT(s->getPlayerId() >= INVALID_PLAYER_ID && s->getPlayerId() < MAX_PLAYERS);
        stream.writeU8((uint8_t)s->getPlayerId());
    }
    if (t.typeFlags & TYPE_FLAG_CONTAINER)
        writeObjectTree(s->getSid(), stream);
    return 1;
}

// Works out the length of the fixed fields before it makes a squid, so a record cut short there
// leaves nothing behind. True means the stream stands at the next record, even when no piece came
// of this one.
bool readPiece(MemStream& stream, int x0, int y0, int defaultOwner)
{
    if (stream.remaining() < 2)
        return damaged("a record is cut short");
    int p = stream.readU8();
    int b = stream.readU8();
    int cx = p >> 4;
    int cy = p & 15;
    int type;
    int owner = defaultOwner;
    if (b >= FIRST_BRIDGE_TYPE_BYTE) {
        type = TYPE_BRIDGE;
        if (pieceRecordVersion >= 1 && 255 - b < MAX_PLAYERS)
            owner = 255 - b;
    } else {
        type = mapStoredType(b);
    }
    if (type == 0) {
        // A type that no longer exists: its record is one byte, 0.
        if (stream.remaining() < 1 || stream.readU8() != 0)
            return damaged("a vanished type's record is not 0");
        return true;
    }
    if (type < FIRST_WORLD_TYPE || type >= NUM_TYPES) {
        trace(TRACE_ERROR, "ERROR: A fort piece stores type %d, which is not a piece type\n", b);
        return damaged("unknown type");
    }
    if (type == TYPE_ISLAND) {
        // Islands are made again from the island layout.
        if (stream.remaining() < 1)
            return damaged("a record is cut short");
        stream.skip(1);
        return true;
    }
    const VeltType& t = *getType(type);
    bool hasOwnerByte = pieceRecordVersion >= 1 && (t.genus & OWNER_GENUS_MASK);
    bool hasLevelByte = pieceRecordVersion == 0 || (pieceRecordVersion >= 2 && (t.genus & gFACTORY));
    // These terms must match the reads below and the writes in writePiece. A factory with only
    // TYPE_FLAG_SAVE_Q16 and an owner byte needs 2 + 1 + 1 = 4 bytes in version 2.
    int need = ((t.typeFlags & TYPE_FLAG_SAVE_FRAME) ? 1 : 0) + ((t.typeFlags & TYPE_FLAG_SAVE_Q8) ? 1 : 0) +
               ((t.typeFlags & TYPE_FLAG_SAVE_Q16) ? 2 : 0) + ((t.genus & gBRIDGE) ? 1 : 0) + (hasLevelByte ? 1 : 0) +
               (hasOwnerByte ? 1 : 0);
    if (stream.remaining() < need)
        return damaged("a record is cut short");
    // The whole footprint must lie on the board (it reaches up and left of
    // the position).
    BoardCoord corner = {(float)(x0 + cx - t.footX + 1), (float)(y0 + cy - t.footY + 1)};
    // With x0 16, cx 2 and footX 3 the corner's x is 16, so the piece covers columns 16 to 18.
    if (!corner.isValid())
        return damaged("a piece reaches off the board");
    if (t.typeFlags & TYPE_FLAG_DONT_SAVE) {
        // No piece of such a type is ever written (client effects, missiles,
        // isles): the record is passed over without making anything.
        if (t.typeFlags & TYPE_FLAG_CONTAINER)
            return damaged("a piece of a type that is never saved holds contents");
        stream.skip(need);
        return true;
    }
    Squid* made = createSquid(type, ALLOC_SERVER);
    if (!made)
        return damaged("no free squid");
    MainSquid* s = static_cast<MainSquid*>(made);
    auto setShownFrame = [&](int f) { s->frame = (uint8_t)(f < t.numFrames ? f : 0); };
    if (t.typeFlags & TYPE_FLAG_SAVE_FRAME)
        setShownFrame(stream.readU8());
    // Only the low byte is stored: a fresh quantity of 0x0300 and a stored 0x2A give 0x032A.
    if (t.typeFlags & TYPE_FLAG_SAVE_Q8)
        s->setQ((s->getQ() & 0xFF00) | stream.readU8());
    if (t.typeFlags & TYPE_FLAG_SAVE_Q16)
        s->setQ(stream.readI16());
    if (t.genus & gBRIDGE)
        setShownFrame(stream.readU8());
    if (hasLevelByte) {
        // The byte is read even when the class has no level, to keep the stream in step; a level
        // above 7 becomes 0.
        int level = stream.readU8();
        if (s->hasLevel())
            s->setLevel(level < 8 ? level : 0);
    }
    if (hasOwnerByte) {
        int m = stream.readU8();
        // A mission fort keeps its neutral pieces (a wandering priest to
        // carry off): there a stored 0 stays no owner. Elsewhere, and for
        // bytes past the last player, the first player owns the piece.
        bool neutral = m == 0 && inMission && !inEditorMode;
        if (!neutral && (m < 1 || m > 8))
            m = 1;
        // In other modes the byte is read but not used: with a defaultOwner of 2, a stored 3
        // leaves a factory with player 2.
        if (inEditorMode || inMission)
            owner = m;
    }
    if (pieceRecordVersion == 0)
        owner = defaultOwner;
    if ((t.genus & NO_OWNER_GENUS_MASK) || type == TYPE_ISLAND || type == TYPE_NO_ISLAND)
        owner = 0;
    if (type == TYPE_ISLAND_STALAG)
        trace(TRACE_ERROR, "ERROR: A fort piece of type islandStalag was stored\n");
    if (owner < 0 || owner >= MAX_PLAYERS)
        owner = 0;
    s->setPlayerId(owner);
    // Hit points are not restored from the record, so a piece damaged when saved comes back whole.
    if (s->hasHitPoints())
        s->setHitPoints(s->getMaxHitPoints());
    float px = (float)(x0 + cx);
    float py = (float)(y0 + cy);
    // Takes the place of a frame read above, so the island must already be on the board; without
    // one the frame stays as it is.
    if (t.typeFlags & TYPE_FLAG_MATCHFRAME) {
        int under = findGenusAt(px, py, gISLAND);
        if (under)
            s->frame = squidAt(under)->frame;
    }
    if (t.typeFlags & TYPE_FLAG_RANDFRAME) {
        int f = t.frames ? t.pickFrame('P', 'P', -1) : -1;
        s->frame = (uint8_t)(f < 0 ? 0 : f);
    }
    int sid = s->getSid();
    // A class that is never written with a fort (edge farms: every machine
    // plants its own on the island edges) makes nothing when a stored fort
    // holds such a record anyway; its record has been read past.
    if (!s->isSaveable()) {
        freeSid(sid);
        if (t.typeFlags & TYPE_FLAG_CONTAINER)
            return damaged("a piece of a class that is never saved holds contents");
        return true;
    }
    s->popAt(px, py, pfFIRST_POP | pfSERVER_POP);
    if (t.typeFlags & TYPE_FLAG_CONTAINER)
        if (!readObjectTree(sid, stream, pfFIRST_POP | pfSERVER_POP))
            return damaged("the contents of a piece end early");
    // Dropping waits until here because the contents must be read past first. The squid is looked
    // up again by sid, since popping may have freed or replaced it.
    if (inFortMode && !fullDeck) {
        MainSquid* placed = mainSquidAt(sid);
        if (placed && !placed->isFree() && placed->getType() == type) {
            bool drop = !(t.genus & FORT_KEEP_GENUS_MASK);
            if ((t.genus & gDAIS) && placed->getLevel() == 1 && !inEditorMode && !inMission)
                drop = true;
            if (drop)
                placed->destroy(0);
        }
    }
    return true;
}

void writeChunkBlock(MemStream& stream, int chunkX, int chunkY)
{
    int x0 = CHUNK_CELLS * chunkX;
    int y0 = CHUNK_CELLS * chunkY;
    BoardCoord from = {(float)x0, (float)y0};
    BoardCoord to = {(float)(x0 + CHUNK_CELLS - 1), (float)(y0 + CHUNK_CELLS - 1)};
    from.floor();
    to.ceil();
    if (!stream.reserve(3))
        return;
    stream.writeU8(CHUNK_TAG);
    // The count is known only after the filters have run, so its place is held by 0 and filled in
    // below, low byte first: 300 becomes 0x2C, 0x01.
    int countAt = stream.pos;
    stream.writeI16(0);
    int count = 0;
    SquidFinder f;
    for (f.init((int)from.x, (int)from.y, (int)to.x, (int)to.y); f.sid; f.next())
        count += writePiece(stream, squidAt(f.sid), x0, y0);
    if (stream.buf && countAt + 2 <= stream.end) {
        stream.buf[countAt] = (uint8_t)count;
        stream.buf[countAt + 1] = (uint8_t)(count >> 8);
    }
}

bool readChunkBlock(MemStream& stream, int chunkX, int chunkY, int defaultOwner)
{
    if (stream.remaining() < 3)
        return damaged("a chunk block is cut short");
    if (stream.readU8() != CHUNK_TAG)
        return damaged("a chunk block has no tag");
    int count = stream.readI16();
    if (count < 0)
        return damaged("a chunk block counts less than nothing");
    for (int i = 0; i < count; ++i)
        if (!readPiece(stream, CHUNK_CELLS * chunkX, CHUNK_CELLS * chunkY, defaultOwner))
            return false;
    return true;
}

void writeTerritoryPieces(MemStream& stream, int playerId, int terrNum)
{
    pieceSaveMode = 1;
    for (int i = 0; i < worldChunkMap.yLen; ++i)
        for (int j = 0; j < worldChunkMap.xLen; ++j)
            if (chunkIsTerritory(j, i, playerId, terrNum))
                writeChunkBlock(stream, j, i);
}

bool readTerritoryPieces(MemStream& stream, int playerId, int terrNum)
{
    LoadScope scope;
    // A failure ends the walk, but pieces popped before it stay on the board.
    for (int i = 0; i < worldChunkMap.yLen; ++i)
        for (int j = 0; j < worldChunkMap.xLen; ++j)
            if (chunkIsTerritory(j, i, playerId, terrNum))
                if (!readChunkBlock(stream, j, i, playerId))
                    return false;
    return true;
}

void writeChaffPieces(MemStream& stream)
{
    pieceSaveMode = 2;
    // Chunks without loose pieces still get a block of three bytes, so the reader finds its chunk
    // by order alone.
    for (int i = 0; i < worldChunkMap.yLen; ++i)
        for (int j = 0; j < worldChunkMap.xLen; ++j)
            writeChunkBlock(stream, j, i);
}

bool readChaffPieces(MemStream& stream, int playerId)
{
    LoadScope scope;
    for (int i = 0; i < worldChunkMap.yLen; ++i)
        for (int j = 0; j < worldChunkMap.xLen; ++j)
            if (!readChunkBlock(stream, j, i, playerId))
                return false;
    return true;
}

// ------------------------------------------------------------ the sections

void Template::writeTerrSections()
{
    FASSERT(tm);
    FASSERT(isMine());
    if (!tm)
        return;
    pieceRecordVersion = PIECE_RECORD_VERSION;
    char name[16];
    for (int n = 0; n < TERRITORY_COUNT; ++n) {
        snprintf(name, sizeof name, "Terr%02d", n);
        if (!tm->findSection(name))
            tm->createSection(name);
        // The pieces are written in full to Temp before renameSection is called, so a half-written
        // section does not carry the territory's name.
        DataSection* temp = tm->createSection("Temp");
        temp->writeU8(PIECE_RECORD_VERSION);
        writeTerritoryPieces(*temp, getPlayerId(), n);
        tm->renameSection(name, "Temp");
    }
    if (inFortMode) {
        DataSection* chaff = tm->createSection("Chaff");
        chaff->writeU8(PIECE_RECORD_VERSION);
        writeChaffPieces(*chaff);
    }
}

namespace {

// A terrNum below 0 stands for the chaff.
void readPieceSection(Template& slot, const char* name, int terrNum)
{
    DataSection* s = slot.tm->findSection(name);
    if (!s)
        return;
    slot.tm->openForRead(name, true);
    pieceRecordVersion = s->isEmpty() ? 0 : s->buf[0];
    // One byte is the version alone, as for a territory without chunks, and is no error.
    if (s->end <= 1)
        return;
    // readPiece cannot size the records of a newer layout, so none of them is tried.
    if (pieceRecordVersion > PIECE_RECORD_VERSION) {
        trace(TRACE_ERROR, "ERROR: Section %s of player file %s has piece records of version %d\n", name,
              slot.tm->_fileName, pieceRecordVersion);
        return;
    }
    s->pos = 1;
    int id = slot.getPlayerId();
    bool whole = terrNum >= 0 ? readTerritoryPieces(*s, id, terrNum) : readChaffPieces(*s, id);
    if (!whole)
        trace(TRACE_ERROR, "ERROR: Section %s of player file %s was read only in part\n", name, slot.tm->_fileName);
}

}  // namespace

void Template::readTerrSections(int iStart, int iEnd)
{
    FASSERT(tm);
    FASSERT(iStart != iEnd);
    if (!tm)
        return;
    LoadScope scope;
    readTypeNames();
    char name[16];
    // iEnd is not included: 3 and 4 read Terr03 alone.
    for (int n = iStart; n < iEnd && n < TERRITORY_COUNT; ++n) {
        if (n < 0)
            continue;
        snprintf(name, sizeof name, "Terr%02d", n);
        readPieceSection(*this, name, n);
    }
    // The chaff is read whatever the range, so splitting a range over two calls would pop the
    // loose pieces twice.
    if (inFortMode || missionMode)
        readPieceSection(*this, "Chaff", -1);
    freeTypeConversion();
    // Asked last, when the sections that could bring a residence have been read.
    if (templateServices.ensureResidence)
        templateServices.ensureResidence(getPlayerId());
}
