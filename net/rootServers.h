// The list of root servers: "rootservers.dat" in the data set, the entry
// in use, and the entries a root server sends.
#pragma once

void loadRootServerList();
void saveRootServerList();
int rootServerCount();
// The host of entry n, or null out of range.
const char* rootServerHost(int n);
// The whole entry text of entry n ("host;name;count"), or null.
const char* rootServerText(int n);
int rootServerUserCount(int n);
void setRootServerUserCount(int n, int count);
// Adds an entry text received from a root server (an entry with the same
// address is replaced, keeping its count).
void addRootServerEntry(const char* text);
