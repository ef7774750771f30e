// Page requests from other machines and the page language: the bytes of one
// input go through the handler of the page request zacket (which may post no
// command), then through the page converter and the directive reader of a
// dialog. Neither may crash or hang.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "core/Player.h"
#include "gumps/Gump.h"
#include "gumps/MenuGump.h"
#include "net/zacket/ztrans.h"
#include "gumps/HtmlGump.h"
#include "screens/DialogGump.h"
#include "screens/ui.h"
#include "shell/InputQueue.h"
#include "shell/config.h"
#include "fuzz/fuzz_common.h"

static void setUp()
{
    // Quiet trace, and an assertion ends the run with the input kept.
    fuzzQuietTrace();
    throwExceptionOnAssert = 1;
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
    static char markup[8192];
    auto* d = new DialogGump(0, 0);
    HtmlConverter converter;
    converter.setOutput(markup, sizeof markup, d->linkBuffer, sizeof d->linkBuffer);
    converter.setInput(text.c_str());
    converter.convert();
    d->parseDirectives(markup);
    d->setText(markup);
    d->push(0, 0, ROOT_PARENT, 0);
    freeAllGumps();
    initGumps();
    initMenus();
    inputQueue.clear();
    return 0;
}
