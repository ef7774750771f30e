// Board replication on the client: full, small and compressed squid
// states, content and form states, destroy lists, the server's board
// verification and refused predictions; the server's state compressor;
// the renderer's draw lists and the view-centring operations.
#pragma once
#include <cstddef>
#include <cstdint>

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

// The full 24-byte state in `fullState` as a compressed state in `out`;
// answers its length.
int compressedUpdateSquid(uint8_t* out, const uint8_t* fullState);
void setSamePlayerCompression(int on);

// centerViewOn(x, y) lives with the input code (screens/UserInput.h); the
// owner of this file may move it here.
void centerViewOnText(const char* text);
void centerViewOnSquid(int sid);
void centerViewOnHome();
void resetNoMakeMarks();
