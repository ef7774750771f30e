// The check of the player's own fort file at the entry to fort mode: the
// input is the file on disk under the current fort's name; opening it
// either keeps it (a valid player file, whose subscriber and territory
// are then read) or replaces it with a new fort, and the fort in the slot
// afterwards is always open.  Byte 0 bit 0 of the input also makes the
// current fort the one named by "newFort" (the file that is deleted when
// it is bad).
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/Player.h"
#include "core/VeltType.h"
#include "core/fortSpec.h"
#include "core/template.h"
#include "fuzz/fuzz_common.h"
#include "net/localFiles.h"
#include "net/state.h"
#include "shell/BaseFile.h"
#include "shell/config.h"

namespace {
std::string home;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzQuietTrace();
    home = fuzzTempDir() + "/fort";
    std::string command = "mkdir -p '" + home + "/d'";
    if (system(command.c_str()) != 0)
        abort();
    setBasePath1(home.c_str());
    setBasePath2(home.c_str());
    theConfiguration.clear();
    theConfiguration.appendText(("fortSpec = \"" + home + "/{local.1}.qf\"").c_str());
    theConfiguration.appendText("newFort = \"NewFort\"");
    createPlayers();
    // The game knows its piece types before it opens a fort.
    loadTypesFrom(fuzzDataDir(), false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* name = size > 0 && (data[0] & 1) ? "NewFort" : "Keep";
    unlink((home + "/Keep.qf").c_str());
    unlink((home + "/NewFort.qf").c_str());
    fuzzWriteFile((std::string("fort/") + name + ".qf").c_str(), data, size);
    clearAllTemplates();
    inFortMode = 1;
    inBattleMode = 0;
    setMyPlayerId(1, 1);
    mySubId = 0;
    snprintf(curFort, sizeof curFort, "%s", name);
    int created = 0;
    openFortFile(&created);
    if (!templates[1].isOpen())
        abort();  // the check always leaves an open fort
    int id = 0;
    char handle[PLAYER_NAME_LEN] = "";
    templates[1].readSubscriber(&id, handle, sizeof handle);
    Terr list[TERRITORY_COUNT];
    templates[1].readTerritory(list);
    closeAllTemplates();
    clearAllTemplates();
    inFortMode = 0;
    setMyPlayerId(0, 0);
    return 0;
}
