#include "shell/regexp.h"

#include <cctype>
#include <cstring>

#include "shell/memalloc.h"
#include "shell/trace.h"

// Node layout: one opcode byte, a 16-bit offset to the next node (high byte
// first; 0 = none; backwards for BACK, forwards otherwise), then the operand
// of the opcodes that have one (a NUL-terminated string, or a node).
namespace {

enum Opcode : unsigned char {
    END = 0,      // end of the program: success
    BOL = 1,      // start of the subject
    EOL = 2,      // end of the subject
    ANY = 3,      // any one character
    ANYOF = 4,    // any character of the operand string
    ANYBUT = 5,   // any character not in the operand string
    BRANCH = 6,   // the operand node, else the next BRANCH
    BACK = 7,     // nothing; points backwards
    EXACTLY = 8,  // the operand string
    NOTHING = 9,  // the empty string
    STAR = 10,    // the simple operand node, 0 or more times
    PLUS = 11,    // the simple operand node, 1 or more times
    WORDA = 12,   // start of a word
    WORDZ = 13,   // end of a word
    OPEN = 20,    // OPEN + n: start of group n (1..9)
    CLOSE = 30,   // CLOSE + n: end of group n
};

// What a compiled piece is known to do.
enum { WORST = 0, HASWIDTH = 1, SIMPLE = 2, SPSTART = 4 };

const char META[] = "^$.[()|?+*\\\n";

bool isQuantifier(char c) { return c == '*' || c == '+' || c == '?'; }

void compileError()
{
    assertFailed("0", __FILE__, __LINE__);
}

// Both passes of the compiler: without `code` it only counts the bytes.
struct Compiler {
    const char* parse = nullptr;
    int npar = 1;
    unsigned char* code = nullptr;
    long size = 0;

    int op(long p) const { return code[p]; }

    long nextOf(long p) const
    {
        if (!code)
            return -1;
        int offset = (code[p + 1] << 8) | code[p + 2];
        if (offset == 0)
            return -1;
        return op(p) == BACK ? p - offset : p + offset;
    }

    long emitNode(int opcode)
    {
        long at = size;
        if (code) {
            code[at] = (unsigned char)opcode;
            code[at + 1] = 0;
            code[at + 2] = 0;
        }
        size += 3;
        return at;
    }

    void emitByte(int b)
    {
        if (code)
            code[size] = (unsigned char)b;
        size += 1;
    }

    // Puts a node before the operand at `at`, moving the operand up.
    void insertOp(int opcode, long at)
    {
        if (code) {
            memmove(code + at + 3, code + at, (size_t)(size - at));
            code[at] = (unsigned char)opcode;
            code[at + 1] = 0;
            code[at + 2] = 0;
        }
        size += 3;
    }

    // Sets the next pointer of the last node in the chain from p.
    void tail(long p, long val)
    {
        if (!code || p < 0)
            return;
        long scan = p;
        for (long n; (n = nextOf(scan)) >= 0;)
            scan = n;
        long offset = op(scan) == BACK ? scan - val : val - scan;
        code[scan + 1] = (unsigned char)((offset >> 8) & 0xFF);
        code[scan + 2] = (unsigned char)(offset & 0xFF);
    }

    // tail() on the operand of a BRANCH; nothing for other nodes.
    void opTail(long p, long val)
    {
        if (!code || p < 0 || op(p) != BRANCH)
            return;
        tail(p + 3, val);
    }

    long reg(bool paren, int* flagp);
    long branch(int* flagp);
    long piece(int* flagp);
    long atom(int* flagp);
};

long Compiler::reg(bool paren, int* flagp)
{
    *flagp = HASWIDTH;
    long ret = -1;
    int parno = 0;
    if (paren) {
        if (npar >= Regexp::NSUBEXP) {
            compileError();  // more than nine groups
            return -1;
        }
        parno = npar++;
        ret = emitNode(OPEN + parno);
    }
    int flags;
    long br = branch(&flags);
    if (br < 0)
        return -1;
    if (ret >= 0)
        tail(ret, br);
    else
        ret = br;
    if (!(flags & HASWIDTH))
        *flagp &= ~HASWIDTH;
    *flagp |= flags & SPSTART;
    while (*parse == '|' || *parse == '\n') {
        parse++;
        br = branch(&flags);
        if (br < 0)
            return -1;
        tail(ret, br);
        if (!(flags & HASWIDTH))
            *flagp &= ~HASWIDTH;
        *flagp |= flags & SPSTART;
    }
    long ender = emitNode(paren ? CLOSE + parno : END);
    tail(ret, ender);
    for (long b = ret; b >= 0; b = nextOf(b))
        opTail(b, ender);
    if (paren) {
        if (*parse != ')') {
            compileError();  // unmatched parenthesis
            return -1;
        }
        parse++;
    } else if (*parse) {
        compileError();  // ')' without '(' or text left over
        return -1;
    }
    return ret;
}

long Compiler::branch(int* flagp)
{
    *flagp = WORST;
    long ret = emitNode(BRANCH);
    long chain = -1;
    while (*parse && *parse != '|' && *parse != '\n' && *parse != ')') {
        int flags;
        long latest = piece(&flags);
        if (latest < 0)
            return -1;
        *flagp |= flags & HASWIDTH;
        if (chain < 0)
            *flagp |= flags & SPSTART;
        else
            tail(chain, latest);
        chain = latest;
    }
    if (chain < 0)
        emitNode(NOTHING);
    return ret;
}

long Compiler::piece(int* flagp)
{
    int flags;
    long ret = atom(&flags);
    if (ret < 0)
        return -1;
    char q = *parse;
    if (!isQuantifier(q)) {
        *flagp = flags;
        return ret;
    }
    if (!(flags & HASWIDTH) && q != '?') {
        compileError();  // '*' or '+' on an operand that can be empty
        return -1;
    }
    *flagp = q != '+' ? (WORST | SPSTART) : (WORST | HASWIDTH);
    if (q == '*' && (flags & SIMPLE)) {
        insertOp(STAR, ret);
    } else if (q == '*') {
        // x* as (x&|): loop back through a BRANCH, or take nothing.
        insertOp(BRANCH, ret);
        opTail(ret, emitNode(BACK));
        opTail(ret, ret);
        tail(ret, emitNode(BRANCH));
        tail(ret, emitNode(NOTHING));
    } else if (q == '+' && (flags & SIMPLE)) {
        insertOp(PLUS, ret);
    } else if (q == '+') {
        // x+ as x(&|): after x, loop back or go on.
        long next = emitNode(BRANCH);
        tail(ret, next);
        tail(emitNode(BACK), ret);
        tail(next, emitNode(BRANCH));
        tail(ret, emitNode(NOTHING));
    } else {
        // x? as (x|).
        insertOp(BRANCH, ret);
        tail(ret, emitNode(BRANCH));
        long next = emitNode(NOTHING);
        tail(ret, next);
        opTail(ret, next);
    }
    parse++;
    if (isQuantifier(*parse)) {
        compileError();  // a quantifier right after another
        return -1;
    }
    return ret;
}

long Compiler::atom(int* flagp)
{
    *flagp = WORST;
    long ret;
    char c = *parse++;
    switch (c) {
    case '^':
        ret = emitNode(BOL);
        break;
    case '$':
        ret = emitNode(EOL);
        break;
    case '.':
        ret = emitNode(ANY);
        *flagp |= HASWIDTH | SIMPLE;
        break;
    case '[': {
        // The operand is a bitmap of the 256 characters (bit c of byte c / 8).
        if (*parse == '^') {
            ret = emitNode(ANYBUT);
            parse++;
        } else {
            ret = emitNode(ANYOF);
        }
        unsigned char set[32] = {};
        auto add = [&set](int ch) { set[(unsigned char)ch >> 3] |= (unsigned char)(1u << (ch & 7)); };
        if (*parse == ']' || *parse == '-')
            add((unsigned char)*parse++);
        while (*parse && *parse != ']') {
            if (*parse == '-') {
                parse++;
                if (*parse == ']' || *parse == 0) {
                    add('-');
                } else {
                    int from = (unsigned char)parse[-2] + 1;
                    int to = (unsigned char)*parse;
                    if (from > to + 1) {
                        compileError();  // range end below its start
                        return -1;
                    }
                    for (; from <= to; ++from)
                        add(from);
                    parse++;
                }
            } else {
                add((unsigned char)*parse++);
            }
        }
        for (unsigned char b : set)
            emitByte(b);
        if (*parse != ']') {
            compileError();  // unmatched '['
            return -1;
        }
        parse++;
        *flagp |= HASWIDTH | SIMPLE;
        break;
    }
    case '(': {
        int flags;
        ret = reg(true, &flags);
        if (ret < 0)
            return -1;
        *flagp |= flags & (HASWIDTH | SPSTART);
        break;
    }
    case '?':
    case '+':
    case '*':
        compileError();  // a quantifier with nothing before it
        return -1;
    case '\\':
        if (*parse == 0) {
            compileError();  // a backslash at the very end
            return -1;
        }
        if (*parse == '<' || *parse == '>') {
            ret = emitNode(*parse == '<' ? WORDA : WORDZ);
            parse++;
            break;
        }
        ret = emitNode(EXACTLY);
        emitByte((unsigned char)*parse++);
        emitByte(0);
        *flagp |= HASWIDTH | SIMPLE;
        break;
    case 0:
    case '|':
    case '\n':
    case ')':
        // The branch stops before these; reaching one is a fault of ours.
        parse--;
        compileError();
        return -1;
    default: {
        parse--;
        size_t len = strcspn(parse, META);
        if (len == 0) {
            compileError();
            return -1;
        }
        // Leave the last character for a quantifier that follows the run.
        if (len > 1 && isQuantifier(parse[len]))
            len--;
        *flagp |= HASWIDTH;
        if (len == 1)
            *flagp |= SIMPLE;
        ret = emitNode(EXACTLY);
        while (len--)
            emitByte((unsigned char)*parse++);
        emitByte(0);
        break;
    }
    }
    return ret;
}

// Letters, digits and '_' of the 7-bit characters; the others as the C
// library's character classes say.
struct WordTable {
    bool ascii[128];
    WordTable()
    {
        for (int c = 0; c < 128; ++c)
            ascii[c] = c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }
};
const WordTable wordTable;

inline bool isWordChar(char ch)
{
    unsigned char c = (unsigned char)ch;
    if (c < 128)
        return wordTable.ascii[c];
    return isalnum(c) != 0;
}

inline bool inSet(const unsigned char* set, char ch)
{
    unsigned char c = (unsigned char)ch;
    return (set[c >> 3] >> (c & 7)) & 1;
}

// The matcher's working state for one match.
struct Matcher {
    enum { MAX_DEPTH = 20000 };
    Regexp::Program* prog;
    const unsigned char* code;
    const char* input;
    const char* bol;
    int depth = 0;
    bool tooDeep = false;

    long nextOf(long p) const
    {
        int offset = (code[p + 1] << 8) | code[p + 2];
        if (offset == 0)
            return -1;
        return code[p] == BACK ? p - offset : p + offset;
    }
    const char* operand(long p) const { return reinterpret_cast<const char*>(code + p + 3); }
    const unsigned char* setOf(long p) const { return code + p + 3; }

    // Sub-match pointers are only ever written on the way back from a
    // successful END, so an attempt that fails leaves them as they were:
    // the caller clears them once per match, not once per attempt.
    bool tryAt(const char* at)
    {
        input = at;
        if (run(1)) {
            prog->startp[0] = at;
            prog->endp[0] = input;
            return true;
        }
        return false;
    }

    bool run(long scan)
    {
        if (++depth > MAX_DEPTH) {
            tooDeep = true;
            --depth;
            return false;
        }
        bool r = nodes(scan);
        --depth;
        return r;
    }

    // How many times the simple node at p matches from the input on; the
    // input moves past them.
    size_t repeat(long p)
    {
        const char* s = input;
        switch (code[p]) {
        case ANY:
            s += strlen(s);
            break;
        case EXACTLY: {
            char ch = *operand(p);
            while (*s && *s == ch)
                ++s;
            break;
        }
        case ANYOF: {
            const unsigned char* set = setOf(p);
            while (*s && inSet(set, *s))
                ++s;
            break;
        }
        case ANYBUT: {
            const unsigned char* set = setOf(p);
            while (*s && !inSet(set, *s))
                ++s;
            break;
        }
        default:
            assertFailed("0", __FILE__, __LINE__);
            return 0;
        }
        size_t count = (size_t)(s - input);
        input = s;
        return count;
    }

    bool nodes(long scan);
};

bool Matcher::nodes(long scan)
{
    while (scan >= 0) {
        if (tooDeep)
            return false;
        long next = nextOf(scan);
        int opc = code[scan];
        switch (opc) {
        case BOL:
            if (input != bol)
                return false;
            break;
        case EOL:
            if (*input)
                return false;
            break;
        case WORDA:
            if (!isWordChar(*input))
                return false;
            if (input > bol && isWordChar(input[-1]))
                return false;
            break;
        case WORDZ:
            if (isWordChar(*input))
                return false;
            break;
        case ANY:
            if (!*input)
                return false;
            input++;
            break;
        case EXACTLY: {
            const char* opnd = operand(scan);
            const char* in = input;
            while (*opnd && *opnd == *in) {
                ++opnd;
                ++in;
            }
            if (*opnd)
                return false;
            input = in;
            break;
        }
        case ANYOF:
            if (!*input || !inSet(setOf(scan), *input))
                return false;
            input++;
            break;
        case ANYBUT:
            if (!*input || inSet(setOf(scan), *input))
                return false;
            input++;
            break;
        case NOTHING:
        case BACK:
            break;
        case BRANCH: {
            if (next < 0 || code[next] != BRANCH) {
                next = scan + 3;  // one choice: no need to come back
                break;
            }
            do {
                const char* save = input;
                if (run(scan + 3))
                    return true;
                input = save;
                scan = nextOf(scan);
            } while (scan >= 0 && code[scan] == BRANCH);
            return false;
        }
        case STAR:
        case PLUS: {
            char nextch = next >= 0 && code[next] == EXACTLY ? *operand(next) : 0;
            size_t min = opc == STAR ? 0 : 1;
            const char* save = input;
            size_t no = repeat(scan + 3);
            for (;;) {
                if (no < min)
                    return false;
                if (nextch == 0 || *input == nextch)
                    if (run(next))
                        return true;
                if (no == 0)
                    return false;
                no--;
                input = save + no;
            }
        }
        case END:
            return true;
        default:
            if (opc > OPEN && opc < (int)OPEN + (int)Regexp::NSUBEXP) {
                int n = opc - OPEN;
                const char* save = input;
                if (!run(next))
                    return false;
                if (!prog->startp[n])
                    prog->startp[n] = save;
                return true;
            }
            if (opc > CLOSE && opc < (int)CLOSE + (int)Regexp::NSUBEXP) {
                int n = opc - CLOSE;
                const char* save = input;
                if (!run(next))
                    return false;
                if (!prog->endp[n])
                    prog->endp[n] = save;
                return true;
            }
            assertFailed("0", __FILE__, __LINE__);  // not an opcode
            return false;
        }
        scan = next;
    }
    assertFailed("0", __FILE__, __LINE__);  // a chain without END
    return false;
}

// The characters that can begin a match from node `scan` on, gathered into
// `set`; answers whether the rest can match without taking a character
// (then every position may begin a match). `budget` bounds the walk over
// nested alternatives; running out answers true as well.
bool gatherFirst(const unsigned char* code, long scan, unsigned char* set, int& budget)
{
    auto nextOf = [code](long p) -> long {
        int offset = (code[p + 1] << 8) | code[p + 2];
        if (offset == 0)
            return -1;
        return code[p] == BACK ? p - offset : p + offset;
    };
    // The characters a simple node takes.
    auto addSimple = [code, set](long p) {
        switch (code[p]) {
        case EXACTLY: {
            unsigned char c = code[p + 3];
            set[c >> 3] |= (unsigned char)(1u << (c & 7));
            break;
        }
        case ANYOF:
            for (int i = 0; i < 32; ++i)
                set[i] |= code[p + 3 + i];
            break;
        case ANYBUT:
            for (int i = 0; i < 32; ++i)
                set[i] |= (unsigned char)~code[p + 3 + i];
            break;
        default:  // ANY
            for (int i = 0; i < 32; ++i)
                set[i] = 0xFF;
            break;
        }
        set[0] &= 0xFE;  // nothing matches the subject's end
    };
    while (scan >= 0) {
        if (--budget < 0)
            return true;
        int opc = code[scan];
        switch (opc) {
        case END:
            return true;
        case ANY:
        case EXACTLY:
        case ANYOF:
        case ANYBUT:
        case PLUS:
            addSimple(opc == PLUS ? scan + 3 : scan);
            return false;
        case STAR:
            addSimple(scan + 3);
            break;
        case BRANCH: {
            long next = nextOf(scan);
            if (next < 0 || code[next] != BRANCH)
                break;  // one choice: its operand follows
            bool empty = false;
            for (long b = scan; b >= 0 && code[b] == BRANCH; b = nextOf(b))
                empty |= gatherFirst(code, b + 3, set, budget);
            return empty;
        }
        default:  // zero-width nodes: ^ $ \< \> groups, NOTHING, BACK
            break;
        }
        scan = opc == BRANCH ? scan + 3 : nextOf(scan);
    }
    return true;
}

}  // namespace

Regexp::Regexp(const char* pattern)
{
    if (!pattern) {
        compileError();
        return;
    }
    // First pass: the size.
    Compiler c;
    c.parse = pattern;
    c.emitByte(MAGIC);
    int flags;
    if (c.reg(false, &flags) < 0)
        return;
    if (c.size >= MAX_PROGRAM) {
        compileError();  // program too large
        return;
    }
    auto* p = (Program*)memAlloc(sizeof(Program) + (size_t)c.size);
    if (!p) {
        compileError();  // no memory
        return;
    }
    memset(p, 0, sizeof(Program));
    // Second pass: the nodes.
    long counted = c.size;
    c = Compiler{};
    c.parse = pattern;
    c.code = p->code();
    c.emitByte(MAGIC);
    if (c.reg(false, &flags) < 0 || c.size != counted) {
        memFree(p);
        return;
    }

    // The hints: with a single top-level alternative, its first literal
    // character or its anchor, and the longest literal it must contain.
    const unsigned char* code = p->code();
    long scan = 1;
    long first = c.nextOf(scan);
    if (first >= 0 && code[first] == END) {
        scan += 3;
        if (code[scan] == EXACTLY)
            p->regstart = (char)code[scan + 3];
        else if (code[scan] == BOL)
            p->reganch = 1;
        if (flags & SPSTART) {
            const char* longest = nullptr;
            size_t len = 0;
            for (; scan >= 0; scan = c.nextOf(scan)) {
                const char* opnd = (const char*)code + scan + 3;
                if (code[scan] == EXACTLY && strlen(opnd) >= len) {
                    longest = opnd;
                    len = strlen(opnd);
                }
            }
            p->regmust = longest;
            p->regmlen = (int)len;
        }
        // The longest literal of the top-level chain, leading loop or not.
        const char* longest = nullptr;
        size_t len = 0;
        for (long at = 4; at >= 0; at = c.nextOf(at)) {
            const char* opnd = (const char*)code + at + 3;
            if (code[at] == EXACTLY && strlen(opnd) > len) {
                longest = opnd;
                len = strlen(opnd);
            }
        }
        p->required = longest;
    }
    int budget = 2000;
    p->hasFirst = gatherFirst(code, 1, p->first, budget) ? 0 : 1;
    program = p;
}

Regexp::~Regexp() { memFree(program); }

int Regexp::match(const char* text)
{
    subject = text;
    matched = 0;
    if (!text || !program) {
        assertFailed("0", __FILE__, __LINE__);
        return 0;
    }
    if (program->code()[0] != MAGIC) {
        assertFailed("0", __FILE__, __LINE__);
        return 0;
    }
    if (program->regmust && !strstr(text, program->regmust))
        return 0;
    if (program->required && program->required != program->regmust && !strstr(text, program->required))
        return 0;
    for (int i = 0; i < NSUBEXP; ++i)
        program->startp[i] = program->endp[i] = nullptr;
    Matcher m;
    m.prog = program;
    m.code = program->code();
    m.bol = text;
    bool found = false;
    if (program->reganch) {
        found = m.tryAt(text);
    } else if (program->regstart) {
        for (const char* s = text; !found && (s = strchr(s, program->regstart)) != nullptr; ++s)
            found = m.tryAt(s);
    } else if (program->hasFirst) {
        // Only positions whose character can begin a match are tried; a
        // match takes at least one character, so the end is never tried.
        const unsigned char* first = program->first;
        for (const char* s = text; !found && !m.tooDeep; ++s) {
            while (*s && !inSet(first, *s))
                ++s;
            if (!*s)
                break;
            found = m.tryAt(s);
        }
    } else {
        const char* s = text;
        do {
            found = m.tryAt(s);
        } while (!found && !m.tooDeep && *s++);
    }
    if (m.tooDeep) {
        trace(TRACE_ERROR, "Regular expression too deep for a subject of %d characters\n", (int)strlen(text));
        found = false;
    }
    if (!found)
        for (int i = 0; i < NSUBEXP; ++i)
            program->startp[i] = program->endp[i] = nullptr;
    matched = found ? 1 : 0;
    return matched;
}

char* Regexp::getMatch(int n, char* dest, int maxLength, int start)
{
    static char buffer[81];
    if (!dest) {
        dest = buffer;
        if (maxLength < 0 || maxLength > 80)
            maxLength = 80;
    }
    if (maxLength < 0)
        maxLength = 0;
    dest[0] = 0;
    if (!matched || !program || n < 0 || n >= NSUBEXP || !program->startp[n] || !program->endp[n])
        return nullptr;
    long len = program->endp[n] - program->startp[n];
    if (start < 0)
        start = 0;
    if (start >= len)
        return dest;
    long count = len - start;
    if (count > maxLength)
        count = maxLength;
    memcpy(dest, program->startp[n] + start, (size_t)count);
    dest[count] = 0;
    return dest;
}

int Regexp::matchOffset(int n) const
{
    if (!program || !matched || n < 0 || n >= NSUBEXP || !program->startp[n] || !program->startp[0])
        return -1;
    return (int)(program->startp[n] - program->startp[0]);
}

int Regexp::subjectOffset(int n) const
{
    if (!program || !matched || !subject || n < 0 || n >= NSUBEXP || !program->startp[n])
        return -1;
    return (int)(program->startp[n] - subject);
}

int Regexp::subjectEndOffset(int n) const
{
    if (!program || !matched || !subject || n < 0 || n >= NSUBEXP || !program->endp[n])
        return -1;
    return (int)(program->endp[n] - subject);
}
