/*
 * Keeps player records in one SQLite table, keyed by subscriber id and searchable by handle in any
 * ASCII letter case. Each change runs in its own transaction: begin, one statement, then commit,
 * or rollback if the statement failed or changed no row. The object holds a single connection, and
 * while that is closed, lookups find nothing and changes return false. Statements are finalized by
 * scope, and the inner blocks end before the commit or rollback that follows them.
 */
#include "servers/PlayerRecords.h"

#include <sqlite3.h>

#include <cstring>

#include "shell/trace.h"

namespace rootsrv {

namespace {

// One statement for its scope; finalized on every path.
struct Statement {
    sqlite3_stmt* s = nullptr;
    explicit Statement(sqlite3_stmt* statement) : s(statement) {}
    // sqlite3_finalize accepts null, so a failed prepare needs no special case.
    ~Statement() { sqlite3_finalize(s); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
};

}  // namespace

// Folds only A to Z; bytes of other alphabets stay as they are. Stored keys come from this
// function as well, so changing it would leave existing rows unfindable.
std::string handleKey(const std::string& handle)
{
    std::string key = handle;
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    return key;
}

PlayerRecords::~PlayerRecords() { close(); }

void PlayerRecords::close()
{
    // An open statement would make sqlite3_close fail, which is why statements live no longer than
    // the method that prepares them.
    if (db)
        sqlite3_close(db);
    db = nullptr;
}

bool PlayerRecords::open(const std::string& path)
{
    close();
    // An empty path gives a database in memory, which is lost on close.
    const char* name = path.empty() ? ":memory:" : path.c_str();
    if (sqlite3_open_v2(name, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW, nullptr) !=
        SQLITE_OK) {
        trace(TRACE_ERROR, "ERROR in PlayerRecords::open: %s: %s\n", name, db ? sqlite3_errmsg(db) : "no memory");
        // SQLite usually hands out a connection even when opening fails, and it still has to be
        // closed.
        close();
        return false;
    }
    // Waits up to two seconds for another connection's lock before a statement fails.
    sqlite3_busy_timeout(db, 2000);
    // A damaged or foreign file is refused and left as it is.
    const char* schema =
        "CREATE TABLE IF NOT EXISTS players ("
        " subId INTEGER PRIMARY KEY,"
        " handle TEXT NOT NULL,"
        " handleKey TEXT NOT NULL,"
        " coreData BLOB NOT NULL,"
        " lastSeen INTEGER NOT NULL,"
        " lastLogin INTEGER NOT NULL DEFAULT 0);"
        "CREATE INDEX IF NOT EXISTS playersByHandle ON players (handleKey, lastLogin)";
    char* message = nullptr;
    // SQLite reads the file only when first used, so a file that is not a database shows up here
    // and not in the open call.
    if (sqlite3_exec(db, schema, nullptr, nullptr, &message) != SQLITE_OK) {
        trace(TRACE_ERROR, "ERROR in PlayerRecords::open: %s is not a player records database: %s\n", name,
              message ? message : "");
        sqlite3_free(message);
        close();
        return false;
    }
    return true;
}

// Returns null when closed or on an SQL error. The caller owns the result and wraps it in a
// Statement.
sqlite3_stmt* PlayerRecords::prepare(const char* sql)
{
    sqlite3_stmt* s = nullptr;
    if (!db || sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) {
        if (db)
            trace(TRACE_ERROR, "ERROR in PlayerRecords: %s\n", sqlite3_errmsg(db));
        return nullptr;
    }
    return s;
}

bool PlayerRecords::run(sqlite3_stmt* s)
{
    // Lets callers pass the result of prepare without testing it.
    if (!s)
        return false;
    int rc = sqlite3_step(s);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        trace(TRACE_ERROR, "ERROR in PlayerRecords: %s\n", sqlite3_errmsg(db));
        return false;
    }
    return true;
}

bool PlayerRecords::begin()
{
    // Takes the write lock at once, so any waiting for another writer happens here and not halfway
    // through a change.
    Statement s(prepare("BEGIN IMMEDIATE"));
    return run(s.s);
}

bool PlayerRecords::commit()
{
    Statement s(prepare("COMMIT"));
    if (run(s.s))
        return true;
    // A failed commit can leave the transaction open, and the next BEGIN would then be refused.
    rollback();
    return false;
}

void PlayerRecords::rollback()
{
    Statement s(prepare("ROLLBACK"));
    // The result is ignored: after some errors SQLite has already rolled back by itself, and this
    // then has nothing to do.
    if (s.s)
        sqlite3_step(s.s);
}

uint32_t PlayerRecords::idOfHandle(const std::string& handle)
{
    // Several ids may share a handle; the one that logged in last wins. With ids 5 and 9 at
    // lastLogin 3 and 7, the answer is 9. Among ids that have not logged in, the highest wins.
    Statement s(prepare("SELECT subId FROM players WHERE handleKey = ?1 ORDER BY lastLogin DESC, subId DESC LIMIT 1"));
    if (!s.s)
        return 0;
    std::string key = handleKey(handle);
    sqlite3_bind_text(s.s, 1, key.c_str(), (int)key.size(), SQLITE_TRANSIENT);
    if (sqlite3_step(s.s) != SQLITE_ROW)
        return 0;
    return (uint32_t)sqlite3_column_int64(s.s, 0);
}

bool PlayerRecords::find(uint32_t subId, PlayerRecord* out)
{
    Statement s(prepare("SELECT handle, coreData, lastSeen FROM players WHERE subId = ?1"));
    if (!s.s)
        return false;
    sqlite3_bind_int64(s.s, 1, (sqlite3_int64)subId);
    if (sqlite3_step(s.s) != SQLITE_ROW)
        return false;
    // A null out makes this a plain test of whether the id exists.
    if (out) {
        out->subId = subId;
        const unsigned char* text = sqlite3_column_text(s.s, 0);
        out->handle = text ? reinterpret_cast<const char*>(text) : "";
        // Cleared first, so a stored blob shorter than 10 bytes is filled up with zeros; a longer
        // one is cut.
        memset(out->coreData, 0, sizeof out->coreData);
        const void* blob = sqlite3_column_blob(s.s, 1);
        int bytes = sqlite3_column_bytes(s.s, 1);
        if (blob && bytes > 0)
            memcpy(out->coreData, blob, (size_t)(bytes < 10 ? bytes : 10));
        out->lastSeen = sqlite3_column_int64(s.s, 2);
    }
    return true;
}

bool PlayerRecords::bind(uint32_t subId, const std::string& handle)
{
    // Id 0 is refused because idOfHandle returns 0 for an unknown handle.
    if (!db || subId == 0 || handle.empty() || !begin())
        return false;
    bool ok = false;
    {
        Statement s(prepare("INSERT INTO players (subId, handle, handleKey, coreData, lastSeen) "
                            "VALUES (?1, ?2, ?3, zeroblob(10), 0)"));
        if (s.s) {
            std::string key = handleKey(handle);
            sqlite3_bind_int64(s.s, 1, (sqlite3_int64)subId);
            sqlite3_bind_text(s.s, 2, handle.c_str(), (int)handle.size(), SQLITE_TRANSIENT);
            sqlite3_bind_text(s.s, 3, key.c_str(), (int)key.size(), SQLITE_TRANSIENT);
            // An id bound already is a constraint failure: no change.
            ok = sqlite3_step(s.s) == SQLITE_DONE;
        }
    }
    if (!ok) {
        rollback();
        return false;
    }
    return commit();
}

bool PlayerRecords::loggedIn(uint32_t subId, const uint8_t coreData[10], int64_t now)
{
    if (!db || !begin())
        return false;
    bool ok = false;
    {
        // lastLogin is a running number, not a time: if the highest is 7, this login gets 8. The
        // order of logins therefore does not depend on the clock.
        Statement s(prepare("UPDATE players SET coreData = ?2, lastSeen = ?3,"
                            " lastLogin = (SELECT COALESCE(MAX(lastLogin), 0) + 1 FROM players) WHERE subId = ?1"));
        if (s.s) {
            sqlite3_bind_int64(s.s, 1, (sqlite3_int64)subId);
            sqlite3_bind_blob(s.s, 2, coreData, 10, SQLITE_TRANSIENT);
            sqlite3_bind_int64(s.s, 3, (sqlite3_int64)now);
            // An update that matches no row still succeeds in SQLite, so the count of changed rows
            // is what reveals an unknown id.
            ok = run(s.s) && sqlite3_changes(db) == 1;
        }
    }
    if (!ok) {
        rollback();
        return false;
    }
    return commit();
}

bool PlayerRecords::seen(uint32_t subId, int64_t now)
{
    if (!db || !begin())
        return false;
    bool ok = false;
    {
        // lastLogin stays untouched, so being seen does not affect which id a shared handle leads
        // to.
        Statement s(prepare("UPDATE players SET lastSeen = ?2 WHERE subId = ?1"));
        if (s.s) {
            sqlite3_bind_int64(s.s, 1, (sqlite3_int64)subId);
            sqlite3_bind_int64(s.s, 2, (sqlite3_int64)now);
            ok = run(s.s) && sqlite3_changes(db) == 1;
        }
    }
    if (!ok) {
        rollback();
        return false;
    }
    return commit();
}

uint32_t PlayerRecords::nextFreeId()
{
    Statement s(prepare("SELECT MAX(subId) FROM players"));
    uint32_t next = FIRST_SUBSCRIBER;
    // MAX over an empty table still returns one row, holding NULL; the first subscriber id is then
    // the answer.
    if (s.s && sqlite3_step(s.s) == SQLITE_ROW && sqlite3_column_type(s.s, 0) != SQLITE_NULL) {
        sqlite3_int64 top = sqlite3_column_int64(s.s, 0);
        // Gaps below the highest id are not filled. Nothing is reserved here: bind refuses the id
        // if it has been taken meanwhile.
        if (top + 1 > (sqlite3_int64)next && top + 1 < 0x7FFFFFFF)
            next = (uint32_t)(top + 1);
    }
    return next;
}

int PlayerRecords::count()
{
    Statement s(prepare("SELECT COUNT(*) FROM players"));
    // A failed query gives 0 too, the same as an empty table.
    if (!s.s || sqlite3_step(s.s) != SQLITE_ROW)
        return 0;
    return sqlite3_column_int(s.s, 0);
}

}  // namespace rootsrv
