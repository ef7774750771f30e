#include "net/ClientBoard.h"

void registerClientBoardHandlers() {}
void handleSquidState(int, const uint8_t*, size_t) {}
void handleCompressedState(int, const uint8_t*, size_t) {}
void handleContentState(int, const uint8_t*, size_t) {}
void handleFormState(int, const uint8_t*, size_t) {}
void handleSmallState(int, const uint8_t*, size_t) {}
void handleVerifySid(int, const uint8_t*, size_t) {}
void handleVerifyFree(int, const uint8_t*, size_t) {}
void handleDestroyList(int, const uint8_t*, size_t) {}
void handleCenterView(int, const uint8_t*, size_t) {}
int compressedUpdateSquid(uint8_t*, const uint8_t*) { return 0; }
void setSamePlayerCompression(int) {}
void centerViewOnText(const char*) {}
void centerViewOnSquid(int) {}
void centerViewOnHome() {}
void resetNoMakeMarks() {}
