/*
 * Holds an ordered array of text copies that the list owns and searches from the front. load()
 * fills it through add(), and save() writes it back, one line per text. The stored checksum
 * follows load(), clear(), checksum() and add() with recount; after a plain add() or replace() it
 * keeps its old value until checksum() runs.
 */
#include "shell/StringList.h"

#include "shell/BaseFile.h"
#include "shell/exceptions.h"
#include "shell/trace.h"

#include <cctype>
#include <cstring>
#include <string>
#include <strings.h>

static char* heapCopy(const char* s)
{
    size_t n = strlen(s);
    char* c = new char[n + 1];
    memcpy(c, s, n + 1);
    return c;
}

StringList::StringList(int flags) : flags_(flags)
{
    items_ = new char*[capacity_]();
}

StringList::~StringList()
{
    clear();
    delete[] items_;
}

void StringList::clear()
{
    for (int i = 0; i < count_; i++) {
        delete[] items_[i];
        items_[i] = nullptr;
    }
    count_ = 0;
    checksum_ = 0;
}

void StringList::load(const char* path)
{
    // Runs before the file is opened, so a null path or a throwing open leaves an empty list.
    clear();
    if (!path)
        return;
    BaseFile bf;
    bf.open(path, BF_READ);
    while (!bf.eof()) {
        char line[257];
        memset(line, 0, sizeof line);
        long before = bf.tell();
        bf.readLine(line, 256);
        if (bf.tell() == before)
            break;   // nothing more could be read
        if (flags_ & SL_STRIP_LINE_ENDS)
            line[strcspn(line, "\r\n")] = 0;
        // With SL_STRIP_LINE_ENDS blank lines are empty by now and skipped; without it they still
        // hold their line end and are kept.
        if (line[0])
            add(line);
    }
    checksum();
}

int StringList::save(const char* path) const
{
    if (!path)
        return 0;
    try {
        BaseFile bf;
        bf.open(path, BF_WRITE, true);
        for (int i = 0; i < count_; i++) {
            size_t n = strlen(items_[i]);
            // Texts loaded without SL_STRIP_LINE_ENDS bring their own newline; a second one would
            // put blank lines into the file.
            bf.write(items_[i], n);
            if (!strchr(items_[i], '\n'))
                bf.write("\n", 1);
        }
        return bf.close() == 0 ? 1 : 0;
    } catch (const EX_UNABLE_TO_OPEN_FILE&) {
        return 0;
    }
}

void StringList::add(const char* text, bool recount)
{
    if (!text)
        return;
    if ((flags_ & SL_UNIQUE) && find(text, false) >= 0)
        return;
    if (count_ >= capacity_) {
        // Capacity goes 20, 30, 45. The texts themselves do not move, so pointers from item() stay
        // valid.
        int grown = capacity_ + capacity_ / 2;
        char** items = new char*[grown]();
        memcpy(items, items_, sizeof(char*) * (size_t)count_);
        delete[] items_;
        items_ = items;
        capacity_ = grown;
    }
    items_[count_++] = heapCopy(text);
    if (recount)
        checksum();
}

int StringList::find(const char* text, bool substring) const
{
    if (!text)
        return -1;
    bool ignoreCase = (flags_ & SL_IGNORE_CASE) != 0;
    for (int i = 0; i < count_; i++) {
        const char* it = items_[i];
        if (!substring) {
            if ((ignoreCase ? strcasecmp(it, text) : strcmp(it, text)) == 0)
                return i;
        } else if (ignoreCase) {
            // Just the stored text is raised to upper case, so the searched text must be passed in
            // upper case.
            std::string upper = it;
            for (char& c : upper)
                c = (char)toupper((unsigned char)c);
            if (strstr(upper.c_str(), text))
                return i;
        } else if (strstr(it, text)) {
            return i;
        }
    }
    return -1;
}

void StringList::replace(int index, const char* text)
{
    if (index < 0 || index >= count_ || !items_[index] || !text)
        return;
    delete[] items_[index];
    items_[index] = heapCopy(text);
}

int StringList::checksum()
{
    // Adds byte + 1 per character: "ab" gives 98 + 99 = 197, and so does "ba", as order does not
    // count. Unsigned, so a large sum wraps.
    unsigned sum = 0;
    for (int i = 0; i < count_; i++)
        for (const char* p = items_[i]; *p; p++)
            sum += (unsigned char)*p + 1u;
    checksum_ = (int)sum;
    return checksum_;
}
