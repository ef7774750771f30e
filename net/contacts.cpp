/*
 * Holds the contacts in one fixed array, theContactList, and copies that array to and from a file.
 * An id of 0 marks a free record, so lookups, removals and the search for room all go by the id.
 * Removing a contact blanks its record and shifts nothing, so the other indices stay valid.
 * Changes stay in memory until saveContactsTo is called, and a load replaces the whole list.
 */
#include "net/contacts.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/Player.h"
#include "shell/ConfigInterface.h"
#include "shell/byteorder.h"
#include "shell/textutil.h"
#include "shell/trace.h"

ContactList theContactList;

void ContactList::zero()
{
    for (Contact& c : records)
        c = Contact{};
}

// A known id keeps its record: the name is replaced and the new flags join the old ones. Otherwise
// the first free record is taken and its flags start afresh.
int ContactList::add(int id, const char* name, int flags)
{
    if (id != 0 && id == mySubId)
        return -1;
    int index = -1;
    bool existing = false;
    // CONTACT_NO_ID identifies nobody, so each add with it takes a new record instead of
    // overwriting another contact without an id.
    if (id != CONTACT_NO_ID) {
        for (int i = 0; i < MAX_CONTACTS; ++i)
            if (records[i].id == id) {
                index = i;
                existing = true;
                break;
            }
    }
    if (index < 0)
        for (int i = 0; i < MAX_CONTACTS; ++i)
            if (records[i].id == 0) {
                index = i;
                break;
            }
    if (index < 0)
        return -1;
    Contact& c = records[index];
    if (existing) {
        snprintf(c.name, sizeof c.name, "%s", name ? name : "");
        c.flags = (uint8_t)(c.flags | flags);
    } else {
        c.id = id;
        // Without a name the id stands in for it: 1234 becomes "Unknown000004d2".
        if (name)
            snprintf(c.name, sizeof c.name, "%s", name);
        else
            snprintf(c.name, sizeof c.name, "Unknown%08x", (unsigned)id);
        c.flags = (uint8_t)flags;
    }
    if (id == CONTACT_NO_ID)
        c.flags = (uint8_t)(c.flags & ~CONTACT_FROM_FILE);
    sanitizePlayerName(index, c.name, sizeof c.name);
    return index;
}

void ContactList::clearFlags(int flags)
{
    for (Contact& c : records)
        if (c.id != 0)
            c.flags = (uint8_t)(c.flags & ~flags);
}

namespace {

std::string contactFilePath() { return std::string(configDataDirectory()) + "!contacts.dat"; }

}  // namespace

bool loadContactsFrom(const char* path)
{
    theContactList.zero();
    FILE* f = path ? fopen(path, "rb") : nullptr;
    if (!f)
        return false;
    // A full list is exactly the file's size; only what fits is read.
    uint8_t bytes[CONTACT_FILE_SIZE];
    size_t n = fread(bytes, 1, sizeof bytes, f);
    if (fgetc(f) != EOF)
        trace(TRACE_GENERAL, "The contact file %s holds more than %d contacts; the rest is not read\n", path,
              MAX_CONTACTS);
    fclose(f);
    // Only whole records are taken: 100 bytes give two, because a third would need 144.
    for (size_t i = 0; i < MAX_CONTACTS && (i + 1) * CONTACT_RECORD_SIZE <= n; ++i) {
        const uint8_t* r = bytes + i * CONTACT_RECORD_SIZE;
        Contact& c = theContactList.records[i];
        memcpy(c.name, r, CONTACT_NAME_LEN);
        // The file may fill all 40 bytes, so the end is forced here.
        c.name[CONTACT_NAME_LEN - 1] = 0;
        c.flags = r[40];
        c.id = (int32_t)get32(r + 44);
    }
    return true;
}

bool saveContactsTo(const char* path)
{
    if (!path)
        return false;
    // Zeroed first, so the padding and the last byte of each name, which strncpy does not reach,
    // are written as 0.
    uint8_t bytes[CONTACT_FILE_SIZE] = {};
    for (int i = 0; i < MAX_CONTACTS; ++i) {
        const Contact& c = theContactList.records[i];
        uint8_t* r = bytes + (size_t)i * CONTACT_RECORD_SIZE;
        strncpy(reinterpret_cast<char*>(r), c.name, CONTACT_NAME_LEN - 1);
        r[40] = c.flags;
        put32(r + 44, (uint32_t)c.id);
    }
    // The old file stays whole until the rename, so a failed write cannot leave half a list under
    // the real name.
    std::string temporary = std::string(path) + ".tmp";
    FILE* f = fopen(temporary.c_str(), "wb");
    if (!f) {
        trace(TRACE_ERROR, "ERROR in saveContacts: cannot write %s\n", temporary.c_str());
        return false;
    }
    bool ok = fwrite(bytes, 1, sizeof bytes, f) == sizeof bytes;
    // Buffered bytes may fail only at the close, so its result counts too; the close comes first
    // to run even after a short write.
    ok = fclose(f) == 0 && ok;
    if (!ok || rename(temporary.c_str(), path) != 0) {
        trace(TRACE_ERROR, "ERROR in saveContacts: cannot write %s\n", path);
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

void loadContacts()
{
    std::string path = contactFilePath();
    loadContactsFrom(path.c_str());
}

int addContact(int id, const char* name, int flags) { return theContactList.add(id, name, flags); }

void clearContactFlag(int id, int flags)
{
    if (id == 0) {
        theContactList.clearFlags(flags);
        return;
    }
    for (Contact& c : theContactList.records)
        if (c.id == id)
            c.flags = (uint8_t)(c.flags & ~flags);
}

void removeContact(int id)
{
    if (id == 0)
        return;
    for (Contact& c : theContactList.records)
        if (c.id == id)
            c = Contact{};
}

void clearAllContacts()
{
    for (Contact& c : theContactList.records)
        if (c.id != 0)
            c = Contact{};
}

// The name handed out points into the list itself, so it changes with the record.
bool contactAt(int index, int* subId, const char** name)
{
    if (index < 0 || index >= MAX_CONTACTS || theContactList.records[index].id == 0)
        return false;
    if (subId)
        *subId = theContactList.records[index].id;
    if (name)
        *name = theContactList.records[index].name;
    return true;
}
