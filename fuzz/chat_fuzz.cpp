// The chat receive path: the bytes of one input, taken as a chat zacket,
// pass the registry's checks and then the chat handler three times: as a
// client hears its game server, as the game server hears one of its
// players (the relay), and as the lobby relay's line.  Then the chat
// window's own reading of it, and the plain-text conversion of the bytes
// as text.  Nothing may crash, hang or reach an assertion.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/Player.h"
#include "game/zacketHandlers.h"
#include "gumps/Gump.h"
#include "gumps/MenuGump.h"
#include "net/Chat.h"
#include "net/contacts.h"
#include "net/state.h"
#include "net/zacket/zacket.h"
#include "net/zacket/ztrans.h"
#include "screens/chatgump.h"
#include "shell/InputQueue.h"
#include "shell/config.h"
#include "fuzz/fuzz_common.h"

static void setUp()
{
    fuzzQuietTrace();
    throwExceptionOnAssert = 1;
    theConfiguration.appendText("chatFormat = \"~b\"");
    initGumps();
    initMenus();
    createPlayers();
    setMyPlayerId(1, 1);
    playerIdKnown = 1;
    mySubId = 100;
    players[1].subId = 100;
    players[2].subId = 200;
    players[3].subId = 300;
    addContact(200, "bob", CONTACT_IN_BATTLE);
    allocZacketTables();
    registerZacketTypes();
    createChatSystem();
    registerChatHandlers();
    inBattleMode = 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = false;
    if (!ready) {
        setUp();
        ready = true;
    }
    if (size < 4 || size > 65535)
        return 0;
    std::vector<uint8_t> z(data, data + size);
    z[1] = 65;
    Zacket::setLength(z.data(), (int)size);
    if (validateZacket(z.data(), z.size())) {
        server = 0;
        handleChat(GAME_SERVER_ID, z.data(), z.size());
        handleChat(CHALLENGE_SERVER_ID, z.data(), z.size());
        server = 1;
        handleChat(2, z.data(), z.size());
        server = 0;
        ChatGump::receive(z.data(), z.size(), "0.0.0.0");
    }
    char plain[512];
    plainChatText(reinterpret_cast<const char*>(data), size, plain, sizeof plain);
    // The ring keeps at most its lines; the input queue is drained.
    while (!inputQueue.isEmpty())
        nextInputEvent(0);
    Gump::flushKillList();
    return 0;
}
