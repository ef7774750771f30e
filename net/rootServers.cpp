#include "net/rootServers.h"

void loadRootServerList() {}
void saveRootServerList() {}
int rootServerCount() { return 0; }
const char* rootServerHost(int) { return nullptr; }
const char* rootServerText(int) { return nullptr; }
int rootServerUserCount(int) { return 0; }
void setRootServerUserCount(int, int) {}
void addRootServerEntry(const char*) {}
