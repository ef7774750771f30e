// Page requests from other machines and page texts: the bytes of one input
// go through the handler of the page request zacket, then are shown as a
// page text of the local data set. Neither may crash, hang or post a command
// for the remote request.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "core/Player.h"
#include "gumps/Gump.h"
#include "gumps/MenuGump.h"
#include "net/zacket/ztrans.h"
#include "screens/ui.h"
#include "shell/InputQueue.h"
#include "shell/config.h"

static void setUp()
{
    const char* root = getenv("QM_TEST_TMP");
    std::string dir = std::string(root && *root ? root : "/tmp") + "/qmtellfuzz-XXXXXX";
    if (!mkdtemp(dir.data()))
        abort();
    FILE* f = fopen((dir + "/tell.txt").c_str(), "wb");
    if (!f)
        abort();
    fputs("Info = \"Plain <b>words</b> $Button=OK,DoNothing,1\"\r\n"
          "Orders = \"<$QuitApp;0> $Timeout=1,QuitApp,0 $OnExit=x,QuitApp,0 $Menu=Quit,QuitApp,0\"\r\n"
          "Args = \"{param.1} and {param.2|none}\"\r\n",
          f);
    fclose(f);
    theConfiguration.appendText(("missionSpec = \"" + dir + "/{local.1}.txt\"").c_str());
    theConfiguration.appendText("OkButton = \"$Button=OK,DoNothing,0\"");
    initGumps();
    initMenus();
    createPlayers();
    setMyPlayerId(2, 1);
    playerIdKnown = 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = false;
    if (!ready) {
        setUp();
        ready = true;
    }
    handleTellZacket(GAME_SERVER_ID, data, size);
    while (!inputQueue.isEmpty())
        if (nextInputEvent(0).code == (EVENT_COMMAND | 2))  // QuitApp
            abort();
    std::string text((const char*)data, size);
    showDialog(text.c_str(), 0, 0);
    freeAllGumps();
    initGumps();
    initMenus();
    inputQueue.clear();
    return 0;
}
