// The contact list: the people this client can address in chat, each with
// the groups it belongs to as flag bits.  Loaded from "!contacts.dat" in the
// data folder at start-up, then kept in memory; the chat system expands
// group names through it and the chat window completes names from it.
//
// The file is the array itself: 100 records of 48 bytes, little-endian
// (name 40 bytes, flags 1 byte, 3 bytes of padding, id u32).
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int MAX_CONTACTS = 100;
constexpr int CONTACT_NAME_LEN = 40;
constexpr int CONTACT_RECORD_SIZE = 48;
constexpr size_t CONTACT_FILE_SIZE = (size_t)CONTACT_RECORD_SIZE * MAX_CONTACTS;

// Group bits (CONTACT_IN_BATTLE 32 and CONTACT_ALLY 64 are in core/Player.h).
enum { CONTACT_BATTLE_ROOM = 8, CONTACT_FROM_FILE = 0x10 };
constexpr int32_t CONTACT_NO_ID = -1;

struct Contact {
    char name[CONTACT_NAME_LEN] = {};
    uint8_t flags = 0;
    int32_t id = 0;  // 0: a free record; -1: a contact without id
};

class ContactList {
public:
    Contact records[MAX_CONTACTS];

    void zero();
    // The record index, or -1 (my own id, or the list is full).
    int add(int id, const char* name, int flags);
    void clearFlags(int flags);
};
extern ContactList theContactList;

void loadContacts();
// Reads a contact file into the list (zeroed first); false when the file
// is missing or unreadable.  A file shorter than the list fills the
// records it holds; what does not fit is not read.
bool loadContactsFrom(const char* path);
// Writes the whole list, through a temporary name renamed over the file.
bool saveContactsTo(const char* path);

int addContact(int id, const char* name, int flags);
// Clears the bits on the record with that id (id 0: on every record).
void clearContactFlag(int id, int flags);
void removeContact(int id);
void clearAllContacts();
// Record i of 100: false when it is free.
bool contactAt(int index, int* subId, const char** name);
