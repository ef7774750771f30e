// Regular expressions: a pattern compiled once into a small byte program and
// matched by backtracking against subject texts.
//
// Syntax: alternatives separated by '|' or by a newline; pieces are atoms
// optionally followed by '*', '+' or '?'; atoms are '^' (start of subject),
// '$' (end of subject), '.', a bracket expression ("[a-z_]", "[^;]"), a
// group "(...)" (at most nine), "\<" and "\>" (word start and end), a
// backslash-escaped character, or any other character standing for itself.
// The whole match is sub-match 0; groups are 1..9 in order of their opening
// parentheses.  A pattern that does not compile is a broken invariant: it
// raises an assertion and leaves the object without a program.
#pragma once

class Regexp {
public:
    enum { NSUBEXP = 10 };

    // The compiled program: the sub-match pointers of the last match, the
    // match hints and the node bytes after this header.
    struct Program {
        const char* startp[NSUBEXP];
        const char* endp[NSUBEXP];
        char regstart;        // every match begins with it (0: none)
        char reganch;         // anchored at the start of the subject
        const char* regmust;  // every match contains it (null: none)
        int regmlen;
        // Search hints: the longest literal every match contains (with or
        // without a leading loop), and the characters a match can begin
        // with (hasFirst 0: any position may begin one).
        const char* required;
        char hasFirst;
        unsigned char first[32];
        unsigned char* code() { return reinterpret_cast<unsigned char*>(this + 1); }
        const unsigned char* code() const { return reinterpret_cast<const unsigned char*>(this + 1); }
    };

    Program* program = nullptr;  // null when the pattern did not compile
    int matched = 0;             // the answer of the last match
    const char* subject = nullptr;  // not copied: the caller keeps it alive

    explicit Regexp(const char* pattern);
    ~Regexp();
    Regexp(const Regexp&) = delete;
    Regexp& operator=(const Regexp&) = delete;

    // 1 when the pattern matches somewhere in the subject.
    int match(const char* text);
    // Copies sub-match n from `start` on, at most `maxLength` characters and
    // a NUL, into `dest` (null: a static buffer of 81 bytes).  Answers the
    // destination, or null (and an empty destination) when the last match
    // failed or sub-match n took no part in it.
    char* getMatch(int n, char* dest = nullptr, int maxLength = 80, int start = 0);
    // Start of sub-match n minus the start of the whole match / of the
    // subject; -1 when there is no program, no match or no such sub-match.
    int matchOffset(int n) const;
    int subjectOffset(int n) const;
    // End of sub-match n minus the start of the subject, or -1 likewise.
    int subjectEndOffset(int n) const;

    // The program's size limit and first byte.
    enum { MAX_PROGRAM = 32767, MAGIC = 156 };
};
