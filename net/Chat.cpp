#include "net/Chat.h"

void startChatSystem() {}
void loadContactList() {}
void startRootServerList() {}
void showGreeting() {}
void loadMimeTypes(const char*) {}
void* startHttpServer(int, const char*) { return nullptr; }
void stopHttpServer(void*) {}
