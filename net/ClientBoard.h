// Board replication on the client: full, small and compressed squid
// states, content and form states, destroy lists, the server's board
// verification and refused predictions; the server's state compressor;
// the renderer's draw lists and the view-centring operations.
//
// Every board state comes from the game server over link 9 and nowhere
// else; the machine that holds the game-server role drops them.  A state
// that names a sid outside the server range, a type outside the table, a
// player outside the game or a position that is no number is dropped with
// an "ERROR in " trace line before anything on the board changes.
#pragma once
#include <cstddef>
#include <cstdint>

#include "net/zacket/zacketTypes.h"

struct DrawItem;
struct TileRow;

constexpr int COMPRESSED_STATE_HEADER = 9;
// The most data bytes a compressed state carries (every kind present).
constexpr int COMPRESSED_STATE_MAX_DATA = 18;
constexpr int CENTER_VIEW_LENGTH = 12;
constexpr int VERIFY_SID_LENGTH = 6;
constexpr int VERIFY_FREE_LENGTH = 7;
constexpr int DESTROY_LIST_HEADER = 8;
// The last player id of the compression when there is none.
constexpr int CRAZY_PLAYER_ID = -99;
// The type a compressed state leaves out.
constexpr int COMPRESSED_DEFAULT_TYPE = 82;

void registerClientBoardHandlers();

void handleSquidState(int linkId, const uint8_t* zacket, size_t size);
void handleCompressedState(int linkId, const uint8_t* zacket, size_t size);
void handleContentState(int linkId, const uint8_t* zacket, size_t size);
void handleFormState(int linkId, const uint8_t* zacket, size_t size);
void handleSmallState(int linkId, const uint8_t* zacket, size_t size);
void handleVerifySid(int linkId, const uint8_t* zacket, size_t size);
void handleVerifyFree(int linkId, const uint8_t* zacket, size_t size);
void handleDestroyList(int linkId, const uint8_t* zacket, size_t size);
void handleBuildRefused(int linkId, const uint8_t* zacket, size_t size);
void handleCenterView(int linkId, const uint8_t* zacket, size_t size);

// The full 24-byte state in `fullState` as a compressed state in `out`
// (at least 9 + COMPRESSED_STATE_MAX_DATA bytes); answers its length.
int compressedUpdateSquid(uint8_t* out, const uint8_t* fullState);
void setSamePlayerCompression(int on);
// The compression's last player id (CRAZY_PLAYER_ID: none) and switch.
int lastCompressedPlayerId();
int samePlayerCompressionOn();
// Compressed updates written and their bytes since the start.
struct CompressionCounters {
    long long updates = 0;
    long long bytes = 0;
};
CompressionCounters compressionCounters();
void resetCompressionCounters();
// The full 24-byte state that a compressed state stands for (its missing
// fields at their defaults); false when the zacket is malformed, with the
// reason in `why`.  Reads and writes the compression's last player id as
// the handler does.
bool decodeCompressedState(const uint8_t* zacket, size_t size, uint8_t* fullState, const char** why);

// The predicted pieces a refused build leaves: every abstract client-sid
// squid of the type, or of the noIsland type, in the footprint of each cell
// of the piece's canon.
void removeRefusedPieces(int type, float x, float y, int canon, int rotation);

// The renderer's per-frame draw lists over a board rectangle.  The tile
// builder answers the number of rows written (at most 48) and sets *full
// when every cell of the widened rectangle held a tile; the squid builder
// answers the number of entries.
int buildTileDrawList(float left, float top, float right, float bottom, TileRow* lists, DrawItem* entries,
                      int size, int* full);
int buildSquidDrawList(float left, float top, float right, float bottom, DrawItem* entries, int size);

// Scrolls the view so that it shows the cell position (x, y) in its centre.
void setViewToCell(float x, float y);
inline void centerViewOn(float x, float y) { setViewToCell(x, y); }
void centerViewOnText(const char* text);
void centerViewOnSquid(int sid);
void centerViewOnHome();
// My home piece on the board (a piece of priest genus that is mine), 0 when
// there is none.
int myHomePieceSid();
void resetNoMakeMarks();

// The verification state (0: none).
int pendingVerifySid();
int lastVerifiedSidValue();
// Forgets the verification and the compression's last player (a game reset).
void resetClientBoard();
