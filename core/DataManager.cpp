/*
 * Holds a file's sections as a linked list of byte streams that starts at root, and converts the
 * list to and from one file image. The name list of the subclass drives both directions: save runs
 * serialize and then writeFile, load runs readHeader and then parse, and parse lets checkImage
 * walk the marks before it touches a section. The list's own order does not matter to the file, as
 * sections are looked up by name. The member current is shared state that each findSection call
 * moves or clears.
 */
#include "core/DataManager.h"

#include <cstring>
#include <strings.h>

#include "shell/BaseFile.h"
#include "shell/exceptions.h"
#include "shell/options.h"
#include "shell/trace.h"

DataSection::DataSection(const char* text, int size) : MemStream(size > 0 ? size : 1) { setName(text); }

void DataSection::setName(const char* text)
{
    memset(name, 0, sizeof name);
    if (text) {
        size_t n = strnlen(text, sizeof name - 1);
        memcpy(name, text, n);
    }
}

void DataSection::trim()
{
    if (alloc == end)
        return;
    if (end > 0) {
        uint8_t* b = new uint8_t[(size_t)end];
        memcpy(b, buf, (size_t)end);
        int n = end;
        adopt(b, n, n);
        pos = n;
    } else {
        release();
    }
}

DataManager::~DataManager()
{
    while (root) {
        DataSection* s = root;
        root = s->next;
        delete s;
    }
    current = nullptr;
}

const char* DataManager::fileName()
{
    assertFailed("0", "DataManager", __LINE__);
    return "";
}

const char* DataManager::sectionNames()
{
    assertFailed("0", "DataManager", __LINE__);
    return "/";
}

void DataManager::writeHeader(MarkStream&) {}

bool DataManager::readHeader(MarkStream&) { return true; }

// Answers a pointer into one buffer per thread, which the next call overwrites, so a caller that
// needs the name for longer copies it. With the list "/A/B/", n = 1 passes over A, moves p behind
// the next slash and copies B; n = 2 finds p on the final zero and answers the empty text that
// ends the callers' loops.
const char* DataManager::sectionName(int n)
{
    static thread_local char out[SECTION_NAME_LEN];
    out[0] = 0;
    const char* p = sectionNames();
    if (!p || *p != '/' || n < 0)
        return out;
    ++p;
    for (int i = 0; *p; ++i) {
        const char* e = strchr(p, '/');
        if (!e)
            e = p + strlen(p);
        if (e == p)
            return out;  // the empty name ends the list
        if (i == n) {
            size_t len = (size_t)(e - p);
            if (len >= sizeof out)
                len = sizeof out - 1;
            memcpy(out, p, len);
            out[len] = 0;
            return out;
        }
        p = *e ? e + 1 : e;
    }
    return out;
}

// Compares without regard to case. A miss leaves current null rather than at its former section,
// and a null name looks for a section whose name is empty.
DataSection* DataManager::findSection(const char* name)
{
    current = nullptr;
    for (DataSection* s = root; s; s = s->next)
        if (strcasecmp(s->name, name ? name : "") == 0) {
            current = s;
            break;
        }
    return current;
}

// Takes ownership of s: removeSection or the destructor deletes it later. It must not be in the
// list already, because its next link is reset here.
void DataManager::appendSection(DataSection* s)
{
    if (!root) {
        root = s;
    } else {
        DataSection* last = root;
        while (last->next)
            last = last->next;
        // The section that was last is cut to its content, so the spare room of its buffer is not
        // carried along while further sections are added; this also moves its position to its end.
        last->trim();
        last->next = s;
    }
    s->next = nullptr;
    current = s;
}

void DataManager::removeSection(DataSection* s)
{
    if (!s)
        return;
    if (root == s) {
        root = s->next;
    } else {
        DataSection* temp = root;
        while (temp && temp->next != s)
            temp = temp->next;
        if (!temp || !temp->next) {
            assertFailed("temp->next", "DataManager", __LINE__);
            return;
        }
        temp->next = s->next;
    }
    if (current == s)
        current = nullptr;
    delete s;
}

// The new section goes to the end of the list even when it replaces an old one. The name must not
// point into the old section, which is deleted before the new one reads it.
DataSection* DataManager::createSection(const char* name)
{
    if (DataSection* old = findSection(name))
        removeSection(old);
    appendSection(new DataSection(name, DEFAULT_SECTION_SIZE));
    return current;
}

void DataManager::createAllSections()
{
    if (root)
        assertFailed("root==0", "DataManager", __LINE__);
    for (int i = 0;; ++i) {
        const char* n = sectionName(i);
        if (!*n)
            break;
        char name[SECTION_NAME_LEN];
        strcpy(name, n);
        createSection(name);
    }
}

DataSection* DataManager::openForRead(const char* name, bool allowEmpty)
{
    findSection(name);
    if (!current) {
        assertFailed("current", "DataManager", __LINE__);
        return nullptr;
    }
    if (!allowEmpty && current->isEmpty())
        assertFailed("!current->isEmpty()", "DataManager", __LINE__);
    current->pos = 0;
    current->overrun = false;
    return current;
}

DataSection* DataManager::rewindForWrite(const char* name)
{
    DataSection* s = findSection(name);
    if (!s) {
        assertFailed("s", "DataManager", __LINE__);
        return nullptr;
    }
    s->pos = s->end = 0;
    return s;
}

DataSection* DataManager::renameSection(const char* newName, const char* oldName)
{
    // Names stay unique, so a section that already has the new name is removed. When the two names
    // differ only in case, as in map and MAP, the clash is the section to be renamed and has to
    // stay.
    if (DataSection* clash = findSection(newName))
        if (strcasecmp(newName, oldName) != 0)
            removeSection(clash);
    DataSection* s = findSection(oldName);
    if (s)
        s->setName(newName);
    return s;
}

DataSection* DataManager::copySection(DataManager& source, const char* name)
{
    DataSection* src = source.findSection(name);
    if (!src) {
        assertFailed("src", "DataManager", __LINE__);
        return nullptr;
    }
    char keep[SECTION_NAME_LEN];
    strcpy(keep, src->name);
    DataSection* s = createSection(keep);
    if (src->buf) {
        int n = src->end;
        uint8_t* b = new uint8_t[(size_t)(n > 0 ? n : 1)];
        if (n > 0)
            memcpy(b, src->buf, (size_t)n);
        s->adopt(b, n, n);
    }
    s->pos = 0;
    return s;
}

// Makes the section at least length bytes long. A shorter one is replaced by a new section with
// the old bytes in front and zeros behind: from 10 bytes to 16, bytes 10 to 15 are zero and end is
// 16. Pointers to the old section are then dead, so callers go on with the result.
DataSection* DataManager::reserveSection(const char* name, int length)
{
    DataSection* src = findSection(name);
    if (!src) {
        assertFailed("src", "DataManager", __LINE__);
        return nullptr;
    }
    if (src->end < length) {
        char keep[SECTION_NAME_LEN];
        strcpy(keep, src->name);
        DataSection* t = new DataSection("T$e$m$p", length);
        if (src->end > 0)
            memcpy(t->buf, src->buf, (size_t)src->end);
        t->pos = t->end = length;
        appendSection(t);
        removeSection(src);
        t->setName(keep);
        current = t;
    }
    return current;
}

bool DataManager::serialize(MemStream& out)
{
    bool whole = true;
    // The image starts in a 32 KB buffer and grows when a fort holds more;
    // only a section longer than its 16-bit mark can describe is refused.
    MarkStream dest(SERIALIZE_BUFFER_SIZE);
    writeHeader(dest);
    for (int i = 0;; ++i) {
        const char* name = sectionName(i);
        if (!*name)
            break;
        DataSection* s = findSection(name);
        if (!dest.reserve(2)) {
            whole = false;
            break;
        }
        // The mark is written even when the section is then refused. The file holds no names, so a
        // block left out would give each later section the name before its own.
        dest.beginMarkWrite();
        if (!s) {
            trace(TRACE_ERROR, "ERROR: File %s has no section %s\n", fileName(), name);
            whole = false;
            continue;
        }
        if (s->end > MAX_SECTION_LENGTH) {
            trace(TRACE_ERROR, "ERROR: Section %s of file %s holds %d bytes, more than %d\n", name, fileName(),
                  s->end, MAX_SECTION_LENGTH);
            whole = false;
            continue;
        }
        if (!dest.reserve(s->end)) {
            whole = false;
            break;
        }
        dest.write(s->buf, s->end);
    }
    dest.closeMark();
    int n = dest.end;
    int a = dest.alloc;
    uint8_t* b = dest.detach();
    out.adopt(b, n, a);
    out.pos = 0;
    return whole;
}

// Walks the marks with a position of its own, so src is left as it was. Bytes behind the last
// section are accepted.
bool DataManager::checkImage(const MarkStream& src)
{
    int32_t p = src.pos;
    for (int i = 0;; ++i) {
        const char* name = sectionName(i);
        if (!*name)
            return true;
        if (!src.buf || p < 0 || src.end - p < 2) {
            trace(TRACE_ERROR, "ERROR: File %s is damaged: it ends before section %s\n", fileName(), name);
            return false;
        }
        // The low byte comes first: bytes 5 and 0 give mark 5, thus 3 bytes of content, and the
        // next mark lies 5 bytes on. A mark below 2 would not even cover itself, and 0 would keep
        // p in place.
        int mark = src.buf[p] | (src.buf[p + 1] << 8);
        if (mark < 2 || mark > src.end - p) {
            trace(TRACE_ERROR, "ERROR: File %s is damaged: section %s runs past the end\n", fileName(), name);
            return false;
        }
        p += mark;
    }
}

bool DataManager::parse(MarkStream& src)
{
    if (src.pos != 2)
        assertFailed("srcStream.pos == 2", "DataManager", __LINE__);
    src.verifyMark();
    if (!checkImage(src))
        return false;
    for (int i = 0;; ++i) {
        const char* n = sectionName(i);
        if (!*n)
            break;
        char name[SECTION_NAME_LEN];
        strcpy(name, n);
        src.beginMarkRead();
        // The mark counts its own two bytes. checkImage has shown that it is at least 2 and fits
        // the image, so length is neither negative nor too long.
        int length = src.getMark() - 2;
        DataSection* s = new DataSection(name, length);
        src.read(s->buf, length);
        s->end = length;
        s->pos = 0;
        // An empty block does not wipe out a section that is already in memory; only one with
        // content replaces it.
        DataSection* old = findSection(name);
        if (!old) {
            appendSection(s);
        } else if (!s->isEmpty()) {
            removeSection(old);
            appendSection(s);
        } else {
            delete s;
        }
        src.verifyMark();
    }
    return true;
}

bool DataManager::save()
{
    MemStream out;
    bool ok = false;
    // An image that lost a section would cost the file on disk its data.
    if (serialize(out))
        ok = writeFile(out.buf, out.end);
    else
        trace(TRACE_ERROR, "ERROR: File %s not saved: a section is missing or too large\n", fileName());
    out.release();
    return ok;
}

bool DataManager::writeFile(const uint8_t* bytes, int length)
{
    if (readOnlyForts)
        return false;
    // saveWholeFile writes a new file beside the old one and renames it over
    // it, so an old file without write permission is replaced as well, and
    // the old file stays whole until the new one is complete.
    return saveWholeFile(fileName(), bytes, (size_t)(length > 0 ? length : 0)) == 1;
}

bool DataManager::load()
{
    const char* name = fileName();
    long size = 0;
    uint8_t* data = nullptr;
    try {
        data = loadWholeFile(name, true, &size, 0);
    } catch (const EX_UNABLE_TO_OPEN_FILE&) {
        data = nullptr;
    }
    if (!data)
        return false;
    // Stream lengths are int, so a larger file cannot be adopted. The data still belongs to this
    // function here and is deleted by hand.
    if (size > 0x7fffffffL) {
        delete[] data;
        trace(TRACE_ERROR, "ERROR: File %s is too large\n", name);
        return false;
    }
    MarkStream image;
    image.adopt(data, (int)size, (int)size);
    bool ok = false;
    if (readHeader(image))
        ok = parse(image);
    image.release();
    return ok;
}

void DataManager::report(const char* text)
{
    trace(TRACE_GENERAL, "File %s: %s\n", fileName(), text ? text : "");
    // The total counts section content only, without header and marks.
    int total = 0;
    for (int i = 0;; ++i) {
        const char* n = sectionName(i);
        if (!*n)
            break;
        char name[SECTION_NAME_LEN];
        strcpy(name, n);
        DataSection* s = findSection(name);
        if (s)
            total += s->end;
        else
            trace(TRACE_GENERAL, "ERROR: Missing section %s\n", name);
    }
    trace(TRACE_GENERAL, "%04d bytes total.\n", total);
}
