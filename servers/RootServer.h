// The root server, the challenge server and the LAN root server in one
// program.  A connection's role is set by its first zacket: a ZRootRequest
// makes it a root-server link (it is answered with the list of servers), a
// ZChalLogin makes it a lobby link (the player logs in to the challenge
// lobby).  The player records (subscriber id, handle, progress record,
// last seen) live in an SQLite file; rooms, seats and connections in
// memory.  Every request acts for the player of the connection it arrived
// on, never for an id named in the zacket.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "net/zacket/netsocket.h"
#include "servers/PlayerRecords.h"

class Transceiver;

namespace rootsrv {

constexpr int LOBBY_PLAYERS = 40;  // lobby ids 1..39
constexpr int LOBBY_ROOMS = 10;    // room ids 1..9
constexpr int OPEN_ROOMS = 4;      // rooms 1..4 exist from the start
constexpr int ROOM_SEATS = 8;
constexpr int ROOM_OPTION_BYTES = 160;
constexpr int ROOM_DESCRIPTION = 41;
constexpr int HANDLE_CHARS = 31;  // the longest handle (the lists hold 32 bytes with the zero)
constexpr int ADDRESS_TEXT = 30;  // the address field of the host and join lists

// Lobby flag bits.
constexpr uint32_t LF_VALID = 0x1;
constexpr uint32_t LF_MASTER = 0x4;
constexpr uint32_t LF_KICKED = 0x8;  // update zackets only
constexpr uint32_t LF_NO_ANIMATION = 0x40;  // add zackets only
constexpr uint32_t LF_FAILED_DIAGNOSTICS = 0x800;

// Login codes.
enum { LOGIN_ACCEPTED = 1, LOGIN_GENERIC_FAILURE = 2, LOGIN_ALREADY_HERE = 3, LOGIN_BAD_NAME_LENGTH = 4,
       LOGIN_SERVER_FULL = 5 };

// Flag words of ZChalPlayerFlags with a meaning of their own.
constexpr uint32_t LF_READY = 0x2;
constexpr uint32_t LF_START = 0x10;   // the master asks to start its room's battle
constexpr uint32_t FLAGS_KICK = 0x8;  // the master sends it with a seated player's id

// Lobby notices.
enum { NOTICE_KICKED = 1, NOTICE_INVALID_BATTLE = 2, NOTICE_INVALID_SEAT = 3, NOTICE_BATTLE_BEGAN = 4 };

struct Options {
    // "tcp", or "zlocal" for a server in the same process as its clients
    // (the fuzz target); the LAN search is always UDP.
    std::string protocol = "tcp";
    std::string bindHost = "*";
    int port = 7610;
    bool lan = false;
    int lanPort = 7611;
    std::string name;
    int battleSize = 0;  // 0: no battle is started by the server
    int battlePort = 0;  // 0: the address texts carry no port
    // A connection that has not logged in to the lobby is closed after
    // this many seconds, and one address holds at most this many of them
    // at once (players who have logged in do not count).
    double loginTimeout = 10.0;
    int maxUnloggedPerAddress = 8;
    // The player records' database file; empty: in memory for this run.
    std::string recordsPath;
};

enum class Role { Unknown, Root, Challenge };

struct Connection {
    Transceiver* link = nullptr;
    Role role = Role::Unknown;
    int lobbyId = 0;  // 1..39 once logged in
    bool gone = false;
    uint32_t host = 0;      // the peer's IPv4 address, network order
    double openedAt = 0.0;  // real time of the accept
};

struct LobbyPlayer {
    bool used = false;
    Connection* connection = nullptr;
    uint32_t subId = 0;
    char name[40] = {};
    uint8_t territory[6] = {};
    uint8_t coreData[10] = {};
    uint8_t language = 0;
    uint8_t techLevelSum = 0;
    int16_t versionMinor = 0;
    int16_t versionHigh = 0;
    uint32_t flags = 0;
    float x = 0, y = 0;
    int battle = 0, seat = 0;
    char address[44] = {};
    uint64_t loginOrder = 0;
};

struct Room {
    bool open = false;
    bool began = false;  // its battle was started: no more seats are given
    uint8_t territory[6] = {};
    float x = 0, y = 0;
    int seats[ROOM_SEATS] = {};
    int optionLen = 0;
    uint8_t options[ROOM_OPTION_BYTES] = {};
    uint32_t value = 0;
    char description[ROOM_DESCRIPTION] = {};
};

class Server {
public:
    explicit Server(const Options& options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Opens the player records and the listening sockets; false (with a
    // line on standard error) when one does not open.
    bool open();
    int tcpPort() const;
    int lanPort() const;
    // One pass: accepts, reads every link, runs the lobby's own steps,
    // writes what was queued and sweeps closed links.  Waits at most
    // waitMs for traffic first.
    void step(int waitMs);
    // Ends every link (what is queued still goes out).
    void close();

    // The handlers (registered by the program's start-up).
    void onVersionQuery(Transceiver* link, const uint8_t* z, size_t size);
    void onRootRequest(Transceiver* link, const uint8_t* z, size_t size);
    void onChalLogin(Transceiver* link, const uint8_t* z, size_t size);
    void onPlayerMove(Transceiver* link, const uint8_t* z, size_t size);
    void onPlayerFlags(Transceiver* link, const uint8_t* z, size_t size);
    void onBattleOptions(Transceiver* link, const uint8_t* z, size_t size);
    void onBattleUpdate(Transceiver* link, const uint8_t* z, size_t size);
    void onChat(Transceiver* link, const uint8_t* z, size_t size);
    void onLanQuery(Transceiver* link, const uint8_t* z, size_t size);
    void onTerminated(Transceiver* link);

private:
    Connection* connectionOf(Transceiver* link);
    LobbyPlayer* playerOf(Connection* c);
    LobbyPlayer* playerOfLink(Transceiver* link, const char* handler);
    // The role of a connection: set by its first zacket, then fixed.
    bool takeRole(Connection* c, Role role, const char* handler);
    void accept();
    bool openLanLink();
    void readLinks();
    void sweep();
    void removePlayer(int lobbyId);
    void sendTo(int lobbyId, const uint8_t* z);
    void sendToLobby(const uint8_t* z, int exceptId);
    void sendLoginReply(Transceiver* link, uint32_t subId, int code);
    void sendPlayerAdd(int toId, int aboutId);
    void sendPlayerAddr(int toId, int aboutId);
    void sendPlayerUpdate(int aboutId, bool kicked);
    void sendRoomAdd(int toId, int roomId);
    void sendRoomState(int toId, int roomId);
    void sendNotice(int toId, int code);
    // Frees the player's seat; the room's next player becomes its master
    // when the master left.  Answers the id of a new master, 0 when none.
    int leaveSeat(int lobbyId);
    void startBattleWhenReady();
    // The battle of a room whose seated players are `seated`, the first its
    // host: ZYouHost to it, ZJoinServer to the others.
    void startBattle(int roomId, const std::vector<int>& seated);
    void kick(LobbyPlayer* master, uint32_t subId);
    void startRequested(LobbyPlayer* master);
    std::string addressText(const LobbyPlayer& p, bool withBattlePort) const;
    // The id of a logging-in handle: the client's own positive id when no
    // live login holds it and no other handle was given it, else the
    // handle's latest one, else a new one; 0 when the records fail.
    uint32_t subscriberFor(const char* name, uint32_t ownId);
    bool subscriberHeld(uint32_t id) const;
    int playersInLobby() const;

    Options options;
    NetSocket listener;
    Transceiver* lanLink = nullptr;
    std::vector<Connection*> connections;
    LobbyPlayer players[LOBBY_PLAYERS];
    Room rooms[LOBBY_ROOMS];
    PlayerRecords records;
    uint64_t loginCount = 0;
    int nextLinkId = 100;
    int32_t battleKey = 0;
};

// The one server of the process, for the zacket handlers.
extern Server* theServer;
void registerServerHandlers();

}  // namespace rootsrv
