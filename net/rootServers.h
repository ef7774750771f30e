// The list of known root servers: the user's copy "!rootservers.dat" in the
// data folder, else the shipped "rootservers.dat", extended by the lists
// root servers send and by the add-server dialog.  One entry a line:
// "address:port;name;count" (the count may be missing).  The key
// "curServer" holds the index in use (-1: a local server found on the LAN).
#pragma once

constexpr int ROOT_SERVER_NAME_LEN = 80;

void loadRootServerList();
void saveRootServerList();
// The same with other files (tests): the user's copy, then the shipped one.
void loadRootServerListFrom(const char* userCopy, const char* shipped);
int saveRootServerListTo(const char* path);
void clearRootServerList();

int rootServerCount();
// Fills what is asked for (null buffers are skipped): empty texts and 0 for
// an entry that does not split; an index outside the list changes nothing.
void getRootServer(int index, char* address, int addressSize, char* name, int nameSize, int* count);
void addRootServer(const char* entry, int keepCount);
void setRootServerCount(int index, int count);
int findRootServer(const char* text);
// The translated "LAN Server" for index -1, else the entry's name.
const char* rootServerName();

// The host of entry n (without the port), or null out of range.
const char* rootServerHost(int n);
// The port of entry n, 0 when it names none.
int rootServerPort(int n);
// The whole entry text of entry n, or null.
const char* rootServerText(int n);
int rootServerUserCount(int n);
void setRootServerUserCount(int n, int count);
// Entries that replies from root servers may grow the list to: the server
// menu offers no more than this many.
constexpr int ROOT_SERVER_LIST_LIMIT = 20;
// An entry text received from a root server: an entry of the same address
// replaced keeping its count, or added while the list holds fewer than
// ROOT_SERVER_LIST_LIMIT entries.  False when it was refused.
bool addRootServerEntry(const char* text);
