/*
 * Turns the text of the type files into parse-node trees and hands them over one definition at a
 * time. Scanner skips blanks and comments and makes one token stream across the files, Parser
 * applies the grammar with one token of lookahead, and both take their nodes from the same
 * BudPool. The pool is reset after onDefinition returns, so a caller has to copy what it wants to
 * keep. A language error or a full pool ends the load with false, while a missing or empty file is
 * traced and passed over.
 */
#include "core/typeLang.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "shell/trace.h"

namespace {

enum Tok {
    T_EOF, T_TYPENAME, T_TYPEFLAGS, T_CANONS, T_PROBABILITY, T_SYM1, T_SYM2, T_CONSTRUCTOR,
    T_CLIENT, T_EQ, T_SEMI, T_COLON, T_LBRACE, T_RBRACE, T_DOT, T_COMMA, T_HASH, T_IDENT,
    T_NUMBER, T_STRING, T_BAD
};

struct Keyword {
    const char* text;
    Tok tok;
};
const Keyword keywords[] = {
    {"typename", T_TYPENAME}, {"typeflags", T_TYPEFLAGS}, {"canons", T_CANONS},
    {"probability", T_PROBABILITY}, {"sym1", T_SYM1}, {"sym2", T_SYM2},
    {"constructor", T_CONSTRUCTOR}, {"client", T_CLIENT},
};

// Digits are left out, so `N1` scans as the identifier N and then the number 1, the pair that
// frameName() takes.
bool isIdentChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$';
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The node pool: taken in sequence, reset after every definition.
class BudPool {
public:
    // The array is static, so one pool may exist at a time. Starting another parse from inside
    // onDefinition would trip this assertion.
    BudPool()
    {
        QM_ASSERT(!budArray);
        budArray = new bud[BUD_POOL_SIZE];
    }
    ~BudPool()
    {
        // The node texts come from strndup and bud has no destructor, so they are freed before the
        // array goes.
        reset();
        delete[] budArray;
        budArray = nullptr;
    }
    bud* take()
    {
        if (!(nextBud < BUD_POOL_SIZE)) {
            if (!overflowed)
                assertFailed("nextBud - budArray < 10000", __FILE__, __LINE__);
            // Stays set for the rest of the load, since reset() leaves it alone. The assertion is
            // thus raised once, and the parser sees the flag and stops.
            overflowed = true;
            // The node of the last token past the end is dropped with its text.
            std::free(scratch.string);
            scratch = bud{};
            // Later calls get this same node again, so trees built after the overflow may link to
            // themselves. definition() answers false in that case, and they are never handed over.
            return &scratch;
        }
        bud* b = &budArray[nextBud++];
        *b = bud{};
        return b;
    }
    // Makes every node handed out so far invalid, texts included; pointers to them must not be
    // used afterwards.
    void reset()
    {
        for (int i = 0; i < nextBud; ++i) {
            std::free(budArray[i].string);
            budArray[i].string = nullptr;
        }
        nextBud = 0;
        std::free(scratch.string);
        scratch.string = nullptr;
    }
    bool overflowed = false;

private:
    static bud* budArray;
    int nextBud = 0;
    bud scratch;
};
bud* BudPool::budArray = nullptr;

// Identifier, number and string tokens carry a pool node; for the other kinds `node` is null.
struct Token {
    Tok tok = T_EOF;
    bud* node = nullptr;
};

class Scanner {
public:
    Scanner(const TypeFileSource& src, BudPool& pool) : src(src), pool(pool) { openNext(); }

    // Counts the newlines passed in the current file, so it is 0 on the first line. Error messages
    // show the place the scanner has reached, which is the end of the lookahead token.
    int line = 0;
    int fileIndex = -1;
    std::string fileName;
    bool failed = false;

    void parseError(const char* message)
    {
        // The load stops with this line; a damaged file never reaches an assertion.
        trace(TRACE_ERROR, "Parse error %s on line %d of %s\n", message, line, fileName.c_str());
        failed = true;
    }

    Token next()
    {
        for (;;) {
            if (pos >= text.size()) {
                // Files are joined here, between tokens: a definition may run on into the next
                // file, but a token or a comment cannot.
                if (!openNext())
                    return Token{T_EOF, nullptr};
                continue;
            }
            char c = text[pos];
            // 0x1A is the old DOS end-of-file mark (Ctrl-Z). It counts as a blank, so text after
            // it is still read.
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 0x1A) {
                if (c == '\n')
                    ++line;
                ++pos;
                continue;
            }
            if (c == '/' && pos + 1 < text.size() && text[pos + 1] == '/') {
                while (pos < text.size() && text[pos] != '\n')
                    ++pos;
                if (pos < text.size()) {
                    ++line;
                    ++pos;
                }
                continue;
            }
            if (c == '/' && pos + 1 < text.size() && text[pos + 1] == '*') {
                size_t end = text.find("*/", pos + 2);
                if (end != std::string::npos) {
                    for (size_t i = pos; i < end; ++i)
                        if (text[i] == '\n')
                            ++line;
                    pos = end + 2;
                    continue;
                }
                // An unclosed comment: its '/' matches nothing.
            }
            return scanToken();
        }
    }

private:
    const TypeFileSource& src;
    BudPool& pool;
    std::string text;
    size_t pos = 0;

    // The end-of-file hook: opens the next file of the list.
    bool openNext()
    {
        // Leaves an empty text when the list is used up, so further calls of next() keep answering
        // T_EOF. fileName and line then still name the last file tried, for an error found at the
        // end of the stream.
        text.clear();
        pos = 0;
        while (fileIndex + 1 < src.count) {
            ++fileIndex;
            fileName = src.name ? src.name(fileIndex) : std::string();
            line = 0;
            std::string t;
            bool ok = src.load && src.load(fileIndex, t);
            if (!ok || t.empty()) {
                // A file of the data set: reported with a trace line, never an assertion.
                trace(TRACE_ERROR, "ERROR: type file %s is %s: skipped\n", fileName.c_str(), ok ? "empty" : "missing");
                continue;
            }
            text = std::move(t);
            return true;
        }
        return false;
    }

    // Called with pos on a character that is neither blank nor the start of a complete comment. It
    // moves pos on by at least one character, so the scan cannot stall.
    Token scanToken()
    {
        char c = text[pos];
        if (isIdentChar(c)) {
            size_t n = 0;
            while (pos + n < text.size() && isIdentChar(text[pos + n]))
                ++n;
            // Longest match: a keyword wins only when it is at least as long
            // as the identifier (sym1, sym2 end in a digit).
            for (const Keyword& k : keywords) {
                size_t kl = std::strlen(k.text);
                // `typenames` has 9 identifier characters against 8 in `typename`, so it stays an
                // identifier. For `sym1` the run is `sym`, 3 characters, and the 4 of the keyword
                // win.
                if (kl >= n && text.compare(pos, kl, k.text) == 0) {
                    pos += kl;
                    return Token{k.tok, nullptr};
                }
            }
            bud* b = pool.take();
            b->btype = BT_IDENTIFIER;
            b->string = strndup(text.data() + pos, n);
            pos += n;
            return Token{T_IDENT, b};
        }
        if (isDigit(c) || c == '-') {
            size_t n = 1;
            // Takes every digit and dot that follows, so an empty cell `...` needs a blank between
            // it and a number before it. atof stops at a second dot (`1.2.3` gives 1.2), and a
            // lone `-` gives 0.
            while (pos + n < text.size() && (isDigit(text[pos + n]) || text[pos + n] == '.'))
                ++n;
            std::string s = text.substr(pos, n);
            pos += n;
            bud* b = pool.take();
            b->btype = BT_NUMBER;
            b->number = float(std::atof(s.c_str()));
            return Token{T_NUMBER, b};
        }
        if (c == '"') {
            // There are no escapes: the next quote ends the string, which may span lines. Without
            // a closing quote the character falls through to the switch and becomes T_BAD.
            size_t end = text.find('"', pos + 1);
            if (end != std::string::npos) {
                for (size_t i = pos; i < end; ++i)
                    if (text[i] == '\n')
                        ++line;
                bud* b = pool.take();
                b->btype = BT_STRING_CONSTANT;
                // For `"ab"` at pos 0 the closing quote is at 3, so 3 - 0 - 1 = 2 characters are
                // copied and pos moves to 4.
                b->string = strndup(text.data() + pos + 1, end - pos - 1);
                pos = end + 1;
                return Token{T_STRING, b};
            }
        }
        ++pos;
        switch (c) {
        case '=': return Token{T_EQ, nullptr};
        case ';': return Token{T_SEMI, nullptr};
        case ':': return Token{T_COLON, nullptr};
        case '{': return Token{T_LBRACE, nullptr};
        case '}': return Token{T_RBRACE, nullptr};
        case '.': return Token{T_DOT, nullptr};
        case ',': return Token{T_COMMA, nullptr};
        case '#': return Token{T_HASH, nullptr};
        default:
            return Token{T_BAD, nullptr};
        }
    }
};

class Parser {
public:
    // Reads the first token at once, so the scanner and the pool must be ready before the parser
    // is made.
    Parser(Scanner& s, BudPool& pool) : scan(s), pool(pool) { advance(); }

    // True means the stream ended between two definitions, which includes a stream with no
    // definitions at all. Definitions handed over before an error are not taken back.
    bool run(const std::function<void(const TypeDefinitionNodes&)>& onDefinition)
    {
        for (;;) {
            // Tested before T_EOF, because after an overflow advance() supplies an end of stream
            // that must not pass for a normal one.
            if (scan.failed || pool.overflowed)
                return false;
            if (look.tok == T_EOF)
                return true;
            TypeDefinitionNodes def{};
            if (!definition(def))
                return false;
            onDefinition(def);
            pool.reset();
            // The token after the definition was scanned into the pool
            // before the reset: it is read again from its saved copy.
            restoreLook();
        }
    }

private:
    Scanner& scan;
    BudPool& pool;
    Token look;
    bud lookCopy;
    bool lookSaved = false;

    void advance()
    {
        if (pool.overflowed) {   // the load stops: no further tokens
            look = Token{T_EOF, nullptr};
            return;
        }
        look = scan.next();
        // parseError() sets `failed`, which ends this loop after one report. The T_BAD left in
        // `look` fits no rule, so the definition fails too.
        while (look.tok == T_BAD && !scan.failed) {
            scan.parseError("Unknown character in file.");
        }
        lookSaved = false;
    }
    void restoreLook()
    {
        if (look.node) {
            bud* b = pool.take();
            *b = lookCopy;
            look.node = b;
        }
    }
    bool syntaxError()
    {
        // An error already reported by the scanner is not reported a second time. The constant
        // false lets callers return the result directly.
        if (!scan.failed)
            scan.parseError("parse error");
        return false;
    }
    bool accept(Tok t)
    {
        if (look.tok != t)
            return false;
        advance();
        return true;
    }
    bool expect(Tok t) { return accept(t) || syntaxError(); }
    bud* take(Tok t)   // the node of an IDENT, NUMBER or STRING token
    {
        if (look.tok != t) {
            syntaxError();
            return nullptr;
        }
        // The node is fetched before advance() overwrites `look`. It stays valid until the pool is
        // reset.
        bud* b = look.node;
        advance();
        return b;
    }
    bud* node(int btype, bud* p1, bud* p2)
    {
        bud* b = pool.take();
        b->btype = btype;
        b->p1 = p1;
        b->p2 = p2;
        return b;
    }
    // A right-nested list of the items; one item is the item itself.
    bud* makeList(const std::vector<bud*>& items, int utype)
    {
        if (items.empty())
            return nullptr;
        bud* rest = items.back();
        // Built from the back: a, b, c first gives cell(b, c), then cell(a, cell(b, c)). A list of
        // n items costs n - 1 extra nodes from the pool.
        for (size_t i = items.size() - 1; i-- > 0;) {
            bud* cell = node(BT_LIST, items[i], rest);
            cell->utype = utype;
            rest = cell;
        }
        return rest;
    }

    bud* frameName()
    {
        bud* id = take(T_IDENT);
        if (!id)
            return nullptr;
        bud* num = take(T_NUMBER);
        if (!num)
            return nullptr;
        return node(BT_ORIENT_VARIANT, id, num);
    }
    // Reads a string, `#` and a number, such as `"name"#12`. The callers just test the result for
    // null; the node stays in the pool unused until the reset.
    bud* shapeRef(int btype)
    {
        bud* s = take(T_STRING);
        if (!s || !expect(T_HASH))
            return nullptr;
        bud* n = take(T_NUMBER);
        if (!n)
            return nullptr;
        return node(btype, s, n);
    }

    bool definition(TypeDefinitionNodes& def)
    {
        if (look.tok != T_TYPENAME)
            return syntaxError();
        // Must come before advance(): the scanner's index belongs to the token read last, which is
        // still the typename. The next token may already lie in another file.
        def.fileIndex = scan.fileIndex;
        advance();
        if (look.tok == T_IDENT || look.tok == T_STRING)
            advance();
        else
            return syntaxError();

        // constructor clause
        bool client = accept(T_CLIENT);
        // `client` is valid as a prefix of `constructor` and nowhere else.
        if (client && look.tok != T_CONSTRUCTOR)
            return syntaxError();
        // A bare `constructor` is accepted; once `=` follows, an identifier is required. The
        // clause leaves nothing in `def`.
        if (accept(T_CONSTRUCTOR) && accept(T_EQ) && !take(T_IDENT))
            return false;

        // type flags
        if (accept(T_TYPEFLAGS)) {
            std::vector<bud*> words;
            while (look.tok == T_IDENT)
                words.push_back(take(T_IDENT));
            if (!expect(T_SEMI))
                return false;
            // With no words before the semicolon makeList() gives null, the same result as a
            // missing typeflags clause.
            def.typeFlags = makeList(words, UT_TYPEFLAG_LIST);
        }

        // attributes
        if (accept(T_LBRACE)) {
            std::vector<bud*> attrs;
            while (look.tok == T_IDENT) {
                bud* key = take(T_IDENT);
                if (!expect(T_EQ))
                    return false;
                if (look.tok != T_IDENT && look.tok != T_NUMBER && look.tok != T_STRING)
                    return syntaxError();
                // The value may be an identifier, a number or a string; its btype is what tells
                // the reader which field to use.
                bud* value = look.node;
                advance();
                if (!expect(T_SEMI))
                    return false;
                attrs.push_back(node(BT_ATTRIBUTE_VALUE, key, value));
            }
            if (!expect(T_RBRACE))
                return false;
            def.attributes = makeList(attrs, UT_ATTRIBUTE_VALUE_LIST);
        }

        // frames: at least one
        std::vector<bud*> frames;
        // One frame is a name, its flags and a shape reference, as in `N 1 : flagA flagB :
        // "name"#12 ;`, with an optional second reference after another colon. A following
        // identifier starts the next frame.
        do {
            bud* name = frameName();
            if (!name || !expect(T_COLON))
                return false;
            std::vector<bud*> words;
            while (look.tok == T_IDENT)
                words.push_back(take(T_IDENT));
            if (!expect(T_COLON))
                return false;
            if (!shapeRef(BT_SHAPE_REF))
                return false;
            if (accept(T_COLON) && !shapeRef(BT_SHAPE_REF2))
                return false;
            if (!expect(T_SEMI))
                return false;
            // p1 is the name pair and p2 the flags, which are null when nothing stands between the
            // two colons.
            frames.push_back(node(BT_FRAME, name, makeList(words, UT_FRAME_FLAG_LIST)));
        } while (look.tok == T_IDENT);
        def.frames = makeList(frames, UT_FRAME_LIST);

        // canons: built and never read
        if (accept(T_CANONS)) {
            std::vector<bud*> canons;
            // The canons reach no caller, but their syntax is checked and their nodes count
            // towards BUD_POOL_SIZE like the others of the definition.
            while (accept(T_PROBABILITY)) {
                if (!expect(T_EQ))
                    return false;
                bud* p = take(T_NUMBER);
                if (!p)
                    return false;
                bud* prob = node(BT_PROBABILITY, nullptr, nullptr);
                // Converting a float outside the int range is undefined, so such a number gives 0.
                // Inside the bounds the fraction is cut off: 2.7 gives 2.
                prob->value = (p->number > -2e9f && p->number < 2e9f) ? int(p->number) : 0;
                if (accept(T_COMMA)) {
                    if (accept(T_SYM1))
                        prob->value2 = 1;
                    else if (accept(T_SYM2))
                        prob->value2 = 2;
                    else
                        return syntaxError();
                }
                std::vector<bud*> rows;
                do {
                    std::vector<bud*> cells;
                    do {
                        if (look.tok == T_DOT) {
                            // An empty cell is three separate dot tokens, so blanks between them
                            // are allowed and one or two dots are an error.
                            if (!expect(T_DOT) || !expect(T_DOT) || !expect(T_DOT))
                                return false;
                            cells.push_back(node(BT_EMPTY_CELL, nullptr, nullptr));
                        } else {
                            bud* c = frameName();
                            if (!c)
                                return false;
                            cells.push_back(c);
                        }
                    } while (look.tok == T_IDENT || look.tok == T_DOT);
                    if (!expect(T_SEMI))
                        return false;
                    rows.push_back(makeList(cells, UT_CELL_LIST));
                } while (look.tok == T_IDENT || look.tok == T_DOT);
                canons.push_back(node(BT_CANON, prob, makeList(rows, UT_ROW_LIST)));
            }
            makeList(canons, UT_CANON_LIST);
        }
        // A definition must be followed by the next typename or the end of the stream. Neither
        // carries a node, so the lookahead outlives the pool reset in run().
        if (look.tok != T_TYPENAME && look.tok != T_EOF)
            return syntaxError();
        if (look.node)
            lookCopy = *look.node, look.node->string = nullptr;
        // After an overflow the supplied T_EOF passes the check above, so the flag is needed here
        // to keep a cut-off tree from onDefinition.
        return !scan.failed && !pool.overflowed;
    }
};

} // namespace

bool parseTypeFiles(const TypeFileSource& source,
                    const std::function<void(const TypeDefinitionNodes&)>& onDefinition)
{
    // The order matters: the scanner and the parser keep references to the pool, and the parser
    // already takes nodes while it is constructed.
    BudPool pool;
    Scanner scanner(source, pool);
    Parser parser(scanner, pool);
    return parser.run(onDefinition);
}

bool parseTypeText(const std::string& text, const std::string& fileName,
                   const std::function<void(const TypeDefinitionNodes&)>& onDefinition)
{
    TypeFileSource src;
    src.count = 1;
    // The lambdas hold references to the arguments, which is enough because the parse ends before
    // this function returns. An empty text is traced as an empty file and the answer is true.
    src.load = [&](int, std::string& out) {
        out = text;
        return true;
    };
    src.name = [&](int) { return fileName; };
    return parseTypeFiles(src, onDefinition);
}

void forEachListItem(bud* list, int utype, const std::function<void(bud*)>& f)
{
    // The utype test stops the walk at a last item that is itself a list of another kind, so that
    // item is passed whole to f.
    while (list && list->btype == BT_LIST && list->utype == utype) {
        f(list->p1);
        list = list->p2;
    }
    // Handles the last item, which has no cell of its own, and the single-item list. A null list
    // calls nothing.
    if (list)
        f(list);
}
