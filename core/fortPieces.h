// The pieces that stand in a fort, as the player file keeps them: the
// pieces of each territory in the sections "Terr00".."Terr19" and, in the
// fort's own view, the loose pieces on no isle in "Chaff".
//
// The board is cut into chunks of 16 by 16 cells (worldChunkMap).  A
// section holds one chunk block per chunk that belongs to it, row by row:
// the tag 99, an i16 count and that many piece records.  A piece record is
// the cell inside the chunk ((cx << 4) | cy), the type byte (a bridge keeps
// 255 - owner there) and the fields its type asks for.
#pragma once
#include <cstdint>

#include "core/memstream.h"

class Squid;

constexpr int PIECE_RECORD_VERSION = 2;
constexpr int CHUNK_CELLS = 16;
constexpr int CHUNK_TAG = 99;
constexpr int FIRST_BRIDGE_TYPE_BYTE = 246;  // 255 - owner, owners 0..9

// island, edgefarm, dais, residence: what a fort keeps in battle mode and,
// after reading in fort mode, all it keeps.
constexpr uint32_t FORT_KEEP_GENUS_MASK = 0x40480002;
// The genera whose records carry an owner byte.
constexpr uint32_t OWNER_GENUS_MASK = 0x5D77CF00;
// buried and geyser pieces are read without an owner.
constexpr uint32_t NO_OWNER_GENUS_MASK = 0x10002000;

// The record layout of the section being read (its first byte); writers
// set it to PIECE_RECORD_VERSION.
extern int pieceRecordVersion;
// 1 while territory pieces are written, 2 while the chaff is, 0 otherwise
// (then no piece passes the filter).
extern int pieceSaveMode;

// 1 when the piece was written, 0 when the filters skipped it.
int writePiece(MemStream& stream, Squid* s, int x0, int y0);
// False when the record is damaged or names a type that never existed: the
// rest of the section cannot be read in step and is left.
bool readPiece(MemStream& stream, int x0, int y0, int defaultOwner);
void writeChunkBlock(MemStream& stream, int chunkX, int chunkY);
bool readChunkBlock(MemStream& stream, int chunkX, int chunkY, int defaultOwner);
void writeTerritoryPieces(MemStream& stream, int playerId, int terrNum);
bool readTerritoryPieces(MemStream& stream, int playerId, int terrNum);
void writeChaffPieces(MemStream& stream);
bool readChaffPieces(MemStream& stream, int playerId);
