// The root server's player records: subscriber id, handle, progress record
// and the time last seen, in one SQLite database file.  An id stays bound to
// the handle it was first given, and a handle finds the id it last logged in
// with, across restarts.
// Every change is one transaction; every statement is prepared with its
// values bound, never built from a player's text.
#pragma once
#include <cstdint>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace rootsrv {

constexpr uint32_t FIRST_SUBSCRIBER = 1001;

struct PlayerRecord {
    uint32_t subId = 0;
    std::string handle;  // as the player first gave it
    uint8_t coreData[10] = {};
    int64_t lastSeen = 0;  // seconds since 1970
};

class PlayerRecords {
public:
    PlayerRecords() = default;
    ~PlayerRecords();
    PlayerRecords(const PlayerRecords&) = delete;
    PlayerRecords& operator=(const PlayerRecords&) = delete;

    // Opens (or creates) the database file; an empty path keeps the records
    // in memory for this run only.  False with an "ERROR in " line when the
    // file cannot be opened or is not a records database.
    bool open(const std::string& path);
    void close();
    bool isOpen() const { return db != nullptr; }

    // The id the handle (matched ignoring letter case) last logged in with,
    // 0 for none.
    uint32_t idOfHandle(const std::string& handle);
    // The record of an id; false when there is none.
    bool find(uint32_t subId, PlayerRecord* out);
    // Binds a new id to its handle for good; false when the id is bound.
    bool bind(uint32_t subId, const std::string& handle);
    // A login of the id: its progress record, the time, and the id becomes
    // its handle's latest.
    bool loggedIn(uint32_t subId, const uint8_t coreData[10], int64_t now);
    // The player was seen (it logs out).
    bool seen(uint32_t subId, int64_t now);
    // An id above every id bound so far (at least FIRST_SUBSCRIBER).
    uint32_t nextFreeId();
    int count();

private:
    sqlite3_stmt* prepare(const char* sql);
    bool run(sqlite3_stmt* statement);
    bool begin();
    bool commit();
    void rollback();

    sqlite3* db = nullptr;
};

// The handle as records compare it: ASCII letters in lower case.
std::string handleKey(const std::string& handle);

}  // namespace rootsrv
