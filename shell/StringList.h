// A list of heap texts, loaded from and saved to text files line by line.
#pragma once

enum {
    SL_STRIP_LINE_ENDS = 1,   // lines lose CR and LF when loaded
    SL_IGNORE_CASE = 2,       // compares ignore letter case
    SL_UNIQUE = 4,            // adding a text already present does nothing
};

class StringList {
public:
    explicit StringList(int flags = 0);
    ~StringList();
    StringList(const StringList&) = delete;
    StringList& operator=(const StringList&) = delete;

    void clear();
    // A missing file throws EX_UNABLE_TO_OPEN_FILE (check first).
    void load(const char* path);
    // Answers 1 when the file was written.
    int save(const char* path) const;
    void add(const char* text, bool recount = false);
    int find(const char* text, bool substring = false) const;
    void replace(int index, const char* text);
    int checksum();

    int count() const { return count_; }
    const char* item(int index) const
    {
        return index >= 0 && index < count_ ? items_[index] : nullptr;
    }
    const char* operator[](int index) const { return item(index); }
    int flags() const { return flags_; }
    int lastChecksum() const { return checksum_; }

private:
    int count_ = 0;
    int capacity_ = 20;
    char** items_ = nullptr;
    int flags_ = 0;
    int checksum_ = 0;
};
